#include "SDF/DocImpl.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <ctime>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/RecursiveSharedMutex.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "SDF/Dict.h"
#include "SDF/DocumentResourceCache.h"
#include "SDF/DummyObjectIdentifier.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Null.h"
#include "SDF/ObjParser.h"
#include "SDF/ObjVisitor.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/SignatureManager.h"
#include "SDF/SkipPagesCacheIdentifier.h"
#include "SDF/SnapshotList.h"
#include "SDF/Str.h"
#include "SDF/StreamDataWriter.h"
#include "SDF/TempFile.h"
#include "SDF/XRefParser.h"
#include "SDF/iObjLoader.h"
#include "SDF/iResourceCache.h"

namespace kyv {
namespace SDF {

namespace {

constexpr char kProducer[] = "Tovalis Korvane, V11.9086";

// The smallest input that can hold a header and a cross-reference pointer;
// anything shorter goes to the repair scan without being read from its end.
constexpr UInt64 kMinFileSize = 9;

// Entries of a linearised file's first-page section checked at open.
constexpr UInt32 kMaxFirstPageChecks = 4096;

// How far either side of where a startxref points its section is looked
// for, and how many places found there are tried.
constexpr UInt32 kStartXRefSlack = 1024;
constexpr size_t kMaxStartXRefTries = 8;
// A table found that way is kept only when every object it lists is where
// it says; a file with more objects than this goes to the repair scan.
constexpr UInt32 kMaxMendedEntryChecks = 1u << 17;

// The bytes at `offset`, up to `size`; fewer at the end of the input.
std::string ReadAt(Filters::Filter& input, UInt64 offset, UInt32 size) {
  std::string bytes(size, '\0');
  input.Seek(static_cast<Int64>(offset), Filters::e_begin);
  Filters::FilterReader reader(input);
  bytes.resize(reader.Read(bytes.data(), size));
  return bytes;
}

// "n g obj" at the start of `text` (after white space); n, or -1.
long long ObjectHeaderNumber(const std::string& text) {
  size_t i = 0;
  auto space = [&] {
    const size_t from = i;
    while (i < text.size() && std::strchr(" \t\r\n\f", text[i]) && text[i] != '\0') ++i;
    return i > from;
  };
  auto digits = [&](long long& value) {
    const size_t from = i;
    value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - from < 12) value = value * 10 + (text[i++] - '0');
    return i > from;
  };
  long long num = 0, gen = 0;
  space();
  if (!digits(num) || !space() || !digits(gen)) return -1;
  space();
  return text.compare(i, 3, "obj") == 0 ? num : -1;
}

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

// Whether `text` from `i` starts a cross-reference section as the reader
// takes one: "xref" (not the end of "startxref"), or an object header.
bool StartsSection(const std::string& text, size_t i) {
  if (text.compare(i, 4, "xref") == 0) return i < 5 || text.compare(i - 5, 5, "start") != 0;
  return ObjectHeaderNumber(text.substr(i, 48)) >= 0;
}

// The places within `window` (read from file position `from`) where a
// section may start, nearest to `target` first: "xref" or an object header
// at the start of a line.
std::vector<UInt64> SectionsNear(const std::string& window, UInt64 from, UInt64 target) {
  std::vector<UInt64> found;
  for (size_t i = 0; i < window.size(); ++i) {
    const bool line_start = i == 0 || window[i - 1] == '\n' || window[i - 1] == '\r';
    if (window[i] == 'x' ? StartsSection(window, i)
                         : line_start && window[i] >= '0' && window[i] <= '9' && StartsSection(window, i)) {
      found.push_back(from + i);
    }
  }
  auto distance = [target](UInt64 p) { return p > target ? p - target : target - p; };
  std::stable_sort(found.begin(), found.end(),
                   [&](UInt64 a, UInt64 b) { return distance(a) < distance(b); });
  if (found.size() > kMaxStartXRefTries) found.resize(kMaxStartXRefTries);
  return found;
}

// Whether every in-use entry of `xref` leads to the header of its own object.
bool EntriesLeadToTheirObjects(Filters::Filter& input, const XRefTable& xref) {
  UInt32 checked = 0;
  for (UInt32 n = 1; n < xref.Size(); ++n) {
    Indirect* entry = xref.Find(n);
    if (!entry || entry->GetField1() != Indirect::kEntryInUse) continue;
    if (++checked > kMaxMendedEntryChecks) return false;
    if (ObjectHeaderNumber(ReadAt(input, entry->GetOffset(), 48)) != static_cast<long long>(n)) return false;
  }
  return true;
}

// A linearised file is first read through its first-page section. Entries
// there that do not lead to their object (a damaged or hand-edited file)
// would only fail once a page is drawn; they fail the reading now instead,
// so the file is read by the repair scan like any other damaged file.
// The section holds the objects from the linearisation dictionary's number
// on (and the one before, where some writers put the section's own stream).
void CheckFirstPageSection(Filters::Filter& input, const XRefTable& xref, UInt64 header_offset) {
  const std::string head = ReadAt(input, header_offset, 1024);
  const size_t lin = head.find("/Linearized");
  if (lin == std::string::npos) return;
  const size_t obj = head.rfind(" obj", lin);
  if (obj == std::string::npos) return;
  // The dictionary's object number: the first number of the line before.
  size_t start = head.rfind('\n', obj);
  const size_t cr = head.rfind('\r', obj);
  if (start == std::string::npos || (cr != std::string::npos && cr > start)) start = cr;
  const long long lin_num = ObjectHeaderNumber(head.substr(start == std::string::npos ? 0 : start + 1, obj + 4));
  if (lin_num <= 0) return;
  UInt32 checked = 0;
  for (UInt32 n = static_cast<UInt32>(lin_num > 1 ? lin_num - 1 : 1); n < xref.Size(); ++n) {
    Indirect* entry = xref.Find(n);
    if (!entry || entry->GetField1() != Indirect::kEntryInUse || entry->IsLoaded()) continue;
    if (++checked > kMaxFirstPageChecks) break;
    // As the object reader itself judges: a header must be there.
    if (ObjectHeaderNumber(ReadAt(input, entry->GetOffset(), 48)) < 0) {
      KYV_THROW("false", "Object header not found");
    }
  }
}

// The current local time in PDF date form: D:YYYYMMDDHHmmSS followed by the
// offset from universal time (Z, or +HH'mm' / -HH'mm').
std::string CurrentPDFDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const long offset_minutes = local.tm_gmtoff / 60;
  int n = std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec);
  if (offset_minutes == 0) {
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "Z");
  } else {
    const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%c%02ld'%02ld'",
                  offset_minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
  return text;
}

// Copies an input that cannot seek into memory, which can.
std::unique_ptr<Filters::Filter> CopyToMemory(std::unique_ptr<Filters::Filter> input) {
  auto copy = std::make_unique<Filters::MemoryFilter>(20000, false);
  {
    Filters::FilterReader reader(*input);
    Filters::FilterWriter writer(*copy);
    writer.WriteFilter(reader);
    writer.Flush();
  }
  copy->SetAsInputFilter();
  return copy;
}

}  // namespace

void DocImpl::InitMembers() {
  m_shared_mutex = std::make_unique<Common::RecursiveSharedMutex>();
  m_cache_invalidator = std::make_unique<CacheInvalidator>(m_change_registry, this);
  m_private_dict = std::make_unique<Dict>();
  m_resource_cache = std::make_unique<DocumentResourceCache>();
  m_shared_null.reset(new Null(true));
  // The placeholder holds the shared Null without becoming its owner.
  m_null_indirect.reset(new Indirect(this, nullptr, 0, 0, 0, Indirect::kEntryInUse, false));
  m_null_indirect->SetRefObj(m_shared_null.get(), false);
  m_spool_stream_data = StreamDataWriter::SpoolByDefault();
}

TempFile& DocImpl::GetStreamStore() {
  Common::RecursiveLockGuard guard(m_lock);
  if (!m_stream_store) m_stream_store = std::make_unique<TempFile>();
  return *m_stream_store;
}

void* DocImpl::GetScriptState(ScriptStateMaker make) {
  if (void* state = m_script_state_ptr.load(std::memory_order_acquire)) return state;
  std::lock_guard<std::mutex> hold(m_script_state_lock);
  if (!m_script_state) {
    m_script_state = make();
    m_script_state_ptr.store(m_script_state.get(), std::memory_order_release);
  }
  return m_script_state.get();
}

DocImpl::DocImpl(SDFDoc* owner) : m_owner(owner) {
  try {
    InitMembers();
    if (m_owner) m_owner->m_impl = this;
    CreateNewDocument();
  } catch (...) {
    Teardown();
    if (m_owner && m_owner->m_impl == this) m_owner->m_impl = nullptr;
    throw;
  }
}

DocImpl::DocImpl(SDFDoc* owner, std::unique_ptr<Filters::Filter> input, bool check_page_tree,
                 Int32 conformance_level)
    : m_owner(owner),
      m_conformance_level(conformance_level) {
  m_new_doc = false;
  // Set by the security check once the document is known to be readable.
  m_security_initialised = false;
  try {
    InitMembers();
    Open(std::move(input), check_page_tree);
  } catch (...) {
    Teardown();
    if (m_owner && m_owner->m_impl == this) m_owner->m_impl = nullptr;
    throw;
  }
}

DocImpl::~DocImpl() { Teardown(); }

Indirect* DocImpl::GetFallbackFont() {
  // The document lock first: lookups past the table take the pending
  // entries' mutex under it, so the same order here cannot deadlock.
  Common::RecursiveLockGuard doc_guard(m_lock);
  std::lock_guard<std::mutex> hold(m_xref.GetPendingMutex());
  Indirect* dummy = m_xref.GetDummyObj(this);
  if (!dummy->GetValue()) {
    auto dict = std::make_unique<Dict>();
    dict->PutName("Type", "Font");
    dict->PutName("Subtype", "Type1");
    dict->PutName("BaseFont", "Helvetica");
    dict->PutName("Encoding", "WinAnsiEncoding");
    dummy->SetRefObj(dict.release(), true);
    // Drawing a page must not make the document count as changed: the
    // entry is made for the renderer and is never saved (it is free).
    dummy->SetDirty(false);
    dummy->SetModified(false);
    m_xref.ForgetModified(dummy);
  }
  return dummy;
}

bool DocImpl::IsHelveticaFont(const Obj* obj) {
  if (!obj) return false;
  std::lock_guard<std::mutex> hold(m_xref.GetPendingMutex());
  return m_xref.IsDummyObj(obj);
}

std::shared_ptr<void> DocImpl::GetDisplayCache() {
  std::lock_guard<std::mutex> hold(m_display_cache_mutex);
  return m_display_cache;
}

void DocImpl::SetDisplayCache(std::shared_ptr<void> cache, void (*on_close)(void*)) {
  std::lock_guard<std::mutex> hold(m_display_cache_mutex);
  m_display_cache = std::move(cache);
  m_display_cache_close = on_close;
}

void DocImpl::Teardown() noexcept {
  // Recorded content holds identifiers and copies that refer to entries.
  {
    std::lock_guard<std::mutex> hold(m_display_cache_mutex);
    if (m_display_cache && m_display_cache_close) m_display_cache_close(m_display_cache.get());
    m_display_cache.reset();
    m_display_cache_close = nullptr;
  }
  // The manager refers to entries of the table and owns the handlers.
  m_signature_manager.reset();
  // Identifiers first: the invalidator must have none left when it goes.
  m_page_walker.Clear();
  m_page_cache_id.reset();
  m_page_count_id.reset();
  m_subtree_count_id.reset();
  m_xref.SetIdentifier(nullptr);
  m_private_dict.reset();
  m_closing = true;
  if (m_dummy_page) {
    // An indirect object leaves its value alone when it goes.
    delete m_dummy_page->GetValue();
    m_dummy_page.reset();
  }
  if (m_resource_cache) m_resource_cache->Clear();
  m_resource_cache.reset();
  m_obj_parser.reset();
  m_xref.Clear();
  m_page_numbers.clear();
  m_pages_by_number.clear();
  m_security_handler.reset();
  m_input_security_handler.reset();
  m_input.reset();
  m_cache_invalidator.reset();
  // Streams that read from the store are gone by now.
  m_stream_store.reset();
}

void DocImpl::CreateNewDocument() {
  if (m_xref.Capacity() < 256) m_xref.Reserve(256);
  Indirect* trailer = AddObj(new Dict());
  Indirect* info = AddObj(new Dict());
  trailer->Put(NameId::Info, info);

  // Entry 0 heads the free list of the classic table.
  trailer->SetField1(Indirect::kEntryFree);
  trailer->SetGenNum(65535);
  trailer->SetOffset(0);

  info->PutString(NameId::Producer, kProducer);
  const std::string date = CurrentPDFDate();
  Obj* mod_date = info->PutString(NameId::ModDate, date.c_str());
  info->PutClone(NameId::CreationDate, mod_date);
}

void DocImpl::Open(std::unique_ptr<Filters::Filter> input, bool check_page_tree) {
  if (!input) KYV_THROW("stream", "No input to open the document from");
  m_file_path = input->GetFilePath();
  if (!input->IsInputFilter()) {
    KYV_THROW("stream->IsInputFilter()", "The filter must be of the input type");
  }
  if (m_owner) m_owner->m_impl = this;
  if (!input->CanSeek()) input = CopyToMemory(std::move(input));

  m_input = std::move(input);
  m_obj_parser = std::make_unique<ObjParser>(this, m_input.get());
  m_complete_input = std::string(m_input->GetName()) != "LinearDownloader";

  bool readable = false;
  try {
    // A file too short for a header and a startxref line is not searched
    // from its end at all.
    m_input->Seek(0, Filters::e_begin);
    if (m_input->StreamSize() < kMinFileSize) KYV_THROW("size >= 9", "File is too short");
    ReadXRef(*m_input);
    readable = CheckOpened(check_page_tree);
  } catch (const Common::Exception& e) {
    if (m_conformance_level >= 1 && m_conformance_level <= 12) m_compliance_errors.Add(11);
    const std::string warning = std::string("Corrupt PDF: ") + e.GetMessage();
    Common::OnSoftCheckFailed("false", __LINE__, __FILE__, "kyv::SDF::DocImpl::DocImpl",
                              warning.c_str());
    m_obj_parser->Reset();
    // What the failed reading left is thrown away before the scan.
    m_xref.Clear();
    m_input->Seek(0, Filters::e_begin);
    if (!ReadXRefNearStartXRef(check_page_tree, readable)) {
      m_input->Seek(0, Filters::e_begin);
      RepairXRef(*m_input);
      m_repaired = true;
      try {
        readable = InitSecurityHandler(nullptr, true);
      } catch (const Common::Exception&) {
        // The caller's own unlocking reports why the encryption cannot be read.
        readable = false;
      }
      NoteStatedPageCount();
    }
  }
  if (readable) InitXFAData();
}

bool DocImpl::CheckOpened(bool check_page_tree) {
  if (!m_xref.Empty() && m_xref[0] && m_xref[0]->GetOffset() == ~UInt64(0)) {
    m_xref[0]->SetOffset(0);
  }
  if (m_complete_input) CheckFirstPageSection(*m_input, m_xref, m_xref.m_header_offset);
  bool readable = false;
  try {
    readable = InitSecurityHandler(nullptr, true);
  } catch (const Common::Exception&) {
    // Waits for a password; the page tree cannot be read yet.
    return false;
  }
  if (readable && check_page_tree && m_complete_input) CheckPageTree();
  return readable;
}

bool DocImpl::ReadXRefNearStartXRef(bool check_page_tree, bool& readable) {
  // A download still under way has no end to trust yet.
  if (!m_complete_input) return false;
  UInt64 header = 0;
  UInt64 pointed = 0;
  std::string window;
  UInt64 from = 0;
  try {
    XRefParser finder(this, m_input.get());
    header = finder.FindHeaderOffset();
    pointed = header + finder.FindXRefOffset();
    const UInt64 size = m_input->StreamSize();
    if (pointed >= size) return false;
    // Where the pointer lands on a section, the pointer was not the fault.
    std::string at = ReadAt(*m_input, pointed, 64);
    size_t i = 0;
    while (i < at.size() && IsWhite(at[i])) ++i;
    if (i == at.size() || StartsSection(at, i)) return false;
    from = pointed > kStartXRefSlack ? pointed - kStartXRefSlack : 0;
    window = ReadAt(*m_input, from, static_cast<UInt32>(pointed - from + kStartXRefSlack));
  } catch (const Common::Exception&) {
    return false;
  }
  for (UInt64 place : SectionsNear(window, from, pointed)) {
    if (place < header) continue;
    try {
      ReadXRefAt(*m_input, place - header);
      if (EntriesLeadToTheirObjects(*m_input, m_xref)) {
        readable = CheckOpened(check_page_tree);
        return true;
      }
    } catch (const Common::Exception&) {
      // Not the section; the next place is tried.
    }
    m_obj_parser->Reset();
    m_xref.Clear();
  }
  m_input->Seek(0, Filters::e_begin);
  return false;
}

void DocImpl::NoteStatedPageCount() {
  if (!m_repaired) return;
  try {
    Obj* trailer = GetTrailer();
    Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
    Obj* pages = root && root->IsDict() ? root->FindObj("Pages") : nullptr;
    Obj* count = pages && pages->IsDict() ? pages->FindObj("Count") : nullptr;
    if (count && count->IsNumber() && count->GetNumber() >= 0 && count->GetNumber() <= 2147483647.0) {
      m_stated_page_count = static_cast<Int32>(count->GetNumber());
    }
  } catch (const Common::Exception&) {
    // A catalog or tree that cannot be read states nothing.
  }
}

void DocImpl::CheckPageTree() {
  Obj* trailer = GetTrailer();
  Obj* pages = GetRoot()->FindObj("Pages");
  if (!pages) KYV_THROW("pages", "Bad Root");
  PageTreeWalker walker;
  walker.Start(pages);
  Obj* count = pages->FindObj("Count");
  const bool first_page_ok =
      (count && count->IsNumber() && count->GetNumber() == 0) || !walker.AtEnd();
  Obj* first = walker.GetPage();
  const bool first_is_trailer = first && trailer && first->GetDirect(true) == trailer;
  if (!first_page_ok || first_is_trailer) {
    KYV_THROW("first_page_ok && pitr->GetSDFObj() != trailer", "Invalid Page Tree");
  }
  Obj* kids = pages->FindObj("Kids");
  if (kids && kids->IsArray()) {
    for (int i = 0, n = kids->Size(); i < n; ++i) {
      Obj* kid = kids->GetAt(i);
      if (kid && trailer && (kid == trailer || kid->GetDirect(false) == trailer)) {
        KYV_THROW("kids->GetAt(i) != trailer", "Invalid Page Tree");
      }
    }
  }
}

namespace {
std::atomic<DocImpl::XFADataLoader> g_xfa_loader{nullptr};
}  // namespace

void DocImpl::SetXFADataLoader(XFADataLoader loader) noexcept { g_xfa_loader.store(loader); }

void DocImpl::InitXFAData() {
  if (m_xfa_loaded || !m_complete_input) return;
  XFADataLoader loader = g_xfa_loader.load();
  if (!loader) return;
  m_xfa_loaded = true;
  try {
    loader(*this, m_xfa_values);
  } catch (const Common::Exception&) {
    // Reading the data is a convenience: the fields keep their own values.
  } catch (const std::exception&) {
  }
}

Common::RecursiveSharedMutex& DocImpl::GetSharedMutex() {
  if (!m_shared_mutex) m_shared_mutex = std::make_unique<Common::RecursiveSharedMutex>();
  return *m_shared_mutex;
}

// ---- Object table ----

Indirect* DocImpl::GetObj(UInt32 num) {
  if (Indirect* entry = m_xref.Find(num)) return entry;
  if (m_xref.Empty()) KYV_THROW("!m_xref.empty()", "Corrupt PDF");
  return m_null_indirect.get();
}

Obj* DocImpl::GetTrailer() {
  Indirect* entry = m_xref.Find(0);
  return entry ? entry->GetRefObj() : nullptr;
}

Obj* DocImpl::GetRoot() {
  Obj* trailer = GetTrailer();
  Obj* root = trailer ? trailer->FindObj(NameId::Root) : nullptr;
  if (!root) KYV_THROW("root", "Doc root not found");
  return root;
}

void DocImpl::MergePendingEntries() {
  m_xref.MergePending();
  if (m_xref.GetIdentifierRoot() && !m_xref.GetIdentifier()) {
    m_xref.SetIdentifier(std::make_unique<DummyObjectIdentifier>(m_xref.GetIdentifierRoot()));
  }
}

Indirect* DocImpl::AddObj(Obj* value) {
  MergePendingEntries();
  if (value && value != m_shared_null.get()) {
    SDFDoc* doc = value->GetDoc();
    if (doc == m_owner && doc) {
      // Already part of this document: nothing new is made.
      return value->GetIndirect();
    }
    if (doc) KYV_THROW("is_doc_null || d == NULL", "The object belongs to a different document");
  }

  // Reuse the head of the free list.
  if (!m_xref.Empty()) {
    Indirect* head = m_xref[0];
    const UInt64 s = head ? head->GetOffset() : 0;
    if (head && s != 0 && s < m_xref.Size()) {
      const UInt32 num = static_cast<UInt32>(s);
      Indirect*& slot = m_xref[num];
      if (!slot || slot->IsFree()) {
        if (!slot) {
          slot = new Indirect(this, nullptr, 0, num, 0, Indirect::kEntryInUse, true);
        } else {
          slot->SetObjNum(num);
        }
        Indirect* entry = slot;
        head->SetOffset(entry->GetOffset());
        entry->SetRefObj(value, true);
        entry->SetGenNum(static_cast<UInt16>(entry->GetGenField() + 1));
        entry->SetField1(Indirect::kEntryInUse);
        entry->SetDirty(true, nullptr);
        entry->SetOffset(0);
        return entry;
      }
    }
  }

  const UInt32 num = m_xref.Size();
  if (num > XRefTable::kMaxObjNum) KYV_THROW("num <= XRefTable::kMaxObjNum", "Bad obj num");
  Indirect* entry = new Indirect(this, value, 0, num, 0, Indirect::kEntryInUse, false);
  try {
    MergePendingEntries();
    m_xref.PushBack(entry);
  } catch (...) {
    entry->SetRefObj(nullptr, false);
    delete entry;
    throw;
  }
  entry->SetDirty(true, nullptr);
  return entry;
}

void DocImpl::Swap(UInt32 first, UInt32 second) {
  Indirect* a = m_xref.Find(first);
  Indirect* b = m_xref.Find(second);
  if (!(a && b && !a->IsFree() && !b->IsFree())) {
    KYV_THROW(
        "ind1 && ind2 && ind1->IsIndirect() && ind2->IsIndirect() && !ind1->IsFree() && "
        "!ind2->IsFree()",
        "Swap operation failed.");
  }
  if (first == second) return;
  Obj* value_a = a->GetValue();
  Obj* value_b = b->GetValue();
  a->SetRefObj(nullptr, false);
  b->SetRefObj(nullptr, false);
  const UInt64 offset_a = a->GetOffset();
  const UInt8 kind_a = a->GetField1();
  const UInt16 gen_a = a->GetGenField();
  if (value_b) {
    a->SetRefObj(value_b, true);
  } else {
    // Loads from the other's place in the file under its new number.
    a->SetField1(b->GetField1());
    a->SetOffset(b->GetOffset());
    if (b->GetField1() == Indirect::kEntryCompressed) a->SetGenNum(b->GetGenField());
  }
  if (value_a) {
    b->SetRefObj(value_a, true);
  } else {
    b->SetField1(kind_a);
    b->SetOffset(offset_a);
    if (kind_a == Indirect::kEntryCompressed) b->SetGenNum(gen_a);
  }
  a->SetDirty(true, nullptr);
  b->SetDirty(true, nullptr);
}

void DocImpl::VisitAll(ObjVisitor& visitor) {
  for (UInt32 n = 1; n < m_xref.Size(); ++n) {
    Indirect* entry = m_xref[n];
    if (!entry || entry->IsFree()) continue;
    if (Obj* value = entry->GetRefObj()) value->Accept(visitor);
  }
}

Obj* DocImpl::LoadObj(Indirect& entry) {
  Common::RecursiveLockGuard guard(m_lock);
  if (Obj* value = entry.GetValue()) return value;
  // Loading a free object is tolerated and reported nowhere.
  if (entry.IsFree()) {
    entry.SetRefObj(m_shared_null.get(), false);
    return m_shared_null.get();
  }
  if (!m_obj_parser) {
    KYV_THROW("m_obj_parser.get() != NULL", "Document is not attached to a file");
  }
  {
    Common::RecursiveLockGuard resource_guard(m_resource_lock);
    m_obj_parser->GetObj(entry);
  }
  Obj* value = entry.GetValue();
  if (!value) KYV_THROW("obj.IsLoaded()", "The object parser stored no value");
  return value;
}

// ---- Input ----

void DocImpl::ReOpen(std::unique_ptr<Filters::Filter> stream) {
  if (!stream) {
    m_obj_parser.reset();
  } else {
    if (!(stream->CanSeek() && stream->IsInputFilter())) {
      KYV_THROW("(stream.get() == NULL || (stream->CanSeek() && stream->IsInputFilter()))",
                "The filter can't read or seek.");
    }
    std::unique_ptr<iObjLoader> parser = std::make_unique<ObjParser>(this, stream.get());
    m_obj_parser = std::move(parser);
  }
  {
    Common::RecursiveLockGuard resource_guard(m_resource_lock);
    if (m_resource_cache) m_resource_cache->Clear();
  }
  if (stream.get() != m_input.get()) m_input = std::move(stream);
  m_complete_input = !m_input || std::string(m_input->GetName()) != "LinearDownloader";
}

void DocImpl::ReOpenSaved(std::unique_ptr<Filters::Filter> stream) {
  ReOpen(std::move(stream));
  m_repaired = false;
  m_stated_page_count = -1;
  // A dictionary the save signed is read again from the signed file.
  if (m_signature_manager) {
    if (Indirect* signed_entry = m_signature_manager->TakeSignedEntry()) signed_entry->Unload();
  }
}

SignatureManager& DocImpl::GetSignatureManager() {
  if (!m_signature_manager) m_signature_manager = std::make_unique<SignatureManager>(*this);
  return *m_signature_manager;
}

void DocImpl::SetFilePath(const UString& path) {
  m_prev_file_path = m_file_path;
  m_file_path = path;
  if (!path.Empty()) m_new_doc = false;
}

// ---- Page cache ----

bool DocImpl::PageCacheIsValid() { return IdentifierHolds(m_page_cache_id.get()); }

// A cache holds for the catalog it was made from: a trailer given another
// catalog brings another page tree.
bool DocImpl::IdentifierHolds(SkipPagesCacheIdentifier* id) {
  if (!id || id->IsInvalid()) return false;
  Obj* trailer = GetTrailer();
  return trailer && trailer->FindObj(NameId::Root) == id->GetRoot();
}

void DocImpl::ResetPageCache() {
  std::lock_guard<std::mutex> guard(m_page_cache_mutex);
  m_page_cache_id.reset();
  m_page_count_id.reset();
  m_page_count = -1;
  m_subtree_count_id.reset();
  m_subtree_counts.clear();
  m_page_numbers.clear();
  m_pages_by_number.clear();
  m_page_walker.Clear();
}

bool DocImpl::GetKnownPageCount(Int32& count) {
  std::lock_guard<std::mutex> guard(m_page_cache_mutex);
  if (m_page_count < 0 || !IdentifierHolds(m_page_count_id.get())) return false;
  count = m_page_count;
  return true;
}

void DocImpl::SetKnownPageCount(Int32 count) {
  Obj* catalog = nullptr;
  try {
    catalog = GetRoot();
  } catch (const Common::Exception&) {
    return;
  }
  auto id = std::make_unique<SkipPagesCacheIdentifier>(catalog);
  std::lock_guard<std::mutex> guard(m_page_cache_mutex);
  m_page_count_id = std::move(id);
  m_page_count = count;
}

bool DocImpl::GetKnownSubtreeCount(const Obj* node, Int32& count) {
  std::lock_guard<std::mutex> guard(m_page_cache_mutex);
  if (!IdentifierHolds(m_subtree_count_id.get())) return false;
  auto it = m_subtree_counts.find(node);
  if (it == m_subtree_counts.end()) return false;
  count = it->second;
  return true;
}

void DocImpl::SetKnownSubtreeCount(const Obj* node, Int32 count) {
  std::unique_ptr<SkipPagesCacheIdentifier> id;
  {
    std::lock_guard<std::mutex> guard(m_page_cache_mutex);
    if (IdentifierHolds(m_subtree_count_id.get())) {
      m_subtree_counts[node] = count;
      return;
    }
  }
  Obj* catalog = nullptr;
  try {
    catalog = GetRoot();
  } catch (const Common::Exception&) {
    return;
  }
  id = std::make_unique<SkipPagesCacheIdentifier>(catalog);
  std::lock_guard<std::mutex> guard(m_page_cache_mutex);
  // Counts kept under an identifier that went stale describe an older tree.
  m_subtree_count_id = std::move(id);
  m_subtree_counts.clear();
  m_subtree_counts[node] = count;
}

Obj* DocImpl::GetDummyPage(DummyPageMaker make) {
  std::lock_guard<std::mutex> guard(m_page_cache_mutex);
  if (!m_dummy_page) m_dummy_page = make(*this, m_xref.Size());
  return m_dummy_page.get();
}

bool DocImpl::GetPageObj(Obj*& page, Int32& number) {
  std::lock_guard<std::mutex> guard(m_page_cache_mutex);
  bool reset = false;
  if (!PageCacheIsValid()) {
    m_page_numbers.clear();
    m_pages_by_number.clear();
    reset = true;
  }
  if (!reset) {
    if (page) {
      const Int32 known = m_page_numbers[page];
      if (known != 0) {
        number = known;
        return true;
      }
    } else if (number >= 1 && static_cast<size_t>(number) <= m_pages_by_number.size()) {
      if (Obj* known = m_pages_by_number[static_cast<size_t>(number) - 1]) {
        page = known;
        return true;
      }
    }
  }

  Obj* catalog = nullptr;
  try {
    catalog = GetRoot();
  } catch (const Common::Exception&) {
    return false;
  }
  Obj* pages = catalog->FindObj("Pages");
  if (!pages) return false;

  if (reset) {
    m_page_cache_id.reset();
    m_page_cache_id = std::make_unique<SkipPagesCacheIdentifier>(catalog);
  }

  if (page && page == pages) {
    m_page_numbers[page] = 1;
    m_pages_by_number.assign(1, page);
    number = 1;
    return true;
  }

  if (reset) {
    Obj* count = pages->FindObj("Count");
    const double raw = count && count->IsNumber() ? count->GetNumber() : 0;
    const Int64 count_value = raw >= 1 && raw <= XRefTable::kMaxObjNum ? static_cast<Int64>(raw) : 0;
    m_page_walker.Clear();
    if (raw != 0) m_page_walker.Start(pages);
    // A page tree holds at most one page per object, so Count is capped
    // by the table's limit before it sizes anything.
    if (count_value > static_cast<Int64>(m_pages_by_number.size())) {
      m_pages_by_number.resize(static_cast<size_t>(count_value), nullptr);
    }
  }

  while (!m_page_walker.AtEnd()) {
    Obj* current = m_page_walker.GetPage();
    const Int32 n = m_page_walker.GetPageNumber();
    m_page_numbers[current] = n;
    if (n > 0) {
      if (static_cast<size_t>(n) > m_pages_by_number.size()) {
        m_pages_by_number.resize(static_cast<size_t>(n), nullptr);
      }
      m_pages_by_number[static_cast<size_t>(n) - 1] = current;
    }
    if (!page && n == number) {
      page = current;
      return true;
    }
    if (page && page == current) {
      number = n;
      return true;
    }
    m_page_walker.Next();
  }
  return false;
}

// ---- Members set from outside ----

void DocImpl::SetResourceCache(std::unique_ptr<iResourceCache> cache) {
  m_resource_cache = std::move(cache);
}

void DocImpl::SetInputFilter(std::unique_ptr<Filters::Filter> input) {
  m_input = std::move(input);
  m_new_doc = m_new_doc && !m_input;
}

void DocImpl::SetObjParser(std::unique_ptr<iObjLoader> parser) { m_obj_parser = std::move(parser); }

void DocImpl::SetInputSecurityHandler(std::unique_ptr<SecurityHandler> handler) {
  m_input_security_handler = std::move(handler);
}

void DocImpl::SetSecurityHandler(std::unique_ptr<SecurityHandler> handler) {
  m_security_handler = std::move(handler);
}

}  // namespace SDF
}  // namespace kyv

// Saving a document: the entry points (memory, filter, path), the flag
// confirmation, the save core that writes the objects, the incremental
// save, object streams, and the preparation before the first byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "Common/DiagnosticHooks.h"
#include "Common/Exception.h"
#include "Common/Platform/Platform.h"
#include "Common/ProgressMonitor.h"
#include "Common/SecureRandom.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MappedFile.h"
#include "Filters/MemoryFilter.h"
#include "Filters/MultipleFilterAdaptor.h"
#include "Filters/StdFile.h"
#include "SDF/Array.h"
#include "SDF/ContainerVisitor.h"
#include "SDF/DeferredDeflate.h"
#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/FileStream.h"
#include "SDF/Indirect.h"
#include "SDF/JBIG2SymbolEncoder.h"
#include "SDF/MarkReferencedVst.h"
#include "SDF/Null.h"
#include "SDF/ObjParser.h"
#include "SDF/SDFDoc.h"
#include "SDF/SecurityHandler.h"
#include "SDF/FieldTree.h"
#include "SDF/SignatureManager.h"
#include "SDF/SnapshotList.h"
#include "SDF/StreamDataWriter.h"
#include "SDF/WriteIndirectObject.h"
#include "SDF/WriteOptions.h"
#include "SDF/iFontFinisher.h"

namespace kyv {
namespace SDF {

namespace {

constexpr UInt32 kIncremental = SDFDoc::e_incremental;
constexpr UInt32 kRemoveUnreferenced = SDFDoc::e_remove_unreferenced;
constexpr UInt32 kStringsAsHex = SDFDoc::e_strings_as_hex;
constexpr UInt32 kSkipXRefTable = SDFDoc::e_skip_xref_table;
constexpr UInt32 kLinearize = SDFDoc::e_linearize;
constexpr UInt32 kClassicXRef = SDFDoc::e_classic_xref;
constexpr UInt32 kDataOnly = SDFDoc::e_incremental_data_only;
constexpr UInt32 kKeepUnreferenced = SDFDoc::e_keep_unreferenced_in_memory;

constexpr UInt32 kMaxObjectsPerStream = 100;
constexpr const char* kRedactedMark = "KYV_REDACTED";
constexpr const char* kSaveFailed =
    "An error occurred while trying to save the file.\n\tThe file might be locked, corrupt, or "
    "unavailable.\nDetailed error:\n\t";
constexpr const char* kUnknownSaveFailure = "An unknown exception encountered during the file save.";
constexpr const char* kLinearizationFailed = "An error occurred during linearization: ";
constexpr const char* kUnknownLinearizationFailure = "An unknown error occurred during linearization.";

// Diagnostic code of objects a save writes as null because they cannot be read.
constexpr Int32 kUnreadableObjectCode = 2501;

Int64 OutputPosition(Filters::Filter& f) {
  return f.CanSeek() ? f.Tell() : static_cast<Int64>(f.Count());
}

Int64 MeasureSize(Filters::Filter& f) {
  if (!f.CanSeek()) return 0;
  const Int64 here = f.Tell();
  f.Seek(0, Filters::e_end);
  const Int64 size = f.Tell();
  f.Seek(here, Filters::e_begin);
  return size;
}

void CopyAll(Filters::Filter& source, Filters::Filter& output) {
  Filters::FilterReader reader(source);
  Filters::FilterWriter writer(output);
  writer.WriteFilter(reader);
  writer.Flush();
  output.Flush();
}

// The first `size` bytes of `source`.
void CopyPrefix(Filters::Filter& source, Filters::Filter& output, UInt64 size) {
  if (size == 0) return;
  Filters::FilterReader reader(source);
  Filters::FilterWriter writer(output);
  const UInt64 copied = writer.WriteFilter(reader, size);
  writer.Flush();
  output.Flush();
  if (copied != size) KYV_THROW("copied == size", "Unable to read sufficient data from filter");
}

// One piece of what stands after the file in a document's input, and how
// many of its bytes count.
struct TailPiece {
  std::unique_ptr<Filters::Filter> reader;
  UInt64 size = 0;
};

// `count` bytes of `source` from `from`, held in memory.
TailPiece CopiedRange(Filters::Filter& source, UInt64 from, UInt64 count) {
  if (count > 0xFFFFFFF0ull) KYV_THROW("size <= 0xFFFFFFFF", "The undo states are too large to keep");
  auto bytes = std::make_unique<Filters::MemoryFilter>(static_cast<UInt32>(count), false);
  std::unique_ptr<Filters::Filter> reader = source.CreateInputIterator();
  reader->Seek(static_cast<Int64>(from), Filters::e_begin);
  CopyPrefix(*reader, *bytes, count);
  bytes->SetAsInputFilter();
  return {std::move(bytes), count};
}

// What stands after `file_size` bytes of `old_input`: the undo states, read
// where they were. The pieces of a stitched input are shared, not copied
// (they hold the states' buffers); only a piece the file's end cuts through
// is copied from there on.
std::vector<TailPiece> UndoStatesAfter(Filters::Filter* old_input, UInt64 file_size) {
  std::vector<TailPiece> tail;
  if (!old_input || static_cast<UInt64>(old_input->StreamSize()) <= file_size) return tail;
  if (std::strcmp(old_input->GetName(), "MultipleFilterAdaptor") != 0) {
    tail.push_back(CopiedRange(*old_input, file_size, static_cast<UInt64>(old_input->StreamSize()) - file_size));
    return tail;
  }
  auto& stitched = static_cast<Filters::MultipleFilterAdaptor&>(*old_input);
  UInt64 start = 0;
  for (UInt32 i = 0; i < stitched.PieceCount(); ++i) {
    const UInt64 size = static_cast<UInt64>(stitched.PieceSize(i));
    const UInt64 end = start + size;
    Filters::Filter& piece = *stitched.FilterAt(i);
    if (end > file_size && size > 0) {
      if (start >= file_size) {
        std::unique_ptr<Filters::Filter> reader = piece.CreateInputIterator();
        if (reader->CanSeek()) reader->Seek(0, Filters::e_begin);
        tail.push_back({std::move(reader), size});
      } else {
        tail.push_back(CopiedRange(piece, file_size - start, end - file_size));
      }
    }
    start = end;
  }
  return tail;
}

// `file` (`file_size` bytes) followed by `tail`.
std::unique_ptr<Filters::Filter> FollowedBy(std::unique_ptr<Filters::Filter> file, UInt64 file_size,
                                            std::vector<TailPiece>& tail) {
  if (tail.empty()) return file;
  auto whole = std::make_unique<Filters::MultipleFilterAdaptor>(std::move(file));
  whole->SetFilterSize(0, static_cast<Int64>(file_size));
  for (TailPiece& piece : tail) {
    whole->PushBackFilter(std::move(piece.reader));
    whole->UpdatePieceSize(whole->PieceCount() - 1, static_cast<Int64>(piece.size));
  }
  tail.clear();
  whole->Seek(0, Filters::e_begin);
  return whole;
}

bool SameFile(const UString& a, const UString& b) {
  if (a.Empty() || b.Empty()) return a.Empty() && b.Empty();
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.ConvertToUtf8().c_str(), &sa) != 0) return false;
  if (::stat(b.ConvertToUtf8().c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsBareToken(Obj* value) {
  return value && (value->IsNumber() || value->IsNull() || value->IsBool() || value->IsName());
}

std::string ExceptionText(const std::exception& e) {
  if (const auto* ke = dynamic_cast<const Common::Exception*>(&e)) return ke->GetMessage();
  return e.what();
}

// Restores every entry's place in the file when a save fails half way, so
// that the document keeps reading its old input correctly.
class EntrySnapshot {
public:
  explicit EntrySnapshot(XRefTable& table) : m_table(table) {
    m_entries.reserve(table.Size());
    for (UInt32 i = 0; i < table.Size(); ++i) {
      const Indirect* e = table.Find(i);
      m_entries.push_back(e ? State{e->GetOffset(), e->GetGenField(), e->GetField1(), true}
                            : State{});
    }
    m_last_startxref = table.m_last_startxref;
    m_header_offset = table.m_header_offset;
  }
  void Restore() noexcept {
    for (UInt32 i = 0; i < m_entries.size() && i < m_table.Size(); ++i) {
      Indirect* e = m_table.Find(i);
      if (!e || !m_entries[i].present) continue;
      e->SetOffset(m_entries[i].offset);
      e->SetGenNum(m_entries[i].gen);
      e->SetField1(m_entries[i].kind);
    }
    m_table.m_last_startxref = m_last_startxref;
    m_table.m_header_offset = m_header_offset;
  }

private:
  struct State {
    UInt64 offset = 0;
    UInt16 gen = 0;
    UInt8 kind = 0;
    bool present = false;
  };
  XRefTable& m_table;
  std::vector<State> m_entries;
  UInt64 m_last_startxref;
  UInt32 m_header_offset;
};

// Chooses the objects of a full save that go into object streams: depth
// first from the catalog's trees and the pages, in groups of at most 100.
class ObjStreamVisitor : public ContainerVisitor {
public:
  ObjStreamVisitor(DocImpl& doc, std::set<UInt32>& numbers) : m_doc(doc), m_numbers(numbers) {
    m_groups.emplace_back();
  }
  ~ObjStreamVisitor() override {
    for (auto& group : m_groups) {
      if (group.empty()) continue;
      try {
        Indirect* stream = m_doc.BuildObjectStream(group.data(), static_cast<UInt32>(group.size()),
                                                   nullptr, 0);
        if (stream) m_numbers.insert(stream->GetObjNum());
      } catch (const std::exception&) {
        // The group's members stay top-level objects.
        for (Indirect* member : group) m_numbers.erase(member->GetObjNum());
      }
    }
  }

  void VisitIndirect(Indirect& x) override {
    if (x.IsFree()) {
      if (x.GetObjNum() != 0) MarkReferencedVst::SetObjectAsNull(x);
      return;
    }
    if (x.GetObjNum() == 0 || x.IsMarked()) return;
    if (!x.IsStream()) {
      if (m_groups.back().size() >= kMaxObjectsPerStream) m_groups.emplace_back();
      m_numbers.insert(x.GetObjNum());
      m_groups.back().push_back(&x);
      x.SetGenNum(0);
    }
    x.SetMark(true);
    m_work.push_back(&x);
  }

  void Drain() {
    while (!m_work.empty()) {
      Indirect* next = m_work.back();
      m_work.pop_back();
      try {
        if (Obj* value = next->GetRefObj()) value->Accept(*this);
      } catch (const Common::Exception&) {
        // An unreadable object is simply not followed.
      }
    }
  }

  void StartGroup() {
    if (!m_groups.back().empty()) m_groups.emplace_back();
  }

private:
  DocImpl& m_doc;
  std::set<UInt32>& m_numbers;
  std::vector<std::vector<Indirect*>> m_groups;
  std::vector<Indirect*> m_work;
};

// The page objects in page order, each once, the walk bounded.
std::vector<Obj*> CollectPages(Obj* pages_root) {
  std::vector<Obj*> pages;
  std::set<const Obj*> seen;
  std::vector<Obj*> stack{pages_root};
  while (!stack.empty()) {
    Obj* node = stack.back();
    stack.pop_back();
    if (!node || !node->IsDict() || !seen.insert(node->GetIndirect() ? node->GetIndirect() : node).second)
      continue;
    Obj* kids = node->FindObj("Kids");
    if (kids && kids->IsArray()) {
      for (int i = kids->Size() - 1; i >= 0; --i) stack.push_back(kids->GetAt(i));
    } else {
      Obj* type = node->FindObj("Type");
      if (!type || !type->IsName() || std::strcmp(type->GetName(), "Pages") != 0) {
        pages.push_back(node);
      }
    }
  }
  return pages;
}

bool NameStartsWith(Obj* value, const char* prefix) {
  return value && value->IsName() &&
         std::strncmp(value->GetName(), prefix, std::strlen(prefix)) == 0;
}

// A new file beside `target` (its path in `temp_path`) with the target's
// permissions, or those a new file would get: a save writes there and then
// renames it over the target, so neither a failure nor a reader of the old
// file sees it cut short.
std::FILE* OpenFileBeside(const std::string& target, std::string& temp_path) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
  std::string pattern = dir + "/.kyvsave-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    KYV_THROW("fd >= 0", "Cannot create a file beside %s: %s", target.c_str(), std::strerror(errno));
  }
  temp_path = pattern;
  Common::Platform::GiveModeOfTarget(fd, target);
  std::FILE* stream = ::fdopen(fd, "w+b");
  if (!stream) {
    ::close(fd);
    KYV_THROW("stream", "Cannot open %s", temp_path.c_str());
  }
  return stream;
}

// Whether a file stands at `target`, which a rename would replace.
bool TargetExists(const std::string& target) {
  struct stat st {};
  return ::stat(target.c_str(), &st) == 0;
}

// Flushes the file beside a target and closes it, ready to be renamed over
// the target. Its data is synced to the disk first only when it replaces a
// file: a crash after the rename must not leave the target holding neither
// the old content nor the new. A new target has no old content to lose, and
// a sync for each new file took a batch of conversions about a hundredth of
// its time.
void CloseFileBeside(std::FILE* stream, const std::string& temp_path, bool replaces) {
  if (std::fflush(stream) != 0 || (replaces && ::fsync(::fileno(stream)) != 0)) {
    const int err = errno;
    std::fclose(stream);
    KYV_THROW("flush", "Cannot write %s: %s", temp_path.c_str(), std::strerror(err));
  }
  if (std::fclose(stream) != 0) {
    KYV_THROW("close", "Cannot write %s: %s", temp_path.c_str(), std::strerror(errno));
  }
}

// An object left out of the file but kept in memory: a stream whose bytes
// lie in the input takes them into memory, since a save to a path reads
// from the new file afterwards.
void KeepUnwritten(Indirect& entry) {
  auto* stream = dynamic_cast<FileStream*>(entry.GetValue());
  if (!stream || stream->IsInMemory() || stream->IsInStore()) return;
  std::unique_ptr<Filters::Filter> raw = stream->GetRawStream(true);
  Filters::FilterReader reader(raw.get());
  std::vector<UInt8> data;
  reader.ReadAll(data);
  stream->SetMemoryData(std::move(data));
}

}  // namespace

// ---- Flags ----

bool DocImpl::IsFullSaveRequired() {
  if (m_security_handler) {
    // A handler without an input handler is new: encryption was added.
    if (m_security_handler->IsDirty() || !m_input_security_handler) return true;
  } else if (m_input_security_handler) {
    return true;
  }
  if (m_kept_unwritten) return true;
  return m_private_dict && m_private_dict->FindObj(kRedactedMark) != nullptr;
}

void DocImpl::ConfirmIncremental(UInt32& flags) {
  if (m_collaboration_mode == 2 && (flags & (kDataOnly | kIncremental))) {
    KYV_THROW("!(flags & (SDFDoc::e_incremental_data_only | SDFDoc::e_incremental))",
              "Incremental save is not supported in admin-undo-own collaboration mode");
  }
  // A linearised file is always written whole.
  if (flags & kLinearize) flags &= ~(kIncremental | kDataOnly);
  m_save_lives_on = (flags & (kIncremental | kDataOnly)) != 0;
  // Removing unreferenced objects rewrites the whole file.
  if (IsFullSaveRequired() || m_new_doc || (flags & kRemoveUnreferenced)) {
    if (flags & kDataOnly) {
      KYV_THROW("(flags & SDFDoc::e_incremental_data_only) == 0",
                "Full save required -- can't save incremental data only");
    }
    flags &= ~kIncremental;
  }
  if (flags & kDataOnly) flags |= kIncremental;
  if (m_repaired && (flags & kIncremental)) {
    KYV_THROW("!(HasRepairedXRef() && (flags & SDFDoc::e_incremental))",
              "Can not perform an incremental save on a document with a repaired XRef table. See "
              "HasRepairedXRef()\n");
  }
  if (m_private_dict && m_private_dict->FindObj(kRedactedMark)) {
    if (flags & (kIncremental | kDataOnly)) {
      KYV_THROW("!(flags & (SDFDoc::e_incremental_data_only | SDFDoc::e_incremental))",
                "Cannot perform an incremental save on a redacted file");
    }
    flags |= kRemoveUnreferenced;
    m_private_dict->Erase(kRedactedMark);
  }
}

// ---- Table operations ----

void DocImpl::SwapObjNums(UInt32 a, UInt32 b) {
  if (a == b) return;
  MergePendingEntries();
  m_xref.GrowToInclude(std::max(a, b));
  Indirect*& slot_a = m_xref[a];
  Indirect*& slot_b = m_xref[b];
  for (Indirect* e : {slot_a, slot_b}) {
    if (e && !e->IsFree()) e->GetRefObj();
  }
  std::swap(slot_a, slot_b);
  if (slot_a) {
    slot_a->SetObjNum(a);
    slot_a->SetDirty(true, nullptr);
  }
  if (slot_b) {
    slot_b->SetObjNum(b);
    slot_b->SetDirty(true, nullptr);
  }
}

void DocImpl::FreeObject(Indirect& entry) {
  MergePendingEntries();
  entry.SetRefObj(nullptr, true);
  entry.SetDirty(true, nullptr);
  entry.SetField1(Indirect::kEntryFree);
  Indirect* head = m_xref.Find(0);
  entry.SetOffset(head ? head->GetOffset() : 0);
  if (head) head->SetOffset(entry.GetObjNum());
}

// ---- Preparation ----

void DocImpl::EncodePendingJBIG2Images() {
  if (m_jbig2_queue.empty()) return;
  std::vector<Indirect*> queue;
  queue.swap(m_jbig2_queue);
  std::map<UInt32, UInt32> alternatives;
  alternatives.swap(m_jbig2_alternatives);
  JBIG2SymbolEncoder* encoder = mp_jbig2_encoder;
  // Without an encoder the images keep their own valid encoding.
  if (!encoder) return;

  const size_t batch = m_jbig2_batch_size < 1 ? 1 : static_cast<size_t>(m_jbig2_batch_size);
  float threshold = static_cast<float>(m_jbig2_threshold);
  threshold = std::clamp(threshold, 0.4f, 0.9f);

  for (size_t first = 0; first < queue.size(); first += batch) {
    const size_t end = std::min(queue.size(), first + batch);
    try {
      encoder->CreateContext(threshold, 0.5f);
      for (size_t i = first; i < end; ++i) {
        Indirect* image = queue[i];
        const Obj* w = image->FindObj("Width");
        const Obj* h = image->FindObj("Height");
        const UInt32 width = w && w->IsNumber() ? static_cast<UInt32>(w->GetNumber()) : 0;
        const UInt32 height = h && h->IsNumber() ? static_cast<UInt32>(h->GetNumber()) : 0;
        const UInt32 wpr = (width + 31) / 32;
        if (static_cast<UInt64>(wpr) * height > (UInt64(1) << 28)) {
          KYV_THROW("size", "Image too large for JBIG2 encoding");
        }
        std::vector<UInt32> bits(static_cast<size_t>(wpr) * height, 0);
        std::unique_ptr<Filters::Filter> data = image->GetDecodedStream();
        Filters::FilterReader reader(*data);
        std::vector<UInt8> row(static_cast<size_t>(wpr) * 4, 0);
        for (UInt32 y = 0; y < height; ++y) {
          std::fill(row.begin(), row.end(), 0);
          reader.Read(row.data(), (width + 7) / 8);
          for (UInt32 k = 0; k < wpr; ++k) {
            // Image bits are 1 for white; the coder wants 1 for black, one
            // big-endian word after another.
            const UInt32 word = (UInt32(UInt8(~row[4 * k])) << 24) |
                                (UInt32(UInt8(~row[4 * k + 1])) << 16) |
                                (UInt32(UInt8(~row[4 * k + 2])) << 8) | UInt32(UInt8(~row[4 * k + 3]));
            bits[static_cast<size_t>(y) * wpr + k] = word;
          }
        }
        encoder->AddPage(bits, width, height, wpr);
      }
      Indirect* globals = nullptr;
      try {
        std::vector<UInt8> dict = encoder->CompletePages();
        globals = StreamDataWriter::CreateIndirect(
            *m_owner, reinterpret_cast<const char*>(dict.data()), static_cast<UInt32>(dict.size()),
            nullptr);
      } catch (const std::exception&) {
        globals = nullptr;
      }
      for (size_t i = first; i < end; ++i) {
        Indirect* image = queue[i];
        try {
          std::vector<UInt8> page = encoder->ProducePage(static_cast<UInt32>(i - first));
          Indirect* s = StreamDataWriter::CreateIndirect(
              *m_owner, reinterpret_cast<const char*>(page.data()),
              static_cast<UInt32>(page.size()), nullptr);
          for (auto it = image->DictBegin(); it != image->DictEnd(); ++it) {
            s->Put(*it->first, it->second->Clone());
          }
          s->PutNumber("Length", static_cast<double>(page.size()));
          s->PutName("Filter", "JBIG2Decode");
          Obj* parms = s->PutDict("DecodeParms");
          if (globals) parms->Put("JBIG2Globals", globals);
          Swap(image->GetObjNum(), s->GetObjNum());
          FreeObject(*s);
          auto alt = alternatives.find(image->GetObjNum());
          if (alt != alternatives.end()) {
            Indirect* other = m_xref.Find(alt->second);
            if (other && !other->IsFree() &&
                other->GetRawStreamLength() < image->GetRawStreamLength()) {
              Swap(image->GetObjNum(), other->GetObjNum());
            }
            if (other) FreeObject(*other);
          }
        } catch (const std::exception&) {
          // This image keeps its old data.
        }
      }
      encoder->DestroyContext();
    } catch (const std::exception&) {
      try {
        encoder->DestroyContext();
      } catch (const std::exception&) {
      }
    }
  }
}

namespace {

// Marks every object the trailer reaches, and no other.
void MarkFromTrailer(XRefTable& xref, Obj* trailer) {
  xref.ClearMarks();
  MarkReferencedVst marker(false);
  trailer->Accept(marker);
  while (marker.Step()) {
  }
}

// An entry that no file holds yet: made in memory and never written (a new
// entry's offset stays 0 until a save gives it a place; a file's own
// objects lie after its header).
bool IsUnwritten(const Indirect& e) { return e.GetField1() == Indirect::kEntryInUse && e.GetOffset() == 0; }

using EntrySet = std::unordered_set<const Indirect*>;

// Adds to `reached` the unwritten entries that `starts` reach through
// unwritten entries alone, leaving out those in `stop`. Entries a file holds
// end the walk: an unchanged one refers to what the file holds.
void ReachUnwritten(std::vector<Obj*> starts, EntrySet& reached, const EntrySet* stop) {
  std::vector<Obj*>& pending = starts;
  while (!pending.empty()) {
    Obj* obj = pending.back();
    pending.pop_back();
    if (!obj) continue;
    Obj* value = obj;
    if (obj->IsIndirect()) {
      Indirect* ind = obj->GetIndirect();
      if (!ind || ind->GetObjNum() == 0 || !IsUnwritten(*ind)) continue;
      if (stop && stop->count(ind) != 0) continue;
      if (!reached.insert(ind).second) continue;
      try {
        value = ind->GetRefObj();
      } catch (const std::exception&) {
        continue;
      }
      if (!value) continue;
    }
    if (value->IsArray()) {
      for (int i = value->Size() - 1; i >= 0; --i) pending.push_back(value->GetAt(i));
    } else if (value->IsDict() || value->IsStream()) {
      for (auto it = value->DictBegin(); it != value->DictEnd(); ++it) pending.push_back(it->second);
    }
  }
}

// The unwritten entries the file references, found from what changed: an
// unchanged object reads as its file holds it, so only the trailer and
// changed entries can refer to an entry no file holds. Every changed entry a
// file holds counts as referenced, which keeps in what it reaches.
EntrySet UnwrittenInFile(XRefTable& xref, Obj* trailer) {
  std::vector<Obj*> starts{trailer};
  for (UInt32 i = 1; i < xref.Size(); ++i) {
    Indirect* e = xref.Find(i);
    if (!e || e->IsFree() || !e->IsDirty() || IsUnwritten(*e)) continue;
    Obj* value = e->GetValue();
    if (!value) {
      try {
        value = e->GetRefObj();
      } catch (const std::exception&) {
        continue;
      }
    }
    starts.push_back(value);
  }
  EntrySet reached;
  ReachUnwritten(std::move(starts), reached, nullptr);
  return reached;
}

}  // namespace

void DocImpl::FinalizeCreatedFonts(bool keep_replaced_fonts, std::vector<Indirect*>* held_back,
                                   bool from_changes) {
  EncodePendingJBIG2Images();
  Obj* trailer = GetTrailer();
  if (!trailer || !trailer->FindObj("Root") || !m_private_dict) return;
  Obj* registry = m_private_dict->FindObj("Font");
  if (!registry || !registry->IsDict()) return;
  // An increment leaves its file's objects as they are: what it must know
  // is found from what changed, never by reading the whole file.
  EntrySet unwritten_in_file;
  if (held_back) {
    if (registry->Size() == 0) return;
    if (from_changes) {
      unwritten_in_file = UnwrittenInFile(m_xref, trailer);
    } else {
      MarkFromTrailer(m_xref, trailer);
    }
  }
  auto font_in_file = [&](const Indirect* entry) {
    if (!entry) return false;
    if (!from_changes) return entry->IsMarked();
    return !IsUnwritten(*entry) || unwritten_in_file.count(entry) != 0;
  };
  std::unique_ptr<iFontFinisher::SaveState> font_state = mp_font_finisher ? mp_font_finisher->BeginFonts() : nullptr;
  Int32 font_counter = 0;
  // Replaced fonts kept for their holders, with their keys and the private
  // entries taken off before subsetting, which the next save needs again.
  struct Kept {
    Name key;
    Obj* font;
    std::vector<std::pair<std::string, std::unique_ptr<Obj>>> entries;
  };
  std::vector<Kept> kept;
  while (registry->Size() > 0) {
    auto first = registry->DictBegin();
    Obj* font = first->second;
    if (held_back && font && font->IsDict() && !font_in_file(font->GetIndirect())) {
      // Not in the file yet: it stays as it is, registered.
      kept.push_back({Name(*first->first), font, {}});
      registry->Erase(registry->DictBegin());
      continue;
    }
    if (font && font->IsDict()) {
      std::vector<std::pair<std::string, std::unique_ptr<Obj>>> entries;
      for (const char* key : {"__kyvGlyphWidths", "__kyvScaling", "_kyvGlyphRounding"}) {
        Obj* value = font->FindObj(key);
        if (keep_replaced_fonts && value) entries.emplace_back(key, std::unique_ptr<Obj>(value->Clone()));
      }
      font->Erase("__kyvGlyphWidths");
      font->Erase("__kyvScaling");
      // A stand-in's scale factors sit in its descriptor.
      if (Obj* fd = font->FindObj("FontDescriptor"); fd && fd->IsDict()) fd->Erase("__kyvScaling");
      UInt32 rounding = 0;
      if (Obj* r = font->FindObj("_kyvGlyphRounding")) {
        if (r->IsNumber() && r->GetNumber() > 0) rounding = static_cast<UInt32>(r->GetNumber());
        font->Erase("_kyvGlyphRounding");
      }
      if (font->FindObj("_Subst")) {
        Obj* old = mp_font_finisher ? mp_font_finisher->SubstituteRegisteredFont(
                                          *m_owner, font, rounding, *font_state, &font_counter, keep_replaced_fonts)
                                    : nullptr;
        if (old) kept.push_back({Name(*first->first), old, std::move(entries)});
      } else if (Obj* sup = font->FindObj("__toUnicodeSup"); sup && sup->Size() != 0) {
        if (mp_font_finisher) mp_font_finisher->MergeToUnicodeSupplement(font->FindObj("ToUnicode"), sup);
      }
      font->Erase("__toUnicodeSup");
    }
    registry->Erase(registry->DictBegin());
  }
  for (Kept& k : kept) {
    for (auto& [key, value] : k.entries) k.font->Put(Name(key.c_str()), value.release());
    registry->Put(k.key, k.font);
  }
  m_private_dict->SetDirty(true);
  if (held_back && from_changes) {
    // What the file reaches now, then what only the registered fonts reach:
    // entries a file holds stay in it, and whatever an entry in the file
    // reaches is in it too.
    unwritten_in_file = UnwrittenInFile(m_xref, trailer);
    std::vector<Obj*> starts;
    for (Kept& k : kept) starts.push_back(k.font);
    EntrySet only_kept;
    ReachUnwritten(std::move(starts), only_kept, &unwritten_in_file);
    for (UInt32 i = 1; i < m_xref.Size(); ++i) {
      Indirect* e = m_xref.Find(i);
      if (e && e->IsDirty() && only_kept.count(e) != 0) held_back->push_back(e);
    }
  } else if (held_back) {
    // What the file reaches now, then what only the registered fonts reach.
    MarkFromTrailer(m_xref, trailer);
    std::vector<bool> in_file(m_xref.Size());
    for (UInt32 i = 0; i < m_xref.Size(); ++i) in_file[i] = m_xref.Find(i) && m_xref.Find(i)->IsMarked();
    MarkReferencedVst marker(false);
    for (Kept& k : kept) {
      if (Indirect* entry = k.font->GetIndirect()) marker.VisitIndirect(*entry);
    }
    while (marker.Step()) {
    }
    for (UInt32 i = 1; i < m_xref.Size(); ++i) {
      Indirect* e = m_xref.Find(i);
      if (e && e->IsMarked() && e->IsDirty() && (i >= in_file.size() || !in_file[i])) held_back->push_back(e);
    }
    m_xref.ClearMarks();
  }
}

Obj* DocImpl::PrepareForSave(ProgressMonitor* progress, bool keep_replaced_fonts,
                             std::vector<Indirect*>* held_back, bool from_changes) {
  FinalizeCreatedFonts(keep_replaced_fonts, held_back, from_changes);
  Obj* trailer = GetTrailer();
  if (trailer && !trailer->FindObj("ID") && !m_security_handler) {
    UInt8 id[16];
    Common::SecureRandomBytes(id, 16);
    Obj* arr = trailer->PutArray("ID");
    arr->PushBackString(reinterpret_cast<const char*>(id), 16);
    arr->PushBackString(reinterpret_cast<const char*>(id), 16);
  }
  if (Obj* root = trailer ? trailer->FindObj("Root") : nullptr; root && root->IsDict()) {
    Obj* prefs = root->FindObj("ViewerPreferences");
    if (prefs && prefs->IsDict() && prefs->FindObj("Rights")) prefs->Erase("Rights");
    Obj* perms = root->FindObj("Perms");
    if (perms && perms->IsDict() && perms->FindObj("UR3")) perms->Erase("UR3");
  }
  Obj* encrypt = nullptr;
  if (m_security_handler) {
    if (!m_input_security_handler) m_security_handler->SetDirty(true);
    encrypt = m_security_handler->WriteEncryptDict(m_owner);
  } else if (trailer && trailer->FindObj("Encrypt")) {
    trailer->Erase("Encrypt");
  }
  if (progress) {
    progress->SetRange(0, static_cast<int>(m_xref.Size()));
    progress->SetStep(1);
  }
  return encrypt;
}

Obj* DocImpl::PrepareUnencryptedMetadata() {
  if (!m_security_handler || m_security_handler->EncryptsMetadata()) return nullptr;
  Obj* root = GetTrailer() ? GetTrailer()->FindObj("Root") : nullptr;
  Obj* metadata = root ? root->FindObj("Metadata") : nullptr;
  if (!metadata || !metadata->IsStream()) return nullptr;
  Obj* filter = metadata->FindObj("Filter");
  const bool live = filter && !(filter->IsIndirect() && filter->IsFree());
  if (live && filter->IsName()) {
    if (filter->IsName() && std::strcmp(filter->GetName(), "Crypt") == 0) return metadata;
    const std::string name = filter->GetName();
    Obj* arr = metadata->PutArray("Filter");
    arr->PushBackName("Crypt");
    arr->PushBackName(name);
  } else if (live && filter->IsArray()) {
    if (filter->Size() > 0 && filter->GetAt(0)->IsName() &&
        std::strcmp(filter->GetAt(0)->GetName(), "Crypt") == 0) {
      return metadata;
    }
    if (filter->IsIndirect()) {
      Obj* copy = metadata->PutArray("Filter");
      for (int i = 0; i < filter->Size(); ++i) copy->PushBack(filter->GetAt(i)->Clone());
      filter = copy;
    }
    filter->InsertName(0, "Crypt");
  } else {
    metadata->PutArray("Filter")->PushBackName("Crypt");
  }
  return metadata;
}

// ---- Object streams ----

Indirect* DocImpl::BuildObjectStream(Indirect* const* members, UInt32 count, Obj* extension,
                                     UInt32 target_num) {
  if (count == 0) return nullptr;
  std::string header;
  std::string data;
  header.reserve(10 * count);
  data.reserve(30 * count);
  bool previous_bare = false;
  // One buffer serves every member: a filter of its own per object cost an
  // allocation each, and object streams hold hundreds of thousands.
  Filters::MemoryFilter part(4096, false);
  for (UInt32 i = 0; i < count; ++i) {
    Obj* value = members[i]->GetRefObj();
    const bool bare = IsBareToken(value);
    if (bare && previous_bare) data.push_back(' ');
    previous_bare = bare;
    header += std::to_string(members[i]->GetObjNum());
    header += ' ';
    header += std::to_string(data.size());
    header += ' ';
    part.Truncate(0);
    {
      Filters::FilterWriter w(part);
      if (value) {
        value->Write(w, nullptr);
      } else {
        w.WriteString("null");
      }
      w.Flush();
    }
    data.append(reinterpret_cast<const char*>(part.GetBuffer()), part.GetWrittenSize());
  }
  const std::string all = header + data;
  if (all.size() > 0xffffffffULL) KYV_THROW("size", "Object stream too large");
  Indirect* stream = StreamDataWriter::CreateIndirect(
      *m_owner, all.data(), static_cast<UInt32>(all.size()),
      std::make_unique<Filters::FlateEncode>(nullptr, Filters::kDocumentStreamCompression, 4096, false, false));
  if (target_num) {
    SwapObjNums(stream->GetObjNum(), target_num);
    stream = m_xref.Find(target_num);
  }
  stream->SetGenNum(0);
  for (UInt32 i = 0; i < count; ++i) {
    members[i]->SetGenNum(static_cast<UInt16>(i));
    members[i]->SetField1(Indirect::kEntryCompressed);
    members[i]->SetOffset(stream->GetObjNum());
  }
  stream->PutNumber("N", count);
  stream->PutNumber("First", static_cast<double>(header.size()));
  stream->PutName("Type", "ObjStm");
  if (extension) stream->Put("Extends", extension);
  return stream;
}

void DocImpl::CompressObjects() {
  ObjStreamVisitor* visitor = new ObjStreamVisitor(*this, m_obj_stream_numbers);
  std::unique_ptr<ObjStreamVisitor> owned(visitor);
  Obj* trailer = GetTrailer();
  Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
  Obj* pages = root && root->IsDict() ? root->FindObj("Pages") : nullptr;
  if (!root || !pages) return;

  const bool saved_switch = m_encrypt_strings_on_write;
  m_encrypt_strings_on_write = false;
  try {
    m_xref.ClearMarks();
    const std::vector<Obj*> page_list = CollectPages(pages);
    for (Obj* page : page_list) {
      if (Indirect* ind = page->GetIndirect()) ind->SetMark(true);
      Obj* annots = page->FindObj("Annots");
      if (!annots || !annots->IsArray()) continue;
      for (int i = 0; i < annots->Size(); ++i) {
        Obj* annot = annots->GetAt(i);
        if (!annot || annot->IsNull() || !annot->IsDict()) continue;
        if (NameStartsWith(annot->FindObj("Subtype"), "Widget") &&
            NameStartsWith(annot->FindObj("FT"), "Sig")) {
          if (Indirect* ind = annot->GetIndirect()) ind->SetMark(true);
        }
      }
    }
    // The pending signature dictionary stays a top-level object: its
    // reservation is written and patched in place.
    if (m_signature_manager) {
      if (Obj* sig = m_signature_manager->GetPendingSignatureDict()) {
        if (Indirect* ind = sig->GetIndirect()) ind->SetMark(true);
      }
    }
    auto visit_value = [&](Obj* holder, const char* key) {
      try {
        DictIterator it = holder->Find(key);
        if (it == holder->DictEnd()) return;
        it->second->Accept(*visitor);
        visitor->Drain();
      } catch (const Common::Exception&) {
        // The next tree is still packed.
      }
    };
    for (const char* key : {"Outlines", "StructTreeRoot", "Names", "Pages", "PageLabels"}) {
      visit_value(root, key);
    }
    visit_value(trailer, "Info");
    visitor->StartGroup();
    for (Obj* page : page_list) {
      try {
        Obj* dict = page->GetIndirect() ? page->GetIndirect()->GetRefObj() : page;
        dict->Accept(*visitor);
        visitor->Drain();
      } catch (const Common::Exception&) {
      }
    }
    visitor->StartGroup();
    m_xref.ClearMarks();
    owned.reset();
  } catch (const Common::Exception&) {
    owned.reset();
  } catch (...) {
    m_encrypt_strings_on_write = saved_switch;
    throw;
  }
  m_encrypt_strings_on_write = saved_switch;
}

// ---- The core ----

void DocImpl::SaveToStreamImpl(Filters::Filter& output, UInt32 flags, ProgressMonitor* progress,
                               const char* header, const WriteOptions* context) {
  const bool remove_unref = (flags & kRemoveUnreferenced) != 0;
  const bool keep_unref = remove_unref && (flags & kKeepUnreferenced) != 0;
  const bool incremental = (flags & kIncremental) && !remove_unref;
  // Entries left out of this file but kept in memory: written as free, then
  // given back their place.
  struct Omitted {
    Indirect* entry;
    UInt8 state;
    UInt64 offset;
  };
  std::vector<Omitted> omitted;
  const bool compress = (flags & kClassicXRef) == 0;

  MergePendingEntries();
  SignatureManager* signer = m_signature_manager.get();
  if (signer) {
    signer->BeginSave();
    if (signer->HasPendingSignature()) UpdateAcroFormForSigs();
  }
  const bool changed = IsFullSaveRequired() || m_xref.AnyModified();
  if (!changed) {
    if (incremental) return;
    // Undo states stand after the file in the input, unlisted by any
    // cross-reference section: a copy would hold the file as it was.
    const bool input_is_file =
        m_input && (!m_snapshot_list || static_cast<UInt64>(m_input->StreamSize()) <= GetKeptSize());
    if ((flags == 0 || flags == m_recorded_save_flags) && input_is_file) {
      std::unique_ptr<Filters::Filter> source = m_input->CreateInputIterator();
      source->Seek(0, Filters::e_begin);
      CopyAll(*source, output);
      return;
    }
  }

  EntrySnapshot snapshot(m_xref);
  m_saved_stream_data.clear();
  // Objects left out of the file (only kept or unused created fonts reach
  // them), changed again once it is written, so that a later save still
  // writes any that the file comes to reference.
  std::vector<Indirect*> held_back;
  auto change_held_back = [&held_back] {
    // Changed as they were before: no new change for the listeners.
    ObjChangeRegistry::QuietScope quiet;
    for (Indirect* e : held_back) e->SetDirty(true, nullptr);
  };
  try {
    // After a save asked as incremental (a new document's is written whole)
    // the document lives on, and whoever holds a created font goes on
    // writing with it: replaced fonts are kept for them.
    const bool lives_on = incremental || m_save_lives_on;
    m_save_lives_on = false;
    Obj* encrypt_dict =
        PrepareForSave(progress, keep_unref || lives_on, lives_on ? &held_back : nullptr, incremental);
    // An increment lists its changed objects; a whole file lists them as free.
    std::vector<bool> held(held_back.empty() || incremental ? 0 : m_xref.Size());
    size_t held_omitted = 0;
    for (Indirect* e : held_back) {
      if (incremental) {
        e->SetDirty(false);
      } else if (e->GetObjNum() < held.size()) {
        held[e->GetObjNum()] = true;
      }
    }
    Obj* metadata = PrepareUnencryptedMetadata();
    Indirect* encrypt_entry = encrypt_dict ? encrypt_dict->GetIndirect() : nullptr;
    Indirect* metadata_entry = metadata ? metadata->GetIndirect() : nullptr;

    // The set of a previous full save is stale: an increment writes each
    // changed object whole, wherever the file stored it before.
    m_obj_stream_numbers.clear();
    if (!incremental && compress) CompressObjects();
    MergePendingEntries();

    Filters::FilterWriter w(output);
    w.Flush();
    const UInt64 start = static_cast<UInt64>(OutputPosition(output));

    if (!incremental) {
      std::string head = header && *header ? header : (m_header.empty() ? "%PDF-1.7" : m_header);
      while (!head.empty() && (head.back() == '\r' || head.back() == '\n')) head.pop_back();
      // Object and cross-reference streams came with PDF 1.5.
      if (compress && head.size() >= 8 && head.compare(0, 7, "%PDF-1.") == 0 && head[7] < '5') {
        head[7] = '5';
      }
      m_header = head;
      w.WriteString(head.c_str());
      static const char kBinaryMark[8] = {'\r', '%', '\xE2', '\xE3', '\xCF', '\xD3', '\r', '\n'};
      w.WriteBuffer(kBinaryMark, 8);
    }

    if (remove_unref) {
      m_xref.ClearMarks();
      MarkReferencedVst marker;
      if (Obj* trailer = GetTrailer()) {
        trailer->Accept(marker);
        while (marker.Step()) {
        }
      }
    }

    Indirect* entry0 = m_xref.Find(0);
    if (entry0) entry0->SetField1(Indirect::kEntryFree);
    bool written = entry0 && entry0->IsDirty();

    UInt32 max_num = 0;
    UInt32 max_gen = 0;
    const UInt32 n = m_xref.Size();
    for (UInt32 i = 0; i < n; ++i) {
      if (progress) progress->StepIt();
      Indirect*& slot = m_xref[i];
      if (!slot) {
        if (!incremental) slot = new Indirect(this, nullptr, 0, i, 0, Indirect::kEntryFree, true);
        continue;
      }
      Indirect* e = slot;
      if (e->IsFree()) {
        if (incremental && e->IsDirty() && !written) {
          w.WriteUChar('\n');
          written = true;
        }
        continue;
      }
      if (incremental && !e->IsDirty()) continue;

      const bool in_set = m_obj_stream_numbers.count(i) != 0;
      bool is_objstm = false;
      bool is_xref = false;
      bool unreadable = false;
      try {
        Obj* value = e->GetRefObj();
        if (value && value->IsStream()) {
          Obj* type = value->FindObj("Type");
          if (type && type->IsName()) {
            is_objstm = std::strcmp(type->GetName(), "ObjStm") == 0;
            is_xref = std::strcmp(type->GetName(), "XRef") == 0;
          }
        }
      } catch (const std::exception&) {
        unreadable = true;
      }
      bool old_objstm = unreadable || (is_objstm && !in_set);
      if (is_objstm && !in_set && m_obj_parser) {
        try {
          if (auto* parser = dynamic_cast<ObjParser*>(m_obj_parser.get())) {
            parser->LoadCompressedObjects(e->GetRefObj(), false);
          }
        } catch (const Common::Exception& ex) {
          e->Erase("Type");
          is_objstm = false;
          old_objstm = false;
          const std::string msg = "Object stream " + std::to_string(i) +
                                  " cannot be read: it is written with its data, and the objects "
                                  "it held that were not read are written as null";
          Common::ReportToSink(kUnreadableObjectCode, msg.c_str(), ex.GetMessage());
        }
      }
      if (unreadable) {
        const std::string msg =
            "Object " + std::to_string(i) + " cannot be read and is written as null";
        Common::ReportToSink(kUnreadableObjectCode, msg.c_str());
      }
      if (!incremental && (old_objstm || is_xref)) {
        MarkReferencedVst::SetObjectAsNull(*e);
        if (!remove_unref) e->SetMark(false);
        is_objstm = false;
      }
      if (i < held.size() && held[i] && !in_set) {
        KeepUnwritten(*e);
        omitted.push_back({e, e->GetState(), e->GetOffset()});
        ++held_omitted;
        continue;
      }
      if (remove_unref && !e->IsMarked() && !in_set) {
        if (keep_unref && e->IsLoaded()) {
          KeepUnwritten(*e);
          omitted.push_back({e, e->GetState(), e->GetOffset()});
          continue;
        }
        FreeObject(*e);
        continue;
      }
      if (incremental && !written) {
        w.WriteUChar('\n');
        written = true;
      }
      max_num = i;
      if (e->GetGenField() > max_gen) max_gen = e->GetGenField();
      if (in_set && !is_objstm) continue;

      const bool was_compressed = e->GetField1() == Indirect::kEntryCompressed;
      if (was_compressed) e->SetGenNum(0);
      // The writer's bytes in the sink's window tell the place; the file is
      // written as its buffer fills, not once an object.
      w.Commit();
      const UInt64 pos = static_cast<UInt64>(OutputPosition(output));
      WrittenStreamData data;
      if (e == encrypt_entry || e == metadata_entry) {
        std::unique_ptr<SecurityHandler> held = std::move(m_security_handler);
        try {
          data = WriteIndirectObject(w, *e, context);
        } catch (...) {
          m_security_handler = std::move(held);
          throw;
        }
        m_security_handler = std::move(held);
      } else if (signer && signer->WriteSignatureDictionaryWithReservedPadding(w, *e, context)) {
        // Written with its /ByteRange and /Contents reserved.
      } else {
        data = WriteIndirectObject(w, *e, context);
      }
      if (was_compressed) e->SetField1(Indirect::kEntryInUse);
      e->SetOffset(pos);
      if (data.m_start) m_saved_stream_data.push_back({e, data.m_start, data.m_length});
    }

    std::unique_ptr<SecurityHandler> handler = std::move(m_security_handler);
    try {
      if (!(incremental && !written)) {
        for (const Omitted& o : omitted) {
          o.entry->SetField1(Indirect::kEntryFree);
          o.entry->SetOffset(0);
        }
        m_xref.WriteXRef(*this, w, (flags & kSkipXRefTable) != 0, incremental ? start : 0,
                         compress, max_gen, max_num);
        for (const Omitted& o : omitted) {
          o.entry->SetField1(o.state & Indirect::kKindMask);
          o.entry->SetOffset(o.offset);
        }
        m_xref_streams = compress;
        w.WriteBuffer("%%EOF\n", 6);
      }
      w.Flush();
      output.Flush();
    } catch (...) {
      m_security_handler = std::move(handler);
      throw;
    }
    m_security_handler = std::move(handler);
    // A pending signature is completed over the bytes just written, or the
    // save fails and it stays pending.
    if (signer && signer->HasPendingSignature()) {
      if (m_owner) {
        m_owner->FinishPendingSignature(output);
      } else {
        FinishPendingSignature(output);
      }
    }
    if (m_security_handler) {
      m_input_security_handler = m_security_handler->Clone();
      m_security_handler->SetDirty(false);
      if (m_input_security_handler) m_input_security_handler->SetDirty(false);
    } else {
      m_input_security_handler.reset();
    }
    if (!incremental) {
      m_xref.m_header_offset = 0;
      // Held-back objects stay changed: an increment still writes any the
      // file comes to reference.
      m_kept_unwritten = omitted.size() > held_omitted;
    }
    change_held_back();
  } catch (...) {
    snapshot.Restore();
    m_saved_stream_data.clear();
    change_held_back();
    throw;
  }
}

// ---- Signing ----

void DocImpl::UpdateAcroFormForSigs() {
  SignatureManager& manager = GetSignatureManager();
  if (!manager.HasPendingSignature()) return;
  Obj* trailer = GetTrailer();
  Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
  Obj* acro_form = root && root->IsDict() ? root->FindObj("AcroForm") : nullptr;
  if (!m_complete_input || !acro_form || !acro_form->IsDict()) {
    KYV_THROW("acro_form", "Bad state. No AcroForm dictionary, but signatures pending.");
  }
  Obj* flags = acro_form->FindObj("SigFlags");
  if (!flags || !flags->IsNumber() || flags->GetNumber() != 3) acro_form->PutNumber("SigFlags", 3);
  if (Obj* lock = manager.GetPendingLockDict()) ApplyFieldLock(*this, acro_form, lock);
  // The dictionary is written by every signing save, incremental ones too.
  if (Indirect* entry = manager.GetPendingSignatureDict()->GetIndirect()) entry->SetDirty(true);
}

void DocImpl::FinishPendingSignature(Filters::Filter& output) {
  SignatureManager& manager = GetSignatureManager();
  if (!manager.HasPendingSignature()) return;
  manager.WriteByteRange(output);
  Filters::FlushAll(output);
  std::unique_ptr<Filters::Filter> input = output.CreateInputIterator();
  if (!input) KYV_THROW("input", "The saved bytes cannot be read back for signing.");
  manager.SignDoc(*input, output);
}

// ---- A signature made elsewhere ----

namespace {

// The signature dictionary of a field: its (inherited) /V.
Obj* SignatureDictOf(Obj* field) {
  if (!field) KYV_THROW("field_obj", "Invalid signature field.");
  Obj* holder = field;
  Obj* v = PDF::acroforms::FindInheritableAttribute(holder, "V");
  if (!v || !v->IsDict()) KYV_THROW("digsig_dict_obj", "Invalid digital signature dict.");
  return v;
}

}  // namespace

UInt64 DocImpl::FindDigSigContents(Obj* field) {
  Obj* sig = SignatureDictOf(field);
  Obj* contents = sig->FindObj("Contents");
  if (!contents) KYV_THROW("contents", "Could not find Contents entry in digsig dictionary");
  Indirect* entry = sig->GetIndirect();
  // Only a top-level object of the file has an offset of its own to scan.
  const bool top_level = entry && (static_cast<Obj*>(entry) == sig || entry->GetValue() == sig) &&
                         entry->GetField1() == Indirect::kEntryInUse && m_input;
  if (!top_level) KYV_THROW("false", "Could not find position for writing signature");
  std::unique_ptr<Filters::Filter> input = m_input->CreateInputIterator();
  input->Seek(static_cast<Int64>(entry->GetOffset()), Filters::e_begin);
  Filters::FilterReader reader(*input);
  static const char kKey[] = "/Contents";
  static const char kEnd[] = "endobj";
  UInt64 pos = entry->GetOffset();
  size_t matched = 0;    // of "/Contents"
  size_t end_match = 0;  // of "endobj"
  bool after_key = false, after_space = false;
  UChar buf[4096];
  while (UInt32 got = reader.Read(buf, sizeof buf)) {
    for (UInt32 i = 0; i < got; ++i, ++pos) {
      const char c = static_cast<char>(buf[i]);
      if (after_key) {
        if (c == '<') return pos + 1;
        if (c == ' ' && !after_space) {
          after_space = true;
          continue;
        }
        after_key = after_space = false;
      }
      if (c == kKey[matched]) {
        if (++matched == sizeof kKey - 1) {
          after_key = true;
          matched = 0;
        }
      } else {
        matched = c == kKey[0] ? 1 : 0;
      }
      end_match = c == kEnd[end_match] ? end_match + 1 : (c == kEnd[0] ? 1 : 0);
      if (end_match == sizeof kEnd - 1) KYV_THROW("false", "Could not find position for writing signature");
    }
  }
  KYV_THROW("false", "Could not find position for writing signature");
}

void DocImpl::CustomSigSaveImpl(Filters::Filter& output, const UInt8* signature, size_t size,
                                Obj* field) {
  const UInt64 p = FindDigSigContents(field);
  std::unique_ptr<Filters::Filter> input = m_input->CreateInputIterator();
  input->Seek(static_cast<Int64>(p), Filters::e_begin);
  Filters::FilterReader reader(*input);
  UInt64 available_digits = 0;
  bool terminated = false;
  UChar buf[4096];
  while (!terminated) {
    const UInt32 got = reader.Read(buf, sizeof buf);
    if (got == 0) break;
    for (UInt32 i = 0; i < got; ++i) {
      const char c = static_cast<char>(buf[i]);
      if (c == '>') {
        terminated = true;
        break;
      }
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) {
        KYV_THROW("(c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')",
                  "Digsig Contents not a (terminated) hex string");
      }
      ++available_digits;
    }
  }
  if (!terminated) {
    KYV_THROW("(c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')",
              "Digsig Contents not a (terminated) hex string");
  }
  const UInt64 required_space = size;
  const UInt64 available_contents_space = available_digits / 2;
  if (!(available_contents_space > 0 && available_contents_space >= required_space)) {
    KYV_THROW("available_contents_space > 0 && ((UInt64) available_contents_space >= required_space)",
              "Insufficient space reserved for signature within DigitalSignatureField digital signature "
              "dictionary's Contents string. To fix, clear this signature if editing an existing "
              "signature, then create a new signature dictionary with more space, then attempt to "
              "sign again. Required space (bytes): %llu, available space (bytes): %llu",
              static_cast<unsigned long long>(required_space),
              static_cast<unsigned long long>(available_contents_space));
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    text.push_back(kHex[signature[i] >> 4]);
    text.push_back(kHex[signature[i] & 15]);
  }
  output.Seek(static_cast<Int64>(p), Filters::e_begin);
  Filters::FilterWriter w(output);
  w.WriteBuffer(text.data(), static_cast<UInt32>(text.size()));
  w.Flush();
  output.Flush();
}

void DocImpl::SaveCustomSignatureToBuffer(const UInt8* signature, size_t size, Obj* field,
                                          const char*& out_buffer, UInt32& out_size) {
  m_hex_strings = false;
  try {
    Obj* sig = SignatureDictOf(field);
    const UInt64 base = GetKeptSize();
    if (base > 0xffffffffULL) {
      KYV_THROW("buf_sz <= UInt64(size_t(-1))", "File is too large to save to memory on a 32 bit system");
    }
    if (!m_input) KYV_THROW("false", "Could not find position for writing signature");
    const UInt32 capacity = base < 65536 ? 65536u : static_cast<UInt32>(base);
    auto memory = std::make_unique<Filters::MemoryFilter>(capacity, false);
    {
      // Undo states standing after the file are copied too, for the
      // document to read them where they were, but are not part of the
      // signed file.
      std::unique_ptr<Filters::Filter> source = m_input->CreateInputIterator();
      source->Seek(0, Filters::e_begin);
      CopyAll(*source, *memory);
    }
    CustomSigSaveImpl(*memory, signature, size, field);
    memory->Seek(0, Filters::e_end);
    memory->SetAsInputFilter();
    out_buffer = reinterpret_cast<const char*>(memory->GetBuffer());
    out_size = static_cast<UInt32>(std::min<UInt64>(memory->GetWrittenSize(), base));
    Indirect* entry = sig->GetIndirect();
    ReOpenSaved(std::move(memory));
    if (entry) entry->Unload();
  } catch (const std::exception& e) {
    KYV_THROW("false", "An error occurred while trying to save to memory buffer.\nDetailed error:\n\t%s",
              ExceptionText(e).c_str());
  } catch (...) {
    KYV_THROW("false", "An unknown exception was encountered during the file save.");
  }
}

void DocImpl::SaveCustomSignatureToFilter(const UInt8* signature, size_t size, Obj* field,
                                          Filters::Filter& output) {
  const char* bytes = nullptr;
  UInt32 length = 0;
  SaveCustomSignatureToBuffer(signature, size, field, bytes, length);
  try {
    Filters::FilterWriter writer(output);
    writer.WriteBuffer(bytes, length);
    writer.Flush();
    output.Flush();
  } catch (const std::exception& e) {
    KYV_THROW("false", "%s%s", kSaveFailed, ExceptionText(e).c_str());
  }
}

void DocImpl::SaveCustomSignatureToPath(const UInt8* signature, size_t size, Obj* field,
                                        const UString& path) {
  m_hex_strings = false;
  if (path.Empty()) KYV_THROW("!in_path.Empty()", "Cannot save to empty path");
  const std::string target = path.ConvertToUtf8();
  std::string temp_path;
  bool temp_complete = false;
  UInt64 kept_size = 0;
  std::vector<TailPiece> tail;
  try {
    Obj* sig = SignatureDictOf(field);
    if (!m_input) KYV_THROW("false", "Could not find position for writing signature");
    // Undo states standing after the file are not part of it.
    const UInt64 kept = GetKeptSize();
    kept_size = kept;
    // Gathered first, so that nothing is left to fail once the target is
    // replaced.
    tail = UndoStatesAfter(m_input.get(), kept);
    // A copy of the file beside the target, patched, then renamed over it.
    std::FILE* stream = OpenFileBeside(target, temp_path);
    try {
      Filters::StdFile file(stream, UString(temp_path.c_str()), 1, 65536);
      {
        std::unique_ptr<Filters::Filter> source = m_input->CreateInputIterator();
        source->Seek(0, Filters::e_begin);
        CopyPrefix(*source, file, kept);
      }
      CustomSigSaveImpl(file, signature, size, field);
      file.Flush();
    } catch (...) {
      std::fclose(stream);
      throw;
    }
    CloseFileBeside(stream, temp_path, TargetExists(target));
    temp_complete = true;
    if (::rename(temp_path.c_str(), target.c_str()) != 0) {
      KYV_THROW("success", "Cannot replace %s: %s", target.c_str(), std::strerror(errno));
    }
    temp_path.clear();
    Indirect* entry = sig->GetIndirect();
    ReOpenSaved(FollowedBy(std::make_unique<Filters::MappedFile>(path, 0), kept, tail));
    SetFilePath(path);
    if (entry) entry->Unload();
  } catch (const std::exception& e) {
    const std::string text = ExceptionText(e);
    if (!temp_path.empty()) {
      if (temp_complete) {
        // The signed file could not replace the target: it is kept and read.
        try {
          ReOpenSaved(
              FollowedBy(std::make_unique<Filters::MappedFile>(UString(temp_path.c_str()), 0), kept_size, tail));
          SetFilePath(UString(temp_path.c_str()));
        } catch (const std::exception&) {
          ::unlink(temp_path.c_str());
        }
      } else {
        ::unlink(temp_path.c_str());
      }
    }
    KYV_THROW("false", "%s%s", kSaveFailed, text.c_str());
  } catch (...) {
    if (!temp_path.empty() && !temp_complete) ::unlink(temp_path.c_str());
    KYV_THROW("false", "%s", kUnknownSaveFailure);
  }
}

// ---- Incremental save ----

UInt64 DocImpl::GetKeptSize() {
  if (!m_input) return 0;
  const UInt64 size = static_cast<UInt64>(m_input->StreamSize());
  // Undo states stand after the file in the stitched input: they are not
  // part of it.
  if (m_snapshot_list) return std::min<UInt64>(size, m_snapshot_list->GetBaseFileEnd());
  return size;
}

void DocImpl::PrepareSnapshotsForSave(UInt32 flags) {
  if (!m_snapshot_list) return;
  // ConfirmIncremental has cleared kIncremental for every whole-file save.
  if (!(flags & kIncremental)) {
    m_snapshot_list->CollapseForFullSave();
  } else {
    m_snapshot_list->PrepareIncrementalSave();
  }
}

void DocImpl::RecordSaveForUndo(bool incremental, UInt64 end) {
  if (!m_snapshot_list) return;
  if (incremental) {
    m_snapshot_list->RecordSave(end, m_xref.m_last_startxref);
  } else {
    m_snapshot_list->RecordFullSave(end, m_xref.m_last_startxref);
  }
}

Filters::MultipleFilterAdaptor& DocImpl::GetStitchedFilter() {
  if (!m_input || std::strcmp(m_input->GetName(), "MultipleFilterAdaptor") != 0) {
    std::unique_ptr<Filters::Filter> wrapped = Filters::MakeMultipleFilterAdaptor(std::move(m_input));
    if (!wrapped) KYV_THROW("m_attached_file.get()", "Unable to save using MultipleFilterAdaptor");
    ReOpen(std::move(wrapped));
  }
  return static_cast<Filters::MultipleFilterAdaptor&>(*m_input);
}

void DocImpl::IncrementalSaveImpl(Filters::Filter& output, UInt32 flags, ProgressMonitor* progress,
                                  const char* header) {
  const UInt64 kept = GetKeptSize();
  if (m_snapshot_list) {
    // The increment is made of objects, never of the undo states' bytes, and
    // a snapshot leaves what it recorded unchanged (the provisional one taken
    // for this save too): objects whose current version is in an undo state,
    // not in the file, go into the increment, and so do objects deleted
    // since the file was written.
    MergePendingEntries();
    for (UInt32 n = 1; n < m_xref.Size(); ++n) {
      Indirect* e = m_xref.Find(n);
      if (!e || e->GetField1() != Indirect::kEntryInUse || e->GetOffset() < kept) continue;
      e->GetRefObj();
      e->SetDirty(true, nullptr);
    }
    m_snapshot_list->MarkDeletedSinceSave();
  }
  const UInt64 out_size = static_cast<UInt64>(MeasureSize(output));
  const bool data_only = (flags & kDataOnly) != 0;

  std::unique_ptr<Filters::Filter> base;
  if (m_input) {
    base = m_input->CreateInputIterator();
    base->Seek(0, Filters::e_begin);
  }
  auto target = std::make_unique<Filters::MultipleFilterAdaptor>(std::move(base));
  target->SetFilterSize(0, static_cast<Int64>(kept));
  target->PushBackSinkFilter(std::make_unique<Filters::MemoryFilter>(262144, false));
  target->Seek(static_cast<Int64>(kept), Filters::e_begin);

  // In a signed document the objects the increment rewrites keep the text
  // their unchanged numbers had, so that the signed bytes still verify.
  WriteOptions context;
  context.m_keep_number_text = HasSignatureValues(*this) ? 1 : 0;
  SaveToStreamImpl(*target, flags, progress, header, &context);
  const UInt64 end = static_cast<UInt64>(target->Tell());
  if (data_only && end == kept && out_size == kept) return;

  std::unique_ptr<Filters::Filter> source = target->CreateInputIterator();
  if (out_size > kept) {
    if (output.Truncate(static_cast<Int64>(kept)) != static_cast<Int64>(kept)) {
      KYV_THROW("actual_file_size == orig_file_size",
                "Failed to truncate file -- does something hold a lock?");
    }
  }
  if (data_only) {
    source->Seek(static_cast<Int64>(kept), Filters::e_begin);
    // An empty output (a new buffer) receives the increment alone; one that
    // holds a file must hold exactly the kept bytes.
    if (output.CanSeek() && out_size != 0) {
      output.Seek(0, Filters::e_end);
      if (output.Tell() != static_cast<Int64>(kept)) {
        KYV_THROW("seekable_sink_filter.Tell() == orig_file_size",
                  "File is not the expected size: will not write");
      }
    }
  } else {
    source->Seek(0, Filters::e_begin);
    if (output.CanSeek()) output.Seek(0, Filters::e_begin);
  }
  try {
    CopyAll(*source, output);
  } catch (...) {
    // An append that failed leaves the file as it was.
    if (data_only && output.CanSeek()) {
      try {
        output.Truncate(static_cast<Int64>(kept));
      } catch (...) {
      }
    }
    throw;
  }
}

// ---- Entry points ----

namespace {

// After a successful save: stream values read before the save point at the
// place the save wrote their data to.
void RelocateSavedStreams(std::vector<DocImpl::SavedStreamData>& saved) {
  for (const auto& s : saved) {
    auto* stream = dynamic_cast<FileStream*>(s.m_entry->GetValue());
    if (!stream || stream->IsInMemory()) continue;
    stream->RelocateData(s.m_start, s.m_entry->GetObjNum(), s.m_entry->GetGenNum());
    Obj* length = stream->FindObj("Length");
    if (length && !length->IsIndirect() && length->IsNumber() &&
        length->GetNumber() != static_cast<double>(s.m_length)) {
      length->SetNumberNoSetDirty(static_cast<double>(s.m_length));
    }
  }
  saved.clear();
}

}  // namespace

void DocImpl::NoteDeferredDeflate(std::shared_ptr<DeferredDeflate> job) {
  // Streams replaced or freed since have let go of their jobs.
  if (m_deferred_deflates.size() >= 64 && m_deferred_deflates.size() % 64 == 0) {
    m_deferred_deflates.erase(std::remove_if(m_deferred_deflates.begin(), m_deferred_deflates.end(),
                                             [](const std::shared_ptr<DeferredDeflate>& j) { return !j->owner; }),
                              m_deferred_deflates.end());
  }
  m_deferred_deflates.push_back(std::move(job));
}

void DocImpl::SettleDeferredDeflates() {
  // In the order made, which is the helper's.
  size_t settled = 0;
  try {
    for (; settled < m_deferred_deflates.size(); ++settled) {
      if (FileStream* stream = m_deferred_deflates[settled]->owner) StreamDataWriter::SettleDeflate(*stream);
    }
  } catch (...) {
    m_deferred_deflates.erase(m_deferred_deflates.begin(),
                              m_deferred_deflates.begin() + static_cast<std::ptrdiff_t>(settled));
    throw;
  }
  m_deferred_deflates.clear();
}

void DocImpl::SaveToBuffer(const char*& out_buffer, UInt32& out_size, UInt32 flags,
                           ProgressMonitor* progress, const char* header) {
  m_hex_strings = (flags & kStringsAsHex) != 0;
  ConfirmIncremental(flags);
  try {
    SettleDeferredDeflates();
    // Inside: a failure to read saved bytes back is a failed save like any.
    PrepareSnapshotsForSave(flags);
    const UInt64 base = GetKeptSize();
    if (base > 0xffffffffULL) {
      KYV_THROW("buf_sz <= 0xffffffff", "File is too large to save to memory on a 32 bit system");
    }
    const UInt32 capacity = base < 65536 ? 65536u : static_cast<UInt32>(base);
    auto memory = std::make_unique<Filters::MemoryFilter>((flags & kDataOnly) ? 65536u : capacity,
                                                          false);
    if (flags & kLinearize) {
      LinearizedSaveImpl(*memory, flags, progress, header);
    } else if (flags & kIncremental) {
      IncrementalSaveImpl(*memory, flags, progress, header);
    } else {
      SaveToStreamImpl(*memory, flags, progress, header, nullptr);
    }
    if (memory->Count() > 0xffffffffULL) {
      KYV_THROW("size <= 0xffffffff", "The saved document is too large for a memory buffer (4 GiB or more)");
    }
    memory->SetAsInputFilter();
    out_buffer = reinterpret_cast<const char*>(memory->GetBuffer());
    out_size = memory->GetWrittenSize();
    if ((flags & kIncremental) && (flags & kDataOnly)) {
      // The document reads its kept bytes followed by the increment.
      const UInt64 kept_size = base;
      auto whole = std::make_unique<Filters::MultipleFilterAdaptor>(std::move(m_input));
      whole->SetFilterSize(0, static_cast<Int64>(kept_size));
      whole->PushBackFilter(std::move(memory));
      whole->Seek(0, Filters::e_begin);
      ReOpenSaved(std::move(whole));
    } else {
      ReOpenSaved(std::move(memory));
    }
    RelocateSavedStreams(m_saved_stream_data);
    const bool increment = (flags & kIncremental) && !(flags & (kLinearize | kRemoveUnreferenced));
    RecordSaveForUndo(increment, m_input ? static_cast<UInt64>(m_input->StreamSize()) : 0);
  } catch (const std::exception& e) {
    if (flags & kLinearize) {
      KYV_THROW("!exception_during_lin", "%s%s", kLinearizationFailed, ExceptionText(e).c_str());
    }
    KYV_THROW("false", "An error occurred while trying to save to memory buffer.\nDetailed error:\n\t%s",
              ExceptionText(e).c_str());
  } catch (...) {
    if (flags & kLinearize) KYV_THROW("!exception_during_lin", "%s", kUnknownLinearizationFailure);
    KYV_THROW("false", "An unknown exception was encountered during the file save.");
  }
}

void DocImpl::SaveToFilter(Filters::Filter& output, UInt32 flags, ProgressMonitor* progress,
                           const char* header) {
  try {
    const char* bytes = nullptr;
    UInt32 size = 0;
    SaveToBuffer(bytes, size, flags, progress, header);
    Filters::FilterWriter writer(output);
    writer.WriteBuffer(bytes, size);
    writer.Flush();
    output.Flush();
  } catch (const Common::Exception& e) {
    // The linearised save's own messages reach the caller as they are.
    if (flags & kLinearize) throw;
    KYV_THROW("false", "%s%s", kSaveFailed, ExceptionText(e).c_str());
  } catch (const std::exception& e) {
    KYV_THROW("false", "%s%s", kSaveFailed, ExceptionText(e).c_str());
  } catch (...) {
    KYV_THROW("false", "%s", kUnknownSaveFailure);
  }
}

void DocImpl::SaveToPath(const UString& path, UInt32 flags, ProgressMonitor* progress,
                         const char* header) {
  m_hex_strings = (flags & kStringsAsHex) != 0;
  if (path.Empty()) KYV_THROW("!upath.Empty()", "Cannot save to empty path");
  ConfirmIncremental(flags);
  const std::string target = path.ConvertToUtf8();
  std::string temp_path;
  bool temp_complete = false;
  try {
    SettleDeferredDeflates();
    const bool same = m_input && SameFile(m_file_path, path);
    if ((flags & kIncremental) && same) {
      // Appends to the file the document reads.
      flags |= kDataOnly;
      PrepareSnapshotsForSave(flags);
      {
        Filters::StdFile file(path, 3, 65536);
        IncrementalSaveImpl(file, flags, progress, header);
      }
    } else {
      // A new file beside the target replaces it once complete, so neither a
      // failure nor a reader of the old file sees it cut short.
      std::FILE* stream = OpenFileBeside(target, temp_path);
      try {
        // Only once the target can be written: a save that cannot even
        // start keeps the undo history.
        PrepareSnapshotsForSave(flags);
        Filters::StdFile file(stream, UString(temp_path.c_str()), 1, 65536);
        if (flags & kLinearize) {
          LinearizedSaveImpl(file, flags, progress, header);
        } else if (flags & kIncremental) {
          IncrementalSaveImpl(file, flags, progress, header);
        } else {
          SaveToStreamImpl(file, flags, progress, header, nullptr);
        }
        file.Flush();
      } catch (...) {
        // The file does not own the stream.
        std::fclose(stream);
        throw;
      }
      CloseFileBeside(stream, temp_path, TargetExists(target));
      temp_complete = true;
      if (::rename(temp_path.c_str(), target.c_str()) != 0) {
        KYV_THROW("success", "Cannot replace %s: %s", target.c_str(), std::strerror(errno));
      }
      temp_path.clear();
    }
    ReOpenSaved(std::make_unique<Filters::MappedFile>(path, 0));
    RelocateSavedStreams(m_saved_stream_data);
    SetFilePath(path);
    m_recorded_save_flags = 0;
    const bool increment = (flags & kIncremental) && !(flags & (kLinearize | kRemoveUnreferenced));
    RecordSaveForUndo(increment, m_input ? static_cast<UInt64>(m_input->StreamSize()) : 0);
  } catch (const std::exception& e) {
    const std::string text = ExceptionText(e);
    if (!temp_path.empty()) {
      if (temp_complete) {
        // The complete new file is kept and read from; the target is untouched.
        try {
          ReOpenSaved(std::make_unique<Filters::MappedFile>(UString(temp_path.c_str()), 0));
          RelocateSavedStreams(m_saved_stream_data);
          SetFilePath(UString(temp_path.c_str()));
          m_recorded_save_flags = flags;
        } catch (const std::exception&) {
          ::unlink(temp_path.c_str());
        }
      } else {
        ::unlink(temp_path.c_str());
      }
    }
    m_saved_stream_data.clear();
    if (flags & kLinearize) KYV_THROW("!exception_during_lin", "%s%s", kLinearizationFailed, text.c_str());
    KYV_THROW("false", "%s%s", kSaveFailed, text.c_str());
  } catch (...) {
    if (!temp_path.empty() && !temp_complete) ::unlink(temp_path.c_str());
    m_saved_stream_data.clear();
    if (flags & kLinearize) KYV_THROW("!exception_during_lin", "%s", kUnknownLinearizationFailure);
    KYV_THROW("false", "%s", kUnknownSaveFailure);
  }
}

}  // namespace SDF
}  // namespace kyv

/*
 * Opens an Office Open XML archive as a set of parts, lets callers change that set and writes it
 * out as a new archive. Opening checks the declared sizes, reads the content types and then
 * registers the usable items as parts, whose bytes are fetched through OpenStream only when asked
 * for. New parts go through AddPart, which settles name conflicts before InsertPart touches the
 * map. m_parts owns the parts while content types and relationships refer to them, so removal has
 * to clean up in all of these. The size limits are shared by all packages in the process.
 */
#include "OPC/Package.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "Common/Exception.h"
#include "Common/RefCountedBuffer.h"
#include "Filters/ExtSharedBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "OPC/ContentTypes.h"
#include "OPC/CoreProperties.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "OPC/XmlTree.h"
#include "ZIP/FileEntry.h"
#include "ZIP/PartsMergerFilter.h"
#include "ZIP/ZIPEncode.h"
#include "ZIP/ZipFile.h"
#include "ZIP/ZipLocalEntry.h"

namespace kyv {
namespace OPC {

namespace {

constexpr char kSourceFile[] = "OPC/Package";
// Items inflated in one step: from this size on the step pays (small ones
// stream as they did, without a buffer of their packed bytes beside), up to
// the largest item one buffer holds.
constexpr UInt64 kSmallestWholeItem = UInt64(64) << 10;
// The same bound as in OwnedBytesStream. It also keeps the casts of the size to 32 bits in
// OpenStream free of loss.
constexpr UInt64 kLargestWholeItem = 0xFFFFFFF0u;

// Guards g_limits. Get hands out a copy, so a caller works with one consistent set of limits even
// while another thread calls Set.
std::mutex g_limits_mutex;
PackageLimits g_limits;

// The name up to its last '/' without that '/': the parent part name.
StringRef ParentName(StringRef name) {
  // "/word/document.xml" gives "/word", and "/word" gives an empty name, which is what ends the
  // walk up the parents in AddPart.
  for (UInt32 i = name.Size(); i > 0; --i) {
    if (name[i - 1] == '/') return name.SubStr(0, i - 1);
  }
  return {};
}

// Reads a whole item into memory, refusing more than `limit` bytes.
std::unique_ptr<Filters::Filter> ReadCapped(std::unique_ptr<Filters::Filter> stream, UInt64 limit,
                                            StringRef name) {
  std::vector<UInt8> bytes;
  Filters::FilterReader reader(*stream);
  UInt8 chunk[16384];
  for (;;) {
    const UInt32 n = reader.Read(chunk, sizeof chunk);
    if (n == 0) break;
    // Tested before the chunk is stored, so the vector never holds more than the limit. An item of
    // exactly `limit` bytes still passes.
    if (bytes.size() + n > limit) {
      throw Common::Exception("size <= limit", __LINE__, kSourceFile, "kyv::OPC::Package::OpenStream",
                              "Package item '%s' expands beyond its limit of %llu bytes.",
                              name.ToStdString().c_str(), static_cast<unsigned long long>(limit));
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return OwnedBytesStream(bytes.data(), bytes.size());
}

// What an item may inflate to: its declared size, the item cap, and for
// large items the ratio cap over its stored size (a declared size may lie).
UInt64 InflateLimit(const Filters::zip::FileEntry& entry, const PackageLimits& limits) {
  const UInt64 declared = entry.getUncompressedSize();
  // A declared size of 0 says nothing about the real one here, so the item cap alone applies then.
  UInt64 limit = declared != 0 ? std::min(declared, limits.max_item_bytes) : limits.max_item_bytes;
  if (limits.max_ratio != 0) {
    const UInt64 stored = entry.getCompressedSize();
    // Dividing the cap instead of multiplying the stored size keeps the product from overflowing.
    // With the defaults, 1 GiB / 200 is 5,368,709: more stored bytes than that get the full item
    // cap, fewer get stored * 200.
    const UInt64 by_ratio = stored > limits.max_item_bytes / limits.max_ratio ? limits.max_item_bytes
                                                                                : stored * limits.max_ratio;
    // The ratio never pushes the limit below ratio_free_bytes. By default 50,000 stored bytes give
    // 10,000,000 by ratio, so the larger 16,777,216 counts, unless the declared size is smaller
    // still.
    limit = std::min(limit, std::max(limits.ratio_free_bytes, by_ratio));
  }
  return limit;
}

}  // namespace

PackageLimits PackageLimits::Get() {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  return g_limits;
}

// Packages that are already open are affected too, because OpenStream fetches the limits anew on
// each call.
void PackageLimits::Set(const PackageLimits& limits) {
  std::lock_guard<std::mutex> lock(g_limits_mutex);
  g_limits = limits;
}

Package::Package() : m_types(std::make_unique<ContentTypes>(nullptr)) {}

// m_types stays null until Open has read the content types, so no part can be added before that
// step.
Package::Package(std::unique_ptr<Filters::Filter> zip, std::shared_ptr<SlabAllocator> alloc)
    : m_alloc(std::move(alloc)) {
  m_archive = std::make_shared<Filters::zip::ZipFile>(std::move(zip));
  Open();
}

// Parts are copied in map order. kReturnExisting and the checks for content and relationships
// leave alone whatever this package already holds under a name, so a part that copying another
// part's relationships has brought in is not filled twice. Without share_archive there is no
// archive here, and CopyContentFrom has to put the bytes into memory.
Package::Package(const Package& other, bool share_archive) : m_types(std::make_unique<ContentTypes>(nullptr)) {
  if (share_archive) {
    m_archive = other.m_archive;
    m_alloc = other.m_alloc;
  }
  for (Part* source : other.GetParts()) {
    Part* part = AddPart(source->GetName(), source->GetContentType(), kReturnExisting);
    if (source->HasContent() && !part->HasContent()) part->CopyContentFrom(*source, share_archive);
    if (Relationships* rels = source->GetRelationshipsIfAny()) {
      if (!part->GetRelationshipsIfAny()) part->SetRelationships(std::make_unique<Relationships>(*rels, this, part));
    }
  }
  if (other.m_rels && other.m_rels->Count() != 0) {
    m_rels = std::make_unique<Relationships>(*other.m_rels, this, nullptr);
  }
}

// Members are destroyed in reverse order of declaration, which would take m_types, m_core and
// m_rels away before the parts.
Package::~Package() {
  // Parts refer to the package while they go.
  m_parts.clear();
}

void Package::Open() {
  const PackageLimits limits = PackageLimits::Get();
  UInt64 total = 0;
  // The first pass looks at declared sizes only, so an oversized package is refused before any
  // item is inflated.
  for (const Filters::zip::FileEntry* entry : m_archive->GetEntries()) {
    const UInt64 size = entry->getUncompressedSize();
    if (size > limits.max_item_bytes) {
      throw Common::Exception("size <= max_item_bytes", __LINE__, kSourceFile, "kyv::OPC::Package::Package",
                              "Package item '%s' declares %llu bytes, more than the limit of %llu bytes for one item.",
                              entry->getFileName().c_str(), static_cast<unsigned long long>(size),
                              static_cast<unsigned long long>(limits.max_item_bytes));
    }
    // Each size added is at most max_item_bytes and the sum is tested after every step, so the
    // loop stops at the first item that passes the total.
    total += size;
    if (total > limits.max_total_bytes) {
      throw Common::Exception("total <= max_total_bytes", __LINE__, kSourceFile, "kyv::OPC::Package::Package",
                              Common::FormatMessage("Package items declare more than the limit of %llu bytes in all.",
                                                    static_cast<unsigned long long>(limits.max_total_bytes))
                                  .c_str(),
                              0);
    }
  }
  {
    // The content types must be in place before the loop below, since InsertPart hands each new
    // part to m_types.
    std::unique_ptr<Filters::Filter> types = OpenStream("/[Content_Types].xml");
    m_types = std::make_unique<ContentTypes>(types.get());
  }
  for (const Filters::zip::FileEntry* entry : m_archive->GetEntries()) {
    std::string name(1, '/');
    name += entry->getFileName();
    // Item names with backslashes are matched as if written with '/', so "word\document.xml"
    // becomes the part "/word/document.xml".
    std::replace(name.begin(), name.end(), '\\', '/');
    // This has to come before the name check, which turns down names ending in ".rels".
    if (name == "/_rels/.rels") {
      if (m_rels) {
        m_warnings.push_back("Skipped the package item '" + name + "': an earlier item of that name is read.");
        continue;
      }
      std::unique_ptr<Filters::Filter> s = OpenStream(name);
      m_rels = std::make_unique<Relationships>(s.get(), this, nullptr);
      continue;
    }
    // Drops "[Content_Types].xml" because of its brackets, and the relationship items of single
    // parts because of their ending. No warning is due: the former is read above, the latter are
    // read along with their parts below.
    if (!Part::IsValidName(name)) continue;
    if (!Part::IsSafeName(name)) {
      m_warnings.push_back("Skipped the package item '" + name + "': its name is not a safe part name.");
      continue;
    }
    // Part names ignore case: of two items that differ only in case (or not
    // at all) the first serves the part, as office programs read them.
    if (Part* earlier = GetPart(name)) {
      const std::string first = earlier->GetName().ToStdString();
      m_warnings.push_back("Skipped the package item '" + name + "': " +
                           (first == name ? std::string("an earlier item of that name is read instead.")
                                          : "its name differs only in case from '" + first + "', which is read instead."));
      continue;
    }
    // kFail cannot meet an equal name here, as GetPart has just found none. AddPart still throws
    // when one part name lies below another, such as "/a" and "/a/b.xml", and opening then fails
    // as a whole.
    Part* part = AddPart(name, StringRef(), kFail);
    // Only marks the archive as the source. The bytes are inflated when the content is first asked
    // for a stream, and again for each later stream.
    part->SetContentFromPackage();
    std::unique_ptr<Filters::Filter> rels = OpenStream(part->RelationshipsPartName());
    if (rels) part->SetRelationships(std::make_unique<Relationships>(rels.get(), this, part));
  }
}

std::unique_ptr<Filters::Filter> Package::GetDataForPath(const char* path) {
  return path ? GetPartStream(StringRef(path)) : nullptr;
}

Filters::zip::FileEntry* Package::FindItem(StringRef name) const {
  if (!m_archive) return nullptr;
  const std::string text = name.ToStdString();
  Filters::zip::FileEntry* entry = m_archive->FindEntry(text.c_str());
  return entry ? entry : m_archive->FindEntryIgnoringCase(text.c_str());
}

std::unique_ptr<Filters::Filter> Package::OpenStream(StringRef name) const {
  if (!m_archive) return nullptr;
  const PackageLimits limits = PackageLimits::Get();
  if (Filters::zip::FileEntry* entry = FindItem(name)) {
    // A bomb is refused on its declared sizes before anything is inflated.
    const UInt64 declared = entry->getUncompressedSize();
    const UInt64 stored = entry->getCompressedSize();
    // The division drops the fraction, so with a ratio of 200 a quotient of 200.9 passes and 201
    // is refused. What passes is still held to InflateLimit while it is read. The max() avoids a
    // division by zero for a stored size of 0.
    if (limits.max_ratio != 0 && declared > limits.ratio_free_bytes &&
        declared / std::max<UInt64>(stored, 1) > limits.max_ratio) {
      throw Common::Exception("declared / stored < max_ratio", __LINE__, kSourceFile, "kyv::OPC::Package::OpenStream",
                              "Package item '%s' declares %llu bytes from %llu stored, a compression ratio beyond the "
                              "limit of %llu to 1.",
                              name.ToStdString().c_str(), static_cast<unsigned long long>(declared),
                              static_cast<unsigned long long>(stored), static_cast<unsigned long long>(limits.max_ratio));
    }
    const UInt64 limit = InflateLimit(*entry, limits);
    // A large item whose declared size is within its limit is inflated into
    // memory of that size in one step; anything else that step does not
    // take whole (a size that lies, damage, another method) is streamed.
    if (declared >= kSmallestWholeItem && declared <= limit && declared <= kLargestWholeItem) {
      RefPtr<RefCountedLargeBuffer> buffer = RefCountedLargeBuffer::Create(static_cast<UInt32>(declared));
      // When this returns false the buffer is dropped and the item is read again from its start by
      // the capped stream below.
      if (m_archive->ReadWholeEntry(*entry, buffer->GetData(), declared)) {
        return std::make_unique<Filters::ExtSharedBufInputFilter>(RefPtr<RefCountedByteBlock>(buffer),
                                                                  static_cast<UInt32>(declared));
      }
    }
    return ReadCapped(m_archive->GetEntryStream(*entry), limit, name);
  }
  // No single item has the name, so it may be stored as interleaved pieces, which are looked up
  // without the leading '/'. Only the item cap applies to the merged bytes, not the ratio.
  const std::string text = name.ToStdString();
  const std::string bare = name.StartsWith('/') ? text.substr(1) : text;
  std::unique_ptr<opc::PartsMergerFilter> merged = opc::PartsMergerFilter::Open(bare, *m_archive);
  if (!merged) return nullptr;
  return ReadCapped(std::move(merged), limits.max_item_bytes, name);
}

std::unique_ptr<Filters::Filter> Package::GetPartStream(StringRef name) const {
  Part* part = GetPart(name);
  return part ? part->GetContent()->GetStream() : nullptr;
}

Part* Package::GetPart(StringRef name) const {
  auto it = m_parts.find(name);
  return it != m_parts.end() ? it->second.get() : nullptr;
}

std::vector<Part*> Package::GetParts() const {
  std::vector<Part*> out;
  out.reserve(m_parts.size());
  for (const auto& entry : m_parts) out.push_back(entry.second.get());
  return out;
}

// Throws on an unusable name, on a taken name under kFail or an unknown mode, and when the new
// name would lie above or below an existing part. The map gains the new part only after these
// checks, but under kReplace the old part is gone by then.
Part* Package::AddPart(StringRef name, StringRef content_type, int mode) {
  const std::string given = name.ToStdString();
  if (!Part::IsValidName(name) || !Part::IsSafeName(name)) {
    throw Common::Exception("Part::IsValidName(path)", __LINE__, kSourceFile, "kyv::OPC::Package::AddPart",
                            "Part name '%s' is invalid.\n", given.c_str());
  }
  std::string new_name = given;
  if (Part* existing = GetPart(name)) {
    switch (mode) {
      case kReturnExisting:
        return existing;
      case kRename: {
        std::string stem = given;
        std::string ext;
        const StringRef extension = existing->GetExtension();
        if (!extension.IsEmpty()) {
          // The extension comes without its dot, hence the extra 1. "/word/media/image1.png"
          // splits into ".png" and "/word/media/image1", whose digits are then stripped. If the
          // number search gives 2, the first name tried is "/word/media/image2.png".
          ext = given.substr(given.size() - extension.Size() - 1);
          stem = given.substr(0, given.size() - ext.size());
        }
        while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.pop_back();
        UInt64 n = NextNameNumber(m_parts, stem, true);
        // Count on until the name is free under the map's own comparison.
        do {
          new_name = stem + std::to_string(n++) + ext;
        } while (GetPart(new_name));
        break;
      }
      case kReplace:
        // This also removes the relationships that point at the old part, so callers have to link
        // the replacement again.
        RemovePart(existing);
        break;
      default:
        throw Common::Exception("false", __LINE__, kSourceFile, "kyv::OPC::Package::AddPart",
                                "Part name '%s' conflicts with existing part of the same name.", given.c_str());
    }
  }
  // A name cannot be both a part and a folder of parts: "/a/b/c.xml" is refused when "/a/b" or
  // "/a" is a part.
  for (StringRef p = ParentName(new_name); !p.IsEmpty(); p = ParentName(p)) {
    if (GetPart(p)) {
      throw Common::Exception("m_parts.find(parent) == m_parts.end()", __LINE__, kSourceFile,
                              "kyv::OPC::Package::AddPart", "Part name '%s' conflicts with existing part '%s'.\n",
                              new_name.c_str(), p.ToStdString().c_str());
    }
  }
  // The opposite case: adding "/a/b" while "/a/b/c.xml" exists. The slash keeps a mere common
  // beginning such as "/a/bc.xml" from counting as a conflict.
  const std::string with_slash = new_name + '/';
  auto below = m_parts.lower_bound(with_slash);
  if (below != m_parts.end() && StartsWithNoCase(below->first, with_slash)) {
    throw Common::Exception(
        "existing == m_parts.end() || !AsciiCaseInsensitiveStartsWith(existing->first.Ref(), with_slash)",
        __LINE__, kSourceFile, "kyv::OPC::Package::AddPart", "Part name '%s' conflicts with existing part '%s'.\n",
        new_name.c_str(), below->first.c_str());
  }
  return InsertPart(new_name, content_type);
}

Part* Package::InsertPart(StringRef name, StringRef content_type) {
  // The key goes in first with an empty slot, because the part keeps a view of the key as its
  // name. Map nodes do not move, so that view holds until the entry is erased.
  auto inserted = m_parts.emplace(name.ToStdString(), nullptr);
  auto& slot = inserted.first->second;
  if (!slot) slot = std::make_unique<Part>(this, StringRef(inserted.first->first));
  m_types->SetPartContentType(*slot, content_type);
  return slot.get();
}

void Package::RemovePart(Part* part) {
  if (!part) return;
  // A copy is needed, as the part's own name is a view of the map key that the erase destroys. The
  // part must still exist for RemoveOverride, so the erase comes last and leaves `part` dangling.
  const std::string name = part->GetName().ToStdString();
  m_types->RemoveOverride(*part);
  const Relationships::Query query = Relationships::Query::InternalByTarget(name);
  for (Relationships* rels : GetAllRelationships()) {
    for (Relationships::Rel r : rels->FindAll(query)) rels->Remove(r);
  }
  m_parts.erase(name);
}

Part* Package::CopyPart(const Part* source, bool share_content, int mode) {
  Part* part = AddPart(source->GetName(), source->GetContentType(), mode);
  if (source->HasContent() && !part->HasContent()) part->CopyContentFrom(*source, share_content);
  Relationships* rels = source->GetRelationshipsIfAny();
  // A part met again through a cycle of relationships is being copied already.
  if (rels && !part->GetRelationshipsIfAny()) {
    // Holds the target parts whose relationships are being copied on this thread. A nested call
    // that meets one of them returns it without relationships, and the outer call sets them when
    // it is done. The entry is taken out on failure as well, or a later copy to the same address
    // would be skipped.
    static thread_local std::set<const Part*> copying;
    if (copying.insert(part).second) {
      try {
        part->SetRelationships(std::make_unique<Relationships>(*rels, this, part));
      } catch (...) {
        copying.erase(part);
        throw;
      }
      copying.erase(part);
    }
  }
  return part;
}

// Creates an empty set on first use. Code that reads or saves tests Count() as well, so such an
// empty set counts as none.
Relationships* Package::GetRelationships() {
  if (!m_rels) m_rels = std::make_unique<Relationships>(this, nullptr);
  return m_rels.get();
}

std::vector<Relationships*> Package::GetAllRelationships() const {
  std::vector<Relationships*> out;
  if (m_rels && m_rels->Count() != 0) out.push_back(m_rels.get());
  for (const auto& entry : m_parts) {
    if (Relationships* r = entry.second->GetRelationshipsIfAny()) out.push_back(r);
  }
  return out;
}

CoreProperties* Package::GetCoreProperties() {
  // Only a successful result is cached. After a null the next call looks again, so properties
  // added later are found.
  if (m_core) return m_core.get();
  if (!m_rels || m_rels->Count() == 0) return nullptr;
  Part* part = m_rels->GetPartByType(Relationships::Query::ByType(CoreProperties::kRelationshipType));
  if (!part) return nullptr;
  // Metadata that does not parse reads as absent; the part stays as it is.
  std::unique_ptr<XmlElement> root;
  try {
    std::unique_ptr<Filters::Filter> s = part->GetContent()->GetStream();
    if (s) root = ParseXmlTree(*s, part->GetName().ToStdString().c_str());
  } catch (const Common::Exception&) {
    return nullptr;
  }
  // A part without a stream leaves root null and passes this test, so CoreProperties is then built
  // from no element.
  if (root && !root->Is(CoreProperties::kNamespace, "coreProperties")) return nullptr;
  m_core = std::make_unique<CoreProperties>(root.get());
  return m_core.get();
}

void Package::Save(Filters::FilterWriter& out) {
  // The whole archive is built in memory first. If a part throws while it is written, nothing has
  // reached `out`, and parts still read from the old archive are finished with before the first
  // byte goes out.
  Filters::MemoryFilter sink(65536, false);
  {
    Filters::zipencode::ZIPEncode zip;
    zip.AttachNonOwnedFilter(&sink);
    auto item = [&zip](StringRef name, auto&& fill) {
      Filters::zipencode::ZipLocalEntry entry;
      entry.setFileName(name.StartsWith('/') ? name.SubStr(1).ToStdString() : name.ToStdString());
      entry.setVersionNeeded(20);
      entry.setDateTimeToNow();
      zip.AddEntry(entry);
      Filters::FilterWriter w(zip);
      fill(w);
      // The writer must hand over its buffered bytes before the next AddEntry, or they would miss
      // their own entry.
      w.Flush();
    };
    item("[Content_Types].xml", [this](Filters::FilterWriter& w) { m_types->Write(w); });
    if (m_rels && m_rels->Count() != 0) {
      item("_rels/.rels", [this](Filters::FilterWriter& w) { m_rels->Write(w); });
    }
    for (const auto& entry : m_parts) {
      Part* part = entry.second.get();
      // Names are checked when parts are added; this guards what never reaches an archive.
      if (!Part::IsSafeName(part->GetName())) continue;
      item(part->GetName(), [part](Filters::FilterWriter& w) { part->GetContent()->WriteTo(w); });
      if (Relationships* rels = part->GetRelationshipsIfAny()) {
        item(rels->GetPartName(), [rels](Filters::FilterWriter& w) { rels->Write(w); });
      }
    }
    const Int64 end = zip.Finish();
    if (end != 0) sink.Truncate(end);
  }
  out.WriteBuffer(sink.GetBuffer(), sink.GetWrittenSize());
  out.Flush();
}

// Keeps what can be reached from the package relationships through internal targets. A package
// without such relationships therefore loses all its parts, and Part pointers to removed parts
// become invalid.
void Package::RemoveUnreachableParts() {
  Relationships* package_rels = GetRelationships();
  std::set<std::string, NoCaseOrder> reached;
  std::vector<Part*> stack;
  for (Relationships::Rel r : package_rels->FindAll(Relationships::Query::Internal())) {
    Part* p = package_rels->GetTargetPart(r);
    // A part is pushed only when its name is new to the set, so each is visited once and cycles
    // come to an end.
    if (p && reached.insert(p->GetName().ToStdString()).second) stack.push_back(p);
  }
  // An explicit stack: long chains of relationships must not exhaust the call stack.
  while (!stack.empty()) {
    Part* part = stack.back();
    stack.pop_back();
    Relationships* rels = part->GetRelationshipsIfAny();
    if (!rels) continue;
    for (Relationships::Rel r : rels->FindAll(Relationships::Query::Internal())) {
      Part* target = rels->GetTargetPart(r);
      if (target && reached.insert(target->GetName().ToStdString()).second) stack.push_back(target);
    }
  }
  for (auto it = m_parts.begin(); it != m_parts.end();) {
    if (reached.count(it->first)) {
      ++it;
    } else {
      it = m_parts.erase(it);
    }
  }
  // Runs after the erasing, since only then do relationships and overrides of the removed parts
  // count as left over.
  for (Relationships* rels : GetAllRelationships()) rels->PruneDangling();
  m_types->PruneOverrides(*this);
}

}  // namespace OPC
}  // namespace kyv

/*
 * Builds the directory tree of a compound file and turns its nodes into 128-byte records. Storages
 * collect children by name; CreateRedBlackTree then sorts them, hands out sids and links siblings.
 * Stream contents travel separately: writeReferencedStream puts short streams into the root's mini
 * stream and longer ones into the temporary output, and records start sector and size. The root's
 * own writeReferencedStream must therefore run after those of the streams, and write() after both
 * tree building and stream layout, since it emits the fields as they stand.
 */
#include "StructuredStorage/Writer/DirectoryEntries.h"

#include <algorithm>
#include <cmath>

#include "Common/StringRef.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Writer/Fat.h"
#include "StructuredStorage/Writer/Header.h"
#include "StructuredStorage/Writer/OutputHandler.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

using Common::NOSTREAM;
using Common::SectorId::FREESECT;

namespace {

// A name field holds 31 units and the terminating 0 unit.
constexpr UInt32 kMaxNameUnits = 31;

// 31 units pass and 32 fail, which leaves room for the terminating 0 unit in the 64-byte name
// field that write() fills.
void CheckNameLength(const UString& name) {
  B2X_CHECK(name.GetLength() <= kMaxNameUnits, "name.GetLength() <= 31", b2x_msg::kNameTooLong);
}

// Only ASCII a to z are raised, byte by byte; the bytes of multi-byte UTF-8 sequences are 0x80 or
// above and stay as they are. A name whose UTF-8 conversion throws is compared by its ASCII
// conversion instead.
std::string UpperUtf8(const UString& name) {
  std::string bytes;
  try {
    bytes = name.ConvertToUtf8();
  } catch (const Uni::UnicodeException&) {
    bytes = name.ConvertToAscii();
  }
  for (char& c : bytes)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return bytes;
}

using EntryList = std::vector<std::shared_ptr<BaseDirectoryEntry>>;

// Links the middle entry of list to the middles of its halves; entries at the
// depth h of a full tree become red.
UInt32 Link(const EntryList& list, size_t begin, size_t end, Int32 h, Int32 depth) {
  if (begin == end) return NOSTREAM;
  if (end - begin == 1) {
    // With five sorted entries and h = 2, entry 2 is the top, 0 and 3 hang below it, and 1 and 4
    // are right children at depth 2, so just those two become red.
    if (depth == h) list[begin]->setColor(0);
    return list[begin]->getSid();
  }
  const size_t m = begin + (end - begin - 1) / 2;
  if (m > begin) {
    // The same midpoint formula as for m, applied to the range from begin to m, so the sid stored
    // here is that of the entry the recursive call picks as its top. The two must change together.
    const size_t left_mid = begin + (m - begin - 1) / 2;
    list[m]->setLeftSibling(list[left_mid]->getSid());
    Link(list, begin, m, h, depth + 1);
  }
  if (end > m + 1) {
    const size_t right_mid = m + 1 + (end - m - 2) / 2;
    list[m]->setRightSibling(list[right_mid]->getSid());
    Link(list, m + 1, end, h, depth + 1);
  }
  return list[m]->getSid();
}

}  // namespace

bool Compare(const std::shared_ptr<BaseDirectoryEntry>& a, const std::shared_ptr<BaseDirectoryEntry>& b) {
  if (!(a && b))
    throw b2x_nullptr_exception("a && b", __LINE__, __FILE__,
                                "kyv::b2xtranslator::StructuredStorage::Writer::Compare",
                                b2x_msg::kNullPtr, 1);
  return a->getSid() < b->getSid();
}

bool CompareNames(const std::shared_ptr<BaseDirectoryEntry>& a,
                  const std::shared_ptr<BaseDirectoryEntry>& b) {
  const UString na = a->GetEscapedName();
  const UString nb = b->GetEscapedName();
  if (na.GetLength() != nb.GetLength()) return na.GetLength() < nb.GetLength();
  const std::string ua = UpperUtf8(na);
  const std::string ub = UpperUtf8(nb);
  const size_t n = std::min(ua.size(), ub.size());
  for (size_t i = 0; i < n; ++i) {
    // Signed comparison puts bytes from 0x80 up before ASCII: C3 is -61 and Z is 90, so a name
    // starting with C3 precedes an equally long one starting with Z.
    const auto ca = static_cast<signed char>(ua[i]);
    const auto cb = static_cast<signed char>(ub[i]);
    if (ca != cb) return ca < cb;
  }
  return ua.size() < ub.size();
}

// ---------------------------------------------------------------- entries

BaseDirectoryEntry::BaseDirectoryEntry(const UString& name, StructuredStorageWriter* context)
    : m_context(context) {
  // These fields are inherited, so they are assigned in the body. Colour 1 is black; Link later
  // sets the deepest entries to 0, red.
  m_name = name;
  m_type = 0;
  m_color = 1;
  m_startSector = 0;
}

void BaseDirectoryEntry::write() {
  OutputHandler* dir = m_context ? m_context->getDirectoryStream() : nullptr;
  B2X_CHECK_NOT_NULL(dir, "directoryStream");
  b2x_stream& s = dir->BaseStream();
  std::vector<UInt8> name(64, 0);
  const UInt32 units = std::min<UInt32>(m_name.GetLength(), kMaxNameUnits);
  for (UInt32 i = 0; i < units; ++i) {
    name[2 * i] = static_cast<UInt8>(m_name.GetBuffer()[i]);
    name[2 * i + 1] = static_cast<UInt8>(m_name.GetBuffer()[i] >> 8);
  }
  s.Write(name, 0, 64);
  // The length counts bytes including the terminator: the 10 units of "Root Entry" give 22, while
  // an empty name gives 0, not 2.
  m_lengthOfName = units == 0 ? 0 : static_cast<UInt16>(2 * (units + 1));
  dir->WriteUInt16(m_lengthOfName);
  s.WriteByte(m_type);
  s.WriteByte(m_color);
  dir->WriteUInt32(m_leftSibling);
  dir->WriteUInt32(m_rightSibling);
  dir->WriteUInt32(m_child);
  s.Write(m_clsid.ToVector(), 0, 16);
  dir->WriteUInt32(m_stateBits);
  s.Write(std::vector<UInt8>(16, 0), 0, 16);
  dir->WriteUInt32(m_startSector);
  dir->WriteUInt32(static_cast<UInt32>(m_streamSize));
  // The high half of the 8-byte size field; it completes the 128 bytes.
  dir->WriteUInt32(0);
}

StreamDirectoryEntry::StreamDirectoryEntry(const UString& name, std::shared_ptr<b2x_stream> stream,
                                           StructuredStorageWriter* context)
    : BaseDirectoryEntry(name, context), m_stream(std::move(stream)) {
  m_type = 2;
}

void StreamDirectoryEntry::writeReferencedStream() {
  B2X_CHECK_NOT_NULL(m_context, "context");
  Header& header = m_context->getHeader();
  // A stream still being written has its length only once it reads.
  if (auto* w = dynamic_cast<b2x_streamwriter*>(m_stream.get())) w->SwitchToReading();
  const Int32 length = m_stream->getLength();
  UInt32 start;
  // With the cutoff of 4096 set by Header, 4095 bytes go into 64-byte mini sectors and 4096 bytes
  // into eight ordinary 512-byte sectors. The start sector is an index into whichever table was
  // used.
  if (static_cast<UInt32>(length) < header.getMiniSectorCutoff()) {
    StreamSectorWriter sw(*m_stream, m_context->getMiniFat(), header.getMiniSectorSize(),
                          m_context->getRootDirectoryEntry()->getMiniStream());
    start = sw.write();
  } else {
    StreamSectorWriter sw(*m_stream, m_context->getFat(), header.getSectorSize(),
                          m_context->getTempOutputStream());
    start = sw.write();
  }
  m_startSector = start;
  m_streamSize = static_cast<UInt32>(length);
}

StorageDirectoryEntry::StorageDirectoryEntry(const UString& name, StructuredStorageWriter* context)
    : BaseDirectoryEntry(name, context) {
  m_type = 1;
}

std::shared_ptr<StorageDirectoryEntry> StorageDirectoryEntry::AddStorageDirectoryEntry(
    const std::string& utf8) {
  const UString name{StringRef(utf8)};
  for (const auto& s : m_storageChildren)
    if (s->GetEscapedName() == name) return s;
  CheckNameLength(name);
  auto storage = std::make_shared<StorageDirectoryEntry>(name, m_context);
  m_storageChildren.push_back(storage);
  // The same object sits in both lists: the typed one keeps insertion order, the joint one gets
  // sorted for linking.
  m_allChildren.push_back(storage);
  return storage;
}

void StorageDirectoryEntry::AddStreamDirectoryEntry(const UString& name,
                                                    std::shared_ptr<b2x_stream> stream) {
  for (const auto& s : m_streamChildren)
    if (s->GetEscapedName() == name) return;
  CheckNameLength(name);
  auto entry = std::make_shared<StreamDirectoryEntry>(name, std::move(stream), m_context);
  m_streamChildren.push_back(entry);
  m_allChildren.push_back(entry);
}

void StorageDirectoryEntry::CreateRedBlackTree() {
  std::sort(m_allChildren.begin(), m_allChildren.end(), CompareNames);
  B2X_CHECK_NOT_NULL(m_context, "context");
  // Sids must be set before Link runs, because it stores them as sibling and child references.
  // Siblings are numbered in name order, all of them before any grandchild.
  for (const auto& child : m_allChildren) child->setSid(m_context->newSid());
  const size_t n = m_allChildren.size();
  if (n == 0) {
    m_child = NOSTREAM;
  } else {
    // The factor is 1 / ln 2, so h is the floor of log2 n, the depth of the lowest level: n = 5
    // gives 2.32 and h = 2.
    const Int32 h = static_cast<Int32>(std::floor(std::log(static_cast<double>(n)) * 1.4426950408889634));
    m_child = Link(m_allChildren, 0, n, h, 0);
  }
  for (const auto& storage : m_storageChildren) storage->CreateRedBlackTree();
}

void StorageDirectoryEntry::GetAllDirectoryEntriesRecursive(
    std::vector<std::shared_ptr<BaseDirectoryEntry>>& list) {
  for (const auto& storage : m_storageChildren) {
    std::vector<std::shared_ptr<BaseDirectoryEntry>> sub;
    storage->GetAllDirectoryEntriesRecursive(sub);
    list.insert(list.end(), sub.begin(), sub.end());
  }
  for (const auto& stream : m_streamChildren) list.push_back(stream);
  for (const auto& e : list)
    if (e.get() == this) return;
  list.push_back(shared_from_this());
}

RootDirectoryEntry::RootDirectoryEntry(StructuredStorageWriter* context)
    : StorageDirectoryEntry(UString("Root Entry", -1, TextEncoding::kAscii), context) {
  m_type = 5;
  m_miniStream = std::make_unique<OutputHandler>(std::make_shared<b2x_streamwriter>());
}

// Defined here because the class declaration sees OutputHandler only as a forward declaration, and
// unique_ptr needs the complete type to delete it.
RootDirectoryEntry::~RootDirectoryEntry() = default;

void RootDirectoryEntry::writeReferencedStream() {
  B2X_CHECK_NOT_NULL(m_context, "context");
  b2x_stream& mini = m_miniStream->BaseStream();
  StreamSectorWriter sw(mini, m_context->getFat(), m_context->getHeader().getSectorSize(),
                        m_context->getTempOutputStream());
  m_startSector = sw.write();
  m_streamSize = static_cast<UInt32>(mini.getLength());
}

EmptyDirectoryEntry::EmptyDirectoryEntry(StructuredStorageWriter* context)
    : BaseDirectoryEntry(UString(), context) {
  m_color = 0;
}

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

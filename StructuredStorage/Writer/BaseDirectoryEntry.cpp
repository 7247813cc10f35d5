/*
 * Orders directory entries and writes them out in the fixed 128-byte record of the compound file
 * format. One comparison goes by sid, the other by name. An entry reaches its output through the
 * writer context, whose directory stream receives the records one after another.
 */
#include "StructuredStorage/Writer/BaseDirectoryEntry.h"

#include <algorithm>
#include <string>
#include <vector>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Writer/OutputHandler.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

namespace {

// Upper-cases a to z only. The bytes of non-ASCII characters stay as they are, so such letters
// still differ by case.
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

}  // namespace

// Strict order by sid, usable for sorting; a null entry throws.
bool Compare(const std::shared_ptr<BaseDirectoryEntry>& a, const std::shared_ptr<BaseDirectoryEntry>& b) {
  if (!(a && b))
    throw b2x_nullptr_exception("a && b", __LINE__, __FILE__,
                                "kyv::b2xtranslator::StructuredStorage::Writer::Compare",
                                b2x_msg::kNullPtr, 1);
  return a->getSid() < b->getSid();
}

// The shorter name comes first whatever its letters, so "B" sorts before "AA". Equal lengths are
// decided by upper-cased bytes, so "abc" and "ABC" count as equal. Both pointers must be non-null.
bool CompareNames(const std::shared_ptr<BaseDirectoryEntry>& a,
                  const std::shared_ptr<BaseDirectoryEntry>& b) {
  const UString na = a->GetEscapedName();
  const UString nb = b->GetEscapedName();
  if (na.GetLength() != nb.GetLength()) return na.GetLength() < nb.GetLength();
  const std::string ua = UpperUtf8(na);
  const std::string ub = UpperUtf8(nb);
  const size_t n = std::min(ua.size(), ub.size());
  for (size_t i = 0; i < n; ++i) {
    // The signed cast gives the same order on platforms where plain char is unsigned: bytes from
    // 0x80 up are negative and sort before ASCII.
    const auto ca = static_cast<signed char>(ua[i]);
    const auto cb = static_cast<signed char>(ub[i]);
    if (ca != cb) return ca < cb;
  }
  return ua.size() < ub.size();
}

BaseDirectoryEntry::BaseDirectoryEntry(const UString& name, StructuredStorageWriter* context)
    : m_context(context) {
  m_name = name;
  m_type = 0;
  m_color = 1;
  m_startSector = 0;
}

// The calls follow the record's field order, and raw bytes and numbers go to the same stream, so
// none may be moved or dropped. A null context or directory stream fails before anything is
// written.
void BaseDirectoryEntry::write() {
  OutputHandler* dir = m_context ? m_context->getDirectoryStream() : nullptr;
  B2X_CHECK_NOT_NULL(dir, "directoryStream");
  b2x_stream& s = dir->BaseStream();
  std::vector<UInt8> name(64, 0);
  // Longer names are cut. kMaxEntryNameUnits must not exceed 31, so that the name and its zero
  // terminator fit in 64 bytes.
  const UInt32 units = std::min<UInt32>(m_name.GetLength(), kMaxEntryNameUnits);
  for (UInt32 i = 0; i < units; ++i) {
    name[2 * i] = static_cast<UInt8>(m_name.GetBuffer()[i]);
    name[2 * i + 1] = static_cast<UInt8>(m_name.GetBuffer()[i] >> 8);
  }
  s.Write(name, 0, 64);
  // Counted in bytes with the terminator: three units give 2 * (3 + 1) = 8. An empty name gives 0,
  // not 2.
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
  // The size takes two 4-byte fields and the second is written as 0, so m_streamSize has to fit in
  // 32 bits.
  dir->WriteUInt32(static_cast<UInt32>(m_streamSize));
  dir->WriteUInt32(0);
}

// Fills an unused slot: the name is empty, so its length is written as 0, and the type stays 0.
EmptyDirectoryEntry::EmptyDirectoryEntry(StructuredStorageWriter* context)
    : BaseDirectoryEntry(UString(), context) {
  m_color = 0;
}

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

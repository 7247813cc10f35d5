/*
 * Checks the type and colour codes of a compound-file directory entry and builds its printable
 * names. A refused code throws before the field is assigned, so the entry keeps its earlier value.
 * GetFullName relies on GetEscapedName, and neither changes the stored name.
 */
#include "StructuredStorage/Common/AbstractDirectoryEntry.h"

#include "StructuredStorage/Common/b2x_exception.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Common {

void AbstractDirectoryEntry::setType(UInt8 type) {
  if (type > 5) B2X_THROW_CLASS(InvalidValueInDirectoryEntryException, "InvalidValueInDirectoryEntry!");
  m_type = type;
}

void AbstractDirectoryEntry::setColor(UInt8 color) {
  if (color > 1) B2X_THROW_CLASS(InvalidValueInDirectoryEntryException, "_bflags");
  m_color = color;
}

UString AbstractDirectoryEntry::GetEscapedName() const {
  // The replacements hold neither escaped character, so one pass gives the
  // same text as escaping each character in turn.
  static constexpr Unicode kHex[] = u"0123456789ABCDEF";
  UString out;
  const Unicode* units = m_name.GetBuffer();
  const UInt32 n = m_name.GetLength();
  out.Reserve(n);
  for (UInt32 i = 0; i < n; ++i) {
    const Unicode u = units[i];
    bool escaped = false;
    // The top four bits come out first, so the name A\B, whose backslash is 0x005C, becomes
    // A005CB.
    for (Unicode c : EntryNameEscapeCharacters) {
      if (u == c) {
        out.PushBack(kHex[(u >> 12) & 15]);
        out.PushBack(kHex[(u >> 8) & 15]);
        out.PushBack(kHex[(u >> 4) & 15]);
        out.PushBack(kHex[u & 15]);
        escaped = true;
        break;
      }
    }
    if (!escaped) out.PushBack(u);
  }
  return out;
}

UString AbstractDirectoryEntry::GetFullName() const {
  // The path is joined as it stands: no separator is added, so m_path must already end with one if
  // it is wanted.
  UString full = m_path;
  full += GetEscapedName();
  return full;
}

}  // namespace Common
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

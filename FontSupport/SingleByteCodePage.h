#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Common/StackBackedString.h"
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "FontSupport/CodePageTable.h"

namespace kyv {
namespace FontSupport {

// One built-in single-byte code page (symbol fonts, Windows 874 and 1250 to
// 1258, IBM850, Mac Roman, Adobe Standard): bytes to Unicode by direct index,
// Unicode to bytes by binary search (1252 with its best-fit entries).
class SingleByteCodePage {
public:
  // Rows 0 and 3 to 12 (and any index past the table) give an empty page.
  explicit SingleByteCodePage(UInt32 row_index);

  // 0 means the byte has no mapping.
  UInt32 ByteToUnicode(UInt8 byte) const { return m_byte_to_unicode[byte]; }
  bool UnicodeToByte(UInt32 cp, UInt8* byte) const;
  // Each byte b becomes its Unicode value | base, as UTF-8. An unmapped byte
  // empties the whole result unless lenient (then it becomes base alone).
  StackBackedString<128, char> Decode(StringRef bytes, UInt32 base = 0, bool lenient = false) const;
  UInt32 GetIndex() const { return m_index; }

private:
  std::vector<std::pair<UInt32, UInt8>> m_pairs;  // (unicode, byte) sorted by unicode
  UInt32 m_byte_to_unicode[256] = {};
  UInt32 m_index;
};

// Built once per process for 1, 2, 13, 14 and 15; null for other indexes.
const SingleByteCodePage* GetSymbolCodePage(UInt32 index);
// 14/0xEE00 Wingdings, 15/0xEF00 Wingdings 2, 1/0xE100 Wingdings 3,
// 13/0xED00 Symbol, 2/0xE200 Webdings; 0 for any other name.
UInt32 GetSymbolCodePageIndex(StringRef font_name);
UInt32 GetSymbolBase(StringRef font_name);
bool IsSymbolFontName(StringRef font_name);
UInt32 MapToSymbolBase(UInt32 cp, UInt32 base, const SingleByteCodePage* page = nullptr);
UInt32 SymbolPUAToUnicode(UInt32 cp);
// In place: 0x21..0xFF and 0xE001..0xF8FF become base | low byte (U+F8FF when
// a page is given and has no value for the byte).
void ToSymbolPUA(std::string& utf8, UInt32 base, const SingleByteCodePage* page = nullptr);
// In place: U+E000..U+F8FF become their low byte.
void FromSymbolPUA(std::string& utf8);

}  // namespace FontSupport
}  // namespace kyv

/*
 * Converts between the bytes of the built-in single-byte code pages and Unicode, and moves
 * symbol-font text into and out of the Private Use Area. A page expands its table row into a
 * 256-slot array for bytes to Unicode and a sorted pair list for the way back. A font name leads
 * to a row index, which selects both the shared page and the base that the mapping functions
 * combine with a low byte. SymbolPUAToUnicode reverses this by reading the index back out of the
 * code point.
 */
#include "FontSupport/SingleByteCodePage.h"

#include <algorithm>

#include "Common/UnicodeUtils.h"

namespace kyv {
namespace FontSupport {

namespace {

void AppendUtf8(std::string& out, UInt32 cp) {
  char buf[8];
  StringRef s = Uni::CodePoint_to_UTF8(cp, buf);
  out.append(s.Data(), s.Size());
}

std::vector<UInt32> DecodeUtf8(StringRef text) {
  std::vector<UInt32> cps;
  while (!text.IsEmpty()) {
    UInt32 cp = 0;
    const UInt32 before = text.Size();
    text.PopFrontCodePoint(&cp);
    // If nothing was consumed the loop would never end, so decoding stops here and the rest of the
    // text is dropped.
    if (text.Size() == before) break;
    cps.push_back(cp);
  }
  return cps;
}

}  // namespace

SingleByteCodePage::SingleByteCodePage(UInt32 row_index) : m_index(row_index) {
  // An index past the table leaves every slot 0 and no pairs, so both lookups report no mapping.
  if (row_index >= kCodePageRowCount) return;
  const CodePageRow& row = GetCodePageRow(row_index);
  m_pairs.reserve(row.count);
  for (UInt32 i = 0; i < row.count; ++i) {
    const CodePageEntry& e = row.entries[i];
    // Zero marks a free slot, so the first entry for a byte wins. Later entries still enter
    // m_pairs, which lets several Unicode values lead back to one byte.
    if (m_byte_to_unicode[e.byte] == 0) m_byte_to_unicode[e.byte] = e.unicode;
    m_pairs.emplace_back(e.unicode, e.byte);
  }
  // Stable, so that for one Unicode value the first entry wins.
  std::stable_sort(m_pairs.begin(), m_pairs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

bool SingleByteCodePage::UnicodeToByte(UInt32 cp, UInt8* byte) const {
  // lower_bound lands on the first of equal keys, which after the stable sort is the earliest
  // table entry. On failure *byte is left untouched.
  auto it = std::lower_bound(m_pairs.begin(), m_pairs.end(), cp,
                             [](const auto& p, UInt32 v) { return p.first < v; });
  if (it == m_pairs.end() || it->first != cp) return false;
  *byte = it->second;
  return true;
}

StackBackedString<128, char> SingleByteCodePage::Decode(StringRef bytes, UInt32 base,
                                                        bool lenient) const {
  StackBackedString<128, char> out;
  std::string chunk;
  for (UInt32 start = 0; start < bytes.Size(); start += 1024) {
    chunk.clear();
    const UInt32 end = std::min<UInt32>(bytes.Size(), start + 1024);
    for (UInt32 i = start; i < end; ++i) {
      const UInt32 u = m_byte_to_unicode[static_cast<UInt8>(bytes[i])];
      if (u == 0) {
        if (!lenient) return StackBackedString<128, char>();
        AppendUtf8(chunk, base);
      } else {
        AppendUtf8(chunk, u | base);
      }
    }
    out.Append(StringRef(chunk));
  }
  return out;
}

const SingleByteCodePage* GetSymbolCodePage(UInt32 index) {
  // All five pages are built on the first call, whatever the index, and the returned pointers stay
  // owned by these statics.
  static const SingleByteCodePage kWingdings3(kCodePageWingdings3);
  static const SingleByteCodePage kWebdings(kCodePageWebdings);
  static const SingleByteCodePage kSymbol(kCodePageSymbol);
  static const SingleByteCodePage kWingdings1(kCodePageWingdings1);
  static const SingleByteCodePage kWingdings2(kCodePageWingdings2);
  switch (index) {
    case kCodePageWingdings3: return &kWingdings3;
    case kCodePageWebdings: return &kWebdings;
    case kCodePageSymbol: return &kSymbol;
    case kCodePageWingdings1: return &kWingdings1;
    case kCodePageWingdings2: return &kWingdings2;
    default: return nullptr;
  }
}

UInt32 GetSymbolCodePageIndex(StringRef name) {
  if (name.Size() >= 9 && name.SubStr(0, 9).EqualsNoCase(StringRef("wingdings"))) {
    if (name.Size() == 9) return kCodePageWingdings1;
    // "Wingdings 2" has 11 characters with its digit at offset 10. A longer name that only begins
    // with "wingdings" gives 0, not the plain Wingdings page.
    if (name.Size() == 11) {
      if (name[10] == '2') return kCodePageWingdings2;
      if (name[10] == '3') return kCodePageWingdings3;
    }
    return 0;
  }
  if (name.EqualsNoCase(StringRef("symbol"))) return kCodePageSymbol;
  if (name.EqualsNoCase(StringRef("webdings"))) return kCodePageWebdings;
  return 0;
}

UInt32 GetSymbolBase(StringRef name) {
  const UInt32 index = GetSymbolCodePageIndex(name);
  return index == 0 ? 0 : (0xE000 | (index << 8));
}

bool IsSymbolFontName(StringRef name) {
  // This test is wider than GetSymbolCodePageIndex: Marlett and MT Extra count as symbol fonts but
  // have no page, so a caller must still handle a null page.
  std::string lower = name.ToStdString();
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return lower == "symbol" || lower.find("wingdings") != std::string::npos ||
         lower.find("webdings") != std::string::npos || lower.find("marlett") != std::string::npos ||
         lower.find("mt extra") != std::string::npos;
}

UInt32 MapToSymbolBase(UInt32 cp, UInt32 base, const SingleByteCodePage* page) {
  if (page != nullptr && page->ByteToUnicode(static_cast<UInt8>(cp & 0xFF)) == 0) return 0xF8FF;
  // With base 0xEE00, both 0x41 and 0xF041 become 0xEE41.
  if (cp < 0x100 || (cp > 0xE000 && cp < 0xF900)) return base | (cp & 0xFF);
  return cp;
}

UInt32 SymbolPUAToUnicode(UInt32 cp) {
  // Bits 8 to 11 hold the page index: 0xEE41 gives 14, Wingdings, and byte 0x41. 0xF041 gives 0,
  // which has no page, so it comes back unchanged.
  const SingleByteCodePage* page = GetSymbolCodePage((cp >> 8) & 0xF);
  if (page == nullptr) return cp;
  if (cp < 0x100 || (cp > 0xE000 && cp < 0xF900)) {
    const UInt32 u = page->ByteToUnicode(static_cast<UInt8>(cp & 0xFF));
    return u == 0 ? 0xF000 : u;
  }
  return cp;
}

void ToSymbolPUA(std::string& utf8, UInt32 base, const SingleByteCodePage* page) {
  std::string out;
  // A one-byte ASCII character can become a three-byte Private Use character.
  out.reserve(utf8.size() * 3);
  for (UInt32 cp : DecodeUtf8(StringRef(utf8))) {
    if ((cp >= 0x21 && cp <= 0xFF) || (cp >= 0xE001 && cp <= 0xF8FF)) {
      const UInt8 low = static_cast<UInt8>(cp & 0xFF);
      cp = (page != nullptr && page->ByteToUnicode(low) == 0) ? 0xF8FF : (base | low);
    }
    AppendUtf8(out, cp);
  }
  utf8.swap(out);
}

void FromSymbolPUA(std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (UInt32 cp : DecodeUtf8(StringRef(utf8))) {
    if (cp >= 0xE000 && cp <= 0xF8FF) cp &= 0xFF;
    AppendUtf8(out, cp);
  }
  utf8.swap(out);
}

}  // namespace FontSupport
}  // namespace kyv

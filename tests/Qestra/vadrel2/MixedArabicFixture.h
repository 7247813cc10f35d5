// A page of Arabic and Latin lines for the right-to-left tests of find,
// replace and translation.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/PdfText.h"

namespace kyv::Qestra::test {

// A page of `content` in an Identity-H DejaVuSans whose ToUnicode reads
// code 0x100 + k as letters[k] (and ASCII as itself); `widths`, when given,
// are the advances of those codes in order.
inline std::string IdentityLettersPagePdf(const std::string& content, const std::vector<unsigned>& letters,
                                          const std::string& widths = "") {
  std::string chars;
  for (size_t k = 0; k < letters.size(); ++k) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "<%04X> <%04X>\n", unsigned(0x100 + k), letters[k]);
    chars += entry;
  }
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange 1 beginbfrange <0020> <007E> <0020> endbfrange " +
      std::to_string(letters.size()) + " beginbfchar\n" + chars +
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] "
      "/ToUnicode 7 0 R >>",
      stream(content),
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /DW 600" + (widths.empty() ? std::string() : " /W [256 [" + widths + "]]") +
          " /CIDToGIDMap /Identity >>",
      stream(cmap),
  });
}

// Lines of Arabic and Latin drawn as they are shown, left to right, in an
// Identity-H font whose ToUnicode gives each glyph its letter; the text
// holds each line's Arabic as shown.
inline std::string MixedArabicPdf(const std::vector<std::u16string>& shown) {
  std::vector<char16_t> arabic;
  auto code = [&](char16_t c) -> unsigned {
    if (c < 0x80) return c;
    const auto at = std::find(arabic.begin(), arabic.end(), c);
    if (at != arabic.end()) return 0x100 + unsigned(at - arabic.begin());
    arabic.push_back(c);
    return 0x100 + unsigned(arabic.size() - 1);
  };
  std::string content;
  int y = 700;
  for (const std::u16string& line : shown) {
    std::string hex;
    char four[8];
    for (char16_t c : line) {
      std::snprintf(four, sizeof four, "%04X", code(c));
      hex += four;
    }
    content += "BT /F1 14 Tf 72 " + std::to_string(y) + " Td <" + hex + "> Tj ET\n";
    y -= 40;
  }
  return IdentityLettersPagePdf(content, std::vector<unsigned>(arabic.begin(), arabic.end()));
}

}  // namespace kyv::Qestra::test

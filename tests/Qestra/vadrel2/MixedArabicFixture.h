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
// are the advances of those codes in order; `rotate`, the page's /Rotate.
inline std::string IdentityLettersPagePdf(const std::string& content, const std::vector<unsigned>& letters,
                                          const std::string& widths = "", int rotate = 0) {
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
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
          (rotate ? " /Rotate " + std::to_string(rotate) : std::string()) +
          " /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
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

// A paragraph of words (in reading order) set flush right at `right`, at
// most `per_line` characters a line, 14-point glyphs `advance` wide and
// `pitch` apart; `shown` gives each line's characters as drawn, left to
// right, in a font that maps each code to its letter. With `end_spaces` a
// line that wraps draws the space after its last word too, at its left,
// as word processors do.
template <typename Shown>
std::string RightSetParagraphPdf(const std::vector<std::u16string>& words, size_t per_line, bool end_spaces,
                                 Shown shown, double right = 540, double advance = 8.4, int pitch = 17) {
  std::vector<std::u16string> lines(1);
  for (const std::u16string& w : words) {
    if (!lines.back().empty() && lines.back().size() + 1 + w.size() > per_line) {
      if (end_spaces) lines.back() += u' ';
      lines.emplace_back();
    }
    if (!lines.back().empty()) lines.back() += u' ';
    lines.back() += w;
  }
  std::vector<char16_t> letters;
  auto code = [&](char16_t c) -> unsigned {
    if (c < 0x80) return c;
    const auto at = std::find(letters.begin(), letters.end(), c);
    if (at != letters.end()) return 0x100 + unsigned(at - letters.begin());
    letters.push_back(c);
    return 0x100 + unsigned(letters.size() - 1);
  };
  std::string content;
  int y = 700;
  for (const std::u16string& line : lines) {
    const std::u16string drawn = shown(line);
    std::string hex;
    char four[8];
    for (char16_t c : drawn) {
      std::snprintf(four, sizeof four, "%04X", code(c));
      hex += four;
    }
    char at[64];
    std::snprintf(at, sizeof at, "%.2f %d", right - advance * double(drawn.size()), y);
    content += std::string("BT /F1 14 Tf ") + at + " Td <" + hex + "> Tj ET\n";
    y -= pitch;
  }
  return IdentityLettersPagePdf(content, std::vector<unsigned>(letters.begin(), letters.end()));
}

// A line's characters reversed: Hebrew letters drawn left to right.
inline std::u16string Reversed(const std::u16string& line) { return std::u16string(line.rbegin(), line.rend()); }

}  // namespace kyv::Qestra::test

// A paragraph of Arabic words drawn by a producer that shaped them, for
// the tests of Arabic letters an edit sets.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "MixedArabicFixture.h"
#include "support/PdfText.h"

namespace kyv::Qestra::test {

// Arabic letters join: each letter takes one of four shapes by whether the
// letters either side join it. A page drawn by a producer that shaped its
// text gives every shape of a letter a code of its own, all mapping back
// to the plain letter. Here every letter joins on both sides, so a word's
// first letter stands initial, its last final and those between medial;
// the shapes are told apart by their widths.
inline constexpr int kShapeWidth[4] = {500, 600, 700, 800};  // isolated, final, initial, medial

inline int ShapeOf(size_t k, size_t length) {
  if (length == 1) return 0;
  if (k == 0) return 2;
  return k + 1 == length ? 1 : 3;
}

// The words (reading order) as one paragraph of lines of at most
// `per_line` characters, flush right, each letter in its shape's code;
// the word at `stretched` is drawn with a stretching mark after its first
// letter, as a producer justifying the line would. Lines end at `right`.
inline std::string ArabicParagraphPdf(const std::vector<std::u16string>& words, size_t per_line, size_t stretched,
                                      double right = 540) {
  std::vector<std::pair<char16_t, int>> shapes;
  auto code = [&](char16_t c, int shape) -> unsigned {
    if (c < 0x80) return c;
    const auto key = std::make_pair(c, shape);
    const auto at = std::find(shapes.begin(), shapes.end(), key);
    if (at != shapes.end()) return 0x100 + unsigned(at - shapes.begin());
    shapes.push_back(key);
    return 0x100 + unsigned(shapes.size() - 1);
  };
  // Each line's codes in reading order, then drawn as shown.
  std::vector<std::vector<unsigned>> lines(1);
  size_t used = 0;
  for (size_t w = 0; w < words.size(); ++w) {
    const std::u16string& word = words[w];
    if (used > 0 && used + 1 + word.size() > per_line) {
      lines.emplace_back();
      used = 0;
    }
    if (used > 0) {
      lines.back().push_back(' ');
      ++used;
    }
    for (size_t k = 0; k < word.size(); ++k) {
      lines.back().push_back(code(word[k], ShapeOf(k, word.size())));
      if (w == stretched && k == 0) lines.back().push_back('(');
    }
    used += word.size();
  }
  auto width = [&](unsigned c) { return c < 0x100 ? 600 : kShapeWidth[shapes[c - 0x100].second]; };
  std::string content;
  int y = 700;
  for (const std::vector<unsigned>& line : lines) {
    std::string hex;
    double advance = 0;
    char four[8];
    for (auto c = line.rbegin(); c != line.rend(); ++c) {
      std::snprintf(four, sizeof four, "%04X", *c);
      hex += four;
      advance += width(*c) * 0.014;
    }
    char at[64];
    std::snprintf(at, sizeof at, "%.2f %d", right - advance, y);
    content += std::string("BT /F1 14 Tf ") + at + " Td <" + hex + "> Tj ET\n";
    y -= 17;
  }
  std::string widths;
  std::vector<unsigned> letters;
  for (const auto& shape : shapes) {
    letters.push_back(unsigned(shape.first));
    widths += std::to_string(kShapeWidth[shape.second]) + " ";
  }
  return IdentityLettersPagePdf(content, letters, widths);
}

}  // namespace kyv::Qestra::test

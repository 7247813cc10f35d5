#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Finding text in a PDF file through the galley library's find: each match
// with its page, its text and its box.
namespace kyv::Qestra {

struct FindOptions {
  bool match_case, whole_words, wildcards, skip_spaces;
  int32_t first_page = 0, last_page = -1;
  char parity = 'A';  // 'A' every page, 'O' odd page indices, 'E' even ones
  // The look of the text to find: a font name (or pattern with '*' and
  // '?'), a size in points, a fill colour 0xRRGGBB; empty, 0 and -1 any.
  std::string font_name;
  float font_size = 0;
  int64_t fill_rgb = -1;
};

struct FoundText {
  int32_t page;      // 0-based
  std::string text;  // the matched characters, UTF-8
  float top, left, bottom, right;  // default user space, y up, before /Rotate
};

// Runs the find to its end over the file's pages; never writes the file.
// 0, or the utility library's error code with the message in
// yzvErrorMessage(). `warnings`, when given, receives what was not
// searched, in page order: a page's text past its complexity limit, a
// paragraph where a pattern with '*' reached its limit.
int FindText(const std::string& pdf, std::string_view pattern, const FindOptions&, std::vector<FoundText>*,
             std::vector<std::string>* warnings = nullptr);

}  // namespace kyv::Qestra

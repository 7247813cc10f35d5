#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Page analysis from a PDF file's path: a page's galleys, paragraphs and
// runs with their boxes, its pictures with captions, its tables, and its
// text in reading order. Boxes are in the page's default user space
// (points, y up, before /Rotate).
namespace kyv::Qestra {

struct AnalysisOptions {
  // Document features; the default is De-hyphenation, Remove Overprint,
  // Drop Caps, Speechmark Recognition, Crop white and Collapse Spaces.
  // 0x10 "Captions", 0x20 "Article Sorting", 0x2000 "Layout",
  // 0x2000000 "Shatter ZWKDocument".
  uint32_t features = 0x740401;
  // A preference file whose "PARAMETERS" section overrides parameters by
  // name; empty for the defaults.
  std::string config_path;
};

struct AnalysedRun {
  std::string text;  // UTF-8; fragment separators dropped, inferred spaces as blanks
  float top, left, bottom, right;
  uint32_t flags;  // word-run bits
};

struct AnalysedParagraph {
  std::vector<AnalysedRun> runs;
  uint32_t reason;  // the break code that started the paragraph
  float top, left, bottom, right;
};

struct AnalysedGalley {
  int32_t id;
  std::string entity;
  int32_t chain_next;  // index into PageAnalysis::galleys, or -1
  int32_t story;
  float top, left, bottom, right;
  std::vector<AnalysedParagraph> paragraphs;
};

struct AnalysedPicture {
  float top, left, bottom, right;
  int32_t caption_galley;  // index into PageAnalysis::galleys, or -1
};

struct AnalysedCell {
  int32_t row, column, row_span, column_span;
  float top, left, bottom, right;
  std::vector<int32_t> galleys;
};

struct AnalysedTable {
  float top, left, bottom, right;
  int32_t rows, columns;
  std::vector<AnalysedCell> cells;
};

struct PageAnalysis {
  std::vector<AnalysedGalley> galleys;  // display-list order
  std::vector<AnalysedPicture> pictures;
  std::vector<AnalysedTable> tables;
  int32_t stories = 0;
  float body_size = 0;
  std::vector<std::string> warnings;  // progress warnings of the analysis
};

// 0, or the utility library's error code with the message in
// yzvErrorMessage().
int AnalysePdfPage(const std::string& pdf, int32_t page_index, const AnalysisOptions& options, PageAnalysis* out);

// The page's text in reading order: a line feed after each paragraph, an
// empty line after each galley, words hyphenated at line ends joined.
int WritePageText(const std::string& pdf, int32_t page_index, const AnalysisOptions& options, std::string* utf8);

}  // namespace kyv::Qestra

#pragma once
// What pagination knows when it writes a dynamic text: page numbers and
// counts (0 while unknown), the last heading of each level and the last
// paragraph text of each style, resolved and pending references, and the
// current section's page numbering.
#include <map>
#include <string>
#include <utility>

#include "Common/Types.h"

namespace kyv {
namespace Layout {

// Where reference targets landed: each target's page as shown and as a
// number.
struct ReferencePageTable {
  std::map<Int32, std::string> texts;
  std::map<Int32, Int32> numbers;
  // The first text of each paragraph style on each page (page counter,
  // style name), for running heads laid out before the page's body.
  std::map<std::pair<Int32, std::string>, std::string> style_texts;
  // The last text of each paragraph style on each page, for running heads
  // that name the page's last heading.
  std::map<std::pair<Int32, std::string>, std::string> last_style_texts;
  // The label of the first heading of each level on each page (page
  // counter, level), for chapter numbers in page numbers.
  std::map<std::pair<Int32, Int32>, std::string> chapter_labels;
  bool operator==(const ReferencePageTable&) const = default;
};

struct DynamicTextTables {
  Int32 page_number = 1;
  Int32 footnote_count = 0;
  Int32 total_pages = 0;
  Int32 section_pages = 0;
  // An estimate the document can give before the total is known (0: none).
  Int32 estimated_total_pages = 0;
  // The section's chapter heading level for page numbers (negative: none)
  // and its page-number format (a list number format).
  Int32 chapter_level = -1;
  UInt8 chapter_separator = 0;  // as the section description's
  UInt8 page_number_format = 1;  // decimal
  std::map<Int32, std::string> last_heading_by_level;
  // The list labels of those headings (their chapter numbers).
  std::map<Int32, std::string> last_label_by_level;
  std::map<std::pair<Int32, Int32>, std::string> first_label_by_page_and_level;
  std::map<std::string, std::string> last_text_by_style;
  // The page each reference target was placed on, as shown (the section's
  // page-number format) and as a number.
  std::map<Int32, std::string> reference_pages;
  std::map<Int32, Int32> reference_page_numbers;
  std::map<std::pair<Int32, std::string>, std::string> first_text_by_page_and_style;
  std::map<std::pair<Int32, std::string>, std::string> last_text_by_page_and_style;
  std::map<Int32, std::string> pending_references;
  // Set when a text depends on something a later pass may change.
  bool needs_another_pass = false;
};

}  // namespace Layout
}  // namespace kyv

#pragma once
// One section (left, centre or right) of a worksheet header or footer for
// one page: a floating box in the header or footer area with one paragraph
// of styled runs, or the section's picture. The spreadsheet converter parses
// the codes (&P, &N, &D, &T, &F, &A, fonts, sizes, colours) into runs; the
// context below is the part of its state this routine reads.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "OOXML/Base/ThemeFonts.h"

namespace kyv {
namespace Layout {
class SimpleFlowDocument;
class DocumentSection;
class SimpleFloatingBox;
}  // namespace Layout
namespace OOXML {

struct HeaderFooterRun {
  std::string font_name;  // "+" major, "-" minor theme font, empty default
  std::string color;      // "RRGGBB", or "TT+0..." for a theme colour
  double font_size = 0;   // 0: not given
  bool bold = false, italic = false, underline = false, strike = false;
  std::string text;
  bool page_number = false;
  bool number_of_pages = false;
  Int32 page_number_offset = 0;
  bool sheet_name = false;
  bool file_name = false;
  bool date = false;
  bool time = false;
  bool line_break = false;
  bool text_run = true;  // clear for a picture
};

// What the spreadsheet converter knows of the sheet and the workbook.
struct SheetPageContext {
  std::optional<Int32> header_distance;  // twips
  std::optional<Int32> footer_distance;
  std::optional<std::string> default_font;
  std::optional<double> default_size;
  Int32 first_page_number_base = 0;
  Int32 pages_laid_out = 0;
  std::string sheet_name;
  std::string file_name;
  std::string date_code;   // the workbook's date format, when the rules pick it
  double date_serial = 0;  // the conversion's date and time
  bool hide_total_pages = false;
  ThemeFontScheme theme_fonts;
  std::array<UInt32, 12> theme_colors{};  // ARGB by theme index
  // By slot: 1 to 3 the header's left, centre and right, 4 to 6 the
  // footer's; sizes in pixels at 96 an inch.
  struct Picture {
    std::string image;  // the image part's name; empty when none
    double width = 0, height = 0;
    std::shared_ptr<const std::vector<UInt8>> bytes;
  };
  std::vector<Picture> pictures;
};

struct HeaderFooterRequest {
  Layout::SimpleFlowDocument* doc = nullptr;
  Layout::DocumentSection* section = nullptr;
  Int32 position = 1;  // 1 left, 2 centre, 3 right
  std::vector<HeaderFooterRun> runs;
  Int32 footer = 0;      // 0 header, 1 footer
  Int32 page_kind = 3;   // 1 first, 2 even, 3 default
  Int32 page_index = 0;  // of the page being built
  const SheetPageContext* sheet = nullptr;
};

// Adds the section's floating box; nothing for an empty run list. Returns
// the box (null when nothing was added).
Layout::SimpleFloatingBox* BuildHeaderFooterSection(const HeaderFooterRequest& request);
// The picture entry a picture run of the section uses, or null.
const SheetPageContext::Picture* HeaderFooterPicture(const HeaderFooterRequest& request);

}  // namespace OOXML
}  // namespace kyv

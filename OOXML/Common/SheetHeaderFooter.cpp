/*
 * Builds the floating box for one header or footer section and picks the picture a section shows.
 * The box is placed from the sheet's distance or the page margin and holds one paragraph, into
 * which the runs are written in order. Each text run gets its own style, then its literal text,
 * then the value of at most one field such as a page number, sheet name or date. Picture runs are
 * skipped here and looked up separately.
 */
#include "OOXML/Common/SheetHeaderFooter.h"

#include <cmath>

#include "Common/DataFormatter/DataFormatter.h"
#include "Common/Exception.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/StyleManager.h"

namespace kyv {
namespace OOXML {
namespace {

UInt32 RunColor(const HeaderFooterRun& run, const SheetPageContext& sheet) {
  const std::string& c = run.color;
  // The theme form is tested first, as it can also be six characters long. "04+000" takes theme
  // entry 4 and ignores what follows the "+0"; an entry that is out of range or 0 gives opaque
  // black.
  if (c.size() >= 4 && c.compare(2, 2, "+0") == 0) {
    UInt32 index = 0;
    if (StringRef(c.data(), 2).HexToUInt32(&index) && index < sheet.theme_colors.size() && sheet.theme_colors[index] != 0)
      return sheet.theme_colors[index] | 0xFF000000u;
    return 0xFF000000u;
  }
  UInt32 rgb = 0;
  // "FF8000" becomes 0xFFFF8000. Text that is too short or not hex falls through to opaque black.
  if (c.size() >= 6 && StringRef(c.data(), 6).HexToUInt32(&rgb)) return 0xFF000000u | rgb;
  return 0xFF000000u;
}

}  // namespace

const SheetPageContext::Picture* HeaderFooterPicture(const HeaderFooterRequest& r) {
  if (r.sheet == nullptr || r.sheet->pictures.empty()) return nullptr;
  const auto& pictures = r.sheet->pictures;
  // A lone picture serves the section whatever its position.
  if (pictures.size() == 1 && !pictures[0].image.empty()) return &pictures[0];
  size_t index = 0;
  if (r.position >= 1 && r.position <= 3) index = static_cast<size_t>(r.position + (r.footer != 0 ? 0 : 3));
  if (index >= pictures.size() || pictures[index].image.empty()) return nullptr;
  return &pictures[index];
}

Layout::SimpleFloatingBox* BuildHeaderFooterSection(const HeaderFooterRequest& r) {
  // These checks come before the area is requested, so an empty run list doesn't leave an empty
  // header or footer behind.
  if (r.runs.empty() || r.doc == nullptr || r.section == nullptr || r.sheet == nullptr) return nullptr;
  const SheetPageContext& sheet = *r.sheet;
  Layout::DocumentSection* area = r.section->GetOrCreateHeaderFooter(r.footer != 0 ? 2 : 1, r.page_kind);
  if (area == nullptr) return nullptr;
  const Layout::SimpleSectionDescription& page = r.doc->GetDefaultSectionDescription();
  Layout::SimpleFloatingBox* box = area->AddFloatingBox(0, Layout::Where(-1));
  box->SetVerticalRange(1);
  box->SetHorizontalRange(2);
  // Distances in twips; the page's margins when the sheet gives none. A
  // footer ends its distance above the page's bottom edge and a header starts
  // its distance below the top edge.
  if (r.footer != 0) {
    // Twips times 0.05 are points, and margins times 0.025 are points too, being in 1/40 point. A
    // distance of 720 twips is 36 points and gives a position of -1440, negative because it is
    // counted up from the bottom edge.
    const double points = sheet.footer_distance ? *sheet.footer_distance * 0.05 : page.margins[3] * 0.025;
    box->SetVerticalAlignment(Layout::AlignmentEnd);
    box->SetYPosition(-static_cast<Int32>(std::nearbyint(points * 40)));
  } else {
    const double points = sheet.header_distance ? *sheet.header_distance * 0.05 : page.margins[1] * 0.025;
    box->SetVerticalAlignment(Layout::AlignmentBegin);
    box->SetYPosition(static_cast<Int32>(std::nearbyint(points * 40)));
  }
  Layout::SimpleBox* inner = box->AddBox(0, Layout::Where(-1));
  Layout::SimpleParagraph* paragraph = inner->AddParagraph(0, Layout::Where(-1));
  // The two numberings differ: the centre position 2 takes justification 3 and the right position
  // 3 takes 2. The left position needs no style of its own.
  if (r.position == 2 || r.position == 3) {
    Layout::SimpleParagraphStyle style;
    style.SetJustification(r.position == 2 ? 3 : 2);
    paragraph->SetStyleReference(r.doc->GetStyleManager().CreateParagraphStyle(style));
  }
  for (size_t i = 0; i < r.runs.size(); ++i) {
    const HeaderFooterRun& run = r.runs[i];
    if (!run.text_run) continue;  // pictures go through HeaderFooterPicture
    // Drops the whole run, including any literal text it carries.
    if (run.number_of_pages && sheet.hide_total_pages) continue;
    Layout::SimpleTextStyle style;
    std::string face = run.font_name;
    // The theme signs are resolved first; only an empty name falls back to the sheet's default
    // font.
    if (face == "+") face = ResolveThemeFont(sheet.theme_fonts, "majorAscii", StringRef()).ToStdString();
    else if (face == "-") face = ResolveThemeFont(sheet.theme_fonts, "minorAscii", StringRef()).ToStdString();
    else if (face.empty()) face = sheet.default_font.value_or("Aptos");
    style.SetFontFace(face);
    style.SetFontSize(run.font_size > 0 ? run.font_size : sheet.default_size.value_or(11.0));
    style.SetColor(Layout::ColorValue{RunColor(run, sheet), false});
    style.SetBold(run.bold).SetItalic(run.italic);
    if (run.underline) style.SetUnderline(1);
    if (run.strike) style.SetStrikeout(true);
    const Layout::StyleRef<Layout::iTextStyle> ref = r.doc->GetStyleManager().CreateTextStyle(style);
    // The literal text and the field value become separate text runs that share this run's style.
    const auto add = [&](const std::string& text) {
      Layout::SimpleTextRun* t = paragraph->AddTextRun(text);
      t->GetTextStyleRef() = ref;
    };
    if (!run.text.empty()) add(run.text);
    if (run.page_number) {
      // The first operand is widened so the whole sum is done in 64 bits. With base and offset 0,
      // page index 2 prints 3.
      add(std::to_string(static_cast<Int64>(run.page_number_offset) + sheet.first_page_number_base + r.page_index + 1));
    } else if (run.number_of_pages) {
      // With base 0, offset 2 and 5 pages laid out, the total is 7 and the marker reads
      // "{{NumberOfPages7,2}}". The offset is written only when it isn't 0.
      const Int64 total = static_cast<Int64>(sheet.first_page_number_base) + run.page_number_offset + sheet.pages_laid_out;
      std::string marker = "{{NumberOfPages" + std::to_string(total);
      if (run.page_number_offset != 0) {
        marker += ',';
        marker += std::to_string(run.page_number_offset);
      }
      try {
        paragraph->AddCommentNode(marker + "}}", 0, Layout::Where(-1));
      } catch (const Common::Exception&) {
        // Without comment nodes the count stays as laid out so far.
      }
      add(std::to_string(total));
    } else if (run.sheet_name) {
      add(sheet.sheet_name);
    } else if (run.file_name) {
      add(sheet.file_name);
    } else if (run.date || run.time) {
      try {
        Common::DataFormatter formatter;
        // If both flags are set, the time format is used.
        const std::string code = run.time ? std::string("h:mm AM/PM") : sheet.date_code.empty() ? "m/d/yyyy" : sheet.date_code;
        add(formatter.Format(sheet.date_serial, 2, code).m_value);
      } catch (const Common::Exception&) {
        // A date the formatter refuses leaves the run empty.
      }
    } else if (!run.line_break) {
      // Reached only by runs without a field. A line feed alone in the last run, or a carriage
      // return alone in any run, is followed by a space. Skipped runs count too, so a line feed
      // before a trailing picture run is not the last.
      if ((i + 1 == r.runs.size() && run.text == "\n") || run.text == "\r") add(" ");
    }
  }
  return box;
}

}  // namespace OOXML
}  // namespace kyv

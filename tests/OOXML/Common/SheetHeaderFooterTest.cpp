// Worksheet header and footer sections built into a section's header or
// footer area for one page.
#include <gtest/gtest.h>

#include <string>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "OOXML/Common/SheetHeaderFooter.h"

namespace kyv {
namespace OOXML {
namespace {

// Holds the document, the sheet and the request together because the request keeps raw pointers to
// the other two. A copied or moved object would still point into the old one. A test may change
// sheet after construction, as the request sees the change when Build runs.
struct Built {
  Built(std::vector<HeaderFooterRun> runs, Int32 position = 2, Int32 footer = 0, Int32 page = 2) {
    sheet.first_page_number_base = 0;
    sheet.pages_laid_out = 5;
    sheet.sheet_name = "Sales";
    sheet.file_name = "book.xlsx";
    sheet.date_serial = 45000;  // 2023-03-15
    sheet.date_code = "yyyy-mm-dd";
    request.doc = &doc;
    request.section = doc.GetCurrentSection();
    request.position = position;
    request.footer = footer;
    request.page_index = page;
    request.sheet = &sheet;
    request.runs = std::move(runs);
  }
  Layout::SimpleFloatingBox* Build() { return BuildHeaderFooterSection(request); }
  std::string Text() {
    // The text is read from the document and not from the box that Build returns, so it shows what
    // really reached the area.
    Layout::DocumentSection* area = doc.GetCurrentSection()->GetHeaderFooter(request.footer != 0 ? 2 : 1, 3);
    std::string out;
    if (area == nullptr) return out;
    // A lambda cannot name itself, so it receives itself as self in order to recurse. Paragraphs
    // give their whole text, and other nodes are searched through their children.
    const auto walk = [&out](const Layout::iContentElement* first, const auto& self) -> void {
      for (const Layout::iContentElement* e = first; e != nullptr; e = e->GetNextSibling()) {
        if (const auto* p = dynamic_cast<const Layout::SimpleParagraph*>(e)) out += p->GetPlainText();
        else if (const Layout::iContentNode* n = e->AsContentNode()) self(n->FirstChild(), self);
      }
    };
    walk(area->FirstChild(), walk);
    return out;
  }
  Layout::SimpleFlowDocument doc;
  SheetPageContext sheet;
  HeaderFooterRequest request;
};

HeaderFooterRun Text(const std::string& t) {
  HeaderFooterRun r;
  r.text = t;
  return r;
}

TEST(SheetHeaderFooter, CodesBecomeTexts) {
  HeaderFooterRun page, pages, name, file, date;
  page.page_number = true;
  pages.number_of_pages = true;
  name.sheet_name = true;
  file.file_name = true;
  date.date = true;
  Built b({Text("Page "), page, Text(" of "), pages, Text(" "), name, Text(" "), file, Text(" "), date});
  ASSERT_NE(b.Build(), nullptr);
  // Page index 2 counts from zero and prints as 3; the 5 is pages_laid_out.
  EXPECT_EQ(b.Text(), "Page 3 of 5 Sales book.xlsx 2023-03-15");
}

TEST(SheetHeaderFooter, HiddenTotalFontsAndPlacement) {
  HeaderFooterRun pages;
  pages.number_of_pages = true;
  Built hidden({Text("of "), pages});
  // Hiding the total drops only the text of that run; the literal text before it stays.
  hidden.sheet.hide_total_pages = true;
  hidden.Build();
  EXPECT_EQ(hidden.Text(), "of ");

  Built footer({Text("x")}, 1, 1);
  footer.sheet.footer_distance = 720;
  Layout::SimpleFloatingBox* box = footer.Build();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetVerticalRange(), 1u);
  EXPECT_EQ(box->GetHorizontalRange(), 2u);
  // The footer hangs from the page's bottom edge, the header from its top.
  EXPECT_EQ(box->GetVerticalAlignment(), Layout::AlignmentEnd);
  // 720 twips are 36 points, and 36 * 40 = 1440 units. The value is negative because the box is
  // aligned to the bottom edge and must move up.
  EXPECT_EQ(box->GetYPosition(), -1440);  // 36 points up
  Built header({Text("x")});
  header.sheet.header_distance = 720;
  Layout::SimpleFloatingBox* top = header.Build();
  EXPECT_EQ(top->GetVerticalAlignment(), Layout::AlignmentBegin);
  EXPECT_EQ(top->GetYPosition(), 1440);

  // Without runs there is nothing to place, so null is returned instead of an empty box.
  EXPECT_EQ(Built({}).Build(), nullptr);
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

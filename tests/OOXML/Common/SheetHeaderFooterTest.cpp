// Worksheet header and footer sections built into a section's header or
// footer area for one page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "OOXML/Common/SheetHeaderFooter.h"

namespace kyv {
namespace OOXML {
namespace {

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
    Layout::DocumentSection* area = doc.GetCurrentSection()->GetHeaderFooter(request.footer != 0 ? 2 : 1, 3);
    std::string out;
    if (area == nullptr) return out;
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
  EXPECT_EQ(b.Text(), "Page 3 of 5 Sales book.xlsx 2023-03-15");
}

TEST(SheetHeaderFooter, HiddenTotalFontsAndPlacement) {
  HeaderFooterRun pages;
  pages.number_of_pages = true;
  Built hidden({Text("of "), pages});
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
  EXPECT_EQ(box->GetYPosition(), -1440);  // 36 points up
  Built header({Text("x")});
  header.sheet.header_distance = 720;
  Layout::SimpleFloatingBox* top = header.Build();
  EXPECT_EQ(top->GetVerticalAlignment(), Layout::AlignmentBegin);
  EXPECT_EQ(top->GetYPosition(), 1440);

  EXPECT_EQ(Built({}).Build(), nullptr);
}

// The images a section's area holds, as "name WxH".
std::string Images(const Layout::iContentNode* area) {
  std::string out;
  std::vector<const Layout::iContentElement*> work;
  if (area != nullptr) work.push_back(area);
  while (!work.empty()) {
    const Layout::iContentElement* e = work.back();
    work.pop_back();
    if (const auto* image = dynamic_cast<const Layout::SimpleImage*>(e)) {
      out += (out.empty() ? "" : " ") + image->GetName() + " " + std::to_string(static_cast<int>(image->GetWidth())) +
             "x" + std::to_string(static_cast<int>(image->GetHeight()));
    } else if (const Layout::iContentNode* n = e->AsContentNode()) {
      for (const Layout::iContentElement* c = n->FirstChild(); c != nullptr; c = c->GetNextSibling()) work.push_back(c);
    }
  }
  return out;
}

// A picture code draws the section's picture: the only entry when there is
// one, else the entry of the section's place (footer left, centre, right
// 1 to 3; header 4 to 6). A missing entry, one without an image, bytes that
// cannot be read or a size that is not positive draw nothing; a size past
// the largest page is cut to it.
TEST(SheetHeaderFooter, PictureCodesDrawTheSectionsPicture) {
  HeaderFooterRun picture;
  picture.text_run = false;
  const auto loader = [](const std::string& name) -> std::shared_ptr<const std::vector<UInt8>> {
    if (name == "/xl/media/unreadable.png") return nullptr;
    return std::make_shared<const std::vector<UInt8>>(std::vector<UInt8>{0x89, 'P', 'N', 'G'});
  };
  using Pictures = std::vector<SheetPageContext::Picture>;
  struct Case {
    const char* name;
    Pictures pictures;
    Int32 position, footer;
    std::string expected;
  };
  const Pictures six = {{"/xl/media/p0.png", 10, 10}, {"/xl/media/p1.png", 11, 11}, {"/xl/media/p2.png", 12, 12},
                        {"/xl/media/p3.png", 13, 13}, {"/xl/media/p4.png", 14, 14}, {"/xl/media/p5.png", 15, 15},
                        {"/xl/media/p6.png", 16, 16}};
  const Case cases[] = {
      {"the only entry", {{"/xl/media/one.png", 72, 36}}, 3, 0, "/xl/media/one.png 72x36"},
      {"footer centre", six, 2, 1, "/xl/media/p2.png 12x12"},
      {"header right", six, 3, 0, "/xl/media/p6.png 16x16"},
      {"no such entry", {{"", 0, 0}, {"/xl/media/p1.png", 11, 11}}, 3, 0, ""},
      {"entry without image", {{"", 0, 0}, {"", 5, 5}}, 1, 1, ""},
      {"unreadable bytes", {{"/xl/media/unreadable.png", 20, 20}}, 1, 0, ""},
      {"zero size", {{"/xl/media/flat.png", 20, 0}}, 1, 0, ""},
      {"huge size", {{"/xl/media/huge.png", 1e12, 30}}, 1, 0, "/xl/media/huge.png 14400x30"},
      {"no pictures", {}, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b({picture}, c.position, c.footer);
    b.sheet.pictures = c.pictures;
    b.sheet.load_image = loader;
    b.Build();
    EXPECT_EQ(Images(b.doc.GetCurrentSection()->GetHeaderFooter(c.footer != 0 ? 2 : 1, 3)), c.expected);
    EXPECT_EQ(b.Text(), "");  // a picture section builds no text runs
  }
  // Without a way to read image parts nothing is drawn.
  Built unloaded({picture});
  unloaded.sheet.pictures = {{"/xl/media/one.png", 72, 36}};
  unloaded.Build();
  EXPECT_EQ(Images(unloaded.doc.GetCurrentSection()->GetHeaderFooter(1, 3)), "");
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

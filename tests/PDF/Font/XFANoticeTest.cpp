// The notice of XFA wrappers: what it writes, and that a one-page wrapper
// shows it in place of its content.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font.h"
#include "PDF/Font/FontImpl.h"
#include "PDF/Font/XFANotice.h"
#include "PDF/PDFDoc.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "support/ContentOps.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

class XFANoticeTest : public LibraryCycleTest {
protected:
  std::vector<testing::ContentOp> Notice(double w, double h) {
    const std::string page = testing::OnePage("", "<< >>");
    PDFDoc doc(page.data(), page.size());
    ElementWriterImpl writer;
    writer.Begin(doc.GetSDFDoc(), false);
    ElementBuilder builder;
    WriteXFANotice(builder, writer, *doc.GetSDFDoc(), Rect(0, 0, w, h));
    const std::string content = writer.GetWrittenText();
    writer.End();
    return testing::ParseContentOps(content);
  }
  static std::vector<const testing::ContentOp*> Find(const std::vector<testing::ContentOp>& ops, const char* op) {
    std::vector<const testing::ContentOp*> found;
    for (const auto& o : ops)
      if (o.op == op) found.push_back(&o);
    return found;
  }
};

TEST_F(XFANoticeTest, LetterPageLayout) {
  const std::vector<testing::ContentOp> ops = Notice(612, 792);
  std::vector<const testing::ContentOp*> tm = Find(ops, "Tm");
  ASSERT_GE(tm.size(), 2u);
  // The heading's baseline 100 below the top.
  EXPECT_EQ(tm[0]->Num(4), 72);
  EXPECT_EQ(tm[0]->Num(5), 692);
  std::vector<const testing::ContentOp*> tj = Find(ops, "Tj");
  ASSERT_FALSE(tj.empty());
  EXPECT_EQ(tj[0]->operands.back(), "Attention");
  // The rule 25 further down, 2 wide, black.
  std::vector<const testing::ContentOp*> m = Find(ops, "m"), l = Find(ops, "l"), w = Find(ops, "w");
  ASSERT_EQ(m.size(), 1u);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(m[0]->Num(0), 72);
  EXPECT_EQ(m[0]->Num(1), 667);
  EXPECT_EQ(l[0]->Num(0), 540);
  EXPECT_EQ(l[0]->Num(1), 667);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0]->Num(0), 2);
  EXPECT_EQ(Find(ops, "S").size(), 1u);
  // Body lines from x 72, under the box top 617, 19.2 apart; the blank lines
  // between the paragraphs stay.
  ASSERT_GE(tm.size(), 6u);
  EXPECT_EQ(tm[1]->Num(4), 72);
  EXPECT_LT(tm[1]->Num(5), 617);
  EXPECT_GT(tm[1]->Num(5), 617 - 19.2);
  EXPECT_NEAR(tm[1]->Num(5) - tm[2]->Num(5), 19.2, 1e-6);
  bool blank = false;
  for (size_t i = 0; i < tj.size(); ++i) blank |= tj[i]->operands.back() == "\n";
  EXPECT_TRUE(blank);
  // Two text objects, both closed.
  EXPECT_EQ(Find(ops, "BT").size(), 2u);
  EXPECT_EQ(Find(ops, "ET").size(), 2u);
}

TEST_F(XFANoticeTest, NarrowPageWritesNoBody) {
  const std::vector<testing::ContentOp> ops = Notice(150, 792);
  // Heading only: W - 144 is less than half the body size.
  EXPECT_EQ(Find(ops, "Tm").size(), 1u);
  EXPECT_EQ(Find(ops, "ET").size(), 2u);
  EXPECT_EQ(Find(ops, "S").size(), 1u);
}

// A page filled black by its content.
std::string Wrapper(const std::string& needs_rendering, int pages) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R " + needs_rendering + " >>",
      pages == 1 ? "<< /Type /Pages /Kids [3 0 R] /Count 1 >>" : "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>",
      "<< /Length 20 >>\nstream\n0 g 0 0 612 792 re f\nendstream",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> >>",
  };
  return testing::PdfFromObjects(objects);
}

TEST_F(XFANoticeTest, OnePageWrappersShowTheNoticeAlone) {
  struct Case {
    const char* catalog;
    int pages;
    bool notice;
  } cases[] = {{"/NeedsRendering true", 1, true},
               {"/NeedsRendering true", 2, false},
               {"/NeedsRendering /true", 1, false},
               {"", 1, false}};
  for (const Case& c : cases) {
    const std::string pdf = Wrapper(c.catalog, c.pages);
    testing::RenderedPage r = testing::RenderFirstPage(pdf);
    ASSERT_FALSE(r.pixels.empty()) << r.errors;
    // Paper in the margin where the content would be black; the rule at
    // y 667 (row 125) from x 72.
    EXPECT_EQ(r.Near(30, 400, 0xFFFFFF, 5), c.notice) << c.catalog << c.pages;
    if (c.notice) {
      EXPECT_TRUE(r.Near(300, 125, 0x000000, 60));
      EXPECT_TRUE(r.Near(300, 160, 0xFFFFFF, 5));
    }
  }
}

// Every standard font made by its table index keeps its own name, and only
// Symbol and ZapfDingbats go without WinAnsiEncoding: an encoding given to
// Symbol would show Latin glyphs for its codes, and Times-Roman without one
// would lose its accented letters.
TEST_F(XFANoticeTest, StandardFontsCarryTheirNamesAndEncodings) {
  const std::string page = testing::OnePage("", "<< >>");
  PDFDoc doc(page.data(), page.size());
  for (const char* name : {"Times-Roman", "Times-Bold", "Helvetica", "Helvetica-Bold", "Courier", "Symbol",
                           "ZapfDingbats"}) {
    const Int32 index = Fnt::FindStandardFont(name);
    ASSERT_GE(index, 0) << name;
    Font font = CreateStandardFont(*doc.GetSDFDoc(), index);
    SDF::Obj* dict = font.GetSDFObj();
    ASSERT_NE(dict, nullptr);
    SDF::Obj* base = dict->FindObj("BaseFont");
    ASSERT_TRUE(base && base->IsName()) << name;
    EXPECT_STREQ(base->GetName(), name);
    const bool own = std::strcmp(name, "Symbol") == 0 || std::strcmp(name, "ZapfDingbats") == 0;
    SDF::Obj* encoding = dict->FindObj("Encoding");
    if (own) {
      EXPECT_EQ(encoding, nullptr) << name;
    } else {
      ASSERT_TRUE(encoding && encoding->IsName()) << name;
      EXPECT_STREQ(encoding->GetName(), "WinAnsiEncoding");
    }
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

// The flow page writer fed with handler calls built here: page boxes and
// unit conversions, paths and their state, clips and groups, text in
// embedded fonts, page-count fields, metadata, and its failures. Saved files
// are judged by qpdf, pdffonts and pdftotext, and drawn by the renderer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "Common/RecursiveSharedMutex.h"
#include "Common/UString.h"
#include "FontSupport/FontDescription.h"
#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/ElementBuilder.h"
#include "PDF/Layout/FlowPathState.h"
#include "PDF/Layout/FlowToPDFFont.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "PDF/GState.h"
#include "PDF/Page.h"
#include "SDF/DocImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SaveTestSupport.h"
#include "support/LibraryCycle.h"
#include "support/PageFixture.h"

namespace kyv {
namespace PDF {
namespace {

using Layout::ConversionRunInfo;
namespace st = SDF::savetest;

const char kSans[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char kSerif[] = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

bool Exists(const char* path) { return !st::ReadFile(path).empty(); }

std::string PageContent(PDFDoc& doc, Int32 n) {
  SDF::Obj* contents = doc.GetPage(n).GetSDFObj()->FindObj("Contents");
  if (contents == nullptr) return std::string();
  if (contents->IsArray()) {
    std::string all;
    for (Int32 i = 0; i < contents->Size(); ++i) all += st::Decoded(contents->GetAt(i)) + "\n";
    return all;
  }
  return st::Decoded(contents);
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Standalone "q" and "Q" operators.
int Operators(const std::string& text, const std::string& op) {
  std::istringstream in(text);
  std::string token;
  int n = 0;
  while (in >> token) n += token == op;
  return n;
}

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Glyph records of `text` (ASCII) in the face at `size` points.
std::vector<FT::cGlyphPos> Glyphs(FT::FreeTypeFace& face, const std::string& text, double size) {
  std::vector<FT::cGlyphPos> out;
  const double upem = face.GetUnitsPerEm();
  Int32 x = 0;
  for (unsigned char c : text) {
    FT::cGlyphPos g{};
    g.glyph = static_cast<Int32>(face.GetGlyphIndex(c));
    g.code = c;
    g.x = x;
    g.advance = static_cast<Int32>(std::lround(face.GetGlyphAdvance(static_cast<UInt32>(g.glyph)) / upem * size * 40));
    x += g.advance;
    out.push_back(g);
  }
  return out;
}

Layout::TextStyleRecord Style(double size, UInt32 argb = 0xFF000000) {
  Layout::TextStyleRecord s;
  s.size = static_cast<Int32>(size * 40);
  s.w6 = static_cast<Int32>(argb);
  return s;
}

class FlowToPDFStreamTest : public LibraryCycleTest {
protected:
  static void Rect(FlowToPDFStream& w, Int32 x, Int32 y, Int32 width, Int32 height, UInt32 fill) {
    w.SetFillColor(fill);
    w.SetStrokeColor(0);
    w.Rect(x, y, width, height);
  }
};

TEST_F(FlowToPDFStreamTest, PagesTakeTheFlowSizeAndTheirBoxes) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.BeginDocument();
  w.BeginPage(24480, 31680);
  EXPECT_DOUBLE_EQ(w.PenX(), 0);
  EXPECT_DOUBLE_EQ(w.PenY(), 792);
  w.MoveBy(400, 800);  // 10 pt right, 20 pt down
  EXPECT_DOUBLE_EQ(w.PenX(), 10);
  EXPECT_DOUBLE_EQ(w.PenY(), 772);
  w.EndPage();
  w.BeginPage(8000, 4000);
  w.EndPage();
  w.EndDocument();
  ASSERT_EQ(doc.GetPageCount(), 2);
  struct Case {
    Int32 page;
    double w, h;
  } cases[] = {{1, 612, 792}, {2, 200, 100}};
  for (const Case& c : cases) {
    SDF::Obj* page = doc.GetPage(c.page).GetSDFObj();
    SDF::Obj* box = page->FindObj("MediaBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetAt(2)->GetNumber(), c.w);
    EXPECT_EQ(box->GetAt(3)->GetNumber(), c.h);
    SDF::Obj* group = page->FindObj("Group");
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->FindObj("S")->GetName(), "Transparency");
    EXPECT_STREQ(group->FindObj("CS")->GetName(), "DeviceRGB");
    EXPECT_FALSE(group->FindObj("I")->GetBool());
    EXPECT_FALSE(group->FindObj("K")->GetBool());
    SDF::Obj* procset = page->FindObj("Resources")->FindObj("ProcSet");
    ASSERT_NE(procset, nullptr);
    EXPECT_EQ(procset->Size(), 5);
  }
  // One group dictionary serves every page.
  EXPECT_EQ(doc.GetPage(1).GetSDFObj()->FindObj("Group"), doc.GetPage(2).GetSDFObj()->FindObj("Group"));
  EXPECT_TRUE(log.Errors().empty());
}

TEST_F(FlowToPDFStreamTest, DrawingBeforeAnyPageOpensALetterPage) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.MoveBy(40, 40);
  EXPECT_EQ(w.PageNumber(), 1);
  EXPECT_DOUBLE_EQ(w.PenY(), 791);
  w.EndDocument();
  ASSERT_EQ(doc.GetPageCount(), 1);
  SDF::Obj* box = doc.GetPage(1).GetSDFObj()->FindObj("MediaBox");
  EXPECT_EQ(box->GetAt(2)->GetNumber(), 612);
  EXPECT_EQ(box->GetAt(3)->GetNumber(), 792);
}

TEST_F(FlowToPDFStreamTest, PathsConvertUnitsAndCloseOnlyAtTheirStart) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(4000, 4000);  // 100 × 100 pt
  w.SetStrokeColor(0xFFFF0000);
  w.SetLineWidth(80);  // 2 pt
  w.MoveBy(400, 400);  // (10, 90)
  w.LineBy(800, 0);    // (30, 90)
  w.LineBy(0, 800);    // (30, 70)
  w.LineBy(-800, -799);  // 0.025 pt short of the start: closes
  w.ClosePath();
  // An open path ends where it ends.
  w.MoveBy(0, 2000);
  w.LineBy(800, 0);
  w.LineBy(-700, -100);
  w.MoveBy(0, 0);
  w.LineBy(0, 0);
  w.EndPage();
  w.EndDocument();
  const std::string content = PageContent(doc, 1);
  EXPECT_NE(content.find("10 90 m"), std::string::npos) << content;
  EXPECT_NE(content.find("30 90 l"), std::string::npos) << content;
  EXPECT_NE(content.find("30 70 l"), std::string::npos) << content;
  EXPECT_NE(content.find("2 w"), std::string::npos) << content;
  EXPECT_NE(content.find("1 0 0 RG"), std::string::npos) << content;
  EXPECT_EQ(Operators(content, "h"), 1) << content;
  EXPECT_EQ(Operators(content, "S"), 2) << content;

  // 0.03 pt away (1.2 flow units cannot be said; 2 units are 0.05 pt).
  PDFDoc open_doc;
  FlowToPDFStream o(open_doc, nullptr);
  o.BeginDocument();
  o.BeginPage(4000, 4000);
  o.SetStrokeColor(0xFF000000);
  o.LineBy(800, 0);
  o.LineBy(-798, 0);
  o.ClosePath();
  o.EndPage();
  o.EndDocument();
  const std::string open_content = PageContent(open_doc, 1);
  EXPECT_EQ(Operators(open_content, "h"), 0) << open_content;
  EXPECT_EQ(Operators(open_content, "S"), 1) << open_content;
}

TEST_F(FlowToPDFStreamTest, CapJoinAndBlendCodes) {
  struct Case {
    Int32 flow, pdf;
  } caps[] = {{1, 1}, {2, 0}, {3, 2}, {0, -1}, {4, -1}};
  for (const Case& c : caps) {
    EXPECT_EQ(FlowPathState::PdfLineCap(c.flow), c.pdf) << c.flow;
    EXPECT_EQ(FlowPathState::PdfLineJoin(c.flow), c.pdf) << c.flow;
  }
  EXPECT_EQ(FlowPathState::PdfBlendMode(1), -1);
  EXPECT_EQ(FlowPathState::PdfBlendMode(2), GState::e_bl_multiply);
  EXPECT_EQ(FlowPathState::PdfBlendMode(9), GState::e_bl_hard_light);
  EXPECT_EQ(FlowPathState::PdfBlendMode(10), -1);

  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(4000, 4000);
  w.SetStrokeColor(0xFF000000);
  const Int32 dashes[2] = {120, 40};
  struct Step {
    Int32 cap, join;
    const char* j_op;
    const char* cap_op;
  } steps[] = {{1, 1, "1 j", "1 J"}, {3, 3, "2 j", "2 J"}, {2, 2, "0 j", "0 J"}};
  for (const Step& s : steps) {
    w.SetLineCap(s.cap);
    w.SetLineJoin(s.join);
    w.SetDashPattern(dashes, 2);
    w.MoveBy(0, 200);
    w.LineBy(400, 0);
  }
  w.SetBlendMode(2);
  w.MoveBy(0, 200);
  w.LineBy(400, 0);
  w.EndPage();
  w.EndDocument();
  const std::string content = PageContent(doc, 1);
  for (const Step& s : steps) {
    EXPECT_NE(content.find(s.j_op), std::string::npos) << s.j_op << "\n" << content;
    EXPECT_NE(content.find(s.cap_op), std::string::npos) << s.cap_op << "\n" << content;
  }
  EXPECT_NE(content.find("[3 1 ] 0 d"), std::string::npos) << content;
  EXPECT_NE(content.find(" gs"), std::string::npos) << content;  // Multiply goes through an ExtGState
}

TEST_F(FlowToPDFStreamTest, FillsRenderWhereTheFlowPlacedThem) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(4000, 4000);  // 100 × 100 pt
  // A red square 20 pt wide, 10 pt from the left and 30 pt from the top.
  Rect(w, 400, 1200, 800, 800, 0xFFFF0000);
  // A half-transparent blue band below it.
  Rect(w, 0, 2800, 4000, 400, 0x800000FF);
  // Alpha 0 paints nothing.
  Rect(w, 2400, 400, 800, 800, 0x0000FF00);
  w.EndPage();
  w.EndDocument();
  const std::string pdf = st::SaveToString(*doc.GetSDFDoc(), 0);
  const testing::RenderedPage page = testing::RenderFirstPage(pdf);
  ASSERT_EQ(page.width, 100);
  EXPECT_TRUE(page.Near(20, 40, {255, 0, 0}, 2));
  EXPECT_TRUE(page.Near(5, 40, {255, 255, 255}, 2));
  EXPECT_TRUE(page.Near(20, 25, {255, 255, 255}, 2));
  EXPECT_TRUE(page.Near(50, 75, {127, 127, 255}, 3));
  EXPECT_TRUE(page.Near(70, 20, {255, 255, 255}, 2));
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(pdf, &report), 0) << report;
  }
}

// A rectangle as recorded path elements, relative to the pen.
std::vector<Layout::uStreamContent> RectElements(Int32 x, Int32 y, Int32 width, Int32 height) {
  std::vector<Layout::uStreamContent> v;
  auto pair = [&](Int32 kind, Int32 a, Int32 b) {
    Layout::uStreamContent head{}, ops{};
    head.m_op_and_int = Layout::OpAndInt{kind, 0};
    ops.m_i32[0] = a;
    ops.m_i32[1] = b;
    v.push_back(head);
    v.push_back(ops);
  };
  pair(Layout::eMoveRelative, x, y);
  pair(Layout::eLineRelative, width, 0);
  pair(Layout::eLineRelative, 0, height);
  pair(Layout::eLineRelative, -width, 0);
  Layout::uStreamContent close{};
  close.m_op_and_int = Layout::OpAndInt{Layout::eClosePath, 0};
  v.push_back(close);
  return v;
}

TEST_F(FlowToPDFStreamTest, ClipsLimitFillsAndEveryGroupIsRestored) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(4000, 4000);
  // Clip group A keeps the left half, B (inside A) the top half.
  const std::vector<Layout::uStreamContent> left = RectElements(0, 0, 2000, 4000);
  const std::vector<Layout::uStreamContent> top = RectElements(0, 0, 4000, 2000);
  w.BeginClipGroup(StringRef("A"), left.data(), static_cast<UInt32>(left.size()));
  w.BeginClipGroup(StringRef("B"), top.data(), static_cast<UInt32>(top.size()));
  Rect(w, 0, 0, 4000, 4000, 0xFFFF0000);
  // Ending A while B is open closes B too, each with its restore.
  w.EndClipGroup(StringRef("A"));
  // Outside both groups: a green band across the bottom.
  Rect(w, 0, 3600, 4000, 400, 0xFF00FF00);
  // A group with an empty list clips nothing and writes no save.
  w.BeginClipGroup(StringRef("empty"), nullptr, 0);
  w.EndClipGroup(StringRef("empty"));
  // An end without its group changes nothing.
  w.EndClipGroup(StringRef("never opened"));
  // SetClipPath inside a transform group stays inside it.
  const Common::Matrix2D shift(1, 0, 0, 1, 400, 0);  // 10 pt right
  w.BeginTransformGroup(StringRef("T"), shift);
  const std::vector<Layout::uStreamContent> corner = RectElements(0, 0, 400, 400);
  w.SetClipPath(corner.data(), static_cast<UInt32>(corner.size()));
  Rect(w, 0, 0, 4000, 4000, 0xFF0000FF);
  w.EndTransformGroup(StringRef("T"));
  // Still open at the end of the page: closed by EndPage.
  w.BeginClipGroup(StringRef("open"), left.data(), static_cast<UInt32>(left.size()));
  w.EndPage();
  w.EndDocument();
  const std::string content = PageContent(doc, 1);
  EXPECT_EQ(Operators(content, "q"), Operators(content, "Q")) << content;
  EXPECT_EQ(Operators(content, "W"), 4) << content;
  const std::string pdf = st::SaveToString(*doc.GetSDFDoc(), 0);
  const testing::RenderedPage page = testing::RenderFirstPage(pdf);
  EXPECT_TRUE(page.Near(25, 25, {255, 0, 0}, 2));      // inside both clips
  EXPECT_TRUE(page.Near(75, 25, {255, 255, 255}, 2));  // outside A
  EXPECT_TRUE(page.Near(25, 75, {255, 255, 255}, 2));  // outside B
  EXPECT_TRUE(page.Near(50, 95, {0, 255, 0}, 2));      // after the groups: unclipped
  EXPECT_TRUE(page.Near(15, 5, {0, 0, 255}, 2));       // the shifted 10 pt corner clip
  EXPECT_TRUE(page.Near(5, 5, {255, 0, 0}, 2));        // left of it: red from before
  EXPECT_TRUE(page.Near(25, 5, {255, 0, 0}, 2));
}

TEST_F(FlowToPDFStreamTest, TransformGroupsActAboutThePen) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(4000, 4000);
  w.MoveBy(2000, 2000);  // the page's centre
  // A quarter turn in the flow's y-down space.
  w.BeginTransformGroup(StringRef("R"), Common::Matrix2D(0, 1, -1, 0, 0, 0));
  Rect(w, 0, 0, 1600, 400, 0xFF000000);  // 40 pt right, 10 pt down before turning
  w.EndTransformGroup(StringRef("R"));
  w.EndPage();
  w.EndDocument();
  const std::string content = PageContent(doc, 1);
  EXPECT_NE(content.find("0 -1 1 0 0 100 cm"), std::string::npos) << content;
  const testing::RenderedPage page = testing::RenderFirstPage(st::SaveToString(*doc.GetSDFDoc(), 0));
  // Turned: the bar runs down from the centre, 10 pt to its left.
  EXPECT_TRUE(page.Near(45, 80, {0, 0, 0}, 2));
  EXPECT_TRUE(page.Near(70, 55, {255, 255, 255}, 2));
}

class FlowTextTest : public FlowToPDFStreamTest {
protected:
  void SetUp() override {
    FlowToPDFStreamTest::SetUp();
    if (!Exists(kSans) || !Exists(kSerif)) GTEST_SKIP() << "Liberation fonts are not installed";
    m_lib = std::make_unique<FT::FreeTypeLibrary>();
    m_sans = m_lib->OpenFaceFromFile(kSans, "", 12 * 64, 72);
    m_serif = m_lib->OpenFaceFromFile(kSerif, "", 12 * 64, 72);
    ASSERT_TRUE(m_sans && m_serif);
  }
  void TearDown() override {
    m_sans.reset();
    m_serif.reset();
    m_lib.reset();
    FlowToPDFStreamTest::TearDown();
  }
  // Writes `text` with its baseline `y` flow units below the page top.
  void Line(FlowToPDFStream& w, FT::FreeTypeFace& face, const std::string& text, double size, Int32 x, Int32 y,
            UInt32 argb = 0xFF000000) {
    FontSupport::FontDescription desc;
    face.Describe(desc);
    w.SetTextStyle(Style(size, argb));
    w.SetFont(desc, Layout::TextMetrics{}, &face);
    w.MoveBy(x, y);
    const std::vector<FT::cGlyphPos> g = Glyphs(face, text, size);
    w.DrawGlyphs(g.data(), static_cast<UInt32>(g.size()));
    w.MoveBy(-x, -y);
  }
  std::string SaveToFile(PDFDoc& doc, const std::string& name) {
    const std::string path = st::TempPath(name);
    st::WriteFile(path, st::SaveToString(*doc.GetSDFDoc(), 0));
    return path;
  }
  // Seven 48 pt H's marked as shaded, under a red-to-blue gradient that runs
  // from the pen over about their length.
  void DrawShadedLetters(FlowToPDFStream& w) {
    Layout::Gradient g;
    g.m_type = Layout::eGradientLinear;
    g.m_geom[1] = -2000;
    g.m_geom[2] = 8000;
    g.m_stops = {{0, 0xFFFF0000}, {1, 0xFF0000FF}};
    w.SetFillGradient(g);
    Layout::TextStyleRecord shaded = Style(48, 0xFF800080);
    shaded.flags = Layout::TextStyleRecord::kGradientFill;
    FontSupport::FontDescription desc;
    m_sans->Describe(desc);
    w.SetTextStyle(shaded);
    w.SetFont(desc, Layout::TextMetrics{}, m_sans.get());
    const std::vector<FT::cGlyphPos> glyphs = Glyphs(*m_sans, "HHHHHHH", 48);
    w.DrawGlyphs(glyphs.data(), static_cast<UInt32>(glyphs.size()));
  }
  // Inked pixels along the letters: red at the first stem, blue at the last.
  static void ExpectRedToBlue(const std::vector<unsigned>& inked) {
    ASSERT_GT(inked.size(), 20u);
    const unsigned first = inked[1], last = inked[inked.size() - 2];
    EXPECT_GT(first >> 16, (first & 0xFF) + 100) << std::hex << first;
    EXPECT_GT(last & 0xFF, (last >> 16) + 100) << std::hex << last;
  }
  std::unique_ptr<FT::FreeTypeLibrary> m_lib;
  std::shared_ptr<FT::FreeTypeFace> m_sans, m_serif;
};

// Glyphs marked as shaded are painted by the fill gradient set before them:
// the shading runs through the letters, which stay text, and the run after
// them is in its own colour again.
TEST_F(FlowTextTest, ShadedGlyphsTakeTheFillGradient) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.BeginDocument();
  w.BeginPage(24480, 31680);
  w.MoveBy(2880, 4000);
  // Red to blue from the pen over 200 pt, about the letters' run.
  DrawShadedLetters(w);
  w.MoveBy(-2880, -4000);
  Line(w, *m_sans, "Plain", 24, 2880, 8000);
  w.EndPage();
  w.EndDocument();
  const std::string path = SaveToFile(doc, "shaded-glyphs.pdf");
  EXPECT_NE(PageContent(doc, 1).find("/Pattern cs"), std::string::npos);
  if (Have("pdftotext")) {
    const std::string text = Shell("pdftotext '" + path + "' -");
    EXPECT_NE(text.find("HHHHHHH"), std::string::npos) << text;
    EXPECT_NE(text.find("Plain"), std::string::npos) << text;
  }
  const testing::RenderedPage page = testing::RenderFirstPage(st::ReadFile(path));
  ASSERT_GT(page.height, 200);
  // Across the middle of the H's: red at the first stem, blue at the last,
  // and between them a blend of both.
  const int row = 100 - 16;
  std::vector<unsigned> inked;
  for (int x = 0; x < page.width; ++x)
    if (page.RGB(x, row) != 0xFFFFFF) inked.push_back(page.RGB(x, row));
  ExpectRedToBlue(inked);
  if (HasFatalFailure()) return;
  const unsigned middle = inked[inked.size() / 2];
  EXPECT_GT(middle >> 16, 60u) << std::hex << middle;
  EXPECT_GT(middle & 0xFF, 60u) << std::hex << middle;
  // The plain line after them is black.
  for (int x = 0; x < page.width; ++x) {
    const unsigned rgb = page.RGB(x, 200 - 8);
    if (rgb != 0xFFFFFF) {
      EXPECT_EQ(rgb >> 16, rgb & 0xFF) << x << ": " << std::hex << rgb;
    }
  }
}

// In a turned group the shading turns with the glyphs: a line turned a
// quarter runs down the page, red at its start and blue at its end.
TEST_F(FlowTextTest, ShadedGlyphsTurnWithTheirGroup) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.BeginDocument();
  w.BeginPage(24480, 31680);
  w.MoveBy(2880, 2880);
  w.BeginTransformGroup(StringRef("R"), Common::Matrix2D(0, 1, -1, 0, 0, 0));
  DrawShadedLetters(w);
  w.EndTransformGroup(StringRef("R"));
  w.EndPage();
  w.EndDocument();
  const testing::RenderedPage page = testing::RenderFirstPage(st::SaveToString(*doc.GetSDFDoc(), 0));
  ASSERT_GT(page.height, 400);
  // Down the middle of the turned H's, right of the pen.
  std::vector<unsigned> inked;
  for (int y = 0; y < page.height; ++y)
    if (page.RGB(72 + 16, y) != 0xFFFFFF) inked.push_back(page.RGB(72 + 16, y));
  ExpectRedToBlue(inked);
}

TEST_F(FlowTextTest, TextIsEmbeddedAndReadsBackInOrder) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.BeginDocument();
  w.BeginPage(24480, 31680);
  Line(w, *m_sans, "Hello flow world", 12, 2880, 2880);
  Line(w, *m_serif, "Second line in serif", 18, 2880, 4000, 0xFF0000FF);
  w.SetFillColor(0xFF000000);
  w.Rect(2880, 4400, 8000, 40);  // a rule between text lines
  Line(w, *m_sans, "Third line", 10, 2880, 5200);
  w.EndPage();
  w.EndDocument();

  // Both fonts are Type 0 fonts over embedded TrueType data and carry the
  // writer's private keys.
  SDF::Obj* fonts = doc.GetPage(1).GetResourceDict()->FindObj("Font");
  ASSERT_NE(fonts, nullptr);
  EXPECT_EQ(fonts->Size(), 2);
  for (auto it = fonts->DictBegin(); it != fonts->DictEnd(); ++it) {
    SDF::Obj* font = it->second;
    EXPECT_STREQ(font->FindObj("Subtype")->GetName(), "Type0");
    EXPECT_TRUE(font->FindObj("_kyvKeepAscentDescentBox")->GetBool());
    EXPECT_EQ(font->FindObj("_kyvGlyphRounding")->GetNumber(), 32);
  }
  const std::string path = SaveToFile(doc, "flow-text.pdf");
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(st::ReadFile(path), &report), 0) << report;
  }
  if (Have("pdffonts")) {
    const std::string fonts_out = Shell("pdffonts '" + path + "'");
    EXPECT_NE(fonts_out.find("LiberationSans"), std::string::npos) << fonts_out;
    EXPECT_NE(fonts_out.find("LiberationSerif"), std::string::npos) << fonts_out;
    std::istringstream lines(fonts_out);
    std::string line;
    int listed = 0;
    while (std::getline(lines, line)) {
      const size_t enc = line.find("Identity-H");
      if (enc == std::string::npos) continue;
      ++listed;
      std::istringstream columns(line.substr(enc + 10));
      std::string emb;
      columns >> emb;
      EXPECT_EQ(emb, "yes") << line;
    }
    EXPECT_EQ(listed, 2) << fonts_out;
  }
  if (Have("pdftotext")) {
    const std::string text = Shell("pdftotext -layout '" + path + "' -");
    const size_t a = text.find("Hello flow world"), b = text.find("Second line in serif"), c = text.find("Third line");
    EXPECT_NE(a, std::string::npos) << text;
    EXPECT_NE(b, std::string::npos) << text;
    EXPECT_NE(c, std::string::npos) << text;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    // Words lie where the flow put them: the first line's box starts at 72 pt.
    const std::string bbox = Shell("pdftotext -bbox '" + path + "' -");
    const size_t hello = bbox.find(">Hello<");
    ASSERT_NE(hello, std::string::npos) << bbox;
    const size_t open = bbox.rfind("<word", hello);
    double xmin = 0, ymax = 0;
    std::sscanf(bbox.c_str() + bbox.find("xMin=\"", open) + 6, "%lf", &xmin);
    std::sscanf(bbox.c_str() + bbox.find("yMax=\"", open) + 6, "%lf", &ymax);
    EXPECT_NEAR(xmin, 72, 1);
    EXPECT_NEAR(ymax, 72 + 12 * 0.2, 3);  // baseline 72 pt down, descent below it
  }
  const testing::RenderedPage page = testing::RenderFirstPage(st::ReadFile(path));
  // Ink of the 18 pt blue line lies between its baseline and its cap height.
  int blue = 0, stray = 0;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const unsigned rgb = page.RGB(x, y);
      if (rgb == 0xFFFFFF) continue;
      const bool bluish = (rgb & 0xFF) > 0x80 && (rgb >> 16) < 0x80;
      if (bluish && y >= 100 - 14 && y <= 100 + 5) ++blue;
      if (x < 72 || y < 72 - 12 || y > 130 + 4) ++stray;
    }
  }
  EXPECT_GT(blue, 100);
  EXPECT_EQ(stray, 0);
  std::remove(path.c_str());
  EXPECT_TRUE(log.Warnings().empty()) << log.Warnings().front();
}

// Each character a font could not show is reported once, with its code,
// the font's family and the first page it was lost on; a private-use
// character, which shows as nothing, by its code alone.
TEST_F(FlowTextTest, MissingGlyphsAreReportedOncePerCharacterAndFont) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.BeginDocument();
  FontSupport::FontDescription desc;
  m_sans->Describe(desc);
  const std::string family = m_sans->GetFamilyName();
  w.BeginPage(24480, 31680);
  w.SetTextStyle(Style(12));
  w.SetFont(desc, Layout::TextMetrics{}, m_sans.get());
  FT::cGlyphPos g[4] = {
      {0, 0, 0, 100, 0x4E00, 0}, {100, 0, 0, 100, 0x4E00, 0}, {200, 0, 36, 100, 'A', 0}, {300, 0, 0, 100, 0xF06C, 0}};
  w.DrawGlyphs(g, 4);
  w.EndPage();
  w.BeginPage(24480, 31680);
  w.SetTextStyle(Style(12));
  w.SetFont(desc, Layout::TextMetrics{}, m_sans.get());
  FT::cGlyphPos h[2] = {{0, 0, 0, 100, 0x4E00, 0}, {100, 0, 0, 100, 0x4E01, 0}};
  w.DrawGlyphs(h, 2);
  w.EndPage();
  w.EndDocument();
  const std::vector<std::string> want = {
      "Failed to encode U+4E00 \"\xE4\xB8\x80\" in font \"" + family + "\" on page 1",
      "Failed to encode U+F06C in font \"" + family + "\" on page 1",
      "Failed to encode U+4E01 \"\xE4\xB8\x81\" in font \"" + family + "\" on page 2",
  };
  EXPECT_EQ(log.Warnings(), want);
}

// Characters the font lacks are drawn as its missing glyph but keep their
// text, between the characters around them, as a reader extracts it.
TEST_F(FlowTextTest, MissingGlyphsKeepTheirText) {
  if (!Have("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.BeginDocument();
  w.BeginPage(24480, 31680);
  FontSupport::FontDescription desc;
  m_sans->Describe(desc);
  w.SetTextStyle(Style(24, 0xFF000000));
  w.SetFont(desc, Layout::TextMetrics{}, m_sans.get());
  const Int32 x = static_cast<Int32>(m_sans->GetGlyphIndex('X'));
  const Int32 y = static_cast<Int32>(m_sans->GetGlyphIndex('Y'));
  // "X", two Thai letters, "Y", and Thai alone after a space.
  FT::cGlyphPos g[7] = {{0, 0, x, 400, 'X', 0},        {400, 0, 0, 400, 0x0E2A, 0}, {800, 0, 0, 400, 0x0E2B, 0},
                        {1200, 0, y, 400, 'Y', 0},     {1600, 0, 0, 400, ' ', 0},   {2400, 0, 0, 400, 0x0E2A, 0},
                        {2800, 0, 0, 400, 0x0E2B, 0}};
  const Int32 space = static_cast<Int32>(m_sans->GetGlyphIndex(' '));
  g[4].glyph = space;
  w.MoveBy(2880, 2880);
  w.DrawGlyphs(g, 7);
  w.EndPage();
  w.EndDocument();
  const std::string path = SaveToFile(doc, "flow-missing-text.pdf");
  const std::string text = Shell("pdftotext -enc UTF-8 '" + path + "' -");
  EXPECT_NE(text.find("X\xE0\xB8\xAA\xE0\xB8\xABY"), std::string::npos) << text;
  EXPECT_NE(text.find(" \xE0\xB8\xAA\xE0\xB8\xAB"), std::string::npos) << text;
  // The loss of the glyphs is still reported.
  ASSERT_EQ(log.Warnings().size(), 2u);
  EXPECT_NE(log.Warnings()[0].find("U+0E2A"), std::string::npos) << log.Warnings()[0];
  std::remove(path.c_str());
}

TEST_F(FlowTextTest, PageCountFieldsShowTheFinalCount) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  for (int p = 0; p < 5; ++p) {
    w.BeginPage(24480, 31680);
    Line(w, *m_sans, "Page", 12, 2880, 2880);
    FontSupport::FontDescription desc;
    m_sans->Describe(desc);
    w.SetTextStyle(Style(12));
    w.SetFont(desc, Layout::TextMetrics{}, m_sans.get());
    w.MoveBy(2880, 3600);
    w.OnSignal(StringRef("{{NumberOfPages99,2}}"));
    const std::vector<FT::cGlyphPos> g = Glyphs(*m_sans, "99", 12);
    w.DrawGlyphs(g.data(), static_cast<UInt32>(g.size()));
    // The same font and size share the form; another size gets its own.
    w.SetTextStyle(Style(p == 0 ? 20 : 12));
    w.OnSignal(StringRef("{{NumberOfPages}}"));
    w.DrawGlyphs(g.data(), static_cast<UInt32>(g.size()));
    w.MoveBy(-2880, -3600);
    w.EndPage();
  }
  w.EndDocument();
  // Offset 2 in a 5-page document shows 7; the plain field shows 5.
  const std::vector<SDF::Obj*> forms = w.PageCountForms();
  ASSERT_EQ(forms.size(), 3u);
  for (SDF::Obj* form : forms) {
    EXPECT_STREQ(form->FindObj("Subtype")->GetName(), "Form");
    EXPECT_EQ(form->FindObj("BBox")->GetAt(3)->GetNumber(), 792);
  }
  const std::string path = SaveToFile(doc, "flow-count.pdf");
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(st::ReadFile(path), &report), 0) << report;
  }
  if (Have("pdftotext")) {
    for (int p = 1; p <= 5; ++p) {
      const std::string text =
          Shell("pdftotext -f " + std::to_string(p) + " -l " + std::to_string(p) + " '" + path + "' -");
      EXPECT_NE(text.find("7"), std::string::npos) << p << ": " << text;
      EXPECT_NE(text.find("5"), std::string::npos) << p << ": " << text;
      EXPECT_EQ(text.find("99"), std::string::npos) << p << ": " << text;
    }
  }
  std::remove(path.c_str());
}

TEST_F(FlowToPDFStreamTest, MetadataLanguageAndProducer) {
  PDFDoc doc;
  doc.GetTrailer()->Put(SDF::Name("Info"), doc.GetSDFDoc()->CreateIndirectDict());
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(4000, 4000);
  w.OnSignal(StringRef("{{version}}2.5"));
  w.OnSignal(StringRef("{{lang}}en-GB"));
  w.OnSignal(StringRef(
      R"({{metadata}}{"title":"Report","author":"Ann","subject":"","keywords":["alpha","","beta",7,"gamma"]})"));
  w.OnSignal(StringRef("{{metadata}}[1,2]"));  // not an object: ignored
  w.EndPage();
  SDF::Obj* info = doc.GetTrailer()->FindObj("Info");
  auto text = [&](const char* key) {
    SDF::Obj* v = info->FindObj(key);
    return v ? v->GetAsPDFText() : std::string("<none>");
  };
  EXPECT_EQ(text("Title"), "Report");
  EXPECT_EQ(text("Author"), "Ann");
  EXPECT_EQ(text("Subject"), "<none>");
  EXPECT_EQ(text("Keywords"), "alpha, beta, gamma");
  EXPECT_EQ(text("Producer").rfind("Tovalis built-in office converter, V", 0), 0u);
  EXPECT_NE(text("Producer").find(", layout engine V2.5\n"), std::string::npos);
  EXPECT_TRUE(doc.GetRoot()->FindObj("ViewerPreferences")->FindObj("DisplayDocTitle")->GetBool());
  EXPECT_EQ(doc.GetRoot()->FindObj("Lang")->GetAsPDFText(), "en-GB");
  // A second page does not write the Producer again.
  info->Erase(SDF::Name("Producer"));
  w.Settings().producer = "Other, V";
  w.BeginPage(4000, 4000);
  w.EndPage();
  w.EndDocument();
  EXPECT_EQ(info->FindObj("Producer"), nullptr);
}

TEST_F(FlowToPDFStreamTest, AnUntakenLockFailsThePageWithAnError) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.Settings().lock_wait_ms = 200;
  Common::RecursiveSharedMutex& mutex = doc.GetSDFDoc()->GetImpl()->GetSharedMutex();
  std::atomic<bool> held{false}, release{false};
  std::thread holder([&] {
    mutex.lock();
    held = true;
    while (!release) std::this_thread::yield();
    mutex.unlock();
  });
  while (!held) std::this_thread::yield();
  w.BeginDocument();
  EXPECT_THROW(w.BeginPage(4000, 4000), Common::Exception);
  EXPECT_TRUE(w.HasFailed());
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_NE(log.Errors()[0].find("page 1 was not written"), std::string::npos) << log.Errors()[0];
  // A cancelled run stops waiting without a failure of its own.
  FlowToPDFStream c(doc, nullptr);
  std::atomic<bool> cancel{true};
  c.SetCancelFlag(&cancel);
  c.BeginDocument();
  EXPECT_NO_THROW(c.BeginPage(4000, 4000));
  EXPECT_FALSE(c.HasFailed());
  release = true;
  holder.join();
  EXPECT_EQ(doc.GetPageCount(), 0);
}

TEST_F(FlowToPDFStreamTest, ACallerReadingTheDocumentLetsTheWriterWork) {
  PDFDoc doc;
  ConversionRunInfo log;
  Common::RecursiveSharedMutex& mutex = doc.GetSDFDoc()->GetImpl()->GetSharedMutex();
  mutex.lock_shared();
  {
    FlowToPDFStream w(doc, &log);
    w.Settings().lock_wait_ms = 50;
    w.BeginDocument();
    EXPECT_NO_THROW(w.BeginPage(4000, 4000));
    w.EndPage();
    w.EndDocument();
  }
  mutex.unlock_shared();
  EXPECT_EQ(doc.GetPageCount(), 1);
  EXPECT_TRUE(log.Errors().empty());
  EXPECT_EQ(mutex.GetThreadLockCount().m_read_count, 0);
  EXPECT_EQ(mutex.GetThreadLockCount().m_write_count, 0);
}

TEST_F(FlowToPDFStreamTest, IncrementalSaveFailuresAreReported) {
  PDFDoc doc;
  // The document's own file is never the target of a flush.
  const std::string own = st::TempPath("flow-own.pdf");
  doc.GetSDFDoc()->GetImpl()->SetFilePath(UString(own, TextEncoding::kUTF8));
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.Settings().incremental_save = true;
  w.Settings().incremental_save_objects = 0;
  w.BeginDocument();
  w.BeginPage(4000, 4000);
  w.EndPage();
  EXPECT_TRUE(log.Warnings().empty());
  EXPECT_TRUE(st::ReadFile(own).empty());
  // A designated output that cannot be written: a warning, and saving stops.
  w.Settings().incremental_save_path = "/nonexistent-folder/flow.pdf";
  w.BeginPage(4000, 4000);
  w.EndPage();
  ASSERT_EQ(log.Warnings().size(), 1u);
  EXPECT_EQ(log.Warnings()[0].rfind("Incremental save failed: ", 0), 0u) << log.Warnings()[0];
  EXPECT_FALSE(w.Settings().incremental_save);
  w.BeginPage(4000, 4000);
  w.EndPage();
  w.EndDocument();
  EXPECT_EQ(doc.GetPageCount(), 3);
  EXPECT_EQ(log.Warnings().size(), 1u);
  EXPECT_TRUE(log.Errors().empty());
}

TEST_F(FlowTextTest, ContentModeWritesIntoTheCallersStream) {
  PDFDoc doc;
  ElementWriterImpl writer;
  writer.Begin(doc.GetSDFDoc(), true);
  FlowToPDFStream w(doc, writer, 1, true);
  w.BeginDocument();
  w.BeginPage(4000, 2000);
  Rect(w, 0, 0, 400, 400, 0xFFFF0000);
  Line(w, *m_sans, "Box", 12, 400, 1200);
  w.EndPage();
  w.EndDocument();
  EXPECT_EQ(doc.GetPageCount(), 0);
  const std::string text = writer.GetWrittenText();
  EXPECT_NE(text.find("0 40 10 10 re"), std::string::npos) << text;
  EXPECT_TRUE(text.find("TJ") != std::string::npos || text.find("Tj") != std::string::npos) << text;
  SDF::Obj* stream = writer.End();
  ASSERT_NE(stream, nullptr);
  EXPECT_NE(stream->FindObj("Resources")->FindObj("Font"), nullptr);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST_F(FlowTextTest, ClustersGetActualTextAndUnmappedGlyphsASupplement) {
  PDFDoc doc;
  FlowToPDFFontFactory factory(doc.GetSDFDoc(), nullptr);
  FlowFontSelection sel;
  ASSERT_TRUE(factory.FontForFace(*m_sans, sel));
  EXPECT_EQ(sel.mode, kFlowGlyphCodes);
  // The same face gives the same font.
  FlowFontSelection again;
  ASSERT_TRUE(factory.FontForFace(*m_sans, again));
  EXPECT_EQ(again.font.GetSDFObj(), sel.font.GetSDFObj());
  EXPECT_EQ(FlowToPDFFontFactory::FaceKey(*m_sans), "LiberationSans [0]");
  // A glyph that the font's ToUnicode does not map.
  UInt32 unmapped = 0;
  for (UInt32 gid = 1; gid < m_sans->GetGlyphCount() && unmapped == 0; ++gid) {
    UInt32 out[4];
    if (sel.font.MapToUnicode(gid, out, 4) == 0) unmapped = gid;
  }
  ASSERT_NE(unmapped, 0u);

  FlowToPDFStream w(doc, nullptr);
  // Untagged, so that the span is the only marked content.
  w.Settings().structure_tag_level = 1;
  w.BeginDocument();
  w.BeginPage(4000, 4000);
  FontSupport::FontDescription desc;
  m_sans->Describe(desc);
  w.SetTextStyle(Style(12));
  w.SetFont(desc, Layout::TextMetrics{}, m_sans.get());
  w.MoveBy(400, 2000);
  const Int32 f = static_cast<Int32>(m_sans->GetGlyphIndex('f'));
  // "f" followed by a glyph that carries no character: one span.
  FT::cGlyphPos cluster[3] = {{0, 0, f, 200, 'f', 0}, {200, 0, f, 200, 0, 0}, {400, 0, static_cast<Int32>(unmapped), 200, 'Q', 0}};
  w.DrawGlyphs(cluster, 3);
  w.EndPage();
  w.EndDocument();
  const std::string content = PageContent(doc, 1);
  EXPECT_EQ(Count(content, "/Span"), 1) << content;
  EXPECT_EQ(Operators(content, "EMC"), 1) << content;
  EXPECT_NE(content.find("/ActualText(f)"), std::string::npos) << content;
  SDF::Obj* font = doc.GetPage(1).GetResourceDict()->FindObj("Font")->DictBegin()->second;
  SDF::Obj* sup = font->FindObj("__toUnicodeSup");
  ASSERT_NE(sup, nullptr);
  EXPECT_EQ(sup->Size(), 1);
  char key[8];
  std::snprintf(key, sizeof key, "%04X", unmapped);
  ASSERT_NE(sup->FindObj(key), nullptr) << key;
  EXPECT_EQ(st::StringOf(sup->FindObj(key)), "Q");
}

TEST_F(FlowTextTest, UnicodeCodedRunsScaleToTheLayoutsAdvances) {
  PDFDoc doc;
  FlowToPDFFontFactory factory(doc.GetSDFDoc(), nullptr);
  FontSupport::FontDescription desc;
  m_sans->Describe(desc);
  FlowFontSelection sel;
  ASSERT_TRUE(factory.FontForDescription(desc, StringRef("no_face"), sel));
  EXPECT_EQ(sel.mode, kFlowUnicodeCodes);
  ElementBuilder builder;
  FlowToPDFFontRun run(builder, nullptr);
  run.SetFont(sel, nullptr);
  run.SetFontSize(10);
  const double em = 10;
  const double w_a = sel.font.GetWidth('a');
  ASSERT_GT(w_a, 0);
  // Advances 10 % wider than the font's widths.
  auto glyph = [&](Int32 x, UInt32 c, double width) {
    FT::cGlyphPos g{};
    g.x = x;
    g.code = static_cast<Int32>(c);
    g.advance = static_cast<Int32>(std::lround(width * 1.1 * em / 1000 * 40));
    return g;
  };
  const FT::cGlyphPos one[1] = {glyph(0, 'a', w_a)};
  EXPECT_DOUBLE_EQ(run.UnicodeRunScale(one, 1, em, nullptr), 1.0);  // one glyph: never scaled
  std::vector<FT::cGlyphPos> four;
  double t = 0, s = 0;
  for (int i = 0; i < 4; ++i) {
    four.push_back(glyph(i * 100, 'a', w_a));
    t += four.back().advance * 0.025 * 1000 / em;
    s += w_a;
  }
  EXPECT_NEAR(run.UnicodeRunScale(four.data(), 4, em, nullptr), t / s, 1e-12);
  // Two glyphs: a third of the way.
  EXPECT_NEAR(run.UnicodeRunScale(four.data(), 2, em, nullptr), (2 * four[0].advance * 0.025 * 100 / (2 * w_a)) / 3 + 2.0 / 3,
              1e-12);
  // A space wider than the font's space carries the difference.
  const double w_space = sel.font.GetWidth(' ');
  std::vector<double> extra;
  FT::cGlyphPos wide[3] = {glyph(0, 'a', w_a), glyph(100, ' ', w_space * 3), glyph(400, 'a', w_a)};
  run.UnicodeRunScale(wide, 3, em, &extra);
  ASSERT_EQ(extra.size(), 3u);
  EXPECT_EQ(extra[0], 0);
  EXPECT_NEAR(extra[1], wide[1].advance * 0.025 * 100 - w_space, 1e-9);

  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(4000, 4000);
  w.SetTextStyle(Style(10));
  w.SetFont(desc, Layout::TextMetrics{}, nullptr);  // no face: a font chosen for the description
  w.MoveBy(400, 2000);
  w.DrawGlyphs(wide, 3);
  w.EndPage();
  w.EndDocument();
  const std::string content = PageContent(doc, 1);
  EXPECT_NE(content.find("TJ"), std::string::npos) << content;
  EXPECT_NE(content.find("\\0 )-"), std::string::npos) << content;  // the space, then its extra
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST_F(FlowToPDFStreamTest, GradientsBecomePatternsAndTranslucentStopsAMask) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(4000, 4000);
  Layout::Gradient g;
  g.m_type = Layout::eGradientLinear;
  g.m_geom[2] = 4000;  // across the page, left to right
  g.m_stops = {{0, 0xFFFF0000}, {1, 0xFF0000FF}};
  w.SetStrokeColor(0);
  w.SetFillGradient(g);
  w.Rect(0, 0, 4000, 2000);
  w.SetFillColor(0xFF00FF00);  // a plain colour drops the gradient
  w.Rect(0, 2000, 4000, 1000);
  Layout::Gradient fading = g;
  fading.m_stops = {{0, 0xFF000000}, {1, 0x00000000}};
  w.SetFillGradient(fading);
  w.Rect(0, 3000, 4000, 1000);
  w.EndPage();
  w.EndDocument();
  const std::string content = PageContent(doc, 1);
  EXPECT_NE(content.find("/Pattern cs"), std::string::npos) << content;
  EXPECT_EQ(Operators(content, "f"), 3) << content;
  SDF::Obj* gstates = doc.GetPage(1).GetResourceDict()->FindObj("ExtGState");
  ASSERT_NE(gstates, nullptr);
  int masks = 0;
  for (auto it = gstates->DictBegin(); it != gstates->DictEnd(); ++it) {
    SDF::Obj* mask = it->second->FindObj("SMask");
    masks += mask != nullptr && mask->IsDict();
  }
  EXPECT_EQ(masks, 1);
  const std::string pdf = st::SaveToString(*doc.GetSDFDoc(), 0);
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(pdf, &report), 0) << report;
  }
  const testing::RenderedPage page = testing::RenderFirstPage(pdf);
  const unsigned left = page.RGB(5, 20), right = page.RGB(94, 20);
  EXPECT_GT(left >> 16, 200u);
  EXPECT_LT(left & 0xFF, 60u);
  EXPECT_GT(right & 0xFF, 200u);
  EXPECT_LT(right >> 16, 60u);
  EXPECT_TRUE(page.Near(50, 60, {0, 255, 0}, 2));
  // The fading band: dark on the left, nearly white on the right.
  EXPECT_LT(page.RGB(3, 90) & 0xFF, 40u);
  EXPECT_GT(page.RGB(96, 90) & 0xFF, 220u);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST_F(FlowToPDFStreamTest, HostileValuesGiveAValidFile) {
  PDFDoc doc;
  ConversionRunInfo log;
  FlowToPDFStream w(doc, &log);
  w.BeginDocument();
  w.BeginPage(-400, 2000000000);  // no width; far too tall
  w.SetLineWidth(-80);
  w.SetMiterLimit(std::nan(""));
  const Int32 zeros[2] = {0, 0};
  w.SetDashPattern(zeros, 2);
  w.SetStrokeColor(0xFF000000);
  w.LineBy(100, 100);
  const Common::Matrix2D bad(std::nan(""), 0, 0, 1, 1e308, 0);
  w.BeginTransformGroup(StringRef("bad"), bad);
  w.LineBy(2147483647, -2147483647 - 1);
  w.EndTransformGroup(StringRef("bad"));
  w.DrawGlyphs(nullptr, 0);
  w.BeginPage(4000, 4000);  // the open page is finished first
  w.EndPage();
  w.EndDocument();
  EXPECT_EQ(doc.GetPageCount(), 2);
  EXPECT_EQ(log.Warnings().size(), 1u);
  SDF::Obj* box = doc.GetPage(1).GetSDFObj()->FindObj("MediaBox");
  EXPECT_EQ(box->GetAt(2)->GetNumber(), 1);
  EXPECT_EQ(box->GetAt(3)->GetNumber(), 14400);
  const std::string content = PageContent(doc, 1);
  EXPECT_EQ(content.find("nan"), std::string::npos) << content;
  EXPECT_EQ(content.find("inf"), std::string::npos) << content;
  EXPECT_EQ(content.find("[0 0 ]"), std::string::npos) << content;  // solid, not a dash of zeros
  EXPECT_NE(content.find("2 w"), std::string::npos) << content;
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(st::SaveToString(*doc.GetSDFDoc(), 0), &report), 0) << report;
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// Letters spread 30 pt apart, in sans, then serif, then sans again: each
// run's position adjustments come from its own font's widths (the two share
// glyph codes, whose widths differ), so every letter lands where it was put.
TEST_F(FlowTextTest, EachFontsRunsAreSpacedByItsOwnWidths) {
  if (!Have("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(24480, 31680);
  const auto spread = [&](FT::FreeTypeFace& face, Int32 y) {
    FontSupport::FontDescription desc;
    face.Describe(desc);
    w.SetTextStyle(Style(24, 0xFF000000));
    w.SetFont(desc, Layout::TextMetrics{}, &face);
    std::vector<FT::cGlyphPos> g = Glyphs(face, "aeo", 24);
    for (size_t i = 0; i < g.size(); ++i) g[i].x = static_cast<Int32>(i) * 1200;
    w.MoveBy(2880, y);
    w.DrawGlyphs(g.data(), static_cast<UInt32>(g.size()));
    w.MoveBy(-2880, -y);
  };
  spread(*m_sans, 2880);
  spread(*m_serif, 5760);
  spread(*m_sans, 8640);
  w.EndPage();
  w.EndDocument();
  const std::string path = SaveToFile(doc, "flow-widths.pdf");
  const std::string bbox = Shell("pdftotext -bbox '" + path + "' -");
  std::vector<double> xs;
  for (size_t at = bbox.find("<word xMin=\""); at != std::string::npos; at = bbox.find("<word xMin=\"", at + 1))
    xs.push_back(std::atof(bbox.c_str() + at + 12));
  ASSERT_EQ(xs.size(), 9u) << bbox;
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], 72 + 30.0 * static_cast<double>(i % 3), 1.0) << i << bbox;
  std::remove(path.c_str());
}

TEST_F(FlowTextTest, TextTakesTheStyleColourElseTheFillColour) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(8000, 4000);
  w.SetFillColor(0xFF00FF00);
  Line(w, *m_sans, "IIII", 40, 400, 1600, 0);  // no text colour: green
  Line(w, *m_sans, "IIII", 40, 400, 3600, 0xFFFF0000);
  w.EndPage();
  w.EndDocument();
  const testing::RenderedPage page = testing::RenderFirstPage(st::SaveToString(*doc.GetSDFDoc(), 0));
  int green = 0, red = 0;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      green += page.RGB(x, y) == 0x00FF00 && y < 45;
      red += page.RGB(x, y) == 0xFF0000 && y > 50;
    }
  }
  EXPECT_GT(green, 100);
  EXPECT_GT(red, 100);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

TEST_F(FlowToPDFStreamTest, ArcsDrawAsCurves) {
  PDFDoc doc;
  FlowToPDFStream w(doc, nullptr);
  w.BeginDocument();
  w.BeginPage(4000, 4000);
  // A disc of radius 20 pt about (50, 50) from two half arcs.
  w.SetStrokeColor(0);
  w.SetFillColor(0xFFFF0000);
  w.MoveBy(1200, 2000);
  Layout::ArcSegment half{800, 800, 1600, 0, 0.0, 3};
  w.ArcBy(half);
  half.dx = -1600;
  w.ArcBy(half);
  w.ClosePath();
  w.MoveBy(-1200, -2000);
  w.EndPage();
  w.EndDocument();
  const std::string content = PageContent(doc, 1);
  EXPECT_GE(Operators(content, "c"), 4) << content;
  const testing::RenderedPage page = testing::RenderFirstPage(st::SaveToString(*doc.GetSDFDoc(), 0));
  EXPECT_TRUE(page.Near(50, 50, {255, 0, 0}, 2));
  EXPECT_TRUE(page.Near(50, 33, {255, 0, 0}, 2));
  EXPECT_TRUE(page.Near(50, 67, {255, 0, 0}, 2));
  EXPECT_TRUE(page.Near(50, 27, {255, 255, 255}, 2));
  EXPECT_TRUE(page.Near(33, 33, {255, 255, 255}, 2));  // outside the circle, inside its square
  EXPECT_TRUE(page.Near(65, 65, {255, 255, 255}, 2));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// Saves after every page: each save subsets the embedded face, while the
// writer goes on drawing the next pages (and, at the end, the page-count
// form) with it. Every page keeps its own words, drawn, in a valid file
// that carries no whole copy of the face's program, whether the increments
// go to a buffer or to a named file.
TEST_F(FlowTextTest, IncrementalSavesKeepEveryPagesText) {
  const std::vector<std::string> words = {"Alpha", "Bravo", "Charlie", "Delta"};
  const std::string target = st::TempPath("flow-incremental.pdf");
  // Mode 0: no incremental saves; 1: increments to a buffer; 2: to the file.
  std::vector<std::string> files;
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    std::remove(target.c_str());
    PDFDoc doc;
    ConversionRunInfo log;
    {
      FlowToPDFStream w(doc, &log);
      w.Settings().incremental_save = mode != 0;
      w.Settings().incremental_save_objects = 0;
      if (mode == 2) w.Settings().incremental_save_path = target;
      w.BeginDocument();
      for (const std::string& word : words) {
        w.BeginPage(24480, 31680);
        Line(w, *m_sans, word, 24, 2880, 2880);
        FontSupport::FontDescription desc;
        m_sans->Describe(desc);
        w.SetTextStyle(Style(12));
        w.SetFont(desc, Layout::TextMetrics{}, m_sans.get());
        w.MoveBy(2880, 4800);
        w.OnSignal(StringRef("{{NumberOfPages}}"));
        const std::vector<FT::cGlyphPos> g = Glyphs(*m_sans, "99", 12);
        w.DrawGlyphs(g.data(), static_cast<UInt32>(g.size()));
        w.MoveBy(-2880, -4800);
        w.EndPage();
      }
      w.EndDocument();
    }
    EXPECT_TRUE(log.Warnings().empty()) << log.Warnings().front();
    std::string bytes;
    if (mode == 2) {
      doc.GetSDFDoc()->Save(UString(target, TextEncoding::kUTF8), SDF::SDFDoc::e_incremental, nullptr, "%PDF-1.7");
      bytes = st::ReadFile(target);
      // After the first save the file takes increments.
      EXPECT_GT(Count(bytes, "%%EOF"), 2);
    } else {
      bytes = st::SaveToString(*doc.GetSDFDoc(), mode == 0 ? 0u : static_cast<UInt32>(SDF::SDFDoc::e_incremental));
    }
    ASSERT_FALSE(bytes.empty());
    files.push_back(bytes);
    if (st::HaveQpdf()) {
      std::string report;
      EXPECT_EQ(st::QpdfCheck(bytes, &report), 0) << report;
    }
    PDFDoc saved(bytes.data(), bytes.size());
    ASSERT_EQ(saved.GetPageCount(), static_cast<Int32>(words.size()));
    PDFDraw draw(72);
    for (Int32 p = 1; p <= saved.GetPageCount(); ++p) {
      // Ink of the 24 pt word on its baseline 72 pt down, and of the count
      // 120 pt down.
      const testing::RenderedPage page = testing::DrawPage(draw, saved.GetPage(p), PDFDraw::kRGB);
      ASSERT_FALSE(page.pixels.empty()) << page.errors;
      int word_ink = 0, count_ink = 0;
      for (int y = 40; y < 125; ++y) {
        for (int x = 72; x < 200; ++x) {
          if (page.RGB(x, y) == 0xFFFFFF) continue;
          (y < 80 ? word_ink : count_ink) += 1;
        }
      }
      EXPECT_GT(word_ink, 50) << "page " << p;
      EXPECT_GT(count_ink, 10) << "page " << p;
    }
    if (Have("pdftotext")) {
      const std::string path = st::TempPath("flow-incremental-check.pdf");
      st::WriteFile(path, bytes);
      for (size_t p = 0; p < words.size(); ++p) {
        const std::string n = std::to_string(p + 1);
        const std::string text = Shell("pdftotext -f " + n + " -l " + n + " '" + path + "' -");
        EXPECT_NE(text.find(words[p]), std::string::npos) << n << ": " << text;
        EXPECT_NE(text.find("4"), std::string::npos) << n << ": " << text;
        EXPECT_EQ(text.find("99"), std::string::npos) << n << ": " << text;
      }
      std::remove(path.c_str());
    }
  }
  // No increment holds the face's whole program (some 400 KB): the saved
  // subsets stay within a few times the file saved once.
  ASSERT_EQ(files.size(), 3u);
  for (int mode = 0; mode < 3; ++mode) RecordProperty("bytes_mode" + std::to_string(mode), static_cast<int>(files[mode].size()));
  for (int mode = 1; mode < 3; ++mode) EXPECT_LT(files[mode].size(), files[0].size() * 4 + 40000) << mode;
  std::remove(target.c_str());
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

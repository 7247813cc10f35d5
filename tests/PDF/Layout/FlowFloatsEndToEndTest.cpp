// Floats, inline pictures, anchors and QR codes on generated documents,
// written through the page writer and read back with pdftotext -bbox and
// pdftoppm at 72 dpi: where the float's ink lands, where the words go
// around it, and that every word comes back once and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "Layout/FlowDocument/ConversionRunInfo.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/FrugalBoxBorder.h"
#include "Layout/FlowDocument/SimpleBorder.h"
#include "Layout/FlowDocument/SimpleBoxBorder.h"
#include "Layout/FlowDocument/SimpleFloats.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTable.h"
#include "Layout/FlowDocument/StyleManager.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/PaginationDescription.h"
#include "Layout/FlowDocument/impl/SimplePagination.h"
#include "PDF/Layout/FlowToPDFStream.h"
#include "PDF/PDFDoc.h"
#include "SDF/SaveTestSupport.h"
#include "support/FlowProviderKit.h"
#include "support/LibraryCycle.h"

namespace kyv {
namespace Layout {
namespace {

namespace st = SDF::savetest;

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
  pclose(p);
  return out;
}

struct Word {
  int page;
  double x0, y0, x1, y1;
  std::string text;
  bool Overlaps(double bx0, double by0, double bx1, double by1, double tol = 0.5) const {
    return x0 < bx1 - tol && x1 > bx0 + tol && y0 < by1 - tol && y1 > by0 + tol;
  }
};

std::vector<Word> ReadWords(const std::string& pdf) {
  std::vector<Word> out;
  const std::string xml = Run("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
  static const std::regex word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  int page = 0;
  size_t pos = 0;
  while (true) {
    const size_t next_page = xml.find("<page ", pos);
    const size_t next_word = xml.find("<word ", pos);
    if (next_word == std::string::npos) break;
    if (next_page != std::string::npos && next_page < next_word) {
      ++page;
      pos = next_page + 1;
      continue;
    }
    const size_t end = xml.find("</word>", next_word);
    std::smatch m;
    const std::string one = xml.substr(next_word, end + 7 - next_word);
    if (std::regex_search(one, m, word))
      out.push_back(Word{page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    pos = end;
  }
  return out;
}

// A page rendered in grey at 72 dpi (one pixel a point).
struct Gray {
  int w = 0, h = 0;
  std::string px;
  int At(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return 255;
    return static_cast<unsigned char>(px[static_cast<size_t>(y) * w + x]);
  }
  bool Dark(int x, int y) const { return At(x, y) < 80; }
};

Gray Render(const std::string& pdf, int page) {
  Gray g;
  const std::string prefix = st::TempPath("flow-floats-ppm");
  std::system(("pdftoppm -r 72 -gray -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
               "' '" + prefix + "'")
                  .c_str());
  std::string image;
  for (const char* fmt : {"%s-%d.pgm", "%s-%02d.pgm", "%s-%03d.pgm"}) {
    char name[512];
    std::snprintf(name, sizeof name, fmt, prefix.c_str(), page);
    image = st::ReadFile(name);
    std::remove(name);
    if (!image.empty()) break;
  }
  int max = 0, consumed = 0;
  if (image.empty() || std::sscanf(image.c_str(), "P5 %d %d %d%n", &g.w, &g.h, &max, &consumed) != 3) return g;
  g.px = image.substr(static_cast<size_t>(consumed) + 1);
  return g;
}

// The dark run through (x, y) on its row and column: the box it spans.
struct Span {
  int x0, x1, y0, y1;
};
Span DarkSpan(const Gray& g, int x, int y) {
  Span s{x, x, y, y};
  while (g.Dark(s.x0 - 1, y)) --s.x0;
  while (g.Dark(s.x1 + 1, y)) ++s.x1;
  while (g.Dark(x, s.y0 - 1)) --s.y0;
  while (g.Dark(x, s.y1 + 1)) ++s.y1;
  return s;
}

bool Paginate(SimpleFlowDocument& flow, iContentHandler& out, ConversionRunInfo& info, Int32* attempts = nullptr) {
  PaginationDescription description(flow.GetDefaultSectionDescription());
  std::unique_ptr<SimplePagination> pagination = flow.CreatePagination(description, out, &info);
  pagination->Core().SetUpFonts(PaginationFontOptions());
  while (pagination->PaginateNextPage()) {
  }
  pagination->Finish();
  (void)attempts;
  return !pagination->Failed();
}

std::string WritePdf(SimpleFlowDocument& flow, const char* name, ConversionRunInfo* run = nullptr) {
  PDF::PDFDoc doc;
  ConversionRunInfo local;
  ConversionRunInfo& info = run != nullptr ? *run : local;
  PDF::FlowToPDFStream writer(doc, &info);
  EXPECT_TRUE(Paginate(flow, writer, info)) << (info.Errors().empty() ? "" : info.Errors()[0]);
  const std::string pdf = st::SaveToString(*doc.GetSDFDoc(), 0);
  if (st::HaveQpdf()) {
    std::string report;
    EXPECT_EQ(st::QpdfCheck(pdf, &report), 0) << report;
  }
  const std::string path = st::TempPath(name);
  st::WriteFile(path, pdf);
  return path;
}

StyleRef<iParagraphStyle> Body(SimpleFlowDocument& flow, double size = 11) {
  StyleRef<iParagraphStyle> s = flow.GetStyleManager().CreateParagraphStyle();
  s->SetFontFace(StringRef("Liberation Serif"));
  s->SetFontSize(size);
  s->SetSuppressAutoHyphens(true);
  s->SetSpaceAfter(4);
  return s;
}

// The numbered word "w<n>".
std::string WordName(int n) {
  std::string s(1, 'w');
  s += std::to_string(n);
  return s;
}

// Numbered words: "w<n>", each once.
std::string Words(int& counter, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    if (!s.empty()) s += ' ';
    s += WordName(counter++);
  }
  return s;
}

// A solid black rectangle of w x h points, as recorded content.
SimpleFixedContentElement* AddSolid(iContentNode& node, double w, double h) {
  SimpleFixedContentElement* e = node.AddFixedContentElement();
  e->SetFrameSide(2, static_cast<Int32>(w * 40));
  e->SetFrameSide(3, static_cast<Int32>(h * 40));
  iContentHandler& sink = e->GetContentSink();
  sink.SetStrokeColor(0);
  sink.SetFillColor(0xFF000000u);
  sink.Rect(0, 0, static_cast<Int32>(w * 40), static_cast<Int32>(h * 40));
  return e;
}

// An empty float at (x, y), w x h points, in wrap mode `mode`.
SimpleFloatingBox* PlaceFloat(iContentNode& node, Int32 mode, double x, double y, double w, double h) {
  SimpleFloatingBox* f = node.AddFloatingBox();
  f->SetSpaceFillingMode(mode);
  f->SetXPosition(static_cast<Int32>(x * 40));
  f->SetYPosition(static_cast<Int32>(y * 40));
  f->SetWidth(static_cast<Int32>(w * 40));
  f->SetHeight(static_cast<Int32>(h * 40));
  return f;
}

SimpleFloatingBox* AddFloat(iContentNode& node, Int32 mode, double x, double y, double w, double h) {
  SimpleFloatingBox* f = PlaceFloat(node, mode, x, y, w, h);
  AddSolid(*f, w, h);
  return f;
}

// In reading order: by page, then line (baseline), then from the left;
// pdftotext's own order takes the text beside a float as a column.
std::vector<Word> InReadingOrder(std::vector<Word> words) {
  std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
    if (a.page != b.page) return a.page < b.page;
    if (std::fabs(a.y1 - b.y1) > 1.0) return a.y1 < b.y1;
    return a.x0 < b.x0;
  });
  return words;
}

const Word* Find(const std::vector<Word>& words, const std::string& text) {
  for (const Word& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

void ExpectAllWordsOnceInOrder(const std::vector<Word>& unordered, int total) {
  const std::vector<Word> words = InReadingOrder(unordered);
  std::vector<int> seen;
  for (const Word& w : words) {
    if (w.text.size() > 1 && w.text[0] == 'w' && std::isdigit(static_cast<unsigned char>(w.text[1])))
      seen.push_back(std::stoi(w.text.substr(1)));
  }
  ASSERT_EQ(static_cast<int>(seen.size()), total);
  for (int i = 0; i < total; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i) << "word " << i;
}

class FlowFloatsTest : public PDF::LibraryCycleTest {
protected:
  void SetUp() override {
    PDF::LibraryCycleTest::SetUp();
    if (!Have("pdftotext") || !Have("pdftoppm")) GTEST_SKIP() << "poppler tools missing";
  }
};

// A float at a page position in each wrap mode: its ink within a point of
// its box; "around" keeps every word off it, "none" behind the text lets
// lines run across it, "not beside" leaves its band empty.
TEST_F(FlowFloatsTest, FloatAtPagePositionInEachWrapMode) {
  struct Case {
    const char* name;
    Int32 mode;
    bool behind;
  };
  const Case cases[] = {{"around", SpaceFillingAround, false},
                        {"none-behind", SpaceFillingNone, true},
                        {"not-beside", SpaceFillingNotBeside, false}};
  for (const Case& c : cases) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    SimpleFloatingBox* f = AddFloat(section, c.mode, 300, 200, 120, 100);
    f->SetIsBehindText(c.behind);
    for (Int32 side = 0; side < 4; ++side) f->SetExtraOuterPadding(side, 9 * 40);
    const StyleRef<iParagraphStyle> body = Body(flow);
    int counter = 0;
    for (int i = 0; i < 12; ++i) section.AddParagraph(body)->AppendText(StringRef(Words(counter, 60)));
    const std::string pdf = WritePdf(flow, "flow-float-page.pdf");
    const std::vector<Word> words = ReadWords(pdf);
    ExpectAllWordsOnceInOrder(words, counter);
    int overlapping = 0, in_band = 0;
    for (const Word& w : words) {
      if (w.page != 1) continue;
      if (w.Overlaps(300, 200, 420, 300)) ++overlapping;
      if ((w.y0 + w.y1) / 2 > 200 && (w.y0 + w.y1) / 2 < 300) ++in_band;
    }
    if (c.mode == SpaceFillingAround) {
      EXPECT_EQ(overlapping, 0) << c.name;
      EXPECT_GT(in_band, 0) << c.name;
    } else if (c.mode == SpaceFillingNone) {
      EXPECT_GT(overlapping, 0) << c.name;
    } else {
      EXPECT_EQ(in_band, 0) << c.name;
    }
    if (c.mode != SpaceFillingNone) {
      const Gray g = Render(pdf, 1);
      ASSERT_GT(g.w, 0);
      const Span s = DarkSpan(g, 360, 250);
      EXPECT_NEAR(s.x0, 300, 1) << c.name;
      EXPECT_NEAR(s.x1 + 1, 420, 1) << c.name;
      EXPECT_NEAR(s.y0, 200, 1) << c.name;
      EXPECT_NEAR(s.y1 + 1, 300, 1) << c.name;
    }
    std::remove(pdf.c_str());
  }
}

// Floats behind the text, whatever their wrap mode, leave every word where
// it stands without them (a watermark behind a letter, a logo under its
// heading), and their ink is still drawn.
TEST_F(FlowFloatsTest, LinesRunAcrossFloatsBehindTheText) {
  const auto layout = [](Int32 mode, bool with_float) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    if (with_float) {
      SimpleFloatingBox* f = AddFloat(section, mode, 200, 150, 200, 250);
      f->SetIsBehindText(true);
      for (Int32 side = 0; side < 4; ++side) f->SetExtraOuterPadding(side, 9 * 40);
      const PolygonVertex cup[] = {{0, 0},       {2400, 0},     {2400, 5600}, {5600, 5600},
                                   {5600, 0},    {8000, 0},     {8000, 10000}, {0, 10000}};
      if (mode == SpaceFillingThrough || mode == SpaceFillingTight) f->SetBoundingPolygonVertices(cup, 8);
    }
    const StyleRef<iParagraphStyle> body = Body(flow);
    int counter = 0;
    for (int i = 0; i < 8; ++i) section.AddParagraph(body)->AppendText(StringRef(Words(counter, 60)));
    const std::string pdf = WritePdf(flow, "flow-float-behind.pdf");
    std::vector<Word> words = ReadWords(pdf);
    ExpectAllWordsOnceInOrder(words, counter);
    Gray g;
    if (with_float) g = Render(pdf, 1);
    std::remove(pdf.c_str());
    return std::make_pair(words, g);
  };
  const std::vector<Word> plain = layout(SpaceFillingAround, false).first;
  ASSERT_FALSE(plain.empty());
  const Int32 modes[] = {SpaceFillingAround, SpaceFillingThrough, SpaceFillingTight, SpaceFillingNotBeside};
  for (const Int32 mode : modes) {
    const auto [words, g] = layout(mode, true);
    ASSERT_EQ(words.size(), plain.size()) << mode;
    for (size_t i = 0; i < words.size(); ++i) {
      EXPECT_EQ(words[i].text, plain[i].text) << mode;
      EXPECT_NEAR(words[i].x0, plain[i].x0, 0.01) << mode << " " << words[i].text;
      EXPECT_NEAR(words[i].y0, plain[i].y0, 0.01) << mode << " " << words[i].text;
    }
    // Words cross the float's box; its ink shows between the lines.
    int across = 0;
    for (const Word& w : words)
      if (w.page == 1 && w.Overlaps(200, 150, 400, 400)) ++across;
    EXPECT_GT(across, 0) << mode;
    ASSERT_GT(g.w, 0);
    int dark = 0;
    for (int y = 152; y < 398; ++y) dark += g.Dark(203, y) ? 1 : 0;
    EXPECT_GT(dark, 100) << mode;
  }
}

// A float whose outline is a cup open at its top: "through" lets lines
// into the hollow, "tight" keeps them to its outer sides; neither puts a
// word on the outline's arms or foot, and every word shows once, in order.
TEST_F(FlowFloatsTest, LinesWrapAFloatsOutline) {
  for (const Int32 mode : {SpaceFillingThrough, SpaceFillingTight}) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    // The box: x 200..440, y 200..400; the hollow: x 260..380 down to 340.
    SimpleFloatingBox* f = PlaceFloat(section, mode, 200, 200, 240, 200);
    const PolygonVertex cup[] = {{0, 0},         {2400, 0},     {2400, 5600}, {7200, 5600},
                                 {7200, 0},      {9600, 0},     {9600, 8000}, {0, 8000}};
    f->SetBoundingPolygonVertices(cup, 8);
    const StyleRef<iParagraphStyle> body = Body(flow);
    int counter = 0;
    for (int i = 0; i < 10; ++i) section.AddParagraph(body)->AppendText(StringRef(Words(counter, 60)));
    const std::string pdf = WritePdf(flow, "flow-float-outline.pdf");
    const std::vector<Word> words = ReadWords(pdf);
    ExpectAllWordsOnceInOrder(words, counter);
    int on_outline = 0, in_hollow = 0, beside = 0;
    for (const Word& w : words) {
      if (w.page != 1) continue;
      if (w.Overlaps(200, 200, 260, 400) || w.Overlaps(380, 200, 440, 400) || w.Overlaps(200, 340, 440, 400))
        ++on_outline;
      const double cx = (w.x0 + w.x1) / 2, cy = (w.y0 + w.y1) / 2;
      if (cx > 260 && cx < 380 && cy > 200 && cy < 340) ++in_hollow;
      if (cy > 200 && cy < 400 && (w.x1 <= 200 || w.x0 >= 440)) ++beside;
    }
    EXPECT_EQ(on_outline, 0) << mode;
    EXPECT_GT(beside, 0) << mode;
    if (mode == SpaceFillingThrough) EXPECT_GT(in_hollow, 0);
    else EXPECT_EQ(in_hollow, 0);
    std::remove(pdf.c_str());
  }
}

// A float anchored in a paragraph goes with it to the next page, and a float
// taller than the room left takes its line there.
TEST_F(FlowFloatsTest, FloatAnchoredInAParagraphMovesWithIt) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  const StyleRef<iParagraphStyle> body = Body(flow);
  int counter = 0;
  // About 45 lines of 11 pt fill a page: the anchor paragraph starts low.
  for (int i = 0; i < 9; ++i) section.AddParagraph(body)->AppendText(StringRef(Words(counter, 55)));
  SimpleParagraph* anchor = section.AddParagraph(body);
  SimpleFloatingBox* f = AddFloat(*anchor, SpaceFillingAround, 0, 0, 100, 300);
  f->SetHorizontalRange(PageArea::Paragraph);
  f->SetVerticalRange(PageArea::Paragraph);
  anchor->AppendText(StringRef(Words(counter, 80)));
  section.AddParagraph(body)->AppendText(StringRef(Words(counter, 40)));
  const std::string pdf = WritePdf(flow, "flow-float-anchor.pdf");
  const std::vector<Word> words = ReadWords(pdf);
  ExpectAllWordsOnceInOrder(words, counter);
  // The anchor paragraph's first word and the float are on the same page,
  // the float at the paragraph's top-left, the words to its right.
  const int first = 9 * 55;
  const Word* w = nullptr;
  for (const Word& x : words)
    if (x.text == WordName(first)) w = &x;
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->page, 2);
  EXPECT_GE(w->x0, 172 - 0.5);
  const Gray g = Render(pdf, w->page);
  const Span s = DarkSpan(g, 122, static_cast<int>(w->y1));
  EXPECT_NEAR(s.x0, 72, 1);
  EXPECT_NEAR(s.x1 + 1, 172, 1);
  EXPECT_NEAR(s.y1 + 1 - s.y0, 300, 1);
  std::remove(pdf.c_str());
}

// A picture in a line makes the line as tall as the picture; words before
// and after it stay on its baseline.
TEST_F(FlowFloatsTest, InlinePictureSetsTheLineHeight) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  const StyleRef<iParagraphStyle> body = Body(flow);
  int counter = 0;
  section.AddParagraph(body)->AppendText(StringRef(Words(counter, 3)));
  SimpleParagraph* p = section.AddParagraph(body);
  p->AppendText(StringRef(Words(counter, 2) + " "));
  AddSolid(*p, 50, 60);
  std::string more(1, ' ');
  more += Words(counter, 2);
  p->AppendText(StringRef(more));
  const std::string pdf = WritePdf(flow, "flow-inline-picture.pdf");
  const std::vector<Word> words = InReadingOrder(ReadWords(pdf));
  ExpectAllWordsOnceInOrder(words, counter);
  ASSERT_EQ(words.size(), 7u);
  // The second line's baseline is at least 60 pt below the first one's.
  EXPECT_GE(words[3].y1 - words[0].y1, 60);
  EXPECT_NEAR(words[4].y1, words[5].y1, 0.5);
  // The picture stands between the words, bottom on the baseline.
  const Gray g = Render(pdf, 1);
  const int mid_x = static_cast<int>((words[4].x1 + words[5].x0) / 2);
  const Span s = DarkSpan(g, mid_x, static_cast<int>(words[4].y1) - 20);
  EXPECT_NEAR(s.x1 + 1 - s.x0, 50, 1);
  EXPECT_NEAR(s.y1 + 1 - s.y0, 60, 1);
  std::remove(pdf.c_str());
}

// Recorded content in a line takes its frame's width; without a frame, the
// explicit bounds given with the recording; without either, none.
TEST_F(FlowFloatsTest, InlineFixedContentTakesItsFrameOrItsBounds) {
  struct Case {
    const char* name;
    double frame_w;   // 0: no frame
    double bounds_w;  // 0: no bounds
    double gap;       // the room it takes between the words
  };
  // The first case measures the two spaces around the element.
  const Case cases[] = {{"neither", 0, 0, 0}, {"frame", 50, 0, 50}, {"bounds", 0, 80, 80}, {"frame over bounds", 50, 80, 50}};
  double spaces = -1;
  for (const Case& c : cases) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    SimpleParagraph* p = flow.GetCurrentSection()->AddParagraph(Body(flow));
    p->AppendText(StringRef("w0 "));
    SimpleFixedContentElement* e = p->AddFixedContentElement();
    if (c.frame_w > 0) {
      e->SetFrameSide(2, static_cast<Int32>(c.frame_w * 40));
      e->SetFrameSide(3, 400);
    }
    if (c.bounds_w > 0) {
      const PaddingX4 bounds(0, 0, static_cast<Int32>(c.bounds_w * 40), 400);
      e->SetExplicitBounds(&bounds);
    }
    p->AppendText(StringRef(" w1"));
    const std::string pdf = WritePdf(flow, "flow-fixed-bounds.pdf");
    const std::vector<Word> words = ReadWords(pdf);
    ExpectAllWordsOnceInOrder(words, 2);
    const Word* w0 = Find(words, "w0");
    const Word* w1 = Find(words, "w1");
    ASSERT_NE(w0, nullptr) << c.name;
    ASSERT_NE(w1, nullptr) << c.name;
    if (spaces < 0) spaces = w1->x0 - w0->x1;
    EXPECT_NEAR(w1->x0 - w0->x1 - spaces, c.gap, 1) << c.name;
    std::remove(pdf.c_str());
  }
}

// A QR code drawn from its modules: the finder pattern's corners.
TEST_F(FlowFloatsTest, QRCodeDrawsItsModules) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  SimpleParagraph* p = section.AddParagraph(Body(flow));
  SimpleImage* qr = p->AddImage();
  qr->SetWidth(116);  // 29 modules of 4 points
  qr->SetQRCode(StringRef("hello"));
  SimpleImage* too_long = p->AddImage();
  too_long->SetWidth(50);
  too_long->SetQRCode(StringRef(std::string(8000, 'x')));
  ConversionRunInfo info;
  const std::string pdf = WritePdf(flow, "flow-qr.pdf", &info);
  bool warned = false;
  for (const std::string& w : info.Warnings()) warned = warned || w.find("QR") != std::string::npos;
  EXPECT_TRUE(warned);
  const Gray g = Render(pdf, 1);
  ASSERT_GT(g.w, 0);
  // The quiet zone is light, the finder's outer ring dark, its gap light.
  int top = -1;
  for (int y = 72; y < 400 && top < 0; ++y)
    if (g.Dark(72 + 16 + 2, y)) top = y;
  ASSERT_GE(top, 0);
  EXPECT_FALSE(g.Dark(72 + 8, top + 2));
  EXPECT_TRUE(g.Dark(72 + 16 + 2, top + 2));
  EXPECT_FALSE(g.Dark(72 + 16 + 6, top + 6));
  EXPECT_TRUE(g.Dark(72 + 16 + 10, top + 10));
  std::remove(pdf.c_str());
}

// A position anchor puts its content at its offset from the anchor point.
TEST_F(FlowFloatsTest, PositionAnchorPlacesItsContentAtItsOffset) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  const StyleRef<iParagraphStyle> body = Body(flow);
  section.AddParagraph(body)->AppendText(StringRef("first"));
  SimplePositionAnchor* a = section.AddPositionAnchor();
  a->SetXPosition(200 * 40);
  a->SetYPosition(100 * 40);
  AddSolid(*a, 30, 30);
  section.AddParagraph(body)->AppendText(StringRef("second"));
  const std::string pdf = WritePdf(flow, "flow-anchor.pdf");
  const std::vector<Word> words = ReadWords(pdf);
  ASSERT_EQ(words.size(), 2u);
  const Gray g = Render(pdf, 1);
  // The anchor takes no room: "second" follows "first" directly.
  EXPECT_LT(words[1].y0 - words[0].y1, 12);
  const int x = 72 + 200 + 15;
  int y = -1;
  for (int yy = 72; yy < 792 && y < 0; ++yy)
    if (g.Dark(x, yy)) y = yy;
  ASSERT_GE(y, 0);
  const Span s = DarkSpan(g, x, y + 15);
  EXPECT_NEAR(s.x0, 272, 1);
  EXPECT_NEAR(s.y1 + 1 - s.y0, 30, 1);
  // 100 pt below where the anchor stands, the foot of the first line.
  EXPECT_NEAR(s.y0, words[0].y1 + 100, 6);
  std::remove(pdf.c_str());
}

// Tabs in a line beside a float stop inside the free interval.
TEST_F(FlowFloatsTest, TabsBesideAFloatStayInTheFreeInterval) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  SimpleFloatingBox* f = AddFloat(section, SpaceFillingAround, 72, 72, 150, 200);
  (void)f;
  const StyleRef<iParagraphStyle> body = Body(flow);
  SimpleParagraph* p = section.AddParagraph(body);
  p->AppendText(StringRef("w0\tw1\tw2"));
  p->AddPositionalTab(3);
  p->AppendText(StringRef("w3"));
  const std::string pdf = WritePdf(flow, "flow-float-tabs.pdf");
  const std::vector<Word> words = InReadingOrder(ReadWords(pdf));
  ExpectAllWordsOnceInOrder(words, 4);
  for (const Word& w : words) {
    EXPECT_GE(w.x0, 222 - 0.5) << w.text;
    EXPECT_LE(w.x1, 540 + 0.5) << w.text;
    EXPECT_LT(w.y1, 272) << w.text;
  }
  // The end tab puts its text flush with the line's end.
  EXPECT_NEAR(words[3].x1, 540, 2);
  std::remove(pdf.c_str());
}

// A float in a table cell stays in its cell, and a float taller than the
// cell's text makes the cell taller.
TEST_F(FlowFloatsTest, FloatInATableCellStaysInsideAndGrowsIt) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  const StyleRef<iParagraphStyle> body = Body(flow);
  SimpleTable* table = section.AddTable();
  table->SetNumColumns(2);
  SimpleTableRow* row = table->AddRow();
  SimpleTableCell* a = row->AddCell();
  SimpleTableCell* b = row->AddCell();
  SimpleParagraph* pa = a->AddParagraph(body);
  SimpleFloatingBox* f = AddFloat(*pa, SpaceFillingAround, 500, 0, 60, 150);
  f->SetHorizontalRange(PageArea::TableCell);
  f->SetVerticalRange(PageArea::Paragraph);
  pa->AppendText(StringRef("w0 w1"));
  b->AddParagraph(body)->AppendText(StringRef("w2"));
  section.AddParagraph(body)->AppendText(StringRef("w3"));
  const std::string pdf = WritePdf(flow, "flow-float-cell.pdf");
  const std::vector<Word> words = ReadWords(pdf);
  ExpectAllWordsOnceInOrder(words, 4);
  const Gray g = Render(pdf, 1);
  // The float's ink: inside the first cell's half of the width.
  int found_x = -1, found_y = -1;
  for (int y = 72; y < 400 && found_x < 0; ++y)
    for (int x = 72; x < 540; ++x)
      if (g.Dark(x, y) && DarkSpan(g, x, y + 5).y1 - y > 100) {
        found_x = x, found_y = y;
        break;
      }
  ASSERT_GE(found_x, 0);
  EXPECT_LE(found_x + 60, 306 + 1);
  // The paragraph after the table starts below the float.
  const Word* after = Find(words, "w3");
  ASSERT_NE(after, nullptr);
  EXPECT_GE(after->y0, found_y + 150 - 1);
  std::remove(pdf.c_str());
}

// The top-left of the leftmost ink in [x0, x1) that runs down at least
// `height` pixels: a float's solid box among lines of text. (-1, -1) none.
std::pair<int, int> TallInk(const Gray& g, int x0, int x1, int height) {
  for (int x = x0; x < x1; ++x) {
    for (int y = 0; y < g.h; ++y) {
      if (!g.Dark(x, y)) continue;
      const Span s = DarkSpan(g, x, y);
      if (s.y1 - s.y0 + 1 >= height) return {x, s.y0};
      y = s.y1;
    }
  }
  return {-1, -1};
}

// A table of two cells 234 pt wide from x 72, with 20 pt of padding: the
// first cell's content starts at x 92.
SimpleTable* PaddedTable(DocumentSection& section) {
  SimpleTable* table = section.AddTable();
  table->SetNumColumns(2);
  table->SetColumnWidth(0, WidthSpec{2, 234});
  table->SetColumnWidth(1, WidthSpec{2, 234});
  table->SetDefaultCellPadding(PaddingX4(800, 800, 800, 800));
  return table;
}

// Floats anchored in a table cell are placed against the cell: its page is
// the cell's box, its content the box less the padding. The cell's text
// wraps them, also the lines above the paragraph the float is anchored in
// (the content is placed again once the float's place is known), the other
// cell's text and the text after the table do not, and the cell is as tall
// as the float reaches.
TEST_F(FlowFloatsTest, FloatsInATableCellArePlacedAgainstTheCell) {
  struct Case {
    const char* name;
    UInt32 hrange, vrange;
    double x, y;      // the float's offsets, points
    int ink_x, ink_y;  // where its ink starts on the page, points from the cell box's top-left
  };
  const Case cases[] = {
      {"page is the cell's box", PageArea::Page, PageArea::Page, 0, 0, 0, 0},
      {"content is inside the padding", PageArea::Content, PageArea::Content, 0, 0, 20, 20},
      {"column with an offset", PageArea::Column, PageArea::Page, 30, 10, 50, 10},
  };
  for (const Case& c : cases) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    const StyleRef<iParagraphStyle> body = Body(flow);
    int counter = 0;
    SimpleTable* table = PaddedTable(section);
    SimpleTableRow* row = table->AddRow();
    SimpleTableCell* a = row->AddCell();
    SimpleTableCell* b = row->AddCell();
    a->AddParagraph(body)->AppendText(StringRef(Words(counter, 12)));
    // Anchored in the cell's second paragraph, standing at its top.
    SimpleParagraph* anchor = a->AddParagraph(body);
    SimpleFloatingBox* f = AddFloat(*anchor, SpaceFillingAround, c.x, c.y, 80, 160);
    f->SetHorizontalRange(c.hrange);
    f->SetVerticalRange(c.vrange);
    anchor->AppendText(StringRef(Words(counter, 12)));
    b->AddParagraph(body)->AppendText(StringRef(Words(counter, 30)));
    section.AddParagraph(body)->AppendText(StringRef(Words(counter, 30)));
    const std::string pdf = WritePdf(flow, "flow-float-in-cell.pdf");
    const std::vector<Word> words = ReadWords(pdf);
    // Every word once (the cells stand side by side: no one reading order).
    std::vector<int> seen(static_cast<size_t>(counter), 0);
    for (const Word& w : words) {
      const int n = std::stoi(w.text.substr(1));
      ASSERT_TRUE(n >= 0 && n < counter) << w.text;
      ++seen[static_cast<size_t>(n)];
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), counter) << c.name;
    const Word* first = Find(words, "w0");
    ASSERT_NE(first, nullptr) << c.name;
    const Gray g = Render(pdf, 1);
    ASSERT_GT(g.w, 0);
    const auto [left, top] = TallInk(g, 60, 306, 150);
    ASSERT_GE(left, 0) << c.name;
    EXPECT_NEAR(left, 72 + c.ink_x, 1.5) << c.name;
    EXPECT_NEAR(top, 72 + c.ink_y, 1.5) << c.name;
    const double fx0 = left, fx1 = left + 80, fy0 = top, fy1 = top + 160;
    int beside = 0;
    for (const Word& w : words) {
      const int n = std::stoi(w.text.substr(1));
      if (n < 24) {
        // The first cell's words: none on the float, some beside it.
        EXPECT_FALSE(w.Overlaps(fx0, fy0, fx1, fy1)) << c.name << " " << w.text;
        if (w.y0 < fy1 && w.y1 > fy0) ++beside;
      } else if (n < 54) {
        // The second cell's words keep to their cell, from its padding on.
        EXPECT_GE(w.x0, 306 + 20 - 1) << c.name << " " << w.text;
        if (n == 24) {
          EXPECT_NEAR(w.y0, first->y0, 1) << c.name;
        }
      } else {
        // After the table: below the float.
        EXPECT_GE(w.y0, fy1) << c.name << " " << w.text;
      }
    }
    EXPECT_GT(beside, 0) << c.name;
    std::remove(pdf.c_str());
  }
}

// A float in a cell that does not fit in the room left on the page goes to
// the next page with its cell, and leaves nothing on this one; a cell
// nested in a cell with floats places its own floats in its own box.
TEST_F(FlowFloatsTest, FloatInACellTravelsWithItsCell) {
  for (const bool nested : {false, true}) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    const StyleRef<iParagraphStyle> body = Body(flow);
    int counter = 0;
    // About 45 lines fill a page: the table starts in its last quarter.
    for (int i = 0; i < 6; ++i) section.AddParagraph(body)->AppendText(StringRef(Words(counter, 60)));
    SimpleTable* table = PaddedTable(section);
    SimpleTableCell* cell = table->AddRow()->AddCell();
    if (nested) {
      SimpleTable* inner = cell->AddTable();
      inner->SetNumColumns(1);
      inner->SetColumnWidth(0, WidthSpec{2, 180});
      cell = inner->AddRow()->AddCell();
    }
    SimpleParagraph* p = cell->AddParagraph(body);
    SimpleFloatingBox* f = AddFloat(*p, SpaceFillingAround, 0, 0, 40, 300);
    f->SetHorizontalRange(PageArea::Content);
    f->SetVerticalRange(PageArea::Paragraph);
    const int cell_first = counter;
    p->AppendText(StringRef(Words(counter, 20)));
    const std::string pdf = WritePdf(flow, "flow-float-cell-travels.pdf");
    const std::vector<Word> words = ReadWords(pdf);
    ExpectAllWordsOnceInOrder(words, counter);
    const Word* first = Find(words, WordName(cell_first));
    ASSERT_NE(first, nullptr) << nested;
    EXPECT_EQ(first->page, 2) << nested;
    const Gray one = Render(pdf, 1), two = Render(pdf, 2);
    ASSERT_GT(two.w, 0);
    EXPECT_LT(TallInk(one, 60, 306, 200).first, 0) << nested;
    const auto [x, y] = TallInk(two, 60, 306, 290);
    EXPECT_GE(x, 72 + 20 - 1) << nested;
    // The cell's words beside the float, not on it.
    for (const Word& w : words) {
      if (w.page != 2) continue;
      EXPECT_FALSE(w.Overlaps(x, y, x + 40, y + 300)) << nested << " " << w.text;
    }
    std::remove(pdf.c_str());
  }
}

// A float wider than its cell starts at the cell's left: word-processing
// documents clip it to the cell (its box, or for older documents its
// width), other documents show it whole. (Older Word tables stand out by
// their cells' padding: the cell runs from x 52 to 286.)
TEST_F(FlowFloatsTest, FloatWiderThanItsCellIsClippedInWordDocuments) {
  struct Case {
    bool word;
    Int32 compat;
    int left, right;  // where the ink starts and ends, points
  };
  const Case cases[] = {{true, 15, 72, 306}, {true, 14, 52, 286}, {false, 15, 72, 72 + 400}};
  for (const Case& c : cases) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    if (c.word) flow.BeginWordProcessingMode();
    flow.SetCompatibilityVersion(c.compat);
    DocumentSection& section = *flow.GetCurrentSection();
    const StyleRef<iParagraphStyle> body = Body(flow);
    int counter = 0;
    SimpleTable* table = PaddedTable(section);
    SimpleTableRow* row = table->AddRow();
    SimpleParagraph* p = row->AddCell()->AddParagraph(body);
    SimpleFloatingBox* f = AddFloat(*p, SpaceFillingAround, 0, 0, 400, 100);
    f->SetHorizontalRange(PageArea::Page);
    f->SetVerticalRange(PageArea::Page);
    p->AppendText(StringRef(Words(counter, 3)));
    row->AddCell()->AddParagraph(body)->AppendText(StringRef(Words(counter, 3)));
    const std::string pdf = WritePdf(flow, "flow-float-cell-clip.pdf");
    const Gray g = Render(pdf, 1);
    ASSERT_GT(g.w, 0);
    const auto [x, y] = TallInk(g, 40, 306, 90);
    ASSERT_GE(x, 0) << c.word << " " << c.compat;
    const Span s = DarkSpan(g, x + 2, y + 50);
    EXPECT_NEAR(s.x0, c.left, 1.5) << c.word << " " << c.compat;
    EXPECT_NEAR(s.x1 + 1, c.right, 1.5) << c.word << " " << c.compat;
    std::remove(pdf.c_str());
  }
}

// A cell's inner margin is its left padding on even pages and its right
// padding on odd ones; the outer margin the other way round.
TEST_F(FlowFloatsTest, FloatInACellsInnerMarginFollowsThePage) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  const StyleRef<iParagraphStyle> body = Body(flow);
  int counter = 0;
  for (int page = 0; page < 2; ++page) {
    if (page == 1) section.AddParagraph(body)->AddSignal(SignalPageBreak);
    SimpleTable* table = PaddedTable(section);
    SimpleParagraph* p = table->AddRow()->AddCell()->AddParagraph(body);
    SimpleFloatingBox* f = AddFloat(*p, SpaceFillingAround, 0, 0, 10, 100);
    f->SetHorizontalRange(PageArea::InnerMargin);
    f->SetHorizontalAlignment(AlignmentBegin);
    f->SetVerticalRange(PageArea::Page);
    p->AppendText(StringRef(Words(counter, 5)));
  }
  const std::string pdf = WritePdf(flow, "flow-float-cell-margin.pdf");
  ExpectAllWordsOnceInOrder(ReadWords(pdf), counter);
  // Page 1 (odd): the right padding strip, from x 72 + 234 - 20. Page 2:
  // the left one, from x 72.
  const int want[2] = {72 + 234 - 20, 72};
  for (int page = 1; page <= 2; ++page) {
    const Gray g = Render(pdf, page);
    ASSERT_GT(g.w, 0);
    EXPECT_NEAR(TallInk(g, 60, 306, 90).first, want[page - 1], 1.5) << "page " << page;
  }
  std::remove(pdf.c_str());
}

// Linked frames fill in slot order whatever order the pagination reaches
// them: the second frame stands first on the page, the text starts in the
// first frame below it and goes on in the second; what is left after the
// last frame is not shown and a warning names the stream.
TEST_F(FlowFloatsTest, LinkedFramesFillInSlotOrder) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  const StyleRef<iParagraphStyle> body = Body(flow);
  auto frame = [&](double height) {
    SimpleBox* box = section.AddBox();
    box->fixed_width = 200 * 40;
    box->fixed_height = static_cast<Int32>(height * 40);
    return box;
  };
  SimpleBox* upper = frame(60);
  section.AddParagraph(body)->AppendText(StringRef("middle"));
  SimpleBox* lower = frame(60);
  IndirectContentStream* head = lower->AddIndirectContentStream(7);
  ASSERT_NE(head, nullptr);
  int counter = 0;
  head->AddParagraph(body)->AppendText(StringRef(Words(counter, 150)));
  IndirectContentStream* second = head->AddMember(*upper);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetListOrder(), 1);
  EXPECT_EQ(head->GetListSize(), 2);
  ConversionRunInfo info;
  const std::string pdf = WritePdf(flow, "flow-linked.pdf", &info);
  const std::vector<Word> words = InReadingOrder(ReadWords(pdf));
  const Word* middle = Find(words, "middle");
  const Word* first = Find(words, "w0");
  ASSERT_NE(middle, nullptr);
  ASSERT_NE(first, nullptr);
  // w0 is in the lower frame, below "middle".
  EXPECT_GT(first->y0, middle->y1);
  // The text goes on in the upper frame: the word after the lower frame's
  // last one stands above "middle".
  int last_lower = -1;
  for (const Word& w : words)
    if (w.text[0] == 'w' && w.y0 > middle->y1) last_lower = std::max(last_lower, std::stoi(w.text.substr(1)));
  ASSERT_GE(last_lower, 0);
  const Word* next = Find(words, WordName(last_lower + 1));
  ASSERT_NE(next, nullptr);
  EXPECT_LT(next->y1, middle->y0);
  // Not every word fits two small frames: the rest is dropped with a warning.
  EXPECT_EQ(Find(words, "w149"), nullptr);
  bool warned = false;
  for (const std::string& w : info.Warnings()) warned = warned || w.find("linked stream 7") != std::string::npos;
  EXPECT_TRUE(warned);
  std::remove(pdf.c_str());
}

// The second frame of a stream stands on page 1, the first on page 2: the
// text starts on page 2 and goes on, in order, in the frame of page 1,
// which the writer fills after its page was written.
TEST_F(FlowFloatsTest, LinkedFrameOnAnEarlierPageIsFilledLater) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  const StyleRef<iParagraphStyle> body = Body(flow);
  auto frame = [&]() {
    SimpleBox* box = section.AddBox();
    box->fixed_width = 200 * 40;
    box->fixed_height = 60 * 40;
    return box;
  };
  SimpleBox* early = frame();
  SimpleParagraph* brk = section.AddParagraph(body);
  brk->AppendText(StringRef("pageone"));
  brk->AddSignal(SignalPageBreak);
  section.AddParagraph(body)->AppendText(StringRef("pagetwo"));
  SimpleBox* late = frame();
  IndirectContentStream* head = late->AddIndirectContentStream(9);
  ASSERT_NE(head, nullptr);
  int counter = 0;
  head->AddParagraph(body)->AppendText(StringRef(Words(counter, 60)));
  ASSERT_NE(head->AddMember(*early), nullptr);
  ConversionRunInfo info;
  const std::string pdf = WritePdf(flow, "flow-linked-deferred.pdf", &info);
  const std::vector<Word> words = InReadingOrder(ReadWords(pdf));
  const Word* first = Find(words, "w0");
  const Word* one = Find(words, "pageone");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(first->page, 2);
  EXPECT_EQ(one->page, 1);
  int last_late = -1;
  for (const Word& w : words)
    if (w.page == 2 && w.text[0] == 'w') last_late = std::max(last_late, std::stoi(w.text.substr(1)));
  ASSERT_GE(last_late, 0);
  const Word* next = Find(words, WordName(last_late + 1));
  ASSERT_NE(next, nullptr) << "the text does not go on in the frame of page 1";
  EXPECT_EQ(next->page, 1);
  // Page 1's frame stands above "pageone".
  EXPECT_LT(next->y1, one->y0);
  for (const std::string& w : info.Warnings()) EXPECT_EQ(w.find("left empty"), std::string::npos) << w;
  std::remove(pdf.c_str());
}

// Two floats anchored in neighbouring paragraphs push each other's text
// about: the page settles, both floats are drawn, no word overlaps either.
TEST_F(FlowFloatsTest, TwoCollidingFloatsSettle) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  const StyleRef<iParagraphStyle> body = Body(flow);
  int counter = 0;
  for (int i = 0; i < 2; ++i) {
    SimpleParagraph* p = section.AddParagraph(body);
    SimpleFloatingBox* f = AddFloat(*p, SpaceFillingAround, i == 0 ? 0 : 300, 20, 168, 120);
    f->SetHorizontalRange(PageArea::Column);
    f->SetVerticalRange(PageArea::Paragraph);
    p->AppendText(StringRef(Words(counter, 120)));
  }
  const std::string pdf = WritePdf(flow, "flow-colliding.pdf");
  const std::vector<Word> words = ReadWords(pdf);
  ExpectAllWordsOnceInOrder(words, counter);
  const Gray g = Render(pdf, 1);
  int floats_found = 0;
  for (int x : {72 + 84, 372 + 84}) {
    for (int y = 72; y < 700; ++y) {
      if (!g.Dark(x, y)) continue;
      const Span s = DarkSpan(g, x, y + 60);
      if (s.y1 + 1 - s.y0 < 110) continue;
      ++floats_found;
      for (const Word& w : words) {
        if (w.page == 1) {
          EXPECT_FALSE(w.Overlaps(s.x0, s.y0, s.x1 + 1, s.y1 + 1)) << w.text;
        }
      }
      break;
    }
  }
  EXPECT_EQ(floats_found, 2);
  std::remove(pdf.c_str());
}

// A matrix lays its children out in columns: with end alignment the
// children of a column end together, the second column after the first
// and the distance between them.
TEST_F(FlowFloatsTest, MatrixAlignsItsCellsInColumns) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  const StyleRef<iParagraphStyle> body = Body(flow);
  SimpleMatrix* m = section.AddMatrix();
  ASSERT_NE(m, nullptr);
  m->SetNumColumns(2);
  m->SetAlignment(3);
  m->SetMinDistanceBetweenColumns(20);
  for (const char* text : {"w0", "w1", "w2xxxxxxxx", "w3"}) m->AddParagraph(body)->AppendText(StringRef(text));
  const std::string pdf = WritePdf(flow, "flow-matrix.pdf");
  const std::vector<Word> words = InReadingOrder(ReadWords(pdf));
  ASSERT_EQ(words.size(), 4u);
  const Word* w0 = Find(words, "w0");
  const Word* w1 = Find(words, "w1");
  const Word* w2 = Find(words, "w2xxxxxxxx");
  const Word* w3 = Find(words, "w3");
  ASSERT_TRUE(w0 && w1 && w2 && w3);
  EXPECT_NEAR(w0->x1, w2->x1, 1);
  EXPECT_NEAR(w1->x1, w3->x1, 1);
  // The columns keep apart (the distance is measured from the cells' own
  // estimate of their text's width).
  EXPECT_GE(w1->x0, w2->x1 + 10);
  EXPECT_NEAR(w0->y1, w1->y1, 0.5);
  EXPECT_GT(w2->y0, w0->y1 - 1);
  std::remove(pdf.c_str());
}

// A float's picture fill covers its box, stretched or tiled, behind the
// text; a float without content shows it all the same.
TEST_F(FlowFloatsTest, FloatPictureFillCoversItsBox) {
  const std::vector<UInt8> png = testing::Png(4, 4, 20, 20, 20);
  struct Case {
    const char* name;
    bool tiled;
  };
  for (const Case c : {Case{"stretched", false}, Case{"tiled", true}}) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    SimpleFloatingBox* f = PlaceFloat(section, SpaceFillingNone, 150, 200, 200, 110);
    f->SetIsBehindText(true);
    ImageFill fill;
    fill.data = png.data();
    fill.length = static_cast<UInt32>(png.size());
    if (c.tiled) {
      // Tiles of 30 x 25 points: the box holds no whole number of them.
      fill.width = 30 * 40;
      fill.height = 25 * 40;
      fill.tiles_x = 2;
      fill.tiles_y = 2;
    }
    f->GetOrCreateBorders().SetBackgroundImage(&fill);
    section.AddParagraph(Body(flow))->AppendText(StringRef("w0 w1"));
    const std::string pdf = WritePdf(flow, "flow-float-fill.pdf");
    const Gray g = Render(pdf, 1);
    ASSERT_GT(g.w, 0) << c.name;
    const Span s = DarkSpan(g, 250, 255);
    EXPECT_NEAR(s.x0, 150, 1) << c.name;
    EXPECT_NEAR(s.x1 + 1, 350, 1) << c.name;
    EXPECT_NEAR(s.y0, 200, 1) << c.name;
    EXPECT_NEAR(s.y1 + 1, 310, 1) << c.name;
    ExpectAllWordsOnceInOrder(ReadWords(pdf), 2);
    std::remove(pdf.c_str());
  }
}

// A float inside a float is placed against the outer one's box (its
// container), or against the page when it asks for the page; the outer
// float's background stays under it.
TEST_F(FlowFloatsTest, FloatInAFloatIsPlacedAgainstItsContainer) {
  struct Case {
    const char* name;
    UInt32 range;
    UInt8 h_align, v_align;
    double x, y;       // the inner float's offset
    double ex, ey;     // where it is expected on the page
    bool local = false;  // the outer float positions its nested floats locally
  };
  // The outer float: 200 x 300 points at (100, 120); the inner one 50 x 40.
  const Case cases[] = {
      {"begin", PageArea::ParentContainer, AlignmentBegin, AlignmentBegin, 0, 0, 100, 120},
      {"centred", PageArea::ParentContainer, AlignmentMiddle, AlignmentMiddle, 0, 0, 175, 250},
      {"end", PageArea::ParentContainer, AlignmentEnd, AlignmentEnd, 0, 0, 250, 380},
      {"offset", PageArea::ParentContainer, AlignmentNone, AlignmentNone, 20, 30, 120, 150},
      {"page", PageArea::Page, AlignmentNone, AlignmentNone, 400, 500, 400, 500},
      {"page, locally", PageArea::Page, AlignmentNone, AlignmentNone, 10, 20, 110, 140, true},
      {"content, locally", PageArea::Content, AlignmentEnd, AlignmentEnd, 0, 0, 250, 380, true},
  };
  for (const Case& c : cases) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    SimpleFloatingBox* outer = PlaceFloat(section, SpaceFillingNone, 100, 120, 200, 300);
    outer->SetPositionNestedFloatsLocally(c.local);
    // A light background shows that the outer box is drawn under the inner.
    outer->GetOrCreateBorders().SetBackground(0xFFC0C0C0u);
    SimpleFloatingBox* inner = AddFloat(*outer, SpaceFillingNone, c.x, c.y, 50, 40);
    inner->SetHorizontalRange(c.range);
    inner->SetVerticalRange(c.range);
    inner->SetHorizontalAlignment(c.h_align);
    inner->SetVerticalAlignment(c.v_align);
    section.AddParagraph(Body(flow))->AppendText(StringRef("w0"));
    const std::string pdf = WritePdf(flow, "flow-float-in-float.pdf");
    const Gray g = Render(pdf, 1);
    ASSERT_GT(g.w, 0) << c.name;
    const Span s = DarkSpan(g, static_cast<int>(c.ex) + 25, static_cast<int>(c.ey) + 20);
    EXPECT_NEAR(s.x0, c.ex, 1) << c.name;
    EXPECT_NEAR(s.x1 + 1, c.ex + 50, 1) << c.name;
    EXPECT_NEAR(s.y0, c.ey, 1) << c.name;
    EXPECT_NEAR(s.y1 + 1, c.ey + 40, 1) << c.name;
    // The outer background where the inner float is not.
    const int light = g.At(110, 410);
    EXPECT_GT(light, 150) << c.name;
    EXPECT_LT(light, 230) << c.name;
    std::remove(pdf.c_str());
  }
}

// Text in a float centred or put at the foot of the float that holds it
// lands there by its laid-out height, not an estimate.
TEST_F(FlowFloatsTest, TextFloatAlignsInItsContainerByItsHeight) {
  for (const UInt8 align : {AlignmentMiddle, AlignmentEnd}) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    SimpleFloatingBox* outer = PlaceFloat(section, SpaceFillingNone, 100, 100, 300, 400);
    SimpleFloatingBox* text = outer->AddFloatingBox();
    text->SetSpaceFillingMode(SpaceFillingNone);
    text->SetWidth(300 * 40);
    text->SetHorizontalRange(PageArea::ParentContainer);
    text->SetVerticalRange(PageArea::ParentContainer);
    text->SetVerticalAlignment(align);
    StyleRef<iParagraphStyle> body = Body(flow);
    body->SetSpaceAfter(0);
    int counter = 0;
    // Four lines or so at 11 pt.
    text->AddParagraph(body)->AppendText(StringRef(Words(counter, 40)));
    const std::string pdf = WritePdf(flow, "flow-float-text-align.pdf");
    const std::vector<Word> words = InReadingOrder(ReadWords(pdf));
    ExpectAllWordsOnceInOrder(words, counter);
    ASSERT_FALSE(words.empty());
    const double top = words.front().y0, bottom = words.back().y1;
    EXPECT_GT(bottom - top, 30);
    if (align == AlignmentMiddle) {
      EXPECT_NEAR((top + bottom) / 2, 300, 4);
    } else {
      // The last line's box ends at the foot; its glyphs may reach a
      // little below.
      EXPECT_NEAR(bottom, 500, 5);
    }
    std::remove(pdf.c_str());
  }
}

// Floats nested far deeper than any file needs end at the nesting limit:
// the page is written, the outer floats are drawn.
TEST_F(FlowFloatsTest, DeeplyNestedFloatsEndAtTheLimit) {
  SimpleFlowDocument flow;
  DocumentSection& section = *flow.GetCurrentSection();
  iContentNode* at = &section;
  // The model takes 256 levels; the layout stops far sooner.
  for (int i = 0; i < 200; ++i) {
    SimpleFloatingBox* f = at->AddFloatingBox();
    f->SetSpaceFillingMode(SpaceFillingNone);
    f->SetXPosition(i == 0 ? 100 * 40 : 0);
    f->SetYPosition(i == 0 ? 100 * 40 : 0);
    f->SetWidth(100 * 40);
    f->SetHeight(100 * 40);
    if (i == 0) AddSolid(*f, 10, 10);
    at = f;
  }
  AddSolid(*at, 100, 100);
  section.AddParagraph(Body(flow))->AppendText(StringRef("w0"));
  const std::string pdf = WritePdf(flow, "flow-float-deep.pdf");
  const Gray g = Render(pdf, 1);
  ASSERT_GT(g.w, 0);
  EXPECT_TRUE(g.Dark(105, 105));
  std::remove(pdf.c_str());
}

// Right-to-left lines keep clear of floats as left-to-right ones do, on
// either side of the column; every word still comes once.
TEST_F(FlowFloatsTest, RightToLeftTextWrapsAroundAFloat) {
  for (const double x : {72.0, 390.0}) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    AddFloat(section, SpaceFillingAround, x, 150, 150, 120);
    StyleRef<iParagraphStyle> body = Body(flow);
    body->SetDisplayRtl(true);
    int counter = 0;
    for (int i = 0; i < 6; ++i) section.AddParagraph(body)->AppendText(StringRef(Words(counter, 50)));
    const std::string pdf = WritePdf(flow, "flow-float-rtl.pdf");
    const std::vector<Word> words = ReadWords(pdf);
    std::vector<int> seen;
    int beside = 0;
    for (const Word& w : words) {
      if (w.text.size() < 2 || w.text[0] != 'w') continue;
      seen.push_back(std::stoi(w.text.substr(1)));
      if (w.page != 1) continue;
      EXPECT_FALSE(w.Overlaps(x, 150, x + 150, 270)) << w.text << " at " << x;
      if ((w.y0 + w.y1) / 2 > 160 && (w.y0 + w.y1) / 2 < 260) ++beside;
    }
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(static_cast<int>(seen.size()), counter) << x;
    for (int i = 0; i < counter; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i) << x;
    EXPECT_GT(beside, 0) << x;
    std::remove(pdf.c_str());
  }
}

// A float inside a frame under a transform (a turned text box) is placed
// against the frame and drawn under the transform with it.
TEST_F(FlowFloatsTest, FloatInATransformedFrameIsPlacedAgainstTheFrame) {
  struct Case {
    const char* name;
    Common::Matrix2D matrix;
    double ex, ey;  // where the inner float's top-left lands on the page
  };
  // The frame is 200 x 200 at (100, 100); the inner float 50 x 40, centred.
  const Case cases[] = {
      {"identity", Common::Matrix2D(1, 0, 0, 1, 0, 0), 175, 180},
      {"moved", Common::Matrix2D(1, 0, 0, 1, 30 * 40, 20 * 40), 205, 200},
  };
  for (const Case& c : cases) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    SimpleFloatingBox* outer = PlaceFloat(section, SpaceFillingNone, 100, 100, 200, 200);
    SimpleTransformAnchor* turn = outer->AddTransformAnchor();
    turn->SetMatrix(c.matrix);
    SimpleFixedContentElement* frame = turn->AddFixedContentElement();
    frame->SetFrameSide(2, 200 * 40);
    frame->SetFrameSide(3, 200 * 40);
    SimpleFloatingBox* inner = AddFloat(*frame, SpaceFillingNone, 0, 0, 50, 40);
    inner->SetHorizontalRange(PageArea::ParentContainer);
    inner->SetVerticalRange(PageArea::ParentContainer);
    inner->SetHorizontalAlignment(AlignmentMiddle);
    inner->SetVerticalAlignment(AlignmentMiddle);
    section.AddParagraph(Body(flow))->AppendText(StringRef("w0"));
    const std::string pdf = WritePdf(flow, "flow-float-in-frame.pdf");
    const Gray g = Render(pdf, 1);
    ASSERT_GT(g.w, 0) << c.name;
    const Span s = DarkSpan(g, static_cast<int>(c.ex) + 25, static_cast<int>(c.ey) + 20);
    EXPECT_NEAR(s.x0, c.ex, 1) << c.name;
    EXPECT_NEAR(s.x1 + 1, c.ex + 50, 1) << c.name;
    EXPECT_NEAR(s.y0, c.ey, 1) << c.name;
    EXPECT_NEAR(s.y1 + 1, c.ey + 40, 1) << c.name;
    std::remove(pdf.c_str());
  }
}

// A page-spanning float whose text is longer than the room below its
// anchor shows the first part down to the content's foot and the rest at
// the top of the next page, every word once and in order; the text after
// the float follows its rest.
TEST_F(FlowFloatsTest, PageSpanningFloatContinuesOnTheNextPage) {
  struct Case {
    int paragraphs;  // of 50 words, about ten lines each at 200 pt
    int last_page;   // where the float's text ends, at least
  };
  const Case cases[] = {{10, 2}, {25, 3}};
  for (const Case& c : cases) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    const StyleRef<iParagraphStyle> body = Body(flow);
    int counter = 0;
    section.AddParagraph(body)->AppendText(StringRef(Words(counter, 20)));
    SimpleFloatingBox* f = section.AddFloatingBox();
    f->SetSpaceFillingMode(SpaceFillingAround);
    f->SetHorizontalRange(PageArea::Column);
    f->SetVerticalRange(PageArea::Paragraph);
    f->SetWidth(200 * 40);
    f->SetIsPageSpanning(true);
    for (int i = 0; i < c.paragraphs; ++i) f->AddParagraph(body)->AppendText(StringRef(Words(counter, 50)));
    const int after = counter;
    section.AddParagraph(body)->AppendText(StringRef(Words(counter, 20)));
    const std::string pdf = WritePdf(flow, "flow-float-spanning.pdf");
    const std::vector<Word> words = ReadWords(pdf);
    ExpectAllWordsOnceInOrder(words, counter);
    const Word* first = Find(words, WordName(20));
    const Word* last = Find(words, WordName(after - 1));
    const Word* next = Find(words, WordName(after));
    ASSERT_NE(first, nullptr) << c.paragraphs;
    ASSERT_NE(last, nullptr) << c.paragraphs;
    ASSERT_NE(next, nullptr) << c.paragraphs;
    EXPECT_EQ(first->page, 1) << c.paragraphs;
    EXPECT_NEAR(first->x0, 72, 1) << c.paragraphs;
    EXPECT_GE(last->page, c.last_page) << c.paragraphs;
    EXPECT_EQ(next->page, last->page) << c.paragraphs;
    EXPECT_GT(next->y0, last->y0 + 5) << c.paragraphs;
    // Nothing of the float below the content's foot (792 - 72), but for the
    // descenders of its last line.
    for (const Word& w : words) EXPECT_LE(w.y1, 720 + 3) << w.text;
    std::remove(pdf.c_str());
  }
}

// A page-spanning float anchored inside a paragraph: its first part stands
// beside the paragraph's lines, its rest flows at the top of the next pages
// and the paragraph goes on after it; nothing runs below the content's
// foot and every word shows once, in order.
TEST_F(FlowFloatsTest, PageSpanningFloatAnchoredInAParagraph) {
  struct Case {
    int after;      // words of the paragraph after the anchor
    int last_page;  // where the float's text ends, at least
  };
  const Case cases[] = {{40, 2}, {600, 2}};
  for (const Case& c : cases) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    const StyleRef<iParagraphStyle> body = Body(flow);
    int counter = 0;
    SimpleParagraph* p = section.AddParagraph(body);
    p->AppendText(StringRef(Words(counter, 30) + " "));
    SimpleFloatingBox* f = p->AddFloatingBox();
    f->SetSpaceFillingMode(SpaceFillingAround);
    f->SetHorizontalRange(PageArea::Column);
    f->SetVerticalRange(PageArea::Paragraph);
    f->SetWidth(200 * 40);
    f->SetIsPageSpanning(true);
    // The float's own words: "f<n>".
    const int float_words = 500;
    for (int i = 0; i < float_words / 50; ++i) {
      std::string text;
      for (int k = 0; k < 50; ++k) {
        if (k > 0) text += ' ';
        text += 'f';
        text += std::to_string(i * 50 + k);
      }
      f->AddParagraph(body)->AppendText(StringRef(text));
    }
    std::string rest(1, ' ');
    rest += Words(counter, c.after);
    p->AppendText(StringRef(rest));
    section.AddParagraph(body)->AppendText(StringRef(Words(counter, 20)));
    const std::string pdf = WritePdf(flow, "flow-float-spanning-inline.pdf");
    const std::vector<Word> words = ReadWords(pdf);
    ExpectAllWordsOnceInOrder(words, counter);
    std::string end_name(1, 'f');
    end_name += std::to_string(float_words - 1);
    int seen = 0, first_page = 0, last_page = 0;
    for (const Word& w : words) {
      EXPECT_LE(w.y1, 720 + 3) << c.after << " " << w.text;
      if (w.text.size() < 2 || w.text[0] != 'f') continue;
      ++seen;
      if (w.text == "f0") first_page = w.page;
      if (w.text == end_name) last_page = w.page;
    }
    EXPECT_EQ(seen, float_words) << c.after;
    EXPECT_EQ(first_page, 1) << c.after;
    EXPECT_GE(last_page, c.last_page) << c.after;
    // The text on the float's last page that stands under its column
    // comes after the float's end, a line lower at least.
    const Word* end = Find(words, end_name);
    ASSERT_NE(end, nullptr) << c.after;
    for (const Word& w : words) {
      if (w.page == end->page && w.text[0] == 'w' && w.x0 < end->x1) {
        EXPECT_GT(w.y0, end->y0 + 5) << w.text;
      }
    }
    std::remove(pdf.c_str());
  }
}

// A table after a float keeps off it: a narrow one stands beside the
// float, one as wide as the column goes below it.
TEST_F(FlowFloatsTest, TableStandsBesideOrBelowAFloat) {
  struct Case {
    const char* name;
    double column;  // width of each of the two columns, points
    double min_x, min_y, max_y;  // where the first cell's word may be
  };
  // The float covers (72, 72) to (222, 172).
  const Case cases[] = {{"beside", 100, 222, 72, 100}, {"below", 234, 72, 172, 200}};
  for (const Case& c : cases) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    const StyleRef<iParagraphStyle> body = Body(flow);
    AddFloat(section, SpaceFillingAround, 72, 72, 150, 100);
    SimpleTable* table = section.AddTable();
    table->SetNumColumns(2);
    table->SetColumnWidth(0, WidthSpec{2, c.column});
    table->SetColumnWidth(1, WidthSpec{2, c.column});
    SimpleTableRow* row = table->AddRow();
    row->AddCell()->AddParagraph(body)->AppendText(StringRef("w0"));
    row->AddCell()->AddParagraph(body)->AppendText(StringRef("w1"));
    section.AddParagraph(body)->AppendText(StringRef("w2"));
    const std::string pdf = WritePdf(flow, "flow-float-table.pdf");
    const std::vector<Word> words = ReadWords(pdf);
    ExpectAllWordsOnceInOrder(words, 3);
    const Word* w0 = Find(words, "w0");
    ASSERT_NE(w0, nullptr) << c.name;
    EXPECT_EQ(w0->page, 1) << c.name;
    EXPECT_GE(w0->x0, c.min_x - 0.5) << c.name;
    EXPECT_GE(w0->y0, c.min_y - 0.5) << c.name;
    EXPECT_LE(w0->y0, c.max_y) << c.name;
    std::remove(pdf.c_str());
  }
}

// Rows that would run into a float further down move below it, and the
// rows after them follow; a float beside the table's columns moves nothing.
// The rows are tested where they are drawn, below the table's space before.
TEST_F(FlowFloatsTest, TableRowsMoveBelowAFloatTheyRunInto) {
  struct Case {
    const char* name;
    double column;   // width of each of the two columns, points
    double float_x;  // the float's left edge; it spans 200 to 300 down
    bool moves;
    double space_before = 0;  // points above the table
  };
  const Case cases[] = {{"full-width", 234, 72, true},
                        {"narrow", 100, 150, true},
                        {"clear", 100, 400, false},
                        {"full-width, space 20", 234, 72, true, 20},
                        {"full-width, space 80", 234, 72, true, 80},
                        {"narrow, space 80", 100, 150, true, 80}};
  for (const Case& c : cases) {
    SimpleFlowDocument flow;
    flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
    DocumentSection& section = *flow.GetCurrentSection();
    const StyleRef<iParagraphStyle> body = Body(flow);
    AddFloat(section, SpaceFillingAround, c.float_x, 200, 100, 100);
    SimpleTable* table = section.AddTable();
    table->SetNumColumns(2);
    table->SetColumnWidth(0, WidthSpec{2, c.column});
    table->SetColumnWidth(1, WidthSpec{2, c.column});
    table->SetSpaceBefore(c.space_before);
    int counter = 0;
    SimpleBorder thin;
    thin.SetThickness(40).SetStyle(Single).SetColor(0xFF000000);
    for (int r = 0; r < 20; ++r) {
      SimpleTableRow* row = table->AddRow();
      for (int k = 0; k < 2; ++k) {
        SimpleTableCell* cell = row->AddCell();
        FrugalBoxBorder& b = cell->GetOrCreateBorders();
        for (Int32 side = 0; side < 4; ++side) b.GetBorder(side).CopyFrom(thin);
        cell->AddParagraph(body)->AppendText(StringRef(Words(counter, 1)));
      }
    }
    section.AddParagraph(body)->AppendText(StringRef(Words(counter, 1)));
    const std::string pdf = WritePdf(flow, "flow-float-table-rows.pdf");
    const std::vector<Word> words = ReadWords(pdf);
    ExpectAllWordsOnceInOrder(words, counter);
    bool in_band = false;
    for (const Word& w : words) {
      EXPECT_EQ(w.page, 1) << c.name << " " << w.text;
      if (c.moves) {
        EXPECT_FALSE(w.Overlaps(c.float_x, 200, c.float_x + 100, 300)) << c.name << " " << w.text;
      }
      if (w.y0 > 200 && w.y1 < 300) in_band = true;
    }
    // Rows that meet the float leave its band empty; rows beside it go on.
    EXPECT_EQ(in_band, !c.moves) << c.name;
    // The grid's right edge: drawn beside the rows, not through the gap
    // the moved rows leave; each part of the grid is closed across.
    const double right = 72 + 2 * c.column;
    const Gray g = Render(pdf, 1);
    ASSERT_GT(g.w, 0) << c.name;
    const int edge = static_cast<int>(std::lround(right));
    auto edge_dark = [&](int y) { return g.Dark(edge - 1, y) || g.Dark(edge, y) || g.Dark(edge + 1, y); };
    auto rule_at = [&](int y) {
      for (int dy = -1; dy <= 1; ++dy)
        if (g.Dark(edge - 20, y + dy) && g.Dark(edge - 40, y + dy)) return true;
      return false;
    };
    EXPECT_TRUE(edge_dark(static_cast<int>(120 + c.space_before / 2))) << c.name;
    EXPECT_FALSE(edge_dark(static_cast<int>(72 + c.space_before) - 3)) << c.name;
    EXPECT_EQ(edge_dark(250), !c.moves) << c.name;
    if (c.moves) {
      // Where the edge stops above the gap and starts again below it, at
      // the float's bottom.
      int stop = 250, start = 250;
      while (stop > 72 && !edge_dark(stop)) --stop;
      while (start < 720 && !edge_dark(start)) ++start;
      EXPECT_LT(stop, 200) << c.name;
      EXPECT_GE(start, 299) << c.name;
      EXPECT_LE(start, 303) << c.name;
      EXPECT_TRUE(rule_at(stop)) << c.name;
      EXPECT_TRUE(rule_at(start)) << c.name;
    }
    std::remove(pdf.c_str());
  }
}

// A table's own floats never push its rows: a float in a cell standing
// over the row above (its line offset negative) leaves the rows together.
TEST_F(FlowFloatsTest, TableRowsStayBesideTheirOwnFloats) {
  SimpleFlowDocument flow;
  flow.GetDefaultSectionDescription().SetMargins(72, 72, 72, 72);
  DocumentSection& section = *flow.GetCurrentSection();
  const StyleRef<iParagraphStyle> body = Body(flow);
  SimpleTable* table = section.AddTable();
  table->SetNumColumns(2);
  table->SetColumnWidth(0, WidthSpec{2, 234});
  table->SetColumnWidth(1, WidthSpec{2, 234});
  int counter = 0;
  for (int r = 0; r < 4; ++r) {
    SimpleTableRow* row = table->AddRow();
    for (int k = 0; k < 2; ++k) {
      SimpleParagraph* p = row->AddCell()->AddParagraph(body);
      p->AppendText(StringRef(Words(counter, 1)));
      if (r == 2 && k == 1) {
        SimpleFloatingBox* f = AddFloat(*p, SpaceFillingAround, 200, -30, 6, 8);
        f->SetHorizontalRange(PageArea::Column);
        f->SetVerticalRange(PageArea::Line);
      }
    }
  }
  const std::string pdf = WritePdf(flow, "flow-float-own-table.pdf");
  const std::vector<Word> words = InReadingOrder(ReadWords(pdf));
  ExpectAllWordsOnceInOrder(words, counter);
  ASSERT_EQ(words.size(), 8u);
  // One row under the other, as without the float.
  for (size_t i = 2; i < words.size(); i += 2) EXPECT_LT(words[i].y0 - words[i - 2].y0, 25) << words[i].text;
  std::remove(pdf.c_str());
}

}  // namespace
}  // namespace Layout
}  // namespace kyv

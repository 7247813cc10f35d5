// Picture styles and the page entry points: creating and analysing a page,
// its pictures and plain text, and rendering a page area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include "GalleyFixture.h"
#include "support/ImageReadback.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageRender.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

TEST(PictureStyles, ColourFormatsByName) {
  const struct {
    const char* name;
    int32_t value;
  } cases[] = {{"Bitmap", 1}, {"dithered", 2}, {"Dither", 2}, {"Grey", 3}, {"gRaY", 3},
               {"RGB", 4},    {"rgba", 6},     {"CMYK", 5},   {"Colour", -1}, {"", -1}};
  for (const auto& k : cases) {
    EXPECT_EQ(yzvPicStyleFindColourFormat(k.name), k.value) << k.name;
    if (k.value < 0) {
      EXPECT_EQ(yzvErrorGet(), 14);
    }
  }
  EXPECT_STREQ((yzvPicStyleFindColourFormat("Colour"), yzvErrorMessage()), "No such colour format 'Colour'");
  YZVPicStyle style;
  EXPECT_EQ(yzvPicStyleSetColourFormat(&style, "Gray"), 0);
  EXPECT_EQ(style.depth, 3);
  EXPECT_EQ(yzvPicStyleSetColourFormat(&style, "Colour"), 14);
  EXPECT_EQ(style.depth, 3);  // a refused name changes nothing
  EXPECT_EQ(yzvPicStyleSetColourFormat(&style, nullptr), 0);
  EXPECT_EQ(yzvPicStyleSetColourFormat(nullptr, "RGB"), 0);
  yzvPicStyleSetDpi(&style, 150);
  EXPECT_EQ(style.dpi, 150);
  yzvPicStyleSetSize(&style, 40, 50, 0x103);  // the rule's low byte
  EXPECT_EQ(style.sizeX, 40);
  EXPECT_EQ(style.sizeY, 50);
  EXPECT_EQ(style.sizeRule, 3);
}

TEST(PictureStyles, ImageSizeRules) {
  // 600 by 300 pixels shown at 300 by 150 points: 144 dpi both ways.
  PictureInfo p;
  p.pixelWidth = 600;
  p.pixelHeight = 300;
  p.displayWidth = 300;
  p.displayHeight = 150;
  const struct {
    int rule;
    float x, y;
    int32_t width, height, resolution;
  } cases[] = {
      {0, 0, 0, 600, 300, 144},   {2, 400, 0, 400, 200, 96},  {3, 50, 0, 300, 150, 72},
      {4, 72, 0, 300, 150, 72},   {1, 0, 100, 200, 100, 48},  {1, 300, 0, 300, 150, 72},
      {2, 0, 0, 600, 300, 144},   // no values: natural size
      {2, 9000, 100, 200, 100, 48},  // fits the height
      {3, 0, 200, 1200, 600, 288},   // a missing percentage takes the other
  };
  for (const auto& k : cases) {
    YZVPicStyle style;
    yzvPicStyleSetSize(&style, k.x, k.y, k.rule);
    int32_t w = -7, h = -7, r = -7;
    picStyleImageSize(&style, &p, &w, &h, &r);
    EXPECT_EQ(w, k.width) << "rule " << k.rule << " " << k.x << " " << k.y;
    EXPECT_EQ(h, k.height) << "rule " << k.rule << " " << k.x << " " << k.y;
    EXPECT_EQ(r, k.resolution) << "rule " << k.rule << " " << k.x << " " << k.y;
  }
  // Without a display size or pixels nothing is written.
  for (auto [dw, pw] : {std::pair{0, 600}, std::pair{300, 0}, std::pair{300, -1}}) {
    PictureInfo q = p;
    q.displayWidth = dw;
    q.pixelWidth = pw;
    int32_t w = -7, h = -7, r = -7;
    picStyleImageSize(nullptr, &q, &w, &h, &r);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
    EXPECT_EQ(r, -7);
  }
  // A size that is not a number gives 0, never an undefined conversion;
  // an infinite one stops at the int's limit.
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (int rule : {1, 3, 4}) {
    YZVPicStyle style;
    yzvPicStyleSetSize(&style, nan, nan, rule);
    int32_t w = -7, h = -7, r = -7;
    picStyleImageSize(&style, &p, &w, &h, &r);
    EXPECT_EQ(w, 0) << rule;
    EXPECT_EQ(h, 0) << rule;
    EXPECT_EQ(r, 0) << rule;
  }
  {
    YZVPicStyle style;
    yzvPicStyleSetSize(&style, inf, 0, 4);
    int32_t w = -7, h = -7, r = -7;
    picStyleImageSize(&style, &p, &w, &h, &r);
    EXPECT_EQ(w, 2147483647);
    EXPECT_EQ(r, 2147483647);
  }
  // A render area is its rectangle at 72 dpi.
  PictureInfo area;
  pictureSetRenderArea(&area, YzvRect{700.4f, 100, 500, 300.6f});
  EXPECT_EQ(area.areaKind, 2);
  EXPECT_EQ(area.element, nullptr);
  int32_t w = 0, h = 0, r = 0;
  picStyleImageSize(nullptr, &area, &w, &h, &r);
  EXPECT_EQ(w, 201);
  EXPECT_EQ(h, 200);
  EXPECT_EQ(r, 72);
}

class PageEntry : public test::GalleyTest {
 protected:
  Toolkit* tk = nullptr;
  YZVDoc* doc = nullptr;
  void Open(const char* name) {
    tk = toolkitCreate(nullptr);
    doc = yzvDocCreate(tk, test::GalleyData(name).c_str(), 0);
    ASSERT_NE(doc, nullptr) << yzvErrorMessage();
  }
  void TearDown() override {
    yzvDocFree(doc);
    toolkitFree(tk);
  }
};

TEST_F(PageEntry, PagesAreMadeAnalysedOnceAndAgainAfterAnEdit) {
  Open("one_column.pdf");
  for (int n : {-1, yzvDocPageCount(doc)}) {
    EXPECT_EQ(yzvPageCreate(doc, n), nullptr);
    EXPECT_EQ(yzvErrorGet(), 19);
    EXPECT_EQ(std::string(yzvErrorMessage()), "Invalid page number - " + std::to_string(n));
  }
  EXPECT_EQ(yzvPageCreate(nullptr, 0), nullptr);
  EXPECT_EQ(yzvPageAnalyse(nullptr), yzvErrorGet());
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(yzvPageSelectionState(page), 0);
  ASSERT_EQ(yzvPageAnalyse(page), 0) << yzvErrorMessage();
  ASSERT_FALSE(page->info.galleys.empty());
  const Galley* first = page->info.galleys.front();
  EXPECT_EQ(yzvPageAnalyse(page), 0);
  EXPECT_EQ(page->info.galleys.front(), first);  // no second analysis
  EXPECT_EQ(yzvPageSelectionState(page), 1);
  // The galleys of every zone, and of a zone no galley has.
  int status = -1;
  const std::vector<Galley*> galleys = yzvPageGetGalleys(page, 0, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(galleys.size(), page->info.galleys.size());
  const int32_t zone = galleys.front()->item.zone;
  if (zone != 0) {
    const auto in_zone = std::count_if(galleys.begin(), galleys.end(), [&](const Galley* g) { return g->item.zone == zone; });
    EXPECT_EQ(yzvPageGetGalleys(page, zone).size(), size_t(in_zone));
  }
  EXPECT_TRUE(yzvPageGetGalleys(page, 4321).empty());
  // An edit of the engine page makes the analysis stale.
  const int32_t stamp = page->analysisStamp;
  EXPECT_FALSE(yzvPageChanged(page));
  xqPageNextSerial(page->engine);
  EXPECT_TRUE(yzvPageChanged(page));
  ASSERT_EQ(yzvPageAnalyse(page), 0);
  EXPECT_NE(page->analysisStamp, stamp);
  EXPECT_FALSE(yzvPageChanged(page));
  EXPECT_FALSE(page->info.galleys.empty());
  yzvPageResetAnalysis(page);
  EXPECT_TRUE(page->info.galleys.empty());
  EXPECT_TRUE(page->words.empty());
  ASSERT_EQ(yzvPageAnalyse(page), 0);
  // References: one held here; adding and dropping never frees.
  EXPECT_EQ(yzvPageRefCount(page), 1);
  yzvPageAddRef(page);
  EXPECT_EQ(yzvPageRefCount(page), 2);
  yzvPageDropRef(page);
  yzvPageDropRef(nullptr);
  EXPECT_EQ(yzvPageRefCount(page), 1);
  EXPECT_EQ(yzvPageRefCount(nullptr), 0);
  float box[4] = {}, engine_box[4] = {};
  yzvPageGetBoxes(page, box, nullptr);
  yzvPageGetBoxes(page, nullptr, engine_box);
  const float want[4] = {page->box.top, page->box.bottom, page->box.left, page->box.right};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(box[i], want[i]) << i;
    EXPECT_EQ(engine_box[i], want[i]) << i;
  }
  EXPECT_GT(box[0], box[1]);  // top above bottom
  // Without its page model the page has no standing analysis.
  xqPageSetLoaded(page->engine, false, xqPageIsEditable(page->engine));
  EXPECT_EQ(yzvPageSelectionState(page), 0);
  EXPECT_EQ(page->analysed, 0);
  EXPECT_EQ(yzvPageSelectionState(nullptr), 0);
  yzvPageRelease(page);
}

TEST_F(PageEntry, PlainTextIsThePagesWordsInOrder) {
  Open("one_column.pdf");
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  std::u16string text;
  ASSERT_EQ(yzvPageText(page, &text), 0);
  // One column: the words as pdftotext reads them, none run together.
  std::ifstream in(test::GalleyData("one_column.txt"));
  std::vector<std::string> theirs;
  for (std::string w; theirs.size() < 40 && in >> w;) theirs.push_back(w);
  ASSERT_EQ(theirs.size(), 40u);
  std::vector<std::string> ours;
  std::string word;
  for (char16_t c : text + u" ") {
    if (c == u' ' || c == u'\n' || c == kInferredSpace) {
      if (!word.empty() && ours.size() < 40) ours.push_back(word);
      word.clear();
    } else {
      word += c < 0x80 ? char(c) : '?';
    }
  }
  EXPECT_EQ(ours, theirs);
  // A page already analysed gives the same text from the words it holds.
  ASSERT_EQ(yzvPageAnalyse(page), 0);
  std::u16string again;
  ASSERT_EQ(yzvPageText(page, &again), 0);
  EXPECT_EQ(again.substr(0, 40), text.substr(0, 40));
  EXPECT_EQ(tk->wordListMode, 0);
  EXPECT_EQ(yzvPageText(nullptr, &text), 0);
  EXPECT_TRUE(text.empty());
  yzvPageRelease(page);
}

TEST_F(PageEntry, ImagesAreListedBySizeAndZone) {
  Open("picture_caption.pdf");
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t count = -5;
  std::vector<PictureInfo*> all = yzvPageGetImages(page, 0, &count, nullptr);
  ASSERT_EQ(count, 1) << yzvErrorMessage();
  ASSERT_EQ(all.size(), 1u);
  PictureInfo* picture = all[0];
  YZVPicStyle wide;
  wide.minWidth = picture->pixelWidth + 1;
  EXPECT_TRUE(yzvPageGetImages(page, 0, &count, &wide).empty());
  EXPECT_EQ(count, 0);
  YZVPicStyle fits;
  fits.minWidth = picture->pixelWidth;
  fits.minHeight = picture->pixelHeight;
  EXPECT_EQ(yzvPageGetImages(page, 0, &count, &fits).size(), 1u);
  EXPECT_EQ(yzvPageGetImages(page, picture->item.zone, &count, nullptr).size(), 1u);
  EXPECT_TRUE(yzvPageGetImages(page, picture->item.zone + 1000, &count, nullptr).empty());
  // A picture whose image gives no size (-1) is never too small.
  picture->pixelWidth = -1;
  EXPECT_EQ(yzvPageGetImages(page, 0, &count, &wide).size(), 1u);
  yzvPageRelease(page);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t BigEndian(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint32_t(uint8_t(s[at + 3]));
}

TEST_F(PageEntry, APageAreaRendersAtItsSizeAndTheFeaturesComeBack) {
  Open("one_column.pdf");
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  const uint32_t features = doc->features;
  const YzvRect area{800, 50, 700, 250};  // 200 by 100 points
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_renderarea.png";
  const struct {
    float dpi;
    uint32_t width, height;
  } cases[] = {{0, 200, 100}, {144, 400, 200}};
  for (const auto& k : cases) {
    std::remove(path.c_str());
    YZVPicStyle style;
    yzvPicStyleSetDpi(&style, k.dpi);
    PageRenderJob job;
    job.page = page;
    job.area = &area;
    job.picStyle = &style;
    job.path = path;
    ASSERT_EQ(yzvPageRenderArea(&job), 0) << yzvErrorMessage();
    const std::string png = Bytes(path);
    ASSERT_GT(png.size(), 24u);
    ASSERT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(BigEndian(png, 16), k.width) << k.dpi;
    EXPECT_EQ(BigEndian(png, 20), k.height) << k.dpi;
    EXPECT_EQ(job.output.right - job.output.left, float(k.width));
    EXPECT_EQ(job.output.top - job.output.bottom, float(k.height));
    EXPECT_EQ(doc->features, features);
    EXPECT_EQ(doc->currentPage, 0);
  }
  // Renders leave nothing behind in the toolkit: a service renders for ever.
  EXPECT_TRUE(tk->names.empty());
  // A refused format is reported; the features still come back and no
  // text stays hidden.
  YZVPicStyle cmyk;
  cmyk.depth = 5;
  PageRenderJob refused;
  refused.page = page;
  refused.picStyle = &cmyk;
  refused.path = path;
  EXPECT_EQ(yzvPageRenderArea(&refused), 24);
  EXPECT_EQ(doc->features, features);
  for (const auto& f : page->words) EXPECT_EQ(f->element->header.hidden, 0);
  PageRenderJob none;
  EXPECT_EQ(yzvPageRenderArea(&none), 24);
  EXPECT_EQ(std::string(yzvErrorMessage()), "Invalid argument");
  EXPECT_EQ(yzvPageRenderArea(nullptr), 24);
  std::remove(path.c_str());
  yzvPageRelease(page);
}

// An edit not yet saved shows in a page area's image, as the page drawing
// shows it: a square deleted is drawn away, and drawn again once the
// deletion is undone. The drawing leaves the page's stored content as it
// was, and the page as edited as before; edits that cannot be written
// refuse the area.
TEST_F(PageEntry, APageAreaDrawsThePagesEditsAndLeavesItsContentAsItWas) {
  const std::string content =
      "0 0 0 rg 100 100 100 100 re f\n"
      "BT /F1 12 Tf 20 270 Td (Quick brown foxes jump over) Tj ET\n";
  const std::string pdf = test::WriteTemp(
      "area_edit.pdf", test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                                      "/Resources << /Font << /F1 5 0 R >> >> >>",
                                      test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  tk = toolkitCreate(nullptr);
  doc = yzvDocCreate(tk, pdf.c_str(), 0);
  ASSERT_NE(doc, nullptr) << yzvErrorMessage();
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  XQPage* engine = page->engine;
  ASSERT_EQ(xqPageLoadContent(engine), 0) << yzvErrorMessage();
  XQVisual* square = nullptr;
  for (XQVisual* v = xqPageFirstVisual(engine); v && !square; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) square = v;
  }
  ASSERT_NE(square, nullptr);
  const std::string png = ::testing::TempDir() + std::to_string(getpid()) + "_area_edit.png";
  // The square's middle and a point of the first letter's stem, in pixels
  // from the top left of the 300 pt page drawn at 72 dpi.
  auto render = [&](uint8_t* middle, uint8_t* letter) {
    std::remove(png.c_str());
    PageRenderJob job;
    job.page = page;
    job.path = png;
    ASSERT_EQ(yzvPageRenderArea(&job), 0) << yzvErrorMessage();
    const readback::Image image = readback::ReadPng(png);
    ASSERT_TRUE(image.ok);
    ASSERT_EQ(image.width, 300u);
    *middle = image.At(150, 150)[0];
    uint8_t darkest = 255;
    for (uint32_t x = 20; x < 30; ++x) darkest = std::min(darkest, image.At(x, 25)[0]);
    *letter = darkest;
  };
  uint8_t middle = 0, letter = 0;
  render(&middle, &letter);
  EXPECT_LT(middle, 60) << "the square as stored";
  EXPECT_LT(letter, 128) << "the text as stored";
  const auto* stored = xqPageGetDict(engine);
  ASSERT_EQ(xqPageDeleteObject(engine, square), 0) << yzvErrorMessage();
  render(&middle, &letter);
  EXPECT_GT(middle, 200) << "the deleted square was drawn";
  EXPECT_LT(letter, 128) << "the text went with the square";
  EXPECT_EQ(xqPageGetDict(engine), stored);
  EXPECT_FALSE(xqPageUnwritten(engine));
  ASSERT_EQ(xqPageUndeleteObject(engine, square), 0) << yzvErrorMessage();
  render(&middle, &letter);
  EXPECT_LT(middle, 60) << "the square undeleted was not drawn";
  for (const auto& f : page->words) EXPECT_EQ(f->element->header.hidden, 0);
  // Hidden on a page not read in full, the text cannot be written away:
  // the area is refused, naming why, rather than drawn with the text.
  XQVisual* text = nullptr;
  for (XQVisual* v = xqPageFirstVisual(engine); v && !text; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_TEXT) text = v;
  }
  ASSERT_NE(text, nullptr);
  xqVisSetHidden(text, 1);
  xqPageSetLoaded(engine, true, false);
  std::remove(png.c_str());
  PageRenderJob refused;
  refused.page = page;
  refused.path = png;
  EXPECT_EQ(yzvPageRenderArea(&refused), 14);
  EXPECT_EQ(std::string(yzvErrorMessage()),
            "Area of page 1 not drawn: its edits could not be written (The page's content could not be read in full)");
  EXPECT_FALSE(std::ifstream(png).good());
  xqVisSetHidden(text, 0);
  xqPageSetLoaded(engine, true, true);
  std::remove(png.c_str());
  std::remove(pdf.c_str());
  yzvPageRelease(page);
}

// Off-page slug text: the plain text may read it, the analysis never does,
// whichever runs first.
int OffPageRuns(const YZVPage* page) {
  int n = 0;
  for (const Galley* g : page->info.galleys) {
    for (int i = 0; i < g->paraCount; ++i) {
      for (const WordRun* r = g->paras[i]; r; r = r->next) n += r->text.find(u"OFFPAGE") != std::u16string::npos;
    }
  }
  return n;
}

TEST_F(PageEntry, OffPageTextStaysOutOfTheAnalysisAfterAPlainTextRead) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Alpha delta gamma on the page.) Tj ET\n"
      "BT /F1 12 Tf 72 686 Td (Second line of the same text.) Tj ET\n"
      "BT /F1 12 Tf 640 700 Td (OFFPAGE slug text) Tj ET\n";
  const std::string pdf = test::WriteTemp(
      "offpage.pdf", test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                    "/Resources << /Font << /F1 5 0 R >> >> >>",
                                    test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  size_t words_alone = 0, galleys_alone = 0;
  for (bool text_first : {false, true}) {
    tk = toolkitCreate(nullptr);
    doc = yzvDocCreate(tk, pdf.c_str(), 0);
    ASSERT_NE(doc, nullptr) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    if (text_first) {
      std::u16string text;
      ASSERT_EQ(yzvPageText(page, &text), 0);
      EXPECT_NE(text.find(u"Alpha"), std::u16string::npos);
      EXPECT_TRUE(page->words.empty());  // the unfiltered list is not kept
    }
    ASSERT_EQ(yzvPageAnalyse(page), 0) << yzvErrorMessage();
    EXPECT_EQ(OffPageRuns(page), 0) << text_first;
    if (!text_first) {
      words_alone = page->words.size();
      galleys_alone = page->info.galleys.size();
    } else {
      EXPECT_EQ(page->words.size(), words_alone);
      EXPECT_EQ(page->info.galleys.size(), galleys_alone);
      // Read again after the analysis: the same text from the analysis' words.
      std::u16string after;
      ASSERT_EQ(yzvPageText(page, &after), 0);
      EXPECT_EQ(after.find(u"OFFPAGE"), std::u16string::npos);
      EXPECT_EQ(page->words.size(), words_alone);
      // Losing the page model drops the analysis with the flag: the next
      // one starts afresh rather than on top of the old galleys.
      xqPageSetLoaded(page->engine, false, xqPageIsEditable(page->engine));
      EXPECT_EQ(yzvPageSelectionState(page), 0);
      EXPECT_TRUE(page->info.galleys.empty());
      EXPECT_TRUE(page->words.empty());
      xqPageSetLoaded(page->engine, true, xqPageIsEditable(page->engine));
      ASSERT_EQ(yzvPageAnalyse(page), 0) << yzvErrorMessage();
      EXPECT_EQ(page->info.galleys.size(), galleys_alone);
      EXPECT_EQ(page->words.size(), words_alone);
    }
    yzvPageRelease(page);
    yzvDocFree(doc);
    toolkitFree(tk);
    doc = nullptr;
    tk = nullptr;
  }
  std::remove(pdf.c_str());
}

// The job's wishes reach the render: annotations left out when asked. A page
// area's JPEG is always written at quality 80, whatever the style asks.
TEST_F(PageEntry, ARenderJobLeavesOutAnnotationsAndKeepsTheJpegQuality) {
  const std::string appearance = "1 0 0 rg 0 0 100 100 re f";
  std::string text = "BT /F1 10 Tf\n";
  for (int y = 280; y > 20; y -= 12) text += "1 0 0 1 10 " + std::to_string(y) + " Tm (Quick brown foxes jump over) Tj\n";
  text += "ET\n";
  const std::string pdf = test::WriteTemp(
      "annotated.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R /Annots [6 0 R] "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream(text), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                     "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /AP << /N 7 0 R >> >>",
                     test::Stream(appearance, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]")}));
  tk = toolkitCreate(nullptr);
  doc = yzvDocCreate(tk, pdf.c_str(), 0);
  ASSERT_NE(doc, nullptr) << yzvErrorMessage();
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  const std::string png = ::testing::TempDir() + std::to_string(getpid()) + "_annots.png";
  for (bool leave_out : {false, true}) {
    PageRenderJob job;
    job.page = page;
    job.path = png;
    job.leaveOutAnnotations = leave_out;
    ASSERT_EQ(yzvPageRenderArea(&job), 0) << yzvErrorMessage();
    const readback::Image image = readback::ReadPng(png);
    ASSERT_TRUE(image.ok);
    ASSERT_EQ(image.width, 300u);
    ASSERT_GE(image.channels, 3);
    const uint8_t* inside = image.At(150, 150);  // the square's middle, clear of the text
    if (leave_out) {
      EXPECT_GT(inside[1], 200) << "the annotation was drawn";
    } else {
      EXPECT_GT(inside[0], 200);
      EXPECT_LT(inside[1], 60);
    }
  }
  std::remove(png.c_str());
  size_t sizes[2] = {};
  for (int i = 0; i < 2; ++i) {
    YZVPicStyle style;
    style.format = 0x1;
    style.quality = i == 0 ? 20 : 95;
    const std::string jpeg = ::testing::TempDir() + std::to_string(getpid()) + "_q.jpg";
    PageRenderJob job;
    job.page = page;
    job.picStyle = &style;
    job.path = jpeg;
    ASSERT_EQ(yzvPageRenderArea(&job), 0) << yzvErrorMessage();
    sizes[i] = Bytes(jpeg).size();
    std::remove(jpeg.c_str());
  }
  EXPECT_GT(sizes[0], 0u);
  EXPECT_EQ(sizes[0], sizes[1]);
  yzvPageRelease(page);
  std::remove(pdf.c_str());
}

// A render before any analysis hides the text from a word list of its own:
// the analysis afterwards still reads the page's words.
TEST_F(PageEntry, ARenderBeforeTheAnalysisLeavesTheWordsToIt) {
  Open("one_column.pdf");
  YZVPage* page = yzvDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  const YzvRect area{800, 50, 700, 250};
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_before.png";
  ASSERT_EQ(pageRenderArea(page, &area, 0, 0, 72, YZVPicStyle(), path, nullptr), 0) << yzvErrorMessage();
  std::remove(path.c_str());
  std::u16string text;
  ASSERT_EQ(yzvPageText(page, &text), 0);
  EXPECT_EQ(text.substr(0, 5), u"Alpha");
  ASSERT_EQ(yzvPageAnalyse(page), 0) << yzvErrorMessage();
  ASSERT_FALSE(page->info.galleys.empty());
  const WordRun* first = page->info.galleys.front()->paras[0];
  ASSERT_NE(first, nullptr);
  std::u16string visible;
  for (char16_t c : first->text) {
    if (c != kFragmentSeparator) visible += c == kInferredSpace ? u' ' : c;
  }
  EXPECT_EQ(visible.substr(0, 11), u"Alpha delta");
  for (const auto& f : page->words) EXPECT_EQ(f->element->header.hidden, 0);
  yzvPageRelease(page);
}

}  // namespace
}  // namespace kyv::Qestra

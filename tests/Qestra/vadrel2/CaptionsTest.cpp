// Captions beside and over pictures, and the alignment class they rest on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "FakePage.h"
#include "GalleyFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "Qestra/vadrel2/PageRender.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

// The newline before endstream is not part of Length, so a reader that takes Length bytes gets
// exactly the data. Extra dictionary entries go in front of Length.
std::string Stream(const std::string& data, const std::string& entries = "") {
  return "<< " + entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The process id keeps test processes that share the temporary directory apart; within one process
// the same name overwrites the earlier file. The stream is a temporary that closes at the end of
// its statement, so the bytes are on file before the path is returned.
std::string Temp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A 200-unit picture with small text at `x`, three lines from `y` down,
// and body text far below.
std::string PictureWithText(float x, float y, const char* const lines[3], const std::string& extra = "") {
  // The matrix puts the picture at x 200 to 400 and y 400 to 600. The ' operator moves down one
  // leading before it shows its string, so with y = 580 and a leading of 10 the baselines are 570,
  // 560 and 550, all level with the picture.
  std::string content = "q 200 0 0 200 200 400 cm /Im1 Do Q BT /F1 9 Tf " + std::to_string(x) + " " +
                        std::to_string(y) + " Td 10 TL";
  // The strings go between parentheses unescaped, so a line must not hold a backslash or an
  // unbalanced parenthesis.
  for (int i = 0; i < 3; ++i) content += std::string(" (") + lines[i] + ") '";
  // `extra` lands between two text objects, so it must bring its own BT and ET and start with a
  // space. The body lines then run from baseline 236 down to 166, well under the picture's foot at
  // 400.
  content += " ET" + extra + " BT /F1 12 Tf 72 250 Td 14 TL";
  for (int i = 0; i < 6; ++i) content += " (Body text of the page runs on here for a while longer.) '";
  content += " ET";
  // The references rely on the place in this list: the content stream is fifth and the image
  // sixth, so a new object belongs at the end.
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> /XObject << /Im1 6 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      Stream(content),
      Stream("\x80", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"),
  });
}

class Captions : public test::GalleyTest {};

TEST_F(Captions, ANarrowFlushLeftColumnRightOfAPictureCaptionsIt) {
  const char* const lines[3] = {"Figure 2: the", "caption at", "its side."};
  AnalysisOptions o;
  o.features = 0x740411;
  PageAnalysis a;
  // Text at x = 410 starts 10 units right of the picture's edge at 400; the far page below uses
  // 540, which is 140 units away.
  ASSERT_EQ(AnalysePdfPage(Temp("side.pdf", PictureWithText(410, 580, lines)), 0, o, &a), 0) << yzvErrorMessage();
  ASSERT_EQ(a.pictures.size(), 1u);
  const int32_t c = a.pictures[0].caption_galley;
  // A picture without a caption holds -1, so this must stop the test before the value is used as
  // an index.
  ASSERT_GE(c, 0);
  EXPECT_EQ(a.galleys[size_t(c)].entity, "Caption");
  EXPECT_EQ(a.galleys[size_t(c)].paragraphs[0].runs[0].text.substr(0, 9), "Figure 2:");
  // Far off to the side it is no caption.
  PageAnalysis far;
  ASSERT_EQ(AnalysePdfPage(Temp("far.pdf", PictureWithText(540, 580, lines)), 0, o, &far), 0);
  ASSERT_EQ(far.pictures.size(), 1u);
  EXPECT_EQ(far.pictures[0].caption_galley, -1);
}

// Article sorting (the stories' own order) keeps the picture's caption:
// below it and at its side alike.
TEST_F(Captions, ArticleSortingKeepsThePicturesCaption) {
  const char* const lines[3] = {"Figure 2: the", "caption at", "its side."};
  // In the "below" case the three small lines move above and left of the picture (baselines 690 to
  // 670, picture top 600), which leaves the single line under the picture as the expected caption.
  struct Case {
    const char* name;
    std::string pdf;
    const char* caption;
  } cases[] = {
      {"side", PictureWithText(410, 580, lines), "Figure 2:"},
      {"below",
       PictureWithText(72, 700, lines, " BT /F1 9 Tf 200 383 Td (Photograph of the harbour wall at dawn.) Tj ET"),
       "Photograph"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first value is the run without article sorting, the second adds its bit. A failure in
    // the second alone therefore points at the sorting.
    for (const uint32_t features : {0x740411u, 0x740411u | 0x20u}) {
      AnalysisOptions o;
      o.features = features;
      PageAnalysis a;
      ASSERT_EQ(AnalysePdfPage(Temp(std::string("sorted_") + c.name + ".pdf", c.pdf), 0, o, &a), 0)
          << yzvErrorMessage();
      ASSERT_EQ(a.pictures.size(), 1u);
      const int32_t g = a.pictures[0].caption_galley;
      ASSERT_GE(g, 0) << std::hex << features;
      ASSERT_LT(size_t(g), a.galleys.size());
      // Comparing the text, not just the index range, catches an index that is still valid but
      // names another galley once the order has changed.
      EXPECT_EQ(a.galleys[size_t(g)].paragraphs[0].runs[0].text.substr(0, std::string(c.caption).size()), c.caption)
          << std::hex << features;
    }
  }
}

// The picture's caption entries after a full analysis with captions on.
std::vector<CaptionEntry> CaptionsOf(const std::string& pdf, std::vector<std::string>* entities) {
  // An empty result stands for a failed load or analysis and also for a page without exactly one
  // picture, so callers must check the size before they index. EXPECT is used because ASSERT
  // cannot return from a function with a result.
  std::vector<CaptionEntry> out;
  Toolkit* tk = toolkitCreate(nullptr);
  YZVDoc* doc = yzvDocCreate(tk, pdf.c_str(), 0x740411);
  EXPECT_NE(doc, nullptr) << yzvErrorMessage();
  if (!doc) return out;
  YZVPage* page = yzvDocGetPage(doc, 0);
  EXPECT_NE(page, nullptr);
  if (page && analysePage(page) == 0 && page->pictures.size() == 1) {
    out = page->pictures[0]->captions;
    // The names must be read here, while the galley pointers and the toolkit are still alive; they
    // are appended in the order of the entries.
    for (const CaptionEntry& e : out) entities->push_back(entityName(tk, e.galley->item.entity));
    for (CaptionEntry& e : out) e.galley = nullptr;  // not kept past the page
  }
  yzvPageRelease(page);
  yzvDocFree(doc);
  toolkitFree(tk);
  return out;
}

TEST_F(Captions, APictureOwnsACaptionBelowAndOneAtItsSide) {
  const char* const lines[3] = {"Figure 2: the", "caption at", "its side."};
  // One more line 10 points under the picture, as wide as it.
  const std::string pdf =
      PictureWithText(410, 580, lines, " BT /F1 9 Tf 200 383 Td (Photograph of the harbour wall at dawn.) Tj ET");
  std::vector<std::string> entities;
  const std::vector<CaptionEntry> two = CaptionsOf(Temp("two.pdf", pdf), &entities);
  ASSERT_EQ(two.size(), 2u);
  // The scores decide which entry comes first, so the codes are joined with OR and the check holds
  // in either order: 8 for below, 2 for right.
  EXPECT_EQ(two[0].code | two[1].code, 8 | 2) << "below and right";
  EXPECT_GE(two[0].score, two[1].score);
  EXPECT_EQ(entities, (std::vector<std::string>{"Caption", "Caption"}));
}

TEST(CaptionEntities, RankedCaptionsKeepTheirEntityAndFontsReassignTheRest) {
  test::FakePage p;
  auto galley = [&](float y, const char* font) {
    TextFragment* f = p.Add(u"Some words here", 100, y, 10, -1, font);
    pageResetWordRuns(&p.page);  // each galley a run of its own
    Galley* g = galleyCreate(&p.page, pageAddParagraph(&p.page, wordRunStart(&p.page, f)));
    pageResetWordRuns(&p.page);
    return g;
  };
  Toolkit* tk = p.toolkit;
  const int text = toolkitFindEntity(tk, "Text"), headline = toolkitFindEntity(tk, "Headline"),
            breakout = toolkitFindEntity(tk, "BreakOut"), caption = toolkitFindEntity(tk, "Caption");
  // Caption text: a plain galley becomes "Caption", a ranked one stays.
  Galley* plain = galley(700, "Serif");
  Galley* ranked = galley(600, "Serif");
  plain->item.entity = text;
  ranked->item.entity = headline;
  // The flag sits on the first run of the galley's paragraph and is what marks it as caption text;
  // both galleys get it, so only their entities differ.
  plain->paras[0]->flags |= 0x40000;
  ranked->paras[0]->flags |= 0x40000;
  markCaptionGalleys(&p.page);
  EXPECT_EQ(plain->item.entity, caption);
  EXPECT_EQ(ranked->item.entity, headline);
  // By font: a ranked galley the fonts did not fix takes its second font
  // match, then "Text" when there is none; fixed galleys stay.
  tk->entities[size_t(headline)]->fonts.push_back({"Sans*", 0});
  tk->entities[size_t(breakout)]->fonts.push_back({"Sans", 0});
  Galley* second = galley(500, "Sans");
  Galley* none = galley(400, "Serif");
  Galley* fixed = galley(300, "Serif");
  second->item.entity = none->item.entity = fixed->item.entity = headline;
  fixed->item.entityFixed = 1;
  reassignEntitiesByFont(&p.page);
  EXPECT_EQ(second->item.entity, breakout) << "Sans* then Sans: the second match is the shorter pattern";
  EXPECT_EQ(second->item.entityFixed, 1);
  EXPECT_EQ(none->item.entity, text);
  EXPECT_EQ(fixed->item.entity, headline);
  // The best match is the longer pattern.
  assignGalleyEntityByFont(second, 0);
  EXPECT_EQ(second->item.entity, headline);
}

// A page of 1-by-1 images drawn with the given matrices.
std::string ImagesPage(const std::vector<std::string>& matrices) {
  std::string content;
  // q and Q around each image restore the matrix; without them each cm would multiply onto the one
  // before.
  for (const std::string& m : matrices) content += "q " + m + " cm /Im1 Do Q\n";
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
      Stream(content),
      Stream("\x80\x80\x80\x80\x80\x80", "/Type /XObject /Subtype /Image /Width 3 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"),
  });
}

// Plain values copied out of the page, so they can be checked after it is released. ScanPictures
// fills the members by position, so reordering the integers here would swap values without a
// compile error.
struct ScannedPicture {
  YzvRect rect;
  int32_t number, identifier, width, height, pixelWidth;
  bool flippedV, flippedH;
};

std::vector<ScannedPicture> ScanPictures(const std::string& pdf) {
  std::vector<ScannedPicture> out;
  Toolkit* tk = toolkitCreate(nullptr);
  YZVDoc* doc = yzvDocCreate(tk, pdf.c_str(), kDefaultFeatures);
  EXPECT_NE(doc, nullptr) << yzvErrorMessage();
  YZVPage* page = doc ? yzvDocGetPage(doc, 0) : nullptr;
  if (page && analysePage(page) == 0) {
    for (const auto& p : page->pictures) {
      out.push_back({p->item.rect, p->pictureNumber, p->identifier, p->displayWidth, p->displayHeight,
                     p->pixelWidth, p->flippedVertically != 0, p->flippedHorizontally != 0});
    }
  }
  yzvPageRelease(page);
  yzvDocFree(doc);
  toolkitFree(tk);
  return out;
}

TEST_F(Captions, PicturesHaveTheirSizeFlipsAndOrder) {
  // Drawn right, left, then below the left one, upside down; a fourth lies
  // off the page.
  const std::vector<ScannedPicture> ps = ScanPictures(Temp(
      "pictures.pdf",
      ImagesPage({"100 0 0 50 300 600", "100 0 0 50 50 600", "-80 0 0 -40 130 500", "100 0 0 100 700 100"})));
  ASSERT_EQ(ps.size(), 3u) << "the picture off the page is dropped";
  // Left to right where they stand apart, top first where they overlap
  // across.
  EXPECT_FLOAT_EQ(ps[0].rect.left, 50);
  EXPECT_FLOAT_EQ(ps[0].rect.top, 650);
  EXPECT_FLOAT_EQ(ps[1].rect.left, 50);
  EXPECT_FLOAT_EQ(ps[1].rect.top, 500);
  EXPECT_FLOAT_EQ(ps[2].rect.left, 300);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(ps[size_t(i)].number, i);
  // The identifier keeps the drawing order.
  EXPECT_EQ(ps[0].identifier, 1);
  // The right-hand picture was drawn first but sorts last, which shows that identifier and number
  // are independent.
  EXPECT_EQ(ps[2].identifier, 0);
  EXPECT_EQ(ps[0].width, 100);
  EXPECT_EQ(ps[0].height, 50);
  // The pixel width comes from the image itself, 3 by 2 pixels, while the display size comes from
  // the matrix.
  EXPECT_EQ(ps[0].pixelWidth, 3);
  EXPECT_FALSE(ps[0].flippedV || ps[0].flippedH);
  // The turned one: positive sizes, both flips.
  EXPECT_EQ(ps[1].width, 80);
  EXPECT_EQ(ps[1].height, 40);
  EXPECT_TRUE(ps[1].flippedV);
  EXPECT_TRUE(ps[1].flippedH);
  EXPECT_FLOAT_EQ(ps[1].rect.bottom, 460);
}

TEST(Pictures, RenderAreasHideTheImagesTheyCover) {
  struct Case {
    // The members are top, left, bottom, right. The image is 200 high, from 600 to 400, so an area
    // ending at 410 covers 190 / 200 = 95 % and one ending at 420 covers exactly 90 %, which is
    // not enough.
    YzvRect area;
    bool hidden;
  } cases[] = {
      {YzvRect{842, 0, 0, 595}, true},       // the whole page
      {YzvRect{600, 100, 410, 200}, true},   // 95 % of the image
      {YzvRect{600, 100, 420, 200}, false},  // 90 %: not more
      {YzvRect{600, 100, 430, 200}, false},  // 85 %
  };
  for (const Case& c : cases) {
    test::FakePage p;
    auto pic = std::make_unique<PictureInfo>();
    pic->pixelWidth = 10;
    pic->visibleRect = pic->item.rect = YzvRect{600, 100, 400, 200};
    p.page.pictures.push_back(std::move(pic));
    pageHideCoveredPictures(&p.page);
    EXPECT_EQ(p.page.pictures[0]->pixelWidth, 10) << "without render areas nothing changes";
    // The lookup allows small differences: every edge is off by 0.05 here and still matches, while
    // 0.2 on the left edge alone does not.
    EXPECT_EQ(yzvPagePictureAt(&p.page, YzvRect{600.05f, 99.95f, 399.95f, 200.05f}), p.page.pictures[0].get());
    EXPECT_EQ(yzvPagePictureAt(&p.page, YzvRect{600, 100.2f, 400, 200}), nullptr);
    pageAddRenderArea(&p.page, c.area, 0, 0);
    // Coverage is worked out when this is called, so it has to run again after the area is added
    // and before the pictures are dropped.
    pageHideCoveredPictures(&p.page);
    pageDropPictures(&p.page);
    EXPECT_EQ(p.page.pictures.empty(), c.hidden) << c.area.bottom;
  }
}

TEST(AlignmentClass, RaggedRightRaggedLeftAndEven) {
  struct Case {
    // In the first case the left edges agree and the right ones spread over 40 units, in the
    // second the reverse, and in the third neither side varies.
    float lefts[4], rights[4];
    int expected;
  } cases[] = {
      {{100, 100, 100, 100}, {200, 170, 190, 160}, 1024},  // flush left
      {{100, 130, 110, 140}, {200, 200, 200, 200}, 4},     // flush right
      {{100, 100, 100, 100}, {200, 200, 200, 200}, 2},     // justified
  };
  for (const Case& c : cases) {
    test::FakePage p;
    pageResetWordRuns(&p.page);
    WordRun* first = nullptr;
    for (int i = 0; i < 4; ++i) {
      TextFragment* f = p.Add(u"line", c.lefts[i], 700 - 12 * float(i), 10, c.rights[i] - c.lefts[i]);
      // The word runs are not reset between lines, so the later ones follow the first in one
      // paragraph and only the first is handed on.
      WordRun* r = wordRunStart(&p.page, f);
      if (!first) first = r;
    }
    Galley* g = galleyCreate(&p.page, pageAddParagraph(&p.page, first));
    EXPECT_EQ(galleyAlignmentClass(g), c.expected) << c.expected;
  }
}

}  // namespace
}  // namespace kyv::Qestra

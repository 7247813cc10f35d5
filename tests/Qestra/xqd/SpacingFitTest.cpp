// Spacing that shows on the page: character and word spacing set over a
// selection move the glyphs after them when the paragraph is set again,
// the galley's leading and paragraph adjustments respace its lines, and
// the spacing fit tightens an overset galley within its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlqueries.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// Two paragraphs of Helvetica 12 (baselines 700, 686; 650, 636).
std::string ParagraphsPdf() {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(test::ParagraphsOfWordsContent()),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

class SpacingFitTest : public test::XqdPageTest {
public:
  void SetUp() override {
    XqdPageTest::SetUp();
    path = WriteTemp("xqd_spacing.pdf", ParagraphsPdf());
    Open();
  }
  // The page read afresh, its four lines in one galley.
  void Open() {
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 4u);
    galley = xqTLGalleyCreate(lines[0], XQRect{710, 72, 600, 250}, 0);
    ASSERT_NE(galley, nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(galley)), 0);
  }
  // A measure 9 points wider than the first line (the frame fits the
  // text): wider text stays on its line, and "jumps" does not come up.
  void WideMeasure() {
    xqTLGalleyOf(galley)->group.header.bbox.right = 195;
    for (XQTextLine* l = lines[0]; l; l = l->next) l->endX = 195;
  }
  float X(XQTextLine* l, int i) { return xqTLCharStart(l->chars[i]).x; }
  std::vector<float> Xs(XQTextLine* l) {
    std::vector<float> out;
    for (int i = 0; i < l->count; ++i) out.push_back(X(l, i));
    return out;
  }
  std::vector<float> Baselines() {
    std::vector<float> out;
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      if (l->count) out.push_back(l->baseline);
    }
    return out;
  }
  float Lowest() {
    float lowest = 1e9f;
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      if (l->count) lowest = std::min(lowest, l->bbox.bottom);
    }
    return lowest;
  }
  std::vector<XQTextLine*> lines;
  XQVisual* galley = nullptr;
};

TEST_F(SpacingFitTest, CharacterSpacingMovesEachFollowingGlyphByItsSum) {
  WideMeasure();
  XQTextLine* l = lines[0];  // "The quick brown fox"
  const std::vector<float> before = Xs(l);
  // "quick" is characters 4 to 8: 100 thousandths of 12 points after each.
  XQTextSelection* s = xqTLSelectionFromPositions(l, 4, l, 8);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(xqTLSelectSetCharSpace(s, 100, 100), 0);
  xqTLSelectFree(s);
  const std::vector<float> after = Xs(l);
  ASSERT_EQ(after.size(), before.size());
  for (int i = 0; i < int(after.size()); ++i) {
    // Characters up to the word's first stay; each later one moves by the
    // spacing of the word's characters before it, at most five of them.
    const int spaced = std::clamp(i - 4, 0, 5);
    EXPECT_NEAR(after[size_t(i)] - before[size_t(i)], 1.2f * float(spaced), 0.02f) << "character " << i;
  }
  // Setting it again does not add again; setting it back closes it up.
  s = xqTLSelectionFromPositions(l, 4, l, 8);
  ASSERT_EQ(xqTLSelectSetCharSpace(s, 100, 100), 0);
  EXPECT_NEAR(X(l, 10) - before[10], 6.0f, 0.02f);
  ASSERT_EQ(xqTLSelectSetCharSpace(s, 0, 0), 0);
  xqTLSelectFree(s);
  for (int i = 0; i < l->count; ++i) EXPECT_NEAR(X(l, i), before[size_t(i)], 0.02f) << "character " << i;
  // Undo of the first change brings its places back too.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_NEAR(X(l, 10) - before[10], 6.0f, 0.02f);
}

TEST_F(SpacingFitTest, WordSpacingWidensTheSpacesOnly) {
  WideMeasure();
  XQTextLine* l = lines[0];
  const std::vector<float> before = Xs(l);
  XQTextSelection* s = xqTLSelectionFromPositions(l, 0, l, l->count - 1);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(xqTLSelectSetWordSpace(s, 250), 0);  // 3 points a space
  xqTLSelectFree(s);
  int spaces = 0;
  for (int i = 0; i < l->count; ++i) {
    EXPECT_NEAR(X(l, i) - before[size_t(i)], 3.0f * float(spaces), 0.02f) << "character " << i;
    if (xqTLIsSpaceChar(l->chars[i])) ++spaces;
  }
  EXPECT_EQ(spaces, 3);
}

TEST_F(SpacingFitTest, TheLeadingAndParagraphAdjustmentsRespaceTheLines) {
  const std::vector<float> before = Baselines();
  ASSERT_EQ(before.size(), 4u);
  struct Case {
    float leading, para;
    std::vector<float> want;  // baselines
  };
  // Gaps 14 (in the paragraph), 36 (between them), 14.
  const Case cases[] = {
      {1.5f, 0, {700, 679, 625, 604}},
      {0.5f, 0, {700, 693, 675, 668}},
      {0, 6, {700, 686, 644, 630}},
      {2, 4, {700, 672, 596, 568}},
      {0, 0, {700, 686, 650, 636}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(xqTLSetLeadingAdjust(lines[0], c.leading), 0);
    ASSERT_EQ(xqTLSetParaAdjust(lines[0], c.para), 0);
    ASSERT_EQ(xqTLReflow(lines[0]), 0);
    const std::vector<float> now = Baselines();
    ASSERT_EQ(now.size(), c.want.size());
    for (size_t i = 0; i < now.size(); ++i) {
      EXPECT_NEAR(now[i], c.want[i], 0.02f) << "leading " << c.leading << " para " << c.para << " line " << i;
    }
  }
  // "DoLeading" 2 leaves the leading alone.
  xqTLGalleyGetDict(xqTLGalleyOf(galley))->PutNumber("DoLeading", 2);
  ASSERT_EQ(xqTLSetLeadingAdjust(lines[0], 1.5f), 0);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  EXPECT_NEAR(Baselines()[1], 686, 0.02f);
}

TEST_F(SpacingFitTest, AnOversetGalleyIsTightenedWithinItsBoundsAndAnUndersetOneIsLeft) {
  XQGalley* g = xqTLGalleyOf(galley);
  // Room to spare: the galley is left as it stands.
  const std::vector<float> baselines = Baselines();
  const std::vector<float> xs = Xs(lines[0]);
  ASSERT_EQ(xqTLAutoFitGalley(lines[0]), 0);
  EXPECT_EQ(Baselines(), baselines);
  for (int i = 0; i < lines[0]->count; ++i) EXPECT_NEAR(X(lines[0], i), xs[size_t(i)], 0.01f);
  // The frame ends 3 points above the last line's descent: the leading is
  // tightened (down to 0.75), since spacing alone frees no line.
  const float was_lowest = Lowest();
  g->group.header.bbox.bottom = was_lowest + 3;
  ASSERT_EQ(xqTLAutoFitGalley(lines[0]), 0);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  const float leading = xqTLGetLeadingAdjust(lines[0]);
  EXPECT_GE(leading, 0.75f - 1e-4f);
  EXPECT_LT(leading, 1.0f);
  EXPECT_GE(Lowest(), g->group.header.bbox.bottom - 0.2f * 12 - 0.05f);
  // The trial spacing is taken off the characters again.
  for (XQTextLine* l = lines[0]; l; l = l->next) {
    for (int i = 0; i < l->count; ++i) {
      EXPECT_EQ(l->chars[i]->savedCharSpacing, 0);
      EXPECT_EQ(l->chars[i]->savedWordSpacing, 0);
    }
  }
  // One undo puts the lines and the galley's keys back.
  ASSERT_NE(dict->FindObj("LeadingAdjust"), nullptr);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(dict->FindObj("LeadingAdjust"), nullptr);
  const std::vector<float> back = Baselines();
  ASSERT_EQ(back.size(), baselines.size());
  for (size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i], baselines[i], 0.01f);
}

TEST_F(SpacingFitTest, AWideLineIsSqueezedByTheSpacingSearchBeforeTheLeading) {
  XQGalley* g = xqTLGalleyOf(galley);
  // A measure a little short of "The quick brown fox": at its own spacing
  // "fox" goes to a line of its own, and five lines overfill the frame;
  // tighter word spacing keeps it on its line.
  XQTextLine* l = lines[0];
  const float natural = xqPageToDisplay(l->page, xqTLCharEnd(l->chars[l->count - 1])).x;
  g->group.header.bbox.right = natural - 1.5f;
  for (XQTextLine* m = lines[0]; m; m = m->next) m->endX = natural - 1.5f;
  g->group.header.bbox.bottom = Lowest() - 1;
  xqTLGalleyGetDict(g)->PutNumber("DoLeading", 0);
  auto first_line = [&] {
    std::string out;
    for (int i = 0; i < lines[0]->count; ++i) out += char(xqTLCharCode(lines[0]->chars[i]) & 0x7F);
    return out;
  };
  for (XQTextLine* m = lines[0]; m; m = m->next) m->reflowLast = 1;
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  ASSERT_EQ(first_line().find("fox"), std::string::npos) << "the measure keeps fox off at its own spacing";
  ASSERT_EQ(xqTLAutoFitGalley(lines[0]), 0);
  // "fox" comes back to the first line, within the measure.
  EXPECT_NE(first_line().find("fox"), std::string::npos);
  EXPECT_LE(xqPageToDisplay(page, xqTLCharEnd(lines[0]->chars[lines[0]->count - 1])).x, natural - 1.5f + 0.3f);
}

TEST_F(SpacingFitTest, AGalleyTransformedWithoutItsTextSizeReflowsIntoItsNewFrame) {
  XQGalley* g = xqTLGalleyOf(galley);
  const XQRect frame = g->group.header.bbox;
  const float size = lines[0]->chars[0]->fontSize;
  const float first_baseline = lines[0]->baseline;
  const int first_count = lines[0]->count;
  // Twice as wide and 30 points lower, from its left edge.
  XQMatrix m;
  m.a = 2;
  m.e = -frame.left;
  m.f = -30;
  ASSERT_EQ(xqTLGalleyTransformAndReflow(g, m), 0);
  EXPECT_NEAR(g->group.header.bbox.right - g->group.header.bbox.left, 2 * (frame.right - frame.left), 0.01f);
  EXPECT_NEAR(g->group.header.bbox.top, frame.top - 30, 0.01f);
  EXPECT_FLOAT_EQ(lines[0]->chars[0]->fontSize, size);
  EXPECT_NEAR(lines[0]->baseline, first_baseline - 30, 0.01f);
  EXPECT_GT(lines[0]->count, first_count);  // words from the next line came up
  EXPECT_LE(lines[0]->bbox.right, g->group.header.bbox.right + 0.01f);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  ASSERT_NE(dict->FindObj("CanGrow"), nullptr);
  EXPECT_FALSE(dict->FindObj("CanGrow")->GetBool());
  // One undo puts the frame and the lines back.
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_NEAR(g->group.header.bbox.right, frame.right, 0.01f);
  EXPECT_NEAR(lines[0]->baseline, first_baseline, 0.01f);
  EXPECT_EQ(lines[0]->count, first_count);
  XQMatrix singular;
  singular.a = singular.d = 0;
  EXPECT_EQ(xqTLGalleyTransformAndReflow(g, singular), 24);
}

TEST_F(SpacingFitTest, TheFontAdjustmentAddsToTheOriginalSizesWithinItsFloor) {
  XQGalley* g = xqTLGalleyOf(galley);
  XQTextVisual* c = lines[0]->chars[0];
  ASSERT_NEAR(std::fabs(c->fontSize), 12, 1e-3);
  struct Case {
    float adjust, floor, want;
  };
  // Applied again and again, it never adds up: it starts from the originals.
  for (const Case& k : {Case{-3, 0, 9}, Case{-3, 10, 10}, Case{-20, 0, 1}, Case{2, 0, 14}, Case{-3, 0, 9}}) {
    ASSERT_EQ(xqTLSetFontAdjust(lines[0], k.adjust, k.floor), 0);
    ASSERT_EQ(xqTLApplyFontAdjust(g), 0);
    EXPECT_NEAR(std::fabs(c->fontSize), k.want, 1e-3) << k.adjust << " " << k.floor;
    EXPECT_NEAR(c->originalSize, 12, 1e-3);
  }
  ASSERT_EQ(xqTLClearFontAdjust(g, 0), 0);
  EXPECT_NEAR(std::fabs(c->fontSize), 12, 1e-3);
  EXPECT_EQ(xqTLGalleyGetDict(g)->FindObj("FontAdjust")->GetNumber(), 0);
  EXPECT_EQ(xqTLGalleyGetDict(g)->FindObj("AbsMinFontSize")->GetNumber(), 0);
  EXPECT_EQ(xqTLSetFontAdjust(lines[0], NAN, 0), 24);
}

// The adjustment adds to the size the text is shown at, also where the
// file writes "1 Tf" and puts the 12 points in the text matrix (the sizes
// were taken as 1: -3 did nothing and +2 made the text 36 points).
TEST_F(XqdTest, TheFontAdjustmentAddsToTheShownSizeOfTextSizedByItsMatrix) {
  const std::string content =
      "BT /F1 1 Tf 12 0 0 12 72 700 Tm (The quick brown fox) Tj ET\n"
      "BT /F1 1 Tf 12 0 0 12 72 686 Tm (jumps over the lazy dog.) Tj ET\n";
  const std::string path = WriteTemp("xqd_adjust_matrix.pdf",
                                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                                              Stream(content),
                                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                                              "/WinAnsiEncoding >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  const std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  XQVisual* galley = xqTLGalleyCreate(lines[0], XQRect{710, 72, 600, 250}, 0);
  ASSERT_NE(galley, nullptr);
  XQGalley* g = xqTLGalleyOf(galley);
  ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
  XQTextVisual* c = lines[0]->chars[0];
  ASSERT_NEAR(std::fabs(c->fontSize), 1, 1e-3);
  ASSERT_NEAR(xqTLCharShownSize(c), 12, 1e-3);
  const float height = c->header.bbox.top - c->header.bbox.bottom;
  struct Case {
    float adjust, floor, want;
  };
  for (const Case& k : {Case{-3, 0, 9}, Case{-3, 10, 10}, Case{2, 0, 14}, Case{-3, 0, 9}}) {
    ASSERT_EQ(xqTLSetFontAdjust(lines[0], k.adjust, k.floor), 0);
    ASSERT_EQ(xqTLApplyFontAdjust(g), 0);
    EXPECT_NEAR(xqTLCharShownSize(c), k.want, 1e-3) << k.adjust << " " << k.floor;
    EXPECT_NEAR(c->originalSize, 12, 1e-3);
    // The glyph drawn at that size.
    EXPECT_NEAR(c->header.bbox.top - c->header.bbox.bottom, height * k.want / 12, 0.05 * height) << k.adjust;
  }
  ASSERT_EQ(xqTLClearFontAdjust(g, 0), 0);
  EXPECT_NEAR(xqTLCharShownSize(c), 12, 1e-3);
  EXPECT_NEAR(std::fabs(c->fontSize), 1, 1e-3);  // the font size and matrix kept in proportion
  xqPageRelease(page);
  xqDocFree(doc);
}

// Words the file parts by TJ offsets alone, no space glyph between them,
// keep their gaps as word spaces of the text's size when the galley's font
// adjustment sets the text smaller: each word starts where its
// distance from the line's start, scaled with the size, puts it, and the
// line ends so. Kept at their width in points, the gaps of text set from
// 12 to 8 points stood as wide as before, the line too long for its size
// and a fit that shrank it going on further than it needed.
TEST_F(XqdTest, WordGapsSetByPositionScaleWithTheGalleysFontAdjustment) {
  const std::string content = "BT /F1 12 Tf 72 700 Td [(alpha)-500(bravo)-500(charlie)] TJ ET\n";
  const std::string path = WriteTemp("xqd_adjust_gaps.pdf",
                                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                                              Stream(content),
                                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                                              "/WinAnsiEncoding >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  const std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  XQVisual* galley = xqTLGalleyCreate(lines[0], XQRect{710, 72, 600, 250}, 0);
  ASSERT_NE(galley, nullptr);
  XQGalley* g = xqTLGalleyOf(galley);
  ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
  // Where each word starts ('a', 'b', 'c' begin the three) and where the
  // line's last glyph ends, from the line's start.
  struct Places {
    float words[3];
    float end;
  };
  const auto places = [&] {
    Places p{{-1, -1, -1}, -1};
    XQTextLine* l = lines[0];
    const float start = xqTLCharStart(l->chars[0]).x;
    for (int i = 0; i < l->count; ++i) {
      const uint32_t u = xqTLUnicodeAt(l, i);
      if (u >= 'a' && u <= 'c' && p.words[u - 'a'] < 0) p.words[u - 'a'] = xqTLCharStart(l->chars[i]).x - start;
      if (u > 32 && u != kXQCharSyntheticSpace && !xqTLIsControlChar(l->chars[i])) {
        p.end = xqTLCharEnd(l->chars[i]).x - start;
      }
    }
    return p;
  };
  const Places before = places();
  // Helvetica 12: "alpha" 29.35 points wide, the gap after it 6.
  ASSERT_NEAR(before.words[1], 29.352f + 6, 0.05f);
  for (const float adjust : {-4.0f, -6.0f}) {
    SCOPED_TRACE(adjust);
    const float ratio = (12 + adjust) / 12;
    ASSERT_EQ(xqTLSetFontAdjust(lines[0], adjust, 0), 0);
    ASSERT_EQ(xqTLApplyFontAdjust(g), 0);
    ASSERT_NEAR(xqTLCharShownSize(lines[0]->chars[0]), 12 + adjust, 1e-3);
    const Places after = places();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(after.words[k], before.words[k] * ratio, 0.05f) << k;
    EXPECT_NEAR(after.end, before.end * ratio, 0.05f);
    // Set back, the words stand where the file set them.
    ASSERT_EQ(xqTLClearFontAdjust(g, 0), 0);
    const Places back = places();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back.words[k], before.words[k], 0.05f) << k;
    EXPECT_NEAR(back.end, before.end, 0.05f);
  }
  xqPageRelease(page);
  xqDocFree(doc);
}

// A galley its fit sets smaller moves the gaps of words the file parts by
// TJ offsets with the glyphs, once: each gap stays the share of the size
// it was. Read against the size the gap's space was made at, the gap the
// fit had moved passed for one a size change left in points and was
// scaled again, and the words closed up.
TEST_F(XqdTest, WordGapsSetByPositionScaleOnceWhenTheFitSetsTheTextSmaller) {
  const std::string content =
      "BT /F1 12 Tf 14 TL 72 700 Td [(alpha)-500(bravo)-500(charlie)] TJ T* [(delta)-500(echo)-500(foxtrot)] TJ ET\n";
  const std::string path = WriteTemp("xqd_shrink_gaps.pdf",
                                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                                              Stream(content),
                                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
                                              "/WinAnsiEncoding >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  const std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  XQVisual* galley = xqTLGalleyCreate(lines[0], XQRect{710, 72, 600, 250}, 0);
  ASSERT_NE(galley, nullptr);
  XQGalley* g = xqTLGalleyOf(galley);
  ASSERT_EQ(xqTLGalleyAnalyse(g), 0);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  for (const char* key : {"DoWordSpace", "DoCharSpace", "DoLeading", "DoFontSize"}) dict->PutNumber(key, 0);
  dict->PutNumber("DoShrink", 1);
  dict->PutNumber("ShrinkFonts", 1);
  dict->PutNumber("MinFontSize", 0.5);
  // A frame that ends above the second line: the text fits only smaller.
  g->group.header.bbox.bottom = lines[1]->baseline + 4;
  ASSERT_EQ(xqTLAutoFitGalley(lines[0]), 0);
  const float size = xqTLCharShownSize(lines[0]->chars[0]);
  ASSERT_LT(size, 12 * 0.96f);
  // Each gap the file set before "bravo", "charlie", "echo" and "foxtrot",
  // half the size: the file's offset at the text's size ("delta" joins
  // "charlie" with the font's space where the lines meet).
  const auto parted = [](uint32_t u) { return u == 'b' || u == 'c' || u == 'e' || u == 'f'; };
  int gaps = 0;
  for (XQTextLine* m = g->firstLine; m && m->galley == &g->group.header; m = m->next) {
    for (int i = 0; i + 2 < m->count; ++i) {
      if (xqTLIsControlChar(m->chars[i]) || !xqTLIsControlChar(m->chars[i + 1]) ||
          xqTLCharCode(m->chars[i + 1]) != kXQCharSyntheticSpace || xqTLIsControlChar(m->chars[i + 2]) ||
          !parted(xqTLUnicodeAt(m, i + 2))) {
        continue;
      }
      EXPECT_NEAR(xqTLCharStart(m->chars[i + 2]).x - xqTLCharEnd(m->chars[i]).x, 0.5f * size, 0.05f) << i;
      ++gaps;
    }
  }
  EXPECT_GE(gaps, 3);
  xqPageRelease(page);
  xqDocFree(doc);
}

TEST_F(SpacingFitTest, AnOversetGalleyWithOnlyTheFontSizeSearchTakesWholePointsOff) {
  XQGalley* g = xqTLGalleyOf(galley);
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  for (const char* key : {"DoWordSpace", "DoCharSpace", "DoLeading"}) dict->PutNumber(key, 0);
  dict->PutNumber("DoFontSize", 1);
  // The frame ends 2 points above the last line's descent.
  g->group.header.bbox.bottom = Lowest() + 2;
  ASSERT_EQ(xqTLAutoFitGalley(lines[0]), 0);
  const float size = std::fabs(lines[0]->chars[0]->fontSize);
  EXPECT_LT(size, 12);
  EXPECT_GE(size, 9 - 1e-3);  // no more than the bound of 3 points
  EXPECT_NEAR(size, std::round(size), 1e-3);
  EXPECT_GE(Lowest(), g->group.header.bbox.bottom - 0.01f);
  EXPECT_EQ(dict->FindObj("FontAdjust")->GetNumber(), 0);  // the sizes keep it
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_NEAR(std::fabs(lines[0]->chars[0]->fontSize), 12, 1e-3);
}

// A galley read back from a file with its adjustments stored: its lines
// stand as they were spaced, and a reflow leaves them there.
TEST_F(XqdTest, AStoredGalleysAdjustmentsAreNotAppliedASecondTime) {
  const std::string galley_dict =
      "<< /Type /Galley /ID 1 /Quad [72 600 72 710 250 710 250 600] /LeadingAdjust 1.5 /ParaAdjust 4 >>";
  const std::string content = "/QestraObject " + galley_dict + " DP\n" + test::ParagraphsOfWordsContent();
  const std::string file = WriteTemp(
      "xqd_stored_adjusts.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> /GIDArray [1] >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  XQDoc* doc = xqDocOpen(file.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 4u);
  XQVisual* v = xqTLGalleyCreate(lines[0], XQRect{710, 72, 600, 250}, 1);
  ASSERT_NE(v, nullptr);
  ASSERT_NEAR(xqTLGetLeadingAdjust(lines[0]), 1.5f, 1e-4);
  std::vector<float> before;
  for (XQTextLine* l = lines[0]; l; l = l->next) {
    if (l->count) before.push_back(l->baseline);
  }
  for (XQTextLine* l = lines[0]; l; l = l->next) l->reflowLast = 1;
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  std::vector<float> after;
  for (XQTextLine* l = lines[0]; l; l = l->next) {
    if (l->count) after.push_back(l->baseline);
  }
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < after.size(); ++k) EXPECT_NEAR(after[k], before[k], 0.02f) << k;
  // A new value respaces from the stored one: 1.5 to 3 doubles the gaps.
  ASSERT_EQ(xqTLSetLeadingAdjust(lines[0], 3), 0);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  EXPECT_NEAR(before[0] - lines[0]->next->baseline, 2 * (before[0] - before[1]), 0.05f);
  xqPageRelease(page);
  xqDocFree(doc);
}

// A box set to spread its lines over its height (vertical alignment Full)
// and to fit any text, as a fielded box is fitted. Whatever the fit does,
// what it leaves says what the page shows: the text ends at the frame's
// foot, or the room left or the text past the foot is what the box
// reports, and no character goes. With Full, room the leading can take up
// is taken up, also where it is less than a fifth of a line.
TEST_F(SpacingFitTest, AFullBoxFillsItsHeightOrReportsWhatThePageShows) {
  enum Mode { kSpacing, kOnlyOverset, kShrink, kGrow, kBoth };
  enum Text { kAll, kOneLine, kEmpty };
  enum Outcome { kFull, kInside, kUnder, kOver };
  struct Case {
    const char* name;
    Mode mode;
    Text text;
    float foot;  // the frame's foot above the text's own foot
    Outcome want;
    float lead_lo = NAN, lead_hi = NAN;  // "LeadingAdjust" (0: untouched)
    double scale_lo = 1, scale_hi = 1;   // the text scale
    float height = -1;                   // else the frame's height
  };
  const Case cases[] = {
      // The least leading leaves a point of room: the leading is raised
      // from it until the box is full (it stopped there).
      {"room at the least leading", kSpacing, kAll, 15, kFull, 0.7501f, 1},
      {"room at the least leading, only overset text fitted", kOnlyOverset, kAll, 15, kFull, 0.7501f, 1},
      // A point of room at the text's own leading: spread over it.
      {"a point of room", kSpacing, kAll, -1, kFull, 1.0001f, 1.1f},
      {"room of lines", kSpacing, kAll, -20, kFull, 0.75f, 2},
      {"overset", kSpacing, kAll, 10, kFull, 0.75f, 1},
      {"overset past the least leading", kSpacing, kAll, 20, kOver, 0.75f, 0.75f},
      {"room, only overset text fitted", kOnlyOverset, kAll, -5, kUnder, 0, 0},
      {"one line with room", kSpacing, kOneLine, -1, kUnder},
      {"empty", kSpacing, kEmpty, -20, kUnder},
      {"no height", kSpacing, kAll, 0, kOver, 0.75f, 0.75f, 1, 1, 0},
      {"shrink: room", kShrink, kAll, -20, kUnder, NAN, NAN, 1, 1},
      {"shrink: overset", kShrink, kAll, 10, kInside, NAN, NAN, 0.7, 0.96},
      {"shrink: never fits", kShrink, kAll, 0, kOver, NAN, NAN, 0.7 * 0.95, 0.7, 3},
      {"grow: one line with room", kGrow, kOneLine, -20, kInside, NAN, NAN, 1.04, 5},
      // An empty box has nothing to enlarge: it keeps no scale for the
      // text it gets next (it took 4.76).
      {"grow: empty", kGrow, kEmpty, -20, kUnder, NAN, NAN, 1, 1},
      {"grow: overset", kGrow, kAll, 10, kOver, NAN, NAN, 1, 1},
      {"both: overset", kBoth, kAll, 10, kInside, NAN, NAN, 0.7, 0.96},
      {"both: no height", kBoth, kAll, 0, kOver, NAN, NAN, 0.7 * 0.95, 0.7, 0},
  };
  auto printing = [&] {
    int n = 0;
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) n += !xqTLIsControlChar(l->chars[i]) && !xqTLIsSpaceChar(l->chars[i]);
    }
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Close();
    Open();
    XQGalley* g = xqTLGalleyOf(galley);
    SDF::Obj* dict = xqTLGalleyGetDict(g);
    dict->PutName("VAlign", "Full");
    dict->PutNumber("OnlyFitIfOverSet", c.mode == kOnlyOverset ? 1 : 0);
    g->vAlign = 'F';
    if (c.mode == kShrink || c.mode == kBoth) {
      dict->PutNumber("DoShrink", 1);
      dict->PutNumber("ShrinkFonts", 1);
    }
    if (c.mode == kGrow || c.mode == kBoth) {
      dict->PutNumber("DoStretch", 1);
      dict->PutNumber("StretchFonts", 1);
    }
    const float own_foot = Lowest();
    if (c.text != kAll) {
      XQTextLine* from = c.text == kOneLine ? lines[1] : lines[0];
      XQTextSelection* s = xqTLSelectionFromPositions(from, 0, lines[3], lines[3]->count);
      ASSERT_NE(s, nullptr);
      ASSERT_EQ(xqTLSelectDelete(s), 0);
      xqTLSelectFree(s);
    }
    XQRect& frame = g->group.header.bbox;
    frame.bottom = c.height >= 0 ? frame.top - c.height : own_foot + c.foot;
    const int kept = printing();
    ASSERT_EQ(xqTLAutoFitGalley(lines[0]), 0);
    EXPECT_EQ(printing(), kept);
    // What the page shows: how far the text reaches past the foot
    // (negative: the room left; an empty box's room is its height).
    const float lowest = kept ? Lowest() : frame.top;
    const float past = frame.bottom - lowest;
    EXPECT_NEAR(xqTLAutoFitOverset(g), past, 0.01f);
    switch (c.want) {
      case kFull:
        EXPECT_NEAR(past, 0, 0.01f);
        break;
      case kInside:
        EXPECT_LE(past, 0.01f);
        break;
      case kUnder:
        EXPECT_LT(past, -0.01f);
        break;
      case kOver:
        EXPECT_GT(past, 0.01f);
        break;
    }
    if (!std::isnan(c.lead_lo)) {
      EXPECT_GE(xqTLGetLeadingAdjust(lines[0]), c.lead_lo - 1e-4f);
      EXPECT_LE(xqTLGetLeadingAdjust(lines[0]), c.lead_hi + 1e-4f);
    }
    const double scale = g->textScale > 0 ? g->textScale : 1;
    EXPECT_GE(scale, c.scale_lo - 1e-4);
    EXPECT_LE(scale, c.scale_hi + 1e-4);
    SDF::Obj* ts = dict->FindObj("TS");
    if (std::fabs(scale - 1) > 1e-6) {
      ASSERT_NE(ts, nullptr);
      EXPECT_NEAR(ts->GetNumber(), scale, 1e-4);
    } else {
      EXPECT_TRUE(!ts || std::fabs(ts->GetNumber() - 1) < 1e-6);
    }
  }
}

}  // namespace
}  // namespace kyv::Qestra

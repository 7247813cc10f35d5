// Word boxes of the page word list against pdftotext -bbox on pages of
// every font kind built in code, and a measurement over corpus files.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "GalleyFixture.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/YzvFont.h"
#include "support/CorpusManifest.h"
#include "support/PageFixture.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

struct Box {
  double left, bottom, right, top;  // page space, y up
};

double Overlap(const Box& a, const Box& b) {
  const double w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const double h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
  if (w <= 0 || h <= 0) return 0;
  const double both = w * h;
  const double area = (a.right - a.left) * (a.top - a.bottom) + (b.right - b.left) * (b.top - b.bottom) - both;
  return area > 0 ? both / area : 0;
}

struct Measured {
  double median = 0;
  size_t words = 0, flat = 0, engine_words = 0;
};

class WordBoxes : public test::GalleyTest {
protected:
  void TearDown() override {
    Close();
    test::GalleyTest::TearDown();
  }
  void Close() {
    yzvPageRelease(page);
    toolkitFree(tk);
    page = nullptr;
    tk = nullptr;
  }
  // Page `index` of `path`: each pdftotext word against the engine word that
  // overlaps it most (intersection over union). With `at_origin`, each of
  // pdftotext's columns (a box taller than wide, as wide as the size) is
  // first moved from the pen to the glyphs' origin by the default position
  // vector: half its width left and its width down.
  Measured Measure(const std::string& path, int index, bool at_origin = false) {
    Measured out;
    Close();
    tk = toolkitCreate(nullptr);
    YZVDoc* doc = yzvDocCreate(tk, path.c_str(), kDefaultFeatures);
    page = doc ? yzvDocGetPage(doc, index) : nullptr;
    if (!page || pageBuildWordList(page, 0) != 0) return out;
    std::vector<Box> ours;
    // Fragments part at spaces; a fragment drawn on from the last one's end
    // (closer than the word list's space gap) goes on the same word.
    bool open = false;
    auto add = [&](const Box& b, bool joins, float size) {
      if (joins && open && !ours.empty()) {
        Box& last = ours.back();
        const double gap = b.left - last.right;
        if (std::fabs(b.bottom - last.bottom) < 0.2 * size && gap < size / 8.9 && gap > -0.5 * size) {
          last.right = std::max(last.right, b.right);
          last.top = std::max(last.top, b.top);
          last.bottom = std::min(last.bottom, b.bottom);
          return;
        }
      }
      ours.push_back(b);
    };
    for (const auto& w : page->words) {
      const float size = w->fontSize > 0 ? w->fontSize : float(w->rect.top - w->rect.bottom);
      // Vertical runs keep their glyphs' places along y: the whole box is the word.
      const float angle = quadAngle(w->quad);
      const int quarter = std::fabs(angle - 90) < 0.5f ? 1 : std::fabs(std::fabs(angle) - 180) < 0.5f ? 2
                          : std::fabs(angle + 90) < 0.5f || std::fabs(angle - 270) < 0.5f ? 3 : 0;
      const bool upright = (w->font && !w->font->IsHorizontalMode()) || (quarter == 0 && std::fabs(angle) > 0.5f);
      const size_t n = upright ? 0 : std::min({w->text.size(), w->glyphLeft.size(), w->glyphRight.size()});
      size_t start = 0;
      bool first = true;
      for (size_t i = 0; i <= n; ++i) {
        if (i < n && w->text[i] != u' ') continue;
        if (i > start) {
          // Glyph places are along the baseline: on a line turned a quarter
          // or a half they are heights or run leftwards.
          const float lo = std::min(w->glyphLeft[start], w->glyphRight[i - 1]),
                      hi = std::max(w->glyphLeft[start], w->glyphRight[i - 1]);
          if (quarter == 1) {
            add({w->rect.left, lo, w->rect.right, hi}, false, size);
          } else if (quarter == 2) {
            add({-hi, w->rect.bottom, -lo, w->rect.top}, false, size);
          } else if (quarter == 3) {
            add({w->rect.left, -hi, w->rect.right, -lo}, false, size);
          } else {
            add({lo, w->rect.bottom, hi, w->rect.top}, first && start == 0, size);
          }
          open = i == n;
        } else {
          open = false;
        }
        first = false;
        start = i + 1;
      }
      if (n == 0) {
        add({w->rect.left, w->rect.bottom, w->rect.right, w->rect.top}, true, size);
        open = true;
      }
      if (w->spaceFollows) open = false;
    }
    for (const Box& b : ours) {
      if (b.top - b.bottom <= 0.01) ++out.flat;
    }
    out.engine_words = ours.size();
    std::vector<double> best;
    for (const test::WordBox& w : test::PdfWordBoxes(path, true)) {
      if (w.page != index) continue;
      // Measured from the crop box's top left as the page is shown, turned
      // by its /Rotate: taken back to the page's own space.
      const YzvRect& c = page->box;
      Box theirs;
      switch (((page->rotate % 360) + 360) % 360) {
        case 90:
          theirs = {c.left + w.yMin, c.bottom + w.xMin, c.left + w.yMax, c.bottom + w.xMax};
          break;
        case 180:
          theirs = {c.right - w.xMax, c.bottom + w.yMin, c.right - w.xMin, c.bottom + w.yMax};
          break;
        case 270:
          theirs = {c.right - w.yMax, c.top - w.xMax, c.right - w.yMin, c.top - w.xMin};
          break;
        default:
          theirs = {c.left + w.xMin, c.top - w.yMax, c.left + w.xMax, c.top - w.yMin};
      }
      const double em = theirs.right - theirs.left;
      if (at_origin && theirs.top - theirs.bottom > em) {
        theirs = {theirs.left - em / 2, theirs.bottom - em, theirs.right - em / 2, theirs.top - em};
      }
      double o = 0;
      for (const Box& b : ours) o = std::max(o, Overlap(theirs, b));
      best.push_back(o);
    }
    out.words = best.size();
    if (!best.empty()) {
      std::nth_element(best.begin(), best.begin() + best.size() / 2, best.end());
      out.median = best[best.size() / 2];
    }
    return out;
  }
  std::string Write(const std::string& name, const std::string& pdf) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name + ".pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    return path;
  }
  Toolkit* tk = nullptr;
  YZVPage* page = nullptr;
};

std::string Stream(const std::string& content) {
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

std::string OnePage(const std::string& font, const std::string& content, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      font,
      Stream(content),
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return kyv::testing::PdfFromObjects(objects);
}

const char* kLines =
    "BT /F1 12 Tf 72 700 Td (Words of a page set in one font) Tj 0 -20 Td (and a second line of them) Tj ET "
    "BT /F1 24 Tf 72 600 Td (Larger words here) Tj ET";

TEST_F(WordBoxes, StandardFontsWithoutWidthsAgreeWithPdftotext) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  for (const char* name : {"Helvetica", "Times-Roman", "Courier-Bold"}) {
    const std::string font = std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + name + " >>";
    const Measured m = Measure(Write(std::string("std_") + name, OnePage(font, kLines)), 0);
    ASSERT_GT(m.words, 10u) << name;
    EXPECT_GE(m.median, 0.8) << name;
    EXPECT_EQ(m.flat, 0u) << name;
  }
}

// A font descriptor with the given ascent and descent (1/1000 em).
std::string Descriptor(const std::string& name, int ascent, int descent, int flags = 32) {
  return "<< /Type /FontDescriptor /FontName /" + name + " /Flags " + std::to_string(flags) +
         " /FontBBox [-200 -300 1200 1000] /ItalicAngle 0 /Ascent " + std::to_string(ascent) + " /Descent " +
         std::to_string(descent) + " /CapHeight 700 /StemV 80 >>";
}

std::string Widths(int first, int last, int width) {
  std::string out = "[";
  for (int c = first; c <= last; ++c) out += std::to_string(width) + " ";
  return out + "]";
}

// A composite font's run: two-byte codes equal to the characters, which the
// font's ToUnicode maps back.
std::string Hex(const std::string& text) {
  std::string out = "<";
  char digits[8];
  for (unsigned char c : text) {
    std::snprintf(digits, sizeof digits, "%04X", unsigned(c));
    out += digits;
  }
  return out + ">";
}

TEST_F(WordBoxes, FontsDrawnWithAStandardFaceReachAsFarAsItsGlyphs) {
  // Unembedded (or unreadable) fonts are drawn with a standard face; their
  // descriptors describe the absent program and reach well beyond the
  // drawn glyphs, so the face's own ascent and descent bound the words.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def 1 begincodespacerange <0000> "
      "<FFFF> endcodespacerange 1 beginbfrange <0020> <007E> <0020> endbfrange endcmap CMapName currentdict "
      "/CMap defineresource pop end end";
  const std::string simple = "/FirstChar 32 /LastChar 126 /Widths " + Widths(32, 126, 520) +
                             " /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>";
  struct Case {
    const char* label;
    std::string font;
    std::vector<std::string> extra;  // objects 6 on
    bool composite;
    bool alias;  // a name the standard font stands for
    int ascent, descent;  // the drawing face's
  };
  const std::vector<Case> cases = {
      {"alias of Helvetica-Bold", "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold " + simple,
       {Descriptor("Arial,Bold", 905, -212, 32 | 262144)}, false, true, 718, -207},
      {"alias of Times-Roman", "<< /Type /Font /Subtype /TrueType /BaseFont /TimesNewRomanPSMT " + simple,
       {Descriptor("TimesNewRomanPSMT", 891, -216, 34)}, false, true, 683, -217},
      {"sans name drawn with Helvetica", "<< /Type /Font /Subtype /TrueType /BaseFont /Gadugi " + simple,
       {Descriptor("Gadugi", 1050, -300)}, false, false, 718, -207},
      {"serif name drawn with Times-Roman", "<< /Type /Font /Subtype /TrueType /BaseFont /BookAntiqua " + simple,
       {Descriptor("BookAntiqua", 1000, -300, 34)}, false, false, 683, -217},
      {"damaged program", "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Verdana " + simple,
       {"<< /Type /FontDescriptor /FontName /ABCDEF+Verdana /Flags 32 /FontBBox [-50 -210 1450 1005] /ItalicAngle 0 "
        "/Ascent 1005 /Descent -210 /CapHeight 727 /StemV 80 /FontFile2 7 0 R >>",
        Stream("no font program in here")},
       false, false, 718, -207},
      {"composite, drawn with Helvetica",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Gadugi /Encoding /Identity-H /DescendantFonts [7 0 R] "
       "/ToUnicode 8 0 R >>",
       {Descriptor("Gadugi", 880, -120),
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Gadugi /CIDSystemInfo << /Registry (Adobe) /Ordering "
        "(Identity) /Supplement 0 >> /FontDescriptor 6 0 R /DW 600 /CIDToGIDMap /Identity >>",
        Stream(cmap)},
       true, false, 718, -207},
  };
  const bool pdftotext = test::ToolOnPath("pdftotext");
  int i = 0;
  for (const Case& c : cases) {
    const std::string line = "Words of a page";
    const std::string content = "BT /F1 12 Tf 72 700 Td " + (c.composite ? Hex(line) : "(" + line + ")") + " Tj ET";
    const Measured m = Measure(Write("drawn" + std::to_string(i++), OnePage(c.font, content, c.extra)), 0);
    ASSERT_NE(page, nullptr) << c.label;
    ASSERT_FALSE(page->words.empty()) << c.label;
    for (const auto& w : page->words) {
      EXPECT_NEAR(w->rect.top, 700 + 12 * c.ascent / 1000.0, 0.05) << c.label;
      EXPECT_NEAR(w->rect.bottom, 700 + 12 * c.descent / 1000.0, 0.05) << c.label;
    }
    EXPECT_EQ(m.flat, 0u) << c.label;
    // pdftotext takes the standard metrics for the standard fonts' aliases
    // alone, and the descriptor's reach for other names.
    if (pdftotext && c.alias) {
      EXPECT_GE(m.median, 0.95) << c.label;
    }
  }
}

TEST_F(WordBoxes, Type3GlyphsWithoutABoxAreAsHighAsTheirD1Boxes) {
  // FontBBox all zero, a glyph matrix of 1/100: every glyph is 70 units
  // high above the baseline and 10 below by its d1 box.
  const std::string glyph = "60 0 0 -10 50 70 d1 0 -10 50 80 re f";
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.01 0 0 0.01 0 0] /Resources << >> "
      "/FirstChar 97 /LastChar 99 /Widths [60 60 60] /Encoding << /Type /Encoding /Differences [97 /a /b /c] >> "
      "/CharProcs << /a 6 0 R /b 6 0 R /c 6 0 R >> >>";
  const std::string path = Write("type3", OnePage(font, "BT /F1 20 Tf 72 700 Td (abc cab) Tj ET", {Stream(glyph)}));
  Measure(path, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_FALSE(page->words.empty());
  for (const auto& w : page->words) {
    // 20 pt × 0.01 × 70 above the baseline at 700, 2 below.
    EXPECT_NEAR(w->rect.top, 714, 0.1);
    EXPECT_NEAR(w->rect.bottom, 698, 0.1);
  }
}

TEST_F(WordBoxes, Type3TextSetAtOnePointWithTheScaleInItsMatricesIsKept) {
  // Bitmap fonts of printer drivers: glyph space is text space (font matrix
  // 1, flipped), the text is set at 1 point and the text matrix scales it
  // down, so each 16-unit glyph is 11.5 points on the page. The size
  // the word list weighs is the glyphs' on the page, not the 1 point set.
  const std::string glyph = "16 0 0 -2 10 14 d1 0 -2 10 16 re f";
  const std::string font =
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 -2 16 14] /FontMatrix [1 0 0 -1 0 0] /Resources << >> "
      "/FirstChar 97 /LastChar 99 /Widths [16 16 16] /Encoding << /Type /Encoding /Differences [97 /a /b /c] >> "
      "/CharProcs << /a 6 0 R /b 6 0 R /c 6 0 R >> >>";
  const std::string path =
      Write("type3_one_point", OnePage(font, "BT /F1 1 Tf 0.72 0 0 -0.72 72 700 Tm (abc cab) Tj ET", {Stream(glyph)}));
  Measure(path, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->words.size(), 1u);
  const auto& w = page->words[0];
  EXPECT_EQ(std::string(w->text.begin(), w->text.end()), "abc cab");
  EXPECT_NEAR(w->rect.left, 72, 0.1);
  // The font has no space: it takes no room.
  EXPECT_NEAR(w->rect.right, 72 + 6 * 16 * 0.72, 0.1);
  EXPECT_GT(w->fontSize, 10);
  // The flipped glyph space: 14 units above the baseline are 14 × 0.72 up.
  EXPECT_NEAR(w->rect.top, 700 + 14 * 0.72, 0.1);
  EXPECT_NEAR(w->rect.bottom, 700 - 2 * 0.72, 0.1);
}

TEST_F(WordBoxes, VerticalRunsStandCenteredUnderTheirOrigin) {
  // Identity-V: glyphs go down from the origin, one em each (DW2's
  // default), centred on the origin across; W2 gives the first its own
  // advance of half an em.
  const std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-V "
                           "/DescendantFonts [6 0 R] >>";
  const std::string descendant =
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 /W2 [ 843 [ -500 500 -880 ] ] >>";
  const std::string path = Write("vertical", OnePage(font, "BT /F1 10 Tf 300 700 Td <034B034C034D> Tj ET",
                                                     {descendant, Descriptor("Ryumin-Light", 723, -241, 4)}));
  Measure(path, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->words.size(), 1u);
  const auto& w = page->words[0];
  EXPECT_NEAR(w->rect.left, 295, 0.1);
  EXPECT_NEAR(w->rect.right, 305, 0.1);
  EXPECT_NEAR(w->rect.top, 700, 0.1);
  EXPECT_NEAR(w->rect.bottom, 675, 0.1);
}

// Dark pixels of a page drawn at 72 dpi (a pixel a point) near a box, less
// than `reach` points from it: those inside it (give or take the half point
// the edge pixels stand over) and those outside.
struct Ink {
  int inside = 0, outside = 0;
};
Ink InkAbout(const kyv::testing::RenderedPage& r, float page_height, const YzvRect& box, float reach) {
  Ink ink;
  for (int y = int(page_height - box.top - reach); y <= int(page_height - box.bottom + reach); ++y) {
    for (int x = int(box.left - reach); x <= int(box.right + reach); ++x) {
      if (!r.Inside(x, y) || r.At(x, y)[0] >= 128) continue;
      const float px = x + 0.5f, py = page_height - y - 0.5f;
      const bool in = px >= box.left - 1 && px <= box.right + 1 && py >= box.bottom - 1 && py <= box.top + 1;
      ++(in ? ink.inside : ink.outside);
    }
  }
  return ink;
}

TEST_F(WordBoxes, VerticalWordsHangFromTheirPenByPositionVectorAdvanceAndScaling) {
  // Three kana (CIDs 843 to 845) in 20-point Identity-V text with its pen
  // at (300, 700): each glyph is drawn with its origin its position vector
  // left of and below the pen, scaled across by the horizontal scaling, and
  // the pen goes down by its advance. The word is the union of the glyphs'
  // boxes: their width across about the displaced origin, their advance
  // down from the pen.
  struct Case {
    const char* label;
    std::string metrics;  // the descendant's vertical metrics
    std::string state;    // before the text is shown
    double left, right, bottom;  // the top is the pen's, 700
    // Whether the glyphs, an em high, fit their advances: closer set, the
    // last one's foot overhangs the word as a glyph's side may overhang
    // its width across.
    bool fits;
  };
  const std::vector<Case> cases = {
      {"defaults", "", "", 290, 310, 640, true},
      {"DW2 of half an em", "/DW2 [880 -500]", "", 290, 310, 670, false},
      // The first glyph 0.3 em from its left, half an em down.
      {"W2 for one glyph", "/W2 [843 [-500 300 880]]", "", 290, 314, 650, true},
      {"W2 over a range", "/W2 [843 845 -800 500 880]", "", 290, 310, 652, false},
      {"scaled to half", "", "50 Tz", 295, 305, 640, true},
      {"scaled to twice", "", "200 Tz", 280, 320, 640, true},
      // Glyphs that do not advance stand over one another, an em high.
      {"no advance", "/W2 [843 845 0 500 880]", "", 290, 310, 680, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-V "
                             "/DescendantFonts [6 0 R] >>";
    const std::string descendant =
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 " +
        c.metrics + " >>";
    const std::string pdf = OnePage(font, "BT /F1 20 Tf " + c.state + " 300 700 Td <034B034C034D> Tj ET",
                                    {descendant, Descriptor("Ryumin-Light", 723, -241, 4)});
    const Measured m = Measure(Write("vertical_metrics", pdf), 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->words.size(), 1u);
    const YzvRect& r = page->words[0]->rect;
    EXPECT_NEAR(r.left, c.left, 0.5);
    EXPECT_NEAR(r.right, c.right, 0.5);
    EXPECT_NEAR(r.top, 700, 0.5);
    EXPECT_NEAR(r.bottom, c.bottom, 0.5);
    EXPECT_EQ(m.flat, 0u);
    // The page draws every glyph inside the word's box (with whatever face
    // stands in for the font).
    if (c.fits) {
      EXPECT_EQ(InkAbout(kyv::testing::RenderFirstPage(pdf), 792, r, 15).outside, 0);
    }
  }
}

TEST_F(WordBoxes, AVerticalLineReadsItsWordsApartInABoxDownTheWholeColumn) {
  // Two kana, a space (CID 1) and two kana more in 20-point Identity-V
  // text with its pen at (300, 700), each an em down the column: the
  // words read apart at the space, and the line's box goes from the pen
  // down five ems, an em wide about the glyphs' origin, holding all their
  // ink.
  const std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-V "
                           "/DescendantFonts [6 0 R] >>";
  const std::string descendant =
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>";
  const std::string pdf = OnePage(font, "BT /F1 20 Tf 300 700 Td <034B034C0001034D034E> Tj ET",
                                  {descendant, Descriptor("Ryumin-Light", 723, -241, 4)});
  const Measured m = Measure(Write("vertical_words", pdf), 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->words.size(), 1u);
  const auto& w = page->words[0];
  ASSERT_EQ(w->text.size(), 5u);
  EXPECT_EQ(w->text[2], u' ');
  for (size_t i : {0, 1, 3, 4}) EXPECT_GT(w->text[i], u'\u3000') << i;
  const YzvRect& r = w->rect;
  EXPECT_NEAR(r.top, 700, 0.5);
  EXPECT_NEAR(r.bottom, 600, 0.5);
  EXPECT_NEAR(r.left, 290, 0.5);
  EXPECT_NEAR(r.right, 310, 0.5);
  EXPECT_EQ(m.flat, 0u);
  const Ink ink = InkAbout(kyv::testing::RenderFirstPage(pdf), 792, r, 15);
  EXPECT_GT(ink.inside, 100);
  EXPECT_EQ(ink.outside, 0);
}

TEST_F(WordBoxes, AVerticalLinesWordsAreFoundEachInItsOwnBox) {
  // The line of the test above: each of its two words, found, has the box
  // of its own glyphs down the column, not the line's.
  const std::string font = "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light /Encoding /Identity-V "
                           "/DescendantFonts [6 0 R] >>";
  const std::string descendant =
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>";
  const std::string path = Write("vertical_find", OnePage(font, "BT /F1 20 Tf 300 700 Td <034B034C0001034D034E> Tj ET",
                                                          {descendant, Descriptor("Ryumin-Light", 723, -241, 4)}));
  Measure(path, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->words.size(), 1u);
  const std::u16string text = page->words[0]->text;
  ASSERT_EQ(text.size(), 5u);
  struct Case {
    std::u16string word;
    double top, bottom;
  } cases[] = {{text.substr(0, 2), 700, 660}, {text.substr(3, 2), 640, 600}};
  for (const Case& c : cases) {
    std::string pattern;
    for (char16_t u : c.word) {
      pattern += char(0xE0 | (u >> 12));
      pattern += char(0x80 | ((u >> 6) & 0x3F));
      pattern += char(0x80 | (u & 0x3F));
    }
    SCOPED_TRACE(c.top);
    FindOptions o{};
    o.whole_words = true;
    std::vector<FoundText> found;
    ASSERT_EQ(FindText(path, pattern, o, &found), 0) << yzvErrorMessage();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].top, c.top, 1);
    EXPECT_NEAR(found[0].bottom, c.bottom, 1);
    EXPECT_NEAR(found[0].left, 290, 1);
    EXPECT_NEAR(found[0].right, 310, 1);
  }
}

TEST_F(WordBoxes, Type3WordsReachAsFarAsTheGlyphsSayThroughTheWholeFontMatrix) {
  // Every glyph paints the box it declares (or, with d0, the font's box):
  // 0.2 em below the baseline to 0.7 em above it in text space, written in
  // each case's glyph space. 20-point text with its baseline at 700: the
  // word goes from 696 to 714.
  struct Case {
    const char* label;
    const char* matrix;
    const char* font_box;
    const char* glyph;
  };
  const Case cases[] = {
      {"upright", "0.001 0 0 0.001 0 0", "0 0 0 0", "600 0 0 -200 600 700 d1 0 -200 600 900 re f"},
      // Glyph space upside down: its y runs down the page.
      {"flipped", "0.001 0 0 -0.001 0 0", "0 0 0 0", "600 0 0 -700 600 200 d1 0 -700 600 900 re f"},
      // Glyphs moved down by the matrix's translation.
      {"moved down", "0.001 0 0 0.001 0 -0.1", "0 0 0 0", "600 0 0 -100 600 800 d1 0 -100 600 900 re f"},
      // No glyph declares a box: the font's box, its corners given
      // top right first.
      {"d0, font box corners swapped", "0.001 0 0 0.001 0 0", "600 700 0 -200", "600 0 d0 0 -200 600 900 re f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string font = std::string("<< /Type /Font /Subtype /Type3 /FontBBox [") + c.font_box +
                             "] /FontMatrix [" + c.matrix +
                             "] /Resources << >> /FirstChar 97 /LastChar 99 /Widths [600 600 600] /Encoding << /Type "
                             "/Encoding /Differences [97 /a /b /c] >> /CharProcs << /a 6 0 R /b 6 0 R /c 6 0 R >> >>";
    const std::string pdf = OnePage(font, "BT /F1 20 Tf 72 700 Td (abc) Tj ET", {Stream(c.glyph)});
    const Measured m = Measure(Write("type3_matrix", pdf), 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->words.size(), 1u);
    const YzvRect& r = page->words[0]->rect;
    EXPECT_NEAR(r.left, 72, 0.5);
    EXPECT_NEAR(r.right, 72 + 3 * 12, 0.5);
    EXPECT_NEAR(r.top, 714, 0.5);
    EXPECT_NEAR(r.bottom, 696, 0.5);
    EXPECT_EQ(m.flat, 0u);
    const Ink ink = InkAbout(kyv::testing::RenderFirstPage(pdf), 792, r, 15);
    EXPECT_GT(ink.inside, 300);
    EXPECT_EQ(ink.outside, 0);
  }
}

TEST_F(WordBoxes, Type3WordsReachAsFarAsTheirGlyphsPaintWhereTheBoxesTheyDeclareAreFarTaller) {
  // 20-point text with its baseline at 700 in a font of matrix 1/1000:
  // a glyph whose d1 box stands two ems tall round a letter that paints
  // 0.2 em below the baseline to 0.7 em above it is a word from 696 to
  // 714, not 680 to 720; one whose box is about as tall as its marks
  // keeps its box; one that shows a letter of another font reaches as far
  // as that font's text does.
  struct Case {
    const char* label;
    const char* glyph;
    double bottom, top;  // 0 for the other font's reach, bounded below
  };
  const Case cases[] = {
      {"box two ems tall", "600 0 0 -1000 600 1000 d1 0 -200 600 900 re f", 696, 714},
      {"box a little taller", "600 0 0 -250 600 750 d1 0 -200 600 900 re f", 695, 715},
      {"a letter of another font", "600 0 0 -1000 600 1000 d1 BT /H 1000 Tf 0 0 Td (P) Tj ET", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string font =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 0 0] /FontMatrix [0.001 0 0 0.001 0 0] /Resources << /Font "
        "<< /H 7 0 R >> >> /FirstChar 97 /LastChar 99 /Widths [600 600 600] /Encoding << /Type /Encoding "
        "/Differences [97 /a /b /c] >> /CharProcs << /a 6 0 R /b 6 0 R /c 6 0 R >> >>";
    const std::string pdf = OnePage(font, "BT /F1 20 Tf 72 700 Td (abc) Tj ET",
                                    {Stream(c.glyph), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
    const Measured m = Measure(Write("type3_marks", pdf), 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->words.size(), 1u);
    const YzvRect& r = page->words[0]->rect;
    EXPECT_EQ(m.flat, 0u);
    if (c.top > 0) {
      EXPECT_NEAR(r.top, c.top, 0.5);
      EXPECT_NEAR(r.bottom, c.bottom, 0.5);
    } else {
      // Helvetica's "P" is 0.72 em tall; its text no more than an em and a
      // third, well inside the glyphs' two ems.
      EXPECT_GT(r.top, 700 + 20 * 0.72);
      EXPECT_LT(r.top - r.bottom, 20 * 1.35);
      EXPECT_LE(r.bottom, 700);
    }
    const Ink ink = InkAbout(kyv::testing::RenderFirstPage(pdf), 792, r, 15);
    EXPECT_GT(ink.inside, 100);
    EXPECT_EQ(ink.outside, 0);
  }
}

TEST_F(WordBoxes, StandardFontsTakeBuiltInWidthsWhereTheFontGivesNone) {
  // "Words" in 12-point Times-Roman: W 944, o 500, r 333, d 500, s 389.
  const double words = 12 * (944 + 500 + 333 + 500 + 389) / 1000.0;
  const struct {
    std::string font;
    double width;
  } fonts[] = {
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>", words},
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FontDescriptor 6 0 R >>", words},
      // Widths for the space alone: the letters are not in the array, and
      // advance by MissingWidth (none here, 0), as the page is drawn.
      {"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 32 "
       "/Widths [250] >>",
       0},
      // A common alias of the same metrics.
      {"<< /Type /Font /Subtype /TrueType /BaseFont /TimesNewRomanPSMT /Encoding /WinAnsiEncoding >>", words},
  };
  int i = 0;
  for (const auto& [font, width] : fonts) {
    Measure(Write("widths" + std::to_string(i++), OnePage(font, "BT /F1 12 Tf 72 700 Td (Words) Tj ET",
                                                          {Descriptor("Times-Roman", 683, -217, 34)})),
            0);
    ASSERT_NE(page, nullptr) << font;
    ASSERT_EQ(page->words.size(), 1u) << font;
    EXPECT_NEAR(page->words[0]->rect.left, 72, 0.05) << font;
    EXPECT_NEAR(page->words[0]->rect.right, 72 + width, 0.05) << font;
    EXPECT_NEAR(page->words[0]->rect.top, 700 + 12 * 0.683, 0.05) << font;
  }
}

TEST_F(WordBoxes, VerticalCorpusWordsStandWherePdftotextsWouldAtTheGlyphsOrigin) {
  // pdftotext leaves a vertical font's words at the pen, half an em right
  // of and an em above where the page draws their glyphs (0.30 overlap
  // with ours as they stand); moved by the position vector to the glyphs'
  // origin, they are ours.
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::string path = kyv::testing::CorpusPath("pdfminer-jo.pdf");
  if (!std::ifstream(path)) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  const Measured m = Measure(path, 0, true);
  ASSERT_GT(m.words, 50u);
  EXPECT_GE(m.median, 0.95);
  EXPECT_EQ(m.flat, 0u);
}

TEST_F(WordBoxes, CorpusFilesOfEveryFontKindAgreeWithPdftotext) {
  // A page of each font kind with enough words to weigh: each pdftotext
  // word against ours, vertical columns moved to the glyphs' origin first,
  // a turned page's words taken back to the page's own space.
  const auto rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  struct File {
    const char* kind;
    const char* file;
    bool at_origin;
    size_t words;  // at least
  };
  const File files[] = {
      {"simple", "pdfminer-issue-1061-colour-space-stack.pdf", false, 800},
      // Type 1 fonts embedded as Type 1 programs; the file above embeds compact ones.
      {"Type 1", "pysample-pdflatex-image.pdf", false, 100},
      {"TrueType", "tabula-cs-en-us-pbms.pdf", false, 400},
      {"CID", "pdfminer-issue-00352-hash-twos-complement.pdf", false, 300},
      {"Type 3", "pdfjs-pr4922.pdf", false, 5},
      {"standard 14", "plumber-scotus-transcript-p1.pdf", false, 100},
      {"vertical", "pdfminer-jo.pdf", true, 50},
      // A crop box far from the media box's corner.
      {"crop box", "tabula-should_detect_rulings.pdf", false, 300},
      // Pages turned by /Rotate, and text turned on an upright page.
      {"turned page", "pdfjs-issue5747.pdf", false, 100},
      {"turned page", "plumber-issue-1054-example.pdf", false, 30},
      {"turned text", "pdfium-static_password_field_rotate.pdf", false, 50},
  };
  for (const File& f : files) {
    const std::string path = kyv::testing::CorpusPath(f.file);
    if (!std::ifstream(path)) continue;
    const Measured m = Measure(path, 0, f.at_origin);
    std::printf("word boxes %-12s %-46s median overlap %.3f over %zu words (%zu engine words, %zu flat)\n", f.kind,
                f.file, m.median, m.words, m.engine_words, m.flat);
    EXPECT_GE(m.words, f.words) << f.file;
    EXPECT_GE(m.median, 0.8) << f.file;
    EXPECT_EQ(m.flat, 0u) << f.file;
  }
}

}  // namespace
}  // namespace kyv::Qestra

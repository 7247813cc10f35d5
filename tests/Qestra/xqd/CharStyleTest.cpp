// Character styles of a paragraph: runs grouped by colour, size and link,
// the tolerances of the comparison, samples, and the surrogate tests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Qestra/xqd/xqcharstyle.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// One line: "Plain" black 12, "Red" red 12, "Big" black 20, "here" black 12
// under a link.
std::string StylesPdf() {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Plain) Tj ET\n"
      "BT 1 0 0 rg /F1 12 Tf 110 700 Td (Red) Tj ET\n"
      "BT /F1 20 Tf 140 700 Td (Big) Tj ET\n"
      "BT /F1 12 Tf 190 700 Td (here) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R /Annots [6 0 R] "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                  "<< /Type /Annot /Subtype /Link /Rect [188 690 240 720] /Border [0 0 0] "
                  "/A << /S /URI /URI (https://example.org/here) >> >>"});
}

using CharStyleTest = XqdTest;

TEST_F(CharStyleTest, RunsOfOneColourSizeAndLinkShareAStyle) {
  const std::string path = WriteTemp("xqd_char_styles.pdf", StylesPdf());
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  const std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  int count = 0;
  XQCharStyle** table = xqTLComputeCharStyles(lines[0], nullptr, &count);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(count, 4);
  // The style of each letter, by its text.
  std::string indices;
  for (int i = 0; i < lines[0]->count; ++i) {
    XQTextVisual* c = lines[0]->chars[i];
    if (!xqTLIsControlChar(c)) indices += char('0' + xqTLCharStyleIndex(c));
  }
  EXPECT_NE(indices.find("00000"), std::string::npos) << indices;
  EXPECT_NE(indices.find("111"), std::string::npos) << indices;
  EXPECT_NE(indices.find("222"), std::string::npos) << indices;
  EXPECT_NE(indices.find("3333"), std::string::npos) << indices;
  EXPECT_FLOAT_EQ(table[2]->size, 20);
  EXPECT_STREQ(table[3]->link, "https://example.org/here");
  EXPECT_STREQ(table[0]->link, "");
  EXPECT_EQ(table[0]->font, table[1]->font);
  EXPECT_EQ(test::Utf8(table[1]->sample).substr(0, 3), "Red");
  // Samples stop at 29 units.
  EXPECT_LE(std::char_traits<ichar>::length(table[0]->sample), 29u);
  xqCharStylesFree(table, count);

  // Stopping at the first letter of "Red" visits only that far.
  XQTextVisual* stop = nullptr;
  for (int i = 0; i < lines[0]->count && !stop; ++i) {
    if (xqTLCharStyleIndex(lines[0]->chars[i]) == 1) stop = lines[0]->chars[i];
  }
  ASSERT_NE(stop, nullptr);
  table = xqTLComputeCharStyles(lines[0], stop, &count);
  EXPECT_EQ(count, 2);
  xqCharStylesFree(table, count);
  xqPageRelease(page);
  xqDocFree(doc);
}

// A run's rise is how far its baseline stands from its line's, in points,
// whether a matrix of its own or the text rise puts it there; a smaller
// run on the baseline, or beside it by a hair, and text of the line's size
// on a baseline of its own have none. The line's baseline is its body
// text's (the size that sets most of its length), even where a raised
// mark starts the line, smaller runs hold more letters, or a larger number
// stands beside the text.
TEST_F(CharStyleTest, ARunsRiseIsItsHeightAboveTheLinesBaselineInPoints) {
  struct Case {
    const char* name;
    const char* content;
    char probe;  // a letter of the run measured
    float rise;
  } cases[] = {
      {"raised and smaller by its own Td",
       "BT /F1 12 Tf 72 700 Td (Base) Tj ET BT /F1 8 Tf 100 704 Td (up) Tj ET BT /F1 12 Tf 112 700 Td (more) Tj ET",
       'u', 4.0f},
      {"lowered and smaller by its own Tm",
       "BT /F1 12 Tf 72 700 Td (Base) Tj ET BT /F1 8 Tf 1 0 0 1 100 697 Tm (dn) Tj ET BT /F1 12 Tf 112 700 Td (more) Tj "
       "ET",
       'd', -3.0f},
      {"raised by the text rise",
       "BT /F1 12 Tf 72 700 Td (Base) Tj 3 Ts (up) Tj 0 Ts (more) Tj ET", 'u', 3.0f},
      {"a mark starting the line", "BT /F1 7 Tf 72 704.5 Td (1) Tj ET BT /F1 12 Tf 78 700 Td (Note text) Tj ET", '1',
       4.5f},
      {"the text after a mark starting the line",
       "BT /F1 7 Tf 72 704.5 Td (1) Tj ET BT /F1 12 Tf 78 700 Td (Note text) Tj ET", 'N', 0.0f},
      {"smaller, a hair off the baseline",
       "BT /F1 12 Tf 72 700 Td (Base) Tj ET BT /F1 8 Tf 100 700.2 Td (up) Tj ET BT /F1 12 Tf 112 700 Td (more) Tj ET",
       'u', 0.0f},
      {"a superscript of more letters than the line's own text",
       "BT /F1 11 Tf 72 700 Td (Bold it) Tj ET BT /F1 7 Tf 112 703.3 Td (superscript) Tj ET BT /F1 7 Tf 150 696.7 Td "
       "(subscript) Tj ET",
       'u', 3.3f},
      {"a subscript of more letters than the line's own text",
       "BT /F1 11 Tf 72 700 Td (Bold it) Tj ET BT /F1 7 Tf 112 703.3 Td (superscript) Tj ET BT /F1 7 Tf 150 696.7 Td "
       "(subscript) Tj ET",
       'b', -3.3f},
      {"text beside a number set a point larger and higher",
       "BT /F1 8 Tf 72 700 Td (The fee is lowered to a half of it) Tj ET BT /F1 9 Tf 240 700.8 Td (15) Tj ET", 'T',
       0.0f},
      {"a number set a point larger and higher beside the text",
       "BT /F1 8 Tf 72 700 Td (The fee is lowered to a half of it) Tj ET BT /F1 9 Tf 240 700.8 Td (15) Tj ET", '5',
       0.0f},
      {"the line's size on a baseline of its own",
       "BT /F1 12 Tf 72 700 Td (Base) Tj ET BT /F1 12 Tf 104 703 Td (up) Tj ET BT /F1 12 Tf 122 700 Td (more) Tj ET",
       'u', 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        WriteTemp("xqd_char_rise.pdf",
                  MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                           "/Resources << /Font << /F1 5 0 R >> >> >>",
                           Stream(c.content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    // One line however far its runs stand apart.
    const std::vector<XQTextLine*> lines = BuildLines(page, 8.0f);
    ASSERT_EQ(lines.size(), 1u);
    int count = 0;
    XQCharStyle** table = xqTLComputeCharStyles(lines[0], nullptr, &count);
    ASSERT_NE(table, nullptr);
    int probe = -1;
    for (int i = 0; i < lines[0]->count && probe < 0; ++i) {
      if (xqTLCharCode(lines[0]->chars[i]) == uint32_t(c.probe)) probe = xqTLCharStyleIndex(lines[0]->chars[i]);
    }
    ASSERT_GE(probe, 0);
    ASSERT_LT(probe, count);
    EXPECT_NEAR(table[probe]->rise, c.rise, 0.01f);
    xqCharStylesFree(table, count);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

// The first style is the body's, the one most of the paragraph's printing
// characters are set in (blanks count for none), the earliest of equals;
// the others follow in order of first use. With a stop, only the letters
// visited count.
TEST_F(CharStyleTest, TheFirstStyleIsTheOneMostLettersAreSetIn) {
  struct Case {
    const char* name;
    const char* content;
    char stopAt;  // 0: no stop
    std::vector<float> sizes;  // the styles' sizes in table order
    char lead;    // a letter of the first run
    int leadIndex;
  } cases[] = {
      {"a small lead-in before the body",
       "BT /F1 9 Tf 72 700 Td (BLS) Tj /F1 11 Tf ( projects that rise) Tj ET", 0, {11, 9}, 'B', 1},
      {"as many letters each way", "BT /F1 9 Tf 72 700 Td (abcd) Tj /F1 11 Tf ( wxyz) Tj ET", 0, {9, 11}, 'a', 0},
      {"the lead-in's blanks count for nothing",
       "BT /F1 9 Tf 72 700 Td (ab        ) Tj /F1 11 Tf (wxy) Tj ET", 0, {11, 9}, 'a', 1},
      {"stopped before the body outnumbers the lead-in",
       "BT /F1 9 Tf 72 700 Td (BLS) Tj /F1 11 Tf ( projects that rise) Tj ET", 'p', {9, 11}, 'B', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        WriteTemp("xqd_char_body.pdf",
                  MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                           "/Resources << /Font << /F1 5 0 R >> >> >>",
                           Stream(c.content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    const std::vector<XQTextLine*> lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 1u);
    XQTextVisual* stop = nullptr;
    for (int i = 0; i < lines[0]->count && c.stopAt && !stop; ++i) {
      if (xqTLCharCode(lines[0]->chars[i]) == uint32_t(c.stopAt)) stop = lines[0]->chars[i];
    }
    int count = 0;
    XQCharStyle** table = xqTLComputeCharStyles(lines[0], stop, &count);
    ASSERT_NE(table, nullptr);
    std::vector<float> sizes;
    for (int i = 0; i < count; ++i) sizes.push_back(table[i]->size);
    EXPECT_EQ(sizes, c.sizes);
    int lead = -1;
    for (int i = 0; i < lines[0]->count && lead < 0; ++i) {
      if (xqTLCharCode(lines[0]->chars[i]) == uint32_t(c.lead)) lead = xqTLCharStyleIndex(lines[0]->chars[i]);
    }
    EXPECT_EQ(lead, c.leadIndex);
    xqCharStylesFree(table, count);
    xqPageRelease(page);
    xqDocFree(doc);
  }
}

// A horizontal scale no int holds (a hostile "Tz") is kept at a million
// percent: its run still has a style of its own, apart from the plain text.
TEST_F(CharStyleTest, AScaleBeyondReachIsHeldAtItsBound) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Plain) Tj ET\nBT 3000000000.5 Tz /F1 12 Tf 72 650 Td (Wide) Tj ET\n";
  const std::string path = WriteTemp("xqd_char_scale.pdf",
                                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                                              Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  const std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_FALSE(lines.empty());
  // Both lines are one paragraph.
  int count = 0;
  XQCharStyle** table = xqTLComputeCharStyles(lines[0], nullptr, &count);
  std::vector<int32_t> scales;
  for (int i = 0; i < count; ++i) scales.push_back(table[i]->hScale);
  xqCharStylesFree(table, count);
  EXPECT_EQ(scales, (std::vector<int32_t>{100, 1000000}));
  xqPageRelease(page);
  xqDocFree(doc);
}

// A shadow in grey, `along` and `across` thousandths of the size off.
const XQTextShadow* GreyShadow(float along = 42, float across = -42) {
  static XQColour grey = [] {
    XQColour c{};
    c.count = 1;
    c.c[0] = 0.6f;
    return c;
  }();
  static std::vector<std::unique_ptr<XQTextShadow>> made;
  made.push_back(std::make_unique<XQTextShadow>(XQTextShadow{XQTextColourRef{&grey, nullptr}, along, across}));
  return made.back().get();
}

TEST_F(CharStyleTest, TolerancesOfTheComparison) {
  auto base = [] {
    XQCharStyle s{};
    s.size = 10.0f;
    s.hScale = 100;
    return s;
  };
  struct Case {
    const char* what;
    void (*change)(XQCharStyle&);
    bool space;
    int equal;
  } cases[] = {
      {"10.0 and 10.4", [](XQCharStyle& s) { s.size = 10.4f; }, false, 1},
      {"10.0 and 10.6", [](XQCharStyle& s) { s.size = 10.6f; }, false, 0},
      {"scale 109", [](XQCharStyle& s) { s.hScale = 109; }, false, 1},
      {"scale 111", [](XQCharStyle& s) { s.hScale = 111; }, false, 0},
      {"rise", [](XQCharStyle& s) { s.rise = 0.1f; }, false, 0},
      {"underline", [](XQCharStyle& s) { s.underline = 1; }, false, 0},
      {"link", [](XQCharStyle& s) { std::strcpy(s.link, "https://x"); }, true, 0},
      {"font", [](XQCharStyle& s) { s.font = reinterpret_cast<PDF::YzvFont*>(&s); }, false, 0},
      {"font, a space", [](XQCharStyle& s) { s.font = reinterpret_cast<PDF::YzvFont*>(&s); }, true, 1},
      {"drawn twice", [](XQCharStyle& s) { s.bold = kXQBoldTwin; s.boldOffset = 21; }, false, 0},
      {"drawn twice, a space", [](XQCharStyle& s) { s.bold = kXQBoldTwin; s.boldOffset = 21; }, true, 1},
      {"drawn thrice", [](XQCharStyle& s) { s.bold = 1; }, false, 0},
      {"shadowed", [](XQCharStyle& s) { s.shadow = GreyShadow(); }, false, 0},
      {"shadowed, a space", [](XQCharStyle& s) { s.shadow = GreyShadow(); }, true, 1},
  };
  for (const Case& c : cases) {
    const XQCharStyle a = base();
    XQCharStyle b = base();
    c.change(b);
    EXPECT_EQ(xqCharStyleEqual(&a, &b, c.space), c.equal) << c.what;
  }
  const XQCharStyle a = base();
  EXPECT_EQ(xqCharStyleEqual(&a, nullptr, false), 0);
  // Copies a thousandth of the size apart are drawn as one; two are not.
  XQCharStyle twin = base(), near = base(), far = base();
  twin.bold = near.bold = far.bold = kXQBoldTwin;
  twin.boldOffset = 21;
  near.boldOffset = 22;
  far.boldOffset = 23;
  EXPECT_EQ(xqCharStyleEqual(&twin, &near, false), 1);
  EXPECT_EQ(xqCharStyleEqual(&twin, &far, false), 0);
  // So are shadows, along the baseline and across it; a shadow of
  // another fill is another style.
  XQCharStyle shadowed = base(), shadow_near = base(), shadow_far = base(), shadow_red = base();
  shadowed.shadow = GreyShadow(42, -42);
  shadow_near.shadow = GreyShadow(42, -41);
  shadow_far.shadow = GreyShadow(42, -40);
  static XQColour red{};
  red.count = 3;
  red.c[0] = 1;
  static const XQTextShadow red_shadow{XQTextColourRef{&red, nullptr}, 42, -42};
  shadow_red.shadow = &red_shadow;
  EXPECT_EQ(xqCharStyleEqual(&shadowed, &shadow_near, false), 1);
  EXPECT_EQ(xqCharStyleEqual(&shadowed, &shadow_far, false), 0);
  EXPECT_EQ(xqCharStyleEqual(&shadowed, &shadow_red, false), 0);
}

TEST_F(CharStyleTest, SurrogatePages) {
  const ichar emoji[] = {u'a', 0xD83D, 0xDE00, 0};
  const ichar plain[] = {u'a', u'b', 0};
  EXPECT_EQ(xqSurrogatePage(emoji), 0xD800);
  EXPECT_EQ(xqSurrogatePage(plain), 1);
  EXPECT_EQ(xqSurrogatePage(nullptr), 1);
}

}  // namespace
}  // namespace kyv::Qestra

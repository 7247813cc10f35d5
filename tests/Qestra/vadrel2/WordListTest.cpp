// The page word list from engine pages built in code: what lies off the
// page, overprinted copies and white text.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "GalleyFixture.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Type3Fixture.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

std::string OnePage(const std::string& content) {
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
  });
}

class WordList : public test::GalleyTest {
protected:
  YZVPage* Build(const std::string& content, uint32_t features = kDefaultFeatures) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_words.pdf";
    std::ofstream(path, std::ios::binary) << OnePage(content);
    tk = toolkitCreate(nullptr);
    doc = yzvDocCreate(tk, path.c_str(), features);
    page = doc ? yzvDocGetPage(doc, 0) : nullptr;
    if (page) pageBuildWordList(page, 0);
    return page;
  }
  void TearDown() override {
    yzvPageRelease(page);
    toolkitFree(tk);
    test::GalleyTest::TearDown();
  }
  Toolkit* tk = nullptr;
  YZVDoc* doc = nullptr;
  YZVPage* page = nullptr;
};

TEST_F(WordList, AWordMostlyOffThePageIsDropped) {
  // "Hello" in 12-point Helvetica is 27.3 wide: 30 and 40 percent inside.
  for (const auto& [x, kept] : std::vector<std::pair<std::string, bool>>{{"603.8", false}, {"601.1", true}}) {
    ASSERT_NE(Build("BT /F1 12 Tf " + x + " 700 Td (Hello) Tj ET"), nullptr);
    EXPECT_EQ(page->words.size(), kept ? 1u : 0u) << x;
    yzvPageRelease(page);
    toolkitFree(tk);
    page = nullptr;
    tk = nullptr;
  }
}

TEST_F(WordList, OverprintedCopiesAreRemovedOnce) {
  ASSERT_NE(Build("BT /F1 12 Tf 72 700 Td (Hello) Tj ET BT /F1 12 Tf 72.5 700.3 Td (Hello) Tj ET "
                  "BT /F1 12 Tf 72 600 Td (Hello) Tj ET"),
            nullptr);
  EXPECT_EQ(page->words.size(), 2u);
  EXPECT_NE(page->pictureWarning.find("Removed 1 overprinted words"), std::string::npos);
}

// Copies lie within a tenth of the size of one another, the later one drawn
// being the copy; a copy already taken for one is compared with no
// further copy, so a chain of copies each a little beyond the one before
// keeps every other one, and a chain drawn leftwards keeps its first.
TEST_F(WordList, OverprintedCopiesAreToldAgainstTheFirstOfEachChain) {
  struct Case {
    std::vector<const char*> lefts;
    size_t kept;
  };
  for (const Case& c : std::vector<Case>{{{"72", "72.5", "73"}, 1},
                                         {{"72", "73", "74"}, 2},
                                         {{"74", "73", "72"}, 1},
                                         {{"72", "73", "74", "75"}, 2}}) {
    std::string content;
    for (const char* x : c.lefts) content += std::string("BT /F1 12 Tf ") + x + " 700 Td (Hello) Tj ET ";
    ASSERT_NE(Build(content), nullptr);
    EXPECT_EQ(page->words.size(), c.kept) << c.lefts.size() << " from " << c.lefts[0];
    yzvPageRelease(page);
    toolkitFree(tk);
    page = nullptr;
    tk = nullptr;
  }
}

// A copy is found wherever it comes in the content: drawn after other
// words of its line and after other lines, a little above or below its
// original so that the two may stand on either side of any row the search
// groups the page into.
TEST_F(WordList, OverprintedCopiesAreFoundLaterInTheContentAtAnyOffset) {
  for (const char* rise : {"0", "0.2", "0.4", "0.6", "0.8", "1", "-0.5", "-1.1"}) {
    ASSERT_NE(Build(std::string("BT /F1 12 Tf 72 700 Td (Hello) Tj 40 0 Td (World) Tj ET "
                                "BT /F1 12 Tf 72 680 Td (Next) Tj 40 0 Td (line) Tj ET "
                                "BT /F1 12 Tf 72.3 ") +
                        std::to_string(700 + std::stod(rise)) + " Td (Hello) Tj ET"),
              nullptr);
    EXPECT_EQ(page->words.size(), 4u) << rise;
    EXPECT_NE(page->pictureWarning.find("Removed 1 overprinted words"), std::string::npos) << rise;
    yzvPageRelease(page);
    toolkitFree(tk);
    page = nullptr;
    tk = nullptr;
  }
}

// The fragments that stay keep their content order and their text when
// others between them drop: one off the page, one a single glyph the font
// lacks below the least size.
TEST_F(WordList, FragmentsThatStayKeepTheirOrderWhenOthersDrop) {
  ASSERT_NE(Build("BT /F1 12 Tf 72 700 Td (First) Tj ET BT /F1 12 Tf 700 700 Td (Gone) Tj ET "
                  "BT /F1 1 Tf 72 650 Td (\\001) Tj ET BT /F1 12 Tf 72 600 Td (Last) Tj ET"),
            nullptr);
  ASSERT_EQ(page->words.size(), 2u);
  EXPECT_EQ(page->words[0]->text, u"First");
  EXPECT_EQ(page->words[1]->text, u"Last");
  EXPECT_LT(page->words[0]->order, page->words[1]->order);
  EXPECT_EQ(page->words[0]->fontName, "Helvetica");
}

// Below the least size (4 pt) only an unreadable piece drops: a single
// letter whose glyph the font lacks, or text in a font of glyph
// procedures. A tiny letter set as a piece of its own inside a word (a
// figure's label placed letter by letter) stays, and the word is found.
TEST_F(WordList, ATinyLetterDropsOnlyWhenItCannotBeRead) {
  // "Nes" in 3-point Helvetica is 5.334 wide, "t" 0.834.
  const std::string nested =
      "BT /F1 3 Tf 72 700 Td (Nes) Tj ET BT /F1 3 Tf 77.334 700 Td (t) Tj ET BT /F1 3 Tf 78.168 700 Td (ed) Tj ET ";
  struct Case {
    std::string content;
    std::vector<std::u16string> texts;
  } cases[] = {
      {nested, {u"Nes", u"t", u"ed"}},
      // A code the font has no glyph for, alone, drops; at 12 points, or
      // with a letter beside it, the piece stays.
      {nested + "BT /F1 3 Tf 72 650 Td (\\001) Tj ET", {u"Nes", u"t", u"ed"}},
      {"BT /F1 3 Tf 72 650 Td (x) Tj ET BT /F1 12 Tf 72 600 Td (x) Tj ET", {u"x", u"x"}},
      {"BT /F1 12 Tf 72 650 Td (\\001) Tj ET BT /F1 3 Tf 72 600 Td (\\001x) Tj ET", {u" ", u" x"}},
  };
  for (const Case& c : cases) {
    ASSERT_NE(Build(c.content), nullptr);
    std::vector<std::u16string> texts;
    for (const auto& f : page->words) texts.push_back(f->text);
    EXPECT_EQ(texts, c.texts) << c.content;
    yzvPageRelease(page);
    toolkitFree(tk);
    page = nullptr;
    tk = nullptr;
  }
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_nested.pdf";
  std::ofstream(path, std::ios::binary) << OnePage(nested);
  std::vector<FoundText> found;
  FindOptions o{};
  o.whole_words = true;
  ASSERT_EQ(FindText(path, "Nested", o, &found), 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].text, "Nested");
  EXPECT_NEAR(found[0].left, 72, 0.5);
  std::remove(path.c_str());
}

TEST_F(WordList, TinyTextInAFontOfGlyphProceduresDrops) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_type3.pdf";
  std::ofstream(path, std::ios::binary)
      << test::Type3Pdf("BT 10 20 Td /T3 3 Tf (abc) Tj ET BT 10 30 Td /T3 14 Tf (cab) Tj ET");
  tk = toolkitCreate(nullptr);
  doc = yzvDocCreate(tk, path.c_str(), kDefaultFeatures);
  page = doc ? yzvDocGetPage(doc, 0) : nullptr;
  ASSERT_NE(page, nullptr);
  pageBuildWordList(page, 0);
  ASSERT_EQ(page->words.size(), 1u);
  EXPECT_EQ(page->words[0]->text, u"cab");
  std::remove(path.c_str());
}

TEST_F(WordList, WhiteTextIsLimitedWithCropWhite) {
  for (const auto& [features, colour] :
       std::vector<std::pair<uint32_t, int32_t>>{{kDefaultFeatures, 0xBFBFBF}, {kDefaultFeatures & ~kFeatCropWhite, 0xFFFFFF}}) {
    ASSERT_NE(Build("1 1 1 rg BT /F1 12 Tf 72 700 Td (White) Tj ET", features), nullptr);
    ASSERT_EQ(page->words.size(), 1u);
    EXPECT_EQ(page->words[0]->colour, colour);
    yzvPageRelease(page);
    toolkitFree(tk);
    page = nullptr;
    tk = nullptr;
  }
}

TEST_F(WordList, GlyphGapsInsideAFragmentBecomeInferredSpaces) {
  // A 12-point word with letters pushed 3 apart: more than 12 / 7.5.
  ASSERT_NE(Build("BT /F1 12 Tf 72 700 Td [(A) -250 (B)] TJ 3 Tc 0 -20 Td (CD) Tj ET"), nullptr);
  ASSERT_GE(page->words.size(), 1u);
  bool spaced = false;
  for (const auto& f : page->words) spaced = spaced || f->text.find(kInferredSpace) != std::u16string::npos;
  EXPECT_TRUE(spaced);
}

// A page whose font reads through a ToUnicode map: A as "xyz", B as a
// tab, C as itself.
std::string OnePageMapped(const std::string& content) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Mapped def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "3 beginbfchar <41> <00780079007A> <42> <0009> <43> <0043> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap + "\nendstream",
  });
}

// Each fragment's text has one left and one right edge a unit, whatever a
// glyph reads as: one unit, several (past the room made for one a glyph;
// each has the glyph's edges), a control read as a space, or an inferred
// space where glyphs stand apart.
TEST_F(WordList, EveryUnitOfAFragmentsTextHasItsEdges) {
  struct Case {
    const char* shown;
    std::u16string text;
  };
  const std::u16string gap = std::u16string(u"C") + kInferredSpace + u"C";
  std::u16string twenty;
  for (int k = 0; k < 20; ++k) twenty += u"xyz";
  const Case cases[] = {
      {"(CCC) Tj", u"CCC"},
      {"(A) Tj", u"xyz"},
      {"(AAAAAAAAAAAAAAAAAAAA) Tj", twenty},
      {"(CBC) Tj", u"C C"},
      {"3 Tc (CC) Tj", gap},
      {"3 Tc (AAC) Tj", std::u16string(u"xyz") + kInferredSpace + u"xyz" + kInferredSpace + u"C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_mapped.pdf";
    std::ofstream(path, std::ios::binary) << OnePageMapped(std::string("BT /F1 12 Tf 72 700 Td ") + c.shown + " ET");
    tk = toolkitCreate(nullptr);
    doc = yzvDocCreate(tk, path.c_str(), kDefaultFeatures);
    page = doc ? yzvDocGetPage(doc, 0) : nullptr;
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(pageBuildWordList(page, 0), 0);
    std::u16string text;
    for (const auto& f : page->words) {
      ASSERT_EQ(f->glyphLeft.size(), f->text.size());
      ASSERT_EQ(f->glyphRight.size(), f->text.size());
      for (size_t i = 0; i < f->text.size(); ++i) {
        // The units of one glyph share its edges.
        EXPECT_LE(f->glyphLeft[i], f->glyphRight[i] + 0.01f) << i;
        if (i > 0) {
          EXPECT_LE(f->glyphLeft[i - 1], f->glyphLeft[i]) << i;
        }
        // An inferred space spans the gap it stands for.
        if (f->text[i] == kInferredSpace && i > 0 && i + 1 < f->text.size()) {
          EXPECT_EQ(f->glyphLeft[i], f->glyphRight[i - 1]);
          EXPECT_EQ(f->glyphRight[i], f->glyphLeft[i + 1]);
        }
      }
      text += f->text;
    }
    EXPECT_EQ(text, c.text);
    yzvPageRelease(page);
    toolkitFree(tk);
    page = nullptr;
    tk = nullptr;
  }
}

}  // namespace
}  // namespace kyv::Qestra

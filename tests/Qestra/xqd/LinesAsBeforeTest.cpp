// The lines of a box as they stood before typing, held apart from the
// document (as a save that reopens the file carries them): a chain that
// holds their text again is told standing as they stood, set back where
// they stood when only its characters' places on the same lines differ,
// or left and told set anew when its lines break otherwise.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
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

class LinesAsBeforeTest : public XqdTest {
 public:
  void SetUp() override {
    XqdTest::SetUp();
    const std::string content = test::ParagraphsOfWordsContent();
    path = WriteTemp("xqd_lines_as_before.pdf",
                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                              Stream(content),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = BuildLines(page);
    ASSERT_GE(lines.size(), 3u);
    galley = xqTLGalleyCreate(lines[0], XQRect{710, 72, 600, 250}, 0);
    ASSERT_NE(galley, nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(galley)), 0);
    galley->oid = 7;
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    XqdTest::TearDown();
  }

  // A font as a state names it: a hash of its name.
  static uint32_t fontOf(PDF::YzvFont* font) {
    char name[256] = {};
    if (font) xqFontGetName(font, name, sizeof name - 1);
    uint32_t h = 2166136261u;
    for (const char* c = name; *c; ++c) h = (h ^ uint8_t(*c)) * 16777619u;
    return h;
  }
  // The chain's lines as a state holds them: inked characters only.
  XQLinesBefore Now() const {
    XQLinesBefore out;
    out.galley = galley->oid;
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      std::vector<XQLinesBefore::Char> line;
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!c->string || c->string->length < 1 || (c->flags & kXQTextLineHyphen)) continue;
        const XQChar& g = c->string->chars[0];
        if (g.ch > 0x20 && g.ch != kXQCharSyntheticSpace) {
          line.push_back({g.ch, g.x0, g.y0, xqTLCharShownSize(c), fontOf(c->font)});
        }
      }
      out.lines.push_back(line);
    }
    return out;
  }

  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
  XQVisual* galley = nullptr;
};

// Each way a held state can meet the chain, and what is done.
TEST_F(LinesAsBeforeTest, AChainIsToldAndSetBackByTheStateItsTextMatches) {
  const XQLinesBefore as_is = Now();
  ASSERT_GE(as_is.lines.size(), 2u);
  ASSERT_GE(as_is.lines[1].size(), 2u);
  ASSERT_GE(as_is.lines[0].size(), 2u);
  // The second line's characters two points further right.
  XQLinesBefore spaced = as_is;
  for (XQLinesBefore::Char& c : spaced.lines[1]) c.x += 2;
  // The first line's last letter on the second line.
  XQLinesBefore broken = as_is;
  broken.lines[1].insert(broken.lines[1].begin(), broken.lines[0].back());
  broken.lines[0].pop_back();
  // One letter other, or the same letter at another size.
  XQLinesBefore other = as_is;
  other.lines[0][0].ch = u'#';
  XQLinesBefore larger = as_is;
  larger.lines[1][0].size *= 1.5f;
  // The same letters where they stood, held in another order (as a word
  // drawn twice over, in two layers, reads from the file read again); and
  // so, with the second line two points further right.
  XQLinesBefore reordered = as_is;
  size_t unlike = 1;
  while (unlike < reordered.lines[0].size() && reordered.lines[0][unlike].ch == reordered.lines[0][0].ch) ++unlike;
  ASSERT_LT(unlike, reordered.lines[0].size());
  std::swap(reordered.lines[0][0], reordered.lines[0][unlike]);
  XQLinesBefore reordered_spaced = reordered;
  for (XQLinesBefore::Char& c : reordered_spaced.lines[1]) c.x += 2;
  const struct {
    const char* what;
    const XQLinesBefore* state;
    XQLinesAsBefore found;
    int differ;
    XQTextLine* from;
  } cases[] = {
      {"other text", &other, XQLinesAsBefore::kOtherText, 0, nullptr},
      {"a letter larger", &larger, XQLinesAsBefore::kOtherText, 0, nullptr},
      {"lines broken otherwise", &broken, XQLinesAsBefore::kSetAnew, 2, lines[0]},
      {"as it stands", &as_is, XQLinesAsBefore::kStand, 0, nullptr},
      {"held in another order", &reordered, XQLinesAsBefore::kStand, 0, nullptr},
      {"held in another order, a line elsewhere", &reordered_spaced, XQLinesAsBefore::kSetAnew, 1, lines[1]},
      {"spaced otherwise", &spaced, XQLinesAsBefore::kPlaced, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const XQLinesBefore was = Now();
    int differ = -1;
    XQTextLine* from = nullptr;
    EXPECT_EQ(xqUndoSetLinesAsBefore(lines[0], {c.state}, &differ, &from), c.found);
    EXPECT_EQ(differ, c.differ);
    EXPECT_EQ(from, c.from);
    const XQLinesBefore after = Now();
    ASSERT_EQ(after.lines.size(), was.lines.size());
    for (size_t k = 0; k < after.lines.size(); ++k) {
      ASSERT_EQ(after.lines[k].size(), was.lines[k].size());
      for (size_t j = 0; j < after.lines[k].size(); ++j) {
        // Only the state whose lines match moves anything, and only the
        // line that stood otherwise.
        const float dx = c.found == XQLinesAsBefore::kPlaced && k == 1 ? 2.0f : 0.0f;
        EXPECT_NEAR(after.lines[k][j].x, was.lines[k][j].x + dx, 1e-3) << k << " " << j;
        EXPECT_NEAR(after.lines[k][j].y, was.lines[k][j].y, 1e-3) << k << " " << j;
      }
    }
  }
  // The first state whose text matches is the one taken: the chain now
  // stands as `spaced` put it.
  EXPECT_EQ(xqUndoSetLinesAsBefore(lines[0], {&other, &spaced, &as_is}), XQLinesAsBefore::kStand);
}

// Typing into the chain: the state held for it is the chain before the
// typing, and the typing taken out again (put back by its undo or not)
// finds the chain standing as it.
TEST_F(LinesAsBeforeTest, TypingHoldsTheLinesAsTheyStoodBeforeIt) {
  const XQLinesBefore before = Now();
  EXPECT_TRUE(xqUndoLinesBeforeTyping(doc, page).empty());
  const std::u16string typed = u"ZQX typed words ";
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(lines[0], 4, typed.data(), int(typed.size()), nullptr, 0, nullptr, nullptr, &inserted),
            0);
  ASSERT_EQ(inserted, int(typed.size()));
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  const std::vector<XQLinesBefore> held = xqUndoLinesBeforeTyping(doc, page);
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(held.front().galley, galley->oid);
  ASSERT_EQ(held.front().lines.size(), before.lines.size());
  for (size_t k = 0; k < before.lines.size(); ++k) {
    ASSERT_EQ(held.front().lines[k].size(), before.lines[k].size()) << k;
    for (size_t j = 0; j < before.lines[k].size(); ++j) {
      EXPECT_EQ(held.front().lines[k][j].ch, before.lines[k][j].ch);
      EXPECT_FLOAT_EQ(held.front().lines[k][j].x, before.lines[k][j].x);
      EXPECT_FLOAT_EQ(held.front().lines[k][j].y, before.lines[k][j].y);
    }
  }
  // With the typing in, the chain holds other text than the state.
  EXPECT_EQ(xqUndoSetLinesAsBefore(lines[0], {&held.front()}), XQLinesAsBefore::kOtherText);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(xqUndoSetLinesAsBefore(lines[0], {&held.front()}), XQLinesAsBefore::kStand);
}

// The same paragraphs in a font whose codes number its glyphs from 1 (as
// a subset's do), their values given by the glyphs' names: the state held
// before typing holds the characters by their values, and a character set
// elsewhere on its line is told and set back. Matched by the codes, which
// read below a space, the state held no character and every chain stood
// as it.
TEST_F(LinesAsBeforeTest, LowCodesAreHeldByTheirValues) {
  std::string content = test::ParagraphsOfWordsContent();
  std::string chars;
  for (size_t at = 0; (at = content.find('(', at)) != std::string::npos; ++at) {
    for (size_t k = at + 1; k < content.size() && content[k] != ')'; ++k) {
      if (chars.find(content[k]) == std::string::npos) chars += content[k];
    }
  }
  std::string low, differences;
  bool in_string = false;
  for (const char c : content) {
    if (c == '(' || c == ')') in_string = c == '(';
    if (!in_string || c == '(') {
      low += c;
      continue;
    }
    char code[8];
    std::snprintf(code, sizeof code, "\\%03o", unsigned(chars.find(c) + 1));
    low += code;
  }
  for (const char c : chars) differences += c == ' ' ? " /space" : c == '.' ? " /period" : std::string(" /") + c;
  const std::string low_path = WriteTemp(
      "xqd_lines_as_before_low.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(low),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [1" +
                   differences + "] >> >>"}));
  XQDoc* low_doc = xqDocOpen(low_path.c_str());
  ASSERT_NE(low_doc, nullptr);
  XQPage* low_page = xqDocGetPage(low_doc, 0);
  ASSERT_NE(low_page, nullptr);
  ASSERT_EQ(xqPageLoadContent(low_page), 0);
  const std::vector<XQTextLine*> low_lines = BuildLines(low_page);
  ASSERT_GE(low_lines.size(), 3u);
  XQVisual* low_galley = xqTLGalleyCreate(low_lines[0], XQRect{710, 72, 600, 250}, 0);
  ASSERT_NE(low_galley, nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(low_galley)), 0);
  low_galley->oid = 7;
  ASSERT_LT(low_lines[0]->chars[0]->string->chars[0].ch, 0x20);
  const std::u16string typed = u"ZQX typed words ";
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(low_lines[0], 4, typed.data(), int(typed.size()), nullptr, 0, nullptr, nullptr, &inserted),
            0);
  ASSERT_EQ(xqTLReflow(low_lines[0]), 0);
  const std::vector<XQLinesBefore> held = xqUndoLinesBeforeTyping(low_doc, low_page);
  ASSERT_FALSE(held.empty());
  ASSERT_GE(held.front().lines.size(), 2u);
  std::string first;
  for (const XQLinesBefore::Char& c : held.front().lines[0]) first += char(c.ch);
  EXPECT_EQ(first, "Thequickbrownfox");
  ASSERT_EQ(xqDocUndo(low_doc), 0);
  EXPECT_EQ(xqUndoSetLinesAsBefore(low_lines[0], {&held.front()}), XQLinesAsBefore::kStand);
  // The second line's first letter two points to the right.
  XQTextLine* second = low_lines[0]->next;
  ASSERT_NE(second, nullptr);
  ASSERT_GT(second->count, 0);
  XQTextVisual* moved = second->chars[0];
  const float x = moved->string->chars[0].x0;
  xqTLMoveChar(moved, XQPoint{2, 0});
  ASSERT_NEAR(moved->string->chars[0].x0, x + 2, 1e-3);
  EXPECT_EQ(xqUndoSetLinesAsBefore(low_lines[0], {&held.front()}), XQLinesAsBefore::kPlaced);
  EXPECT_NEAR(moved->string->chars[0].x0, x, 1e-3);
  xqPageRelease(low_page);
  xqDocFree(low_doc);
}

}  // namespace
}  // namespace kyv::Qestra

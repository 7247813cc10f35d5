// The check of a box's text printing over other text: the program's way,
// which compares a glyph only with those near it, finds what comparing
// every pair finds, at a cost that grows with the glyphs, not their
// product, and says when a bound stopped it; and the ink of a box the
// checks share, read by either walk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtllinesover.h"
#include "Qestra/xqd/xqtlpushed.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtranslate.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/Corpus.h"
#include "support/CorpusManifest.h"

namespace kyv::Qestra {
namespace {

struct InkGlyphs {
  std::vector<XQRect> rects;
  std::vector<uint32_t> codes;
  void add(float left, float bottom, float w, float h, uint32_t code) {
    rects.push_back({bottom + h, left, bottom, left + w});
    codes.push_back(code);
  }
};

// Lines of glyphs from (left, top) down, each glyph w by h, advancing by
// step, with codes from a small alphabet (so some repeat at one place).
void AddInkText(InkGlyphs* g, std::mt19937* rng, float left, float top, int lines, int per_line, float w, float h,
             float step, float leading) {
  std::uniform_int_distribution<int> letter('a', 'f');
  for (int l = 0; l < lines; ++l) {
    for (int i = 0; i < per_line; ++i) g->add(left + i * step, top - l * leading - h, w, h, uint32_t(letter(*rng)));
  }
}

bool SameInkRects(const std::vector<XQRect>& a, const std::vector<XQRect>& b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (a[k].top != b[k].top || a[k].left != b[k].left || a[k].bottom != b[k].bottom || a[k].right != b[k].right) {
      return false;
    }
  }
  return true;
}

struct InkLayout {
  InkGlyphs own, others;
  std::vector<XQRect> before;
  XQRect inkWas{};
  bool hasBefore = false;
};

// Generated pages: a box's text against its neighbours' in the ways a
// translation grows over them, and shapes a hostile page may hold.
InkLayout MakeInkLayout(int kind, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0, 1);
  InkLayout p;
  switch (kind) {
    case 0:  // a box grown down over the next one's first lines
      AddInkText(&p.own, &rng, 72, 700, 8, 60, 6, 9, 7, 11);
      AddInkText(&p.others, &rng, 72, 630, 10, 60, 6, 9, 7, 11);
      break;
    case 1:  // a box grown sideways into a column beside it
      AddInkText(&p.own, &rng, 72, 700, 20, 45, 6, 9, 7, 11);
      AddInkText(&p.others, &rng, 350, 700, 20, 30, 6, 9, 7, 11);
      break;
    case 2:  // glyphs strewn at random, of every size
      for (int k = 0; k < 600; ++k) {
        p.own.add(u(rng) * 500, u(rng) * 700, 0.5f + u(rng) * 20, 0.5f + u(rng) * 30, uint32_t(rng() % 4));
      }
      for (int k = 0; k < 800; ++k) {
        p.others.add(u(rng) * 500, u(rng) * 700, 0.5f + u(rng) * 20, 0.5f + u(rng) * 30, uint32_t(rng() % 4));
      }
      break;
    case 3:  // the same letters drawn twice at one place (a fake bold), some a hair off
      AddInkText(&p.own, &rng, 72, 700, 10, 40, 6, 9, 7, 11);
      for (size_t k = 0; k < p.own.rects.size(); ++k) {
        const XQRect& r = p.own.rects[k];
        const float dx = k % 3 == 0 ? 0.4f : k % 3 == 1 ? 2.0f : 0;
        p.others.add(r.left + dx, r.bottom, r.right - r.left, r.top - r.bottom, k % 5 ? p.own.codes[k] : 'z');
      }
      break;
    case 4:  // huge glyphs and form fields over small text, and tiny glyphs
      AddInkText(&p.own, &rng, 72, 700, 12, 50, 6, 9, 7, 11);
      p.own.add(60, 500, 400, 250, 'X');
      p.own.add(0, 0, 612, 792, 'Y');
      for (int k = 0; k < 40; ++k) p.others.add(u(rng) * 400, 500 + u(rng) * 200, 100, 18, UINT32_MAX);
      for (int k = 0; k < 300; ++k) p.others.add(60 + u(rng) * 400, 560 + u(rng) * 150, 0.05f, 0.05f, 'q');
      AddInkText(&p.others, &rng, 75, 690, 12, 50, 6, 9, 7, 11);
      break;
    default:  // one glyph of the box much wider than the rest
      AddInkText(&p.own, &rng, 72, 700, 6, 30, 3, 4, 3.5f, 5);
      p.own.add(72, 650, 300, 4, '-');
      AddInkText(&p.others, &rng, 72, 660, 6, 90, 3, 4, 3.5f, 5);
      break;
  }
  // Where the box's text reached before, and some of what it was drawn
  // over then: glyphs past that reach into others are what it ran over.
  if (seed % 2) {
    p.hasBefore = true;
    const XQRect& first = p.own.rects.front();
    p.inkWas = {first.top, first.left, first.top - 40, first.left + 200};
    for (size_t k = 0; k < p.others.rects.size(); k += 3) p.before.push_back(p.others.rects[k]);
  }
  return p;
}

TEST(DrawnOverTest, TheGridFindsWhatComparingEveryPairFinds) {
  int found_over = 0, found_run = 0;
  for (int kind = 0; kind <= 5; ++kind) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " seed " + std::to_string(seed));
      const InkLayout p = MakeInkLayout(kind, seed);
      const std::vector<XQRect>* before = p.hasBefore ? &p.before : nullptr;
      const XQRect* was = p.hasBefore ? &p.inkWas : nullptr;
      const XQInkCheck every =
          xqTLTestDrawnOver(p.own.rects, p.own.codes, p.others.rects, p.others.codes, before, was, true);
      const XQInkCheck grid =
          xqTLTestDrawnOver(p.own.rects, p.own.codes, p.others.rects, p.others.codes, before, was, false);
      ASSERT_TRUE(every.known);
      EXPECT_TRUE(grid.known);
      EXPECT_EQ(grid.run, every.run);
      EXPECT_TRUE(SameInkRects(grid.over, every.over)) << grid.over.size() << " vs " << every.over.size();
      EXPECT_LE(grid.work, every.work + int64_t(p.others.rects.size()) * 4);
      found_over += !every.over.empty();
      found_run += every.run > 0;
    }
  }
  // The layouts reach both findings, not only "nothing over".
  EXPECT_GT(found_over, 20);
  EXPECT_GT(found_run, 5);
}

// Where each line of glyphs reaches, in their order.
std::vector<XQRect> InkLineSpans(const InkGlyphs& g) {
  std::vector<XQRect> spans;
  for (const XQRect& r : g.rects) {
    if (!spans.empty() && spans.back().bottom == r.bottom) {
      XQRect& s = spans.back();
      s = {std::max(s.top, r.top), std::min(s.left, r.left), std::min(s.bottom, r.bottom), std::max(s.right, r.right)};
    } else {
      spans.push_back(r);
    }
  }
  return spans;
}

// A box of two lines in 6-by-9 glyphs at 7 points apart: a long one from
// 72 (to 359) over a short last one, "6" (72 to 78, its foot at 689), and
// what its text is set to after the edit, against other text that stays.
// Within the box's old reach, a glyph counts only where it meets the
// other text outside the lines the box's text stood on.
TEST(DrawnOverTest, AGrownLineRunsOverTextWithinTheBoxsOldReachButNotOverWhatItStoodOn) {
  auto before_text = [] {
    InkGlyphs g;
    for (int i = 0; i < 41; ++i) g.add(72 + 7 * i, 700, 6, 9, 'a' + i % 5);
    g.add(72, 689, 6, 9, '6');
    return g;
  };
  const InkGlyphs was = before_text();
  const std::vector<XQRect> lines_was = InkLineSpans(was);
  const XQRect ink_was{709, 72, 689, 359};
  // The next box's code line beside the "6", from 93 on.
  InkGlyphs code;
  for (int i = 0; i < 12; ++i) code.add(93 + 7 * i, 689, 6, 9, 'n');
  // A watermark letter over the long line and one sitting in a word gap
  // of it, which no glyph of the box covered before.
  InkGlyphs mark;
  mark.add(100, 640, 120, 80, 'W');
  mark.add(162, 700, 1, 9, 'w');
  const struct {
    const char* what;
    InkGlyphs after;
    const InkGlyphs* others;
    bool drawnOverBefore;  // the first of the others was under the box's text before
    bool run;
  } cases[] = {
      {"the short line grown into the code beside it",
       [&] {
         InkGlyphs g = before_text();
         for (int i = 1; i < 8; ++i) g.add(72 + 7 * i, 689, 6, 9, 'x');
         return g;
       }(),
       &code, false, true},
      {"the text as it was", before_text(), &code, false, false},
      {"the long line's letters moved along it over the watermark",
       [&] {
         InkGlyphs g;
         for (int i = 0; i < 41; ++i) g.add(72 + 7 * i + 3.5f, 700, 6, 9, 'b' + i % 5);
         g.add(72, 689, 6, 9, '6');
         return g;
       }(),
       &mark, true, false},
      {"the text set smaller between its old lines over the watermark",
       [&] {
         InkGlyphs g;
         for (int i = 0; i < 50; ++i) g.add(72 + 5.5f * i, 695, 5, 7.5f, 'c' + i % 5);
         return g;
       }(),
       &mark, true, false},
      {"the short line grown under the watermark",
       [&] {
         InkGlyphs g = before_text();
         for (int i = 1; i < 8; ++i) g.add(72 + 7 * i, 689, 6, 9, 'x');
         return g;
       }(),
       &mark, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<XQRect> before;
    if (c.drawnOverBefore) before.push_back(c.others->rects.front());
    for (bool every_pair : {true, false}) {
      const XQInkCheck found = xqTLTestDrawnOver(c.after.rects, c.after.codes, c.others->rects, c.others->codes,
                                                 &before, &ink_was, every_pair, &lines_was);
      EXPECT_TRUE(found.known);
      EXPECT_EQ(found.run > 0, c.run) << found.run << (every_pair ? " comparing every pair" : "");
    }
  }
}

// A line of 6-by-10.9 glyphs from 72, 7 apart, its feet at 195, with a
// tall "∈" (as deep as its font: from 186.7) as its eleventh glyph, and an
// end-of-proof mark of another box under its end, below every glyph's foot
// yet within the line's rectangle, which the "∈" set as deep as itself.
// New text of the box set over the mark prints over it: no text of the
// box stood there. One over the ink its glyphs stood on does not, nor a
// tall glyph of its own whose box (not its ink) reaches down to the mark.
TEST(DrawnOverTest, NewTextUnderALineThatATallGlyphMadeDeepPrintsOverTheTextBelowIt) {
  InkGlyphs was;
  for (int i = 0; i < 30; ++i) {
    if (i == 10) {
      was.add(72 + 7 * i, 186.7f, 7.3f, 18.9f, 0x2208);
    } else {
      was.add(72 + 7 * i, 195, 6, 10.9f, 'a' + i % 5);
    }
  }
  std::vector<XQRect> whole, parted;
  xqTLTestLinePieces(was.rects, &whole, &parted);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_FLOAT_EQ(whole[0].bottom, 186.7f);
  // Before the "∈", the "∈" alone, and after it: none as deep but the "∈".
  ASSERT_EQ(parted.size(), 3u);
  EXPECT_FLOAT_EQ(parted[0].bottom, 195);
  EXPECT_FLOAT_EQ(parted[1].left, 142);
  EXPECT_FLOAT_EQ(parted[2].bottom, 195);
  const XQRect ink_was{205.9f, 72, 186.7f, 281};
  // The mark (no character value) under the line's end, and a speck under
  // the "∈", within its box.
  InkGlyphs others;
  others.add(262, 187, 8, 7.5f, 4);
  others.add(144, 188, 2, 2, '.');
  const struct {
    const char* what;
    InkGlyphs after;
    bool run;
  } cases[] = {
      {"new text set lower, over the mark",
       [] {
         InkGlyphs g;
         for (int i = 0; i < 30; ++i) g.add(72 + 7 * i, 187, 6, 10.9f, 'B');
         return g;
       }(),
       true},
      {"a letter where the tall glyph stood, over what its box held",
       [] {
         InkGlyphs g;
         g.add(142, 187, 6, 10.9f, 'B');
         return g;
       }(),
       false},
      {"a tall glyph of the new text whose box reaches down to the mark",
       [] {
         InkGlyphs g;
         for (int i = 0; i < 30; ++i) {
           if (i == 27) {
             g.add(72 + 7 * i + 1, 186.7f, 7.3f, 18.9f, 0x2192);
           } else {
             g.add(72 + 7 * i, 195, 6, 10.9f, 'c');
           }
         }
         return g;
       }(),
       false},
  };
  const std::vector<XQRect> none;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool every_pair : {true, false}) {
      const XQInkCheck found = xqTLTestDrawnOver(c.after.rects, c.after.codes, others.rects, others.codes, &none,
                                                 &ink_was, every_pair, &parted, nullptr, &whole);
      EXPECT_TRUE(found.known);
      EXPECT_FALSE(found.over.empty());
      EXPECT_EQ(found.run > 0, c.run) << found.run << (every_pair ? " comparing every pair" : "");
      // The line held whole, as the check of another box moved into this
      // one reads it, took the mark for a place its text stood on.
      const XQInkCheck held_whole = xqTLTestDrawnOver(c.after.rects, c.after.codes, others.rects, others.codes,
                                                      &none, &ink_was, every_pair, &whole);
      EXPECT_EQ(held_whole.run, 0);
    }
  }
}

// Two boxes an import set anew, whose lines stood into each other's
// before (a formula's tall rows): each check took the other box's glyph,
// met within its own old lines, for one its text stood on all along, so
// a word set over the other box's new glyph was told by neither. A glyph
// of a box set anew that meets the box's within the old lines of both
// boxes is now printed over anew; one of a box that stayed, or one
// outside its own box's old lines (that box's check tells it), or where
// the two printed into each other before, is not.
TEST(DrawnOverTest, AGlyphOfAnotherBoxSetAnewWithinBothBoxesOldLinesIsPrintedOver) {
  InkGlyphs own;
  for (int i = 0; i < 20; ++i) own.add(72 + 7 * i, 700, 6, 9, 'a');
  const std::vector<XQRect> own_lines{{709, 72, 700, 211}};
  const XQRect ink_was{709, 72, 700, 211};
  InkGlyphs other;
  other.add(100.5f, 701, 6, 9, 'b');
  const std::vector<XQRect> other_lines_over{{712, 90, 703, 150}}, other_lines_apart{{650, 90, 641, 150}};
  const std::vector<XQRect> none, over_there{{709.5f, 100.1f, 700.6f, 106.1f}};
  const struct {
    const char* what;
    const std::vector<XQRect>* otherLinesWas;  // null: the other box stayed
    const std::vector<XQRect>* before;
    bool run;
  } cases[] = {
      {"set anew within both boxes' old lines", &other_lines_over, &none, true},
      {"a box that stayed", nullptr, &none, false},
      {"set anew outside its own box's old lines", &other_lines_apart, &none, false},
      {"the two printed into each other there before", &other_lines_over, &over_there, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<const std::vector<XQRect>*> moved{c.otherLinesWas};
    for (bool every_pair : {true, false}) {
      const XQInkCheck found = xqTLTestDrawnOver(own.rects, own.codes, other.rects, other.codes, c.before, &ink_was,
                                                 every_pair, &own_lines, &moved);
      EXPECT_TRUE(found.known);
      EXPECT_EQ(found.run > 0, c.run) << found.run << (every_pair ? " comparing every pair" : "");
    }
  }
}

// A line of 6-by-8 glyphs ending in a comma (2.5 wide) that stood 0.87
// into the "(" of the text beside it, and a mark of other text in a word
// of the line that its glyphs stood over whole. The "(" and the mark
// were drawn over before, yet only as far as the line reached into them:
// a word run on over the "(" whole prints over it, where the check took
// any glyph drawn over before for one the text may cover, and so does a
// comma set deeper into it after a letter standing where the old comma
// stood (the first of the box's glyphs to meet it). A letter where
// the comma stood, no deeper, and the line moved along over the mark, do
// not; nor text over a mark far taller or wider than its glyphs (a
// watermark, a letter whose box took in a wide spacing after it), nor
// a box pushed down the page with the text beside it, whose old lines
// stand where it no longer does.
TEST(DrawnOverTest, TextRunDeeperIntoAGlyphThanTheBoxsLinesReachedBeforePrintsOverIt) {
  InkGlyphs was;
  for (int i = 0; i < 6; ++i) was.add(278 + 7 * i, 654, 6, 8, 'a' + i % 5);
  was.add(320.3f, 654, 2.5f, 8, ',');
  const std::vector<XQRect> lines_was = InkLineSpans(was);
  const XQRect ink_was = lines_was.front();
  InkGlyphs others;
  others.add(321.93f, 654, 3.49f, 8, '(');
  others.add(292.5f, 655, 4, 4, 0x2022);
  others.add(260, 640, 80, 40, 'W');
  // A letter before the line whose box takes in 40 points of spacing after
  // it, into the line's first glyph.
  others.add(236, 654, 46, 8, 'm');
  const struct {
    const char* what;
    InkGlyphs after;
    bool run;
  } cases[] = {
      {"the text as it was", was, false},
      {"a word run on over the paren whole",
       [] {
         InkGlyphs g;
         for (int i = 0; i < 7; ++i) g.add(278 + 7 * i, 654, 6, 8, 'A' + i % 5);
         return g;
       }(),
       true},
      {"a letter where the comma stood, no deeper into the paren",
       [&] {
         InkGlyphs g = was;
         g.rects.back() = {662, 317.5f, 654, 322.6f};
         g.codes.back() = 'S';
         return g;
       }(),
       false},
      {"a letter where the comma stood, the comma after it deeper into the paren",
       [&] {
         InkGlyphs g = was;
         g.codes.back() = 'x';
         g.add(322.8f, 654, 2.5f, 8, ',');
         return g;
       }(),
       true},
      {"the line moved along into the wide letter's box",
       [] {
         InkGlyphs g;
         for (int i = 0; i < 6; ++i) g.add(271 + 7 * i, 654, 6, 8, 'b' + i % 5);
         return g;
       }(),
       false},
      {"the line moved along over a mark it stood over whole",
       [] {
         InkGlyphs g;
         for (int i = 0; i < 6; ++i) g.add(280 + 7 * i, 654, 6, 8, 'b' + i % 5);
         return g;
       }(),
       false},
  };
  const std::vector<XQRect> before = others.rects;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool every_pair : {true, false}) {
      const XQInkCheck found = xqTLTestDrawnOver(c.after.rects, c.after.codes, others.rects, others.codes, &before,
                                                 &ink_was, every_pair, &lines_was);
      EXPECT_TRUE(found.known);
      EXPECT_EQ(found.run > 0, c.run) << found.run << (every_pair ? " comparing every pair" : "");
    }
  }
  // Pushed 5 down with the "(" and the mark, as the check of a pushed box
  // is given them: where they stood and where they stand.
  auto down = [](InkGlyphs g) {
    for (XQRect& r : g.rects) r = {r.top - 5, r.left, r.bottom - 5, r.right};
    return g;
  };
  const InkGlyphs pushed = down(was), others_pushed = down(others);
  std::vector<XQRect> before_pushed = before;
  before_pushed.insert(before_pushed.end(), others_pushed.rects.begin(), others_pushed.rects.end());
  for (bool every_pair : {true, false}) {
    const XQInkCheck found =
        xqTLTestDrawnOver(pushed.rects, pushed.codes, others_pushed.rects, others_pushed.codes, &before_pushed,
                          &ink_was, every_pair, &lines_was, nullptr, nullptr, true);
    EXPECT_EQ(found.run, 0) << "pushed" << (every_pair ? " comparing every pair" : "");
  }
}

class SpacedLettersTest : public test::XqdPageTest {};

// Letters set apart by a large character spacing, each shown by a string
// of its own (as a formula's subscripts are), and a word shown at once
// beside them. New text of another box set on their line into the spacing
// after a letter, past the word's end or a word gap after it prints over
// nothing; over a letter's ink it is told. The spacing is the gap before
// the next letter, not the letter's: a box that took it in stood over the
// new text set there.
TEST_F(SpacedLettersTest, TextSetInTheSpacingAfterALetterPrintsOverNothingButOverItsInkIsTold) {
  // Helvetica 10: "a" 5.56 wide, a step of 65.56 with the spacing; the
  // word "ab" from 300, spaced 8 apart, its "b" ending at 319.12, and a
  // space 60 wide by word spacing after it.
  OpenPage("spaced_letters.pdf", 400,
           "BT /F1 10 Tf 60 Tc 72 300 Td [(a)(a)(a)] TJ ET\n"
           "BT /F1 10 Tf 8 Tc 60 Tw 300 300 Td (ab ) Tj 0 Tc 0 Tw ET\n");
  std::vector<XQRect> others;
  std::vector<uint32_t> codes;
  for (XQTextLine* l : test::BuildLines(page)) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c)) continue;
      others.push_back(xqRectNormalised(c->header.bbox));
      codes.push_back(xqTLCharCode(c));
    }
  }
  ASSERT_EQ(others.size(), 5u);
  // Each letter's box is its own advance.
  for (size_t k = 0; k < others.size(); ++k) EXPECT_LT(others[k].right - others[k].left, 6.0f) << k;
  // New glyphs 5 wide on the line, 7 points apart, from `left`.
  auto text_at = [](float left, int count) {
    InkGlyphs g;
    for (int i = 0; i < count; ++i) g.add(left + 7 * i, 299, 5, 7, 'X');
    return g;
  };
  const struct {
    const char* what;
    InkGlyphs text;
    bool over;
  } cases[] = {
      {"in the spacing after the first letter", text_at(80, 7), false},
      {"in the spacing after the last letter", text_at(210, 8), false},
      {"past the word's end, in its space's spacing", text_at(328, 4), false},
      {"over the second letter's ink", text_at(131, 3), true},
      {"over the last letter's ink", text_at(200, 4), true},
      {"over the word's last letter", text_at(314, 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool every_pair : {true, false}) {
      const XQInkCheck found =
          xqTLTestDrawnOver(c.text.rects, c.text.codes, others, codes, nullptr, nullptr, every_pair);
      EXPECT_TRUE(found.known);
      EXPECT_EQ(!found.over.empty(), c.over) << found.over.size() << (every_pair ? " comparing every pair" : "");
    }
  }
}

// pdfcpu-itu-t81 p30, figure A.3: the subscripts under "Cs" are letters of
// strings of their own set 66 points apart by character spacing. Each
// one's box ends where its advance does: their boxes reached on over the
// spacing, over the labels beside them.
TEST(DrawnOverTest, SubscriptsSetApartBySpacingOnACorpusPageKeepBoxesOfTheirOwnAdvance) {
  KYV_REQUIRE_CORPUS();
  const std::string path = kyv::testing::CorpusPath("pdfcpu-itu-t81.pdf");
  if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << path << " missing";
  test::LoadedLines loaded(path, 29);
  ASSERT_TRUE(loaded.loaded);
  int spaced = 0;
  for (XQTextLine* l : loaded.lines) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c) || xqTLIsSpaceChar(c) || c->charSpacing * c->size < 10) continue;
      const XQRect box = xqRectNormalised(c->header.bbox);
      float right = c->header.quad[0].x;
      for (const XQPoint& p : c->header.quad) right = std::max(right, p.x);
      EXPECT_LE(box.right, right + 0.01f) << xqTLCharCode(c) << " at " << box.left << ", " << box.bottom;
      ++spaced;
    }
  }
  EXPECT_GE(spaced, 4);
}

// A full page of text with a box grown over half of it: four times the
// glyphs take about four times the work (comparing every pair took
// sixteen).
TEST(DrawnOverTest, WorkGrowsWithTheGlyphsNotTheirProduct) {
  auto work = [](int lines, bool every_pair) {
    std::mt19937 rng(7);
    InkGlyphs own, others;
    AddInkText(&own, &rng, 36, 760, lines, 80, 5, 8, 6.5f, 10);
    AddInkText(&others, &rng, 36, 755, lines, 80, 5, 8, 6.5f, 10);
    const XQInkCheck c = xqTLTestDrawnOver(own.rects, own.codes, others.rects, others.codes, nullptr, nullptr,
                                                  every_pair);
    EXPECT_TRUE(c.known);
    EXPECT_FALSE(c.over.empty());
    return c.work;
  };
  const int64_t n = work(15, false), n4 = work(60, false);
  EXPECT_GT(n, 0);
  EXPECT_LE(n4, 5 * n) << n << " then " << n4;
  const int64_t every = work(15, true), every4 = work(60, true);
  EXPECT_GT(every4, 12 * every) << "the reference should grow with the product";
}

// InkGlyphs all stacked at one place with one code (never drawn over each
// other, so nothing ends a glyph's comparisons early): past its bound the
// check stops and says it did not look at everything; under a bound set
// lower, so does an ordinary page.
TEST(DrawnOverTest, ABoundReachedLeavesTheCheckNotDone) {
  struct Restore {
    ~Restore() { xqTLTestSetInkWorkBound(0); }
  } restore;
  InkGlyphs own, others;
  for (int k = 0; k < 3000; ++k) {
    own.add(100, 100, 6, 9, 'a');
    others.add(100, 100, 6, 9, 'a');
  }
  const XQInkCheck stacked =
      xqTLTestDrawnOver(own.rects, own.codes, others.rects, others.codes, nullptr, nullptr, false);
  EXPECT_FALSE(stacked.known);
  EXPECT_TRUE(stacked.over.empty());

  std::mt19937 rng(3);
  InkGlyphs box, page;
  AddInkText(&box, &rng, 72, 700, 5, 40, 6, 9, 7, 11);
  AddInkText(&page, &rng, 72, 690, 5, 40, 6, 9, 7, 11);
  const XQInkCheck whole =
      xqTLTestDrawnOver(box.rects, box.codes, page.rects, page.codes, nullptr, nullptr, false);
  ASSERT_TRUE(whole.known);
  xqTLTestSetInkWorkBound(whole.work + 1);
  EXPECT_TRUE(xqTLTestDrawnOver(box.rects, box.codes, page.rects, page.codes, nullptr, nullptr, false).known);
  xqTLTestSetInkWorkBound(whole.work / 2);
  EXPECT_FALSE(xqTLTestDrawnOver(box.rects, box.codes, page.rects, page.codes, nullptr, nullptr, false).known);
}

// A box's ink of lines given each as its glyphs (by left), as the read of
// a galley gives it; the lines' own records are not needed by the check.
XQGalleyInk InkOfLines(const std::vector<InkGlyphs>& lines) {
  XQGalleyInk ink;
  for (const InkGlyphs& l : lines) {
    const size_t at = ink.glyphs.size();
    XQRect span = l.rects.front();
    float widest = 0;
    for (size_t k = 0; k < l.rects.size(); ++k) {
      const XQRect& r = l.rects[k];
      ink.glyphs.push_back(r);
      ink.codes.push_back(l.codes[k]);
      span = {std::max(span.top, r.top), std::min(span.left, r.left), std::min(span.bottom, r.bottom),
              std::max(span.right, r.right)};
      widest = std::max(widest, r.right - r.left);
    }
    ink.lines.push_back({nullptr, at, ink.glyphs.size(), span, widest});
    ink.all = at ? XQRect{std::max(ink.all.top, span.top), std::min(ink.all.left, span.left),
                          std::min(ink.all.bottom, span.bottom), std::max(ink.all.right, span.right)}
                 : span;
  }
  return ink;
}

InkGlyphs InkLine(float left, float bottom, int count, float h, uint32_t code) {
  InkGlyphs g;
  for (int i = 0; i < count; ++i) g.add(left + 7 * i, bottom, 6, h, code);
  return g;
}

InkGlyphs OneGlyph(float left, float bottom, float w, float h, uint32_t code) {
  InkGlyphs g;
  g.add(left, bottom, w, h, code);
  return g;
}

// Where a box's own glyphs met before, another glyph set there meets them
// anew: a letter of new text set into a column of dots whose dots stood
// into each other. And a box whose glyphs met before (a subscript over the
// line below) still tells lines newly run a third into each other: the
// meeting held the largest share high. A raised word that stood a third
// into the line above, grown into a phrase there, prints over more of it
// at the same depth. Lines as they were, or at their leading, are not said
// to print over each other; nor are lines of a face with tall boxes, set
// solid, set smaller with words of the line below in a face with shorter
// boxes (a fallback's), at the same pitch to their size: no ink comes
// nearer. The same lines set closer than their height are.
TEST(LinesOverTest, NewTextOverTheBoxsOwnMeetingGlyphsOrLinesRunIntoEachOtherIsTold) {
  // A column of two dots, 2 by 7, stacked 1.5 points apart, under an "x".
  const InkGlyphs dot_high = OneGlyph(102, 690, 2, 7, '.'), dot_low = OneGlyph(102, 688.5f, 2, 7, '.');
  // Three lines of 10-point glyphs 12 apart, the first with a "2" lowered
  // into the second.
  auto three_lines = [](float third_bottom) {
    InkGlyphs first = InkLine(72, 700, 10, 10, 'a');
    first.add(150, 692, 4, 6, '2');
    return std::vector<InkGlyphs>{first, InkLine(72, 688, 12, 10, 'b'), InkLine(72, third_bottom, 12, 10, 'c')};
  };
  // Two lines of twenty 10-point glyphs 12 apart, glyphs `from` to `to`
  // of the second raised 5.5 points, a third of their height into the
  // first line.
  auto raised = [](int from, int to) {
    InkGlyphs second;
    for (int i = 0; i < 20; ++i) second.add(72 + 7 * i, i >= from && i <= to ? 693.5f : 688, 6, 10, 'b');
    return std::vector<InkGlyphs>{InkLine(72, 700, 20, 10, 'a'), second};
  };
  // Two lines of a face whose glyph boxes are 1.44 times its size, set
  // solid at 13 points (their boxes share 5.72 points); set at 70 % and
  // 9.65 points apart, every other glyph of the second line in a face with
  // boxes 9 points tall, standing as high as the first face's.
  const std::vector<InkGlyphs> tall_solid = {InkLine(72, 700, 20, 18.72f, 'a'), InkLine(72, 687, 20, 18.72f, 'b')};
  auto tall_smaller = [](float pitch) {
    InkGlyphs second;
    const float bottom = 700 - pitch;
    for (int i = 0; i < 20; ++i) {
      if (i % 2) second.add(72 + 7 * i, bottom + 13.07f - 8.96f, 6, 8.96f, 'B');
      else second.add(72 + 7 * i, bottom, 6, 13.07f, 'B');
    }
    return std::vector<InkGlyphs>{InkLine(72, 700, 20, 13.07f, 'A'), second};
  };
  const struct {
    const char* what;
    std::vector<InkGlyphs> was, now;
    bool told;
  } cases[] = {
      {"a letter set into the dots",
       {OneGlyph(100, 699, 6, 9, 'x'), dot_high, dot_low},
       {OneGlyph(100, 692, 6, 9, 'X'), dot_high, dot_low},
       true},
      {"the dots as they were",
       {OneGlyph(100, 699, 6, 9, 'x'), dot_high, dot_low},
       {OneGlyph(100, 699, 6, 9, 'X'), dot_high, dot_low},
       false},
      {"the last line raised four tenths into the one above", three_lines(676), three_lines(682), true},
      {"the last line raised a fifth into the one above", three_lines(676), three_lines(680), false},
      {"the lines as they were", three_lines(676), three_lines(676), false},
      {"lines at their leading as before",
       {InkLine(72, 700, 10, 12, 'a'), InkLine(72, 690, 10, 12, 'b')},
       {InkLine(72, 700, 12, 12, 'A'), InkLine(72, 690, 12, 12, 'B')},
       false},
      {"a raised word grown into a phrase into the line above", raised(3, 6), raised(3, 16), true},
      {"a raised word moved along its line", raised(3, 6), raised(10, 13), false},
      {"tall boxes set smaller beside shorter ones at the same pitch to their size", tall_solid, tall_smaller(9.65f),
       false},
      {"tall boxes set smaller and closer than their height", tall_solid, tall_smaller(5), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const XQLinesOver was = xqTLLinesOverOf(InkOfLines(c.was)), now = xqTLLinesOverOf(InkOfLines(c.now));
    EXPECT_EQ(xqTLLinesNewlyOver(now, was) > 0, c.told) << now.share << " " << now.points;
  }
}

// Pages with more lines are left to the benchmarks.
constexpr size_t kInkTestMaxLines = 400;

bool SameInkRect(const XQRect& a, const XQRect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// Where the two reads of one galley part, or empty.
std::string InkDifference(const XQGalleyInk& a, const XQGalleyInk& b) {
  if (a.known != b.known) return "known";
  if (a.glyphs.size() != b.glyphs.size()) {
    return "glyphs " + std::to_string(a.glyphs.size()) + " / " + std::to_string(b.glyphs.size());
  }
  for (size_t k = 0; k < a.glyphs.size(); ++k) {
    if (!SameInkRect(a.glyphs[k], b.glyphs[k])) return "glyph " + std::to_string(k);
    if (a.codes[k] != b.codes[k]) return "code " + std::to_string(k);
  }
  if (a.lines.size() != b.lines.size()) return "lines";
  for (size_t k = 0; k < a.lines.size(); ++k) {
    const XQGalleyInk::Line &p = a.lines[k], &q = b.lines[k];
    if (p.line != q.line || p.begin != q.begin || p.end != q.end || !SameInkRect(p.span, q.span) ||
        p.widest != q.widest) {
      return "line " + std::to_string(k);
    }
  }
  return SameInkRect(a.all, b.all) ? "" : "reach";
}

// The galley's ink by its own walk: each character asked alone whether it
// is a control and for its code.
XQGalleyInk InkByEachChar(XQGalley* g) {
  XQGalleyInk out;
  int walked = 0;
  XQTextLine* l = g->firstLine;
  for (; l && l->galley == &g->group.header && walked < kXQMaxInkLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      const uint32_t code = xqTLCharCode(c);
      if (code == 32 || code == kXQCharSyntheticSpace) continue;
      const XQRect r = xqRectNormalised(c->header.bbox);
      if (!(r.right - r.left > 0.01f && r.top - r.bottom > 0.01f)) continue;
      if (out.lines.empty() || out.lines.back().line != l) {
        out.lines.push_back({l, out.glyphs.size(), out.glyphs.size(), r, 0});
      }
      XQGalleyInk::Line& at = out.lines.back();
      at.span = {std::max(at.span.top, r.top), std::min(at.span.left, r.left), std::min(at.span.bottom, r.bottom),
                 std::max(at.span.right, r.right)};
      at.widest = std::max(at.widest, r.right - r.left);
      ++at.end;
      out.all = out.glyphs.empty() ? r
                                   : XQRect{std::max(out.all.top, r.top), std::min(out.all.left, r.left),
                                            std::min(out.all.bottom, r.bottom), std::max(out.all.right, r.right)};
      out.glyphs.push_back(r);
      out.codes.push_back(code);
    }
  }
  out.known = !(l && l->galley == &g->group.header);
  return out;
}

XQRect InkTestFrame(const std::vector<XQTextLine*>& lines) {
  XQRect r = *xqTLGetBBoxRef(lines[0]);
  for (XQTextLine* l : lines) {
    const XQRect& b = *xqTLGetBBoxRef(l);
    r = XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom), std::max(r.right, b.right)};
  }
  return r;
}

// A box's ink as the replace's checks take it: the walk of the note of its
// text before and the read of the ink alone (each reading a line's codes
// in a batch) give the glyphs, codes, lines and reach a walk asking each
// character alone gives, and the check of its own lines finds the same
// from either, on page 1 of every corpus file with a box over its lines.
class GalleyInkTest : public test::XqdTest {};

TEST_F(GalleyInkTest, BothReadsOfTheInkGiveWhatEachCharacterAskedAloneGives) {
  const auto files = kyv::testing::ReadCorpusManifest();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  int boxes = 0, glyphs = 0;
  XQGalleyInk noted, read;
  for (const auto& f : files) {
    if (f.Has("slow") || !f.KnownPassword().empty()) continue;
    XQDoc* doc = xqDocOpen(f.Path().c_str());
    if (!doc) continue;
    XQPage* page = xqDocGetPage(doc, 0);
    if (!page) {
      xqDocFree(doc);
      continue;
    }
    xqPageLoadContent(page);
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    yzvErrorClear();
    XQVisual* box =
        lines.empty() || lines.size() > kInkTestMaxLines ? nullptr : xqTLGalleyCreate(lines[0], InkTestFrame(lines), 0);
    XQGalley* g = box ? xqTLGalleyOf(box) : nullptr;
    if (g && xqTLGalleyAnalyse(g) == 0 && xqTLGalleyPage(g)) {
      XQTextBefore before;
      xqTLNoteTextBefore(g, &before, nullptr, &noted);
      xqTLReadGalleyInk(g, &read);
      const XQGalleyInk each = InkByEachChar(g);
      EXPECT_EQ(InkDifference(noted, each), "") << f.file;
      EXPECT_EQ(InkDifference(read, each), "") << f.file;
      const XQLinesOver a = xqTLLinesOverOf(noted), b = xqTLGalleyLinesOver(g);
      EXPECT_EQ(a.share, b.share) << f.file;
      EXPECT_EQ(a.points, b.points) << f.file;
      EXPECT_EQ(a.deepest, b.deepest) << f.file;
      EXPECT_EQ(a.known, b.known) << f.file;
      ++boxes;
      glyphs += int(read.glyphs.size());
    }
    yzvErrorClear();
    xqPageRelease(page);
    xqDocFree(doc);
  }
  if (boxes == 0) GTEST_SKIP() << "no corpus page made a box";
  EXPECT_GT(glyphs, 0);
}

// The page text no box holds, read the short way (only the boxes' glyphs
// near some text outside them looked at) and the long way (every text
// visual looked up among all the boxes' glyphs), is the same: on page 1
// of every corpus file and each page of one whose letters are drawn
// twice (the copies outside the box stand on its glyphs), made one box
// from its middle line on, so that the lines above stand outside it.
TEST_F(GalleyInkTest, TheTextNoBoxHoldsIsReadAlikeEitherWay) {
  const auto files = kyv::testing::ReadCorpusManifest();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  struct Restore {
    ~Restore() { xqTLTestReadLooseTextTheLongWay(false); }
  } restore;
  int pages = 0, loose_glyphs = 0;
  for (const auto& f : files) {
    if (f.Has("slow") || !f.KnownPassword().empty()) continue;
    XQDoc* doc = xqDocOpen(f.Path().c_str());
    if (!doc) continue;
    const int page_count = f.file.find("duplicate-chars") != std::string::npos ? xqDocGetPageCount(doc) : 1;
    for (int at = 0; at < page_count; ++at) {
    XQPage* page = xqDocGetPage(doc, at);
    if (!page) continue;
    xqPageLoadContent(page);
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    yzvErrorClear();
    XQVisual* box = lines.size() < 2 || lines.size() > kInkTestMaxLines
                        ? nullptr
                        : xqTLGalleyCreate(lines[lines.size() / 2], InkTestFrame(lines), 0);
    if (box && xqTLGalleyOf(box)) {
      XQLooseTextByPage quick, long_way;
      xqTLTestReadLooseTextTheLongWay(false);
      const XQLooseText a = quick.Of(page);
      xqTLTestReadLooseTextTheLongWay(true);
      const XQLooseText b = long_way.Of(page);
      xqTLTestReadLooseTextTheLongWay(false);
      EXPECT_TRUE(SameInkRects(a.glyphs, b.glyphs)) << f.file << ": " << a.glyphs.size() << " and " << b.glyphs.size();
      EXPECT_EQ(a.codes, b.codes) << f.file;
      EXPECT_EQ(a.complete, b.complete) << f.file;
      ++pages;
      loose_glyphs += int(a.glyphs.size());
    }
    yzvErrorClear();
    xqPageRelease(page);
    }
    xqDocFree(doc);
  }
  if (pages == 0) GTEST_SKIP() << "no corpus page made a box";
  EXPECT_GT(loose_glyphs, 0);
}

// A line of two Courier words and four glyphs of a drawn font with no
// Unicode values, each standing apart: a filled square (code 4), a code
// with no glyph (5), a glyph of an empty procedure (6) and a space. All
// four read as spaces, as search and export take them; of them only the
// square draws ink, which other text is checked against. The box's own
// ink holds none of them: a glyph of its own that no value is read for
// does not excuse its new text printing over what that glyph reached.
TEST_F(GalleyInkTest, AGlyphWithNoValueIsInkWhileItStillReadsAsASpace) {
  std::string widths;
  for (int code = 4; code <= 32; ++code) widths += "700 ";
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (Alpha) Tj ET\nBT /F1 10 Tf 120 700 Td (bravo) Tj ET\n"
      "BT /Q 10 Tf 170 700 Td (\\004) Tj ET\nBT /Q 10 Tf 190 700 Td (\\005) Tj ET\n"
      "BT /Q 10 Tf 210 700 Td (\\006) Tj ET\nBT /Q 10 Tf 230 700 Td ( ) Tj ET\n";
  const std::string path = test::WriteTemp(
      "valueless_ink.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R /Q 6 0 R >> >> >>",
                     test::Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
                     "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 700 700] /FontMatrix [0.001 0 0 0.001 0 0] "
                     "/CharProcs << /qedbox 7 0 R /blank 8 0 R >> /Encoding << /Type /Encoding /Differences "
                     "[4 /qedbox /nothing /blank 32 /space] >> /FirstChar 4 /LastChar 32 /Widths [" + widths + "] >>",
                     test::Stream("700 0 0 0 700 700 d1 0 0 700 700 re f"), test::Stream("")}));
  test::LoadedLines loaded(path);
  ASSERT_TRUE(loaded.loaded);
  ASSERT_EQ(loaded.lines.size(), 1u);
  XQTextLine* line = loaded.lines[0];
  // By the drawn font's code: whether the character is ink; 0 for Courier's.
  std::vector<std::pair<int, bool>> drawn;
  int controls = 0;
  for (int i = 0; i < line->count; ++i) {
    const XQTextVisual* c = line->chars[i];
    if (xqTLIsControlChar(c)) {
      ++controls;
      EXPECT_FALSE(xqTLValuelessGlyphDrawsInk(c));
      continue;
    }
    const XQChar* g = c->string->chars;
    while (xqTextIsGapChar(*g)) ++g;
    const bool courier = xqTLCharCode(c) > 32 && xqTLCharCode(c) != kXQCharSyntheticSpace;
    if (courier) continue;
    EXPECT_TRUE(xqTLIsSpaceChar(c)) << g->code;
    EXPECT_FALSE(xqTLIsPrintingChar(c)) << g->code;
    drawn.emplace_back(g->code, xqTLValuelessGlyphDrawsInk(c));
  }
  EXPECT_GT(controls, 0) << "no gap put in between the words";
  EXPECT_EQ(drawn, (std::vector<std::pair<int, bool>>{{4, true}, {5, false}, {6, false}, {32, false}}));
  // A warning naming the line reads the square as a space too: a font's
  // space may have no value either.
  EXPECT_EQ(xqTLLineWords(line).find('?'), std::string::npos) << xqTLLineWords(line);
  XQVisual* box = xqTLGalleyCreate(line, InkTestFrame(loaded.lines), 0);
  XQGalley* g = box ? xqTLGalleyOf(box) : nullptr;
  ASSERT_TRUE(g);
  XQGalleyInk ink;
  xqTLReadGalleyInk(g, &ink);
  std::vector<int> lefts;
  for (const XQRect& r : ink.glyphs) {
    if (r.left > 165) lefts.push_back(int(std::lround(r.left)));
  }
  EXPECT_EQ(lefts, std::vector<int>{});
  EXPECT_EQ(InkDifference(ink, InkByEachChar(g)), "");
}

// A line's ink as each glyph's box reads alone: its top and right the
// greater of each pair, its left and bottom the lesser, as std::max and
// std::min give them bit for bit (turned and mirrored boxes, a negative
// zero at an edge, a box reaching without end), a glyph of no height or
// width, of a not-a-number edge or of a space left out, and the line's
// reach and widest glyph grown from them in turn.
TEST(GalleyInkLineTest, EachGlyphsBoxIsTakenAsItsEdgesTellItAlone) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Glyph {
    XQRect box;  // as the record holds it: top, left, bottom, right
    uint32_t code;
  };
  const std::vector<std::vector<Glyph>> lines = {
      {{{710, 72, 700, 78}, 'a'}, {{700, 79, 710, 85}, 'b'}, {{710, 92, 700, 86}, 'c'}, {{700, 99, 710, 93}, 'd'}},
      {{{10, -0.0f, 0, 6}, 'e'}, {{-0.0f, 6, 8, 12}, 'f'}, {{5, 12, 5, 18}, 'g'}, {{5, 18, 0, 18.005f}, 'h'}},
      {{{nan, 20, 0, 26}, 'i'}, {{9, 26, 0, nan}, 'j'}, {{9, 30, 0, 36}, ' '}, {{9, 36, 0, 42}, 0xE501},
       {{kInf, 42, 0, 48}, 'k'}, {{9, -kInf, 0, 50}, 'l'}},
      {{{9, 60, 0, 66}, ' '}},
  };
  auto same = [](const XQRect& a, const XQRect& b) { return std::memcmp(&a, &b, sizeof(XQRect)) == 0; };
  auto same_float = [](float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; };
  XQGalleyInk ink;
  std::vector<std::vector<XQTextVisual>> records(lines.size());
  std::vector<std::vector<XQTextVisual*>> pointers(lines.size());
  std::vector<XQTextLine> text_lines(lines.size());
  XQGalleyInk expected;
  for (size_t k = 0; k < lines.size(); ++k) {
    SCOPED_TRACE(k);
    std::vector<uint32_t> codes;
    for (const Glyph& glyph : lines[k]) {
      XQTextVisual& t = records[k].emplace_back();
      t = XQTextVisual{};
      t.header.bbox = glyph.box;
      codes.push_back(glyph.code);
    }
    for (XQTextVisual& t : records[k]) pointers[k].push_back(&t);
    pointers[k].push_back(nullptr);  // a character of no record
    codes.push_back('z');
    XQTextLine& l = text_lines[k];
    l = XQTextLine{};
    l.chars = pointers[k].data();
    l.count = int32_t(pointers[k].size());
    ink.AddLine(&l, codes.data());
    // The line's ink as the walk of its glyphs one number at a time reads it.
    const size_t at = expected.glyphs.size();
    float top = -kInf, left = kInf, bottom = kInf, right = -kInf, widest = 0;
    for (const Glyph& glyph : lines[k]) {
      const XQRect& b = glyph.box;
      const XQRect r{std::max(b.bottom, b.top), std::min(b.right, b.left), std::min(b.top, b.bottom),
                     std::max(b.left, b.right)};
      if (glyph.code == 32 || glyph.code == kXQCharSyntheticSpace) continue;
      if (!(r.right - r.left > 0.01f && r.top - r.bottom > 0.01f)) continue;
      expected.glyphs.push_back(r);
      expected.codes.push_back(glyph.code);
      top = std::max(top, r.top);
      left = std::min(left, r.left);
      bottom = std::min(bottom, r.bottom);
      right = std::max(right, r.right);
      widest = std::max(widest, r.right - r.left);
    }
    if (expected.glyphs.size() == at) continue;
    expected.lines.push_back({&l, at, expected.glyphs.size(), {top, left, bottom, right}, widest});
  }
  ASSERT_EQ(ink.glyphs.size(), expected.glyphs.size());
  ASSERT_EQ(ink.glyphs.size(), 8u);
  EXPECT_TRUE(std::signbit(ink.glyphs[4].left));  // the negative zero kept where it was the lesser
  for (size_t k = 0; k < ink.glyphs.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(same(ink.glyphs[k], expected.glyphs[k]));
    EXPECT_EQ(ink.codes[k], expected.codes[k]);
  }
  ASSERT_EQ(ink.lines.size(), expected.lines.size());
  for (size_t k = 0; k < ink.lines.size(); ++k) {
    SCOPED_TRACE(k);
    const XQGalleyInk::Line &a = ink.lines[k], &b = expected.lines[k];
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.begin, b.begin);
    EXPECT_EQ(a.end, b.end);
    EXPECT_TRUE(same(a.span, b.span));
    EXPECT_TRUE(same_float(a.widest, b.widest));
  }
  EXPECT_TRUE(same(ink.all, XQRect{kInf, -kInf, 0, 99}));
}

// The check of a box's text against the page's fills, pictures and paths
// on the record of the page's marks read once finds what the walk of the
// page's objects for the box finds: on each corpus page made one box, the
// marks its text meets and, with nothing met before, the lines hidden and
// crossed.
class KeptMarksTest : public test::XqdTest {};

TEST_F(KeptMarksTest, TheRecordOfThePagesMarksFindsWhatTheWalkForTheBoxFinds) {
  const auto files = kyv::testing::ReadCorpusManifest();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  int boxes = 0, met = 0;
  XQGalleyInk ink;
  for (const auto& f : files) {
    if (f.Has("slow") || !f.KnownPassword().empty()) continue;
    XQDoc* doc = xqDocOpen(f.Path().c_str());
    if (!doc) continue;
    XQPage* page = xqDocGetPage(doc, 0);
    if (!page) {
      xqDocFree(doc);
      continue;
    }
    xqPageLoadContent(page);
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    yzvErrorClear();
    XQVisual* box =
        lines.empty() || lines.size() > kInkTestMaxLines ? nullptr : xqTLGalleyCreate(lines[0], InkTestFrame(lines), 0);
    XQGalley* g = box ? xqTLGalleyOf(box) : nullptr;
    if (g && xqTLGalleyAnalyse(g) == 0 && xqTLGalleyPage(g)) {
      XQLineIndex index;
      XQMarksBefore walked, kept;
      xqTLNoteMarks(g, &walked);
      xqTLReadGalleyInk(g, &ink);
      xqTLNoteMarksKept(g, ink, &index, &kept);
      EXPECT_EQ(walked.read, kept.read) << f.file;
      // The walk keeps a mark once for each line that meets it.
      walked.met.erase(std::unique(walked.met.begin(), walked.met.end()), walked.met.end());
      EXPECT_EQ(walked.met, kept.met) << f.file;
      XQMarksBefore none;
      none.read = true;
      const XQMarksMet a = xqTLGalleyNewlyMeetsMarks(g, none), b = xqTLGalleyNewlyMeetsMarksKept(g, ink, none, &index);
      // The record also tells lines written after a dark fill of their
      // colour, which the walk does not read.
      EXPECT_EQ(a.hiddenLines, b.hiddenLines - b.ownColourLines) << f.file;
      EXPECT_EQ(a.crossedLines, b.crossedLines) << f.file;
      EXPECT_EQ(a.known, b.known) << f.file;
      ++boxes;
      met += walked.met.empty() ? 0 : 1;
    }
    yzvErrorClear();
    xqPageRelease(page);
    xqDocFree(doc);
  }
  if (boxes == 0) GTEST_SKIP() << "no corpus page made a box";
  EXPECT_GT(met, 0);
}

}  // namespace
}  // namespace kyv::Qestra

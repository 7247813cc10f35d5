// Set Font Size on part of a paragraph: each line stands under the one
// before it at the paragraph's leading scaled by the largest text it
// holds, so sizes set larger and then back, or undone, give every line its
// place back. Scaled from the second line's pitch rather than its own, a
// later line set back from 18 to 12 points rose to two thirds of the
// paragraph's leading and printed into the line above it.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/vadrel2/FindFixture.h"
#include "ServerFixture.h"

// A namespace of their own: the test files build as one.
namespace kyv::Qestra::test::size_leading {

constexpr double kSize = 12, kLeading = 14.4, kParaGap = 24, kChar = 7.2;

// Six lines of one paragraph and two of the next, in Courier 12: every
// glyph 7.2 points wide, so each line's next word would not fit on it.
// Justified, the paragraph's full lines end at one measure.
const std::vector<std::string>& FirstParagraph() {
  static const std::vector<std::string> lines = {
      "Alpha bravo charlie delta echo foxtrot",   "golf hotel india juliet kilo lima mike",
      "november oscar papa quebec romeo sierra",  "tango uniform victor whiskey xray yankee",
      "zulu alpha bravo charlie delta echo golf", "hotel india juliet."};
  return lines;
}

std::string ParagraphsPdf(bool justified) {
  const std::vector<std::string> second = {"kilo lima mike november oscar", "papa quebec romeo"};
  const double measure = 40 * kChar;
  std::string content;
  double y = 700;
  const std::vector<std::string>& first = FirstParagraph();
  for (size_t k = 0; k < first.size(); ++k, y -= kLeading) {
    double tw = 0;
    if (justified && k + 1 < first.size()) {
      int spaces = 0;
      for (char c : first[k]) spaces += c == ' ';
      tw = (measure - double(first[k].size()) * kChar) / spaces;
    }
    content += "BT /F1 12 Tf " + std::to_string(tw) + " Tw 72 " + std::to_string(y) + " Td (" + first[k] + ") Tj ET\n";
  }
  y -= kParaGap - kLeading;
  for (const std::string& line : second) {
    content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
    y -= kLeading;
  }
  return OnePagePdf(content, CourierFont());
}

// A line of the box: its baseline and the largest size it prints.
struct LineAt {
  double baseline;
  double size;
  std::string text;
};

// The server's state over one file, its first text box edited command by
// command and its lines read between them.
struct LeadingBox {
  bool Open(const std::string& path) {
    if (loadDocument(&s.state, path) != 0) return false;
    if (s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>") != std::vector<std::string>{"OK"}) return false;
    oid = FirstTextOid(s.last);
    return !oid.empty();
  }

  XQGalley* Box() {
    XmlTree e = ParseResults("<X OID='" + oid + "'/>");
    XQPage* page = nullptr;
    return findGalleyByOID(&s.state, e.get(), &page);
  }

  // The box's lines that hold text, top to bottom.
  std::vector<LineAt> Lines() {
    std::vector<LineAt> out;
    XQGalley* g = Box();
    int walked = 0;
    for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyOfLine(l) == g && walked < 1000; l = l->next, ++walked) {
      std::string text;
      for (int i = 0; i < l->count; ++i) {
        const uint32_t code = xqTLCharCode(l->chars[i]);
        if (code >= 32 && code < 127) text += char(code);
      }
      if (text.find_first_not_of(' ') == std::string::npos) continue;
      out.push_back({l->baseline, xqTLGetFontSize(l), text});
    }
    return out;
  }

  // The box's character position of the `nth` (from 0) whole `word`, -1
  // when it has none.
  int PosOf(const std::string& word, int nth = 0) {
    XQGalley* g = Box();
    std::string text;
    int walked = 0;
    for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyOfLine(l) == g && walked < 1000; l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        const uint32_t code = xqTLCharCode(l->chars[i]);
        text += code >= 32 && code < 127 ? char(code) : ' ';
      }
    }
    size_t at = 0;
    for (int k = 0;; ++k) {
      at = text.find(word, at);
      if (at == std::string::npos) return -1;
      const bool whole = (at == 0 || text[at - 1] == ' ') &&
                         (at + word.size() == text.size() || !std::isalpha((unsigned char)text[at + word.size()]));
      if (whole && k == nth) return int(at);
      at += word.size();
    }
  }

  std::vector<std::string> SetSize(const std::string& word, double size, int nth = 0) {
    const int pos = PosOf(word, nth);
    EXPECT_GE(pos, 0) << word;
    return s.Run("<Command Name='Set Font Size' OID='" + oid + "' Pos='" + std::to_string(pos) + "' GlyphCount='" +
                 std::to_string(word.size()) + "'><FontSize>" + std::to_string(size) + "</FontSize></Command>");
  }

  StateStepper s;
  std::string oid;
};

// The feet and heads of the glyphs of the box's line that opens with
// `opens` (display space); false when no line does.
bool GlyphSpan(LeadingBox& box, const std::string& opens, double* low, double* high) {
  XQGalley* g = box.Box();
  int walked = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyOfLine(l) == g && walked < 1000; l = l->next, ++walked) {
    std::string text;
    for (int i = 0; i < l->count; ++i) {
      const uint32_t code = xqTLCharCode(l->chars[i]);
      if (code >= 32 && code < 127) text += char(code);
    }
    if (text.rfind(opens, 0) != 0) continue;
    *low = 1e9;
    *high = -1e9;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!xqTLIsPrintingChar(c) || xqTLIsSpaceChar(c)) continue;
      for (int k = 0; k < 4; ++k) {
        const XQDisplayPoint p = xqPageToDisplay(l->page, c->header.quad[k]);
        *low = std::min(*low, double(p.y));
        *high = std::max(*high, double(p.y));
      }
    }
    return true;
  }
  return false;
}

// Two paragraphs of 12-point Helvetica set solid, 12 points apart, the
// second's first line indented.
std::string SolidParagraphsPdf(const std::vector<std::string>& first, const std::vector<std::string>& second) {
  std::string content;
  double y = 700;
  for (const std::string& line : first) {
    content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
    y -= 12;
  }
  for (size_t k = 0; k < second.size(); ++k, y -= 12) {
    content += "BT /F1 12 Tf " + std::string(k == 0 ? "90 " : "72 ") + std::to_string(y) + " Td (" + second[k] + ") Tj ET\n";
  }
  return OnePagePdf(content, HelveticaFont());
}

// Sets the box's characters from `from` up to `to` (-1: to its end) to
// `size`.
void SetSpan(LeadingBox& box, int from, int to, double size) {
  ASSERT_GE(from, 0);
  const std::string count = to < 0 ? "100000" : std::to_string(to - from);
  const std::vector<std::string> status =
      box.s.Run("<Command Name='Set Font Size' OID='" + box.oid + "' Pos='" + std::to_string(from) + "' GlyphCount='" +
                count + "'><FontSize>" + std::to_string(size) + "</FontSize></Command>");
  ASSERT_FALSE(status.empty());
  EXPECT_TRUE(status.front() == "OK" || status.front().rfind("Warning", 0) == 0) << status.front();
}

class FontSizeLeadingTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    // The galley library's own boxes and paragraphs.
    setBeginEditFunction(nullptr);
  }
};

// Each line of the first paragraph stands under the one before it at the
// paragraph's leading scaled by the largest size it holds; the second
// paragraph keeps its gap under the first one's last line and its own
// leading.
void ExpectLeadings(const std::vector<LineAt>& lines) {
  const size_t own = FirstParagraph().size();
  ASSERT_GE(lines.size(), own + 2);
  const size_t second = lines.size() - 2;
  for (size_t k = 1; k < lines.size(); ++k) {
    const double want = k == second ? kParaGap * std::max(kSize, lines[k].size) / kSize
                                    : kLeading * std::max(kSize, lines[k].size) / kSize;
    EXPECT_NEAR(lines[k - 1].baseline - lines[k].baseline, want, 0.05)
        << "line " << k << " '" << lines[k].text << "' at " << lines[k].size << " points";
  }
}

TEST_F(FontSizeLeadingTest, EachLineTakesTheLeadingOfItsLargestText) {
  struct Step {
    const char* word;
    double size;  // 0: undo the last command, or type `typed` before the word
    int nth;
    const char* typed = nullptr;
  };
  const struct {
    const char* what;
    std::vector<Step> steps;
    bool back;  // every line stands where it stood
  } cases[] = {
      {"a run set larger", {{"quebec", 18, 0}}, false},
      {"a run set larger and back", {{"quebec", 18, 0}, {"quebec", 12, 0}}, true},
      {"a run set larger, another edit, and back", {{"quebec", 18, 0}, {"alpha", 14, 0}, {"alpha", 12, 0}, {"quebec", 12, 0}}, true},
      {"a run set larger and undone", {{"quebec", 18, 0}, {"", 0, 0}}, true},
      {"the first line's run set larger and back", {{"Alpha", 18, 0}, {"Alpha", 12, 0}}, true},
      {"two lines set larger", {{"hotel", 18, 0}, {"whiskey", 18, 0}}, false},
      {"two lines set larger and the first back", {{"hotel", 18, 0}, {"whiskey", 18, 0}, {"hotel", 12, 0}}, false},
      {"two sizes on one line, the larger back", {{"papa", 15, 0}, {"quebec", 18, 0}, {"quebec", 12, 0}}, false},
      {"two sizes on one line, both back", {{"papa", 15, 0}, {"quebec", 18, 0}, {"quebec", 12, 0}, {"papa", 12, 0}}, true},
      // The last line, grown, wraps onto a line of its own: the line left
      // in its place and the new one each take their text's leading.
      {"the last line set larger, text typed into it",
       {{"juliet", 18, 1}, {"hotel", 0, 1, "kilo lima mike november oscar papa "}},
       false},
  };
  for (const bool justified : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(justified ? "justified: " : "left: ") + c.what);
      const std::string in = WriteTemp("leading.pdf", ParagraphsPdf(justified));
      LeadingBox box;
      ASSERT_TRUE(box.Open(in));
      const std::vector<LineAt> before = box.Lines();
      ASSERT_EQ(before.size(), FirstParagraph().size() + 2);
      ExpectLeadings(before);
      for (const Step& step : c.steps) {
        if (step.typed) {
          const int pos = box.PosOf(step.word, step.nth);
          ASSERT_GE(pos, 0) << step.word;
          const std::vector<std::string> status =
              box.s.Run("<Command Name='Insert Text' OID='" + box.oid + "' Pos='" + std::to_string(pos) + "'><Text>" +
                        step.typed + "</Text></Command>");
          ASSERT_FALSE(status.empty());
          EXPECT_TRUE(status.front() == "OK" || status.front().rfind("Warning", 0) == 0) << status.front();
          ExpectLeadings(box.Lines());
          continue;
        }
        if (step.size == 0) {
          ASSERT_EQ(xqDocUndo(serverEngineDocument(&box.s.state)), 0);
          continue;
        }
        const std::vector<std::string> status = box.SetSize(step.word, step.size, step.nth);
        ASSERT_FALSE(status.empty());
        EXPECT_TRUE(status.front() == "OK" || status.front().rfind("Warning", 0) == 0) << status.front();
        ExpectLeadings(box.Lines());
      }
      const std::vector<LineAt> after = box.Lines();
      std::remove(in.c_str());
      if (!c.back) continue;
      ASSERT_EQ(after.size(), before.size());
      for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_NEAR(after[k].baseline, before[k].baseline, 0.05) << "line " << k << " '" << after[k].text << "'";
      }
    }
  }
}

// The whole box set larger or smaller: inside a paragraph the lines take
// the leading scaled, and at the break the second paragraph's first line
// stands at that scaled leading plus the paragraph's own spacing, as
// before. Its line moved by its ascent's growth alone, paragraphs set twice
// as large ran into each other (24 points apart where lines are 28.8).
TEST_F(FontSizeLeadingTest, ParagraphsSetLargerKeepTheirSpacingAtTheBreak) {
  const double spacing = kParaGap - kLeading;
  for (const bool justified : {false, true}) {
    for (const double size : {24.0, 18.0, 9.0}) {
      SCOPED_TRACE(std::string(justified ? "justified at " : "left at ") + std::to_string(size));
      const std::string in = WriteTemp("leading_whole.pdf", ParagraphsPdf(justified));
      LeadingBox box;
      ASSERT_TRUE(box.Open(in));
      const std::vector<std::string> status =
          box.s.Run("<Command Name='Set Font Size' OID='" + box.oid + "' Pos='0' GlyphCount='100000'><FontSize>" +
                    std::to_string(size) + "</FontSize></Command>");
      ASSERT_FALSE(status.empty());
      EXPECT_TRUE(status.front() == "OK" || status.front().rfind("Warning", 0) == 0) << status.front();
      const std::vector<LineAt> lines = box.Lines();
      std::remove(in.c_str());
      ASSERT_GE(lines.size(), 3u);
      const double leading = kLeading * size / kSize;
      // The second paragraph, wrapped again at its new size, opens with
      // "kilo lima".
      size_t second = 0;
      for (size_t k = 1; k < lines.size() && second == 0; ++k) {
        if (lines[k].text.rfind("kilo lima", 0) == 0) second = k;
      }
      ASSERT_GT(second, 0u);
      for (size_t k = 1; k < lines.size(); ++k) {
        const double want = k == second ? leading + spacing : leading;
        EXPECT_NEAR(lines[k - 1].baseline - lines[k].baseline, want, 0.1) << "line " << k << " '" << lines[k].text << "'";
      }
    }
  }
}

// A word of 12-point text set larger and then deleted (or set back): its
// line takes its height from the text left on it again, and every line of
// the box stands where it stood. A paragraph's first line under the lines
// before it in its box moved down by its whole pitch as the word grew, but
// up by its ascent alone as the word went: it and all below it stayed
// lower (7.2 points at 30 points).
TEST_F(FontSizeLeadingTest, AWordSetLargerThenDeletedGivesTheLinesTheirPlacesBack) {
  const struct {
    int nth;  // of "lima": 0 inside the first paragraph, 1 opening the second
    double size;
    bool deleted;  // else set back to 12 points
  } cases[] = {{1, 30, true}, {1, 18, true}, {1, 30, false}, {1, 9, true}, {0, 30, true}};
  for (const bool justified : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(justified ? "justified, " : "left, ") + (c.nth ? "opening line, " : "inner line, ") +
                   std::to_string(c.size) + (c.deleted ? " then deleted" : " then back"));
      const std::string in = WriteTemp("leading_delete.pdf", ParagraphsPdf(justified));
      LeadingBox box;
      ASSERT_TRUE(box.Open(in));
      const std::vector<LineAt> before = box.Lines();
      ASSERT_EQ(before.size(), FirstParagraph().size() + 2);
      const size_t line = c.nth ? FirstParagraph().size() : 1;
      ASSERT_NE(before[line].text.find("lima"), std::string::npos) << before[line].text;
      std::vector<std::string> status = box.SetSize("lima", c.size, c.nth);
      ASSERT_FALSE(status.empty());
      EXPECT_TRUE(status.front() == "OK" || status.front().rfind("Warning", 0) == 0) << status.front();
      // Set larger, its line stands its pitch scaled under the one above.
      const std::vector<LineAt> grown = box.Lines();
      ASSERT_EQ(grown.size(), before.size());
      EXPECT_NEAR(grown[line].baseline, before[line].baseline - kLeading * (std::max(c.size, kSize) - kSize) / kSize,
                  0.05);
      if (c.deleted) {
        const int pos = box.PosOf("lima", c.nth);
        ASSERT_GE(pos, 0);
        status = box.s.Run("<Command Name='Delete Text' OID='" + box.oid + "' Pos='" + std::to_string(pos) +
                           "' GlyphCount='5'/>");
      } else {
        status = box.SetSize("lima", kSize, c.nth);
      }
      ASSERT_FALSE(status.empty());
      EXPECT_TRUE(status.front() == "OK" || status.front().rfind("Warning", 0) == 0) << status.front();
      EXPECT_EQ(box.PosOf("lima", 1) < 0, c.deleted);
      const std::vector<LineAt> after = box.Lines();
      std::remove(in.c_str());
      ASSERT_EQ(after.size(), before.size());
      for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_NEAR(after[k].baseline, before[k].baseline, 0.05) << "line " << k << " '" << after[k].text << "'";
        EXPECT_NEAR(after[k].size, kSize, 0.01) << "line " << k;
      }
    }
  }
}

// A paragraph whose second line holds an address of 45 characters, set
// twice as large: at 24 points a line of the box holds 25 of them and the
// page has no room for the address whole, so it is broken, after a slash
// where it has one ("http://ab.cd/efgh/ijklm/" and "nopqrs/tuvwx/yz01.csv"),
// and the answer is plain OK. A word with no such place is broken between
// its letters, and the answer says so.
TEST_F(FontSizeLeadingTest, AWordTooWideForItsLineIsBrokenWhereItsTextAllowsOrNamed) {
  const struct {
    const char* word;
    const char* ends;    // a line ends with it (empty: none asked)
    const char* opens;   // and the next opens with this
    bool named;          // the answer names a word broken between letters
  } cases[] = {
      {"http://ab.cd/efgh/ijklm/nopqrs/tuvwx/yz01.csv", "http://ab.cd/efgh/ijklm/", "nopqrs/tuvwx/yz01.csv", false},
      {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrs", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::vector<std::string> lines = {"Alpha bravo charlie delta echo foxtrot",
                                            std::string("golf ") + c.word, "india juliet kilo lima mike november"};
    std::string content;
    double y = 700;
    for (const std::string& line : lines) {
      content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
      y -= kLeading;
    }
    const std::string in = WriteTemp("wide_word.pdf", OnePagePdf(content, CourierFont()));
    LeadingBox box;
    ASSERT_TRUE(box.Open(in));
    const std::vector<std::string> status =
        box.s.Run("<Command Name='Set Font Size' OID='" + box.oid +
                  "' Pos='0' GlyphCount='100000'><FontSize>24</FontSize></Command>");
    std::remove(in.c_str());
    ASSERT_FALSE(status.empty());
    const std::vector<std::string> broken = DetailsStartingWith(box.s.last, {"Word broken: "});
    EXPECT_EQ(broken.size(), c.named ? 1u : 0u);
    if (!c.named) { EXPECT_EQ(status, std::vector<std::string>{"OK"}); }
    const std::vector<LineAt> got = box.Lines();
    std::string all;
    for (const LineAt& l : got) all += "[" + l.text + "]";
    if (*c.ends) {
      bool found = false;
      for (size_t k = 0; k + 1 < got.size() && !found; ++k) {
        const std::string& a = got[k].text;
        const std::string end = c.ends;
        found = a.size() >= end.size() && a.compare(a.size() - end.size(), end.size(), end) == 0 &&
                got[k + 1].text.rfind(c.opens, 0) == 0;
      }
      EXPECT_TRUE(found) << all;
    }
  }
}

// Two paragraphs of 12-point text set solid, one of them set to another
// size: the line under the other's stands clear of it, the glyphs of the
// one above all over the glyphs of the one below. The first paragraph set
// twice as large kept the small pitch under its last line, whose
// descenders ran into the capitals of the next line; the second set half
// as large rose to its own half pitch under the line above, into its
// descenders. Set back to 12 points, the lines come back to where they
// stood.
TEST_F(FontSizeLeadingTest, LinesAboutAParagraphSetToAnotherSizeStayClearOfIt) {
  const std::vector<std::string> first = {"Alpha bravo charlie delta echo foxtrot", "golf hotel india juliet kilo lima",
                                          "mike papa quebec gypsy."};
  const std::vector<std::string> second = {"Tango uniform victor whiskey xray", "yankee zulu alpha bravo"};
  const struct {
    const char* what;
    bool second;  // the second paragraph is set, else the first
    double size;
  } cases[] = {{"the first set twice as large", false, 24}, {"the second set half as large", true, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("leading_clear.pdf", SolidParagraphsPdf(first, second));
    LeadingBox box;
    ASSERT_TRUE(box.Open(in));
    std::remove(in.c_str());
    const std::vector<LineAt> before = box.Lines();
    ASSERT_EQ(before.size(), first.size() + second.size());
    // The whole paragraph: the box's characters before "Tango", or from it.
    const auto set = [&](double size) {
      const int at = box.PosOf("Tango");
      if (c.second) {
        SetSpan(box, at, -1, size);
      } else {
        SetSpan(box, 0, at, size);
      }
    };
    set(c.size);
    const std::vector<LineAt> set_lines = box.Lines();
    size_t next = 0;
    for (size_t k = 1; k < set_lines.size() && next == 0; ++k) {
      if (set_lines[k].text.rfind("Tango", 0) == 0) next = k;
    }
    ASSERT_GT(next, 0u);
    EXPECT_NEAR(set_lines[c.second ? next : next - 1].size, c.size, 0.01);
    double upper_low = 0, upper_high = 0, lower_low = 0, lower_high = 0;
    ASSERT_TRUE(GlyphSpan(box, set_lines[next - 1].text.substr(0, 4), &upper_low, &upper_high));
    ASSERT_TRUE(GlyphSpan(box, "Tango", &lower_low, &lower_high));
    EXPECT_GT(upper_low, lower_high) << "the upper line's feet at " << upper_low << ", the lower line's heads at "
                                     << lower_high;
    // The second paragraph keeps its own pitch (set half as large, its
    // words fit one line).
    if (!c.second) {
      ASSERT_LT(next + 1, set_lines.size());
      EXPECT_NEAR(set_lines[next].baseline - set_lines[next + 1].baseline, 12, 0.05);
    }
    // Set back, the first paragraph's lines and the second's first stand
    // where they stood (the lines the second wraps onto again, once it
    // stood on one line, follow at the pitch of their size).
    set(12);
    const std::vector<LineAt> back = box.Lines();
    ASSERT_GT(back.size(), first.size());
    for (size_t k = 0; k <= first.size(); ++k) {
      EXPECT_NEAR(back[k].baseline, before[k].baseline, 0.05) << "line " << k << " '" << back[k].text << "'";
    }
  }
}

// A list whose struck-through lines the page reads as boxes of their own,
// a line each: the second item's first line stands in the first item's
// box, its other lines in the boxes under it. The first item set half as
// large closes its box's lines up, and the boxes that go on with the
// second item follow its first line up: the item keeps its pitch across
// them (it stood torn, 19.4 points between two of its lines at a pitch of
// 13.8), the item after it stays, and the answer says what moved. The
// same on a page its /Rotate shows turned and on one drawn mirrored: the
// boxes follow up their own lines, which run another way as shown.
TEST_F(FontSizeLeadingTest, BoxesGoingOnWithAParagraphFollowItUp) {
  constexpr double kPitch = 13.8;
  const std::vector<std::string> lines = {"A short first item.",
                                          "The second item runs on for a while and then reaches the",
                                          "end of its line where it wraps onto the next line as text",
                                          "does when it is long and it goes on past this line as well",
                                          "and past this one and ends here.", "A third item stands alone."};
  std::string content;
  double y = 700;
  for (size_t k = 0; k < lines.size(); ++k, y -= kPitch) {
    content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + lines[k] + ") Tj ET\n";
    if (k < 2) continue;
    content += "q 1 0 0 1 72 " + std::to_string(y) + " cm 0.7 w 0 0 1 RG 0 3.4 m " +
               std::to_string(HelveticaWidth(lines[k], 12)) + " 3.4 l S Q\n";
  }
  // How the page shows it; `down` is the way the lines follow one another
  // on the page's own space (drawn mirrored top to bottom, up it).
  struct Look {
    const char* what;
    int rotate;
    const char* matrix;
    double down;
  };
  const Look looks[] = {{"upright", 0, nullptr, 1},
                        {"/Rotate 90", 90, nullptr, 1},
                        {"/Rotate 270", 270, nullptr, 1},
                        {"mirrored left to right", 0, "-1 0 0 1 612 0", 1},
                        {"mirrored top to bottom", 0, "1 0 0 -1 0 792", -1}};
  for (const Look& look : looks) {
    SCOPED_TRACE(look.what);
    const std::string drawn = look.matrix ? "q " + std::string(look.matrix) + " cm\n" + content + "Q\n" : content;
    const std::string in = WriteTemp(
        "run_on_boxes.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(look.rotate) +
                     " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                 Stream(drawn), HelveticaFont()}));
    LeadingBox box;
    ASSERT_TRUE(box.Open(in));
    std::remove(in.c_str());
    // Each line of the page's boxes that opens as one of `lines` does, by
    // its baseline on the page's own space, up its lines.
    const auto baselines = [&] {
      std::vector<double> at(lines.size(), 0);
      XQGalley* own = box.Box();
      XQPage* page = own && own->firstLine ? own->firstLine->page : nullptr;
      const std::vector<XQVisual*>* all = page ? xqPageGalleyList(page) : nullptr;
      for (XQVisual* v : all ? *all : std::vector<XQVisual*>{}) {
        XQGalley* g = xqTLGalleyOf(v);
        int walked = 0;
        for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == v && walked < 1000; l = l->next, ++walked) {
          std::string text;
          for (int i = 0; i < l->count; ++i) {
            const uint32_t code = xqTLCharCode(l->chars[i]);
            if (code >= 32 && code < 127) text += char(code);
          }
          for (size_t k = 0; k < lines.size(); ++k) {
            if (!text.empty() && text.compare(0, 12, lines[k], 0, 12) == 0) at[k] = look.down * l->origin.y;
          }
        }
      }
      return at;
    };
    const std::vector<double> before = baselines();
    for (size_t k = 0; k < lines.size(); ++k) ASSERT_NE(before[k], 0) << lines[k];
    ASSERT_GT(box.PosOf("The"), 0);
    const std::vector<std::string> status =
        box.s.Run("<Command Name='Set Font Size' OID='" + box.oid + "' Pos='0' GlyphCount='" +
                  std::to_string(box.PosOf("The")) + "'><FontSize>6</FontSize></Command>");
    ASSERT_FALSE(status.empty());
    const std::vector<double> after = baselines();
    ASSERT_LT(after[1], before[1] + 10);
    EXPECT_GT(after[1], before[1] + 1) << "the second item's first line rose with the first item";
    for (size_t k = 2; k + 1 < lines.size(); ++k) {
      EXPECT_NEAR(after[k - 1] - after[k], kPitch, 0.05) << "'" << lines[k] << "'";
    }
    EXPECT_NEAR(after.back(), before.back(), 0.05) << "the third item stays";
    const std::vector<std::string> moved = DetailsStartingWith(box.s.last, {"Moved: the text boxes "});
    EXPECT_EQ(moved.size(), 1u);
    if (!moved.empty()) {
      EXPECT_NE(moved[0].find("moved up by"), std::string::npos) << moved[0];
    }
    // One undo of the change puts every line back, the boxes moved with it.
    ASSERT_EQ(xqDocUndo(serverEngineDocument(&box.s.state)), 0);
    const std::vector<double> undone = baselines();
    for (size_t k = 0; k < lines.size(); ++k) EXPECT_NEAR(undone[k], before[k], 0.05) << "'" << lines[k] << "'";
  }
}

// The page's flow under a line set smaller: what goes on with the box's
// paragraphs in the same column, at their size and pitch and no further
// under them than they stand apart, follows them up. A heading set from 14
// to 7 points over two paragraphs and three rows of tab lines (the first
// row's label read into the paragraphs' box, its entry a box beside it):
// the paragraphs rose 5.6 points but the rows stayed, the gap over them
// grown from 18.3 to 23.9 points, answered OK. An address block's line set
// from 12 to 6 points: its next lines, in a box of their own that goes on
// past the block to the letter's greeting, stayed as the block's first
// lines rose 4.8 points, its pitch of 13.9 torn to 18.7. Now both follow
// and the answer says so; the heading under the rows, and what stands
// past the greeting's box, stay.
TEST_F(FontSizeLeadingTest, WhatGoesOnWithTheParagraphsUnderALineSetSmallerFollowsThemUp) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  auto line = [](double size, double x, double y, const std::string& text) {
    char at[64];
    std::snprintf(at, sizeof at, "BT /F1 %g Tf %g %.2f Td (", size, x, y);
    return at + text + ") Tj ET\n";
  };
  std::string rows;
  {
    double y = 700;
    rows += line(14, 72, y, "Summary of findings");
    y -= 20.35;
    for (const char* t : {"The report shows that the budget for the spring office was",
                          "reviewed with care and that the planning for the quarter", "is on time."}) {
      rows += line(11, 72, y, t);
      y -= 12.7;
    }
    y += 12.7 - 18.3;
    for (const char* t : {"The service reviewed the follow-up planning for the budget",
                          "and found it in order for the next meeting."}) {
      rows += line(11, 72, y, t);
      y -= 12.7;
    }
    y += 12.7 - 18.3;
    for (const auto& [label, entry] : {std::pair{"Item", "Owner ........ Page 3"},
                                       std::pair{"Budget planning", "Finance team ........ Page 7"},
                                       std::pair{"Spring schedule", "Operations ........ Page 12"}}) {
      rows += line(11, 72, y, label) + line(11, 213, y, entry);
      y -= 12.7;
    }
    rows += line(14, 72, y + 12.7 - 24, "Open questions");
  }
  std::string address = line(12, 72, 700, "June 1, 2007") + line(12, 72, 672, "By Courier No. 1234 5678") +
                        line(12, 72, 658.1, "Mr. John Smithson") +
                        line(12, 72, 644.2, "Planning Office Of The Northern Region") +
                        "0.6 w 72 642.5 m 290 642.5 l S\n" + line(12, 72, 630.3, "55 Harbourside Avenue") +
                        line(12, 72, 616.4, "Northtown, Rivers 1234") + line(12, 72, 602.5, "Country Name") +
                        line(12, 72, 574.6, "Dear Mr. Smithson,") +
                        line(12, 72, 546.7, "Please find enclosed a set of papers for the office.");
  const struct {
    const char* what;
    std::string content;
    int pos, count;
    double size;
    const char* leader;                   // the box's last line, which rises
    std::vector<const char*> followers;  // each rises as far
    const char* stays;
    const char* said;
  } cases[] = {
      {"rows of tab lines under the paragraphs", rows, 0, 19, 7, "found", {"Item", "Owner", "Budget", "Finance",
                                                                            "Spring", "Operations"},
       "Open", "Moved: the text boxes "},
      {"an address block going on in the box under it", address, 13, 24, 6, "Planning", {"55", "Northtown,", "Country",
                                                                                         "Dear"},
       "June", "Moved: the text box "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("goes_on_under.pdf", OnePagePdf(c.content, HelveticaFont()));
    const std::string out = TempPath("goes_on_under_out.pdf");
    LeadingBox box;
    ASSERT_TRUE(box.Open(in));
    const std::vector<std::string> status =
        box.s.Run("<Command Name='Set Font Size' OID='" + box.oid + "' Pos='" + std::to_string(c.pos) +
                  "' GlyphCount='" + std::to_string(c.count) + "'><FontSize>" + std::to_string(c.size) +
                  "</FontSize></Command>");
    ASSERT_FALSE(status.empty());
    const std::vector<std::string> said = DetailsStartingWith(box.s.last, {c.said});
    EXPECT_EQ(said.size(), 1u) << box.s.last;
    ASSERT_EQ(box.s.Run("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
    const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    // pdftotext's y grows down the page: a rise, as it reads.
    const auto rise = [&](const char* word) {
      double was = 0, now = 0;
      for (const WordBox& w : before) {
        if (w.text == word && was == 0) was = w.yMin;
      }
      for (const WordBox& w : after) {
        if (w.text == word && now == 0) now = w.yMin;
      }
      EXPECT_TRUE(was > 0 && now > 0) << word;
      return was - now;
    };
    const double leader = rise(c.leader);
    EXPECT_GT(leader, 4) << "the box's lines closed up";
    for (const char* word : c.followers) EXPECT_NEAR(rise(word), leader, 0.05) << word;
    EXPECT_NEAR(rise(c.stays), 0, 0.05) << c.stays;
    // One undo puts every word back, the boxes that followed with them.
    const std::string again = WriteTemp("goes_on_under_undo.pdf", OnePagePdf(c.content, HelveticaFont()));
    LeadingBox undone;
    ASSERT_TRUE(undone.Open(again));
    ASSERT_FALSE(undone.s
                     .Run("<Command Name='Set Font Size' OID='" + undone.oid + "' Pos='" + std::to_string(c.pos) +
                          "' GlyphCount='" + std::to_string(c.count) + "'><FontSize>" + std::to_string(c.size) +
                          "</FontSize></Command>")
                     .empty());
    ASSERT_EQ(xqDocUndo(serverEngineDocument(&undone.s.state)), 0);
    ASSERT_EQ(undone.s.Run("<Command Name='SavePDF'><File>" + out + "</File></Command>"),
              std::vector<std::string>{"OK"});
    const std::vector<WordBox> back = PdfWordBoxes(out);
    std::remove(again.c_str());
    std::remove(out.c_str());
    ASSERT_EQ(back.size(), before.size());
    for (size_t k = 0; k < back.size(); ++k) {
      EXPECT_EQ(back[k].text, before[k].text);
      EXPECT_NEAR(back[k].yMin, before[k].yMin, 0.05) << back[k].text;
      EXPECT_NEAR(back[k].xMin, before[k].xMin, 0.05) << back[k].text;
    }
  }
}

}  // namespace kyv::Qestra::test::size_leading

// A word the file draws twice as a shadow (the same glyphs in grey a
// little off, then the word in black over them) is one word: found and
// copied once, re-set with its shadow under it at the same offset, and
// left where it was by an edit of other text. Text drawn twice far apart
// stays two words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqvisual.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::EditPageCommand;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerData;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::TextBoxOids;
using test::WriteTemp;

// One glyph the page's content draws: its character, where it starts, how
// grey its fill is (0 black, 1 white) and its place in the drawing order.
struct DrawnGlyph {
  char32_t ch;
  float x, y, grey;
  int order;
};

float GreyOf(const XQColour* c) {
  if (!c || c->count <= 0) return -1;
  if (c->count == 1) return c->c[0];
  if (c->count == 3) return (c->c[0] + c->c[1] + c->c[2]) / 3;
  return 1 - c->c[3];
}

// The glyphs of the character `ch` the first page of `pdf` draws, copies
// and all, in drawing order.
std::vector<DrawnGlyph> Drawn(const std::string& pdf, char32_t ch) {
  std::vector<DrawnGlyph> out;
  XQDoc* doc = xqDocOpen(pdf.c_str());
  if (!doc) return out;
  if (XQPage* page = xqDocGetPage(doc, 0)) {
    if (xqPageLoadContent(page) == 0) {
      int order = 0;
      for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
        if (v->type != XQ_VIS_TEXT) continue;
        auto* t = reinterpret_cast<XQTextVisual*>(v);
        const float grey = GreyOf(xqTextColourGet(&t->fill));
        for (int32_t i = 0; t->string && i < t->string->length; ++i) {
          const XQChar& g = t->string->chars[i];
          const char32_t u =
              (t->flags & kXQTextUnicode) ? char32_t(g.ch) : char32_t(xqFontCodeToUnicode(t->font, g.code));
          if (u == ch) out.push_back({u, g.x0, g.y0, grey, order});
          ++order;
        }
      }
    }
    xqPageRelease(page);
  }
  xqDocFree(doc);
  return out;
}

// The glyphs of `all` whose baseline stands within two points of y (a
// shadow's with its glyph's), from left to right.
std::vector<DrawnGlyph> OnLine(const std::vector<DrawnGlyph>& all, float y) {
  std::vector<DrawnGlyph> out;
  for (const DrawnGlyph& g : all) {
    if (std::fabs(g.y - y) <= 2) out.push_back(g);
  }
  std::sort(out.begin(), out.end(), [](const DrawnGlyph& a, const DrawnGlyph& b) { return a.x < b.x; });
  return out;
}

// Whether `glyphs` (of one character, about one place) are that glyph in
// black with its grey shadow drawn just before it `dx`, `dy` off.
::testing::AssertionResult ShadowedAt(const std::vector<DrawnGlyph>& glyphs, float x, float y, float dx, float dy) {
  const DrawnGlyph* black = nullptr;
  const DrawnGlyph* grey = nullptr;
  for (const DrawnGlyph& g : glyphs) {
    if (std::fabs(g.x - x) < 0.05f && std::fabs(g.y - y) < 0.05f && g.grey < 0.1f) black = &g;
    if (std::fabs(g.x - x - dx) < 0.05f && std::fabs(g.y - y - dy) < 0.05f && g.grey > 0.3f && g.grey < 0.9f) grey = &g;
  }
  if (!black) return ::testing::AssertionFailure() << "no black glyph at " << x << ", " << y;
  if (!grey) return ::testing::AssertionFailure() << "no grey shadow at " << x + dx << ", " << y + dy;
  if (grey->order >= black->order) return ::testing::AssertionFailure() << "the shadow is drawn over its glyph";
  return ::testing::AssertionSuccess();
}

// Helvetica 12: "A " then "Shadow" at x 83.34 on the baseline 680, its
// grey copy drawn first `dx`, `dy` off, then " word here."; a line above
// and, far below, the same word once in grey and once in black.
// `between` is painted between the copy and the word.
constexpr float kWordX = 83.34f;
std::string ShadowPage(float dx, float dy, const std::string& between = "") {
  char shadow[160];
  std::snprintf(shadow, sizeof shadow, "BT 0.6 g /F1 12 Tf %.2f %.2f Td (Shadow) Tj ET\n", kWordX + dx, 680 + dy);
  const std::string content =
      "BT 0 g /F1 12 Tf 72 700 Td (Plain words above the line.) Tj ET\n"
      "BT 0 g /F1 12 Tf 72 680 Td (A ) Tj ET\n" +
      std::string(shadow) + between +
      "BT 0 g /F1 12 Tf 83.34 680 Td (Shadow) Tj ET\n"
      "BT 0 g /F1 12 Tf 126.696 680 Td ( word here.) Tj ET\n"
      "BT 0.6 g /F1 12 Tf 72 560 Td (Shadow) Tj ET\n"
      "BT 0 g /F1 12 Tf 72 520 Td (Shadow) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><Replace><WholeWords>1</WholeWords><MatchCase>1</MatchCase><From><Text>" + from +
         "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

// Found and replaced once (the two far copies each once too), re-set
// with the shadow under every letter at its offset, the new letters
// too; the far copies keep no shadow. Copy Text reads each word once.
TEST_F(ServerTest, AShadowedWordIsFoundOnceAndReSetWithItsShadow) {
  const struct {
    const char* name;
    float dx, dy;
  } cases[] = {{"1 point right and down", 1, -1}, {"half a point left and up", -0.5f, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("shadowed_word.pdf", ShadowPage(c.dx, c.dy));
    const std::string out = TempPath("shadowed_word_out.pdf");
    std::string copies;
    {
      const auto [listed, root, r] = RunParsed(Commands(EditPageCommand(), in));
      ASSERT_EQ(r.size(), 2u) << listed.results;
      const std::vector<std::string> oids = TextBoxOids(r[1]);
      ASSERT_FALSE(oids.empty()) << listed.results;
      for (const std::string& oid : oids) {
        copies += "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"1000\"/>";
      }
    }
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + copies + ReplaceCommand("Shadow", "Shadowed") +
                                                       "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                   in));
    ASSERT_GE(r.size(), 4u) << run.results;
    std::string copied;
    for (size_t i = 1; i + 2 < r.size(); ++i) copied += ChildText(r[i], "Text");
    size_t words = 0;
    for (size_t at = copied.find("Shadow"); at != std::string::npos; at = copied.find("Shadow", at + 1)) ++words;
    EXPECT_EQ(words, 3u) << copied;
    EXPECT_NE(copied.find("A Shadow word here."), std::string::npos) << copied;
    const ezxml_t replace = r[r.size() - 2];
    EXPECT_EQ(ChildText(replace, "Found"), "3") << run.results;
    EXPECT_EQ(Statuses(replace), std::vector<std::string>{"OK"}) << run.results;

    // "Shadowed" on its line: each letter black over its grey shadow.
    const std::vector<DrawnGlyph> s = OnLine(Drawn(out, U'S'), 680);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(ShadowedAt(s, kWordX, 680, c.dx, c.dy));
    const std::vector<DrawnGlyph> d = OnLine(Drawn(out, U'd'), 680);
    ASSERT_EQ(d.size(), 5u);  // "Shadow" and "ed" with their shadows, "word"
    EXPECT_TRUE(ShadowedAt(d, d[d[0].grey < 0.1f ? 0 : 1].x, 680, c.dx, c.dy));
    EXPECT_TRUE(ShadowedAt(d, d[d[2].grey < 0.1f ? 2 : 3].x, 680, c.dx, c.dy));
    EXPECT_LT(d[4].grey, 0.1f);
    const std::vector<DrawnGlyph> e = OnLine(Drawn(out, U'e'), 680);
    ASSERT_EQ(e.size(), 4u);  // "ed" and "here"
    EXPECT_TRUE(ShadowedAt(e, e[e[0].grey < 0.1f ? 0 : 1].x, 680, c.dx, c.dy));
    // " word here." follows the longer word, drawn once.
    const std::vector<DrawnGlyph> w = OnLine(Drawn(out, U'w'), 680);
    ASSERT_EQ(w.size(), 3u);  // "Shadowed" with its shadow, "word"
    EXPECT_TRUE(ShadowedAt(w, w[w[0].grey < 0.1f ? 0 : 1].x, 680, c.dx, c.dy));
    EXPECT_LT(w[2].grey, 0.1f);
    EXPECT_GT(w[2].x - w[0].x, 20);
    // The far copies: one glyph each, where they were.
    const std::vector<DrawnGlyph> all_s = Drawn(out, U'S');
    ASSERT_EQ(OnLine(all_s, 560).size(), 1u);
    EXPECT_NEAR(OnLine(all_s, 560)[0].x, 72, 0.05);
    ASSERT_EQ(OnLine(all_s, 520).size(), 1u);
    EXPECT_NEAR(OnLine(all_s, 520)[0].x, 72, 0.05);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// With a painting between, the grey word is no shadow the word can stand
// for: both stay words, as drawn.
TEST_F(ServerTest, AGreyCopyWithAPaintingBetweenStaysAWordOfItsOwn) {
  const std::string in = WriteTemp("shadow_between.pdf", ShadowPage(1, -1, "0 0 1 rg 300 300 20 20 re f\n"));
  const auto [run, root, r] = RunParsed(Commands(ReplaceCommand("Shadow", "Shadow"), in));
  ASSERT_EQ(r.size(), 2u) << run.results;
  EXPECT_EQ(ChildText(r[1], "Found"), "4") << run.results;
  std::remove(in.c_str());
}

// An edit of the line above leaves the word and its shadow where they
// stood, one over the other as drawn.
TEST_F(ServerTest, AnEditOfOtherTextLeavesAShadowedWordAndItsShadowInPlace) {
  const std::string in = WriteTemp("shadowed_other.pdf", ShadowPage(1, -1));
  const std::string out = TempPath("shadowed_other_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(ReplaceCommand("Plain", "Plainer") + "<Command Name=\"SavePDF\"><File>" +
                                                     out + "</File></Command>",
                                                 in));
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(r[1], "Found"), "1") << run.results;
  EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
  for (const char32_t ch : {U'S', U'h', U'w'}) {
    const std::vector<DrawnGlyph> before = OnLine(Drawn(in, ch), 680), after = OnLine(Drawn(out, ch), 680);
    ASSERT_EQ(after.size(), before.size()) << char(ch);
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_NEAR(after[i].x, before[i].x, 0.02) << char(ch) << i;
      EXPECT_NEAR(after[i].y, before[i].y, 0.02) << char(ch) << i;
    }
  }
  EXPECT_TRUE(ShadowedAt(OnLine(Drawn(out, U'S'), 680), kWordX, 680, 1, -1));
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A page a word processor wrote with a line of character effects below
// its header, in one box with it: the shadowed word reads once, takes a
// longer word with its shadow and leaves the line's other words as they
// were; a smaller header leaves the line whole, its shadow under it; a
// translation of the line is shadowed where the word was.
TEST_F(ServerTest, AWordProcessorsShadowedWordReadsAndEditsAsOne) {
  const std::string in = ServerData("text_effects_page.pdf");
  const std::string out = TempPath("text_effects_out.pdf");
  // As drawn: "shadow" black at 381.3 on the baseline 334.9, its grey copy
  // half a point right and down, drawn first.
  constexpr float kX = 381.3f, kY = 334.9f;
  ASSERT_TRUE(ShadowedAt(OnLine(Drawn(in, U's'), kY), kX, kY, 0.5f, -0.5f));
  {
    const auto [run, root, r] = RunParsed(
        Commands(ReplaceCommand("shadow", "shadowed") + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                 in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(r[1], "Found"), "1") << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<DrawnGlyph> s = OnLine(Drawn(out, U's'), kY);
    EXPECT_TRUE(ShadowedAt(s, kX, kY, 0.5f, -0.5f));
    // The new "ed": shadowed as well, straight after "shadow".
    const std::vector<DrawnGlyph> d = OnLine(Drawn(out, U'd'), kY);
    const DrawnGlyph* last_d = nullptr;
    for (const DrawnGlyph& g : d) {
      if (g.grey < 0.1f && g.x > kX && g.x < kX + 60) last_d = &g;
    }
    ASSERT_NE(last_d, nullptr);
    EXPECT_GT(last_d->x, kX + 40);
    EXPECT_TRUE(ShadowedAt(d, last_d->x, kY, 0.5f, -0.5f));
    // The words before it on the line stand where they stood.
    const std::vector<DrawnGlyph> k_before = OnLine(Drawn(in, U'k'), kY), k_after = OnLine(Drawn(out, U'k'), kY);
    ASSERT_EQ(k_after.size(), k_before.size());
    for (size_t i = 0; i < k_before.size(); ++i) EXPECT_NEAR(k_after[i].x, k_before[i].x, 0.05) << i;
    std::remove(out.c_str());
  }
  {
    const auto [listed, lroot, list] = RunParsed(Commands(EditPageCommand(), in));
    ASSERT_EQ(list.size(), 2u) << listed.results;
    const std::string header = test::FirstTextOid(list[1]);
    ASSERT_FALSE(header.empty()) << listed.results;
    const auto [run, root, r] = RunParsed(Commands(EditPageCommand() + "<Command Name=\"Set Font Size\" OID=\"" + header +
                                                       "\" Pos=\"0\" GlyphCount=\"86\"><FontSize>6</FontSize></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" +
                                                       out + "</File></Command>",
                                                   in));
    ASSERT_EQ(r.size(), 4u) << run.results;
    // The box reads on to the footer's first line, which closes up with
    // the rest: the footer's second line, its name, page number and date
    // in a row of boxes, follows it, whole and at its pitch, and is said.
    EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"Warning:15"}) << run.results;
    const std::vector<std::string> moved = test::DetailsStartingWith(r[2], {"Moved: the text boxes "});
    ASSERT_EQ(moved.size(), 1u) << run.results;
    EXPECT_NE(moved[0].find(" moved up by 4.80 points with the row they share with its text"), std::string::npos)
        << moved[0];
    {
      // Each black glyph's baseline at `x`, the lowest on the page (y up it).
      const auto lowest = [](const std::string& pdf, char32_t ch, float x) {
        float y = 1e9f;
        for (const DrawnGlyph& g : Drawn(pdf, ch)) {
          if (g.grey < 0.1f && std::fabs(g.x - x) < 0.05f) y = std::min(y, g.y);
        }
        return y;
      };
      const float footer = lowest(out, U'T', 90.1f) - lowest(in, U'T', 90.1f);
      EXPECT_NEAR(footer, 4.8f, 0.05f);
      for (const auto& [ch, x] : {std::pair{U'J', 90.1f}, std::pair{U'P', 290.0f}, std::pair{U'1', 479.5f}}) {
        EXPECT_NEAR(lowest(out, ch, x) - lowest(in, ch, x), footer, 0.05f) << char(ch);
      }
    }
    // The box holds the header: its lines may close up under the smaller
    // header, but the effects line goes as one, each glyph and its copy
    // alike.
    const std::vector<DrawnGlyph> w_after = Drawn(out, U'w');
    const DrawnGlyph* w = nullptr;
    for (const DrawnGlyph& g : w_after) {
      if (g.grey < 0.1f && std::fabs(g.x - 409.284f) < 0.05f) w = &g;
    }
    ASSERT_NE(w, nullptr);
    const float shift = w->y - kY;
    EXPECT_LT(std::fabs(shift), 6.0f);
    for (const char32_t ch : {U's', U'h', U'w', U'o'}) {
      const std::vector<DrawnGlyph> before = OnLine(Drawn(in, ch), kY), after = OnLine(Drawn(out, ch), kY + shift);
      ASSERT_EQ(after.size(), before.size()) << char(ch);
      for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_NEAR(after[i].x, before[i].x, 0.05) << char(ch) << i;
        EXPECT_NEAR(after[i].y - before[i].y, shift, 0.05) << char(ch) << i;
        EXPECT_NEAR(after[i].grey, before[i].grey, 0.01) << char(ch) << i;
      }
    }
    EXPECT_TRUE(ShadowedAt(OnLine(Drawn(out, U's'), kY + shift), kX, kY + shift, 0.5f, -0.5f));
    std::remove(out.c_str());
  }
  {
    // Exported, the effects line is one unit naming the word once; its
    // translation takes the shadow.
    const std::string xliff = TempPath("text_effects.xlf");
    const auto [run, root, r] =
        RunParsed(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(r.size(), 2u) << run.results;
    std::string text = ReadAll(xliff);
    const size_t word = text.find(">shadow</g>");
    ASSERT_NE(word, std::string::npos);
    EXPECT_EQ(text.find(">shadow", word + 1), std::string::npos);
    const size_t source = text.rfind("<source>", word), source_end = text.find("</source>", word);
    const size_t target = text.find("<target/>", source_end);
    ASSERT_TRUE(source != std::string::npos && source_end != std::string::npos && target != std::string::npos);
    std::string unit = text.substr(source + 8, source_end - source - 8);
    EXPECT_NE(unit.find("emboss"), std::string::npos) << unit;
    unit.replace(unit.find(">shadow<"), 8, ">Schattenwurf<");
    text.replace(target, 9, "<target>" + unit + "</target>");
    const std::string told = WriteTemp("text_effects_told.xlf", text);
    const auto [imported, iroot, ir] = RunParsed(Commands(
        "<Command Name=\"Translate Import\"><File>" + told + "</File></Command><Command Name=\"SavePDF\"><File>" + out +
            "</File></Command>",
        in));
    ASSERT_EQ(ir.size(), 3u) << imported.results;
    EXPECT_EQ(Statuses(ir[1]), std::vector<std::string>{"OK"}) << imported.results;
    for (const char32_t ch : {U'S', U'f'}) {
      const std::vector<DrawnGlyph> glyphs = OnLine(Drawn(out, ch), kY);
      ASSERT_EQ(glyphs.size(), 2u) << char(ch);
      const DrawnGlyph& black = glyphs[0].grey < 0.1f ? glyphs[0] : glyphs[1];
      EXPECT_NEAR(black.x, ch == U'S' ? kX : kX + 60, 15) << char(ch);  // "Schattenwurf" starts and ends
      EXPECT_TRUE(ShadowedAt(glyphs, black.x, kY, 0.5f, -0.5f)) << char(ch);
    }
    std::remove(xliff.c_str());
    std::remove(told.c_str());
    std::remove(out.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra

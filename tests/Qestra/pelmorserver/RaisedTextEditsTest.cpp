// Edits of text holding a raised or lowered character (a note's number, an
// exponent, a chemical subscript). Cut and paste (Copy Text's HTML, Delete
// Text of the range, Insert Text of that HTML) put the character back on
// the baseline, the tag of its span not read and its height not written. A
// Replace set the whole new text in the look of the old text's last glyph:
// "x2" made "y2" raised the "y" too, "H2O" made "CO2" lowered nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::HelveticaFont;
using test::HelveticaWidth;
using test::OnePagePdf;
using test::WriteTemp;
using test::XqdTest;

class RaisedTextEditsTest : public XqdTest {};

struct Glyph {
  char code;
  double size, x, y;
};

// The glyphs of the box's first line as the state holds them.
std::vector<Glyph> FirstLineGlyphs(test::StateStepper& s, const std::string& oid) {
  std::vector<Glyph> out;
  test::XmlTree e = test::ParseResults("<X OID='" + oid + "'/>");
  XQPage* page = nullptr;
  XQGalley* g = findGalleyByOID(&s.state, e.get(), &page);
  XQTextLine* l = g ? g->firstLine : nullptr;
  for (int i = 0; l && i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    out.push_back({char(xqTLCharCode(c)), xqTLCharShownSize(c), xqTLCharStart(c).x, xqTLCharStart(c).y});
  }
  return out;
}

// The first glyph of the code after `after` (a letter before it), or null.
const Glyph* After(const std::vector<Glyph>& glyphs, char after, char code) {
  for (size_t k = 1; k < glyphs.size(); ++k) {
    if (glyphs[k].code == code && glyphs[k - 1].code == after) return &glyphs[k];
  }
  return nullptr;
}

TEST_F(RaisedTextEditsTest, ACutRaisedOrLoweredCharacterPastedBackStandsAsHighAsBefore) {
  const std::string before = "The survey began in spring";
  const std::string width = std::to_string(HelveticaWidth(before, 11));
  const struct {
    const char* name;
    std::string mark;  // the run of the "1" after "spring"
    double rise;       // its height over the line's baseline
    const char* tag;
  } cases[] = {
      {"raised by the text rise", "/F1 6.4 Tf 4.3 Ts (1) Tj /F1 11 Tf 0 Ts", 4.3, "<sup>"},
      {"raised by its own matrix", "/F1 6.4 Tf " + width + " 4.3 Td (1) Tj /F1 11 Tf 3.56 -4.3 Td", 4.3, "<sup>"},
      {"lowered by the text rise", "/F1 6.4 Tf -1.5 Ts (1) Tj /F1 11 Tf 0 Ts", -1.5, "<sub>"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string in =
        WriteTemp("raised_paste.pdf", OnePagePdf("BT /F1 11 Tf 72 700 Td (" + before + ") Tj " + k.mark +
                                                     " ( and lasted until the frost.) Tj ET\n",
                                                 HelveticaFont()));
    test::StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::string box = test::FirstTextOid(s.last);
    ASSERT_FALSE(box.empty());
    const std::vector<Glyph> was = FirstLineGlyphs(s, box);
    const Glyph* mark = After(was, 'g', '1');
    ASSERT_NE(mark, nullptr);
    ASSERT_NEAR(mark->y - was.front().y, k.rise, 0.05);
    // "in spring1 and": from the "i" of "in".
    const std::string pos = std::to_string(before.rfind("in ")), count = "14";
    s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='" + pos + "' GlyphCount='" + count + "'/>");
    ASSERT_EQ(test::ChildText(s.last, "Text"), "in spring1 and");
    const std::string html = test::ChildText(s.last, "HTML");
    EXPECT_NE(html.find(std::string(k.tag) + "1<"), std::string::npos) << html;
    ASSERT_EQ(s.Run("<Command Name='Delete Text' OID='" + box + "' Pos='" + pos + "' GlyphCount='" + count + "'/>"),
              std::vector<std::string>{"OK"});
    std::string escaped;
    for (char ch : html) escaped += ch == '<' ? std::string("&lt;") : ch == '>' ? std::string("&gt;") : std::string(1, ch);
    ASSERT_EQ(s.Run("<Command Name='Insert Text' OID='" + box + "' Pos='" + pos + "'><HTML>" + escaped +
                    "</HTML></Command>"),
              std::vector<std::string>{"OK"});
    const std::vector<Glyph> now = FirstLineGlyphs(s, box);
    const Glyph* back = After(now, 'g', '1');
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(back->y - now.front().y, k.rise, 0.05);
    EXPECT_NEAR(back->size, 6, 0.01);  // the copy's size, in whole points
    const Glyph* g = After(now, 'n', 'g');
    ASSERT_NE(g, nullptr);
    EXPECT_NEAR(g->y, now.front().y, 0.01);
    // A copy of the pasted text writes the character as the first copy did.
    const size_t raise = html.find("text-rise: ");
    ASSERT_NE(raise, std::string::npos) << html;
    const std::string mark_run = html.substr(raise, html.find("1<", raise) + 1 - raise);
    s.Run("<Command Name='Copy Text' OID='" + box + "' Pos='" + pos + "' GlyphCount='" + count + "'/>");
    EXPECT_NE(test::ChildText(s.last, "HTML").find(mark_run), std::string::npos) << mark_run;
    std::remove(in.c_str());
  }
}

TEST_F(RaisedTextEditsTest, ReplacedTextKeepsTheScriptOfTheGlyphsItStandsFor) {
  const std::string before = "The area grew as ";
  const std::string width = std::to_string(HelveticaWidth(before + "x", 11));
  const std::string sub_width = std::to_string(HelveticaWidth(before + "H", 11));
  // The old text's runs after `before`, at 11 points: raised by the text
  // rise or by the glyph's own matrix, lowered.
  const std::string raised = "(x) Tj /F1 6.4 Tf 4.3 Ts (2) Tj /F1 11 Tf 0 Ts";
  const std::string by_matrix = "(x) Tj /F1 6.4 Tf " + width + " 4.3 Td (2) Tj /F1 11 Tf 3.56 -4.3 Td";
  const std::string lowered = "(H) Tj /F1 6.4 Tf -1.5 Ts (2) Tj /F1 11 Tf 0 Ts (O) Tj";
  const struct {
    std::string runs, from, to;
    const char* script;  // over the new text: 'r' raised, 'l' lowered, '-' on the line
  } cases[] = {
      {raised, "x2", "y2", "-r"},    {by_matrix, "x2", "y2", "-r"},  {raised, "x2", "x3", "-r"},
      {raised, "x2", "xy", "--"},    {raised, "as x2", "as zz2", "-----r"},
      {lowered, "H2O", "CO2", "--l"}, {lowered, "H2O", "H2O2", "-l-l"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.runs + ": " + k.from + " -> " + k.to);
    const std::string in = WriteTemp("raised_replace.pdf",
                                     OnePagePdf("BT /F1 11 Tf 72 700 Td (" + before + ") Tj " + k.runs +
                                                    " ( with the distance.) Tj ET\n",
                                                HelveticaFont()));
    test::StateStepper s;
    ASSERT_EQ(loadDocument(&s.state, in), 0);
    ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::string box = test::FirstTextOid(s.last);
    ASSERT_FALSE(box.empty());
    const std::vector<std::string> said =
        s.Run("<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
              k.from + "</Text></From><To><Text>" + k.to + "</Text></To></Replace></Command>");
    ASSERT_EQ(said, std::vector<std::string>{"OK"});
    const std::vector<Glyph> now = FirstLineGlyphs(s, box);
    std::string text;
    for (const Glyph& g : now) text += g.code;
    const size_t at = text.find(k.to + " with");
    ASSERT_NE(at, std::string::npos) << text;
    const double baseline = now.front().y;
    for (size_t j = 0; j < k.to.size(); ++j) {
      const Glyph& g = now[at + j];
      SCOPED_TRACE(std::string(1, g.code) + " at " + std::to_string(j));
      const char want = k.script[j];
      EXPECT_NEAR(g.y - baseline, want == 'r' ? 4.3 : want == 'l' ? -1.5 : 0, 0.05);
      EXPECT_NEAR(g.size, want == '-' ? 11 : 6.4, 0.01);
    }
    // What follows stands clear of the new text, on the line.
    const Glyph& next = now[at + k.to.size() + 1];
    EXPECT_NEAR(next.y, baseline, 0.01);
    EXPECT_GT(next.x, now[at + k.to.size() - 1].x + 3);
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra

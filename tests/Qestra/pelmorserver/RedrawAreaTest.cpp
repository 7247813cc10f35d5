// The area an edit's answer names for redrawing takes in every glyph the
// edit drew anew, moved or took away, where it stood before and where it
// stands now: a client that repaints only that area shows no stale text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace redraw_area {

using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::WriteTemp;

// A glyph of the page's text boxes and its box, in hundredths of a point.
struct Ink {
  uint32_t code;
  long top, left, bottom, right;
  auto operator<=>(const Ink&) const = default;
};

// Every glyph drawn by the page's text boxes, sorted.
std::vector<Ink> PageInk(XQPage* page) {
  std::vector<Ink> out;
  for (XQVisual* v : *xqPageGalleyList(page)) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g) continue;
    int walked = 0;
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 10000; l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (!c || c->header.hidden || xqTLIsControlChar(c) || xqTLCharCode(c) == ' ') continue;
        float x0 = c->header.quad[0].x, x1 = x0, y0 = c->header.quad[0].y, y1 = y0;
        for (int k = 1; k < 4; ++k) {
          x0 = std::min(x0, c->header.quad[k].x);
          x1 = std::max(x1, c->header.quad[k].x);
          y0 = std::min(y0, c->header.quad[k].y);
          y1 = std::max(y1, c->header.quad[k].y);
        }
        out.push_back({xqTLCharCode(c), std::lround(y1 * 100), std::lround(x0 * 100), std::lround(y0 * 100),
                       std::lround(x1 * 100)});
      }
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The answer's redraw rectangle: top, left, bottom, right; none, all zero.
struct Redraw {
  bool have = false;
  double top = 0, left = 0, bottom = 0, right = 0;
};

Redraw ReadRedraw(ezxml_t result) {
  Redraw r;
  ezxml_t e = result ? ezxml_child(result, "Redraw") : nullptr;
  if (!e) return r;
  r.have = true;
  r.top = std::strtod(test::ChildText(e, "Top").c_str(), nullptr);
  r.left = std::strtod(test::ChildText(e, "Left").c_str(), nullptr);
  r.bottom = std::strtod(test::ChildText(e, "Bottom").c_str(), nullptr);
  r.right = std::strtod(test::ChildText(e, "Right").c_str(), nullptr);
  return r;
}

// The glyphs drawn before and not after, or after and not before (moved,
// restyled, typed or taken out), that stand outside the redraw area by more
// than a twentieth of a point; each said as "code at (left, bottom)".
std::vector<std::string> InkOutsideRedraw(const std::vector<Ink>& before, const std::vector<Ink>& after,
                                          const Redraw& r) {
  std::vector<Ink> changed;
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(changed));
  std::vector<std::string> out;
  const double slack = 0.05;
  for (const Ink& g : changed) {
    const bool inside = r.have && g.top / 100.0 <= r.top + slack && g.bottom / 100.0 >= r.bottom - slack &&
                        g.left / 100.0 >= r.left - slack && g.right / 100.0 <= r.right + slack;
    if (inside) continue;
    std::ostringstream s;
    s << g.code << " at (" << g.left / 100.0 << ", " << g.bottom / 100.0 << ")";
    out.push_back(s.str());
  }
  return out;
}

// A paragraph of six lines of eight five-letter words, the last of three,
// 13 points apart in a font of half-em glyphs at 10 points; the words are
// parted by kerns of a third of an em with no space glyph. Each full line
// runs from x 72 to 295.33.
// `page` holds the page's box and whatever else its dictionary gives.
std::string PositionedParagraphPdf(const std::string& below = "", const std::string& page = "/MediaBox [0 0 612 792]") {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += (c == 32 ? "" : " ") + std::string("500");
  static const char* words[] = {"alpha", "bravo", "cobra", "delta", "eagle", "fable", "grape", "hotel", "ivory",
                                "joker", "koala", "lemon", "mango", "noble", "ocean", "pearl", "quilt", "raven",
                                "salad", "tiger", "umbra", "vapor", "whale", "xenon", "yacht", "zebra", "amber",
                                "basil", "cedar", "daisy", "ember", "flint", "glory", "haven", "irony", "jelly",
                                "kiosk", "lunar", "maple", "nylon", "olive", "piano", "quake"};
  std::string content = "BT /F1 10 Tf 13 TL 72 700 Td\n";
  size_t w = 0;
  for (int line = 0; line < 6; ++line) {
    const int count = line == 5 ? 3 : 8;
    content += line ? "T* [" : "[";
    for (int k = 0; k < count; ++k, ++w) content += std::string(k ? "-333(" : "(") + words[w] + ")";
    content += "] TJ\n";
  }
  content += "ET" + below;
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R " + page + " /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" +
                      widths + "] /Encoding /WinAnsiEncoding >>"});
}

// The text box's lines: baselines from the top, as the page holds them.
std::vector<float> Baselines(XQGalley* g) {
  std::vector<float> out;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < 10000; l = l->next, ++walked) {
    if (l->count > 0) out.push_back(l->baseline);
  }
  return out;
}

// The box's id in the "Edit Page" answer just run and the page it is on.
struct Opened {
  std::string oid;
  XQGalley* box = nullptr;
  XQPage* page = nullptr;
};

Opened OpenFirstPage(test::StateStepper& s, const std::string& path) {
  Opened out;
  if (loadDocument(&s.state, path) != 0) return out;
  if (s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>") != std::vector<std::string>{"OK"}) {
    return out;
  }
  out.oid = test::FirstTextOid(s.last);
  if (out.oid.empty()) return out;
  test::XmlTree e = test::ParseResults("<X OID='" + out.oid + "'/>");
  out.box = findGalleyByOID(&s.state, e.get(), &out.page);
  return out;
}

// Runs each step ("@" standing for the box's id) and checks that every
// glyph it moved, restyled, typed or took out lies in its answer's redraw
// area; the page's glyphs before the last step are left in `before`.
void RunCheckingRedraw(test::StateStepper& s, const Opened& o, const std::vector<std::string>& steps,
                       std::vector<Ink>* before = nullptr) {
  for (const std::string& given : steps) {
    std::string step = given;
    for (size_t at; (at = step.find('@')) != std::string::npos;) step.replace(at, 1, o.oid);
    SCOPED_TRACE(step.substr(0, 80));
    const std::vector<Ink> was = PageInk(o.page);
    const std::vector<std::string> status = s.Run(step);
    ASSERT_FALSE(status.empty());
    for (const std::string& st : status) ASSERT_EQ(st.rfind("Error", 0), std::string::npos);
    const std::vector<Ink> now = PageInk(o.page);
    ASSERT_NE(now, was) << "the edit changed nothing";
    const Redraw r = ReadRedraw(s.last);
    EXPECT_TRUE(r.have);
    const std::vector<std::string> outside = InkOutsideRedraw(was, now, r);
    EXPECT_TRUE(outside.empty()) << outside.size() << " glyphs outside the redraw area (top " << r.top << ", left "
                                 << r.left << ", bottom " << r.bottom << ", right " << r.right << "), the first "
                                 << (outside.empty() ? "" : outside.front());
    if (before) *before = was;
  }
}

// Each edit of a paragraph whose words are parted by positioning: every
// glyph it moved, restyled, typed or took out lies in the area its answer
// names, where it stood and where it stands (lines set lower by a larger
// size, pulled up by a deletion, moved across by centring, a box below
// pushed down).
TEST_F(ServerTest, TheRedrawAreaHoldsEveryGlyphAnEditMovedOrChanged) {
  // Line k's first character is at 43 k (eight words of five letters and
  // their gaps); "mango noble ocean" in line 2 at 67, set bold, is some 13
  // points wider and pushes "pearl" and the words after it on.
  const std::string bold = "<Command Name='Set Bold' OID='@' Pos='67' GlyphCount='17'>true</Command>";
  const std::string larger =
      "<Command Name='Set Font Size' OID='@' Pos='48' GlyphCount='11'><FontSize>16</FontSize></Command>";
  // A box of its own 32 points under the paragraph's last line, which the
  // paragraph pushes down as it grows.
  const std::string box_below = "\nBT /F1 14 Tf 72 600 Td (Closing words below) Tj ET";
  const std::string typed_lines =
      "<Command Name='Insert Text' OID='@' Pos='50'><Text>extra words here and more words typed in so that the box "
      "grows by some lines and more and more and more words are typed into it until it grows </Text></Command>";
  struct Case {
    const char* name;
    std::vector<std::string> steps;  // each checked
    bool reflows;                    // the last moves words of the lines after its own
    std::string below = "";          // content drawn after the paragraph's
  } cases[] = {
      {"bold on a run of line 2", {bold}, true},
      {"bold taken off again", {bold, "<Command Name='Set Bold' OID='@' Pos='67' GlyphCount='17'>false</Command>"},
       false},
      {"italic on a run of line 2", {"<Command Name='Set Italic' OID='@' Pos='48' GlyphCount='11'>true</Command>"},
       false},
      {"a larger size on line 2", {larger}, true},
      {"a smaller size after a larger",
       {larger, "<Command Name='Set Font Size' OID='@' Pos='48' GlyphCount='11'><FontSize>10</FontSize></Command>"},
       true},
      {"words typed into line 2",
       {"<Command Name='Insert Text' OID='@' Pos='50'><Text>extra words here </Text></Command>"}, true},
      {"words deleted from line 2", {"<Command Name='Delete Text' OID='@' Pos='48' GlyphCount='17'/>"}, true},
      {"two lines' words deleted", {"<Command Name='Delete Text' OID='@' Pos='43' GlyphCount='86'/>"}, true},
      {"the paragraph centred",
       {"<Command Name='Set Para Attribs' OID='@' Pos='48'><Key Name='TextAlign'>Center</Key></Command>"}, false},
      {"letter spacing on line 2", {"<Command Name='Set Char Space' OID='@' Pos='48' GlyphCount='11'>1</Command>"},
       false},
      {"line 2's words in another font",
       {"<Command Name='Set Font' OID='@' Pos='43' GlyphCount='43'><FontName>Courier</FontName></Command>"}, true},
      {"the paragraph indented",
       {"<Command Name='Set Para Attribs' OID='@' Pos='48'><Key Name='StartIndent' Type='real'>20</Key></Command>"},
       false},
      {"room made above the paragraph",
       {"<Command Name='Set Para Attribs' OID='@' Pos='48'><Key Name='SpaceBefore'>40</Key></Command>"}, false},
      {"lines typed push the box below", {typed_lines}, true, box_below},
      {"a larger size pushes the box below",
       {"<Command Name='Set Font Size' OID='@' Pos='0' GlyphCount='300'><FontSize>16</FontSize></Command>"}, true,
       box_below},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("redraw_area.pdf", PositionedParagraphPdf(c.below));
    test::StateStepper s;
    const Opened o = OpenFirstPage(s, in);
    ASSERT_TRUE(o.box && o.box->firstLine && o.page);
    ASSERT_EQ(Baselines(o.box).size(), 6u);
    ASSERT_EQ(xqPageGalleyList(o.page)->size(), c.below.empty() ? 1u : 2u);
    std::vector<Ink> before;
    RunCheckingRedraw(s, o, c.steps, &before);
    const std::vector<Ink> after = PageInk(o.page);
    if (!c.below.empty()) {
      // The box below moved: none of its glyphs (on the baseline at 600,
      // the paragraph's ink ends above 630) stands where it stood.
      int below = 0;
      for (const Ink& i : before) {
        if (i.top > 62000) continue;
        ++below;
        EXPECT_FALSE(std::binary_search(after.begin(), after.end(), i)) << i.code << " at " << i.left / 100.0;
      }
      EXPECT_EQ(below, 17);
    }
    if (c.reflows) {
      // The case does what it is for: words of the lines below the one
      // edited (baseline 687, ink down to about 685) are set again.
      int moved_below = 0;
      for (const Ink& i : after) moved_below += i.top < 68000 && !std::binary_search(before.begin(), before.end(), i);
      EXPECT_GT(moved_below, 0);
    }
    std::remove(in.c_str());
  }
}

// The glyphs in the space the answers give places in: as the page is
// shown, turned, unless rotation is ignored; sorted.
std::vector<Ink> AsAnswered(std::vector<Ink> ink, const XQPage* page, bool ignore) {
  if (ignore) return ink;
  for (Ink& i : ink) {
    const XQDisplayRect d =
        xqPageRectToDisplay(page, XQRect{i.top / 100.0f, i.left / 100.0f, i.bottom / 100.0f, i.right / 100.0f});
    i = {i.code, std::lround(d.top * 100), std::lround(d.left * 100), std::lround(d.bottom * 100),
         std::lround(d.right * 100)};
  }
  std::sort(ink.begin(), ink.end());
  return ink;
}

// The paragraph on a page turned by each quarter, its media box away from
// the origin, a run set bold that sets the lines after it again: the
// redraw area holds every glyph moved or restyled where the answer places
// characters, turned or not as Edit Page asks. It had been given as the
// page is shown whichever was asked, so with rotation ignored a client
// repainted the wrong part of a turned page; and an object's, unturned
// where its corners were turned.
TEST_F(ServerTest, TheRedrawAreaOfATextEditIsWhereItsAnswerPlacesTheCharacters) {
  const std::string bold = "<Command Name='Set Bold' OID='@' Pos='67' GlyphCount='17'>true</Command>";
  const std::string hide = "<Command Name='HideOID' OID='@' Pos='48' GlyphCount='11'/>";
  for (const int rotate : {0, 90, 180, 270}) {
    const std::string in = WriteTemp(
        "redraw_turned.pdf",
        PositionedParagraphPdf("", "/MediaBox [40 30 652 822] /Rotate " + std::to_string(rotate)));
    for (const bool ignore : {true, false}) {
      for (const std::string& given : {bold, hide}) {
        SCOPED_TRACE("rotate " + std::to_string(rotate) + (ignore ? ", rotation ignored, " : ", as shown, ") +
                     given.substr(15, 12));
        test::StateStepper s;
        ASSERT_EQ(loadDocument(&s.state, in), 0);
        ASSERT_EQ(s.Run(std::string("<Command Name='Edit Page'><StartPage>1</StartPage><IgnoreRotation>") +
                        (ignore ? "true" : "false") + "</IgnoreRotation></Command>"),
                  std::vector<std::string>{"OK"});
        const std::string oid = test::FirstTextOid(s.last);
        ASSERT_FALSE(oid.empty());
        XQPage* page = nullptr;
        test::XmlTree e = test::ParseResults("<X OID='" + oid + "'/>");
        ASSERT_TRUE(findGalleyByOID(&s.state, e.get(), &page) && page);
        std::string step = given;
        step.replace(step.find('@'), 1, oid);
        const std::vector<Ink> was = PageInk(page);
        const std::vector<std::string> status = s.Run(step);
        ASSERT_FALSE(status.empty());
        for (const std::string& st : status) ASSERT_EQ(st.rfind("Error", 0), std::string::npos);
        const std::vector<Ink> now = PageInk(page);
        if (given == bold) {
          // The case does what it is for: words of the lines below line 2
          // are set again.
          int moved_below = 0;
          for (const Ink& i : now) moved_below += i.top < 68000 && !std::binary_search(was.begin(), was.end(), i);
          EXPECT_GT(moved_below, 0);
        }
        // Hidden glyphs leave the ink as PageInk reads it.
        ASSERT_NE(now, was) << "the edit changed nothing";
        const Redraw r = ReadRedraw(s.last);
        EXPECT_TRUE(r.have);
        if (!r.have) continue;
        const std::vector<std::string> outside =
            InkOutsideRedraw(AsAnswered(was, page, ignore), AsAnswered(now, page, ignore), r);
        EXPECT_TRUE(outside.empty()) << outside.size() << " glyphs outside the redraw area (top " << r.top
                                     << ", left " << r.left << ", bottom " << r.bottom << ", right " << r.right
                                     << "), the first " << (outside.empty() ? "" : outside.front());
        // And no more than the page: the area is not a whole sheet wide of it.
        const bool sideways = !ignore && rotate % 180 != 0;
        const double width = ignore ? 652 : sideways ? 792 : 612, height = ignore ? 822 : sideways ? 612 : 792;
        const double x0 = ignore ? 40 : 0, y0 = ignore ? 30 : 0;
        EXPECT_TRUE(r.left >= x0 - 0.01 && r.bottom >= y0 - 0.01 && r.right <= width + 0.01 &&
                    r.top <= height + 0.01)
            << r.top << " " << r.left << " " << r.bottom << " " << r.right;
      }
    }
    std::remove(in.c_str());
  }
}

// The same on a real page, through a sequence of edits: a sentence typed,
// the first line set larger (the paragraph's lines move down), a run set
// bold, words deleted (the lines after pulled up), the size set back.
TEST_F(ServerTest, TheRedrawAreaHoldsEveryGlyphOfASequenceOfEditsOnAPage) {
  KYV_REQUIRE_CORPUS();
  const std::string in = kyv::testing::CorpusPath("pysample-minimal-document.pdf");
  test::StateStepper s;
  const Opened o = OpenFirstPage(s, in);
  ASSERT_TRUE(o.box && o.page);
  const auto size = [](const char* points) {
    return "<Command Name='Set Font Size' OID='@' Pos='0' GlyphCount='27'><FontSize>" + std::string(points) +
           "</FontSize></Command>";
  };
  RunCheckingRedraw(s, o,
                    {"<Command Name='Insert Text' OID='@' Pos='157'><Text>Nunc est bibendum. </Text></Command>",
                     size("16"), "<Command Name='Set Bold' OID='@' Pos='233' GlyphCount='15'>true</Command>",
                     "<Command Name='Delete Text' OID='@' Pos='260' GlyphCount='29'/>", size("10")});
}

}  // namespace redraw_area
}  // namespace kyv::Qestra

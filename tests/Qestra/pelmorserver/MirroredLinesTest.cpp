// Text drawn mirrored (left to right, or top to bottom) reads and is set
// again as the same text upright, mirrored: its lowered and raised marks
// belong to their line, a mark raised stays raised when its paragraph is
// set again, and new letters among letter-spaced ones take their spacing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::HelveticaWidth;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

// How the page draws its content: through no matrix, or one that mirrors it.
struct Look {
  const char* what;
  const char* matrix;
  bool flipsX, flipsY;
  int rotate = 0;
};

constexpr Look kLooks[] = {
    {"upright", "", false, false},
    {"mirrored left to right", "-1 0 0 1 612 0", true, false},
    {"mirrored top to bottom", "1 0 0 -1 0 792", false, true},
};

std::string PagePdf(const Look& look, const std::string& content) {
  const std::string drawn = *look.matrix ? std::string("q ") + look.matrix + " cm\n" + content + "Q\n" : content;
  if (!look.rotate) return OnePagePdf(drawn, HelveticaFont());
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(look.rotate) +
                            " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream(drawn), HelveticaFont()});
}

std::string Num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  return b;
}

// The extent of the words that `take` picks, as the upright page would
// show it (the look's mirror undone): left, top, right, bottom from the
// page's top.
struct Extent {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  bool any() const { return right >= left; }
};
Extent ExtentOf(const std::vector<WordBox>& words, const Look& look,
                const std::function<bool(const WordBox&)>& take) {
  Extent e;
  for (const WordBox& w : words) {
    if (!take(w)) continue;
    const double x0 = look.flipsX ? 612 - w.xMax : w.xMin, x1 = look.flipsX ? 612 - w.xMin : w.xMax;
    const double y0 = look.flipsY ? 792 - w.yMax : w.yMin, y1 = look.flipsY ? 792 - w.yMin : w.yMax;
    e.left = std::min(e.left, x0);
    e.right = std::max(e.right, x1);
    e.top = std::min(e.top, y0);
    e.bottom = std::max(e.bottom, y1);
  }
  return e;
}

bool Holds(const WordBox& w, char c) { return w.text.find(c) != std::string::npos; }

// "en CO" and a lowered "2" (its own text object, smaller and below the
// baseline), then " total": one line, one unit, on every look, as upright.
// Mirrored, the mark was measured across the page as shown, where it stood
// above the line (left to right) or its line ran upside down (top to
// bottom), and the line parted at it into three units.
TEST_F(ServerTest, AMirroredLinesLoweredMarkStaysOnItsLine) {
  const double after_co = 72 + HelveticaWidth("Pressure in CO", 10);
  const std::string line = "BT /F1 10 Tf 72 700 Td (Pressure in CO) Tj ET\nBT /F1 7 Tf " + Num(after_co) +
                           " 697.5 Td (2) Tj ET\nBT /F1 10 Tf " + Num(after_co + HelveticaWidth("2", 7)) +
                           " 700 Td ( measured at rest) Tj ET\n";
  std::vector<std::string> upright;
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const std::string in = WriteTemp("mirrored_lowered.pdf", PagePdf(look, line));
    const std::string xliff = TempPath("mirrored_lowered.xlf");
    const auto [run, root, r] =
        RunParsed(Commands("<Command Name='Translate Export'><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<std::string> sources = test::XliffSources(ReadAll(xliff));
    ASSERT_EQ(sources.size(), 1u) << ReadAll(xliff);
    EXPECT_NE(sources[0].find(">2</g> measured at rest"), std::string::npos) << sources[0];
    if (upright.empty()) {
      upright = sources;
    } else {
      EXPECT_EQ(sources, upright);
    }
    std::remove(in.c_str());
    std::remove(xliff.c_str());
  }
}

// An author line with a raised "+" after a name, translated longer: the
// paragraph set again keeps the mark raised over its line, as far above it
// as before (within half a point). Drawn upside down, or shown so by the
// page's /Rotate, the mark's rise was read down the page as shown and set
// again the other way, below the line.
TEST_F(ServerTest, AMirroredLinesRaisedMarkStaysRaisedWhenItsParagraphIsSetAgain) {
  const double after_name = 72 + HelveticaWidth("Andreas Gal", 10);
  const std::string line = "BT /F1 10 Tf 72 700 Td (Andreas Gal) Tj ET\nBT /F1 7 Tf " + Num(after_name) +
                           " 704 Td (+) Tj ET\nBT /F1 10 Tf " + Num(after_name + HelveticaWidth("+", 7)) +
                           " 700 Td (, Brendan Eich) Tj ET\n";
  std::vector<Look> looks(std::begin(kLooks), std::end(kLooks));
  looks.push_back({"upright content on /Rotate 180", "", true, true, 180});
  for (const Look& look : looks) {
    SCOPED_TRACE(look.what);
    const std::string in = WriteTemp("mirrored_raised.pdf", PagePdf(look, line));
    const std::string xliff = TempPath("mirrored_raised.xlf");
    const std::string saved = TempPath("mirrored_raised_saved.pdf");
    ASSERT_EQ(Run(Commands("<Command Name='Translate Export'><File>" + xliff + "</File></Command>", in)).status, 0);
    std::string x = ReadAll(xliff);
    const size_t s = x.find("<source>"), e = x.find("</source>");
    ASSERT_TRUE(s != std::string::npos && e != std::string::npos) << x;
    std::string target = x.substr(s + 8, e - s - 8);
    ASSERT_NE(target.find("Andreas Gal"), std::string::npos) << target;
    target.replace(target.find("Andreas Gal"), 11, "Andreas Gal Gal");
    const size_t t = x.find("<target/>");
    ASSERT_NE(t, std::string::npos) << x;
    x.replace(t, 9, "<target>" + target + "</target>");
    const std::string grown = WriteTemp("mirrored_raised_grown.xlf", x);
    const auto [run, root, r] =
        RunParsed(Commands("<Command Name='Translate Import'><File>" + grown + "</File></Command>"
                           "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
                           in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    // The mark's foot above the name's as the page shows it upright,
    // before and after (a box's height is the font's, whichever way up the
    // glyph stands: read against the page as it came in).
    const auto rise_of = [&](const std::string& pdf) {
      const std::vector<WordBox> words = test::PdfWordBoxes(pdf);
      const Extent mark = ExtentOf(words, look, [](const WordBox& w) { return Holds(w, '+'); });
      const Extent name = ExtentOf(words, look, [](const WordBox& w) { return Holds(w, 'G') || Holds(w, 'l'); });
      return mark.any() && name.any() ? name.bottom - mark.bottom : -1000.0;
    };
    const double was = rise_of(in), now = rise_of(saved);
    EXPECT_GT(was, 2.0);
    EXPECT_NEAR(now, was, 0.5);
    for (const std::string& f : {in, xliff, saved, grown}) std::remove(f.c_str());
  }
}

// A paragraph of two lines spaced out by even per-letter adjustments, a
// word of it replaced longer: on a mirrored page the new letters take the
// spacing (each of its gaps 0.9 points past its letters' advances), and
// both mirrored looks set the same lines (within half a point). Mirrored
// left to right, the box is set once the page's last match is in, and the
// new letters went in closed up, where upside down they kept the spacing.
TEST_F(ServerTest, NewLettersInMirroredLetterSpacedTextTakeItsSpacing) {
  const auto spaced = [](const std::string& text) {
    std::string shown = "[";
    for (const char c : text) shown += std::string("(") + c + ")-90";
    return shown + "] TJ";
  };
  const std::string lines = "BT /F1 10 Tf 72 700 Td " + spaced("Government of the District") +
                            " ET\nBT /F1 10 Tf 72 688 Td " + spaced("of Columbia Office") + " ET\n";
  std::vector<std::vector<Extent>> set;
  for (const Look& look : kLooks) {
    if (!look.flipsX && !look.flipsY) continue;
    SCOPED_TRACE(look.what);
    const std::string in = WriteTemp("mirrored_spaced.pdf", PagePdf(look, lines));
    const std::string saved = TempPath("mirrored_spaced_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
        "Government</Text></From><To><Text>Governmental</Text></To></Replace></Command>"
        "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<WordBox> words = test::PdfWordBoxes(saved);
    // The first line's glyphs (mirrored left to right, each one a word).
    const Extent first = ExtentOf(words, look, [&](const WordBox& w) {
      const double top = look.flipsY ? 792 - w.yMax : w.yMin;
      return top < 792 - 700;
    });
    ASSERT_TRUE(first.any());
    const Extent second = ExtentOf(words, look, [&](const WordBox& w) {
      const double top = look.flipsY ? 792 - w.yMax : w.yMin;
      return top > 792 - 700;
    });
    // The new word is at least the first line's text: its eleven gaps open.
    EXPECT_GT(first.right - first.left, HelveticaWidth("Governmental", 10) + 11 * 0.9 - 0.1);
    set.push_back({first, second});
    std::remove(in.c_str());
    std::remove(saved.c_str());
  }
  ASSERT_EQ(set.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_NEAR(set[0][k].left, set[1][k].left, 0.5);
    EXPECT_NEAR(set[0][k].right, set[1][k].right, 0.5);
  }
}

// A line alone, "Office filed here", each "fi" ligature followed by a
// space drawn back to its middle (the stand-in its typesetter left for the
// "i"), "filed" replaced longer: the new word starts where the old one
// did (within half a point), clear of the space before it, and the page
// reads the three words. Mirrored left to right, the line is not set
// again, and deleting the old word gave back the ligature's whole advance
// and the stand-in's: the new word began half a ligature back, in the
// space before it.
TEST_F(ServerTest, AWordReplacedAfterALigaturesStandInStartsWhereTheOldOneDid) {
  std::string widths = "[";
  for (int i = 1; i <= 126; ++i) widths += i == 32 ? " 300" : " 600";
  widths += " ]";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /TypewriterFace /FirstChar 1 /LastChar 126 /Widths " +
                           widths + " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /fi] >> >>";
  const std::string line = "BT /F1 12 Tf 72 700 Td [(Of\001)300( ce )(\001)300( led here)] TJ ET\n";
  // O, f and the ligature, 7.2 points each, the space drawn back 3.6 from
  // the ligature's end, 3.6 wide, "ce" and a space: the second ligature
  // stands at 72 + 3 * 7.2 - 3.6 + 3.6 + 2 * 7.2 + 3.6.
  const double filed_at = 72 + 5 * 7.2 + 3.6;
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const std::string drawn = *look.matrix ? std::string("q ") + look.matrix + " cm\n" + line + "Q\n" : line;
    const std::string in = WriteTemp("mirrored_standin.pdf", OnePagePdf(drawn, font));
    const std::string saved = TempPath("mirrored_standin_saved.pdf");
    const std::string xliff = TempPath("mirrored_standin.xlf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
        "filed</Text></From><To><Text>submitted</Text></To></Replace></Command>"
        "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(test::ChildText(r[1], "Replaced"), "1") << run.results;
    const Extent start = ExtentOf(test::PdfWordBoxes(saved), look,
                                  [](const WordBox& w) { return !w.text.empty() && w.text[0] == 's'; });
    ASSERT_TRUE(start.any());
    EXPECT_NEAR(start.left, filed_at, 0.5);
    ASSERT_EQ(Run(Commands("<Command Name='Translate Export'><File>" + xliff + "</File></Command>", saved)).status, 0);
    EXPECT_EQ(test::XliffSources(ReadAll(xliff)), std::vector<std::string>{"Office submitted here"});
    for (const std::string& f : {in, saved, xliff}) std::remove(f.c_str());
  }
}

// An address of short lines, each ended by its writer with room for the
// next line's first word: its line ends are kept as breaks, mirrored as
// upright. Drawn mirrored, the block was left out of that reading, and the
// export joined its last two lines into one.
TEST_F(ServerTest, AMirroredAddressKeepsItsWritersLineBreaks) {
  const std::string lines =
      "BT /F1 10 Tf 72 700 Td (Jane Carter) Tj ET\nBT /F1 10 Tf 72 688 Td (7 Orchard Close Road) Tj ET\n"
      "BT /F1 10 Tf 72 676 Td (Hampton) Tj ET\n";
  std::vector<std::string> upright;
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const std::string in = WriteTemp("mirrored_address.pdf", PagePdf(look, lines));
    const std::string xliff = TempPath("mirrored_address.xlf");
    ASSERT_EQ(Run(Commands("<Command Name='Translate Export'><File>" + xliff + "</File></Command>", in)).status, 0);
    const std::vector<std::string> sources = test::XliffSources(ReadAll(xliff));
    if (upright.empty()) {
      upright = sources;
      EXPECT_EQ(sources, std::vector<std::string>{"Jane Carter&#13;7 Orchard Close Road&#13;Hampton"});
    } else {
      EXPECT_EQ(sources, upright);
    }
    std::remove(in.c_str());
    std::remove(xliff.c_str());
  }
}

// A form's title band: the title, a rule, the year in a larger size, a
// rule and a small note, all on one baseline; the title replaced longer is
// fitted in before its rule and the year and the note stay where they were
// (within a tenth of a point), mirrored as upright. Mirrored left to right,
// the band was measured against the rules in its own frame, where none of
// them stood between its pieces: the three were read as one line and the
// longer title pushed the year and the note along over the rules.
TEST_F(ServerTest, AMirroredTitleReplacedLongerLeavesTheBoxesBesideItOnItsBand) {
  const double title_at = 100, first_rule = title_at + HelveticaWidth("U.S. Individual Income Tax Return", 14) + 9;
  const double year_at = first_rule + 8, second_rule = year_at + HelveticaWidth("2019", 20) + 8;
  const std::string band = "0.5 w " + Num(first_rule) + " 690 m " + Num(first_rule) + " 725 l S " +
                           Num(second_rule) + " 690 m " + Num(second_rule) + " 725 l S\n"
                           "BT /F1 14 Tf " + Num(title_at) + " 700 Td (U.S. Individual Income Tax Return) Tj ET\n"
                           "BT /F1 20 Tf " + Num(year_at) + " 700 Td (2019) Tj ET\n"
                           "BT /F1 7 Tf " + Num(second_rule + 8) + " 700 Td (OMB No. 1545-0074) Tj ET\n";
  const auto year = [](const WordBox& w) { return w.yMax - w.yMin > 15; };
  const auto note = [](const WordBox& w) { return Holds(w, 'O') || Holds(w, 'M') || Holds(w, 'B'); };
  const auto title = [](const WordBox& w) { return w.yMax - w.yMin > 10 && w.yMax - w.yMin < 15; };
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const std::string in = WriteTemp("mirrored_band.pdf", PagePdf(look, band));
    const std::string saved = TempPath("mirrored_band_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
        "Individual</Text></From><To><Text>Individualind</Text></To></Replace></Command>"
        "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(test::ChildText(r[1], "Replaced"), "1") << run.results;
    const std::vector<WordBox> was = test::PdfWordBoxes(in), now = test::PdfWordBoxes(saved);
    for (const auto& [what, take] : {std::pair{"year", std::function<bool(const WordBox&)>(year)},
                                     std::pair{"note", std::function<bool(const WordBox&)>(note)}}) {
      SCOPED_TRACE(what);
      const Extent before = ExtentOf(was, look, take), after = ExtentOf(now, look, take);
      ASSERT_TRUE(before.any() && after.any());
      EXPECT_NEAR(after.left, before.left, 0.1);
      EXPECT_NEAR(after.right, before.right, 0.1);
    }
    const Extent grown = ExtentOf(now, look, title);
    ASSERT_TRUE(grown.any());
    EXPECT_NEAR(grown.left, title_at, 0.5);
    EXPECT_LT(grown.right, first_rule);
    for (const std::string& f : {in, saved}) std::remove(f.c_str());
  }
}

// A Replace on a page drawn as one look shows it, saved: the answer is a
// plain OK, naming none of `unsaid`.
class MirroredReplaceTest : public ServerTest {
 protected:
  struct Replaced {
    std::vector<WordBox> was, now;  // the page's words before and after
    std::string results;
  };
  Replaced ReplaceOnLook(const Look& look, const std::string& content, const std::string& from,
                         const std::string& to, std::initializer_list<std::string> unsaid = {}) {
    const std::string in = WriteTemp("mirrored_replace.pdf", PagePdf(look, content));
    const std::string saved = TempPath("mirrored_replace_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
            from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>"
            "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    Replaced out;
    out.results = run.results;
    EXPECT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(r.size(), 3u) << run.results;
    if (r.size() == 3) {
      EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
      if (unsaid.size()) {
        EXPECT_TRUE(test::DetailsStartingWith(r[1], unsaid).empty()) << run.results;
      }
    }
    out.was = test::PdfWordBoxes(in);
    out.now = test::PdfWordBoxes(saved);
    for (const std::string& f : {in, saved}) std::remove(f.c_str());
    return out;
  }
};

// A centred title of one line at 20 points over a body line, "society" in
// it replaced on one look and saved.
class MirroredTitleTest : public MirroredReplaceTest {
 protected:
  // Every case for every look given: "society" made a little longer, and
  // made long enough to wrap.
  static constexpr struct {
    const char* to;
    bool wraps;
  } kCases[] = {{"societies", false}, {"society of friends of the old harbour", true}};

  Replaced ReplaceInTitle(const Look& look, const std::string& title, const char* to) {
    const double width = HelveticaWidth(title, 20);
    EXPECT_LT(72 + width, 540.0);
    const std::string page = "BT /F1 20 Tf " + Num((612 - width) / 2) + " 700 Td (" + title +
                             ") Tj ET\nBT /F1 10 Tf 72 600 Td (The body of the page starts here.) Tj ET\n";
    return ReplaceOnLook(look, page, "society", to);
  }

  // The title's first and last marks at its size, on one band or the last
  // on a later band below, and the body below both.
  static void ExpectTitle(const Extent& was, const Extent& first, const Extent& last, const Extent& body,
                          bool wraps) {
    ASSERT_TRUE(was.any() && first.any() && last.any() && body.any());
    EXPECT_NEAR(first.bottom - first.top, was.bottom - was.top, 0.1);
    EXPECT_NEAR(last.bottom - last.top, was.bottom - was.top, 0.1);
    if (wraps) {
      EXPECT_GT(last.top, first.bottom - 0.5);
    } else {
      EXPECT_NEAR(last.top, first.top, 0.5);
    }
    EXPECT_GT(body.top, last.bottom - 0.5);
  }
};

// A title of one line, alone in its box above a body line, replaced by a
// word a little longer and by one that makes it wrap: on each look (as the
// page reads upright) the slightly longer title stays one line at its
// size, as upright it widens into the free room beside it, and the
// wrapped one sets its next line below its first, the body line below
// both. Mirrored top to bottom, the line alone was set as it stands on the
// page, so the line it wrapped to went down the page as shown, which read
// upright is above the first; and stood upright to be held, its room
// along its line was its own frame's width, so the slightly longer title
// wrapped where upright it did not.
TEST_F(MirroredTitleTest, AMirroredTitleReplacedLongerStaysOneLineOrWrapsDownAsUpright) {
  for (const auto& c : kCases) {
    for (const Look& look : kLooks) {
      // Mirrored left to right, the page's words read one glyph a word.
      if (look.flipsX) continue;
      SCOPED_TRACE(std::string(look.what) + ": " + c.to);
      const Replaced got = ReplaceInTitle(look, "Annual report of the society for the year", c.to);
      const auto word = [&](const std::vector<WordBox>& from, const char* text) {
        return ExtentOf(from, look, [&](const WordBox& w) { return w.text == text; });
      };
      ExpectTitle(word(got.was, "Annual"), word(got.now, "Annual"), word(got.now, "year"), word(got.now, "body"),
                  c.wraps);
    }
  }
}

// The same title mirrored left to right, where the page's words read one
// glyph a word: its first capital and its last stand on one band, at the
// title's size, when it is made a little longer, and the last on a band
// below the first when it wraps, every glyph on the page, the body line
// below the title. Mirrored so, the line alone was set as the page shows
// it, and grown it ran on past the page's edge (or widened its frame)
// where upright it wraps.
TEST_F(MirroredTitleTest, ATitleMirroredLeftToRightReplacedLongerStaysOneLineOrWrapsAsUpright) {
  for (const auto& c : kCases) {
    for (const Look& look : kLooks) {
      SCOPED_TRACE(std::string(look.what) + ": " + c.to);
      const Replaced got = ReplaceInTitle(look, "Annual report of the society for Quixby", c.to);
      const auto glyph = [&](const std::vector<WordBox>& from, char ch) {
        return ExtentOf(from, look, [&](const WordBox& w) { return Holds(w, ch); });
      };
      ExpectTitle(glyph(got.was, 'A'), glyph(got.now, 'A'), glyph(got.now, 'Q'), glyph(got.now, 'T'), c.wraps);
      for (const WordBox& w : got.now) {
        EXPECT_GE(w.xMin, -0.5) << w.text;
        EXPECT_LE(w.xMax, 612.5) << w.text;
      }
    }
  }
}

// A paragraph whose producer clipped each line to a box of its own reads
// as one paragraph on every look, as upright. Mirrored top to bottom, the
// next line's clip stands above the line before it on the page, and taken
// for a clip apart, it made each line a paragraph of its own.
TEST_F(ServerTest, AMirroredParagraphClippedLineByLineReadsAsOneParagraph) {
  const char* lines[] = {"The first line of the paragraph runs on", "to its second line and ends here."};
  std::string page;
  for (int i = 0; i < 2; ++i) {
    const int y = 700 - 14 * i;
    page += "q 72 " + std::to_string(y - 3) + " 300 13 re W n BT /F1 11 Tf 72 " + std::to_string(y) + " Td (" +
            lines[i] + ") Tj ET Q\n";
  }
  page += "BT /F1 10 Tf 72 600 Td (Another paragraph far below.) Tj ET\n";
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const std::string in = WriteTemp("mirrored_clipped.pdf", PagePdf(look, page));
    const std::string xliff = TempPath("mirrored_clipped.xlf");
    const auto [run, root, r] =
        RunParsed(Commands("<Command Name='Translate Export'><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<std::string> sources = test::XliffSources(ReadAll(xliff));
    ASSERT_EQ(sources.size(), 2u) << ReadAll(xliff);
    const auto joined = std::find_if(sources.begin(), sources.end(), [](const std::string& s) {
      return s.find("runs on to its second line") != std::string::npos;
    });
    EXPECT_NE(joined, sources.end()) << ReadAll(xliff);
    std::remove(in.c_str());
    std::remove(xliff.c_str());
  }
}

// A form's label of two lines ("Purpose of", "Travel:") over the next
// label, whose box (kept apart by the question beside it) begins right
// under the label's last line: "Travel" replaced by the shorter "Trip"
// needs no room, and the label keeps its size on every look, with no
// note of a font set smaller. Mirrored top to bottom, the label's lines
// set again in their frame stood upright stood a little lower in it than
// they had, the box below bounded the room as shown, and the label was
// set at 86 % "to fit".
TEST_F(MirroredReplaceTest, AMirroredLabelGivenAShorterWordKeepsItsSize) {
  const std::string labels =
      "BT /F1 10 Tf 42.7 707 Td (Purpose of) Tj ET\nBT /F1 10 Tf 42.7 695.5 Td (Travel:) Tj ET\n"
      "BT /F1 10 Tf 42.7 686.6 Td (Insurance:) Tj ET\n"
      "BT /F1 9 Tf 119.1 684.4 Td (Does the journey need notice to the insurer?) Tj ET\n";
  std::vector<double> heights;
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const Replaced got = ReplaceOnLook(look, labels, "Travel", "Trip", {"Font size reduced"});
    // The page's words, where it reads them as words (not a glyph each,
    // mirrored left to right).
    if (!look.flipsX) {
      const Extent trip = ExtentOf(got.now, look, [](const WordBox& w) { return w.text == "Trip:"; });
      const Extent purpose = ExtentOf(got.now, look, [](const WordBox& w) { return w.text == "Purpose"; });
      ASSERT_TRUE(trip.any() && purpose.any()) << got.results;
      heights.push_back(trip.bottom - trip.top);
      heights.push_back(purpose.bottom - purpose.top);
    }
  }
  // Upright first: the mirrored label's words stand as tall as there.
  ASSERT_EQ(heights.size(), 4u);
  for (size_t k = 2; k < heights.size(); ++k) EXPECT_NEAR(heights[k], heights[k % 2], 0.2) << k;
}

// A running header set in three boxes of one line over the body, its
// middle one "Mid header" replaced by "Middlemost header": upright the
// line widens into the free room beside it and stays one line, the body
// where it stood. So it does on a page shown upside down, by its /Rotate
// or by its content's own matrix, at the same place as upright. Turned
// half round, the line was not read as a line alone: it wrapped, its
// second word set under it.
TEST_F(MirroredReplaceTest, AHeaderTurnedHalfRoundStaysOneLineAsUpright) {
  const std::string header =
      "BT /F1 11 Tf 72 747 Td (First header column!) Tj ET\nBT /F1 11 Tf 280 747 Td (Mid header) Tj ET\n"
      "BT /F1 11 Tf 479 747 Td (Right header!) Tj ET\n"
      "BT /F1 11 Tf 72 711 Td (This is a sample document. It has two pages and a heading in three columns.) Tj ET\n"
      "BT /F1 11 Tf 72 697.8 Td (More text follows on the next line of the body.) Tj ET\n";
  const Look looks[] = {
      {"upright", "", false, false},
      {"content turned half round", "-1 0 0 -1 612 792", true, true},
      {"upright content on /Rotate 180", "", true, true, 180},
  };
  std::vector<Extent> upright;
  for (const Look& look : looks) {
    SCOPED_TRACE(look.what);
    const Replaced got = ReplaceOnLook(look, header, "Mid", "Middlemost");
    const std::vector<WordBox>& words = got.now;
    // As the upright page shows them: the new word, the word after it
    // (the middle box's "header"), the body's first word.
    const Extent mid = ExtentOf(words, look, [](const WordBox& w) { return w.text == "Middlemost"; });
    const Extent after = ExtentOf(words, look, [&](const WordBox& w) {
      if (w.text != "header") return false;
      const double left = look.flipsX ? 612 - w.xMax : w.xMin;
      return left > 250;
    });
    const Extent body = ExtentOf(words, look, [](const WordBox& w) { return w.text == "This"; });
    ASSERT_TRUE(mid.any() && after.any() && body.any()) << got.results;
    EXPECT_NEAR(after.top, mid.top, 0.5) << "the header wrapped";
    EXPECT_GT(after.left, mid.right);
    const std::vector<Extent> now{mid, after, body};
    if (upright.empty()) {
      upright = now;
    } else {
      for (size_t k = 0; k < now.size(); ++k) {
        EXPECT_NEAR(now[k].left, upright[k].left, 0.5) << k;
        EXPECT_NEAR(now[k].top, upright[k].top, 0.5) << k;
      }
    }
  }
}

// A title page of three letter-spaced lines centred on the page, the
// small first line over a large one close under it: "THE" replaced by
// "THE longer word" widens about its middle and stays one line at its
// size, with no note of a font set smaller or of lines not shown, its
// glyphs where upright it sets them (within half a point). Mirrored, the
// line alone was boxed to its own text, not to the page's column as
// upright: the longer title wrapped, was set at 70 % and lost two lines;
// boxed so but mirrored left to right, it was centred between its start
// and the far side of its box, well off its middle.
TEST_F(MirroredReplaceTest, AMirroredCentredTitleLineTakesTheColumnsRoomAsUpright) {
  const auto spaced = [](const std::string& text, double size, double y) {
    std::string shown = "[";
    for (const char c : text) shown += std::string("(") + c + ")-50";
    const double width = HelveticaWidth(text + " ", size) + 0.05 * size * double(text.size());
    return "BT /F1 " + Num(size) + " Tf " + Num(306 - width / 2) + " " + Num(y) + " Td " + shown + "( )] TJ ET\n";
  };
  const std::string page = spaced("THE", 20, 538) + spaced("CONSTITUTION", 41, 499) +
                           spaced("of the United States", 24.5, 470);
  // The title's glyphs: the only ones of its size.
  const auto title = [](const WordBox& w) { return w.yMax - w.yMin < 20.5; };
  Extent upright;
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const Replaced got = ReplaceOnLook(look, page, "THE", "THE longer word", {"Font size reduced", "Overset"});
    const Extent was = ExtentOf(got.was, look, title), now = ExtentOf(got.now, look, title);
    ASSERT_TRUE(was.any() && now.any()) << got.results;
    // One band as tall as the title was: no line under the first.
    EXPECT_NEAR(now.bottom - now.top, was.bottom - was.top, 0.1);
    if (!upright.any()) {
      upright = now;
      EXPECT_GT(now.right - now.left, 2.5 * (was.right - was.left));
    } else {
      EXPECT_NEAR(now.left, upright.left, 0.5);
      EXPECT_NEAR(now.right, upright.right, 0.5);
    }
  }
}

// A row of three ruled cells, its first cell's word replaced by a longer
// one that fits between the cell's rules: set at its size, with no note
// of a font set smaller, its box reaching to the cell's right rule as
// upright (within half a point). Mirrored top to bottom, a line of the
// cell was read as no level line, its box held to its text's width, and
// the longer word was set at 90 % to fit.
TEST_F(MirroredReplaceTest, AWordInAMirroredRuledCellGrowsToTheCellsRuleAsUpright) {
  const std::string row =
      "0.5 w 40 720 m 400 720 l S 40 700 m 400 700 l S 40 700 m 40 720 l S 150 700 m 150 720 l S "
      "270 700 m 270 720 l S 400 700 m 400 720 l S\n"
      "BT /F1 10 Tf 44 706 Td (Travel) Tj ET\nBT /F1 10 Tf 154 706 Td (Budget) Tj ET\n"
      "BT /F1 10 Tf 274 706 Td (Notes) Tj ET\n"
      "BT /F1 10 Tf 40 650 Td (A line of text below the table, set across the page as body text is.) Tj ET\n";
  const auto first_cell = [](const WordBox& w) { return w.text == "Travelling" || w.text == "costs"; };
  Extent upright;
  for (const Look& look : kLooks) {
    // Mirrored left to right, the page's words read one glyph a word.
    if (look.flipsX) continue;
    SCOPED_TRACE(look.what);
    const Replaced got = ReplaceOnLook(look, row, "Travel", "Travelling costs", {"Font size reduced"});
    const Extent now = ExtentOf(got.now, look, first_cell);
    ASSERT_TRUE(now.any()) << got.results;
    EXPECT_LT(now.right, 150.0);
    if (!upright.any()) {
      upright = now;
    } else {
      EXPECT_NEAR(now.left, upright.left, 0.5);
      EXPECT_NEAR(now.right, upright.right, 0.5);
      EXPECT_NEAR(now.bottom - now.top, upright.bottom - upright.top, 0.2);
    }
  }
}

// A form's title of one line centred over the page's body, a smaller
// note in brackets after it on the line and a centred line of small
// print close under it, its top within the title's descent: "Approval"
// replaced by "Authorisations" makes the line too long for its room, and
// on every look it is set smaller, named, and keeps within the title's
// old extent as upright does. Mirrored left to right, the line was read
// with its box past its glyphs' heads, missed the small print under it,
// took the column's room and kept its size 14 points past its old ends on
// each side, with OK and no note.
TEST_F(MirroredReplaceTest, AMirroredFormTitleMadeLongerIsSetSmallerAsUpright) {
  const std::string page =
      "BT /F1 12 Tf 110 766.5 Td (International Travel Approval Request Form ) Tj /F1 10 Tf (\\(Press Tab to "
      "move between fields\\)) Tj ET\n"
      "BT /F1 8 Tf 217.7 760 Td (Authorised forms to be retained by Budget Centre) Tj ET\n"
      "BT /F1 12 Tf 42.7 744 Td (Section 1: To be completed for all international travel) Tj ET\n"
      "BT /F1 10 Tf 42.7 720 Td (Name of the traveller and the cost centre that pays for the journey.) Tj ET\n";
  Extent upright;
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    // The title's line: the words taller than the small print, their tops
    // within 32 points of the top as the upright page shows them.
    const auto title = [](const WordBox& w) {
      return w.yMax - w.yMin > 8 && std::min(w.yMin, 792 - w.yMax) < 32;
    };
    const std::string in = WriteTemp("mirrored_form_title.pdf", PagePdf(look, page));
    const std::string saved = TempPath("mirrored_form_title_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
        "Approval</Text></From><To><Text>Authorisations</Text></To></Replace></Command>"
        "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(test::DetailsStartingWith(r[1], {"Font size reduced to"}).size(), 1u) << run.results;
    const Extent was = ExtentOf(test::PdfWordBoxes(in), look, title);
    const Extent now = ExtentOf(test::PdfWordBoxes(saved), look, title);
    for (const std::string& f : {in, saved}) std::remove(f.c_str());
    ASSERT_TRUE(was.any() && now.any()) << run.results;
    EXPECT_GE(now.left, was.left - 0.5) << run.results;
    EXPECT_LE(now.right, was.right + 0.5) << run.results;
    if (!upright.any()) {
      upright = now;
    } else {
      EXPECT_NEAR(now.left, upright.left, 0.5);
      EXPECT_NEAR(now.right, upright.right, 0.5);
    }
  }
}

// A slide's list of three items of one line each, a bullet before each
// item's text, "blocks" in the second made long enough to wrap: on every
// look (as the page reads upright) the item's last words wrap onto the
// item's text, not under its bullet, within the frame as upright, and the
// item below moves down as upright moves it. Mirrored left to right, a
// box of such items was kept to its lines as shown, so the item ran on
// past the page's edge; set upright, its wrapped line hung from the
// item's far end, well right of its text.
TEST_F(MirroredReplaceTest, AMirroredListItemMadeLongerWrapsOntoItsTextAsUpright) {
  const char* items[] = {"This is page two", "It has several blocks of quotes", "None of them have formatting"};
  std::string page = "BT /F1 36 Tf 72 700 Td (A slide of three items) Tj ET\n";
  for (int i = 0; i < 3; ++i) {
    const int y = 640 - 40 * i;
    page += "BT /F1 28 Tf 43.1 " + Num(y + 1.5) + " Td (\\225) Tj ET\nBT /F1 28 Tf 70.1 " + std::to_string(y) +
            " Td (" + items[i] + ") Tj ET\n";
  }
  // Glyphs that begin the one word holding them (mirrored left to right
  // the page's words read one glyph a word): the item's "I" and "q", the
  // next item's "N", each measured from where the item's "I" stood before.
  const char marks[] = {'I', 'q', 'N'};
  std::vector<std::pair<double, double>> upright;
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const Replaced got = ReplaceOnLook(look, page, "blocks", "blocksness and blocksly", {"Overset"});
    const Extent was = ExtentOf(got.was, look, [](const WordBox& w) { return Holds(w, 'I'); });
    ASSERT_TRUE(was.any());
    std::vector<std::pair<double, double>> now;
    for (const char mark : marks) {
      const Extent e = ExtentOf(got.now, look, [&](const WordBox& w) { return Holds(w, mark); });
      ASSERT_TRUE(e.any()) << mark << "\n" << got.results;
      now.emplace_back(e.left - was.left, e.top - was.top);
    }
    const Extent all = ExtentOf(got.now, look, [](const WordBox&) { return true; });
    EXPECT_LE(all.right, 612 - 43.1 + 0.5);
    if (upright.empty()) {
      // Upright, "of quotes" wraps onto the text's start, the next item
      // below.
      EXPECT_NEAR(now[0].second, 0, 0.5);
      EXPECT_NEAR(now[1].first, HelveticaWidth("of ", 28), 0.5);
      EXPECT_GT(now[1].second, 20);
      EXPECT_GT(now[2].second, now[1].second + 20);
      upright = now;
      continue;
    }
    for (size_t k = 0; k < now.size(); ++k) {
      EXPECT_NEAR(now[k].first, upright[k].first, 0.5) << marks[k];
      EXPECT_NEAR(now[k].second, upright[k].second, 0.5) << marks[k];
    }
  }
}

// A centred paragraph of two long lines and a shorter one, its last line
// the form's title "Visa Application Form", centred under it as one more
// line: "Application" made longer widens the title about its middle and
// keeps it one line, the body below where it stood, on every look as
// upright. Turned half round by its content's matrix, the two short lines
// were measured from their starts, which run leftwards there: they were
// not joined to the paragraph above, read as a paragraph set from the
// left, and the title wrapped at its old width, off its middle, pushing
// the body down.
TEST_F(MirroredReplaceTest, ATitleEndingACentredParagraphTurnedHalfRoundWidensAboutItsMiddleAsUpright) {
  const char* lines[] = {"This form applies only to citizens who hold passports of the country",
                         "and who ask for a visa for a single short stay of up to ninety days",
                         "Valid for only ninety days", "Visa Application Form"};
  std::string page;
  for (int i = 0; i < 4; ++i) {
    page += "BT /F1 12 Tf " + Num(306 - HelveticaWidth(lines[i], 12) / 2) + " " + std::to_string(700 - 14 * i) +
            " Td (" + lines[i] + ") Tj ET\n";
  }
  page += "BT /F1 12 Tf 72 640 Td (The body of the page starts here, under the title.) Tj ET\n";
  Look looks[std::size(kLooks) + 1];
  std::copy(std::begin(kLooks), std::end(kLooks), looks);
  looks[std::size(kLooks)] = {"content turned half round", "-1 0 0 -1 612 792", true, true};
  // Below the paragraph's first three lines (tops more than 120 points
  // under the page's top, as upright): the title's "V" and "F" and the
  // body's "T", each the first glyph of its word, their tops measured
  // from the title's before.
  const char marks[] = {'V', 'F', 'T'};
  std::vector<Extent> upright;
  for (const Look& look : looks) {
    SCOPED_TRACE(look.what);
    const Replaced got = ReplaceOnLook(look, page, "Application", "Applicationness and applicationly");
    const auto lower = [&](char mark) {
      return [&look, mark](const WordBox& w) { return (look.flipsY ? 792 - w.yMax : w.yMin) > 120 && Holds(w, mark); };
    };
    const Extent was = ExtentOf(got.was, look, lower('V'));
    ASSERT_TRUE(was.any());
    std::vector<Extent> now;
    for (const char mark : marks) {
      now.push_back(ExtentOf(got.now, look, lower(mark)));
      ASSERT_TRUE(now.back().any()) << mark << "\n" << got.results;
      now.back().top -= was.top;
    }
    if (upright.empty()) {
      // Upright: one line, about the page's middle, the body where it was.
      EXPECT_NEAR(now[0].top, 0, 0.5);
      EXPECT_NEAR(now[1].top, 0, 0.5);
      EXPECT_NEAR((now[0].left + now[1].right) / 2, 306, 1.0);
      EXPECT_NEAR(now[2].top, 658 - 640, 0.5);
      upright = now;
      continue;
    }
    for (size_t k = 0; k < now.size(); ++k) {
      EXPECT_NEAR(now[k].left, upright[k].left, 0.5) << marks[k];
      EXPECT_NEAR(now[k].top, upright[k].top, 0.5) << marks[k];
    }
  }
}

// A letter's date line alone, centred under its sender's address, made
// longer, on a LibreOffice page whose content a matrix turns half round
// (the page itself not turned): as upright, it widens about its middle and
// stays one line, the body where it stood and the answer a plain OK.
// Growing leftwards from its start alone, it wrapped into three lines at
// its old width and pushed the body down under a "Moved" note.
TEST_F(MirroredReplaceTest, ALetterDateLineTurnedHalfRoundWidensAboutItsMiddleAsUpright) {
  const std::string in = test::ServerData("letter_date_turned.pdf");
  const std::string saved = TempPath("letter_date_turned_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
      "December</Text></From><To><Text>Decemberness and decemberly</Text></To></Replace></Command>"
      "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
      in));
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(Statuses(r[1]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<WordBox> was = test::PdfWordBoxes(in), now = test::PdfWordBoxes(saved);
  std::remove(saved.c_str());
  // The old date line's band (its words' tops within a point of "2000"'s).
  const auto band = [](const std::vector<WordBox>& words, double y_min) {
    Extent e;
    for (const WordBox& w : words) {
      if (std::fabs(w.yMin - y_min) > 1) continue;
      e.left = std::min(e.left, w.xMin);
      e.right = std::max(e.right, w.xMax);
    }
    return e;
  };
  const auto first = [](const std::vector<WordBox>& words, const std::string& text) {
    const auto it = std::find_if(words.begin(), words.end(), [&](const WordBox& w) { return w.text == text; });
    return it == words.end() ? nullptr : &*it;
  };
  const WordBox* date = first(was, "2000");
  const WordBox* grown = first(now, "Decemberness");
  const WordBox* tail = first(now, "2000");
  ASSERT_TRUE(date && grown && tail);
  // One line: the whole new date on the old line's band, about its middle.
  EXPECT_NEAR(grown->yMin, date->yMin, 0.5);
  EXPECT_NEAR(tail->yMin, date->yMin, 0.5);
  const Extent before = band(was, date->yMin), after = band(now, date->yMin);
  EXPECT_NEAR((after.left + after.right) / 2, (before.left + before.right) / 2, 1.0);
  // The body's first line where it stood.
  const WordBox* body = first(was, "Jeb");
  const WordBox* body_now = first(now, "Jeb");
  ASSERT_TRUE(body && body_now);
  EXPECT_NEAR(body_now->yMin, body->yMin, 0.1);
}

}  // namespace
}  // namespace kyv::Qestra

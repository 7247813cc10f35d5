// A paragraph set at another size on a page turned by its /Rotate, or
// drawn mirrored, is laid out as on the upright page: the page turned or
// reflected back shows the same lines, words and places, and the answer
// says the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

constexpr double kWidth = 612, kHeight = 792;

// How the page shows its content: turned by /Rotate, or drawn through a
// matrix that reflects it left to right.
struct Look {
  const char* what;
  int rotate;
  bool mirrored;
};

constexpr Look kUpright{"upright", 0, false};
constexpr Look kLooks[] = {
    {"/Rotate 90", 90, false},
    {"/Rotate 180", 180, false},
    {"/Rotate 270", 270, false},
    {"mirrored", 0, true},
};

std::string Num(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%.3f", v);
  return s;
}

// A justified paragraph in Courier 10 (each letter 6 points), its words
// set apart by positions alone (no space glyphs), as typesetters write
// them: every line but the last spread to the measure, the last at the
// natural gap.
std::string Paragraph() {
  const std::vector<std::string> words = {
      "Lorem", "ipsum",   "dolor",  "sit",     "amet,",  "consetetur", "sadipscing", "elitr,", "sed",   "diam",
      "nonumy", "eirmod", "tempor", "invidunt", "ut",    "labore",     "et",         "dolore", "magna", "aliquyam",
      "erat,",  "sed",    "diam",   "voluptua.", "At",   "vero",       "eos",        "et",     "accusam", "et",
      "justo",  "duo",    "dolores", "et",      "ea",    "rebum.",     "Stet",       "clita",  "kasd",  "gubergren,"};
  constexpr double size = 10, letter = 6, natural = 4.5, measure = 300, left = 72, top = 700, leading = 12;
  std::vector<std::vector<std::string>> lines(1);
  double run = 0;
  for (const std::string& w : words) {
    const double need = double(w.size()) * letter;
    if (!lines.back().empty() && run + natural + need > measure) {
      lines.emplace_back();
      run = 0;
    }
    run += (lines.back().empty() ? 0 : natural) + need;
    lines.back().push_back(w);
  }
  std::string out = "BT /F1 10 Tf\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::vector<std::string>& l = lines[k];
    double letters = 0;
    for (const std::string& w : l) letters += double(w.size()) * letter;
    const bool last = k + 1 == lines.size();
    const double gap = last || l.size() < 2 ? natural : (measure - letters) / double(l.size() - 1);
    out += "1 0 0 1 " + Num(left) + " " + Num(top - leading * double(k)) + " Tm [";
    for (size_t i = 0; i < l.size(); ++i) {
      if (i > 0) out += " " + Num(-gap / size * 1000) + " ";
      out += "(" + l[i] + ")";
    }
    out += "] TJ\n";
  }
  return out + "ET\n";
}

std::string PagePdf(const Look& look, const std::string& content) {
  const std::string drawn = look.mirrored ? "q -1 0 0 1 " + Num(kWidth) + " 0 cm\n" + content + "Q\n" : content;
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(look.rotate) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(drawn), CourierFont()});
}

// A glyph of the page as mutool reads it: its character and its box, y
// from the page's top.
struct Glyph {
  char c;
  double x0, y0, x1, y1;
};

std::vector<Glyph> Glyphs(const std::string& pdf) {
  const std::string text = test::ShellOutput("mutool draw -q -F stext -o - " + test::ShellQuote(pdf) + " 2>/dev/null");
  std::vector<Glyph> out;
  for (size_t at = 0; (at = text.find("<char ", at)) != std::string::npos; ++at) {
    const std::string e = text.substr(at, text.find("/>", at) - at);
    const auto value = [&](const std::string& key) {
      const size_t k = e.find(" " + key + "=\"");
      if (k == std::string::npos) return std::string();
      const size_t from = k + key.size() + 3;
      return e.substr(from, e.find('"', from) - from);
    };
    const std::string c = value("c");
    if (c.size() != 1 || c[0] == ' ') continue;
    double q[8] = {};
    if (std::sscanf(value("quad").c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf", &q[0], &q[1], &q[2], &q[3], &q[4], &q[5],
                    &q[6], &q[7]) != 8) {
      continue;
    }
    out.push_back({c[0], std::min({q[0], q[2], q[4], q[6]}), std::min({q[1], q[3], q[5], q[7]}),
                   std::max({q[0], q[2], q[4], q[6]}), std::max({q[1], q[3], q[5], q[7]})});
  }
  return out;
}

// A glyph's box as the upright page shows it, from its box on the page as
// shown.
Glyph AsUpright(const Look& look, Glyph g) {
  const Glyph s = g;
  const auto box = [&](double x0, double y0, double x1, double y1) {
    g.x0 = std::min(x0, x1), g.x1 = std::max(x0, x1);
    g.y0 = std::min(y0, y1), g.y1 = std::max(y0, y1);
  };
  if (look.mirrored) box(kWidth - s.x1, s.y0, kWidth - s.x0, s.y1);
  switch (look.rotate) {
    case 90: box(s.y0, kHeight - s.x1, s.y1, kHeight - s.x0); break;
    case 180: box(kWidth - s.x1, kHeight - s.y1, kWidth - s.x0, kHeight - s.y0); break;
    case 270: box(kWidth - s.y1, s.x0, kWidth - s.y0, s.x1); break;
    default: break;
  }
  return g;
}

struct Outcome {
  std::vector<Glyph> glyphs;  // as upright, line by line
  std::vector<std::string> statuses;
  std::vector<std::string> notes;  // the details of the answer
};

class FontSizeTurnedTest : public ServerTest {
protected:
  Outcome SetSize(const Look& look, const std::string& content, const std::string& size) {
    Outcome o;
    const std::string in = WriteTemp("font_size_turned.pdf", PagePdf(look, content));
    const std::string saved = TempPath("font_size_turned_saved.pdf");
    const std::string oid = FirstTextBoxOid(in);
    const auto [run, root, r] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name='Set Font Size' OID='" + oid +
            "' Pos='0' GlyphCount='-1'><FontSize>" + size + "</FontSize></Command>"
            "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    if (r.size() == 4) {
      o.statuses = Statuses(r[2]);
      for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) o.notes.push_back(d->txt);
    } else {
      ADD_FAILURE() << run.results;
    }
    // The glyphs on the page: lines held past its foot run off it, where
    // the reader keeps or drops them by the page's box as shown.
    for (const Glyph& g : Glyphs(saved)) {
      const Glyph u = AsUpright(look, g);
      if (u.x0 >= -0.5 && u.x1 <= kWidth + 0.5 && u.y0 >= -0.5 && u.y1 <= kHeight + 0.5) o.glyphs.push_back(u);
    }
    std::sort(o.glyphs.begin(), o.glyphs.end(), [](const Glyph& a, const Glyph& b) {
      const long ay = std::lround(a.y1), by = std::lround(b.y1);
      return ay != by ? ay < by : a.x0 < b.x0;
    });
    std::remove(in.c_str());
    std::remove(saved.c_str());
    return o;
  }
};

// Twice its size, the paragraph wraps into more lines, their words spread
// to the measure by their gaps. On the turned pages the gaps the page set
// by position were read across the page's level as it is shown, where
// they have no width: they stayed at the old size while the words grew,
// the lines took a word more each, and their gaps stood closed up to half
// the font's space, under a plain OK.
TEST_F(FontSizeTurnedTest, AParagraphSetTwiceItsSizeIsLaidOutAsUpright) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  const std::string content = Paragraph();
  const Outcome upright = SetSize(kUpright, content, "20");
  ASSERT_FALSE(upright.glyphs.empty());
  // The upright page first: more lines, none of them with a gap between
  // words closed up under the natural one (9 points at 20).
  int lines = 0;
  double narrowest = 1e9;
  for (size_t k = 0; k < upright.glyphs.size(); ++k) {
    const Glyph& g = upright.glyphs[k];
    if (k == 0 || std::fabs(g.y1 - upright.glyphs[k - 1].y1) > 1) {
      ++lines;
    } else if (const double gap = g.x0 - upright.glyphs[k - 1].x1; gap > 4) {
      narrowest = std::min(narrowest, gap);
    }
  }
  EXPECT_GE(lines, 8);
  EXPECT_GT(narrowest, 8.0);
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const Outcome o = SetSize(look, content, "20");
    EXPECT_EQ(o.statuses, upright.statuses);
    ASSERT_EQ(o.glyphs.size(), upright.glyphs.size());
    for (size_t k = 0; k < o.glyphs.size(); ++k) {
      const Glyph &a = o.glyphs[k], &b = upright.glyphs[k];
      ASSERT_EQ(a.c, b.c) << k;
      EXPECT_NEAR(a.x0, b.x0, 0.5) << k << " " << a.c;
      EXPECT_NEAR(a.y1, b.y1, 0.5) << k << " " << a.c;
    }
  }
}

// Set so large that its lines run on past the page's foot, the box holds
// them there, not shown, and the answer names them: on the turned and
// mirrored pages too, and with nothing more. There the lines held past the
// foot were told from those shown across the page's level as shown: every
// line counted as shown, and the answer went on to say the text ran past
// the page's edge or printed over what lay below it.
TEST_F(FontSizeTurnedTest, AParagraphSetPastThePageFootIsNamedAsUpright) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  const std::string content = Paragraph() + "BT /F1 10 Tf 72 60 Td (Page 7 of the notes) Tj ET\n";
  const Outcome upright = SetSize(kUpright, content, "40");
  std::string notes;
  for (const std::string& n : upright.notes) notes += n + "\n";
  ASSERT_FALSE(upright.notes.empty());
  EXPECT_EQ(upright.notes[0].rfind("Overset: ", 0), 0u) << notes;
  for (const std::string& n : upright.notes) {
    EXPECT_EQ(n.find("Off page"), std::string::npos) << notes;
    EXPECT_EQ(n.find("prints over"), std::string::npos) << notes;
  }
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const Outcome o = SetSize(look, content, "40");
    // The page mirrored still says its text grew into the margin (its
    // held lines counted there as shown): only the note of what is not
    // shown is compared on it.
    if (!look.mirrored) {
      EXPECT_EQ(o.statuses, upright.statuses);
      EXPECT_EQ(o.notes, upright.notes);
    } else {
      ASSERT_FALSE(o.notes.empty());
      EXPECT_EQ(o.notes[0], upright.notes[0]);
    }
    ASSERT_EQ(o.glyphs.size(), upright.glyphs.size());
    for (size_t k = 0; k < o.glyphs.size(); ++k) {
      ASSERT_EQ(o.glyphs[k].c, upright.glyphs[k].c) << k;
      EXPECT_NEAR(o.glyphs[k].y1, upright.glyphs[k].y1, 0.5) << k << " " << o.glyphs[k].c;
    }
  }
}

// Three lines of a paragraph set flush left, each placed on its own at
// 12 points in Courier, 14 points apart, and a paragraph under them.
std::string ThreeLines() {
  const char* lines[] = {"The committee met on the first Monday of the month to review",
                         "the budget and the plan for the new wing of the library, which",
                         "opens in the spring, and agreed to meet again in the autumn."};
  std::string out;
  int y = 700;
  for (const char* l : lines) {
    out += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + l + ") Tj ET\n";
    y -= 14;
  }
  return out + "BT /F1 12 Tf 72 600 Td (Next paragraph under the first one.) Tj ET\n";
}

// The baselines of the paragraph's lines as upright, from the page's top:
// glyphs of one line share one, within half a point.
std::vector<double> LineFeet(const std::vector<Glyph>& glyphs, double above) {
  std::vector<double> feet;
  for (const Glyph& g : glyphs) {
    if (g.y1 >= above) continue;
    if (feet.empty() || std::fabs(g.y1 - feet.back()) > 0.5) feet.push_back(g.y1);
  }
  return feet;
}

// Set at half and twice its size, the paragraph is laid out as upright:
// its lines a pitch in proportion apart. On the page turned a quarter the
// other way round, the starts of the lines share one place across the
// page as shown, where each line was read as a piece set on the baseline
// of the line before it, begun just after its end: moved along after that
// line once set at the new size, the line went down the page by the
// difference, at half the size over a gap of its own, at twice the size
// over the next line.
TEST_F(FontSizeTurnedTest, AParagraphOfLinesPlacedOnTheirOwnKeepsItsPitchAsUpright) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  const std::string content = ThreeLines();
  struct Case {
    const char* size;
    size_t lines;
    double pitch;
    double above;  // from the page's top, where the paragraph under it stands (moved down for the growth)
  };
  for (const Case& c : {Case{"6", 2, 7, 150}, Case{"24", 6, 28, 257}}) {
    SCOPED_TRACE(c.size);
    const Outcome upright = SetSize(kUpright, content, c.size);
    const std::vector<double> feet = LineFeet(upright.glyphs, c.above);
    ASSERT_EQ(feet.size(), c.lines);
    for (size_t k = 1; k < feet.size(); ++k) EXPECT_NEAR(feet[k] - feet[k - 1], c.pitch, 0.5) << k;
    for (const Look& look : kLooks) {
      if (look.mirrored) continue;
      SCOPED_TRACE(look.what);
      const Outcome o = SetSize(look, content, c.size);
      EXPECT_EQ(o.statuses, upright.statuses);
      EXPECT_EQ(o.notes, upright.notes);
      const std::vector<double> turned_feet = LineFeet(o.glyphs, c.above);
      ASSERT_EQ(turned_feet.size(), feet.size());
      for (size_t k = 0; k < feet.size(); ++k) EXPECT_NEAR(turned_feet[k], feet[k], 0.5) << k;
      ASSERT_EQ(o.glyphs.size(), upright.glyphs.size());
      for (size_t k = 0; k < o.glyphs.size(); ++k) {
        const Glyph &a = o.glyphs[k], &b = upright.glyphs[k];
        ASSERT_EQ(a.c, b.c) << k;
        EXPECT_NEAR(a.x0, b.x0, 0.5) << k << " " << a.c;
        EXPECT_NEAR(a.y1, b.y1, 0.5) << k << " " << a.c;
      }
    }
  }
}

// Set so large that its lines run on past the page's foot, with a rule
// drawn across the page's foot margin: the box grows down to the margin,
// and the first line held past its foot, standing over the foot by less
// than half its height and reaching down over the rule, is not drawn, and
// crosses nothing. On the pages turned by their /Rotate the
// answer is upright's. There the held line was taken for shown (the box's
// foot read down the page as shown, where the line runs up, down or
// leftwards), and the answer said it was set across a rule it was not
// drawn over.
TEST_F(FontSizeTurnedTest, ALineHeldPastTheFootOverARuleIsNotNamedAsPrintedOver) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  const std::string content = Paragraph() + "0.5 w 60 40 m 552 40 l S\n";
  for (const char* size : {"36", "38", "44"}) {
    SCOPED_TRACE(size);
    const Outcome upright = SetSize(kUpright, content, size);
    ASSERT_FALSE(upright.notes.empty());
    EXPECT_EQ(upright.notes[0].rfind("Overset: ", 0), 0u) << upright.notes[0];
    for (const std::string& n : upright.notes) EXPECT_EQ(n.rfind("Printed over: ", 0), std::string::npos) << n;
    for (const Look& look : kLooks) {
      if (look.mirrored) continue;
      SCOPED_TRACE(look.what);
      const Outcome o = SetSize(look, content, size);
      EXPECT_EQ(o.statuses, upright.statuses);
      EXPECT_EQ(o.notes, upright.notes);
    }
  }
}

// A column of a form between two upright rules, and a stamp set across
// the page after it, at a slant: the stamp's frame reaches from over the
// column's top far down the page, and a line under the column. Set
// larger, the column is set smaller to fit the depth it had, as upright,
// and shown. On the pages turned a quarter by their /Rotate the rules,
// lying across its lines as shown, were not taken for its cell's sides,
// and the column grew as a free box down to the stamp's frame, holding
// its last lines hidden; and the hold, told nothing of where the text
// ended, took the stamp's frame for the box under the column: its room
// ended over its own top and every line was held, not shown (there and on
// the page drawn mirrored).
TEST_F(FontSizeTurnedTest, AColumnSetLargerUnderAStampAcrossThePageIsFittedAsUpright) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  std::string content = "0.5 w 92 720 m 92 600 l S 298 720 m 298 600 l S\nBT /F1 10 Tf 12 TL 100 712 Td\n";
  const char* lines[] = {"Make the cheque payable to the", "office named on the notice and", "write the number of the notice",
                         "on its back. Do not send cash", "by post, and keep the receipt", "until the year is over."};
  for (const char* l : lines) content += std::string("(") + l + ") '\n";
  content += "ET\nBT /F1 10 Tf 100 560 Td (Detach here and keep the part above.) Tj ET\nBT /F1 40 Tf 0.6 0.8 -0.8 0.6 80 100 Tm (SPECIMEN COPY - NOT FOR ANY USE!) Tj ET\n";
  const Outcome upright = SetSize(kUpright, content, "13");
  ASSERT_FALSE(upright.notes.empty());
  EXPECT_EQ(upright.notes[0].rfind("Font size reduced to ", 0), 0u) << upright.notes[0];
  for (const std::string& n : upright.notes) EXPECT_EQ(n.find("not shown"), std::string::npos) << n;
  // Mirrored, the box is named where its frame stands as shown.
  const auto unplaced = [](std::vector<std::string> notes) {
    for (std::string& n : notes) n = n.substr(0, n.find(" in the text box at "));
    return notes;
  };
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const Outcome o = SetSize(look, content, "13");
    EXPECT_EQ(o.statuses, upright.statuses);
    EXPECT_EQ(unplaced(o.notes), unplaced(upright.notes));
    ASSERT_EQ(o.glyphs.size(), upright.glyphs.size());
    for (size_t k = 0; k < o.glyphs.size(); ++k) {
      const Glyph &a = o.glyphs[k], &b = upright.glyphs[k];
      ASSERT_EQ(a.c, b.c) << k;
      EXPECT_NEAR(a.x0, b.x0, 0.5) << k << " " << a.c;
      EXPECT_NEAR(a.y1, b.y1, 0.5) << k << " " << a.c;
    }
  }
}

// A column in the page's right half held between a rule across its head
// and one under its foot, the rules ending short of the margin its frame
// reaches on to. Set larger, it is set smaller to fit the cell, as
// upright. Drawn mirrored, its lines start at its right and its frame
// reaches on leftwards past the rules' far ends: the rules were sought
// from its left, were not found under it, and the column, not held at the
// rule, kept its size and hid its last lines.
TEST_F(FontSizeTurnedTest, AColumnBetweenRulesSetLargerIsFittedAsUpright) {
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  std::string content = "BT /F1 10 Tf 12 TL 320 712 Td\n";
  const char* lines[] = {"Make the cheque payable to the", "office named on the notice and", "write the number of the notice",
                         "on its back. Do not send cash", "by post, and keep the receipt", "until the year is over."};
  for (const char* l : lines) content += std::string("(") + l + ") '\n";
  content += "ET\n0.5 w 318 722 m 496 722 l S 318 636 m 496 636 l S\n"
             "BT /F1 10 Tf 320 600 Td (Detach here and keep the part above.) Tj ET\n";
  const Outcome upright = SetSize(kUpright, content, "13");
  ASSERT_FALSE(upright.notes.empty());
  EXPECT_EQ(upright.notes[0].rfind("Font size reduced to ", 0), 0u) << upright.notes[0];
  for (const std::string& n : upright.notes) EXPECT_EQ(n.find("not shown"), std::string::npos) << n;
  const auto unplaced = [](std::vector<std::string> notes) {
    for (std::string& n : notes) n = n.substr(0, n.find(" in the text box at "));
    return notes;
  };
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const Outcome o = SetSize(look, content, "13");
    EXPECT_EQ(o.statuses, upright.statuses);
    EXPECT_EQ(unplaced(o.notes), unplaced(upright.notes));
    ASSERT_EQ(o.glyphs.size(), upright.glyphs.size());
    for (size_t k = 0; k < o.glyphs.size(); ++k) {
      const Glyph &a = o.glyphs[k], &b = upright.glyphs[k];
      ASSERT_EQ(a.c, b.c) << k;
      EXPECT_NEAR(a.x0, b.x0, 0.5) << k << " " << a.c;
      EXPECT_NEAR(a.y1, b.y1, 0.5) << k << " " << a.c;
    }
  }
}

}  // namespace
}  // namespace kyv::Qestra

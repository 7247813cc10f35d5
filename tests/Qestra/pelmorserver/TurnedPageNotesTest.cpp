// Text set upright on the page's own space of a page its /Rotate shows
// turned (as a file turned by a viewer's rotate command is): an edit's
// growth pushes what follows in reading order, and the answer names the
// push, the gap it closed and the bottom margin it reached as it does on
// the page unturned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

std::string CourierPage(const std::string& content, int rotate, const std::string& size = "612 792") {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + size + "] /Rotate " + std::to_string(rotate) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), CourierFont()});
}

std::string Line(int size, int y, const std::string& text) {
  return "BT /F1 " + std::to_string(size) + " Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// A heading of two 24-point lines over a body of `rows` 10-point lines,
// each a text object, the body's last baseline at 640 - 12 (rows - 1).
std::string HeadingOverBody(int rows) {
  std::string content = Line(24, 700, "Alpha bravo charlie delta echo") + Line(24, 672, "foxtrot golf hotel india juliet");
  for (int k = 0; k < rows; ++k) content += Line(10, 640 - 12 * k, "oscar papa r" + std::to_string(k));
  return content;
}

// Two paragraphs of Courier 10, the first running on with the longer word.
std::string TwoParagraphs() {
  const char* const lines[] = {"alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo",
                               "lima mike november oscar papa quebec romeo sierra tango uniform",
                               "victor whiskey xray yankee zulu and the end of the first paragraph",
                               "argon neon radon krypton xenon", "helium boron carbon"};
  const int ys[] = {700, 688, 676, 640, 628};
  std::string content;
  for (int k = 0; k < 5; ++k) content += Line(10, ys[k], lines[k]);
  return content;
}

// A page of one paragraph of full lines of Courier 10, 12 apart, its last
// baseline `last` up from the page's foot.
std::string Paragraph(int last) {
  const char* const lines[] = {
      "The cat that lived by the old mill was known to all who passed by, for it",
      "sat each day on the wall by the gate and watched the carts going by. Nobody",
      "knew whose cat it was, and the miller said the cat had come with the mill.",
      "In the evening the cat went down to the river and sat there until it was",
      "dark, and when the rain came the cat slept in the loft above the stones.",
      "The road to the town ran past the mill and over the bridge, and the carts",
      "that took the flour to market went that way each morning before the sun",
      "was up. The drivers knew the road so well that they slept on the way there."};
  std::string content = "BT /F1 10 Tf 12 TL 72 " + std::to_string(last + 12 * 7) + " Td";
  for (const char* line : lines) content += std::string(" (") + line + ") Tj T*";
  return content + " ET\n";
}

struct Answer {
  std::vector<std::string> statuses, details;
  double ownY = 0;  // the watched word's foot on the page's own space, up from its foot
};

// The word's foot on the page's own space (pdftotext reads the page turned).
double OwnFoot(const std::vector<test::WordBox>& words, const std::string& text, int rotate) {
  for (const test::WordBox& w : words) {
    if (w.text != text) continue;
    switch (rotate) {
      case 90: return w.xMin;
      case 180: return w.yMin;
      case 270: return 792 - w.xMax;
      default: return 792 - w.yMax;
    }
  }
  return -1;
}

class TurnedPageNotesTest : public test::ServerTest {
 protected:
  // The command (`command` holds OID for the first text box's OID) run on
  // the page turned by `rotate`, and the file saved.
  Answer Edit(const std::string& content, int rotate, std::string command, const std::string& watched) {
    const std::string in = WriteTemp("turned_notes.pdf", CourierPage(content, rotate));
    const std::string saved = TempPath("turned_notes_saved.pdf");
    const size_t oid = command.find("OID");
    if (oid != std::string::npos) command.replace(oid, 3, "OID='" + FirstTextBoxOid(in) + "'");
    const auto [run, root, r] = RunParsed(
        Commands(test::EditPageCommand() + command + "<Command Name='SavePDF'><File>" + saved + "</File></Command>", in));
    Answer a;
    EXPECT_EQ(run.status, 0) << run.results;
    if (r.size() != 4) {
      ADD_FAILURE() << run.results;
      return a;
    }
    a.statuses = Statuses(r[2]);
    for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) a.details.push_back(d->txt);
    a.ownY = OwnFoot(test::PdfWordBoxes(saved), watched, rotate);
    std::remove(in.c_str());
    std::remove(saved.c_str());
    return a;
  }
};

std::string Joined(const std::vector<std::string>& notes) {
  std::string out;
  for (const std::string& n : notes) out += n + "\n";
  return out;
}

// Each edit upright first: the notes it gives there are the ones looked
// for; on the page turned a quarter either way or a half, the answer is
// the same, word for word, and what moved stands where it stands upright.
// Turned a quarter, the push was measured from the frame its growth had
// already taken, the answer said OK over a paragraph moved, and the
// margin and the closed gap were measured across the lines as shown: no
// margin note for a body pushed to 9 points from the page's edge, and a
// gap closed "to 0.00"; the hold let a body grow on past its foot margin.
TEST_F(TurnedPageNotesTest, AGrowthOnATurnedPageIsNamedAsOnThePageUnturned) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string replace_bravo =
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>bravo"
      "</Text></From><To><Text>bravo and a much longer run of words set in it to make it grow by far, so far that "
      "the paragraph takes two more lines</Text></To></Replace></Command>";
  const std::string replace_charlie =
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>charlie"
      "</Text></From><To><Text>charlieization</Text></To></Replace></Command>";
  const std::string replace_cat =
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>cat"
      "</Text></From><To><Text>caterpillar of the garden</Text></To></Replace></Command>";
  const std::string larger =
      "<Command Name='Set Font Size' OID Pos='0' GlyphCount='400'><FontSize>30</FontSize></Command>";
  const struct {
    const char* what;
    std::string content, command, watched;
    std::vector<std::string> notes;  // how the upright answer's notes begin, in order
  } cases[] = {
      {"a paragraph run on over the next", TwoParagraphs(), replace_bravo, "argon",
       {"Moved: 1 text box below the text box at 72, 706 on page 1 is pushed down "}},
      {"a heading wrapped over a body ending high", HeadingOverBody(20), replace_charlie, "r19",
       {"Moved: 1 text box below the text box at 72, 715 on page 1 is pushed down 28.00 points as it grew "}},
      {"a heading wrapped over a body pushed to 9 points from the edge", HeadingOverBody(51), replace_charlie,
       "r50",
       {"Moved: 1 text box below the text box at 72, 715 on page 1 is pushed down 28.00 points as it grew ",
        "Grown into the margin: the text box at 72, 646 on page 1 now ends 28.00 points lower"}},
      {"a heading set larger over a body pushed into the margin", HeadingOverBody(51), larger, "r50",
       {"Moved: the gap between the text box ", "Moved: the text box at 72, 646 below the text box ",
        "Grown into the margin: the text box at 72, 646 on page 1 now ends "}},
      // Held to the foot margin its page's top margin tells, the body is
      // set smaller to fit over it: turned, it grew on to the page's edge.
      {"a body grown down to its foot margin", Paragraph(94), replace_cat, "there.",
       {"Font size reduced to 95 % to fit on page 1 in the text box at 72, 184"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer upright = Edit(c.content, 0, c.command, c.watched);
    EXPECT_FALSE(upright.statuses.empty());
    ASSERT_EQ(upright.details.size(), c.notes.size()) << Joined(upright.details);
    for (size_t k = 0; k < c.notes.size(); ++k) {
      EXPECT_EQ(upright.details[k].rfind(c.notes[k], 0), 0u) << upright.details[k];
    }
    for (const int rotate : {90, 180, 270}) {
      SCOPED_TRACE("/Rotate " + std::to_string(rotate));
      const Answer turned = Edit(c.content, rotate, c.command, c.watched);
      EXPECT_EQ(turned.statuses, upright.statuses);
      EXPECT_EQ(turned.details, upright.details) << Joined(turned.details);
      EXPECT_NEAR(turned.ownY, upright.ownY, 0.05);
    }
  }
}

// A headline of two lines centred on the page, a paragraph under it, and a
// longer word that wraps the headline onto a third line. Upright, every
// line of it stands centred on the page's middle; on the page turned a
// quarter or a half, the lines read on its own space are those lines, on
// that axis. Turned a quarter, each line of the headline ended at its
// frame's right while it was set: only its first told the axis, and the
// lines after stood centred a quarter of the headline's width to the
// right, broken narrower, one line more.
TEST_F(TurnedPageNotesTest, ACentredHeadlineWrappedOnATurnedPageKeepsItsAxis) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const auto centred = [](int y, const std::string& text) {
    return "BT /F1 24 Tf " + std::to_string(306 - 7.2 * double(text.size())) + " " + std::to_string(y) + " Td (" +
           text + ") Tj ET\n";
  };
  const std::string content = centred(700, "Annual Report of the Mill") + centred(672, "for the Year") +
                              Line(10, 600, "The road to the town ran past the mill and over the bridge") +
                              Line(10, 588, "that took the flour to market each morning");
  const std::string command =
      "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>Mill"
      "</Text></From><To><Text>Old Stone Mill by the River Bank</Text></To></Replace></Command>";
  // The headline's lines read on the page's own space, top down: their
  // words and the middle of their extent.
  const auto headline = [&](int rotate, std::vector<std::string>* texts) {
    const std::string in = WriteTemp("turned_headline.pdf", CourierPage(content, rotate));
    const std::string saved = TempPath("turned_headline_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        test::EditPageCommand() + command + "<Command Name='SavePDF'><File>" + saved + "</File></Command>", in));
    EXPECT_EQ(run.status, 0) << run.results;
    std::vector<std::pair<double, std::pair<double, double>>> rows;  // foot, left and right
    texts->clear();
    for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
      double left = w.xMin, right = w.xMax, foot = 792 - w.yMax, height = w.yMax - w.yMin;
      if (rotate == 90) left = w.yMin, right = w.yMax, foot = w.xMin, height = w.xMax - w.xMin;
      if (rotate == 180) left = 612 - w.xMax, right = 612 - w.xMin, foot = w.yMin;
      if (rotate == 270) left = 612 - w.yMax, right = 612 - w.yMin, foot = 792 - w.xMax, height = w.xMax - w.xMin;
      if (height < 15) continue;  // the paragraph's words
      size_t k = 0;
      while (k < rows.size() && std::fabs(rows[k].first - foot) > 1) ++k;
      if (k == rows.size()) {
        rows.push_back({foot, {left, right}});
        texts->push_back(w.text);
      } else {
        rows[k].second.first = std::min(rows[k].second.first, left);
        rows[k].second.second = std::max(rows[k].second.second, right);
        (*texts)[k] += " " + w.text;
      }
    }
    std::vector<double> middles;
    for (const auto& row : rows) middles.push_back((row.second.first + row.second.second) / 2);
    std::remove(in.c_str());
    std::remove(saved.c_str());
    return middles;
  };
  std::vector<std::string> upright_lines;
  const std::vector<double> upright = headline(0, &upright_lines);
  ASSERT_EQ(upright_lines.size(), 3u);
  EXPECT_EQ(upright_lines[2], "Bank for the Year");
  for (const double m : upright) EXPECT_NEAR(m, 306, 0.05);
  for (const int rotate : {90, 180, 270}) {
    SCOPED_TRACE("/Rotate " + std::to_string(rotate));
    std::vector<std::string> lines;
    const std::vector<double> turned = headline(rotate, &lines);
    EXPECT_EQ(lines, upright_lines);
    ASSERT_EQ(turned.size(), upright.size());
    for (size_t k = 0; k < turned.size(); ++k) EXPECT_NEAR(turned[k], upright[k], 0.05) << lines[k];
  }
}

// How far the note of boxes pushed says they went, or -1.
double PushedBy(const std::vector<std::string>& details) {
  for (const std::string& d : details) {
    const size_t at = d.find(" pushed down ");
    if (d.rfind("Moved: ", 0) == 0 && at != std::string::npos) return std::strtod(d.c_str() + at + 13, nullptr);
  }
  return -1;
}

// A page whose text is all set sideways by its text matrix (running up
// an upright page, as a landscape table is set on a portrait page): a
// heading wrapped by a longer word pushes the body after it in reading
// order (to the right on the page) as far as it grew, at its size, and
// the answer names the push; it was set smaller to fit. A heading set
// sideways beside an upright body, which stands after it in that reading
// order, still keeps the body where it stands: that body reads another
// way.
TEST_F(TurnedPageNotesTest, TextTurnedByItsMatrixPushesWhatReadsAfterIt) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  // A line at (u, v) of the page read sideways, 792 along and 612 down.
  const auto line = [](int size, double u, double v, const std::string& text) {
    char tm[96];
    std::snprintf(tm, sizeof tm, "0 1 -1 0 %g %g", 612 - v, u);
    return "BT /F1 " + std::to_string(size) + " Tf " + tm + " Tm (" + text + ") Tj ET\n";
  };
  std::string content = line(24, 72, 540, "Alpha bravo charlie delta echo") + line(24, 72, 512, "foxtrot golf hotel india juliet");
  for (int k = 0; k < 12; ++k) content += line(10, 72, 480 - 12 * k, "oscar papa r" + std::to_string(k));
  const std::string in = WriteTemp("matrix_sideways.pdf", CourierPage(content, 0));
  const std::string saved = TempPath("matrix_sideways_saved.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      test::EditPageCommand() +
          "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
          "charlie</Text></From><To><Text>charlieization</Text></To></Replace></Command>"
          "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
      in));
  ASSERT_EQ(r.size(), 4u) << run.results;
  std::vector<std::string> details;
  for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) details.push_back(d->txt);
  ASSERT_EQ(details.size(), 1u) << Joined(details);
  EXPECT_EQ(details[0].rfind("Moved: 1 text box below the text box at ", 0), 0u) << details[0];
  const std::vector<test::WordBox> was = test::PdfWordBoxes(in), now = test::PdfWordBoxes(saved);
  const auto at = [](const std::vector<test::WordBox>& words, const char* text) {
    for (const test::WordBox& w : words) {
      if (w.text == text) return w;
    }
    return test::WordBox{};
  };
  // Pushed down its reading order, the right of the page, as far as told.
  const double by = PushedBy(details);
  EXPECT_GT(by, 20) << details[0];
  for (const char* word : {"r0", "r11"}) {
    EXPECT_NEAR(at(now, word).xMin - at(was, word).xMin, by, 0.05) << word;
    EXPECT_NEAR(at(now, word).yMin, at(was, word).yMin, 0.05) << word;
  }
  // The heading at its size: its words as tall across the page.
  for (const char* word : {"Alpha", "juliet"}) {
    EXPECT_NEAR(at(now, word).xMax - at(now, word).xMin, at(was, word).xMax - at(was, word).xMin, 0.05) << word;
  }
  std::remove(saved.c_str());
  // Set larger, the heading pushes the body as far, and the answer names
  // the body where it stood on the page (it printed over the body, past
  // its foot).
  {
    const auto [run3, root3, r3] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name='Set Font Size' OID='" + FirstTextBoxOid(in) +
            "' Pos='0' GlyphCount='400'><FontSize>30</FontSize></Command>"
            "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(r3.size(), 4u) << run3.results;
    std::vector<std::string> notes;
    for (ezxml_t d = ezxml_child(r3[2], "Detail"); d; d = d->next) notes.push_back(d->txt);
    ASSERT_EQ(notes.size(), 1u) << Joined(notes);
    // Named by its frame on the page: its left is where its first line's
    // glyphs stand across the page.
    const std::string head = "Moved: the text box at " + std::to_string(std::lround(at(was, "r0").xMin)) + ", ";
    EXPECT_EQ(notes[0].rfind(head, 0), 0u) << notes[0];
    const size_t down = notes[0].find(" moved down by ");
    ASSERT_NE(down, std::string::npos) << notes[0];
    const std::vector<test::WordBox> larger = test::PdfWordBoxes(saved);
    EXPECT_NEAR(at(larger, "r0").xMin - at(was, "r0").xMin, std::strtod(notes[0].c_str() + down + 15, nullptr), 0.05)
        << notes[0];
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());

  // Sideways beside an upright body that stands in its way across the
  // page: the body stays, and the heading is set to fit its room.
  std::string beside = "BT /F1 24 Tf 0 1 -1 0 40 100 Tm (Alpha bravo charlie delta) Tj ET\n"
                       "BT /F1 24 Tf 0 1 -1 0 68 100 Tm (foxtrot golf hotel) Tj ET\n";
  for (int k = 0; k < 30; ++k) {
    beside += "BT /F1 10 Tf 1 0 0 1 110 " + std::to_string(500 - 12 * k) + " Tm (upright body line " +
              std::to_string(k) + ") Tj ET\n";
  }
  const std::string in2 = WriteTemp("matrix_beside.pdf", CourierPage(beside, 0));
  const std::string saved2 = TempPath("matrix_beside_saved.pdf");
  const auto [run2, root2, r2] = RunParsed(Commands(
      test::EditPageCommand() +
          "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>"
          "charlie</Text></From><To><Text>charlieization and more words that wrap</Text></To></Replace></Command>"
          "<Command Name='SavePDF'><File>" + saved2 + "</File></Command>",
      in2));
  ASSERT_EQ(r2.size(), 4u) << run2.results;
  for (ezxml_t d = ezxml_child(r2[2], "Detail"); d; d = d->next) {
    EXPECT_NE(std::string(d->txt).rfind("Moved: ", 0), 0u) << d->txt;
  }
  const std::vector<test::WordBox> was2 = test::PdfWordBoxes(in2), now2 = test::PdfWordBoxes(saved2);
  size_t body = 0;
  for (const test::WordBox& w : now2) {
    if (w.text != "upright") continue;
    ++body;
    bool kept = false;
    for (const test::WordBox& v : was2) {
      kept = kept || (v.text == w.text && std::fabs(v.xMin - w.xMin) < 0.05 && std::fabs(v.yMin - w.yMin) < 0.05);
    }
    EXPECT_TRUE(kept) << "a body line moved to " << w.xMin << ", " << w.yMin;
  }
  EXPECT_EQ(body, 30u);
  std::remove(in2.c_str());
  std::remove(saved2.c_str());
}


// A word's box on the page's own space, as it reads there: its left and
// right and its foot up from the page's foot (pdftotext reads the page
// turned), the words in reading order.
struct OwnWord {
  std::string text;
  double left, right, foot;
};

std::vector<OwnWord> OwnWords(const std::string& file, int rotate) {
  std::vector<OwnWord> out;
  for (const test::WordBox& w : test::PdfWordBoxes(file)) {
    OwnWord o{w.text, w.xMin, w.xMax, 792 - w.yMax};
    if (rotate == 90) o = OwnWord{w.text, w.yMin, w.yMax, w.xMin};
    if (rotate == 180) o = OwnWord{w.text, 612 - w.xMax, 612 - w.xMin, w.yMin};
    if (rotate == 270) o = OwnWord{w.text, 612 - w.yMax, 612 - w.yMin, 792 - w.xMax};
    out.push_back(o);
  }
  // In reading order: pdftotext reads a turned page's words in its own.
  std::stable_sort(out.begin(), out.end(), [](const OwnWord& a, const OwnWord& b) {
    return std::fabs(a.foot - b.foot) > 1 ? a.foot > b.foot : a.left < b.left;
  });
  return out;
}

// A one-line headline centred over the column of a body set from 72 to
// 540, and a line set flush with the column's right under it, given a
// shorter or a longer text on a page turned a quarter either way or a
// half, and so a word of a justified paragraph: every word of the page
// stands, on the page's own space, where the same edit puts it on the page
// unturned, and the answer is the same.
// Turned, the headline read as a line set from its left: a shorter text
// kept its start, 80 points left of the column's middle, and a longer one
// was set smaller to fit its own box, and a justified paragraph turned a
// quarter spread to its box's margin.
TEST_F(TurnedPageNotesTest, ALineAloneCentredOrFlushRightKeepsItsMiddleOrEndOnATurnedPage) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string title = "Annual Report of the Mill", header = "Page header right";
  std::string content = "BT /F1 24 Tf " + std::to_string(306 - 7.2 * double(title.size())) + " 700 Td (" + title +
                        ") Tj ET\n" + "BT /F1 10 Tf " + std::to_string(540 - 6 * int(header.size())) + " 676 Td (" +
                        header + ") Tj ET\n";
  const char* const body[] = {"alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo",
                              "lima mike november oscar papa quebec romeo sierra tango uniform",
                              "victor whiskey xray yankee zulu and the end of the first paragraph",
                              "argon neon radon krypton xenon", "helium boron carbon"};
  const int ys[] = {640, 628, 616, 580, 568};
  for (int k = 0; k < 5; ++k) content += Line(10, ys[k], body[k]);
  // A justified paragraph: each full line's word spaces spread it from 72
  // to 528, its last line set at natural spaces.
  const char* const justified[] = {"the miller said that the cat had come with the mill",
                                   "and the drivers knew the road so well that they slept",
                                   "on the way to the town each morning before the sun",
                                   "was up over the hills"};
  content += "BT /F1 10 Tf 12 TL 72 520 Td";
  for (int k = 0; k < 4; ++k) {
    const std::string text = justified[k];
    const int spaces = int(std::count(text.begin(), text.end(), ' '));
    const double tw = k < 3 ? (456 - 6 * double(text.size())) / spaces : 0;
    content += " " + std::to_string(tw) + " Tw (" + text + ") Tj T*";
  }
  content += " ET\n";
  const struct {
    const char* from;
    const char* to;
    double middle, end;  // of the edited line upright; 0 to leave unchecked
  } kCases[] = {
      {"Annual Report of the Mill", "Annual Report", 306, 0},
      {"Annual Report of the Mill", "Annual Report of the Old Mill", 306, 0},
      {"Page header right", "Header", 0, 540},
      {"Page header right", "Page header on the right", 0, 540},
      {"the drivers knew", "the old drivers knew", 0, 0},
      {"knew the road", "knew road", 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    const std::string command = std::string("<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase>") +
                                "<WholeWords>0</WholeWords><From><Text>" + c.from + "</Text></From><To><Text>" +
                                c.to + "</Text></To></Replace></Command>";
    const auto run_on = [&](int rotate, std::vector<std::string>* notes) {
      const std::string in = WriteTemp("turned_aligned.pdf", CourierPage(content, rotate));
      const std::string saved = TempPath("turned_aligned_saved.pdf");
      const auto [run, root, r] = RunParsed(
          Commands(test::EditPageCommand() + command + "<Command Name='SavePDF'><File>" + saved + "</File></Command>", in));
      EXPECT_EQ(run.status, 0) << run.results;
      notes->clear();
      if (r.size() == 4) {
        for (const std::string& st : Statuses(r[2])) notes->push_back(st);
        for (ezxml_t d = ezxml_child(r[2], "Detail"); d; d = d->next) notes->push_back(d->txt);
      } else {
        ADD_FAILURE() << run.results;
      }
      std::vector<OwnWord> words = OwnWords(saved, rotate);
      std::remove(in.c_str());
      std::remove(saved.c_str());
      return words;
    };
    std::vector<std::string> upright_notes;
    const std::vector<OwnWord> upright = run_on(0, &upright_notes);
    // The edited line upright: its words' extent.
    double left = 1e9, right = -1e9;
    for (const OwnWord& w : upright) {
      const bool in_title = w.foot > 690, in_header = w.foot > 670 && w.foot < 690;
      if ((c.middle > 0 && in_title) || (c.end > 0 && in_header)) {
        left = std::min(left, w.left);
        right = std::max(right, w.right);
      }
    }
    if (c.middle > 0) {
      EXPECT_NEAR((left + right) / 2, c.middle, 0.5);
    }
    if (c.end > 0) {
      EXPECT_NEAR(right, c.end, 0.5);
    }
    for (const int rotate : {90, 180, 270}) {
      SCOPED_TRACE("/Rotate " + std::to_string(rotate));
      std::vector<std::string> notes;
      const std::vector<OwnWord> turned = run_on(rotate, &notes);
      EXPECT_EQ(notes, upright_notes);
      ASSERT_EQ(turned.size(), upright.size());
      for (size_t k = 0; k < turned.size(); ++k) {
        EXPECT_EQ(turned[k].text, upright[k].text);
        EXPECT_NEAR(turned[k].left, upright[k].left, 0.5) << upright[k].text;
        EXPECT_NEAR(turned[k].right, upright[k].right, 0.5) << upright[k].text;
        EXPECT_NEAR(turned[k].foot, upright[k].foot, 0.5) << upright[k].text;
      }
    }
  }
}

}  // namespace
}  // namespace kyv::Qestra

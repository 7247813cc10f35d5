// Edits on pages turned by /Rotate whose content is drawn upright in the
// page's own space, so that it is shown sideways or upside down: a line
// alone made longer or larger is set as on the same page unturned, its
// words at the same places on the page, with the same answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {
// Named apart: the turned-page push tests share a build unit and their
// helpers' names.
namespace unturned {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// A page 612 wide and 792 high in its own space, turned by its /Rotate,
// its boxes from (left, bottom); its content is not turned back.
struct Sheet {
  const char* what;
  int rotate;
  double left, bottom;
};

constexpr Sheet kUnturned{"unturned", 0, 0, 0};
constexpr Sheet kSheets[] = {
    {"/Rotate 90", 90, 0, 0},
    {"/Rotate 180", 180, 0, 0},
    {"/Rotate 270", 270, 0, 0},
    {"/Rotate 90, its boxes from 36, 18", 90, 36, 18},
    {"/Rotate 180, its boxes from 36, 18", 180, 36, 18},
    {"/Rotate 270, its boxes from 36, 18", 270, 36, 18},
};

std::string Num(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", v);
  return s;
}

std::string SheetPdf(const Sheet& s, const std::string& content) {
  const std::string box = "[" + Num(s.left) + " " + Num(s.bottom) + " " + Num(s.left + 612) + " " +
                          Num(s.bottom + 792) + "]";
  const std::string drawn = "q 1 0 0 1 " + Num(s.left) + " " + Num(s.bottom) + " cm\n" + content + "Q\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox " + box + " /CropBox " + box + " /Rotate " +
                      std::to_string(s.rotate) + " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(drawn), CourierFont()});
}

// A word's box on the page's own space, from its box's corner.
struct Placed {
  std::string text;
  double x0, y0, x1, y1;
};

// The words of the saved page as pdftotext shows them, taken back from
// the page as shown to the page's own space.
std::vector<Placed> OwnPlaces(const Sheet& s, const std::string& pdf) {
  const auto own = [&](double x, double y) -> std::array<double, 2> {
    switch (s.rotate) {
      case 90: return {y, x};
      case 180: return {612 - x, y};
      case 270: return {612 - y, 792 - x};
      default: return {x, 792 - y};
    }
  };
  std::vector<Placed> out;
  for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
    const auto a = own(w.xMin, w.yMin), b = own(w.xMax, w.yMax);
    out.push_back({w.text, std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])});
  }
  // In reading order on the page's own space.
  std::sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) {
    const long ay = std::lround(a.y1), by = std::lround(b.y1);
    return ay != by ? ay > by : a.x0 < b.x0;
  });
  return out;
}

struct Outcome {
  std::vector<std::string> statuses, details;
  std::vector<Placed> words;
};

class UnturnedContentTest : public ServerTest {
protected:
  // `command` (one or more) run on the page's first text box (its OID in
  // place of "@OID"), then saved. Without `open_page` the commands open
  // the page themselves, each reading its text afresh.
  Outcome Edit(const Sheet& s, const std::string& content, std::string command, bool open_page = true) {
    Outcome o;
    const std::string in = WriteTemp("unturned.pdf", SheetPdf(s, content)), saved = TempPath("unturned_saved.pdf");
    if (const size_t at = command.find("@OID"); at != std::string::npos) command.replace(at, 4, FirstTextBoxOid(in));
    const auto [run, root, r] = RunParsed(Commands((open_page ? test::EditPageCommand() : std::string()) + command +
                                                       "<Command Name='SavePDF'><File>" + saved +
                                                       "</File><NoEdit/></Command>",
                                                   in));
    EXPECT_EQ(run.status, 0) << run.results;
    // The answers of the commands between the page's opening and the save.
    const size_t from = open_page ? 2 : 1;
    if (r.size() >= from + 2) {
      for (size_t k = from; k + 1 < r.size(); ++k) {
        for (const std::string& st : Statuses(r[k])) o.statuses.push_back(st);
        for (ezxml_t d = ezxml_child(r[k], "Detail"); d; d = d->next) o.details.push_back(d->txt ? d->txt : "");
      }
    } else {
      ADD_FAILURE() << run.results;
    }
    o.words = OwnPlaces(s, saved);
    std::remove(in.c_str());
    std::remove(saved.c_str());
    return o;
  }
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Every word at the place it has on the unturned page, and the same answer.
void ExpectAsUnturned(const Outcome& unturned, const Outcome& turned, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(turned.statuses, unturned.statuses) << Joined(turned.details);
  EXPECT_EQ(turned.details, unturned.details);
  ASSERT_EQ(turned.words.size(), unturned.words.size());
  for (size_t k = 0; k < unturned.words.size(); ++k) {
    const Placed &a = unturned.words[k], &b = turned.words[k];
    ASSERT_EQ(b.text, a.text);
    EXPECT_NEAR(b.x0, a.x0, 0.05) << a.text;
    EXPECT_NEAR(b.y0, a.y0, 0.05) << a.text;
  }
}

std::string Replace(const std::string& from, const std::string& to) {
  return "<Command Name='Replace Text'><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1</MatchCase>"
         "<WholeWords>1</WholeWords><From><Text>" + from + "</Text></From><To><Text>" + to +
         "</Text></To></Replace></Command>";
}

// A line alone in a frame of rules, made longer by a Replace: it wraps in
// the frame and stops short of the inner rule, on the unturned page and on
// the turned ones alike. Read as shown, the frame of the line on a page
// turned a quarter had been widened across the line instead of along it,
// and the line was set as it stood: it ran on as one line over the rules
// and out of the page, answered OK or only with an overset; on the page
// turned a half it ran on leftwards over the rule, said to be printed over.
TEST_F(UnturnedContentTest, ALongerLineWrapsInItsFrameAsOnTheUnturnedPage) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* what;
    const char* rules;  // the frame's rules
    double inner;       // the one nearest the line's end
  } frames[] = {
      {"rules at the page's edges", "5 w 0 0 612 792 re S 10 10 592 772 re S 20 20 572 752 re S\n", 592},
      {"a rule down the page beside the line", "1 w 480 560 m 480 740 l S\n", 480},
  };
  const std::string line = "BT /F1 20 Tf 72 690 Td (Sheet four - blue, crop and trim) Tj ET\n";
  for (const auto& f : frames) {
    SCOPED_TRACE(f.what);
    const std::string content = f.rules + line;
    for (const char* to : {"deep blue colour", "deep blue colour with a much longer text that runs on and on"}) {
      SCOPED_TRACE(to);
      const std::string command = Replace("blue", to);
      const Outcome unturned = Edit(kUnturned, content, command);
      EXPECT_EQ(unturned.statuses, std::vector<std::string>{"OK"}) << Joined(unturned.details);
      double lowest = 1e9, rightmost = 0;
      for (const Placed& w : unturned.words) {
        lowest = std::min(lowest, w.y0);
        rightmost = std::max(rightmost, w.x1);
      }
      EXPECT_LT(lowest, 670) << "the line did not wrap";
      EXPECT_LT(rightmost, f.inner - 2);
      for (const Sheet& s : kSheets) ExpectAsUnturned(unturned, Edit(s, content, command), s.what);
    }
  }
}

// A line alone set twice its size: it is set again from its frame's top,
// on one line or wrapped, as on the unturned page. On the page turned a
// half it was measured as it stood, read as reaching past its frame, and
// held whole and not shown, named overset; shown upright only for the
// fit, it kept its old baseline, 12 points over the unturned page's.
TEST_F(UnturnedContentTest, ALineSetLargerStandsAsOnTheUnturnedPage) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string content = "5 w 0 0 612 792 re S\nBT /F1 15 Tf 72 690 Td (Sheet blue) Tj ET\n";
  const std::string command =
      "<Command Name='Set Font Size' OID='@OID' Pos='0' GlyphCount='400'><FontSize>30</FontSize></Command>";
  const Outcome unturned = Edit(kUnturned, content, command);
  EXPECT_EQ(unturned.statuses, std::vector<std::string>{"OK"}) << Joined(unturned.details);
  ASSERT_EQ(unturned.words.size(), 2u);
  EXPECT_GT(unturned.words[0].y1 - unturned.words[0].y0, 20) << "not set larger";
  for (const Sheet& s : kSheets) ExpectAsUnturned(unturned, Edit(s, content, command), s.what);
}

// A line a Replace wrapped, its first line ended short of the frame where
// the next word did not fit, made a little longer by a second Replace: the
// word after it still fits on the first line, and stays there, on the
// unturned page and the turned ones alike. Read again from the page, the
// paragraph had taken its measure from the first line's end, so that the
// second Replace sent that line's last word down with room to spare.
TEST_F(UnturnedContentTest, AWrappedLineMadeLongerAgainKeepsItsRoom) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string content =
      "5 w 0 0 612 792 re S 10 10 592 772 re S\nBT /F1 20 Tf 72 690 Td (Page three - blue, at trim-to-crop=10) Tj ET\n";
  const std::string command = Replace("blue", "deep blue colour") + Replace("Page", "Sheet");
  const Outcome unturned = Edit(kUnturned, content, command, false);
  EXPECT_EQ(unturned.statuses, (std::vector<std::string>{"OK", "OK"})) << Joined(unturned.details);
  // Courier at 20: the first line, 34 letters, takes 408 of the frame's
  // 468 points; the long word after it does not fit there.
  const auto word = [&](const char* text) {
    return std::find_if(unturned.words.begin(), unturned.words.end(), [&](const Placed& w) { return w.text == text; });
  };
  const auto at = word("at"), trim = word("trim-to-crop=10");
  ASSERT_NE(at, unturned.words.end());
  ASSERT_NE(trim, unturned.words.end());
  EXPECT_EQ(unturned.words.front().text, "Sheet");
  EXPECT_NEAR(at->y0, unturned.words.front().y0, 0.5) << "\"at\" went down a line";
  EXPECT_LT(trim->y0, at->y0 - 10) << "the line did not wrap";
  for (const Sheet& s : kSheets) ExpectAsUnturned(unturned, Edit(s, content, command, false), s.what);
}

// Two paragraphs, the first set twice its size: it grows down its page's
// own space and the second goes down before it, their gap kept, as on the
// unturned page, the first shown whole. On the turned pages the push was
// measured down the page as shown, across the lines: nothing moved, and
// five of the first paragraph's lines were held and named overset, drawn
// over the second.
TEST_F(UnturnedContentTest, AParagraphSetLargerPushesTheNextAsOnTheUnturnedPage) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  std::string content;
  const char* first[] = {"Alpha bravo charlie delta echo", "foxtrot golf hotel india juliet", "kilo lima mike november"};
  for (int k = 0; k < 3; ++k) content += "BT /F1 10 Tf 72 " + Num(700 - 12 * k) + " Td (" + first[k] + ") Tj ET\n";
  const char* second[] = {"Oscar papa quebec romeo sierra", "tango uniform victor whiskey"};
  for (int k = 0; k < 2; ++k) content += "BT /F1 10 Tf 72 " + Num(640 - 12 * k) + " Td (" + second[k] + ") Tj ET\n";
  const std::string command =
      "<Command Name='Set Font Size' OID='@OID' Pos='0' GlyphCount='400'><FontSize>20</FontSize></Command>";
  const Outcome unturned = Edit(kUnturned, content, command);
  ASSERT_EQ(unturned.details.size(), 1u) << Joined(unturned.details);
  EXPECT_EQ(unturned.details[0].rfind("Moved: ", 0), 0u) << unturned.details[0];
  const auto word = [](const Outcome& o, const char* text) -> const Placed* {
    for (const Placed& w : o.words) {
      if (w.text == text) return &w;
    }
    return nullptr;
  };
  const Placed *kilo = word(unturned, "kilo"), *oscar = word(unturned, "Oscar");
  ASSERT_TRUE(kilo && oscar) << Joined(unturned.details);
  EXPECT_LT(oscar->y0, 640 - 10) << "the second paragraph did not go down";
  EXPECT_LT(oscar->y1, kilo->y0) << "the paragraphs overlap";
  EXPECT_EQ(unturned.words.size(), 23u) << "the first paragraph is not whole";
  for (const Sheet& s : kSheets) {
    Outcome turned = Edit(s, content, command);
    // The note names the moved box where it stands on the page's own
    // space, which on a sheet whose boxes start away from the origin is as
    // far off the unturned page's place.
    if (s.left != 0 || s.bottom != 0) {
      ASSERT_EQ(turned.details.size(), 1u) << Joined(turned.details);
      EXPECT_NE(turned.details[0].find("at " + Num(72 + s.left) + ", " + Num(646 + s.bottom) + " below"),
                std::string::npos)
          << turned.details[0];
      turned.details = unturned.details;
    }
    ExpectAsUnturned(unturned, turned, s.what);
  }
}

// A box of paragraphs, one line each but one, all set from the box's left
// in a shaded panel wider than their text: a line alone made longer keeps
// its start, on the unturned page and on the page turned a half. Read as
// the half-turned page shows it, each line ended where its text starts, at
// the box's edge, so a line alone read as set flush right with the others;
// the edit set it again to end at the panel's far side, 44 points along.
// (Lines of one length end alike and showed no such edge.)
TEST_F(UnturnedContentTest, ALineAloneInAPanelKeepsItsStartAsOnTheUnturnedPage) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const char* lines[][2] = {
      {"700", "Grant title and principal investigator"},
      {"680", "Endocrine factors and growth"},
      {"660", "Michael K. Skinner - Center for"},
      {"648", "Reproductive Biology, Pullman WA"},
      {"628", "EPA STAR Grant R827405"},
      {"608", "Key findings and implications"},
      {"588", "Publications: ten reviewed"},
  };
  std::string content = "0.8 0.9 1 rg 290 560 280 160 re f 0 g\n";
  for (const auto& l : lines) content += std::string("BT /F1 10 Tf 300 ") + l[0] + " Td (" + l[1] + ") Tj ET\n";
  for (const char* to : {"Endocrineend", "Endocrine and hormone"}) {
    SCOPED_TRACE(to);
    const std::string command = Replace("Endocrine", to);
    const Outcome unturned = Edit(kUnturned, content, command);
    EXPECT_EQ(unturned.statuses, std::vector<std::string>{"OK"}) << Joined(unturned.details);
    for (const Placed& w : unturned.words) {
      if (w.text == "Endocrineend" || w.text == "Endocrine") {
        EXPECT_NEAR(w.x0, 300, 0.05);
      }
    }
    for (const Sheet& s : kSheets) {
      if (s.rotate == 180) ExpectAsUnturned(unturned, Edit(s, content, command), s.what);
    }
  }
}

// Lines of one each, set from the same left among a box's others: a list
// item with its bullet, a form's label before its field. Made longer, the
// line keeps its start, on the unturned page and on the page turned a
// half, where the reflow sets the lines turned upright with the page's
// paragraph of two lines. Read as the half-turned page shows them, these
// lines all ended alike, at the box's edge, and the edited one read as set
// flush right: it was set again at the far end of its line (answered OK).
TEST_F(UnturnedContentTest, AListItemOrLabelAloneOnItsLineKeepsItsStartAsOnTheUnturnedPage) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string opening = "BT /F1 10 Tf 72 500 Td (The parts of the study are named above in the) Tj 0 -12 Td "
                              "(order the committee read them at its meeting.) Tj ET\n";
  const struct {
    const char* what;
    std::string content;
    const char *from, *to;
    double start;  // the edited word's left on the unturned page
  } cases[] = {
      {"bulleted list items",
       opening + "BT /F1 10 Tf 72 700 Td (*) Tj 12 0 Td (A Nepalese name for Tilaka) Tj ET\n"
                 "BT /F1 10 Tf 72 686 Td (*) Tj 12 0 Td (Growth of the older roots in dry years) Tj ET\n"
                 "BT /F1 10 Tf 72 672 Td (*) Tj 12 0 Td (Soil) Tj ET\n"
                 "BT /F1 10 Tf 72 658 Td (*) Tj 12 0 Td (Water and light in the spring) Tj ET\n"
                 "BT /F1 10 Tf 72 644 Td (*) Tj 12 0 Td (Harvest notes of the second field) Tj ET\n",
       "Nepalese", "Nepalesenep", 96},
      {"form labels before their fields",
       opening + "0.5 w 220 696 200 16 re S 220 666 12 12 re S 220 636 200 16 re S 220 606 200 16 re S\n"
                 "BT /F1 10 Tf 72 700 Td (Text Field) Tj ET\n"
                 "BT /F1 10 Tf 72 670 Td (Check Box of the first row) Tj ET\n"
                 "BT /F1 10 Tf 72 640 Td (Combo) Tj ET\n"
                 "BT /F1 10 Tf 72 610 Td (List of the names given) Tj ET\n",
       "Field", "Fieldfie", 102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string command = Replace(c.from, c.to);
    const Outcome unturned = Edit(kUnturned, c.content, command);
    EXPECT_EQ(unturned.statuses, std::vector<std::string>{"OK"}) << Joined(unturned.details);
    int seen = 0;
    for (const Placed& w : unturned.words) {
      if (w.text != c.to) continue;
      ++seen;
      EXPECT_NEAR(w.x0, c.start, 0.05);
    }
    EXPECT_EQ(seen, 1);
    for (const Sheet& s : kSheets) {
      if (s.rotate == 180) ExpectAsUnturned(unturned, Edit(s, c.content, command), s.what);
    }
  }
}

}  // namespace unturned
}  // namespace
}  // namespace kyv::Qestra

// Text set larger or longer than the page has room for: what lies below
// moves only as far as the lines that show need, a light watermark behind
// the text stays where the page has it, and each note of the answer is
// true of the page as saved (a line held past its box's foot prints over
// nothing, a letter set at a slant is measured by its ink).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::DetailsStartingWith;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

// The text box of the answer's page listing whose quad holds (x, y), or
// empty.
std::string BoxHolding(ezxml_t result, double x, double y) {
  for (ezxml_t o : test::PageObjects(result)) {
    if (!test::AttrIs(o, "Subtype", "Text")) continue;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (ezxml_t q = ezxml_child(ezxml_child(o, "Quad"), "Point"); q; q = q->next) {
      const double qx = std::atof(ezxml_attr(q, "X")), qy = std::atof(ezxml_attr(q, "Y"));
      x0 = std::min(x0, qx), y0 = std::min(y0, qy), x1 = std::max(x1, qx), y1 = std::max(y1, qy);
    }
    if (x > x0 && x < x1 && y > y0 && y < y1) return ezxml_attr(o, "OID");
  }
  return "";
}

const WordBox* FirstWord(const std::vector<WordBox>& words, const std::string& text) {
  for (const WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

std::string Joined(const std::vector<std::string>& notes) {
  std::string out;
  for (const std::string& n : notes) out += n + "\n";
  return out;
}

// What a Set Font Size or Replace Text over a file made in code answered,
// and the words of the file it saved.
struct Edited {
  std::vector<std::string> notes;  // the edit's details
  std::vector<WordBox> before, after;
  std::string results;
};

class HiddenLinesNotesTest : public ServerTest {
 protected:
  // Set Font Size `size` over the box holding (x, y).
  Edited SetSize(const std::string& content, double x, double y, double size) {
    const std::string in = WriteTemp("hidden_notes.pdf", OnePagePdf(content, CourierFont()));
    const std::string saved = TempPath("hidden_notes_saved.pdf");
    Edited out;
    std::string oid;
    {
      const auto [run, root, r] = RunParsed(Commands(test::EditPageCommand(), in));
      oid = BoxHolding(r.size() > 1 ? r[1] : nullptr, x, y);
    }
    EXPECT_FALSE(oid.empty());
    char sz[32];
    std::snprintf(sz, sizeof sz, "%g", size);
    const auto [run, root, r] = RunParsed(Commands(
        test::EditPageCommand() + "<Command Name='Set Font Size' OID='" + oid + "' Pos='0' GlyphCount='400'><FontSize>" +
            sz + "</FontSize></Command><Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    out.results = run.results;
    if (r.size() == 4) out.notes = DetailsStartingWith(r[2], {""});
    out.before = test::PdfWordBoxes(in);
    out.after = test::PdfWordBoxes(saved);
    std::remove(in.c_str());
    std::remove(saved.c_str());
    return out;
  }

  Edited Replace(const std::string& content, const std::string& from, const std::string& to) {
    const std::string in = WriteTemp("hidden_notes.pdf", OnePagePdf(content, CourierFont()));
    const std::string saved = TempPath("hidden_notes_saved.pdf");
    Edited out;
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" + from +
            "</Text></From><To><Text>" + to + "</Text></To></Replace></Command><Command Name='SavePDF'><File>" + saved +
            "</File></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    out.results = run.results;
    if (r.size() == 3) out.notes = DetailsStartingWith(r[1], {""});
    out.after = test::PdfWordBoxes(saved);
    std::remove(in.c_str());
    std::remove(saved.c_str());
    return out;
  }
};

std::string Body(int lines, double top, int size, double leading) {
  std::string out = "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(leading) + " TL 60 " +
                    std::to_string(top) + " Td";
  for (int i = 0; i < lines; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, " (body line %02d of the column below) '", i);
    out += line;
  }
  return out + " ET\n";
}

// A line set larger wraps in two; the page has room below for the first
// only. What lies below goes down as far as that line needs, its gap kept,
// not as far as the room allows: the second line is held and said so, and
// no blank band stands where it would have gone.
TEST_F(HiddenLinesNotesTest, APushShortOfRoomGoesOnlyAsFarAsTheLinesShown) {
  const std::string page = "BT /F1 12 Tf 100 700 Td (aaaa bbbb cccc dddd eeee ffff) Tj ET\n" + Body(42, 700, 10, 16);
  const Edited e = SetSize(page, 110, 702, 24);
  ASSERT_FALSE(e.notes.empty()) << e.results;
  EXPECT_NE(Joined(e.notes).find("does not fit and is not shown: “dddd eeee ffff”"), std::string::npos) << e.results;
  // The gap under the shown line is kept, not told as closed.
  EXPECT_EQ(Joined(e.notes).find("closed from"), std::string::npos) << e.results;
  const WordBox* shown_before = FirstWord(e.before, "aaaa");
  const WordBox* body_before = FirstWord(e.before, "body");
  const WordBox* shown = FirstWord(e.after, "aaaa");
  const WordBox* body = FirstWord(e.after, "body");
  ASSERT_TRUE(shown_before && body_before && shown && body) << e.results;
  const double gap_before = body_before->yMin - shown_before->yMax;
  const double gap = body->yMin - shown->yMax;
  // As far under the grown line as under the line before, give or take the
  // taller font's box; the room for a second line of 24 points is not left.
  EXPECT_GE(gap, gap_before - 0.5) << e.results;
  EXPECT_LT(gap, gap_before + 6) << e.results;
  EXPECT_GT(body->yMin, body_before->yMin + 5) << e.results;
}

// A light watermark, turned and far larger than the text, drawn before
// the page's text and standing behind its lower lines, stays where it is
// when the paragraph above grows: only the text below goes down, and the
// text moved over it is said to print over nothing.
TEST_F(HiddenLinesNotesTest, AWatermarkBehindTheTextIsNotPushed) {
  const std::string watermark =
      "q 0.85 g BT /F1 90 Tf 0.7071 0.7071 -0.7071 0.7071 200 150 Tm (DRAFT) Tj ET Q\n";
  const std::string text =
      "BT /F1 12 Tf 14 TL 72 700 Td (the top paragraph of the page) ' (grows when it is set larger) ' ET\n" +
      Body(30, 640, 10, 12);
  struct Case {
    const char* what;
    std::string page;
    bool stays;
  };
  const Case cases[] = {
      {"a light watermark drawn first", watermark + text, true},
      // Drawn dark, it is the page's own text below: it goes down too.
      {"dark text drawn first", "BT /F1 90 Tf 0.7071 0.7071 -0.7071 0.7071 200 150 Tm (DRAFT) Tj ET\n" + text, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Edited e = SetSize(c.page, 80, 690, 24);
    const WordBox* body_before = FirstWord(e.before, "body");
    const WordBox* body = FirstWord(e.after, "body");
    ASSERT_TRUE(body_before && body) << e.results;
    EXPECT_GT(body->yMin, body_before->yMin + 5) << e.results;
    // The watermark's last letter, read where it stands (the page reads
    // letters at a slant in pieces).
    const WordBox* mark_before = FirstWord(e.before, "T");
    const WordBox* mark = FirstWord(e.after, "T");
    ASSERT_TRUE(mark_before && mark) << e.results;
    if (c.stays) {
      EXPECT_NEAR(mark->yMin, mark_before->yMin, 0.5) << e.results;
      for (const std::string& n : e.notes) {
        EXPECT_EQ(n.find("prints over"), std::string::npos) << n;
        EXPECT_EQ(n.find("and 1 more"), std::string::npos) << n;
      }
    } else {
      EXPECT_GT(mark->yMin, mark_before->yMin + 5) << e.results;
    }
  }
}

// Each note is true of the page as saved: lines held past a box's foot
// are not drawn and print over nothing, a text set smaller that still
// does not fit says how far it was set smaller, and letters set at a
// slant are measured by their ink, not by the corners of their boxes.
TEST_F(HiddenLinesNotesTest, NotesSayOnlyWhatThePageShows) {
  // A timetable's cells, two lines each, rules between the rows.
  std::string grid;
  const char* rows[][4] = {{"Chemistry", "Room 187", "Music", "Room 101"},
                           {"Physics", "Room 188", "Art", "Room 102"},
                           {"Biology", "Room 189", "French", "Room 103"},
                           {"History", "Room 190", "Sport", "Room 104"}};
  int y = 700;
  for (const auto& row : rows) {
    grid += "BT /F1 10 Tf 12 TL 100 " + std::to_string(y) + " Td (" + row[0] + ") Tj T* (" + row[1] + ") Tj ET\n";
    grid += "BT /F1 10 Tf 12 TL 220 " + std::to_string(y) + " Td (" + row[2] + ") Tj T* (" + row[3] + ") Tj ET\n";
    grid += "0 w 90 " + std::to_string(y - 20) + " m 330 " + std::to_string(y - 20) + " l S\n";
    y -= 32;
  }
  grid += "90 572 m 90 720 l S 210 572 m 210 720 l S 330 572 m 330 720 l S 90 720 m 330 720 l S\n";
  const std::string paragraph =
      "BT /F1 12 Tf 14 TL 72 700 Td (first line of the paragraph) ' (second line of the paragraph) ' "
      "(third line of the paragraph) ' ET\nBT /F1 10 Tf 72 40 Td (page 1) Tj ET\n";
  const std::string slanted =
      "q 0.85 g BT /F1 60 Tf 0.7071 0.7071 -0.7071 0.7071 345 300 Tm (DRAFT) Tj ET Q\n"
      "BT /F1 12 Tf 72 700 Td (a heading) Tj ET\n";
  struct Case {
    const char* what;
    Edited edited;
    std::vector<std::string> said;     // each in some note
    std::vector<std::string> not_said;  // in none
  };
  const Case cases[] = {
      {"a cell's text set smaller and still held past its foot",
       Replace(grid, "Chemistry", "Organic and Inorganic Chemistry Laboratory Practice and more words here"),
       {"not shown", "; font size reduced to 70 %"},
       {"prints over", "print over each other"}},
      {"a paragraph set so large that no line shows", SetSize(paragraph, 80, 690, 400),
       {"do not fit and are not shown"},
       {"print over each other"}},
      {"a watermark at a slant set larger, its letters on the page", SetSize(slanted, 380, 320, 120),
       {},
       {"Off page"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string all = Joined(c.edited.notes);
    for (const std::string& s : c.said) EXPECT_NE(all.find(s), std::string::npos) << s << "\n" << c.edited.results;
    for (const std::string& s : c.not_said) {
      EXPECT_EQ(all.find(s), std::string::npos) << s << "\n" << c.edited.results;
    }
  }
}

}  // namespace
}  // namespace kyv::Qestra

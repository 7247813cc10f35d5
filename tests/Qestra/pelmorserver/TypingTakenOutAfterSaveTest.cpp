// Text typed into a box and taken out again (the range "Insert Undo"
// names, deleted) with a SavePDF between: the save opens the file it wrote
// in the document's place, and the page must still come back as it was
// before the typing, the boxes the typing pushed down moved back up and the
// lines it hid shown again; what cannot come back is said, not answered OK.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "../vadrel2/MixedArabicFixture.h"
#include "ServerFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::DetailsStartingWith;
using test::OnePagePdf;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

// Each word of `after` where the same word of `before` stood, in order;
// the first that is not, or a missing one, as a message.
std::string FirstWordOff(const std::vector<WordBox>& before, const std::vector<WordBox>& after, double within) {
  if (before.size() != after.size()) {
    return std::to_string(before.size()) + " words before, " + std::to_string(after.size()) + " after";
  }
  for (size_t k = 0; k < before.size(); ++k) {
    const WordBox& a = before[k];
    const WordBox& b = after[k];
    if (a.text != b.text || std::fabs(a.xMin - b.xMin) > within || std::fabs(a.yMin - b.yMin) > within ||
        std::fabs(a.xMax - b.xMax) > within || std::fabs(a.yMax - b.yMax) > within) {
      char text[200];
      std::snprintf(text, sizeof text, "word %zu \"%s\" at %.2f, %.2f is \"%s\" at %.2f, %.2f", k, a.text.c_str(),
                    a.xMin, a.yMin, b.text.c_str(), b.xMin, b.yMin);
      return text;
    }
  }
  return "";
}

const WordBox* Word(const std::vector<WordBox>& words, const std::string& text) {
  for (const WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

class TypingTakenOutAfterSaveTest : public ServerTest {
 protected:
  struct Undone {
    std::string results;
    std::vector<std::string> insertNotes;  // what the insert said
    std::vector<std::string> deleteStatuses;
    std::vector<std::string> deleteNotes;
    std::vector<WordBox> before, typed, after;  // the input, the file saved between, the output
  };

  // Types `text` at `pos` of the box holding the page's first text, asks
  // its undo range, saves (when `save`), deletes that range and saves.
  Undone TypeAndTakeOut(const std::string& content, int pos, const std::string& text, bool save) {
    const std::string in = WriteTemp("undo_after_save.pdf", OnePagePdf(content, CourierFont()));
    const std::string oid = FirstTextBoxOid(in);
    EXPECT_FALSE(oid.empty());
    Undone u = TypeAndTakeOutOf(in, 1, oid, pos, text, save);
    std::remove(in.c_str());
    return u;
  }

  // The same on the page `pdf` (a whole file), in its first text box.
  Undone TypeAndTakeOutOfPdf(const std::string& pdf, int pos, const std::string& text) {
    const std::string in = WriteTemp("undo_after_save_page.pdf", pdf);
    const std::string oid = FirstTextBoxOid(in);
    EXPECT_FALSE(oid.empty());
    Undone u = TypeAndTakeOutOf(in, 1, oid, pos, text, true);
    std::remove(in.c_str());
    return u;
  }

  // The same in the box `oid` of page `page` of the file `in`.
  Undone TypeAndTakeOutOf(const std::string& in, int page, const std::string& oid, int pos, const std::string& text,
                          bool save) {
    const std::string mid = TempPath("undo_after_save_mid.pdf");
    const std::string out = TempPath("undo_after_save_out.pdf");
    std::remove(mid.c_str());
    Undone u;
    const std::string range = "OID='" + oid + "' Pos='" + std::to_string(pos) + "'";
    // Characters, not bytes: a letter past ASCII is one position.
    const std::string count = std::to_string(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    std::string body = test::EditPageCommand(page) + "<Command Name='Insert Text' " + range + "><Text>" + text +
                       "</Text></Command><Command Name='Insert Undo' " + range + " GlyphCount='" + count + "'/>";
    if (save) body += "<Command Name='SavePDF'><File>" + mid + "</File></Command>";
    body += "<Command Name='Delete Text' " + range + " GlyphCount='" + count +
            "'/><Command Name='SavePDF'><File>" + out + "</File></Command>";
    const auto [run, root, r] = RunParsed(Commands(body, in));
    EXPECT_EQ(run.status, 0) << run.results;
    u.results = run.results;
    const size_t deleted = save ? 5 : 4;
    EXPECT_EQ(r.size(), deleted + 2) << run.results;
    if (r.size() == deleted + 2) {
      u.insertNotes = DetailsStartingWith(r[2], {""});
      // The range the undo names is the one typed.
      ezxml_t undo = ezxml_child(r[3], "OutputUndo");
      EXPECT_TRUE(undo) << run.results;
      if (undo) {
        EXPECT_EQ(std::string(ezxml_attr(undo, "Pos") ? ezxml_attr(undo, "Pos") : ""), std::to_string(pos));
        EXPECT_EQ(std::string(ezxml_attr(undo, "GlyphCount") ? ezxml_attr(undo, "GlyphCount") : ""), count);
      }
      u.deleteStatuses = Statuses(r[deleted]);
      u.deleteNotes = DetailsStartingWith(r[deleted], {""});
    }
    u.before = test::PdfWordBoxes(in);
    if (save) u.typed = test::PdfWordBoxes(mid);
    u.after = test::PdfWordBoxes(out);
    std::remove(mid.c_str());
    std::remove(out.c_str());
    return u;
  }
};

// A paragraph of three lines over a box of two: typing that takes the
// paragraph onto more lines pushes the box below down the page. Taken out
// again after a save, the box goes back up where it stood and every word
// of the paragraph stands where it stood; the save's reopened page had
// lost the record of the push, and the box stayed 24 points low, answered
// OK. The same without the save, as before.
TEST_F(TypingTakenOutAfterSaveTest, TypingTakenOutAfterASaveMovesBackTheBoxItPushedDown) {
  const std::string content =
      "BT /F1 10 Tf 12 TL 72 700 Td (Alpha bravo charlie delta echo foxtrot golf hotel) Tj"
      " (india juliet kilo lima mike november oscar papa) ' (quebec romeo sierra tango.) ' ET\n"
      "BT /F1 10 Tf 12 TL 72 640 Td (Second box under the first paragraph, kept) Tj"
      " (apart from it by a wide gap of its own.) ' ET\n";
  // At "kilo", in the second line.
  const int pos = int(std::string("Alpha bravo charlie delta echo foxtrot golf hotel india juliet ").size());
  const std::string typed =
      "and a long run of further words typed here, so many of them that they take the paragraph onto four or five "
      "more lines of its own, past the gap that parts it from the box below it on the page ";
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "saved between" : "not saved between");
    const Undone u = TypeAndTakeOut(content, pos, typed, save);
    // The typing pushed the box below down, and said so.
    std::string notes;
    for (const std::string& n : u.insertNotes) notes += n + "\n";
    EXPECT_NE(notes.find(" points to make room"), std::string::npos) << u.results;
    if (save) {
      const WordBox* pushed = Word(u.typed, "Second");
      const WordBox* was = Word(u.before, "Second");
      ASSERT_TRUE(pushed && was) << u.results;
      // pdftotext's y grows down the page.
      EXPECT_GT(pushed->yMin, was->yMin + 12) << u.results;
    }
    EXPECT_EQ(u.deleteStatuses, std::vector<std::string>{"OK"}) << u.results;
    const WordBox* box = Word(u.after, "Second");
    const WordBox* was = Word(u.before, "Second");
    ASSERT_TRUE(box && was) << u.results;
    EXPECT_NEAR(box->yMin, was->yMin, 0.1) << u.results;
    EXPECT_NEAR(box->xMin, was->xMin, 0.1) << u.results;
    EXPECT_EQ(FirstWordOff(u.before, u.after, 0.1), "") << u.results;
  }
}

// The same paragraph drawn mirrored left to right, over a stroked rule and
// a stroked, filled square: the typing pushes both down. The page read
// again from the saved file measures the rule's stroke along it as well
// as across it, so its box came back wider about the same middle; the
// push was taken for lost and the Delete left both shapes low, answered
// "Not moved back". Now they go back up and the page is as it was.
TEST_F(TypingTakenOutAfterSaveTest, TypingTakenOutAfterASaveOnAMirroredPageMovesBackTheShapesItPushedDown) {
  const std::string content =
      "q -1 0 0 1 612 0 cm\n"
      "BT /F1 10 Tf 12 TL 72 700 Td (Alpha bravo charlie delta echo foxtrot golf hotel) Tj"
      " (india juliet kilo lima mike november oscar papa) ' (quebec romeo sierra tango.) ' ET\n"
      "4 w 0 0 1 RG 72 620 m 300 620 l S\n"
      "0 0 1 rg 2 w 72 560 100 40 re B\nQ\n";
  const std::string pdf =
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream(content), test::HelveticaFont()});
  const int pos = int(std::string("Alpha bravo charlie delta echo foxtrot golf hotel india juliet ").size());
  const Undone u = TypeAndTakeOutOfPdf(
      pdf, pos,
      "and a long run of further words typed here, so many of them that they take the paragraph onto four or "
      "five more lines of its own, past the gap that parts it from the shapes below it on the page ");
  std::string notes;
  for (const std::string& n : u.insertNotes) notes += n + "\n";
  EXPECT_NE(notes.find("2 drawn shapes below the text box"), std::string::npos) << u.results;
  EXPECT_EQ(u.deleteStatuses, std::vector<std::string>{"OK"}) << u.results;
  EXPECT_EQ(FirstWordOff(u.before, u.after, 0.1), "") << u.results;
  // The shapes' corners as the page is listed first and after the last
  // save: where they stood.
  const test::XmlTree root = test::ParseResults(u.results);
  const std::vector<ezxml_t> r = test::Results(root.get());
  ASSERT_GE(r.size(), 2u);
  const auto corners = [](ezxml_t result) {
    std::vector<std::pair<double, double>> at;
    for (ezxml_t o : test::PageObjects(result)) {
      if (!test::AttrIs(o, "Type", "Path")) continue;
      for (ezxml_t p = ezxml_child(ezxml_child(o, "Quad"), "Point"); p; p = p->next) {
        if (!test::AttrIs(p, "Name", "TL")) continue;
        at.emplace_back(std::atof(ezxml_attr(p, "X")), std::atof(ezxml_attr(p, "Y")));
      }
    }
    return at;
  };
  const auto before = corners(r[1]), after = corners(r.back());
  ASSERT_EQ(before.size(), 2u) << u.results;
  ASSERT_EQ(after.size(), before.size()) << u.results;
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_NEAR(after[k].first, before[k].first, 0.1) << k;
    EXPECT_NEAR(after[k].second, before[k].second, 0.1) << k;
  }
}

// A line over a column that fills the page down to its foot: typing that
// wraps the line pushes the column down as far as the page has room and
// hides the lines past it, and says so. Taken out again after a save, the
// line is as it was, nothing is left hidden and the column stands where it
// stood.
TEST_F(TypingTakenOutAfterSaveTest, TypingTakenOutAfterASaveShowsAgainWhatItHid) {
  std::string content = "BT /F1 12 Tf 100 700 Td (aaaa bbbb cccc dddd eeee ffff) Tj ET\n";
  content += "BT /F1 10 Tf 16 TL 60 700 Td";
  for (int i = 0; i < 42; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, " (body line %02d of the column below) '", i);
    content += line;
  }
  content += " ET\n";
  const int pos = int(std::string("aaaa bbbb ").size());
  const std::string typed =
      "and words enough typed into the line to wrap it onto four or five more lines of the box, so many that the "
      "column under it cannot go down the page as far as they need, past the room the page has under it and into "
      "its foot, where no line of the column may stand ";
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "saved between" : "not saved between");
    const Undone u = TypeAndTakeOut(content, pos, typed, save);
    std::string notes;
    for (const std::string& n : u.insertNotes) notes += n + "\n";
    EXPECT_NE(notes.find("not shown"), std::string::npos) << u.results;
    EXPECT_EQ(u.deleteStatuses, std::vector<std::string>{"OK"}) << u.results;
    EXPECT_EQ(FirstWordOff(u.before, u.after, 0.1), "") << u.results;
  }
}

// A justified paragraph (its lines spaced out to one measure, the last
// left short): typing that runs onto a new line, taken out again after a
// save, gives back every word where it stood, or says which lines stand
// otherwise; OK only when every word stands where it stood.
TEST_F(TypingTakenOutAfterSaveTest, TypingTakenOutAfterASaveIsOKOnlyWhereTheLinesStandAsBefore) {
  const char* lines[] = {"Alpha bravo charlie delta echo foxtrot golf hotel india",
                         "juliet kilo lima mike november oscar papa quebec",
                         "romeo sierra tango uniform victor whiskey xray yankee",
                         "zulu and the end."};
  std::string content = "BT /F1 10 Tf 12 TL 72 700 Td\n";
  for (int k = 0; k < 4; ++k) {
    const std::string line = lines[k];
    const int spaces = int(std::count(line.begin(), line.end(), ' '));
    // Courier 10: every glyph 6 points; the measure 57 glyphs wide.
    const double tw = k < 3 ? (6.0 * 57 - 6.0 * double(line.size())) / spaces : 0;
    char set[200];
    std::snprintf(set, sizeof set, "%.4f Tw (%s) %s\n", tw, line.c_str(), k ? "'" : "Tj");
    content += set;
  }
  content += "ET\n";
  const int pos = int(std::string("Alpha bravo charlie delta echo foxtrot ").size());
  const std::string typed = "and some more words typed here ";
  for (const bool save : {true, false}) {
    SCOPED_TRACE(save ? "saved between" : "not saved between");
    const Undone u = TypeAndTakeOut(content, pos, typed, save);
    ASSERT_FALSE(u.deleteStatuses.empty()) << u.results;
    const std::string off = FirstWordOff(u.before, u.after, 0.1);
    if (off.empty()) {
      EXPECT_EQ(u.deleteStatuses, std::vector<std::string>{"OK"}) << u.results;
      continue;
    }
    // Words out of place: said, naming the lines.
    EXPECT_TRUE(save) << off << "\n" << u.results;
    EXPECT_EQ(u.deleteStatuses.front(), "Warning:15") << off << "\n" << u.results;
    std::string notes;
    for (const std::string& n : u.deleteNotes) notes += n + "\n";
    EXPECT_NE(notes.find("Set anew: "), std::string::npos) << off << "\n" << u.results;
  }
}

// A paragraph whose lines run short of its measure, each ending where the
// next line's first word would not fit: typing into its first line takes
// that line shorter still (its last words wrap), and the page read again
// from the save reads each line as reaching only as far as its typed text.
// Taken out again, every word comes back where it stood, turned a quarter
// or not, and in a font whose codes (as a subset's) number its glyphs from
// 1, which a page's read lines were matched by. Turned, the first line
// kept the shorter reach it was read with, its last word wrapped and the
// lines after stood otherwise (named, or in the low codes answered OK).
TEST_F(TypingTakenOutAfterSaveTest, TypingTakenOutAfterASaveOnAPageTurnedAQuarterGivesBackEveryWord) {
  const std::vector<std::string> lines = {"Alpha bravo charlie delta echo foxtrot golf hotel india juliet",
                                          "kilo lima mike november oscar papa quebec romeo sierra",
                                          "tango uniform victor whiskey xray yankee zulu and more",
                                          "words to end the paragraph."};
  // The low codes: each character of the text a code from 1 up, named for
  // its glyph.
  std::string chars;
  for (const std::string& l : lines) {
    for (const char c : l) {
      if (chars.find(c) == std::string::npos) chars += c;
    }
  }
  std::sort(chars.begin(), chars.end());
  std::string differences;
  for (const char c : chars) {
    differences += c == ' ' ? " /space" : c == '.' ? " /period" : std::string(" /") + c;
  }
  const std::string low_font = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding << /Type /Encoding "
                               "/Differences [1" + differences + "] >> >>";
  const int pos = int(std::string("Alpha ").size());
  const std::string typed = "and some typed words here ";
  for (const bool low : {false, true}) {
    for (const int rotate : {0, 90}) {
      SCOPED_TRACE(std::string(low ? "low codes" : "WinAnsi") + ", /Rotate " + std::to_string(rotate));
      std::string content = "BT /F1 10 Tf 12 TL 72 700 Td\n";
      for (size_t k = 0; k < lines.size(); ++k) {
        std::string text;
        for (const char c : lines[k]) {
          char code[8];
          std::snprintf(code, sizeof code, "\\%03o", unsigned(chars.find(c) + 1));
          text += low ? std::string(code) : std::string(1, c);
        }
        content += "(" + text + ") " + (k ? "'" : "Tj") + "\n";
      }
      content += "ET\n";
      const std::string in = WriteTemp(
          "undo_after_save_turned.pdf",
          test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" +
                             (rotate ? " /Rotate " + std::to_string(rotate) : std::string()) +
                             " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                         test::Stream(content), low ? low_font : CourierFont()}));
      const std::string oid = FirstTextBoxOid(in);
      ASSERT_FALSE(oid.empty());
      const Undone u = TypeAndTakeOutOf(in, 1, oid, pos, typed, true);
      std::remove(in.c_str());
      ASSERT_EQ(u.before.size(), 33u) << u.results;
      // The typing wrapped the first line's last word.
      const WordBox* wrapped = Word(u.typed, "juliet");
      const WordBox* was = Word(u.before, "juliet");
      ASSERT_TRUE(wrapped && was) << u.results;
      EXPECT_GT(std::fabs(wrapped->xMin - was->xMin) + std::fabs(wrapped->yMin - was->yMin), 5) << u.results;
      EXPECT_EQ(u.deleteStatuses, std::vector<std::string>{"OK"}) << u.results;
      EXPECT_EQ(FirstWordOff(u.before, u.after, 0.1), "") << u.results;
    }
  }
}

// A letter written by a word processor, typed into mid-paragraph and the
// typing taken out after a save: the page read again joins the typed box
// to the paragraphs about it, so the save's record of its lines matched
// no box and the paragraph was broken anew: "nebo", which the writer set
// half a point past the column, went to the next line with 4 words after
// it, answered OK. The record now finds its paragraph within the joined
// box, and every word stands where it stood.
TEST_F(TypingTakenOutAfterSaveTest, ABoxJoinedToItsNeighboursWhenReadAgainComesBackWordForWord) {
  const Undone u = TypeAndTakeOutOf(test::ServerData("letter_box_joined_on_reading.pdf"), 1, "A-Ba", 101,
                                    " and a typed clause", true);
  ASSERT_FALSE(u.typed.empty()) << u.results;
  EXPECT_NE(Word(u.typed, "typed"), nullptr);
  EXPECT_EQ(FirstWordOff(u.before, u.after, 0.6), "");
  EXPECT_EQ(u.deleteStatuses, std::vector<std::string>{"OK"}) << u.results;
}

namespace taken_out_after_save {

// Hebrew words, in reading order.
std::vector<std::u16string> HebrewWords() {
  return {u"\u05E9\u05DC\u05D5\u05DD", u"\u05E2\u05D5\u05DC\u05DD", u"\u05D6\u05D4\u05D5",
          u"\u05DE\u05E9\u05E4\u05D8", u"\u05D1\u05E2\u05D1\u05E8\u05D9\u05EA",
          u"\u05E9\u05E0\u05D5\u05E2\u05D3", u"\u05DC\u05D1\u05D3\u05D5\u05E7", u"\u05D0\u05EA",
          u"\u05D4\u05E2\u05D5\u05E8\u05DA", u"\u05DB\u05D0\u05E9\u05E8",
          u"\u05D4\u05D8\u05E7\u05E1\u05D8", u"\u05D6\u05D5\u05E8\u05DD",
          u"\u05DE\u05D9\u05DE\u05D9\u05DF", u"\u05DC\u05E9\u05DE\u05D0\u05DC", u"\u05D5\u05D9\u05E9",
          u"\u05D1\u05D5", u"\u05DB\u05DE\u05D4", u"\u05E9\u05D5\u05E8\u05D5\u05EA"};
}

}  // namespace taken_out_after_save

// Pages whose file, written by the save and read again, shows the typed
// box otherwise than the page did, the typing taken out after the save:
// each comes back word for word, answered OK. Before, each came back with
// words moved, answered OK all the same.
// - A word the page hyphenated at a line's end ("docu-" "ment"), which the
//   typing took whole onto the next line: read again, nothing told where
//   the page had broken it, and taken out, the typing left it whole on
//   the next line, every line after broken anew.
// - A Hebrew paragraph set flush right: its lines hold their letters as
//   shown, left to right, so that read in that order the text broken into
//   other lines was not the same text, and its first line starts where
//   its text does, which the typing moved: it was taken for a box moved.
// - An address block three lines over a line of its own ("Praha and the
//   date") two blank lines below: one more typed line brings that line
//   near enough that the file read again joins the two; taken out, the
//   block's lines came back, and that line was drawn up a line with them.
// - A contents entry typed into among its leader dots: the entry runs onto
//   a second line, which the file read again starts as a paragraph of its
//   own. The typed count then ended a letter short, past that paragraph
//   end: the last typed letter stayed among the dots, the entry over two
//   lines and the entries below a line down, answered OK. Typed into its
//   title, the typing takes dots off its leader, which the file read again
//   keeps: taken out, the leader came back a dot short, answered OK.
TEST_F(TypingTakenOutAfterSaveTest, PagesReadAgainOtherwiseComeBackWordForWord) {
  const std::string hyphenated =
      "BT /F1 10 Tf 12 TL 72 700 Td (Alpha bravo charlie delta echo foxtrot golf hotel docu-) Tj"
      " (ment india juliet kilo lima mike november oscar papa) ' (quebec romeo sierra tango of the document.) ' ET\n";
  const std::string address =
      "BT /F1 10 Tf 12 TL 300 700 Td (Surname and Company) Tj (Street Address) ' (Post Code and City) ' ET\n"
      "BT /F1 10 Tf 300 640 Td (Praha and the date) Tj ET\n"
      "BT /F1 10 Tf 12 TL 72 590 Td (Body text of the letter under the address block, a line) Tj (or two of it.) ' ET\n";
  const std::string dots(40, '.');
  const std::string contents = "BT /F1 10 Tf 14 TL 72 700 Td (Contents) Tj (1. General provisions" + dots +
                               ".3) ' (2. Project requirements" + dots.substr(0, 38) + ".4) ' (3. Supervisor" +
                               dots + dots.substr(0, 8) + ".5) ' ET\n";
  const struct {
    const char* name;
    std::string pdf;
    int pos;
    const char* typed;
  } cases[] = {
      {"hyphenated at a line's end", OnePagePdf(hyphenated, CourierFont()), 6, "and a typed clause "},
      {"right to left, flush right",
       test::RightSetParagraphPdf(taken_out_after_save::HebrewWords(), 40, true, test::Reversed), 5,
       " and a typed clause"},
      {"joined on reading to the line below", OnePagePdf(address, CourierFont()), 34, " and more"},
      {"among a contents entry's leader dots", OnePagePdf(contents, CourierFont()), 40, " and a typed clause"},
      {"into a contents entry's title", OnePagePdf(contents, CourierFont()), 30, " and a typed clause"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Undone u = TypeAndTakeOutOfPdf(c.pdf, c.pos, c.typed);
    ASSERT_FALSE(u.typed.empty()) << u.results;
    // The saved file shows the typed box otherwise: the word whole, the
    // line below where it stood.
    if (c.pos == 6) {
      EXPECT_NE(Word(u.typed, "document"), nullptr) << u.results;
      EXPECT_EQ(Word(u.before, "document"), nullptr) << u.results;
    }
    if (c.pos == 34) {
      const WordBox* stood = Word(u.before, "Praha");
      const WordBox* typed = Word(u.typed, "Praha");
      ASSERT_TRUE(stood && typed) << u.results;
      EXPECT_NEAR(typed->yMin, stood->yMin, 0.1) << u.results;
    }
    if (c.pos == 40) {
      // The typed entry's second line, read as a paragraph of its own.
      const WordBox* typed = Word(u.typed, "typed");
      const auto run_on = std::find_if(u.typed.begin(), u.typed.end(),
                                       [](const WordBox& w) { return w.text.rfind("clause.", 0) == 0; });
      ASSERT_TRUE(typed && run_on != u.typed.end()) << u.results;
      EXPECT_GT(run_on->yMin, typed->yMax) << u.results;
    }
    EXPECT_EQ(FirstWordOff(u.before, u.after, 0.1), "") << u.results;
    EXPECT_EQ(u.deleteStatuses, std::vector<std::string>{"OK"}) << u.results;
  }
}

// Pages of the corpus, typed into and the typing taken out after a save:
// a justified column whose lines the page read again spaced otherwise
// (words up to 8 points off, answered OK) comes back word for word, and so
// does a justified paragraph whose typed line the page read again ended
// as a paragraph (its lines broke there, named as standing otherwise);
// one that cannot come back says which lines stand otherwise and what its
// push keeps moved down. Copies turned a quarter (by qpdf's /Rotate) come
// back as well: there 110 and 93 words stood otherwise. So does a title
// line turned upside down whose text, set again, runs wider than the page
// spaced it (held to its old reach, its last word wrapped), and lines
// turned a quarter that reached further with the typed text: they give
// the words they took up back. A word the page read again gives another
// size than the typing found it at comes back set at that size, its line
// named as standing otherwise: it was answered OK.
TEST_F(TypingTakenOutAfterSaveTest, CorpusPagesComeBackOrSayWhatStaysOtherwise) {
  KYV_REQUIRE_CORPUS();
  const struct {
    const char* file;
    int page;
    const char* oid;
    int pos;
    int rotate;
    bool back;
    const char* typed = nullptr;  // the paragraph's words when null
    const char* pushed = nullptr;  // what a push left moved says, when one does
  } cases[] = {
      {"pdfminer-issue-1061-colour-space-stack.pdf", 2, "B-BZ", 1087, 0, true},
      {"pdfbox-PDFBOX-2725-878725.pdf", 1, "A-FQ", 97, 0, true},
      {"pdfbox-PDFBOX-2725-878725.pdf", 1, "A-Vj", 40, 90, true},
      {"pdfcpu-The_Go_Language_Gigon-Odienne-Wartel.pdf", 1, "A-Ej", 134, 0, true},
      {"pdfcpu-The_Go_Language_Gigon-Odienne-Wartel.pdf", 1, "A-Ej", 134, 90, true},
      {"pdfcpu-GoForOptimization.pdf", 1, "A-Cw", 20, 180, true, " words typed and undone"},
      {"pdf20-PDF-2.0-with-page-level-output-intent.pdf", 1, "A-C", 36, 90, true, " words typed and undone"},
      {"pdf20-PDF-2.0-with-page-level-output-intent.pdf", 1, "A-C", 36, 270, true, " words typed and undone"},
      {"pdfjs-issue5747.pdf", 1, "A-C", 9, 0, false, " words typed and undone"},
  };
  const std::string typed = "New words here, and a good many more of them too. ";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.rotate ? ", turned" : ""));
    std::string in = kyv::testing::CorpusPath(c.file);
    if (c.rotate) {
      const std::string turned = TempPath("undo_after_save_turned_copy.pdf");
      const std::string command = "qpdf --rotate=" + std::to_string(c.rotate) + " '" + in + "' '" + turned +
                                  "' >/dev/null 2>&1";
      const int rc = std::system(command.c_str());
      ASSERT_TRUE(rc == 0 || (WIFEXITED(rc) && WEXITSTATUS(rc) == 3)) << command;  // 3: done with warnings
      in = turned;
    }
    const Undone u = TypeAndTakeOutOf(in, c.page, c.oid, c.pos, c.typed ? c.typed : typed, true);
    if (c.rotate) std::remove(in.c_str());
    ASSERT_FALSE(u.deleteStatuses.empty()) << u.results;
    const std::string off = FirstWordOff(u.before, u.after, 0.6);
    if (c.back) {
      EXPECT_EQ(off, "");
      EXPECT_EQ(u.deleteStatuses, std::vector<std::string>{"OK"}) << u.results;
      continue;
    }
    EXPECT_NE(off, "");
    EXPECT_EQ(u.deleteStatuses.front(), "Warning:15") << u.results;
    std::string notes;
    for (const std::string& n : u.deleteNotes) notes += n + "\n";
    EXPECT_NE(notes.find("Set anew: "), std::string::npos) << notes;
    EXPECT_NE(notes.find(" otherwise than before the text typed there before the last save"), std::string::npos)
        << notes;
    if (c.pushed) {
      EXPECT_NE(notes.find(c.pushed), std::string::npos) << notes;
    }
  }
}

// A page of vertical writing in a font of Identity-V: the column
// "わたくし" at x 100 from y 700, its box ending at its last glyph, and
// (with `next_block`) under it, past a gap, the next block's column
// "といふとといふと" from y 610 on the same centre line. The font's map
// gives pdftotext the text of the codes the page and an edit use (the
// Latin letters its first CIDs).
std::string FullColumnPdf(bool next_block) {
  std::string content = "BT /F1 10 Tf 1 0 0 1 100 700 Tm [<0398><0368><0358><0360>] TJ ET\n";
  if (next_block) content += "BT /F1 10 Tf 1 0 0 1 100 610 Tm [<0371><034d><037e><0371><0371><034d><037e><0371>] TJ ET\n";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "11 beginbfchar <0398> <308F> <0368> <305F> <0358> <304F> <0360> <3057> <0371> <3068> <034d> <3044> "
      "<037e> <3075> <0239> <308F> <021d> <305F> <0215> <304F> <0219> <3057> endbfchar\n"
      "1 beginbfrange <0001> <005F> <0020> endbfrange\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  return test::MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       test::Stream(content),
       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
       "/DescendantFonts [6 0 R] /ToUnicode 8 0 R >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
       "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] /ItalicAngle 0 "
       "/Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>",
       test::Stream(cmap)});
}

// Text typed at the end of a full column runs on down it past the box's
// foot, not shown (the answer says so), over the next block's column. The
// file saved holds it hidden: pdftotext, which sees no clip, reads that
// column whole and in order, not with a typed glyph between each two of
// its own. Taken out again after the save, all of it goes and the page is
// as it was: read again, typed Latin letters (the font's own, read as set
// across) each made a column of their own, and a Delete of the typed count
// took half of them, leaving the rest hidden in the page and answering
// only that the box held columns not shown.
TEST_F(TypingTakenOutAfterSaveTest, TextTypedPastAFullColumnIsHiddenFromTheNextColumnAndTakenOutWhole) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("undo_after_save_column.pdf", FullColumnPdf(true));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  for (const char* typed : {" words typed and undone", "わたくしわたくしわたくし"}) {
    SCOPED_TRACE(typed);
    const Undone u = TypeAndTakeOutOf(in, 1, oid, 4, typed, true);
    std::string notes;
    for (const std::string& n : u.insertNotes) notes += n + "\n";
    EXPECT_NE(notes.find("past the foot of the text box " + oid + " on page 1 do not fit and are not shown"),
              std::string::npos)
        << u.results;
    // The two columns as the input has them, each one word.
    ASSERT_EQ(u.before.size(), 2u) << test::ListedWordBoxes(u.before);
    EXPECT_EQ(u.before[1].text, "といふとといふと");
    EXPECT_EQ(FirstWordOff(u.before, u.typed, 0.1), "") << test::ListedWordBoxes(u.typed);
    EXPECT_EQ(u.deleteStatuses, std::vector<std::string>{"OK"}) << u.results;
    EXPECT_EQ(FirstWordOff(u.before, u.after, 0.1), "") << test::ListedWordBoxes(u.after);
  }
  std::remove(in.c_str());
}

// Latin letters typed at the end of a column with room under it and saved
// read again as cells of the column, and text typed among or after them
// goes on down it, each glyph in a cell of its own, the letters after it
// moved down with it; deleted, they give back their cells. Read as glyphs
// set across, they left the column as a box of their own; typed after
// one, a glyph was set across after it, and typed before one, each new
// glyph went into that letter's cell; deleted, the column's end stayed
// where they had taken it, and text typed there stood a gap down.
TEST_F(TypingTakenOutAfterSaveTest, TextTypedAmongTheSavedLatinLettersOfAColumnGoesOnDownIt) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("column_latin.pdf", FullColumnPdf(false));
  const std::string mid = TempPath("column_latin_mid.pdf");
  const std::string out = TempPath("column_latin_out.pdf");
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string save_mid = "<Command Name='SavePDF'><File>" + mid + "</File></Command>";
  ASSERT_EQ(Run(Commands(test::EditPageCommand(1) + "<Command Name='Insert Text' OID='" + oid +
                             "' Pos='4'><Text> word</Text></Command>" + save_mid,
                         in))
                .status,
            0);
  std::remove(in.c_str());
  const std::string saved = FirstTextBoxOid(mid);
  ASSERT_FALSE(saved.empty());
  const struct {
    const char* what;
    int pos;
    int deleted;        // characters deleted at pos first
    const char* words;  // the column's words read down it, after "わたくし"
    int cells;
  } cases[] = {
      {"after the last letter", 9, 0, "wordわたくし", 13},
      {"before the last letter", 8, 0, "worわたくしd", 13},
      {"in place of the letters", 4, 5, "", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string at = "OID='" + saved + "' Pos='" + std::to_string(c.pos) + "'";
    const std::string deletion =
        c.deleted ? "<Command Name='Delete Text' " + at + " GlyphCount='" + std::to_string(c.deleted) + "'/>" : "";
    const auto [run, root, r] = RunParsed(Commands(test::EditPageCommand(1) + deletion + "<Command Name='Insert Text' " +
                                                       at + "><Text>わたくし</Text></Command><Command Name='SavePDF'><File>" +
                                                       out + "</File></Command>",
                                                   mid));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), c.deleted ? 5u : 4u) << run.results;
    for (size_t k = 2; k + 1 < r.size(); ++k) EXPECT_EQ(Statuses(r[k]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<WordBox> words = test::PdfWordBoxes(out);
    ASSERT_FALSE(words.empty()) << run.results;
    // Every glyph on the column's centre line, one cell after another down
    // from its head (pdftotext's y grows down the page).
    std::string read;
    const double head = words.front().yMin;
    double foot = head;
    for (const WordBox& w : words) {
      EXPECT_NEAR(w.xMin, 100, 0.1) << w.text;
      EXPECT_NEAR(w.xMax, 110, 0.1) << w.text;
      EXPECT_GE(w.yMin, foot - 0.1) << test::ListedWordBoxes(words);
      foot = w.yMax;
      read += (read.empty() ? "" : " ") + w.text;
    }
    EXPECT_EQ(read, std::string("わたくし") + (*c.words ? " " : "わたくし") + c.words) << test::ListedWordBoxes(words);
    // Cells of 10 points, a space one of them.
    EXPECT_NEAR(foot - head, 10 * c.cells, 0.1) << test::ListedWordBoxes(words);
  }
  std::remove(mid.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

// Lists through edits: a numbered list with lettered items and dashed
// sub-items under them, each item a line of its own; and a sidebar's list
// of one item a line with no marks, beside a column of prose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::EditPageCommand;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

bool Tools() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

std::string Text(double x, double y, const std::string& s, const char* font = "F1", double size = 11) {
  return "BT /" + std::string(font) + " " + std::to_string(size) + " Tf 1 0 0 1 " + std::to_string(x) + " " +
         std::to_string(y) + " Tm (" + s + ") Tj ET\n";
}

std::string ListPdf(const std::string& content) {
  return test::OnePagePdf(content, test::HelveticaFont(), "595 842",
                          {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"});
}

// A paragraph of two full lines, then "1." at 72 (text at 90), "a)" at 90
// (text at 108), en dashes at 108 (text at 120), 15 points apart from 748.
// With `wrapped`, the item "a) Place the ladders" runs on to a second
// line under its text.
std::string NestedListPdf(bool wrapped = false) {
  std::string c =
      Text(72, 780, "Every member of the team must follow these steps on every job, however small. The supervisor");
  c += Text(72, 766, "checks that each step has been done and signs the daily record.");
  const struct {
    double mark, text;
    const char *label, *words;
  } rows[] = {
      {72, 90, "1.", "Check the site before work starts."},
      {90, 108, "a\\)", "Walk the whole area with the site manager."},
      {108, 120, "\x96", "look for loose cables"},
      {108, 120, "\x96", "note any wet floors"},
      {90, 108, "b\\)", "Mark the safe routes for visitors."},
      {72, 90, "2.", "Set up the equipment."},
      {90, 108, "a\\)", "Place the ladders on firm, level ground."},
      {90, 108, "b\\)", "Test each power tool before use."},
      {108, 120, "\x96", "check the plug and lead"},
      {72, 90, "3.", "Carry out the work."},
  };
  double y = 748;
  for (const auto& r : rows) {
    c += Text(r.mark, y, r.label) + Text(r.text, y, r.words);
    y -= 15;
    if (wrapped && std::string(r.words).rfind("Place", 0) == 0) {
      c += Text(r.text, y, "well clear of doors, stairs and any cables that cross the floor of the site.");
      y -= 15;
    }
  }
  return ListPdf(c);
}

// A shaded sidebar (30 to 210) with a bold "Skills" over four items of one
// line each at 42, 11.9 points apart, beside a column of prose from 250.
std::string SidebarListPdf() {
  std::string c = "0.85 0.9 0.95 rg 30 300 180 500 re f 0 g\n";
  c += Text(42, 760, "Skills", "F2", 12);
  double y = 738;
  for (const char* item : {"Project planning", "Budget control", "Supplier contracts", "Team leadership"}) {
    c += Text(42, y, item, "F1", 9.5);
    y -= 11.9;
  }
  y = 760;
  for (const char* line : {"Project manager with twelve years of experience in building",
                           "and civil works, known for delivering large schemes on time",
                           "and within budget, and for keeping clients and site teams", "informed at every stage."}) {
    c += Text(250, y, line, "F1", 10.5);
    y -= 14;
  }
  return ListPdf(c);
}

std::vector<test::WordBox> Named(const std::vector<test::WordBox>& words, const std::string& text) {
  std::vector<test::WordBox> out;
  for (const test::WordBox& w : words) {
    if (w.text == text) out.push_back(w);
  }
  return out;
}

std::string Listed(const std::vector<test::WordBox>& words) {
  std::string out;
  for (const test::WordBox& w : words) {
    out += w.text + " @" + std::to_string(w.xMin) + "," + std::to_string(w.yMin) + "\n";
  }
  return out;
}

std::string ReplaceCommand(const std::string& from, const std::string& to) {
  return "<Command Name=\"Replace Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Replace><MatchCase>1</MatchCase>"
         "<WholeWords>0</WholeWords><From><Text>" + from + "</Text></From><To><Text>" + to +
         "</Text></To></Replace></Command>";
}

std::string SaveCommand(const std::string& out) {
  return "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
}

class ListItemsReflowTest : public ServerTest {};

// A dashed sub-item made longer wraps at the box's measure (the full lines
// above reach about 537), its second line under the item's text at 120,
// not under the dash; the next sub-item stays a line of its own. Read as
// one paragraph with the next, ended by its own end, the item wrapped in a
// column as wide as its old text, under its dash.
TEST_F(ListItemsReflowTest, ASubItemMadeLongerWrapsAtTheBoxWithItsTextHanging) {
  if (!Tools()) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("nested_list.pdf", NestedListPdf());
  const std::string out = TempPath("nested_list_out.pdf");
  const ServerRun run = Run(Commands(EditPageCommand() +
                                         ReplaceCommand("look for loose cables",
                                                        "look for loose cables, open floor boxes and trailing leads "
                                                        "near the doors, the stairs and the kitchen area") +
                                         SaveCommand(out),
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("<Status>Error"), std::string::npos) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  const std::vector<test::WordBox> look = Named(words, "look"), kitchen = Named(words, "kitchen"),
                                   note = Named(words, "note"), mark = Named(words, "Mark");
  ASSERT_EQ(look.size(), 1u) << Listed(words);
  ASSERT_EQ(kitchen.size(), 1u) << Listed(words);
  ASSERT_EQ(note.size(), 1u) << Listed(words);
  ASSERT_EQ(mark.size(), 1u) << Listed(words);
  EXPECT_NEAR(look[0].xMin, 120, 0.5) << Listed(words);
  // Two lines: the first reaches well past the old text's end (about 220);
  // the second follows at a line's pitch, the items at theirs.
  const double pitch = 15;
  EXPECT_GT(kitchen[0].yMin - look[0].yMin, 12) << Listed(words);
  EXPECT_LT(kitchen[0].yMin - look[0].yMin, pitch + 1) << Listed(words);
  double first_line_end = 0, second_line_start = 1e9;
  for (const test::WordBox& w : words) {
    if (std::fabs(w.yMin - look[0].yMin) < 1) first_line_end = std::max(first_line_end, w.xMax);
    if (std::fabs(w.yMin - kitchen[0].yMin) < 1) second_line_start = std::min(second_line_start, w.xMin);
    EXPECT_LE(w.xMax, 540) << w.text;
  }
  EXPECT_GT(first_line_end, 450) << Listed(words);
  EXPECT_NEAR(second_line_start, 120, 0.5) << Listed(words);
  // The next sub-item: its own line under the grown one, at its place.
  EXPECT_NEAR(note[0].xMin, 120, 0.5) << Listed(words);
  EXPECT_NEAR(note[0].yMin - kitchen[0].yMin, pitch, 1) << Listed(words);
  EXPECT_NEAR(mark[0].xMin, 108, 0.5) << Listed(words);
}

// Deleting a whole top-level item ("2. Set up the equipment." and its end)
// leaves the lettered item after it at its own indent (its letter at 90,
// its text at 108), one line up; the items around keep theirs.
TEST_F(ListItemsReflowTest, DeletingATopItemKeepsTheNextItemsIndent) {
  if (!Tools()) GTEST_SKIP() << "poppler missing";
  for (const bool wrapped : {false, true}) {
    SCOPED_TRACE(wrapped ? "the next item of two lines" : "the next item of one line");
    const std::string in = WriteTemp("nested_list_del.pdf", NestedListPdf(wrapped));
    const std::vector<test::WordBox> was = test::PdfWordBoxes(in);
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    // The item's 25 glyphs from 325: its number, the tab after it, its
    // text and its end.
    const std::string item = "OID=\"" + oid + "\" Pos=\"325\" GlyphCount=\"25\"";
    const std::string copy =
        Run(Commands(EditPageCommand() + "<Command Name=\"Copy Text\" " + item + "/>", in)).results;
    ASSERT_NE(copy.find("<Text>2.\tSet up the equipment.\n</Text>"), std::string::npos) << copy;
    const std::string out = TempPath("nested_list_del_out.pdf");
    const ServerRun run =
        Run(Commands(EditPageCommand() + "<Command Name=\"Delete Text\" " + item + "/>" + SaveCommand(out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<test::WordBox> now = test::PdfWordBoxes(out);
    EXPECT_TRUE(Named(now, "equipment.").empty()) << Listed(now);
    const std::vector<test::WordBox> place = Named(now, "Place"), place_was = Named(was, "Place");
    ASSERT_EQ(place.size(), 1u) << Listed(now);
    ASSERT_EQ(place_was.size(), 1u);
    EXPECT_NEAR(place[0].xMin, 108, 0.5) << Listed(now);
    EXPECT_NEAR(place_was[0].yMin - place[0].yMin, 15, 1) << Listed(now);
    // Its letter stands at 90 on its line, as the other letters do.
    int letters_at_90 = 0;
    for (const test::WordBox& w : now) {
      if ((w.text == "a)" || w.text == "b)") && std::fabs(w.xMin - 90) < 0.5) ++letters_at_90;
    }
    EXPECT_EQ(letters_at_90, 4) << Listed(now);
    const std::vector<test::WordBox> carry = Named(now, "Carry");
    ASSERT_EQ(carry.size(), 1u) << Listed(now);
    EXPECT_NEAR(carry[0].xMin, 90, 0.5) << Listed(now);
    if (wrapped) {
      // Its second line stays under its text, a line under its first.
      const std::vector<test::WordBox> well = Named(now, "well");
      ASSERT_EQ(well.size(), 1u) << Listed(now);
      EXPECT_NEAR(well[0].xMin, 108, 0.5) << Listed(now);
      EXPECT_NEAR(well[0].yMin - place[0].yMin, 15, 1.5) << Listed(now);
    }
  }
}

// The gap the page set between an item's label and its text is the item's
// tab: Copy Text reads it as one ("a)\tWalk", and the tag a paste reads as
// a tab in its HTML), and the range cut and pasted back from that HTML
// puts the item's text at its indent again (108), not a word space after
// its letter. Read as a blank, the text came back 8 points left.
TEST_F(ListItemsReflowTest, ACutRangePastedBackKeepsTheItemsTab) {
  if (!Tools()) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("nested_list_cut.pdf", NestedListPdf());
  const std::vector<test::WordBox> was = test::PdfWordBoxes(in);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const ServerRun all =
      Run(Commands(EditPageCommand() + "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"-1\"/>", in));
  const size_t text_at = all.results.find("<Text>");
  ASSERT_NE(text_at, std::string::npos) << all.results;
  // From the end of item 1's text to the middle of item a)'s, across the
  // paragraph's end and the label (plain letters: one glyph a character).
  const size_t from = all.results.find(" starts.", text_at);
  ASSERT_NE(from, std::string::npos) << all.results;
  const std::string range_text = " starts.\na)\tWalk the ";
  ASSERT_EQ(all.results.compare(from, range_text.size(), range_text), 0) << all.results;
  const std::string range = "OID=\"" + oid + "\" Pos=\"" + std::to_string(from - text_at - 6) + "\" GlyphCount=\"" +
                            std::to_string(range_text.size()) + "\"";
  const std::string copy = Run(Commands(EditPageCommand() + "<Command Name=\"Copy Text\" " + range + "/>", in)).results;
  ASSERT_NE(copy.find("<Text>" + range_text + "</Text>"), std::string::npos) << copy;
  const size_t h0 = copy.find("<HTML>"), h1 = copy.find("</HTML>");
  ASSERT_TRUE(h0 != std::string::npos && h1 != std::string::npos) << copy;
  const std::string html = copy.substr(h0 + 6, h1 - h0 - 6);  // as the results escape it
  EXPECT_NE(html.find("a)&lt;tab/&gt;Walk the "), std::string::npos) << html;
  const std::string out = TempPath("nested_list_cut_out.pdf");
  const ServerRun run = Run(Commands(EditPageCommand() + "<Command Name=\"Delete Text\" " + range + "/>" +
                                         "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"" +
                                         std::to_string(from - text_at - 6) + "\"><HTML>" + html + "</HTML></Command>" +
                                         SaveCommand(out),
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("<Status>Error"), std::string::npos) << run.results;
  const std::vector<test::WordBox> now = test::PdfWordBoxes(out);
  // Every word back where it stood.
  ASSERT_EQ(now.size(), was.size()) << Listed(now);
  for (size_t k = 0; k < now.size(); ++k) {
    EXPECT_EQ(now[k].text, was[k].text);
    EXPECT_NEAR(now[k].xMin, was[k].xMin, 0.5) << now[k].text << "\n" << Listed(now);
    EXPECT_NEAR(now[k].yMin, was[k].yMin, 0.5) << now[k].text;
  }
  const std::vector<test::WordBox> walk = Named(now, "Walk");
  ASSERT_EQ(walk.size(), 1u) << Listed(now);
  EXPECT_NEAR(walk[0].xMin, 108, 0.5) << Listed(now);
}

// The sidebar's items stay one to a line through a Replace that makes one
// longer and through a translation of them all made longer: each item
// opens its own line at 42. Read as one wrapped paragraph, the items came
// back as running text ("... contracts Team leadership").
TEST_F(ListItemsReflowTest, ItemsOneToALineStayOneToALine) {
  if (!Tools()) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("sidebar_list.pdf", SidebarListPdf());
  // In the sidebar (the prose opens with "Project" too).
  const auto opens_line = [](const std::vector<test::WordBox>& words, const std::string& first) {
    std::vector<test::WordBox> at;
    for (const test::WordBox& w : Named(words, first)) {
      if (w.xMin < 200) at.push_back(w);
    }
    if (at.size() != 1 || std::fabs(at[0].xMin - 42) > 0.5) return false;
    for (const test::WordBox& w : words) {
      if (std::fabs(w.yMin - at[0].yMin) < 1 && w.xMin < at[0].xMin - 0.5) return false;
    }
    return true;
  };
  {
    const std::string out = TempPath("sidebar_list_rep.pdf");
    const ServerRun run = Run(Commands(
        EditPageCommand() + ReplaceCommand("Supplier contracts", "Supplier contracts and framework agreements") +
            SaveCommand(out),
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    for (const char* first : {"Project", "Budget", "Supplier", "Team"}) {
      EXPECT_TRUE(opens_line(words, first)) << first << "\n" << Listed(words);
    }
    for (const test::WordBox& w : words) {
      if (w.xMin < 200) {
        EXPECT_LE(w.xMax, 212) << w.text;
      }
    }
  }
  {
    const std::string xliff = TempPath("sidebar_list.xlf"), out = TempPath("sidebar_list_tr.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    // Every unit's target: its source with " x" after each item.
    std::string text = ReadAll(xliff);
    for (size_t s = 0; (s = text.find("<source>", s)) != std::string::npos;) {
      const size_t e = text.find("</source>", s), t = text.find("<target/>", s);
      if (e == std::string::npos || t == std::string::npos) break;
      std::string target = text.substr(s + 8, e - s - 8);
      for (size_t b = 0; (b = target.find("&#13;", b)) != std::string::npos; b += 7) target.insert(b, " x");
      target = "<target>" + target + " x</target>";
      text.replace(t, 9, target);
      s = t + target.size();
    }
    std::ofstream(xliff, std::ios::binary) << text;
    run = Run(
        Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>" + SaveCommand(out), in));
    std::remove(xliff.c_str());
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    for (const char* first : {"Project", "Budget", "Supplier", "Team"}) {
      EXPECT_TRUE(opens_line(words, first)) << first << "\n" << Listed(words);
    }
  }
}

}  // namespace
}  // namespace kyv::Qestra

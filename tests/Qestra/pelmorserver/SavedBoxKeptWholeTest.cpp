// A box the engine wrote comes back whole when the file is saved and read
// again: a heading in it set larger, its paragraphs far apart in size, had
// parted it at the heading on the reading after the save, and the range an
// earlier Insert's undo gave (in the paragraph under the heading) then lay
// past the end of the box its OID had gone to ("No character at pos").
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ReadAll;
using test::Results;
using test::ServerTest;
using test::TempPath;
using test::TextBoxOids;
using test::WriteTemp;

// A note of two lines, a heading a point larger than the text, and a
// paragraph of six lines, in one column: read as one box.
std::string NoteHeadingParagraphPdf() {
  std::string content;
  double y = 700;
  auto line = [&](double size, const std::string& text, double advance) {
    content += "BT /F1 " + std::to_string(size) + " Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
    y -= advance;
  };
  line(11, "A note about the harvest delay in", 13.2);
  line(11, "the north.", 16.2);
  line(12, "Findings on region three", 15);
  for (const char* text : {"The committee reviewed the figures and", "found that revenue grew in every region",
                           "except the north, where a late harvest", "delayed shipments. Costs rose more",
                           "slowly than expected because the new", "warehouse opened on time."}) {
    line(11, text, 13.2);
  }
  return OnePagePdf(content, CourierFont());
}

// Where the heading and the paragraph under it start in the box.
constexpr int kHeading = 45, kHeadingLength = 24, kParagraph = 70;

class SavedBoxKeptWholeTest : public ServerTest {};

TEST_F(SavedBoxKeptWholeTest, AHeadingSetLargerKeepsItsBoxWholeThroughASave) {
  // Insert, then the heading set larger, with and without a save between
  // them; the text the Insert put in is deleted by the range its undo gave.
  struct Case {
    const char* what;
    bool save_after_insert;
    double size;
  };
  const Case cases[] = {
      {"saved after the insert and after the size", true, 20},
      {"saved only after the size", false, 20},
      {"a size far larger", false, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("savedbox.pdf", NoteHeadingParagraphPdf());
    const std::string s1 = TempPath("savedbox-s1.pdf"), s2 = TempPath("savedbox-s2.pdf"), out = TempPath("savedbox-out.pdf");
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const std::string pos = std::to_string(kParagraph);
    std::string body = test::EditPageCommand() + "<Command Name='Insert Text' OID='" + oid + "' Pos='" + pos +
                       "'><Text>New words here. </Text></Command>"
                       "<Command Name='Insert Undo' OID='" + oid + "' Pos='" + pos + "' GlyphCount='16'/>";
    if (c.save_after_insert) body += "<Command Name='SavePDF'><File>" + s1 + "</File></Command>";
    body += "<Command Name='Set Font Size' OID='" + oid + "' Pos='" + std::to_string(kHeading) + "' GlyphCount='" +
            std::to_string(kHeadingLength) + "'><FontSize>" + std::to_string(c.size) + "</FontSize></Command>"
            "<Command Name='SavePDF'><File>" + s2 + "</File></Command>"
            "<Command Name='Delete Text' OID='" + oid + "' Pos='" + pos + "' GlyphCount='16'/>"
            "<Command Name='Copy Text' OID='" + oid + "' Pos='0' GlyphCount='-1'/>"
            "<Command Name='SavePDF'><File>" + out + "</File></Command>";
    const auto parsed = RunParsed(Commands(body, in));
    const std::vector<ezxml_t>& r = parsed.results;
    const size_t saved = c.save_after_insert ? 6 : 5;  // the save after the size
    ASSERT_EQ(r.size(), saved + 4) << parsed.run.results;
    // Read back after the size: the note, heading and paragraph one box.
    const std::vector<std::string> boxes = TextBoxOids(r[saved]);
    EXPECT_EQ(boxes.size(), 1u) << parsed.run.results;
    // The undo's range reaches the inserted words, and only those go.
    EXPECT_EQ(ChildText(r[saved + 1], "Status"), "OK") << parsed.run.results;
    // Line ends of the wrapped lines read as blanks, a blank before one
    // as one.
    std::string text;
    for (char ch : ChildText(r[saved + 2], "Text")) {
      if (ch == '\r' || ch == '\n') ch = ' ';
      if (ch != ' ' || text.empty() || text.back() != ' ') text += ch;
    }
    EXPECT_EQ(text.find("New words"), std::string::npos) << text;
    for (const char* kept : {"the north.", "Findings on region three", "The committee reviewed", "opened on time."}) {
      EXPECT_NE(text.find(kept), std::string::npos) << kept << " in " << text;
    }
    for (const std::string& path : {in, s1, s2, out}) std::remove(path.c_str());
  }
}

// The box over a table, the page's text below it down to the foot: set
// larger, the box has no room to grow into and holds its last lines
// hidden under a clip, where they run over the table's rules.
std::string BoxOverTablePdf() {
  std::string content;
  double y = 400;
  auto line = [&](double size, const std::string& text, double advance) {
    content += "BT /F1 " + std::to_string(size) + " Tf 72 " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
    y -= advance;
  };
  line(11, "A note about the harvest delay in", 13.2);
  line(11, "the north.", 16.2);
  line(12, "Findings on region three", 15);
  for (const char* text : {"The committee reviewed the figures and", "found that revenue grew in every region",
                           "except the north, where a late harvest", "delayed shipments. Costs rose more",
                           "slowly than expected because the new", "warehouse opened on time."}) {
    line(11, text, 13.2);
  }
  const double top = y + 9;
  auto at = [](double v) { return std::to_string(v); };
  content += "0.5 w";
  for (int k = 0; k < 3; ++k) content += " 60 " + at(top - 13 * k) + " m 400 " + at(top - 13 * k) + " l S";
  content += " 230 " + at(top) + " m 230 " + at(top - 26) + " l S\n";
  content += "BT /F1 9 Tf 72 " + at(top - 10) + " Td (Region) Tj ET BT /F1 9 Tf 240 " + at(top - 10) + " Td (Sales) Tj ET\n";
  content += "BT /F1 9 Tf 72 " + at(top - 23) + " Td (North) Tj ET BT /F1 9 Tf 240 " + at(top - 23) + " Td (1,204) Tj ET\n";
  for (y = top - 45; y > 30;) line(11, "More text of the report down to the foot", 13.2);
  return OnePagePdf(content, CourierFont());
}

// Dark pixels in a word's box (72 dpi, y from the page's top).
int DarkIn(const testing::RenderedPage& r, const test::WordBox& w) {
  int dark = 0;
  for (int y = int(w.yMin); y <= int(w.yMax + 0.5); ++y) {
    for (int x = int(w.xMin); x <= int(w.xMax + 0.5); ++x) {
      if (!r.Inside(x, y)) continue;
      const unsigned c = r.RGB(x, y);
      dark += ((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80;
    }
  }
  return dark;
}

TEST_F(SavedBoxKeptWholeTest, HeldLinesReadAsOtherBoxesStayHiddenWhenTheBoxIsWrittenAgain) {
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("heldover.pdf", BoxOverTablePdf());
  const std::string first = TempPath("heldover-first.pdf"), saved = TempPath("heldover-saved.pdf"),
                    out = TempPath("heldover-out.pdf");
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const auto parsed = RunParsed(Commands(
      test::EditPageCommand() + "<Command Name='Insert Text' OID='" + oid + "' Pos='" + std::to_string(kParagraph) +
          "'><Text>New words here. </Text></Command>"
          "<Command Name='SavePDF'><File>" + first + "</File></Command>"
          "<Command Name='Set Font Size' OID='" + oid + "' Pos='" + std::to_string(kHeading) +
          "' GlyphCount='" + std::to_string(kHeadingLength) + "'><FontSize>40</FontSize></Command>"
          "<Command Name='SavePDF'><File>" + saved + "</File></Command>"
          "<Command Name='Delete Text' OID='" + oid + "' Pos='0' GlyphCount='2'/>"
          "<Command Name='SavePDF'><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(parsed.results.size(), 8u) << parsed.run.results;
  ASSERT_NE(ChildText(parsed.results[6], "Status"), "Error") << parsed.run.results;
  // The lines the size pushed past the box's foot are hidden in the saved
  // file, and stay hidden in the file written after the next edit.
  const testing::RenderedPage before = testing::RenderFirstPage(ReadAll(saved));
  const testing::RenderedPage after = testing::RenderFirstPage(ReadAll(out));
  // The box's foot as the size left it: a word past it is held (what was
  // pushed below may stand where it would have shown).
  float foot = 0;
  for (ezxml_t q = ezxml_child(ezxml_child(parsed.results[4], "Quad"), "Point"); q; q = q->next) {
    if (std::string(ezxml_attr(q, "Name")) == "BL") foot = float(std::atof(ezxml_attr(q, "Y")));
  }
  ASSERT_GT(foot, 0) << parsed.run.results;
  // A word shown draws dozens of dark pixels; a hidden one only what
  // stands where it was set.
  int held = 0;
  const std::vector<test::WordBox> written = test::PdfWordBoxes(out);
  for (const test::WordBox& w : test::PdfWordBoxes(saved)) {
    if (w.text != "shipments." && w.text != "slowly" && w.text != "warehouse" && w.text != "opened") continue;
    const int was = DarkIn(before, w);
    if (792 - w.yMin > foot) continue;  // shown in the box
    ++held;
    for (const test::WordBox& v : written) {
      if (v.text == w.text) {
        EXPECT_LE(DarkIn(after, v), was + 5) << "\"" << v.text << "\" shows";
      }
    }
  }
  EXPECT_GT(held, 0) << "no line was held";
  for (const std::string& path : {in, first, saved, out}) std::remove(path.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

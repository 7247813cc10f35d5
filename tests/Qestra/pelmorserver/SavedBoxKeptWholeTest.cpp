// A box the engine wrote comes back whole when the file is saved and read
// again: a heading in it set larger, its paragraphs far apart in size, had
// parted it at the heading on the reading after the save, and the range an
// earlier Insert's undo gave (in the paragraph under the heading) then lay
// past the end of the box its OID had gone to ("No character at pos").
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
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

}  // namespace
}  // namespace kyv::Qestra

// A space an edit puts between two words, typed or replaced, stands as far
// as the line's other word gaps: on a line whose gaps the page drew by
// positioning alone, the gap positioning made, not the font's wider space.
// A gap the page made after a word set in another face keeps its width, and
// a word taken out with the gap beside it takes that gap's room along.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// One line of five words in a font of half-em glyphs, spaces too: parted by
// kerns of a third of an em with no space glyph, or by space glyphs.
std::string FiveWordsPdf(bool positioned) {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += (c == 32 ? "" : " ") + std::string("500");
  const std::string line = positioned ? "[(Kaplan)-333(and)-333(plan)-333(went)-333(home)] TJ"
                                      : "(Kaplan and plan went home) Tj";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream("BT /F1 10 Tf 72 700 Td " + line + " ET"),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Fixtura /FirstChar 32 /LastChar 126 /Widths [" +
                      widths + "] /Encoding /WinAnsiEncoding >>"});
}

TEST_F(ServerTest, AfterAnEditTheWordsStandTheLinesOwnGapApart) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string replace_home =
      "<Command Name=\"Replace Text\"><Replace><From><Text>home</Text></From><To><Text>home again</Text></To>"
      "</Replace></Command>";
  const std::string replace_pair =
      "<Command Name=\"Replace Text\"><Replace><From><Text>and plan</Text></From><To><Text>and also plan</Text>"
      "</To></Replace></Command>";
  // On, saved, then off: "%" stands for the file saved between.
  const auto on_saved_off = [](const char* command) {
    const std::string set = "<Command Name=\"" + std::string(command) + "\" OID=\"@\" Pos=\"0\" GlyphCount=\"6\">";
    return set + "true</Command><Command Name=\"SavePDF\"><File>%</File></Command>" + set + "false</Command>";
  };
  struct Case {
    const char* name;
    bool positioned;
    std::string commands;  // after Edit Page; "@" stands for the text box's id
    std::vector<std::string> words;
    double gap;  // between each two words, in points
  } cases[] = {
      {"typed in front of a word", true, "<Command Name=\"Insert Text\" OID=\"@\" Pos=\"7\"><Text>and </Text></Command>",
       {"Kaplan", "and", "and", "plan", "went", "home"}, 3.33},
      {"typed after a word", true, "<Command Name=\"Insert Text\" OID=\"@\" Pos=\"6\"><Text> so</Text></Command>",
       {"Kaplan", "so", "and", "plan", "went", "home"}, 3.33},
      {"typed, several", true,
       "<Command Name=\"Insert Text\" OID=\"@\" Pos=\"7\"><Text>and so on </Text></Command>",
       {"Kaplan", "and", "so", "on", "and", "plan", "went", "home"}, 3.33},
      {"replaced at the line's end", true, replace_home, {"Kaplan", "and", "plan", "went", "home", "again"}, 3.33},
      {"replaced in front of a word kept", true, replace_pair,
       {"Kaplan", "and", "also", "plan", "went", "home"}, 3.33},
      {"a word set bold", true, "<Command Name=\"Set Bold\" OID=\"@\" Pos=\"0\" GlyphCount=\"6\">true</Command>",
       {"Kaplan", "and", "plan", "went", "home"}, 3.33},
      {"a word set bold, saved and set back", true, on_saved_off("Set Bold"),
       {"Kaplan", "and", "plan", "went", "home"}, 3.33},
      {"a word set italic, saved and set back", true, on_saved_off("Set Italic"),
       {"Kaplan", "and", "plan", "went", "home"}, 3.33},
      {"a word set in another font", true,
       "<Command Name=\"Set Font\" OID=\"@\" Pos=\"0\" GlyphCount=\"6\"><FontName>Courier</FontName></Command>",
       {"Kaplan", "and", "plan", "went", "home"}, 3.33},
      {"a word deleted with the gap before it", true,
       "<Command Name=\"Delete Text\" OID=\"@\" Pos=\"6\" GlyphCount=\"4\"/>", {"Kaplan", "plan", "went", "home"},
       3.33},
      {"two words deleted with their gaps", true,
       "<Command Name=\"Delete Text\" OID=\"@\" Pos=\"6\" GlyphCount=\"9\"/>", {"Kaplan", "went", "home"}, 3.33},
      {"a word deleted and typed again", true,
       "<Command Name=\"Delete Text\" OID=\"@\" Pos=\"7\" GlyphCount=\"4\"/>"
       "<Command Name=\"Insert Text\" OID=\"@\" Pos=\"7\"><Text>and </Text></Command>",
       {"Kaplan", "and", "plan", "went", "home"}, 3.33},
      {"typed on a line of space glyphs", false,
       "<Command Name=\"Insert Text\" OID=\"@\" Pos=\"7\"><Text>and </Text></Command>",
       {"Kaplan", "and", "and", "plan", "went", "home"}, 5.0},
      {"replaced on a line of space glyphs", false, replace_home,
       {"Kaplan", "and", "plan", "went", "home", "again"}, 5.0},
      {"deleted on a line of space glyphs", false,
       "<Command Name=\"Delete Text\" OID=\"@\" Pos=\"6\" GlyphCount=\"4\"/>", {"Kaplan", "plan", "went", "home"},
       5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("new_space_gap.pdf", FiveWordsPdf(c.positioned));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    std::string commands = c.commands;
    const std::string between = TempPath("new_space_gap_between.pdf"), saved = TempPath("new_space_gap_out.pdf");
    for (size_t at; (at = commands.find('@')) != std::string::npos;) commands.replace(at, 1, oid);
    for (size_t at; (at = commands.find('%')) != std::string::npos;) commands.replace(at, 1, between);
    std::remove(saved.c_str());
    const auto [run, root, r] = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" +
                                                       commands + "<Command Name=\"SavePDF\"><File>" + saved +
                                                       "</File><NoEdit/></Command>",
                                                   in));
    ASSERT_EQ(run.status, 0);
    // A face the document lacks is set from a fallback, said: no command fails.
    for (ezxml_t result : r) {
      for (const std::string& status : test::Statuses(result)) EXPECT_EQ(status.rfind("Error", 0), std::string::npos);
    }
    const std::vector<test::WordBox> boxes = test::PdfWordBoxes(saved);
    std::vector<std::string> words;
    for (const test::WordBox& w : boxes) words.push_back(w.text);
    ASSERT_EQ(words, c.words);
    // The line starts where it did, its words one gap apart.
    EXPECT_NEAR(boxes.front().xMin, 72.0, 0.01);
    for (size_t k = 1; k < boxes.size(); ++k) {
      EXPECT_NEAR(boxes[k].xMin - boxes[k - 1].xMax, c.gap, 0.05) << words[k - 1] << " " << words[k];
    }
    for (const std::string& f : {in, between, saved}) std::remove(f.c_str());
  }
}

// The gap's room a deletion takes along is part of its one undo step: an
// undo puts every glyph back where it stood.
TEST_F(ServerTest, AWordDeletedWithItsGapComesBackWhereItStoodInOneUndoStep) {
  const std::string in = WriteTemp("new_space_gap_undo.pdf", FiveWordsPdf(true));
  test::StateStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  const std::string oid = test::FirstTextOid(s.last);
  ASSERT_FALSE(oid.empty());
  test::XmlTree box = test::ParseResults("<X OID='" + oid + "'/>");
  XQPage* page = nullptr;
  XQGalley* g = findGalleyByOID(&s.state, box.get(), &page);
  ASSERT_TRUE(g && g->firstLine);
  // Each character of the line and where it starts, to a hundredth.
  const auto places = [&] {
    std::vector<std::pair<uint32_t, long>> out;
    for (int i = 0; i < g->firstLine->count; ++i) {
      const XQTextVisual* c = g->firstLine->chars[i];
      out.emplace_back(xqTLCharCode(c), std::lround(xqTLCharStart(c).x * 100));
    }
    return out;
  };
  const auto before = places();
  XQDoc* engine = serverEngineDocument(&s.state);
  const int steps = xqDocUndoCount(engine);
  ASSERT_EQ(s.Run("<Command Name='Delete Text' OID='" + oid + "' Pos='6' GlyphCount='4'/>"),
            std::vector<std::string>{"OK"});
  EXPECT_NE(places(), before);
  ASSERT_EQ(xqDocUndoCount(engine), steps + 1);
  ASSERT_EQ(xqDocUndo(engine), 0);
  EXPECT_EQ(places(), before);
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

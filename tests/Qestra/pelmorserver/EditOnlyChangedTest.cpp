// An edit writes again only the galleys it changed: a galley the edit did
// not reach keeps the operators the file drew it with, and reads the same.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqselectundo.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "ServerFixture.h"
#include "StateStepper.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::FirstTextOid;
using test::HelveticaFont;
using test::MakePdf;
using test::OnePagePdf;
using test::ParseResults;
using test::Results;
using test::ServerTest;
using test::ShellOutput;
using test::Stream;
using test::TextBoxOids;
using test::WriteTemp;

std::string OnlyTemp(const std::string& name) { return test::TempPath("only_") + name; }


bool OnlyTools() { return test::ToolOnPath("pdftotext") && test::ToolOnPath("qpdf"); }

// The first page's content, uncompressed, as qpdf's QDF form holds it.
std::string OnlyPageContent(const std::string& pdf) {
  const std::string qdf = OnlyTemp("content.qdf.pdf");
  ShellOutput("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "' 2>/dev/null");
  std::ifstream in(qdf, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::remove(qdf.c_str());
  const std::string all = ss.str();
  const size_t at = all.find("%% Contents for page 1");
  if (at == std::string::npos) return "";
  const size_t start = all.find("stream\n", at);
  const size_t end = start == std::string::npos ? start : all.find("endstream", start);
  return end == std::string::npos ? "" : all.substr(start + 7, end - start - 7);
}

// The lines of text the file draws below the first galley, as the saved
// content must still hold them when an edit leaves them alone.
const char* const kFarShows = "72 400 Td\n(india juliet kilo lima) Tj\n0 -14 Td\n(mike november oscar papa) Tj\n";

// Two paragraphs of two lines each, 300 points apart: two galleys.
std::string TwoGalleysPdf() {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (alpha bravo charlie delta) Tj 0 -14 Td (echo foxtrot golf hotel) Tj ET\n"
      "BT /F1 12 Tf 72 400 Td (india juliet kilo lima) Tj 0 -14 Td (mike november oscar papa) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

// The text after the line that starts with `first`, up to the next empty line.
std::string ParagraphFrom(const std::string& text, const std::string& first) {
  const size_t at = text.find(first);
  if (at == std::string::npos) return "";
  const size_t end = text.find("\n\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

class EditOnlyChangedTest : public ServerTest {};

// Each kind of edit of the first galley: the second galley's operators are
// in the saved content as the file had them, not written again with a
// galley mark and its whole state, and it reads as it did.
TEST_F(EditOnlyChangedTest, AnEditOfOneGalleyLeavesTheOtherAsTheFileHadIt) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("only_two_galleys.pdf", TwoGalleysPdf());
  const std::string original = test::PdfText(in);
  ASSERT_NE(OnlyPageContent(in).find("/F1 12 Tf 72 400 Td (india"), std::string::npos) << OnlyPageContent(in);
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string edit_page = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::string xliff = OnlyTemp("one_unit.xlf");
  {
    // One unit translated: the first paragraph's.
    const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::ifstream f(xliff, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string x = ss.str();
    const size_t target = x.find("<target/>");
    ASSERT_NE(target, std::string::npos) << x;
    ASSERT_NE(x.substr(0, target).find("alpha"), std::string::npos) << x;
    x.replace(target, 9, "<target>alpha BRAVO charlie delta echo foxtrot golf hotel</target>");
    std::ofstream(xliff, std::ios::binary) << x;
  }
  const struct {
    const char* name;
    std::string commands;
    const char* first_reads;  // the first paragraph's saved text starts so
    const char* status = "OK";  // of the edit
  } cases[] = {
      {"replace",
       "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>bravo</Text></From>"
       "<To><Text>BRAVO</Text></To></Replace></Command>",
       "alpha BRAVO charlie"},
      {"font size", edit_page + "<Command Name=\"Set Font Size\" OID=\"" + oid +
                        "\" Pos=\"0\" GlyphCount=\"5\"><FontSize>20</FontSize></Command>",
       // The larger first line pushes the box's last line past its foot,
       // into the free page above the second galley: the box grows to it.
       "alpha bravo"},
      {"translation of one unit", "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>",
       "alpha BRAVO charlie"},
      {"delete a word", edit_page + "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\"/>",
       "bravo charlie"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = OnlyTemp("two_galleys_out.pdf");
    std::remove(out.c_str());
    const auto [run, root, results] = RunParsed(Commands(c.commands + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    for (ezxml_t r : results) {
      EXPECT_EQ(ChildText(r, "Status"), r == results[results.size() - 2] ? c.status : "OK") << run.results;
    }
    const std::string content = OnlyPageContent(out);
    // The first galley is written again, the second is not.
    EXPECT_NE(content.find("/ID 1"), std::string::npos) << content;
    EXPECT_EQ(content.find("/ID 2"), std::string::npos) << content;
    EXPECT_NE(content.find(kFarShows), std::string::npos) << content;
    const std::string text = test::PdfText(out);
    EXPECT_EQ(ParagraphFrom(text, "india"), ParagraphFrom(original, "india")) << text;
    EXPECT_EQ(text.find(c.first_reads), text.find_first_not_of(" \n\f")) << text;
  }
  std::remove(xliff.c_str());
  std::remove(in.c_str());
}

// Opened for editing with no edit, the page is saved as the file had it.
TEST_F(EditOnlyChangedTest, AnOpenedPageWithNoEditWritesNothing) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("only_no_edit.pdf", TwoGalleysPdf());
  const std::string out = OnlyTemp("no_edit_out.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"SavePDF\"><File>" + out +
          "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(OnlyPageContent(out), OnlyPageContent(in));
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// A paragraph that grows by a replace pushes the paragraph below it down a
// line: that one is written again at its new place, and a galley far below
// stays as drawn.
TEST_F(EditOnlyChangedTest, AParagraphPushedDownIsWrittenAtItsNewPlace) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (the cart goes down to the river bank and back again to the) Tj 0 -14 Td "
      "(farm on the hill.) Tj ET\n"
      "BT /F1 12 Tf 72 658 Td (quebec romeo sierra tango) Tj 0 -14 Td (uniform victor whiskey) Tj ET\n"
      "BT /F1 12 Tf 72 400 Td (india juliet kilo lima) Tj 0 -14 Td (mike november oscar papa) Tj ET\n";
  const std::string in = WriteTemp(
      "only_push.pdf", OnePagePdf(content, HelveticaFont()));
  const std::string out = OnlyTemp("push_out.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>the</Text></From>"
      "<To><Text>THE THE THE</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out +
          "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  auto top_of = [](const std::vector<test::WordBox>& words, const std::string& word) {
    for (const test::WordBox& w : words) {
      if (w.text == word) return w.yMin;
    }
    return -1.0;
  };
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  // Three lines now where there were two: the paragraph below moves a line down.
  EXPECT_GT(top_of(after, "quebec"), top_of(before, "quebec") + 10);
  EXPECT_GT(top_of(after, "uniform"), top_of(before, "uniform") + 10);
  EXPECT_NEAR(top_of(after, "india"), top_of(before, "india"), 0.01);
  const std::string saved = OnlyPageContent(out);
  EXPECT_EQ(saved.find("72 658 Td\n(quebec"), std::string::npos) << saved;
  EXPECT_NE(saved.find(kFarShows), std::string::npos) << saved;
  const std::string text = test::PdfText(out);
  EXPECT_NE(text.find("quebec romeo sierra tango\nuniform victor whiskey"), std::string::npos) << text;
  EXPECT_NE(ParagraphFrom(text, "india").find("india juliet kilo lima\nmike november oscar papa"), std::string::npos)
      << text;
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// A replaced word of a text object whose other galley stays after it is
// written in its place in the object, before the staying text, when it
// overlaps none of that text's boxes (here many, one per word, far below).
TEST_F(EditOnlyChangedTest, TextOfAnObjectWithManyStayingWordsElsewhereIsWrittenInItsPlace) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string far;
  const char* const words[] = {"india", "juliet", "kilo", "lima", "mike", "november", "oscar", "papa",
                               "quebec", "romeo", "sierra", "tango"};
  for (int i = 0; i < 12; ++i) {
    far += std::string(i == 0 ? "72 -300 Td " : i % 4 == 0 ? "-180 -14 Td " : "60 0 Td ") + "(" + words[i] + ") Tj ";
  }
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (the cart goes down to the river) Tj 0 -14 Td (bank and back again.) Tj " + far + "ET\n";
  const std::string in = WriteTemp(
      "only_many_far.pdf", OnePagePdf(content, HelveticaFont()));
  const std::string out = OnlyTemp("many_far_out.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>the</Text></From>"
      "<To><Text>THE</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string saved = OnlyPageContent(out);
  const size_t replaced = saved.find("THE");
  const size_t staying = saved.find("(india)");
  ASSERT_NE(replaced, std::string::npos) << saved;
  ASSERT_NE(staying, std::string::npos) << saved;
  EXPECT_LT(replaced, staying) << saved;
  const std::string text = test::PdfText(out);
  EXPECT_NE(text.find("THE cart goes down to THE"), std::string::npos) << text;
  for (const char* w : words) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// Commands one at a time over a server state, so that the engine's undo
// stack can be reached between them.
class EditOnlyUndoTest : public test::StateTest {};

// A deletion undone before any save: the page is the file's again, so
// neither galley is written anew; both stay as the file drew them.
TEST_F(EditOnlyUndoTest, ADeletionUndoneLeavesBothGalleysAsTheFileDrewThem) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("only_undo.pdf", TwoGalleysPdf());
  const std::string original = test::PdfText(in);
  ASSERT_EQ(loadDocument(&state, in), 0);
  EXPECT_EQ(RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  const std::string oid = FirstTextOid(last);
  ASSERT_FALSE(oid.empty());
  EXPECT_EQ(RunOne("<Command Name='Delete Text' OID='" + oid + "' Pos='0' GlyphCount='6'/>"),
            std::vector<std::string>{"OK"});
  XQDoc* engine = serverEngineDocument(&state);
  ASSERT_GT(xqDocUndoCount(engine), 0);
  while (xqDocUndoCount(engine) > 0) ASSERT_EQ(xqDocUndo(engine), 0);
  const std::string out = OnlyTemp("undo_out.pdf");
  EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
  EXPECT_EQ(test::PdfText(out), original);
  const std::string saved = OnlyPageContent(out);
  EXPECT_NE(saved.find("BT /F1 12 Tf 72 700 Td (alpha bravo charlie delta) Tj 0 -14 Td (echo foxtrot golf hotel) Tj ET"),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("BT /F1 12 Tf 72 400 Td (india juliet kilo lima) Tj 0 -14 Td (mike november oscar papa) Tj ET"),
            std::string::npos)
      << saved;
  EXPECT_EQ(saved.find("/ID 2"), std::string::npos) << saved;
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// A rule drawn between two text objects inside a clipped q/Q, as a
// table's caption underline stands in its content: below the first text,
// or close under it.
constexpr const char* kRuleBelow = "0 0 1 rg 72 690 120 1.5 re f";
constexpr const char* kRuleUnder = "0 0 1 rg 72 697.5 107 0.8 re f";

std::string RuleBetweenTextsPdf(const std::string& rule = kRuleBelow) {
  const std::string content = "q 0 0 612 792 re W n\n"
                              "BT /F1 12 Tf 72 700 Td (alpha bravo charlie) Tj ET\n" +
                              rule +
                              "\n"
                              "BT /F1 12 Tf 72 650 Td (delta echo foxtrot) Tj ET\n"
                              "Q\n";
  return OnePagePdf(content, HelveticaFont());
}

// The words of a page with their boxes, as pdftotext reads them.
std::string OnlyWords(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  return ShellOutput("pdftotext -f " + n + " -l " + n + " -bbox '" + pdf + "' - 2>/dev/null | grep '<word'");
}

// An edit undone before any save gives the page back as the file has it:
// its content is not written anew, so the rule between the two texts
// stays where it was drawn (between them, inside the clip), not written
// again at another place of the content. Undone, every edit put the page's
// objects back and marked them to be written, and the whole page was
// written again from them.
TEST_F(EditOnlyUndoTest, AnEditUndoneLeavesTheRuleBetweenTheTextsWhereTheFileDrewIt) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const std::string rule : {kRuleBelow, kRuleUnder}) {
    const std::string in = WriteTemp("only_rule_undo.pdf", RuleBetweenTextsPdf(rule));
    const std::string content = OnlyPageContent(in);
    ASSERT_NE(content.find(rule), std::string::npos) << content;
    const std::string words = OnlyWords(in, 1);
    ASSERT_NE(words.find(">alpha<"), std::string::npos) << words;
    const std::string range = "Pos='1' GlyphCount='4'";
    const struct {
      const char* name;
      std::string command;  // OID stands for the first text box
    } cases[] = {
        {"delete within a line", "<Command Name='Delete Text' OID='OID' Pos='1' GlyphCount='2'/>"},
        {"delete across the box", "<Command Name='Delete Text' OID='OID' Pos='3' GlyphCount='40'/>"},
        {"insert", "<Command Name='Insert Text' OID='OID' Pos='2'><Text>xyz</Text></Command>"},
        {"bold", "<Command Name='Set Bold' OID='OID' " + range + ">true</Command>"},
        {"font size", "<Command Name='Set Font Size' OID='OID' " + range + "><FontSize>24</FontSize></Command>"},
        {"letter spacing", "<Command Name='Set Char Space' OID='OID' " + range + ">2</Command>"},
        {"alignment",
         "<Command Name='Set Para Attribs' OID='OID' Pos='0'><Key Name='TextAlign'>Center</Key></Command>"},
    };
    for (const auto& c : cases) {
      ASSERT_EQ(loadDocument(&state, in), 0) << c.name;
      RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>");
      const std::string oid = FirstTextOid(last);
      ASSERT_FALSE(oid.empty()) << c.name;
      std::string command = c.command;
      command.replace(command.find("'OID'") + 1, 3, oid);
      XQDoc* engine = serverEngineDocument(&state);
      const int before = xqDocUndoCount(engine);
      RunOne(command);
      engine = serverEngineDocument(&state);
      ASSERT_GT(xqDocUndoCount(engine), before) << c.name;
      while (xqDocUndoCount(engine) > before) ASSERT_EQ(xqDocUndo(engine), 0) << c.name;
      const std::string out = OnlyTemp("rule_undo_out.pdf");
      EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"})
          << c.name;
      const std::string saved = OnlyPageContent(out);
      const size_t first = saved.find("(alpha bravo charlie) Tj");
      const size_t drawn = saved.find(rule);
      const size_t second = saved.find("(delta echo foxtrot) Tj");
      EXPECT_TRUE(first != std::string::npos && drawn != std::string::npos && second != std::string::npos &&
                  saved.find("re W n") < first && first < drawn && drawn < second && second < saved.rfind("Q"))
          << c.name << "\n" << saved;
      EXPECT_EQ(saved, content) << c.name;
      EXPECT_EQ(OnlyWords(out, 1), words) << c.name;
      std::remove(out.c_str());
    }
    std::remove(in.c_str());
  }
}

// The marks an undo takes off the page it gave back come back with the
// redo: the redone deletion is written, and undone again the page is the
// file's once more.
TEST_F(EditOnlyUndoTest, ADeletionRedoneAfterItsUndoIsWrittenAgain) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("only_rule_redo.pdf", RuleBetweenTextsPdf());
  const std::string content = OnlyPageContent(in);
  ASSERT_EQ(loadDocument(&state, in), 0);
  RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>");
  const std::string oid = FirstTextOid(last);
  ASSERT_FALSE(oid.empty());
  XQDoc* engine = serverEngineDocument(&state);
  const int before = xqDocUndoCount(engine);
  EXPECT_EQ(RunOne("<Command Name='Delete Text' OID='" + oid + "' Pos='0' GlyphCount='6'/>"),
            std::vector<std::string>{"OK"});
  engine = serverEngineDocument(&state);
  const int steps = xqDocUndoCount(engine) - before;
  ASSERT_GT(steps, 0);
  for (int i = 0; i < steps; ++i) ASSERT_EQ(xqDocUndo(engine), 0) << i;
  for (int i = 0; i < steps; ++i) ASSERT_EQ(xqDocRedo(engine), 0) << i;
  const std::string redone = OnlyTemp("rule_redone.pdf");
  EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + redone + "</File></Command>"), std::vector<std::string>{"OK"});
  const std::string text = test::PdfText(redone);
  EXPECT_EQ(text.find("alpha"), std::string::npos) << text;
  EXPECT_NE(text.find("bravo charlie"), std::string::npos) << text;
  EXPECT_NE(text.find("delta echo foxtrot"), std::string::npos) << text;
  std::remove(redone.c_str());
  // Again from the file: undone, redone and undone, the page is the file's.
  ASSERT_EQ(loadDocument(&state, in), 0);
  RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>");
  const std::string again = FirstTextOid(last);
  engine = serverEngineDocument(&state);
  const int base = xqDocUndoCount(engine);
  RunOne("<Command Name='Delete Text' OID='" + again + "' Pos='0' GlyphCount='6'/>");
  engine = serverEngineDocument(&state);
  const int n = xqDocUndoCount(engine) - base;
  for (int i = 0; i < n; ++i) ASSERT_EQ(xqDocUndo(engine), 0);
  for (int i = 0; i < n; ++i) ASSERT_EQ(xqDocRedo(engine), 0);
  for (int i = 0; i < n; ++i) ASSERT_EQ(xqDocUndo(engine), 0);
  const std::string undone = OnlyTemp("rule_undone_again.pdf");
  EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + undone + "</File></Command>"), std::vector<std::string>{"OK"});
  EXPECT_EQ(OnlyPageContent(undone), content);
  std::remove(undone.c_str());
  std::remove(in.c_str());
}

// A page drawn between an edit and its undo is the file's once the edit
// is undone: Render draws the edits without writing them into the page,
// so the save leaves its content as the file has it (drawn, the edit was
// written in, and the undone page was written anew). Drawn and saved, or
// drawn, undone and redone, the edit is saved as it is without drawing.
TEST_F(EditOnlyUndoTest, APageDrawnBetweenAnEditAndItsUndoKeepsTheFilesContent) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("only_render_undo.pdf", RuleBetweenTextsPdf());
  const std::string content = OnlyPageContent(in);
  ASSERT_FALSE(content.empty());
  const std::string picture = OnlyTemp("render_undo.png");
  const std::string render = "<Command Name='Render'><File>" + picture + "</File><Scale>0.5</Scale></Command>";
  const std::string marked = "<Command Name='Render'><File>" + picture +
                             "</File><Scale>0.5</Scale><ShowInvisibles/></Command>";
  enum Then { kUndo, kKeep, kRedo };
  const struct {
    const char* name;
    std::string edit;  // OID stands for the first text box
    std::vector<std::string> drawings;
    Then then;
  } cases[] = {
      {"delete, drawn, undone", "<Command Name='Delete Text' OID='OID' Pos='1' GlyphCount='2'/>", {render}, kUndo},
      {"insert, drawn twice with marks, undone", "<Command Name='Insert Text' OID='OID' Pos='2'><Text>xyz</Text></Command>",
       {render, marked}, kUndo},
      {"font size, drawn, undone",
       "<Command Name='Set Font Size' OID='OID' Pos='1' GlyphCount='4'><FontSize>24</FontSize></Command>", {render},
       kUndo},
      {"delete, drawn, kept", "<Command Name='Delete Text' OID='OID' Pos='0' GlyphCount='6'/>", {render},
       kKeep},
      {"delete, drawn, undone and redone", "<Command Name='Delete Text' OID='OID' Pos='0' GlyphCount='6'/>", {render},
       kRedo},
  };
  // The deletion saved without any drawing, for the kept and redone cases.
  ASSERT_EQ(loadDocument(&state, in), 0);
  RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>");
  const std::string plain_oid = FirstTextOid(last);
  ASSERT_FALSE(plain_oid.empty());
  RunOne("<Command Name='Delete Text' OID='" + plain_oid + "' Pos='0' GlyphCount='6'/>");
  const std::string plain = OnlyTemp("render_undo_plain.pdf");
  ASSERT_EQ(RunOne("<Command Name='SavePDF'><File>" + plain + "</File></Command>"), std::vector<std::string>{"OK"});
  const std::string deleted = OnlyPageContent(plain);
  ASSERT_NE(deleted, content);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(loadDocument(&state, in), 0);
    RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>");
    const std::string oid = FirstTextOid(last);
    ASSERT_FALSE(oid.empty());
    std::string edit = c.edit;
    edit.replace(edit.find("'OID'") + 1, 3, oid);
    XQDoc* engine = serverEngineDocument(&state);
    const int before = xqDocUndoCount(engine);
    RunOne(edit);
    for (const std::string& drawing : c.drawings) {
      EXPECT_EQ(RunOne(drawing), std::vector<std::string>{"OK"});
    }
    engine = serverEngineDocument(&state);
    const int steps = xqDocUndoCount(engine) - before;
    ASSERT_GT(steps, 0);
    if (c.then != kKeep) {
      for (int i = 0; i < steps; ++i) ASSERT_EQ(xqDocUndo(engine), 0) << i;
    }
    if (c.then == kRedo) {
      for (int i = 0; i < steps; ++i) ASSERT_EQ(xqDocRedo(engine), 0) << i;
      EXPECT_EQ(RunOne(render), std::vector<std::string>{"OK"});
    }
    const std::string out = OnlyTemp("render_undo_out.pdf");
    EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
    EXPECT_EQ(OnlyPageContent(out), c.then == kUndo ? content : deleted);
    std::remove(out.c_str());
  }
  // A page the engine wrote before keeps its galleys' records as well: the
  // file saved after an edit, a drawing and the undo is the file saved
  // with no edit at all (but for the numbers of its objects, as the
  // drawing's own numbered objects the save leaves out).
  auto file_text = [](const std::string& pdf) {
    const std::string qdf = OnlyTemp("render_undo_whole.qdf");
    ShellOutput("qpdf --qdf --object-streams=disable --static-id '" + pdf + "' '" + qdf + "' 2>/dev/null");
    std::ifstream read(qdf, std::ios::binary);
    std::string text, line;
    while (std::getline(read, line)) {
      if (line.rfind("%% Original object ID:", 0) != 0) text += line + "\n";
    }
    std::remove(qdf.c_str());
    return text;
  };
  const std::string unedited = OnlyTemp("render_undo_unedited.pdf"), out = OnlyTemp("render_undo_again.pdf");
  ASSERT_EQ(loadDocument(&state, plain), 0);
  ASSERT_EQ(RunOne("<Command Name='SavePDF'><File>" + unedited + "</File></Command>"), std::vector<std::string>{"OK"});
  ASSERT_EQ(loadDocument(&state, plain), 0);
  RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>");
  const std::string oid = FirstTextOid(last);
  ASSERT_FALSE(oid.empty());
  XQDoc* engine = serverEngineDocument(&state);
  const int before = xqDocUndoCount(engine);
  RunOne("<Command Name='Insert Text' OID='" + oid + "' Pos='2'><Text>more words to wrap the line</Text></Command>");
  EXPECT_EQ(RunOne(marked), std::vector<std::string>{"OK"});
  engine = serverEngineDocument(&state);
  while (xqDocUndoCount(engine) > before) ASSERT_EQ(xqDocUndo(engine), 0);
  ASSERT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
  EXPECT_EQ(OnlyPageContent(out), deleted);
  EXPECT_EQ(file_text(out), file_text(unedited));
  // Nor does the drawn page leave a record of its galley for the save of
  // another page's edit to write: the file is the one that edit alone makes.
  const std::string two = test::ServerData("two_pages.pdf");
  auto second_page_edited = [&](bool first_drawn, const std::string& to) {
    ASSERT_EQ(loadDocument(&state, two), 0);
    RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>");
    const std::string first = FirstTextOid(last);
    ASSERT_FALSE(first.empty());
    if (first_drawn) {
      XQDoc* doc = serverEngineDocument(&state);
      const int mark = xqDocUndoCount(doc);
      RunOne("<Command Name='Insert Text' OID='" + first + "' Pos='2'><Text>xyz</Text></Command>");
      EXPECT_EQ(RunOne(render), std::vector<std::string>{"OK"});
      doc = serverEngineDocument(&state);
      while (xqDocUndoCount(doc) > mark) ASSERT_EQ(xqDocUndo(doc), 0);
    }
    RunOne("<Command Name='Edit Page'><StartPage>2</StartPage></Command>");
    const std::string second = FirstTextOid(last);
    ASSERT_FALSE(second.empty());
    RunOne("<Command Name='Delete Text' OID='" + second + "' Pos='0' GlyphCount='3'/>");
    ASSERT_EQ(RunOne("<Command Name='SavePDF'><File>" + to + "</File></Command>"), std::vector<std::string>{"OK"});
  };
  second_page_edited(false, unedited);
  second_page_edited(true, out);
  EXPECT_EQ(file_text(out), file_text(unedited));
  std::remove(out.c_str());
  std::remove(unedited.c_str());
  std::remove(picture.c_str());
  std::remove(plain.c_str());
  std::remove(in.c_str());
}

// The darkest and the lightest pixel of a box of a PNG the Render
// command wrote, in page points of a page `height` points tall drawn at
// scale 1: 0 black, 765 white; {-1, -1} when the file does not read.
std::pair<int, int> RenderedInk(const std::string& png, int height, const int (&box)[4]) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png.c_str())) return {-1, -1};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return {-1, -1};
  }
  int darkest = 765, lightest = 0;
  for (int y = height - box[3]; y < height - box[1]; ++y) {
    for (int x = box[0]; x < box[2]; ++x) {
      if (x < 0 || y < 0 || uint32_t(x) >= image.width || uint32_t(y) >= image.height) continue;
      const uint8_t* p = &rgb[(size_t(y) * image.width + size_t(x)) * 3];
      darkest = std::min(darkest, p[0] + p[1] + p[2]);
      lightest = std::max(lightest, p[0] + p[1] + p[2]);
    }
  }
  return {darkest, lightest};
}

// A column of vertical writing, six glyphs of 30 points from (300, 700)
// down, with a bar over its third and fourth (640 down to 580), as a
// redaction's saved page has it.
std::string ColumnWithBarPdf() {
  const std::string content =
      "BT /F1 30 Tf 1 0 0 1 300 700 Tm <03980368035803600371034d> Tj ET\n0 g 285 580 30 60 re f\n";
  return OnePagePdf(content,
                    "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
                    "/DescendantFonts [6 0 R] >>",
                    "612 792",
                    {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
                     "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
                     "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
                     "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"});
}

// A line of 24-point text at (72, 700) over a grid of dots, each its own
// text object, more of them than a page's complexity limit lets its word
// list take (as a listing drawn glyph by glyph).
std::string PastTheComplexityLimitPdf() {
  std::string content = "BT /F1 24 Tf 72 700 Td (alpha bravo charlie) Tj ET\n";
  for (int i = 0; i < 20100; ++i) {
    content += "BT /F1 4 Tf " + std::to_string(72 + (i % 400) * 1.15).substr(0, 5) + " " +
               std::to_string(100 + (i / 400) * 4.5).substr(0, 5) + " Td (.) Tj ET\n";
  }
  return OnePagePdf(content, HelveticaFont());
}

// Render draws the edits of a page whose drawings follow columns of
// vertical writing, and of one past its complexity limit, without writing
// them into the page, as it draws any other: undone back to the page as
// read, the save leaves its content as the file has it, where the drawing
// had written the page (a bar over a column moved with its glyphs in the
// drawing, and the commit left it there). Kept and saved, a drawing after
// the save shows the edit too, and a save after that writes what the
// first wrote.
TEST_F(EditOnlyUndoTest, PagesOfColumnsOrPastTheComplexityLimitAreDrawnWithTheirEditsUnwritten) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string picture = OnlyTemp("drawn_apart.png");
  const std::string render = "<Command Name='Render'><File>" + picture + "</File><Scale>1</Scale></Command>";
  // What the edit shows in a box (left, bottom, right, top) of the page
  // that the file shows otherwise.
  enum Shows { kInk, kBlank, kSolid };
  struct Check {
    int box[4];
    Shows shows;
  };
  const struct {
    const char* name;
    std::string pdf;
    std::string edit;  // OID stands for the first text box
    std::vector<Check> checks;
  } cases[] = {
      // The glyphs go down a glyph: the last one below the column's old
      // foot, the bar down with them over the fifth.
      {"a column with a bar over it", ColumnWithBarPdf(),
       "<Command Name='Insert Text' OID='OID' Pos='0'><Text>\xE3\x82\x8F</Text></Command>",
       {{{288, 493, 312, 517}, kInk}, {{289, 553, 311, 577}, kSolid}}},
      // "alpha bravo " out: "charlie" alone at the line's start.
      {"past the complexity limit", PastTheComplexityLimitPdf(),
       "<Command Name='Delete Text' OID='OID' Pos='0' GlyphCount='12'/>", {{{150, 701, 270, 716}, kBlank}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("drawn_apart.pdf", c.pdf);
    const std::string content = OnlyPageContent(in);
    ASSERT_FALSE(content.empty());
    // Whether the drawing shows the edit in each box, or the file.
    auto drawn = [&](bool edited) {
      for (const Check& k : c.checks) {
        const auto [darkest, lightest] = RenderedInk(picture, 792, k.box);
        const bool ink = darkest < 300, solid = lightest < 150;
        const bool shown = k.shows == kInk ? ink : k.shows == kBlank ? !ink : solid;
        EXPECT_EQ(shown, edited) << k.box[0] << "," << k.box[1] << ": " << darkest << " to " << lightest;
      }
    };
    ASSERT_EQ(loadDocument(&state, in), 0);
    ASSERT_EQ(RunOne(render), std::vector<std::string>{"OK"});
    drawn(false);
    for (const bool undone : {true, false}) {
      SCOPED_TRACE(undone ? "undone" : "saved, drawn and saved again");
      ASSERT_EQ(loadDocument(&state, in), 0);
      // The listing of a page past its limit says so, as does a save's
      // listing of it again.
      const std::vector<std::string> listed =
          std::string(c.name) == "past the complexity limit" ? std::vector<std::string>{"Warning:15"} : std::vector<std::string>{"OK"};
      EXPECT_EQ(RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), listed);
      const std::string oid = FirstTextOid(last);
      ASSERT_FALSE(oid.empty());
      std::string edit = c.edit;
      edit.replace(edit.find("'OID'") + 1, 3, oid);
      XQDoc* engine = serverEngineDocument(&state);
      const int before = xqDocUndoCount(engine);
      ASSERT_EQ(RunOne(edit), std::vector<std::string>{"OK"});
      EXPECT_EQ(RunOne(render), std::vector<std::string>{"OK"});
      drawn(true);
      const std::string out = OnlyTemp("drawn_apart_out.pdf");
      const std::string save = "<Command Name='SavePDF'><File>" + out + "</File></Command>";
      if (undone) {
        engine = serverEngineDocument(&state);
        ASSERT_GT(xqDocUndoCount(engine), before);
        while (xqDocUndoCount(engine) > before) ASSERT_EQ(xqDocUndo(engine), 0);
        EXPECT_EQ(RunOne(save), listed);
        EXPECT_EQ(OnlyPageContent(out), content);
      } else {
        EXPECT_EQ(RunOne(save), listed);
        const std::string saved = OnlyPageContent(out);
        EXPECT_NE(saved, content);
        EXPECT_EQ(RunOne(render), std::vector<std::string>{"OK"});
        drawn(true);
        EXPECT_EQ(RunOne(save), listed);
        EXPECT_EQ(OnlyPageContent(out), saved);
      }
      std::remove(out.c_str());
    }
    std::remove(in.c_str());
  }
  std::remove(picture.c_str());
}

// The first drawing with a fill the page's opening lists.
std::string FirstFilledPathOid(ezxml_t opened) {
  for (ezxml_t o : test::PageObjects(opened)) {
    ezxml_t shape = ezxml_child(o, "Shape");
    if (test::AttrIs(o, "Type", "Path") && shape && ezxml_attr(shape, "Solid")) return ezxml_attr(o, "OID");
  }
  return "";
}

// A page whose content was not read in full is never written, a drawing
// no more than a save: Render draws it as it stands. Where an object was
// hidden on it since, the drawing still shows it, and the answer says so,
// naming the page; before, the drawing's commit took the page's changes
// away and answered OK. The save after it leaves the content as the file
// has it and names what it did not save.
TEST_F(EditOnlyUndoTest, APageNotReadInFullIsDrawnAsItStandsAndSaysWhatItDoesNotShow) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("drawn_unread.pdf", RuleBetweenTextsPdf());
  const std::string content = OnlyPageContent(in);
  const std::string picture = OnlyTemp("drawn_unread.png");
  const std::string render = "<Command Name='Render'><File>" + picture + "</File><Scale>1</Scale></Command>";
  const int rule[4] = {80, 690, 180, 692};
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "its rule hidden" : "nothing hidden");
    ASSERT_EQ(loadDocument(&state, in), 0);
    RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>");
    const std::string oid = FirstFilledPathOid(last);
    ASSERT_FALSE(oid.empty());
    if (hidden) {
      EXPECT_EQ(RunOne("<Command Name='HideOID'><OID>" + oid + "</OID></Command>"), std::vector<std::string>{"OK"});
    }
    XQPage* page = xqDocGetPage(serverEngineDocument(&state), 0);
    ASSERT_NE(page, nullptr);
    xqPageSetLoaded(page, true, false);  // as after a reading that stopped part-way
    xqPageRelease(page);
    const std::vector<std::string> drawn = RunOne(render);
    if (hidden) {
      EXPECT_EQ(drawn, std::vector<std::string>{"Warning:14"});
      const std::string said = ChildText(last, "Detail");
      EXPECT_EQ(said.rfind("Page 1: ", 0), 0u) << said;
      EXPECT_NE(said.find("could not be read in full"), std::string::npos) << said;
    } else {
      EXPECT_EQ(drawn, std::vector<std::string>{"OK"});
    }
    EXPECT_LT(RenderedInk(picture, 792, rule).second, 300) << "the rule as the file draws it";
    const std::string out = OnlyTemp("drawn_unread_out.pdf");
    RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>");
    EXPECT_EQ(OnlyPageContent(out), content);
    EXPECT_EQ(xqDocTakeLeftBehind(serverEngineDocument(&state)).find("Page 1: its content could not be read in full"),
              hidden ? 0u : std::string::npos);
    std::remove(out.c_str());
  }
  std::remove(picture.c_str());
  std::remove(in.c_str());
}

// An edit that failed leaves nothing for Render to draw or write: the
// drawing shows the page as the file has it, and a save after it leaves
// its content as it was. Text refused for a character no font shows put
// nothing in, yet its step stayed and the page was written again on the
// save. The same text without that character is drawn, and undone is not
// written either.
TEST_F(EditOnlyUndoTest, RenderAfterAFailedEditDrawsAndWritesNothingOfIt) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("drawn_failed.pdf", RuleBetweenTextsPdf());
  const std::string content = OnlyPageContent(in);
  const std::string picture = OnlyTemp("drawn_failed.png");
  const std::string render = "<Command Name='Render'><File>" + picture + "</File><Scale>1</Scale></Command>";
  // Past the end of "alpha bravo charlie", where "xyz" put in pushes it.
  const int past_the_line[4] = {177, 701, 200, 709};
  ASSERT_EQ(loadDocument(&state, in), 0);
  RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>");
  const std::string oid = FirstTextOid(last);
  ASSERT_FALSE(oid.empty());
  XQDoc* engine = serverEngineDocument(&state);
  const int before = xqDocUndoCount(engine);
  const std::string insert = "<Command Name='Insert Text' OID='" + oid + "' Pos='2'><Text>xyz";
  EXPECT_EQ(RunOne(insert + "&#x10FFFD;</Text></Command>"), std::vector<std::string>{"Error:19"});
  EXPECT_EQ(xqDocUndoCount(serverEngineDocument(&state)), before) << "a step that put nothing in";
  EXPECT_EQ(RunOne(render), std::vector<std::string>{"OK"});
  EXPECT_EQ(RenderedInk(picture, 792, past_the_line).first, 765);
  const std::string out = OnlyTemp("drawn_failed_out.pdf");
  const std::string save = "<Command Name='SavePDF'><File>" + out + "</File></Command>";
  EXPECT_EQ(RunOne(save), std::vector<std::string>{"OK"});
  EXPECT_EQ(OnlyPageContent(out), content);
  EXPECT_EQ(RunOne(insert + "</Text></Command>"), std::vector<std::string>{"OK"});
  EXPECT_EQ(RunOne(render), std::vector<std::string>{"OK"});
  EXPECT_LT(RenderedInk(picture, 792, past_the_line).first, 300);
  engine = serverEngineDocument(&state);
  while (xqDocUndoCount(engine) > before) ASSERT_EQ(xqDocUndo(engine), 0);
  EXPECT_EQ(RunOne(save), std::vector<std::string>{"OK"});
  EXPECT_EQ(OnlyPageContent(out), content);
  std::remove(out.c_str());
  std::remove(picture.c_str());
  std::remove(in.c_str());
}

// Real pages an edit and its undo gave back changed, with OK: the whole
// page written again from its objects drew rules a little off (a letter
// head's rules), or split a vertical column's word ("Hello" read as
// "Hell" and "o"). Undone, the page keeps the file's content and reads as
// the save without the edit; also where opening the page took a caption's
// underline in as the text's decoration, marking the page without a
// change counted (the table file).
TEST_F(EditOnlyUndoTest, CorpusPagesEditedAndUndoneReadAsTheSaveWithoutTheEdit) {
  KYV_REQUIRE_CORPUS();
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const struct {
    const char* file;
    int page;
  } cases[] = {
      {"plumber-issue-1054-example.pdf", 1},
      {"pdfium-vertical_text.pdf", 1},
      {"pysample-google-doc-document.pdf", 1},
      {"tabula-eu-002.pdf", 1},
  };
  for (const auto& c : cases) {
    const std::string in = kyv::testing::CorpusPath(c.file);
    const std::string page = std::to_string(c.page);
    const std::string plain = OnlyTemp("corpus_plain.pdf");
    ASSERT_EQ(loadDocument(&state, in), 0) << c.file;
    EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + plain + "</File></Command>"), std::vector<std::string>{"OK"});
    ASSERT_EQ(loadDocument(&state, in), 0) << c.file;
    RunOne("<Command Name='Edit Page'><StartPage>" + page + "</StartPage></Command>");
    const std::string oid = FirstTextOid(last);
    ASSERT_FALSE(oid.empty()) << c.file;
    XQDoc* engine = serverEngineDocument(&state);
    const int before = xqDocUndoCount(engine);
    RunOne("<Command Name='Delete Text' OID='" + oid + "' Pos='1' GlyphCount='2'/>");
    engine = serverEngineDocument(&state);
    ASSERT_GT(xqDocUndoCount(engine), before) << c.file;
    while (xqDocUndoCount(engine) > before) ASSERT_EQ(xqDocUndo(engine), 0) << c.file;
    const std::string out = OnlyTemp("corpus_undone.pdf");
    EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
    const std::string words = OnlyWords(plain, c.page);
    EXPECT_FALSE(words.empty()) << c.file;
    EXPECT_EQ(OnlyWords(out, c.page), words) << c.file;
    EXPECT_EQ(OnlyPageContent(out), OnlyPageContent(plain)) << c.file;
    std::remove(out.c_str());
    std::remove(plain.c_str());
  }
}

// Text placed and undone gives the page back as the file has it: the box
// the placing made goes with its text, and the page is not written again.
// The box stayed, empty, and the page was written again from its objects,
// with OK: much of a page drawn otherwise (the matrix file), rules and
// words moved. Redone, the text is back where it was placed. Each page is
// opened for editing first, as an editor does, or only placed on.
TEST_F(EditOnlyUndoTest, PlacedTextUndoneLeavesThePageAsTheFileHasIt) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string made = WriteTemp("only_place_undo.pdf", TwoGalleysPdf());
  const struct {
    const char* file;  // in the corpus, or null for the two galleys' page
    int page;
    bool opened;
  } cases[] = {
      {nullptr, 1, true},
      {nullptr, 1, false},
      {"pikepdf-ctm_cm.pdf", 1, true},
      {"tabula-should_detect_rulings.pdf", 1, true},
      {"plumber-issue-1054-example.pdf", 1, true},
      {"plumber-issue-71-duplicate-chars-2.pdf", 1, false},
      {"pdflib-us_constitution.pdf", 2, true},
      {"pypdf-GeoBase_NHNC1_Data_Model_UML_EN.pdf", 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file ? c.file : "two galleys") + (c.opened ? ", opened" : ""));
    if (c.file && !kyv::testing::HaveCorpus()) continue;
    const std::string in = c.file ? kyv::testing::CorpusPath(c.file) : made;
    const std::string page = std::to_string(c.page);
    const std::string plain = OnlyTemp("placed_plain.pdf");
    ASSERT_EQ(loadDocument(&state, in), 0);
    EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + plain + "</File></Command>"), std::vector<std::string>{"OK"});
    // Undone, redone and undone again the page is the file's; redone,
    // the text is back.
    for (const bool redone : {false, true}) {
      SCOPED_TRACE(redone ? "redone" : "undone");
      ASSERT_EQ(loadDocument(&state, in), 0);
      if (c.opened) RunOne("<Command Name='Edit Page'><StartPage>" + page + "</StartPage></Command>");
      XQDoc* engine = serverEngineDocument(&state);
      const int before = xqDocUndoCount(engine);
      EXPECT_EQ(RunOne("<Command Name='Place Text'><StartPage>" + page + "</StartPage><EndPage>" + page +
                       "</EndPage><Rect><Left>72</Left><Top>300</Top><Right>300</Right><Bottom>200</Bottom></Rect>"
                       "<String>Placed words here</String><FontName>Helvetica</FontName><Size>12</Size></Command>")
                    .size(),
                1u);
      engine = serverEngineDocument(&state);
      ASSERT_EQ(xqDocUndoCount(engine), before + 1);
      ASSERT_EQ(xqDocUndo(engine), 0);
      ASSERT_EQ(xqDocRedo(engine), 0);
      if (!redone) {
        ASSERT_EQ(xqDocUndo(engine), 0);
      }
      const std::string out = OnlyTemp("placed_out.pdf");
      EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
      if (redone) {
        const std::string text = ShellOutput("pdftotext -raw -f " + page + " -l " + page + " '" + out + "' - 2>/dev/null");
        EXPECT_NE(text.find("Placed words here"), std::string::npos) << text;
      } else {
        EXPECT_EQ(OnlyWords(out, c.page), OnlyWords(plain, c.page));
        if (c.page == 1) {
          EXPECT_EQ(OnlyPageContent(out), OnlyPageContent(plain));
        }
      }
      std::remove(out.c_str());
    }
    std::remove(plain.c_str());
  }
  std::remove(made.c_str());
}

// Set Bold on page 10 of the UML file reads the faces it needs; the file
// has an unembedded Arial and an embedded one of that name. Undone, the
// save wrote the unembedded font as "/PMDOBB+Arial" (a tag says the file
// holds a subset of it), so the reader took other metrics and the words
// moved, with OK.
TEST_F(EditOnlyUndoTest, BoldUndoneLeavesThePageAsTheFileHasIt) {
  KYV_REQUIRE_CORPUS();
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = kyv::testing::CorpusPath("pypdf-GeoBase_NHNC1_Data_Model_UML_EN.pdf");
  const int page = 10;
  const std::string plain = OnlyTemp("bold_plain.pdf");
  ASSERT_EQ(loadDocument(&state, in), 0);
  EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + plain + "</File></Command>"), std::vector<std::string>{"OK"});
  ASSERT_EQ(loadDocument(&state, in), 0);
  RunOne("<Command Name='Edit Page'><StartPage>" + std::to_string(page) + "</StartPage></Command>");
  const std::string oid = FirstTextOid(last);
  ASSERT_FALSE(oid.empty());
  RunOne("<Command Name='Set Bold' OID='" + oid + "' Pos='1' GlyphCount='4'>true</Command>");
  XQDoc* engine = serverEngineDocument(&state);
  while (xqDocUndoCount(engine) > 0) ASSERT_EQ(xqDocUndo(engine), 0);
  const std::string out = OnlyTemp("bold_undone.pdf");
  EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
  const std::string words = OnlyWords(plain, page);
  EXPECT_FALSE(words.empty());
  EXPECT_EQ(OnlyWords(out, page), words);
  std::remove(out.c_str());
  std::remove(plain.c_str());
}

// A page with an Arial the file does not embed (its /Widths only) and
// another Arial it embeds, in either order.
// The unembedded one's letters may be given other widths.
std::string TwoArialsPdf(bool embedded_first, int unembedded_width = 556) {
  std::ifstream ttf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(ttf)), std::istreambuf_iterator<char>());
  auto simple = [](int width) {
    std::string widths = "[278";
    for (int c = 33; c <= 126; ++c) widths += " " + std::to_string(width);
    widths += "]";
    return "/Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /LastChar 126 /Widths " + widths +
           " /Encoding /WinAnsiEncoding";
  };
  const std::string descriptor = "/Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-665 -325 2000 1040] "
                                 "/ItalicAngle 0 /Ascent 905 /Descent -212 /CapHeight 716 /StemV 80";
  const std::string unembedded = "<< " + simple(unembedded_width) + " /FontDescriptor << " + descriptor + " >> >>";
  const std::string embedded = "<< " + simple(556) + " /FontDescriptor << " + descriptor + " /FontFile2 7 0 R >> >>";
  const std::string content = "BT /F1 12 Tf 72 700 Td (alpha bravo charlie) Tj ET\n"
                              "BT /F2 12 Tf 72 400 Td (delta echo foxtrot) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream(content), embedded_first ? embedded : unembedded, embedded_first ? unembedded : embedded,
                  Stream(program, "/Length1 " + std::to_string(program.size()))});
}

// The fonts pdffonts lists: name and whether the file embeds it.
std::vector<std::pair<std::string, bool>> OnlyFonts(const std::string& pdf) {
  std::vector<std::pair<std::string, bool>> fonts;
  std::istringstream lines(ShellOutput("pdffonts '" + pdf + "' 2>/dev/null"));
  size_t emb = std::string::npos;
  for (std::string line; std::getline(lines, line);) {
    if (emb == std::string::npos) {
      emb = line.find(" emb ");
      if (emb != std::string::npos) ++emb;
      continue;
    }
    if (line.rfind("---", 0) == 0 || line.size() < emb + 3) continue;
    fonts.emplace_back(line.substr(0, line.find(' ')), line.compare(emb, 3, "yes") == 0);
  }
  return fonts;
}

// A font the engine only read (no glyph added, no program embedded) is
// written as the file had it: reading the faces for a bold gave the file's
// unembedded Arial a subset tag (its twin embeds another program) and
// marked it "/KyvFont true", also with the bold undone. A bold kept may
// bring fonts of its own, but no font the file does not embed is tagged.
TEST_F(EditOnlyUndoTest, ABoldReadsTheFilesFontsWithoutRenamingThem) {
  if (!OnlyTools() || !test::ToolOnPath("pdffonts")) GTEST_SKIP() << "poppler or qpdf missing";
  if (!std::ifstream("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu Sans";
  for (const bool embedded_first : {true, false}) {
    for (const bool undo : {true, false}) {
      SCOPED_TRACE(std::string(embedded_first ? "embedded first" : "unembedded first") + (undo ? ", undone" : ""));
      const std::string in = WriteTemp("only_two_arials.pdf", TwoArialsPdf(embedded_first));
      const std::string words = OnlyWords(in, 1);
      ASSERT_NE(words.find(">alpha<"), std::string::npos) << words;
      ASSERT_EQ(loadDocument(&state, in), 0);
      ASSERT_EQ(RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"),
                std::vector<std::string>{"OK"});
      const std::vector<std::string> oids = TextBoxOids(last);
      ASSERT_EQ(oids.size(), 2u);
      // The unembedded font's text.
      const std::string oid = oids[embedded_first ? 1 : 0];
      XQDoc* engine = serverEngineDocument(&state);
      const int before = xqDocUndoCount(engine);
      EXPECT_EQ(RunOne("<Command Name='Set Bold' OID='" + oid + "' Pos='0' GlyphCount='5'>true</Command>")[0], "OK");
      engine = serverEngineDocument(&state);
      if (undo) {
        while (xqDocUndoCount(engine) > before) ASSERT_EQ(xqDocUndo(engine), 0);
      }
      const std::string out = OnlyTemp("two_arials_out.pdf");
      EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
      const auto fonts = OnlyFonts(out);
      ASSERT_FALSE(fonts.empty());
      int arials = 0;
      for (const auto& [name, embedded] : fonts) {
        if (!embedded) {
          EXPECT_EQ(name.find('+'), std::string::npos) << name;
        }
        arials += name == "Arial";
      }
      const std::string qdf = ShellOutput("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
      if (undo) {
        // Both as the file named them, without the engine's mark.
        EXPECT_EQ(arials, 2);
        EXPECT_EQ(qdf.find("/KyvFont"), std::string::npos);
        EXPECT_EQ(OnlyWords(out, 1), words);
      } else {
        const std::string text = test::PdfText(out);
        EXPECT_NE(text.find("alpha bravo charlie"), std::string::npos) << text;
        EXPECT_NE(text.find("delta echo foxtrot"), std::string::npos) << text;
      }
      std::remove(out.c_str());
      std::remove(in.c_str());
    }
  }
}

// The words of a page as pdftotext reads them, each with its left and
// right edges.
std::vector<std::tuple<std::string, double, double>> OnlyWordEdges(const std::string& pdf) {
  std::vector<std::tuple<std::string, double, double>> words;
  std::istringstream lines(OnlyWords(pdf, 1));
  for (std::string line; std::getline(lines, line);) {
    const size_t x0 = line.find("xMin=\""), x1 = line.find("xMax=\""), open = line.find('>'),
                 close = line.rfind("</word>");
    if (x0 == std::string::npos || x1 == std::string::npos || open == std::string::npos || close == std::string::npos)
      continue;
    words.emplace_back(line.substr(open + 1, close - open - 1), std::atof(line.c_str() + x0 + 6),
                       std::atof(line.c_str() + x1 + 6));
  }
  return words;
}

// Two fonts named Arial, one embedded (letters 556 wide), one not (600):
// naming Arial for text set in either gave it the first one the document
// lists, so the text took the other one's widths (and glyphs), with OK.
// Set Font keeps each text in its own Arial, and Insert Text naming Arial
// sets the new letters in the Arial of the text they join.
TEST_F(EditOnlyUndoTest, NamingTheFontTextHasKeepsItsOwnOfTwoFontsOfThatName) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  if (!std::ifstream("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu Sans";
  for (const bool embedded_first : {true, false}) {
    for (const bool on_embedded : {true, false}) {
      SCOPED_TRACE(std::string(embedded_first ? "embedded first" : "unembedded first") +
                   (on_embedded ? ", embedded text" : ", unembedded text"));
      const std::string in = WriteTemp("only_two_arials_widths.pdf", TwoArialsPdf(embedded_first, 600));
      const auto before = OnlyWordEdges(in);
      ASSERT_EQ(before.size(), 6u);
      ASSERT_EQ(loadDocument(&state, in), 0);
      ASSERT_EQ(RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"),
                std::vector<std::string>{"OK"});
      const std::vector<std::string> oids = TextBoxOids(last);
      ASSERT_EQ(oids.size(), 2u);
      // The first text is set in the first font (F1).
      const int target = on_embedded == embedded_first ? 0 : 1;
      const double width = on_embedded ? 0.556 * 12 : 0.6 * 12;
      const std::string oid = oids[size_t(target)];
      EXPECT_EQ(RunOne("<Command Name='Set Font' OID='" + oid + "' Pos='0' GlyphCount='5'><FontName>Arial</FontName>"
                       "</Command>")[0],
                "OK");
      EXPECT_EQ(RunOne("<Command Name='Insert Text' OID='" + oid + "' Pos='0'><Text>zz </Text>"
                       "<FontName>Arial</FontName></Command>")[0],
                "OK");
      const std::string out = OnlyTemp("two_arials_widths_out.pdf");
      EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
      const auto after = OnlyWordEdges(out);
      ASSERT_EQ(after.size(), 7u);
      const size_t first = size_t(target) * 3;  // the target's words in the file
      const size_t zz = first;                  // the inserted word comes before them
      EXPECT_EQ(std::get<0>(after[zz]), "zz");
      EXPECT_NEAR(std::get<2>(after[zz]) - std::get<1>(after[zz]), 2 * width, 0.05);
      for (size_t w = 0; w < 3; ++w) {
        const auto& [word, x0, x1] = before[first + w];
        const auto& now = after[first + w + 1];
        EXPECT_EQ(std::get<0>(now), word);
        // Each word as wide as its font made it.
        EXPECT_NEAR(std::get<2>(now) - std::get<1>(now), x1 - x0, 0.05) << word;
      }
      std::remove(out.c_str());
      std::remove(in.c_str());
    }
  }
}

// Font dictionaries written inside another object (no object number of
// their own): the page's resources, a resources object, a form's resources.
std::string DirectFontsPdf(int where) {
  const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  const std::string times = "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>";
  const std::string content = "BT /F1 12 Tf 72 700 Td (alpha bravo charlie) Tj ET\n"
                              "BT /F1 12 Tf 72 400 Td (delta echo foxtrot) Tj ET\n";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"};
  switch (where) {
    case 0:  // inside the page
      objects.push_back(page + "<< /Font << /F1 " + helvetica + " >> >> >>");
      objects.push_back(Stream(content));
      break;
    case 1:  // inside a resources object
      objects.push_back(page + "5 0 R >>");
      objects.push_back(Stream(content));
      objects.push_back("<< /ProcSet [/PDF /Text] /Font << /F1 " + helvetica + " >> >>");
      break;
    default:  // inside the page and inside a form the page draws
      objects.push_back(page + "<< /Font << /F1 " + helvetica + " >> /XObject << /X1 5 0 R >> >> >>");
      objects.push_back(Stream(content + "q 1 0 0 1 72 200 cm /X1 Do Q\n"));
      objects.push_back(Stream("BT /F2 12 Tf 0 10 Td (golf hotel india) Tj ET\n",
                               "/Type /XObject /Subtype /Form /BBox [0 0 300 40] /Resources << /Font << /F2 " + times +
                                   " >> >>"));
      break;
  }
  return MakePdf(objects);
}

// A font dictionary written inside another object has no number to hold
// its reading marks by: the save wrote "/Name" and "/KyvFont true" into the
// file's own dictionaries. Each is written as the file had it, after a
// look only, or an edit undone, and the marks are back for the engine after
// the save (a second save writes the same).
TEST_F(EditOnlyUndoTest, AFontWrittenInsideAnotherObjectIsSavedWithoutTheReadingMarks) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (int where = 0; where < 3; ++where) {
    for (const bool bold : {false, true}) {
      SCOPED_TRACE("case " + std::to_string(where) + (bold ? ", bold undone" : ", opened"));
      const std::string in = WriteTemp("only_direct_fonts.pdf", DirectFontsPdf(where));
      const std::string words = OnlyWords(in, 1);
      ASSERT_NE(words.find(">alpha<"), std::string::npos) << words;
      ASSERT_EQ(loadDocument(&state, in), 0);
      ASSERT_EQ(RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"),
                std::vector<std::string>{"OK"});
      XQDoc* engine = serverEngineDocument(&state);
      if (bold) {
        const std::string oid = FirstTextOid(last);
        ASSERT_FALSE(oid.empty());
        const int before = xqDocUndoCount(engine);
        EXPECT_EQ(RunOne("<Command Name='Set Bold' OID='" + oid + "' Pos='0' GlyphCount='5'>true</Command>")[0], "OK");
        engine = serverEngineDocument(&state);
        while (xqDocUndoCount(engine) > before) ASSERT_EQ(xqDocUndo(engine), 0);
      }
      // What reading marked: the file's dictionaries, none of their own.
      auto marks = [&engine] {
        int n = 0;
        for (PDF::YzvFont* f = xqDocFontsHead(engine); f; f = f->next) {
          SDF::Obj* dict = f->GetSDFObj();
          if (dict && !dict->IsIndirect() && dict->FindObj("KyvFont")) ++n;
        }
        return n;
      };
      const int marked = marks();
      ASSERT_GT(marked, 0);
      // Twice by the engine (which keeps the document), then by the
      // command (which opens the saved file again).
      for (int save = 0; save < 3; ++save) {
        const std::string out = OnlyTemp("direct_fonts_out.pdf");
        if (save < 2) {
          EXPECT_EQ(xqDocSave(engine, out.c_str()), 0);
          EXPECT_EQ(marks(), marked) << "save " << save;
        } else {
          EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"),
                    std::vector<std::string>{"OK"});
        }
        const std::string qdf = ShellOutput("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
        ASSERT_NE(qdf.find("/Helvetica"), std::string::npos);
        EXPECT_EQ(qdf.find("/KyvFont"), std::string::npos) << "save " << save;
        EXPECT_EQ(qdf.find("/Name /Helvetica"), std::string::npos) << "save " << save;
        EXPECT_EQ(qdf.find("/Name /Times"), std::string::npos) << "save " << save;
        EXPECT_EQ(OnlyWords(out, 1), words) << "save " << save;
        std::remove(out.c_str());
      }
      std::remove(in.c_str());
    }
  }
}

// Edits that keep nothing to undo: undoing after one answers that its
// change stays, naming the page, where it undid the page's earlier
// deletion in its place and said OK of a page still changed. The earlier
// step goes with it (put back over the change, it would undo it in part),
// and the saved page holds both edits.
TEST_F(EditOnlyUndoTest, UndoingAfterAnEditThatKeptNothingSaysWhatStaysChanged) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* name;
    const char* command;  // "%s": the second box's OID
    const char* stays;    // named in the undo's message
    const char* saved;    // in the saved text, or null
    const char* gone;     // not in the saved text, or null
  };
  const Case cases[] = {
      {"replace",
       "<Command Name='Replace Text'><Replace><From><Text>india</Text></From><To><Text>INDIA longer</Text></To>"
       "</Replace></Command>",
       "the replaced text", "INDIA longer", nullptr},
      {"delete object", "<Command Name='DeleteObject'><OID>%s</OID></Command>", "the deleted objects", nullptr,
       "india"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("only_unkept.pdf", TwoGalleysPdf());
    ASSERT_EQ(loadDocument(&state, in), 0);
    ASSERT_EQ(RunOne("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
    const std::vector<std::string> oids = TextBoxOids(last);
    ASSERT_EQ(oids.size(), 2u);
    XQDoc* engine = serverEngineDocument(&state);
    const int before = xqDocUndoCount(engine);
    EXPECT_EQ(RunOne("<Command Name='Delete Text' OID='" + oids[0] + "' Pos='0' GlyphCount='6'/>"),
              std::vector<std::string>{"OK"});
    ASSERT_GT(xqDocUndoCount(engine), before);
    std::string command = c.command;
    if (const size_t at = command.find("%s"); at != std::string::npos) command.replace(at, 2, oids[1]);
    const std::vector<std::string> statuses = RunOne(command);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses[0], "OK");
    ASSERT_EQ(xqDocUndo(engine), kXQUndoNotGivenBack);
    const std::string message = yzvErrorMessage();
    EXPECT_NE(message.find("Page 1"), std::string::npos) << message;
    EXPECT_NE(message.find(c.stays), std::string::npos) << message;
    yzvErrorClear();
    // The deletion before it is not undone over the change.
    EXPECT_EQ(xqDocUndoCount(engine), before);
    const std::string out = OnlyTemp("unkept_out.pdf");
    EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
    const std::string text = test::PdfText(out);
    EXPECT_EQ(text.find("alpha"), std::string::npos) << text;
    EXPECT_NE(text.find("bravo charlie"), std::string::npos) << text;
    if (c.saved) {
      EXPECT_NE(text.find(c.saved), std::string::npos) << text;
    }
    if (c.gone) {
      EXPECT_EQ(text.find(c.gone), std::string::npos) << text;
    }
    std::remove(out.c_str());
    std::remove(in.c_str());
  }
}

// Text placed over every page of a file is one step: undone once, no page
// keeps it, where each page had a step of its own and one undo took the
// text off the last page alone.
TEST_F(EditOnlyUndoTest, PlacedTextOverSeveralPagesIsUndoneAtOnce) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
                           "/Resources << /Font << /F1 6 0 R >> >> >>";
  const std::string in = WriteTemp(
      "only_place_pages.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page, page,
               Stream("BT /F1 12 Tf 72 700 Td (alpha bravo charlie delta) Tj ET\n"),
               HelveticaFont()}));
  ASSERT_EQ(loadDocument(&state, in), 0);
  XQDoc* engine = serverEngineDocument(&state);
  const int before = xqDocUndoCount(engine);
  EXPECT_EQ(RunOne("<Command Name='Place Text'><Rect><Left>72</Left><Top>300</Top><Right>300</Right>"
                   "<Bottom>200</Bottom></Rect><String>Placed words here</String><FontName>Helvetica</FontName>"
                   "<Size>12</Size></Command>"),
            std::vector<std::string>{"OK"});
  engine = serverEngineDocument(&state);
  EXPECT_EQ(xqDocUndoCount(engine), before + 1);
  ASSERT_EQ(xqDocUndo(engine), 0);
  const std::string out = OnlyTemp("place_pages_out.pdf");
  EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
  const std::string text = test::PdfText(out);
  EXPECT_EQ(text.find("Placed"), std::string::npos) << text;
  EXPECT_NE(text.find("alpha bravo charlie delta"), std::string::npos) << text;
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// A "cm" set inside a text object, before a table row's label and its
// figure, two galleys of one string array: the edited label is written
// before the rest of the object, which stays. The label stands where the
// editor sets it, under the same matrix as the figure, and the figure
// stays where it was.
TEST_F(EditOnlyChangedTest, AMatrixSetInsideATextObjectPlacesTheLabelWrittenBeforeTheObjectsRest) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Heading line of the page) Tj ET\n"
      "BT /F1 8 Tf 1 0 0 1 50 300 cm 1 0 0 1 0 60 Tm [(Aged 15 and older)-20000(230,391)] TJ ET\n";
  const std::string in = WriteTemp(
      "only_cm_in_text.pdf",
      OnePagePdf(content, HelveticaFont()));
  const std::string out = OnlyTemp("only_cm_in_text_out.pdf");
  std::remove(out.c_str());
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>"
                                     "older</Text></From><To><Text>OLDER</Text></To></Replace></Command>"
                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  auto at = [](const std::vector<test::WordBox>& words, const std::string& text) -> const test::WordBox* {
    for (const test::WordBox& w : words) {
      if (w.text == text) return &w;
    }
    return nullptr;
  };
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  for (const auto& [was, now] : {std::pair<const char*, const char*>{"Aged", "Aged"}, {"older", "OLDER"},
                                 {"230,391", "230,391"}, {"Heading", "Heading"}}) {
    SCOPED_TRACE(now);
    const test::WordBox* a = at(before, was);
    const test::WordBox* b = at(after, now);
    ASSERT_TRUE(a && b) << test::PdfText(out);
    EXPECT_NEAR(b->xMin, a->xMin, 0.5);
    EXPECT_NEAR(b->yMax, a->yMax, 0.5);
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A longer replacement wraps the first galley's text to a third line, past
// its frame's foot, with free room below (the next galley is 300 points
// down): the box takes the line, which is drawn, and the result is clean.
TEST_F(EditOnlyChangedTest, ALongerReplacementGrowsItsBoxIntoFreeRoomAndShowsEveryLine) {
  if (!OnlyTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("only_grow.pdf", TwoGalleysPdf());
  const std::string out = OnlyTemp("only_grow_out.pdf");
  std::remove(out.c_str());
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>"
                                     "bravo</Text></From><To><Text>bravo bravo bravo bravo</Text></To></Replace>"
                                     "</Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  test::XmlTree root = ParseResults(run.results);
  for (ezxml_t r : Results(root.get())) EXPECT_EQ(ChildText(r, "Status"), "OK") << run.results;
  // The lowest line of the first galley, and ink there.
  double lowest = 0;
  int bravos = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    bravos += w.text == "bravo";
    if (w.yMax < 792 - 500) lowest = std::max(lowest, w.yMax);
  }
  EXPECT_EQ(bravos, 4);
  ASSERT_GT(lowest, 792 - 686 + 14) << "no third line";
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(test::ReadAll(out));
  ASSERT_FALSE(page.pixels.empty());
  int ink = 0;
  for (int y = int(lowest) - 8; y < int(lowest); ++y) {
    for (int x = 72; x < 300; ++x) ink += page.Inside(x, y) && page.At(x, y)[0] < 128;
  }
  EXPECT_GT(ink, 20) << out << ": the third line is not drawn";
  std::remove(in.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

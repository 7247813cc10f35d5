// "Replace Text", "Translate Export" and "Translate Import" through the
// command server, over the find and translation fixtures; a committed
// command file with its expected statuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/ReplaceOptions.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/FindText.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/PageTextScan.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqhyphenwords.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllinesover.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtranslate.h"
#include "SDF/CacheIdentifier.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/PageTreeWalker.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqreplacedict.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqfragment.h"
#include "Qestra/xqd/xqpage.h"
#include "../vadrel2/FindFixture.h"
#include "../vadrel2/Type3Fixture.h"
#include "ServerFixture.h"
#include "support/CommandLine.h"
#include "support/Corpus.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

// The command's own answer is OK, or warns only that letters a field's
// font lacked were set in a fallback font (a fixture's subset holds only
// the letters of its own text), each warning naming them.
::testing::AssertionResult OkOrOnlyFellBack(ezxml_t result) {
  const std::vector<std::string> statuses = test::Statuses(result);
  if (statuses == std::vector<std::string>{"OK"}) return ::testing::AssertionSuccess();
  if (statuses.empty()) return ::testing::AssertionFailure() << "no status";
  for (const std::string& s : statuses) {
    if (s != "Warning:50") return ::testing::AssertionFailure() << "status " << s;
  }
  for (ezxml_t d = ezxml_child(result, "Detail"); d; d = d->next) {
    const std::string text = d->txt ? d->txt : "";
    if (text.rfind("Character", 0) != 0 || text.find(" not available in font ") == std::string::npos ||
        text.find(": set with font ") == std::string::npos) {
      return ::testing::AssertionFailure() << "warning " << text;
    }
  }
  return ::testing::AssertionSuccess();
}

using test::ChildText;
using test::Commands;
using test::CourierFont;
using test::CourierWidths;
using test::HelveticaFont;
using test::MakePdf;
using test::OnePagePdf;
using test::ParseResults;
using test::PlainCourierFont;
using test::ReadAll;
using test::Results;
using test::ServerTest;
using test::ShellOutput;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

std::string FindData(const std::string& name) {
  return std::string(KYV_TEST_DATA_DIR) + "/../Qestra/vadrel2/find_fixtures/" + name;
}
std::string CommandData(const std::string& name) {
  return std::string(KYV_TEST_DATA_DIR) + "/../Qestra/pelmorserver/find_commands/" + name;
}

// The commands that import `xliff` and save the result as `out`.
std::string ImportThenSave(const std::string& xliff, const std::string& out) {
  return "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command><Command Name=\"SavePDF\"><File>" +
         out + "</File></Command>";
}

// Writes the exported XLIFF to `path` with its first empty target given
// as `element` (the whole target element).
::testing::AssertionResult WriteFirstTarget(const std::string& path, std::string xliff, const std::string& element) {
  const size_t at = xliff.find("<target/>");
  if (at == std::string::npos) return ::testing::AssertionFailure() << "no empty target in " << xliff;
  xliff.replace(at, 9, element);
  std::ofstream(path, std::ios::binary) << xliff;
  return ::testing::AssertionSuccess();
}

std::string Fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
      text.replace(at, key.size(), value);
    }
  }
  return text;
}

// What a shell command writes to its standard output.

std::string PdfText(const std::string& pdf) { return ShellOutput("pdftotext -q '" + pdf + "' -"); }

// The page's text as pdftotext reads it, its words one space apart.
std::string SpacedText(const std::string& pdf) {
  std::string words;
  for (char ch : PdfText(pdf)) {
    if (!std::isspace(static_cast<unsigned char>(ch))) {
      words += ch;
    } else if (!words.empty() && words.back() != ' ') {
      words += ' ';
    }
  }
  return words;
}

// The first word pdftotext finds with the text, or one at -1 with none.
test::WordBox WordAt(const std::string& pdf, const std::string& text) {
  for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
    if (w.text == text) return w;
  }
  return test::WordBox{-1, -1, -1, -1, -1, ""};
}

// The fonts of the file as pdffonts lists them, one a line.
std::string FontList(const std::string& pdf) { return ShellOutput("pdffonts '" + pdf + "' 2>/dev/null"); }

bool Tools() { return std::system("command -v pdftotext >/dev/null 2>&1 && command -v qpdf >/dev/null 2>&1") == 0; }

TEST_F(ServerTest, TheCommittedReplaceAndTranslateCommandFileGivesItsExpectedStatuses) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string out = TempPath("cmd_replaced.pdf"), xliff = TempPath("cmd_export.xlf");
  const std::string xml = Fill(ReadAll(CommandData("replace_translate.xml")),
                               {{"@FIND@", FindData("find.pdf")}, {"@OUT@", out}, {"@XLIFF@", xliff},
                                {"@MISSING@", "/nonexistent/t.xlf"}});
  const ServerRun run = Run(xml);
  ASSERT_EQ(run.status, 0);
  auto root = ParseResults(run.results);
  std::ostringstream got;
  for (ezxml_t r : Results(root.get())) {
    const char* name = ezxml_attr(r, "Name");
    got << (name ? name : ChildText(r, "Name"));
    for (const std::string& s : Statuses(r)) got << " " << s;
    got << "\n";
  }
  EXPECT_EQ(got.str(), ReadAll(CommandData("replace_translate.expected")));
  const std::string text = PdfText(out);
  EXPECT_EQ(text.find("the cat"), std::string::npos) << text;
  EXPECT_NE(text.find("the dog and the dog before the dog sleeps"), std::string::npos) << text;
  EXPECT_EQ(text.find("marker"), std::string::npos);
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  const std::string exported = ReadAll(xliff);
  EXPECT_EQ(exported.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(exported.find("<trans-unit id='p2-"), std::string::npos);
  EXPECT_EQ(exported.find("<trans-unit id='p3-"), std::string::npos);
  EXPECT_NE(exported.find("</xliff>"), std::string::npos);
  std::remove(out.c_str());
  std::remove(xliff.c_str());
}

// With run-around on, a run-around pass that fails as a page is converted
// (its capture of the text fails as a failed allocation does) leaves the
// page converted without it: "Edit Page" and "Replace Text" go on, and
// each says in a warning, not an OK, that run-around was not applied.
TEST_F(ServerTest, ARunAroundThatFailsAtConversionIsAWarningAndTheEditGoesOn) {
  // Lines ending mid-sentence beside a sidebar, whose breaks the pass
  // takes out so that the sentence flows on around it.
  std::string content;
  const char* beside[] = {"Cells grow and divide into new forms of life", "which move along the wall before the",
                          "membrane closes and the tissue takes its"};
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (" + beside[k] + ") Tj ET\n";
  }
  content += "BT /F1 10 Tf 72 640 Td (shape in the first weeks of growth when the cells stop dividing and the tissue sets "
             "its final form.) Tj ET\n";
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 9 Tf 410 " + std::to_string(704 - 14 * k) + " Td (The effect was passed on to sons) Tj ET\n";
  }
  const std::string in = WriteTemp("cmd_runaround_fails.pdf",
                                   OnePagePdf(content, HelveticaFont()));
  struct Case {
    const char* command;
    const char* replaced;  // the count the result gives, or none
  } cases[] = {{"<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>", nullptr},
               {"<Command Name=\"Replace Text\"><Replace><From><Text>cells</Text></From><To><Text>tissues</Text></To>"
                "</Replace></Command>",
                "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const uint8_t was = xqSetDoRunaround(0);
    xqUndoFailCaptureAfter(0);
    const ServerRun run =
        Run(Commands("<Command Name=\"Set State\"><DoRunaround>1</DoRunaround></Command>" + std::string(c.command), in));
    xqUndoFailCaptureAfter(-1);
    xqSetDoRunaround(was);
    ASSERT_EQ(run.status, 0) << run.results;
    auto root = ParseResults(run.results);
    const auto results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"Warning:15"}) << run.results;
    EXPECT_NE(run.results.find("Run-around not applied"), std::string::npos) << run.results;
    if (c.replaced) {
      EXPECT_EQ(ChildText(results[2], "Replaced"), c.replaced) << run.results;
    }
  }
}

// Text set again by other commands on such a page does not run around the
// sidebar it meets either: an insertion, a size change, an import and a
// box set anew in a new frame each say so with the same warning, where
// they said OK; the edit still goes in.
TEST_F(ServerTest, TextSetAgainWithoutTheRunAroundAskedForSaysSo) {
  std::string content;
  const char* beside[] = {"Cells grow and divide into new forms of life", "which move along the wall before the",
                          "membrane closes and the tissue takes its"};
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (" + beside[k] + ") Tj ET\n";
  }
  content += "BT /F1 10 Tf 72 640 Td (shape in the first weeks of growth when the cells stop dividing and the tissue sets "
             "its final form.) Tj ET\n";
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 9 Tf 410 " + std::to_string(704 - 14 * k) + " Td (The effect was passed on to sons) Tj ET\n";
  }
  const std::string in = WriteTemp("cmd_runaround_set_again.pdf",
                                   OnePagePdf(content, HelveticaFont()));
  // The paragraph's box: the first text box the page lists.
  const ServerRun listed = RunEditPage(in);
  const std::string oid = test::FirstTextOid(listed.results);
  ASSERT_FALSE(oid.empty()) << listed.results;
  const std::string xliff = TempPath("cmd_runaround_set_again.xlf");
  {
    const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_TRUE(WriteFirstTarget(
        xliff, ReadAll(xliff), "<target>Cells grow and split into new forms of life which move along the wall</target>"));
  }
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  struct Case {
    const char* what;
    std::string commands;  // run after "Set State"; the last one's result is read
  } cases[] = {
      {"Insert Text", edit + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>New </Text></Command>"},
      {"Set Font Size",
       edit + "<Command Name=\"Set Font Size\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"5\"><FontSize>12</FontSize>"
              "</Command>"},
      {"Translate Import", "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"},
      {"TransformToRect", edit + "<Command Name=\"TransformToRect\"><OID>" + oid + "</OID><Rect><Left>72</Left>"
                                 "<Bottom>620</Bottom><Right>520</Right><Top>712</Top></Rect></Command>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool failing : {false, true}) {
      SCOPED_TRACE(failing ? "run-around failed" : "run-around applied");
      const uint8_t was = xqSetDoRunaround(0);
      if (failing) xqUndoFailCaptureAfter(0);
      const ServerRun run =
          Run(Commands("<Command Name=\"Set State\"><DoRunaround>1</DoRunaround></Command>" + c.commands, in));
      xqUndoFailCaptureAfter(-1);
      xqSetDoRunaround(was);
      ASSERT_EQ(run.status, 0) << run.results;
      auto root = ParseResults(run.results);
      const auto results = Results(root.get());
      ASSERT_GE(results.size(), 3u) << run.results;
      const ezxml_t last = results.back();
      const std::vector<std::string> statuses = Statuses(last);
      const bool warned = std::find(statuses.begin(), statuses.end(), "Warning:15") != statuses.end();
      EXPECT_EQ(warned, failing) << run.results;
      if (failing) {
        EXPECT_EQ(ChildText(last, "Detail").rfind("Page 1: Run-around not applied", 0), 0u) << run.results;
        EXPECT_EQ(std::find(statuses.begin(), statuses.end(), "Error"), statuses.end()) << run.results;
      }
    }
  }
  std::remove(xliff.c_str());
  std::remove(in.c_str());
}

// A whole word after an elided article or pronoun stands whole: French
// "d'acidose" holds the word "acidose", as "qu'elle" holds "elle"; a
// longer word before the apostrophe ("aujourd'hui", "O'Brien" with "O" no
// elision) or letters after the match's ("acidose'nt") keep it in one word,
// but for a possessive's "'s" ("acidose's" holds "acidose").
TEST_F(ServerTest, AWholeWordAfterAnElidedWordIsFound) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (l'acidose, d\222acidose, L'acidose et acidose.) Tj ET\n"
      "BT /F1 12 Tf 72 680 Td (qu'elle, aujourd'hui, O'hui, acidose's, acidose'nt, xd'acidose.) Tj ET\n";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       Stream(content), HelveticaFont()});
  const std::string in = WriteTemp("cmd_elided.pdf", pdf);
  struct Case {
    const char* word;
    const char* replaced;
  } cases[] = {{"acidose", "5"}, {"elle", "1"}, {"hui", "0"}};
  for (const Case& c : cases) {
    const auto [run, root, results] = RunParsed(Commands(std::string("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>") +
                                                             c.word + "</Text></From><To><Text>X</Text></To></Replace></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 2u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), c.replaced) << c.word << run.results;
  }
  std::remove(in.c_str());
}

// A page another editor left with an empty list of paragraph ids: an
// export in one run numbers its paragraph, and an import in the next finds
// it (the empty list read as ids given, the import found no paragraph).
TEST_F(ServerTest, APageWithAnEmptyIdListImportsWhatItsExportGave) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R /FIDArray [] "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       Stream("BT /F1 12 Tf 72 700 Td (Words of the first paragraph.) Tj ET\n"),
       HelveticaFont()});
  const std::string in = WriteTemp("cmd_empty_ids.pdf", pdf);
  const std::string xliff = TempPath("cmd_empty_ids.xlf"), out = TempPath("cmd_empty_ids_out.pdf");
  {
    const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_TRUE(WriteFirstTarget(xliff, ReadAll(xliff), "<target>Other words in their place.</target>"));
  }
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                                           "</File></Command>",
                                                       in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Imported"), "1") << run.results;
  EXPECT_NE(PdfText(out).find("Other words in their place."), std::string::npos) << run.results;
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

TEST_F(ServerTest, ReplaceTextChangesOnlyTextOfTheLookFromGives) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (A black cat here.) Tj ET\n"
      "q BT 1 0 0 rg /F2 12 Tf 72 640 Td (A red cat here.) Tj ET Q\n"
      "BT /F1 20 Tf 72 560 Td (A big cat here.) Tj ET\n";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
       Stream(content), HelveticaFont(),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"});
  const std::string in = WriteTemp("cmd_looks.pdf", pdf);
  struct Case {
    const char* from;  // the format children of "From"
    const char* text;  // the saved text, words joined
  } cases[] = {
      {"<FontName>Times-Roman</FontName>", "A black cat here. A red dog here. A big cat here."},
      {"<FillColour col1=\"255\" col2=\"0\" col3=\"0\"/>", "A black cat here. A red dog here. A big cat here."},
      {"<FontSize>20</FontSize>", "A black cat here. A red cat here. A big dog here."},
      {"<FontName>Helvetica</FontName><FontSize>12</FontSize>", "A black dog here. A red cat here. A big cat here."},
  };
  for (const Case& c : cases) {
    const std::string out = TempPath("cmd_looks_out.pdf");
    const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>cat</Text>" +
                                                             std::string(c.from) +
                                                             "</From><To><Text>dog</Text></To></Replace></Command>"
                                                             "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "1") << c.from << run.results;
    std::istringstream words(PdfText(out));
    std::string joined;
    for (std::string w; words >> w;) joined += (joined.empty() ? "" : " ") + w;
    EXPECT_EQ(joined, c.text) << c.from;
    std::remove(out.c_str());
  }
}

// Tagged pages often move the pen with a "cm" just before a marked-content
// operator. A replace rewrites the page: every word, the replaced ones and
// the rest, stays where it was drawn.
TEST_F(ServerTest, ReplaceKeepsWordsPlacedByATransformBeforeAMark) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "q 1 0 0 -1 0 800 cm q 1 0 0 1 42 33 cm\n"
      "/Span << /MCID 0 >> BDC\nBT /F1 12 Tf 1 0 0 -1 12 100 Tm (Kept words here) Tj ET\nEMC\n"
      "1 0 0 1 0 200 cm /P << /MCID 1 >> BDC\nEMC\n"
      "/Span << /MCID 2 >> BDC\nBT /F1 12 Tf 1 0 0 -1 12 100 Tm (A black cat here.) Tj ET\nEMC\n"
      "1 0 0 1 0 -200 cm Q Q\n";
  const std::string in = WriteTemp(
      "cmd_marked_cm.pdf",
      OnePagePdf(content,
                 HelveticaFont(),
                 "400 800"));
  const std::string out = TempPath("cmd_marked_cm_out.pdf");
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>cat</Text></From>"
                                                       "<To><Text>dog</Text></To></Replace></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                       in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Replaced"), "1") << run.results;
  std::map<std::string, test::WordBox> before, after;
  for (const test::WordBox& w : test::PdfWordBoxes(in)) before[w.text] = w;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) after[w.text] = w;
  ASSERT_TRUE(after.count("dog")) << PdfText(out);
  for (const char* word : {"Kept", "here", "A", "black"}) {
    ASSERT_TRUE(before.count(word) && after.count(word)) << word << PdfText(out);
    EXPECT_NEAR(after[word].yMin, before[word].yMin, 0.5) << word;
  }
  for (const char* word : {"Kept", "A", "black"}) EXPECT_NEAR(after[word].xMin, before[word].xMin, 0.5) << word;
  EXPECT_NEAR(after["dog"].xMin, before["cat"].xMin, 0.5);
  std::remove(out.c_str());
}

// No server command undoes: Replace Text over a long file keeps no match's
// box for undo (each insertion keeps only its own line aside), so the
// characters captured stay below the file's text however many matches each
// page holds, and every match is replaced.
TEST_F(ServerTest, ReplaceTextOverAFileCapturesNoPageTextForUndo) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = FindData("pages50.pdf");
  size_t text_chars = 0;
  const std::string original = PdfText(in);
  for (char c : original) text_chars += (c & 0xC0) != 0x80 ? 1 : 0;
  ASSERT_GT(text_chars, 10000u);
  const std::string out = TempPath("cmd_no_undo_out.pdf");
  const int64_t before = xqUndoCapturedChars();
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>"
                                     "alpha</Text></From><To><Text>omega</Text></To></Replace></Command>"
                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  const int64_t captured = xqUndoCapturedChars() - before;
  ASSERT_EQ(run.status, 0);
  auto root = ParseResults(run.results);
  const auto results = Results(root.get());
  ASSERT_EQ(results.size(), 3u) << run.results;
  const int replaced = std::atoi(ChildText(results[1], "Replaced").c_str());
  EXPECT_GT(replaced, 200) << run.results;
  EXPECT_LE(captured, int64_t(text_chars)) << replaced << " matches";
  auto count = [](const std::string& text, const std::string& word) {
    int n = 0;
    std::istringstream words(text);
    for (std::string w; words >> w;) {
      while (!w.empty() && !std::isalpha(static_cast<unsigned char>(w.back()))) w.pop_back();
      for (char& c : w) c = char(std::tolower(static_cast<unsigned char>(c)));
      n += w == word ? 1 : 0;
    }
    return n;
  };
  const std::string after = PdfText(out);
  EXPECT_EQ(count(after, "alpha"), 0);
  EXPECT_EQ(count(after, "omega"), count(original, "alpha") + count(original, "omega"));
  EXPECT_EQ(count(original, "alpha"), replaced);
  std::remove(out.c_str());
}

// The server searches each page with a find of its own: the codes the
// pages' quick tests learn of the document's font are kept over the
// command's pages, so fifty pages of one font ask for few more codes than
// the first page alone.
TEST_F(ServerTest, ReplaceTextAsksTheFontsCodesOnceOverTheCommandsPages) {
  const std::string in = FindData("pages50.pdf");
  auto decoded = [&](const std::string& range) {
    const int64_t before = yzvPageScanCodesDecoded();
    const ServerRun run = Run(Commands("<Command Name=\"Replace Text\">" + range +
                                       "<WholeWords>1</WholeWords><Replace><From><Text>zebra</Text></From>"
                                       "<To><Text>horse</Text></To></Replace></Command>",
                                       in));
    EXPECT_EQ(run.status, 0);
    return yzvPageScanCodesDecoded() - before;
  };
  const int64_t first_page = decoded("<StartPage>1</StartPage><EndPage>1</EndPage>");
  const int64_t all_pages = decoded("");
  ASSERT_GT(first_page, 0);
  EXPECT_LT(all_pages, 3 * first_page) << first_page << " codes for the first page";
}

// A replace right before a save writes each page into its content as it
// leaves it and lets the page go, for the save opens the file it writes in
// the document's place: the file saved is the one a replace with another
// command between it and the save gives, word for word and box for box.
TEST_F(ServerTest, AReplaceRightBeforeASaveSavesWhatAReplaceFollowedByAnotherCommandSaves) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = FindData("pages50.pdf");
  const std::string replace =
      "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords>"
      "<Replace><From><Text>alpha</Text></From><To><Text>omega</Text></To></Replace>"
      "<Replace><From><Text>bravo</Text></From><To><Text>BRAVISSIMO</Text></To></Replace></Command>";
  std::vector<test::WordBox> words[2];
  std::string replaced[2];
  for (int between = 0; between < 2; ++between) {
    const std::string out = TempPath("cmd_before_save_" + std::to_string(between) + ".pdf");
    const auto [run, root, results] = RunParsed(Commands(replace + (between ? "<Command Name=\"Version\"/>" : "") +
                                                             "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), size_t(3 + between)) << run.results;
    replaced[between] = ChildText(results[1], "Replaced");
    EXPECT_EQ(Statuses(results.back()), std::vector<std::string>{"OK"}) << run.results;
    words[between] = test::PdfWordBoxes(out);
    std::remove(out.c_str());
  }
  EXPECT_GT(std::atoi(replaced[0].c_str()), 300);
  EXPECT_EQ(replaced[0], replaced[1]);
  ASSERT_EQ(words[0].size(), words[1].size());
  int changed = 0;
  for (size_t i = 0; i < words[0].size(); ++i) {
    const test::WordBox& a = words[0][i];
    const test::WordBox& b = words[1][i];
    ASSERT_EQ(a.text, b.text) << i;
    EXPECT_NEAR(a.xMin, b.xMin, 0.01) << a.text << " on page " << a.page;
    EXPECT_NEAR(a.yMin, b.yMin, 0.01) << a.text << " on page " << a.page;
    EXPECT_NEAR(a.xMax, b.xMax, 0.01) << a.text << " on page " << a.page;
    changed += a.text.find("mega") != std::string::npos || a.text.find("RAVISSIMO") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(std::to_string(changed), replaced[0]);
}

// A document of n pages, each a paragraph of three lines of its own in a
// standard font, with "alpha" twice on every line.
std::string AlphaPagesPdf(int32_t n) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
  std::string kids;
  for (int32_t i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  const std::string font = std::to_string(3 + 2 * n) + " 0 R";
  for (int32_t i = 0; i < n; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(4 + 2 * i) +
                      " 0 R /Resources << /Font << /F1 " + font + " >> >> >>");
    const std::string page = std::to_string(i + 1);
    objects.push_back(Stream("BT /F1 12 Tf 14 TL 72 700 Td (Page " + page + " holds alpha and more alpha on the "
                             "first line of its text,) Tj T* (then alpha on a second line with alpha after it) Tj "
                             "T* (and a last alpha with alpha that closes page " + page + ".) Tj ET"));
  }
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  return MakePdf(objects);
}

// A replace with no save after it lets each page go once it is done with
// it, as one right before a save does: however long the document, a few
// pages' models are held at a time, where every page's was held to the end
// of the run. With a command after it that reads the pages, each page is
// written into its content first and read from it again: an export after
// the replace, and a replace and save after it, give what they give after
// a save of the replaced file and a reload of it.
TEST_F(ServerTest, AReplaceWithNoSaveAfterItHoldsAFewPagesAndLaterCommandsReadWhatItWrote) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  constexpr int32_t kPages = 40;
  const std::string in = WriteTemp("cmd_alpha_pages.pdf", AlphaPagesPdf(kPages));
  const std::string replace =
      "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>alpha</Text></From>"
      "<To><Text>alphabetical</Text></To></Replace></Command>";
  const std::string second =
      "<Command Name=\"Replace Text\"><Replace><From><Text>line</Text></From><To><Text>row</Text></To></Replace>"
      "</Command>";
  const std::string saved = TempPath("cmd_alpha_saved.pdf");
  const std::string save_and_load = "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>"
                                    "<Command Name=\"LoadPDF\"><File>" + saved + "</File></Command>";
  auto save = [](const std::string& out) { return "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>"; };
  auto exportTo = [](const std::string& out) {
    return "<Command Name=\"Translate Export\"><File>" + out + "</File></Command>";
  };
  const std::string xliff = TempPath("cmd_alpha.xlf"), xliff_reloaded = TempPath("cmd_alpha_reloaded.xlf");
  const std::string twice = TempPath("cmd_alpha_twice.pdf"), twice_reloaded = TempPath("cmd_alpha_twice_reloaded.pdf");
  // A second replace lets the pages the first one wrote go as well (each
  // box a galley recorded alone), but right before a save it holds them.
  struct Case {
    const char* what;
    std::string after;
    bool few_pages;
  };
  const Case cases[] = {
      {"nothing after", "", true},
      {"exit after", "<Command Name=\"Version\"/><Command Name=\"Exit\"/>", true},
      {"export after", exportTo(xliff), true},
      {"a replace after", second, true},
      {"replace and save after", second + save(twice), false},
      {"export after a save and reload", save_and_load + exportTo(xliff_reloaded), true},
      {"replace and save after a save and reload", save_and_load + second + save(twice_reloaded), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    yzvPageModelsResetPeak();
    const int64_t live = yzvPageModelsLive();
    const ServerRun run = Run(Commands(replace + c.after, in));
    ASSERT_EQ(run.status, 0);
    if (c.few_pages) {
      EXPECT_LE(yzvPageModelsPeak() - live, 3);
    }
    auto root = ParseResults(run.results);
    const auto results = Results(root.get());
    ASSERT_GE(results.size(), 2u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), std::to_string(6 * kPages)) << run.results;
    for (size_t i = 1; i < results.size(); ++i) {
      const std::string name = ezxml_attr(results[i], "Name");
      if (name == "Version" || name == "Exit") continue;
      EXPECT_EQ(Statuses(results[i]), std::vector<std::string>{"OK"}) << name << run.results;
    }
  }
  auto units = [](const std::string& path) {
    std::string text = ReadAll(path);
    const size_t at = text.find("original=");
    const size_t end = at == std::string::npos ? at : text.find_first_of("\"'", text.find_first_of("\"'", at) + 1);
    if (end != std::string::npos) text.erase(at, end + 1 - at);
    return text;
  };
  const std::string exported = units(xliff);
  EXPECT_NE(exported.find("closes page 40."), std::string::npos) << exported;
  EXPECT_NE(exported.find("alphabetical and more alphabetical"), std::string::npos) << exported;
  EXPECT_EQ(exported, units(xliff_reloaded));
  const std::string text = PdfText(twice);
  EXPECT_EQ(text, PdfText(twice_reloaded));
  EXPECT_NE(text.find("alphabetical on a second row"), std::string::npos) << text;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(twice), reloaded = test::PdfWordBoxes(twice_reloaded);
  ASSERT_EQ(words.size(), reloaded.size());
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].text, reloaded[i].text) << i;
    EXPECT_NEAR(words[i].xMin, reloaded[i].xMin, 0.01) << words[i].text << " on page " << words[i].page;
    EXPECT_NEAR(words[i].yMin, reloaded[i].yMin, 0.01) << words[i].text << " on page " << words[i].page;
  }
  for (const std::string& f : {saved, xliff, xliff_reloaded, twice, twice_reloaded}) std::remove(f.c_str());
}

// "SavePDF" opens the saved file in the document's place: a second replace
// and save in the same run work on the saved text, and each file holds
// what was done before it.
TEST_F(ServerTest, ReplaceAndSaveTwiceInOneRunBuildOnTheSavedFile) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = FindData("find.pdf");
  const std::string first = TempPath("cmd_twice_first.pdf"), second = TempPath("cmd_twice_second.pdf");
  auto replace = [](const char* from, const char* to) {
    return std::string("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>") + from +
           "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
  };
  const auto [run, root, results] = RunParsed(Commands(replace("dog", "cat") + "<Command Name=\"SavePDF\"><File>" + first +
                                                           "</File></Command>" + replace("cat", "owl") +
                                                           "<Command Name=\"SavePDF\"><File>" + second + "</File></Command>",
                                                       in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 5u) << run.results;
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(Statuses(results[i]), std::vector<std::string>{"OK"}) << i;
  const std::string original = PdfText(in), after_first = PdfText(first), after_second = PdfText(second);
  ASSERT_NE(original.find("the dog before"), std::string::npos) << original;
  EXPECT_NE(after_first.find("the cat before"), std::string::npos) << after_first;
  EXPECT_NE(after_second.find("the owl before"), std::string::npos) << after_second;
  EXPECT_EQ(after_second.find("the cat before"), std::string::npos) << after_second;
  EXPECT_EQ(after_second.find("the dog before"), std::string::npos) << after_second;
  std::remove(first.c_str());
  std::remove(second.c_str());
}

// A replace that finds nothing on a page it converted (the word is there,
// but not as a whole word) leaves it as it came: the rule under its heading,
// which the conversion takes for an underline, marked the page, and the
// page kept those marks and boxes past its model; the next command's
// reading made boxes of its own over them, and a save wrote both, the old
// word drawn under the new. Each command after it finds the page's boxes
// once and its saved page draws the new word alone.
TEST_F(ServerTest, AReplaceThatFindsNothingLeavesNoBoxesUnderTheNextCommandsOwn) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "BT /F1 12 Tf 72 720 Td (Proof of the rule) Tj ET\n"
      "q 0.5 w 72 717.5 m 157.4 717.5 l S Q\n"
      "BT /F1 12 Tf 72 690 Td (a\\)) Tj 20 0 Td [(When)-332(somebody)-332(finds)-331(this)] TJ ET\n";
  const std::string in = WriteTemp(
      "cmd_nothing_found_first.pdf",
      OnePagePdf(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
  const std::string nothing =
      "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>some</Text></From>"
      "<To><Text>any</Text></To></Replace></Command>";
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  auto boxes = [](const std::string& results) {
    size_t n = 0;
    for (size_t at = results.find("<Object "); at != std::string::npos; at = results.find("<Object ", at + 1)) ++n;
    return n;
  };
  const size_t alone = boxes(Run(Commands(edit, in)).results);
  ASSERT_GT(alone, 0u);
  const ServerRun edited = Run(Commands(nothing + edit, in));
  ASSERT_EQ(edited.status, 0);
  EXPECT_EQ(boxes(edited.results), alone) << edited.results;

  const std::string out = TempPath("cmd_nothing_found_first_out.pdf");
  const auto [run, root, results] = RunParsed(Commands(nothing +
                                                           "<Command Name=\"Replace Text\"><Replace><From><Text>body</Text></From>"
                                                           "<To><Text>one</Text></To></Replace></Command>"
                                                           "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                       in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 4u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Found"), "0") << run.results;
  EXPECT_EQ(ChildText(results[2], "Replaced"), "1") << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  int someone = 0;
  for (const test::WordBox& w : words) {
    EXPECT_EQ(w.text.find("somebody"), std::string::npos) << w.text << " at " << w.xMin;
    someone += w.text == "someone" ? 1 : 0;
  }
  EXPECT_EQ(someone, 1);
  // No two words begin at one place.
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t k = i + 1; k < words.size(); ++k) {
      EXPECT_FALSE(std::fabs(words[i].xMin - words[k].xMin) < 0.5 && std::fabs(words[i].yMin - words[k].yMin) < 0.5)
          << words[i].text << " and " << words[k].text << " at " << words[i].xMin;
    }
  }
  std::remove(out.c_str());
}

// A replacement too long to fit above the footer at the foot of the page
// even at the smallest size is a warning naming the page, not "OK"; one
// that fits stays "OK"; one that fits once set smaller says how far, and
// names the box.
TEST_F(ServerTest, ReplaceTextThatCannotFitIsAWarningNotOK) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string content;
  for (int k = 0; k < 6; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(110 - 12 * k) + " Td (the cat sat on the mat) Tj ET\n";
  }
  content += "BT /F1 8 Tf 72 20 Td (Footer line) Tj ET\n";
  const std::string in = WriteTemp(
      "cmd_overset.pdf",
      OnePagePdf(content,
                 HelveticaFont(),
                 "400 800"));
  struct Case {
    const char* to;
    std::vector<std::string> statuses;
  };
  for (const Case& c : {Case{"ten", {"OK"}}, Case{"THE", {"Warning:50"}},
                        Case{"THEREFOREANDFURTHERMOREANDMOREOVERBESIDESTHEN", {"Warning:1"}}}) {
    const std::string out = TempPath("cmd_overset_out.pdf");
    const auto [run, root, results] = RunParsed(Commands(std::string("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords>"
                                                                     "<Replace><From><Text>the</Text></From><To><Text>") +
                                                             c.to + "</Text></To></Replace></Command>"
                                                             "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "12") << run.results;
    EXPECT_EQ(Statuses(results[1]), c.statuses) << run.results;
    if (c.statuses[0] != "OK") {
      EXPECT_NE(run.results.find("on page 1"), std::string::npos) << run.results;
    }
    if (c.statuses[0] == "Warning:50") {
      const std::string detail = ChildText(results[1], "Detail");
      EXPECT_EQ(detail.rfind("Font size reduced to ", 0), 0u) << detail;
      const int percent = std::atoi(detail.c_str() + std::strlen("Font size reduced to "));
      EXPECT_EQ(percent, 95) << detail;
      EXPECT_NE(detail.find("% to fit on page 1 in the text box at 72, "), std::string::npos) << detail;
    }
    std::remove(out.c_str());
  }
}

// A box whose last line (a table's title) stands just over the table's
// top rule, with a blank paragraph under it that prints nothing: the
// rule bounds the lines that stood over it, not the blank, which the fit
// could never lift over the rule and so set the whole box at its least
// size (77 %, the title pulled 29 points off its table).
TEST_F(ServerTest, ABlankParagraphUnderATablesTitleDoesNotShrinkItsBox) {
  if (!kyv::testing::HaveCorpus()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = kyv::testing::CorpusPath("tabula-eu-002.pdf");
  const std::string out = TempPath("table_title_fit_out.pdf");
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>the"
      "</Text></From><To><Text>THE longer word</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string said = "% to fit on page 1 in the text box at 71, 755";
  const size_t at = run.results.find(said);
  ASSERT_NE(at, std::string::npos) << run.results;
  const size_t from = run.results.rfind("Font size reduced to ", at);
  ASSERT_NE(from, std::string::npos) << run.results;
  EXPECT_GE(std::atoi(run.results.c_str() + from + std::strlen("Font size reduced to ")), 90) << run.results;
  std::remove(out.c_str());
}

// The import fits a longer text as Replace does, and says so as Replace
// does: a unit set smaller to fit above the footer names the box and how
// far, once; one that fits as it is stays OK; one that does not fit even
// set smaller says it is overset, not that it fits. The abstract of a
// paper went in at 86 % of its size with OK.
TEST_F(ServerTest, TranslateImportSetSmallerToFitSaysSo) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string content;
  for (int k = 0; k < 6; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(110 - 12 * k) +
               " Td (the cat sat on the mat and the dog on the rug) Tj ET\n";
  }
  content += "BT /F1 8 Tf 72 20 Td (Footer line) Tj ET\n";
  const std::string in = WriteTemp("cmd_import_fit.pdf", OnePagePdf(content, HelveticaFont(), "300 800"));
  const std::string xliff = TempPath("cmd_import_fit.xlf"), out = TempPath("cmd_import_fit_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  // The six lines are one paragraph: as they were, upper-cased and about
  // a third longer, and three times as long.
  std::string lines, upper, longer;
  for (int k = 0; k < 30; ++k) {
    if (k < 6) lines += std::string(k ? " " : "") + "the cat sat on the mat and the dog on the rug";
    if (k < 12) upper += std::string(k ? " " : "") + "THE CAT SAT ON THE MAT";
    longer += std::string(k ? " " : "") + "THE CAT SAT ON THE MAT";
  }
  struct Case {
    const std::string& target;
    const char* status;
  };
  for (const Case& c : {Case{lines, "OK"}, Case{upper, "Warning:50"}, Case{longer, "Warning:1"}}) {
    SCOPED_TRACE(c.status);
    ASSERT_TRUE(WriteFirstTarget(xliff, exported, "<target>" + c.target + "</target>"));
    const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    ASSERT_FALSE(statuses.empty()) << run.results;
    EXPECT_EQ(statuses.front(), c.status) << run.results;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:50"), std::string(c.status) == "Warning:50" ? 1 : 0)
        << run.results;
    const std::string detail = ChildText(results[1], "Detail");
    if (std::string(c.status) == "Warning:50") {
      ASSERT_EQ(detail.rfind("Font size reduced to ", 0), 0u) << detail;
      const int percent = std::atoi(detail.c_str() + std::strlen("Font size reduced to "));
      EXPECT_GE(percent, 70) << detail;
      EXPECT_LT(percent, 100) << detail;
      EXPECT_NE(detail.find("% to fit on page 1 in the text box at 72, "), std::string::npos) << detail;
      // The text went in that much smaller.
      double height = 0;
      for (const test::WordBox& w : test::PdfWordBoxes(out)) {
        if (w.text == "CAT") height = std::max(height, double(w.yMax - w.yMin));
      }
      EXPECT_GT(height, 0);
      EXPECT_LT(height, 10 * 1.2 * (percent + 1) / 100.0);
    }
    EXPECT_EQ(run.results.find("Font size reduced") != std::string::npos, std::string(c.status) == "Warning:50")
        << run.results;
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
  std::remove(xliff.c_str());
}

// Units find their paragraphs by the order of the page's paragraphs. An
// XLIFF exported from another reading of the page (an older export, the
// file edited since) can give a unit's id to a paragraph it was not made
// from: put there, the translation printed beside the text it stood for,
// with OK. Such a unit is left out and named; a paragraph whose text reads
// a little apart from its source (blanks, a letter more) still takes it.
TEST_F(ServerTest, ATranslationWhoseSourceIsNotThePagesParagraphIsNamedNotImported) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  auto page = [](const std::string& first) {
    return OnePagePdf("BT /F1 12 Tf 72 700 Td (" + first + ") Tj ET\n"
                      "BT /F1 12 Tf 72 600 Td (A second paragraph far below.) Tj ET\n",
                      HelveticaFont(), "400 800");
  };
  const std::string exported_from = WriteTemp("cmd_stale_src.pdf", page("Quarterly figures for the north."));
  const std::string xliff = TempPath("cmd_stale.xlf"), out = TempPath("cmd_stale_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", exported_from)).status,
            0);
  ASSERT_TRUE(WriteFirstTarget(xliff, ReadAll(xliff), "<target>Chiffres trimestriels du nord.</target>"));
  const struct {
    const char* first;  // the first paragraph of the file imported into
    bool imported;
    bool part;  // the answer says the source is a part of the paragraph
  } cases[] = {
      {"Quarterly figures for the north.", true, false},
      {"Quarterly  figures for the north!", true, false},
      {"Staff list and telephone numbers.", false, false},
      // The source is only a part of the paragraph now: its translation
      // would take the place of the whole.
      {"Quarterly figures for the north. Also the south.", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const std::string in = WriteTemp("cmd_stale_in.pdf", page(c.first));
    const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::string text = PdfText(out);
    EXPECT_EQ(text.find("Chiffres trimestriels du nord.") != std::string::npos, c.imported) << text;
    EXPECT_NE(text.find(c.imported ? "A second paragraph far below." : c.first), std::string::npos) << text;
    // The answer quotes the paragraph's start.
    const std::string said = c.part ? "Paragraph 1 not imported: its source \"Quarterly figures for the north.\" is "
                                      "now only a part of the page's paragraph \""
                                    : "Paragraph 1 not imported: the page's paragraph \"";
    const bool named = run.results.find(said + std::string(c.first).substr(0, 32)) != std::string::npos;
    EXPECT_EQ(named, !c.imported) << run.results;
    if (!c.imported) {
      EXPECT_EQ(Statuses(results[1]).front(), "Warning:34") << run.results;
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
  std::remove(exported_from.c_str());
  std::remove(xliff.c_str());
}

// A paragraph near the page's foot with free room below it grows into
// that room only as far as the page's foot margin (as deep as its top's, an
// inch at most): a replacement that needs no more stays OK; a longer one
// is set smaller, which it says, and what still does not fit is said
// overset. It grew
// down to the page's edge, its last line three points from it, with OK.
TEST_F(ServerTest, ALongerReplacementStopsAtThePagesFootMargin) {
  if (!Tools() || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
  const char* lines[] = {"Alpha bravo charlie delta echo foxtrot golf hotel", "india juliet kilo lima mike november oscar papa",
                         "quebec romeo sierra tango uniform victor."};
  std::string content = "BT /F1 12 Tf 72 700 Td (A heading line at the top of the page) Tj ET\n";
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 12 Tf 72 " + std::to_string(130 - 14.4 * k) + " Td (" + lines[k] + ") Tj ET\n";
  }
  const std::string in = WriteTemp(
      "foot_margin.pdf",
      OnePagePdf(content, PlainCourierFont()));
  std::string longer = "victor", longest = "victor";
  for (int k = 1; k <= 40; ++k) longer += " w" + std::to_string(k);
  for (int k = 1; k <= 120; ++k) longest += " w" + std::to_string(k);
  const struct {
    std::string to;
    const char* status;
  } cases[] = {{"victor one two three four five six seven eight.", "OK"},
               {longer + ".", "Warning:50"},
               {longest + ".", "Warning:1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const std::string out = TempPath("foot_margin_out.pdf");
    const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>victor.</Text></From><To><Text>" +
                                                             c.to + "</Text></To></Replace></Command>"
                                                             "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{c.status}) << run.results;
    // The heading stands 83 points below the page's top: nothing is drawn
    // in the last 72 (rows counted down from the top at 72 dpi). Every
    // word is still in the file, those held past the foot too.
    const test::GrayPage page = test::PopplerGrayPage(out);
    ASSERT_EQ(page.width, 612);
    ASSERT_EQ(page.height, 792);
    int lowest = -1;
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        if (page.At(x, y) < 128) lowest = y;
      }
    }
    EXPECT_GT(lowest, 110);
    EXPECT_LT(lowest, 792 - 72) << run.results;
    EXPECT_NE(PdfText(out).find(c.to.substr(c.to.size() - 6)), std::string::npos);
    std::remove(out.c_str());
  }
}

// A table's label line: its words set plainly, then a leader of dots
// spread by their own character spacing (Helvetica 8, 0.278 em a letter).
// New text that takes the place of the words and the dots is set in the
// style of the last dot: its letters, given back the words' spacing, were
// closed up by the dots' spacing as well, over one another ("ass s i
// tance"), and the result still said OK. Replace Text and Translate
// Import both set such text; the words keep their widths and their order.
TEST_F(ServerTest, NewTextAfterALetterSpacedLeaderKeepsItsWordsApart) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "BT /F1 8 Tf 1 0 0 1 53 700 Tm (Needed personal assistance) Tj 1 0 0 1 153.94 700 Tm 2.224 Tc ( ..) Tj ET\n"
      "BT 0 Tc /F1 8 Tf 1 0 0 1 53 660 Tm (Another line of text) Tj ET\n";
  const std::string in = WriteTemp(
      "cmd_leader.pdf",
      OnePagePdf(content,
                 HelveticaFont(),
                 "400 800"));
  std::map<std::string, test::WordBox> before;
  for (const test::WordBox& w : test::PdfWordBoxes(in)) before[w.text] = w;
  ASSERT_EQ(before.count("assistance"), 1u);
  const std::string xliff = TempPath("cmd_leader.xlf"), out = TempPath("cmd_leader_out.pdf");
  const std::string save = "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
  for (const bool import : {false, true}) {
    SCOPED_TRACE(import ? "Translate Import" : "Replace Text");
    std::string commands;
    if (import) {
      ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
      ASSERT_TRUE(
          WriteFirstTarget(xliff, ReadAll(xliff), "<target>Needed personal assistance .. more words</target>"));
      commands = "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>";
    } else {
      commands = "<Command Name=\"Replace Text\"><Replace><From><Text>assistance ..</Text></From><To><Text>"
                 "assistance .. more words</Text></To></Replace></Command>";
    }
    const ServerRun run = Run(Commands(commands + save, in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::vector<test::WordBox> line;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (std::fabs(w.yMin - before["assistance"].yMin) < 1) line.push_back(w);
    }
    std::vector<std::string> texts;
    for (const test::WordBox& w : line) texts.push_back(w.text);
    ASSERT_GE(line.size(), 5u) << ::testing::PrintToString(texts);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(line[k].text, texts[k]);
      ASSERT_EQ(before.count(line[k].text), 1u) << ::testing::PrintToString(texts);
      EXPECT_NEAR(line[k].xMin, before[line[k].text].xMin, 0.05) << line[k].text;
      EXPECT_NEAR(line[k].xMax, before[line[k].text].xMax, 0.05) << line[k].text;
    }
    for (size_t k = 1; k < line.size(); ++k) EXPECT_GE(line[k].xMin, line[k - 1].xMax - 0.01) << line[k].text;
    EXPECT_EQ(texts.back(), "words");
  }
  std::remove(in.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

TEST_F(ServerTest, ATranslatedStyleRunTakesItsCharacterStyleBack) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Plain words then ) Tj ET\n"
      "q BT 1 0 0 rg /F1 12 Tf 167.4 700 Td (red words) Tj ET Q\n"
      "BT /F1 12 Tf 222.1 700 Td ( here.) Tj ET\n";
  const std::string in = WriteTemp(
      "cmd_styles.pdf",
      OnePagePdf(content,
                 HelveticaFont(),
                 "400 800"));
  const std::string xliff = TempPath("cmd_styles.xlf"), out = TempPath("cmd_styles_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0);
  std::string x = ReadAll(xliff);
  const size_t g = x.find("<g id='");
  ASSERT_NE(g, std::string::npos) << x;
  EXPECT_NE(x.find("colour=\"ff0000\""), std::string::npos) << x;
  const std::string tag = x.substr(g, x.find('>', g) + 1 - g);
  const size_t tgt = x.find("<target/>");
  ASSERT_NE(tgt, std::string::npos);
  x.replace(tgt, 9, "<target>Other text and " + tag + "rouge</g> end.</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(PdfText(out).find("Other text and rouge end."), std::string::npos) << PdfText(out);
  // Only the run inside the tag is red.
  FindOptions red{};
  red.fill_rgb = 0xFF0000;
  std::vector<FoundText> found;
  ASSERT_EQ(FindText(out, "rouge", red, &found), 0);
  EXPECT_EQ(found.size(), 1u);
  found.clear();
  ASSERT_EQ(FindText(out, "Other", red, &found), 0);
  EXPECT_EQ(found.size(), 0u);
  found.clear();
  ASSERT_EQ(FindText(out, "Other", FindOptions{}, &found), 0);
  EXPECT_EQ(found.size(), 1u);
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A line that ends in the text's own hyphen after a letter of a font with
// none ("x" in an oblique face whose encoding has no hyphen, then "-" in
// the upright one) keeps the hyphen when a replace further on reflows its
// paragraph and the line keeps its end: the hyphen went, and the line
// still broke there, "x" at one line's end and "nodes" at the next start.
TEST_F(ServerTest, AHyphenAfterALetterOfAFontWithNoneStaysWhereTheLineStillBreaks) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "BT /F1 10 Tf 1 0 0 1 72 700 Tm (Because traces are in SSA form and no ) Tj /F2 10 Tf (x) Tj "
      "/F1 10 Tf (-) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 72 688 Tm (nodes exist, certain optimizations work) Tj ET\n"
      "BT /F1 10 Tf 1 0 0 1 72 676 Tm (and are easy so that we implement them.) Tj ET\n";
  const std::string in = WriteTemp(
      "cmd_hyphen_font.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
               Stream(content),
               CourierFont(),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Oblique /Encoding << /Type /Encoding "
               "/BaseEncoding /WinAnsiEncoding /Differences [45 /A] >> /FirstChar 32 /LastChar 126 /Widths " +
                   CourierWidths() + " >>"}));
  const std::string out = TempPath("cmd_hyphen_font_out.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>that"
                                     "</Text></From><To><Text>WxTHAT</Text></To></Replace></Command>"
                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  auto root = ParseResults(run.results);
  ASSERT_EQ(ChildText(Results(root.get())[1], "Replaced"), "1") << run.results;
  std::vector<std::string> words;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) words.push_back(w.text);
  // The first line still ends after "x", in its hyphen.
  ASSERT_GE(words.size(), 9u) << PdfText(out);
  EXPECT_EQ(words[7], "no") << PdfText(out);
  EXPECT_EQ(words[8], "x-") << PdfText(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A translation whose tool wrote line ends into the target's text (and
// the file's own CR line ends, which XML reads as line ends too): each is
// white space between words, none runs two words together, also where the
// break stands beside the inline markup of a style run or a marked term;
// a forced break written as a character reference still breaks the line.
TEST_F(ServerTest, LineEndsWrittenIntoATranslationKeepItsWordsApart) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp(
      "cmd_line_ends.pdf",
      OnePagePdf("BT /F1 12 Tf 72 700 Td (Plain words of one line here.) Tj ET\n",
                 HelveticaFont(),
                 "400 800"));
  const std::string xliff = TempPath("cmd_line_ends.xlf"), out = TempPath("cmd_line_ends_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0);
  const std::string exported = ReadAll(xliff);
  const char* const targets[] = {
      "Alpha\nbravo\r\ncharlie\rdelta&#13;echo",
      "Alpha\r<g id='1-1' ctype='x-cstyle'>bravo</g>\n<mrk mtype='term'>charlie</mrk>\r\n"
      "<g id='1-1' ctype='x-cstyle'><x id='2'/>delta</g>&#13;echo",
  };
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(WriteFirstTarget(xliff, exported, std::string("<target>") + target + "</target>"));
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::vector<std::string> words;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) words.push_back(w.text);
    EXPECT_EQ(words, (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta", "echo"})) << PdfText(out);
    // The forced break put "echo" on a line of its own.
    const std::vector<test::WordBox> boxes = test::PdfWordBoxes(out);
    ASSERT_EQ(boxes.size(), 5u);
    EXPECT_GT(boxes[4].yMin, boxes[3].yMax - 0.5) << PdfText(out);
    EXPECT_NEAR(boxes[2].yMin, boxes[0].yMin, 0.5) << PdfText(out);
  }
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A line break element breaks the line wherever it stands: inside the
// inline markup a translation tool wraps words in (a style run, a marked
// term) as well as at the target's top, in any of the ways XML writes it,
// and so does the placeholder of a line break. The native code other
// placeholders hold (a "<b>" a tool kept out of the words) is no text: it
// printed on the page as words.
// Read as unknown markup, those inside were dropped and ran two words into
// one.
TEST_F(ServerTest, ALineBreakElementInsideInlineMarkupBreaksTheLine) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp(
      "cmd_inline_br.pdf",
      OnePagePdf("BT /F1 12 Tf 72 700 Td (Plain words of one line here.) Tj ET\n",
                 HelveticaFont(),
                 "400 800"));
  const std::string xliff = TempPath("cmd_inline_br.xlf"), out = TempPath("cmd_inline_br_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0);
  const std::string exported = ReadAll(xliff);
  const char* const targets[] = {
      "alpha bravo<br/>charlie",
      "alpha <g id='1-1' ctype='x-cstyle'>bravo<br/>charlie</g>",
      "alpha <mrk mtype='term'>bravo<br />charlie</mrk>",
      "<g id='1-1' ctype='x-cstyle'>alpha <mrk mtype='x'>bravo<BR /></mrk></g>charlie",
      "alpha <g id='1-1' ctype='x-cstyle'>bravo<x id='1' ctype='lb'/>charlie</g>",
      // The native code of placeholders is no text of the page.
      "alpha <ph id='1'>&lt;b&gt;</ph>bravo<bpt id='2'>&lt;i&gt;</bpt><br/><ept id='2'>&lt;/i&gt;</ept>charlie"
      "<it id='3' pos='open'>&lt;u&gt;</it>",
  };
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    ASSERT_TRUE(WriteFirstTarget(xliff, exported, std::string("<target>") + target + "</target>"));
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    // Nothing of the target is named as lost markup.
    EXPECT_EQ(run.results.find("read as no text"), std::string::npos) << run.results;
    const std::vector<test::WordBox> boxes = test::PdfWordBoxes(out);
    ASSERT_EQ(boxes.size(), 3u) << PdfText(out);
    EXPECT_EQ(boxes[0].text, "alpha");
    EXPECT_EQ(boxes[1].text, "bravo");
    EXPECT_EQ(boxes[2].text, "charlie");
    // "charlie" starts a line of its own below "alpha bravo".
    EXPECT_NEAR(boxes[1].yMin, boxes[0].yMin, 0.5) << PdfText(out);
    EXPECT_GT(boxes[2].yMin, boxes[1].yMax - 0.5) << PdfText(out);
    EXPECT_NEAR(boxes[2].xMin, boxes[0].xMin, 0.5) << PdfText(out);
  }
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A Japanese font that is not embedded, over its collection's Unicode
// encoding: a viewer draws each code through the character of the
// collection the encoding gives it, and a Korean letter has none there.
// Such letters were written in and drawn as nothing while the import and
// Replace Text said OK; now a letter the collection lacks is one the font
// lacks: set in an installed font that has it where one can be embedded,
// else named and the text left as it was. Letters of the collection still
// go in.
TEST_F(ServerTest, AnUnembeddedJapaneseFontTakesNoLetterItsCollectionLacks) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp(
      "cmd_unembedded_cjk.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               // 日本語の文章です
               Stream("BT /F1 12 Tf 72 700 Td <65e5672c8a9e306e65877ae030673059> Tj ET\n"),
               "<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3 /Encoding /UniJIS-UCS2-H "
               "/DescendantFonts [6 0 R] >>",
               "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiMin-W3 /CIDSystemInfo << /Registry (Adobe) "
               "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
               "<< /Type /FontDescriptor /FontName /HeiseiMin-W3 /Flags 6 /FontBBox [-123 -257 1001 910] "
               "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"}));
  // The page's words joined by single blanks.
  auto Words = [](const std::string& text) {
    std::istringstream words(text);
    std::string out;
    for (std::string w; words >> w;) out += (out.empty() ? "" : " ") + w;
    return out;
  };
  const std::string before = Words(PdfText(in));
  ASSERT_EQ(before, "日本語の文章です");
  const std::string xliff = TempPath("cmd_unembedded_cjk.xlf"), out = TempPath("cmd_unembedded_cjk_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0);
  const std::string exported = ReadAll(xliff);
  struct Case {
    const char* target;
    bool korean;
  };
  for (const Case& c : {Case{"東京の文章です", false}, Case{"한국어 문장 日本", true}}) {
    SCOPED_TRACE(c.target);
    ASSERT_TRUE(WriteFirstTarget(xliff, exported, std::string("<target>") + c.target + "</target>"));
    const std::string commands[] = {
        "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>",
        std::string("<Command Name=\"Replace Text\"><Replace><From><Text>日本語の文章です</Text></From><To><Text>") +
            c.target + "</Text></To></Replace></Command>"};
    for (const std::string& command : commands) {
      run = Run(Commands(command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
      auto root = ParseResults(run.results);
      const std::vector<ezxml_t> results = Results(root.get());
      ASSERT_EQ(results.size(), 3u) << run.results;
      const std::string now = Words(PdfText(out));
      if (!c.korean) {
        EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
        EXPECT_EQ(now, c.target);
        continue;
      }
      // Every letter it holds is drawn by some font, or it says which are
      // not and the text stands as it was: never OK over letters gone.
      // With the CJK faces installed, the Korean letters take the Korean one.
      const bool drawn = now == Words(c.target);
      if (std::ifstream("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")) {
        EXPECT_TRUE(drawn) << now << "\n" << run.results;
        EXPECT_NE(run.results.find("set with font NotoSerifCJKkr-Regular"), std::string::npos) << run.results;
      }
      if (!drawn) {
        EXPECT_EQ(now, before) << run.results;
        EXPECT_NE(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
        if (command.find("Translate Import") != std::string::npos) {
          EXPECT_NE(run.results.find("U+D55C"), std::string::npos) << run.results;
        }
      }
    }
  }
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A file may map the blank glyph between two words to the paragraph
// separator (a figure's labels, "Tree" and "Anchor" on one line). The
// blank glyph has no outline, as a space's has none: a translation that
// kept the separator was refused whole as needing a character the font
// lacks; it goes in, the blank as the file drew it.
TEST_F(ServerTest, ASeparatorMappedToABlankGlyphIsNoMissingCharacter) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::ifstream ttf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!ttf) GTEST_SKIP() << "DejaVu Sans missing";
  const std::string program((std::istreambuf_iterator<char>(ttf)), std::istreambuf_iterator<char>());
  // DejaVu Sans numbers the glyphs of the printable ASCII letters from 3
  // (the blank) up: a letter's glyph is its code less 29.
  auto glyphs = [](const std::string& text) {
    std::string out = "<";
    char digits[8];
    for (char c : text) {
      std::snprintf(digits, sizeof digits, "%04X", unsigned(c == '|' ? 3 : c - 29));
      out += digits;
    }
    return out + ">";
  };
  const std::string cmap_head = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Sep def ";
  const std::string to_unicode = cmap_head +
                                 "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange "
                                 "1 beginbfchar <0003> <2029> endbfchar 1 beginbfrange <0004> <0061> <0021> endbfrange "
                                 "endcmap CMapName currentdict /CMap defineresource pop end end";
  const std::string in = WriteTemp(
      "cmd_separator_blank.pdf",
      OnePagePdf("BT /F1 12 Tf 72 700 Td " + glyphs("Tree|Anchor") + " Tj ET\n",
                 "<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H /DescendantFonts [6 0 R] "
                 "/ToUnicode 8 0 R >>",
                 "400 800",
                 {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDToGIDMap /Identity /DW 600 "
                  "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R >>",
                  "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
                  "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 9 0 R >>",
                  Stream(to_unicode),
                  Stream(program, "/Length1 " + std::to_string(program.size()))}));
  const std::string xliff = TempPath("cmd_separator_blank.xlf"), out = TempPath("cmd_separator_blank_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0);
  std::string x = ReadAll(xliff);
  ASSERT_NE(x.find("<source>Tree\u2029Anchor</source>"), std::string::npos) << x;
  const size_t tgt = x.find("<target/>");
  ASSERT_NE(tgt, std::string::npos) << x;
  x.replace(tgt, 9, "<target>Tall\u2029Trees</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Imported"), "1") << run.results;
  EXPECT_EQ(run.results.find("unavailable"), std::string::npos) << run.results;
  std::vector<std::string> words;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) words.push_back(w.text);
  EXPECT_EQ(words, (std::vector<std::string>{"Tall", "Trees"})) << PdfText(out);
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

TEST_F(ServerTest, ExportSaveAndImportInANewRunChangeTheTranslatedParagraphs) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string saved = TempPath("cmd_saved.pdf"), xliff = TempPath("cmd_t.xlf"), out = TempPath("cmd_imported.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff +
                                   "</File></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                               FindData("translate.pdf")));
  ASSERT_EQ(run.status, 0);
  std::string x = ReadAll(xliff);
  const size_t src = x.find("<source>A second paragraph");
  ASSERT_NE(src, std::string::npos) << x;
  const size_t tgt = x.find("<target/>", src);
  x.replace(tgt, 9, "<target>A second paragraph speaks of plums.</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  run = Run(Commands(ImportThenSave(xliff, out), saved));
  ASSERT_EQ(run.status, 0);
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(ChildText(results[1], "Imported"), "1");
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("A second paragraph speaks of plums."), std::string::npos) << text;
  EXPECT_EQ(text.find("pears"), std::string::npos);
  EXPECT_NE(text.find("The third paragraph is left as it stands."), std::string::npos);
  for (const std::string& f : {saved, xliff, out}) std::remove(f.c_str());
}

// A page of more text objects than the page analysis takes (20,000),
// "early" among the first, "beyond" past the limit.
std::string CappedPagePdf() {
  std::string content;
  for (int k = 0; k < 20100; ++k) {
    const char* word = k == 3 ? "early" : k == 20090 ? "beyond" : "xyz";
    content += "BT /F1 6 Tf " + std::to_string(20 + (k % 200) * 15) + " " + std::to_string(3000 - (k / 200) * 12) +
               " Td (" + word + ") Tj ET\n";
  }
  return OnePagePdf(content, CourierFont(), "3100 3100");
}

// The export cannot give the text drawn after the limit a unit, and says so
// for that page, never a clean OK; an unchanged import and a save keep it.
TEST_F(ServerTest, AnExportOfAPageCappedAtItsComplexityNamesThePage) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("capped_export.pdf", CappedPagePdf());
  const std::string xliff = TempPath("capped_export.xlf"), out = TempPath("capped_export_out.pdf");
  const std::string exp = "<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>";
  test::ParsedRun run = RunParsed(Commands(exp, in));
  ASSERT_EQ(run.run.status, 0);
  ASSERT_EQ(run.results.size(), 2u);
  EXPECT_EQ(Statuses(run.results[1]), std::vector<std::string>{"Warning:15"}) << run.run.results;
  EXPECT_EQ(ChildText(run.results[1], "Detail"),
            "Page 1: Text capped at the page complexity limit; the text after it was not exported");
  const std::string x = ReadAll(xliff);
  EXPECT_NE(x.find("early"), std::string::npos);
  EXPECT_EQ(x.find("beyond"), std::string::npos);
  run = RunParsed(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.run.status, 0) << run.run.results;
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("early"), std::string::npos);
  EXPECT_NE(text.find("beyond"), std::string::npos);
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

// Edit Page lists the boxes of a capped page: what it lists holds none of
// the text past the limit, which it says as the export does. The listing
// of a page within the limit is a plain OK.
TEST_F(ServerTest, EditPageOfAPageCappedAtItsComplexityNamesThePage) {
  const std::string in = WriteTemp("capped_list.pdf", CappedPagePdf());
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  test::ParsedRun run = RunParsed(Commands(edit, in));
  ASSERT_EQ(run.run.status, 0);
  ASSERT_EQ(run.results.size(), 2u) << run.run.results;
  EXPECT_EQ(Statuses(run.results[1]), std::vector<std::string>{"Warning:15"}) << run.run.results;
  EXPECT_EQ(ChildText(run.results[1], "Detail"),
            "Page 1: Text capped at the page complexity limit; the text after it was not listed");
  const std::string small = WriteTemp("uncapped_list.pdf", OnePagePdf("BT /F1 10 Tf 72 700 Td (early) Tj ET\n", CourierFont()));
  run = RunParsed(Commands(edit, small));
  ASSERT_EQ(run.run.status, 0);
  ASSERT_EQ(run.results.size(), 2u) << run.run.results;
  EXPECT_EQ(Statuses(run.results[1]), std::vector<std::string>{"OK"}) << run.run.results;
  for (const std::string& f : {in, small}) std::remove(f.c_str());
}

// A page of one text box in Courier (every letter as wide as the next, so
// that lines of one length end at one measure): each line its own text
// object, `breaks[k]` putting the engine's forced break before line k + 1.
std::string CourierBoxPdf(const std::vector<std::string>& lines, const std::vector<bool>& breaks = {},
                          const std::string& after = {}) {
  std::string content = "/QestraObject <</ID 1/Quad[72 560 72 712 380 712 380 560]/TagType/QestraObject/Type/Galley>> DP\n";
  int y = 700;
  for (size_t k = 0; k < lines.size(); ++k, y -= 12) {
    if (k > 0 && k - 1 < breaks.size() && breaks[k - 1]) content += "/LineBreak MP\n";
    content += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + lines[k] + ") Tj ET\n";
  }
  content += after;
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> >>",
                  Stream(content), PlainCourierFont(),
                  HelveticaFont(),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"});
}

// The sources of an export, in order, as written (markup and references kept).
std::vector<std::string> Sources(const std::string& xliff) { return test::XliffSources(xliff); }

// A two-line heading in Helvetica 12 with a drawn underline under the first
// word of its second line, over a table of a label and six figures a row
// close enough below that the heading, grown by a longer replacement,
// pushes the rows down.
std::string UnderlinedHeadingOverTablePdf() {
  std::string content = "BT /F1 12 Tf 230 720 Td (Report Covering the Week) Tj ET\n"
                        "BT /F1 12 Tf 230 706 Td (7/10/2017 Through 7/16/2017) Tj ET\n"
                        "0.6 w 230 703.5 m 283.3 703.5 l S\n";
  const char* labels[] = {"Murder", "Rape", "Robbery", "Assault", "Burglary", "Larceny"};
  int y = 694;
  for (int r = 0; r < 6; ++r, y -= 14) {
    content += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + labels[r] + ") Tj ET\n";
    const int x[] = {160, 220, 280, 360, 420, 480};
    for (int j = 0; j < 6; ++j) {
      content += "BT /F1 10 Tf " + std::to_string(x[j]) + " " + std::to_string(y) + " Td (" +
                 std::to_string(r * 7 + j * 3) + ") Tj ET\n";
    }
  }
  return OnePagePdf(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
}

// A subset may read as other characters than its glyphs show: embedded
// without a ToUnicode its codes read as their own numbers (DejaVu Sans's
// glyphs of "Tree" as "7UHH"), or its ToUnicode maps them to other
// letters. A translation keeping those characters goes back in those very
// codes, which draw what the page showed: set in a fallback face, they
// printed the characters read ("7UHH"), with a warning that the font
// lacked them. A unit left as it was keeps its bytes.
TEST_F(ServerTest, TranslatedCharactersGoBackInTheCodesThePageReadThemFrom) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::ifstream ttf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
  if (!ttf) GTEST_SKIP() << "DejaVu Sans missing";
  const std::string program((std::istreambuf_iterator<char>(ttf)), std::istreambuf_iterator<char>());
  // DejaVu Sans numbers the glyphs of the printable ASCII letters from 3
  // (the blank) up: a letter's glyph is its code less 29.
  auto glyphs = [](const std::string& text) {
    std::string out;
    char digits[8];
    for (char c : text) {
      std::snprintf(digits, sizeof digits, "%04x", unsigned(c - 29));
      out += digits;
    }
    return out;
  };
  const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Other def "
                           "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange "
                           "1 beginbfrange <0004> <0061> <9E00> endbfrange "
                           "endcmap CMapName currentdict /CMap defineresource pop end end";
  struct Case {
    const char* name;
    bool toUnicode;
    int edited;  // the unit given a new text: 0 none, else 1 or 2
  };
  const Case cases[] = {{"no text map, nothing changed", false, 0},
                        {"no text map, the other unit changed", false, 2},
                        {"no text map, the unit changed", false, 1},
                        {"a ToUnicode to other letters, the other unit changed", true, 2},
                        {"a ToUnicode to other letters, the unit changed", true, 1}};
  const std::string words[] = {"Tree", "Anchor"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content = "BT /F1 12 Tf 72 700 Td <" + glyphs(words[0]) + "> Tj ET\nBT /F1 12 Tf 72 640 Td <" +
                                glyphs(words[1]) + "> Tj ET\n";
    const std::string in = WriteTemp(
        "cmd_own_codes.pdf",
        OnePagePdf(content,
                   "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding /Identity-H "
                   "/DescendantFonts [6 0 R]" + std::string(c.toUnicode ? " /ToUnicode 8 0 R" : "") + " >>",
                   "400 800",
                   {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans /CIDToGIDMap /Identity "
                    "/DW 600 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                    "/FontDescriptor 7 0 R >>",
                    "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
                    "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 9 0 R >>",
                    Stream(cmap), Stream(program, "/Length1 " + std::to_string(program.size()))}));
    const std::string xliff = TempPath("cmd_own_codes.xlf"), out = TempPath("cmd_own_codes_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::string x = ReadAll(xliff);
    const std::vector<std::string> sources = Sources(x);
    ASSERT_EQ(sources.size(), 2u) << x;
    // Each target its source, the edited unit's said twice over.
    size_t at = 0;
    for (int unit = 1; unit <= 2; ++unit) {
      at = x.find("<target/>", at);
      ASSERT_NE(at, std::string::npos) << x;
      const std::string& source = sources[size_t(unit - 1)];
      const std::string target = "<target>" + source + (unit == c.edited ? source : "") + "</target>";
      x.replace(at, 9, target);
      at += target.size();
    }
    std::ofstream(xliff, std::ios::binary) << x;
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("not available"), std::string::npos) << run.results;
    EXPECT_EQ(run.results.find("unavailable"), std::string::npos) << run.results;
    std::string dump = ShellOutput("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
    std::transform(dump.begin(), dump.end(), dump.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    // Every run in the page's one font: nothing went in a face of its own
    // (a fallback writes these characters in codes of the same numbers).
    std::set<std::string> faces;
    const std::regex set_font("/([^\\s/]+) [0-9.]+ tf");
    for (std::sregex_iterator m(dump.begin(), dump.end(), set_font), end; m != end; ++m) faces.insert((*m)[1]);
    EXPECT_EQ(faces.size(), 1u) << run.results;
    for (int unit = 1; unit <= 2; ++unit) {
      const std::string& word = words[unit - 1];
      const std::string shown = "<" + glyphs(unit == c.edited ? word + word : word) + ">";
      EXPECT_NE(dump.find(shown), std::string::npos) << "unit " << unit << " " << shown << "\n" << run.results;
      if (unit != c.edited) {
        EXPECT_NE(dump.find(shown + " tj"), std::string::npos) << "unit " << unit;
      }
    }
    std::remove(xliff.c_str());
    std::remove(out.c_str());
  }
}

// The corpus's subset that reads its CJK glyphs as their codes: a buyer's
// name read as U+54FE U+3993 and a colon as U+02D6 go back in those codes
// when the unit grows, and no face stands in for them.
TEST_F(ServerTest, ACorpusSubsetReadByItsCodesKeepsThemInALongerTranslation) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("pdfminer-issue_566_test_1.pdf");
  const std::string xliff = TempPath("own_codes_566.xlf"), out = TempPath("own_codes_566_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  std::string x = ReadAll(xliff);
  // The colon after "Date" is the style's first run, the name its second.
  const size_t source = x.find("Buyer<g id='1-1-2' ctype='x-cstyle'>\u02D6\u54FE\u3993</g></source>");
  ASSERT_NE(source, std::string::npos) << x;
  const size_t target = x.find("<target/>", source);
  ASSERT_NE(target, std::string::npos) << x;
  x.replace(target, 9, "<target>ISSUE Date\u02D62019-4-25 Buyer<g id='1-1-2' ctype='x-cstyle'>\u02D6\u54FE\u3993</g> "
                       "ISSUE Date\u02D62019-4-25</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("not available"), std::string::npos) << run.results;
  EXPECT_NE(run.results.find("<Imported>1</Imported>"), std::string::npos) << run.results;
  std::string dump = ShellOutput("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
  std::transform(dump.begin(), dump.end(), dump.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
  EXPECT_NE(dump.find("<02d654fe3993>"), std::string::npos);
  // The colons of both dates and the name's, each in its code.
  size_t colons = 0;
  for (size_t k = dump.find("<02d6"); k != std::string::npos; k = dump.find("<02d6", k + 1)) ++colons;
  EXPECT_EQ(colons, 3u);
  // The Latin text stays in its own font: no code of the subset draws it;
  // and nothing goes in a third face.
  EXPECT_EQ(dump.find("<0049005300530055"), std::string::npos);
  std::set<std::string> faces;
  const std::regex set_font("/([^\\s/]+) [0-9.]+ tf");
  for (std::sregex_iterator m(dump.begin(), dump.end(), set_font), end; m != end; ++m) faces.insert((*m)[1]);
  EXPECT_LE(faces.size(), 2u) << run.results;
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A command after Replace Text in the same run reads the replaced page as
// a reload of the saved file shows it. The underline the replace's
// conversion took for the heading's decoration was kept for undo with the
// page's boxes: the export after it read those boxes, a table row's label
// and figures run together ("Murder03"), where the reloaded file gives each
// its own unit, as the original does.
TEST_F(ServerTest, AnExportAfterAReplaceInOneRunGivesTheUnitsOfOneAfterASaveAndAReload) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("cmd_underlined_table.pdf", UnderlinedHeadingOverTablePdf());
  const std::string replace =
      "<Command Name=\"Replace Text\"><Replace><From><Text>the</Text></From>"
      "<To><Text>THE longer word</Text></To></Replace></Command>";
  auto exportTo = [](const std::string& out) {
    return "<Command Name=\"Translate Export\"><File>" + out + "</File></Command>";
  };
  const std::string original = TempPath("cmd_table_original.xlf"), same_run = TempPath("cmd_table_same_run.xlf");
  const std::string saved = TempPath("cmd_table_saved.pdf"), reloaded = TempPath("cmd_table_reloaded.xlf");
  struct Step {
    const char* what;
    std::string commands;
    std::string input;
  };
  const Step steps[] = {
      {"the original", exportTo(original), in},
      {"replace and export", replace + exportTo(same_run), in},
      {"replace and save", replace + "<Command Name=\"SavePDF\"><File>" + saved + "</File></Command>", in},
      {"export of the saved file", exportTo(reloaded), saved}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const auto [run, root, results] = RunParsed(Commands(step.commands, step.input));
    ASSERT_EQ(run.status, 0);
    ASSERT_GE(results.size(), 2u) << run.results;
    EXPECT_EQ(Statuses(results.back()), std::vector<std::string>{"OK"}) << run.results;
  }
  const std::vector<std::string> before = Sources(ReadAll(original));
  const std::vector<std::string> after = Sources(ReadAll(same_run));
  EXPECT_EQ(after, Sources(ReadAll(reloaded)));
  // Only the heading's text changed: each label and figure of the table
  // is a unit of its own, as in the original.
  EXPECT_EQ(after.size(), before.size());
  EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                          [](const std::string& u) { return u.find("THE longer word") != std::string::npos; }));
  for (const char* unit : {"Murder", "0", "3", "Larceny", "50"}) {
    EXPECT_NE(std::find(before.begin(), before.end(), unit), before.end()) << unit;
    EXPECT_NE(std::find(after.begin(), after.end(), unit), after.end()) << unit;
  }
  for (const std::string& f : {in, original, same_run, saved, reloaded}) std::remove(f.c_str());
}

// Every target set from its source through `edit`.
std::string WithTargets(std::string xliff, const std::function<std::string(const std::string&)>& edit) {
  for (size_t at = 0; (at = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", at), tgt = xliff.find("<target/>", at);
    if (end == std::string::npos || tgt == std::string::npos) break;
    const std::string target = "<target>" + edit(xliff.substr(at + 8, end - at - 8)) + "</target>";
    xliff.replace(tgt, 9, target);
    at = tgt + target.size();
  }
  return xliff;
}

// A unit's source upper-cased outside its markup, with `more` added at the
// end of its last tagged run: the longer translation the list tests set.
std::string UpperCasedWithMore(std::string source, const std::string& more) {
  bool markup = false;
  for (char& ch : source) {
    if (ch == '<' || ch == '>') markup = ch == '<';
    else if (!markup) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  }
  const size_t end = source.rfind("</g>");
  return source.insert(end == std::string::npos ? source.size() : end, more);
}

// A font whose encoding names ligatures (f_i, f_f_i, T_h) at codes below
// the plain letters': new text in it spells each letter by its own code.
// Read as the ligature's first letter, the ligature's code was taken for
// that letter, and every "f" of a translated paragraph drew "fi".
TEST_F(ServerTest, NewTextInAFontWithLigatureCodesSpellsEachLetterAlone) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string widths = "[";
  for (int c = 28; c <= 126; ++c) widths += " 500";
  widths += " ]";
  const std::string in = WriteTemp(
      "cmd_ligature_codes.pdf",
      OnePagePdf("BT /F1 12 Tf 72 700 Td (the year of the plan) Tj ET\n"
                 "BT /F1 12 Tf 72 400 Td (\\037nal \\034x) Tj ET\n",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Type /Encoding "
                 "/BaseEncoding /WinAnsiEncoding /Differences [28 /f_f_i 29 /T_h 31 /f_i] >> "
                 "/FirstChar 28 /LastChar 126 /Widths " + widths + " >>"));
  const std::string target = "Thin fees of offices fit the fiscal plan";
  struct Case {
    const char* name;
    std::function<std::string(const std::string& out)> commands;
  };
  const std::string xliff = TempPath("cmd_ligature_codes.xlf");
  const std::vector<Case> cases = {
      {"Translate Import",
       [&](const std::string& out) {
         ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
         EXPECT_EQ(run.status, 0) << run.results;
         // The ligatures' codes read as their letters.
         const std::string exported = ReadAll(xliff);
         EXPECT_NE(exported.find("<source>final ffix</source>"), std::string::npos) << exported;
         const std::string x = WithTargets(exported, [&](const std::string& source) {
           return source.rfind("the year", 0) == 0 ? target : source;
         });
         std::ofstream(xliff, std::ios::binary) << x;
         return "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command><Command Name=\"SavePDF\"><File>" +
                out + "</File></Command>";
       }},
      {"Replace Text",
       [&](const std::string& out) {
         return "<Command Name=\"Replace Text\"><Replace><From><Text>the year of the plan</Text></From><To><Text>" +
                target + "</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("cmd_ligature_codes_out.pdf");
    const ServerRun run = Run(Commands(c.commands(out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::vector<std::string> words;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) words.push_back(w.text);
    EXPECT_EQ(words,
              (std::vector<std::string>{"Thin", "fees", "of", "offices", "fit", "the", "fiscal", "plan", "final", "ffix"}))
        << PdfText(out) << run.results;
    std::remove(out.c_str());
  }
  std::remove(xliff.c_str());
  std::remove(in.c_str());
}

// A note set beside a drawn square (an icon of filled paths) under a
// paragraph of the same column: the paragraph's translation, grown by a
// line, runs its words onto the square, where black on black they no
// longer show. That is said for the box; a translation that stays off the
// square is not warned.
TEST_F(ServerTest, ATranslationGrownOverADrawnFigureSaysSo) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const char* above[] = {"Tip income you did not report to your employer should",
                         "include any allocated tips shown in box eight on your",
                         "form unless you can prove the tips are less."};
  const char* beside[] = {"You may owe social security and", "Medicare tax on unreported tips",
                          "See the instructions for line 57."};
  std::string content;
  int y = 700;
  for (const char* t : above) content += "BT /F1 10 Tf 100 " + std::to_string(y) + " Td (" + t + ") Tj ET\n", y -= 12;
  y -= 4;
  const int square_top = y + 10;
  for (const char* t : beside) content += "BT /F1 10 Tf 136 " + std::to_string(y) + " Td (" + t + ") Tj ET\n", y -= 12;
  const int square_bottom = y + 9;
  content += "0 0 0 rg 100 " + std::to_string(square_bottom) + " 30 " + std::to_string(square_top - square_bottom) +
             " re f\n";
  content += "BT /F1 10 Tf 100 " + std::to_string(y - 8) + " Td (Dependent care benefits which should be shown.) Tj ET\n";
  const std::string in = WriteTemp(
      "cmd_grown_over_figure.pdf",
      OnePagePdf(content,
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
                 "400 800"));
  const std::string xliff = TempPath("cmd_grown_over_figure.xlf");
  struct Case {
    const char* name;
    const char* more;  // added to the paragraph above the note
    bool reaches;      // whether its words come down to the square's top
  };
  const Case cases[] = {
      {"grown by a line", " Tip income you did not report to your employer", true},
      {"grown within its last line", " Tip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    bool first = true;
    const std::string x = WithTargets(ReadAll(xliff), [&](const std::string& source) {
      const std::string target = first ? source + c.more : source;
      first = false;
      return target;
    });
    std::ofstream(xliff, std::ios::binary) << x;
    const std::string out = TempPath("cmd_grown_over_figure_out.pdf");
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    // The words the saved page draws on the square (y from the page's top).
    const double top = 800 - square_top, foot = 800 - square_bottom;
    std::vector<std::string> on_square;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      const double depth = std::min(foot, w.yMax) - std::max(top, w.yMin);
      if (w.xMin < 130 && w.xMax > 100 && depth > 0.2 * (w.yMax - w.yMin)) on_square.push_back(w.text);
    }
    EXPECT_EQ(!on_square.empty(), c.reaches) << PdfText(out);
    auto root = ParseResults(run.results);
    std::vector<std::string> said;
    for (ezxml_t d = ezxml_child(Results(root.get())[1], "Detail"); d; d = d->next) {
      if (std::string(ezxml_attr(d, "Code") ? ezxml_attr(d, "Code") : "") == "1") said.push_back(d->txt ? d->txt : "");
    }
    if (on_square.empty()) {
      EXPECT_TRUE(said.empty()) << run.results;
    } else {
      ASSERT_EQ(said.size(), 1u) << run.results;
      EXPECT_NE(said[0].find("in the text box at 100, "), std::string::npos) << said[0];
    }
    std::remove(out.c_str());
  }
  std::remove(xliff.c_str());
  std::remove(in.c_str());
}

// A table's header cells, white text on a dark fill, and under them the
// white rule between the rows that the page paints after the text. A
// translation that wraps to a second line within the box's room sets that
// line under the rule, half of it lost from view: the import says the
// line is hidden, and the warning is true. One that keeps to its line is
// not warned. Where each row has a fill of its own, the header's text
// keeps to its fill: the wrapped line is set smaller onto it, over no
// rule, and the import says so.
TEST_F(ServerTest, ATranslatedCellLineSetUnderAWhiteRuleIsSaidHidden) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const auto content = [](bool own_fills) {
    return std::string(own_fills ? "0.1 0.2 0.4 rg 60 691.5 90 40 re f 60 640 90 48 re f 152 691.5 90 40 re f "
                                   "152 640 90 48 re f\n"
                                 : "0.1 0.2 0.4 rg 60 640 90 91.5 re f 152 640 90 91.5 re f\n") +
           "BT 1 g /F1 10 Tf 70 714 Td (Launch, 1 Year) Tj ET\n"
           "BT 1 g /F1 10 Tf 70 702 Td (May 21, 2010) Tj ET\n"
           "BT 1 g /F1 10 Tf 70 660 Td (272,768) Tj ET\n"
           "BT 1 g /F1 10 Tf 160 714 Td (FY 2010) Tj ET\n"
           "BT 1 g /F1 10 Tf 160 702 Td (Sept. 30, 2011) Tj ET\n"
           "BT 1 g /F1 10 Tf 160 660 Td (389,933) Tj ET\n"
           "1 g 60 688 182 3.5 re f\n";
  };
  const std::string xliff = TempPath("cmd_cell_white_rule.xlf");
  const struct {
    const char* name;
    const char* more;  // added to the header cell's text
    bool ownFills;     // each row on a fill of its own
    bool wraps;        // a line is set under the rule
  } cases[] = {{"wrapped to a second line", " May 21,", false, true},
               {"kept to its line", "", false, false},
               {"wrapped, on a fill of its row's own", " May 21,", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("cmd_cell_white_rule.pdf", OnePagePdf(content(c.ownFills), HelveticaFont(), "400 800"));
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string x = WithTargets(ReadAll(xliff), [&](const std::string& source) {
      std::string target = source;
      if (const size_t at = target.find("May 21, 2010"); at != std::string::npos) {
        target.replace(at, 12, "MAY 21, 2010" + std::string(c.more));
      }
      return target;
    });
    std::ofstream(xliff, std::ios::binary) << x;
    const std::string out = TempPath("cmd_cell_white_rule_out.pdf");
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    // The words the saved page draws across the rule (y from the page's
    // top: 800 - 691.5 to 800 - 688), by more than a fifth of their height.
    std::vector<std::string> under;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      const double depth = std::min(112.0, w.yMax) - std::max(108.5, w.yMin);
      if (depth > 0.2 * (w.yMax - w.yMin)) under.push_back(w.text);
    }
    EXPECT_EQ(!under.empty(), c.wraps) << PdfText(out);
    const bool said = run.results.find("Hidden: 1 line of the text box at 70, 721 on page 1") != std::string::npos;
    EXPECT_EQ(said, c.wraps) << run.results;
    EXPECT_NE(PdfText(out).find("272,768"), std::string::npos);
    if (c.ownFills) {
      EXPECT_NE(run.results.find("Font size reduced to "), std::string::npos) << run.results;
      // Every word of the header cell stays on its fill (above 800 - 691.5).
      for (const test::WordBox& w : test::PdfWordBoxes(out)) {
        if (w.xMin < 150 && w.yMin < 108.5) {
          EXPECT_LE(w.yMax, 108.5) << w.text;
        }
      }
    }
    std::remove(out.c_str());
    std::remove(in.c_str());
  }
  std::remove(xliff.c_str());
}

// A heading in white on a dark band that ends at x 286. A translation that
// runs on past the band's end sets its words on the white page, where they
// do not show: the import names those words instead of OK. One that keeps
// to the band is not warned.
TEST_F(ServerTest, ATranslationRunOffItsDarkBandIsNamed) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "0.1 0.1 0.1 rg 66 690 220 18 re f\n"
      "BT 1 1 1 rg /F1 10 Tf 72 696 Td (Totals by region) Tj ET\n"
      "BT 0 0 0 rg /F1 10 Tf 72 600 Td (Some ordinary running text on the page below the band.) Tj ET\n";
  const std::string in = WriteTemp(
      "cmd_light_band.pdf",
      OnePagePdf(content, PlainCourierFont()));
  const std::string xliff = TempPath("cmd_light_band.xlf");
  const struct {
    const char* name;
    const char* heading;
    const char* off;  // its words past the band's end
  } cases[] = {{"run past the band", "Totals by region and by quarter of the last three years", "the last three years"},
               {"kept to the band", "Totals by area", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string x = WithTargets(ReadAll(xliff), [&](const std::string& source) {
      return source == "Totals by region" ? std::string(c.heading) : source;
    });
    std::ofstream(xliff, std::ios::binary) << x;
    run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const bool said = c.off && run.results.find("Hidden: \"" + std::string(c.off) +
                                                "\" of the text box at 72, 702 on page 1, set in a light colour, "
                                                "stands off the dark fill it stood on") != std::string::npos;
    EXPECT_EQ(said, c.off != nullptr) << run.results;
    if (!c.off) {
      EXPECT_EQ(run.results.find("Hidden"), std::string::npos) << run.results;
    }
  }
  std::remove(xliff.c_str());
  std::remove(in.c_str());
}

// A page of one box of lines in Helvetica 10, each line at x[k], 12 apart,
// led by a ZapfDingbats bullet at 72 where `bullets` is set.
std::string HelveticaLinesPdf(const std::vector<std::string>& lines, const std::vector<double>& x, bool bullets) {
  std::string content = "/QestraObject <</ID 1/Quad[72 560 72 712 540 712 540 560]/TagType/QestraObject/Type/Galley>> DP\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string y = std::to_string(700 - 12 * int(k));
    if (bullets) content += "BT /F3 10 Tf 72 " + y + " Td (l) Tj ET\n";
    content += "BT /F2 10 Tf " + std::to_string(x[k]) + " " + y + " Td (" + lines[k] + ") Tj ET\n";
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 7 0 R >> >> >>",
                  Stream(content), PlainCourierFont(),
                  HelveticaFont(),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"});
}

// The words of the saved page in lines: each line's words by their left,
// the lines from the top.
std::vector<std::vector<test::WordBox>> WordLines(const std::string& pdf) {
  std::vector<test::WordBox> words = test::PdfWordBoxes(pdf);
  std::sort(words.begin(), words.end(), [](const test::WordBox& a, const test::WordBox& b) {
    return std::fabs(a.yMin - b.yMin) > 2 ? a.yMin < b.yMin : a.xMin < b.xMin;
  });
  std::vector<std::vector<test::WordBox>> out;
  for (const test::WordBox& w : words) {
    if (out.empty() || std::fabs(out.back().front().yMin - w.yMin) > 2) out.emplace_back();
    out.back().push_back(w);
  }
  return out;
}

// A course book's nested list: a second level item led by a symbol face's
// arrowhead (its text the letter of its code, "h"), drawn at the x where
// the line above it, the end of a first level item, begins, and that line
// ends on no full stop. Read as the first level item's next line, the item
// was parted again on the page at its label and once more after its own
// first line: its second line stood as a paragraph of its own, and a
// longer replacement in the item set the whole box smaller. The item is
// one paragraph, both its lines.
TEST_F(ServerTest, ASubItemLedByASymbolFacesArrowheadIsOneParagraphWithItsNextLine) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("plumber-issue-71-duplicate-chars-2.pdf"), xliff = TempPath("arrowhead.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  std::vector<std::string> plain;
  for (const std::string& source : Sources(ReadAll(xliff))) {
    std::string text;
    for (size_t k = 0; k < source.size(); ++k) {
      if (source[k] != '<') {
        text += source[k];
        continue;
      }
      const size_t end = source.find('>', k);
      if (end == std::string::npos) break;
      k = end;
    }
    plain.push_back(text);
  }
  const auto item = std::find_if(plain.begin(), plain.end(), [](const std::string& t) {
    return t.find("baisse de HCO") != std::string::npos && t.find("hyperventilation compensatrice") != std::string::npos;
  });
  ASSERT_NE(item, plain.end());
  EXPECT_NE(item->find("pour diminution parall"), std::string::npos) << *item;
  EXPECT_EQ(item->find("le pH ne varie pas"), std::string::npos) << *item;
  std::remove(xliff.c_str());
}

// Three bulleted items, the bullets at 72 and the text at 90: the second
// grown past its line wraps onto a line that starts under its text, and
// the third keeps its bullet on a line of its own below.
TEST_F(ServerTest, AListItemThatGrowsWrapsUnderItsTextAndTheNextItemStaysBelow) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp(
      "list_grow.pdf", HelveticaLinesPdf({"First item of the list", "Second item grows here", "Third item of the list"},
                                         {90, 90, 90}, true));
  const std::string out = TempPath("list_grow_out.pdf");
  const ServerRun run = Run(
      Commands("<Command Name=\"Replace Text\"><Replace><From><Text>grows here</Text></From><To><Text>grows here and "
               "goes on with many more words than its one line can hold so that it wraps onto another line below "
               "its text</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
                   out + "</File></Command>",
               in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::vector<test::WordBox>> lines = WordLines(out);
  ASSERT_EQ(lines.size(), 4u) << PdfText(out);
  // Bullet and text on the items' lines, the wrapped line under the text.
  for (size_t k : {0u, 1u, 3u}) {
    ASSERT_GE(lines[k].size(), 2u) << k;
    EXPECT_NEAR(lines[k][0].xMin, 72, 0.5) << k;
    EXPECT_NEAR(lines[k][1].xMin, 90, 0.5) << k;
  }
  EXPECT_NEAR(lines[2][0].xMin, 90, 0.5) << lines[2][0].text;
  EXPECT_EQ(lines[3][1].text, "Third") << PdfText(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The same list through a translation with one word changed: every item
// its own unit, each keeping its bullet and its text where it stood.
TEST_F(ServerTest, AListTranslatedWithOneWordChangedKeepsItsBulletsAndItsIndent) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp(
      "list_xl.pdf", HelveticaLinesPdf({"First item of the list", "Second item grows here", "Third item of the list"},
                                       {90, 90, 90}, true));
  const std::string xliff = TempPath("list_xl.xlf"), out = TempPath("list_xl_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string exported = ReadAll(xliff);
  ASSERT_EQ(Sources(exported).size(), 3u) << exported;
  std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [](std::string source) {
    if (const size_t at = source.find("grows"); at != std::string::npos) source.replace(at, 5, "stands");
    return source;
  });
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::vector<test::WordBox>> lines = WordLines(out);
  ASSERT_EQ(lines.size(), 3u) << PdfText(out);
  for (const auto& line : lines) {
    ASSERT_GE(line.size(), 2u);
    EXPECT_NEAR(line[0].xMin, 72, 0.5) << line[1].text;
    EXPECT_NEAR(line[1].xMin, 90, 0.5) << line[1].text;
  }
  EXPECT_NE(PdfText(out).find("Second item stands here"), std::string::npos) << PdfText(out);
  for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
}

// One list item on a line drawn by `line` (a text object's operators), in
// /F2 Helvetica and /F3, a symbol font whose bullet "l" reads as the letter
// "l".
std::string ListItemLinePdf(const std::string& line) {
  const std::string content =
      "/QestraObject <</ID 1/Quad[60 560 60 712 540 712 540 560]/TagType/QestraObject/Type/Galley>> DP\n"
      "BT " + line + " ET\n";
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Bullet-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n2 beginbfchar <6C> <006C> <A2> <00A2> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F2 5 0 R /F3 6 0 R >> >> >>",
                  Stream(content), HelveticaFont(),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats /ToUnicode 7 0 R >>", Stream(cmap)});
}

// A bullet the page set apart from its item's text by position keeps the
// text at its tab when the text is translated longer or its first word is
// replaced, however the line was drawn: the bullet alone, a blank before
// it, or (as a word processor writes a tab) a space glyph with the bullet
// stepped back over it, the text placed by its own matrix or by an offset
// of its string, its tab narrower than two of its spaces too (which the
// translation's first copy read at its line's end, alone). The bullet's
// glyph reads as a letter of its symbol font. A plain word after a blank is
// no label: the wide gap after it closes to a word space once the text
// after it is edited.
TEST_F(ServerTest, AnItemsTextKeepsItsPlaceAfterItsBulletThroughATranslationAndAReplace) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* name;
    std::string line;
    double text_x;  // where "Level" starts
    bool label;
    const char* word = "See";  // no label: the word before the text
  };
  // ZapfDingbats "l" is 7.91 wide, a Helvetica space 2.78 and "See" 17.79.
  const std::string text = " (Level one item of the list) Tj";
  const Case cases[] = {
      {"a space glyph, then the bullet stepped back over it",
       "/F2 10 Tf 1 0 0 1 80 700 Tm ( ) Tj /F3 10 Tf -7.91 0 Td (l) Tj /F2 10 Tf 1 0 0 1 90 700 Tm" + text, 90, true},
      {"the bullet alone", "/F3 10 Tf 1 0 0 1 72.09 700 Tm (l) Tj /F2 10 Tf 1 0 0 1 90 700 Tm" + text, 90, true},
      {"the bullet alone, its tab under two of its spaces, the item two lines",
       "/F3 10 Tf 1 0 0 1 72.09 700 Tm (l) Tj /F2 10 Tf 1 0 0 1 85 700 Tm" + text + " 1 0 0 1 85 688 Tm (and more) Tj",
       85, true},
      {"the bullet, its text after a string offset",
       "/F3 10 Tf 1 0 0 1 72.09 700 Tm (l) Tj /F2 10 Tf [-1000 (Level one item of the list)] TJ", 90, true},
      {"a blank, then the bullet",
       "/F2 10 Tf 1 0 0 1 69.31 700 Tm ( ) Tj /F3 10 Tf 1 0 0 1 72.09 700 Tm (l) Tj /F2 10 Tf 1 0 0 1 90 700 Tm" + text,
       90, true},
      {"a blank, then a plain word", "/F2 10 Tf 1 0 0 1 69.31 700 Tm ( See) Tj 1 0 0 1 105 700 Tm" + text, 105,
       false},
      // The raw code reads as a Latin-1 sign ("¢").
      {"the bullet alone, its code a Latin-1 one",
       "/F3 10 Tf 1 0 0 1 72.09 700 Tm (\\242) Tj /F2 10 Tf 1 0 0 1 90 700 Tm" + text, 90, true},
      {"a text font's Latin-1 letter alone", "/F2 10 Tf 1 0 0 1 72 700 Tm (\\330) Tj 1 0 0 1 90 700 Tm" + text, 90,
       false, "\xC3\x98"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("lead_item.pdf", ListItemLinePdf(c.line));
    ASSERT_NEAR(WordAt(in, "Level").xMin, c.text_x, 0.05) << PdfText(in);
    const std::string xliff = TempPath("lead_item.xlf"), out = TempPath("lead_item_out.pdf");
    if (c.label) {
      // A third longer and upper-cased.
      ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
      ASSERT_EQ(run.status, 0) << run.results;
      const std::string exported = ReadAll(xliff);
      const std::vector<std::string> sources = Sources(exported);
      ASSERT_EQ(sources.size(), 1u) << exported;
      ASSERT_NE(sources[0].find("Level one item of the list"), std::string::npos) << exported;
      std::ofstream(xliff, std::ios::binary)
          << WithTargets(exported, [](const std::string& source) { return UpperCasedWithMore(source, " AND MORE"); });
      run = Run(Commands(ImportThenSave(xliff, out), in));
      ASSERT_EQ(run.status, 0) << run.results;
      EXPECT_NEAR(WordAt(out, "LEVEL").xMin, c.text_x, 0.1) << PdfText(out);
      std::string shown = PdfText(out);
      std::replace(shown.begin(), shown.end(), '\n', ' ');
      EXPECT_NE(shown.find("LEVEL ONE ITEM OF THE LIST AND MORE"), std::string::npos) << PdfText(out);
    }
    const ServerRun run = Run(Commands(
        "<Command Name=\"Replace Text\"><Replace><From><Text>Level</Text></From><To><Text>LEVEL</Text></To></Replace>"
        "</Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    const test::WordBox replaced = WordAt(out, "LEVEL");
    if (c.label) {
      EXPECT_NEAR(replaced.xMin, c.text_x, 0.1) << PdfText(out);
    } else {
      EXPECT_NEAR(replaced.xMin - WordAt(out, c.word).xMax, 2.78, 0.1) << PdfText(out);
    }
    for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
  }
}

// An item led by a bullet in a smaller symbol font (ZapfDingbats 7 before
// Helvetica 10): a translation's words outside the item's tagged run, or a
// target with no tags at all, are the item's text and take its style, as
// wide and as tall as its other words. They were set in the bullet's size.
TEST_F(ServerTest, WordsATranslationAddsAfterASmallBulletTakeTheItemsTextStyle) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  auto upper = [](std::string s) {
    for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s;
  };
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> target;
  };
  const Case cases[] = {
      {"words after the tagged run",
       [&](const std::string& source) { return UpperCasedWithMore(source, "") + " AND MORE"; }},
      {"no tags", [&](const std::string&) { return upper("Level one item of the list") + " AND MORE"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("small_bullet.pdf", ListItemLinePdf("/F3 7 Tf 1 0 0 1 72.09 700 Tm (l) Tj "
                                                                         "/F2 10 Tf 1 0 0 1 90 700 Tm "
                                                                         "(Level one item of the list) Tj"));
    const std::string xliff = TempPath("small_bullet.xlf"), out = TempPath("small_bullet_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string exported = ReadAll(xliff);
    ASSERT_EQ(Sources(exported).size(), 1u) << exported;
    // The item's text is the unit's base style: the bullet, no text of
    // the unit, leaves it untagged.
    ASSERT_EQ(Sources(exported)[0], "Level one item of the list") << exported;
    std::ofstream(xliff, std::ios::binary) << WithTargets(exported, c.target);
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_NE(PdfText(out).find("LEVEL ONE ITEM OF THE LIST AND MORE"), std::string::npos) << PdfText(out);
    // Helvetica 10: "MORE" is 30.0 wide; in the bullet's 7 points, 21.
    const test::WordBox level = WordAt(out, "LEVEL"), more = WordAt(out, "MORE");
    EXPECT_NEAR(more.xMax - more.xMin, 30.0, 0.1) << PdfText(out);
    EXPECT_NEAR(more.yMax - more.yMin, level.yMax - level.yMin, 0.05);
    EXPECT_NEAR(more.yMax, level.yMax, 0.05);
    for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
  }
}

// A label of the text's own font (a bullet, a number) whose item's text the
// page set at a tab after it by position: the unit holds the label, and a
// target that types it again with a space keeps the label as drawn and the
// text at its tab. Typed in as text, the tab closed to a word space, the
// text 12 points left of it.
TEST_F(ServerTest, ALabelTypedAgainAtATargetsStartKeepsTheItemsTextAtItsTab) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* name;
    std::string line;
    const char* label;  // as the unit writes it
  };
  const std::string text = "(Level one item of the list)";
  const Case cases[] = {
      {"a bullet, the text placed by its own matrix",
       "/F2 10 Tf 1 0 0 1 72 700 Tm (\\225) Tj 1 0 0 1 90 700 Tm " + text + " Tj", "\xE2\x80\xA2 "},
      {"a bullet, the text after a string offset", "/F2 10 Tf 1 0 0 1 72 700 Tm [(\\225) -1450 " + text + "] TJ",
       "\xE2\x80\xA2 "},
      {"a number", "/F2 10 Tf 1 0 0 1 72 700 Tm (1.) Tj 1 0 0 1 90 700 Tm " + text + " Tj", "1. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("typed_label.pdf", ListItemLinePdf(c.line));
    ASSERT_NEAR(WordAt(in, "Level").xMin, 90, 0.05) << PdfText(in);
    const std::string xliff = TempPath("typed_label.xlf"), out = TempPath("typed_label_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string exported = ReadAll(xliff);
    const std::vector<std::string> sources = Sources(exported);
    ASSERT_EQ(sources.size(), 1u) << exported;
    ASSERT_EQ(sources[0].rfind(c.label, 0), 0u) << sources[0];
    std::ofstream(xliff, std::ios::binary)
        << WithTargets(exported, [](const std::string& source) { return UpperCasedWithMore(source, " AND MORE"); });
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<std::vector<test::WordBox>> lines = WordLines(out);
    ASSERT_EQ(lines.size(), 1u) << PdfText(out);
    ASSERT_GE(lines[0].size(), 2u) << PdfText(out);
    EXPECT_NEAR(lines[0][0].xMin, 72, 0.1) << PdfText(out);
    EXPECT_EQ(lines[0][0].text + " ", c.label) << PdfText(out);
    EXPECT_NEAR(WordAt(out, "LEVEL").xMin, 90, 0.1) << PdfText(out);
    EXPECT_NE(PdfText(out).find("LEVEL ONE ITEM OF THE LIST AND MORE"), std::string::npos) << PdfText(out);
    for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
  }
}

// The numbered lines of pdflib-linearized's page 23 run on to a leader
// whose dots its character spacing sets apart ("line 29 . . . 2."), which
// the unit reads closed up. Translated, the dots stay apart: taken for an
// item whose label the target types again, the line went in as typed
// text, and the leader closed up ("LINE 29 ...........").
TEST_F(ServerTest, ANumberedLineEndingInASpacedLeaderKeepsTheLeaderSpacedThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string in = testing::CorpusPath("pdflib-linearized_with_object_streams.pdf");
  const std::string xliff = TempPath("xl_leader_item.xlf"), out = TempPath("xl_leader_item_out.pdf");
  ServerRun run = Run(Commands(
      "<Command Name=\"Translate Export\"><StartPage>23</StartPage><EndPage>23</EndPage><File>" + xliff +
          "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string exported = ReadAll(xliff);
  ASSERT_NE(exported.find("line 29 ..........."), std::string::npos) << exported;
  std::ofstream(xliff, std::ios::binary)
      << WithTargets(exported, [](const std::string& source) { return UpperCasedWithMore(source, ""); });
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string page = ShellOutput("pdftotext -q -f 23 -l 23 '" + out + "' -");
  EXPECT_NE(page.find("ENTER YOUR TOTAL ITEMIZED DEDUCTIONS"), std::string::npos) << page;
  EXPECT_NE(page.find("LINE 29 . . ."), std::string::npos) << page;
  EXPECT_EQ(page.find("LINE 29 ..."), std::string::npos) << page;
  for (const std::string& f : {xliff, out}) std::remove(f.c_str());
}

// A label the page follows with a space glyph, the item's text set on past
// the space by its own matrix at a tab: where the text hangs there (its
// next line starts under it, or another item's text stands at the same
// stop), a translation longer or shorter keeps the label once, as drawn,
// and the text at its tab. Typed in again, the space read at its own width
// and the text ran up to it. A first line that merely starts past its
// number, its next line back under the number, is a paragraph's opening:
// its target is typed in as text, the number and the text a word space
// apart.
TEST_F(ServerTest, ALabelFollowedByASpaceGlyphKeepsTheItemsTextAtItsTabThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* name;
    std::string line;
    const char* label;  // the label's word in the output; empty: a raw bullet the unit leaves out
    bool hangs;
  };
  const std::string wrapped = " 1 0 0 1 90 700 Tm (Level one item of the list that runs on) Tj "
                              "1 0 0 1 90 688 Tm (and wraps onto a second line.) Tj";
  const Case cases[] = {
      {"a bullet, its space glyph, its next line under its text", "/F2 10 Tf 1 0 0 1 72 700 Tm (\\225 ) Tj" + wrapped,
       "\xE2\x80\xA2", true},
      {"a bullet, its space glyph smaller than its text",
       "/F2 10 Tf 1 0 0 1 72 700 Tm (\\225) Tj /F2 8 Tf ( ) Tj /F2 10 Tf" + wrapped, "\xE2\x80\xA2", true},
      {"a space glyph smaller than its text, then the bullet stepped back before it",
       "/F2 8 Tf 1 0 0 1 75.5 700 Tm ( ) Tj /F2 10 Tf 1 0 0 1 72 700 Tm (\\225) Tj" + wrapped, "\xE2\x80\xA2", true},
      {"a number, its space glyph, the next item's text at the same stop",
       "/F2 10 Tf 1 0 0 1 72 700 Tm (1. ) Tj 1 0 0 1 90 700 Tm (Level one item of the list) Tj "
       "1 0 0 1 72 680 Tm (2. ) Tj 1 0 0 1 90 680 Tm (Next item of the list) Tj",
       "1.", true},
      {"a space glyph, then the bullet stepped back before it, as a word processor writes a tab",
       "/F2 10 Tf 1 0 0 1 75.5 700 Tm ( ) Tj 1 0 0 1 72 700 Tm (\\225) Tj" + wrapped, "\xE2\x80\xA2", true},
      {"a symbol font's bullet, then a space glyph of the text's font",
       "/F3 10 Tf 1 0 0 1 72.09 700 Tm (l) Tj /F2 10 Tf ( ) Tj" + wrapped, "", true},
      {"a number, its space glyph, its next line back under it",
       "/F2 10 Tf 1 0 0 1 72 700 Tm (1. ) Tj 1 0 0 1 90 700 Tm (Level one item of the list that runs on) Tj "
       "1 0 0 1 72 688 Tm (and wraps back under its number.) Tj",
       "1.", false},
  };
  // Longer, and cut to its first word: the label the unit holds is typed
  // again before either. The words go at the text's end, inside its last
  // tagged run where the text ends in one (a space glyph smaller than the
  // text is a run of its own).
  auto tagged_end = [](const std::string& source) {
    return source.size() >= 4 && source.compare(source.size() - 4, 4, "</g>") == 0;
  };
  const std::function<std::string(const std::string&)> targets[] = {
      [&](const std::string& source) {
        return tagged_end(source) ? UpperCasedWithMore(source, " AND MORE WORDS")
                                  : UpperCasedWithMore(source, "") + " AND MORE WORDS";
      },
      [&](const std::string& source) {
        const size_t at = source.find_first_of("LN");
        if (at == std::string::npos) return source;
        return source.substr(0, at) + "SHORT ONE" + (tagged_end(source) ? "</g>" : "");
      },
  };
  for (const Case& c : cases) {
    for (size_t n = 0; n < std::size(targets); ++n) {
      SCOPED_TRACE(std::string(c.name) + (n ? ", shorter" : ", longer"));
      const std::string in = WriteTemp("space_label.pdf", ListItemLinePdf(c.line));
      ASSERT_NEAR(WordAt(in, "Level").xMin, 90, 0.05) << PdfText(in);
      const std::string xliff = TempPath("space_label.xlf"), out = TempPath("space_label_out.pdf");
      ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
      ASSERT_EQ(run.status, 0) << run.results;
      const std::string exported = ReadAll(xliff);
      ASSERT_EQ(Sources(exported)[0].find(c.label), 0u) << exported;
      std::ofstream(xliff, std::ios::binary) << WithTargets(exported, targets[n]);
      run = Run(Commands(ImportThenSave(xliff, out), in));
      ASSERT_EQ(run.status, 0) << run.results;
      const std::string first = n ? "SHORT" : "LEVEL";
      const test::WordBox text = WordAt(out, first);
      if (c.hangs) {
        // Every line's text, its first or one it wraps onto, starts at the
        // tab: the labels stand at 72.
        for (const auto& line : WordLines(out)) {
          const auto past = std::find_if(line.begin(), line.end(), [](const test::WordBox& w) { return w.xMin > 80; });
          ASSERT_NE(past, line.end()) << PdfText(out);
          EXPECT_NEAR(past->xMin, 90, 0.1) << past->text << "\n" << PdfText(out);
        }
      } else {
        // A word space (Helvetica's 2.78) after the number.
        EXPECT_NEAR(text.xMin - WordAt(out, c.label).xMax, 2.78, 0.1) << PdfText(out);
      }
      // The label once, at its place, the text after it.
      std::vector<test::WordBox> row;
      for (const test::WordBox& w : test::PdfWordBoxes(out)) {
        if (std::fabs(w.yMax - text.yMax) < 2 && w.xMin < text.xMin) row.push_back(w);
      }
      if (*c.label) {
        ASSERT_EQ(row.size(), 1u) << PdfText(out);
        EXPECT_EQ(row[0].text, c.label);
        EXPECT_NEAR(row[0].xMin, 72, 0.1);
      }
      for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
    }
  }
}

// A dash label whose space glyph the page draws first, in a face whose
// box reaches 3 points lower than the dash's (their baselines one): the
// space is the label's line's, and goes with it when a translation of the
// paragraph above moves the line down. Read apart by its box, the space
// stayed where the page drew it, and its text (the dash again) printed
// alone on the line above.
TEST_F(ServerTest, ASpaceGlyphOfADeeperFaceGoesWithItsLabelsLineThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "/QestraObject <</ID 1/Quad[60 560 60 712 540 712 540 560]/TagType/QestraObject/Type/Galley>> DP\n"
      "BT /F2 10 Tf 1 0 0 1 72 700 Tm (A first paragraph above the list.) Tj\n"
      "/Span <</ActualText <FEFF2013>>> BDC /F4 10 Tf 1 0 0 1 77.56 680 Tm ( ) Tj EMC\n"
      "/F2 10 Tf 1 0 0 1 72 680 Tm (\\226) Tj 1 0 0 1 86 680 Tm (Level one item of the list) Tj ET\n";
  // Helvetica's box reaches 2.07 below its baseline at 10 points, this
  // face's 5.07.
  const std::string in = WriteTemp(
      "deep_space.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F2 5 0 R /F4 6 0 R >> >> >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
               "<< /Type /Font /Subtype /Type3 /FontBBox [0 -507 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
               "/CharProcs << /space 7 0 R >> /Encoding << /Type /Encoding /Differences [32 /space] >> "
               "/FirstChar 32 /LastChar 32 /Widths [278] /Resources << >> >>",
               Stream("278 0 d0")}));
  const std::string xliff = TempPath("deep_space.xlf"), out = TempPath("deep_space_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  // The paragraph above runs on over two more lines.
  const std::string exported = ReadAll(xliff);
  std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [](const std::string& source) {
    return UpperCasedWithMore(source, source.find("first") != std::string::npos
                                          ? " AND A GREAT MANY MORE WORDS OF ITS OWN THAT RUN ON AND ON ACROSS THE "
                                            "WIDTH OF ITS BOX AND OVER THE NEXT LINE AND ONTO THE ONE AFTER IT, WHERE "
                                            "IT ENDS AT LAST"
                                          : "");
  });
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  const auto level = std::find_if(words.begin(), words.end(), [](const test::WordBox& w) { return w.text == "LEVEL"; });
  ASSERT_NE(level, words.end()) << PdfText(out);
  // Drawn at 680, the line's foot stood 114 from the page's top.
  ASSERT_GT(level->yMax, 792 - 680 + 10) << "the item's line did not move\n" << PdfText(out);
  int dashes = 0;
  for (const test::WordBox& w : words) {
    if (w.text.find("\xE2\x80\x93") == std::string::npos) continue;
    ++dashes;
    EXPECT_NEAR(w.yMax, level->yMax, 2) << w.text << " at " << w.xMin << "\n" << PdfText(out);
  }
  EXPECT_GE(dashes, 1) << PdfText(out);
  for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
}

// A contents line led by its section number, its title at a tab after the
// number and a leader of dots set apart by position up to its page number:
// translated, the title stays at its tab and the number at its column,
// the leader fitted between them, its dots still apart. Read as one row,
// the tab closed to a word space; read as an item's text alone, the
// leader went in as typed dots and pushed the number past its column.
// So where the dots are set apart by offsets inside the title's string,
// as TeX sets a leader: the unit reads them closed up, and typed so the
// new dots stood closed, short of the number.
TEST_F(ServerTest, ANumberedContentsLineKeepsItsTitleAtItsTabAndItsNumberAtItsColumnThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // Courier 10: every glyph 6 wide; the dots 12 apart, one a space apart.
  struct Row {
    const char* number;
    const char* title;
    const char* page;
  };
  const std::vector<Row> titled = {{"1.1", "Topological spaces", "2"}, {"1.2", "Metric spaces", "6"},
                                   {"1.3", "Continuity", "9"}};
  // More dots than letters: their gap is the string's usual one, and the
  // line reads them closed up.
  const std::vector<Row> short_titled = {{"1.1", "Spaces", "2"}, {"1.2", "Maps", "6"}, {"1.3", "Sets", "9"}};
  for (const bool offsets : {false, true}) {
    SCOPED_TRACE(offsets ? "the dots set apart by offsets in one string" : "each dot at its own place");
    const std::vector<Row>& rows = offsets ? short_titled : titled;
    std::string content =
        "/QestraObject <</ID 1/Quad[60 560 60 712 300 712 300 560]/TagType/QestraObject/Type/Galley>> DP\nBT /F1 10 Tf\n";
    for (size_t k = 0; k < rows.size(); ++k) {
      const std::string y = std::to_string(700 - 14 * int(k));
      const int title_end = 104 + 6 * int(std::strlen(rows[k].title));
      const int first_dot = (title_end + 6 + 11) / 12 * 12;
      if (offsets) {
        content += "1 0 0 1 72 " + y + " Tm [(" + rows[k].number + ") -1400 (" + rows[k].title + ") -" +
                   std::to_string(100 * (first_dot - title_end)) + " (.)";
        for (int x = first_dot + 12; x <= 270; x += 12) content += " -600 (.)";
        content += "] TJ\n";
      } else {
        content += "1 0 0 1 72 " + y + " Tm (" + rows[k].number + ") Tj 1 0 0 1 104 " + y + " Tm (" + rows[k].title +
                   ") Tj\n";
        for (int x = first_dot; x <= 270; x += 12) content += "1 0 0 1 " + std::to_string(x) + " " + y + " Tm (.) Tj ";
      }
      content += "1 0 0 1 " + std::to_string(288 - 6 * int(std::strlen(rows[k].page))) + " " + y + " Tm (" +
                 rows[k].page + ") Tj\n";
    }
    content += "ET\n";
    const std::string in = WriteTemp(
        "contents_item.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                      "/Resources << /Font << /F1 5 0 R >> >> >>",
                                      Stream(content),
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"}));
    const std::string xliff = TempPath("contents_item.xlf"), out = TempPath("contents_item_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string exported = ReadAll(xliff);
    ASSERT_EQ(Sources(exported).size(), rows.size()) << exported;
    std::ofstream(xliff, std::ios::binary)
        << WithTargets(exported, [](const std::string& source) { return UpperCasedWithMore(source, ""); });
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("does not fit its cells"), std::string::npos) << run.results;
    const std::vector<std::vector<test::WordBox>> lines = WordLines(out);
    ASSERT_EQ(lines.size(), rows.size()) << PdfText(out);
    for (size_t k = 0; k < rows.size(); ++k) {
      const std::vector<test::WordBox>& line = lines[k];
      SCOPED_TRACE(rows[k].title);
      ASSERT_GE(line.size(), 5u) << PdfText(out);
      EXPECT_EQ(line.front().text, rows[k].number);
      EXPECT_NEAR(line.front().xMin, 72, 0.1);
      EXPECT_NEAR(line[1].xMin, 104, 0.1) << PdfText(out);
      EXPECT_EQ(line.back().text, rows[k].page);
      EXPECT_NEAR(line.back().xMax, 288, 0.1) << PdfText(out);
      // Three dots at least, each a word of its own, clear of the number.
      const auto dots = std::count_if(line.begin(), line.end(), [](const test::WordBox& w) { return w.text == "."; });
      EXPECT_GE(dots, 3) << PdfText(out);
      EXPECT_EQ(line[line.size() - 2].text, ".");
      EXPECT_LT(line[line.size() - 2].xMax, line.back().xMin - 2) << PdfText(out);
    }
    for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
  }
}

// One bulleted item of Courier 10 lines at `text_x`, the first at `top`,
// in a box from 60 to 300 and from the first line's top to `foot`: the
// bullet, ZapfDingbats "l" (7.91 wide), at 72.09, the lines before the last
// spread by word spacing to end at 294 (justified). Courier's glyphs are 6
// wide.
std::string JustifiedBulletItemPdf(const std::vector<std::string>& lines, int top, int foot, int text_x = 90) {
  const std::string head = std::to_string(top + 12), low = std::to_string(foot);
  std::string content = "/QestraObject <</ID 1/Quad[60 " + low + " 60 " + head + " 300 " + head + " 300 " + low +
                        "]/TagType/QestraObject/Type/Galley>> DP\n"
                        "BT /F3 10 Tf 1 0 0 1 72.09 " + std::to_string(top) + " Tm (l) Tj /F1 10 Tf\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    const long spaces = std::count(lines[k].begin(), lines[k].end(), ' ');
    const double tw =
        k + 1 < lines.size() && spaces > 0 ? (294.0 - text_x - 6.0 * double(lines[k].size())) / double(spaces) : 0;
    content += "1 0 0 1 " + std::to_string(text_x) + " " + std::to_string(top - 12 * int(k)) + " Tm " +
               std::to_string(tw) + " Tw (" + lines[k] + ") Tj\n";
  }
  content += "ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F3 6 0 R >> >> >>",
                  Stream(content), PlainCourierFont(),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"});
}

// One numbered item, "2." at 72, laid out as JustifiedBulletItemPdf's, in
// Helvetica 10 with widths of its own (capitals 667; i, l, t, f, j and
// punctuation 278; other letters 556; the space 278): the item's text
// stands `tab` thousandths of an em past the number, set apart by an
// offset inside the first line's string, as typesetters set a tab; or,
// with `space_glyph`, by its own matrix after a space glyph of a second
// font object drawn at the number's end, as word processors write one.
std::string NumberedJustifiedItemPdf(const std::vector<std::string>& lines, int top, int foot, int tab,
                                     bool space_glyph = false) {
  auto width = [](char c) {
    return std::strchr(" .,;:!|ilIjft'", c) ? 278 : std::isupper(static_cast<unsigned char>(c)) ? 667 : 556;
  };
  auto measure = [&](const std::string& s) {
    double w = 0;
    for (char c : s) w += width(c) / 100.0;
    return w;
  };
  const double text_x = 72 + measure("2.") + tab / 100.0;
  const std::string head = std::to_string(top + 12), low = std::to_string(foot);
  std::string content = "/QestraObject <</ID 1/Quad[60 " + low + " 60 " + head + " 300 " + head + " 300 " + low +
                        "]/TagType/QestraObject/Type/Galley>> DP\nBT /F1 10 Tf\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    const long spaces = std::count(lines[k].begin(), lines[k].end(), ' ');
    const double tw = k + 1 < lines.size() && spaces > 0 ? (294.0 - text_x - measure(lines[k])) / double(spaces) : 0;
    const std::string y = std::to_string(top - 12 * int(k));
    if (k == 0 && !space_glyph) {
      content += "1 0 0 1 72 " + y + " Tm " + std::to_string(tw) + " Tw [(2.) -" + std::to_string(tab) + " (" +
                 lines[k] + ")] TJ\n";
      continue;
    }
    if (k == 0) content += "1 0 0 1 72 " + y + " Tm (2.) Tj /F2 10 Tf ( ) Tj /F1 10 Tf\n";
    content += "1 0 0 1 " + std::to_string(text_x) + " " + y + " Tm " + std::to_string(tw) + " Tw (" + lines[k] +
               ") Tj\n";
  }
  content += "ET\n";
  std::string widths;
  for (char c = 32; c < 127; ++c) widths += std::to_string(width(c)) + " ";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                           "/FirstChar 32 /LastChar 126 /Widths [" + widths + "] >>";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream(content), font, font});
}

// The gap after a list item's bullet is the item's tab, not a word space:
// a justified first line fitted again spreads only the spaces between its
// words, and a box at the page's foot whose text a longer replacement or
// translation sets smaller keeps the text's start where it was, the
// smaller bullet still before it. The first word stays at its tab, and the
// lines after it too, also where the tab is narrower than three of the
// bullet's spaces: a translation puts the label on a line of its own first,
// and the gap closed there to a word space stayed closed. Under two of them
// (wider than a word space still) the translation's text, set further on
// first, was read back to a word space after the bullet, short of the tab.
// So for a number whose tab the line's string sets by an offset, two of
// its spaces wide or narrower: read as a word space where the label's line
// ended, the first line's fit spread it, the smaller set kept it spread,
// and the item's text stood past its tab. Nor does the fit spread the
// number's letters, which moved the tab as far.
TEST_F(ServerTest, AnItemsTextStaysAtItsTabWhenItsFirstLineIsJustifiedOrItsBoxSetSmaller) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::string> lines = {"Each item of the list runs on and", "wraps onto a line under its text,",
                                          "and the last line ends the item."};
  // Near the measure in NumberedJustifiedItemPdf's widths; upper-cased,
  // their words break otherwise.
  const std::vector<std::string> numbered_lines = {"Each item of the list runs on and on and on",
                                                   "and wraps onto a line under its own text, and",
                                                   "the last line ends the item."};
  struct Case {
    const char* name;
    int top, foot;
    const char* from;  // replaced by `to`; none: translated upper-cased, a sentence longer
    const char* to;
    bool smaller;  // the box's text is set smaller to fit
    int text_x = 90;
    int tab = 0;  // a number's tab in thousandths of an em (NumberedJustifiedItemPdf); 0: the bullet's item
    bool space_glyph = false;  // the number's space glyph before its tab
  };
  const Case cases[] = {
      {"a word of the first line made shorter", 700, 560, "runs", "ran", false},
      {"a word of the second line made longer", 700, 560, "wraps", "wraps round", false},
      {"the last line grown past the page's foot", 60, 30, "ends the item.",
       "ends the item, and then many more words go on after it well past the foot of its box.", true},
      {"translated longer past the page's foot", 60, 30, nullptr, nullptr, true},
      {"translated longer, a narrow tab", 700, 560, nullptr, nullptr, false, 88},
      {"translated longer past the page's foot, a narrow tab", 60, 30, nullptr, nullptr, true, 88},
      {"translated longer, a tab under two spaces", 700, 560, nullptr, nullptr, false, 84},
      {"translated longer past the page's foot, a tab under two spaces", 60, 30, nullptr, nullptr, true, 84},
      {"a number, translated longer, its tab under two spaces", 700, 560, nullptr, nullptr, false, 0, 497},
      {"a number, translated longer past the page's foot, its tab under two spaces", 60, 30, nullptr, nullptr, true, 0,
       497},
      {"a number, translated longer past the page's foot, its tab two spaces", 60, 30, nullptr, nullptr, true, 0, 556},
      {"a number and its space glyph, translated longer", 700, 560, nullptr, nullptr, false, 0, 700, true},
      {"a number and its space glyph, translated longer past the page's foot", 60, 30, nullptr, nullptr, true, 0, 700,
       true},
      {"a number and its space glyph, translated longer, its tab under two spaces", 700, 560, nullptr, nullptr, false, 0,
       450, true},
      {"a number and its space glyph, translated longer past the page's foot, its tab under two spaces", 60, 30, nullptr,
       nullptr, true, 0, 450, true},
  };
  auto first_word = [](const std::string& pdf) {
    for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
      if (w.text == "Each" || w.text == "EACH") return w;
    }
    return test::WordBox{-1, -1, -1, -1, -1, ""};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("just_item.pdf", c.tab ? NumberedJustifiedItemPdf(numbered_lines, c.top, c.foot, c.tab, c.space_glyph)
                                                              : JustifiedBulletItemPdf(lines, c.top, c.foot, c.text_x));
    // The label's place and width, and the text's tab, as drawn.
    const test::WordBox label = WordLines(in)[0][0];
    const double text_x = first_word(in).xMin;
    if (!c.tab) {
      ASSERT_NEAR(text_x, c.text_x, 0.05) << PdfText(in);
    }
    const std::string out = TempPath("just_item_out.pdf"), xliff = TempPath("just_item.xlf");
    ServerRun run;
    if (c.from) {
      run = Run(Commands(std::string("<Command Name=\"Replace Text\"><Replace><From><Text>") + c.from +
                             "</Text></From><To><Text>" + c.to +
                             "</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out +
                             "</File></Command>",
                         in));
    } else {
      run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
      ASSERT_EQ(run.status, 0) << run.results;
      const std::string exported = ReadAll(xliff);
      ASSERT_EQ(Sources(exported).size(), 1u) << exported;
      std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [](const std::string& source) {
        return UpperCasedWithMore(source, " AND THEN MANY MORE WORDS GO ON AFTER IT, PAST THE FOOT OF ITS BOX.");
      });
      run = Run(Commands(ImportThenSave(xliff, out), in));
    }
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<std::vector<test::WordBox>> out_lines = WordLines(out);
    ASSERT_GE(out_lines.size(), 3u) << PdfText(out);
    const test::WordBox bullet = out_lines[0][0];
    if (c.smaller) {
      EXPECT_LT(bullet.xMax - bullet.xMin, 0.96 * (label.xMax - label.xMin)) << run.results;
    }
    // The label, then the text at its tab; every line under it.
    ASSERT_GE(out_lines[0].size(), 3u) << PdfText(out);
    EXPECT_NEAR(bullet.xMin, label.xMin, 0.1) << PdfText(out);
    EXPECT_NEAR(first_word(out).xMin, text_x, 0.1) << PdfText(out);
    for (size_t k = 1; k < out_lines.size(); ++k) {
      EXPECT_NEAR(out_lines[k][0].xMin, text_x, 0.1) << out_lines[k][0].text;
    }
    // The first line still justified: its last word ends at the measure.
    if (!c.smaller) {
      EXPECT_NEAR(out_lines[0].back().xMax, 294, 0.2) << PdfText(out);
    }
    for (const std::string& f : {out, xliff, in}) std::remove(f.c_str());
  }
}

// A justified paragraph whose second line opens with "(e.g." (a label's
// shape) spread by the justification to two and a half spaces: a word of
// the first line replaced, the gap after "(e.g." is a word space like the
// others of its line. Held as a label's gap at its spread width, it stood
// wider than the rest.
TEST_F(ServerTest, AJustifiedLineOpeningWithALabelsShapeKeepsItsSpacesEven) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::string> lines = {"The long run of this text goes on here", "(e.g. some of them) and so on",
                                          "a third line that is set to the measure", "and a short end."};
  std::string content = "/QestraObject <</ID 1/Quad[60 560 60 712 310 712 310 560]/TagType/QestraObject/Type/Galley>> DP\n"
                        "BT /F1 10 Tf\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    const long spaces = std::count(lines[k].begin(), lines[k].end(), ' ');
    const double tw = k + 1 < lines.size() ? (228.0 - 6.0 * double(lines[k].size())) / double(spaces) : 0;
    content += "1 0 0 1 72 " + std::to_string(700 - 12 * int(k)) + " Tm " + std::to_string(tw) + " Tw (" + lines[k] +
               ") Tj\n";
  }
  content += "ET\n";
  const std::string in = WriteTemp(
      "eg_line.pdf", OnePagePdf(content, PlainCourierFont()));
  const std::string out = TempPath("eg_line_out.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>long</Text></From><To><Text>"
                                     "lengthy</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
                                         out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  bool seen = false;
  for (const std::vector<test::WordBox>& line : WordLines(out)) {
    for (size_t k = 0; k + 2 < line.size(); ++k) {
      if (line[k].text != "(e.g.") continue;
      seen = true;
      const double after = line[k + 1].xMin - line[k].xMax, next = line[k + 2].xMin - line[k + 1].xMax;
      EXPECT_NEAR(after, next, 0.2) << PdfText(out);
    }
  }
  EXPECT_TRUE(seen) << PdfText(out);
  for (const std::string& f : {out, in}) std::remove(f.c_str());
}

// Three short centred lines (a title, its author, a date): their unit
// holds their ends as forced breaks, and upper-cased they stay three
// lines, each centred where the lines were.
TEST_F(ServerTest, ShortCentredLinesUpperCasedStayTheirOwnLinesCentred) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // Helvetica 10 widths: 55.02, 71.70 and 43.91, centred on 306.
  const std::string in = WriteTemp("centred_xl.pdf", HelveticaLinesPdf({"A Short Title", "by Some Author", "May 2024"},
                                                                       {278.49, 270.15, 284.045}, false));
  const std::string xliff = TempPath("centred_xl.xlf"), out = TempPath("centred_xl_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string exported = ReadAll(xliff);
  ASSERT_EQ(Sources(exported), std::vector<std::string>{"A Short Title&#13;by Some Author&#13;May 2024"}) << exported;
  std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [](std::string source) {
    for (size_t k = 0; k < source.size(); ++k) {
      if (source[k] == '&') k = source.find(';', k);
      else source[k] = char(std::toupper(static_cast<unsigned char>(source[k])));
    }
    return source;
  });
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::vector<test::WordBox>> lines = WordLines(out);
  ASSERT_EQ(lines.size(), 3u) << PdfText(out);
  const std::vector<std::string> first = {"A", "BY", "MAY"};
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].front().text, first[k]) << PdfText(out);
    EXPECT_NEAR((lines[k].front().xMin + lines[k].back().xMax) / 2, 306, 1) << k;
  }
  for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
}

// A heading over two paragraphs of one line each, set from 72 with no box
// of their own on a page whose margins mirror at 327: the first of them
// (ending at 326.55) is the widest line, so its middle is the middle of
// the box the page's lines make. Read as centred on that, its text made
// longer wrapped onto a line centred under it.
std::string HeadingOverOneLineParagraphsPdf() {
  const std::string content =
      "BT /F1 14 Tf 72 700 Td (Education) Tj ET\n"
      "BT /F1 10 Tf 72 676 Td (2010: MSc Construction Management, University of Bath.) Tj ET\n"
      "BT /F1 10 Tf 72 655 Td (2008: BEng Civil Engineering, University of Zagreb.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont(), "399 792");
}

TEST_F(ServerTest, AOneLineParagraphSetFromTheBoxsLeftWrapsFromItWhenLonger) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string tail = "with distinction in the law of contracts";
  const std::string longer = "2010: MSc Construction Management, University of Bath, " + tail;
  for (const bool translate : {false, true}) {
    SCOPED_TRACE(translate ? "Translate Import" : "Replace Text");
    const std::string in = WriteTemp("one_line_left.pdf", HeadingOverOneLineParagraphsPdf());
    const std::string out = TempPath("one_line_left_out.pdf"), xliff = TempPath("one_line_left.xlf");
    std::string commands = "<Command Name=\"Replace Text\"><Replace><From><Text>University of Bath.</Text></From>"
                           "<To><Text>University of Bath, " + tail + "</Text></To></Replace></Command>"
                           "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
    if (translate) {
      ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
      ASSERT_EQ(run.status, 0) << run.results;
      const std::string exported = ReadAll(xliff);
      std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [&](const std::string& source) {
        return source.rfind("2010", 0) == 0 ? longer : source;
      });
      commands = ImportThenSave(xliff, out);
    }
    const ServerRun run = Run(Commands(commands, in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<std::vector<test::WordBox>> lines = WordLines(out);
    ASSERT_EQ(lines.size(), 4u) << PdfText(out);
    // The heading, the paragraph's two lines, the next paragraph: each
    // starts at 72, the wrapped line under its first.
    for (size_t k = 0; k < lines.size(); ++k) EXPECT_NEAR(lines[k].front().xMin, 72, 0.5) << k << " " << PdfText(out);
    EXPECT_EQ(lines[1].front().text, "2010:") << PdfText(out);
    EXPECT_EQ(lines[3].front().text, "2008:") << PdfText(out);
    for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
  }
}

// A forced break that ends a line full to the box's measure is where the
// text wrapped: the export runs the text on, so that a longer translation
// sets new lines. A break after a short line is the author's and stays.
TEST_F(ServerTest, TheExportRunsAWrappedLinesBreakOnAndKeepsATypedOne) {
  const std::string in = WriteTemp("xl_breaks.pdf", CourierBoxPdf({"Every compiled trace contains all the checks it has",
                                                                  "a way to validate the speculation done by the VM if",
                                                                  "one of the guards fails the trace exits at once and",
                                                                  "the interpreter then runs the rest of the loop body",
                                                                  "until it becomes hot,",
                                                                  "and a typed line ends here; the next one goes on to",
                                                                  "the end of the paragraph."},
                                                                 {true, false, false, false, true, false}));
  const std::string xliff = TempPath("xl_breaks.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::string> sources = Sources(ReadAll(xliff));
  ASSERT_EQ(sources.size(), 1u) << ReadAll(xliff);
  EXPECT_NE(sources[0].find("the checks it has a way to validate"), std::string::npos) << sources[0];
  EXPECT_NE(sources[0].find("until it becomes hot,&#13;and a typed line"), std::string::npos) << sources[0];
  EXPECT_EQ(sources[0].find("&#13;", sources[0].find("&#13;") + 1), std::string::npos) << sources[0];
  std::remove(xliff.c_str());
  std::remove(in.c_str());
}

// A column of one-word lines under a longer one ("w" on each, as a form's
// filler text): all the "w" lines end alike, which read as a measure they
// were wrapped to, so the export ran them into one line of words and the
// import set them so. Each next "w" would have fitted on the line before:
// every break is the author's, exported and kept.
TEST_F(ServerTest, AColumnOfOneWordLinesKeepsItsBreaksThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string content = "BT /F1 12 Tf 72 700 Td (Here is some more stuff after it.) Tj ET\n"
                        "BT /F1 12 Tf 72 680 Td (I need another page) Tj ET\n";
  for (int k = 0; k < 8; ++k) {
    content += "BT /F1 12 Tf 72 " + std::to_string(667 - 13 * k) + " Td (w) Tj ET\n";
  }
  const std::string in = WriteTemp("xl_w_column.pdf", OnePagePdf(content, CourierFont()));
  const std::string xliff = TempPath("xl_w_column.xlf"), out = TempPath("xl_w_column_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  std::string unit;
  for (const std::string& s : Sources(ReadAll(xliff))) {
    if (s.find("I need another page") != std::string::npos) unit = s;
  }
  std::string breaks = "I need another page";
  for (int k = 0; k < 8; ++k) breaks += "&#13;w";
  EXPECT_NE(unit.find(breaks), std::string::npos) << ReadAll(xliff);
  std::string target = unit;
  target.replace(target.find("another"), 7, "another another");
  std::string x = ReadAll(xliff);
  const size_t empty = x.find("<target/>", x.find("I need another page"));
  ASSERT_NE(empty, std::string::npos) << x;
  x.replace(empty, 9, "<target>" + target + "</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  // Each "w" on a line of its own, under the longer line.
  std::vector<std::string> lines;
  std::string line;
  for (char ch : PdfText(out)) {
    if (ch == '\n' || ch == '\f') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += ch;
    }
  }
  if (!line.empty()) lines.push_back(line);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "w"), 8) << PdfText(out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "I need another another page"), lines.end()) << PdfText(out);
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

// A formula of one-glyph words ("A \ B"), its gaps the symbol's room in
// maths: set by positioning in one string, by moves between strings, and
// by space characters. Every gap the line has is a word gap, so no letter
// gap tells it from letter spacing: the unit keeps the words apart, and an
// unchanged translation leaves each glyph where it stood.
TEST_F(ServerTest, AFormulaOfOneGlyphWordsExportsItsGapsAndGoesBackWhereItWas) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const struct {
    const char* shows;
    const char* source;
  } cases[] = {
      {"72 700 Td [(A) -300 (\\\\) -300 (B)] TJ", "A \\ B"},
      {"72 700 Td (A) Tj 11.6 0 Td (\\\\) Tj 6.94 0 Td (B) Tj", "A \\ B"},
      {"72 700 Td (A \\\\ B) Tj", "A \\ B"},
      {"72 700 Td [(R) -300 (\\\\) -300 (N) -300 (=) -300 (U)] TJ", "R \\ N = U"},
  };
  for (const auto& k : cases) {
    const std::string content = std::string("BT /F1 12 Tf ") + k.shows + " ET\n";
    const std::string in = WriteTemp(
        "formula_gaps.pdf",
        OnePagePdf(content, HelveticaFont()));
    const std::string xliff = TempPath("formula_gaps.xlf"), out = TempPath("formula_gaps_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string exported = ReadAll(xliff);
    EXPECT_EQ(Sources(exported), std::vector<std::string>{k.source}) << k.shows;
    std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [](const std::string& source) { return source; });
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
    ASSERT_EQ(after.size(), before.size()) << k.shows << "\n" << PdfText(out);
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].text, before[i].text) << k.shows;
      EXPECT_NEAR(after[i].xMin, before[i].xMin, 0.05) << k.shows << " " << before[i].text;
      EXPECT_NEAR(after[i].xMax, before[i].xMax, 0.05) << k.shows << " " << before[i].text;
      EXPECT_NEAR(after[i].yMin, before[i].yMin, 0.05) << k.shows << " " << before[i].text;
    }
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// A formula line "U1 = R \ N2" in Helvetica 12, its set-minus from a drawn
// symbol font whose glyphs reach 0.96 em below the baseline (as a maths
// font's boxes do), its "1" a subscript and its "2" a superscript, with a
// word on the next line's baseline, 14 points down, to its right. Read on
// their baselines the formula's pieces stand on one line: one unit, the
// word below apart. A figure's grid line that comes down to the formula's
// baseline between "U1" and "=" parts nothing; a rule through the line
// there, or a check box standing on the baseline, still does; a stacked
// fraction and a sum's limit stay apart from their line.
TEST_F(ServerTest, AFormulaWithADeepSymbolIsOneUnitAndTheLineBelowStaysApart) {
  const std::string formula =
      "BT /F1 12 Tf 72 700 Td (U) Tj ET\n"
      "BT /F1 8 Tf 80.7 697 Td (1) Tj ET\n"
      "BT /F1 12 Tf 90 700 Td (=) Tj ET\n"
      "BT /F1 12 Tf 103 700 Td (R) Tj ET\n"
      "BT /F2 12 Tf 115.5 700 Td (\\\\) Tj ET\n"
      "BT /F1 12 Tf 124 700 Td (N) Tj ET\n"
      "BT /F1 8 Tf 132.7 705 Td (2) Tj ET\n"
      "BT /F1 12 Tf 150 686 Td (below) Tj ET\n";
  // A stacked fraction, its denominator of the symbol font, and a sum's
  // limit below its sign: apart from their line, as they were.
  const std::string stacked =
      "BT /F1 12 Tf 72 700 Td (x) Tj ET BT /F1 12 Tf 82 700 Td (=) Tj ET BT /F1 12 Tf 96 707 Td (a) Tj ET\n"
      "0 G 0.5 w 94 703.5 m 106 703.5 l S BT /F2 12 Tf 95 693 Td (\\\\) Tj ET BT /F1 12 Tf 110 700 Td (+ y) Tj ET\n"
      "BT /F1 12 Tf 72 660 Td (s) Tj ET BT /F1 12 Tf 80 660 Td (=) Tj ET BT /F2 12 Tf 92 660 Td (]) Tj ET\n"
      "BT /F1 8 Tf 92 648 Td (i=1) Tj ET\n";
  const struct {
    std::string shows;  // a line drawn between "U1" and "=", and the text
    std::vector<std::string> units;
  } cases[] = {
      {formula, {"U1 = R \\ N2", "below"}},
      {"0.8 G 0.4 w [3 3] 0 d 86 700 m 86 760 l S\n" + formula, {"U1 = R \\ N2", "below"}},
      {"0 G 0.5 w 86 690 m 86 760 l S\n" + formula, {"U1", "= R \\ N2", "below"}},
      {"0 G 0.5 w 86 700.6 m 86 708.6 l S 89 700.6 m 89 708.6 l S\n" + formula, {"U1", "= R \\ N2", "below"}},
      {stacked, {"x =", "a", "\\", "+ y", "s = ]", "i=1"}},
  };
  for (const auto& c : cases) {
    const std::string& content = c.shows;
    const std::string in = WriteTemp(
        "formula_deep.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                 Stream(content), HelveticaFont(),
                 "<< /Type /Font /Subtype /Type3 /FontBBox [0 -960 800 775] /FontMatrix [0.001 0 0 0.001 0 0] "
                 "/CharProcs << /backslash 7 0 R /bigvee 8 0 R >> /Encoding << /Type /Encoding /Differences "
                 "[92 /backslash 93 /bigvee] >> /FirstChar 92 /LastChar 93 /Widths [500 800] /Resources << >> >>",
                 Stream("500 0 40 -250 460 750 d1 40 750 m 60 750 l 460 -250 l 440 -250 l f"),
                 Stream("800 0 0 -960 800 775 d1 0 775 m 20 775 l 400 -960 l 780 775 l 800 775 l 400 -940 l f")}));
    const std::string xliff = TempPath("formula_deep.xlf");
    const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    // The units' text, their style marks left out.
    std::vector<std::string> units;
    for (std::string source : Sources(ReadAll(xliff))) {
      std::string text;
      for (size_t k = 0; k < source.size(); ++k) {
        if (source[k] == '<') k = source.find('>', k);
        else text += source[k];
      }
      units.push_back(text);
    }
    EXPECT_EQ(units, c.units) << c.shows << ReadAll(xliff);
    std::remove(xliff.c_str());
    std::remove(in.c_str());
  }
}

// A letter page drawing `content` over Courier as /F1.
std::string CourierListingPdf(const std::string& content) {
  return OnePagePdf(content, PlainCourierFont());
}

// Every unit's lines of an exported XLIFF, parted at its kept breaks.
std::vector<std::string> ExportedLines(const std::string& xliff) {
  std::vector<std::string> lines;
  for (const std::string& source : Sources(xliff)) {
    for (size_t at = 0;;) {
      const size_t end = source.find("&#13;", at);
      lines.push_back(source.substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 5;
    }
  }
  return lines;
}

// Lines each opening with a number set flush right (9 over 10), with text
// after it and alone, in a run of three or more: a listing of fourteen
// lines (a transcript's column of line numbers), a column of figures that
// fall, figures repeated, and codes in no order (a list sorted by its
// names). Lines from one length on start at the run's left and end at one
// measure, as wrapped lines do, or read as a paragraph's wrapped lines, yet
// every line stays a line of its own, and so does a row whose text wraps
// onto lines hanging in from its number. Two lines of a wrapped paragraph
// that open with numbers are no listing: they join.
TEST_F(ServerTest, TheExportKeepsTheBreaksOfANumberedListing) {
  std::vector<std::string> fourteen;
  for (int k = 1; k <= 14; ++k) fourteen.push_back(std::to_string(k));
  struct Case {
    const char* name;
    std::vector<std::string> numbers;
    std::string text;
  };
  const Case cases[] = {
      {"a listing", fourteen, " and a line of the listing"},
      {"a column of line numbers", fourteen, ""},
      {"falling figures", {"300", "260", "240", "170", "120"}, ""},
      {"falling figures, their rows", {"410", "360", "310", "260", "210"}, " dollars a year"},
      {"figures repeated", {"25", "25", "29", "29", "33", "33"}, ""},
      {"codes in no order",
       {"523140", "523130", "523110", "523120", "523910"},
       " Commodity contracts brokers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t widest = 0;
    for (const std::string& n : c.numbers) widest = std::max(widest, n.size());
    std::string content;
    for (size_t k = 0; k < c.numbers.size(); ++k) {
      content += "BT /F1 10 Tf " + std::to_string(72 + 6 * int(widest - c.numbers[k].size())) + " " +
                 std::to_string(686 - 14 * int(k)) + " Td (" + c.numbers[k] + c.text + ") Tj ET\n";
    }
    const std::string in = WriteTemp("numbered_listing.pdf", CourierListingPdf(content));
    const std::string xliff = TempPath("numbered_listing.xlf");
    const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<std::string> lines = ExportedLines(ReadAll(xliff));
    EXPECT_EQ(lines.size(), c.numbers.size()) << ReadAll(xliff);
    for (size_t k = 0; k < lines.size() && lines.size() == c.numbers.size(); ++k) {
      std::string line = lines[k];
      while (!line.empty() && line.back() == ' ') line.pop_back();
      EXPECT_EQ(line, c.numbers[k] + c.text);
    }
    if (!c.text.empty() && Tools()) {
      // Translated with its breaks, each row stays a line of its own.
      const std::string out = TempPath("numbered_listing_out.pdf");
      const std::string exported = ReadAll(xliff);
      std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [](const std::string& source) {
        return UpperCasedWithMore(source, "");
      });
      const ServerRun imported = Run(Commands(ImportThenSave(xliff, out), in));
      ASSERT_EQ(imported.status, 0) << imported.results;
      std::string upper = c.text;
      for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      const std::string shown = PdfText(out);
      for (const std::string& n : c.numbers) EXPECT_NE(shown.find(n + upper + "\n"), std::string::npos) << n << shown;
      std::remove(out.c_str());
    }
    std::remove(xliff.c_str());
    std::remove(in.c_str());
  }
  {
    // Rows whose text wraps onto lines hanging in from their numbers, every
    // line ending at one measure: a row's last wrapped line ends it too.
    const std::pair<int, std::string> rows[] = {
        {72, "721310 Rooming & boarding inns"}, {72, "721210 RV and recreation parks"},
        {114, "and recreational camps."},       {72, "721100 Traveler accommodations"},
        {114, "including inns, motels,"},       {72, "722514 Cafeterias and buffets."},
        {72, "722511 Full-service restaurant"}};
    std::string content =
        "/QestraObject <</ID 1/Quad[60 560 60 712 380 712 380 560]/TagType/QestraObject/Type/Galley>> DP\n";
    int y = 700;
    for (const auto& [x, text] : rows) {
      content += "BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
      y -= 12;
    }
    const std::string in = WriteTemp("hanging_rows.pdf", CourierListingPdf(content));
    const std::string xliff = TempPath("hanging_rows.xlf");
    const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<std::string> lines = ExportedLines(ReadAll(xliff));
    const std::vector<std::string> want = {"721310 Rooming &amp; boarding inns",
                                           "721210 RV and recreation parks and recreational camps.",
                                           "721100 Traveler accommodations",
                                           "including inns, motels,",
                                           "722514 Cafeterias and buffets.",
                                           "722511 Full-service restaurant"};
    EXPECT_EQ(lines, want) << ReadAll(xliff);
    std::remove(xliff.c_str());
    std::remove(in.c_str());
  }
  // A paragraph of lines of one length, two of them opening with a number.
  const std::string in = WriteTemp("numbered_prose.pdf", CourierBoxPdf({"The oldest age group, the people of",
                                                                       "80 years and older, were about just",
                                                                       "8 times as likely to have some kind",
                                                                       "of disability as the youngest were."},
                                                                      {true, true, true}));
  const std::string xliff = TempPath("numbered_prose.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::string> sources = Sources(ReadAll(xliff));
  ASSERT_EQ(sources.size(), 1u) << ReadAll(xliff);
  EXPECT_EQ(sources[0].find("&#13;"), std::string::npos) << sources[0];
  std::remove(xliff.c_str());
  std::remove(in.c_str());
}

// The unit's text where a line ends in a hyphen (in lines of one length,
// so that each wraps) with the page's evidence or none: two words the
// language does not join, and a second part that goes on in a hyphen,
// keep it; a word broken, and a word the page writes whole, are whole.
TEST_F(ServerTest, TheExportKeepsAHyphenBetweenWordsThatMakeNoneJoined) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("xl_compounds.pdf", CourierBoxPdf({"The trace keeps every one of its floating-",
                                                                     "point values, and then sets a flag to pre-",
                                                                     "empt the run which stops this interpreter-",
                                                                     "to-trace call, and then there is this com-",
                                                                     "pile step, which takes a long path: a zig-",
                                                                     "zag path, the zigzag way that the old Sun-",
                                                                     "Spider runs take in the SunSpider suite."}));
  const std::string xliff = TempPath("xl_compounds.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::string> sources = Sources(ReadAll(xliff));
  ASSERT_EQ(sources.size(), 1u) << ReadAll(xliff);
  struct {
    const char* text;
    bool spelling;  // told by the system's spelling list
  } const cases[] = {
      {"its floating-point values", true},
      {"a flag to preempt the run", false},
      {"this interpreter-to-trace call", false},
      {"this compile step", false},
      {"a zigzag path", false},
      {"the old SunSpider runs", false},
  };
  for (const auto& c : cases) {
    if (c.spelling && !xqHyphenSpellingDefault()) continue;
    EXPECT_NE(sources[0].find(c.text), std::string::npos) << c.text << " in " << sources[0];
  }
  std::remove(xliff.c_str());
  std::remove(in.c_str());
}

// A line ending in a hyphen after a part that a hyphen joins (the "em" of
// "self-em-") is asked of the page's words as any other: the page writes
// "employment" whole, so the layout broke the word there.
TEST_F(ServerTest, TheExportJoinsAWordBrokenAfterAHyphenWhereThePageWritesItWhole) {
  const std::string in = WriteTemp("xl_compound_break.pdf", CourierBoxPdf({"Those who keep a shop of their own, self-em-",
                                                                          "ployment in their trade, pay their own dues;",
                                                                          "in all employment law it is treated so."}));
  const std::string xliff = TempPath("xl_compound_break.xlf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<std::string> sources = Sources(ReadAll(xliff));
  ASSERT_EQ(sources.size(), 1u) << ReadAll(xliff);
  EXPECT_NE(sources[0].find("own, self-employment in their trade"), std::string::npos) << sources[0];
  std::remove(xliff.c_str());
  std::remove(in.c_str());
}

// A hyphen ending a line is left out where it broke a word (the page
// writes the word whole, or the dictionary breaks it there) and kept where
// it is the word's; a target that still holds a left-out hyphen, or not,
// is the text unchanged, and an import of it changes nothing.
TEST_F(ServerTest, TheExportLeavesOutAHyphenThatBrokeAWordAndKeepsTheWordsOwn) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("xl_hyphens.pdf", CourierBoxPdf({"Each trace the monitor records is handed to the com-",
                                                                    "piler, which keeps the values of a type-stable loop",
                                                                    "in registers; a loop whose values change is type-",
                                                                    "unstable, so the compiler leaves it to the interpre-",
                                                                    "ter, at least until its types settle down again."}));
  const std::string xliff = TempPath("xl_hyphens.xlf"), out = TempPath("xl_hyphens_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string exported = ReadAll(xliff);
  const std::vector<std::string> sources = Sources(exported);
  ASSERT_EQ(sources.size(), 1u) << exported;
  struct {
    const char* text;
    bool present;
  } const cases[] = {
      {"handed to the compiler, which", true},   // the page writes "compiler" whole
      {"to the interpreter, at least", true},    // the dictionary breaks it there
      {"change is type-unstable, so", true},     // "type" stands as a word of its own
      {"com-piler", false},
      {"interpre-ter", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sources[0].find(c.text) != std::string::npos, c.present) << c.text << " in " << sources[0];
  }
  for (const bool with_hyphens : {false, true}) {
    std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [&](const std::string& source) {
      if (!with_hyphens) return source;
      std::string t = source;
      if (const size_t at = t.find("compiler,"); at != std::string::npos) t.replace(at, 9, "com-piler,");
      return t;
    });
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Imported"), "0") << with_hyphens << run.results;
  }
  for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
}

// Letters of an imported unit that none of the paragraph's fonts show are
// set in a fallback of the weight of the run they stand in: Greek in the
// regular run stays regular, Greek in the bold run bold, whichever run
// ends the paragraph.
TEST_F(ServerTest, ImportedLettersFallBackToAFaceOfTheirOwnRunsWeight) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const struct {
    const char* content;
    const char* source;  // as the export writes it
    const char* target;
  } cases[] = {
      {"BT /F1 12 Tf 72 700 Td (Department of the ) Tj /F2 12 Tf (Treasury) Tj ET",
       "Department of the <g id='1-1' ctype='x-cstyle'>Treasury</g>",
       "Department \u03A9\u03BC\u03AD\u03B3\u03B1 of the <g id='1-1' ctype='x-cstyle'>Treasury \u03B1\u03B2</g>"},
      {"BT /F2 12 Tf 72 700 Td (Treasury ) Tj /F1 12 Tf (of the Department) Tj ET",
       "<g id='1-1' ctype='x-cstyle'>Treasury </g>of the Department",
       "<g id='1-1' ctype='x-cstyle'>Treasury \u03B1\u03B2 </g>of the \u03A9\u03BC\u03AD\u03B3\u03B1 Department"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    const std::string in = WriteTemp(
        "xl_run_weight.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                 Stream(c.content), HelveticaFont(),
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"}));
    const std::string xliff = TempPath("xl_run_weight.xlf"), out = TempPath("xl_run_weight_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string exported = ReadAll(xliff);
    ASSERT_EQ(Sources(exported), std::vector<std::string>{c.source}) << exported;
    std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [&](const std::string&) { return std::string(c.target); });
    const auto [imported, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(imported.status, 0) << imported.results;
    ASSERT_EQ(results.size(), 3u) << imported.results;
    EXPECT_EQ(ChildText(results[1], "Imported"), "1") << imported.results;
    std::string said;
    for (ezxml_t d = ezxml_child(results[1], "Detail"); d; d = d->next) said += std::string(d->txt) + "\n";
    // Each run's letters are named with its own font and a face of its weight.
    const std::regex pair("not available in font (Helvetica(-Bold)?): set with font ([A-Za-z-]+)");
    int regular = 0, bold = 0;
    for (std::sregex_iterator it(said.begin(), said.end(), pair), end; it != end; ++it) {
      const bool run_bold = (*it)[2].matched;
      const std::string face = (*it)[3];
      EXPECT_EQ(face.find("Bold") != std::string::npos, run_bold) << said;
      ++(run_bold ? bold : regular);
    }
    EXPECT_EQ(regular, 1) << said;
    EXPECT_EQ(bold, 1) << said;
    EXPECT_NE(PdfText(out).find("Department"), std::string::npos);
    for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
  }
}

// A paragraph whose gaps the page draws as wide blanks (em spaces, which
// the export writes as spaces) comes back from an import of its own text
// as it was: nothing is set anew, no word moves.
TEST_F(ServerTest, AnUnchangedUnitKeepsAParagraphOfWideBlanksAsItIs) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // Code 240 draws a blank the page's text reads as an em space.
  const std::string map =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /E def 1 begincodespacerange <00> <FF> "
      "endcodespacerange 1 beginbfchar <A0> <2003> endbfchar endcmap CMapName currentdict /CMap "
      "defineresource pop end end";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td 14 TL (A sentence with\240\240different\240\240\240blanks and) Tj T* "
      "(some more words to\240\240fill the line of) Tj T* (the paragraph\240\240here.) Tj ET\n";
  const std::string in = WriteTemp(
      "xl_wide_blanks.pdf",
      test::OnePagePdf(content,
                       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                       "/ToUnicode 6 0 R >>",
                       "612 792", {Stream(map)}));
  const std::string xliff = TempPath("xl_wide_blanks.xlf"), out = TempPath("xl_wide_blanks_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string exported = ReadAll(xliff);
  ASSERT_FALSE(Sources(exported).empty()) << exported;
  std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [](const std::string& source) { return source; });
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Imported"), "0") << run.results;
  EXPECT_EQ(ShellOutput("pdftotext -q -bbox '" + out + "' - | grep '<word'"),
            ShellOutput("pdftotext -q -bbox '" + in + "' - | grep '<word'"));
  for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
}

// A damaged file whose repair reads the one page left whole (its huge
// Arabic word and a title block): an export, an import of its own text and
// a save change nothing of the page. Other readers cannot open the input at
// all, so what the saved file shows is all new to them; the page the engine
// reads from either is the same, drawn by the same content.
TEST_F(ServerTest, ARepairedPageGoesThroughAnUnchangedTranslationAsItWas) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  KYV_REQUIRE_CORPUS();
  const std::string in = testing::CorpusPath("pdfjs-issue9418.pdf");
  const std::string xliff = TempPath("xl_9418.xlf"), again = TempPath("xl_9418_again.xlf"), out = TempPath("xl_9418_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string exported = ReadAll(xliff);
  const std::vector<std::string> sources = Sources(exported);
  ASSERT_FALSE(sources.empty()) << exported;
  std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [](const std::string& source) { return source; });
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Imported"), "0") << run.results;
  run = Run(Commands("<Command Name=\"Translate Export\"><File>" + again + "</File></Command>", out));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(Sources(ReadAll(again)), sources);
  // The Arabic word the saved page shows is the one the repaired page drew.
  EXPECT_NE(sources[0].find("\u0645\u0627\u0644\u0633"), std::string::npos) << sources[0];
  EXPECT_NE(PdfText(out).find("General Notes"), std::string::npos);
  for (const std::string& f : {xliff, again, out}) std::remove(f.c_str());
}

// A paragraph ending in a footnote mark, and a bullet item whose bullet is
// set in a symbol font, imported with one trailing space more: the text
// keeps its size and place, the bullet item comes in (its run's font, or a
// fallback of it, shows the bullet), and a character no font has is the
// only one a warning names.
TEST_F(ServerTest, AnAlmostUnchangedImportKeepsAFootnotedAndABulletParagraph) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string after =
      "BT /F2 6 Tf 366 668 Td (2) Tj ET\n"
      "BT /F3 8 Tf 72 616 Td (l) Tj ET\n"
      "BT /F2 10 Tf 84 616 Td (A bullet item set in another font than its mark.) Tj ET\n";
  const std::string in =
      WriteTemp("xl_marks.pdf", CourierBoxPdf({"The trace monitor sees the inner loop header, and it",
                                               "immediately starts recording the inner loop again.",
                                               "Then the outer loop is recorded as it goes on once",
                                               "more, with the inner one called as a nested tree."},
                                              {}, after));
  const std::string xliff = TempPath("xl_marks.xlf"), out = TempPath("xl_marks_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string exported = ReadAll(xliff);
  auto spaced = [](const std::string& source) {
    const size_t g = source.rfind("</g>");
    return g != std::string::npos && g + 4 == source.size() ? source.substr(0, g) + " </g>" : source + " ";
  };
  auto heights = [](const std::string& pdf) {
    std::map<std::string, double> out;
    const std::string html = ShellOutput("pdftotext -q -bbox '" + pdf + "' -");
    for (const char* word : {"monitor", "recording", "nested", "bullet"}) {
      const size_t at = html.find(std::string(">") + word + "<");
      if (at == std::string::npos) continue;
      const size_t open = html.rfind("<word", at);
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      if (std::sscanf(html.c_str() + open, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1, &y1) == 4) {
        out[std::string(word) + " size"] = y1 - y0;
        // The first line stays where it stood (the lines after it may be
        // set anew to the box's measure).
        if (word == std::string("monitor") || word == std::string("bullet")) out[std::string(word) + " top"] = y0;
      }
    }
    return out;
  };
  std::ofstream(xliff, std::ios::binary) << WithTargets(exported, spaced);
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  {
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
  }
  const auto before = heights(in), now = heights(out);
  ASSERT_EQ(before.size(), 6u) << ShellOutput("pdftotext -q -bbox '" + in + "' -");
  for (const auto& [key, value] : before) {
    ASSERT_TRUE(now.count(key)) << key << "\n" << PdfText(out);
    EXPECT_NEAR(now.at(key), value, 0.6) << key;
  }
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("A bullet item set in another font than its mark."), std::string::npos) << text;
  // A character no font of the machine may have: where none has it, it
  // alone is named.
  std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [&](const std::string& source) {
    return source.find("bullet item") != std::string::npos ? spaced(source) + "\xE4\xB8\xAD" : source;
  });
  run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 2u) << run.results;
  if (ezxml_t font = ezxml_child(results[1], "Font")) {
    EXPECT_EQ(ChildText(font, "MissingChars"), "\xE4\xB8\xAD") << run.results;
  } else {
    EXPECT_EQ(ChildText(results[1], "Imported"), "1") << run.results;
  }
  for (const std::string& f : {xliff, out, in}) std::remove(f.c_str());
}

// "MarkedContent" exports the marked boxes alone (the fixture marks none);
// an import's "Substitute" entries go into the document's substitutions
// and come back under "Substitutes", and a "ReplaceDict" that does not
// read fails the command before anything is imported.
TEST_F(ServerTest, TranslateCommandsReadTheirMarkedAndSubstituteParameters) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string all = TempPath("params_all.xlf"), marked = TempPath("params_marked.xlf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + all +
                                   "</File></Command><Command Name=\"Translate Export\"><File>" + marked +
                                   "</File><MarkedContent/></Command>",
                               FindData("translate.pdf")));
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(ReadAll(all).find("<trans-unit"), std::string::npos);
  EXPECT_EQ(ReadAll(marked).find("<trans-unit"), std::string::npos) << ReadAll(marked);
  EXPECT_NE(ReadAll(marked).find("</xliff>"), std::string::npos);
  run = Run(Commands("<Command Name=\"Translate Import\"><File>" + all +
                         "</File><Substitute font=\"Helvetica\" uid=\"u7\">Arial</Substitute></Command>"
                         "<Command Name=\"Translate Import\"><File>" + all +
                         "</File><ReplaceDict>/nonexistent/subs.txt</ReplaceDict></Command>",
                     FindData("translate.pdf")));
  ASSERT_EQ(run.status, 0);
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
  ezxml_t subs = ezxml_child(results[1], "Substitutes");
  ezxml_t entry = subs ? ezxml_child(subs, "Substitute") : nullptr;
  ASSERT_NE(entry, nullptr) << run.results;
  EXPECT_EQ(ChildText(entry, "FontName"), "Helvetica");
  EXPECT_EQ(ChildText(entry, "SubFont"), "Arial");
  EXPECT_EQ(ChildText(entry, "uid"), "u7");
  EXPECT_NE(Statuses(results[2]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(ezxml_child(results[2], "Imported"), nullptr) << run.results;
  for (const std::string& f : {all, marked}) std::remove(f.c_str());
}

// The job's parameters: "FIDOffset" puts new paragraph ids after it,
// "CAOffset" goes into CA_OFFSET, "MaxGID" raises the galley ids a new box
// takes; "DocUid", "PelmorStr", "TargetLang" and "AutoTrans" are kept in
// the document, but not over data the engine keeps under the same name.
TEST_F(ServerTest, TranslateCommandsTakeTheJobsOffsetsAndStrings) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string xliff = TempPath("job.xlf"), prefs = TempPath("job.prefs"), doc = TempPath("job_doc.xlf"),
                    story = TempPath("job_story.xml"), box = TempPath("job_box.xlf"), out = TempPath("job.pdf");
  std::ofstream(prefs, std::ios::binary) << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
                                            "[DOC MARKUP]\nStart =<DOC ca='[CA_OFFSET]'>;\nEnd =</DOC>;\n[-- END --]\n";
  std::ofstream(story, std::ios::binary) << "<DOC><STORY><P>Fresh box words</P></STORY></DOC>";
  const std::string rect = "<Rect><Left>72</Left><Top>300</Top><Right>400</Right><Bottom>200</Bottom></Rect>";
  ServerRun run = Run(Commands(
      "<Command Name=\"Translate Export\"><File>" + xliff + "</File><FIDOffset>1000</FIDOffset></Command>"
      "<Command Name=\"Translate Export\"><File>" + doc + "</File><TransXML>" + prefs +
          "</TransXML><CAOffset>40</CAOffset><MaxGID>5000</MaxGID></Command>"
          "<Command Name=\"Insert Text Box\"><File>" + story + "</File>" + rect +
          "<FontName>Helvetica</FontName><ExportFile>" + box + "</ExportFile><DocUid>job-7</DocUid>"
          "<PelmorStr name=\"Client\">Acme</PelmorStr><TargetLang>fr</TargetLang><AutoTrans/></Command>"
          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>"
          "<Command Name=\"Translate Import\"><File>" + xliff + "</File>"
          "<PelmorStr name=\"MaxGID\">x</PelmorStr></Command>",
      FindData("translate.pdf")));
  ASSERT_EQ(run.status, 0);
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 6u) << run.results;
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(Statuses(results[i]).back(), "OK") << run.results;
  const std::string x = ReadAll(xliff);
  EXPECT_NE(x.find("id='p1-1001'"), std::string::npos) << x;
  EXPECT_EQ(x.find("id='p1-1-"), std::string::npos);
  const std::string d = ReadAll(doc);
  ASSERT_EQ(d.rfind("\xEF\xBB\xBF<DOC ca='", 0), 0u) << d;
  EXPECT_GE(std::atoi(d.c_str() + d.find("ca='") + 4), 40) << d;
  ezxml_t list = ezxml_child(results[3], "NewParas");
  ASSERT_NE(list, nullptr) << run.results;
  EXPECT_GT(std::atoi(ezxml_attr(list, "id")), 5000) << run.results;
  EXPECT_NE(run.results.find("Private string MaxGID left"), std::string::npos) << run.results;
  const std::string dump = ShellOutput("qpdf --qdf --object-streams=disable '" + out + "' - 2>/dev/null");
  for (const char* kept : {"/DocUid (job-7)", "/Client (Acme)", "/TargetLang (fr)", "/AutoTrans (true)"}) {
    EXPECT_NE(dump.find(kept), std::string::npos) << kept;
  }
  for (const std::string& f : {xliff, prefs, doc, story, box, out}) std::remove(f.c_str());
}

// A "MaxGID" that would leave no galley id is refused with a warning; one
// that leaves a single id gives it to the first new box, and the next box
// fails with its own error rather than sharing that id.
TEST_F(ServerTest, MaxGidNearTheLimitNeverMakesBoxesShareAnId) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string xliff = TempPath("gid.xlf"), story = TempPath("gid_story.xml"), box = TempPath("gid_box.xlf");
  std::ofstream(story, std::ios::binary) << "<DOC><STORY><P>Fresh box words</P></STORY></DOC>";
  const std::string rect = "<Rect><Left>72</Left><Top>300</Top><Right>400</Right><Bottom>200</Bottom></Rect>";
  const std::string insert = "<Command Name=\"Insert Text Box\"><File>" + story + "</File>" + rect +
                             "<FontName>Helvetica</FontName><ExportFile>" + box + "</ExportFile></Command>";
  ServerRun run = Run(Commands(
      "<Command Name=\"Translate Export\"><File>" + xliff + "</File><MaxGID>2147483647</MaxGID></Command>"
      "<Command Name=\"Translate Export\"><File>" + xliff + "</File><MaxGID>99999999999</MaxGID></Command>"
      "<Command Name=\"Translate Export\"><File>" + xliff + "</File><MaxGID>2147483646</MaxGID></Command>" +
          insert + insert,
      FindData("translate.pdf")));
  ASSERT_EQ(run.status, 0);
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 6u) << run.results;
  const std::string warning = "MaxGID leaves no galley ids: ignored";
  const size_t first = run.results.find(warning);
  ASSERT_NE(first, std::string::npos) << run.results;
  EXPECT_NE(run.results.find(warning, first + 1), std::string::npos) << run.results;
  EXPECT_EQ(Statuses(results[4]).back(), "OK") << run.results;
  EXPECT_NE(Statuses(results[5]).back(), "OK") << run.results;
  EXPECT_NE(run.results.find("No galley ids left"), std::string::npos) << run.results;
  for (const std::string& f : {xliff, story, box}) std::remove(f.c_str());
}

// The host's translation stream stands for "File": an export writes its
// XLIFF there, mark and all, and an import reads its translation from it;
// a new box's story is written after the story file the stream held.
// `pages` pages under one Pages node, each with Helvetica as /F1 and the
// content `content` gives for its number ("1", "2", ...).
std::string HelveticaPagesPdf(int pages, const std::function<std::string(const std::string&)>& content) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int p = 1; p <= pages; ++p) {
    const std::string page = std::to_string(objects.size() + 1);
    kids += page + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(objects.size() + 2) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    objects.push_back(Stream(content(std::to_string(p))));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return MakePdf(objects);
}

// `pages` pages of two lines each.
std::string TwoLinePagesPdf(int pages) {
  return HelveticaPagesPdf(pages, [](const std::string& n) {
    return "BT /F1 12 Tf 72 720 Td (Page " + n + " tells of the brown fox.) Tj 0 -16 Td "
           "(The second line of page " + n + " ends here.) Tj ET";
  });
}

// The export marks each page's segments in the document as it goes; the
// page looked up next is still found where the tree had it, so four times
// the pages walk the page tree and the cache's dependencies about four times
// as far, not sixteen.
TEST_F(ServerTest, TranslateExportWalksThePageTreeInProportionToItsPages) {
  auto walked = [&](int pages) -> uint64_t {
    const std::string in = WriteTemp("export_pages.pdf", TwoLinePagesPdf(pages)), xliff = TempPath("export_pages.xlf");
    const uint64_t before = SDF::PageTreeWalker::GetKidsStepped() + SDF::CacheIdentifier::GetObjectsWalked();
    const ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    const uint64_t work = SDF::PageTreeWalker::GetKidsStepped() + SDF::CacheIdentifier::GetObjectsWalked() - before;
    EXPECT_EQ(run.status, 0);
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    EXPECT_EQ(results.size(), 2u) << run.results;
    if (results.size() == 2) {
      EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
    }
    const std::string x = ReadAll(xliff);
    const std::string last = "The second line of page " + std::to_string(pages) + " ends here.";
    EXPECT_NE(x.find("<source>" + last + "</source>"), std::string::npos) << pages << " pages";
    for (const std::string& f : {in, xliff}) std::remove(f.c_str());
    return work;
  };
  const uint64_t small = walked(25), large = walked(100);
  ASSERT_GT(small, 0u);
  EXPECT_LE(large, 5 * small) << small << " objects walked for 25 pages";
}

// A command after the export that reads the pages finds them as the export
// converted them (the box it made there still answers by its galley id),
// also past a command that leaves the document alone; an export that is the
// run's last lets them go and writes the same units.
TEST_F(ServerTest, CommandsAfterAnExportFindThePagesItConverted) {
  const std::string xliff = TempPath("kept_pages.xlf"), last = TempPath("kept_pages_last.xlf");
  const std::string dump = "<Command Name=\"DumpObjectBBox\"><PageNum>1</PageNum><GID>1</GID></Command>";
  for (const std::string& between : {std::string(), std::string("<Command Name=\"Version\"/>")}) {
    SCOPED_TRACE(between);
    const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>" +
                                                             between + dump,
                                                         FindData("translate.pdf")));
    ASSERT_EQ(run.status, 0);
    ASSERT_FALSE(results.empty());
    ezxml_t galley = ezxml_child(results.back(), "Galley");
    ASSERT_NE(galley, nullptr) << run.results;
    EXPECT_STREQ(ezxml_attr(galley, "id"), "1");
  }
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + last + "</File></Command>",
                         FindData("translate.pdf")))
                .status,
            0);
  EXPECT_EQ(test::ReadAll(last), test::ReadAll(xliff));
  for (const std::string& f : {xliff, last}) std::remove(f.c_str());
}

// `pages` pages of two paragraphs each, 300 points apart: two galleys a page.
std::string TwoParagraphPagesPdf(int pages) {
  return HelveticaPagesPdf(pages, [](const std::string& n) {
    return "BT /F1 12 Tf 72 720 Td (Page " + n + " tells of the brown fox.) Tj ET "
           "BT /F1 12 Tf 72 420 Td (Lower down page " + n + " ends here.) Tj ET";
  });
}

// An export with more commands after it lets each page's model go once it
// is written, as one with nothing after it does, rather than holding every
// page to the end of the run (a 250-page export held half a gigabyte). The
// commands after it find the pages as it converted them: a galley answers
// by the id the export gave it (ids in page order, two a page), and the
// units are those of an export alone.
TEST_F(ServerTest, AnExportWithCommandsAfterItHoldsAFewPagesAndItsIdsStay) {
  constexpr int kPages = 40;
  const std::string in = WriteTemp("export_few.pdf", TwoParagraphPagesPdf(kPages));
  const std::string xliff = TempPath("export_few.xlf"), alone = TempPath("export_few_alone.xlf");
  const std::string exportTo = "<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>";
  auto dump = [](int page, int gid) {
    return "<Command Name=\"DumpObjectBBox\"><PageNum>" + std::to_string(page) + "</PageNum><GID>" +
           std::to_string(gid) + "</GID></Command>";
  };
  // Page 30's galleys are 59 (the upper) and 60; 61 is page 31's.
  const std::string asks = dump(30, 59) + dump(30, 60) + dump(30, 61) + dump(1, 1);
  for (const std::string& between : {std::string(), std::string("<Command Name=\"Page BBox\"/>")}) {
    SCOPED_TRACE(between);
    yzvPageModelsResetPeak();
    const int64_t live = yzvPageModelsLive();
    const ServerRun run = Run(Commands(exportTo + between + asks, in));
    ASSERT_EQ(run.status, 0);
    EXPECT_LE(yzvPageModelsPeak() - live, 3);
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), between.empty() ? 6u : 7u) << run.results;
    const size_t first = results.size() - 4;
    auto top = [&](size_t i) {
      ezxml_t galley = ezxml_child(results[i], "Galley");
      return galley ? std::atof(ChildText(ezxml_child(galley, "BBox"), "Top").c_str()) : -1.0;
    };
    EXPECT_NEAR(top(first), 728.6, 1) << run.results;
    EXPECT_NEAR(top(first + 1), 428.6, 1) << run.results;
    EXPECT_EQ(Statuses(results[first + 2]).back(), "Error:11") << run.results;
    EXPECT_NEAR(top(first + 3), 728.6, 1) << run.results;
  }
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + alone + "</File></Command>", in)).status, 0);
  EXPECT_EQ(test::ReadAll(alone), test::ReadAll(xliff));
  for (const std::string& f : {in, xliff, alone}) std::remove(f.c_str());
}

// A server import lets each page go once its units are in and its boxes
// are held to their room, its edits written into its content, rather than
// holding every page to the end of the run (a 250-page import peaked near
// a gigabyte); its text is saved on every page all the same, whether the
// pages had their ids from an export of the same run or are given them as
// the import goes (a file exported and not saved).
TEST_F(ServerTest, AnImportHoldsAFewPagesAndItsTextIsSavedOnEachPage) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  constexpr int kPages = 40;
  const std::string in = WriteTemp("import_few.pdf", TwoParagraphPagesPdf(kPages));
  const std::string xliff = TempPath("import_few.xlf"), again = TempPath("import_few_again.xlf");
  const std::string out = TempPath("import_few_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  // Every unit in capitals, its markup as it was.
  const std::string exported = test::ReadAll(xliff);
  std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [](std::string source) {
    bool markup = false;
    for (char& c : source) {
      markup = markup || c == '<' || c == '&';
      if (!markup) c = char(std::toupper(static_cast<unsigned char>(c)));
      if (c == '>' || c == ';') markup = false;
    }
    return source;
  });
  const std::string import = "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"
                             "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
  for (const bool export_first : {false, true}) {
    SCOPED_TRACE(export_first);
    std::remove(out.c_str());
    const std::string before =
        export_first ? "<Command Name=\"Translate Export\"><File>" + again + "</File></Command>" : std::string();
    yzvPageModelsResetPeak();
    const int64_t live = yzvPageModelsLive();
    const ServerRun run = Run(Commands(before + import, in));
    ASSERT_EQ(run.status, 0);
    EXPECT_LE(yzvPageModelsPeak() - live, 3);
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), export_first ? 4u : 3u) << run.results;
    const ezxml_t imported = results[results.size() - 2];
    EXPECT_EQ(Statuses(imported).back(), "OK") << run.results;
    EXPECT_EQ(ChildText(imported, "Imported"), std::to_string(2 * kPages)) << run.results;
    const std::string text = PdfText(out);
    for (int p = 1; p <= kPages; ++p) {
      const std::string n = std::to_string(p);
      EXPECT_NE(text.find("PAGE " + n + " TELLS OF THE BROWN FOX."), std::string::npos) << n << text;
      EXPECT_NE(text.find("LOWER DOWN PAGE " + n + " ENDS HERE."), std::string::npos) << n << text;
    }
    EXPECT_EQ(text.find("brown"), std::string::npos) << text;
  }
  for (const std::string& f : {in, xliff, again, out}) std::remove(f.c_str());
}

// A story-form import that fails part-way (a later story names no box)
// keeps what went in before: the result says so before its error, naming
// the paragraphs imported and the pages done with and written, and the
// saved file holds them; the pages after it are as they were.
TEST_F(ServerTest, AStoryImportFailingPartWaySaysWhatWentInBeforeItsError) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  constexpr int kPages = 12;
  const std::string in = WriteTemp("story_fails.pdf", TwoParagraphPagesPdf(kPages));
  const std::string prefs = TempPath("story_fails.prefs"), stories = TempPath("story_fails.xml");
  const std::string saved = TempPath("story_fails_saved.pdf"), out = TempPath("story_fails_out.pdf");
  std::ofstream(prefs, std::ios::binary)
      << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
         "[DOC MARKUP]\nStart =<DOC>\\n;\nEnd =</DOC>\\n;\n[-- END --]\n"
         "[STORY MARKUP]\nStart =<STORY galley_ids='[GALLEY_ID]'>\\n;\nEnd =</STORY>\\n;\n[-- END --]\n"
         "[PARA MARKUP]\nStart =<P id='[FID]'>;\nEnd =</P>\\n;\n[-- END --]\n"
         "[CHAR MAP]\nd60 =&lt\\;;\nd38 =&amp\\;;\n[-- END --]\n";
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + stories + "</File><TransXML>" + prefs +
                             "</TransXML></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                         in))
                .status,
            0);
  // Every paragraph in capitals; the first story of page 7 names no box.
  std::string text;
  bool markup = false;
  for (char c : test::ReadAll(stories)) {
    markup = markup || c == '<' || c == '&';
    text += markup ? c : char(std::toupper(static_cast<unsigned char>(c)));
    if (c == '>' || c == ';') markup = false;
  }
  size_t story = std::string::npos;
  for (int k = 0; k <= 12; ++k) story = text.find("<STORY galley_ids=", story + 1);
  ASSERT_NE(story, std::string::npos) << text;
  ASSERT_NE(text.find("PAGE 7 TELLS", story), std::string::npos);
  ASSERT_EQ(text.find("PAGE 6 TELLS", story), std::string::npos);
  text.erase(story + 6, text.find('>', story) - story - 6);
  std::ofstream(stories, std::ios::binary) << text;
  yzvPageModelsResetPeak();
  const int64_t live = yzvPageModelsLive();
  const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + stories + "</File><TransXML>" + prefs +
                                         "</TransXML></Command><Command Name=\"SavePDF\"><File>" + out +
                                         "</File></Command>",
                                     saved));
  EXPECT_LE(yzvPageModelsPeak() - live, 3);
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_EQ(Statuses(results[1]), (std::vector<std::string>{"Warning:15", "Error:15"})) << run.results;
  EXPECT_EQ(ChildText(results[1], "Detail"),
            "12 paragraphs imported before the failure, which stay; done with, their boxes held to their room and "
            "written: pages 1-6; the rest of the file was not imported")
      << run.results;
  EXPECT_EQ(ChildText(results[1], "Imported"), "12") << run.results;
  const std::string saved_text = PdfText(out);
  for (int p = 1; p <= kPages; ++p) {
    const std::string n = std::to_string(p);
    EXPECT_NE(saved_text.find(p <= 6 ? "PAGE " + n + " TELLS OF THE BROWN FOX." : "Page " + n + " tells of the brown fox."),
              std::string::npos)
        << n << saved_text;
  }
  for (const std::string& f : {in, prefs, stories, saved, out}) std::remove(f.c_str());
}

// `pages` pages of a line of text each; those of `fielded` (all when empty)
// with one field, "Name<page>".
std::string FieldPagesPdf(int pages, const std::set<int>& fielded = {}) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int p = 1; p <= pages; ++p) {
    const std::string n = std::to_string(p);
    kids += std::to_string(objects.size() + 1) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(objects.size() + 2) + " 0 R /Resources << /Font << /F1 3 0 R >> >> >>");
    const std::string name = fielded.empty() || fielded.count(p) ? "[@$&%Name" + n + "@$&%]" : "Reader";
    objects.push_back(Stream("BT /F1 12 Tf 72 720 Td (Dear " + name + ", page " + n + " of it.) Tj ET"));
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
  return MakePdf(objects);
}

// Listing a long document's fields lets each page's model go once listed,
// with a command after it or none, where every page stayed to the end of
// the run; the listing is the same, and a galley it names answers by the
// id the listing gave it.
TEST_F(ServerTest, GeneratedFieldedXmlHoldsAFewPagesAndItsGalleyIdsStay) {
  constexpr int kPages = 30;
  const std::string in = WriteTemp("fielded_pages.pdf", FieldPagesPdf(kPages));
  const std::string alone = TempPath("fielded_pages_alone.xml"), listed = TempPath("fielded_pages.xml");
  auto generate = [](const std::string& file) {
    return "<Command Name=\"Generate Fielded XML\"><File>" + file + "</File></Command>";
  };
  const std::string dump = "<Command Name=\"DumpObjectBBox\"><PageNum>17</PageNum><GID>17</GID></Command>";
  for (const bool after : {false, true}) {
    SCOPED_TRACE(after ? "a command after" : "nothing after");
    yzvPageModelsResetPeak();
    const int64_t live = yzvPageModelsLive();
    const ServerRun run = Run(Commands(generate(after ? listed : alone) + (after ? dump : ""), in));
    ASSERT_EQ(run.status, 0);
    EXPECT_LE(yzvPageModelsPeak() - live, 3);
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), after ? 3u : 2u) << run.results;
    EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
    if (after) {
      ezxml_t galley = ezxml_child(results[2], "Galley");
      ASSERT_NE(galley, nullptr) << run.results;
      EXPECT_NEAR(std::atof(ChildText(ezxml_child(galley, "BBox"), "Top").c_str()), 728.6, 1) << run.results;
    }
  }
  const std::string text = ReadAll(listed);
  EXPECT_EQ(text, ReadAll(alone));
  EXPECT_NE(text.find("Token=\"Name17\" galleyId=\"17\""), std::string::npos) << text;
  EXPECT_NE(text.find("Token=\"Name30\" galleyId=\"30\""), std::string::npos) << text;
  for (const std::string& f : {in, alone, listed}) std::remove(f.c_str());
}

// Filling the fields of a long document whose fields stand on a few pages
// lets the pages without a field go once searched, where every page stayed to the
// end of the run; the filled pages are saved with their values and the
// others as they were.
TEST_F(ServerTest, FilledFieldsOfALongDocumentHoldOnlyThePagesFilled) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  constexpr int kPages = 30;
  const std::string in = WriteTemp("filled_pages.pdf", FieldPagesPdf(kPages, {5, 23})), out = TempPath("filled_pages_out.pdf");
  yzvPageModelsResetPeak();
  const int64_t live = yzvPageModelsLive();
  const ServerRun run = Run(Commands("<Command Name=\"Replace Fielded Text\"><Text Token=\"Name5\">Alice</Text>"
                                     "<Text Token=\"Name23\">Bob</Text></Command>"
                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0);
  EXPECT_LE(yzvPageModelsPeak() - live, 5);
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("Dear Alice, page 5 of it."), std::string::npos) << text;
  EXPECT_NE(text.find("Dear Bob, page 23 of it."), std::string::npos) << text;
  EXPECT_NE(text.find("Dear Reader, page 6 of it."), std::string::npos) << text;
  EXPECT_NE(text.find("Dear Reader, page 30 of it."), std::string::npos) << text;
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

TEST_F(ServerTest, TheHostsTranslationStreamTakesTheExportAndGivesTheImport) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string saved = TempPath("stream_saved.pdf"), out = TempPath("stream_imported.pdf");
  std::stringstream exported;
  settings.translation_stream = &exported;
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"/><Command Name=\"SavePDF\"><File>" + saved +
                                   "</File></Command>",
                               FindData("translate.pdf")));
  ASSERT_EQ(run.status, 0);
  auto root = ParseResults(run.results);
  std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
  std::string x = exported.str();
  ASSERT_EQ(x.rfind("\xEF\xBB\xBF<?xml", 0), 0u) << x.substr(0, 40);
  EXPECT_EQ(x.find("\xEF\xBB\xBF", 3), std::string::npos);
  const size_t src = x.find("<source>A second paragraph");
  ASSERT_NE(src, std::string::npos) << x;
  x.replace(x.find("<target/>", src), 9, "<target>A second paragraph speaks of plums.</target>");
  std::stringstream translated(x);
  settings.translation_stream = &translated;
  run = Run(Commands("<Command Name=\"Translate Import\"/><Command Name=\"SavePDF\"><File>" + out +
                         "</File></Command>",
                     saved));
  ASSERT_EQ(run.status, 0);
  root = ParseResults(run.results);
  results = Results(root.get());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
  EXPECT_EQ(ChildText(results[1], "Imported"), "1");
  std::string text = PdfText(out);
  EXPECT_NE(text.find("A second paragraph speaks of plums."), std::string::npos) << text;
  EXPECT_NE(text.find("The third paragraph is left as it stands."), std::string::npos);
  // A new box from the stream's story file; its XLIFF follows the story.
  const std::string story = "<DOC><STORY><P>Fresh box words</P></STORY></DOC>";
  std::stringstream box(story);
  settings.translation_stream = &box;
  run = Run(Commands("<Command Name=\"Insert Text Box\"><Rect><Left>72</Left><Top>300</Top><Right>400</Right>"
                     "<Bottom>200</Bottom></Rect><FontName>Helvetica</FontName></Command>"
                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                     FindData("translate.pdf")));
  ASSERT_EQ(run.status, 0);
  root = ParseResults(run.results);
  results = Results(root.get());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
  const std::string written = box.str();
  ASSERT_EQ(written.rfind(story, 0), 0u) << written;
  EXPECT_NE(written.find("<trans-unit id='p1-", story.size()), std::string::npos) << written;
  EXPECT_NE(written.find("Fresh box words</source>", story.size()), std::string::npos) << written;
  text = PdfText(out);
  EXPECT_NE(text.find("Fresh box words"), std::string::npos) << text;
  for (const std::string& f : {saved, out}) std::remove(f.c_str());
}

// "Insert Text Box": a story file whose first story names no box gives a
// new text box in "Rect" with one paragraph per child, lists their new ids
// under "NewParas" and writes the new box's XLIFF to "ExportFile"; without
// "ExportFile" the command fails with 11 and without "Rect" with 10, and
// either way the document a later save writes has no new box.
TEST_F(ServerTest, InsertTextBoxMakesANewBoxAndExportsItsStory) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string story = TempPath("cmd_story.xml"), xliff = TempPath("cmd_newbox.xlf"), out = TempPath("cmd_newbox.pdf");
  std::ofstream(story, std::ios::binary) << "<DOC><STORY><P>Fresh box words</P><P>And a second line</P></STORY></DOC>";
  const std::string rect = "<Rect><Left>72</Left><Top>300</Top><Right>400</Right><Bottom>200</Bottom></Rect>";
  ServerRun run = Run(Commands("<Command Name=\"Insert Text Box\"><File>" + story + "</File>" + rect +
                                   "<FontName>Helvetica</FontName><ExportFile>" + xliff +
                                   "</ExportFile></Command><Command Name=\"SavePDF\"><File>" + out +
                                   "</File></Command>",
                               FindData("translate.pdf")));
  ASSERT_EQ(run.status, 0);
  auto root = ParseResults(run.results);
  std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
  ezxml_t list = ezxml_child(results[1], "NewParas");
  ASSERT_NE(list, nullptr) << run.results;
  std::vector<std::string> ids;
  for (ezxml_t p = ezxml_child(list, "NewPara"); p; p = p->next) ids.push_back(p->txt);
  ASSERT_EQ(ids.size(), 2u);
  const std::string x = ReadAll(xliff);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(x.find("id='p1-" + ids[i] + "'"), std::string::npos) << x;
  }
  EXPECT_NE(x.find("Fresh box words"), std::string::npos) << x;
  EXPECT_EQ(x.find("apples"), std::string::npos) << x;
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("Fresh box words"), std::string::npos) << text;
  EXPECT_NE(text.find("The first paragraph speaks of apples."), std::string::npos) << text;
  EXPECT_EQ(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str()), 0);
  struct Case {
    std::string body;
    const char* code;
    const char* message;
  } cases[] = {
      {"<File>" + story + "</File>" + rect + "<FontName>Helvetica</FontName>", "11", "&lt;ExportFile&gt; tag missing"},
      {"<File>" + story + "</File><ExportFile>" + xliff + "</ExportFile>", "10", "BBox not defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::remove(out.c_str());
    run = Run(Commands("<Command Name=\"Insert Text Box\">" + c.body + "</Command><Command Name=\"SavePDF\"><File>" +
                           out + "</File></Command>",
                       FindData("translate.pdf")));
    root = ParseResults(run.results);
    results = Results(root.get());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_NE(run.results.find("Detail Code=\"" + std::string(c.code) + "\""), std::string::npos) << run.results;
    EXPECT_NE(run.results.find(c.message), std::string::npos) << run.results;
    const std::string saved = PdfText(out);
    EXPECT_NE(saved.find("The first paragraph speaks of apples."), std::string::npos) << saved;
    EXPECT_EQ(saved.find("Fresh box words"), std::string::npos) << saved;
  }
  for (const std::string& f : {story, xliff, out}) std::remove(f.c_str());
}

TEST_F(ServerTest, ReplacePropertiesAlsoChangesTheMetadataStrings) {
  if (!Tools() || std::system("command -v pdfinfo >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler missing";
  const std::string out = TempPath("cmd_properties.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><ReplaceProperties/><StartPage>2</StartPage><EndPage>2</EndPage>"
      "<Replace><From><Text>python</Text></From><To><Text>snake</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      FindData("find.pdf")));
  ASSERT_EQ(run.status, 0);
  const std::string info = ShellOutput("pdfinfo '" + out + "'");
  EXPECT_NE(info.find("snake-docx"), std::string::npos) << info;
  EXPECT_EQ(info.find("python-docx"), std::string::npos) << info;
  std::remove(out.c_str());
}

// The fallback for letters a subset lacks has the weight and slant of the
// font it stands in for: read from the descriptor, or from short style
// words, while foundry tags ("LT", "Std") are no weight.
TEST_F(ServerTest, AFallbackFontHasTheWeightAndSlantOfTheFontItStandsIn) {
  if (!Tools() || std::system("command -v fix-qdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string qdf = TempPath("fallback_weight.qdf");
  ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable '" + test::ServerData("fielded.pdf") + "' '" + qdf + "'").c_str()), 0);
  std::stringstream read;
  read << std::ifstream(qdf, std::ios::binary).rdbuf();
  const std::string original = read.str();
  struct Case {
    const char* name;      // the font's name, subset tag and all
    const char* described;  // added to its descriptor
    bool bold, italic;
  } cases[] = {
      {"BAAAAA+LiberationSerifLTStd-Bd", "", true, false},
      {"BAAAAA+LiberationSerifLTStd-Roman", "", false, false},
      {"BAAAAA+LiberationSerif-It", "", false, true},
      {"BAAAAA+LiberationSerif-BdIt", "", true, true},
      {"BAAAAA+LiberationSerif", "/FontWeight 700", true, false},
      {"BAAAAA+LiberationSerif", "/ItalicAngle -12", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.described);
    std::string text = original;
    for (const char* key : {"/BaseFont /BAAAAA+LiberationSerif\n", "/FontName /BAAAAA+LiberationSerif\n"}) {
      const size_t at = text.find(key);
      ASSERT_NE(at, std::string::npos);
      const std::string k(key);
      text.replace(at, k.size(), k.substr(0, k.find('/', 1)) + "/" + c.name + "\n");
    }
    if (std::strstr(c.described, "/ItalicAngle")) {
      const size_t angle = text.find("/ItalicAngle 0\n");
      ASSERT_NE(angle, std::string::npos);
      text.erase(angle, 15);
    }
    const size_t flags = text.find("/Flags 4\n");
    ASSERT_NE(flags, std::string::npos);
    text.insert(flags, std::string(c.described) + "\n  ");
    const std::string edited = TempPath("fallback_weight_in.qdf"), in = TempPath("fallback_weight_in.pdf"),
                      out = TempPath("fallback_weight_out.pdf");
    std::ofstream(edited, std::ios::binary) << text;
    ASSERT_EQ(std::system(("fix-qdf '" + edited + "' > '" + in + "'").c_str()), 0);
    // "q" and "s" are not in the subset.
    const auto [run, root, results] = RunParsed(Commands(
        "<Command Name=\"Replace Text\"><Replace><From><Text>harbour</Text></From><To><Text>quayside</Text></To>"
        "</Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "1") << run.results;
    const std::string detail = ChildText(results[1], "Detail");
    const size_t with = detail.find(": set with font ");
    ASSERT_NE(with, std::string::npos) << detail;
    const std::string fallback = detail.substr(with + 16);
    EXPECT_EQ(fallback.find("Bold") != std::string::npos, c.bold) << fallback;
    EXPECT_EQ(fallback.find("Italic") != std::string::npos || fallback.find("Oblique") != std::string::npos, c.italic)
        << fallback;
    EXPECT_EQ(fallback.find("Light"), std::string::npos) << fallback;
    EXPECT_NE(PdfText(out).find("welcome to the quayside."), std::string::npos) << PdfText(out);
    for (const std::string& f : {edited, in, out}) std::remove(f.c_str());
  }
  std::remove(qdf.c_str());
}

TEST_F(ServerTest, ReplaceWithoutADocumentIsCode32AndTheRunGoesOn) {
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><From><Text>a</Text></From><To/></Replace></Command>"
      "<Command Name=\"Translate Export\"><File>/tmp/never.xlf</File></Command><Command Name=\"Version\"/>"));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(Statuses(results[0]), std::vector<std::string>{"Error:32"});
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Error:32"});
}

// A replacement needing letters the embedded subset lacks is set in a font
// that has them, which the result names; one no font can draw fails and
// changes nothing.
TEST_F(ServerTest, AReplacementLetterMissingFromTheSubsetFindsAFontThatHasIt) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = test::ServerData("fielded.pdf");
  struct Case {
    const char* to;
    const char* status;
    const char* replaced;
    const char* text;
    const char* said;  // the start of the warning, or none
  } cases[] = {
      // "q", "s" and "z" are not in the fixture's subset.
      {"quayside", "Warning:50", "1", "welcome to the quayside.",
       "Characters U+0071 U+0073 are not available in font "},
      {"zebra quay", "Warning:50", "1", "welcome to the zebra quay.",
       "Characters U+007A U+0071 are not available in font "},
      // An unassigned code point: no font draws it.
      {"har\xCD\xB8" "bour", "Error:50", "", "welcome to the harbour.", ""},
  };
  for (const Case& c : cases) {
    const std::string out = TempPath("cmd_missing_letter.pdf");
    std::remove(out.c_str());
    const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>harbour</Text></From><To><Text>" +
                                                             std::string(c.to) +
                                                             "</Text></To></Replace></Command>"
                                                             "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    ASSERT_FALSE(statuses.empty()) << run.results;
    EXPECT_EQ(statuses.back(), c.status) << c.to << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), c.replaced) << c.to << run.results;
    EXPECT_NE(PdfText(out).find(c.text), std::string::npos) << c.to << PdfText(out);
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0) << c.to;
    if (*c.said) {
      const std::string detail = ChildText(results[1], "Detail");
      EXPECT_EQ(detail.rfind(c.said, 0), 0u) << detail;
      EXPECT_NE(detail.find(": set with font "), std::string::npos) << detail;
    }
    if (std::string(c.status) == "Error:50") {
      // The failure is named, and no font tried for the letter is written.
      ezxml_t detail = ezxml_child(results[1], "Detail");
      ASSERT_NE(detail, nullptr);
      EXPECT_EQ(std::string(detail->txt).rfind("Characters unavailable in font: ", 0), 0u) << detail->txt;
      EXPECT_EQ(FontList(out), FontList(in));
    }
    std::remove(out.c_str());
  }
}

// Two pages, each with a subset of its own of one font that lacks "K" (a
// font object a page), each page's line "a plan".
std::string TwoPagesSubsetLackingKPdf() {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 500";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+LiberationSerif /FirstChar 32 "
                           "/LastChar 126 /Widths [" + widths +
                           " ] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [75 /.notdef] >> >>";
  auto page = [](int contents, int f) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(contents) +
           " 0 R /Resources << /Font << /F1 " + std::to_string(f) + " 0 R >> >> >>";
  };
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page(5, 7),
                  page(6, 8), test::Stream("BT /F1 10 Tf 72 700 Td (a plan) Tj ET"),
                  test::Stream("BT /F1 10 Tf 72 700 Td (a plan) Tj ET"), font, font});
}

// A replace over pages whose own font objects lack the same letter names
// the letter once for the pair of fonts, not once a page.
TEST_F(ServerTest, AReplaceOverPagesNamesALetterSetInAFallbackOnce) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("cmd_two_subsets.pdf", TwoPagesSubsetLackingKPdf());
  const std::string out = TempPath("cmd_two_subsets_out.pdf");
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>plan</Text></From><To><Text>"
                                                       "Kaplan</Text></To></Replace></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                       in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Replaced"), "2") << run.results;
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Warning:50"}) << run.results;
  EXPECT_EQ(ChildText(results[1], "Detail").rfind(
                "Character U+004B is not available in font ABCDEF+LiberationSerif: set with font ", 0),
            0u)
      << run.results;
  std::string words;
  for (char ch : PdfText(out)) words += std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch;
  EXPECT_EQ(std::count(words.begin(), words.end(), 'K'), 2) << words;
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// A book with two font objects of one subset name (pdfjs-freeculture: the
// capitals' object stops at "W", the other holds the rest): a replace that
// needs an "X" there says which object lacked it and which set it, where it
// named the one font twice.
TEST_F(ServerTest, AFallbackToAnotherObjectOfTheSameFontNamesBothObjects) {
  KYV_REQUIRE_CORPUS();
  const std::string in = testing::CorpusPath("pdfjs-freeculture.pdf");
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>LAWRENCE</Text></From><To>"
                                                       "<Text>LAWRENCE XYZ</Text></To></Replace></Command>",
                                                       in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 2u) << run.results;
  std::vector<std::string> said;
  for (ezxml_t d = ezxml_child(results[1], "Detail"); d; d = d->next) said.push_back(d->txt ? d->txt : "");
  EXPECT_NE(std::find(said.begin(), said.end(),
                      "Characters U+0058 U+0059 U+005A are not available in font MMPHDH+Monospace821BT-Roman "
                      "(object 1293): set with font MMPHDH+Monospace821BT-Roman (object 1268)"),
            said.end())
      << run.results;
}

// Two pages, each with a subset of its own of one font that lacks "K" and
// "Q", each page's line holding two fields.
std::string TwoPagesOfFieldsLackingKAndQPdf() {
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 500";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+LiberationSerif /FirstChar 32 "
                           "/LastChar 126 /Widths [" + widths +
                           " ] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [75 /.notdef 81 /.notdef] >> >>";
  auto page = [](int contents, int f) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(contents) +
           " 0 R /Resources << /Font << /F1 " + std::to_string(f) + " 0 R >> >> >>";
  };
  const std::string line = test::Stream("BT /F1 10 Tf 72 700 Td (Dear [@$&%A@$&%] and [@$&%B@$&%] here) Tj ET");
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page(5, 7),
                  page(6, 8), line, line, font, font});
}

// Fielded Text names the letters its values set in a fallback font as
// Replace Text does: once for each pair of fonts over the whole command
// (four fields on two pages, each page with font objects of its own),
// naming every letter, and the face each is set in once a rich value's
// pieces are done (a bold piece's letter stands in the fallback's bold; one
// in a family the value names is set as asked, no fallback). Values their
// font shows whole give no warning.
TEST_F(ServerTest, FieldedTextNamesLettersSetInAFallbackOncePerPairOfFonts) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string lacking = " not available in font ABCDEF+LiberationSerif: set with font ";
  struct Case {
    const char* a;
    const char* b;
    std::vector<std::string> said;  // the command's warnings, each up to the fallback's name; none: OK
    int ks, qs;                     // the letters in the saved text
  } cases[] = {
      {"plan", "lane", {}, 0, 0},
      {"Kaplan", "Kent", {"Character U+004B is" + lacking}, 4, 0},
      {"Kaplan", "Quay", {"Characters U+004B U+0051 are" + lacking}, 2, 2},
      {"<b>Kaplan</b>", "Kent", {"Character U+004B is" + lacking, "Character U+004B is" + lacking}, 4, 0},
      {"<span style='font-family:DejaVu Sans;'>Kaplan</span>", "plan", {}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    const std::string in = WriteTemp("fielded_two_subsets.pdf", TwoPagesOfFieldsLackingKAndQPdf());
    const std::string out = TempPath("fielded_two_subsets_out.pdf");
    std::remove(out.c_str());
    const auto [run, root, results] = RunParsed(Commands(std::string("<Command Name='Replace Fielded Text'><Text Token='A'>") + c.a +
                                                             "</Text><Text Token='B'>" + c.b + "</Text></Command>"
                                                             "<Command Name='SavePDF'><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    std::vector<std::string> details, fallbacks;
    for (ezxml_t d = ezxml_child(results[1], "Detail"); d; d = d->next) {
      const std::string text = d->txt ? d->txt : "";
      const size_t at = text.find(lacking);
      details.push_back(at == std::string::npos ? text : text.substr(0, at + lacking.size()));
      fallbacks.push_back(at == std::string::npos ? "" : text.substr(at + lacking.size()));
    }
    EXPECT_EQ(details, c.said) << run.results;
    EXPECT_EQ(Statuses(results[1]),
              c.said.empty() ? std::vector<std::string>{"OK"} : std::vector<std::string>(c.said.size(), "Warning:50"))
        << run.results;
    // A bold piece's letter and a plain one's stand in two faces: each pair
    // is said, the bold one naming the bold face.
    if (c.said.size() == 2) {
      EXPECT_NE(fallbacks[0], fallbacks[1]) << run.results;
      EXPECT_TRUE(fallbacks[0].find("Bold") != std::string::npos || fallbacks[1].find("Bold") != std::string::npos)
          << run.results;
    }
    const std::string text = PdfText(out);
    EXPECT_EQ(std::count(text.begin(), text.end(), 'K'), c.ks) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), 'Q'), c.qs) << text;
    EXPECT_EQ(text.find("[@$&%"), std::string::npos) << text;
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
}

// A field in Courier 40 ({C}, 72 to 144) standing as a drop capital, with
// three lines in Courier 10 beside it from 150 and a fourth under it.
std::string FieldedDropCapitalPdf() {
  const std::string content = "BT /F1 40 Tf 72 664 Td ({C}) Tj ET\n"
                              "BT /F1 10 Tf 150 690 Td (he recorder follows the hot loop) Tj ET\n"
                              "BT /F1 10 Tf 150 678 Td (and writes its trace down for) Tj ET\n"
                              "BT /F1 10 Tf 150 666 Td (the compiler to turn into code) Tj ET\n"
                              "BT /F1 10 Tf 72 654 Td (for the machine it runs on.) Tj ET\n";
  return OnePagePdf(content, CourierFont());
}

// A field whose value grows its box sideways over the lines beside it is
// no OK: the command says the box is overset, naming the page and the box,
// once. A value that stays clear of them (narrower than the field's token
// or only up to the gap) is OK.
TEST_F(ServerTest, FieldedTextGrownOverTheTextBesideItIsReportedOnce) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* value;
    bool warned;
  } cases[] = {
      {"T", false},
      {"TT", false},
      {"TTTT", true},
      {"TTTTTT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string in = WriteTemp("fielded_drop_cap.pdf", FieldedDropCapitalPdf());
    const std::string out = TempPath("fielded_drop_cap_out.pdf");
    std::remove(out.c_str());
    const auto [run, root, results] = RunParsed(Commands(std::string("<Command Name='Replace Fielded Text'><Token Start='{' End='}'/>"
                                                                     "<Text Token='C'>") + c.value +
                                                             "</Text></Command><Command Name='SavePDF'><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    if (c.warned) {
      EXPECT_EQ(statuses, std::vector<std::string>{"Warning:1"}) << run.results;
      const std::string detail = ChildText(results[1], "Detail");
      EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << detail;
      EXPECT_NE(detail.find(" points on page 1 in the text box at 72, "), std::string::npos) << detail;
    } else {
      EXPECT_EQ(statuses, std::vector<std::string>{"OK"}) << run.results;
    }
    const std::string text = PdfText(out);
    EXPECT_NE(text.find(c.value), std::string::npos) << text;
    EXPECT_EQ(text.find("{C}"), std::string::npos) << text;
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
}

// The generated list of fields fed back gives every field its own value:
// a key of letters outside ASCII ("Größe") is listed as written, not with
// some of its bytes taken for spaces (a list that did not parse, and a
// key no value matched, so the field was emptied); a key with a dot of its
// own ("e.g. ...") is no key with a suffix, so fields of that kind keep
// their own keys; fields named "Text" or "Token" are listed too; and
// several values of one key go to its fields in turn, one value filling
// them all.
TEST_F(ServerTest, GeneratedFieldsFedBackKeepEachFieldsOwnValue) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("fielded_own_values.pdf",
                                   HelveticaLinesPdf({"Fruit \\(e.g. apples\\) and \\(e.g. pears\\).",
                                                      "Size \\(Gr\366\337e\\) and \\(X\\) then \\(X\\).",
                                                      "Kind \\(Text\\) of \\(Token\\)."},
                                                     {72, 72, 72}, false));
  const std::string listed = TempPath("fielded_own_values.xml"), out = TempPath("fielded_own_values_out.pdf");
  const std::string token = "<Token Start='(' End=')'/>";
  const ServerRun generated =
      Run(Commands("<Command Name='Generate Fielded XML'>" + token + "<File>" + listed + "</File></Command>", in));
  ASSERT_EQ(generated.status, 0) << generated.results;
  std::string listing = ReadAll(listed);
  test::XmlTree tree = ParseResults(listing);
  ASSERT_TRUE(tree) << listing;
  ezxml_t fielded = ezxml_child(ezxml_child(tree.get(), "Commands"), "Command");
  ASSERT_TRUE(fielded) << listing;
  std::vector<std::string> keys;
  for (ezxml_t t = ezxml_child(fielded, "Text"); t; t = t->next) keys.push_back(ezxml_attr(t, "Token"));
  EXPECT_EQ(keys,
            (std::vector<std::string>{"e.g.apples", "e.g.pears", "Gr\xC3\xB6\xC3\x9F" "e", "X", "X", "Text", "Token"}))
      << listing;
  struct Case {
    std::string values;  // the command's values; empty: the generated command as listed
    std::vector<std::string> lines;
    std::set<std::string> unvalued;  // keys warned of as given no value
  } cases[] = {
      {"",
       {"Fruit (e.g. apples) and (e.g. pears).", "Size (Gr\xC3\xB6\xC3\x9F" "e) and (X) then (X).",
        "Kind (Text) of (Token)."},
       {}},
      {"<Text Token='e.g.apples'>figs</Text><Text Token='e.g.pears'>plums</Text>"
       "<Text Token='Gr\xC3\xB6\xC3\x9F" "e'>big</Text><Text Token='X'>one</Text><Text Token='X'>two</Text>"
       "<Text Token='Text'>prose</Text><Text Token='Token'>sign</Text>",
       {"Fruit figs and plums.", "Size big and one then two.", "Kind prose of sign."},
       {}},
      {"<Text Token='e.g.apples'>figs</Text><Text Token='e.g.pears'>plums</Text>"
       "<Text Token='gr\xC3\xB6\xC3\x9F" "e'>big</Text><Text Token='x'>all</Text>",
       {"Fruit figs and plums.", "Size big and all then all.", "Kind of ."},
       {"Text", "Token"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    std::string command;
    if (c.values.empty()) {
      char* text = ezxml_toxml(fielded);
      command = text;
      std::free(text);
    } else {
      command = "<Command Name='Replace Fielded Text'>" + token + c.values + "</Command>";
    }
    std::remove(out.c_str());
    const auto [run, root, results] = RunParsed(Commands(command + "<Command Name='SavePDF'><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    for (ezxml_t t = ezxml_child(results[1], "Text"); t; t = t->next) {
      EXPECT_EQ(Statuses(t), std::vector<std::string>{c.unvalued.count(ezxml_attr(t, "Token")) ? "Warning:3" : "OK"})
          << run.results;
    }
    // The box reflows its paragraph: words are read across its lines.
    std::string text;
    for (char ch : PdfText(out)) {
      if (!std::isspace(static_cast<unsigned char>(ch))) text += ch;
      else if (!text.empty() && text.back() != ' ') text += ' ';
    }
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  for (const std::string& f : {in, listed, out}) std::remove(f.c_str());
}

// The id of the unit whose source begins with `start`, from an export.
std::string UnitId(const std::string& xliff, const std::string& start) {
  const size_t src = xliff.find("<source>" + start);
  if (src == std::string::npos) return "";
  const std::string open = "<trans-unit id='p";
  const size_t id = xliff.rfind(open, src);
  const size_t dash = xliff.find('-', id + open.size());
  return xliff.substr(dash + 1, xliff.find('\'', dash) - dash - 1);
}

TEST_F(ServerTest, ImportedLinksBecomeLinkAnnotationsAndMissingGlyphsAreReported) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string xliff = TempPath("cmd_links.xlf"), story = TempPath("cmd_links.xml"), out = TempPath("cmd_links.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>",
                               FindData("translate.pdf")));
  ASSERT_EQ(run.status, 0);
  const std::string exported = ReadAll(xliff);
  const std::string third = UnitId(exported, "The third"), last = UnitId(exported, "The last");
  ASSERT_FALSE(third.empty() || last.empty()) << exported;
  // A link in the story form, an unknown id, and a letter no font has (one
  // the embedded subset lacks but an installed face of its name has is
  // set in that face).
  std::ofstream(story) << "<DOC><STORY galley_ids='hack'><P id='" << third
                       << "'>The third <a href='http://example.com/t'>paragraph</a> is left as it stands.</P>"
                       << "<P id='987654'>Nowhere</P><P id='" << last << "'>The last \xCD\xB8</P></STORY></DOC>";
  run = Run(Commands("<Command Name=\"Translate Import\"><File>" + story + "</File></Command>"
                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                     FindData("translate.pdf")));
  ASSERT_EQ(run.status, 0);
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 3u);
  const std::vector<std::string> statuses = Statuses(results[1]);
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "OK") << run.results;
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Warning:34"), statuses.end()) << run.results;
  ezxml_t font = ezxml_child(results[1], "Font");
  ASSERT_NE(font, nullptr) << run.results;
  EXPECT_EQ(ChildText(font, "MissingChars"), "\xCD\xB8");
  EXPECT_EQ(ChildText(font, "ParaID"), last);
  const std::string qdf = out + ".qdf";
  ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable '" + out + "' '" + qdf + "'").c_str()), 0);
  const std::string body = ReadAll(qdf);
  EXPECT_NE(body.find("/Link"), std::string::npos);
  EXPECT_NE(body.find("(http://example.com/t)"), std::string::npos);
  // The link's quadrilateral lies over the word as its line runs, and its
  // rectangle bounds it.
  const size_t link = body.find("/Subtype /Link");
  ASSERT_NE(link, std::string::npos);
  const size_t from = body.rfind(" obj", link), to = body.find("endobj", link);
  const auto numbers = [&](const std::string& key) {
    std::vector<double> out;
    const size_t at = body.find(key + " [", from);
    if (at == std::string::npos || at > to) return out;
    std::istringstream in(body.substr(at + key.size() + 2, body.find(']', at) - at - key.size() - 2));
    for (double v = 0; in >> v;) out.push_back(v);
    return out;
  };
  const std::vector<double> quad = numbers("/QuadPoints"), rect = numbers("/Rect");
  ASSERT_EQ(quad.size(), 8u) << body.substr(from, to - from);
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_NEAR(std::min({quad[0], quad[2], quad[4], quad[6]}), rect[0], 0.01);
  EXPECT_NEAR(std::min({quad[1], quad[3], quad[5], quad[7]}), rect[1], 0.01);
  EXPECT_NEAR(std::max({quad[0], quad[2], quad[4], quad[6]}), rect[2], 0.01);
  EXPECT_NEAR(std::max({quad[1], quad[3], quad[5], quad[7]}), rect[3], 0.01);
  EXPECT_GT(quad[1], quad[5]);  // an upright line: its top above its foot
  EXPECT_GT(quad[2], quad[0]);  // running right
  // The paragraph with the missing letter kept its text.
  EXPECT_NE(PdfText(out).find("The last paragraph closes the document."), std::string::npos);
  for (const std::string& f : {xliff, story, out, qdf}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// The import's warnings that a font lacked letters set in another font.
std::vector<std::string> FallbackWarnings(ezxml_t result) {
  std::vector<std::string> out;
  for (ezxml_t d = ezxml_child(result, "Detail"); d; d = d->next) {
    const std::string text = d->txt ? d->txt : "";
    if (text.find("not available in font") != std::string::npos) {
      out.push_back(std::string(ezxml_attr(d, "Code") ? ezxml_attr(d, "Code") : "") + " " + text);
    }
  }
  return out;
}

// CJK letters that a Latin font lacks are set in the installed CJK face of
// their script (Japanese for kana, Korean for hangul, else Chinese), serif
// for a serif font: the face's collection holds CFF outlines, so the font
// is written as a CIDFontType0 of the letters used. They were named in a
// warning and left out. Both renderers draw them, the text reads back, and
// the note names the face, as the Latin fallback's does. Letters the saved
// subset then lacks go in the same face again.
TEST_F(ServerTest, CJKLettersALatinFontLacksAreSetInTheCJKFaceOfTheirScript) {
  if (!Tools() || !test::ToolOnPath("pdftoppm") || !test::ToolOnPath("pdffonts")) GTEST_SKIP() << "poppler missing";
  for (const char* file : {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                           "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"}) {
    if (!std::ifstream(file)) GTEST_SKIP() << file << " missing";
  }
  struct Case {
    const char* font;
    const char* target;
    const char* face;
    const char* later;  // what the replaced text becomes in the saved file
  } cases[] = {{"Helvetica", "日本語のテキスト", "NotoSansCJKjp-Regular", "新しい文章"},
               {"Times-Roman", "한국어 문장", "NotoSerifCJKkr-Regular", "새로운 글"},
               {"Helvetica", "中文文本", "NotoSansCJKsc-Regular", "新的句子"}};
  // The darker-than-half pixels of a box (points, y from the top; one pixel
  // a point) of a gray or RGB page.
  const auto ink = [](const std::function<int(int, int)>& gray, const test::WordBox& b) {
    int dark = 0;
    for (int y = int(b.yMin); y < int(std::ceil(b.yMax)); ++y)
      for (int x = int(b.xMin); x < int(std::ceil(b.xMax)); ++x) dark += gray(x, y) < 128;
    return dark;
  };
  for (const Case& c : cases) {
    const std::string in = WriteTemp(
        "cmd_cjk_fallback.pdf",
        OnePagePdf("BT /F1 14 Tf 72 300 Td (Hello there) Tj ET\n",
                   std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + c.font +
                       " /Encoding /WinAnsiEncoding >>",
                   "400 400"));
    const std::string xliff = TempPath("cmd_cjk_fallback.xlf"), out = TempPath("cmd_cjk_fallback_out.pdf");
    const std::string saved = TempPath("cmd_cjk_fallback_saved.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_TRUE(WriteFirstTarget(xliff, ReadAll(xliff), std::string("<target>") + c.target + "</target>"));
    const auto replace = [](const std::string& from, const std::string& to) {
      return "<Command Name=\"Replace Text\"><Replace><From><Text>" + from + "</Text></From><To><Text>" + to +
             "</Text></To></Replace></Command>";
    };
    const struct {
      std::string command;
      const std::string* input;
      std::string words;
    } steps[] = {{"<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", &in, c.target},
                 {replace("Hello there", c.target), &in, c.target},
                 {replace(c.target, c.later), &saved, c.later}};
    for (const auto& step : steps) {
      SCOPED_TRACE(step.words + " by " + step.command.substr(0, 32));
      // The last step edits what the one before saved.
      if (step.input == &saved) std::ofstream(saved, std::ios::binary) << ReadAll(out);
      run = Run(Commands(step.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", *step.input));
      ASSERT_EQ(run.status, 0);
      auto root = ParseResults(run.results);
      const std::vector<ezxml_t> results = Results(root.get());
      ASSERT_EQ(results.size(), 3u) << run.results;
      // The one note is the fallback's, naming the face; nothing is left out.
      const std::vector<std::string> fell = FallbackWarnings(results[1]);
      ASSERT_EQ(fell.size(), 1u) << run.results;
      EXPECT_NE(fell[0].find(std::string(": set with font ") + c.face), std::string::npos) << fell[0];
      // The import also says it completed, as it does beside any warning.
      std::vector<std::string> statuses = Statuses(results[1]);
      std::erase(statuses, "OK");
      EXPECT_EQ(statuses, std::vector<std::string>{"Warning:50"}) << run.results;
      EXPECT_EQ(run.results.find("unavailable"), std::string::npos) << run.results;
      // The page reads the letters back, in a font embedded with CFF outlines.
      std::string words;
      std::vector<test::WordBox> boxes = test::PdfWordBoxes(out);
      for (const test::WordBox& w : boxes) words += (words.empty() ? "" : " ") + w.text;
      EXPECT_EQ(words, step.words);
      const std::string fonts = kyv::testing::RunCommand("pdffonts " + test::ShellQuote(out));
      EXPECT_NE(fonts.find(std::string(c.face) + " "), std::string::npos) << fonts;
      EXPECT_NE(fonts.find("CID Type 0C"), std::string::npos) << fonts;
      // Both renderers draw ink at every word of the new letters.
      const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(out));
      ASSERT_EQ(page.width, 400);
      EXPECT_EQ(page.errors, "");
      const test::GrayPage gray = test::PopplerGrayPage(out);
      ASSERT_EQ(gray.width, 400);
      ASSERT_EQ(gray.height, 400);
      for (const test::WordBox& w : boxes) {
        SCOPED_TRACE(w.text);
        const int ours = ink([&](int px, int py) { return page.At(px, py)[1]; }, w);
        const int poppler = ink(
            [&](int px, int py) { return gray.At(px, py); }, w);
        EXPECT_GT(ours, 8 * int(w.text.size() / 3));
        EXPECT_GT(poppler, 8 * int(w.text.size() / 3));
        EXPECT_LT(std::abs(ours - poppler), std::max(ours, poppler) / 3) << ours << " against " << poppler;
      }
    }
    for (const std::string& f : {xliff, out, saved}) std::remove(f.c_str());
  }
}

// Han characters alone are drawn in different forms by each language that
// writes them: where the text's language is known (the XLIFF's target
// language, or the target's own; for a replace or an insert the marked
// content the text stands in, the innermost that names one, else the
// document's /Lang, which placed text takes too) it picks the face,
// Traditional Chinese, Hong Kong's forms or
// Japanese rather than the Simplified Chinese the letters alone would give.
// Without one, the one language the page declares elsewhere, or bopomofo
// on the page or among the letters, tells Traditional from Simplified;
// else the letters decide as they did.
TEST_F(ServerTest, HanLettersTakeTheFaceOfTheLanguageTheTextIsIn) {
  if (!Tools() || !test::ToolOnPath("pdffonts") || !test::ToolOnPath("fc-list")) GTEST_SKIP() << "poppler missing";
  for (const char* face : {"TC", "HK", "JP", "SC", "KR"}) {
    if (kyv::testing::RunCommand(std::string("fc-list ':family=Noto Sans CJK ") + face + "' family").empty())
      GTEST_SKIP() << "no Noto Sans CJK " << face;
  }
  const std::string plain = "BT /F1 14 Tf 72 300 Td (Hello there) Tj ET\n";
  // Font F2 reads "A" and "B" as the bopomofo U+3105 and U+3106.
  const std::string bopomofo_map =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /B def 1 begincodespacerange <00> <FF> "
      "endcodespacerange 1 beginbfrange <41> <42> <3105> endbfrange endcmap CMapName currentdict /CMap "
      "defineresource pop end end";
  const auto span = [](const char* props, const std::string& inside) {
    return std::string("/Span ") + props + " BDC\n" + inside + "EMC\n";
  };
  struct Case {
    const char* command;   // "import", "replace", "insert" or "place"
    const char* catalog;   // the catalog's extra entries
    const char* fileLang;  // the XLIFF file's target-language, when set
    const char* unitLang;  // the target's xml:lang, when set
    const char* face;
    std::string content = "";  // the page's content, when not the plain line
    std::string text = "中文文本";
  } cases[] = {{"import", "", "zh-TW", nullptr, "NotoSansCJKtc-Regular"},
               {"import", "", "ja", nullptr, "NotoSansCJKjp-Regular"},
               {"import", "", "fr", "zh-Hant-HK", "NotoSansCJKhk-Regular"},
               {"import", "", nullptr, nullptr, "NotoSansCJKsc-Regular"},
               {"replace", " /Lang (zh-Hant)", nullptr, nullptr, "NotoSansCJKtc-Regular"},
               // The tag as a UTF-16 text string.
               {"replace", " /Lang <FEFF007A0068002D00540057>", nullptr, nullptr, "NotoSansCJKtc-Regular"},
               {"replace", " /Lang (en-US)", nullptr, nullptr, "NotoSansCJKsc-Regular"},
               {"replace", "", nullptr, nullptr, "NotoSansCJKsc-Regular"},
               // A Japanese span in a Chinese document.
               {"replace", " /Lang (zh-CN)", nullptr, nullptr, "NotoSansCJKjp-Regular",
                span("<< /Lang (ja-JP) >>", plain)},
               // A span around the match within its line.
               {"replace", " /Lang (zh-CN)", nullptr, nullptr, "NotoSansCJKjp-Regular",
                "BT /F1 14 Tf 72 300 Td (Good day, ) Tj /Span << /Lang (ja) >> BDC (Hello there) Tj EMC ( and friends) Tj "
                "ET\n"},
               // The inner span wins.
               {"replace", " /Lang (zh-CN)", nullptr, nullptr, "NotoSansCJKtc-Regular",
                span("<< /Lang (ja) >>", span("<< /Lang (zh-TW) >>", plain))},
               // A span named in the page's /Properties.
               {"replace", " /Lang (zh-CN)", nullptr, nullptr, "NotoSansCJKkr-Regular", span("/L1", plain)},
               // A span that names no language leaves the one around it.
               {"replace", " /Lang (ja)", nullptr, nullptr, "NotoSansCJKhk-Regular",
                span("<< /Lang (zh-HK) >>", span("<< /Alt (greeting) >>", plain))},
               // Declared nowhere around the match: the page's one language.
               {"replace", "", nullptr, nullptr, "NotoSansCJKtc-Regular",
                span("<< /Lang (zh-TW) >>", "BT /F1 14 Tf 72 340 Td (Other words) Tj ET\n") + plain},
               // Two languages on the page: neither is the match's.
               {"replace", "", nullptr, nullptr, "NotoSansCJKsc-Regular",
                span("<< /Lang (zh-TW) >>", "BT /F1 14 Tf 72 340 Td (Other words) Tj ET\n") +
                    span("<< /Lang (ko) >>", "BT /F1 14 Tf 72 320 Td (More words) Tj ET\n") + plain},
               // Text typed in takes the language of the text it follows.
               {"insert", " /Lang (zh-CN)", nullptr, nullptr, "NotoSansCJKjp-Regular", span("<< /Lang (ja) >>", plain)},
               {"insert", " /Lang (zh-TW)", nullptr, nullptr, "NotoSansCJKtc-Regular"},
               // Placed text stands in a new box: the document's language.
               {"place", " /Lang (ja)", nullptr, nullptr, "NotoSansCJKjp-Regular"},
               {"place", " /Lang (zh-HK)", nullptr, nullptr, "NotoSansCJKhk-Regular"},
               // Bopomofo is written beside Traditional characters: on the page,
               // or among the new letters.
               {"replace", "", nullptr, nullptr, "NotoSansCJKtc-Regular",
                "BT /F2 14 Tf 72 340 Td (AB) Tj ET\n" + plain},
               {"replace", "", nullptr, nullptr, "NotoSansCJKtc-Regular", "", "中文ㄅㄆ"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + c.catalog + " " + (c.fileLang ? c.fileLang : "-") + " " +
                 (c.unitLang ? c.unitLang : "-") + " " + c.content);
    const std::string& han = c.text;
    const std::string in = WriteTemp(
        "cmd_han_lang.pdf",
        MakePdf({std::string("<< /Type /Catalog /Pages 2 0 R") + c.catalog + " >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> /Properties << /L1 << /Lang (ko-KR) >> >> >> >>",
                 Stream(c.content.empty() ? plain : c.content),
                 HelveticaFont(),
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 7 0 R >>", Stream(bopomofo_map)}));
    const std::string xliff = TempPath("cmd_han_lang.xlf"), out = TempPath("cmd_han_lang_out.pdf");
    std::string command;
    size_t result = 1;  // the command's result
    if (std::string(c.command) == "insert") {
      const ServerRun listed = RunEditPage(in);
      const std::string oid = test::FirstTextOid(listed.results);
      ASSERT_FALSE(oid.empty()) << listed.results;
      command = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"Insert Text\" OID=\"" +
                oid + "\" Pos=\"0\"><Text>" + han + " </Text></Command>";
      result = 2;
    } else if (std::string(c.command) == "place") {
      command = "<Command Name=\"Place Text\"><StartPage>1</StartPage><EndPage>1</EndPage><Rect><Left>72</Left>"
                "<Top>250</Top><Right>300</Right><Bottom>150</Bottom></Rect><Contents>" + han +
                "</Contents><FontName>Helvetica</FontName><Size>14</Size></Command>";
    } else if (std::string(c.command) == "import") {
      ServerRun exported = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
      ASSERT_EQ(exported.status, 0);
      std::string x = ReadAll(xliff);
      const size_t tgt = x.find("<target/>");
      ASSERT_NE(tgt, std::string::npos) << x;
      x.replace(tgt, 9,
                std::string("<target") + (c.unitLang ? std::string(" xml:lang=\"") + c.unitLang + "\"" : "") + ">" +
                    han + "</target>");
      if (c.fileLang) {
        const size_t file = x.find("<file ");
        ASSERT_NE(file, std::string::npos) << x;
        x.insert(file + 6, std::string("target-language=\"") + c.fileLang + "\" ");
      }
      std::ofstream(xliff, std::ios::binary) << x;
      command = "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>";
    } else {
      command = "<Command Name=\"Replace Text\"><Replace><From><Text>Hello there</Text></From><To><Text>" + han +
                "</Text></To></Replace></Command>";
    }
    const auto [run, root, results] = RunParsed(Commands(command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), result + 2) << run.results;
    // Placed text names no fallback: it answers OK with the letters drawn.
    if (std::string(c.command) == "place") {
      EXPECT_EQ(Statuses(results[result]), std::vector<std::string>{"OK"}) << run.results;
    } else {
      const std::vector<std::string> fell = FallbackWarnings(results[result]);
      ASSERT_EQ(fell.size(), 1u) << run.results;
      EXPECT_NE(fell[0].find(std::string(" with font ") + c.face), std::string::npos) << fell[0];
    }
    const std::string fonts = kyv::testing::RunCommand("pdffonts " + test::ShellQuote(out));
    EXPECT_NE(fonts.find(std::string(c.face) + " "), std::string::npos) << fonts;
    std::vector<std::string> words;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) words.push_back(w.text);
    EXPECT_NE(std::find(words.begin(), words.end(), han), words.end()) << ::testing::PrintToString(words);
    for (const std::string& f : {xliff, out}) std::remove(f.c_str());
  }
}

// Letters an unembedded Mincho's collection lacks take the installed CJK
// face its descriptor and collection point to: serif (its flags say so,
// though its name does not) and Japanese, for Han characters alone, which
// each language draws in forms of its own.
TEST_F(ServerTest, HanLettersAJapaneseMinchoLacksTakeTheJapaneseSerifFace) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  if (!std::ifstream("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc")) GTEST_SKIP() << "no Noto Serif CJK";
  // The font's collection tells more than a language the page declares
  // for other text.
  for (const std::string more : {"", "/Span << /Lang (zh-TW) >> BDC BT /F1 12 Tf 72 600 Td <4e2d6587> Tj ET EMC\n"}) {
    SCOPED_TRACE(more);
    const std::string in = WriteTemp(
        "cmd_mincho_han.pdf",
        OnePagePdf("BT /F1 12 Tf 72 700 Td <65e5672c8a9e306e65877ae030673059> Tj ET\n" + more,
                   "<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3 /Encoding /UniJIS-UCS2-H "
                   "/DescendantFonts [6 0 R] >>",
                   "400 800",
                   {"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiMin-W3 /CIDSystemInfo << /Registry (Adobe) "
                    "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
                    "<< /Type /FontDescriptor /FontName /HeiseiMin-W3 /Flags 6 /FontBBox [-123 -257 1001 910] "
                    "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"}));
    const std::string out = TempPath("cmd_mincho_han_out.pdf");
    // 我们的书: U+4EEC and U+4E66 are not in the Japanese collection.
    const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>日本語の文章です</Text></From>"
                                                         "<To><Text>我们的书</Text></To></Replace></Command>"
                                                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> fell = FallbackWarnings(results[1]);
    ASSERT_EQ(fell.size(), 1u) << run.results;
    EXPECT_EQ(fell[0], "50 Characters U+4EEC U+4E66 are not available in font HeiseiMin-W3: set with font "
                       "NotoSerifCJKjp-Regular");
    std::istringstream words(PdfText(out));
    std::string word;
    words >> word;
    EXPECT_EQ(word, "我们的书");
    std::remove(out.c_str());
  }
}

// Letters a paragraph's font lacks that an import sets in another font are
// named once a pair of fonts, with the paragraph, each letter once; font
// problems the import is told to ignore still name them; an import whose
// letters its fonts all show says nothing of fonts.
TEST_F(ServerTest, TranslateImportNamesTheLettersThatTookAFallbackFont) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string type3 = TempPath("cmd_fell_type3.pdf");
  std::ofstream(type3, std::ios::binary) << test::Type3Pdf();
  using Units = std::vector<std::pair<std::string, std::string>>;  // each unit's source start and translation
  struct Case {
    const char* name;
    std::string in;
    Units units;
    const char* options;  // more of the import command
    std::string warning;  // the warning after "Paragraph(s) <ids>: ", or none
    const char* text;     // the page's text after
  } cases[] = {
      // A drawn font's own letters stay in it; the "d"s and "Z" come from
      // another font, named once each.
      {"drawn font", type3, {{"abc cab", "abc dab dad Zab"}}, "",
       "Characters U+0064 U+005A are not available in font ", "abc dab dad Zab"},
      {"drawn font, font problems ignored", type3, {{"abc cab", "dab"}}, "<IgnoreFontProblems/>",
       "Character U+0064 is not available in font ", "dab"},
      {"drawn font's own letters", type3, {{"abc cab", "cab abc bca"}}, "", "", "cab abc bca"},
      // "q" and "z" are not in the subset: they go in a face of the font's
      // name that has them; two units of one font say it once.
      {"subset", test::ServerData("fielded.pdf"), {{"Signed", "Signed [@$&amp;%Signer@$&amp;%] by the zany quay."}},
       "", "Characters U+007A U+0071 are not available in font ", "by the zany quay."},
      {"subset, two units", test::ServerData("fielded.pdf"),
       {{"Dear", "Dear [@$&amp;%Name@$&amp;%], welcome to the quay."},
        {"Signed", "Signed [@$&amp;%Signer@$&amp;%] by the zany quay."}},
       "", "Characters U+0071 U+007A are not available in font ", "by the zany quay."},
      {"subset's own letters", test::ServerData("fielded.pdf"),
       {{"Signed", "Signed [@$&amp;%Signer@$&amp;%] by the river today."}}, "", "", "by the river today."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("cmd_fell_saved.pdf"), xliff = TempPath("cmd_fell.xlf"), out = TempPath("cmd_fell_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff +
                                     "</File></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                 c.in));
    ASSERT_EQ(run.status, 0);
    std::string x = ReadAll(xliff);
    std::string ids;
    for (const auto& [from, to] : c.units) {
      const std::string id = UnitId(x, from);
      ASSERT_FALSE(id.empty()) << x;
      ids += (ids.empty() ? "" : ", ") + id;
      const size_t tgt = x.find("<target/>", x.find("<source>" + from));
      ASSERT_NE(tgt, std::string::npos) << x;
      x.replace(tgt, 9, "<target>" + to + "</target>");
    }
    std::ofstream(xliff, std::ios::binary) << x;
    run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File>" + c.options +
                           "</Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                       saved));
    ASSERT_EQ(run.status, 0);
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Imported"), std::to_string(c.units.size())) << run.results;
    const std::vector<std::string> fell = FallbackWarnings(results[1]);
    if (c.warning.empty()) {
      EXPECT_TRUE(fell.empty()) << run.results;
    } else {
      ASSERT_EQ(fell.size(), 1u) << run.results;
      const std::string which = c.units.size() == 1 ? "Paragraph " : "Paragraphs ";
      EXPECT_EQ(fell[0].rfind("50 " + which + ids + ": " + c.warning, 0), 0u) << fell[0];
      EXPECT_NE(fell[0].find(": set with font "), std::string::npos) << fell[0];
    }
    EXPECT_EQ(Statuses(results[1]).back(), "OK") << run.results;
    const std::string words = SpacedText(out);
    EXPECT_NE(words.find(c.text), std::string::npos) << words;
    for (const std::string& f : {saved, xliff, out}) std::remove(f.c_str());
  }
  std::remove(type3.c_str());
}

// A nameless Type 3 font is named to the user as the file has it, by its
// kind and object, in a session whose edits made the document's font list
// (which gives such a font a label of its own, "type3Font0"): the warnings
// of a fallback, the name an attribute read shows and the export's style
// comments name no font the user cannot find in the file. The export names
// it so before and after the list was made. The font list's own answers
// keep their label, which Set Font finds the font by.
TEST_F(ServerTest, ANamelessType3FontIsNamedByItsObjectInWarningsAttributesAndExports) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = TempPath("cmd_t3_names.pdf"), before = TempPath("cmd_t3_names_a.xlf"),
                    after = TempPath("cmd_t3_names_b.xlf");
  std::ofstream(in, std::ios::binary) << test::Type3Pdf();
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string at = "OID=\"" + oid + "\"";
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Translate Export\"><File>" + before + "</File></Command>" + test::EditPageCommand() +
          "<Command Name=\"Insert Text\" " + at + " Pos=\"0\"><Text>Zed </Text></Command>"
          "<Command Name=\"Get Text Attribs\" " + at + " Pos=\"4\" GlyphCount=\"3\">"
          "<Key Name=\"FontName\"/><Key Name=\"FontDisplayName\"/></Command>"
          "<Command Name=\"Set Bold\" " + at + " Pos=\"4\" GlyphCount=\"3\">true</Command>"
          "<Command Name=\"Get Doc Fonts\"/>"
          "<Command Name=\"Translate Export\"><File>" + after + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 8u) << run.results;
  const std::string object = "Type 3 font (object 5)";
  auto details = [](ezxml_t result) {
    std::string out;
    for (ezxml_t d = ezxml_child(result, "Detail"); d; d = d->next) out += std::string(d->txt ? d->txt : "") + "\n";
    return out;
  };
  // "Z", "e" and "d" went in another font; Set Bold found no bold of the
  // drawn letters.
  const std::string inserted = details(r[3]);
  const std::string bolded = details(r[5]);
  EXPECT_NE(inserted.find("U+005A U+0065 U+0064 are not available in font " + object + ": set with font "),
            std::string::npos)
      << run.results;
  EXPECT_NE(bolded.find("not available in font " + object + " in bold: set with font "), std::string::npos)
      << run.results;
  std::string font_name, shown;
  for (ezxml_t k = ezxml_child(r[4], "Key"); k; k = k->next) {
    const std::string name = ezxml_attr(k, "Name") ? ezxml_attr(k, "Name") : "";
    (name == "FontName" ? font_name : shown) = k->txt ? k->txt : "";
  }
  EXPECT_EQ(shown, object) << run.results;
  // The font list's name of the font is one the list answers with.
  bool listed = false;
  for (ezxml_t f = ezxml_child(r[6], "Font"); f; f = f->next) {
    for (ezxml_t v = ezxml_child(f, "Variation"); v; v = v->next) listed = listed || ChildText(v, "Name") == font_name;
  }
  EXPECT_TRUE(listed) << font_name << "\n" << run.results;
  const std::string first = ReadAll(before), second = ReadAll(after);
  EXPECT_NE(first.find("fname=\"" + object + "\""), std::string::npos) << first;
  EXPECT_NE(second.find("fname=\"" + object + "\""), std::string::npos) << second;
  for (const std::string& answer : {inserted, bolded, shown, first, second}) {
    EXPECT_EQ(answer.find("type3Font"), std::string::npos) << answer;
  }
  for (const std::string& f : {in, before, after}) std::remove(f.c_str());
}

// A translation holding letters no one installed face shows together (a
// modifier letter only a Latin face has beside Han letters only a CJK face
// has) goes in with each letter in a face that shows it, each face named;
// a letter no face shows refuses the unit, named in the warning.
TEST_F(ServerTest, ATranslationNeedingTwoFallbackFacesGoesInAndALetterNoFaceHasIsNamed) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const char* file : {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}) {
    if (!std::ifstream(file)) GTEST_SKIP() << file << " missing";
  }
  struct Case {
    const char* name;
    const char* target;
    const char* text;                  // the page's text after, or null: unchanged
    size_t faces;                      // the fallback faces named, each once
    const char* named;                 // the codes the refusal names, or null
  } cases[] = {
      {"two faces", "Date\xCB\x96 \xE4\xB8\xAD\xE6\x96\x87 here", "Date\xCB\x96 \xE4\xB8\xAD\xE6\x96\x87 here",
       2, nullptr},
      {"a letter no face has", "Date\xCB\x96 \xE4\xB8\xAD \xCD\xB8 here", nullptr, 0, "(U+0378)"},
  };
  const std::string in = WriteTemp(
      "cmd_two_faces.pdf",
      OnePagePdf("BT /F1 14 Tf 72 300 Td (Hello there) Tj ET\n",
                 HelveticaFont(),
                 "400 400"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xliff = TempPath("cmd_two_faces.xlf"), out = TempPath("cmd_two_faces_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_TRUE(WriteFirstTarget(xliff, ReadAll(xliff), std::string("<target>") + c.target + "</target>"));
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0);
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> fell = FallbackWarnings(results[1]);
    const std::string words = SpacedText(out);
    if (c.text) {
      EXPECT_EQ(ChildText(results[1], "Imported"), "1") << run.results;
      EXPECT_EQ(run.results.find("unavailable"), std::string::npos) << run.results;
      // The Han letters in the CJK face, the modifier letter in another.
      ASSERT_EQ(fell.size(), c.faces) << run.results;
      std::set<std::string> faces;
      for (const std::string& f : fell) {
        const size_t at = f.find(": set with font ");
        ASSERT_NE(at, std::string::npos) << f;
        faces.insert(f.substr(at));
      }
      EXPECT_EQ(faces.size(), c.faces) << run.results;
      EXPECT_TRUE(std::any_of(fell.begin(), fell.end(), [](const std::string& f) {
        return f.find("U+4E2D U+6587") != std::string::npos && f.find(": set with font NotoSansCJK") != std::string::npos;
      })) << run.results;
      EXPECT_NE(words.find(c.text), std::string::npos) << words;
    } else {
      EXPECT_EQ(ChildText(results[1], "Imported"), "0") << run.results;
      EXPECT_TRUE(fell.empty()) << run.results;
      const size_t at = run.results.find("unavailable in the target font: paragraph ");
      ASSERT_NE(at, std::string::npos) << run.results;
      const size_t end = run.results.find('<', at);
      EXPECT_NE(run.results.substr(at, end - at).find(std::string(" not imported ") + c.named), std::string::npos)
          << run.results;
      EXPECT_NE(words.find("Hello there"), std::string::npos) << words;
    }
    for (const std::string& f : {xliff, out}) std::remove(f.c_str());
  }
  std::remove(in.c_str());
}

// A line letter-spaced by even adjustments between its glyphs (spaces too)
// takes a longer translation, or a longer word by Replace Text: every new
// glyph keeps the spacing, so each word is as wide as its letters' widths
// and the gaps. The import set the new text closed up. A line kerned by
// uneven adjustments is no letter spacing: its new text is set closed up.
TEST_F(ServerTest, TextLetterSpacedByEvenAdjustmentsKeepsItsSpacingWhenTranslatedOrReplaced) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // Courier 10: 6 points a glyph; -100 thousandths is 1 point more.
  constexpr double kWidth = 6, kSpaced = 1;
  struct Case {
    const char* name;
    const char* adjust;  // between each glyph and the next, or null: uneven
    std::string command;
    const char* words;  // the page's words after
    double spacing;     // kept between glyphs
  };
  const std::string xliff = TempPath("cmd_even_spacing.xlf");
  const Case cases[] = {
      {"translated", "-100", "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>",
       "Spaced lettering stays spaced", kSpaced},
      {"replaced", "-100",
       "<Command Name=\"Replace Text\"><Replace><From><Text>letters</Text></From><To><Text>lettering</Text></To>"
       "</Replace></Command>",
       "Spaced lettering here", kSpaced},
      {"kerned, translated", nullptr, "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>",
       "Spaced lettering stays spaced", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = "Spaced letters here";
    std::string tj = "[";
    for (size_t i = 0; i < line.size(); ++i) {
      tj += "(" + line.substr(i, 1) + ")";
      if (i + 1 < line.size()) tj += c.adjust ? std::string(" ") + c.adjust + " " : " -" + std::to_string(40 + 37 * (i % 3)) + " ";
    }
    tj += "] TJ";
    const std::string in = WriteTemp(
        "cmd_even_spacing.pdf",
        OnePagePdf("BT /F1 10 Tf 72 300 Td " + tj + " ET\n", CourierFont(), "500 400"));
    const std::string out = TempPath("cmd_even_spacing_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    ASSERT_TRUE(WriteFirstTarget(xliff, ReadAll(xliff), "<target>Spaced lettering stays spaced</target>"));
    run = Run(Commands(c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.results.find("<Status>Warning"), std::string::npos) << run.results;
    const std::vector<test::WordBox> boxes = test::PdfWordBoxes(out);
    std::string words;
    for (const test::WordBox& w : boxes) words += (words.empty() ? "" : " ") + w.text;
    ASSERT_EQ(words, c.words);
    for (size_t k = 0; k < boxes.size(); ++k) {
      const test::WordBox& w = boxes[k];
      SCOPED_TRACE(w.text);
      // Each glyph but the last advances by its width and the spacing.
      const double glyphs = double(w.text.size());
      EXPECT_NEAR(w.xMax - w.xMin, kWidth + (glyphs - 1) * (kWidth + c.spacing), 0.05 * glyphs);
      // After a word's last glyph, the spacing and a space spaced too.
      if (k > 0 && c.adjust) {
        EXPECT_NEAR(w.xMin - boxes[k - 1].xMax, kWidth + 2 * c.spacing, 0.05);
      }
      EXPECT_NEAR(w.yMin, boxes[0].yMin, 0.05);
    }
    EXPECT_NEAR(boxes[0].xMin, 72, 0.05);
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
  std::remove(xliff.c_str());
}

// The glyphs of a page as mutool places them, in content order: each one's
// character, start, advance (its quad's width across) and font.
struct PlacedGlyph {
  std::string text, font;
  double x, y, advance;
};

std::vector<PlacedGlyph> MutoolGlyphs(const std::string& pdf) {
  const std::string xml = ShellOutput("mutool draw -q -F stext -o - " + test::ShellQuote(pdf) + " 2>/dev/null");
  std::vector<PlacedGlyph> out;
  const std::regex font("<font name=\"([^\"]*)\"");
  // The quad's first corner and the x of its second: the glyph's advance.
  const std::regex glyph("<char quad=\"([-\\d.e]+) [-\\d.e]+ ([-\\d.e]+) [^\"]*\" x=\"([-\\d.e]+)\" "
                         "y=\"([-\\d.e]+)\"[^>]* c=\"([^\"]*)\"");
  std::string face;
  std::istringstream lines(xml);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, font)) face = m[1];
    if (std::regex_search(line, m, glyph)) {
      out.push_back({m[5], face, std::stod(m[3]), std::stod(m[4]), std::stod(m[2]) - std::stod(m[1])});
    }
  }
  return out;
}

// Evenly letter-spaced text whose new text needs letters its font lacks
// keeps the spacing through every glyph, those set in a fallback face too:
// a drawn font's text goes in by runs, its own letters in it and the rest
// in an installed face, and the runs after the first were set closed up;
// a subset's text set whole in a face of its name and its own letters set
// back kept it already. Every glyph stands its advance and the spacing on
// from the one before.
TEST_F(ServerTest, EvenlySpacedTextKeepsItsSpacingThroughTheRunsOfAFallbackFace) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  // Courier without its "K".
  const std::string courier =
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /LastChar 126 /Widths [" + widths +
      " ] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [75 /.notdef] >> >>";
  auto spaced = [](const std::string& text, const char* adjust) {
    std::string tj = "[";
    for (size_t i = 0; i < text.size(); ++i) tj += "(" + text.substr(i, 1) + ")" + (i + 1 < text.size() ? adjust : "");
    return tj + "] TJ";
  };
  const std::string xliff = TempPath("cmd_even_fallback.xlf");
  const std::string translate = "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>";
  struct Case {
    const char* name;
    std::string pdf;
    const char* target;  // the translation, or null: `command` alone
    std::string command;
    const char* text;    // the page's glyphs after, blanks included
    double spacing;      // after every glyph but the last
  } cases[] = {
      // 14 points, -100: 1.4 points after each glyph.
      {"drawn font, translated", test::Type3Pdf("BT 10 20 Td /T3 14 Tf " + spaced("abc cab", " -100 ") + " ET"),
       "abc dab dad Zab", translate, "abc dab dad Zab", 1.4},
      {"drawn font, replaced", test::Type3Pdf("BT 10 20 Td /T3 14 Tf " + spaced("abc cab bca", " -100 ") + " ET"),
       nullptr,
       "<Command Name=\"Replace Text\"><Replace><From><Text>cab</Text></From><To><Text>dZab</Text></To></Replace>"
       "</Command>",
       "abc dZab bca", 1.4},
      {"subset, translated",
       OnePagePdf("BT /F1 10 Tf 72 300 Td " + spaced("Spaced letters here", " -100 ") + " ET\n", courier, "500 400"),
       "Spaced TRACKING stays spaced", translate, "Spaced TRACKING stays spaced", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("cmd_even_fallback.pdf", c.pdf), out = TempPath("cmd_even_fallback_out.pdf");
    if (c.target) {
      ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
      ASSERT_EQ(run.status, 0);
      ASSERT_TRUE(WriteFirstTarget(xliff, ReadAll(xliff), std::string("<target>") + c.target + "</target>"));
    }
    const ServerRun run = Run(Commands(c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.results.find(": set with font "), std::string::npos) << run.results;
    const std::vector<PlacedGlyph> glyphs = MutoolGlyphs(out);
    std::string text;
    std::set<std::string> fonts;
    for (const PlacedGlyph& g : glyphs) {
      text += g.text;
      fonts.insert(g.font);
    }
    ASSERT_EQ(text, c.text);
    EXPECT_GE(fonts.size(), 2u) << "no glyph in a fallback face";
    for (size_t k = 0; k + 1 < glyphs.size(); ++k) {
      SCOPED_TRACE(std::to_string(k) + " " + glyphs[k].text + " in " + glyphs[k].font);
      EXPECT_NEAR(glyphs[k + 1].x - glyphs[k].x, glyphs[k].advance + c.spacing, 0.05);
      EXPECT_NEAR(glyphs[k + 1].y, glyphs[k].y, 0.05);
    }
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
  std::remove(xliff.c_str());
}

// A justified paragraph in Courier 10 (6 points a glyph), its lines set to
// 290 points but the last: `letters` points between the letters of every
// line, the last too (letter spacing of its own), or with `stretched`, the
// letters of each line but the last spread by what the line lacks (a
// justification by letters); else the word gaps take what a line lacks.
// `text` gives other lines.
std::string JustifiedParagraphPdf(double letters, bool stretched, const std::vector<std::string>* text = nullptr) {
  static const std::vector<std::string> own = {"Spacing set by the file is its own look",
                                               "and a justified line spreads only words",
                                               "so that every line but the last one has", "the same width."};
  const std::vector<std::string>& lines = text ? *text : own;
  std::string widths;
  for (int c = 32; c <= 126; ++c) widths += " 600";
  std::string content = "BT /F1 10 Tf";
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const bool last = k + 1 == lines.size();
    const double n = double(line.size()), natural = n * 6 + (n - 1) * letters;
    const double spaces = double(std::count(line.begin(), line.end(), ' '));
    const double word = last || stretched ? 0 : (290 - natural) / spaces;
    const double letter = letters + (stretched && !last ? (290 - natural) / (n - 1) : 0);
    content += " 1 0 0 1 72 " + std::to_string(300 - 12 * int(k)) + " Tm [";
    for (size_t i = 0; i < line.size(); ++i) {
      content += "(" + line.substr(i, 1) + ")";
      const double gap = i + 1 < line.size() ? letter + (line[i] == ' ' ? word : 0) : 0;
      if (gap != 0) content += " " + std::to_string(-gap * 100) + " ";
    }
    content += "] TJ";
  }
  return OnePagePdf(content + " ET\n",
                    "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 32 /LastChar 126 /Widths [" + widths +
                        " ] /Encoding /WinAnsiEncoding >>",
                    "500 400");
}

// A justified paragraph's own letter spacing (the same gap between the
// letters of every line, its ragged last line too, set by positioning) was
// not kept by its new text, and Replace Text and Translate Import said so.
// The new text now takes it: its letters stand as far apart as their
// neighbours on the line (whatever the justification spreads them all by)
// and the ragged last line's stand at the spacing, with nothing said, at a
// spacing narrow enough to be read as the paragraph's and at a tenth of an
// em (read as each letter's gap). Letters a justification spreads line by
// line, and word gaps, are the justification's: nothing is said of them.
// The paragraph's own gap among letters spread so is kept too: a whole
// paragraph of new text went in at its glyphs' advances.
TEST_F(ServerTest, AJustifiedParagraphsOwnLetterSpacingIsKeptByItsNewText) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  if (!test::ToolOnPath("mutool")) GTEST_SKIP() << "mutool missing";
  const std::string xliff = TempPath("cmd_justified_spacing.xlf");
  const std::string replace =
      "<Command Name=\"Replace Text\"><Replace><From><Text>only</Text></From><To><Text>mostly</Text></To></Replace>"
      "</Command>";
  // Lines of several lengths, each spread by another gap.
  const std::vector<std::string> uneven = {"Spacing set by the file is its own look", "and a justified line spreads",
                                           "letters so that each line but the last", "has the same width."};
  struct Case {
    const char* name;
    double letters;
    bool stretched;
    bool translated;
    const std::vector<std::string>* lines = nullptr;
    // The translation's end, after "... spreads mostly words so that".
    const char* end = "every line but the last one has the same width.";
  } cases[] = {
      {"letter-spaced, replaced", 1, false, false},      {"letter-spaced, translated", 1, false, true},
      {"lightly spaced, replaced", 0.4, false, false},   {"lightly spaced, translated", 0.4, false, true},
      {"letters justified", 0, true, false},             {"words justified", 0, false, false},
      {"tracked, letters justified, translated", 0.4, true, true, &uneven, "each line but the last is full."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in =
        WriteTemp("cmd_justified_spacing.pdf", JustifiedParagraphPdf(c.letters, c.stretched, c.lines));
    const std::string out = TempPath("cmd_justified_spacing_out.pdf");
    if (c.translated) {
      ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
      ASSERT_EQ(run.status, 0);
      ASSERT_TRUE(WriteFirstTarget(xliff, ReadAll(xliff),
                                   "<target>Spacing set by the file is its own look and a justified line spreads "
                                   "mostly words so that " +
                                       std::string(c.end) + "</target>"));
    }
    const ServerRun run = Run(Commands(
        (c.translated ? "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>" : replace) +
            "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(run.results.find("letter spacing"), std::string::npos) << run.results;
    EXPECT_EQ(Statuses(results[1]).front(), "OK") << run.results;
    // Each line's letters side by side, new or old, stand alike; the last
    // line's at the paragraph's spacing.
    const std::vector<PlacedGlyph> glyphs = MutoolGlyphs(out);
    std::vector<std::vector<double>> lines;
    for (size_t k = 0; k + 1 < glyphs.size(); ++k) {
      const PlacedGlyph &a = glyphs[k], &b = glyphs[k + 1];
      if (k == 0 || std::fabs(a.y - glyphs[k - 1].y) > 1) lines.emplace_back();
      // A word gap set with no space glyph (words that met at a line's
      // end) is no pair of letters.
      if (std::fabs(b.y - a.y) > 1 || a.text == " " || b.text == " " || b.x - a.x - a.advance > 3) continue;
      lines.back().push_back(b.x - a.x - a.advance);
    }
    ASSERT_GE(lines.size(), 3u);
    for (size_t k = 0; k < lines.size(); ++k) {
      SCOPED_TRACE("line " + std::to_string(k + 1));
      ASSERT_FALSE(lines[k].empty());
      const auto [low, high] = std::minmax_element(lines[k].begin(), lines[k].end());
      // New text set whole is spread by none of the old lines' stretch.
      if (!c.stretched || c.translated) {
        EXPECT_LE(*high - *low, 0.05) << *low << " " << *high;
      }
      if (k + 1 == lines.size()) {
        EXPECT_NEAR(*low, c.letters, 0.05);
      }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
  std::remove(xliff.c_str());
}

// A paragraph of Courier 10 lines from 72, each at its own Tm. Justified
// (`justified`), each line but the last is spread to end at 362 by its
// word spacing, as office suites write it, and the last is set with none;
// `full_last` spreads the last line too. Courier's glyphs are 6 wide.
std::string WordSpacedParagraphPdf(const std::vector<std::string>& lines, bool justified, bool full_last = false) {
  std::string content = "BT /F1 10 Tf";
  for (size_t k = 0; k < lines.size(); ++k) {
    const double spaces = double(std::count(lines[k].begin(), lines[k].end(), ' '));
    const bool spread = justified && spaces > 0 && (k + 1 < lines.size() || full_last);
    const double tw = spread ? (290 - 6.0 * double(lines[k].size())) / spaces : 0;
    content += " 1 0 0 1 72 " + std::to_string(300 - 12 * int(k)) + " Tm " + std::to_string(tw) + " Tw (" + lines[k] +
               ") Tj";
  }
  return OnePagePdf(content + " 0 Tw ET\n", PlainCourierFont(), "500 400");
}

// The four lines of the justified paragraphs below: three set to the
// measure, a short last one.
const std::vector<std::string>& JustifiedParagraphLines() {
  static const std::vector<std::string> lines = {"Each line of this paragraph is set to the",
                                                 "column's full measure by its word gaps so",
                                                 "that both edges are straight while the last", "line is short."};
  return lines;
}

// The commands that replace `from` by `to` and save the result to `out`.
std::string ReplaceThenSave(const std::string& from, const std::string& to, const std::string& out) {
  return "<Command Name=\"Replace Text\"><Replace><From><Text>" + from + "</Text></From><To><Text>" + to +
         "</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
}

// Words a replace moved onto the last line of a paragraph justified by
// word spacing kept the spacing of the line they came from: their gaps
// stood at 10.6 points among the last line's 6, and on a justified line
// words from another line stood 1.7 points further apart than its own.
// The last line now takes the spacing the paragraph's own last line was
// set with, and a justified line's spaces share one. A ragged paragraph
// stays ragged, a last line set full keeps its measure, and the lines an
// edit leaves stay where they stood.
TEST_F(ServerTest, TheLastLineOfAParagraphJustifiedByWordSpacingTakesItsOwnGaps) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::string>& lines = JustifiedParagraphLines();
  const std::vector<std::string> full = {"Each line of this paragraph is set to the",
                                         "column's full measure by its word gaps so",
                                         "that both edges are straight while the last",
                                         "line is full and set to the measure too."};
  struct Case {
    const char* name;
    const std::vector<std::string>* lines;
    bool justified, full_last;
    const char* from;
    const char* to;
    double last_gap;     // each gap of the last line, or 0
    bool last_full;      // the last line ends at the measure
    bool others_stay;    // the lines after the first stand as they did
    int even = -1;       // a line whose gaps are alike, or -1
  } cases[] = {
      {"words moved onto the last line", &lines, true, false, "word gaps", "wordy wide gaps", 6, false, false, 2},
      {"the last line edited", &lines, true, false, "is short", "is very short", 6, false, false},
      {"ragged", &lines, false, false, "word gaps", "wordy wide gaps", 6, false, false},
      {"a full last line edited", &full, true, true, "measure too", "MEASURE too", 0, true, false},
      {"an edit that moves no word", &lines, true, false, "Each", "EACH", 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("cmd_tw_last.pdf", WordSpacedParagraphPdf(*c.lines, c.justified, c.full_last));
    const std::string out = TempPath("cmd_tw_last_out.pdf");
    const ServerRun run = Run(Commands(ReplaceThenSave(c.from, c.to, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    const auto before = WordLines(in), after = WordLines(out);
    ASSERT_GE(after.size(), 4u) << PdfText(out);
    const std::vector<test::WordBox>& last = after.back();
    EXPECT_NEAR(last.front().xMin, 72, 0.05);
    for (size_t k = 0; c.last_gap > 0 && k + 1 < last.size(); ++k) {
      EXPECT_NEAR(last[k + 1].xMin - last[k].xMax, c.last_gap, 0.05) << last[k].text << " " << PdfText(out);
    }
    if (c.last_full) {
      EXPECT_NEAR(last.back().xMax, 362, 0.2) << PdfText(out);
    } else {
      EXPECT_LT(last.back().xMax, 300) << PdfText(out);
    }
    for (size_t k = 0; k + 1 < after.size(); ++k) {
      // The full lines keep to the measure, the ragged to their natural
      // width.
      if (c.justified) {
        EXPECT_NEAR(after[k].back().xMax, 362, 0.2) << PdfText(out);
      } else {
        EXPECT_LT(after[k].back().xMax, 362) << PdfText(out);
        for (size_t w = 0; w + 1 < after[k].size(); ++w) {
          EXPECT_NEAR(after[k][w + 1].xMin - after[k][w].xMax, 6, 0.05) << after[k][w].text;
        }
      }
    }
    if (c.even >= 0) {
      const std::vector<test::WordBox>& line = after[size_t(c.even)];
      ASSERT_GE(line.size(), 3u);
      for (size_t w = 1; w + 1 < line.size(); ++w) {
        EXPECT_NEAR(line[w + 1].xMin - line[w].xMax, line[1].xMin - line[0].xMax, 0.05) << line[w].text;
      }
    }
    if (c.others_stay) {
      ASSERT_EQ(after.size(), before.size());
      for (size_t k = 1; k < after.size(); ++k) {
        ASSERT_EQ(after[k].size(), before[k].size());
        for (size_t w = 0; w < after[k].size(); ++w) {
          EXPECT_EQ(after[k][w].text, before[k][w].text);
          EXPECT_NEAR(after[k][w].xMin, before[k][w].xMin, 0.01) << after[k][w].text;
        }
      }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// How a justified line's word gaps are set, as the files that write each
// kind do: word spacing (office suites), a letter spacing on every glyph,
// a positioning offset after each space glyph, or offsets with no space
// glyph at all (TeX); or offsets after space glyphs, each line but the last
// ending in a space glyph, as word processors write them.
enum class GapKind { kWordSpacing, kLetterSpacing, kOffsetAfterSpace, kOffsetOnly, kOffsetAfterSpaceEndingInOne };

// A paragraph of Courier 10 lines from 72, each at its own Tm, every line
// but the last spread to end at 362 by its gaps of `kind`.
std::string GapJustifiedParagraphPdf(const std::vector<std::string>& lines, GapKind kind) {
  std::string content = "BT /F1 10 Tf";
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const bool last = k + 1 == lines.size();
    const double n = double(line.size()), spaces = double(std::count(line.begin(), line.end(), ' '));
    const double lacks = last ? 0 : 290 - 6 * n;
    content += " 1 0 0 1 72 " + std::to_string(300 - 12 * int(k)) + " Tm ";
    switch (kind) {
      case GapKind::kWordSpacing:
        content += std::to_string(lacks / spaces) + " Tw (" + line + ") Tj";
        break;
      case GapKind::kLetterSpacing:
        content += std::to_string(lacks / (n - 1)) + " Tc (" + line + ") Tj";
        break;
      case GapKind::kOffsetAfterSpace:
      case GapKind::kOffsetAfterSpaceEndingInOne:
      case GapKind::kOffsetOnly: {
        // Offsets only: each gap is a space's width and the line's share.
        const bool glyph = kind != GapKind::kOffsetOnly;
        const double gap = (glyph ? 0 : 6) + lacks / spaces;
        content += "[(";
        for (char c : line) {
          if (c != ' ') {
            content += c;
            continue;
          }
          content += std::string(glyph ? " " : "") + ") " + std::to_string(-gap * 100) + " (";
        }
        content += std::string(kind == GapKind::kOffsetAfterSpaceEndingInOne && !last ? " " : "") + ")] TJ";
        break;
      }
    }
  }
  return OnePagePdf(content + " 0 Tw 0 Tc ET\n", PlainCourierFont(), "500 400");
}

// Replace in a line justified by word spacing left one wide gap before its
// new text (21.6 points among the line's 15.3) and the new text's own
// spaces narrow (9): a deleted space gave back its glyph and not the word
// spacing that set it wider, and a new space, placed at its glyph, was read
// as holding that spacing. Gaps set by offsets lost the gap before the new
// text, or closed the new text's spaces to a plain space. The line the new
// text stands on is set with even gaps, whatever the words replaced are
// replaced by and wherever on their line they stand, in every kind of
// justified line.
TEST_F(ServerTest, ReplacedWordsInAJustifiedLineStandAtTheLinesOwnGaps) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::string>& lines = JustifiedParagraphLines();
  struct Kind {
    const char* name;
    GapKind kind;
    bool reset;  // the edited line is set to the measure again
  } kinds[] = {{"word spacing", GapKind::kWordSpacing, true},
               {"letter spacing", GapKind::kLetterSpacing, true},
               {"offsets after space glyphs", GapKind::kOffsetAfterSpace, true},
               {"offsets alone", GapKind::kOffsetOnly, true},
               {"offsets after space glyphs, lines ending in one", GapKind::kOffsetAfterSpaceEndingInOne, true}};
  struct Edit {
    const char* from;
    const char* to;
  } edits[] = {
      // Amid the line: shorter, longer, of equal length.
      {"word gaps", "wo ga"}, {"word gaps", "wordy gaps"}, {"word gaps", "gaps word"},
      // Opening it.
      {"column's full", "colum's ful"}, {"column's full", "columnar fullness"}, {"column's full", "full column's"},
      // Ending it.
      {"gaps so", "gap s"}, {"gaps so", "gapped soso"}, {"gaps so", "so gaps"},
  };
  for (const Kind& k : kinds) {
    const std::string in = WriteTemp("cmd_gap_kinds.pdf", GapJustifiedParagraphPdf(lines, k.kind));
    for (const Edit& e : edits) {
      SCOPED_TRACE(std::string(k.name) + ": " + e.from + " -> " + e.to);
      const std::string out = TempPath("cmd_gap_kinds_out.pdf");
      const ServerRun run = Run(Commands(ReplaceThenSave(e.from, e.to, out), in));
      ASSERT_EQ(run.status, 0) << run.results;
      const std::string first(e.to, std::strcspn(e.to, " "));
      const std::vector<test::WordBox>* line = nullptr;
      const auto after = WordLines(out);
      for (const auto& l : after) {
        for (const test::WordBox& w : l) {
          if (!line && w.text == first) line = &l;
        }
      }
      ASSERT_TRUE(line) << PdfText(out);
      ASSERT_GE(line->size(), 4u) << PdfText(out);
      const double gap = (*line)[1].xMin - (*line)[0].xMax;
      for (size_t w = 1; w + 1 < line->size(); ++w) {
        EXPECT_NEAR((*line)[w + 1].xMin - (*line)[w].xMax, gap, 0.05)
            << (*line)[w].text << " " << (*line)[w + 1].text << "\n" << PdfText(out);
      }
      EXPECT_NEAR(line->front().xMin, 72, 0.05);
      if (k.reset) {
        EXPECT_NEAR(line->back().xMax, 362, 0.2) << PdfText(out);
      }
      // Every full line's gaps are even, the one where words that met at
      // a line's end now stand side by side too.
      for (size_t l = 0; k.kind != GapKind::kLetterSpacing && k.kind != GapKind::kOffsetOnly && l + 1 < after.size();
           ++l) {
        for (size_t w = 1; w + 1 < after[l].size(); ++w) {
          EXPECT_NEAR(after[l][w + 1].xMin - after[l][w].xMax, after[l][1].xMin - after[l][0].xMax, 0.05)
              << after[l][w].text << " " << after[l][w + 1].text << "\n" << PdfText(out);
        }
      }
      std::remove(out.c_str());
    }
    std::remove(in.c_str());
  }
}

// A space a replace puts into a line set at its natural gaps took the gap
// beside the range, or the range's first: in a row whose cells the page
// set apart by position ("Alpha [10] 338 [22] 1,009"), the cell's pitch,
// so that "Al pha" stood a cell apart and the row ran on past its cells.
// A space new to a cell's text is a word space, at its glyph's width; the
// range's own first gap (a cell's pitch, a label's tab) stays where the
// first new space stands. A line whose words stand apart by a loose word
// gap of their own still gives its new spaces that gap.
TEST_F(ServerTest, ASpaceNewToACellsTextIsAWordSpaceNotTheCellsPitch) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // Three lines of Courier 10 (6 points a glyph) whose words stand `gap`
  // apart, the first line short of the others.
  const auto rows_pdf = [](double gap) {
    const std::vector<std::vector<std::string>> rows = {
        {"Alpha", "338", "1,009"}, {"Beta", "327", "999", "Sigma"}, {"Gamma", "316", "988", "Theta"}};
    std::string content = "BT /F1 10 Tf";
    for (size_t k = 0; k < rows.size(); ++k) {
      content += " 1 0 0 1 72 " + std::to_string(300 - 12 * int(k)) + " Tm [";
      for (size_t c = 0; c < rows[k].size(); ++c) {
        content += "(" + rows[k][c] + ")" + (c + 1 < rows[k].size() ? " " + std::to_string(-gap * 100) + " " : "");
      }
      content += "] TJ";
    }
    return OnePagePdf(content + " ET\n", PlainCourierFont(), "500 400");
  };
  const struct {
    const char* name;
    double gap;  // between the words as set
    const char* from;
    const char* to;
    std::vector<double> gaps;  // between the first line's first words after
  } cases[] = {{"a cell's text, cells a pitch apart", 10, "Alpha", "Al pha", {6, 10}},
               {"across cells a pitch apart", 10, "Alpha 338", "Alpha 338 7 9", {10, 6, 6}},
               {"words a loose gap apart", 7, "Alpha", "Al pha", {7, 7}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("cmd_cell_space.pdf", rows_pdf(c.gap)), out = TempPath("cmd_cell_space_out.pdf");
    const ServerRun run = Run(Commands(ReplaceThenSave(c.from, c.to, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    const auto lines = WordLines(out);
    ASSERT_FALSE(lines.empty());
    const std::vector<test::WordBox>& first = lines.front();
    ASSERT_GT(first.size(), c.gaps.size()) << PdfText(out);
    for (size_t w = 0; w < c.gaps.size(); ++w) {
      EXPECT_NEAR(first[w + 1].xMin - first[w].xMax, c.gaps[w], 0.05) << first[w].text << "\n" << PdfText(out);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Helvetica's advance (thousandths of an em) of the characters the
// positioned paragraph below uses.
double HelveticaAdvance(char c) {
  static const std::map<char, int> widths = {
      {'a', 556}, {'b', 556}, {'c', 500}, {'d', 556}, {'e', 556}, {'f', 278}, {'g', 556}, {'h', 556},
      {'i', 222}, {'j', 222}, {'k', 500}, {'l', 222}, {'m', 833}, {'n', 556}, {'o', 556}, {'p', 556},
      {'q', 556}, {'r', 333}, {'s', 500}, {'t', 278}, {'u', 556}, {'v', 500}, {'w', 722}, {'x', 500},
      {'y', 500}, {'z', 500}, {'E', 667}, {',', 278}, {'.', 278}, {' ', 278}};
  const auto at = widths.find(c);
  return at == widths.end() ? 556 : at->second;
}

// How the paragraph below sets its word gaps.
enum class GapsBy { kPositions, kSpaceGlyphs, kRagged };

// The fonts the positioned paragraph below is set in: Helvetica with its
// last line's gaps at 3 points (wider than its space, 2.78), or Courier
// (as TeX sets a typewriter face) with them at its pitch, 6, as a
// program's lines stand.
enum class SetIn { kHelvetica, kCourier };

// A paragraph of 10-point lines from 72, each at its own Tm, as TeX
// writes one: no space glyph, each word gap an offset of a TJ array. Each
// line but the last is spread to end at 362 by its gaps and the last is
// set at the natural gap `font` gives it, or full too (`full_last`).
// kSpaceGlyphs writes a space glyph in each gap and the spread after it as
// an offset; kRagged sets every gap at the natural one.
std::string PositionedParagraphPdf(const std::vector<std::string>& lines, GapsBy by, bool full_last = false,
                                   SetIn font = SetIn::kHelvetica) {
  const bool courier = font == SetIn::kCourier;
  const auto advance = [&](char c) { return courier ? 6 : HelveticaAdvance(c) / 100; };
  const double natural = courier ? 6 : 3;
  std::string content = "BT /F1 10 Tf";
  for (size_t k = 0; k < lines.size(); ++k) {
    std::vector<std::string> words;
    std::istringstream in(lines[k]);
    for (std::string w; in >> w;) words.push_back(w);
    double glyphs = 0;
    for (const std::string& w : words) {
      for (char c : w) glyphs += advance(c);
    }
    const bool spread = by != GapsBy::kRagged && (k + 1 < lines.size() || full_last) && words.size() > 1;
    const double gap = spread ? (290 - glyphs) / double(words.size() - 1) : natural;
    content += " 1 0 0 1 72 " + std::to_string(300 - 12 * int(k)) + " Tm [";
    for (size_t w = 0; w < words.size(); ++w) {
      const bool more = w + 1 < words.size();
      content += "(" + words[w] + (by == GapsBy::kSpaceGlyphs && more ? " " : "") + ")";
      const double offset = by == GapsBy::kSpaceGlyphs ? gap - advance(' ') : gap;
      if (more && offset != 0) content += " " + std::to_string(-offset * 100) + " ";
    }
    content += "] TJ";
  }
  return OnePagePdf(content + " ET\n", courier ? PlainCourierFont() : HelveticaFont(), "500 400");
}

// Words a replace moved in a paragraph justified by positions alone kept
// the gaps of the line they came from: a line mixed gaps of 3.6 and 5.8
// points, the last line took 5.1 and 2.8 among its own 3, and a line the
// edit lengthened could be left short of the measure, or a short word
// alone on a line of its own. Each line set anew now ends at the measure
// with even gaps, the last at the gap the paragraph's own last line holds,
// and the lines an edit need not change keep their words. A ragged
// paragraph stays ragged, its words that met at a line's end at its own
// gap (they stood at the font's space, 2.78 among gaps of 3), a full last
// line stays full, and one that sets a space glyph in each gap is read as
// before. Set in Courier, whose spread
// gaps span two letters or more, the paragraph was read as lines of a
// program with comments in a column of their own: each line kept its
// break, and an edit left a word alone on a line among the old loose ones.
TEST_F(ServerTest, AParagraphJustifiedByPositionsAloneIsJustifiedAgainAfterAnEdit) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::string> lines = {
      "Each line of this paragraph is set to the measure of its column",
      "by the gaps between its words alone, as a typesetter spreads",
      "them, so that both of its edges stand straight down the page",
      "while the last line is left short and the words that come after", "it keep their natural gaps."};
  std::vector<std::string> full = lines;
  full.back() = "their natural gaps and this line is set full to the measure too.";
  const std::vector<std::string> courier = {
      "Each line of this paragraph is set to the", "measure of its column by the gaps between",
      "its words alone, as a typesetter spreads",  "them, so that both of its edges stand",
      "straight down the page while the last line", "is left short and the words after it keep",
      "their natural gaps."};
  std::vector<std::string> courier_full = courier;
  courier_full.back() = "their natural gaps and this one is full too.";
  struct Case {
    const char* name;
    const std::vector<std::string>* lines;
    GapsBy by;
    bool full_last;
    std::vector<std::pair<const char*, const char*>> replaces;
    bool justified;      // every line but the last ends at the measure
    double last_gap;     // each gap of the last line, or 0
    bool last_full;      // the last line ends at the measure
    bool even;           // each line's gaps are alike
    size_t stay_from, stay_to;  // the lines that stand as they did
    SetIn font = SetIn::kHelvetica;
  } cases[] = {
      {"words moved", &lines, GapsBy::kPositions, false, {{"typesetter", "compositor-typesetter"}},
       true, 3, false, true, 0, 1},
      {"two edits in one paragraph", &lines, GapsBy::kPositions, false, {{"gaps", "spacings"}},
       true, 3, false, true, 2, 4},
      {"an edit that moves no word", &lines, GapsBy::kPositions, false, {{"Each", "EACH"}},
       true, 3, false, true, 1, 5},
      {"ragged", &lines, GapsBy::kRagged, false, {{"typesetter", "compositor-typesetter"}},
       false, 3, false, true, 0, 1},
      {"a full last line", &full, GapsBy::kPositions, true, {{"too", "TOO"}},
       true, 0, true, true, 0, 4},
      {"space glyphs", &lines, GapsBy::kSpaceGlyphs, false, {{"typesetter", "compositor-typesetter"}},
       true, 0, false, false, 0, 1},
      {"Courier: words moved", &courier, GapsBy::kPositions, false, {{"typesetter", "compositor-typesetter"}},
       true, 6, false, true, 0, 2, SetIn::kCourier},
      {"Courier: two edits in one paragraph", &courier, GapsBy::kPositions, false, {{"gaps", "spacings"}},
       true, 6, false, true, 2, 6, SetIn::kCourier},
      {"Courier: an edit that moves no word", &courier, GapsBy::kPositions, false, {{"Each", "EACH"}},
       true, 6, false, true, 1, 7, SetIn::kCourier},
      {"Courier: ragged", &courier, GapsBy::kRagged, false, {{"alone", "alone here"}},
       false, 6, false, true, 0, 2, SetIn::kCourier},
      {"Courier: a full last line", &courier_full, GapsBy::kPositions, true, {{"too", "TOO"}},
       true, 0, true, true, 0, 6, SetIn::kCourier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("cmd_tj_gaps.pdf", PositionedParagraphPdf(*c.lines, c.by, c.full_last, c.font));
    const std::string out = TempPath("cmd_tj_gaps_out.pdf");
    std::string body;
    for (const auto& [from, to] : c.replaces) {
      body += "<Command Name=\"Replace Text\"><Replace><From><Text>" + std::string(from) + "</Text></From><To><Text>" +
              to + "</Text></To></Replace></Command>";
    }
    const ServerRun run = Run(Commands(body + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const auto before = WordLines(in), after = WordLines(out);
    ASSERT_GE(after.size(), 5u) << PdfText(out);
    for (size_t k = 0; k < after.size(); ++k) {
      const std::vector<test::WordBox>& line = after[k];
      const bool last = k + 1 == after.size();
      EXPECT_NEAR(line.front().xMin, 72, 0.05);
      // No word stands alone where the words after it fit beside it.
      EXPECT_GE(line.size(), 2u) << PdfText(out);
      if (!c.justified) {
        EXPECT_LT(line.back().xMax, 355) << k;
      } else if (last && !c.last_full) {
        EXPECT_LT(line.back().xMax, 300) << PdfText(out);
      } else {
        EXPECT_NEAR(line.back().xMax, 362, 0.2) << k << " " << PdfText(out);
      }
      for (size_t w = 0; w + 1 < line.size(); ++w) {
        const double gap = line[w + 1].xMin - line[w].xMax;
        if (last && c.last_gap > 0) {
          EXPECT_NEAR(gap, c.last_gap, 0.05) << line[w].text;
        }
        if (c.even) {
          EXPECT_NEAR(gap, line[1].xMin - line[0].xMax, 0.05) << k << " " << line[w].text;
        }
      }
    }
    for (size_t k = c.stay_from; k < c.stay_to; ++k) {
      ASSERT_EQ(after.size(), before.size());
      ASSERT_EQ(after[k].size(), before[k].size()) << k;
      for (size_t w = 0; w < after[k].size(); ++w) {
        EXPECT_EQ(after[k][w].text, before[k][w].text);
        EXPECT_NEAR(after[k][w].xMin, before[k][w].xMin, 0.01) << after[k][w].text;
      }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A paragraph of 10-point Helvetica lines from 72, justified as office
// suites write it: a space glyph in each gap, and the line's spread an
// offset after the space, or split into one before and one after it
// (`split`). Each line but the last ends at 362; the last is set plain.
std::string SpreadSpacesParagraphPdf(const std::vector<std::string>& lines, bool split) {
  std::string content = "BT /F1 10 Tf";
  for (size_t k = 0; k < lines.size(); ++k) {
    std::vector<std::string> words;
    std::istringstream in(lines[k]);
    for (std::string w; in >> w;) words.push_back(w);
    double glyphs = 0;
    for (const std::string& w : words) {
      for (char c : w) glyphs += HelveticaAdvance(c) / 100;
    }
    const bool spread = k + 1 < lines.size() && words.size() > 1;
    const double gap = spread ? (290 - glyphs) / double(words.size() - 1) : 2.78;
    const double offset = (gap - 2.78) * 100;
    content += " 1 0 0 1 72 " + std::to_string(300 - 12 * int(k)) + " Tm [";
    for (size_t w = 0; w < words.size(); ++w) {
      content += "(" + words[w] + ")";
      if (w + 1 == words.size()) break;
      if (split && offset != 0) content += " " + std::to_string(-offset / 2) + " ( ) " + std::to_string(-offset / 2) + " ";
      else content += " ( ) " + (offset != 0 ? std::to_string(-offset) + " " : std::string());
    }
    content += "] TJ";
  }
  return OnePagePdf(content + " ET\n", HelveticaFont(), "500 400");
}

// A justified paragraph whose gaps the page spread by offsets beside its
// space glyphs, set smaller: each gap kept its old line's spread, scaled,
// so that words from a loose line stood wide apart on the new lines among
// words at the plain space ("keeping  clients  and  site teams informed").
// Set anew, the full lines are spread evenly to the measure and the last
// line's gaps are the space at the new size, 2.224 points.
TEST_F(ServerTest, AJustifiedParagraphSetSmallerSetsItsWordGapsAnew) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // Spread by 0.9 to 2.2 points a gap, as a full line is.
  const std::vector<std::string> lines = {"Each line of this paragraph is set to the measure of its column",
                                          "by offsets beside its spaces, so that both of the edges stand up",
                                          "straight down the page while the last of its lines is short and",
                                          "plain."};
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "offsets before and after the space" : "offsets after the space");
    const std::string in = WriteTemp("spread_smaller.pdf", SpreadSpacesParagraphPdf(lines, split));
    const std::string out = TempPath("spread_smaller_out.pdf");
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const ServerRun run = Run(Commands(test::EditPageCommand(1) + "<Command Name=\"Set Font Size\" OID=\"" + oid +
                                           "\" Pos=\"0\" GlyphCount=\"500\"><FontSize>8</FontSize></Command>"
                                           "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<std::vector<test::WordBox>> after = WordLines(out);
    ASSERT_GE(after.size(), 2u) << PdfText(out);
    ASSERT_LT(after.size(), lines.size()) << PdfText(out);
    for (size_t k = 0; k + 1 < after.size(); ++k) {
      const std::vector<test::WordBox>& line = after[k];
      EXPECT_NEAR(line.back().xMax, after[0].back().xMax, 0.2) << k << "\n" << PdfText(out);
      for (size_t w = 1; w + 1 < line.size(); ++w) {
        EXPECT_NEAR(line[w + 1].xMin - line[w].xMax, line[1].xMin - line[0].xMax, 0.05) << line[w].text;
      }
    }
    const std::vector<test::WordBox>& last = after.back();
    ASSERT_GE(last.size(), 3u) << PdfText(out);
    for (size_t w = 0; w + 1 < last.size(); ++w) {
      EXPECT_NEAR(last[w + 1].xMin - last[w].xMax, 2.224, 0.05) << last[w].text << "\n" << PdfText(out);
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// Lines of a program in Courier set in columns by typed spaces, each
// gap a whole number of letters and alike on every line, all ending
// together: read as a paragraph justified at its gaps, the lines ran into
// each other after an edit ("first value STA" over "$20 ;two ADC"). They
// keep their breaks: the lines after the edited one stand as they were.
TEST_F(ServerTest, ProgramLinesInColumnsOfWholeLettersKeepTheirBreaks) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::string> lines = {"LDA    #01    ;one", "STA    $20    ;two", "ADC    #02    ;add",
                                          "STA    $21    ;end"};
  std::string content = "BT /F1 10 Tf";
  for (size_t k = 0; k < lines.size(); ++k) {
    content += " 1 0 0 1 72 " + std::to_string(300 - 12 * int(k)) + " Tm (" + lines[k] + ") Tj";
  }
  const std::string in =
      WriteTemp("cmd_columned_code.pdf", OnePagePdf(content + " ET\n", PlainCourierFont(), "500 400"));
  const std::string out = TempPath("cmd_columned_code_out.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>;one</Text></From><To>"
                                     "<Text>;the first value</Text></To></Replace></Command><Command Name=\"SavePDF\">"
                                     "<File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const auto before = WordLines(in), after = WordLines(out);
  ASSERT_GE(after.size(), before.size()) << PdfText(out);
  for (size_t k = 1; k < before.size(); ++k) {
    const std::vector<test::WordBox>& was = before[k];
    const std::vector<test::WordBox>& is = after[after.size() - before.size() + k];
    ASSERT_EQ(is.size(), was.size()) << PdfText(out);
    for (size_t w = 0; w < was.size(); ++w) {
      EXPECT_EQ(is[w].text, was[w].text);
      EXPECT_NEAR(is[w].xMin, was[w].xMin, 0.01) << was[w].text;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

TEST(ReplaceOptionsTest, FittingSettingsAndOptionOverrides) {
  struct Case {
    const char* xml;
    int32_t vAlign, mode, code;
    float fontMin, fontMax;
  } cases[] = {
      {"<C><Fitting><VAlignment>c</VAlignment></Fitting></C>", 'M', 0, 0, 0.7f, 5.0f},
      {"<C><Fitting><VAlignment>Bottom</VAlignment><Mode>Strong</Mode></Fitting></C>", 'B', 3, 0, 0.7f, 5.0f},
      // Another mode is refused, and the rest is still read.
      {"<C><Fitting><Mode>Wild</Mode><FontSize Min='0.5' Max='2'>1</FontSize></Fitting></C>", 'T', 0, 12, 0.5f, 2.0f},
      // A minimum of 0 or below is not taken.
      {"<C><Fitting><FontSize Min='0' Max='3'>1</FontSize></Fitting></C>", 'T', 0, 0, 0.7f, 3.0f},
  };
  for (const Case& c : cases) {
    std::string copy = c.xml;
    ezxml_t e = ezxml_parse_str(copy.data(), copy.size());
    xqFitting f;
    yzvErrorClear();
    EXPECT_EQ(xqServerReadFitting(e, &f), 1) << c.xml;
    EXPECT_EQ(f.vAlign, c.vAlign) << c.xml;
    EXPECT_EQ(f.mode, c.mode) << c.xml;
    EXPECT_EQ(yzvErrorGet(), c.code) << c.xml;
    EXPECT_FLOAT_EQ(f.fontSizeMin, c.fontMin) << c.xml;
    EXPECT_FLOAT_EQ(f.fontSizeMax, c.fontMax) << c.xml;
    EXPECT_EQ(f.onlyFitIfOverset, 0) << c.xml;
    ezxml_free(e);
  }
  std::string copy = "<C><MatchCase>1</MatchCase><Reflow>line</Reflow><Replace><MatchCase>f</MatchCase></Replace></C>";
  ezxml_t e = ezxml_parse_str(copy.data(), copy.size());
  ReplaceOptions command;
  xqServerReadReplaceOptions(e, &command);
  EXPECT_TRUE(command.matchCase);
  EXPECT_EQ(command.reflowMode, 1);
  ReplaceOptions pair = command;
  xqServerReadReplaceOptions(ezxml_child(e, "Replace"), &pair);
  EXPECT_FALSE(pair.matchCase);
  EXPECT_EQ(pair.reflowMode, 1);
  ezxml_free(e);
}

// The translation fixture with the words marked as repeatable fields of
// those names, saved to `out`.
// The page text in content order, where text set past its box's foot
// cannot interleave with the box below.
std::string RawText(const std::string& pdf) { return ShellOutput("pdftotext -q -raw '" + pdf + "' -"); }

bool MarkRepeatableFields(const std::string& out, const std::vector<std::pair<const char16_t*, const char*>>& fields) {
  GalleySession s;
  if (s.Open(FindData("translate.pdf")) != 0) return false;
  YZVPage* held = yzvDocGetPage(s.doc, 0);
  if (!held) return false;
  bool ok = true;
  for (const auto& [word, name] : fields) {
    YzvFind* find = yzvFindCreate(s.doc, word, 1, 1);
    yzvFindSetRange(find, 0, 0);
    XQTextSelection* found = find ? yzvFindNext(find) : nullptr;
    SDF::Obj* field = found ? xqTLFieldCreate(s.doc->engine, name, -1) : nullptr;
    if (field) field->PutBool("Repeatable", true);
    ok = ok && field && xqTLFieldAttach(field, found) == 0;
    yzvFindFree(find);
  }
  yzvPageRelease(held);
  return ok && yzvSaveDocumentAs(s.doc, out) == 0;
}

// Repeatable values copy the paragraphs holding their fields once per set,
// in the values' order; the copies take the paragraphs' place and the
// other paragraphs stand as they were.
TEST_F(ServerTest, RepeatableValuesCopyTheirParagraphsInOrder) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = TempPath("repeat_in.pdf"), out = TempPath("repeat_out.pdf");
  ASSERT_TRUE(MarkRepeatableFields(in, {{u"first", "Nth"}, {u"apples", "Fruit"}, {u"pears", "Pear"}}));
  struct Case {
    const char* values;
    std::vector<std::string> lines;  // in order in the saved page's text
    const char* gone;                // text no longer on the page, or ""
  } cases[] = {
      // Two sets of the first paragraph's fields, then the second's.
      {"<Text Token='Nth' Repeatable='true'>one</Text><Text Token='Fruit' Repeatable='true'>figs</Text>"
       "<Text Token='Nth' Repeatable='true'>two</Text><Text Token='Fruit' Repeatable='true'>dates</Text>"
       "<Text Token='Pear' Repeatable='true'>quinces</Text>",
       {"The one paragraph speaks of figs.", "The two paragraph speaks of dates.",
        "A second paragraph speaks of quinces & plums.", "The third paragraph is left as it stands."},
       "apples"},
      // A value of the second paragraph between two of the first.
      {"<Text Token='Fruit' Repeatable='true'>kiwis</Text><Text Token='Pear' Repeatable='true'>limes</Text>"
       "<Text Token='Fruit' Repeatable='true'>melons</Text>",
       {"paragraph speaks of kiwis.", "A second paragraph speaks of limes & plums.", "paragraph speaks of melons.",
        "The third paragraph"},
       "pears"},
      // No value for a field: the paragraphs stay whole.
      {"<Text Token='Other' Repeatable='true'>x</Text>",
       {"The first paragraph speaks of apples.", "A second paragraph speaks of pears & plums."}, ""},
  };
  for (const Case& c : cases) {
    std::remove(out.c_str());
    const auto [run, root, results] = RunParsed(Commands("<Command Name='Replace Fielded Text'>" + std::string(c.values) +
                                                             "</Command><Command Name='SavePDF'><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_TRUE(OkOrOnlyFellBack(results[1])) << run.results;
    const std::string text = RawText(out);
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = text.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << text;
      if (found != std::string::npos) at = found + line.size();
    }
    if (*c.gone) {
      EXPECT_EQ(text.find(c.gone), std::string::npos) << text;
    }
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  }
  // Many values copy no more than the cap allows, with a warning; values
  // naming no repeatable field cost no search.
  {
    std::string many;
    for (int i = 0; i < 20000; ++i) {
      many += i % 3 == 2 ? "<Text Token='Nobody' Repeatable='true'>x</Text>"
                         : i % 3 ? "<Text Token='Pear' Repeatable='true'>p</Text>"
                                 : "<Text Token='Fruit' Repeatable='true'>f</Text>";
    }
    std::remove(out.c_str());
    const auto [run, root, results] = RunParsed(Commands("<Command Name='Replace Fielded Text'>" + many +
                                                             "</Command><Command Name='SavePDF'><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u);
    const std::vector<std::string> statuses = Statuses(results[1]);
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Warning:19"), statuses.end());
    const std::string text = RawText(out);
    size_t copies = 0;
    for (size_t at = text.find("speaks of f."); at != std::string::npos; at = text.find("speaks of f.", at + 1)) ++copies;
    EXPECT_GE(copies, 1u);
    EXPECT_LE(copies, 50u);
  }
  // The generated command lists repeatable fields as such, each with the
  // id of its paragraph: fields of one paragraph share it.
  {
    const std::string listed = TempPath("repeat_listed.xml");
    const ServerRun run =
        Run(Commands("<Command Name='Generate Fielded XML'><File>" + listed + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    std::string text = ReadAll(listed);
    test::XmlTree generated = ParseResults(text);
    ASSERT_TRUE(generated) << text;
    ezxml_t fielded = ezxml_child(ezxml_child(generated.get(), "Commands"), "Command");
    std::map<std::string, std::string> para_of;
    for (ezxml_t t = fielded ? ezxml_child(fielded, "Text") : nullptr; t; t = t->next) {
      const char* repeatable = ezxml_attr(t, "Repeatable");
      const char* para = ezxml_attr(t, "ParaId");
      if (!repeatable || !para) continue;
      EXPECT_STREQ(repeatable, "true");
      EXPECT_EQ(std::strlen(para), 20u) << para;
      para_of[ezxml_attr(t, "Token")] = para;
    }
    ASSERT_EQ(para_of.size(), 3u) << text;
    EXPECT_EQ(para_of["Nth"], para_of["Fruit"]);
    EXPECT_NE(para_of["Nth"], para_of["Pear"]);
    std::remove(listed.c_str());
  }
  // A repeatable value without its key ends the command.
  const auto [run, root, results] = RunParsed(Commands("<Command Name='Replace Fielded Text'><Text Repeatable='true'>x</Text></Command>", in));
  ASSERT_EQ(results.size(), 2u) << run.results;
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Error:12"}) << run.results;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// The fielded fixture with the text box holding `word` set to fit its
// text, saved to `out`.
// searches: the fit may search spacing and leading; without them it has
// only the text's own spacing.
bool MakeFittingBox(const std::string& out, const char16_t* word, bool only_overset, bool searches = true) {
  GalleySession s;
  if (s.Open(test::ServerData("fielded.pdf")) != 0) return false;
  YZVPage* held = yzvDocGetPage(s.doc, 0);
  if (!held) return false;
  YzvFind* find = yzvFindCreate(s.doc, word, 1, 0);
  yzvFindSetRange(find, 0, 0);
  XQTextSelection* found = find ? yzvFindNext(find) : nullptr;
  XQGalley* g = found ? xqTLGalleyOfLine(found->line) : nullptr;
  SDF::Obj* dict = g ? xqTLGalleyGetDict(g) : nullptr;
  if (dict) {
    dict->PutName("VAlign", "Full");
    dict->PutNumber("OnlyFitIfOverSet", only_overset ? 1 : 0);
    if (!searches) {
      for (const char* key : {"DoWordSpace", "DoCharSpace", "DoLeading"}) dict->PutNumber(key, 0);
    }
    g->vAlign = 'F';
  }
  // The text set anew, so that the box is written as the engine's own
  // and keeps its settings on reopening.
  xqReplaceInfo* info = found ? xqReplaceInfoCreate() : nullptr;
  if (info) {
    xqReplaceInfoSetText(info, word);
    xqReplaceAlterRange(found, info);
    xqReplaceInfoFree(info);
  }
  yzvFindFree(find);
  yzvPageRelease(held);
  return dict && yzvSaveDocumentAs(s.doc, out) == 0;
}

// A box that fits its text is fitted once its fields are filled, and its
// last field reports what is left: overset text always, room left only
// when the box fits more than overset text.
TEST_F(ServerTest, AFittingBoxReportsOversetOrUndersetAfterItsFields) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = TempPath("postfit_in.pdf");
  std::string long_value;
  for (int i = 0; i < 60; ++i) long_value += "much longer name ";
  struct Case {
    bool only_overset;
    std::string value;
    std::string note;    // empty: the ".d" field's paragraph goes, leaving room
    const char* status;  // of the box's last field
    bool searches = true;
  } cases[] = {
      {true, long_value, "n", "Warning:1"},
      {false, long_value, "n", "Warning:1"},
      {true, "Al", "n", "OK"},
      {true, "Al", "", "OK"},
      // The room is taken up by wider spacing and leading, unless the box
      // may not search them.
      {false, "Al", "", "OK"},
      {false, "Al", "", "Warning:6", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(MakeFittingBox(in, u"harbour", c.only_overset, c.searches));
    const auto [run, root, results] = RunParsed(Commands("<Command Name='Replace Fielded Text'><Text Token='Name'>" + c.value +
                                                             "</Text><Text Token='Note'>" + c.note + "</Text><Text Token='Signer'>Bo</Text></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 2u) << run.results;
    // The box's last field takes the report.
    ezxml_t field = nullptr;
    for (ezxml_t t = ezxml_child(results[1], "Text"); t; t = t->next) {
      EXPECT_TRUE(std::string(ezxml_attr(t, "Token")) == "Signer" || Statuses(t) == std::vector<std::string>{"OK"})
          << run.results;
      if (std::string(ezxml_attr(t, "Token")) == "Signer") field = t;
    }
    ASSERT_NE(field, nullptr) << run.results;
    EXPECT_EQ(Statuses(field), std::vector<std::string>{c.status}) << c.only_overset << run.results;
    const std::string detail = test::ChildText(field, "Detail");
    if (std::string(c.status) == "Warning:1") {
      EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << detail;
    } else if (std::string(c.status) == "Warning:6") {
      EXPECT_EQ(detail.rfind("Underset by ", 0), 0u) << detail;
    }
    // Either report names the page and the box, as Replace Text's does.
    if (std::string(c.status) != "OK") {
      EXPECT_NE(detail.find(" points on page 1 in the text box at "), std::string::npos) << detail;
    }
  }
  std::remove(in.c_str());
}

// An "Overset by" warning matched as `m` (its box's id first, then the
// count of lines it does not show) agrees with the page listing `page`:
// the box it names is listed with as many lines past its foot.
void ExpectOversetAsListed(const std::smatch& m, ezxml_t page, const std::string& results) {
  std::string counts;
  for (ezxml_t o : test::PageObjects(page)) {
    if (test::AttrIs(o, "OID", m[1].str().c_str())) counts = test::ChildText(o, "Overset");
  }
  EXPECT_EQ(counts.substr(counts.find(':') + 1), m[2].str()) << m[1] << "\n" << results;
}

// A fitting box left overset by its fields names itself by the id the
// page gives it and the lines it does not show, by their count, as the
// page lists them, and their first words.
TEST_F(ServerTest, AFittingBoxLeftOversetNamesItselfAndTheLinesItHides) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = TempPath("postfit_named_in.pdf");
  std::string long_value;
  for (int i = 0; i < 60; ++i) long_value += "much longer name ";
  ASSERT_TRUE(MakeFittingBox(in, u"harbour", true));
  const auto [run, root, results] =
      RunParsed(Commands("<Command Name='Replace Fielded Text'><Text Token='Name'>" + long_value +
                             "</Text><Text Token='Note'>n</Text><Text Token='Signer'>Bo</Text></Command>"
                             "<Command Name='Edit Page'><StartPage>1</StartPage></Command>",
                         in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u) << run.results;
  std::string detail;
  for (ezxml_t t = ezxml_child(results[1], "Text"); t; t = t->next) {
    if (std::string(ezxml_attr(t, "Token")) == "Signer") detail = test::ChildText(t, "Detail");
  }
  const std::regex said("Overset by [0-9.]+ points on page 1 in the text box at -?[0-9]+, -?[0-9]+ "
                        "\\(([A-Za-z0-9]+-[A-Za-z0-9]+); ([0-9]+) lines? not shown(: |, from )“([^”]*)”\\)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(detail, m, said)) << run.results;
  ExpectOversetAsListed(m, results[2], run.results);
  // Set smaller to fit the long name, the box holds back its last line:
  // the signer's, which the reader would miss.
  EXPECT_EQ(m[2].str(), "1") << detail;
  EXPECT_EQ(m[4].str(), "Signed Bo today by the river.") << detail;
  std::remove(in.c_str());
}

// A rich value's pieces keep their looks in the new text: weight, colour
// and size each over their own words, the rest of the line as it was.
TEST_F(ServerTest, ARichFieldValueFormatsItsPieces) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string out = TempPath("rich_field.pdf");
  std::remove(out.c_str());
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name='Replace Fielded Text'><Text Token='Name'>Ann <b>Bold</b> <span style='color:#FF0000;'>Red</span> "
      "<span style='font-size:24pt'>Big</span></Text><Text Token='Note'>n</Text><Text Token='Signer'>Bo</Text></Command>"
      "<Command Name='SavePDF'><File>" + out + "</File></Command>",
      test::ServerData("fielded.pdf")));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_TRUE(OkOrOnlyFellBack(results[1])) << run.results;
  // The big word stands on a line of its own height, which pdftotext may
  // read as a line apart.
  for (const char* words : {"Dear Ann Bold Red", "Big", "welcome to the harbour."}) {
    EXPECT_NE(PdfText(out).find(words), std::string::npos) << words << PdfText(out);
  }
  EXPECT_NE(FontList(out).find("LiberationSerif-Bold"), std::string::npos) << FontList(out);
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  std::map<std::string, test::WordBox> box;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page == 0 && !box.count(w.text)) box[w.text] = w;
  }
  ASSERT_TRUE(box.count("Ann") && box.count("Red") && box.count("Big") && box.count("welcome"));
  EXPECT_GT(box["Big"].yMax - box["Big"].yMin, 1.5 * (box["Ann"].yMax - box["Ann"].yMin));
  // The fixture's font declares no ascent or descent, which pdftotext
  // takes as 0.95 and -0.35 em; the new words' Liberation Serif gives its
  // face's 0.891 and -0.216. At 12 points both.
  EXPECT_NEAR(box["welcome"].yMax - box["welcome"].yMin, box["Ann"].yMax - box["Ann"].yMin + (1.3 - 1.107) * 12, 0.5);
  // Red ink inside the red word only.
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(ReadAll(out));
  ASSERT_GT(page.width, 0) << page.errors;
  auto red_in = [&](const test::WordBox& w) {
    int red = 0;
    for (int y = int(w.yMin); y <= int(w.yMax); ++y) {
      for (int x = int(w.xMin); x <= int(w.xMax); ++x) {
        const uint8_t* p = page.At(x, y);
        if (p[0] > 150 && p[1] < 100 && p[2] < 100) ++red;
      }
    }
    return red;
  };
  EXPECT_GT(red_in(box["Red"]), 5);
  EXPECT_EQ(red_in(box["Ann"]), 0);
  EXPECT_EQ(red_in(box["Big"]), 0);
  std::remove(out.c_str());
}

// The fielded fixture with its 12-point text written as "1 Tf" and the size
// in the text matrix, as most producers write it (through qpdf's editable
// form, whose lengths fix-qdf sets again); false when the tools fail.
bool FieldedInTextMatrix(const std::string& out) {
  const std::string qdf = out + ".qdf";
  if (std::system(("qpdf --qdf --object-streams=disable '" + test::ServerData("fielded.pdf") + "' '" + qdf + "'").c_str()) !=
      0) {
    return false;
  }
  std::string text = ReadAll(qdf);
  size_t changed = 0;
  for (size_t at = text.find(" Td /F1 12 Tf"); at != std::string::npos; at = text.find(" Td /F1 12 Tf", at)) {
    // "x y Td /F1 12 Tf" -> "/F1 1 Tf 12 0 0 12 x y Tm"
    const size_t start = text.rfind('\n', at) + 1;
    const std::string xy = text.substr(start, at - start);
    const std::string with = "/F1 1 Tf 12 0 0 12 " + xy + " Tm";
    text.replace(start, at + std::strlen(" Td /F1 12 Tf") - start, with);
    at = start + with.size();
    ++changed;
  }
  std::ofstream(qdf + ".in", std::ios::binary) << text;
  const bool ok = changed == 3 && std::system(("fix-qdf '" + qdf + ".in' > '" + out + "'").c_str()) == 0;
  std::remove(qdf.c_str());
  std::remove((qdf + ".in").c_str());
  return ok;
}

// A piece of a relative size ("large": 1.29 times) is that share of the
// size the field's text is shown at, whether the file keeps that size in
// the font size or in the text matrix (there the font size is 1, and the
// piece came out at 1 point).
TEST_F(ServerTest, ARelativeSizeIsOfTheSizeTheFieldIsShownAt) {
  if (!Tools() || std::system("command -v fix-qdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string matrix = TempPath("fielded_in_matrix.pdf");
  ASSERT_TRUE(FieldedInTextMatrix(matrix));
  for (const std::string& in : {test::ServerData("fielded.pdf"), matrix}) {
    SCOPED_TRACE(in);
    const std::string out = TempPath("relative_field.pdf");
    std::remove(out.c_str());
    const ServerRun run = Run(Commands(
        "<Command Name='Replace Fielded Text'><Text Token='Name'>Ann <span style='font-size:large'>Big</span></Text>"
        "<Text Token='Note'>n</Text><Text Token='Signer'>Bo</Text></Command>"
        "<Command Name='SavePDF'><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    std::map<std::string, test::WordBox> box;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (w.page == 0 && !box.count(w.text)) box[w.text] = w;
    }
    ASSERT_TRUE(box.count("Ann") && box.count("Big") && box.count("welcome")) << PdfText(out);
    // 15 points (1.29 x 12, rounded) against the field's 12.
    const double ann = box["Ann"].yMax - box["Ann"].yMin, big = box["Big"].yMax - box["Big"].yMin;
    EXPECT_NEAR(big / ann, 15.0 / 12, 0.05) << run.results;
    std::remove(out.c_str());
  }
  std::remove(matrix.c_str());
}

// The link annotations of the saved file's first page: each one's URI and
// rectangle (left, bottom, right, top).
struct SavedLink {
  std::string uri;
  double rect[4];
};
std::vector<SavedLink> SavedLinks(const std::string& pdf) {
  std::vector<SavedLink> out;
  XQDoc* doc = xqDocOpen(pdf.c_str());
  XQPage* page = doc ? xqDocGetPage(doc, 0) : nullptr;
  SDF::Obj* annots = page ? xqPageGetDict(page)->FindObj("Annots") : nullptr;
  for (int i = 0; annots && annots->IsArray() && i < annots->Size(); ++i) {
    SDF::Obj* a = annots->GetAt(i);
    SDF::Obj* action = a && a->IsDict() ? a->FindObj("A") : nullptr;
    SDF::Obj* uri = action && action->IsDict() ? action->FindObj("URI") : nullptr;
    SDF::Obj* rect = a && a->IsDict() ? a->FindObj("Rect") : nullptr;
    if (!uri || !uri->IsString() || !rect || !rect->IsArray() || rect->Size() != 4) continue;
    SavedLink link{uri->GetAsPDFText(), {}};
    for (int k = 0; k < 4; ++k) link.rect[k] = rect->GetAt(k)->IsNumber() ? rect->GetAt(k)->GetNumber() : 0;
    out.push_back(link);
  }
  if (page) xqPageRelease(page);
  if (doc) xqDocFree(doc);
  return out;
}

// The rest of a rich value: a family through the document's substitutions,
// a link over its own words only, a paragraph's alignment, a new paragraph
// for each "p", and a colour index the document lacks warned about.
TEST_F(ServerTest, ARichValueTakesSubstitutesLinksAlignmentAndParagraphs) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = TempPath("rich_more_in.pdf");
  {
    XQDoc* doc = xqDocOpen(test::ServerData("fielded.pdf").c_str());
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(xqReplaceDictAdd(doc, "HouseSans", "LiberationSans", nullptr), 0);
    ASSERT_EQ(xqReplaceDictAdd(doc, "HouseSerif", "(ignore)", nullptr), 0);
    ASSERT_EQ(xqDocSave(doc, in.c_str()), 0);
    xqDocFree(doc);
  }
  const std::string out = TempPath("rich_more_out.pdf");
  auto run = [&](const std::string& value, std::string* statuses) {
    std::remove(out.c_str());
    const auto [r, root, results] = RunParsed(Commands("<Command Name='Replace Fielded Text'><Text Token='Name'>" + value +
                                                           "</Text><Text Token='Note'>n</Text><Text Token='Signer'>Bo</Text></Command>"
                                                           "<Command Name='SavePDF'><File>" + out + "</File></Command>",
                                                       in));
    EXPECT_EQ(results.size(), 3u) << r.results;
    statuses->clear();
    for (const std::string& st : results.size() > 1 ? Statuses(results[1]) : std::vector<std::string>{}) {
      *statuses += st + " ";
    }
    for (ezxml_t t = results.size() > 1 ? ezxml_child(results[1], "Text") : nullptr; t; t = t->next) {
      for (const std::string& st : Statuses(t)) *statuses += st + " ";
    }
    EXPECT_EQ(statuses->find("Error"), std::string::npos) << r.results;
    return r.results;
  };
  auto boxes = [&]() {
    std::map<std::string, test::WordBox> box;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (w.page == 0 && !box.count(w.text)) box[w.text] = w;
    }
    return box;
  };
  std::string statuses;

  // The substitute's face, and the rest of the text in its own.
  run("Ann <span style='font-family:HouseSans'>Sub</span>", &statuses);
  EXPECT_NE(FontList(out).find("LiberationSans"), std::string::npos) << FontList(out);
  EXPECT_NE(FontList(out).find("LiberationSerif"), std::string::npos) << FontList(out);
  EXPECT_NE(PdfText(out).find("Dear Ann Sub, welcome"), std::string::npos) << PdfText(out);

  // One link, over "Sub" and not the rest of its line.
  run("Ann <span style='link:https://example.com/sub;'>Sub</span>", &statuses);
  const std::vector<SavedLink> links = SavedLinks(out);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].uri, "https://example.com/sub");
  auto box = boxes();
  ASSERT_TRUE(box.count("Sub,") && box.count("Ann"));
  const double page_height = 792;  // the fixture's letter page
  EXPECT_NEAR(links[0].rect[0], box["Sub,"].xMin, 1.0);
  EXPECT_LT(links[0].rect[2], box["Sub,"].xMax + 0.5);
  EXPECT_GT(links[0].rect[0], box["Ann"].xMax);
  EXPECT_LT(links[0].rect[1], page_height - box["Sub,"].yMax + 2);
  EXPECT_GT(links[0].rect[3], page_height - box["Sub,"].yMax + 5);

  // Each further "p" starts a paragraph of its own; the first goes on with
  // the field's. A paragraph's alignment is its own: the first is set to
  // the right edge of its box, the second stays at the left margin.
  run("Ann", &statuses);
  const double left = boxes()["Dear"].xMin;
  const double right = boxes()["harbour."].xMax;
  run("<p style='text-align:right'>Ann</p><p>Bob</p>", &statuses);
  box = boxes();
  ASSERT_TRUE(box.count("Ann") && box.count("Bob,") && box.count("Dear")) << PdfText(out);
  // On one line: the new word's box starts as much lower as its face's
  // ascent is below the one pdftotext takes for the fixture's font.
  EXPECT_NEAR(box["Ann"].yMin, box["Dear"].yMin + (0.95 - 0.891) * 12, 0.5);
  EXPECT_GT(box["Bob,"].yMin, box["Ann"].yMin + 10) << PdfText(out);
  EXPECT_GT(box["Ann"].xMax, right);  // at the box's right edge
  EXPECT_GT(box["Dear"].xMin, left + 20);
  EXPECT_NEAR(box["Bob,"].xMin, left, 0.5);
  EXPECT_NE(PdfText(out).find("Bob, welcome to the harbour"), std::string::npos) << PdfText(out);

  // A list item after a line break: the break becomes the paragraph's end,
  // with no empty paragraph between. "(ignore)" keeps the field's face.
  run("<li>Ann</li>&#13;<li>Bob</li>", &statuses);
  box = boxes();
  ASSERT_TRUE(box.count("Ann") && box.count("Bob,")) << PdfText(out);
  EXPECT_NEAR(box["Bob,"].yMin - box["Ann"].yMin, 14.4, 1.0) << PdfText(out);  // one line's pitch
  EXPECT_NE(PdfText(out).find("Dear Ann\nBob, welcome"), std::string::npos) << PdfText(out);
  run("Ann <span style='font-family:HouseSerif'>Sub</span>", &statuses);
  EXPECT_EQ(FontList(out).find("LiberationSans"), std::string::npos) << FontList(out);
  EXPECT_NE(PdfText(out).find("Dear Ann Sub, welcome"), std::string::npos) << PdfText(out);

  // A colour the document's table lacks leaves the text as it was, warned.
  run("<span class='colid:999'>Ann</span>", &statuses);
  EXPECT_NE(statuses.find("Warning:20"), std::string::npos) << statuses;
  EXPECT_NE(PdfText(out).find("Dear Ann, welcome"), std::string::npos) << PdfText(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A rich value's link becomes a link only to a web or mail address; any
// other scheme makes no link and a warning, and the text stays.
TEST_F(ServerTest, ARichValueLinksOnlyToWebAndMailAddresses) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = test::ServerData("fielded.pdf");
  const std::string out = TempPath("rich_link_out.pdf");
  struct Case {
    const char* link;
    const char* uri;  // the link made, or null for none
  };
  const Case cases[] = {
      {"https://example.com/a", "https://example.com/a"},
      {"HTTP://example.com/b", "HTTP://example.com/b"},
      {"mailto:ann@example.com", "mailto:ann@example.com"},
      {"example.com/c", "http://example.com/c"},
      {"javascript://%0Aalert(1)", nullptr},
      {"JavaScript:alert(1)//mailto:", nullptr},
      {"file:///etc/passwd", nullptr},
      {"ftp://example.com/d", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    std::remove(out.c_str());
    const ServerRun r =
        Run(Commands(std::string("<Command Name='Replace Fielded Text'><Text Token='Name'>Ann <span style='link:") +
                         c.link +
                         ";'>Sub</span></Text><Text Token='Note'>n</Text><Text Token='Signer'>Bo</Text></Command>"
                         "<Command Name='SavePDF'><File>" + out + "</File></Command>",
                     in));
    EXPECT_EQ(r.results.find("Error"), std::string::npos) << r.results;
    EXPECT_NE(PdfText(out).find("Dear Ann Sub, welcome"), std::string::npos) << PdfText(out);
    const std::vector<SavedLink> links = SavedLinks(out);
    if (c.uri) {
      ASSERT_EQ(links.size(), 1u);
      EXPECT_EQ(links[0].uri, c.uri);
      EXPECT_EQ(r.results.find("not a web or mail address"), std::string::npos) << r.results;
    } else {
      EXPECT_TRUE(links.empty());
      EXPECT_NE(r.results.find("not a web or mail address"), std::string::npos) << r.results;
    }
  }
}

// A long bold value is set bold throughout, its face found once for the
// run rather than once for each of its characters.
TEST_F(ServerTest, ALongBoldValueIsSetInTheBoldFace) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string out = TempPath("long_bold_field.pdf");
  std::remove(out.c_str());
  std::string words;
  for (int i = 0; i < 400; ++i) words += i ? " bold" : "bold";
  const auto [run, root, results] = RunParsed(Commands("<Command Name='Replace Fielded Text'><Text Token='Name'><b>" + words +
                                                           "</b></Text><Text Token='Note'>n</Text><Text Token='Signer'>Bo</Text></Command>"
                                                           "<Command Name='SavePDF'><File>" + out + "</File></Command>",
                                                       test::ServerData("fielded.pdf")));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u) << run.results;
  for (ezxml_t t = ezxml_child(results[1], "Text"); t; t = t->next) {
    for (const std::string& status : Statuses(t)) EXPECT_EQ(status.rfind("Error", 0), std::string::npos) << run.results;
  }
  EXPECT_NE(FontList(out).find("LiberationSerif-Bold"), std::string::npos) << FontList(out);
  EXPECT_NE(PdfText(out).find("Dear bold bold"), std::string::npos) << PdfText(out);
  std::remove(out.c_str());
}

// Setting a value takes work in proportion to its length: the characters
// walked for line boxes and captured for undo grow about fourfold when the
// value does (setting and restyling a character at a time made it
// sixteenfold). Plain, bold throughout, and many small pieces.
TEST_F(ServerTest, SettingALongValueTakesWorkInProportionToItsLength) {
  struct Shape {
    const char* name;
    std::string (*value)(int words);
  } shapes[] = {
      {"plain", [](int n) {
         std::string v;
         for (int i = 0; i < n; ++i) v += i ? " word" : "word";
         return v;
       }},
      {"bold", [](int n) {
         std::string v = "<b>";
         for (int i = 0; i < n; ++i) v += i ? " bold" : "bold";
         return v + "</b>";
       }},
      {"pieces", [](int n) {
         std::string v;
         for (int i = 0; i < n; ++i) v += i % 2 ? " word" : " <b>bold</b>";
         return v;
       }},
  };
  for (const Shape& shape : shapes) {
    auto work = [&](int words, int64_t* undo) {
      const int64_t box0 = xqTLBoxCharsWalked();
      const int64_t undo0 = xqUndoCapturedChars();
      const ServerRun run = Run(Commands("<Command Name='Replace Fielded Text'><Text Token='Name'>" +
                                             shape.value(words) +
                                             "</Text><Text Token='Note'>n</Text><Text Token='Signer'>Bo</Text></Command>",
                                         test::ServerData("fielded.pdf")));
      EXPECT_EQ(run.status, 0);
      auto root = ParseResults(run.results);
      const auto results = Results(root.get());
      EXPECT_EQ(results.size(), 2u) << run.results;
      if (results.size() == 2u) {
        EXPECT_EQ(Statuses(results[1]).back().rfind("Error", 0), std::string::npos) << run.results;
      }
      *undo = xqUndoCapturedChars() - undo0;
      return xqTLBoxCharsWalked() - box0;
    };
    int64_t undo_short = 0, undo_long = 0;
    const int64_t box_short = work(100, &undo_short);
    const int64_t box_long = work(400, &undo_long);
    EXPECT_GT(box_short, 0) << shape.name;
    EXPECT_LT(box_long, 6 * box_short) << shape.name;
    EXPECT_LT(undo_long, 6 * undo_short) << shape.name;
  }
}

// Pieces that each take a face and a rise of their own are set in one step
// for the whole value: what they add to the work of the same text without
// them grows about fourfold when the value does (a step over the long line
// for each piece made it grow with the square).
TEST_F(ServerTest, ManyRaisedAndBoldPiecesAddWorkInProportionToTheirNumber) {
  struct Shape {
    const char* name;
    const char* odd;
    const char* even;
  } shapes[] = {
      {"bold", " word", " <b>bold</b>"},
      {"raised", " word", " <span style='text-rise: 3'>up</span>"},
      {"raised and bold", " <b>bold</b>", " <span style='text-rise: -2'>down</span>"},
  };
  auto work = [&](const std::string& value, const char* name) {
    const int64_t box0 = xqTLBoxCharsWalked();
    const ServerRun run = Run(Commands("<Command Name='Replace Fielded Text'><Text Token='Name'>" + value +
                                           "</Text><Text Token='Note'>n</Text><Text Token='Signer'>Bo</Text></Command>",
                                       test::ServerData("fielded.pdf")));
    EXPECT_EQ(run.status, 0) << name;
    auto root = ParseResults(run.results);
    const auto results = Results(root.get());
    EXPECT_EQ(results.size(), 2u) << run.results;
    if (results.size() == 2u) {
      EXPECT_TRUE(OkOrOnlyFellBack(results[1])) << name << run.results;
    }
    return xqTLBoxCharsWalked() - box0;
  };
  // The piece's text without its markup.
  auto plain = [](std::string piece) {
    for (size_t open; (open = piece.find('<')) != std::string::npos;) piece.erase(open, piece.find('>', open) - open + 1);
    return piece;
  };
  for (const Shape& shape : shapes) {
    // The work the pieces' markup adds to their plain text.
    auto added = [&](int pieces) {
      std::string rich, text;
      for (int i = 0; i < pieces; ++i) {
        rich += i % 2 ? shape.odd : shape.even;
        text += plain(i % 2 ? shape.odd : shape.even);
      }
      return work(rich, shape.name) - work(text, shape.name);
    };
    // Both values fit above the page's foot (the long one set at 400
    // pieces reaches it and is set smaller, work of another kind).
    const int64_t added_short = added(80);
    const int64_t added_long = added(320);
    EXPECT_GT(added_short, 0) << shape.name;
    EXPECT_LT(added_long, 6 * added_short) << shape.name << ": " << added_short << " then " << added_long;
  }
}

// A raised piece stands above the text beside it and a lowered one below,
// each bold piece in the bold face.
TEST_F(ServerTest, ARichValuesRisesAndFacesStandOnTheirOwnPieces) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string out = TempPath("rich_rise.pdf");
  std::remove(out.c_str());
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name='Replace Fielded Text'><Text Token='Name'>Ann <span style='text-rise: 4'>Up</span> <b>Bold</b> "
      "<span style='text-rise: -4'>Down</span> Flat</Text><Text Token='Note'>n</Text><Text Token='Signer'>Bo</Text>"
      "</Command><Command Name='SavePDF'><File>" + out + "</File></Command>",
      test::ServerData("fielded.pdf")));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_TRUE(OkOrOnlyFellBack(results[1])) << run.results;
  EXPECT_NE(FontList(out).find("LiberationSerif-Bold"), std::string::npos) << FontList(out);
  std::map<std::string, test::WordBox> box;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page == 0 && !box.count(w.text)) box[w.text] = w;
  }
  ASSERT_TRUE(box.count("Ann") && box.count("Up") && box.count("Bold") && box.count("Down") && box.count("Flat,"))
      << PdfText(out);
  // Word boxes grow downwards on the page; the value ends before a comma.
  // Their middles are compared: a raised or lowered word in the file's
  // subset (letters it has stay in it) is given a taller box than the same
  // word in an installed face, about its baseline as moved.
  const auto middle = [&](const char* word) { return (box[word].yMin + box[word].yMax) / 2; };
  EXPECT_NEAR(middle("Up"), middle("Ann") - 4, 1);
  EXPECT_NEAR(middle("Down"), middle("Ann") + 4, 1);
  EXPECT_NEAR(middle("Bold"), middle("Ann"), 1);
  EXPECT_NEAR(middle("Flat,"), middle("Ann"), 1);
  std::remove(out.c_str());
}

// A rich value's list items, which the engine has no paragraphs for, show
// their labels as text: a bullet, or the item's number in its level's
// template, the item's lines at its level's indent; a shallower item goes
// on with its own count. Items inside the field's running text, and "li"
// outside a list, take no label.
TEST_F(ServerTest, ARichValuesListItemsShowTheirLabelsAtTheirLevelsIndent) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string out = TempPath("rich_list.pdf");
  struct Case {
    const char* what;
    const char* value;
    std::vector<std::string> lines;  // of the value, as pdftotext reads them
    std::vector<int> levels;         // each line's indent in levels
  } cases[] = {
      {"bullets", "<ul><li>Ann</li><li>Bob</li></ul>", {"\u2022 Ann", "\u2022 Bob"}, {1, 1}},
      {"numbers", "<ol><li>Ann</li><li>Bob</li><li>Cy</li></ol>", {"1. Ann", "2. Bob", "3. Cy"}, {1, 1, 1}},
      {"nested", "<ol><li>Ann<ol><li>Sub</li><li>Two</li></ol></li><li>Bob</li></ol>",
       {"1. Ann", "a. Sub", "b. Two", "2. Bob"}, {1, 2, 2, 1}},
      {"paragraph levels", "<p listlevel='1' listtype='OL'>Ann</p><p listlevel='1' listtype='OL'>Bob</p>",
       {"1. Ann", "2. Bob"}, {1, 1}},
      {"no list", "<li>Ann</li>", {"Ann"}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(out.c_str());
    const ServerRun run = Run(Commands(std::string("<Command Name='Replace Fielded Text'><Text Token='Items'>") + c.value +
                                           "</Text></Command><Command Name='SavePDF'><File>" + out + "</File></Command>",
                                       test::ServerData("fielded_list.pdf")));
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.results.find("Error"), std::string::npos) << run.results;
    std::string want = "Items follow.\n";
    for (const std::string& line : c.lines) want += line + "\n";
    want += "End of the items.";
    const std::string text = PdfText(out);
    EXPECT_NE(text.find(want), std::string::npos) << text;
    // Each line's first word against the page's left margin.
    std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    ASSERT_FALSE(words.empty());
    const double margin = words.front().xMin;  // "Items"
    std::vector<double> starts;
    double line_y = -1;
    for (const test::WordBox& w : words) {
      if (w.page != 0 || std::fabs(w.yMin - line_y) < 1) continue;
      line_y = w.yMin;
      starts.push_back(w.xMin - margin);
    }
    ASSERT_EQ(starts.size(), c.lines.size() + 2) << text;
    for (size_t k = 0; k < c.levels.size(); ++k) EXPECT_NEAR(starts[k + 1], 18.0 * c.levels[k], 0.5) << c.lines[k];
    EXPECT_NEAR(starts.back(), 0, 0.5);
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  }
  std::remove(out.c_str());
}

// A server state over a document whose commands run one at a time, so
// that the engine document's undo stack can be reached between them.
class ServerStateTest : public test::StateTest {
protected:
  // The URIs of the link annotations on the engine document's first page.
  std::vector<std::string> Links() {
    std::vector<std::string> out;
    XQPage* page = xqDocGetPage(serverEngineDocument(&state), 0);
    SDF::Obj* annots = page ? xqPageGetDict(page)->FindObj("Annots") : nullptr;
    for (int i = 0; annots && annots->IsArray() && i < annots->Size(); ++i) {
      SDF::Obj* action = annots->GetAt(i)->IsDict() ? annots->GetAt(i)->FindObj("A") : nullptr;
      SDF::Obj* uri = action && action->IsDict() ? action->FindObj("URI") : nullptr;
      if (uri && uri->IsString()) out.push_back(uri->GetAsPDFText());
    }
    if (page) xqPageRelease(page);
    return out;
  }
};

// The links a rich value makes belong to its edit: undoing the edit takes
// them off the page with the text, redoing puts them back over it.
TEST_F(ServerStateTest, UndoingARichValueTakesItsLinksBackAndRedoPutsThemBack) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  ASSERT_EQ(loadDocument(&state, test::ServerData("fielded.pdf")), 0);
  const std::string out = TempPath("rich_link_undo.pdf");
  auto save = [&]() {
    std::remove(out.c_str());
    EXPECT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
    return PdfText(out);
  };
  const std::string before = save();
  ASSERT_NE(before.find("Dear [@$&%Name@$&%], welcome"), std::string::npos) << before;
  const std::vector<std::string> made{"https://example.com/a", "mailto:bo@example.com"};
  auto replace = [&]() {
    const std::vector<std::string> statuses = RunOne(
        "<Command Name='Replace Fielded Text'><Text Token='Name'>Ann <span style='link:https://example.com/a;'>Sub</span> "
        "<span style='link:mailto:bo@example.com;'>Bo</span></Text></Command>");
    // The fixture's subset lacks "A", "S" and "B": they are named as set
    // in a fallback font.
    EXPECT_EQ(statuses, std::vector<std::string>{"Warning:50"});
    EXPECT_EQ(Links(), made);
  };
  // Every step undone and redone, twice: the links go and come back with
  // the text; then saved, the file holds the text and its links.
  ASSERT_TRUE(Links().empty());
  replace();
  XQDoc* engine = serverEngineDocument(&state);
  const int steps = xqDocUndoCount(engine);
  ASSERT_GT(steps, 0);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < steps; ++i) ASSERT_EQ(xqDocUndo(engine), 0) << i;
    EXPECT_TRUE(Links().empty()) << round;
    for (int i = 0; i < steps; ++i) ASSERT_EQ(xqDocRedo(engine), 0) << i;
    EXPECT_EQ(Links(), made) << round;
  }
  std::string text = save();
  EXPECT_NE(text.find("Dear Ann Sub Bo, welcome"), std::string::npos) << text;
  EXPECT_EQ(SavedLinks(out).size(), 2u);
  // Undone and saved, the file is as it came: no links, the field's token.
  ASSERT_EQ(loadDocument(&state, test::ServerData("fielded.pdf")), 0);
  replace();
  engine = serverEngineDocument(&state);
  while (xqDocUndoCount(engine) > 0) ASSERT_EQ(xqDocUndo(engine), 0);
  EXPECT_TRUE(Links().empty());
  text = save();
  EXPECT_NE(text.find("Dear [@$&%Name@$&%], welcome"), std::string::npos) << text;
  EXPECT_TRUE(SavedLinks(out).empty());
  std::remove(out.c_str());
}

// No server command undoes an edit: an import keeps nothing for undo (it
// copied every box it changed and held its page to the session's end),
// and its text goes in and is saved all the same, on each page.
TEST_F(ServerStateTest, AnImportKeepsNothingForUndoAndItsTextIsSaved) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  const std::string in = WriteTemp(
      "undo_import.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 7 0 R >> >> >>",
               Stream("BT /F1 12 Tf 72 700 Td (First page words) Tj ET\n"),
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 6 0 R "
               "/Resources << /Font << /F1 7 0 R >> >> >>",
               Stream("BT /F1 12 Tf 72 700 Td (Second page words) Tj ET\n"), font}));
  ASSERT_EQ(loadDocument(&state, in), 0);
  const std::string xliff = TempPath("undo_import.xlf"), out = TempPath("undo_import_out.pdf");
  ASSERT_EQ(RunOne("<Command Name='Translate Export'><File>" + xliff + "</File></Command>"),
            std::vector<std::string>{"OK"});
  std::string x = ReadAll(xliff);
  for (const char* target : {"<target>Erste Seite</target>", "<target>Zweite Seite</target>"}) {
    const size_t at = x.find("<target/>");
    ASSERT_NE(at, std::string::npos) << x;
    x.replace(at, 9, target);
  }
  std::ofstream(xliff, std::ios::binary) << x;
  XQDoc* engine = serverEngineDocument(&state);
  const int steps = xqDocUndoCount(engine);
  const int64_t captured = xqUndoCapturedChars();
  ASSERT_EQ(RunOne("<Command Name='Translate Import'><File>" + xliff + "</File></Command>"),
            std::vector<std::string>{"OK"});
  EXPECT_EQ(xqDocUndoCount(engine), steps);
  EXPECT_EQ(xqDocUndoHeld(engine), 0);
  EXPECT_EQ(xqUndoCapturedChars(), captured);
  std::remove(out.c_str());
  ASSERT_EQ(RunOne("<Command Name='SavePDF'><File>" + out + "</File></Command>"), std::vector<std::string>{"OK"});
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("Erste Seite"), std::string::npos) << text;
  EXPECT_NE(text.find("Zweite Seite"), std::string::npos) << text;
  EXPECT_EQ(text.find("page words"), std::string::npos) << text;
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A rich value's pieces count characters, the engine's text UTF-16 units:
// a piece after a character outside the basic plane is moved onto its own
// units, so its look lands on its own letters.
TEST(FieldValuePieces, PiecesAfterACharacterOutsideTheBasicPlaneKeepTheirLetters) {
  struct Case {
    const char* value;
    std::vector<std::pair<int, int>> units;  // each piece's first and last unit
  } cases[] = {
      {"<Text>\xF0\x9F\x98\x80<b>AB</b></Text>", {{2, 3}}},
      {"<Text>x<b>\xF0\x9F\x98\x80\xF0\xA0\x80\x80</b>yz<i>w</i></Text>", {{1, 4}, {7, 7}}},
      {"<Text><i>\xF0\x9F\x98\x80</i> \xF0\x9F\x98\x81<b>c</b></Text>", {{0, 1}, {5, 5}}},
      {"<Text><b>plain</b></Text>", {{0, 4}}},
  };
  for (const Case& c : cases) {
    std::string xml = c.value;
    ezxml_t root = ezxml_parse_str(xml.data(), xml.size());
    ASSERT_NE(root, nullptr) << c.value;
    std::vector<xqRunFormat> runs;
    const std::string flat = xqFragmentToText(root, &runs, nullptr);
    ezxml_free(root);
    ichar* wide = utf8toistrAlloc(flat.c_str());
    const std::u16string text = wide ? std::u16string(wide) : std::u16string();
    std::free(wide);
    xqFragmentRunsToUnits(text, &runs);
    std::vector<std::pair<int, int>> got;
    for (const xqRunFormat& r : runs) got.emplace_back(r.start, r.end);
    EXPECT_EQ(got, c.units) << c.value;
  }
  // A piece beyond the text is left out; one past its end is cut to it.
  std::vector<xqRunFormat> runs(2);
  runs[0].start = 5;
  runs[0].end = 9;
  runs[1].start = 0;
  runs[1].end = 40;
  xqFragmentRunsToUnits(u"a\U0001F600b", &runs);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].start, 0);
  EXPECT_EQ(runs[0].end, 3);
}

// Characters outside the basic plane before and after a field stay as
// they are when a rich value fills it, and the value's pieces take their
// looks on their own words. A value holding such a character goes in
// whole when the face has it; one the face lacks fails with the character
// named whole, and the field keeps its text.
TEST_F(ServerTest, CharactersOutsideTheBasicPlaneAroundAFieldStayAndAValueWithOneIsRefusedWhole) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string out = TempPath("astral_field.pdf");
  std::remove(out.c_str());
  const std::string in = test::ServerData("fielded_astral.pdf");
  ServerRun run = Run(Commands("<Command Name='Replace Fielded Text'><Text Token='Name'>Ann <span "
                               "style='color:#FF0000;'>Red</span> <b>bold</b> tail</Text></Command>"
                               "<Command Name='SavePDF'><File>" + out + "</File></Command>",
                               in));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.results.find("Error"), std::string::npos) << run.results;
  std::string text = PdfText(out);
  EXPECT_NE(text.find("Smile \xF0\x9F\x98\x80 then Ann Red bold tail and \xF0\x9F\x98\x81 after."), std::string::npos)
      << text;
  EXPECT_NE(FontList(out).find("DejaVuSans-Bold"), std::string::npos) << FontList(out);
  std::map<std::string, test::WordBox> box;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page == 0 && !box.count(w.text)) box[w.text] = w;
  }
  ASSERT_TRUE(box.count("Red") && box.count("Ann") && box.count("then"));
  const std::string bytes = ReadAll(out);
  const kyv::testing::RenderedPage page = kyv::testing::RenderFirstPage(bytes);
  ASSERT_GT(page.width, 0) << page.errors;
  auto red_in = [&](const test::WordBox& w) {
    int red = 0;
    for (int y = int(w.yMin); y <= int(w.yMax); ++y) {
      for (int x = int(w.xMin); x <= int(w.xMax); ++x) {
        const uint8_t* p = page.At(x, y);
        if (p[0] > 150 && p[1] < 100 && p[2] < 100) ++red;
      }
    }
    return red;
  };
  EXPECT_GT(red_in(box["Red"]), 5);
  EXPECT_EQ(red_in(box["Ann"]), 0);
  EXPECT_EQ(red_in(box["then"]), 0);

  std::remove(out.c_str());
  run = Run(Commands("<Command Name='Replace Fielded Text'><Text Token='Name'>\xF0\x9F\x98\x80 <b>bold</b></Text>"
                     "</Command><Command Name='SavePDF'><File>" + out + "</File></Command>",
                     in));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.results.find("Error"), std::string::npos) << run.results;
  text = PdfText(out);
  EXPECT_NE(text.find("Smile \xF0\x9F\x98\x80 then \xF0\x9F\x98\x80 bold and \xF0\x9F\x98\x81 after."),
            std::string::npos)
      << text;

  // U+1F602 is not in the document's face: an installed face that has it
  // takes it, as it takes a letter of the basic plane a subset lacks.
  std::remove(out.c_str());
  run = Run(Commands("<Command Name='Replace Fielded Text'><Text Token='Name'>a\xF0\x9F\x98\x82 <b>bold</b></Text>"
                     "</Command><Command Name='SavePDF'><File>" + out + "</File></Command>",
                     in));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.results.find("Error"), std::string::npos) << run.results;
  EXPECT_NE(PdfText(out).find("then a\xF0\x9F\x98\x82 bold and"), std::string::npos) << PdfText(out);

  // U+F0000, of the private use plane, is in no face: refused whole, by
  // its full value.
  std::remove(out.c_str());
  run = Run(Commands("<Command Name='Replace Fielded Text'><Text Token='Name'>a\xF3\xB0\x80\x80 <b>bold</b></Text>"
                     "</Command><Command Name='SavePDF'><File>" + out + "</File></Command>",
                     in));
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.results.find("Character '\xF3\xB0\x80\x80' with code 983040"), std::string::npos) << run.results;
  text = PdfText(out);
  EXPECT_NE(text.find("Smile \xF0\x9F\x98\x80 then [@$&%Name@$&%] and \xF0\x9F\x98\x81 after."), std::string::npos)
      << text;
  std::remove(out.c_str());
}

// A list a fielded value made is exported as list markup: one "ul" per
// level around "p" items with their levels, the paragraphs before and
// after it as units; python3's xml.etree reads the file. A template the
// command names that does not exist fails the export.
TEST_F(ServerTest, ListParagraphsExportAsListMarkupAndAMissingTemplateFailsTheExport) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string xliff = TempPath("lists.xlf");
  std::remove(xliff.c_str());
  ServerRun run = Run(Commands("<Command Name='Replace Fielded Text'><Text Token='Items'><ol><li>Tea<ul><li>green</li>"
                               "<li>black</li></ul></li><li>Bread</li></ol></Text></Command>"
                               "<Command Name='Translate Export'><File>" + xliff + "</File></Command>"
                               "<Command Name='Translate Export'><File>" + xliff + ".2</File><TransXML>" +
                               TempPath("no_such_template.prefs") + "</TransXML></Command>",
                               test::ServerData("fielded_list.pdf")));
  ASSERT_EQ(run.status, 0);
  auto root = ParseResults(run.results);
  const auto results = Results(root.get());
  ASSERT_EQ(results.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(results[2]).back(), "OK") << run.results;
  EXPECT_EQ(Statuses(results[3]).back(), "Error:5") << run.results;
  EXPECT_NE(run.results.find("no_such_template.prefs"), std::string::npos) << run.results;
  const std::string x = ReadAll(xliff);
  EXPECT_NE(x.find("<source>Items follow.</source>"), std::string::npos) << x;
  EXPECT_NE(x.find("<source>End of the items.</source>"), std::string::npos) << x;
  EXPECT_EQ(x.find("<source>1. Tea"), std::string::npos) << x;
  const std::string script = TempPath("lists.py");
  std::ofstream(script) << "import sys, xml.etree.ElementTree as E\n"
                           "ns = '{urn:oasis:names:tc:xliff:document:1.2}'\n"
                           "body = E.parse(sys.argv[1]).getroot().find(ns + 'file').find(ns + 'body')\n"
                           "def walk(e, depth):\n"
                           "    for c in e:\n"
                           "        tag = c.tag.replace(ns, '')\n"
                           "        if tag == 'ul': walk(c, depth + 1)\n"
                           "        elif tag == 'p': print(depth, c.get('listLevel'), ''.join(c.itertext()))\n"
                           "        elif tag == 'trans-unit': print(depth, '-', ''.join(c.find(ns + 'source').itertext()))\n"
                           "walk(body, 0)\n";
  EXPECT_EQ(ShellOutput("python3 '" + script + "' '" + xliff + "' 2>&1"),
            "0 - Items follow.\n1 1 1. Tea\n2 2 \xE2\x97\xA6 green\n2 2 \xE2\x97\xA6 black\n1 1 2. Bread\n"
            "0 - End of the items.\n");
  std::remove(script.c_str());
  std::remove(xliff.c_str());
}

// An export hands its pages back to the galley document, which keeps the
// ones it converted: a replace after it changes the one text, with no old
// copy left beside it.
TEST_F(ServerTest, AReplaceAfterAnExportLeavesNoOldTextBehind) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string xliff = TempPath("before_replace.xlf"), out = TempPath("after_export.pdf");
  std::remove(out.c_str());
  const ServerRun run = Run(Commands("<Command Name='Translate Export'><File>" + xliff + "</File></Command>"
                                     "<Command Name='Replace Text'><Replace><From><Text>silver</Text></From><To><Text>"
                                     "golden</Text></To></Replace></Command>"
                                     "<Command Name='Translate Export'><File>" + xliff + "</File></Command>"
                                     "<Command Name='SavePDF'><File>" + out + "</File></Command>",
                                     test::ServerData("two_pages.pdf")));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.results.find("Error"), std::string::npos) << run.results;
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("The golden river runs past"), std::string::npos) << text;
  EXPECT_EQ(text.find("silver"), std::string::npos) << text;
  EXPECT_NE(ReadAll(xliff).find("<source>The golden river runs past"), std::string::npos);
  std::remove(out.c_str());
  std::remove(xliff.c_str());
}

// A template or translation named by the command file that is a device, a
// folder or missing is refused before it is read: reading /dev/zero would
// never end.
TEST_F(ServerTest, ATemplateOrTranslationThatIsNoFileIsRefusedUnread) {
  struct Case {
    const char* command;
    const char* status;
  } cases[] = {
      {"<Command Name='Translate Export'><File>@OUT@</File><TransXML>/dev/zero</TransXML></Command>", "Error:11"},
      {"<Command Name='Translate Export'><File>@OUT@</File><TransXML>/tmp</TransXML></Command>", "Error:11"},
      {"<Command Name='Translate Import'><File>/dev/zero</File></Command>", "Error:11"},
      {"<Command Name='Translate Import'><File>/tmp</File></Command>", "Error:11"},
      {"<Command Name='Translate Import'><File>/nonexistent/t.xlf</File></Command>", "Error:5"},
  };
  const std::string out = TempPath("refused.xlf");
  for (const Case& c : cases) {
    const auto [run, root, results] = RunParsed(Commands(Fill(c.command, {{"@OUT@", out}}), test::ServerData("two_pages.pdf")));
    ASSERT_EQ(run.status, 0) << c.command;
    ASSERT_EQ(results.size(), 2u) << run.results;
    EXPECT_EQ(Statuses(results[1]).back(), c.status) << c.command << run.results;
  }
  std::remove(out.c_str());
}

// Two columns of three paragraphs of two lines, in Courier 10 (every
// glyph 600 units wide, 6 points), and a footer close below them: 26
// points free under the columns.
std::string ColumnsWithFooterPdf() {
  const char* lines[] = {"The river runs past the mill", "and under the stone bridge.",
                         "A second paragraph tells of", "the orchard and its trees.",
                         "The third one speaks of a", "road that climbs the hills.",
                         "Across the page a column", "begins with other words.",
                         "It goes on with its own", "story of boats and nets.",
                         "And it ends with a line", "about the evening tide."};
  const float ys[] = {700, 688, 664, 652, 628, 616};
  std::string content;
  for (int k = 0; k < 12; ++k) {
    const int x = k < 6 ? 72 : 324;
    content +=
        "BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(ys[k % 6]) + " Td (" + lines[k] + ") Tj ET\n";
  }
  content += "BT /F1 10 Tf 72 580 Td (Footer of the page) Tj ET\n";
  return OnePagePdf(content, CourierFont());
}

// Each unit's target made from its source by `translate`; the file
// written back.
void TranslateUnits(const std::string& xliff, const std::function<std::string(const std::string&)>& translate) {
  std::string x = ReadAll(xliff), out;
  size_t at = 0;
  for (size_t src; (src = x.find("<source>", at)) != std::string::npos;) {
    const size_t end = x.find("</source>", src);
    const size_t tgt = x.find("<target/>", end);
    if (end == std::string::npos || tgt == std::string::npos) break;
    out += x.substr(at, tgt - at) + "<target>" + translate(x.substr(src + 8, end - src - 8)) + "</target>";
    at = tgt + 9;
  }
  out += x.substr(at);
  std::ofstream(xliff, std::ios::binary) << out;
}

// A page of rows set with tab stops (LibreOffice from
// tab_stop_rows.fodt): the heading "Price" over the figures "1,200.00" and
// "4,500.00", each cell a box of one line. Translated to two words, the
// heading's second word went down into the first data row, beside its
// figure, printing over nothing, and the import said OK; the heading is
// named with the words it set there. A heading that keeps to its line is
// not.
TEST_F(ServerTest, AHeadingGrownIntoTheRowBelowIsNamed) {
  const struct {
    const char* target;
    const char* said;  // in the import's answer, or none
  } cases[] = {
      {"Price price",
       "Set into the next row: the text box at 273, 660 on page 1 grew from 1 line, and sets \xE2\x80\x9Cprice"
       "\xE2\x80\x9D beside \xE2\x80\x9C"
       "1,200.00\xE2\x80\x9D in the row below it"},
      {"Cost", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string in = WriteTemp("tab_rows_in.pdf", ReadAll(kyv::Qestra::test::ServerData("tab_stop_rows.pdf")));
    const std::string xliff = TempPath("tab_rows.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    TranslateUnits(xliff, [&](const std::string& source) { return source == "Price" ? c.target : source; });
    const auto [run, root, results] =
        RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 2u) << run.results;
    EXPECT_EQ(run.results.find("Set into the next row") != std::string::npos, c.said != nullptr) << run.results;
    if (c.said) {
      EXPECT_NE(run.results.find(c.said), std::string::npos) << run.results;
    }
    for (const std::string& f : {in, xliff}) std::remove(f.c_str());
  }
}

// Longer translations (a third more words, or the same words in capitals)
// are set in their boxes: every word is on the page, no line is printed
// over another, nothing reaches the footer; what does not fit is reported.
TEST_F(ServerTest, LongerTranslationsFitTheirBoxesOrSaySoAndNeverOverprint) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("cmd_column.pdf", ColumnsWithFooterPdf());
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> translate;
    bool smaller, overset;
  } cases[] = {
      {"longer", [](const std::string& s) { return s + " and more words"; }, true, false},
      {"capitals",
       [](const std::string& s) {
         std::string u = s;
         for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
         return u;
       },
       false, false},
      {"much longer", [](const std::string& s) { return s + " " + s + " " + s; }, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xliff = TempPath("cmd_column.xlf"), out = TempPath("cmd_column_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> want;
    TranslateUnits(xliff, [&](const std::string& source) {
      // The footer stays as it is.
      const std::string target = source.rfind("Footer", 0) == 0 ? source : c.translate(source);
      if (target == source) return target;
      std::istringstream words(target);
      for (std::string w; words >> w;) want.push_back(w);
      return target;
    });
    ASSERT_GE(want.size(), 30u);
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    const bool overset = std::find(statuses.begin(), statuses.end(), "Warning:1") != statuses.end();
    // Each report of a box's text past its room says where: the page and
    // the box, the amount in points.
    for (ezxml_t d = ezxml_child(results[1], "Detail"); d; d = d->next) {
      const std::string detail = d->txt;
      if (detail.rfind("Overset by ", 0) != 0) continue;
      EXPECT_NE(detail.find(" points on page 1 in the text box at "), std::string::npos) << detail;
    }
    std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    ASSERT_FALSE(words.empty());
    // The footer's words, by their line; the rest is the column.
    const auto footer_at =
        std::find_if(words.begin(), words.end(), [](const test::WordBox& w) { return w.text == "Footer"; });
    ASSERT_NE(footer_at, words.end());
    const test::WordBox footer = *footer_at;
    words.erase(std::remove_if(words.begin(), words.end(),
                               [&](const test::WordBox& w) { return std::fabs(w.yMin - footer.yMin) < 0.5; }),
                words.end());
    std::vector<std::string> got;
    for (const test::WordBox& w : words) got.push_back(w.text);
    EXPECT_EQ(overset, c.overset) << run.results;
    if (!overset) {
      // All of it there (the columns' lines may interleave in pdftotext's
      // order), nothing reaching the footer.
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << run.results;
      for (const test::WordBox& w : words) EXPECT_LT(w.yMax, footer.yMin) << w.text;
    }
    // Text that does not fit is held at its box: nothing is drawn between
    // the columns' foot and the page's foot but the footer itself.
    {
      const kyv::testing::RenderedPage shown = kyv::testing::RenderFirstPage(ReadAll(out));
      ASSERT_EQ(shown.height, 792);
      int ink_below = 0, footer_ink = 0;
      for (int y = 792 - 586; y < 792 - 450; ++y) {
        for (int x = 60; x < 560; ++x) {
          if (shown.IsNear(x, y, 0xFFFFFF, 60)) continue;
          const bool footer_line = y >= 792 - 590 && y < 792 - 576 && x < 72 + 18 * 6 + 2;
          ++(footer_line ? footer_ink : ink_below);
        }
      }
      EXPECT_GT(footer_ink, 20);
      EXPECT_EQ(ink_below, 0);
    }
    // No two words' boxes meet.
    for (size_t i = 0; i < words.size(); ++i) {
      for (size_t j = i + 1; j < words.size(); ++j) {
        const test::WordBox &a = words[i], &b = words[j];
        const double dx = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
        const double dy = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
        EXPECT_FALSE(dx > 0.5 && dy > 0.5) << a.text << " over " << b.text;
      }
    }
    // The longer text fits by being set smaller; capitals fit as set.
    const auto small =
        std::count_if(words.begin(), words.end(), [](const test::WordBox& w) { return w.yMax - w.yMin < 7; });
    EXPECT_EQ(small > 0, c.smaller);
    std::remove(xliff.c_str());
    std::remove(out.c_str());
  }
}

// A heading in Helvetica 14 at 700 whose "=" (at 131) and word "WORK" (at
// 160) the file draws twice, the copy 0.24 pt off as fake bold is drawn;
// a line of body text under it. In separate text objects, or in one whose
// pen steps back for each copy; with `ink`, the text is set in black ink
// and each copy in that colour.
std::string DrawnTwiceHeadingPdf(bool one_object, const std::string& ink = "") {
  const std::string copy = ink.empty() ? "" : ink + " ";
  const std::string text = ink.empty() ? "" : "0 0 0 1 k ";
  const std::string content =
      one_object ? "BT /F1 14 Tf 72 700 Td (Alpha A ) Tj 59 0 Td (=) Tj -0.24 0 Td (=) Tj 10.24 0 Td ( B ) Tj "
                   "19 0 Td (WORK) Tj 0.24 0 Td (WORK) Tj 49.76 0 Td ( end) Tj ET\n"
                 : "BT " + text + "/F1 14 Tf 72 700 Td (Alpha A ) Tj ET\nBT " + text + "/F1 14 Tf 131 700 Td (=) Tj ET\n"
                   "BT " + copy + "/F1 14 Tf 130.76 700 Td (=) Tj ET\nBT " + text + "/F1 14 Tf 141 700 Td ( B ) Tj ET\n"
                   "BT " + text + "/F1 14 Tf 160 700 Td (WORK) Tj ET\nBT " + copy + "/F1 14 Tf 160.24 700 Td (WORK) Tj ET\n"
                   "BT " + text + "/F1 14 Tf 210 700 Td ( end) Tj ET\n";
  return OnePagePdf(content + "BT /F1 10 Tf 72 660 Td (Body text under the heading.) Tj ET\n", HelveticaFont());
}

// Where each glyph of the code the saved first page draws starts, a copy
// of a glyph as a glyph of its own, in the order of x.
std::vector<XQPoint> GlyphsDrawn(const std::string& pdf, char code) {
  std::vector<XQPoint> at;
  XQDoc* doc = xqDocOpen(pdf.c_str());
  if (!doc) return at;
  if (XQPage* page = xqDocGetPage(doc, 0)) {
    if (xqPageLoadContent(page) == 0) {
      for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
        if (v->type != XQ_VIS_TEXT) continue;
        const XQString* str = reinterpret_cast<XQTextVisual*>(v)->string;
        for (int32_t i = 0; str && i < str->length; ++i) {
          const XQChar& g = str->chars[i];
          if (g.code == uint16_t(uint8_t(code))) at.push_back({g.x0, g.y0});
        }
      }
    }
    xqPageRelease(page);
  }
  xqDocFree(doc);
  std::sort(at.begin(), at.end(), [](const XQPoint& a, const XQPoint& b) { return a.x < b.x; });
  return at;
}

// How many glyphs of the code the saved first page draws in the engine's
// own bold (read back as one glyph marked bold, its copies folded in).
size_t BoldGlyphsDrawn(const std::string& pdf, char code) {
  size_t bold = 0;
  XQDoc* doc = xqDocOpen(pdf.c_str());
  if (!doc) return bold;
  if (XQPage* page = xqDocGetPage(doc, 0)) {
    if (xqPageLoadContent(page) == 0) {
      for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
        if (v->type != XQ_VIS_TEXT || reinterpret_cast<XQTextVisual*>(v)->syntheticBold != 1) continue;
        const XQString* str = reinterpret_cast<XQTextVisual*>(v)->string;
        for (int32_t i = 0; str && i < str->length; ++i) bold += str->chars[i].code == uint16_t(uint8_t(code));
      }
    }
    xqPageRelease(page);
  }
  xqDocFree(doc);
  return bold;
}

// A glyph the file draws twice to look bold, alone or as a whole word, goes
// with its text: a longer replacement before it, or a translation, left
// one copy where it was read (no box held it), printing over the moved
// text while the answer said OK. The copy now stands beside its glyph at
// the new place, as far off as the file had it, and does again when the
// saved file is edited once more; a translation writes its new text once,
// and nothing of the old stays.
TEST_F(ServerTest, AGlyphTheFileDrawsTwiceMovesWithItsCopy) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const auto replace = [](const std::string& from, const std::string& to) {
    return "<Command Name=\"Replace Text\"><Replace><WholeWords>1</WholeWords><MatchCase>1</MatchCase><From><Text>" +
           from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
  };
  // Each glyph drawn twice, where it was read and where its copy was.
  struct Twice {
    char code;
    float x, copy;
  };
  const Twice kTwice[] = {{'=', 131, 130.76f}, {'W', 160, 160.24f}, {'O', 173.216f, 173.456f},
                          {'R', 184.108f, 184.348f}, {'K', 194.216f, 194.456f}};
  // Nothing of the glyph on the heading's row where either copy was read.
  const auto none_left = [](const std::vector<XQPoint>& drawn, const Twice& t) {
    for (const XQPoint& p : drawn) {
      if (std::fabs(p.y - 700) < 1 && (std::fabs(p.x - t.x) < 0.5f || std::fabs(p.x - t.copy) < 0.5f)) return false;
    }
    return true;
  };
  // A copy in a black of several inks over text in black ink shows as its
  // text does: it goes with it too, drawn in the text's black.
  for (const auto& [one_object, ink] : {std::pair<bool, std::string>{false, ""}, {true, ""}, {false, "0.28 0 0.07 1 k"}}) {
    SCOPED_TRACE(one_object ? "one text object" : ink.empty() ? "text objects of their own" : "copies in another black");
    const std::string in = WriteTemp("drawn_twice.pdf", DrawnTwiceHeadingPdf(one_object, ink));
    const std::string out = TempPath("drawn_twice_out.pdf"), again = TempPath("drawn_twice_again.pdf");
    ServerRun run = Run(Commands(replace("Alpha", "Alphabetical and longer") +
                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                 in));
    ASSERT_EQ(run.status, 0) << run.results;
    run = Run(Commands(replace("longer", "longer still") + "<Command Name=\"SavePDF\"><File>" + again +
                           "</File></Command>",
                       out));
    ASSERT_EQ(run.status, 0) << run.results;
    // The first replacement moves the heading's tail on by over 100 points,
    // the second by some 25 more.
    for (const auto& [saved, moved] : {std::pair<std::string, float>{out, 100}, {again, 125}}) {
      SCOPED_TRACE(saved == out ? "replaced" : "replaced again");
      for (const Twice& t : kTwice) {
        SCOPED_TRACE(std::string(1, t.code));
        const std::vector<XQPoint> drawn = GlyphsDrawn(saved, t.code);
        ASSERT_EQ(drawn.size(), 2u);
        EXPECT_NEAR(std::fabs(drawn[1].x - drawn[0].x), 0.24, 0.03);
        EXPECT_FLOAT_EQ(drawn[0].y, drawn[1].y);
        EXPECT_GT(drawn[0].x, t.x + moved);
        EXPECT_TRUE(none_left(drawn, t));
      }
    }
    // The body's line is drawn once, where it was.
    const std::vector<XQPoint> body = GlyphsDrawn(again, 'y');
    ASSERT_EQ(body.size(), 1u);
    EXPECT_NEAR(body[0].x, 72 + (0.667 + 0.556 + 0.556) * 10, 0.05);
    EXPECT_NEAR(body[0].y, 660, 0.05);
    std::remove(out.c_str());
    std::remove(again.c_str());

    const std::string xliff = TempPath("drawn_twice.xlf"), translated = TempPath("drawn_twice_translated.pdf");
    run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    TranslateUnits(xliff, [](const std::string& source) {
      return source.rfind("Alpha", 0) == 0 ? "Longer words first, " + source : source;
    });
    run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"
                       "<Command Name=\"SavePDF\"><File>" + translated + "</File></Command>",
                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    for (const Twice& t : kTwice) {
      SCOPED_TRACE(std::string("translated ") + t.code);
      const std::vector<XQPoint> drawn = GlyphsDrawn(translated, t.code);
      EXPECT_FALSE(drawn.empty());
      EXPECT_TRUE(none_left(drawn, t));
    }
    std::remove(xliff.c_str());
    std::remove(translated.c_str());
    std::remove(in.c_str());
  }
}

// A paragraph in Helvetica 14 whose second line starts with "Item two.",
// its "I" (3.892 wide) drawn twice, the copy 0.3 pt on, before the rest of
// the word; the "I" an object of its own, or the first of "It".
std::string FirstLetterDrawnTwicePdf(bool own_object) {
  const std::string word = own_object ? "BT /F1 14 Tf 72 683 Td (I) Tj ET\nBT /F1 14 Tf 72.3 683 Td (I) Tj ET\n"
                                        "BT /F1 14 Tf 75.892 683 Td (tem two.) Tj ET\n"
                                      : "BT /F1 14 Tf 72 683 Td (It) Tj ET\nBT /F1 14 Tf 72.3 683 Td (I) Tj ET\n"
                                        "BT /F1 14 Tf 79.784 683 Td (em two.) Tj ET\n";
  const std::string content = "BT /F1 14 Tf 72 700 Td (Lines of text that end here and) Tj ET\n" + word +
                              "BT /F1 10 Tf 72 600 Td (Body text under the paragraph.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

// A line's first letter drawn twice, which the word runs read once (with
// the word list leaving overprints in), goes with its word when a longer
// line above wraps onto its line: its copy stayed where it was read,
// printing over the moved text with OK.
TEST_F(ServerTest, AFirstLetterDrawnTwiceMovesWithItsCopy) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  for (const bool own_object : {true, false}) {
    SCOPED_TRACE(own_object ? "a letter of its own" : "the first letter of a piece");
    const std::string in = WriteTemp("first_letter.pdf", FirstLetterDrawnTwicePdf(own_object));
    const std::string out = TempPath("first_letter_out.pdf");
    const ServerRun run = Run(Commands(
        "<Command Name=\"Set Doc Features\"><RemoveOverprint>0</RemoveOverprint></Command>"
        "<Command Name=\"Replace Text\"><Replace><WholeWords>1</WholeWords><MatchCase>1</MatchCase><From><Text>end"
        "</Text></From><To><Text>end for good</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_NE(run.results.find("<Replaced>1</Replaced>"), std::string::npos) << run.results;
    // "here and " goes on to the second line, before "Item": the letter and
    // its copy stand after it.
    const std::vector<XQPoint> drawn = GlyphsDrawn(out, 'I');
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_GT(drawn[0].x, 120);
    EXPECT_NEAR(drawn[1].x - drawn[0].x, 0.3, 0.02);
    EXPECT_FLOAT_EQ(drawn[1].y, drawn[0].y);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// A line in Helvetica 12 at 700 drawn twice at one place, a grey fill
// over part of it painted between the two drawings when `between`; body
// text under it.
std::string LineDrawnTwiceOverAFillPdf(bool between) {
  const std::string line = "BT /F1 12 Tf 72 700 Td (Alpha beta gamma delta words here.) Tj ET\n";
  const std::string fill = between ? "0.8 g 150 695 60 15 re f 0 g\n" : "";
  const std::string content = line + fill + line + "BT /F1 10 Tf 72 600 Td (Body text under the line.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

// A line the file draws twice with a painting between keeps its second
// drawing where it was read: its glyphs cannot stand for it across what is
// painted between. A replace, a translation, a larger size, a deletion,
// typing, an indent or an alignment that took the glyphs elsewhere left
// that copy printing over them, and answered OK (the last three, and
// nothing for the alignment); the answer now names the copy left. A move
// of its box takes the copy along, as its glyphs all moved alike.
// With nothing painted between, the copy goes with its glyphs and nothing
// is said; nor is anything said of the copy when other text of the page is
// edited, as it still lies over its glyphs. A box deleted or hidden takes
// the copy of its text with it (the line still printed, with OK), and
// shown again brings it back; hidden characters name it.
TEST_F(ServerTest, ACopyOfTextDrawnOverAPaintingLeftAtItsOldPlaceIsNamed) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  enum Edit {
    kLonger, kMove, kTranslate, kLarger, kDeleted, kOtherText, kTyped, kIndented, kAligned, kBoxDeleted,
    kBoxHidden, kCharsHidden, kShownAgain
  };
  struct Case {
    bool between;
    Edit edit;
    bool left;  // the copy stays at the old place
  };
  const Case cases[] = {{true, kLonger, true},     {true, kMove, false},    {true, kTranslate, true},
                        {true, kLarger, true},     {true, kDeleted, true},  {true, kOtherText, false},
                        {true, kTyped, true},      {true, kIndented, true}, {true, kAligned, true},
                        {false, kLonger, false},   {false, kMove, false},   {false, kLarger, false},
                        {false, kTyped, false},    {false, kIndented, false}, {true, kBoxDeleted, false},
                        {false, kBoxDeleted, false}, {true, kBoxHidden, false}, {false, kBoxHidden, false},
                        {true, kCharsHidden, true},  {true, kShownAgain, false}};
  const auto replace = [](const std::string& from, const std::string& to) {
    return "<Command Name=\"Replace Text\"><Replace><WholeWords>1</WholeWords><MatchCase>1</MatchCase><From><Text>" +
           from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
  };
  const std::string said = "Left behind: 1 copy of text drawn twice on page 1 (\"Alpha beta gamma delta words...\"), "
                           "which now prints at its old place";
  for (const Case& c : cases) {
    const char* const kEdits[] = {"longer word", "box moved", "translated", "larger",  "deleted",
                                  "other text",  "typed",     "indented",   "aligned", "box deleted",
                                  "box hidden",  "characters hidden", "box shown again"};
    SCOPED_TRACE(std::string(c.between ? "painted between, " : "nothing between, ") + kEdits[c.edit]);
    const std::string in = WriteTemp("line_twice.pdf", LineDrawnTwiceOverAFillPdf(c.between));
    const std::string out = TempPath("line_twice_out.pdf"), xliff = TempPath("line_twice.xlf");
    const std::string save = "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>";
    std::string commands;
    size_t edit_result = 1;
    if (c.edit == kLonger) commands = replace("Alpha", "Alphabetical and longer");
    if (c.edit == kOtherText) commands = replace("Body", "Bodies of");
    if (c.edit != kLonger && c.edit != kOtherText && c.edit != kTranslate) {
      const std::string edit_page = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
      const auto [listed, root, list] = RunParsed(Commands(edit_page, in));
      ASSERT_EQ(listed.status, 0) << listed.results;
      ASSERT_EQ(list.size(), 2u) << listed.results;
      ezxml_t page = ezxml_child(list[1], "Page");
      ezxml_t box = page ? ezxml_child(page, "Object") : nullptr;
      ASSERT_TRUE(box && ezxml_attr(box, "OID") && std::string(ezxml_attr(box, "Type")) == "Group") << listed.results;
      const std::string oid = ezxml_attr(box, "OID");
      // By edit: the box moved, "Alpha" set larger, "Alpha " taken out,
      // words typed before it, the line indented or set flush right, the
      // box deleted or hidden (its copy with it), "Alpha " hidden, the box
      // hidden and shown again.
      const std::string kEditOf[] = {
          "",
          "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>1 0 0 1 0 -50</Matrix></Command>",
          "",
          "<Command Name=\"Set Font Size\" OID=\"" + oid +
              "\" Pos=\"0\" GlyphCount=\"5\"><FontSize>20</FontSize></Command>",
          "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\"></Command>",
          "",
          "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>First </Text></Command>",
          "<Command Name=\"Set Para Attribs\" OID=\"" + oid +
              "\" Pos=\"0\" GlyphCount=\"1\"><Key Name=\"StartIndent\">30</Key></Command>",
          "<Command Name=\"AlignParaText\"><GID>1</GID><Align>right</Align><PageNum>1</PageNum></Command>",
          "<Command Name=\"DeleteObject\"><OID>" + oid + "</OID></Command>",
          "<Command Name=\"HideOID\"><OID>" + oid + "</OID></Command>",
          "<Command Name=\"HideOID\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\"/>",
          "<Command Name=\"HideOID\"><OID>" + oid + "</OID></Command><Command Name=\"HideOID\"><OID>" + oid +
              "</OID><Value>false</Value></Command>"};
      commands = edit_page + kEditOf[c.edit];
      edit_result = c.edit == kShownAgain ? 3 : 2;
    }
    if (c.edit == kTranslate) {
      const ServerRun exported =
          Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
      ASSERT_EQ(exported.status, 0) << exported.results;
      TranslateUnits(xliff, [](const std::string& source) {
        return source.rfind("Alpha", 0) == 0 ? "Longer words first, " + source : source;
      });
      commands = "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>";
    }
    const auto [run, root, results] = RunParsed(Commands(commands + save, in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_GT(results.size(), edit_result + 1) << run.results;
    // The import closes its answer with its own OK.
    std::vector<std::string> statuses = Statuses(results[edit_result]);
    if (c.edit == kTranslate && statuses.size() > 1 && statuses.back() == "OK") statuses.pop_back();
    if (c.left) {
      EXPECT_EQ(statuses, std::vector<std::string>{"Warning:1"}) << run.results;
      EXPECT_NE(run.results.find(said), std::string::npos) << run.results;
    } else {
      EXPECT_EQ(statuses, std::vector<std::string>{"OK"}) << run.results;
      EXPECT_EQ(run.results.find("Left behind"), std::string::npos) << run.results;
    }
    // The "g" of "gamma": the copy named stands where it was read, one
    // that went with its glyph does not.
    const std::vector<XQPoint> drawn = GlyphsDrawn(out, 'g');
    const bool at_old_place = std::any_of(drawn.begin(), drawn.end(), [](const XQPoint& p) {
      return std::fabs(p.x - 132.7f) < 0.5f && std::fabs(p.y - 700) < 0.5f;
    });
    EXPECT_EQ(at_old_place, c.left || c.edit == kOtherText || c.edit == kShownAgain);
    // A deleted or hidden box's line is drawn nowhere, its copy gone or
    // hidden with it; shown again, the line and its copy are back.
    if (c.edit == kShownAgain) {
      EXPECT_EQ(drawn.size(), 2u);
    }
    if (c.edit == kBoxDeleted || c.edit == kBoxHidden) {
      EXPECT_TRUE(drawn.empty()) << drawn.size();
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(xliff.c_str());
  }
}

// Two numbered lines in Helvetica 12 at 700, the later drawn after a grey
// fill: "1700" (each piece an object of its own: "17", "0", "0") and
// "1702 is the line here", whose "0" (an object of its own) lies glyph on
// glyph over the first "0" of "1700". The word list reads that "0" as a
// copy of the other, and the later line without it.
std::string NumberDrawnOverAnotherPdf() {
  const std::string first = "BT /F1 12 Tf 72 700 Td (17) Tj ET BT /F1 12 Tf 85.344 700 Td (0) Tj ET "
                            "BT /F1 12 Tf 92.016 700 Td (0) Tj ET\n";
  const std::string second = "BT /F1 12 Tf 72 700 Td (1) Tj ET BT /F1 12 Tf 78.672 700 Td (7) Tj ET "
                             "BT /F1 12 Tf 85.344 700 Td (0) Tj ET BT /F1 12 Tf 92.016 700 Td (2 is the line here) Tj ET\n";
  const std::string content = first + "0.8 g 300 695 60 15 re f 0 g\n" + second +
                              "BT /F1 10 Tf 72 600 Td (Body text under the line.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

// A copy that is a glyph of a line of its own (the word list read that line
// with a space in its place) belongs to that line, not to the text it lies
// over. Moving the line it lies over left it standing in its own line, yet
// it was named as left behind; moving its own line left it at the old
// place, the moved line short of its "0", and answered OK: it goes with
// that line now. A box deleted
// takes with it the copies of its own text: they went on printing the
// deleted text, with OK.
TEST_F(ServerTest, ACopyReadOutOfALineOfItsOwnGoesWithThatLine) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("number_over.pdf", NumberDrawnOverAnotherPdf());
  const std::string edit_page = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [listed, listed_root, list] = RunParsed(Commands(edit_page, in));
  ASSERT_EQ(listed.status, 0) << listed.results;
  ASSERT_EQ(list.size(), 2u) << listed.results;
  // The boxes in the order of their lines: "1700", then "1702 ...".
  std::vector<std::string> boxes;
  ezxml_t page = ezxml_child(list[1], "Page");
  for (ezxml_t o = page ? ezxml_child(page, "Object") : nullptr; o; o = o->next) {
    if (ezxml_attr(o, "OID") && std::string(ezxml_attr(o, "Type")) == "Group") boxes.push_back(ezxml_attr(o, "OID"));
  }
  ASSERT_GE(boxes.size(), 2u) << listed.results;
  struct Case {
    const char* what;
    bool own_line;  // the edit is of the line the copy was read out of
    bool deleted;   // the box deleted, not moved 50 pt down
    bool left;      // the copy is named as left behind
    int zeros_at_old, zeros_moved;  // "0"s drawn at 85.344 on the old line and 50 pt lower
  };
  const Case cases[] = {
      // "1702" reads whole where it was; "1700" moved with both its "0"s.
      {"the line it lies over moved", false, false, false, 1, 1},
      // The copy goes with "1702", its own line, from over "1700".
      {"its own line moved", true, false, false, 1, 1},
      {"the line it lies over deleted", false, true, false, 1, 0},
      // Only the "0" of "1700" is left.
      {"its own line deleted", true, true, false, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = TempPath("number_over_out.pdf");
    const std::string oid = boxes[c.own_line ? 1 : 0];
    const std::string edit =
        c.deleted ? "<Command Name=\"DeleteObject\"><OID>" + oid + "</OID></Command>"
                  : "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>1 0 0 1 0 -50</Matrix></Command>";
    const ServerRun run =
        Run(Commands(edit_page + edit + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    auto root = ParseResults(run.results);
    const auto results = Results(root.get());
    ASSERT_EQ(results.size(), 4u) << run.results;
    if (c.left) {
      EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"Warning:1"}) << run.results;
      EXPECT_NE(run.results.find("Left behind: 1 copy of text drawn twice on page 1 (\"0\"), which now prints at its "
                                 "old place"),
                std::string::npos)
          << run.results;
    } else {
      EXPECT_EQ(Statuses(results[2]), std::vector<std::string>{"OK"}) << run.results;
      EXPECT_EQ(run.results.find("Left behind"), std::string::npos) << run.results;
    }
    const std::vector<XQPoint> zeros = GlyphsDrawn(out, '0');
    const auto count_at = [&](float x, float y) {
      return std::count_if(zeros.begin(), zeros.end(),
                           [&](const XQPoint& p) { return std::fabs(p.x - x) < 0.05f && std::fabs(p.y - y) < 0.05f; });
    };
    EXPECT_EQ(count_at(85.344f, 700), c.zeros_at_old);
    EXPECT_EQ(count_at(85.344f, 650), c.zeros_moved);
    // "1700"'s own second "0" stays with it.
    EXPECT_EQ(count_at(92.016f, c.own_line ? 700 : 650), c.own_line || !c.deleted ? 1 : 0);
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// A heading line in Helvetica 14 at 700: "BOLD HEADING" drawn twice, the
// copy 0.3 pt on (fake bold; with `thrice` a second 0.6 pt on), and
// "plain" drawn once, after it or before it; body text under it.
std::string DrawnTwiceUnitPdf(bool plain_first, bool thrice) {
  // "BOLD HEADING" is 105.8 wide, "plain " 34.2.
  const std::string heading_x = plain_first ? "106.2" : "72";
  const std::string bold = "BT /F1 14 Tf " + heading_x + " 700 Td (BOLD HEADING) Tj ET\n";
  std::string copy = "BT /F1 14 Tf " + heading_x + " 700 Td 0.3 0 Td (BOLD HEADING) Tj ET\n";
  if (thrice) copy += "BT /F1 14 Tf " + heading_x + " 700 Td 0.6 0 Td (BOLD HEADING) Tj ET\n";
  const std::string plain = plain_first ? "BT /F1 14 Tf 72 700 Td (plain ) Tj ET\n"
                                        : "BT /F1 14 Tf 177.8 700 Td ( plain) Tj ET\n";
  const std::string content = (plain_first ? plain + bold + copy : bold + copy + plain) +
                              "BT /F1 10 Tf 72 660 Td (Body text under the heading.) Tj ET\n";
  return OnePagePdf(content, HelveticaFont());
}

// Text a file draws twice to look bold keeps its weight through a
// translation: its character style carries the copy, so that every new
// glyph set in it is drawn with its copy at the file's offset, and a word
// of the same unit drawn once stays drawn once. New text took the look of
// the character it went in after: a bold heading after a plain word came
// back thin, a plain word after a bold heading came back doubled, with OK.
// Text drawn at several offsets is set in the engine's own bold (each
// glyph drawn thrice, a fiftieth of its size apart). An unchanged round
// trip draws every glyph where it was.
TEST_F(ServerTest, TextDrawnTwiceKeepsItsCopyThroughATranslation) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string heading = "MUCH WIDER BOLD HEADING TEXT";
  // The glyphs of `code` on the heading's row of the saved page.
  const auto on_row = [](const std::string& pdf, char code) {
    std::vector<XQPoint> drawn = GlyphsDrawn(pdf, code);
    std::erase_if(drawn, [](const XQPoint& p) { return std::fabs(p.y - 700) > 1; });
    return drawn;
  };
  for (const auto& [plain_first, thrice] : {std::pair<bool, bool>{false, false}, {true, false}, {true, true}}) {
    SCOPED_TRACE(thrice ? "heading drawn thrice" : plain_first ? "plain word first" : "bold heading first");
    const std::string in = WriteTemp("drawn_twice_unit.pdf", DrawnTwiceUnitPdf(plain_first, thrice));
    const std::string xliff = TempPath("drawn_twice_unit.xlf"), out = TempPath("drawn_twice_unit_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    // The heading's style says it is bold; the plain word's does not.
    const std::string exported = ReadAll(xliff);
    EXPECT_NE(exported.find("fweight=\"bold\""), std::string::npos);
    EXPECT_NE(exported.find("fweight=\"normal\""), std::string::npos);
    bool found = false;
    TranslateUnits(xliff, [&](std::string source) {
      const size_t at = source.find("BOLD HEADING");
      if (at == std::string::npos) return source;
      found = true;
      return source.replace(at, 12, heading);
    });
    ASSERT_TRUE(found);
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    // Every capital of the new heading twice on its row, 0.3 apart (or in
    // the engine's bold, which reads back as one glyph marked bold); every
    // letter of "plain" once.
    for (size_t i = 0; i < heading.size(); ++i) {
      const char code = heading[i];
      if (code == ' ' || heading.find(code) != i) continue;
      SCOPED_TRACE(std::string(1, code));
      const size_t count = size_t(std::count(heading.begin(), heading.end(), code));
      const std::vector<XQPoint> drawn = on_row(out, code);
      if (thrice) {
        EXPECT_EQ(drawn.size(), count);
        EXPECT_EQ(BoldGlyphsDrawn(out, code), count);
        continue;
      }
      ASSERT_EQ(drawn.size(), 2 * count);
      for (size_t k = 0; k + 1 < drawn.size(); k += 2) {
        EXPECT_NEAR(drawn[k + 1].x - drawn[k].x, 0.3, 0.02);
        EXPECT_FLOAT_EQ(drawn[k + 1].y, drawn[k].y);
      }
    }
    for (const char code : std::string("plain")) {
      SCOPED_TRACE(std::string(1, code));
      EXPECT_EQ(on_row(out, code).size(), 1u);
      EXPECT_EQ(BoldGlyphsDrawn(out, code), 0u);
    }
    // The heading grew by some 100 points: what follows it moved on.
    const std::vector<XQPoint> after = on_row(out, plain_first ? 'T' : 'p');
    ASSERT_FALSE(after.empty());
    EXPECT_GT(after.back().x, plain_first ? 290 : 250);

    // Sent back unchanged, every glyph stays where the file drew it.
    const std::string same = TempPath("drawn_twice_unit_same.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    TranslateUnits(xliff, [](const std::string& source) { return source; });
    run = Run(Commands(ImportThenSave(xliff, same), in));
    ASSERT_EQ(run.status, 0) << run.results;
    for (const char code : std::string("BOLDHEANGplainBody")) {
      SCOPED_TRACE(std::string("unchanged ") + code);
      const std::vector<XQPoint> was = GlyphsDrawn(in, code), now = GlyphsDrawn(same, code);
      ASSERT_EQ(now.size(), was.size());
      for (size_t k = 0; k < was.size(); ++k) {
        EXPECT_NEAR(now[k].x, was[k].x, 0.01);
        EXPECT_NEAR(now[k].y, was[k].y, 0.01);
      }
    }
    for (const std::string& f : {in, xliff, out, same}) std::remove(f.c_str());
  }
}

// A paragraph in Courier 10 (6 points a letter) on a page 612 wide whose
// second line is one web address starting at `url_x`: 89 letters, so that
// from 72 it ends at 606, 6 points inside the page's right edge.
const char kEdgeUrl[] = "http://reports.example.org/archive/studies/index.cfm/display/abstract/992/report/summary0";
std::string UrlAtTheEdgePdf(int url_x) {
  const std::string content = "BT /F1 10 Tf 72 700 Td (The reports of the study are kept at) Tj ET\n"
                              "BT /F1 10 Tf " + std::to_string(url_x) + " 688 Td (" + kEdgeUrl + ") Tj ET\n"
                              "BT /F1 10 Tf 72 600 Td (Footer of the page) Tj ET\n";
  return OnePagePdf(content, CourierFont());
}

// A word that a translation makes longer than its line, with nothing
// below in its way, is broken between its letters at the line's end, the
// rest on the line below: nothing runs past the page's edge and nothing is
// reported. The same word in capitals (as long in Courier) stays on its
// line and is no warning, and a line that already ran off the page is
// neither broken nor reported for running further.
TEST_F(ServerTest, ATranslatedWordLongerThanItsLineIsBrokenAtItsEnd) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  ASSERT_EQ(std::strlen(kEdgeUrl), 89u);
  struct Case {
    const char* what;
    int url_x;
    const char* more;  // letters added to the address, in capitals
    bool broken;       // the address goes on on the next line
  } cases[] = {
      {"in capitals", 72, "", false},
      {"in capitals and longer", 72, "/FULL", true},
      {"already past the edge, longer", 100, "/FULL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("xl_url_edge.pdf", UrlAtTheEdgePdf(c.url_x));
    const std::string xliff = TempPath("xl_url_edge.xlf"), out = TempPath("xl_url_edge_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    bool found = false;
    TranslateUnits(xliff, [&](std::string source) {
      const size_t at = source.find("http://");
      if (at == std::string::npos) return source;
      found = true;
      for (size_t k = at; k < source.size(); ++k) source[k] = char(std::toupper(static_cast<unsigned char>(source[k])));
      return source.insert(at + std::strlen(kEdgeUrl), c.more);
    });
    ASSERT_TRUE(found);
    const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Imported"), "1") << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:1"), 0) << run.results;
    // The address keeps its line and where it begins; broken, its rest
    // starts the next line at the paragraph's left, all on the page.
    auto address = [](const std::string& pdf) {
      for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
        if (w.text.rfind("http://", 0) == 0 || w.text.rfind("HTTP://", 0) == 0) return w;
      }
      return test::WordBox{};
    };
    const test::WordBox was = address(in), now = address(out);
    ASSERT_FALSE(now.text.empty());
    EXPECT_NEAR(now.xMin, was.xMin, 0.5);
    EXPECT_NEAR(now.yMin, was.yMin, 0.5);
    if (c.broken) {
      std::string whole = now.text;
      for (const test::WordBox& w : test::PdfWordBoxes(out)) {
        if (w.yMin > now.yMax - 0.5 && w.yMin < now.yMax + 12 && w.xMin < 73) {
          whole += w.text;
          EXPECT_LE(w.xMax, 612) << w.text;
        }
      }
      EXPECT_LE(now.xMax, 612);
      std::string want = kEdgeUrl;
      for (char& ch : want) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(whole, want + c.more);
    }
    std::remove(in.c_str());
    std::remove(xliff.c_str());
    std::remove(out.c_str());
  }
}

// A drop capital T in Courier 40 (24 points wide, 72 to 96) with three
// lines in Courier 10 beside it from 98, and a fourth under it from 72.
std::string DropCapitalPdf() {
  const std::string content = "BT /F1 40 Tf 72 664 Td (T) Tj ET\n"
                              "BT /F1 10 Tf 98 690 Td (he recorder follows the hot loop) Tj ET\n"
                              "BT /F1 10 Tf 98 678 Td (and writes its trace down for) Tj ET\n"
                              "BT /F1 10 Tf 98 666 Td (the compiler to turn into code) Tj ET\n"
                              "BT /F1 10 Tf 72 654 Td (for the machine it runs on.) Tj ET\n";
  return OnePagePdf(content, CourierFont());
}

// A box whose longer translation grows sideways into the text beside it
// fits its own frame (as wide as the column) and has nothing below it to
// be held to, yet prints over the other box's words: the import says so,
// naming it. The same page translated with nothing running over (the
// lines in capitals, as wide in Courier; the capital kept) is no warning.
TEST_F(ServerTest, ATranslationGrownIntoTheTextBesideItIsReported) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* what;
    const char* capital;  // the drop capital's translation
    bool warned;
  } cases[] = {
      {"capital made two letters wide", "T T", true},
      {"capital kept, lines in capitals", "T", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("xl_drop_cap.pdf", DropCapitalPdf());
    const std::string xliff = TempPath("xl_drop_cap.xlf"), out = TempPath("xl_drop_cap_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    // The capital goes out with its paragraph, ahead of the paragraph's
    // style run: that lead is the capital's translation.
    bool found = false;
    TranslateUnits(xliff, [&](std::string source) {
      bool in_tag = false;
      for (char& ch : source) {
        if (ch == '<' || ch == '>') in_tag = ch == '<';
        if (!in_tag) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      }
      if (source.rfind("T<", 0) == 0 && source.find("HE RECORDER") != std::string::npos) {
        found = true;
        return std::string(c.capital) + source.substr(1);
      }
      return source;
    });
    ASSERT_TRUE(found);
    const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:1"), c.warned ? 1 : 0) << run.results;
    // Whether a capital now stands over a word of the lines beside it (the
    // line under it already touched it before).
    bool over = false;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    for (const test::WordBox& cap : words) {
      if (cap.text != "T") continue;
      for (const test::WordBox& w : words) {
        if (&w == &cap || w.xMin < 97) continue;
        const double dx = std::min(cap.xMax, w.xMax) - std::max(cap.xMin, w.xMin);
        const double dy = std::min(cap.yMax, w.yMax) - std::max(cap.yMin, w.yMin);
        over = over || (dx > 1 && dy > 1);
      }
    }
    EXPECT_EQ(over, c.warned);
    if (c.warned) {
      const std::string detail = ChildText(results[1], "Detail");
      EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << detail;
      EXPECT_NE(detail.find(" points on page 1 in the text box at 72, "), std::string::npos) << detail;
    }
    std::remove(in.c_str());
    std::remove(xliff.c_str());
    std::remove(out.c_str());
  }
}

// Widths of 700 for codes 1 to 32 of the drawn fonts below.
std::string ValuelessFontWidths() {
  std::string w;
  for (int k = 1; k <= 32; ++k) w += "700 ";
  return w;
}

// `result` holds one answer: "Overset by …" naming `place` where `warned`,
// else OK.
void ExpectOversetOrOK(ezxml_t result, bool warned, const std::string& place, const std::string& results) {
  if (!warned) {
    EXPECT_EQ(Statuses(result), std::vector<std::string>{"OK"}) << results;
    return;
  }
  EXPECT_EQ(Statuses(result), std::vector<std::string>{"Warning:1"}) << results;
  const std::string detail = ChildText(result, "Detail");
  EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << detail;
  EXPECT_NE(detail.find(place), std::string::npos) << detail;
}

// A justified paragraph of three lines in Courier 10 from 72 (its first
// two spread to 384 by word spacing), its last one short, and at 425 on that line's baseline one glyph `mark` of a drawn font
// whose codes have no Unicode value (no ToUnicode, glyph names no list
// knows): a 7-point filled square named /qedbox, /blank of an empty
// procedure, and `names` giving the codes' names (as the Differences array
// holds them).
std::string ParagraphBesideAValuelessGlyphPdf(const std::string& mark, const std::string& names) {
  const std::string content =
      "BT /F1 10 Tf 2.6667 Tw 72 700 Td (Alpha bravo charlie delta echo foxtrot golf hotel india juli) Tj ET\n"
      "BT /F1 10 Tf 2.6667 Tw 72 688 Td (kilo lima mike november oscar papa quebec romeo sierra tango) Tj ET\n"
      "BT /F1 10 Tf 72 676 Td (uniform victor whiskey.) Tj ET\n"
      "BT /Q 10 Tf 425 676 Td (" + mark + ") Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /Q 6 0 R >> >> >>",
                  Stream(content), PlainCourierFont(),
                  "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 700 700] /FontMatrix [0.001 0 0 0.001 0 0] "
                  "/CharProcs << /qedbox 7 0 R /blank 8 0 R >> /Encoding << /Type /Encoding /Differences [" + names +
                      "] >> /FirstChar 1 /LastChar 32 /Widths [" + ValuelessFontWidths() + "] >>",
                  Stream("700 0 0 0 700 700 d1 0 0 700 700 re f"), Stream("")});
}

// A replace that lengthens the paragraph's last line up to the glyph
// beside it prints over it: a symbol whose code reads as no character (a
// proof's closing square) still draws, and the answer says so, where it
// said OK. A code of the font with no glyph drawn, a space, or a line
// that stops short of the glyph prints over nothing.
TEST_F(ServerTest, AReplaceGrownOverAGlyphWithNoValueIsReported) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string longer = "whiskey xray yankee zulu and a few more words", shorter = "whiskey xray";
  const struct {
    const char* what;
    std::string mark, names, to;
    bool warned;
  } cases[] = {
      {"a square with no value", "\\004", "4 /qedbox", longer, true},
      {"the line stops short of it", "\\004", "4 /qedbox", shorter, false},
      {"a code whose glyph the font lacks", "\\004", "4 /nothing", longer, false},
      {"a glyph drawing nothing", "\\004", "4 /blank", longer, false},
      {"a space", " ", "32 /space", longer, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("valueless_glyph.pdf", ParagraphBesideAValuelessGlyphPdf(c.mark, c.names));
    const std::string out = TempPath("valueless_glyph_out.pdf");
    const ServerRun run = Run(Commands(
        "<Command Name=\"Replace Text\"><Replace><WholeWords>1</WholeWords><MatchCase>1</MatchCase><From><Text>"
        "whiskey</Text></From><To><Text>" + c.to + "</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_NE(run.results.find("<Replaced>1</Replaced>"), std::string::npos) << run.results;
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_GT(results.size(), 2u) << run.results;
    // The new last line stands on its old baseline, one line: with the
    // longer text its last word reaches past 425.
    double last_right = 0;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (w.yMax > 792 - 676 - 2 && w.yMax < 792 - 676 + 3 && !w.text.empty()) last_right = std::max(last_right, w.xMax);
    }
    EXPECT_EQ(last_right > 426, c.to == longer) << last_right;
    ExpectOversetOrOK(results[1], c.warned, " points on page 1 in the text box at 72, ", run.results);
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// The paragraph's last line ends in the two pieces of a tall bracket, one
// stacked into the other, of a drawn font with no Unicode values; under
// them, where they reach below the line by their boxes, a small word of a
// box of its own. A replace that lengthens the line sets its letters over
// that word, and the answer says so: the pieces are not the paragraph's
// ink, so the word under them was not text it printed over before. A
// replace of the same length prints over nothing.
TEST_F(ServerTest, AReplaceGrownOverTextUnderAValuelessBracketOfItsOwnLineIsReported) {
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (Alpha bravo charlie delta echo foxtrot golf hotel india juli) Tj ET\n"
      "BT /F1 10 Tf 72 688 Td (kilo lima mike november oscar papa quebec romeo sierra tango) Tj ET\n"
      "BT /F1 10 Tf 72 676 Td (uniform victor whiskey.) Tj /Q 10 Tf (\\001) Tj -8 Ts [700 (\\002)] TJ 0 Ts ET\n"
      "BT /F2 7 Tf 211 672 Td (vv) Tj ET\n";
  const std::string piece = "700 0 0 -1000 700 1000 d1 300 -1000 100 2000 re f";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R /Q 6 0 R /F2 9 0 R >> >> >>",
       Stream(content), PlainCourierFont(),
       "<< /Type /Font /Subtype /Type3 /FontBBox [0 -1000 700 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
       "/CharProcs << /top 7 0 R /bottom 8 0 R >> /Encoding << /Type /Encoding /Differences [1 /top /bottom] >> "
       "/FirstChar 1 /LastChar 32 /Widths [" + ValuelessFontWidths() + "] >>",
       Stream(piece), Stream(piece), HelveticaFont()});
  const struct {
    const char* what;
    const char* to;
    bool warned;
  } cases[] = {{"the line lengthened over the word", "victor xray yankee", true},
               {"a word of the same length", "vector", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("valueless_bracket.pdf", pdf);
    const ServerRun run = Run(Commands(
        "<Command Name=\"Replace Text\"><Replace><WholeWords>1</WholeWords><MatchCase>1</MatchCase><From><Text>"
        "victor</Text></From><To><Text>" + std::string(c.to) + "</Text></To></Replace></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_NE(run.results.find("<Replaced>1</Replaced>"), std::string::npos) << run.results;
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 2u) << run.results;
    ExpectOversetOrOK(results[1], c.warned, " points on page 1 in the text box at 72, 706", run.results);
    std::remove(in.c_str());
  }
}

// The paragraph set larger runs over the square, which stands in a box of
// its own: the answer names the box, the square shown as "?" (its text
// read no character), where it said OK. Over a code the font has no glyph
// for, nothing is said.
TEST_F(ServerTest, TextSetLargerOverAGlyphWithNoValueNamesItsBox) {
  const struct {
    const char* what;
    const char* names;
    bool warned;
  } cases[] = {{"a square with no value", "4 /qedbox", true}, {"a code whose glyph the font lacks", "4 /nothing", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("valueless_larger.pdf", ParagraphBesideAValuelessGlyphPdf("\\004", c.names));
    const std::string edit_page = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
    const auto [listed, listed_root, list] = RunParsed(Commands(edit_page, in));
    ASSERT_EQ(listed.status, 0) << listed.results;
    ASSERT_EQ(list.size(), 2u) << listed.results;
    ezxml_t page = ezxml_child(list[1], "Page");
    ezxml_t box = page ? ezxml_child(page, "Object") : nullptr;
    ASSERT_TRUE(box && ezxml_attr(box, "OID")) << listed.results;
    const auto [run, root, results] = RunParsed(Commands(edit_page + "<Command Name=\"Set Font Size\" OID=\"" + ezxml_attr(box, "OID") +
                                                             "\" Pos=\"0\" GlyphCount=\"100000\"><FontSize>14</FontSize></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    ExpectOversetOrOK(results[2], c.warned, "prints over the text “?” of the text box at 425, 683", run.results);
    std::remove(in.c_str());
  }
}

// A figure's labels t on page 7, each with a subscript digit set smaller
// as a piece of its own: the subscript is read with its label, so a label
// made wider (a capital T) pushes its subscript along and prints over
// nothing, and each subscript still starts where its label ends.
TEST_F(ServerTest, ALabelMadeWiderCarriesTheSubscriptReadWithIt) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::regex subscripted("t(<g id='[0-9-]+' ctype='x-cstyle'>[0-9]</g>)");
  for (const char* label : {"T", "t"}) {
    SCOPED_TRACE(label);
    const std::string in = testing::CorpusPath("pdfjs-tracemonkey_with_editable_annotations.pdf");
    const std::string xliff = TempPath("xl_labels.xlf"), out = TempPath("xl_labels_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    int labels = 0;
    TranslateUnits(xliff, [&](const std::string& source) {
      std::smatch m;
      if (!std::regex_match(source, m, subscripted)) return source;
      ++labels;
      return std::string(label) + m[1].str();
    });
    ASSERT_EQ(labels, 5);
    const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                                             "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                                             "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    int pairs = 0;
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      const test::WordBox &a = words[i], &b = words[i + 1];
      const bool digit = b.text.size() == 1 && std::isdigit(static_cast<unsigned char>(b.text[0]));
      if (a.page != 6 || a.text != label || !digit) continue;
      ++pairs;
      EXPECT_GT(b.xMin, a.xMax - 0.05) << a.xMin << "," << a.yMin;
      EXPECT_LT(b.xMin, a.xMax + 0.5) << a.xMin << "," << a.yMin;
    }
    EXPECT_EQ(pairs, 5);
    std::remove(xliff.c_str());
    std::remove(out.c_str());
  }
}

// Two footnotes in one box under the page's text, each led by its number
// set smaller and raised by a matrix of its own (as typesetters write
// them), two lines each, and a footer far below.
std::string FootnotesPdf() {
  const std::string content = "BT /F1 10 Tf 72 700 Td (The body text of the page ends here.) Tj ET\n"
                              "BT\n"
                              "/F1 4.5 Tf 1 0 0 1 72 652.3 Tm (11) Tj\n"
                              "/F1 7 Tf 1 0 0 1 77 650 Tm ( See Greene and Ondrich for the methods used) Tj\n"
                              "1 0 0 1 72 641.5 Tm (in the tables of this part of the report.) Tj\n"
                              "/F1 4.5 Tf 1 0 0 1 72 635.3 Tm (12) Tj\n"
                              "/F1 7 Tf 1 0 0 1 77 633 Tm ( Characteristics of the group quarters by type,) Tj\n"
                              "1 0 0 1 72 624.5 Tm (available at the census site under its table.) Tj\n"
                              "ET\n"
                              "BT /F1 10 Tf 72 560 Td (Footer of the page) Tj ET\n";
  return OnePagePdf(content, CourierFont());
}

// A unit's text in capitals and `tenths` tenths as long, as a translation
// into a longer language may come: the markup and its entities as they
// were, the words added after the last inline element (outside any, where
// the export writes the paragraph's first style).
std::string CapitalsAndLonger(const std::string& source, size_t tenths) {
  std::string out, plain;
  bool in_tag = false, in_entity = false;
  for (char c : source) {
    if (c == '<') in_tag = true;
    if (!in_tag && c == '&') in_entity = true;
    const bool text = !in_tag && !in_entity;
    out += text ? char(std::toupper(static_cast<unsigned char>(c))) : c;
    if (!in_tag) plain += text ? char(std::toupper(static_cast<unsigned char>(c))) : ' ';
    if (c == '>') in_tag = false;
    if (c == ';') in_entity = false;
  }
  std::vector<std::string> words;
  std::istringstream in(plain);
  for (std::string w; in >> w;) words.push_back(w);
  std::string added;
  for (size_t k = 0; !words.empty() && plain.size() + added.size() < plain.size() * tenths / 10; ++k) {
    added += " " + words[k % words.size()];
  }
  return out + added;
}

// The same, a third longer.
std::string CapitalsAndAThirdMore(const std::string& source) { return CapitalsAndLonger(source, 13); }

// Word boxes of different lines (their tops more than a point apart) that
// share more than `by` points each way: text printed over other text.
int OverprintedPairs(const std::vector<test::WordBox>& words, double by = 1) {
  int pairs = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = i + 1; j < words.size(); ++j) {
      const test::WordBox &a = words[i], &b = words[j];
      if (std::fabs(a.yMin - b.yMin) <= 1) continue;
      const double dx = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
      const double dy = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
      if (dx > by && dy > by) ++pairs;
    }
  }
  return pairs;
}

// A unit of FootnotesPdf's notes: its number a run of its own, the note's
// text outside any.
bool IsFootnote(const std::string& source) {
  return source.rfind("<g ", 0) == 0 && (source.find(">11</g>") != std::string::npos || source.find(">12</g>") != std::string::npos);
}

// Text a translation adds to a footnote outside its inline elements, which
// the export writes in the paragraph's first style, is the note's text,
// not its number's: it is set in the note's size on the note's baseline,
// where it took the raised mark's small size and stood as high as it. Only
// the two numbers stay small; no line prints over another.
TEST_F(ServerTest, TextAddedToAFootnoteTakesTheNotesSizeNotItsMarks) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("xl_notes.pdf", FootnotesPdf());
  const std::string xliff = TempPath("xl_notes.xlf"), out = TempPath("xl_notes_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  int notes = 0;
  TranslateUnits(xliff, [&](const std::string& source) {
    if (!IsFootnote(source)) return source;
    ++notes;
    return CapitalsAndAThirdMore(source);
  });
  ASSERT_EQ(notes, 2) << ReadAll(xliff);
  const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(results.size(), 3u) << run.results;
  std::vector<test::WordBox> words;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.yMin > 120 && w.yMax < 225) words.push_back(w);
  }
  ASSERT_GE(words.size(), 30u) << PdfText(out);
  double height = 0;
  for (const test::WordBox& w : words) height = std::max(height, w.yMax - w.yMin);
  std::vector<std::string> small;
  for (const test::WordBox& w : words) {
    if (w.yMax - w.yMin < 0.8 * height) small.push_back(w.text);
  }
  EXPECT_EQ(small, (std::vector<std::string>{"11", "12"})) << PdfText(out);
  // The words added to the first note follow its text on its baseline.
  int added_greene = 0;
  for (const test::WordBox& w : words) {
    if (w.text == "GREENE") {
      ++added_greene;
      EXPECT_NEAR(w.yMax - w.yMin, height, 0.3);
    }
  }
  EXPECT_EQ(added_greene, 2);
  // The notes' lines stand at least as far apart as they stood (8.5
  // points): a line the first note added keeps the second note below it.
  std::vector<double> tops;
  for (const test::WordBox& w : words) {
    if (w.yMax - w.yMin >= 0.8 * height && (tops.empty() || std::fabs(tops.back() - w.yMin) > 1)) tops.push_back(w.yMin);
  }
  std::sort(tops.begin(), tops.end());
  ASSERT_GE(tops.size(), 5u);
  for (size_t k = 1; k < tops.size(); ++k) EXPECT_GT(tops[k] - tops[k - 1], 8.0) << k << "\n" << PdfText(out);
  const int overprinted = OverprintedPairs(words);
  EXPECT_EQ(overprinted, 0) << PdfText(out);
  const std::vector<std::string> statuses = Statuses(results[1]);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:1") > 0, overprinted > 0) << run.results;
  for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
}

// The footnotes' units made longer, imported with the check of lines
// running into each other cut short by its bound: the import does not say
// the box fits, but names what it could not do.
TEST_F(ServerTest, AFootnoteCheckThatCannotBeDoneIsAWarning) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* name;
    int64_t pairBound;  // 0: the usual one
    bool notChecked;
  } cases[] = {
      {"as usual", 0, false},
      {"the pair bound reached", 1, true},
  };
  // The setting is the program's: put back whatever the case does.
  struct Restore {
    ~Restore() { xqTranslateTestSetLinePairBound(0); }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restore restore;
    const std::string in = WriteTemp("xl_notes_bound.pdf", FootnotesPdf());
    const std::string xliff = TempPath("xl_notes_bound.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    TranslateUnits(xliff, [&](const std::string& source) {
      return IsFootnote(source) ? CapitalsAndAThirdMore(source) : source;
    });
    xqTranslateTestSetLinePairBound(c.pairBound);
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("Not checked: the text box at 72, ") != std::string::npos, c.notChecked) << run.results;
    EXPECT_EQ(run.results.find("lines print over each other") != std::string::npos, c.notChecked) << run.results;
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 2u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:1") > 0, c.notChecked) << run.results;
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:50"), 0) << run.results;
    for (const std::string& f : {in, xliff}) std::remove(f.c_str());
  }
}

// A page whose words hold "field", and form fields whose values do: one
// of its own, one through its parent, one hidden, one holding the word
// only inside a longer one. A field's appearance is no page text: Replace
// Text replaces the page's words and names the shown fields whose values
// hold the word, as a find matches it, leaving them as they are.
TEST_F(ServerTest, ReplaceTextNamesTheFormFieldsWhoseValuesHoldTheWordItLeaves) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string ap = "BT /F1 10 Tf 2 5 Td (Your field here) Tj ET";
  auto widget = [](const std::string& more, int y) {
    return "<< /Type /Annot /Subtype /Widget /Rect [72 " + std::to_string(y) + " 300 " + std::to_string(y + 20) +
           "] /AP << /N 10 0 R >> " + more + " >>";
  };
  const std::string in = WriteTemp(
      "cmd_field_values.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 8 0 R 9 0 R 11 0 R] >> >>",
               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R 9 0 R 11 0 R] >>",
               Stream("BT /F1 12 Tf 72 700 Td (A text field and a fieldset) Tj ET"),
               HelveticaFont(),
               widget("/FT /Tx /T (Name) /V (Your field here)", 600),
               widget("/Parent 8 0 R", 560),
               "<< /FT /Tx /T (Outer) /V (Field of view) /Kids [7 0 R] >>",
               widget("/FT /Tx /T (Hidden) /F 2 /V (field)", 520),
               "<< /Type /XObject /Subtype /Form /BBox [0 0 228 20] /Resources << /Font << /F1 5 0 R >> >> /Length " +
                   std::to_string(ap.size()) + " >>\nstream\n" + ap + "\nendstream",
               widget("/FT /Tx /T (Set) /V (A fieldset)", 480)}));
  struct Case {
    const char* name;
    const char* options;  // children of the Replace
    const char* from;     // children of From beside its Text
    const char* said;     // the note, or none
  } cases[] = {
      {"whole words, any case", "<WholeWords>1</WholeWords>", "",
       "Page 1: \"field\" also stands in the value of the form fields \xE2\x80\x9CName\xE2\x80\x9D and "
       "\xE2\x80\x9COuter\xE2\x80\x9D, which Replace Text leaves as they are (their appearances still show it)"},
      {"whole words, matching case", "<WholeWords>1</WholeWords><MatchCase>1</MatchCase>", "",
       "Page 1: \"field\" also stands in the value of the form field \xE2\x80\x9CName\xE2\x80\x9D, which Replace "
       "Text leaves as it is (its appearance still shows it)"},
      {"inside words too", "<MatchCase>1</MatchCase>", "",
       "Page 1: \"field\" also stands in the value of the form fields \xE2\x80\x9CName\xE2\x80\x9D and "
       "\xE2\x80\x9CSet\xE2\x80\x9D, which Replace Text leaves as they are (their appearances still show it)"},
      {"a look asked for", "<WholeWords>1</WholeWords>", "<FontName>Helvetica</FontName>", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [run, root, results] = RunParsed(Commands(std::string("<Command Name=\"Replace Text\"><Replace>") + c.options +
                                                             "<From><Text>field</Text>" + c.from +
                                                             "</From><To><Text>box</Text></To></Replace></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 2u) << run.results;
    EXPECT_NE(ChildText(results[1], "Replaced"), "0") << run.results;
    if (c.said) {
      EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Warning:50"}) << run.results;
      EXPECT_EQ(ChildText(results[1], "Detail"), c.said) << run.results;
    } else {
      EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
    }
  }
  std::remove(in.c_str());
}

// A Replace of `word` by `to` on `in`, with `options` among the Replace's
// children: its answer is the one note `said` (code 50), or OK without one.
class ReplaceNoteTest : public ServerTest {
 protected:
  void ExpectNote(const std::string& in, const std::string& options, const char* word, const char* to,
                  const char* said) {
    SCOPED_TRACE(word);
    const auto [run, root, results] =
        RunParsed(Commands("<Command Name=\"Replace Text\"><Replace>" + options + "<From><Text>" + word +
                               "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>",
                           in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 2u) << run.results;
    if (said) {
      EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Warning:50"}) << run.results;
      EXPECT_EQ(ChildText(results[1], "Detail"), said) << run.results;
    } else {
      EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
    }
  }
};

// Choice fields: a list box whose options are a string and a pair of the
// value set and the text shown, and a combo box set to one of its own
// options. A word that stands only among a field's options was passed over
// with nothing said ("Found 0", OK); it is named as the options' word, a
// word of the value as the value's.
TEST_F(ReplaceNoteTest, ReplaceTextNamesTheChoiceFieldsWhoseOptionsHoldTheWord) {
  auto widget = [](const std::string& more, int y) {
    return "<< /Type /Annot /Subtype /Widget /Rect [72 " + std::to_string(y) + " 300 " + std::to_string(y + 20) +
           "] " + more + " >>";
  };
  const std::string in = WriteTemp(
      "cmd_field_options.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R] >> >>",
               "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R] >>",
               Stream("BT /F1 12 Tf 72 700 Td (Pick a town) Tj ET"), HelveticaFont(),
               widget("/FT /Ch /T (Towns) /Opt [(Lisbon) [(m) (Madrid)]]", 600),
               widget("/FT /Ch /Ff 131072 /T (Ports) /V (Porto) /Opt [(Porto) (Faro)]", 560)}));
  const struct {
    const char* word;
    const char* said;
  } cases[] = {
      {"Madrid",
       "Page 1: \"Madrid\" also stands among the options of the form field \xE2\x80\x9CTowns\xE2\x80\x9D, which "
       "Replace Text leaves as it is"},
      {"Faro",
       "Page 1: \"Faro\" also stands among the options of the form field \xE2\x80\x9CPorts\xE2\x80\x9D, which "
       "Replace Text leaves as it is"},
      {"Porto",
       "Page 1: \"Porto\" also stands in the value of the form field \xE2\x80\x9CPorts\xE2\x80\x9D, which Replace "
       "Text leaves as it is (its appearance still shows it)"},
      {"Paris", nullptr},
  };
  for (const auto& c : cases) ExpectNote(in, "", c.word, "Rome", c.said);
  std::remove(in.c_str());
}

// Free-text annotations draw their own text over the page: a word only
// they hold was passed over with nothing said ("Found 0", OK). It is named
// with the annotations' places; a hidden one, or another kind of note
// (a pop-up comment's text is not drawn), is not.
TEST_F(ReplaceNoteTest, ReplaceTextNamesTheFreeTextAnnotationsThatHoldTheWord) {
  auto note = [](const std::string& subtype, const std::string& more, int y) {
    return "<< /Type /Annot /Subtype /" + subtype + " /Rect [72 " + std::to_string(y) + " 300 " +
           std::to_string(y + 20) + "] " + more + " >>";
  };
  const std::string in = WriteTemp(
      "cmd_free_text.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R 9 0 R] >>",
               Stream("BT /F1 12 Tf 72 700 Td (Notes on the harbour) Tj ET"), HelveticaFont(),
               note("FreeText", "/Contents (Meet at the quay) /DA (/Helv 10 Tf 0 g)", 600),
               note("FreeText", "/Contents (The quay and the harbour) /DA (/Helv 10 Tf 0 g)", 560),
               note("FreeText", "/F 2 /Contents (Hidden quay) /DA (/Helv 10 Tf 0 g)", 520),
               note("Text", "/Contents (A comment on the quay and the pier)", 480)}));
  const struct {
    const char* word;
    const char* said;
  } cases[] = {
      {"quay",
       "Page 1: \"quay\" also stands in the text of the annotations at 72, 620 and 72, 580, which Replace Text "
       "leaves as they are (their appearances still show it)"},
      {"harbour",
       "Page 1: \"harbour\" also stands in the text of the annotation at 72, 580, which Replace Text leaves as "
       "it is (its appearance still shows it)"},
      {"pier", nullptr},
      {"qua", nullptr},
  };
  for (const auto& c : cases) ExpectNote(in, "<WholeWords>1</WholeWords>", c.word, "dock", c.said);
  std::remove(in.c_str());
}

// The corpus's form of sixteen pages shows "field" four times a page: twice
// in its text, twice in its text fields' appearances. Each page names its
// two fields.
TEST_F(ServerTest, ReplaceTextOnARealFormNamesTheFieldsItLeaves) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("qpdf-overlay-copy-annotations.pdf");
  const auto [run, root, results] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><From><Text>field</Text></From><To><Text>box</Text></To></Replace>"
      "</Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(results.size(), 2u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Replaced"), "32") << run.results;
  int named = 0;
  for (size_t at = 0; (at = run.results.find("\" also stands in the value of the form fields \xE2\x80\x9CText Box 1",
                                              at)) != std::string::npos;
       ++at) {
    ++named;
  }
  EXPECT_EQ(named, 16) << run.results;
  EXPECT_NE(run.results.find("Page 1: \"field\" also stands in the value of the form fields \xE2\x80\x9CText Box "
                             "1\xE2\x80\x9D and \xE2\x80\x9CText Box 2\xE2\x80\x9D"),
            std::string::npos)
      << run.results;
}

// Each word of `words` is in the text (words raised off their line read
// on a line of their own, apart from the words beside them).
void ExpectEachWordIn(const std::string& text, const std::string& words) {
  std::istringstream in(words);
  for (std::string word; in >> word;) EXPECT_NE(text.find(word), std::string::npos) << word << "\n" << text;
}

// One box of two lines in Helvetica, the first holding "note" raised by
// `rise`, or the second when `on_second`; lines `leading` apart. With
// `column`, a second column beside it holds the box to its width.
std::string RaisedNotePdf(int rise, int leading, bool on_second, bool column = false) {
  const std::string raised = std::to_string(rise) + " Ts (note) Tj 0 Ts";
  const std::string lines =
      on_second ? "(Pay a sum in a box on line 9 of a form) Tj 0 -" + std::to_string(leading) + " Td (by a ) Tj " +
                      raised + " ( shown.) Tj"
                : "(Pay a sum in a box on line 9 of a ) Tj " + raised + " ( form) Tj 0 -" + std::to_string(leading) +
                      " Td (by a date shown and keep a copy of it.) Tj";
  const std::string beside =
      column ? "\nBT /F1 10 Tf 320 700 Td (Right column text stands here) Tj 0 -12 Td (and more of it in its column.) Tj ET"
             : "";
  return OnePagePdf("BT /F1 10 Tf 72 700 Td " + lines + " ET" + beside, HelveticaFont());
}

// A replacement can set a box's own lines over each other: a raised match
// grown past its line's end wraps to the start of the next line, where its
// rise takes it into the line above. Replace Text says so as Translate
// Import does, naming the box, and what it names is true; lines that do
// not meet, or met as much before, give no warning. A raised word that
// stood into the line above before and grows into a phrase there prints
// over more of that line: it was answered OK, as its glyphs reach no
// deeper than the word's did. A check its bound cut short says the box
// was not checked.
TEST_F(ServerTest, AReplaceThatSetsABoxsLinesOverEachOtherIsAWarning) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* name;
    int rise, leading;
    bool onSecond;
    const char* to;     // the match's replacement
    int64_t pairBound;  // 0: the usual one
    const char* said;   // the warning's start, or none
  } cases[] = {
      {"raised match wrapped under the line above", 6, 12, false, "NOTE and longer words", 0,
       "Overset by 3.25 points on page 1 in the text box at 72, 713"},
      {"raised a little, lines apart", 3, 14, false, "NOTE and longer words", 0, ""},
      {"not raised", 0, 12, false, "NOTE and longer words", 0, ""},
      {"raised into the line above before, a word as long", 6, 12, true, "mote", 0, ""},
      {"raised into the line above before, a phrase now", 6, 12, true, "NOTE and longer words", 0,
       "Overset by 3.25 points on page 1 in the text box at 72, 707"},
      {"the pair bound reached", 3, 14, false, "NOTE and longer words", 1,
       "Not checked: the text box at 72, 710 on page 1 holds too many glyphs to tell whether its lines print over "
       "each other"},
  };
  struct Restore {
    ~Restore() { xqTLTestSetLinePairBound(0); }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restore restore;
    const std::string in = WriteTemp("raised_note.pdf", RaisedNotePdf(c.rise, c.leading, c.onSecond));
    const std::string out = TempPath("raised_note_out.pdf");
    std::remove(out.c_str());
    xqTLTestSetLinePairBound(c.pairBound);
    const auto [run, root, results] = RunParsed(Commands("<Command Name='Replace Text'><Replace><From><Text>note</Text></From><To><Text>" +
                                                             std::string(c.to) + "</Text></To></Replace></Command>"
                                                             "<Command Name='SavePDF'><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "1") << run.results;
    const std::string detail = ChildText(results[1], "Detail");
    if (*c.said) {
      EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Warning:1"}) << run.results;
      EXPECT_EQ(detail.rfind(c.said, 0), 0u) << run.results;
    } else {
      EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
    }
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
    // The warning is true: words of the two lines meet where none did, or
    // more of them than did.
    const int was = OverprintedPairs(before), now = OverprintedPairs(after);
    if (c.onSecond) {
      EXPECT_GT(was, 0) << PdfText(in);
      EXPECT_EQ(now > was, *c.said != 0) << PdfText(out);
    } else if (c.pairBound == 0) {
      EXPECT_EQ(was == 0 && now > 0, *c.said != 0) << PdfText(out);
    }
    ExpectEachWordIn(PdfText(out), c.to);
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
}

// A drop capital "T" of 48 points beside the four lines of 11 it opens.
std::string DropCapitalContent() {
  return "BT /F1 48 Tf 72 640 Td (T) Tj ET\n"
         "BT /F1 11 Tf 108 676 Td (his release of the Bureau of Labor) Tj 0 -13 Td (Statistics projections, which are) Tj "
         "0 -13 Td (published every two years, is the) Tj -36 -13 Td (second since the recession that began in) Tj ET";
}

// What the capital becomes, and the text a warning then names (none: the
// edit is OK).
struct DropCapitalCase {
  const char* name;
  const char* to;
  const char* over;
};
constexpr DropCapitalCase kDropCapitalCases[] = {
    {"the capital grown over the paragraph", "T T", "prints over the text “Statistics projections"},
    {"a capital as wide", "F", ""},
};

// The edit's answer `result` for case `c` on the drop capital page `in`,
// saved as `out`: warned with `warned` statuses and naming the text it
// now prints over, which it does; or OK, printing over nothing new.
void ExpectDropCapitalAnswer(const DropCapitalCase& c, ezxml_t result, const std::vector<std::string>& warned,
                             const std::string& results, const std::string& in, const std::string& out) {
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  if (*c.over) {
    EXPECT_EQ(Statuses(result), warned) << results;
    const std::string detail = ChildText(result, "Detail");
    EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << detail;
    EXPECT_NE(detail.find(c.over), std::string::npos) << detail;
    EXPECT_GT(OverprintedPairs(after), OverprintedPairs(before)) << PdfText(out);
  } else {
    EXPECT_EQ(Statuses(result), std::vector<std::string>{"OK"}) << results;
    EXPECT_EQ(OverprintedPairs(after), OverprintedPairs(before)) << PdfText(out);
  }
  ExpectEachWordIn(PdfText(out), c.to);
}

// A drop capital beside the paragraph it opens: a longer replacement runs
// along the capital's line over the paragraph's first lines. Its warning
// names the text it now prints over, as Set Font Size names it (the count
// of points alone read as lines held past the box's foot), and what it
// names is true; a replacement as wide prints over nothing and is OK.
TEST_F(ServerTest, AReplaceThatRunsOverTheTextBesideItNamesThatText) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content = DropCapitalContent();
  for (const DropCapitalCase& c : kDropCapitalCases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("drop_capital.pdf", OnePagePdf(content, HelveticaFont()));
    const std::string out = TempPath("drop_capital_out.pdf");
    std::remove(out.c_str());
    const auto [run, root, results] =
        RunParsed(Commands("<Command Name='Replace Text'><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace>"
                           "<From><Text>T</Text></From><To><Text>" +
                               std::string(c.to) +
                               "</Text></To></Replace></Command>"
                               "<Command Name='SavePDF'><File>" +
                               out + "</File></Command>",
                           in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "1") << run.results;
    ExpectDropCapitalAnswer(c, results[1], {"Warning:1"}, run.results, in, out);
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
}

// The same drop capital translated longer: the import's warning names the
// paragraph's text it now prints over after its "Overset by" start, and
// what it names is true; a capital as wide prints over nothing and is OK.
TEST_F(ServerTest, ATranslationThatRunsOverTheTextBesideItNamesThatText) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content = DropCapitalContent();
  for (const DropCapitalCase& c : kDropCapitalCases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("xl_drop_capital.pdf", OnePagePdf(content, HelveticaFont()));
    const std::string xliff = TempPath("xl_drop_capital.xlf"), out = TempPath("xl_drop_capital_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    // The capital's unit is its paragraph's, the capital ahead of the
    // paragraph's style run.
    int units = 0;
    TranslateUnits(xliff, [&](const std::string& source) {
      if (source.rfind("T<", 0) != 0 || source.find("his release") == std::string::npos) return source;
      ++units;
      return std::string(c.to) + source.substr(1);
    });
    ASSERT_EQ(units, 1) << ReadAll(xliff);
    const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    ExpectDropCapitalAnswer(c, results[1], {"Warning:1", "OK"}, run.results, in, out);
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// A translation sets a box's own lines over each other while the box
// fits: the raised word, grown into a phrase, wraps under the line above,
// or, raised into the line above before, prints over more of it. The
// import says so, naming the box; a raised word as long as it was, as far
// into the line above as before, is no warning. The warning names the two
// lines.
TEST_F(ServerTest, ATranslationThatSetsAFittingBoxsLinesOverEachOtherIsAWarning) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const struct {
    const char* name;
    bool onSecond;
    const char* to;    // the raised word's translation
    const char* said;  // the box's warning, or none
  } cases[] = {
      {"a raised phrase wrapped under the line above", false, "NOTE and longer words",
       "Overset by 3.25 points on page 1 in the text box at 72, 713 (A-B): lines “Pay a sum in a box on line 9…” and "
       "“and longer words form by a…” of the box print over each other"},
      {"raised into the line above before, a phrase now", true, "NOTE and longer words",
       "Overset by 3.25 points on page 1 in the text box at 72, 707 (A-B): lines “Pay a sum in a box on line 9…” and "
       "“NOTE and longer words shown.” of the box print over each other"},
      {"raised into the line above before, a word as long", true, "mote", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("xl_raised_note.pdf", RaisedNotePdf(6, 12, c.onSecond, true));
    const std::string xliff = TempPath("xl_raised_note.xlf"), out = TempPath("xl_raised_note_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    int units = 0;
    TranslateUnits(xliff, [&](const std::string& source) {
      const size_t at = source.find(">note<");
      if (at == std::string::npos) return source;
      ++units;
      return source.substr(0, at + 1) + c.to + source.substr(at + 5);
    });
    ASSERT_EQ(units, 1) << ReadAll(xliff);
    const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    ExpectEachWordIn(PdfText(out), c.to);
    if (*c.said) {
      EXPECT_EQ(Statuses(results[1]), (std::vector<std::string>{"Warning:1", "OK"})) << run.results;
      EXPECT_EQ(ChildText(results[1], "Detail"), c.said) << run.results;
    } else {
      EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"OK"}) << run.results;
    }
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// A line in Helvetica 10 and, a line under it, a heading in 14: a box
// each.
std::string LineOverAHeadingPdf() {
  return OnePagePdf("BT /F1 10 Tf 72 700 Td (I would like to join the club.) Tj ET\n"
                    "BT /F1 14 Tf 72 680 Td (Ordinary membership) Tj ET\n",
                    HelveticaFont());
}

// A list item translated far longer grows into the item under it, is set
// smaller as far as its fitting allows and still holds lines back: the
// warning names the box by the id the page gives it and the first words
// it does not show, cut with "…" where the hidden line is long, so that
// the reader knows which text is missing. An item that fits is OK.
TEST_F(ServerTest, ATranslationHeldAtItsRoomNamesItsBoxAndTheWordsNotShown) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string long_item = "I WOULD LIKE TO JOIN THE CLUB";
  for (int i = 0; i < 12; ++i) long_item += " AND I KNOW ITS RULES WELL";
  const struct {
    const char* what;
    std::string to;  // the first item's translation
    bool warned;
  } cases[] = {
      {"grown far past the next item", long_item, true},
      {"as long as it was", "ICH MOECHTE MITGLIED WERDEN.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("xl_list_items.pdf", LineOverAHeadingPdf());
    const std::string xliff = TempPath("xl_list_items.xlf"), out = TempPath("xl_list_items_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    int units = 0;
    TranslateUnits(xliff, [&](const std::string& source) {
      if (source.rfind("I would like", 0) != 0) return source;
      ++units;
      return c.to;
    });
    ASSERT_EQ(units, 1) << ReadAll(xliff);
    // The page's boxes listed after the import, in the same run: the id
    // the warning gives is the one the page answers to.
    const auto [run, root, results] =
        RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                               "</File></Command><Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                               "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                           in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 4u) << run.results;
    if (!c.warned) {
      EXPECT_EQ(Statuses(results[1]), (std::vector<std::string>{"OK"})) << run.results;
      for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
      continue;
    }
    const std::string detail = ChildText(results[1], "Detail");
    // What its shown lines print over may follow, or the size it was set
    // at: the lines not shown print over nothing.
    const std::regex said("Overset by [0-9.]+ points on page 1 in the text box at 72, 7[0-9][0-9] "
                          "\\(([A-Za-z0-9]+-[A-Za-z0-9]+); ([0-9]+) lines? not shown(: |, from )“(.*?)”\\)([:;] .*)?");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(detail, m, said)) << run.results;
    ExpectOversetAsListed(m, results[2], run.results);
    EXPECT_EQ(m[3].str() == ": ", m[2].str() == "1") << detail;
    // The words named are the translation's, from a word's start, and no
    // more than 32 letters: a longer line is cut at a word with "…".
    std::string words = m[4].str();
    const std::string ellipsis = "…";
    if (words.size() > ellipsis.size() && words.compare(words.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0) {
      words.erase(words.size() - ellipsis.size());
    }
    ASSERT_FALSE(words.empty()) << detail;
    EXPECT_LE(words.size(), 32u) << detail;
    const size_t at = c.to.find(words);
    ASSERT_NE(at, std::string::npos) << detail;
    EXPECT_TRUE(at == 0 || c.to[at - 1] == ' ') << detail;
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// A real report's units in capitals and half as long again: on its last
// page the footnotes, raised numbers and all, are set smaller to fit. Each
// line stays level, and no line runs into the next note's: the fit moved
// each raised number as far as its raised glyph stood and raised it again,
// and the words after it on its line sank with it, by half a point at the
// line's end, onto the next line; the import named that box. Now the box
// prints over nothing and nothing names it. (Each note is one unit, set at
// one pitch: three fifths longer, the second note's text needs a line more
// than the page's foot leaves, and is said to be overset.)
TEST_F(ServerTest, FootnotesOfAnImportSetSmallerStayLevelAndClearOfEachOther) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("tabula-us-001.pdf");
  const std::string xliff = TempPath("xl_us001.xlf"), out = TempPath("xl_us001_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  TranslateUnits(xliff, [](const std::string& source) { return CapitalsAndLonger(source, 15); });
  const ServerRun run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  // Set smaller, the box says so; nothing else names it.
  const std::string named = "on page 3 in the text box at 53, 112<";
  for (size_t at = run.results.find(named); at != std::string::npos; at = run.results.find(named, at + 1)) {
    const size_t open = run.results.rfind('>', at);
    EXPECT_EQ(run.results.compare(open + 1, 21, "Font size reduced to "), 0) << run.results;
  }
  // The notes at the foot of the page's first column, as pdftotext reads
  // them.
  std::vector<test::WordBox> notes;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page == 2 && w.xMax < 220 && w.yMin > 675 && w.yMax < 740) notes.push_back(w);
  }
  ASSERT_GT(notes.size(), 20u);
  EXPECT_EQ(OverprintedPairs(notes, 0.5), 0);
  // The words of a line (the note numbers apart, smaller and raised) end
  // at one foot.
  int level_lines = 0;
  for (const test::WordBox& a : notes) {
    if (a.yMax - a.yMin < 4) continue;  // a note's number
    for (const test::WordBox& b : notes) {
      if (b.yMax - b.yMin < 4 || std::fabs(a.yMax - b.yMax) > 1.5) continue;
      EXPECT_NEAR(a.yMax, b.yMax, 0.05) << a.text << " " << b.text;
    }
    ++level_lines;
  }
  EXPECT_GT(level_lines, 20);
  for (const std::string& f : {xliff, out}) std::remove(f.c_str());
}

// A page of one line of body text and a note of four lines of 7-point
// Courier 8.5 points apart (`last_gap` before its last), its first line at
// 72 650 opened by `number` (the operators that show the note's number and
// set the text's font and place after it).
const char* const kRaisedNoteLines[] = {" The estimates in this report, which may",
                                        "be shown in text, figures, and tables, are",
                                        "based on responses from a sample of the",
                                        "population and may differ from actual values."};

std::string RaisedNotePdf(const std::string& number, float last_gap, const char* const* lines = kRaisedNoteLines) {
  std::string content = "BT /F1 10 Tf 72 700 Td (The body text of the page ends here.) Tj ET\nBT\n";
  content += number + " (" + lines[0] + ") Tj\n";
  float y = 650;
  for (int k = 1; k < 4; ++k) {
    y -= k == 3 ? last_gap : 8.5f;
    content += "1 0 0 1 72 " + std::to_string(y) + " Tm (" + lines[k] + ") Tj\n";
  }
  content += "ET\n";
  return OnePagePdf(content, CourierFont());
}

// A note of four lines 8.5 points apart whose first line opens with its
// number, set smaller and raised (by a matrix of its own or by the text
// rise): the first line's baseline was its number's, 2.3 points higher,
// the first two lines read a pitch of their own, and the note was parted
// after its second line. It is one unit now; a gap of 14 points before its
// last line still parts it there, and an unraised number changes nothing.
TEST_F(ServerTest, ANoteOpeningWithItsRaisedNumberIsOneParagraph) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const struct {
    const char* name;
    const char* number;  // how the first line opens, at 72 650
    float last_gap;      // the pitch before the last line
    std::vector<std::string> units;  // each unit's first word
  } cases[] = {
      {"raised by a matrix", "/F1 4.5 Tf 1 0 0 1 72 652.3 Tm (9) Tj /F1 7 Tf 1 0 0 1 74.7 650 Tm", 8.5f, {"9"}},
      {"raised by the text rise", "/F1 4.5 Tf 1 0 0 1 72 650 Tm 2.3 Ts (9) Tj 0 Ts /F1 7 Tf", 8.5f, {"9"}},
      {"not raised", "/F1 7 Tf 1 0 0 1 72 650 Tm (9) Tj", 8.5f, {"9"}},
      {"a wider gap before the last line", "/F1 4.5 Tf 1 0 0 1 72 652.3 Tm (9) Tj /F1 7 Tf 1 0 0 1 74.7 650 Tm",
       14.0f, {"9", "population"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("raised_note.pdf", RaisedNotePdf(c.number, c.last_gap));
    const std::string xliff = TempPath("raised_note.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    std::vector<std::string> units;
    TranslateUnits(xliff, [&](const std::string& source) {
      std::string plain;
      bool tag = false;
      for (char ch : source) {
        if (ch == '<') tag = true;
        if (!tag) plain += ch;
        if (ch == '>') tag = false;
      }
      if (plain.find("body text") == std::string::npos) units.push_back(plain.substr(0, plain.find(' ')));
      return source;
    });
    EXPECT_EQ(units, c.units) << ReadAll(xliff);
    for (const std::string& f : {in, xliff}) std::remove(f.c_str());
  }
}

// The same note, its lines filling its measure, its number raised by a
// matrix of its own or by the text rise: the words an edit moves into its
// first line, or out of it onto the next, stand on the baseline of the
// line they go to. The first line's
// baseline was its number's, 2.3 points higher, and the reflow read each
// word's height from it: a word pulled up into that line (a shorter word
// before it) stood 2.3 points high, one pushed out of it (a longer word)
// 2.3 points low; a translation's text was set low after the first line
// and raised again by a pass of its own. A translation after a number
// raised by the text rise stood the whole note, number too, 2.3 points
// high. The number stays as raised as it was.
TEST_F(ServerTest, WordsMovedIntoOrOutOfALineLedByARaisedNumberStandOnItsBaseline) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // Each line ends at 72 + 41 Courier advances of 4.2 points.
  const char* const lines[] = {" The estimates in this report, which may", "be shown in text, figures and tables, are",
                               "based on the responses from a sample of a", "population and may differ from values."};
  const char* matrix = "/F1 4.5 Tf 1 0 0 1 72 652.3 Tm (9) Tj /F1 7 Tf 1 0 0 1 76.2 650 Tm";
  const char* text_rise = "/F1 4.5 Tf 1 0 0 1 72 650 Tm 2.3 Ts (9) Tj 0 Ts /F1 7 Tf 1 0 0 1 76.2 650 Tm";
  const struct {
    const char* name;
    const char* number;
    bool import;      // by Translate Import, else by Replace Text
    const char* to;   // what "estimates" becomes
    const char* moved;  // a word that goes to the other line
    bool intoFirst;   // it goes into the first line (else out of it)
  } cases[] = {
      {"a shorter word", matrix, false, "sums", "be", true},
      {"a longer word", matrix, false, "estimates and counts", "may", false},
      {"a shorter word, raised by the text rise", text_rise, false, "sums", "be", true},
      {"a longer word, raised by the text rise", text_rise, false, "estimates and counts", "may", false},
      {"a shorter translation", matrix, true, "SUMS", "BE", true},
      {"a longer translation", matrix, true, "ESTIMATES AND COUNTS", "MAY", false},
      {"a shorter translation, raised by the text rise", text_rise, true, "SUMS", "BE", true},
      {"a longer translation, raised by the text rise", text_rise, true, "ESTIMATES AND COUNTS", "MAY", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("raised_note_moved.pdf", RaisedNotePdf(c.number, 8.5f, lines));
    const std::string xliff = TempPath("raised_note_moved.xlf"), out = TempPath("raised_note_moved_out.pdf");
    std::string commands;
    if (c.import) {
      ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
      int notes = 0;
      TranslateUnits(xliff, [&](const std::string& source) {
        const size_t at = source.find("estimates");
        if (at == std::string::npos) return source;
        ++notes;
        std::string upper = source;
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        // Only the text is set in capitals, not the markup.
        std::string mixed;
        bool tag = false;
        for (size_t k = 0; k < source.size(); ++k) {
          if (source[k] == '<') tag = true;
          mixed += tag ? source[k] : upper[k];
          if (source[k] == '>') tag = false;
        }
        return mixed.replace(at, std::strlen("estimates"), c.to);
      });
      ASSERT_EQ(notes, 1) << ReadAll(xliff);
      commands = "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>";
    } else {
      commands = std::string("<Command Name=\"Replace Text\"><Replace><From><Text>estimates</Text></From><To><Text>") +
                 c.to + "</Text></To></Replace></Command>";
    }
    const ServerRun run =
        Run(Commands(commands + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    // pdftotext puts a word's foot as far below its baseline (page space)
    // as the font reaches: read from the first line's text as it was.
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
    // The note's words, under the body text's line.
    const auto find = [](const std::vector<test::WordBox>& words, const std::string& text) {
      const auto it = std::find_if(words.begin(), words.end(),
                                   [&](const test::WordBox& w) { return w.text == text && w.yMin > 792 - 660; });
      return it == words.end() ? nullptr : &*it;
    };
    const test::WordBox* first = find(before, "The");
    const test::WordBox* number_was = find(before, "9");
    const test::WordBox* number = find(after, "9");
    ASSERT_TRUE(first && number_was && number) << PdfText(out);
    const double foot = first->yMax - (792 - 650);
    // The number as raised above the first line's text as it was.
    EXPECT_NEAR(number->yMax, number_was->yMax, 0.1) << PdfText(out);
    // Every word of the note on one of its lines' baselines, 8.5 points
    // apart from the first's.
    int words = 0;
    for (const test::WordBox& w : after) {
      if (w.yMin < 792 - 660 || w.text == "9") continue;
      const double baseline = 792 - (w.yMax - foot);
      const double line = std::round((650 - baseline) / 8.5);
      EXPECT_NEAR(baseline, 650 - 8.5 * line, 0.1) << w.text << "\n" << PdfText(out);
      ++words;
    }
    EXPECT_GE(words, 30);
    // The word looked for went over the first line's end.
    const test::WordBox* moved = find(after, c.moved);
    ASSERT_TRUE(moved) << PdfText(out);
    EXPECT_EQ(std::fabs(moved->yMax - first->yMax) < 1, c.intoFirst) << PdfText(out);
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// tabula-us-001's first page, "the" made "THE" all over: note 9's first
// line, led by its raised number, takes "may" from the next line; it stood
// 2.3 points above the line's other words. Every word of the line stands
// on one baseline, the number as far above it as it stood.
TEST_F(ServerTest, AWordPulledIntoATabulaNotesFirstLineStandsOnItsBaseline) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("tabula-us-001.pdf");
  const std::string out = TempPath("us001_THE.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>the</Text></From><To><Text>"
                                     "THE</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" +
                                         out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  // The number, at the left of the page's middle column, and the words of
  // its line up to that column's end.
  const auto note_line = [](const std::vector<test::WordBox>& words, test::WordBox* number) {
    std::vector<test::WordBox> line;
    const auto it = std::find_if(words.begin(), words.end(), [](const test::WordBox& w) {
      return w.page == 0 && w.text == "9" && w.xMin > 238 && w.xMin < 240.5;
    });
    if (it == words.end()) return line;
    *number = *it;
    for (const test::WordBox& w : words) {
      if (w.page == 0 && w.xMin > it->xMax && w.xMin < 400 && std::fabs(w.yMin - it->yMin) < 5) line.push_back(w);
    }
    return line;
  };
  test::WordBox number_was{}, number{};
  const std::vector<test::WordBox> was = note_line(test::PdfWordBoxes(in), &number_was);
  const std::vector<test::WordBox> now = note_line(test::PdfWordBoxes(out), &number);
  ASSERT_GE(was.size(), 5u);
  ASSERT_GE(now.size(), 5u) << PdfText(out);
  EXPECT_TRUE(std::any_of(now.begin(), now.end(), [](const test::WordBox& w) { return w.text == "may"; }))
      << PdfText(out);
  for (const test::WordBox& w : now) EXPECT_NEAR(w.yMax, now.front().yMax, 0.1) << w.text;
  EXPECT_NEAR(now.front().yMax - number.yMax, was.front().yMax - number_was.yMax, 0.1);
  std::remove(out.c_str());
}

// Two paragraphs, in 9 and 8 point, over a picture in a frame of a
// quarter point, close over a footer. The second paragraph's replacement
// pushes the figure down; the first's then pushes the second and the
// figure again, by what the room kept four points above the footer
// allows, which is measured from the frame's box. Moved the first time,
// that box took half a point past the stroke where it had a quarter of
// that, the second push fell short, and the first paragraph was set at
// 95 % of its size, with the result OK. Its box keeps the stroke's reach
// as read, and the paragraph its size.
TEST_F(ServerTest, AParagraphPushingAFramedPictureAgainKeepsItsSize) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string content;
  const char* first[] = {"The quick brown fox jumps over the lazy dog and then the fox runs",
                         "away from the farm where the dog sleeps under the old oak tree in",
                         "the shade of the afternoon sun."};
  const char* second[] = {"A second paragraph tells the rest of the story about the farm and",
                          "the animals that live there through the seasons."};
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 9 Tf 1 0 0 1 36 " + std::to_string(400 - 11 * k) + " Tm (" + first[k] + ") Tj ET\n";
  }
  for (int k = 0; k < 2; ++k) {
    content += "BT /F1 8 Tf 1 0 0 1 36 " + std::to_string(350 - 11 * k) + " Tm (" + second[k] + ") Tj ET\n";
  }
  content +=
      "q 280 0 0 266.05 40 53.95 cm /Im0 Do Q\n"
      "0 0 0 0.25 K 0.25 w 4 M 40 53.95 280 266.05 re S\n"
      "BT /F1 6 Tf 1 0 0 1 300 36 Tm (Page 6) Tj ET\n";
  const std::string in = WriteTemp(
      "cmd_framed.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 450] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> /XObject << /Im0 6 0 R >> >> >>",
               Stream(content), HelveticaFont(),
               Stream(std::string("\x80\x40\x40\x80"),
                      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8")}));
  // The first paragraph's words, above y 100 from the page's top.
  auto words_of_first = [](const std::vector<test::WordBox>& words) {
    std::vector<test::WordBox> out;
    for (const test::WordBox& w : words) {
      if (w.yMax < 95) out.push_back(w);
    }
    return out;
  };
  const std::vector<test::WordBox> before = words_of_first(test::PdfWordBoxes(in));
  ASSERT_FALSE(before.empty());
  const double height = before.front().yMax - before.front().yMin;
  const std::string out = TempPath("cmd_framed_out.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><From><Text>second paragraph</Text></From><To><Text>second and "
      "rather longer paragraph of this small page, set in a smaller size than the first one above it, and it</Text>"
      "</To></Replace><Replace><From><Text>brown fox</Text></From><To><Text>brown and very quick fox from the dark "
      "woods beyond the river and the hills, where the old mill stands by the road,</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
  const std::vector<test::WordBox> after = words_of_first(test::PdfWordBoxes(out));
  ASSERT_GT(after.size(), before.size());
  for (const test::WordBox& w : after) EXPECT_NEAR(w.yMax - w.yMin, height, 0.05) << w.text;
  EXPECT_NE(PdfText(out).find("where the old mill stands by the road,"), std::string::npos) << PdfText(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A white paper's page: paragraphs over a figure in a thin frame (a
// quarter point wide) and a footer below. Each longer replacement pushes
// what lies below down a little; the room kept above the footer is
// measured from the frame's box. Moved, that box took half a point past
// the stroke at every side, so the last push fell short and the paragraph
// that made it was set at 95 % of its size, its lines broken anew, with
// the result OK. The paragraph keeps its size, and no words of the page
// run into each other; the gaps the pushes close for want of room are
// told.
TEST_F(ServerTest, AParagraphPushingAFramedFigureDownKeepsItsSize) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("pdfcpu-RA_CI.pdf"), out = TempPath("push_frame_out.pdf");
  // The paragraph: its three lines from "This Dockerfile will pull".
  auto paragraph = [](const std::vector<test::WordBox>& words) {
    std::vector<test::WordBox> lines;
    for (const test::WordBox& w : words) {
      if (w.page == 5 && w.yMin > 395 && w.yMin < 440) lines.push_back(w);
    }
    return lines;
  };
  const std::vector<test::WordBox> before = paragraph(test::PdfWordBoxes(in));
  ASSERT_FALSE(before.empty());
  const double height = before.front().yMax - before.front().yMin;
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>the</Text></From><To><Text>"
                                     "THE longer word</Text></To></Replace></Command>"
                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  // Nothing on the page is lost, overset or set smaller: the gaps between
  // its paragraphs that the pushes had no room to keep are told, and the
  // pushes themselves, and only they.
  for (size_t at = run.results.find("page 6"); at != std::string::npos; at = run.results.find("page 6", at + 1)) {
    const size_t start = run.results.rfind("<Detail", at);
    ASSERT_NE(start, std::string::npos) << run.results;
    const size_t text = run.results.find('>', start) + 1;
    const bool gap = run.results.compare(text, 21, "Moved: the gap betwee") == 0;
    const bool push = run.results.compare(text, 7, "Moved: ") == 0 &&
                      run.results.find(" pushed down ", text) < run.results.find("</Detail>", text);
    EXPECT_TRUE(gap || push) << run.results.substr(start, at - start);
  }
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  const std::vector<test::WordBox> after = paragraph(words);
  ASSERT_GT(after.size(), before.size());
  for (const test::WordBox& w : after) EXPECT_NEAR(w.yMax - w.yMin, height, 0.05) << w.text;
  std::vector<test::WordBox> page;
  for (const test::WordBox& w : words) {
    if (w.page == 5) page.push_back(w);
  }
  EXPECT_EQ(OverprintedPairs(page, 0.5), 0);
  std::remove(out.c_str());
}

// A paragraph over a note in a rounded frame: the note's fill and the
// frame's dashed top edge begin within a point over the paragraph box's
// foot, the path of the frame's corners and sides is painted from there
// too but its box reaches higher. A longer replacement that asked for room
// below moved the fill, the edges, the note and all below it down, and
// left the corners and sides where they stood: the frame came apart. Now
// nothing moves; what does not fit is reported.
TEST_F(ServerTest, AGrowingParagraphLeavesAFrameItWouldTakeApartWhereItStands) {
  if (!Tools() || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
  // The frame: an inch under the paragraph's last line, 359 wide and 33
  // tall, its corners rounded by curves.
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (The first line of a paragraph set above a framed note) Tj 0 -12 Td (and its second "
      "line that runs on to the right margin) Tj 0 -12 Td (and a last line of the paragraph.) Tj ET\n"
      "0.8 1 0.6 rg q 1 0 0 1 81.063 673.28 cm 0 0 m -8.504 0 -8.504 -8.504 v -8.504 -24.834 l "
      "-8.504 -33.338 0 -33.338 v 351.496 -33.338 l 360 -33.338 360 -24.834 v 360 -8.504 l 360 0 351.496 0 v h f Q\n"
      "0 0.6 0 RG 1 w [5.669 5.669] 0 d q 1 0 0 1 424.055 673.28 cm 0 0 m -337.323 0 l S Q\n"
      "q 1 0 0 1 89.567 639.942 cm 0 0 m 337.323 0 l S Q [] 0 d\n"
      "q 1 0 0 1 73.286 668.59 cm 0 0 m -0.452 -1.029 -0.727 -2.284 -0.727 -3.814 c -0.727 -9.145 l "
      "-0.727 -14.814 m -0.727 -20.145 l -0.727 -21.976 0.123 -23.939 v 3.963 -27.922 m "
      "4.992 -28.373 6.247 -28.648 7.777 -28.648 c 10.612 -28.648 l 356.438 -28.648 m 359.273 -28.648 l "
      "361.104 -28.648 363.068 -27.799 v 367.05 -23.958 m 367.502 -22.93 367.777 -21.675 367.777 -20.145 c "
      "367.777 -14.814 l 367.777 -9.145 m 367.777 -3.814 l 367.777 -1.983 366.927 -0.02 v 363.087 3.963 m "
      "362.058 4.415 360.803 4.69 359.273 4.69 c 356.438 4.69 l 10.612 4.69 m 7.777 4.69 l 5.946 4.69 3.983 3.84 v "
      "S Q\n"
      "0 g BT /F2 9 Tf 82 650 Td (A note set in its own frame under the paragraph.) Tj ET\n"
      "BT /F1 10 Tf 72 560 Td (A paragraph below the note, as the page goes on.) Tj ET\n";
  const std::string in = WriteTemp(
      "torn_frame.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
               "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"}));
  const std::string out = TempPath("torn_frame_out.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><From><Text>last line</Text></From><To><Text>last line, made a good "
      "deal longer by the edit, which sets more words in it than the line can hold, so that the paragraph runs on "
      "over two more lines of its box and asks for room below it, where the</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_NE(run.results.find("Overset by "), std::string::npos) << run.results;
  auto note = [](const std::vector<test::WordBox>& words) {
    for (const test::WordBox& w : words) {
      if (w.text == "note" && w.xMin < 150) return w;
    }
    return test::WordBox{};
  };
  const test::WordBox was = note(test::PdfWordBoxes(in)), now = note(test::PdfWordBoxes(out));
  ASSERT_FALSE(was.text.empty());
  ASSERT_FALSE(now.text.empty()) << PdfText(out);
  EXPECT_NEAR(now.yMin, was.yMin, 0.5) << run.results;
  // Under the frame's foot (640) the page is white: the fill moved 32
  // points down reached to 607.
  const test::GrayPage page = test::PopplerGrayPage(out);
  ASSERT_EQ(page.width, 612);
  ASSERT_EQ(page.height, 792);
  for (int y : {792 - 630, 792 - 615}) {
    for (int x : {120, 200, 300}) {
      EXPECT_GT(page.At(x, y), 250) << x << ", " << y;
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A panel framed as a table of one column whose rows are drawn a row at a
// time, as converters draw them: a top and a bottom rule, and each row's
// sides a rule in a clip of its own. A longer replacement wraps the
// heading in the first row: the rows below and the paragraph in them go
// down, the first row's sides lengthen to meet them, and nothing is
// hidden. Read wrong, the second row's sides went down without their
// clips and were cut away where they went (on a real page the push was
// refused for it, the subheading set under the second row's fill), or
// stayed, the frame open beside the moved paragraph. A frame of four
// whole rules is stretched the same way.
TEST_F(ServerTest, AHeadingGrownInAFramedPanelPushesItsRowsDownAndKeepsTheFrameWhole) {
  if (!Tools() || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
  // A side's rule, 2 wide, from y0 down to y1, in a clip about it.
  const auto side = [](float x, float y0, float y1) {
    char s[160];
    std::snprintf(s, sizeof s, "q %.2f %.2f 6 %.2f re W n %.2f %.2f m %.2f %.2f l S Q\n", x - 3, y1, y0 - y1, x, y0, x,
                  y1);
    return std::string(s);
  };
  const std::string text =
      "0 g BT /F2 10 Tf 232 238 Td (Suggestions for Improving the Service) Tj ET\n"
      "BT /F2 10 Tf 250 222 Td (An Advocacy Panel) Tj ET\n"
      "BT /F1 10 Tf 47 196 Td 12 TL (Have a suggestion for improving our work and do not know whom to ask? A panel of "
      "citizen) Tj T* (volunteers listens to taxpayers, finds their issues, and makes suggestions for better service "
      "and) Tj T* (customer satisfaction. Its members come from each state, from a district and from a territory.) "
      "Tj T* (Call or write to reach it at any time of day.) Tj ET\n";
  const std::string top = "2 w 0 G 42 254 m 572 254 l S\n", bottom = "42 134 m 572 134 l S\n";
  // The second row filled white between its sides, or over their inner
  // halves.
  const auto rows = [&](const std::string& fill) {
    return top + side(43, 255, 207) + side(571, 255, 207) + "q " + fill + " re W n 1 g " + fill + " re f Q\n" +
           side(43, 207.5f, 156) + side(571, 207.5f, 156) + side(43, 156.5f, 133) + side(571, 156.5f, 133) + bottom;
  };
  const struct {
    const char* name;
    std::string frame;
  } cases[] = {
      {"sides a row at a time", rows("44 156 526 51")},
      {"sides a row at a time, the fill over them", rows("43 156 528 51")},
      {"four rules", top + "43 255 m 43 133 l S\n571 255 m 571 133 l S\n" + bottom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp(
        "panel_rows.pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                 Stream(c.frame + text),
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>"}));
    const std::string out = TempPath("panel_rows_out.pdf");
    const ServerRun run = Run(Commands(
        "<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords><Replace><From><Text>the"
        "</Text></From><To><Text>THE longer word of a heading</Text></To></Replace></Command>"
        "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_EQ(run.results.find("Hidden"), std::string::npos) << run.results;
    EXPECT_EQ(run.results.find("Overset"), std::string::npos) << run.results;
    EXPECT_EQ(run.results.find("reduced"), std::string::npos) << run.results;
    const auto find = [](const std::vector<test::WordBox>& words, const std::string& text) {
      for (const test::WordBox& w : words) {
        if (w.text == text) return w;
      }
      return test::WordBox{};
    };
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
    const test::WordBox have = find(before, "Have"), moved = find(after, "Have"), sub = find(after, "Advocacy");
    ASSERT_FALSE(moved.text.empty()) << PdfText(out);
    ASSERT_FALSE(sub.text.empty()) << PdfText(out);
    // Down by a line of the heading at the least, the subheading over it.
    const double down = moved.yMin - have.yMin;
    EXPECT_GT(down, 9) << run.results;
    EXPECT_LT(sub.yMax, moved.yMin);
    // The sides run unbroken from the top rule to the bottom one, moved
    // down as far as the paragraph; the old foot is blank between them.
    const test::GrayPage page = test::PopplerGrayPage(out);
    ASSERT_EQ(page.height, 792);
    const int foot = 792 - 134 + int(std::lround(down));
    for (int x : {42, 570}) {
      int open = 0, first = 0;
      for (int y = 792 - 253; y < foot - 1; ++y) {
        if (page.At(x, y) >= 100 && open++ == 0) first = y;
      }
      EXPECT_EQ(open, 0) << "the side at " << x << " open from " << first;
    }
    EXPECT_LT(page.At(300, foot), 100) << "the bottom rule moved";
    EXPECT_GT(page.At(300, 792 - 134), 200) << "no bottom rule left behind";
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// An encrypted file whose streams and strings go unencrypted but for its
// embedded files (crypt filters by name), with a file attachment whose
// appearance names the page's font without holding it: its words in
// capitals keep the attachment's label on the saved page, every status OK.
TEST_F(ServerTest, AnEncryptedFileTranslatedKeepsItsAttachmentsLabel) {
  KYV_REQUIRE_CORPUS();
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftotext missing";
  const std::string in = testing::CorpusPath("qpdf-nontrivial-crypt-filter.pdf");
  ASSERT_NE(PdfText(in).find("Click for attachment2"), std::string::npos);
  const std::string xliff = TempPath("xl_crypt.xlf"), out = TempPath("xl_crypt_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  TranslateUnits(xliff, [](const std::string& source) {
    std::string u = source;
    for (char& ch : u) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return u;
  });
  const ServerRun run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  auto root = ParseResults(run.results);
  for (ezxml_t r : Results(root.get())) EXPECT_EQ(Statuses(r), std::vector<std::string>{"OK"}) << run.results;
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("POTATO"), std::string::npos) << text;
  EXPECT_EQ(text.find("Potato"), std::string::npos) << text;
  EXPECT_NE(text.find("Click for attachment2"), std::string::npos) << text;
  for (const std::string& f : {xliff, out}) std::remove(f.c_str());
}

// A form's label in a text box with its field's widget beside it, on the
// label's line (the widget an annotation, no page text), and a second
// label whose field is below it.
std::string FormLabelsPdf(const std::string& widget_flags) {
  const std::string content = "BT /F1 10 Tf 72 700 Td (Name of the person) Tj ET\n"
                              "BT /F1 10 Tf 72 620 Td (Place of birth and date) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R 7 0 R] >> >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R] >>",
                  Stream(content),
                  CourierFont(),
                  "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [200 696 400 712] " + widget_flags + " >>",
                  "<< /Type /Annot /Subtype /Widget /FT /Tx /T (place) /Rect [72 560 400 576] " + widget_flags +
                      " >>"});
}

// A label whose translation grows over its field's widget prints over the
// field: the import says so, naming the box, as for text grown over
// another box. A label kept as wide, or a widget that is hidden, is none.
TEST_F(ServerTest, ALabelGrownOverAFormFieldsWidgetIsReportedOverset) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* what;
    const char* name;  // the first label's translation
    const char* flags;
    bool warned;
  } cases[] = {
      {"grown over the widget", "NAME AND TITLE OF THE PERSON", "/F 4", true},
      {"as wide as it was", "NAME OF THE PERSON", "/F 4", false},
      {"grown over a hidden widget", "NAME AND TITLE OF THE PERSON", "/F 6", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("xl_widget.pdf", FormLabelsPdf(c.flags));
    const std::string xliff = TempPath("xl_widget.xlf"), out = TempPath("xl_widget_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    bool found = false;
    TranslateUnits(xliff, [&](const std::string& source) {
      if (source != "Name of the person") {
        std::string u = source;
        for (char& ch : u) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        return u;
      }
      found = true;
      return std::string(c.name);
    });
    ASSERT_TRUE(found) << ReadAll(xliff);
    const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:1"), c.warned ? 1 : 0) << run.results;
    if (c.warned) {
      const std::string detail = ChildText(results[1], "Detail");
      EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << detail;
      EXPECT_NE(detail.find(" points on page 1 in the text box at 72, "), std::string::npos) << detail;
    }
    // The warning is true: the label's text now reaches into the widget
    // (x 200 on, the line's height from the page's top 80 to 96).
    bool into = false;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      into = into || (w.xMax > 201 && w.yMin < 96 && w.yMax > 80);
    }
    EXPECT_EQ(into, std::string(c.name).size() > 20);
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// A page of lines in Courier 10 (6 points a letter) and the form's
// widgets, each an annotation dictionary (objects 6 on), every one also a
// field of the form; `more` objects follow them (a parent field).
std::string FormPagePdf(const std::string& content, const std::vector<std::string>& widgets,
                        const std::vector<std::string>& more = {}) {
  std::string refs;
  for (size_t k = 0; k < widgets.size(); ++k) refs += (k ? " " : "") + std::to_string(6 + k) + " 0 R";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + refs + "] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> /Annots [" + refs + "] >>",
      Stream(content),
      CourierFont()};
  objects.insert(objects.end(), widgets.begin(), widgets.end());
  objects.insert(objects.end(), more.begin(), more.end());
  return MakePdf(objects);
}

// A translation that newly prints over a form field's widget names the
// field (its full name, else where it stands) and the paragraph over it.
// A field the text already printed over before is not reported, whatever
// more of it the text now covers; nor is one the page does not show. A
// widget beside a paragraph's short last line, within where the
// paragraph's text reached before, is covered anew all the same when that
// line grows over it.
TEST_F(ServerTest, ATranslationNewlyOverAFormFieldNamesTheFieldAndItsParagraph) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // "Name of the person" from 72 to 180 at 700; a paragraph of three lines
  // from 640 down, its last "here." (to 102) under two to 246, held in
  // by a column beside it from 324.
  const std::string content = "BT /F1 10 Tf 72 700 Td (Name of the person) Tj ET\n"
                              "BT /F1 10 Tf 72 640 Td (The person who signs the form) Tj ET\n"
                              "BT /F1 10 Tf 72 628 Td (writes the date and the place) Tj ET\n"
                              "BT /F1 10 Tf 72 616 Td (here.) Tj ET\n"
                              "BT /F1 10 Tf 324 640 Td (Across the page a column) Tj ET\n"
                              "BT /F1 10 Tf 324 628 Td (begins with other words) Tj ET\n"
                              "BT /F1 10 Tf 324 616 Td (and ends on this line.) Tj ET\n";
  struct Case {
    const char* what;
    std::vector<std::string> widgets;
    std::vector<std::string> more;
    const char* from;  // the unit translated
    const char* to;
    const char* field;  // how the warning names the field; null for none
  } cases[] = {
      {"beside the label, named",
       {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [200 696 400 712] /F 4 >>"},
       {},
       "Name of the person",
       "NAME AND TITLE OF THE PERSON",
       "“name”"},
      {"a kid of a named field",
       {"<< /Type /Annot /Subtype /Widget /Parent 7 0 R /T (first) /Rect [200 696 400 712] /F 4 >>"},
       {"<< /FT /Tx /T (person) /Kids [6 0 R] >>"},
       "Name of the person",
       "NAME AND TITLE OF THE PERSON",
       "“person.first”"},
      // A damaged form whose field is its own parent: the name is read up
      // to a bound, never for ever.
      {"its own parent",
       {"<< /Type /Annot /Subtype /Widget /FT /Tx /Parent 6 0 R /T (loop) /Rect [200 696 400 712] /F 4 >>"},
       {},
       "Name of the person",
       "NAME AND TITLE OF THE PERSON",
       "“loop.loop.loop"},
      {"without a name", {"<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [200 696 400 712] /F 4 >>"}, {},
       "Name of the person", "NAME AND TITLE OF THE PERSON", "at 200, 712"},
      {"already under the label",
       {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [150 696 400 712] /F 4 >>"},
       {},
       "Name of the person",
       "NAME AND TITLE OF THE PERSON",
       nullptr},
      {"not shown on screen",
       {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [200 696 400 712] /F 36 >>"},
       {},
       "Name of the person",
       "NAME AND TITLE OF THE PERSON",
       nullptr},
      {"not reached",
       {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [200 696 400 712] /F 4 >>"},
       {},
       "Name of the person",
       "NAME OF THE PERSON",
       nullptr},
      {"beside a paragraph's last line",
       {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (sign) /Rect [120 613 240 624] /F 4 >>"},
       {},
       "The person who signs the form writes the date and the place here.",
       "THE PERSON WHO SIGNS THE FORM WRITES THE DATE AND THE PLACE OF THE SIGNING IN FULL, HERE AND THERE.",
       "“sign”"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp("xl_widget_named.pdf", FormPagePdf(content, c.widgets, c.more));
    const std::string xliff = TempPath("xl_widget_named.xlf"), out = TempPath("xl_widget_named_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    std::string unit;
    TranslateUnits(xliff, [&](const std::string& source) {
      if (source != c.from) return source;
      unit = source;
      return std::string(c.to);
    });
    ASSERT_FALSE(unit.empty()) << ReadAll(xliff);
    const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:1"), c.field ? 1 : 0) << run.results;
    if (c.field) {
      const std::string detail = ChildText(results[1], "Detail");
      EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << detail;
      EXPECT_NE(detail.find(std::string("prints over the form field ") + c.field), std::string::npos) << detail;
      // The paragraph by its unit's id and its opening words.
      const std::string opening = std::string(c.to).substr(0, 20);
      EXPECT_NE(detail.find("“" + opening), std::string::npos) << detail;
      EXPECT_NE(detail.find(": paragraph "), std::string::npos) << detail;
    }
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// A replacement that grows a label over its field's widget is a warning
// naming the field and the paragraph, not OK; one that stays short of it,
// or a widget the label already printed over, is OK.
TEST_F(ServerTest, AReplacementGrownOverAFormFieldsWidgetIsAWarningNamingIt) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content = "BT /F1 10 Tf 72 700 Td (Name of the person) Tj ET\n";
  struct Case {
    const char* what;
    const char* rect;
    const char* to;
    bool warned;
  } cases[] = {
      {"grown over", "[200 696 400 712]", "person and their title", true},
      {"short of it", "[200 696 400 712]", "people", false},
      {"already over", "[150 696 400 712]", "person and their title", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteTemp(
        "cmd_widget.pdf",
        FormPagePdf(content, {std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect ") + c.rect +
                              " /F 4 >>"}));
    const std::string out = TempPath("cmd_widget_out.pdf");
    const auto [run, root, results] = RunParsed(Commands(std::string("<Command Name=\"Replace Text\"><WholeWords>1</WholeWords>"
                                                                     "<Replace><From><Text>person</Text></From><To><Text>") +
                                                             c.to + "</Text></To></Replace></Command>"
                                                             "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "1") << run.results;
    EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{c.warned ? "Warning:1" : "OK"}) << run.results;
    if (c.warned) {
      const std::string detail = ChildText(results[1], "Detail");
      EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << detail;
      EXPECT_NE(detail.find(" on page 1 in the text box at 72, "), std::string::npos) << detail;
      EXPECT_NE(detail.find(": paragraph “Name of the person and"), std::string::npos) << detail;
      EXPECT_NE(detail.find("prints over the form field “name”"), std::string::npos) << detail;
    }
    // Whatever is said is true: the label now reaches into the widget
    // (from the page's top, 80 to 96) only when it is reported.
    bool into = false;
    const double from = c.rect[1] == '2' ? 200 : 150;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      into = into || (w.xMax > from + 1 && w.yMin < 96 && w.yMax > 80 && w.text != "Name" && w.text != "of");
    }
    if (c.warned) { EXPECT_TRUE(into); }
    std::remove(in.c_str());
    std::remove(out.c_str());
  }
}

// The check of a label's text over other text held to a low bound (as a
// page of too much text reaches it): a label that meets no other text
// leaves nothing to bound and is no warning, and a field's widget, looked
// for apart from the page's text, is reported overset under any bound.
// The bound reached among real glyphs is the unit test's.
TEST_F(ServerTest, ACheckOfTextOverOtherTextCutShortIsAWarning) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* what;
    const char* name;  // the first label's translation
    int64_t bound;     // 0: the usual one
    bool overset;
    bool notChecked;
  } cases[] = {
      {"grown over the widget", "NAME AND TITLE OF THE PERSON", 0, true, false},
      // A field is looked for apart from the page's text: no bound hides it.
      {"grown over the widget, the bound reached", "NAME AND TITLE OF THE PERSON", 1, true, false},
      {"as wide as it was, the bound low", "NAME OF THE PERSON", 1, false, false},
  };
  struct Restore {
    ~Restore() { xqTLTestSetInkWorkBound(0); }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restore restore;
    const std::string in = WriteTemp("xl_widget_bound.pdf", FormLabelsPdf("/F 4"));
    const std::string xliff = TempPath("xl_widget_bound.xlf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    TranslateUnits(xliff, [&](const std::string& source) {
      return source == "Name of the person" ? std::string(c.name) : source;
    });
    xqTLTestSetInkWorkBound(c.bound);
    const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 2u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:1"), c.overset || c.notChecked ? 1 : 0)
        << run.results;
    EXPECT_EQ(run.results.find("Overset by ") != std::string::npos, c.overset) << run.results;
    EXPECT_EQ(run.results.find("Not checked: the text box at 72, ") != std::string::npos &&
                  run.results.find("on page 1 stands among too many glyphs to tell whether its text prints over "
                                   "other text") != std::string::npos,
              c.notChecked)
        << run.results;
    for (const std::string& f : {in, xliff}) std::remove(f.c_str());
  }
}

// A form's opening sentence in capitals and a third longer wraps onto a
// second line, set smaller, in a box whose frame also holds a line of
// another box between its two paragraphs: the new line prints over that
// line, further than the box's blank last line runs past its foot. The
// warning gives the larger of the two, not the blank line's 2.48 points.
TEST_F(ServerTest, ATranslationPrintingOverALineWithinItsFrameIsWarnedByHowFarItRunsOverIt) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("pdfjs-issue6127.pdf");
  const std::string xliff = TempPath("xl_within_frame.xlf"), out = TempPath("xl_within_frame_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  int found = 0;
  TranslateUnits(xliff, [&](std::string source) {
    if (source.rfind("Ce formulaire permet de demander le rattachement", 0) != 0) return source;
    ++found;
    std::string more = source + " " + source.substr(0, source.size() * 3 / 10);
    for (char& ch : more) {
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    }
    return more;
  });
  ASSERT_EQ(found, 1);
  const ServerRun run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0);
  const std::string box = " points on page 3 in the text box at 20, 732";
  const size_t at = run.results.find(box);
  ASSERT_NE(at, std::string::npos) << run.results;
  const size_t by = run.results.rfind("Overset by ", at);
  ASSERT_NE(by, std::string::npos) << run.results;
  const double figure = std::strtod(run.results.c_str() + by + std::strlen("Overset by "), nullptr);
  // The second line stands over the top of "en nature des assurances" by
  // some 5 points at the smaller size.
  EXPECT_GT(figure, 4.0) << run.results;
  EXPECT_LT(figure, 9.0) << run.results;
  // And it does print over it: words of the two lines meet.
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  bool met = false;
  for (const test::WordBox& a : words) {
    if (a.page != 2 || a.text != "nature") continue;
    for (const test::WordBox& b : words) {
      if (b.page == 2 && b.text == "FORMULAIRE" && b.yMax > a.yMin + 3 && b.yMin < a.yMax && b.xMin < a.xMax &&
          b.xMax > a.xMin) {
        met = true;
      }
    }
  }
  EXPECT_TRUE(met) << PdfText(out);
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// The same sentence lengthened by Replace Text: its box still runs past
// its room, and its new line prints over the other box's line further than
// the blank last line runs past the foot. The warning gives that figure.
TEST_F(ServerTest, AReplacementPrintingOverALineWithinItsFrameIsWarnedByHowFarItRunsOverIt) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("pdfjs-issue6127.pdf"), out = TempPath("repl_within_frame_out.pdf");
  const ServerRun run = Run(Commands(
      "<Command Name=\"Replace Text\"><Replace><From><Text>Ce formulaire permet de demander</Text></From><To><Text>"
      "CE FORMULAIRE PERMET DE DEMANDER LE RATTACHEMENT A UN(E) ASSURE(E) DES AYANTS DROIT AUTRES QUE LES ENFANTS, "
      "ET DE DEMANDER</Text></To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  const size_t at = run.results.find(" points on page 3 in the text box at 20, 732");
  ASSERT_NE(at, std::string::npos) << run.results;
  const size_t by = run.results.rfind("Overset by ", at);
  ASSERT_NE(by, std::string::npos) << run.results;
  const double figure = std::strtod(run.results.c_str() + by + std::strlen("Overset by "), nullptr);
  EXPECT_GT(figure, 3.0) << run.results;
  EXPECT_LT(figure, 9.0) << run.results;
  std::remove(out.c_str());
}

// A report's web address in capitals, as long as the page is wide and a
// little more: its last part runs off the page, and the import says so.
TEST_F(ServerTest, ATranslatedAddressRunningOffARealPageIsReportedOverset) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("pdfbox-PDFBOX-5809-509329.pdf");
  const std::string xliff = TempPath("xl_real_url.xlf"), out = TempPath("xl_real_url_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  bool found = false;
  TranslateUnits(xliff, [&](std::string source) {
    if (source.rfind("http://cfpub2.epa.gov/", 0) != 0) return source;
    found = true;
    for (char& ch : source) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return source;
  });
  ASSERT_TRUE(found);
  const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u) << run.results;
  const std::vector<std::string> statuses = Statuses(results[1]);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Warning:1"), 1) << run.results;
  const std::string detail = ChildText(results[1], "Detail");
  EXPECT_EQ(detail.rfind("Overset by ", 0), 0u) << detail;
  EXPECT_NE(detail.find(" points on page 3 in the text box at "), std::string::npos) << detail;
  // The address in capitals, in the page's Arial but for the one letter
  // its subset lacks, ends near 682 on a page 612 wide.
  EXPECT_NEAR(std::strtod(detail.c_str() + std::strlen("Overset by "), nullptr), 70, 2.0) << detail;
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// A line "plan and plan" in a family's regular subset and, for its second
// word, in its bold subset, and a line "a plan" in the regular one: each
// subset holds every character but "K", as a file that never used a "K".
std::string SubsetsLackingKPdf(const std::string& family) {
  auto font = [](const std::string& name) {
    std::string widths;
    for (int c = 32; c <= 126; ++c) widths += (c == 32 ? "" : " ") + std::string("500");
    return "<< /Type /Font /Subtype /Type1 /BaseFont /" + name + " /FirstChar 32 /LastChar 126 /Widths [" + widths +
           "] /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [75 /.notdef] >> >>";
  };
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  test::Stream("BT /F1 10 Tf 72 700 Td (plan and ) Tj /F2 10 Tf (plan) Tj ET\n"
                               "BT /F1 10 Tf 72 600 Td (a plan) Tj ET\n"),
                  font("ABCDEF+" + family), font("ABCDEG+" + family + "-Bold")});
}

// The page's glyphs on the baseline at `y`, left to right, each as the
// font that draws it: 'r' the regular subset, 'b' the bold one, 'f' any
// other; spaces left out unless `spaces`.
std::string GlyphFontsAt(const std::string& pdf, float y, const std::string& regular, const std::string& bold,
                         bool spaces = false) {
  XQDoc* doc = xqDocOpen(pdf.c_str());
  if (!doc) return "no document";
  std::vector<std::pair<float, char>> glyphs;
  if (XQPage* page = xqDocGetPage(doc, 0)) {
    if (xqPageLoadContent(page) == 0) {
      for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
        if (v->type != XQ_VIS_TEXT) continue;
        const auto* t = reinterpret_cast<const XQTextVisual*>(v);
        if (!t->string || xqTLIsControlChar(t)) continue;
        char name[128] = {};
        if (t->font) xqFontGetName(t->font, name, sizeof name - 1);
        for (int32_t k = 0; k < t->string->length; ++k) {
          const XQChar& g = t->string->chars[k];
          if (xqTextIsGapChar(g) || (!spaces && g.ch == ' ') || std::fabs(g.y0 - y) > 2) continue;
          glyphs.emplace_back(g.x0, name == regular ? 'r' : name == bold ? 'b' : 'f');
        }
      }
    }
    xqPageRelease(page);
  }
  xqDocFree(doc);
  std::stable_sort(glyphs.begin(), glyphs.end());
  std::string out;
  for (const auto& [x, kind] : glyphs) out += kind;
  return out;
}

// Translated text with a letter its paragraph's subset lacks: that letter
// alone goes in another font, and every other letter stays in the font of
// its own run (the regular subset, or the bold one in the bold word); the
// warning names that letter only. The whole unit once went in the
// fallback font, a subset's own letters with it.
TEST_F(ServerTest, TranslateImportSetsOnlyTheLettersASubsetLacksInTheFallbackFont) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  // A family the system has a face of, and one it has not.
  for (const std::string family : {"LiberationSerif", "Fixtura"}) {
    SCOPED_TRACE(family);
    const std::string regular = "ABCDEF+" + family, bold = "ABCDEG+" + family + "-Bold";
    const std::string in = WriteTemp("xl_subset_k.pdf", SubsetsLackingKPdf(family));
    const std::string xliff = TempPath("xl_subset_k.xlf"), out = TempPath("xl_subset_k_out.pdf");
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    size_t units = 0;
    TranslateUnits(xliff, [&](std::string source) {
      ++units;
      for (size_t at = 0; (at = source.find("plan", at)) != std::string::npos; at += 6) source.replace(at, 4, "Kaplan");
      return source;
    });
    ASSERT_EQ(units, 2u) << ReadAll(xliff);
    const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Imported"), "2") << run.results;
    EXPECT_EQ(Statuses(results[1]).back(), "OK") << run.results;
    const std::string words = SpacedText(out);
    EXPECT_NE(words.find("Kaplan and Kaplan"), std::string::npos) << words;
    EXPECT_NE(words.find("a Kaplan"), std::string::npos) << words;
    // "Kaplan and Kaplan" and "a Kaplan", spaces aside.
    EXPECT_EQ(GlyphFontsAt(out, 700, regular, bold), "frrrrrrrrfbbbbb");
    EXPECT_EQ(GlyphFontsAt(out, 600, regular, bold), "rfrrrrr");
    // The word spaces go back with the letters: a space left in the
    // fallback face widens its gap and mixes faces within the line.
    EXPECT_EQ(GlyphFontsAt(out, 700, regular, bold, true), "frrrrrrrrrrfbbbbb");
    EXPECT_EQ(GlyphFontsAt(out, 600, regular, bold, true), "rrfrrrrr");
    const std::vector<std::string> fell = FallbackWarnings(results[1]);
    ASSERT_FALSE(fell.empty()) << run.results;
    for (const std::string& w : fell) {
      EXPECT_NE(w.find(": Character U+004B is not available in font ABCDE"), std::string::npos) << w;
      EXPECT_NE(w.find(": set with font "), std::string::npos) << w;
    }
    for (const std::string& f : {in, xliff, out}) std::remove(f.c_str());
  }
}

// A table of two rows and two columns, every cell ruled about (lines of
// 0.5 at y 700, 680 and 660, x 72, 252 and 432), and under it a list of
// two bulleted items of two lines each, all in Courier 10.
std::string RuledTableAndListPdf() {
  std::string content = "0.5 w\n";
  for (int y : {700, 680, 660}) content += "72 " + std::to_string(y) + " m 432 " + std::to_string(y) + " l S\n";
  for (int x : {72, 252, 432}) content += std::to_string(x) + " 660 m " + std::to_string(x) + " 700 l S\n";
  const struct {
    int x, y;
    const char* text;
  } cells[] = {{76, 686, "Trace trees of loops"},
               {256, 686, "Guards at the side exits"},
               {76, 666, "Types kept in registers"},
               {256, 666, "Calls into native code"}};
  for (const auto& c : cells) {
    content += "BT /F1 10 Tf " + std::to_string(c.x) + " " + std::to_string(c.y) + " Td (" + c.text + ") Tj ET\n";
  }
  const struct {
    int y;
    const char* first;
    const char* second;
  } items[] = {{630, "The recorder follows the hot loop", "and writes its trace down."},
               {600, "The compiler turns the trace into", "machine code for the loop."}};
  for (const auto& item : items) {
    content += "BT /F3 8 Tf 72 " + std::to_string(item.y) + " Td (l) Tj ET\n";
    content += "BT /F1 10 Tf 84 " + std::to_string(item.y) + " Td (" + item.first + ") Tj ET\n";
    content += "BT /F1 10 Tf 84 " + std::to_string(item.y - 12) + " Td (" + item.second + ") Tj ET\n";
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F3 6 0 R >> >> >>",
                  Stream(content),
                  CourierFont(),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"});
}

// A third longer, the text of a table's cell stays in its cell and a list
// item's over its own lines: each is set smaller to fit, or its lines past
// the box are held and the import warns, naming the box. Nothing is drawn
// across a rule, and a row or an item whose text stays as it was is shown
// as it was, whatever its neighbour above took.
TEST_F(ServerTest, LongerTranslationsKeepToTheirTableCellsAndListItems) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("xl_cells.pdf", RuledTableAndListPdf());
  const kyv::testing::RenderedPage before = kyv::testing::RenderFirstPage(ReadAll(in));
  ASSERT_EQ(before.height, 792);
  // A third more of the unit's own words, inside its last markup element.
  auto longer = [](const std::string& s) {
    std::string plain;
    for (size_t k = 0; k < s.size(); ++k) {
      if (s[k] == '<') {
        k = s.find('>', k);
        if (k == std::string::npos) break;
      } else {
        plain += s[k];
      }
    }
    std::istringstream words(plain);
    std::string extra;
    for (std::string w; extra.size() < plain.size() * 3 / 10 && words >> w;) extra += " " + w;
    const size_t end = s.size() >= 4 && s.compare(s.size() - 4, 4, "</g>") == 0 ? s.size() - 4 : s.size();
    return s.substr(0, end) + extra + s.substr(end);
  };
  struct Case {
    const char* name;
    std::function<bool(const std::string&)> grows;  // which units get longer
  } cases[] = {
      {"every unit", [](const std::string&) { return true; }},
      {"the first row and the first item",
       [](const std::string& s) {
         for (const char* text : {"Trace trees", "Guards", "The recorder"}) {
           if (s.find(text) != std::string::npos) return true;
         }
         return false;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xliff = TempPath("xl_cells.xlf"), out = TempPath("xl_cells_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    int grown = 0;
    TranslateUnits(xliff, [&](const std::string& source) {
      if (!c.grows(source)) return source;
      ++grown;
      return longer(source);
    });
    ASSERT_GE(grown, 3) << ReadAll(xliff);
    run = Run(Commands(ImportThenSave(xliff, out), in));
    ASSERT_EQ(run.status, 0) << run.results;
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    for (const std::string& status : Statuses(results[1])) {
      EXPECT_TRUE(status == "OK" || status == "Warning:1" || status == "Warning:50") << status << run.results;
    }
    // A box that does not take its text is named, as one set smaller to
    // fit is.
    for (ezxml_t d = ezxml_child(results[1], "Detail"); d; d = d->next) {
      EXPECT_NE(std::string(d->txt).find("text box at "), std::string::npos) << d->txt;
    }
    const kyv::testing::RenderedPage shown = kyv::testing::RenderFirstPage(ReadAll(out));
    ASSERT_EQ(shown.height, 792);
    auto inked = [&](int x, int y) { return !shown.IsNear(x, y, 0xFFFFFF, 60); };
    // Beside every rule, 2 to 3 points off it, there is no ink: a glyph
    // there stands across the rule or past it.
    int beside = 0;
    std::string first;
    auto look = [&](int x, int y) {
      if (!inked(x, y)) return;
      if (beside++ == 0) first = std::to_string(x) + ", " + std::to_string(y);
    };
    for (int rule : {700, 680, 660}) {
      for (int off : {-3, -2, 2, 3}) {
        for (int x = 74; x < 431; ++x) {
          if (std::abs(x - 252) > 2) look(x, 792 - rule + off);
        }
      }
    }
    for (int rule : {72, 252, 432}) {
      for (int off : {-3, -2, 2, 3}) {
        for (int y = 792 - 698; y < 792 - 662; ++y) {
          if (std::abs(y - (792 - 680)) > 2) look(rule + off, y);
        }
      }
    }
    EXPECT_EQ(beside, 0) << "ink beside the rules, first at " << first;
    // Under the table the list's lines stand apart: a line drawn over
    // another, a few points off it, makes one band of ink taller than any
    // line of the list.
    {
      std::vector<int> bands;
      int run = 0;
      for (int y = 792 - 650; y < 792 - 480; ++y) {
        bool any = false;
        for (int x = 66; x < 440 && !any; ++x) any = inked(x, y);
        if (any) {
          ++run;
        } else if (run > 0) {
          bands.push_back(run);
          run = 0;
        }
      }
      ASSERT_GE(bands.size(), 4u);
      for (int band : bands) EXPECT_LE(band, 12) << "a band of ink " << band << " points tall under the table";
    }
    if (std::string(c.name) != "every unit") {
      // The second row's cells, their text as it was, look as they did.
      int differ = 0;
      for (int y = 792 - 678; y < 792 - 662; ++y) {
        for (int x = 60; x < 440; ++x) differ += std::abs(int(shown.RGB(x, y) & 0xFF) - int(before.RGB(x, y) & 0xFF)) > 60;
      }
      EXPECT_EQ(differ, 0);
    }
    std::remove(xliff.c_str());
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// Small capitals drawn as capitals at a smaller size, their letters given
// by ActualText: an export reads the letters, not the capitals, and a save
// after it keeps them, in a fresh run as well.
TEST_F(ServerTest, SmallCapitalsExportAsTheirLettersAndSurviveExportAndSave) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (Plain words then N) Tj /Span <</ActualText (ame)>> BDC /F1 9.6 Tf (AME) Tj EMC "
      "/F1 12 Tf ( Smith and more.) Tj ET\n"
      "BT /F1 12 Tf 72 650 Td (A LINE IN CAPITALS STAYS IN CAPITALS.) Tj ET";
  const std::string in = WriteTemp(
      "cmd_small_caps.pdf",
      OnePagePdf(content, HelveticaFont()));
  ASSERT_NE(PdfText(in).find("Name Smith"), std::string::npos);
  std::string from = in;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string xliff = TempPath("cmd_small_caps.xlf");
    const std::string saved = TempPath("cmd_small_caps_" + std::to_string(round) + ".pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff +
                                     "</File></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                 from));
    ASSERT_EQ(run.status, 0) << run.results;
    std::string sources;
    TranslateUnits(xliff, [&](const std::string& source) {
      // The letters without the markup of their style runs.
      for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '<') {
          i = source.find('>', i);
          if (i == std::string::npos) break;
          continue;
        }
        sources += source[i];
      }
      sources += "\n";
      return source;
    });
    EXPECT_NE(sources.find("Plain words then Name Smith and more."), std::string::npos) << sources;
    EXPECT_NE(sources.find("A LINE IN CAPITALS STAYS IN CAPITALS."), std::string::npos) << sources;
    const std::string text = PdfText(saved);
    EXPECT_NE(text.find("Plain words then Name Smith and more."), std::string::npos) << text;
    EXPECT_EQ(text.find("NAME"), std::string::npos) << text;
    EXPECT_NE(text.find("A LINE IN CAPITALS STAYS IN CAPITALS."), std::string::npos) << text;
    std::remove(xliff.c_str());
    if (round > 0) std::remove(from.c_str());
    from = saved;
  }
  std::remove(from.c_str());
}

// A hyphen the font maps to a soft hyphen, its text given by an ActualText
// "-" around its one glyph: it reads as the hyphen it shows, in the export
// and, upper-cased, after the import, so that the words joined by it are
// found again. Without the span the font's mapping stands; a span over a
// glyph that shows a letter keeps the letter.
TEST_F(ServerTest, AHyphenMappedToASoftHyphenReadsAsItsActualText) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Soft def "
                           "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <2D> <00AD> endbfchar "
                           "endcmap CMapName currentdict /CMap defineresource pop end end";
  struct Case {
    const char* name;
    const char* hyphen;  // what stands between the words
    const char* reads;   // the export's source
  };
  const Case cases[] = {
      {"hyphen with its text", "/Span <</ActualText (-)>> BDC (-) Tj EMC", "renin-angiotensin"},
      {"hyphen alone", "(-) Tj", "renin\u00ADangiotensin"},
      {"letter with a hyphen's text", "/Span <</ActualText (-)>> BDC (o) Tj EMC", "reninoangiotensin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content =
        std::string("BT /F1 12 Tf 72 700 Td (The renin) Tj ") + c.hyphen + " (angiotensin system works.) Tj ET";
    const std::string in = WriteTemp("cmd_soft_hyphen.pdf",
                                     OnePagePdf(content,
                                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                                "/Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>",
                                                "612 792",
                                                {Stream(cmap)}));
    const std::string xliff = TempPath("cmd_soft_hyphen.xlf"), out = TempPath("cmd_soft_hyphen_out.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::string sources;
    TranslateUnits(xliff, [&](const std::string& source) {
      sources += source + "\n";
      std::string upper = source;
      for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
      return upper;
    });
    EXPECT_NE(sources.find(std::string("The ") + c.reads + " system works."), std::string::npos) << sources;
    if (std::string(c.name) == "hyphen with its text") {
      run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"
                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                         in));
      ASSERT_EQ(run.status, 0) << run.results;
      const std::string text = PdfText(out);
      EXPECT_NE(text.find("THE RENIN-ANGIOTENSIN SYSTEM WORKS."), std::string::npos) << text;
      EXPECT_EQ(text.find("\u00AD"), std::string::npos) << text;
      std::remove(out.c_str());
    }
    std::remove(xliff.c_str());
    std::remove(in.c_str());
  }
}

// A span's ActualText is the text of the glyph it holds where the glyph's
// own text does not tell the character: one that maps to the replacement
// character or a private-use value, or one glyph drawn for letters the
// font lacks, each span giving another (the same glyph read as different
// characters). The export reads those characters, a find finds them, a
// save after the export keeps the page's text, and an edit beside them
// keeps them. A glyph whose letter no other span reads otherwise keeps its
// letter.
TEST_F(ServerTest, GlyphsWhoseTextTellsNoCharacterReadAsTheirSpans) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Own def "
                           "1 begincodespacerange <00> <FF> endcodespacerange 2 beginbfchar <7E> <FFFD> "
                           "<7C> <E000> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  struct Case {
    const char* name;
    const char* glyphs;  // what the word between "The word" and "is here." draws
    const char* reads;   // the export's source of the word
    const char* page;    // the word as pdftotext reads the page
    int spanned;         // its glyphs read as their spans' text
  };
  const Case cases[] = {
      {"one glyph for several letters",
       "(x) Tj /Span <</ActualText (a)>> BDC (x) Tj EMC /Span <</ActualText (b)>> BDC (x) Tj EMC", "xab", "xab", 2},
      {"letters beyond the basic plane",
       "/Span <</ActualText <FEFFD800DF3F>>> BDC (x) Tj EMC /Span <</ActualText <FEFFD800DF44>>> BDC (x) Tj EMC",
       "\U0001033F\U00010344", "\U0001033F\U00010344", 2},
      {"spans that agree", "/Span <</ActualText (a)>> BDC (x) Tj EMC /Span <</ActualText (a)>> BDC (x) Tj EMC", "xx", "aa", 0},
      {"one span over a letter", "(y) Tj /Span <</ActualText (a)>> BDC (x) Tj EMC", "yx", "ya", 0},
      {"replacement character", "(o) Tj /Span <</ActualText (k)>> BDC (~) Tj EMC", "ok", "ok", 1},
      {"private use", "/Span <</ActualText (kq)>> BDC (||) Tj EMC", "kq", "kq", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string content =
        std::string("BT /F1 12 Tf 72 700 Td (The word ) Tj ") + c.glyphs + " ( is here.) Tj ET";
    const std::string in = WriteTemp("cmd_span_glyphs.pdf",
                                     OnePagePdf(content,
                                                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                                "/Encoding /WinAnsiEncoding /ToUnicode 6 0 R >>",
                                                "612 792", {Stream(cmap)}));
    const std::string line = std::string("The word ") + c.reads + " is here.";
    const std::string page = std::string("The word ") + c.page + " is here.";
    ASSERT_NE(PdfText(in).find(page), std::string::npos) << PdfText(in);
    const std::string xliff = TempPath("cmd_span_glyphs.xlf"), saved = TempPath("cmd_span_glyphs_saved.pdf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff +
                                     "</File></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                                 in));
    ASSERT_EQ(run.status, 0) << run.results;
    // The letters without the markup of their style runs.
    std::string letters;
    for (const std::string& source : test::XliffSources(ReadAll(xliff))) {
      for (size_t i = 0; i < source.size(); ++i) {
        if (source[i] != '<') {
          letters += source[i];
        } else if ((i = source.find('>', i)) == std::string::npos) {
          break;
        }
      }
      letters += "\n";
    }
    EXPECT_NE(letters.find(line + "\n"), std::string::npos) << letters;
    EXPECT_NE(PdfText(saved).find(page), std::string::npos) << PdfText(saved);
    // A word added before them: the glyphs stay, read as before.
    const std::string imported = TempPath("cmd_span_glyphs_imported.pdf");
    if (c.spanned > 0) {
      TranslateUnits(xliff, [](const std::string& source) {
        const size_t at = source.find("The word");
        return at == std::string::npos ? source : source.substr(0, at) + "The new word" + source.substr(at + 8);
      });
      run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"
                         "<Command Name=\"SavePDF\"><File>" + imported + "</File></Command>",
                         in));
      ASSERT_EQ(run.status, 0) << run.results;
      EXPECT_EQ(run.results.find("Warning"), std::string::npos) << run.results;
      EXPECT_NE(PdfText(imported).find(std::string("The new word ") + c.page + " is here."), std::string::npos)
          << PdfText(imported);
      // Drawn by their own glyphs still, each in a span: not set anew from
      // their letters.
      const auto spans = [](const std::string& pdf) {
        return std::atoi(
            ShellOutput("qpdf --qdf --object-streams=disable '" + pdf + "' - | grep -a -o ActualText | wc -l").c_str());
      };
      EXPECT_EQ(spans(imported), c.spanned);
    }
    // Copied as those characters, as the text and in the HTML.
    {
      const std::string oid = test::FirstTextOid(RunEditPage(in).results);
      const auto [copied, croot, cr] = RunParsed(Commands(test::EditPageCommand() + "<Command Name=\"Copy Text\" OID=\"" +
                                                              oid + "\" Pos=\"0\" GlyphCount=\"100000\"/>",
                                                          in));
      ASSERT_EQ(cr.size(), 3u) << copied.results;
      EXPECT_NE(ChildText(cr[2], "Text").find(line), std::string::npos) << copied.results;
      EXPECT_NE(ChildText(cr[2], "HTML").find(c.reads), std::string::npos) << copied.results;
    }
    // Found by its characters, and replaced; an edit of the words after
    // it keeps them.
    const std::string replaced = TempPath("cmd_span_glyphs_replaced.pdf");
    const std::string edited = TempPath("cmd_span_glyphs_edited.pdf");
    const auto [found, root, results] =
        RunParsed(Commands(std::string("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase>"
                                       "<From><Text>word ") + c.reads + "</Text></From><To><Text>term</Text></To>"
                               "</Replace></Command><Command Name=\"SavePDF\"><File>" + replaced +
                               "</File></Command>",
                           in));
    ASSERT_EQ(found.status, 0) << found.results;
    ASSERT_EQ(results.size(), 3u) << found.results;
    EXPECT_EQ(ChildText(results[1], "Found"), "1") << found.results;
    EXPECT_NE(PdfText(replaced).find("The term is here."), std::string::npos) << PdfText(replaced);
    run = Run(Commands("<Command Name=\"Replace Text\"><Replace><From><Text>is here</Text></From>"
                       "<To><Text>stays here</Text></To></Replace></Command>"
                       "<Command Name=\"SavePDF\"><File>" + edited + "</File></Command>",
                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    EXPECT_NE(PdfText(edited).find(std::string("The word ") + c.page + " stays here."), std::string::npos)
        << PdfText(edited);
    for (const std::string& f : {xliff, saved, imported, replaced, edited, in}) std::remove(f.c_str());
  }
}

// "Translate Import" reads the translation with the markup template it was
// written with: the template's markup for a line break comes back as one.
TEST_F(ServerTest, TranslateImportReadsTheMarkupOfItsTemplate) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string markup = TempPath("cmd_markup.prefs");
  std::ofstream(markup, std::ios::binary) << "QESTRA PREFS\nOWNER:PELMOR\nVERSION:100\n\n"
                                             "[CHAR MAP]\nd13 =<lb/>;\n[-- END --]\n";
  const std::string xliff = TempPath("cmd_markup.xlf"), out = TempPath("cmd_markup_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>",
                               FindData("translate.pdf")));
  ASSERT_EQ(run.status, 0);
  ASSERT_TRUE(WriteFirstTarget(xliff, ReadAll(xliff), "<target>Before the mark<lb/>after the mark.</target>"));
  struct Case {
    std::string children;
    bool broken;
    std::string status;
  } cases[] = {
      {"<TransXML>" + markup + "</TransXML>", true, "OK"},
      {"", false, "OK"},
      {"<TransXML>" + TempPath("no_such.prefs") + "</TransXML>", false, "Error:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.children);
    std::remove(out.c_str());
    run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File>" + c.children +
                           "</Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                       FindData("translate.pdf")));
    ASSERT_EQ(run.status, 0);
    auto root = ParseResults(run.results);
    const std::vector<ezxml_t> results = Results(root.get());
    ASSERT_EQ(results.size(), 3u) << run.results;
    const std::vector<std::string> statuses = Statuses(results[1]);
    ASSERT_FALSE(statuses.empty()) << run.results;
    EXPECT_EQ(statuses.back().substr(0, c.status.size()), c.status) << run.results;
    if (c.status != "OK") {
      EXPECT_EQ(PdfText(out).find("Before the mark"), std::string::npos);
      continue;
    }
    // Without the template the mark is no break: the words run on.
    const test::WordBox* before = nullptr;
    const test::WordBox* after = nullptr;
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    for (const test::WordBox& w : words) {
      if (w.text == "Before" && !before) before = &w;
      if (w.text.find("after") != std::string::npos && !after) after = &w;
    }
    ASSERT_TRUE(before && after) << PdfText(out);
    EXPECT_EQ(after->yMin > before->yMin + 5, c.broken) << PdfText(out);
  }
  std::remove(markup.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// Courier whose encoding has no code for a space (32 and 160 draw bullets),
// its words parted by positioning alone, as subset fonts of many real files
// are set; and a second line whose "fi" ligature is followed by a space drawn
// back over it for the "i", as some typesetters leave it.
std::string NoSpaceFontPdf() {
  std::string widths = "[";
  for (int i = 1; i <= 126; ++i) widths += i == 1 ? "600" : " 600";
  widths += "]";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream("BT /F1 12 Tf 72 700 Td [(The)-600(quick)-600(brown)-600(fox)] TJ ET\n"
                         "BT /F2 12 Tf 72 600 Td [(The of\001)600( ce is here)] TJ ET\n"),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 1 /LastChar 126 /Widths " + widths +
                      " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [32 /bullet 160 /bullet] >> >>",
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /FirstChar 1 /LastChar 126 /Widths " + widths +
                      " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /fi] >> >>"});
}

// New text in a font that cannot show a space, by a replace or by a
// translation, keeps its words apart as the page shows them: they ran
// together ("veryquick") when the space went in with no width.
TEST_F(ServerTest, NewTextInAFontWithoutASpaceKeepsItsWordsApart) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("cmd_no_space.pdf", NoSpaceFontPdf());
  ASSERT_EQ(PdfText(in).substr(0, 19), "The quick brown fox");
  const std::string xliff = TempPath("cmd_no_space.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string x = ReadAll(xliff);
  const size_t src = x.find("<source>The quick brown fox</source>");
  ASSERT_NE(src, std::string::npos) << x;
  x.replace(x.find("<target/>", src), 9, "<target>The very quick brown fox</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  struct Case {
    const char* name;
    std::string command;
  } cases[] = {
      {"replace", "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>quick</Text></From>"
                  "<To><Text>very quick</Text></To></Replace></Command>"},
      {"translation", "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("cmd_no_space_out.pdf");
    const ServerRun run = Run(Commands(c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    std::vector<test::WordBox> words;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) {
      if (w.yMax < 100) words.push_back(w);
    }
    std::vector<std::string> texts;
    for (const test::WordBox& w : words) texts.push_back(w.text);
    ASSERT_EQ(texts, (std::vector<std::string>{"The", "very", "quick", "brown", "fox"})) << run.results;
    // Apart by a space's width at least, as the others stand.
    for (size_t i = 0; i + 1 < words.size(); ++i) EXPECT_GE(words[i + 1].xMin - words[i].xMax, 2.5) << i;
    std::remove(out.c_str());
  }
  std::remove(xliff.c_str());
}

// The space drawn over a ligature for its last letter is none of the
// export's text: the unit reads "office" as the page does, not "offi ce",
// and a translation that keeps it is taken as the text unchanged.
TEST_F(ServerTest, ALigaturesStandInSpaceIsNoTextOfTheExport) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("cmd_ligature_space.pdf", NoSpaceFontPdf());
  ASSERT_NE(PdfText(in).find("The office is here"), std::string::npos) << PdfText(in);
  const std::string xliff = TempPath("cmd_ligature_space.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  std::string x = ReadAll(xliff);
  const size_t src = x.find("<source>The office is here</source>");
  ASSERT_NE(src, std::string::npos) << x;
  x.replace(x.find("<target/>", src), 9, "<target>The office is here</target>");
  std::ofstream(xliff, std::ios::binary) << x;
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 2u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Imported"), "0") << run.results;
  std::remove(xliff.c_str());
}

// Unembedded fonts as real files leave them: F1 a Helvetica-Bold whose
// Widths run to "v" and give 0 to the letters the page did not use, F2 a
// Times-Roman whose only width is the space's, ending the second line.
std::string ListedWidthsPdf() {
  const std::string used = " Therivunspaml";
  std::string widths = "[";
  for (int c = 32; c <= 'v'; ++c) widths += used.find(char(c)) != std::string::npos ? " 600" : " 0";
  widths += " ]";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream("BT /F1 12 Tf 72 700 Td (The river runs past the mill) Tj ET\n"
                         "BT /F1 12 Tf 72 650 Td (The mill) Tj /F2 12 Tf ( ) Tj ET\n"),
                  "<< /Type /Font /Subtype /TrueType /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding "
                  "/FirstChar 32 /LastChar 118 /Widths " + widths + " >>",
                  "<< /Type /Font /Subtype /TrueType /BaseFont /Times-Roman /Encoding /WinAnsiEncoding "
                  "/FirstChar 32 /LastChar 32 /Widths [250] >>"});
}

// Letters the font gives no width (0 in its Widths, or beyond its LastChar,
// where the standard metrics gave the engine a width viewers never use)
// are set in a font of the name that has them, by a translation, by typing
// and by a replace: each word as wide as its letters, none over another.
// They were drawn at no width, the words of a line piled on each other.
TEST_F(ServerTest, LettersTheFontGivesNoWidthTakeAFontThatHasThem) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("cmd_listed_widths.pdf", ListedWidthsPdf());
  const std::string xliff = TempPath("cmd_listed_widths.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  TranslateUnits(xliff, [](const std::string& source) {
    if (source.rfind("The river", 0) == 0) return std::string("The quick river runs past the lazy mill");
    return source.substr(0, source.find_last_not_of(' ') + 1) + " way ";
  });
  // The first line's box, for typing into.
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const ServerRun edited = Run(Commands(edit, in));
  auto edited_root = ParseResults(edited.results);
  ezxml_t box = ezxml_child(ezxml_child(Results(edited_root.get()).back(), "Page"), "Object");
  ASSERT_TRUE(box && ezxml_attr(box, "OID")) << edited.results;
  const std::string oid = ezxml_attr(box, "OID");
  struct Case {
    const char* name;
    std::string command;
    std::vector<std::string> words;
  } cases[] = {
      {"translation", "<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>",
       {"The", "quick", "river", "runs", "past", "the", "lazy", "mill", "The", "mill", "way"}},
      {"typing", edit + "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"0\"><Text>lazy </Text></Command>",
       {"lazy", "The", "river", "runs", "past", "the", "mill", "The", "mill"}},
      {"replace",
       "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>river</Text></From>"
       "<To><Text>quick river</Text></To></Replace></Command>"
       "<Command Name=\"Replace Text\"><WholeWords>1</WholeWords><Replace><From><Text>mill</Text></From>"
       "<To><Text>lazy way</Text></To></Replace></Command>",
       {"The", "quick", "river", "runs", "past", "the", "lazy", "way", "The", "lazy", "way"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath("cmd_listed_widths_out.pdf");
    const ServerRun run = Run(Commands(c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0);
    auto root = ParseResults(run.results);
    for (ezxml_t r : Results(root.get())) {
      // A replace names the letters it set in the other font; the other
      // commands say OK after what they name.
      const bool replace = std::string(ezxml_attr(r, "Name") ? ezxml_attr(r, "Name") : "") == "Replace Text";
      EXPECT_EQ(Statuses(r).back(), replace ? "Warning:50" : "OK") << run.results;
      if (replace) {
        EXPECT_NE(ChildText(r, "Detail").find(" are not available in font Helvetica-Bold: set with font "),
                  std::string::npos)
            << run.results;
      }
    }
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    std::vector<std::string> texts;
    for (const test::WordBox& w : words) texts.push_back(w.text);
    EXPECT_EQ(texts, c.words) << run.results;
    for (size_t i = 0; i < words.size(); ++i) {
      // A 12 point bold letter is 3.3 points wide at the least; these
      // words' letters are 5 on the whole.
      EXPECT_GT(words[i].xMax - words[i].xMin, 4.5 * double(words[i].text.size())) << words[i].text;
      for (size_t j = i + 1; j < words.size(); ++j) {
        const test::WordBox &a = words[i], &b = words[j];
        const double dx = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
        const double dy = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
        EXPECT_FALSE(dx > 0.5 && dy > 0.5) << a.text << " over " << b.text;
      }
    }
    std::remove(out.c_str());
  }
  std::remove(xliff.c_str());
}

// The page's words with their boxes, one a line, as pdftotext gives them.
std::string PageWordBoxes(const std::string& pdf, int page) {
  const std::string n = std::to_string(page);
  return ShellOutput("pdftotext -q -f " + n + " -l " + n + " -bbox '" + pdf + "' - | grep '<word'");
}

// A unit with a character no font has is refused whole (code 50, the
// character named, and only it: a letter the fonts of the page lack but an
// installed font of the name has is no missing one) and its paragraph stays
// as it was; the units beside it are imported.
TEST_F(ServerTest, AUnitNoFontCanShowIsRefusedNamedAndLeavesItsParagraph) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("cmd_refused_unit.pdf", ListedWidthsPdf());
  const std::string xliff = TempPath("cmd_refused_unit.xlf"), out = TempPath("cmd_refused_unit_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  TranslateUnits(xliff, [](const std::string& source) {
    if (source.rfind("The river", 0) == 0) return std::string("The river runs past the old mill");
    return std::string("The \xCD\xB8ill and more ");
  });
  const auto [run, root, results] = RunParsed(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(results.size(), 3u) << run.results;
  const std::vector<std::string> statuses = Statuses(results[1]);
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Warning:50"), statuses.end()) << run.results;
  EXPECT_EQ(ChildText(results[1], "Imported"), "1") << run.results;
  ezxml_t font = ezxml_child(results[1], "Font");
  ASSERT_NE(font, nullptr) << run.results;
  EXPECT_EQ(ChildText(font, "MissingChars"), "\xCD\xB8") << run.results;
  // The refused paragraph's words, the second line's, stand where they stood.
  auto second_line = [](const std::string& pdf) {
    std::vector<std::string> boxes;
    for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
      if (w.yMin > 120) {
        boxes.push_back(w.text + " " + std::to_string(w.xMin) + " " + std::to_string(w.yMin) + " " +
                        std::to_string(w.xMax) + " " + std::to_string(w.yMax));
      }
    }
    return boxes;
  };
  const std::vector<std::string> before = second_line(in);
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(second_line(out), before);
  EXPECT_NE(PdfText(out).find("past the old mill"), std::string::npos);
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// Entries of a table of contents that a translation cannot be set in stay
// as they were, not set again smaller with their number run into the title
// and their page number moved in from the margin.
TEST_F(ServerTest, RefusedContentsEntriesKeepTheirSizeAndPlaces) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("pypdf-GeoBase_NHNC1_Data_Model_UML_EN.pdf");
  const std::string xliff = TempPath("cmd_refused_contents.xlf"), out = TempPath("cmd_refused_contents_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  TranslateUnits(xliff, [](std::string source) {
    for (const char* title : {"Logical view", "Metadata "}) {
      const size_t at = source.find(title);
      if (at != std::string::npos) source.replace(at, 1, "\xCD\xB8");
    }
    return source;
  });
  const ServerRun run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.results.find("<MissingChars>\xCD\xB8</MissingChars>"), std::string::npos) << run.results;
  EXPECT_EQ(PageWordBoxes(out, 4), PageWordBoxes(in, 4));
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}


// The fielded fixture with the text box holding `word` given the fitting
// keys `keys` in its dictionary, saved to `out`.
bool MakeBoxWithFitKeys(const std::string& out, const char16_t* word,
                        const std::vector<std::pair<const char*, double>>& keys) {
  GalleySession s;
  if (s.Open(test::ServerData("fielded.pdf")) != 0) return false;
  YZVPage* held = yzvDocGetPage(s.doc, 0);
  if (!held) return false;
  YzvFind* find = yzvFindCreate(s.doc, word, 1, 0);
  yzvFindSetRange(find, 0, 0);
  XQTextSelection* found = find ? yzvFindNext(find) : nullptr;
  XQGalley* g = found ? xqTLGalleyOfLine(found->line) : nullptr;
  SDF::Obj* dict = g ? xqTLGalleyGetDict(g) : nullptr;
  if (dict) {
    for (const auto& [key, value] : keys) dict->PutNumber(key, value);
  }
  // Set anew, so that the box is written as the engine's own.
  xqReplaceInfo* info = found ? xqReplaceInfoCreate() : nullptr;
  if (info) {
    xqReplaceInfoSetText(info, word);
    xqReplaceAlterRange(found, info);
    xqReplaceInfoFree(info);
  }
  yzvFindFree(find);
  yzvPageRelease(held);
  return dict && yzvSaveDocumentAs(s.doc, out) == 0;
}

// A long value runs its box past its foot while it goes in; the box then
// grows into the free page below it and shows every line. Each field of
// the box said "Overset" all the same (a box that shrinks its own text as
// well as a plain one), where Replace Text said OK for the same text; only
// a box that still cannot show its text once the page is done is
// overset, and then each of its fields says so.
TEST_F(ServerTest, AFieldedBoxThatGrowsToShowItsTextIsNotCalledOverset) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string shrinking = TempPath("fielded_shrinking.pdf"), out = TempPath("fielded_grown_out.pdf");
  ASSERT_TRUE(MakeBoxWithFitKeys(shrinking, u"harbour", {{"DoShrink", 1}, {"ShrinkFonts", 1}, {"OnlyFitIfOverSet", 1}}));
  struct Case {
    std::string in;
    int repeats;  // of "much longer name" in the Name field
    bool overset;
  } cases[] = {
      {test::ServerData("fielded.pdf"), 30, false},
      {test::ServerData("fielded.pdf"), 200, false},
      {test::ServerData("fielded.pdf"), 400, true},
      {shrinking, 30, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in + " " + std::to_string(c.repeats));
    std::string value;
    for (int k = 0; k < c.repeats; ++k) value += "much longer name ";
    const auto [run, root, results] = RunParsed(Commands("<Command Name='Replace Fielded Text'><Text Token='Name'>" + value +
                                                             "</Text><Text Token='Note'>n</Text><Text Token='Signer'>Bo</Text></Command>"
                                                             "<Command Name='SavePDF'><File>" + out + "</File></Command>",
                                                         c.in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    int fields = 0;
    for (ezxml_t t = ezxml_child(results[1], "Text"); t; t = t->next, ++fields) {
      EXPECT_EQ(Statuses(t), std::vector<std::string>{c.overset ? "Warning:1" : "OK"}) << run.results;
    }
    EXPECT_EQ(fields, 3) << run.results;
    // The box's last words are on the page exactly when it is not overset.
    bool shown = false;
    for (const test::WordBox& w : test::PdfWordBoxes(out)) shown = shown || w.text == "river.";
    EXPECT_EQ(shown, !c.overset);
  }
  std::remove(shrinking.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// The hand-drawn Ink circles of pdfjs-highlights' first page, round a
// word of its title and round "Abstract", stand over words an import
// writes anew in capitals: each stays where it was drawn and is named
// once, where the import said nothing of them (the second pass, over the
// new words the first left under it, named it again).
TEST_F(ServerTest, InkOverWordsAnImportWritesAnewIsNamedOnce) {
  KYV_REQUIRE_CORPUS();
  const std::string in = testing::CorpusPath("pdfjs-highlights.pdf");
  const std::string xliff = TempPath("xl_highlights.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><StartPage>1</StartPage><EndPage>1</EndPage><File>" +
                             xliff + "</File></Command>",
                         in))
                .status,
            0);
  // In capitals, entities and tags left as they are.
  std::string x = WithTargets(ReadAll(xliff), [](std::string source) {
    char in = 0;
    for (char& c : source) {
      if (c == '&' || c == '<') in = c == '&' ? ';' : '>';
      if (!in) c = char(std::toupper(static_cast<unsigned char>(c)));
      if (c == in) in = 0;
    }
    return source + " PLUS";
  });
  std::ofstream(xliff, std::ios::binary) << x;
  const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  size_t inks = 0;
  for (size_t at = 0; (at = run.results.find("Ink over ", at)) != std::string::npos; at += 9) ++inks;
  EXPECT_EQ(inks, 2u) << run.results;
  EXPECT_NE(run.results.find("Ink over \"Abstract"), std::string::npos) << run.results;
  std::remove(xliff.c_str());
}

// A link over a word a replacement moves follows it; one whose move could
// not be kept for undo stays where it stood, and Replace Text says so with
// the code the import gives that warning (50), not the page's number.
TEST_F(ServerTest, ALinkThatCouldNotFollowItsWordsIsAWarningOfCode50) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp(
      "replace_moved_link.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
               test::Stream("BT /F1 10 Tf 72 700 Td (oscar papa quebec romeo) Tj ET"),
               PlainCourierFont(),
               "<< /Type /Annot /Subtype /Link /Rect [131 697 157 709] /Border [0 0 0] "
               "/A << /S /URI /URI (https://q.example/) >> >>"}));
  struct Restore {
    ~Restore() { xqUndoFailRecordAfter(-1); }
  } restore;
  xqUndoFailRecordAfter(0);
  // A pair's page stays for the next pair's search: its box is finished as
  // the search ends, in an edit kept for undo, whose record fails here (a
  // page the command's last look lets go is finished in an edit that keeps
  // nothing, where no record can fail).
  const ServerRun run = Run(Commands("<Command Name='Replace Text'><Replace><From><Text>papa</Text></From><To><Text>"
                                     "papa and more</Text></To></Replace><Replace><From><Text>zulu</Text></From>"
                                     "<To><Text>yankee</Text></To></Replace></Command>",
                                     in));
  xqUndoFailRecordAfter(-1);
  ASSERT_EQ(run.status, 0) << run.results;
  auto root = ParseResults(run.results);
  const std::vector<ezxml_t> results = Results(root.get());
  ASSERT_EQ(results.size(), 2u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Replaced"), "1") << run.results;
  EXPECT_EQ(Statuses(results[1]), std::vector<std::string>{"Warning:50"}) << run.results;
  EXPECT_EQ(ChildText(results[1], "Detail").rfind("Page 1: 1 annotation(s) could not follow their words", 0), 0u)
      << run.results;
  std::remove(in.c_str());
}


// Real pages with "the" replaced by "THE longer word": a running head set
// flush right that cannot grow past the page's top grows leftwards along
// its line into the free room and fits on one line, so nothing is said of
// it (its second line was held and said); a table's caption whose formula
// ("ε = 1") reads as part of its line fits and is not; a column above
// formulas whose tall brackets hang below their baselines (in a font that
// says nothing of its glyphs' reach) fits by the brackets' ink, not by
// boxes of the usual reach standing over the lines above them; in a report
// whose capitals the italic subset lacks, the
// fallback face's shorter glyph boxes share more of their height with the
// line above at the same leading, with no ink nearer, which is not.
TEST_F(ServerTest, RealPagesWhoseLinesMeetAfterAReplaceAreNamedAndOnlyThose) {
  KYV_REQUIRE_CORPUS();
  struct Case {
    const char* file;
    const char* box;  // as the warning names it
    bool warned;
  } cases[] = {
      {"pysample-GeoTopo-komprimiert.pdf", "on page 20 in the text box at 457, 816", false},
      {"pdfminer-issue-1061-colour-space-stack.pdf", "on page 7 in the text box at 303, 453", false},
      {"pdfminer-issue-1061-colour-space-stack.pdf", "on page 9 in the text box at 303, 749", false},
      {"tabula-labor.pdf", "on page 1 in the text box at 165, 696", false},
      {"tabula-labor.pdf", "on page 1 in the text box at 370, 491", false},
  };
  std::map<std::string, std::string> answers;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.box);
    if (!answers.count(c.file)) {
      const ServerRun run = Run(Commands("<Command Name='Replace Text'><Replace><From><Text>the</Text></From><To><Text>"
                                         "THE longer word</Text></To></Replace></Command>",
                                         testing::CorpusPath(c.file)));
      ASSERT_EQ(run.status, 0) << run.results;
      answers[c.file] = run.results;
    }
    // Only the warnings of lines over each other count: a box set smaller
    // to fit is named as well.
    bool named = false;
    std::istringstream details(answers[c.file]);
    for (std::string line; std::getline(details, line);) {
      named = named || (line.find(c.box) != std::string::npos && line.find("Font size reduced") == std::string::npos);
    }
    EXPECT_EQ(named, c.warned) << answers[c.file];
  }
}


// A paragraph over a figure of framed boxes, each label drawn in a clip of
// its own about its line, with blank room at the page's foot. Replacing
// "the" with "THE longer word" grows the paragraph and pushes the figure
// down, each label with its clip: every label shows whole, and none is
// said to lie past its clipping (the labels were read against their clips
// where the file drew them, not where they went).
TEST_F(ServerTest, LabelsPushedDownWithTheirClipsAreNotSaidHidden) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::string content;
  const char* para[] = {"the river and the lake feed the sea while the rain and the snow fill the",
                        "streams that run to the coast and the bays where the tide turns the mill",
                        "wheels of the town by the ford and the farms of the plain beyond the hill",
                        "where the roads meet the old walls of the keep over the fields of the vale"};
  for (int k = 0; k < 4; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (" + para[k] + ") Tj ET\n";
  }
  const struct {
    int x, y;
    const char* label;
  } boxes[] = {{72, 620, "Hydro Network"}, {252, 620, "Hydro Events"}, {72, 580, "Water Body"},
               {252, 580, "Flow Link"}};
  for (const auto& b : boxes) {
    const std::string x = std::to_string(b.x);
    content += "0 0 1 RG " + x + " " + std::to_string(b.y - 6) + " 150 22 re S\n";
    // Two words on two lines, each line in its own clip.
    const std::string label = b.label, space = " ";
    const size_t cut = label.find(' ');
    const std::string lines[] = {label.substr(0, cut), label.substr(cut + 1)};
    for (int k = 0; k < 2; ++k) {
      const int at = b.y + 6 - 11 * k;
      content += "q " + x + " " + std::to_string(at - 2) + " 150 11 re W n BT 0 g /F1 10 Tf " +
                 std::to_string(b.x + 6) + space + std::to_string(at) + " Td (" + lines[k] + ") Tj ET Q\n";
    }
  }
  const std::string in = WriteTemp("cmd_clipped_labels.pdf", OnePagePdf(content, CourierFont()));
  const std::string out = TempPath("cmd_clipped_labels_out.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                                     "<Replace><From><Text>the</Text></From><To><Text>THE longer word</Text></To>"
                                     "</Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  auto first = [](const std::vector<test::WordBox>& words, const std::string& text) {
    for (const test::WordBox& w : words) {
      if (w.text == text) return w;
    }
    return test::WordBox{};
  };
  // The figure went down under the grown paragraph, every label with it.
  const test::WordBox network = first(after, "Network");
  ASSERT_FALSE(network.text.empty()) << PdfText(out);
  const double moved = network.yMin - first(before, "Network").yMin;
  EXPECT_GT(moved, 4) << run.results;
  for (const char* word : {"Hydro", "Events", "Water", "Body", "Flow", "Link"}) {
    EXPECT_FALSE(first(after, word).text.empty()) << word;
  }
  EXPECT_EQ(run.results.find("Hidden: "), std::string::npos) << run.results;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A real figure of labelled boxes (two-line labels, each line in a clip of
// its own) pushed down on two pages by a paragraph grown by the replace:
// the page as written shows every label, and none is said hidden past its
// clipping.
TEST_F(ServerTest, AFiguresLabelsPushedDownWithTheirClipsOnARealPageAreNotSaidHidden) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string out = TempPath("cmd_geobase_labels_out.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                                     "<Replace><From><Text>the</Text></From><To><Text>THE longer word</Text></To>"
                                     "</Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     testing::CorpusPath("pypdf-GeoBase_NHNC1_Data_Model_UML_EN.pdf")));
  ASSERT_EQ(run.status, 0) << run.results;
  EXPECT_EQ(run.results.find("past the clipping that holds"), std::string::npos) << run.results;
  const std::string text = PdfText(out);
  for (const char* label : {"Hydro Network", "Hydro Events"}) {
    EXPECT_NE(text.find(label), std::string::npos) << label;
  }
  std::remove(out.c_str());
}

// A code listing on a wide page: line numbers in grey Courier in a column
// at 54..66, the code lines at 80 drawn a glyph at a time, their first word
// in blue Courier-Bold and the rest in green Courier, many lines a number
// alone. The export joins each number line with the code after it.
std::string NumberedCodePdf() {
  const std::map<int, std::string> code = {
      {2, "Copyright 2018 The pdfcpu Authors."},
      {4, "Licensed under the Apache License, Version 2.0"},
      {5, "you may not use this file except in compliance"},
      {6, "You may obtain a copy of the License at"},
      {8, "http://www.apache.org/licenses/LICENSE-2.0"},
      {10, "Unless required by applicable law or agreed to"},
      {17, "package pdfcpu"},
      {19, "import ("},
      {20, "  \"bufio\""},
      {21, "  \"bytes\""},
      {22, "  \"io\""},
      {23, "  \"os\""},
      {24, "  \"sort\""},
      {25, "  \"strconv\""},
      {26, "  \"strings\""},
      {28, "  \"github.com/pdfcpu/pdfcpu/pkg/filter\""},
      {29, "  \"github.com/pkg/errors\""},
      {30, ")"},
  };
  std::string content;
  for (int n = 1; n < 32; ++n) {
    const std::string y = std::to_string(944 - 12 * n);
    content += ".5 .5 .5 rg BT /F1 10 Tf " + std::to_string(n < 10 ? 60 : 54) + " " + y + " Td (" + std::to_string(n) +
               ") Tj ET\n";
    const auto line = code.find(n);
    if (line == code.end()) continue;
    content += "BT /F2 10 Tf 0 0 1 rg 80 " + y + " Td ";
    for (size_t k = 0; k < line->second.size(); ++k) {
      const char ch = line->second[k];
      std::string glyph = ch == '(' || ch == ')' || ch == '\\' ? std::string("\\") + ch : std::string(1, ch);
      if (k > 0) content += std::string("6 0 Td ") + (ch == ' ' ? "/F1 10 Tf .3 .6 .3 rg " : "");
      content += "(" + glyph + ") Tj ";
    }
    content += "ET\n";
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1800 1000] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream(content), PlainCourierFont(),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier-Bold /Encoding /WinAnsiEncoding >>"});
}

// A unit's source lengthened by about 30 %: its words again, from the first,
// after it.
std::string LengthenedThird(const std::string& source) {
  std::string plain;
  bool in_tag = false;
  for (char c : source) {
    if (c == '<') in_tag = true;
    if (!in_tag) plain += c;
    if (c == '>') in_tag = false;
  }
  std::vector<std::string> words;
  std::istringstream in(plain);
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return source;
  std::string more;
  for (size_t k = 0; more.size() < plain.size() * 3 / 10; ++k) more += " " + words[k % words.size()];
  return source + more;
}

// The "Overset by" figures of a run's results.
std::vector<double> OversetFigures(const std::string& results) {
  std::vector<double> out;
  for (size_t at = 0; (at = results.find("Overset by ", at)) != std::string::npos; ++at) {
    out.push_back(std::atof(results.c_str() + at + 11));
  }
  return out;
}

// Grown, the units of numbered code lines keep the width their lines had:
// the end of a line holding a lone number was read as the paragraph's
// measure once the import emptied the longer lines, and the new text was
// set a letter or two a line down the number column, said to be overset
// by hundreds of points.
TEST_F(ServerTest, GrownUnitsOfNumberedCodeLinesKeepTheirLinesWidth) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("numbered_code.pdf", NumberedCodePdf());
  const std::string xliff = TempPath("numbered_code.xlf"), grown = TempPath("numbered_code_grown.xlf");
  const std::string out = TempPath("numbered_code_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  std::ofstream(grown) << WithTargets(ReadAll(xliff), LengthenedThird);
  run = Run(Commands("<Command Name=\"Translate Import\"><File>" + grown +
                         "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  for (const char* word : {"Copyright", "Licensed", "compliance", "package", "\"strconv\""}) {
    EXPECT_NE(std::find_if(words.begin(), words.end(), [&](const test::WordBox& w) { return w.text == word; }),
              words.end())
        << word << "\n" << PdfText(out);
  }
  // No word prints over another.
  std::string over;
  for (size_t a = 0; a < words.size(); ++a) {
    for (size_t b = a + 1; b < words.size(); ++b) {
      const double x = std::min(words[a].xMax, words[b].xMax) - std::max(words[a].xMin, words[b].xMin);
      const double y = std::min(words[a].yMax, words[b].yMax) - std::max(words[a].yMin, words[b].yMin);
      if (x > 1 && y > 1 && over.size() < 200) over += words[a].text + " over " + words[b].text + "; ";
    }
  }
  EXPECT_EQ(over, "");
  // Whatever is overset is the text's real excess: a line or two at most.
  for (double amount : OversetFigures(run.results)) EXPECT_LE(amount, 24) << run.results;
  for (const std::string& f : {in, xliff, grown, out}) std::remove(f.c_str());
}

// The same on a real page of a grid of such listings, each drawn in a form
// of its own: every unit of the page keeps its lines' width, and the
// overset figures stay a few points.
TEST_F(ServerTest, GrownUnitsOfAGridOfCodeListingsKeepTheirLinesWidth) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("pdfcpu-GridFromPDF.pdf");
  const std::string xliff = TempPath("grid_code.xlf"), grown = TempPath("grid_code_grown.xlf");
  const std::string out = TempPath("grid_code_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff +
                                   "</File><StartPage>1</StartPage><EndPage>1</EndPage></Command>",
                               in));
  ASSERT_EQ(run.status, 0) << run.results;
  std::ofstream(grown) << WithTargets(ReadAll(xliff), LengthenedThird);
  run = Run(Commands("<Command Name=\"Translate Import\"><File>" + grown +
                         "</File><StartPage>1</StartPage><EndPage>1</EndPage></Command>"
                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string text = ShellOutput("pdftotext -q -f 1 -l 1 '" + out + "' -");
  EXPECT_NE(text.find("Licensed under the Apache License"), std::string::npos) << text.substr(0, 2000);
  const std::vector<double> figures = OversetFigures(run.results);
  for (double amount : figures) EXPECT_LE(amount, 24) << run.results;
  for (const std::string& f : {xliff, grown, out}) std::remove(f.c_str());
}


// A page of lines set across glyph by glyph in a vertical font
// (pdfbox-PDFBOX-3127: a subset in Identity-V at 13.98 points, each pen at
// its glyph's top centre) translated to its own text upper-cased: the
// capitals the subset lacks (W Q Y V K) go in a horizontal fallback font.
// Found: each stood at the pens' height, 12.3 points (880/1000 of the size)
// over the line's baseline, over the line above, and the subset's glyph
// after one was written on from its pen with no matrix of its own.
TEST_F(ServerTest, UpperCasedLettersAVerticalSubsetLacksStandOnTheirLinesBaseline) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("pdfbox-PDFBOX-3127-RAU4G6QMOVRYBISJU7R6MOVZCRFU.pdf");
  const std::string xliff = TempPath("vertical_upper.xlf"), out = TempPath("vertical_upper_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string exported = ReadAll(xliff);
  std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [](std::string source) {
    for (size_t k = 0; k < source.size(); ++k) {
      if (source[k] == '&') k = source.find(';', k);
      else source[k] = char(std::toupper(static_cast<unsigned char>(source[k])));
    }
    return source;
  });
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_NE(run.results.find("U+0057"), std::string::npos) << run.results;
  // Each glyph shown on page 1: its font, its matrix's origin and size, and
  // whether a matrix was set for it.
  struct Shown {
    std::string font;
    double size, x, y;
    bool own;
  };
  std::vector<Shown> shown;
  const std::string qdf = testing::RunCommand("qpdf --qdf --object-streams=disable --pages '" + out + "' 1 -- '" +
                                              out + "' -");
  const std::regex op(R"(([-\d.]+) 0 0 [-\d.]+ ([-\d.]+) ([-\d.]+) Tm|(/\w+) [\d.]+ Tf|<[0-9a-fA-F]+> ?Tj)");
  std::string font;
  double size = 0, x = 0, y = 0;
  bool fresh = false;
  for (auto m = std::sregex_iterator(qdf.begin(), qdf.end(), op); m != std::sregex_iterator(); ++m) {
    if ((*m)[1].matched) {
      size = std::stod((*m)[1]);
      x = std::stod((*m)[2]);
      y = std::stod((*m)[3]);
      fresh = true;
    } else if ((*m)[4].matched) {
      font = (*m)[4];
    } else {
      shown.push_back({font, size, x, y, fresh});
      fresh = false;
    }
  }
  // The vertical font shows most of the glyphs.
  std::map<std::string, int> count;
  for (const Shown& s : shown) ++count[s.font];
  ASSERT_FALSE(count.empty()) << qdf;
  const std::string vertical =
      std::max_element(count.begin(), count.end(), [](const auto& a, const auto& b) { return a.second < b.second; })
          ->first;
  int between = 0;
  for (size_t k = 1; k + 1 < shown.size(); ++k) {
    const Shown &before = shown[k - 1], &s = shown[k], &after = shown[k + 1];
    // A letter after a glyph of its line (not one starting a line).
    if (s.font == vertical || before.font != vertical || std::fabs(before.size - 13.98) > 0.01 || before.x >= s.x) {
      continue;
    }
    SCOPED_TRACE("a glyph of " + s.font + " at " + std::to_string(s.x) + ", " + std::to_string(s.y));
    ++between;
    EXPECT_NEAR(s.y, before.y - 0.88 * before.size, 0.05);
    if (after.font == vertical && std::fabs(after.y - before.y) < 0.01) {
      EXPECT_TRUE(after.own);
    }
  }
  EXPECT_GE(between, 5) << qdf;
  for (const std::string& f : {xliff, out}) std::remove(f.c_str());
}

// A line set across glyph by glyph in an Identity-V font, "110 (5) Th",
// whose brackets are the font's vertical forms (its map reads them as
// U+FE35 and U+FE36) turned a quarter turn left, so that they stand as
// brackets on the line. Exported as the vertical forms, they came back set
// upright, lying on their side among the digits. With `column`, the same
// glyphs go down a column, all upright: there the vertical forms are what
// the reader sees.
std::string TurnedBracketsPdf(bool column = false) {
  // Japan1 CIDs: "0" 17, "1" 18, "5" 22, "T" 53, "h" 73; the brackets
  // any two CIDs the map reads as the vertical forms.
  auto upright = [](double x, const char* cid) {
    return "12 0 0 12 " + std::to_string(x) + " 709 Tm <" + cid + "> Tj\n";
  };
  auto turned = [](double x, const char* cid) {
    return "0 12 -12 0 " + std::to_string(x) + " 700 Tm <" + cid + "> Tj\n";
  };
  std::string content = "BT /F1 1 Tf\n" + upright(103, "0012") + upright(109, "0012") + upright(115, "0011") +
                        turned(130, "1EEE") + upright(136, "0016") + turned(151, "1EEF") + upright(163, "0035") +
                        upright(170, "0049") + "ET\n";
  if (column) {
    content = "BT /F1 1 Tf\n";
    int y = 709;
    for (const char* cid : {"0012", "1EEE", "0016", "1EEF", "0035"}) {
      content += "12 0 0 12 200 " + std::to_string(y) + " Tm <" + cid + "> Tj\n";
      y -= 12;
    }
    content += "ET\n";
  }
  const std::string to_unicode =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Turned-UCS def "
      "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange 7 beginbfchar "
      "<0011> <0030> <0012> <0031> <0016> <0035> <0035> <0054> <0049> <0068> <1EEE> <FE35> <1EEF> <FE36> "
      "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
  return MakePdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R /Resources << /Font << "
      "/F1 5 0 R >> >> >>",
      Stream(content),
      "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
      "/DescendantFonts [6 0 R] /ToUnicode 8 0 R >>",
      "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
      "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 500 >>",
      "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
      "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>",
      Stream(to_unicode),
  });
}

// The brackets are exported as the brackets the reader sees, and the
// translation sets brackets, not the vertical forms.
TEST_F(ServerTest, TurnedVerticalBracketsOfALineAcrossExportAndImportAsBrackets) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = WriteTemp("turned_brackets.pdf", TurnedBracketsPdf());
  const std::string xliff = TempPath("turned_brackets.xlf"), out = TempPath("turned_brackets_out.pdf");
  ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string exported = ReadAll(xliff);
  // U+FE35 and U+FE36 in UTF-8.
  auto vertical_forms = [](const std::string& text) {
    return text.find("\xEF\xB8\xB5") != std::string::npos || text.find("\xEF\xB8\xB6") != std::string::npos;
  };
  EXPECT_NE(exported.find("110 (5"), std::string::npos) << exported;
  EXPECT_NE(exported.find(")Th"), std::string::npos) << exported;
  EXPECT_FALSE(vertical_forms(exported)) << exported;
  std::ofstream(xliff, std::ios::binary) << WithTargets(exported, [](const std::string& source) {
    return source + " then";
  });
  run = Run(Commands(ImportThenSave(xliff, out), in));
  ASSERT_EQ(run.status, 0) << run.results;
  // Read again from the saved file, the brackets set read as brackets.
  run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", out));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string again = ReadAll(xliff);
  EXPECT_NE(again.find("(5"), std::string::npos) << again;
  EXPECT_NE(again.find(")Th then"), std::string::npos) << again;
  EXPECT_FALSE(vertical_forms(again)) << again;
  // Down a column they stay the vertical forms.
  const std::string column = WriteTemp("column_brackets.pdf", TurnedBracketsPdf(true));
  run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", column));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string down = ReadAll(xliff);
  EXPECT_NE(down.find("\xEF\xB8\xB5"), std::string::npos) << down;
  EXPECT_NE(down.find("\xEF\xB8\xB6"), std::string::npos) << down;
  EXPECT_EQ(down.find("<source>(</source>"), std::string::npos) << down;
  for (const std::string& f : {in, column, xliff, out}) std::remove(f.c_str());
}

// The words of a file's text, each with how often it stands there.
std::map<std::string, int> TextWords(const std::string& text) {
  std::map<std::string, int> out;
  std::istringstream in(text);
  for (std::string w; in >> w;) ++out[w];
  return out;
}

std::map<std::string, int> PdfWords(const std::string& pdf) {
  return TextWords(ShellOutput("pdftotext -q '" + pdf + "' -"));
}

// One text box of Helvetica lines, 12 points apart; with `gaps` the words
// are set apart by the pen's moves, with no space characters, as many
// producers write them.
std::string HelveticaBoxPdf(const std::vector<std::string>& lines, bool gaps, int right = 540) {
  const std::string r = std::to_string(right);
  std::string content = "/QestraObject <</ID 1/Quad[72 560 72 712 " + r + " 712 " + r +
                        " 560]/TagType/QestraObject/Type/Galley>> DP\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string shown = "(" + lines[k] + ") Tj";
    if (gaps) {
      shown = "[(";
      for (char ch : lines[k]) shown += ch == ' ' ? std::string(") -278 (") : std::string(1, ch);
      shown += ")] TJ";
    }
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * int(k)) + " Td " + shown + " ET\n";
  }
  return OnePagePdf(content, HelveticaFont());
}

// A replacement that starts a line leaves the rest of its box to be
// searched: with the words set apart by gaps, a match at a line's start
// replaced by nothing took the space the engine reads after it away with
// the line's start, and the search, which was to go on from that space,
// passed over every later match of the box while the answer said OK with
// the count of those it had made.
TEST_F(ServerTest, AMatchStartingALineLeavesTheLaterMatchesOfItsBoxToBeReplaced) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::vector<std::string> lines = {"alpha data beta gamma", "data delta epsilon zeta", "eta data theta iota",
                                          "kappa lambda data", "data mu nu xi"};
  struct Case {
    const char* to;
    bool wholeWords, gaps;
  };
  for (const Case& c : {Case{"", true, true}, Case{"", false, true}, Case{"D", true, true}, Case{"DATA", false, true},
                        Case{"", true, false}, Case{"DATA", false, false}}) {
    SCOPED_TRACE(std::string("to \"") + c.to + "\"" + (c.wholeWords ? " whole words" : "") +
                 (c.gaps ? " words set apart by gaps" : ""));
    const std::string in = WriteTemp("words_line_start.pdf", HelveticaBoxPdf(lines, c.gaps));
    const std::string out = TempPath("words_line_start_out.pdf");
    const auto [run, root, results] = RunParsed(Commands(std::string("<Command Name=\"Replace Text\"><Replace><WholeWords>") +
                                                             (c.wholeWords ? "1" : "0") +
                                                             "</WholeWords><MatchCase>1</MatchCase><From><Text>data</Text></From>"
                                                             "<To><Text>" + c.to + "</Text></To></Replace></Command>"
                                                             "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(results.size(), 3u) << run.results;
    EXPECT_EQ(ChildText(results[1], "Found"), "5") << run.results;
    EXPECT_EQ(ChildText(results[1], "Replaced"), "5") << run.results;
    std::string expected;
    for (const std::string& l : lines) expected += l + "\n";
    for (size_t at = expected.find("data"); at != std::string::npos; at = expected.find("data", at + 1)) {
      expected.replace(at, 4, c.to);
    }
    EXPECT_EQ(PdfWords(out), TextWords(expected)) << ShellOutput("pdftotext -q '" + out + "' -");
    std::remove(out.c_str());
    std::remove(in.c_str());
  }
}

// A page whose text matrices are written anew after a replace: one of
// them, a pen a removed run left a hair from its line's start, was written
// with an exponent ("1 0 0 -1 3e-05 329.529 Tm"), which content has no
// form for. Readers stop at it: two thirds of the page's words were gone
// from its text while the answer said OK.
TEST_F(ServerTest, AReplacedPagesTextMatricesAreWrittenAsPlainNumbers) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("pdflib-linearized_with_object_streams.pdf");
  const std::string out = TempPath("plain_numbers_out.pdf");
  const auto [run, root, results] = RunParsed(Commands("<Command Name=\"Replace Text\"><StartPage>109</StartPage><EndPage>109</EndPage>"
                                                       "<Replace><WholeWords>1</WholeWords><MatchCase>1</MatchCase><From><Text>your"
                                                       "</Text></From><To><Text></Text></To></Replace></Command>"
                                                       "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                                       in));
  ASSERT_EQ(run.status, 0) << run.results;
  ASSERT_EQ(results.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(results[1], "Replaced"), "4") << run.results;
  std::map<std::string, int> expected = TextWords(ShellOutput("pdftotext -q -f 109 -l 109 '" + in + "' -"));
  ASSERT_EQ(expected["your"], 4);
  expected.erase("your");
  const std::string text = ShellOutput("pdftotext -f 109 -l 109 '" + out + "' - 2>&1");
  EXPECT_EQ(text.find("Syntax Error"), std::string::npos) << text;
  EXPECT_EQ(TextWords(text), expected) << text;
  std::remove(out.c_str());
}

// A box written anew stands outside the marked spans of the text it
// replaces. Here a bullet's span (ActualText "`" around a space) lost its
// space with the box and kept its BDC, and the page's boxes were written
// before its EMC: readers took every word of them for the one "`", the
// paragraph gone from the page's text while the answer named nothing.
TEST_F(ServerTest, BoxesWrittenAnewStandOutsideTheSpansOfTheTextTheyReplace) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("plumber-issue-71-duplicate-chars-2.pdf");
  const std::string out = TempPath("span_boxes_out.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Replace Text\"><StartPage>16</StartPage><EndPage>16</EndPage>"
                                     "<Replace><WholeWords>1</WholeWords><From><Text>de la</Text></From>"
                                     "<To><Text>Oneword</Text></To></Replace></Command>"
                                     "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::string text = ShellOutput("pdftotext -q -f 16 -l 16 '" + out + "' -");
  const std::map<std::string, int> words = TextWords(text);
  for (const char* w : {"premiers", "jours", "ventilation", "sévères.", "Hypovolémie", "Oneword"}) {
    EXPECT_EQ(words.count(w), 1u) << w << "\n" << text;
  }
  EXPECT_NE(text.find("Pendant"), std::string::npos) << text;
  std::remove(out.c_str());
}

// A word broken at a line's end by a hyphen ("weath-" / "er-related")
// that a longer replacement before it pushes whole onto the next line is
// joined there as it is when set back up onto the line before: the hyphen
// stayed in the middle of the line ("weath-er-related") while the answer
// said OK, and a second search missed the word. A compound's own hyphen
// ("over-" / "all-round", whose parts are words) stays where it goes.
TEST_F(ServerTest, AWordBrokenAtALinesEndAndPushedWholeOntoTheNextIsJoined) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  struct Case {
    const char* first;
    const char* second;
    const char* from;
    const char* to;
    const char* again;  // a second replacement after the first, or null
    const char* word;   // the word the text then reads
    bool spelling;      // the machine's word list tells the word is broken
  };
  const char* kReplace = "<Command Name=\"Replace Text\"><Replace><WholeWords>1</WholeWords><From><Text>";
  for (const Case& c :
       {Case{"alpha beta gamma other weath-", "er-related conditions here", "other", "other longer words", nullptr,
             "weather-related", true},
        Case{"alpha beta gamma delta other weath-", "er-related conditions here", "beta", "beta longer words here",
             nullptr, "weather-related", true},
        Case{"alpha beta gamma delta other weath-", "er-related conditions here", "beta", "b", nullptr,
             "weather-related", false},
        Case{"alpha beta gamma other weath-", "er-related conditions here", "other", "other longer words", "weather",
             "climate-related", true},
        Case{"alpha beta gamma other over-", "all-round conditions here", "other", "other longer words", nullptr,
             "over-all-round", false}}) {
    if (c.spelling && !xqHyphenSpellingDefault()) continue;
    SCOPED_TRACE(std::string(c.first) + " / " + c.second + ": " + c.from + " -> " + c.to);
    const std::string in = WriteTemp("broken_word.pdf", HelveticaBoxPdf({c.first, c.second}, false, 300));
    const std::string out = TempPath("broken_word_out.pdf");
    std::string commands = kReplace + std::string(c.from) + "</Text></From><To><Text>" + c.to +
                           "</Text></To></Replace></Command>";
    if (c.again) {
      commands += kReplace + std::string(c.again) + "</Text></From><To><Text>climate</Text></To></Replace></Command>";
    }
    const ServerRun run =
        Run(Commands(commands + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string text = ShellOutput("pdftotext -q '" + out + "' -");
    EXPECT_EQ(TextWords(text).count(c.word), 1u) << text;
    std::remove(out.c_str());
    std::remove(in.c_str());
  }
}

// A two-page file of one font at 10 points: the first page a contents list
// of twenty one-line entries 18 points apart (a list whose spacing parts
// every line), or a title line; the second two paragraphs of full lines 15
// points apart, 36 points between them.
std::string ListThenParagraphsPdf(bool contents_first) {
  std::string first;
  if (contents_first) {
    for (int i = 0; i < 20; ++i) {
      first += "BT /F1 10 Tf 72 " + std::to_string(720 - 18 * i) + " Td (Entry " + std::to_string(i + 1) + ") Tj ET\n";
    }
  } else {
    first = "BT /F1 10 Tf 72 700 Td (A title page) Tj ET\n";
  }
  const char* lines[2][3] = {{"alpha bravo charlie delta echo golf kilo", "hotel india juliett kilo lima mike pear",
                              "november oscar papa quebec romeo fig te"},
                             {"romeo sierra tango uniform victor whiskey", "xray yankee zulu alpha bravo charlie",
                              "delta echo the end"}};
  std::string second;
  int y = 700;
  for (const auto& para : lines) {
    for (const char* line : para) {
      second += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
      y -= 15;
    }
    y -= 36 - 15;
  }
  std::string widths = "[ 250";
  for (int c = 33; c <= 126; ++c) widths += " 500";
  widths += " ]";
  const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> ";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + widths + " >>",
       page + "/Contents 5 0 R >>", test::Stream(first), page + "/Contents 7 0 R >>", test::Stream(second)});
}

// The words of a page of the file, each with its place.
std::vector<test::WordBox> PageWords(const std::string& pdf, int page) {
  std::vector<test::WordBox> words;
  for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
    if (w.page == page) words.push_back(w);
  }
  return words;
}

// The same words at the same places, to a tenth of a point.
void ExpectSameWords(const std::vector<test::WordBox>& got, const std::vector<test::WordBox>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].text, want[k].text) << k;
    EXPECT_NEAR(got[k].xMin, want[k].xMin, 0.1) << want[k].text;
    EXPECT_NEAR(got[k].yMin, want[k].yMin, 0.1) << want[k].text;
    EXPECT_NEAR(got[k].xMax, want[k].xMax, 0.1) << want[k].text;
  }
}

// A replace on a page reads its paragraphs the same whichever page was
// opened first: a contents page read before it, whose list fell apart at
// the same size, no longer joins the page's two paragraphs into one set at
// the gap between them.
TEST_F(ServerTest, AReplaceReadsItsParagraphsWhicheverPageWasOpenedFirst) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  std::vector<test::WordBox> words[2];
  for (const bool contents_first : {false, true}) {
    SCOPED_TRACE(contents_first ? "contents first" : "title first");
    const std::string in = WriteTemp("cmd_open_order.pdf", ListThenParagraphsPdf(contents_first));
    const std::string out = TempPath("cmd_open_order_out.pdf");
    const auto [run, root, results] = RunParsed(Commands(
        test::EditPageCommand(1) +
            "<Command Name=\"Replace Text\"><StartPage>2</StartPage><EndPage>2</EndPage><Replace><MatchCase>1</MatchCase>"
            "<WholeWords>1</WholeWords><From><Text>golf</Text></From><To><Text>golf course</Text></To></Replace>"
            "</Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), 4u) << run.results;
    EXPECT_EQ(ChildText(results[2], "Replaced"), "1") << run.results;
    words[contents_first] = PageWords(out, 1);
    for (const std::string& f : {in, out}) std::remove(f.c_str());
  }
  // Without the list first: the first paragraph rewraps in its own lines
  // and the second keeps its place, 36 points below.
  const std::vector<test::WordBox>& plain = words[0];
  ASSERT_EQ(plain.size(), 38u);
  std::map<std::string, const test::WordBox*> at;
  for (const test::WordBox& w : plain) at.emplace(w.text, &w);
  ASSERT_TRUE(at.count("course") && at.count("hotel") && at.count("sierra") && at.count("tango"));
  EXPECT_NEAR(at["course"]->yMin, at["golf"]->yMin, 0.5);  // the new word on the old word's line
  EXPECT_NEAR(at["hotel"]->yMin - at["golf"]->yMin, 15, 0.5);
  EXPECT_NEAR(at["sierra"]->yMin - at["golf"]->yMin, 2 * 15 + 36, 0.5);
  ExpectSameWords(words[1], plain);
}

// The same on a real book: its contents page (set at the body size and
// spacing) opened before a replace on page 181 changes none of that page's
// lines. It had run the page's first two paragraphs into one, 36 points
// apart, and pushed the page's last line into the bottom margin.
TEST_F(ServerTest, AContentsPageOpenedFirstLeavesALaterPagesReplaceAsItWas) {
  KYV_REQUIRE_CORPUS();
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = testing::CorpusPath("pdfcpu-ECSTR11-01.pdf");
  std::vector<test::WordBox> words[2];
  for (const bool contents_first : {false, true}) {
    SCOPED_TRACE(contents_first ? "page 9 first" : "alone");
    const std::string out = TempPath("cmd_book_order_out.pdf");
    const auto [run, root, results] = RunParsed(Commands(
        std::string(contents_first ? test::EditPageCommand(9) : "") +
            "<Command Name=\"Replace Text\"><StartPage>181</StartPage><EndPage>181</EndPage><Replace><MatchCase>1"
            "</MatchCase><WholeWords>1</WholeWords><From><Text>pattern</Text></From><To><Text>design pattern</Text>"
            "</To></Replace></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(results.size(), contents_first ? 4u : 3u) << run.results;
    EXPECT_EQ(ChildText(results[contents_first ? 2 : 1], "Replaced"), "1") << run.results;
    words[contents_first] = PageWords(out, 180);
    std::remove(out.c_str());
  }
  // "described" stays on the first line's next line, beside "car".
  const std::vector<test::WordBox>& alone = words[0];
  ASSERT_FALSE(alone.empty());
  const auto find = [&](const char* text) {
    return std::find_if(alone.begin(), alone.end(), [&](const test::WordBox& w) { return w.text == text; });
  };
  const auto described = find("described"), car = find("car");
  ASSERT_TRUE(described != alone.end() && car != alone.end());
  EXPECT_NEAR(described->yMin, car->yMin, 0.5);
  ExpectSameWords(words[1], alone);
}

// A bordered note set in a paragraph, the body's words flowing on its left
// and right: a longer word in the note re-wraps its lines, and the body's
// fragment to the right of its border, a box of its own just past the
// note's line end, is no part of the note's sentence: no warning says so.
TEST_F(ServerTest, BodyTextBesideANotesBorderIsNotOutOfTheNotesSentence) {
  if (!Tools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (The committee met on) Tj ET BT /F1 12 Tf 72 686 Td (Tuesday to review the) Tj ET "
      "BT /F1 12 Tf 72 672 Td (budget and the) Tj ET 345 650 m 462 650 l 462 715 l 345 715 l h S "
      "BT /F1 12 Tf 350 700 Td (Boxed note: the roof) Tj ET BT /F1 12 Tf 350 686 Td (repair is urgent and) Tj ET "
      "BT /F1 12 Tf 350 672 Td (must be done before) Tj ET BT /F1 12 Tf 350 658 Td (winter.) Tj ET "
      "BT /F1 12 Tf 467 672 Td (costs of) Tj ET";
  const std::string in = WriteTemp("beside_note_in.pdf", test::OnePagePdf(content, HelveticaFont()));
  const std::string out = TempPath("beside_note_out.pdf");
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>urgent"
      "</Text></From><To><Text>very urgent indeed</Text></To></Replace></Command>"
      "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 3u) << run.results;
  EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
  EXPECT_EQ(run.results.find("Out of its sentence"), std::string::npos) << run.results;
  const std::string text = PdfText(out);
  EXPECT_NE(text.find("very urgent"), std::string::npos) << text;
  EXPECT_NE(text.find("costs of"), std::string::npos) << text;
  for (const std::string& f : {in, out}) std::remove(f.c_str());
}

// A formula's part set in a line, a box of its own under a clip ("E=" and
// a fraction after "is given by", "where m is the mass." after it): a
// longer replacement earlier in the line sets the words anew and leaves
// the formula where it stood, now between other words; the answer names
// it and the words it stood between, where it said OK. A replacement of
// the word beside it (one side changes) or of words elsewhere is OK.
TEST_F(ServerTest, AFormulaLeftBetweenOtherWordsByAReplacementIsNamed) {
  const std::string content =
      "q 0 0 400 200 re W n BT /F1 12 Tf 20 150 Td (The energy of a moving body is given by) Tj ET Q "
      "q 241 138 30 26 re W n BT /F2 12 Tf 243 150 Td (E=) Tj ET "
      "BT /F2 9 Tf 262 156 Td (1) Tj ET BT /F2 9 Tf 262 143 Td (2) Tj ET Q "
      "q 0 0 400 200 re W n BT /F1 12 Tf 274 150 Td (where m is the mass.) Tj ET Q";
  const std::string in = WriteTemp(
      "formula_in.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
               Stream(content), HelveticaFont(),
               "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Italic /Encoding /WinAnsiEncoding >>"}));
  const struct {
    const char* from;
    const char* to;
    bool named;
  } cases[] = {{"energy", "energy (the work it can do), also called the", true},
               {"by", "as", false},
               {"mass", "weight", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    const auto [run, root, r] = RunParsed(Commands(
        std::string("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                    "<From><Text>") + c.from + "</Text></From><To><Text>" + c.to + "</Text></To></Replace></Command>",
        in));
    ASSERT_EQ(run.status, 0);
    ASSERT_EQ(r.size(), 2u) << run.results;
    std::string said;
    for (ezxml_t d = ezxml_child(r[1], "Detail"); d; d = d->next) said += std::string(d->txt) + "\n";
    const size_t at = said.find("Out of its sentence: the text box at 243, ");
    EXPECT_EQ(at != std::string::npos, c.named) << said;
    if (c.named && at != std::string::npos) {
      const std::string line = said.substr(at, said.find('\n', at) - at);
      EXPECT_NE(line.find("\u201CE="), std::string::npos) << line;
      EXPECT_NE(line.find("between \u201Cis given by\u201D and the paragraph's end"), std::string::npos) << line;
      EXPECT_NE(line.find("the text box at 20, "), std::string::npos) << line;
    }
  }
  std::remove(in.c_str());
}

// A line whose first words stand on the page and whose one string runs on
// thousands of points past its edge is left out of the page's words; the
// export and the replace say so, naming the line, instead of OK. A line
// that ends on the page is read as ever, and one whose tail runs a short
// way past the edge is kept.
TEST_F(ServerTest, ALineRunningFarPastThePageEdgeIsNamedWhenLeftOut) {
  struct Case {
    int tail;       // letters after "The quick brown fox "
    bool left_out;  // the first line
  } cases[] = {{10, false}, {150, false}, {2000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    const std::string content = "BT /F1 12 Tf 72 700 Td (The quick brown fox " + std::string(size_t(c.tail), 'a') +
                                ") Tj ET\nBT /F1 12 Tf 72 680 Td (A second line with a fox in it.) Tj ET\n";
    const std::string in = WriteTemp("far_line.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                                             "/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                                                             Stream(content), HelveticaFont()}));
    const std::string xlf = TempPath("far_line.xlf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name=\"Translate Export\"><File>" + xlf +
            "</File></Command><Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
            "<From><Text>fox</Text></From><To><Text>cat</Text></To></Replace></Command>",
        in));
    ASSERT_EQ(r.size(), 3u) << run.results;
    const std::string line = "Page 1: Text line left out: the line at 72, ";
    for (size_t i : {1u, 2u}) {
      SCOPED_TRACE(i);
      const std::string detail = ChildText(r[i], "Detail");
      if (c.left_out) {
        EXPECT_EQ(detail.rfind(line, 0), 0u) << run.results;
        EXPECT_NE(detail.find(i == 1 ? "were not exported" : "were not searched"), std::string::npos) << detail;
        EXPECT_EQ(Statuses(r[i])[0], "Warning:15") << run.results;
      } else {
        EXPECT_EQ(detail.find("left out"), std::string::npos) << detail;
      }
    }
    // The second line is read either way.
    EXPECT_NE(ReadAll(xlf).find("A second line with a fox in it."), std::string::npos);
    std::remove(xlf.c_str());
    std::remove(in.c_str());
  }
}

// A borderless two-column table: the duty text's cells on the left, the
// names' cells on the right, one name set just after the duty text's line
// end. A longer replacement in the duty text re-wraps it; the name is the
// next column's cell (another name straight above it), not a word held in
// that line, so nothing is named out of its sentence.
TEST_F(ServerTest, ANameCellOfATablesNextColumnIsNotHeldInTheDutyTextsLine) {
  const std::string content =
      "BT /F1 12 Tf 20 170 Td (Open the doors and switch) Tj 0 -14 Td (on the lights.) Tj ET "
      "BT /F1 12 Tf 199.3 170 Td (Anna and Tomasz) Tj ET "
      "BT /F1 12 Tf 20 130 Td (Answer enquiries at the desk and) Tj 0 -14 Td (help visitors find books.) Tj ET "
      "BT /F1 12 Tf 199.3 130 Td (Bridget) Tj ET";
  const std::string in = WriteTemp(
      "rota_in.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 200] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(content), HelveticaFont()}));
  const auto [run, root, r] = RunParsed(Commands(
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
      "<From><Text>enquiries</Text></From><To><Text>the many enquiries</Text></To></Replace></Command>",
      in));
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(r.size(), 2u) << run.results;
  EXPECT_EQ(ChildText(r[1], "Replaced"), "1") << run.results;
  EXPECT_EQ(run.results.find("Out of its sentence"), std::string::npos) << run.results;
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

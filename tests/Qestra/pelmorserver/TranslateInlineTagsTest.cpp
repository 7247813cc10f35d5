// A translation's inline tags the import cannot carry out are named, never
// lost silently; a translation that is no well-formed XML is told at the
// line of the file where it breaks; and a text box's id in a warning is the
// one listing the page gives it, whether or not the page was listed first.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

// Two paragraphs in Courier 12: the first with a stroked run ("Table 3"),
// so that its unit carries a style run of its own.
std::string TwoParagraphPdf() {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td 2 Tr 0.4 w (Table 3) Tj 0 Tr ( the European issuance of papers.) Tj ET\n"
      "BT /F1 12 Tf 72 660 Td 0 Tr (A second paragraph in plain text.) Tj ET\n";
  return OnePagePdf(content, CourierFont());
}

// The export with the first unit's empty target filled.
std::string WithFirstTarget(const std::string& exported, const std::string& target) {
  std::string filled = exported;
  const size_t at = filled.find("<target/>");
  if (at == std::string::npos) return {};
  filled.replace(at, 9, "<target>" + target + "</target>");
  return filled;
}

// A style run under an id the export never wrote (another paragraph's, or
// a style number the paragraph lacks) keeps its words, set plain, and a
// placeholder standing for nothing of the paragraph goes: each is named
// with its unit and id. Before, both went without a word.
TEST_F(ServerTest, UnknownStyleRunsAndPlaceholdersAreNamed) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("inline_tags.pdf", TwoParagraphPdf());
  const std::string xliff = TempPath("inline_tags.xlf"), out = TempPath("inline_tags_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  ASSERT_NE(exported.find("trans-unit id='p1-1'"), std::string::npos) << exported;
  struct Case {
    const char* name;
    std::string target;
    std::string named;  // what the warning quotes
    std::string kept;   // words the saved page shows
  };
  const Case cases[] = {
      {"another paragraph's run", "<g id='99-9'>Tabelle 3</g> the European issuance of papers.", "<g id='99-9'>",
       "Tabelle 3"},
      {"a style the paragraph lacks", "<g id='1-7'>Tabelle 3</g> the European issuance of papers.", "<g id='1-7'>",
       "Tabelle 3"},
      {"a run without an id", "<g>Tabelle 3</g> the European issuance of papers.", "<g id=''>", "Tabelle 3"},
      {"a placeholder of nothing", "Table 3 the <x id='77'/>European issuance of papers.", "<x id='77'/>",
       "European issuance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(xliff, std::ios::binary) << WithFirstTarget(exported, c.target);
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string results = run.results;
    // Named with its unit and the tag as written (escaped in the answer).
    std::string quoted = c.named;
    quoted = std::regex_replace(quoted, std::regex("<"), "&lt;");
    quoted = std::regex_replace(quoted, std::regex(">"), "&gt;");
    const size_t named = results.find(quoted);
    ASSERT_NE(named, std::string::npos) << results;
    const size_t line_start = results.rfind("<Detail", named);
    ASSERT_NE(line_start, std::string::npos) << results;
    EXPECT_NE(results.substr(line_start, named - line_start).find("Paragraph 1 (unit p1-1)"), std::string::npos)
        << results;
    EXPECT_NE(results.find("<Status>Warning</Status>"), std::string::npos) << results;
    EXPECT_NE(test::PdfText(out).find(c.kept), std::string::npos) << test::PdfText(out);
  }
  // The export's own ids and placeholders pass without a word.
  std::ofstream(xliff, std::ios::binary)
      << WithFirstTarget(exported, "<g id='1-1' ctype='x-cstyle'>Tabelle 3 </g>the European issuance of papers.");
  const ServerRun clean = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", in));
  ASSERT_EQ(clean.status, 0) << clean.results;
  EXPECT_EQ(clean.results.find("names no style"), std::string::npos) << clean.results;
  EXPECT_EQ(clean.results.find("stands for nothing"), std::string::npos) << clean.results;
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

// The import joins the file's lines before it parses it: the parser's line
// was then always 1. The error now names the line and column of the file.
TEST_F(ServerTest, BrokenTranslationIsToldAtItsLine) {
  const std::string in = WriteTemp("inline_broken.pdf", TwoParagraphPdf());
  const std::string xliff = TempPath("inline_broken.xlf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  struct Case {
    const char* name;
    std::string target;  // put in for the first target, on its own line
    std::string what;
    int column;  // of the fault in the target's line
  };
  const Case cases[] = {
      {"a run left open", "<target><g id='1-1'>open</target>", "unexpected closing tag &lt;/target&gt;", 25},
      {"a tag left unfinished", "<target>broken <g id='1-1' </target>", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string broken = exported;
    const size_t at = broken.find("<target/>");
    ASSERT_NE(at, std::string::npos) << exported;
    broken.replace(at, 9, "\n" + c.target + "\n");
    // The line the target now stands on, from 1.
    int line = 1;
    for (size_t i = 0; i < at + 1; ++i) line += broken[i] == '\n';
    ASSERT_GT(line, 5);
    std::ofstream(xliff, std::ios::binary) << broken;
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff + "</File></Command>", in));
    EXPECT_NE(run.results.find("<Status>Error</Status>"), std::string::npos) << run.results;
    EXPECT_NE(run.results.find("Code=\"12\""), std::string::npos) << run.results;
    const std::string where = "line " + std::to_string(line) + ", column ";
    const size_t said = run.results.find(where);
    ASSERT_NE(said, std::string::npos) << run.results;
    if (c.column) {
      EXPECT_EQ(run.results.find(where + std::to_string(c.column) + "]"), said) << run.results;
      EXPECT_NE(run.results.find(c.what), std::string::npos) << run.results;
    }
    EXPECT_EQ(run.results.find("near line 1]"), std::string::npos) << run.results;
  }
  std::remove(xliff.c_str());
}

// A heading with "river" above a two-line paragraph resting on a grey
// panel: the paragraph made longer runs into the panel, and the warning
// names its box. The headline's new letters, put in ahead of the box, gave
// the box another number when the page was numbered only then: a warning
// named an id the page's listing never gave.
TEST_F(ServerTest, ABoxsIdInAWarningIsTheListedOneWithOrWithoutEditPageFirst) {
  const std::string content =
      "BT /F1 14 Tf 72 740 Td (The river rises tonight) Tj ET\n"
      "BT /F1 12 Tf 72 400 Td (Boats reached the river bank) Tj ET\n"
      "BT /F1 12 Tf 72 386 Td (before the river rose again.) Tj ET\n"
      "0.5 g 72 300 300 70 re f\n";
  const std::string in = WriteTemp("inline_box_ids.pdf", OnePagePdf(content, CourierFont()));
  const std::string replace =
      "<Command Name=\"Replace Text\"><Replace><From><Text>river</Text></From><To><Text>swollen brown river of the "
      "valley</Text></To></Replace></Command>";
  const std::regex named("text box at 72, 408 \\(([A-Za-z0-9]+-[A-Za-z0-9]+)\\)");
  std::smatch m;
  const ServerRun first = Run(Commands(test::EditPageCommand(1) + replace, in));
  ASSERT_EQ(first.status, 0) << first.results;
  ASSERT_TRUE(std::regex_search(first.results, m, named)) << first.results;
  const std::string listed_then_named = m[1].str();
  // The box Edit Page listed at the paragraph's place.
  EXPECT_NE(first.results.find("Subtype=\"Text\" OID=\"" + listed_then_named + "\""), std::string::npos)
      << first.results;
  const ServerRun alone = Run(Commands(replace, in));
  ASSERT_EQ(alone.status, 0) << alone.results;
  ASSERT_TRUE(std::regex_search(alone.results, m, named)) << alone.results;
  EXPECT_EQ(m[1].str(), listed_then_named) << alone.results;
}

}  // namespace
}  // namespace kyv::Qestra

// A translation's inline tags the import cannot carry out are named, never
// lost silently; a translation that is no well-formed XML is told at the
// line of the file where it breaks; and a text box's id in a warning is the
// one listing the page gives it, whether or not the page was listed first.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>

#include "../vadrel2/FindFixture.h"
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

// Native code a translation tool puts inline ("<ph>", "<bpt>", "<ept>",
// "<it>") is another format's code: it never reaches the page as words,
// and what was left out is named with its unit and tag. Before, the code
// and its tag went without a word. The words around it, and between a
// pair, go in; an empty one holds nothing and passes unnamed; a
// placeholder of a line break breaks the line.
TEST_F(ServerTest, NativeCodeInATargetIsLeftOutAndNamed) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("native_code.pdf", TwoParagraphPdf());
  const std::string xliff = TempPath("native_code.xlf"), out = TempPath("native_code_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
  const std::string exported = ReadAll(xliff);
  ASSERT_NE(exported.find("trans-unit id='p1-1'"), std::string::npos) << exported;
  struct Case {
    const char* name;
    std::string target;
    std::string named;  // what the warning quotes, empty: no warning
    std::string kept;   // words the saved page shows
    std::string gone;   // code the saved page must not show
  };
  const Case cases[] = {
      {"a standalone code", "Tabelle 3 the <ph id='1'>&lt;img src=x&gt;</ph>European issue.", "<ph id='1'> “<img src=x>”",
       "European issue", "img"},
      {"a pair around words", "Tabelle 3 <bpt id='2'>&lt;b&gt;</bpt>bold words<ept id='2'>&lt;/b&gt;</ept> here.",
       "<bpt id='2'> “<b>”", "bold words here", "</b>"},
      {"an isolated code", "Tabelle 3 the <it id='3' pos='open'>{\\i1}</it>European issue.", "<it id='3'> “{\\i1}”",
       "European issue", "i1"},
      {"text of a code's attribute", "Tabelle 3 <ph id='4'>&lt;img alt='<sub>Bild</sub>'&gt;</ph>the issue.",
       "<ph id='4'> “<img alt='Bild'>”", "the issue", "Bild"},
      {"an empty code", "Tabelle 3 the <ph id='5'/>European issue.", "", "European issue", "id="},
      {"a line break's code", "Tabelle 3 the<ph id='6' ctype='lb'>&lt;br/&gt;</ph>European issue.", "",
       "European issue", "br"},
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
    const std::string text = test::PdfText(out);
    EXPECT_NE(text.find(c.kept), std::string::npos) << text;
    EXPECT_EQ(text.find(c.gone), std::string::npos) << text;
    if (c.named.empty()) {
      EXPECT_EQ(results.find("inline code"), std::string::npos) << results;
      continue;
    }
    std::string quoted = c.named;
    quoted = std::regex_replace(quoted, std::regex("&"), "&amp;");
    quoted = std::regex_replace(quoted, std::regex("<"), "&lt;");
    quoted = std::regex_replace(quoted, std::regex(">"), "&gt;");
    const size_t named = results.find("inline code " + quoted);
    ASSERT_NE(named, std::string::npos) << results;
    const size_t line_start = results.rfind("<Detail", named);
    ASSERT_NE(line_start, std::string::npos) << results;
    EXPECT_NE(results.substr(line_start, named - line_start).find("Paragraph 1 (unit p1-1)"), std::string::npos)
        << results;
    EXPECT_NE(results.find("left out of the page"), std::string::npos) << results;
  }
  // A line break's code breaks the line: the words after it stand lower.
  std::ofstream(xliff, std::ios::binary)
      << WithFirstTarget(exported, "Tabelle 3 the<ph id='6' ctype='lb'>&lt;br/&gt;</ph>European issue.");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Import\"><File>" + xliff +
                         "</File></Command><Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                         in)).status,
            0);
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  const test::WordBox *the = nullptr, *european = nullptr;
  for (const test::WordBox& w : words) {
    if (w.text == "the" && !the) the = &w;
    if (w.text == "European" && !european) european = &w;
  }
  ASSERT_TRUE(the && european) << test::PdfText(out);
  EXPECT_GT(european->yMin, the->yMax - 0.5) << test::PdfText(out);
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

// A hyphen the file sets at a line's end inside a compound ("well-",
// "state-of-the-", "e-") stays when an edit moves the compound into a
// line: text typed before it pushes it on, a deletion pulls the lines
// together. Taken for the layout's break, the rejoined word lost it
// ("email").
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/xqd/TextLineSupport.h"
#include "Qestra/xqd/xqhyphenwords.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace hard_hyphen_reflow {
namespace {

using test::ChildText;
using test::Commands;
using test::ParsedRun;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::ToolAvailable;
using test::WriteTemp;

// Courier lines at 12 points' leading, each line's text set apart.
std::string LinesPdf(const std::vector<std::string>& lines) {
  std::string content = "BT /F1 10 Tf 12 TL 72 700 Td\n";
  for (size_t k = 0; k < lines.size(); ++k) content += "(" + lines[k] + (k ? ") '\n" : ") Tj\n");
  return test::OnePagePdf(content + "ET\n", test::PlainCourierFont());
}

// The text pdftotext reads, its line ends as spaces.
std::string ShownText(const std::string& pdf) {
  std::string text = test::ShellOutput("pdftotext -q -raw '" + pdf + "' -");
  for (char& c : text) {
    if (c == '\n' || c == '\f') c = ' ';
  }
  return text;
}

class HardHyphenReflowTest : public ServerTest {};

TEST_F(HardHyphenReflowTest, ACompoundsHyphenAtALineEndStaysWhenTheLineIsSetAgain) {
  const std::string in = WriteTemp("hard_hyphen.pdf", LinesPdf({"This is a line that is a nice and well-",
                                                                "known fact about the state-of-the-",
                                                                "art way of sending an e-",
                                                                "mail to a friend who is far away."}));
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  const std::string compounds[] = {"well-known", "state-of-the-art", "e-mail"};
  struct Case {
    const char* name;
    std::string edit;
    std::string start;  // how the text starts after it
  };
  const Case cases[] = {
      {"text typed before the compounds", "<Command Name=\"Insert Text\" OID=\"" + oid +
                                              "\" Pos=\"5\"><Text>yet another long phrase </Text></Command>",
       "This yet another long phrase is a line"},
      {"a deletion that pulls the lines up",
       "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"5\" GlyphCount=\"20\"/>", "This nice and well-known"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string saved = TempPath("hard_hyphen_saved.pdf");
    const std::string copy = "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"1000\"/>";
    const ParsedRun p = RunParsed(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" + copy +
                                               c.edit + copy + "<Command Name=\"SavePDF\"><File>" + saved +
                                               "</File><NoEdit/></Command>",
                                           in));
    ASSERT_EQ(p.results.size(), 6u) << p.run.results;
    ASSERT_EQ(Statuses(p.results[3]), std::vector<std::string>{"OK"}) << p.run.results;
    const std::string before = ChildText(p.results[2], "Text"), after = ChildText(p.results[4], "Text");
    EXPECT_EQ(after.rfind(c.start, 0), 0u) << after;
    for (const std::string& word : compounds) {
      EXPECT_NE(before.find(" " + word + " "), std::string::npos) << word << ": " << before;
      EXPECT_NE(after.find(" " + word + " "), std::string::npos) << word << ": " << after;
    }
    if (ToolAvailable("pdftotext")) {
      // Drawn so: each compound whole, or ending a line at one of its own
      // hyphens, on the saved page.
      const std::string shown = ShownText(saved);
      for (const std::string& word : compounds) {
        bool found = shown.find(" " + word + " ") != std::string::npos;
        for (size_t h = word.find('-'); !found && h != std::string::npos; h = word.find('-', h + 1)) {
          found = shown.find(" " + word.substr(0, h + 1) + " " + word.substr(h + 1) + " ") != std::string::npos;
        }
        EXPECT_TRUE(found) << word << ": " << shown;
      }
    }
    std::remove(saved.c_str());
  }
  std::remove(in.c_str());
}

// A hyphen after a prefix the language writes either way ("semi-" over
// "arid") is the author's on a page whose layout breaks no word elsewhere:
// it stays when an edit brings the word into a line, and the export's unit
// reads the word with it. Where the page shows its layout hyphenating
// ("com-" over "pile"), and the dictionary breaks the word there, the word
// reads whole.
TEST_F(HardHyphenReflowTest, APrefixsHyphenAtALineEndStaysUnlessThePageHyphenatesWords) {
  if (!xqHyphenSpellingDefault()) GTEST_SKIP() << "no English spelling list installed";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* word;  // how the broken word reads after the edit and in the export
  };
  const Case cases[] = {
      {"no other word broken",
       {"Then we walked to the stations on semi-", "arid grassland near the humid forest", "northwards of the farm."},
       "semi-arid"},
      {"the layout breaks another word",
       {"Then we com-", "pared the stations on semi-", "arid grassland near the humid forest",
        "northwards of the farm."},
       "semiarid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("prefix_hyphen.pdf", LinesPdf(c.lines));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    // The first word goes: the lines after it come up, the broken word
    // into a line.
    const std::string saved = TempPath("prefix_hyphen_saved.pdf"), xliff = TempPath("prefix_hyphen.xlf");
    const ParsedRun p = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Delete Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"5\"/>"
        "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"1000\"/>"
        "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(p.results.size(), 5u) << p.run.results;
    ASSERT_EQ(Statuses(p.results[2]), std::vector<std::string>{"OK"}) << p.run.results;
    const std::string after = ChildText(p.results[3], "Text");
    EXPECT_NE(after.find(std::string(" ") + c.word + " grassland"), std::string::npos) << after;
    if (ToolAvailable("pdftotext")) {
      const std::string shown = ShownText(saved);
      EXPECT_NE(shown.find(std::string(" ") + c.word + " grassland"), std::string::npos) << shown;
    }
    // The export of the page as it came.
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    const std::vector<std::string> sources = test::XliffSources(test::ReadAll(xliff));
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_NE(sources[0].find(std::string(" ") + c.word + " grassland"), std::string::npos) << sources[0];
    std::remove(saved.c_str());
    std::remove(xliff.c_str());
    std::remove(in.c_str());
  }
}

// The lines of LinesPdf in a file whose Info names its producer.
std::string ProducedLinesPdf(const std::vector<std::string>& lines, const std::string& producer) {
  std::string content = "BT /F1 10 Tf 12 TL 72 700 Td\n";
  for (size_t k = 0; k < lines.size(); ++k) content += "(" + lines[k] + (k ? ") '\n" : ") Tj\n");
  std::string pdf =
      test::OnePagePdf(content + "ET\n", test::PlainCourierFont(), "612 792", {"<< /Producer (" + producer + ") >>"});
  const size_t root = pdf.find("/Root 1 0 R");
  if (root != std::string::npos) pdf.insert(root, "/Info 6 0 R ");
  return pdf;
}

// A compound the author broke at its own hyphen ("rendez-" over "vous",
// "pre-" over "diagnostic"), in a file from a word processor that
// hyphenates only when its document asks: where the page breaks no other
// word, the hyphen is the author's, and the word keeps it when a Replace
// sets the paragraph anew, in the copy of the box and in the export of the
// page as it came. Taken for the layout's, it read "rendezvous" under OK.
// A page of that producer whose layout breaks another word ("com-" over
// "pared"), or a file of another producer, reads it whole as before.
TEST_F(HardHyphenReflowTest, ACompoundsLineEndHyphenStaysInAWordProcessorsFileThatHyphenatesNoOtherWord) {
  if (!xqHyphenSpellingDefault()) GTEST_SKIP() << "no English spelling list installed";
  const std::string kOffice = "LibreOffice 7.4", kWord = "Microsoft\\256 Word 2016", kOther = "pdfTeX-1.40.25";
  struct Case {
    const char* name;
    std::string producer;
    std::vector<std::string> lines;
    const char* word;  // how the broken word reads after the Replace and in the export
  };
  const std::vector<std::string> rendezvous = {"So we travelled a long way to confirm our rendez-",
                                               "vous of the nineteenth at the office", "of the notary."};
  const std::vector<std::string> diagnostic = {"So we travelled a long way to the station for the pre-",
                                               "diagnostic of the old engine, in the rain", "of the morning."};
  const std::vector<std::string> hyphenating = {"So we travelled a long way to the station for the pre-",
                                                "diagnostic of the old engine, which we com-",
                                                "pared with the new one in the rain."};
  const Case cases[] = {
      {"a word processor's file", kOffice, rendezvous, "rendez-vous"},
      {"a word processor's file, an English compound", kOffice, diagnostic, "pre-diagnostic"},
      {"another word processor's file", kWord, diagnostic, "pre-diagnostic"},
      {"the page's layout breaks another word", kOffice, hyphenating, "prediagnostic"},
      {"a producer that hyphenates of itself", kOther, rendezvous, "rendezvous"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp("authors_hyphen.pdf", ProducedLinesPdf(c.lines, c.producer));
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    // The first line loses 16 letters: the broken word comes up into it.
    const std::string saved = TempPath("authors_hyphen_saved.pdf"), xliff = TempPath("authors_hyphen.xlf");
    const ParsedRun p = RunParsed(Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
        "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
        "<From><Text>travelled a long way</Text></From><To><Text>went</Text></To></Replace></Command>"
        "<Command Name=\"Copy Text\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"1000\"/>"
        "<Command Name=\"SavePDF\"><File>" + saved + "</File><NoEdit/></Command>",
        in));
    ASSERT_EQ(p.results.size(), 5u) << p.run.results;
    ASSERT_EQ(Statuses(p.results[2]), std::vector<std::string>{"OK"}) << p.run.results;
    const std::string after = ChildText(p.results[3], "Text");
    EXPECT_EQ(after.rfind("So we went to", 0), 0u) << after;
    EXPECT_NE(after.find(std::string(" ") + c.word + " of the"), std::string::npos) << after;
    if (ToolAvailable("pdftotext")) {
      const std::string shown = ShownText(saved);
      EXPECT_NE(shown.find(std::string(" ") + c.word + " of the"), std::string::npos) << shown;
    }
    ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in)).status, 0);
    const std::vector<std::string> sources = test::XliffSources(test::ReadAll(xliff));
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_NE(sources[0].find(std::string(" ") + c.word + " of the"), std::string::npos) << sources[0];
    std::remove(saved.c_str());
    std::remove(xliff.c_str());
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace hard_hyphen_reflow
}  // namespace kyv::Qestra

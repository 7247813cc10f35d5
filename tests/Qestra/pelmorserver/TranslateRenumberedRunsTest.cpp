// "Translate Import" after an edit that numbers a paragraph's styles anew:
// each "g" run of the translation takes the style its exported text has
// on the page now, never the style that now happens to bear its number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

// One line in Courier: "Big lead words" at 14 points, plain words at 10,
// a note mark "1" at 6 points raised by 4, and more plain words. Its
// styles number the plain words 0, the lead 1 and the mark 2.
std::string LeadAndMarkPdf() {
  const std::string content =
      "BT /F1 14 Tf 72 700 Td (Big lead words) Tj /F1 10 Tf ( then plain text of the line) Tj "
      "4 Ts /F1 6 Tf (1) Tj 0 Ts /F1 10 Tf ( and the rest.) Tj ET\n";
  return OnePagePdf(content, CourierFont());
}

// The boxes of the first word of each text, pdftotext's y (from the top).
struct Word {
  double top = -1, bottom = -1;
  bool found() const { return bottom >= 0; }
  double height() const { return bottom - top; }
};

Word WordOf(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    // The mark stands in a word of its own or ends "line1".
    if (w.text == text) return {w.yMin, w.yMax};
  }
  return {};
}

TEST_F(ServerTest, TranslatedRunsKeepTheirOwnStylesAfterTheBoxSizeIsSet) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "poppler missing";
  const std::string in = WriteTemp("renumbered_in.pdf", LeadAndMarkPdf());
  const std::string saved = TempPath("renumbered_saved.pdf"), xliff = TempPath("renumbered.xlf");
  const std::string out = TempPath("renumbered_out.pdf");
  ASSERT_EQ(Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff +
                             "</File></Command><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
                         in))
                .status,
            0);
  const std::string exported = ReadAll(xliff);
  const std::string source =
      "<g id='1-1' ctype='x-cstyle'>Big lead words</g> then plain text of the line<g id='1-2' ctype='x-cstyle'>1</g> "
      "and the rest.";
  ASSERT_NE(exported.find("<source>" + source + "</source>"), std::string::npos) << exported;
  std::string filled = exported;
  filled.replace(filled.find("<target/>"), 9,
                 "<target><g id='1-1' ctype='x-cstyle'>Big lead words</g> then plain text of the line<g id='1-2' "
                 "ctype='x-cstyle'>1</g> and more.</target>");
  std::ofstream(xliff, std::ios::binary) << filled;
  const std::string oid = FirstTextBoxOid(saved);
  ASSERT_FALSE(oid.empty());
  struct Case {
    const char* name;
    std::string edit;  // before the import
    double lead;       // the lead's size over the plain words' (its box's height over theirs)
    const char* lost;  // the run the import names as lost, or null
  };
  const std::string set_size = "<Command Name=\"Set Font Size\" OID=\"" + oid +
                               "\" Pos=\"0\" GlyphCount=\"200\"><FontSize>10</FontSize></Command>";
  // The lead's words replaced as well: its run's text is on the page no
  // more, and with the numbers moved, its number names nothing sure.
  const std::string replace_lead =
      "<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><From><Text>Big lead words</Text></From>"
      "<To><Text>Xy</Text></To></Replace></Command>";
  const Case cases[] = {{"as exported", "", 1.4, nullptr},
                        {"the box set at 10 points", set_size, 1.0, nullptr},
                        {"the lead replaced too", set_size + replace_lead, 1.0, "style run &lt;g id='1-1'&gt; names no style"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ServerRun run = Run(Commands(test::EditPageCommand() + c.edit + "<Command Name=\"Translate Import\"><File>" +
                                           xliff + "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       saved));
    ASSERT_EQ(run.status, 0) << run.results;
    // Every run finds the text it was written for, or is named lost.
    if (c.lost) {
      EXPECT_NE(run.results.find(c.lost), std::string::npos) << run.results;
      EXPECT_EQ(run.results.find("1-2'&gt; names no style"), std::string::npos) << run.results;
    } else {
      EXPECT_EQ(run.results.find("names no style"), std::string::npos) << run.results;
    }
    const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
    const Word lead = WordOf(words, "Big"), plain = WordOf(words, "plain"), more = WordOf(words, "more.");
    Word mark = WordOf(words, "1");
    ASSERT_TRUE(lead.found() && plain.found() && more.found()) << test::PdfText(out);
    // The lead keeps its own size: 14 points as exported, the box's 10
    // once set so. Before, after the size was set, the lead took the mark's
    // style (its number), raised and small, and the mark went in plain.
    EXPECT_NEAR(lead.height() / plain.height(), c.lead, 0.05);
    // On the words' baseline (a larger size reaches a little lower).
    EXPECT_NEAR(lead.bottom, plain.bottom, 1.0);
    EXPECT_NEAR(more.height(), plain.height(), 0.6);
    // The mark stands raised over the words' line, as its style has it.
    ASSERT_TRUE(mark.found()) << test::PdfText(out);
    EXPECT_LT(mark.bottom, plain.bottom - 3) << test::PdfText(out);
  }
  std::remove(saved.c_str());
  std::remove(xliff.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

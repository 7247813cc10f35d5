// A translation exported before gaps set up to default tab stops were read
// as tabs holds a space in its source where the page now reads the tab:
// Translate Import takes the translation's matching blank for that tab, so
// a heading's text stays at its stop after its number, as with the tab a
// newer export writes; where the translation does not show which blank it
// is, the answer names the tab set as a space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace translate_source_tabs {
namespace {

using test::Commands;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;
using test::XliffOfUnits;

// Default stops every 1.25 cm from the lines' left edge at 72.
constexpr double kLeft = 72;
constexpr double kSecondStop = kLeft + 2 * 72 / 2.54 * 1.25;

// Times-Roman's widths of the letters the headings' numbers use.
double NumberWidth(const std::string& text, double size) {
  double w = 0;
  for (const char c : text) w += c == 'A' ? 722 : c == 'e' ? 444 : c == ' ' ? 250 : 500;
  return w * size / 1000;
}

// A heading of 14 points whose text is drawn at the second stop past its
// number by a positioning gap in one text object.
std::string Heading(double y, const std::string& number, const std::string& text) {
  char op[200];
  std::snprintf(op, sizeof op, "BT /F1 14 Tf %.0f %.0f Td [(%s) %.1f (%s)] TJ ET\n", kLeft, y, number.c_str(),
                -(kSecondStop - kLeft - NumberWidth(number, 14)) * 1000 / 14, text.c_str());
  return op;
}

std::string Line(double y, const std::string& text) {
  return "BT /F1 11 Tf " + std::to_string(kLeft) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
}

// Two headings, their gaps to the same stop from numbers of two widths
// (so the page reads them as tabs), each over a paragraph.
std::string HeadingsPdf() {
  const std::string content =
      Heading(760, "Annex 1", "Excipients") +
      Line(740, "The tablets hold the excipients named below, each of them of the quality") +
      Line(727, "the monograph asks for, and none of them from an animal source at all.") +
      Heading(700, "Annex 12", "Container") +
      Line(680, "The tablets are packed in blisters of aluminium and clear plastic film.");
  return OnePagePdf(content, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
                    "595 842");
}

class TranslateSourceTabsTest : public ServerTest {};

// The first heading's unit, its source as an older export wrote it (a
// space at the tab) or as a newer one does (the tab), translated: the
// translation's word after the number starts at the stop, the answer
// silent of it; unless the translation changes the words about that blank
// (the number spelt out), when the answer names the tab set as a space.
TEST_F(TranslateSourceTabsTest, AnOlderExportsSpaceAtAPagesTabIsTakenAsTheTab) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* name;
    const char* source;
    const char* target;
    const char* word;  // the translation's word after the number
    bool told;         // the tab's place not known, and named
  };
  const Case cases[] = {
      {"an older export, longer", "Annex 1 Excipients", "Annex 1 Excipients and their grades", "Excipients", false},
      {"a newer export, longer", "Annex 1&#9;Excipients", "Annex 1&#9;Excipients and their grades", "Excipients",
       false},
      {"an older export, its number kept", "Annex 1 Excipients", "Anhang 1 Hilfsstoffe und ihre Reinheit",
       "Hilfsstoffe", false},
      {"an older export, its number spelt out", "Annex 1 Excipients", "Anhang eins Hilfsstoffe", "Hilfsstoffe", true},
  };
  const std::string in = WriteTemp("srctabs_in.pdf", HeadingsPdf());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string xlf = WriteTemp("srctabs.xlf", XliffOfUnits({{"p1-1", c.source, c.target}}));
    const std::string out = TempPath("srctabs_out.pdf");
    const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xlf +
                                           "</File></Command><Command Name=\"SavePDF\"><File>" + out +
                                           "</File></Command>",
                                       in));
    EXPECT_EQ(run.status, 0) << run.results;
    EXPECT_NE(run.results.find("<Imported>1</Imported>"), std::string::npos) << run.results;
    const bool told = run.results.find("which its source reads as a space; the translation's place for it is not "
                                       "known: set as a space") != std::string::npos;
    EXPECT_EQ(told, c.told) << run.results;
    const std::vector<WordBox> words = test::PdfWordBoxes(out);
    const WordBox* word = test::FindWordBox(words, c.word);
    ASSERT_TRUE(word) << test::ListedWordBoxes(words);
    if (!c.told) {
      EXPECT_NEAR(word->xMin, kSecondStop, 0.3) << test::ListedWordBoxes(words);
    }
    // The other heading's text keeps its stop.
    const WordBox* other = test::FindWordBox(words, "Container");
    ASSERT_TRUE(other) << test::ListedWordBoxes(words);
    EXPECT_NEAR(other->xMin, kSecondStop, 0.3);
    std::remove(xlf.c_str());
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

}  // namespace
}  // namespace translate_source_tabs
}  // namespace kyv::Qestra

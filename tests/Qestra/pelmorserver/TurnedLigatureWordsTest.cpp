// A word holding a ligature whose file draws a space from inside the
// ligature's glyph (the stand-in for its last letter) reads as one word on
// a page turned by its /Rotate or drawn mirrored, as it does upright: a
// whole-word replace finds it and the export writes it whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::ChildText;
using test::Commands;
using test::MakePdf;
using test::ReadAll;
using test::ServerTest;
using test::Statuses;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// How the page shows its line: its /Rotate, and the matrix its content is
// drawn through (empty for none).
struct Look {
  const char* what;
  int rotate;
  const char* matrix;
};

constexpr Look kLooks[] = {
    {"upright", 0, ""},
    {"/Rotate 90", 90, ""},
    {"/Rotate 180", 180, ""},
    {"/Rotate 270", 270, ""},
    {"mirrored left to right", 0, "-1 0 0 1 612 0"},
    {"mirrored upside down", 0, "1 0 0 -1 0 792"},
    {"mirrored on /Rotate 90", 90, "-1 0 0 1 612 0"},
    {"turned content on /Rotate 270", 270, "0 1 -1 0 792 0"},
};

// "Office filed here" in a face of 600-unit letters and a 300-unit space,
// code 1 its "fi" ligature: each ligature is followed by a space drawn back
// to its middle, as some typesetters leave it for the "i".
constexpr const char* kStandInLine = "BT /F1 12 Tf 72 700 Td [(Of\001)300( ce )(\001)300( led here)] TJ ET\n";

std::string LigaturePagePdf(const Look& look, const std::string& line = kStandInLine) {
  const std::string content =
      *look.matrix ? std::string("q ") + look.matrix + " cm\n" + line + "Q\n" : line;
  std::string widths = "[";
  for (int i = 1; i <= 126; ++i) widths += i == 32 ? " 300" : " 600";
  widths += " ]";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(look.rotate) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /TypewriterFace /FirstChar 1 /LastChar 126 /Widths " +
                      widths + " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [1 /fi] >> >>"});
}

std::string WholeWordReplace(const std::string& from, const std::string& to) {
  return "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" +
         from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>";
}

// On every look the export's unit holds both words whole (no "Offi ce",
// "fi led": on the turned and mirrored pages the space was measured across
// the page as shown, where it stood past the ligature), and a whole-word
// replace finds and changes each, saying OK.
TEST_F(ServerTest, ALigaturesWordReadsWholeOnTurnedAndMirroredPages) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    const std::string in = WriteTemp("turned_ligature.pdf", LigaturePagePdf(look));
    const std::string xliff = TempPath("turned_ligature.xlf");
    const std::string saved = TempPath("turned_ligature_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Translate Export'><File>" + xliff + "</File></Command>" +
            WholeWordReplace("Office", "Bureau") + WholeWordReplace("filed", "submitted") +
            "<Command Name='SavePDF'><File>" + saved + "</File></Command>",
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(test::XliffSources(ReadAll(xliff)), std::vector<std::string>{"Office filed here"});
    for (size_t k : {2u, 3u}) {
      EXPECT_EQ(ChildText(r[k], "Found"), "1") << run.results;
      EXPECT_EQ(ChildText(r[k], "Replaced"), "1") << run.results;
      EXPECT_EQ(Statuses(r[k]), std::vector<std::string>{"OK"}) << run.results;
    }
    // The saved page reads the new words where the old ones stood.
    ASSERT_EQ(Run(Commands("<Command Name='Translate Export'><File>" + xliff + "</File></Command>", saved)).status, 0);
    EXPECT_EQ(test::XliffSources(ReadAll(xliff)), std::vector<std::string>{"Bureau submitted here"});
    std::remove(in.c_str());
    std::remove(xliff.c_str());
    std::remove(saved.c_str());
  }
}

// A stand-in measured along its own line is still told from a word space:
// a space that starts at the ligature's end, or a hair before it, parts the
// words on every look as upright ("fi" and "led" stay two words).
TEST_F(ServerTest, ASpaceAfterALigaturesEndPartsTheWordsOnTurnedAndMirroredPages) {
  for (const Look& look : kLooks) {
    SCOPED_TRACE(look.what);
    // A space right after the first ligature; one a quarter point before
    // the second one's end.
    const std::string pdf =
        LigaturePagePdf(look, "BT /F1 12 Tf 72 700 Td [(Of\001 ce )(\001)20( led here)] TJ ET\n");
    const std::string in = WriteTemp("turned_ligature_apart.pdf", pdf);
    const std::string xliff = TempPath("turned_ligature_apart.xlf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Translate Export'><File>" + xliff + "</File></Command>" + WholeWordReplace("Office", "Bureau"),
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 3u) << run.results;
    EXPECT_EQ(test::XliffSources(ReadAll(xliff)), std::vector<std::string>{"Offi ce fi led here"});
    EXPECT_EQ(ChildText(r[2], "Found"), "0") << run.results;
    std::remove(in.c_str());
    std::remove(xliff.c_str());
  }
}

}  // namespace
}  // namespace kyv::Qestra

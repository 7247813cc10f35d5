// A transcript's page: numbered lines in the margin, the text set
// double-spaced on their rows, and tags that put the whole block in one
// paragraph. Its short lines and its heading in capitals are its author's
// breaks: an edit in one line leaves the lines after it on their rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../pelmorserver/ServerFixture.h"
#include "FindFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "support/Corpus.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

constexpr uint32_t kLineBreakBit = 0x100, kParaStartBit = 0x200;

// Rows of 24 points from a baseline at 700, Courier 12 (7.2 points a
// letter); the numbers 1 to 8 at x 90, the text at x 126 on rows 1 to 6.
const char* const kTranscript[] = {
    "The above-entitled matter came on for hearing before",
    "the court at 10:05 a.m.",
    "APPEARANCES:",
    "JOHN SMITH, ESQ., Assistant Attorney General for the",
    "State of Ohio, on behalf of the Plaintiff.",
    "MARY JONES, ESQ., on behalf of the Defendant.",
};

float RowBaseline(int row) { return 700.0f - 24.0f * float(row - 1); }

// `numbers`: the margin's column of line numbers, or none.
std::string TranscriptPdf(bool numbers) {
  std::string content;
  if (numbers) {
    content += "/P << /MCID 1 >> BDC\n";
    for (int row = 1; row <= 8; ++row) {
      content += "BT /F1 12 Tf 90 " + std::to_string(RowBaseline(row)) + " Td (" + std::to_string(row) + ") Tj ET\n";
    }
    content += "EMC\n";
  }
  content += "/P << /MCID 0 >> BDC\n";
  for (int row = 1; row <= 6; ++row) {
    content += "BT /F1 12 Tf 126 " + std::to_string(RowBaseline(row)) + " Td (" + kTranscript[row - 1] + ") Tj ET\n";
  }
  content += "EMC\n";
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R /MarkInfo << /Marked true >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
      "/Widths " + widths + " >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /StructTreeRoot /K [7 0 R 8 0 R] /ParentTree << /Nums [0 [7 0 R 8 0 R]] >> >>",
      "<< /S /P /P 6 0 R /Pg 3 0 R /K 0 >>",
      "<< /S /P /P 6 0 R /Pg 3 0 R /K 1 >>",
  });
}

std::string TranscriptTemp(const std::string& name, bool numbers) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << TranscriptPdf(numbers);
  return path;
}

// The flags of the run starting with `start`, and whether it opens its
// paragraph; -1 when no run starts so.
long RunFlags(const PageAnalysis& a, const std::string& start, bool* opens) {
  for (const AnalysedGalley& g : a.galleys) {
    for (const AnalysedParagraph& p : g.paragraphs) {
      for (size_t k = 0; k < p.runs.size(); ++k) {
        if (p.runs[k].text.compare(0, start.size(), start) != 0) continue;
        *opens = k == 0;
        return long(p.runs[k].flags);
      }
    }
  }
  return -1;
}

TEST(NumberedLines, ShortLinesAndAHeadingOnNumberedRowsStandApartAndAWrappedLineRunsOn) {
  const std::string in = TranscriptTemp("numbered_rows.pdf", true);
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
  // Each line after a short one or after the heading starts anew.
  for (const char* start : {"APPEARANCES:", "JOHN SMITH", "MARY JONES"}) {
    bool opens = false;
    const long flags = RunFlags(a, start, &opens);
    ASSERT_GE(flags, 0) << start;
    EXPECT_TRUE(opens || (flags & (kLineBreakBit | kParaStartBit))) << start;
  }
  // A full line's words run on onto the next row.
  for (const char* start : {"the court", "State of Ohio"}) {
    bool opens = false;
    const long flags = RunFlags(a, start, &opens);
    ASSERT_GE(flags, 0) << start;
    EXPECT_FALSE(opens) << start;
    EXPECT_EQ(flags & (kLineBreakBit | kParaStartBit), 0) << start;
  }
  std::remove(in.c_str());
}

// Without the numbered rows the tags decide: the block stays the one
// paragraph they make it, its lines joined.
TEST(NumberedLines, WithoutNumberedRowsATaggedBlockStaysOneParagraph) {
  const std::string in = TranscriptTemp("unnumbered_rows.pdf", false);
  PageAnalysis a;
  ASSERT_EQ(AnalysePdfPage(in, 0, AnalysisOptions(), &a), 0) << yzvErrorMessage();
  bool opens = false;
  const long flags = RunFlags(a, "APPEARANCES:", &opens);
  ASSERT_GE(flags, 0);
  EXPECT_FALSE(opens);
  EXPECT_EQ(flags & (kLineBreakBit | kParaStartBit), 0);
  std::remove(in.c_str());
}

class NumberedLinesEdit : public test::ServerTest {};

// Words typed into the first line, or taken out of it: its paragraph's
// words move on or back across its two rows, and the heading and the lines
// after it stay on their rows at their starts, the numbers on theirs.
TEST_F(NumberedLinesEdit, AnEditInTheFirstLineLeavesTheHeadingAndTheLinesAfterOnTheirRows) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    const char* what;
    std::string command;  // with OID for the box's OID
  };
  const Case cases[] = {
      {"insert", "<Command Name=\"Insert Text\" OID=\"OID\" Pos=\"4\"><Text>public </Text></Command>"},
      {"delete", "<Command Name=\"Delete Text\" OID=\"OID\" Pos=\"4\" GlyphCount=\"15\"/>"},
  };
  const std::string in = TranscriptTemp("numbered_rows_edit.pdf", true);
  const auto [edit_run, edit_root, edit_results] =
      RunParsed(test::Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>", in));
  ASSERT_EQ(edit_run.status, 0) << edit_run.results;
  ASSERT_FALSE(edit_results.empty());
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  // The box holding the text, not the numbers' column.
  std::string oid;
  for (const std::string& o : test::TextBoxOids(edit_results.back())) {
    const auto [run, root, r] = RunParsed(test::Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"Copy Text\" OID=\"" + o +
            "\" Pos=\"0\" GlyphCount=\"10000\"/>",
        in));
    if (r.size() >= 2 && test::ChildText(r.back(), "Text").find("APPEARANCES") != std::string::npos) oid = o;
  }
  ASSERT_FALSE(oid.empty()) << edit_run.results;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string command = c.command;
    command.replace(command.find("OID\""), 3, oid);
    const std::string out = in + "." + c.what + ".pdf";
    const auto [run, root, r] = RunParsed(test::Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>" +
                                                             command + "<Command Name=\"SavePDF\"><File>" + out +
                                                             "</File></Command>",
                                                         in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
    const auto find = [](const std::vector<test::WordBox>& words, const std::string& text, double x) {
      for (const test::WordBox& w : words) {
        if (w.text == text && (x < 0 || std::fabs(w.xMin - x) < 0.5)) return &w;
      }
      return static_cast<const test::WordBox*>(nullptr);
    };
    for (const char* word : {"APPEARANCES:", "JOHN", "State", "MARY", "Defendant.", "2", "5", "6"}) {
      const test::WordBox* was = find(before, word, -1);
      ASSERT_NE(was, nullptr) << word;
      const test::WordBox* now = find(after, word, was->xMin);
      ASSERT_NE(now, nullptr) << word << " left its start";
      EXPECT_NEAR(now->yMin, was->yMin, 0.5) << word << " left its row";
    }
    // The edit's paragraph keeps its two rows.
    const test::WordBox* last = find(after, "a.m.", -1);
    ASSERT_NE(last, nullptr);
    EXPECT_NEAR(last->yMin, find(before, "a.m.", -1)->yMin, 0.5);
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// Words typed at the end of a paragraph's short last line that no longer
// fit it: the paragraph takes a row more, the heading and the lines after
// it go down a row each, onto the next numbered rows, and
// the numbers stay on theirs (moved with the lines that started beside
// them, each landed on the next, two numbers on one row and one row bare).
TEST_F(NumberedLinesEdit, ALineGrownOntoTheNextRowMovesTheLinesAfterARowAndTheNumbersStay) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = TranscriptTemp("numbered_rows_grown.pdf", true);
  const std::string out = in + ".out.pdf";
  const auto [edit_run, edit_root, edit_results] =
      RunParsed(test::Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>", in));
  ASSERT_FALSE(edit_results.empty()) << edit_run.results;
  std::string oid;
  for (const std::string& o : test::TextBoxOids(edit_results.back())) {
    const auto [run, root, r] = RunParsed(test::Commands(
        "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"Copy Text\" OID=\"" + o +
            "\" Pos=\"0\" GlyphCount=\"10000\"/>",
        in));
    if (r.size() >= 2 && test::ChildText(r.back(), "Text").find("APPEARANCES") != std::string::npos) oid = o;
  }
  ASSERT_FALSE(oid.empty()) << edit_run.results;
  const auto [run, root, r] = RunParsed(test::Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command><Command Name=\"Insert Text\" OID=\"" + oid +
          "\" Pos=\"76\"><Text> and was heard by the full bench of judges</Text></Command><Command Name=\"SavePDF\"><File>" + out +
          "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  const auto top_of = [](const std::vector<test::WordBox>& words, const std::string& text, bool margin) {
    for (const test::WordBox& w : words) {
      if (w.text == text && (w.xMax < 110) == margin) return w.yMin;
    }
    return -1.0;
  };
  for (int row = 1; row <= 8; ++row) {
    const double was = top_of(before, std::to_string(row), true);
    ASSERT_GE(was, 0) << row;
    EXPECT_NEAR(top_of(after, std::to_string(row), true), was, 0.5) << "number " << row;
  }
  const double pitch = 24;
  for (const char* word : {"APPEARANCES:", "JOHN", "State", "MARY"}) {
    const double was = top_of(before, word, false);
    ASSERT_GE(was, 0) << word;
    EXPECT_NEAR(top_of(after, word, false), was + pitch, 0.5) << word << " off the next row";
  }
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// A court transcript's page: a sentence typed into the line above the
// heading takes a row more. Its box's lines after it, and the box below
// pushed down, each go down one numbered row; the numbers stay.
TEST_F(NumberedLinesEdit, ATranscriptsLinesPushedDownLandOnTheNextNumberedRows) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = testing::CorpusPath("plumber-scotus-transcript-p1.pdf");
  if (access(in.c_str(), R_OK) != 0) GTEST_SKIP() << in << " missing";
  const std::string out = ::testing::TempDir() + std::to_string(getpid()) + "_transcript_pushed.pdf";
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const auto [edit_run, edit_root, edit_results] = RunParsed(test::Commands(edit, in));
  ASSERT_FALSE(edit_results.empty()) << edit_run.results;
  std::string oid;
  for (const std::string& o : test::TextBoxOids(edit_results.back())) {
    const auto [run, root, r] = RunParsed(test::Commands(
        edit + "<Command Name=\"Copy Text\" OID=\"" + o + "\" Pos=\"0\" GlyphCount=\"10000\"/>", in));
    if (r.size() >= 2 && test::ChildText(r.back(), "Text").find("APPEARANCES") != std::string::npos) oid = o;
  }
  ASSERT_FALSE(oid.empty()) << edit_run.results;
  // At the end of "... United States", before "at 1:01 p.m.".
  const auto [run, root, r] = RunParsed(test::Commands(
      edit + "<Command Name=\"Insert Text\" OID=\"" + oid +
          "\" Pos=\"98\"><Text> This sentence was inserted by the reviewer for testing.</Text></Command>"
          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
      in));
  ASSERT_EQ(run.status, 0) << run.results;
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in), after = test::PdfWordBoxes(out);
  const auto top_of = [](const std::vector<test::WordBox>& words, const std::string& text, bool margin) {
    for (const test::WordBox& w : words) {
      if (w.text == text && (w.xMax < 110) == margin) return w.yMin;
    }
    return -1.0;
  };
  for (int row = 10; row <= 25; ++row) {
    const double was = top_of(before, std::to_string(row), true);
    ASSERT_GE(was, 0) << row;
    EXPECT_NEAR(top_of(after, std::to_string(row), true), was, 0.5) << "number " << row;
  }
  const double pitch = top_of(before, "16", true) - top_of(before, "15", true);
  for (const char* word : {"APPEARANCES:", "STEVEN", "Angeles,", "CHARLES", "Respondent."}) {
    const double was = top_of(before, word, false);
    ASSERT_GE(was, 0) << word;
    EXPECT_NEAR(top_of(after, word, false), was + pitch, 0.5) << word << " off the next row";
  }
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

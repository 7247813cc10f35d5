// A replace whose paragraph keeps every line's break is not laid out
// again: its edited lines stay as the edit set them, the other lines as
// the file placed them. Where a line grows past its measure, or a word of
// the next line would now fit after it, the paragraph is set anew.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;

// Four lines of a fixed-pitch font (6 points a letter at 10 points), each
// broken where the next word would pass 50 letters: the first line holds
// 50, the second 42, the third 46.
const std::vector<std::string> kLines = {
    "ocean waves carry small boats across wide bays and",
    "harbours where alpha sailors rest near old",
    "lighthouses that guide ships through the night",
    "under stars.",
};
constexpr double kLeft = 72, kLetter = 6, kMeasure = 50 * kLetter;

// The paragraph, ragged or justified (its lines but the last spread by
// word spacing to the first line's end).
std::string ParagraphPdf(bool justified) {
  std::string content;
  for (size_t k = 0; k < kLines.size(); ++k) {
    const std::string& t = kLines[k];
    double spaces = 0;
    for (char c : t) spaces += c == ' ' ? 1 : 0;
    const double tw = justified && k + 1 < kLines.size() ? (kMeasure - kLetter * double(t.size())) / spaces : 0;
    content += "BT /F1 10 Tf " + std::to_string(tw) + " Tw " + std::to_string(kLeft) + " " +
               std::to_string(700 - 12 * int(k)) + " Td (" + t + ") Tj ET\n";
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                  "/LastChar 126 /Widths " + widths + " >>"});
}

struct KeptBreaksRun {
  std::vector<test::WordBox> before, after;
  int64_t kept = 0;  // paragraphs the reflow left as their edits set them
  int replaced = 0;
};

KeptBreaksRun Replace(bool justified, const std::string& from, const std::string& to, const std::string& name) {
  KeptBreaksRun r;
  const std::string in = WriteTemp("kept_breaks_" + name + ".pdf", ParagraphPdf(justified));
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_kept_breaks_" + name + "_out.pdf";
  ReplaceCounts counts;
  const int64_t kept = xqTLReflowParasKept();
  EXPECT_EQ(ReplaceTextInPdf(in, out, {{from, to, false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  r.kept = xqTLReflowParasKept() - kept;
  r.replaced = counts.replaced;
  EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
  r.before = test::PdfWordBoxes(in);
  r.after = test::PdfWordBoxes(out);
  std::remove(in.c_str());
  std::remove(out.c_str());
  return r;
}

const test::WordBox* Word(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return &w;
  }
  return nullptr;
}

// Every word of `before` but `from` stands in `after` where it stood,
// moved right by `shift` when it followed `from` on its line.
void ExpectWordsInPlace(const KeptBreaksRun& r, const std::string& from, const std::string& to, double shift) {
  ASSERT_EQ(r.after.size(), r.before.size());
  const test::WordBox* was = Word(r.before, from);
  ASSERT_NE(was, nullptr);
  for (size_t k = 0; k < r.before.size(); ++k) {
    const test::WordBox& b = r.before[k];
    const test::WordBox& a = r.after[k];
    EXPECT_EQ(a.text, b.text == from ? to : b.text);
    const bool after_it = std::fabs(b.yMin - was->yMin) < 0.5 && b.xMin > was->xMin;
    EXPECT_NEAR(a.xMin, b.xMin + (after_it ? shift : 0.0), 0.02) << b.text;
    EXPECT_NEAR(a.yMin, b.yMin, 0.02) << b.text;
  }
}

TEST(ReflowKeptBreaks, ASameWidthReplacementLeavesEveryWordInPlace) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const bool justified : {false, true}) {
    SCOPED_TRACE(justified ? "justified" : "ragged");
    const KeptBreaksRun r = Replace(justified, "alpha", "omega", justified ? "same_justified" : "same_ragged");
    EXPECT_EQ(r.replaced, 1);
    EXPECT_GE(r.kept, 1);
    ExpectWordsInPlace(r, "alpha", "omega", 0);
  }
}

// A longer word on a ragged line that still ends inside the measure moves
// the words after it on that line alone.
TEST(ReflowKeptBreaks, ALongerWordThatStillFitsMovesOnlyTheRestOfItsLine) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const KeptBreaksRun r = Replace(false, "rest", "rested", "longer_fits");
  EXPECT_EQ(r.replaced, 1);
  EXPECT_GE(r.kept, 1);
  ExpectWordsInPlace(r, "rest", "rested", 2 * kLetter);
}

// Where the paragraph's lines are not kept, it is set anew: a word grown
// past the measure sends the line's last word down, a justified line that
// no longer ends at its measure is spread again, and a word made narrower
// at a line's end takes up the next line's first word that fits after it.
TEST(ReflowKeptBreaks, ALineThatNoLongerKeepsItsBreakIsSetAnew) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  struct Case {
    bool justified;
    const char *from, *to, *name;
    const char* moved;       // a word that changes line, or null
    const char* onLineOf;    // the word whose line it is on after
  };
  const Case cases[] = {
      {false, "across", "acrossover", "longer_breaks", "and", "harbours"},
      {false, "night", "n", "narrower_takes_up", "under", "lighthouses"},
      {true, "across", "acrossover", "justified_breaks", "and", "harbours"},
      // A paragraph end the new text brings starts a line of its own.
      {false, "alpha", "omega\nsea", "new_paragraph", "sea", "sailors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const KeptBreaksRun r = Replace(c.justified, c.from, c.to, c.name);
    EXPECT_EQ(r.replaced, 1);
    EXPECT_EQ(r.kept, 0);
    const test::WordBox* moved = Word(r.after, c.moved);
    const test::WordBox* line = Word(r.after, c.onLineOf);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(moved->yMin, line->yMin, 0.5);
    // Nothing runs past the measure.
    for (const test::WordBox& w : r.after) EXPECT_LE(w.xMax, kLeft + kMeasure + 0.6) << w.text;
  }
  // A justified line whose word grew is spread again with its paragraph:
  // every line but the last ends at the measure.
  const KeptBreaksRun j = Replace(true, "rest", "rested", "justified_grows");
  EXPECT_EQ(j.replaced, 1);
  EXPECT_EQ(j.kept, 0);
  std::vector<std::pair<double, double>> ends;  // each line's top and end
  for (const test::WordBox& w : j.after) {
    if (ends.empty() || std::fabs(ends.back().first - w.yMin) > 0.5) ends.push_back({w.yMin, 0});
    ends.back().second = std::max(ends.back().second, w.xMax);
  }
  ASSERT_GE(ends.size(), 4u);
  for (size_t k = 0; k + 1 < ends.size(); ++k) EXPECT_NEAR(ends[k].second, kLeft + kMeasure, 0.6) << k;
}

// Undone, a replace whose paragraph kept its breaks leaves the page as it
// was; done again, as the first time.
TEST(ReflowKeptBreaks, AKeptParagraphIsUndoneAndRedoneWhole) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string dir = ::testing::TempDir() + std::to_string(::getpid()) + "_kept_breaks_undo";
  const std::string in = WriteTemp("kept_breaks_undo.pdf", ParagraphPdf(false));
  const std::string edited = dir + "_edited.pdf", undone = dir + "_undone.pdf", again = dir + "_again.pdf";
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  const auto replace = [&] {
    YzvFind* find = yzvFindCreate(s.doc, u"rest", 1, 1);
    if (!find) return -1;
    yzvFindSetRange(find, 0, 0);
    xqReplaceInfo* info = xqReplaceInfoCreate();
    xqReplaceInfoSetText(info, u"rested");
    info->neverUndone = false;
    const int status = yzvReplaceAlterText(find, info);
    const int count = status == 0 ? int(xqReplaceInfoChangeCount(info)) : -1;
    xqReplaceInfoFree(info);
    yzvFindFree(find);
    return count;
  };
  const auto same = [](const std::vector<test::WordBox>& a, const std::vector<test::WordBox>& b, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].text, b[k].text);
      EXPECT_NEAR(a[k].xMin, b[k].xMin, 0.02) << a[k].text;
      EXPECT_NEAR(a[k].yMin, b[k].yMin, 0.02) << a[k].text;
    }
  };
  const int64_t kept = xqTLReflowParasKept();
  ASSERT_EQ(replace(), 1) << yzvErrorMessage();
  EXPECT_GE(xqTLReflowParasKept() - kept, 1);
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, edited), 0) << yzvErrorMessage();
  const std::vector<test::WordBox> words = test::PdfWordBoxes(edited);
  ASSERT_NE(Word(words, "rested"), nullptr);
  ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
  same(test::PdfWordBoxes(undone), test::PdfWordBoxes(in), "undone, as it was");
  ASSERT_EQ(replace(), 1) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, again), 0) << yzvErrorMessage();
  same(test::PdfWordBoxes(again), words, "made again, as the first time");
  for (const std::string& f : {in, edited, undone, again}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

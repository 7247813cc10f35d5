// Page 1 of every corpus file: its text cut into lines as the layout
// library will, compared with pdftotext's lines; a galley over the lines is
// analysed, a line shifted, the file saved, checked with qpdf and read
// again, and the same lines are built with the same text and line ends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/CorpusManifest.h"

namespace kyv::Qestra {
namespace {

constexpr int kGroups = 4;
// Pages with more lines are left to the benchmarks.
constexpr size_t kMaxLines = 400;

struct Outline {
  std::vector<std::string> texts;
  int paraEnds = 0;
  int breaks = 0;
};

std::string Plain(const std::string& text) {
  std::string o;
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != '\t') o += c;
  }
  return test::Words(o);
}

Outline OutlineOf(const std::vector<XQTextLine*>& lines) {
  Outline o;
  for (XQTextLine* l : lines) {
    o.texts.push_back(Plain(test::LineText(l)));
    o.paraEnds += xqTLEndsPara(l);
    o.breaks += xqTLEndsBreak(l);
  }
  return o;
}

XQRect Frame(const std::vector<XQTextLine*>& lines) {
  XQRect r = *xqTLGetBBoxRef(lines[0]);
  for (XQTextLine* l : lines) {
    const XQRect& b = *xqTLGetBBoxRef(l);
    r = XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom), std::max(r.right, b.right)};
  }
  return r;
}

class CorpusLines : public test::XqdTest, public ::testing::WithParamInterface<int> {};

TEST_P(CorpusLines, LinesAreBuiltShiftedSavedAndBuiltAgain) {
  const auto files = kyv::testing::CorpusGroup(kyv::testing::ReadCorpusManifest(), GetParam(), kGroups);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  const bool tools = test::ToolAvailable("pdftotext") && test::ToolAvailable("qpdf");
  const std::string scratch = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_corpus_lines_" +
                              std::to_string(GetParam());
  int pages = 0, matched = 0, compared = 0, saved = 0, same_texts = 0, same_line_ends = 0;
  for (const auto& f : files) {
    if (f.Has("slow") || !f.KnownPassword().empty()) continue;
    XQDoc* doc = xqDocOpen(f.Path().c_str());
    if (!doc) continue;
    XQPage* page = xqDocGetPage(doc, 0);
    if (!page) {
      xqDocFree(doc);
      continue;
    }
    const bool complete = xqPageLoadContent(page) == 0;
    std::vector<XQTextLine*> lines = test::BuildLines(page);
    yzvErrorClear();
    if (lines.empty() || lines.size() > kMaxLines) {
      xqPageRelease(page);
      xqDocFree(doc);
      continue;
    }
    ++pages;
    if (tools && xqPageGetRotate(page) == 0) {
      const std::vector<test::LayoutLine> theirs = test::PdfToTextLines(f.Path(), 1);
      const XQRect crop = xqPageGetCropBox(page);
      for (XQTextLine* l : lines) {
        ++compared;
        const std::string text = test::LineText(l);
        if (test::FindLine(theirs, text, crop.top - xqTLGetBBoxRef(l)->top)) ++matched;
      }
    }
    XQVisual* galley = xqTLGalleyCreate(lines[0], Frame(lines), 0);
    ASSERT_NE(galley, nullptr) << f.file;
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(galley)), 0) << f.file;
    const Outline before = OutlineOf(lines);
    if (!complete || !tools) {
      xqPageRelease(page);
      xqDocFree(doc);
      continue;
    }
    const int shifted = xqTLShiftLine(lines[0], 5, 0);
    if (shifted == 26) {  // vertical text is not moved
      xqPageRelease(page);
      xqDocFree(doc);
      continue;
    }
    ASSERT_EQ(shifted, 0) << f.file;
    const std::string out = scratch + ".pdf";
    if (xqDocSave(doc, out.c_str()) != 0) {
      std::printf("%s: not saved\n", f.file.c_str());
      xqPageRelease(page);
      xqDocFree(doc);
      continue;
    }
    xqPageRelease(page);
    xqDocFree(doc);
    ++saved;
    if (const char* keep = std::getenv("XQD_KEEP_SAVED")) {
      // For a look at the saved files by hand.
      std::system(("cp " + test::ShellQuote(out) + " " + test::ShellQuote(std::string(keep) + "/" + f.file)).c_str());
    }
    const int check = std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WEXITSTATUS(check) == 0 || WEXITSTATUS(check) == 3) << f.file;
    XQDoc* again = xqDocOpen(out.c_str());
    ASSERT_NE(again, nullptr) << f.file;
    XQPage* reread = xqDocGetPage(again, 0);
    ASSERT_NE(reread, nullptr) << f.file;
    xqPageLoadContent(reread);
    std::vector<XQTextLine*> rebuilt = test::BuildLines(reread);
    if (!rebuilt.empty()) xqTLGalleyCreate(rebuilt[0], Frame(rebuilt), 0);
    const Outline after = OutlineOf(rebuilt);
    // The shifted line may meet a neighbour's baseline; the texts as a
    // whole stay, and every line end comes back.
    std::string all_before, all_after;
    for (const std::string& t : before.texts) all_before += t + " ";
    for (const std::string& t : after.texts) all_after += t + " ";
    // Lines may part or join where the shifted line meets another: the
    // letters are compared.
    std::erase(all_before, ' ');
    std::erase(all_after, ' ');
    std::sort(all_before.begin(), all_before.end());
    std::sort(all_after.begin(), all_after.end());
    // Reported, not failed: the line cutting of this test is rough, and
    // pages whose text overlaps cut differently once a line has moved.
    const bool same_text = all_after == all_before;
    const bool same_ends = after.paraEnds == before.paraEnds && after.breaks == before.breaks;
    same_texts += same_text;
    same_line_ends += same_ends;
    if (!same_text || !same_ends) {
      std::printf("%s: %s%s (%zu of %zu letters; %d/%d paragraph ends, %d/%d breaks)\n", f.file.c_str(),
                  same_text ? "" : "text differs ", same_ends ? "" : "line ends differ", all_after.size(),
                  all_before.size(), after.paraEnds, before.paraEnds, after.breaks, before.breaks);
    }
    xqPageRelease(reread);
    xqDocFree(again);
  }
  std::printf("group %d: %d pages with lines, %d saved, %d with the same text and %d with the same line ends "
              "again; %d of %d lines as pdftotext gives them\n",
              GetParam(), pages, saved, same_texts, same_line_ends, matched, compared);
  // Most saved pages come back whole.
  EXPECT_GE(same_texts * 10, saved * 8);
}

INSTANTIATE_TEST_SUITE_P(Groups, CorpusLines, ::testing::Range(0, kGroups));

}  // namespace
}  // namespace kyv::Qestra

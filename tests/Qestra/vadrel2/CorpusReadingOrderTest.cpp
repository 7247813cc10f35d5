// Page 1 of the corpus's simple text files: the analysed text against
// pdftotext's, word for word and in order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "GalleyFixture.h"
#include "Qestra/vadrel2/PageAnalysis.h"
#include "support/CorpusManifest.h"

namespace kyv::Qestra {
namespace {

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The longest common subsequence, bounded to pages of a few thousand words.
size_t CommonInOrder(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty() || a.size() * b.size() > 25000000) return 0;
  std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j) next[j + 1] = a[i] == b[j] ? row[j] + 1 : std::max(row[j + 1], next[j]);
    std::swap(row, next);
  }
  return row[b.size()];
}

class GalleyCorpus : public test::GalleyTest {};

TEST_F(GalleyCorpus, SimpleTextPagesReadAsPdftotextReadsThem) {
  const auto rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << "no corpus";
  if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdftotext";
  // One scratch file per process: runs of this test in other builds share the folder.
  const std::string scratch = ::testing::TempDir() + "galley_corpus_" + std::to_string(::getpid()) + ".txt";
  double recall_sum = 0, order_sum = 0;
  int files = 0;
  for (const auto& f : rows) {
    if (!f.Has("simple-text") || f.Has("slow") || !f.KnownPassword().empty() || f.rotate != "0") continue;
    std::remove(scratch.c_str());
    if (std::system(("timeout 60 pdftotext -q -f 1 -l 1 '" + f.Path() + "' '" + scratch + "'").c_str()) != 0) continue;
    std::ifstream in(scratch);
    std::stringstream s;
    s << in.rdbuf();
    const std::vector<std::string> theirs = Words(s.str());
    std::string text;
    const int status = WritePageText(f.Path(), 0, AnalysisOptions(), &text);
    if (status != 0 || theirs.size() < 20) continue;
    const std::vector<std::string> ours = Words(text);
    std::map<std::string, int> bag;
    for (const auto& w : ours) ++bag[w];
    size_t found = 0;
    for (const auto& w : theirs) {
      auto it = bag.find(w);
      if (it != bag.end() && it->second > 0) {
        --it->second;
        ++found;
      }
    }
    const double recall = double(found) / double(theirs.size());
    const double order = double(CommonInOrder(ours, theirs)) / double(theirs.size());
    std::printf("%-60s words %5zu  found %5.1f%%  in order %5.1f%%\n", f.file.c_str(), theirs.size(), recall * 100,
                order * 100);
    recall_sum += recall;
    order_sum += order;
    ++files;
  }
  std::remove(scratch.c_str());
  if (files == 0) GTEST_SKIP() << "no simple text pages";
  std::printf("%d pages: found %.1f%%, in order %.1f%%\n", files, recall_sum * 100 / files, order_sum * 100 / files);
  // Floors under what the analysis reaches today (85 and 70 percent), so
  // that a regression shows.
  EXPECT_GT(recall_sum / files, 0.80);
  EXPECT_GT(order_sum / files, 0.65);
}

// Every first page that opens is analysed or refused with a message;
// damaged and hostile files among them.
TEST_F(GalleyCorpus, EveryFirstPageIsAnalysedOrRefused) {
  const auto rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << "no corpus";
  int analysed = 0, refused = 0;
  // The default features, and article mode with captions and tab tables,
  // whose headline, story and tab-table passes run only there.
  AnalysisOptions article;
  article.features |= 0x80030;
  for (const auto& f : rows) {
    if (f.Has("slow") || !f.KnownPassword().empty()) continue;
    PageAnalysis a;
    if (AnalysePdfPage(f.Path(), 0, article, &a) == 0) {
      for (const auto& g : a.galleys) EXPECT_LE(g.paragraphs.size(), 149u) << f.file << " (article mode)";
    }
    a = PageAnalysis();
    const int status = AnalysePdfPage(f.Path(), 0, AnalysisOptions(), &a);
    if (status == 0) {
      ++analysed;
      for (const auto& g : a.galleys) EXPECT_LE(g.paragraphs.size(), 149u) << f.file;
    } else {
      ++refused;
      EXPECT_NE(std::string(yzvErrorMessage()), "") << f.file;
    }
  }
  std::printf("%d first pages analysed, %d refused\n", analysed, refused);
  EXPECT_GT(analysed, 0);
}

}  // namespace
}  // namespace kyv::Qestra

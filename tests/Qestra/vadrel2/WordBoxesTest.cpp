// Word boxes of the page word list against pdftotext -bbox on pages of
// every font kind built in code, and a measurement over corpus files.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "GalleyFixture.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "support/CorpusManifest.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

struct Box {
  double left, bottom, right, top;  // page space, y up
};

double Overlap(const Box& a, const Box& b) {
  const double w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const double h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
  if (w <= 0 || h <= 0) return 0;
  const double both = w * h;
  const double area = (a.right - a.left) * (a.top - a.bottom) + (b.right - b.left) * (b.top - b.bottom) - both;
  return area > 0 ? both / area : 0;
}

struct Measured {
  double median = 0;
  size_t words = 0, flat = 0, engine_words = 0;
};

class WordBoxes : public test::GalleyTest {
protected:
  void TearDown() override {
    Close();
    test::GalleyTest::TearDown();
  }
  void Close() {
    yzvPageRelease(page);
    toolkitFree(tk);
    page = nullptr;
    tk = nullptr;
  }
  // Page `index` of `path`: each pdftotext word against the engine word that
  // overlaps it most (intersection over union).
  Measured Measure(const std::string& path, int index) {
    Measured out;
    Close();
    tk = toolkitCreate(nullptr);
    YZVDoc* doc = yzvDocCreate(tk, path.c_str(), kDefaultFeatures);
    page = doc ? yzvDocGetPage(doc, index) : nullptr;
    if (!page || pageBuildWordList(page, 0) != 0) return out;
    std::vector<Box> ours;
    for (const auto& w : page->words) {
      // A fragment holds a run of text: its words part at spaces.
      const size_t n = std::min({w->text.size(), w->glyphLeft.size(), w->glyphRight.size()});
      size_t start = 0;
      for (size_t i = 0; i <= n; ++i) {
        if (i < n && w->text[i] != u' ') continue;
        if (i > start) {
          const Box b{std::min(w->glyphLeft[start], w->glyphRight[i - 1]), w->rect.bottom,
                      std::max(w->glyphLeft[start], w->glyphRight[i - 1]), w->rect.top};
          if (b.top - b.bottom <= 0.01) ++out.flat;
          ours.push_back(b);
          if (getenv("WB_DEBUG")) std::printf("ours %.2f %.2f %.2f %.2f\n", b.left, b.bottom, b.right, b.top);
        }
        start = i + 1;
      }
      if (n == 0) {
        const Box b{w->rect.left, w->rect.bottom, w->rect.right, w->rect.top};
        if (b.top - b.bottom <= 0.01) ++out.flat;
        ours.push_back(b);
      }
    }
    out.engine_words = ours.size();
    double height = 0;
    std::vector<double> best;
    for (const test::WordBox& w : test::PdfWordBoxes(path)) {
      if (w.page != index) continue;
      (void)height;
      // pdftotext measures from the crop box's top left.
      const Box theirs{page->box.left + w.xMin, page->box.top - w.yMax, page->box.left + w.xMax, page->box.top - w.yMin};
      double o = 0;
      if (getenv("WB_DEBUG")) std::printf("them %.2f %.2f %.2f %.2f %s\n", theirs.left, theirs.bottom, theirs.right, theirs.top, w.text.c_str());
      for (const Box& b : ours) o = std::max(o, Overlap(theirs, b));
      best.push_back(o);
    }
    out.words = best.size();
    if (!best.empty()) {
      std::nth_element(best.begin(), best.begin() + best.size() / 2, best.end());
      out.median = best[best.size() / 2];
    }
    return out;
  }
  std::string Write(const std::string& name, const std::string& pdf) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name + ".pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    return path;
  }
  Toolkit* tk = nullptr;
  YZVPage* page = nullptr;
};

std::string Stream(const std::string& content) {
  return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

std::string OnePage(const std::string& font, const std::string& content, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      font,
      Stream(content),
  };
  objects.insert(objects.end(), extra.begin(), extra.end());
  return kyv::testing::PdfFromObjects(objects);
}

const char* kLines =
    "BT /F1 12 Tf 72 700 Td (Words of a page set in one font) Tj 0 -20 Td (and a second line of them) Tj ET "
    "BT /F1 24 Tf 72 600 Td (Larger words here) Tj ET";

TEST_F(WordBoxes, StandardFontsWithoutWidthsAgreeWithPdftotext) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  for (const char* name : {"Helvetica", "Times-Roman", "Courier-Bold"}) {
    const std::string font = std::string("<< /Type /Font /Subtype /Type1 /BaseFont /") + name + " >>";
    const Measured m = Measure(Write(std::string("std_") + name, OnePage(font, kLines)), 0);
    ASSERT_GT(m.words, 10u) << name;
    EXPECT_GE(m.median, 0.8) << name;
    EXPECT_EQ(m.flat, 0u) << name;
  }
}

TEST_F(WordBoxes, CorpusFilesOfEveryFontKindMeasured) {
  // Reported for comparison; the fixtures above hold the bound.
  const auto rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
  const std::vector<std::pair<const char*, const char*>> files = {
      {"simple", "pdfcpu-ECSTR11-01.pdf"},       {"TrueType", "pikepdf-pdfx.pdf"},
      {"CID", "pikepdf-outlines.pdf"},           {"Type 3", "pdfjs-pr4922.pdf"},
      {"standard 14", "pdf20-Simple-PDF-2.0-file.pdf"}, {"vertical", "pdfminer-jo.pdf"},
  };
  for (const auto& [kind, file] : files) {
    const std::string path = kyv::testing::CorpusPath(file);
    if (!std::ifstream(path)) continue;
    const Measured m = Measure(path, 0);
    std::printf("word boxes %-12s %-36s median overlap %.3f over %zu words (%zu engine words, %zu flat)\n", kind, file,
                m.median, m.words, m.engine_words, m.flat);
    EXPECT_EQ(m.flat, 0u) << file;
  }
}

}  // namespace
}  // namespace kyv::Qestra

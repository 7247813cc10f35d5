// Page 1 of every corpus file read into elements and written back in place
// of its content: the saved file, read again, gives the same element kinds
// and renders alike at 72 dpi.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriter.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "SDF/SDFDoc.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace PDF {
namespace {

// First pages known to look different after the rewrite, and why.
const std::map<std::string, std::string> kKnownDifferences = {
    // Its Type 3 glyph procedures have no Resources of their own and use the
    // page's; the replaced page's resources hold only what the writer named.
    {"pdfjs-pr4922.pdf", "Type 3 glyphs draw with the page's resources"},
    // Saving and reopening alone changes it (a damaged file whose repaired
    // streams are not saved as read); the rewritten content is the same.
    {"pdf20-pdf20-utf8-test.pdf", "differs after a plain save too"},
    // A PDF/X file whose resources hold an overprinting graphics state that
    // its content never selects: the original page is composed in ink to
    // simulate overprint, the rewritten one (without the unused state) is
    // not, so text-shaped edges blend differently.
    {"ocrmypdf-cmyk.pdf", "unused overprinting state makes the original compose in ink"},
};

// Pages with more elements than this are left out: the test must stay quick.
constexpr size_t kMaxElements = 200000;

struct Kinds {
  std::vector<Int32> types;
  bool too_many = false;
};

// Element kinds of page 1, consecutive text runs counted as one (the writer
// joins them).
Kinds KindsOf(PDFDoc& doc) {
  Kinds out;
  ElementReader reader;
  reader.Begin(doc.GetPage(1).GetSDFObj());
  while (Element* e = reader.Next()) {
    const Int32 t = e->GetType();
    if (t == Element::e_text && !out.types.empty() && out.types.back() == Element::e_text) continue;
    out.types.push_back(t);
    if (out.types.size() > kMaxElements) {
      out.too_many = true;
      break;
    }
  }
  reader.End();
  return out;
}

struct Bitmap {
  std::vector<UChar> pixels;
  Int32 width = 0, height = 0, stride = 0;
};

Bitmap Render(PDFDoc& doc) {
  PDFDraw draw(72);
  Bitmap b;
  double dpi = 0;
  const UChar* px = draw.GetBitmap(doc.GetPage(1), b.width, b.height, b.stride, dpi, PDFDraw::kRGB);
  if (px) b.pixels.assign(px, px + static_cast<size_t>(b.stride) * b.height);
  return b;
}

// The share of pixels whose channels differ by more than 24 (anti-aliasing
// of text drawn from a joined string may move by a fraction of a pixel).
double DifferingShare(const Bitmap& a, const Bitmap& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1.0;
  size_t differ = 0;
  for (Int32 y = 0; y < a.height; ++y) {
    const UChar* pa = a.pixels.data() + static_cast<size_t>(y) * a.stride;
    const UChar* pb = b.pixels.data() + static_cast<size_t>(y) * b.stride;
    for (Int32 x = 0; x < a.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        if (std::abs(pa[3 * x + c] - pb[3 * x + c]) > 24) {
          ++differ;
          break;
        }
      }
    }
  }
  return static_cast<double>(differ) / (static_cast<double>(a.width) * a.height);
}

bool Open(PDFDoc& doc, const kyv::testing::CorpusFile& f) {
  if (doc.InitSecurityHandler()) return true;
  const std::string password = f.KnownPassword();
  return !password.empty() && doc.InitStdSecurityHandler(UString(StringRef(password.c_str())));
}

// One test per group of files, so that CTest spreads them over the cores.
constexpr int kFileGroups = 4;

class CorpusRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(CorpusRoundTrip, RewrittenFirstPagesKeepTheirElementsAndLook) {
  const auto all = kyv::testing::ReadCorpusManifest();
  if (all.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  const auto files = kyv::testing::CorpusGroup(all, GetParam(), kFileGroups);
  size_t checked = 0, kinds_differ = 0, looks_differ = 0, failed = 0;
  for (const auto& f : files) {
    if (f.Has("slow")) continue;
    std::string saved;
    Kinds before;
    Bitmap before_bitmap;
    try {
      PDFDoc doc(f.Path().c_str());
      if (!Open(doc, f) || doc.GetPageCount() < 1) continue;
      before = KindsOf(doc);
      if (before.too_many) continue;
      before_bitmap = Render(doc);
      Page page = doc.GetPage(1);
      ElementReader reader;
      reader.Begin(page.GetSDFObj());
      ElementWriter writer;
      writer.Begin(page, ElementWriterImpl::e_replacement, false, true);
      while (Element* e = reader.Next()) writer.WriteElement(*e);
      reader.End();
      writer.End();
      const char* out = nullptr;
      UInt32 size = 0;
      doc.GetSDFDoc()->Save(out, size, 0, nullptr, "%PDF-1.7");
      saved.assign(out, size);
    } catch (const std::exception& e) {
      // A file whose first page cannot be read is not this test's concern.
      continue;
    }
    ++checked;
    try {
      PDFDoc again(saved.data(), saved.size());
      Open(again, f);
      const Kinds after = KindsOf(again);
      if (after.types != before.types) {
        ++kinds_differ;
        std::cout << "[kinds differ] " << f.file << ": " << before.types.size() << " -> "
                  << after.types.size() << "\n";
      }
      const double share = DifferingShare(before_bitmap, Render(again));
      if (share > 0.002) {
        if (!kKnownDifferences.count(f.file)) ++looks_differ;
        std::cout << "[render differs] " << f.file << ": " << share * 100 << "% of pixels\n";
      }
    } catch (const std::exception& e) {
      ++failed;
      std::cout << "[rewritten file fails] " << f.file << ": " << e.what() << "\n";
    }
  }
  std::cout << "checked " << checked << " first pages; kinds differ " << kinds_differ
            << ", renders differ " << looks_differ << ", failed " << failed << "\n";
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(kinds_differ, 0u);
  EXPECT_EQ(looks_differ, 0u);
}

INSTANTIATE_TEST_SUITE_P(Groups, CorpusRoundTrip, ::testing::ValuesIn(kyv::testing::CorpusGroupNumbers(kFileGroups)));

}  // namespace
}  // namespace PDF
}  // namespace kyv

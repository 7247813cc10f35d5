// Every page of every corpus file read to its end into elements, descending
// into forms, pattern cells, soft masks and Type 3 glyphs: nothing may crash or hang, and
// a page is lost only when its page object or Contents is unusable.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <utility>
#include <vector>
#include <iostream>
#include <map>
#include <string>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "support/CorpusManifest.h"

namespace kyv {
namespace PDF {
namespace {

// Elements of the innermost level and of every form, pattern cell, soft
// mask and Type 3 glyph below it; `budget` bounds one page's elements.
Int64 ReadLevel(ElementReaderImpl& reader, Int64& budget) {
  Int64 count = 0;
  while (Element* e = reader.Next()) {
    ++count;
    if (--budget < 0) break;
    const GState& gs = *e->GetGState();
    try {
      if (e->GetType() == Element::e_form) {
        reader.FormBegin();
      } else if (e->GetType() == Element::e_text && e->GetTextDataSize() > 0 &&
                 SDF::Obj::IsDict(gs.GetFontDict()) && gs.GetFontDict()->FindObj("CharProcs")) {
        reader.Type3FontBegin(e->GetTextData()[0], 0, 0, nullptr);
      } else if (e->GetType() == Element::e_path && e->IsFilled() &&
                 gs.GetFillPattern().IsSet()) {
        reader.PatternBegin(gs, true, false);
      } else if ((e->GetType() == Element::e_path || e->GetType() == Element::e_image) &&
                 gs.GetSoftMask()) {
        reader.SoftMaskBegin(false);
      } else {
        continue;
      }
    } catch (const Common::Exception&) {
      continue;  // refused (too deep, or reaching itself): the level goes on
    }
    count += ReadLevel(reader, budget);
    reader.End();
  }
  return count;
}

TEST(CorpusContent, EveryPageReadsToItsEnd) {
  const auto files = kyv::testing::ReadCorpusManifest();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << KYV_CORPUS_DIR;
  Int64 pages = 0, pages_with_reports = 0, lost_pages = 0, elements = 0, reports = 0;
  size_t files_read = 0, unopened = 0;
  std::map<std::string, size_t> lost_causes, report_files;
  std::map<std::string, std::string> first_reports;
  for (const auto& f : files) {
    try {
      PDFDoc doc(f.Path().c_str());
      if (!doc.InitSecurityHandler()) {
        const std::string password = f.KnownPassword();
        if (password.empty() ||
            !doc.InitStdSecurityHandler(UString(StringRef(password.c_str())))) {
          ++unopened;
          continue;
        }
      }
      ++files_read;
      const Int32 count = doc.GetPageCount();
      ElementReaderImpl reader;
      for (Int32 i = 1; i <= count; ++i) {
        ++pages;
        try {
          reader.Begin(doc.GetPage(i).GetSDFObj());
          Int64 budget = 5000000;
          elements += ReadLevel(reader, budget);
          reader.End();
          if (reader.GetErrorCount() > 0) {
            ++pages_with_reports;
            reports += reader.GetErrorCount();
            if (report_files[f.file]++ == 0) {
              std::string first = reader.GetErrors().front().substr(0, 60);
              for (char& c : first) c = (c >= 32 && c < 127) ? c : '?';
              first_reports[f.file] = first;
            }
          }
        } catch (const Common::Exception& e) {
          ++lost_pages;
          ++lost_causes[e.GetMessage()];
          std::cout << "  " << f.file << " page " << i << ": " << e.GetMessage() << "\n";
          // Only a broken page object or Contents may lose a page.
          if (!f.Damaged() && !f.Has("fuzzed")) ADD_FAILURE() << f.file << " page " << i;
        }
      }
    } catch (const Common::Exception& e) {
      ++unopened;
      std::cout << "  " << f.file << " does not open: " << e.GetMessage() << "\n";
    }
  }
  std::cout << files_read << " files read, " << unopened << " not opened; " << pages << " pages, "
            << elements << " elements; " << pages_with_reports << " pages with " << reports
            << " reports; " << lost_pages << " pages lost\n";
  for (const auto& [message, n] : lost_causes) std::cout << "  " << n << " x " << message << "\n";
  std::cout << "Files with reports:\n";
  for (const auto& [file, n] : report_files) {
    std::cout << "  " << file << ": " << n << " pages, first: " << first_reports[file] << "\n";
  }
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

namespace kyv {
namespace PDF {
namespace {

// Text runs land where a reference renderer puts the words (pdftotext -bbox
// on page 1: "Trace-based" 80.5159..173.8203, "Just-in-Time" 178.3035..276.3421),
// kerned TJ arrays and all.
TEST(CorpusContent, TextRunsLandWhereTheReferencePutsTheWords) {
  const std::string path =
      std::string(KYV_CORPUS_DIR) + "/pdfjs-tracemonkey_with_editable_annotations.pdf";
  if (!std::ifstream(path).good()) GTEST_SKIP() << "no corpus file " << path;
  PDFDoc doc(path.c_str());
  doc.InitSecurityHandler();
  Page page = doc.GetPage(1);
  const Rect box = page.GetCropBox();
  ElementReaderImpl reader;
  reader.Begin(page.GetSDFObj());
  std::vector<std::pair<double, double>> runs;
  while (Element* e = reader.Next()) {
    if (e->GetType() != Element::e_text || e->GetCharCount() == 0) continue;
    const Common::Matrix2D m = e->GetCTM() * e->GetTextMatrix();
    const double x0 = e->GetCharPositions()[0], y0 = e->GetCharPositions()[1];
    double x1, y1;
    e->GetCurrentPoint(x1, y1);
    runs.emplace_back(m.a * x0 + m.c * y0 + m.h - box.x1, m.a * x1 + m.c * y1 + m.h - box.x1);
  }
  auto starts = [&](double x) {
    for (const auto& r : runs) {
      if (std::abs(r.first - x) < 0.01) return true;
    }
    return false;
  };
  auto ends = [&](double x) {
    for (const auto& r : runs) {
      if (std::abs(r.second - x) < 0.01) return true;
    }
    return false;
  };
  EXPECT_TRUE(starts(80.5159));
  EXPECT_TRUE(ends(173.8203));
  EXPECT_TRUE(starts(178.3035));
  EXPECT_TRUE(ends(276.3421));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

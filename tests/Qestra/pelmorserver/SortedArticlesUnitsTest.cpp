// Sorting a page's articles orders its boxes of text; it does not change
// which lines make a paragraph. Exported sorted, a two-line title centred
// over its authors came out as two units ("... for Dynamic", "Languages"),
// where unsorted it is one: the sorted export is the unsorted one's units,
// in the order of the sorted boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace sorted_articles_units {
namespace {

using test::Commands;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// A title in Times-Bold 17.9 over two lines centred about x 306, its
// authors and a paragraph of body text below.
std::string TitledPagePdf() {
  std::string content =
      "BT /F2 17.9 Tf 80.02 713 Td (Trace-based Just-in-Time Type Specialization for Dynamic) Tj ET\n"
      "BT /F2 17.9 Tf 264.72 693.1 Td (Languages) Tj ET\n"
      "BT /F1 10 Tf 120 652 Td (Andreas Gal, Brendan Eich, Mike Shaver) Tj ET\n";
  const char* const body[] = {"Dynamic languages such as JavaScript are more difficult to compile than",
                              "statically typed ones. Since no concrete type information is available,",
                              "traditional compilers need to emit generic code that can handle all",
                              "possible type combinations at runtime. We present an alternative."};
  int y = 600;
  for (const char* line : body) {
    content += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
    y -= 12;
  }
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
                  "/F1 5 0 R /F2 6 0 R >> >> >>",
                  Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Encoding /WinAnsiEncoding >>"});
}

class SortedArticlesUnitsTest : public ServerTest {};

TEST_F(SortedArticlesUnitsTest, SortingReordersTheUnitsAndChangesNone) {
  const std::string in = WriteTemp("sorted_title.pdf", TitledPagePdf());
  std::vector<std::vector<std::string>> units;
  for (const char* sorting : {"0", "1"}) {
    SCOPED_TRACE(std::string("ArticleSorting ") + sorting);
    const std::string xliff = TempPath(std::string("sorted_title_") + sorting + ".xlf");
    const ServerRun run = Run(Commands(std::string("<Command Name=\"Set Doc Features\"><Captions>1</Captions>"
                                                   "<ArticleSorting>") +
                                           sorting + "</ArticleSorting></Command><Command Name=\"Translate Export\">"
                                                     "<File>" + xliff + "</File></Command>",
                                       in));
    ASSERT_EQ(run.status, 0) << run.results;
    const std::string exported = test::ReadAll(xliff);
    units.push_back(test::XliffSources(exported));
    const std::vector<std::string>& got = units.back();
    EXPECT_NE(std::find(got.begin(), got.end(), "Trace-based Just-in-Time Type Specialization for Dynamic Languages"),
              got.end())
        << exported;
    for (const std::string& u : got) EXPECT_NE(u, "Languages") << exported;
    std::remove(xliff.c_str());
  }
  ASSERT_EQ(units.size(), 2u);
  std::sort(units[0].begin(), units[0].end());
  std::sort(units[1].begin(), units[1].end());
  EXPECT_EQ(units[0], units[1]);
  std::remove(in.c_str());
}

}  // namespace
}  // namespace sorted_articles_units
}  // namespace kyv::Qestra

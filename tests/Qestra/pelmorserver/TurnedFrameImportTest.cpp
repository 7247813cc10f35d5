// A paragraph set at a slant (a turned frame's text) takes a longer
// translation: the words it runs on with go to the next line slot below,
// across the text's own way, each line starting where the first did along
// it. Put in whole on its first line, the paragraph's other lines stood
// empty, so it read as a line alone and was not set turned level: the
// run-on line was stacked along the page's level, far above the first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace turned_frame_import {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ReadAll;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

class TurnedFrameImportTest : public ServerTest {};

// Each unit's target is its source with `more` after it.
std::string Grown(std::string x, const std::string& more) {
  for (size_t at = 0; (at = x.find("<source", at)) != std::string::npos;) {
    const size_t open_end = x.find('>', at);
    const size_t end = x.find("</source>", at);
    if (open_end == std::string::npos || end == std::string::npos) break;
    const std::string source = x.substr(open_end + 1, end - open_end - 1);
    const size_t target = x.find("<target", end);
    if (target == std::string::npos) break;
    const size_t target_end = x.find('>', target);
    const size_t close = x[target_end - 1] == '/' ? target_end + 1 : x.find("</target>", target) + 9;
    const std::string filled = "<target>" + source + more + "</target>";
    x.replace(target, close - target, filled);
    at = target + filled.size();
  }
  return x;
}

TEST_F(TurnedFrameImportTest, RunOnLineOfALongerTranslationGoesBelowAlongTheSlant) {
  for (const int degrees : {30, -20}) {
    SCOPED_TRACE(std::to_string(degrees) + " degrees");
    const double angle = degrees * M_PI / 180, cs = std::cos(angle), sn = std::sin(angle);
    char matrix[96];
    std::snprintf(matrix, sizeof matrix, "%.6f %.6f %.6f %.6f 150 420", cs, sn, -sn, cs);
    const std::string in = WriteTemp(
        "turned_import.pdf",
        OnePagePdf(std::string("BT /F1 12 Tf ") + matrix +
                       " Tm 16 TL (This note tells the visitors of the garden) Tj T* "
                       "(where to park their cars and bicycles) Tj T* (on the open day.) Tj ET\n",
                       HelveticaFont()));
    const std::string xliff = TempPath("turned_import.xlf"), grown = TempPath("turned_import_grown.xlf");
    ServerRun run = Run(Commands("<Command Name=\"Translate Export\"><File>" + xliff + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    std::ofstream(grown, std::ios::binary) << Grown(ReadAll(xliff), " and more words for the import");
    const std::string oid = FirstTextBoxOid(in);
    ASSERT_FALSE(oid.empty());
    const auto [ran, root, r] = RunParsed(Commands("<Command Name=\"Translate Import\"><File>" + grown +
                                                       "</File></Command><Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                                       "<Command Name=\"Dump Text Box\" OID=\"" +
                                                       oid + "\"/>",
                                                   in));
    ASSERT_EQ(r.size(), 4u) << ran.results;
    EXPECT_EQ(ran.results.find("<Imported>0</Imported>"), std::string::npos) << ran.results;
    ezxml_t box = ezxml_child(r[3], "TextBox");
    ASSERT_NE(box, nullptr) << ran.results;
    // Each line's first glyph, along the text's way and across it from the
    // paragraph's start.
    std::vector<std::pair<double, double>> starts;
    for (ezxml_t l = ezxml_child(box, "Line"); l; l = l->next) {
      ezxml_t uc = ezxml_child(l, "UC");
      double code = 0, x = 0, y = 0;
      if (!uc || !uc->txt || std::sscanf(uc->txt, "%lf %lf %lf", &code, &x, &y) != 3) continue;
      starts.push_back({(x - 150) * cs + (y - 420) * sn, -(x - 150) * sn + (y - 420) * cs});
    }
    // Every line in its slot: 16 points below the one before, starting
    // where the first does along the text's way (its glyph box's corner).
    ASSERT_GE(starts.size(), 2u) << ran.results;
    for (size_t k = 1; k < starts.size(); ++k) {
      EXPECT_NEAR(starts[k].first - starts[0].first, 0, 0.1) << k;
      EXPECT_NEAR(starts[k].second - starts[0].second, -16.0 * double(k), 0.1) << k;
    }
    EXPECT_NEAR(starts[0].first, 0, 2.0);
    EXPECT_NEAR(starts[0].second, 0, 4.0);
    std::remove(grown.c_str());
    std::remove(xliff.c_str());
    std::remove(in.c_str());
  }
}

}  // namespace
}  // namespace turned_frame_import
}  // namespace kyv::Qestra

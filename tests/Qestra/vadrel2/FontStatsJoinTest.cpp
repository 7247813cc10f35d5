// The document's font statistics are gathered page by page: a page read
// after others ranks its sizes against theirs. A session seeded with what
// another session gathered from the pages before reads a page as one
// session reading every page in turn does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/xqd/xqd.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace font_stats_join_test {

std::string Stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Page 1: ten lines of 10 point text. Page 2: a 14 point line over four
// lines of 12 point text.
std::string TwoSizesPdf() {
  std::string first = "BT /F1 10 Tf 72 720 Td 12 TL\n";
  for (int i = 0; i < 10; ++i) first += "(a line of body text set at ten points on the first page) Tj T*\n";
  first += "ET\n";
  std::string second = "BT /F1 14 Tf 72 720 Td (A title over the text) Tj ET\nBT /F1 12 Tf 72 690 Td 14.4 TL\n";
  for (int i = 0; i < 4; ++i) second += "(the text of the second page at twelve points) Tj T*\n";
  second += "ET\n";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> >> >>",
       Stream(first), Stream(second), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

bool Analyse(GalleySession& s, int index) {
  YZVPage* page = yzvDocGetPage(s.doc, index);
  if (!page) return false;
  int32_t boxes = 0;
  const bool ok = yzvBeginEdit(page, &boxes) == 0;
  yzvPageRelease(page);
  return ok;
}

TEST(FontStatsJoin, ASeededSessionRanksAPageAsTheWholeRunDoes) {
  ASSERT_EQ(xqdInit(), 0);
  const std::string pdf = ::testing::TempDir() + std::to_string(::getpid()) + "_font_stats_join.pdf";
  {
    FILE* f = std::fopen(pdf.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes = TwoSizesPdf();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Every page in turn: the first page's 10 points are the body, 14 and
  // 12 points rank above it.
  GalleySession whole;
  ASSERT_EQ(whole.Open(pdf), 0) << yzvErrorMessage();
  ASSERT_TRUE(Analyse(whole, 0));
  ASSERT_TRUE(Analyse(whole, 1));
  EXPECT_FLOAT_EQ(whole.doc->bodySize, 10);
  EXPECT_EQ(fontHeadingLevel(whole.doc, "Helvetica", 14), 1);
  EXPECT_EQ(fontHeadingLevel(whole.doc, "Helvetica", 12), 2);
  // The second page alone: its 12 points are its body.
  GalleySession alone;
  ASSERT_EQ(alone.Open(pdf), 0);
  ASSERT_TRUE(Analyse(alone, 1));
  EXPECT_FLOAT_EQ(alone.doc->bodySize, 12);
  EXPECT_EQ(fontHeadingLevel(alone.doc, "Helvetica", 12), 0);
  // Seeded with a session that read the first page, as the whole run.
  GalleySession before, seeded;
  ASSERT_EQ(before.Open(pdf), 0);
  ASSERT_TRUE(Analyse(before, 0));
  ASSERT_EQ(seeded.Open(pdf), 0);
  yzvDocJoinFontStats(seeded.doc, before.doc);
  ASSERT_TRUE(Analyse(seeded, 1));
  EXPECT_FLOAT_EQ(seeded.doc->bodySize, whole.doc->bodySize);
  ASSERT_EQ(seeded.doc->fontStats.size(), whole.doc->fontStats.size());
  for (size_t i = 0; i < whole.doc->fontStats.size(); ++i) {
    EXPECT_EQ(seeded.doc->fontStats[i].size, whole.doc->fontStats[i].size) << i;
    EXPECT_EQ(seeded.doc->fontStats[i].units, whole.doc->fontStats[i].units) << i;
    EXPECT_EQ(seeded.doc->fontStats[i].level, whole.doc->fontStats[i].level) << i;
  }
  EXPECT_TRUE(yzvDocFontStatsEqual(seeded.doc, whole.doc));
  EXPECT_FALSE(yzvDocFontStatsEqual(alone.doc, whole.doc));
  EXPECT_FALSE(yzvDocFontStatsEqual(before.doc, whole.doc));
  ASSERT_EQ(seeded.doc->spacing.size(), whole.doc->spacing.size());
  for (size_t i = 0; i < whole.doc->spacing.size(); ++i) {
    EXPECT_EQ(seeded.doc->spacing[i].counts, whole.doc->spacing[i].counts) << i;
    EXPECT_EQ(seeded.doc->spacing[i].ratio, whole.doc->spacing[i].ratio) << i;
  }
  // Joined into itself or from nothing, nothing changes.
  const size_t entries = seeded.doc->fontStats.size();
  yzvDocJoinFontStats(seeded.doc, seeded.doc);
  yzvDocJoinFontStats(seeded.doc, nullptr);
  EXPECT_EQ(seeded.doc->fontStats.size(), entries);
  std::remove(pdf.c_str());
}

}  // namespace font_stats_join_test
}  // namespace kyv::Qestra

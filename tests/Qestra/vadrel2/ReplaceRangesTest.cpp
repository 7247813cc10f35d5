// A replace over page ranges at once, each range in a document of its own
// whose galley ids are renumbered before its pages are written, saves the
// file one run over all pages saves; a file whose ranges could come out
// otherwise is replaced in one run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "../xqd/XqdFixture.h"
#include "FindFixture.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/ReplaceRanges.h"

namespace kyv::Qestra {
namespace replace_ranges_test {

using test::MakePdf;
using test::ReadAll;
using test::ShellQuote;
using test::Stream;
using test::WriteTemp;

// The saved bytes without what the save's clock decides: the modification
// dates and the file identifier drawn with them.
std::string Dateless(std::string bytes) {
  static const std::regex kDates[] = {
      std::regex(R"(/ModDate\s*\([^)]*\))"),
      std::regex(R"(<xmp:(ModifyDate|MetadataDate)>[^<]*</xmp:(ModifyDate|MetadataDate)>)"),
      std::regex(R"(/ID\s*\[\s*<[0-9a-fA-F]*>\s*<[0-9a-fA-F]*>\s*\])"),
      std::regex(R"(/ID\s*\[\s*\((\\.|[^\\)])*\)\s*\((\\.|[^\\)])*\)\s*\])"),
  };
  for (const std::regex& r : kDates) bytes = std::regex_replace(bytes, r, "X");
  return bytes;
}

struct Saved {
  int status = -2;
  ReplaceCounts counts;
  std::string bytes;
};

Saved Replaced(const std::string& in, const ReplacePair& pair, int threads, const std::string& name) {
  Saved saved;
  const std::string out = WriteTemp("ranges_" + name + "_" + std::to_string(threads) + ".pdf", "");
  ReplaceSettings settings;
  settings.threads = threads;
  saved.status = ReplaceTextInPdf(in, out, {pair}, settings, &saved.counts);
  saved.bytes = Dateless(ReadAll(out));
  std::remove(out.c_str());
  return saved;
}

// Pages of Helvetica text, each with a paragraph that holds `word` (its
// own resources, or one dictionary all share); `broken` names a page whose
// content is a stream that does not decode, `missing` one whose content
// object the file lacks.
std::string Pages(int count, const std::string& word, bool shared_resources, int broken = -1, int missing = -1) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  // Objects 3 and 4: the font and the shared resources.
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  objects.push_back("<< /Font << /F1 3 0 R >> >>");
  for (int i = 0; i < count; ++i) {
    const int page = int(objects.size()) + 1;
    const std::string resources =
        shared_resources ? "4 0 R" : "<< /Font << /F1 3 0 R >> >>";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                      std::to_string(i == missing ? 9999 : page + 1) +
                      " 0 R /Resources " + resources + " >>");
    std::string content;
    int y = 700;
    for (int line = 0; line < 4; ++line, y -= 14) {
      content += "BT /F1 11 Tf 72 " + std::to_string(y) + " Td (Page " + std::to_string(i + 1) + " line " +
                 std::to_string(line) + " has the " + word + " words that run on over the measure) Tj ET\n";
    }
    objects.push_back(i == broken ? Stream("x\x9c\x01\x02garbage", "/Filter /FlateDecode") : Stream(content));
    kids += std::to_string(page) + " 0 R ";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>";
  return MakePdf(objects);
}

TEST(ReplaceRangesTest, RangesReplacedApartSaveWhatOneRunSaves) {
  const std::string own = WriteTemp("ranges_own.pdf", Pages(20, "alpha", false));
  const ReplacePair pair{"alpha", "omega and more", false, true, false};
  const Saved one = Replaced(own, pair, 1, "own");
  ASSERT_EQ(one.status, 0) << yzvErrorMessage();
  ASSERT_EQ(one.counts.replaced, 80);
  for (const int threads : {2, 4, 8}) {
    SCOPED_TRACE(threads);
    // The ranges run: nothing sends this file to the single run.
    ReplaceSettings settings;
    settings.threads = threads;
    ReplaceCounts counts;
    std::string why;
    const std::string out = WriteTemp("ranges_direct.pdf", "");
    EXPECT_EQ(ReplaceTextInPdfRanges(own, out, pair, settings, &counts, &why), 0) << why;
    EXPECT_EQ(counts.replaced, 80);
    // Each later range's galleys take the ids after the earlier ranges'.
    EXPECT_TRUE(Dateless(ReadAll(out)) == one.bytes);
    std::remove(out.c_str());
    const Saved many = Replaced(own, pair, threads, "own");
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(many.counts.replaced, one.counts.replaced);
    EXPECT_TRUE(many.bytes == one.bytes);
  }
  std::remove(own.c_str());
}

// The benchmark's document: 250 pages, five copies of a fifty-page file.
TEST(ReplaceRangesTest, ALongDocumentSavesAlikeOverFourThreads) {
  if (std::system("command -v qpdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf is not installed";
  const std::string fifty = test::FindFixture("pages50.pdf");
  const std::string long_doc = WriteTemp("ranges_pages250.pdf", "");
  std::string command = "qpdf --empty --pages";
  for (int i = 0; i < 5; ++i) command += " " + ShellQuote(fifty);
  command += " -- " + ShellQuote(long_doc) + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (const ReplacePair& pair : {ReplacePair{"alpha", "omega", false, true, false},
                                  ReplacePair{"needle", "pin", false, true, false}}) {
    SCOPED_TRACE(pair.from);
    const Saved one = Replaced(long_doc, pair, 1, "long");
    const Saved four = Replaced(long_doc, pair, 4, "long");
    ASSERT_EQ(one.status, 0);
    EXPECT_GT(one.counts.replaced, 0);
    EXPECT_EQ(four.status, 0);
    EXPECT_EQ(four.counts.replaced, one.counts.replaced);
    EXPECT_TRUE(four.bytes == one.bytes);
  }
  std::remove(long_doc.c_str());
}

// Whether or not its ranges run apart, the file saves as one run saves it.
TEST(ReplaceRangesTest, PagesThatCannotBeReplacedApartGoInOneRun) {
  const struct {
    const char* name;
    std::string pdf;
    ReplacePair pair;
    bool apart;  // whether the ranges may run apart
  } cases[] = {
      // Letters Helvetica's encoding lacks: the fallback font goes into the
      // one resources dictionary every page shares, and is named in a
      // warning.
      {"fallback", Pages(20, "alpha", true), {"alpha", "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1", false, true, false}, false},
      // Pages sharing their resources, which the replace adds paragraph
      // styles to.
      {"shared", Pages(20, "alpha", true), {"alpha", "omega", false, true, false}, false},
      // A page of the third range whose content does not decode, and one
      // of the last range whose content is missing.
      {"damaged", Pages(20, "alpha", false, 13, 18), {"alpha", "omega", false, true, false}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteTemp(std::string("ranges_") + c.name + ".pdf", c.pdf);
    ReplaceSettings settings;
    settings.threads = 4;
    ReplaceCounts counts;
    std::string why;
    const std::string out = WriteTemp("ranges_refused.pdf", "");
    EXPECT_EQ(ReplaceTextInPdfRanges(in, out, c.pair, settings, &counts, &why), c.apart ? 0 : -1) << why;
    EXPECT_EQ(why.empty(), c.apart);
    std::remove(out.c_str());
    const Saved one = Replaced(in, c.pair, 1, c.name);
    const Saved four = Replaced(in, c.pair, 4, c.name);
    EXPECT_EQ(four.status, one.status);
    EXPECT_GT(one.counts.replaced, 0);
    EXPECT_EQ(four.counts.replaced, one.counts.replaced);
    EXPECT_EQ(four.counts.warnings, one.counts.warnings);
    EXPECT_TRUE(four.bytes == one.bytes);
    std::remove(in.c_str());
  }
}

}  // namespace replace_ranges_test
}  // namespace kyv::Qestra

// A long run of words inserted into a small box's first paragraph runs far
// past the box's foot, its lines held there hidden; the save reads the page
// again with those lines back in the box's paragraph. The passes over the
// paragraph's lines (where paragraphs break, their leading, alignment and
// quarter size, the box's one-line paragraphs) cost work in proportion to
// its lines, not their square. So does replacing back, as a whole word, a
// held word of many letters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace long_held_paragraph {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;

class LongHeldParagraphWorkTest : public ServerTest {
 protected:
  std::string Page(const std::string& name) {
    return WriteTemp(name, OnePagePdf("BT /F1 11 Tf 14 TL 56 720 Td (Saturday the fourteenth of June, from ten in the "
                                      "morning until four in the) Tj T* (afternoon, with tours of the beds every "
                                      "hour.) Tj 0 -24 Td (Volunteers will show visitors the new greenhouse, the bee "
                                      "hives and the) Tj T* (compost bays. Tea and cake will be served.) Tj ET",
                                      HelveticaFont(), "595 842"));
  }
};

struct Work {
  int64_t chain = 0, align = 0, head = 0, galley = 0;
};

Work Now() { return {wordRunChainRectSteps(), xqTLAlignPassLines(), xqTLHeadLinesWalked(), xqTLGalleyLinesAsked()}; }

TEST_F(LongHeldParagraphWorkTest, InsertingALongRunOfWordsAndSavingCostsWorkInProportion) {
  const std::string in = Page("long_held_in.pdf");
  const auto [listed, root, results] = RunParsed(Commands(
      "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>", in));
  ASSERT_EQ(listed.status, 0);
  const std::string box = test::FirstTextOid(listed.results);
  ASSERT_FALSE(box.empty()) << listed.results;
  const std::string out = TempPath("long_held_out.pdf");
  auto work = [&](size_t words) {
    std::string text;
    for (size_t w = 0; w < words; ++w) text += "word ";
    const Work before = Now();
    const auto run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                  "<Command Name=\"Insert Text\" OID=\"" + box + "\" Pos=\"3\"><Text>" + text +
                                      "</Text></Command><Command Name=\"SavePDF\"><File>" + out +
                                      "</File></Command>",
                                  in));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.results.find("<Status>Error"), std::string::npos) << run.results.substr(0, 2000);
    const Work after = Now();
    return Work{after.chain - before.chain, after.align - before.align, after.head - before.head,
                after.galley - before.galley};
  };
  // About 300 lines and 1,200: four times the lines, about four times the
  // work (sixteen times, each line's pass reading the lines before it).
  const Work short_work = work(4000), long_work = work(16000);
  struct Measure {
    const char* what;
    int64_t Work::*field;
  };
  for (const Measure& m : {Measure{"runs read for the paragraph breaks", &Work::chain},
                           Measure{"lines walked by the leading and alignment passes", &Work::align},
                           Measure{"lines walked back to a chain's head", &Work::head},
                           Measure{"lines walked asking for a box's lines", &Work::galley}}) {
    SCOPED_TRACE(m.what);
    const int64_t a = short_work.*m.field, b = long_work.*m.field;
    ASSERT_GT(a, 0);
    EXPECT_LT(b, 6 * a) << a << " against " << b;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// A tall page of a hundred two-line paragraphs set apart in one box:
// reading it for editing finds their breaks, leading and alignment, their
// quarter size and which of them stand alone, a few steps for each line,
// without walking for each paragraph the lines before it or after it to the
// box's end (a hundred steps for each line).
TEST_F(LongHeldParagraphWorkTest, ReadingManyParagraphsOfABoxCostsAFewStepsALine) {
  constexpr int kParagraphs = 100;
  std::string content = "BT /F1 11 Tf 13 TL 56 " + std::to_string(40 + 34 * kParagraphs) + " Td ";
  for (int k = 0; k < kParagraphs; ++k) {
    content += "(Paragraph " + std::to_string(k) + " of the page runs on across the measure to its) Tj "
               "T* (end and stops.) Tj 0 -21 Td ";
  }
  content += "ET";
  const std::string in =
      WriteTemp("many_paras.pdf", OnePagePdf(content, HelveticaFont(), "595 " + std::to_string(80 + 34 * kParagraphs)));
  const Work before = Now();
  const auto run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>", in));
  ASSERT_EQ(run.status, 0);
  const Work after = Now();
  std::remove(in.c_str());
  const std::vector<std::string> boxes = test::TextBoxOids(run.results);
  EXPECT_EQ(boxes.size(), 1u) << run.results.substr(0, 2000);
  constexpr int64_t kLines = 2 * kParagraphs;
  struct Measure {
    const char* what;
    int64_t spent;
  };
  for (const Measure& m : {Measure{"lines walked by the leading and alignment passes", after.align - before.align},
                           Measure{"lines walked back to a chain's head", after.head - before.head},
                           Measure{"lines walked asking for a box's lines", after.galley - before.galley}}) {
    SCOPED_TRACE(m.what);
    EXPECT_LT(m.spent, 12 * kLines);
  }
}

// The word held past the box's foot is read a line at a time while the
// lines read so far are shorter than it: each scan from its start read all
// the lines before again.
TEST_F(LongHeldParagraphWorkTest, AHeldLongWordReplacedBackScansInProportion) {
  auto scanned = [&](size_t letters) {
    const std::string in = Page("long_word_in_" + std::to_string(letters) + ".pdf");
    const std::string saved = TempPath("long_word_saved.pdf"), back = TempPath("long_word_back.pdf");
    const std::string word(letters, 'V');
    auto replace = [&](const std::string& from, const std::string& to, const std::string& file,
                       const std::string& out) {
      return Run(Commands("<Command Name=\"Replace Text\"><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords>"
                          "<From><Text>" + from + "</Text></From><To><Text>" + to + "</Text></To></Replace></Command>"
                          "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                          file));
    };
    EXPECT_EQ(replace("afternoon", word, in, saved).status, 0);
    const int64_t before = yzvFindCharsScanned();
    const auto run = replace(word, "afternoon", saved, back);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.results.find("<Status>Error"), std::string::npos) << run.results.substr(0, 2000);
    const int64_t spent = yzvFindCharsScanned() - before;
    for (const std::string& f : {in, saved, back}) std::remove(f.c_str());
    return spent;
  };
  const int64_t short_scan = scanned(5000), long_scan = scanned(20000);
  ASSERT_GT(short_scan, 0);
  EXPECT_LT(long_scan, 6 * short_scan) << short_scan << " against " << long_scan;
}

}  // namespace
}  // namespace long_held_paragraph
}  // namespace kyv::Qestra

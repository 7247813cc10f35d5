// A line set again so that only its tail runs past the page's edge, under
// a clip about the whole page, is drawn up to that edge: the answer tells
// the text off the page, and does not call the drawn line hidden by the
// clip. A line the clip leaves wholly off the page is still named hidden.
#include <gtest/gtest.h>

#include <string>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace page_edge_clip {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::WriteTemp;

class PageEdgeClipTest : public ServerTest {};

// A page whose first line is drawn under a clip of the page's own size,
// as a word processor writes it.
std::string ClippedPagePdf() {
  const std::string content =
      "q 0 0.028 611.971 791.971 re W* n\n"
      "0.2 0.3 0.5 rg\n"
      "BT 90.1 710.1 Td /F1 11 Tf (Quarterly allotment report for the garden committee and their) Tj ET Q\n"
      "q 0 0 0 rg BT 90.1 695.6 Td /F1 11 Tf (keepers.) Tj ET Q\n"
      "0 0 0 RG q 0.5 w 84.35 680.75 m 516.85 680.75 l S Q\n";
  return OnePagePdf(content, HelveticaFont());
}

TEST_F(PageEdgeClipTest, ATailPastThePageEdgeIsNotCalledAHiddenLine) {
  const std::string in = WriteTemp("page_edge_clip.pdf", ClippedPagePdf());
  const std::string run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                       "<Command Name=\"Replace Text\"><Reflow>Text</Reflow><Replace><MatchCase>1</MatchCase>"
                                       "<WholeWords>1</WholeWords><From><Text>the garden committee</Text></From><To>"
                                       "<Text>the garden committee of the village society and all of its friends and neighbours</Text></To>"
                                       "</Replace></Command>",
                                       in))
                              .results;
  EXPECT_NE(run.find("<Found>1</Found>"), std::string::npos) << run;
  EXPECT_EQ(run.find("lies past the clipping"), std::string::npos) << run;
  EXPECT_NE(run.find("past the edge of page 1"), std::string::npos) << run;
}

// The words the line's tail carries past the page's edge are named by
// their text, a word cut at the edge whole: that is what the page no
// longer shows. The words still on the page are not.
TEST_F(PageEdgeClipTest, TheOffPageWarningNamesTheWordsPastTheEdge) {
  const std::string in = WriteTemp("page_edge_words.pdf", ClippedPagePdf());
  const std::string grown = "the garden committee of the village society and all of its friends and neighbours";
  const std::string run = Run(Commands("<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>"
                                       "<Command Name=\"Replace Text\"><Reflow>Text</Reflow><Replace><MatchCase>1</MatchCase>"
                                       "<WholeWords>1</WholeWords><From><Text>the garden committee</Text></From><To>"
                                       "<Text>" + grown + "</Text></To></Replace></Command>",
                                       in))
                              .results;
  ASSERT_NE(run.find("<Found>1</Found>"), std::string::npos) << run;
  // The words with a letter whose middle stands past x 612, as Helvetica
  // sets the line from x 90 at 11 points.
  const std::string line = "Quarterly allotment report for " + grown + " and their";
  std::string past, word;
  bool off = false;
  double x = 90;
  for (size_t k = 0; k <= line.size(); ++k) {
    if (k == line.size() || line[k] == ' ') {
      if (off) past += (past.empty() ? "" : " ") + word;
      word.clear();
      off = false;
      if (k < line.size()) x += test::HelveticaWidth(" ", 11);
      continue;
    }
    const double w = test::HelveticaWidth(std::string(1, line[k]), 11);
    off = off || x + w / 2 > 612;
    word += line[k];
    x += w;
  }
  ASSERT_EQ(past, "neighbours and their");
  EXPECT_NE(run.find("is not shown there: \u201C" + past + "\u201D"), std::string::npos) << run;
  EXPECT_EQ(run.find("lies past the clipping"), std::string::npos) << run;
}

}  // namespace
}  // namespace page_edge_clip
}  // namespace kyv::Qestra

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

}  // namespace
}  // namespace page_edge_clip
}  // namespace kyv::Qestra

// A text box scaled by TransformOID keeps its lines where the scale set
// them under a later edit of its text in the same run: the lines kept the
// size they had been laid out in before the scale, so the reflow took the
// scaled text for text set at another size and moved the first line by the
// difference (a half-size title rose by its old ascent's half, one set
// half as large again sank and pushed everything below it down).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace scaled_box_edit {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::Statuses;
using test::TempPath;
using test::WordBox;
using test::WriteTemp;

class ScaledBoxEditTest : public ServerTest {};

// A title of 36 points at the top of the page and, well under it, a
// paragraph of three lines: two boxes.
std::string TitlePagePdf() {
  std::string content = "BT /F1 36 Tf 1 0 0 1 72 700 Tm (Spring planting plan) Tj ET\n";
  const char* body[] = {"The beds are dug in March and the seeds", "go in once the frost has passed, row by",
                        "row along the lines the plan marks out."};
  double y = 560;
  for (const char* line : body) {
    char op[200];
    std::snprintf(op, sizeof op, "BT /F1 12 Tf 1 0 0 1 72 %.1f Tm (%s) Tj ET\n", y, line);
    content += op;
    y -= 14.4;
  }
  return OnePagePdf(content, HelveticaFont());
}

constexpr auto Find = test::FindWordBox;

constexpr auto Listed = test::ListedWordBoxes;

// Each case scales the title and then edits it; the title's words stand on
// the line the scale gave them (as the scale alone leaves them), the
// paragraph below stays, and nothing is said to have moved.
TEST_F(ScaledBoxEditTest, AnEditInAScaledBoxKeepsItsLineAndWhatLiesBelow) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("scaled_title.pdf", TitlePagePdf());
  const std::string edit = "<Command Name=\"Edit Page\"><StartPage>1</StartPage></Command>";
  const std::string oid = FirstTextBoxOid(in);
  ASSERT_FALSE(oid.empty());
  struct Case {
    const char* name;
    const char* matrix;
    std::string command;
    const char* word;  // a word of the title that the edit leaves
  } const cases[] = {
      {"half size, same-length Replace", "0.5 0 0 0.5 20 200",
       "<Command Name=\"Replace Text\"><Replace><From><Text>Spring</Text></From><To><Text>Autumn</Text></To>"
       "</Replace></Command>",
       "planting"},
      {"half size, Insert Text", "0.5 0 0 0.5 20 200",
       "<Command Name=\"Insert Text\" OID=\"" + oid + "\" Pos=\"6\"><Text>!</Text></Command>", "planting"},
      {"half size, Set Italic", "0.5 0 0 0.5 20 200",
       "<Command Name=\"Set Italic\" OID=\"" + oid + "\" Pos=\"0\" GlyphCount=\"6\">true</Command>", "planting"},
      {"larger, same-length Replace", "1.2 0 0 1.2 -20 -160",
       "<Command Name=\"Replace Text\"><Replace><From><Text>Spring</Text></From><To><Text>Autumn</Text></To>"
       "</Replace></Command>",
       "planting"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string scale = "<Command Name=\"TransformOID\"><OID>" + oid + "</OID><Matrix>" + c.matrix +
                              "</Matrix></Command>";
    const std::string alone = TempPath("scaled_alone.pdf"), out = TempPath("scaled_edited.pdf");
    const auto [first, root1, r1] =
        RunParsed(Commands(edit + scale + "<Command Name=\"SavePDF\"><File>" + alone + "</File></Command>", in));
    ASSERT_EQ(first.status, 0) << first.results;
    const auto [run, root, r] = RunParsed(
        Commands(edit + scale + c.command + "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>", in));
    ASSERT_EQ(run.status, 0) << run.results;
    ASSERT_EQ(r.size(), 5u) << run.results;
    EXPECT_EQ(run.results.find("Moved"), std::string::npos) << run.results;
    const std::vector<WordBox> was = test::PdfWordBoxes(alone), now = test::PdfWordBoxes(out);
    const WordBox* before = Find(was, c.word);
    const WordBox* after = Find(now, c.word);
    ASSERT_NE(before, nullptr) << Listed(was);
    ASSERT_NE(after, nullptr) << Listed(now);
    EXPECT_NEAR(after->yMin, before->yMin, 0.3) << Listed(was) << "--\n" << Listed(now);
    EXPECT_NEAR(after->yMax, before->yMax, 0.3);
    for (const char* body : {"beds", "frost", "marks"}) {
      const WordBox* b = Find(was, body);
      const WordBox* a = Find(now, body);
      ASSERT_NE(b, nullptr) << body;
      ASSERT_NE(a, nullptr) << body;
      EXPECT_NEAR(a->yMin, b->yMin, 0.05) << body;
      EXPECT_NEAR(a->xMin, b->xMin, 0.05) << body;
    }
  }
}

}  // namespace
}  // namespace scaled_box_edit
}  // namespace kyv::Qestra

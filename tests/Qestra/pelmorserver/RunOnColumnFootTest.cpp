// A paragraph cut by its column's foot and read on in the next column:
// made longer, it grew below the column with an OK, its words after the
// cut set under the column instead of before the next column's. The edit
// names the box and the column it runs on in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::OnePagePdf;
using test::ServerTest;
using test::WriteTemp;

// Two columns of Courier 10 lines 12 points apart, at x 72 and x 300.
std::string ColumnsPdf(const std::vector<std::string>& left, const std::vector<std::string>& right) {
  std::string content;
  auto put = [&](const std::vector<std::string>& lines, int x) {
    for (size_t k = 0; k < lines.size(); ++k) {
      content += "BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(700 - 12 * int(k)) + " Td (" + lines[k] +
                 ") Tj ET\n";
    }
  };
  put(left, 72);
  put(right, 300);
  return OnePagePdf(content, CourierFont());
}

TEST_F(ServerTest, AParagraphGrownPastItsColumnsFootIsNamedWhenItRunsOnInTheNext) {
  const std::vector<std::string> left = {"Firefighters used boats to", "reach houses on Mill Row,",
                                         "where the water stood a",    "metre deep by six. Nobody",
                                         "was hurt, the council said.", "Residents said the alarm"};
  struct Case {
    const char* name;
    std::string last;                 // the left column's last line
    std::vector<std::string> right;   // the next column
    bool named;
  };
  const Case cases[] = {
      {"cut mid-sentence, read on", "came late and the water",
       {"rose faster than anyone", "had expected in the night.", "The council will meet on", "Friday to hear them."},
       true},
      {"ended with its sentence", "came late, they said.",
       {"The council will meet on", "Friday to hear from the", "families of the houses.", "Nobody else spoke."},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = left;
    lines.push_back(c.last);
    const std::string in = WriteTemp("runon_foot.pdf", ColumnsPdf(lines, c.right));
    const ServerRun run = Run(Commands(
        "<Command Name=\"Replace Text\"><Replace><From><Text>alarm</Text></From><To><Text>flood alarm siren on the "
        "tower</Text></To></Replace></Command>" +
            test::EditPageCommand(1),
        in));
    ASSERT_EQ(run.status, 0) << run.results;
    const size_t said = run.results.find("Past the column's foot: the text box at 72, 706 on page 1 now ends");
    if (!c.named) {
      EXPECT_EQ(said, std::string::npos) << run.results;
      continue;
    }
    ASSERT_NE(said, std::string::npos) << run.results;
    const std::string detail = run.results.substr(said, run.results.find("</Detail>", said) - said);
    EXPECT_NE(detail.find("12.00 points below where its column ended"), std::string::npos) << detail;
    EXPECT_NE(detail.find("runs on in the text box at 300, 706"), std::string::npos) << detail;
    // Told as a warning, not answered OK.
    const size_t from = run.results.find("Name=\"Replace Text\"");
    const std::string answer = run.results.substr(from, run.results.find("</Result>", from) - from);
    EXPECT_NE(answer.find("<Status>Warning</Status>"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("<Status>OK</Status>"), std::string::npos) << answer;
  }
}

}  // namespace
}  // namespace kyv::Qestra

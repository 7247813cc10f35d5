// Text drawn through a matrix that turns or mirrors it, on a page whose
// /Rotate turns it back upright (or mirrored left to right as it stands),
// is read, set and answered for as the same text drawn upright.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerFixture.h"

namespace kyv::Qestra {
namespace {

using test::Commands;
using test::CourierFont;
using test::MakePdf;
using test::ServerTest;
using test::Stream;
using test::TempPath;
using test::WriteTemp;

// How the content is drawn and the page shows it, as mirror tools make
// the looks of one upright page 612 by 792.
struct BackLook {
  const char* what;
  const char* matrix;  // before the content, empty for upright
  const char* box;
  int rotate;
};

constexpr BackLook kBackUpright{"upright", "", "0 0 612 792", 0};
// Turned a quarter in its content, back by its /Rotate: upright as shown.
constexpr BackLook kQuarterBack[] = {
    {"turned 90 and back", "0 1 -1 0 792 0 cm", "0 0 792 612", 90},
    {"turned 270 and back", "0 -1 1 0 0 612 cm", "0 0 792 612", 270},
};

std::string BackLookPdf(const BackLook& look, const std::string& content) {
  const std::string drawn = *look.matrix ? "q " + std::string(look.matrix) + "\n" + content + "Q\n" : content;
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [" + std::string(look.box) + "] /Rotate " +
                      std::to_string(look.rotate) + " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(drawn), CourierFont()});
}

class TurnedBackLooksTest : public ServerTest {
protected:
  // The details of a Replace Text of `from` by `to` on the page.
  std::vector<std::string> ReplaceDetails(const BackLook& look, const std::string& content, const std::string& from,
                                          const std::string& to) {
    const std::string in = WriteTemp("turned_back_look.pdf", BackLookPdf(look, content));
    const std::string saved = TempPath("turned_back_look_saved.pdf");
    const auto [run, root, r] = RunParsed(Commands(
        "<Command Name='Replace Text'><Replace><MatchCase>1</MatchCase><WholeWords>1</WholeWords><From><Text>" + from +
            "</Text></From><To><Text>" + to + "</Text></To></Replace></Command><Command Name='SavePDF'><File>" +
            saved + "</File></Command>",
        in));
    EXPECT_EQ(run.status, 0) << run.results;
    std::vector<std::string> notes;
    if (r.size() == 3) {
      for (ezxml_t d = ezxml_child(r[1], "Detail"); d; d = d->next) notes.push_back(d->txt);
    } else {
      ADD_FAILURE() << run.results;
    }
    std::remove(in.c_str());
    std::remove(saved.c_str());
    return notes;
  }
};

bool SaysPrintedOver(const std::vector<std::string>& notes) {
  for (const std::string& n : notes) {
    if (n.rfind("Printed over:", 0) == 0 && n.find("across a rule") != std::string::npos) return true;
  }
  return false;
}

// A ruled box of three short words, the middle one grown so that the
// last line is pushed across the box's foot rule: the answer names the
// line set across the rule, on the upright page and where the content is
// turned a quarter and the page turned back. There the lines, shorter
// along the page than they are tall, were taken for lines across it, the
// frame for no larger than them, and its rule for one the old words had
// crossed already: OK for the same picture.
TEST_F(TurnedBackLooksTest, ALineGrownAcrossItsBoxsRuleIsNamedOnQuarterTurnedBackPages) {
  const std::string content =
      "0.8 w 100 600 80 50 re S\n"
      "BT /F1 16 Tf 1 0 0 1 106 636 Tm (Sun) Tj 1 0 0 1 106 622 Tm (Oak) Tj 1 0 0 1 106 608 Tm (Elm) Tj ET\n";
  const std::vector<std::string> upright = ReplaceDetails(kBackUpright, content, "Oak", "Oak and ash");
  ASSERT_TRUE(SaysPrintedOver(upright)) << ::testing::PrintToString(upright);
  for (const BackLook& look : kQuarterBack) {
    SCOPED_TRACE(look.what);
    EXPECT_TRUE(SaysPrintedOver(ReplaceDetails(look, content, "Oak", "Oak and ash")));
  }
}

}  // namespace
}  // namespace kyv::Qestra

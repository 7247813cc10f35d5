// A box whose longer translation is set smaller and still does not fit
// its room: the answer names what it could not show, and a line it now
// shows across a rule it did not cross before (a double rule over the next
// item) is named too, as it is for a box that fits.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../vadrel2/FindFixture.h"
#include "ServerFixture.h"

namespace kyv::Qestra {
namespace translate_overset_rule {
namespace {

using test::Commands;
using test::HelveticaFont;
using test::OnePagePdf;
using test::ServerTest;
using test::TempPath;
using test::WriteTemp;
using test::XliffOfUnits;

class TranslateOversetRuleTest : public ServerTest {};

std::string Line(double y, const char* text) {
  char op[200];
  std::snprintf(op, sizeof op, "BT /F1 11 Tf 72 %.2f Td (%s) Tj ET\n", y, text);
  return op;
}

const char* const kWarning = "IMPORTANT: FORMS THAT ARE INCOMPLETE WILL BE RETURNED. Read the instructions at the "
                             "foot of the page.";

// A warning of two lines over a double rule, just clear of its last line's
// descenders, and the next item under the rule.
std::string WarningOverRulePdf() {
  return OnePagePdf(Line(200, "The applicant signs this form in ink where it says so below.") +
                        Line(130, "IMPORTANT: FORMS THAT ARE INCOMPLETE WILL BE RETURNED.") +
                        Line(116.8, "Read the instructions at the foot of the page.") +
                        "q 0.75 w 60 114.7 m 535 114.7 l S 60 113.7 m 535 113.7 l S Q\n" +
                        Line(103.6, "29 - I declare that the information above is true.") +
                        Line(90.4, "Name and date of signing, in ink."),
                    HelveticaFont(), "595 842");
}

TEST_F(TranslateOversetRuleTest, AnOversetBoxNamesTheLineItSetsAcrossARule) {
  const std::string in = WriteTemp("overset_rule_in.pdf", WarningOverRulePdf());
  const std::string three_times = std::string(kWarning) + " " + kWarning + " " + kWarning;
  const std::string xlf = WriteTemp("overset_rule.xlf", XliffOfUnits({{"p1-2", kWarning, three_times}}));
  const std::string out = TempPath("overset_rule_out.pdf");
  const ServerRun run = Run(Commands("<Command Name=\"Translate Import\"><File>" + xlf + "</File></Command>" +
                                         "<Command Name=\"SavePDF\"><File>" + out + "</File></Command>",
                                     in));
  EXPECT_EQ(run.status, 0) << run.results;
  // Held to its room over the next item, set smaller, it still runs past.
  EXPECT_NE(run.results.find("Overset by "), std::string::npos) << run.results;
  EXPECT_NE(run.results.find("Printed over: 1 line of the text box at 72, 138 on page 1 is set across a rule or "
                             "ornament it did not cross before"),
            std::string::npos)
      << run.results;
  std::remove(in.c_str());
  std::remove(xlf.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace translate_overset_rule
}  // namespace kyv::Qestra

// A deletion closes its box up; a line of it that stood in a row beside a
// box of its own (a signature row under a contract's clauses) keeps that
// row rather than rise out of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerFixture.h"
#include "Qestra/pelmorserver/StateStepper.h"
#include "Qestra/vadrel2/FindFixture.h"
#include "Qestra/xqd/xqselectundo.h"

namespace kyv::Qestra::test {
namespace {

class DeleteRowBesideTest : public ServerTest {};

// Three clauses and, 22 points under them, "Signed for the Supplier:"; with
// `client`, "Signed for the Client:" beside it on its line, and a rule
// under each, as a signature row is set.
std::string ClausesPdf(bool client) {
  std::string content =
      "BT /F1 12 Tf 72 700 Td (1. The Supplier shall clean the rooms.) Tj ET\n"
      "BT /F1 12 Tf 72 686 Td (2. The Supplier shall bring the tools.) Tj ET\n"
      "BT /F1 12 Tf 72 672 Td (3. The Client shall pay each month.) Tj ET\n"
      "BT /F1 12 Tf 72 650 Td (Signed for the Supplier:) Tj ET\n";
  if (client) content += "BT /F1 12 Tf 340 650 Td (Signed for the Client:) Tj ET\n";
  content += "0.5 w 72 620 m 250 620 l S 340 620 m 520 620 l S\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), CourierFont()});
}

double TopOf(const std::vector<WordBox>& words, const std::string& text, int nth = 0) {
  for (const WordBox& w : words) {
    if (w.text == text && nth-- == 0) return w.yMin;
  }
  ADD_FAILURE() << "no word " << text;
  return -1;
}

// Deleting clause 2 with its line end (39 characters from 39) closes the
// box up. Before, "Signed for the Supplier:" rose 14 points with clause 3,
// "Signed for the Client:" and both rules stayed, and the answer said OK:
// the row read split. Setting clause 2 at 6 points closed it up by 4.8
// points, as untold. Now the supplier's line keeps its row, the gap left
// above it, and clause 3 still rises. With no box beside it, the line
// rises as far as clause 3.
TEST_F(DeleteRowBesideTest, ClosingUpAboveASignatureRowKeepsTheRowWhole) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct {
    const char* what;
    std::string command;  // OID stands for the clauses' box
    double rise;          // how far clause 3 rises
  } cases[] = {
      {"delete", "<Command Name=\"Delete Text\" OID=\"OID\" Pos=\"39\" GlyphCount=\"39\"/>", 14},
      {"set smaller",
       "<Command Name=\"Set Font Size\" OID=\"OID\" Pos=\"39\" GlyphCount=\"38\"><FontSize>6</FontSize></Command>",
       4.8},
  };
  for (const auto& c : cases) {
    for (const bool client : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (client ? ", beside the client's box" : ", alone"));
      const std::string in = WriteTemp("delete_row_beside.pdf", ClausesPdf(client));
      const std::string saved = TempPath("delete_row_beside_out.pdf");
      const ServerRun first = RunEditPage(in);
      const std::vector<std::string> oids = TextBoxOids(first.results);
      ASSERT_EQ(oids.size(), client ? 2u : 1u) << first.results;
      std::string command = c.command;
      command.replace(command.find("\"OID\"") + 1, 3, oids[0]);
      const auto [run, root, r] = RunParsed(
          Commands(EditPageCommand() + "<Command Name=\"Copy Text\" OID=\"" + oids[0] +
                       "\" Pos=\"39\" GlyphCount=\"38\"/>" + command + "<Command Name=\"SavePDF\"><File>" + saved +
                       "</File></Command>",
                   in));
      ASSERT_EQ(r.size(), 5u) << run.results;
      ASSERT_NE(run.results.find("2. The Supplier shall bring the tools."), std::string::npos) << run.results;
      EXPECT_EQ(Statuses(r[3]), std::vector<std::string>{"OK"}) << run.results;
      const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(saved);
      EXPECT_NEAR(TopOf(before, "3.") - TopOf(after, "3."), c.rise, 0.5);
      const double supplier = TopOf(before, "Supplier:") - TopOf(after, "Supplier:");
      if (client) {
        EXPECT_NEAR(supplier, 0, 0.05);
        EXPECT_NEAR(TopOf(after, "Supplier:"), TopOf(after, "Client:"), 0.05);
      } else {
        EXPECT_NEAR(supplier, c.rise, 0.5);
      }
      std::remove(saved.c_str());
      std::remove(in.c_str());
    }
  }
}

// One undo takes back the deletion and the row kept with it: every word
// stands where it stood.
TEST_F(DeleteRowBesideTest, OneUndoTakesBackTheDeletionAndTheRowKept) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("delete_row_undo.pdf", ClausesPdf(true));
  const std::string saved = TempPath("delete_row_undo_out.pdf");
  StateStepper s;
  ASSERT_EQ(loadDocument(&s.state, in), 0);
  ASSERT_EQ(s.Run("<Command Name='Edit Page'><StartPage>1</StartPage></Command>"), std::vector<std::string>{"OK"});
  const std::vector<std::string> oids = TextBoxOids(s.last);
  ASSERT_EQ(oids.size(), 2u);
  EXPECT_EQ(s.Run("<Command Name='Delete Text' OID='" + oids[0] + "' Pos='39' GlyphCount='39'/>"),
            std::vector<std::string>{"OK"});
  ASSERT_EQ(xqDocUndo(serverEngineDocument(&s.state)), 0) << yzvErrorMessage();
  EXPECT_EQ(s.Run("<Command Name='SavePDF'><File>" + saved + "</File></Command>"), std::vector<std::string>{"OK"});
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(saved);
  for (const char* word : {"2.", "tools.", "3.", "Supplier:", "Client:"}) {
    EXPECT_NEAR(TopOf(after, word), TopOf(before, word), 0.05) << word;
  }
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

// The whole clause just above the row deleted, its line end too (36
// characters from 78): the row's words go to the line the clause held.
// Before, "Signed for the Supplier:" rose 22 points into the clause's
// place, away from "Signed for the Client:", under OK; now it keeps its
// row as when a clause further up goes.
TEST_F(DeleteRowBesideTest, DeletingTheWholeClauseAboveTheRowKeepsTheRow) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("delete_clause_above_row.pdf", ClausesPdf(true));
  const std::string saved = TempPath("delete_clause_above_row_out.pdf");
  const ServerRun first = RunEditPage(in);
  const std::vector<std::string> oids = TextBoxOids(first.results);
  ASSERT_EQ(oids.size(), 2u) << first.results;
  const auto [run, root, r] = RunParsed(
      Commands(EditPageCommand() + "<Command Name=\"Delete Text\" OID=\"" + oids[0] +
                   "\" Pos=\"78\" GlyphCount=\"36\"/><Command Name=\"SavePDF\"><File>" + saved + "</File></Command>",
               in));
  ASSERT_EQ(r.size(), 4u) << run.results;
  EXPECT_EQ(Statuses(r[2]), std::vector<std::string>{"OK"}) << run.results;
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(saved);
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const WordBox& w) { return w.text == "3."; }), 0);
  EXPECT_NEAR(TopOf(after, "Supplier:"), TopOf(before, "Supplier:"), 0.05);
  EXPECT_NEAR(TopOf(after, "Supplier:"), TopOf(after, "Client:"), 0.05);
  std::remove(saved.c_str());
  std::remove(in.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test

// A contents entry's leader fitted by a Replace that is undone: the
// dots the edit took or gave and the figure it moved come back with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqselectundo.h"
#include "support/PdfText.h"

namespace kyv::Qestra::test {
namespace {

std::string UndoTemp(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
}

// Courier 10 (every glyph 6 points): a title of two lines whose second
// ends in closed-up dots and its page number at 408, and an entry under
// it ending there too.
std::string WrappedEntryPdf() {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  const std::string content =
      "BT /F1 10 Tf 60 700 Td (Alpha bravo charlie delta echo foxtrot golf hotel india) Tj ET\n"
      "BT /F1 10 Tf 60 688 Td (juliet kilo" + std::string(45, '.') + ") Tj ET\n"
      "BT /F1 10 Tf 396 688 Td (12) Tj ET\n"
      "BT /F1 10 Tf 60 664 Td (Lima" + std::string(52, '.') + ") Tj ET\n"
      "BT /F1 10 Tf 396 664 Td (15) Tj ET\n";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 /LastChar 126 "
       "/Widths " + widths + " ] >>"});
}

// The word ending in the page number "12": where it ends, or -1.
double NumberEnd(const std::vector<WordBox>& words) {
  for (const WordBox& w : words) {
    if (w.text.size() >= 2 && w.text.compare(w.text.size() - 2, 2, "12") == 0) return w.xMax;
  }
  return -1;
}

// The title made longer by an undoable Replace keeps the entry's number at
// 408 on the entry's line; undone, every word stands where it stood.
TEST(LeaderEntryUndoTest, AWrappedEntrysFittedLeaderIsUndoneWithItsEdit) {
  if (!ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = UndoTemp("leader_undo.pdf"), edited = UndoTemp("leader_undo_edited.pdf"),
                    undone = UndoTemp("leader_undo_undone.pdf");
  std::ofstream(in, std::ios::binary) << WrappedEntryPdf();
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  YzvFind* find = yzvFindCreate(s.doc, u"bravo", 1, 1);
  ASSERT_NE(find, nullptr);
  yzvFindSetRange(find, 0, 0);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  xqReplaceInfoSetText(info, u"bravo bravissimo");
  info->neverUndone = false;
  ASSERT_EQ(yzvReplaceAlterText(find, info), 0) << yzvErrorMessage();
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, edited), 0) << yzvErrorMessage();
  const std::vector<WordBox> after = PdfWordBoxes(edited);
  EXPECT_NEAR(NumberEnd(after), 408, 0.5);
  ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, undone), 0) << yzvErrorMessage();
  const std::vector<WordBox> before = PdfWordBoxes(in), back = PdfWordBoxes(undone);
  ASSERT_EQ(back.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(back[k].text, before[k].text);
    EXPECT_NEAR(back[k].xMin, before[k].xMin, 0.05) << before[k].text;
    EXPECT_NEAR(back[k].xMax, before[k].xMax, 0.05) << before[k].text;
    EXPECT_NEAR(back[k].yMin, before[k].yMin, 0.05) << before[k].text;
  }
  for (const std::string& f : {in, edited, undone}) std::remove(f.c_str());
}

}  // namespace
}  // namespace kyv::Qestra::test

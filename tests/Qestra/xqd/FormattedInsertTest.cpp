// Rich text inserted character by character: per-character formats, the
// paragraph attributes logged at each break and applied afterwards, and a
// character the font lacks written as its letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlformatted.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlinsertchars.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

class FormattedInsertTest : public XqdTest {
public:
  void SetUp() override {
    XqdTest::SetUp();
    const std::string pdf =
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R >> >> >>",
                 Stream(test::ParagraphsOfWordsContent()),
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
    doc = xqDocOpen(WriteTemp("xqd_formatted.pdf", pdf).c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 4u);
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{710, 72, 600, 250}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    XqdTest::TearDown();
  }
  // The records of a text: '|' for a paragraph break.
  static std::vector<xqFormattedChar> Records(const std::u16string& text, uint16_t flags = 0) {
    std::vector<xqFormattedChar> out;
    for (char16_t c : text) {
      xqFormattedChar r;
      r.code = c == u'|' ? 10 : c;
      r.flags = flags;
      out.push_back(r);
    }
    out.push_back(xqFormattedChar{});
    return out;
  }
  std::string Start(XQTextLine* line, int n) { return test::LineText(line).substr(0, size_t(n)); }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
};

TEST_F(FormattedInsertTest, AnEmptyArrayInsertsNothingAndLogsOneParagraph) {
  const xqFormattedChar end{};
  xqPasteResult result;
  EXPECT_EQ(xqTLInsertFormatted(lines[0], 0, &end, 0, &result), 0);
  EXPECT_EQ(result.paras.size(), 1u);
  EXPECT_EQ(xqTLInsertFormatted(nullptr, 0, &end, 0, nullptr), -1);
}

TEST_F(FormattedInsertTest, CharactersTakeTheirFormatAndBreaksTheirAlignment) {
  std::vector<xqFormattedChar> records = Records(u"Hi|Yo ");
  records[2].flags = kXQFmtAlignCenter | kXQFmtAlignEnd;  // the first set bit wins
  records[1].flags = kXQFmtSubscript | kXQFmtSuperscript;
  records[3].flags = kXQFmtUnderline;
  records[3].paraAlign = 'R';
  records[3].textIndent = 12;
  xqPasteResult result;
  ASSERT_EQ(xqTLInsertFormatted(lines[0], 0, records.data(), 0, &result), 6) << yzvErrorMessage();
  EXPECT_EQ(Start(lines[0], 2), "Hi");
  XQTextVisual* h = lines[0]->chars[0];
  XQTextVisual* i = lines[0]->chars[1];
  EXPECT_FLOAT_EQ(h->rise, 0);
  EXPECT_GT(i->rise, 0);  // both bits: raised
  EXPECT_STREQ(xqTLParaGetName(lines[0], "TextAlign"), "Center");
  EXPECT_EQ(result.first, h);
  ASSERT_EQ(result.paras.size(), 2u);
  EXPECT_EQ(result.paras[1].align, 'R');
  EXPECT_FLOAT_EQ(result.paras[1].textIndent, 12);
  // Laid out again, the break starts a paragraph of its own; the logged
  // records go onto the pasted paragraphs in order.
  ASSERT_EQ(xqTLReflow(lines[0]), 0) << yzvErrorMessage();
  ASSERT_EQ(xqParaAttribsApply(&result), 0) << yzvErrorMessage();
  XQTextLine* second = nullptr;
  int index = 0;
  ASSERT_TRUE(xqTLFindObject(lines[0], result.last, &second, &index));
  EXPECT_FLOAT_EQ(xqTLParaGetNumber(second, "TextIndent"), 12);
  EXPECT_TRUE(result.paras.empty());
}

TEST_F(FormattedInsertTest, MoreParagraphsThanRecordsReportsAndKeepsTheRest) {
  std::vector<xqFormattedChar> records = Records(u"A|B");
  xqPasteResult result;
  ASSERT_EQ(xqTLInsertFormatted(lines[0], 0, records.data(), 0, &result), 3);
  ASSERT_EQ(xqTLReflow(lines[0]), 0) << yzvErrorMessage();
  result.paras.resize(1);
  EXPECT_EQ(xqParaAttribsApply(&result), 19);
  EXPECT_NE(std::string(yzvErrorMessage()).find("exceeds array size"), std::string::npos);
  xqPasteResult empty;
  EXPECT_EQ(xqParaAttribsApply(&empty), 31);
}

TEST_F(FormattedInsertTest, ACharacterTheFontLacksIsWrittenAsItsLettersInOrder) {
  // U+FB03 is not in WinAnsi Helvetica: f, f and i stand in its place.
  std::vector<xqFormattedChar> records = Records(u"o\uFB03ce");
  ASSERT_EQ(xqTLInsertFormatted(lines[0], 0, records.data(), 0, nullptr), 6) << yzvErrorMessage();
  EXPECT_EQ(Start(lines[0], 6), "office");
  // One without a decomposition ends the insertion there.
  std::vector<xqFormattedChar> chinese = Records(u"x\u4E2Dy");
  EXPECT_EQ(xqTLInsertFormatted(lines[0], 0, chinese.data(), 0, nullptr), 1);
}

TEST_F(FormattedInsertTest, CopiedCharactersGoInAsCopiesAndAJoinBecomesASpace) {
  // "The" and "quick" from the first line, with a paragraph join between.
  XQTextSelection* the = xqTLSelectionFromPositions(lines[0], 0, lines[0], 2);
  ASSERT_NE(the, nullptr);
  XQTextCopy* copy = xqTLCopy(the);
  xqTLSelectFree(the);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->count, 3);
  std::vector<XQTextVisual*> list(copy->chars, copy->chars + copy->count);
  std::free(copy);
  list.push_back(nullptr);
  list.push_back(list[0]);
  const size_t size = offsetof(XQTextCopy, chars) + sizeof(XQTextVisual*) * list.size();
  auto* clip = static_cast<XQTextCopy*>(std::calloc(1, size));
  clip->kind = 1;
  clip->count = int32_t(list.size());
  std::copy(list.begin(), list.end(), clip->chars);
  ASSERT_EQ(xqTLInsertChars(lines[1], 0, clip), 0) << yzvErrorMessage();
  EXPECT_EQ(Start(lines[1], 10), "The Tjumps");
  // The copied objects stay where they were, so the clipping goes in again.
  EXPECT_EQ(Start(lines[0], 3), "The");
  ASSERT_EQ(xqTLInsertChars(lines[0], 0, clip), 0);
  EXPECT_EQ(Start(lines[0], 8), "The TThe");
  // Nothing to insert, or nowhere: nothing happens.
  clip->count = 0;
  EXPECT_EQ(xqTLInsertChars(lines[0], 0, clip), 0);
  EXPECT_EQ(xqTLInsertChars(nullptr, 0, clip), 0);
  std::free(clip);
}

}  // namespace
}  // namespace kyv::Qestra

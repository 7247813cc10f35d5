// A galley written again puts a line's characters into few strings where
// nothing sets them apart, and the page still takes edits after it: its
// characters share the numbers of the elements they went into.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// The page's text elements as read: the bytes each shows and where its
// text matrix puts it.
struct ShownText {
  std::string codes;
  double y = 0;
};

std::vector<ShownText> TextElements(XQPage* page) {
  std::vector<ShownText> out;
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(xqPageGetDict(page));
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    const UInt8* data = e->GetTextData();
    ShownText shown;
    shown.codes.assign(reinterpret_cast<const char*>(data), size_t(std::max<Int32>(e->GetTextDataSize(), 0)));
    shown.y = e->GetTextMatrix().v;
    out.push_back(shown);
  }
  reader.End();
  return out;
}

std::string Joined(const std::vector<ShownText>& texts) {
  std::string all;
  for (const ShownText& t : texts) all += t.codes;
  return all;
}

class GalleyStringsTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    path = WriteTemp("xqd_galley_strings.pdf",
                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                              Stream("BT /F1 12 Tf 20 300 Td (Plain words here) Tj ET\n"
                                     "BT /F1 12 Tf 20 280 Td (second line) Tj ET\n"),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    std::remove(path.c_str());
    XqdTest::TearDown();
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(GalleyStringsTest, ALineIsOneStringAndThePageTakesEditsAfterIt) {
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{320, 20, 260, 200}, 0), nullptr);
  ASSERT_EQ(xqTLShiftLine(lines[1], 0, -1), 0);
  ASSERT_EQ(xqPageCommit(page), 0);
  std::vector<ShownText> written = TextElements(page);
  // One string per line, not one per character.
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].codes, "Plain words here");
  EXPECT_EQ(written[1].codes, "second line");
  EXPECT_NEAR(written[1].y, 279, 1e-3);

  // A second edit of the open page: every character's old element goes,
  // nothing is written twice, and the moved line stands at its new place.
  ASSERT_TRUE(xqPageIsEditable(page));
  ASSERT_EQ(xqTLShiftLine(lines[0], 0, -2), 0);
  ASSERT_EQ(xqPageCommit(page), 0);
  written = TextElements(page);
  EXPECT_EQ(Joined(written), "Plain words heresecond line");
  ASSERT_FALSE(written.empty());
  EXPECT_NEAR(written[0].y, 298, 1e-3);
  EXPECT_NEAR(written.back().y, 279, 1e-3);

  // A third, deleting nothing but moving the second line back.
  ASSERT_EQ(xqTLShiftLine(lines[1], 0, 1), 0);
  ASSERT_EQ(xqPageCommit(page), 0);
  written = TextElements(page);
  EXPECT_EQ(Joined(written), "Plain words heresecond line");
  ASSERT_FALSE(written.empty());
  EXPECT_NEAR(written.back().y, 280, 1e-3);
}

// A galley's first line written again from a page of the given content
// (two lines, the second moved so that the page has a change to commit).
class GalleyRunsTest : public XqdTest {
protected:
  void Open(const std::string& content) {
    path = WriteTemp("xqd_galley_runs.pdf",
                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                              Stream(content),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = test::BuildLines(page);
    ASSERT_EQ(lines.size(), 2u);
  }
  void Commit() {
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{320, 20, 260, 300}, 0), nullptr);
    ASSERT_EQ(xqTLShiftLine(lines[1], 0, -1), 0);
    ASSERT_EQ(xqPageCommit(page), 0);
  }
  void Close() {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    if (!path.empty()) std::remove(path.c_str());
    page = nullptr;
    doc = nullptr;
    path.clear();
    lines.clear();
  }
  void TearDown() override {
    Close();
    XqdTest::TearDown();
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
};

// Each shown character of the page's first line (above y 290): its code,
// where it starts on the page, its fill colour and render mode.
struct ShownChar {
  char code;
  double x, y;
  double fill[3];
  Int32 render;
};

std::vector<ShownChar> FirstLineChars(XQPage* page) {
  std::vector<ShownChar> out;
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(xqPageGetDict(page));
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    const Common::Matrix2D m = e->GetCTM() * e->GetTextMatrix();
    const double* positions = e->GetCharPositions();
    const UInt8* data = e->GetTextData();
    const PDF::GState* gs = e->GetGState();
    for (Int32 i = 0; i < e->GetCharCount() && i < e->GetTextDataSize(); ++i) {
      ShownChar c{};
      c.code = char(data[i]);
      c.x = positions ? positions[2 * i] : 0;
      c.y = positions ? positions[2 * i + 1] : 0;
      m.Mult(c.x, c.y);
      for (int k = 0; k < 3 && gs; ++k) c.fill[k] = gs->GetFill().m_color.Get(k);
      c.render = gs ? gs->GetTextRenderMode() : -1;
      if (c.y > 290) out.push_back(c);
    }
  }
  reader.End();
  return out;
}

// Written again, the line's characters stand where they stood, in the
// colour and mode they had: the state is written again where it changes
// within the line, and only there.
TEST_F(GalleyRunsTest, ALineWrittenAgainKeepsEachCharactersPlaceAndState) {
  const struct {
    const char* line;
  } cases[] = {
      {"BT /F1 12 Tf 20 300 Td [(Spa) -300 (ced) 150 (out) -2 (ly)] TJ ET\n"},
      {"BT /F1 12 Tf 20 300 Td (Plain ) Tj 1 0 0 rg (red) Tj 0 0 1 rg 2 Tr (blue) Tj 0 Tr 0 g ( end) Tj ET\n"},
      {"BT /F1 12 Tf 2 Tc 20 300 Td (wide ) Tj 0 Tc 0.5 Ts (risen) Tj ET\n"},
      // A span whose characters say what they stand for, beside plain ones.
      {"BT /F1 12 Tf 20 300 Td (plain ) Tj /Span << /ActualText (Q) >> BDC (in) Tj EMC ( text) Tj ET\n"},
      // The line's second half drawn first, many other elements before its
      // first half: the line's characters lie apart, and out of their
      // order, among the page's visuals.
      {"BT /F1 12 Tf 51 300 Td (far) Tj ET\n"
       "0 0 m 1 1 l S 2 0 m 3 1 l S 4 0 m 5 1 l S 6 0 m 7 1 l S 8 0 m 9 1 l S 10 0 m 11 1 l S 12 0 m 13 1 l S\n"
       "14 0 m 15 1 l S 16 0 m 17 1 l S 18 0 m 19 1 l S 20 0 m 21 1 l S 22 0 m 23 1 l S 24 0 m 25 1 l S\n"
       "26 0 m 27 1 l S 28 0 m 29 1 l S 30 0 m 31 1 l S 32 0 m 33 1 l S 34 0 m 35 1 l S 36 0 m 37 1 l S\n"
       "BT /F1 12 Tf 20 300 Td (near ) Tj ET\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Open(std::string(c.line) + "BT /F1 12 Tf 20 280 Td (second line) Tj ET\n");
    const std::vector<ShownChar> before = FirstLineChars(page);
    ASSERT_FALSE(before.empty());
    Commit();
    const std::vector<ShownChar> after = FirstLineChars(page);
    // Spaces may go into the positioning: the shown characters are compared.
    std::vector<ShownChar> shown_before, shown_after;
    for (const ShownChar& ch : before) {
      if (ch.code != ' ') shown_before.push_back(ch);
    }
    for (const ShownChar& ch : after) {
      if (ch.code != ' ') shown_after.push_back(ch);
    }
    ASSERT_EQ(shown_after.size(), shown_before.size());
    for (size_t i = 0; i < shown_before.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(shown_after[i].code, shown_before[i].code);
      EXPECT_NEAR(shown_after[i].x, shown_before[i].x, 0.01);
      EXPECT_NEAR(shown_after[i].y, shown_before[i].y, 0.01);
      for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(shown_after[i].fill[k], shown_before[i].fill[k]);
      EXPECT_EQ(shown_after[i].render, shown_before[i].render);
    }
    // The page takes the next edit: its characters found their elements.
    EXPECT_TRUE(xqPageIsEditable(page));
    ASSERT_EQ(xqTLShiftLine(lines[0], 0, -2), 0);
    ASSERT_EQ(xqPageCommit(page), 0);
    EXPECT_TRUE(xqPageIsEditable(page));
    const std::vector<ShownChar> moved = FirstLineChars(page);
    size_t shown = 0;
    for (const ShownChar& ch : moved) shown += ch.code != ' ' ? 1 : 0;
    EXPECT_EQ(shown, shown_before.size());
    Close();
  }
}

}  // namespace
}  // namespace kyv::Qestra

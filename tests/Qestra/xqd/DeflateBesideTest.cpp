// A page's content written again is deflated beside the engine's work: until
// the save it reads as written, further edits replace it, and the saved
// file holds it deflated with the same text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "PDF/Element.h"
#include "PDF/ElementReaderDynamicImpl.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtline.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

constexpr int kLines = 60;

// The page's text as read: the strings shown on each baseline (where the
// text matrix puts the pen), from the top.
using Rows = std::map<double, std::string, std::greater<double>>;

Rows TextOf(XQPage* page) {
  Rows out;
  PDF::ElementReaderDynamicImpl reader;
  reader.Begin(xqPageGetDict(page));
  while (PDF::Element* e = reader.Next()) {
    if (e->GetType() != PDF::Element::e_text) continue;
    const UInt8* data = e->GetTextData();
    double x = 0, y = 0;
    e->GetStartPoint(x, y);
    e->GetTextMatrix().TransformPoint(x, y);
    out[std::round(y * 100) / 100] +=
        std::string(reinterpret_cast<const char*>(data), size_t(std::max<Int32>(e->GetTextDataSize(), 0)));
  }
  reader.End();
  return out;
}

std::string RowAt(const Rows& rows, double y) {
  auto it = rows.find(y);
  return it == rows.end() ? std::string() : it->second;
}

// The page's one content stream.
SDF::Obj* ContentOf(XQPage* page) {
  SDF::Obj* contents = xqPageGetDict(page)->FindObj("Contents");
  return contents && contents->IsArray() && contents->Size() == 1 ? contents->GetAt(0) : contents;
}

class DeflateBesideTest : public XqdTest {
protected:
  void SetUp() override {
    XqdTest::SetUp();
    // Enough lines that the content written again is handed to the helper.
    std::string content;
    for (int i = 0; i < kLines; ++i) {
      content += "BT /F1 9 Tf 20 " + std::to_string(780 - 12 * i) + " Td (Line " + std::to_string(i) +
                 " and the brown fox at rest) Tj ET\n";
    }
    path = WriteTemp("xqd_deflate_beside.pdf",
                     MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Contents 4 0 R "
                              "/Resources << /Font << /F1 5 0 R >> >> >>",
                              Stream(content),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
    saved = path + ".saved.pdf";
    Open(path);
  }
  void Open(const std::string& file) {
    Close();
    doc = xqDocOpen(file.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
  }
  void Close() {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
  }
  void TearDown() override {
    Close();
    std::remove(path.c_str());
    std::remove(saved.c_str());
    XqdTest::TearDown();
  }
  std::string path, saved;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(DeflateBesideTest, ContentReadsAsWrittenBeforeTheSaveAndDeflatedAfterIt) {
  std::vector<XQTextLine*> lines = test::BuildLines(page);
  ASSERT_EQ(lines.size(), size_t(kLines));
  ASSERT_EQ(xqTLShiftLine(lines[3], 0, -2), 0);
  ASSERT_EQ(xqPageCommit(page), 0);
  // Held as written until the save; the page reads as edited.
  ASSERT_NE(ContentOf(page), nullptr);
  EXPECT_EQ(ContentOf(page)->FindObj("Filter"), nullptr);
  const Rows first = TextOf(page);
  EXPECT_EQ(first.size(), size_t(kLines));
  EXPECT_EQ(RowAt(first, 780 - 36 - 2), "Line 3 and the brown fox at rest");

  // A second edit replaces the content while the first may still be
  // deflating; the save writes the second.
  ASSERT_EQ(xqTLShiftLine(lines[50], 0, -3), 0);
  ASSERT_EQ(xqPageCommit(page), 0);
  const Rows second = TextOf(page);
  EXPECT_EQ(second.size(), size_t(kLines));
  EXPECT_EQ(RowAt(second, 780 - 36 - 2), "Line 3 and the brown fox at rest");
  EXPECT_EQ(RowAt(second, 780 - 600 - 3), "Line 50 and the brown fox at rest");
  EXPECT_EQ(RowAt(second, 780 - 600), "");

  ASSERT_EQ(xqDocSave(doc, saved.c_str()), 0);
  // Saved, the document's own stream is deflated and reads the same.
  ASSERT_NE(ContentOf(page)->FindObj("Filter"), nullptr);
  EXPECT_STREQ(ContentOf(page)->FindObj("Filter")->GetName(), "FlateDecode");
  EXPECT_EQ(TextOf(page), second);

  Open(saved);
  ASSERT_NE(ContentOf(page)->FindObj("Filter"), nullptr);
  EXPECT_STREQ(ContentOf(page)->FindObj("Filter")->GetName(), "FlateDecode");
  EXPECT_EQ(TextOf(page), second);
}

}  // namespace
}  // namespace kyv::Qestra

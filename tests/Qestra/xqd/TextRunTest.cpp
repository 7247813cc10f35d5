// Text objects combined into runs, one character written to an export,
// the formatted integer and the link over a text range.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Filters/MemoryFilter.h"
#include "Filters/FilterWriter.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtextexport.h"
#include "Qestra/xqd/xqtextrun.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

// MakePdf's list order sets the object numbers the dictionaries refer to: the catalogue is 1, the
// page tree 2, the page 3, the content stream 4 and the font 5. An object inserted in the middle
// would shift every reference after it.
std::string OnePage(const std::string& content) {
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
}

class TextRunTest : public XqdTest {
public:
  // The page is released before the document it was got from. Both pointers are then cleared
  // because a test may call this by hand and gtest calls it once more at the end: the second call
  // must find nothing to free.
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    XqdTest::TearDown();
  }
  // The text objects of the page in order.
  std::vector<XQTextVisual*> Open(const std::string& content) {
    const std::string path = WriteTemp("xqd_text_run.pdf", OnePage(content));
    // The old doc and page are overwritten here, not released, so a test that opens a second
    // document runs TearDown and SetUp in between.
    doc = xqDocOpen(path.c_str());
    page = doc ? xqDocGetPage(doc, 0) : nullptr;
    std::vector<XQTextVisual*> out;
    // A failed open or load gives an empty list; callers check its size or the page before they
    // use it.
    if (!page || xqPageLoadContent(page) != 0) return out;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == XQ_VIS_TEXT) out.push_back(reinterpret_cast<XQTextVisual*>(v));
    }
    return out;
  }
  std::string RunText(XQTextVisual* t) {
    XQString* glyphs = nullptr;
    xqTextCombineRun(page, t, &glyphs, nullptr);
    std::string out;
    // Each character is narrowed to a char, so this suits ASCII text only. No glyph string reads
    // as empty text.
    for (int32_t i = 0; glyphs && i < glyphs->length; ++i) out += char(glyphs->chars[i].ch);
    xqStringFree(glyphs);
    return out;
  }
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(TextRunTest, ThePageTextReadsSplitWordsWholeAndPartsRunsAndLines) {
  // "lo" at 91.34 carries on from "Hel" and joins it; "world" at 140 stands off and gets a space;
  // the drop from 700 to 680 becomes a newline.
  Open("BT /F1 12 Tf 72 700 Td (Hel) Tj ET BT /F1 12 Tf 91.34 700 Td (lo) Tj ET "
       "BT /F1 12 Tf 140 700 Td (world) Tj ET BT /F1 12 Tf 72 680 Td (next) Tj ET "
       "BT 1 0 0 rg /F1 12 Tf 93.35 680 Td (line) Tj ET");
  ASSERT_NE(page, nullptr);
  ichar* text = nullptr;
  ASSERT_EQ(xqPageExportText(page, &text), 0);
  ASSERT_NE(text, nullptr);
  std::string got;
  for (const ichar* u = text; *u; ++u) got += char(*u);
  std::free(text);
  // A colour change parts two runs that touch: no space is made up.
  EXPECT_EQ(got, "Hello world\nnextline");
  // text still holds the freed pointer here, so the null check after this call shows that a null
  // page clears the result as well as returning 0.
  EXPECT_EQ(xqPageExportText(nullptr, &text), 0);
  EXPECT_EQ(text, nullptr);
}

TEST_F(TextRunTest, ObjectsOnOneBaselineInOneFontAndColourCombine) {
  struct Case {
    const char* what;
    const char* second;  // the object after "Hel" at x 72
    const char* text;
    // Counted in text objects, not characters: "Hel" and "lo" combined give 2.
    int length;
  } cases[] = {
      {"same baseline", "BT /F1 12 Tf 91.34 700 Td (lo) Tj ET", "Hello", 2},
      {"half a point higher", "BT /F1 12 Tf 91.34 700.5 Td (lo) Tj ET", "Hel", 1},
      {"another colour", "BT 1 0 0 rg /F1 12 Tf 91.34 700 Td (lo) Tj ET", "Hel", 1},
      {"another size", "BT /F1 14 Tf 91.34 700 Td (lo) Tj ET", "Hel", 1},
      // Stroked only: the fill colour does not matter.
      {"stroked in another fill", "BT 1 Tr 1 0 0 rg /F1 12 Tf 91.34 700 Td (lo) Tj ET", "Hello", 2},
  };
  for (const Case& c : cases) {
    // The stroked case needs its first object stroked too, so that the fill is the only
    // difference. It is picked by its name, which must match the table's.
    const std::string first = std::string(c.what) == "stroked in another fill" ? "BT 1 Tr /F1 12 Tf 72 700 Td (Hel) Tj ET\n"
                                                                                : "BT /F1 12 Tf 72 700 Td (Hel) Tj ET\n";
    const std::vector<XQTextVisual*> texts = Open(first + c.second + "\n");
    ASSERT_EQ(texts.size(), 2u) << c.what;
    EXPECT_EQ(RunText(texts[0]), c.text) << c.what;
    EXPECT_EQ(xqTextRunLength(page, texts[0], nullptr), c.length) << c.what;
    XQCombineOptions apart;
    // With noCombine even the pairs that would join count as a run of 1.
    apart.noCombine = true;
    EXPECT_EQ(xqTextRunLength(page, texts[0], nullptr, apart), 1) << c.what;
    // Each case gets a fresh document. The last SetUp is paired with the TearDown gtest runs
    // itself.
    TearDown();
    SetUp();
  }
}

TEST_F(TextRunTest, OneCharacterIsWrittenToTheExport) {
  const std::vector<XQTextVisual*> texts = Open("BT /F1 12 Tf 72 700 Td (A) Tj ET\n");
  ASSERT_EQ(texts.size(), 1u);
  XQExportOutput out;
  ASSERT_EQ(xqExportAddCharacter(&out, texts[0]), 0);
  EXPECT_EQ(out.buffer, u"A");
  // A mapped character is replaced by its entry as it stands, and the buffer is appended to: "A"
  // becomes "A&#65;".
  out.charMap[u'A'] = u"&#65;";
  ASSERT_EQ(xqExportAddCharacter(&out, texts[0]), 0);
  EXPECT_EQ(out.buffer, u"A&#65;");
  // The map is emptied first, or "A" would still have an entry when the case mapping is tried.
  out.charMap.clear();
  out.caseMap = 2;
  out.buffer.clear();
  ASSERT_EQ(xqExportAddCharacter(&out, texts[0]), 0);
  EXPECT_EQ(out.buffer, u"a");
  // Line breaks, paragraph ends and tabs of the text-line model.
  XQTextVisual* line_break = xqTLNewControlChar(page, texts[0], kXQCharLineBreak);
  XQTextVisual* para_end = xqTLNewControlChar(page, texts[0], kXQCharParaEnd);
  XQTextVisual* tab = xqTLNewControlChar(page, texts[0], kXQCharTab);
  ASSERT_TRUE(line_break && para_end && tab);
  out.buffer.clear();
  EXPECT_EQ(xqExportAddCharacter(&out, line_break), 0);
  EXPECT_EQ(xqExportAddCharacter(&out, para_end), 0);
  EXPECT_EQ(xqExportAddCharacter(&out, tab), 0);
  // Compared once after all three calls: the line break and the paragraph end add a single "&#13;"
  // between them, and the tab follows.
  EXPECT_EQ(out.buffer, u"&#13;\t");
  EXPECT_EQ(xqExportAddCharacter(nullptr, texts[0]), 12);
}

TEST_F(TextRunTest, TheLigatureFiIsWrittenAsTwoLettersUnlessRaw) {
  // A ToUnicode-free font shows code 0xFB01 only through the engine's own
  // Unicode: the character's text is set directly.
  const std::vector<XQTextVisual*> texts = Open("BT /F1 12 Tf 72 700 Td (f) Tj ET\n");
  ASSERT_EQ(texts.size(), 1u);
  XQTextVisual* c = texts[0];
  ASSERT_TRUE(c->string && c->string->length == 1);
  // Only ch is changed here; code keeps the value read from the page.
  c->string->chars[0].ch = 0xFB01;
  xqTLCharSetUnicode(c, true);
  XQExportOutput out;
  ASSERT_EQ(xqExportAddCharacter(&out, c), 0);
  EXPECT_EQ(out.buffer, u"fi");
  out.buffer.clear();
  out.rawChars = true;
  ASSERT_EQ(xqExportAddCharacter(&out, c), 0);
  EXPECT_EQ(out.buffer, u"\uFB01");
}

TEST(TextRunFormat, AFormattedIntegerTakesOneIntegerConversionOnly) {
  // The value is 42 throughout, so "%x%%" gives 2a (2 * 16 + 10) and a literal percent sign, which
  // does not count as a conversion. No conversion, a second one, a non-integer one or a "*" width
  // gives 24 and writes nothing.
  struct Case {
    const char* format;
    int rc;
    const char* text;
  } cases[] = {{"%d", 0, "42"},          {"p%04d-", 0, "p0042-"}, {"%x%%", 0, "2a%"},
               {"%s", 24, ""},           {"%d %d", 24, ""},        {"%n", 24, ""},
               {"no conversion", 24, ""}, {"%*d", 24, ""}};
  for (const Case& c : cases) {
    Filters::MemoryFilter memory(64, false);
    {
      // The writer lives in a scope of its own so that it is destroyed before the filter's bytes
      // are read.
      Filters::FilterWriter writer(memory);
      EXPECT_EQ(xqWriteFormattedInt(writer, c.format, 42), c.rc) << c.format;
    }
    std::string got(reinterpret_cast<const char*>(memory.GetBuffer()), memory.GetWrittenSize());
    EXPECT_EQ(got, c.text) << c.format;
  }
}

}  // namespace
}  // namespace kyv::Qestra

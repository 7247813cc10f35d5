// Preparing a page for editing reads each code's value once: the word
// list's fragments carry the text their own strings give, and a line's
// characters the values the font lookup gives, on pages of every font kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "support/Corpus.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

// Simple, TrueType, CID, Type 1C, Type 3 and vertical text.
const char* const kFontKinds[] = {"ocrmypdf-link.pdf",        "pdfjs-bug1669099.pdf",  "ocrmypdf-cmyk.pdf",
                                  "pdfium-standard_symbols.pdf", "pdfcpu-RA_CI.pdf",   "pdfcpu-GridFromPDF.pdf",
                                  "pdfium-vertical_text.pdf", "tabula-us-001.pdf"};
constexpr int kPagesEach = 3;

struct Saved {
  std::u16string text;
  std::vector<float> left, right;
};

// A fragment filled anew from its own string alone.
Saved Refilled(YZVPage* page, TextFragment* f) {
  const Saved kept{f->text, f->glyphLeft, f->glyphRight};
  fragmentFillText(page, f);
  Saved fresh{f->text, f->glyphLeft, f->glyphRight};
  f->text = kept.text;
  f->glyphLeft = kept.left;
  f->glyphRight = kept.right;
  return fresh;
}

// Each of the first pages of every font kind's file, open as a page of
// its document while `visit` runs.
template <typename Visit>
void ForEachFontKindPage(Visit visit) {
  for (const char* name : kFontKinds) {
    SCOPED_TRACE(name);
    GalleySession s;
    if (s.Open(kyv::testing::CorpusPath(name)) != 0) {
      ADD_FAILURE() << yzvErrorMessage();
      continue;
    }
    for (int n = 0; n < std::min(kPagesEach, yzvDocPageCount(s.doc)); ++n) {
      YZVPage* page = yzvDocGetPage(s.doc, n);
      ASSERT_NE(page, nullptr);
      visit(page, n);
      yzvPageRelease(page);
    }
  }
}

TEST(PreparedPageTest, FragmentTextIsTheTextOfItsOwnString) {
  KYV_REQUIRE_CORPUS();
  size_t fragments = 0;
  ForEachFontKindPage([&](YZVPage* page, int n) {
    ASSERT_EQ(pageBuildWordList(page, 0), 0);
    for (auto& f : page->words) {
      const Saved fresh = Refilled(page, f.get());
      EXPECT_TRUE(fresh.text == f->text) << "page " << n << " fragment " << f->order;
      EXPECT_EQ(fresh.left, f->glyphLeft);
      EXPECT_EQ(fresh.right, f->glyphRight);
      ++fragments;
    }
  });
  EXPECT_GT(fragments, 100u);
}

// The value the font lookup gives a character, as a line reads it.
uint32_t LookedUp(const XQTextVisual* c) {
  int32_t first = -1;
  for (int32_t i = 0; c->string && i < c->string->length && first < 0; ++i) {
    if (!xqTextIsGapChar(c->string->chars[i])) first = i;
  }
  if (first < 0) return 0;
  uint32_t value = c->string->chars[first].ch;
  if (c->font && !c->font->isEditControl && !(c->flags & kXQTextUnicode)) value = xqTextUnicodeAt(c, first);
  return value == 0 ? kXQCharSyntheticSpace : value;
}

TEST(PreparedPageTest, CharacterValuesAreTheFontLookupsOwn) {
  KYV_REQUIRE_CORPUS();
  size_t chars = 0;
  ForEachFontKindPage([&](YZVPage* page, int n) {
    int32_t boxes = 0;
    if (yzvBeginEdit(page, &boxes) != 0) yzvErrorClear();
    for (XQVisual* box : yzvPageTextBoxes(page)) {
      XQGalley* g = xqTLGalleyOf(box);
      for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyHasLine(g, l); l = l->next) {
        for (int i = 0; i < l->count; ++i) {
          // Twice: the first answer may fill the font's caches.
          const uint32_t asked = xqTLCharCode(l->chars[i]);
          EXPECT_EQ(asked, LookedUp(l->chars[i])) << "page " << n << " char " << i;
          EXPECT_EQ(xqTLCharCode(l->chars[i]), asked);
          ++chars;
        }
      }
    }
  });
  EXPECT_GT(chars, 100u);
}

std::string StreamObject(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Codes its font maps to one letter, to a pair that reads as a ligature,
// to three letters, and to a letter beyond the basic plane; each shown
// more than once, in strings of one code and of several.
TEST(PreparedPageTest, CodesOfSeveralValuesReadAlikeInEveryString) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "4 beginbfchar <41> <0041> <01> <00660066> <02> <0078007A0079> <03> <D835DC00> endbfchar\n"
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (A\\001\\002\\003A) Tj ET BT /F1 12 Tf 72 680 Td (\\002) Tj ET "
      "BT /F1 12 Tf 72 660 Td (\\003\\001) Tj ET BT /F1 12 Tf 72 640 Td (A\\002A) Tj ET";
  const std::string pdf = kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
      StreamObject(content),
      StreamObject(cmap),
  });
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_several_values.pdf";
  std::ofstream(path, std::ios::binary) << pdf;
  GalleySession s;
  ASSERT_EQ(s.Open(path), 0) << yzvErrorMessage();
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(pageBuildWordList(page, 0), 0);
  std::vector<std::u16string> texts;
  for (auto& f : page->words) {
    texts.push_back(f->text);
    const Saved fresh = Refilled(page, f.get());
    EXPECT_TRUE(fresh.text == f->text);
    EXPECT_EQ(fresh.left, f->glyphLeft);
  }
  const std::u16string ff(1, char16_t(0xFB00)), bold_a = u"\xD835\xDC00";
  const std::vector<std::u16string> expected = {u"A" + ff + u"xzy" + bold_a + u"A", u"xzy", bold_a + ff, u"AxzyA"};
  EXPECT_TRUE(texts == expected);
  yzvPageRelease(page);
}

}  // namespace
}  // namespace kyv::Qestra

// Editing text lines and objects end to end: words deleted, inserted,
// recoloured and resized, an image and a path moved, every edit undone and
// redone; the saved file is read with pdftotext and rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "FontSupport/FreeTypeFace.h"
#include "FontSupport/FreeTypeLibrary.h"
#include "FontSupport/iFontProvider.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqimage.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtlband.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisualtransform.h"
#include "TextLineSupport.h"
#include "../vadrel2/ArabicShapesFixture.h"
#include "XqdFixture.h"
#include "PDF/PDFDoc.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/SDFDoc.h"
#include "support/CommandLine.h"
#include "support/PageFixture.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::LayoutLine;
using test::LineText;
using test::MakePdf;
using test::PdfToTextLines;
using test::ReadAll;
using test::Stream;
using test::ToolAvailable;
using test::WriteTemp;
using test::XqdTest;

// Two paragraphs of Helvetica 12 in words of their own, a third of one
// line, a red image and a blue square.
std::string EditPdf() {
  std::string content = test::ParagraphsOfWordsContent();
  content += "q 40 0 0 40 200 500 cm /Im1 Do Q\n";
  content += "0 0 1 rg 200 400 40 40 re f\n";
  const std::string red = std::string("\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00", 12);
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  Stream(red, "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                              "/BitsPerComponent 8")});
}

bool ToolsAvailable() { return ToolAvailable("pdftotext") && ToolAvailable("qpdf"); }

std::string AllWords(const std::vector<LayoutLine>& lines) {
  std::string out;
  for (const LayoutLine& l : lines) {
    for (const test::Box& w : l.words) out += (out.empty() ? "" : " ") + w.text;
  }
  return out;
}

const test::Box* FindWord(const std::vector<LayoutLine>& lines, const std::string& word) {
  for (const LayoutLine& l : lines) {
    for (const test::Box& w : l.words) {
      if (w.text == word) return &w;
    }
  }
  return nullptr;
}

using GalleyWriteTest = XqdTest;

class EditTest : public XqdTest {
public:
  void SetUp() override {
    XqdTest::SetUp();
    path = WriteTemp("xqd_edit.pdf", EditPdf());
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 4u);
    galley = xqTLGalleyCreate(lines[0], XQRect{710, 72, 600, 250}, 0);
    ASSERT_NE(galley, nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(galley)), 0);
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    XqdTest::TearDown();
  }
  // A link over the rectangle (page space), the page's only annotation.
  SDF::Obj* OnlyLink(const XQRect& r) {
    SDF::Obj* annots = xqPageGetDict(page)->PutArray("Annots");
    SDF::Obj* link = static_cast<SDF::Obj*>(xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict());
    link->PutName("Subtype", "Link");
    SDF::Obj* rect = link->PutArray("Rect");
    for (float v : {r.left, r.bottom, r.right, r.top}) rect->PushBackNumber(v);
    annots->PushBack(link);
    return link;
  }
  // The document opened again: a page is saved once per opening.
  void Fresh() {
    TearDown();
    SetUp();
  }
  XQTextLine* LineWith(const std::string& word) {
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      if (IndexOf(l, word) >= 0) return l;
    }
    return nullptr;
  }
  // The index of the word's first letter on the line, or -1.
  int IndexOf(XQTextLine* line, const std::string& word) {
    if (!line) return -1;
    std::string text = test::Utf8(Text(line).c_str());
    std::replace(text.begin(), text.end(), '|', ' ');
    const size_t at = (" " + text + " ").find(" " + word + " ");
    return at == std::string::npos ? -1 : int(at);
  }
  std::u16string Text(XQTextLine* line) {
    std::u16string out;
    for (int i = 0; i < line->count; ++i) {
      const uint32_t c = xqTLCharCode(line->chars[i]);
      if (xqTLIsControlChar(line->chars[i]) && c != kXQCharSyntheticSpace) {
        out += u'|';
      } else {
        ichar* u = xqTextUnicodeWide(&line->chars[i]->header);
        out += c == kXQCharSyntheticSpace || !u || !u[0] ? u" " : std::u16string(u);
        std::free(u);
      }
    }
    return out;
  }
  XQTextSelection* Word(XQTextLine* line, const std::string& word, bool with_space = false) {
    const int at = IndexOf(line, word);
    if (at < 0) return nullptr;
    return xqTLSelectionFromPositions(line, at, line, at + int(word.size()) - (with_space ? 0 : 1));
  }
  XQVisual* First(uint8_t type) {
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type == type) return v;
    }
    return nullptr;
  }
  std::string Save(const char* name) {
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
    EXPECT_EQ(xqDocSave(doc, out.c_str()), 0);
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0) << out;
    return out;
  }

  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  XQVisual* galley = nullptr;
  std::vector<XQTextLine*> lines;
};

TEST_F(EditTest, AWordDeletedAnotherRecolouredAndAnImageMovedThenUndoneIsWhatTheFileShows) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::vector<LayoutLine> before = PdfToTextLines(path, 1);
  XQTextSelection* quick = Word(lines[0], "quick", true);
  ASSERT_NE(quick, nullptr);
  ichar* text = xqTLSelectGetText(quick);
  EXPECT_EQ(test::Utf8(text), "quick ");
  std::free(text);
  ASSERT_EQ(xqTLSelectDelete(quick), 0);
  xqTLSelectFree(quick);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);

  XQTextSelection* lazy = Word(LineWith("lazy"), "lazy");
  ASSERT_NE(lazy, nullptr);
  XQColour red{};
  xqColourSetRGB24(&red, 0xFF0000);
  ASSERT_EQ(xqTLSelectSetColour(lazy, &red, 0), 0);
  xqTLSelectFree(lazy);

  XQVisual* image = First(XQ_VIS_IMAGE);
  ASSERT_NE(image, nullptr);
  const uint32_t oid = xqVisGetOID(page, image);
  XQSelect* sel = xqSelectOids(page, &oid, 1, 0);
  ASSERT_NE(sel, nullptr);
  XQMatrix move;
  move.e = 30;
  move.f = -20;
  ASSERT_EQ(xqSelectTransform(sel, &move, page, "move"), 0);
  xqSelectFree(sel);
  EXPECT_EQ(xqDocUndoCount(doc), 3);
  ASSERT_EQ(xqDocUndo(doc), 0);  // the move

  const std::string out = Save("xqd_edit_story.pdf");
  const std::vector<LayoutLine> after = PdfToTextLines(out, 1);
  std::string want = AllWords(before);
  want.replace(want.find("quick "), 6, "");
  EXPECT_EQ(AllWords(after), want);
  // The next paragraph keeps its words where they were.
  for (const char* word : {"Second", "paragraph", "ends", "line."}) {
    const test::Box* was = FindWord(before, word);
    const test::Box* now = FindWord(after, word);
    ASSERT_TRUE(was && now) << word;
    EXPECT_NEAR(now->xMin, was->xMin, 0.1) << word;
    EXPECT_NEAR(now->yMin, was->yMin, 0.1) << word;
  }

  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  const testing::RenderedPage o = testing::RenderFirstPage(ReadAll(path));
  ASSERT_TRUE(r.Inside(299, 799));
  // Outside the galley (page y below 600) nothing changed.
  int changed = 0;
  for (int y = 201; y < 800; ++y) {
    for (int x = 0; x < 300; ++x) changed += r.RGB(x, y) != o.RGB(x, y);
  }
  EXPECT_EQ(changed, 0);
  // "lazy" is red inside its box, "over" is still black.
  const test::Box* lz = FindWord(after, "lazy");
  ASSERT_NE(lz, nullptr);
  int red_pixels = 0, dark_pixels = 0;
  for (int y = int(lz->yMin); y <= int(lz->yMax); ++y) {
    for (int x = int(lz->xMin); x <= int(lz->xMax); ++x) {
      const unsigned c = r.RGB(x, y);
      if ((c >> 16) > 0xB0 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60) ++red_pixels;
      if ((c >> 16) < 0x60 && ((c >> 8) & 0xFF) < 0x60) ++dark_pixels;
    }
  }
  EXPECT_GT(red_pixels, 10);
  EXPECT_EQ(dark_pixels, 0);
  // The image is back at its place: (200..240, 500..540) in page space.
  EXPECT_TRUE(r.Near(220, 800 - 520, 0xFF0000, 8));
  EXPECT_TRUE(r.Near(250, 800 - 490, 0xFFFFFF, 8));
}

// One open document saved, edited and saved again: the second file holds
// both edits, and every other word stands where it stood.
TEST_F(EditTest, SavingEditingAndSavingAgainKeepsBothEdits) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::vector<LayoutLine> before = PdfToTextLines(path, 1);
  XQTextSelection* quick = Word(lines[0], "quick", true);
  ASSERT_NE(quick, nullptr);
  ASSERT_EQ(xqTLSelectDelete(quick), 0);
  xqTLSelectFree(quick);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  const std::vector<LayoutLine> first = PdfToTextLines(Save("xqd_edit_twice_1.pdf"), 1);

  XQTextSelection* second = Word(LineWith("Second"), "Second", true);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(xqTLSelectDelete(second), 0);
  xqTLSelectFree(second);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  XQTextSelection* lazy = Word(LineWith("lazy"), "lazy");
  ASSERT_NE(lazy, nullptr);
  XQColour red{};
  xqColourSetRGB24(&red, 0xFF0000);
  ASSERT_EQ(xqTLSelectSetColour(lazy, &red, 0), 0);
  xqTLSelectFree(lazy);
  XQVisual* square = First(XQ_VIS_PATH);
  ASSERT_NE(square, nullptr);
  const uint32_t oid = xqVisGetOID(page, square);
  XQSelect* sel = xqSelectOids(page, &oid, 1, 0);
  ASSERT_NE(sel, nullptr);
  XQMatrix move;
  move.e = 20;
  ASSERT_EQ(xqSelectTransform(sel, &move, page, "move"), 0);
  xqSelectFree(sel);
  const std::string out = Save("xqd_edit_twice_2.pdf");
  const std::vector<LayoutLine> after = PdfToTextLines(out, 1);

  std::string want = AllWords(before);
  want.replace(want.find("quick "), 6, "");
  EXPECT_EQ(AllWords(first), want);
  want.replace(want.find("Second "), 7, "");
  EXPECT_EQ(AllWords(after), want);
  // Words the second edit did not reach stand where the first save put them.
  for (const char* word : {"The", "brown", "fox", "lazy"}) {
    const test::Box* was = FindWord(first, word);
    const test::Box* now = FindWord(after, word);
    ASSERT_TRUE(was && now) << word;
    EXPECT_NEAR(now->xMin, was->xMin, 0.1) << word;
    EXPECT_NEAR(now->yMin, was->yMin, 0.1) << word;
  }
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  // The square moved right by 20: (220..260, 400..440) in page space.
  EXPECT_TRUE(r.Near(250, 800 - 420, 0x0000FF, 8));
  EXPECT_TRUE(r.Near(205, 800 - 420, 0xFFFFFF, 8));
  // The image stayed.
  EXPECT_TRUE(r.Near(220, 800 - 520, 0xFF0000, 8));

  // A third round sees the positions of the second save.
  XQTextSelection* fox = Word(LineWith("fox"), "fox");  // the line's last word
  ASSERT_NE(fox, nullptr);
  ASSERT_EQ(xqTLSelectDelete(fox), 0);
  xqTLSelectFree(fox);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  const std::string second_words = want;
  want.replace(want.find("fox "), 4, "");
  EXPECT_EQ(AllWords(PdfToTextLines(Save("xqd_edit_twice_3.pdf"), 1)), want);

  // Undone after the save, the deletion gives back the second save's page.
  ASSERT_EQ(xqDocUndo(doc), 0);  // the reflow
  ASSERT_EQ(xqDocUndo(doc), 0);  // the deletion
  const std::vector<LayoutLine> undone = PdfToTextLines(Save("xqd_edit_twice_4.pdf"), 1);
  EXPECT_EQ(AllWords(undone), second_words);
  for (const char* word : {"The", "brown", "fox", "jumps", "lazy"}) {
    const test::Box* was = FindWord(after, word);
    const test::Box* now = FindWord(undone, word);
    ASSERT_TRUE(was && now) << word;
    EXPECT_NEAR(now->xMin, was->xMin, 0.1) << word;
    EXPECT_NEAR(now->yMin, was->yMin, 0.1) << word;
  }
}

// A galley whose text the content holds out of reading order: the second
// line comes first, under a clip that hides its right half, and a third
// line lies under a white box painted after it.
std::string OutOfOrderPdf() {
  const std::string content =
      "q 0 0 150 800 re W n BT /F1 12 Tf 72 680 Td (alpha beta gamma delta) Tj ET Q\n"
      "BT /F1 12 Tf 72 700 Td (one two three) Tj ET\n"
      "BT /F1 12 Tf 72 660 Td (under the cover) Tj ET\n"
      "1 1 1 rg 60 650 200 25 re f\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// Written back, its characters keep the clip and stacking of their places.
TEST_F(GalleyWriteTest, AGalleyOutOfReadingOrderKeepsItsClipAndStacking) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string path = WriteTemp("xqd_edit_order.pdf", OutOfOrderPdf());
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(LineText(lines[0]), "one two three");
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  XQTextSelection* one = xqTLSelectionFromPositions(lines[0], 0, lines[0], 2);
  ASSERT_NE(one, nullptr);
  XQColour red{};
  xqColourSetRGB24(&red, 0xFF0000);
  ASSERT_EQ(xqTLSelectSetColour(one, &red, 0), 0);
  xqTLSelectFree(one);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_edit_order_out.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  xqPageRelease(page);
  xqDocFree(doc);
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0);
  EXPECT_EQ(AllWords(PdfToTextLines(out, 1)), AllWords(PdfToTextLines(path, 1)));

  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  const testing::RenderedPage o = testing::RenderFirstPage(ReadAll(path));
  ASSERT_TRUE(r.Inside(299, 799));
  // Outside "one" the page renders as it did: the clipped half of the
  // second line stays hidden and the covered line stays covered.
  int changed = 0, red_pixels = 0;
  for (int y = 0; y < 800; ++y) {
    for (int x = 0; x < 300; ++x) {
      const bool in_one = x >= 70 && x <= 95 && y >= 800 - 712 && y <= 800 - 696;
      const unsigned c = r.RGB(x, y);
      if (in_one) {
        red_pixels += (c >> 16) > 0xB0 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60;
      } else {
        // Glyphs placed again may differ in their edges' last shade.
        const unsigned was = o.RGB(x, y);
        bool differs = false;
        for (int shift : {0, 8, 16}) differs = differs || std::abs(int((c >> shift) & 0xFF) - int((was >> shift) & 0xFF)) > 16;
        changed += differs;
      }
    }
  }
  EXPECT_EQ(changed, 0);
  EXPECT_GT(red_pixels, 10);
}

// The operators of a saved page's content, decompressed by qpdf, one
// token a line ("q", "BT" ...), strings and numbers left out.
std::vector<std::string> ContentOperators(const std::string& pdf) {
  const std::string qdf = pdf + ".ops.qdf";
  std::vector<std::string> ops;
  if (std::system(("qpdf --qdf --object-streams=disable " + test::ShellQuote(pdf) + " " + test::ShellQuote(qdf) + " >/dev/null 2>&1").c_str()) != 0) {
    return ops;
  }
  const std::string text = ReadAll(qdf);
  std::remove(qdf.c_str());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t space = line.find_last_of(" ]>)");
    const std::string op = space == std::string::npos ? line : line.substr(space + 1);
    if (op == "q" || op == "Q" || op == "BT" || op == "ET" || op == "Tm" || op == "TJ" || op == "Tj") ops.push_back(op);
  }
  return ops;
}

// Opens `path`, makes its page's three lines one galley and writes them
// anew to each of `outs` in turn from the one open document, so that a
// later save rewrites what the one before it wrote.
void SaveThreeLinesRewritten(const std::string& path, const std::vector<std::string>& outs,
                             XQRect frame = XQRect{720, 60, 600, 290}) {
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  const bool loaded = page && xqPageLoadContent(page) == 0;
  std::vector<XQTextLine*> lines;
  if (loaded) lines = BuildLines(page);
  const bool placed = lines.size() == 3 && xqTLGalleyCreate(lines[0], frame, 0) != nullptr;
  for (const std::string& out : outs) {
    if (!placed) break;
    for (XQTextLine* l : lines) xqTLShiftLine(l, 0, 0);
    EXPECT_EQ(xqDocSave(doc, out.c_str()), 0) << out;
  }
  if (page) xqPageRelease(page);
  xqDocFree(doc);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_TRUE(placed);
}

// Lines sharing one text object, every line rewritten: each run goes back
// after the end of its own text object (never a "q" or "BT" inside one),
// every word keeps its place, and a line is one TJ array under one matrix.
TEST_F(GalleyWriteTest, RewrittenLinesOfOneTextObjectAreWrittenAfterItAsOneArrayALine) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (one two three) Tj 0 -14 Td [(fo) -20 (ur fi) 35 (ve)] TJ 0 -14 Td (six) Tj ET\n";
  const std::string path = WriteTemp(
      "xqd_edit_one_object.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  const std::vector<LayoutLine> before = PdfToTextLines(path, 1);
  const std::string dir = ::testing::TempDir() + std::to_string(::getpid());
  // Twice from one open document: the second save rewrites what the first wrote.
  const std::vector<std::string> outs = {dir + "_xqd_edit_one_object_0.pdf", dir + "_xqd_edit_one_object_1.pdf"};
  ASSERT_NO_FATAL_FAILURE(SaveThreeLinesRewritten(path, outs));
  for (const std::string& out : outs) {
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0);
    const std::vector<std::string> ops = ContentOperators(out);
    ASSERT_FALSE(ops.empty());
    bool in_text = false;
    int matrices = 0, shows = 0;
    for (const std::string& op : ops) {
      if (op == "BT") {
        EXPECT_FALSE(in_text) << out << ": a text object inside another";
        in_text = true;
      } else if (op == "ET") {
        in_text = false;
      } else if (op == "q" || op == "Q") {
        EXPECT_FALSE(in_text) << out << ": " << op << " inside a text object";
      } else if (op == "Tm") {
        ++matrices;
      } else {
        ++shows;
      }
    }
    EXPECT_LE(matrices, 3) << out;
    EXPECT_LE(shows, 3) << out;
    const std::vector<LayoutLine> after = PdfToTextLines(out, 1);
    EXPECT_EQ(AllWords(after), AllWords(before)) << out;
    for (const char* word : {"one", "two", "three", "four", "five", "six"}) {
      const test::Box* was = FindWord(before, word);
      const test::Box* now = FindWord(after, word);
      ASSERT_TRUE(was && now) << word;
      EXPECT_NEAR(now->xMin, was->xMin, 0.02) << word;
      EXPECT_NEAR(now->xMax, was->xMax, 0.02) << word;
      EXPECT_NEAR(now->yMin, was->yMin, 0.02) << word;
    }
  }
}

// The operands of every "Tm" of a saved page's content, as written.
std::vector<std::vector<std::string>> TextMatrices(const std::string& pdf) {
  const std::string qdf = pdf + ".tm.qdf";
  std::vector<std::vector<std::string>> matrices;
  if (std::system(("qpdf --qdf --object-streams=disable " + test::ShellQuote(pdf) + " " + test::ShellQuote(qdf) +
                   " >/dev/null 2>&1").c_str()) != 0) {
    return matrices;
  }
  const std::string text = ReadAll(qdf);
  std::remove(qdf.c_str());
  for (size_t at = text.find(" Tm"); at != std::string::npos; at = text.find(" Tm", at + 3)) {
    if (at + 3 < text.size() && !std::isspace(static_cast<unsigned char>(text[at + 3]))) continue;
    // The six numbers before the operator, read backwards.
    std::vector<std::string> operands;
    size_t end = at;
    while (operands.size() < 6) {
      size_t start = end;
      while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.' ||
                           text[start - 1] == '-')) {
        --start;
      }
      if (start == end) break;
      operands.insert(operands.begin(), text.substr(start, end - start));
      if (start == 0 || !std::isspace(static_cast<unsigned char>(text[start - 1]))) break;
      end = start - 1;
    }
    if (operands.size() == 6) matrices.push_back(operands);
  }
  return matrices;
}

// Lines in a user space at 0.3 of the page's: a line at 2402 reads back
// from the page's float place as 2402.00012, whose nearest float is 2402.
// The matrix a rewritten line is given is that float, whatever inlining
// the writer was built with, and the pen that continues the line is that
// same matrix: written as the unrounded double, a line's matrix read
// "2402.0" and the adjustments after it fell on other characters.
TEST_F(GalleyWriteTest, ARewrittenLinesMatrixIsTheFloatItsPlaceReadsAs) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string content =
      "0.3 0 0 0.3 0 0 cm\n"
      "BT /F1 1 Tf 41 0 0 41 243 2402 Tm (one two three) Tj ET\n"
      "BT /F1 1 Tf 41 0 0 41 243 2354 Tm [(fo) -20 (ur fi) 35 (ve)] TJ ET\n"
      "BT /F1 1 Tf 41 0 0 41 243 2307 Tm (six seven) Tj ET\n";
  const std::string path = WriteTemp(
      "xqd_edit_float_matrix.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  const std::vector<LayoutLine> before = PdfToTextLines(path, 1);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_edit_float_matrix.pdf";
  ASSERT_NO_FATAL_FAILURE(SaveThreeLinesRewritten(path, {out}, XQRect{740, 60, 670, 290}));
  const std::vector<std::vector<std::string>> matrices = TextMatrices(out);
  ASSERT_FALSE(matrices.empty());
  std::vector<std::string> rows;
  for (const std::vector<std::string>& m : matrices) {
    EXPECT_EQ(m[0], "41");
    EXPECT_EQ(m[3], "41");
    EXPECT_EQ(m[4], "243");
    rows.push_back(m[5]);
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"2307", "2354", "2402"}));
  // One matrix a line: each line's characters continue from the pen.
  EXPECT_EQ(matrices.size(), 3u);
  const std::vector<LayoutLine> after = PdfToTextLines(out, 1);
  ASSERT_EQ(AllWords(after), AllWords(before));
  for (const char* word : {"one", "three", "four", "five", "seven"}) {
    const test::Box* was = FindWord(before, word);
    const test::Box* now = FindWord(after, word);
    ASSERT_TRUE(was && now) << word;
    EXPECT_NEAR(now->xMin, was->xMin, 0.02) << word;
    EXPECT_NEAR(now->xMax, was->xMax, 0.02) << word;
  }
}

// Rewritten lines whose characters go into one array after the first:
// under character and word spacing, across wide kerns, and in a font whose
// widths differ code by code with one of them zero, every word keeps its
// place and each line stays one array under one matrix. Lines whose words
// go from font to font and size to size, more of them than the writer
// keeps measures for, keep every word's place too.
TEST_F(GalleyWriteTest, RewrittenLinesKeepEveryWordsPlaceUnderSpacingKernsAndWidths) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  struct Case {
    const char* name;
    const char* content;
    bool one_array;  // a line is one array under one matrix
  };
  const Case cases[] = {
      {"spacing", "BT /F1 12 Tf 1.5 Tc 4 Tw 72 700 Td (one two three) Tj 0 -14 Td [(fo) -250 (ur) 400 ( fi) 35 (ve)] TJ "
                  "0 -14 Td (six seven) Tj ET\n", true},
      {"widths", "BT /F2 11 Tf 72 700 Td (one two three) Tj 0 -14 Td [(fo) -250 (ur) 400 ( fi) 35 (ve)] TJ "
                 "0 -14 Td (six seven) Tj ET\n", true},
      {"fonts", "BT /F1 12 Tf 0.5 Tc 72 700 Td (one ) Tj /F2 12 Tf (two ) Tj /F1 12 Tf (three) Tj 0 -14 Td "
                "/F2 11 Tf (four ) Tj /F1 11 Tf (five ) Tj /F2 10 Tf (nine ) Tj /F1 10 Tf (ten) Tj 0 -14 Td "
                "/F2 12 Tf (six ) Tj /F1 12 Tf (seven ) Tj /F2 12 Tf (eight) Tj ET\n", false},
  };
  const std::string widths = "[278 421 458 495 532 569 606 643 680 417 454 491 528 565 602 639 676 413 450 487 524 561 598 635 672 409 446 483 520 557 594 631 668 405 442 479 516 553 590 627 664 401 438 475 512 549 586 623 660 697 434 471 508 545 582 619 656 693 430 467 504 541 578 615 652 689 426 463 500 537 574 611 648 685 422 459 496 533 570 607 644 681 418 455 492 529 566 603 0 677 414 451 488 525 562]";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteTemp(
        std::string("xqd_edit_spacing_") + c.name + ".pdf",
        MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                 "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
                 Stream(c.content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /FirstChar 32 "
                 "/LastChar 126 /Widths " + widths + " >>"}));
    const std::vector<LayoutLine> before = PdfToTextLines(path, 1);
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_edit_spacing_" + c.name + ".pdf";
    ASSERT_NO_FATAL_FAILURE(SaveThreeLinesRewritten(path, {out}));
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0);
    int matrices = 0, arrays = 0;
    for (const std::string& op : ContentOperators(out)) {
      matrices += op == "Tm";
      arrays += op == "TJ" || op == "Tj";
    }
    if (c.one_array) {
      EXPECT_LE(matrices, 3);
      EXPECT_LE(arrays, 3);
    }
    const std::vector<LayoutLine> after = PdfToTextLines(out, 1);
    ASSERT_EQ(AllWords(after), AllWords(before));
    // Word by word in reading order: the same words, each where it was.
    std::vector<const test::Box*> was, now;
    for (const LayoutLine& l : before) {
      for (const test::Box& w : l.words) was.push_back(&w);
    }
    for (const LayoutLine& l : after) {
      for (const test::Box& w : l.words) now.push_back(&w);
    }
    ASSERT_EQ(now.size(), was.size());
    EXPECT_GE(was.size(), 7u);
    for (size_t i = 0; i < was.size(); ++i) {
      EXPECT_NEAR(now[i]->xMin, was[i]->xMin, 0.02) << was[i]->text;
      EXPECT_NEAR(now[i]->xMax, was[i]->xMax, 0.02) << was[i]->text;
      EXPECT_NEAR(now[i]->yMin, was[i]->yMin, 0.02) << was[i]->text;
    }
  }
}

// Two text objects deleted one per save from one open document: the text
// between them keeps its place, whether it follows a deleted run in the
// same text object with a matrix of its own, or was written in one string
// with its neighbour by the first save.
TEST_F(GalleyWriteTest, TextDeletedSaveBySaveLeavesEveryOtherRunInPlace) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string content =
      "0 0 1 rg 10 10 20 20 re f\n"
      "BT /F1 12 Tf 1 0 0 1 72 700 Tm (Gone) Tj 2 0 0 2 0 0 Tm 36 320 Td (Kept) Tj ET\n"
      "BT /F1 12 Tf 72 600 Td (First) Tj (Second) Tj (Third) Tj ET\n";
  const std::string path = WriteTemp(
      "xqd_edit_twice_runs.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  const std::vector<LayoutLine> before = PdfToTextLines(path, 1);
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  auto text = [&](const char* word) -> XQVisual* {
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type != XQ_VIS_TEXT) continue;
      ichar* u = xqTextUnicodeWide(v);
      const bool match = test::Utf8(u) == word;
      std::free(u);
      if (match) return v;
    }
    return nullptr;
  };
  const std::string dir = ::testing::TempDir() + std::to_string(::getpid());
  std::vector<std::vector<LayoutLine>> saved;
  for (const char* word : {"Gone", "Second"}) {
    XQVisual* v = text(word);
    ASSERT_NE(v, nullptr) << word;
    ASSERT_EQ(xqPageDeleteObject(page, v), 0);
    const std::string out = dir + "_xqd_edit_twice_runs_" + word + ".pdf";
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0);
    saved.push_back(PdfToTextLines(out, 1));
  }
  xqPageRelease(page);
  xqDocFree(doc);
  EXPECT_EQ(AllWords(saved[0]), "Kept FirstSecondThird");
  EXPECT_EQ(AllWords(saved[1]), "Kept First Third");
  const std::pair<const char*, const char*> places[] = {{"Kept", "Kept"}, {"FirstSecondThird", "First"}};
  for (const auto& [was_word, now_word] : places) {
    const test::Box* was = FindWord(before, was_word);
    const test::Box* now = FindWord(saved[1], now_word);
    ASSERT_TRUE(was && now) << now_word;
    EXPECT_NEAR(now->xMin, was->xMin, 0.1) << now_word;
    EXPECT_NEAR(now->yMin, was->yMin, 0.1) << now_word;
  }
  // "Third" stays where it ended the line.
  const test::Box* line = FindWord(before, "FirstSecondThird");
  const test::Box* third = FindWord(saved[1], "Third");
  ASSERT_TRUE(line && third);
  EXPECT_NEAR(third->xMax, line->xMax, 0.1);
}

// A justified paragraph reflowed with the hyphenation dictionary: a word
// broken at a line's end gets a hyphen of its own font, which a page read
// again knows as the justifier's and the next reflow takes out again.
TEST_F(GalleyWriteTest, AHyphenatedLineEndIsWrittenAndTakenOutAgain) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  ASSERT_EQ(xqLoadHyphenationDictionary(nullptr, nullptr), 0);
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (aaaa bbbb cccc dddd eeee) Tj ET\n"
      "BT /F1 12 Tf 72 686 Td (internationalisation ffff) Tj ET\n";
  const std::string path = WriteTemp(
      "xqd_edit_hyphen.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 72, 600, 360}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  ASSERT_EQ(xqTLSetTextAlign(lines[0], 'F'), 0);
  // Without "cccc dddd eeee" the first line has room for part of the long
  // word only.
  const std::string first = LineText(lines[0]);
  const int at = int(first.find("cccc"));
  ASSERT_GT(at, 0) << first;
  XQTextSelection* e = xqTLSelectionFromPositions(lines[0], at - 1, lines[0], int(first.size()) - 1);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(xqTLSelectDelete(e), 0);
  xqTLSelectFree(e);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  auto hyphens = [](XQTextLine* chain) {
    int n = 0;
    for (XQTextLine* l = chain; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) n += (l->chars[i]->flags & kXQTextLineHyphen) != 0;
    }
    return n;
  };
  ASSERT_EQ(hyphens(lines[0]), 1) << LineText(lines[0]);
  // Where the lines' words stand in the engine: the first line's last
  // word ends with the added hyphen, the next line's first word starts
  // with the rest of the word.
  ASSERT_TRUE(lines[0]->next && lines[0]->count > 0 && lines[0]->next->count > 0);
  const XQPoint hyphen_end = xqTLCharEnd(lines[0]->chars[lines[0]->count - 1]);
  const XQPoint rest_start = xqTLCharStart(lines[0]->next->chars[0]);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_edit_hyphen_out.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  xqPageRelease(page);
  xqDocFree(doc);
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0);
  const std::vector<LayoutLine> written = PdfToTextLines(out, 1);
  const std::string words = AllWords(written);
  EXPECT_NE(words.find('-'), std::string::npos) << words;
  // Read back, the words stand where the engine set them: the hyphen
  // moves nothing.
  ASSERT_EQ(written.size(), 2u) << words;
  ASSERT_FALSE(written[0].words.empty() || written[1].words.empty());
  const test::Box& broken = written[0].words.back();
  const test::Box& rest = written[1].words.front();
  EXPECT_EQ(broken.text.back(), '-') << broken.text;
  EXPECT_NEAR(broken.xMax, hyphen_end.x, 0.1) << broken.text;
  EXPECT_NEAR(rest.xMin, rest_start.x, 0.1) << rest.text;
  EXPECT_NEAR(written[1].words.front().xMin, written[0].words.front().xMin, 0.1);

  // Read again, the hyphen is the justifier's: reflowed without the
  // dictionary, the word is whole again.
  doc = xqDocOpen(out.c_str());
  ASSERT_NE(doc, nullptr);
  page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 72, 600, 360}, 0), nullptr);
  EXPECT_EQ(hyphens(lines[0]), 1);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  ASSERT_EQ(xqTLSetTextAlign(lines[0], 'F'), 0);
  ASSERT_EQ(xqLoadHyphenationDictionary("", nullptr), 0);  // no patterns
  for (XQTextLine* l = lines[0]; l; l = l->next) xqTLMarkForReflow(l);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  EXPECT_EQ(hyphens(lines[0]), 0);
  std::string text;
  for (XQTextLine* l = lines[0]; l; l = l->next) text += LineText(l) + "|";
  EXPECT_NE(text.find("internationalisation"), std::string::npos) << text;
  xqPageRelease(page);
  xqDocFree(doc);
}

// Each edit undone gives the original words at their places, and redone
// gives the edit again.
TEST_F(EditTest, EveryEditUndoneRestoresTheWordsAndRedoneMakesItAgain) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::vector<LayoutLine> original = PdfToTextLines(path, 1);
  XQColour red{};
  xqColourSetRGB24(&red, 0xFF0000);
  struct Case {
    const char* name;
    std::function<int(EditTest&)> edit;
    std::function<void(const std::vector<LayoutLine>&)> check;
  };
  const std::vector<Case> cases = {
      {"delete",
       [](EditTest& t) {
         XQTextSelection* s = t.Word(t.lines[0], "brown", true);
         const int r = s ? xqTLSelectDelete(s) : 24;
         xqTLSelectFree(s);
         return r ? r : xqTLReflow(t.lines[0]);
       },
       [](const std::vector<LayoutLine>& l) { EXPECT_EQ(FindWord(l, "brown"), nullptr); }},
      {"insert",
       [](EditTest& t) {
         // Two characters and the reflow as one step.
         const int at = t.IndexOf(t.lines[0], "fox");
         xqUndoGroupBegin(t.doc, "typing");
         int r = xqTLInsertChar(t.lines[0], at + 3, u'e', nullptr, 0, nullptr, nullptr);
         if (!r) r = xqTLInsertChar(t.lines[0], at + 4, u's', nullptr, 0, nullptr, nullptr);
         if (!r) r = xqTLReflow(t.lines[0]);
         xqTLUndoClose(t.doc);
         return r;
       },
       [](const std::vector<LayoutLine>& l) { EXPECT_NE(FindWord(l, "foxes"), nullptr); }},
      {"recolour",
       [&](EditTest& t) {
         XQTextSelection* s = t.Word(t.lines[1], "over");
         const int r = s ? xqTLSelectSetColour(s, &red, 0) : 24;
         xqTLSelectFree(s);
         return r;
       },
       [](const std::vector<LayoutLine>& l) { EXPECT_NE(FindWord(l, "over"), nullptr); }},
      {"resize",
       [](EditTest& t) {
         XQTextSelection* s = t.Word(t.lines[2], "Second");
         const int r = s ? xqTLSelectSetFontSize(s, 24) : 24;
         xqTLSelectFree(s);
         return r;
       },
       [&](const std::vector<LayoutLine>& l) {
         const test::Box* big = FindWord(l, "Second");
         const test::Box* was = FindWord(original, "Second");
         ASSERT_TRUE(big && was);
         EXPECT_NEAR((big->yMax - big->yMin) / (was->yMax - was->yMin), 2.0, 0.1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ASSERT_EQ(c.edit(*this), 0);
    c.check(PdfToTextLines(Save("xqd_edit_case.pdf"), 1));

    Fresh();
    ASSERT_EQ(c.edit(*this), 0);
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_EQ(xqDocUndo(doc), 15);
    const std::vector<LayoutLine> undone = PdfToTextLines(Save("xqd_edit_undone.pdf"), 1);
    ASSERT_EQ(AllWords(undone), AllWords(original));
    for (const LayoutLine& line : original) {
      for (const test::Box& w : line.words) {
        const test::Box* back = FindWord(undone, w.text);
        ASSERT_NE(back, nullptr) << w.text;
        EXPECT_NEAR(back->xMin, w.xMin, 0.1) << w.text;
        EXPECT_NEAR(back->yMin, w.yMin, 0.1) << w.text;
        EXPECT_NEAR(back->xMax, w.xMax, 0.1) << w.text;
      }
    }

    Fresh();
    ASSERT_EQ(c.edit(*this), 0);
    ASSERT_EQ(xqDocUndo(doc), 0);
    ASSERT_EQ(xqDocRedo(doc), 0);
    EXPECT_EQ(xqDocRedo(doc), 15);
    c.check(PdfToTextLines(Save("xqd_edit_redone.pdf"), 1));
  }
}

// Text typed into a paragraph and deleted again puts the chain back as it
// was before the typing: the same lines with their characters at their
// places, saved with every word. Undone, the typing is back; undone again,
// the page before it. Deleting other characters than the typed ones puts
// nothing back.
TEST_F(EditTest, TypingTakenOutIsPutBackAndUndoneBringsTheTypingBack) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::vector<LayoutLine> original = PdfToTextLines(path, 1);
  // Each line's text and its characters' places.
  auto chain = [&] {
    std::vector<std::string> out;
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      std::string line = test::Utf8(Text(l).c_str()) + ":";
      for (int i = 0; i < l->count; ++i) {
        if (!xqTLIsControlChar(l->chars[i])) line += std::to_string(int(std::lround(l->chars[i]->matrix[4] * 100))) + ",";
      }
      out.push_back(line);
    }
    return out;
  };
  const std::u16string typed = u"ZQX typed words ";
  std::vector<const XQTextVisual*> typed_chars;
  auto type_in = [&] {
    int inserted = 0;
    ASSERT_EQ(xqTLInsertString(lines[0], 4, typed.data(), int(typed.size()), nullptr, 0, nullptr, nullptr, &inserted),
              0);
    ASSERT_EQ(inserted, int(typed.size()));
    typed_chars.assign(lines[0]->chars + 4, lines[0]->chars + 4 + inserted);
    ASSERT_EQ(xqTLReflow(lines[0]), 0);
  };
  // Deletes the typed characters wherever the reflow took them, and `more`
  // characters after them.
  auto delete_typed = [&](int more) {
    XQTextLine *from = nullptr, *to = nullptr;
    int at = -1, end = -1;
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        if (l->chars[i] == typed_chars.front()) from = l, at = i;
        if (l->chars[i] == typed_chars.back()) to = l, end = i + more;
      }
    }
    ASSERT_TRUE(from && to);
    XQTextSelection* s = xqTLSelectionFromPositions(from, at, to, end);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(xqTLSelectDelete(s), 0);
    xqTLSelectFree(s);
  };
  const std::vector<std::string> before = chain();
  type_in();
  const std::vector<std::string> with_typing = chain();
  ASSERT_NE(with_typing, before);
  delete_typed(0);
  ASSERT_TRUE(xqUndoPutBackTypedOut(lines[0]));
  EXPECT_EQ(chain(), before);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(chain(), with_typing);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(chain(), before);
  ASSERT_EQ(xqDocRedo(doc), 0);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(chain(), before);
  const std::vector<LayoutLine> saved = PdfToTextLines(Save("xqd_edit_typed_out.pdf"), 1);
  ASSERT_EQ(AllWords(saved), AllWords(original));
  for (const LayoutLine& line : original) {
    for (const test::Box& w : line.words) {
      const test::Box* back = FindWord(saved, w.text);
      ASSERT_NE(back, nullptr) << w.text;
      EXPECT_NEAR(back->xMin, w.xMin, 0.1) << w.text;
      EXPECT_NEAR(back->yMin, w.yMin, 0.1) << w.text;
    }
  }

  // One character more than was typed: not the text as it was.
  Fresh();
  type_in();
  delete_typed(1);
  EXPECT_FALSE(xqUndoPutBackTypedOut(lines[0]));
}

// Typed past its foot, a box grows and pushes the box below it down the
// page: the typing taken out again puts the box below back too, and undone,
// the typing and the push are back.
TEST_F(GalleyWriteTest, TypingTakenOutPutsBackTheBoxItPushed) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td (The quick brown fox) Tj ET\n"
      "BT /F1 12 Tf 72 686 Td (jumps over the lazy dog.) Tj ET\n"
      "BT /F1 12 Tf 72 640 Td (A box below) Tj ET\n";
  const std::string path = WriteTemp(
      "xqd_edit_pushed.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 3u);
  // Two boxes: the lines parted into two chains.
  lines[1]->next = nullptr;
  lines[2]->prev = nullptr;
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{710, 72, 680, 250}, 0), nullptr);
  ASSERT_NE(xqTLGalleyCreate(lines[2], XQRect{650, 72, 636, 250}, 0), nullptr);
  XQTextLine* below = lines[2];
  const float below_at = below->baseline;
  const float foot = xqTLGalleyOfLine(lines[0])->group.header.bbox.bottom;
  std::u16string typed;
  for (int i = 0; i < 4; ++i) typed += u"many more typed words ";
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(lines[0], 4, typed.data(), int(typed.size()), nullptr, 0, nullptr, nullptr, &inserted), 0);
  ASSERT_EQ(inserted, int(typed.size()));
  const std::vector<const XQTextVisual*> typed_chars(lines[0]->chars + 4, lines[0]->chars + 4 + inserted);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  XQGalley* a = xqTLGalleyOfLine(lines[0]);
  XQGalley* b = xqTLGalleyOfLine(below);
  bool moved = false;
  xqTLGalleyGrowMakingRoom(a, {&a->group.header, &b->group.header}, &moved);
  ASSERT_TRUE(moved);
  const float pushed_at = below->baseline;
  ASSERT_LT(pushed_at, below_at - 1);
  const XQRect grown = a->group.header.bbox;
  // Deleted wherever the reflow took them.
  XQTextLine *from = nullptr, *to = nullptr;
  int at = -1, end = -1;
  for (XQTextLine* l = lines[0]; l; l = l->next) {
    for (int i = 0; i < l->count; ++i) {
      if (l->chars[i] == typed_chars.front()) from = l, at = i;
      if (l->chars[i] == typed_chars.back()) to = l, end = i;
    }
  }
  ASSERT_TRUE(from && to);
  XQTextSelection* s = xqTLSelectionFromPositions(from, at, to, end);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(xqTLSelectDelete(s), 0);
  xqTLSelectFree(s);
  ASSERT_TRUE(xqUndoPutBackTypedOut(lines[0]));
  EXPECT_EQ(below->baseline, below_at);
  EXPECT_EQ(LineText(lines[0]), "The quick brown fox");
  EXPECT_EQ(a->group.header.bbox.bottom, foot);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(below->baseline, pushed_at);
  EXPECT_EQ(a->group.header.bbox.bottom, grown.bottom);
  EXPECT_NE(LineText(lines[0]).find("many more"), std::string::npos);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(below->baseline, below_at);
  EXPECT_EQ(LineText(lines[0]), "The quick brown fox");
  xqPageRelease(page);
  xqDocFree(doc);
}

TEST_F(EditTest, InsertedCharactersTakeTheNeighboursFontAndAreReadAtTheirPlace) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const int at = IndexOf(lines[2], "paragraph");
  ASSERT_GT(at, 0);
  const std::u16string sub = u"sub";
  for (size_t i = 0; i < sub.size(); ++i) {
    ASSERT_EQ(xqTLInsertChar(lines[2], at + int(i), sub[i], nullptr, 0, nullptr, nullptr), 0);
  }
  auto* model = reinterpret_cast<XQTextVisual*>(xqTLGetChar(lines[2], at + 3));
  auto* inserted = reinterpret_cast<XQTextVisual*>(xqTLGetChar(lines[2], at));
  EXPECT_EQ(inserted->font, model->font);
  EXPECT_FLOAT_EQ(inserted->fontSize, model->fontSize);
  ASSERT_EQ(xqTLReflow(lines[2]), 0);
  const std::vector<LayoutLine> after = PdfToTextLines(Save("xqd_edit_insert.pdf"), 1);
  EXPECT_NE(AllWords(after).find("Second subparagraph ends"), std::string::npos) << AllWords(after);
  // The longer word no longer fits its line's measure: it starts the next
  // line, and the words before it keep their place.
  const test::Box* word = FindWord(after, "subparagraph");
  const test::Box* second = FindWord(after, "Second");
  ASSERT_TRUE(word && second);
  EXPECT_NEAR(word->xMin, 72, 0.5);
  EXPECT_NEAR(second->xMin, 72, 0.5);
  EXPECT_NEAR(second->yMax, 800 - 650 + 2.484, 0.3);
  EXPECT_GT(word->yMin, second->yMax);
}

// A string goes in as its characters would one by one, with the same
// places and line box, as one undo step; a letter the font lacks refuses
// the string, says which it was, and leaves the line as it was.
TEST_F(EditTest, AStringGoesInAsItsCharactersWouldAsOneStep) {
  auto starts = [](XQTextLine* l) {
    std::vector<float> x;
    for (int i = 0; i < l->count; ++i) x.push_back(xqTLCharStart(l->chars[i]).x);
    return x;
  };
  const std::u16string sub = u"sub";
  const std::u16string before = Text(lines[2]);
  const int at = IndexOf(lines[2], "paragraph");
  ASSERT_GT(at, 0);
  for (size_t i = 0; i < sub.size(); ++i) {
    ASSERT_EQ(xqTLInsertChar(lines[2], at + int(i), sub[i], nullptr, 0, nullptr, nullptr), 0);
  }
  const std::u16string one_by_one = Text(lines[2]);
  const XQRect box = lines[2]->bbox;
  const std::vector<float> places = starts(lines[2]);

  Fresh();
  const int steps = xqDocUndoCount(doc);
  int inserted = -1;
  ASSERT_EQ(xqTLInsertString(lines[2], at, sub.data(), int(sub.size()), nullptr, 0, nullptr, nullptr, &inserted), 0);
  EXPECT_EQ(inserted, 3);
  EXPECT_EQ(Text(lines[2]), one_by_one);
  EXPECT_FLOAT_EQ(lines[2]->bbox.left, box.left);
  EXPECT_FLOAT_EQ(lines[2]->bbox.right, box.right);
  EXPECT_FLOAT_EQ(lines[2]->bbox.top, box.top);
  EXPECT_FLOAT_EQ(lines[2]->bbox.bottom, box.bottom);
  const std::vector<float> now = starts(lines[2]);
  ASSERT_EQ(now.size(), places.size());
  for (size_t i = 0; i < now.size(); ++i) EXPECT_FLOAT_EQ(now[i], places[i]) << i;
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(Text(lines[2]), before);

  Fresh();
  const std::u16string bad = u"su\u0378b";
  EXPECT_EQ(xqTLInsertString(lines[2], at, bad.data(), int(bad.size()), nullptr, 0, nullptr, nullptr, &inserted), 19);
  EXPECT_EQ(inserted, 2);
  EXPECT_EQ(Text(lines[2]), before);
  EXPECT_EQ(xqDocUndoCount(doc), steps);
}

// A string inserted in a colour of its own shows that colour in every
// character, and a character recoloured later changes alone, however the
// characters hold their colour; undone, it is back in the inserted colour.
TEST_F(EditTest, AStringInsertedInAColourKeepsItCharacterByCharacter) {
  const std::u16string word = u"tinted";
  const int at = IndexOf(lines[2], "paragraph");
  ASSERT_GT(at, 0);
  XQColour red{};
  red.type = 2;
  red.count = 3;
  red.c[0] = 1;
  XQColour green = red;
  green.c[0] = 0;
  green.c[1] = 1;
  int inserted = -1;
  ASSERT_EQ(xqTLInsertString(lines[2], at, word.data(), int(word.size()), nullptr, 0, &red, nullptr, &inserted), 0);
  ASSERT_EQ(inserted, int(word.size()));
  auto colour_at = [&](int k) { return *xqTextColourGet(&lines[2]->chars[at + k]->fill); };
  for (int k = 0; k < inserted; ++k) {
    EXPECT_EQ(colour_at(k).type, 2) << k;
    EXPECT_EQ(colour_at(k).c[0], 1.0f) << k;
    EXPECT_EQ(colour_at(k).c[1], 0.0f) << k;
  }
  const int steps = xqDocUndoCount(doc);
  {
    XQUndoEdit edit(doc, "colour");
    ASSERT_TRUE(edit.CaptureChain(lines[2]));
    ASSERT_EQ(xqVisSetFillColour(page, &lines[2]->chars[at + 2]->header, &green, 0, 0), 0);
    edit.Commit();
  }
  for (int k = 0; k < inserted; ++k) {
    EXPECT_EQ(colour_at(k).c[0], k == 2 ? 0.0f : 1.0f) << k;
    EXPECT_EQ(colour_at(k).c[1], k == 2 ? 1.0f : 0.0f) << k;
  }
  ASSERT_EQ(xqDocUndoCount(doc), steps + 1);
  ASSERT_EQ(xqDocUndo(doc), 0);
  for (int k = 0; k < inserted; ++k) {
    EXPECT_EQ(colour_at(k).c[0], 1.0f) << k;
    EXPECT_EQ(colour_at(k).c[1], 0.0f) << k;
  }
}

// Inside an edit that keeps nothing (a replace batch's), a string the font
// has goes in as it does alone, and one with a letter the font lacks still
// leaves the line as it was, its characters where they stood.
TEST_F(EditTest, AStringInsideAnEditThatKeepsNothingGoesInWholeOrNotAtAll) {
  auto starts = [](XQTextLine* l) {
    std::vector<float> x;
    for (int i = 0; i < l->count; ++i) x.push_back(xqTLCharStart(l->chars[i]).x);
    return x;
  };
  const std::u16string sub = u"sub";
  const int at = IndexOf(lines[2], "paragraph");
  ASSERT_GT(at, 0);
  int inserted = -1;
  ASSERT_EQ(xqTLInsertString(lines[2], at, sub.data(), int(sub.size()), nullptr, 0, nullptr, nullptr, &inserted), 0);
  const std::u16string alone = Text(lines[2]);
  const std::vector<float> alone_places = starts(lines[2]);

  Fresh();
  const std::u16string before = Text(lines[2]);
  const std::vector<float> places = starts(lines[2]);
  {
    XQUndoEdit batch(doc, "Replace");
    batch.MarkTextEdit();
    batch.KeepNothing();
    const std::u16string bad = u"su\u0378b";
    EXPECT_EQ(xqTLInsertString(lines[2], at, bad.data(), int(bad.size()), nullptr, 0, nullptr, nullptr, &inserted), 19);
    EXPECT_EQ(inserted, 2);
    EXPECT_EQ(Text(lines[2]), before);
    EXPECT_EQ(starts(lines[2]), places);
    ASSERT_EQ(xqTLInsertString(lines[2], at, sub.data(), int(sub.size()), nullptr, 0, nullptr, nullptr, &inserted), 0);
    EXPECT_EQ(inserted, 3);
    batch.Commit();
  }
  EXPECT_EQ(Text(lines[2]), alone);
  EXPECT_EQ(starts(lines[2]), alone_places);
}

// Inside a larger edit, which puts nothing back itself until it ends (or
// never, for a batch that keeps nothing), a string the font has in full
// that runs out of memory part-way is taken back: the line holds its
// characters where they stood, and is not marked for a new layout.
TEST_F(EditTest, AStringThatRunsOutOfMemoryInsideAnotherEditLeavesTheLineAsItWas) {
  auto starts = [](XQTextLine* l) {
    std::vector<XQPoint> at;
    for (int i = 0; i < l->count; ++i) at.push_back(xqTLCharStart(l->chars[i]));
    return at;
  };
  auto same = [](const std::vector<XQPoint>& a, const std::vector<XQPoint>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
    }
    return true;
  };
  for (const bool keeps : {true, false}) {
    SCOPED_TRACE(keeps ? "an edit that keeps its changes" : "a batch that keeps nothing");
    Fresh();
    XQTextLine* line = lines[2];
    const int at = IndexOf(line, "paragraph");
    ASSERT_GT(at, 0);
    const std::u16string before = Text(line);
    const std::vector<XQPoint> places = starts(line);
    const uint8_t edited = line->edited, moved = line->moved;
    {
      XQUndoEdit batch(doc, "Replace");
      batch.MarkTextEdit();
      if (!keeps) batch.KeepNothing();
      ASSERT_TRUE(batch.CaptureChain(line));
      const std::u16string sub = u"sub";
      int inserted = -1;
      // The string's own capture and its first letter's go through; the
      // second letter's fails.
      xqUndoFailCaptureAfter(2);
      EXPECT_EQ(xqTLInsertString(line, at, sub.data(), int(sub.size()), nullptr, 0, nullptr, nullptr, &inserted), 4);
      xqUndoFailCaptureAfter(-1);
      EXPECT_EQ(inserted, 1);
      EXPECT_EQ(Text(line), before);
      EXPECT_TRUE(same(starts(line), places));
      EXPECT_EQ(line->edited, edited);
      EXPECT_EQ(line->moved, moved);
    }
    yzvErrorClear();
  }
}

// Inserted characters made larger push what follows them by their growth:
// each character after them starts where the one before it ends, and so
// does a character typed after them.
TEST_F(EditTest, ResizedCharactersPushTheTextAfterThemByTheirGrowth) {
  const int at = IndexOf(lines[2], "paragraph");
  ASSERT_GT(at, 0);
  const std::u16string sub = u"sub";
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(lines[2], at, sub.data(), 3, nullptr, 0, nullptr, nullptr, &inserted), 0);
  auto* last = reinterpret_cast<XQTextVisual*>(xqTLGetChar(lines[2], at + 2));
  XQTextSelection* s = xqTLSelectionFromPositions(lines[2], at, lines[2], at + 2);
  ASSERT_NE(s, nullptr);
  for (float size : {24.0f, 6.0f}) {
    ASSERT_EQ(xqTLSelectSetFontSize(s, size), 0);
    XQTextLine* l = nullptr;
    int i = 0;
    ASSERT_TRUE(xqTLFindObject(lines[0], last, &l, &i));
    ASSERT_GE(i, 2);
    // "s", "u", "b" and the "p" after them, each at its neighbour's end.
    for (int k = i - 1; k <= i + 1 && k + 1 < l->count; ++k) {
      EXPECT_NEAR(xqTLCharStart(l->chars[k]).x, xqTLCharEnd(l->chars[k - 1]).x, 0.05) << size << " " << k;
    }
    EXPECT_GT(xqTLCharEnd(last).x - xqTLCharStart(l->chars[i - 2]).x, 0.9f * size) << size;
  }
  XQTextLine* l = nullptr;
  int i = 0;
  ASSERT_TRUE(xqTLFindObject(lines[0], last, &l, &i));
  ASSERT_EQ(xqTLInsertChar(l, i + 1, u'x', nullptr, 0, nullptr, nullptr), 0);
  ASSERT_TRUE(xqTLFindObject(lines[0], last, &l, &i));
  ASSERT_LT(i + 2, l->count);
  EXPECT_NEAR(xqTLCharStart(l->chars[i + 1]).x, xqTLCharEnd(last).x, 0.05);
  EXPECT_NEAR(xqTLCharStart(l->chars[i + 2]).x, xqTLCharEnd(l->chars[i + 1]).x, 0.05);
  xqTLSelectFree(s);
}

// Deleting a line's range goes as deleting its characters one by one did
// (the same text, places and line boxes, from a line's middle and to its
// end), and takes work in proportion to its length: the characters walked
// for line boxes grow about fourfold when the range does (a box for each
// character deleted made it sixteenfold).
TEST_F(EditTest, DeletingALinesRangeGoesAsItsCharactersWouldInLinearWork) {
  auto state = [&]() {
    std::vector<std::pair<std::u16string, std::vector<float>>> out;
    for (XQTextLine* l = xqTLFirstOfChain(lines[0]); l; l = l->next) {
      std::vector<float> v{l->bbox.left, l->bbox.right, l->bbox.top, l->bbox.bottom};
      for (int i = 0; i < l->count; ++i) {
        const XQPoint at = xqTLCharStart(l->chars[i]);
        v.push_back(at.x);
        v.push_back(at.y);
      }
      out.emplace_back(Text(l), std::move(v));
    }
    return out;
  };
  // A long line first: the range's characters and a tail after them.
  auto lengthen = [&](int n) {
    std::u16string text;
    for (int i = 0; i < n; ++i) text += u"abcd "[i % 5];
    ASSERT_EQ(xqTLInsertString(lines[2], 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr, nullptr), 0);
  };
  struct Range {
    const char* name;
    int line, from, to;
  } ranges[] = {{"middle", 2, 3, 150}, {"to the end", 0, 4, 1000}, {"the whole line, to the largest index", 0, 0, INT_MAX}};
  for (const Range& r : ranges) {
    Fresh();
    lengthen(200);
    XQTextLine* l0 = lines[size_t(r.line)];
    for (int i = std::min(r.to, l0->count - 1); i >= r.from; --i) ASSERT_EQ(xqTLDeleteChar(l0, i), 0) << r.name;
    const auto one_by_one = state();
    Fresh();
    lengthen(200);
    XQTextLine* l1 = lines[size_t(r.line)];
    const int expected = std::min(r.to, l1->count - 1) - r.from + 1;
    int deleted = -1;
    ASSERT_EQ(xqTLDeleteChars(l1, r.from, r.to, &deleted), 0) << r.name << ": " << yzvErrorMessage();
    EXPECT_EQ(deleted, expected) << r.name;
    const auto now = state();
    ASSERT_EQ(now.size(), one_by_one.size()) << r.name;
    for (size_t l = 0; l < now.size(); ++l) {
      EXPECT_EQ(now[l].first, one_by_one[l].first) << r.name << " line " << l;
      ASSERT_EQ(now[l].second.size(), one_by_one[l].second.size()) << r.name << " line " << l;
      for (size_t k = 0; k < now[l].second.size(); ++k) {
        EXPECT_NEAR(now[l].second[k], one_by_one[l].second[k], 1e-3) << r.name << " line " << l << " value " << k;
      }
    }
  }
  auto work = [&](int n) {
    Fresh();
    lengthen(n + 10);
    const int64_t box0 = xqTLBoxCharsWalked();
    EXPECT_EQ(xqTLDeleteChars(lines[2], 0, n - 1, nullptr), 0) << yzvErrorMessage();
    return xqTLBoxCharsWalked() - box0;
  };
  const int64_t short_range = work(100);
  const int64_t long_range = work(400);
  EXPECT_GT(short_range, 0);
  EXPECT_LT(long_range, 6 * short_range);
}

// Deleting characters here and there in a line goes as deleting them one
// by one from the last did (the same text, places and line boxes), adjacent
// ones and the line's last among them, and takes work in proportion to the
// line: every other character of a line four times as long walks about
// four times the characters for line boxes (a box for each deletion made
// it sixteen times).
TEST_F(EditTest, DeletingScatteredCharactersGoesAsOneByOneInLinearWork) {
  auto state = [&]() {
    std::vector<std::pair<std::u16string, std::vector<float>>> out;
    for (XQTextLine* l = xqTLFirstOfChain(lines[0]); l; l = l->next) {
      std::vector<float> v{l->bbox.left, l->bbox.right, l->bbox.top, l->bbox.bottom};
      for (int i = 0; i < l->count; ++i) {
        const XQPoint at = xqTLCharStart(l->chars[i]);
        v.push_back(at.x);
        v.push_back(at.y);
      }
      out.emplace_back(Text(l), std::move(v));
    }
    return out;
  };
  auto lengthen = [&](int n) {
    std::u16string text;
    for (int i = 0; i < n; ++i) text += u"abcd "[i % 5];
    ASSERT_EQ(xqTLInsertString(lines[2], 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr, nullptr), 0);
  };
  std::vector<int> every_other;
  for (int i = 1; i < 120; i += 2) every_other.push_back(i);
  struct Case {
    const char* name;
    std::vector<int> indexes;
  } cases[] = {
      {"every other", every_other}, {"adjacent, given out of order", {9, 3, 4, 5, 20}}, {"the last", {0, 199}}};
  for (const Case& c : cases) {
    Fresh();
    lengthen(200);
    std::vector<int> down = c.indexes;
    std::sort(down.rbegin(), down.rend());
    for (int i : down) ASSERT_EQ(xqTLDeleteChar(lines[2], i), 0) << c.name;
    const auto one_by_one = state();
    Fresh();
    lengthen(200);
    int deleted = -1;
    ASSERT_EQ(xqTLDeleteCharsAt(lines[2], c.indexes, &deleted), 0) << c.name << ": " << yzvErrorMessage();
    EXPECT_EQ(deleted, int(c.indexes.size())) << c.name;
    const auto now = state();
    ASSERT_EQ(now.size(), one_by_one.size()) << c.name;
    for (size_t l = 0; l < now.size(); ++l) {
      EXPECT_EQ(now[l].first, one_by_one[l].first) << c.name << " line " << l;
      ASSERT_EQ(now[l].second.size(), one_by_one[l].second.size()) << c.name << " line " << l;
      for (size_t k = 0; k < now[l].second.size(); ++k) {
        EXPECT_NEAR(now[l].second[k], one_by_one[l].second[k], 1e-3) << c.name << " line " << l << " value " << k;
      }
    }
  }
  // An index beyond the line deletes nothing.
  Fresh();
  const int count = lines[2]->count;
  EXPECT_EQ(xqTLDeleteCharsAt(lines[2], {0, count}, nullptr), 19);
  EXPECT_EQ(lines[2]->count, count);
  auto work = [&](int n) {
    Fresh();
    lengthen(n + 10);
    std::vector<int> indexes;
    for (int i = 0; i < n; i += 2) indexes.push_back(i);
    const int64_t box0 = xqTLBoxCharsWalked();
    EXPECT_EQ(xqTLDeleteCharsAt(lines[2], indexes, nullptr), 0) << yzvErrorMessage();
    return xqTLBoxCharsWalked() - box0;
  };
  const int64_t short_line = work(100);
  const int64_t long_line = work(400);
  EXPECT_GT(short_line, 0);
  EXPECT_LT(long_line, 6 * short_line);
}

// Deleting a selection goes as deleting its characters one by one did: the
// same text, places and line boxes within a line, across lines, to a
// paragraph end and to the text's end (whose paragraph end stays). Its work
// grows about fourfold when a long line's selection does (a box for each
// character deleted made it sixteenfold).
TEST_F(EditTest, DeletingASelectionGoesAsItsCharactersOneByOneInLinearWork) {
  auto state = [&]() {
    std::vector<std::pair<std::u16string, std::vector<float>>> out;
    for (XQTextLine* l = xqTLFirstOfChain(lines[0]); l; l = l->next) {
      std::vector<float> v{l->bbox.left, l->bbox.right, l->bbox.top, l->bbox.bottom};
      for (int i = 0; i < l->count; ++i) {
        const XQPoint at = xqTLCharStart(l->chars[i]);
        v.push_back(at.x);
        v.push_back(at.y);
      }
      out.emplace_back(Text(l), std::move(v));
    }
    return out;
  };
  auto lengthen = [&](int n) {
    std::u16string text;
    for (int i = 0; i < n; ++i) text += u"abcd "[i % 5];
    ASSERT_EQ(xqTLInsertString(lines[2], 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr, nullptr), 0);
  };
  // The first line that ends a paragraph with a line after it.
  auto para_end = [&]() -> int {
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      if (xqTLEndsPara(lines[k])) return int(k);
    }
    return -1;
  };
  constexpr int kLast = -1;      // the line's last character
  constexpr int kParaLine = -2;  // the line para_end finds
  struct Range {
    const char* name;
    int line0, from, line1, to;
  } ranges[] = {
      {"within a line", 2, 3, 2, 150},
      {"across lines", 1, 2, 2, 40},
      {"to a paragraph end", kParaLine, 1, kParaLine, kLast},
      {"over a paragraph end", kParaLine, 2, 3, 2},
      {"to the text's end", 2, 10, 3, kLast},
  };
  for (const Range& r : ranges) {
    auto ends = [&](XQTextLine** l0, int* i0, XQTextLine** l1, int* i1) {
      const int p = para_end();
      ASSERT_GE(p, 0) << "no paragraph ends before the last line";
      *l0 = lines[size_t(r.line0 == kParaLine ? p : r.line0)];
      *l1 = lines[size_t(r.line1 == kParaLine ? p : r.line1)];
      *i0 = std::min(r.from, (*l0)->count - 1);
      *i1 = r.to == kLast ? (*l1)->count - 1 : std::min(r.to, (*l1)->count - 1);
    };
    Fresh();
    lengthen(200);
    XQTextLine *a0 = nullptr, *a1 = nullptr;
    int ai0 = 0, ai1 = 0;
    ends(&a0, &ai0, &a1, &ai1);
    for (XQTextLine* l = a0; l; l = l->next) {
      const int to = l == a1 ? ai1 : l->count - 1;
      int at = l == a0 ? ai0 : 0;
      for (int n = to - at + 1; n > 0 && at < l->count; --n) {
        const int before = l->count;
        ASSERT_EQ(xqTLDeleteChar(l, at), 0) << r.name;
        if (l->count == before) ++at;
      }
      if (l == a1) break;
    }
    const auto one_by_one = state();
    Fresh();
    lengthen(200);
    XQTextLine *b0 = nullptr, *b1 = nullptr;
    int bi0 = 0, bi1 = 0;
    ends(&b0, &bi0, &b1, &bi1);
    XQTextSelection* s = xqTLSelectionFromPositions(b0, bi0, b1, bi1);
    ASSERT_NE(s, nullptr) << r.name;
    ASSERT_EQ(xqTLSelectDelete(s), 0) << r.name << ": " << yzvErrorMessage();
    xqTLSelectFree(s);
    const auto now = state();
    ASSERT_EQ(now.size(), one_by_one.size()) << r.name;
    for (size_t l = 0; l < now.size(); ++l) {
      EXPECT_EQ(now[l].first, one_by_one[l].first) << r.name << " line " << l;
      ASSERT_EQ(now[l].second.size(), one_by_one[l].second.size()) << r.name << " line " << l;
      for (size_t k = 0; k < now[l].second.size(); ++k) {
        EXPECT_NEAR(now[l].second[k], one_by_one[l].second[k], 1e-3) << r.name << " line " << l << " value " << k;
      }
    }
  }
  auto work = [&](int n) {
    Fresh();
    lengthen(n + 10);
    XQTextSelection* s = xqTLSelectionFromPositions(lines[2], 0, lines[2], n - 1);
    EXPECT_NE(s, nullptr);
    const int64_t box0 = xqTLBoxCharsWalked();
    EXPECT_EQ(xqTLSelectDelete(s), 0) << yzvErrorMessage();
    xqTLSelectFree(s);
    return xqTLBoxCharsWalked() - box0;
  };
  const int64_t short_range = work(100);
  const int64_t long_range = work(400);
  EXPECT_GT(short_range, 0);
  EXPECT_LT(long_range, 6 * short_range) << short_range << " then " << long_range;
}

TEST_F(EditTest, MovingAnImageOrAPathMovesItsPixelsByTheMatrix) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  XQVisual* image = First(XQ_VIS_IMAGE);
  XQVisual* square = First(XQ_VIS_PATH);
  ASSERT_TRUE(image && square);
  const uint32_t oids[2] = {xqVisGetOID(page, image), xqVisGetOID(page, square)};
  XQSelect* sel = xqSelectOids(page, oids, 2, 0);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(xqSelectCountLive(sel), 2);
  // Scaled by 1.5 about (200, 400), then moved 10 right.
  XQMatrix m;
  m.a = m.d = 1.5f;
  m.e = 200 - 1.5f * 200 + 10;
  m.f = 400 - 1.5f * 400;
  ASSERT_EQ(xqSelectTransform(sel, &m, page, "scale"), 0);
  xqSelectFree(sel);
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(Save("xqd_edit_move.pdf")));
  // The square 200..240 x 400..440 is now 210..270 x 400..460.
  EXPECT_TRUE(r.Near(211, 800 - 401, 0x0000FF, 8));
  EXPECT_TRUE(r.Near(268, 800 - 458, 0x0000FF, 8));
  EXPECT_TRUE(r.Near(208, 800 - 401, 0xFFFFFF, 8));
  EXPECT_TRUE(r.Near(272, 800 - 458, 0xFFFFFF, 8));
  // The image 200..240 x 500..540 is now 210..270 x 550..610.
  EXPECT_TRUE(r.Near(211, 800 - 551, 0xFF0000, 8));
  EXPECT_TRUE(r.Near(268, 800 - 608, 0xFF0000, 8));
  EXPECT_TRUE(r.Near(205, 800 - 520, 0xFFFFFF, 8));

  Fresh();
  image = First(XQ_VIS_IMAGE);
  square = First(XQ_VIS_PATH);
  const uint32_t again[2] = {xqVisGetOID(page, image), xqVisGetOID(page, square)};
  sel = xqSelectOids(page, again, 2, 0);
  ASSERT_EQ(xqSelectTransform(sel, &m, page, "scale"), 0);
  xqSelectFree(sel);
  ASSERT_EQ(xqDocUndo(doc), 0);
  const testing::RenderedPage back = testing::RenderFirstPage(ReadAll(Save("xqd_edit_unmove.pdf")));
  EXPECT_TRUE(back.Near(201, 800 - 401, 0x0000FF, 8));
  EXPECT_TRUE(back.Near(245, 800 - 420, 0xFFFFFF, 8));
  EXPECT_TRUE(back.Near(201, 800 - 501, 0xFF0000, 8));
}

TEST_F(EditTest, ASingularMatrixLeavesItsTargetUnchanged) {
  XQVisual* square = First(XQ_VIS_PATH);
  ASSERT_NE(square, nullptr);
  const XQRect box = square->bbox;
  const uint32_t oid = xqVisGetOID(page, square);
  XQSelect* sel = xqSelectOids(page, &oid, 1, 0);
  for (float d : {0.0f, 1e-5f}) {
    XQMatrix flat;
    flat.a = 1e-4f;
    flat.d = d;
    EXPECT_EQ(xqSelectTransform(sel, &flat, page, "scale"), 24) << d;
    EXPECT_EQ(square->bbox.left, box.left);
    EXPECT_EQ(square->bbox.top, box.top);
  }
  XQMatrix nan;
  nan.e = std::nanf("");
  EXPECT_EQ(xqSelectTransform(sel, &nan, page, "move"), 24);
  EXPECT_EQ(xqDocUndoCount(doc), 0);
  xqSelectFree(sel);
}

// The first paragraph set twice as large pushes the second past the box's
// foot. A box that cannot grow keeps those lines in the file but draws
// none of them below its frame; one that may grow, with room below, takes
// them and shows them all.
TEST_F(EditTest, LinesPastTheFootOfABoxAreHeldUnlessItMayGrow) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  // Pixel rows from the page's top (72 dpi) under a foot, down to y 450,
  // left of the picture and the square at x 200.
  auto ink_below = [](const std::string& pdf, float foot) {
    const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(pdf));
    int n = 0;
    for (int y = 800 - int(foot) + 2; y < 800 - 450; ++y) {
      for (int x = 70; x < 195; ++x) n += r.Inside(x, y) && r.At(x, y)[0] < 128;
    }
    return n;
  };
  for (const bool grows : {false, true}) {
    SCOPED_TRACE(grows ? "may grow" : "cannot grow");
    Fresh();
    XQGalley* g = xqTLGalleyOf(galley);
    const float foot = g->group.header.bbox.bottom;
    ASSERT_EQ(ink_below(path, foot), 0);
    if (grows) {
      ASSERT_EQ(xqTLGalleySetCanGrow(lines[0], 1), 0);
    }
    XQTextSelection* para = xqTLParaSelection(lines[0]);
    ASSERT_NE(para, nullptr);
    ASSERT_EQ(xqTLSelectSetFontSize(para, 24), 0);
    xqTLSelectFree(para);
    int set = 0, overset = 0;
    ASSERT_EQ(xqTBLineCounts(g, &set, &overset), 0);
    const std::string out = Save(grows ? "xqd_edit_grown.pdf" : "xqd_edit_held.pdf");
    // Every word stays in the file.
    const std::string after = AllWords(PdfToTextLines(out, 1));
    for (const char* word : {"The", "quick", "lazy", "Second", "paragraph", "line."}) {
      EXPECT_NE(after.find(word), std::string::npos) << word << ": " << after;
    }
    if (grows) {
      EXPECT_EQ(overset, 0);
      EXPECT_LT(g->group.header.bbox.bottom, foot - 12);
      EXPECT_GT(ink_below(out, foot), 50) << out << ": the grown box shows its last lines";
    } else {
      EXPECT_GT(overset, 0);
      EXPECT_FLOAT_EQ(g->group.header.bbox.bottom, foot);
      EXPECT_EQ(ink_below(out, foot), 0) << out << ": lines past the foot are drawn";
    }
  }
}

TEST_F(EditTest, AFontSizeChangeReflowsItsParagraph) {
  // Every word of the first paragraph at 24 points no longer fits its
  // lines: the paragraph takes more lines, and the one after it moves down.
  XQTextSelection* para = xqTLParaSelection(lines[0]);
  ASSERT_NE(para, nullptr);
  const float second_was = lines[2]->baseline;
  ASSERT_EQ(xqTLSelectSetFontSize(para, 24), 0);
  EXPECT_FLOAT_EQ(xqTLSelectGetFontSize(para), 24);
  xqTLSelectFree(para);
  int para_lines = 0;
  for (XQTextLine* l = lines[0]; l; l = l->next) {
    ++para_lines;
    if (xqTLEndsPara(l)) break;
  }
  EXPECT_GT(para_lines, 2);
  EXPECT_LT(lines[2]->baseline, second_was - 12);
  // Every line of the paragraph stays within the galley's right edge.
  for (XQTextLine* l = lines[0]; l; l = l->next) {
    EXPECT_LE(l->bbox.right, 250.5f) << LineText(l);
    if (xqTLEndsPara(l)) break;
  }
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_FLOAT_EQ(lines[2]->baseline, second_was);
  EXPECT_EQ(LineText(lines[0]), "The quick brown fox");
}


TEST_F(EditTest, AnUnderlinedWordIsDrawnWithALineBelowItsBaseline) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  EXPECT_FLOAT_EQ(xqTLDecorationDefaultOffset(0, 12), -0.0757f * 12);
  EXPECT_FLOAT_EQ(xqTLDecorationDefaultOffset(1, 12), 0.33333334f * 12);
  EXPECT_FLOAT_EQ(xqTLDecorationDefaultThickness(12), 0.0493f * 12);
  XQTextSelection* fox = Word(lines[0], "fox");
  ASSERT_NE(fox, nullptr);
  ASSERT_EQ(xqTLSelectSetDecoration(fox, 0, 1), 0);
  EXPECT_EQ(xqTLCharDecorationOn(fox->first, 0), 1);
  EXPECT_EQ(xqTLCharDecorationOn(fox->first, 1), 0);
  xqTLSelectFree(fox);
  std::vector<XQDecorationPath> paths;
  xqTLDecorationPathsForLine(lines[0], paths);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_NEAR(paths[0].rect.left, 170, 0.01);
  EXPECT_NEAR((paths[0].rect.top + paths[0].rect.bottom) / 2, 700 - 0.0757f * 12, 0.01);
  EXPECT_NEAR(paths[0].rect.top - paths[0].rect.bottom, 0.0493f * 12, 0.01);
  // The page's lines are its galleys' lines: the same one here.
  std::vector<XQDecorationPath> onPage;
  xqTLDecorationPathsForPage(page, onPage);
  ASSERT_EQ(onPage.size(), 1u);
  EXPECT_EQ(onPage[0].rect.left, paths[0].rect.left);
  EXPECT_EQ(onPage[0].rect.bottom, paths[0].rect.bottom);
  xqTLDecorationPathsForPage(nullptr, onPage);
  EXPECT_EQ(onPage.size(), 1u);
  const std::string out = Save("xqd_edit_underline.pdf");
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  const testing::RenderedPage o = testing::RenderFirstPage(ReadAll(path));
  // The line's pixel row (page y 699 to 700 is device row 100) darkens
  // under "fox" only.
  int under = 0, beside = 0;
  for (int x = 172; x < 185; ++x) under += int(o.At(x, 100)[0]) - int(r.At(x, 100)[0]);
  for (int x = 75; x < 160; ++x) beside += std::abs(int(o.At(x, 100)[0]) - int(r.At(x, 100)[0]));
  EXPECT_GT(under, 13 * 40);
  EXPECT_EQ(beside, 0);
  EXPECT_EQ(test::JoinWords(PdfToTextLines(out, 1)[0]), "The quick brown fox");
}


// An underline goes with its word: saved, edited and saved again in one
// open document, and in the saved file opened again, where the engine's
// markers give the characters their decoration back and its line is not
// a path of its own.
TEST_F(EditTest, AnUnderlineFollowsItsWordAcrossSavesAndReopening) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  XQTextSelection* fox = Word(lines[0], "fox");
  ASSERT_NE(fox, nullptr);
  ASSERT_EQ(xqTLSelectSetDecoration(fox, 0, 1), 0);
  xqTLSelectFree(fox);
  const std::string first = Save("xqd_edit_underline_1.pdf");
  const testing::RenderedPage original = testing::RenderFirstPage(ReadAll(path));
  // Dark pixels of the underline's row (device row 100) over [from, to).
  auto darkened = [&](const testing::RenderedPage& r, int from, int to) {
    int sum = 0;
    for (int x = from; x < to; ++x) sum += std::max(0, int(original.At(x, 100)[0]) - int(r.At(x, 100)[0]));
    return sum;
  };
  EXPECT_GT(darkened(testing::RenderFirstPage(ReadAll(first)), 172, 185), 13 * 40);
  auto delete_quick = [](XQTextLine* line, XQTextSelection* quick) {
    ASSERT_NE(quick, nullptr);
    ASSERT_EQ(xqTLSelectDelete(quick), 0);
    xqTLSelectFree(quick);
    ASSERT_EQ(xqTLReflow(line), 0);
  };
  // The word moves left; the row under its old place is as it was.
  auto check = [&](const std::string& out) {
    const std::vector<LayoutLine> words = PdfToTextLines(out, 1);
    const test::Box* moved = FindWord(words, "fox");
    ASSERT_NE(moved, nullptr) << out;
    ASSERT_LT(moved->xMax, 165) << out;
    const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
    const int under = darkened(r, int(moved->xMin) + 2, int(moved->xMax) - 1);
    EXPECT_GT(under, 8 * 40) << out;
    EXPECT_EQ(darkened(r, 172, 185), 0) << out;
    // Beside it only the glyphs' own edges touch the row.
    const test::Box* brown = FindWord(words, "brown");
    ASSERT_NE(brown, nullptr) << out;
    EXPECT_LT(darkened(r, int(brown->xMin), int(brown->xMax)), under / 4) << out;
  };
  delete_quick(lines[0], Word(lines[0], "quick", true));
  check(Save("xqd_edit_underline_2.pdf"));

  // The first save opened again.
  XQDoc* again = xqDocOpen(first.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* p = xqDocGetPage(again, 0);
  ASSERT_EQ(xqPageLoadContent(p), 0);
  int paths = 0;
  for (XQVisual* v = xqPageFirstVisual(p); v; v = xqVisNextInOrder(v)) paths += v->type == XQ_VIS_PATH;
  EXPECT_EQ(paths, 1);  // the blue square; the underline is the word's
  std::vector<XQTextLine*> reread = BuildLines(p);
  ASSERT_EQ(reread.size(), 4u);
  ASSERT_NE(xqTLGalleyCreate(reread[0], XQRect{710, 72, 600, 250}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(reread[0]->galley)), 0);
  const int at = IndexOf(reread[0], "fox");
  ASSERT_GE(at, 0);
  EXPECT_EQ(xqTLCharDecorationOn(reread[0]->chars[at], 0), 1);
  EXPECT_EQ(xqTLCharDecorationOn(reread[0]->chars[at + 2], 0), 1);
  EXPECT_EQ(xqTLCharDecorationOn(reread[0]->chars[0], 0), 0);
  EXPECT_EQ(xqTLCharDecorationOn(reread[0]->chars[at], 1), 0);
  const int quick = IndexOf(reread[0], "quick");
  ASSERT_GE(quick, 0);
  delete_quick(reread[0], xqTLSelectionFromPositions(reread[0], quick, reread[0], quick + 5));
  const std::string third = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_edit_underline_3.pdf";
  ASSERT_EQ(xqDocSave(again, third.c_str()), 0);
  xqPageRelease(p);
  xqDocFree(again);
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(third) + " >/dev/null 2>&1").c_str())), 0);
  check(third);
}

TEST_F(EditTest, AnnotationsOverAGalleyFollowTheirTextThroughEdits) {
  XQGalley* g = xqTLGalleyOf(galley);
  ASSERT_NE(g, nullptr);
  // The page-space box of a word's characters.
  auto box = [&](const std::string& word) {
    XQTextLine* l = LineWith(word);
    const int at = IndexOf(l, word);
    XQRect r = l->chars[at]->header.bbox;
    for (int i = at + 1; i < at + int(word.size()); ++i) {
      const XQRect& b = l->chars[i]->header.bbox;
      r = XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom), std::max(r.right, b.right)};
    }
    return r;
  };
  SDF::Obj* annots = xqPageGetDict(page)->PutArray("Annots");
  auto add = [&](const char* subtype, const std::vector<XQRect>& rects, bool quads) {
    SDF::Obj* a = static_cast<SDF::Obj*>(xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict());
    a->PutName("Type", "Annot");
    a->PutName("Subtype", subtype);
    XQRect all = rects[0];
    SDF::Obj* q = quads ? a->PutArray("QuadPoints") : nullptr;
    for (const XQRect& r : rects) {
      all = XQRect{std::max(all.top, r.top), std::min(all.left, r.left), std::min(all.bottom, r.bottom), std::max(all.right, r.right)};
      for (float v : {r.left, r.top, r.right, r.top, r.left, r.bottom, r.right, r.bottom}) {
        if (q) q->PushBackNumber(v);
      }
    }
    SDF::Obj* rect = a->PutArray("Rect");
    for (float v : {all.left, all.bottom, all.right, all.top}) rect->PushBackNumber(v);
    annots->PushBack(a);
    return a;
  };
  auto quad_box = [](SDF::Obj* a, int k) {
    SDF::Obj* q = a->FindObj("QuadPoints");
    return XQRect{float(q->GetAt(8 * k + 1)->GetNumber()), float(q->GetAt(8 * k)->GetNumber()),
                  float(q->GetAt(8 * k + 5)->GetNumber()), float(q->GetAt(8 * k + 2)->GetNumber())};
  };
  auto still_there = [&](SDF::Obj* a) { return xqPageAnnotIndex(page, a) >= 0; };
  SDF::Obj* highlight = add("Highlight", {box("quick"), box("lazy")}, true);
  SDF::Obj* link = add("Link", {box("brown")}, false);
  add("Caret", {box("fox")}, false);  // markup without quadrilaterals: no reference
  SDF::Obj* underline = add("Underline", {box("Second")}, true);

  ASSERT_EQ(xqGalleyLoadTextAnnots(page, g), 0);
  ASSERT_EQ(g->textAnnotCount, 4);
  // The highlight's lower quadrilateral comes first.
  EXPECT_EQ(g->textAnnots[0].annot, highlight);
  EXPECT_EQ(g->textAnnots[0].quadIndex, 1);
  EXPECT_EQ(xqTLCharCode(g->textAnnots[0].firstChar), uint32_t('l'));
  EXPECT_EQ(xqTLCharCode(g->textAnnots[0].lastChar), uint32_t('y'));
  EXPECT_EQ(g->textAnnots[1].quadIndex, 0);
  EXPECT_EQ(xqTLCharCode(g->textAnnots[1].firstChar), uint32_t('q'));
  EXPECT_EQ(g->textAnnots[2].annot, link);
  EXPECT_EQ(g->textAnnots[3].annot, underline);

  // A selection in the second paragraph marks only that paragraph's runs.
  XQTextSelection* in_second = Word(LineWith("Second"), "Second");
  ASSERT_NE(in_second, nullptr);
  xqGalleyMarkTextAnnotsInParas(g, in_second);
  xqTLSelectFree(in_second);
  EXPECT_EQ(g->textAnnots[0].moved + g->textAnnots[1].moved + g->textAnnots[2].moved, 0);
  EXPECT_EQ(g->textAnnots[3].moved, 1);
  g->textAnnots[3].moved = 0;

  // "quick" and its space deleted: its quadrilateral goes, the link and the
  // other quadrilateral follow their words.
  const float brown_before = box("brown").left;
  XQTextLine* first = LineWith("quick");
  const int32_t pos = xqTLGalleyCharIndex(g, first->chars[IndexOf(first, "quick")]);
  XQTextSelection* quick = Word(first, "quick", true);
  ASSERT_NE(quick, nullptr);
  ASSERT_EQ(xqTLSelectDelete(quick), 0);
  xqTLSelectFree(quick);
  ASSERT_EQ(xqTLReflow(first), 0);
  xqGalleyTextAnnotsAfterDelete(first, g, 6, nullptr, pos);
  ASSERT_EQ(xqGalleyFinishTextAnnots(page, g), 0);
  EXPECT_EQ(g->textAnnotCount, 0);
  ASSERT_TRUE(still_there(highlight));
  ASSERT_EQ(highlight->FindObj("QuadPoints")->Size(), 8);
  const XQRect lazy = box("lazy"), kept = quad_box(highlight, 0);
  EXPECT_NEAR(kept.left, lazy.left, 0.01);
  EXPECT_NEAR(kept.right, lazy.right, 0.01);
  XQRect link_rect{};
  SDF::Obj* r = link->FindObj("Rect");
  link_rect.left = float(r->GetAt(0)->GetNumber());
  EXPECT_NEAR(link_rect.left, box("brown").left, 0.01);
  EXPECT_LT(link_rect.left, brown_before - 10);

  // Deleting exactly the underlined word removes the underline.
  XQTextLine* second = LineWith("Second");
  ASSERT_EQ(xqGalleyLoadTextAnnots(page, g), 0);
  const int32_t at = xqTLGalleyCharIndex(g, second->chars[IndexOf(second, "Second")]);
  XQTextSelection* word = Word(second, "Second");
  ASSERT_EQ(xqTLSelectDelete(word), 0);
  xqTLSelectFree(word);
  ASSERT_EQ(xqTLReflow(second), 0);
  xqGalleyTextAnnotsAfterDelete(second, g, 6, nullptr, at);
  ASSERT_EQ(xqGalleyFinishTextAnnots(page, g), 0);
  EXPECT_FALSE(still_there(underline));
  EXPECT_TRUE(still_there(highlight));

  // Typing right after "lazy" extends its highlight over the new letter.
  XQTextLine* line = LineWith("lazy");
  ASSERT_EQ(xqGalleyLoadTextAnnots(page, g), 0);
  const int end = IndexOf(line, "lazy") + 4;
  const int32_t after = xqTLGalleyCharIndex(g, line->chars[end - 1]) + 1;
  ASSERT_EQ(xqTLInsertChar(line, end, u'x', nullptr, 0, nullptr, nullptr), 0);
  ASSERT_EQ(xqTLReflow(line), 0);
  xqGalleyTextAnnotsAfterInsert(line, g, 1, after);
  ASSERT_EQ(xqGalleyFinishTextAnnots(page, g), 0);
  EXPECT_NEAR(quad_box(highlight, 0).right, box("lazyx").right, 0.01);
  EXPECT_GT(quad_box(highlight, 0).right, kept.right + 3);
}

TEST_F(EditTest, ALinkWrappedOntoTwoLinesBecomesTwoLinksOfOneGroup) {
  XQGalley* g = xqTLGalleyOf(galley);
  XQTextLine* first = LineWith("fox");
  XQTextLine* next = LineWith("jumps");
  ASSERT_NE(first, next);
  const int fox = IndexOf(first, "fox"), jumps = IndexOf(next, "jumps");
  XQRect r = first->chars[fox]->header.bbox;
  r.right = first->chars[fox + 2]->header.bbox.right;
  SDF::Obj* link = OnlyLink(r);
  ASSERT_EQ(xqGalleyLoadTextAnnots(page, g), 0);
  ASSERT_EQ(g->textAnnotCount, 1);
  // The run is taken on to "jumps", which a narrower galley then wraps.
  g->textAnnots[0].lastChar = next->chars[jumps + 4];
  g->textAnnots[0].lastPos = xqTLGalleyCharIndex(g, next->chars[jumps + 4]);
  g->textAnnots[0].moved = 1;
  ASSERT_EQ(xqGalleyFinishTextAnnots(page, g), 0);
  ASSERT_EQ(xqPageAnnotCount(page), 2);
  SDF::Obj* copy = xqPageGetAnnot(page, 1);
  ASSERT_NE(copy->FindObj("GroupID"), nullptr);
  ASSERT_NE(link->FindObj("GroupID"), nullptr);
  EXPECT_EQ(copy->FindObj("GroupID")->GetNumber(), link->FindObj("GroupID")->GetNumber());
  // The first keeps the first line's part, the copy takes the second's.
  EXPECT_NEAR(link->FindObj("Rect")->GetAt(0)->GetNumber(), first->chars[fox]->header.bbox.left, 0.01);
  EXPECT_NEAR(copy->FindObj("Rect")->GetAt(0)->GetNumber(), next->chars[0]->header.bbox.left, 0.01);
  EXPECT_NEAR(copy->FindObj("Rect")->GetAt(2)->GetNumber(), next->chars[jumps + 4]->header.bbox.right, 0.01);
}

TEST_F(EditTest, ARunWhoseEndLeftTheGalleyRemovesItsLinkRatherThanWalkOn) {
  XQGalley* g = xqTLGalleyOf(galley);
  XQTextLine* first = LineWith("fox");
  const int fox = IndexOf(first, "fox");
  XQRect r = first->chars[fox]->header.bbox;
  r.right = first->chars[fox + 2]->header.bbox.right;
  OnlyLink(r);
  ASSERT_EQ(xqGalleyLoadTextAnnots(page, g), 0);
  ASSERT_EQ(g->textAnnotCount, 1);
  XQTextVisual stray{};  // a character of no line of the galley
  g->textAnnots[0].lastChar = &stray;
  g->textAnnots[0].moved = 1;
  ASSERT_EQ(xqGalleyFinishTextAnnots(page, g), 0);
  EXPECT_EQ(xqPageAnnotCount(page), 0);
}

// A link over no more than the left third of a glyph still makes a run of
// that one glyph, the line's first as any other, never the whole line.
TEST_F(EditTest, ALinkNarrowerThanItsFirstGlyphRunsOverThatGlyphAlone) {
  XQGalley* g = xqTLGalleyOf(galley);
  XQTextLine* first = LineWith("quick");
  ASSERT_NE(first, nullptr);
  for (const int at : {0, IndexOf(first, "quick")}) {
    SCOPED_TRACE(at);
    ASSERT_GE(at, 0);
    XQRect r = first->chars[at]->header.bbox;
    r.right = r.left + (r.right - r.left) / 3;
    OnlyLink(r);
    int error = 0, count = 0;
    XQTextAnnotRef* refs = xqGalleyloadTextAnnotArray(page, g, &error, &count);
    ASSERT_EQ(error, 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(refs[0].line, first);
    EXPECT_EQ(refs[0].firstIndex, at);
    EXPECT_EQ(refs[0].lastIndex, at);
  }
}

TEST_F(EditTest, APageReleasedBeforeItsSaveTakesItsNewNumbersWhenUsedAgain) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::vector<LayoutLine> before = PdfToTextLines(path, 1);
  const LayoutLine* first = FindLine(before, "The quick brown fox");
  ASSERT_NE(first, nullptr);
  // A shift records no undo: only its edits keep the page through the save.
  ASSERT_EQ(xqTLShiftLine(lines[0], 0, 3), 0);
  xqPageRelease(page);
  ASSERT_TRUE(xqPageOnlyHeld(page));
  Save("xqd_edit_held_1.pdf");
  // Used again, the page writes from the numbers of the content it saved.
  ASSERT_EQ(xqDocGetPage(doc, 0), page);
  ASSERT_EQ(xqTLShiftLine(lines[0], 0, 3), 0);
  const std::string twice = Save("xqd_edit_held_2.pdf");
  const std::vector<LayoutLine> after = PdfToTextLines(twice, 1);
  EXPECT_EQ(AllWords(after), AllWords(before));
  const LayoutLine* moved = FindLine(after, "The quick brown fox");
  ASSERT_NE(moved, nullptr);
  EXPECT_NEAR(first->box.yMin - moved->box.yMin, 6, 0.05);  // display space runs up
  const LayoutLine* other = FindLine(after, "jumps over the lazy");
  ASSERT_NE(other, nullptr);
  EXPECT_NEAR(other->box.yMin, FindLine(before, "jumps over the lazy")->box.yMin, 0.05);
}

int CountAndStopAtImage(XQVisual* v, void* data) {
  ++*static_cast<int*>(data);
  return v->type == XQ_VIS_IMAGE ? 1 : 0;
}

TEST_F(EditTest, ObjectSelectionsAreWalkedCountedAndTested) {
  XQVisual* image = First(XQ_VIS_IMAGE);
  XQVisual* path = First(XQ_VIS_PATH);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(path, nullptr);
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAdd(sel, page, path), 0);
  int single_group = -1;
  EXPECT_EQ(xqSelectSingleObject(sel, &single_group), 1);
  EXPECT_EQ(single_group, 0);
  EXPECT_EQ(xqSelectHasImage(sel), 0);
  yzvErrorClear();
  EXPECT_EQ(xqSelectFirstImage(sel), nullptr);
  EXPECT_EQ(yzvErrorGet(), 15);
  EXPECT_EQ(xqSelectHasEditable(sel), 1);  // a filled path
  EXPECT_TRUE(xqVisIsEditable(galley));     // the galley holds text
  EXPECT_FALSE(xqVisIsEditable(image));

  // Merged with the image and the galley: counted as a user sees them.
  XQSelect* more = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectAdd(more, page, image), 0);
  ASSERT_EQ(xqSelectAdd(more, page, galley), 0);
  ASSERT_EQ(xqSelectMerge(sel, more, page), 0);
  ASSERT_EQ(xqSelectMerge(sel, sel, page), 0);  // merging into itself adds nothing
  EXPECT_EQ(xqSelectCount(sel), 3);
  EXPECT_EQ(xqSelectSingleObject(sel, nullptr), 0);
  EXPECT_EQ(xqSelectHasImage(sel), 1);
  EXPECT_EQ(xqSelectFirstImage(sel), image);
  int groups = 0;
  EXPECT_EQ(xqSelectCountObjects(sel, &groups, 1), 3);
  EXPECT_EQ(groups, 1);
  int leaves = 0;
  for (XQVisual* v = reinterpret_cast<XQGroupVisual*>(galley)->firstChild; v; v = v->next) ++leaves;
  EXPECT_EQ(xqSelectCountObjects(sel, nullptr, 0), 2 + leaves);
  XQSelect* flat = xqSelectLeaves(sel, page);
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(xqSelectCount(flat), 3);  // a galley stays whole
  xqSelectFree(flat);

  // The walk stops at the first nonzero answer.
  int seen = 0;
  yzvErrorClear();
  EXPECT_EQ(xqSelectForEach(sel, CountAndStopAtImage, &seen), 31);
  EXPECT_EQ(seen, 2);

  // Ignored: each object and what it holds.
  xqSelectSetIgnored(sel, 1);
  EXPECT_EQ(image->ignored, 1);
  EXPECT_EQ(reinterpret_cast<XQGroupVisual*>(galley)->firstChild->ignored, 1);
  xqSelectSetIgnored(sel, 0);
  EXPECT_EQ(image->ignored, 0);
  xqSelectFree(more);
  xqSelectFree(sel);
}

TEST_F(EditTest, ObjectsOverABandOfGrowthMoveByTheWholeGrowthBelowAndInProportionInside) {
  XQVisual* image = First(XQ_VIS_IMAGE);
  XQVisual* path = First(XQ_VIS_PATH);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(path, nullptr);
  ASSERT_NEAR(path->bbox.bottom, 400, 0.01);
  ASSERT_NEAR(path->bbox.top, 440, 0.01);
  // Growth of 10 down over 420..450: the rectangle's foot moves 10, its
  // top a third of that; the picture above the band stays.
  ASSERT_EQ(xqTLBandDisplace(page, path, XQRect{450, 0, 420, 300}, -10), 0);
  EXPECT_NEAR(path->bbox.bottom, 390, 0.01);
  EXPECT_NEAR(path->bbox.top, 440 - 10.0 / 3, 0.01);
  ASSERT_EQ(xqTLBandDisplace(page, image, XQRect{450, 0, 420, 300}, -10), 0);
  EXPECT_NEAR(image->bbox.bottom, 500, 0.01);
  // Over 480..520 the picture's foot, halfway in, moves half; its top, above
  // the band, stays.
  ASSERT_EQ(xqTLBandDisplace(page, image, XQRect{520, 0, 480, 300}, -10), 0);
  EXPECT_NEAR(image->bbox.bottom, 495, 0.05);
  EXPECT_NEAR(image->bbox.top, 540, 0.05);
  EXPECT_EQ(xqTLBandDisplace(page, image, XQRect{520, 0, 480, 300}, NAN), 0);
  EXPECT_NEAR(image->bbox.bottom, 495, 0.05);
}

TEST_F(EditTest, RunAroundKeepsAParagraphClearOfAnObjectsBands) {
  XQGalley* g = xqTLGalleyOf(galley);
  // Nothing near the galley runs around: no profile.
  const uint8_t was = xqSetDoRunaround(1);
  ASSERT_EQ(xqGalleyComputeRunaround(g, 10), 0);
  EXPECT_FALSE(xqGalleyHasProfile(g));
  // An object at 160..200 across the paragraph's height, kept 12 clear:
  // text keeps left of 148, the wider side.
  XQVisual* image = First(XQ_VIS_IMAGE);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(xqPageComputeGalleyRunaround(g, image, XQRect{720, 160, 660, 200}, 12), 0);
  ASSERT_TRUE(xqGalleyHasProfile(g));
  const XQRect box = g->group.header.bbox;
  EXPECT_EQ(g->runaroundCount, int32_t((box.top - box.bottom) / 12.0 * 2));  // two bands per font size
  float x0 = 0, x1 = 0, left = 0, right = 0;
  ASSERT_EQ(xqTLRunaroundInterval(lines[0], &x0, &x1, &left, &right), 1);
  EXPECT_NEAR(x0, box.left, 0.01);
  EXPECT_NEAR(x1, 148, 0.01);
  EXPECT_NEAR(right, box.right - 148, 0.01);
  EXPECT_EQ(left, 0);
  // Below the object's bands nothing applies.
  EXPECT_EQ(xqTLRunaroundIntervalAt(g, 600, 610, &x0, &x1, nullptr, nullptr), 0);

  const std::string before = LineText(lines[0]) + " " + LineText(lines[1]);
  lines[0]->edited = 1;
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  std::string after;
  int narrowed = 0;
  for (XQTextLine* l = lines[0]; l && IndexOf(l, "Second") < 0; l = l->next) {
    if (l->count == 0) continue;
    if (!after.empty()) after += ' ';
    after += LineText(l);
    for (int i = 0; i < l->count; ++i) {
      if (xqTLIsControlChar(l->chars[i])) continue;
      EXPECT_LE(l->chars[i]->header.bbox.right, 148.5f) << LineText(l);
    }
    ++narrowed;
  }
  EXPECT_EQ(after, before);
  EXPECT_GT(narrowed, 2);
  xqSetDoRunaround(was);
}

TEST_F(EditTest, AnObjectTakesTheSideOfABandItCovers) {
  XQGalley* g = xqTLGalleyOf(galley);
  XQVisual* image = First(XQ_VIS_IMAGE);
  const XQRect box = g->group.header.bbox;
  struct Case {
    const char* name;
    XQRect region;
    int applies;
    float x0, x1;
  };
  const Case cases[] = {
      {"the whole band: insets unchanged", XQRect{720, 0, 660, 400}, 0, 0, 0},
      {"the left end: text right of it", XQRect{720, 0, 660, 100}, 1, 100, box.right},
      {"the right end: text left of it", XQRect{720, 150, 660, 400}, 1, box.left, 150},
      {"inside, more room right: text right of it", XQRect{720, box.left + 8, 660, box.left + 18}, 1, box.left + 18,
       box.right},
      {"below the line: nothing", XQRect{640, 0, 600, 100}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xqGalleyDropProfile(g, 0);
    ASSERT_EQ(xqPageComputeGalleyRunaround(g, image, c.region, 0), 0);
    float x0 = 0, x1 = 0;
    ASSERT_EQ(xqTLRunaroundInterval(lines[0], &x0, &x1, nullptr, nullptr), c.applies);
    if (!c.applies) continue;
    EXPECT_NEAR(x0, c.x0, 0.01);
    EXPECT_NEAR(x1, c.x1, 0.01);
  }
  // A line keeps limits of its own where an interval of 5 or more applies.
  const uint8_t was = xqSetDoRunaround(1);
  xqGalleyDropProfile(g, 0);
  ASSERT_EQ(xqPageComputeGalleyRunaround(g, image, XQRect{720, 0, 660, 100}, 0), 0);
  EXPECT_EQ(xqTLComputeRunaround(lines[0], lines[0]->baseline), 1);
  EXPECT_EQ(lines[0]->ownLimits, 1);
  EXPECT_NEAR(lines[0]->startX, 100, 0.01);
  xqGalleyDropProfile(g, 0);
  ASSERT_EQ(xqPageComputeGalleyRunaround(g, image, XQRect{720, 0, 660, box.right - 3}, 0), 0);
  EXPECT_EQ(xqTLComputeRunaround(lines[0], lines[0]->baseline), 0);  // 3 wide: stored, no limits of its own
  EXPECT_NEAR(lines[0]->startX, box.right - 3, 0.01);
  EXPECT_EQ(lines[0]->ownLimits, 1);
  xqGalleyDropProfile(g, 0);
  EXPECT_EQ(xqTLComputeRunaround(lines[0], lines[0]->baseline), 0);
  EXPECT_EQ(lines[0]->ownLimits, 0);
  xqSetDoRunaround(was);
  // A profile of fewer bands than the galley needs is refused.
  ASSERT_EQ(xqPageComputeGalleyRunaround(g, image, XQRect{720, 0, 660, 100}, 0), 0);
  g->runaroundCount = 1;
  EXPECT_EQ(xqPageComputeGalleyRunaround(g, image, XQRect{720, 0, 660, 100}, 0), 1);
  xqGalleyDropProfile(g, 0);
  EXPECT_FALSE(xqGalleyHasProfile(g));
}

TEST_F(EditTest, APagePassGivesGalleysProfilesAndDropsIndentsTheyMake) {
  // The picture moved into the galley, at the start of the first lines.
  XQVisual* image = First(XQ_VIS_IMAGE);
  ASSERT_NE(image, nullptr);
  const uint32_t oid = xqVisGetOID(page, image);
  XQSelect* sel = xqSelectOids(page, &oid, 1, 0);
  ASSERT_NE(sel, nullptr);
  XQMatrix move;
  move.e = -100;
  move.f = 180;
  ASSERT_EQ(xqSelectTransform(sel, &move, page, "move"), 0);
  xqSelectFree(sel);
  SDF::Obj* style = xqTLParaGetDict(lines[0], nullptr);
  ASSERT_NE(style, nullptr);
  style->PutNumber("StartIndent", 5);
  XQGalley* g = xqTLGalleyOf(galley);
  EXPECT_EQ(xqPageApplyRunaround(page, 10), 0);
  EXPECT_FALSE(xqGalleyHasProfile(g));  // the setting is off
  const uint8_t was = xqSetDoRunaround(1);
  EXPECT_EQ(xqPageApplyRunaround(page, 10), 0);
  xqSetDoRunaround(was);
  ASSERT_TRUE(xqGalleyHasProfile(g));
  float left = 0, right = 0;
  ASSERT_EQ(xqTLRunaroundInterval(lines[0], nullptr, nullptr, &left, &right), 1);
  EXPECT_NEAR(left, image->bbox.right + 12 - g->group.header.bbox.left, 0.01);  // right of it, 12 clear
  EXPECT_EQ(right, 0);
  EXPECT_EQ(style->FindObj("StartIndent")->GetNumber(), 0);
}

TEST(AutoFitSettingsTest, DefaultsDependOnTheFamily) {
  XQAutoFitSettings s;
  xqAutoFitInit(&s);
  EXPECT_FLOAT_EQ(s.minFontSize, 0.7f);
  EXPECT_FLOAT_EQ(s.maxFontSize, 5);
  EXPECT_EQ(s.onlyFitIfOverSet, 1);
  EXPECT_EQ(s.alignment, 'T');
  SDF::Dict none;
  xqAutoFitRead(&s, &none);
  EXPECT_EQ(s.minCharSpace, -35);
  EXPECT_EQ(s.maxCharSpace, 85);
  EXPECT_EQ(s.minWordSpace, -50);
  EXPECT_FLOAT_EQ(s.minLeading, 0.75f);
  EXPECT_FLOAT_EQ(s.maxLeading, 2);
  EXPECT_FLOAT_EQ(s.minFontSize, -3);
  EXPECT_FLOAT_EQ(s.maxFontSize, 3);
  SDF::Dict shrink;
  shrink.PutNumber("DoShrink", 1);
  shrink.PutNumber("MaxCharSpace", 20);
  xqAutoFitInit(&s);
  xqAutoFitRead(&s, &shrink);
  EXPECT_FLOAT_EQ(s.minFontSize, 0.7f);
  EXPECT_FLOAT_EQ(s.maxFontSize, 5);
  EXPECT_EQ(s.maxCharSpace, 20);
  EXPECT_EQ(s.minWordSpace, 0);
}

TEST_F(EditTest, StoredFitSettingsReadBackAsTheyWereGivenAndOneUndoTakesThemBack) {
  XQGalley* g = xqTLGalleyOf(galley);
  ASSERT_NE(g, nullptr);
  XQAutoFitSettings s;
  xqAutoFitInit(&s);
  s.doShrink = 1;
  s.shrinkFonts = 1;
  s.minFontSize = 0.8f;
  s.maxCharSpace = 20;
  s.alignment = 'C';
  const int steps = xqDocUndoCount(doc);
  ASSERT_EQ(xqAutoFitStore(&s, lines[1]), 0);
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  XQAutoFitSettings back;
  xqAutoFitLoad(&back, g);
  EXPECT_EQ(back.doShrink, 1);
  EXPECT_EQ(back.shrinkFonts, 1);
  EXPECT_FLOAT_EQ(back.minFontSize, 0.8f);
  EXPECT_FLOAT_EQ(back.maxFontSize, s.maxFontSize);
  EXPECT_EQ(back.maxCharSpace, 20);
  EXPECT_EQ(back.minCharSpace, s.minCharSpace);
  EXPECT_EQ(back.alignment, 'C');
  EXPECT_EQ(back.onlyFitIfOverSet, s.onlyFitIfOverSet);
  EXPECT_EQ(xqGalleyHasFontFit(g), g->id ? 3 : 0);
  // Keys equal to what the galley yields are not written.
  EXPECT_EQ(xqTLGalleyGetDict(g)->FindObj("DoLeading"), nullptr);
  ASSERT_EQ(xqDocUndo(doc), 0);
  xqAutoFitLoad(&back, g);
  EXPECT_EQ(back.doShrink, 0);
  EXPECT_EQ(xqTLGalleyGetDict(g)->FindObj("MaxCharSpace"), nullptr);
  EXPECT_EQ(xqAutoFitStore(nullptr, lines[0]), 0);
  EXPECT_EQ(xqAutoFitStore(&s, nullptr), 0);
}

TEST_F(EditTest, AnOversetGalleyShrinksItsTextToFitAndNoFurtherThanItsBound) {
  XQGalley* g = xqTLGalleyOf(galley);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(xqGalleyHasFontFit(g), 0);
  xqTLGalleyGetDict(g)->PutNumber("DoShrink", 1);
  ASSERT_NE(g->id, 0);
  EXPECT_EQ(xqGalleyHasFontFit(g), 3);
  const int32_t id = g->id;
  g->id = 0;  // a galley without an id is fitted by nobody
  EXPECT_EQ(xqGalleyHasFontFit(g), 0);
  g->id = id;
  EXPECT_EQ(xqGalleyHasFontFit(nullptr), 0);
  // The frame ends above the last line (its baseline is at 636).
  g->group.header.bbox.bottom = 645;
  const float size = reinterpret_cast<XQTextVisual*>(xqTLGetChar(lines[0], 0))->fontSize;
  ASSERT_EQ(xqTLAutoFitGalley(lines[0]), 0);
  const float scale = float(g->textScale);
  EXPECT_LT(scale, 1);
  EXPECT_GE(scale, 0.7f * 0.95f - 1e-4f);
  ASSERT_NE(xqTLGalleyGetDict(g)->FindObj("TS"), nullptr);
  // A whole number of 5 % steps.
  const double steps = std::log(scale) / std::log(0.95);
  EXPECT_NEAR(steps, std::round(steps), 1e-3);
  EXPECT_NEAR(reinterpret_cast<XQTextVisual*>(xqTLGetChar(lines[0], 0))->fontSize, size * scale, 1e-3);
  float lowest = 1e9f;
  for (XQTextLine* l = lines[0]; l; l = l->next) {
    if (l->count) lowest = std::min(lowest, l->bbox.bottom);
  }
  if (scale > 0.7f) {
    EXPECT_GE(lowest, 645 - 0.01f);
  }
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_FLOAT_EQ(reinterpret_cast<XQTextVisual*>(xqTLGetChar(lines[0], 0))->fontSize, size);
}

// The fit of an overset box takes the first of its 5 % steps down at which
// the text fits, or the floor: for each frame, the step it takes is known,
// the text fits there, and the same walk stopped one step short (its floor
// raised to that step) leaves the text overset.
TEST_F(EditTest, AnOversetGalleyTakesTheFirstStepDownThatFits) {
  struct Case {
    float bottom;  // the frame's foot; the last baseline stands at 636
    int steps;     // the step the fit takes
  };
  const Case cases[] = {{633, 1}, {635, 2}, {638, 3}, {640, 4}, {642, 5}, {645, 6}, {660, 7}, {690, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bottom);
    XQGalley* g = xqTLGalleyOf(galley);
    ASSERT_NE(g, nullptr);
    xqTLGalleyGetDict(g)->PutNumber("DoShrink", 1);
    g->group.header.bbox.bottom = c.bottom;
    const float at_first = xqTLAutoFitOverset(g);
    EXPECT_GT(at_first, 0.01f);
    ASSERT_EQ(xqTLAutoFitGalley(lines[0]), 0);
    const double scale = g->textScale;
    const int steps = int(std::lround(std::log(scale) / std::log(0.95)));
    EXPECT_EQ(steps, c.steps);
    EXPECT_NEAR(scale, std::pow(0.95, steps), 1e-6);
    // Above the floor the text fits where the walk stopped.
    if (scale > 0.7) {
      EXPECT_LE(xqTLAutoFitOverset(g), 0.01f);
    }
    ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_FLOAT_EQ(xqTLAutoFitOverset(g), at_first);
    if (steps >= 2) {
      // One step short: overset still.
      xqTLGalleyGetDict(g)->PutNumber("MinFontSize", std::pow(0.95, steps - 1) * 1.001);
      ASSERT_EQ(xqTLAutoFitGalley(lines[0]), 0);
      EXPECT_NEAR(g->textScale, std::pow(0.95, steps - 1), 1e-6);
      EXPECT_GT(xqTLAutoFitOverset(g), 0.01f);
      ASSERT_EQ(xqDocUndo(doc), 0);
      xqTLGalleyGetDict(g)->PutNumber("MinFontSize", 0.7);
    }
  }
}

// A fit that sets the text smaller leaves every character where its own
// matrix lays it out: its glyphs' places and its quad are those a layout
// from its pen gives, at each of the fit's steps.
TEST_F(EditTest, AShrunkGalleysCharactersStandWhereTheirMatricesLayThemOut) {
  for (const float bottom : {633.0f, 645.0f}) {
    SCOPED_TRACE(bottom);
    XQGalley* g = xqTLGalleyOf(galley);
    ASSERT_NE(g, nullptr);
    xqTLGalleyGetDict(g)->PutNumber("DoShrink", 1);
    g->group.header.bbox.bottom = bottom;
    ASSERT_EQ(xqTLAutoFitGalley(lines[0]), 0);
    ASSERT_LT(g->textScale, 1);
    int checked = 0;
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        if (xqTLIsControlChar(c) || !c->font || !c->string || c->string->length == 0) continue;
        const std::vector<XQChar> had(c->string->chars, c->string->chars + c->string->length);
        XQPoint quad[4];
        std::copy(c->header.quad, c->header.quad + 4, quad);
        XQMatrix m = xqMatrixFromArray(c->matrix);
        xqTextLayout(c, m);
        for (int32_t k = 0; k < c->string->length; ++k) {
          EXPECT_NEAR(c->string->chars[k].x0, had[size_t(k)].x0, 1e-3f);
          EXPECT_NEAR(c->string->chars[k].y0, had[size_t(k)].y0, 1e-3f);
          EXPECT_NEAR(c->string->chars[k].x1, had[size_t(k)].x1, 1e-3f);
        }
        for (int k = 0; k < 4; ++k) {
          EXPECT_NEAR(c->header.quad[k].x, quad[k].x, 1e-3f);
          EXPECT_NEAR(c->header.quad[k].y, quad[k].y, 1e-3f);
        }
        ++checked;
      }
    }
    EXPECT_GT(checked, 10);
    ASSERT_EQ(xqDocUndo(doc), 0);
  }
}

TEST_F(EditTest, AnUndersetGalleyEnlargesItsTextWhileItFits) {
  XQGalley* g = xqTLGalleyOf(galley);
  xqTLGalleyGetDict(g)->PutNumber("DoStretch", 1);
  // The frame reaches 40 points below the text.
  g->group.header.bbox.bottom = 595;
  ASSERT_EQ(xqTLAutoFitGalley(lines[0]), 0);
  EXPECT_GT(g->textScale, 1.04);
  EXPECT_LE(g->textScale, 5.0);
  float lowest = 1e9f;
  for (XQTextLine* l = lines[0]; l; l = l->next) {
    if (l->count) lowest = std::min(lowest, l->bbox.bottom);
  }
  EXPECT_GE(lowest, 595 - 0.01f);
}


TEST_F(EditTest, AJustifiedParagraphReflowsFlushToItsMeasure) {
  ASSERT_EQ(xqTLSetTextAlign(lines[0], 'F'), 0);
  const float measure = lines[0]->endX;
  XQTextSelection* s = Word(lines[0], "brown", true);
  ASSERT_EQ(xqTLSelectDelete(s), 0);
  xqTLSelectFree(s);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  // The first line took words from the second and ends at the measure;
  // the paragraph's last line keeps its natural width.
  EXPECT_EQ(LineText(lines[0]), "The quick fox jumps");
  EXPECT_NEAR(lines[0]->bbox.right, measure, 0.6);
  EXPECT_EQ(lines[0]->overflowFlag, 0);
  EXPECT_GE(lines[0]->wordSpaceRatio, 1.0f);
  XQTextLine* last = lines[0]->next;
  ASSERT_TRUE(xqTLEndsPara(last));
  EXPECT_LT(last->bbox.right, measure - 20);
}


TEST(SelectScaleTest, TheStrokeFactorIsTheScaleNearerToOne) {
  EXPECT_FLOAT_EQ(xqSelectStrokeFactor(2, 0.5f), 0.5f);
  EXPECT_FLOAT_EQ(xqSelectStrokeFactor(1.5f, 0.5f), 0.5f);  // as near: the vertical one
  EXPECT_FLOAT_EQ(xqSelectStrokeFactor(0.9f, 3), 0.9f);
}

TEST_F(EditTest, ARegionSelectsWhatLiesInsideItAndItsColourAndWidthChangeAsOneStep) {
  XQSelect* sel = xqSelectCreate(doc);
  // Around the blue square (200..240 x 400..440) but not the image above it.
  const XQRect region{450, 190, 390, 250};
  ASSERT_EQ(xqSelectInRegion(sel, page, &region, 0), 0);
  ASSERT_EQ(xqSelectCountLive(sel), 1);
  XQVisual* square = xqSelectFirst(sel);
  ASSERT_EQ(square->type, XQ_VIS_PATH);
  // Touching takes the galley too once the region reaches it.
  XQSelect* touch = xqSelectCreate(doc);
  const XQRect tall{705, 150, 390, 250};
  ASSERT_EQ(xqSelectInRegion(touch, page, &tall, 1), 0);
  EXPECT_GE(xqSelectCountLive(touch), 3);
  xqSelectFree(touch);
  XQColour green{};
  xqColourSetRGB24(&green, 0x00FF00);
  ASSERT_EQ(xqSelectSetColour(sel, &green, page, 1), 0);
  EXPECT_EQ(xqColourNear(page, &reinterpret_cast<XQPathVisual*>(square)->fillColour, 0, 255, 0), 1);
  ASSERT_EQ(xqSelectSetLineWidth(sel, 3, page), 0);
  EXPECT_FLOAT_EQ(reinterpret_cast<XQPathVisual*>(square)->lineWidth, 3);
  ASSERT_EQ(xqDocUndo(doc), 0);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(xqColourNear(page, &reinterpret_cast<XQPathVisual*>(square)->fillColour, 0, 0, 255), 1);
  EXPECT_NE(reinterpret_cast<XQPathVisual*>(square)->lineWidth, 3);
  // Toggling the square takes it out again.
  int removed = 0;
  ASSERT_EQ(xqSelectToggle(sel, square, page, &removed, 0), 0);
  EXPECT_EQ(removed, 1);
  EXPECT_EQ(xqSelectCountLive(sel), 0);
  xqSelectFree(sel);
}

TEST_F(EditTest, ARegionTakesWhatItTouchesOnlyUnderTheSettingAndDropsLinkPathsBesideOthers) {
  XQVisual* image = First(XQ_VIS_IMAGE);
  ASSERT_NE(image, nullptr);
  // A region across the blue square's left half: it touches, not holds.
  const XQRect across{420, 190, 390, 220};
  struct Case {
    uint8_t touching;
    int live;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}}) {
    xqSetSelectByTouching(c.touching);
    XQSelect* sel = xqSelectCreate(doc);
    ASSERT_EQ(xqSelectInRect(sel, page, &across), 0);
    EXPECT_EQ(xqSelectCountLive(sel), c.live) << "touching " << int(c.touching);
    xqSelectFree(sel);
  }
  xqSetSelectByTouching(0);
  // The square made a link path: not selectable by itself, and dropped
  // from a selection that holds other objects too.
  const XQRect both{545, 190, 390, 250};
  XQSelect* sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectInRect(sel, page, &both), 0);
  ASSERT_EQ(xqSelectCountLive(sel), 2);
  XQVisual* square = nullptr;
  for (XQVisual* o : sel->objects) {
    if (o && o->type == XQ_VIS_PATH) square = o;
  }
  ASSERT_NE(square, nullptr);
  xqSelectFree(sel);
  xqVisSetPathLinkFlags(square, 1);
  EXPECT_EQ(xqVisPathLinkFlags(square), 1);
  EXPECT_FALSE(xqVisIsSelectable(page, square));
  sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectInRect(sel, page, &both), 0);
  EXPECT_EQ(xqSelectCountLive(sel), 1);
  EXPECT_EQ(xqSelectFirst(sel), image);
  xqSelectFree(sel);
  xqSetLinkedPathsSelectable(1);
  sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectInRect(sel, page, &both), 0);
  EXPECT_EQ(std::count(sel->objects.begin(), sel->objects.end(), square), 0);
  EXPECT_EQ(xqSelectFirst(sel), image);
  xqSelectFree(sel);
  // A selection of the link path alone keeps it.
  const XQRect square_only{450, 190, 390, 250};
  sel = xqSelectCreate(doc);
  ASSERT_EQ(xqSelectInRect(sel, page, &square_only), 0);
  EXPECT_EQ(xqSelectFirst(sel), square);
  xqSelectFree(sel);
  xqSetLinkedPathsSelectable(0);
  xqVisSetPathLinkFlags(square, 0);
}

TEST_F(EditTest, AnImageKnowsItsPlacementNameAndResolution) {
  XQVisual* image = First(XQ_VIS_IMAGE);
  ASSERT_NE(image, nullptr);
  auto* iv = reinterpret_cast<XQImageVisual*>(image);
  const float placed[6] = {100, 0, 0, 50, 10, 20};
  std::copy(placed, placed + 6, iv->matrix);
  xqImageComputeBounds(image);
  EXPECT_FLOAT_EQ(image->quad[1].x, 10);
  EXPECT_FLOAT_EQ(image->quad[1].y, 70);
  EXPECT_FLOAT_EQ(image->quad[2].x, 110);
  EXPECT_FLOAT_EQ(image->bbox.top, 70);
  EXPECT_FLOAT_EQ(image->bbox.left, 10);
  EXPECT_FLOAT_EQ(image->bbox.bottom, 20);
  EXPECT_FLOAT_EQ(image->bbox.right, 110);
  SDF::Obj* dict = xqImageGetDict(image);
  ASSERT_NE(dict, nullptr);
  dict->PutNumber("Width", 200);
  dict->PutNumber("Height", 80);
  float x = 0, y = 0, w = 0, h = 0;
  xqImageResolution(image, &x, &y, &w, &h);
  EXPECT_NEAR(x, 144, 1e-3);
  EXPECT_NEAR(y, 115.2, 1e-3);
  EXPECT_NEAR(w, 100.0 / 72, 1e-5);
  EXPECT_EQ(xqImageGetAlignH(image), 67);
  // Each caller has a name of its own.
  const std::string a = xqImageGetName(page, image, true);
  EXPECT_EQ(a, "(Im1)");
  EXPECT_EQ(xqImageGetName(page, image, false), "");
  dict->PutString("QestraName", "Logo");
  EXPECT_EQ(xqImageGetName(page, image, true), "Logo");
  EXPECT_EQ(a, "(Im1)");
}

TEST(PatternTest, ATilingPatternMovesWithItsObject) {
  SDF::Dict tiling;
  tiling.PutNumber("PatternType", 1);
  SDF::Obj* m = tiling.PutArray("Matrix");
  for (float v : {1.f, 0.f, 0.f, 1.f, 5.f, 5.f}) m->PushBackNumber(v);
  XQMatrix move;
  move.e = 10;
  ASSERT_EQ(xqPatternTransform(&tiling, move), 0);
  SDF::Obj* out = tiling.FindObj("Matrix");
  EXPECT_FLOAT_EQ(float(out->GetAt(4)->GetNumber()), 15);
  EXPECT_FLOAT_EQ(float(out->GetAt(5)->GetNumber()), 5);
  SDF::Dict shading;
  shading.PutNumber("PatternType", 2);
  SDF::Obj* sm = shading.PutArray("Matrix");
  for (float v : {1.f, 0.f, 0.f, 1.f, 5.f, 5.f}) sm->PushBackNumber(v);
  ASSERT_EQ(xqPatternTransform(&shading, move), 0);
  EXPECT_FLOAT_EQ(float(shading.FindObj("Matrix")->GetAt(4)->GetNumber()), 5);
}


// A LibreOffice document made from a generated Word file: justified
// paragraphs of several lines with a first-line indent.
class OfficeEditTest : public XqdTest {
protected:
  void Open() {
    path = std::string(KYV_TEST_DATA_DIR) + "/../Qestra/xqd/data/times.pdf";
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    lines = BuildLines(page);
    ASSERT_GE(lines.size(), 9u);
    const XQRect media = xqPageGetMediaBox(page);
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{media.top - 72, 72, 72, media.right - 72}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  }
  void TearDown() override {
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    page = nullptr;
    doc = nullptr;
    XqdTest::TearDown();
  }
  int IndexOf(XQTextLine* line, const std::string& word) {
    // Only single-space text: the line's characters are one to one.
    std::string text = " ";
    text += LineText(line);
    text += ' ';
    std::string needle = " ";
    needle += word;
    needle += ' ';
    const size_t at = text.find(needle);
    return at == std::string::npos ? -1 : int(at);
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
};

TEST_F(OfficeEditTest, AWordDeletedFromAJustifiedParagraphLeavesEveryOtherWordInOrder) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  // Round 0 deletes a word, round 1 deletes and undoes it, round 2 only
  // rewrites the galley: the undone page must read as the rewritten one.
  std::vector<LayoutLine> before, results[3];
  for (int round = 0; round < 3; ++round) {
    Open();
    if (round == 0) before = PdfToTextLines(path, 1);
    ASSERT_FALSE(before.empty());
    if (round < 2) {
      // "gathers" on the first line of the first paragraph, with its space.
      const int at = IndexOf(lines[0], "gathers");
      ASSERT_GT(at, 0) << LineText(lines[0]);
      XQTextSelection* s = xqTLSelectionFromPositions(lines[0], at, lines[0], at + 7);
      ASSERT_NE(s, nullptr);
      ichar* text = xqTLSelectGetText(s);
      ASSERT_EQ(test::Utf8(text), "gathers ");
      std::free(text);
      ASSERT_EQ(xqTLSelectDelete(s), 0);
      xqTLSelectFree(s);
      ASSERT_EQ(xqTLReflow(lines[0]), 0);
    }
    if (round == 1) {
      ASSERT_EQ(xqDocUndo(doc), 0);
    }
    if (round == 2) {
      for (XQTextLine* l : lines) ASSERT_EQ(xqTLShiftLine(l, 0, 0), 0);
    }
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_office_" +
                            std::to_string(round) + ".pdf";
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0);
    results[round] = PdfToTextLines(out, 1);
    TearDown();
    SetUp();
  }
  std::string want = AllWords(before);
  EXPECT_EQ(AllWords(results[1]), want);
  EXPECT_EQ(AllWords(results[2]), want);
  want.replace(want.find("gathers "), 8, "");
  EXPECT_EQ(AllWords(results[0]), want);
  // The second paragraph is untouched by the deletion.
  auto closing = [](const std::vector<LayoutLine>& ls) -> const test::Box* {
    for (const LayoutLine& l : ls) {
      if (test::JoinWords(l) == "A short closing line.") return &l.words[0];
    }
    return nullptr;
  };
  ASSERT_TRUE(closing(results[0]) && closing(results[2]));
  EXPECT_NEAR(closing(results[0])->xMin, closing(results[2])->xMin, 0.1);
  EXPECT_NEAR(closing(results[0])->yMin, closing(results[2])->yMin, 0.1);
  // Undone, every word stands where the rewritten page has it.
  ASSERT_EQ(results[1].size(), results[2].size());
  for (size_t i = 0; i < results[2].size(); ++i) {
    ASSERT_EQ(results[1][i].words.size(), results[2][i].words.size()) << i;
    for (size_t k = 0; k < results[2][i].words.size(); ++k) {
      EXPECT_NEAR(results[1][i].words[k].xMin, results[2][i].words[k].xMin, 0.1) << results[2][i].words[k].text;
      EXPECT_NEAR(results[1][i].words[k].yMin, results[2][i].words[k].yMin, 0.1) << results[2][i].words[k].text;
    }
  }
}

// Lines written back without a change of their own stand where the file
// had them, kerned and justified as they were.
TEST_F(OfficeEditTest, AnUnchangedJustifiedGalleyIsWrittenWhereItStood) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  // Round 0 marks every line moved; round 1 reflows every paragraph.
  for (int round = 0; round < 2; ++round) {
  SCOPED_TRACE(round);
  Open();
  const std::vector<LayoutLine> before = PdfToTextLines(path, 1);
  if (round == 0) {
    for (XQTextLine* l : lines) ASSERT_EQ(xqTLShiftLine(l, 0, 0), 0);
  } else {
    for (XQTextLine* l : lines) xqTLMarkForReflow(l);
    ASSERT_EQ(xqTLReflow(lines[0]), 0);
  }
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_office_unchanged.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  const std::vector<LayoutLine> after = PdfToTextLines(out, 1);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(after[i].words.size(), before[i].words.size()) << i;
    for (size_t k = 0; k < before[i].words.size(); ++k) {
      const test::Box& was = before[i].words[k];
      const test::Box& now = after[i].words[k];
      EXPECT_EQ(now.text, was.text);
      EXPECT_NEAR(now.xMin, was.xMin, 0.01) << was.text;
      EXPECT_NEAR(now.xMax, was.xMax, 0.01) << was.text;
      EXPECT_NEAR(now.yMin, was.yMin, 0.01) << was.text;
    }
  }
  TearDown();
  SetUp();
  }
}

TEST_F(EditTest, ASoftHyphenLeavesAReflowedParagraphUnlessKeptAndALinkEndingOnItEndsBefore) {
  XQGalley* g = xqTLGalleyOf(galley);
  ASSERT_NE(g, nullptr);
  XQTextLine* line = LineWith("quick");
  ASSERT_NE(line, nullptr);
  const int at = IndexOf(line, "quick");
  XQTextVisual* k = line->chars[at + 4];
  XQTextVisual* c = line->chars[at + 3];
  SDF::Obj* attrs = xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict();
  attrs->PutNumber("SoftHyphen", 1);
  k->header.dict = attrs;
  ASSERT_TRUE(xqTextIsSoftHyphen(k));

  // Kept by the context, the character stays through a reflow.
  const uint8_t before = xqSetKeepSoftHyphens(1);
  EXPECT_EQ(xqKeepSoftHyphens(), 1);
  ASSERT_EQ(xqTLReflow(line), 0);
  EXPECT_GE(IndexOf(LineWith("quick"), "quick"), 0);
  xqSetKeepSoftHyphens(before);
  EXPECT_EQ(xqKeepSoftHyphens(), 0);

  // A link over the word, whose run ends on the soft hyphen.
  XQRect r = c->header.bbox;
  for (int i = at; i <= at + 4; ++i) {
    const XQRect& b = line->chars[i]->header.bbox;
    r = XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom), std::max(r.right, b.right)};
  }
  SDF::Obj* annots = xqPageGetDict(page)->PutArray("Annots");
  SDF::Obj* link = xqDocGetKyvDoc(doc)->GetSDFDoc()->CreateIndirectDict();
  link->PutName("Type", "Annot");
  link->PutName("Subtype", "Link");
  SDF::Obj* rect = link->PutArray("Rect");
  for (float v : {r.left, r.bottom, r.right, r.top}) rect->PushBackNumber(v);
  annots->PushBack(link);
  ASSERT_EQ(xqGalleyLoadTextAnnots(page, g), 0);
  ASSERT_EQ(g->textAnnotCount, 1);
  ASSERT_EQ(g->textAnnots[0].lastChar, k);

  // Without the setting the reflow takes it out, and the link ends on the
  // character before it.
  ASSERT_EQ(xqTLReflow(LineWith("quick")), 0);
  EXPECT_EQ(IndexOf(LineWith("quic"), "quick"), -1);
  ASSERT_NE(LineWith("quic"), nullptr);
  g->textAnnots[0].moved = 1;
  ASSERT_EQ(xqGalleyFinishTextAnnots(page, g), 0);
  ASSERT_GE(xqPageAnnotIndex(page, link), 0);
  SDF::Obj* fitted = link->FindObj("Rect");
  ASSERT_NE(fitted, nullptr);
  const float right = float(std::max(fitted->GetAt(0)->GetNumber(), fitted->GetAt(2)->GetNumber()));
  XQTextLine* now = LineWith("quic");
  const XQTextVisual* last = now->chars[IndexOf(now, "quic") + 3];
  EXPECT_NEAR(right, last->header.bbox.right, 0.05);
}

TEST_F(EditTest, AGalleysDictionaryStaysWritableAfterASave) {
  XQGalley* g = xqTLGalleyOf(galley);
  ASSERT_NE(g, nullptr);
  ASSERT_NE(xqTLGalleyGetDict(g), nullptr);
  xqDocSave(doc, (::testing::TempDir() + std::to_string(::getpid()) + "_xqd_edit_dict_1.pdf").c_str());
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  ASSERT_NE(dict, nullptr);
  EXPECT_TRUE(dict->IsDict());
  EXPECT_EQ(xqTLGalleySetNumber(g, "GalleyColumn", 1), 0);
  SDF::Obj* mark = xqTLGalleyGetDict(g)->FindObj("GalleyColumn");
  EXPECT_TRUE(mark && mark->IsNumber());
}

// Serves one font file for every request.
class FileFontProvider : public FontSupport::iFontProvider {
public:
  explicit FileFontProvider(std::string file) : m_file(std::move(file)) {}
  std::shared_ptr<FT::FreeTypeFace> GetFace(const FontSupport::FontDescription&, UInt32, UInt32) override {
    return FT::GetGlobalLibrary()->OpenFaceFromFile(StringRef(m_file.c_str()));
  }
  StringRef GetName() const override { return StringRef("File"); }

private:
  std::string m_file;
};

// The first save subsets a font the engine made and puts the subset in its
// place; the engine keeps writing with that font, so a second save (after
// a letter the first subset lacks) must neither read the old font's freed
// dictionary nor lose a glyph: both saves show every letter drawn.
TEST_F(EditTest, AMadeFontServesEverySaveAndEachSubsetHoldsItsLetters) {
  const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!std::ifstream(dejavu)) GTEST_SKIP() << "no DejaVu Sans";
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  xqFontProvidersInit(true);
  xqFontProvidersAdd(std::make_shared<FileFontProvider>(dejavu));
  XQFontRequest request;
  request.family = "DejaVu Sans";
  request.sansSerif = 1;
  PDF::YzvFont* made = xqGetYzvFontFromKyvFont(doc, request, "\xCE\xA9", "");
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->GetKind(), PDF::kYzvKindType0);

  XQTextLine* line = lines[3];
  const int end = line->count - 1;  // before the paragraph end
  // The box grows to the line the letters wrap to: held past its foot,
  // that line would draw nothing.
  ASSERT_EQ(xqTLGalleySetCanGrow(line, 1), 0);
  // Ω into the line, then the first save.
  ASSERT_EQ(xqTLInsertChar(line, end, 0x3A9, made, 12, nullptr, nullptr), 0);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  const std::string first = Save("xqd_edit_made_font_1.pdf");
  EXPECT_NE(AllWords(PdfToTextLines(first, 1)).find("\xCE\xA9"), std::string::npos);
  // Ж, which the first subset does not hold, then a second save; and a
  // third with nothing changed.
  ASSERT_EQ(xqTLInsertChar(line, end + 1, 0x416, made, 12, nullptr, nullptr), 0);
  ASSERT_EQ(xqTLReflow(lines[0]), 0);
  const std::string second = Save("xqd_edit_made_font_2.pdf");
  const std::string third = Save("xqd_edit_made_font_3.pdf");
  for (const std::string& out : {second, third}) {
    const std::vector<LayoutLine> after = PdfToTextLines(out, 1);
    const std::string words = AllWords(after);
    EXPECT_NE(words.find("\xCE\xA9\xD0\x96"), std::string::npos) << out << ": " << words;
    // Each letter draws: dark pixels inside its box.
    const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
    const test::Box* word = nullptr;
    for (const LayoutLine& l : after)
      for (const test::Box& w : l.words)
        if (w.text.find("\xD0\x96") != std::string::npos) word = &w;
    ASSERT_NE(word, nullptr) << out;
    // Ж is the word's last letter: its right part holds ink.
    const double left = word->xMax - 6, right = word->xMax;
    int dark = 0;
    for (int y = int(word->yMin); y <= int(word->yMax); ++y)
      for (int x = int(left); x <= int(right); ++x)
        if (r.Inside(x, y) && r.At(x, y)[0] < 128) ++dark;
    EXPECT_GT(dark, 4) << out << ": no ink where the letter added after the first save stands";
  }
  xqFontProvidersInit(true);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

class InsertUndoTest : public test::XqdTest {};

// Where every character of the chain stands: its line's number, its code
// and its start.
struct CharPlace {
  int line;
  uint32_t code;
  float x, y;
  bool operator==(const CharPlace& o) const {
    return line == o.line && code == o.code && std::fabs(x - o.x) < 0.01f && std::fabs(y - o.y) < 0.01f;
  }
};

std::vector<CharPlace> Places(XQTextLine* first) {
  std::vector<CharPlace> out;
  int n = 0;
  for (XQTextLine* l = first; l; l = l->next, ++n) {
    for (int i = 0; i < l->count; ++i) {
      const XQPoint at = xqTLCharStart(l->chars[i]);
      out.push_back({n, xqTLCharCode(l->chars[i]), at.x, at.y});
    }
  }
  return out;
}

// A justified paragraph of five lines: words inserted into its first line
// and the paragraph reflowed, one undo step after the other puts every
// character back on its line at its place.
TEST_F(InsertUndoTest, UndoingAnInsertAndItsReflowPutsEveryWordBack) {
  std::string content;
  const char* lines[] = {"The river runs past the old mill and", "under the stone bridge where the boats",
                         "wait for the evening tide to carry them", "out beyond the harbour wall and into",
                         "the open sea where the wind blows."};
  for (int k = 0; k < 5; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (" + lines[k] + ") Tj ET\n";
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  const std::string path = test::WriteTemp(
      "xqd_insert_undo.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream(content),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                     "/FirstChar 32 /LastChar 126 /Widths " + widths + " >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> built = test::BuildLines(page);
  ASSERT_EQ(built.size(), 5u);
  ASSERT_NE(xqTLGalleyCreate(built[0], XQRect{712, 72, 640, 306}, 0), nullptr);
  for (size_t k = 0; k + 1 < built.size(); ++k) xqTLAppendControl(built[k], kXQCharSyntheticSpace);
  xqTLAppendControl(built.back(), kXQCharParaEnd);
  xqTLSetTextAlign(built[0], 'F');
  XQTextLine* first = built[0];
  ASSERT_EQ(xqTLReflow(first), 0) << yzvErrorMessage();
  const std::vector<CharPlace> before = Places(first);
  const int steps = xqDocUndoCount(doc);
  // A few words, and enough for lines more than the frame holds.
  for (const std::u16string& words : {std::u16string(u"and the lane "),
                                     std::u16string(u"and the lane by the long grey wall of the churchyard where "
                                                    u"the old yews stand and the rooks call all day ")}) {
    ASSERT_EQ(xqTLInsertString(first, 4, reinterpret_cast<const ichar*>(words.data()), int(words.size()), nullptr,
                               0, nullptr, nullptr, nullptr, nullptr),
              0)
        << yzvErrorMessage();
    ASSERT_EQ(xqTLReflow(first), 0) << yzvErrorMessage();
    EXPECT_NE(Places(first), before);
    while (xqDocUndoCount(doc) > steps) ASSERT_EQ(xqDocUndo(doc), 0);
    EXPECT_EQ(Places(first), before);
  }
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

// Text put in at the end of a line that ends in a space made for a gap
// (a control, with no width of its own: the line goes on on the next)
// stands a space on from the last word: put where the space starts, the
// new word met the last one (a translation set at a line's end ran every
// word of a font with no space together so).
TEST_F(InsertUndoTest, TextPutInAfterASpaceMadeForAGapAtALinesEndStandsASpaceOn) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  const std::string path = test::WriteTemp(
      "xqd_insert_after_gap.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream("BT /F1 10 Tf 72 700 Td (Alpha bravo) Tj ET\n"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                     "/FirstChar 32 /LastChar 126 /Widths " + widths + " >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> built = test::BuildLines(page);
  ASSERT_EQ(built.size(), 1u);
  XQTextLine* line = built[0];
  xqTLAppendControl(line, kXQCharSyntheticSpace);
  ASSERT_GT(line->count, 1);
  const XQTextVisual* last_letter = line->chars[line->count - 2];
  const float word_end = xqPageToDisplay(page, xqTLCharEnd(last_letter)).x;
  const std::u16string more = u"charlie";
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(line, line->count, reinterpret_cast<const ichar*>(more.data()), int(more.size()), nullptr,
                             0, nullptr, nullptr, &inserted, nullptr),
            0)
      << yzvErrorMessage();
  ASSERT_EQ(inserted, 7);
  const float start = xqPageToDisplay(page, xqTLCharStart(line->chars[line->count - 7])).x;
  // Courier 10: a space is 6 points.
  EXPECT_NEAR(start - word_end, 6.0f, 0.6f);
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

// The chain's text line by line, synthetic spaces read as spaces.
std::string ChainText(XQTextLine* first) {
  std::string out;
  for (XQTextLine* l = first; l; l = l->next) {
    ichar* text = xqTLGetStr(l);
    out += test::Utf8(text) + "|";
    std::free(text);
  }
  return out;
}

// The first character that stands elsewhere, or changed, or is missing
// or new; empty when every one stands where it stood.
std::string FirstMoved(const std::vector<CharPlace>& was, const std::vector<CharPlace>& now) {
  for (size_t i = 0; i < std::max(was.size(), now.size()); ++i) {
    if (i < was.size() && i < now.size() && was[i] == now[i]) continue;
    auto tell = [](const std::vector<CharPlace>& v, size_t k) {
      if (k >= v.size()) return std::string("none");
      return "line " + std::to_string(v[k].line) + " '" + char(v[k].code < 128 ? v[k].code : '?') + "' at " +
             std::to_string(v[k].x) + "," + std::to_string(v[k].y);
    };
    return "character " + std::to_string(i) + ": " + tell(was, i) + ", now " + tell(now, i);
  }
  return "";
}

// The line and index of the character at a position of the chain.
bool CharAt(XQTextLine* first, int pos, XQTextLine** line, int* index) {
  for (XQTextLine* l = first; l; l = l->next) {
    if (pos < l->count) {
      *line = l;
      *index = pos;
      return true;
    }
    pos -= l->count;
  }
  return false;
}

// A paragraph of five lines. Text inserted into its first line, the
// paragraph reflowed, then the same characters deleted and the paragraph
// reflowed again: every character is back on its line at its place. The
// insert pushes words down and the reflow breaks lines inside the inserted
// text; the delete takes away the space such a break fell on, and the text
// before and after the insert meets again with nothing between: a space
// made there would split the word the insert went into ("ri ver").
TEST_F(InsertUndoTest, DeletingWhatAnInsertAddedGivesTheParagraphBackAsItWas) {
  struct Case {
    const char* name;
    int pos;  // in "The river runs past the old mill and"
    std::u16string text;
    char align;
  };
  const std::u16string longer = u"in that working heading in pandoc that is working with vim and heading that is working ";
  const Case cases[] = {
      {"inside a word, a line's worth", 6, longer, 'L'},
      {"inside a word, justified", 6, longer, 'F'},
      {"at a word's start", 4, longer, 'F'},
      {"before a space", 3, u" and the lane by the long grey wall of the churchyard where the yews", 'L'},
      {"at the line's end", 36, u" and then along the lane by the wall", 'L'},
      {"a few words inside a word", 6, u"ver and ri", 'F'},
      {"hyphenated words", 6, u"well-known long-standing tide-washed sea-worn weather-beaten stone-built ", 'F'},
      // Wider than the measure: it carries "ri" over to a line of its own.
      {"a compound wider than a line", 6, u"well-known-long-standing-tide-washed-sea-worn-weather-beaten ", 'F'},
  };
  const char* lines[] = {"The river runs past the old mill and", "under the stone bridge where the boats",
                         "wait for the evening tide to carry them", "out beyond the harbour wall and into",
                         "the open sea where the wind blows."};
  std::string content;
  for (int k = 0; k < 5; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (" + lines[k] + ") Tj ET\n";
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  const std::string path = test::WriteTemp(
      "xqd_insert_delete.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream(content),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                     "/FirstChar 32 /LastChar 126 /Widths " + widths + " >>"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> built = test::BuildLines(page);
    ASSERT_EQ(built.size(), 5u);
    ASSERT_NE(xqTLGalleyCreate(built[0], XQRect{712, 72, 640, 306}, 0), nullptr);
    for (size_t k = 0; k + 1 < built.size(); ++k) xqTLAppendControl(built[k], kXQCharSyntheticSpace);
    xqTLAppendControl(built.back(), kXQCharParaEnd);
    xqTLSetTextAlign(built[0], c.align);
    XQTextLine* first = built[0];
    ASSERT_EQ(xqTLReflow(first), 0) << yzvErrorMessage();
    const std::string text = ChainText(first);
    const std::vector<CharPlace> before = Places(first);
    const int n = int(c.text.size());
    int inserted = 0;
    ASSERT_EQ(xqTLInsertString(first, c.pos, reinterpret_cast<const ichar*>(c.text.data()), n, nullptr, 0, nullptr,
                               nullptr, &inserted),
              0)
        << yzvErrorMessage();
    ASSERT_EQ(inserted, n);
    ASSERT_EQ(xqTLReflow(first), 0) << yzvErrorMessage();
    // The paragraph took more lines: the reflow broke inside what went in.
    const std::string grown = ChainText(first);
    EXPECT_GT(std::count(grown.begin(), grown.end(), '|'), 5) << grown;
    XQTextLine *a = nullptr, *b = nullptr;
    int ia = 0, ib = 0;
    ASSERT_TRUE(CharAt(first, c.pos, &a, &ia));
    ASSERT_TRUE(CharAt(first, c.pos + n - 1, &b, &ib));
    XQTextSelection* range = xqTLSelectionFromPositions(a, ia, b, ib);
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(xqTLSelectDelete(range), 0) << yzvErrorMessage();
    xqTLSelectFree(range);
    ASSERT_EQ(xqTLReflow(a), 0) << yzvErrorMessage();
    EXPECT_EQ(ChainText(first), text);
    EXPECT_EQ(FirstMoved(before, Places(first)), "");
    xqPageRelease(page);
    xqDocFree(doc);
  }
  std::remove(path.c_str());
}

// The first line's words are set apart by position alone, 3.33 pt where
// the font's space is 6 pt, and fill the measure with half a point to
// spare. An insert pushes its words down, a break falls between two of
// them, and the delete brings them back onto the first line: they meet
// with the gap the page set, and the last word still fits there.
TEST_F(InsertUndoTest, WordsAPositionedGapPartedMeetAgainWithThatGap) {
  struct Case {
    const char* name;
    int pos;  // in "Along the narrow towpath walkers pass old"
    char align;
  };
  const Case cases[] = {
      {"inside a word", 8, 'L'},
      {"at a word's start", 6, 'L'},
      {"inside a word, justified", 8, 'F'},
      {"inside the last word", 38, 'L'},
  };
  const std::u16string text = u"in that working heading in pandoc that is working with vim and heading that is working ";
  const char* words[] = {"Along", "the", "narrow", "towpath", "walkers", "pass", "old"};
  std::string content;
  double x = 72;
  for (const char* w : words) {
    char at[64];
    std::snprintf(at, sizeof at, "%.3f 700", x);
    content += std::string("BT /F1 10 Tf ") + at + " Td (" + w + ") Tj ET\n";
    x += 6.0 * double(std::strlen(w)) + 10.0 / 3;
  }
  const char* lines[] = {"mills by the weir where the boats", "wait for the evening tide to carry them",
                         "the open sea where the wind blows."};
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(688 - 12 * k) + " Td (" + lines[k] + ") Tj ET\n";
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  const std::string path = test::WriteTemp(
      "xqd_positioned_gap.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream(content),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                     "/FirstChar 32 /LastChar 126 /Widths " + widths + " >>"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> built = test::BuildLines(page);
    ASSERT_EQ(built.size(), 4u);
    ASSERT_NE(xqTLGalleyCreate(built[0], XQRect{712, 72, 640, 306}, 0), nullptr);
    for (size_t k = 0; k + 1 < built.size(); ++k) xqTLAppendControl(built[k], kXQCharSyntheticSpace);
    xqTLAppendControl(built.back(), kXQCharParaEnd);
    xqTLSetTextAlign(built[0], c.align);
    XQTextLine* first = built[0];
    ASSERT_EQ(xqTLReflow(first), 0) << yzvErrorMessage();
    const std::string was = ChainText(first);
    // The file's first line stands whole: its words fit with their gaps.
    ASSERT_EQ(was.rfind("Along the narrow towpath walkers pass old", 0), 0u) << was;
    const std::vector<CharPlace> before = Places(first);
    const int n = int(text.size());
    int inserted = 0;
    ASSERT_EQ(xqTLInsertString(first, c.pos, reinterpret_cast<const ichar*>(text.data()), n, nullptr, 0, nullptr,
                               nullptr, &inserted),
              0)
        << yzvErrorMessage();
    ASSERT_EQ(inserted, n);
    ASSERT_EQ(xqTLReflow(first), 0) << yzvErrorMessage();
    XQTextLine *a = nullptr, *b = nullptr;
    int ia = 0, ib = 0;
    ASSERT_TRUE(CharAt(first, c.pos, &a, &ia));
    ASSERT_TRUE(CharAt(first, c.pos + n - 1, &b, &ib));
    XQTextSelection* range = xqTLSelectionFromPositions(a, ia, b, ib);
    ASSERT_NE(range, nullptr);
    ASSERT_EQ(xqTLSelectDelete(range), 0) << yzvErrorMessage();
    xqTLSelectFree(range);
    ASSERT_EQ(xqTLReflow(a), 0) << yzvErrorMessage();
    EXPECT_EQ(ChainText(first), was);
    EXPECT_EQ(FirstMoved(before, Places(first)), "");
    xqPageRelease(page);
    xqDocFree(doc);
  }
  std::remove(path.c_str());
}

// "Officers are here" with "ffi" one glyph ("m", 10 pt wide at 12) and
// the file's stand-in space for its further letters, as wide as the glyph,
// set back over its whole box: "cers" follows at the glyph's end. A word
// inserted at the line's start has the reflow set the line anew: the
// stand-in takes no room, and "cers" follows the ligature as the page set
// it (read one by one, the glyph took its width and the stand-in its own).
TEST_F(InsertUndoTest, ALigaturesStandInTakesNoRoomWhenItsLineIsSetAnew) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /L def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n"
      "1 beginbfchar <6D> <006600660069> endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n";
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += c == 32 || c == 'm' ? " 833" : " 600";
  widths += " ]";
  const std::string path = test::WriteTemp(
      "xqd_stand_in_relayout.pdf",
      test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     test::Stream("BT /F1 12 Tf 72 700 Td [(Om) 833 ( ) (cers are here)] TJ ET\n"),
                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths " +
                         widths + " /ToUnicode 6 0 R >>",
                     test::Stream(cmap)}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> built = test::BuildLines(page);
  ASSERT_EQ(built.size(), 1u);
  XQTextLine* line = built[0];
  ASSERT_NE(xqTLGalleyCreate(line, XQRect{712, 72, 640, 400}, 0), nullptr);
  xqTLAppendControl(line, kXQCharParaEnd);
  // The glyph, its stand-in and the "c" after them.
  int stand_in = -1;
  for (int i = 0; i < line->count && stand_in < 0; ++i) {
    if (xqTLCharCode(line->chars[i]) == 32) stand_in = i;
  }
  ASSERT_GE(stand_in, 2);
  ASSERT_TRUE(xqJIsLigatureStandIn(line, stand_in));
  XQTextVisual* glyph = line->chars[stand_in - 1];
  XQTextVisual* space = line->chars[stand_in];
  XQTextVisual* after = line->chars[stand_in + 1];
  ASSERT_EQ(xqTLCharCode(after), uint32_t('c'));
  const float width = xqTLCharEnd(glyph).x - xqTLCharStart(glyph).x;
  ASSERT_NEAR(width, 10.0f, 0.01f);
  ASSERT_NEAR(xqTLCharStart(after).x - xqTLCharStart(glyph).x, width, 0.01f);
  const std::u16string text = u"Now ";
  int inserted = 0;
  ASSERT_EQ(xqTLInsertString(line, 0, reinterpret_cast<const ichar*>(text.data()), int(text.size()), nullptr, 0,
                             nullptr, nullptr, &inserted),
            0)
      << yzvErrorMessage();
  ASSERT_EQ(xqTLReflow(line), 0) << yzvErrorMessage();
  EXPECT_GT(xqTLCharStart(glyph).x - 72, 10.0f);  // the line was set anew, a word before the glyph
  EXPECT_NEAR(xqTLCharStart(after).x - xqTLCharStart(glyph).x, width, 0.01f);
  // The stand-in keeps its place in the glyph's box.
  EXPECT_NEAR(xqTLCharStart(space).x, xqTLCharStart(glyph).x, 0.01f);
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Five lines of one paragraph at one pitch; the second line carries a
// small raised footnote mark, so its leading reads as a distance where the
// others read as a multiple of their size.
std::string FootnoteMarkPdf() {
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (one two three four five six) Tj\n"
      "0 -13 Td (seven eight 2007.) Tj /F1 6 Tf 3 Ts (1) Tj /F1 10 Tf 0 Ts ( nine ten) Tj\n"
      "0 -13 Td (eleven twelve thirteen fourteen) Tj\n"
      "0 -13 Td (fifteen sixteen seventeen) Tj\n"
      "0 -13 Td (eighteen nineteen) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// A line with a footnote mark keeps its paragraph whole: the lines after it
// stand at the same pitch, so no paragraph end is inferred from the change
// between a distance and a multiple of the size.
TEST_F(GalleyWriteTest, AFootnoteMarkDoesNotEndTheParagraphAtTheLineAfterIt) {
  const std::string path = WriteTemp("xqd_edit_footnote.pdf", FootnoteMarkPdf());
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = BuildLines(page, 4.0f);
  ASSERT_EQ(lines.size(), 5u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{710, 60, 640, 290}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  int ends = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (xqTLEndsPara(lines[i])) {
      ++ends;
      EXPECT_EQ(i, lines.size() - 1) << "paragraph end after line " << i;
    }
  }
  EXPECT_EQ(ends, 1);
  xqPageRelease(page);
  xqDocFree(doc);
}

// A real change of pitch in the same text still ends a paragraph.
TEST_F(GalleyWriteTest, AWiderLineGapAfterAFootnoteMarkStillEndsTheParagraph) {
  std::string content =
      "BT /F1 10 Tf 72 700 Td (one two three four five six) Tj\n"
      "0 -13 Td (seven eight 2007.) Tj /F1 6 Tf 3 Ts (1) Tj /F1 10 Tf 0 Ts ( nine ten) Tj\n"
      "0 -13 Td (eleven twelve thirteen fourteen) Tj\n"
      "0 -13 Td (fifteen sixteen seventeen) Tj\n"
      "0 -20 Td (eighteen nineteen) Tj\n"
      "0 -13 Td (twenty twentyone) Tj ET\n";
  const std::string pdf = MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                                   "/Resources << /Font << /F1 5 0 R >> >> >>",
                                   Stream(content),
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  const std::string path = WriteTemp("xqd_edit_footnote_gap.pdf", pdf);
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = BuildLines(page, 4.0f);
  ASSERT_EQ(lines.size(), 6u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{710, 60, 620, 290}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(xqTLEndsPara(lines[i]), i == 3) << "line " << i;
  xqPageRelease(page);
  xqDocFree(doc);
}


// A line of blanks between two blocks of text parts them, as an empty line
// does, though the pitch runs on through it.
TEST_F(GalleyWriteTest, ALineOfBlanksEndsTheParagraphAboveIt) {
  std::string content =
      "BT /F1 12 Tf 72 700 Td 13 TL (one two three four) Tj\n"
      "T* (five six seven eight) Tj\n"
      "T* (  ) Tj\n"
      "T* (nine ten eleven) Tj\n"
      "T* (twelve thirteen) Tj ET\n";
  const std::string pdf = MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                                   "/Resources << /Font << /F1 5 0 R >> >> >>",
                                   Stream(content),
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
  const std::string path = WriteTemp("xqd_edit_blank_line.pdf", pdf);
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 5u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{715, 60, 640, 290}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  EXPECT_FALSE(xqTLEndsPara(lines[0]));
  EXPECT_TRUE(xqTLEndsPara(lines[1]));
  EXPECT_FALSE(xqTLEndsPara(lines[3]));
  EXPECT_TRUE(xqTLEndsPara(lines[4]));
  xqPageRelease(page);
  xqDocFree(doc);
}

// A page whose resources come from the page tree: a picture and a line of
// text, the resources on the Pages node only.
std::string InheritedResourcesPdf() {
  const std::string content =
      "q 40 0 0 40 200 700 cm /Im1 Do Q\n"
      "BT /F1 12 Tf 72 660 Td (one two three) Tj ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 "
                  "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 6 0 R >> >> >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R >>", Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
                  Stream(std::string(4, '\0'),
                         "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                         "/BitsPerComponent 8")});
}

// An edit on a page that inherits its resources keeps the picture and the
// fonts of what it does not rewrite: the paragraph styles the save adds
// must not leave the page a dictionary of its own that names nothing else.
TEST_F(GalleyWriteTest, AnEditOnAPageWithInheritedResourcesKeepsItsPictureAndFonts) {
  if (!ToolsAvailable()) GTEST_SKIP() << "pdftotext or qpdf missing";
  const std::string path = WriteTemp("xqd_edit_inherited.pdf", InheritedResourcesPdf());
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{680, 60, 640, 290}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
  XQTextSelection* one = xqTLSelectionFromPositions(lines[0], 0, lines[0], 2);
  ASSERT_NE(one, nullptr);
  XQColour red{};
  xqColourSetRGB24(&red, 0xFF0000);
  ASSERT_EQ(xqTLSelectSetColour(one, &red, 0), 0);
  xqTLSelectFree(one);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_edit_inherited_out.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  xqPageRelease(page);
  xqDocFree(doc);
  EXPECT_EQ(AllWords(PdfToTextLines(out, 1)), "one two three");
  // The picture is still drawn: its pixels are black where it stands.
  const testing::RenderedPage r = testing::RenderFirstPage(ReadAll(out));
  ASSERT_TRUE(r.Inside(220, 80));
  EXPECT_LT(int(r.At(220, 80)[0]), 64) << "the picture is gone";
  // No text of the page falls back to a stand-in font.
  const std::string fonts = testing::RunCommand("pdffonts " + test::ShellQuote(out) + " 2>/dev/null");
  EXPECT_NE(fonts.find("Times-Roman"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find("Helvetica"), std::string::npos) << fonts;
}
}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// The chain's characters, every one by its code, the stretching mark too.
std::u16string ChainCodes(XQTextLine* first) {
  std::u16string out;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < 100; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) out += char16_t(xqTLCharCode(l->chars[i]));
    out += u'|';
  }
  return out;
}

using StretchMarkUndoTest = test::XqdTest;

// A right-to-left paragraph whose producer stretched a word with a mark:
// the paragraph set again after a letter went in drops the mark, and that
// belongs to the insertion's one step. One undo brings the text back as
// it stood, its mark with it; a redo takes the edit again.
TEST_F(StretchMarkUndoTest, StretchMarksDroppedByTheReflowGoInTheEditsOneStep) {
  const std::vector<std::u16string> words = {
      u"\u0643\u062A\u0628", u"\u0633\u0645\u0643", u"\u0628\u064A\u062A", u"\u0644\u0628\u0646",
      u"\u0634\u0645\u0633", u"\u064A\u0644\u0639\u0628", u"\u0639\u0646\u0628",
  };
  const std::string path = test::WriteTemp("xqd_stretched_arabic.pdf", test::ArabicParagraphPdf(words, 24, 1));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  const std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_FALSE(lines.empty());
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 50, 600, 560}, 0), nullptr);
  XQTextLine* first = lines[0];
  const std::u16string before = ChainCodes(first);
  ASSERT_NE(before.find(u'('), std::u16string::npos) << test::Utf8(before.c_str());
  // A letter into the first word (as shown, the line's last).
  const int at = first->count - 2;
  ASSERT_GT(at, 0);
  const std::u16string letter = u"\u0628";
  int inserted = 0;
  const int steps = xqDocUndoCount(doc);
  ASSERT_EQ(xqTLInsertString(first, at, letter.data(), 1, nullptr, 0, nullptr, nullptr, &inserted), 0)
      << yzvErrorMessage();
  ASSERT_EQ(inserted, 1);
  ASSERT_NE(xqTLReflowPara(first), nullptr) << yzvErrorMessage();
  const std::u16string after = ChainCodes(first);
  EXPECT_EQ(after.find(u'('), std::u16string::npos) << test::Utf8(after.c_str());
  EXPECT_EQ(xqDocUndoCount(doc), steps + 1);
  ASSERT_EQ(xqDocUndo(doc), 0);
  EXPECT_EQ(ChainCodes(first), before);
  ASSERT_EQ(xqDocRedo(doc), 0);
  EXPECT_EQ(ChainCodes(first).find(u'('), std::u16string::npos);
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

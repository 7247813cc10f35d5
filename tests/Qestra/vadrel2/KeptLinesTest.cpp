// A save after an edit writes again only the paragraphs the edit changed:
// the paragraphs of the galley whose lines all still stand as read stay in
// the file's content as they were, and the page reads, draws, edits and
// exports as it does when the whole galley is written again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FindFixture.h"
#include "support/PdfText.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {
namespace {

using test::PdfWordBoxes;
using test::WordBox;

bool KeptTools() { return test::ToolOnPath("pdftotext") && test::ToolOnPath("qpdf"); }

std::string KeptTemp(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_kept_" + name;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A page of two paragraphs set line by line, each line a text object of its
// own, in a monospaced font of 600 units at 10 points (6 points a letter).
// Replacing "needle" by "pin" shortens the second line only: the long word
// starting the third cannot move up into the room it leaves. The second
// paragraph stays as it stands.
const char* const kLines[] = {
    "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo",
    "lima needle november oscar papa quebec romeo sierra tango uniform",
    "extraordinarily victor whiskey xray yankee zulu alpha bravo charlie",
    "delta echo foxtrot.",
    "golf hotel india juliet kilo lima mike november oscar papa quebec",
    "romeo sierra tango uniform victor whiskey xray yankee zulu alpha",
    "bravo charlie delta.",
};

// A one-page file drawing `content` in Courier (F1).
std::string CourierPdf(const std::string& content) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
       "/LastChar 126 /Widths " + widths + " >>"});
}

// The baseline of the fixture's line `i`.
int SavedLineY(int i) {
  int y = 700;
  for (int k = 0; k < i; ++k) y -= k == 3 ? 24 : 12;
  return y;
}

std::string LinesPdf() {
  std::string content;
  float y = 700;
  for (int i = 0; i < 7; ++i) {
    content += "BT /F1 10 Tf 72 " + std::to_string(int(y)) + " Td (" + kLines[i] + ") Tj ET\n";
    y -= i == 3 ? 24 : 12;
  }
  return CourierPdf(content);
}

int64_t ReplaceAll(GalleySession& s, const char16_t* from, const char16_t* to, bool undoable = false) {
  YzvFind* find = yzvFindCreate(s.doc, from, 1, 1);
  if (!find) return -1;
  yzvFindSetRange(find, 0, 0);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  xqReplaceInfoSetText(info, to);
  info->neverUndone = !undoable;
  const int status = yzvReplaceAlterText(find, info);
  const int64_t count = status == 0 ? int64_t(xqReplaceInfoChangeCount(info)) : -1;
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  return count;
}

// Every line of the first page's galleys flagged changed: the save writes
// each galley again whole, as it did before lines were kept.
void MarkWholeGalleysChanged(GalleySession& s) {
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  std::vector<XQVisual*>* list = xqPageGalleyList(page->engine);
  ASSERT_NE(list, nullptr);
  ASSERT_FALSE(list->empty());
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header; l = l->next) {
      xqTLMarkChanged(l);
    }
  }
  yzvPageRelease(page);
}

// The galleys Begin Edit makes of the file's first page: each as its id and
// its lines' texts, a paragraph's end marked.
std::vector<std::string> GalleysRead(const std::string& pdf) {
  std::vector<std::string> out;
  GalleySession s;
  EXPECT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  if (!page) return out;
  int32_t boxes = 0;
  EXPECT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
  if (std::vector<XQVisual*>* list = xqPageGalleyList(page->engine)) {
    for (XQVisual* v : *list) {
      XQGalley* g = xqTLGalleyOf(v);
      if (!g) continue;
      std::string text = "galley " + std::to_string(g->id) + ":";
      for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
        ichar* line = xqTLGetStr(l);
        const std::u16string wide = line ? std::u16string(line) : std::u16string();
        std::free(line);
        text += " [" + yzvUtf16ToUtf8(wide.data(), wide.size()) + (xqTLEndsPara(l) ? "|P" : "") + "]";
      }
      out.push_back(text);
    }
  }
  yzvPageRelease(page);
  return out;
}

// The kept lines' text objects, as the file set them, stand in the saved
// content: "72 <y> Td" with the line's own string after it.
int LinesAsTheFileSetThem(const std::string& pdf) {
  const std::string qdf = pdf + ".qdf";
  if (std::system(("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "' 2>/dev/null").c_str()) != 0) {
    return -1;
  }
  const std::string text = ReadAll(qdf);
  std::remove(qdf.c_str());
  int found = 0;
  float y = 700;
  for (int i = 0; i < 7; ++i) {
    const size_t at = text.find("72 " + std::to_string(int(y)) + " Td");
    const size_t next = text.find("ET", at);
    if (at != std::string::npos && text.find(std::string("(") + kLines[i] + ")", at) < next) ++found;
    y -= i == 3 ? 24 : 12;
  }
  return found;
}

// The translation units of an export: each unit's opening tag and source
// (the styles' comments say how the text was set, which a rewrite sets
// its own way).
std::string Units(const std::string& xliff) {
  std::string out;
  for (size_t at = xliff.find("<trans-unit "); at != std::string::npos; at = xliff.find("<trans-unit ", at + 1)) {
    const size_t end = xliff.find("</source>", at);
    if (end == std::string::npos) break;
    out += xliff.substr(at, end - at) + "\n";
  }
  return out;
}

struct Saved {
  std::string kept, whole;
};

// The fixture with "needle" replaced, saved as a commit keeps lines and as
// one that writes the galleys whole.
Saved SaveBothWays(const std::string& name) {
  const std::string in = KeptTemp(name + ".pdf");
  std::ofstream(in, std::ios::binary) << LinesPdf();
  Saved out{KeptTemp(name + "_kept.pdf"), KeptTemp(name + "_whole.pdf")};
  for (int whole = 0; whole < 2; ++whole) {
    GalleySession s;
    EXPECT_EQ(s.Open(in), 0) << yzvErrorMessage();
    EXPECT_EQ(ReplaceAll(s, u"needle", u"pin"), 1) << yzvErrorMessage();
    if (whole) MarkWholeGalleysChanged(s);
    EXPECT_EQ(yzvSaveDocumentAs(s.doc, whole ? out.whole : out.kept), 0) << yzvErrorMessage();
  }
  std::remove(in.c_str());
  return out;
}

std::string Boxes(const std::vector<WordBox>& words) {
  std::string out;
  for (const WordBox& w : words) {
    char line[160];
    std::snprintf(line, sizeof line, "%s %.2f %.2f %.2f %.2f\n", w.text.c_str(), w.xMin, w.yMin, w.xMax, w.yMax);
    out += line;
  }
  return out;
}

TEST(KeptLinesTest, OnlyTheChangedParagraphIsWrittenAgainAndThePageShowsAsAWholeRewriteShowsIt) {
  if (!KeptTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const Saved saved = SaveBothWays("show");
  // The second paragraph's three lines stand as the file set them; written
  // whole, none.
  EXPECT_EQ(LinesAsTheFileSetThem(saved.kept), 3);
  EXPECT_EQ(LinesAsTheFileSetThem(saved.whole), 0);
  const std::string text = test::PdfText(saved.kept);
  EXPECT_NE(text.find("lima pin november"), std::string::npos) << text;
  EXPECT_EQ(text.find("needle"), std::string::npos) << text;
  EXPECT_EQ(text, test::PdfText(saved.whole));
  // Every word drawn once, in the same box.
  EXPECT_EQ(Boxes(PdfWordBoxes(saved.kept)), Boxes(PdfWordBoxes(saved.whole)));
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + saved.kept + "' >/dev/null 2>&1").c_str())), 0);
  std::remove(saved.kept.c_str());
  std::remove(saved.whole.c_str());
}

// The galley's mark goes before its first kept line and the paragraph marks
// before the lines they open: read again, the page gives the galleys, ids
// and paragraphs a whole rewrite gives, and a translation export the same
// units.
TEST(KeptLinesTest, ReadAgainThePageGivesTheGalleysParagraphsAndUnitsOfAWholeRewrite) {
  if (!KeptTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const Saved saved = SaveBothWays("read");
  const std::vector<std::string> kept = GalleysRead(saved.kept), whole = GalleysRead(saved.whole);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept, whole);
  for (const std::string& g : kept) EXPECT_EQ(g.find("galley 0:"), std::string::npos) << g;
  std::string units_kept, units_whole;
  ASSERT_EQ(TranslateExportPdf(saved.kept, 0, -1, &units_kept), 0) << yzvErrorMessage();
  ASSERT_EQ(TranslateExportPdf(saved.whole, 0, -1, &units_whole), 0) << yzvErrorMessage();
  EXPECT_EQ(Units(units_kept), Units(units_whole));
  EXPECT_NE(Units(units_kept).find("lima pin november"), std::string::npos) << units_kept;
  std::remove(saved.kept.c_str());
  std::remove(saved.whole.c_str());
}

// Edits after the reopening reach a kept line and a rewritten one alike.
TEST(KeptLinesTest, ASecondReplaceInAKeptLineAndInARewrittenLineKeepsTheText) {
  // "mike" stands in the kept paragraph, "pin" in the one written again.
  if (!KeptTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const Saved saved = SaveBothWays("again");
  std::string texts[2];
  for (int whole = 0; whole < 2; ++whole) {
    GalleySession s;
    ASSERT_EQ(s.Open(whole ? saved.whole : saved.kept), 0) << yzvErrorMessage();
    EXPECT_EQ(ReplaceAll(s, u"mike", u"moth"), 1) << yzvErrorMessage();
    EXPECT_EQ(ReplaceAll(s, u"pin", u"nail"), 1) << yzvErrorMessage();
    const std::string out = KeptTemp(whole ? "again_whole2.pdf" : "again_kept2.pdf");
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
    texts[whole] = test::PdfText(out);
    std::remove(out.c_str());
  }
  EXPECT_NE(texts[0].find("lima nail november"), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find("lima moth november"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[0].find("mike"), std::string::npos) << texts[0];
  for (const char* word : {"alpha bravo charlie", "extraordinarily victor", "bravo charlie delta."}) {
    EXPECT_NE(texts[0].find(word), std::string::npos) << word << "\n" << texts[0];
  }
  EXPECT_EQ(texts[0], texts[1]);
  std::remove(saved.kept.c_str());
  std::remove(saved.whole.c_str());
}

// A replace in a table row whose grown cell took the room of the blanks
// after it, or was set smaller to fit its column, is undone whole: the
// page saved after the undo reads and stands as the file had it.
TEST(KeptLinesTest, UndoOfAGrownTableCellPutsItsBlanksAndSizeBack) {
  if (!KeptTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = KeptTemp("undo_row.pdf");
  std::ofstream(in, std::ios::binary)
      << CourierPdf("BT /F1 10 Tf 72 720 Td (Name                Amount              Date) Tj 0 -12 Td ( ) Tj "
                    "0 -12 Td (pear                12.50               01/02) Tj ET\n");
  const std::string original = Boxes(PdfWordBoxes(in));
  for (const char16_t* to : {u"12.50 EUR", u"12.50 plus a long note"}) {
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    ASSERT_EQ(ReplaceAll(s, u"12.50", to, true), 1) << yzvErrorMessage();
    const std::string edited = KeptTemp("undo_row_edited.pdf"), out = KeptTemp("undo_row_out.pdf");
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, edited), 0) << yzvErrorMessage();
    const std::vector<WordBox> grown = PdfWordBoxes(edited);
    ASSERT_FALSE(grown.empty());
    EXPECT_NEAR(grown.back().xMin, 312, 0.05) << Boxes(grown);  // "01/02" at its column
    ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
    EXPECT_EQ(test::PdfText(out), test::PdfText(in));
    EXPECT_EQ(Boxes(PdfWordBoxes(out)), original);
    std::remove(edited.c_str());
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// A body whose box the page's analysis ends with the page number under it
// (one text object, the number set apart beside its footer): the replace
// grows the body a line, the number is put back where it stood, and the
// undo takes the page back whole, number and all.
TEST(KeptLinesTest, UndoOfABodyGrownDownToItsPageNumberPutsThePageBack) {
  if (!KeptTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = KeptTemp("undo_number.pdf");
  std::ofstream(in, std::ios::binary)
      << CourierPdf("BT /F1 10 Tf 72 250 Td\n"
                    "(The cat that lived by the old mill was known to all who passed by, for it) Tj 0 -12 TD\n"
                    "(sat each day on the wall by the gate and watched the carts going by. The cat) Tj 0 -12 TD\n"
                    "(knew whose cart it was, and the miller said the cat had come with the mill.) Tj 0 -25 TD\n"
                    "(In the evening the dog went down to the river and sat there until it was) Tj 0 -12 TD\n"
                    "(The road to the town ran past the mill and over the bridge, and the carts) Tj 0 -25 TD\n"
                    "(that took the flour to market went that way each morning before the sun) Tj 0 -12 TD\n"
                    "(was up. The drivers knew the road so well that they slept on the way there.) Tj 0 -34 TD\n"
                    "[(12)-3000(The Mill Papers)] TJ ET\n");
  const std::string original = Boxes(PdfWordBoxes(in));
  const auto number = [](const std::vector<WordBox>& words) {
    for (const WordBox& w : words) {
      if (w.text == "12") return w.yMin;
    }
    return -1.0;
  };
  const std::string edited = KeptTemp("undo_number_edited.pdf"), out = KeptTemp("undo_number_out.pdf");
  {
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    ASSERT_EQ(ReplaceAll(s, u"cat", u"kitten", true), 3) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, edited), 0) << yzvErrorMessage();
    const double was = number(PdfWordBoxes(in));
    ASSERT_GT(was, 0);
    EXPECT_NEAR(number(PdfWordBoxes(edited)), was, 0.1);
    EXPECT_NE(test::PdfText(edited).find("kitten"), std::string::npos);
  }
  GalleySession s;
  ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
  const int steps = xqDocUndoCount(s.doc->engine);
  ASSERT_EQ(ReplaceAll(s, u"cat", u"kitten", true), 3) << yzvErrorMessage();
  // Undone step by step, back to the file as it was read.
  ASSERT_GT(xqDocUndoCount(s.doc->engine), steps);
  while (xqDocUndoCount(s.doc->engine) > steps) ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
  ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
  EXPECT_EQ(test::PdfText(out), test::PdfText(in));
  EXPECT_EQ(Boxes(PdfWordBoxes(out)), original);
  std::remove(edited.c_str());
  std::remove(out.c_str());
  std::remove(in.c_str());
}

// Undone before the save, the replace leaves the page as the file had it;
// undone after a save that kept lines, the next save brings the old word
// back with every other word where it stood.
TEST(KeptLinesTest, UndoAfterTheEditRestoresThePage) {
  if (!KeptTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = KeptTemp("undo.pdf");
  std::ofstream(in, std::ios::binary) << LinesPdf();
  const std::string original = Boxes(PdfWordBoxes(in));
  for (int saved_first = 0; saved_first < 2; ++saved_first) {
    SCOPED_TRACE(saved_first);
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    ASSERT_EQ(ReplaceAll(s, u"needle", u"pin", true), 1) << yzvErrorMessage();
    const std::string first = KeptTemp("undo_first.pdf"), out = KeptTemp("undo_out.pdf");
    if (saved_first) {
      ASSERT_EQ(yzvSaveDocumentAs(s.doc, first), 0) << yzvErrorMessage();
      EXPECT_NE(test::PdfText(first).find("lima pin november"), std::string::npos);
    }
    ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
    EXPECT_EQ(test::PdfText(out), test::PdfText(in));
    EXPECT_EQ(Boxes(PdfWordBoxes(out)), original);
    std::remove(first.c_str());
    std::remove(out.c_str());
  }
  std::remove(in.c_str());
}

// One text object draws an edited line and then the first letter of a line
// left alone, whose other letters a second object draws: "u" then "pper".
std::string SharedObjectPdf() {
  const std::string content =
      "BT /F1 10 Tf 72 700 Td (the cat sat on the mat and the dog sat by the door) Tj 0 -100 Td (u) Tj ET\n"
      "BT /F1 10 Tf 78 600 Td (pper words stand here) Tj ET\n";
  return CourierPdf(content);
}

// The page's text in the order its content draws it.
std::string TextInContentOrder(const std::string& pdf) {
  const std::string txt = pdf + ".raw.txt";
  if (std::system(("pdftotext -raw '" + pdf + "' '" + txt + "' 2>/dev/null").c_str()) != 0) return "";
  const std::string text = ReadAll(txt);
  std::remove(txt.c_str());
  return text;
}

// The edited line is written where it stood in the shared object, which
// ends before it and begins again for the "u": the untouched line's letters
// follow each other in the content as they did, and read as one word.
TEST(KeptLinesTest, AnUntouchedLineSharingATextObjectWithAnEditedOneKeepsItsOrderInTheContent) {
  if (!KeptTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = KeptTemp("shared.pdf"), out = KeptTemp("shared_out.pdf");
  std::ofstream(in, std::ios::binary) << SharedObjectPdf();
  ASSERT_NE(TextInContentOrder(in).find("upper words"), std::string::npos) << TextInContentOrder(in);
  {
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    ASSERT_EQ(ReplaceAll(s, u"the", u"THE"), 4) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, out), 0) << yzvErrorMessage();
  }
  const std::string text = TextInContentOrder(out);
  EXPECT_NE(text.find("upper words stand here"), std::string::npos) << text;
  EXPECT_NE(text.find("THE cat sat on THE mat and THE dog sat by THE door"), std::string::npos) << text;
  // Each word once, where it stood.
  const std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(out);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(after[k].text, before[k].text == "the" ? "THE" : before[k].text);
    EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.01) << before[k].text;
    EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.01) << before[k].text;
  }
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + out + "' >/dev/null 2>&1").c_str())), 0);
  std::remove(in.c_str());
  std::remove(out.c_str());
}


// ---- Lines drawn in saves of their own ----

// The fixture's lines, each drawn in a save of its own that sets its fill
// colour (dark blue) before its text object; with `square`, the save of
// the second paragraph's first line also paints a small square before its
// text object.
std::string SavedLinePart(int i, bool square) {
  const int y = SavedLineY(i);
  std::string part = " 0 0 0.6 rg\n";
  if (square && i == 4) part += "60 " + std::to_string(y) + " 6 6 re f\n";
  return part + "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + kLines[i] + ") Tj ET\nQ";
}

std::string SavedLinesPdf(bool square) {
  std::string content;
  for (int i = 0; i < 7; ++i) content += "q" + SavedLinePart(i, square) + "\n";
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
       "/LastChar 126 /Widths " + widths + " >>"});
}

// The page's content as qpdf gives it decoded.
std::string DecodedContent(const std::string& pdf) {
  const std::string qdf = pdf + ".qdf";
  if (std::system(("qpdf --qdf --object-streams=disable '" + pdf + "' '" + qdf + "' 2>/dev/null").c_str()) != 0) {
    return std::string();
  }
  std::string text = ReadAll(qdf);
  std::remove(qdf.c_str());
  return text;
}

// The page drawn in colour at 72 dots an inch: rows from the top, three
// bytes a pixel.
struct ColourRaster {
  int width = 0, height = 0;
  std::string pixels;
  const unsigned char* At(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(pixels.data()) + 3 * (size_t(y) * size_t(width) + size_t(x));
  }
};

ColourRaster DrawPage(const std::string& pdf) {
  ColourRaster r;
  const std::string base = pdf + ".draw";
  if (std::system(("pdftoppm -q -r 72 -f 1 -l 1 -singlefile '" + pdf + "' '" + base + "'").c_str()) != 0) return r;
  std::ifstream in(base + ".ppm", std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> r.width >> r.height >> max;
  in.get();
  r.pixels.resize(size_t(r.width) * size_t(r.height) * 3);
  in.read(r.pixels.data(), std::streamsize(r.pixels.size()));
  in.close();
  std::remove((base + ".ppm").c_str());
  return r;
}

// Whether the box (page space, y up) holds a dark blue pixel.
bool BlueIn(const ColourRaster& r, float x0, float y0, float x1, float y1) {
  for (int y = std::max(0, int(792 - y1)); y < std::min(r.height, int(792 - y0) + 1); ++y) {
    for (int x = std::max(0, int(x0)); x < std::min(r.width, int(x1) + 1); ++x) {
      const unsigned char* p = r.At(x, y);
      if (p[2] > 80 && p[0] < 60 && p[1] < 60) return true;
    }
  }
  return false;
}

struct SavedPair {
  std::string in, kept, whole;
};

// The saves fixture with "needle" replaced, saved as a commit keeps lines
// and as one that writes the galleys whole.
SavedPair SaveSavesBothWays(const std::string& name, bool square) {
  SavedPair out{KeptTemp(name + ".pdf"), KeptTemp(name + "_kept.pdf"), KeptTemp(name + "_whole.pdf")};
  std::ofstream(out.in, std::ios::binary) << SavedLinesPdf(square);
  for (int whole = 0; whole < 2; ++whole) {
    GalleySession s;
    EXPECT_EQ(s.Open(out.in), 0) << yzvErrorMessage();
    EXPECT_EQ(ReplaceAll(s, u"needle", u"pin"), 1) << yzvErrorMessage();
    if (whole) MarkWholeGalleysChanged(s);
    EXPECT_EQ(yzvSaveDocumentAs(s.doc, whole ? out.whole : out.kept), 0) << yzvErrorMessage();
  }
  return out;
}

void RemoveAll(const SavedPair& p) {
  for (const std::string* f : {&p.in, &p.kept, &p.whole}) std::remove(f->c_str());
}

// What either way of saving must show alike: the text, every word's box,
// the drawing (the rewritten line in its own blue, set anew where it is
// written), the galleys read again, and a clean file.
void ExpectAsAWholeRewrite(const SavedPair& saved) {
  const std::string text = test::PdfText(saved.kept);
  EXPECT_NE(text.find("lima pin november"), std::string::npos) << text;
  EXPECT_EQ(text.find("needle"), std::string::npos) << text;
  EXPECT_EQ(text, test::PdfText(saved.whole));
  const std::vector<WordBox> words = PdfWordBoxes(saved.kept);
  EXPECT_EQ(Boxes(words), Boxes(PdfWordBoxes(saved.whole)));
  const ColourRaster kept = DrawPage(saved.kept), whole = DrawPage(saved.whole);
  ASSERT_EQ(kept.width, 612);
  ASSERT_EQ(kept.pixels.size(), whole.pixels.size());
  int differing = 0;
  for (size_t k = 0; k < kept.pixels.size(); ++k) differing += kept.pixels[k] != whole.pixels[k] ? 1 : 0;
  EXPECT_EQ(differing, 0);
  for (const WordBox& w : words) {
    if (w.text == "pin" || w.text == "golf") {
      EXPECT_TRUE(BlueIn(kept, float(w.xMin), float(792 - w.yMax), float(w.xMax), float(792 - w.yMin))) << w.text;
    }
  }
  EXPECT_EQ(GalleysRead(saved.kept), GalleysRead(saved.whole));
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check '" + saved.kept + "' >/dev/null 2>&1").c_str())), 0);
}

// The second paragraph stands as read: its lines' saves go out as the file
// has them, byte for byte, its first line's save too, though the galley's
// paragraph mark is written for it (before the save, where the next
// reading gives it to that line all the same).
TEST(KeptLinesTest, AKeptLinesSaveGoesOutAsTheFileHasItBesideALineWrittenAgain) {
  if (!KeptTools() || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
  const SavedPair saved = SaveSavesBothWays("saves", false);
  const std::string content = DecodedContent(saved.kept);
  ASSERT_FALSE(content.empty());
  for (int i = 4; i < 7; ++i) EXPECT_NE(content.find(SavedLinePart(i, false)), std::string::npos) << i << "\n" << content;
  // The edited paragraph is written again: not as the file had it.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(content.find(SavedLinePart(i, false)), std::string::npos) << i;
  const size_t line4 = content.find(SavedLinePart(4, false));
  const size_t mark = content.rfind("/Type/Para>> DP", line4);
  ASSERT_NE(mark, std::string::npos) << content;
  EXPECT_EQ(content.find("BT", mark), content.find("BT", line4)) << content;
  ExpectAsAWholeRewrite(saved);
  RemoveAll(saved);
}

// A save that paints before its text object cannot take the mark before
// it: the line is written element by element instead, and shows, reads
// and draws (square and all) as a whole rewrite does.
TEST(KeptLinesTest, AKeptLinesSaveThatPaintsBeforeItsTextIsWrittenElementByElement) {
  if (!KeptTools() || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
  const SavedPair saved = SaveSavesBothWays("square", true);
  const std::string content = DecodedContent(saved.kept);
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.find(SavedLinePart(4, true)), std::string::npos) << content;
  for (int i = 5; i < 7; ++i) EXPECT_NE(content.find(SavedLinePart(i, true)), std::string::npos) << i;
  ExpectAsAWholeRewrite(saved);
  const ColourRaster drawn = DrawPage(saved.kept);
  EXPECT_TRUE(BlueIn(drawn, 61, float(SavedLineY(4)) + 1, 65, float(SavedLineY(4)) + 5));
  RemoveAll(saved);
}

// The saves written as the file's bytes are not read by the commit; the
// elements they hold are numbered all the same: a second replace in the
// same session reaches a kept line, and an undo after a save brings the
// page back as the file had it.
TEST(KeptLinesTest, EditsAfterASaveReachTheLinesOfKeptSaves) {
  if (!KeptTools()) GTEST_SKIP() << "poppler or qpdf missing";
  const std::string in = KeptTemp("saves_again.pdf");
  std::ofstream(in, std::ios::binary) << SavedLinesPdf(false);
  const std::string original = Boxes(PdfWordBoxes(in));
  const std::string first = KeptTemp("saves_again1.pdf"), second = KeptTemp("saves_again2.pdf");
  {
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    ASSERT_EQ(ReplaceAll(s, u"needle", u"pin"), 1) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, first), 0) << yzvErrorMessage();
    ASSERT_EQ(ReplaceAll(s, u"golf", u"gulf"), 2) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, second), 0) << yzvErrorMessage();
  }
  const std::string text = test::PdfText(second);
  EXPECT_NE(text.find("lima pin november"), std::string::npos) << text;
  EXPECT_NE(text.find("gulf hotel india"), std::string::npos) << text;
  EXPECT_NE(text.find("foxtrot gulf hotel"), std::string::npos) << text;
  EXPECT_EQ(text.find("golf"), std::string::npos) << text;
  EXPECT_NE(text.find("bravo charlie delta."), std::string::npos) << text;
  // The last paragraph's last lines stand where they stood.
  std::vector<WordBox> before = PdfWordBoxes(in), after = PdfWordBoxes(second);
  ASSERT_EQ(before.size(), after.size());
  for (size_t k = before.size() - 3; k < before.size(); ++k) {
    EXPECT_EQ(after[k].text, before[k].text);
    EXPECT_NEAR(after[k].xMin, before[k].xMin, 0.01) << before[k].text;
    EXPECT_NEAR(after[k].yMin, before[k].yMin, 0.01) << before[k].text;
  }
  {
    GalleySession s;
    ASSERT_EQ(s.Open(in), 0) << yzvErrorMessage();
    ASSERT_EQ(ReplaceAll(s, u"needle", u"pin", true), 1) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, first), 0) << yzvErrorMessage();
    ASSERT_EQ(xqDocUndo(s.doc->engine), 0) << yzvErrorMessage();
    ASSERT_EQ(yzvSaveDocumentAs(s.doc, second), 0) << yzvErrorMessage();
  }
  EXPECT_EQ(test::PdfText(second), test::PdfText(in));
  EXPECT_EQ(Boxes(PdfWordBoxes(second)), original);
  for (const std::string* f : {&in, &first, &second}) std::remove(f->c_str());
}

}  // namespace
}  // namespace kyv::Qestra

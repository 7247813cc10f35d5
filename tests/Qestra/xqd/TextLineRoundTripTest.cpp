// Text lines built from a page's text, checked against pdftotext, shifted,
// recoloured and saved; the saved page is read again and its lines rebuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::FindLine;
using test::LayoutLine;
using test::LineText;
using test::MakePdf;
using test::PdfToTextLines;
using test::ReadAll;
using test::Stream;
using test::ToolAvailable;
using test::WriteTemp;
using test::XqdTest;

// Two paragraphs of Helvetica 12 whose words are separate text objects
// (no space glyphs between them), a third line in one object, and a blue
// square.
std::string ParagraphsPdf() {
  std::string content = test::ParagraphsOfWordsContent();
  // The square spans x 200 to 240 and y 500 to 540, so the point (220, 520) that the pixel check
  // samples later is its centre, 20 points from every edge.
  content += "0 0 1 rg 200 500 40 40 re f\n";
  // The references inside these strings count them from 1 in the order given: 2 is the page tree,
  // 3 the page, 4 the content stream and 5 the font. Inserting a string in the middle means
  // renumbering the references.
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// The base SetUp has to run before OpenBytes. The tests then work on the page, doc and path that
// the fixture holds.
class RoundTripTest : public test::XqdPageTest {
protected:
  void SetUp() override {
    XqdPageTest::SetUp();
    OpenBytes("xqd_lines.pdf", ParagraphsPdf());
  }
};

// Compares one built line with pdftotext's box for the same text. The page height is needed
// because the two sides measure y in opposite directions.
void ExpectBoxesAgree(XQTextLine* line, const LayoutLine& theirs, float page_height) {
  const XQRect* ours = xqTLGetBBoxRef(line);
  // pdftotext measures y downwards from the page's top, while the line's box measures it upwards
  // from the bottom. On an 800-point page a yMin of 88 becomes a top of 712, and yMin, the smaller
  // value, is the upper edge.
  const double their_top = page_height - theirs.box.yMin, their_bottom = page_height - theirs.box.yMax;
  // The vertical tolerance scales with the taller of the two boxes, so 12 points of height allow
  // 3.6 points of difference. Left and right get a fixed 1.5 points whatever the text size.
  const double height = std::max(their_top - their_bottom, double(ours->top - ours->bottom));
  EXPECT_NEAR(ours->left, theirs.box.xMin, 1.5) << LineText(line);
  EXPECT_NEAR(ours->right, theirs.box.xMax, 1.5) << LineText(line);
  EXPECT_NEAR(ours->top, their_top, 0.3 * height) << LineText(line);
  EXPECT_NEAR(ours->bottom, their_bottom, 0.3 * height) << LineText(line);
}

TEST_F(RoundTripTest, LinesGiveThePdftotextWordsAndBoxes) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 4u);
  const std::vector<LayoutLine> theirs = PdfToTextLines(path, 1);
  for (XQTextLine* line : lines) {
    const LayoutLine* match = FindLine(theirs, LineText(line));
    // A fatal check, because the match is dereferenced on the next line.
    ASSERT_NE(match, nullptr) << "no pdftotext line \"" << LineText(line) << "\"";
    ExpectBoxesAgree(line, *match, 800);
  }
  // Words delivered without space glyphs are parted by synthetic spaces.
  EXPECT_EQ(xqTLCharCount(lines[0]), 19);  // 16 letters and 3 spaces
  // Position 3 is the first gap, directly after a three-letter first word. The cast gives access
  // to the character as a text visual, which the control character calls take.
  auto* space = reinterpret_cast<XQTextVisual*>(xqTLGetChar(lines[0], 3));
  EXPECT_TRUE(xqTLIsControlChar(space));
  EXPECT_EQ(xqTLCharCode(space), kXQCharSyntheticSpace);
}

// Returns the first path in the page's visual order, or null when the page has none, so callers
// check the result before using it.
XQVisual* FindPath(XQPage* page) {
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_PATH) return v;
  }
  return nullptr;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". An empty needle would count the haystack's length plus one.
int CountOf(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Makes three edits (a line break, a shifted line and a new fill colour), saves to a second file,
// and checks that file by its text positions, its operators, its rendered pixels and a fresh read
// through the same API.
TEST_F(RoundTripTest, AShiftedLineAndARecolouredPathAreAllTheSavedFileChanges) {
  if (!ToolAvailable("pdftotext") || !ToolAvailable("qpdf") || !ToolAvailable("pdftoppm")) {
    GTEST_SKIP() << "pdftotext, qpdf or pdftoppm missing";
  }
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 4u);
  // The rectangle's order is top, left, bottom, right: the frame runs from y 710 down to 630 and
  // from x 72 to 250.
  XQVisual* galley = xqTLGalleyCreate(lines[0], XQRect{710, 72, 630, 250}, 0);
  ASSERT_NE(galley, nullptr);
  // The analysis comes before the paragraph checks below, which read the line ends it settles.
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(galley)), 0);
  // The wider gap after the second line ends the first paragraph.
  EXPECT_TRUE(xqTLEndsPara(lines[1]));
  EXPECT_TRUE(xqTLEndsPara(lines[3]));
  EXPECT_FALSE(xqTLEndsPara(lines[0]));
  // The break goes on the first line of the second paragraph, so the page should now hold two
  // paragraph ends and one line break. The counts of marks in the saved content rest on this.
  ASSERT_EQ(xqTLAppendControl(lines[2], kXQCharLineBreak), 0);
  // The texts are taken after the break is appended and before the shift. They serve twice: to
  // recognise the shifted line in pdftotext's output, and to compare with the lines rebuilt from
  // the saved file.
  const std::string before_texts[4] = {LineText(lines[0]), LineText(lines[1]), LineText(lines[2]), LineText(lines[3])};

  ASSERT_EQ(xqTLShiftLine(lines[1], 10, -5), 0);
  XQVisual* square = FindPath(page);
  ASSERT_NE(square, nullptr);
  XQColour red{};
  xqColourSetRGB24(&red, 0xFF0000);
  ASSERT_EQ(xqVisSetFillColour(page, square, &red, 0, 0), 0);

  // Read from the input file, which the save leaves alone because it writes to another path. This
  // makes it a baseline free of the edits made in memory.
  const std::vector<LayoutLine> before = PdfToTextLines(path, 1);
  // The process id in the name keeps test processes that run at the same time from overwriting
  // each other's output.
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_lines_out.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  // qpdf exits with 0 only when it finds neither errors nor warnings, so a file it merely warns
  // about fails here as well.
  EXPECT_EQ(WEXITSTATUS(std::system(("qpdf --check " + test::ShellQuote(out) + " >/dev/null 2>&1").c_str())), 0);

  const std::vector<LayoutLine> after = PdfToTextLines(out, 1);
  ASSERT_EQ(after.size(), before.size());
  for (const LayoutLine& was : before) {
    const std::string text = test::JoinWords(was);
    const LayoutLine* now = FindLine(after, text);
    ASSERT_NE(now, nullptr) << text;
    // The shifted line is recognised by its text, so the text of the second line must differ from
    // that of the other lines.
    const bool shifted = text == before_texts[1];
    // Equal word counts are required before the loop indexes both lists with the same i.
    ASSERT_EQ(now->words.size(), was.words.size());
    for (size_t i = 0; i < was.words.size(); ++i) {
      // Lines that were not shifted are held to the same 0.1 point as the shifted one, so a save
      // that disturbs its neighbours fails too.
      EXPECT_NEAR(now->words[i].xMin - was.words[i].xMin, shifted ? 10 : 0, 0.1) << text;
      // The expected change is +5 although the shift was -5, because pdftotext's y grows
      // downwards.
      EXPECT_NEAR(now->words[i].yMin - was.words[i].yMin, shifted ? 5 : 0, 0.1) << text;
    }
  }
  // The content carries the galley's mark and the line ends.
  const std::string shown = ReadAll(out);
  const std::string qdf = out + ".qdf";
  // QDF form writes the streams uncompressed, and disabling object streams leaves dictionaries as
  // plain objects. Without this the operators and keys searched for below could be hidden inside
  // compressed data.
  ASSERT_EQ(std::system(("qpdf --qdf --object-streams=disable " + test::ShellQuote(out) + " " + test::ShellQuote(qdf) + " >/dev/null 2>&1").c_str()), 0);
  const std::string plain = ReadAll(qdf);
  EXPECT_GE(CountOf(plain, "/QestraObject"), 3);
  // One mark for each paragraph end found by the analysis, at the second and fourth lines. The
  // single LineBreak mark below is the one appended by hand to the third line.
  EXPECT_EQ(CountOf(plain, "/ParaBreak MP"), 2);
  EXPECT_EQ(CountOf(plain, "/LineBreak MP"), 1);
  EXPECT_NE(plain.find("/GIDArray"), std::string::npos);
  EXPECT_NE(plain.find("/Para1-1"), std::string::npos);
  EXPECT_NE(plain.find("/Para1-2"), std::string::npos);
  (void)shown;

  // The square renders red now: at (220, 520) in page space, row 800 - 520.
  const std::string ppm = out + ".ppm";
  // At 72 dpi one pixel is one point, which gives an image of 300 by 800. With -singlefile the
  // tool adds its own ".ppm" to the given root, so the file read next ends in ".ppm.ppm".
  ASSERT_EQ(std::system(("pdftoppm -q -r 72 -f 1 -l 1 -singlefile " + test::ShellQuote(out) + " " + test::ShellQuote(ppm)).c_str()), 0);
  const std::string image = ReadAll(ppm + ".ppm");
  // Guards the unsigned subtraction that follows, which would wrap round if the image were shorter
  // than its pixel data.
  ASSERT_GT(image.size(), 300u * 800u * 3u);
  // The pixel data is the end of the file, three bytes per pixel, so whatever precedes it is the
  // header. This avoids parsing the header's text.
  const size_t pixels = image.size() - 300u * 800u * 3u;
  // Row 280 and column 220 give (280 * 300 + 220) * 3 = 252660 bytes into the pixel data. That
  // byte is red and the one two further on is blue; the square's old colour would have them the
  // other way round.
  const size_t at = pixels + (size_t(800 - 520) * 300 + 220) * 3;
  EXPECT_GT(static_cast<unsigned char>(image[at]), 200);
  EXPECT_LT(static_cast<unsigned char>(image[at + 2]), 50);
  if (ToolAvailable("mutool")) {
    // The status of a pipeline is that of its last command, here grep, which returns non-zero when
    // no output line contains "error". That is why the check wants a value other than 0.
    EXPECT_EQ(std::system(("mutool draw -q -o /dev/null " + test::ShellQuote(out) + " 2>&1 | grep -qi error").c_str()) != 0, true);
  }

  // Read again: the same lines, and the marks are line ends once more.
  XQDoc* again = xqDocOpen(out.c_str());
  ASSERT_NE(again, nullptr);
  XQPage* reread = xqDocGetPage(again, 0);
  ASSERT_EQ(xqPageLoadContent(reread), 0);
  std::vector<XQTextLine*> rebuilt = BuildLines(reread);
  ASSERT_EQ(rebuilt.size(), 4u);
  // xqTLGalleyAnalyse is not called on this galley, so the paragraph end and the line break
  // checked next have to be there without that pass.
  XQVisual* g2 = xqTLGalleyCreate(rebuilt[0], XQRect{710, 72, 630, 250}, 0);
  ASSERT_NE(g2, nullptr);
  EXPECT_TRUE(xqTLEndsPara(rebuilt[1]));
  EXPECT_TRUE(xqTLEndsBreak(rebuilt[2]));
  for (int i = 0; i < 4; ++i) {
    // The text is the same; the control characters read as themselves.
    std::string text = LineText(rebuilt[i]);
    std::string want = before_texts[i];
    // Line feeds and carriage returns are dropped from both sides before the texts go through
    // Words, so the comparison is about the visible text and not about how a line end is
    // represented.
    auto strip = [](std::string s) {
      std::string o;
      for (char c : s) {
        if (c != '\n' && c != '\r') o += c;
      }
      return test::Words(o);
    };
    EXPECT_EQ(strip(text), strip(want)) << i;
  }
  // The page is released before the document it came from, the order used throughout these tests.
  xqPageRelease(reread);
  xqDocFree(again);
}

// Creating a galley alone is not an edit: after a save the page must have no GIDArray and the file
// no QestraObject text, both of which the edited page above does gain.
TEST_F(RoundTripTest, APageWithoutChangesIsWrittenUnchanged) {
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_EQ(lines.size(), 4u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{710, 72, 630, 250}, 0), nullptr);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_lines_same.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  // The two files are read here with the PDF library, whose pages count from 1, whereas
  // xqDocGetPage counts from 0.
  PDF::PDFDoc original(path.c_str()), saved(out.c_str());
  SDF::Obj* a = original.GetPage(1).GetSDFObj()->FindObj("Contents");
  SDF::Obj* b = saved.GetPage(1).GetSDFObj()->FindObj("Contents");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(saved.GetPage(1).GetSDFObj()->FindObj("GIDArray"), nullptr);
  const std::string plain = ReadAll(out);
  EXPECT_EQ(plain.find("QestraObject"), std::string::npos);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Joins string pieces at run time, starting from the test data directory that the build defines as
// a macro. The data lies beside that directory, hence the step up.
std::string DataFile(const char* name) { return std::string(KYV_TEST_DATA_DIR) + "/../Qestra/xqd/data/" + name; }

// Holds one open document and one loaded page at a time. Open overwrites both pointers without
// releasing them, so a test that opens a second file has to release the first one itself.
class OfficeTest : public XqdTest {
protected:
  void Open(const char* name, int index = 0) {
    path = DataFile(name);
    doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr) << path;
    page = xqDocGetPage(doc, index);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
  }
  void TearDown() override {
    // The null checks let teardown follow an Open that stopped halfway, as well as a test that has
    // already released both and cleared the pointers.
    if (page) xqPageRelease(page);
    if (doc) xqDocFree(doc);
    XqdTest::TearDown();
  }
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
};

TEST_F(OfficeTest, LinesOfALibreOfficeDocumentMatchPdftotext) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  for (const char* name : {"aligned.pdf", "times.pdf"}) {
    Open(name);
    const std::vector<XQTextLine*> lines = BuildLines(page);
    const std::vector<LayoutLine> theirs = PdfToTextLines(path, 1);
    // The counts must match as well, because the loop below starts from our lines and would not
    // notice a line that only pdftotext reports.
    ASSERT_EQ(lines.size(), theirs.size()) << name;
    const XQRect media = xqPageGetMediaBox(page);
    for (XQTextLine* line : lines) {
      // The line's top is turned into a distance from the page's top, the way pdftotext measures:
      // on a page 842 high, a top of 770 becomes 72.
      const LayoutLine* match = FindLine(theirs, LineText(line), media.top - xqTLGetBBoxRef(line)->top);
      ASSERT_NE(match, nullptr) << name << ": \"" << LineText(line) << "\"";
      ExpectBoxesAgree(line, *match, media.top);
    }
    xqPageRelease(page);
    // Clearing the pointers after the release matters on the last pass, when TearDown would
    // otherwise release the same page and document a second time.
    page = nullptr;
    xqDocFree(doc);
    doc = nullptr;
  }
}

TEST_F(OfficeTest, ParagraphAlignmentsAreClassified) {
  Open("aligned.pdf");
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_GE(lines.size(), 12u);
  // The frame is the page's text area: 72 points of margin.
  const XQRect media = xqPageGetMediaBox(page);
  // The frame follows from the media box in the order top, left, bottom, right. A page of 612 by
  // 792 would give 720, 72, 72, 540.
  XQVisual* galley = xqTLGalleyCreate(lines[0], XQRect{media.top - 72, 72, 72, media.right - 72}, 0);
  ASSERT_NE(galley, nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(galley)), 0);
  std::string aligns;
  // Steps from paragraph to paragraph: q is the first line of one, and the line after its last
  // line starts the next. A missing last line or successor ends the walk.
  for (XQTextLine* q = lines[0]; q;) {
    const char code = xqTLParaGetAlign(q);
    // A paragraph without an alignment code shows up as '?' in the string, so a failure tells
    // which paragraph was left unclassified.
    aligns += code ? code : '?';
    XQTextLine* end = xqTLParaLastLine(q);
    q = end ? end->next : nullptr;
  }
  // One letter per paragraph in page order, so this also fixes the number of paragraphs at four.
  EXPECT_EQ(aligns, "LCRF");
  // Paragraph settings from the placed lines.
  XQTextLine* first = lines[0];
  EXPECT_STREQ(xqTLParaGetName(first, "LeadingMode"), "Auto");
  EXPECT_GT(xqTLParaGetNumber(first, "Leading"), 1.0f);
  EXPECT_GT(xqTLParaGetNumber(first, "SpaceAfter"), 5.0f);
}

TEST_F(OfficeTest, FirstLineIndentsAreMeasured) {
  Open("times.pdf");
  std::vector<XQTextLine*> lines = BuildLines(page);
  ASSERT_GE(lines.size(), 6u);
  const XQRect media = xqPageGetMediaBox(page);
  XQVisual* galley = xqTLGalleyCreate(lines[0], XQRect{media.top - 72, 72, 72, media.right - 72}, 0);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(galley)), 0);
  // The 18 points must be attributed to the first line alone: TextIndent carries them, while
  // StartIndent, the next check, stays at 0.
  EXPECT_NEAR(xqTLParaGetNumber(lines[0], "TextIndent"), 18, 1);
  EXPECT_NEAR(xqTLParaGetNumber(lines[0], "StartIndent"), 0, 1);
  XQTextLine* second = xqTLParaLastLine(lines[0])->next;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(xqTLParaGetAlign(second), 'F');
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// The content's last element is the text object's end: what is written
// after it comes after the reader's last element, and must still be written.
TEST_F(XqdTest, TextWrittenAfterTheContentsLastElementIsKept) {
  if (!ToolAvailable("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string path = WriteTemp(
      "xqd_last.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                               "/Resources << /Font << /F1 5 0 R >> >> >>",
                               Stream("BT /F1 12 Tf 40 200 Td (Last) Tj 30 0 Td (words) Tj ET"),
                               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  std::vector<XQTextLine*> lines = BuildLines(page);
  // The words start at x 40 and x 70 in separate show operators, yet must be built into one line.
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{220, 30, 190, 200}, 0), nullptr);
  // The baseline moves from 200 down to 180, and the line is then rewritten behind the last
  // element of the content.
  ASSERT_EQ(xqTLShiftLine(lines[0], 0, -20), 0);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_last_out.pdf";
  ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
  xqPageRelease(page);
  xqDocFree(doc);
  const std::vector<LayoutLine> after = PdfToTextLines(out, 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(test::JoinWords(after[0]), "Last words");
  // The baseline at 180 is 300 - 180 = 120 points below the page's top, and the bottom of the
  // word's box lies 2.484 points below that, so yMax should be near 122.484.
  EXPECT_NEAR(after[0].words[0].yMax, 300 - 180 + 2.484, 0.2);
}

}  // namespace
}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Where each character's glyph starts above the page's bottom, by its
// code, as the engine reads the page.
std::vector<std::pair<char, float>> GlyphHeights(XQPage* page) {
  std::vector<std::pair<char, float>> out;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    const auto* t = reinterpret_cast<XQTextVisual*>(v);
    for (int32_t i = 0; t->string && i < t->string->length; ++i) {
      const XQChar& c = t->string->chars[i];
      // Keeps printable ASCII apart from the space, so spaces and control characters, synthetic
      // ones included, do not appear in the result.
      if (c.ch > ' ' && c.ch < 0x7F) out.emplace_back(char(c.ch), c.y0);
    }
  }
  // Sorting by code makes the result independent of the order in which the content was written.
  // Digits come before letters, so the tests can rely on '2' and '3' preceding 'x' and 'y'. Glyphs
  // with the same code may come out in either order, so the test texts use each character once.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Raised and lowered text keeps its place when its line is written back:
// the rise is held outside the character's matrix and must be written.
TEST_F(XqdTest, RaisedTextKeepsItsRiseWhenItsLineIsWrittenBack) {
  enum Edit { kRecolourOther, kRecolourRaised, kInsertAtStart };
  struct Case {
    const char* name;
    const char* text;  // shown from the line's start at 700
    Edit edit;
    // Listed in ascending order of code, as GlyphHeights returns them, because the two lists are
    // compared index by index.
    std::vector<std::pair<char, float>> heights;  // by code
  };
  const Case cases[] = {
      {"one raised glyph", "(x) Tj 5 Ts (2) Tj 0 Ts (y) Tj", kRecolourOther, {{'2', 705}, {'x', 700}, {'y', 700}}},
      {"a raised run", "(x) Tj 5 Ts (23) Tj 0 Ts (y) Tj", kRecolourOther,
       {{'2', 705}, {'3', 705}, {'x', 700}, {'y', 700}}},
      {"the raised glyph recoloured", "(x) Tj 5 Ts (23) Tj 0 Ts (y) Tj", kRecolourRaised,
       {{'2', 705}, {'3', 705}, {'x', 700}, {'y', 700}}},
      {"lowered, a character added before it", "(x) Tj -3 Ts (23) Tj", kInsertAtStart,
       {{'2', 697}, {'3', 697}, {'x', 700}, {'z', 700}}},
      {"a rise scaled by the text matrix", "(x) Tj 0.5 Ts (23) Tj 0 Ts (y) Tj", kRecolourOther,
       {{'2', 706}, {'3', 706}, {'x', 700}, {'y', 700}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The exact text "0.5 Ts" in a case selects the scaled start. There the font size is 1 and the
    // matrix scales by 12, so the rise becomes 0.5 * 12 = 6 points and the glyphs stand at 706.
    const bool scaled = std::string(c.text).find("0.5 Ts") != std::string::npos;
    // Both starts put 12-point text at (72, 700). The trailing space is needed because the case's
    // operators are appended directly.
    const std::string start = scaled ? "/F1 1 Tf 12 0 0 12 72 700 Tm " : "/F1 12 Tf 72 700 Td ";
    const std::string path = WriteTemp(
        "xqd_rise.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                                 "/Resources << /Font << /F1 5 0 R >> >> >>",
                                 Stream("BT " + start + c.text + " ET"),
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = BuildLines(page, 8);
    // Raised or lowered glyphs must still join the line of their neighbours and not form one of
    // their own.
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
    XQColour red{};
    xqColourSetRGB24(&red, 0xFF0000);
    if (c.edit == kInsertAtStart) {
      ASSERT_EQ(xqTLInsertChar(lines[0], 0, u'z', nullptr, 0, nullptr, nullptr), 0);
    } else {
      // Position 0 is the 'x' and position 1 the raised '2'. Recolouring either one gets the line
      // written back, and the rise has to survive in both cases.
      const int at = c.edit == kRecolourRaised ? 1 : 0;
      XQTextSelection* one = xqTLSelectionFromPositions(lines[0], at, lines[0], at + 1);
      ASSERT_NE(one, nullptr);
      ASSERT_EQ(xqTLSelectSetColour(one, &red, 0), 0);
      // The selection belongs to the caller and is freed once the colour is set.
      xqTLSelectFree(one);
    }
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_rise_out.pdf";
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    xqPageRelease(page);
    xqDocFree(doc);

    XQDoc* again = xqDocOpen(out.c_str());
    ASSERT_NE(again, nullptr);
    XQPage* reread = xqDocGetPage(again, 0);
    ASSERT_EQ(xqPageLoadContent(reread), 0);
    const std::vector<std::pair<char, float>> heights = GlyphHeights(reread);
    // Equal sizes are required first, so that i stays within both lists.
    ASSERT_EQ(heights.size(), c.heights.size());
    for (size_t i = 0; i < heights.size(); ++i) {
      EXPECT_EQ(heights[i].first, c.heights[i].first);
      EXPECT_NEAR(heights[i].second, c.heights[i].second, 0.01) << heights[i].first;
    }
    xqPageRelease(reread);
    xqDocFree(again);
  }
}

// A raised glyph read as a text object of its own keeps its rise in the
// units of a cut run's pieces: a new rise puts it that high, and laying the
// glyph out again (a new size) keeps it raised by as much, before and after
// the page is written back.
TEST_F(XqdTest, ARaisedSingleGlyphTakesANewRiseAndKeepsItsRiseThroughAResize) {
  // At most one of rise, size and superscript is set in each row, so a failure points to a single
  // operation. The rows show that a new rise replaces the old one: -4 followed by 2 gives 2, not
  // -2. It also counts in page units: under the matrix that scales by 12, a rise of 3 gives 3.
  struct Case {
    const char* name;
    const char* text;
    float rise;          // set over the raised glyph; NAN: none
    float size;          // set over the raised glyph; 0: none
    float want;          // its glyph's height above the others' afterwards
    bool superscript = false;  // made a superscript (its height: as set)
  } cases[] = {
      {"read as it stands", "(x) Tj 5 Ts (2) Tj 0 Ts (y) Tj", NAN, 0, 5},
      {"a new rise", "(x) Tj 5 Ts (2) Tj 0 Ts (y) Tj", 3, 0, 3},
      {"lowered, then raised", "(x) Tj -4 Ts (2) Tj 0 Ts (y) Tj", 2, 0, 2},
      // A new size keeps the glyph as high, cut from a run or not.
      {"a new size", "(x) Tj 5 Ts (2) Tj 0 Ts (y) Tj", NAN, 24, 5},
      {"a new size, a run", "(x) Tj 5 Ts (23) Tj 0 Ts (y) Tj", NAN, 24, 5},
      {"under a scaled text matrix", "(x) Tj 0.5 Ts (2) Tj 0 Ts (y) Tj", 3, 0, 3},
      {"a superscript", "(x) Tj (2) Tj (y) Tj", NAN, 0, NAN, true},
      {"a superscript of a raised glyph", "(x) Tj 5 Ts (2) Tj 0 Ts (y) Tj", NAN, 0, NAN, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool scaled = std::string(c.text).find("0.5 Ts") != std::string::npos;
    const std::string start = scaled ? "/F1 1 Tf 12 0 0 12 72 700 Tm " : "/F1 12 Tf 72 700 Td ";
    const std::string path = WriteTemp(
        "xqd_rise1.pdf", MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 800] /Contents 4 0 R "
                                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                                  Stream("BT " + start + c.text + " ET"),
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = BuildLines(page, 8);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{720, 60, 600, 290}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOf(lines[0]->galley)), 0);
    XQTextSelection* two = xqTLSelectionFromPositions(lines[0], 1, lines[0], 1);
    ASSERT_NE(two, nullptr);
    // NAN stands for "no rise" because 0 would be a real value to set. It never compares equal,
    // not even to itself, so it takes isnan to detect it.
    if (!std::isnan(c.rise)) {
      ASSERT_EQ(xqTLSelectSetRise(two, c.rise), 0);
    }
    if (c.size > 0) {
      ASSERT_EQ(xqTLSelectSetFontSize(two, c.size), 0);
    }
    if (c.superscript) {
      ASSERT_EQ(xqTLSelectSetSuperScript(two, 1), 0);
    }
    xqTLSelectFree(two);
    // The raised glyph's height over the others', which share one.
    auto height_of_two = [](XQPage* p) {
      // The start value of -1000 makes a missing '2' fail every height check. The other height is
      // overwritten on each step and ends up as that of 'y', which sorts last, so a raised '3' in
      // the run case does not distort the result.
      float two = -1000, other = 0;
      for (const auto& [code, y] : GlyphHeights(p)) (code == '2' ? two : other) = y;
      return two - other;
    };
    const float in_memory = height_of_two(page);
    if (!std::isnan(c.want)) {
      EXPECT_NEAR(in_memory, c.want, 0.02f);
    } else {
      EXPECT_GT(in_memory, 1.0f);  // raised by the superscript
    }
    const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_xqd_rise1_out.pdf";
    ASSERT_EQ(xqDocSave(doc, out.c_str()), 0);
    xqPageRelease(page);
    xqDocFree(doc);
    XQDoc* again = xqDocOpen(out.c_str());
    ASSERT_NE(again, nullptr);
    XQPage* reread = xqDocGetPage(again, 0);
    ASSERT_EQ(xqPageLoadContent(reread), 0);
    // Compared with the height measured before the save and not with the wanted one, so the
    // superscript rows, which have no exact expected height, are checked here too.
    EXPECT_NEAR(height_of_two(reread), in_memory, 0.02f);
    const std::vector<std::pair<char, float>> heights = GlyphHeights(reread);
    // At least '2', 'x' and 'y' must be present, which also makes the index size() - 2 below
    // valid.
    ASSERT_GE(heights.size(), 3u);
    EXPECT_NEAR(heights[heights.size() - 2].second, heights.back().second, 0.02f);  // x and y on one baseline
    xqPageRelease(reread);
    xqDocFree(again);
  }
}

}  // namespace
}  // namespace kyv::Qestra

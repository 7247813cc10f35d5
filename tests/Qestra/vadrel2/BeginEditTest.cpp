// Begin Edit over small made pages: galley records an earlier session
// wrote (the "TextPlus" switch, pages a story flows on to), a conversion
// that fails on poor accuracy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "support/CorpusManifest.h"
#include "support/PdfText.h"

namespace kyv::Qestra {
namespace {

std::string Temp(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string StreamObject(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Pages of text in Helvetica, one content stream each.
std::string PagesPdf(const std::vector<std::string>& contents) {
  const int n = int(contents.size());
  std::string kids;
  for (int i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
  for (int i = 0; i < n; ++i) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    objects.push_back(StreamObject(contents[size_t(i)]));
  }
  return kyv::testing::PdfFromObjects(objects);
}

// A text block of a few lines at the height, after the galley's mark as
// the engine writes one when the record is given.
std::string Block(float top, const std::string& words, const std::string& record = "") {
  std::string out = record.empty() ? "" : "/QestraObject << /Type /Galley " + record + " >> DP\n";
  out += "BT /F1 12 Tf 14 TL 72 " + std::to_string(top) + " Td";
  for (int line = 0; line < 3; ++line) out += " (" + words + " line " + std::to_string(line + 1) + ") '";
  out += " ET\n";
  return out;
}

// The text of the page's boxes, each box's lines joined.
std::vector<std::string> BoxTexts(YZVPage* page) {
  std::vector<std::string> out;
  for (XQVisual* box : yzvPageTextBoxes(page)) {
    std::string text;
    XQGalley* g = xqTLGalleyOf(box);
    for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyHasLine(g, l); l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        const uint32_t c = xqTLCharCode(l->chars[i]);
        if (c >= 32 && c < 127) text += char(c);
      }
    }
    out.push_back(text);
  }
  return out;
}

// With switch 21 only galleys whose record says "TextPlus" become boxes;
// without it every galley does. (A mark gives its number to the text
// after it, so the unmarked block comes first.)
TEST(BeginEditTest, SwitchTwentyOneConvertsOnlyTextPlusGalleys) {
  const std::string pdf = Temp("textplus.pdf", PagesPdf({Block(400, "Plain") +
                                                         Block(700, "Marked", "/ID 5 /TextPlus true") +
                                                         Block(200, "Unmarked", "/ID 6 /TextPlus false")}));
  for (const uint8_t only : {0, 1}) {
    SCOPED_TRACE(int(only));
    GalleySession s;
    ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
    toolkitSetSwitch(s.toolkit, 21, only);
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    const std::vector<std::string> texts = BoxTexts(page);
    ASSERT_EQ(texts.size(), only ? 1u : 3u);
    EXPECT_EQ(boxes, int32_t(texts.size()));
    EXPECT_EQ(texts[0].rfind("Marked line 1", 0), 0u) << texts[0];
    // The switch's value at this conversion is remembered in switch 22.
    EXPECT_EQ(toolkitGetSwitch(s.toolkit, 22), only);
    yzvPageRelease(page);
  }
}

// Switches come from the configuration's "SWITCHES" section by number.
TEST(BeginEditTest, SwitchesAreReadFromTheConfiguration) {
  const std::string prefs = Temp("switches.prefs",
                                 "QESTRA PREFS\nOWNER:GALLEY\nVERSION:1\n[SWITCHES]\n21=1;\n22=0;\n40=1;\nname=1;\n[-- END --]\n");
  Toolkit* t = toolkitCreate(prefs.c_str());
  ASSERT_NE(t, nullptr) << yzvErrorMessage();
  EXPECT_EQ(toolkitGetSwitch(t, 21), 1);
  EXPECT_EQ(toolkitGetSwitch(t, 22), 0);
  EXPECT_EQ(toolkitGetSwitch(t, 20), 0);
  toolkitFree(t);
}

// A page whose story flows on to another page ("NextPg" in its galley's
// record) converts that page with it, and that page the next; a record
// naming a page out of range or the page itself is passed over.
TEST(BeginEditTest, PagesAStoryFlowsOnToAreConvertedWithIt) {
  const std::string pdf = Temp("nextpg.pdf", PagesPdf({Block(700, "First", "/ID 7 /NextID 8 /NextPg 1"),
                                                      Block(700, "Second", "/ID 8 /PrevID 7 /PrevPg 0 /NextID 9 /NextPg 2"),
                                                      Block(700, "Third", "/ID 9 /PrevID 8 /PrevPg 1 /NextPg 0"),
                                                      Block(700, "Fourth", "/ID 10 /NextPg 40")}));
  GalleySession s;
  ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
  YZVPage* first = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(first, nullptr);
  int32_t boxes = 0;
  ASSERT_EQ(yzvBeginEdit(first, &boxes), 0) << yzvErrorMessage();
  EXPECT_EQ(boxes, 1);
  for (int n : {1, 2}) {
    YZVPage* page = yzvDocGetPage(s.doc, n);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->edited) << n;
    EXPECT_EQ(yzvPageTextBoxes(page).size(), 1u) << n;
    yzvPageRelease(page);
  }
  YZVPage* fourth = yzvDocGetPage(s.doc, 3);
  ASSERT_NE(fourth, nullptr);
  EXPECT_FALSE(fourth->edited);
  ASSERT_EQ(yzvBeginEdit(fourth, &boxes), 0) << yzvErrorMessage();
  EXPECT_EQ(boxes, 1);
  yzvPageRelease(fourth);
  yzvPageRelease(first);
}

// A story built with poor accuracy (39) is tried again from a fresh
// analysis; failing again, the page keeps nothing of the tries and can be
// converted once the accuracy asked for is met.
TEST(BeginEditTest, PoorAccuracyLeavesThePageUnconvertedAndConvertibleLater) {
  const std::string pdf = Temp("accuracy.pdf", PagesPdf({Block(700, "Story") + Block(400, "More")}));
  GalleySession s;
  ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
  yzvDocSetFeatures(s.doc, s.doc->features | kFeatArticleSorting, s.doc->features2);
  toolkitSetParam(s.toolkit, kMinAnalAccuracy, 101);
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  ASSERT_NE(page, nullptr);
  int32_t boxes = 7;
  EXPECT_EQ(yzvBeginEdit(page, &boxes), 39);
  EXPECT_NE(std::string(yzvErrorMessage()).find("Low analysis confidence"), std::string::npos) << yzvErrorMessage();
  EXPECT_EQ(boxes, 0);
  EXPECT_TRUE(yzvPageTextBoxes(page).empty());
  EXPECT_FALSE(page->edited);
  EXPECT_FALSE(page->analysed);
  toolkitSetParam(s.toolkit, kMinAnalAccuracy, 0);
  ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
  EXPECT_EQ(boxes, 2);
  yzvPageRelease(page);
}

// A page of a tagged table of three rows of three cells (with the cells'
// objects given, a box of the table's own) and a line of notes below it,
// one text-showing operator kerned at each "r" before an "e".
std::string TableAndNotesPdf(const std::string& rules, const std::string& table_box,
                             const std::vector<std::string>& cells) {
  const std::string content = rules +
                              "BT /F1 8 Tf 72 470 Td [(Please r)18 (efer to our Home Loan Fact Sheets for details r)18 "
                              "(egar)18 (ding our loans. The r)18 (efer)18 (ence rate for your loan will depend on the r)18 "
                              "(epayment)]TJ ET\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 6 0 R >>",
      "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>",
      StreamObject(content),
      "<< /Type /StructTreeRoot /K 7 0 R >>",
      "<< /S /Table /P 6 0 R " + table_box + " /K [8 0 R 9 0 R 10 0 R] >>"};
  for (int row = 0; row < 3; ++row) {
    const int first = 11 + 3 * row;
    objects.push_back("<< /S /TR /P 7 0 R /K [" + std::to_string(first) + " 0 R " + std::to_string(first + 1) + " 0 R " +
                      std::to_string(first + 2) + " 0 R] >>");
  }
  for (const std::string& cell : cells) objects.push_back(cell);
  return kyv::testing::PdfFromObjects(objects);
}

// The notes line is one box, whole, however the table's cells lie: a cell
// edge inside a word (a kerned pair whose glyphs overlap a little) parts
// nothing, and a table whose cells have no boxes takes them from the rules
// within its own box only. The rule under the notes is none of its rows:
// counted in, the grid fitted a row too many and cut the line at each
// kerned pair, so that a longer word printed over the next piece.
TEST(BeginEditTest, ALineBelowATableStaysOneBoxAcrossItsKernedPairs) {
  std::string grid;
  for (float x : {72.0f, 172.0f, 272.0f, 372.0f}) grid += std::to_string(x) + " 560 0.5 140 re f\n";
  for (float y : {700.0f, 630.0f, 560.0f}) grid += "72 " + std::to_string(y) + " 300.5 0.5 re f\n";
  grid += "72 400 300.5 0.5 re f\n";
  // Narrow cells with boxes of their own, the last row over the notes.
  std::vector<std::string> boxed;
  for (int cell = 0; cell < 9; ++cell) {
    const int row = cell / 3, column = cell % 3;
    const float bottom = row < 2 ? 640.0f - 60.0f * float(row) : 460.0f, top = row < 2 ? bottom + 60 : 480.0f;
    const float left = 72.0f + 25.0f * float(column);
    boxed.push_back("<< /S /TD /P 7 0 R /A << /O /Layout /BBox [" + std::to_string(left) + " " + std::to_string(bottom) +
                    " " + std::to_string(left + 25) + " " + std::to_string(top) + "] >> >>");
  }
  const struct {
    const char* name;
    std::string rules, table_box;
    std::vector<std::string> cells;
  } cases[] = {
      {"ruled grid", grid, "/A << /O /Layout /BBox [72 560 372.5 700.5] >>",
       std::vector<std::string>(9, "<< /S /TD /P 7 0 R >>")},
      {"boxed cells", "", "", boxed},
  };
  const std::string line =
      "Please refer to our Home Loan Fact Sheets for details regarding our loans. The reference rate for your loan "
      "will depend on the repayment";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = Temp("table_notes.pdf", TableAndNotesPdf(c.rules, c.table_box, c.cells));
    GalleySession s;
    ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    int holding = 0;
    for (const std::string& text : BoxTexts(page)) {
      SCOPED_TRACE(text);
      if (text.find("efer") != std::string::npos || text.find("epayment") != std::string::npos) ++holding;
      if (text.find("Please") != std::string::npos) {
        EXPECT_EQ(text.rfind(line, 0), 0u);
      }
    }
    EXPECT_EQ(holding, 1);
    yzvPageRelease(page);
  }
}


// A paragraph set short beside a sidebar's text, then full width under
// it. With run-around on ("DoRunaround"), converting the page gives the
// paragraph's box a run-around profile from the sidebar's lines it meets,
// so that text an edit sets again keeps clear of them; its lines stand
// where they were read either way. The sidebar's lines lie across the
// paragraph's box, which is then no object beside them: the sidebar takes
// no profile. Off, no box takes one.
TEST(BeginEditTest, RunAroundOnGivesTheBoxBesideASidebarItsProfile) {
  std::string content;
  for (int k = 0; k < 8; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (cells grow and divide into new forms of) Tj ET\n";
  }
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(604 - 12 * k) +
               " Td (the cells grow and divide into new forms of life which move along the wall before) Tj ET\n";
  }
  for (int k = 0; k < 6; ++k) {
    content += "BT /F1 9 Tf 320 " + std::to_string(703 - 11 * k) + " Td (the gene map was drawn from) Tj ET\n";
  }
  const std::string pdf = Temp("runaround_switch.pdf", PagesPdf({content}));
  struct Line {
    float x, y;
  };
  std::vector<Line> read[2];
  for (const uint8_t on : {0, 1}) {
    SCOPED_TRACE(int(on));
    const uint8_t was = xqSetDoRunaround(on);
    GalleySession s;
    ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    const int status = yzvBeginEdit(page, &boxes);
    xqSetDoRunaround(was);
    ASSERT_EQ(status, 0) << yzvErrorMessage();
    int profiled = 0, paragraph = 0, paragraph_profiled = 0;
    for (XQVisual* box : yzvPageTextBoxes(page)) {
      XQGalley* g = xqTLGalleyOf(box);
      if (!g || !g->firstLine) continue;
      const bool beside = xqTLCharStart(g->firstLine->chars[0]).x < 100;
      paragraph += beside ? 1 : 0;
      profiled += xqGalleyHasProfile(g) ? 1 : 0;
      if (!beside) continue;
      paragraph_profiled += xqGalleyHasProfile(g) ? 1 : 0;
      for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l); l = l->next) {
        if (l->count > 0) read[on].push_back({xqTLCharStart(l->chars[0]).x, xqTLCharStart(l->chars[0]).y});
      }
    }
    EXPECT_EQ(paragraph, 1);
    EXPECT_EQ(paragraph_profiled, on ? 1 : 0);
    EXPECT_EQ(profiled, on ? 1 : 0);
    yzvPageRelease(page);
  }
  ASSERT_EQ(read[0].size(), 11u);
  ASSERT_EQ(read[1].size(), read[0].size());
  for (size_t k = 0; k < read[0].size(); ++k) {
    EXPECT_EQ(read[1][k].x, read[0][k].x) << k;
    EXPECT_EQ(read[1][k].y, read[0][k].y) << k;
  }
}

// A paragraph beside a sidebar, its last lines running the page's width
// under it, so that its box reaches across the sidebar; the sidebar holds
// a heading and three bulleted items, each item's second line hung under
// its text past the bullet.
std::string SidebarBesideParagraphPdf() {
  std::string content;
  const char* beside[] = {"Cells grow and divide into new forms of life", "which move along the wall before the",
                          "membrane closes and the tissue takes its", "shape in the first weeks of growth and",
                          "the organ starts to work on its own as", "the cells reach the size of the adult"};
  const char* under[] = {"organ, and the growth goes on until birth when the cells stop dividing and the tissue sets its final",
                         "form, which it keeps through the whole of adult life unless a disease or an injury changes it again."};
  int y = 700;
  for (const char* line : beside) {
    content += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
    y -= 12;
  }
  y -= 24;
  for (const char* line : under) {
    content += "BT /F1 10 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
    y -= 12;
  }
  struct Item {
    bool bullet;
    const char* text;
  };
  const Item side[] = {{false, "Key findings and their uses"},     {true, "An embryonic culture system and"},
                       {false, "a method to assess the effects."}, {true, "Exposure of mothers and fathers"},
                       {false, "was found to alter the testis."},  {true, "The effect was passed on to sons"},
                       {false, "and later generations of males."}};
  y = 704;
  for (size_t k = 0; k < std::size(side); ++k) {
    if (side[k].bullet) content += "BT /F1 9 Tf 410 " + std::to_string(y) + " Td (\\225) Tj ET\n";
    const int x = k == 0 ? 410 : 424;
    content += "BT /F1 9 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + side[k].text + ") Tj ET\n";
    y -= 14;
  }
  return PagesPdf({content});
}

struct Placed {
  uint32_t code;
  float x, y;
  bool operator==(const Placed&) const = default;
};

// Every character of the page's boxes where it stands, box by box.
std::vector<std::vector<Placed>> BoxChars(YZVPage* page) {
  std::vector<std::vector<Placed>> out;
  for (XQVisual* box : yzvPageTextBoxes(page)) {
    XQGalley* g = xqTLGalleyOf(box);
    std::vector<Placed> chars;
    for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyHasLine(g, l); l = l->next) {
      for (int i = 0; i < l->count; ++i) {
        if (xqTLIsControlChar(l->chars[i])) continue;
        const XQPoint at = xqTLCharStart(l->chars[i]);
        chars.push_back({xqTLCharCode(l->chars[i]), at.x, at.y});
      }
    }
    out.push_back(chars);
  }
  return out;
}

// With run-around on, converting the page moves no word: the sidebar's
// bullets and the text hung after them stand where they were read, as
// they do with it off. Then "and" grows in the heading and every item, so
// that the items move down the sidebar: each bullet keeps its place and
// its text stands where it does with run-around off, and the paragraph's
// lines beside the sidebar, grown too, wrap short of it.
TEST(BeginEditTest, RunAroundKeepsTheBulletsOfASidebarWhereTheyStandAsReadAndThroughAnEdit) {
  const std::string pdf = Temp("runaround_bullets.pdf", SidebarBesideParagraphPdf());
  std::vector<std::vector<Placed>> read[2];
  std::vector<float> hung[2];  // where each bullet's text starts after the edit
  for (const uint8_t on : {0, 1}) {
    SCOPED_TRACE(int(on));
    const uint8_t was = xqSetDoRunaround(on);
    GalleySession s;
    ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    const int status = yzvBeginEdit(page, &boxes);
    ASSERT_EQ(status, 0) << yzvErrorMessage();
    EXPECT_TRUE(yzvPageRunaroundWarning(page).empty());
    read[on] = BoxChars(page);
    YzvFind* find = yzvFindCreate(s.doc, u"and", 1, 1);
    ASSERT_NE(find, nullptr);
    yzvFindSetRange(find, 0, 0);
    xqReplaceInfo* info = xqReplaceInfoCreate();
    xqReplaceInfoSetText(info, u"together with");
    info->neverUndone = true;
    EXPECT_EQ(yzvReplaceAlterText(find, info), 0) << yzvErrorMessage();
    EXPECT_EQ(xqReplaceInfoChangeCount(info), 9);
    xqReplaceInfoFree(info);
    yzvFindFree(find);
    for (XQVisual* box : yzvPageTextBoxes(page)) {
      XQGalley* g = xqTLGalleyOf(box);
      for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyHasLine(g, l); l = l->next) {
        std::vector<XQPoint> starts;
        for (int i = 0; i < l->count; ++i) {
          if (!xqTLIsControlChar(l->chars[i]) && !xqTLIsSpaceChar(l->chars[i])) {
            starts.push_back(xqTLCharStart(l->chars[i]));
          }
        }
        if (starts.empty()) continue;
        if (starts[0].x < 400) {
          // A line of the paragraph at the sidebar's height.
          if (on && starts[0].y > 620) {
            for (int i = 0; i < l->count; ++i) {
              EXPECT_LT(l->chars[i]->header.bbox.right, 400) << starts[0].y;
            }
          }
          continue;
        }
        if (xqTLCharCode(l->chars[0]) != 0x2022) continue;
        EXPECT_NEAR(starts[0].x, 410, 0.01) << starts[0].y;
        ASSERT_GE(starts.size(), 2u);
        hung[on].push_back(starts[1].x);
      }
    }
    xqSetDoRunaround(was);
    yzvPageRelease(page);
  }
  EXPECT_EQ(read[1], read[0]);
  EXPECT_EQ(hung[0].size(), 3u);
  EXPECT_EQ(hung[1], hung[0]);
}

// A line beside the sidebar ended in a break the run-around pass takes
// away, so that the paragraph flows on around it: its last word still ends
// there. Whole-word finds of words that end such lines, made before any
// edit, find them with run-around on as with it off, and the paragraph
// reads a space between the lines.
TEST(BeginEditTest, ALineEndRunAroundJoinsToTheNextLineStillEndsItsWord) {
  const std::string pdf = Temp("runaround_line_ends.pdf", SidebarBesideParagraphPdf());
  struct Case {
    const char16_t* word;
    int found;
  };
  // "life", "its", "as" and "adult" end lines beside the sidebar; "life",
  // "its" and "adult" stand inside lines too.
  const Case cases[] = {{u"life", 2}, {u"its", 3}, {u"as", 1}, {u"adult", 2}, {u"and", 9}};
  for (const uint8_t on : {0, 1}) {
    SCOPED_TRACE(int(on));
    const uint8_t was = xqSetDoRunaround(on);
    GalleySession s;
    ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    const int status = yzvBeginEdit(page, &boxes);
    xqSetDoRunaround(was);
    ASSERT_EQ(status, 0) << yzvErrorMessage();
    for (const Case& c : cases) {
      YzvFind* find = yzvFindCreate(s.doc, c.word, 1, 1);
      ASSERT_NE(find, nullptr);
      yzvFindSetRange(find, 0, 0);
      int n = 0;
      while (yzvFindNext(find) && n < 100) ++n;
      yzvFindFree(find);
      EXPECT_EQ(n, c.found) << std::string(c.word, c.word + std::char_traits<char16_t>::length(c.word));
    }
    // The paragraph beside the sidebar reads its lines apart.
    std::string text;
    for (XQVisual* box : yzvPageTextBoxes(page)) {
      XQGalley* g = xqTLGalleyOf(box);
      if (!g || !g->firstLine || xqTLCharStart(g->firstLine->chars[0]).x > 100) continue;
      for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l); l = l->next) {
        for (int i = 0; i < l->count; ++i) {
          const uint32_t code = xqTLCharCode(l->chars[i]);
          text += xqTLIsControlChar(l->chars[i]) ? ' ' : char(code < 128 ? code : '?');
        }
      }
    }
    EXPECT_NE(text.find("of life which"), std::string::npos) << text;
    EXPECT_NE(text.find("growth and the organ"), std::string::npos) << text;
    yzvPageRelease(page);
  }
}

// A run-around pass that fails at conversion (its capture of the text
// fails as a failed allocation does) leaves the page converted as with
// run-around off: no box has a profile, every line stands as read, and the
// page's warning says run-around was not applied and why.
TEST(BeginEditTest, ARunAroundPassThatFailsLeavesThePageConvertedWithoutItAndSaysSo) {
  const std::string pdf = Temp("runaround_fails.pdf", SidebarBesideParagraphPdf());
  std::vector<std::vector<Placed>> read[2];
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing);
    const uint8_t was = xqSetDoRunaround(failing ? 1 : 0);
    GalleySession s;
    ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    if (failing) xqUndoFailCaptureAfter(0);
    const int status = yzvBeginEdit(page, &boxes);
    xqUndoFailCaptureAfter(-1);
    xqSetDoRunaround(was);
    ASSERT_EQ(status, 0) << yzvErrorMessage();
    EXPECT_EQ(boxes, int32_t(yzvPageTextBoxes(page).size()));
    const std::string warning = yzvPageRunaroundWarning(page);
    if (failing) {
      EXPECT_EQ(warning.rfind(kRunaroundNotApplied, 0), 0u) << warning;
      EXPECT_NE(warning.find("Out of memory"), std::string::npos) << warning;
    } else {
      EXPECT_TRUE(warning.empty()) << warning;
    }
    for (XQVisual* box : yzvPageTextBoxes(page)) EXPECT_FALSE(xqGalleyHasProfile(xqTLGalleyOf(box)));
    read[failing] = BoxChars(page);
    yzvPageRelease(page);
  }
  EXPECT_EQ(read[1], read[0]);
}

// Over the corpus's text pages: every line Begin Edit takes as read stands
// as read once the page is converted (its digest, taken while the galley
// was built, is the one its characters give as they stand), and an edit of
// one of its characters is seen.
TEST(BeginEditTest, CorpusLinesTakenAsReadStandAsReadUntilACharacterChanges) {
  const auto rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << "no corpus";
  size_t taken = 0, files = 0;
  for (const auto& f : rows) {
    if (!f.Has("text") || f.Has("slow") || f.Damaged() || f.password != "-") continue;
    GalleySession s;
    if (s.Open(f.Path()) != 0) continue;
    ++files;
    for (int n = 0; n < std::min(2, int(s.doc->pageCount)); ++n) {
      SCOPED_TRACE(f.file + " page " + std::to_string(n + 1));
      YZVPage* page = yzvDocGetPage(s.doc, n);
      if (!page) continue;
      int32_t boxes = 0;
      if (yzvBeginEdit(page, &boxes) == 0) {
        for (XQVisual* box : yzvPageTextBoxes(page)) {
          XQGalley* g = xqTLGalleyOf(box);
          for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyHasLine(g, l); l = l->next) {
            if (!l->layoutSnapshot) continue;
            ++taken;
            EXPECT_TRUE(xqTLStandsAsRead(l));
            if (l->count == 0 || !l->chars[0] || !l->chars[0]->string || l->chars[0]->string->length < 1) continue;
            XQChar& glyph = l->chars[0]->string->chars[0];
            glyph.x0 += 1;
            EXPECT_FALSE(xqTLStandsAsRead(l));
            glyph.x0 -= 1;
          }
        }
      }
      yzvPageRelease(page);
    }
  }
  if (files == 0) GTEST_SKIP() << "no corpus text file opens";
  EXPECT_GT(taken, 0u);
}

// The text's units below 128 as they are, others as '?'.
std::string Ascii(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) out += c < 128 ? char(c) : '?';
  return out;
}

// A line's text as Begin Edit reads it surely holds the word an edit
// replaces only where the word stands whole on it: between spaces or
// punctuation, or at the line's end, or at its start when the line opens
// a word there; a gap mark (where the line may part or join words) is no
// boundary, and breaks the word.
TEST(BeginEditTest, TheWordAnEditReplacesIsReadOnALineOnlyWhereItSurelyStands) {
  const char16_t gap = kYzvAheadGap;
  struct Case {
    std::u16string text;
    bool opens, matchCase, wholeWords, holds;
  };
  const std::u16string with_gap = std::u16string(u"nee") + gap + u"dle here";
  const std::u16string after_gap = std::u16string(u"a") + gap + u"needle b";
  const std::vector<Case> cases = {
      {u"a needle here", false, false, true, true},
      {u"a needle", false, false, true, true},           // the line's end ends the word
      {u"a needle.", false, false, true, true},
      {u"(needle), b", false, false, true, true},
      {u"needle here", false, false, true, false},       // the line may go on a word from the line before
      {u"needle here", true, false, true, true},
      {u"needles here", true, false, true, false},
      {u"needles here", true, false, false, true},
      {u"a needle-like b", false, false, true, false},
      {u"a needle's b", false, false, true, false},
      {u"a pineneedle b", false, false, true, false},
      {u"a Needle b", false, false, true, true},
      {u"a Needle b", false, true, true, false},
      {with_gap, true, false, false, false},
      {after_gap, true, false, true, false},
      {u"nee", true, false, false, false},
      {u"", true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.text) + (c.opens ? " opens" : "") +
                 (c.matchCase ? " case" : "") + (c.wholeWords ? " whole" : ""));
    YzvEditAhead ahead;
    ahead.word = u"needle";
    ahead.matchCase = c.matchCase;
    ahead.wholeWords = c.wholeWords;
    EXPECT_EQ(yzvLineHoldsAheadWord(c.text, c.opens, ahead), c.holds);
  }
}

// Converted for an edit that replaces a word, the page takes no record as
// read of the lines of a box that holds it, which the edit writes again,
// and leaves them unchanged as a taken line is; a box without the word
// takes its records as without the edit to come. Once the scope is gone,
// a conversion takes every record again.
TEST(BeginEditTest, LinesAnEditWillWriteAgainTakeNoRecordAsRead) {
  const std::string pdf = Temp("ahead.pdf", PagesPdf({Block(700, "one needle") + Block(400, "other words")}));
  YzvEditAhead ahead;
  ahead.word = u"needle";
  ahead.wholeWords = true;
  for (const bool scoped : {true, false}) {
    SCOPED_TRACE(scoped ? "for the edit" : "alone");
    GalleySession s;
    ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    int32_t boxes = 0;
    {
      std::optional<YzvEditAheadScope> scope;
      if (scoped) scope.emplace(&ahead);
      ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    }
    const std::vector<std::string> texts = BoxTexts(page);
    ASSERT_EQ(texts.size(), 2u);
    size_t with_word = 0, without = 0;
    for (size_t b = 0; b < texts.size(); ++b) {
      const bool holds = texts[b].find("needle") != std::string::npos;
      XQGalley* g = xqTLGalleyOf(yzvPageTextBoxes(page)[b]);
      for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l); l = l->next) {
        (holds ? with_word : without) += 1;
        EXPECT_EQ(l->layoutSnapshot == nullptr, scoped && holds) << texts[b];
        EXPECT_EQ(l->changed, 0) << texts[b];
        EXPECT_EQ(l->moved, 0) << texts[b];
        if (l->layoutSnapshot) {
          EXPECT_TRUE(xqTLStandsAsRead(l));
        }
      }
    }
    EXPECT_GT(with_word, 0u);
    EXPECT_GT(without, 0u);
    yzvPageRelease(page);
  }
}

// Converted for a replace whose pages are all left through the batch's
// page leave, a box of one-line paragraphs that cannot hold the word (read
// loosely: any case, letters joined across a hyphen) waits for the reading
// of its paragraphs; any other box is read at once. Read later, by a move
// or by the next edit's conversion, each box has the marks, alignment and
// records as read that a conversion without the edit to come gives it.
TEST(BeginEditTest, BoxesAReplaceCannotTouchWaitAndReadAsConverted) {
  const auto label = [](float x, float y, const std::string& text) {
    return "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET\n";
  };
  struct Case {
    const char* text;
    bool waits;
  };
  const Case cases[] = {
      {"Figure label", true},
      {"other words", true},
      {"NEEDLE sign", false},   // the word in another case
      {"pineneedles", false},   // the word inside another
      {"nee-dle cut", false},   // the word across a hyphen
  };
  std::string content = Block(720, "one needle") + Block(200, "plain words");
  for (size_t k = 0; k < std::size(cases); ++k) content += label(k % 2 ? 380 : 90, 600 - 70 * float(k), cases[k].text);
  const std::string pdf = Temp("waiting.pdf", PagesPdf({content}));
  YzvEditAhead ahead;
  ahead.word = u"needle";
  ahead.matchCase = true;
  ahead.wholeWords = true;
  ahead.boxesMayWait = true;
  // Each line's paragraph end, alignment and record as read, box by box.
  const auto read = [](YZVPage* page) {
    std::vector<std::string> out;
    for (XQVisual* box : yzvPageTextBoxes(page)) {
      XQGalley* g = xqTLGalleyOf(box);
      std::string lines;
      for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l); l = l->next) {
        lines += std::string(1, xqTLParaGetAlign(l)) + (xqTLEndsPara(l) ? "|" : "-") +
                 (xqTLStandsAsRead(l) ? "r" : "n") + (l->changed || l->moved ? "c" : "") + " ";
      }
      out.push_back(lines);
    }
    return out;
  };
  GalleySession plain;
  ASSERT_EQ(plain.Open(pdf), 0) << yzvErrorMessage();
  YZVPage* reference = yzvDocGetPage(plain.doc, 0);
  ASSERT_NE(reference, nullptr);
  int32_t count = 0;
  ASSERT_EQ(yzvBeginEdit(reference, &count), 0) << yzvErrorMessage();
  const std::vector<std::string> expected = read(reference);
  const std::vector<std::string> texts = BoxTexts(reference);
  yzvPageRelease(reference);
  for (const bool by_moves : {true, false}) {
    SCOPED_TRACE(by_moves ? "read as moved or marked" : "read by the next edit");
    GalleySession s;
    ASSERT_EQ(s.Open(pdf), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    {
      YzvEditAheadScope scope(&ahead);
      ASSERT_EQ(yzvBeginEdit(page, &count), 0) << yzvErrorMessage();
    }
    ASSERT_EQ(BoxTexts(page), texts);
    std::vector<XQVisual*> waiting;
    for (size_t b = 0; b < texts.size(); ++b) {
      XQVisual* box = yzvPageTextBoxes(page)[b];
      bool waits = false;
      for (const Case& c : cases) waits = waits || (c.waits && texts[b].find(c.text) != std::string::npos);
      EXPECT_EQ(yzvBoxWaits(page, box), waits) << texts[b];
      if (waits) waiting.push_back(box);
    }
    ASSERT_EQ(waiting.size(), 2u);
    if (by_moves) {
      // One box moved: only it is read; the other waits on.
      XQGalley* g = xqTLGalleyOf(waiting[0]);
      g->firstLine->moved = 1;
      ASSERT_EQ(yzvFinishWaitingBoxes(page, true), 0) << yzvErrorMessage();
      g->firstLine->moved = 0;
      EXPECT_FALSE(yzvBoxWaits(page, waiting[0]));
      EXPECT_TRUE(yzvBoxWaits(page, waiting[1]));
      // A character marked modified has its box written again: it is read.
      XQTextLine* other = xqTLGalleyOf(waiting[1])->firstLine;
      ASSERT_GT(other->count, 0);
      ASSERT_EQ(xqPageMarkModified(page->engine, &other->chars[0]->header), 0);
      ASSERT_EQ(yzvFinishWaitingBoxes(page, true), 0) << yzvErrorMessage();
      xqPageUnmarkModified(page->engine, &other->chars[0]->header);
    } else {
      ASSERT_EQ(yzvBeginEdit(page, &count), 0) << yzvErrorMessage();
    }
    for (XQVisual* box : waiting) EXPECT_FALSE(yzvBoxWaits(page, box));
    const std::vector<std::string> got = read(page);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t b = 0; b < got.size(); ++b) {
      // The lines of the box with the word take no record (the edit writes them again).
      if (texts[b].find("needle") != std::string::npos) continue;
      EXPECT_EQ(got[b], expected[b]) << texts[b];
    }
    yzvPageRelease(page);
  }
}

// Over the corpus's text pages, converted for a replace of "the" as a
// whole word: every line left without its record as read is in a
// paragraph whose characters read "the" as a whole word (the edit finds
// it there and writes the paragraph again), and every other line takes
// the record a conversion without the edit to come takes.
TEST(BeginEditTest, CorpusLinesLeftWithoutRecordsForAnEditHoldItsWord) {
  const auto rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << "no corpus";
  YzvEditAhead ahead;
  ahead.word = u"the";
  ahead.matchCase = true;
  ahead.wholeWords = true;
  // Each line's text and record, box by box, of a conversion.
  struct Line {
    std::u16string text;
    bool ends_para;
    bool recorded;
  };
  const auto convert = [](GalleySession& s, int n, const YzvEditAhead* a) {
    std::vector<Line> lines;
    YZVPage* page = yzvDocGetPage(s.doc, n);
    if (!page) return lines;
    int32_t boxes = 0;
    int rc = 0;
    {
      YzvEditAheadScope scope(a);
      rc = yzvBeginEdit(page, &boxes);
    }
    for (XQVisual* box : rc == 0 ? yzvPageTextBoxes(page) : std::vector<XQVisual*>{}) {
      XQGalley* g = xqTLGalleyOf(box);
      for (XQTextLine* l = g ? g->firstLine : nullptr; l && xqTLGalleyHasLine(g, l); l = l->next) {
        Line line{u"", xqTLEndsPara(l) || !l->next || !xqTLGalleyHasLine(g, l->next), l->layoutSnapshot != nullptr};
        for (int i = 0; i < l->count; ++i) {
          const uint32_t c = xqTLIsControlChar(l->chars[i]) ? 32 : xqTLCharCode(l->chars[i]);
          line.text += c < 0x10000 ? char16_t(c) : u'?';
        }
        lines.push_back(line);
      }
    }
    yzvPageRelease(page);
    return lines;
  };
  const auto word_char = [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c > 0x7F;
  };
  size_t files = 0, left = 0;
  for (const auto& f : rows) {
    if (!f.Has("text") || f.Has("slow") || f.password != "-") continue;
    GalleySession with, without;
    if (with.Open(f.Path()) != 0 || without.Open(f.Path()) != 0) continue;
    ++files;
    for (int n = 0; n < std::min(2, int(with.doc->pageCount)); ++n) {
      SCOPED_TRACE(f.file + " page " + std::to_string(n + 1));
      const std::vector<Line> a = convert(with, n, &ahead);
      const std::vector<Line> b = convert(without, n, nullptr);
      ASSERT_EQ(a.size(), b.size());
      for (size_t start = 0; start < a.size();) {
        size_t end = start;
        while (end < a.size() && !a[end].ends_para) ++end;
        end = std::min(end + 1, a.size());
        std::u16string para;
        bool unrecorded = false;
        for (size_t k = start; k < end; ++k) {
          para += a[k].text;
          unrecorded = unrecorded || (!a[k].recorded && b[k].recorded);
          if (a[k].recorded) {
            EXPECT_TRUE(b[k].recorded);
          }
        }
        if (unrecorded) {
          ++left;
          bool whole = false;
          for (size_t at = para.find(u"the"); at != std::u16string::npos && !whole; at = para.find(u"the", at + 1)) {
            whole = (at == 0 || !word_char(para[at - 1])) && (at + 3 == para.size() || !word_char(para[at + 3]));
          }
          EXPECT_TRUE(whole) << Ascii(para);
        }
        start = end;
      }
    }
  }
  if (files == 0) GTEST_SKIP() << "no corpus text file opens";
  EXPECT_GT(left, 0u);
}

// Over the corpus's text pages: the source indexes a galley keeps, read
// while its characters were moved into it, are those a walk over its
// characters gives.
TEST(BeginEditTest, CorpusGalleysKeepTheSourceIndexesOfTheirCharacters) {
  const auto rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << "no corpus";
  size_t galleys = 0, files = 0;
  for (const auto& f : rows) {
    if (!f.Has("text") || f.Has("slow") || f.Damaged() || f.password != "-") continue;
    GalleySession s;
    if (s.Open(f.Path()) != 0) continue;
    ++files;
    for (int n = 0; n < std::min(2, int(s.doc->pageCount)); ++n) {
      SCOPED_TRACE(f.file + " page " + std::to_string(n + 1));
      YZVPage* page = yzvDocGetPage(s.doc, n);
      if (!page) continue;
      int32_t boxes = 0;
      if (yzvBeginEdit(page, &boxes) == 0) {
        for (XQVisual* box : yzvPageTextBoxes(page)) {
          XQGalley* g = xqTLGalleyOf(box);
          if (!g) continue;
          const std::vector<int32_t> kept(g->sourceIndexes, g->sourceIndexes + g->sourceIndexCount);
          g->sourceIndexes = nullptr;
          g->sourceIndexCount = 0;
          xqTLGalleyCollectSourceIndexes(g);
          const std::vector<int32_t> walked(g->sourceIndexes, g->sourceIndexes + g->sourceIndexCount);
          EXPECT_EQ(kept, walked);
          ++galleys;
        }
      }
      yzvPageRelease(page);
    }
  }
  if (files == 0) GTEST_SKIP() << "no corpus text file opens";
  EXPECT_GT(galleys, 0u);
}

// Over the corpus's text pages, damaged files among them: what Begin Edit
// takes of a line as it makes it, for a pass over the built galley to read
// instead of walking the characters again, gives what that walk gives, bit
// for bit: each measure lent to the leading pass, and each galley's verdict
// from the word its characters were folded into.
TEST(BeginEditTest, CorpusReadingsTakenAsLinesAreMadeAreThoseTakenAnewLater) {
  const auto rows = kyv::testing::ReadCorpusManifest();
  if (rows.empty()) GTEST_SKIP() << "no corpus";
  XQLineMeasureCheck measures;
  XQReadTextCheck read;
  xqTLCheckLentMeasures(&measures);
  xqTLCheckReadText(&read);
  size_t files = 0, damaged = 0;
  for (const auto& f : rows) {
    if (!f.Has("text") || f.Has("slow") || f.password != "-") continue;
    GalleySession s;
    if (s.Open(f.Path()) != 0) continue;
    ++files;
    damaged += f.Damaged() ? 1 : 0;
    for (int n = 0; n < std::min(2, int(s.doc->pageCount)); ++n) {
      SCOPED_TRACE(f.file + " page " + std::to_string(n + 1));
      YZVPage* page = yzvDocGetPage(s.doc, n);
      if (!page) continue;
      const size_t measures_differed = measures.differed, read_differed = read.differed;
      int32_t boxes = 0;
      yzvBeginEdit(page, &boxes);
      EXPECT_EQ(measures.differed, measures_differed);
      EXPECT_EQ(read.differed, read_differed);
      yzvPageRelease(page);
    }
  }
  xqTLCheckLentMeasures(nullptr);
  xqTLCheckReadText(nullptr);
  if (files == 0) GTEST_SKIP() << "no corpus text file opens";
  EXPECT_GT(damaged, 0u);
  EXPECT_GT(measures.read, 0u);
  EXPECT_GT(measures.oneSize, 0u);
  EXPECT_GT(read.judged, 0u);
  EXPECT_EQ(measures.differed, 0u);
  EXPECT_EQ(read.differed, 0u);
}

}  // namespace
}  // namespace kyv::Qestra

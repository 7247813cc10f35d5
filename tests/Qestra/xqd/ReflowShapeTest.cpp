// The measure a reflowed line is set to is the one its paragraph had at
// its height: lines beside a sidebar keep the narrow measure they were set
// to, lines under it the full one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../vadrel2/FindFixture.h"
#include "../vadrel2/MixedArabicFixture.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"
#include "support/Corpus.h"

namespace kyv::Qestra {
namespace {

using test::BuildLines;
using test::MakePdf;
using test::Stream;
using test::WriteTemp;
using test::XqdTest;

constexpr float kSidebarLeft = 290, kSidebarFoot = 640;  // a filled box from there up and to the right
constexpr float kNarrowEnd = 282, kFullEnd = 522;        // where the lines beside it and under it were broken

// Six lines broken at x 282 beside the box, three at x 522 under it and a
// short last one, in a font of 6 points a letter, each line its own text
// object; a justified paragraph's lines are spread to their own measure.
// Without `sidebar` the lines stop short where nothing stands beside them
// (an address's lines, each broken by the file).
std::string BesideSidebarPdf(bool justified, bool sidebar = true) {
  static const char* words[] = {"the",  "cells", "grow", "and",   "divide", "into", "new",    "forms",  "of",
                                "life", "which", "move", "along", "the",    "wall", "before", "they",   "settle",
                                "down", "as",    "one",  "body",  "that",   "keeps", "its",   "shape"};
  std::vector<std::string> lines;
  size_t w = 0;
  auto fill = [&](size_t letters) {
    std::string line;
    while (true) {
      const std::string next = words[w % std::size(words)];
      if (!line.empty() && line.size() + 1 + next.size() > letters) break;
      line += (line.empty() ? "" : " ") + next;
      ++w;
    }
    lines.push_back(line);
  };
  for (int k = 0; k < 6; ++k) fill(size_t(kNarrowEnd - 72) / 6);
  for (int k = 0; k < 3; ++k) fill(size_t(kFullEnd - 72) / 6);
  lines.push_back("and so on.");
  std::string content = sidebar ? "0 0 1 rg 290 640 250 75 re f 0 g\n" : "";
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& t = lines[k];
    const double measure = (k < 6 ? kNarrowEnd : kFullEnd) - 72;
    const double spaces = double(std::count(t.begin(), t.end(), ' '));
    const double tw = justified && k + 1 < lines.size() ? (measure - 6.0 * double(t.size())) / spaces : 0;
    content += "BT /F1 10 Tf " + std::to_string(tw) + " Tw 72 " + std::to_string(700 - 12 * int(k)) + " Td (" + t +
               ") Tj ET\n";
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                  "/LastChar 126 /Widths " + widths + " >>"});
}

int Letters(XQTextLine* first) {
  int n = 0;
  for (XQTextLine* l = first; l; l = l->next) {
    for (int i = 0; i < l->count; ++i) n += xqTLIsControlChar(l->chars[i]) || xqTLIsSpaceChar(l->chars[i]) ? 0 : 1;
  }
  return n;
}

// The first page of `path` loaded, its lines in one galley over the page's
// text area and analysed; the caller releases the page and the document.
void OpenInOneGalley(const std::string& path, size_t line_count, XQDoc** doc, XQPage** page,
                     std::vector<XQTextLine*>* lines) {
  *doc = xqDocOpen(path.c_str());
  ASSERT_NE(*doc, nullptr);
  *page = xqDocGetPage(*doc, 0);
  ASSERT_NE(*page, nullptr);
  ASSERT_EQ(xqPageLoadContent(*page), 0);
  *lines = BuildLines(*page);
  ASSERT_EQ(lines->size(), line_count);
  ASSERT_NE(xqTLGalleyCreate(lines->front(), XQRect{712, 72, 600, 540}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOfLine(lines->front())), 0);
}

// Every character of the chain from `first` set to `size`, as the style
// commands set it.
void SetChainSize(XQTextLine* first, float size) {
  XQTextSelection* all = xqTLChainSelection(first);
  ASSERT_NE(all, nullptr);
  {
    const XQTLKeepStartsScope keep_starts;
    ASSERT_EQ(xqTLSelectSetFontSize(all, size), 0) << yzvErrorMessage();
  }
  xqTLSelectFree(all);
}

using ReflowShapeTest = XqdTest;

// Words inserted into a line beside the box, or into one under it: the
// lines beside it end before it, those under it within the full measure,
// and the full lines keep their width. Set to the widest line's measure,
// the lines from the edited one on ran under the box's fill.
TEST_F(ReflowShapeTest, ALineBesideASidebarKeepsItsNarrowMeasureAndOneUnderItTheFull) {
  struct Case {
    bool justified;
    size_t line;  // the line the words go into
  };
  for (const Case& c : {Case{false, 1}, Case{true, 1}, Case{false, 4}, Case{true, 4}, Case{false, 7}}) {
    SCOPED_TRACE(std::string(c.justified ? "justified, line " : "ragged, line ") + std::to_string(c.line));
    const std::string path = WriteTemp("xqd_sidebar.pdf", BesideSidebarPdf(c.justified));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 10u);
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{712, 72, 590, 540}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOfLine(lines[0])), 0);
    ASSERT_EQ(xqTLParaLastLine(lines[0]), lines[9]);  // one paragraph
    if (c.justified) {
      ASSERT_EQ(xqTLSetTextAlign(lines[0], 'F'), 0);
    }
    const int letters = Letters(lines[0]);
    // After the line's first word.
    int at = 0;
    while (at < lines[c.line]->count && !xqTLIsSpaceChar(lines[c.line]->chars[at])) ++at;
    ASSERT_LT(at, lines[c.line]->count);
    const std::u16string words = u" and grow and grow";
    for (size_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ(xqTLInsertChar(lines[c.line], at + int(i), words[i], nullptr, 0, nullptr, nullptr), 0);
    }
    ASSERT_EQ(xqTLReflow(lines[c.line]), 0) << yzvErrorMessage();
    EXPECT_EQ(Letters(lines[0]), letters + 14);
    float widest_under = 0;
    int beside = 0;
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      if (l->count == 0) continue;
      if (l->baseline >= kSidebarFoot - 1) {
        ++beside;
        EXPECT_LT(l->bbox.right, kSidebarLeft - 6) << "line at " << l->baseline;
      } else {
        EXPECT_LT(l->bbox.right, kFullEnd + 1) << "line at " << l->baseline;
        if (xqTLParaLastLine(lines[0]) != l) widest_under = std::max(widest_under, l->bbox.right);
      }
    }
    EXPECT_EQ(beside, 6);
    EXPECT_GT(widest_under, kFullEnd - 30);
    xqPageRelease(page);
    xqDocFree(doc);
    std::remove(path.c_str());
  }
}

// The paragraph set at half its size: beside the sidebar its lines still
// end before the fill; with nothing beside them the short lines take the
// paragraph's full measure. Kept to the short lines' end, the halved text
// of an address block was set to 86 of the box's 143 points and broke
// lines it had held whole.
TEST_F(ReflowShapeTest, ShortLinesKeepANarrowMeasureAfterASizeChangeOnlyBesideSomething) {
  for (const bool sidebar : {true, false}) {
    SCOPED_TRACE(sidebar ? "beside a sidebar" : "nothing beside");
    const std::string path = WriteTemp("xqd_sidebar_halved.pdf", BesideSidebarPdf(false, sidebar));
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 10u);
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{712, 72, 590, 540}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOfLine(lines[0])), 0);
    ASSERT_EQ(xqTLParaLastLine(lines[0]), lines[9]);  // one paragraph
    const int letters = Letters(lines[0]);
    XQTextSelection* all = xqTLChainSelection(lines[0]);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(xqTLSelectSetFontSize(all, 5), 0) << yzvErrorMessage();  // reflows the paragraph
    xqTLSelectFree(all);
    EXPECT_EQ(Letters(lines[0]), letters);
    float widest = 0;
    for (XQTextLine* l = lines[0]; l; l = l->next) {
      if (l->count == 0) continue;
      EXPECT_LT(l->bbox.right, kFullEnd + 1) << "line at " << l->baseline;
      if (sidebar && l->baseline + 4 >= kSidebarFoot) {
        EXPECT_LT(l->bbox.right, kSidebarLeft - 3) << "line at " << l->baseline;
      }
      if (xqTLParaLastLine(lines[0]) != l) widest = std::max(widest, l->bbox.right);
    }
    // Nothing beside: the short lines took the full measure.
    if (!sidebar) {
      EXPECT_GT(lines[0]->bbox.right, kFullEnd - 20);
      EXPECT_GT(widest, kFullEnd - 30);
    }
    xqPageRelease(page);
    xqDocFree(doc);
    std::remove(path.c_str());
  }
}

// A table's figure the file placed in its column on a line that starts
// with a space at the box's left: a size change (the same size, or half)
// keeps the figure where it stood. Set from the space's own width, it
// jumped left into the next cell's room with the result OK.
TEST_F(ReflowShapeTest, AFigurePlacedPastTheSpaceItsLineStartsWithStaysAfterASizeChange) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       Stream("BT /F1 10 Tf 72 700 Td ( ) Tj ET BT /F1 10 Tf 300 700 Td (226.8) Tj ET\n"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
       "/LastChar 126 /Widths " + widths + " >>"});
  for (const float size : {10.0f, 5.0f}) {
    SCOPED_TRACE(size);
    const std::string path = WriteTemp("xqd_cell_figure.pdf", pdf);
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{712, 72, 690, 340}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOfLine(lines[0])), 0);
    XQTextSelection* all = xqTLChainSelection(lines[0]);
    ASSERT_NE(all, nullptr);
    {
      const XQTLKeepStartsScope keep_starts;  // as the style commands set it
      ASSERT_EQ(xqTLSelectSetFontSize(all, size), 0) << yzvErrorMessage();  // reflows the line
    }
    xqTLSelectFree(all);
    const XQTextVisual* figure = nullptr;
    for (int i = 0; i < lines[0]->count && !figure; ++i) {
      if (xqTLCharCode(lines[0]->chars[i]) == '2') figure = lines[0]->chars[i];
    }
    ASSERT_NE(figure, nullptr);
    // Where it stood, less what the space before it shrank by.
    EXPECT_GT(xqTLCharStart(figure).x, 300 - 6.5f);
    EXPECT_LT(xqTLCharStart(figure).x, 300 + 0.5f);
    xqPageRelease(page);
    xqDocFree(doc);
    std::remove(path.c_str());
  }
}

// The same figure in a box whose frame ends at x 340, set in a size the
// frame holds from where the figure stood and in one it does not (twice
// the size: 60 points from x 300): while the text itself changes (a
// replace, an import) its start is kept only where the frame holds it, and
// past that the figure ends where it did (x 330, inside the frame) rather
// than start from the space's own width; the style commands keep it
// always, and report it past its box's sides.
TEST_F(ReflowShapeTest, AFiguresStartIsKeptForChangedTextOnlyWhereItsFrameStillHoldsIt) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  const std::string pdf = MakePdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       Stream("BT /F1 10 Tf 72 700 Td ( ) Tj ET BT /F1 10 Tf 300 700 Td (226.8) Tj ET\n"),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
       "/LastChar 126 /Widths " + widths + " >>"});
  const struct {
    bool onlyWhereItFits;
    float size;
    float from, to;  // where the figure's first glyph starts
  } cases[] = {{true, 10, 299.5f, 300.5f},
               {true, 20, 269.5f, 270.5f},  // ending at x 330 in the new size
               {false, 20, 299.5f, 306.5f}};  // give or take what the blanks grew by
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.onlyWhereItFits) + " " + std::to_string(c.size));
    const std::string path = WriteTemp("xqd_cell_figure_fit.pdf", pdf);
    XQDoc* doc = xqDocOpen(path.c_str());
    ASSERT_NE(doc, nullptr);
    XQPage* page = xqDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(xqPageLoadContent(page), 0);
    std::vector<XQTextLine*> lines = BuildLines(page);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_NE(xqTLGalleyCreate(lines[0], XQRect{712, 72, 690, 340}, 0), nullptr);
    ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOfLine(lines[0])), 0);
    XQTextSelection* all = xqTLChainSelection(lines[0]);
    ASSERT_NE(all, nullptr);
    {
      const XQTLKeepStartsScope keep_starts(c.onlyWhereItFits);
      ASSERT_EQ(xqTLSelectSetFontSize(all, c.size), 0) << yzvErrorMessage();  // reflows the line
    }
    xqTLSelectFree(all);
    const XQTextVisual* figure = nullptr;
    for (int i = 0; i < lines[0]->count && !figure; ++i) {
      if (xqTLCharCode(lines[0]->chars[i]) == '2') figure = lines[0]->chars[i];
    }
    ASSERT_NE(figure, nullptr);
    EXPECT_GT(xqTLCharStart(figure).x, c.from);
    EXPECT_LT(xqTLCharStart(figure).x, c.to);
    xqPageRelease(page);
    xqDocFree(doc);
    std::remove(path.c_str());
  }
}

// A justified paragraph of 10-point Courier (6 points a letter) set to a
// measure of 450 points from x 72, each line its own text object spread by
// word spacing, the last line and those listed in `ragged` left short;
// `lines` as they read.
std::string JustifiedPdf(const std::vector<std::string>& lines, const std::vector<size_t>& ragged = {}) {
  std::string content;
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& t = lines[k];
    const double spaces = double(std::count(t.begin(), t.end(), ' '));
    const bool spread = k + 1 < lines.size() && std::find(ragged.begin(), ragged.end(), k) == ragged.end();
    const double tw = spread && spaces > 0 ? (450 - 6.0 * double(t.size())) / spaces : 0;
    std::string shown;
    for (char ch : t) shown += ch == '"' ? std::string("\\042") : std::string(1, ch);
    content += "BT /F1 10 Tf " + std::to_string(tw) + " Tw 72 " + std::to_string(700 - 12 * int(k)) + " Td (" +
               shown + ") Tj ET\n";
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                  "/LastChar 126 /Widths " + widths + " >>"});
}

// Each line of the chain from `first` that holds characters: its text (a
// space for a control) and where each character starts, the spaces and
// controls after its last glyph left out.
struct LineShape {
  std::string text;
  std::vector<float> starts;
};
std::vector<LineShape> Shapes(XQTextLine* first) {
  std::vector<LineShape> out;
  for (XQTextLine* l = first; l; l = l->next) {
    if (l->count == 0) continue;
    LineShape s;
    for (int i = 0; i < l->count; ++i) {
      const uint32_t code = xqTLCharCode(l->chars[i]);
      s.text += xqTLIsControlChar(l->chars[i]) || code > 126 ? ' ' : char(code);
      s.starts.push_back(xqTLCharStart(l->chars[i]).x);
    }
    while (!s.text.empty() && s.text.back() == ' ') {
      s.text.pop_back();
      s.starts.pop_back();
    }
    out.push_back(s);
  }
  return out;
}

// The lines of JustifiedPdf(text) in one justified box of one paragraph.
void OpenJustifiedBox(const char* name, const std::vector<std::string>& text, std::string* path, XQDoc** doc,
                      XQPage** page, std::vector<XQTextLine*>* lines) {
  *path = WriteTemp(name, JustifiedPdf(text));
  *doc = xqDocOpen(path->c_str());
  ASSERT_NE(*doc, nullptr);
  *page = xqDocGetPage(*doc, 0);
  ASSERT_NE(*page, nullptr);
  ASSERT_EQ(xqPageLoadContent(*page), 0);
  *lines = BuildLines(*page);
  ASSERT_EQ(lines->size(), text.size());
  ASSERT_NE(xqTLGalleyCreate(lines->front(), XQRect{712, 72, 600, 540}, 0), nullptr);
  ASSERT_EQ(xqTLGalleyAnalyse(xqTLGalleyOfLine(lines->front())), 0);
  ASSERT_EQ(xqTLParaLastLine(lines->front()), lines->back());
  ASSERT_EQ(xqTLSetTextAlign(lines->front(), 'F'), 0);
}


// Words typed into a justified paragraph and reflowed, then undone: the
// paragraph breaks where it did and its words stand where they stood.
TEST_F(ReflowShapeTest, WordsTypedIntoAJustifiedParagraphAndUndoneLeaveItAsItWas) {
  const std::vector<std::string> text = {
      "The data set comes from a paper that appeared in the Journal of the",
      "American Statistical Association by Wei and others in the year 1989. In",
      "this study, tumors were removed from the bladders of many patients. Then",
      "the patients were assigned to be treated either with a placebo or with",
      "the drug thiopeta."};
  std::string path;
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
  ASSERT_NO_FATAL_FAILURE(OpenJustifiedBox("xqd_typed_out.pdf", text, &path, &doc, &page, &lines));
  const std::vector<LineShape> before = Shapes(lines[0]);
  ASSERT_EQ(before.size(), text.size());

  // After the second line's first word.
  int at = 0;
  while (at < lines[1]->count && !xqTLIsSpaceChar(lines[1]->chars[at])) ++at;
  const std::u16string words = u" quite remarkably and at some length,";
  xqUndoGroupBegin(doc, "typing");
  for (size_t i = 0; i < words.size(); ++i) {
    ASSERT_EQ(xqTLInsertChar(lines[1], at + int(i), words[i], nullptr, 0, nullptr, nullptr), 0);
  }
  ASSERT_EQ(xqTLReflow(lines[1]), 0) << yzvErrorMessage();
  xqTLUndoClose(doc);
  ASSERT_NE(Shapes(lines[0])[1].text, before[1].text);

  ASSERT_EQ(xqDocUndo(doc), 0);
  const std::vector<LineShape> after = Shapes(lines[0]);
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(after[k].text, before[k].text) << "line " << k;
    if (after[k].starts.size() != before[k].starts.size()) continue;
    float moved = 0;
    for (size_t i = 0; i < before[k].starts.size(); ++i) {
      moved = std::max(moved, std::fabs(after[k].starts[i] - before[k].starts[i]));
    }
    EXPECT_LT(moved, 0.01f) << "line " << k;
  }
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

// The characters of the paragraph from `first` spelling `word` where it
// first stands whole on a line, in order; none when no line holds it.
std::vector<XQTextVisual*> WordChars(XQTextLine* first, const std::string& word, XQTextLine** line, int* at) {
  for (XQTextLine* l = first; l; l = l->next) {
    for (int i = 0; i + int(word.size()) <= l->count; ++i) {
      bool same = true;
      for (size_t k = 0; k < word.size() && same; ++k) same = xqTLCharCode(l->chars[i + int(k)]) == uint32_t(word[k]);
      if (!same) continue;
      *line = l;
      *at = i;
      return {l->chars + i, l->chars + i + word.size()};
    }
  }
  return {};
}

// Deletes the characters from the paragraph from `first` wherever they
// stand; the last line an edit touched, or null when one is missing.
XQTextLine* DeleteEach(XQTextLine* first, const std::vector<XQTextVisual*>& gone) {
  XQTextLine* edited = nullptr;
  for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
    bool found = false;
    for (XQTextLine* l = first; l && !found; l = l->next) {
      for (int i = 0; i < l->count && !found; ++i) {
        if (l->chars[i] != *it) continue;
        if (xqTLDeleteChar(l, i) != 0) return nullptr;
        edited = l;
        found = true;
      }
    }
    if (!found) return nullptr;
  }
  return edited;
}

void ExpectSameShapes(const std::vector<LineShape>& before, const std::vector<LineShape>& after) {
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    EXPECT_EQ(after[k].text, before[k].text) << "line " << k;
    if (after[k].starts.size() != before[k].starts.size()) continue;
    float moved = 0;
    for (size_t i = 0; i < before[k].starts.size(); ++i) {
      moved = std::max(moved, std::fabs(after[k].starts[i] - before[k].starts[i]));
    }
    EXPECT_LT(moved, 0.01f) << "line " << k;
  }
}

// Words typed into a justified paragraph and reflowed, then deleted and
// reflowed again, and a word replaced by a longer or a shorter one and
// back: the paragraph breaks where it did and every word stands where it
// stood. The copy read the spaces of the lines the first reflow had set at
// the widths it spread or closed them to, as if they were the text's own:
// the paragraph came back with three lines broken a word early.
TEST_F(ReflowShapeTest, TextPutInAndTakenOutAgainLeavesAJustifiedParagraphAsItWas) {
  const std::vector<std::string> text = {
      "The data set comes from a paper that appeared in the Journal of the",
      "American Statistical Association by Wei and others in the year 1989. In",
      "this study, tumors were removed from the bladders of many patients. Then",
      "the patients were assigned to be treated either with a placebo or with",
      "the drug thiopeta, and the time to the return of tumors was recorded for",
      "each of them over the years of the study."};
  struct Case {
    const char* word;  // the word the edit starts after, or replaces
    const char* put;   // typed after the word (from a space), or put in its place
    bool replace;
  };
  const Case cases[] = {
      {"American", " quite remarkably and at some length,", false},
      {"comes", " here and there", false},
      {"study,", " as it turned out", false},
      {"paper", "rather long and carefully written article", true},
      {"Statistical", "Stat.", true},
      {"patients", "patients and their doctors", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.replace ? "replaced " : "typed after ") + c.word);
    std::string path;
    XQDoc* doc = nullptr;
    XQPage* page = nullptr;
    std::vector<XQTextLine*> lines;
    ASSERT_NO_FATAL_FAILURE(OpenJustifiedBox("xqd_put_taken.pdf", text, &path, &doc, &page, &lines));
    const std::vector<LineShape> before = Shapes(lines[0]);
    ASSERT_EQ(before.size(), text.size());

    XQTextLine* line = nullptr;
    int at = 0;
    const std::vector<XQTextVisual*> word = WordChars(lines[0], c.word, &line, &at);
    ASSERT_FALSE(word.empty());
    // Put in (before the word it replaces, which then goes), reflowed,
    // then taken out and reflowed again.
    if (!c.replace) at += int(word.size());
    const std::string put = c.put;
    std::vector<XQTextVisual*> typed;
    for (size_t i = 0; i < put.size(); ++i) {
      ASSERT_EQ(xqTLInsertChar(line, at + int(i), uint32_t(put[i]), nullptr, 0, nullptr, nullptr), 0);
      typed.push_back(line->chars[at + int(i)]);
    }
    if (c.replace) {
      ASSERT_NE(DeleteEach(lines[0], word), nullptr);
    }
    ASSERT_EQ(xqTLReflow(line), 0) << yzvErrorMessage();
    {
      // The lines after the edited one broke anew.
      const std::vector<LineShape> grown = Shapes(lines[0]);
      int differ = 0;
      for (size_t k = 0; k < before.size(); ++k) differ += k >= grown.size() || grown[k].text != before[k].text;
      ASSERT_GE(differ, 2);
    }
    // Where the text put in starts: the word it replaced goes back there.
    XQTextLine* start_line = nullptr;
    int start_at = -1;
    for (XQTextLine* l = lines[0]; l && start_at < 0; l = l->next) {
      for (int i = 0; i < l->count && start_at < 0; ++i) {
        if (l->chars[i] != typed.front()) continue;
        start_line = l;
        start_at = i;
      }
    }
    ASSERT_GE(start_at, 0);
    if (c.replace) {
      const std::string back = c.word;
      for (size_t i = 0; i < back.size(); ++i) {
        ASSERT_EQ(xqTLInsertChar(start_line, start_at + int(i), uint32_t(back[i]), nullptr, 0, nullptr, nullptr), 0);
      }
    }
    XQTextLine* edited = DeleteEach(lines[0], typed);
    ASSERT_NE(edited, nullptr);
    ASSERT_EQ(xqTLReflow(edited), 0) << yzvErrorMessage();
    ExpectSameShapes(before, Shapes(lines[0]));
    xqPageRelease(page);
    xqDocFree(doc);
    std::remove(path.c_str());
  }
}

// A justified line that starts with a space and stops short, the next word
// too long to join it: its room goes to the gaps between its words, the
// space before the first one keeps its width, and the line ends at the
// measure. Spread there too, the opening quote it ends with was drawn a
// gap's width past the measure, off a page as narrow as its margin.
TEST_F(ReflowShapeTest, AShortJustifiedLineThatStartsWithASpaceEndsAtItsMeasure) {
  const std::string url(70, 'W');
  const std::vector<std::string> text = {" THE DATA SET IN \"", url,
                                         "COMES FROM A PAPER THAT APPEARED IN THE JOURNAL OF THE AMERICAN",
                                         "STATISTICAL ASSOCIATION."};
  const std::string path = WriteTemp("xqd_lead_space.pdf", JustifiedPdf(text, {0}));
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
  ASSERT_NO_FATAL_FAILURE(OpenInOneGalley(path, text.size(), &doc, &page, &lines));
  ASSERT_EQ(xqTLParaLastLine(lines[0]), lines.back());
  ASSERT_EQ(xqTLSetTextAlign(lines[0], 'F'), 0);
  // "DATAS": the first line is set anew.
  int at = 0;
  while (at < lines[0]->count && xqTLCharCode(lines[0]->chars[at]) != 'A') ++at;
  ASSERT_EQ(xqTLInsertChar(lines[0], at + 3, u'S', nullptr, 0, nullptr, nullptr), 0);
  ASSERT_EQ(xqTLReflow(lines[0]), 0) << yzvErrorMessage();
  const std::vector<LineShape> after = Shapes(lines[0]);
  ASSERT_GE(after.size(), 2u);
  ASSERT_EQ(after[0].text.substr(0, 19), " THE DATAS SET IN \"");
  // The quote is the line's last glyph, six points wide.
  EXPECT_LT(after[0].starts.back() + 6, 522.01f);
  EXPECT_GT(after[0].starts.back() + 6, 521.5f);
  // The leading space is as wide as the font's, the others share the room.
  EXPECT_NEAR(after[0].starts[1] - after[0].starts[0], 6.0f, 0.01f);
  EXPECT_GT(after[0].starts[5] - after[0].starts[4], 6.0f + 10);
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

// The paragraph of the file this was found on, beside a filled sidebar
// and then under it: every word beside the sidebar ends short of its fill
// (at x 284), the lines under it run full width.
void ExpectSidebarParagraphShape(const std::string& pdf) {
  double widest_under = 0;
  int beside = 0;
  for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
    // From the page's top: beside the sidebar down to 508, under it to 530.
    if (w.page != 0 || w.yMin < 320 || w.yMin > 530) continue;
    if (w.yMax < 508) {
      if (w.xMin > 280) continue;  // the sidebar's own text
      ++beside;
      EXPECT_LT(w.xMax, 284) << w.text << " at " << w.yMin;
    } else {
      widest_under = std::max(widest_under, w.xMax);
    }
  }
  EXPECT_GT(beside, 100);
  EXPECT_GT(widest_under, 500);
}

// Twelve justified lines broken at x 282 beside a filled sidebar, three at
// x 522 under it and a short last one (10-point Courier, 12 points apart);
// the sidebar's own text, eleven lines of 9 points from x 302, ends below
// the middle of the paragraph's frame, above its full lines. Its lines
// say "gene" five times.
std::string SidebarOverParagraphPdf() {
  static const char* words[] = {"the",  "cells", "grow",   "and",  "divide", "into", "new",  "forms", "of",
                                "life", "which", "move",   "along", "the",   "wall", "before", "they", "settle",
                                "down", "as",    "one",    "body", "that",   "keeps", "its",  "shape"};
  static const char* side[] = {"Key facts: the gene study",  "Each gene was read twice and", "the gene map was drawn from",
                               "every gene found in the",    "samples; one gene in ten",     "was new to the field. It",
                               "took two years to read",     "them all and more to map",     "them onto the whole set,",
                               "which now stands in the",    "main hall for all to see."};
  std::vector<std::string> lines;
  size_t w = 0;
  auto fill = [&](size_t letters) {
    std::string line;
    while (true) {
      const std::string next = words[w % std::size(words)];
      if (!line.empty() && line.size() + 1 + next.size() > letters) break;
      line += (line.empty() ? "" : " ") + next;
      ++w;
    }
    lines.push_back(line);
  };
  for (int k = 0; k < 12; ++k) fill(35);
  for (int k = 0; k < 3; ++k) fill(75);
  lines.push_back("and so on.");
  std::string content = "0.8 0.9 1 rg 290 580 250 132 re f 0 g\n";
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::string& t = lines[k];
    const double measure = (k < 12 ? 282 : 522) - 72;
    const double spaces = double(std::count(t.begin(), t.end(), ' '));
    const double tw = k + 1 < lines.size() && spaces > 0 ? (measure - 6.0 * double(t.size())) / spaces : 0;
    content += "BT /F1 10 Tf " + std::to_string(tw) + " Tw 72 " + std::to_string(700 - 12 * int(k)) + " Td (" + t +
               ") Tj ET\n";
  }
  for (size_t k = 0; k < std::size(side); ++k) {
    content += "BT /F1 9 Tf 302 " + std::to_string(703 - 11 * int(k)) + " Td (" + side[k] + ") Tj ET\n";
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                  "/LastChar 126 /Widths " + widths + " >>"});
}

// Words of different lines printed over each other: their boxes share
// more than a third of the smaller one.
std::vector<std::string> Overprints(const std::vector<test::WordBox>& words) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t j = i + 1; j < words.size(); ++j) {
      const test::WordBox& a = words[i];
      const test::WordBox& b = words[j];
      if (std::fabs(a.yMin - b.yMin) < 0.5) continue;  // one line
      const double x = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
      const double y = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
      const double least = std::min((a.xMax - a.xMin) * (a.yMax - a.yMin), (b.xMax - b.xMin) * (b.yMax - b.yMin));
      if (x > 0 && y > 0 && x * y > 0.3 * least) out.push_back(a.text + " over " + b.text);
    }
  }
  return out;
}

// A replace that grows the sidebar's text down: the paragraph's frame
// reaches up beside the sidebar's whole height, so it was no box below,
// and the sidebar's last lines were set over the paragraph's full lines.
// They are its room's foot: the sidebar's text is set smaller to stop
// above them, or what does not fit is reported.
TEST(ReflowShapeReplaceTest, ASidebarGrownByAReplaceStopsAtTheFullLinesUnderIt) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("xqd_sidebar_over.pdf", SidebarOverParagraphPdf());
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_sidebar_over_out.pdf";
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"gene", "gene product of the cell", false, true, false}}, ReplaceSettings{},
                             &counts),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 5);
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const std::vector<test::WordBox> after = test::PdfWordBoxes(out);
  ASSERT_FALSE(before.empty());
  ASSERT_TRUE(Overprints(before).empty());
  EXPECT_EQ(after.size(), before.size() + 20);
  const std::vector<std::string> over = Overprints(after);
  EXPECT_TRUE(over.empty()) << over.size() << " pairs, first " << (over.empty() ? "" : over[0]);
  // Held: its words set smaller than the 9 points they had, or reported.
  double side_height = 100;
  for (const test::WordBox& w : after) {
    if (w.xMin >= 300) side_height = std::min(side_height, w.yMax - w.yMin);
  }
  double side_was = 100;
  for (const test::WordBox& w : before) {
    if (w.xMin >= 300) side_was = std::min(side_was, w.yMax - w.yMin);
  }
  EXPECT_TRUE(side_height < side_was - 0.1 || !counts.warnings.empty()) << side_height << " vs " << side_was;
  std::remove(in.c_str());
  std::remove(out.c_str());
}

const char* kSidebarFile = "pdfbox-PDFBOX-5809-509329.pdf";

// A longer word on a line beside the sidebar.
TEST(ReflowShapeCorpusTest, AReplaceBesideASidebarKeepsTheParagraphsShape) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = kyv::testing::CorpusPath(kSidebarFile);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_sidebar_5809.pdf";
  ReplaceSettings settings;
  settings.first_page = settings.last_page = 0;
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"aggregate", "aggregate closely", false, true, false}}, settings, &counts), 0)
      << yzvErrorMessage();
  EXPECT_EQ(counts.replaced, 1);
  EXPECT_EQ(test::PdfWordBoxes(out).size(), test::PdfWordBoxes(in).size() + 1);
  ExpectSidebarParagraphShape(out);
  std::remove(out.c_str());
}

// Every "and" of the page longer: the sidebar's text grows down to the
// paragraph's full lines under it while the paragraph, set smaller to fit
// its own frame, rises at a smaller pitch. Its lines beside the sidebar
// keep their short measure down to where its full lines began, and no
// word is set over another.
TEST(ReflowShapeCorpusTest, ASidebarAndTheParagraphBesideItBothGrownPrintNoWordOverAnother) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = kyv::testing::CorpusPath(kSidebarFile);
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_sidebar_and.pdf";
  ReplaceSettings settings;
  settings.first_page = settings.last_page = 0;
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"and", "as well as", false, true, false}}, settings, &counts), 0)
      << yzvErrorMessage();
  EXPECT_GT(counts.replaced, 25);
  std::vector<test::WordBox> page;
  for (const test::WordBox& w : test::PdfWordBoxes(out)) {
    if (w.page == 0) page.push_back(w);
  }
  ASSERT_GT(page.size(), 600u);
  const std::vector<std::string> over = Overprints(page);
  EXPECT_TRUE(over.empty()) << over.size() << " pairs, first " << (over.empty() ? "" : over[0]);
  std::remove(out.c_str());
}

// The paragraph translated whole: its text comes in at once, its lines
// emptied, and only where they ended as placed tells their measures.
TEST(ReflowShapeCorpusTest, AParagraphTranslatedBesideASidebarKeepsItsShape) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string saved = ::testing::TempDir() + std::to_string(::getpid()) + "_sidebar_saved.pdf";
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_sidebar_translated.pdf";
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(kyv::testing::CorpusPath(kSidebarFile), saved, &xliff), 0) << yzvErrorMessage();
  // Every target its source, that paragraph's with an upper-cased word.
  std::string translation;
  size_t at = 0;
  int changed_units = 0;
  for (size_t src; (src = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", src);
    const size_t target = xliff.find("<target/>", end);
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(target, std::string::npos);
    std::string text = xliff.substr(src + 8, end - src - 8);
    const size_t word = text.find("aggregate");
    if (word != std::string::npos) {
      text.replace(word, 9, "AGGREGATE CLOSELY");
      ++changed_units;
    }
    translation += xliff.substr(at, target - at) + "<target>" + text + "</target>";
    at = target + 9;
  }
  translation += xliff.substr(at);
  ASSERT_EQ(changed_units, 1);
  int32_t changed = 0;
  ASSERT_EQ(TranslateImportPdf(saved, translation, out, &changed), 0) << yzvErrorMessage();
  EXPECT_EQ(changed, 1);
  ExpectSidebarParagraphShape(out);
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// Two rows of a table ruled across, of 10-point Courier (6 points a
// letter), in cells 72 points wide from x 72: a label's, an empty one, a
// figure's, an empty one, a figure's. Each empty cell holds a space at its
// middle, and the figure after it is drawn on the same line, placed 58
// points past the space (22 points into its own cell): by a Td in the
// first row and by a TJ offset in the second. The page is turned by
// `rotate`; with `upright` its content is turned back, so that the table
// reads upright where it is shown (a landscape page) and its lines run
// along the page's height.
const char* const kRowFigures[] = {"226.8", "431.5", "118.2", "907.3"};
constexpr float kCellWidth = 72;

std::string TableRowsPdf(int rotate, bool upright) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  std::string content = upright ? "q 0 1 -1 0 612 0 cm\n0.5 w\n" : "q 0.5 w\n";
  for (int y : {590, 565, 540}) content += "72 " + std::to_string(y) + " m 432 " + std::to_string(y) + " l S\n";
  for (int row = 0; row < 2; ++row) {
    const std::string y = std::to_string(573 - 25 * row);
    content += "BT /F1 10 Tf 76 " + y + " Td (Total) Tj ET\n";
    for (int cell : {1, 3}) {
      const std::string x = std::to_string(int(72 + kCellWidth * float(cell) + kCellWidth / 2));
      const std::string figure = std::string("(") + kRowFigures[2 * row + cell / 2] + ")";
      content += "BT /F1 10 Tf " + x + " " + y + " Td " +
                 (row == 0 ? "( ) Tj 58 0 Td " + figure + " Tj" : "[( ) -5200 " + figure + "] TJ") + " ET\n";
    }
  }
  content += "Q\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                  "/LastChar 126 /Widths " + widths + " >>"});
}

test::WordBox WordOf(const std::vector<test::WordBox>& words, const std::string& text) {
  for (const test::WordBox& w : words) {
    if (w.text == text) return w;
  }
  return test::WordBox{-1, 0, 0, 0, 0, ""};
}

// The translation of an export that gives each unit its own text, the one
// of `from` the text `to`.
std::string Translation(const std::string& xliff, const std::string& from, const std::string& to, int* changed) {
  std::string out;
  size_t at = 0;
  *changed = 0;
  for (size_t src; (src = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", src);
    const size_t target = end == std::string::npos ? end : xliff.find("<target/>", end);
    if (target == std::string::npos) break;
    std::string text = xliff.substr(src + 8, end - src - 8);
    if (const size_t word = text.find(from); word != std::string::npos) {
      text.replace(word, from.size(), to);
      ++*changed;
    }
    out += xliff.substr(at, target - at) + "<target>" + text + "</target>";
    at = target + 9;
  }
  return out + xliff.substr(at);
}

// The figure's text put in by Replace Text or by Translate Import: the
// saved page in `out`, or a failure.
::testing::AssertionResult PutIn(const std::string& in, const std::string& saved, const std::string& xliff,
                                 const std::string& from, const std::string& to, bool import, const std::string& out) {
  if (import) {
    int units = 0;
    const std::string translation = Translation(xliff, from, to, &units);
    if (units != 1) return ::testing::AssertionFailure() << units << " units hold " << from;
    int32_t imported = 0;
    if (TranslateImportPdf(saved, translation, out, &imported) != 0) {
      return ::testing::AssertionFailure() << yzvErrorMessage();
    }
    if (imported != 1) return ::testing::AssertionFailure() << imported << " units imported";
    return ::testing::AssertionSuccess();
  }
  ReplaceCounts counts;
  if (ReplaceTextInPdf(in, out, {{from, to, false, true, false}}, ReplaceSettings{}, &counts) != 0) {
    return ::testing::AssertionFailure() << yzvErrorMessage();
  }
  if (counts.replaced != 1) return ::testing::AssertionFailure() << counts.replaced << " replaced";
  if (!counts.warnings.empty()) return ::testing::AssertionFailure() << counts.warnings.front();
  return ::testing::AssertionSuccess();
}

// A figure replaced by one as long, or translated so, stays where the file
// placed it, 22 points into its cell; so does a longer one where its box's
// frame still holds it from there (the first figure of each row: its frame
// reaches on to the next figure's box). One the frame does not hold set so
// ends where the figure did, inside its own cell: set from the space, it
// landed in the empty cell before. Set from the space's own width, every
// figure jumped left into the empty cell before it, with the result OK. On a page turned with
// its table the lines run along the page's height, and the frames the
// boxes take there hold the longer figures too; on one turned under a
// table drawn across the page they run down the page as shown, and are
// set as on the page unturned (where no figure was set anew, a longer one
// ran on from its start).
TEST(ReflowShapeReplaceTest, ATableFigurePlacedPastItsLinesSpaceStaysInItsCell) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const struct {
    int rotate;
    bool upright;
  } pages[] = {{0, false}, {90, true}, {90, false}};
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_table_row_out.pdf";
  const std::string saved = ::testing::TempDir() + std::to_string(::getpid()) + "_table_row_saved.pdf";
  for (const auto& page : pages) {
    const std::string in = WriteTemp("xqd_table_row.pdf", TableRowsPdf(page.rotate, page.upright));
    std::string xliff;
    ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
    // Where a word starts and ends along its line, as shown.
    const bool down = page.rotate == 90 && !page.upright;
    auto from = [&](const test::WordBox& w) { return down ? w.yMin : w.xMin; };
    auto to_end = [&](const test::WordBox& w) { return down ? w.yMax : w.xMax; };
    for (const char* to : {"317.4", "2268.45"}) {
      for (int k = 0; k < 4; ++k) {
        for (const bool import : {false, true}) {
          SCOPED_TRACE(std::to_string(page.rotate) + (page.upright ? " upright, " : ", ") + kRowFigures[k] + " to " +
                       to + (import ? ", imported" : ", replaced"));
          ASSERT_TRUE(PutIn(in, saved, xliff, kRowFigures[k], to, import, out));
          const test::WordBox was = WordOf(before, kRowFigures[k]);
          const test::WordBox now = WordOf(test::PdfWordBoxes(out), to);
          ASSERT_FALSE(was.text.empty());
          ASSERT_FALSE(now.text.empty());
          EXPECT_NEAR(down ? now.xMin : now.yMin, down ? was.xMin : was.yMin, 0.5);  // on its row
          const bool held = std::string(to).size() == 5 || k % 2 == 0 || (page.rotate == 90 && page.upright);
          if (held) {
            EXPECT_NEAR(from(now), from(was), 0.5);
          } else {
            // Across a turned page, the figure's frame gives its end as
            // placed, 2 points past its text.
            EXPECT_NEAR(to_end(now), to_end(was), down ? 2.5 : 0.5);
            const float cell = 72 + kCellWidth * std::floor((from(was) - 72) / kCellWidth);
            EXPECT_GE(from(now), cell - 0.5);
          }
        }
      }
    }
    std::remove(in.c_str());
  }
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// A right-to-left cell's line, drawn as shown: the space at the middle of
// the empty cell before, then the Hebrew word 58 points on. Read in order
// its space comes last, at its left as shown. Replaced or translated, as
// long or longer, the word reads as it should, stays on its row and keeps
// its start as read, its right end as shown: a longer one grows leftwards
// inside its own cell. Set from its line's left, it jumped into the empty
// cell with the result OK.
TEST(ReflowShapeReplaceTest, ARightToLeftCellsWordPlacedPastASpaceStaysInTheTable) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  auto utf8 = [](const std::u16string& t) { return yzvUtf16ToUtf8(t.data(), t.size()); };
  // As read; pdftotext gives a word's letters as drawn.
  const std::u16string word = u"\u05D0\u05D1\u05D2";
  std::string content = "0.5 w 72 590 m 288 590 l S 72 565 m 288 565 l S\n";
  content += "BT /F1 10 Tf 76 573 Td (Total) Tj ET\n";
  content += "BT /F1 10 Tf 180 573 Td <0020> Tj 58 0 Td <010201010100> Tj ET\n";
  const std::string in =
      WriteTemp("xqd_rtl_cell.pdf", test::IdentityLettersPagePdf(content, {0x5D0, 0x5D1, 0x5D2, 0x5D3, 0x5D4}));
  const std::string saved = ::testing::TempDir() + std::to_string(::getpid()) + "_rtl_cell_saved.pdf";
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_rtl_cell_out.pdf";
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  const test::WordBox was = WordOf(test::PdfWordBoxes(in), utf8(std::u16string(word.rbegin(), word.rend())));
  ASSERT_FALSE(was.text.empty());
  for (const std::u16string& to :
       {std::u16string(u"\u05D3\u05D4\u05D0"), std::u16string(u"\u05D3\u05D4\u05D0\u05D1\u05D2")}) {
    for (const bool import : {false, true}) {
      SCOPED_TRACE(std::to_string(to.size()) + (import ? " letters imported" : " letters replaced"));
      ASSERT_TRUE(PutIn(in, saved, xliff, utf8(word), utf8(to), import, out));
      const test::WordBox now = WordOf(test::PdfWordBoxes(out), utf8(std::u16string(to.rbegin(), to.rend())));
      ASSERT_FALSE(now.text.empty());
      EXPECT_NEAR(now.yMin, was.yMin, 0.5);
      EXPECT_GE(now.xMin, 216 - 0.5);  // in its own cell
      EXPECT_NEAR(now.xMax, was.xMax, 0.5);  // where it starts as read
    }
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// An address of `count` lines of 10-point Courier (6 points a letter) at a
// pitch of 12 under a rule, each drawn as a space at x 72 and its text 58
// points on: read as one paragraph whose lines forced breaks end. The page
// is turned by `rotate`; with `upright` its content is turned back, so
// that the address reads upright where it is shown.
const char* const kAddressLines[] = {"Office of Tax and Revenue", "PO Box 96169", "Washington DC 20090"};

std::string AddressPdf(int rotate, bool upright, int count) {
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  std::string content = upright ? "q 0 1 -1 0 612 0 cm\n0.5 w 72 580 m 432 580 l S\n" : "q 0.5 w 72 580 m 432 580 l S\n";
  for (int k = 0; k < count; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(560 - 12 * k) + " Td ( ) Tj 58 0 Td (" + kAddressLines[k] +
               ") Tj ET\n";
  }
  content += "Q\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
                      " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                  "/LastChar 126 /Widths " + widths + " >>"});
}

// A word of one of the address's lines replaced, as long or longer: every
// line keeps its text where the file placed it, 58 points past its space,
// and the block stays even. Each line ended by a forced break is set on its
// own; set from its space's own width, the changed line jumped left out of
// the block with the result OK. A line whose new text no longer ends inside
// its measure from there is set from its space as before and the others
// keep their place. On a page turned under the address its lines run down
// the page as shown, and each is set as upright: by its length as read, in
// a box framed as on the page unturned.
TEST(ReflowShapeReplaceTest, TheLinesOfAnAddressPlacedPastTheirBlanksEachKeepTheirStart) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_address_out.pdf";
  const struct {
    const char* from;
    std::string to;
    const char* kept[2];  // which lines keep their start: upright, turned
  } cases[] = {{"96169", "12345", {"yyy", "yyy"}},
               {"96169", "96169-0001 Suite 200", {"yyy", "yyy"}},
               {"Revenue", "Revenue (Collections)", {"yyy", "yyy"}},
               {"Washington", "Washington City", {"yyy", "yyy"}},
               {"96169", "96169" + std::string(60, 'X'), {"yny", "yny"}}};
  for (const int rotate : {0, 90}) {
    const bool turned = rotate == 90;
    const std::string in = WriteTemp("xqd_address.pdf", AddressPdf(rotate, false, 3));
    const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
    // Where a word starts along its line, and where its line is, as shown.
    auto along = [&](const test::WordBox& w) { return turned ? w.yMin : w.xMin; };
    auto across = [&](const test::WordBox& w) { return turned ? w.xMin : w.yMin; };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(rotate) + ": " + c.from + " to " + c.to);
      ReplaceCounts counts;
      ASSERT_EQ(ReplaceTextInPdf(in, out, {{c.from, c.to, false, true, false}}, ReplaceSettings{}, &counts), 0)
          << yzvErrorMessage();
      ASSERT_EQ(counts.replaced, 1);
      EXPECT_TRUE(counts.warnings.empty()) << counts.warnings.front();
      const std::vector<test::WordBox> now = test::PdfWordBoxes(out);
      for (int k = 0; k < 3; ++k) {
        const std::string line = kAddressLines[k];
        const std::string first_word = line.substr(0, line.find(' '));
        const test::WordBox was = WordOf(before, first_word);
        const test::WordBox is = WordOf(now, first_word);
        ASSERT_FALSE(was.text.empty());
        ASSERT_FALSE(is.text.empty()) << first_word;
        EXPECT_NEAR(across(is), across(was), 0.5) << first_word;  // on its line
        // Kept 58 points past its space, or set from the space's own width.
        EXPECT_NEAR(along(is), c.kept[turned][k] == 'y' ? along(was) : 72 + 6, 0.5) << first_word;
      }
    }
    std::remove(in.c_str());
  }
  std::remove(out.c_str());
}

// The address translated with each of its lines longer: the unit's text
// comes in whole, its lines emptied, and with the same forced breaks each
// line keeps its text where the file placed it, 58 points past its space.
// Set from the blanks' own width, the first two lines moved left out of the
// block with the result OK. A translation that joins two of its lines sets
// them from their blanks as before.
TEST(ReflowShapeReplaceTest, AnAddressTranslatedLineByLineKeepsEachLinesStart) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("xqd_address_import.pdf", AddressPdf(0, false, 3));
  const std::string saved = ::testing::TempDir() + std::to_string(::getpid()) + "_address_import_saved.pdf";
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_address_import_out.pdf";
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(in, saved, &xliff), 0) << yzvErrorMessage();
  const std::vector<test::WordBox> before = test::PdfWordBoxes(in);
  const std::string brk = "&#13;";
  const struct {
    std::vector<std::pair<std::string, std::string>> edits;  // in the unit's text, in turn
    const char* kept;  // which lines' first words keep their start ('-': not on a line of its own)
  } cases[] = {{{{"Revenue", "Revenue Dept"}, {"96169", "96169 A"}, {"20090", "20090 B"}}, "yyy"},
               {{{"Revenue", "REVENUE"}, {"Box", "BOX"}, {"DC", "D.C."}}, "yyy"},
               {{{"Revenue" + brk, "Revenue "}}, "n-n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edits.front().second);
    std::string translation;
    size_t at = 0;
    int changed = 0;
    for (size_t src; (src = xliff.find("<source>", at)) != std::string::npos;) {
      const size_t end = xliff.find("</source>", src);
      const size_t target = end == std::string::npos ? end : xliff.find("<target/>", end);
      ASSERT_NE(target, std::string::npos);
      std::string text = xliff.substr(src + 8, end - src - 8);
      if (text.find("Office") != std::string::npos) {
        for (const auto& [from, to] : c.edits) {
          const size_t word = text.find(from);
          ASSERT_NE(word, std::string::npos) << from << " in " << text;
          text.replace(word, from.size(), to);
        }
        ++changed;
      }
      translation += xliff.substr(at, target - at) + "<target>" + text + "</target>";
      at = target + 9;
    }
    translation += xliff.substr(at);
    ASSERT_EQ(changed, 1);
    int32_t imported = 0;
    ASSERT_EQ(TranslateImportPdf(saved, translation, out, &imported), 0) << yzvErrorMessage();
    ASSERT_EQ(imported, 1);
    const std::vector<test::WordBox> now = test::PdfWordBoxes(out);
    for (int k = 0; k < 3; ++k) {
      const std::string line = kAddressLines[k];
      const std::string first_word = line.substr(0, line.find(' '));
      const test::WordBox was = WordOf(before, first_word);
      const test::WordBox is = WordOf(now, first_word);
      ASSERT_FALSE(was.text.empty());
      ASSERT_FALSE(is.text.empty()) << first_word;
      if (c.kept[k] == '-') continue;
      // Kept 58 points past its space, or set from the space's own width.
      EXPECT_NEAR(is.xMin, c.kept[k] == 'y' ? was.xMin : 72 + 6, 0.5) << first_word;
      if (c.kept[k] == 'y') {
        EXPECT_NEAR(is.yMin, was.yMin, 0.5) << first_word;
      }
    }
  }
  std::remove(in.c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

// A tagged paragraph (one structure element) whose first line holds only
// two blanks, at x 303, over three lines of words from x 72, 10-point
// Courier 12 points apart, the blanks' baseline at `top`: the gap a
// presentation leaves before a paragraph's text.
constexpr float kBlanksX = 303;
const char* const kUnderBlanks[] = {"alpha beta gamma delta epsilon zeta eta theta iota kappa",
                                    "lambda mu nu xi omicron pi rho sigma tau upsilon phi chi",
                                    "psi omega and so on."};
// A page of Courier 10 whose content, drawn inside one tagged paragraph,
// is `content`.
std::string TaggedCourierPdf(std::string content) {
  content = "/P <</MCID 0>> BDC\n" + content + "EMC\n";
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R /MarkInfo << /Marked true >> /StructTreeRoot 6 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /StructParents 0 /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding /FirstChar 32 "
                  "/LastChar 126 /Widths " + widths + " >>",
                  "<< /Type /StructTreeRoot /K 7 0 R /ParentTree 8 0 R >>",
                  "<< /Type /StructElem /S /P /P 6 0 R /Pg 3 0 R /K 0 >>", "<< /Nums [0 [7 0 R]] >>"});
}

std::string BlankFirstLinePdf(int top) {
  std::string content = "BT /F1 10 Tf " + std::to_string(int(kBlanksX)) + " " + std::to_string(top) + " Td (  ) Tj ET\n";
  for (int k = 0; k < 3; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(top - 12 * (k + 1)) + " Td (" + kUnderBlanks[k] + ") Tj ET\n";
  }
  return TaggedCourierPdf(content);
}

// The paragraph set twice the size: its blank first line stays a line of
// its own and the words follow it, each line from the paragraph's left
// edge. The reflow took the blank line's start for the words it pulled
// onto it: "alpha" and the words after it went to x 303.
TEST_F(ReflowShapeTest, WordsAfterABlankFirstLineKeepTheParagraphsEdgeAtTwiceTheSize) {
  const std::string path = WriteTemp("xqd_blank_first.pdf", BlankFirstLinePdf(700));
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
  ASSERT_NO_FATAL_FAILURE(OpenInOneGalley(path, 4u, &doc, &page, &lines));
  ASSERT_EQ(xqTLParaLastLine(lines[0]), lines.back());  // one paragraph, the blanks its first line
  ASSERT_NO_FATAL_FAILURE(SetChainSize(lines[0], 20));
  const std::vector<LineShape> after = Shapes(lines[0]);
  ASSERT_GE(after.size(), 4u);
  EXPECT_TRUE(after[0].text.empty()) << after[0].text;  // the blanks alone
  EXPECT_EQ(after[1].text.substr(0, 6), "alpha ");
  for (size_t j = 1; j < after.size(); ++j) {
    SCOPED_TRACE(after[j].text);
    EXPECT_NEAR(after[j].starts.front(), 72, 0.1);
    for (size_t k = 0; k < after[j].starts.size(); ++k) {
      if (k == 0 || after[j].text[k - 1] == ' ') {
        EXPECT_GT(std::fabs(after[j].starts[k] - kBlanksX), 0.5f) << k;
      }
    }
  }
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

// A first line whose words an edit took out, the blank that ended it left
// (one the line was given, or one the file drew): the words after it rise
// onto it as before. Kept as a gap, it left an empty line where they had
// been.
TEST_F(ReflowShapeTest, AFirstLineEmptiedOfItsWordsTakesTheWordsAfterIt) {
  for (const std::string& first : {std::string(kUnderBlanks[0]), std::string(kUnderBlanks[0]) + " "}) {
    SCOPED_TRACE("'" + first + "'");
    const std::string path = WriteTemp(
        "xqd_emptied_first.pdf", JustifiedPdf({first, kUnderBlanks[1], kUnderBlanks[0], kUnderBlanks[2]}, {0, 1, 2}));
    XQDoc* doc = nullptr;
    XQPage* page = nullptr;
    std::vector<XQTextLine*> lines;
    ASSERT_NO_FATAL_FAILURE(OpenInOneGalley(path, 4u, &doc, &page, &lines));
    ASSERT_EQ(xqTLParaLastLine(lines[0]), lines.back());
    // The words and the spaces between them.
    int last = lines[0]->count - 1;
    while (last >= 0 && (xqTLIsSpaceChar(lines[0]->chars[last]) || xqTLIsControlChar(lines[0]->chars[last]))) --last;
    ASSERT_GT(last, 0);
    const std::vector<XQTextVisual*> words(lines[0]->chars, lines[0]->chars + last + 1);
    XQTextLine* edited = DeleteEach(lines[0], words);
    ASSERT_NE(edited, nullptr);
    ASSERT_EQ(xqTLReflow(edited), 0) << yzvErrorMessage();
    const std::vector<LineShape> after = Shapes(lines[0]);
    ASSERT_FALSE(after.empty());
    const size_t at = after[0].text.find_first_not_of(' ');  // after the blank left, if any
    ASSERT_LE(at, 1u) << after[0].text;
    EXPECT_EQ(after[0].text.substr(at, 7), "lambda ");
    EXPECT_NEAR(after[0].starts.front(), 72, 0.1);
    xqPageRelease(page);
    xqDocFree(doc);
    std::remove(path.c_str());
  }
}

// The same paragraph at the page's foot, a word replaced by a longer text:
// set smaller to fit, it is set again as a whole, and its words stay under
// the blank line, each line's first at the paragraph's edge. Set again, the
// words went onto the blank line from x 303, with OK.
TEST(ReflowShapeReplaceTest, WordsAfterABlankFirstLineStayUnderItThroughAReplace) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const int top = 52;  // the lines below reach the page's foot
  const std::string in = WriteTemp("xqd_blank_first_replace.pdf", BlankFirstLinePdf(top));
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_blank_first_replace_out.pdf";
  std::string longer;
  for (int k = 0; k < 12; ++k) longer += k ? " omega" : "omega";
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"omega", longer, false, true, false}}, ReplaceSettings{}, &counts), 0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 1);
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  ASSERT_GT(words.size(), 30u);
  double first_top = 1e9;
  for (const test::WordBox& w : words) first_top = std::min(first_top, w.yMin);
  EXPECT_GT(first_top, 792 - top) << "a word set on the blank line";
  for (const test::WordBox& w : words) {
    SCOPED_TRACE(w.text + " at " + std::to_string(w.yMin));
    EXPECT_GT(std::fabs(w.xMin - kBlanksX), 0.5);
    const bool opens = std::none_of(words.begin(), words.end(), [&](const test::WordBox& o) {
      return std::fabs(o.yMin - w.yMin) < 0.5 && o.xMin < w.xMin;
    });
    if (opens) {
      EXPECT_NEAR(w.xMin, 72, 0.1);
    }
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// One tagged paragraph of Courier 10 at 72 whose third line and last are
// blanks the file drew (gaps left as lines of spaces), the lines from
// `top` down.
std::string BlankInnerAndLastLinesPdf(int top) {
  const char* const lines[] = {kUnderBlanks[0], kUnderBlanks[1], "  ", kUnderBlanks[2], "  "};
  std::string content;
  for (int k = 0; k < 5; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(top - 12 * k) + " Td (" + lines[k] + ") Tj ET\n";
  }
  return TaggedCourierPdf(content);
}

// The tagged paragraph's blank lines, inside it and at its end, are gaps
// the file drew: set twice the size, each stays a line of its own, the
// inner one between the words before it and those after it, the last
// after the words. Pulled into the text, the gap would close and the
// words after it rise onto its place.
TEST_F(ReflowShapeTest, BlankLinesInsideAParagraphAndAtItsEndStayLinesOfTheirOwnAtTwiceTheSize) {
  const std::string path = WriteTemp("xqd_blank_inner.pdf", BlankInnerAndLastLinesPdf(700));
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::vector<XQTextLine*> lines;
  ASSERT_NO_FATAL_FAILURE(OpenInOneGalley(path, 5u, &doc, &page, &lines));
  // Each blank line opens a paragraph of its own, as the gap above it.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(xqTLEndsPara(lines[i]), i == 1 || i >= 3) << i;
  ASSERT_NO_FATAL_FAILURE(SetChainSize(lines[0], 20));
  const std::vector<LineShape> after = Shapes(lines[0]);
  std::vector<size_t> blank;
  std::string shown;
  for (size_t j = 0; j < after.size(); ++j) {
    if (after[j].text.find_first_not_of(' ') == std::string::npos) blank.push_back(j);
    shown += "[" + after[j].text + "]";
  }
  ASSERT_EQ(blank.size(), 2u) << shown;
  ASSERT_GT(blank[0], 0u) << shown;
  ASSERT_LT(blank[0] + 1, after.size()) << shown;
  const std::string& before = after[blank[0] - 1].text;
  EXPECT_EQ(before.substr(before.size() >= 3 ? before.size() - 3 : 0), "chi") << shown;
  EXPECT_EQ(after[blank[0] + 1].text.substr(0, 4), "psi ") << shown;
  EXPECT_EQ(blank[1], after.size() - 1) << shown;
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

// The same paragraph, a word of its first line replaced by a longer text:
// the lines it grows to push the blank line down with the words after it,
// which stay a line's pitch under it, two under the words before it.
// Pulled into the text, "psi" would rise to the line under "chi".
TEST(ReflowShapeReplaceTest, ABlankLineInsideAParagraphKeepsItsPlaceThroughAReplace) {
  if (!test::ToolOnPath("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  const std::string in = WriteTemp("xqd_blank_inner_replace.pdf", BlankInnerAndLastLinesPdf(700));
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_blank_inner_replace_out.pdf";
  ReplaceCounts counts;
  ASSERT_EQ(ReplaceTextInPdf(in, out, {{"beta", "beta and a great many more words than its line holds", false, true, false}},
                             ReplaceSettings{}, &counts),
            0)
      << yzvErrorMessage();
  ASSERT_EQ(counts.replaced, 1);
  const std::vector<test::WordBox> words = test::PdfWordBoxes(out);
  auto top_of = [&](const std::string& text) {
    for (const test::WordBox& w : words) {
      if (w.text == text) return w.yMin;
    }
    return -1.0;
  };
  const double chi = top_of("chi"), psi = top_of("psi");
  ASSERT_GT(chi, 0);
  ASSERT_GT(psi, 0);
  EXPECT_NEAR(psi - chi, 24, 0.5);
  std::remove(in.c_str());
  std::remove(out.c_str());
}

// Every paragraph of the file translated longer (upper-cased, a word
// added). On page 13 the note under the 11th amendment's heading is drawn
// with a raised "th", and the file draws that run's glyphs again as the
// invisible clip of the sliver where they meet the next run. The note
// itself is pushed down by the longer text above it: its copies go down
// with it, so each of its words reads once and the sliver shows at its
// glyphs. Left where they stood, "th Amendment.)" read twice.
TEST(ReflowShapeCorpusTest, ClipCopiesOfAPushedParagraphMoveWithItsGlyphs) {
  KYV_REQUIRE_CORPUS();
  if (!test::ToolOnPath("pdftotext") || !test::ToolOnPath("pdftoppm")) GTEST_SKIP() << "poppler tools missing";
  const std::string saved = ::testing::TempDir() + std::to_string(::getpid()) + "_clipcopy_saved.pdf";
  const std::string out = ::testing::TempDir() + std::to_string(::getpid()) + "_clipcopy_out.pdf";
  std::string xliff;
  ASSERT_EQ(TranslateExportAndSave(kyv::testing::CorpusPath("pdflib-us_constitution.pdf"), saved, &xliff), 0)
      << yzvErrorMessage();
  std::string translation;
  size_t at = 0;
  for (size_t src; (src = xliff.find("<source>", at)) != std::string::npos;) {
    const size_t end = xliff.find("</source>", src);
    const size_t target = end == std::string::npos ? end : xliff.find("<target/>", end);
    if (target == std::string::npos) break;
    std::string text = xliff.substr(src + 8, end - src - 8);
    // Plain units only, as a translator's tool would fill them.
    if (text.find('<') == std::string::npos) {
      for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
      text += " PLUS";
    } else {
      text.clear();
    }
    translation += xliff.substr(at, target - at) + (text.empty() ? "<target/>" : "<target>" + text + "</target>");
    at = target + 9;
  }
  translation += xliff.substr(at);
  int32_t imported = 0;
  ASSERT_EQ(TranslateImportPdf(saved, translation, out, &imported), 0) << yzvErrorMessage();
  ASSERT_GT(imported, 0);
  auto note_words = [](const std::string& pdf, const std::string& text) {
    std::vector<test::WordBox> found;
    for (const test::WordBox& w : test::PdfWordBoxes(pdf)) {
      if (w.page == 12 && w.text == text && w.xMin < 200) found.push_back(w);
    }
    return found;
  };
  const std::vector<test::WordBox> was = note_words(saved, "Amendment.)");
  const std::vector<test::WordBox> now = note_words(out, "Amendment.)");
  ASSERT_EQ(was.size(), 1u);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_GT(now[0].yMin, was[0].yMin + 5);  // pushed down
  const std::vector<test::WordBox> th = note_words(out, "th");
  ASSERT_EQ(th.size(), 1u);
  EXPECT_NEAR(th[0].yMin - now[0].yMin, note_words(saved, "th").at(0).yMin - was[0].yMin, 0.5);
  // The moved word's glyphs show where it reads.
  const std::string base = out + ".p13";
  ASSERT_EQ(std::system(("pdftoppm -q -r 72 -gray -f 13 -l 13 -singlefile " + test::ShellQuote(out) + " " + test::ShellQuote(base))
                            .c_str()),
            0);
  const std::string image = test::ReadAll(base + ".pgm");
  int w = 0, h = 0, max = 0, used = 0;
  ASSERT_EQ(std::sscanf(image.c_str(), "P5 %d %d %d%n", &w, &h, &max, &used), 3);
  int ink = 0;
  for (int y = int(now[0].yMin); y <= int(now[0].yMax) && y < h; ++y) {
    for (int x = int(now[0].xMin); x <= int(now[0].xMax) && x < w; ++x) {
      const size_t k = size_t(used) + 1 + size_t(y) * size_t(w) + size_t(x);
      if (k < image.size() && static_cast<unsigned char>(image[k]) < 128) ++ink;
    }
  }
  EXPECT_GT(ink, 20);
  std::remove((base + ".pgm").c_str());
  std::remove(saved.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace kyv::Qestra

// Text inserted at the start of a line of a paragraph: the new letters take
// their style from the line before but stand on their own line, before and
// after the paragraph is reflowed, and no line's glyphs run into another's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "TextLineSupport.h"
#include "XqdFixture.h"

namespace kyv::Qestra {
namespace line_start_insert {

const char* const kLines[] = {"The river runs past the old mill and", "under the stone bridge where the boats",
                              "wait for the evening tide to carry them", "out beyond the harbour wall and into",
                              "the open sea where the wind blows."};
constexpr int kLineCount = 5;

// Five lines of Courier 10 a pitch of 12 apart; on a page turned by
// /Rotate when rotate is not 0.
std::string ParagraphPdf(int rotate) {
  std::string content;
  for (int k = 0; k < kLineCount; ++k) {
    content += "BT /F1 10 Tf 72 " + std::to_string(700 - 12 * k) + " Td (" + kLines[k] + ") Tj ET\n";
  }
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += " 600";
  widths += " ]";
  return test::MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
                            " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
                        test::Stream(content),
                        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding "
                        "/FirstChar 32 /LastChar 126 /Widths " +
                            widths + " >>"});
}

// How far the character's start stands off the line through the origin
// along its own direction: its baseline's offset, whatever the page's turn.
double BaselineOffset(const XQTextVisual* c) {
  const double a = c->matrix[0], b = c->matrix[1];
  const double len = std::hypot(a, b);
  const XQPoint p = xqTLCharStart(c);
  return (double(p.y) * a - double(p.x) * b) / len;
}

// The first line of the chain where a character, control characters
// too, stands off its line's baseline (its first character's), with what
// it reads; empty when every one stands on its line.
std::string OffBaseline(XQTextLine* first) {
  int n = 0;
  for (XQTextLine* l = first; l; l = l->next, ++n) {
    const XQTextVisual* ref = nullptr;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!ref) {
        ref = c;
        continue;
      }
      const double off = BaselineOffset(c) - BaselineOffset(ref);
      if (std::fabs(off) > 0.01) {
        return "line " + std::to_string(n) + " '" + test::LineText(l) + "' character " + std::to_string(i) +
               " is " + std::to_string(off) + " off its baseline";
      }
    }
  }
  return "";
}

struct Box {
  float x0, y0, x1, y1;
};

Box GlyphBox(const XQTextVisual* c) {
  Box b{c->header.quad[0].x, c->header.quad[0].y, c->header.quad[0].x, c->header.quad[0].y};
  for (const XQPoint& p : c->header.quad) {
    b.x0 = std::min(b.x0, p.x);
    b.y0 = std::min(b.y0, p.y);
    b.x1 = std::max(b.x1, p.x);
    b.y1 = std::max(b.y1, p.y);
  }
  return b;
}

// The first pair of glyphs of two different lines whose boxes overlap;
// empty when none do.
std::string LinesOverlap(XQTextLine* first) {
  std::vector<XQTextLine*> lines;
  for (XQTextLine* l = first; l; l = l->next) lines.push_back(l);
  for (size_t j = 0; j < lines.size(); ++j) {
    for (size_t k = j + 1; k < lines.size(); ++k) {
      for (int a = 0; a < lines[j]->count; ++a) {
        if (xqTLIsControlChar(lines[j]->chars[a])) continue;
        const Box p = GlyphBox(lines[j]->chars[a]);
        for (int b = 0; b < lines[k]->count; ++b) {
          if (xqTLIsControlChar(lines[k]->chars[b])) continue;
          const Box q = GlyphBox(lines[k]->chars[b]);
          const float w = std::min(p.x1, q.x1) - std::max(p.x0, q.x0);
          const float h = std::min(p.y1, q.y1) - std::max(p.y0, q.y0);
          if (w > 0.05f && h > 0.05f) {
            return "line " + std::to_string(j) + " character " + std::to_string(a) + " and line " +
                   std::to_string(k) + " character " + std::to_string(b);
          }
        }
      }
    }
  }
  return "";
}

// The chain's words in reading order, spaces of any kind as one.
std::string ChainWords(XQTextLine* first) {
  std::string out;
  for (XQTextLine* l = first; l; l = l->next) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      const uint32_t code = xqTLCharCode(c);
      const bool blank = code == 32 || code == kXQCharSyntheticSpace || xqTLIsControlChar(c);
      if (blank) {
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else {
        out += code < 128 ? char(code) : '?';
      }
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The words as ChainWords reads them: a tab is a space, and spaces run
// together.
std::string AsWords(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\t') c = ' ';
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  }
  return out;
}

struct Case {
  const char* name;
  char align;
  int rotate;
  int breakAfter;  // the line that ends with forced breaks, or -1
  int breaks;      // how many
  int at;          // the line whose start the text goes in at
  const char16_t* text;
};

class LineStartInsertTest : public test::XqdTest, public ::testing::WithParamInterface<Case> {};

TEST_P(LineStartInsertTest, TheNewWordsStandOnTheirLineAndClearOfTheOthers) {
  const Case& tc = GetParam();
  const std::string path = test::WriteTemp(std::string("xqd_line_start_") + tc.name + ".pdf", ParagraphPdf(tc.rotate));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  std::vector<XQTextLine*> built = test::BuildLines(page);
  ASSERT_EQ(built.size(), size_t(kLineCount));
  ASSERT_NE(xqTLGalleyCreate(built[0], XQRect{712, 72, 640, 306}, 0), nullptr) << yzvErrorMessage();
  for (int k = 0; k + 1 < kLineCount; ++k) {
    xqTLAppendControl(built[size_t(k)], k == tc.breakAfter ? kXQCharLineBreak : kXQCharSyntheticSpace);
    for (int b = 1; k == tc.breakAfter && b < tc.breaks; ++b) {
      XQTextLine* l = built[size_t(k)];
      ASSERT_EQ(xqTLInsertChar(l, l->count, kXQCharLineBreak, nullptr, 0, nullptr, nullptr), 0);
    }
  }
  xqTLAppendControl(built.back(), kXQCharParaEnd);
  ASSERT_NE(xqTLSetParaDict(built[0], nullptr), nullptr);
  ASSERT_EQ(xqTLSetTextAlign(built[0], tc.align), 0);
  ASSERT_EQ(xqTLParaGetAlign(built[0]), tc.align);
  XQTextLine* first = built[0];
  ASSERT_EQ(xqTLReflow(first), 0) << yzvErrorMessage();
  ASSERT_EQ(OffBaseline(first), "");
  ASSERT_EQ(LinesOverlap(first), "");
  const std::string words = ChainWords(first);

  // The line still holds the words it was built with at its start.
  XQTextLine* line = first;
  for (int k = 0; k < tc.at && line; ++k) line = line->next;
  ASSERT_NE(line, nullptr);
  const std::string head = ChainWords(line).substr(0, 12);
  const size_t where = words.find(head, tc.at == 0 ? 0 : 1);
  ASSERT_NE(where, std::string::npos);

  const std::u16string text = tc.text;
  ASSERT_EQ(xqTLInsertString(line, 0, reinterpret_cast<const ichar*>(text.data()), int(text.size()), nullptr, 0,
                             nullptr, nullptr, nullptr, nullptr),
            0)
      << yzvErrorMessage();
  EXPECT_EQ(OffBaseline(first), "") << "as inserted";
  ASSERT_EQ(xqTLReflow(first), 0) << yzvErrorMessage();
  EXPECT_EQ(OffBaseline(first), "") << "reflowed";
  EXPECT_EQ(LinesOverlap(first), "");
  const std::string typed(text.begin(), text.end());
  EXPECT_EQ(ChainWords(first), AsWords(words.substr(0, where) + typed + words.substr(where)));
  xqPageRelease(page);
  xqDocFree(doc);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Places, LineStartInsertTest,
                         ::testing::Values(Case{"JustifiedSecondLine", 'F', 0, -1, 0, 1, u"quite remarkably "},
                                           Case{"JustifiedParagraphStart", 'F', 0, -1, 0, 0, u"quite remarkably "},
                                           Case{"JustifiedLastLine", 'F', 0, -1, 0, 4, u"quite remarkably "},
                                           Case{"AfterAForcedBreak", 'F', 0, 1, 1, 2, u"quite remarkably "},
                                           Case{"Centred", 'C', 0, -1, 0, 2, u"quite remarkably "},
                                           Case{"RightAligned", 'R', 0, -1, 0, 2, u"quite remarkably "},
                                           Case{"JustifiedOnATurnedPage", 'F', 90, -1, 0, 1, u"quite remarkably "},
                                           Case{"AnEmptyLineBetweenBreaks", 'F', 0, 1, 2, 2, u"quite remarkably "},
                                           Case{"ATabFirst", 'L', 0, -1, 0, 1, u"\tquite remarkably "}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace line_start_insert
}  // namespace kyv::Qestra

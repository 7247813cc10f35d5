// Word runs read from pages built in code: every glyph a page draws is in
// the page's text exactly once and in order, whichever way the line runs and
// however its strings are cut and spaced; a letter drawn twice over itself
// (fake bold) reads once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/CorpusManifest.h"
#include "support/PdfText.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) out += char(c);
    else out += "<" + std::to_string(unsigned(c)) + ">";
  }
  return out;
}

// The runs' text as a reader sees it: an inferred space is a space, the
// separators between fragments are nothing.
std::u16string AsRead(const std::u16string& s) {
  std::u16string out;
  for (char16_t c : s) {
    if (c != kFragmentSeparator) out += c == kInferredSpace ? u' ' : c;
  }
  return out;
}

// The characters alone, without spaces and the runs' separators.
std::u16string Letters(const std::u16string& s) {
  std::u16string out;
  for (char16_t c : s) {
    if (c != u' ' && c != u'\n' && c != u'\t' && c != kFragmentSeparator && c != kInferredSpace) out += c;
  }
  return out;
}

// One Courier page (Helvetica as F2), turned by `rotate`, drawing `content`.
std::string CourierPage(const std::string& content, int rotate) {
  return kyv::testing::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
          " /Resources << /Font << /F1 4 0 R /F2 6 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
}

// A column of vertical writing: a Japan1 font in Identity-V without a
// program, each CID (4 hex digits) a string of the TJ of its own, with
// `between` between them.
std::string VerticalPage(const std::vector<std::string>& cids, const std::string& between, int rotate) {
  std::string tj = "[";
  for (size_t i = 0; i < cids.size(); ++i) tj += (i ? between : "") + "<" + cids[i] + ">";
  tj += "]";
  const std::string content = "BT /F1 10 Tf 1 0 0 1 100 700 Tm " + tj + " TJ ET";
  return kyv::testing::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate) +
           " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
       "<< /Type /Font /Subtype /Type0 /BaseFont /Ryumin-Light-Identity-V /Encoding /Identity-V "
       "/DescendantFonts [6 0 R] >>",
       "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Ryumin-Light /CIDSystemInfo << /Registry (Adobe) "
       "/Ordering (Japan1) /Supplement 2 >> /FontDescriptor 7 0 R /DW 1000 >>",
       "<< /Type /FontDescriptor /FontName /Ryumin-Light /Flags 4 /FontBBox [-170 -331 1024 903] "
       "/ItalicAngle 0 /Ascent 723 /Descent -241 /CapHeight 709 /StemV 69 >>"});
}

struct Read {
  std::u16string runs;  // the page's word runs, paragraph by paragraph
  std::u16string edit;  // the editing model's lines
};

Read ReadPage(const std::string& pdf) {
  Read out;
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_word_runs.pdf";
  std::ofstream(path, std::ios::binary) << pdf;
  GalleySession s;
  if (s.Open(path) != 0) return out;
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  if (!page || yzvPageAnalyse(page) != 0) return out;
  for (const Galley* g : page->info.galleys) {
    for (int i = 0; i < g->paraCount; ++i) {
      for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) out.runs += r->text;
    }
  }
  int32_t boxes = 0;
  if (yzvBeginEdit(page, &boxes) != 0) return out;
  for (XQVisual* box : yzvPageTextBoxes(page)) {
    for (const XQTextLine* line = xqTLGalleyOf(box)->firstLine; line; line = line->next) {
      for (int i = 0; i < line->count; ++i) {
        if (!xqTLIsControlChar(line->chars[i])) out.edit += char16_t(xqTLCharCode(line->chars[i]));
      }
    }
  }
  return out;
}

TEST(WordRuns, EveryGlyphDrawnReadsOnceInOrder) {
  // "WABCDEFGHIJKLMN" then a lone W: a string whose first letter the lone
  // one repeats, as a fake bold copy would, but a whole word further on.
  const std::string strings = "[(WABCDEFGHIJKLMN)0.01(W)-0.01(XYZ)] TJ";
  struct Case {
    const char* what;
    std::string content;
    int rotate;
    std::u16string read;  // a space where the reader finds a word break
  };
  const std::u16string letters = u"WABCDEFGHIJKLMNWXYZ";
  const std::vector<Case> cases = {
      {"level", "BT /F1 1 Tf 12 0 0 12 126 300 Tm " + strings + " ET", 0, letters},
      {"turned up", "BT /F1 1 Tf 0 12 -12 0 126 300 Tm " + strings + " ET", 0, letters},
      {"turned down", "BT /F1 1 Tf 0 -12 12 0 126 500 Tm " + strings + " ET", 0, letters},
      {"upside down", "BT /F1 1 Tf -12 0 0 -12 400 300 Tm " + strings + " ET", 0, letters},
      {"turned up, mirrored", "BT /F1 1 Tf 0 12 12 0 126 300 Tm " + strings + " ET", 0, letters},
      {"turned down, mirrored", "BT /F1 1 Tf 0 -12 -12 0 126 500 Tm " + strings + " ET", 0, letters},
      {"a sixth of a turn", "BT /F1 1 Tf 6 10.392 -10.392 6 126 300 Tm " + strings + " ET", 0, letters},
      {"turned up on a page turned a quarter", "BT /F1 1 Tf 0 12 -12 0 126 300 Tm " + strings + " ET", 90,
       letters},
      {"level on a page turned a quarter", "BT /F1 1 Tf 12 0 0 12 126 300 Tm " + strings + " ET", 90, letters},
      {"turned up, the lone letter a wider step on",
       "BT /F1 1 Tf 0 12 -12 0 126 300 Tm [(WABCDEFGHIJKLMN)-300(W)(XYZ)] TJ ET", 0,
       u"WABCDEFGHIJKLMN WXYZ"},
      {"turned up, the lone letter stepping back a little",
       "BT /F1 1 Tf 0 12 -12 0 126 300 Tm [(WABCDEFGHIJKLMN)80(W)-80(XYZ)] TJ ET", 0, letters},
      {"turned up, one letter a string", "BT /F1 1 Tf 0 12 -12 0 126 300 Tm [(W)0.01(W)(W)-0.01(A)(W)] TJ ET", 0,
       u"WWWAW"},
      {"turned down, one letter a string", "BT /F1 1 Tf 0 -12 12 0 126 500 Tm [(W)(W)-0.01(W)0.01(W)] TJ ET", 0,
       u"WWWW"},
      {"turned up, one letter throughout",
       "BT /F1 1 Tf 0 12 -12 0 126 300 Tm [(WWWWWWWWWWWWWWW)0.01(W)-0.01(WWW)] TJ ET", 0, std::u16string(19, u'W')},
      {"turned down, mirrored, one letter throughout",
       "BT /F1 1 Tf 0 -12 -12 0 126 500 Tm [(WWWWWWWWWWWWWWW)0.01(W)-0.01(WWW)] TJ ET", 0, std::u16string(19, u'W')},
      {"turned up, Helvetica", "BT /F2 1 Tf 0 12 -12 0 126 300 Tm [(Wolf)0.01(W)-0.01(ood)] TJ ET", 0,
       u"WolfWood"},
      {"level, mirrored", "BT /F1 1 Tf -12 0 0 12 400 300 Tm " + strings + " ET", 0, letters},
      {"upside down, mirrored", "BT /F1 1 Tf 12 0 0 -12 126 300 Tm " + strings + " ET", 0, letters},
      {"turned up, spaced by Tc", "BT /F1 1 Tf 0.5 Tc 0 12 -12 0 126 300 Tm " + strings + " ET", 0,
       u"W A B C D E F G H I J K L M N W X Y Z"},
      {"turned up, narrowed by Tz", "BT /F1 1 Tf 50 Tz 0 12 -12 0 126 300 Tm " + strings + " ET", 0, letters},
      {"turned up, words apart", "BT /F1 1 Tf 0 12 -12 0 126 300 Tm [(W WA)0.01(W)-0.01( W)] TJ ET", 0, u"W WAW W"},
      {"turned up, the lone letter raised", "BT /F1 1 Tf 0 12 -12 0 126 300 Tm [(WAB)0.01] TJ 0.1 Ts (W) Tj ET", 0,
       u"WABW"},
      {"turned up, a letter at each step of a Tj",
       "BT /F1 1 Tf 0 12 -12 0 126 300 Tm (W) Tj (W) Tj (A) Tj ET", 0, u"WWA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", /Rotate " + std::to_string(c.rotate));
    const Read r = ReadPage(CourierPage(c.content, c.rotate));
    EXPECT_EQ(Utf8(AsRead(r.runs)), Utf8(c.read));
    EXPECT_EQ(Utf8(Letters(r.edit)), Utf8(Letters(c.read)));
  }
}

// A search for the word finds it whole, once, on a line drawn in pieces.
TEST(WordRuns, AWordDrawnInPiecesIsFoundWholeOnASidewaysLine) {
  const std::vector<std::pair<std::string, int>> lines = {
      {"12 0 0 12 126 300", 0}, {"0 12 -12 0 126 300", 0}, {"0 -12 -12 0 126 500", 0}, {"0 12 -12 0 126 300", 90}};
  for (const auto& [matrix, rotate] : lines) {
    SCOPED_TRACE(matrix + ", /Rotate " + std::to_string(rotate));
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_word_runs_find.pdf";
    std::ofstream(path, std::ios::binary)
        << CourierPage("BT /F1 1 Tf " + matrix + " Tm [(WABCDEFGHIJKLMN)0.01(W)-0.01(XYZ)] TJ ET", rotate);
    GalleySession s;
    ASSERT_EQ(s.Open(path), 0) << yzvErrorMessage();
    YzvFind* f = yzvFindCreate(s.doc, u"WABCDEFGHIJKLMNWXYZ", 1, 1);
    ASSERT_NE(f, nullptr);
    std::vector<std::string> found;
    for (XQTextSelection* r = yzvFindNext(f); r; r = yzvFindNext(f)) {
      std::string text;
      float box[4];
      yzvSelectionTextAndBox(r, &text, box);
      found.push_back(text);
    }
    yzvFindFree(f);
    EXPECT_EQ(found, std::vector<std::string>{"WABCDEFGHIJKLMNWXYZ"});
  }
}

TEST(WordRuns, VerticalWritingReadsEveryGlyphOnce) {
  // CIDs of "わ", "た", "く", "し" in Adobe-Japan1: わ twice, the second
  // one a glyph further down.
  const std::vector<std::string> cids = {"0398", "0398", "0368", "0358", "0398", "0360"};
  const std::u16string drawn = {0x308F, 0x308F, 0x305F, 0x304F, 0x308F, 0x3057};
  for (int rotate : {0, 90}) {
    for (const char* between : {"", "0.01", "-0.01"}) {
      SCOPED_TRACE(std::string("between ") + between + ", /Rotate " + std::to_string(rotate));
      const Read r = ReadPage(VerticalPage(cids, between, rotate));
      EXPECT_EQ(Utf8(Letters(r.runs)), Utf8(drawn));
    }
  }
}

TEST(WordRuns, TextDrawnTwiceOverItselfReadsOnce) {
  struct Case {
    const char* what;
    std::string content;
    std::u16string read;
  };
  const std::vector<Case> cases = {
      {"level, the copy a little right", "BT /F1 12 Tf 72 700 Td (W) Tj ET BT /F1 12 Tf 72.4 700 Td (W) Tj ET",
       u"W"},
      {"level, the copy stepped back by a TJ", "BT /F1 12 Tf 72 700 Td [(W)590(W)] TJ ET", u"W"},
      {"turned up, the copy stepped back by a TJ", "BT /F1 1 Tf 0 12 -12 0 126 300 Tm [(W)590(W)] TJ ET", u"W"},
      {"turned down, the copy a little on",
       "BT /F1 1 Tf 0 -12 12 0 126 500 Tm (W) Tj ET BT /F1 1 Tf 0 -12 12 0 126 499.6 Tm (W) Tj ET", u"W"},
      {"upside down, the copy stepped back by a TJ", "BT /F1 1 Tf -12 0 0 -12 400 300 Tm [(W)590(W)] TJ ET",
       u"W"},
      {"turned up, a word drawn twice over itself",
       "BT /F1 1 Tf 0 12 -12 0 126 300 Tm (WA) Tj ET BT /F1 1 Tf 0 12 -12 0 126 300.4 Tm (WA) Tj ET", u"WA"},
      {"turned up, two letters a copy's width apart", "BT /F1 1 Tf 0 12 -12 0 126 300 Tm [(W)(W)] TJ ET", u"WW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = ReadPage(CourierPage(c.content, 0));
    EXPECT_EQ(Utf8(Letters(r.runs)), Utf8(c.read));
  }
}

// An axis's tick labels, set about four ems apart along one line, are
// pieces of their own whichever way the line runs, and the axis's title
// beside them is a paragraph of its own: a level line and lines turned a
// quarter either way read alike. Once the first label was parted from the
// rest, the rest of a sideways line was made a level run from its bounds,
// its gaps read as nothing, and its labels stayed one paragraph a reflow
// closed up.
TEST(WordRuns, LabelsFarApartAlongASidewaysLineAreEachAPieceOfTheirOwn) {
  struct Case {
    const char* what;
    // Where a label `along` points on from the line's start stands, and the
    // matrix of a line `across` points over from the labels' line.
    std::string (*place)(float along, float across);
  };
  const Case cases[] = {
      {"level", [](float along, float across) {
         return "10 0 0 10 " + std::to_string(100 + along) + " " + std::to_string(300 + across);
       }},
      {"turned up", [](float along, float across) {
         return "0 10 -10 0 " + std::to_string(110 - across) + " " + std::to_string(300 + along);
       }},
      {"turned down", [](float along, float across) {
         return "0 -10 10 0 " + std::to_string(110 + across) + " " + std::to_string(600 - along);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Helvetica: "0" 5.56 wide and ".00005" 30.6, so the gaps are about 40.
    std::string content = "BT /F2 1 Tf";
    for (const auto& [label, along] : std::vector<std::pair<const char*, float>>{
             {"0", 0}, {".00005", 45}, {".0001", 115}, {".00015", 185}}) {
      content += " " + c.place(along, 0) + " Tm (" + label + ") Tj";
    }
    content += " " + c.place(40, 14) + " Tm (fraction of households) Tj ET";
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_word_runs_labels.pdf";
    std::ofstream(path, std::ios::binary) << CourierPage(content, 0);
    GalleySession s;
    ASSERT_EQ(s.Open(path), 0) << yzvErrorMessage();
    YZVPage* page = yzvDocGetPage(s.doc, 0);
    ASSERT_NE(page, nullptr);
    // As editing reads the page, where lines part at their wide gaps.
    int32_t boxes = 0;
    ASSERT_EQ(yzvBeginEdit(page, &boxes), 0) << yzvErrorMessage();
    std::vector<std::string> paragraphs;
    for (const Galley* g : page->info.galleys) {
      for (int i = 0; i < g->paraCount; ++i) {
        std::u16string text;
        for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
          if (!(r->flags & kRunRemoved)) text += AsRead(r->text);
        }
        paragraphs.push_back(Utf8(text));
      }
    }
    std::sort(paragraphs.begin(), paragraphs.end());
    EXPECT_EQ(paragraphs, (std::vector<std::string>{".00005", ".0001", ".00015", "0", "fraction of households"}));
  }
}

// The fragments offered to a run that took the shortcut for a line going
// on, and those of them the full test would have taken otherwise or
// changed something for.
struct ContinuingTally {
  int64_t offered = 0, taken = 0, differ = 0;
  std::string where, first_differ;
};
ContinuingTally* g_tally = nullptr;

void TallyContinuing(YZVPage* page, TextFragment* f) {
  ++g_tally->offered;
  const int check = wordRunContinuingCheck(page->current, f);
  if (check < 0) return;
  ++g_tally->taken;
  if (check == 0 && g_tally->differ++ == 0) g_tally->first_differ = g_tally->where + " \"" + Utf8(f->text) + "\"";
}

// Every fragment of the pages read, as the analysis and as editing read
// them (and in article mode, whose gap bound differs), offered to its run
// under the probe.
void TallyPages(const std::string& path, const std::string& name, int pages, ContinuingTally* tally) {
  struct Way {
    const char* what;
    uint32_t extra;  // features beside the defaults
    bool edit;
  };
  for (const Way& way : {Way{"analysed", 0, false}, Way{"article", 0x80030, false}, Way{"edited", 0, true}}) {
    GalleySession s;
    if (s.Open(path) != 0) return;
    s.doc->features |= way.extra;
    for (int n = 0; n < pages; ++n) {
      YZVPage* page = yzvDocGetPage(s.doc, n);
      if (!page) break;
      tally->where = name + " p" + std::to_string(n + 1) + " " + way.what;
      int32_t boxes = 0;
      pageSetCollectProbe(TallyContinuing);
      if (way.edit) yzvBeginEdit(page, &boxes);
      else yzvPageAnalyse(page);
      pageSetCollectProbe(nullptr);
      yzvPageRelease(page);
    }
  }
}

// A fragment that goes on with its run's line is taken without the full
// run test: the full test takes every such fragment as well and changes
// nothing for it (no script marked, no number raised, no box turned), on
// pages built with raised and lowered pieces of one size and another.
TEST(WordRuns, AFragmentThatGoesOnWithItsLineIsTakenAsTheFullTestTakesIt) {
  ContinuingTally tally;
  g_tally = &tally;
  const std::vector<std::pair<const char*, std::string>> built = {
      {"kerned", "BT /F2 12 Tf 72 700 Td [(Wo)40(rd)-20(s k)80(e)(rn)20(ed) (and) -400 (spaced)] TJ ET"},
      {"raised pieces of the line's size",
       "BT /F2 12 Tf 72 700 Td [(E = m)(c)] TJ 4 Ts [(2)(3)] TJ 0 Ts [(a)(nd)] TJ ET"},
      {"raised pieces, smaller",
       "BT /F2 12 Tf 72 700 Td [(E = m)(c)] TJ /F2 7 Tf 5 Ts [(2)(3)(4)] TJ /F2 12 Tf 0 Ts [(a)(nd)] TJ ET"},
      {"lowered pieces, smaller",
       "BT /F2 12 Tf 72 700 Td [(H)] TJ /F2 7 Tf -3 Ts [(2)(0)] TJ /F2 12 Tf 0 Ts [(O)( is)( water)] TJ ET"},
      {"a note number opening the line",
       "BT /F2 7 Tf 72 704 Td 0 Ts [(1)(2)] TJ /F2 12 Tf 8 -4 Td [(No)(te)( text)] TJ ET"},
      {"a larger word first", "BT /F2 18 Tf 72 700 Td (Big) Tj /F2 12 Tf [( sm)(all)( words)] TJ ET"},
      {"two columns on one baseline", "BT /F2 12 Tf 72 700 Td [(left)( col)] TJ 300 0 Td [(right)( col)] TJ ET"},
  };
  for (const auto& [what, content] : built) {
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_word_runs_continuing.pdf";
    std::ofstream(path, std::ios::binary) << CourierPage(content, 0);
    TallyPages(path, what, 1, &tally);
  }
  g_tally = nullptr;
  EXPECT_GT(tally.taken, 0);
  EXPECT_EQ(tally.differ, 0) << "first: " << tally.first_differ;
}

// Every field of every run of a page's paragraphs, as text.
std::string DescribeRuns(const std::string& pdf, const char* name) {
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_" + name + ".pdf";
  std::ofstream(path, std::ios::binary) << pdf;
  GalleySession s;
  if (s.Open(path) != 0) return "not opened";
  YZVPage* page = yzvDocGetPage(s.doc, 0);
  if (!page || yzvPageAnalyse(page) != 0) return "not analysed";
  std::string out;
  const auto num = [&out](double v) { out += std::to_string(v) + " "; };
  for (const Galley* g : page->info.galleys) {
    for (int i = 0; i < g->paraCount; ++i) {
      for (const WordRun* r = g->paras[size_t(i)]; r; r = r->next) {
        out += Utf8(r->text) + " | " + r->runFontName + " " + r->curFontName + " ";
        num(r->runFontSize);
        num(r->curFontSize);
        num(r->advance);
        num(r->flags);
        num(r->headingLevel);
        num(r->uprightCells);
        num(r->fragments.size());
        for (const YzvPoint& p : r->quad.corner) {
          num(p.x);
          num(p.y);
        }
        for (float v : r->offsets) num(v);
        for (float v : r->gaps) num(v);
        for (uint8_t k : r->kinds) num(k);
        out += "\n";
      }
    }
  }
  return out;
}

// Runs made once earlier pages' runs are let go are the runs made first:
// nothing of an earlier line (its text, its pieces, a raised script, a long
// font name) stays in a run made after it.
TEST(WordRuns, RunsMadeAfterOtherPagesAreTheRunsMadeFirst) {
  const std::string page = CourierPage(
      "BT /F2 12 Tf 72 700 Td [(Wo)40(rd)-20(s k)80(e)(rn)20(ed) (and) -400 (spaced)] TJ ET "
      "BT /F1 10 Tf 72 680 Td (A short line) Tj ET "
      "BT /F2 12 Tf 72 640 Td [(E = m)(c)] TJ /F2 7 Tf 5 Ts [(2)] TJ ET",
      0);
  // Many long lines of many pieces in another font, with scripts.
  std::string other;
  for (int i = 0; i < 40; ++i) {
    other += "BT /F1 9 Tf 40 " + std::to_string(760 - 18 * i) + " Td [";
    for (int k = 0; k < 30; ++k) other += "(w" + std::to_string(k) + ")" + (k % 3 ? "-30" : "-250");
    other += "] TJ /F1 5 Tf 4 Ts (" + std::to_string(i) + ") Tj 0 Ts ET ";
  }
  const std::string busy = CourierPage(other, 90);
  // The first reading of the page on a thread that has made no run yet.
  std::string first;
  std::thread([&] { first = DescribeRuns(page, "word_runs_first"); }).join();
  ASSERT_FALSE(first.empty());
  ASSERT_NE(first.find("short line"), std::string::npos) << first;
  EXPECT_EQ(DescribeRuns(busy, "word_runs_busy").find("not "), std::string::npos);
  EXPECT_EQ(DescribeRuns(page, "word_runs_after_busy"), first);
  EXPECT_EQ(DescribeRuns(page, "word_runs_again"), first);
}

constexpr int kContinuingGroups = 4;

class WordRunsCorpus : public ::testing::TestWithParam<int> {};

// The same over every page of the corpus.
TEST_P(WordRunsCorpus, EveryFragmentTakenAsGoingOnWithItsLineIsOneTheFullTestTakes) {
  const auto files = kyv::testing::CorpusGroup(kyv::testing::ReadCorpusManifest(), GetParam(), kContinuingGroups);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  ContinuingTally tally;
  g_tally = &tally;
  for (const auto& f : files) {
    if (f.Has("slow") || !f.KnownPassword().empty()) continue;
    TallyPages(f.Path(), f.file, 1 << 20, &tally);
  }
  g_tally = nullptr;
  std::printf("fragments offered %lld, taken as going on %lld\n", (long long)tally.offered, (long long)tally.taken);
  EXPECT_GT(tally.taken, 0);
  EXPECT_EQ(tally.differ, 0) << "first: " << tally.first_differ;
}

INSTANTIATE_TEST_SUITE_P(Groups, WordRunsCorpus, ::testing::Range(0, kContinuingGroups));

}  // namespace
}  // namespace kyv::Qestra

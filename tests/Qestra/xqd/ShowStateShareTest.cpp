// The strings of a TJ array take their operator's state as the import read
// it for the first of them: the page's visuals must be those of an import
// that reads the state again for every string, field for field and bit for
// bit. Pages made in code cover the kinds of text showing; pages of the
// long find fixture and (with RASTAVO_SHOWSTATE_CORPUS=1) every page of
// every corpus file that opens are compared as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqvisual.h"
#include "XqdFixture.h"
#include "support/CorpusManifest.h"

namespace kyv::Qestra {
namespace {

using test::MakePdf;
using test::Stream;
using test::WriteTemp;

// Appends fields as text; floats by their bits, so that any difference shows.
struct Dump {
  std::string out;
  void F(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x ", bits);
    out += buffer;
  }
  void I(long long v) { out += std::to_string(v) + " "; }
  void P(const void* p) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%p ", p);
    out += buffer;
  }
  void Quad(const XQPoint* q) {
    for (int i = 0; i < 4; ++i) {
      F(q[i].x);
      F(q[i].y);
    }
  }
  void Colour(const XQColour* c) {
    if (!c) {
      out += "none ";
      return;
    }
    I(c->type);
    I(c->count);
    for (float v : c->c) F(v);
    I(c->tag);
    out += std::string(c->colorant, strnlen(c->colorant, sizeof c->colorant)) + " ";
  }
};

// Every field the import sets, of every visual in reading order. Object
// numbers (oid) count up across loads and are left out; links between
// visuals are given by their order.
std::string DumpPage(XQPage* page) {
  Dump d;
  std::vector<const XQVisual*> order;
  auto place = [&](const XQVisual* v) -> long long {
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i] == v) return static_cast<long long>(i);
    }
    return v ? -2 : -1;
  };
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    order.push_back(v);
    d.out += "\n";
    d.I(v->type);
    d.I(v->hidden);
    d.I(v->ignored);
    d.I(v->locked);
    d.I(v->blendMode);
    d.I(v->mcProps);
    d.F(v->bbox.top);
    d.F(v->bbox.left);
    d.F(v->bbox.bottom);
    d.F(v->bbox.right);
    d.Quad(v->quad);
    d.P(v->dict);
    d.I(v->seq);
    d.I(v->contentIndex);
    d.I(v->orderIndex);
    d.P(v->extGStates);
    d.I(v->extGStateTop);
    d.I(v->opacitySet);
    d.F(v->opacity);
    d.I(place(v->group));
    if (v->type == XQ_VIS_TEXT) {
      const auto* t = reinterpret_cast<const XQTextVisual*>(v);
      d.out += "| ";
      if (t->string) {
        d.I(t->string->length);
        for (int32_t i = 0; i < t->string->length; ++i) {
          const XQChar& c = t->string->chars[i];
          d.I(c.ch);
          d.I(c.code);
          d.I(c.attributes);
          d.F(c.x0);
          d.F(c.y0);
          d.F(c.x1);
          d.F(c.y1);
          d.I(c.word);
          if (t->pieceElements) d.I(t->pieceElements[i]);
        }
      } else {
        d.out += "nostring ";
      }
      d.P(t->font);
      d.F(t->size);
      d.F(t->fontSize);
      d.F(t->hScale);
      d.P(t->props);
      d.I(t->flags);
      d.Quad(t->rangeQuad);
      d.Colour(t->fill.own ? t->fill.own : t->fill.shared);
      d.Colour(t->stroke.own ? t->stroke.own : t->stroke.shared);
      d.F(t->lineWidth);
      d.I(t->rangeStart);
      d.I(t->render);
      d.I(t->lineBreaks);
      for (float m : t->matrix) d.F(m);
      d.F(t->charSpacing);
      d.F(t->wordSpacing);
      d.F(t->rise);
      d.F(t->tabWidth);
      d.I(t->auxByteA);
      d.I(t->auxByteB);
      d.I(t->galleyNumber);
      d.P(t->galleyRef);
      d.F(t->levelValue);
      d.I(t->nextRange != nullptr);
      d.I(t->endId);
      d.P(t->fontDict);
      for (int k = 0; k < 2; ++k) d.I(xqTLDecorationOn(t->decoration, k));
      d.I(t->syntheticBold);
      d.I(t->markedContent);
      d.P(t->structItem);
      d.F(t->savedCharSpacing);
      d.F(t->savedWordSpacing);
      d.F(t->heldCharSpacing);
      d.F(t->heldWordSpacing);
      d.I(t->spacingHeld);
      d.I(t->glyphCount);
      d.F(t->originalSize);
      if (t->actualText) {
        d.I(t->actualText->length);
        for (int32_t i = 0; i < t->actualText->length; ++i) d.I(t->actualText->text[i]);
        for (int32_t i = 0; i < t->actualText->glyphs; ++i) d.I(t->actualText->codes[i]);
      }
    } else if (v->type == XQ_VIS_PATH) {
      const auto* p = reinterpret_cast<const XQPathVisual*>(v);
      d.out += "| ";
      d.I(p->paintOp);
      d.F(p->lineWidth);
      d.Colour(&p->fillColour);
      d.Colour(&p->strokeColour);
      d.I(p->opCount);
      d.I(p->pointCount);
      for (int32_t i = 0; p->ops && i < p->opCount; ++i) d.I(p->ops[i]);
      for (int32_t i = 0; p->points && i < p->pointCount; ++i) {
        d.F(p->points[i].x);
        d.F(p->points[i].y);
      }
      d.I(p->ruleConverted);
      d.P(p->fillPattern);
      d.P(p->strokePattern);
    } else if (v->type == XQ_VIS_IMAGE) {
      const auto* image = reinterpret_cast<const XQImageVisual*>(v);
      d.out += "| ";
      d.P(image->xobject);
      for (float m : image->matrix) d.F(m);
    } else if (v->type == XQ_VIS_FORM_START) {
      const auto* g = reinterpret_cast<const XQGroupVisual*>(v);
      d.out += "| ";
      d.I(g->kind);
      for (float m : g->matrix) d.F(m);
      d.P(g->form);
    }
  }
  return d.out;
}

// The page's visuals read with the state shared or read for every string,
// and with a kerned array's strings joined or not; `loaded` gets the
// load's result.
std::string LoadWay(XQPage* page, bool share, int* loaded, XQKernedJoin join = XQKernedJoin::kJoin) {
  xqPageImportSharesShowState(share);
  xqPageImportJoinsKernedStrings(join);
  xqPageSetLoaded(page, false, false);
  *loaded = xqPageLoadContent(page);
  xqPageImportSharesShowState(true);
  xqPageImportJoinsKernedStrings(XQKernedJoin::kJoin);
  return DumpPage(page);
}

// Where two dumps first differ, for a failure's message.
std::string FirstDifference(const std::string& a, const std::string& b, const char* b_name) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const size_t line = a.rfind('\n', at);
  const size_t from = line == std::string::npos ? 0 : line;
  return a.substr(from, 400) + "\nwhere " + b_name + " gives\n" + b.substr(from, 400);
}

// The strings a run was read from: one, or as many as its characters'
// elements.
size_t StringsOf(const XQTextVisual* t) {
  size_t strings = 1;
  for (int32_t i = 1; t->pieceElements && t->string && i < t->string->length; ++i) {
    strings += t->pieceElements[i] != t->pieceElements[i - 1];
  }
  return strings;
}

// Compares the two ways on the pages of `path` (at most `pages`); the
// number of pages compared, -1 when the file does not open. `strings`
// gains the strings the runs were read from, `runs` the runs.
int CompareFile(const std::string& path, int pages, size_t* strings, size_t* runs = nullptr) {
  XQDoc* doc = xqDocOpen(path.c_str());
  if (!doc) return -1;
  const int count = std::min(xqDocGetPageCount(doc), pages);
  int compared = 0;
  for (int n = 0; n < count; ++n) {
    XQPage* page = xqDocGetPage(doc, n);
    if (!page) continue;
    int each_loaded = 0, shared_loaded = 0;
    const std::string each = LoadWay(page, false, &each_loaded);
    const std::string shared = LoadWay(page, true, &shared_loaded);
    EXPECT_EQ(each_loaded, shared_loaded) << path << " page " << n + 1;
    if (each != shared) {
      ADD_FAILURE() << path << " page " << n + 1 << ": the visuals differ from\n"
                    << FirstDifference(each, shared, "sharing");
    }
    // Joined runs parted again are the runs read apart, field for field.
    int apart_loaded = 0, parted_loaded = 0;
    const std::string apart = LoadWay(page, true, &apart_loaded, XQKernedJoin::kApart);
    const std::string parted = LoadWay(page, true, &parted_loaded, XQKernedJoin::kJoinThenPart);
    EXPECT_EQ(apart_loaded, parted_loaded) << path << " page " << n + 1;
    if (apart != parted) {
      ADD_FAILURE() << path << " page " << n + 1 << ": the strings read apart differ from\n"
                    << FirstDifference(apart, parted, "parting the joined runs");
    }
    LoadWay(page, true, &shared_loaded);
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      if (v->type != XQ_VIS_TEXT) continue;
      *strings += StringsOf(reinterpret_cast<const XQTextVisual*>(v));
      if (runs) ++*runs;
    }
    xqPageRelease(page);
    ++compared;
  }
  xqDocFree(doc);
  return compared;
}

class ShowStateShare : public test::XqdTest {};

// A page of the ways text is shown: kerned TJ arrays, adjustments carried
// to the next string, ' and ", spacing, scaling and rise changed between
// arrays, colours, marked content with an MCID and with ActualText,
// invisible text, a TJ in a form, a font the resources lack, a Type 3 font,
// a composite font written across and down, and empty strings.
std::string ShowsPdf() {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td [(Ke) -120 (rn) 40 (ed) -300 (words) 250] TJ (after) Tj ET\n"
      "BT /F1 10 Tf 14 TL 72 680 Td 2 Tc 3 Tw 90 Tz 1.5 Ts [(a b) -50 (c d)] TJ (next) ' 1 2 (quote) \" ET\n"
      "0.2 0.4 0.6 rg 1 0 0 RG BT /F1 9 Tf 1 0 0.2 1 72 640 Tm [(sla) 10 (nted)] TJ 1 Tr [(out) -20 (lined)] TJ ET\n"
      "/Span << /MCID 0 >> BDC BT /F1 11 Tf 72 620 Td [(ta) -10 (gged)] TJ ET EMC\n"
      "/Span << /ActualText (small) >> BDC BT /F1 8 Tf 72 605 Td [(SM) -5 (ALL)] TJ ET EMC\n"
      "BT 3 Tr /F1 12 Tf 72 590 Td [(hid) -30 (den)] TJ ET\n"
      "q 0.9 0 0 0.9 30 20 cm /Fm1 Do Q\n"
      "BT /Missing 10 Tf 72 560 Td [(no) -40 (font)] TJ ET\n"
      "BT /T3 12 Tf 72 540 Td [(ab) -100 (ba) 50 (a)] TJ ET\n"
      "BT /C1 10 Tf 72 520 Td [<00410042> -200 <0043> 100 <00440045>] TJ ET\n"
      "BT /V1 10 Tf 400 520 Td [<00410042> -200 <0043>] TJ ET\n"
      "BT /F1 12 Tf 72 480 Td [-500 (lead) -100 (ing) 300 300] TJ [(empty) () (strings) ()] TJ ET\n";
  const std::string cid_font =
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(Identity) /Supplement 0 >> /FontDescriptor 12 0 R /DW 600 /W [65 [500 520 540] 68 69 610] "
      "/DW2 [880 -1000] /W2 [65 [-900 250 800]] >>";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R /T3 7 0 R /C1 10 0 R /V1 11 0 R >> /XObject << /Fm1 6 0 R >> >> >>",
                  Stream(content),
                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                  Stream("BT /F1 10 Tf 80 560 Td [(in) -60 (side) 20 (form)] TJ ET",
                         "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >>"),
                  "<< /Type /Font /Subtype /Type3 /FontBBox [0 -100 800 900] /FontMatrix [0.001 0 0 0.001 0 0] "
                  "/CharProcs << /a 8 0 R /b 9 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
                  "/FirstChar 97 /LastChar 98 /Widths [700 800] /Resources << >> >>",
                  Stream("700 0 0 0 600 700 d1 0 0 600 700 re f"),
                  Stream("800 0 0 -100 700 900 d1 0 -100 700 1000 re f"),
                  "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H /DescendantFonts [13 0 R] >>",
                  "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-V /DescendantFonts [13 0 R] >>",
                  "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [-600 -300 1500 1000] /ItalicAngle 0 "
                  "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>",
                  cid_font});
}

TEST_F(ShowStateShare, PagesOfEveryKindOfShowReadAlike) {
  size_t text_visuals = 0;
  ASSERT_EQ(CompareFile(WriteTemp("xqd_show_share.pdf", ShowsPdf()), 1, &text_visuals), 1);
  // Every string of the arrays was read and compared.
  EXPECT_GE(text_visuals, 30u);
}

// Arrays whose strings a later string draws over: a bold made by drawing
// each glyph twice a fiftieth of the size apart, as one array; a line drawn
// again in other pieces; a line drawn as a clip and then filled. Each line
// is kerned by a few thousandths only, as is the plain line under them.
std::string CopiesPdf() {
  const std::string content =
      "BT /F1 14 Tf 160 700 Td [(W) 927 (W) 17 (O) 761 (O) 17 (R) 705 (R) 17 (K) 650 (K)] TJ ET\n"
      "BT /F1 12 Tf 72 660 Td [(Dra) 20 (wn) -10 ( again)] TJ ET\n"
      "BT /F1 12 Tf 72 660 Td [(Dr) 10 (awn a) -10 (gain)] TJ ET\n"
      "BT 7 Tr /F1 12 Tf 72 620 Td [(Cl) 20 (ip) -10 (ped)] TJ ET\n"
      "0 0 612 792 re f\n"
      "BT /F1 12 Tf 72 620 Td [(Cl) 20 (ip) -10 (ped)] TJ ET\n"
      "BT /F1 12 Tf 72 580 Td [(Plain) 20 ( kerned) -15 ( line)] TJ ET\n";
  return MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                  "/Resources << /Font << /F1 5 0 R >> >> >>",
                  Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"});
}

// The copies are matched against their text string by string: every run a
// copy meets holds one string, as read apart; the plain line is one run.
TEST_F(ShowStateShare, RunsACopyMeetsReadAsTheirStrings) {
  const std::string path = WriteTemp("xqd_show_copies.pdf", CopiesPdf());
  size_t strings = 0;
  ASSERT_EQ(CompareFile(path, 1, &strings), 1);
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(xqPageLoadContent(page), 0);
  size_t plain = 0, copied = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_TEXT) continue;
    const auto* t = reinterpret_cast<const XQTextVisual*>(v);
    if (!t->string || t->string->length == 0) continue;
    const float y = t->string->chars[0].y0;
    if (std::fabs(y - 580) < 0.5f) {
      ++plain;
      EXPECT_EQ(StringsOf(t), 3u);
    } else {
      ++copied;
      EXPECT_EQ(StringsOf(t), 1u) << "a run at y " << y;
    }
  }
  EXPECT_EQ(plain, 1u);
  // 8 + 3 + 3 + 3 + 3 strings.
  EXPECT_EQ(copied, 20u);
  xqPageRelease(page);
  xqDocFree(doc);
}

// A glyph drawn bold the engine's way (two copies a fiftieth of the size
// either side, in a span of no text) ends a kerned array: its run is
// parted before the copies fold into it, and the page reads as its
// strings read apart, each run closed by its text object's end.
TEST_F(ShowStateShare, ABoldGlyphEndingAKernedArrayReadsAsApart) {
  const std::string content =
      "BT /F1 12 Tf 72 700 Td [(Bo) 10 (l) 10 (d)] TJ /Span << /ActualText () >> BDC "
      "1 0 0 1 88.86 700 Tm (d) Tj 1 0 0 1 89.34 700 Tm (d) Tj EMC ET\n"
      "BT /F1 12 Tf 72 660 Td [(Plain) 20 ( line)] TJ ET\n";
  const std::string path = WriteTemp(
      "xqd_show_bold.pdf",
      MakePdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               "/Resources << /Font << /F1 5 0 R >> >> >>",
               Stream(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}));
  XQDoc* doc = xqDocOpen(path.c_str());
  ASSERT_NE(doc, nullptr);
  XQPage* page = xqDocGetPage(doc, 0);
  ASSERT_NE(page, nullptr);
  int apart_loaded = 0, joined_loaded = 0;
  const std::string apart = LoadWay(page, true, &apart_loaded, XQKernedJoin::kApart);
  const std::string joined = LoadWay(page, true, &joined_loaded);
  EXPECT_EQ(apart_loaded, joined_loaded);
  size_t bold = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_TEXT) bold += reinterpret_cast<XQTextVisual*>(v)->syntheticBold;
  }
  EXPECT_EQ(bold, 1u);
  // The plain line stays joined, so the pages differ there only: compared
  // up to it.
  size_t plain_apart = apart.find("| 5 80 80 "), plain_joined = joined.find("| 10 80 80 ");
  ASSERT_NE(plain_apart, std::string::npos);
  ASSERT_NE(plain_joined, std::string::npos);
  plain_apart = apart.rfind('\n', plain_apart);
  plain_joined = joined.rfind('\n', plain_joined);
  EXPECT_EQ(apart.substr(0, plain_apart), joined.substr(0, plain_joined))
      << FirstDifference(apart.substr(0, plain_apart), joined.substr(0, plain_joined), "joining");
  xqPageRelease(page);
  xqDocFree(doc);
}

TEST_F(ShowStateShare, LongDocumentPagesReadAlike) {
  const std::string fixture = std::string(KYV_TEST_DATA_DIR) + "/../Qestra/vadrel2/find_fixtures/pages50.pdf";
  size_t strings = 0, runs = 0;
  const int compared = CompareFile(fixture, 3, &strings, &runs);
  if (compared < 0) GTEST_SKIP() << "no fixture at " << fixture;
  EXPECT_EQ(compared, 3);
  // About 800 strings a page, in kerned arrays of one a line: each array's
  // strings make one run.
  EXPECT_GT(strings, 1500u);
  EXPECT_LT(runs * 10, strings);
}

// Every page of the corpus, when asked for: minutes of work.
TEST_F(ShowStateShare, CorpusPagesReadAlikeWhenAsked) {
  const char* wanted = std::getenv("RASTAVO_SHOWSTATE_CORPUS");
  if (!wanted || std::strcmp(wanted, "1") != 0) GTEST_SKIP() << "set RASTAVO_SHOWSTATE_CORPUS=1 to compare every corpus page";
  const auto files = kyv::testing::ReadCorpusManifest();
  if (files.empty()) GTEST_SKIP() << kyv::testing::CorpusMissingReason();
  int pages = 0, opened = 0;
  size_t text_visuals = 0;
  for (const auto& f : files) {
    if (f.Has("slow")) continue;
    const int compared = CompareFile(f.Path(), 100000, &text_visuals);
    if (compared < 0) continue;
    ++opened;
    pages += compared;
  }
  std::printf("%d files, %d pages, %zu strings compared\n", opened, pages, text_visuals);
  EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace kyv::Qestra

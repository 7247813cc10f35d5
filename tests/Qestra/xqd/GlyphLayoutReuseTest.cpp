// Runs of real files cut into glyphs while glyph layouts are reused give,
// bit for bit, the glyphs that laying out each one gives (with the run's
// bounds grown by each, or each glyph's own): every font kind of the
// corpus, on page 1 of each file, and on its first pages while the
// document keeps its layouts from one page to the next.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"
#include "XqdFixture.h"
#include "support/CorpusManifest.h"

namespace kyv::Qestra {
namespace {

constexpr int kReuseGroups = 4;
// Enough glyphs of a page to meet each of its styles many times over.
constexpr int kReuseGlyphsPerPage = 20000;

bool SameBits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// What the layout writes of a glyph cut from a run, and its place.
bool SameGlyph(const XQTextVisual* a, const XQTextVisual* b) {
  if (!a->string || !b->string || a->string->length != b->string->length) return false;
  return SameBits(a->string->chars, b->string->chars, sizeof(XQChar) * size_t(a->string->length)) &&
         SameBits(a->matrix, b->matrix, sizeof a->matrix) && SameBits(a->rangeQuad, b->rangeQuad, sizeof a->rangeQuad) &&
         SameBits(a->header.quad, b->header.quad, sizeof a->header.quad) &&
         SameBits(&a->header.bbox, &b->header.bbox, sizeof a->header.bbox) && a->flags == b->flags &&
         a->lineBreaks == b->lineBreaks && a->rise == b->rise;
}

// How the runs are cut while layouts are reused.
struct ReuseWay {
  int pages;          // of each file, from the first
  bool documentWide;  // one memo kept for the document over its pages
  bool respaced;      // every third run given spacing of its own first
  bool lineSpaced;    // every run given a character spacing of its own, as
                      // a file that justifies each line by it sets them
};

// Each run of the file's first pages cut with no reuse, then all of them
// again while glyph layouts are reused, compared glyph for glyph; the
// number compared.
int64_t CompareCutGlyphs(const kyv::testing::CorpusFile& f, const ReuseWay& way) {
  int64_t compared = 0;
  XQDoc* doc = xqDocOpen(f.Path().c_str());
  if (!doc) return 0;
  for (int number = 0; number < way.pages; ++number) {
    XQPage* page = xqDocGetPage(doc, number);
    if (!page) break;
    xqPageLoadContent(page);
    yzvErrorClear();
    yzvChain* memory = xqPageGetObjectChain(page);
    std::vector<XQTextVisual*> runs;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      auto* t = reinterpret_cast<XQTextVisual*>(v);
      if (v->type == XQ_VIS_TEXT && t->string && t->string->length > 1) runs.push_back(t);
    }
    // A justified line's spacing, and one that changes nothing, on runs of
    // a style met without it.
    if (way.respaced) {
      for (size_t r = 0; r < runs.size(); r += 3) {
        runs[r]->wordSpacing += r % 2 ? 1.37f : -0.0f;
        runs[r]->charSpacing += r % 2 ? 0.0f : 0.21f;
      }
    }
    // Runs of one style at a handful of spacings in turn, the same spacing
    // met again a few runs on: the spacing a glyph was last laid out at is
    // another than the one asked for, and then the same.
    if (way.lineSpaced) {
      for (size_t r = 0; r < runs.size(); ++r) runs[r]->charSpacing += 0.05f * float(r % 5) - 0.07f;
    }
    // Each run cut with no reuse, then all of them again while one reuse
    // stands over the whole page.
    std::vector<std::vector<XQTextVisual*>> alone;
    int page_glyphs = 0;
    for (XQTextVisual* t : runs) {
      if (page_glyphs > kReuseGlyphsPerPage) break;
      alone.emplace_back(size_t(t->string->length), nullptr);
      const int n = xqTextExplodeInto(memory, t, alone.back().data());
      alone.back().resize(size_t(n));
      page_glyphs += n;
    }
    {
      std::unique_ptr<XQGlyphLayoutReuse> reuse(way.documentWide ? new XQGlyphLayoutReuse(doc)
                                                                 : new XQGlyphLayoutReuse());
      std::vector<XQTextVisual*> reused;
      for (size_t r = 0; r < alone.size(); ++r) {
        reused.assign(size_t(runs[r]->string->length), nullptr);
        // Every other run asks for each glyph's own bounds, as text lines do.
        const bool own_bounds = r % 2 == 1;
        const int n = xqTextExplodeInto(memory, runs[r], reused.data(), own_bounds);
        EXPECT_EQ(size_t(n), alone[r].size()) << f.file << " page " << number;
        if (size_t(n) != alone[r].size()) break;
        for (int i = 0; i < n; ++i) {
          XQTextVisual* a = alone[r][size_t(i)];
          if (own_bounds) a->header.bbox = xqBoundsOf<XQRect>(a->header.quad);
          EXPECT_TRUE(SameGlyph(a, reused[size_t(i)])) << f.file << " page " << number << " run " << r << " glyph " << i;
          if (!SameGlyph(a, reused[size_t(i)])) return compared;
        }
        compared += n;
      }
    }
    xqPageRelease(page);
  }
  xqDocFree(doc);
  return compared;
}

class GlyphLayoutReuseCorpus : public test::XqdTest, public ::testing::WithParamInterface<int> {};

TEST_P(GlyphLayoutReuseCorpus, CutGlyphsComeOutAsEachLaidOutAlone) {
  const auto files = kyv::testing::CorpusGroup(kyv::testing::ReadCorpusManifest(), GetParam(), kReuseGroups);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  int64_t compared = 0;
  for (const auto& f : files) {
    if (f.Has("slow") || !f.KnownPassword().empty()) continue;
    compared += CompareCutGlyphs(f, ReuseWay{1, false, false, false});
  }
  EXPECT_GT(compared, 0);
}

// The layouts a document keeps from page to page, of runs of one style at
// other spacings too, and over files opened one after another (a later
// document's fonts may stand where an earlier one's stood).
TEST_P(GlyphLayoutReuseCorpus, CutGlyphsComeOutAsEachLaidOutAloneWhileTheDocumentKeepsLayouts) {
  const auto files = kyv::testing::CorpusGroup(kyv::testing::ReadCorpusManifest(), GetParam(), kReuseGroups);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  int64_t compared = 0;
  for (const auto& f : files) {
    if (f.Has("slow") || !f.KnownPassword().empty()) continue;
    compared += CompareCutGlyphs(f, ReuseWay{3, true, true, false});
  }
  EXPECT_GT(compared, 0);
}

// Each run at a character spacing of its own, as lines justified by it
// stand: a glyph's kept layout is asked at one spacing after another.
TEST_P(GlyphLayoutReuseCorpus, CutGlyphsComeOutAsEachLaidOutAloneAtEachLinesSpacing) {
  const auto files = kyv::testing::CorpusGroup(kyv::testing::ReadCorpusManifest(), GetParam(), kReuseGroups);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  int64_t compared = 0;
  for (const auto& f : files) {
    if (f.Has("slow") || !f.KnownPassword().empty()) continue;
    compared += CompareCutGlyphs(f, ReuseWay{2, true, false, true});
  }
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Groups, GlyphLayoutReuseCorpus, ::testing::Range(0, kReuseGroups));

}  // namespace
}  // namespace kyv::Qestra

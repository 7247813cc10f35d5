// Runs of real files cut into glyphs while glyph layouts are reused give,
// bit for bit, the glyphs that laying out each one gives (with the run's
// bounds grown by each, or each glyph's own): every font kind of the
// corpus, on page 1 of each file.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

class GlyphLayoutReuseCorpus : public test::XqdTest, public ::testing::WithParamInterface<int> {};

TEST_P(GlyphLayoutReuseCorpus, CutGlyphsComeOutAsEachLaidOutAlone) {
  const auto files = kyv::testing::CorpusGroup(kyv::testing::ReadCorpusManifest(), GetParam(), kReuseGroups);
  if (files.empty()) GTEST_SKIP() << "no corpus at " << kyv::testing::CorpusLookedFor();
  int64_t compared = 0;
  for (const auto& f : files) {
    if (f.Has("slow") || !f.KnownPassword().empty()) continue;
    XQDoc* doc = xqDocOpen(f.Path().c_str());
    if (!doc) continue;
    XQPage* page = xqDocGetPage(doc, 0);
    if (!page) {
      xqDocFree(doc);
      continue;
    }
    xqPageLoadContent(page);
    yzvErrorClear();
    yzvChain* memory = xqPageGetObjectChain(page);
    std::vector<XQTextVisual*> runs;
    for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
      auto* t = reinterpret_cast<XQTextVisual*>(v);
      if (v->type == XQ_VIS_TEXT && t->string && t->string->length > 1) runs.push_back(t);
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
      XQGlyphLayoutReuse reuse;
      std::vector<XQTextVisual*> reused;
      for (size_t r = 0; r < alone.size(); ++r) {
        reused.assign(size_t(runs[r]->string->length), nullptr);
        // Every other run asks for each glyph's own bounds, as text lines do.
        const bool own_bounds = r % 2 == 1;
        const int n = xqTextExplodeInto(memory, runs[r], reused.data(), own_bounds);
        ASSERT_EQ(size_t(n), alone[r].size()) << f.file;
        for (int i = 0; i < n; ++i) {
          XQTextVisual* a = alone[r][size_t(i)];
          if (own_bounds) a->header.bbox = xqBoundsOf<XQRect>(a->header.quad);
          ASSERT_TRUE(SameGlyph(a, reused[size_t(i)])) << f.file << " run " << r << " glyph " << i;
        }
        compared += n;
      }
    }
    xqPageRelease(page);
    xqDocFree(doc);
  }
  EXPECT_GT(compared, 0);
}

INSTANTIATE_TEST_SUITE_P(Groups, GlyphLayoutReuseCorpus, ::testing::Range(0, kReuseGroups));

}  // namespace
}  // namespace kyv::Qestra

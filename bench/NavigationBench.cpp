// The eight-bit compositing arithmetic (row blending on the byte and the
// SSE2 path, the complemented-plane functions, the separation blender's
// process channels), the tile index of a pattern repeat, and a lookup in a
// name tree of 100,000 keys.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "Common/RefPtr.h"
#include "PDF/Render/Composite8.h"
#include "PDF/Render/ImageRowReuse.h"
#include "PDF/Render/TileWrap.h"
#include "SDF/Indirect.h"
#include "SDF/NameTree.h"
#include "SDF/Number.h"
#include "SDF/SDFDoc.h"

namespace {

using namespace kyv;

// Pixels in a row; at four bytes each the row blenders get 8,192 bytes.
constexpr UInt32 kPixels = 2048;

// Arg: 0 byte path, 1 SSE2 path (with the byte tail).
void BM_BlendRows4(benchmark::State& state) {
  std::vector<UInt8> a(kPixels * 4), b(kPixels * 4), d(kPixels * 4);
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast wraps modulo 256, and as the factors are odd the rows run through all byte values:
    // i = 37 gives 259, stored as 3.
    a[i] = UInt8(i * 7);
    b[i] = UInt8(i * 13);
  }
  const bool vector = state.range(0) == 1;
  UInt32 w = 0;
  for (auto _ : state) {
    // The weight changes with each pass: 37, 74, up to 222, then 259 & 255 = 3. The step is odd,
    // so all 256 weights come up in time, 0 and 255 among them.
    w = (w + 37) & 255;
    if (vector) {
      // This call counts in pixels and the byte version in bytes, so 2,048 here and 8,192 there
      // cover the same row.
      PDF::BlendRows4(w, a.data(), b.data(), d.data(), kPixels);
    } else {
      PDF::BlendRowBytes(w, a.data(), b.data(), d.data(), a.size());
    }
    benchmark::DoNotOptimize(d.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_BlendRows4)->Arg(0)->Arg(1);

// Averages the first byte of each side and leaves the others alone. The sum is formed as an int,
// at most 510, so it cannot overflow before the halving.
void Blend1(UInt8* backdrop, const UInt8* source, Int32) {
  backdrop[0] = UInt8((backdrop[0] + source[0]) / 2);
}

// Arg: 0 Normal, 1 NormalFaded, 2 Blended, 3 CoverageUpdate; one call per pixel of a row.
void BM_CompositeComplement(benchmark::State& state) {
  std::vector<UInt8> plane(kPixels), c(kPixels), d(kPixels), alpha(kPixels);
  for (UInt32 i = 0; i < kPixels; ++i) {
    plane[i] = UInt8(i * 3);
    c[i] = UInt8(i * 5);
    d[i] = UInt8(i * 11);
    alpha[i] = UInt8(i * 17);
  }
  PDF::CompositeContext ctx{200, Blend1};
  const int which = int(state.range(0));
  for (auto _ : state) {
    for (UInt32 i = 0; i < kPixels; ++i) {
      // The result goes to a local, so the plane keeps its values and each pass works on the same
      // input.
      UInt8 r = 0;
      switch (which) {
        case 0: r = PDF::CompositeComplementNormal(plane[i], alpha[i], c[i], d[i]); break;
        case 1: r = PDF::CompositeComplementNormalFaded(ctx, plane[i], alpha[i], c[i], d[i], 255); break;
        case 2: r = PDF::CompositeComplementBlended(ctx, plane[i], alpha[i], c[i], d[i], 255); break;
        default: r = PDF::ComplementCoverageUpdate(ctx, plane[i], 255, alpha[i], d[i]); break;
      }
      // Without this the results would be unused and the compiler could drop inlined calls.
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_CompositeComplement)->DenseRange(0, 3);

// Arg: 0 normal code, 1 a blend function; four process channels and alpha.
void BM_BlendProcessChannels(benchmark::State& state) {
  std::vector<UInt8> dst(kPixels * 5), src(kPixels * 5);
  for (size_t i = 0; i < dst.size(); ++i) {
    dst[i] = UInt8(i * 3);
    src[i] = UInt8(i * 7);
  }
  PDF::SeparationBlendSettings s;
  s.process_channels = 4;
  s.blend_code = state.range(0) == 0 ? 3 : 5;
  s.blend = Blend1;
  for (auto _ : state) {
    // Five bytes a pixel, so pixel 2 starts at byte 10 with its alpha at byte 14. The destination
    // is not refilled between passes.
    for (UInt32 i = 0; i < kPixels; ++i) PDF::BlendProcessChannels(s, &dst[i * 5], &src[i * 5]);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kPixels);
}
BENCHMARK(BM_BlendProcessChannels)->Arg(0)->Arg(1);

void BM_TileWrapIndex(benchmark::State& state) {
  PDF::TileWrap wrap(21, 10.5);
  Int32 v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(wrap.Index(v));
    // Walks 0 to 65,535 and starts over, so negative positions are not measured.
    v = (v + 1) & 0xFFFF;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TileWrapIndex);

void BM_NameTreeLookup100k(benchmark::State& state) {
  RefPtr<SDF::SDFDoc> doc(new SDF::SDFDoc());
  SDF::NameTree tree(doc->CreateIndirectDict());
  // "key" and six digits take 9 characters plus the terminator. The zero padding makes string
  // order agree with number order.
  char key[16];
  constexpr int kKeys = 100000;
  for (int i = 0; i < kKeys; ++i) {
    // 7919 shares no factor with 100,000, so each key is put once, in scattered order: 0, 7919,
    // 15838, and at i = 13, 102,947 becomes 2947. The largest product, about 792 million, fits an
    // int.
    const int n = std::snprintf(key, sizeof key, "key%06d", (i * 7919) % kKeys);
    tree.Put(reinterpret_cast<const UChar*>(key), n, new SDF::Number(i));
  }
  int i = 0;
  for (auto _ : state) {
    const int n = std::snprintf(key, sizeof key, "key%06d", (i * 104729) % kKeys);
    benchmark::DoNotOptimize(tree.GetValue(reinterpret_cast<const UChar*>(key), n));
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_NameTreeLookup100k);

}  // namespace

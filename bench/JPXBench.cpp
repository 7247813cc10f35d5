// JPEG 2000 decoding of a 4000 x 4000 RGB image (one tile) read row by row
// through the filter, which decodes bands of rows, beside the codec decoding
// the whole image at once as the filter used to. Counters: rows per second
// and the most heap held between refills. Run with --benchmark_filter=JPX.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Filters/JPXDecode.h"
#include "Filters/MemoryFilter.h"
#include "Filters/FilterWriter.h"

namespace {

// Side of the square picture in pixels. It is also the row count behind both "rows/s" counters,
// which multiply it by the iterations and so take it that each pass reads the picture to its last
// row.
constexpr int kSize = 4000;

// A byte buffer with a cursor, handed to the OpenJPEG callbacks as their user pointer. The encoder
// writes into it and the whole-image decode reads from it; skip and seek move only pos, never the
// bytes.
struct MemOut {
  std::vector<unsigned char> data;
  size_t pos = 0;
};

// A lossy single-tile code stream of a smooth picture with some texture.
const std::vector<unsigned char>& BigCodeStream() {
  // Encoded once, on the first call, and shared by the benchmarks here. They call this before
  // their timing loops, so the encoding stays out of the measured time.
  static const std::vector<unsigned char> cs = [] {
    opj_image_cmptparm_t parms[3];
    for (auto& p : parms) {
      // Zeroing also sets the fields not assigned below, such as the component's origin and its
      // sign flag, giving unsigned samples that start at 0,0.
      std::memset(&p, 0, sizeof p);
      p.dx = p.dy = 1;
      p.w = p.h = kSize;
      p.prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parms, OPJ_CLRSPC_SRGB);
    // opj_image_create sizes the components but not the image's own extent, which the encoder
    // needs to lay out the tile.
    image->x1 = image->y1 = kSize;
    for (int c = 0; c < 3; ++c) {
      OPJ_INT32* d = image->comps[c].data;
      for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
          // For x = 100, y = 50, c = 0 the slope gives 200 / 31 = 6 and the texture (100 ^ 50) &
          // 15 = 6, so the sample is 12. The final mask keeps samples within the 8 bits declared
          // above.
          d[size_t(y) * kSize + x] = ((x * (c + 1) + y * 2) / 31 + ((x ^ y) & 15)) & 255;
        }
      }
    }
    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    // A rate is a compression ratio: 48,000,000 raw bytes at 20 to 1 come to about 2.4 million.
    // The encoder heeds it because cp_disto_alloc is set.
    params.tcp_rates[0] = 20;
    params.cp_disto_alloc = 1;
    params.tcp_mct = 1;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &params, image);
    MemOut out;
    opj_stream_t* s = opj_stream_create(1 << 16, OPJ_FALSE);
    opj_stream_set_user_data(s, &out, nullptr);
    opj_stream_set_write_function(s, [](void* buf, OPJ_SIZE_T len, void* user) -> OPJ_SIZE_T {
      auto* m = static_cast<MemOut*>(user);
      // Grows only when the write passes the end, so after a seek back the bytes are replaced in
      // place: with 100 bytes held and pos 10, a write of 4 changes bytes 10 to 13 and the size
      // stays 100.
      if (m->data.size() < m->pos + len) m->data.resize(m->pos + len);
      std::memcpy(m->data.data() + m->pos, buf, len);
      m->pos += len;
      return len;
    });
    opj_stream_set_skip_function(s, [](OPJ_OFF_T len, void* user) -> OPJ_OFF_T {
      static_cast<MemOut*>(user)->pos += static_cast<size_t>(len);
      return len;
    });
    opj_stream_set_seek_function(s, [](OPJ_OFF_T pos, void* user) -> OPJ_BOOL {
      static_cast<MemOut*>(user)->pos = static_cast<size_t>(pos);
      return OPJ_TRUE;
    });
    opj_start_compress(codec, image, s);
    opj_encode(codec, s);
    opj_end_compress(codec, s);
    opj_stream_destroy(s);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return out.data;
  }();
  return cs;
}

std::unique_ptr<kyv::Filters::Filter> Source(const std::vector<unsigned char>& bytes) {
  auto f = std::make_unique<kyv::Filters::MemoryFilter>(static_cast<kyv::UInt32>(bytes.size()), false);
  {
    // The inner scope ends the writer, after its flush, before the filter is switched from being
    // written to being read.
    kyv::Filters::FilterWriter w(*f);
    w.WriteBuffer(bytes.data(), static_cast<kyv::UInt32>(bytes.size()));
    w.Flush();
  }
  f->SetAsInputFilter();
  return f;
}

void RowsThroughTheFilter(benchmark::State& state, kyv::Int32 expected) {
  const auto& cs = BigCodeStream();
  size_t peak = 0;
  for (auto _ : state) {
    // Marked before Source copies the stream, so the filter chain's allocations all come after it.
    const size_t before = mallinfo2().uordblks;
    kyv::Filters::JPXDecode d(Source(cs), expected, false, 8, false);
    // A size of zero ends the picture. Consuming all n bytes leaves nothing behind, so the next
    // Size() has to bring the next rows.
    while (kyv::UInt32 n = d.Size()) {
      const size_t now = mallinfo2().uordblks;
      // Both readings are unsigned: if the heap had shrunk below the mark, the subtraction would
      // wrap to a huge peak.
      if (now > before) peak = std::max(peak, now - before);
      benchmark::DoNotOptimize(d.Begin());
      d.Consume(n);
    }
  }
  state.counters["rows/s"] = benchmark::Counter(double(kSize) * state.iterations(),
                                                benchmark::Counter::kIsRate);
  state.counters["peak_heap_MiB"] = double(peak) / (1 << 20);
}

// The stripe path (three components expected) and the composition path.
void BM_JPXStripeRows(benchmark::State& state) { RowsThroughTheFilter(state, 3); }
void BM_JPXCompositionRows(benchmark::State& state) { RowsThroughTheFilter(state, -1); }
BENCHMARK(BM_JPXStripeRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_JPXCompositionRows)->Unit(benchmark::kMillisecond)->Iterations(2);

// The whole image decoded by the codec at once: the time and the samples
// held that row-by-row reading avoids.
void BM_JPXWholeImageDecode(benchmark::State& state) {
  const auto& cs = BigCodeStream();
  size_t held = 0;
  for (auto _ : state) {
    // Copied afresh because reading moves the cursor, and before the heap mark below.
    MemOut in{cs, 0};
    opj_stream_t* s = opj_stream_create(1 << 16, OPJ_TRUE);
    opj_stream_set_user_data(s, &in, nullptr);
    opj_stream_set_user_data_length(s, in.data.size());
    opj_stream_set_read_function(s, [](void* buf, OPJ_SIZE_T n, void* user) -> OPJ_SIZE_T {
      auto* m = static_cast<MemOut*>(user);
      const size_t left = m->data.size() - m->pos;
      // OpenJPEG takes -1, not 0, as the end of the stream.
      if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
      n = std::min(n, left);
      std::memcpy(buf, m->data.data() + m->pos, n);
      m->pos += n;
      return n;
    });
    opj_stream_set_skip_function(s, [](OPJ_OFF_T n, void* user) -> OPJ_OFF_T {
      static_cast<MemOut*>(user)->pos += static_cast<size_t>(n);
      return n;
    });
    opj_stream_set_seek_function(s, [](OPJ_OFF_T pos, void* user) -> OPJ_BOOL {
      static_cast<MemOut*>(user)->pos = static_cast<size_t>(pos);
      return OPJ_TRUE;
    });
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_dparameters_t params;
    opj_set_default_decoder_parameters(&params);
    opj_setup_decoder(codec, &params);
    opj_image_t* image = nullptr;
    const size_t before = mallinfo2().uordblks;
    opj_read_header(s, codec, &image);
    opj_decode(codec, s, image);
    opj_end_decompress(codec, s);
    // Read while the image and codec still exist. It is the level after decoding, not the highest
    // point during it.
    held = std::max(held, mallinfo2().uordblks - before);
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    opj_stream_destroy(s);
  }
  state.counters["rows/s"] = benchmark::Counter(double(kSize) * state.iterations(),
                                                benchmark::Counter::kIsRate);
  state.counters["held_MiB"] = double(held) / (1 << 20);
}
BENCHMARK(BM_JPXWholeImageDecode)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

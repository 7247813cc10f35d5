// HD Photo decoding of a 2000 × 2000 RGB file made with jxrlib's own
// encoder, in bytes of decoded samples per second. jxrlib's headers come
// last: they define min and max.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Image/Image.h"

#include <JXRGlue.h>
#undef min
#undef max

namespace {

using Bytes = std::vector<unsigned char>;
constexpr unsigned kSide = 2000;

// Encodes a computed picture to a temporary file and returns that file's bytes. The result is
// empty if the file cannot be opened for reading.
Bytes MakeJxr() {
  Bytes pixels(size_t(kSide) * kSide * 3);
  for (unsigned y = 0; y < kSide; ++y) {
    for (unsigned x = 0; x < kSide; ++x) {
      for (unsigned c = 0; c < 3; ++c) {
        // Each channel climbs at its own rate, and the xor term adds fine detail. For x = 100, y =
        // 50, c = 1: 200 + 16 + 6 = 222.
        pixels[(size_t(y) * kSide + x) * 3 + c] = static_cast<unsigned char>((x * (c + 1) + y / 3 + ((x ^ y) & 15)) & 255);
      }
    }
  }
  // mkstemp writes the final name over the X's, so this must be a writable array. It also creates
  // the file, and the descriptor is closed at once because the encoder's stream opens the file by
  // name.
  char name[] = "/tmp/kyv_bench_jxr_XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  PKFactory* factory = nullptr;
  PKCodecFactory* codecs = nullptr;
  PKImageEncode* encoder = nullptr;
  struct WMPStream* stream = nullptr;
  PKCreateFactory(&factory, PK_SDK_VERSION);
  PKCreateCodecFactory(&codecs, WMP_SDK_VERSION);
  factory->CreateStreamFromFilename(&stream, name, "wb");
  codecs->CreateCodec(&IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder));
  CWMIStrCodecParam param;
  // Clears the fields that are not set below, so the encoder never reads leftover stack bytes.
  std::memset(&param, 0, sizeof param);
  param.cfColorFormat = YUV_444;
  param.bdBitDepth = BD_LONG;
  param.bfBitstreamFormat = FREQUENCY;
  param.bProgressiveMode = TRUE;
  param.olOverlap = OL_ONE;
  param.sbSubband = SB_ALL;
  param.uiDefaultQPIndex = 10;
  encoder->Initialize(encoder, stream, &param, sizeof param);
  encoder->SetPixelFormat(encoder, GUID_PKPixelFormat24bppRGB);
  encoder->SetSize(encoder, kSide, kSide);
  encoder->SetResolution(encoder, 96, 96);
  // Format, size and resolution have to be set before this call, which passes all 2000 rows at
  // once with a stride of 6000 bytes.
  encoder->WritePixels(encoder, kSide, pixels.data(), kSide * 3);
  // Releasing the encoder also closes its stream, so this must come before the file is read back.
  encoder->Release(&encoder);
  codecs->Release(&codecs);
  factory->Release(&factory);
  Bytes out;
  std::FILE* f = std::fopen(name, "rb");
  if (f) {
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  std::remove(name);
  return out;
}

void BM_ImportJxr(benchmark::State& state) {
  // Built on the first call and kept, so encoding stays outside the timed loop and is not repeated
  // when the library calls again.
  static const Bytes file = MakeJxr();
  size_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<kyv::Img::Image> image = kyv::Img::Image::Create(file.data(), file.size());
    // Holds the size of one decoded image, not a sum; the multiplication by iterations comes at
    // the end. A failed decode gives 0 and so a rate of zero.
    bytes = image ? image->Samples().size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ImportJxr)->Unit(benchmark::kMillisecond);

}  // namespace

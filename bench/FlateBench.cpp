// Flate decoding through our filter chain beside zlib's own inflate on the same
// data, to show what the filter layer costs. The data is real content: the
// Flate streams of the corpus PDFs, inflated (topped up with generated text if
// the corpus is missing).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/FlateDecode.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kTargetBytes = 4u << 20;

// Inflates a zlib stream that starts at `p`; empty unless it ends properly.
Bytes InflateAt(const unsigned char* p, size_t n) {
  Bytes out;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return out;
  z.next_in = const_cast<unsigned char*>(p);
  z.avail_in = static_cast<uInt>(std::min<size_t>(n, 0xFFFFFFFFu));
  unsigned char buf[65536];
  int r;
  do {
    z.next_out = buf;
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
  } while (r == Z_OK && out.size() < (64u << 20));
  inflateEnd(&z);
  if (r != Z_STREAM_END) out.clear();
  return out;
}

struct Corpus {
  Bytes plain;                // all content, inflated
  Bytes compressed;           // the same as one zlib stream (level 6)
  std::vector<Bytes> streams; // the original compressed streams
  size_t streams_plain = 0;   // their inflated size
};

const Corpus& GetCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(KYV_CORPUS_DIR, ec))
      if (e.path().extension() == ".pdf") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& path : files) {
      if (c.plain.size() >= kTargetBytes) break;
      std::ifstream in(path, std::ios::binary);
      Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const char kKey[] = "stream";
      for (size_t i = 0; i + 8 < file.size() && c.plain.size() < kTargetBytes; ++i) {
        if (std::memcmp(&file[i], kKey, 6) != 0) continue;
        size_t s = i + 6;
        if (file[s] == '\r') ++s;
        if (file[s] != '\n') continue;
        ++s;
        if (s + 2 > file.size() || file[s] != 0x78) continue;
        Bytes plain = InflateAt(&file[s], file.size() - s);
        if (plain.empty()) continue;
        c.plain.insert(c.plain.end(), plain.begin(), plain.end());
        // Keep the original compressed bytes, up to the "endstream" keyword.
        size_t end = file.size();
        for (size_t k = s; k + 9 <= file.size(); ++k)
          if (std::memcmp(&file[k], "endstream", 9) == 0) {
            end = k;
            break;
          }
        c.streams.emplace_back(file.begin() + s, file.begin() + end);
        c.streams_plain += plain.size();
        i = end;
      }
    }
    // Top up with text like a content stream when the corpus is short.
    char line[128];
    for (int i = 0; c.plain.size() < kTargetBytes; ++i) {
      int n = std::snprintf(line, sizeof line, "%d %d m %d %d l S BT /F1 12 Tf (line %d) Tj ET\n",
                            i % 612, i % 792, (i * 7) % 612, (i * 13) % 792, i);
      c.plain.insert(c.plain.end(), line, line + n);
    }
    uLongf n = compressBound(c.plain.size());
    c.compressed.resize(n);
    compress2(c.compressed.data(), &n, c.plain.data(), c.plain.size(), 6);
    c.compressed.resize(n);
    return c;
  }();
  return corpus;
}

size_t DecodeWithFilter(const Bytes& z, unsigned buffer_size) {
  using namespace kyv::Filters;
  FlateDecode d(std::make_unique<ExtBufInputFilter>(z.data(), static_cast<kyv::UInt32>(z.size())),
                buffer_size, false);
  size_t total = 0;
  while (kyv::UInt32 n = d.Size()) {
    benchmark::DoNotOptimize(d.Begin());
    total += n;
    d.Consume(n);
  }
  return total;
}

size_t DecodeWithZlib(const Bytes& z, unsigned buffer_size) {
  static thread_local Bytes out;
  out.resize(buffer_size);
  z_stream s{};
  inflateInit(&s);
  s.next_in = const_cast<unsigned char*>(z.data());
  s.avail_in = static_cast<uInt>(z.size());
  size_t total = 0;
  int r;
  do {
    s.next_out = out.data();
    s.avail_out = buffer_size;
    r = inflate(&s, Z_NO_FLUSH);
    total += buffer_size - s.avail_out;
    benchmark::DoNotOptimize(out.data());
  } while (r == Z_OK);
  inflateEnd(&s);
  return total;
}

// One large stream: the steady-state cost per byte.
void BM_FlateDecodeFilter(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithFilter(c.compressed, state.range(0)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

void BM_ZlibInflate(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithZlib(c.compressed, state.range(0)));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.plain.size()));
}

// The corpus's own streams one by one: set-up costs count as in a real document.
void BM_FlateDecodeFilterPerStream(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  for (auto _ : state)
    for (const Bytes& z : c.streams) benchmark::DoNotOptimize(DecodeWithFilter(z, 4096));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.streams_plain));
  state.counters["streams"] = static_cast<double>(c.streams.size());
}

void BM_ZlibInflatePerStream(benchmark::State& state) {
  const Corpus& c = GetCorpus();
  for (auto _ : state)
    for (const Bytes& z : c.streams) benchmark::DoNotOptimize(DecodeWithZlib(z, 4096));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c.streams_plain));
  state.counters["streams"] = static_cast<double>(c.streams.size());
}

// The Flate streams of an image-heavy slide deck (its images and their
// soft masks), each with its inflated size.
struct StreamSet {
  std::vector<Bytes> streams;
  std::vector<size_t> sizes;
  size_t plain = 0;
};

const StreamSet& SlideStreams() {
  static const StreamSet set = [] {
    StreamSet out;
    std::ifstream in(std::string(KYV_CORPUS_DIR) + "/pdfcpu-GoForOptimization.pdf", std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i + 8 < file.size(); ++i) {
      if (std::memcmp(&file[i], "stream", 6) != 0) continue;
      size_t s = i + 6;
      if (file[s] == '\r') ++s;
      if (file[s] != '\n') continue;
      ++s;
      if (s + 2 > file.size() || file[s] != 0x78) continue;
      const Bytes plain = InflateAt(&file[s], file.size() - s);
      if (plain.size() < 65536) continue;
      size_t end = file.size();
      for (size_t k = s; k + 9 <= file.size(); ++k)
        if (std::memcmp(&file[k], "endstream", 9) == 0) {
          end = k;
          break;
        }
      out.streams.emplace_back(file.begin() + s, file.begin() + end);
      out.sizes.push_back(plain.size());
      out.plain += plain.size();
      i = end;
    }
    return out;
  }();
  return set;
}

// Arg 0: window by window through the filter; 1: the filter told the
// inflated size (one step through libdeflate); 2: zlib's own inflate.
void BM_FlateImageStreams(benchmark::State& state) {
  using namespace kyv::Filters;
  const StreamSet& set = SlideStreams();
  if (set.streams.empty()) {
    state.SkipWithError("corpus file missing");
    return;
  }
  for (auto _ : state) {
    for (size_t i = 0; i < set.streams.size(); ++i) {
      const Bytes& z = set.streams[i];
      if (state.range(0) == 2) {
        benchmark::DoNotOptimize(DecodeWithZlib(z, 4096));
        continue;
      }
      FlateDecode d(std::make_unique<ExtBufInputFilter>(z.data(), static_cast<kyv::UInt32>(z.size())), 4096, false);
      if (state.range(0) == 1) d.ExpectWholeData(set.sizes[i]);
      while (kyv::UInt32 n = d.Size()) {
        benchmark::DoNotOptimize(d.Begin());
        d.Consume(n);
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * set.plain));
  state.counters["streams"] = static_cast<double>(set.streams.size());
}

}  // namespace

BENCHMARK(BM_FlateImageStreams)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_FlateDecodeFilter)->Arg(4096)->Arg(65536);
BENCHMARK(BM_ZlibInflate)->Arg(4096)->Arg(65536);
BENCHMARK(BM_FlateDecodeFilterPerStream);
BENCHMARK(BM_ZlibInflatePerStream);

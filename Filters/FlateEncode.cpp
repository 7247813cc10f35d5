#include "Filters/FlateEncode.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "Common/Exception.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

Int32 g_default_compression = -1;

constexpr const char* kProcessName = "kyv::Filters::FlateEncode::Process";
constexpr const char* kFlushName = "kyv::Filters::FlateEncode::Flush";

// Streams are held whole and compressed in one call up to this size, which
// is two to four times faster than zlib's streaming at the same level; a
// larger stream goes on through zlib from that point so that memory stays
// bounded.
size_t g_whole_input_cap = size_t{4} << 20;

// Below this size the whole-buffer compressor stores the bytes instead of
// compressing them; zlib writes a few bytes less.
constexpr size_t kSmallestWholeInput = 64;

}  // namespace

Int32 GetDefaultCompression() { return g_default_compression; }

size_t SetFlateWholeInputCapForTests(size_t cap) {
  const size_t old = g_whole_input_cap;
  g_whole_input_cap = cap;
  return old;
}

namespace {

// One zlib encoder with the settings it was made with.
struct DeflateState {
  z_stream strm;
  Int32 level = 0;
  bool raw = false;
  ~DeflateState() { deflateEnd(&strm); }
};

// Encoders are kept per thread for the next encoder of the same kind: one
// costs a quarter megabyte to set up, and a document's save makes
// thousands of streams. A reset encoder writes what a new one would.
constexpr size_t kKeptStates = 2;

std::vector<std::unique_ptr<DeflateState>>& KeptStates() {
  thread_local std::vector<std::unique_ptr<DeflateState>> kept;
  return kept;
}

std::unique_ptr<DeflateState> TakeState(Int32 level, bool raw) {
  auto& kept = KeptStates();
  for (size_t i = kept.size(); i-- > 0;) {
    if (kept[i]->level != level || kept[i]->raw != raw) continue;
    std::unique_ptr<DeflateState> state = std::move(kept[i]);
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
    return state;
  }
  auto state = std::make_unique<DeflateState>();
  std::memset(&state->strm, 0, sizeof(state->strm));
  const int result = raw ? deflateInit2(&state->strm, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY)
                         : deflateInit(&state->strm, level);
  if (result != Z_OK) {
    // A state that failed to initialise holds nothing to end.
    state.release();
    KYV_THROW_EX(Common::BadAllocException, "result == Z_OK", "Bad Allocation");
  }
  state->level = level;
  state->raw = raw;
  return state;
}

void ReturnState(std::unique_ptr<DeflateState> state) noexcept {
  if (!state || deflateReset(&state->strm) != Z_OK) return;
  auto& kept = KeptStates();
  if (kept.size() >= kKeptStates) return;
  try {
    kept.push_back(std::move(state));
  } catch (const std::bad_alloc&) {
    // The state is simply ended.
  }
}

// One whole-buffer compressor per thread, made again when another level is
// asked for: a compressor costs about 650 KiB, and documents mostly keep to
// one level, so holding one per level would only raise the peak.
libdeflate_compressor* ThreadCompressor(Int32 level) {
  struct Held {
    libdeflate_compressor* c = nullptr;
    Int32 level = -1;
    ~Held() { libdeflate_free_compressor(c); }
  };
  thread_local Held held;
  if (!held.c || held.level != level) {
    libdeflate_free_compressor(held.c);
    held.c = libdeflate_alloc_compressor(level);
    held.level = level;
  }
  if (!held.c) KYV_THROW_EX(Common::BadAllocException, "compressor != nullptr", "Bad Allocation");
  return held.c;
}

// The compressed stream before it goes to the sink. Kept per thread unless
// a large stream grew it.
constexpr size_t kKeptOutput = size_t{1} << 20;

std::vector<UChar>& ThreadOutput() {
  thread_local std::vector<UChar> out;
  return out;
}

// The header's level class as zlib writes it (libdeflate names level 7
// differently); readers ignore it, but the header stays what it was.
void SetZlibLevelClass(UChar* header, Int32 level) {
  const unsigned level_class = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned second = level_class << 6;
  second += 31 - (header[0] * 256u + second) % 31;
  header[1] = static_cast<UChar>(second);
}

// Large inputs compressed lately with what they became, process-wide: a
// document that embeds the same picture as one before it (a letterhead, a
// logo) gets the same stream without deflating megabytes again. An input is
// found by its settings and size, then by its bytes compared whole.
class RecentInputs {
public:
  static RecentInputs& Get() {
    static RecentInputs recent;
    return recent;
  }
  static bool Wanted(size_t size) { return size >= kFrom && size <= kLargest; }
  // The compressed form of `input` into `out`; false when it is not kept.
  bool Find(Int32 level, bool raw, const std::vector<UChar>& input, std::vector<UChar>& out) {
    std::lock_guard<std::mutex> hold(m_mutex);
    for (const Entry& e : m_entries) {
      if (e.level != level || e.raw != raw || e.input.size() != input.size()) continue;
      if (std::memcmp(e.input.data(), input.data(), input.size()) != 0) continue;
      out.assign(e.output.begin(), e.output.end());
      return true;
    }
    return false;
  }
  // Keeps `input` (taken) and its compressed form, the oldest going first to
  // make room.
  void Keep(Int32 level, bool raw, std::vector<UChar>&& input, const UChar* output, size_t size) {
    const size_t bytes = input.size() + size;
    if (bytes > kMostBytes) return;
    try {
      Entry entry{level, raw, std::move(input), std::vector<UChar>(output, output + size)};
      // The held input grew by doubling: kept, it takes only its bytes.
      entry.input.shrink_to_fit();
      std::lock_guard<std::mutex> hold(m_mutex);
      while (!m_entries.empty() && m_bytes + bytes > kMostBytes) {
        m_bytes -= m_entries.front().input.size() + m_entries.front().output.size();
        m_entries.pop_front();
      }
      m_entries.push_back(std::move(entry));
      m_bytes += bytes;
    } catch (const std::bad_alloc&) {
      // Not kept: the next equal input is compressed again.
    }
  }

private:
  struct Entry {
    Int32 level;
    bool raw;
    std::vector<UChar> input;
    std::vector<UChar> output;
  };
  static constexpr size_t kFrom = size_t{256} << 10;
  static constexpr size_t kLargest = size_t{5} << 19;
  static constexpr size_t kMostBytes = size_t{3} << 20;
  std::mutex m_mutex;
  std::deque<Entry> m_entries;
  size_t m_bytes = 0;
};

// Compresses `size` bytes whole into the head of `out` (grown as needed):
// a zlib stream unless `raw`. Returns the bytes made.
size_t CompressWhole(const UChar* data, size_t size, Int32 level, bool raw, std::vector<UChar>& out) {
  libdeflate_compressor* c = ThreadCompressor(level);
  const size_t bound = raw ? libdeflate_deflate_compress_bound(c, size) : libdeflate_zlib_compress_bound(c, size);
  if (out.size() < bound) out.resize(bound);
  const size_t made = raw ? libdeflate_deflate_compress(c, data, size, out.data(), bound)
                          : libdeflate_zlib_compress(c, data, size, out.data(), bound);
  if (made == 0) KYV_FILTER_THROW(kFlushName, "false", "Error encoding a Flate stream");
  if (!raw) SetZlibLevelClass(out.data(), level);
  return made;
}

}  // namespace

struct FlateEncode::ZState {
  Int32 level = 0;
  bool raw = false;
  // The bytes written so far, while the stream is held whole.
  std::vector<UChar> held;
  // Set once the stream goes through zlib.
  std::unique_ptr<DeflateState> state;
  ~ZState() { ReturnState(std::move(state)); }
};

FlateEncode::FlateEncode(std::unique_ptr<Filter> sink, Int32 level, UInt32 buffer_size, bool raw,
                         bool /*three_byte_matches*/)
    : BufFilter(std::move(sink), buffer_size, false), m_z(std::make_unique<ZState>()) {
  m_z->level = FlateLevel(level);
  m_z->raw = raw;
}

FlateEncode::~FlateEncode() = default;

const char* FlateEncode::GetName() const { return "FlateEncode"; }

const char* FlateEncode::GetDecodeName() const { return "FlateDecode"; }

void FlateEncode::Deflate(const UChar* data, size_t size, bool finish) {
  z_stream& z = m_z->state->strm;
  const char* where = finish ? kFlushName : kProcessName;
  // zlib counts in 32 bits; the held bytes come in pieces it can take.
  constexpr size_t kPiece = size_t{1} << 30;
  int result = Z_OK;
  do {
    const size_t piece = std::min(size, kPiece);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(piece);
    data += piece;
    size -= piece;
    const int mode = finish && size == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      UInt32 room = m_attached ? m_attached->Size() : 0;
      z.avail_out = room;
      if (z.avail_out == 0) KYV_FILTER_THROW(where, "avail_out != 0", "The attached stream is corrupt");
      z.next_out = m_attached->Begin();
      result = deflate(&z, mode);
      if (result != Z_OK && result != Z_STREAM_END) KYV_FILTER_THROW(where, "false", "Error encoding a Flate stream");
      m_attached->Consume(room - z.avail_out);
    } while (mode == Z_FINISH ? result == Z_OK : z.avail_in != 0);
  } while (size != 0);
  if (finish) KYV_FILTER_ASSERT(result == Z_STREAM_END, kFlushName, "Error encoding a Flate stream");
}

void FlateEncode::StartStreaming() {
  m_z->state = TakeState(m_z->level, m_z->raw);
  std::vector<UChar> held;
  held.swap(m_z->held);
  if (!held.empty()) Deflate(held.data(), held.size(), false);
}

UInt32 FlateEncode::Process() {
  if (m_finished) return 0;
  const size_t size = static_cast<size_t>(mp_window - mp_buf_begin);
  if (size != 0) {
    // Level 0 only stores; zlib does that as fast.
    if (!m_z->state && (m_z->level == 0 || m_z->held.size() + size > g_whole_input_cap)) StartStreaming();
    if (m_z->state) {
      Deflate(mp_buf_begin, size, false);
    } else {
      m_z->held.insert(m_z->held.end(), mp_buf_begin, mp_buf_begin + size);
    }
  }
  mp_window = mp_buf_begin;
  return m_buf_size;
}

void FlateEncode::Flush() {
  if (m_finished) return;
  // The bytes written so far, then the end of the stream.
  m_window_len = Process();
  if (!m_z->state && m_z->held.size() < kSmallestWholeInput) StartStreaming();
  if (m_z->state) {
    Deflate(nullptr, 0, true);
  } else {
    WriteWhole();
  }
  m_finished = true;
  mp_window = mp_buf_begin;
  m_window_len = 0;
  m_attached->Flush();
}

void FlateEncode::WriteWhole() {
  std::vector<UChar>& held = m_z->held;
  std::vector<UChar>& out = ThreadOutput();
  const bool recent = RecentInputs::Wanted(held.size());
  size_t made = 0;
  if (recent && RecentInputs::Get().Find(m_z->level, m_z->raw, held, out)) {
    made = out.size();
    std::vector<UChar>().swap(held);
  } else {
    made = CompressWhole(held.data(), held.size(), m_z->level, m_z->raw, out);
    if (recent) RecentInputs::Get().Keep(m_z->level, m_z->raw, std::move(held), out.data(), made);
    std::vector<UChar>().swap(held);
  }
  const UChar* next = out.data();
  size_t left = made;
  while (left != 0) {
    const UInt32 room = m_attached ? m_attached->Size() : 0;
    if (room == 0) KYV_FILTER_THROW(kFlushName, "avail_out != 0", "The attached stream is corrupt");
    const size_t n = std::min<size_t>(room, left);
    std::memcpy(m_attached->Begin(), next, n);
    m_attached->Consume(n);
    next += n;
    left -= n;
  }
  if (out.size() > kKeptOutput) std::vector<UChar>().swap(out);
}

Int32 FlateLevel(Int32 level) {
  if (level < 0) level = GetDefaultCompression();
  if (level < 0) level = 6;  // zlib's default
  return level > 9 ? 9 : level;
}

bool FlateCompressesWhole(size_t size, Int32 level) {
  return FlateLevel(level) != 0 && size >= kSmallestWholeInput && size <= g_whole_input_cap &&
         !RecentInputs::Wanted(size);
}

void FlateCompressWhole(const UChar* data, size_t size, Int32 level, std::vector<UChar>& out) {
  std::vector<UChar> made;
  made.resize(CompressWhole(data, size, FlateLevel(level), false, made));
  // The bound the compressor asks for is about the input's size; the stream
  // kept is a fraction of it.
  made.shrink_to_fit();
  out.swap(made);
}

}  // namespace Filters
}  // namespace kyv

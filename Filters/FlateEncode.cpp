#include "Filters/FlateEncode.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>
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

}  // namespace

Int32 GetDefaultCompression() { return g_default_compression; }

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

}  // namespace

struct FlateEncode::ZState {
  std::unique_ptr<DeflateState> state;
  z_stream& strm;
  explicit ZState(std::unique_ptr<DeflateState> s) : state(std::move(s)), strm(state->strm) {}
  ~ZState() { ReturnState(std::move(state)); }
};

FlateEncode::FlateEncode(std::unique_ptr<Filter> sink, Int32 level, UInt32 buffer_size, bool raw,
                         bool /*three_byte_matches*/)
    : BufFilter(std::move(sink), buffer_size, false) {
  if (level < 0) level = GetDefaultCompression();
  if (level > 9) level = 9;
  m_z = std::make_unique<ZState>(TakeState(level, raw));
}

FlateEncode::~FlateEncode() = default;

const char* FlateEncode::GetName() const { return "FlateEncode"; }

const char* FlateEncode::GetDecodeName() const { return "FlateDecode"; }

UInt32 FlateEncode::Process() {
  if (m_finished) return 0;
  z_stream& z = m_z->strm;
  z.next_in = mp_buf_begin;
  z.avail_in = static_cast<uInt>(mp_window - mp_buf_begin);
  while (z.avail_in != 0) {
    UInt32 room = m_attached ? m_attached->Size() : 0;
    z.avail_out = room;
    if (z.avail_out == 0)
      KYV_FILTER_THROW(kProcessName, "avail_out != 0", "The attached stream is corrupt");
    z.next_out = m_attached->Begin();
    int result = deflate(&z, Z_NO_FLUSH);
    if (result != Z_OK) KYV_FILTER_THROW(kProcessName, "false", "Error encoding a Flate stream");
    m_attached->Consume(room - z.avail_out);
  }
  mp_window = mp_buf_begin;
  return m_buf_size;
}

void FlateEncode::Flush() {
  if (m_finished) return;
  // The bytes written so far, then the end of the stream.
  m_window_len = Process();
  z_stream& z = m_z->strm;
  z.next_in = nullptr;
  z.avail_in = 0;
  int result;
  do {
    UInt32 room = m_attached ? m_attached->Size() : 0;
    z.avail_out = room;
    if (z.avail_out == 0)
      KYV_FILTER_THROW(kFlushName, "avail_out != 0", "The attached stream is corrupt");
    z.next_out = m_attached->Begin();
    result = deflate(&z, Z_FINISH);
    m_attached->Consume(room - z.avail_out);
  } while (result == Z_OK);
  KYV_FILTER_ASSERT(result == Z_STREAM_END, kFlushName, "Error encoding a Flate stream");
  m_finished = true;
  mp_window = mp_buf_begin;
  m_window_len = 0;
  m_attached->Flush();
}

}  // namespace Filters
}  // namespace kyv

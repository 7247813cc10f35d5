#include "Filters/FlateDecode.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "Common/Exception.h"
#include "Common/Platform/Platform.h"
#include "Filters/detail/CodecWarning.h"

namespace kyv {
namespace Filters {

namespace {
constexpr const char* kProcessName = "kyv::Filters::FlateDecode::Process";

// One libdeflate decompressor per thread, made on first use.
libdeflate_decompressor* ThreadDecompressor() {
  struct Held {
    libdeflate_decompressor* d = nullptr;
    ~Held() { libdeflate_free_decompressor(d); }
  };
  thread_local Held held;
  if (!held.d) held.d = libdeflate_alloc_decompressor();
  return held.d;
}
}  // namespace

struct FlateDecode::ZState {
  z_stream strm;
};

FlateDecode::FlateDecode(std::unique_ptr<Filter> source, UInt32 buffer_size, bool raw)
    : BufFilter(std::move(source), buffer_size, true), m_z(std::make_unique<ZState>()), m_raw(raw) {
  std::memset(&m_z->strm, 0, sizeof(m_z->strm));
  int result = raw ? inflateInit2(&m_z->strm, -15) : inflateInit(&m_z->strm);
  if (result != Z_OK)
    KYV_THROW_EX(Common::BadAllocException, "result == Z_OK", "Bad Allocation");
}

FlateDecode::~FlateDecode() { inflateEnd(&m_z->strm); }

const char* FlateDecode::GetName() const { return "FlateDecode"; }

void FlateDecode::Flush() {}

void FlateDecode::ExpectWholeData(UInt64 bytes) {
  if (!m_whole_tried && m_z->strm.total_in == 0 && m_count == 0) m_expected = bytes;
}

void ExpectWholeData(Filter* head, UInt64 bytes) {
  if (auto* flate = dynamic_cast<FlateDecode*>(head)) flate->ExpectWholeData(bytes);
}

bool FlateDecode::InflateWhole() {
  m_whole_tried = true;
  // Raw deflate data has no checksum to vouch for a one-step result.
  if (m_raw || m_expected == 0 || m_expected > kMaxWholeBytes || !m_attached) return false;
  // Gathered up to the source's end; a stream past the limit, or a source
  // that fails, is left to zlib.
  bool ended = false;
  for (;;) {
    UInt32 n = 0;
    const UChar* p = nullptr;
    try {
      n = m_attached->Size();
      if (n) p = m_attached->Begin();
    } catch (...) {
      m_held_error = std::current_exception();
      return false;
    }
    if (n == 0) {
      ended = true;
      break;
    }
    if (m_held.size() + n > kMaxWholeBytes) break;
    try {
      m_held.insert(m_held.end(), p, p + n);
    } catch (const std::bad_alloc&) {
      break;
    }
    m_attached->Consume(n);
  }
  if (!ended || m_held.empty()) return false;
  libdeflate_decompressor* d = ThreadDecompressor();
  if (!d) return false;
  // Room for a little more than expected: a stream a few bytes longer still
  // goes in one step.
  const UInt64 room = std::min(kMaxWholeBytes + 65536, m_expected + m_expected / 64 + 4096);
  std::unique_ptr<UChar[]> out(new (std::nothrow) UChar[size_t(room)]);
  if (!out) return false;
  size_t used = 0, made = 0;
  const libdeflate_result r =
      libdeflate_zlib_decompress_ex(d, m_held.data(), m_held.size(), out.get(), size_t(room), &used, &made);
  if (r != LIBDEFLATE_SUCCESS) return false;
  m_whole = std::move(out);
  m_whole_size = made;
  std::vector<UChar>().swap(m_held);
  m_held_at = 0;
  // The windows are the inflated data itself.
  FreeBuffer();
  return true;
}

UInt32 FlateDecode::Input(UChar*& p) {
  if (m_held_at < m_held.size()) {
    p = m_held.data() + m_held_at;
    return UInt32(std::min<size_t>(m_held.size() - m_held_at, UINT32_MAX));
  }
  if (m_held_error) {
    std::exception_ptr e = m_held_error;
    m_held_error = nullptr;
    std::rethrow_exception(e);
  }
  const UInt32 n = m_attached ? m_attached->Size() : 0;
  p = n ? m_attached->Begin() : nullptr;
  return n;
}

void FlateDecode::ConsumeInput(UInt32 used) {
  if (m_held_at < m_held.size()) {
    m_held_at += used;
    if (m_held_at == m_held.size()) {
      std::vector<UChar>().swap(m_held);
      m_held_at = 0;
    }
    return;
  }
  m_attached->Consume(used);
}

UInt32 FlateDecode::Process() {
  if (m_whole) {
    // Handed out a part at a time. Of large data the parts read are given
    // back to the system, so that the data and what the reader makes of it
    // are not both held whole; small data stays, to be reused as it is.
    if (m_whole_given > m_whole_released && m_whole_size >= kReleasedFrom) {
      Common::Platform::ReleasePages(m_whole.get() + m_whole_released, size_t(m_whole_given - m_whole_released));
      m_whole_released = m_whole_given;
    }
    if (m_whole_given >= m_whole_size) return 0;
    const UInt64 part = std::min<UInt64>(kWholeWindow, m_whole_size - m_whole_given);
    mp_buf_begin = m_whole.get() + m_whole_given;
    mp_buf_end = mp_buf_begin + part;
    m_buf_size = UInt32(part);
    m_whole_given += part;
    return m_buf_size;
  }
  if (m_eod) return 0;
  if (!m_whole_tried && m_expected) {
    if (InflateWhole()) return Process();
  }
  z_stream& z = m_z->strm;
  z.next_out = mp_buf_begin;
  z.avail_out = m_buf_size;
  for (;;) {
    UChar* p = nullptr;
    UInt32 n = Input(p);
    if (n == 0) {
      // The source is exhausted: let zlib hand out what it still holds. When
      // that fills the buffer there may be more, so the data ends only once
      // zlib leaves room unused.
      z.next_in = nullptr;
      z.avail_in = 0;
      int result = inflate(&z, Z_FINISH);
      if (result == Z_STREAM_END || z.avail_out != 0) {
        // A truncated stream (Z_BUF_ERROR) is not damage worth reporting.
        if (result != Z_STREAM_END && result != Z_BUF_ERROR && result != Z_OK)
          KYV_CODEC_WARNING(kProcessName, "result == Z_OK", "Flate stream is corrupt.");
        m_eod = true;
      }
      return m_buf_size - z.avail_out;
    }
    z.next_in = p;
    z.avail_in = n;
    UInt32 out_before = z.avail_out;
    int result = inflate(&z, Z_NO_FLUSH);
    UInt32 used = n - z.avail_in;
    ConsumeInput(used);
    if (result == Z_STREAM_END) {
      m_eod = true;
      return m_buf_size - z.avail_out;
    }
    // Z_OK without any progress cannot end; treat it as damage like any error.
    if (result != Z_OK || (used == 0 && z.avail_out == out_before)) {
      KYV_CODEC_WARNING(kProcessName, "result == Z_OK", "Flate stream is corrupt.");
      m_eod = true;
      return m_buf_size - z.avail_out;
    }
    if (z.avail_out == 0) return m_buf_size;
  }
}

}  // namespace Filters
}  // namespace kyv

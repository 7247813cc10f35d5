#include "Filters/FlateDecode.h"

#include <zlib.h>

#include <cstring>

#include "Common/Exception.h"
#include "Filters/detail/CodecWarning.h"

namespace kyv {
namespace Filters {

namespace {
constexpr const char* kProcessName = "kyv::Filters::FlateDecode::Process";
}

struct FlateDecode::ZState {
  z_stream strm;
};

FlateDecode::FlateDecode(std::unique_ptr<Filter> source, UInt32 buffer_size, bool raw)
    : BufFilter(std::move(source), buffer_size, true), m_z(std::make_unique<ZState>()) {
  std::memset(&m_z->strm, 0, sizeof(m_z->strm));
  int result = raw ? inflateInit2(&m_z->strm, -15) : inflateInit(&m_z->strm);
  if (result != Z_OK)
    KYV_THROW_EX(Common::BadAllocException, "result == Z_OK", "Bad Allocation");
}

FlateDecode::~FlateDecode() { inflateEnd(&m_z->strm); }

const char* FlateDecode::GetName() const { return "FlateDecode"; }

void FlateDecode::Flush() {}

UInt32 FlateDecode::Process() {
  if (m_eod) return 0;
  z_stream& z = m_z->strm;
  z.next_out = mp_buf_begin;
  z.avail_out = m_buf_size;
  for (;;) {
    UInt32 n = m_attached ? m_attached->Size() : 0;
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
    UChar* p = m_attached->Begin();
    z.next_in = p;
    z.avail_in = n;
    UInt32 out_before = z.avail_out;
    int result = inflate(&z, Z_NO_FLUSH);
    UInt32 used = n - z.avail_in;
    m_attached->Consume(used);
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

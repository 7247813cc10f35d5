#include "Filters/FlateEncode.h"

#include <zlib.h>

#include <cstring>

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

struct FlateEncode::ZState {
  z_stream strm;
};

FlateEncode::FlateEncode(std::unique_ptr<Filter> sink, Int32 level, UInt32 buffer_size, bool raw,
                         bool /*three_byte_matches*/)
    : BufFilter(std::move(sink), buffer_size, false), m_z(std::make_unique<ZState>()) {
  if (level < 0) level = GetDefaultCompression();
  if (level > 9) level = 9;
  std::memset(&m_z->strm, 0, sizeof(m_z->strm));
  int result = raw ? deflateInit2(&m_z->strm, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY)
                   : deflateInit(&m_z->strm, level);
  if (result != Z_OK)
    KYV_THROW_EX(Common::BadAllocException, "result == Z_OK", "Bad Allocation");
}

FlateEncode::~FlateEncode() { deflateEnd(&m_z->strm); }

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

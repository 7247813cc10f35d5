/*
 * Runs the Brotli library's streaming decoder from the attached filter's window into this filter's
 * own buffer. A refill loops until the buffer is full or the stream finishes, fails or runs out of
 * input. The decoder's state lives across refills, so both input and output may be split at any
 * byte.
 */
#include "Filters/BrotliDecode.h"

#include <brotli/decode.h>

#include "Common/Exception.h"
#include "Filters/detail/CodecWarning.h"

namespace kyv {
namespace Filters {

struct BrotliDecode::State {
  BrotliDecoderState* decoder = nullptr;
};

BrotliDecode::BrotliDecode(std::unique_ptr<Filter> source, UInt32 buffer_size)
    : BufFilter(std::move(source), buffer_size, true), m_state(std::make_unique<State>()) {
  // Null allocators select the library's default memory functions.
  m_state->decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!m_state->decoder)
    KYV_THROW_EX(Common::BadAllocException, "decoder != nullptr", "Bad Allocation");
}

BrotliDecode::~BrotliDecode() { BrotliDecoderDestroyInstance(m_state->decoder); }

const char* BrotliDecode::GetName() const { return "BrotliDecode"; }

void BrotliDecode::Flush() {}

UInt32 BrotliDecode::Process() {
  if (m_eod) return 0;
  size_t avail_out = m_buf_size;
  uint8_t* next_out = mp_buf_begin;
  while (avail_out != 0) {
    size_t n = m_attached ? m_attached->Size() : 0;
    const uint8_t* next_in = n ? m_attached->Begin() : nullptr;
    size_t avail_in = n;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        m_state->decoder, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The decoder lowers avail_in by what it took, so only that much is consumed; unread bytes
    // stay in the source's window.
    if (n) m_attached->Consume(n - avail_in);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      m_eod = true;
      break;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) {
      BrotliDecoderErrorCode code = BrotliDecoderGetErrorCode(m_state->decoder);
      KYV_CODEC_WARNING(
          "kyv::Filters::BrotliDecode::Process", "result != brotli::BROTLI_DECODER_RESULT_ERROR",
          Common::FormatMessage("Brotli error. %s", BrotliDecoderErrorString(code)).c_str());
      m_eod = true;
      break;
    }
    // A request for more input ends the data only if the source had none; otherwise the loop
    // fetches the next window.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && n == 0) {
      // Truncated: the source ended inside the stream.
      m_eod = true;
      break;
    }
  }
  return static_cast<UInt32>(m_buf_size - avail_out);
}

}  // namespace Filters
}  // namespace kyv

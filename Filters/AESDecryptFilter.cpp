/*
 * Decrypts an AES-CBC stream one buffer at a time, in place. The public constructor sets the key
 * and takes the IV from the source; Process then refills the buffer through ReadSource, with
 * m_chain linking one call to the next. Since padding can be removed only at the end, m_held
 * carries one decrypted block over into the next call.
 */
#include "Filters/AESDecryptFilter.h"

#include <algorithm>
#include <cstring>

#include "Common/Exception.h"

namespace kyv {
namespace Filters {

namespace {
// Has to be a multiple of 16: Process cuts each read down to whole blocks, so another size would
// drop bytes in mid-stream.
constexpr UInt32 kBufferSize = 1024;
}  // namespace

AESDecryptFilter::AESDecryptFilter(std::unique_ptr<Filter> source)
    : BufFilter(std::move(source), kBufferSize, true) {}

AESDecryptFilter::AESDecryptFilter(std::unique_ptr<Filter> source, const UChar* key,
                                   Int32 key_length)
    : AESDecryptFilter(std::move(source)) {
  if (key_length == 16)
    Crypto::AESSetDecryptKey128(key, m_ctx);
  else if (key_length == 32)
    Crypto::AESSetDecryptKey256(key, m_ctx);
  else
    KYV_THROW("key_length == 16 || key_length == 32", "Invalid AES key length: %d", int(key_length));
  // Without a whole IV there is no ciphertext either.
  if (ReadSource(m_chain, 16) < 16) m_finished = true;
}

AESDecryptFilter::~AESDecryptFilter() { std::memset(&m_ctx, 0, sizeof m_ctx); }

const char* AESDecryptFilter::GetName() const { return "AESDecryptFilter"; }

void AESDecryptFilter::Flush() {}

UInt32 AESDecryptFilter::ReadSource(UChar* out, UInt32 want) {
  UInt32 got = 0;
  // The source may offer its data in pieces; Process takes a short result to mean that it ended.
  while (got < want && m_attached) {
    const UInt32 n = m_attached->Size();
    if (n == 0) break;
    const UInt32 k = std::min(n, want - got);
    std::memcpy(out + got, m_attached->Begin(), k);
    m_attached->Consume(k);
    got += k;
  }
  return got;
}

UInt32 AESDecryptFilter::Process() {
  if (m_finished) return 0;
  UInt32 filled = 0;
  // This block is already plaintext, so the decryption below starts behind it.
  if (m_held_pending) {
    std::memcpy(mp_buf_begin, m_held, 16);
    filled = 16;
    m_held_pending = false;
  }
  const UInt32 got = ReadSource(mp_buf_begin + filled, m_buf_size - filled);
  // Only whole blocks can be decrypted; a ragged tail is not data.
  const UInt32 blocks = got - got % 16;
  const int failed = Crypto::AESDecryptCBC(mp_buf_begin + filled, mp_buf_begin + filled, blocks,
                                           m_chain, m_ctx);
  KYV_ASSERT(failed == 0, "AES stream decryption failed");
  filled += blocks;
  // With 2048 bytes of ciphertext behind the IV, the calls read 1024, 1008 and 16 bytes and return
  // 1008, 1008 and 32 less the padding.
  if (filled == m_buf_size && m_attached && m_attached->Size() > 0) {
    filled -= 16;
    std::memcpy(m_held, mp_buf_begin + filled, 16);
    m_held_pending = true;
    return filled;
  }
  m_finished = true;
  return filled - UInt32(Crypto::AESPaddingToStrip(mp_buf_begin, filled));
}

std::unique_ptr<Filter> AESDecryptFilter::CreateInputIterator() {
  if (!m_attached) return Filter::CreateInputIterator();
  std::unique_ptr<Filter> it = m_attached->CreateInputIterator();
  it->SetCount(m_attached->Count());
  it->Seek(m_attached->Tell(), e_begin);
  // The private constructor reads no IV: the source is already past it, so the chain block is
  // copied instead.
  std::unique_ptr<AESDecryptFilter> copy(new AESDecryptFilter(std::move(it)));
  copy->m_ctx = m_ctx;
  std::memcpy(copy->m_chain, m_chain, 16);
  std::memcpy(copy->m_held, m_held, 16);
  copy->m_finished = m_finished;
  copy->m_held_pending = m_held_pending;
  copy->SetCount(Count());
  return copy;
}

}  // namespace Filters
}  // namespace kyv

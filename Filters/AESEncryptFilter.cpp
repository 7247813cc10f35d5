/*
 * Encrypts the source in AES-CBC mode one buffer at a time, in place. The first Process call puts
 * a random IV at the front of the buffer, and the call that finds the source empty appends the
 * padding; m_chain and m_taken carry the state between calls.
 */
#include "Filters/AESEncryptFilter.h"

#include <algorithm>
#include <cstring>

#include "Common/Exception.h"
#include "Common/SecureRandom.h"

namespace kyv {
namespace Filters {

namespace {
// A multiple of 16 so that whole blocks fill it.
constexpr UInt32 kBufferSize = 1024;
}  // namespace

AESEncryptFilter::AESEncryptFilter(std::unique_ptr<Filter> source, const UChar* key,
                                   Int32 key_length)
    : BufFilter(std::move(source), kBufferSize, true) {
  if (key_length == 16)
    Crypto::AESSetEncryptKey128(key, m_ctx);
  else if (key_length == 32)
    Crypto::AESSetEncryptKey256(key, m_ctx);
  else
    KYV_THROW("key_length == 16 || key_length == 32", "Invalid AES key length: %d", int(key_length));
}

AESEncryptFilter::~AESEncryptFilter() { std::memset(&m_ctx, 0, sizeof m_ctx); }

const char* AESEncryptFilter::GetName() const { return "AESEncryptFilter"; }

void AESEncryptFilter::Flush() {}

UInt32 AESEncryptFilter::Process() {
  if (m_finished) return 0;
  UInt32 start = 0;
  UInt32 reserve = 16;  // room for the padding block
  if (!m_iv_written) {
    Common::SecureRandomBytes(mp_buf_begin, 16);
    std::memcpy(m_chain, mp_buf_begin, 16);
    m_iv_written = true;
    start = 16;
    reserve = 32;
  }
  // The first call takes at most 992 bytes and later ones 1008, both multiples of 16, so a call
  // that does not end the data encrypts whole blocks only.
  const UInt32 room = m_buf_size - reserve;
  UInt32 filled = start;
  bool source_done = !m_attached;
  while (filled < start + room && !source_done) {
    const UInt32 n = m_attached->Size();
    if (n == 0) {
      source_done = true;
      break;
    }
    const UInt32 k = std::min(n, start + room - filled);
    std::memcpy(mp_buf_begin + filled, m_attached->Begin(), k);
    m_attached->Consume(k);
    filled += k;
    m_taken += k;
  }
  // Input that exactly fills the room leaves this false; the next call then finds no data and
  // emits a block of padding alone.
  if (source_done) {
    m_finished = true;
    // A source of 20 bytes leaves 4 in its last block, so 12 padding bytes follow.
    const size_t pad = Crypto::AESPaddingToAdd(size_t(m_taken % 16));
    std::memset(mp_buf_begin + filled, int(pad), pad);
    filled += UInt32(pad);
  }
  const int failed = Crypto::AESEncryptCBC(mp_buf_begin + start, mp_buf_begin + start,
                                           filled - start, m_chain, m_ctx);
  KYV_ASSERT(failed == 0, "AES stream encryption failed");
  return filled;
}

}  // namespace Filters
}  // namespace kyv

#include "Filters/CryptoFilter.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kyv {
namespace Filters {

namespace {
constexpr UInt32 kBufferSize = 1024;
}

CryptoFilter::CryptoFilter(std::unique_ptr<Filter> source, const UChar* key, Int32 key_length)
    : BufFilter(std::move(source), kBufferSize, true) {
  m_rc4.SetKey(key, key_length > 0 ? size_t(key_length) : 0);
}

CryptoFilter::CryptoFilter(std::unique_ptr<Filter> source, const Crypto::RC4& state)
    : BufFilter(std::move(source), kBufferSize, true), m_rc4(state) {}

const char* CryptoFilter::GetName() const { return "CryptoFilter"; }

void CryptoFilter::Flush() {}

void CryptoFilter::SetStreamLength(UInt64 len) {
  if (m_attached) m_attached->SetStreamLength(len);
}

std::unique_ptr<Filter> CryptoFilter::CreateInputIterator() {
  // The copy reads the source from behind the bytes this filter already took
  // into its buffer, with the keystream at the same point.
  if (!m_attached) return Filter::CreateInputIterator();
  std::unique_ptr<Filter> it = m_attached->CreateInputIterator();
  it->SetCount(m_attached->Count());
  it->Seek(m_attached->Tell(), e_begin);
  std::unique_ptr<CryptoFilter> copy(new CryptoFilter(std::move(it), m_rc4));
  copy->SetCount(Count());
  return copy;
}

UInt32 CryptoFilter::Process() {
  UInt32 filled = 0;
  while (filled < m_buf_size && m_attached) {
    UInt32 n = m_attached->Size();
    if (n == 0) break;
    UInt32 k = std::min(n, m_buf_size - filled);
    std::memcpy(mp_buf_begin + filled, m_attached->Begin(), k);
    m_rc4.Process(mp_buf_begin + filled, mp_buf_begin + filled, k);
    m_attached->Consume(k);
    filled += k;
  }
  return filled;
}

}  // namespace Filters
}  // namespace kyv

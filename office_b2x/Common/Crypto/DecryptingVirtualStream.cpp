#include "office_b2x/Common/Crypto/DecryptingVirtualStream.h"

#include <algorithm>

#include "StructuredStorage/Common/b2x_exception.h"

namespace kyv {
namespace b2xtranslator {
namespace Crypto {

using namespace b2x_msg;

DecryptingVirtualStream::DecryptingVirtualStream(b2x_stream& base, std::vector<UInt8> key,
                                                 Int32 length, bool rekey)
    : m_base(base), m_key(std::move(key)), m_limit(-1), m_rekey(rekey) {
  if (length >= 0) m_limit = base.getPosition() + length;
  if (!m_key.empty()) m_rc4.SetKey(m_key.data(), m_key.size());
}

DecryptingVirtualStream::~DecryptingVirtualStream() {
  std::fill(m_key.begin(), m_key.end(), 0);
}

Int32 DecryptingVirtualStream::Read(std::vector<UInt8>& buffer, Int32 offset, Int32 count) {
  const Int32 n = m_base.Read(buffer, offset, count);
  const Int64 m = m_limit < 0 ? static_cast<Int64>(getLength())
                              : static_cast<Int64>(n) + m_limit - getPosition();
  if (m_key.empty() || m <= 0 || n <= 0) return n;
  if (m_rekey) m_rc4.SetKey(m_key.data(), m_key.size());
  const size_t k = static_cast<size_t>(std::min<Int64>(n, m));
  m_rc4.Process(buffer.data() + offset, buffer.data() + offset, k);
  return n;
}

Int32 DecryptingVirtualStream::Read() {
  std::vector<UInt8> b(1);
  const Int32 read = Read(b, 0, 1);
  B2X_CHECK(read == 1, "read == 1", kMismatchRead);
  return b[0];
}

UInt8 DecryptingVirtualStream::ReadByte() {
  std::vector<UInt8> b(1);
  const Int32 read = Read(b, 0, 1);
  B2X_CHECK(read == 1, "read == 1", kReadAmountMismatches);
  return b[0];
}

char DecryptingVirtualStream::ReadChar() {
  std::vector<UInt8> b(1);
  // At the end of the data a character read gives 0xFF, as on every stream.
  if (Read(b, 0, 1) != 1) return static_cast<char>(0xFF);
  return static_cast<char>(b[0]);
}

Int32 DecryptingVirtualStream::PeekChar() {
  // Read one byte with a copy of the keystream, then put stream and keystream back.
  const kyv::Crypto::RC4 saved = m_rc4;
  const Int64 position = m_base.getPosition64();
  std::vector<UInt8> b(1);
  const Int32 read = Read(b, 0, 1);
  m_rc4 = saved;
  m_base.Seek(position, 0);
  return read == 1 ? b[0] : -1;
}

std::vector<UInt8> DecryptingVirtualStream::ReadBytes(Int32 count) {
  B2X_CHECK(count >= 0, "count >= 0", kNegativeGrow);
  // A count from file data never allocates past the base stream's length.
  const Int64 capped = std::min<Int64>(count, std::max<Int64>(0, m_base.getLength64()));
  if (capped == 0) return {};
  std::vector<UInt8> out(static_cast<size_t>(capped));
  if (Read(out, 0, static_cast<Int32>(capped)) == 0) return {};
  return out;
}

std::vector<UInt8> DecryptingVirtualStream::ReadBytes(Int64 position, Int32 count) {
  m_base.Seek(position, 0);
  return ReadBytes(count);
}

Int32 DecryptingVirtualStream::WriteRaw(const UInt8*, Int32) { B2X_THROW("false", kNotImplemented); }

void DecryptingVirtualStream::Write(const std::vector<UInt8>&, Int32, Int32) {
  B2X_THROW("false", kNotImplemented);
}

void DecryptingVirtualStream::WriteByte(UInt8) { B2X_THROW("false", kNotImplemented); }

Filters::Filter* DecryptingVirtualStream::GetFilterImpl() { B2X_THROW("false", kWrongUsage); }

void DecryptingVirtualStream::Flush() { B2X_THROW("false", kReadOnlyStream); }

}  // namespace Crypto
}  // namespace b2xtranslator
}  // namespace kyv

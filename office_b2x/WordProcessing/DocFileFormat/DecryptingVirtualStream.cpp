#include "office_b2x/WordProcessing/DocFileFormat/DecryptingVirtualStream.h"

#include <algorithm>

#include "Common/Crypto/RC4.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/Crypto/BinaryOfficeFileDecryptor.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

namespace {
constexpr Int64 kBlockSize = 512;
}

DecryptingVirtualStream::DecryptingVirtualStream(std::shared_ptr<b2x_stream> base,
                                                 std::shared_ptr<Crypto::BinaryOfficeFileDecryptor> decryptor,
                                                 UString password)
    : m_base(std::move(base)), m_decryptor(std::move(decryptor)), m_password(std::move(password)),
      m_block(kBlockSize, 0) {
  B2X_CHECK_NOT_NULL(m_base, "base");
  B2X_CHECK_NOT_NULL(m_decryptor, "decryptor");
  m_position = m_base->getPosition64();
}

Int64 DecryptingVirtualStream::Seek(Int64 offset, Int32 origin) {
  const Int64 length = getLength64();
  Int64 p = m_position;
  if (origin == 0) p = offset;
  else if (origin == 1) p += offset;
  else if (origin == 2) p = length - offset;
  m_position = std::clamp<Int64>(p, 0, length);
  return m_position;
}

void DecryptingVirtualStream::LoadBlock(Int64 block) {
  m_currentBlock = block;
  const Int64 length = getLength64();
  const Int64 start = block * kBlockSize;
  const Int64 end = std::min(start + kBlockSize, length);
  std::fill(m_block.begin(), m_block.end(), 0);
  m_base->Seek(start, 0);
  m_base->Read(m_block, 0, static_cast<Int32>(end - start));
  const std::vector<UInt8> key = m_decryptor->ComputeBlockKey(m_password, static_cast<UInt32>(block));
  kyv::Crypto::RC4 rc4(key.data(), key.size());
  rc4.Process(m_block.data(), m_block.data(), static_cast<size_t>(end - start));
}

Int32 DecryptingVirtualStream::Read(std::vector<UInt8>& buffer, Int32 offset, Int32 count) {
  if (offset < 0 || count <= 0) return 0;
  if (static_cast<Int64>(offset) + count > static_cast<Int64>(buffer.size()))
    count = static_cast<Int32>(static_cast<Int64>(buffer.size()) - offset);
  Int32 read = 0;
  while (read < count) {
    const Int64 length = getLength64();
    if (m_position >= length) break;
    const Int64 block = m_position / kBlockSize;
    if (block != m_currentBlock) LoadBlock(block);
    const Int64 g = m_position % kBlockSize;
    const Int64 n = std::min({kBlockSize - g, length - m_position, static_cast<Int64>(count - read)});
    std::copy_n(m_block.begin() + g, n, buffer.begin() + offset + read);
    m_position += n;
    read += static_cast<Int32>(n);
  }
  return read;
}

Int32 DecryptingVirtualStream::Read() {
  std::vector<UInt8> one(1);
  return Read(one, 0, 1) == 1 ? one[0] : -1;
}

UInt8 DecryptingVirtualStream::ReadByte() {
  std::vector<UInt8> one(1);
  const Int32 read = Read(one, 0, 1);
  B2X_CHECK(read == 1, "read == 1", b2x_msg::kReadAmountMismatches);
  return one[0];
}

std::vector<UInt8> DecryptingVirtualStream::ReadBytes(Int32 count) {
  B2X_CHECK(count >= 0, "count >= 0", b2x_msg::kNegativeGrow);
  // Never more than the stream still holds, whatever the count says.
  const Int64 left = std::max<Int64>(0, getLength64() - m_position);
  std::vector<UInt8> out(static_cast<size_t>(std::min<Int64>(count, left)), 0);
  if (out.empty()) return out;
  const Int32 read = Read(out, 0, static_cast<Int32>(out.size()));
  if (read == 0) return {};
  return out;
}

std::vector<UInt8> DecryptingVirtualStream::ReadBytes(Int64 position, Int32 count) {
  Seek(position, 0);
  return ReadBytes(count);
}

template <typename T>
T DecryptingVirtualStream::ReadLittleEndian() {
  std::vector<UInt8> b(sizeof(T));
  B2X_CHECK(Read(b, 0, sizeof(T)) == static_cast<Int32>(sizeof(T)), "read == sizeof(T)", b2x_msg::kEndOfStream);
  UInt32 v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<UInt32>(b[i]) << (8 * i);
  return static_cast<T>(v);
}

Int16 DecryptingVirtualStream::ReadInt16() { return ReadLittleEndian<Int16>(); }
UInt16 DecryptingVirtualStream::ReadUInt16() { return ReadLittleEndian<UInt16>(); }
Int32 DecryptingVirtualStream::ReadInt32() { return ReadLittleEndian<Int32>(); }
UInt32 DecryptingVirtualStream::ReadUInt32() { return ReadLittleEndian<UInt32>(); }

Int32 DecryptingVirtualStream::WriteRaw(const UInt8*, Int32) { B2X_THROW("false", b2x_msg::kNotImplemented); }
void DecryptingVirtualStream::Write(const std::vector<UInt8>&, Int32, Int32) {
  B2X_THROW("false", b2x_msg::kNotImplemented);
}
void DecryptingVirtualStream::WriteByte(UInt8) { B2X_THROW("false", b2x_msg::kNotImplemented); }
Filters::Filter* DecryptingVirtualStream::GetFilterImpl() { B2X_THROW("false", b2x_msg::kWrongUsage); }
void DecryptingVirtualStream::Flush() { B2X_THROW("false", b2x_msg::kReadOnlyStream); }

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

/*
 * Undoes stream encryption by XOR: DecryptWorkbookStream steps from one record header to the next,
 * ClearLength says how many leading bytes of a record to leave, and Keystream supplies the byte
 * for each remaining position. The keystream is indexed by absolute stream offset, so bytes left
 * in the clear still use up their place in it. Because headers are left unchanged, type and length
 * can be read before the body is decrypted.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/DataExtraction/WorkbookStreamDecryptor.h"

#include <algorithm>
#include <array>

#include "Common/Crypto/RC4.h"
#include "office_b2x/Common/Crypto/BinaryOfficeFileDecryptor.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataExtraction {

namespace {
constexpr size_t kBlock = 1024;

// Bytes of a record, header included, that stay in the clear.
size_t ClearLength(UInt16 type, UInt16 length) {
  switch (type) {
    case 0x0809: case 0x002F: case 0x00E1: case 0x0138: case 0x0194: case 0x0195: case 0x0196:
      return static_cast<size_t>(length) + 4;
    case 0x0085: return 8;
    default: return 4;
  }
}

// The keystream of the current block, made when a byte of a new block is
// needed.
class Keystream {
public:
  Keystream(const Crypto::BinaryOfficeFileDecryptor& d, const UString& pw) : m_d(d), m_pw(pw) {}
  UInt8 At(size_t offset) {
    // Offset 2050 lies in block 2, at byte 2 of its keystream.
    const size_t block = offset / kBlock;
    if (block != m_block) {
      const std::vector<UInt8> key = m_d.ComputeBlockKey(m_pw, static_cast<UInt32>(block));
      kyv::Crypto::RC4 rc4(key.data(), key.size());
      // RC4 over zeros yields the bare keystream, so the previous block's bytes must be cleared
      // first.
      m_bytes.fill(0);
      rc4.Process(m_bytes.data(), m_bytes.data(), kBlock);
      m_block = block;
    }
    return m_bytes[offset % kBlock];
  }

private:
  const Crypto::BinaryOfficeFileDecryptor& m_d;
  const UString& m_pw;
  // No offset reaches this block number, so the first call to At makes a key.
  size_t m_block = static_cast<size_t>(-1);
  std::array<UInt8, kBlock> m_bytes{};
};
}  // namespace

void DecryptWorkbookStream(std::vector<UInt8>& stream, size_t from,
                           const Crypto::BinaryOfficeFileDecryptor& decryptor,
                           const UString& password) {
  Keystream keys(decryptor, password);
  size_t at = from;
  while (at + 4 <= stream.size()) {
    const UInt16 type = static_cast<UInt16>(stream[at] | (stream[at + 1] << 8));
    const UInt16 length = static_cast<UInt16>(stream[at + 2] | (stream[at + 3] << 8));
    const size_t end = std::min(stream.size(), at + 4 + length);
    // The clear part is capped at the bytes present: type 0x0085 with length 2 asks for 8, but the
    // record has 6.
    for (size_t i = at + std::min<size_t>(ClearLength(type, length), end - at); i < end; ++i)
      stream[i] ^= keys.At(i);
    at = at + 4 + length;
  }
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataExtraction

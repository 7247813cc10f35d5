#pragma once
#include <memory>
#include <vector>

#include "Common/UString.h"
#include "StructuredStorage/Common/b2x_stream.h"

namespace kyv {
namespace b2xtranslator {
namespace Crypto {
class BinaryOfficeFileDecryptor;
}
namespace DocFileFormat {

// A stream of an encrypted Word document read in the clear: each 512-byte
// block is decrypted with its own RC4 key when a read first reaches it.
class DecryptingVirtualStream : public b2x_stream {
public:
  DecryptingVirtualStream(std::shared_ptr<b2x_stream> base,
                          std::shared_ptr<Crypto::BinaryOfficeFileDecryptor> decryptor, UString password);

  bool CanRead() override { return true; }
  bool CanSeek() override { return true; }
  bool CanTimeout() override { return false; }
  bool CanWrite() override { return false; }
  Int32 getLength() override { return m_base->getLength(); }
  Int32 getPosition() override { return static_cast<Int32>(m_position); }
  void setPosition(Int32 position) override { m_position = position; }
  Int64 getLength64() override { return m_base->getLength64(); }
  Int64 getPosition64() override { return m_position; }
  Int64 Seek(Int64 offset, Int32 origin) override;
  Int32 Read(std::vector<UInt8>& buffer, Int32 offset, Int32 count) override;
  using b2x_stream::Read;
  Int32 Read() override;
  UInt8 ReadByte() override;
  std::vector<UInt8> ReadBytes(Int32 count) override;
  std::vector<UInt8> ReadBytes(Int64 position, Int32 count) override;
  Int16 ReadInt16() override;
  UInt16 ReadUInt16() override;
  Int32 ReadInt32() override;
  UInt32 ReadUInt32() override;
  Int32 WriteRaw(const UInt8* data, Int32 count) override;
  void Write(const std::vector<UInt8>& buffer, Int32 offset, Int32 count) override;
  void WriteByte(UInt8 value) override;
  Filters::Filter* GetFilterImpl() override;
  void Flush() override;

private:
  void LoadBlock(Int64 block);
  template <typename T>
  T ReadLittleEndian();

  std::shared_ptr<b2x_stream> m_base;
  std::shared_ptr<Crypto::BinaryOfficeFileDecryptor> m_decryptor;
  UString m_password;
  std::vector<UInt8> m_block;
  Int64 m_currentBlock = -1;
  Int64 m_position = 0;
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

#pragma once
#include <vector>

#include "Common/Crypto/RC4.h"
#include "StructuredStorage/Common/b2x_stream.h"

namespace kyv {
namespace b2xtranslator {
namespace Crypto {

// Reads another stream and decrypts it with RC4 as it goes. With a length of
// 0 or more only that many bytes from the base's current position are
// encrypted; with rekey every read starts the keystream afresh from the key.
// Seeking moves the base only: the keystream does not follow the position.
class DecryptingVirtualStream : public b2x_stream {
public:
  DecryptingVirtualStream(b2x_stream& base, std::vector<UInt8> key, Int32 length, bool rekey);
  ~DecryptingVirtualStream() override;

  bool CanRead() override { return true; }
  bool CanSeek() override { return true; }
  bool CanTimeout() override { return false; }
  bool CanWrite() override { return false; }
  Int32 getLength() override { return m_base.getLength(); }
  Int32 getPosition() override { return m_base.getPosition(); }
  void setPosition(Int32 position) override { m_base.setPosition(position); }
  Int64 getLength64() override { return m_base.getLength64(); }
  Int64 getPosition64() override { return m_base.getPosition64(); }
  Int64 Seek(Int64 offset, Int32 origin) override { return m_base.Seek(offset, origin); }
  Int32 Read() override;
  Int32 Read(std::vector<UInt8>& buffer, Int32 offset, Int32 count) override;
  using b2x_stream::Read;
  UInt8 ReadByte() override;
  std::vector<UInt8> ReadBytes(Int64 position, Int32 count) override;
  std::vector<UInt8> ReadBytes(Int32 count) override;
  char ReadChar() override;
  Int32 PeekChar() override;
  Int32 WriteRaw(const UInt8* data, Int32 count) override;
  void Write(const std::vector<UInt8>& buffer, Int32 offset, Int32 count) override;
  void WriteByte(UInt8 value) override;
  Filters::Filter* GetFilterImpl() override;
  void Flush() override;

  // The key, for records that read their pictures through a stream of their own.
  const std::vector<UInt8>& GetKey() const { return m_key; }

private:
  b2x_stream& m_base;
  std::vector<UInt8> m_key;
  Int32 m_limit;
  bool m_rekey;
  kyv::Crypto::RC4 m_rc4;
};

}  // namespace Crypto
}  // namespace b2xtranslator
}  // namespace kyv

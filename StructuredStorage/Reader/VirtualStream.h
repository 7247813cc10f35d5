#pragma once
#include <vector>

#include "Common/UString.h"
#include "StructuredStorage/Common/b2x_stream.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

class AbstractFat;

// One stream of a compound file as a read-only, seekable stream over its
// chain of sectors (or mini sectors). It reads through the compound file's
// source, which it shares with every other stream of the same reader.
class VirtualStream : public b2x_stream {
public:
  VirtualStream(AbstractFat* fat, UInt32 startSector, UInt64 sizeOfStream, const UString& name);

  bool CanRead() override { return true; }
  bool CanSeek() override { return true; }
  bool CanTimeout() override { return false; }
  bool CanWrite() override { return false; }
  Int32 getLength() override { return static_cast<Int32>(m_length); }
  Int32 getPosition() override { return static_cast<Int32>(m_position); }
  void setPosition(Int32 position) override { m_position = position; }
  Int64 getLength64() override { return static_cast<Int64>(m_length); }
  Int64 getPosition64() override { return m_position; }
  Int64 Seek(Int64 offset, Int32 origin) override;
  Int32 Read(std::vector<UInt8>& buffer, Int32 offset, Int32 count) override;
  // Every read goes through the chain; the stream has no cursor of its own.
  Int32 Read() override;
  UInt8 ReadByte() override;
  char ReadChar() override;
  Int32 PeekChar() override;
  std::vector<UInt8> ReadBytes(Int32 count) override;
  std::vector<UInt8> ReadBytes(Int64 position, Int32 count) override;
  Int16 ReadInt16() override;
  Int32 ReadInt32() override;
  UInt16 ReadUInt16() override;
  UInt32 ReadUInt32() override;
  Int32 WriteRaw(const UInt8* data, Int32 count) override;
  void Write(const std::vector<UInt8>& buffer, Int32 offset, Int32 count) override;
  void WriteByte(UInt8 value) override;
  Filters::Filter* GetFilterImpl() override;
  void Flush() override;
  using b2x_stream::Read;

  const std::vector<UInt32>& GetSectors() const { return m_sectors; }

private:
  void CheckConsistency(UInt32 startSector);

  AbstractFat* m_fat;
  Int64 m_position = 0;
  UInt64 m_length;
  UString m_name;
  std::vector<UInt32> m_sectors;
};

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

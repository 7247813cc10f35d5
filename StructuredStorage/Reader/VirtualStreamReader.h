/*
 * Declares a reading interface and an adapter that puts it in front of any b2x_stream. The adapter
 * is itself a b2x_stream, so it can be passed where either type is wanted. It keeps no position or
 * buffer: each read goes to the base stream and moves the position there, so readers that share a
 * base also share its position.
 */
#pragma once
#include <memory>
#include <vector>

#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/VirtualStream.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

// The reading interface that the binary record readers take.
class IStreamReader {
public:
  virtual ~IStreamReader() = default;
  virtual std::shared_ptr<b2x_stream> getBaseStream() = 0;
  virtual void Close() = 0;
  virtual Int32 PeekChar() = 0;
  // The vector's size is the number of bytes asked for, so it must be sized before the call; an
  // empty one asks for 0.
  virtual Int32 Read(std::vector<UInt8>& buffer) = 0;
  virtual Int32 Read(std::vector<UInt8>& buffer, Int32 count) = 0;
  virtual Int32 Read(std::vector<UInt8>& buffer, Int32 offset, Int32 count) = 0;
  virtual Int32 Read() = 0;
  virtual bool ReadBoolean() = 0;
  virtual UInt8 ReadByte() = 0;
  // Moves the stream: reading goes on after the returned bytes, not at the earlier position.
  virtual std::vector<UInt8> ReadBytes(Int64 position, Int32 count) = 0;
  virtual std::vector<UInt8> ReadBytes(Int32 count) = 0;
  virtual char ReadChar() = 0;
  virtual std::vector<char> ReadChars(Int32 count) = 0;
  virtual double ReadDouble() = 0;
  virtual Int16 ReadInt16() = 0;
  virtual Int32 ReadInt32() = 0;
  virtual Int64 ReadInt64() = 0;
  virtual float ReadSingle() = 0;
  virtual UInt16 ReadUInt16() = 0;
  virtual UInt32 ReadUInt32() = 0;
  virtual UInt64 ReadUInt64() = 0;
};

// Forwards every read to a shared base stream (a virtual stream, or any
// stream such as a decrypting one).
class VirtualStreamReader : public IStreamReader, public b2x_stream {
public:
  explicit VirtualStreamReader(std::shared_ptr<b2x_stream> stream);
  // A separate overload keeps the pointer in its own type. Pointers to other stream classes
  // convert to the first form.
  explicit VirtualStreamReader(std::shared_ptr<VirtualStream> stream);

  std::shared_ptr<b2x_stream> getBaseStream() override;
  // Goes to the shared base, so it also concerns others that hold the same stream.
  void Close() override { Base().Close(); }
  Int32 PeekChar() override { return Base().PeekChar(); }
  Int32 Read(std::vector<UInt8>& buffer) override {
    return Base().Read(buffer, 0, static_cast<Int32>(buffer.size()));
  }
  Int32 Read(std::vector<UInt8>& buffer, Int32 count) override { return Base().Read(buffer, 0, count); }
  // On a virtual stream, a range that doesn't fit the buffer reads nothing: with 10 bytes, offset
  // 8 and count 4 the result is 0, not 2.
  Int32 Read(std::vector<UInt8>& buffer, Int32 offset, Int32 count) override {
    return Base().Read(buffer, offset, count);
  }
  // What happens at the end is up to the base; a virtual stream throws here and in ReadByte, while
  // its PeekChar gives -1.
  Int32 Read() override { return Base().Read(); }
  // VirtualStream has no override for this, nor for ReadChars, ReadDouble, ReadInt64, ReadSingle
  // and ReadUInt64, so over one they run b2x_stream's versions.
  bool ReadBoolean() override { return Base().ReadBoolean(); }
  UInt8 ReadByte() override { return Base().ReadByte(); }
  std::vector<UInt8> ReadBytes(Int64 position, Int32 count) override {
    Base().Seek(position, 0);
    return ReadBytes(count);
  }
  std::vector<UInt8> ReadBytes(Int32 count) override { return Base().ReadBytes(count); }
  char ReadChar() override { return Base().ReadChar(); }
  std::vector<char> ReadChars(Int32 count) override { return Base().ReadChars(count); }
  double ReadDouble() override { return Base().ReadDouble(); }
  Int16 ReadInt16() override { return Base().ReadInt16(); }
  Int32 ReadInt32() override { return Base().ReadInt32(); }
  Int64 ReadInt64() override { return Base().ReadInt64(); }
  float ReadSingle() override { return Base().ReadSingle(); }
  UInt16 ReadUInt16() override { return Base().ReadUInt16(); }
  UInt32 ReadUInt32() override { return Base().ReadUInt32(); }
  UInt64 ReadUInt64() override { return Base().ReadUInt64(); }

  // The stream face.
  bool CanRead() override { return Base().CanRead(); }
  bool CanSeek() override { return Base().CanSeek(); }
  bool CanTimeout() override { return Base().CanTimeout(); }
  bool CanWrite() override { return Base().CanWrite(); }
  // 32 bits wide; longer streams need getLength64 and getPosition64.
  Int32 getLength() override { return Base().getLength(); }
  Int32 getPosition() override { return Base().getPosition(); }
  void setPosition(Int32 position) override { Base().setPosition(position); }
  Int64 getLength64() override { return Base().getLength64(); }
  Int64 getPosition64() override { return Base().getPosition64(); }
  // Throws when the base is a virtual stream.
  Filters::Filter* GetFilterImpl() override { return Base().GetFilterImpl(); }
  // No write cursor behind this face: writing fails as on a virtual stream.
  Int32 WriteRaw(const UInt8* data, Int32 count) override;
  void Write(const std::vector<UInt8>& buffer, Int32 offset, Int32 count) override;
  void WriteByte(UInt8 value) override;
  void Flush() override;

private:
  b2x_stream& Base();

  // Just one of these two is set, according to the constructor used; getBaseStream tries them in
  // this order.
  std::shared_ptr<b2x_stream> m_stream;
  std::shared_ptr<VirtualStream> m_virtualStream;
};

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

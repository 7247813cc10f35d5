#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
class FilterReader;
class FilterWriter;
class MemoryFilter;
class ExtBufInputFilter;
}  // namespace Filters

// Root of the translator's glue classes.
class b2x_object {
public:
  virtual ~b2x_object() = default;
};

// The translator's seekable byte stream over the library's filter cursors,
// with typed little-endian reads. The reads of this base go through the read
// cursor and give 0, false or nothing when there is none; subclasses that read
// by other means replace them.
class b2x_stream : public b2x_object {
public:
  b2x_stream();
  ~b2x_stream() override;
  b2x_stream(const b2x_stream&) = delete;
  b2x_stream& operator=(const b2x_stream&) = delete;

  virtual bool CanRead() = 0;
  virtual bool CanSeek() = 0;
  virtual bool CanTimeout() = 0;
  virtual bool CanWrite() = 0;
  virtual Int32 getReadTimeout() { return m_read_timeout; }
  virtual void setReadTimeout(Int32 value) { m_read_timeout = value; }
  virtual Int32 getWriteTimeout() { return m_write_timeout; }
  virtual void setWriteTimeout(Int32 value) { m_write_timeout = value; }
  virtual Int32 getLength() = 0;
  virtual Int32 getPosition() = 0;
  virtual void setPosition(Int32 position) = 0;
  // origin 0 from the beginning, 1 from the current position, 2 from the end.
  virtual Int64 Seek(Int64 offset, Int32 origin);
  virtual Int32 Read();
  virtual Int32 Read(std::vector<UInt8>& buffer, Int32 offset, Int32 count);
  virtual bool ReadBoolean();
  virtual UInt8 ReadByte();
  virtual std::vector<UInt8> ReadBytes(Int64 position, Int32 count);
  virtual std::vector<UInt8> ReadBytes(Int32 count);
  virtual char ReadChar();
  virtual std::vector<char> ReadChars(Int32 count);
  virtual double ReadDouble();
  virtual Int16 ReadInt16();
  virtual Int32 ReadInt32();
  virtual Int64 ReadInt64();
  virtual float ReadSingle();
  virtual UInt16 ReadUInt16();
  virtual UInt32 ReadUInt32();
  virtual UInt64 ReadUInt64();
  virtual void Close() {}
  virtual Int32 WriteRaw(const UInt8* data, Int32 count);
  virtual void Write(const std::vector<UInt8>& buffer, Int32 offset, Int32 count);
  virtual void WriteByte(UInt8 value);
  virtual Filters::Filter* GetFilterImpl() = 0;
  virtual void Flush();
  virtual Int32 PeekChar();

  // Length and position without the 32-bit cut of the getters above; the
  // compound-file reader positions itself with these.
  virtual Int64 getLength64() { return getLength(); }
  virtual Int64 getPosition64() { return getPosition(); }

  // Read(buffer, 0, buffer size) through the virtual read.
  Int32 Read(std::vector<UInt8>& buffer) {
    return Read(buffer, 0, static_cast<Int32>(buffer.size()));
  }

  // Maps a stream origin onto the filter's reference position.
  static Int32 SeekOriginToReferencePos(Int32 origin);

protected:
  // Hands the consumed part of each cursor's window back to its filter.
  void CommitCursors();
  // Reads up to count bytes through the read cursor; the vector only grows
  // with the bytes that actually came.
  std::vector<UInt8> ReadBytesThroughCursor(Int32 count);

  std::shared_ptr<Filters::FilterReader> m_read_cursor;
  std::shared_ptr<Filters::FilterWriter> m_write_cursor;
  Int32 m_read_timeout = 0;
  Int32 m_write_timeout = 0;
};

// Reads an input filter it owns, or a byte vector it owns.
class b2x_streamreader : public b2x_stream {
public:
  explicit b2x_streamreader(std::unique_ptr<Filters::Filter> filter);
  explicit b2x_streamreader(std::vector<UInt8> bytes);
  ~b2x_streamreader() override;

  bool CanRead() override { return true; }
  bool CanSeek() override { return false; }
  bool CanTimeout() override { return false; }
  bool CanWrite() override { return false; }
  Int32 getLength() override { return static_cast<Int32>(getLength64()); }
  Int32 getPosition() override { return static_cast<Int32>(getPosition64()); }
  void setPosition(Int32 position) override;
  Int64 getLength64() override;
  Int64 getPosition64() override;
  void Write(const std::vector<UInt8>& buffer, Int32 offset, Int32 count) override;
  void WriteByte(UInt8 value) override;
  Filters::Filter* GetFilterImpl() override;

  Filters::ExtBufInputFilter* GetStandAloneBuFilter();

private:
  Filters::Filter* SourceFilter() const;

  std::shared_ptr<Filters::ExtBufInputFilter> m_standalone_reader;
  std::vector<UInt8> m_bytes;
  std::unique_ptr<Filters::Filter> m_source;
};

// Collects written bytes in memory and can hand them over for reading.
class b2x_streamwriter : public b2x_stream {
public:
  b2x_streamwriter();
  ~b2x_streamwriter() override;

  bool CanRead() override { return true; }
  bool CanSeek() override { return true; }
  bool CanTimeout() override { return false; }
  bool CanWrite() override { return true; }
  Int32 getLength() override;
  Int32 getPosition() override;
  void setPosition(Int32 position) override;
  Int64 Seek(Int64 offset, Int32 origin) override;
  Filters::Filter* GetFilterImpl() override;

  // Makes the bytes written so far readable through the base's reads.
  void SwitchToReading();

private:
  void RequireReadCursor();

  std::shared_ptr<Filters::MemoryFilter> m_memory;
};

}  // namespace kyv

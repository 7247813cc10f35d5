#pragma once
#include <cstdio>
#include <memory>

#include "Common/AlignedBuffer.h"
#include "Common/UString.h"
#include "Filters/BufFilter.h"

namespace kyv {
namespace Filters {

// Closes a C stream when the last StdFile sharing it goes away.
class OwnedFileStream {
public:
  explicit OwnedFileStream(std::FILE* stream) : m_stream(stream) {}
  OwnedFileStream(const OwnedFileStream&) = delete;
  OwnedFileStream& operator=(const OwnedFileStream&) = delete;
  ~OwnedFileStream();
  std::FILE* Get() const { return m_stream; }

private:
  std::FILE* m_stream;
};

// The buffered filter over a file opened through the C run-time's streams. It
// reads, writes, appends or reads and writes one file, seeks with 64-bit
// offsets and hands out further readers of the same open file.
//
// A writer's bytes reach the file only when its buffer fills and on Flush;
// destroying the filter closes the file without writing its window.
class StdFile : public BufFilter {
public:
  enum OpenMode : UInt32 {
    e_read_mode = 0,    // "rb": an input filter
    e_write_mode = 1,   // "w+b": creates or empties the file
    e_append_mode = 2,  // "a+b"
    e_rw_mode = 3,      // "r+b"
  };

  StdFile(const UString& path, UInt32 mode, UInt32 buffer_size = 65536);
  StdFile(const char* utf8_path, UInt32 mode, UInt32 buffer_size = 65536);
  // Uses a stream the caller opened and keeps ownership of; the path is only
  // recorded and no seek is made.
  StdFile(std::FILE* stream, const UString& path, UInt32 mode, UInt32 buffer_size = 65536);
  ~StdFile() override;

  const char* GetName() const override { return "StdFile"; }
  void Consume(UInt64 num_bytes) override;
  void SetStreamLength(UInt64 len) override;
  void Flush() override;
  bool CanSeek() const override { return true; }
  void Seek(Int64 offset, SeekOrigin origin) override;
  Int64 Tell() override { return m_pos; }
  std::unique_ptr<Filter> CreateInputIterator() override;
  const UString& GetFilePath() const override { return m_fname; }
  Int64 Truncate(Int64 new_size) override;
  bool IsReadWriteMode() const override;
  void SetReadMode(bool reading) override;
  UInt32 Process() override;

  // The file's size: Tell, seek to the end, Tell, seek back.
  Int64 FileSize();

  // Reads the whole file into `out` (its old block is freed). Throws when the
  // file does not exist, is larger than 4 GiB or cannot be read in full.
  static void FileIntoBufferChecked(const UString& path, AlignedBuffer<16>& out);

private:
  // An iterator sharing `source`'s stream.
  explicit StdFile(const StdFile& source);

  void InitW(const UString& path);
  UInt32 DataRead();
  UInt32 DataWrite();

  std::FILE* m_stream = nullptr;
  std::shared_ptr<OwnedFileStream> m_owner;
  Int64 m_pos = 0;        // file offset of the window pointer
  Int64 m_write_pos = 0;  // file offset where the buffered bytes go
  // Bytes that may still be consumed once a stream length is set. Without one
  // there is no limit, however much is read.
  bool m_has_limit = false;
  UInt64 m_remaining = 0;
  UInt32 m_open_mode;
  UInt32 m_original_stream_open_mode;
  UString m_fname;
};

// Reads a whole file into `out`; false instead of any library exception.
bool FileIntoBuffer(const UString& path, AlignedBuffer<16>& out);
bool FileIntoBuffer(const char* utf8_path, AlignedBuffer<16>& out);
// Writes the bytes to the file (created or emptied); true when all were written.
bool WriteBufferToFile(const UString& path, const UChar* data, UInt32 len);
// Two empty paths are the same; an empty and a non-empty one are not;
// otherwise both must name the same existing file.
bool IsSameFile(const UString& a, const UString& b);

}  // namespace Filters
}  // namespace kyv

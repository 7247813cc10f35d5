#pragma once
#include <memory>
#include <string>
#include <vector>

#include "StructuredStorage/Common/b2x_stream.h"

namespace kyv {
namespace Filters {
namespace zipencode {
class ZIPEncode;
}
namespace zip {
class ZipFile;
}
}  // namespace Filters

// A translator output stream whose bytes go into the current entry of a ZIP
// archive of stored entries, built in memory.
class b2x_ZipWriter : public b2x_stream {
public:
  b2x_ZipWriter();
  ~b2x_ZipWriter() override;

  bool CanRead() override { return false; }
  bool CanSeek() override { return false; }
  bool CanTimeout() override { return false; }
  bool CanWrite() override { return true; }
  Int32 getLength() override;
  Int32 getPosition() override;
  void setPosition(Int32 position) override;
  Int64 Seek(Int64 offset, Int32 origin) override;
  Filters::Filter* GetFilterImpl() override;

  void Write(const std::vector<UInt8>& buffer, Int32 index, Int32 count) override;
  // An archive being written cannot be read back through the stream.
  Int32 Read(std::vector<UInt8>& buffer, Int32 offset, Int32 count) override;
  virtual void Finish();
  virtual void AddEntry(const std::string& name);

  // An independent reader of the bytes written so far.
  std::unique_ptr<Filters::Filter> CreateInputIterator();

private:
  std::unique_ptr<Filters::MemoryFilter> m_buffer;
  std::unique_ptr<Filters::zipencode::ZIPEncode> m_encoder;
};

// Opens a ZIP archive held in a translator stream reader.
class b2x_ZipReader {
public:
  explicit b2x_ZipReader(b2x_stream* stream);
  virtual ~b2x_ZipReader();

  Filters::zip::ZipFile& GetZipFile() { return *m_zip; }
  // Inflated entries stop at this size, and at a ratio to their stored size
  // no deflate stream reaches: beyond, the entry is refused.
  static constexpr UInt64 kMaxEntryBytes = UInt64(64) << 20;
  static constexpr UInt64 kMaxInflateRatio = 1100;

  // A reader over the named entry's bytes, or nothing when there is no such
  // entry; an entry beyond the limits is a b2x_exception.
  std::shared_ptr<b2x_streamreader> OpenEntry(const std::string& name, UInt64 maxBytes = kMaxEntryBytes);

private:
  std::unique_ptr<Filters::zip::ZipFile> m_zip;
};

}  // namespace kyv

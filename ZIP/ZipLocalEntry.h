#pragma once
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Filters {
namespace zipencode {

// One entry as the writer sees it. The order of the virtual operations is part
// of the interface.
class FileEntry {
public:
  virtual std::string getComment() const = 0;
  virtual UInt32 getCompressedSize() const = 0;
  virtual UInt32 getCrc32() const = 0;
  virtual std::vector<UInt8> getExtraField() const = 0;
  virtual UInt16 getCompressionMethod() const = 0;
  virtual std::string getFileName() const = 0;
  virtual std::string getBaseName() const = 0;
  virtual UInt32 getUncompressedSize() const = 0;
  // Time in the low 16 bits, date in the high 16 bits (MS-DOS format).
  virtual UInt32 getLastModDateTime() const = 0;
  virtual bool isOptionSet() const = 0;
  virtual bool IsDirectory() const = 0;
  virtual void setComment(const std::string& comment) = 0;
  virtual void setCompressedSize(UInt32 size) = 0;
  virtual void setCrc32(UInt32 crc) = 0;
  virtual void setExtraField(const std::vector<UInt8>& extra) = 0;
  virtual void setCompressionMethod(UInt16 method) = 0;
  virtual void setFileName(const std::string& name) = 0;
  virtual void setUncompressedSize(UInt32 size) = 0;
  virtual void setDateTimeToNow() = 0;
  virtual std::unique_ptr<FileEntry> clone() const = 0;
  virtual ~FileEntry() = default;
};

// A local header's fields. A default entry needs version 2.0 to extract and
// has no name and date until setFileName and setDateTimeToNow.
class ZipLocalEntry : public FileEntry {
public:
  std::string getComment() const override { return {}; }
  UInt32 getCompressedSize() const override { return m_compressed_size; }
  UInt32 getCrc32() const override { return m_crc32; }
  std::vector<UInt8> getExtraField() const override { return m_extra_field; }
  UInt16 getCompressionMethod() const override { return m_compression_method; }
  std::string getFileName() const override { return m_file_name; }
  std::string getBaseName() const override;
  UInt32 getUncompressedSize() const override { return m_uncompressed_size; }
  UInt32 getLastModDateTime() const override;
  bool isOptionSet() const override { return m_option; }
  bool IsDirectory() const override;
  void setComment(const std::string&) override {}
  void setCompressedSize(UInt32 size) override { m_compressed_size = size; }
  void setCrc32(UInt32 crc) override { m_crc32 = crc; }
  void setExtraField(const std::vector<UInt8>& extra) override;
  void setCompressionMethod(UInt16 method) override { m_compression_method = method; }
  // The name is written up to its first zero byte; the length counts those bytes.
  void setFileName(const std::string& name) override;
  void setUncompressedSize(UInt32 size) override { m_uncompressed_size = size; }
  // Local time; throws when the calendar time has no local form.
  void setDateTimeToNow() override;
  std::unique_ptr<FileEntry> clone() const override;

  // The MS-DOS time and date of a broken-down local time.
  void setDateTime(const std::tm& local);

  UInt16 getVersionNeeded() const { return m_version_needed; }
  UInt16 getFlags() const { return m_flags; }
  UInt16 getLastModTime() const { return m_last_mod_time; }
  UInt16 getLastModDate() const { return m_last_mod_date; }
  UInt16 getFileNameLength() const { return m_file_name_length; }
  UInt16 getExtraFieldLength() const { return m_extra_field_length; }
  void setVersionNeeded(UInt16 v) { m_version_needed = v; }
  void setFlags(UInt16 f) { m_flags = f; }

protected:
  UInt16 m_version_needed = 20;
  UInt16 m_flags = 0;
  UInt16 m_compression_method = 0;
  UInt16 m_last_mod_time = 0;
  UInt16 m_last_mod_date = 0;
  UInt32 m_crc32 = 0;
  UInt32 m_compressed_size = 0;
  UInt32 m_uncompressed_size = 0;
  UInt16 m_file_name_length = 0;
  UInt16 m_extra_field_length = 0;
  std::string m_file_name;
  std::vector<UInt8> m_extra_field;
  bool m_option = false;
};

// The writer's record of an entry for the central directory.
class CentralDirEntry : public ZipLocalEntry {
public:
  CentralDirEntry() = default;
  explicit CentralDirEntry(const ZipLocalEntry& local) : ZipLocalEntry(local) {}

  std::string getComment() const override { return m_file_comment; }
  void setComment(const std::string& comment) override;
  std::unique_ptr<FileEntry> clone() const override;

  UInt32 getLocalHeaderOffset() const { return m_local_header_offset; }
  void setLocalHeaderOffset(UInt32 offset) { m_local_header_offset = offset; }
  UInt16 getVersionMadeBy() const { return m_version_made_by; }
  UInt16 getFileCommentLength() const { return m_file_comment_length; }
  UInt16 getDiskNumberStart() const { return m_disk_number_start; }
  UInt16 getInternalAttributes() const { return m_internal_attributes; }
  UInt32 getExternalAttributes() const { return m_external_attributes; }

private:
  UInt16 m_version_made_by = 20;
  UInt16 m_file_comment_length = 0;
  UInt16 m_disk_number_start = 0;
  UInt16 m_internal_attributes = 0;
  UInt32 m_external_attributes = 0x81B40000u;
  UInt32 m_local_header_offset = 0;
  std::string m_file_comment;
};

}  // namespace zipencode
}  // namespace Filters
}  // namespace kyv

/*
 * Holds the header fields of one ZIP entry in memory and serves them through the FileEntry
 * interface. The reading constructor takes the fixed fields first, because the two lengths among
 * them say how many bytes of name and extra field follow. CentralDirectoryStructure builds on this
 * class and replaces the operations that differ for a directory record. The setters change only
 * the object; nothing is written back to the archive.
 */
#pragma once
#include "ZIP/FileEntry.h"

namespace kyv {
namespace Filters {
class FilterReader;
namespace zip {

// A local file header, read where the central directory says the entry starts.
class LocalFileHeader : public FileEntry {
public:
  LocalFileHeader() = default;
  // Reads the header at the reader's position; throws when it is cut short or
  // its version is not one this reader knows.
  explicit LocalFileHeader(FilterReader& reader);

  std::string getComment() const override { return {}; }
  UInt64 getCompressedSize() const override { return m_compressed_size; }
  UInt32 getCrc32() const override { return m_crc32; }
  std::vector<UInt8> getExtraField() const override { return m_extra_field; }
  UInt16 getCompressionMethod() const override { return m_compression_method; }
  std::string getFileName() const override { return m_file_name; }
  UInt64 getUncompressedSize() const override { return m_uncompressed_size; }
  UInt16 getLastModTime() const override { return m_last_mod_time; }
  UInt16 getLastModDate() const override { return m_last_mod_date; }
  // A local header has no comment field, so the text is dropped and getComment stays empty.
  void setComment(const std::string&) override {}
  void setCompressedSize(UInt32 size) override { m_compressed_size = size; }
  void setUncompressedSize(UInt32 size) override { m_uncompressed_size = size; }
  void setCrc32(UInt32 crc) override { m_crc32 = crc; }
  // Replaces the bytes and their stored length together, as setFileName does for the name.
  void setExtraField(const std::vector<UInt8>& extra) override;
  void setCompressionMethod(UInt16 method) override { m_compression_method = method; }
  void setLastModTime(UInt16 time) override { m_last_mod_time = time; }
  void setLastModDate(UInt16 date) override { m_last_mod_date = date; }
  // Throws here, since a local header does not store its own position; a directory record does and
  // overrides this.
  UInt64 getLocalHeaderOffset() const override;
  // True when the name ends in a slash, as in "docs/"; an empty name throws.
  bool IsDirectory() const override;
  UInt16 getFileNameLength() const override { return m_file_name_length; }
  UInt16 getExtraFieldLength() const override { return m_extra_field_length; }
  void setFileName(const std::string& name) override;
  void setExtraFieldLength(UInt16 len) override { m_extra_field_length = len; }

  UInt16 getVersionNeeded() const { return m_version_needed; }
  UInt16 getFlags() const { return m_flags; }

protected:
  UInt16 m_version_needed = 0;
  UInt16 m_flags = 0;
  UInt16 m_compression_method = 0;
  UInt16 m_last_mod_time = 0;
  UInt16 m_last_mod_date = 0;
  UInt32 m_crc32 = 0;
  // Wider than the 32-bit field in the file, because a directory record may take its sizes from a
  // Zip64 block.
  UInt64 m_compressed_size = 0;
  UInt64 m_uncompressed_size = 0;
  UInt16 m_file_name_length = 0;
  UInt16 m_extra_field_length = 0;
  std::string m_file_name;
  std::vector<UInt8> m_extra_field;
};

}  // namespace zip
}  // namespace Filters
}  // namespace kyv

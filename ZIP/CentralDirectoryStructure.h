#pragma once
#include "ZIP/LocalFileHeader.h"

namespace kyv {
namespace Filters {
namespace zip {

// A central directory record; sizes and the local header offset come from the
// Zip64 extra block when their 32-bit fields are all ones.
class CentralDirectoryStructure : public LocalFileHeader {
public:
  // Reads the record at the reader's position; a record cut short throws.
  explicit CentralDirectoryStructure(FilterReader& reader);

  std::string getComment() const override { return m_file_comment; }
  std::vector<UInt8> getExtraField() const override { return {}; }
  UInt16 getLastModTime() const override { return 0; }
  UInt16 getLastModDate() const override { return 0; }
  void setComment(const std::string& comment) override;
  UInt64 getLocalHeaderOffset() const override { return m_local_header_offset; }

  UInt16 getVersionMadeBy() const { return m_version_made_by; }

private:
  UInt16 m_version_made_by = 0;
  UInt16 m_file_comment_length = 0;
  UInt16 m_disk_number_start = 0;
  UInt16 m_internal_attributes = 0;
  UInt64 m_local_header_offset = 0;
  std::string m_file_comment;
};

}  // namespace zip
}  // namespace Filters
}  // namespace kyv

#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Filters {
namespace zip {

// One entry of an archive as the reader sees it. The order of the virtual
// operations is part of the interface.
class FileEntry {
public:
  virtual std::string getComment() const = 0;
  virtual UInt64 getCompressedSize() const = 0;
  virtual UInt32 getCrc32() const = 0;
  virtual std::vector<UInt8> getExtraField() const = 0;
  virtual UInt16 getCompressionMethod() const = 0;
  virtual std::string getFileName() const = 0;
  virtual UInt64 getUncompressedSize() const = 0;
  virtual UInt16 getLastModTime() const = 0;
  virtual UInt16 getLastModDate() const = 0;
  virtual void setComment(const std::string& comment) = 0;
  virtual void setCompressedSize(UInt32 size) = 0;
  virtual void setUncompressedSize(UInt32 size) = 0;
  virtual void setCrc32(UInt32 crc) = 0;
  virtual void setExtraField(const std::vector<UInt8>& extra) = 0;
  virtual void setCompressionMethod(UInt16 method) = 0;
  virtual void setLastModTime(UInt16 time) = 0;
  virtual void setLastModDate(UInt16 date) = 0;
  virtual UInt64 getLocalHeaderOffset() const = 0;
  virtual bool IsDirectory() const = 0;
  virtual ~FileEntry() = default;
  virtual UInt16 getFileNameLength() const = 0;
  virtual UInt16 getExtraFieldLength() const = 0;
  virtual void setFileName(const std::string& name) = 0;
  virtual void setExtraFieldLength(UInt16 len) = 0;
};

}  // namespace zip
}  // namespace Filters
}  // namespace kyv

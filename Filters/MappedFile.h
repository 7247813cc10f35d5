#pragma once
#include <memory>

#include "Common/UString.h"
#include "Filters/BufFilter.h"
#include "Filters/MappingManager.h"

namespace kyv {
namespace Filters {

// The read-only, seekable filter through which documents opened from a path
// are read. Readers made with CreateInputIterator share one MappingManager and
// may be used on different threads (each reader by one thread at a time).
class MappedFile : public BufFilter {
public:
  static constexpr UInt32 kBufferSize = 16384;

  // mode 1 opens read-write handles; every other mode read-only ones.
  MappedFile(const UString& path, UInt32 mode = 0);
  ~MappedFile() override;

  const char* GetName() const override { return "MappedFile"; }
  const UString& GetFilePath() const override { return m_path; }
  bool CanSeek() const override { return true; }
  bool IsInputFilter() const override { return true; }
  void Flush() override {}
  void Consume(UInt64 num_bytes) override;
  Int64 Tell() override { return m_pos; }
  void Seek(Int64 offset, SeekOrigin origin) override;
  void SetStreamLength(UInt64 len) override;
  std::unique_ptr<Filter> CreateInputIterator() override;
  UInt32 Process() override;

  // Closes every chunk handle (so that the file can be overwritten) and
  // forgets the size; later reads open the file again and see its new size.
  void ReleaseFileHandles();
  // Learns a new file size after bytes were appended; a size below the one on
  // disk makes the file that long for every reader.
  void SetFileSize(Int64 size);

  MappingManager& GetManager() const { return *m_manager; }

  // With `on`, windows are taken from blocks of the file its manager keeps
  // for all such readers, with no read of the file while the block holds
  // them: a document's objects lie a few hundred bytes apart, and each
  // lookup read a whole window again. The windows are the ones a read of
  // the file would give. Only for a file that nothing writes to while it is
  // read but through its manager (which tells when what was read may have
  // changed). Iterators made later do the same.
  void SetKeepsBlocks(bool on);

private:
  MappedFile(std::shared_ptr<MappingManager> manager, const MappedFile& source);
  Int64 EntireFileSize();

  std::shared_ptr<MappingManager> m_manager;
  Int64 m_pos = 0;
  // Without a stream length set there is no limit, however much is read.
  bool m_has_limit = false;
  UInt64 m_remaining = 0;
  Int64 m_entire_file_size = -1;
  UString m_path;
  bool m_keeps_blocks = false;
  // The block the window points into.
  std::shared_ptr<const MappingManager::FileBlock> m_block;
};

}  // namespace Filters
}  // namespace kyv

#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Filters/BufFilter.h"
#include "Filters/FilterWriter.h"
#include "ZIP/ZipLocalEntry.h"

namespace kyv {
namespace Filters {
namespace zipencode {

// Writes a ZIP archive into a seekable sink: AddEntry, then the entry's bytes
// written into this filter, then the next AddEntry, and Finish at the end.
// Each local header is written before its data and rewritten afterwards with
// the CRC-32 and sizes, so the sink must support Tell and Seek.
class ZIPEncode : public BufFilter {
public:
  explicit ZIPEncode(std::unique_ptr<Filter> sink = nullptr);
  ~ZIPEncode() override;

  const char* GetName() const override { return "ZIPEncode"; }
  const char* GetDecodeName() const override { return "ZIPDecode"; }
  void AttachFilter(Filter* f) override;
  // The sink stays the caller's: it is not destroyed with the writer.
  void AttachNonOwnedFilter(Filter* f);
  // Passes the bytes written so far to the open entry; ends nothing.
  void Flush() override;
  UInt32 Process() override;

  // 0 (stored) or 8 (deflated) for the entries added afterwards.
  void SetMethod(int method);
  void SetCompressionLevel(Int32 level) { m_level = level; }
  void SetArchiveComment(const std::string& comment) { m_comment = comment; }
  void AddEntry(const ZipLocalEntry& entry);
  // Writes the central directory and the end records. Returns where the
  // archive ends when older bytes of the sink lie beyond it (the caller cuts
  // them off), else 0.
  Int64 Finish();

private:
  struct ZState;
  void FinishEntry();
  void FlateFinish();
  void WriteSharedFields(const CentralDirEntry& e);
  void WriteNameAndExtra(const CentralDirEntry& e);
  void WriteLocalHeader(const CentralDirEntry& e);
  // A window of the sink for deflate's output.
  UInt32 SinkRoom(const char* function);

  bool m_owns_sink = true;
  FilterWriter m_writer;
  std::vector<CentralDirEntry> m_entries;
  int m_method = 8;
  int m_entry_method = 8;
  Int32 m_level;
  std::unique_ptr<ZState> m_z;
  UInt32 m_crc = 0;
  bool m_entry_open = false;
  std::string m_comment;
};

}  // namespace zipencode
}  // namespace Filters
}  // namespace kyv

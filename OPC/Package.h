#pragma once
// An Office Open XML package: a ZIP archive of parts with content types,
// relationships and core properties, opened from a stream, changed and
// saved as a ZIP archive again.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Filters/iDataProvider.h"
#include "OPC/NameOrder.h"

namespace kyv {
class SlabAllocator;
namespace Filters {
class FilterWriter;
namespace zip {
class FileEntry;
class ZipFile;
}
}  // namespace Filters
namespace OPC {

class ContentTypes;
class CoreProperties;
class Part;
class Relationships;

// Caps on what one package may inflate to, against archives whose items
// expand without bound. Library settings; the defaults are generous.
struct PackageLimits {
  UInt64 max_item_bytes = UInt64(1) << 30;   // one item, uncompressed
  UInt64 max_total_bytes = UInt64(4) << 30;  // all items read from one package
  // Items larger than ratio_free_bytes may inflate to at most max_ratio times
  // their stored size: real parts compress far less than a bomb. Office XML
  // rarely passes 50 to 1; deflate cannot pass about 1,032 to 1.
  UInt64 max_ratio = 200;
  UInt64 ratio_free_bytes = UInt64(16) << 20;

  static PackageLimits Get();
  static void Set(const PackageLimits& limits);
};

class Package : public Filters::iDataProvider {
public:
  // Conflict modes of AddPart.
  enum : int { kReturnExisting = 0, kFail = 1, kRename = 2, kReplace = 3 };

  Package();
  Package(std::unique_ptr<Filters::Filter> zip, std::shared_ptr<SlabAllocator> alloc);
  Package(const Package& other, bool share_archive);
  ~Package() override;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  std::unique_ptr<Filters::Filter> GetDataForPath(const char* path) override;

  Part* AddPart(StringRef name, StringRef content_type, int mode);
  Part* GetPart(StringRef name) const;
  std::vector<Part*> GetParts() const;
  void RemovePart(Part* part);
  Part* CopyPart(const Part* source, bool share_content, int mode);

  // The decoded bytes of an archive item (or of its interleaved pieces), or null.
  std::unique_ptr<Filters::Filter> OpenStream(StringRef name) const;
  std::unique_ptr<Filters::Filter> GetPartStream(StringRef name) const;

  Relationships* GetRelationships();
  Relationships* GetRelationshipsIfAny() const { return m_rels.get(); }
  std::vector<Relationships*> GetAllRelationships() const;
  CoreProperties* GetCoreProperties();
  ContentTypes& GetContentTypes() { return *m_types; }
  const ContentTypes& GetContentTypes() const { return *m_types; }

  void Save(Filters::FilterWriter& out);
  void RemoveUnreachableParts();

  const std::shared_ptr<SlabAllocator>& GetAllocator() const { return m_alloc; }
  const std::shared_ptr<Filters::zip::ZipFile>& GetArchive() const { return m_archive; }
  // Items skipped while opening, one line each.
  const std::vector<std::string>& GetWarnings() const { return m_warnings; }
  // The archive item of a name: its exact name first, then ignoring ASCII
  // case, as part names compare. Null without one.
  Filters::zip::FileEntry* FindItem(StringRef name) const;

private:
  void Open();
  Part* InsertPart(StringRef name, StringRef content_type);

  std::shared_ptr<Filters::zip::ZipFile> m_archive;
  std::shared_ptr<SlabAllocator> m_alloc;
  std::map<std::string, std::unique_ptr<Part>, NaturalNoCaseOrder> m_parts;
  std::unique_ptr<Relationships> m_rels;
  std::unique_ptr<CoreProperties> m_core;
  std::unique_ptr<ContentTypes> m_types;
  std::vector<std::string> m_warnings;
};

}  // namespace OPC
}  // namespace kyv

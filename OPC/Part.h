#pragma once
// One part of a package: its name (a view of the package's map key), its
// relationship set and a shared reference to its content.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
class SlabAllocator;
namespace Filters {
class Filter;
}
namespace XML {
class ParserRootBase;
}
namespace OPC {

class Package;
class PartContent;
class Relationships;

class Part {
public:
  // Makes the parser root of a part's XML: input, stream name, allocator.
  using RootFactory = std::function<std::unique_ptr<XML::ParserRootBase>(
      std::unique_ptr<Filters::Filter>, StringRef, std::shared_ptr<SlabAllocator>)>;

  Part(Package* package, StringRef name);
  ~Part();
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

  // Accepted unless it holds '[' or ']', ends with '.' or ends with ".rels".
  static bool IsValidName(StringRef name);
  // Names that an unpacking tool could write outside its folder or that no
  // file system takes: no leading '/', empty, "." or ".." segments, '\' or
  // control characters.
  static bool IsSafeName(StringRef name);

  Package* GetPackage() const { return m_package; }
  StringRef GetName() const { return m_name; }
  StringRef GetDirectory() const;
  StringRef GetExtension() const;
  StringRef GetContentType() const;
  std::string RelationshipsPartName() const;

  // Never null: a part without content has the shared empty content.
  PartContent* GetContent() const;
  const std::shared_ptr<PartContent>& GetSharedContent() const { return m_content; }
  bool HasContent() const { return m_content != nullptr; }

  Relationships* GetRelationships();
  Relationships* GetRelationshipsIfAny() const;
  bool HasRelationships() const { return GetRelationshipsIfAny() != nullptr; }
  void SetRelationships(std::unique_ptr<Relationships> rels);

  std::vector<UInt8>& GetWritableBuffer();
  void SetContentFromPackage();
  void SetXMLContent(std::unique_ptr<XML::ParserRootBase> root);
  void SetBytes(const void* data, UInt64 size);
  void SetStream(std::unique_ptr<Filters::Filter> stream);
  void SetContent(std::shared_ptr<PartContent> content) { m_content = std::move(content); }
  void CopyContentFrom(const Part& source, bool share);
  // Equal content types and the same data source.
  bool Equals(const Part& other) const;

  const std::shared_ptr<SlabAllocator>& GetAllocator() const;

  // The parsed tree of the part, parsed once: later calls return the same
  // root, and the raw bytes are released.
  XML::ParserRootBase* GetParsedRoot(const RootFactory& factory);
  XML::ParserRootBase* ParseContent(std::unique_ptr<Filters::Filter> stream, const RootFactory& factory);

private:
  Package* m_package;
  StringRef m_name;
  std::unique_ptr<Relationships> m_rels;
  std::shared_ptr<PartContent> m_content;
};

}  // namespace OPC
}  // namespace kyv

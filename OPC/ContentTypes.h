#pragma once
// The content-type table of "[Content_Types].xml": Defaults by extension,
// Overrides by part name, both matched without regard to ASCII case.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OPC/NameOrder.h"

namespace kyv {
namespace Filters {
class Filter;
class FilterWriter;
}  // namespace Filters
namespace OPC {

class Package;
class Part;

class ContentTypes {
public:
  static constexpr const char* kNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";

  // A null input gives a table holding only the built-in "xml" and "rels".
  explicit ContentTypes(Filters::Filter* input);
  ~ContentTypes();

  StringRef GetContentType(const Part& part) const;
  StringRef GetContentTypeOf(StringRef part_name) const;
  void AddDefault(StringRef extension, StringRef content_type, bool replace);
  void SetPartContentType(const Part& part, StringRef content_type);
  void RemoveOverride(const Part& part);
  void PruneOverrides(const Package& package);
  void Write(Filters::FilterWriter& out) const;
  static StringRef BuiltinContentType(StringRef extension);

private:
  struct Entry {
    bool is_override;
    std::string key;
    std::string content_type;
  };
  void Index(Entry* e);

  std::vector<std::unique_ptr<Entry>> m_entries;  // document order
  std::map<std::string, Entry*, NoCaseOrder> m_defaults;
  std::map<std::string, Entry*, NoCaseOrder> m_overrides;
};

}  // namespace OPC
}  // namespace kyv

#pragma once
// A second Office document whose resources a conversion may use (the
// "ResourceDocPath" option): a Word one serves the fonts it embeds, so that
// a document naming them converts with them though it embeds none.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Filters {
class Filter;
}  // namespace Filters
namespace OOXML {

class iOfficeResourceDoc {
public:
  virtual ~iOfficeResourceDoc() = default;
  // The resource of `name` in the style the flags give; null when there is
  // none.
  virtual std::shared_ptr<const std::vector<UInt8>> GetResource(StringRef name, bool bold, bool italic) const = 0;
  // The provider's name.
  virtual StringRef GetName() const = 0;
};

// The fonts a Word document embeds, under their family name with "|bold"
// and "|italic" appended for the flags that are set.
class DocxResourceDoc final : public iOfficeResourceDoc {
public:
  // Reads the document in `stream` once; throws the Office exceptions of
  // opening a file, and `warn` hears of each font left out.
  DocxResourceDoc(std::unique_ptr<Filters::Filter> stream, const std::function<void(const std::string&)>& warn);
  std::shared_ptr<const std::vector<UInt8>> GetResource(StringRef name, bool bold, bool italic) const override;
  StringRef GetName() const override { return StringRef("DocxEmbeddedFontProvider"); }

private:
  static std::string Key(StringRef name, bool bold, bool italic);
  std::map<std::string, std::shared_ptr<const std::vector<UInt8>>> m_fonts;
};

}  // namespace OOXML
}  // namespace kyv

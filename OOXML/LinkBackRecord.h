#pragma once
// What the Word write-back asks of the record of where flow elements came
// from: the source XML to copy for an element left as it was, and the source
// XML that goes before it.
#include <string>
#include <vector>

namespace kyv {
namespace Layout {
class iContentElement;
}  // namespace Layout
namespace OPC {
class PartContent;
}  // namespace OPC
namespace OOXML {

// The namespaces, prefix and URI, that the root of a written-back document
// declares: source XML copied into it leaves their declarations out.
inline constexpr const char* kWrittenRootNamespaces[][2] = {
    {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
};

class iLinkBackRecord {
public:
  virtual ~iLinkBackRecord() = default;
  // The source elements that stand for `element`, each as XML to go into
  // the written document (declaring the namespaces it uses that the root
  // does not); empty when it has none or it
  // changed after the document was built.
  virtual std::vector<std::string> LinkedSourceXml(const Layout::iContentElement& element) const = 0;
  // Source elements that made no flow element of their own and are written
  // just before `element`.
  virtual std::vector<std::string> LeadingSourceXml(const Layout::iContentElement& element) const = 0;
  // Whether the last source of `first` is directly followed, in the source
  // document, by the first source of `second`: elements copied next to one
  // another then stand as they stood.
  virtual bool SourcesAdjacent(const Layout::iContentElement& first, const Layout::iContentElement& second) const {
    (void)first;
    (void)second;
    return false;
  }
  // Whether the record was read from `content`, the main part's content as
  // it is now: once a write-back has replaced it, the source tree is gone
  // and its relationships may be too.
  virtual bool ReadsFrom(const OPC::PartContent* content) const = 0;
};

}  // namespace OOXML
}  // namespace kyv

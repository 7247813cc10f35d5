#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kyv {
namespace Filters {
class Filter;
}
namespace PDF {

// One element of a small XML document read whole: the library's
// configuration file.
struct XmlElement {
  std::string name;  // UTF-8
  // In document order, UTF-8.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<XmlElement>> children;
};

// Reads the XML document of `input` to its end and returns its root element.
// Throws "XML Parsing error" for a document that is not well-formed, that has
// no root or that nests elements deeper than a few hundred levels.
std::unique_ptr<XmlElement> ReadXmlDocument(Filters::Filter& input);

}  // namespace PDF
}  // namespace kyv

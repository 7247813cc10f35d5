#pragma once
// A small element tree for the package's own XML items (content types,
// relationships, core properties) and the encryption descriptor: element
// and attribute names as namespace URI and local name, attributes in
// document order, the text directly inside each element.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"

namespace kyv {
namespace Filters {
class Filter;
class FilterWriter;
}  // namespace Filters
namespace OPC {

struct XmlAttribute {
  std::string ns;
  std::string name;
  std::string value;
};

struct XmlElement {
  std::string ns;
  std::string name;
  std::vector<XmlAttribute> attributes;
  std::string text;
  std::vector<std::unique_ptr<XmlElement>> children;

  bool Is(StringRef uri, StringRef local) const;
  // The value of the attribute without namespace, or null when absent.
  const std::string* Attribute(StringRef local) const;
  const std::string* Attribute(StringRef uri, StringRef local) const;
  // The first child with that name, or null.
  const XmlElement* Child(StringRef uri, StringRef local) const;
};

// Parses the whole input; the document's root element, or null for an empty
// input. Malformed XML throws "XML parse error: " and the parser's text.
std::unique_ptr<XmlElement> ParseXmlTree(Filters::Filter& input, const char* name);
std::unique_ptr<XmlElement> ParseXmlBytes(const UInt8* data, UInt64 size, const char* name);

// The namespace and local name of the document's root element, reading no
// further than its start tag; false when the input ends before one. XML that
// is malformed before the root throws.
bool ReadRootElementName(Filters::Filter& input, std::string& ns, std::string& local);

// Calls `visit` with the namespace, local name and value of every attribute
// of every element, in document order, without building a tree.
void ForEachAttribute(Filters::Filter& input,
                      const std::function<void(StringRef ns, StringRef name, StringRef value)>& visit);

// XML text escaping for attribute values and character data.
void WriteEscaped(Filters::FilterWriter& out, StringRef text);

}  // namespace OPC
}  // namespace kyv

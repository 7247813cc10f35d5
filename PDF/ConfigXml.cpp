#include "PDF/ConfigXml.h"

#include "Common/Exception.h"
#include "Expat/XMLParser.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace PDF {

namespace {

// Builds the tree from the pull parser's hooks, which see every event; the
// parser itself caps the nesting depth and refuses entity declarations.
class TreeBuilder : public XML::XMLParser {
public:
  explicit TreeBuilder(Filters::FilterReader* reader) : XMLParser(reader, false) {}

  void HandleStartElement(const char* name, const char** attributes) override {
    auto element = std::make_unique<XmlElement>();
    element->name = name;
    for (const char** a = attributes; a && a[0]; a += 2) {
      element->attributes.emplace_back(a[0], a[1] ? a[1] : "");
    }
    XmlElement* raw = element.get();
    if (m_open.empty()) {
      m_root = std::move(element);
    } else {
      m_open.back()->children.push_back(std::move(element));
    }
    m_open.push_back(raw);
  }

  void HandleEndElement(const char*) override {
    if (!m_open.empty()) m_open.pop_back();
  }

  std::unique_ptr<XmlElement> m_root;
  std::vector<XmlElement*> m_open;
};

}  // namespace

std::unique_ptr<XmlElement> ReadXmlDocument(Filters::Filter& input) {
  Filters::FilterReader reader(input);
  TreeBuilder builder(&reader);
  builder.ParseToEnd();
  if (!builder.m_root) KYV_THROW("root != NULL", "XML Parsing error");
  return std::move(builder.m_root);
}

}  // namespace PDF
}  // namespace kyv

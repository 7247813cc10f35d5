#pragma once
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace Filters {

class FilterReader;
class FilterWriter;

// Writes XML text through a FilterWriter as a stream of calls: attributes are
// collected first, then an element is started, written whole or ended. It
// escapes only what it is told to and does not check names. The destructor
// writes nothing and leaves open elements open.
class XMLWriter {
public:
  XMLWriter(FilterWriter& out, bool omit_declaration, bool indent);
  XMLWriter(const XMLWriter&) = delete;
  XMLWriter& operator=(const XMLWriter&) = delete;
  ~XMLWriter();

  // For the next start tag; the attribute added last is written first.
  void AddAttribute(const std::string& name, const std::string& value);
  void StartElement(const std::string& name);
  // An element whose start tag is still open is closed as " />".
  void EndElement();
  void EndAllElements();
  // A complete element whose content is text (escaped when asked).
  void WriteElement(const std::string& name, const std::string& text, bool escape);
  // A complete element whose content is the rest of `content`: hexadecimal
  // (two upper-case digits a byte), escaped text or the bytes unchanged.
  void WriteElement(const std::string& name, FilterReader& content, bool hex, bool escape);

  Int32 GetDepth() const { return m_depth; }

private:
  // Closes an open start tag, indents, writes "<name" and the pending attributes.
  void OpenTag(const std::string& escaped_name);
  void WriteText(const std::string& text);
  void Indent();

  FilterWriter& m_out;
  // Escaped (value, name) pairs in the order of the calls.
  std::vector<std::pair<std::string, std::string>> m_attributes;
  std::deque<std::string> m_elements;  // escaped names of the open elements
  Int32 m_depth = 0;
  bool m_tag_open = false;
  bool m_indent;
};

}  // namespace Filters
}  // namespace kyv

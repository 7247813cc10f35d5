#include "Filters/XMLWriter.h"

#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/detail/XMLEscape.h"

namespace kyv {
namespace Filters {

namespace {
constexpr UInt32 kContentBlock = 4096;
}  // namespace

XMLWriter::XMLWriter(FilterWriter& out, bool omit_declaration, bool indent)
    : m_out(out), m_indent(indent) {
  if (!omit_declaration) m_out.WriteString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
}

XMLWriter::~XMLWriter() = default;

void XMLWriter::WriteText(const std::string& text) {
  m_out.WriteBuffer(text.data(), static_cast<UInt32>(text.size()));
}

void XMLWriter::Indent() {
  if (!m_indent) return;
  m_out.WriteUChar('\n');
  for (Int32 i = 0; i < m_depth; ++i) m_out.WriteUChar('\t');
}

void XMLWriter::AddAttribute(const std::string& name, const std::string& value) {
  m_attributes.emplace_back(detail::EscapeXMLAttribute(value), detail::EscapeXMLText(name));
}

void XMLWriter::OpenTag(const std::string& escaped_name) {
  if (m_tag_open) {
    m_out.WriteUChar('>');
    m_tag_open = false;
  }
  Indent();
  m_out.WriteUChar('<');
  WriteText(escaped_name);
  for (auto it = m_attributes.rbegin(); it != m_attributes.rend(); ++it) {
    m_out.WriteUChar(' ');
    WriteText(it->second);
    m_out.WriteString("=\"");
    WriteText(it->first);
    m_out.WriteUChar('"');
  }
  m_attributes.clear();
}

void XMLWriter::StartElement(const std::string& name) {
  std::string escaped = detail::EscapeXMLText(name);
  OpenTag(escaped);
  m_elements.push_back(std::move(escaped));
  m_tag_open = true;
  ++m_depth;
}

void XMLWriter::EndElement() {
  if (m_elements.empty()) return;
  --m_depth;
  if (m_tag_open) {
    m_out.WriteString(" />");
  } else {
    Indent();
    m_out.WriteString("</");
    WriteText(m_elements.back());
    m_out.WriteUChar('>');
  }
  m_tag_open = false;
  m_elements.pop_back();
}

void XMLWriter::EndAllElements() {
  while (!m_elements.empty()) EndElement();
}

void XMLWriter::WriteElement(const std::string& name, const std::string& text, bool escape) {
  const std::string escaped_name = detail::EscapeXMLText(name);
  OpenTag(escaped_name);
  m_out.WriteUChar('>');
  WriteText(escape ? detail::EscapeXMLText(text) : text);
  m_out.WriteString("</");
  WriteText(escaped_name);
  m_out.WriteUChar('>');
}

void XMLWriter::WriteElement(const std::string& name, FilterReader& content, bool hex,
                             bool escape) {
  const std::string escaped_name = detail::EscapeXMLText(name);
  OpenTag(escaped_name);
  m_out.WriteUChar('>');
  UChar block[kContentBlock];
  detail::XMLTextEscaper escaper;
  std::string escaped;
  for (;;) {
    UInt32 n = content.Read(block, kContentBlock);
    if (n == 0) break;
    if (hex) {
      m_out.WriteHexBuffer(block, n);
    } else if (escape) {
      escaped.clear();
      escaper.Escape(block, n, escaped);
      WriteText(escaped);
    } else {
      m_out.WriteBuffer(block, n);
    }
    if (n < kContentBlock) break;
  }
  if (escape && !hex) {
    escaped.clear();
    escaper.Finish(escaped);
    WriteText(escaped);
  }
  m_out.WriteString("</");
  WriteText(escaped_name);
  m_out.WriteUChar('>');
}

}  // namespace Filters
}  // namespace kyv

/*
 * Gives the part mappings short calls over the XML writer of their part. A mapping calls Start
 * once, writes its content, then calls Finish, which closes the root and flushes. Between the two,
 * each Element needs its own End, because Finish closes a single element. Attributes must follow
 * their Element directly, before text or a child.
 */
#include <cstdio>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/Mappings.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

std::string EscapedText(const std::string& text) {
  std::string out = text;
  Tools::Utils::EscapeControlCharacters(out);
  return out;
}

std::string PasswordHashText(UInt16 hash) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(hash));
  return buf;
}

SpreadsheetPartMapping::SpreadsheetPartMapping(ExcelContext* context, OpenXmlLib::OpenXmlPart* part)
    : m_context(context), m_part(part), m_writer(part->GetXmlWriter()) {
  // The other methods use the writer without a test, so a missing one has to stop here.
  B2X_CHECK_NOT_NULL(m_writer, "m_writer");
}

void SpreadsheetPartMapping::Start(const char* root, bool relationships) {
  m_writer->WriteStartDocument();
  m_writer->WriteStartElement(root);
  m_writer->WriteAttribute("xmlns", kNsMain);
  if (relationships) m_writer->WriteAttribute("xmlns:r", kNsRel);
}

void SpreadsheetPartMapping::Finish() {
  m_writer->WriteEndElement();
  m_writer->WriteEndDocument();
  m_writer->Flush();
}

void SpreadsheetPartMapping::Element(const char* name) { m_writer->WriteStartElement(name); }
void SpreadsheetPartMapping::Attr(const char* name, const std::string& value) { m_writer->WriteAttribute(name, value); }
void SpreadsheetPartMapping::AttrInt(const char* name, Int64 value) {
  m_writer->WriteAttribute(name, std::to_string(value));
}
void SpreadsheetPartMapping::End() { m_writer->WriteEndElement(); }

// Control characters are escaped on this path; Attr hands its value to the writer without that
// step.
void SpreadsheetPartMapping::Text(const std::string& text) { m_writer->WriteString(EscapedText(text)); }

void SpreadsheetPartMapping::TextElement(const char* name, const std::string& text) {
  Element(name);
  // Whitespace at either end needs xml:space, which has to be written before the text because
  // attributes cannot follow content. Whitespace inside the text does not count.
  if (!text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\n' || text.back() == '\n' ||
                        text.front() == '\t' || text.back() == '\t'))
    Attr("xml:space", "preserve");
  if (!text.empty()) Text(text);
  End();
}

std::string GuidText(const std::array<UInt8, 16>& g) {
  char buf[40];
  // The first three groups are printed in reverse byte order: leading bytes 33 22 11 00 give
  // "{00112233-". The result has 38 characters, so the buffer also holds the terminator.
  std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return buf;
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping

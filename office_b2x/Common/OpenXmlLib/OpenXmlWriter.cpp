/*
 * Builds a ZIP archive entry by entry and sends XML calls to a writer bound to the current
 * archive. The working order is Open, then AddPart for an entry, then the XML calls for its
 * content, and Close at the end. The XML writer is made on first use by GetXmlWriter, which the
 * forwarding methods go through, and AddPart drops it so that the next entry starts with a fresh
 * one.
 */
#include "office_b2x/Common/OpenXmlLib/OpenXmlWriter.h"

#include <algorithm>

#include "Filters/Filter.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/TovalisGlue/b2x_zip.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {

OpenXmlWriter::OpenXmlWriter() = default;
OpenXmlWriter::~OpenXmlWriter() = default;

void OpenXmlWriter::Close() {
  // Without an archive there is nothing to finish, so closing a writer that was not opened has no
  // effect.
  if (m_zipWriter) m_zipWriter->Finish();
}

void OpenXmlWriter::WriteStartElement(std::string localName, std::string ns) {
  GetXmlWriter()->WriteStartElement(std::move(localName), std::move(ns));
}

void OpenXmlWriter::WriteStartElement(std::string prefix, std::string localName, std::string ns) {
  GetXmlWriter()->WriteStartElement(std::move(prefix), std::move(localName), std::move(ns));
}

void OpenXmlWriter::WriteEndElement() { GetXmlWriter()->WriteEndElement(); }

void OpenXmlWriter::WriteStartAttribute(std::string prefix, std::string localName, std::string ns) {
  GetXmlWriter()->WriteStartAttribute(prefix, localName, ns);
}

void OpenXmlWriter::EnsureXmlWriter() { GetXmlWriter(); }
void OpenXmlWriter::Flush() { GetXmlWriter()->Flush(); }
void OpenXmlWriter::WriteEndDocument() { GetXmlWriter()->WriteEndDocument(); }
void OpenXmlWriter::WriteStartDocument() { GetXmlWriter()->WriteStartDocument(); }

void OpenXmlWriter::Open() {
  if (m_zipWriter || m_xmlWriter) Close();
  m_zipWriter = std::make_shared<b2x_ZipWriter>();
}

void OpenXmlWriter::AddPart(std::string name) {
  m_xmlWriter.reset();
  // ZIP entry names use forward slashes, so "xl\charts" becomes "xl/charts".
  std::replace(name.begin(), name.end(), '\\', '/');
  B2X_CHECK(m_zipWriter, "m_zipWriter", b2x_msg::kWrongUsage);
  m_zipWriter->AddEntry(name);
}

void OpenXmlWriter::WriteAttribute(std::string localName, std::string value) {
  GetXmlWriter()->WriteAttribute(localName, value);
}

std::shared_ptr<b2x_XmlWriter> OpenXmlWriter::GetXmlWriter() {
  if (!m_xmlWriter) {
    B2X_CHECK(m_zipWriter, "m_zipWriter", b2x_msg::kWrongUsage);
    // The XML writer gets a plain pointer and does not own the archive.
    m_xmlWriter = std::make_shared<b2x_XmlWriter>(m_zipWriter.get());
  }
  return m_xmlWriter;
}

std::unique_ptr<Filters::Filter> OpenXmlWriter::CreateInputIterator() {
  if (!m_zipWriter) B2X_THROW("false", b2x_msg::kWrongUsage);
  return m_zipWriter->CreateInputIterator();
}

}  // namespace OpenXmlLib
}  // namespace b2xtranslator
}  // namespace kyv

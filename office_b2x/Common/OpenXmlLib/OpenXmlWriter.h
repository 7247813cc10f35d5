#pragma once
#include <memory>
#include <string>

#include "Common/Types.h"

namespace kyv {

class b2x_XmlWriter;
class b2x_ZipWriter;

namespace Filters {
class Filter;
}

namespace b2xtranslator {
namespace OpenXmlLib {

// Writes a package's entries into a ZIP archive in memory: one entry at a
// time, XML through a writer over the entry.
class OpenXmlWriter {
public:
  OpenXmlWriter();
  virtual ~OpenXmlWriter();

  virtual void Close();
  virtual void WriteStartElement(std::string localName, std::string ns);
  virtual void WriteStartElement(std::string prefix, std::string localName, std::string ns);
  virtual void WriteEndElement();
  virtual void WriteStartAttribute(std::string prefix, std::string localName, std::string ns);
  virtual void EnsureXmlWriter();
  virtual void Flush();
  virtual void WriteEndDocument();
  virtual void WriteStartDocument();

  void Open();
  void AddPart(std::string name);
  void StartPartEntry(std::string path) { AddPart(std::move(path)); }
  void WriteAttribute(std::string localName, std::string value);
  std::shared_ptr<b2x_XmlWriter> GetXmlWriter();
  b2x_ZipWriter* GetZipWriter() const { return m_zipWriter.get(); }
  std::unique_ptr<Filters::Filter> CreateInputIterator();

private:
  std::shared_ptr<b2x_XmlWriter> m_xmlWriter;
  std::shared_ptr<b2x_ZipWriter> m_zipWriter;
};

}  // namespace OpenXmlLib
}  // namespace b2xtranslator
}  // namespace kyv

#pragma once
#include <memory>
#include <string>
#include <vector>

#include "office_b2x/Common/OfficeDrawing/Record.h"

namespace kyv {

class b2x_XmlDocument;
class b2x_XmlElement;
class b2x_ZipReader;

namespace b2xtranslator {
namespace OfficeDrawing {

// A record whose body is, or holds, XML.
class XmlRecord : public Record {
public:
  using Record::Record;
  std::shared_ptr<b2x_XmlDocument> m_xmlDocument;
  std::shared_ptr<b2x_XmlElement> m_xmlDocumentElement;
};

// XML text as the body.
class XmlStringAtom : public XmlRecord {
public:
  XmlStringAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance);
  std::string_view GetClassName() const override { return "XmlStringAtom"; }
};

// A small Office Open XML package as the body: the package relationships
// name one part, whose XML is the payload. A package that cannot be read
// leaves the record without document element; the reason is reported to the
// diagnostic sink.
class XmlContainer : public XmlRecord {
public:
  XmlContainer(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version, UInt32 instance);
  std::string_view GetClassName() const override { return "XmlContainer"; }

  // The relationships part of a part ("" for the package).
  std::shared_ptr<b2x_XmlDocument> GetRelations(b2x_ZipReader& zip, const std::string& partPath);
  std::shared_ptr<b2x_XmlElement> ExtractDocumentElement(
      b2x_ZipReader& zip, const std::vector<std::shared_ptr<b2x_XmlElement>>& relationships);

  // The package bytes the ZIP reader reads; it lives as long as the reader.
  std::shared_ptr<b2x_streamreader> m_zipSource;
  std::shared_ptr<b2x_ZipReader> m_zipReader;
};

std::string RelationshipsPartName(const std::string& partPath);
// A relationship target as the ZIP entry it names, resolved against the
// source part: "/" starts at the package root, other targets at the source
// part's folder; "." and ".." are resolved.
std::string ResolveRelationshipTarget(const std::string& sourcePartPath, const std::string& target);
// Early DrawingML and PresentationML namespaces as the standard names them.
std::string ReplaceEarlyNamespaces(std::string xml);

}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv

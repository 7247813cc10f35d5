/*
 * Turns the body of a drawing record into parsed XML, either by parsing the body as text or by
 * opening it as a ZIP package and following its one package relationship to the payload part. Both
 * constructors leave their result in the document and document element fields and mark the whole
 * body as consumed. In the package case control runs from the relationships entry through target
 * resolution to the payload entry. A failure on that path is caught and reported, so the record
 * stays but has no document element. Namespace replacement works on plain text and is a separate
 * step for callers.
 */
#include "office_b2x/Common/OfficeDrawing/XmlRecords.h"

#include <tinyxml2.h>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"
#include "office_b2x/TovalisGlue/b2x_zip.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {

namespace {

// Diagnostic code of an embedded package that could not be read.
constexpr Int32 kEmbeddedPackageReport = 2;

// The search resumes behind the inserted text, so a replacement that contains the search text is
// not replaced again. The search text must not be empty, since an empty one matches at every
// position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::shared_ptr<b2x_XmlDocument> LoadEntry(b2x_ZipReader& zip, const std::string& name) {
  std::shared_ptr<b2x_streamreader> entry = zip.OpenEntry(name);
  auto doc = std::make_shared<b2x_XmlDocument>();
  doc->Load(entry.get());  // a missing entry fails the "reader" check
  return doc;
}

}  // namespace

XmlStringAtom::XmlStringAtom(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                             UInt32 instance)
    : XmlRecord(reader, bodySize, typeCode, version, instance) {
  m_xmlDocument = std::make_shared<b2x_XmlDocument>();
  const auto raw = RawData();
  m_xmlDocument->Parse(reinterpret_cast<const char*>(raw.data()), raw.size());
  auto root = m_xmlDocument->RootElement();
  // The root object can exist without wrapping an element, so its inner pointer is tested too.
  // Otherwise the element field stays null.
  if (root && root->m_impl) m_xmlDocumentElement = root;
  m_consumed = m_size;
}

XmlContainer::XmlContainer(b2x_stream& reader, UInt32 bodySize, UInt32 typeCode, UInt32 version,
                           UInt32 instance)
    : XmlRecord(reader, bodySize, typeCode, version, instance) {
  try {
    const auto raw = RawData();
    m_zipSource = std::make_shared<b2x_streamreader>(std::vector<UInt8>(raw.begin(), raw.end()));
    m_zipReader = std::make_shared<b2x_ZipReader>(m_zipSource.get());
    m_xmlDocument = GetRelations(*m_zipReader, "");
    std::vector<std::shared_ptr<b2x_XmlElement>> relationships;
    // The wrappers receive raw pointers into the relationships document, which m_xmlDocument keeps
    // alive while they are in use.
    for (tinyxml2::XMLElement* e = m_xmlDocument->RootElement()->m_impl->FirstChildElement(); e;
         e = e->NextSiblingElement())
      relationships.push_back(std::make_shared<b2x_XmlElement>(e, m_xmlDocument.get()));
    m_xmlDocumentElement = ExtractDocumentElement(*m_zipReader, relationships);
  } catch (const std::exception& e) {
    // The document field may still hold the relationships document after a failure, so the element
    // field is the one that tells whether a payload was found.
    m_xmlDocumentElement.reset();
    Common::ReportToSink(kEmbeddedPackageReport, b2x_msg::kEmbeddedPackageUnusable, e.what());
  }
  // Stands outside the try block, so an unreadable package also counts as consumed.
  m_consumed = m_size;
}

std::shared_ptr<b2x_XmlDocument> XmlContainer::GetRelations(b2x_ZipReader& zip, const std::string& partPath) {
  auto doc = LoadEntry(zip, RelationshipsPartName(partPath));
  auto root = doc->RootElement();
  B2X_CHECK(root->getName() == "Relationships", "root->getName() == \"Relationships\"", b2x_msg::kNotExpectedBang);
  for (tinyxml2::XMLElement* e = root->m_impl->FirstChildElement(); e; e = e->NextSiblingElement())
    B2X_CHECK(std::string(e->Name()) == "Relationship", "root->m_children[i]->getName() == \"Relationship\"",
              b2x_msg::kNotExpectedBang);
  return doc;
}

std::shared_ptr<b2x_XmlElement> XmlContainer::ExtractDocumentElement(
    b2x_ZipReader& zip, const std::vector<std::shared_ptr<b2x_XmlElement>>& relationships) {
  // Zero relationships fail here as well as several, because neither names one payload.
  B2X_CHECK(relationships.size() == 1, "false", b2x_msg::kOneRelationship);
  const char* target = relationships[0]->m_impl->ToElement()->Attribute("Target");
  // The target text belongs to the relationships document, which this assignment lets go. The path
  // is therefore resolved first, and the relationships must not be used afterwards.
  m_xmlDocument = LoadEntry(zip, ResolveRelationshipTarget("", target ? target : ""));
  auto root = m_xmlDocument->RootElement();
  return root && root->m_impl ? root : nullptr;
}

// "ppt/slides/slide1.xml" gives "ppt/slides/_rels/slide1.xml.rels", and the empty path gives
// "_rels/.rels".
std::string RelationshipsPartName(const std::string& partPath) {
  std::string folder, file;
  if (!partPath.empty()) {
    const size_t slash = partPath.find_last_of('/');
    folder = slash == std::string::npos ? "" : partPath.substr(0, slash + 1);
    file = slash == std::string::npos ? partPath : partPath.substr(slash + 1);
    for (char& c : folder)
      if (c == '\\') c = '/';
  }
  return folder + "_rels/" + file + ".rels";
}

// Source "ppt/slides/slide1.xml" with target "../media/image1.png" gives the base "ppt/slides/";
// ".." then removes "slides", which leaves "ppt/media/image1.png". A ".." at the root is dropped.
std::string ResolveRelationshipTarget(const std::string& sourcePartPath, const std::string& target) {
  std::string base;
  if (!target.empty() && target[0] != '/') {
    const size_t slash = sourcePartPath.find_last_of('/');
    if (slash != std::string::npos) base = sourcePartPath.substr(0, slash + 1);
  }
  std::vector<std::string> segments;
  const std::string path = base + target;
  size_t start = 0;
  // A path ending in a slash yields one last empty segment, which is skipped; start then passes
  // the size and the loop ends.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string seg = path.substr(start, end - start);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segments.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& seg : segments) out += (out.empty() ? "" : "/") + seg;
  return out;
}

// Replaces plain text wherever it occurs, not just in namespace declarations, so it has to run
// before the XML is parsed.
std::string ReplaceEarlyNamespaces(std::string xml) {
  ReplaceAll(xml, "http://schemas.openxmlformats.org/drawingml/2006/3/main",
             "http://schemas.openxmlformats.org/drawingml/2006/main");
  ReplaceAll(xml, "http://schemas.openxmlformats.org/presentationml/2006/3/main",
             "http://schemas.openxmlformats.org/presentationml/2006/main");
  return xml;
}

}  // namespace OfficeDrawing
}  // namespace b2xtranslator
}  // namespace kyv

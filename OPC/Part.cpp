/*
 * Works out what a part's name implies and keeps its content behind one replaceable reference. The
 * setters put a new content object in place instead of changing the old one, so another part
 * sharing the old one keeps it. Parsing leads from the content's stream through the caller's
 * factory to a tree, which then becomes the content. The name is a view of the key in the
 * package's map, so a part is valid only as long as its entry there.
 */
#include "OPC/Part.h"

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "OPC/ContentTypes.h"
#include "OPC/Package.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"
#include "XMLParserGen/ParserRootBase.h"

namespace kyv {
namespace OPC {

Part::Part(Package* package, StringRef name) : m_package(package), m_name(name) {}
Part::~Part() = default;

bool Part::IsValidName(StringRef name) {
  for (char c : name) {
    if (c == '[' || c == ']') return false;
  }
  return !name.EndsWith('.') && !name.EndsWith(StringRef(".rels"));
}

bool Part::IsSafeName(StringRef name) {
  if (!name.StartsWith('/')) return false;
  UInt32 segment_start = 1;
  // Runs one step past the end so that the last segment is checked too. In "/a//b" the second
  // slash closes an empty segment, and "/" alone or a trailing '/' fails the same way.
  for (UInt32 i = 1; i <= name.Size(); ++i) {
    if (i < name.Size()) {
      // As unsigned values, bytes from 0x80 up, as in UTF-8 names, are not mistaken for control
      // characters.
      const unsigned char c = static_cast<unsigned char>(name[i]);
      if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
      if (c != '/') continue;
    }
    const StringRef segment = name.SubStr(static_cast<Int32>(segment_start), i - segment_start);
    if (segment.IsEmpty() || segment.Equals(StringRef(".")) || segment.Equals(StringRef(".."))) {
      return false;
    }
    segment_start = i + 1;
  }
  return true;
}

StringRef Part::GetDirectory() const {
  for (UInt32 i = m_name.Size(); i > 0; --i) {
    if (m_name[i - 1] == '/') return m_name.SubStr(0, i);
  }
  return StringRef("./");
}

StringRef Part::GetExtension() const {
  if (m_name.EndsWith('.') || m_name.EndsWith('/')) return {};
  UInt32 lead = 0;
  while (lead < m_name.Size() && m_name[lead] == '.') ++lead;
  // "/word/document.xml" gives "xml", without the dot. A '/' met before any dot means that the
  // last segment has no extension.
  for (UInt32 i = m_name.Size(); i > lead; --i) {
    const char c = m_name[i - 1];
    if (c == '/' || c == '\\') return {};
    if (c == '.') return m_name.SubStr(static_cast<Int32>(i));
  }
  return {};
}

StringRef Part::GetContentType() const { return m_package->GetContentTypes().GetContentType(*this); }

// "/word/document.xml" gives "/word/_rels/document.xml.rels".
std::string Part::RelationshipsPartName() const {
  const StringRef dir = GetDirectory();
  StringRef file = m_name;
  for (UInt32 i = m_name.Size(); i > 0; --i) {
    if (m_name[i - 1] == '/') {
      file = m_name.SubStr(static_cast<Int32>(i));
      break;
    }
  }
  if (m_name.EndsWith('/')) file = StringRef(".");
  std::string out = dir.ToStdString();
  out += "_rels/";
  out.append(file.Data() ? file.Data() : "", file.Size());
  out += ".rels";
  return out;
}

PartContent* Part::GetContent() const {
  return m_content ? m_content.get() : EmptyPartContent::Shared().get();
}

Relationships* Part::GetRelationships() {
  if (!m_rels) m_rels = std::make_unique<Relationships>(m_package, this);
  return m_rels.get();
}

// An empty set reads as none, so it is neither saved nor copied.
Relationships* Part::GetRelationshipsIfAny() const {
  return m_rels && m_rels->Count() != 0 ? m_rels.get() : nullptr;
}

void Part::SetRelationships(std::unique_ptr<Relationships> rels) { m_rels = std::move(rels); }

// Works for content that supports GetBuffer; the base class version throws. A part without content
// gets an empty byte array first.
std::vector<UInt8>& Part::GetWritableBuffer() {
  if (!m_content) m_content = std::make_shared<ByteArrayPartContent>();
  return m_content->GetBuffer();
}

void Part::SetContentFromPackage() { m_content = std::make_shared<BasePackagePartContent>(this); }

void Part::SetXMLContent(std::unique_ptr<XML::ParserRootBase> root) {
  m_content = std::make_shared<XMLPartContent>(std::move(root));
}

void Part::SetBytes(const void* data, UInt64 size) {
  m_content = std::make_shared<ByteArrayPartContent>(data, size);
}

void Part::SetStream(std::unique_ptr<Filters::Filter> stream) {
  if (!stream) {
    m_content.reset();
    return;
  }
  m_content = std::make_shared<FilterPartContent>(std::move(stream));
}

void Part::CopyContentFrom(const Part& source, bool share) {
  const std::shared_ptr<PartContent>& content = source.m_content;
  // Both parts then hold the same object. Content read from the package is excepted, because it
  // refers to its own part by pointer and would depend on the life of the source.
  if (share && content && !content->IsPackageContent()) {
    m_content = content;
    return;
  }
  // The same name in the same archive leads to the same item, so the copy can read it for itself.
  // Otherwise the bytes are copied into memory below.
  if (share && content && content->IsPackageContent() && m_name.Equals(source.m_name) &&
      m_package->GetArchive() && m_package->GetArchive() == source.m_package->GetArchive()) {
    SetContentFromPackage();
    return;
  }
  m_content = std::make_shared<FilterPartContent>(SerializeToMemory(*source.GetContent()));
}

// Compares where the data comes from, not the bytes: two separate byte arrays with equal contents
// are unequal, while two parts without content are equal if their types match.
bool Part::Equals(const Part& other) const {
  if (!GetContentType().Equals(other.GetContentType())) return false;
  if (m_content == other.m_content) return true;
  if (!m_content || !other.m_content || !m_content->IsPackageContent()) return false;
  return other.m_content->IsPackageContent() && m_package->GetArchive() &&
         m_package->GetArchive() == other.m_package->GetArchive() && m_name.Equals(other.m_name);
}

const std::shared_ptr<SlabAllocator>& Part::GetAllocator() const { return m_package->GetAllocator(); }

XML::ParserRootBase* Part::GetParsedRoot(const RootFactory& factory) {
  if (m_content) {
    if (XML::ParserRootBase* root = m_content->GetXMLRoot()) return root;
  }
  return ParseContent(GetContent()->GetStream(), factory);
}

XML::ParserRootBase* Part::ParseContent(std::unique_ptr<Filters::Filter> stream, const RootFactory& factory) {
  // Noted first, as the stream is moved away in the next statement. Without input the factory's
  // root is installed unparsed.
  const bool has_input = stream != nullptr;
  std::unique_ptr<XML::ParserRootBase> root = factory(std::move(stream), m_name, GetAllocator());
  XML::ParserRootBase* raw = root.get();
  // A part that fails to parse keeps its bytes.
  if (has_input) raw->Parse(-1);
  // Comes after Parse, so an exception there leaves m_content unchanged. The content now owns the
  // root, and the returned pointer is valid only as long as it does.
  SetXMLContent(std::move(root));
  return raw;
}

}  // namespace OPC
}  // namespace kyv

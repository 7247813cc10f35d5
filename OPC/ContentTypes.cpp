#include "OPC/ContentTypes.h"

#include <unordered_map>

#include "Filters/Filter.h"
#include "Filters/FilterWriter.h"
#include "OPC/Package.h"
#include "OPC/Part.h"
#include "OPC/XmlTree.h"

namespace kyv {
namespace OPC {

ContentTypes::ContentTypes(Filters::Filter* input) {
  std::unique_ptr<XmlElement> root;
  if (input) root = ParseXmlTree(*input, "/[Content_Types].xml");
  // A foreign root element is replaced: appending a second root would make
  // the saved item no XML at all.
  if (root && root->Is(kNamespace, "Types")) {
    for (const auto& child : root->children) {
      const bool is_default = child->Is(kNamespace, "Default");
      if (!is_default && !child->Is(kNamespace, "Override")) continue;
      auto e = std::make_unique<Entry>();
      e->is_override = !is_default;
      const std::string* key = child->Attribute(is_default ? "Extension" : "PartName");
      const std::string* type = child->Attribute("ContentType");
      if (key) e->key = *key;
      if (type) e->content_type = *type;
      m_entries.push_back(std::move(e));
      Index(m_entries.back().get());
    }
  }
  AddDefault("xml", "application/xml", false);
  AddDefault("rels", "application/vnd.openxmlformats-package.relationships+xml", false);
}

ContentTypes::~ContentTypes() = default;

void ContentTypes::Index(Entry* e) {
  auto& map = e->is_override ? m_overrides : m_defaults;
  map[e->key] = e;
}

StringRef ContentTypes::GetContentTypeOf(StringRef part_name) const {
  auto o = m_overrides.find(part_name);
  if (o != m_overrides.end()) return o->second->content_type;
  // The extension of the name's last segment.
  StringRef ext;
  if (!part_name.EndsWith('.') && !part_name.EndsWith('/')) {
    UInt32 lead = 0;
    while (lead < part_name.Size() && part_name[lead] == '.') ++lead;
    for (UInt32 i = part_name.Size(); i > lead; --i) {
      const char c = part_name[i - 1];
      if (c == '/' || c == '\\') break;
      if (c == '.') {
        ext = part_name.SubStr(static_cast<Int32>(i));
        break;
      }
    }
  }
  if (ext.IsEmpty()) return {};
  auto d = m_defaults.find(ext);
  return d != m_defaults.end() ? StringRef(d->second->content_type) : StringRef();
}

StringRef ContentTypes::GetContentType(const Part& part) const { return GetContentTypeOf(part.GetName()); }

void ContentTypes::AddDefault(StringRef extension, StringRef content_type, bool replace) {
  auto it = m_defaults.find(extension);
  if (it != m_defaults.end() && !replace) return;
  if (it == m_defaults.end()) {
    auto e = std::make_unique<Entry>();
    e->is_override = false;
    e->key = extension.ToStdString();
    m_entries.push_back(std::move(e));
    it = m_defaults.emplace(extension.ToStdString(), m_entries.back().get()).first;
  }
  it->second->key = extension.ToStdString();
  it->second->content_type = content_type.ToStdString();
}

void ContentTypes::SetPartContentType(const Part& part, StringRef content_type) {
  const StringRef current = GetContentType(part);
  if (!content_type.IsEmpty() && content_type.Equals(current)) return;
  if (content_type.IsEmpty() && !current.IsEmpty()) return;
  std::string type = content_type.ToStdString();
  if (content_type.IsEmpty()) {
    const StringRef ext = part.GetExtension();
    const StringRef builtin = BuiltinContentType(ext);
    if (!builtin.IsEmpty()) {
      AddDefault(ext, builtin, false);
      return;
    }
    type = "application/octet-stream";
  }
  auto it = m_overrides.find(part.GetName());
  if (it == m_overrides.end()) {
    auto e = std::make_unique<Entry>();
    e->is_override = true;
    m_entries.push_back(std::move(e));
    it = m_overrides.emplace(part.GetName().ToStdString(), m_entries.back().get()).first;
  }
  it->second->key = part.GetName().ToStdString();
  it->second->content_type = std::move(type);
}

void ContentTypes::RemoveOverride(const Part& part) {
  auto it = m_overrides.find(part.GetName());
  if (it == m_overrides.end()) return;
  Entry* e = it->second;
  m_overrides.erase(it);
  for (auto i = m_entries.begin(); i != m_entries.end(); ++i) {
    if (i->get() == e) {
      m_entries.erase(i);
      break;
    }
  }
}

void ContentTypes::PruneOverrides(const Package& package) {
  for (size_t i = m_entries.size(); i-- > 0;) {
    Entry* e = m_entries[i].get();
    if (!e->is_override || package.GetPart(e->key)) continue;
    auto it = m_overrides.find(e->key);
    if (it != m_overrides.end()) m_overrides.erase(it);
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void ContentTypes::Write(Filters::FilterWriter& out) const {
  out.WriteString("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
  out.WriteString("<Types xmlns=\"");
  out.WriteString(kNamespace);
  out.WriteString("\">");
  for (const auto& e : m_entries) {
    out.WriteString(e->is_override ? "<Override PartName=\"" : "<Default Extension=\"");
    WriteEscaped(out, e->key);
    out.WriteString("\" ContentType=\"");
    WriteEscaped(out, e->content_type);
    out.WriteString("\"/>");
  }
  out.WriteString("</Types>");
  out.Flush();
}

StringRef ContentTypes::BuiltinContentType(StringRef extension) {
  static const std::unordered_map<std::string_view, const char*> table = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},  {"jp2", "image/jp2"},
      {"tiff", "image/tiff"}, {"gif", "image/gif"},     {"bmp", "image/bmp"},    {"wmf", "image/x-wmf"},
      {"emf", "image/x-emf"}, {"svg", "image/svg+xml"}, {"txt", "text/plain"},
  };
  auto it = table.find(extension.ToStringView());
  return it != table.end() ? StringRef(it->second) : StringRef();
}

}  // namespace OPC
}  // namespace kyv

#include "OPC/CoreProperties.h"

#include "OPC/XmlTree.h"

namespace kyv {
namespace OPC {

namespace {

std::string TextOf(const XmlElement* core, const char* local) {
  const XmlElement* e = core ? core->Child(CoreProperties::kDublinCore, local) : nullptr;
  return e ? e->text : std::string();
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

CoreProperties::CoreProperties(const XmlElement* core)
    : m_title(TextOf(core, "title")),
      m_creator(TextOf(core, "creator")),
      m_subject(TextOf(core, "subject")),
      m_description(TextOf(core, "description")) {
  const XmlElement* keywords = core ? core->Child(kNamespace, "keywords") : nullptr;
  if (!keywords) return;
  for (const auto& child : keywords->children) {
    if (child->Is(kNamespace, "value")) m_keywords.push_back(child->text);
  }
  if (m_keywords.empty()) {
    std::string text = Trimmed(keywords->text);
    if (!text.empty()) m_keywords.push_back(std::move(text));
  }
}

std::vector<StringRef> CoreProperties::GetKeywords() const {
  std::vector<StringRef> out;
  for (const std::string& k : m_keywords) out.emplace_back(k);
  return out;
}

}  // namespace OPC
}  // namespace kyv

#include "OOXML/Common/WordWriteBackNumbering.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>
#include <string_view>

#include "Common/XMLUtils.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "OOXML/Common/WordPropertyWriters.h"
#include "OOXML/Common/WordWriteBack.h"
#include "OOXML/LinkBackRecord.h"
#include "OPC/Part.h"
#include "OPC/PartContent.h"
#include "OPC/Relationships.h"

namespace kyv {
namespace OOXML {
namespace {

constexpr const char* kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Word numbers levels 0 to 8.
constexpr Int32 kLevels = 9;

std::string Attr(const std::string& text) { return Common::EscapeForXMLAttribute(text); }

// A top-level child of the part's root: where its start tag begins and
// where the element ends, with its local name and start tag.
struct TopChild {
  size_t start = 0, end = 0;
  std::string local_name, tag;
};

// The root's children, and where the root's end tag starts (npos when the
// text has no root element or it does not end).
// `empty_root` tells whether the root is an empty element, which is no
// part to add to but one to make anew.
std::vector<TopChild> TopChildren(const std::string& xml, size_t& root_end, std::string* root_tag = nullptr,
                                  bool* empty_root = nullptr) {
  std::vector<TopChild> out;
  root_end = std::string::npos;
  if (empty_root != nullptr) *empty_root = false;
  size_t at = 0;
  // The root's start tag: the first element.
  for (;;) {
    at = xml.find('<', at);
    if (at == std::string::npos || at + 1 >= xml.size()) return out;
    if (xml[at + 1] != '?' && xml[at + 1] != '!') break;
    const size_t close = xml.find(xml[at + 1] == '?' ? "?>" : ">", at);
    if (close == std::string::npos) return out;
    at = close + 1;
  }
  size_t tag_end = Common::XMLTagEnd(xml, at);
  if (tag_end != std::string::npos && xml[tag_end - 1] == '/' && empty_root != nullptr) *empty_root = true;
  if (tag_end == std::string::npos || xml[tag_end - 1] == '/') return out;
  if (root_tag != nullptr) *root_tag = xml.substr(at, tag_end + 1 - at);
  at = tag_end + 1;
  Int32 depth = 0;
  TopChild current;
  while (at < xml.size()) {
    const size_t lt = xml.find('<', at);
    if (lt == std::string::npos || lt + 1 >= xml.size()) return out;
    if (xml.compare(lt, 4, "<!--") == 0) {
      const size_t close = xml.find("-->", lt);
      if (close == std::string::npos) return out;
      at = close + 3;
      continue;
    }
    if (xml[lt + 1] == '?' || xml[lt + 1] == '!') {
      const size_t close = xml.find('>', lt);
      if (close == std::string::npos) return out;
      at = close + 1;
      continue;
    }
    tag_end = Common::XMLTagEnd(xml, lt);
    if (tag_end == std::string::npos) return out;
    const bool closing = xml[lt + 1] == '/';
    const bool empty = !closing && xml[tag_end - 1] == '/';
    if (closing) {
      if (depth == 0) {
        root_end = lt;
        return out;
      }
      if (--depth == 0) {
        current.end = tag_end + 1;
        out.push_back(current);
      }
    } else {
      if (depth == 0) {
        current = TopChild();
        current.start = lt;
        current.tag = xml.substr(lt, tag_end + 1 - lt);
        size_t name_end = lt + 1;
        while (name_end < tag_end && xml[name_end] != ' ' && xml[name_end] != '/' && xml[name_end] != '\t' &&
               xml[name_end] != '\r' && xml[name_end] != '\n')
          ++name_end;
        std::string name = xml.substr(lt + 1, name_end - lt - 1);
        const size_t colon = name.find(':');
        current.local_name = colon == std::string::npos ? name : name.substr(colon + 1);
        if (empty) {
          current.end = tag_end + 1;
          out.push_back(current);
        }
      }
      if (!empty) ++depth;
    }
    at = tag_end + 1;
  }
  return out;
}

// The value of the attribute whose local name is `name` in a start tag.
std::optional<Int64> NumberAttribute(const std::string& tag, std::string_view name) {
  for (size_t at = tag.find(name); at != std::string::npos; at = tag.find(name, at + 1)) {
    if (at == 0 || (tag[at - 1] != ':' && tag[at - 1] != ' ')) continue;
    size_t i = at + name.size();
    if (i + 1 >= tag.size() || tag[i] != '=' || (tag[i + 1] != '"' && tag[i + 1] != '\'')) continue;
    char* end = nullptr;
    const long long v = std::strtoll(tag.c_str() + i + 2, &end, 10);
    if (end == tag.c_str() + i + 2) return std::nullopt;
    return static_cast<Int64>(v);
  }
  return std::nullopt;
}

}  // namespace

std::string WriteNumberingLevel(Layout::SimpleFlowDocument& doc, const Layout::iListStyle::iLevel& level, Int32 index) {
  std::string out = "<w:lvl w:ilvl=\"" + std::to_string(index) + "\"><w:start w:val=\"" +
                    std::to_string(level.GetNumberingStart()) + "\"/>";
  const bool ordered = level.IsOrdered();
  // A format Word has no token for is numbered in decimal.
  std::string format = ordered ? ToWordNumberFormat(level.GetNumberFormat()) : std::string("bullet");
  if (format.empty()) format = "decimal";
  out += "<w:numFmt w:val=\"" + format + "\"/>";
  // A level restarts after the level above it unless it says otherwise.
  const Int32 restart = level.GetRestartLevel();
  if (restart + 1 < index) out += "<w:lvlRestart w:val=\"" + std::to_string(restart + 1) + "\"/>";
  if (ordered && level.IsLegalNumFormat()) out += "<w:isLgl/>";
  const StringRef separator = level.GetSeparator();
  out += std::string("<w:suff w:val=\"") +
         (separator == StringRef("\t") ? "tab" : separator == StringRef(" ") ? "space" : "nothing") + "\"/>";
  UInt32 count = 0;
  const Layout::iListStyle::iLevel::FormatPart* parts = level.GetFormatParts(&count);
  std::string text;
  for (UInt32 i = 0; i < count; ++i) {
    // An unordered level shows its literal only.
    if (parts[i].level >= 0 && ordered) {
      text += '%';
      text += std::to_string(parts[i].level + 1);
    }
    text.append(parts[i].text.Data(), parts[i].text.Size());
  }
  // A bullet level without a pattern shows the layout's default bullet; an
  // ordered one its own number and a full stop.
  if (!ordered && text.empty()) text = "\xE2\x80\xA2";
  if (ordered && count == 0) text = "%" + std::to_string(std::clamp<Int32>(index, 0, kLevels - 1) + 1) + ".";
  out += "<w:lvlText w:val=\"" + Attr(text) + "\"/>";
  if (level.GetJustification() != 1) {
    const UInt8 j = level.GetJustification();
    out += std::string("<w:lvlJc w:val=\"") + (j == 2 ? "right" : j == 3 ? "center" : "left") + "\"/>";
  }
  const Layout::iParagraphStyle* ps = level.GetParagraphStyle().Resolve();
  const Layout::iParagraphStyle* base = doc.GetDefaultParagraphStyle();
  if (ps != nullptr && base != nullptr && ps != base) {
    const std::string paragraph = WriteParagraphProperties(*ps, *base);
    if (!paragraph.empty()) out += "<w:pPr>" + paragraph + "</w:pPr>";
    const std::string run = WriteRunPropertyDifferences(*ps, *base);
    if (!run.empty()) out += "<w:rPr>" + run + "</w:rPr>";
  }
  return out + "</w:lvl>";
}

OPC::Part* NumberingWriter::SourcePart() const {
  OPC::Relationships* rels = m_main.GetRelationshipsIfAny();
  return rels != nullptr ? rels->GetPartByType(OPC::Relationships::Query::ByTypeSuffix("/numbering")) : nullptr;
}

void NumberingWriter::Load() {
  if (m_loaded) return;
  m_loaded = true;
  if (OPC::Part* part = SourcePart()) m_text = ReadPartText(*part);
  size_t root_end = 0;
  bool empty_root = false;
  const std::vector<TopChild> children = TopChildren(m_text, root_end, nullptr, &empty_root);
  // A part whose children cannot be told apart is left as it is, and new
  // lists go without numbering rather than name definitions it lacks. An
  // empty root holds nothing to keep: the part is made anew.
  m_usable = m_text.empty() || root_end != std::string::npos || empty_root;
  for (const TopChild& c : children) {
    if (c.local_name == "num") {
      if (auto id = NumberAttribute(c.tag, "numId")) {
        m_largest_num = std::max(m_largest_num, *id);
        m_source_nums[*id] = m_text.substr(c.start, c.end - c.start);
      }
    } else if (c.local_name == "abstractNum") {
      if (auto id = NumberAttribute(c.tag, "abstractNumId")) m_largest_abstract = std::max(m_largest_abstract, *id);
    }
  }
}

Int32 NumberingWriter::NewListNumId(const Layout::SimpleList& list) {
  auto known = m_new_lists.find(list.GetId());
  if (known != m_new_lists.end()) return known->second;
  Load();
  // Ids come after the largest ones the part holds; past the int range
  // there are none left.
  if (!m_usable || m_largest_num >= 0x7FFFFFFF || m_largest_abstract >= 0x7FFFFFFF) return 0;
  const Int32 num = static_cast<Int32>(++m_largest_num);
  const Int32 abstract = static_cast<Int32>(++m_largest_abstract);
  const Layout::iListStyle* style = list.GetListStyle().Resolve();
  // Every level is defined, as Word defines them: an item of the list may
  // go deeper later than the first one that named it.
  std::string levels;
  for (Int32 i = 0; i < kLevels; ++i) {
    if (style != nullptr && i < static_cast<Int32>(style->GetLevelCount())) {
      levels += WriteNumberingLevel(m_doc, style->GetLevel(i), i);
    } else {
      Layout::SimpleListStyleLevel plain(i);
      plain.SetOrdered(true);
      plain.AddFormatPart(i, StringRef("."));
      levels += WriteNumberingLevel(m_doc, plain, i);
    }
  }
  m_abstracts += "<w:abstractNum w:abstractNumId=\"" + std::to_string(abstract) + "\">" + levels + "</w:abstractNum>";
  m_nums += "<w:num w:numId=\"" + std::to_string(num) + "\"><w:abstractNumId w:val=\"" + std::to_string(abstract) +
            "\"/></w:num>";
  m_new_lists.emplace(list.GetId(), num);
  m_new_abstracts.emplace(list.GetId(), abstract);
  return num;
}

Int32 NumberingWriter::RestartNumId(const Layout::SimpleList& list, Int32 level, std::optional<Int32> start_at) {
  Load();
  const Int32 source = m_link_back != nullptr ? m_link_back->ListNumbering(list.GetId()) : 0;
  Int64 abstract = -1;
  // The levels the list's instance overrides with levels of its own, kept
  // in the new one; the starts it overrides are left out, or they would
  // restart those levels too.
  std::map<Int64, std::string> levels;
  if (source != 0) {
    auto it = m_source_nums.find(source);
    if (it == m_source_nums.end()) return 0;
    const std::string& num = it->second;
    size_t end = 0;
    for (const TopChild& c : TopChildren(num, end)) {
      if (c.local_name == "abstractNumId") {
        if (auto v = NumberAttribute(c.tag, "val")) abstract = *v;
      } else if (c.local_name == "lvlOverride") {
        const std::optional<Int64> ilvl = NumberAttribute(c.tag, "ilvl");
        if (!ilvl || *ilvl < 0 || *ilvl >= kLevels) continue;
        const std::string xml = num.substr(c.start, c.end - c.start);
        size_t inner_end = 0;
        for (const TopChild& o : TopChildren(xml, inner_end))
          if (o.local_name == "lvl") levels[*ilvl] = xml.substr(o.start, o.end - o.start);
      }
    }
  } else {
    if (NewListNumId(list) == 0) return 0;
    abstract = m_new_abstracts[list.GetId()];
  }
  if (abstract < 0 || !m_usable || m_largest_num >= 0x7FFFFFFF) return 0;
  const Layout::iListStyle* style = list.GetListStyle().Resolve();
  const Int32 start = start_at ? *start_at
                     : style != nullptr && level < static_cast<Int32>(style->GetLevelCount())
                         ? style->GetLevel(level).GetNumberingStart()
                         : 1;
  levels.try_emplace(level);
  const Int32 num = static_cast<Int32>(++m_largest_num);
  m_nums += "<w:num w:numId=\"" + std::to_string(num) + "\"><w:abstractNumId w:val=\"" + std::to_string(abstract) + "\"/>";
  for (const auto& [i, lvl] : levels) {
    m_nums += "<w:lvlOverride w:ilvl=\"" + std::to_string(i) + "\">";
    if (i == level) m_nums += "<w:startOverride w:val=\"" + std::to_string(start) + "\"/>";
    m_nums += lvl + "</w:lvlOverride>";
  }
  m_nums += "</w:num>";
  return num;
}

void NumberingWriter::PlanRestarts(const Layout::iContentElement& root) {
  // The instance each flow list's items name since its last restart, and
  // the level that restarted.
  std::map<Int32, std::pair<Int32, Int32>> current;
  std::vector<const Layout::iContentElement*> work{&root};
  while (!work.empty()) {
    const Layout::iContentElement* e = work.back();
    work.pop_back();
    if (const auto* p = dynamic_cast<const Layout::SimpleParagraph*>(e)) {
      const Layout::ListItemInfo* item = p->GetListItemInfo();
      if (item != nullptr && item->list != nullptr) {
        const Int32 id = item->list->GetId();
        const Int32 level = std::clamp<Int32>(item->level, 0, kLevels - 1);
        auto at = current.find(id);
        // A story planned already (a note met twice) keeps its plan.
        if (item->restart && m_assigned.count(p) == 0) {
          const Int32 num = RestartNumId(*item->list, level, item->restart_at);
          if (num != 0) current[id] = {num, level}, m_assigned[p] = num;
          else if (at != current.end()) current.erase(at);
        } else if (at != current.end()) {
          if (level < at->second.second) current.erase(at);
          else m_assigned[p] = at->second.first;
        }
      }
    }
    // Children go on in reverse, so that they are met in document order.
    if (const Layout::iContentNode* node = e->AsContentNode()) {
      const size_t first = work.size();
      for (const Layout::iContentElement* c = node->FirstChild(); c != nullptr; c = c->GetNextSibling()) work.push_back(c);
      std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
    }
  }
}

Int32 NumberingWriter::AssignedNum(const Layout::SimpleParagraph& p) const {
  auto it = m_assigned.find(&p);
  return it != m_assigned.end() ? it->second : 0;
}

bool NumberingWriter::Renumbers(const Layout::iContentElement& e) const {
  if (m_assigned.empty()) return false;
  std::vector<const Layout::iContentElement*> work{&e};
  while (!work.empty()) {
    const Layout::iContentElement* c = work.back();
    work.pop_back();
    if (const auto* p = dynamic_cast<const Layout::SimpleParagraph*>(c); p != nullptr && m_assigned.count(p) != 0) return true;
    if (const Layout::iContentNode* node = c->AsContentNode())
      for (const Layout::iContentElement* k = node->FirstChild(); k != nullptr; k = k->GetNextSibling()) work.push_back(k);
  }
  return false;
}

std::string NumberingWriter::NumberingProperties(const Layout::SimpleParagraph& p, const std::string& style_name) {
  const Layout::ListItemInfo* item = p.GetListItemInfo();
  const Layout::SimpleList* list = item != nullptr ? item->list : nullptr;
  const Int32 level = item != nullptr ? std::clamp<Int32>(item->level, 0, kLevels - 1) : 0;
  // The instance the list was read from, if any.
  const Int32 source_num = list != nullptr && m_link_back != nullptr ? m_link_back->ListNumbering(list->GetId()) : 0;
  Int32 style_num = 0, style_level = 0;
  const bool styled = m_link_back != nullptr && m_link_back->StyleNumbering(style_name, style_num, style_level);
  if (const Int32 assigned = AssignedNum(p); assigned != 0 && list != nullptr)
    return "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" + std::to_string(assigned) +
           "\"/></w:numPr>";
  if (list == nullptr) {
    if (!styled || style_num == 0) return std::string();
    return "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"0\"/></w:numPr>";
  }
  if (source_num != 0 && styled && style_num == source_num && style_level == level) return std::string();
  const Int32 num = source_num != 0 ? source_num : NewListNumId(*list);
  if (num == 0) return std::string();
  return "<w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" + std::to_string(num) +
         "\"/></w:numPr>";
}

std::string NumberingWriter::PartText() const { return AddNumberingDefinitions(m_text, m_abstracts, m_nums); }

std::string AddNumberingDefinitions(const std::string& text, const std::string& abstracts, const std::string& nums) {
  size_t root_end = std::string::npos;
  std::string root_tag;
  const std::vector<TopChild> children = TopChildren(text, root_end, &root_tag);
  if (root_end == std::string::npos) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:numbering xmlns:w=\"") +
           kWordNs + "\">" + abstracts + nums + "</w:numbering>";
  }
  // What is added names its prefix; a root binding "w" to another
  // namespace, or not at all, has each addition declare it.
  const bool declared = root_tag.find(std::string("xmlns:w=\"") + kWordNs + "\"") != std::string::npos;
  const auto declare = [declared](std::string xml) {
    if (declared) return xml;
    const std::string declaration = std::string(" xmlns:w=\"") + kWordNs + "\"";
    for (const char* name : {"<w:abstractNum ", "<w:num "})
      for (size_t at = xml.find(name); at != std::string::npos; at = xml.find(name, at + 1))
        xml.insert(at + std::strlen(name) - 1, declaration);
    return xml;
  };
  size_t abstract_at = root_end, num_at = root_end;
  for (const TopChild& c : children) {
    if ((c.local_name == "num" || c.local_name == "numIdMacAtCleanup") && abstract_at == root_end) abstract_at = c.start;
    if (c.local_name == "numIdMacAtCleanup" && num_at == root_end) num_at = c.start;
  }
  std::string out = text;
  out.insert(num_at, declare(nums));
  out.insert(abstract_at, declare(abstracts));
  return out;
}

}  // namespace OOXML
}  // namespace kyv

/*
 * Builds a tree of nodes from the structure tags placed around page content. ParseStructTag splits
 * a tag's text; StructNodeTree::Open and CloseKey then push and pop nodes on a stack whose bottom
 * entry is the root. Kind-1 and kind-2 tags with equal keys find each other through two maps,
 * whichever comes first. FinishPage drops what found no partner and reshapes the page's subtree,
 * and ReleaseFinished empties the tree for more content. Nodes own their children, while the stack
 * and the position map hold plain pointers, so both have to be emptied when nodes are freed.
 */
#include "PDF/Layout/StructNode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kyv {
namespace Layout {

namespace {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

bool IsHeadingType(const std::string& type) {
  return type.size() >= 2 && type[0] == 'H' && type[1] >= '0' && type[1] <= '9';
}

// The second part marks a list item, not the type: a "P" whose second is "UL|0_5" is one.
bool IsListItem(const StructNode& node) {
  const std::string& s = node.Second();
  return s.compare(0, 3, "UL|") == 0 || s.compare(0, 3, "OL|") == 0;
}

// The level after "UL|" and the identifier after "_".
void ListItemParts(const StructNode& node, Int32& level, std::string& id) {
  // Callers test IsListItem first, so the bar is present. "OL|2_7" gives level 2 and identifier
  // "7"; "UL|1" gives level 1 and an empty identifier.
  const std::string& s = node.Second();
  const size_t bar = s.find('|');
  const size_t underscore = s.find('_', bar);
  const std::string digits = s.substr(bar + 1, underscore == std::string::npos ? std::string::npos : underscore - bar - 1);
  // Text without digits reads as 0. The upper bound matters because GroupLists opens a nested list
  // for each level down to this one.
  level = static_cast<Int32>(std::clamp(std::strtol(digits.c_str(), nullptr, 10), 0L, 64L));
  id = underscore == std::string::npos ? std::string() : s.substr(underscore + 1);
}

}  // namespace

// "<<*TD:a:[2,3]>>{w:5}" gives kind 1, type "TD", second "a", third "[2,3]" and trailing "{w:5}".
// Text before the opening marks is ignored.
StructTag ParseStructTag(StringRef text) {
  // Every cell opens and closes a tag: the parts are cut from the text in
  // place, and only the results are copied.
  StructTag tag;
  const std::string_view all(text.Data(), text.Size());
  const size_t open = all.find("<<");
  if (open == std::string_view::npos) return tag;
  const size_t close = all.find(">>", open + 2);
  if (close == std::string_view::npos) return tag;
  std::string_view inner = all.substr(open + 2, close - open - 2);
  while (!inner.empty() && (inner.front() == ' ' || inner.front() == '\t')) inner.remove_prefix(1);
  while (!inner.empty() && (inner.back() == ' ' || inner.back() == '\t')) inner.remove_suffix(1);
  tag.trailing = std::string(all.substr(close + 2));
  if (!inner.empty()) {
    switch (inner[0]) {
      case '*': tag.kind = 1; break;
      case '&': tag.kind = 2; break;
      case '#': tag.kind = 4; break;
      case '@': tag.kind = 8; break;
      default: break;
    }
    // With the prefix cut off, "*TD" and "&TD" tags have equal keys, which is how Open pairs them.
    if (tag.kind != 0) inner.remove_prefix(1);
  }
  const size_t c1 = inner.find(':');
  tag.type = std::string(inner.substr(0, c1));
  if (c1 != std::string_view::npos) {
    const size_t c2 = inner.find(':', c1 + 1);
    tag.second = std::string(inner.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
    // Later colons stay in the third part: "P:a:b:c" has third "b:c".
    if (c2 != std::string_view::npos) tag.third = std::string(inner.substr(c2 + 1));
  }
  return tag;
}

// ---- StructNode ----

StructNode* StructNode::AddChild(std::unique_ptr<StructNode> child) {
  child->mp_parent = this;
  m_kids.push_back(std::move(child));
  // The node is on the heap, so this pointer stays valid when the vector grows or the node moves
  // to another parent.
  return m_kids.back().get();
}

std::string StructNode::AttributeItem(const std::string& item) const {
  const size_t open = m_attrs.find('{');
  const size_t close = m_attrs.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::string();
  const std::string body = m_attrs.substr(open + 1, close - open - 1);
  // Items are separated by commas outside brackets.
  size_t start = 0;
  Int32 depth = 0;
  // The loop runs one step past the end and reads a comma there, which ends the last item. For "b"
  // in "{a:1,b:[2;3]}" that added comma ends "b:[2;3]" and the result is "[2;3]".
  for (size_t i = 0; i <= body.size(); ++i) {
    const char c = i < body.size() ? body[i] : ',';
    if (c == '[') ++depth;
    if (c == ']' && depth > 0) --depth;
    if (c != ',' || depth != 0) continue;
    const std::string part = body.substr(start, i - start);
    start = i + 1;
    const size_t colon = part.find(':');
    if (colon != std::string::npos && Trim(part.substr(0, colon)) == item) return Trim(part.substr(colon + 1));
  }
  return std::string();
}

bool StructNode::CellPosition(Int32& column, Int32& row) const {
  // "[0,0]" is the shortest form. "[2,3]" gives column 2 and row 3; a refused text leaves both
  // outputs unchanged.
  if (m_text.size() < 5 || m_text.front() != '[' || m_text.back() != ']') return false;
  char* end = nullptr;
  const long c = std::strtol(m_text.c_str() + 1, &end, 10);
  if (end == m_text.c_str() + 1 || *end != ',') return false;
  char* end2 = nullptr;
  const long r = std::strtol(end + 1, &end2, 10);
  if (end2 == end + 1 || *end2 != ']' || c < 0 || r < 0 || c > 1000000 || r > 100000000) return false;
  column = static_cast<Int32>(c);
  row = static_cast<Int32>(r);
  return true;
}

namespace {
// Whether the node's key (type, second and text joined) is `key`, without
// joining them.
bool HasKey(const StructNode& n, const std::string& key) {
  const std::string& a = n.Type();
  const std::string& b = n.Second();
  const std::string& c = n.Text();
  // The length test comes first because it keeps both offsets inside the key; compare throws for a
  // start past the end.
  return key.size() == a.size() + b.size() + c.size() && key.compare(0, a.size(), a) == 0 &&
         key.compare(a.size(), b.size(), b) == 0 && key.compare(a.size() + b.size(), c.size(), c) == 0;
}
}  // namespace

// ---- StructNodeTree ----

StructNodeTree::StructNodeTree() : m_root(std::make_unique<StructNode>("document", "", "")) {
  m_open.push_back(m_root.get());
}

StructNode* StructNodeTree::Innermost() const noexcept { return m_open.size() < 2 ? nullptr : m_open.back(); }

bool StructNodeTree::Open(const StructTag& tag) {
  if (tag.type.empty()) return false;
  const std::string key = tag.Key();
  for (StructNode* n : m_open)
    if (n != m_root.get() && HasKey(*n, key)) return false;
  // The stack includes the root, so 256 nodes can be open below it and the next one is refused.
  if (m_open.size() > kMaxDepth) {
    m_depth_refused = true;
    return false;
  }
  StructNode* parent = m_open.back();
  StructNode* node = nullptr;
  if (tag.kind == 1) {
    auto pos = m_positions.find(key);
    if (pos != m_positions.end()) {
      node = pos->second;
      // The place is now filled, and without its entry FinishPage will not remove the node.
      m_positions.erase(pos);
    } else {
      // The map owns the node until a kind-2 tag with this key claims it. Opening the key again
      // before that continues the same node.
      auto& slot = m_detached[key];
      if (!slot) slot = std::make_unique<StructNode>(tag.type, tag.second, tag.third);
      node = slot.get();
    }
  } else if (tag.kind == 2) {
    auto det = m_detached.find(key);
    if (det != m_detached.end()) {
      node = parent->AddChild(std::move(det->second));
      m_detached.erase(det);
    } else {
      node = parent->AddChild(std::make_unique<StructNode>(tag.type, tag.second, tag.third));
      m_positions[key] = node;
    }
  } else {
    // Content split into runs (the lines of a paragraph) opens its tag once
    // per run: the runs continue the node they started.
    if (!parent->m_kids.empty() && HasKey(*parent->m_kids.back(), key)) {
      // Only the last child is compared, so another node added in between makes the next run start
      // a new one.
      node = parent->m_kids.back().get();
    } else {
      node = parent->AddChild(std::make_unique<StructNode>(tag.type, tag.second, tag.third));
    }
  }
  if (!tag.third.empty()) node->m_text = tag.third;
  // Empty trailing text keeps earlier attributes, so a kind-1 tag without any does not wipe those
  // given with its place.
  if (!tag.trailing.empty()) node->m_attrs = tag.trailing;
  m_open.push_back(node);
  return true;
}

void StructNodeTree::CloseKey(const std::string& key) {
  // Index 0 is the root and is not reached. With root, Table, TR and TD open, closing TR leaves
  // root and Table; an unknown key changes nothing.
  for (size_t i = m_open.size(); i-- > 1;) {
    if (HasKey(*m_open[i], key)) {
      m_open.resize(i);
      return;
    }
  }
}

void StructNodeTree::FinishPage(StructNode* page) {
  m_open.resize(1);
  for (const auto& entry : m_positions) {
    StructNode* unfilled = entry.second;
    StructNode* parent = unfilled->mp_parent;
    if (parent == nullptr) continue;
    auto& kids = parent->m_kids;
    kids.erase(std::remove_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == unfilled; }),
               kids.end());
  }
  m_positions.clear();
  m_detached.clear();
  if (page != nullptr) Normalise(page);
}

void StructNodeTree::ReleaseFinished() {
  // The stack and the position map point into the nodes freed below, so they are cleared first.
  // Node pointers kept by callers are invalid afterwards.
  m_open.resize(1);
  m_positions.clear();
  m_detached.clear();
  m_root->m_kids.clear();
}

void StructNodeTree::Normalise(StructNode* top) {
  // Post-order without recursion: the depth comes from the document.
  std::vector<std::pair<StructNode*, size_t>> stack{{top, 0}};
  // A node is handled after its children, so wrappers fold from the inside out.
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next < node->m_kids.size()) {
      // The index is advanced before emplace_back, which may move the stack's storage and
      // invalidate both references.
      StructNode* kid = node->m_kids[next++].get();
      stack.emplace_back(kid, 0);
      continue;
    }
    StructNode* done = node;
    stack.pop_back();
    // A paragraph that only wraps one node becomes that content, except
    // for a link or a figure, whose own element (annotation, Alt text)
    // would be lost.
    if ((done->tag == "P" || IsHeadingType(done->tag)) && done->m_kids.size() == 1 && done->mcids.empty() &&
        done->m_kids[0]->tag != "Link" && done->m_kids[0]->tag != "Figure") {
      // Holding the child here keeps it alive while its content moves up. Its type, text and
      // attributes are lost: a P around one Span with mcids 4 and 5 becomes a P with 4 and 5.
      std::unique_ptr<StructNode> child = std::move(done->m_kids[0]);
      done->m_kids.clear();
      done->mcids = std::move(child->mcids);
      for (auto& k : child->m_kids) done->AddChild(std::move(k));
    }
    // A cell holding one plain paragraph takes its content directly: a
    // sheet's cells would otherwise double the document's structure
    // elements for nothing a reader uses.
    if ((done->tag == "TD" || done->tag == "TH") && done->m_kids.size() == 1 && done->mcids.empty()) {
      const StructNode& only = *done->m_kids[0];
      // An empty text passes too. A paragraph with text "12" folds into its cell, one with text
      // "note" keeps its own node.
      const bool id_only = std::all_of(only.m_text.begin(), only.m_text.end(),
                                       [](char c) { return c >= '0' && c <= '9'; });
      if (only.tag == "P" && only.m_kids.empty() && id_only && !only.mcids.empty()) {
        std::unique_ptr<StructNode> child = std::move(done->m_kids[0]);
        done->m_kids.clear();
        done->mcids = std::move(child->mcids);
      }
    }
    GroupLists(done);
  }
}

void StructNodeTree::GroupLists(StructNode* node) {
  auto& kids = node->m_kids;
  // Going backwards, replacing a run shifts only children already handled.
  for (size_t i = kids.size(); i-- > 0;) {
    if (!IsListItem(*kids[i])) continue;
    Int32 level = 0;
    std::string id;
    ListItemParts(*kids[i], level, id);
    size_t first = i;
    while (first > 0 && IsListItem(*kids[first - 1])) {
      Int32 l = 0;
      std::string other;
      ListItemParts(*kids[first - 1], l, other);
      // Levels may differ within a run, but a different identifier starts another list.
      if (other != id) break;
      --first;
    }
    // A lone item without an identifier stays as it is; one with an identifier becomes a list of
    // one.
    if (first == i && id.empty()) continue;
    const std::string& second = kids[first]->m_second;
    // The first item sets the type of the whole run, nested lists included. "OL|2_7" gives type
    // "OL" and second "2_7".
    const std::string list_type = second.substr(0, second.find('|'));
    const std::string list_second = second.substr(second.find('|') + 1);
    auto list = std::make_unique<StructNode>(list_type, list_second, "");
    // Entry n is the list open at level n. Levels 0, 1, 0 give an outer list of two items, the
    // first also holding the inner list.
    std::vector<StructNode*> lists{list.get()};
    for (size_t k = first; k <= i; ++k) {
      Int32 n = 0;
      std::string unused;
      ListItemParts(*kids[k], n, unused);
      while (n >= static_cast<Int32>(lists.size())) {
        StructNode* current = lists.back();
        // A jump in level, such as a first item at level 1, finds no item to hang the nested list
        // under, so an empty one is made.
        if (current->m_kids.empty()) current->AddChild(std::make_unique<StructNode>("LI", "", ""));
        lists.push_back(current->m_kids.back()->AddChild(std::make_unique<StructNode>(list_type, list_second, "")));
      }
      while (static_cast<Int32>(lists.size()) > n + 1 && lists.size() > 1) lists.pop_back();
      StructNode* li = lists.back()->AddChild(std::make_unique<StructNode>("LI", "", ""));
      StructNode* body = li->AddChild(std::make_unique<StructNode>("LBody", "", ""));
      body->AddChild(std::move(kids[k]));
    }
    // The moves left null pointers in these slots; the first slot takes the new list.
    kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(first) + 1, kids.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    list->mp_parent = node;
    kids[first] = std::move(list);
    i = first;
  }
}

}  // namespace Layout
}  // namespace kyv

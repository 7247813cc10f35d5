#pragma once
// The tree of structure items the flow writer builds from the structure
// tags placed around content. A tag reads
//   "<<" [prefix] Type ":" Second ":" Third ">>" Trailing
// and its key is Type + Second + Third. Prefix "*" (kind 1) and "&" (kind 2)
// pair content drawn in one place with the position it belongs to; "#"
// (kind 4) marks anchors; "@" (kind 8) has no further effect.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "PDF/Layout/FlowPathState.h"

namespace kyv {
namespace Layout {

struct StructTag {
  Int32 kind = 0;
  std::string type, second, third, trailing;
  std::string Key() const { return type + second + third; }
};

// Splits a tag; a text without "<<" ... ">>" gives an empty tag.
StructTag ParseStructTag(StringRef text);

// One structure item. `tag` (of the base) is the Type; `mcids` the marked-
// content numbers recorded for it on the current page.
class StructNode : public PDF::FlowStructureContext {
public:
  StructNode(std::string type, std::string second, std::string text)
      : m_second(std::move(second)), m_text(std::move(text)) {
    tag = std::move(type);
  }
  const std::string& Type() const noexcept { return tag; }
  const std::string& Second() const noexcept { return m_second; }
  const std::string& Text() const noexcept { return m_text; }
  const std::string& Attributes() const noexcept { return m_attrs; }
  std::string Key() const { return tag + m_second + m_text; }
  StructNode* Parent() const noexcept { return mp_parent; }
  const std::vector<std::unique_ptr<StructNode>>& Children() const noexcept { return m_kids; }

  StructNode* AddChild(std::unique_ptr<StructNode> child);
  // The value of `item` in the attribute text "{a:1,b:[2;3;]}"; empty when
  // absent.
  std::string AttributeItem(const std::string& item) const;
  // "[" column "," row "]" of a cell's text; false for other texts.
  bool CellPosition(Int32& column, Int32& row) const;

private:
  friend class StructNodeTree;
  std::string m_second, m_text, m_attrs;
  StructNode* mp_parent = nullptr;
  std::vector<std::unique_ptr<StructNode>> m_kids;
};

// The open and finished items of a document: a root of Type "document" that
// stays open at the bottom of the stack of open nodes.
class StructNodeTree {
public:
  // Nesting deeper than this is refused: the tags come from documents.
  static constexpr size_t kMaxDepth = 256;

  StructNodeTree();

  // Opens the tag; false when it opened nothing (an empty tag, a node with
  // the key already open, or the nesting limit reached).
  bool Open(const StructTag& tag);
  // Closes the innermost open node with the tag's key and every node opened
  // after it; the root is never closed.
  void Close(const StructTag& tag) { CloseKey(tag.Key()); }
  // The same by the tag's key (StructTag::Key).
  void CloseKey(const std::string& key);
  // The innermost open node; null when only the root is open.
  StructNode* Innermost() const noexcept;
  StructNode& Root() noexcept { return *m_root; }
  bool DepthRefused() const noexcept { return m_depth_refused; }

  // Closes every open node but the root, removes kind-2 positions no kind-1
  // tag filled, drops detached nodes no kind-2 tag attached, and regroups
  // the subtree of `page`: "P" and "H<digit>" nodes with one child and no
  // content of their own take over the child's; runs of list items become
  // lists of "LI" items with "LBody" bodies.
  void FinishPage(StructNode* page);
  // Removes the root's children (a page's finished nodes).
  void ReleaseFinished();

private:
  void Normalise(StructNode* node);
  void GroupLists(StructNode* node);

  std::unique_ptr<StructNode> m_root;
  std::vector<StructNode*> m_open;
  // Kind-2 positions not filled yet, and kind-1 nodes not attached yet.
  std::map<std::string, StructNode*> m_positions;
  std::map<std::string, std::unique_ptr<StructNode>> m_detached;
  bool m_depth_refused = false;
};

}  // namespace Layout
}  // namespace kyv

#pragma once
// Depth-first walks over the flow element tree, with a stack instead of
// recursion so that deep nesting costs heap, not stack. Elements whose kind
// shares a bit with the skip mask are visited but not entered.
#include <string>
#include <vector>

#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

class ElementTreeWalker {
public:
  ElementTreeWalker() = default;
  ElementTreeWalker(iContentElement* start, UInt64 skip_kinds);
  // Descends from `root` along child indices (a last -1 is ignored); stops
  // early at a text run, and ends the walk past a child list's end or at any
  // other leaf.
  ElementTreeWalker(iContentElement* root, const std::vector<Int32>& path, UInt64 skip_kinds);
  // The element's ancestor chain, root first, the element last.
  static ElementTreeWalker FromElement(iContentElement* element);

  bool IsEnd() const { return m_stack.empty(); }
  iContentElement* Current() const { return m_stack.back(); }
  size_t Depth() const { return m_stack.size(); }
  bool Descend();
  void DescendToLast();
  void NextSibling();
  // Pre-order: a node before its children.
  void Next();
  // Reverse pre-order.
  void Previous();
  ElementTreeWalker& operator++() {
    Next();
    return *this;
  }
  ElementTreeWalker& operator--() {
    Previous();
    return *this;
  }
  iContentNode* Parent() const;
  // The next paragraph at or after the current element; the walker ends one
  // step past it.
  iContentNode* FindNextParagraph();

private:
  std::vector<iContentElement*> m_stack;
  UInt64 m_skip = 0;
};

// The next section among `current` and its later siblings, stepping past it.
class SectionIterator {
public:
  SectionIterator(iContentElement* current, iContentElement* end) : m_current(current), m_end(end) {}
  iContentNode* Next();

private:
  iContentElement* m_current;
  iContentElement* m_end;
};

// Whether the element, a later sibling or anything inside them is a text run.
bool ContainsTextRun(const iContentElement* element);
// A paragraph's text as structure identifiers use it: the list label, then
// the text of its runs with tabs and breaks as single blanks.
std::string CollectParagraphText(SimpleParagraph& paragraph);

struct FwipsRect {
  Fwips x, y, width, height;
};
bool RectanglesOverlap(const FwipsRect& a, const FwipsRect& b);

}  // namespace Layout
}  // namespace kyv

/*
 * Walks element trees in document order, keeping the path from the start element to the current
 * one on a stack; an empty stack means the walk is over. Next and Previous are built from single
 * steps down, sideways and up. The section iterator needs no stack, as it follows sibling links
 * alone, while the search for text runs and the gathering of a paragraph's text run a walker over
 * a subtree. The stack holds plain pointers, so elements on it must not be destroyed during a
 * walk.
 */
#include "Layout/FlowDocument/ElementTreeWalker.h"

#include <algorithm>

namespace kyv {
namespace Layout {

ElementTreeWalker::ElementTreeWalker(iContentElement* start, UInt64 skip_kinds) : m_skip(skip_kinds) {
  if (start != nullptr) m_stack.push_back(start);
}

ElementTreeWalker::ElementTreeWalker(iContentElement* root, const std::vector<Int32>& path, UInt64 skip_kinds)
    : m_skip(skip_kinds) {
  if (root == nullptr) return;
  m_stack.push_back(root);
  size_t count = path.size();
  if (count > 0 && path.back() == -1) --count;
  for (size_t i = 0; i < count; ++i) {
    iContentElement* top = m_stack.back();
    // Tested before the child lookup, so indices that remain after a run are ignored: with a run
    // at {0, 3}, the path {0, 3, 7} ends on that run.
    if (IsA(top, ElementKind::kTextRunTest)) return;
    iContentNode* node = top->AsContentNode();
    iContentElement* child = node != nullptr ? node->GetChild(0, Where(path[i])) : nullptr;
    if (child == nullptr) {
      // An emptied stack makes IsEnd true, so a path that leads nowhere is not mistaken for its
      // last good ancestor.
      m_stack.clear();
      return;
    }
    m_stack.push_back(child);
  }
}

ElementTreeWalker ElementTreeWalker::FromElement(iContentElement* element) {
  ElementTreeWalker w;
  for (iContentElement* e = element; e != nullptr; e = e->GetParent()) w.m_stack.push_back(e);
  // The chain was gathered from the element upwards, but the other methods expect the root at the
  // bottom and the current element at the back.
  std::reverse(w.m_stack.begin(), w.m_stack.end());
  return w;
}

bool ElementTreeWalker::Descend() {
  if (m_stack.empty()) return false;
  iContentElement* top = m_stack.back();
  iContentNode* node = top->AsContentNode();
  if (node == nullptr || node->FirstChild() == nullptr || (top->ElementType() & m_skip) != 0) return false;
  m_stack.push_back(node->FirstChild());
  return true;
}

void ElementTreeWalker::DescendToLast() {
  while (!m_stack.empty()) {
    iContentElement* top = m_stack.back();
    iContentNode* node = top->AsContentNode();
    if (node == nullptr || node->LastChild() == nullptr || (top->ElementType() & m_skip) != 0) return;
    m_stack.push_back(node->LastChild());
  }
}

// Climbs until some ancestor has a next sibling. The loop stops at the start element, whose own
// siblings are outside the walk, and the stack is then emptied to end it.
void ElementTreeWalker::NextSibling() {
  while (m_stack.size() > 1) {
    iContentElement* next = m_stack.back()->GetNextSibling();
    if (next != nullptr) {
      m_stack.back() = next;
      return;
    }
    m_stack.pop_back();
  }
  m_stack.clear();
}

void ElementTreeWalker::Next() {
  if (!Descend()) NextSibling();
}

// Goes to the deepest last descendant of the previous sibling, or to the parent if there is none.
// In A(B(C), D), stepping back from D gives C, then B, then A, and one more step ends the walk.
void ElementTreeWalker::Previous() {
  if (m_stack.empty()) return;
  if (m_stack.size() == 1) {
    m_stack.clear();
    return;
  }
  iContentElement* top = m_stack.back();
  iContentNode* parent = m_stack[m_stack.size() - 2]->AsContentNode();
  iContentElement* prev = parent != nullptr ? parent->GetChild(1, Where(top)) : nullptr;
  if (prev != nullptr) {
    m_stack.back() = prev;
    DescendToLast();
  } else {
    m_stack.pop_back();
  }
}

iContentNode* ElementTreeWalker::Parent() const {
  if (m_stack.size() < 2) return nullptr;
  return m_stack[m_stack.size() - 2]->AsContentNode();
}

iContentNode* ElementTreeWalker::FindNextParagraph() {
  while (!m_stack.empty()) {
    iContentElement* tested = m_stack.back();
    // Steps before testing, so a second call does not return the same paragraph again. The step
    // enters the paragraph, so one nested in it is found next.
    Next();
    if (IsA(tested, ElementKind::kParagraphTest)) return tested->AsContentNode();
  }
  return nullptr;
}

iContentNode* SectionIterator::Next() {
  // The end element itself is not returned; with a null end the search runs through the last
  // sibling.
  while (m_current != nullptr && m_current != m_end) {
    iContentElement* e = m_current;
    m_current = m_current->GetNextSibling();
    if (IsA(e, ElementKind::kSectionTest)) return e->AsContentNode();
  }
  return nullptr;
}

bool ContainsTextRun(const iContentElement* element) {
  if (element == nullptr) return false;
  for (const iContentElement* s = element; s != nullptr; s = s->GetNextSibling()) {
    // A walk does not leave its start element, so each sibling gets a walker of its own. The cast
    // only serves the walker's signature; nothing is changed.
    ElementTreeWalker sub(const_cast<iContentElement*>(s), 0);
    for (; !sub.IsEnd(); sub.Next()) {
      if (IsA(sub.Current(), ElementKind::kTextRunTest)) return true;
    }
  }
  return false;
}

std::string CollectParagraphText(SimpleParagraph& paragraph) {
  std::string out;
  if (paragraph.GetListItemInfo() != nullptr) out += paragraph.GetListLabel();
  // Tables and floating boxes keep their own text.
  ElementTreeWalker w(&paragraph, 0x8008000);
  for (w.Next(); !w.IsEnd(); w.Next()) {
    iContentElement* e = w.Current();
    if (IsA(e, ElementKind::kSimpleTextRun)) {
      StringRef t = static_cast<SimpleTextRun*>(e)->GetText();
      out.append(t.Data(), t.Size());
    } else if (IsA(e, ElementKind::kDynamicTextRun)) {
      out += static_cast<SimpleDynamicTextRun*>(e)->GetText();
    } else if (IsA(e, ElementKind::kSignal)) {
      SignalType t = static_cast<SimpleSignal*>(e)->GetType();
      // Relies on the order of the SignalType values: the types from SignalTab to
      // SignalColumnBreak become one blank each, others add nothing.
      if (t >= SignalTab && t <= SignalColumnBreak) out += ' ';
    }
  }
  return out;
}

bool RectanglesOverlap(const FwipsRect& a, const FwipsRect& b) {
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0) return false;
  // The edges are summed in 64 bits, so that a position and a width near the 32-bit limit do not
  // overflow.
  Int64 ax2 = static_cast<Int64>(a.x) + a.width, ay2 = static_cast<Int64>(a.y) + a.height;
  Int64 bx2 = static_cast<Int64>(b.x) + b.width, by2 = static_cast<Int64>(b.y) + b.height;
  // Strict comparisons: a rectangle from 0 to 10 and one from 10 to 20 only touch and do not
  // overlap.
  return a.x < bx2 && b.x < ax2 && a.y < by2 && b.y < ay2;
}

}  // namespace Layout
}  // namespace kyv

// Splitting a node in two at a child: the structure of the node is copied
// next to it and the copy takes the children after the split point.
#include "Layout/FlowDocument/FlowModel.h"

namespace kyv {
namespace Layout {

iContentNode* iContentNode::SplitAt(Int32 mode, Where reference, UInt32 split_flags, std::vector<Int32>* path) {
  // r: the last child that stays.
  iContentElement* r = nullptr;
  const auto* ref = dynamic_cast<const iContentElement*>(reference.sibling);
  switch (mode) {
    case 0:
    case 1: {
      const iContentElement* c = nullptr;
      if (mode == 0) {
        if (reference.index < 0) return this;
        c = GetChild(0, Where(reference.index));
      } else {
        if (reference.sibling != nullptr && ref == nullptr) return this;
        c = ref;
        if (c != nullptr && c->GetParent() != this) return this;
      }
      if (c == nullptr) {
        r = m_last;
      } else {
        bool found = false;
        r = FindPrevious(c, &found);
        if (!found) return this;
      }
      break;
    }
    case 2:
      if (ref == nullptr || ref->GetParent() != this || IndexOf(ref) < 0) return this;
      r = const_cast<iContentElement*>(ref);
      break;
    default:
      return this;
  }
  iContentElement* moving = r != nullptr ? r->m_next : m_first;
  const bool forced = (split_flags & 1) != 0;
  if ((r == nullptr || moving == nullptr) && !forced) return this;
  iContentNode* parent = GetParent();
  if (parent == nullptr) return this;

  if (path != nullptr) {
    path->clear();
    for (const iContentElement* e = this; e->GetParent() != nullptr; e = e->GetParent())
      path->insert(path->begin(), e->GetParent()->IndexOf(e));
    path->push_back(r != nullptr ? IndexOf(r) : -1);
  }

  // The copy is made without children: they are held aside meanwhile.
  iContentElement* first = m_first;
  iContentElement* last = m_last;
  m_first = m_last = nullptr;
  iContentElement* copy = nullptr;
  try {
    copy = CloneInto(*parent, 0, 2, Where(this));
  } catch (...) {
    m_first = first;
    m_last = last;
    throw;
  }
  m_first = first;
  m_last = last;
  iContentNode* half = copy != nullptr ? copy->AsContentNode() : nullptr;
  if (half == nullptr) {
    if (copy != nullptr) parent->RemoveChild(copy);
    return this;
  }
  if (moving != nullptr) {
    for (iContentElement* c = moving; c != nullptr; c = c->m_next) c->SetParent(half);
    if (half->m_last != nullptr)
      half->m_last->m_next = moving;
    else
      half->m_first = moving;
    half->m_last = last;
    if (r != nullptr) {
      r->m_next = nullptr;
      m_last = r;
    } else {
      m_first = m_last = nullptr;
    }
    ChildrenChanged();
    half->ChildrenChanged();
  }
  return half;
}

}  // namespace Layout
}  // namespace kyv

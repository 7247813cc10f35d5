/*
 * Keeps the doubly linked lists of layout-time elements consistent and hands elements back to
 * their pools. A mutable neighbour carries a back link and a const one does not, so code that
 * links or unlinks asks TryMutable first, and a walk stops where the const tail begins. Copying
 * clones the mutable front and shares that tail. Keep-alive walks mark what the sweep must spare,
 * and PlaceOrSkip decides whether an element is placed or passed over as empty.
 */
#include "Layout/FlowDocument/impl/MutableElement.h"

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/ResultBox.h"

namespace kyv {
namespace Layout {

void iConstElement::DumpTree(const char* name, UInt32 name_length, KeyValueSerializerBase& out) const {
  out.Put(StringRef("Type"), StringRef(name, name_length));
  DumpChildren(out);
}

// Linking goes through SetSibling, so a mutable element that already followed prev loses its back
// link and is no longer in the list.
iMutableElement::iMutableElement(ObjectPool* pool, PaginationCtx& ctx, iConstElement* prev,
                                 const iConstElement* /*model*/)
    : m_serial(ctx.Core().m_element_counter++), m_pool_of_tears(pool) {
  if (pool != nullptr) pool->OnConstruct();
  if (prev != nullptr) {
    KYV_LAYOUT_ASSERT(!prev || prev->TryMutable());
    prev->TryMutable()->SetSibling(this);
  }
}

iConstElement* iMutableElement::HandleOOBContent(PaginationCtx&, ResultBox&, ResultBox&, Int32) {
  KYV_LAYOUT_FAIL("This element does not handle OOB content");
}

iConstElement* iMutableElement::HandleNonPlacement() {
  KYV_LAYOUT_FAIL("This element does not handle non placement");
}

void iMutableElement::SetSibling(iConstElement* sibling) {
  KYV_LAYOUT_ASSERT(IsValid());
  KYV_LAYOUT_ASSERT(sibling != this);
  if (sibling == m_next) {
    KYV_LAYOUT_ASSERT(!sibling || !sibling->TryMutable() || sibling->TryMutable()->m_prev == this);
    return;
  }
  // The old successor must lose its back link first, or it would still name this element as its
  // predecessor after the change.
  if (m_next != nullptr) {
    if (iMutableElement* next = m_next->TryMutable()) {
      KYV_LAYOUT_ASSERT(next->m_prev == this);
      next->m_prev = nullptr;
    }
  }
  m_next = sibling;
  if (sibling != nullptr) {
    if (iMutableElement* next = sibling->TryMutable()) {
      if (next->m_prev != nullptr) {
        m_next = nullptr;  // leave no half-made link behind
        KYV_LAYOUT_FAIL("!next->m_prev");
      }
      next->m_prev = this;
    }
  }
}

void iMutableElement::BreakBonds() {
  KYV_LAYOUT_ASSERT(IsValid());
  if (m_next != nullptr) {
    if (iMutableElement* next = m_next->TryMutable()) {
      KYV_LAYOUT_ASSERT(next->m_prev == this);
      next->m_prev = nullptr;
    }
  }
  m_next = nullptr;
  if (m_prev != nullptr) {
    iMutableElement* prev = m_prev;
    KYV_LAYOUT_ASSERT(prev->m_next == this);
    prev->m_next = nullptr;
  }
  m_prev = nullptr;
}

void iMutableElement::DetachFromPrev(iConstElement* element) {
  if (element == nullptr) return;
  iMutableElement* mut = element->TryMutable();
  if (mut == nullptr || mut->m_prev == nullptr) return;
  KYV_LAYOUT_ASSERT(mut->m_prev->TryMutable());
  mut->m_prev->m_next = nullptr;
  mut->m_prev = nullptr;
}

void iMutableElement::DestroySelf() {
  KYV_LAYOUT_ASSERT(m_pool_of_tears != 0);
  // A second call does nothing, whereas Release asserts on an element already destroyed.
  if (!IsValid()) return;
  m_flags &= ~kKeepAlive;
  m_flags |= kDestroyed;
  m_pool_of_tears->Return(this);
}

void iMutableElement::Release() {
  KYV_LAYOUT_ASSERT(IsValid());
  KYV_LAYOUT_ASSERT(m_pool_of_tears != 0);
  m_flags |= kDestroyed;
  m_pool_of_tears->Return(this);
}

void iMutableElement::DestroyChain(iConstElement* head) {
  iConstElement* el = head;
  while (el != nullptr) {
    iMutableElement* mut = el->TryMutable();
    if (mut == nullptr) return;
    // Read before DestroySelf, which gives the slot back to the pool.
    iConstElement* next = mut->ConstNext();
    mut->DestroySelf();
    el = next;
    if (el == head) return;
  }
}

iConstElement* iMutableElement::CloneList(iConstElement* head, PaginationCtx& ctx) {
  if (head == nullptr) return nullptr;
  iMutableElement* mut_el = head->TryMutable();
  // A list that starts const has no mutable front to copy and is shared as it is.
  if (mut_el == nullptr) return head;
  KYV_LAYOUT_ASSERT(mut_el->ConstPrev() == 0);
  return mut_el->CloneMutablePart(ctx);
}

iMutableElement* iMutableElement::CloneMutablePart(PaginationCtx& ctx) {
  KYV_LAYOUT_ASSERT(IsValid());
  iMutableElement* first = Clone(ctx, nullptr);
  iMutableElement* last_copy = first;
  iMutableElement* source = this;
  while (source->m_next != nullptr && source->m_next != this) {
    iMutableElement* next = source->m_next->TryMutable();
    if (next == nullptr) break;
    // Passing last_copy as prev lets Clone link the new copy behind it.
    last_copy = next->Clone(ctx, last_copy);
    source = next;
  }
  // The const tail is shared by both lists: for A, B and then a const C, the copies of A and B end
  // up before the same C.
  last_copy->SetSibling(source->m_next);
  return first;
}

void iMutableElement::KeepSingleAlive(iMutableElement* head) {
  if (head == nullptr) return;
  KYV_LAYOUT_ASSERT(head->IsValid());
  head->m_flags |= kKeepAlive;
  head->KeepChildrenAlive();
}

// Back links are unique, so a list that loops at all loops back to the
// element the walk started from; the walks below stop there.
void iMutableElement::KeepListAlive(iConstElement* head) {
  for (iConstElement* el = head; el != nullptr;) {
    iMutableElement* mut = el->TryMutable();
    if (mut == nullptr || !mut->IsValid()) return;
    mut->m_flags |= kKeepAlive;
    mut->KeepChildrenAlive();
    el = mut->m_next;
    if (el == head) return;
  }
}

// True means the element is passed over. m_skip_all is tested first and so skips condition markers
// too, which m_hiding alone leaves in place.
bool iMutableElement::ChildrenMatchContext(PaginationCtx& ctx) const {
  const PaginationContextCore& core = ctx.Core();
  if (core.m_skip_all) return true;
  // Condition markers switch hiding on and off, so they are never hidden
  // themselves; every other element is hidden while the switch is on.
  if (ElementType() == kMutableConditionMarkerKind) return false;
  return core.m_hiding;
}

ResultBox& iMutableElement::PlaceOrSkip(PaginationCtx& ctx, ResultBox& box) {
  if (ChildrenMatchContext(ctx)) {
    box.m_element = this;
    // m_next lets the caller go on behind the skipped element; the flags are assigned rather than
    // added, so earlier ones are dropped.
    box.m_next = ConstNext();
    box.m_flags = ZeroSizeContent;
    return box;
  }
  return PlaceContent(ctx, box);
}

}  // namespace Layout
}  // namespace kyv

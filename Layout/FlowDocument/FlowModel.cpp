/*
 * Implements the flow document: its tree of sections, groups, boxes, paragraphs and inline
 * elements, its lists, and the cloning, checking and writing of all of them. Children form a
 * singly linked chain from m_first to m_last, and the node methods keep that chain, the parent
 * pointers and the change marks in step. Elements are made by the document's New and ended by
 * DestroyElement, which informs the services and runs the destructors. Lists number their member
 * paragraphs only when a label is asked for. Writing goes down the tree and calls WriteRecord for
 * an element's own values before its children.
 */
#include "Layout/FlowDocument/FlowModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "Common/KeyValueSerializerBase.h"
#include "Layout/FlowDocument/TreeSerializer.h"
#include "Layout/FlowDocument/PropertyKeys.h"
#include "Layout/FlowDocument/SimpleCommentManager.h"
#include "Layout/FlowDocument/SimpleTrackChangesManager.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/ElementTreeWalker.h"
#include "Layout/FlowDocument/FontReport.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/impl/PaginationContextCore.h"
#include "Layout/FlowDocument/ListNumberFormat.h"
#include "Layout/FlowDocument/SimpleListStyle.h"
#include "Layout/FlowDocument/impl/TextMeasurer.h"

namespace kyv {
namespace Layout {

namespace {

constexpr const char kNestedParagraphMessage[] = "Have a nested paragraphwithout tabs: malformed flow document";

// Bounds the recursive walks that clone, check and write, so that deeply nested input ends in an
// exception instead of exhausting the stack. A depth equal to the limit still passes.
void CheckDepth(Int32 depth) {
  if (depth > kMaxNestingDepth) {
    throw BadDocumentException("depth <= 256", __LINE__, __FILE__, KYV_FUNCTION,
                               "flow document nested too deeply", 0);
  }
}

// A null data pointer is replaced by an empty literal, because std::string may not be built from
// null.
std::string ToStd(StringRef s) { return std::string(s.Data() != nullptr ? s.Data() : "", s.Size()); }

// Quotes and backslashes get a backslash, control bytes become \x and two digits (a tab gives
// \x09), and bytes from 0x80 up pass through, so UTF-8 text stays readable.
void AppendQuoted(std::string& out, StringRef text) {
  out += '"';
  for (UInt32 i = 0; i < text.Size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text.Data()[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

const char* SignalName(SignalType t) {
  switch (t) {
    case SignalNone: return "SignalNone";
    case SignalTab: return "SignalTab";
    case SignalNewLine: return "SignalNewLine";
    case SignalPageBreak: return "SignalPageBreak";
    case SignalColumnBreak: return "SignalColumnBreak";
    case SignalCarriageReturn: return "SignalCarriageReturn";
    case SignalZeroWidthNoBreakSpace: return "SignalZeroWidthNoBreakSpace";
    case SignalNewLineClearAll: return "SignalNewLineClearAll";
    case SignalNewLineClearLeft: return "SignalNewLineClearLeft";
    case SignalNewLineClearRight: return "SignalNewLineClearRight";
    case SignalNextRange: return "SignalNextRange";
    case SignalBadFloat: return "SignalBadFloat";
    case SignalSeparator: return "SignalSeparator";
    case SignalContinuationSeparator: return "SignalContinuationSeparator";
    default: return "eSignalTypeInvalid";
  }
}

// The style a copy refers to: the same style in the same manager, else a
// copy of the resolved style made by the target document's manager.
StyleRef<iParagraphStyle> CopyParagraphStyle(const StyleRef<iParagraphStyle>& src, SimpleFlowDocument& target) {
  if (src.IsEmpty() || src.GetManager() == &target.GetStyleManager()) return src;
  iParagraphStyle* style = src.Resolve();
  // A reference that no longer resolves gives an empty reference, so the copy never points into
  // the other document's manager.
  return style != nullptr ? target.GetStyleManager().CreateParagraphStyle(*style) : StyleRef<iParagraphStyle>();
}

StyleRef<iTextStyle> CopyTextStyle(const StyleRef<iTextStyle>& src, SimpleFlowDocument& target) {
  if (src.IsEmpty() || src.GetManager() == &target.GetStyleManager()) return src;
  iTextStyle* style = src.Resolve();
  return style != nullptr ? target.GetStyleManager().CreateTextStyle(*style) : StyleRef<iTextStyle>();
}

[[noreturn]] void NotYetAvailable(const char* what) {
  throw LayoutException(what, __LINE__, __FILE__, KYV_FUNCTION, what, 0);
}

}  // namespace

// Tells what the text starts with and how many bytes that takes. "\r\n" and "\n\r" are one new
// line of 2 bytes, while a lone "\r" is a column break. Plain text gives length 0, so a caller has
// to step on by itself, and empty text is an error.
TextSignal GetTextSignal(StringRef text) {
  if (text.Size() == 0) KYV_LAYOUT_FAIL("str.size() > 0");
  const char* s = text.Data();
  UInt32 n = text.Size();
  switch (s[0]) {
    case '\t': return {SignalTab, 1};
    case '\n': return {SignalNewLine, (n > 1 && s[1] == '\r') ? 2u : 1u};
    case '\r': return (n > 1 && s[1] == '\n') ? TextSignal{SignalNewLine, 2} : TextSignal{SignalColumnBreak, 1};
    case '\f': return {SignalPageBreak, 1};
    default: break;
  }
  // The three bytes are U+FEFF in UTF-8. The length is tested first, so a sequence cut off at the
  // end counts as plain text, and the casts are needed where char is signed.
  if (n >= 3 && static_cast<unsigned char>(s[0]) == 0xEF && static_cast<unsigned char>(s[1]) == 0xBB &&
      static_cast<unsigned char>(s[2]) == 0xBF) {
    return {SignalZeroWidthNoBreakSpace, 3};
  }
  return {SignalNone, 0};
}

// ---- Elements ------------------------------------------------------------------

iMutableElement* iContentElement::AsMutable(iMutableElement*, PaginationCtx&) {
  NotYetAvailable("layout-time elements need the pagination engine");
}

bool iContentElement::SetProperty(UInt16 id, const PropertyValue& value) {
  if (id == 7) {
    // The number replaces all flags instead of being added to them. A value that is no number, is
    // negative or NaN, or exceeds 65535 clears the flags; the range is tested before the cast
    // because an out-of-range conversion is undefined.
    double v = value.kind == PropertyValue::eNumber ? value.number : 0.0;
    m_flags = static_cast<UInt16>(v >= 0 && v <= 65535 ? static_cast<UInt32>(v) : 0);
    return true;
  }
  if (id >= 165 && id <= 167) {
    // TrackedInsertion, TrackedDeletion, TrackedStyleChange: setting one
    // (to anything) takes that change away; a reader that keeps it reads
    // it through the track-changes manager instead.
    SimpleFlowDocument* doc = GetDocument();
    if (SimpleTrackChangesManager* changes = doc != nullptr ? doc->FindTrackChangesManager() : nullptr) {
      changes->RemoveChange(this, id == 165 ? kChangeInsertion : id == 166 ? kChangeDeletion : kChangeProperties);
    }
    return true;
  }
  return false;
}

// Both calls return the flags as they are after the change, not the old ones.
UInt16 iContentElement::SetFlags(UInt16 mask) { return m_flags = static_cast<UInt16>(m_flags | mask); }
UInt16 iContentElement::ClearFlags(UInt16 mask) { return m_flags = static_cast<UInt16>(m_flags & ~mask); }

bool iContentElement::ValidateInto(std::vector<std::string>&, Int32) const { return true; }

// A node knows its document itself; a leaf has to ask its parent, so a leaf without a parent gives
// null.
SimpleFlowDocument* iContentElement::GetDocument() const {
  if (const iContentNode* n = AsContentNode()) return n->GetResourceProvider();
  return m_parent != nullptr ? m_parent->GetResourceProvider() : nullptr;
}

void iContentElement::DumpFlags(std::string& out) const {
  if (m_flags != 0) {
    char buf[24];
    std::snprintf(buf, sizeof buf, " Flags=0x%04X", m_flags);
    out += buf;
  }
}

// ---- Nodes -----------------------------------------------------------------------

iContentNode::iContentNode(iContentNode* parent, SimpleFlowDocument* doc) : iContentElement(parent), m_doc(doc) {
  // The style reference is taken from the parent once, at construction. A different style set on
  // the parent later does not reach this node.
  if (parent != nullptr) m_style = parent->m_style;
}

iContentNode::~iContentNode() {
  // Children are normally taken apart by DestroyElement first.
  iContentElement* c = m_first;
  m_first = m_last = nullptr;
  while (c != nullptr) {
    // Read before the child is destroyed, since its link goes with it.
    iContentElement* next = c->m_next;
    c->m_next = nullptr;
    SimpleFlowDocument::DestroyElement(c);
    c = next;
  }
}

// The document is told only when a bit really changed and the mask touches the notifying flags.
// The flags are read again for the result because ChildrenChanged may have added kChanged.
UInt16 iContentNode::SetFlags(UInt16 mask) {
  UInt16 old = GetFlags();
  UInt16 now = iContentElement::SetFlags(mask);
  if (now != old && (mask & ElementFlag::kNotifyMask) != 0) ChildrenChanged();
  return GetFlags();
}

UInt16 iContentNode::ClearFlags(UInt16 mask) {
  UInt16 old = GetFlags();
  UInt16 now = iContentElement::ClearFlags(mask);
  if (now != old && (mask & ElementFlag::kNotifyMask) != 0) ChildrenChanged();
  return GetFlags();
}

// Counts a change on the document and marks this node. The base version of SetFlags is named on
// purpose: the override above would call back into this method.
void iContentNode::ChildrenChanged() {
  if (m_doc != nullptr) m_doc->NoteChange();
  iContentElement::SetFlags(ElementFlag::kChanged);
}

// A node whose reference is empty or no longer resolves takes the default paragraph style; without
// a document the result is null.
iParagraphStyle* iContentNode::GetParagraphStyle() const {
  if (iParagraphStyle* s = m_style.Resolve()) return s;
  return m_doc != nullptr ? m_doc->GetStyleManager().GetDefaultParagraphStyle() : nullptr;
}

// Takes constant time through m_last. The element must already be out of its old chain, because
// its parent and its next link are overwritten here and the old neighbours are not touched.
void iContentNode::AppendChild(iContentElement* e) {
  if (e == nullptr) return;
  e->m_parent = this;
  e->m_next = nullptr;
  if (m_last != nullptr) {
    m_last->InsertNextSibling(e);
  } else {
    m_first = e;
  }
  m_last = e;
  ChildrenChanged();
}

// The flag separates two cases that both give null: for the first child it is true, for an element
// that is no child of this node it is false.
iContentElement* iContentNode::FindPrevious(const iContentElement* e, bool* found) const {
  iContentElement* prev = nullptr;
  for (iContentElement* c = m_first; c != nullptr; prev = c, c = c->m_next) {
    if (c == e) {
      *found = true;
      return prev;
    }
  }
  *found = false;
  return nullptr;
}

// Mode 0 places by index, mode 1 before a sibling and mode 2 after it. A null result means that
// nothing was linked, and the element is still the caller's to destroy or place elsewhere, as
// InsertOrDrop and MoveChild do.
iContentElement* iContentNode::InsertChild(iContentElement* e, Int32 mode, Where where) {
  if (e == nullptr || e == this) return nullptr;
  if (mode == 0) return InsertChildAt(e, where.index);
  if (mode != 1 && mode != 2) return nullptr;
  const iContentElement* sibling = static_cast<const iContentElement*>(
      where.sibling != nullptr ? dynamic_cast<const iContentElement*>(where.sibling) : nullptr);
  if (where.sibling != nullptr && sibling == nullptr) return nullptr;
  bool found = false;
  iContentElement* prev = nullptr;
  if (mode == 2 && sibling != nullptr) {
    // Inserting after a sibling needs no predecessor: the sibling is a
    // child when its chain ends at this node's last child, which costs only
    // the children after it (nothing when appending before a short tail).
    const iContentElement* end = sibling;
    while (end->m_next != nullptr) end = end->m_next;
    found = end == m_last;
  } else if (sibling != nullptr) {
    prev = FindPrevious(sibling, &found);
  }
  // A sibling from another node would link `e` into a foreign chain.
  if (sibling != nullptr && !found) return nullptr;
  if (mode == 2 && sibling == nullptr) return nullptr;
  e->m_parent = this;
  // Without a sibling, mode 1 puts the element at the front. The same happens when the sibling is
  // the first child, which has no predecessor to link from.
  if (mode == 1 && (sibling == nullptr || prev == nullptr)) {
    e->m_next = m_first;
    m_first = e;
    if (m_last == nullptr) m_last = e;
  } else {
    iContentElement* after = mode == 1 ? prev : const_cast<iContentElement*>(sibling);
    after->InsertNextSibling(e);
    // If the element went in behind the last child, m_last has to follow, or the next append would
    // cut it out of the chain.
    if (m_last == after) m_last = e;
  }
  ChildrenChanged();
  return e;
}

iContentElement* iContentNode::InsertChildAt(iContentElement* e, Int32 index) {
  if (e == nullptr || e == this) return nullptr;
  if (index == -1) {
    AppendChild(e);
    return e;
  }
  if (index < 0) {
    // Index -1 was handled above as an append, and lower ones count back from there: with 3
    // children, -2 gives -2 + 3 + 1 = 2, the place before the last child. Values beyond the start
    // become 0.
    Int64 k = static_cast<Int64>(index) + CountChildren(true) + 1;
    index = k < 0 ? 0 : static_cast<Int32>(k);
  }
  e->m_parent = this;
  if (index == 0 || m_first == nullptr) {
    e->m_next = m_first;
    m_first = e;
    if (m_last == nullptr) m_last = e;
    ChildrenChanged();
    return e;
  }
  iContentElement* after = m_first;
  // Stops at the child just before the wanted place. An index past the end stops at the last
  // child, so the element is appended.
  for (Int32 i = 1; i < index && after->m_next != nullptr; ++i) after = after->m_next;
  after->InsertNextSibling(e);
  if (m_last == after) m_last = e;
  ChildrenChanged();
  return e;
}

// Takes the element out of the chain only; its parent pointer is left for the caller to deal with.
// The second argument has to be the real predecessor, or null for the first child.
void iContentNode::Unlink(iContentElement* e, iContentElement* previous) {
  if (previous != nullptr) {
    previous->m_next = e->m_next;
  } else {
    m_first = e->m_next;
  }
  if (m_last == e) m_last = previous;
  e->m_next = nullptr;
}

void iContentNode::RemoveChild(iContentElement* e) {
  if (e == nullptr || m_first == nullptr) return;
  bool found = false;
  iContentElement* prev = FindPrevious(e, &found);
  if (found) DeleteChildAfter(e, prev);
}

// Does nothing unless the second argument really is the predecessor. An element with
// kDetachOnUnlink survives without a parent; any other is destroyed, and the caller's pointer to
// it is dead afterwards.
void iContentNode::DeleteChildAfter(iContentElement* e, iContentElement* previous) {
  if (e == nullptr) return;
  if (previous != nullptr ? previous->m_next != e : m_first != e) return;
  // Runs while the element is still linked, so an override can look at its neighbours.
  BeforeChildUnlinked(e);
  Unlink(e, previous);
  if ((e->GetFlags() & ElementFlag::kDetachOnUnlink) != 0) {
    e->m_parent = nullptr;
    ChildrenChanged();
    return;
  }
  SimpleFlowDocument::DestroyElement(e);
  ChildrenChanged();
}

bool iContentNode::MoveChild(iContentElement* e, iContentNode* target, Int32 mode, Where where) {
  bool found = false;
  iContentElement* prev = FindPrevious(e, &found);
  if (e == nullptr || !found) return false;
  // A node cannot move into itself or its own subtree.
  if (target != nullptr) {
    // Climbs from the target to its root. Meeting the moved element on the way means the target
    // lies inside it, and linking it there would cut the subtree off as a ring.
    for (iContentNode* a = target; a != nullptr; a = a->GetParent()) {
      if (a == e) return false;
    }
  }
  BeforeChildUnlinked(e);
  Unlink(e, prev);
  if ((e->GetFlags() & ElementFlag::kDetachOnUnlink) != 0) e->m_parent = nullptr;
  // List items that move change their place in document order.
  for (ElementTreeWalker w(e, 0); !w.IsEnd(); w.Next()) {
    if (IsA(w.Current(), ElementKind::kParagraphTest)) {
      ListItemInfo* item = static_cast<SimpleParagraph*>(w.Current())->GetListItemInfo();
      if (item != nullptr && item->list != nullptr) item->list->SetDirty();
    }
  }
  // Without a target the element is only taken out, and the caller has to place or destroy it.
  if (target == nullptr) {
    ChildrenChanged();
    return true;
  }
  e->m_parent = target;
  // A place that the target refuses, such as beside a sibling from another node, falls back to the
  // end, so the element is not lost after it was unlinked.
  if (target->InsertChild(e, mode, where) == nullptr) target->AppendChild(e);
  ChildrenChanged();
  return true;
}

// Hidden children add nothing to the index unless they are counted. With a hidden child followed
// by A and B, the index of B is 1, or 2 when hidden ones count. An element that is no child gives
// -1.
Int32 iContentNode::IndexOf(const iContentElement* e, bool count_skipped) const {
  Int32 n = 0;
  for (iContentElement* c = m_first; c != nullptr; c = c->m_next) {
    if (c == e) return n;
    if (count_skipped || !c->IsHidden()) ++n;
  }
  return -1;
}

Int32 iContentNode::CountChildren(bool count_skipped) const {
  Int32 n = 0;
  for (iContentElement* c = m_first; c != nullptr; c = c->m_next) {
    if (count_skipped || !c->IsHidden()) ++n;
  }
  return n;
}

// Mode 0 takes an index, mode 1 gives the child before a sibling and mode 2 the one after it. Null
// stands for a negative index, one past the end, or a sibling that is not a child here; the tree
// walker relies on this to detect a path that leads out of the tree.
iContentElement* iContentNode::GetChild(Int32 mode, Where x) const {
  if (mode == 0) {
    if (x.index < 0) return nullptr;
    iContentElement* c = m_first;
    for (Int32 i = 0; c != nullptr && i < x.index; ++i) c = c->m_next;
    return c;
  }
  bool found = false;
  iContentElement* prev = FindPrevious(dynamic_cast<const iContentElement*>(x.sibling), &found);
  if (!found) return nullptr;
  if (mode == 1) return prev;
  if (mode == 2) return static_cast<const iContentElement*>(dynamic_cast<const iContentElement*>(x.sibling))->m_next;
  return nullptr;
}

void iContentNode::WrapChildren(iContentNode& wrapper) {
  if (&wrapper == this) return;
  bool found = false;
  iContentElement* prev = FindPrevious(&wrapper, &found);
  // A wrapper that is already a child is taken out first; otherwise the loop below would append it
  // to itself.
  if (found) Unlink(&wrapper, prev);
  iContentElement* c = m_first;
  m_first = m_last = nullptr;
  while (c != nullptr) {
    // Saved before the append, which resets the child's next link.
    iContentElement* next = c->m_next;
    c->m_next = nullptr;
    wrapper.AppendChild(c);
    c = next;
  }
  // The chain was emptied above, so the wrapper ends as the only child.
  AppendChild(&wrapper);
}

void iContentNode::SwapChildren(iContentNode& other) {
  std::swap(m_first, other.m_first);
  std::swap(m_last, other.m_last);
  UInt16 mine = GetFlags(), theirs = other.GetFlags();
  // The flags travel with the children. They are exchanged through the base versions, so that the
  // document is not told of each step; the two calls at the end report the change.
  iContentElement::ClearFlags(0xFFFF);
  iContentElement::SetFlags(theirs);
  other.iContentElement::ClearFlags(0xFFFF);
  other.iContentElement::SetFlags(mine);
  // Swapping the ends moved whole chains, so the parent pointer of each child has to be set anew
  // on both sides.
  for (iContentElement* c = m_first; c != nullptr; c = c->m_next) c->m_parent = this;
  for (iContentElement* c = other.m_first; c != nullptr; c = c->m_next) c->m_parent = &other;
  ChildrenChanged();
  other.ChildrenChanged();
}

bool iContentNode::MergeNextSibling() {
  iContentElement* next = GetNextSibling();
  iContentNode* parent = GetParent();
  iContentNode* sibling = next != nullptr ? next->AsContentNode() : nullptr;
  if (sibling == nullptr || parent == nullptr) return false;
  iContentElement* c = sibling->m_first;
  // Emptied before the sibling is deleted at the end; otherwise DestroyElement would follow the
  // chain and destroy the children that now belong here.
  sibling->m_first = sibling->m_last = nullptr;
  while (c != nullptr) {
    iContentElement* n = c->m_next;
    c->m_next = nullptr;
    AppendChild(c);
    c = n;
  }
  // This node is by definition the sibling's predecessor, so no search is needed.
  parent->DeleteChildAfter(sibling, this);
  return true;
}

// Bit 1 of the options leaves out text runs. Copies are appended in order, and the depth grows
// with each level so that the limit also holds while cloning.
void iContentNode::CloneChildrenInto(iContentNode& target, UInt32 options, Int32 depth) const {
  CheckDepth(depth);
  for (iContentElement* c = m_first; c != nullptr; c = c->m_next) {
    if ((options & 1) != 0 && IsA(c, ElementKind::kTextRunTest)) continue;
    c->CloneInto(target, options, 0, Where(-1), depth + 1);
  }
}

bool iContentNode::ValidateInto(std::vector<std::string>& findings, Int32 depth) const {
  CheckDepth(depth);
  bool ok = true;
  for (iContentElement* c = m_first; c != nullptr; c = c->m_next) {
    // Goes on after a failure, so that one pass gathers the findings of all children.
    if (!c->ValidateInto(findings, depth + 1)) ok = false;
  }
  return ok;
}

// ---- Builders ----------------------------------------------------------------------

SimpleParagraph* iContentNode::AddParagraph(Int32 mode, Where where) {
  // The new paragraph takes the style of the node that receives it, which may be another one than
  // this node when GetContentNode redirects.
  return AddParagraph(GetContentNode()->m_style, mode, where);
}

SimpleParagraph* iContentNode::AddParagraph(const StyleRef<iParagraphStyle>& style, Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  SimpleParagraph* p = Make<SimpleParagraph>(target, m_doc, m_doc->NextParagraphId());
  p->SetStyleReference(style);
  // The paragraph already has its parent pointer but is not in the chain yet. If the place is
  // refused, it has to be destroyed here, as nothing else refers to it.
  if (target->InsertChild(p, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(p);
    return nullptr;
  }
  return p;
}

namespace {
// Shared by the builders below: links a freshly made element or, if the place is refused, destroys
// it and gives null. Builders that take a place can therefore return null.
template <typename T>
T* InsertOrDrop(iContentNode* target, T* e, Int32 mode, Where where) {
  if (target->InsertChild(e, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(e);
    return nullptr;
  }
  return e;
}
}  // namespace

SimpleGroup* iContentNode::AddGroup(Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  return InsertOrDrop(target, Make<SimpleGroup>(target, m_doc), mode, where);
}

SimpleBox* iContentNode::AddBox(Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  return InsertOrDrop(target, Make<SimpleBox>(target, m_doc), mode, where);
}

SimpleSignal* iContentNode::AddSignal(SignalType type, Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  return InsertOrDrop(target, Make<SimpleSignal>(this, type), mode, where);
}

// Appends without a choice of place, so unlike the builders with a mode it cannot be refused.
SimpleTextRun* iContentNode::AddTextRun(StringRef text) {
  iContentNode* target = GetContentNode();
  SimpleTextRun* r = Make<SimpleTextRun>(target, text);
  target->AppendChild(r);
  return r;
}

SimpleHyperLinkTextRun* iContentNode::AddHyperLinkTextRun(StringRef text, StringRef link) {
  iContentNode* target = GetContentNode();
  SimpleHyperLinkTextRun* r = Make<SimpleHyperLinkTextRun>(target, text, link);
  target->AppendChild(r);
  return r;
}

SimpleDynamicTextRun* iContentNode::AddDynamicTextRun(DynamicContentType kind, Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  return InsertOrDrop(target, Make<SimpleDynamicTextRun>(target, kind), mode, where);
}

SimplePositionalTab* iContentNode::AddPositionalTab(Int32 alignment, Int32 mode, Where where) {
  iContentNode* target = GetContentNode();
  return InsertOrDrop(target, Make<SimplePositionalTab>(target, alignment), mode, where);
}

SimplePositionalTab* iContentNode::AddPositionalTab(Int32 alignment, bool relative_to_margin, StringRef leader,
                                                    Int32 mode, Where where) {
  SimplePositionalTab* tab = AddPositionalTab(alignment, mode, where);
  if (tab != nullptr) {
    tab->SetRelativeToMargin(relative_to_margin);
    tab->SetLeader(leader);
  }
  return tab;
}


// ---- Groups, boxes, sections ---------------------------------------------------------

iContentElement* SimpleGroup::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                        Int32 depth) const {
  CheckDepth(depth);
  iContentNode* dest = target.GetContentNode();
  SimpleGroup* g = dest->AddGroup(mode, where);
  if (g == nullptr) return nullptr;
  // The style is made anew in the target's manager when the clone goes to another document; within
  // one document the same style is shared.
  g->SetStyleReference(CopyParagraphStyle(GetStyleReference(), *dest->GetResourceProvider()));
  g->SetBorders(GetBorders());
  CloneChildrenInto(*g, options, depth);
  // Added last and through the base version, so that the document is not told again. Building the
  // children has already marked the clone as changed, and that mark stays.
  g->iContentElement::SetFlags(GetFlags());
  return g;
}

void SimpleGroup::DumpSelf(std::string& out) const {
  out += "Group";
  DumpFlags(out);
}

iContentElement* SimpleBox::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                      Int32 depth) const {
  CheckDepth(depth);
  iContentNode* dest = target.GetContentNode();
  SimpleBox* b = dest->AddBox(mode, where);
  if (b == nullptr) return nullptr;
  b->SetStyleReference(CopyParagraphStyle(GetStyleReference(), *dest->GetResourceProvider()));
  b->SetBorders(GetBorders());
  // The four paddings are copied as one block; they are a plain array, not part of the borders set
  // above.
  std::copy(padding, padding + 4, b->padding);
  b->background_argb = background_argb;
  CloneChildrenInto(*b, options, depth);
  b->iContentElement::SetFlags(GetFlags());
  return b;
}

void SimpleBox::DumpSelf(std::string& out) const {
  out += "Box";
  // Large enough for the widest output: the fixed text, four numbers of 11 characters, three
  // commas and eight hex digits come to 80.
  char buf[96];
  std::snprintf(buf, sizeof buf, " Padding=[%d,%d,%d,%d] Background=0x%08X", padding[0], padding[1], padding[2],
                padding[3], background_argb);
  out += buf;
  DumpFlags(out);
}

DocumentSection::~DocumentSection() = default;

// Made on first use and owned by the section. Calling this changes what is written: a section that
// has the object gets a line numbering record even if all its values are defaults. Code that only
// reads should not create it.
LineNumbering* DocumentSection::GetOrCreateLineNumbering() {
  if (!m_line_numbering) m_line_numbering = std::make_unique<LineNumbering>();
  return m_line_numbering.get();
}

FootnoteEndnoteProperties* DocumentSection::GetOrCreateFootnoteProperties() {
  if (!m_footnote_properties) m_footnote_properties = std::make_unique<FootnoteEndnoteProperties>(false);
  return m_footnote_properties.get();
}

FootnoteEndnoteProperties* DocumentSection::GetOrCreateEndnoteProperties() {
  if (!m_endnote_properties) m_endnote_properties = std::make_unique<FootnoteEndnoteProperties>(true);
  return m_endnote_properties.get();
}

// The first argument is 1 for headers and 2 for footers, the second 1 for the first page, 2 for
// even and 3 for odd pages. Null means either a number out of range or content that was never
// made.
DocumentSection* DocumentSection::GetHeaderFooter(Int32 which, Int32 variant) const {
  if (which < 1 || which > 2 || variant < 1 || variant > 3) return nullptr;
  return m_header_footer[which - 1][variant - 1].get();
}

DocumentSection* DocumentSection::GetOrCreateHeaderFooter(Int32 which, Int32 variant) {
  if (which < 1 || which > 2 || variant < 1 || variant > 3) return nullptr;
  auto& slot = m_header_footer[which - 1][variant - 1];
  if (!slot) {
    // The content is a section without a parent, so a walk from the body does not reach it; code
    // that has to see it goes through the section's slots.
    DocumentSection* s = m_doc->New<DocumentSection>(nullptr, m_doc);
    // The deleter calls DestroyElement because the object comes from the document's allocator and
    // must not be deleted. Several sections can share a slot's content, and the last one to let go
    // destroys it.
    slot.reset(s, [](DocumentSection* p) { SimpleFlowDocument::DestroyElement(p); });
  }
  return slot.get();
}

// Shares the content instead of copying it: a change made through one section shows in the other
// as well.
void DocumentSection::ShareHeadersFootersOf(const DocumentSection& other) {
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) m_header_footer[i][j] = other.m_header_footer[i][j];
  }
}

iContentElement* DocumentSection::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                            Int32 depth) const {
  CheckDepth(depth);
  iContentNode* dest = target.GetContentNode();
  DocumentSection* s = dest->GetResourceProvider()->New<DocumentSection>(dest, dest->GetResourceProvider());
  if (dest->InsertChild(s, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(s);
    return nullptr;
  }
  s->columns = columns;
  s->page_break_type = page_break_type;
  s->vertical_justification = vertical_justification;
  s->right_to_left = right_to_left;
  s->name = name;
  s->SetBorders(GetBorders());
  s->border_area = border_area;
  s->border_rule = border_rule;
  s->border_behind = border_behind;
  // Header and footer content belongs to its document's allocator, so only a clone within the same
  // document shares it. In another document the clone has none.
  if (dest->GetResourceProvider() == m_doc) s->ShareHeadersFootersOf(*this);
  if (m_line_numbering) {
    LineNumbering* numbering = s->GetOrCreateLineNumbering();
    *numbering = *m_line_numbering;
    // The plain assignment also copied the reference to a style of the source's manager; it is
    // replaced by one that belongs to the target document.
    numbering->style = CopyTextStyle(m_line_numbering->style, *dest->GetResourceProvider());
  }
  if (m_footnote_properties) *s->GetOrCreateFootnoteProperties() = *m_footnote_properties;
  if (m_endnote_properties) *s->GetOrCreateEndnoteProperties() = *m_endnote_properties;
  CloneChildrenInto(*s, options, depth);
  s->iContentElement::SetFlags(GetFlags());
  return s;
}

void DocumentSection::DumpSelf(std::string& out) const {
  out += "Section";
  if (!name.empty()) {
    out += " Name=";
    AppendQuoted(out, StringRef(name.data(), static_cast<UInt32>(name.size())));
  }
  if (!columns.empty()) out += " Columns=" + std::to_string(columns.size());
  // Values equal to their default, here 1, are left out, so the dump shows only what was set.
  if (page_break_type != 1) out += " PageBreakType=" + std::to_string(page_break_type);
  if (vertical_justification != 1) out += " VerticalJustification=" + std::to_string(vertical_justification);
  if (right_to_left) out += " RightToLeft";
  // Laid out like m_header_footer, so the same two indices pick the slot and its name.
  static const char* const kNames[2][3] = {{"HeaderFirstPage", "HeaderEvenPage", "HeaderOddPage"},
                                           {"FooterFirstPage", "FooterEvenPage", "FooterOddPage"}};
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (m_header_footer[i][j]) {
        out += ' ';
        out += kNames[i][j];
      }
    }
  }
  DumpFlags(out);
}

// ---- Paragraphs ------------------------------------------------------------------------

SimpleParagraph::SimpleParagraph(iContentNode* parent, SimpleFlowDocument* doc, Int32 id)
    : iContentNode(parent, doc), m_id(id) {}

// The list keeps plain pointers to its members, so a paragraph has to leave it before it goes.
SimpleParagraph::~SimpleParagraph() { RemoveListItemInfo(); }

const std::vector<Int32>& SimpleParagraph::GetReferenceTargets() const {
  // The result is a reference, so a shared empty vector stands in when the paragraph has no
  // targets.
  static const std::vector<Int32> kNone;
  return m_targets ? m_targets->ids : kNone;
}

const std::vector<std::pair<Int32, const iContentElement*>>& SimpleParagraph::GetInlineReferenceTargets() const {
  static const std::vector<std::pair<Int32, const iContentElement*>> kNone;
  return m_targets ? m_targets->inline_ids : kNone;
}

SimpleTextRun* SimpleParagraph::AppendTextRunFrom(const SimpleTextRun& other) {
  SimpleTextRun* run = AddTextRun(other.GetText());
  if (run != nullptr) run->GetTextStyleRef() = CopyTextStyle(other.GetTextStyleRef(), *m_doc);
  return run;
}

// The inner paragraph takes the outer one's style. ValidateInto accepts such nesting only if the
// outer paragraph also has a tab among its children.
SimpleParagraph* SimpleParagraph::AddNestedParagraph() { return AddParagraph(GetStyleReference(), 0, Where()); }

SimpleParagraph* iContentNode::AddTextParagraph(StringRef text) {
  SimpleParagraph* p = AddParagraph(0, Where());
  if (p != nullptr) p->AddTextRun(text);
  return p;
}

// Cuts the text at signals: "a\tb\r\nc" gives the run "a", a tab, the run "b", one new line and
// the run "c". Signals that follow each other get no empty runs between them, but an empty text
// still adds one empty run.
void SimpleParagraph::AppendText(StringRef text) {
  const char* s = text.Data();
  UInt32 n = text.Size();
  if (n == 0) {
    AddTextRun(StringRef("", 0));
    return;
  }
  // The first index marks the start of text not yet put into a run, the second the byte being
  // looked at.
  UInt32 start = 0, i = 0;
  while (i < n) {
    TextSignal sig = GetTextSignal(StringRef(s + i, n - i));
    if (sig.type == SignalNone) {
      ++i;
      continue;
    }
    if (i > start) AddTextRun(StringRef(s + start, i - start));
    AddSignal(sig.type);
    // Steps over the whole signal, which may take 2 or 3 bytes, so that its rest is not read as
    // another one.
    i += sig.length;
    start = i;
  }
  if (i > start) AddTextRun(StringRef(s + start, i - start));
}

// Reads direct children only, so text in nested paragraphs, groups or boxes is left out. Signals
// turn back into the characters that AppendText splits at; a new line comes back as "\n" even if
// it was read from "\r\n".
std::string SimpleParagraph::GetPlainText() const {
  std::string out;
  for (iContentElement* c = FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (IsA(c, ElementKind::kSimpleTextRun)) {
      StringRef t = static_cast<SimpleTextRun*>(c)->GetText();
      out.append(t.Data(), t.Size());
    } else if (IsA(c, ElementKind::kDynamicTextRun)) {
      out += static_cast<SimpleDynamicTextRun*>(c)->GetText();
    } else if (IsA(c, ElementKind::kSignal)) {
      switch (static_cast<SimpleSignal*>(c)->GetType()) {
        case SignalTab: out += '\t'; break;
        case SignalNewLine: out += '\n'; break;
        case SignalPageBreak: out += '\f'; break;
        case SignalColumnBreak: out += '\r'; break;
        case SignalZeroWidthNoBreakSpace: out += "\xEF\xBB\xBF"; break;
        default: break;
      }
    }
  }
  return out;
}

// With an empty prefix, a heading of outline level 0 and id 12 gives "<<H1::12>>" followed by its
// text. A plain paragraph with the same id at level 0 of the ordered list 3 gives
// "<<P:OL|0_3:12>>".
std::string SimpleParagraph::GetLabelText(StringRef prefix) const {
  std::string out("<<");
  if (prefix.Data() != nullptr) out.append(prefix.Data(), prefix.Size());
  const iParagraphStyle* ps = GetParagraphStyle();
  const Int32 level = ps != nullptr ? ps->GetOutlineLevel() : -1;
  const bool heading = level >= 0 && level <= 8;
  if (heading) {
    out += 'H';
    out += std::to_string(level + 1);
  } else {
    out += 'P';
  }
  if (const ListItemInfo* item = GetListItemInfo(); item != nullptr && item->list != nullptr) {
    // Stays true when the list has no style or the style has no levels. An item deeper than the
    // style takes the kind of the last level.
    bool ordered = true;
    if (const iListStyle* style = item->list->GetListStyle().Resolve()) {
      const Int32 count = static_cast<Int32>(style->GetLevelCount());
      if (count > 0) ordered = style->GetLevel(std::clamp(item->level, 0, count - 1)).IsOrdered();
    }
    out += ordered ? ":OL|" : ":UL|";
    out += std::to_string(item->level);
    out += '_';
    out += std::to_string(item->list->GetId());
    out += ':';
  } else {
    out += "::";
  }
  out += std::to_string(m_id);
  out += ">>";
  if (heading) {
    // The heading's text names its bookmark: one line, trimmed, bounded.
    std::string text = GetPlainText();
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    // A text of blanks alone has no first position, and then nothing follows the label. Where a
    // first position exists, the last one does too.
    if (first != std::string::npos) {
      text = text.substr(first, last - first + 1);
      constexpr size_t kMaxHeadingText = 1024;
      if (text.size() > kMaxHeadingText) {
        // Moves back while the byte at the cut continues a UTF-8 character. If one takes the bytes
        // 1023 to 1025, the cut goes from 1024 to 1023 and drops it whole instead of leaving half
        // of it.
        size_t cut = kMaxHeadingText;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
      }
      out += text;
    }
  }
  return out;
}

bool SimpleParagraph::ValidateInto(std::vector<std::string>& findings, Int32 depth) const {
  // The children are checked first, so their findings come before the paragraph's own.
  bool ok = iContentNode::ValidateInto(findings, depth);
  bool nested = false, tabs = false;
  for (iContentElement* c = FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (IsA(c, ElementKind::kParagraphTest)) nested = true;
    if (IsA(c, ElementKind::kPositionalTab)) tabs = true;
    // A tab counts in either form, as a positional tab or as a tab signal.
    if (IsA(c, ElementKind::kSignal) && static_cast<SimpleSignal*>(c)->GetType() == SignalTab) tabs = true;
  }
  if (nested && !tabs) {
    // Consecutive findings of this kind are reported once, but the paragraph still counts as bad.
    if (findings.empty() || findings.back() != kNestedParagraphMessage) findings.emplace_back(kNestedParagraphMessage);
    return false;
  }
  return ok;
}

iContentElement* SimpleParagraph::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                            Int32 depth) const {
  CheckDepth(depth);
  iContentNode* dest = target.GetContentNode();
  SimpleFlowDocument* doc = dest->GetResourceProvider();
  SimpleParagraph* p = dest->AddParagraph(CopyParagraphStyle(GetStyleReference(), *doc), mode, where);
  if (p == nullptr) return nullptr;
  p->SetBorders(GetBorders());
  p->m_flag_a = m_flag_a;
  // Bit 2 of the options copies the paragraph without its content.
  if ((options & 2) == 0) CloneChildrenInto(*p, options, depth);
  if (m_list_item && m_list_item->list != nullptr) {
    SimpleList* src = m_list_item->list;
    // The clone joins the list with the same id in the target document. If there is none, it is
    // made with that id, and its style is copied when the documents differ. An existing list is
    // used as it is, with its own style.
    if (doc->GetListManager().FindList(src->GetId()) == nullptr) {
      StyleRef<iListStyle> style;
      if (doc == m_doc) {
        style = src->GetListStyle();
      } else if (iListStyle* ls = src->GetListStyle().Resolve()) {
        style = doc->GetStyleManager().CreateListStyle(*ls);
      }
      doc->GetListManager().CreateListWithId(src->GetId(), style);
    }
    p->AttachToList(src->GetId(), m_list_item->level);
    // Set after attaching, because AttachToList starts a new ListItemInfo and would drop earlier
    // values.
    p->m_list_item->restart = m_list_item->restart;
    p->m_list_item->restart_at = m_list_item->restart_at;
  }
  p->iContentElement::SetFlags(GetFlags());
  return p;
}

void SimpleParagraph::DumpSelf(std::string& out) const {
  out += "Paragraph Id=" + std::to_string(m_id);
  if (m_list_item && m_list_item->list != nullptr) {
    out += " ListId=" + std::to_string(m_list_item->list->GetId());
    if (m_list_item->level != 0) out += " IndentationLevel=" + std::to_string(m_list_item->level);
    if (m_list_item->restart) out += " RestartNumberingOverride=1";
  }
  DumpFlags(out);
}

void SimpleParagraph::AttachToList(Int32 list_id, Int32 level) {
  SimpleListManager& lists = m_doc->GetListManager();
  SimpleList* list = lists.FindList(list_id);
  // An id that no list has yet creates the list with a fresh style, so attaching does not fail for
  // an unknown id.
  if (list == nullptr) list = lists.CreateListWithId(list_id, m_doc->GetStyleManager().CreateListStyle());
  // Leaves the old list before the new item is made. This also holds for a change of level within
  // one list, where the removal marks that list for renumbering.
  RemoveListItemInfo();
  m_list_item.reset(new ListItemInfo());
  m_list_item->list = list;
  m_list_item->level = level < 0 ? 0 : level;
  list->AddMember(this);
}

Int32 SimpleParagraph::StartNewList(const StyleRef<iListStyle>& style) {
  SimpleList* list = m_doc->GetListManager().CreateList(style);
  AttachToList(list->GetId(), 0);
  return list->GetId();
}

void SimpleParagraph::RemoveListItemInfo() {
  // The list drops its pointer first; after the reset the paragraph no longer knows which list it
  // was in.
  if (m_list_item && m_list_item->list != nullptr) m_list_item->list->RemoveMember(this);
  m_list_item.reset();
}

std::string SimpleParagraph::GetDisplayNumberText(bool marks) {
  if (!m_list_item || m_list_item->list == nullptr) return std::string();
  // Labels are kept up to date lazily, so they have to be computed before one is read.
  m_list_item->list->Renumber();
  StringRef separator;
  iListStyle* style = m_list_item->list->GetListStyle().Resolve();
  if (style != nullptr && m_list_item->level < static_cast<Int32>(style->GetLevelCount())) {
    separator = style->GetLevel(m_list_item->level).GetSeparator();
  }
  if (!marks) {
    std::string out = m_list_item->label;
    out.append(separator.Data() != nullptr ? separator.Data() : "", separator.Size());
    return out;
  }
  // The scope is named because this method has the same name as the free function and would hide
  // it.
  return Layout::GetDisplayNumberText(*m_list_item, separator);
}

// The bare label, without the separator and the marks for tracked changes that
// GetDisplayNumberText can add.
std::string SimpleParagraph::GetListLabel() {
  if (!m_list_item || m_list_item->list == nullptr) return std::string();
  m_list_item->list->Renumber();
  return m_list_item->label;
}

// ---- Text runs -------------------------------------------------------------------------

void SimpleTextRun::SetText(StringRef text) {
  // Setting the text it already has leaves the run unmarked.
  if (text == GetText()) return;
  m_text = ToStd(text);
  SetFlags(ElementFlag::kChanged);
}

void SimpleTextRun::InsertText(StringRef text, Int32 position) {
  Int64 size = static_cast<Int64>(m_text.size());
  // A negative position counts from the end: in "abcd", -1 gives 4 - 1 = 3 and inserts before the
  // "d". This differs from child indices, where -1 appends. Positions outside the text are moved
  // to its nearest end.
  Int64 pos = position < 0 ? size + position : position;
  pos = std::clamp<Int64>(pos, 0, size);
  m_text.insert(static_cast<size_t>(pos), ToStd(text));
  SetFlags(ElementFlag::kChanged);
}

bool SimpleTextRun::ValidateInto(std::vector<std::string>& findings, Int32) const {
  if (IsValidUtf8(GetText())) return true;
  findings.emplace_back("Bad text run! Not valid utf8.");
  return false;
}

void SimpleTextRun::EraseText(UInt32 position, UInt32 count) {
  // Summed in 64 bits, since position and count can pass the 32-bit range together. A count that
  // reaches beyond the end cuts the tail off, and a position beyond it erases nothing, though the
  // run is marked as changed either way.
  UInt64 end = static_cast<UInt64>(position) + count;
  if (end < m_text.size()) {
    m_text.erase(position, count);
  } else if (position < m_text.size()) {
    m_text.resize(position);
  }
  SetFlags(ElementFlag::kChanged);
}

iContentElement* SimpleTextRun::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                          Int32) const {
  iContentNode* dest = target.GetContentNode();
  // Bit 1 of the options makes an empty run, which still carries the style.
  auto* r = dest->GetResourceProvider()->New<SimpleTextRun>(dest, (options & 1) ? StringRef() : GetText());
  r->m_style = CopyTextStyle(m_style, *dest->GetResourceProvider());
  if (dest->InsertChild(r, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(r);
    return nullptr;
  }
  // Cleared first, so that the copy ends with exactly the flags of the source and none picked up
  // while it was built.
  r->iContentElement::ClearFlags(0xFFFF);
  r->iContentElement::SetFlags(GetFlags());
  return r;
}

void SimpleTextRun::DumpSelf(std::string& out) const {
  out += "TextRun Text=";
  AppendQuoted(out, GetText());
  DumpFlags(out);
}

iContentElement* SimpleHyperLinkTextRun::CloneInto(iContentNode& target, UInt32 options, Int32 mode, Where where,
                                                   Int32) const {
  iContentNode* dest = target.GetContentNode();
  // The link target is kept even when bit 1 of the options empties the text.
  auto* r = dest->GetResourceProvider()->New<SimpleHyperLinkTextRun>(dest, (options & 1) ? StringRef() : GetText(),
                                                                     GetLinkTarget());
  r->m_style = CopyTextStyle(m_style, *dest->GetResourceProvider());
  if (dest->InsertChild(r, mode, where) == nullptr) {
    SimpleFlowDocument::DestroyElement(r);
    return nullptr;
  }
  r->iContentElement::ClearFlags(0xFFFF);
  r->iContentElement::SetFlags(GetFlags());
  return r;
}

void SimpleHyperLinkTextRun::DumpSelf(std::string& out) const {
  out += "HyperLinkTextRun Text=";
  AppendQuoted(out, GetText());
  out += " LinkTarget=";
  AppendQuoted(out, GetLinkTarget());
  DumpFlags(out);
}

void SimpleDynamicTextRun::InsertText(StringRef text, Int32 position) {
  Int64 size = static_cast<Int64>(m_text.size());
  // Follows the position rule of SimpleTextRun::InsertText, but sets no change flag.
  Int64 pos = position < 0 ? size + position : position;
  pos = std::clamp<Int64>(pos, 0, size);
  m_text = m_text.substr(0, static_cast<size_t>(pos)) + ToStd(text) + m_text.substr(static_cast<size_t>(pos));
}

void SimpleDynamicTextRun::EraseText(UInt32 position, UInt32 count) {
  if (position >= m_text.size()) return;
  // The end is held within the text; the sum is made in 64 bits so that a huge count does not wrap
  // round to a small one.
  UInt64 end = std::min<UInt64>(static_cast<UInt64>(position) + count, m_text.size());
  m_text = m_text.substr(0, position) + m_text.substr(static_cast<size_t>(end));
}

std::string SimpleDynamicTextRun::ComputeText(Int32 page_number, Int32 total_pages, UInt8 default_format) const {
  // The run's own number format goes first; 0 means that it has none and takes the caller's.
  UInt8 format = m_format != 0 ? m_format : default_format;
  switch (m_kind) {
    case PageNum: return FormatListNumber(page_number, format, StringRef());
    case TotalNumPages:
    case SectionTotalNumPages:
      // A total that is not known yet comes in as 0 or less. The run then shows its stored text,
      // or "N" if it has none.
      if (total_pages > 0) return FormatListNumber(total_pages, format, StringRef());
      return m_text.empty() ? std::string("N") : m_text;
    default: return m_text;
  }
}

iContentElement* SimpleDynamicTextRun::CloneInto(iContentNode& target, UInt32, Int32 mode, Where where,
                                                 Int32) const {
  iContentNode* dest = target.GetContentNode();
  // The options are not used here: a dynamic run that is cloned directly keeps its stored text.
  // Its format, link and callback are copied by hand, so a new field has to be added below as
  // well.
  SimpleDynamicTextRun* r = dest->AddDynamicTextRun(m_kind, mode, where);
  if (r == nullptr) return nullptr;
  r->m_format = m_format;
  r->m_text = m_text;
  r->m_link = m_link;
  r->m_linked = m_linked;
  r->m_callback = m_callback;
  r->m_style = CopyTextStyle(m_style, *dest->GetResourceProvider());
  r->iContentElement::SetFlags(GetFlags());
  return r;
}

void SimpleDynamicTextRun::DumpSelf(std::string& out) const {
  out += "DynamicTextRun Kind=" + std::to_string(m_kind) + " NumberFormat=" + std::to_string(m_format) + " Text=";
  AppendQuoted(out, StringRef(m_text.data(), static_cast<UInt32>(m_text.size())));
  DumpFlags(out);
}

iContentElement* SimpleSignal::CloneInto(iContentNode& target, UInt32, Int32 mode, Where where, Int32) const {
  SimpleSignal* s = target.GetContentNode()->AddSignal(m_type, mode, where);
  if (s != nullptr) s->iContentElement::SetFlags(GetFlags());
  return s;
}

void SimpleSignal::DumpSelf(std::string& out) const {
  out += "Signal SignalType=";
  out += SignalName(m_type);
  DumpFlags(out);
}

iContentElement* SimplePositionalTab::CloneInto(iContentNode& target, UInt32, Int32 mode, Where where,
                                                Int32) const {
  SimplePositionalTab* t =
      target.GetContentNode()->AddPositionalTab(m_alignment, m_relative_to_margin, StringRef(m_leader), mode, where);
  if (t != nullptr) t->iContentElement::SetFlags(GetFlags());
  return t;
}

void SimplePositionalTab::DumpSelf(std::string& out) const {
  out += "PositionalTab Alignment=" + std::to_string(m_alignment);
  DumpFlags(out);
}

// ---- Section description ---------------------------------------------------------------

void SimpleSectionDescription::SetMargins(double left, double top, double right, double bottom) {
  // The arguments are in points and are stored in layout units, in the order left, top, right,
  // bottom.
  margins[0] = PointsToUnits(left);
  margins[1] = PointsToUnits(top);
  margins[2] = PointsToUnits(right);
  margins[3] = PointsToUnits(bottom);
}

void SimpleSectionDescription::SetPageSize(double width, double height) {
  page_width = PointsToUnits(width);
  page_height = PointsToUnits(height);
}

// ---- Lists -------------------------------------------------------------------------------

namespace {

// Whether `a` comes before `b` in document order (both in one tree).
bool PrecedesInDocument(const iContentElement* a, const iContentElement* b) {
  std::vector<const iContentElement*> pa, pb;
  for (const iContentElement* x = a; x != nullptr; x = x->GetParent()) pa.push_back(x);
  for (const iContentElement* x = b; x != nullptr; x = x->GetParent()) pb.push_back(x);
  // Both paths run from the element up to the root, so they are compared from their ends. After
  // the shared part, the two entries left over are children of the same node, and their sibling
  // order decides.
  size_t i = pa.size(), j = pb.size();
  while (i > 0 && j > 0 && pa[i - 1] == pb[j - 1]) --i, --j;
  if (i == 0) return true;   // a is an ancestor of b
  if (j == 0) return false;  // b is an ancestor of a
  const iContentElement* sa = pa[i - 1];
  const iContentElement* sb = pb[j - 1];
  // Looks for the second branch behind the first. Elements of different trees share no chain, so
  // they give false.
  for (const iContentElement* x = sa; x != nullptr; x = x->GetNextSibling()) {
    if (x == sb) return true;
  }
  return false;
}

}  // namespace

void SimpleList::AddMember(SimpleParagraph* p) {
  if (!m_members.empty() && m_members.back() == p) return;
  // The common case, a paragraph appended after the last member, extends
  // the numbering without renumbering everything.
  if (m_members.empty() ||
      (p->GetNextSibling() == nullptr && p->GetParent() != nullptr &&
       m_members.back()->GetParent() == p->GetParent()) ||
      PrecedesInDocument(m_members.back(), p)) {
    // Appending leaves the list clean: Renumber goes on from the last numbered member, so adding
    // many paragraphs in order stays cheap.
    m_members.push_back(p);
    return;
  }
  if (std::find(m_members.begin(), m_members.end(), p) != m_members.end()) return;
  // Goes in before the first member that follows it in the document. The numbers of all later
  // members shift, hence the dirty mark.
  auto it = std::find_if(m_members.begin(), m_members.end(),
                         [p](SimpleParagraph* m) { return PrecedesInDocument(p, m); });
  m_members.insert(it, p);
  m_dirty = true;
}

void SimpleList::RemoveMember(SimpleParagraph* p) {
  // Searches from the end. What follows the removed member has to be renumbered, so the list
  // becomes dirty; a paragraph that is no member changes nothing.
  for (size_t i = m_members.size(); i > 0; --i) {
    if (m_members[i - 1] == p) {
      m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(i - 1));
      m_dirty = true;
      return;
    }
  }
}

// Works in steps: m_numbered members already have their labels, and m_counters holds the counts
// after the last of them. A dirty list forgets both and starts again; otherwise only members added
// since are numbered, and a call without news does almost nothing.
void SimpleList::Renumber() {
  if (m_dirty) {
    m_counters.clear();
    m_original.clear();
    m_numbered = 0;
    m_dirty = false;
    // Has to come before the numbering, because the labels follow the order of the members.
    SortMembers();
    ApplyDefaultBullets();
  }
  iListStyle* style = m_style.Resolve();
  Int32 level_count = style != nullptr ? static_cast<Int32>(style->GetLevelCount()) : 0;
  // Levels the style does not define start at 1 and restart after the level directly above them.
  auto start_of = [&](Int32 level) -> Int32 {
    return level < level_count ? style->GetLevel(level).GetNumberingStart() : 1;
  };
  auto restart_of = [&](Int32 level) -> Int32 {
    return level < level_count ? style->GetLevel(level).GetRestartLevel() : level - 1;
  };
  // With tracked changes two counts run: the numbers after the changes and
  // those before them. A deleted item (or a move's origin) counts only
  // before, an inserted one (or a move's destination) only after, so the
  // document shown as final numbers on without the deleted items.
  const SimpleFlowDocument* doc = m_members.empty() ? nullptr : m_members.front()->GetDocument();
  const SimpleTrackChangesManager* changes = doc != nullptr ? doc->FindTrackChangesManager() : nullptr;
  // A manager without any change is treated like none, so that the simpler single count is used.
  if (changes != nullptr && !changes->HasChanges()) changes = nullptr;
  if ((changes != nullptr) != m_with_changes) {
    // The first change (or the last one gone): count everything again.
    m_counters.clear();
    m_original.clear();
    m_numbered = 0;
    m_with_changes = changes != nullptr;
  }
  // One step of a count for an item at level L: the counts of its level
  // and the levels below it as the pattern shows them.
  const auto advance = [&](std::vector<std::pair<Int32, bool>>& counters, Int32 L, bool restart,
                           std::optional<Int32> restart_at = std::nullopt) {
    // Each counter pairs a value with whether it was used. The first item at a level therefore
    // shows the start value itself, and only later ones add 1: items at levels 0, 0, 1, 0, 1 get
    // the counts 1, 2, 1, 3, 1 with default starts and restarts.
    while (static_cast<Int32>(counters.size()) < std::max(level_count, L + 1)) {
      counters.emplace_back(start_of(static_cast<Int32>(counters.size())), false);
    }
    // A restart clears the used mark, so the increment below does not apply: an item told to
    // restart at 5 shows 5, and the next one 6.
    if (restart) counters[L] = {restart_at.value_or(start_of(L)), false};
    // Stops at the largest 32-bit value instead of overflowing.
    if (counters[L].second && counters[L].first < 2147483647) ++counters[L].first;
    counters[L].second = true;
    // An item marks the levels above it as used, since its label may show them. If a list begins
    // with an item at level 1, the next item at level 0 gets 2.
    for (Int32 j = 0; j < L; ++j) counters[j].second = true;
    for (Int32 j = L + 1; j < static_cast<Int32>(counters.size()); ++j) {
      // Deeper levels begin again after this item unless their restart level lies above it.
      if (restart_of(j) >= L) counters[j] = {start_of(j), false};
    }
  };
  const auto label_of = [&](const std::vector<std::pair<Int32, bool>>& counters, Int32 L, const SimpleParagraph& p) {
    // The label from the level's pattern, in the words of the paragraph's
    // locale.
    if (L >= level_count) return std::string();
    // One value for each level from 0 to the item's own, because a pattern may show the outer
    // numbers too: an item at level 2 hands over three.
    std::vector<Int32> values(static_cast<size_t>(L) + 1);
    for (Int32 j = 0; j <= L; ++j)
      values[static_cast<size_t>(j)] =
          j < static_cast<Int32>(counters.size()) ? counters[static_cast<size_t>(j)].first : start_of(j);
    const iParagraphStyle* ps = p.GetParagraphStyle();
    return style->ComposeLabel(L, values.data(), static_cast<UInt32>(values.size()),
                               ps != nullptr ? ps->GetLocale() : StringRef(), false);
  };
  for (; m_numbered < m_members.size(); ++m_numbered) {
    SimpleParagraph* member = m_members[m_numbered];
    ListItemInfo* item = member->GetListItemInfo();
    // Such members keep the label they have and take no number, so the next visible item continues
    // the count.
    if (item == nullptr || item->skip_numbering || (member->GetFlags() & ElementFlag::kHiddenToo) != 0) {
      continue;
    }
    item->previous_label.clear();
    item->change_mark = 0;
    // Levels are bounded by the list style's own limit.
    Int32 L = std::min(item->level, 4096);
    if (changes == nullptr) {
      advance(m_counters, L, item->restart || item->restart_at.has_value(), item->restart_at);
      item->label = label_of(m_counters, L, *member);
      continue;
    }
    const iTrackedChange* deleted = changes->GetDeletion(member);
    const iTrackedChange* inserted = changes->GetInsertion(member);
    const bool gone = deleted != nullptr && deleted->IsHidden(1);
    const bool added = inserted != nullptr && inserted->IsHidden(0);
    // Take three items with the second deleted. The count before the changes runs 1, 2, 3, the one
    // after them 1, 2 over the first and third. The second keeps the label 2 with mark 2; the
    // third gets the label 2 and the previous label 3. An item both inserted and deleted adds to
    // neither count.
    if (!added) advance(m_original, L, item->restart || item->restart_at.has_value(), item->restart_at);
    if (!gone) advance(m_counters, L, item->restart || item->restart_at.has_value(), item->restart_at);
    if (gone) {
      item->label = label_of(added ? m_counters : m_original, L, *member);
      item->change_mark = 2;
    } else if (added) {
      item->label = label_of(m_counters, L, *member);
      item->change_mark = 1;
    } else {
      item->label = label_of(m_counters, L, *member);
      std::string before = label_of(m_original, L, *member);
      // The earlier label is kept only where it differs, so an untouched item shows no change.
      if (before != item->label) item->previous_label = std::move(before);
    }
  }
}

void SimpleList::SortMembers() {
  if (m_members.size() < 2) return;
  // One walk of the first member's tree ranks every member found there;
  // members elsewhere (headers, detached paragraphs) keep their order after.
  iContentElement* root = m_members.front();
  while (root->GetParent() != nullptr) root = root->GetParent();
  std::unordered_map<const iContentElement*, size_t> rank;
  // Members that the walk does not meet keep this largest rank. The stable sort then puts them
  // last, in the order they had.
  for (SimpleParagraph* p : m_members) rank.emplace(p, SIZE_MAX);
  size_t n = 0;
  for (ElementTreeWalker w(root, 0); !w.IsEnd(); w.Next()) {
    auto it = rank.find(w.Current());
    if (it != rank.end()) it->second = n++;
  }
  std::stable_sort(m_members.begin(), m_members.end(), [&rank](SimpleParagraph* a, SimpleParagraph* b) {
    return rank[a] < rank[b];
  });
}

// Fills in a bullet only for unordered levels whose format has no parts yet, so bullets that were
// set stay. The three bullets repeat: level 3 takes the first one again.
void SimpleList::ApplyDefaultBullets() {
  iListStyle* style = m_style.Resolve();
  if (style == nullptr) return;
  static const struct {
    const char* text;
    const char* font;
  } kBullets[3] = {{"\xEE\xB6\xB7", "Symbol"}, {"o", "Courier New"}, {"\xEE\xBA\xA7", "Wingdings"}};
  for (UInt32 i = 0; i < style->GetLevelCount(); ++i) {
    iListStyle::iLevel& level = style->GetLevel(static_cast<Int32>(i));
    UInt32 count = 0;
    level.GetFormatParts(&count);
    if (level.IsOrdered() || count != 0) continue;
    level.AddFormatPart(-1, StringRef(kBullets[i % 3].text));
    StyleRef<iParagraphStyle> ps = level.GetParagraphStyle();
    // A paragraph style the level already has is reused and only gets the font. Otherwise a new
    // one is made in the manager that the list style belongs to.
    if (ps.IsEmpty() || ps.Resolve() == nullptr) {
      ps = m_style.GetManager()->CreateParagraphStyle();
    }
    // Text and font come from the same table entry and belong together; the text alone would show
    // another character in another font.
    ps->SetFontFace(StringRef(kBullets[i % 3].font));
    level.SetParagraphStyle(ps);
  }
}

// Old text is set between "~" and new text between "_". With the previous label 3, the label 2 and
// no separator the result is "~3~_2_". The separator sits inside the closing mark, and an
// unchanged item gets no marks.
std::string GetDisplayNumberText(const ListItemInfo& item, StringRef separator) {
  std::string mark;
  std::string out;
  if (!item.previous_label.empty()) {
    out = "~" + item.previous_label + "~";
    mark = "_";
  } else if (item.change_mark == 1) {
    mark = "_";
  } else if (item.change_mark == 2) {
    mark = "~";
  }
  out += mark;
  out += item.label;
  out.append(separator.Data() != nullptr ? separator.Data() : "", separator.Size());
  out += mark;
  return out;
}

std::string MarkdownListLabel(bool ordered, Int32 number, Int32 style_format, Int32 depth) {
  if (ordered) {
    // Number 4 gives "4." and a tab in style 0; style 1 writes it as a letter and any other style
    // as a lower-case Roman number.
    UInt8 format = style_format == 0 ? Decimal : style_format == 1 ? LowerLetter : LowerRoman;
    return FormatListNumber(number, format, StringRef()) + ".\t";
  }
  static const char* const kBullets[5] = {"\xE2\x80\xA2", "\xE2\x97\xA6", "\xE2\x96\xAA", "\xE2\x96\xAB", "M"};
  // Depths beyond the table use its last entry, and negative ones the first.
  return std::string(kBullets[std::clamp(depth, 0, 4)]) + "\t";
}

SimpleList* SimpleListManager::FindList(Int32 id) {
  auto it = m_lists.find(id);
  return it != m_lists.end() ? it->second.get() : nullptr;
}

SimpleList* SimpleListManager::CreateList(const StyleRef<iListStyle>& style) {
  // The map is ordered, so its last key is the highest id. New lists get one more than that, the
  // first list gets 1, and the assertion stops the increment from overflowing.
  Int32 id = m_lists.empty() ? 1 : m_lists.rbegin()->first;
  if (!m_lists.empty()) {
    KYV_LAYOUT_ASSERT(id < 2147483647);
    ++id;
  }
  return CreateListWithId(id, style);
}

// An id already in use returns its list, and the style passed in is then ignored.
SimpleList* SimpleListManager::CreateListWithId(Int32 id, const StyleRef<iListStyle>& style) {
  auto& slot = m_lists[id];
  if (!slot) slot.reset(new SimpleList(id, style));
  return slot.get();
}

void SimpleListManager::RemoveList(Int32 id) {
  auto it = m_lists.find(id);
  if (it == m_lists.end()) return;
  // Members forget the list before it goes.
  std::vector<SimpleParagraph*> members = it->second->GetMembers();
  // Runs over a copy, because each call removes the paragraph from the list's own member vector.
  for (SimpleParagraph* p : members) p->RemoveListItemInfo();
  m_lists.erase(it);
}

// ---- Document ------------------------------------------------------------------------------

SimpleFlowDocument::SimpleFlowDocument() : m_alloc(4096), m_styles(new FrugalStyleManager()) {
  // 72 points are one inch on each side.
  m_default_description.SetMargins(72, 72, 72, 72);
  m_body = New<SimpleGroup>(nullptr, this);
  m_aux = New<SimpleGroup>(nullptr, this);
  // The document starts with one section, so m_current is set before NewParagraph can use it.
  AddBodySection();
}

SimpleFlowDocument::~SimpleFlowDocument() {
  // Listeners are not told of the document's own teardown.
  m_services.reset();
  // Comments hold content groups from the document's allocator.
  m_comments.reset();
  m_changes.reset();
  // By now the services are gone, so DestroyElement has nobody to notify.
  DestroyElement(m_body);
  DestroyElement(m_aux);
  for (int i = 0; i < 3; ++i) {
    if (m_special_footnotes[i] != nullptr) DestroyElement(m_special_footnotes[i]);
    if (m_special_endnotes[i] != nullptr) DestroyElement(m_special_endnotes[i]);
  }
  // Goes after all elements: the destructor of a paragraph still takes it out of its list, so the
  // lists have to live that long.
  m_lists.reset();
}

// Destroys a whole subtree with an explicit stack, so depth costs heap and not stack. It runs
// destructors only and does not return storage to the allocator. The element has to be unlinked
// beforehand, as the parent's chain is not touched.
void SimpleFlowDocument::DestroyElement(iContentElement* e) {
  if (e == nullptr) return;
  // Taken once: the parents of children below stop existing on the way.
  SimpleFlowDocument* doc = e->GetDocument();
  std::vector<iContentElement*> work{e};
  while (!work.empty()) {
    iContentElement* x = work.back();
    work.pop_back();
    // Reported before the destructor runs, while the element can still be asked for its kind and
    // content.
    if (doc != nullptr) doc->ElementDestroyed(x);
    if (iContentNode* n = x->AsContentNode()) {
      // Content that a node owns outside its child chain is destroyed through the same list.
      if (iContentElement* owned = n->ReleaseOwnedContent()) work.push_back(owned);
      for (iContentElement* c = n->m_first; c != nullptr; c = c->GetNextSibling()) work.push_back(c);
      // The children are on the work list now. Without this, the node's own destructor would find
      // them and destroy them a second time.
      n->m_first = n->m_last = nullptr;
    }
    x->~iContentElement();
  }
}

SimpleListManager& SimpleFlowDocument::GetListManager() {
  if (!m_lists) m_lists.reset(new SimpleListManager());
  return *m_lists;
}

// Goes to the end of the current section with an empty style reference, so it shows the default
// paragraph style.
SimpleParagraph* SimpleFlowDocument::NewParagraph() { return m_current->AddParagraph(StyleRef<iParagraphStyle>()); }

SimpleParagraph* SimpleFlowDocument::InsertParagraph(iContentElement* after) {
  // Without a neighbour the paragraph belongs to this document but to no node, and the caller has
  // to insert or destroy it. A neighbour that has no parent gives null instead.
  if (after == nullptr) return New<SimpleParagraph>(nullptr, this, NextParagraphId());
  iContentNode* parent = after->GetParent();
  if (parent == nullptr) return nullptr;
  return parent->AddParagraph(StyleRef<iParagraphStyle>(), 2, Where(after));
}

DocumentSection* SimpleFlowDocument::AddBodySection() {
  DocumentSection* s = New<DocumentSection>(m_body, this);
  m_body->AppendChild(s);
  m_current = s;
  return s;
}

// Made once and returned again on later calls. It does not become the current section, so
// NewParagraph goes on filling the one before it, whose headers and footers it shares.
DocumentSection* SimpleFlowDocument::EnsureTrailingSection() {
  if (m_trailing != nullptr) return m_trailing;
  DocumentSection* s = New<DocumentSection>(m_body, this);
  m_body->AppendChild(s);
  s->page_break_type = 4;
  if (m_current != nullptr) {
    s->vertical_justification = m_current->vertical_justification;
    s->right_to_left = m_current->right_to_left;
    s->ShareHeadersFootersOf(*m_current);
  }
  m_trailing = s;
  return s;
}

void SimpleFlowDocument::SetPageSize(double width, double height) {
  // Takes inches and passes on points: a width of 8.5 becomes 612.
  m_default_description.SetPageSize(width * 72.0, height * 72.0);
}

void SimpleFlowDocument::SetPageMargins(double left, double top, double right, double bottom) {
  m_default_description.SetMargins(left * 72.0, top * 72.0, right * 72.0, bottom * 72.0);
}

// Creates the group on first request, for types 0 to 2. It has no parent, so walks from the body
// miss it, and GetAllContentRoots adds it separately.
SimpleGroup* SimpleFlowDocument::SpecialFootnoteContent(Int32 type) {
  KYV_LAYOUT_ASSERT(type >= 0 && type < 3);
  if (m_special_footnotes[type] == nullptr) m_special_footnotes[type] = New<SimpleGroup>(nullptr, this);
  return m_special_footnotes[type];
}

// Only looks and may give null, which lets readers test for content without creating an empty
// group.
SimpleGroup* SimpleFlowDocument::GetSpecialFootnoteContent(Int32 type) const {
  KYV_LAYOUT_ASSERT(type >= 0 && type < 3);
  return m_special_footnotes[type];
}

SimpleGroup* SimpleFlowDocument::SpecialEndnoteContent(Int32 type) {
  KYV_LAYOUT_ASSERT(type >= 0 && type < 3);
  if (m_special_endnotes[type] == nullptr) m_special_endnotes[type] = New<SimpleGroup>(nullptr, this);
  return m_special_endnotes[type];
}

SimpleGroup* SimpleFlowDocument::GetSpecialEndnoteContent(Int32 type) const {
  KYV_LAYOUT_ASSERT(type >= 0 && type < 3);
  return m_special_endnotes[type];
}

std::vector<std::string> SimpleFlowDocument::CollectFindings() const {
  std::vector<std::string> findings;
  // Every content root: the body, header and footer content, note content.
  m_body->ValidateInto(findings, 0);
  std::vector<const DocumentSection*> seen;
  for (const iContentElement* c = m_body->FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    if (!IsA(c, ElementKind::kSectionTest)) continue;
    const auto* section = static_cast<const DocumentSection*>(c);
    for (Int32 which = 1; which <= 2; ++which) {
      for (Int32 variant = 1; variant <= 3; ++variant) {
        const DocumentSection* hf = section->GetHeaderFooter(which, variant);
        // Shared content is checked once.
        if (hf == nullptr || std::find(seen.begin(), seen.end(), hf) != seen.end()) continue;
        seen.push_back(hf);
        hf->ValidateInto(findings, 0);
      }
    }
  }
  for (int i = 0; i < 3; ++i) {
    if (m_special_footnotes[i] != nullptr) m_special_footnotes[i]->ValidateInto(findings, 0);
    if (m_special_endnotes[i] != nullptr) m_special_endnotes[i]->ValidateInto(findings, 0);
  }
  return findings;
}

// Throws one exception that carries all findings, one per line, and returns normally when there
// are none.
void SimpleFlowDocument::Validate() const {
  std::vector<std::string> findings = CollectFindings();
  if (findings.empty()) return;
  std::string joined;
  for (size_t i = 0; i < findings.size(); ++i) {
    if (i != 0) joined += '\n';
    joined += findings[i];
  }
  throw BadDocumentException("broken flow doc", __LINE__, __FILE__, KYV_FUNCTION, joined.c_str(), 0);
}

void SimpleFlowDocument::DumpTree(const iContentElement& root, std::string& out) {
  // Iterative, so deep nesting cannot exhaust the stack.
  std::vector<std::pair<const iContentElement*, Int32>> work{{&root, 0}};
  while (!work.empty()) {
    auto [e, depth] = work.back();
    work.pop_back();
    CheckDepth(depth);
    out.append(static_cast<size_t>(depth) * 2, ' ');
    e->DumpSelf(out);
    out += '\n';
    if (const iContentNode* n = e->AsContentNode()) {
      std::vector<const iContentElement*> kids;
      for (const iContentElement* c = n->FirstChild(); c != nullptr; c = c->GetNextSibling()) kids.push_back(c);
      // Pushed in reverse, because the last entry is taken first; the dump then lists children in
      // document order.
      for (size_t i = kids.size(); i > 0; --i) work.emplace_back(kids[i - 1], depth + 1);
    }
  }
}

std::string SimpleFlowDocument::Dump() const {
  std::string out;
  // Starts at the body, so header, footer and note content is not part of the dump, though a
  // section names the header and footer slots it has.
  DumpTree(*m_body, out);
  return out;
}

SimpleFlowDocument::TextExtent SimpleFlowDocument::EstimateTextSize(StringRef text, const iTextStyle* style) {
  // Made on first use and kept, so that later estimates share it.
  if (!m_measurer) m_measurer = std::make_unique<TextMeasurer>(m_mode);
  const iParagraphStyle* para = GetStyleManager().GetDefaultParagraphStyle();
  static const SimpleParagraphStyle kPlain;
  if (para == nullptr) para = &kPlain;
  // A paragraph style also serves as a text style, so the default one stands in when the caller
  // gives none.
  const TextMeasurer::Size size = m_measurer->MeasureText(text, style != nullptr ? *style : *para, *para);
  return TextExtent{size.width, size.height};
}

SimpleFlowDocument::ElementExtent SimpleFlowDocument::EstimateElementSize(const iContentElement& e, Int32 width,
                                                                          Int32 height) {
  if (!m_measurer) m_measurer = std::make_unique<TextMeasurer>(m_mode);
  const TextMeasurer::Extents x = m_measurer->MeasureElement(e, width, height);
  return ElementExtent{x.extent, x.margins};
}
std::shared_ptr<FontReport> SimpleFlowDocument::CreateFontReport() {
  // The faces pagination would find: the installed fonts and the
  // document's embedded ones.
  PaginationContextCore core;
  core.SetUpFonts(PaginationFontOptions());
  return Layout::CreateFontReport(m_body, core, this);
}
SimpleCommentManager& SimpleFlowDocument::GetCommentManager() {
  if (!m_comments) m_comments = std::make_unique<SimpleCommentManager>(this);
  return *m_comments;
}

SimpleTrackChangesManager& SimpleFlowDocument::GetTrackChangesManager() {
  if (!m_changes) m_changes = std::make_unique<SimpleTrackChangesManager>(this);
  return *m_changes;
}

}  // namespace Layout
}  // namespace kyv

namespace kyv {
namespace Layout {

// The writer that turns shared styles into named resources.
struct SerializeContext {
  // Not owned. It is the same writer that the functions below get as their plain writer, so styles
  // and values end up in one stream, and it has to outlive the walk.
  iTreeSerializer* tree = nullptr;
  // Nesting of the record being written.
  Int32 depth = 0;
};

namespace {

void PutKey(KeyValueSerializerBase& w, UInt16 key, Int32 value) { w.Put(GetPropertyName(key), value); }
void PutKey(KeyValueSerializerBase& w, UInt16 key, StringRef value) { w.Put(GetPropertyName(key), value); }

// Writes what follows an element's own values: borders, flags and tracked changes. Bit 1 of the
// options writes defaults too, with null for missing borders, and bit 0x20 leaves the flags out
// for a caller that writes them later.
void WriteTail(const iContentElement& e, KeyValueSerializerBase& w, UInt32 options) {
  if (const iContentNode* n = e.AsContentNode()) {
    if (const SimpleBoxBorder* borders = n->GetBorders()) {
      w.StartObject(GetPropertyName(PropertyKey::kBorders));
      borders->SerializeProperties(w, (options & 1) != 0);
      w.EndObject();
    } else if ((options & 1) != 0) {
      w.PutNull(GetPropertyName(PropertyKey::kBorders));
    }
  }
  if ((options & 0x20) == 0 && (e.GetFlags() != 0 || (options & 1) != 0)) PutKey(w, 7, static_cast<Int32>(e.GetFlags()));
  // Tracked changes go last, once the element's own values are known to a
  // reader that builds it from them.
  if ((e.GetFlags() & ElementFlag::kChanged) == 0) return;
  const SimpleFlowDocument* doc = e.GetDocument();
  const SimpleTrackChangesManager* changes = doc != nullptr ? doc->FindTrackChangesManager() : nullptr;
  if (changes == nullptr) return;
  const iTrackedChange* places[3] = {changes->GetInsertion(&e), changes->GetDeletion(&e),
                                     changes->GetPropertyChange(&e)};
  for (int i = 0; i < 3; ++i) {
    if (places[i] == nullptr) continue;
    // The order of the array above matches the numbers 165 for an insertion, 166 for a deletion
    // and 167 for changed properties, the same ones iContentElement::SetProperty understands.
    w.StartObject(GetPropertyName(static_cast<UInt16>(165 + i)));
    places[i]->Serialize(w, options & 1);
    w.EndObject();
  }
}

// A style is a resource of its type: the tree writer decides whether it is
// written in place or once under "Resources" and referred to by name.
void WriteStyle(const iTextStyle& style, const char* type, SerializeContext& ctx) {
  ctx.tree->BeginResource(StringRef(type), PropertyKey::kStyle);
  style.Serialize(*ctx.tree, 0);
  ctx.tree->EndResource();
}

void WriteNodeStyle(const iContentNode& n, KeyValueSerializerBase&, SerializeContext& ctx) {
  // An empty reference writes nothing, so a reader can tell a node without a style from one that
  // has the default.
  if (const iParagraphStyle* style = n.GetStyleReference().IsEmpty() ? nullptr : n.GetStyleReference().Resolve())
    WriteStyle(*style, "PStyle", ctx);
}

void WriteElement(const iContentElement& e, KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx,
                  Int32 depth) {
  CheckDepth(depth);
  w.StartObject(StringRef(""));
  // Set before the record is written, because WriteRecord may call WriteChildElements, which
  // counts on from this depth.
  ctx.depth = depth;
  e.WriteRecord(w, options, ctx);
  if (const iContentNode* n = e.AsContentNode()) {
    // A node without children gets no array at all, not an empty one.
    if (n->FirstChild() != nullptr) {
      w.StartArray(GetPropertyName(5));
      for (const iContentElement* c = n->FirstChild(); c != nullptr; c = c->GetNextSibling()) {
        WriteElement(*c, w, options, ctx, depth + 1);
      }
      w.EndArray();
    }
  }
  w.EndObject();
}

}  // namespace

// Writes one element as the only entry of a document's child array, so the output has the outline
// that Serialize gives and a reader needs no second form. The depth starts at 1, as it does there.
void SerializeElement(const iContentElement& e, KeyValueSerializerBase& out, UInt32 options) {
  InliningTreeSerializer tree(out);
  SerializeContext ctx;
  ctx.tree = &tree;
  tree.StartObject(StringRef("Document"));
  tree.StartArray(GetPropertyName(5));
  WriteElement(e, tree, options, ctx, 1);
  tree.EndArray();
  tree.EndObject();
}

void WriteChildElements(const iContentNode& node, KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx,
                        StringRef key) {
  // Continues from the record being written, so content nested inside a record counts towards the
  // same depth limit as ordinary children.
  const Int32 depth = ctx.depth + 1;
  CheckDepth(depth);
  w.StartArray(key);
  for (const iContentElement* c = node.FirstChild(); c != nullptr; c = c->GetNextSibling()) {
    WriteElement(*c, w, options, ctx, depth);
  }
  w.EndArray();
}

// This and the two functions after it open the file-local helpers to other code that writes or
// copies elements.
void WriteNodeStyleRecord(const iContentNode& node, KeyValueSerializerBase& w, SerializeContext& ctx) {
  WriteNodeStyle(node, w, ctx);
}

void WriteElementTail(const iContentElement& e, KeyValueSerializerBase& w, UInt32 options) {
  WriteTail(e, w, options);
}

StyleRef<iParagraphStyle> CopyParagraphStyleFor(const StyleRef<iParagraphStyle>& style, SimpleFlowDocument& doc) {
  return CopyParagraphStyle(style, doc);
}

// Each record begins with property 1, a number for the kind of element: 8 for a group, and other
// numbers in the methods below. The style follows, and WriteTail closes the record.
void SimpleGroup::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  PutKey(w, 1, 8);
  WriteNodeStyle(*this, w, ctx);
  WriteTail(*this, w, options);
}

void SimpleBox::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  PutKey(w, 1, 12);
  WriteNodeStyle(*this, w, ctx);
  // The padding is written as a whole as soon as one side differs from 0, because the array's
  // entries are told apart only by position.
  bool any = (options & 1) != 0 || padding[0] != 0 || padding[1] != 0 || padding[2] != 0 || padding[3] != 0;
  if (any) {
    w.StartArray(GetPropertyName(40));
    // Written without keys; a replay through ElementModifier numbers them 0 to 3 in this order.
    for (Fwips v : padding) w.Put(StringRef(""), v);
    w.EndArray();
  }
  if ((options & 1) != 0 || background_argb != 0) w.Put(StringRef("Background"), background_argb);
  if (const Gradient* g = GetBackgroundGradient()) {
    // The gradient as the borders write theirs.
    SimpleBoxBorder only;
    // A border object that holds nothing but the gradient is written, so the gradient takes the
    // same form here as within real borders.
    only.SetBackgroundGradient(g);
    w.StartObject(GetPropertyName(PropertyKey::kBackgroundGradient));
    only.SerializeProperties(w, false);
    w.EndObject();
  } else if ((options & 1) != 0) {
    w.PutNull(GetPropertyName(PropertyKey::kBackgroundGradient));
  }
  WriteTail(*this, w, options);
}

void DocumentSection::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  PutKey(w, 1, 23);
  WriteNodeStyle(*this, w, ctx);
  // Without bit 1, values equal to their default are left out: page break type 1, border rule 3,
  // vertical justification 1. These defaults have to match those of a new section, or a reader
  // would restore something else.
  bool all = (options & 1) != 0;
  if (all || !name.empty()) PutKey(w, 8, StringRef(name.data(), static_cast<UInt32>(name.size())));
  if (all || !columns.empty()) {
    w.StartArray(GetPropertyName(158));
    for (const Column& c : columns) {
      w.StartObject(StringRef(""));
      w.Put(StringRef("Width"), c.width);
      w.Put(StringRef("SpaceAfter"), c.space_after);
      w.Put(StringRef("Separator"), c.separator);
      w.EndObject();
    }
    w.EndArray();
  }
  if (all || page_break_type != 1) PutKey(w, 101, page_break_type);
  if (all || border_area != 0) PutKey(w, 152, border_area);
  if (all || border_rule != 3) PutKey(w, 153, border_rule);
  if (all || vertical_justification != 1) PutKey(w, 75, vertical_justification);
  if (all || right_to_left) PutKey(w, 94, right_to_left ? 1 : 0);
  // Header and footer content is written once per section, inline.
  static const struct {
    Int32 which, variant;
    const char* key;
  } kSlots[] = {{1, 1, "HeaderFirstPage"}, {1, 2, "HeaderEvenPage"}, {1, 3, "HeaderOddPage"},
                {2, 1, "FooterFirstPage"}, {2, 3, "FooterOddPage"},  {2, 2, "FooterEvenPage"}};
  for (const auto& slot : kSlots) {
    const DocumentSection* hf = GetHeaderFooter(slot.which, slot.variant);
    if (hf == nullptr) continue;
    w.StartArray(StringRef(slot.key));
    for (const iContentElement* c = hf->FirstChild(); c != nullptr; c = c->GetNextSibling()) {
      // Header content is a root of its own, so its depth starts again at 1 instead of adding to
      // the section's.
      WriteElement(*c, w, options, ctx, 1);
    }
    w.EndArray();
  }
  if (m_line_numbering) {
    const LineNumbering& n = *m_line_numbering;
    w.StartObject(GetPropertyName(171));
    // Only the style may be missing here; the other values are written even when they are
    // defaults, since the section has the object only if something asked for it.
    if (const iTextStyle* style = n.style.IsEmpty() ? nullptr : n.style.Resolve()) WriteStyle(*style, "TStyle", ctx);
    w.Put(GetPropertyName(131), static_cast<double>(n.start));
    w.Put(GetPropertyName(141), static_cast<double>(n.distance));
    PutKey(w, 172, n.restart);
    // The count-by value has no name of its own.
    w.Put(StringRef("181"), static_cast<double>(n.count_by));
    PutKey(w, 134, StringRef(n.format));
    w.EndObject();
  }
  for (const FootnoteEndnoteProperties* notes : {m_footnote_properties.get(), m_endnote_properties.get()}) {
    if (notes == nullptr) continue;
    // Comparing the pointer tells the two apart: 173 for footnotes, 174 for endnotes. Their inner
    // keys are the same.
    w.StartObject(GetPropertyName(notes == m_footnote_properties.get() ? 173 : 174));
    PutKey(w, 131, notes->numbering_start);
    PutKey(w, 130, notes->number_format);
    PutKey(w, 172, notes->restart);
    PutKey(w, 182, notes->position);
    w.EndObject();
  }
  WriteTail(*this, w, options);
}

void SimpleParagraph::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  PutKey(w, 1, 14);
  WriteNodeStyle(*this, w, ctx);
  PutKey(w, 122, m_id);
  if (m_list_item && m_list_item->list != nullptr) {
    // The list is referred to by its id alone. Level and restart are left out when they are 0 and
    // false, unless bit 1 asks for everything; the value to restart at is not written.
    w.StartObject(GetPropertyName(124));
    PutKey(w, 125, m_list_item->list->GetId());
    if ((options & 1) != 0 || m_list_item->level != 0) PutKey(w, 126, m_list_item->level);
    if ((options & 1) != 0 || m_list_item->restart) PutKey(w, 133, m_list_item->restart ? 1 : 0);
    w.EndObject();
  }
  WriteTail(*this, w, options);
}

void SimpleTextRun::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  PutKey(w, 1, 7);
  if (const iTextStyle* style = m_style.IsEmpty() ? nullptr : m_style.Resolve()) WriteStyle(*style, "TStyle", ctx);
  PutKey(w, 4, GetText());
  WriteTail(*this, w, options);
}

void SimpleHyperLinkTextRun::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  // The record of a plain run comes first, with bit 0x20 holding back the flags; the tail below
  // then writes them after the link target.
  SimpleTextRun::WriteRecord(w, options | 0x20, ctx);
  PutKey(w, 6, GetLinkTarget());
  WriteTail(*this, w, options);
}

void SimpleDynamicTextRun::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext& ctx) const {
  PutKey(w, 1, 40);
  if (const iTextStyle* style = m_style.IsEmpty() ? nullptr : m_style.Resolve()) WriteStyle(*style, "TStyle", ctx);
  w.Put(StringRef("Kind"), static_cast<Int32>(m_kind));
  // Format 0 means that the run has none of its own, so leaving it out loses nothing.
  if ((options & 1) != 0 || m_format != 0) PutKey(w, 130, static_cast<Int32>(m_format));
  if ((options & 1) != 0 || !m_text.empty()) PutKey(w, 4, StringRef(m_text.data(), static_cast<UInt32>(m_text.size())));
  if ((options & 1) != 0 || !m_link.empty()) PutKey(w, 6, GetLinkTarget());
  WriteTail(*this, w, options);
}

void SimpleSignal::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext&) const {
  PutKey(w, 1, 39);
  PutKey(w, 120, static_cast<Int32>(m_type));
  WriteTail(*this, w, options);
}

void SimplePositionalTab::WriteRecord(KeyValueSerializerBase& w, UInt32 options, SerializeContext&) const {
  PutKey(w, 1, 31);
  PutKey(w, 110, m_alignment);
  // The leader under the name of a tab stop's fill text; both only when set.
  if (!m_leader.empty()) w.Put(StringRef("FillString"), StringRef(m_leader));
  if (m_relative_to_margin) w.Put(StringRef("RelativeToMargin"), true);
  WriteTail(*this, w, options);
}

void SimpleFlowDocument::Serialize(KeyValueSerializerBase& out, UInt32 options) const {
  // A tree writer given by the caller decides where resources go; any other
  // writer gets them once each, by name.
  std::unique_ptr<TreeSerializer> own;
  iTreeSerializer* tree = dynamic_cast<iTreeSerializer*>(&out);
  if (tree == nullptr) {
    own = std::make_unique<TreeSerializer>(out);
    tree = own.get();
  }
  // From here on all output goes through the tree writer, also when the caller's own writer lies
  // beneath it; writing to the caller's directly would get ahead of it.
  KeyValueSerializerBase& w = *tree;
  SerializeContext ctx;
  ctx.tree = tree;
  w.StartObject(StringRef("Document"));
  // The body is no entry of an array: its own values go straight into the document object, and its
  // children start at depth 1.
  m_body->WriteRecord(w, options, ctx);
  if (m_body->FirstChild() != nullptr) {
    w.StartArray(GetPropertyName(5));
    for (const iContentElement* c = m_body->FirstChild(); c != nullptr; c = c->GetNextSibling()) {
      WriteElement(*c, w, options, ctx, 1);
    }
    w.EndArray();
  }
  w.EndObject();
  w.StartObject(StringRef("Styles"));
  m_styles->SerializeStyles(w, options & 1);
  w.EndObject();
  // Comes last, since elements and styles written above may still add resources.
  tree->WriteResources();
}

// Searches the element, its later siblings and everything below them. The kind is a mask, so one
// call can look for several kinds; a null start gives false.
bool HasElementOfKind(const iContentElement* first, UInt64 kind) {
  // An explicit stack: deep trees from converted files must not overflow.
  std::vector<const iContentElement*> work;
  if (first != nullptr) work.push_back(first);
  while (!work.empty()) {
    const iContentElement* e = work.back();
    work.pop_back();
    if (IsA(e, kind)) return true;
    // The sibling is pushed before the child, so the child is taken first and the search runs in
    // document order.
    if (const iContentElement* next = e->GetNextSibling()) work.push_back(next);
    if (const iContentNode* n = e->AsContentNode())
      if (n->FirstChild() != nullptr) work.push_back(n->FirstChild());
  }
  return false;
}

// Without a parent the element itself is the answer if it is a node; a leaf without a parent gives
// null.
iContentNode* OutermostNode(iContentElement* e) {
  iContentNode* last = e != nullptr ? e->AsContentNode() : nullptr;
  for (iContentNode* p = e != nullptr ? e->GetParent() : nullptr; p != nullptr; p = p->GetParent()) last = p;
  return last;
}

}  // namespace Layout
}  // namespace kyv

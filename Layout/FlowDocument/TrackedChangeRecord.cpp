/*
 * Replays one recorded change on the document tree in either direction. Apply turns kind and
 * direction into an action, follows the index path to the parent node, and then edits sections,
 * elements or properties itself or passes text changes to ApplyToText. A removed element is either
 * kept detached in mp_kept or written to the snapshot, and a later insertion takes it from there.
 * The record holds a reference to the document, which must outlive it.
 */
#include "Layout/FlowDocument/TrackedChangeRecord.h"

#include "Common/BinaryKeyValueSerializer.h"
#include "Layout/FlowDocument/ElementDeserializer.h"
#include "Layout/FlowDocument/ElementModifier.h"
#include "Layout/FlowDocument/FlowModel.h"
#include "Layout/FlowDocument/SimpleTable.h"

namespace kyv {
namespace Layout {

TrackedChangeRecord::TrackedChangeRecord(SimpleFlowDocument& doc) : m_doc(doc) {}

namespace {
// A detached run no longer reaches its document through a parent: the
// document is told itself, so that listeners (tracked changes) forget it.
void DestroyKept(SimpleFlowDocument& doc, iContentElement* e) {
  if (e == nullptr) return;
  // Told before the destruction, while the pointer still names a live element.
  if (e->AsContentNode() == nullptr) doc.NotifyElementRemoved(e);
  SimpleFlowDocument::DestroyElement(e);
}
}  // namespace

TrackedChangeRecord::~TrackedChangeRecord() { DestroyKept(m_doc, mp_kept); }

// Any non-zero direction reverts. Insertion and deletion mirror each other, as do split and join;
// a property change is the same action both ways, and Apply picks the record to replay by
// direction.
TrackedChangeRecord::Action TrackedChangeRecord::ActionFor(Int32 direction) const {
  const bool revert = direction != 0;
  switch (kind) {
    case kInsertion: return revert ? kRemove : kInsert;
    case kDeletion: return revert ? kInsert : kRemove;
    case kPropertyChange: return kModify;
    case kSplit: return revert ? kDoJoin : kDoSplit;
    case kJoin: return revert ? kDoSplit : kDoJoin;
    default: return kNothing;
  }
}

// The node reached by the first `count` indices of the path from the body.
iContentNode* TrackedChangeRecord::ResolveNode(size_t count) const {
  iContentNode* node = m_doc.GetBody();
  for (size_t i = 0; i < count && node != nullptr; ++i) {
    // For path {0, 3, 2} and a count of 2 this visits section 0, then its child 3. A missing child
    // or a leaf on the way ends the walk with null; a count of 0 gives the body.
    iContentElement* child = node->GetChild(0, Where(path[i]));
    node = child != nullptr ? child->AsContentNode() : nullptr;
  }
  return node;
}

bool TrackedChangeRecord::Apply(Int32 direction, iContentElement* target) {
  const Action action = ActionFor(direction);
  if (action == kNothing || path.empty()) return false;
  // A property change of a section is let through: ResolveNode(0) then gives the body as its
  // parent.
  if (path.size() == 1 && action != kModify) {
    // A whole section is hidden or shown, never taken out of the tree.
    iContentElement* section = m_doc.GetBody()->GetChild(0, Where(path[0]));
    if (section == nullptr) return false;
    if (action == kRemove) section->SetFlags(ElementFlag::kDetachOnUnlink);
    else if (action == kInsert) section->ClearFlags(ElementFlag::kDetachOnUnlink);
    else return false;
    return true;
  }
  if (IsTextChange()) return ApplyToText(direction);
  iContentNode* node = ResolveNode(path.size() - 1);
  if (node == nullptr) return false;
  const Int32 pos = path.back();
  switch (action) {
    case kInsert: {
      if (mp_kept != nullptr) {
        // The same object goes back into the tree, which owns it again; mp_kept is cleared so that
        // the destructor does not destroy a linked element.
        mp_kept->ClearFlags(ElementFlag::kDetachOnUnlink);
        node->InsertChildAt(mp_kept, pos);
        mp_kept = nullptr;
        return true;
      }
      if (!snapshot) return false;
      // The snapshot is read in at the end, then moved to its place.
      const iContentElement* last = node->LastChild();
      ElementDeserializer reader(*node);
      snapshot->Replay(reader);
      iContentElement* made = node->LastChild();
      // An unchanged last child means the replay added nothing, and moving it would displace an
      // element that was already there.
      if (made == nullptr || made == last) return false;
      node->MoveChild(made, node, 0, Where(pos));
      return true;
    }
    case kRemove: {
      iContentElement* child = node->GetChild(0, Where(pos));
      if (child == nullptr) return false;
      if (IsA(child, ElementKind::kTableCell) || IsA(child, ElementKind::kTableRow)) {
        // Rows and cells belong to their table's bookkeeping: they are kept
        // as a record and made again on re-insertion.
        snapshot = std::make_unique<BinaryKeyValueSerializer>();
        // Written before the removal, while the element still exists. A later insertion with
        // nothing in mp_kept rebuilds it from this snapshot.
        SerializeElement(*child, *snapshot, 0);
        node->RemoveChild(child);
        return true;
      }
      // One element is kept at a time, so an earlier one is destroyed first. The flag has to be
      // set before RemoveChild, since the child is still needed afterwards.
      DestroyKept(m_doc, mp_kept);
      child->SetFlags(ElementFlag::kDetachOnUnlink);
      node->RemoveChild(child);
      mp_kept = child;
      return true;
    }
    case kModify: {
      // A given target replaces the child at `pos`, but the path to the parent must still resolve.
      iContentElement* e = target != nullptr ? target : node->GetChild(0, Where(pos));
      const BinaryKeyValueSerializer* props = direction != 0 ? snapshot.get() : after.get();
      if (e == nullptr || props == nullptr) return false;
      ElementModifier modifier(e);
      props->Replay(modifier);
      return modifier.AppliedCount() != 0;
    }
    case kDoSplit: {
      iContentElement* e = node->GetChild(0, Where(pos));
      if (e == nullptr) return false;
      iContentElement* copy = e->CloneInto(*node, 2, 2, Where(e));
      if (copy == nullptr) return false;
      // A split with a non-zero direction is a reverted join: the new second half gets its
      // recorded properties back. A forward split leaves the copy as cloned.
      if (direction != 0 && snapshot) {
        ElementModifier modifier(copy);
        snapshot->Replay(modifier);
      }
      return true;
    }
    case kDoJoin: {
      iContentElement* e = node->GetChild(0, Where(pos));
      iContentNode* n = e != nullptr ? e->AsContentNode() : nullptr;
      if (n == nullptr || n->GetNextSibling() == nullptr) return false;
      return n->MergeNextSibling();
    }
    default: return false;
  }
}

bool TrackedChangeRecord::ApplyToText(Int32 direction) {
  // Also guards the size() - 2 below, as a text path has at least two entries. For {0, 3, 2, -1}
  // the node is child 3 of section 0 and the run is its child 2.
  if (!IsTextChange()) return false;
  const Action action = ActionFor(direction);
  iContentNode* node = ResolveNode(path.size() - 2);
  if (node == nullptr) return false;
  iContentElement* e = node->GetChild(0, Where(path[path.size() - 2]));
  if (!IsA(e, ElementKind::kSimpleTextRun)) return false;
  SimpleTextRun* run = static_cast<SimpleTextRun*>(e);
  const StringRef now = run->GetText();
  switch (action) {
    case kInsert:
      // An offset equal to the size is allowed and appends.
      if (text_offset > now.Size()) return false;
      run->InsertText(StringRef(text), static_cast<Int32>(text_offset));
      return true;
    case kRemove:
      // The offset is tested first so that the unsigned subtraction cannot wrap. With 10 bytes and
      // offset 7, a text of 3 can match and one of 4 is refused.
      if (text_offset > now.Size() || now.Size() - text_offset < text.size() ||
          now.ToStdString().compare(text_offset, text.size(), text) != 0) {
        return false;
      }
      run->EraseText(text_offset, static_cast<UInt32>(text.size()));
      return true;
    case kDoSplit: {
      if (text_offset > now.Size()) return false;
      // Splitting "abcdef" at 2 leaves "ab" in the run and puts "cdef" in the copy. The run is cut
      // last, so a failed clone leaves its text whole.
      const std::string tail = now.ToStdString().substr(text_offset);
      iContentElement* copy = run->CloneInto(*node, 0, 2, Where(run));
      if (!IsA(copy, ElementKind::kSimpleTextRun)) return false;
      static_cast<SimpleTextRun*>(copy)->SetText(StringRef(tail));
      run->EraseText(text_offset, static_cast<UInt32>(tail.size()));
      return true;
    }
    case kDoJoin: {
      iContentElement* next = run->GetNextSibling();
      if (!IsA(next, ElementKind::kSimpleTextRun)) return false;
      // Copied out before the run is edited and the neighbour removed. The neighbour is not kept:
      // reverting a join makes a new run by splitting at text_offset.
      const std::string joined = static_cast<SimpleTextRun*>(next)->GetText().ToStdString();
      run->InsertText(StringRef(joined), static_cast<Int32>(run->GetText().Size()));
      node->RemoveChild(next);
      return true;
    }
    // A property change with a text path ends here and changes nothing.
    default: return false;
  }
}

}  // namespace Layout
}  // namespace kyv

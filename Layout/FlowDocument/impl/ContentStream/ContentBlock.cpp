/*
 * Keeps the content of nested blocks in order while their positions are still being worked out.
 * Each block is a state machine driven by TransitionState: it collects in a pre-buffer until its
 * pre-move is known, parks what it writes behind a pending child in a post-buffer, and otherwise
 * writes to its base target. That target is its own pre-buffer, its parent's target or the final
 * stream, and rises as blocks are attached and positioned. Buffers live in the PromiseStream store
 * and pass between blocks by handle. A block starts with eInit and becomes vacant again through
 * Release or Vacate.
 */
#include "Layout/FlowDocument/impl/ContentStream/ContentBlock.h"

#include <cstdlib>
#include <typeinfo>

#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/impl/ContentStream/PageRecording.h"
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"

namespace kyv {
namespace Layout {

namespace {
// Buffers up to this many units are copied into the parent's pre-buffer;
// larger ones are linked by a nested-buffer element instead.
constexpr UInt32 kMergeCopyLimit = 100;

// The stream as a plain recorder, or null. A plain recorder writes back each
// element it is given unchanged, so final content reaches it as whole units
// instead of being read back call by call and encoded again. Recorders that
// copy values in, or any subclass, still see every call.
ContentBufferSink* AsPlainRecorder(iContentHandler* stream) {
  // typeid demands the exact class, where dynamic_cast would let subclasses through as well, and
  // those must see every call.
  if (stream == nullptr || typeid(*stream) != typeid(ContentBufferSink)) return nullptr;
  return static_cast<ContentBufferSink*>(stream);
}

// The stream as the page recording of `store`, or null.
PageRecording* AsPageRecording(iContentHandler* stream, const PromiseStream& store) {
  if (stream == nullptr || typeid(*stream) != typeid(PageRecording)) return nullptr;
  PageRecording* page = static_cast<PageRecording*>(stream);
  // Handles mean something only in the store that issued them, so a recording over another store
  // does not qualify.
  return &page->Store() == &store ? page : nullptr;
}
}  // namespace

ContentBlock::ContentBlock(PromiseStream* store, Int32 handle)
    : PassThroughContentHandler(nullptr), m_promise_stream(store), m_base_stream(store) {
  m_handle.m_val = handle;
}

NestableContentBufferSink* ContentBlock::Buffer(ContentHandle h) { return m_promise_stream->GetBuffer(h); }

UInt32 ContentBlock::AddElements(const uStreamContent* els, UInt32 count) {
  return ChooseStream(m_self_target)->AddElements(els, count);
}

void ContentBlock::SetMaxTarget(Int32 target) {
  KYV_LAYOUT_ASSERT(m_base_target <= target);
  m_max_base_target = target;
}

void ContentBlock::SetSelfTarget(Int32 target) {
  KYV_LAYOUT_ASSERT(target == ePostBuffer || m_base_target >= target);
  m_self_target = target;
}

ContentBlock& ContentBlock::Parent() {
  KYV_LAYOUT_ASSERT(m_parent.IsValid());
  return m_promise_stream->Block(m_parent);
}

// Parents are followed by their base target, not their self target, so a child's content goes
// ahead of what the parent is parking in its post-buffer. A post-buffer is created on demand; a
// missing pre-buffer is an assertion.
iContentHandler* ContentBlock::ChooseStream(Int32 target) {
  ContentBlock* block = this;
  // Parent chains are acyclic by construction; the bound turns a broken
  // chain into an assertion instead of an endless walk.
  UInt32 steps = 0;
  for (;;) {
    switch (target) {
      case ePreBuffer:
        KYV_LAYOUT_ASSERT(block->m_pre_buffer.IsValid());
        return block->Buffer(block->m_pre_buffer);
      case ePostBuffer:
        if (!block->m_post_buffer.IsValid()) {
          block->m_post_buffer = block->m_promise_stream->GetNewBuffer();
          block->m_post_buffer_collection.PushBack(block->m_post_buffer);
        }
        KYV_LAYOUT_ASSERT(block->m_post_buffer.IsValid());
        return block->Buffer(block->m_post_buffer);
      case eParentTarget:
        if (++steps > m_promise_stream->BlockCount()) KYV_LAYOUT_FAIL("parent chain ends");
        block = &block->Parent();
        target = block->m_base_target;
        continue;
      case eBaseStream:
        return block->m_base_stream;
      default:
        KYV_LAYOUT_FAIL("Bad base target value");
    }
  }
}

// Applies the event once, then steps with eUnspecified until the state holds still. m_state
// changes only after Step returns, so anything called from within a step, such as a parent's
// transition, still sees this block's old state.
void ContentBlock::TransitionState(Int32 trans) {
  for (;;) {
    const Int32 next = Step(trans);
    if (next == m_state) return;
    m_state = next;
    if (next > m_max_state) m_max_state = next;
    trans = eUnspecified;
  }
}

Int32 ContentBlock::Step(Int32 trans) {
  if (trans == eVacate) return TransRelease();
  switch (m_state) {
    case eWaitingOnPreMove:
      if (trans == eUnspecified || trans == eAttachToParent || trans == eFlush) return m_state;
      if (trans == ePreMoveSet) return ApplyPreMove();
      if (trans == eWaitForChild) return TransCreatePostBuffer();
      KYV_LAYOUT_FAIL("trans == eUnspecified || trans == eAttachToParent || trans == eFlush");
    case eWaitingOnChild:
      if (trans == eUnspecified) return m_state;
      if (trans == ePreMoveSet) return ApplyPreMove();
      if (trans == eChildComplete) return ChildComplete();
      KYV_LAYOUT_FAIL("trans == eUnspecified");
    case eOpen:
      if (trans == eWaitForChild) return TransCreatePostBuffer();
      if (trans == eFlush) return Flush();
      return m_state;
    case eComplete:
      if (trans == eUnspecified || trans == eFlush) return m_state;
      if (trans == eAttachToParent) return TransFlushPreStream();
      if (trans == eRelease) return TransRelease();
      KYV_LAYOUT_FAIL("trans == eFlush || trans == eUnspecified");
    case eVacant:
      if (trans == eUnspecified) return m_state;
      if (trans == eInit) return TransCreatePreBuffer();
      KYV_LAYOUT_FAIL("trans == eUnspecified");
    default:
      KYV_LAYOUT_FAIL("unknown state!");
  }
}

// Both collections must be empty by now. The base stream is cleared as well and TransInit does not
// set it, so a reused block needs one before it writes there.
Int32 ContentBlock::TransClear() {
  KYV_LAYOUT_ASSERT(m_pre_buffer_collection.size() == 0);
  KYV_LAYOUT_ASSERT(m_post_buffer_collection.size() == 0);
  m_self_target = m_base_target = m_max_base_target = eNoTarget;
  m_base_stream = nullptr;
  m_pre_move = OptionalIntVec2();
  m_post_move = OptionalIntVec2();
  m_parent = ContentHandle();
  m_child = ContentHandle();
  m_extent = PaddingX4();
  m_extent_offset = PaddingX4();
  return eVacant;
}

Int32 ContentBlock::TransCreatePreBuffer() {
  KYV_LAYOUT_ASSERT(!m_pre_buffer.IsValid());
  KYV_LAYOUT_ASSERT(!m_block_header.IsValid());
  KYV_LAYOUT_ASSERT(m_pre_buffer_collection.empty());
  m_block_header = m_promise_stream->GetNewBuffer();
  m_pre_buffer_collection.PushBack(m_block_header);
  m_pre_buffer = m_promise_stream->GetNewBuffer();
  m_pre_buffer_collection.PushBack(m_pre_buffer);
  if (m_state == eVacant) return TransInit();
  SetSelfTarget(ePreBuffer);
  return eWaitingOnPreMove;
}

// The header starts with a zero move and a zero extent rectangle as placeholders. ApplyPreMove
// later overwrites unit 1, and TransFlushPreStream units 3 and 4, so changing what is written here
// shifts those indices.
Int32 ContentBlock::TransInit() {
  m_max_base_target = m_base_target = m_self_target = ePreBuffer;
  m_max_state = 0;
  KYV_LAYOUT_ASSERT(m_promise_stream->GetBuffer(m_pre_buffer)->GetElementCount() == 0);
  NestableContentBufferSink* header = Buffer(m_block_header);
  header->MoveBy(0, 0);
  header->SetFloatRect(InternalRefPos::eBlockExtent, RefRect{0, 0, 0, 0});
  return eWaitingOnPreMove;
}

Int32 ContentBlock::TransCreatePostBuffer() {
  KYV_LAYOUT_ASSERT(!m_post_buffer.IsValid());
  m_post_buffer = m_promise_stream->GetNewBuffer();
  m_post_buffer_collection.PushBack(m_post_buffer);
  m_self_target = ePostBuffer;
  return eWaitingOnChild;
}

Int32 ContentBlock::ApplyPreMove() {
  // The header is written only while it is still the block's own: once
  // handed on, its handle may already belong to another block.
  if (!m_pre_buffer_collection.empty() && m_pre_buffer_collection.Front() == m_block_header) {
    uStreamContent* unit = Buffer(m_block_header)->ElementAt(1);
    unit->m_i32[0] = m_pre_move.m_value[0];
    unit->m_i32[1] = m_pre_move.m_value[1];
  }
  return TransFlushPreStream();
}

// Raises the base target first, since content can leave the pre-buffer only once the target is
// past ePreBuffer. With a child still pending the block stays in eWaitingOnChild, so its later
// content keeps going to the post-buffer.
Int32 ContentBlock::TransFlushPreStream() {
  UpdateBaseStream();
  if (m_base_target != ePreBuffer && !m_pre_buffer_collection.empty()) {
    if (m_pre_buffer_collection.Front() == m_block_header) {
      NestableContentBufferSink* header = Buffer(m_block_header);
      if (header->GetElementCount() >= 5) {
        uStreamContent* xy = header->ElementAt(3);
        uStreamContent* wh = header->ElementAt(4);
        // The extent must be patched before the hand-over, which may copy the header's units away.
        // Extent {10, 20, 200, 300} with zero offsets turns the placeholder into position (-10,
        // -20) and size (210, 320).
        xy->m_i32[0] -= m_extent[0] + m_extent_offset[0];
        xy->m_i32[1] -= m_extent[1] + m_extent_offset[1];
        wh->m_i32[0] = std::abs(m_extent[2] + m_extent[0]) + m_extent_offset[0];
        wh->m_i32[1] = std::abs(m_extent[3] + m_extent[1]) + m_extent_offset[1];
      }
    }
    // Emptying the members gives up ownership, so TransRelease cannot release buffers that now
    // belong to the receiver.
    FlexVector<ContentHandle> handed(std::move(m_pre_buffer_collection));
    m_pre_buffer_collection.Clear();
    m_pre_buffer = ContentHandle();
    AcceptChildBuffers(handed.Data(), handed.Size());
  }
  if (m_post_buffer.IsValid() && m_child.IsValid()) {
    KYV_LAYOUT_ASSERT(!HasReachedCompletion());
    m_self_target = ePostBuffer;
    return eWaitingOnChild;
  }
  m_self_target = m_base_target;
  return HasReachedCompletion() ? eComplete : eOpen;
}

// Returns the buffers and the handle to the store without writing any content. The object is still
// used after FreeBlockHandle, so that call must leave it alive.
Int32 ContentBlock::TransRelease() {
  while (!m_post_buffer_collection.empty()) {
    const ContentHandle h = m_post_buffer_collection.Back();
    m_post_buffer_collection.PopBack();
    m_promise_stream->ReleaseBuffer(h);
  }
  m_post_buffer = ContentHandle();
  while (!m_pre_buffer_collection.empty()) {
    const ContentHandle h = m_pre_buffer_collection.Back();
    m_pre_buffer_collection.PopBack();
    m_promise_stream->ReleaseBuffer(h);
  }
  m_block_header = ContentHandle();
  m_pre_buffer = ContentHandle();
  m_promise_stream->FreeBlockHandle(m_handle);
  return TransClear();
}

// The parked post-buffer follows the child's content to wherever the base target leads. With the
// pre-move known, the block then writes there directly; otherwise it goes back to collecting in
// its pre-buffer until the move arrives.
Int32 ContentBlock::ChildComplete() {
  FlexVector<ContentHandle> handed(std::move(m_post_buffer_collection));
  m_post_buffer_collection.Clear();
  m_post_buffer = ContentHandle();
  AcceptChildBuffers(handed.Data(), handed.Size());
  if (m_pre_move.BothKnown()) {
    m_self_target = m_base_target;
    return eOpen;
  }
  if (!m_pre_buffer.IsValid()) return TransCreatePreBuffer();
  SetSelfTarget(ePreBuffer);
  return eWaitingOnPreMove;
}

// Leaves the block open until both parts of the post-move are known.
Int32 ContentBlock::Flush() {
  if (!m_post_move.BothKnown()) return m_state;
  // The final move has to go out before the parent gets eChildComplete, because that event sends
  // on the parent's parked content, which belongs after this block's.
  if (!HasReachedCompletion()) MoveBy(m_post_move.m_value[0], m_post_move.m_value[1]);
  if (m_parent.IsValid()) {
    ContentBlock& parent = Parent();
    if (parent.m_child == m_handle) {
      parent.m_child = ContentHandle();
      parent.TransitionState(eChildComplete);
    }
  }
  m_parent = ContentHandle();
  return eComplete;
}

// The target only rises here. A block with a known pre-move whose parent still buffers stops at
// eParentTarget, so its content joins the parent's pre-buffer; if the parent is already on its
// base stream, this block goes straight to its own, provided its maximum allows it.
void ContentBlock::UpdateBaseStream() {
  KYV_LAYOUT_ASSERT(m_base_target <= m_max_base_target);
  if (m_base_target == ePreBuffer) {
    if (m_max_base_target >= eParentTarget && m_pre_move.BothKnown()) {
      m_base_target = eParentTarget;
    } else {
      return;
    }
  }
  if (m_base_target == eParentTarget) {
    if (m_max_base_target == eParentTarget) {
      KYV_LAYOUT_ASSERT(m_parent.IsValid());
    } else if (!m_parent.IsValid() || Parent().m_base_target == eBaseStream) {
      m_base_target = eBaseStream;
    }
  }
}

// The receiver is the first block up the chain whose base target is not eParentTarget, possibly
// this block itself. The order of the buffers is kept, and the caller must no longer own them.
void ContentBlock::AcceptChildBuffers(const ContentHandle* buffers, UInt32 count) {
  if (count == 0) return;
  ContentBlock* block = this;
  UInt32 steps = 0;
  while (block->m_base_target == eParentTarget) {
    if (++steps > m_promise_stream->BlockCount()) KYV_LAYOUT_FAIL("parent chain ends");
    block = &block->Parent();
  }
  PromiseStream& store = *m_promise_stream;
  switch (block->m_base_target) {
    case ePostBuffer:
      KYV_LAYOUT_FAIL("m_base_target != ePostBuffer");
    case ePreBuffer: {
      KYV_LAYOUT_ASSERT(block->m_pre_buffer_collection.empty() ||
                        block->m_pre_buffer_collection.Front().m_val != buffers[0].m_val);
      KYV_LAYOUT_ASSERT(block->m_pre_buffer.IsValid());
      for (UInt32 i = 0; i < count; ++i) {
        const ContentHandle h = buffers[i];
        if (!h.IsValid()) continue;
        KYV_LAYOUT_ASSERT(h.m_val != block->m_pre_buffer.m_val);
        NestableContentBufferSink* pre = store.GetBuffer(block->m_pre_buffer);
        NestableContentBufferSink* buf = store.GetBuffer(h);
        // 100 units are still copied, 101 are linked. Nested handles move along with the copied
        // units and are cleared in the old buffer before it is freed, so that they have one owner.
        if (buf->GetElementCount() <= kMergeCopyLimit) {
          const FlexVector<Int32>& nested = buf->NestedHandles();
          pre->NestedHandles().Append(nested.begin(), nested.end());
          const ElementView v = static_cast<const NestableContentBufferSink*>(buf)->SavedStream(true);
          if (v.count != 0) pre->AddElements(v.data, v.count);
          buf->NestedHandles().Clear();
          store.FreeBufferHandle(h);
        } else {
          pre->NestedHandles().PushBack(h.m_val);
          uStreamContent nested_el;
          nested_el.m_op_and_int = OpAndInt{eNestedBuffer, h.m_val};
          pre->AddElements(&nested_el, 1);
        }
      }
      break;
    }
    default: {
      ContentBufferSink* recorder = AsPlainRecorder(block->m_base_stream);
      PageRecording* page = AsPageRecording(block->m_base_stream, store);
      for (UInt32 i = 0; i < count; ++i) {
        if (!buffers[i].IsValid()) continue;
        if (page != nullptr) {
          // The page holds on to the handle itself, so the release below must be skipped.
          page->KeepBuffer(buffers[i]);
          continue;
        }
        if (recorder != nullptr) {
          store.FlattenBuffers(&buffers[i], 1, recorder->SavedStream(false));
        } else {
          store.ReplayBuffer(buffers[i], *block->m_base_stream);
        }
        store.ReleaseBuffer(buffers[i]);
      }
      break;
    }
  }
}

void ContentBlock::AttachDependent(ContentHandle child) {
  KYV_LAYOUT_ASSERT(child != m_handle);
  KYV_LAYOUT_ASSERT(!m_child.IsValid());
  KYV_LAYOUT_ASSERT(m_state != eWaitingOnChild && m_state < eComplete);
  m_child = child;
  ContentBlock& c = m_promise_stream->Block(child);
  c.AttachToParent(m_handle);
  // A child that is already complete has been through Flush and will send no eChildComplete, so
  // waiting for it would never end.
  if (c.m_state >= eComplete) {
    KYV_LAYOUT_ASSERT(m_state != eWaitingOnChild);
    m_child = ContentHandle();
  } else {
    TransitionState(eWaitForChild);
    KYV_LAYOUT_ASSERT(m_state == eWaitingOnChild);
  }
}

// Until this call the maximum target confines the block to its own pre-buffer, even with a known
// pre-move. The event then makes a block that is already complete hand over what it has stored.
void ContentBlock::AttachToParent(ContentHandle parent) {
  KYV_LAYOUT_ASSERT(!m_parent.IsValid());
  KYV_LAYOUT_ASSERT(m_max_base_target == ePreBuffer);
  m_parent = parent;
  m_max_base_target = eBaseStream;
  UpdateBaseStream();
  TransitionState(eAttachToParent);
}

void ContentBlock::CheckPreMove() {
  KYV_LAYOUT_ASSERT(m_state == eWaitingOnChild || m_state == eWaitingOnPreMove);
  if (m_pre_move.BothKnown()) TransitionState(ePreMoveSet);
}

// Forces completion by declaring unknown moves known with the values they hold. On a complete or
// vacant block it has no effect.
void ContentBlock::FinalizeContent() {
  if (m_state == eWaitingOnPreMove) {
    m_pre_move.m_known[0] = m_pre_move.m_known[1] = true;
    TransitionState(ePreMoveSet);
  }
  if (m_state == eWaitingOnChild) {
    KYV_LAYOUT_ASSERT(m_child.IsValid());
    ContentBlock& child = m_promise_stream->Block(m_child);
    // The unfinished child is cut loose with its maximum target back at ePreBuffer and no parent,
    // the two conditions AttachToParent checks, so it can be attached again. SetMaxTarget asserts
    // that the child has not moved past its own pre-buffer.
    child.SetMaxTarget(ePreBuffer);
    m_child = ContentHandle();
    TransitionState(eChildComplete);
    child.m_parent = ContentHandle();
    KYV_LAYOUT_ASSERT(m_state != eWaitingOnChild);
    // A block whose position was still open behind the child takes (0, 0)
    // now, as it would have without a child.
    if (m_state == eWaitingOnPreMove) {
      m_pre_move.m_known[0] = m_pre_move.m_known[1] = true;
      TransitionState(ePreMoveSet);
    }
  }
  if (m_state == eComplete || m_state == eVacant) return;
  m_post_move.m_known[0] = m_post_move.m_known[1] = true;
  TransitionState(eFlush);
}

// Finalizes before freeing, where Vacate drops what is still stored. A vacant block passes through
// unchanged.
void ContentBlock::Release() {
  FinalizeContent();
  KYV_LAYOUT_ASSERT(m_state >= eComplete);
  if (m_state == eComplete) TransitionState(eRelease);
  KYV_LAYOUT_ASSERT(m_state == eVacant);
}

// The parent is told first, so that it stops waiting and sends on its parked content; eVacate then
// clears the link to it. No pending move of this block is written.
void ContentBlock::Vacate() {
  if (m_parent.IsValid()) {
    ContentBlock& parent = Parent();
    if (parent.m_child == m_handle) {
      parent.m_child = ContentHandle();
      parent.TransitionState(eChildComplete);
      parent.TransitionState(eUnspecified);
    }
  }
  TransitionState(eVacate);
}

}  // namespace Layout
}  // namespace kyv

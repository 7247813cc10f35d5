#pragma once
// The content of one placed element, held until its position and the
// positions of its ancestors are final, then passed on in document order.
// A block is a content handler: each call goes to the stream of its current
// self target (its pre-buffer while its position is open, a post-buffer while
// it waits on a child, the parent's stream or the page stream once final).
// Blocks live in the array of their PromiseStream and reach each other only
// by handle, so the array may grow and move.
#include "Common/FlexVector.h"
#include "Layout/FlowDocument/impl/ContentStream/PassThroughContentHandler.h"
#include "Layout/FlowDocument/PaddingX4.h"

namespace kyv {
namespace Layout {

class PromiseStream;
class NestableContentBufferSink;

// A block or buffer handle: an index into the store, -1 for none.
struct ContentHandle {
  Int32 m_val = -1;
  bool IsValid() const { return m_val != -1; }
  bool operator==(const ContentHandle&) const = default;
};

// A vector whose axes become known one at a time.
struct OptionalIntVec2 {
  Int32 m_value[2] = {0, 0};
  bool m_known[2] = {false, false};
  bool BothKnown() const { return m_known[0] && m_known[1]; }
};

class ContentBlock : public PassThroughContentHandler {
public:
  enum State : Int32 { eWaitingOnPreMove = 0, eWaitingOnChild = 1, eOpen = 2, eComplete = 3, eVacant = 4 };
  enum Transition : Int32 {
    eUnspecified = 0,
    eInit = 1,
    ePreMoveSet = 2,
    eWaitForChild = 3,
    eChildComplete = 4,
    eAttachToParent = 6,
    eFlush = 7,
    eRelease = 8,
    eVacate = 9,
  };
  enum Target : Int32 { eNoTarget = 0, ePreBuffer = 1, ePostBuffer = 2, eParentTarget = 3, eBaseStream = 4 };

  ContentBlock(PromiseStream* store, Int32 handle);
  ContentBlock(ContentBlock&&) noexcept = default;
  ContentBlock& operator=(ContentBlock&&) noexcept = default;

  // The whole list goes to the current stream, uncounted.
  UInt32 AddElements(const uStreamContent* els, UInt32 count) override;
  iContentHandler* GetTarget() override { return ChooseStream(m_self_target); }

  void SetMaxTarget(Int32 target);
  void SetSelfTarget(Int32 target);
  // Called on the parent with the child's handle.
  void AttachDependent(ContentHandle child);
  void CheckPreMove();
  void FinalizeContent();
  void Release();
  void Vacate();
  ContentBlock& Parent();
  iContentHandler* ChooseStream(Int32 target);
  void TransitionState(Int32 trans);
  bool HasReachedCompletion() const { return m_max_state >= eComplete; }

  PromiseStream* m_promise_stream;
  iContentHandler* m_base_stream;
  ContentHandle m_block_header;
  ContentHandle m_pre_buffer;
  ContentHandle m_post_buffer;
  PaddingX4 m_extent;
  PaddingX4 m_extent_offset;
  OptionalIntVec2 m_pre_move;
  OptionalIntVec2 m_post_move;
  ContentHandle m_parent;
  ContentHandle m_handle;
  ContentHandle m_child;
  Int32 m_state = eVacant;
  Int32 m_max_state = eVacant;
  Int32 m_self_target = eNoTarget;
  Int32 m_base_target = eNoTarget;
  Int32 m_max_base_target = eNoTarget;
  Int32 m_sequence = 0;
  FlexVector<ContentHandle> m_pre_buffer_collection;
  FlexVector<ContentHandle> m_post_buffer_collection;
  // Whether the handle sits on the store's free stack, so that a block
  // vacated twice is never handed out twice.
  bool m_on_free_stack = false;

private:
  friend class PromiseStream;
  void AttachToParent(ContentHandle parent);
  Int32 Step(Int32 trans);
  Int32 TransClear();
  Int32 TransCreatePreBuffer();
  Int32 TransInit();
  Int32 TransCreatePostBuffer();
  Int32 ApplyPreMove();
  Int32 TransFlushPreStream();
  Int32 TransRelease();
  Int32 ChildComplete();
  Int32 Flush();
  void UpdateBaseStream();
  void AcceptChildBuffers(const ContentHandle* buffers, UInt32 count);
  NestableContentBufferSink* Buffer(ContentHandle h);
};

}  // namespace Layout
}  // namespace kyv

/*
 * Keeps blocks and recorded element buffers in two pools addressed by index handles, and reuses
 * freed slots last in, first out. A buffer's life runs from GetNewBuffer() through recording and
 * replay to ReleaseBuffer(), which also frees what is nested in it; buffers are cleared as they
 * are freed. Replaying, filtering and flattening share WalkBuffer(), which expands nested buffers
 * in place and passes the other elements to a visitor.
 */
#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"

#include "Layout/FlowDocument/LayoutException.h"

namespace kyv {
namespace Layout {

// m_output is taken from m_target, which the base has already set, so a null output becomes the
// shared null stream.
PromiseStream::PromiseStream(iContentHandler* output, void* owner)
    : PassThroughContentHandler(output), m_owner(owner), m_output(m_target) {
  m_blocks.Reserve(32);
}

PromiseStream::~PromiseStream() = default;

ContentHandle PromiseStream::NewBlock() {
  ContentHandle h;
  if (!m_free_blocks.IsEmpty()) {
    h.m_val = m_free_blocks.Back();
    m_free_blocks.PopBack();
    ContentBlock& block = m_blocks[h.m_val];
    block.m_on_free_stack = false;
    block.SetTarget(nullptr);
    block.m_promise_stream = this;
    block.m_base_stream = this;
  } else {
    h.m_val = static_cast<Int32>(m_blocks.Size());
    m_blocks.EmplaceBack(this, h.m_val);
  }
  ContentBlock& block = m_blocks[h.m_val];
  block.m_state = block.TransClear();
  return h;
}

ContentHandle PromiseStream::StartBlock(ContentHandle h, ContentHandle parent) {
  ContentBlock& block = Block(h);
  // Numbers start at 1 and rise with each start, so a reused handle still gets a fresh one.
  block.m_sequence = ++m_next_sequence;
  block.m_base_stream = this;
  block.TransitionState(ContentBlock::eInit);
  if (parent.IsValid()) Block(parent).AttachDependent(h);
  return h;
}

ContentBlock& PromiseStream::Block(ContentHandle h) {
  KYV_LAYOUT_ASSERT(h.m_val >= 0 && static_cast<UInt32>(h.m_val) < m_blocks.Size());
  return m_blocks[h.m_val];
}

ContentHandle PromiseStream::GetNewBuffer() {
  Int32 new_handle;
  if (!m_free_buffers.IsEmpty()) {
    new_handle = m_free_buffers.Back();
    m_free_buffers.PopBack();
    m_buffer_free[new_handle] = 0;
  } else {
    new_handle = static_cast<Int32>(m_buffer_pool.Size());
    // The pool and m_buffer_free grow together, so that a handle indexes both.
    m_buffer_pool.EmplaceBack();
    m_buffer_free.PushBack(0);
  }
  KYV_LAYOUT_ASSERT(m_buffer_pool[new_handle].GetElementCount() == 0);
  return ContentHandle{new_handle};
}

// Gives null for an invalid handle; one beyond the pool fails the assertion. Fetch the pointer
// again after anything that may add buffers.
NestableContentBufferSink* PromiseStream::GetBuffer(ContentHandle h) {
  if (!h.IsValid()) return nullptr;
  KYV_LAYOUT_ASSERT(h.m_val >= 0 && static_cast<UInt32>(h.m_val) < m_buffer_pool.Size());
  return &m_buffer_pool[h.m_val];
}

void PromiseStream::FreeBufferHandle(ContentHandle h) {
  KYV_LAYOUT_ASSERT(m_buffer_free[h.m_val] == 0);
  m_buffer_pool[h.m_val].Clear();
  m_buffer_free[h.m_val] = 1;
  m_free_buffers.PushBack(h.m_val);
}

void PromiseStream::FreeBlockHandle(ContentHandle h) {
  ContentBlock& block = Block(h);
  // A second free of a block is ignored, whereas a second free of a buffer fails its assertion.
  if (block.m_on_free_stack) return;
  block.m_on_free_stack = true;
  m_free_blocks.PushBack(h.m_val);
}

void PromiseStream::ReleaseBuffer(ContentHandle h) {
  if (!h.IsValid()) return;
  // A work list instead of recursion: nesting depth is whatever the
  // recordings made it. A buffer met twice (a cycle, or a handle listed
  // twice) is already free the second time and fails the free check.
  FlexVector<Int32> work;
  work.PushBack(h.m_val);
  while (!work.IsEmpty()) {
    const ContentHandle cur{work.Back()};
    work.PopBack();
    NestableContentBufferSink* buf = GetBuffer(cur);
    // The nested handles are queued before the buffer is freed, because freeing clears it. If
    // buffer 4 holds 7 and 9, they are freed in the order 4, 9, 7, and the next GetNewBuffer()
    // returns 7.
    const FlexVector<Int32>& nested = buf->NestedHandles();
    for (UInt32 i = 0; i < nested.Size(); ++i) {
      if (nested[i] != -1) work.PushBack(nested[i]);
    }
    FreeBufferHandle(cur);
  }
}

// Walks depth first and adds up the units. The visitor gets an element and the units left in its
// buffer, and must return at least 1, or the same element would come up forever. A buffer of 3
// units, a nested buffer of 2 units and 4 more units gives 3 + 1 + 2 + 4 = 10.
template <typename Visit>
UInt32 PromiseStream::WalkBuffer(ContentHandle h, Visit&& visit) {
  if (!h.IsValid()) return 0;
  struct Frame {
    Int32 handle;
    UInt32 index;
  };
  FlexVector<Frame> stack;
  stack.PushBack(Frame{h.m_val, 0});
  GetBuffer(h);  // checks the handle
  // Each buffer is owned by one nested element, so a walk meets it once; a
  // buffer met twice (a cycle, or shared references that would multiply
  // the work) is a broken recording. Allocated at the first nesting only.
  FlexVector<UInt8> seen;
  UInt32 total = 0;
  while (!stack.IsEmpty()) {
    Frame& top = stack.Back();
    // Fetched again each step: a handler may grow the pool while it runs.
    const NestableContentBufferSink& buf = m_buffer_pool[top.handle];
    const UInt32 count = buf.GetElementCount();
    if (top.index >= count) {
      stack.PopBack();
      continue;
    }
    const uStreamContent* el = buf.ElementAt(top.index);
    if (el->m_op_and_int.m_element_type == eNestedBuffer) {
      const ContentHandle child{el->m_op_and_int.m_int};
      // Stepped past before the child is pushed: PushBack may move the frames and leave `top`
      // dangling, and the parent has to resume behind the nested element.
      top.index += 1;
      total += 1;
      if (!child.IsValid()) continue;
      GetBuffer(child);
      if (seen.IsEmpty()) {
        seen.Resize(m_buffer_pool.Size());
        // Marking the root makes a cycle back to it fail as well.
        seen[h.m_val] = 1;
      }
      if (static_cast<UInt32>(child.m_val) >= seen.Size()) seen.Resize(m_buffer_pool.Size());
      if (seen[child.m_val] != 0) KYV_LAYOUT_FAIL("nested buffer is replayed once");
      seen[child.m_val] = 1;
      stack.PushBack(Frame{child.m_val, 0});
      continue;
    }
    const UInt32 used = visit(el, count - top.index);
    stack.Back().index += used;
    total += used;
  }
  return total;
}

UInt32 PromiseStream::ReplayBuffer(ContentHandle h, iContentHandler& stream) {
  return WalkBuffer(h, [&stream](const uStreamContent* el, UInt32 remaining) {
    return stream.DispatchElement(el, remaining);
  });
}

UInt32 PromiseStream::ReplayBuffers(const ContentHandle* handles, UInt32 count, iContentHandler& stream) {
  UInt32 total = 0;
  for (UInt32 i = 0; i < count; ++i) total += ReplayBuffer(handles[i], stream);
  return total;
}

UInt32 PromiseStream::ReplayBuffers(const ContentHandle* handles, UInt32 count, iContentHandler& stream,
                                    UInt64 kinds) {
  UInt32 total = 0;
  for (UInt32 i = 0; i < count; ++i) {
    total += WalkBuffer(handles[i], [&stream, kinds](const uStreamContent* el, UInt32 remaining) {
      // Units of filtered-out kinds are counted too. With kinds = 18, which has bits 1 and 4 set,
      // only elements of kinds 1 and 4 are dispatched. Nested buffers are expanded whatever the
      // mask says.
      const UInt32 n = CheckedElementSize(el, remaining);
      const Int32 kind = el->m_op_and_int.m_element_type;
      if ((kinds >> kind) & 1u) stream.DispatchElement(el, remaining);
      return n;
    });
  }
  return total;
}

UInt32 PromiseStream::FlattenBuffers(const ContentHandle* handles, UInt32 count, ElementVector& dest) {
  UInt32 appended = 0;
  for (UInt32 i = 0; i < count; ++i) {
    // Each run of elements up to the next nested one is checked element by
    // element and appended at once.
    WalkBuffer(handles[i], [&dest, &appended](const uStreamContent* el, UInt32 remaining) {
      UInt32 n = 0;
      while (n < remaining && el[n].m_op_and_int.m_element_type != eNestedBuffer)
        n += CheckedElementSize(el + n, remaining - n);
      dest.Append(el, el + n);
      // Counted here because the walk's total includes the nested elements: the 10 units of the
      // example at WalkBuffer() are 9 here.
      appended += n;
      return n;
    });
  }
  return appended;
}

}  // namespace Layout
}  // namespace kyv

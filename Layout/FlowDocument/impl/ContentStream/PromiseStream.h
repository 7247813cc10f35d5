#pragma once
// The content store of one pagination: it owns the blocks, hands out block
// handles and sequence numbers, owns the pool of recording buffers, and is
// itself the stream through which final content reaches the output.
#include "Common/FlexVector.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBlock.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"

namespace kyv {
namespace Layout {

class PromiseStream : public PassThroughContentHandler {
public:
  PromiseStream(iContentHandler* output, void* owner);
  ~PromiseStream() override;
  PromiseStream(const PromiseStream&) = delete;
  PromiseStream& operator=(const PromiseStream&) = delete;

  ContentHandle NewBlock();
  ContentHandle StartBlock(ContentHandle block, ContentHandle parent);
  ContentBlock& Block(ContentHandle h);
  UInt32 BlockCount() const { return m_blocks.Size(); }

  ContentHandle GetNewBuffer();
  NestableContentBufferSink* GetBuffer(ContentHandle h);
  // Returns the buffer and every buffer nested in it to the store.
  void ReleaseBuffer(ContentHandle h);
  // Replays the buffer, nested buffers expanded in place, onto `stream`;
  // returns the units walked (a nested element counts one).
  UInt32 ReplayBuffer(ContentHandle h, iContentHandler& stream);
  // Replays the listed buffers in order; -1 stands for an empty buffer.
  UInt32 ReplayBuffers(const ContentHandle* handles, UInt32 count, iContentHandler& stream);
  // The same for the elements whose kind has its bit in `kinds` (bit k for
  // kind k) only: the others are checked and skipped, for readers that
  // listen to a few kinds.
  UInt32 ReplayBuffers(const ContentHandle* handles, UInt32 count, iContentHandler& stream, UInt64 kinds);
  // Appends every element of the listed buffers, nested ones expanded, to
  // `dest`; returns the units appended.
  UInt32 FlattenBuffers(const ContentHandle* handles, UInt32 count, ElementVector& dest);

  UInt32 BufferPoolSize() const { return m_buffer_pool.Size(); }
  UInt32 FreeBufferCount() const { return m_free_buffers.Size(); }
  UInt32 FreeBlockCount() const { return m_free_blocks.Size(); }
  void* Owner() const { return m_owner; }

private:
  friend class ContentBlock;
  // Walks a buffer tree with an explicit stack; a buffer that is already
  // being walked is a broken recording, never an endless loop.
  template <typename Visit>
  UInt32 WalkBuffer(ContentHandle h, Visit&& visit);
  void FreeBufferHandle(ContentHandle h);
  void FreeBlockHandle(ContentHandle h);

  FlexVector<ContentBlock> m_blocks;
  FlexVector<NestableContentBufferSink> m_buffer_pool;
  FlexVector<UInt8> m_buffer_free;  // 1 while a buffer sits on the free stack
  FlexVector<Int32> m_free_buffers;
  FlexVector<Int32> m_free_blocks;
  void* m_owner;
  iContentHandler* m_output;
  Int32 m_next_sequence = 0;
};

}  // namespace Layout
}  // namespace kyv

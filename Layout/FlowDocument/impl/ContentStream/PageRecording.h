#pragma once
// The content of one page on its way to the output. Calls made on it are
// recorded as by a plain recorder; the buffers of placed content that reach
// it are kept by handle at the place they arrive instead of being copied,
// so that each of their elements is read once, when the page is replayed
// onto the output.
#include "Common/FlexVector.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBlock.h"
#include "Layout/FlowDocument/impl/ContentStream/ContentBufferSink.h"

namespace kyv {
namespace Layout {

class PromiseStream;

class PageRecording : public ContentBufferSink {
public:
  explicit PageRecording(PromiseStream& store) : m_store(&store) {}
  // Kept buffers not replayed go back to the store.
  ~PageRecording() override;
  PageRecording(const PageRecording&) = delete;
  PageRecording& operator=(const PageRecording&) = delete;

  PromiseStream& Store() const { return *m_store; }
  // Takes over a buffer of the store (and the buffers nested in it) at the
  // current end of the recording.
  void KeepBuffer(ContentHandle h);
  // Replays the recorded calls and the kept buffers in their order onto
  // `stream`, then returns the kept buffers to the store.
  void ReplayOnto(iContentHandler& stream);

private:
  struct Piece {
    UInt32 at;  // units of the own recording that come before it
    ContentHandle buffer;
  };
  void ReleaseKept();

  PromiseStream* m_store;
  FlexVector<Piece> m_kept;
};

}  // namespace Layout
}  // namespace kyv

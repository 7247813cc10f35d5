/*
 * Splices kept store buffers into the page's own recording at the unit offsets noted when they
 * arrived, and hands the kept handles back after replay or, failing that, on destruction.
 */
#include "Layout/FlowDocument/impl/ContentStream/PageRecording.h"

#include "Layout/FlowDocument/impl/ContentStream/PromiseStream.h"

namespace kyv {
namespace Layout {

PageRecording::~PageRecording() {
  // A destructor must not throw: a broken buffer tree is left to its store.
  try {
    ReleaseKept();
  } catch (...) {
  }
}

void PageRecording::KeepBuffer(ContentHandle h) {
  if (!h.IsValid()) return;
  m_store->GetBuffer(h);  // checks the handle
  m_kept.PushBack(Piece{GetElementCount(), h});
}

void PageRecording::ReplayOnto(iContentHandler& stream) {
  UInt32 index = 0;
  for (UInt32 i = 0; i < m_kept.Size(); ++i) {
    const Piece piece = m_kept[i];
    // With 5 recorded units and two buffers kept at 3, the order is units 0 to 2, both buffers,
    // then units 3 and 4.
    if (piece.at > index) {
      stream.AddElements(ElementAt(index), piece.at - index);
      index = piece.at;
    }
    m_store->ReplayBuffer(piece.buffer, stream);
  }
  const UInt32 count = GetElementCount();
  if (count > index) stream.AddElements(ElementAt(index), count - index);
  ReleaseKept();
}

void PageRecording::ReleaseKept() {
  while (!m_kept.IsEmpty()) {
    const ContentHandle h = m_kept.Back().buffer;
    // Popped before the release, so that a release that throws is not tried again by the
    // destructor.
    m_kept.PopBack();
    m_store->ReleaseBuffer(h);
  }
}

}  // namespace Layout
}  // namespace kyv

#include "Layout/FlowDocument/impl/FootnotePlacer.h"

#include <algorithm>

#include "Layout/FlowDocument/impl/ContentStream/BBoxFindingStream.h"

namespace kyv {
namespace Layout {

namespace {

// Nested note bodies are collected to this depth and no deeper.
constexpr Int32 kMaxNoteNesting = 16;

Int32 Clamp32(Int64 v) {
  return v < -0x7FFFFFFFLL ? -0x7FFFFFFF : v > 0x7FFFFFFFLL ? 0x7FFFFFFF : static_cast<Int32>(v);
}

}  // namespace

void FootnoteCollector::AddCallbackElements(iObstruction*, const uStreamContent* els, UInt32 count) {
  if (m_depth >= kMaxNoteNesting) return;
  FootnoteBody body;
  body.cells.assign(els, els + count);
  BBoxFindingStream measure;
  measure.AddElements(els, count);
  if (measure.m_started) body.height = std::max(0, Clamp32(static_cast<Int64>(measure.m_bb.y) + measure.m_bb.height));
  m_bodies.push_back(std::move(body));
  // References inside a note body belong to the page too.
  ++m_depth;
  AddElements(els, count);
  --m_depth;
}

Int32 NotesHeight(const std::vector<FootnoteBody>& notes, size_t count) {
  Int64 h = 0;
  for (size_t i = 0; i < count && i < notes.size(); ++i) h += notes[i].height;
  return Clamp32(h);
}

FootnotePlacer::Outcome FootnotePlacer::Accept(const std::vector<FootnoteBody>& notes, size_t count, Int32 room) {
  (void)room;
  m_accepted = std::min(count, notes.size());
  m_area_height = NotesHeight(notes, m_accepted);
  return eAccept;
}

FootnotePlacer::Outcome FootnotePlacer::Step(const std::vector<FootnoteBody>& notes, Int32 body_used,
                                             Int32 available) {
  ++m_attempts;
  const size_t n = notes.size();
  const Int32 room = std::max(0, Clamp32(static_cast<Int64>(available) - body_used));
  if (n == 0) return Accept(notes, 0, room);
  size_t fit = 0;
  Int64 fitting = 0;
  while (fit < n && fitting + notes[fit].height <= room) fitting += notes[fit++].height;
  // A body that placed nothing still takes its first note, so that notes
  // taller than a page cannot hold pagination up.
  if (fit == 0 && body_used <= 0) fit = 1;
  if (m_attempts >= kMaxAttempts) return Accept(notes, fit, room);
  if (m_state == 0) {
    if (fit == n) return Accept(notes, n, room);
    // Place the body again with the notes' height kept free.
    m_taken = n;
  } else {
    // The body kept room for the notes of as many references as it now
    // carries: those notes stay, the others go on on the next page.
    if (n >= m_taken) return Accept(notes, fit, room);
    // Fewer references fit beside the room kept: keep room for theirs.
    m_taken = n;
  }
  m_state = 1;
  m_reserved = std::min(NotesHeight(notes, m_taken), std::max(0, available));
  return ePlaceAgain;
}

}  // namespace Layout
}  // namespace kyv

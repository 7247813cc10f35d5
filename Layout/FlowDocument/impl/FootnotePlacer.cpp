#include "Layout/FlowDocument/impl/FootnotePlacer.h"

#include <algorithm>

#include "Common/Saturate.h"
#include "Layout/FlowDocument/impl/ContentStream/BBoxFindingStream.h"

namespace kyv {
namespace Layout {

namespace {

// Nested note bodies are collected to this depth and no deeper.
constexpr Int32 kMaxNoteNesting = 16;

constexpr auto Clamp32 = Common::ClampToInt32Symmetric;

}  // namespace

FootnoteBody FootnoteBody::SplitAt(size_t first) {
  FootnoteBody rest;
  if (first >= pieces.size()) return rest;
  rest.pieces.assign(std::make_move_iterator(pieces.begin() + static_cast<std::ptrdiff_t>(first)),
                     std::make_move_iterator(pieces.end()));
  pieces.resize(first);
  Int64 kept = 0;
  for (const NotePiece& p : pieces) kept += p.height;
  rest.height = std::max(0, Clamp32(static_cast<Int64>(height) - kept));
  height = Clamp32(kept);
  return rest;
}

void FootnoteCollector::AddReference(Int32 first, Int32 second) {
  m_references.emplace_back(first, second);
  if (m_depth >= kMaxNoteNesting) return;
  const size_t d = static_cast<size_t>(m_depth);
  if (d == 0) Finish();
  if (m_opened.size() <= d) {
    m_opened.resize(d + 1, false);
    m_current.resize(d + 1, kNone);
  }
  m_opened[d] = true;
  // Deeper notes belong to the note this reference opens.
  for (size_t k = d + 1; k < m_current.size(); ++k) m_current[k] = kNone;
}

void FootnoteCollector::Finish() {
  for (FootnoteBody& b : m_nested) m_bodies.push_back(std::move(b));
  m_nested.clear();
  for (size_t k = 1; k < m_current.size(); ++k) m_current[k] = kNone;
}

void FootnoteCollector::AddCallbackElements(iObstruction* callback, const uStreamContent* els, UInt32 count) {
  // Content with an obstruction is floating content, not a note.
  if (callback != nullptr || m_depth >= kMaxNoteNesting) return;
  NotePiece piece;
  piece.cells.assign(els, els + count);
  BBoxFindingStream measure;
  measure.AddElements(els, count);
  if (measure.m_started) piece.height = std::max(0, Clamp32(static_cast<Int64>(measure.m_bb.y) + measure.m_bb.height));
  const size_t d = static_cast<size_t>(m_depth);
  if (m_opened.size() <= d) {
    m_opened.resize(d + 1, false);
    m_current.resize(d + 1, kNone);
  }
  std::vector<FootnoteBody>& list = ListAt(m_depth);
  if (m_opened[d] || m_current[d] == kNone || m_current[d] >= list.size()) {
    list.emplace_back();
    m_current[d] = list.size() - 1;
    m_opened[d] = false;
  }
  FootnoteBody& body = list[m_current[d]];
  body.height = Clamp32(static_cast<Int64>(body.height) + piece.height);
  body.pieces.push_back(std::move(piece));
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

FootnotePlacer::Outcome FootnotePlacer::Accept(std::vector<FootnoteBody>& notes, size_t count, Int32 room,
                                               bool must_place) {
  count = std::min(count, notes.size());
  m_clipped = false;
  if (count < notes.size()) {
    // The next note is cut after the pieces that still fit; on a page with
    // nothing else, at least its first piece goes, so that pagination moves
    // on however tall the note.
    FootnoteBody& next = notes[count];
    Int64 left = static_cast<Int64>(room) - NotesHeight(notes, count);
    size_t pieces = 0;
    while (pieces < next.pieces.size() && next.pieces[pieces].height <= left) left -= next.pieces[pieces++].height;
    if (pieces == 0 && count == 0 && must_place) pieces = 1;
    if (pieces > 0) {
      if (pieces < next.pieces.size()) {
        FootnoteBody rest = next.SplitAt(pieces);
        notes.insert(notes.begin() + static_cast<std::ptrdiff_t>(count) + 1, std::move(rest));
      }
      ++count;
    }
  }
  m_accepted = count;
  m_area_height = m_accepted > 0 ? Clamp32(static_cast<Int64>(NotesHeight(notes, m_accepted)) + m_separator) : 0;
  m_clipped = m_area_height > room + m_separator && m_accepted > 0;
  return eAccept;
}

FootnotePlacer::Outcome FootnotePlacer::Step(std::vector<FootnoteBody>& notes, Int32 body_used, Int32 available) {
  ++m_attempts;
  const size_t n = notes.size();
  // The separator above the notes takes its share of the room.
  const Int32 room = std::max(0, Clamp32(static_cast<Int64>(available) - body_used - m_separator));
  const bool must_place = body_used <= 0;
  if (n == 0) return Accept(notes, 0, room, must_place);
  size_t fit = 0;
  Int64 fitting = 0;
  while (fit < n && fitting + notes[fit].height <= room) fitting += notes[fit++].height;
  if (m_attempts >= kMaxAttempts) return Accept(notes, fit, room, must_place);
  if (m_state == 0) {
    if (fit == n) return Accept(notes, n, room, must_place);
    // Place the body again with the notes' height kept free.
    m_taken = n;
  } else {
    // The body kept room for the notes of as many references as it now
    // carries: those notes stay, the others go on on the next page.
    if (n >= m_taken) return Accept(notes, fit, room, must_place);
    // Fewer references fit beside the room kept: keep room for theirs.
    m_taken = n;
  }
  m_state = 1;
  Int32 cap = std::max(0, available);
  // Notes that can be cut need not push the body off the page: they take
  // at most half of it and go on on the next.
  if (std::any_of(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(std::min(m_taken, n)),
                  [](const FootnoteBody& b) { return b.pieces.size() > 1; }))
    cap /= 2;
  m_reserved = std::min(Clamp32(static_cast<Int64>(NotesHeight(notes, m_taken)) + m_separator), cap);
  return ePlaceAgain;
}

}  // namespace Layout
}  // namespace kyv

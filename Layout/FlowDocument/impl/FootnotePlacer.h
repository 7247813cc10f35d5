#pragma once
// Footnotes: the references a page's body carries travel through the
// content stream as AddReference, their bodies as recorded content with a
// callback (AddCallbackElements). After the body is placed, the collector
// finds them in the placed content; the placer decides how many notes sit
// at the foot of the page, placing the body again with room reserved when
// they do not fit, and carries the rest to the next page.
#include <utility>
#include <vector>

#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "Layout/FlowDocument/impl/ContentStream/NullContentStream.h"

namespace kyv {
namespace Layout {

// One piece of a note body (a line, or the whole body when its sender
// does not give lines): recorded content drawn from its top left corner,
// and its height.
struct NotePiece {
  std::vector<uStreamContent> cells;
  Int32 height = 0;
};

// One note body: its pieces in order and their total height. A note that
// does not fit is cut between pieces and goes on on the next page.
struct FootnoteBody {
  std::vector<NotePiece> pieces;
  Int32 height = 0;

  // Moves the pieces from `first` on into a new body.
  FootnoteBody SplitAt(size_t first);
};

// Finds the notes in placed content. A sender gives each note as
// AddReference, then one AddCallbackElements (without obstruction) per
// piece; references and notes found inside a note are its nested notes,
// which follow the note they are noted in.
class FootnoteCollector : public NullContentStream {
public:
  // The element kinds it reads; a replay may skip every other kind.
  static constexpr UInt64 kKinds = (UInt64{1} << eFootnoteReference) | (UInt64{1} << eObstructingElements);
  void AddReference(Int32 first, Int32 second) override;
  void AddCallbackElements(iObstruction* callback, const uStreamContent* els, UInt32 count) override;
  // Appends the nested notes of the last note; call once replay is done.
  void Finish();

  std::vector<std::pair<Int32, Int32>> m_references;
  std::vector<FootnoteBody> m_bodies;

private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<FootnoteBody>& ListAt(Int32 depth) { return depth == 0 ? m_bodies : m_nested; }
  std::vector<FootnoteBody> m_nested;
  // Per depth: the note that takes further pieces, and whether a
  // reference opened a new one since.
  std::vector<size_t> m_current;
  std::vector<bool> m_opened;
  Int32 m_depth = 0;
};

// The decisions between placements of a page's body.
class FootnotePlacer {
public:
  // Attempts at one page before the placer settles: the last area that
  // fitted is taken, or the notes go to the next page.
  static constexpr Int32 kMaxAttempts = 24;

  enum Outcome { eAccept, ePlaceAgain };

  // After a placement of the body: the note bodies it carries (in order),
  // the height the body used and the height of the body area.
  Outcome Step(std::vector<FootnoteBody>& notes, Int32 body_used, Int32 available);

  // The height of the separator line above the notes of a page (counted
  // once into the area when any note is placed there).
  void SetSeparatorHeight(Int32 height) { m_separator = height > 0 ? height : 0; }
  // Room to keep free at the foot of the body area for the next placement.
  Int32 ReservedHeight() const { return m_reserved; }
  // After eAccept: how many of the notes sit on this page (the rest are
  // carried), and the height of the area they take. The last accepted note
  // may have been cut (`notes` then holds its rest after it).
  size_t AcceptedCount() const { return m_accepted; }
  // After eAccept: the accepted notes' height exceeds the body area (a
  // single piece taller than the page); the area is cut to the page.
  bool Clipped() const { return m_clipped; }
  Int32 AreaHeight() const { return m_area_height; }
  Int32 Attempts() const { return m_attempts; }

private:
  Outcome Accept(std::vector<FootnoteBody>& notes, size_t count, Int32 room, bool must_place);

  Int32 m_state = 0;
  Int32 m_attempts = 0;
  Int32 m_reserved = 0;
  size_t m_taken = 0;
  size_t m_accepted = 0;
  Int32 m_area_height = 0;
  bool m_clipped = false;
  Int32 m_separator = 0;
};

// The height of `count` notes stacked from the first.
Int32 NotesHeight(const std::vector<FootnoteBody>& notes, size_t count);

}  // namespace Layout
}  // namespace kyv

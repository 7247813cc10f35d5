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

// One note body: its recorded content, drawn from its top left corner,
// and its height.
struct FootnoteBody {
  std::vector<uStreamContent> cells;
  Int32 height = 0;
};

class FootnoteCollector : public NullContentStream {
public:
  void AddReference(Int32 first, Int32 second) override { m_references.emplace_back(first, second); }
  void AddCallbackElements(iObstruction* callback, const uStreamContent* els, UInt32 count) override;

  std::vector<std::pair<Int32, Int32>> m_references;
  std::vector<FootnoteBody> m_bodies;

private:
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
  Outcome Step(const std::vector<FootnoteBody>& notes, Int32 body_used, Int32 available);

  // Room to keep free at the foot of the body area for the next placement.
  Int32 ReservedHeight() const { return m_reserved; }
  // After eAccept: how many of the notes sit on this page (the rest are
  // carried), and the height of the area they take.
  size_t AcceptedCount() const { return m_accepted; }
  Int32 AreaHeight() const { return m_area_height; }
  Int32 Attempts() const { return m_attempts; }

private:
  Outcome Accept(const std::vector<FootnoteBody>& notes, size_t count, Int32 room);

  Int32 m_state = 0;
  Int32 m_attempts = 0;
  Int32 m_reserved = 0;
  size_t m_taken = 0;
  size_t m_accepted = 0;
  Int32 m_area_height = 0;
};

// The height of `count` notes stacked from the first.
Int32 NotesHeight(const std::vector<FootnoteBody>& notes, size_t count);

}  // namespace Layout
}  // namespace kyv

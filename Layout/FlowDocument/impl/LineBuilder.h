#pragma once
// Breaking a paragraph's content into lines. The content is read once from
// the model into inline items (text cut into segments, signals cut out of
// the text, the list label in front); the builder then fills one line at a
// time from a cursor: it shapes segments in their styles, breaks at segment
// ends, between East Asian characters, at hyphenation points or, for the
// first word of a line, inside the word; the end of a run is a break only
// where the text on both sides allows one, so a word split over runs
// moves or breaks as one word; it resolves tabs, measures the
// line's height under the paragraph's line-height rule, justifies, aligns
// and reorders right-to-left runs. A line is committed by moving the
// cursor; a line that is thrown away leaves the cursor where it was, so a
// line can always be built again.
#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "Layout/FlowDocument/impl/LineMetrics.h"
#include "Layout/FlowDocument/impl/ParagraphContent.h"
#include "Layout/FlowDocument/impl/FloatManager.h"
#include "Layout/FlowDocument/impl/PlacedLineStore.h"

namespace kyv {
namespace Layout {

class PaginationCtx;
class iContentHandler;

// Where the builder stands: the item, the segment in it and the byte offset
// inside the segment (a word broken across lines).
struct LineCursor {
  UInt32 item = 0;
  UInt32 segment = 0;
  UInt32 offset = 0;
  friend bool operator==(const LineCursor&, const LineCursor&) = default;
};

struct BuiltLine {
  PlacedLineStore store;
  ExtentRecord extents;  // hard up/down are the line's ascent and descent
  Int32 width = 0;       // advance of the content, trailing spaces left out
  Int32 room = 0;        // length left on the line
  Int32 origin = 0;      // start of the line from the paragraph's start edge
  Int32 length = 0;      // usable length of the line
  Int32 shift = 0;       // alignment shift
  // 1 complete, 2 page break, 3 column break.
  Int32 state = 1;
  bool ended_at_break = false;  // a line-break signal ended it
  bool ended_at_line_feed = false;  // that signal was a line feed
  bool last = false;            // the paragraph's content ends with it
  bool partial_word = false;
  bool hyphenated = false;
  bool tab_extended = false;
  // The content was too long for its cell and shows as "#".
  bool hash_filled = false;
  Int32 placed_count = 0;
  Int32 text_items = 0;
  double max_font_size = 0;
  // The rotation of the line's content (radians; 0 none).
  double angle = 0;
  // Floating boxes anchored in the line, in order.
  std::vector<const iContentElement*> floats;
  // A move to the next free interval ended it.
  bool next_range = false;
  // A clearing new line ended it: 3 all floats, 1 those at the left, 2 at
  // the right.
  Int32 clear = 0;
  LineCursor start, end;
  // Extents from hostile spacing may be near the limits: the sum saturates.
  Int32 Height() const {
    const Int64 h = static_cast<Int64>(extents.hard.up) + extents.hard.down + extents.margin.down;
    return static_cast<Int32>(std::clamp<Int64>(h, INT32_MIN, INT32_MAX));
  }
};

// What a line is built with.
struct LineSetup {
  Int32 length = 0;   // usable length
  Int32 origin = 0;   // distance of the line's start from the paragraph's start edge
  Int32 mode = 0;     // the document's layout mode
  bool first_line = false;
  bool rtl = false;
  bool hyphenate = true;
  // The paragraph has placed lines before (alignment at start).
  bool multi_line = false;
  bool align_at_start = false;
};

class LineBuilder {
public:
  explicit LineBuilder(std::shared_ptr<const ParagraphContent> content) : m_content(std::move(content)) {}

  const ParagraphContent& Content() const { return *m_content; }
  std::shared_ptr<const ParagraphContent> SharedContent() const { return m_content; }
  bool AtEnd() const;
  const LineCursor& Cursor() const { return m_cursor; }
  void SetCursor(const LineCursor& c) { m_cursor = c; }
  // The same content with some texts changed (marks renumbered): the
  // cursor and the count of lines stay.
  void ReplaceContent(std::shared_ptr<const ParagraphContent> content) { m_content = std::move(content); }
  Int32 LinesDone() const { return m_lines_done; }

  // Builds the line that starts at the cursor; false when nothing is left.
  bool MakeNextLine(PaginationCtx& ctx, const LineSetup& setup, BuiltLine& out);
  // Replaces a line's content by `text` repeated across `length` in the
  // paragraph's style.
  static void FillWithString(PaginationCtx& ctx, const iParagraphStyle& para, StringRef text, Int32 length,
                             BuiltLine& out);
  // Moves the cursor past a built line.
  void FinalizeLine(const BuiltLine& line);
  // The widest of the lines `content` breaks into on lines one unit long
  // (one character each, with the spaces before it), each with its start
  // from the paragraph's edge (`first_origin` on the first line, `origin`
  // on the others), at most `max_lines` of them: the narrowest room the
  // paragraph needs, worked out without building the lines. False, with
  // `widest` untouched, for content only built lines can tell (tabs, list
  // labels, pictures, right-to-left or complex script text, characters
  // without width, breaking rules of its own).
  static bool NarrowestWidth(PaginationCtx& ctx, const ParagraphContent& content, Int32 first_origin, Int32 origin,
                             UInt32 max_lines, Int32& widest);

  // Draws a finished line with its start at the pen + (x, baseline y),
  // with the marker texts of its end (line break, page break, the end of
  // the paragraph) and "{{NextLine}}" after it.
  static void DrawLine(PaginationCtx& ctx, const BuiltLine& line, Int32 x, Int32 y, iContentHandler& out);

  // Float gaps: the free intervals of a line's band beside the page's
  // floats. The context's inline area is made to span a gap with its
  // inline margins cleared.
  static void SetupGap(PaginationCtx& ctx, Int32 start, Int32 width);
  struct Gaps {
    std::vector<FreeInterval> gaps;
    // How far the band moved down to find room (0 when it did not).
    Int32 moved = 0;
    // No float touches the band: one gap, the whole line.
    bool whole = true;
  };
  // The gaps of the band [top, top + height) over [left, right) in page
  // coordinates; when none is wide enough the band moves down to the next
  // float edge, at most `max_move` (`moved` -1: no room within reach).
  // No gaps and `whole` when no float is in the way.
  // On a line grid (`pitch` > 0) every move is a whole number of pitches,
  // so that a line going down past a float stays on the grid.
  static Gaps ComputeGaps(PaginationCtx& ctx, Int32 top, Int32 height, Int32 left, Int32 right, Int32 max_move,
                          Int32 pitch = 0);
  // No float takes room from the band [top, top + height) over [left,
  // right): the one question a line that is not cut at floats asks.
  static bool BandIsClear(PaginationCtx& ctx, Int32 top, Int32 height, Int32 left, Int32 right);
  // The next gap after `current`; false when there is none.
  static bool AdvanceGap(const Gaps& gaps, size_t& current) {
    if (current + 1 >= gaps.gaps.size()) return false;
    ++current;
    return true;
  }
  // A float lies after the current gap on the line's end side: more gaps
  // follow, or the gap ends before the line does.
  static bool FloatFitsBeside(const Gaps& gaps, size_t current, Int32 line_end) {
    if (gaps.gaps.empty() || gaps.whole) return false;
    if (current + 1 < gaps.gaps.size()) return true;
    return gaps.gaps[current].End() != line_end;
  }

  // Guard against content that never advances.
  static constexpr UInt32 kMaxSegmentsPerLine = 1u << 20;

private:
  std::shared_ptr<const ParagraphContent> m_content;
  LineCursor m_cursor;
  Int32 m_lines_done = 0;
};

}  // namespace Layout
}  // namespace kyv

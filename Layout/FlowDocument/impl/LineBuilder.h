#pragma once
// Breaking a paragraph's content into lines. The content is read once from
// the model into inline items (text cut into segments, signals cut out of
// the text, the list label in front); the builder then fills one line at a
// time from a cursor: it shapes segments in their styles, breaks at segment
// ends, between East Asian characters, at hyphenation points or, for the
// first word of a line, inside the word; it resolves tabs, measures the
// line's height under the paragraph's line-height rule, justifies, aligns
// and reorders right-to-left runs. A line is committed by moving the
// cursor; a line that is thrown away leaves the cursor where it was, so a
// line can always be built again.
#include <memory>
#include <string>
#include <vector>

#include "FontSupport/FontRequest.h"
#include "FontSupport/FreeTypeFace.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/Tab.h"
#include "Layout/FlowDocument/impl/LineMetrics.h"
#include "Layout/FlowDocument/impl/TextSegments.h"

namespace kyv {
namespace Layout {

class PaginationCtx;
class SimpleParagraph;
class iContentHandler;

struct InlineItem {
  enum Kind : UInt8 { kText, kTab, kNewLine, kCarriageReturn, kPageBreak, kColumnBreak, kZeroWidth };
  Kind kind = kText;
  const iTextStyle* style = nullptr;
  std::string text;
  std::vector<TextSegment> segments;
  // List labels are never broken and carry the element flag 0x8.
  bool label = false;
};

// A paragraph's content as the line builder reads it.
struct ParagraphContent {
  const iParagraphStyle* para = nullptr;
  std::vector<InlineItem> items;
  // The content was empty: one placeholder line in the paragraph's font.
  bool empty = false;
  // An owned copy of styles made for the content (right-to-left variants).
  std::vector<std::unique_ptr<SimpleTextStyle>> owned_styles;
};

// Cuts a run's text at control characters (tab, line feed, carriage return,
// form feed, byte-order mark) into text items and signal items appended to
// `out`. `right_aligned` adds the trailing space of right-aligned lines.
void SplitTextIntoItems(StringRef text, const iTextStyle* style, bool right_aligned, bool cjk_justify,
                        bool no_hyphen_breaks, bool label, std::vector<InlineItem>& out);
// Reads a model paragraph: its runs, signals, dynamic texts and list label.
std::shared_ptr<ParagraphContent> BuildParagraphContent(SimpleParagraph& paragraph, Int32 mode);
// A content of one text in one style (measuring, tests).
std::shared_ptr<ParagraphContent> BuildTextContent(StringRef text, const iTextStyle* style,
                                                   const iParagraphStyle* para);

// Where the builder stands: the item, the segment in it and the byte offset
// inside the segment (a word broken across lines).
struct LineCursor {
  UInt32 item = 0;
  UInt32 segment = 0;
  UInt32 offset = 0;
  friend bool operator==(const LineCursor&, const LineCursor&) = default;
};

// A run of glyphs of one style and one direction on a line.
struct PlacedPiece {
  const iTextStyle* style = nullptr;
  std::shared_ptr<FT::FreeTypeFace> face;
  FontSupport::FontRequest request;
  std::vector<FT::cGlyphPos> glyphs;  // x from the piece's start
  std::string text;
  Int32 x = 0;       // from the line's start
  Int32 width = 0;
  Int32 baseline = 0;  // shift of the baseline, negative is up
  UInt8 level = 0;     // bidi embedding level
  bool label = false;
  bool tab_leader = false;
  // Text without a strong direction (spaces, digits, punctuation): its
  // level comes from its neighbours when the line is reordered.
  bool neutral = false;
  // Glyphs that take extra width in a justified line.
  std::vector<UInt32> stretch;
};

// The placements of one line, kept for reordering into visual order.
class PlacedLineStore {
public:
  void Clear() { m_pieces.clear(); }
  void AddElement(PlacedPiece piece) { m_pieces.push_back(std::move(piece)); }
  std::vector<PlacedPiece>& Pieces() { return m_pieces; }
  const std::vector<PlacedPiece>& Pieces() const { return m_pieces; }
  // Puts the pieces in visual order by their embedding levels and lays
  // them out from the line's start again; their total width is kept.
  void Reorder(bool rtl_paragraph);

private:
  std::vector<PlacedPiece> m_pieces;
};

// The stretching of a justified line: the room left spread over the
// stretch points (spaces inside the line).
struct JustificationState {
  bool justify = false;
  Int32 stretch_points = 0;
  std::vector<Int32> extras;
  // Spreads `room` over the line's stretch points; a last line and a line
  // without stretch points stay as they are. Returns whether it stretched.
  bool Justify(PlacedLineStore& line, Int32 room, bool last_line);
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
  bool last = false;            // the paragraph's content ends with it
  bool partial_word = false;
  bool hyphenated = false;
  bool tab_extended = false;
  Int32 placed_count = 0;
  Int32 text_items = 0;
  double max_font_size = 0;
  LineCursor start, end;
  Int32 Height() const { return extents.hard.up + extents.hard.down + extents.margin.down; }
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
  Int32 LinesDone() const { return m_lines_done; }

  // Builds the line that starts at the cursor; false when nothing is left.
  bool MakeNextLine(PaginationCtx& ctx, const LineSetup& setup, BuiltLine& out);
  // Moves the cursor past a built line.
  void FinalizeLine(const BuiltLine& line);

  // Draws a finished line with its start at the pen + (x, baseline y).
  static void DrawLine(PaginationCtx& ctx, const BuiltLine& line, Int32 x, Int32 y, iContentHandler& out);

  // Guard against content that never advances.
  static constexpr UInt32 kMaxSegmentsPerLine = 1u << 20;

private:
  std::shared_ptr<const ParagraphContent> m_content;
  LineCursor m_cursor;
  Int32 m_lines_done = 0;
};

}  // namespace Layout
}  // namespace kyv

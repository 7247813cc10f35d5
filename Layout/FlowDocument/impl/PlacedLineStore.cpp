/*
 * Puts the pieces of one laid-out line into left-to-right screen order and widens the line at its
 * stretch points to fill spare room. Reordering resolves direction over the whole line's text,
 * cuts off trailing spaces that run the other way, then sets the pieces edge to edge. Justifying
 * walks the stored pieces and pushes each one right by what the earlier ones gained, so a line
 * with right-to-left text has to be reordered first. Glyph positions count from their piece's left
 * edge.
 */
#include "Layout/FlowDocument/impl/PlacedLineStore.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Common/BidiReordering.h"
#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/impl/LineBuilderSupport.h"
#include "Layout/FlowDocument/impl/TextSegments.h"

namespace kyv {
namespace Layout {

void PlacedLineStore::Reorder(bool rtl_paragraph) {
  if (m_pieces.size() < 1) return;
  bool any_odd = rtl_paragraph;
  for (const PlacedPiece& p : m_pieces) any_odd = any_odd || (p.level & 1) != 0;
  if (!any_odd) return;
  // The levels of the Unicode bidirectional algorithm over the line's
  // text; a piece takes the level of its first character that is not a
  // space (a piece of spaces that of its first).
  const UInt8 base = rtl_paragraph ? 1 : 0;
  std::u16string units;
  std::vector<size_t> starts;
  starts.reserve(m_pieces.size() + 1);
  for (const PlacedPiece& p : m_pieces) {
    // Offsets count UTF-16 units, as the resolved levels do, not the UTF-8 bytes of the piece's
    // text; the extra entry after the loop gives the last piece its end.
    starts.push_back(units.size());
    const StringRef text(p.text.data(), static_cast<UInt32>(p.text.size()));
    for (UInt32 pos = 0; pos < text.Size();) {
      const UInt32 cp = Utf8Next(text, pos);
      if (cp >= 0x10000) {
        // A surrogate pair: U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
        units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        units.push_back(static_cast<char16_t>(cp));
      }
    }
  }
  starts.push_back(units.size());
  const std::vector<UInt8> resolved = ICU::ResolveLevels(units.data(), static_cast<UInt32>(units.size()), base);
  std::vector<UInt8> levels;
  std::vector<PlacedPiece> pieces;
  levels.reserve(m_pieces.size());
  pieces.reserve(m_pieces.size());
  for (size_t i = 0; i < m_pieces.size(); ++i) {
    PlacedPiece& p = m_pieces[i];
    const size_t begin = starts[i], end = starts[i + 1];
    UInt8 level = p.level;
    if (begin < end) {
      size_t at = begin;
      while (at + 1 < end && units[at] == u' ') ++at;
      level = resolved[at];
    }
    // Spaces that end a left-to-right piece may belong to the other
    // direction (a space between a number and a word of a right-to-left
    // line): they become a piece of their own.
    size_t trailing = 0;
    while (trailing < end - begin && units[end - 1 - trailing] == u' ') ++trailing;
    const size_t glyphs = p.glyphs.size();
    bool split = (level & 1) == 0 && trailing > 0 && trailing < end - begin && resolved[end - 1] != level &&
                 glyphs > trailing && p.text.size() > trailing;
    // Every glyph to be cut off must itself be a space; otherwise glyphs and characters don't
    // match one to one at the end and the piece stays whole.
    for (size_t g = glyphs - (split ? trailing : 0); split && g < glyphs; ++g) split = p.glyphs[g].code == ' ';
    if (!split) {
      levels.push_back(level);
      pieces.push_back(std::move(p));
      continue;
    }
    PlacedPiece tail = p;
    // Read before the glyphs are trimmed. With a width of 100 and the first trailing space at 90,
    // the piece keeps 90 and the tail starts there, 10 wide.
    const Int32 cut = p.glyphs[glyphs - trailing].x;
    tail.glyphs.assign(p.glyphs.end() - static_cast<std::ptrdiff_t>(trailing), p.glyphs.end());
    for (FT::cGlyphPos& g : tail.glyphs) g.x -= cut;
    tail.x = p.x + cut;
    tail.width = p.width - cut;
    // A space is one byte in UTF-8, so the count of units also serves as a count of bytes.
    tail.text = p.text.substr(p.text.size() - trailing);
    tail.stretch.clear();
    tail.stretch_kind.clear();
    // The tail's spaces take the face they stood in.
    tail.face_runs.clear();
    // The last run starting at or before the first trailing space wins. This has to come before
    // the clamp below, after which every run would pass the test.
    for (const PlacedPiece::FaceRun& run : p.face_runs)
      if (run.first <= glyphs - trailing) tail.face_runs = {{0, run.face}};
    for (auto& run : p.face_runs) run.first = std::min<UInt32>(run.first, static_cast<UInt32>(glyphs - trailing));
    p.glyphs.resize(glyphs - trailing);
    p.width = cut;
    p.text.resize(p.text.size() - trailing);
    levels.push_back(level);
    pieces.push_back(std::move(p));
    levels.push_back(resolved[end - 1]);
    pieces.push_back(std::move(tail));
  }
  m_pieces = std::move(pieces);
  const std::vector<Int32> order = ICU::VisualOrder(levels);
  std::vector<PlacedPiece> visual;
  visual.reserve(m_pieces.size());
  for (Int32 logical : order) visual.push_back(std::move(m_pieces[static_cast<size_t>(logical)]));
  // The line keeps its left edge, whichever piece now comes first. Widths 50, 30 and 20 from x 0,
  // fully reversed, land at 0, 20 and 50.
  Int32 x = visual.empty() ? 0 : std::min_element(visual.begin(), visual.end(), [](const PlacedPiece& a,
                                                                                    const PlacedPiece& b) {
                                   return a.x < b.x;
                                 })->x;
  for (PlacedPiece& p : visual) {
    p.x = x;
    x += p.width;
  }
  m_pieces = std::move(visual);
}

bool JustificationState::Justify(PlacedLineStore& line, Int32 room, bool last_line) {
  extras.clear();
  stretch_points = 0;
  if (!justify || room <= 0 || last_line) return false;
  for (const PlacedPiece& p : line.Pieces()) stretch_points += static_cast<Int32>(p.stretch.size());
  if (stretch_points == 0) return false;
  // One extra per stretch point, in order.
  DistributeLineSpace(room, stretch_points, false, extras);
  size_t share = 0;
  Int32 shift = 0;
  for (PlacedPiece& p : line.Pieces()) {
    p.x += shift;
    Int32 inner = 0;
    size_t next_stretch = 0;
    for (UInt32 g = 0; g < p.glyphs.size(); ++g) {
      p.glyphs[g].x += inner;
      // Matches only if the stretch indexes ascend, as just the next one is compared.
      if (next_stretch < p.stretch.size() && p.stretch[next_stretch] == g) {
        const Int32 extra = extras[share++];
        const UInt8 kind = next_stretch < p.stretch_kind.size() ? p.stretch_kind[next_stretch] : 0;
        // With an extra of 4, a glyph at 10 moves to 14 here, to 12 for the middle kind, and
        // otherwise stays with the room after it; the following glyphs move by 4 in each case.
        if (kind == kBreakCjkOpen) p.glyphs[g].x += extra;
        if (kind == kBreakCjkMiddle) p.glyphs[g].x += extra / 2;
        p.glyphs[g].advance += extra;
        inner += extra;
        ++next_stretch;
      }
    }
    p.width += inner;
    shift += inner;
  }
  return true;
}

}  // namespace Layout
}  // namespace kyv

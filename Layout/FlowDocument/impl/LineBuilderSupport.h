#pragma once
// Small routines of line building kept out of the builder itself: the
// symbol classes that pick symbol fonts, the markers around hyperlinks,
// the named texts a paragraph collects, the document grid's line pitch,
// the spreading of a line's free length over its gaps, the look-ahead that
// tells whether a line ends before the next item, and the sum of run widths.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class iContentHandler;
struct InlineItem;
struct ParagraphContent;
struct PlacedPiece;
struct LineCursor;

// ---- Symbol classes ----

// A run of text of one symbol class: 1 the code points of a given set (a
// symbol font's coverage), 2 arrows, technical and box-drawing symbols and
// emoji, 0 everything else.
struct SymbolClassRun {
  Int32 symbol_class = 0;
  StringRef text;
};
// A range of code points, sorted by `first` in a set.
struct CodePointRange {
  UInt32 first = 0;
  UInt32 length = 0;
};
Int32 SymbolClassOf(UInt32 cp, const std::vector<CodePointRange>& set);
// Spaces and invisible characters never start a run of their own.
std::vector<SymbolClassRun> SegmentBySymbolClass(StringRef text, const std::vector<CodePointRange>& set);

// ---- Hyperlink markers ----

// A region "<<Link::n>>" around a link's content, opened and closed by a
// "{{URL}}" (or "{{REF}}" for an internal target starting with '@') and a
// "{{URL_END}}" ("{{REF_END}}") comment that carry the target. An empty
// target writes nothing.
void BeginLinkMarkers(StringRef target, UInt32 link_number, iContentHandler& handler);
void EndLinkMarkers(StringRef target, UInt32 link_number, iContentHandler& handler);

// ---- Named texts of a paragraph ----

// Texts collected under a name while lines are built (the text kept from
// the last pass and the text being collected): a rebuilt line must not
// collect its text twice.
class NamedTextBuffers {
public:
  // The text collected under `name` from now on, emptied: the second text
  // when the first holds something, else the first.
  std::string& SelectTextBuffer(StringRef name);
  // Every entry exchanges its two texts; an entry marked to forget drops
  // its first text instead.
  void SwapTextBuffers();
  void SetForget(StringRef name, bool forget);
  const std::string* Kept(StringRef name) const;
  const std::string* Collected(StringRef name) const;

private:
  struct Entry {
    std::string first;
    std::string second;
    bool forget = false;
  };
  std::map<std::string, Entry, std::less<>> m_entries;
};

// ---- Document grid ----

// The pitch of the document grid's lines (1/40 pt), or 0 when lines do not
// snap to it: only a grid of mode 1 snaps, only text below 15 pt, and only
// where the context asks for it.
Int32 GridLinePitch(Int32 grid_mode, double font_size, bool context_grid, double pitch_points);

// ---- Spreading free length over gaps ----

// The free length `d` of a line spread over `gaps` gaps: d / gaps each
// (truncated toward 0) and one unit of the remainder's sign more for each
// of the first |d mod gaps|. Nothing is spread without gaps, or with
// `only_when_short` while d is not negative. Returns d; `extras` holds one
// entry per gap when the space was spread and is empty otherwise.
Int32 DistributeLineSpace(Int32 d, Int32 gaps, bool only_when_short, std::vector<Int32>& extras);

// ---- Look-ahead ----

// Whether the line ends before the item after `after`: no item left, a
// line, page or column break, or text that starts with a form feed,
// carriage return or line feed. Otherwise `fits` places the next item on
// trial and the line ends when it does not fit (without `fits` it goes on).
bool LineEndsBeforeNext(const ParagraphContent& content, const LineCursor& after,
                        const std::function<bool(const InlineItem&)>& fits);

// ---- Run widths ----

// The summed width of the first `count` runs of a line at `scale`, rounded
// to the nearest unit (ties to even).
Int32 RunWidth(const std::vector<PlacedPiece>& pieces, size_t count, double scale);

// ---- Note separators ----

// The longest a note separator line gets (144 pt); a continuation
// separator runs the whole line.
constexpr Int32 kSeparatorMaxLength = 5760;
Int32 SeparatorLength(bool continuation, Int32 available);

}  // namespace Layout
}  // namespace kyv

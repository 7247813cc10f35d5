/*
 * Cuts text into symbol-class runs, brackets link content with markers and answers small numeric
 * and look-ahead questions about a line. The free functions keep no state between calls.
 * NamedTextBuffers does: SelectTextBuffer hands out one of a name's two buffers, SwapTextBuffers
 * turns the pair over, and Kept and Collected read the two sides. BeginLinkMarkers and
 * EndLinkMarkers belong together and need the same target and number to produce matching markers.
 */
#include "Layout/FlowDocument/impl/LineBuilderSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Layout/FlowDocument/TextUtf8.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/LineBuilder.h"
#include "Layout/FlowDocument/impl/LineMetrics.h"

namespace kyv {
namespace Layout {

// ---- Symbol classes ----

namespace {

// Arrows, mathematical and technical symbols, box drawing, dingbats,
// miscellaneous symbols and the emoji planes: drawn from a symbol font.
constexpr UInt32 kSymbolBlocks[][2] = {
    {0x2190, 0x2200}, {0x2400, 0x2440}, {0x2500, 0x27C0}, {0x27F0, 0x2800},
    {0x2900, 0x2980}, {0x2B00, 0x2C00}, {0x1F000, 0x1F100}, {0x1F300, 0x1FC00},
};

// Only one range is tested, so the set must be sorted by `first` and free of overlaps. With a
// range of first 0x41 and length 3, 0x43 is in and 0x44 is out.
bool InSet(UInt32 cp, const std::vector<CodePointRange>& set) {
  // The last range starting at or before cp.
  auto it = std::upper_bound(set.begin(), set.end(), cp,
                             [](UInt32 v, const CodePointRange& r) { return v < r.first; });
  if (it == set.begin()) return false;
  --it;
  // The sum is taken in 64 bits so that a range reaching the top of UInt32 does not wrap to a
  // small end.
  return static_cast<UInt64>(cp) < static_cast<UInt64>(it->first) + it->length;
}

bool Invisible(UInt32 cp) { return cp <= 0x1F || cp == 0x200B || cp == 0xF8FF || cp == 0xFEFF; }

}  // namespace

// The given set is asked first, so a code point that is also in a built-in block gets class 1. The
// blocks' upper ends are exclusive.
Int32 SymbolClassOf(UInt32 cp, const std::vector<CodePointRange>& set) {
  if (InSet(cp, set)) return 1;
  for (const auto& b : kSymbolBlocks) {
    if (cp >= b[0] && cp < b[1]) return 2;
  }
  return 0;
}

std::vector<SymbolClassRun> SegmentBySymbolClass(StringRef text, const std::vector<CodePointRange>& set) {
  std::vector<SymbolClassRun> runs;
  UInt32 pos = 0;
  UInt32 start = 0;
  Int32 current = 0;
  bool open = false;
  while (pos < text.Size()) {
    const UInt32 at = pos;
    const UInt32 cp = Utf8Next(text, pos);
    const Int32 k = SymbolClassOf(cp, set);
    // The first character opens the run whatever it is, so a leading space sets the class of the
    // first run.
    if (!open) {
      open = true;
      start = at;
      current = k;
      continue;
    }
    // Spaces and invisible characters stay in the open run whatever their class: "a →b" gives "a "
    // (0), "→" (2) and "b" (0).
    if (k == current || cp == 0x20 || Invisible(cp)) continue;
    runs.push_back(SymbolClassRun{current, StringRef(text.Data() + start, at - start)});
    start = at;
    current = k;
  }
  if (open) runs.push_back(SymbolClassRun{current, StringRef(text.Data() + start, text.Size() - start)});
  return runs;
}

// ---- Hyperlink markers ----

namespace {

std::string LinkRegion(UInt32 link_number) { return "<<Link::" + std::to_string(link_number) + ">>"; }

// Reads the first byte unchecked; both callers return on an empty target before they get here.
const char* LinkKind(StringRef target) { return target[0] == '@' ? "REF" : "URL"; }

}  // namespace

void BeginLinkMarkers(StringRef target, UInt32 link_number, iContentHandler& handler) {
  if (target.IsEmpty()) return;
  handler.BeginStructure(StringRef(LinkRegion(link_number)));
  handler.OnSignal(StringRef("{{" + std::string(LinkKind(target)) + "}}" + target.ToStdString()));
}

// Mirrors BeginLinkMarkers in reverse order, so both signals lie inside the region. Target "@a"
// with number 3 gives "{{REF_END}}@a" and then closes "<<Link::3>>".
void EndLinkMarkers(StringRef target, UInt32 link_number, iContentHandler& handler) {
  if (target.IsEmpty()) return;
  handler.OnSignal(StringRef("{{" + std::string(LinkKind(target)) + "_END}}" + target.ToStdString()));
  handler.EndStructure(StringRef(LinkRegion(link_number)));
}

// ---- Named texts ----

std::string& NamedTextBuffers::SelectTextBuffer(StringRef name) {
  // The map compares with std::less<>, so the lookup needs no temporary std::string; a null name
  // is looked up as "". The returned reference survives later insertions, because map nodes do not
  // move.
  auto it = m_entries.find(std::string_view(name.Data() != nullptr ? name.Data() : "", name.Size()));
  if (it == m_entries.end()) it = m_entries.emplace(name.ToStdString(), Entry()).first;
  std::string& current = it->second.first.empty() ? it->second.first : it->second.second;
  current.clear();
  return current;
}

void NamedTextBuffers::SwapTextBuffers() {
  for (auto& [name, entry] : m_entries) {
    // The mark is not reset here: the first text is dropped at each swap until SetForget clears
    // it. The second text stays in place.
    if (entry.forget) {
      entry.first.clear();
    } else {
      std::swap(entry.first, entry.second);
    }
  }
}

void NamedTextBuffers::SetForget(StringRef name, bool forget) {
  auto it = m_entries.find(std::string_view(name.Data() != nullptr ? name.Data() : "", name.Size()));
  if (it == m_entries.end()) it = m_entries.emplace(name.ToStdString(), Entry()).first;
  it->second.forget = forget;
}

// Null means the name was never selected or marked; a known name without text gives an empty
// string.
const std::string* NamedTextBuffers::Kept(StringRef name) const {
  auto it = m_entries.find(std::string_view(name.Data() != nullptr ? name.Data() : "", name.Size()));
  return it == m_entries.end() ? nullptr : &it->second.first;
}

const std::string* NamedTextBuffers::Collected(StringRef name) const {
  auto it = m_entries.find(std::string_view(name.Data() != nullptr ? name.Data() : "", name.Size()));
  return it == m_entries.end() ? nullptr : &it->second.second;
}

// ---- Document grid ----

Int32 GridLinePitch(Int32 grid_mode, double font_size, bool context_grid, double pitch_points) {
  // Written as a negated comparison so that a NaN font size also returns 0.
  if (grid_mode != 1 || !(font_size < 15.0) || !context_grid) return 0;
  if (!std::isfinite(pitch_points) || pitch_points <= 0) return 0;
  // The cap keeps the product within Int32, at 4e8 at most. A pitch of 18 pt gives 720.
  return RoundEven(std::min(pitch_points, 1e7) * 40.0);
}

// ---- Spreading free length ----

Int32 DistributeLineSpace(Int32 d, Int32 gaps, bool only_when_short, std::vector<Int32>& extras) {
  extras.clear();
  // The return value is d either way; only an empty `extras` tells the caller that nothing was
  // spread.
  if (gaps <= 0 || (only_when_short && d >= 0)) return d;
  const Int32 each = d / gaps;  // truncates toward 0
  const Int32 rest = d % gaps;  // takes d's sign
  const Int32 unit = rest < 0 ? -1 : 1;
  const Int32 more = std::abs(rest);
  extras.resize(static_cast<size_t>(gaps), each);
  // The entries add up to d exactly: d = -7 over 3 gaps has each = -2 and rest = -1, giving -3,
  // -2, -2.
  for (Int32 i = 0; i < more; ++i) extras[static_cast<size_t>(i)] += unit;
  return d;
}

// ---- Look-ahead ----

bool LineEndsBeforeNext(const ParagraphContent& content, const LineCursor& after,
                        const std::function<bool(const InlineItem&)>& fits) {
  // Items that take no room, zero-width ones and empty texts, are passed over; the first other
  // item decides, so `fits` is asked at most once.
  for (size_t i = after.item; i < content.items.size(); ++i) {
    const InlineItem& item = content.items[i];
    switch (item.kind) {
      case InlineItem::kZeroWidth:
        continue;
      case InlineItem::kNewLine:
      case InlineItem::kCarriageReturn:
      case InlineItem::kPageBreak:
      case InlineItem::kColumnBreak:
        return true;
      case InlineItem::kText: {
        if (item.text.empty()) continue;
        const char c = item.text[0];
        if (c == '\f' || c == '\r' || c == '\n') return true;
        break;
      }
      default:
        break;
    }
    return fits ? !fits(item) : false;
  }
  return true;
}

// ---- Run widths ----

Int32 RunWidth(const std::vector<PlacedPiece>& pieces, size_t count, double scale) {
  Int64 sum = 0;
  // Summed in 64 bits so that many wide pieces cannot wrap; a count beyond the pieces stops at the
  // last one. Widths 100 and 101 at scale 0.5 give 100.5, which rounds to 100.
  for (size_t i = 0; i < count && i < pieces.size(); ++i) sum += pieces[i].width;
  const double w = static_cast<double>(sum) * (std::isfinite(scale) ? scale : 1.0);
  return RoundEven(std::clamp(w, -2147483647.0, 2147483647.0));
}

// ---- Note separators ----

Int32 SeparatorLength(bool continuation, Int32 available) {
  // A negative length counts as no room. With 10000 available a plain separator gets 5760, a
  // continuation all 10000.
  const Int32 room = std::max(0, available);
  return continuation ? room : std::min(room, kSeparatorMaxLength);
}

}  // namespace Layout
}  // namespace kyv

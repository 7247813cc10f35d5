#include "Qestra/xqd/xqtlinputbreaks.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqtlselectfont.h"
#include "Qestra/xqd/xqtlspacing.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr int kMostLines = 100000;
// Paragraphs noted at most, past which the notes start again: a long run
// of pages read one after another must not hold them all.
constexpr size_t kMostNoted = 50000;

using Noted = XQInputBreakNotes;

// The paragraphs noted, by what they hold and their measure: the number of
// counted characters of each of their lines. Kept by the document, and
// carried to the file a save of this session wrote and read again: a face
// set, saved and set back finds the breaks the page gave it first. The
// last noting of a digest stands.
Noted* NotesOf(const XQTextLine* line) {
  return line && line->page ? xqDocInputBreaks(xqPageGetDoc(line->page)) : nullptr;
}

// The characters a paragraph's text is: no controls (the blanks made for
// gaps and breaks come and go with the lines), and no hyphen a break added.
// Asked of every character of every paragraph noted or looked for: a
// control is its font's, and a soft hyphen is marked in the character's
// own dictionary.
inline bool Counted(const XQTextVisual* c) {
  return c && !(c->font && c->font->isEditControl) && !(c->flags & kXQTextLineHyphen) &&
         !(c->header.dict && xqTextIsSoftHyphen(c));
}

// The text of the characters of one walk over a paragraph, by font, code
// and the text the content gave the glyph: a paragraph shows the same few
// codes again and again, and each font lookup of one is dear. Kept for one
// walk only, in which no font changes (the first lookup of a code settles
// what its font knows of the glyph: the same lookup again reads the same).
class TextMemo {
 public:
  // The character's text as xqTLAppendCharUnicode gives it.
  std::pair<const ichar*, size_t> Of(const XQTextVisual* c) {
    const XQString* s = c->string;
    if (s && s->length == 1 && c->font && !c->font->isEditControl && !(c->flags & kXQTextUnicode) &&
        !xqTextIsGapChar(s->chars[0])) {
      const XQChar& g = s->chars[0];
      const uintptr_t f = uintptr_t(c->font);
      Slot& slot = slots_[(g.ch ^ g.attributes ^ (f >> 4) ^ (f >> 11)) & (kSlots - 1)];
      if (slot.font != c->font || slot.ch != g.ch || slot.attributes != g.attributes) {
        text_.clear();
        xqTLAppendCharUnicode(text_, c);
        if (text_.size() > kMostUnits) return {text_.data(), text_.size()};
        slot.font = c->font;
        slot.ch = g.ch;
        slot.attributes = g.attributes;
        slot.n = uint8_t(text_.size());
        std::copy(text_.begin(), text_.end(), slot.units);
      }
      return {slot.units, slot.n};
    }
    text_.clear();
    xqTLAppendCharUnicode(text_, c);
    return {text_.data(), text_.size()};
  }

 private:
  static constexpr int kSlots = 64;
  static constexpr size_t kMostUnits = 21;
  struct Slot {
    const PDF::YzvFont* font = nullptr;
    uint32_t attributes = 0;
    uint16_t ch = 0;
    uint8_t n = 0;
    ichar units[kMostUnits];
  };
  Slot slots_[kSlots];
  std::vector<ichar> text_;
};

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdull;
}

// The nearest whole number of units, halves away from zero.
uint64_t Step(float v, float unit) {
  // Most characters have no rise and no spacing of their own.
  if (v == 0) return 0;
  const double q = double(v) / unit;
  if (!(std::isfinite(q) && std::fabs(q) < 9e18)) return 0x7ff8;
  // What the cut to a whole number leaves is exact.
  int64_t n = int64_t(q);
  const double rest = q - double(n);
  if (rest >= 0.5) ++n;
  else if (rest <= -0.5) --n;
  return uint64_t(n);
}

// Where the paragraph stands, as the digest below opens with it: its box's
// sides and its first line's baseline (moved up or down, a paragraph may
// meet other room).
uint64_t PlaceOf(XQTextLine* first) {
  uint64_t h = 0x5EED;
  if (XQGalley* g = xqTLGalleyOfLine(first)) {
    const XQDisplayRect r = xqPageRectToDisplay(first->page, g->group.header.bbox);
    h = Mix(Mix(h, Step(r.left, 0.01f)), Step(r.right, 0.01f));
  }
  return Mix(h, Step(first->baseline, 0.1f));
}

// What the paragraph holds and the measure it is set to, whatever its
// lines: each character's text, width, size, face and rise; where it
// stands, the paragraph's indents and alignment. With `counts`, the
// counted characters of each line; with `out`, the text as the notes keep
// it.
uint64_t Digest(XQTextLine* first, XQTextLine* last, std::vector<int32_t>* counts, std::vector<uint32_t>* out,
               TextMemo& memo) {
  uint64_t h = PlaceOf(first);
  for (const char* key : {"TextIndent", "StartIndent", "EndIndent"}) h = Mix(h, Step(xqTLParaGetNumber(first, key), 0.01f));
  h = Mix(h, uint8_t(xqTLParaGetAlign(first)));
  // A font's style class is read from its name: once for each run of one font.
  PDF::YzvFont* class_font = nullptr;
  uint64_t font_class = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMostLines; l = l->next, ++walked) {
    int32_t n = 0;
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!Counted(c)) {
        // A break, a tab or the paragraph's end is the text's own; a blank
        // made for a gap or a break is the lines'.
        if (c && xqTLIsControlChar(c) && xqTLCharCode(c) != kXQCharSyntheticSpace) {
          h = Mix(h, 0x10000 + xqTLCharCode(c));
          if (out) out->push_back(0x10000 + xqTLCharCode(c));
        }
        continue;
      }
      ++n;
      // The text, not the font's codes: a face set and set back may be
      // another font of the same letters.
      const auto [units, n_units] = memo.Of(c);
      for (size_t k = 0; k < n_units; ++k) h = Mix(h, units[k]);
      if (out && n_units == 1) out->push_back(units[0]);
      else if (out) out->insert(out->end(), units, units + n_units);
      const XQPoint a = xqTLCharStart(c), b = xqTLCharEnd(c);
      // Along a level baseline the width is the run across alone, as the
      // library's hypot gives it.
      const float dx = b.x - a.x, dy = b.y - a.y;
      h = Mix(h, Step(dy == 0 ? std::fabs(dx) : std::hypot(dx, dy), 0.001f));
      // The size it is shown at (xqTLCharShownSize).
      h = Mix(h, Step(c->size > 0.0005f ? c->size : std::fabs(c->fontSize), 0.001f));
      if (c->font != class_font || !class_font) {
        class_font = c->font;
        font_class = uint64_t(uint32_t(xqFontStyleClassOf(c->font))) << 8;
      }
      h = Mix(h, font_class | c->syntheticBold);
      h = Mix(h, Step(c->rise, 0.001f));
      // The letters' own spacing and the spacing an edit added. A line's
      // own word spacing is the page's justification of that line, which
      // a fit sets anew.
      // A character of no spacing of its own has none at any scale.
      h = Mix(h, Step((c->charSpacing != 0 ? xqTLOwnCharSpacing(c) : 0.0f) + c->savedCharSpacing, 0.001f));
      h = Mix(h, Step(c->savedWordSpacing, 0.001f));
    }
    if (counts) counts->push_back(n);
    if (l == last) break;
  }
  return h;
}

// The counted characters of first..last: the key the notes are found by,
// read without the characters' text.
int64_t CountedIn(XQTextLine* first, XQTextLine* last) {
  int64_t n = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMostLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) n += Counted(l->chars[i]) ? 1 : 0;
    if (l == last) break;
  }
  return n;
}

// Whether first..last hold `want`, read only as far as they agree: an
// edited paragraph is told from the noted one at its first change.
bool HoldsText(XQTextLine* first, XQTextLine* last, const std::vector<uint32_t>& want, TextMemo& memo) {
  size_t at = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMostLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!Counted(c)) {
        if (c && xqTLIsControlChar(c) && xqTLCharCode(c) != kXQCharSyntheticSpace) {
          if (at >= want.size() || want[at] != 0x10000u + xqTLCharCode(c)) return false;
          ++at;
        }
        continue;
      }
      const auto [units, n_units] = memo.Of(c);
      for (size_t k = 0; k < n_units; ++k) {
        if (at >= want.size() || want[at] != units[k]) return false;
        ++at;
      }
    }
    if (l == last) break;
  }
  return at == want.size();
}

// Each line's length, its first counted glyph's start to the end of its
// last printing one.
void LineLengths(XQTextLine* first, XQTextLine* last, std::vector<float>* out) {
  out->clear();
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMostLines; l = l->next, ++walked) {
    const XQTextVisual* from = nullptr;
    const XQTextVisual* to = nullptr;
    for (int i = 0; i < l->count && !from; ++i) {
      if (Counted(l->chars[i])) from = l->chars[i];
    }
    // The last printing one, read back from the line's end.
    for (int i = l->count - 1; i >= 0 && from && !to; --i) {
      const XQTextVisual* c = l->chars[i];
      if (Counted(c) && !xqTLIsSpaceChar(c)) to = c;
    }
    float length = 0;
    if (from && to) {
      const XQPoint a = xqTLCharStart(from), b = xqTLCharEnd(to);
      length = float(std::hypot(b.x - a.x, b.y - a.y));
    }
    out->push_back(length);
    if (l == last) break;
  }
}

// A box whose lines run round a shape sets them to the room it leaves.
bool Plain(XQTextLine* line) {
  const XQGalley* g = xqTLGalleyOfLine(line);
  return g && !xqGalleyHasProfile(g);
}

}  // namespace

void xqTLNoteInputBreaks(XQTextLine* first, const XQVisual* galley, bool just_recorded) {
  if (!first || !Plain(first)) return;
  Noted* noted = NotesOf(first);
  if (!noted) return;
  TextMemo memo;
  int walked = 0;
  for (XQTextLine* p = first; p && p->galley == galley && walked < kMostLines;) {
    XQTextLine* last = xqTLParaLastLine(p);
    if (!last) break;
    // A paragraph of one line has no break to keep.
    if (last == p) {
      walked += 1;
      p = last->next;
      continue;
    }
    // Only lines that stand as the page set them: text a replace put in
    // before the box was made stands where the old text did.
    bool as_read = true;
    for (XQTextLine* l = p; as_read; l = l->next) {
      // A record made a moment ago holds the digest of the line as it
      // stands: reading its glyphs again would give the same.
      as_read = just_recorded ? xqTLHasReadRecord(l) : xqTLStandsAsRead(l);
      if (l == last) break;
    }
    if (!as_read) {
      walked += 1;
      p = last->next;
      continue;
    }
    // The text as the notes keep it: its counted characters' text and the
    // codes of its breaks, tabs and end.
    std::vector<int32_t> counts;
    std::vector<uint32_t> text;
    const uint64_t full = Digest(p, last, &counts, &text, memo);
    walked += int(counts.size());
    if (counts.size() >= 2) {
      if (noted->byCount.size() >= kMostNoted) {
        noted->byCount.clear();
        noted->countsAt.clear();
      }
      int64_t total = 0;
      for (int32_t n : counts) total += n;
      std::vector<int64_t>& here = noted->countsAt[PlaceOf(p)];
      if (std::find(here.begin(), here.end(), total) == here.end()) here.push_back(total);
      std::vector<XQInputBreakNote>& same_count = noted->byCount[total];
      auto it = std::find_if(same_count.begin(), same_count.end(),
                             [&](const XQInputBreakNote& e) { return e.full == full && e.text == text; });
      std::vector<float> lengths;
      LineLengths(p, last, &lengths);
      if (it != same_count.end()) {
        it->counts = std::move(counts);
        it->lengths = std::move(lengths);
      } else {
        same_count.push_back({std::move(text), full, std::move(counts), std::move(lengths)});
      }
    }
    p = last->next;
  }
}

bool xqTLNoteInputBreaksAt(XQTextLine* first, XQTextLine* last, const std::vector<const XQTextVisual*>& starts) {
  if (!first || !last || starts.empty() || !Plain(first)) return false;
  Noted* noted = NotesOf(first);
  if (!noted) return false;
  try {
    // Each line's counted characters, a line opening at each start.
    std::vector<int32_t> counts(1, 0);
    size_t next = 0;
    int walked = 0;
    bool ended = false;
    for (XQTextLine* l = first; l && walked < kMostLines; l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        const XQTextVisual* c = l->chars[i];
        if (next < starts.size() && c == starts[next]) {
          counts.push_back(0);
          ++next;
        }
        if (Counted(c)) ++counts.back();
      }
      if (l == last) {
        ended = true;
        break;
      }
    }
    if (!ended || next != starts.size()) return false;
    for (int32_t n : counts) {
      if (n <= 0) return false;
    }
    TextMemo memo;
    std::vector<uint32_t> text;
    const uint64_t full = Digest(first, last, nullptr, &text, memo);
    int64_t total = 0;
    for (int32_t n : counts) total += n;
    if (noted->byCount.size() >= kMostNoted) {
      noted->byCount.clear();
      noted->countsAt.clear();
    }
    std::vector<int64_t>& here = noted->countsAt[PlaceOf(first)];
    if (std::find(here.begin(), here.end(), total) == here.end()) here.push_back(total);
    std::vector<XQInputBreakNote>& same_count = noted->byCount[total];
    auto it = std::find_if(same_count.begin(), same_count.end(),
                           [&](const XQInputBreakNote& e) { return e.full == full && e.text == text; });
    // No lengths of the page's own: the lines are held to their measure.
    if (it != same_count.end()) {
      it->counts = std::move(counts);
      it->lengths.clear();
    } else {
      same_count.push_back({std::move(text), full, std::move(counts), {}});
    }
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return false;
  }
  return true;
}

bool xqTLInputLineStarts(XQTextLine* first, XQTextLine* last, std::vector<const XQTextVisual*>* starts,
                         std::vector<float>* lengths) {
  starts->clear();
  if (lengths) lengths->clear();
  const Noted* noted_all = NotesOf(first);
  if (!first || !last || !noted_all || noted_all->byCount.empty() || !Plain(first)) return false;
  if (first->prev && !xqTLEndsPara(first->prev)) return false;
  // A paragraph holds what a noted one held, at its measure, only where
  // one was noted; and most paragraphs an edit sets again hold other text
  // than any noted there, told at the first change: those are known before
  // their characters are counted, and before the dearer reading of their
  // measure.
  const auto here = noted_all->countsAt.find(PlaceOf(first));
  if (here == noted_all->countsAt.end()) return false;
  TextMemo memo;
  bool any = false;
  for (int64_t total : here->second) {
    const auto same = noted_all->byCount.find(total);
    if (same == noted_all->byCount.end()) continue;
    for (const XQInputBreakNote& e : same->second) {
      any = HoldsText(first, last, e.text, memo);
      if (any) break;
    }
    if (any) break;
  }
  if (!any) return false;
  const auto found = noted_all->byCount.find(CountedIn(first, last));
  if (found == noted_all->byCount.end()) return false;
  std::vector<int32_t> counts;
  uint64_t full = 0;
  bool read = false;
  const XQInputBreakNote* entry = nullptr;
  for (const XQInputBreakNote& e : found->second) {
    if (!HoldsText(first, last, e.text, memo)) continue;
    if (!read) {
      full = Digest(first, last, &counts, nullptr, memo);
      read = true;
    }
    if (e.full == full) {
      entry = &e;
      break;
    }
  }
  if (!entry) return false;
  const std::vector<int32_t>& noted = entry->counts;
  int64_t total = 0, was = 0;
  for (int32_t n : counts) total += n;
  for (int32_t n : noted) was += n;
  if (total != was || noted.size() < 2) return false;
  // A noted line of no counted characters starts nowhere of its own.
  for (int32_t n : noted) {
    if (n <= 0) return false;
  }
  // The characters at the places the noted lines started from.
  int64_t next_start = noted[0];
  size_t line = 1;
  int64_t at = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMostLines && line < noted.size(); l = l->next, ++walked) {
    for (int i = 0; i < l->count && line < noted.size(); ++i) {
      const XQTextVisual* c = l->chars[i];
      if (!Counted(c)) continue;
      if (at == next_start) {
        starts->push_back(c);
        next_start += noted[line++];
      }
      ++at;
    }
    if (l == last) break;
  }
  if (line != noted.size()) {
    starts->clear();
    return false;
  }
  if (lengths) *lengths = entry->lengths;
  return true;
}

}  // namespace kyv::Qestra

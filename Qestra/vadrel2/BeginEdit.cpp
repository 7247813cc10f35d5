#include "Qestra/vadrel2/BeginEdit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Qestra/global/CString.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyOutput.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/TextFrame.h"
#include "Qestra/xqd/xqtlinputbreaks.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtlgalleyquery.h"
#include "Qestra/xqd/xqtlgalleytransform.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqtltab.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlshadow.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "PDF/PDFDoc.h"

namespace kyv::Qestra {

// A box whose paragraphs wait to be read, with what its conversion left
// for that reading: its frame's marks as they stood before the conversion
// set them, and the characters it took as read.
struct YzvWaitingBox {
  XQVisual* box = nullptr;
  XQTextLine* first = nullptr;
  uint8_t holdsAtFoot = 0;
  float cellLeft = 0, cellRight = 0;
  char loneAlign = 0;
  bool level = false;  // upright and level: read against pageBox
  XQDisplayRect pageBox{};
  bool took = false;
  XQReadText asRead;
};
struct YzvWaitingBoxes {
  std::vector<YzvWaitingBox> boxes;
};

namespace {

// The word the edit after each conversion replaces (YzvEditAheadScope).
thread_local const YzvEditAhead* t_edit_ahead = nullptr;

bool endsInSpaceOrHyphen(const XQTextLine* line) {
  if (!line || line->count == 0) return true;
  const XQTextVisual* c = line->chars[line->count - 1];
  const uint32_t code = xqTLCharCode(c);
  if (xqTLIsControlChar(c)) return true;
  if (xqTLIsSpaceChar(c) || code == kXQCharSyntheticSpace) return true;
  // A line read right to left ends at its left: the blank drawn there (the
  // space after its last word, which word processors and the engine's own
  // saves set) is the space it wraps at. With a wrap space added as well
  // the text read two blanks there.
  const XQTextVisual* head = line->chars[0];
  if (head && !xqTLIsControlChar(head) && (xqTLIsSpaceChar(head) || xqTLCharCode(head) == kXQCharSyntheticSpace) &&
      xqTLReadsRightToLeft(line)) {
    return true;
  }
  ichar* u = xqTextUnicodeWide(&c->header);
  const ichar last = u && u[0] ? u[0] : 0;
  std::free(u);
  return last == ' ' || last == '-' || last == 0xAD || last == 0x2010 || last == kInferredSpace;
}

// Whether the text set no space where one line's run ends and the next
// one's starts: either side is Chinese or Japanese text.
bool unspacedAcross(const WordRun* before, const WordRun* after) {
  if (!before || !after || before->text.empty() || after->text.empty()) return false;
  const char16_t last = before->text.back(), first = after->text.front();
  return (last >= 0x2E80 && yzvSetsUnspaced(last)) || (first >= 0x2E80 && yzvSetsUnspaced(first));
}

// A raised (1) or lowered (-1) fragment's text object says so in its own
// attribute dictionary, where copying it as HTML reads it.
void markScript(YZVPage* page, XQTextVisual* el, int value) {
  // Marked by an earlier pass: a new dictionary would only leave the old one
  // behind unused.
  SDF::Obj* dict = el->header.dict;
  SDF::Obj* mark = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, "SuperScript") : nullptr;
  if (mark && xqObjIsKind(mark, 5) && xqObjGetDouble(mark) == value) return;
  PDF::PDFDoc* library = xqDocGetKyvDoc(xqPageGetDoc(page->engine));
  if (!library) return;
  auto* own = xqObjCreateIndirectDict(library->GetSDFDoc());
  if (!own) return;
  if (el->header.dict && xqObjIsKind(el->header.dict, 1)) xqDictCopyAll(own, el->header.dict);
  xqDictPutNumber(own, "SuperScript", value);
  el->header.dict = own;
}

// Where a fragment's baseline stands: its first glyph's origin (its box
// is its font's extent, which goes down by the font's descent).
float baselineOf(const TextFragment* f) {
  if (const XQString* s = f->element ? f->element->string : nullptr) {
    for (int32_t i = 0; i < s->length; ++i) {
      if (!xqTextIsGapChar(s->chars[i])) return s->chars[i].y0;
    }
  }
  return f->quad.corner[0].y;
}

// The fragment of the run's largest size, the first of them: the line's
// own text, on its baseline. Null for a line not set upright.
const TextFragment* mainFragmentOf(const WordRun* run) {
  const TextFragment* main = nullptr;
  for (const TextFragment* f : run->fragments) {
    if (f->fontSize > 0 && (!main || f->fontSize > main->fontSize)) main = f;
  }
  if (!main || std::fabs(main->quad.corner[0].y - main->quad.corner[3].y) > 0.0005f) return nullptr;
  return main;
}

// A short run set smaller and a little below the line's baseline (a
// subscript that the line's assembly took as the line's own text: set
// lower by less than a point, as common writers lower it), which copying
// as HTML says is lowered.
bool loweredScript(const YZVPage* page, const WordRun* run, const TextFragment* main, const TextFragment* f) {
  // A script follows its letter: none opens the line.
  if (f == main || f == run->fragments.front() || f->fontSize <= 0 || f->text.empty() || f->text.size() >= 8) {
    return false;
  }
  if (std::fabs(f->quad.corner[0].y - f->quad.corner[3].y) > 0.0005f) return false;
  const float ratio = float(toolkitGetParam(page->doc->toolkit, kSuperScriptSizeRatio)) / 100.0f;
  if (!(f->fontSize < ratio * main->fontSize)) return false;
  const float drop = baselineOf(main) - baselineOf(f);
  return drop > 0.05f * main->fontSize && drop < 0.5f * main->fontSize;
}

// The text objects already given to a line, each once: the page's own
// fragments are marked in a table sorted once (a set's node for each of a
// page's thousands of fragments showed in every page's cost), any other in
// a set.
// A box all of whose text the engine set itself (placed text), none of it
// read from the page's content: a box made over the content's own text
// can hold pieces of no place of their own (a line's glyphs shown apart)
// and is made anew from the content.
bool SetByTheEngine(XQGalley* g) {
  const int lines = xqTLGalleyLineCount(g);
  XQTextLine* l = g->firstLine;
  for (int n = 0; l && n < lines; ++n, l = l->next) {
    for (int i = 0; i < l->count; ++i) {
      if (l->chars[i] && !xqTLIsControlChar(l->chars[i]) && l->chars[i]->header.contentIndex >= 0) return false;
    }
  }
  return true;
}

class UsedElements {
  // Sorts `v` by address: runs already in order are merged one by one
  // while there are few of them, the whole sorted otherwise.
  static void SortRuns(std::vector<const XQTextVisual*>& v) {
    constexpr size_t kMaxRuns = 16;
    const auto less = std::less<>();
    size_t ends[kMaxRuns];
    size_t runs = 0;
    for (size_t i = 1; i <= v.size() && runs <= kMaxRuns; ++i) {
      if (i == v.size() || less(v[i], v[i - 1])) {
        if (runs == kMaxRuns) {
          ++runs;
          break;
        }
        ends[runs++] = i;
      }
    }
    if (runs <= 1) return;
    if (runs > kMaxRuns) {
      std::sort(v.begin(), v.end(), less);
      return;
    }
    for (size_t r = 1; r < runs; ++r) {
      std::inplace_merge(v.begin(), v.begin() + std::ptrdiff_t(ends[r - 1]), v.begin() + std::ptrdiff_t(ends[r]), less);
    }
  }

 public:
  explicit UsedElements(const YZVPage* page) {
    known_.reserve(page->words.size());
    for (const auto& f : page->words) {
      if (f->element) known_.push_back(f->element);
    }
    // The word list mostly holds its objects in the order they were made:
    // a few runs in order, each merged into those before it.
    SortRuns(known_);
    known_.erase(std::unique(known_.begin(), known_.end()), known_.end());
    marked_.assign(known_.size(), 0);
    pending_.assign(known_.size(), 0);
    // Text the engine set in a box of its own before the page was first
    // edited (Place Text), read from no place in the page's content, is
    // that box's: made into a line again, it was a second box over the
    // first, written twice once either changed. Boxes over the content's
    // own text (a begin-edit hook's) are made anew from it as before.
    std::vector<XQVisual*>* boxes = page->engine ? xqPageGalleyList(page->engine) : nullptr;
    if (!boxes || boxes->empty()) return;
    // Each box is read once: placed text is one box of many characters.
    std::unordered_map<XQGalley*, bool> by_engine;
    for (size_t i = 0; i < known_.size(); ++i) {
      auto* held = const_cast<XQVisual*>(&known_[i]->header);
      if (held->contentIndex >= 0) continue;
      XQGalley* g = xqTLGalleyOfVisual(page->engine, held);
      if (!g) continue;
      const auto [at, fresh] = by_engine.try_emplace(g, false);
      if (fresh) at->second = SetByTheEngine(g);
      if (at->second) {
        marked_[i] = 1;
        held_.emplace(known_[i], &g->group.header);
      }
    }
  }
  bool AnyHeld() const { return !held_.empty(); }
  // The engine's box that held the object before the conversion, or null.
  XQVisual* HeldBy(const XQTextVisual* el) const {
    if (held_.empty()) return nullptr;
    const auto it = held_.find(el);
    return it == held_.end() ? nullptr : it->second;
  }
  // Whether Take would take the object now, the objects held since the
  // last Release counted as taken.
  bool Hold(const XQTextVisual* el) {
    size_t index = held_next_;
    if (index >= known_.size() || known_[index] != el) {
      const auto at = std::lower_bound(known_.begin(), known_.end(), el, std::less<>());
      if (at == known_.end() || *at != el) return others_.count(el) == 0 && held_others_.insert(el).second;
      index = size_t(at - known_.begin());
    }
    held_next_ = index + 1;
    if (marked_[index] || pending_[index]) return false;
    pending_[index] = 1;
    pending_list_.push_back(index);
    return true;
  }
  void Release() {
    for (const size_t i : pending_list_) pending_[i] = 0;
    pending_list_.clear();
    held_others_.clear();
  }
  // True the first time an object is named.
  bool Take(const XQTextVisual* el) {
    // A line's objects mostly follow one another in memory as in the
    // table: the place after the last one found is tried first.
    size_t index = next_;
    if (index >= known_.size() || known_[index] != el) {
      const auto at = std::lower_bound(known_.begin(), known_.end(), el, std::less<>());
      if (at == known_.end() || *at != el) return others_.insert(el).second;
      index = size_t(at - known_.begin());
    }
    next_ = index + 1;
    uint8_t& mark = marked_[index];
    if (mark) return false;
    mark = 1;
    return true;
  }

 private:
  std::vector<const XQTextVisual*> known_;
  std::vector<uint8_t> marked_;
  size_t next_ = 0;
  std::unordered_set<const XQTextVisual*> others_;
  // What Hold holds until Release.
  std::vector<uint8_t> pending_;
  std::vector<size_t> pending_list_;
  size_t held_next_ = 0;
  std::unordered_set<const XQTextVisual*> held_others_;
  std::unordered_map<const XQTextVisual*, XQVisual*> held_;
};

// The copies the word list left out for lying over text it kept (a glyph
// drawn twice to look bold, a line drawn twice at one place), by the text
// object they lie over. Left on the page, a copy stood where it was read
// when an edit moved its text: the text that goes into a line stands for
// its copies, which go from the content with it and are drawn again
// beside it wherever it is written.
class OverprintCopies {
 public:
  explicit OverprintCopies(const YZVPage* page) {
    for (const auto& [kept, copy] : page->overprintCopies) by_kept_[kept].push_back(copy);
  }
  // Before a line cuts the object into characters, which take its mark.
  // `text` is the object's as the word list read it.
  void Mark(YZVPage* page, XQTextVisual* el, const std::u16string& text) {
    if (by_kept_.empty()) return;
    const auto at = by_kept_.find(el);
    if (at == by_kept_.end()) return;
    const int taken = xqTLMarkOverprinted(el, at->second.data(), int(at->second.size()), page->engine);
    if (taken > 0) marked_.push_back({el, taken});
    // The copies it cannot stand for stay where the file drew them: noted
    // with its glyphs as they stand now, so that an edit moving them tells
    // of the copies left. A first letter's copy the line ties after all
    // leaves the page, and is no longer watched; a copy of spaces shows
    // nothing where it stays.
    if (size_t(std::max(taken, 0)) < at->second.size()) {
      const std::string named = Named(text);
      for (size_t i = size_t(std::max(taken, 0)); i < at->second.size() && !named.empty(); ++i) {
        xqPageNoteUntiedCopy(page->engine, el, at->second[i], named);
      }
    }
    // A single letter drawn again over a word's first (the word runs leave
    // it out) is the copy of that letter alone, which the line cuts out.
    const XQChar* first = FirstGlyphOf(el);
    if (!first || el->string->length < 2) return;
    for (size_t i = size_t(std::max(taken, 0)); i < at->second.size(); ++i) {
      XQTextVisual* copy = at->second[i];
      if (copy && copy->string && copy->string->length == 1) {
        firsts_.push_back({el->header.contentIndex, first->code, first->x0, first->y0, copy});
      }
    }
  }
  // Once the line stands, the copies of its objects leave the page's
  // objects; a line not made leaves its objects as they were.
  void Settle(YZVPage* page, XQTextLine* line) {
    for (const auto& [el, taken] : marked_) {
      if (!line) {
        xqTLUnmarkOverprinted(el);
        continue;
      }
      const std::vector<XQTextVisual*>& copies = by_kept_[el];
      for (int i = 0; i < taken; ++i) xqPageTieOverprint(page->engine, el, copies[size_t(i)]);
    }
    marked_.clear();
    for (const FirstLetter& f : firsts_) {
      for (int i = 0; line && i < line->count; ++i) {
        XQTextVisual* c = line->chars[i];
        const XQChar* g = c && c->header.contentIndex == f.content ? FirstGlyphOf(c) : nullptr;
        if (!g || g->code != f.code || g->x0 != f.x0 || g->y0 != f.y0) continue;
        XQTextVisual* copy = f.copy;
        if (xqTLMarkOverprinted(c, &copy, 1, page->engine) == 1) xqPageTieOverprint(page->engine, c, copy);
        break;
      }
    }
    firsts_.clear();
  }

 private:
  // A word's first letter, as its object had it before the line cut it
  // into characters, and the copy drawn over it.
  struct FirstLetter {
    int32_t content;
    uint16_t code;
    float x0, y0;
    XQTextVisual* copy;
  };
  // The text a warning names the copy by: the spaces about it left out,
  // a long one cut after a word within its first 32 letters.
  static std::string Named(const std::u16string& text) {
    constexpr size_t kLetters = 32;
    std::u16string t;
    bool cut = false;
    for (ichar c : text) {
      if (t.size() >= kLetters) {
        cut = true;
        break;
      }
      t += c == kInferredSpace ? u' ' : c;
    }
    size_t from = 0;
    while (from < t.size() && t[from] == u' ') ++from;
    if (cut) {
      const size_t space = t.find_last_of(u' ');
      if (space != std::u16string::npos && space > from) t.resize(space);
    }
    while (t.size() > from && t.back() == u' ') t.pop_back();
    std::string out = yzvUtf16ToUtf8(t.data() + from, t.size() - from);
    if (cut && !out.empty()) out += "...";
    return out;
  }
  static const XQChar* FirstGlyphOf(const XQTextVisual* t) {
    for (int32_t k = 0; t && t->string && k < t->string->length; ++k) {
      if (!xqTextIsGapChar(t->string->chars[k])) return &t->string->chars[k];
    }
    return nullptr;
  }
  std::unordered_map<XQTextVisual*, std::vector<XQTextVisual*>> by_kept_;
  std::vector<std::pair<XQTextVisual*, int>> marked_;
  std::vector<FirstLetter> firsts_;
};

// Whether a space stands between two fragments of a line already: the
// first ends in one, or the next opens with one drawn less than half an
// em after it. A justified line that draws its space glyph apart from the
// words on either side (the line's spread set by offsets before and after
// it) has a gap as wide as a word break beside the glyph: read as one more
// break, the gap read as two spaces. Blanks drawn far on (a table's next
// cell opening with them) stand past a gap of their own.
// A lone space glyph drawn up to three ems on between two words of one
// size is a loose justified line's word break (a short line beside a
// picture spreads its few gaps wide): one space, not a gap and a space.
// `next`: the fragment after f, or null.
bool spacedAcross(const TextFragment* prev, const TextFragment* f, const TextFragment* next) {
  if (!prev->text.empty() && prev->text.back() == kInferredSpace) return true;
  if (!prev->text.empty() && prev->text.back() == u' ') {
    // A blank only where a blank is drawn: a symbol glyph reads as one in
    // the fragment's text (a list's bullet of a symbol font), and the tab's
    // gap drawn after it by position is the break between it and its word.
    // Asked only of a gap a break may stand in (the callers' test).
    const float em = prev->fontSize > 0 ? prev->fontSize : 10.0f;
    if (!prev->spaceFollows && !(f->rect.left - prev->rect.right > 0.12f * em)) return true;
    const XQTextVisual* t = prev->element;
    const XQChar* last = nullptr;
    for (int32_t k = t && t->string ? t->string->length - 1 : -1; k >= 0 && !last; --k) {
      if (!xqTextIsGapChar(t->string->chars[k])) last = &t->string->chars[k];
    }
    if (!last || !t->font) return true;
    const uint32_t u = (t->flags & kXQTextUnicode) ? last->ch : xqFontCodeToUnicode(t->font, last->code);
    if (u <= 0x20 || u == 0xA0 || yzvIsSpaceChar(int32_t(u))) return true;
  }
  const float size = prev->fontSize > 0 ? prev->fontSize : 10.0f;
  if (f->text.empty() || f->text.front() != u' ') return false;
  const float gap = f->rect.left - prev->rect.right;
  const auto wordy = [](char16_t u) {
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= 0xC0 && u < 0x2000);
  };
  const auto same_size = [&](const TextFragment* o) { return std::fabs(o->fontSize - prev->fontSize) < 0.01f; };
  const bool lone = f->text.size() == 1 && gap < 3 * size && same_size(f) && next && same_size(next) &&
                    !prev->text.empty() && !next->text.empty() && wordy(next->text.front()) &&
                    (wordy(prev->text.back()) || prev->text.back() == u',' || prev->text.back() == u';');
  if (!(gap < 0.5f * size) && !lone) return false;
  // Only a space glyph: a glyph of no value of its own (a symbol of its
  // font) reads as a blank too, and parts no word by itself.
  const XQTextVisual* t = f->element;
  if (!t || !t->string || !t->font) return false;
  for (int32_t k = 0; k < t->string->length; ++k) {
    const XQChar& g = t->string->chars[k];
    if (xqTextIsGapChar(g)) continue;
    return (t->flags & kXQTextUnicode) ? g.ch == 0x20 : xqFontCodeToUnicode(t->font, g.code) == 0x20;
  }
  return false;
}

// One engine line from one run: its fragments' text objects in order, a
// word boundary where the run's text has a space between two fragments
// or the gap between them is wider than kerning.
XQTextLine* tlineFromRun(YZVPage* page, WordRun* run, UsedElements* used, OverprintCopies* copies) {
  // Room kept from line to line (a page makes one for every line), but
  // not a very long line's.
  thread_local std::vector<XQVisual*> visuals;
  if (visuals.capacity() > 4096) std::vector<XQVisual*>().swap(visuals);
  visuals.clear();
  visuals.reserve(2 * run->fragments.size());
  const TextFragment* prev = nullptr;
  const TextFragment* main = mainFragmentOf(run);
  for (size_t k = 0; k < run->fragments.size(); ++k) {
    TextFragment* f = run->fragments[k];
    const TextFragment* next = k + 1 < run->fragments.size() ? run->fragments[k + 1] : nullptr;
    XQTextVisual* el = f->element;
    if (!el || !el->string || el->string->length <= 0 || !used->Take(el)) continue;
    copies->Mark(page, el, f->text);
    if (prev) {
      const bool spaced = spacedAcross(prev, f, next);
      const float size = prev->fontSize > 0 ? prev->fontSize : 10.0f;
      if (!spaced && (prev->spaceFollows || f->rect.left - prev->rect.right > 0.12f * size)) {
        visuals.push_back(nullptr);
      }
    }
    if (f->kind == 0x20 || f->kind == 0x40) {
      markScript(page, el, f->kind == 0x20 ? 1 : -1);
    } else if (main && loweredScript(page, run, main, f)) {
      markScript(page, el, -1);
    }
    visuals.push_back(&el->header);
    prev = f;
  }
  if (visuals.empty()) return nullptr;
  yzvErrorClear();
  XQTextLine* line = xqTLCreate(page->engine, visuals.data(), int(visuals.size()), nullptr);
  copies->Settle(page, line);
  return line;
}

// The page's galleys, its ruled lines and its box in the page as shown,
// turned once for all its galleys' frames (each frame looks at all of them).
struct ShownPage {
  XQDisplayRect box{};
  std::vector<XQDisplayRect> galleys;  // as page->info.galleys
  std::vector<XQDisplayRect> vertical, horizontal;  // the rules, then the corner rules
  std::vector<XQDisplayRect> frames;                 // the field frames
  // Upright lines drawn on the page too short for rules (a cell's side
  // one row high), which bound a table's cell all the same.
  std::vector<XQDisplayRect> sides;
};

// The field frame that holds the text's extent when it is a box of one
// line (no taller than two and a half of it), or null.
const XQDisplayRect* oneLineFrame(const ShownPage& view, const XQDisplayRect& r);

// The smallest of the page's field frames that holds the text's extent
// whole (a button around its label), or null.
const XQDisplayRect* holdingFrame(const ShownPage& view, const XQDisplayRect& r) {
  const XQDisplayRect* best = nullptr;
  for (const XQDisplayRect& q : view.frames) {
    if (q.left > r.left + 0.5f || q.right < r.right - 0.5f || q.bottom > r.bottom + 0.5f || q.top < r.top - 0.5f) {
      continue;
    }
    if (!best || (q.right - q.left) * (q.top - q.bottom) < (best->right - best->left) * (best->top - best->bottom)) {
      best = &q;
    }
  }
  return best;
}

// A galley whose lines run level across the page, left to right: on the
// page's own space, or as shown on a page turned by its /Rotate whose
// content is turned back upright (read there, a one-line box in a drawn
// frame was held to no frame and its text ran on over the frame's side).
bool levelText(const YZVPage* page, const Galley* g) {
  if (g->paraCount <= 0 || !g->paras[0]) return false;
  const YzvQuad& q = g->paras[0]->quad;
  if (std::fabs(quadAngle(q)) < 0.01f && !frameTurnedHalfRound(q) && !frameQuarterTurned(q) && !frameMirrored(q) &&
      !frameMirroredSideways(q)) {
    return true;
  }
  const LineFrame upright = frameShownUpright(page->rotate);
  return upright.Turned() && lineFrameOf(page, g->paras[0]) == upright;
}

// levelText, or a galley whose lines are mirrored top to bottom on a page
// not turned: they run level left to right, and what bounds them across
// (a cell's rules, a field's box, a row's next box) bounds them as it does
// upright lines. Read as not level, their cells and boxes held them to
// their text's width, and a longer word was set smaller.
bool levelAcross(const YZVPage* page, const Galley* g) {
  if (levelText(page, g)) return true;
  if (g->paraCount <= 0 || !g->paras[0] || xqPageGetQuadrant(page->engine) != 0) return false;
  const YzvQuad& q = g->paras[0]->quad;
  return frameMirrored(q) == 'y' && !frameTurnedHalfRound(q) && !frameQuarterTurned(q) && !frameMirroredSideways(q);
}

// A galley whose lines are mirrored left to right on a page not turned:
// level, running leftwards as shown, bounded across as upright lines are.
bool levelMirrored(const YZVPage* page, const Galley* g) {
  if (g->paraCount <= 0 || !g->paras[0] || xqPageGetQuadrant(page->engine) != 0) return false;
  const YzvQuad& q = g->paras[0]->quad;
  return frameMirrored(q) == 'x' && !frameTurnedHalfRound(q) && !frameQuarterTurned(q) && !frameMirroredSideways(q);
}

// A galley of one line of text.
bool oneLine(const Galley* g) {
  int lines = 0;
  for (int i = 0; i < g->paraCount && lines < 2; ++i) {
    for (const WordRun* run = g->paras[size_t(i)]; run && lines < 2; run = run->next) {
      lines += (run->flags & kRunRemoved) ? 0 : 1;
    }
  }
  return lines == 1;
}

const XQDisplayRect* oneLineFrame(const ShownPage& view, const XQDisplayRect& r) {
  const XQDisplayRect* q = holdingFrame(view, r);
  return q && q->top - q->bottom <= 2.5f * (r.top - r.bottom) ? q : nullptr;
}

ShownPage showPage(const YZVPage* page) {
  auto shown = [page](const YzvRect& r) {
    return xqPageRectToDisplay(page->engine, XQRect{r.top, r.left, r.bottom, r.right});
  };
  ShownPage out;
  out.box = shown(page->box);
  out.galleys.reserve(page->info.galleys.size());
  for (const Galley* o : page->info.galleys) out.galleys.push_back(shown(o->item.rect));
  // A page turned a quarter by its /Rotate shows its own upright rules level.
  const bool quarter = xqPageGetQuadrant(page->engine) % 2 != 0;
  for (const auto* rules : {&page->rules, &page->cornerRules}) {
    for (const Rule& rule : *rules) {
      (rule.vertical != quarter ? out.vertical : out.horizontal).push_back(shown(rule.rect));
    }
  }
  out.frames.reserve(page->fieldFrames.size());
  for (const FieldFrame& f : page->fieldFrames) out.frames.push_back(shown(f.rect));
  for (const PageLine& l : page->pageLines) {
    if (l.point < 0) continue;  // dismissed: it parts nothing
    const XQDisplayRect q = shown(YzvRect{std::max(l.a.y, l.b.y), l.left, std::min(l.a.y, l.b.y), l.right});
    if (q.right - q.left < 1 && q.top - q.bottom > 1) out.sides.push_back(q);
  }
  return out;
}

// A galley of one line with no other text beside it, at any height it
// spans: a label or a date standing on its own, not a column's heading nor
// a table's cell.
bool loneLine(const YZVPage* page, const ShownPage& view, const Galley* g, const XQDisplayRect& r) {
  if (g->paraCount != 1 || !g->paras[0]) return false;
  int lines = 0;
  for (const WordRun* run = g->paras[0]; run; run = run->next) lines += (run->flags & kRunRemoved) ? 0 : 1;
  if (lines != 1) return false;
  for (size_t i = 0; i < page->info.galleys.size(); ++i) {
    if (page->info.galleys[i] == g) continue;
    const XQDisplayRect& q = view.galleys[i];
    if (q.bottom < r.top && r.bottom < q.top) return false;
  }
  return true;
}

// Whether two boxes' text stands side by side: they share more than a
// quarter of the lower one's height. Rows set close reach into each other
// by their ascent and descent only, a tenth of a line or so.
// A box of no height (a line of zero-height glyphs) is beside what
// spans it.
bool sideBySide(const XQDisplayRect& a, const XQDisplayRect& b) {
  const float least = std::min(a.top - a.bottom, b.top - b.bottom);
  if (!(least > 0)) return a.bottom < b.top && b.bottom < a.top;
  return std::min(a.top, b.top) - std::max(a.bottom, b.bottom) > 0.25f * least;
}

// Whether a box that reaches into the text's line, however little, stands
// where the text would grow: anything but a line of a row above or below
// (left of the text, or in its column and no taller than two of its
// lines). A label beside a taller box or a watermark across the page
// shares only a point or so of the text's height.
bool standsInTheWay(const XQDisplayRect& q, const XQDisplayRect& r) {
  if (!(q.bottom < r.top && r.bottom < q.top) || q.right <= r.left) return false;
  return !(q.left < r.right && q.top - q.bottom <= 2 * (r.top - r.bottom));
}

// A galley of one line that ends a row of a table: a cell of its row's
// height stands beside it on its left, none on its right, and another box
// of its column starts where it does above or below it. Its line starts
// with its text: a figure set on past a space glyph stands where its
// cell's alignment put it. A label of a drawing (its row and column of
// no such cells) keeps to its own extent.
bool lastOfRow(const YZVPage* page, const ShownPage& view, const Galley* g, const XQDisplayRect& r) {
  bool before = false, column = false;
  for (size_t i = 0; i < page->info.galleys.size(); ++i) {
    if (page->info.galleys[i] == g) continue;
    const XQDisplayRect& q = view.galleys[i];
    if (!sideBySide(q, r)) {
      // A box across its line reaching into it however little leaves it
      // no room to the margin; one wholly to its right bounds it later,
      // as any text beside it does.
      if (standsInTheWay(q, r) && q.left < r.right) return false;
      column = column || std::fabs(q.left - r.left) < 0.5f;
      continue;
    }
    if (q.right > r.left) return false;
    before = before || (std::fabs(q.top - r.top) < 0.5f && std::fabs(q.bottom - r.bottom) < 0.5f);
  }
  return before && column;
}

// Where the lines of a list's items reach across, for an item of one line
// (`r`, its box `g`) led by a label: its fellow items are the boxes that
// start where it does, each led by a label, stacked over and under it a
// line apart at most. Once one of them wrapped, the widest of their lines
// bounds the frame they were set in; otherwise (or for no list) a huge
// value.
float listItemsReach(const YZVPage* page, const ShownPage& view, const Galley* g, const XQDisplayRect& r) {
  const float h = r.top - r.bottom;
  const size_t n = page->info.galleys.size();
  if (!(h > 0) || n > 4000) return 1e30f;
  const auto labelled = [&](const XQDisplayRect& item, const Galley* own) {
    const float line = std::min(h, item.top - item.bottom);
    for (size_t i = 0; i < n; ++i) {
      const Galley* o = page->info.galleys[i];
      const XQDisplayRect& q = view.galleys[i];
      if (o == own || o == g || !oneLine(o) || q.right > item.left || item.left - q.right > 3 * h) continue;
      // Beside the item's first line: a label is as high as a line.
      if (q.right - q.left < 2 * h && q.bottom < item.top && q.top > item.top - 1.5f * line) return true;
    }
    return false;
  };
  if (!labelled(r, g)) return 1e30f;
  struct Item {
    XQDisplayRect rect;
    bool wrapped;
  };
  std::vector<Item> items{{r, false}};
  for (size_t i = 0; i < n; ++i) {
    const Galley* o = page->info.galleys[i];
    const XQDisplayRect& q = view.galleys[i];
    if (o == g || !(q.right > q.left) || std::fabs(q.left - r.left) >= 0.5f || !labelled(q, o)) continue;
    items.push_back({q, !oneLine(o)});
  }
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.rect.top > b.rect.top; });
  size_t own = 0;
  while (own < items.size() && !(items[own].rect.top == r.top && items[own].rect.left == r.left &&
                                 items[own].rect.right == r.right && !items[own].wrapped)) {
    ++own;
  }
  if (own >= items.size()) return 1e30f;
  // The run of items a line apart from each other about its own.
  size_t from = own, to = own;
  while (from > 0 && items[from - 1].rect.bottom - items[from].rect.top < 2 * h) --from;
  while (to + 1 < items.size() && items[to].rect.bottom - items[to + 1].rect.top < 2 * h) ++to;
  bool wrapped = false;
  float reach = -1e30f;
  for (size_t k = from; k <= to; ++k) {
    if (k == own) continue;
    wrapped = wrapped || items[k].wrapped;
    reach = std::max(reach, items[k].rect.right);
  }
  return wrapped ? reach : 1e30f;
}

// Whether galley i is a line's text set on at a default tab stop of a row
// above or below r (the text before it in boxes of its own, its left on a
// stop from the row's left), reaching into r by its ascent or descent
// alone: it was placed by its own row's tab, and r's text may grow under
// it as a form's line under the filled-in line above does.
bool tabbedIntoRowNextTo(const YZVPage* page, const ShownPage& view, size_t i, const XQDisplayRect& r) {
  const XQDisplayRect& q = view.galleys[i];
  // Its row is looked for among all the page's boxes, for each box it
  // reaches into: a page of so many boxes keeps to their frames.
  constexpr size_t kMostBoxes = 1500;
  if (page->info.galleys.size() > kMostBoxes || sideBySide(q, r) || !oneLine(page->info.galleys[i])) return false;
  float row_left = q.left;
  for (size_t k = 0; k < page->info.galleys.size(); ++k) {
    const XQDisplayRect& p = view.galleys[k];
    if (k != i && p.right <= q.left && p.right > p.left && sideBySide(p, q)) row_left = std::min(row_left, p.left);
  }
  return row_left < q.left && xqTLOnDefaultStop(page->engine, q.left - row_left);
}

// The text's own extent is narrower than the column it was set in: the
// frame reaches to the margin that mirrors the left one, or to the next
// galley beside it, so that a longer word does not break the lines anew.
// All in the page as shown: on a page turned by its /Rotate the side the
// lines grow towards is not the right of the page's own space.
float frameRightOf(const YZVPage* page, const ShownPage& view, const Galley* g, const XQDisplayRect& r,
                   bool opens_with_text = false) {
  const XQDisplayRect& box = view.box;
  float margin = r.left - box.left;
  // A lone line that starts in the right half of the page has that margin
  // behind its own start: it reaches to the one that mirrors the page's
  // text's left margin instead, so that a longer word keeps to its line.
  // Centred text keeps to its own mirror.
  if (r.left - box.left > (box.right - box.left) / 2 &&
      (loneLine(page, view, g, r) ||
       (opens_with_text && levelAcross(page, g) && oneLine(g) && lastOfRow(page, view, g, r)))) {
    for (const XQDisplayRect& q : view.galleys) margin = std::min(margin, std::max(0.0f, q.left - box.left));
  }
  float right = std::max(r.right + 2, box.right - margin);
  for (size_t i = 0; i < page->info.galleys.size(); ++i) {
    if (page->info.galleys[i] == g) continue;
    const XQDisplayRect& q = view.galleys[i];
    const bool beside = q.bottom < r.top && r.bottom < q.top && q.left >= r.right &&
                        !tabbedIntoRowNextTo(page, view, i, r);
    // Half the gutter stays clear: text grown up to the next column reads
    // as one line with it.
    if (beside) right = std::min(right, std::max(r.right + 2, q.left - std::max(2.0f, (q.left - r.right) / 2)));
  }
  // A ruled line beside the text (a table's column rule, a frame's side)
  // bounds it as well: text set on would run over the rule.
  for (const XQDisplayRect& q : view.vertical) {
    const bool beside = q.bottom < r.top && r.bottom < q.top && q.left >= r.right;
    if (beside) right = std::min(right, std::max(r.right, q.left - 2));
  }
  // A label in a button's or field's box keeps to it, as far in from its
  // side as it starts in from the other.
  if (const XQDisplayRect* q = levelAcross(page, g) ? holdingFrame(view, r) : nullptr) {
    right = std::min(right, std::max(r.right, q->right - (r.left - q->left)));
  }
  // An item of a list, its label beside it, whose fellow items in the
  // same list wrapped: they were set in a frame no wider than the list's
  // widest line reaches, so a longer item keeps to that room, not the
  // page's margin (a slide's list frame with a picture beside it).
  if (oneLine(g)) right = std::min(right, std::max(r.right, listItemsReach(page, view, g, r)));
  return right;
}

float frameRight(const YZVPage* page, const ShownPage& view, const Galley* g, bool opens_with_text = false) {
  return frameRightOf(page, view, g,
                      xqPageRectToDisplay(page->engine, XQRect{g->item.rect.top, g->item.rect.left,
                                                               g->item.rect.bottom, g->item.rect.right}),
                      opens_with_text);
}

// The page as shown turned so that text read along `way` reads left to
// right in it: 1 text read up the page, 2 right to left (upside down), 3
// down the page; the rules across the text's way stay the ones beside it.
XQDisplayRect turnedRect(const XQDisplayRect& r, int way) {
  switch (way) {
    case 1:  // (x, y) to (y, -x)
      return XQDisplayRect{-r.left, r.bottom, -r.right, r.top};
    case 2:  // (x, y) to (-x, -y)
      return XQDisplayRect{-r.bottom, -r.right, -r.top, -r.left};
    case 3:  // (x, y) to (-y, x)
      return XQDisplayRect{r.right, -r.top, r.left, -r.bottom};
    default:
      return r;
  }
}

XQDisplayRect unturnedRect(const XQDisplayRect& r, int way) { return turnedRect(r, way == 1 ? 3 : way == 3 ? 1 : way); }

ShownPage turnedView(const ShownPage& view, int way) {
  const auto all = [way](const std::vector<XQDisplayRect>& from) {
    std::vector<XQDisplayRect> out;
    out.reserve(from.size());
    for (const XQDisplayRect& q : from) out.push_back(turnedRect(q, way));
    return out;
  };
  ShownPage out;
  out.box = turnedRect(view.box, way);
  out.galleys = all(view.galleys);
  out.frames = all(view.frames);
  out.vertical = all(way % 2 ? view.horizontal : view.vertical);
  out.horizontal = all(way % 2 ? view.vertical : view.horizontal);
  return out;
}

// A line's box as the page shows it: lines keep theirs so.
XQDisplayRect shownLineRect(const XQTextLine* l) {
  const XQRect b = xqRectNormalised(l->bbox);
  return XQDisplayRect{b.top, b.left, b.bottom, b.right};
}

// The way a line's glyphs read as the page is shown (as turnedRect): 0
// left to right, or for a line whose glyphs are not known; -1 for one at a
// slant or set vertically.
int lineReadingWay(const XQTextLine* l) {
  XQShownAxes a;
  if (xqTLLineIsVertical(l)) return -1;
  if (!xqTLShownGlyphAxes(l, &a)) return 0;
  if (std::fabs(a.bx) < 1e-3f * std::fabs(a.ax)) return a.ax > 0 ? 0 : 2;
  if (std::fabs(a.ax) < 1e-3f * std::fabs(a.bx)) return a.bx > 0 ? 1 : 3;
  return -1;
}

// The way the box's lines read as the page is shown (as turnedRect), when
// every line with text reads so and not left to right; 0 otherwise, and
// for vertical writing.
int shownReadingWay(XQTextLine* first, const XQVisual* box) {
  int way = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && l->galley == box && walked < 4096; l = l->next, ++walked) {
    if (l->count == 0 || xqTLLineIsBlank(l)) continue;
    XQShownAxes a;
    if (xqTLLineIsVertical(l) || !xqTLShownGlyphAxes(l, &a)) return 0;
    int w = -1;
    if (std::fabs(a.bx) < 1e-3f * std::fabs(a.ax)) w = a.ax > 0 ? 0 : 2;
    if (std::fabs(a.ax) < 1e-3f * std::fabs(a.bx)) w = a.bx > 0 ? 1 : 3;
    if (w <= 0 || (way && w != way)) return 0;
    way = w;
  }
  return way;
}

// Every line with text of the box has glyphs upright on the page's own
// space (their matrix neither turned, mirrored nor slanted).
bool uprightOnOwnSpace(XQTextLine* first, const XQVisual* box) {
  bool any = false;
  int walked = 0;
  for (XQTextLine* l = first; l && l->galley == box && walked < 4096; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      if (!xqTLIsPrintingChar(l->chars[i])) continue;
      const float* m = l->chars[i]->matrix;
      if (!(m[0] > 0 && m[3] > 0) || std::fabs(m[1]) >= 1e-3f * m[0] || std::fabs(m[2]) >= 1e-3f * m[3]) return false;
      any = true;
      break;
    }
  }
  return any;
}

// The same for text turned upside down or mirrored by its text matrix,
// whose lines grow towards the left of the page: the margin that mirrors
// the right one (or the page's text's right one, for a lone line ending in
// the left half), half the gutter to the galley beside it, or a ruled line.
float frameLeft(const YZVPage* page, const ShownPage& view, const Galley* g) {
  const XQDisplayRect r = xqPageRectToDisplay(page->engine, XQRect{g->item.rect.top, g->item.rect.left,
                                                                    g->item.rect.bottom, g->item.rect.right});
  const XQDisplayRect& box = view.box;
  float margin = box.right - r.right;
  if (box.right - r.right > (box.right - box.left) / 2 && loneLine(page, view, g, r)) {
    for (const XQDisplayRect& q : view.galleys) margin = std::min(margin, std::max(0.0f, box.right - q.right));
  }
  float left = std::min(r.left - 2, box.left + margin);
  for (size_t i = 0; i < page->info.galleys.size(); ++i) {
    if (page->info.galleys[i] == g) continue;
    const XQDisplayRect& q = view.galleys[i];
    const bool beside = q.bottom < r.top && r.bottom < q.top && q.right <= r.left;
    if (beside) left = std::max(left, std::min(r.left - 2, q.right + std::max(2.0f, (r.left - q.right) / 2)));
  }
  for (const XQDisplayRect& q : view.vertical) {
    const bool beside = q.bottom < r.top && r.bottom < q.top && q.right <= r.left;
    if (beside) left = std::max(left, std::min(r.left, q.right + 2));
  }
  return left;
}

// How far from its middle a centred line's frame may reach either side
// before it meets half the gap to a box beside it that shares any of its
// height.
float roomAbout(const YZVPage* page, const ShownPage& view, const Galley* g, const XQDisplayRect& r) {
  const float mid = (r.left + r.right) / 2;
  float half = 1e30f;
  for (size_t i = 0; i < page->info.galleys.size(); ++i) {
    if (page->info.galleys[i] == g) continue;
    const XQDisplayRect& q = view.galleys[i];
    if (!(q.right > q.left) || !(q.bottom < r.top && r.bottom < q.top)) continue;
    if (q.left >= r.right) half = std::min(half, q.left - std::max(2.0f, (q.left - r.right) / 2) - mid);
    if (q.right <= r.left) half = std::min(half, mid - (q.right + std::max(2.0f, (r.left - q.right) / 2)));
  }
  return half;
}

// How a line with no other text beside it was set in the
// column of the page's text: 'R' ending at the margin that mirrors the
// text's left one while starting well in from that left, 'C' about the
// column's middle clear of both its sides; 0 otherwise (set from the left,
// or no column to read). Its own box, made to its text, shows neither.
char loneLineAlign(const YZVPage* page, const ShownPage& view, const Galley* g, const XQDisplayRect& r, float em,
                   float* column_from = nullptr, float* column_to = nullptr) {
  if (!(em > 0) || !(r.right > r.left) || !oneLine(g)) return 0;
  float column_left = r.left;
  int others = 0;
  const Galley* other = nullptr;
  for (size_t i = 0; i < page->info.galleys.size(); ++i) {
    if (page->info.galleys[i] == g) continue;
    const XQDisplayRect& q = view.galleys[i];
    if (!(q.right > q.left)) continue;
    // Text beside it on its line (a label before a figure): it stands in a
    // row, not alone. Rows set close reach into it by their ascent alone.
    if (sideBySide(q, r)) return 0;
    // Another box's text starting where it does (an item of a list, a
    // column's indent): it was set from there.
    if (std::fabs(q.left - r.left) < 0.5f) return 0;
    column_left = std::min(column_left, q.left);
    other = page->info.galleys[i];
    ++others;
  }
  // The column's left is read from the text around: a page of two other
  // boxes at least. One box of several lines shows it too, for a line
  // flush right there (a letter's date line over its body); a line about
  // its middle is told by its place alone (xqTLCentredByPlace).
  const bool one_body = others == 1 && other && !oneLine(other);
  if (others < 2 && !one_body) return 0;
  if (column_left < view.box.left) return 0;
  const float column_right = view.box.right - (column_left - view.box.left);
  // A page whose margins differ shows its column's right by its text
  // instead: lines from the column's left end there, two of them at least
  // (a justified letter's paragraphs), and a line alone ending there too,
  // well in from the left, was set flush with it. One with such a line
  // right under it is the indented first line of their paragraph.
  const float near_end = std::max(1.0f, 0.1f * em);
  if (!(std::fabs(r.right - column_right) <= near_end) && r.left - column_left > 2 * em) {
    const float h = r.top - r.bottom;
    int full = 0;
    bool opens_paragraph = false;
    for (size_t i = 0; i < page->info.galleys.size(); ++i) {
      const Galley* o = page->info.galleys[i];
      const XQDisplayRect& q = view.galleys[i];
      if (o == g || std::fabs(q.left - column_left) >= 0.5f) continue;
      if (q.top <= r.bottom + 0.25f * h && q.top > r.bottom - 0.6f * h) opens_paragraph = true;
      if (std::fabs(q.right - r.right) <= near_end) full += oneLine(o) ? 1 : 2;
    }
    if (full >= 2 && !opens_paragraph) {
      if (column_from) *column_from = column_left;
      if (column_to) *column_to = r.right;
      return 'R';
    }
  }
  if (!(column_right > column_left) || r.right > column_right + std::max(1.5f, 0.25f * em)) return 0;
  if (column_from) *column_from = column_left;
  if (column_to) *column_to = column_right;
  const float mid = (r.left + r.right) / 2, axis = (column_left + column_right) / 2;
  if (!one_body && std::fabs(mid - axis) < 0.25f * em && r.left - column_left > em && column_right - r.right > em) {
    return 'C';
  }
  if (std::fabs(r.right - column_right) <= std::max(1.0f, 0.1f * em) && r.left - column_left > 2 * em) return 'R';
  return 0;
}

// The rectangle as shown, reflected as text mirrored `mirror` ('x' left to
// right, 'y' top to bottom) reads upright.
XQDisplayRect mirroredBack(const XQDisplayRect& r, char mirror) {
  if (mirror == 'x') return XQDisplayRect{r.top, -r.right, r.bottom, -r.left};
  if (mirror == 'y') return XQDisplayRect{-r.bottom, r.left, -r.top, r.right};
  return r;
}

// The page as shown, reflected so.
ShownPage mirroredView(const ShownPage& view, char mirror) {
  ShownPage out = view;
  out.box = mirroredBack(view.box, mirror);
  for (auto* rects : {&out.galleys, &out.vertical, &out.horizontal, &out.frames, &out.sides}) {
    for (XQDisplayRect& r : *rects) r = mirroredBack(r, mirror);
  }
  return out;
}

// How far either side of its middle a line alone drawn mirrored (its
// text matrix reflecting it, on a page not turned) has room: the page's
// column's, where it reads centred in it as its upright twin does, up to
// half the gap to a box reaching into its height. 0 for a line read
// otherwise. Its own box, made to its text, wrapped a longer text that
// upright widens about its middle and stays one line.
float mirroredLoneLineHalf(const YZVPage* page, const ShownPage& view, const Galley* g, const XQDisplayRect& own,
                           float em) {
  if (xqPageGetQuadrant(page->engine) != 0 || !oneLine(g) || !g->paras[0]) return 0;
  const YzvQuad& q = g->paras[0]->quad;
  const char mirror = frameMirrored(q);
  if (!mirror || frameTurnedHalfRound(q) || frameQuarterTurned(q) || frameMirroredSideways(q)) return 0;
  // Read upright, its box reaches past its glyphs at their feet alone, as
  // an upright line's does, whichever side its box as read reached past
  // (a box made past a mirrored glyph's head reached into the box over it,
  // which then stood beside it). Swapped when it already reached past its
  // feet, it missed the line under it that upright bounds its room, and a
  // longer title widened past its frame where upright it is set smaller.
  XQDisplayRect line = mirroredBack(own, mirror);
  const YzvRect& read = g->item.rect;
  const XQDisplayRect glyphs = mirroredBack(
      xqPageRectToDisplay(page->engine, XQRect{read.top, read.left, read.bottom, read.right}), mirror);
  const float head = std::max(0.0f, line.top - glyphs.top), foot = std::max(0.0f, glyphs.bottom - line.bottom);
  line.top = glyphs.top;
  line.bottom = glyphs.bottom - std::max(head, foot);
  float column_left = 0, column_right = 0;
  if (loneLineAlign(page, mirroredView(view, mirror), g, line, em, &column_left, &column_right) != 'C') return 0;
  const float mid = (line.left + line.right) / 2;
  const float half = std::min(mid - column_left, column_right - mid);
  return std::min(half, std::max((own.right - own.left) / 2, roomAbout(page, view, g, mirroredBack(line, mirror))));
}

// The same for a line alone turned half round by its text matrix on a page
// not turned: read turned back, centred in the page's column as its upright
// twin is. Growing leftwards from its start alone, a longer date wrapped at
// its old width where upright it widens about its middle.
float halfTurnedLoneLineHalf(const YZVPage* page, const ShownPage& view, const Galley* g, const XQDisplayRect& own,
                             float em) {
  if (xqPageGetQuadrant(page->engine) != 0 || !oneLine(g) || !g->paras[0]) return 0;
  const YzvQuad& q = g->paras[0]->quad;
  if (!frameTurnedHalfRound(q) || frameMirrored(q) || frameQuarterTurned(q) || frameMirroredSideways(q)) return 0;
  const XQDisplayRect line = turnedRect(own, 2);
  const ShownPage reading = turnedView(view, 2);
  float column_left = 0, column_right = 0;
  if (loneLineAlign(page, reading, g, line, em, &column_left, &column_right) != 'C') return 0;
  const float mid = (line.left + line.right) / 2;
  const float half = std::min(mid - column_left, column_right - mid);
  return std::min(half, std::max((line.right - line.left) / 2, roomAbout(page, reading, g, line)));
}

// How far either side of its text a figure's box in a table's row has
// room: up to half the gutter to the next cell's text beside it, or a
// ruled line there, or half an inch short of the page's edge.
void cellRoom(const YZVPage* page, const ShownPage& view, const Galley* g, const XQDisplayRect& r, float* left,
              float* right) {
  *left = std::min(r.left - 2, view.box.left + 36);
  *right = std::max(r.right + 2, view.box.right - 36);
  for (size_t i = 0; i < page->info.galleys.size(); ++i) {
    if (page->info.galleys[i] == g) continue;
    const XQDisplayRect& q = view.galleys[i];
    if (!sideBySide(q, r)) continue;
    if (q.left >= r.right) *right = std::min(*right, std::max(r.right + 2, q.left - std::max(2.0f, (q.left - r.right) / 2)));
    if (q.right <= r.left) *left = std::max(*left, std::min(r.left - 2, q.right + std::max(2.0f, (r.left - q.right) / 2)));
  }
  for (const XQDisplayRect& q : view.vertical) {
    if (!(q.bottom < r.top && r.bottom < q.top)) continue;
    if (q.left >= r.right) *right = std::min(*right, std::max(r.right, q.left - 2));
    if (q.right <= r.left) *left = std::max(*left, std::min(r.left, q.right + 2));
  }
}

// A character of a figure as tables set them: digits, their separators,
// signs and currency.
bool figureUnit(char16_t u) {
  return (u >= '0' && u <= '9') || u == ',' || u == '.' || u == '-' || u == '+' || u == '%' || u == '(' ||
         u == ')' || u == '$' || u == 0x20AC || u == 0xA3 || u == 0xA5 || u == 0x2212;
}

// The extent across the page as shown of a one-line galley's glyphs, its
// blanks left out: false when it has none, or when any of them is other
// than a figure's (a label, a row of cells read as one line, a leader).
bool inkAcross(const YZVPage* page, const Galley* g, float* left, float* right) {
  bool any = false;
  for (int i = 0; i < g->paraCount; ++i) {
    for (const WordRun* run = g->paras[size_t(i)]; run; run = run->next) {
      if (run->flags & kRunRemoved) continue;
      for (const TextFragment* f : run->fragments) {
        bool blank = true;
        for (char16_t u : f->text) {
          const bool space = u <= 32 || u == kInferredSpace || u == kFragmentSeparator;
          if (!space && !figureUnit(u)) return false;
          blank = blank && space;
        }
        if (blank || !(f->rect.right > f->rect.left)) continue;
        const XQDisplayRect q =
            xqPageRectToDisplay(page->engine, XQRect{f->rect.top, f->rect.left, f->rect.bottom, f->rect.right});
        *left = any ? std::min(*left, q.left) : q.left;
        *right = any ? std::max(*right, q.right) : q.right;
        any = true;
      }
    }
  }
  return any;
}

// A one-line galley's text is an amount with decimals: its figures end
// with a decimal point or comma and one or two digits (three read as
// thousands: 1,204).
bool decimalFigure(const Galley* g) {
  std::u16string text;
  for (int i = 0; i < g->paraCount; ++i) {
    for (const WordRun* run = g->paras[size_t(i)]; run; run = run->next) {
      if (run->flags & kRunRemoved) continue;
      for (const TextFragment* f : run->fragments) {
        for (char16_t u : f->text) {
          if (u > 32 && u != kInferredSpace && u != kFragmentSeparator) text += u;
        }
      }
    }
  }
  size_t digits = 0;
  while (digits < text.size() && text[text.size() - 1 - digits] >= '0' && text[text.size() - 1 - digits] <= '9') {
    ++digits;
  }
  if (digits < 1 || digits > 2 || digits + 1 >= text.size()) return false;
  const char16_t point = text[text.size() - 1 - digits];
  const char16_t before = text[text.size() - 2 - digits];
  return (point == '.' || point == ',') && before >= '0' && before <= '9';
}

// How a figure in a table's column with no rules was set: the figures of
// one line each stacked over and under it in its column (the nearest each
// way, within three of its lines) end where it does ('R') or share its
// middle ('C') while none starts where it does; 0 otherwise. A figure's
// box made to its text shows nothing of its column's alignment by itself.
char columnLineAlign(const YZVPage* page, const ShownPage& view, const Galley* g, const XQDisplayRect& r, float em) {
  if (!(em > 0) || !(r.right > r.left) || !oneLine(g)) return 0;
  const float h = r.top - r.bottom;
  if (!(h > 0)) return 0;
  // The nearest box of one line above and below it whose text spans part
  // of its width.
  const Galley* near[2] = {nullptr, nullptr};
  float gap[2] = {3 * h, 3 * h};
  for (size_t i = 0; i < page->info.galleys.size(); ++i) {
    const Galley* o = page->info.galleys[i];
    if (o == g) continue;
    const XQDisplayRect& q = view.galleys[i];
    if (!(q.right > q.left) || sideBySide(q, r) || q.right <= r.left || q.left >= r.right) continue;
    const int side = q.bottom >= r.top - 0.25f * h ? 0 : q.top <= r.bottom + 0.25f * h ? 1 : -1;
    if (side < 0) continue;
    const float d = side == 0 ? q.bottom - r.top : r.bottom - q.top;
    if (d < gap[side]) {
      gap[side] = d;
      near[side] = oneLine(o) ? o : nullptr;
      if (!oneLine(o)) gap[side] = -1e30f;  // a paragraph there: no column
    }
  }
  // Compared by their glyphs: a box's extent may take in a blank after them.
  float own_left = 0, own_right = 0;
  if (!inkAcross(page, g, &own_left, &own_right)) return 0;
  int right = 0, middle = 0, alike = 0;
  for (const Galley* o : near) {
    float left = 0, end = 0;
    if (!o || !inkAcross(page, o, &left, &end)) continue;
    // A line of the same width tells nothing by its edges, but a column of
    // amounts of one width with their decimals under each other (prices on
    // a till's slip in a font of one width) is set so that the decimals
    // stay under each other as their widths change: flush right.
    if (std::fabs((end - left) - (own_right - own_left)) < 0.25f * em) {
      if (std::fabs(left - own_left) < 0.5f && std::fabs(end - own_right) < 0.5f && decimalFigure(o)) ++alike;
      continue;
    }
    if (std::fabs(left - own_left) < 0.5f) return 0;
    if (std::fabs(end - own_right) < 0.5f) ++right;
    if (std::fabs((left + end) / 2 - (own_left + own_right) / 2) < 0.5f) ++middle;
  }
  if (right > 0 && middle == 0) return 'R';
  if (middle > 0 && right == 0) return 'C';
  if (right == 0 && middle == 0 && alike > 0 && decimalFigure(g)) {
    // A column of them, three at least: two figures of one width over
    // each other tell nothing of their column.
    int mates = 0;
    for (size_t i = 0; i < page->info.galleys.size() && mates < 2; ++i) {
      const Galley* o = page->info.galleys[i];
      float left = 0, end = 0;
      if (o == g || !oneLine(o) || sideBySide(view.galleys[i], r) || !inkAcross(page, o, &left, &end)) continue;
      if (std::fabs(left - own_left) < 0.5f && std::fabs(end - own_right) < 0.5f && decimalFigure(o)) ++mates;
    }
    if (mates >= 2) return 'R';
  }
  return 0;
}

// How a line alone was set within what it stands in when the page's
// column tells nothing: a picture it is printed over (a caption across a
// photograph), or a ruled line right under or over it reaching past both
// its ends (the foot of a table's merged cell, a sheet's gridline). 'C'
// when its middle is that thing's within a point and it keeps well clear
// of both its ends (a line set from the left stands a padding from the
// left end, not about the middle); 0 otherwise. `from` and `to` receive
// the thing's inner sides.
char spannedLineAlign(const YZVPage* page, const ShownPage& view, const Galley* g, const XQDisplayRect& r, float em,
                      float* from, float* to) {
  if (!(em > 0) || !(r.right > r.left) || !oneLine(g)) return 0;
  const float h = r.top - r.bottom, mid = (r.left + r.right) / 2;
  if (!(h > 0)) return 0;
  // Text beside it on its height within that thing stands in a row of
  // cells or columns: its place tells of those, not of the thing.
  const auto centredIn = [&](const XQDisplayRect& q, float clear) {
    if (!(std::fabs((q.left + q.right) / 2 - mid) < 1.0f && r.left - q.left > clear && q.right - r.right > clear)) {
      return false;
    }
    for (size_t i = 0; i < page->info.galleys.size(); ++i) {
      const XQDisplayRect& o = view.galleys[i];
      if (page->info.galleys[i] != g && sideBySide(o, r) && o.right > q.left && o.left < q.right) return false;
    }
    return true;
  };
  const auto take = [&](const XQDisplayRect& q, float pad) {
    *from = q.left + pad;
    *to = q.right - pad;
    return 'C';
  };
  for (const auto& pic : page->pictures) {
    if (!pic || pic->areaKind != 0) continue;
    const YzvRect& v = pic->visibleRect;
    const XQDisplayRect q = xqPageRectToDisplay(page->engine, XQRect{v.top, v.left, v.bottom, v.right});
    const float ymid = (r.top + r.bottom) / 2;
    if (ymid <= q.bottom || ymid >= q.top || q.left > r.left || q.right < r.right) continue;
    if (centredIn(q, em)) return take(q, 0.5f * em);
  }
  // The nearest rule under its foot, or over its head, within a line of
  // it: the one right under a cell's text is the cell's.
  const XQDisplayRect* rule = nullptr;
  float gap = h;
  for (const XQDisplayRect& q : view.horizontal) {
    if (!(q.right - q.left > r.right - r.left)) continue;
    const float d = std::min(std::fabs(r.bottom - q.top), std::fabs(q.bottom - r.top));
    if (d < gap) {
      gap = d;
      rule = &q;
    }
  }
  if (rule && centredIn(*rule, 2 * em)) return take(*rule, 2);
  return 0;
}

// Whether the galley was read back from the record of a box the engine
// wrote with lines held past its foot: its frame is the one written.
bool heldAtStoredFoot(YZVPage* page, XQGalley* g) {
  if (!g || !g->fromDict || g->id <= 0) return false;
  SDF::Obj* record = xqTLGalleyStoredDict(xqPageGetDoc(page->engine), g->id);
  SDF::Obj* overset = record ? xqDictFind(record, "Overset") : nullptr;
  return overset && xqObjIsKind(overset, 4) && xqObjGetBool(overset);
}

// A box with a ruled line right above it and one right below, both across
// its width, is a table's cell: its frame ends at the rule below (not
// under its text's foot), and the frame's foot in the page as shown, or
// the box's own when it has no such rules. The rules start where its
// lines do: at its right for lines that run leftwards (drawn mirrored),
// whose frame reaches on past the rules' far ends to the column's edge.
bool ruledCellFoot(const ShownPage& view, const XQDisplayRect& box, bool from_right, float* foot) {
  const float h = box.top - box.bottom;
  const float reach = std::min(box.right - box.left, 24.0f);
  bool above = false, below = false;
  float rule_below = box.bottom;
  for (const XQDisplayRect& q : view.horizontal) {
    if (from_right ? (q.right < box.right - 2 || q.left > box.right - reach)
                   : (q.left > box.left + 2 || q.right < box.left + reach)) {
      continue;
    }
    if (q.bottom >= box.top - 1 && q.bottom - box.top <= h) above = true;
    if (q.top <= box.bottom + 1 && box.bottom - q.top <= h && (!below || q.top > rule_below)) {
      below = true;
      rule_below = q.top;
    }
  }
  if (!above || !below) return false;
  // Text that already dips under the rule keeps its own foot.
  *foot = std::min(box.bottom, rule_below + 0.25f);
  return true;
}

// The inner sides of the table cell a box's text stands in: the nearest
// ruled lines beside the text on its left and on its right, each kept
// clear by as much as a frame keeps from a rule. False unless both stand
// there, ruled lines across the cell close it above and below, and no
// other text stands beside this one between them (a form's row of
// fields, the page's frame around a column).
bool ruledCellSides(const YZVPage* page, const ShownPage& view, const Galley* g, float* left, float* right) {
  const XQDisplayRect r = xqPageRectToDisplay(page->engine, XQRect{g->item.rect.top, g->item.rect.left,
                                                                    g->item.rect.bottom, g->item.rect.right});
  bool has_left = false, has_right = false;
  const auto side = [&](const XQDisplayRect& q) {
    if (q.left >= r.right && (!has_right || q.left < *right)) {
      *right = q.left;
      has_right = true;
    }
    if (q.right <= r.left && (!has_left || q.right > *left)) {
      *left = q.right;
      has_left = true;
    }
  };
  // A drawn line short of a rule bounds the cell only where it runs the
  // text's whole height.
  for (const XQDisplayRect& q : view.sides) {
    if (q.bottom <= r.bottom + 0.5f && q.top >= r.top - 0.5f) side(q);
  }
  for (const XQDisplayRect& q : view.vertical) {
    if (q.bottom < r.top && r.bottom < q.top) side(q);
  }
  // A cell at a table's border drawn as one stroked rectangle round the
  // text has a rule on its inner side only: the rectangle's side is its
  // outer one. Text in a box of its own with no rule beside it (a class
  // of a diagram, a form's field) is in no cell.
  if (has_left != has_right) {
    for (const XQDisplayRect& q : view.frames) {
      if (q.bottom > r.bottom + 0.5f || q.top < r.top - 0.5f || q.left > r.left || q.right < r.right) continue;
      side(has_left ? XQDisplayRect{q.top, q.right, q.bottom, q.right} : XQDisplayRect{q.top, q.left, q.bottom, q.left});
    }
  }
  if (!has_left || !has_right) return false;
  bool above = false, below = false;
  for (const XQDisplayRect& q : view.horizontal) {
    if (q.left > *left + 1 || q.right < *right - 1) continue;
    above = above || q.bottom >= r.top - 1;
    below = below || q.top <= r.bottom + 1;
  }
  if (!above || !below) return false;
  // Text in a drawn box of its own inside these rules (a class of a
  // diagram within the diagram's frame) keeps to that box's sides.
  if (const XQDisplayRect* q = holdingFrame(view, r)) {
    *left = std::max(*left, q->left);
    *right = std::min(*right, q->right);
  }
  // The text of the rows above and below, which reaches a little into
  // this one's, stands in other cells; text to its right that reaches
  // into its line at all stands in this one.
  for (size_t i = 0; i < page->info.galleys.size(); ++i) {
    if (page->info.galleys[i] == g) continue;
    const XQDisplayRect& q = view.galleys[i];
    const bool right_of = q.left >= r.right && q.bottom < r.top && r.bottom < q.top;
    if ((sideBySide(q, r) || right_of) && q.right > *left && q.left < *right) return false;
  }
  *left += 2;
  *right -= 2;
  return true;
}

// The text of a ruled table cell wraps only where its next word would not
// fit between the cell's rules: a line that leaves room in its cell for
// the next line's first word, and an em to spare for the cell's padding,
// ends where the cell's author broke it. A cell of a subject line and a
// room line read as one paragraph where the two lines' middles lined up
// and as two where their widths were alike; a longer text then wrapped
// the joined lines anew. Such a break before a line that opens as a
// paragraph does (not in lower case) ends a paragraph. A box an earlier
// session wrote, and tagged text, carry their own marks.
void splitCellParagraphs(YZVPage* page, const ShownPage& view, Galley* g) {
  if (g->paraCount <= 0 || !levelAcross(page, g)) return;
  float left = 0, right = 0;
  if (!ruledCellSides(page, view, g, &left, &right) || !(right > left)) return;
  const auto shown = [&](const WordRun* r) {
    const YzvRect q = wordRunRect(r);
    return xqPageRectToDisplay(page->engine, XQRect{q.top, q.left, q.bottom, q.right});
  };
  const uint32_t odd = kRunVerticalA | kRunVerticalB | kRunDropCap | kRunRemoved;
  for (int s = 0; s < g->paraCount; ++s) {
    for (WordRun* r = g->paras[size_t(s)]; r && r->next; r = r->next) {
      WordRun* n = r->next;
      if (((r->flags | n->flags) & odd) || r->fragments.empty() || n->fragments.empty()) continue;
      if (writtenGalleyOf(page, r->fragments.back()) || writtenGalleyOf(page, n->fragments.front())) continue;
      const TextFragment* opening = n->fragments.front();
      if (page->doc->tagged && opening->element && opening->element->structItem) continue;
      if (wordRunIsBlank(r) || wordRunIsBlank(n)) continue;
      const XQDisplayRect P = shown(r), N = shown(n);
      const float em = std::min(P.top - P.bottom, N.top - N.bottom);
      const float h = 1.2f * wordRunFirstWordWidth(n);
      if (!(em > 0) || !(h > 0)) continue;
      // The room the line leaves where its next word would go: beside it
      // either way when it stands about the cell's middle, past its end
      // when the lines start alike, before its start when they end alike,
      // else (set about their middle) beside it either way.
      const bool about_middle = std::fabs((P.left - left) - (right - P.right)) < 0.25f * em;
      float room = (right - left) - (P.right - P.left);
      if (!about_middle && std::fabs(P.left - N.left) < 0.5f) {
        room = right - P.right;
      } else if (!about_middle && std::fabs(P.right - N.right) < 0.5f) {
        room = P.left - left;
      }
      if (!(room > h + em)) continue;
      if (textStartsLower(n->text)) continue;
      // An item's line pushed in by spaces under its text goes on with it.
      if (wordRunGoesOnSpacedItem(g->paras[size_t(s)], r, n)) continue;
      n->flags = (n->flags | kRunParaStart) & ~uint32_t(kRunLineBreak);
      if (!galleyInsertParaAfter(page, g, s, r)) return;
      break;
    }
  }
}

// The text ends on a full stop, a question or an exclamation mark, a
// closing quote or bracket after it aside: the end of a sentence of
// prose, not of a line of code or a diagram's label.
bool endsOnFullStop(const std::u16string& t) {
  size_t end = t.size();
  while (end > 0 && (t[end - 1] <= 32 || t[end - 1] == kInferredSpace || t[end - 1] == kFragmentSeparator)) --end;
  while (end > 0 && (t[end - 1] == ')' || t[end - 1] == '"' || t[end - 1] == 0x201D || t[end - 1] == 0x2019)) --end;
  return end > 0 && (t[end - 1] == '.' || t[end - 1] == '?' || t[end - 1] == '!' || t[end - 1] == 0x3002);
}

// The text opens with a lower-case letter of a script with capitals: a
// line opening in Arabic or Hebrew may open a sentence.
bool opensInLowerCase(const std::u16string& t) {
  for (char16_t u : t) {
    if (u <= 32 || u == kInferredSpace || u == kFragmentSeparator) continue;
    return yzvIsLowerLetter(u) && yzvToUpper(u) != u;
  }
  return false;
}

// Lines each set about the middle of the page's text column (its left
// read from the other text on the page, its right mirroring it), with
// nothing beside them in that column and no drawing across their rows (a
// figure a label is centred in): the column's sides, and true.
bool centredInColumn(const YZVPage* page, const ShownPage& view, const Galley* g, const std::vector<XQDisplayRect>& at,
                     float em, float* column_left, float* column_right) {
  if (at.size() < 2 || !(em > 0) || !g->paras[0] || g->paras[0]->fragments.empty()) return false;
  // The rows' middles: a rule or a drawing reaching a little into the
  // ascent of the first line or the descent of the last stands apart.
  float top = -1e30f, bottom = 1e30f, left = 1e30f, right = -1e30f;
  for (const XQDisplayRect& q : at) {
    top = std::max(top, q.top - 0.25f * em);
    bottom = std::min(bottom, q.bottom + 0.25f * em);
    left = std::min(left, q.left);
    right = std::max(right, q.right);
  }
  float from = left;
  int others = 0;
  for (size_t i = 0; i < page->info.galleys.size(); ++i) {
    if (page->info.galleys[i] == g) continue;
    const XQDisplayRect& q = view.galleys[i];
    if (!(q.right > q.left)) continue;
    if (q.bottom < top && bottom < q.top) return false;
    from = std::min(from, q.left);
    ++others;
  }
  if (others < 2 || from < view.box.left) return false;
  float to = view.box.right - (from - view.box.left);
  // A clip the text is drawn in bounds its room too: grown past it, the
  // text is cut off.
  if (const TextFragment* f = g->paras[0]->fragments.front(); f && f->element) {
    constexpr int kGroupsRead = 64;
    int walked = 0;
    for (const XQVisual* up = f->element->header.group; up && walked < kGroupsRead; up = up->group, ++walked) {
      if (reinterpret_cast<const XQGroupVisual*>(up)->kind != kXQGroupClip) continue;
      const XQDisplayRect c =
          xqPageRectToDisplay(page->engine, XQRect{up->bbox.top, up->bbox.left, up->bbox.bottom, up->bbox.right});
      from = std::max(from, std::min(c.left, c.right));
      to = std::min(to, std::max(c.left, c.right));
    }
  }
  if (!(to - from > right - left + 2 * em) || left - from < em || to - right < em) return false;
  const float axis = (from + to) / 2;
  for (const XQDisplayRect& q : at) {
    if (std::fabs((q.left + q.right) / 2 - axis) > 0.25f * em) return false;
  }
  for (const XQDisplayRect& q : view.vertical) {
    if (q.bottom < top && bottom < q.top && q.right > from && q.left < to) return false;
  }
  for (const XQDisplayRect& q : view.frames) {
    if (q.bottom < top && bottom < q.top && q.right > from && q.left < to) return false;
  }
  // Drawn things across the rows: a page of very many is not walked.
  constexpr int kDrawnRead = 20000;
  int drawn = 0;
  if (page->engine) {
    for (XQVisual* v = xqPageFirstVisual(page->engine); v; v = xqVisNextInOrder(v)) {
      if (v->hidden || (v->type != XQ_VIS_PATH && v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE)) continue;
      if (++drawn > kDrawnRead) return false;
      const XQDisplayRect q =
          xqPageRectToDisplay(page->engine, XQRect{v->bbox.top, v->bbox.left, v->bbox.bottom, v->bbox.right});
      const float qt = std::max(q.top, q.bottom), qb = std::min(q.top, q.bottom);
      const float ql = std::min(q.left, q.right), qr = std::max(q.left, q.right);
      // One across the whole column (a page's background, a band) is no
      // figure narrower than the column.
      if (ql <= from && qr >= to) continue;
      if (qb < top && bottom < qt && qr > from && ql < to) return false;
    }
  }
  *column_left = from;
  *column_right = to;
  return true;
}

// A line ending a sentence, the widest of its box, before a line that
// opens in capitals from the same start: read on the page, the box was
// as wide as that line, so that no room was left after it for the next
// line's first word, and the two sentences read as one paragraph wrapped
// there (a short paragraph over another, with no space between them).
// Where the box stands in a far wider room (its frame, short of the
// column's other text from the same start and of any drawing beside the
// line) and no other line of it was wrapped near that width, nothing set
// that measure but the line itself: its author ended the paragraph there,
// and an edit or an export keeps them apart. Lines wrapped to a narrow
// column fill it, and keep their reading.
void partSentencesShortOfRoom(YZVPage* page, const ShownPage& view, Galley* g) {
  const uint32_t odd = kRunVerticalA | kRunVerticalB | kRunDropCap | kRunRemoved;
  const auto shown = [&](const WordRun* r) {
    const YzvRect q = wordRunRect(r);
    return xqPageRectToDisplay(page->engine, XQRect{q.top, q.left, q.bottom, q.right});
  };
  const auto plain = [&](const WordRun* r) {
    return !(r->flags & odd) && !r->fragments.empty() && !wordRunIsBlank(r) &&
           !writtenGalleyOf(page, r->fragments.front()) &&
           !(page->doc->tagged && r->fragments.front()->element && r->fragments.front()->element->structItem);
  };
  // The line that sets the box's width, and whether another line wrapped
  // at about that width: one going on in the line after it whose first
  // word would not have fitted before the widest line's end.
  const WordRun* widest = nullptr;
  float widest_right = -1e30f;
  for (int s = 0; s < g->paraCount; ++s) {
    for (const WordRun* r = g->paras[size_t(s)]; r; r = r->next) {
      if (r->fragments.empty()) continue;
      const XQDisplayRect d = shown(r);
      if (d.right > widest_right) {
        widest_right = d.right;
        widest = r;
      }
    }
  }
  if (!widest || !widest->next || !plain(widest)) return;
  WordRun* n = widest->next;
  if ((n->flags & (kRunLineBreak | kRunParaStart)) || !plain(n)) return;
  const XQDisplayRect P = shown(widest), N = shown(n);
  const float em = std::min(P.top - P.bottom, N.top - N.bottom);
  const float h = wordRunFirstWordWidth(n);
  if (!(em > 0) || !(h > 0) || std::fabs(P.left - N.left) >= 0.5f) return;
  if (!endsOnFullStop(widest->text) || !textEndsSentence(widest->text)) return;
  char16_t opening = 0;
  for (char16_t u : n->text) {
    if (u <= 32 || u == kInferredSpace || u == kFragmentSeparator) continue;
    opening = u;
    break;
  }
  if (!(opening && yzvIsUpperLetter(opening) && !yzvIsLowerLetter(opening))) return;
  for (int s = 0; s < g->paraCount; ++s) {
    for (const WordRun* r = g->paras[size_t(s)]; r && r->next; r = r->next) {
      const WordRun* after = r->next;
      if (r == widest || r->fragments.empty() || after->fragments.empty()) continue;
      if (after->flags & (kRunLineBreak | kRunParaStart)) continue;
      const float word = wordRunFirstWordWidth(after);
      if (!(word > 0) || shown(r).right + 0.25f * em + word > widest_right - 0.5f) return;
    }
  }
  // A line of a few words is an address's or a label's, whose breaks the
  // pass below keeps as such. Words are parted by the spaces the file
  // holds: a word may be drawn in pieces (a scan's text, letter by letter).
  int words = 0;
  bool in_word = false;
  for (char16_t u : widest->text) {
    if (u == kFragmentSeparator || u == kInferredSpace) continue;
    const bool gap = u <= 32;
    words += !gap && !in_word ? 1 : 0;
    in_word = !gap;
  }
  if (words < 6) return;
  // The room is the frame's, unless other text from the same start (the
  // page's other paragraphs of its column) ends about the line's end or
  // short of the frame: that column's measure is the room.
  float right = frameRight(page, view, g);
  const float left = frameLeft(page, view, g);
  for (size_t i = 0; i < page->info.galleys.size(); ++i) {
    if (page->info.galleys[i] == g) continue;
    const XQDisplayRect& q = view.galleys[i];
    if (!(q.right > q.left) || std::fabs(q.left - P.left) >= em || q.right < P.right - (h + 2 * em)) continue;
    right = std::min(right, q.right);
  }
  // A drawing beside the line (a form's shaded field, a picture) ends its
  // room: a page with very many is not walked.
  constexpr int kDrawnRead = 20000;
  int drawn = 0;
  if (page->engine) {
    for (XQVisual* v = xqPageFirstVisual(page->engine); v; v = xqVisNextInOrder(v)) {
      if (v->hidden || (v->type != XQ_VIS_PATH && v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE)) continue;
      if (++drawn > kDrawnRead) return;
      const XQDisplayRect q =
          xqPageRectToDisplay(page->engine, XQRect{v->bbox.top, v->bbox.left, v->bbox.bottom, v->bbox.right});
      const float qt = std::max(q.top, q.bottom), qb = std::min(q.top, q.bottom);
      const float ql = std::min(q.left, q.right), qr = std::max(q.left, q.right);
      if (!(qb < P.top && P.bottom < qt) || ql <= P.left) continue;
      if (qr > P.right) right = std::min(right, std::max(ql, P.right));
    }
  }
  // The line fills at most three quarters of that room, and had room for
  // the next line's first word and more.
  if (!(right - P.right > h + 2 * em) || !(P.right - P.left <= 0.75f * (right - P.left)) ||
      !(right - left >= (P.right - P.left) + 4 * em)) {
    return;
  }
  for (int s = 0; s < g->paraCount; ++s) {
    for (WordRun* r = g->paras[size_t(s)]; r; r = r->next) {
      if (r != widest) continue;
      n->flags = (n->flags | kRunParaStart) & ~uint32_t(kRunLineBreak);
      galleyInsertParaAfter(page, g, s, r);
      return;
    }
  }
}

// A block of short lines far narrower than the room it stands in (an
// address, a label, a dateline set flush right) was broken by its writer,
// not by a measure: read as wrapped at its widest line, an edit wrapped
// the lines anew ("E. Carter 7 / Orchard Close") and an export joined them
// into one sentence. Such a block's measure is its room, up to the next
// text, a rule or the margin, and a line that had room there for the next
// line's first word ends in a break. A block that reads as wrapped at its
// widest line (each line too long to have taken the next one's first
// word) keeps its reading unless it is set flush right: a narrow column
// beside white space, a label centred in its figure. A box an earlier
// session wrote, and tagged text, carry their own marks.
void keepWritersLineBreaks(YZVPage* page, const ShownPage& view, Galley* g) {
  // Read on the page unturned only: the room of lines turned on it, or
  // shown turned by its /Rotate, is measured in their own frame.
  if (g->paraCount <= 0 || !g->paras[0] || oneLine(g) || xqPageGetQuadrant(page->engine) != 0) return;
  const YzvQuad& q = g->paras[0]->quad;
  // Lines drawn mirrored (left to right, or top to bottom) are read in
  // their own frame, mirrored back: their starts, ends and the room past
  // them as upright lines have theirs. Left out, a mirrored block's
  // writer's breaks were read as wraps and its lines joined.
  const char mirror = frameMirrored(q);
  if ((!mirror && !(std::fabs(quadAngle(q)) < 0.01f)) || frameTurnedHalfRound(q) || frameQuarterTurned(q) ||
      frameMirroredSideways(q)) {
    return;
  }
  if (!mirror) partSentencesShortOfRoom(page, view, g);
  const auto shown_on_page = [&](const WordRun* r) {
    const YzvRect q = wordRunRect(r);
    return xqPageRectToDisplay(page->engine, XQRect{q.top, q.left, q.bottom, q.right});
  };
  const auto shown = [&](const WordRun* r) {
    const XQDisplayRect d = shown_on_page(r);
    if (mirror == 'x') return XQDisplayRect{d.top, -d.right, d.bottom, -d.left};
    if (mirror == 'y') return XQDisplayRect{-d.bottom, d.left, -d.top, d.right};
    return d;
  };
  const uint32_t odd = kRunVerticalA | kRunVerticalB | kRunDropCap | kRunRemoved;
  float left = -1e30f, right = 1e30f;
  bool framed = false;
  for (int s = 0; s < g->paraCount; ++s) {
    std::vector<WordRun*> lines;
    bool plain = true;
    for (WordRun* r = g->paras[size_t(s)]; r && plain; r = r->next) {
      if (r->flags & kRunRemoved) continue;
      plain = !(r->flags & odd) && !r->fragments.empty() && !wordRunIsBlank(r) &&
              !writtenGalleyOf(page, r->fragments.front()) &&
              !(page->doc->tagged && r->fragments.front()->element && r->fragments.front()->element->structItem);
      lines.push_back(r);
    }
    if (!plain || lines.size() < 2) continue;
    // Lines of a few words each: longer ones are a paragraph's, whose
    // short lines the reading of its page has weighed already.
    bool short_lines = true;
    for (const WordRun* r : lines) {
      int words = 0;
      bool in_word = false;
      for (char16_t u : r->text) {
        const bool gap = u <= 32 || u == kInferredSpace || u == kFragmentSeparator;
        words += !gap && !in_word ? 1 : 0;
        in_word = !gap;
      }
      short_lines = short_lines && words <= 5;
    }
    // Three lines at least, each but the last ending a sentence before
    // one that opens in capitals: sentences set one to a line (short
    // paragraphs with no space between them), however long the lines, as
    // long as the block is far narrower than its room.
    bool sentences = lines.size() >= 3;
    for (size_t k = 0; k + 1 < lines.size() && sentences; ++k) {
      sentences = (lines[k + 1]->flags & (kRunLineBreak | kRunParaStart)) ||
                  (endsOnFullStop(lines[k]->text) && textEndsSentence(lines[k]->text) &&
                   !opensInLowerCase(lines[k + 1]->text));
    }
    if (!short_lines && !sentences) continue;
    std::vector<XQDisplayRect> at;
    float widest = 0, em = 1e30f;
    bool same_start = true, same_end = true;
    for (const WordRun* r : lines) {
      at.push_back(shown(r));
      widest = std::max(widest, at.back().right - at.back().left);
      em = std::min(em, at.back().top - at.back().bottom);
      same_start = same_start && std::fabs(at.back().left - at.front().left) < 0.5f;
      same_end = same_end && std::fabs(at.back().right - at.front().right) < 0.5f;
    }
    if (!(em > 0) || !(widest > 0)) continue;
    const bool flush_right = same_end && !same_start;
    if (!framed) {
      right = frameRight(page, view, g);
      left = frameLeft(page, view, g);
      // Mirrored left to right, the lines grow towards the page's left.
      if (mirror == 'x') {
        const float was_left = left;
        left = -right;
        right = -was_left;
      }
      framed = true;
    }
    // Lines set about one middle, that of the page's text column, were
    // centred in that column: their measure is the column's, not their
    // widest line's (a heading and its sub-heading). A label centred in a
    // figure drawn about it keeps its wrap.
    float column_left = 0, column_right = 0;
    std::vector<XQDisplayRect> on_page;
    if (mirror) {
      for (const WordRun* r : lines) on_page.push_back(shown_on_page(r));
    }
    const bool centred = !same_start && !same_end && short_lines &&
                         centredInColumn(page, view, g, mirror ? on_page : at, em, &column_left, &column_right);
    if (centred && mirror == 'x') {
      const float was_left = column_left;
      column_left = -column_right;
      column_right = -was_left;
    }
    if (sentences && !centred && !(right - left >= 1.5f * widest + 2 * em)) continue;
    if (!centred && !(right - left >= widest + 2 * em)) continue;
    // The space a line leaves before the next line's word: a setter of
    // proportional type leaves up to an em free rather than set a word
    // that goes on a sentence there, a quarter of one otherwise.
    const auto slack = [&](size_t k) {
      const std::u16string& t = lines[k]->text;
      size_t end = t.size();
      while (end > 0 && (t[end - 1] <= 32 || t[end - 1] == kInferredSpace || t[end - 1] == kFragmentSeparator)) --end;
      const char16_t last = end > 0 ? t[end - 1] : 0;
      const bool goes_on = yzvIsAlpha(last) || last == ',' || last == ';' || last == ')' || last == ']';
      return goes_on && textStartsLower(lines[k + 1]->text) ? em : 0.25f * em;
    };
    // Wrapped at its widest line: no line but the last could have taken
    // the next one's first word within that width, breaks read already
    // aside.
    bool wrapped = true;
    for (size_t k = 0; k + 1 < lines.size() && wrapped; ++k) {
      const float next = wordRunFirstWordWidth(lines[k + 1]);
      if (lines[k + 1]->flags & (kRunLineBreak | kRunParaStart)) continue;
      wrapped = !(next > 0) || (at[k].right - at[k].left) + slack(k) + next > widest;
    }
    // Lines wrapped at their widest set from the left are a column's, and
    // centred ones a label's wrapped in its figure; set flush right, as
    // narrow against a far wider room, they are a dateline's.
    const bool all = !wrapped || sentences || centred || (flush_right && right - left >= 1.5f * widest + 2 * em);
    // A line set at another size than the one before (a name over its
    // address, a heading over its sub-heading) opens anew whatever the
    // other lines' reading and the room left: text wrapped from one line
    // to the next keeps its size.
    const auto resized = [&](size_t k) {
      // The sizes either side of the line's end.
      const float a = lines[k]->fragments.back()->fontSize, b = lines[k + 1]->fragments.front()->fontSize;
      const float ha = at[k].top - at[k].bottom, hb = at[k + 1].top - at[k + 1].bottom;
      if (!(a > 0) || !(b > 0) || !(ha > 0) || !(hb > 0)) return false;
      // Smaller type reaching into the line's height is its index or its
      // exponent, not a line of its own.
      if (at[k + 1].top > at[k].bottom + 0.25f * std::min(ha, hb)) return false;
      return (a > 1.2f * b && ha > 1.15f * hb) || (b > 1.2f * a && hb > 1.15f * ha);
    };
    bool any_resized = false;
    for (size_t k = 0; k + 1 < lines.size() && !any_resized; ++k) any_resized = resized(k);
    if (!all && !any_resized) continue;
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      WordRun* n = lines[k + 1];
      if (n->flags & (kRunLineBreak | kRunParaStart)) continue;
      if (!all && !resized(k)) continue;
      const XQDisplayRect& P = at[k];
      const XQDisplayRect& N = at[k + 1];
      const float h = wordRunFirstWordWidth(n);
      if (!(h > 0)) continue;
      // The room where the next word would go: past the line's end when
      // the lines start alike, before its start when they end alike, else
      // (set about their middle) beside it either way.
      float room = (right - left) - (P.right - P.left);
      if (centred) {
        room = (column_right - column_left) - (P.right - P.left);
      } else if (std::fabs(P.left - N.left) < 0.5f) {
        room = right - P.right;
      } else if (std::fabs(P.right - N.right) < 0.5f) {
        room = P.left - left;
      }
      if (!(room > h + slack(k)) && !resized(k)) continue;
      // A word hyphenated across the two lines was wrapped.
      const std::u16string& t = lines[k]->text;
      size_t end = t.size();
      while (end > 0 && (t[end - 1] <= 32 || t[end - 1] == kInferredSpace || t[end - 1] == kFragmentSeparator)) --end;
      const char16_t last = end > 0 ? t[end - 1] : 0;
      if ((last == '-' || last == 0xAD || last == 0x2010) && textStartsLower(n->text)) continue;
      n->flags |= kRunLineBreak;
    }
  }
}

// Whether a line's text in a ruled cell stands at the cell's left: not
// about its middle nor flush with its right, as the reflow reads a cell's
// alignment (xqTLAlignInCell). `from_right`: at its right, for a line
// that reads leftwards as shown (drawn mirrored), its start there.
bool setFromCellLeft(const YZVPage* page, const Galley* g, XQTextLine* first, float cell_left, float cell_right,
                     bool from_right = false) {
  const XQDisplayRect r = xqPageRectToDisplay(page->engine, XQRect{g->item.rect.top, g->item.rect.left,
                                                                    g->item.rect.bottom, g->item.rect.right});
  const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
  float before = r.left - cell_left, after = cell_right - r.right;
  if (from_right) std::swap(before, after);
  if (!(em > 0) || !(r.right > r.left)) return false;
  if (std::fabs(before - after) < 0.25f * em && std::min(before, after) > em) return false;
  if (after >= -0.5f && after <= em && before > after + 2 * em) return false;
  return before < after;
}

// Where a box's lines stand across the way they read: as shown, or for
// lines shown upside down, which the reflow sets turned upright, reflected
// about their box's middle. Read as shown, each such line ended where it
// starts, at the box's edge, and a line alone read as flush right with the
// others there, moving its start at every edit. The box's lines tell,
// whatever its paragraphs: the chain the reflow turns runs on past the
// box, and a box of list items or form labels, one line each, is turned
// with the rest of it.
struct LinesAcross {
  bool reflected = false;
  float twiceMiddle = 0;
  static LinesAcross Of(XQTextLine* first, XQGalley* g) {
    LinesAcross a;
    if (!first || !g || !first->page) return a;
    bool any = false;
    size_t guard = 0;
    XQGalleyLineCursor in_box(g);
    for (XQTextLine* l = first; l && in_box.Has(l) && guard++ < size_t(kXQMaxGalleyLines); l = l->next) {
      if (l->count == 0 || xqTLLineIsBlank(l)) continue;
      XQShownAxes s;
      if (xqTLLineIsVertical(l) || !xqTLShownGlyphAxes(l, &s)) return a;
      const bool level = std::fabs(s.bx) < 1e-3f * std::fabs(s.ax) && std::fabs(s.ay) < 1e-3f * std::fabs(s.by);
      if (!level || !(s.ax < 0) || !(s.by < 0)) return a;
      any = true;
    }
    const XQDisplayRect frame = xqPageRectToDisplay(first->page, g->group.header.bbox);
    const float twice = frame.left + frame.right;
    if (any && std::isfinite(twice)) {
      a.reflected = true;
      a.twiceMiddle = twice;
    }
    return a;
  }
  template <class Rect>
  Rect Of(const Rect& r) const {
    if (!reflected) return r;
    Rect o = r;
    o.left = twiceMiddle - r.right;
    o.right = twiceMiddle - r.left;
    return o;
  }
};

// A paragraph of one line among a box's others that ends at the page's
// margin mirroring the left one the box's text starts at, while it starts
// well in from there and where no other line of the box starts (a closing
// line, a date set flush right in a box of paragraphs): 'R'; 0 otherwise,
// and with no page box.
char flushWithMargin(XQTextLine* first, XQGalley* g, XQTextLine* q, const XQDisplayRect* shown_page_box,
                     const LinesAcross& across) {
  const float em = q->fontSize > 0 ? q->fontSize : xqTLGetFontSize(q);
  if (!shown_page_box || !(em > 0) || q->count == 0 || !(q->bbox.right > q->bbox.left)) return 0;
  const XQDisplayRect page_box = across.Of(*shown_page_box);
  const auto own = across.Of(q->bbox);
  // Most lines end short of the page's middle or start at the box's left:
  // the box's other lines are walked only for the rest.
  if (own.right <= (page_box.left + page_box.right) / 2 || own.left - page_box.left <= 2 * em) return 0;
  float text_left = own.left;
  int others = 0;
  size_t guard = 0;
  XQGalleyLineCursor in_box(g);
  for (XQTextLine* l = first; l && in_box.Has(l) && guard++ < size_t(kXQMaxGalleyLines); l = l->next) {
    if (l == q || l->count == 0 || xqTLLineIsBlank(l)) continue;
    const auto other = across.Of(l->bbox);
    if (std::fabs(other.left - own.left) < 0.5f) return 0;
    text_left = std::min(text_left, other.left);
    ++others;
  }
  if (others < 2 || !(own.left - text_left > 2 * em) || text_left < page_box.left) return 0;
  const float margin = page_box.right - (text_left - page_box.left);
  return std::fabs(own.right - margin) <= std::max(1.0f, 0.1f * em) ? 'R' : 0;
}

// The ends and starts of a box's lines with text, by their ends, and
// where the leftmost starts: read once for all its one-line paragraphs.
struct BoxLineEnds {
  std::vector<std::pair<float, float>> ends;  // (right, left)
  float textLeft = 0;
  bool read = false;
  void Read(XQTextLine* first, XQGalley* g, const LinesAcross& across) {
    read = true;
    size_t guard = 0;
    XQGalleyLineCursor in_box(g);
    for (XQTextLine* l = first; l && in_box.Has(l) && guard++ < size_t(kXQMaxGalleyLines); l = l->next) {
      if (l->count == 0 || xqTLLineIsBlank(l)) continue;
      const auto r = across.Of(l->bbox);
      textLeft = ends.empty() ? r.left : std::min(textLeft, r.left);
      ends.emplace_back(r.right, r.left);
    }
    std::sort(ends.begin(), ends.end());
  }
};

// A paragraph of one line of a box whose other lines, two at least, end
// where it does within a point while no two of them start alike, and
// which starts in from the box's text (a letterhead's address set
// flush right in a table's cell with no rules, a source line under a
// flush-right epigraph): 'R'; 0 otherwise. Lines that start alike as well
// are a justified block it may just fill; the widest, starting at the
// box's left, tells nothing and stays as it is.
char endsWithOthers(const BoxLineEnds& box, XQTextLine* q, const LinesAcross& across) {
  const float em = q->fontSize > 0 ? q->fontSize : xqTLGetFontSize(q);
  if (!(em > 0) || q->count == 0 || !(q->bbox.right > q->bbox.left)) return 0;
  const auto own = across.Of(q->bbox);
  if (!(own.left - box.textLeft > 1.0f)) return 0;
  // Its own line is among them, once.
  const auto from = std::lower_bound(box.ends.begin(), box.ends.end(), std::make_pair(own.right - 1.0f, -1e30f));
  std::vector<float> starts;
  for (auto it = from; it != box.ends.end() && it->first <= own.right + 1.0f; ++it) {
    for (const float x : starts) {
      if (std::fabs(x - it->second) < 0.5f) return 0;
    }
    starts.push_back(it->second);
    if (starts.size() > 64) break;
  }
  return starts.size() >= 3 ? 'R' : 0;
}

// A paragraph whose lines each end with a forced break but its last (an
// epigraph's place and date) was set to no measure: lines that happen to
// start and end alike show no alignment of their own, and read as justified
// the line after a break was set from its start. The style the engine
// stored for it, flush right or centred, holds while every line still ends
// where the first does, or keeps its middle; 0 otherwise.
char storedForcedLinesAlign(XQTextLine* q, XQTextLine* end) {
  const char now = xqTLParaGetAlign(q);
  if (end == q || (now != 'L' && !xqAlignIsJustified(now))) return 0;
  const char stored = xqTLStoredParaAlign(q);
  if (stored != 'R' && stored != 'C') return 0;
  const float em = q->fontSize > 0 ? q->fontSize : xqTLGetFontSize(q);
  if (!(em > 0) || q->count == 0) return 0;
  const auto at = [stored](const XQTextLine* l) {
    return stored == 'R' ? l->bbox.right : (l->bbox.left + l->bbox.right) / 2;
  };
  const float first_at = at(q);
  size_t guard = 0;
  for (XQTextLine* l = q; l && guard++ < size_t(kXQMaxGalleyLines); l = l->next) {
    if (l->count == 0 || (l != end && !xqTLEndsBreak(l)) || std::fabs(at(l) - first_at) > 0.25f * em) return 0;
    if (l == end) return stored;
  }
  return 0;
}

// A paragraph of one line gives the alignment pass nothing to measure but
// its neighbours; unless it stands centred it keeps to the left, so that a
// changed word does not move the words before it. One the engine wrote
// flush right or centred reads back so: its place alone showed it only
// against the frame it was set in, which the page no longer holds.
// A line alone on its height, read against the page's column
// (loneLineAlign), takes the alignment `lone` read so; one among a box's
// lines ending at the margin mirroring theirs in `page_box`
// (flushWithMargin) is flush right.
void keepSingleLinesLeft(XQTextLine* first, XQGalley* g, char lone = 0, const XQDisplayRect* page_box = nullptr) {
  size_t guard = 0;
  BoxLineEnds ends;
  XQGalleyLineCursor in_box(g);
  // Only the page's margins are read across the lines.
  const LinesAcross across = page_box ? LinesAcross::Of(first, g) : LinesAcross{};
  for (XQTextLine* q = first; q && guard++ < size_t(kXQMaxGalleyLines);) {
    XQTextLine* end = xqTLParaLastLine(q);
    char stored = end == q ? xqTLStoredParaAlign(q) : 0;
    // A style stored as flush left tells nothing the line's place does not:
    // files written by earlier builds stored a centred or flush-right line
    // alone so, and read by that style it wrapped at its old width. What the
    // page shows decides, and a line it shows nothing of keeps to the left.
    const bool stored_left = stored == 'L';
    if (stored_left) stored = 0;
    if (end == q && !stored && q == first && (!end->next || !in_box.Has(end->next))) {
      stored = lone;
      // Such a build set the shorter text of a title centred in its box
      // from the box's left: the box's place showed it centred, and its
      // text is centred about the box's middle (its frame's, grown evenly
      // about it), not about its own, which stood off to the left.
      if (stored_left && lone == 'C') {
        const XQDisplayRect frame = xqPageRectToDisplay(q->page, g->group.header.bbox);
        const float mirrored = frame.left + frame.right - q->startX;
        if (q->startX < mirrored && mirrored > q->endX && q->bbox.right <= mirrored) q->endX = mirrored;
      }
    }
    if (end == q && !stored && xqTLParaGetAlign(q) != 'C') stored = flushWithMargin(first, g, q, page_box, across);
    if (end == q && !stored && page_box && xqTLParaGetAlign(q) != 'C') {
      if (!ends.read) ends.Read(first, g, across);
      stored = endsWithOthers(ends, q, across);
    }
    if (end && end != q) stored = storedForcedLinesAlign(q, end);
    // A line that reads right to left starts at the right: read flush
    // right, ending at its box's right edge, it keeps that edge, its words
    // before the change standing where they stood.
    const bool starts_right = end == q && xqTLParaGetAlign(q) == 'R' && xqTLReadsRightToLeft(q);
    if (stored == 'R' || stored == 'C') {
      if (xqTLParaGetAlign(q) != stored) xqTLSetTextAlign(q, stored);
    } else if (end == q && xqTLParaGetAlign(q) != 'C' && !starts_right) {
      xqTLSetTextAlign(q, 'L');
    }
    if (!end || !end->next || !in_box.Has(end->next)) break;
    q = end->next;
  }
}

// The engine galley record the galley's text was written under by an
// earlier session, or null.
SDF::Obj* storedGalleyRecord(YZVPage* page, const Galley* g) {
  for (int i = 0; i < g->paraCount; ++i) {
    for (const WordRun* run = g->paras[size_t(i)]; run; run = run->next) {
      for (const TextFragment* f : run->fragments) {
        if (!f->element) continue;
        const int32_t id = f->element->galleyNumber;
        return id > 0 ? xqTLGalleyStoredDict(xqPageGetDoc(page->engine), id) : nullptr;
      }
    }
  }
  return nullptr;
}

// Whether the galley's record marks it "TextPlus" (switch 21 converts only
// those).
bool markedTextPlus(YZVPage* page, const Galley* g) {
  SDF::Obj* record = storedGalleyRecord(page, g);
  SDF::Obj* mark = record ? xqDictFind(record, "TextPlus") : nullptr;
  return mark && xqObjIsKind(mark, 4) && xqObjGetBool(mark);
}

// A line's text as yzvLineHoldsAheadWord reads it, written into room kept
// for a whole line: a page makes hundreds of them.
struct AheadText {
  std::u16string text;
  size_t size = 0;
  void Clear() { size = 0; }
  void Reserve(size_t more) {
    if (text.size() < size + more) text.resize(2 * (size + more));
  }
  void Gap() {
    Reserve(1);
    text[size++] = kYzvAheadGap;
  }
  // Adds the fragment's text; false when it is not plain: a unit beyond
  // printing ASCII, or units that are not one to one with the object's
  // glyphs (a fragment of part of an object, a glyph read as several
  // letters).
  bool Add(const TextFragment* f, const XQTextVisual* el) {
    int32_t glyphs = 0;
    const XQChar* chars = el->string->chars;
    for (int32_t k = 0, n = el->string->length; k < n; ++k) glyphs += xqTextIsGapChar(chars[k]) ? 0 : 1;
    const size_t n = f->text.size();
    Reserve(n);
    char16_t* out = text.data() + size;
    int32_t units = 0;
    bool plain = true;
    for (size_t k = 0; k < n; ++k) {
      const char16_t u = f->text[k];
      const bool inferred = u == kInferredSpace;
      units += inferred ? 0 : 1;
      plain = plain && (inferred || (u >= 0x20 && u < 0x7F));
      out[k] = inferred ? kYzvAheadGap : u;
    }
    size += n;
    return plain && units == glyphs;
  }
  char16_t Back() const { return size ? text[size - 1] : 0; }
};

bool endsOpen(char16_t last);

constexpr uint8_t kAheadOnLine = 1, kAheadInParagraph = 2;

// For each run of the galley not removed, in order, whether the word
// surely stands on the line it makes (kAheadOnLine), read as tlineFromRun
// will make it (the objects it takes, the boundaries it marks), up to the
// first such line of each paragraph (the paragraph is written again whole:
// its later lines are not read), and whether it does on a line of the
// run's paragraph (kAheadInParagraph). Runs not read are left out at the
// end.
std::vector<uint8_t> aheadLines(const Galley* g, UsedElements* used, const YzvEditAhead& ahead) {
  std::vector<uint8_t> sure;
  thread_local AheadText text;
  // Paragraphs read in a row without the word: a galley that holds it
  // rarely is not read on, its other lines taking their records.
  constexpr int kMaxParasWithout = 3;
  int without = 0;
  for (int i = 0; i < g->paraCount; ++i) {
    if (without >= kMaxParasWithout) break;
    bool any_line = false, last_ends_open = false, para_sure = false;
    const size_t para_start = sure.size();
    for (const WordRun* run = g->paras[size_t(i)]; run; run = run->next) {
      if (run->flags & kRunRemoved) continue;
      if (para_sure) {
        // Its objects are taken all the same, as the lines will take them.
        for (const TextFragment* f : run->fragments) {
          const XQTextVisual* el = f->element;
          if (el && el->string && el->string->length > 0) used->Hold(el);
        }
        sure.push_back(0);
        continue;
      }
      text.Clear();
      bool plain = true, made = false;
      const TextFragment* prev = nullptr;
      for (size_t k = 0; k < run->fragments.size(); ++k) {
        const TextFragment* f = run->fragments[k];
        const TextFragment* next = k + 1 < run->fragments.size() ? run->fragments[k + 1] : nullptr;
        const XQTextVisual* el = f->element;
        if (!el || !el->string || el->string->length <= 0 || !used->Hold(el)) {
          // Text the line does not hold here parts no word and joins none.
          text.Gap();
          continue;
        }
        made = true;
        if (prev) {
          const bool spaced = spacedAcross(prev, f, next);
          const float size = prev->fontSize > 0 ? prev->fontSize : 10.0f;
          // The line may or may not part the words there.
          if (!spaced && (prev->spaceFollows || f->rect.left - prev->rect.right > 0.12f * size)) text.Gap();
        }
        plain = text.Add(f, el) && plain;
        prev = f;
      }
      if (!made) {
        sure.push_back(0);
        continue;
      }
      const bool opens = !any_line || (run->flags & kRunLineBreak) || last_ends_open;
      const bool holds = plain && yzvLineHoldsAheadWord(text.text.data(), text.size, opens, ahead);
      sure.push_back(holds ? kAheadOnLine : 0);
      para_sure = para_sure || holds;
      any_line = true;
      last_ends_open = plain && endsOpen(text.Back());
    }
    if (para_sure) {
      for (size_t k = para_start; k < sure.size(); ++k) sure[k] |= kAheadInParagraph;
    }
    without = para_sure ? 0 : without + (any_line ? 1 : 0);
  }
  used->Release();
  return sure;
}

// Whether a word ending a line's text on `last` ends there, so that the
// next line of its paragraph starts a word: the line breaks after a
// letter, digit, punctuation or space, not after a hyphen.
bool endsOpen(char16_t u) {
  return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u' ' ||
         u == u'.' || u == u',' || u == u';' || u == u':' || u == u'!' || u == u'?' || u == u'(' || u == u')';
}

// For each line of the box from `first` on, whether the edit to come
// writes it again: the lines of every paragraph that holds a line the
// word surely stands on (`sure`, sorted), as the commit reads paragraphs.
std::vector<uint8_t> linesWrittenAgain(XQTextLine* first, const XQVisual* box, const std::vector<XQTextLine*>& sure) {
  std::vector<uint8_t> marks;
  size_t para_start = 0;
  bool para_sure = false;
  for (XQTextLine* l = first; l && l->galley == box; l = l->next) {
    marks.push_back(0);
    para_sure = para_sure || std::binary_search(sure.begin(), sure.end(), l, std::less<>());
    if (!xqTLEndsPara(l) && l->next && l->next->galley == box) continue;
    if (para_sure) std::fill(marks.begin() + std::ptrdiff_t(para_start), marks.end(), uint8_t(1));
    para_start = marks.size();
    para_sure = false;
  }
  return marks;
}

// Whether the galley's text may hold the word ahead anywhere, read more
// loosely than the find reads it: letters of either case run together
// across fragments, inferred spaces and hyphens left out, and any text
// past printing ASCII taken to hold it. False only for a box no edit of
// the word can touch.
bool galleyMayHoldAhead(const Galley* g, const YzvEditAhead& ahead) {
  const auto fold = [](char16_t u) { return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u; };
  std::u16string word;
  for (const char16_t u : ahead.word) word.push_back(fold(u));
  if (word.empty()) return true;
  thread_local std::u16string text;
  text.clear();
  for (int i = 0; i < g->paraCount; ++i) {
    for (const WordRun* run = g->paras[size_t(i)]; run; run = run->next) {
      if (run->flags & kRunRemoved) continue;
      for (const TextFragment* f : run->fragments) {
        for (const char16_t u : f->text) {
          if (u == kInferredSpace || u == u'-' || u == 0xAD) continue;
          if (u < 0x20 || u >= 0x7F) return true;
          text.push_back(fold(u));
        }
      }
    }
  }
  return text.find(word) != std::u16string::npos;
}

// Whether an earlier writing by the engine left paragraph styles on the
// page: its boxes' styles are all written again with it, read or not.
bool pageHasEngineStyles(YZVPage* page) {
  SDF::Obj* resources = xqPageGetResources(page->engine);
  return resources && xqDictGetDict(resources, "Para") != nullptr;
}

// Whether each paragraph of the galley is one line: reading such
// paragraphs adds no paragraph mark, so it makes no object (a box read
// later would otherwise shift the numbers of every object made after it).
bool oneLineParagraphs(const Galley* g) {
  for (int i = 0; i < g->paraCount; ++i) {
    int lines = 0;
    for (const WordRun* run = g->paras[size_t(i)]; run; run = run->next) {
      lines += (run->flags & kRunRemoved) ? 0 : 1;
      if (lines > 1) return false;
    }
  }
  return true;
}

// Reads the waiting box's paragraphs as buildPageTextBoxes reads those of
// any box: its frame's marks as they stood then, and its lines taken as
// read again after, the reading's own changes let go. A reading is no edit
// of a page that had none.
int finishWaiting(YZVPage* page, YzvWaitingBox& w) {
  XQGalley* g = xqTLGalleyOf(w.box);
  if (!g || g->removed || !g->firstLine) return 0;
  const bool unchanged = xqPageGetChanges(page->engine) == 0;
  const uint8_t foot = g->holdsAtFoot;
  const float cell_left = g->cellLeft, cell_right = g->cellRight;
  g->holdsAtFoot = w.holdsAtFoot;
  g->cellLeft = w.cellLeft;
  g->cellRight = w.cellRight;
  const int status = xqTLGalleyAnalyse(g);
  if (!status) keepSingleLinesLeft(w.first, g, w.loneAlign, w.level ? &w.pageBox : nullptr);
  g->holdsAtFoot = foot;
  g->cellLeft = cell_left;
  g->cellRight = cell_right;
  const bool recorded = !status && w.took && xqTLTakeAsReadIfHolds(g->firstLine, w.box, w.asRead);
  if (!status) xqTLNoteInputBreaks(g->firstLine, w.box, recorded);
  // Read as the rest of its page was: its lines wrap round the pictures
  // beside them. A box that cannot keeps its lines as read.
  if (!status && unchanged && xqGalleyApplyPictureRunaround(g, 5)) yzvErrorClear();
  if (unchanged) xqPageClearChanges(page->engine);
  return status;
}

// Whether the commit would write the box again: a line changed or moved,
// or a character marked modified.
bool boxWritten(const XQPage* engine, const XQVisual* box) {
  const XQGalley* g = xqTLGalleyOf(const_cast<XQVisual*>(box));
  int walked = 0;
  for (const XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == box && walked < kXQMaxGalleyLines;
       l = l->next, ++walked) {
    if (l->changed || l->moved || l->edited) return true;
    for (int i = 0; i < l->count; ++i) {
      if (xqPageIsModified(engine, &l->chars[i]->header)) return true;
    }
  }
  return false;
}

// Whether the box is still one of the page's: a box deleted since is not
// read.
bool pageHolds(const YZVPage* page, const XQVisual* box) {
  return std::find(page->textBoxes.begin(), page->textBoxes.end(), box) != page->textBoxes.end();
}

// A line set flush right over a line of text, ending as far as it or past
// it while starting far in from its start (a header over its page's first paragraph, a total
// over a note) was ended there by its writer, not by the measure: read as
// wrapped, a shorter text pulled the next line's words up beside it.
bool endsFlushOverLine(YZVPage* page, const XQTextLine* above, const XQTextLine* below) {
  if (!above || !below || above->count <= 0 || below->count <= 0) return false;
  // Measured the way the lines read: on a page its /Rotate shows turned,
  // lines upright on its own space run up or down it as shown.
  const int way = lineReadingWay(above);
  if (way < 0 || lineReadingWay(below) != way) return false;
  const XQDisplayRect a = way ? turnedRect(shownLineRect(above), way) : xqPageRectToDisplay(page->engine, above->bbox);
  const XQDisplayRect b = way ? turnedRect(shownLineRect(below), way) : xqPageRectToDisplay(page->engine, below->bbox);
  const float em = above->fontSize > 0 ? above->fontSize : 0;
  if (!(em > 0) || !(a.right > a.left) || !(b.right > b.left) || !(a.top > b.top)) return false;
  const float width = std::max(a.right, b.right) - b.left;
  if (!(a.left - b.left > std::max(4 * em, width / 3) && a.right >= b.right - std::max(1.5f, 0.25f * em))) return false;
  // Only where the line could have taken the next line's first word within
  // the width that line shows: lines flush right both, broken by their
  // measure (a label over a long name), were wrapped there.
  float word_end = b.left;
  for (int k = 0; k < below->count && !xqTLIsSpaceChar(below->chars[k]); ++k) {
    const XQDisplayRect c = turnedRect(xqPageRectToDisplay(page->engine, below->chars[k]->header.bbox), way);
    if (c.right > c.left) word_end = std::max(word_end, c.right);
  }
  return word_end > b.left && (a.right - a.left) + 0.5f * em + (word_end - b.left) < b.right - b.left;
}

// In a box an earlier session wrote, each line it forced from the line
// before carries the mark written for that (a pending break on its first
// character): a line of the box without one was wrapped there, whatever
// its length says. Read as forced, a heading the reflow had wrapped took a
// break character more, and a range an answer gave before the save fell
// one character off, across the paragraph's end.
bool wrappedInWrittenBox(YZVPage* page, const WordRun* before, const WordRun* run, const XQTextLine* line) {
  if (!before || before->fragments.empty() || run->fragments.empty() || !line || line->count <= 0) return false;
  if (line->chars[0]->flags & kXQPendingLineBreak) return false;
  const int32_t own = writtenGalleyOf(page, run->fragments.front());
  return own != 0 && writtenGalleyOf(page, before->fragments.back()) == own;
}

// For its lifetime (or until End), the page mapped as if its /Rotate did
// not turn it; a null page changes nothing. Lines keep their places as
// shown: only boxes and what the analysis read are asked meanwhile.
class ShownUnturned {
public:
  explicit ShownUnturned(XQPage* page) : page_(page), was_(page ? xqPageShowTurnedFor(page, 0) : 0) {}
  ~ShownUnturned() { End(); }
  ShownUnturned(const ShownUnturned&) = delete;
  ShownUnturned& operator=(const ShownUnturned&) = delete;
  void End() const {
    if (page_) xqPageShowTurnedFor(page_, was_);
    page_ = nullptr;
  }
  ShownPage View(const YZVPage* page) const { return showPage(page); }

private:
  mutable XQPage* page_;
  int was_;
};

// The boxes of the page made from its text, in reading order; `adopted`
// takes those the engine held before (placed text), which are listed with
// them but were not made here. `ahead`, when given, is the word the edit
// to come replaces: the paragraphs that surely hold it take no records.
int buildPageTextBoxes(YZVPage* page, int32_t* count, std::vector<XQVisual*>* adopted, const YzvEditAhead* ahead) {
  yzvErrorClear();
  UsedElements used(page);
  OverprintCopies copies(page);
  const bool only_text_plus = toolkitGetSwitch(page->doc->toolkit, 21) != 0;
  XQDecorationScan decoration_scan;  // the page's drawings, walked once for all its galleys
  // The page's runs are cut into glyphs: each kind of glyph is laid out once
  // for the document, not again on each page.
  XQGlyphLayoutReuse glyph_layouts(xqPageGetDoc(page->engine));
  const ShownPage shown_view = showPage(page);
  const ShownPage& view = shown_view;
  // On a page its /Rotate alone shows turned, a box whose text stands
  // upright on the page's own space has its frame found as on the page
  // unturned: read as shown, a box kept to its lines' extent with no room
  // past its widest line, and its text beside frames, cells and rules was
  // measured the way the page shows it rather than the way it reads. (Its
  // lines keep their lengths as read, which the reflow measures them by,
  // also where they stand sideways.)
  const bool turned_page = xqPageGetQuadrant(page->engine) != 0;
  const bool all_own_space = turned_page && xqPageTextUprightOnOwnSpace(page->engine);
  const ShownPage unturned_view = turned_page ? ShownUnturned(page->engine).View(page) : ShownPage{};
  // The characters as read: a galley whose building left them so writes
  // nothing again until an edit changes it. Each line's are taken as it is
  // made, while its new records are still in the cache, and folded into a
  // word: a list of them was read back from memory once the galley stood.
  XQReadText as_read;
  // Boxes the edit cannot touch may wait for the reading of their
  // paragraphs (YzvEditAhead::boxesMayWait), unless run-around, which
  // reads every box as the conversion ends, is on.
  const bool may_wait = ahead && ahead->boxesMayWait && !xqGetDoRunaround() && !pageHasEngineStyles(page);
  // The lines of a galley the word surely stands on, and those read.
  std::vector<XQTextLine*> sure, read_lines;
  // The galley the box made last was made of.
  const Galley* made_last = nullptr;
  for (Galley* g : galleysInReadingOrder(page)) {
    if (g->paraCount <= 0 || !g->paras[0] || (g->paras[0]->flags & kRunRemoved)) continue;
    if (only_text_plus && !markedTextPlus(page, g)) continue;
    XQTextLine* first = nullptr;
    XQTextLine* last = nullptr;
    as_read.count = 0;
    as_read.word = 0;
    as_read.exact.clear();
    sure.clear();
    read_lines.clear();
    // The lines of a paragraph with the word are written again: they are
    // not read for their records.
    // On a page its /Rotate alone shows turned, whose text all stands
    // upright on the page's own space, its paragraphs are parted as on the
    // page unturned: read as shown, a cell's two sentences, or a writer's
    // line breaks, were joined into one paragraph that the same page
    // upright keeps apart, and a translation set them otherwise.
    {
      const ShownUnturned unturned(all_own_space ? page->engine : nullptr);
      const ShownPage& read_view = all_own_space ? unturned_view : view;
      splitCellParagraphs(page, read_view, g);
      keepWritersLineBreaks(page, read_view, g);
    }
    std::vector<uint8_t> ahead_sure;
    if (ahead) ahead_sure = aheadLines(g, &used, *ahead);
    size_t ahead_at = 0;
    // Each line is measured for the leading pass once it is whole, while
    // its characters are still in the cache: the pass after the galley is
    // made walked them all again from memory.
    XQLineMeasureLoan measures;
    for (int i = 0; i < g->paraCount; ++i) {
      XQTextLine* para_last = nullptr;
      const WordRun* last_run = nullptr;  // para_last's
      for (WordRun* run = g->paras[size_t(i)]; run; run = run->next) {
        if (run->flags & kRunRemoved) continue;
        const uint8_t on_it = ahead_at < ahead_sure.size() ? ahead_sure[ahead_at] : 0;
        ++ahead_at;
        XQTextLine* line = tlineFromRun(page, run, &used, &copies);
        if (!line) continue;
        if (on_it & kAheadOnLine) sure.push_back(line);
        if (!(on_it & kAheadInParagraph)) {
          xqTLReadChars(line, &as_read);
          if (ahead) read_lines.push_back(line);
        }
        // The lines of a paragraph read as one text: a word at a line's
        // end is followed by a space unless it ends hyphenated; a line the
        // next one was forced from ends in a line break. Chinese and
        // Japanese text set no space between its words: where either side
        // of the line's end is such text, the text goes on across it with
        // none, and a line may end there again.
        // The line before was made just now and only ever appended to
        // here: its box takes in the control alone.
        if (para_last && (((run->flags & kRunLineBreak) && !wrappedInWrittenBox(page, last_run, run, line)) ||
                          endsFlushOverLine(page, para_last, line))) {
          const int status = xqTLAppendControlToBoxed(para_last, kXQCharLineBreak);
          if (status) return status;
        } else if (para_last && !endsInSpaceOrHyphen(para_last)) {
          if (unspacedAcross(last_run, run)) {
            para_last->endsInText = 1;
          } else {
            const int status = xqTLAppendControlToBoxed(para_last, kXQCharSyntheticSpace);
            if (status) return status;
          }
        }
        if (para_last) measures.Take(para_last);
        if (last) xqTLLink(last, line);
        if (!first) first = line;
        last = para_last = line;
        last_run = run;
      }
      // The paragraph's mark, with the dictionary its attributes go in. The
      // last line is the chain's: the mark goes on it as on any line made here.
      if (para_last && !xqTLEndsPara(para_last) && !para_last->next) {
        const int status = xqTLAppendControlToBoxed(para_last, kXQCharParaEnd);
        if (status) return status;
      }
      if (para_last && !xqTLSetParaDict(para_last, nullptr)) return yzvErrorGet() ? yzvErrorGet() : 4;
      if (para_last) measures.Take(para_last);
    }
    // A box the engine held already stands in the reading order where its
    // text was read, once.
    for (int i = 0; i < g->paraCount && used.AnyHeld(); ++i) {
      for (const WordRun* run = g->paras[size_t(i)]; run; run = run->next) {
        if (run->flags & kRunRemoved) continue;
        for (const TextFragment* f : run->fragments) {
          XQVisual* held = f->element ? used.HeldBy(f->element) : nullptr;
          if (!held || std::find(adopted->begin(), adopted->end(), held) != adopted->end()) continue;
          adopted->push_back(held);
          page->textBoxes.push_back(held);
          ++*count;
        }
      }
    }
    if (!first) continue;
    yzvErrorClear();
    const YzvRect r = g->item.rect;
    XQVisual* box = xqTLGalleyCreate(first, XQRect{r.top, r.left, r.bottom, r.right}, 0);
    if (!box) return yzvErrorGet() ? yzvErrorGet() : 15;
    // A new box takes its lines' extent; it reaches on to its column's edge.
    // A column of vertical writing on a page turned a quarter keeps its
    // frame as shown, as before lines kept their lengths as read: its
    // column's length is not one.
    const bool quarter_column = (xqPageGetQuadrant(page->engine) & 1) && xqTLLineIsVertical(first);
    const bool own_space = !quarter_column && (all_own_space || (turned_page && uprightOnOwnSpace(first, box)));
    const ShownUnturned unturned(own_space ? page->engine : nullptr);
    const ShownPage& view = own_space ? unturned_view : shown_view;
    XQDisplayRect shown = xqPageRectToDisplay(page->engine, box->bbox);
    // A box written with lines held past its foot keeps the frame it was
    // written with: grown to a rule found lower down, or on to its column's
    // edge past the lines it holds, it would show the held lines.
    const bool held_frame = heldAtStoredFoot(page, xqTLGalleyOf(box));
    const XQDisplayRect stored = shown;
    XQPoint centre{};
    bool upright = false;
    char lone_align = 0;
    if (xqTLGalleyGrowsLeftwards(xqTLGalleyOf(box))) {
      shown.left = std::min(shown.left, frameLeft(page, view, g));
    } else if (!own_space && xqTLChainQuarterTurn(first, &centre, box)) {
      // Lines shown sideways end where the page's right does not: their
      // box keeps their extent.
    } else if (const int way = own_space ? 0 : shownReadingWay(first, box);
               way == 2 || (way != 0 && xqPageGetQuadrant(page->engine) % 2 != 0 && uprightOnOwnSpace(first, box))) {
      // Lines upright on the page's own space, which its /Rotate shows
      // upside down or sideways, reach on to the frame's edge the way they
      // read, as on the page unturned: widened across the page as shown,
      // a line alone running up or down it had its box grown across it.
      XQDisplayRect turned = turnedRect(shown, way);
      const XQDisplayRect own = turnedRect(xqPageRectToDisplay(page->engine, XQRect{g->item.rect.top, g->item.rect.left,
                                                                                     g->item.rect.bottom, g->item.rect.right}),
                                           way);
      const ShownPage reading = turnedView(view, way);
      turned.right = std::max(turned.right, frameRightOf(page, reading, g, own));
      // A line alone set flush right or centred in the column as it reads
      // has the column's room before it too, as on the page unturned.
      if (levelText(page, g) && oneLine(g)) {
        const XQDisplayRect line = turnedRect(xqPageRectToDisplay(page->engine, box->bbox), way);
        const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
        float column_left = 0, column_right = 0;
        lone_align = loneLineAlign(page, reading, g, line, em, &column_left, &column_right);
        if (lone_align == 'R') {
          // Its end is the column's: turned upright for an edit, lines
          // end at their frame's right.
          turned.left = std::min(turned.left, column_left);
          turned.right = std::max(line.right, column_right);
        } else if (lone_align == 'C') {
          const float mid = (line.left + line.right) / 2;
          const float half = std::min(mid - column_left, column_right - mid);
          turned.left = std::min(turned.left, mid - half);
          turned.right = std::max(turned.right, mid + half);
        }
      }
      // So does a line alone in a ruled cell set from the cell's side it
      // starts at: the cell's room up to its far rule, as upright. Held to
      // the old text's extent, a longer text was set smaller or ran past
      // the table's border.
      float cell_left = 0, cell_right = 0;
      if (way == 2 && levelMirrored(page, g) && oneLine(g) && ruledCellSides(page, view, g, &cell_left, &cell_right) &&
          cell_right > cell_left && setFromCellLeft(page, g, first, cell_left, cell_right, true)) {
        turned.right = std::max(turned.right, -cell_left);
      }
      shown = unturnedRect(turned, way);
    } else {
      const bool opens_with_text = first->count > 0 && !xqTLIsControlChar(first->chars[0]) &&
                                   !xqTLIsSpaceChar(first->chars[0]);
      shown.right = std::max(shown.right, frameRight(page, view, g, opens_with_text));
      upright = true;
      // A line alone set flush with the column's right or about its middle
      // has the column's room before it too: a longer text grows that way.
      if (levelText(page, g) && oneLine(g)) {
        const XQDisplayRect own = xqPageRectToDisplay(page->engine, box->bbox);
        const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
        float column_left = 0, column_right = 0;
        lone_align = loneLineAlign(page, view, g, own, em, &column_left, &column_right);
        const bool in_column = !lone_align && (lone_align = columnLineAlign(page, view, g, own, em)) != 0;
        if (!lone_align) lone_align = spannedLineAlign(page, view, g, own, em, &column_left, &column_right);
        if (lone_align == 'R') {
          shown.left = std::min(shown.left, frameLeft(page, view, g));
          // Shown turned, its line is set again to end at its frame's
          // right: the frame ends where its column does.
          if (own_space) shown.right = std::max(own.right, column_right);
        } else if (lone_align == 'C') {
          // As wide about its middle as the page's column is, or as far as
          // its table's cell has room either side.
          const float mid = (own.left + own.right) / 2;
          float room_left = 0, room_right = 0;
          if (in_column) cellRoom(page, view, g, own, &room_left, &room_right);
          float half = in_column ? std::max(0.0f, std::min(mid - room_left, room_right - mid))
                                 : std::min(mid - column_left, column_right - mid);
          // Nor over a box that reaches into its height however little (a
          // row set close above it): half the gap to it, as a frame grown
          // from the left stops. Grown over such a box, its frame took that
          // box's lines for text beside them.
          if (!in_column) half = std::min(half, std::max((own.right - own.left) / 2, roomAbout(page, view, g, own)));
          shown.left = std::min(shown.left, mid - half);
          shown.right = std::max(shown.right, mid + half);
        }
      }
    }
    // So does a line alone drawn mirrored or turned half round, centred in
    // the column as it reads: its frame is the column's about its middle,
    // as upright.
    if (!lone_align && !own_space) {
      const XQDisplayRect own = xqPageRectToDisplay(page->engine, box->bbox);
      const float em = first->fontSize > 0 ? first->fontSize : xqTLGetFontSize(first);
      float half = mirroredLoneLineHalf(page, view, g, own, em);
      if (!(half > 0)) half = halfTurnedLoneLineHalf(page, view, g, own, em);
      if (half > 0) {
        const float mid = (own.left + own.right) / 2;
        shown.left = std::min(shown.left, mid - half);
        shown.right = std::max(shown.right, mid + half);
        lone_align = 'C';
        // Running leftwards, its limits hold only its start: its length
        // tells where it ended once an edit moves its text, and it is
        // centred between its ends, as upright. Without it, set upright
        // for an edit it was centred between its start and the frame's
        // far side, well off its middle.
        if (!(first->sideLength > 0)) first->sideLength = xqTLLineSideReach(first);
      }
    }
    // A line alone in a ruled cell, set from the cell's left, has the cell's
    // room up to its right rule: the mirrored margin or half the gap to the
    // next cell's text (across the rule) held it to its own word's width.
    float cell_left = 0, cell_right = 0;
    const bool in_cell = upright && ruledCellSides(page, view, g, &cell_left, &cell_right) && cell_right > cell_left;
    if (in_cell && levelAcross(page, g) && oneLine(g) && setFromCellLeft(page, g, first, cell_left, cell_right)) {
      shown.right = std::max(cell_right, xqPageRectToDisplay(page->engine, box->bbox).right);
    }
    float foot = shown.bottom;
    bool cell = ruledCellFoot(view, shown, xqTLGalleyGrowsLeftwards(xqTLGalleyOf(box)), &foot);
    // A label in a box of one line (a button, a field's cell drawn as a
    // box) is held in it as in a ruled cell: its frame ends as far above
    // the box's foot as its text starts below the box's top.
    const bool one_level_line = !cell && upright && levelAcross(page, g) && oneLine(g);
    if (const XQDisplayRect* q = one_level_line ? oneLineFrame(view, shown) : nullptr) {
      foot = std::min(shown.bottom, std::max(q->bottom, q->bottom + (q->top - shown.top)));
      cell = true;
    }
    shown.bottom = foot;
    if (held_frame) shown = stored;
    const XQRect grown = xqPageRectFromDisplay(page->engine, shown);
    unturned.End();
    box->bbox = grown;
    box->quad[0] = XQPoint{grown.left, grown.bottom};
    box->quad[1] = XQPoint{grown.left, grown.top};
    box->quad[2] = XQPoint{grown.right, grown.top};
    box->quad[3] = XQPoint{grown.right, grown.bottom};
    // A box the edit to come cannot touch has its paragraphs read only if
    // something moves it: most boxes of a page with a match stand as read.
    const bool waits = may_wait && sure.empty() && oneLineParagraphs(g) && !galleyMayHoldAhead(g, *ahead);
    YzvWaitingBox waiting;
    waiting.box = box;
    waiting.first = first;
    waiting.holdsAtFoot = xqTLGalleyOf(box)->holdsAtFoot;
    waiting.cellLeft = xqTLGalleyOf(box)->cellLeft;
    waiting.cellRight = xqTLGalleyOf(box)->cellRight;
    waiting.loneAlign = lone_align;
    waiting.level = upright && levelAcross(page, g);
    waiting.pageBox = shown_view.box;
    if (!waits) {
      const int status = xqTLGalleyAnalyse(xqTLGalleyOf(box));
      if (status) return status;
      keepSingleLinesLeft(first, xqTLGalleyOf(box), lone_align, waiting.level ? &shown_view.box : nullptr);
    }
    // Drawn underlines and strike-throughs become the characters' own, so
    // that they move with the words an edit moves.
    if (const int decorations = xqTLComputeDecorations(first, nullptr, &decoration_scan)) return decorations;
    if (cell) xqTLGalleyOf(box)->holdsAtFoot = 1;
    if (in_cell) {
      xqTLGalleyOf(box)->cellLeft = cell_left;
      xqTLGalleyOf(box)->cellRight = cell_right;
    }
    // Its paragraphs' marks, attributes and measures describe the text as
    // it stands; only characters joined, split or moved make it differ.
    // Whether the lines were just recorded as read, and stand so.
    bool recorded = false;
    if (sure.empty()) {
      const bool took = xqTLTakeAsReadIfHolds(xqTLGalleyOf(box)->firstLine, box, as_read);
      recorded = took;
      // One whose lines do not stand as read may be written whatever
      // moves it: it is read now.
      if (waits && !took) {
        if (const int status = finishWaiting(page, waiting)) return status;
      } else if (waits) {
        if (!page->waitingBoxes) page->waitingBoxes = std::make_shared<YzvWaitingBoxes>();
        waiting.took = true;
        waiting.asRead = as_read;
        page->waitingBoxes->boxes.push_back(std::move(waiting));
      }
    } else {
      // Those written again whatever they hold need no record.
      std::sort(sure.begin(), sure.end(), std::less<>());
      const std::vector<uint8_t> again = linesWrittenAgain(xqTLGalleyOf(box)->firstLine, box, sure);
      // The lines read are those that stay, unless the galley read its
      // paragraphs otherwise than its runs had them: then the lines that
      // stay are read as they stand now, which is as read unless the
      // galley's making moved them.
      size_t k = 0, n = 0;
      bool same = true;
      for (XQTextLine* l = xqTLGalleyOf(box)->firstLine; l && l->galley == box && same; l = l->next, ++n) {
        if (again[n]) continue;
        same = k < read_lines.size() && read_lines[k] == l;
        ++k;
      }
      if (!same || k != read_lines.size()) {
        as_read = XQReadText{};
        n = 0;
        for (XQTextLine* l = xqTLGalleyOf(box)->firstLine; l && l->galley == box; l = l->next, ++n) {
          if (!again[n]) xqTLReadChars(l, &as_read);
        }
      }
      recorded = xqTLTakeAsReadIfHolds(xqTLGalleyOf(box)->firstLine, box, as_read, &again);
    }
    xqTLNoteInputBreaks(xqTLGalleyOf(box)->firstLine, box, recorded);
    page->textBoxes.push_back(box);
    ++*count;
    // A chain of the analysis read on from the box just made: the text
    // goes on here (an export may read a paragraph cut by the column's
    // foot on into this box).
    if (g->chainPrev && g->chainPrev == made_last) xqTLGalleyOf(box)->readOnFromBefore = 1;
    made_last = g;
  }
  xqPageSettleUntiedCopies(page->engine);
  xqPageNoteTextShadows(page->engine);
  return 0;
}

}  // namespace

namespace {

// Takes the boxes a failed conversion made off the engine page; those it
// found there stay.
void dropTextBoxes(YZVPage* page, const std::vector<XQVisual*>& adopted) {
  for (XQVisual* box : page->textBoxes) {
    if (box && std::find(adopted.begin(), adopted.end(), box) == adopted.end()) xqPageDeleteObject(page->engine, box);
  }
  page->textBoxes.clear();
  page->waitingBoxes.reset();
}

// The pages other than this one that its boxes' records go on to
// ("NextPg"), in order, each once.
std::vector<int> linkedPages(YZVPage* page) {
  std::vector<int> out;
  for (XQVisual* box : page->textBoxes) {
    XQGalley* g = box ? xqTLGalleyOf(box) : nullptr;
    // Only a galley read back from its record goes on to another page: one
    // made new from the page's text has no record that says so, and looking
    // for one reads every record of the pages a batch has written so far.
    if (!g || !g->fromDict) continue;
    SDF::Obj* record = xqTLGalleyStoredDict(xqPageGetDoc(page->engine), g->id);
    SDF::Obj* next = record ? xqDictFind(record, "NextPg") : nullptr;
    if (!next || !xqObjIsKind(next, 5)) continue;
    const double n = xqObjGetDouble(next);
    if (!(n >= 0 && n < double(page->doc->pageCount)) || int(n) == page->number) continue;
    if (std::find(out.begin(), out.end(), int(n)) == out.end()) out.push_back(int(n));
  }
  return out;
}

// One page's conversion, not the pages it links to.
int convertPage(YZVPage* page, int32_t* galley_count, const YzvEditAhead* ahead) {
  *galley_count = 0;
  if (page->edited) {
    *galley_count = int32_t(page->textBoxes.size());
    return yzvErrorClear();
  }
  yzvErrorClear();
  // Boxes left waiting by a conversion whose model is gone.
  page->waitingBoxes.reset();
  // Split lines on, drop capitals and space collapsing off: every line
  // of the page becomes a line of its own in the engine.
  YZVDoc* doc = page->doc;
  doc->features = (doc->features | kFeatSplitLines) & ~uint32_t(kFeatDropCaps | kFeatCollapseSpaces);
  // Switch 21 changed since the last conversion: pages not yet converted
  // are analysed anew under it.
  const uint8_t only_text_plus = toolkitGetSwitch(doc->toolkit, 21);
  if (only_text_plus != toolkitGetSwitch(doc->toolkit, 22)) {
    if (page->analysed) analyseReset(page, 0);
    xqPageNextSerial(page->engine);
    toolkitSetSwitch(doc->toolkit, 22, only_text_plus);
  }
  // Converting is no edit of its own: a page that only was searched is
  // saved as it came.
  const int32_t changes_before = xqPageGetChanges(page->engine);
  // Ids kept for the page when its model was let go are its galleys' again,
  // for this conversion only.
  XQDoc* engine_doc = xqPageGetDoc(page->engine);
  const int32_t index = xqPageGetIndex(page->engine);
  struct ForgetKeptIds {
    XQDoc* doc;
    int32_t index;
    ~ForgetKeptIds() { xqDocForgetKeptGalleyIds(doc, index); }
  } forget{engine_doc, index};
  int status = 0;
  // A story built with poor accuracy (39) is tried once more from a fresh
  // analysis, without what the first try made.
  for (int attempt = 0; attempt < 2; ++attempt) {
    xqDocRewindKeptGalleyIds(engine_doc, index);
    std::vector<XQVisual*> adopted;
    status = page->analysed ? 0 : analysePage(page);
    if (!status) status = buildPageTextBoxes(page, galley_count, &adopted, ahead);
    if (status != 39) break;
    dropTextBoxes(page, adopted);
    analyseReset(page, 0);
    *galley_count = 0;
  }
  if (status == 39) {
    // Nothing of the failed tries stays; the page may be converted later.
    if (changes_before == 0) xqPageClearChanges(page->engine);
    return status;
  }
  if (!page->analysed && status) return status;
  // Gaps the page set up to default tab stops read as those tabs.
  if (!status) xqTLMarkDefaultStopGaps(page->engine);
  // With run-around on, the boxes keep clear of the objects that take
  // part in it (pictures, the other boxes they meet); the lines keep the
  // places they were read at, and only what an edit sets again flows
  // around them. The characters this conversion moved into its boxes are
  // no edit: a page edited in no other way stands as read. A pass that
  // fails has put back all it did: the page is converted as with
  // run-around off, so that the edit asked for still happens, and the
  // page's warnings say why its boxes do not run around.
  if (!status && xqGetDoRunaround()) {
    if (const int rc = xqPageApplyRunaround(page->engine, 5, changes_before == 0)) {
      const char* why = yzvErrorGet() ? yzvErrorMessage() : "";
      page->pictureWarning += std::string(kRunaroundNotApplied) + ": " + (*why ? why : yzvErrorName(rc)) + "\n";
      yzvErrorClear();
    }
  }
  // With run-around off, the pictures the text was read wrapping round
  // still shape it: a line an edit moves beside one keeps the measure of
  // the lines read there, not the box's full width over the picture. A
  // page that cannot keeps its lines as read, wrapping round nothing.
  if (!status && !xqGetDoRunaround() && changes_before == 0) {
    if (xqPageApplyPictureRunaround(page->engine, 5)) yzvErrorClear();
  }
  // The document keeps a converted page: its text boxes live in the
  // engine page, and converting it again would find them gone.
  if (!page->edited) ++page->refs;
  page->edited = 1;
  if (changes_before == 0) xqPageClearChanges(page->engine);
  return status ? status : yzvErrorClear();
}

}  // namespace

YzvEditAheadScope::YzvEditAheadScope(const YzvEditAhead* ahead) : was_(t_edit_ahead) { t_edit_ahead = ahead; }
YzvEditAheadScope::~YzvEditAheadScope() { t_edit_ahead = was_; }

bool yzvLineHoldsAheadWord(const char16_t* text, size_t size, bool opens, const YzvEditAhead& ahead) {
  const std::u16string& word = ahead.word;
  const size_t length = word.size();
  if (length == 0 || size < length) return false;
  const bool fold_case = !ahead.matchCase;
  const auto fold = [fold_case](char16_t u) { return fold_case && u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u; };
  // Spaces and the punctuation that ends a word part words; a hyphen, an
  // apostrophe or a mark may carry one on, and parts none here.
  const auto parts = [](char16_t u) {
    return u == u' ' || u == u'.' || u == u',' || u == u';' || u == u':' || u == u'!' || u == u'?' || u == u'(' ||
           u == u')';
  };
  const char16_t first = fold(word[0]);
  for (size_t at = 0; at + length <= size; ++at) {
    if (fold(text[at]) != first) continue;
    size_t k = 1;
    while (k < length && fold(text[at + k]) == fold(word[k])) ++k;
    if (k < length) continue;
    if (!ahead.wholeWords) return true;
    // A line's end is a word's end: the paragraph goes on past a space.
    const size_t end = at + length;
    if ((at == 0 ? opens : parts(text[at - 1])) && (end == size || parts(text[end]))) return true;
  }
  return false;
}

bool yzvLineHoldsAheadWord(const std::u16string& text, bool opens, const YzvEditAhead& ahead) {
  return yzvLineHoldsAheadWord(text.data(), text.size(), opens, ahead);
}

int yzvFinishWaitingBox(YZVPage* page, const XQVisual* box) {
  if (!page || !box || !page->waitingBoxes) return 0;
  std::vector<YzvWaitingBox>& boxes = page->waitingBoxes->boxes;
  const auto it = std::find_if(boxes.begin(), boxes.end(), [box](const YzvWaitingBox& w) { return w.box == box; });
  if (it == boxes.end()) return 0;
  YzvWaitingBox w = std::move(*it);
  boxes.erase(it);
  return pageHolds(page, box) ? finishWaiting(page, w) : 0;
}

bool yzvBoxWaits(const YZVPage* page, const XQVisual* box) {
  if (!page || !page->waitingBoxes) return false;
  const std::vector<YzvWaitingBox>& boxes = page->waitingBoxes->boxes;
  return std::any_of(boxes.begin(), boxes.end(), [box](const YzvWaitingBox& w) { return w.box == box; });
}

int yzvFinishWaitingBoxes(YZVPage* page, bool moved_only) {
  if (!page || !page->waitingBoxes) return 0;
  std::vector<YzvWaitingBox>& boxes = page->waitingBoxes->boxes;
  int first_error = 0;
  size_t kept = 0;
  for (size_t k = 0; k < boxes.size(); ++k) {
    YzvWaitingBox& w = boxes[k];
    if (!pageHolds(page, w.box)) continue;
    if (moved_only && !boxWritten(page->engine, w.box)) {
      if (kept != k) boxes[kept] = std::move(w);
      ++kept;
      continue;
    }
    const int status = finishWaiting(page, w);
    if (status && !first_error) first_error = status;
  }
  boxes.resize(kept);
  if (boxes.empty()) page->waitingBoxes.reset();
  return first_error;
}

int yzvBeginEdit(YZVPage* page, int32_t* galley_count) {
  int32_t dummy = 0;
  if (!galley_count) galley_count = &dummy;
  *galley_count = 0;
  if (!page) return 0;
  const bool was_edited = page->edited != 0;
  // An edit of a page converted before reads every box as converted.
  if (was_edited && !t_edit_ahead) {
    if (const int status = yzvFinishWaitingBoxes(page)) return status;
  }
  const int status = convertPage(page, galley_count, t_edit_ahead);
  // The page's objects are numbered as it stands converted, before any edit,
  // as listing it numbers them: numbered only once something first asked
  // for an id, text an edit had put in ahead of a box moved the box's
  // number, and a warning named the box by another id than the list gives.
  const auto number = [page] {
    if (page->engine && !xqPageIsNumbered(page->engine)) xqPageNumberVisuals(page->engine);
  };
  if (status) return status;
  if (was_edited) {
    number();
    return status;
  }
  // Pages this one's boxes flow on to are converted with it, so that the
  // story can be edited across them; each page once, however they link.
  std::vector<int> queue = linkedPages(page);
  std::unordered_set<int> seen{page->number};
  for (size_t k = 0; k < queue.size(); ++k) {
    if (!seen.insert(queue[k]).second) continue;
    YZVPage* next = yzvDocGetPage(page->doc, queue[k]);
    if (!next) continue;
    const bool next_edited = next->edited != 0;
    int32_t count = 0;
    const int rc = convertPage(next, &count, nullptr);
    if (!rc && !next_edited) {
      for (int n : linkedPages(next)) queue.push_back(n);
    }
    yzvPageRelease(next);
    if (rc) return rc;
  }
  number();
  return yzvErrorClear();
}

std::string yzvPageRunaroundWarning(const YZVPage* page) {
  if (!page) return {};
  const std::string& w = page->pictureWarning;
  const size_t at = w.find(kRunaroundNotApplied);
  if (at == std::string::npos) return {};
  const size_t end = w.find('\n', at);
  return w.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

void yzvPageForgetTextBox(YZVPage* page, XQVisual* box) {
  if (!page || !box) return;
  std::erase(page->textBoxes, box);
  if (std::vector<XQVisual*>* list = page->engine ? xqPageGalleyList(page->engine) : nullptr) std::erase(*list, box);
}

const std::vector<XQVisual*>& yzvPageTextBoxes(const YZVPage* page) {
  static const std::vector<XQVisual*> kNone;
  return page ? page->textBoxes : kNone;
}

// ---- Font sizes set by editing ----

int fontSizeChanged(PDF::YzvFont* font, float size, YZVDoc* doc) {
  if (!font || !doc) return 0;
  const std::string bare = fontNameForFont(doc, font);
  // The scan keeps sizes to a tenth of a point.
  const float rounded = std::round(size * 10) / 10;
  for (const YZVDoc::FontStat& s : doc->fontStats) {
    if (s.name == bare && std::fabs(s.size - rounded) < 0.0005f) return 0;
  }
  fontStatsReset(doc);
  return 31;
}

int setSelectionFontSize(XQTextSelection* selection, float size, YZVDoc* doc, bool reflow, bool asked) {
  if (int rc = xqTLSelectSetFontSize(selection, size, reflow, true, asked)) return yzvErrorGet() ? yzvErrorGet() : rc;
  if (!doc || !selection || !selection->line) return 0;
  // Each font of the changed characters once at each size it now shows:
  // raised and lowered marks take their share of the size asked, sizes
  // the table must know as well as that one.
  std::vector<std::pair<PDF::YzvFont*, float>> sizes;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (xqTLFindObject(selection->line, reinterpret_cast<const XQTextVisual*>(selection->first), &l0, &i0) &&
      xqTLFindObject(l0, reinterpret_cast<const XQTextVisual*>(selection->last), &l1, &i1)) {
    for (size_t guard = 0; guard < size_t(kXQMaxGalleyLines) * 64; ++guard) {
      XQTextVisual* c = l0->chars[i0];
      if (!xqTLIsControlChar(c) && c->font) {
        // The scan keeps sizes to a tenth of a point.
        const float shown = std::round(xqTLCharShownSize(c) * 10) / 10;
        const auto same = [&](const std::pair<PDF::YzvFont*, float>& s) {
          return s.first == c->font && std::fabs(s.second - shown) < 0.0005f;
        };
        if (shown > 0 && std::none_of(sizes.begin(), sizes.end(), same)) sizes.emplace_back(c->font, shown);
      }
      if (l0 == l1 && i0 == i1) break;
      if (!xqTLNextPos(&l0, &i0)) break;
    }
  }
  for (const auto& [font, shown] : sizes) {
    if (fontSizeChanged(font, shown, doc) == 31) break;  // the table is gathered again anyway
  }
  yzvErrorClear();
  return 0;
}

int setRangeFontSize(XQTextLine* line, float size, YZVDoc* doc, int from, int to) {
  if (!line || line->count == 0) return 0;
  from = std::clamp(from, 0, line->count - 1);
  to = std::clamp(to, from, line->count - 1);
  XQTextSelection* s = xqTLSelectionFromPositions(line, from, line, to);
  if (!s) return yzvErrorGet() ? yzvErrorGet() : 4;
  const int rc = setSelectionFontSize(s, size, doc);
  xqTLSelectFree(s);
  return rc;
}

}  // namespace kyv::Qestra

#include "Qestra/xqd/xqselectundo.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Common/BidiReordering.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlinputbreaks.h"
#include "Qestra/xqd/xqtljustify.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtranslate.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvertical.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

struct CharState {
  CharState() = default;
  // Built where it is kept: a capture copies each character's record once,
  // not into a cleared one first and then again into the state.
  explicit CharState(XQTextVisual* from) : c(from), record(*from) {}
  XQTextVisual* c = nullptr;
  XQTextVisual record{};
  // The glyphs, in the state's shared pool: one allocation per capture,
  // not one per character.
  size_t glyphAt = 0;
  size_t glyphCount = 0;
  // A colour of its own, in the state's pool of them: few characters have
  // one, and two colours in every character's state were most of its size.
  bool fillOwn = false, strokeOwn = false;
  size_t fillAt = 0, strokeAt = 0;
};

struct LineState {
  XQTextLine* line = nullptr;
  XQTextLine record{};
  std::vector<XQTextVisual*> chars;
};

struct GalleyState {
  XQGalley* galley = nullptr;
  XQGalley record{};
};

struct VisualState {
  XQVisual* v = nullptr;
  std::vector<unsigned char> record;
  std::vector<XQPoint> points;
  // Where it stood in the tree: a deleted visual comes back there.
  bool linked = false;
  XQVisual* prev = nullptr;
  XQVisual* group = nullptr;
};

// A paragraph's settings: the dictionary its paragraph end holds is
// changed in place by edits, so its entries are kept with the characters.
struct DictState {
  SDF::Obj* dict = nullptr;
  XQFreeDict entries;
};

// What one capture saw: the lines of a chain (or one visual) as they were.
struct State {
  std::vector<LineState> lines;
  std::vector<CharState> chars;
  std::vector<XQChar> glyphs;  // every character's, in `chars` order
  std::vector<XQColour> colours;  // the characters' own fills and strokes
  std::vector<GalleyState> galleys;
  std::vector<VisualState> visuals;
  std::vector<DictState> dicts;
  std::unordered_set<SDF::Obj*> saved;  // the dictionaries in `dicts`
};

struct Target {
  XQPage* page = nullptr;
  XQTextLine* chain = nullptr;  // the chain's first line, or null for a visual
  int lines = 100000;           // of the chain from `chain` on: 1 for one line alone
  XQVisual* visual = nullptr;
  // A change outside chains and visuals: undone and redone by itself.
  // Shared with a later step that put it back (xqUndoPutBackTypedOut).
  std::shared_ptr<XQUndoAction> action;
  State state;
  // The page as the edit first found it (on its first target of the
  // page): whether a save would have left its content as it was, with the
  // marks it held then, and how often its content had been written.
  // Undone while no write came between, the page takes those marks back
  // and is not written anew: its content is what it was.
  bool pageFirst = false;
  bool pageUnwritten = false;
  uint32_t pageWrites = 0;
  std::shared_ptr<const XQPageEditMarks> pageMarks;
  // How often the page's content had been written when `state` was last
  // swapped in: a write since put the present state into the content.
  uint32_t writesAt = 0;
};

}  // namespace

struct XQUndoEditState {
  std::vector<Target> targets;
  // The chains and visuals among the targets: a long edit (an import of
  // many paragraphs) captures thousands, and a walk of the targets for each
  // character it inserts or deletes cost their product.
  std::unordered_set<const XQTextLine*> chains;
  std::unordered_set<const XQVisual*> visuals;
  // Lines known to stand in a chain among the targets, and the last line
  // asked for: typing into a long box asks for its chain once per
  // character, and a walk back to the chain's first line each time cost
  // the box's lines for every character. A line split or joined off a held
  // chain keeps its place here: its state before the edit is held with
  // that chain, so undoing puts it back all the same.
  std::unordered_set<const XQTextLine*> heldLines;
  const XQTextLine* lastHeld = nullptr;
  bool keepNothing = false;  // see XQUndoEdit::KeepNothing
  std::unordered_set<const XQPage*> pages;  // those a target was made for
  ~XQUndoEditState() {
    for (Target& t : targets) xqPageRelease(t.page);
  }
};

struct XQDocUndo {
  struct Step {
    std::string name;
    std::vector<std::unique_ptr<XQUndoEditState>> edits;
    bool text = false;
    // Changes made without a record (page index, what): undoing the step
    // puts back what it holds and says what stays changed.
    std::vector<std::pair<int, std::string>> unkept;
    // The marks the undo took off the pages it gave back, for the redo.
    std::vector<std::pair<XQPage*, XQPageEditMarks>> takenMarks;
    uint64_t serial = 0;  // `pushed` when it was pushed
    // What Held last found, while its edits and their states stay as they
    // were: each push weighs every step kept, and a long command keeps
    // thousands until they are joined.
    mutable size_t held = 0;
    mutable bool heldKnown = false;
  };
  std::deque<std::unique_ptr<Step>> undo, redo;
  std::unique_ptr<Step> group;  // the open bracket's step
  int groupDepth = 0;
  XQUndoEditState* current = nullptr;  // the outermost edit under way
  int depth = 0;
  bool replaying = false;
  uint64_t pushed = 0;  // steps pushed so far, for xqDocUndoJoinSince
  // The pages of steps that went for the stack's bounds, each with the
  // newest serial that went: a command whose steps are joined after it
  // lost its first ones so, and undoing it must say what stays.
  std::map<int, uint64_t> trimmed;
  // A command's steps to be joined into one (xqDocUndoMark) are not
  // counted against the most steps kept until they are: one Replace of
  // more matches than that would lose its first ones.
  bool joining = false;
  uint64_t joinFrom = 0;
  // The chains the command's steps hold whole, each with its page: joined,
  // the steps are undone last edit first, so a chain goes back as the
  // command's first capture of it found it, and a later step of the
  // command keeps none of its own (see DropChainsHeldByCommand).
  std::unordered_map<const XQTextLine*, const XQPage*> joinHeld;
  bool joinDropped = false;  // a step of the command kept a chain only so
  bool trimmedUnnoted = false;  // a page of a step that went could not be noted
};

namespace {

Target NewTarget(XQUndoEditState& e, XQPage* page) {
  Target t;
  t.page = page;
  t.writesAt = xqPageContentWrites(page);
  if (page && e.pages.insert(page).second) {
    t.pageFirst = true;
    t.pageWrites = xqPageContentWrites(page);
    t.pageUnwritten = xqPageUnwritten(page);
    if (t.pageUnwritten) t.pageMarks = std::make_shared<const XQPageEditMarks>(xqPageCopyEditMarks(page));
  }
  return t;
}

XQDocUndo* UndoOf(XQDoc* doc, bool make) {
  if (!doc) return nullptr;
  XQDocUndo*& slot = xqDocUndoSlot(doc);
  if (!slot && make) slot = new (std::nothrow) XQDocUndo();
  return slot;
}

const int kMaxLines = 100000;

std::atomic<int64_t> g_captured_chars{0};

void SaveChar(State& s, XQTextVisual* c) {
  g_captured_chars.fetch_add(1, std::memory_order_relaxed);
  CharState& cs = s.chars.emplace_back(c);
  cs.glyphAt = s.glyphs.size();
  if (c->string && c->string->length > 0) {
    s.glyphs.insert(s.glyphs.end(), c->string->chars, c->string->chars + c->string->length);
    cs.glyphCount = size_t(c->string->length);
  }
  if (c->fill.own) {
    cs.fillOwn = true;
    cs.fillAt = s.colours.size();
    s.colours.push_back(*c->fill.own);
  }
  if (c->stroke.own) {
    cs.strokeOwn = true;
    cs.strokeAt = s.colours.size();
    s.colours.push_back(*c->stroke.own);
  }
}

void CopyEntries(SDF::Obj* to, SDF::Obj* from) {
  xqDictClear(to);
  xqDictCopyInto(to, from);
}

void SaveParaDict(State& s, XQTextVisual* c) {
  if (!c->header.dict || !xqTLIsControlChar(c) || xqTLCharCode(c) != kXQCharParaEnd) return;
  SDF::Obj* dict = xqObjDirect(c->header.dict);
  if (!dict || !xqObjIsKind(dict, 1)) return;
  if (!s.saved.insert(dict).second) return;
  DictState ds;
  ds.dict = dict;
  ds.entries = xqDictCreateFree();
  CopyEntries(ds.entries.get(), dict);
  s.dicts.push_back(std::move(ds));
}

thread_local int64_t chars_captured = 0;

void SaveChain(State& s, XQTextLine* first, int lines) {
  std::set<XQGalley*> galleys;
  // Sized once: a chain of thousands of characters is captured for every
  // edit in it.
  size_t count = 0, glyphs = 0;
  {
    int walked = 0;
    for (XQTextLine* l = first; l && walked < std::min(lines, kMaxLines); l = l->next, ++walked) {
      count += size_t(std::max(l->count, 0));
      for (int i = 0; i < l->count; ++i) {
        if (l->chars[i] && l->chars[i]->string) glyphs += size_t(std::max(l->chars[i]->string->length, 0));
      }
    }
  }
  chars_captured += int64_t(count);
  s.chars.reserve(s.chars.size() + count);
  s.glyphs.reserve(s.glyphs.size() + glyphs);
  int walked = 0;
  for (XQTextLine* l = first; l && walked < std::min(lines, kMaxLines); l = l->next, ++walked) {
    LineState ls;
    ls.line = l;
    ls.record = *l;
    ls.chars.assign(l->chars, l->chars + l->count);
    for (XQTextVisual* c : ls.chars) SaveChar(s, c);
    // A line's paragraph end is its last character.
    if (l->count) SaveParaDict(s, l->chars[l->count - 1]);
    s.lines.push_back(std::move(ls));
    if (XQGalley* g = xqTLGalleyOfLine(l); g && galleys.insert(g).second) s.galleys.push_back({g, *g});
  }
}

void SaveVisual(State& s, XQVisual* v) {
  VisualState vs;
  vs.v = v;
  const size_t size = xqVisRecordSize(v->type);
  vs.record.assign(reinterpret_cast<unsigned char*>(v), reinterpret_cast<unsigned char*>(v) + size);
  vs.linked = v->prev != nullptr;
  vs.prev = v->prev;
  vs.group = v->group;
  if (v->type == XQ_VIS_PATH) {
    auto* p = reinterpret_cast<XQPathVisual*>(v);
    if (p->points && p->pointCount > 0) vs.points.assign(p->points, p->points + p->pointCount);
  } else if (v->type == XQ_VIS_TEXT) {
    SaveChar(s, reinterpret_cast<XQTextVisual*>(v));
  }
  s.visuals.push_back(std::move(vs));
}

State Capture(const Target& t) {
  State s;
  if (t.chain) {
    SaveChain(s, t.chain, t.lines);
  } else if (t.visual) {
    SaveVisual(s, t.visual);
  }
  return s;
}

bool Linked(const XQVisual* v) { return v->prev != nullptr; }

void KeepLinks(XQVisual* v, XQVisual* next, XQVisual* prev, XQVisual* group) {
  v->next = next;
  v->prev = prev;
  v->group = group;
}

void RestoreChar(const State& s, const CharState& cs) {
  XQTextVisual* c = cs.c;
  XQVisual* next = c->header.next;
  XQVisual* prev = c->header.prev;
  XQVisual* group = c->header.group;
  // Where the character stands in the content is the last save's, not the
  // edit's: a save between the edit and its undo renumbered it.
  const int32_t content_index = c->header.contentIndex;
  const int32_t end_id = c->endId;
  const int32_t* pieces = c->pieceElements;  // a joined run's strings, numbered so too
  *c = cs.record;
  KeepLinks(&c->header, next, prev, group);
  c->header.contentIndex = content_index;
  c->endId = end_id;
  c->pieceElements = pieces;
  if (c->string && int32_t(cs.glyphCount) <= std::max(c->string->capacity, c->string->length) &&
      cs.glyphAt + cs.glyphCount <= s.glyphs.size()) {
    c->string->length = int32_t(cs.glyphCount);
    if (cs.glyphCount) std::memcpy(c->string->chars, s.glyphs.data() + cs.glyphAt, sizeof(XQChar) * cs.glyphCount);
  }
  if (cs.fillOwn && c->fill.own && cs.fillAt < s.colours.size()) *c->fill.own = s.colours[cs.fillAt];
  if (cs.strokeOwn && c->stroke.own && cs.strokeAt < s.colours.size()) *c->stroke.own = s.colours[cs.strokeAt];
}

// What a deleted visual takes out of the content with it: itself, or for
// a group what it holds (a form stands for its own Do).
template <typename F>
void ForEachLeaf(XQVisual* v, F&& f) {
  std::vector<XQVisual*> stack{v};
  for (size_t seen = 0; !stack.empty() && seen < 50000000; ++seen) {
    XQVisual* at = stack.back();
    stack.pop_back();
    if (at->type != XQ_VIS_GROUP || reinterpret_cast<XQGroupVisual*>(at)->kind == kXQGroupForm) {
      f(at);
      continue;
    }
    const size_t mark = stack.size();
    for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(at)->firstChild; c; c = c->next) stack.push_back(c);
    std::reverse(stack.begin() + std::ptrdiff_t(mark), stack.end());
  }
}

XQGalley* TextBoxOf(const XQVisual* v) {
  for (XQVisual* g = v->group; g; g = g->group) {
    if (XQGalley* box = xqTLGalleyOf(g)) return box;
  }
  return nullptr;
}

// A visual back in the tree after its element went with a save: it has no
// element, and the next commit writes it anew before what the content
// still draws after it (a form drawn anew by its Do), so that what was
// drawn over it covers it again. Left with the number of its old element,
// it was written over everything, or took that element's place.
void WriteAnew(XQPage* page, XQVisual* v) {
  bool form = false;
  ForEachLeaf(v, [&](XQVisual* w) {
    // The commit that took it out left it no number.
    if (w->hidden || w->contentIndex != -1) return;
    w->contentIndex = kXQLeftOutHidden;
    if (w->type == XQ_VIS_TEXT) reinterpret_cast<XQTextVisual*>(w)->endId = -1;
    if (w->type == XQ_VIS_GROUP) {
      form = true;
    } else if (w->type == XQ_VIS_PATH || w->type == XQ_VIS_IMAGE || w->type == XQ_VIS_TEXT) {
      xqPageMarkModified(page, w);
    }
  });
  // What comes back inside a form is written in the form's copy, drawn
  // anew too.
  for (const XQVisual* g = v->group; g && !form; g = g->group) {
    form = g->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(g)->kind == kXQGroupForm;
  }
  // The commit looks for forms to draw anew only once told of one.
  if (form) xqVisNoteHidden();
}

// Puts the chain back as the state has it: characters that the state
// lacks leave the page's tree, characters it has come back to it.
// keepMarks: the page's content is what the state was read from, so what
// comes back keeps its marks as they were, not marked to be written.
// written: the page's content was written since `now` came about, so it
// holds the present characters: those that leave go out of the content as
// a deletion takes them, and those that come back are marked to be written
// (an edit would have left the page so). `elsewhere`: characters another
// target of the step puts back, which stay.
void Restore(XQPage* page, const State& target, const State& now, bool keepMarks, bool written = false,
             const std::unordered_set<const XQTextVisual*>* elsewhere = nullptr) {
  std::set<XQTextVisual*> wanted;
  for (const LineState& ls : target.lines) wanted.insert(ls.chars.begin(), ls.chars.end());
  std::unordered_set<const XQVisual*> deleted;
  if (written) {
    const std::vector<XQVisual*>& list = xqPageDeletedVisuals(page);
    deleted.insert(list.begin(), list.end());
  }
  for (const CharState& cs : now.chars) {
    if (wanted.count(cs.c)) continue;
    if (written && cs.c->header.contentIndex >= 0 && !deleted.count(&cs.c->header) &&
        !(elsewhere && elsewhere->count(cs.c)) && xqPageDeleteObject(page, &cs.c->header) == 0) {
      continue;
    }
    // Made by the edit being undone: it leaves the page and is not written.
    if (Linked(&cs.c->header)) xqVisUnlink(page, &cs.c->header);
    xqPageUnmarkModified(page, &cs.c->header);
  }
  for (const GalleyState& gs : target.galleys) {
    XQGalley* g = gs.galley;
    XQGroupVisual links = g->group;
    *g = gs.record;
    KeepLinks(&g->group.header, links.header.next, links.header.prev, links.header.group);
    g->group.firstChild = links.firstChild;
    g->group.lastHint = links.lastHint;
    // Where its text was last written is the present's.
    std::copy(links.placed, links.placed + 6, g->group.placed);
  }
  for (const CharState& cs : target.chars) RestoreChar(target, cs);
  for (const DictState& ds : target.dicts) CopyEntries(ds.dict, ds.entries.get());
  for (const LineState& ls : target.lines) {
    XQTextLine* l = ls.line;
    *l = ls.record;
    const int n = int(ls.chars.size());
    if (n > l->capacity) {
      auto* chars = static_cast<XQTextVisual**>(
          xqChainAlloc(xqPageGetObjectChain(l->page), sizeof(XQTextVisual*) * size_t(n), __FILE__, __LINE__));
      if (!chars) {
        l->count = 0;
        continue;
      }
      l->chars = chars;
      l->capacity = n;
    }
    if (n) std::memcpy(l->chars, ls.chars.data(), sizeof(XQTextVisual*) * size_t(n));
    l->count = n;
    if (!keepMarks) l->changed = 1;
  }
  // Characters back in the text go back into the tree after the character
  // before them, or into their galley.
  XQVisual* anchor = nullptr;
  for (const LineState& ls : target.lines) {
    for (XQTextVisual* c : ls.chars) {
      if (!Linked(&c->header)) {
        if (anchor && Linked(anchor)) {
          xqVisInsertAfter(page, anchor, &c->header);
        } else if (ls.line->galley && ls.line->galley->type == XQ_VIS_GROUP) {
          xqVisAppendChild(reinterpret_cast<XQGroupVisual*>(ls.line->galley), &c->header);
        }
        if (written && Linked(&c->header)) xqPageMarkModified(page, &c->header);
      }
      anchor = &c->header;
    }
  }
  // A column is written from its glyphs: those the undo brought back, and
  // the rest of their runs, are written again (left unmarked, the runs of
  // the deleted ones went on save and took them along).
  std::set<const XQVisual*> marked;
  for (const LineState& ls : target.lines) {
    if (keepMarks) break;
    if (!ls.line->galley || marked.count(ls.line->galley) || !xqTLLineIsVertical(ls.line)) continue;
    marked.insert(ls.line->galley);
    xqTLMarkColumnsWritten(ls.line);
  }
  for (const VisualState& vs : target.visuals) {
    XQVisual* v = vs.v;
    const bool firstInGroup = vs.group && vs.prev == vs.group && vs.group->type == XQ_VIS_GROUP;
    auto putBack = [&] {
      if (firstInGroup) {
        xqGroupInsertFirstChild(reinterpret_cast<XQGroupVisual*>(vs.group), v);
      } else {
        xqVisInsertAfter(page, vs.prev, v);
      }
    };
    bool came_back = false;
    if (vs.linked && !Linked(v) && vs.prev) {
      // Deleted by the step: back after the visual it followed, or first
      // in its group.
      putBack();
      xqPageUndeleteObject(page, v);
      came_back = Linked(v);
    } else if (vs.linked && Linked(v) && vs.prev && vs.prev != v && (v->prev != vs.prev || v->group != vs.group) &&
               (firstInGroup || vs.prev == xqPageHead(page) || (Linked(vs.prev) && vs.prev->group == vs.group))) {
      // Moved elsewhere in the tree by the step: back to its place.
      xqVisUnlink(page, v);
      putBack();
    } else if (!vs.linked && Linked(v)) {
      xqPageDeleteObject(page, v);
    }
    XQVisual* next = v->next;
    XQVisual* prev = v->prev;
    XQVisual* group = v->group;
    const int32_t content_index = v->contentIndex;
    const int32_t end_id = v->type == XQ_VIS_TEXT ? reinterpret_cast<XQTextVisual*>(v)->endId : -1;
    const int32_t* pieces = v->type == XQ_VIS_TEXT ? reinterpret_cast<XQTextVisual*>(v)->pieceElements : nullptr;
    // A form group takes back its place only: its objects, its XObject and
    // where the content last drew it are the present's. So does a clip
    // group: where the shadings painted in it were last written is the
    // present's.
    const uint8_t kind = v->type == XQ_VIS_GROUP ? reinterpret_cast<XQGroupVisual*>(v)->kind : 0;
    const bool form = kind == kXQGroupForm || kind == kXQGroupClip || kind == kXQGroupSelect;
    XQGroupVisual present{};
    if (form) present = *reinterpret_cast<XQGroupVisual*>(v);
    std::memcpy(static_cast<void*>(v), vs.record.data(), vs.record.size());
    KeepLinks(v, next, prev, group);
    if (form) {
      auto* g = reinterpret_cast<XQGroupVisual*>(v);
      g->firstChild = present.firstChild;
      g->lastHint = present.lastHint;
      g->form = present.form;
      g->formValueSet = present.formValueSet;
      g->formValue = present.formValue;
      std::copy(present.placed, present.placed + 6, g->placed);
    }
    v->contentIndex = content_index;
    if (v->type == XQ_VIS_TEXT) {
      reinterpret_cast<XQTextVisual*>(v)->endId = end_id;
      reinterpret_cast<XQTextVisual*>(v)->pieceElements = pieces;
    }
    if (v->type == XQ_VIS_PATH) {
      auto* p = reinterpret_cast<XQPathVisual*>(v);
      if (p->points && int32_t(vs.points.size()) == p->pointCount && !vs.points.empty()) {
        std::memcpy(p->points, vs.points.data(), sizeof(XQPoint) * vs.points.size());
      }
    }
    for (const CharState& cs : target.chars) {
      if (&cs.c->header == v) RestoreChar(target, cs);
    }
    // One the step deletes again stays deleted: marked changed, the save
    // would write it back.
    if (Linked(v) && !form && !keepMarks) xqPageMarkModified(page, v);
    if (came_back && written) WriteAnew(page, v);
  }
  xqPageNextSerial(page);
}

// The page's content was written since the target's state was last
// swapped in: the present state is what the content holds.
bool WrittenSince(const Target& t) { return t.page && !t.action && xqPageContentWrites(t.page) != t.writesAt; }

bool IsClipKind(const XQVisual* g) {
  if (!g || g->type != XQ_VIS_GROUP) return false;
  const uint8_t kind = reinterpret_cast<const XQGroupVisual*>(g)->kind;
  return kind == kXQGroupClip || kind == kXQGroupSelect;
}

const char* KindName(const XQVisual* v) {
  switch (v->type) {
    case XQ_VIS_PATH: return xqPathIsClip(v) ? "a clipping path" : "a path";
    case XQ_VIS_IMAGE:
    case XQ_VIS_INLINE_IMAGE: return "a picture";
    case XQ_VIS_TEXT: return "text";
    case XQ_VIS_GROUP:
      switch (reinterpret_cast<const XQGroupVisual*>(v)->kind) {
        case kXQGroupClip: return "a clip group";
        case kXQGroupSelect: return "a group clipped by its text";
        case kXQGroupForm: return "a form";
        case kXQGroupText: return "a text box";
        default: return "a group";
      }
    default: return "an object";
  }
}

bool IsFormGroup(const XQVisual* v) {
  return v && v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupForm;
}

// The visual that will follow one put back after `prev` in `group` (first
// in it when prev is the group), in the page's order: past the end of its
// group, the one after the group.
XQVisual* FollowingPlace(XQVisual* prev, XQVisual* group) {
  XQVisual* n = group && prev == group ? reinterpret_cast<XQGroupVisual*>(group)->firstChild
               : prev                 ? prev->next
                                      : nullptr;
  for (XQVisual* g = group; !n && g; g = g->group) n = g->next;
  return n;
}

// Whether v, or what it holds, has an element in the content: asked of
// the visual before a place, it mostly has, and the walk ends there.
bool HoldsElement(XQVisual* v) {
  std::vector<XQVisual*> stack{v};
  for (size_t seen = 0; !stack.empty() && seen < 50000000; ++seen) {
    XQVisual* at = stack.back();
    stack.pop_back();
    if (at->type != XQ_VIS_GROUP || IsFormGroup(at)) {
      if (at->contentIndex >= 0) return true;
      continue;
    }
    for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(at)->firstChild; c; c = c->next) stack.push_back(c);
  }
  return false;
}

// Whether the content still draws something of the page's level before
// and after the place the visual goes back to (after `prev`, in `group`).
// The writer puts an object anew before the first element drawn after it
// that the content still holds, which takes an element before it: with
// none, the object goes last, over all that was drawn over it.
void ElementsAround(XQPage* page, XQVisual* prev, XQVisual* group, bool* before, bool* after) {
  XQVisual* head = xqPageHead(page);
  *before = *after = false;
  size_t walked = 0;
  // Back: earlier siblings whole, and past each group the visual lies in.
  const XQVisual* from = nullptr;
  for (XQVisual* p = prev; p && p != head && walked < 1000000; from = p, p = p->prev, ++walked) {
    const bool around = from ? from->prev == from->group && from->group == p : p == group;
    if (around && !IsFormGroup(p)) continue;
    if (IsFormGroup(p) ? p->contentIndex >= 0 : HoldsElement(p)) {
      *before = true;
      break;
    }
  }
  // On: what follows in the page's order.
  for (XQVisual* n = FollowingPlace(prev, group); n && walked < 2000000; ++walked) {
    if (n->contentIndex >= 0 && !xqGroupEnclosingForm(n)) {
      *after = true;
      break;
    }
    n = IsFormGroup(n) ? (n->next ? n->next : xqVisNextInOrder(n)) : xqVisNextInOrder(n);
  }
}

// What the save took out and is written anew after all the page draws
// shows as it did where it stands outside any clip or form and nothing
// drawn after its old place meets its box. The walk is bounded; past it,
// the visual is refused.
bool DrawnLastAsBefore(XQVisual* v, const VisualState& vs) {
  for (const XQVisual* g = vs.group; g; g = g->group) {
    if (IsClipKind(g) || IsFormGroup(g)) return false;
  }
  XQRect box = xqRectNormalised(v->bbox);
  if (!(box.right > box.left) || !(box.top > box.bottom)) return false;
  // Boxes leave out half a stroke's width: what comes within a point meets.
  box.left -= 1;
  box.bottom -= 1;
  box.right += 1;
  box.top += 1;
  size_t walked = 0;
  for (XQVisual* n = FollowingPlace(vs.prev, vs.group); n; ++walked) {
    if (walked > 1000000) return false;
    if (n->type != XQ_VIS_GROUP || IsFormGroup(n)) {
      if (!n->hidden) {
        const XQRect r = xqRectNormalised(n->bbox);
        if (r.left < box.right && r.right > box.left && r.bottom < box.top && r.top > box.bottom) return false;
      }
      n = IsFormGroup(n) ? (n->next ? n->next : xqVisNextInOrder(n)) : xqVisNextInOrder(n);
      continue;
    }
    n = xqVisNextInOrder(n);
  }
  return true;
}

// A text box the save took out is written anew after all the page draws
// (its lines are written whole, as a new box's are).
bool BoxWritableLast(XQVisual* v, const VisualState& vs) {
  const XQGalley* galley = xqTLGalleyOf(v);
  // A box its text flows into from another, or on to one, is written with
  // that chain: not on its own.
  if (!galley || galley->nextId != 0 || galley->prevId != 0) return false;
  return DrawnLastAsBefore(v, vs);
}

// Refused parts of a step, by page index: the page and what stays on it,
// and whether that says the edit stays there.
struct RefusedPage {
  const XQPage* page = nullptr;
  std::string said;
  bool editStays = false;
};
using Refused = std::map<int, RefusedPage>;

// What the edit would bring back in the other direction that a save took
// out of the content and that cannot be written again where it was, named
// with its page (the first found on each): a clip (a clipping path, text
// drawn as a clip, a group of either), which written anew would clip what
// follows it or lose what it held; a text box, written from lines that
// went on with the page; and the page's first object, with nothing left
// before it, which would be drawn over what the file drew over it. Added
// to `out`; nothing when all can come back.
void NotWritableBack(const XQUndoEditState& e, Refused* out) {
  for (const Target& t : e.targets) {
    if (!t.visual || !WrittenSince(t)) continue;
    const int page = xqPageGetIndex(t.page) + 1;
    if (out->count(page - 1)) continue;
    const auto why = [&](const VisualState& vs) -> std::string {
      XQVisual* v = vs.v;
      if (!vs.linked || !vs.prev || Linked(v)) return {};
      bool clip = false, box = xqTLGalleyOf(v) != nullptr;
      ForEachLeaf(v, [&](XQVisual* w) {
        box = box || (w->type == XQ_VIS_TEXT && TextBoxOf(w));
        clip = clip || (w->type == XQ_VIS_PATH && xqPathIsClip(w)) ||
               (w->type == XQ_VIS_TEXT && (reinterpret_cast<const XQTextVisual*>(w)->render & 7) >= 4);
      });
      if (clip || IsClipKind(v)) return "page " + std::to_string(page) + ": " + KindName(v);
      if (box && !BoxWritableLast(v, vs)) {
        return "page " + std::to_string(page) + ": " +
               (xqTLGalleyOf(v) ? "a text box" : v->type == XQ_VIS_TEXT ? "text of a text box" : "a group holding text");
      }
      // Inside a form, it goes into the form's copy.
      for (const XQVisual* g = vs.group; g && g->type == XQ_VIS_GROUP; g = g->group) {
        if (IsFormGroup(g)) return {};
      }
      bool before = false, after = false;
      ElementsAround(t.page, vs.prev, vs.group, &before, &after);
      // With nothing left before it, the writer puts it after all the page
      // draws: refused where what is drawn after it would then be covered.
      if (!before && after && !DrawnLastAsBefore(v, vs)) {
        return "page " + std::to_string(page) + ": " + KindName(v) + " drawn first on the page, under the rest";
      }
      return {};
    };
    for (const VisualState& vs : t.state.visuals) {
      std::string said = why(vs);
      if (said.empty()) continue;
      out->emplace(page - 1, RefusedPage{t.page,
                                         said + " stays out of the page: the page was saved without it, and it "
                                                "cannot be written back in its place"});
      break;
    }
  }
}

// A page of the edit whose content can no longer be written (its save
// could not read back what it wrote, or it was never read in full): put
// back in the engine alone, the next save would leave the page as it is
// while the answer said it was undone. Added to `out` with its page.
void NotWritable(const XQUndoEditState& e, Refused* out) {
  for (const Target& t : e.targets) {
    if (t.page && !t.action && !xqPageIsEditable(t.page)) {
      const int index = xqPageGetIndex(t.page);
      (*out)[index] = {t.page,
                       "page " + std::to_string(index + 1) +
                           ": the edit stays, for the page cannot be written again (its content could not be read back "
                           "in full)",
                       true};
    }
  }
}

// Swaps the edit's saved states with the present ones, last target first
// when undoing.
using GivenBack = std::map<XQPage*, const XQPageEditMarks*>;

bool Swap(XQUndoEditState& e, bool backwards, const GivenBack& keepMarks = {}) {
  try {
    std::vector<State> now;
    now.reserve(e.targets.size());
    for (Target& t : e.targets) now.push_back(Capture(t));
    const int n = int(e.targets.size());
    auto written = WrittenSince;
    // Written since: a character one target takes out and another puts back
    // stays in the content.
    std::unordered_set<const XQTextVisual*> kept;
    if (std::any_of(e.targets.begin(), e.targets.end(), written)) {
      for (const Target& t : e.targets) {
        for (const LineState& ls : t.state.lines) kept.insert(ls.chars.begin(), ls.chars.end());
        for (const VisualState& vs : t.state.visuals) {
          if (vs.linked && vs.v->type == XQ_VIS_TEXT) kept.insert(reinterpret_cast<const XQTextVisual*>(vs.v));
        }
      }
    }
    for (int k = 0; k < n; ++k) {
      const int i = backwards ? n - 1 - k : k;
      if (XQUndoAction* a = e.targets[size_t(i)].action.get()) {
        if (backwards) {
          a->Undo();
        } else {
          a->Redo();
        }
        continue;
      }
      const Target& t = e.targets[size_t(i)];
      XQPage* page = t.page;
      Restore(page, t.state, now[size_t(i)], keepMarks.count(page) != 0, written(t), &kept);
    }
    for (int i = 0; i < n; ++i) {
      Target& t = e.targets[size_t(i)];
      t.state = std::move(now[size_t(i)]);
      t.writesAt = xqPageContentWrites(t.page);
    }
    return true;
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqDocUndo");
    return false;
  }
}

// The characters and lines all undo steps may hold together. An edit
// captures its whole chain, so a batch of separate edits over one long
// text box would hold the box once per step: the oldest steps go past
// this weight, the newest always stays.
constexpr size_t kMaxUndoHeld = size_t(1) << 18;
// The same for the steps of one command still to be joined (a Replace of
// every match of a long document): each box it changed is held once, as
// it found it, and the whole command is kept up to this weight, so that
// its undo gives every page back. Past it, its first steps go, and
// undoing it names their pages.
constexpr size_t kMaxCommandHeld = kMaxUndoHeld * 4;
int64_t g_command_held_bound = -1;  // the test seam's, when not negative

size_t CommandHeldBound() {
  return g_command_held_bound >= 0 ? size_t(g_command_held_bound) : kMaxCommandHeld;
}

size_t Held(const XQDocUndo::Step& step) {
  if (step.heldKnown) return step.held;
  size_t n = 0;
  for (const auto& e : step.edits) {
    for (const Target& t : e->targets) n += t.state.chars.size() + t.state.lines.size() + t.state.visuals.size();
  }
  step.held = n;
  step.heldKnown = true;
  return n;
}

void NoteTrimmed(XQDocUndo* u, const XQDocUndo::Step& step) {
  try {
    for (const auto& e : step.edits) {
      if (!e) continue;
      for (const Target& t : e->targets) {
        if (!t.page) continue;
        uint64_t& serial = u->trimmed[xqPageGetIndex(t.page)];
        serial = std::max(serial, step.serial);
      }
    }
  } catch (const std::bad_alloc&) {
    u->trimmedUnnoted = true;
  }
}

void Trim(XQDocUndo* u) {
  while (int(u->undo.size()) > kXQMaxUndoSteps && !(u->joining && u->undo.front()->serial > u->joinFrom)) {
    NoteTrimmed(u, *u->undo.front());
    u->undo.pop_front();
  }
  size_t held = 0;
  for (const auto& step : u->undo) held += Held(*step);
  while (u->undo.size() > 1) {
    // The steps before the command go first; the command's own past its
    // own bound alone.
    const XQDocUndo::Step& front = *u->undo.front();
    const bool command = u->joining && front.serial > u->joinFrom;
    if (held <= (command ? CommandHeldBound() : kMaxUndoHeld)) break;
    held -= Held(front);
    NoteTrimmed(u, front);
    // The command's later steps hold its chains again: undone, they give
    // back what came after it.
    if (command) {
      for (const auto& e : front.edits) {
        if (!e) continue;
        for (const Target& t : e->targets) {
          if (t.chain) u->joinHeld.erase(t.chain);
        }
      }
    }
    u->undo.pop_front();
  }
}

// A reflow joining the text edit before it needs not hold again a chain
// that edit holds whole: undoing the step puts that chain back as the edit
// found it, and redoing puts back what undoing found, so the chain as it
// stood between the two is never used. Held twice, a long box cost the
// step its characters once more.
void DropChainsHeldBefore(const XQDocUndo::Step& step, XQUndoEditState& edit) {
  std::unordered_set<const XQTextLine*> held;
  for (const auto& e : step.edits) {
    for (const Target& t : e->targets) {
      if (t.chain && t.lines == kMaxLines && !t.action) held.insert(t.chain);
    }
  }
  if (held.empty()) return;
  std::vector<Target> kept;
  kept.reserve(edit.targets.size());
  for (Target& t : edit.targets) {
    if (t.chain && t.lines == kMaxLines && !t.action && held.count(t.chain)) {
      xqPageRelease(t.page);
      edit.chains.erase(t.chain);
      continue;
    }
    kept.push_back(std::move(t));
  }
  edit.targets = std::move(kept);
}

// A step of a command whose steps are to be joined needs not hold again a
// chain an earlier step of the command holds whole: undoing the joined
// step puts that chain back as the earlier step found it, and redoing puts
// back what undoing found, so the chain as it stood between the two is
// never used (as for a reflow joining its edit). Held again at each match,
// a Replace of many matches in one long box held the box once per match,
// and a Replace of a whole document lost its first pages to the undo's
// bound. A chain that cannot be noted is kept.
void DropChainsHeldByCommand(XQDocUndo* u, XQUndoEditState& edit) {
  std::vector<char> drop(edit.targets.size(), 0);
  size_t dropped = 0;
  for (size_t i = 0; i < edit.targets.size(); ++i) {
    const Target& t = edit.targets[i];
    if (!t.chain || t.lines != kMaxLines || t.action) continue;
    const auto [at, added] = u->joinHeld.emplace(t.chain, t.page);
    if (!added && at->second == t.page) {
      drop[i] = 1;
      ++dropped;
    }
  }
  if (!dropped) return;
  u->joinDropped = true;
  // Built aside first: the edit keeps all its targets should this fail.
  std::vector<Target> kept;
  kept.reserve(edit.targets.size() - dropped);
  for (size_t i = 0; i < edit.targets.size(); ++i) {
    if (!drop[i]) kept.push_back(std::move(edit.targets[i]));
  }
  for (size_t i = 0; i < edit.targets.size(); ++i) {
    if (!drop[i]) continue;
    xqPageRelease(edit.targets[i].page);
    edit.chains.erase(edit.targets[i].chain);
  }
  edit.targets = std::move(kept);
}

void DropChainsHeldByCommandKeeping(XQDocUndo* u, XQUndoEditState& edit) {
  try {
    DropChainsHeldByCommand(u, edit);
  } catch (const std::bad_alloc&) {
    // The edit keeps what it has not dropped: held twice, at more cost.
  }
}

void Push(XQDocUndo* u, std::unique_ptr<XQDocUndo::Step> step) {
  step->serial = u->pushed + 1;
  u->undo.push_back(std::move(step));
  ++u->pushed;
  Trim(u);
  u->redo.clear();
}

// The pages that undoing the edits gives back as their content has them,
// with the marks each held when first found: a save would have left its
// content as it was, no write of it came since, and nothing on it stays
// changed without a record.
GivenBack PagesGivenBack(const std::vector<XQUndoEditState*>& edits,
                         const std::vector<std::pair<int, std::string>>& unkept) {
  std::set<XQPage*> seen;
  GivenBack back;
  for (const XQUndoEditState* e : edits) {
    for (const Target& t : e->targets) {
      if (!t.page || !seen.insert(t.page).second) continue;
      if (!t.pageFirst || !t.pageUnwritten || !t.pageMarks || xqPageContentWrites(t.page) != t.pageWrites) continue;
      const int index = xqPageGetIndex(t.page);
      if (std::any_of(unkept.begin(), unkept.end(), [index](const auto& n) { return n.first == index; })) continue;
      back.emplace(t.page, t.pageMarks.get());
    }
  }
  return back;
}

// The page takes back the marks it held before the edit, and a commit
// leaves its content as it is.
void GiveBack(XQPage* page, const XQPageEditMarks& marks) {
  xqPagePutEditMarks(page, marks);
  xqPageSetGivenBack(page);
}

int Replay(XQDoc* doc, bool undo) {
  // A step reaches its pages without holding them: each takes the numbers
  // its last save left first.
  for (int i = 0; doc && i < xqDocGetPageCount(doc); ++i) xqPageSettle(xqDocPageSlot(doc, i));
  XQDocUndo* u = UndoOf(doc, false);
  auto* from = u ? (undo ? &u->undo : &u->redo) : nullptr;
  if (!u || !from || from->empty() || u->depth > 0 || u->groupDepth > 0) {
    YZV_REPORT(15, "Does not exist");
    return 15;
  }
  // A command's later steps hold their chains again from here.
  u->joinHeld.clear();
  // After a save, a step that would bring back what cannot be written
  // again in its place, or that changes a page that cannot be written at
  // all, is not replayed on that page: the step's part there goes, with
  // the steps on the page before it (they would put back states it has
  // gone past), and the answer says what stays as it is. The step's other
  // pages are replayed (a Replace over a long document was refused whole
  // for one page), unless its text runs from one of them onto a refused
  // one: then the whole step goes so, and nothing is replayed.
  std::string refused_said;
  try {
    Refused refused;
    for (const auto& e : from->back()->edits) {
      if (!e) continue;
      NotWritableBack(*e, &refused);
      NotWritable(*e, &refused);
    }
    if (!refused.empty()) {
      std::set<const XQPage*> on;
      for (const auto& [index, part] : refused) on.insert(part.page);
      bool others = false, across = false;
      for (const auto& e : from->back()->edits) {
        if (!e) continue;
        for (const Target& t : e->targets) {
          others = others || !on.count(t.page);
          for (const LineState& ls : t.state.lines) {
            if (ls.line && ls.line->page != t.page && (on.count(t.page) || on.count(ls.line->page))) across = true;
          }
        }
      }
      const bool partly = others && !across;
      std::set<const XQPage*> pages = on;
      if (partly) {
        // Made aside first: the step stays whole should this fail.
        std::vector<std::vector<Target>> kept(from->back()->edits.size());
        for (size_t k = 0; k < kept.size(); ++k) {
          const auto& e = from->back()->edits[k];
          if (!e) continue;
          kept[k].reserve(e->targets.size());
        }
        for (size_t k = 0; k < kept.size(); ++k) {
          const auto& e = from->back()->edits[k];
          if (!e) continue;
          for (Target& t : e->targets) {
            if (on.count(t.page)) {
              xqPageRelease(t.page);
              continue;
            }
            kept[k].push_back(std::move(t));
          }
          e->targets = std::move(kept[k]);
          e->chains.clear();
          e->visuals.clear();
        }
        from->back()->heldKnown = false;
      } else {
        for (const auto& e : from->back()->edits) {
          if (!e) continue;
          for (const Target& t : e->targets) pages.insert(t.page);
        }
        from->pop_back();
      }
      auto holds = [&pages](const XQDocUndo::Step& s) {
        auto on_pages = [&pages](const Target& t) { return pages.count(t.page) != 0; };
        return std::any_of(s.edits.begin(), s.edits.end(), [&on_pages](const auto& e) {
          return e && std::any_of(e->targets.begin(), e->targets.end(), on_pages);
        });
      };
      const size_t below = from->size() - (partly ? 1 : 0);
      for (size_t i = below; i-- > 0;) {
        if (!holds(*(*from)[i])) continue;
        from->erase(from->begin(), from->begin() + std::ptrdiff_t(i + 1));
        break;
      }
      for (const auto& [index, part] : refused) {
        if (!refused_said.empty()) refused_said += "; ";
        refused_said += part.said;
        if (partly && !part.editStays) refused_said += ", so the edit stays on that page";
      }
      refused_said[0] = 'P';
      if (!partly) {
        if (!undo) u->redo.clear();
        YZV_REPORT(kXQUndoNotGivenBack, "%s; nothing was %s", refused_said.c_str(), undo ? "undone" : "redone");
        return kXQUndoNotGivenBack;
      }
      refused_said += undo ? "; the rest was undone" : "; the rest was redone";
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqDocUndo");
    return 4;
  }
  std::unique_ptr<XQDocUndo::Step> step = std::move(from->back());
  from->pop_back();
  u->replaying = true;
  bool ok = true;
  const int n = int(step->edits.size());
  GivenBack given_back;
  if (undo) {
    try {
      std::vector<XQUndoEditState*> edits;
      for (const auto& e : step->edits) edits.push_back(e.get());
      given_back = PagesGivenBack(edits, step->unkept);
    } catch (const std::bad_alloc&) {
      given_back.clear();  // written again instead: the same page, at more cost
    }
  }
  if (undo) {
    // The marks as the step left them, for its redo.
    step->takenMarks.clear();
    try {
      for (const auto& [page, marks] : given_back) step->takenMarks.emplace_back(page, xqPageCopyEditMarks(page));
    } catch (const std::bad_alloc&) {
      step->takenMarks.clear();
      given_back.clear();
    }
  }
  for (int k = 0; k < n && ok; ++k) {
    const int i = undo ? n - 1 - k : k;
    ok = Swap(*step->edits[size_t(i)], undo, given_back);
  }
  u->replaying = false;
  try {
    if (ok && undo) {
      for (const auto& [page, marks] : given_back) GiveBack(page, *marks);
    } else if (undo) {
      step->takenMarks.clear();
    } else if (ok) {
      for (const auto& [page, marks] : step->takenMarks) xqPagePutEditMarks(page, marks);
      step->takenMarks.clear();
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqDocUndo");
    ok = false;
  }
  std::string unkept;
  if (undo) {
    // What the step changed without a record stays: the answer names it
    // by page (the page's steps before it went when it was noted), the
    // pages of one change together.
    try {
      std::vector<std::pair<std::string, std::set<int>>> said;
      for (const auto& [page, what] : step->unkept) {
        auto at = std::find_if(said.begin(), said.end(), [&what](const auto& n) { return n.first == what; });
        if (at == said.end()) at = said.insert(said.end(), {what, {}});
        at->second.insert(page + 1);
      }
      for (const auto& [what, pages] : said) {
        if (!unkept.empty()) unkept += "; ";
        unkept += pages.size() > 1 ? "pages " : "page ";
        // Runs of pages as ranges: a long command names dozens.
        for (auto at = pages.begin(); at != pages.end();) {
          auto last = at;
          while (std::next(last) != pages.end() && *std::next(last) == *last + 1) ++last;
          unkept += std::to_string(*at) + (last != at ? "-" + std::to_string(*last) : "");
          at = std::next(last);
          unkept += at == pages.end() ? ": " : ", ";
        }
        unkept += what;
      }
    } catch (const std::bad_alloc&) {
      unkept = "part of the edit";
    }
  }
  step->heldKnown = false;  // its states were swapped
  (undo ? u->redo : u->undo).push_back(std::move(step));
  if (!ok) return yzvErrorGet() ? yzvErrorGet() : 4;
  yzvErrorClear();
  if (!unkept.empty()) {
    unkept[0] = refused_said.empty() ? 'P' : 'p';
    YZV_REPORT(kXQUndoNotGivenBack, "%s%s%s stays changed: no undo was kept for it", refused_said.c_str(),
               refused_said.empty() ? "" : "; ", unkept.c_str());
    return kXQUndoNotGivenBack;
  }
  if (!refused_said.empty()) {
    YZV_REPORT(kXQUndoNotGivenBack, "%s", refused_said.c_str());
    return kXQUndoNotGivenBack;
  }
  return 0;
}

}  // namespace

void xqDocUndoFree(XQDoc* doc) {
  if (!doc) return;
  XQDocUndo*& slot = xqDocUndoSlot(doc);
  delete slot;
  slot = nullptr;
}

bool xqDocUndoForgetPage(XQDoc* doc, const XQPage* page) {
  XQDocUndo* u = UndoOf(doc, false);
  if (!u || !page) return true;
  auto holds = [page](const XQUndoEditState& e) {
    return std::any_of(e.targets.begin(), e.targets.end(), [page](const Target& t) { return t.page == page; });
  };
  auto step_holds = [&holds](const XQDocUndo::Step& s) {
    return std::any_of(s.edits.begin(), s.edits.end(), [&holds](const auto& e) { return e && holds(*e); });
  };
  if ((u->current && holds(*u->current)) || (u->group && step_holds(*u->group))) return false;
  // The steps holding the page go, and every step before them, whatever
  // its pages: a command's later steps hold their chains again.
  u->joinHeld.clear();
  // Either stack is replayed from its back: a step holding the page goes
  // with every step nearer the front.
  for (auto* stack : {&u->undo, &u->redo}) {
    for (size_t i = stack->size(); i-- > 0;) {
      if (!step_holds(*(*stack)[i])) continue;
      stack->erase(stack->begin(), stack->begin() + std::ptrdiff_t(i + 1));
      break;
    }
  }
  return true;
}

int xqDocUndoNoteUnkept(XQDoc* doc, const XQPage* page, const char* what) {
  XQDocUndo* u = UndoOf(doc, true);
  if (!u || !page) return 0;
  const std::string said = what && *what ? what : "an edit";
  const int index = xqPageGetIndex(page);
  auto holds_page = [page](const auto& e) {
    return e && std::any_of(e->targets.begin(), e->targets.end(), [page](const Target& t) { return t.page == page; });
  };
  // The earlier steps on the page would put back states the change has
  // gone past: they go, as the steps of a page let go.
  auto holds = [&](const XQDocUndo::Step& s) {
    return std::any_of(s.edits.begin(), s.edits.end(), holds_page) ||
           std::any_of(s.unkept.begin(), s.unkept.end(), [index](const auto& n) { return n.first == index; });
  };
  // As for a page let go: the steps before go whatever their pages.
  u->joinHeld.clear();
  const bool noted = !u->group && !u->undo.empty() && u->undo.back()->edits.empty() &&
                     u->undo.back()->unkept.size() == 1 && u->undo.back()->unkept[0].first == index &&
                     u->undo.back()->unkept[0].second == said;
  for (size_t i = u->undo.size() - (noted ? 1 : 0); i-- > 0;) {
    if (!holds(*u->undo[i])) continue;
    u->undo.erase(u->undo.begin(), u->undo.begin() + std::ptrdiff_t(i + 1));
    break;
  }
  u->redo.clear();
  if (noted) return 0;  // said once: the newest step says it of the page
  try {
    if (u->group) {
      // Inside a bracket: its captures of the page so far are as stale,
      // and the bracket's step says what stays.
      std::erase_if(u->group->edits, holds_page);
      u->group->unkept.emplace_back(index, said);
      return 0;
    }
    auto step = std::make_unique<XQDocUndo::Step>();
    step->name = "unkept";
    step->unkept.emplace_back(index, said);
    Push(u, std::move(step));
  } catch (const std::bad_alloc&) {
    // Without the note the earlier steps are gone all the same: none puts
    // back a stale state.
  }
  return 0;
}

namespace {

void JoinSince(XQDocUndo* u, uint64_t mark, const char* name) {
  if (u->pushed <= mark || u->group) return;
  const size_t n = size_t(std::min<uint64_t>(u->pushed - mark, u->undo.size()));
  // Pages whose first changes by the command went for the stack's bounds:
  // undoing the command puts back what it holds and names them. Were they
  // not all noted, the steps stay apart: each says what it gives back,
  // unless one left a chain to an earlier step (apart, its undo would not
  // put it back).
  if (u->trimmedUnnoted && !u->joinDropped) return;
  std::vector<int> lost;
  for (const auto& [page, serial] : u->trimmed) {
    if (serial > mark) lost.push_back(page);
  }
  if (n == 0 || (n < 2 && lost.empty())) return;
  auto step = std::make_unique<XQDocUndo::Step>();
  step->name = name ? name : "";
  step->serial = u->undo.back()->serial;
  size_t edits = 0, unkept = lost.size();
  for (size_t i = u->undo.size() - n; i < u->undo.size(); ++i) {
    edits += u->undo[i]->edits.size();
    unkept += u->undo[i]->unkept.size();
  }
  step->edits.reserve(edits);
  step->unkept.reserve(unkept);
  const std::string said =
      "the first part of the " + std::string(name && *name ? name : "edit") + " (too large to keep for undo)";
  std::vector<std::string> notes(lost.size(), said);
  // The joined step's slot, before anything moves.
  u->undo.push_back(nullptr);
  // Nothing below allocates.
  const size_t from = u->undo.size() - 1 - n;
  for (size_t i = from; i + 1 < u->undo.size(); ++i) {
    XQDocUndo::Step& s = *u->undo[i];
    step->text = step->text || s.text;
    for (auto& e : s.edits) step->edits.push_back(std::move(e));
    for (auto& k : s.unkept) step->unkept.push_back(std::move(k));
  }
  for (size_t i = 0; i < lost.size(); ++i) step->unkept.emplace_back(lost[i], std::move(notes[i]));
  u->undo.back() = std::move(step);
  u->undo.erase(u->undo.begin() + std::ptrdiff_t(from), u->undo.end() - 1);
}

}  // namespace

uint64_t xqDocUndoMark(XQDoc* doc) {
  XQDocUndo* u = UndoOf(doc, true);
  if (!u) return 0;
  u->joining = true;
  u->joinFrom = u->pushed;
  u->joinHeld.clear();
  u->joinDropped = false;
  return u->pushed;
}

void xqDocUndoJoinSince(XQDoc* doc, uint64_t mark, const char* name) {
  XQDocUndo* u = UndoOf(doc, false);
  if (!u) return;
  const bool joining = u->joining && u->joinFrom == mark;
  u->joining = false;
  u->joinHeld.clear();
  try {
    JoinSince(u, mark, name);
  } catch (const std::bad_alloc&) {
    // Made in full before any step is touched: the steps stay apart, each
    // undone by itself. Apart, a step that left a chain to an earlier one
    // would answer done with that chain as it is: no step is kept (an undo
    // answers there is none), for the ones before would put back states
    // the command has gone past.
    if (u->joinDropped) u->undo.clear();
  }
  u->joinDropped = false;
  u->trimmedUnnoted = false;
  // The command's steps beyond the most kept were held until now.
  if (joining) Trim(u);
}

int xqDocUndo(XQDoc* doc) { return Replay(doc, true); }
int xqDocRedo(XQDoc* doc) { return Replay(doc, false); }

int xqDocUndoCount(XQDoc* doc) {
  XQDocUndo* u = UndoOf(doc, false);
  return u ? int(u->undo.size()) : 0;
}

int xqDocRedoCount(XQDoc* doc) {
  XQDocUndo* u = UndoOf(doc, false);
  return u ? int(u->redo.size()) : 0;
}

int64_t xqDocUndoHeld(XQDoc* doc) {
  XQDocUndo* u = UndoOf(doc, false);
  if (!u) return 0;
  int64_t n = 0;
  for (const auto& step : u->undo) n += int64_t(Held(*step));
  return n;
}

const char* xqDocUndoName(XQDoc* doc) {
  XQDocUndo* u = UndoOf(doc, false);
  return u && !u->undo.empty() ? u->undo.back()->name.c_str() : nullptr;
}

int64_t xqUndoCapturedChars() { return g_captured_chars.load(std::memory_order_relaxed); }

int xqUndoGroupBegin(XQDoc* doc, const char* name) {
  if (!doc) return 0;
  XQDocUndo* u = UndoOf(doc, true);
  if (!u) {
    YZV_REPORT(4, "Out of memory (%s)", "xqUndoGroupBegin");
    return 4;
  }
  if (u->groupDepth++ == 0) {
    u->group = std::make_unique<XQDocUndo::Step>();
    u->group->name = name ? name : "";
  }
  return 0;
}

int xqTLUndoClose(XQDoc* doc) {
  XQDocUndo* u = UndoOf(doc, false);
  if (!u || u->groupDepth == 0) return 0;
  if (--u->groupDepth == 0 && u->group) {
    if (!u->group->edits.empty() || !u->group->unkept.empty()) {
      Push(u, std::move(u->group));
    }
    u->group.reset();
  }
  return 0;
}

XQUndoEdit::XQUndoEdit(XQDoc* doc, const char* name, bool joinAfterEdit) : m_join(joinAfterEdit), m_name(name) {
  XQDocUndo* u = UndoOf(doc, true);
  if (!u || u->replaying) return;
  m_doc = doc;
  if (u->depth++ == 0) {
    m_outermost = true;
    m_edit = new (std::nothrow) XQUndoEditState();
    u->current = m_edit;
  } else {
    m_edit = u->current;
  }
}

XQUndoEdit::~XQUndoEdit() {
  if (!m_doc) return;
  if (!m_done) Cancel();
  XQDocUndo* u = UndoOf(m_doc, false);
  if (u && m_outermost) {
    --u->depth;
    u->current = nullptr;
  } else if (u) {
    --u->depth;
  }
}

void XQUndoEdit::KeepNothing() {
  if (m_outermost && m_edit) m_edit->keepNothing = true;
}

int64_t xqUndoCharsCaptured() { return chars_captured; }

namespace {
thread_local int t_fail_capture = -1;
thread_local int t_throw_capture = -1;
int64_t g_gave_way = 0;

// The test seam's capture whose allocation fails.
void MaybeThrowInCapture() {
  if (t_throw_capture >= 0 && t_throw_capture-- == 0) throw std::bad_alloc();
}

// The test seam's failing capture, reported as a failed allocation.
bool CaptureFails() {
  if (t_fail_capture < 0 || t_fail_capture-- != 0) return false;
  YZV_REPORT(4, "Out of memory (%s)", "xqUndoEdit");
  return true;
}
}  // namespace

void xqUndoFailCaptureAfter(int kept) { t_fail_capture = kept; }
void xqUndoThrowInCaptureAfter(int kept) { t_throw_capture = kept; }

namespace {
// Memory ran out while an edit captured what it will change: the oldest
// steps before the command in hand give way to it (half of them, at
// least one), as the stack's bounds would have dropped them in time,
// and the capture is tried once more. The newest step stays, for an edit
// that joins it. False when there is nothing to drop.
bool GiveWay(XQDoc* doc) {
  XQDocUndo* u = UndoOf(doc, false);
  if (!u) return false;
  const bool had_redo = !u->redo.empty();
  u->redo.clear();
  size_t droppable = 0;
  for (const auto& step : u->undo) {
    if (!step || (u->joining && step->serial > u->joinFrom)) break;
    ++droppable;
  }
  if (droppable == u->undo.size() && droppable > 0) --droppable;
  if (droppable == 0) return had_redo;
  const size_t drop = std::max<size_t>(1, droppable / 2);
  for (size_t i = 0; i < drop; ++i) {
    NoteTrimmed(u, *u->undo.front());
    u->undo.pop_front();
  }
  ++g_gave_way;
  return true;
}
}  // namespace

int64_t xqUndoStepsGivenWay() { return g_gave_way; }

void xqUndoSetCommandHeldBound(int64_t held) { g_command_held_bound = held; }

bool XQUndoEdit::CaptureChain(XQTextLine* line) {
  if (!m_doc || !line) return true;
  if (!m_edit) {
    YZV_REPORT(4, "Out of memory (%s)", "xqUndoEdit");
    return false;
  }
  if (CaptureFails()) return false;
  if (m_edit->keepNothing) return true;
  if (line == m_edit->lastHeld) return true;
  // Back to the chain's first line, or to a line known to be held.
  XQTextLine* first = line;
  int64_t steps = 0;
  bool held = false;
  for (;; ++steps) {
    if (m_edit->heldLines.count(first)) {
      held = true;
      break;
    }
    if (!first->prev) break;
    first = first->prev;
  }
  xqTLCountHeadLines(steps);
  // The lines walked over belong to the chain found: remembered, they are
  // not walked again. A set that cannot grow only costs later walks.
  auto remember = [&] {
    try {
      int64_t n = 0;
      for (XQTextLine* l = line; l && n <= steps; l = l->prev, ++n) m_edit->heldLines.insert(l);
      m_edit->lastHeld = line;
    } catch (const std::bad_alloc&) {
    }
  };
  if (held || m_edit->chains.count(first)) {
    remember();
    return true;
  }
  for (int attempt = 0;; ++attempt) {
    const bool page_new = !m_edit->pages.count(first->page);
    try {
      MaybeThrowInCapture();
      Target t = NewTarget(*m_edit, first->page);
      t.chain = first;
      t.state = Capture(t);
      m_edit->chains.insert(first);
      try {
        m_edit->targets.push_back(std::move(t));
      } catch (const std::bad_alloc&) {
        m_edit->chains.erase(first);
        throw;
      }
      break;
    } catch (const std::bad_alloc&) {
      // Tried again as the first target of its page, if it was.
      if (page_new) m_edit->pages.erase(first->page);
      if (attempt == 0 && GiveWay(m_doc)) continue;
      YZV_REPORT(4, "Out of memory (%s)", "xqUndoEdit");
      return false;
    }
  }
  xqPageHold(first->page);
  remember();
  return true;
}

bool XQUndoEdit::CaptureVisual(XQPage* page, XQVisual* v) {
  if (!m_doc || !v || !page) return true;
  if (!m_edit) {
    YZV_REPORT(4, "Out of memory (%s)", "xqUndoEdit");
    return false;
  }
  if (CaptureFails()) return false;
  if (m_edit->keepNothing) return true;
  if (m_edit->visuals.count(v)) return true;
  for (int attempt = 0;; ++attempt) {
    const bool page_new = !m_edit->pages.count(page);
    try {
      MaybeThrowInCapture();
      Target t = NewTarget(*m_edit, page);
      t.visual = v;
      t.state = Capture(t);
      m_edit->visuals.insert(v);
      try {
        m_edit->targets.push_back(std::move(t));
      } catch (const std::bad_alloc&) {
        m_edit->visuals.erase(v);
        throw;
      }
      break;
    } catch (const std::bad_alloc&) {
      if (page_new) m_edit->pages.erase(page);
      if (attempt == 0 && GiveWay(m_doc)) continue;
      YZV_REPORT(4, "Out of memory (%s)", "xqUndoEdit");
      return false;
    }
  }
  xqPageHold(page);
  return true;
}

namespace {
thread_local int t_fail_record = -1;
}  // namespace

void xqUndoFailRecordAfter(int kept) { t_fail_record = kept; }

bool XQUndoEdit::RecordAction(XQPage* page, std::unique_ptr<XQUndoAction> action) {
  if (!action) return true;
  if (!m_doc || !page) return true;  // no undo stack: the change simply stands
  if (!m_edit) {
    YZV_REPORT(4, "Out of memory (%s)", "xqUndoEdit");
    return false;
  }
  if (m_edit->keepNothing) return true;  // never undone: the change stands
  if (t_fail_record >= 0 && t_fail_record-- == 0) {
    YZV_REPORT(4, "Out of memory (%s)", "xqUndoEdit");
    return false;
  }
  try {
    Target t = NewTarget(*m_edit, page);
    t.action = std::move(action);
    m_edit->targets.push_back(std::move(t));
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqUndoEdit");
    return false;
  }
  xqPageHold(page);
  return true;
}

void XQUndoEdit::Commit() {
  if (!m_doc || m_done) return;
  m_done = true;
  if (!m_outermost) {
    return;
  }
  XQDocUndo* u = UndoOf(m_doc, false);
  std::unique_ptr<XQUndoEditState> edit(m_edit);
  m_edit = nullptr;
  if (!u || !edit || edit->targets.empty()) return;
  if (u->group) {
    u->group->text = u->group->text || m_text;
    u->group->edits.push_back(std::move(edit));
    return;
  }
  if (m_join && u->redo.empty() && !u->undo.empty() && u->undo.back()->text) {
    DropChainsHeldBefore(*u->undo.back(), *edit);
    if (u->joining && u->undo.back()->serial > u->joinFrom) DropChainsHeldByCommandKeeping(u, *edit);
    if (!edit->targets.empty()) u->undo.back()->edits.push_back(std::move(edit));
    u->undo.back()->heldKnown = false;
    Trim(u);
    return;
  }
  if (u->joining) DropChainsHeldByCommandKeeping(u, *edit);
  auto step = std::make_unique<XQDocUndo::Step>();
  step->name = m_name ? m_name : "";
  step->text = m_text;
  step->edits.push_back(std::move(edit));
  Push(u, std::move(step));
}

void XQUndoEdit::Cancel() {
  if (!m_doc || m_done) return;
  m_done = true;
  if (!m_outermost) return;  // the outer edit decides
  std::unique_ptr<XQUndoEditState> edit(m_edit);
  m_edit = nullptr;
  if (!edit) return;
  const int code = yzvErrorGet();
  const std::string message = code ? yzvErrorMessage() : "";
  XQDocUndo* u = UndoOf(m_doc, false);
  const bool was = u && u->replaying;
  if (u) u->replaying = true;
  // Put back over a page the edit found unmarked, the page keeps the
  // content the file has, as if the edit had not been tried.
  GivenBack given_back;
  try {
    given_back = PagesGivenBack({edit.get()}, {});
  } catch (const std::bad_alloc&) {
    given_back.clear();
  }
  if (Swap(*edit, true, given_back)) {
    try {
      for (const auto& [page, marks] : given_back) GiveBack(page, *marks);
    } catch (const std::bad_alloc&) {
      // The page keeps the edit's marks: written again, the same page.
    }
  }
  if (u) u->replaying = was;
  // The failure stays the one reported.
  if (code && yzvErrorGet() != code) yzvReportError(__FILE__, __LINE__, code, "%s", message.c_str());
}

XQChainSnapshot::XQChainSnapshot(XQTextLine* line, bool lineOnly) {
  if (!line) return;
  try {
    auto state = std::make_unique<XQUndoEditState>();
    Target t;
    t.page = line->page;
    t.chain = lineOnly ? line : xqTLFirstOfChain(line);
    if (lineOnly) t.lines = 1;
    t.state = Capture(t);
    state->targets.push_back(std::move(t));
    xqPageHold(line->page);
    m_state = state.release();
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "XQChainSnapshot");
  }
}

XQChainSnapshot::~XQChainSnapshot() { delete m_state; }

void XQChainSnapshot::Restore() {
  if (!m_state) return;
  for (Target& t : m_state->targets) {
    try {
      const State now = Capture(t);
      ::kyv::Qestra::Restore(t.page, t.state, now, false);
    } catch (const std::bad_alloc&) {
      YZV_REPORT(4, "Out of memory (%s)", "XQChainSnapshot");
    }
  }
}

namespace {

// The steps typing makes: text typed or pasted in, and text deleted.
bool TypingStep(const XQDocUndo::Step& step) {
  return step.text && (step.name == "insert" || step.name == "delete" || step.name == "Delete");
}

// The whole chain from first, as the step found it, when the step edited
// that chain first (what it moved besides, boxes pushed down the page as
// the text grew, links following their words, is the step's own); else
// null.
const State* ChainBefore(const XQDocUndo::Step& step, const XQTextLine* first) {
  if (step.edits.empty() || !step.edits.front() || step.edits.front()->targets.empty()) return nullptr;
  const Target& t = step.edits.front()->targets.front();
  return !t.action && t.chain == first && t.lines == kMaxLines ? &t.state : nullptr;
}

bool HyphenValue(uint16_t ch) { return ch == u'-' || ch == 0xAD || ch == 0x2010 || ch == 0x2011; }

// What the character shows and how, as the record held it: everything
// but where it stands.
bool SameLook(const CharState& cs, const State& was, const XQTextVisual* c) {
  const std::vector<XQChar>& glyphs = was.glyphs;
  const XQTextVisual& r = cs.record;
  const int32_t length = c->string ? c->string->length : 0;
  if (size_t(std::max(length, 0)) != cs.glyphCount) return false;
  for (size_t i = 0; i < cs.glyphCount; ++i) {
    const XQChar& a = glyphs[cs.glyphAt + i];
    const XQChar& b = c->string->chars[i];
    if (a.ch != b.ch || a.code != b.code || a.attributes != b.attributes) return false;
  }
  if (r.font != c->font || r.fontDict != c->fontDict || r.size != c->size || r.fontSize != c->fontSize ||
      r.hScale != c->hScale || r.render != c->render || r.rise != c->rise || r.decoration != c->decoration ||
      r.actualText != c->actualText || r.glyphList != c->glyphList || r.syntheticBold != c->syntheticBold ||
      r.props != c->props || r.structItem != c->structItem || r.markedContent != c->markedContent ||
      r.charSpacing != c->charSpacing || r.wordSpacing != c->wordSpacing ||
      ((r.flags ^ c->flags) & ~kXQTextSelected) != 0 || r.shadow != c->shadow) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (r.matrix[i] != c->matrix[i]) return false;
  }
  if (r.fill.shared != c->fill.shared || cs.fillOwn != (c->fill.own != nullptr) ||
      r.stroke.shared != c->stroke.shared || cs.strokeOwn != (c->stroke.own != nullptr)) {
    return false;
  }
  if (cs.fillOwn && std::memcmp(&was.colours[cs.fillAt], c->fill.own, sizeof(XQColour)) != 0) return false;
  return !cs.strokeOwn || std::memcmp(&was.colours[cs.strokeAt], c->stroke.own, sizeof(XQColour)) == 0;
}

// The chain from first holds the very characters the state does, in its
// order and with their looks. Hyphens a justification set at a line's end
// count on neither side, nor do what a reflow made of the state's line
// ends as their words met on one line: the text's own hyphen there, which
// it took off the page as the word went on, and the space it set between
// two words.
bool SameText(const State& was, XQTextLine* first) {
  std::vector<const XQTextVisual*> now;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      if (!(l->chars[i]->flags & kXQTextLineHyphen)) now.push_back(l->chars[i]);
    }
  }
  size_t at = 0, k = 0;
  for (const LineState& ls : was.lines) {
    // The line's last character before its closing controls.
    size_t last = ls.chars.size();
    while (last > 0 && xqTLIsControlChar(ls.chars[last - 1])) --last;
    // Where a line ended, the reflow set a space between the words that
    // met on one line.
    while (k > 0 && !ls.chars.empty() && at < now.size() && now[at] != ls.chars.front() &&
           xqTLIsControlChar(now[at]) && xqTLCharCode(now[at]) == kXQCharSyntheticSpace) {
      ++at;
    }
    for (size_t i = 0; i < ls.chars.size(); ++i, ++k) {
      if (k >= was.chars.size() || was.chars[k].c != ls.chars[i]) return false;
      const CharState& cs = was.chars[k];
      if (cs.record.flags & kXQTextLineHyphen) continue;
      if (at < now.size() && now[at] == cs.c) {
        // A character of a box deleted since stands in its line off the page.
        if (!Linked(&cs.c->header) || !SameLook(cs, was, cs.c)) return false;
        ++at;
        continue;
      }
      const bool own_hyphen = i + 1 == last && cs.glyphCount == 1 && HyphenValue(was.glyphs[cs.glyphAt].ch);
      if (!own_hyphen || Linked(&cs.c->header)) return false;
    }
  }
  return at == now.size() && k == was.chars.size();
}

// What else the typing steps put back moved (boxes pushed down the page
// as the text grew, the links over their words with them): each chain
// and visual as the first of those steps that held it found it, and the
// steps' other changes in the order undoing them takes.
struct MovedBesides {
  std::vector<const Target*> targets;
  std::vector<std::shared_ptr<XQUndoAction>> actions;
};

// The steps from..to (of the undo stack) moved besides the chain from
// first. Empty when something a step moved is no longer as the steps left
// it to be put back (a box deleted since, a text changed): the chain alone
// is put back then.
MovedBesides MovedBy(const XQDocUndo& u, size_t from, size_t to, const XQTextLine* first) {
  MovedBesides out;
  std::unordered_set<const void*> seen;
  for (size_t i = from; i <= to; ++i) {
    for (const auto& e : u.undo[i]->edits) {
      for (const Target& t : e->targets) {
        if (t.action || t.chain == first) continue;
        const void* key = t.chain ? static_cast<const void*>(t.chain) : static_cast<const void*>(t.visual);
        if (!seen.insert(key).second) continue;
        const bool kept = t.page == first->page &&
                          (t.chain ? t.lines == kMaxLines && xqTLFirstOfChain(t.chain) == t.chain &&
                                         t.chain->galley && Linked(t.chain->galley) && SameText(t.state, t.chain)
                                   : t.visual && Linked(t.visual) && t.state.visuals.size() == 1 &&
                                         t.state.visuals.front().linked);
        if (!kept) return {};
        out.targets.push_back(&t);
      }
    }
  }
  for (size_t i = to + 1; i-- > from;) {
    const auto& edits = u.undo[i]->edits;
    for (size_t k = edits.size(); k-- > 0;) {
      const auto& targets = edits[k]->targets;
      for (size_t j = targets.size(); j-- > 0;) {
        if (targets[j].action) out.actions.push_back(targets[j].action);
      }
    }
  }
  return out;
}

// The typing steps' own changes a put-back undid: undoing the put-back
// makes them again, redoing it undoes them again.
class UndoneChanges : public XQUndoAction {
 public:
  explicit UndoneChanges(std::vector<std::shared_ptr<XQUndoAction>> undone) : m_undone(std::move(undone)) {}
  void Undo() override {
    for (auto it = m_undone.rbegin(); it != m_undone.rend(); ++it) (*it)->Redo();
  }
  void Redo() override {
    for (const auto& a : m_undone) a->Undo();
  }

 private:
  std::vector<std::shared_ptr<XQUndoAction>> m_undone;
};

}  // namespace

bool xqUndoPutBackTypedOut(XQTextLine* line) {
  if (!line || !line->page) return false;
  XQDoc* doc = xqPageGetDoc(line->page);
  XQDocUndo* u = UndoOf(doc, false);
  if (!u || u->replaying || u->depth > 0 || u->groupDepth > 0 || !u->redo.empty() || u->undo.size() < 2) return false;
  XQTextLine* first = xqTLFirstOfChain(line);
  if (!TypingStep(*u->undo.back()) || !ChainBefore(*u->undo.back(), first)) return false;
  // Typing is taken out a step or a few at a time: a user types a word or
  // two and deletes it, not hundreds.
  constexpr size_t kMaxTypingSteps = 64;
  const State* found = nullptr;
  size_t found_at = 0, seen = 0;
  for (size_t i = u->undo.size() - 1; i-- > 0 && seen < kMaxTypingSteps && !found; ++seen) {
    const XQDocUndo::Step& step = *u->undo[i];
    const State* before = TypingStep(step) ? ChainBefore(step, first) : nullptr;
    if (!before) break;
    if (SameText(*before, first)) {
      found = before;
      found_at = i;
    }
  }
  if (!found) return false;
  XQPage* page = first->page;
  MovedBesides besides;
  try {
    besides = MovedBy(*u, found_at, u->undo.size() - 2, first);
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return false;
  }
  XQUndoEdit edit(doc, "reflow", true);
  edit.MarkTextEdit();
  bool captured = edit.CaptureChain(first);
  for (size_t i = 0; captured && i < besides.targets.size(); ++i) {
    const Target& t = *besides.targets[i];
    captured = t.chain ? edit.CaptureChain(t.chain) : edit.CaptureVisual(page, t.visual);
  }
  if (!captured) {
    yzvErrorClear();
    return false;  // the edit puts back what it captured
  }
  // The changes are made as undoing the steps would make them: their own
  // changes last first, then what they moved, then the chain.
  size_t undone = 0;
  auto redo_undone = [&] {
    while (undone > 0) besides.actions[--undone]->Redo();
  };
  try {
    std::vector<State> now;
    now.reserve(besides.targets.size());
    for (const Target* t : besides.targets) now.push_back(Capture(*t));
    Target t;
    t.page = page;
    t.chain = first;
    const State chain_now = Capture(t);
    for (; undone < besides.actions.size(); ++undone) besides.actions[undone]->Undo();
    for (size_t i = besides.targets.size(); i-- > 0;) {
      ::kyv::Qestra::Restore(besides.targets[i]->page, besides.targets[i]->state, now[i], false);
    }
    ::kyv::Qestra::Restore(page, *found, chain_now, false);
  } catch (const std::bad_alloc&) {
    redo_undone();
    yzvErrorClear();
    return false;  // the edit puts back what it captured
  }
  // Written again from their characters: the text objects the typed
  // characters were deleted from (with the words they were typed among)
  // stay deleted from the content, and characters left to them went from
  // the saved page.
  for (const LineState& ls : found->lines) {
    for (XQTextVisual* c : ls.chars) {
      if (!xqTLIsControlChar(c) && xqPageMarkModified(page, &c->header) != 0) {
        redo_undone();
        yzvErrorClear();
        return false;  // the edit puts back what it captured
      }
    }
  }
  if (!besides.actions.empty() &&
      !edit.RecordAction(page, std::make_unique<UndoneChanges>(besides.actions))) {
    redo_undone();
    yzvErrorClear();
    return false;
  }
  edit.Commit();
  return true;
}

}  // namespace kyv::Qestra

namespace kyv::Qestra {
namespace {

// Of what a line holds, what tells its text and place: characters with
// ink, not spaces (a reflow sets those as it breaks), hyphens a
// justification set, or the gaps the page's positions made.
bool Inked(uint16_t ch, int32_t flags) {
  return !(flags & kXQTextLineHyphen) && ch > 0x20 && ch != kXQCharSyntheticSpace && ch != 0xA0 && ch != 0xAD;
}

// The font by a hash of its name, which the file read again gives it too;
// the last asked kept, as a chain's characters come in runs of one font.
class FontNames {
 public:
  uint32_t Of(PDF::YzvFont* font) {
    if (font == m_font && m_known) return m_hash;
    char name[256] = {};
    if (font) xqFontGetName(font, name, sizeof name - 1);
    uint32_t h = 2166136261u;
    for (const char* c = name; *c; ++c) h = (h ^ uint8_t(*c)) * 16777619u;
    m_font = font;
    m_hash = h;
    m_known = true;
    return h;
  }

 private:
  PDF::YzvFont* m_font = nullptr;
  uint32_t m_hash = 0;
  bool m_known = false;
};

// Sizes as shown, read again from a file's numbers: alike within this.
bool SameSize(float a, float b) { return std::fabs(a - b) <= 0.001f * std::max(1.0f, std::fabs(a)); }

// The character's value as the line reads it (Unicode, not the code of a
// subset's glyph, which numbers its glyphs from 1 and reads below a space).
uint16_t ValueOf(const XQTextVisual* c) { return uint16_t(std::min<uint32_t>(xqTLCharCode(c), 0xFFFF)); }

// A character kept in a state as a visual of its own: its record with
// its first glyph.
struct KeptChar {
  KeptChar(const CharState& cs, const XQChar& g) : c(cs.record) {
    one.length = one.capacity = 1;
    one.chars[0] = g;
    c.string = &one;
  }
  KeptChar(const KeptChar&) = delete;
  KeptChar& operator=(const KeptChar&) = delete;
  XQString one{};
  XQTextVisual c;
};

// The control a line ends with: a paragraph end, a forced break or a
// placeholder; 0 for a line that runs on.
bool IsClosing(uint32_t code) {
  return code == kXQCharParaEnd || code == kXQCharLineBreak || code == kXQCharPlaceholder;
}

uint16_t ClosingOf(const XQTextLine* l) {
  const XQTextVisual* c = l && l->count > 0 ? l->chars[l->count - 1] : nullptr;
  if (!c || !xqTLIsControlChar(c)) return 0;
  const uint32_t code = xqTLCharCode(c);
  return IsClosing(code) ? uint16_t(code) : 0;
}

XQLinesBefore LinesOf(const State& was, uint32_t galley) {
  FontNames fonts;
  XQLinesBefore out;
  out.galley = galley;
  size_t k = 0;
  for (const LineState& ls : was.lines) {
    std::vector<XQLinesBefore::Char> line;
    XQLinesBefore::End end;
    end.own = ls.record.ownLimits != 0;
    end.startX = ls.record.startX;
    end.baseline = ls.record.baseline;
    end.endX = ls.record.endX;
    end.sideLength = ls.record.sideLength;
    for (size_t i = 0; i < ls.chars.size() && k < was.chars.size(); ++i, ++k) {
      const CharState& cs = was.chars[k];
      if (cs.glyphCount == 0 || cs.glyphAt >= was.glyphs.size()) continue;
      const XQChar& g = was.glyphs[cs.glyphAt];
      const KeptChar kept(cs, g);
      const uint16_t value = ValueOf(&kept.c);
      if (i + 1 == ls.chars.size() && xqTLIsControlChar(&kept.c) && IsClosing(value)) end.closing = value;
      if (Inked(value, cs.record.flags)) {
        line.push_back(XQLinesBefore::Char{value, g.x0, g.y0, xqTLCharShownSize(&cs.record), fonts.Of(cs.record.font)});
      }
    }
    out.lines.push_back(std::move(line));
    out.ends.push_back(end);
  }
  return out;
}

}  // namespace

std::vector<XQLinesBefore> xqUndoLinesBeforeTyping(XQDoc* doc, const XQPage* page) {
  std::vector<XQLinesBefore> out;
  XQDocUndo* u = UndoOf(doc, false);
  if (!u || !page || u->depth > 0 || u->groupDepth > 0 || !u->redo.empty()) return out;
  // As many steps back as a put-back looks.
  constexpr size_t kMaxTypingSteps = 64;
  try {
    size_t seen = 0;
    for (size_t i = u->undo.size(); i-- > 0 && seen < kMaxTypingSteps; ++seen) {
      const XQDocUndo::Step& step = *u->undo[i];
      if (!TypingStep(step) || step.edits.empty() || !step.edits.front() || step.edits.front()->targets.empty()) break;
      const Target& t = step.edits.front()->targets.front();
      if (t.action || t.page != page || !t.chain || t.lines != kMaxLines || !t.chain->galley) continue;
      const uint32_t galley = t.chain->galley->oid;
      if (galley == 0) continue;
      out.push_back(LinesOf(t.state, galley));
    }
  } catch (const std::bad_alloc&) {
    out.clear();
  }
  return out;
}

bool xqUndoOnlyTypingOnPage(XQDoc* doc, const XQPage* page) {
  XQDocUndo* u = UndoOf(doc, false);
  if (!u) return true;
  if (!page || u->depth > 0 || u->groupDepth > 0 || !u->redo.empty()) return false;
  for (const auto& step : u->undo) {
    if (TypingStep(*step)) continue;
    for (const auto& e : step->edits) {
      if (e && e->pages.count(page)) return false;
    }
    for (const auto& [index, what] : step->unkept) {
      if (index == xqPageGetIndex(const_cast<XQPage*>(page))) return false;
    }
  }
  return true;
}

namespace {

bool Near(float a, float b) { return std::fabs(a - b) <= 0.01f; }

}  // namespace

namespace {

// The chain's inked characters, line by line, with their lines; false
// when memory ran out.
bool ReadInk(XQTextLine* first, std::vector<std::vector<XQTextVisual*>>* now, std::vector<XQTextLine*>* now_line) {
  try {
    int walked = 0;
    for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
      std::vector<XQTextVisual*> chars;
      for (int i = 0; i < l->count; ++i) {
        XQTextVisual* c = l->chars[i];
        if (!c || !c->string || c->string->length < 1) continue;
        if (Inked(ValueOf(c), c->flags)) chars.push_back(c);
      }
      now->push_back(std::move(chars));
      now_line->push_back(l);
    }
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return false;
  }
  return true;
}

// What tells two characters of the same text apart: their value, their
// size as shown and their font.
struct InkKey {
  uint16_t ch = 0;
  float size = 0;
  uint32_t font = 0;
  bool operator==(const InkKey& o) const { return ch == o.ch && font == o.font && SameSize(size, o.size); }
};

// A line's inked character, in the order the text reads: its line and its
// place among the line's inked characters (left to right). `endHyphen`: a
// hyphen that ends a line running on inside a word, the break of the page
// it was set on: read again from a file set otherwise, the word stands
// whole without it, and set back at that break, it comes again.
struct InkRead {
  size_t line = 0, at = 0;
  bool endHyphen = false;
};

// The lines' inked characters in reading order: each line as it reads,
// a paragraph (lines up to one that `closes`) holding right-to-left letters
// read in the direction most of its letters run; the lines hold them as
// shown, left to right. Text set again in other lines reads the same.
std::vector<InkRead> ReadingOrder(const std::vector<std::vector<InkKey>>& lines, const std::vector<bool>& closes) {
  std::vector<InkRead> out;
  const size_t n = lines.size();
  for (size_t para = 0; para < n;) {
    size_t end = para;
    while (end < n && !(end < closes.size() && closes[end])) ++end;
    end = std::min(n, end + 1);
    // Most paragraphs hold no right-to-left letter: they read as shown.
    int rtl = 0, ltr = 0;
    for (size_t k = para; k < end; ++k) {
      for (const InkKey& c : lines[k]) rtl += xqMayRunRightToLeft(c.ch) && xqIsStrongRightToLeft(c.ch) ? 1 : 0;
    }
    for (size_t k = para; k < end && rtl > 0; ++k) {
      for (const InkKey& c : lines[k]) {
        ltr += c.ch > 0x40 && !xqIsStrongRightToLeft(c.ch) && ICU::GetStrongDirection(c.ch) == 0 ? 1 : 0;
      }
    }
    for (size_t k = para; k < end; ++k) {
      const std::vector<InkKey>& line = lines[k];
      const size_t from = out.size();
      std::vector<size_t> order;
      if (rtl > 0) {
        std::u16string units;
        for (const InkKey& c : line) units += char16_t(c.ch);
        order = xqReadingOrderOfUnits(units, rtl > ltr ? 1 : 0);
        // An order that is not each character once reads as shown.
        std::vector<bool> seen(line.size(), false);
        bool whole = order.size() == line.size();
        for (size_t i = 0; whole && i < order.size(); ++i) {
          whole = order[i] < line.size() && !seen[order[i]];
          if (whole) seen[order[i]] = true;
        }
        if (!whole) order.clear();
      }
      for (size_t i = 0; i < line.size(); ++i) out.push_back(InkRead{k, order.empty() ? i : order[i], false});
      const bool runs_on = !(k < closes.size() && closes[k]) && k + 1 < n;
      if (runs_on && out.size() >= from + 2) {
        const uint16_t last = line[out.back().at].ch, before = line[out[out.size() - 2].at].ch;
        out.back().endHyphen = HyphenValue(last) && before > 0x40 && !HyphenValue(before);
      }
    }
    para = end;
  }
  return out;
}

// The chain's characters matched to a state's: the same text read in the
// same order, a hyphen ending a line on either side aside.
struct InkMatch {
  // Of each of the state's lines, its characters as the chain holds them,
  // and how many of the chain's (from the first line matched) read up to
  // its end.
  std::vector<std::vector<XQTextVisual*>> ofLine;
  std::vector<size_t> upTo;
  // The state's character each of the chain's stands for.
  std::unordered_map<const XQTextVisual*, const XQLinesBefore::Char*> was;
  // The chain's characters after which the state broke a word with a
  // hyphen that the chain does not hold.
  std::vector<XQTextVisual*> brokenAfter;
};

struct ChainInk {
  std::vector<std::vector<InkKey>> keys;
  std::vector<InkRead> read;
};

ChainInk InkOfChain(const std::vector<std::vector<XQTextVisual*>>& now, const std::vector<XQTextLine*>& now_line,
                    FontNames& fonts) {
  ChainInk ink;
  std::vector<bool> closes;
  for (size_t k = 0; k < now.size(); ++k) {
    std::vector<InkKey> line;
    line.reserve(now[k].size());
    for (const XQTextVisual* c : now[k]) line.push_back(InkKey{ValueOf(c), xqTLCharShownSize(c), fonts.Of(c->font)});
    ink.keys.push_back(std::move(line));
    closes.push_back(ClosingOf(now_line[k]) != 0);
  }
  ink.read = ReadingOrder(ink.keys, closes);
  return ink;
}

ChainInk InkOfState(const XQLinesBefore& was) {
  ChainInk ink;
  std::vector<bool> closes;
  for (size_t b = 0; b < was.lines.size(); ++b) {
    std::vector<InkKey> line;
    line.reserve(was.lines[b].size());
    for (const XQLinesBefore::Char& c : was.lines[b]) line.push_back(InkKey{c.ch, c.size, c.font});
    ink.keys.push_back(std::move(line));
    closes.push_back(b < was.ends.size() && was.ends[b].closing != 0);
  }
  ink.read = ReadingOrder(ink.keys, closes);
  return ink;
}

// Whether the chain's lines [from, to) hold the state's text; `match`
// (when given) gets how they do.
bool MatchInk(const ChainInk& chain, size_t from, size_t to, const std::vector<std::vector<XQTextVisual*>>& now,
              const ChainInk& state, const XQLinesBefore& was, InkMatch* match) {
  size_t a = 0;
  while (a < chain.read.size() && chain.read[a].line < from) ++a;
  const size_t a_from = a;
  size_t a_end = a;
  while (a_end < chain.read.size() && chain.read[a_end].line < to) ++a_end;
  if (match) {
    match->ofLine.assign(was.lines.size(), {});
    match->upTo.assign(was.lines.size(), 0);
    match->was.clear();
    match->brokenAfter.clear();
  }
  XQTextVisual* last = nullptr;  // the chain's character the state's last one matched
  size_t b = 0;
  const size_t b_end = state.read.size();
  while (a < a_end || b < b_end) {
    const InkRead* ra = a < a_end ? &chain.read[a] : nullptr;
    const InkRead* rb = b < b_end ? &state.read[b] : nullptr;
    if (ra && rb && chain.keys[ra->line][ra->at] == state.keys[rb->line][rb->at]) {
      if (match) {
        XQTextVisual* c = now[ra->line][ra->at];
        match->ofLine[rb->line].push_back(c);
        match->was[c] = &was.lines[rb->line][rb->at];
        match->upTo[rb->line] = a + 1 - a_from;
      }
      last = now[ra->line][ra->at];
      ++a;
      ++b;
    } else if (rb && rb->endHyphen) {
      if (match) {
        match->upTo[rb->line] = a - a_from;
        if (last) match->brokenAfter.push_back(last);
      }
      last = nullptr;
      ++b;
    } else if (ra && ra->endHyphen) {
      last = nullptr;
      ++a;
    } else {
      return false;
    }
  }
  // A state's line with no character read of its own ends where the one
  // before it did.
  if (match) {
    for (size_t k = 1; k < match->upTo.size(); ++k) {
      if (was.lines[k].empty()) match->upTo[k] = match->upTo[k - 1];
    }
  }
  return true;
}

// Of the states, the one whose text the chain holds, and the chain's lines
// that hold it (`now`, `now_line` and `first` cut down to them): all the
// chain's lines, or, where the page read again joined the typed box to
// the paragraphs about it, the run of whole paragraphs that holds the
// state's text alone. `match` gets how the lines hold it; `after` (when
// given) the first of the chain's lines past that run.
const XQLinesBefore* StateOfChain(const std::vector<const XQLinesBefore*>& states, XQTextLine** first,
                                  std::vector<std::vector<XQTextVisual*>>* now, std::vector<XQTextLine*>* now_line,
                                  FontNames& fonts, bool with_ends, InkMatch* match, XQTextLine** after = nullptr) {
  const auto usable = [&](const XQLinesBefore* s) { return s && (!with_ends || s->ends.size() == s->lines.size()); };
  if (after) *after = nullptr;
  const size_t n = now->size();
  const ChainInk chain = InkOfChain(*now, *now_line, fonts);
  std::vector<ChainInk> inks;
  inks.reserve(states.size());
  for (const XQLinesBefore* s : states) inks.push_back(s ? InkOfState(*s) : ChainInk{});
  for (size_t i = 0; i < states.size(); ++i) {
    if (usable(states[i]) && MatchInk(chain, 0, n, *now, inks[i], *states[i], match)) return states[i];
  }
  for (size_t i = 0; i < states.size(); ++i) {
    const XQLinesBefore* s = states[i];
    if (!usable(s)) continue;
    size_t chars = 0, hyphens = 0;
    for (const auto& l : s->lines) chars += l.size();
    for (const InkRead& r : inks[i].read) hyphens += r.endHyphen ? 1 : 0;
    if (chars == 0) continue;
    for (size_t from = 0; from < n; ++from) {
      if (from > 0 && ClosingOf((*now_line)[from - 1]) == 0) continue;
      if ((*now)[from].empty()) continue;
      // The paragraphs from here that hold as many inked characters, a
      // hyphen ending a line either way.
      size_t held = 0, to = from;
      while (to < n && held < chars + (to - from)) {
        held += (*now)[to++].size();
        if (held + hyphens < chars) continue;
        if (to < n && ClosingOf((*now_line)[to - 1]) == 0) continue;
        if (from == 0 && to == n) break;  // the whole chain, tried above
        if (!MatchInk(chain, from, to, *now, inks[i], *s, match)) continue;
        std::vector<std::vector<XQTextVisual*>> part((*now).begin() + long(from), (*now).begin() + long(to));
        std::vector<XQTextLine*> part_line((*now_line).begin() + long(from), (*now_line).begin() + long(to));
        *first = part_line.front();
        if (after) *after = to < n ? (*now_line)[to] : nullptr;
        *now = std::move(part);
        *now_line = std::move(part_line);
        return s;
      }
    }
  }
  return nullptr;
}

}  // namespace

namespace {

// How far each of the state's lines runs with its text set again: the
// advances along their lines of its characters, spaces with them, from its
// first inked one to its last, as the chain holds them (`ofLine`).
std::vector<float> WidthsSetAgain(XQTextLine* first, size_t lines, const InkMatch& match) {
  std::vector<float> widths;
  try {
    std::unordered_map<const XQTextVisual*, size_t> line_of;
    for (size_t b = 0; b < match.ofLine.size(); ++b) {
      for (const XQTextVisual* c : match.ofLine[b]) line_of[c] = b;
    }
    widths.assign(match.ofLine.size(), 0.0f);
    size_t walked = 0;
    for (XQTextLine* l = first; l && walked < lines; l = l->next, ++walked) {
      // Each state's line's span on this line: its first and last character.
      std::map<size_t, std::pair<int, int>> spans;
      for (int i = 0; i < l->count; ++i) {
        const auto it = line_of.find(l->chars[i]);
        if (it == line_of.end()) continue;
        auto [span, fresh] = spans.try_emplace(it->second, i, i);
        if (!fresh) span->second.second = i;
      }
      for (const auto& [b, span] : spans) {
        for (int i = span.first; i <= span.second; ++i) {
          const XQTextVisual* c = l->chars[i];
          if (c && !xqTLIsControlChar(c)) {
            widths[b] += xqTLShownAlong(l, xqTLCharEnd(c)) - xqTLShownAlong(l, xqTLCharStart(c));
          }
        }
      }
    }
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return {};
  }
  return widths;
}

}  // namespace

namespace {

// Each paragraph of the chain from `first` breaks where the state broke
// it, as the page read first did: the file read again broke it otherwise,
// and with the typing taken out the reflow's own breaks need not be the
// page's (a word it had hyphenated). Paragraphs of right-to-left text,
// whose characters the reflow reads in another order, are left to it.
void NoteBreaksOf(XQTextLine* first, const XQLinesBefore& was, const InkMatch& match) {
  XQTextLine* p = first;
  size_t b0 = 0;
  int walked = 0;
  while (p && b0 < was.lines.size() && walked < kMaxLines) {
    size_t b1 = b0;
    while (b1 + 1 < was.lines.size() && !(b1 < was.ends.size() && was.ends[b1].closing == kXQCharParaEnd)) ++b1;
    XQTextLine* last = xqTLParaLastLine(p);
    if (!last) return;
    bool rtl = false;
    std::vector<const XQTextVisual*> starts;
    for (size_t b = b0; b <= b1 && !rtl; ++b) {
      for (const XQLinesBefore::Char& c : was.lines[b]) rtl = rtl || xqIsStrongRightToLeft(c.ch);
      if (b > b0 && b < match.ofLine.size() && !match.ofLine[b].empty()) starts.push_back(match.ofLine[b].front());
    }
    if (!rtl && !starts.empty()) xqTLNoteInputBreaksAt(p, last, starts);
    b0 = b1 + 1;
    for (XQTextLine* l = p; l && l != last && walked < kMaxLines; l = l->next) ++walked;
    ++walked;
    p = last->next;
    if (p && p->galley != first->galley) return;
  }
}

}  // namespace

bool xqUndoSetLineEndsAsBefore(XQTextLine* line, const std::vector<const XQLinesBefore*>& states, XQLinesPastRun* past) {
  if (past) *past = XQLinesPastRun{};
  if (!line || !line->page || states.empty()) return false;
  XQTextLine* first = xqTLFirstOfChain(line);
  std::vector<std::vector<XQTextVisual*>> now;
  std::vector<XQTextLine*> now_line;
  if (!ReadInk(first, &now, &now_line)) return false;
  FontNames fonts;
  const XQLinesBefore* was = nullptr;
  InkMatch match;
  XQTextLine* after = nullptr;
  try {
    was = StateOfChain(states, &first, &now, &now_line, fonts, true, &match, &after);
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return false;
  }
  if (!was) return false;
  // The box stands where it stood: one moved since (pushed down by a box
  // above it that grew) keeps the lines the page read. A line set flush
  // right (right-to-left text) starts where its text did: its end tells.
  constexpr float kSaved = 0.05f;  // the saved numbers are rounded
  if (!was->ends.empty() && ((std::fabs(first->startX - was->ends[0].startX) > kSaved &&
                              std::fabs(first->endX - was->ends[0].endX) > kSaved) ||
                             std::fabs(first->baseline - was->ends[0].baseline) > kSaved)) {
    return false;
  }
  // Where the lines close (a paragraph end, a forced break), by the count
  // of inked characters before the close: the state's and the chain's.
  struct Close {
    size_t at = 0;
    uint16_t code = 0;
    XQTextLine* line = nullptr;
  };
  std::vector<Close> was_closes, now_closes;
  try {
    for (size_t b = 0; b < was->lines.size(); ++b) {
      if (was->ends[b].closing) was_closes.push_back({match.upTo[b], was->ends[b].closing, nullptr});
    }
    size_t at = 0;
    for (size_t k = 0; k < now.size(); ++k) {
      at += now[k].size();
      if (const uint16_t code = ClosingOf(now_line[k])) now_closes.push_back({at, code, now_line[k]});
    }
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return false;
  }
  XQUndoEdit edit(xqPageGetDoc(first->page), "reflow", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(first)) {
    yzvErrorClear();
    return false;
  }
  // A word the state broke with a hyphen may break there again: the
  // file read again holds it whole, with no mark of the break.
  for (XQTextVisual* c : match.brokenAfter) {
    if (c->flags & (kXQTextSoftHyphenAfter | kXQTextBreakAfter)) continue;
    c->flags |= kXQTextSoftHyphenAfter;
    xqJNoteBreakHint();
  }
  // Each place where either closes: the chain's closes there become the
  // state's where that is one change (all of them go, one takes the
  // state's code, one is added to the line that ends there); a placeholder,
  // which stands for something of its own, and other mixes are left.
  size_t i = 0, j = 0;
  while (i < was_closes.size() || j < now_closes.size()) {
    const size_t at = std::min(i < was_closes.size() ? was_closes[i].at : SIZE_MAX,
                               j < now_closes.size() ? now_closes[j].at : SIZE_MAX);
    size_t i_end = i, j_end = j;
    while (i_end < was_closes.size() && was_closes[i_end].at == at) ++i_end;
    while (j_end < now_closes.size() && now_closes[j_end].at == at) ++j_end;
    bool same = i_end - i == j_end - j, placeholder = false;
    for (size_t k = i; k < i_end; ++k) placeholder = placeholder || was_closes[k].code == kXQCharPlaceholder;
    for (size_t k = j; k < j_end; ++k) {
      placeholder = placeholder || now_closes[k].code == kXQCharPlaceholder;
      same = same && now_closes[k].code == was_closes[i + (k - j)].code;
    }
    int status = 0;
    if (!same && !placeholder) {
      if (i_end == i) {
        // The state ran on here: the chain's closes go.
        for (size_t k = j_end; status == 0 && k-- > j;) {
          XQTextLine* l = now_closes[k].line;
          status = xqTLDeleteChar(l, l->count - 1);
        }
      } else if (i_end - i == 1 && j_end - j == 1) {
        status = xqTLEndLineWith(now_closes[j].line, was_closes[i].code, {kXQCharParaEnd, kXQCharLineBreak});
      } else if (i_end - i == 1 && j_end == j && at > 0) {
        // The line whose last inked character is the one before the close.
        size_t seen = 0;
        for (size_t k = 0; k < now.size(); ++k) {
          seen += now[k].size();
          if (seen == at && !now[k].empty()) {
            status = xqTLEndLineWith(now_line[k], was_closes[i].code, {kXQCharParaEnd, kXQCharLineBreak});
            break;
          }
          if (seen > at) break;
        }
      }
    }
    if (status) {
      yzvErrorClear();
      edit.Cancel();
      return false;
    }
    i = i_end;
    j = j_end;
  }
  // Their starts and limits as they stood before the typing: read again,
  // the typed lines reached as far as their typed text did (and, turned a
  // quarter, started along their way where it started).
  // A line's text set again may run a little wider than the page spaced
  // it (closer by position than its glyphs' advances): its reach holds it
  // whole, where held to the old reach its last word wrapped. The longer
  // reach the typing left is not kept: a line that reached further with
  // the typed text gives the words it took up back.
  const std::vector<float> widths = WidthsSetAgain(first, now_line.size(), match);
  size_t b = 0;
  int walked = 0;
  for (XQTextLine* l = first; l && b < was->ends.size() && walked < kMaxLines; l = l->next, ++b, ++walked) {
    const XQLinesBefore::End& e = was->ends[b];
    if (l->ownLimits || e.own) continue;
    l->startX = e.startX;
    l->baseline = e.baseline;
    l->endX = e.endX;
    l->sideLength = e.sideLength;
    constexpr float kSpare = 0.5f, kMostWider = 1.1f;
    const float set_again = b < widths.size() ? widths[b] : 0.0f;
    if (e.sideLength > 0 && set_again > e.sideLength + kSpare && set_again <= kMostWider * e.sideLength) {
      l->sideLength = set_again + kSpare;
    }
  }
  NoteBreaksOf(first, *was, match);
  edit.Commit();
  if (past && after) *past = XQLinesPastRun{after, after->baseline};
  return true;
}

int xqUndoKeepLinesPastRun(XQTextLine* line, const XQLinesPastRun& past) {
  if (!line || !past.line || !std::isfinite(past.baseline)) return 0;
  // Still a line of the chain? The reflow may have let it go.
  XQTextLine* first = xqTLFirstOfChain(line);
  bool held = false;
  int walked = 0;
  for (XQTextLine* l = first; l && !held && walked < kMaxLines; l = l->next, ++walked) held = l == past.line;
  if (!held) return 0;
  const float dy = past.baseline - past.line->baseline;
  if (std::fabs(dy) <= 0.01f) return 0;
  // Only lines the reflow drew nearer the run go back: lines it pushed
  // on, the run grown, make room for it.
  if (std::fabs(past.line->baseline - first->baseline) >= std::fabs(past.baseline - first->baseline)) return 0;
  XQUndoEdit edit(xqPageGetDoc(first->page), "reflow", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(first)) {
    yzvErrorClear();
    return 0;
  }
  if (const int status = xqTLGalleyShiftLines(past.line, dy)) {
    edit.Cancel();
    return status;
  }
  edit.Commit();
  return 0;
}

namespace {

// A chain holding none but a state's inked characters, each at most as
// often, that the state's text does not match in order: a word drawn twice over (a shadow
// set as two layers) reads in another order from the file read again.
// Its lines cannot be set back character by character, but each can be
// told standing as before, every character of it where one of the same
// value stood: kStand, or kSetAnew with how many lines stand otherwise
// and the first of them; kOtherText when no state holds those characters.
XQLinesAsBefore InkReadElsewhere(const std::vector<const XQLinesBefore*>& states,
                                 const std::vector<std::vector<XQTextVisual*>>& now,
                                 const std::vector<XQTextLine*>& now_line, FontNames& fonts, int* differ,
                                 XQTextLine** from) {
  // A character by its value, font and size as shown (to a hundredth).
  using Key = std::tuple<uint16_t, uint32_t, long>;
  const auto size_key = [](float size) { return std::lround(double(size) * 100); };
  std::vector<Key> held;
  for (const auto& line : now) {
    for (const XQTextVisual* c : line) held.emplace_back(ValueOf(c), fonts.Of(c->font), size_key(xqTLCharShownSize(c)));
  }
  if (held.empty()) return XQLinesAsBefore::kOtherText;
  std::sort(held.begin(), held.end());
  struct Stood {
    uint16_t ch;
    float x, y;
    bool operator<(const Stood& o) const { return ch != o.ch ? ch < o.ch : x < o.x; }
  };
  for (const XQLinesBefore* s : states) {
    if (!s) continue;
    std::vector<Key> had;
    std::vector<Stood> stood;
    for (const auto& line : s->lines) {
      for (const XQLinesBefore::Char& c : line) {
        had.emplace_back(c.ch, c.font, size_key(c.size));
        stood.push_back(Stood{c.ch, c.x, c.y});
      }
    }
    std::sort(had.begin(), had.end());
    // The typed characters gone: each the chain holds the state had. The
    // page read again may have set some of the state's in a box of their own.
    if (!std::includes(had.begin(), had.end(), held.begin(), held.end())) continue;
    std::sort(stood.begin(), stood.end());
    int other = 0;
    XQTextLine* first_other = nullptr;
    for (size_t k = 0; k < now.size(); ++k) {
      bool stands = true;
      for (size_t j = 0; stands && j < now[k].size(); ++j) {
        const XQTextVisual* c = now[k][j];
        const XQChar& g = c->string->chars[0];
        const uint16_t ch = ValueOf(c);
        stands = false;
        for (auto it = std::lower_bound(stood.begin(), stood.end(), Stood{ch, g.x0 - 0.01f, 0});
             !stands && it != stood.end() && it->ch == ch && it->x <= g.x0 + 0.01f; ++it) {
          stands = Near(it->y, g.y0);
        }
      }
      if (!stands) {
        ++other;
        if (!first_other) first_other = now_line[k];
      }
    }
    if (differ) *differ = other;
    if (from) *from = first_other;
    return other == 0 ? XQLinesAsBefore::kStand : XQLinesAsBefore::kSetAnew;
  }
  return XQLinesAsBefore::kOtherText;
}

}  // namespace

XQLinesAsBefore xqUndoSetLinesAsBefore(XQTextLine* line, const std::vector<const XQLinesBefore*>& states,
                                       int* differ, XQTextLine** from) {
  if (differ) *differ = 0;
  if (from) *from = nullptr;
  if (!line || !line->page || states.empty()) return XQLinesAsBefore::kOtherText;
  XQTextLine* first = xqTLFirstOfChain(line);
  // The chain's inked characters, line by line.
  std::vector<std::vector<XQTextVisual*>> now;
  std::vector<XQTextLine*> now_line;
  if (!ReadInk(first, &now, &now_line)) return XQLinesAsBefore::kOtherText;
  // Lines empty of ink (a paragraph's last, the spare ones) say nothing of
  // where the text breaks.
  auto inked_lines = [](auto& lines) {
    size_t n = 0;
    for (const auto& l : lines) n += l.empty() ? 0 : 1;
    return n;
  };
  FontNames fonts;
  const XQLinesBefore* found = nullptr;
  InkMatch match;
  try {
    found = StateOfChain(states, &first, &now, &now_line, fonts, false, &match);
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return XQLinesAsBefore::kOtherText;
  }
  const size_t now_lines = inked_lines(now);
  if (found) {
    // The same lines? Ink in the same runs, line by line.
    // A state's line is the characters the chain holds of it: a hyphen
    // that ended it, which the page read again did not keep, aside.
    std::vector<const std::vector<XQTextVisual*>*> was_inked;
    for (const auto& l : match.ofLine) {
      if (!l.empty()) was_inked.push_back(&l);
    }
    std::vector<std::vector<XQTextVisual*>*> now_inked;
    std::vector<XQTextLine*> inked_line;
    for (size_t k = 0; k < now.size(); ++k) {
      if (now[k].empty()) continue;
      now_inked.push_back(&now[k]);
      inked_line.push_back(now_line[k]);
    }
    bool lines_same = was_inked.size() == now_lines;
    int other = 0;
    XQTextLine* first_other = nullptr;
    bool placed = true;
    for (size_t k = 0; k < now_inked.size(); ++k) {
      const bool line_same = k < was_inked.size() && was_inked[k]->size() == now_inked[k]->size();
      bool stands = line_same;
      for (size_t j = 0; stands && j < now_inked[k]->size(); ++j) {
        const XQTextVisual* c = (*now_inked[k])[j];
        const auto w = match.was.find(c);
        const XQChar& g = c->string->chars[0];
        stands = w != match.was.end() &&
                 std::find(was_inked[k]->begin(), was_inked[k]->end(), c) != was_inked[k]->end() &&
                 Near(g.x0, w->second->x) && Near(g.y0, w->second->y);
      }
      if (!stands) {
        ++other;
        if (!first_other) first_other = inked_line[k];
      }
      placed = placed && line_same;
    }
    // Lines the state had past the chain's are lines gone.
    if (was_inked.size() > now_inked.size()) {
      other += int(was_inked.size() - now_inked.size());
      if (!first_other && !inked_line.empty()) first_other = inked_line.back();
    }
    if (differ) *differ = other;
    if (from) *from = first_other;
    if (other == 0) return XQLinesAsBefore::kStand;
    if (!placed || !lines_same) return XQLinesAsBefore::kSetAnew;
    // The same lines, their characters elsewhere on them (a justified line
    // spaced anew): each goes back where it stood.
    XQUndoEdit edit(xqPageGetDoc(first->page), "reflow", true);
    edit.MarkTextEdit();
    if (!edit.CaptureChain(first)) {
      yzvErrorClear();
      return XQLinesAsBefore::kSetAnew;
    }
    int walked = 0;
    size_t k = 0;
    for (XQTextLine* l = first; l && walked < kMaxLines; l = l->next, ++walked) {
      if (k >= now.size()) break;
      std::vector<XQTextVisual*>& chars = now[k++];
      if (chars.empty()) continue;
      const size_t at = size_t(std::find(now_inked.begin(), now_inked.end(), &chars) - now_inked.begin());
      if (at >= was_inked.size()) continue;
      bool moved = false;
      // The characters without ink between those with (spaces) go with
      // the character after them.
      int next = 0;
      for (size_t j = 0; j < chars.size(); ++j) {
        const XQChar& g = chars[j]->string->chars[0];
        const auto w = match.was.find(chars[j]);
        const XQPoint d = w == match.was.end() ? XQPoint{0, 0} : XQPoint{w->second->x - g.x0, w->second->y - g.y0};
        while (next < l->count && l->chars[next] != chars[j]) {
          if ((d.x != 0 || d.y != 0) && !xqTLIsControlChar(l->chars[next])) {
            xqTLMoveChar(l->chars[next], d);
            if (xqPageMarkModified(first->page, &l->chars[next]->header) != 0) {
              yzvErrorClear();
              edit.Cancel();
              return XQLinesAsBefore::kSetAnew;
            }
          }
          ++next;
        }
        if (next < l->count) ++next;
        if (d.x != 0 || d.y != 0) {
          xqTLMoveChar(chars[j], d);
          moved = true;
          if (xqPageMarkModified(first->page, &chars[j]->header) != 0) {
            yzvErrorClear();
            edit.Cancel();
            return XQLinesAsBefore::kSetAnew;
          }
        }
      }
      if (moved) xqTLComputeBBox(l);
    }
    edit.Commit();
    if (differ) *differ = 0;
    if (from) *from = nullptr;
    return XQLinesAsBefore::kPlaced;
  }
  try {
    return InkReadElsewhere(states, now, now_line, fonts, differ, from);
  } catch (const std::bad_alloc&) {
    yzvErrorClear();
    return XQLinesAsBefore::kOtherText;
  }
}

}  // namespace kyv::Qestra

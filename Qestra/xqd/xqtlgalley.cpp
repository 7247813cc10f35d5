#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtllist.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Log.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgalleyid.h"
#include "Qestra/xqd/xqgeometry.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrectbounds.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalleytransform.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqtlselect.h"

namespace kyv::Qestra {
namespace {

// Chains are walked by their links; a bound on the walk keeps a damaged
// chain from hanging it.
constexpr int kMaxChainWalk = 1000000;

struct VAlignName {
  char code;
  const char* name;
};
constexpr VAlignName kVAlignNames[] = {{'T', "Top"}, {'M', "Middle"}, {'B', "Bottom"}, {'F', "Full"}};

SDF::SDFDoc* LibraryDoc(XQPage* page) {
  PDF::PDFDoc* doc = page ? xqDocGetKyvDoc(xqPageGetDoc(page)) : nullptr;
  return doc ? doc->GetSDFDoc() : nullptr;
}

XQPage* PageOf(XQGalley* g) { return g && g->firstLine ? g->firstLine->page : nullptr; }

// The style the engine's marks gave the paragraph a pending end closes,
// or null (the paragraph then takes a dictionary of its own).
SDF::Obj* MarkedParaStyle(XQPage* page, const XQTextVisual* after) {
  XQParaStyleMarks* marks = xqPageParaStyleMarks(page);
  if (!marks) return nullptr;
  auto found = marks->byChar.find(after);
  return found != marks->byChar.end() && found->second && xqObjIsKind(found->second, 1) ? found->second : nullptr;
}

SDF::Obj* LastMarkedParaStyle(XQPage* page, int32_t galley_id) {
  XQParaStyleMarks* marks = xqPageParaStyleMarks(page);
  if (!marks || galley_id == 0) return nullptr;
  auto found = marks->lastByGalley.find(galley_id);
  return found != marks->lastByGalley.end() && found->second && xqObjIsKind(found->second, 1) ? found->second : nullptr;
}

void QuadFromRect(XQPoint q[4], const XQRect& r) {
  q[0] = {r.left, r.bottom};
  q[1] = {r.left, r.top};
  q[2] = {r.right, r.top};
  q[3] = {r.right, r.bottom};
}

XQRect Bounds(const XQPoint q[4]) {
  return xqBoundsOf<XQRect>(std::span<const XQPoint, 4>(q, 4));
}

int32_t StoredId(SDF::Obj* dict, const char* key) { return xqTLStoredGalleyNumber(dict, key); }

int IdOf(SDF::Obj* dict) { return StoredId(dict, "ID"); }

float Real(SDF::Obj* dict, const char* key, float fallback) {
  SDF::Obj* v = dict ? xqDictFind(dict, key) : nullptr;
  return v && xqObjIsKind(v, 5) ? float(xqObjGetDouble(v)) : fallback;
}

// The source indexes of a galley's characters in line order, each run of
// one index once; negative ones left out.
void AddSourceIndex(std::vector<int32_t>& indexes, int32_t index) {
  if (index < 0 || (!indexes.empty() && indexes.back() == index)) return;
  indexes.push_back(index);
}

void KeepSourceIndexes(XQGalley* g, const std::vector<int32_t>& indexes) {
  if (indexes.empty()) return;
  auto* copy = static_cast<int32_t*>(
      xqChainCopy(xqPageGetObjectChain(PageOf(g)), indexes.data(), sizeof(int32_t) * indexes.size()));
  if (!copy) return;
  g->sourceIndexes = copy;
  g->sourceIndexCount = int32_t(indexes.size());
}

// Moves visuals out of the page's tree into a galley's group, one after
// another: the tree is left as xqVisUnlink of each in turn would leave it
// (one that is out of the tree already only joins the group), and the
// group holds them all in the order taken, each linked to the ones before
// and after it. A stretch of
// them that follow one another in the tree is cut out at once: its first
// stands for the stretch, and what unlinking the others would have done
// besides (the tail, a group's place when the stretch ends its children)
// is done after it. The stretch keeps its links among itself, which are
// those the group gives it (they follow one another in the order taken as
// well): only its ends are linked anew.
class InOrderMove {
 public:
  InOrderMove(XQPage* page, XQGroupVisual* group) : page_(page), group_(group) {}
  ~InOrderMove() { Finish(); }
  InOrderMove(const InOrderMove&) = delete;
  InOrderMove& operator=(const InOrderMove&) = delete;

  void Take(XQVisual* v) {
    if (first_ && v == last_->next && v->prev == last_) {
      v->group = &group_->header;
      last_ = v;
      holds_tail_ = holds_tail_ || v == tail_;
      return;
    }
    Finish();
    if (!v->prev) {
      Append(v, v);
      return;
    }
    first_ = last_ = v;
    tail_ = page_ ? xqPageGetTail(page_) : nullptr;
    holds_tail_ = false;
  }

  void Finish() {
    if (!first_) return;
    XQVisual* const m = first_;
    XQVisual* const last = last_;
    first_ = nullptr;
    if (last == m) {
      xqVisUnlink(page_, m);
      Append(m, m);
      return;
    }
    XQVisual* const second = m->next;
    XQVisual* const before = m->prev;
    XQVisual* const after = last->next;
    auto* group = before->type == XQ_VIS_GROUP ? reinterpret_cast<XQGroupVisual*>(before) : nullptr;
    const bool heads_group = group && group->firstChild == m;
    m->next = after;
    if (after) after->prev = m;
    xqVisUnlink(page_, m);
    // A group's place follows its first child: with none after the
    // stretch, the stretch's last one was its first child last.
    if (heads_group && !after && group->kind != kXQGroupForm) {
      before->contentIndex = last->contentIndex;
      before->orderIndex = last->orderIndex;
    }
    if (holds_tail_) xqPageSetTail(page_, before);
    m->next = second;
    Append(m, last);
  }

 private:
  // first..last, linked among themselves, go after the group's last child.
  void Append(XQVisual* first, XQVisual* last) {
    first->group = &group_->header;
    if (end_) {
      end_->next = first;
      first->prev = end_;
    } else {
      group_->firstChild = first;
      first->prev = &group_->header;
    }
    last->next = nullptr;
    end_ = last;
  }

  XQPage* page_;
  XQGroupVisual* group_;
  XQVisual* end_ = nullptr;    // the group's last child so far
  XQVisual* first_ = nullptr;  // the stretch being gathered, first to last
  XQVisual* last_ = nullptr;
  XQVisual* tail_ = nullptr;  // the page's tail when the stretch began
  bool holds_tail_ = false;   // a later one of the stretch is the tail
};

// Places the galley group where its first character was and moves the
// characters of its lines into it, in line order; their source indexes are
// read on the way into `indexes`.
void Place(XQPage* page, XQGalley* g, std::vector<int32_t>& indexes) {
  XQVisual* self = &g->group.header;
  XQVisual* first_char = nullptr;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == self && !first_char && walked < kMaxChainWalk;
       l = l->next, ++walked) {
    if (l->count > 0) first_char = &l->chars[0]->header;
  }
  XQVisual* const first_group = first_char ? first_char->group : nullptr;
  auto member = [self](const XQVisual* v) { return v && v->group == self; };
  XQVisual* anchor = first_char ? first_char->prev : nullptr;
  // The galley's characters are all text: what stands before the first of
  // them in the tree and is no text (a group it opens, a path, the page's
  // head) is the anchor. Only text there may be one of them (the page drew
  // the galley's text in another order than it reads), and then the walk
  // back passes over every one it meets.
  if (anchor && anchor->type == XQ_VIS_TEXT) {
    // Every character of the galley is marked by its group link set to the
    // new galley, which nothing else links to yet: the walk back to the
    // anchor asks each visual it meets at once, with no table of the
    // thousands of characters a page places (their old group links are not
    // read: unlinking does not, and each takes the galley's as it moves in).
    std::vector<XQTextLine*> lines;
    for (XQTextLine* l = g->firstLine; l && l->galley == self && lines.size() < size_t(kMaxChainWalk); l = l->next) {
      lines.push_back(l);
    }
    // Marked last to first: the characters made last are those still in the
    // cache, and once marked all of them are for the walk below, which reads
    // and writes only the same links. Marked first to last, every one of a
    // page's characters missed the cache.
    for (size_t k = lines.size(); k-- > 0;) {
      XQTextLine* l = lines[k];
      for (int i = l->count; i-- > 0;) l->chars[i]->header.group = self;
    }
    while (anchor && member(anchor)) anchor = anchor->prev;
  }
  const bool as_first_child = anchor && anchor->type == XQ_VIS_GROUP &&
                              (reinterpret_cast<XQGroupVisual*>(anchor)->firstChild == first_char ||
                               (first_char && first_group == anchor && first_char->prev == anchor));
  // Out of the tree and into the galley in one walk: once a character has
  // left the tree, nothing leads to it from there, and neither the rest of
  // the walk nor putting the galley in its place reads its links again.
  walked = 0;
  {
    InOrderMove move(page, &g->group);
    for (XQTextLine* l = g->firstLine; l && l->galley == self && walked < kMaxChainWalk; l = l->next, ++walked) {
      for (int i = 0; i < l->count; ++i) {
        XQVisual* c = &l->chars[i]->header;
        AddSourceIndex(indexes, c->contentIndex);
        move.Take(c);
      }
    }
  }
  if (anchor && as_first_child && anchor->type == XQ_VIS_GROUP &&
      !member(reinterpret_cast<XQGroupVisual*>(anchor)->firstChild)) {
    xqGroupInsertFirstChild(reinterpret_cast<XQGroupVisual*>(anchor), self);
  } else if (anchor) {
    xqVisInsertAfter(page, anchor, self);
  } else {
    xqVisInsertAfter(page, xqPageGetTail(page), self);
  }
}

XQGalley* NewGalley(XQPage* page) {
  auto* g = static_cast<XQGalley*>(xqChainAlloc(xqPageGetObjectChain(page), sizeof(XQGalley), __FILE__, __LINE__));
  if (!g) return nullptr;
  std::memset(static_cast<void*>(g), 0, sizeof(XQGalley));
  g->group.header.type = XQ_VIS_GROUP;
  g->group.header.opacity = 1;
  g->group.header.extGStateTop = -1;
  g->group.header.contentIndex = g->group.header.orderIndex = -1;
  g->group.kind = kXQGroupText;
  g->group.matrix[0] = g->group.matrix[3] = 1;
  g->group.placed[0] = g->group.placed[3] = 1;
  g->vAlign = 'T';
  return g;
}

// Whether the character lies in the frame the stored galley record keeps
// (its "Quad"), or the record keeps none. The number a galley's mark makes
// current stays so for the content after the galley's text: text there,
// outside its frame, is another box's and does not take the record.
bool InStoredFrame(SDF::Obj* dict, const XQTextVisual* c) {
  if (!dict) return false;
  if (c->flags & kXQTextHeldByGalley) return true;
  SDF::Obj* quad = xqDictFind(dict, "Quad");
  if (!quad || !xqObjIsKind(quad, 7) || xqObjSize(quad) != 8) return true;
  XQPoint q[4];
  for (int i = 0; i < 8; ++i) {
    SDF::Obj* n = xqArrayGet(quad, i);
    if (!n || !xqObjIsKind(n, 5) || !std::isfinite(xqObjGetDouble(n))) return true;
    (i % 2 ? q[i / 2].y : q[i / 2].x) = float(xqObjGetDouble(n));
  }
  const XQRect f = Bounds(q);
  const XQRect b = xqRectNormalised(c->header.bbox);
  const float x = (b.left + b.right) / 2, y = (b.top + b.bottom) / 2;
  return x >= f.left - 1 && x <= f.right + 1 && y >= f.bottom - 1 && y <= f.top + 1;
}

XQVisual* Create(XQTextLine* first, XQRect frame, int id, bool keep_frame) {
  XQPage* page = first->page;
  XQDoc* doc = xqPageGetDoc(page);
  // A new galley's id is taken first: with none left, nothing is made.
  const int32_t new_id = id != 0 ? 0 : xqDocGalleyIdForPage(doc, xqPageGetIndex(page));
  if (id == 0 && new_id == 0) return nullptr;
  XQGalley* g = NewGalley(page);
  if (!g) return nullptr;
  XQVisual* self = &g->group.header;
  g->firstLine = first;
  if (auto* list = xqPageGalleyList(page)) list->insert(list->begin(), self);
  g->id = id;
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxChainWalk; l = l->next, ++walked) l->galley = self;
  frame = xqRectNormalised(frame);
  self->bbox = frame;
  QuadFromRect(self->quad, frame);
  if (id != 0) {
    xqDocRaiseGalleyId(doc, id);
    // Read back from the content with its id, it takes no other box's.
    xqDocClaimKeptGalleyId(doc, xqPageGetIndex(page), id);
    xqTLGalleyReadDict(page, g);
    g->fromDict = 1;
  } else if (!keep_frame) {
    bool any = false;
    XQRect r{};
    walked = 0;
    for (XQTextLine* l = first; l && l->galley == self && walked < kMaxChainWalk; l = l->next, ++walked) {
      if (l->count == 0) continue;
      const XQRect b = Bounds(l->quad);
      r = any ? XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom),
                       std::max(r.right, b.right)}
              : b;
      any = true;
    }
    if (any) {
      self->bbox = r;
      QuadFromRect(self->quad, r);
    }
    g->id = new_id;
  } else {
    g->id = new_id;
  }
  XQTextVisual* c0 = nullptr;
  walked = 0;
  for (XQTextLine* l = first; l && !c0 && walked < kMaxChainWalk; l = l->next, ++walked) {
    if (l->count) c0 = l->chars[0];
  }
  // The walk that moves the characters into the galley reads their source
  // indexes, rather than another walk over them all.
  std::vector<int32_t> indexes;
  if (c0) {
    self->contentIndex = self->orderIndex = c0->header.contentIndex;
    self->mcProps = c0->header.mcProps;
    Place(page, g, indexes);
  } else {
    xqVisInsertAfter(page, xqPageGetTail(page), self);
  }
  // Visible text: a lone paragraph end, or text not drawn invisibly.
  g->hasVisibleText = 0;
  if (first->count == 1 && !first->next && xqTLEndsPara(first)) g->hasVisibleText = 1;
  walked = 0;
  for (XQTextLine* l = first; l && l->galley == self && !g->hasVisibleText && walked < kMaxChainWalk; l = l->next, ++walked) {
    for (int i = 0; i < l->count && !g->hasVisibleText; ++i) {
      if (!xqTLIsControlChar(l->chars[i]) && (l->chars[i]->render & 7) != 3) g->hasVisibleText = 1;
    }
  }
  if (self->contentIndex != -1) KeepSourceIndexes(g, indexes);
  xqTLGalleyApplyPendingBreaks(g);
  // Text the engine wrote as a galley: the galley is that one again, and
  // its last paragraph ends as stored (its closing mark stands after the
  // galley's text, where no character takes it up).
  if (id == 0 && c0 && c0->galleyNumber > 0 && !xqTLGalleyFindById(page, c0->galleyNumber) &&
      InStoredFrame(xqTLGalleyStoredDict(doc, c0->galleyNumber), c0)) {
    g->id = c0->galleyNumber;
    xqTLGalleyReadDict(page, g);
    g->fromDict = 1;
    SDF::Obj* how = g->galleyDict ? xqDictFind(g->galleyDict, "LastLine") : nullptr;
    XQTextLine* last = xqTLGalleyLastLine(g);
    while (last && last->count == 0 && last != first) last = last->prev;
    if (last && last->count && !xqTLEndsPara(last) && (!how || (xqObjIsKind(how, 2) && !std::strcmp(xqObjGetName(how), "ParaBreak")))) {
      if (xqTLAppendControl(last, kXQCharParaEnd) == 0) xqTLSetParaDict(last, LastMarkedParaStyle(page, g->id));
    }
  }
  if (c0 && c0->header.locked) self->locked = 1;
  yzvErrorClear();
  return self;
}

}  // namespace

// A galley number as stored: one that is no int, or whose magnitude is none
// (the least int), is damage and links nothing.
int32_t xqTLStoredGalleyNumber(SDF::Obj* dict, const char* key) {
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  if (!v || !xqObjIsKind(v, 5)) return 0;
  const double n = xqObjGetDouble(v);
  return std::fabs(n) <= double(INT32_MAX) ? int32_t(n) : 0;
}

char xqTLStoredParaAlign(XQTextLine* line) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  XQTextLine* last = first ? xqTLParaLastLine(first) : nullptr;
  XQGalley* g = first ? xqTLGalleyOfLine(first) : nullptr;
  if (!g || !last || !g->fromDict || g->id == 0) return 0;
  // The paragraph's mark ends it: the style it named goes with the text
  // drawn after the mark, or, for the galley's last paragraph, with the
  // galley.
  XQTextLine* next = last->next;
  SDF::Obj* style = nullptr;
  if (next && next->galley == last->galley) {
    if (next->count > 0) style = MarkedParaStyle(first->page, next->chars[0]);
  } else {
    style = LastMarkedParaStyle(first->page, g->id);
  }
  SDF::Obj* align = style ? xqDictFind(style, "TextAlign") : nullptr;
  if (!align || !xqObjIsKind(align, 2)) return 0;
  return xqTLAlignCodeOfName(xqObjGetName(align));
}

const char* xqVAlignName(char code) {
  for (const VAlignName& v : kVAlignNames) {
    if (v.code == code) return v.name;
  }
  return "Top";
}

char xqVAlignCode(const char* name) {
  for (const VAlignName& v : kVAlignNames) {
    if (name && strcasecmp(v.name, name) == 0) return v.code;
  }
  yzvTrace(__FILE__, __LINE__, __func__, "Unrecognised alignment: %s\n", name ? name : "");
  return 'T';
}

XQVisual* xqTLGalleyCreate(XQTextLine* first, XQRect frame, int id) {
  if (!first || !first->page) return nullptr;
  return Create(first, frame, id, false);
}

XQTextLine* xqTLGalleyLastLine(XQGalley* g) {
  if (!g) return nullptr;
  XQTextLine* l = g->firstLine;
  for (int walked = 0; l && l->next && l->next->galley == &g->group.header && walked < kMaxChainWalk; ++walked) l = l->next;
  return l;
}

int xqTLGalleyLineCount(XQGalley* g) {
  int n = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header && n < kMaxChainWalk; l = l->next) ++n;
  return n;
}

namespace {
std::atomic<int64_t> g_galley_lines_asked{0};
}  // namespace

int64_t xqTLGalleyLinesAsked() { return g_galley_lines_asked.load(std::memory_order_relaxed); }

bool xqTLGalleyHasLine(XQGalley* g, XQTextLine* line) {
  int n = 0;
  for (XQTextLine* l = g ? g->firstLine : nullptr; l && l->galley == &g->group.header && n < kMaxChainWalk; l = l->next, ++n) {
    if (l == line) {
      g_galley_lines_asked.fetch_add(n, std::memory_order_relaxed);
      return true;
    }
  }
  g_galley_lines_asked.fetch_add(n, std::memory_order_relaxed);
  return false;
}

bool XQGalleyLineCursor::Has(XQTextLine* line) {
  XQGalley* g = galley;
  if (!g || !line) return false;
  int64_t steps = 0;
  const auto found = [&](XQTextLine* l, int n) {
    g_galley_lines_asked.fetch_add(steps, std::memory_order_relaxed);
    at = l;
    index = n;
    return true;
  };
  if (at) {
    int n = index;
    for (XQTextLine* l = at; l && l->galley == &g->group.header && n < kMaxChainWalk; l = l->next, ++n, ++steps) {
      if (l == line) return found(l, n);
    }
  }
  int n = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && n < kMaxChainWalk; l = l->next, ++n, ++steps) {
    if (l == line) return found(l, n);
    if (l == at) break;
  }
  g_galley_lines_asked.fetch_add(steps, std::memory_order_relaxed);
  return false;
}

XQGalley* xqTLGalleyFindById(XQPage* page, int id) {
  auto* list = xqPageGalleyList(page);
  if (!list || id == 0) return nullptr;
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    if (g && g->id == id) return g;
  }
  return nullptr;
}

namespace {
thread_local int64_t g_records_read = 0;
}  // namespace

int64_t xqTLGalleyRecordsRead() { return g_records_read; }

SDF::Obj* xqTLGalleyStoredDict(XQDoc* doc, int id) {
  SDF::Obj* array = id ? xqStyleCategory(doc, "Galley") : nullptr;
  for (int i = array ? int(xqObjSize(array)) - 1 : -1; i >= 0; --i) {
    ++g_records_read;
    SDF::Obj* d = xqArrayGet(array, i);
    if (IdOf(d) == id) return d;
  }
  return nullptr;
}

void xqTLGalleyRegisterStored(XQDoc* doc, SDF::Obj* dict) {
  SDF::Obj* array = xqStyleCategory(doc, "Galley");
  if (!array || !dict) return;
  xqArrayPush(array, dict);
  xqDocRaiseGalleyId(doc, IdOf(dict));
}

namespace {

// xqTLGalleyGetDict, the "Galley" styles found once for a run of galleys
// in `listed` when it is given.
SDF::Obj* GalleyDict(XQGalley* g, XQGalleyIdList* listed) {
  if (!g) return nullptr;
  // A dictionary no save kept (nothing used it) is gone from the document:
  // the galley takes a new one rather than write into a freed object.
  if (g->galleyDict && xqObjIsKind(g->galleyDict, 1)) return g->galleyDict;
  XQPage* page = PageOf(g);
  SDF::SDFDoc* doc = LibraryDoc(page);
  if (!doc) return nullptr;
  SDF::Obj* dict = xqObjCreateIndirectDict(doc);
  xqDictPutName(dict, "Type", "Galley");
  xqDictPutNumber(dict, "ID", g->id);
  g->galleyDict = dict;
  XQDoc* owner = xqPageGetDoc(page);
  const bool known = listed && listed->styles && listed->styles_of == owner;
  SDF::Obj* array = known ? listed->styles : xqStyleCategory(owner, "Galley");
  if (listed) {
    listed->styles = array;
    listed->styles_of = owner;
  }
  if (array) xqArrayPush(array, dict);
  return dict;
}

}  // namespace

SDF::Obj* xqTLGalleyGetDict(XQGalley* g) { return GalleyDict(g, nullptr); }

int xqTLGalleyReadDict(XQPage* page, XQGalley* g) {
  if (!page || !g || g->id == 0) return 0;
  SDF::Obj* dict = xqTLGalleyStoredDict(xqPageGetDoc(page), g->id);
  if (!dict) return 0;
  g->galleyDict = dict;
  // Lines the engine held past the frame's foot come back held: the frame
  // is the one it wrote, not widened to the lines, so they count overset.
  SDF::Obj* overset = xqDictFind(dict, "Overset");
  const bool held = overset && xqObjIsKind(overset, 4) && xqObjGetBool(overset);
  bool framed = false;  // by a stored "BBox"
  SDF::Obj* bbox = xqDictFind(dict, "BBox");
  if (bbox && xqObjIsKind(bbox, 7) && xqObjSize(bbox) == 4) {
    XQRect r{};
    float v[4];
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
      SDF::Obj* n = xqArrayGet(bbox, i);
      ok = ok && n && xqObjIsKind(n, 5);
      v[i] = ok ? float(xqObjGetDouble(n)) : 0;
    }
    if (ok) {
      r = xqRectNormalised(XQRect{v[3], v[0], v[1], v[2]});
      g->group.header.bbox = r;
      QuadFromRect(g->group.header.quad, r);
      framed = true;
    }
  }
  SDF::Obj* quad = xqDictFind(dict, "Quad");
  if (quad && xqObjIsKind(quad, 7) && xqObjSize(quad) == 8) {
    XQPoint q[4];
    bool ok = true;
    for (int i = 0; i < 8 && ok; ++i) {
      SDF::Obj* n = xqArrayGet(quad, i);
      ok = n && xqObjIsKind(n, 5) && std::isfinite(xqObjGetDouble(n));
      if (ok) (i % 2 ? q[i / 2].y : q[i / 2].x) = float(xqObjGetDouble(n));
    }
    if (ok) {
      std::memcpy(g->group.header.quad, q, sizeof(q));
      const XQRect b = Bounds(q);
      XQRect& r = g->group.header.bbox;
      const XQRect widened{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom),
                           std::max(r.right, b.right)};
      r = held && !framed ? b : widened;
    }
  }
  SDF::Obj* valign = xqDictFind(dict, "VAlign");
  g->vAlign = valign && xqObjIsKind(valign, 2) ? xqVAlignCode(xqObjGetName(valign)) : 'T';
  g->nextId = StoredId(dict, "NextID");
  g->prevId = StoredId(dict, "PrevID");
  g->textScale = Real(dict, "TS", 0);
  // The lines as read were spaced with the stored adjustments already.
  xqTLGalleyTakeAdjusts(g);
  yzvErrorClear();
  return 0;
}

int xqTLGalleyWriteDict(XQPage* page, XQGalley* g, XQGalleyIdList* listed) {
  if (!page || !g || g->removed) return 0;
  // A dictionary made here holds its type and number only: none of the
  // entries below is looked for in it (a page's galleys mostly get theirs
  // at its first writing).
  const bool fresh = !(g->galleyDict && xqObjIsKind(g->galleyDict, 1));
  SDF::Obj* dict = GalleyDict(g, listed);
  if (!dict) return 0;
  auto has = [&](const char* key) { return !fresh && xqDictFind(dict, key); };
  // A box of list marks the reflow moved with their items follows them.
  xqTLListHoldMovedMarks(g);
  // The frame's corners go into its array together, each as a number.
  double corners[8];
  int corner = 0;
  for (const XQPoint& p : g->group.header.quad) {
    corners[corner++] = p.x;
    corners[corner++] = p.y;
  }
  xqDictPutNumbers(dict, "Quad", corners, corner);
  if (g->vAlign != 'T' || has("VAlign")) xqDictPutName(dict, "VAlign", xqVAlignName(g->vAlign));
  // Held lines are written under a clip at the frame's foot; the mark says
  // so, that a reading gives them back as overset, not as a taller box.
  if (xqTLGalleyHasOversetLine(g)) {
    xqDictPutBool(dict, "Overset", true);
  } else if (has("Overset")) {
    xqDictPutBool(dict, "Overset", false);
  }
  if (!(g->textScale > 0) || std::fabs(g->textScale - 1) < 0.0005) {
    if (has("TS")) xqDictRemove(dict, "TS");
  } else {
    xqDictPutNumber(dict, "TS", g->textScale);
  }
  XQTextLine* first = g->firstLine;
  if (first && first->prev) {
    XQGalley* prev = xqTLGalleyOfLine(first->prev);
    if (prev) {
      xqDictPutNumber(dict, "PrevID", prev->id);
      if (PageOf(prev) != page) {
        xqDictPutNumber(dict, "PrevPg", xqPageGetIndex(PageOf(prev)));
      } else if (has("PrevPg")) {
        xqDictRemove(dict, "PrevPg");
      }
    }
  } else if (has("PrevPg")) {
    xqDictRemove(dict, "PrevPg");
  }
  XQTextLine* last = xqTLGalleyLastLine(g);
  if (last && last->next) {
    XQGalley* next = xqTLGalleyOfLine(last->next);
    if (next) {
      xqDictPutNumber(dict, "NextID", next->id);
      if (PageOf(next) != page) {
        xqDictPutNumber(dict, "NextPg", xqPageGetIndex(PageOf(next)));
      } else if (has("NextPg")) {
        xqDictRemove(dict, "NextPg");
      }
      XQTextLine* text = last;
      while (text && text->count == 0 && text != g->firstLine) text = text->prev;
      xqDictPutName(dict, "LastLine", xqTLEndsPara(text) ? "ParaBreak" : xqTLEndsBreak(text) ? "LineBreak" : "LineWrap");
    }
  } else if (has("NextPg")) {
    xqDictRemove(dict, "NextPg");
  }
  SDF::Obj* page_dict = xqPageGetDict(page);
  if (page_dict) {
    SDF::Obj* ids = xqDictFind(page_dict, "GIDArray");
    if (!ids || !xqObjIsKind(ids, 7)) ids = xqDictPutArray(page_dict, "GIDArray");
    bool present = false;
    if (listed) {
      if (listed->array != ids) {
        listed->ids.clear();
        for (int i = 0; i < int(xqObjSize(ids)); ++i) {
          SDF::Obj* v = xqArrayGet(ids, i);
          if (v && xqObjIsKind(v, 5)) listed->ids.push_back(int(xqObjGetDouble(v)));
        }
        std::sort(listed->ids.begin(), listed->ids.end());
        listed->array = ids;
      }
      present = std::binary_search(listed->ids.begin(), listed->ids.end(), g->id) ||
                std::binary_search(listed->ids.begin(), listed->ids.end(), -g->id);
      if (!present) listed->ids.insert(std::lower_bound(listed->ids.begin(), listed->ids.end(), g->id), g->id);
    } else {
      for (int i = 0; i < int(xqObjSize(ids)) && !present; ++i) {
        SDF::Obj* v = xqArrayGet(ids, i);
        present = v && xqObjIsKind(v, 5) && (int(xqObjGetDouble(v)) == g->id || int(xqObjGetDouble(v)) == -g->id);
      }
    }
    if (!present) xqArrayAppendNumber(ids, g->id);
  }
  return 1;
}

int xqTLGalleyLink(XQGalley* a, XQGalley* b) {
  if (!a || !b || !a->firstLine || !b->firstLine) return 0;
  XQTextLine* start = a->firstLine;
  for (int walked = 0; start->prev && walked < kMaxChainWalk; ++walked) start = start->prev;
  int walked = 0;
  for (XQTextLine* l = start; l; l = l->next) {
    if (l->galley == &b->group.header || l == b->firstLine || ++walked > kMaxChainWalk) {
      YZV_REPORT(24, "Galley %d is in the chain of galley %d already", b->id, a->id);
      return 24;
    }
  }
  // b's chain must not lead back into a's either.
  walked = 0;
  for (XQTextLine* l = b->firstLine; l; l = l->next) {
    if (l->galley == &a->group.header || ++walked > kMaxChainWalk) {
      YZV_REPORT(24, "Galley %d is in the chain of galley %d already", a->id, b->id);
      return 24;
    }
  }
  XQTextLine* last = xqTLGalleyLastLine(a);
  if (last->next) {
    YZV_REPORT(24, "Galley %d continues already", a->id);
    return 24;
  }
  if (b->firstLine->prev) {
    YZV_REPORT(24, "Galley %d is continued already", b->id);
    return 24;
  }
  xqTLLink(last, b->firstLine);
  return 0;
}

int xqTLGalleysLinkPage(XQPage* page) {
  auto* list = xqPageGalleyList(page);
  if (!list) return 0;
  int status = 0;
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->nextId == 0) continue;
    XQGalley* target = nullptr;
    for (XQVisual* w : *list) {
      XQGalley* h = xqTLGalleyOf(w);
      if (h && std::abs(int64_t(h->id)) == std::abs(int64_t(g->nextId))) {
        target = h;
        break;
      }
    }
    if (!target) continue;  // stays pending
    g->nextId = 0;
    if (xqTLGalleyLink(g, target) != 0) {
      status = 24;
      continue;
    }
    XQTextLine* last = xqTLGalleyLastLine(g);
    while (last && last->count == 0 && last != g->firstLine) last = last->prev;
    SDF::Obj* dict = xqTLGalleyGetDict(g);
    SDF::Obj* how = dict ? xqDictFind(dict, "LastLine") : nullptr;
    if (last && last->count && xqTLEndsPara(last) && how && xqObjIsKind(how, 2)) {
      XQTextVisual* end = last->chars[last->count - 1];
      if (std::strcmp(xqObjGetName(how), "LineWrap") == 0) {
        xqTLRemoveCharAt(last, last->count - 1);
        xqVisUnlink(page, &end->header);
      } else if (std::strcmp(xqObjGetName(how), "LineBreak") == 0) {
        end->string->chars[0].ch = end->string->chars[0].code = kXQCharLineBreak;
      }
    }
  }
  // A chain whose galleys hold no character at all gets one paragraph.
  for (XQVisual* v : *list) {
    const int s = xqTLGalleyGiveEmptyChainAParagraph(xqTLGalleyOf(v));
    if (s && !status) status = s;
  }
  return status;
}

int xqTLGalleyGiveEmptyChainAParagraph(XQGalley* g) {
  if (!g || !g->firstLine || g->firstLine->prev) return 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header; l = l->next) {
    if (l->count) return 0;
  }
  XQPage* page = PageOf(g);
  // "Times New Roman" is asked for by name; the substitution serves it.
  PDF::YzvFont* font = xqFontRequestFind(xqPageGetDoc(page), "Times New Roman", false, false, nullptr, nullptr);
  yzvErrorClear();
  // Without a face the paragraph still names the font it asks for.
  XQTextLine* line = g->firstLine;
  line->fontSize = 12;
  const int status = xqTLAppendControl(line, kXQCharParaEnd);
  if (status) return status;
  XQTextVisual* end = line->chars[0];
  end->size = end->fontSize = 12;
  SDF::Obj* dict = xqTLSetParaDict(line, nullptr);
  if (dict) {
    char name[128] = {};
    if (font) xqFontGetName(font, name, sizeof(name));
    xqDictPutName(dict, "FontName", name[0] ? name : "Times New Roman");
    xqDictPutNumber(dict, "FontSize", 12);
  }
  // The character belongs to the galley's group.
  if (end->header.prev) xqVisUnlink(page, &end->header);
  xqGroupInsertFirstChild(&g->group, &end->header);
  xqTLComputeBBox(line);
  line->moved = line->changed = 1;
  return 0;
}

int xqTLGalleyApplyPendingBreaks(XQGalley* g) {
  if (!g || !g->firstLine) return 0;
  XQVisual* self = &g->group.header;
  int walked = 0;
  for (XQTextLine* l = g->firstLine->next; l && l->galley == self && walked < kMaxChainWalk; l = l->next, ++walked) {
    if (l->count == 0) continue;
    XQTextVisual* first = l->chars[0];
    const int32_t flags = first->flags;
    int pending = first->lineBreaks;
    if (flags & (kXQPendingLineBreak | kXQPendingParaBreak)) g->marksBreaks = 1;
    first->flags &= ~(kXQPendingLineBreak | kXQPendingParaBreak | kXQPendingWordGoesOn);
    first->lineBreaks = 0;
    if (flags & kXQPendingWordGoesOn) {
      // The word the line before ends in goes on here: no wrap space parts
      // its pieces, and the line ends inside it as the reflow left it.
      // A page the engine cannot change keeps the space.
      XQTextLine* p = l->prev;
      XQTextVisual* wrap = xqTLClosingControl(p, {kXQCharSyntheticSpace});
      if (wrap && xqPageDeleteObject(PageOf(g), &wrap->header) != 0) {
        yzvErrorClear();
      } else {
        if (wrap) xqTLRemoveCharAt(p, p->count - 1);
        if (p->count > 0) p->endsInText = kXQEndsInWord;
      }
    }
    if (!(flags & (kXQPendingLineBreak | kXQPendingParaBreak)) || pending <= 0) continue;
    const uint16_t code = (flags & kXQPendingLineBreak) ? kXQCharLineBreak : kXQCharParaEnd;
    XQTextLine* p = l->prev;
    if (code == kXQCharLineBreak ? (xqTLEndsPara(p) || xqTLEndsBreak(p)) : xqTLEndsPara(p)) continue;
    // A wrap space, or a forced break where the paragraph ends, becomes the
    // break stored there: a paragraph's end after a forced break took a line
    // of its own at the next reflow. What the control held as itself goes.
    XQTextVisual* tail = code == kXQCharParaEnd ? xqTLClosingControl(p, {kXQCharSyntheticSpace, kXQCharLineBreak})
                                                : xqTLClosingControl(p, {kXQCharSyntheticSpace});
    if (tail) {
      xqTLSetControlCode(tail, code);
      tail->header.dict = nullptr;
      --pending;
    }
    for (; pending > 0; --pending) {
      const int status = xqTLAppendControl(p, code);
      if (status) return status;
    }
    if (code == kXQCharParaEnd) xqTLSetParaDict(p, MarkedParaStyle(PageOf(g), first));
  }
  return 0;
}

int xqTLGalleyFillLines(XQGalley* g, float size) {
  if (!g || !g->firstLine) return 0;
  XQPage* page = PageOf(g);
  const float s = std::isfinite(size) && size > 0 ? size : 10.0f;
  const XQDisplayRect frame = xqPageRectToDisplay(page, xqRectNormalised(g->group.header.bbox));
  XQTextLine* last = xqTLGalleyLastLine(g);
  int lines = xqTLGalleyLineCount(g);
  while (last->baseline > frame.bottom) {
    if (lines >= kXQMaxGalleyLines) {
      YZV_REPORT(28, "Limit check");
      return 28;
    }
    // Spare lines are used again before new ones are made.
    const int status = xqTLGalleyAppendLine(g);
    if (status) return status;
    XQTextLine* line = last->next;
    line->baseline = last->baseline - 1.2f * s;
    line->fontSize = s;
    line->count = 0;
    line->origin = xqPageFromDisplay(page, {line->startX, line->baseline});
    xqTLComputeBBox(line);
    xqTLComputeBBox(last);
    last = line;
    ++lines;
  }
  return 0;
}

XQTextLine* xqTLGalleyCreateInRect(XQPage* page, XQDisplayRect rect, PDF::YzvFont* font, float size, void* data) {
  if (!page) return nullptr;
  if (!std::isfinite(size) || size <= 0) size = 12;
  if (!std::isfinite(rect.top) || !std::isfinite(rect.bottom) || !std::isfinite(rect.left) ||
      !std::isfinite(rect.right)) {
    YZV_REPORT(24, "Invalid argument");
    return nullptr;
  }
  const XQRect r = xqRectNormalised(xqPageRectFromDisplay(page, rect));
  const XQDisplayRect d = xqPageRectToDisplay(page, r);
  XQTextLine* line = xqTLCreateEmpty(page);
  if (!line) return nullptr;
  line->startX = d.left;
  line->endX = d.right;
  line->baseline = d.top - size;
  line->fontSize = size;
  line->layoutContext = data;
  line->origin = xqPageFromDisplay(page, {d.left, line->baseline});
  if (xqTLAppendControl(line, kXQCharParaEnd) != 0) return nullptr;
  // The paragraph's end is the model the text takes its size from: made
  // without one at 12 points, its matrix drew the text at 12 whatever size
  // its box was laid out for.
  if (XQTextVisual* end = line->chars[0]; end && std::fabs(end->size) > 0 && std::fabs(end->size - size) > 0.0005f) {
    const float ratio = size / std::fabs(end->size);
    for (int i = 0; i < 4; ++i) end->matrix[i] *= ratio;
    end->size = end->fontSize = size;
  }
  xqTLSetParaDict(line, nullptr);
  xqTLSetTextAlign(line, 'L');
  line->fontSize = size;
  xqTLComputeBBox(line);
  XQVisual* v = Create(line, r, 0, true);
  XQGalley* g = xqTLGalleyOf(v);
  if (!g) return nullptr;
  g->group.header.contentIndex = g->group.header.orderIndex = -1;
  if (SDF::Obj* dict = xqTLGalleyGetDict(g)) {
    xqDictPutBool(dict, "CanGrow", false);
    xqDictPutNumber(dict, "MinHeight", 4);
  }
  const int status = xqTLGalleyFillLines(g, size);
  xqPageNextSerial(page);
  if (status) return nullptr;
  return line;
}

int xqTLGalleyReleaseLines(XQTextLine* first, XQTextLine* last) {
  if (!first || !last) return 0;
  XQGalley* g = xqTLGalleyOfLine(first);
  if (!g) return 0;
  if (first == g->firstLine) {
    first = first->next;
    if (!first || first->galley != &g->group.header) return 0;
  }
  int n = 0;
  XQTextLine* at = first;
  for (; at && n < kMaxChainWalk; at = at->next) {
    ++n;
    if (at == last) break;
  }
  if (at != last) return 0;  // last does not follow first
  XQTextLine* before = first->prev;
  XQTextLine* after = last->next;
  if (before) before->next = after;
  if (after) after->prev = before;
  last->next = g->spareLines;
  if (g->spareLines) g->spareLines->prev = last;
  g->spareLines = first;
  first->prev = nullptr;
  g->spareCount += n;
  return n;
}

uint32_t xqTLGalleyNewColumnMark(XQGalley* g) {
  XQPage* page = PageOf(g);
  XQDoc* doc = xqPageGetDoc(page);
  uint32_t floor = 0;
  SDF::Obj* array = xqStyleCategory(doc, "Galley");
  for (int i = 0; array && i < int(xqObjSize(array)); ++i) {
    SDF::Obj* d = xqArrayGet(array, i);
    SDF::Obj* mark = d && xqObjIsKind(d, 1) ? xqDictFind(d, "GalleyColumn") : nullptr;
    if (mark && xqObjIsKind(mark, 5) && xqObjGetDouble(mark) > floor && xqObjGetDouble(mark) < 4294967295.0) {
      floor = uint32_t(xqObjGetDouble(mark));
    }
  }
  return xqDocNextColumnMark(doc, floor);
}

int xqTLGalleySetNumber(XQGalley* g, const char* key, int flag) {
  SDF::Obj* dict = xqTLGalleyGetDict(g);
  if (!dict || !key) return 0;
  xqDictPutNumber(dict, key, flag ? double(xqTLGalleyNewColumnMark(g)) : 0.0);
  xqPageNextSerial(PageOf(g));
  return 0;
}

bool xqTLGalleyAutoFitOn(XQGalley* g) {
  SDF::Obj* dict = g && g->galleyDict && xqObjIsKind(g->galleyDict, 1) ? g->galleyDict : nullptr;
  SDF::Obj* on = dict ? xqDictFind(dict, "AutoFit") : nullptr;
  if (!on) return false;
  if (xqObjIsKind(on, 4)) return xqObjGetBool(on);
  return xqObjIsKind(on, 5) && xqObjGetDouble(on) != 0;
}

bool xqTLGalleyBumpChange(XQGalley* g, int value) {
  if (!g) return false;
  const bool was = g->changeCount > 0;
  g->changeCount = value == -1 ? g->changeCount + 1 : value;
  const bool now = g->changeCount > 0;
  if (was != now) xqPageNextSerial(PageOf(g));
  return now;
}

void xqTLGalleyCollectSourceIndexes(XQGalley* g) {
  if (!g || g->group.header.contentIndex == -1) return;
  std::vector<int32_t> indexes;
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxChainWalk; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) AddSourceIndex(indexes, l->chars[i]->header.contentIndex);
  }
  KeepSourceIndexes(g, indexes);
}

namespace {

template <typename Fn>
void ForEachGalley(XQTextLine* line, Fn fn) {
  XQTextLine* l = xqTLFirstOfChain(line);
  XQVisual* last = nullptr;
  for (int walked = 0; l && walked < kMaxChainWalk; l = l->next, ++walked) {
    if (l->galley && l->galley != last) {
      if (XQGalley* g = xqTLGalleyOf(l->galley)) fn(g);
      last = l->galley;
    }
  }
}

}  // namespace

int xqTLGalleyIsChainEnd(XQGalley* g) {
  if (!g || !g->firstLine) return 1;
  XQTextLine* last = xqTLGalleyLastLine(g);
  return !last || !last->next ? 1 : 0;
}

int xqTLChainGalleyChanges(XQTextLine* line) {
  if (!line) return 0;
  int changes = 0;
  XQVisual* before = line->galley;
  int walked = 0;
  for (XQTextLine* l = xqTLFirstOfChain(line); l && walked < kMaxChainWalk; l = l->next, ++walked) {
    if (l->galley != before) ++changes;
    before = l->galley;
  }
  return changes;
}

XQTextLine* xqTLGalleyUnchain(XQGalley* g) {
  if (!g || g->removed || !g->firstLine) return nullptr;
  XQTextLine* first = g->firstLine;
  XQTextLine* last = xqTLGalleyLastLine(g);
  if (!last) last = first;
  XQTextLine* before = first->prev;
  XQTextLine* after = last->next;
  XQUndoEdit edit(xqPageGetDoc(first->page), "unchain");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(first)) return nullptr;
  if (first->count == 0) xqTLAppendControl(first, kXQCharParaEnd);
  auto end_para = [](XQTextLine* l) {
    if (l && l->count > 0 && !xqTLEndsPara(l)) xqTLAppendControl(l, kXQCharParaEnd);
  };
  XQTextLine* rest = nullptr;
  if (before) {
    end_para(before);
    before->next = after;
    if (after) after->prev = before;
    rest = xqTLFirstOfChain(before);
  } else if (after) {
    end_para(last);
    after->prev = nullptr;
    rest = after;
  }
  first->prev = nullptr;
  last->next = nullptr;
  // Its line ends no longer show as the thread's.
  int walked = 0;
  for (XQTextLine* l = first; l && walked < kMaxChainWalk; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (xqTLIsControlChar(c)) c->render = uint8_t((c->render & ~0x0F) | 3);
    }
  }
  xqPageNextSerial(first->page);
  edit.Commit();
  return rest;
}

namespace {

// Turns the galley's characters, lines and frame by the angle (degrees)
// about the page's origin. A turn and its return change nothing the page
// shows: characters that were not changed before stay unchanged.
void TurnGalley(XQGalley* g, double degrees) {
  XQPage* page = PageOf(g);
  if (!page) return;
  XQMatrix m;
  xqMatrixRotationAbout(&m, degrees * 3.14159265358979 / 180.0, XQPoint{0, 0});
  const std::vector<XQVisual*>& modified = xqPageModified(page);
  const std::set<XQVisual*> was(modified.begin(), modified.end());
  int walked = 0;
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxChainWalk; l = l->next, ++walked) {
    xqTLLineTransform(l, m, 1);
    for (int i = 0; i < l->count; ++i) {
      if (!was.count(&l->chars[i]->header)) xqPageUnmarkModified(page, &l->chars[i]->header);
    }
  }
  xqTLGalleyTransformFrame(g, m);
}

// Galleys of vertical text are measured as they stand, as the reflow does.
// On a page turned by its /Rotate a frame is kept square to the page's own
// space (the page's turn is the display mapping's): one turned against it
// is straightened as on an upright page.
bool Turnable(XQGalley* g) {
  XQPage* page = PageOf(g);
  return page && !xqTLLineIsVertical(g->firstLine);
}

}  // namespace

double xqTLGalleyQuadAngle(const XQGalley* g) {
  const XQPoint* q = g->group.header.quad;
  const double angle = std::atan2(q[3].y - q[0].y, q[3].x - q[0].x) * 180.0 / 3.14159265358979;
  return std::fabs(angle) < 1.0 ? 0.0 : angle;
}

void xqTLStraightenBegin(XQTextLine* line) {
  if (!line) return;
  XQDoc* doc = xqPageGetDoc(line->page);
  const uint8_t saved = xqDocSuppressChanges(doc, 1);
  ForEachGalley(line, [](XQGalley* g) {
    // A frame's own angle is read first: a level galley, which most are,
    // takes no turn whatever its text, and its lines are not asked whether
    // they are vertical.
    if (g->angle == 0 && g->straightenDepth == 0) {
      const double angle = xqTLGalleyQuadAngle(g);
      if (angle != 0 && Turnable(g)) {
        g->angle = angle;
        TurnGalley(g, -angle);
      }
    }
    ++g->straightenDepth;
  });
  xqDocSuppressChanges(doc, saved);
}

void xqTLStraightenEnd(XQTextLine* line) {
  if (!line) return;
  XQDoc* doc = xqPageGetDoc(line->page);
  const uint8_t saved = xqDocSuppressChanges(doc, 1);
  ForEachGalley(line, [](XQGalley* g) {
    if (--g->straightenDepth == 0) {
      if (g->angle != 0) TurnGalley(g, g->angle);
      g->angle = 0;
    }
  });
  xqDocSuppressChanges(doc, saved);
}

namespace {

std::u16string letterText(XQTextVisual* c) {
  ichar* u = xqTextUnicodeWide(&c->header);
  std::u16string out = u ? std::u16string(u) : std::u16string();
  std::free(u);
  return out;
}

// The one line of a box that holds one or two letters (up to `most`
// letters of one word) and nothing else but spaces and controls, with
// those letters and the first of them; null for any other box.
XQTextLine* initialLine(XQGalley* g, std::u16string* letters, XQTextVisual** first, size_t most = 2) {
  if (!g || !g->firstLine) return nullptr;
  XQTextLine* only = nullptr;
  int lines = 0;
  for (XQTextLine* l = g->firstLine; l && xqTLGalleyHasLine(g, l); l = l->next) {
    if (++lines > 4) return nullptr;
    bool any = false;
    bool spaced = false;  // a blank after its letters
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (!c || xqTLIsControlChar(c)) continue;
      const std::u16string t = letterText(c);
      if (t.empty() || t == u" ") {
        spaced = !letters->empty();
        continue;
      }
      if (spaced && most > 2) return nullptr;
      for (ichar u : t) {
        if (!yzvIsAlpha(int32_t(u))) return nullptr;
      }
      if (letters->empty()) *first = c;
      *letters += t;
      if (letters->size() > most) return nullptr;
      any = true;
    }
    if (any) {
      if (only) return nullptr;
      only = l;
    }
  }
  return letters->empty() ? nullptr : only;
}

float lineTextSize(const XQTextLine* l) {
  for (int i = 0; i < l->count; ++i) {
    const XQTextVisual* c = l->chars[i];
    if (c && !xqTLIsControlChar(c)) {
      const float s = xqTLCharShownSize(c);
      if (s > 0) return s;
    }
  }
  return std::fabs(l->fontSize);
}

// Whether a line of size `cap_size` stands where a large initial of
// `body` stands: at least twice the size of its first line's text, its foot
// at least a line below the first line's, its capitals' top level with the
// first line's. `first` gets that line and `body_size` its size.
bool atInitialsPlace(XQTextLine* cap_line, float cap_size, XQGalley* body, XQTextLine** first, float* body_size) {
  XQTextLine* l1 = body->firstLine;
  if (!l1 || l1->count == 0 || xqTLEndsPara(l1)) return false;
  XQTextLine* l2 = l1->next;
  if (!l2 || !xqTLGalleyHasLine(body, l2)) return false;
  const float size = lineTextSize(l1);
  if (!(size > 0) || !(cap_size >= 2 * size)) return false;
  const float pitch = l2->baseline - l1->baseline;
  if (!(std::fabs(pitch) >= 0.5f * size) || std::fabs(pitch) > 4 * size) return false;
  const float down = pitch > 0 ? 1.0f : -1.0f;
  const float drop = (cap_line->baseline - l1->baseline) * down;
  if (drop < 0.8f * std::fabs(pitch)) return false;
  const float cap_top = cap_line->baseline - down * 0.7f * cap_size;
  const float line_top = l1->baseline - down * 0.7f * size;
  if (std::fabs(cap_top - line_top) > 0.6f * size + 0.1f * cap_size) return false;
  *first = l1;
  *body_size = size;
  return true;
}

// Whether the box of `cap_line` stands as a large initial before the first
// two lines of `body`'s first paragraph.
bool standsAsInitial(XQTextLine* cap_line, XQTextVisual* cap_char, XQGalley* body) {
  const float cap_size = xqTLCharShownSize(cap_char) > 0 ? xqTLCharShownSize(cap_char) : std::fabs(cap_line->fontSize);
  XQTextLine* l1 = nullptr;
  float body_size = 0;
  if (!atInitialsPlace(cap_line, cap_size, body, &l1, &body_size)) return false;
  // Right against the first line's start, never over it.
  const float gap = l1->bbox.left - cap_line->bbox.right;
  return gap >= -0.3f * body_size && gap <= 1.5f * body_size;
}

// Whether a box of one line with no letters left (its initial cut out)
// stands where a large initial of `body` stood: the line keeps its size,
// its foot and its start, but has no width any more.
bool standsAsEmptiedInitial(XQTextLine* cap_line, XQGalley* body) {
  const float cap_size = std::fabs(cap_line->fontSize);
  XQTextLine* l1 = nullptr;
  float body_size = 0;
  if (!atInitialsPlace(cap_line, cap_size, body, &l1, &body_size)) return false;
  // Its start before the first line's, no further off than a letter of
  // its size was wide.
  const float room = l1->bbox.left - cap_line->bbox.left;
  return room > 0.2f * body_size && room <= 1.5f * cap_size;
}

}  // namespace

std::vector<XQDisplayRect> xqTLPageImageRects(XQPage* page) {
  std::vector<XQDisplayRect> out;
  std::vector<XQVisual*> stack;
  for (XQVisual* v = page ? xqPageFirstVisual(page) : nullptr; v; v = v->next) stack.push_back(v);
  for (size_t walked = 0; !stack.empty() && walked < 100000; ++walked) {
    XQVisual* v = stack.back();
    stack.pop_back();
    if (v->hidden || xqTLGalleyOf(v)) continue;
    if (v->type == XQ_VIS_GROUP) {
      for (XQVisual* c = xqGroupFirstChild(v); c; c = c->next) stack.push_back(c);
      continue;
    }
    if (v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE) continue;
    const XQDisplayPoint a = xqPageToDisplay(page, {v->bbox.left, v->bbox.top});
    const XQDisplayPoint b = xqPageToDisplay(page, {v->bbox.right, v->bbox.bottom});
    XQDisplayRect r{};
    r.top = std::max(a.y, b.y);
    r.bottom = std::min(a.y, b.y);
    r.left = std::min(a.x, b.x);
    r.right = std::max(a.x, b.x);
    if (r.top > r.bottom && r.right > r.left) out.push_back(r);
  }
  return out;
}

bool xqTLStandsAsDropWord(XQGalley* cap, XQGalley* body) {
  if (!cap || !body || cap == body) return false;
  std::u16string letters;
  XQTextVisual* first = nullptr;
  XQTextLine* line = initialLine(cap, &letters, &first, 40);
  return line && first && letters.size() > 2 && standsAsInitial(line, first, body);
}

bool xqTLStandsAsEmptiedInitial(XQGalley* cap, XQGalley* body) {
  if (!cap || !body || cap == body || !cap->firstLine || !xqTLGalleyHasLine(cap, cap->firstLine)) return false;
  XQTextLine* line = cap->firstLine;
  if (line->next && xqTLGalleyHasLine(cap, line->next)) return false;
  for (int i = 0; i < line->count; ++i) {
    XQTextVisual* c = line->chars[i];
    if (!c || xqTLIsControlChar(c)) continue;
    const std::u16string t = letterText(c);
    if (!t.empty() && t != u" ") return false;
  }
  return standsAsEmptiedInitial(line, body);
}

std::u16string xqTLInitialLetters(XQGalley* g, XQTextLine** line, XQTextVisual** first) {
  std::u16string letters;
  XQTextVisual* c = nullptr;
  XQTextLine* l = g ? initialLine(g, &letters, &c) : nullptr;
  if (line) *line = l;
  if (first) *first = c;
  return l ? letters : std::u16string();
}

bool xqTLStandsAsInitial(XQGalley* cap, XQGalley* body) {
  if (!cap || !body || cap == body) return false;
  XQTextLine* line = nullptr;
  XQTextVisual* first = nullptr;
  if (xqTLInitialLetters(cap, &line, &first).empty() || !line || !first) return false;
  return standsAsInitial(line, first, body);
}

}  // namespace kyv::Qestra

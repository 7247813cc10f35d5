/*
 * Collects a document's link annotations and outline destinations, then matches them to rectangles
 * as a page is written out. docLoadLinks fills two per-page lists on the document: hyperDests with
 * the places pointed at, and hyperSrcs with the link rectangles. The matching functions find
 * nothing on a page until those lists are filled. takeTargetForOutput and writeLinkStart then pick
 * an entry for a rectangle, leave its details in the document's current target or link fields, and
 * return the markup. Both lists own their entries, so pointers handed out last until the list is
 * freed.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqannot.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"

namespace kyv::Qestra {
namespace {

// A hostile file may hold any number of annotations and name-tree nodes.
constexpr int kMaxLinkAnnots = 100000;
// Caps both the nodes visited and the nodes waiting in NamedDests::Read, which keeps no record of
// visited nodes: this count is what ends a tree whose Kids lead back to themselves.
constexpr int kMaxNameTreeNodes = 10000;
// Links are read from this many pages at most: each page is looked up once
// more to find its annotations.
constexpr int kMaxLinkPages = 5000;

// Length shared by two intervals, zero or negative when they are apart: 0..10 and 8..20 give 2,
// 0..10 and 12..20 give -2. Callers must test the sign.
float Overlap(float a0, float a1, float b0, float b1) { return std::min(a1, b1) - std::max(a0, b0); }

// Accepts the two corners in either order: [10 20 110 5] gives top 20, left 10, bottom 5, right
// 110. On failure `out` is left untouched.
bool Rectify(SDF::Obj* array, YzvRect* out) {
  if (!array || !xqObjIsKind(array, 7) || xqObjSize(array) < 4) return false;
  float v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* x = xqArrayGet(array, i);
    if (!x || !xqObjIsKind(x, 5) || !std::isfinite(xqObjGetDouble(x))) return false;
    v[i] = float(xqObjGetDouble(x));
  }
  *out = YzvRect{std::max(v[1], v[3]), std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2])};
  return true;
}

// Names and strings are read alike, since both can spell a destination. Any other kind gives an
// empty text, which callers take as absent. A string's length comes from its size, so zero bytes
// inside it are kept.
std::string StringOf(SDF::Obj* o) {
  if (!o) return {};
  if (xqObjIsKind(o, 2)) return xqObjGetName(o);
  if (xqObjIsKind(o, 3) && xqObjGetStringBytes(o, nullptr)) return std::string(reinterpret_cast<const char*>(xqObjGetStringBytes(o, nullptr)), size_t(xqObjSize(o)));
  return {};
}

// Named destinations through the catalog's "Dests" dictionary or the
// "Dests" name tree. The tree is read once, in one bounded walk, the first
// time a name is asked for: a document with many named links looked each
// one up from the tree's root, over every pair of every node before it.
class NamedDests {
public:
  explicit NamedDests(XQDoc* engine) : m_engine(engine) {}

  // The catalog's dictionary is tried before the tree, so it wins when both hold the name. The
  // result is the document's own object, not a copy.
  SDF::Obj* Find(const std::string& name) {
    SDF::Obj* root = xqDocGetRoot(m_engine);
    if (!root || name.empty()) return nullptr;
    if (SDF::Obj* dests = xqDictFind(root, "Dests"); dests && xqObjIsKind(dests, 1)) {
      if (SDF::Obj* d = xqDictFind(dests, name.c_str())) return d;
    }
    if (!m_read) Read(root);
    auto it = m_tree.find(name);
    return it == m_tree.end() ? nullptr : it->second;
  }

private:
  // The walk a single look-up made, to its end: of pairs of one name, the
  // first the walk meets is the one that look-up returned.
  void Read(SDF::Obj* root) {
    // Set before the walk, so that a document without a name tree is not searched again for every
    // name.
    m_read = true;
    SDF::Obj* names = xqDictFind(root, "Names");
    SDF::Obj* tree = names && xqObjIsKind(names, 1) ? xqDictFind(names, "Dests") : nullptr;
    std::vector<SDF::Obj*> stack;
    if (tree && xqObjIsKind(tree, 1)) stack.push_back(tree);
    // The stack takes the last kid first: if two sibling leaves both define a name, the later
    // sibling's destination is the one kept, because emplace leaves an existing entry alone.
    for (int visited = 0; !stack.empty() && visited < kMaxNameTreeNodes; ++visited) {
      SDF::Obj* node = stack.back();
      stack.pop_back();
      if (SDF::Obj* pairs = xqDictFind(node, "Names"); pairs && xqObjIsKind(pairs, 7)) {
        // Keys and values alternate; a key without a value at the end is passed over, so five
        // entries give two pairs.
        for (int i = 0; i + 1 < int(xqObjSize(pairs)); i += 2) {
          std::string key = StringOf(xqArrayGet(pairs, i));
          if (!key.empty()) m_tree.emplace(std::move(key), xqArrayGet(pairs, i + 1));
        }
      }
      if (SDF::Obj* kids = xqDictFind(node, "Kids"); kids && xqObjIsKind(kids, 7)) {
        for (int i = 0; i < int(xqObjSize(kids)) && int(stack.size()) < kMaxNameTreeNodes; ++i) {
          SDF::Obj* k = xqArrayGet(kids, i);
          if (k && xqObjIsKind(k, 1)) stack.push_back(k);
        }
      }
    }
  }

  XQDoc* m_engine;
  bool m_read = false;
  std::unordered_map<std::string, SDF::Obj*> m_tree;
};

// A page of -1 means the destination was not resolved; `top` has a meaning only with hasTop.
struct DestPlace {
  int32_t page = -1;
  bool hasTop = false;
  float top = 0;
};

// The page and top of a destination: an array, a name, or a dictionary
// with "D" (both forms of a named destination).
DestPlace ResolveDest(XQDoc* engine, NamedDests& named, SDF::Obj* dest,
                      const std::unordered_map<uint32_t, int32_t>& pages,
                      const std::unordered_map<const SDF::Obj*, int32_t>& direct) {
  DestPlace place;
  // A name may lead to a dictionary whose "D" is the array, which takes two hops. The limit ends
  // names that lead to each other; what is still no array after four hops is left unresolved.
  for (int hop = 0; dest && hop < 4 && !xqObjIsKind(dest, 7); ++hop) {
    if (xqObjIsKind(dest, 1)) dest = xqDictFind(dest, "D");
    else dest = named.Find(StringOf(dest));
  }
  if (!dest || !xqObjIsKind(dest, 7) || xqObjSize(dest) < 1) return place;
  SDF::Obj* page = xqArrayGet(dest, 0);
  if (!page) return place;
  if (xqObjIsKind(page, 5)) {
    // A remote-style page number; within this document it names the page.
    const double n = xqObjGetDouble(page);
    // The range is checked on the double, before the cast, so a huge or negative number never
    // reaches int32_t. Page numbers here count from 0.
    if (n >= 0 && n < double(xqDocGetPageCount(engine))) place.page = int32_t(n);
  } else if (xqObjIsIndirect(page) && xqObjGetObjNum(page) != 0) {
    auto it = pages.find(xqObjGetObjNum(page));
    if (it != pages.end()) place.page = it->second;
  } else {
    // A page dictionary without an object number can only be recognised by its address.
    auto it = direct.find(page);
    if (it != direct.end()) place.page = it->second;
  }
  SDF::Obj* fit = xqObjSize(dest) > 1 ? xqArrayGet(dest, 1) : nullptr;
  const std::string how = StringOf(fit);
  // Where the top stands in the array depends on the fit: after page and fit name, "XYZ" has left
  // then top (index 3), "FitR" has left, bottom, right, top (index 5). Other fits have no top to
  // read.
  int top_at = -1;
  if (how == "XYZ") top_at = 3;
  else if (how == "FitH" || how == "FitBH") top_at = 2;
  else if (how == "FitR") top_at = 5;
  // A top that is missing or not a number leaves hasTop false, and the destination then counts as
  // the whole page.
  if (top_at > 0 && top_at < int(xqObjSize(dest))) {
    SDF::Obj* t = xqArrayGet(dest, top_at);
    if (t && xqObjIsKind(t, 5) && std::isfinite(xqObjGetDouble(t))) {
      place.hasTop = true;
      place.top = float(xqObjGetDouble(t));
    }
  }
  return place;
}

// Returned by reference for the caller to advance. Documents without a toolkit share one counter
// per thread, so their ids do not start afresh for each document.
int32_t& TargetCounter(YZVDoc* doc) {
  thread_local int32_t orphan = 0;  // a document without a toolkit still numbers its targets
  return doc->toolkit ? doc->toolkit->targetIdCounter : orphan;
}

}  // namespace

// Finds or makes a target. A page has at most one whole-page target, and one position target for
// each exact top; other kinds get a new entry on every call. The id of a reused target is the one
// given before, so links to the same place share an anchor.
PageTarget* pageTarget(YZVDoc* doc, int32_t page_index, int32_t* id_out, const YzvRect& rect, int kind) {
  if (!doc || page_index < 0 || page_index >= doc->pageCount) return nullptr;
  if (doc->hyperDests.size() < size_t(doc->pageCount)) doc->hyperDests.resize(size_t(doc->pageCount));
  auto& list = doc->hyperDests[size_t(page_index)];
  for (auto& t : list) {
    if ((kind == kTargetPage && t->kind == kTargetPage) ||
        (kind == kTargetPosition && t->kind == kTargetPosition && t->rect.top == rect.top)) {
      if (id_out) *id_out = t->id;
      return t.get();
    }
  }
  auto t = std::make_unique<PageTarget>();
  t->id = ++TargetCounter(doc);
  t->rect = rect;
  t->kind = uint8_t(kind);
  if (id_out) *id_out = t->id;
  list.insert(list.begin(), std::move(t));
  return list.front().get();
}

// linksLoaded is not reset here, so docLoadLinks makes these targets again only after
// linkSourcesFree.
void pageTargetsFree(YZVDoc* doc) {
  if (doc) doc->hyperDests.clear();
}

// Resetting the flag lets docLoadLinks read the links again. Targets stay, and reloading finds
// them by kind and top with their old ids.
void linkSourcesFree(YZVDoc* doc) {
  if (!doc) return;
  doc->hyperSrcs.clear();
  doc->linksLoaded = 0;
}

// Chooses the untaken target to anchor at this rectangle. A whole-page target ends the search at
// once; otherwise an overlapping bookmark beats the nearest position above the rectangle. With
// rect.top 700 and positions at 720 and 750, the distances are 20 and 50, so 720 is taken.
const MarkupPair* takeTargetForOutput(YZVPage* page, YZVStyle* style, const YzvRect& rect) {
  if (!page || !page->doc) return nullptr;
  YZVDoc* doc = page->doc;
  doc->currentTargetId = -1;
  // A negative page number turns into a huge size_t and is refused by this same test.
  if (size_t(page->number) >= doc->hyperDests.size()) return nullptr;
  PageTarget* chosen = nullptr;
  PageTarget* best = nullptr;
  // Positions must be nearer than this starting distance to be considered at all.
  float best_distance = page->box.top;
  for (auto& t : doc->hyperDests[size_t(page->number)]) {
    if (t->taken) continue;
    if (t->kind == kTargetBookmark) {
      if (rectsOverlapStrict(t->rect, rect)) {
        best = t.get();
        // No later position can have a distance below 0, so only another overlapping bookmark can
        // replace this one.
        best_distance = 0;
      }
      continue;
    }
    if (t->kind == kTargetPosition && t->rect.top > rect.top) {
      const float distance = t->rect.top - rect.top;
      if (distance < best_distance) {
        best = t.get();
        best_distance = distance;
      }
      continue;
    }
    // A position at or below the rectangle's top waits for a lower rectangle. One with top 0 is
    // treated like a whole-page target.
    if (t->kind == kTargetPosition && t->rect.top != 0) continue;
    chosen = t.get();
    break;
  }
  if (!chosen) chosen = best;
  if (!chosen) return nullptr;
  doc->currentTargetPage = page->number;
  doc->currentTargetId = chosen->id;
  // Each target is anchored once. It is taken even when a null style makes the result null.
  chosen->taken = 1;
  return style ? &style->anchorMarkup : nullptr;
}

// The width test passes in either of two ways: a rectangle 0..100 and a link 0..50 overlap by 50,
// which is not 90% of the rectangle but is over 80% of the link. The height must overlap by more
// than 70% of the rectangle's.
LinkSource* linkCoveringRect(YZVPage* page, const YzvRect& rect) {
  if (!page || !page->doc || size_t(page->number) >= page->doc->hyperSrcs.size()) return nullptr;
  const float w = rect.right - rect.left, h = rect.top - rect.bottom;
  for (auto& l : page->doc->hyperSrcs[size_t(page->number)]) {
    const float ow = Overlap(rect.left, rect.right, l->rect.left, l->rect.right);
    const float oh = Overlap(rect.bottom, rect.top, l->rect.bottom, l->rect.top);
    if (ow <= 0 || oh <= 0) continue;
    if ((ow > 0.9f * w || ow > 0.8f * (l->rect.right - l->rect.left)) && oh > 0.7f * h) return l.get();
  }
  return nullptr;
}

const YzvRect* linkCrossingRect(YZVPage* page, const YzvRect& rect) {
  if (!page || !page->doc || size_t(page->number) >= page->doc->hyperSrcs.size()) return nullptr;
  const float h = rect.top - rect.bottom;
  if (h == 0) return nullptr;
  for (auto& l : page->doc->hyperSrcs[size_t(page->number)]) {
    const float oh = Overlap(rect.bottom, rect.top, l->rect.bottom, l->rect.top);
    const float left = std::max(rect.left, l->rect.left), right = std::min(rect.right, l->rect.right);
    if (right <= left || oh <= 0.75f * std::fabs(h)) continue;
    // Only partly under the link: the rectangle reaches out of the overlap.
    if (rect.left >= left && rect.right <= right) continue;
    return &l->rect;
  }
  return nullptr;
}

const MarkupPair* linkMarkupForKind(const YZVStyle* style, int32_t kind) {
  if (!style) return nullptr;
  if (kind == 3 || kind == 5) return &style->linkMarkups[1];
  if (kind == kLinkGoTo) return &style->linkMarkups[2];
  return &style->linkMarkups[0];
}

// Null with status 0 means no link covers the rectangle. Otherwise the end markup is returned for
// the caller to write after the linked content, even when the begin macro reported a failure, so
// the status needs its own check.
const std::u16string* writeLinkStart(YZVPage* page, YZVStyle* style, const YzvRect& rect, int* status) {
  *status = 0;
  LinkSource* link = linkCoveringRect(page, rect);
  if (!link) return nullptr;
  YZVDoc* doc = page->doc;
  doc->currentLinkWords[0] = link->words[0];
  doc->currentLinkWords[1] = link->words[1];
  doc->currentLinkText = link->text;
  const MarkupPair* markup = linkMarkupForKind(style, link->kind);
  *status = outputMacroText(doc->toolkit, style, markup->begin);
  return &markup->end;
}

int32_t pageLinkCount(const YZVPage* page) {
  if (!page || !page->doc || size_t(page->number) >= page->doc->hyperSrcs.size()) return 0;
  return int32_t(page->doc->hyperSrcs[size_t(page->number)].size());
}

// The order matters: the page maps must be complete before any destination is resolved, as an
// outline item or link may point to a later page. Malformed entries are skipped and the result is
// 0 regardless.
int docLoadLinks(YZVDoc* doc) {
  if (!doc || doc->linksLoaded || !doc->engine) return 0;
  // Set at the start, so later calls return at once until linkSourcesFree.
  doc->linksLoaded = 1;
  XQDoc* engine = doc->engine;
  const int count = std::min({doc->pageCount, xqDocGetPageCount(engine), kMaxLinkPages});
  doc->hyperSrcs.clear();
  doc->hyperSrcs.resize(size_t(std::max(doc->pageCount, 0)));
  // Only grown, never cleared: targets made before the links were loaded keep their ids.
  if (doc->hyperDests.size() < size_t(doc->pageCount)) doc->hyperDests.resize(size_t(doc->pageCount));
  // Page objects by number, so that a destination finds its page at once.
  std::unordered_map<uint32_t, int32_t> pages;
  std::unordered_map<const SDF::Obj*, int32_t> direct;
  NamedDests named(engine);
  // Each page's dictionary is read once and kept for the annotations. Only
  // the dictionary: a context set up for every page of a long document,
  // boxes and all, to be dropped at once, cost more than its links.
  std::vector<SDF::Obj*> page_dicts(size_t(std::max(count, 0)), nullptr);
  for (int i = 0; i < count; ++i) {
    SDF::Obj* dict = xqDocGetPageDict(engine, i);
    if (!dict) continue;
    page_dicts[size_t(i)] = dict;
    if (xqObjIsIndirect(dict) && xqObjGetObjNum(dict) != 0) pages.emplace(xqObjGetObjNum(dict), i);
    else direct.emplace(dict, i);
  }
  // The document's outline items point at places too: each becomes a
  // target, so that the output writes an anchor where a bookmark leads.
  if (SDF::Obj* root = xqDocGetRoot(engine)) {
    SDF::Obj* outlines = xqDictFind(root, "Outlines");
    std::vector<SDF::Obj*> stack;
    if (outlines && xqObjIsKind(outlines, 1) && xqDictFind(outlines, "First")) stack.push_back(xqDictFind(outlines, "First"));
    std::unordered_map<const SDF::Obj*, bool> met;
    for (int visited = 0; !stack.empty() && visited < kMaxLinkAnnots; ++visited) {
      SDF::Obj* item = stack.back();
      stack.pop_back();
      // An item met before is dropped, which ends outlines whose Next or First lead back.
      if (!item || !xqObjIsKind(item, 1) || !met.emplace(item, true).second) continue;
      SDF::Obj* action = xqDictFind(item, "A");
      SDF::Obj* dest = xqDictFind(item, "Dest");
      if (!dest && action && xqObjIsKind(action, 1) && StringOf(xqDictFind(action, "S")) == "GoTo") dest = xqDictFind(action, "D");
      if (dest) {
        const DestPlace place = ResolveDest(engine, named, dest, pages, direct);
        if (place.page >= 0) {
          pageTarget(doc, place.page, nullptr, YzvRect{place.top, 0, place.top, 0},
                     place.hasTop ? kTargetPosition : kTargetPage);
        }
      }
      // Next goes on the stack before First, so an item's children are read before its next
      // sibling.
      if (SDF::Obj* next = xqDictFind(item, "Next")) stack.push_back(next);
      if (SDF::Obj* first = xqDictFind(item, "First")) stack.push_back(first);
    }
  }
  int seen = 0;
  for (int i = 0; i < count && seen < kMaxLinkAnnots; ++i) {
    SDF::Obj* dict = page_dicts[size_t(i)];
    if (!dict) continue;
    SDF::Obj* list = xqObjIsKind(dict, 1) ? xqDictFind(dict, "Annots") : nullptr;
    if (list && !xqObjIsKind(list, 7)) list = nullptr;
    const int annots = list ? xqObjSize(list) : 0;
    // Every annotation counts towards the limit, not only links, so it bounds the work done.
    for (int a = 0; a < annots && seen < kMaxLinkAnnots; ++a, ++seen) {
      SDF::Obj* annot = xqArrayGet(list, a);
      if (annot && !xqObjIsKind(annot, 1)) annot = nullptr;
      if (!annot || StringOf(xqDictFind(annot, "Subtype")) != "Link") continue;
      auto link = std::make_unique<LinkSource>();
      if (!Rectify(xqDictFind(annot, "Rect"), &link->rect)) continue;
      SDF::Obj* action = xqDictFind(annot, "A");
      SDF::Obj* dest = xqDictFind(annot, "Dest");
      const std::string kind = action && xqObjIsKind(action, 1) ? StringOf(xqDictFind(action, "S")) : std::string();
      if (kind == "URI") {
        const std::string uri = StringOf(xqDictFind(action, "URI"));
        if (uri.empty()) continue;
        link->kind = kLinkUri;
        link->words[0] = -1;
        link->words[1] = -1;
        // Each byte becomes one unit without decoding: 0xE9 gives U+00E9. Reading it as unsigned
        // keeps high bytes from being sign-extended.
        for (unsigned char c : uri) link->text += char16_t(c);
      } else if (kind == "GoTo" || (!action && dest)) {
        // A "GoTo" action's own destination replaces the annotation's "Dest", which counts only
        // when there is no action.
        if (kind == "GoTo") dest = xqDictFind(action, "D");
        const DestPlace place = ResolveDest(engine, named, dest, pages, direct);
        if (place.page < 0) continue;
        int32_t id = -1;
        const YzvRect at{place.top, 0, place.top, 0};
        // The target is made or found first, because the link carries its id, both as a number and
        // as decimal text.
        if (!pageTarget(doc, place.page, &id, at, place.hasTop ? kTargetPosition : kTargetPage)) continue;
        link->kind = kLinkGoTo;
        link->words[0] = place.page;
        link->words[1] = id;
        for (char c : std::to_string(id)) link->text += char16_t(c);
      } else {
        continue;
      }
      // Put at the front, so where annotations overlap, linkCoveringRect meets the one listed
      // later first.
      doc->hyperSrcs[size_t(i)].insert(doc->hyperSrcs[size_t(i)].begin(), std::move(link));
    }
  }
  // Errors reported while reading broken links are dropped here, so they are not taken for a
  // failure of later work.
  yzvErrorClear();
  return 0;
}

}  // namespace kyv::Qestra

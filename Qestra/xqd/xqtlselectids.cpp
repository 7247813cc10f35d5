// What a selection names: its copy's identifier, its lines' boxes, the
// fields and galleys its characters belong to; one attribute set over all
// of its characters, and the control characters of a chain shown or hidden.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/NumberFormat.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Most functions here walk the line chain from the line holding the selection's first character to
// the line holding its last. Ends turns those two characters into positions, ForEachLine turns the
// positions into an index range per line, and the box, galley, field and attribute functions hand
// it a lambda that gathers or changes what it meets. Arrays and lists gathered this way are
// malloc'd and belong to the caller. The control-character functions take no selection: they start
// from the first line of the chain, whichever of its lines they are given, and rewrite render
// bits.
constexpr int kMaxWalk = 10000000;

// The search for the last character starts at the line where the first was found, so the end is
// looked for from the start and not from the selection's own line. Callers use the four outputs
// only after true.
bool Ends(XQTextSelection* s, XQTextLine** l0, int* i0, XQTextLine** l1, int* i1) {
  if (!s || !s->line || !s->first || !s->last) return false;
  if (!xqTLFindObject(s->line, s->first, l0, i0)) return false;
  return xqTLFindObject(*l0, s->last, l1, i1);
}

// Calls fn(line, from, to) for each line of the selection with its index range.
template <typename Fn>
bool ForEachLine(XQTextSelection* s, Fn fn) {
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!Ends(s, &l0, &i0, &l1, &i1)) return false;
  int walked = 0;
  for (XQTextLine* l = l0; l && walked < kMaxWalk; l = l->next, ++walked) {
    // A selection from index 4 of one line to index 2 two lines further on gives 4 to count - 1,
    // then 0 to count - 1, then 0 to 2.
    const int from = l == l0 ? i0 : 0;
    const int to = l == l1 ? i1 : l->count - 1;
    // Empty lines are passed over, so fn can index chars over the whole range without testing the
    // count itself.
    if (l->count > 0 && from <= to && to < l->count) fn(l, from, to);
    if (l == l1) break;
  }
  return true;
}

// The galley records of the selection's character runs, one per change of
// galley id.
std::vector<XQGalley*> GalleysOf(XQTextSelection* s) {
  std::vector<XQGalley*> out;
  ForEachLine(s, [&](XQTextLine* l, int, int) {
    XQGalley* g = xqTLGalleyOfLine(l);
    if (!g) return;
    // Only the last record kept is compared, so lines of galleys 12, 12, 7, 12 give 12, 7, 12:
    // reading order is kept and a galley can appear twice.
    if (out.empty() || out.back()->id != g->id) out.push_back(g);
  });
  return out;
}

// Decides between storing an attribute and removing it. An empty name, a value of size 0, false
// and the number 0 count as not set, just as null does; a value of a kind not tested here counts
// as set.
bool IsSet(const SDF::Obj* given) {
  SDF::Obj* value = const_cast<SDF::Obj*>(given);
  if (!value || xqObjIsNull(value)) return false;
  if (xqObjIsKind(value, 2)) return xqObjGetName(value) && *xqObjGetName(value);
  if (xqObjIsKind(value, 3)) return xqObjSize(value) > 0;
  if (xqObjIsKind(value, 4)) return xqObjGetBool(value);
  if (xqObjIsKind(value, 5)) return xqObjGetDouble(value) != 0;
  return true;
}

}  // namespace

// The pointer leads into the copy itself: it is not to be freed and lasts no longer than the copy.
char* xqTLCopyGetId(XQTextCopy* copy) { return copy ? copy->copyId : nullptr; }

// The name is written over the old one in place, so a pointer from xqTLCopyGetId shows the new
// identifier afterwards.
void xqTLCopyNewId(XQTextCopy* copy) {
  if (copy) yzvRandomName(copy->copyId, sizeof(copy->copyId));
}

// Gives one box per selected line on the page, the union of its selected characters' boxes in
// display coordinates. Null with a count of 0 means that no selected text lies on that page or
// that memory ran out.
XQRect* xqTLSelectionGetBBoxes(XQTextSelection* selection, int pageIndex, int* count) {
  if (count) *count = 0;
  std::vector<XQRect> boxes;
  XQGalley* previous = nullptr;
  ForEachLine(selection, [&](XQTextLine* l, int from, int to) {
    if (xqTLGetPageIndex(l) != pageIndex) return;
    XQRect r{};
    bool any = false;
    for (int i = from; i <= to; ++i) {
      const XQDisplayRect d = xqPageRectToDisplay(l->page, l->chars[i]->header.bbox);
      // Whichever way round the display rectangle comes, the larger vertical value becomes top,
      // which the union below relies on.
      const XQRect b{std::max(d.top, d.bottom), std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right)};
      r = any ? XQRect{std::max(r.top, b.top), std::min(r.left, b.left), std::min(r.bottom, b.bottom), std::max(r.right, b.right)}
              : b;
      any = true;
    }
    if (!any) return;
    XQGalley* g = xqTLGalleyOfLine(l);
    // One galley's boxes do not overlap: this one starts below the last.
    if (g && g == previous && !boxes.empty()) r.top = std::min(r.top, boxes.back().bottom);
    boxes.push_back(r);
    previous = g;
  });
  if (boxes.empty()) return nullptr;
  auto* out = static_cast<XQRect*>(std::malloc(sizeof(XQRect) * boxes.size()));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLSelectionGetBBoxes");
    return nullptr;
  }
  std::memcpy(out, boxes.data(), sizeof(XQRect) * boxes.size());
  if (count) *count = int(boxes.size());
  return out;
}

int32_t* xqTLSelectionGetFieldIDs(XQPage* page, XQTextSelection* selection, int* count) {
  (void)page;
  if (count) *count = 0;
  // One id is kept per run of characters, not per distinct field: ids 5, 5, 0, 5 come out as 5, 0,
  // 5.
  std::vector<int32_t> ids;
  bool started = false;
  if (!ForEachLine(selection, [&](XQTextLine* l, int from, int to) {
        for (int i = from; i <= to; ++i) {
          const int32_t id = xqTLCharFieldId(l->chars[i]);
          if (!started || ids.back() != id) ids.push_back(id);
          started = true;
        }
      })) {
    return nullptr;
  }
  // At least one element is allocated, so a selection that was found but gave no ids returns an
  // array with count 0, while null means the ends were not found or memory ran out.
  auto* out = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * std::max<size_t>(ids.size(), 1)));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLSelectionGetFieldIDs");
    return nullptr;
  }
  if (!ids.empty()) std::memcpy(out, ids.data(), sizeof(int32_t) * ids.size());
  if (count) *count = int(ids.size());
  return out;
}

// The array is the caller's to free, but the records it points to are the document's own.
XQGalley** xqTLSelectGetGalleyIds(XQTextSelection* selection, int* count) {
  if (count) *count = 0;
  const std::vector<XQGalley*> galleys = GalleysOf(selection);
  if (galleys.empty()) return nullptr;
  auto* out = static_cast<XQGalley**>(std::malloc(sizeof(XQGalley*) * galleys.size()));
  if (!out) {
    YZV_REPORT(4, "Out of memory (%s)", "xqTLSelectGetGalleyIds");
    return nullptr;
  }
  std::memcpy(out, galleys.data(), sizeof(XQGalley*) * galleys.size());
  if (count) *count = int(galleys.size());
  return out;
}

// The numbers are joined by commas with no spaces, such as 12,7, in a string the caller frees.
// Null stands for no galley.
char* xqTLSelectGalleyIdList(XQTextSelection* selection) {
  const std::vector<XQGalley*> galleys = GalleysOf(selection);
  if (galleys.empty()) return nullptr;
  std::string text;
  for (XQGalley* g : galleys) {
    if (!text.empty()) text += ',';
    text += std::to_string(g->id);
  }
  return strdup(text.c_str());
}

// Works as the id list does, with each galley's object identifier in place of its number. The page
// comes from the galley's first line, or is null when it has none.
char* xqTLSelectGalleyOIDList(XQTextSelection* selection) {
  const std::vector<XQGalley*> galleys = GalleysOf(selection);
  if (galleys.empty()) return nullptr;
  std::string text;
  for (XQGalley* g : galleys) {
    char oid[64] = {};
    xqVisOIDString(oid, g->firstLine ? g->firstLine->page : nullptr, &g->group.header);
    if (!text.empty()) text += ',';
    text += oid;
  }
  return strdup(text.c_str());
}

int xqTLSelectSetExtraAttribute(XQTextSelection* selection, const char* key, SDF::Obj* value) {
  if (!selection || !key || !selection->line) return 0;
  XQTextLine* end_line = nullptr;
  int end_index = 0;
  XQPage* page = selection->line->page;
  // The page's serial moves on before the galleys are bumped and before any character is touched.
  xqPageNextSerial(page);
  if (xqTLSelectGetEnd(selection, &end_line, &end_index)) {
    int walked = 0;
    // Remembers the galley of the line before, so a galley running over three lines in a row is
    // bumped once, not three times.
    XQGalley* bumped = nullptr;
    for (XQTextLine* l = selection->line; l && walked < kMaxWalk; l = l->next, ++walked) {
      XQGalley* g = xqTLGalleyOfLine(l);
      if (g && g != bumped) xqTLGalleyBumpChange(g, 1);
      bumped = g;
      if (l == end_line) break;
    }
  }
  const bool set = IsSet(value);
  PDF::PDFDoc* library = xqDocGetKyvDoc(xqPageGetDoc(page));
  int status = 0;
  // Characters share property dictionaries (a run read from the content,
  // a copy and its original), so a changed one is never changed in place:
  // the selected characters that shared one share its changed copy.
  std::map<SDF::Obj*, SDF::Obj*> changed;
  // Returns the changed copy for one original dictionary, making it on first request. Characters
  // without a dictionary share the null key, so they all receive one new dictionary holding just
  // the attribute.
  auto fresh_for = [&](SDF::Obj* dict) -> SDF::Obj* {
    auto at = changed.find(dict);
    if (at != changed.end()) return at->second;
    if (!library) return nullptr;
    auto* fresh = xqObjCreateIndirectDict(library->GetSDFDoc());
    if (!fresh) return nullptr;
    if (dict) xqDictCopyAll(fresh, dict);
    if (set) {
      xqDictPutCopy(fresh, key, value);
    } else {
      xqDictRemove(fresh, key);
    }
    changed.emplace(dict, fresh);
    return fresh;
  };
  ForEachLine(selection, [&](XQTextLine* l, int from, int to) {
    for (int i = from; i <= to && status == 0; ++i) {
      XQTextVisual* c = l->chars[i];
      // Props of another kind are treated as no dictionary at all, and are replaced when a value
      // is set.
      SDF::Obj* dict = c->props && xqObjIsKind(c->props, 1) ? c->props : nullptr;
      // Nothing to take away.
      if (!set && !(dict && xqDictFind(dict, key))) continue;
      SDF::Obj* fresh = fresh_for(dict);
      if (!fresh) {
        // Ends the walk: the loop condition tests status, so later lines change nothing, while
        // characters already given a new dictionary keep it.
        status = 4;
        break;
      }
      c->props = fresh;
      l->changed = 1;
    }
  });
  return status;
}

void xqTLHideControlChars(XQTextLine* line) {
  if (!line) return;
  int walked = 0;
  for (XQTextLine* l = xqTLFirstOfChain(line); l && walked < kMaxWalk; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      // Replaces the low four bits with 3 and leaves the others: 0x15 becomes 0x13 here, and 0x03
      // once the next step clears 0x10.
      if (xqTLIsControlChar(c)) c->render = uint8_t((c->render & ~0x0F) | 3);
      c->render = uint8_t(c->render & ~0x10);  // no longer new text
    }
  }
}

void xqTLShowControlChars(XQTextLine* line) {
  // Does nothing unless the new-text mark is on, since the loop gives that mark to every character
  // in the chain.
  if (!line || !xqGetNewTextMark()) return;
  int walked = 0;
  for (XQTextLine* l = xqTLFirstOfChain(line); l && walked < kMaxWalk; l = l->next, ++walked) {
    for (int i = 0; i < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      // The low bits go to 0, not to the value they had before hiding: 0x03 becomes 0x00, then
      // 0x10 with the mark.
      if (xqTLIsControlChar(c)) c->render = uint8_t(c->render & ~0x0F);
      c->render = uint8_t(c->render | 0x10);
    }
  }
  if (XQGalley* g = xqTLGalleyOfLine(line)) xqTLGalleyBumpChange(g, 1);
}

}  // namespace kyv::Qestra

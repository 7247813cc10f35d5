// Text fields: creating them, marking characters, finding a field's run
// of characters and stepping through a page's fields.
#include "Qestra/xqd/xqtlfield.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// Keeps text fields as dictionaries in the document's "Field" category and ties characters to them
// by number: a character's props hold under "FID" the "ID" of its field. Each page's dictionary
// also lists the ids used on it, so a field's page can be found before that page has any lines.
// Creating a field only stores its dictionary; attaching it then marks the characters and lists
// the id on their pages. Finding goes the other way, from an id to the first character marked with
// it, and from there to the neighbours whose mark is equal.
constexpr const char* kFidArray = "FIDArray";
// Walks stop here: a page holds far fewer lines, an id array far fewer ids.
constexpr int kMaxWalk = 1000000;

bool IsDict(SDF::Obj* o) { return o && xqObjIsKind(o, 1); }

SDF::Obj* NewDict(XQDoc* doc) {
  PDF::PDFDoc* library = doc ? xqDocGetKyvDoc(doc) : nullptr;
  return library ? xqObjCreateIndirectDict(library->GetSDFDoc()) : nullptr;
}

// The range test comes before the cast, since casting a NaN or a value outside int32 is undefined.
// A fraction is cut towards zero, so 2.9 gives 2; a missing or non-numeric object gives the
// fallback.
int32_t IntOf(SDF::Obj* o, int32_t fallback) {
  return o && xqObjIsKind(o, 5) && std::isfinite(xqObjGetDouble(o)) && std::fabs(xqObjGetDouble(o)) < 2147483647.0
             ? int32_t(xqObjGetDouble(o))
             : fallback;
}

// The character's attribute value under key, or null.
SDF::Obj* Attr(const XQTextVisual* c, const char* key) {
  return c && IsDict(c->props) ? xqDictFind(c->props, key) : nullptr;
}

bool IsSyntheticSpace(const XQTextVisual* c) {
  return c && c->string && c->string->length > 0 && c->string->chars[0].ch == kXQCharSyntheticSpace;
}

bool IsParaEnd(const XQTextVisual* c) { return xqTLIsControlChar(c) && xqTLCharCode(c) == kXQCharParaEnd; }

// Each galley line of the page, in the page's galley order.
template <typename Fn>
bool ForEachGalleyLine(XQPage* page, Fn fn) {
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  if (!list) return false;
  for (XQVisual* v : *list) {
    XQGalley* g = xqTLGalleyOf(v);
    if (!g || g->removed) continue;
    int walked = 0;
    // The chain of lines can run on past this galley, so the walk ends at the first line owned by
    // another one.
    for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && walked < kMaxWalk; l = l->next, ++walked) {
      // True from fn ends the walk over the whole page, not just this galley, and becomes the
      // result.
      if (fn(l)) return true;
    }
  }
  return false;
}

bool HasLines(XQPage* page) {
  auto* list = page ? xqPageGalleyList(page) : nullptr;
  return list && !list->empty();
}

// The field dictionaries of the document.
template <typename Fn>
void ForEachField(XQDoc* doc, Fn fn) {
  SDF::Obj* array = xqStyleCategory(doc, "Field");
  for (int i = 0; array && i < xqObjSize(array) && i < kMaxWalk; ++i) {
    SDF::Obj* f = xqArrayGet(array, i);
    if (IsDict(f)) fn(f);
  }
}

std::atomic<int64_t> field_walk_reads{0};

// The first field with the id wins, but the walk has no early end: every lookup reads the whole
// category, and the counter grows by that many. A field without a numeric "ID" counts as id 0.
SDF::Obj* FieldById(XQDoc* doc, int32_t id) {
  SDF::Obj* found = nullptr;
  int64_t read = 0;
  ForEachField(doc, [&](SDF::Obj* f) {
    ++read;
    if (!found && IntOf(xqDictFind(f, "ID"), 0) == id) found = f;
  });
  field_walk_reads.fetch_add(read, std::memory_order_relaxed);
  return found;
}

}  // namespace

// Derives a fixed light colour from the id alone, the same for an id and its negative, repeating
// after 18. An odd id darkens one channel, an even id the two others. Id 1 gives channel 0 and x =
// 1.0, so red falls to 0.8: 204, 255, 255. Id 2 gives channel 1, so red and blue fall instead:
// 204, 255, 204.
void xqColourFromId(XQColour* out, int32_t id) {
  if (!out) return;
  // Widened before negation, as the lowest int32 has no positive counterpart in 32 bits.
  const int64_t n = id < 0 ? -int64_t(id) : int64_t(id);
  const int channel = int((n / 2) % 3);
  const double x = double(3 - (n / 6) % 3) / 6.0 + 0.5;
  const bool odd = n % 2 == 1;
  double c[3];
  for (int i = 0; i < 3; ++i) c[i] = (i == channel) == odd ? x * 0.8 : x;
  uint32_t rgb = 0;
  for (int i = 0; i < 3; ++i) rgb = (rgb << 8) | uint32_t(std::lround(std::clamp(c[i], 0.0, 1.0) * 255.0));
  xqColourSetRGB24(out, rgb);
}

// An id of -1 asks for the category's next free number, with 1 in place of a result that is not
// positive; another id is stored as given. No character is marked here. Null when the document,
// its category or the new dictionary is lacking, and then nothing has been added.
SDF::Obj* xqTLFieldCreate(XQDoc* doc, const char* callout_name, int32_t id) {
  SDF::Obj* array = doc ? xqStyleCategory(doc, "Field") : nullptr;
  SDF::Obj* field = array ? NewDict(doc) : nullptr;
  if (!field) return nullptr;
  if (id == -1) {
    id = xqStyleNextId(doc, "Field");
    if (id <= 0) id = 1;
  }
  xqDictPutNumber(field, "ID", id);
  if (callout_name) xqDictPutString(field, "CalloutName", callout_name);
  xqDictPutName(field, "Type", "Field");
  xqArrayPush(array, field);
  return field;
}

namespace {

std::atomic<int64_t> fid_reads{0};

// The index stores ids without their sign, so -5 and 5 are one entry, matching the unindexed scan
// in xqPageHasFieldId, which accepts either sign.
int64_t IdMagnitude(int32_t id) { return std::llabs(int64_t(id)); }

}  // namespace

// Per page dictionary: the array last read, how many of its entries were
// read, and the magnitudes of the ids read.
struct XQFieldIdIndex {
  struct Page {
    SDF::Obj* array = nullptr;
    int read = 0;
    std::unordered_set<int64_t> ids;
  };
  std::unordered_map<SDF::Obj*, Page> pages;
};

XQFieldIdIndex* xqFieldIdIndexNew() { return new XQFieldIdIndex; }
void xqFieldIdIndexFree(XQFieldIdIndex* index) { delete index; }
int64_t xqPageFieldIdReads() { return fid_reads.load(std::memory_order_relaxed); }
int64_t xqTLFieldWalkReads() { return field_walk_reads.load(std::memory_order_relaxed); }

// Without an index the array is scanned up to the first match. With one, just the entries added
// since the last call are read: if 40 were known and the array now holds 42, two are read. This
// relies on ids being appended to the array and not changed in place.
bool xqPageHasFieldId(XQPage* page, int32_t id, XQFieldIdIndex* index) {
  SDF::Obj* dict = page ? xqPageGetDict(page) : nullptr;
  SDF::Obj* ids = dict ? xqDictFind(dict, kFidArray) : nullptr;
  if (!ids || !xqObjIsKind(ids, 7)) return false;
  const int n = std::min(xqObjSize(ids), kMaxWalk);
  if (!index) {
    bool found = false;
    int i = 0;
    for (; i < n && !found; ++i) {
      const int32_t v = IntOf(xqArrayGet(ids, i), 0);
      found = v == id || v == -id;
    }
    fid_reads.fetch_add(i, std::memory_order_relaxed);
    return found;
  }
  XQFieldIdIndex::Page& known = index->pages[dict];
  // Another array object, or one shorter than what was read, means the noted ids no longer
  // describe the page, so they are dropped and read again from the first entry.
  if (known.array != ids || known.read > n) {
    known.array = ids;
    known.read = 0;
    known.ids.clear();
  }
  fid_reads.fetch_add(n - known.read, std::memory_order_relaxed);
  for (; known.read < n; ++known.read) known.ids.insert(IdMagnitude(IntOf(xqArrayGet(ids, known.read), 0)));
  return known.ids.count(IdMagnitude(id)) != 0;
}

void xqPageAddFieldId(XQPage* page, int32_t id, XQFieldIdIndex* index) {
  SDF::Obj* dict = page ? xqPageGetDict(page) : nullptr;
  // This check also brings an existing index entry up to the array's end, which the update after
  // the append depends on.
  if (!dict || xqPageHasFieldId(page, id, index)) return;
  SDF::Obj* ids = xqDictFind(dict, kFidArray);
  if (!ids || !xqObjIsKind(ids, 7)) ids = xqDictPutArray(dict, kFidArray);
  xqArrayAppendNumber(ids, id);
  // The index counts the new entry as read.
  if (index) {
    XQFieldIdIndex::Page& known = index->pages[dict];
    // Holds only when every earlier entry had been read. For an array just created the index still
    // has no array noted, so the next lookup reads it whole.
    if (known.array == ids && known.read == xqObjSize(ids) - 1) {
      known.ids.insert(IdMagnitude(id));
      ++known.read;
    }
  }
}

int32_t xqTLFieldId(SDF::Obj* field) { return IsDict(field) ? IntOf(xqDictFind(field, "ID"), 0) : 0; }

// Gives -1 when no number is stored under "FID", so -1 cannot serve as the id of a field to search
// for.
int32_t xqTLCharFieldId(const XQTextVisual* c) { return IntOf(Attr(c, "FID"), -1); }

// Marks the selection's characters with the field's id, or with a null field takes their marks
// off. An empty selection, or a field without a numeric "ID", gives 0 with nothing changed. With
// `rewrite` the lines touched are flagged as changed and the page takes its next serial; without
// it the document is merely noted as modified, unless changes are suppressed.
int xqTLFieldAttach(SDF::Obj* field, XQTextSelection* selection, XQFieldIdIndex* index, bool rewrite, bool share) {
  if (!selection || !selection->line) return 0;
  struct Data {
    XQDoc* doc;
    int32_t id;
    bool set;
    int status;
    XQFieldIdIndex* index;
    bool rewrite;
    // With share: the new dictionary of each old one.
    std::unordered_map<SDF::Obj*, SDF::Obj*>* made;
  };
  std::unordered_map<SDF::Obj*, SDF::Obj*> made;
  Data data{xqPageGetDoc(selection->line->page), 0, field != nullptr, 0, index, rewrite, share ? &made : nullptr};
  if (field) {
    SDF::Obj* id = IsDict(field) ? xqDictFind(field, "ID") : nullptr;
    if (!id || !xqObjIsKind(id, 5)) return 0;
    data.id = IntOf(id, 0);
    // The id is listed line by line because each line names its own page, and a selection may
    // cover more than one.
    xqTLSelectEnumLines(
        selection,
        [](XQTextLine* line, void* p) {
          auto* d = static_cast<Data*>(p);
          xqPageAddFieldId(line->page, d->id, d->index);
          return 0;
        },
        &data);
  }
  // Each character gets a dictionary of its own, so that marking one
  // character never marks another that shared its dictionary; what a
  // character's dictionary held (a tab leader's length, say) stays.
  const int status = xqTLSelectEnumChars(
      selection,
      [](XQTextVisual* c, XQTextLine* line, int, void* p) {
        auto* d = static_cast<Data*>(p);
        // When marks are taken off, a character that has none keeps its dictionary, and its line
        // is not flagged.
        if (!d->set && !Attr(c, "FID")) return 0;
        // The galley is written again at save, marks and all.
        if (line && d->rewrite) line->changed = 1;
        // With `share`, characters that had one dictionary in common get one new dictionary in
        // common: 200 characters on one old dictionary cost a single new one instead of 200. Those
        // without any also share one, under the null key.
        if (d->made) {
          if (auto it = d->made->find(c->props); it != d->made->end()) {
            c->props = it->second;
            return 0;
          }
        }
        SDF::Obj* const was = c->props;
        SDF::Obj* own = NewDict(d->doc);
        if (!own) {
          d->status = 4;
          return 4;
        }
        if (IsDict(c->props)) xqDictCopyAll(own, c->props);
        if (d->set) {
          xqDictPutNumber(own, "FID", d->id);
        } else {
          xqDictRemove(own, "FID");
        }
        // Replaced only once the copy is complete, so a failure above leaves this character with
        // its old dictionary.
        c->props = own;
        if (d->made) d->made->emplace(was, own);
        return 0;
      },
      &data);
  if (status) return data.status ? data.status : status;
  if (rewrite) {
    xqPageNextSerial(selection->line->page);
  } else if (!xqDocChangesSuppressed(data.doc)) {
    xqDocMarkModified(data.doc);
  }
  return 0;
}

// "First" means first in the page's galley order, then by line and index. When nothing matches,
// line and index are left untouched, which xqTLFieldFind relies on in its loop over the pages.
XQTextVisual* xqTLFieldFirstChar(XQPage* page, int32_t id, XQTextLine** line, int* index) {
  XQTextVisual* found = nullptr;
  ForEachGalleyLine(page, [&](XQTextLine* l) {
    for (int i = 0; i < l->count; ++i) {
      if (xqTLCharFieldId(l->chars[i]) != id) continue;
      found = l->chars[i];
      if (line) *line = l;
      if (index) *index = i;
      return true;
    }
    return false;
  });
  return found;
}

// Widens from the character at index to both sides while the value under key stays equal. Null
// when that character has no such value.
XQTextSelection* xqTLSelectAttributeRun(XQTextLine* line, int index, const char* key) {
  if (!line || !key || index < 0 || index >= line->count) return nullptr;
  SDF::Obj* value = Attr(line->chars[index], key);
  if (!value) return nullptr;
  XQTextLine* first_line = line;
  int first = index;
  for (int walked = 0; walked < kMaxWalk; ++walked) {
    XQTextLine* l = first_line;
    int i = first;
    // Steps with copies, so first_line and first still hold the last matching position when the
    // step fails or the value differs.
    if (!xqTLPrevPos(&l, &i)) break;
    SDF::Obj* v = Attr(l->chars[i], key);
    if (!v || !xqObjEqual(v, value)) break;
    first_line = l;
    first = i;
  }
  XQTextLine* last_line = line;
  int last = index;
  XQTextLine* l = line;
  int i = index;
  for (int walked = 0; walked < kMaxWalk && xqTLNextPos(&l, &i); ++walked) {
    const XQTextVisual* c = l->chars[i];
    // Control characters and synthetic spaces neither end the run nor extend it. Starting at "a"
    // in a marked "ab", an unmarked synthetic space and a marked "cd", the run reaches "d" with
    // the space inside; a space after "d" stays out, because last is not moved for it.
    if (xqTLIsControlChar(c) || IsSyntheticSpace(c)) continue;
    SDF::Obj* v = Attr(c, key);
    if (!v || !xqObjEqual(v, value)) break;
    last_line = l;
    last = i;
  }
  return xqTLSelectionFromPositions(first_line, first, last_line, last);
}

// Searches the given page first, then the document's pages in order, skipping those that have no
// galleys yet. The caller frees the selection with xqTLSelectFree.
XQTextSelection* xqTLFieldFind(XQPage* page, int32_t id) {
  if (!page) return nullptr;
  XQTextLine* line = nullptr;
  int index = 0;
  if (!xqTLFieldFirstChar(page, id, &line, &index)) {
    XQDoc* doc = xqPageGetDoc(page);
    const int pages = doc ? xqDocGetPageCount(doc) : 0;
    for (int p = 0; p < pages && !line; ++p) {
      XQPage* other = xqDocGetPage(doc, p);
      if (other && HasLines(other)) xqTLFieldFirstChar(other, id, &line, &index);
    }
  }
  if (!line) return nullptr;
  return xqTLSelectAttributeRun(line, index, "FID");
}

// Finds the page through the id arrays, which need no lines, and calls prepare with that page's
// index only if it has no galleys. A result other than 0 from prepare ends the search with null.
XQTextSelection* xqTLFieldSelect(XQPage* page, int32_t id, XQFieldPrepareFn prepare, void* data) {
  if (!page || !prepare) return nullptr;
  XQDoc* doc = xqPageGetDoc(page);
  const int pages = doc ? xqDocGetPageCount(doc) : 0;
  if (pages <= 0) return nullptr;
  int start = xqPageGetIndex(page);
  SDF::Obj* dict = xqPageGetDict(page);
  SDF::Obj* ids = dict ? xqDictFind(dict, kFidArray) : nullptr;
  // A page that lists no ids is asked last: from index 4 of 5 pages the order is 0, 1, 2, 3, 4.
  // The modulo wraps the search, so each page is still asked once if need be.
  if (!ids || !xqObjIsKind(ids, 7) || xqObjSize(ids) == 0) start = (start + 1) % pages;
  XQPage* holder = nullptr;
  for (int k = 0; k < pages && !holder; ++k) {
    XQPage* p = xqDocGetPage(doc, (start + k) % pages);
    if (p && xqPageHasFieldId(p, id)) holder = p;
  }
  if (!holder) return nullptr;
  if (!HasLines(holder) && prepare(xqPageGetIndex(holder), data) != 0) return nullptr;
  XQTextSelection* s = xqTLFieldFind(holder, id);
  if (!s) return nullptr;
  // A closing paragraph end is no part of the field's text.
  XQTextLine* first_line = nullptr;
  XQTextLine* last_line = nullptr;
  int first = 0, last = 0;
  if (!xqTLSelectGetStart(s, &first_line, &first) || !xqTLSelectGetEnd(s, &last_line, &last)) {
    xqTLSelectFree(s);
    return nullptr;
  }
  bool cut = false;
  for (int walked = 0; walked < kMaxWalk && IsParaEnd(last_line->chars[last]); ++walked) {
    // Nothing but paragraph ends was marked, so there is no text to select.
    if (last_line == first_line && last == first) {
      xqTLSelectFree(s);
      return nullptr;
    }
    if (!xqTLPrevPos(&last_line, &last)) break;
    cut = true;
  }
  if (!cut) return s;
  xqTLSelectFree(s);
  return xqTLSelectionFromPositions(first_line, first, last_line, last);
}

SDF::Obj* xqTLFieldOfChar(XQPage* page, const XQTextVisual* c) {
  SDF::Obj* fid = Attr(c, "FID");
  // A fractional mark names no field; without this test IntOf would cut 3.5 down to 3 and find the
  // wrong one.
  if (!page || !fid || !xqObjIsKind(fid, 5) || xqObjGetDouble(fid) != std::floor(xqObjGetDouble(fid))) return nullptr;
  return FieldById(xqPageGetDoc(page), IntOf(fid, 0));
}

// The selection's first character alone decides; marks further on are not looked at.
SDF::Obj* xqTLFieldOfSelection(XQTextSelection* selection) {
  if (!selection || !selection->line || !selection->first) return nullptr;
  SDF::Obj* fid = Attr(selection->first, "FID");
  if (!fid || !xqObjIsKind(fid, 5) || xqObjGetDouble(fid) != std::floor(xqObjGetDouble(fid))) return nullptr;
  return FieldById(xqPageGetDoc(selection->line->page), IntOf(fid, 0));
}

// A "Colour" array of at least three entries wins, each clamped to 0..1 and a non-number taken as
// 0: 1, 0.5, 0 becomes 255, 128, 0. Otherwise the colour follows from the id, and a null field
// gets that of id 0.
void xqTLFieldColour(SDF::Obj* field, XQColour* out) {
  if (!out) return;
  SDF::Obj* colour = IsDict(field) ? xqDictFind(field, "Colour") : nullptr;
  if (colour && xqObjIsKind(colour, 7) && xqObjSize(colour) >= 3) {
    uint32_t rgb = 0;
    for (int i = 0; i < 3; ++i) {
      SDF::Obj* v = xqArrayGet(colour, i);
      const double x = v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v)) ? std::clamp(xqObjGetDouble(v), 0.0, 1.0) : 0;
      rgb = (rgb << 8) | uint32_t(std::lround(x * 255.0));
    }
    xqColourSetRGB24(out, rgb);
    return;
  }
  xqColourFromId(out, xqTLFieldId(field));
}

// Call repeatedly to step through the page's fields: each call returns 1 with the first character
// of a field not yet met and notes it as "Visited" in the field's dictionary, so a field in
// several pieces comes up once. The call that finds none returns 0 and clears the notes for the
// next round. A caller that stops earlier has to call xqTLFieldsClearVisited itself.
int xqTLFieldNextUnvisited(XQPage* page, XQTextLine** line, int* index) {
  XQDoc* doc = page ? xqPageGetDoc(page) : nullptr;
  if (!doc) return 0;
  bool found = false;
  ForEachGalleyLine(page, [&](XQTextLine* l) {
    for (int i = 0; i < l->count; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (c->header.locked >= 128) continue;
      const int32_t id = xqTLCharFieldId(c);
      if (id < 0) continue;
      SDF::Obj* field = FieldById(doc, id);
      // The presence of the key counts, not its value. A mark whose field no longer exists is
      // passed over.
      if (!field || xqDictFind(field, "Visited")) continue;
      xqDictPutBool(field, "Visited", true);
      if (line) *line = l;
      if (index) *index = i;
      found = true;
      return true;
    }
    return false;
  });
  if (found) return 1;
  xqTLFieldsClearVisited(doc);
  return 0;
}

void xqTLFieldsClearVisited(XQDoc* doc) {
  ForEachField(doc, [](SDF::Obj* f) {
    if (xqDictFind(f, "Visited")) xqDictRemove(f, "Visited");
  });
}

namespace {

// Takes the character out of its field. Characters read from one mark
// share their dictionary: the character gets a copy of its own without
// "FID" (none when nothing is left), and the others keep theirs.
void DropFid(XQTextLine* line, XQTextVisual* c) {
  if (!IsDict(c->props) || !xqDictFind(c->props, "FID")) return;
  SDF::Obj* own = nullptr;
  // "FID" is known to be present, so a size above 1 means there are other entries worth a copy.
  if (xqObjSize(c->props) > 1) {
    own = NewDict(xqPageGetDoc(line->page));
    if (!own) return;  // no room: the mark stays rather than the rest going
    xqDictCopyAll(own, c->props);
    xqDictRemove(own, "FID");
  }
  c->props = own;
  line->changed = 1;
}

}  // namespace

// Touches only a line that ends its paragraph, and there only the last character, since a closing
// paragraph end is not part of a field's text.
void xqTLLineClearEndFid(XQTextLine* line) {
  if (!line || line->count <= 0 || !xqTLEndsPara(line)) return;
  DropFid(line, line->chars[line->count - 1]);
}

// From the given line on, a marked synthetic space keeps its mark only if the character after it
// has an equal one. Between two characters of field 5 it stays; before a character of field 7, or
// an unmarked one, it goes. The last character of a line has no neighbour here and is left alone.
void xqTLLinesClearStrayFids(XQTextLine* line) {
  int walked = 0;
  for (XQTextLine* l = line; l && walked < kMaxWalk; l = l->next, ++walked) {
    for (int i = 0; i + 1 < l->count; ++i) {
      XQTextVisual* c = l->chars[i];
      if (!IsSyntheticSpace(c)) continue;
      SDF::Obj* mine = Attr(c, "FID");
      if (!mine) continue;
      SDF::Obj* next = Attr(l->chars[i + 1], "FID");
      if (!next || !xqObjEqual(next, mine)) DropFid(l, c);
    }
  }
}

// Keeps the character's own flag and the "TextIsUnicode" entry of its props in step. The entry is
// changed in a fresh copy, as other characters may share the old dictionary.
void xqTLCharSetUnicode(XQDoc* doc, XQTextVisual* c, bool flag) {
  if (!c) return;
  xqTLCharSetUnicode(c, flag);
  if (!flag && !IsDict(c->props)) return;
  SDF::Obj* own = NewDict(doc);
  if (!own) return;  // no room: the flag alone changes
  if (IsDict(c->props)) xqDictCopyAll(own, c->props);
  if (flag) {
    xqDictPutBool(own, "TextIsUnicode", true);
  } else if (xqDictFind(own, "TextIsUnicode")) {
    xqDictRemove(own, "TextIsUnicode");
  }
  // A copy left with no entries is not kept; null props stand for no attributes.
  c->props = xqObjSize(own) > 0 ? own : nullptr;
}

namespace {
constexpr int kMaxParaLines = 100000;
}  // namespace

// Gives paragraphs a "TRANSEG" field each, with their text as "Description". With index -1 every
// paragraph up to the one holding the selection's end gets a field with the next free id; with
// another index only the first paragraph does, under that id. The first segment begins at the
// start of the selection's first line, even if the selection starts later on it.
int xqTLSelectMarkTranslationSegments(XQTextSelection* selection, int index) {
  if (!xqTLSelectIsValid(selection)) return 0;
  XQTextLine* last_line = nullptr;
  int last_index = 0;
  if (!xqTLFindObject(selection->line, selection->last, &last_line, &last_index)) return 0;
  XQDoc* doc = xqPageGetDoc(selection->line->page);
  XQUndoEdit edit(doc, "translation segments");
  edit.MarkTextEdit();
  // The chain must be captured before the first mark changes, so that undo has the earlier state.
  if (!edit.CaptureChain(selection->line)) return 4;
  XQTextLine* start = selection->line;
  bool holds_last = false;
  int walked = 0;
  for (XQTextLine* l = start; l && walked < kMaxParaLines; l = l->next, ++walked) {
    holds_last = holds_last || l == last_line;
    if (!xqTLEndsPara(l) && l->next) continue;
    // start..l is one paragraph.
    if (l->count > 0) {
      XQTextSelection* para = xqTLSelectionFromPositions(start, 0, l, l->count - 1);
      if (para) {
        // Old marks come off first, so that the test below does not take an earlier field for the
        // paragraph's own.
        xqTLFieldAttach(nullptr, para);
        if (!xqTLFieldOfSelection(para)) {
          SDF::Obj* field = xqTLFieldCreate(doc, "TRANSEG", index);
          if (!field) {
            xqTLSelectFree(para);
            return yzvErrorGet() ? yzvErrorGet() : 4;
          }
          std::u16string text;
          if (ichar* t = xqTLSelectGetText(para)) {
            // Control codes below 32 become spaces, a tab for instance, while line feed and
            // carriage return are kept.
            for (const ichar* c = t; *c; ++c) text += *c < 32 && *c != 13 && *c != 10 ? u' ' : *c;
            std::free(t);
          }
          xqStyleSetText(field, "Description", yzvUtf16ToUtf8(text.c_str(), text.size()).c_str());
          if (const int status = xqTLFieldAttach(field, para)) {
            xqTLSelectFree(para);
            return status;
          }
        }
        xqTLSelectFree(para);
      }
    }
    if (index != -1 || holds_last) break;
    start = l->next;
  }
  edit.Commit();
  return 0;
}

}  // namespace kyv::Qestra

/*
 * Copies, compares and frees colours, and keeps two colour lists for each document: the swatch
 * catalogue and the colours shared by text objects. Both lists sit in the state that
 * xqDocColourState returns, hold heap copies from xqColourCopy and use xqColourDiffers to keep
 * duplicates out. The catalogue is built by a walk over the pages when first asked for, while the
 * text list grows as references are set up. Colours made by xqColourFromArray and
 * xqTextColourModify come from the document's chain instead and must not be given to xqColourFree.
 */
#include "Qestra/xqd/xqcolourarray.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Progress.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {

void xqDocColourStateRelease(XQDoc* doc);

// The result is grey 0, which is black. An alternate is only dropped, not freed, so an owner has
// to release it first.
void xqColourReset(XQColour* colour) {
  if (!colour) return;
  *colour = XQColour{};
  colour->type = 1;
  colour->count = 1;
}

// Copies the whole alternate chain, so the result can be freed without touching the source. Other
// pointers, such as the pattern, are copied as they are and stay shared.
XQColour* xqColourCopy(const XQColour* colour) {
  if (!colour) return nullptr;
  auto* copy = static_cast<XQColour*>(std::malloc(sizeof(XQColour)));
  if (!copy) {
    YZV_REPORT(4, "xqColourCopy");
    return nullptr;
  }
  *copy = *colour;
  copy->alternate = nullptr;
  if (colour->alternate) {
    copy->alternate = xqColourCopy(colour->alternate);
    if (!copy->alternate) {
      // Every level frees its own copy when the one below fails, so a failure deep in the chain
      // leaves nothing allocated.
      std::free(copy);
      return nullptr;
    }
  }
  return copy;
}

void xqColourFree(XQColour* colour) {
  while (colour) {
    XQColour* alternate = colour->alternate;
    std::free(colour);
    colour = alternate;
  }
}

XQColour* xqColourFromArray(XQDoc* doc, SDF::Obj* dict, const char* key) {
  if (!doc || !dict || !xqObjIsKind(dict, 1) || !key) return nullptr;
  SDF::Obj* array = xqDictFind(dict, key);
  if (!array || !xqObjIsKind(array, 7)) return nullptr;
  const int n = xqObjSize(array);
  if (n != 1 && n != 3 && n != 4) return nullptr;
  auto* colour = static_cast<XQColour*>(xqChainAlloc(xqDocGetChain(doc), sizeof(XQColour), __FILE__, __LINE__));
  if (!colour) return nullptr;
  xqColourReset(colour);
  // The length alone names the family: 1 is grey, 3 RGB and 4 CMYK. Any other length, an empty
  // array included, was refused above.
  colour->type = n == 1 ? 1 : n == 3 ? 2 : 3;
  colour->count = uint8_t(n);
  for (int i = 0; i < n; ++i) {
    SDF::Obj* v = xqArrayGet(array, i);
    // An element of another kind counts as 0 instead of failing the whole colour.
    colour->c[i] = v && xqObjIsKind(v, 5) ? float(xqObjGetDouble(v)) : 0.0f;
  }
  return colour;
}

// Two nulls are equal, while a null and a colour differ. Components less than 0.0005 apart match:
// 0.5 equals 0.5004 but not 0.5006. Alternates are not compared.
bool xqColourDiffers(const XQColour* a, const XQColour* b) {
  if (a == b) return false;
  if (!a || !b) return true;
  if (a->type != b->type || a->count != b->count) return true;
  for (int i = 0; i < a->count && i < 4; ++i) {
    if (std::fabs(a->c[i] - b->c[i]) >= 0.0005f) return true;
  }
  if ((a->type == 9 || a->type == 10) && std::strncmp(a->colorant, b->colorant, sizeof(a->colorant)) != 0) {
    return true;
  }
  return a->type == 12 && (a->pattern != b->pattern || a->patternSpace != b->patternSpace);
}

// Stricter than xqColourIsNearBlack, and limited to the plain device families: calibrated grey 0
// answers false.
bool xqColourIsBlack(const XQColour* colour) {
  if (!colour) return false;
  switch (colour->type) {
    case 1: return colour->c[0] < 0.0005f;
    case 2: return colour->c[0] < 0.0005f && colour->c[1] < 0.0005f && colour->c[2] < 0.0005f;
    case 3: return colour->c[3] > 0.9995f || (colour->c[0] > 0.9995f && colour->c[1] > 0.9995f && colour->c[2] > 0.9995f);
    default: return false;
  }
}

// ---- Swatches ----

namespace {

// Colours used only on later pages do not reach the catalogue.
constexpr int kMaxSwatchPages = 100;

// Patterns are left out. A colour already listed is not added again, but gets the text flag if a
// text uses it, and the flag is never taken back.
void Collect(std::vector<XQSwatch>& list, int base, const XQColour* colour, bool from_text) {
  if (!colour || colour->type == 12 || colour->type == 13) return;
  for (XQSwatch& s : list) {
    if (!xqColourDiffers(s.colour, colour)) {
      if (from_text) s.fromText = 1;
      return;
    }
  }
  XQColour* copy = xqColourCopy(colour);
  if (!copy) return;
  copy->tag = 0;
  // The index is worked out before the entry goes in, so with base 0 the first swatch gets 0 and
  // the next 1.
  list.push_back({copy, from_text ? 1 : 0, base + int(list.size())});
}

bool FillsForSwatch(uint16_t op) { return op == 17 || (op >= 20 && op <= 23); }

void CollectPage(std::vector<XQSwatch>& list, XQPage* page) {
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->hidden) continue;
    if (v->type == XQ_VIS_TEXT) {
      auto* t = reinterpret_cast<XQTextVisual*>(v);
      if (xqFontIsEditControl(t->font)) continue;
      const int mode = t->render & 0x0F;
      // Modes 2 and 6 pass both tests and give two colours; 3 and 7 paint nothing and give none.
      if (mode == 0 || mode == 2 || mode == 4 || mode == 6) Collect(list, 0, xqTextColourGet(&t->fill), true);
      if (mode == 1 || mode == 2 || mode == 5 || mode == 6) Collect(list, 0, xqTextColourGet(&t->stroke), true);
    } else if (v->type == XQ_VIS_PATH) {
      auto* p = reinterpret_cast<XQPathVisual*>(v);
      if (p->paintOp == 18 || p->paintOp == 19) continue;
      if (!FillsForSwatch(p->paintOp)) continue;
      Collect(list, 0, &p->fillColour, false);
      if (p->paintOp == 20 || p->paintOp == 21) Collect(list, 0, &p->strokeColour, false);
    }
  }
}

void FreeList(std::vector<XQSwatch>& list) {
  for (XQSwatch& s : list) xqColourFree(s.colour);
  list.clear();
}

}  // namespace

// The returned pointer leads into the state's vector: it holds only until a swatch is added or the
// catalogue is freed. An empty list is answered with null.
XQSwatch* xqSwatchCatalogue(XQDoc* doc, int* count, const char* progress_text) {
  if (count) *count = 0;
  if (!doc || xqGetNoSwatches() == 1) return nullptr;
  XQDocColourState* state = xqDocColourState(doc);
  if (state->built) {
    if (count) *count = int(state->swatches.size());
    return state->swatches.empty() ? nullptr : state->swatches.data();
  }
  // Tested after the cached list, so a catalogue already built is still handed out while the flag
  // is set; only building is held back.
  if (xqGetSwatchCatalogueBusy()) return nullptr;
  int resource_pages = 0, status = 0;
  xqDocGetResourcePages(doc, &resource_pages, &status);
  if (resource_pages > 0) return nullptr;
  std::vector<XQSwatch> list;
  const int pages = std::min(xqDocGetPageCount(doc), kMaxSwatchPages);
  auto* progress = static_cast<YzvProgress*>(xqGetProgress());
  for (int i = 0; i < pages; ++i) {
    // Progress is reported, and cancelling noticed, only when the caller gave a text.
    if (progress && progress_text &&
        (yzvProgressPercentMessage(progress, 1, progress_text, uint64_t(pages), uint64_t(i)) == 31 ||
         progress->cancelled)) {
      // A cancelled catalogue is not kept half-built: the next call starts over.
      FreeList(list);
      return nullptr;
    }
    XQPage* page = xqDocGetPage(doc, i);
    if (!page) {
      yzvErrorClear();
      continue;
    }
    try {
      CollectPage(list, page);
    } catch (const std::bad_alloc&) {
      // The list holds raw pointers and would not free the colours itself, so page and list are
      // both released before the exception goes on.
      xqPageRelease(page);
      FreeList(list);
      throw;
    } catch (...) {
      // A page whose objects cannot be read adds no colours.
    }
    xqPageRelease(page);
  }
  XQColour black{};
  xqColourReset(&black);
  // Black and red are offered whatever the pages use. Going through Collect keeps them from
  // appearing twice.
  Collect(list, 0, &black, false);
  XQColour red{};
  xqColourReset(&red);
  red.type = 2;
  red.count = 3;
  red.c[0] = 1;
  Collect(list, 0, &red, false);
  state->swatches = std::move(list);
  // An empty result is not recorded as built, so the next call tries again.
  state->built = !state->swatches.empty();
  if (count) *count = int(state->swatches.size());
  return state->swatches.empty() ? nullptr : state->swatches.data();
}

// Lifts the busy flag for one call and puts the old value back, so the catalogue can be built even
// while the flag is set.
XQSwatch* xqSwatchCatalogueQuiet(XQDoc* doc, int* count) {
  const uint8_t busy = xqGetSwatchCatalogueBusy();
  xqSetSwatchCatalogueBusy(0);
  XQSwatch* list = xqSwatchCatalogue(doc, count, nullptr);
  xqSetSwatchCatalogueBusy(busy);
  return list;
}

// Counts what is there without building anything, so it gives 0 before the first catalogue call.
int xqSwatchCount(XQDoc* doc) {
  XQDocColourState* state = xqDocColourState(doc);
  return state ? int(state->swatches.size()) : 0;
}

bool xqHasSwatches(XQDoc* doc) { return xqSwatchCount(doc) > 0; }

bool xqSwatchGet(XQColour* out, XQDoc* doc, int index) {
  XQDocColourState* state = xqDocColourState(doc);
  if (!state || !out || state->swatches.empty()) return false;
  for (const XQSwatch& s : state->swatches) {
    // The number is matched with the swatch's own index, not its place in the list; -1 takes the
    // first swatch.
    if (index == -1 || s.index == index) {
      *out = *s.colour;  // the alternate is shared
      return true;
    }
  }
  return false;
}

int xqSwatchIndexOf(XQDoc* doc, const XQColour* colour, bool fallback) {
  XQDocColourState* state = xqDocColourState(doc);
  if (!state) return fallback ? 0 : -2;
  for (const XQSwatch& s : state->swatches) {
    if (!xqColourDiffers(s.colour, colour)) return s.index;
  }
  // With fallback the first black swatch stands in, or index 0 if there is none. Without it, -2
  // says that the colour is not listed.
  if (!fallback) return -2;
  for (const XQSwatch& s : state->swatches) {
    if (xqColourIsBlack(s.colour)) return s.index;
  }
  return 0;
}

int xqSwatchAdd(XQDoc* doc, const XQColour* colour, bool from_text) {
  if (!doc || !colour) return 0;
  // The page colours have to be in first: once the list below is marked as built, the pages are no
  // longer walked.
  xqSwatchCatalogue(doc, nullptr, nullptr);
  XQDocColourState* state = xqDocColourState(doc);
  for (const XQSwatch& s : state->swatches) {
    if (s.index != -2 && !xqColourDiffers(s.colour, colour)) return 0;
  }
  XQColour* copy = xqColourCopy(colour);
  if (!copy) return 0;
  // Numbering goes on from the last entry, so 4 is followed by 5; an empty list starts at 1.
  const int index = state->swatches.empty() ? 1 : state->swatches.back().index + 1;
  state->swatches.push_back({copy, from_text ? 1 : 0, index});
  state->built = true;
  ++state->added;
  return 0;
}

void xqSwatchCatalogueFree(XQDoc* doc) {
  XQDocColourState* state = xqDocColourState(doc);
  if (!state) return;
  FreeList(state->swatches);
  state->built = false;
  state->added = 0;
}

// ---- Text colours ----

void xqTextColourInit(XQTextColourRef* ref, XQDoc* doc, const XQColour* colour) {
  // Points the reference at an equal colour in the document's table, adding one if needed, so
  // texts of one colour share an entry. If the copy fails, both pointers stay null and
  // xqTextColourGet gives null.
  if (!ref) return;
  ref->own = nullptr;
  ref->shared = nullptr;
  XQDocColourState* state = xqDocColourState(doc);
  if (!state || !colour) return;
  for (XQColour* shared : state->textColours) {
    if (!xqColourDiffers(shared, colour)) {
      ref->shared = shared;
      return;
    }
  }
  XQColour* copy = xqColourCopy(colour);
  if (!copy) return;
  state->textColours.push_back(copy);
  ref->shared = copy;
}

XQColour* xqTextColourGet(const XQTextColourRef* ref) {
  if (!ref) return nullptr;
  return ref->own ? ref->own : ref->shared;
}

// Copies on first write: the first call makes an own colour from the shared one, or black if there
// is none, and later calls return that same one. The shared entry is never changed.
XQColour* xqTextColourModify(XQTextColourRef* ref, XQDoc* doc) {
  if (!ref) return nullptr;
  if (ref->own) return ref->own;
  auto* copy = static_cast<XQColour*>(xqChainAlloc(xqDocGetChain(doc), sizeof(XQColour), __FILE__, __LINE__));
  if (!copy) return nullptr;
  if (ref->shared) {
    *copy = *ref->shared;
  } else {
    xqColourReset(copy);
  }
  ref->own = copy;
  return copy;
}

// References still pointing at a shared entry are not updated, so none of them may be read after
// this.
void xqTextColourTableFree(XQDoc* doc) {
  XQDocColourState* state = xqDocColourState(doc);
  if (!state) return;
  for (XQColour* c : state->textColours) xqColourFree(c);
  state->textColours.clear();
}

void xqDocColoursFree(XQDoc* doc) {
  if (!doc) return;
  // Both lists are emptied through the state, so the state itself has to go last.
  xqSwatchCatalogueFree(doc);
  xqTextColourTableFree(doc);
  xqDocColourStateRelease(doc);
}

}  // namespace kyv::Qestra

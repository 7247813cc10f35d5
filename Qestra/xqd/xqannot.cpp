/*
 * Turns a page's annotation dictionaries into a linked list of calloc'd records, and answers
 * questions about annotations and the appearance visuals hung on those records.
 * xqPageLoadAnnotItems fills the page's slot through parseTextAnnot; xqPageGetAnnotItems loads on
 * demand, and xqPageDropAnnotItems frees the list and reads it anew. A damaged annotation costs
 * its own item, not the list. Items own their title, subject and contents, while their dictionary
 * pointers are borrowed and are not released with them.
 */
#include "Qestra/xqd/xqannot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Common/UString.h"
#include "PDF/Annot.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/NumberFormat.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisorder.h"
#include "Qestra/xqd/xqvisqueries.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

struct KindName {
  const char* name;
  int kind;
};
constexpr KindName kKinds[] = {{"Text", 1},       {"Link", 2},       {"FreeText", 3},   {"Square", 4},
                               {"Ink", 5},        {"Circle", 6},     {"Line", 7},       {"Polygon", 8},
                               {"Popup", 10},     {"Widget", 11},    {"Highlight", 12}, {"Stamp", 13},
                               {"StrikeOut", 14}, {"Underline", 15}, {"Caret", 16},     {"Squiggly", 17}};

const char* kIcons[] = {"Note", "Comment", "Help", "Insert", "Key", "NewParagraph", "Paragraph"};
// Width, then height, matched index for index with kIcons; a change to one array needs the same
// change in the other.
const float kIconSize[][2] = {{18, 20}, {19, 20}, {21, 23}, {12, 13}, {25, 13}, {21, 24}, {21, 24}};

const char* NameOf(SDF::Obj* dict, const char* key) {
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  return v && xqObjIsKind(v, 2) ? xqObjGetName(v) : nullptr;
}

// Top is the larger y and right the larger x, whichever corners the file gives: x 10 to 110 with y
// 700 to 650 becomes top 700, left 10, bottom 650, right 110.
XQRect FromPdf(const PDF::Rect& r) {
  return XQRect{float(std::max(r.y1, r.y2)), float(std::min(r.x1, r.x2)), float(std::min(r.y1, r.y2)),
                float(std::max(r.x1, r.x2))};
}

// A rectangle that cannot be read counts as all zeros. Running out of memory is passed on instead,
// so that it is not taken for damage.
XQRect RectOf(SDF::Obj* annot) {
  try {
    return FromPdf(PDF::Annot(annot).GetRect());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return XQRect{};
  }
}

// A PDF text string as a wide string (free()); null for none. With
// normalise, each CR LF and each lone LF becomes a CR.
ichar* Text(SDF::Obj* dict, const char* key, bool normalise, bool* failed) {
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  if (!v || !xqObjIsKind(v, 3)) return nullptr;
  UString u;
  xqObjGetText(v, u);
  std::u16string text;
  for (UInt32 i = 0; i < u.GetLength(); ++i) text += char16_t(u.GetBuffer()[i]);
  if (normalise) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
        out += u'\r';
        // Steps over the LF of a pair, which would otherwise add a second CR.
        ++i;
      } else {
        out += text[i] == u'\n' ? u'\r' : text[i];
      }
    }
    text = out;
  }
  auto* w = static_cast<ichar*>(std::malloc(sizeof(ichar) * (text.size() + 1)));
  // Null alone also means an absent entry, so the flag tells the two apart. It is not cleared
  // here, which lets one flag gather the result of several calls.
  if (!w) {
    *failed = true;
    return nullptr;
  }
  std::memcpy(w, text.data(), sizeof(ichar) * text.size());
  w[text.size()] = 0;
  return w;
}

bool Bool(SDF::Obj* dict, const char* key, bool fallback) {
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  return v && xqObjIsKind(v, 4) ? xqObjGetBool(v) : fallback;
}

float Real(SDF::Obj* dict, const char* key, float fallback) {
  SDF::Obj* v = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, key) : nullptr;
  return v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v)) ? float(xqObjGetDouble(v)) : fallback;
}

SDF::Obj* Annots(XQPage* page) {
  SDF::Obj* dict = xqPageGetDict(page);
  SDF::Obj* a = dict && xqObjIsKind(dict, 1) ? xqDictFind(dict, "Annots") : nullptr;
  return a && xqObjIsKind(a, 7) ? a : nullptr;
}

}  // namespace

int xqAnnotKindFromSubtype(const char* name) {
  if (!name) return 0;
  for (const KindName& k : kKinds) {
    if (!std::strcmp(k.name, name)) return k.kind;
  }
  return 0;
}

bool xqAnnotIsMarkupName(const char* s) {
  return s && (!std::strcmp(s, "Highlight") || !std::strcmp(s, "Underline") || !std::strcmp(s, "StrikeOut") ||
               !std::strcmp(s, "Squiggly") || !std::strcmp(s, "Caret"));
}

bool xqAnnotIsShape(const char* s) {
  return s && (!std::strcmp(s, "Square") || !std::strcmp(s, "Ink") || !std::strcmp(s, "Circle") ||
               !std::strcmp(s, "Line") || !std::strcmp(s, "Polygon"));
}

// The result counts from 1, so "Help" gives 3. A missing or unknown name gives 1, the same as
// "Note".
int xqAnnotIconIndex(SDF::Obj* annot) {
  const char* name = NameOf(annot, "Name");
  for (int i = 0; name && i < 7; ++i) {
    if (!std::strcmp(name, kIcons[i])) return i + 1;
  }
  return 1;
}

// Puts one item in front of head and returns the new head. Something that is not a dictionary, or
// a damaged one, returns head unchanged; a failed allocation returns null with the old list
// intact, so the caller must keep its own pointer to it.
XQAnnotItem* parseTextAnnot(XQPage* page, SDF::Obj* annot, XQAnnotItem* head, int kind) {
  if (!annot || !xqObjIsKind(annot, 1)) return head;
  // Zeroed memory makes the text pointers null from the start, so the failure paths can free them
  // however far the reading got, and it gives the default black.
  auto* item = static_cast<XQAnnotItem*>(std::calloc(1, sizeof(XQAnnotItem)));
  bool failed = !item;
  // A value that cannot be read (a damaged object behind a reference)
  // gives up this item only.
  bool damaged = false;
  if (item) try {
    item->kind = uint8_t(kind);
    item->flags = int32_t(Real(annot, "Flags", 0));
    item->rect = item->origRect = RectOf(annot);
    item->open = Bool(annot, "Open", false) ? 1 : 0;
    SDF::Obj* popup = xqDictFind(annot, "Popup");
    if (popup && xqObjIsKind(popup, 1)) {
      item->popup = popup;
      // The popup's own Open entry wins; the annotation's value stands only where the popup has
      // none.
      item->open = Bool(popup, "Open", item->open != 0) ? 1 : 0;
      XQRect p = RectOf(popup);
      p.bottom = std::fabs(p.bottom);
      p.right = std::fabs(p.right);
      item->popupRect = p;
    }
    item->title = Text(annot, "T", false, &failed);
    item->subject = Text(annot, "Subj", false, &failed);
    item->contents = Text(annot, "Contents", true, &failed);
    if (item->contents) {
      // The default place of a note's popup: beside and below it.
      const float left = item->rect.right + 10, top = item->rect.bottom + 10;
      // With the note's right at 110 and bottom at 650, the popup gets top 660, left 120, bottom
      // 460 and right 270. This replaces a rectangle taken from the Popup entry.
      item->popupRect = XQRect{top, left, top - 200, left + 150};
    }
    SDF::Obj* m = xqDictFind(annot, "M");
    if (m && xqObjIsKind(m, 3)) {
      const std::string stored = xqObjGetText(m);
      std::snprintf(item->modDate, sizeof(item->modDate), "%s", stored.c_str());
    }
    // A colour that is not three numbers is passed over: the item keeps
    // black, and the page's other items are read as ever.
    SDF::Obj* c = xqDictFind(annot, "C");
    if (c && xqObjIsKind(c, 7) && xqObjSize(c) >= 3) {
      // Gathered apart and copied only when the three components are all numbers, so a mixed array
      // cannot leave a half-set colour.
      float col[3];
      bool numbers = true;
      for (int i = 0; i < 3; ++i) {
        SDF::Obj* v = xqArrayGet(c, i);
        numbers = numbers && v && xqObjIsKind(v, 5) && std::isfinite(xqObjGetDouble(v));
        col[i] = numbers ? float(xqObjGetDouble(v)) : 0;
      }
      if (numbers) std::memcpy(item->colour, col, sizeof(col));
    }
    std::memcpy(item->origColour, item->colour, sizeof(item->colour));
    // FillOpacity comes first, then CA, then fully opaque.
    item->opacity = item->origOpacity = Real(annot, "FillOpacity", Real(annot, "CA", 1.0f));
    item->scaleX = item->scaleY = 1;
    item->textColour[0] = item->extraColour[0] = -1;
    const char* icon = NameOf(annot, "Name");
    std::string name = icon ? icon : "Note";
    if (name.rfind("SB", 0) == 0 || name.rfind("SH", 0) == 0) name = name.substr(2);
    std::snprintf(item->iconName, sizeof(item->iconName), "%s", name.c_str());
    if (kind == 1) {
      // With no name the first entry, Note, is used; a name not in the table leaves the box at
      // zero. The icon stands on the rectangle's lower left corner: "Help" at left 50, bottom 600
      // gets top 623 and right 71.
      for (int i = 0; i < 7; ++i) {
        if (icon && std::strcmp(icon, kIcons[i])) continue;
        if (!icon && i > 0) break;
        item->appearanceBox = XQRect{item->rect.bottom + kIconSize[i][1], item->rect.left, item->rect.bottom,
                                     item->rect.left + kIconSize[i][0]};
        item->origIconRect = item->appearanceBox;
        break;
      }
    }
    item->annot = annot;
    item->pageIndex = xqPageGetIndex(page);
  } catch (const std::bad_alloc&) {
    failed = true;
  } catch (...) {
    damaged = true;
  }
  if (damaged) {
    std::free(item->title);
    std::free(item->subject);
    std::free(item->contents);
    std::free(item);
    return head;
  }
  if (failed) {
    // The items built so far stay; only this one is given up.
    YZV_REPORT(4, "No room for annots");
    if (item) {
      std::free(item->title);
      std::free(item->subject);
      std::free(item->contents);
      std::free(item);
    }
    return nullptr;
  }
  // Linking comes last: until here no list points to the item, so the paths above can free it
  // outright.
  item->next = head;
  return item;
}

void xqAnnotItemsFree(XQAnnotItem* list) {
  while (list) {
    XQAnnotItem* next = list->next;
    std::free(list->title);
    std::free(list->subject);
    std::free(list->contents);
    std::free(list);
    list = next;
  }
}

int xqPageAnnotCount(XQPage* page) {
  SDF::Obj* a = Annots(page);
  return a ? int(xqObjSize(a)) : 0;
}

// An index out of range is reported as 19, but a page without annotations or an entry that is not
// a dictionary gives null with no report.
SDF::Obj* xqPageGetAnnot(XQPage* page, int index) {
  SDF::Obj* a = Annots(page);
  if (!a) return nullptr;
  if (index < 0 || index >= int(xqObjSize(a))) {
    YZV_REPORT(19, "Array index out of bounds");
    return nullptr;
  }
  SDF::Obj* v = xqArrayGet(a, index);
  return v && xqObjIsKind(v, 1) ? v : nullptr;
}

// Compares object pointers, not contents, so an equal copy is not found; an object listed twice
// gives its first place.
int xqPageAnnotIndex(XQPage* page, SDF::Obj* annot) {
  SDF::Obj* a = Annots(page);
  for (int i = 0; a && annot && i < int(xqObjSize(a)); ++i) {
    if (xqArrayGet(a, i) == annot) return i;
  }
  return -1;
}

int xqAnnotGetOidStr(XQPage* page, SDF::Obj* annot, char* out) {
  if (!page || !annot || !out) {
    YZV_REPORT(10, "Argument/s missing for xqAnnotGetOidStr");
    return 10;
  }
  const int index = xqPageAnnotIndex(page, annot);
  if (index < 0) {
    YZV_REPORT(15, "Unable to find annot in xqAnnotGetOidStr");
    return 15;
  }
  // The id is just the array index in base 62, so it changes when an earlier annotation is added
  // or removed. No length is passed: out must have room for the digits.
  yzvBase62Encode(out, uint32_t(index));
  return 0;
}

// Does nothing once the slot holds a list. A page that yields no items leaves the slot null, so
// the next call reads it again.
int xqPageLoadAnnotItems(XQPage* page) {
  XQAnnotItem** slot = xqPageAnnotItemsSlot(page);
  if (!slot || *slot) return 0;
  XQAnnotItem* head = nullptr;
  int count = 0;
  try {
    count = xqPageAnnotCount(page);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    count = 0;  // an /Annots that cannot be read holds no items
  }
  // Runs backwards because parseTextAnnot adds at the front: entries 0, 1, 2 are read as 2, 1, 0
  // and end up listed as 0, 1, 2.
  for (int i = count - 1; i >= 0; --i) {
    // A damaged annotation is passed over; the others are still read.
    try {
      SDF::Obj* annot = xqPageGetAnnot(page, i);
      if (!annot) continue;
      const int kind = xqAnnotKindFromSubtype(NameOf(annot, "Subtype"));
      // Unknown subtypes, links, popups and widgets get no item; a popup is read through the Popup
      // entry of its note.
      if (kind == 0 || kind == 2 || kind == 10 || kind == 11) continue;
      XQAnnotItem* item = parseTextAnnot(page, annot, head, kind);
      // Null here means no memory for this one item; assigning it would lose the list built so
      // far.
      if (item) head = item;
    } catch (const std::bad_alloc&) {
      YZV_REPORT(4, "No room for annots");
      break;
    } catch (...) {
      continue;
    }
  }
  *slot = head;
  // Items given up on the way do not make the load fail, so their reports are cleared and the
  // status is 0.
  yzvErrorClear();
  return 0;
}

// The list stays the page's: callers must not free it, and its pointers die with
// xqPageDropAnnotItems.
XQAnnotItem* xqPageGetAnnotItems(XQPage* page) {
  xqPageLoadAnnotItems(page);
  XQAnnotItem** slot = xqPageAnnotItemsSlot(page);
  return slot ? *slot : nullptr;
}

void xqPageDropAnnotItems(XQPage* page) {
  XQAnnotItem** slot = xqPageAnnotItemsSlot(page);
  if (!slot) return;
  xqAnnotItemsFree(*slot);
  *slot = nullptr;
  // The slot has to be null by now, or the load would return at once and leave the freed list in
  // place.
  xqPageLoadAnnotItems(page);
}

namespace {

// An appearance chain is the code outside the engine's to fill; its walk is
// bounded all the same.
constexpr int kMaxAppearanceObjects = 1000000;

}  // namespace

XQVisual* xqAnnotItemGetAppearance(XQAnnotItem* item) { return item ? item->appearance : nullptr; }

void xqAnnotItemRefreshAppearanceBox(XQAnnotItem* item) {
  if (!item) return;
  bool any = false;
  XQRect box{};
  int walked = 0;
  for (XQVisual* v = item->appearance; v && walked < kMaxAppearanceObjects; v = xqVisNextInOrder(v), ++walked) {
    if (!xqVisIsPaintable(v)) continue;
    const XQRect b = v->bbox;
    // The first box is copied, not merged with the zeroed one, which would stretch the result to
    // the origin. With nothing paintable the box stays zero and is still marked valid.
    if (!any) {
      box = b;
      any = true;
    } else {
      box = XQRect{std::max(box.top, b.top), std::min(box.left, b.left), std::min(box.bottom, b.bottom),
                   std::max(box.right, b.right)};
    }
  }
  item->appearanceBox = box;
  item->appearanceBoxValid = 1;
}

// Outputs are optional and get their defaults (black, not found, width 1) before any early return.
// The last stroked path sets the colour unless a filled text turns up, which wins and ends the
// walk; the width still comes from the last stroked path before it.
void xqAnnotItemAppearanceColour(XQAnnotItem* item, float colour[3], int* found, float* width) {
  if (colour) colour[0] = colour[1] = colour[2] = 0;
  if (found) *found = 0;
  if (width) *width = 1.0f;
  if (!item || item->kind == xqAnnotKindFromSubtype("Text")) return;
  float rgb[3] = {0, 0, 0};
  bool got = false;
  int walked = 0;
  for (XQVisual* v = item->appearance; v && walked < kMaxAppearanceObjects; v = xqVisNextInOrder(v), ++walked) {
    if (v->type == XQ_VIS_PATH && xqPathIsStroked(v, 0)) {
      const auto* p = reinterpret_cast<const XQPathVisual*>(v);
      xqColourToRGBFloats(nullptr, rgb, &p->strokeColour);
      if (width) *width = xqPathPageLineWidth(v);
      got = true;
    } else if (v->type == XQ_VIS_TEXT) {
      const auto* t = reinterpret_cast<const XQTextVisual*>(v);
      const int mode = t->render & 7;
      // The low three bits are the PDF text rendering mode; 0, 2, 4 and 6 are those that fill the
      // glyphs, so the fill colour shows only in them.
      if (mode != 0 && mode != 2 && mode != 4 && mode != 6) continue;
      if (const XQColour* fill = xqTextColourGet(&t->fill)) {
        xqColourToRGBFloats(nullptr, rgb, fill);
        got = true;
        break;
      }
    }
  }
  if (!got) return;
  if (colour) std::copy(rgb, rgb + 3, colour);
  if (found) *found = 1;
}

}  // namespace kyv::Qestra

#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqpathrule.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqtextexport.h"
#include "Qestra/xqd/xqannot.h"

#include <algorithm>
#include <map>
#include <cstring>
#include <cmath>
#include <string_view>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqvisualtable.h"

namespace kyv::Qestra {

// Each modified visual's slot in the page's list, in a flat table: a moved
// line asks after each of its characters, mostly marked already, and a node
// map's search (and a node for each new mark) took about 85 instructions a
// character, the table's about 30. A commit empties the table but
// keeps its room: one grown from nothing at each commit made a long Place
// Text half as slow again, touching fresh pages of memory.
//
// Each character in the table keeps its place there (markSlot), told as
// the table makes or moves its entry, so that a moved line finds its
// characters marked without a search. A table copied or put back from a
// copy leaves places told for the other: a character not found at its
// place is searched for, never taken as unmarked.
class ModifiedSlots {
public:
  struct CharPlace {
    void operator()(const XQVisual* v, size_t at) const {
      if (v->type == XQ_VIS_TEXT) reinterpret_cast<XQTextVisual*>(const_cast<XQVisual*>(v))->markSlot = at;
    }
  };
  using Places = XQVisualTable<size_t, CharPlace>::PlacesView;

  bool empty() const { return m.empty(); }
  size_t size() const { return m.size(); }
  void Expect(size_t marks) { m.Expect(marks); }
  bool Insert(const XQVisual* v, size_t s) { return m.Insert(v, s); }
  void Set(const XQVisual* v, size_t s) {
    if (size_t* at = m.Lookup(v)) {
      *at = s;
    } else {
      m.Insert(v, s);
    }
  }
  const size_t* Lookup(const XQVisual* v) const { return m.Lookup(v); }
  // Where the characters' places are read, until the table next changes.
  Places CharPlaces() const { return m.Places(); }
  void Erase(const XQVisual* v) { m.Erase(v); }
  void clear() { m.Clear(); }

private:
  XQVisualTable<size_t, CharPlace> m;
};

struct XQPage {
  XQDoc* doc = nullptr;
  SDF::Obj* dict = nullptr;
  SDF::Obj* resources = nullptr;
  int index = -1;
  XQRect media = {};
  XQRect crop = {};
  XQRect bleed = {};
  XQRect trim = {};
  int has_bleed = 0;
  int has_trim = 0;
  int quadrant = 0;
  // The media box the display mapping of a turned page hangs on. It stays
  // as the page was read while the page grows at its foot, so that what was
  // placed in display space keeps its place.
  XQRect display = {};
  uint8_t display_kept = 0;
  float width = 0;   // of the media box, swapped for quadrants 1 and 3
  float height = 0;
  uint8_t loaded = 0;
  // Cleared when the content could be read only in part: such a page is
  // never rewritten, since a commit would drop what was not read.
  uint8_t editable = 1;
  int32_t changes = 0;
  int32_t use_count = 0;
  XQVisual head = {};  // heads the top-level visuals; never drawn
  XQVisual* tail = &head;
  yzvChain* objects = nullptr;  // the visuals' records
  std::vector<int32_t> deleted;  // content indices of deleted top-level visuals
  std::vector<XQVisual*> deleted_visuals;  // every deleted visual that had an element
  std::vector<float> rule_points;  // x, y pairs; points 2k and 2k + 1 make rule segment k
  uint8_t rule_points_read = 0;    // set once the points were gathered or given
  // Child indices removed from form groups, by group.
  std::map<XQVisual*, std::vector<int32_t>> form_removed;
  // Changed or new paths, images and texts, in the order marked. One
  // unmarked leaves a null slot, swept out when the list is next read:
  // taking each out at once made deleting a long box's characters cost
  // its length squared.
  mutable std::vector<XQVisual*> modified;
  mutable ModifiedSlots modified_set;  // each one's slot in modified
  mutable size_t modified_gone = 0;                            // null slots in modified
  uint32_t content_writes = 0;      // see xqPageContentWrites
  bool given_back = false;          // see xqPageSetGivenBack
  int32_t last_element = -1;        // the index of the content's last element
  uint8_t numbered = 0;             // set after the first full numbering of OIDs
  uint32_t next_oid = 0;            // the page's next object number; 0 until the first
  float default_tab_every = 0;      // see xqPageDefaultTabEvery
  std::vector<XQVisual*> galleys;   // the page's text galleys, newest first
  XQAnnotItem* annot_items = nullptr;  // read on first use (Qestra/xqd/xqannot)
  // The content's decoration lines: element number and the uid of the
  // characters whose line each draws.
  std::vector<std::pair<int32_t, std::string>> decoration_elements;
  std::vector<XQInlineImageMark> inline_images;  // sorted by element
  std::vector<XQFormInlineImageMark> form_inline_images;  // sorted by form, then element
  std::vector<XQSoftMaskMark> soft_masks;  // in paint order
  std::vector<XQShadingMark> shadings;     // by element
  XQParaStyleMarks para_style_marks;
  bool text_attrib_marks = false;
  bool held = false;  // kept by a release for its edits (see xqPageRelease)
  XQPageSettleFn settle_fn = nullptr;
  void* settle_data = nullptr;
  std::shared_ptr<void> content_tape;  // see xqPageContentTape
  std::shared_ptr<void> hyphen_words;  // see xqPageHyphenWords
  std::shared_ptr<void> content_shape;  // see xqPageContentShape
  std::shared_ptr<void> column_marks;   // see xqPageColumnMarks
  std::shared_ptr<void> untied_copies;  // see xqPageUntiedCopies
  std::shared_ptr<void> text_shadows;   // see xqPageTextShadows
  std::shared_ptr<void> marked_languages;  // see xqPageMarkedLanguages
};

namespace {

constexpr const char* kBoxNames[] = {"MediaBox", "CropBox", "BleedBox", "TrimBox"};

void Normalise(XQRect& r) {
  if (r.top < r.bottom) std::swap(r.top, r.bottom);
  if (r.right < r.left) std::swap(r.left, r.right);
}

bool Within(const XQRect& inner, const XQRect& outer, float tolerance) {
  return inner.left >= outer.left - tolerance && inner.bottom >= outer.bottom - tolerance &&
         inner.right <= outer.right + tolerance && inner.top <= outer.top + tolerance;
}

// The intersection, or false when the rectangles do not overlap.
bool Intersect(const XQRect& a, const XQRect& b, XQRect& out) {
  out.left = std::max(a.left, b.left);
  out.bottom = std::max(a.bottom, b.bottom);
  out.right = std::min(a.right, b.right);
  out.top = std::min(a.top, b.top);
  return out.left < out.right && out.bottom < out.top;
}

bool HasArea(const XQRect& r) {
  return std::isfinite(r.left) && std::isfinite(r.right) && std::isfinite(r.top) && std::isfinite(r.bottom) &&
         r.right > r.left && r.top > r.bottom;
}

int QuadrantOf(int degrees) {
  switch (degrees) {
    case 90: return 1;
    case 180:
    case -180: return 2;
    case 270:
    case -90: return 3;
    default: return 0;
  }
}

void SetTransform(XQPage* page) {
  float w = page->media.right - page->media.left;
  float h = page->media.top - page->media.bottom;
  if (page->quadrant == 1 || page->quadrant == 3) std::swap(w, h);
  page->width = w;
  page->height = h;
}

// A box with a fallback when missing; other errors stop with their code.
int ReadOptionalBox(XQPage* page, const char* name, XQRect& box, int& present) {
  const int status = xqPageGetBox(page, name, &box);
  if (status == 34) {
    yzvErrorClear();
    present = 0;
    box = page->crop;
    return 0;
  }
  if (status != 0) return status;
  present = 1;
  XQRect clipped;
  box = Intersect(box, page->crop, clipped) ? clipped : page->crop;
  return 0;
}

int LoadBoxes(XQPage* page) {
  const int media_status = xqPageGetBox(page, "MediaBox", &page->media);
  bool media_as_written = media_status == 0;
  if (!media_as_written) {
    yzvErrorClear();
    if (xqPageGetBox(page, "CropBox", &page->media) != 0) {
      yzvErrorClear();
      page->media = XQRect{792, 0, 0, 612};
    }
  }
  int status = xqPageGetBox(page, "CropBox", &page->crop);
  if (status == 34) {
    yzvErrorClear();
    page->crop = page->media;
  } else if (status != 0) {
    // A damaged crop box gives way to the media box rather than losing the page.
    yzvErrorClear();
    page->crop = page->media;
  }
  media_as_written = media_as_written && HasArea(page->media);
  if (page->media.top == page->media.bottom && page->media.left == page->media.right) {
    page->media = page->crop;
  }
  // A media box without area (zero, or numbers the file wrote in a form
  // that reads as none) holds no text: the page is read as a viewer shows
  // it, on its crop box where that has an area, else on the default sheet.
  if (!HasArea(page->media)) page->media = HasArea(page->crop) ? page->crop : XQRect{792, 0, 0, 612};
  // A media box written without area (or not as four numbers) then names
  // the box the page is read and edited on: a saved file shows the page as
  // the edit laid it out, where each reader would fall back its own way.
  if (!media_as_written && media_status != 34) xqPageWriteBox(page, "MediaBox", &page->media);
  if (!HasArea(page->crop)) page->crop = page->media;
  if (!Within(page->crop, page->media, 0.1f)) {
    XQRect clipped;
    page->crop = Intersect(page->crop, page->media, clipped) ? clipped : page->media;
  }
  status = ReadOptionalBox(page, "BleedBox", page->bleed, page->has_bleed);
  if (status == 0) status = ReadOptionalBox(page, "TrimBox", page->trim, page->has_trim);
  if (status != 0) {
    yzvErrorClear();
    page->bleed = page->trim = page->crop;
    page->has_bleed = page->has_trim = 0;
  }
  page->quadrant = QuadrantOf(xqPageGetRotate(page));
  if (!page->display_kept) page->display = page->media;
  SetTransform(page);
  return 0;
}

}  // namespace

XQPage* xqPageAlloc(XQDoc* doc) {
  auto* page = new (std::nothrow) XQPage;
  if (!page) {
    YZV_REPORT(4, "XQPage");
    return nullptr;
  }
  page->doc = doc;
  // A dense edit marks thousands of characters a page: the table starts
  // with the room the last written page's marks took, not growing to it
  // from a few slots on every page.
  page->modified_set.Expect(xqDocMarksHint(doc));
  page->objects = yzvChainBlockCreate(256 * 1024);
  if (!page->objects) {
    delete page;
    return nullptr;
  }
  return page;
}

namespace {
XQPage* SetUpPage(XQDoc* doc, XQPage* page, SDF::Obj* page_dict);
}  // namespace

XQPage* xqPageFromDict(XQDoc* doc, SDF::Obj* page_dict, int index) {
  if (!doc || !page_dict || !xqObjIsKind(page_dict, 1)) return nullptr;
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  if (library && xqObjGetKyvDoc(page_dict) != library->GetSDFDoc()) {
    YZV_REPORT(16, "Cannot create page");
    return nullptr;
  }
  XQPage* page = xqPageAlloc(doc);
  if (!page) return nullptr;
  page->dict = page_dict;
  page->index = index;
  try {
    return SetUpPage(doc, page, page_dict);
  } catch (const std::bad_alloc&) {
    xqPageFree(page);
    throw;
  } catch (const Common::Exception& e) {
    // A page whose dictionary cannot be read has no context.
    xqPageFree(page);
    YZV_REPORT(3, "%s", e.GetMessage());
    return nullptr;
  }
}

namespace {

XQPage* SetUpPage(XQDoc* doc, XQPage* page, SDF::Obj* page_dict) {
  SDF::Obj* resources = xqDictFind(page_dict, "Resources");
  if (resources && xqObjIsKind(resources, 1)) {
    // Scratch keys of an earlier session must not survive into this one.
    if (xqDictFind(resources, "tmpResMap")) xqDictRemove(resources, "tmpResMap");
    if (xqDictFind(resources, "tmpResCounter")) xqDictRemove(resources, "tmpResCounter");
  } else {
    resources = xqPageGetAttr(page, "Resources");
    if (resources && !xqObjIsKind(resources, 1)) resources = nullptr;
    yzvErrorClear();
  }
  page->resources = resources;
  if (LoadBoxes(page) != 0) {
    xqPageFree(page);
    return nullptr;
  }
  if (!xqDocGetRoot(doc)) xqDictPutNumber(page_dict, "YZVValidStructure", 0);
  return page;
}

}  // namespace

XQPage* xqDocGetPage(XQDoc* doc, int index) {
  if (!doc) return nullptr;
  const int count = xqDocGetPageCount(doc);
  if (index < 0 || index >= count) {
    YZV_REPORT(19, "xqDocGetPage: pageNum (%d)", index + 1);
    return nullptr;
  }
  if (XQPage* live = xqDocPageSlot(doc, index)) return xqPageHold(live);
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  SDF::Obj* dict = xqDocPinnedPageDict(doc, index);
  try {
    if (!dict) dict = library->GetPage(index + 1).GetSDFObj();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    dict = nullptr;
  }
  if (!dict) {
    YZV_REPORT(3, "Page %d is missing", index + 1);
    return nullptr;
  }
  XQPage* page = xqPageFromDict(doc, dict, index);
  if (!page) return nullptr;
  xqDocSetPageSlot(doc, index, page);
  return xqPageHold(page);
}

SDF::Obj* xqDocGetPageDict(XQDoc* doc, int index) {
  if (!doc || index < 0 || index >= xqDocGetPageCount(doc)) return nullptr;
  if (XQPage* live = xqDocPageSlot(doc, index)) {
    xqPageSettle(live);
    return live->dict;
  }
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  SDF::Obj* dict = xqDocPinnedPageDict(doc, index);
  try {
    if (!dict && library) dict = library->GetPage(index + 1).GetSDFObj();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    dict = nullptr;
  }
  if (!dict || !xqObjIsKind(dict, 1)) return nullptr;
  if (library && xqObjGetKyvDoc(dict) != library->GetSDFDoc()) return nullptr;
  return dict;
}

XQPage* xqDocGetLivePage(XQDoc* doc, int index) {
  if (!doc) return nullptr;
  if (index < 0 || index >= xqDocGetPageCount(doc)) {
    YZV_REPORT(19, "xqDocGetPage: pageNum (%d)", index + 1);
    return nullptr;
  }
  XQPage* live = xqDocPageSlot(doc, index);
  if (!live) YZV_REPORT(3, "Page %d is not alive", index + 1);
  xqPageSettle(live);
  return live;
}

XQPage* xqPageHold(XQPage* page) {
  if (!page) return page;
  xqPageSettle(page);
  ++page->use_count;
  return page;
}

bool xqPageOnlyHeld(const XQPage* page) { return page && page->held && page->use_count == 1; }

std::shared_ptr<void>* xqPageContentTape(XQPage* page) { return page ? &page->content_tape : nullptr; }
std::shared_ptr<void>* xqPageHyphenWords(XQPage* page) { return page ? &page->hyphen_words : nullptr; }
std::shared_ptr<void>* xqPageContentShape(XQPage* page) { return page ? &page->content_shape : nullptr; }
std::shared_ptr<void>* xqPageColumnMarks(XQPage* page) { return page ? &page->column_marks : nullptr; }

std::shared_ptr<void>* xqPageUntiedCopies(XQPage* page) { return page ? &page->untied_copies : nullptr; }
std::shared_ptr<void>* xqPageTextShadows(XQPage* page) { return page ? &page->text_shadows : nullptr; }
std::shared_ptr<void>* xqPageMarkedLanguages(XQPage* page) { return page ? &page->marked_languages : nullptr; }

void xqPageSetPendingSettle(XQPage* page, XQPageSettleFn fn, void* data) {
  if (!page) {
    if (fn) fn(nullptr, data, false);
    return;
  }
  xqPageSettle(page);
  page->settle_fn = fn;
  page->settle_data = data;
}

void xqPageSettle(XQPage* page) {
  if (!page || !page->settle_fn) return;
  XQPageSettleFn fn = page->settle_fn;
  void* data = page->settle_data;
  page->settle_fn = nullptr;
  page->settle_data = nullptr;
  fn(page, data, true);
}

namespace {

bool HasEditsToKeep(const XQPage* page) {
  return page->changes != 0 || !page->deleted.empty() || !page->modified_set.empty() || !page->form_removed.empty();
}

}  // namespace

bool xqPageReleaseFrees(const XQPage* page) {
  return page && page->use_count == 1 && !page->held && !HasEditsToKeep(page);
}

void xqPageRelease(XQPage* page) {
  if (!page) return;
  if (--page->use_count > 0) return;
  if (HasEditsToKeep(page)) {
    page->use_count = 1;  // edits last until the next save
    page->held = true;
    return;
  }
  xqPageFree(page);
}

void xqPageFree(XQPage* page) {
  if (!page) return;
  if (page->settle_fn) {
    page->settle_fn(page, page->settle_data, false);
    page->settle_fn = nullptr;
  }
  if (xqDocPageSlot(page->doc, page->index) == page) xqDocSetPageSlot(page->doc, page->index, nullptr);
  xqDocForgetPointer(page->doc, page);
  xqTLForgetStandingPushes(page);
  xqAnnotItemsFree(page->annot_items);
  if (page->objects) yzvChainFreeAll(page->objects, __FILE__, __LINE__);
  delete page;
}

XQDoc* xqPageGetDoc(const XQPage* page) { return page ? page->doc : nullptr; }
SDF::Obj* xqPageGetDict(const XQPage* page) { return page ? page->dict : nullptr; }
int xqPageGetIndex(const XQPage* page) { return page ? page->index : -1; }
bool xqPageIsNumbered(const XQPage* page) { return page && page->numbered; }

uint32_t xqPageTakeObjectIds(XQPage* page, uint32_t count) {
  if (!page) return xqTakeObjectIds(count);
  // The document keeps where the page's numbers stand, for the page read
  // again (or its document reopened by a save) to go on from there.
  if (page->next_oid == 0) page->next_oid = std::max<uint32_t>(1, xqDocPageObjectIdFloor(page->doc, page->index));
  // Past the last number, 0: objects then go unnumbered, as without a context.
  if (count == 0 || page->next_oid > UINT32_MAX - count) return 0;
  const uint32_t first = page->next_oid;
  page->next_oid += count;
  xqDocRaisePageObjectIdFloor(page->doc, page->index, page->next_oid);
  return first;
}

uint32_t xqPageNextObjectId(XQPage* page) { return page ? xqPageTakeObjectIds(page, 1) : xqNextObjectId(); }

void xqPageGiveBackObjectIds(XQPage* page, uint32_t from, uint32_t end) {
  if (!page) {
    xqGiveBackObjectIds(from, end);
    return;
  }
  if (from >= end || page->next_oid != end) return;
  page->next_oid = from;
  xqDocSetPageObjectIdFloor(page->doc, page->index, from);
}

float xqPageDefaultTabEvery(const XQPage* page) {
  return page && page->default_tab_every > 0 ? page->default_tab_every : kXQDefaultTabEvery;
}

float xqPageReadDefaultTabEvery(const XQPage* page) { return page ? page->default_tab_every : 0; }

void xqPageSetDefaultTabEvery(XQPage* page, float every) {
  if (page && std::isfinite(every) && every > 0) page->default_tab_every = every;
}
void xqPageSetNumbered(XQPage* page, bool on) {
  if (page) page->numbered = on ? 1 : 0;
}
std::vector<XQVisual*>* xqPageGalleyList(XQPage* page) { return page ? &page->galleys : nullptr; }
XQAnnotItem** xqPageAnnotItemsSlot(XQPage* page) { return page ? &page->annot_items : nullptr; }
int xqPageGetUseCount(const XQPage* page) { return page ? page->use_count : 0; }

int xqPageGetBox(XQPage* page, const char* name, XQRect* out) {
  if (!page || !name || !out) return 0;
  bool known = false;
  for (const char* box : kBoxNames) known = known || std::strcmp(box, name) == 0;
  if (!known) {
    YZV_REPORT(2, "No such BBox - [%s]", name);
    return 2;
  }
  // Only the media and crop boxes are inherited through the page tree.
  const bool inherited = std::strcmp(name, "MediaBox") == 0 || std::strcmp(name, "CropBox") == 0;
  SDF::Obj* value = inherited ? xqPageGetAttr(page, name) : xqDictFind(page->dict, name);
  if (!value || xqObjIsNull(value)) {
    if (yzvErrorGet() == 12) return 12;
    YZV_REPORT(34, "/%s Missing from dictionary", name);
    return 34;
  }
  if (!xqObjIsKind(value, 7)) {
    YZV_REPORT(35, "Wrong type for MediaBox/CropBox");
    return 35;
  }
  if (xqObjSize(value) != 4) {
    YZV_REPORT(12, "CropBox/MediaBox has too many elements");
    return 12;
  }
  XQRect rect;
  const int status = xqArrayToRect(&rect, value);
  if (status != 0) return status;
  Normalise(rect);
  *out = rect;
  return 0;
}

XQRect xqPageGetMediaBox(const XQPage* page) { return page ? page->media : XQRect{}; }
XQRect xqPageGetDisplayBox(const XQPage* page) { return page ? page->display : XQRect{}; }
XQRect xqPageGetCropBox(const XQPage* page) { return page ? page->crop : XQRect{}; }
XQRect xqPageGetBleedBox(const XQPage* page, int* present) {
  if (present) *present = page ? page->has_bleed : 0;
  return page ? page->bleed : XQRect{};
}
XQRect xqPageGetTrimBox(const XQPage* page, int* present) {
  if (present) *present = page ? page->has_trim : 0;
  return page ? page->trim : XQRect{};
}

void xqPageWriteBox(XQPage* page, const char* name, const XQRect* rect) {
  if (!page || !name || !rect) return;
  xqDictPutRect(page->dict, name, rect->left, rect->bottom, rect->right, rect->top);
}

int xqPageSetCropBox(XQPage* page, const XQRect* rect) {
  if (!page) return 0;
  const XQRect box = rect ? *rect : page->media;
  xqPageWriteBox(page, "CropBox", &box);
  page->crop = box;
  xqPageNextSerial(page);
  return 0;
}

int xqPageExtendDown(XQPage* page, float amount) {
  if (!page) return 0;
  if (!std::isfinite(amount) || amount <= 0) {
    YZV_REPORT(24, "The page extension %g is not a positive number", double(amount));
    return 24;
  }
  // The foot of the page as shown: the content's bottom, or on a turned
  // page its right, top or left edge.
  const int q = page->quadrant;
  auto grow = [q, amount](XQRect& box) {
    switch (q) {
      case 1: box.right += amount; break;
      case 2: box.top += amount; break;
      case 3: box.left -= amount; break;
      default: box.bottom -= amount; break;
    }
  };
  for (const char* name : {"MediaBox", "CropBox", "BleedBox", "TrimBox", "ArtBox"}) {
    XQRect box{};
    // Boxes the page has (the media and crop boxes inherited or its own);
    // the others follow the crop box. An inherited box is written on the
    // page: the grown page alone is longer.
    const bool inherited = std::string_view(name) == "MediaBox" || std::string_view(name) == "CropBox";
    SDF::Obj* has = inherited ? xqPageGetAttr(page, name) : xqDictFind(page->dict, name);
    if (!has && std::string_view(name) != "MediaBox") continue;
    if (xqPageGetBox(page, name, &box) != 0) {
      yzvErrorClear();
      continue;
    }
    grow(box);
    xqPageWriteBox(page, name, &box);
  }
  // On a turned page what was placed in display space keeps its place: the
  // mapping stays on the box the page had before it grew. An upright page
  // grows at its foot and maps afresh.
  page->display_kept = page->quadrant != 0 ? 1 : 0;
  grow(page->media);
  if (!page->display_kept) page->display = page->media;
  grow(page->crop);
  grow(page->bleed);
  grow(page->trim);
  SetTransform(page);
  xqPageNextSerial(page);
  return 0;
}

int xqPageReloadBoxes(XQPage* page) {
  if (!page) return 0;
  page->display_kept = 0;  // boxes set outright are mapped afresh
  LoadBoxes(page);
  xqPageNextSerial(page);
  return 0;
}

int xqPageGetRotate(XQPage* page) {
  if (!page) return 0;
  if (xqDocGetKyvDoc(page->doc)) {
    const int quarter = PDF::Page(page->dict).GetRotation();
    return quarter >= 1 && quarter <= 3 ? quarter * 90 : 0;
  }
  SDF::Obj* rotate = xqPageGetAttr(page, "Rotate");
  if (!rotate) return 0;
  if (xqObjGetKind(rotate) != 5) {
    YZV_REPORT(35, "/Rotate should be integer");
    return 0;
  }
  return xqObjGetNumber(rotate);
}

int xqPageGetQuadrant(const XQPage* page) { return page ? page->quadrant : 0; }

int xqPageShowTurnedFor(XQPage* page, int quadrant) {
  if (!page) return 0;
  const int was = page->quadrant;
  page->quadrant = ((quadrant % 4) + 4) % 4;
  SetTransform(page);
  return was;
}

int xqPageSetRotate(XQPage* page, int degrees) {
  if (!page) return 0;
  if (degrees % 90 != 0) {
    YZV_REPORT(19, "Angle must be multiple of 90 degrees");
    return 19;
  }
  int stored = degrees % 360;
  if (stored < 0) stored += 360;
  xqDictPutNumber(page->dict, "Rotate", stored);
  page->quadrant = QuadrantOf(stored);
  page->display = page->media;  // a page turned anew is mapped afresh
  page->display_kept = 0;
  SetTransform(page);
  return 0;
}

void xqPageGetOid(XQPage* page, char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return;
  buffer[0] = 0;
  if (!page) return;
  SDF::Obj* stored = xqDictFind(page->dict, "QZOID");
  size_t length = 0;
  const unsigned char* bytes = xqObjGetStringBytes(stored, &length);
  if (bytes && length > 0) {
    const size_t n = std::min(length, capacity);
    std::memcpy(buffer, bytes, n);
    buffer[n - 1] = 0;  // the stored terminator, or the cut
    return;
  }
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t i = 0; i + 1 < capacity; ++i) {
    buffer[i] = kAlphabet[xqDocRandom(page->doc) % (sizeof(kAlphabet) - 1)];
  }
  buffer[capacity - 1] = 0;
  // The terminator is stored too, so that the identifier reads back as it is.
  // A page the repair of a damaged file stood in for takes no entries: its
  // identifier then lasts only as long as this answer.
  try {
    xqDictPutString(page->dict, "QZOID", buffer, UInt32(capacity));
  } catch (const Common::Exception&) {
  }
}

int xqPageHasValidStructure(XQPage* page) {
  if (!page) return 1;
  if (!xqDocGetRoot(page->doc)) return 0;
  return xqDictGetInt(page->dict, "YZVValidStructure", 1);
}

void xqPageSetValidStructure(XQPage* page, int flag) {
  if (!page) return;
  if (flag) {
    xqDictRemove(page->dict, "YZVValidStructure");
  } else {
    xqDictPutNumber(page->dict, "YZVValidStructure", 0);
  }
}

void xqPageNextSerial(XQPage* page) {
  if (!page || xqDocChangesSuppressed(page->doc)) return;
  ++page->changes;
  page->given_back = false;
  xqDocMarkModified(page->doc);
}
void xqPageNextSerials(XQPage* page, int32_t steps) {
  if (!page || steps <= 0 || xqDocChangesSuppressed(page->doc)) return;
  page->changes += steps;
  page->given_back = false;
  xqDocMarkModified(page->doc);
}
void xqPageClearChanges(XQPage* page) {
  if (page) page->changes = 0;
}
int32_t xqPageGetChanges(const XQPage* page) { return page ? page->changes : 0; }

SDF::Obj* xqPageGetAttr(XQPage* page, const char* key) {
  if (!page || !key) return nullptr;
  PDF::PDFDoc* library = xqDocGetKyvDoc(page->doc);
  if (library && xqObjGetKyvDoc(page->dict) != library->GetSDFDoc()) return nullptr;
  // A "Parent" chain from the file may loop: each dictionary once. Chains
  // are mostly two or three deep, and every box of a page is asked for: the
  // first dictionaries are kept in a small array, no set built for them.
  constexpr int kNear = 16;
  const SDF::Obj* near[kNear];
  int near_count = 0;
  std::set<const SDF::Obj*> far;
  auto first_visit = [&](const SDF::Obj* identity) {
    for (int i = 0; i < near_count; ++i) {
      if (near[i] == identity) return false;
    }
    if (near_count < kNear) {
      near[near_count++] = identity;
      return true;
    }
    return far.insert(identity).second;
  };
  for (SDF::Obj* node = page->dict; node && xqObjIsKind(node, 1); node = xqDictFind(node, "Parent")) {
    const SDF::Obj* identity = xqObjDirect(node);
    if (!first_visit(identity)) {
      YZV_REPORT(12, "Syntax error");
      return nullptr;
    }
    SDF::Obj* value = xqDictFind(node, key);
    if (value && !xqObjIsNull(value)) return value;
  }
  return nullptr;
}

SDF::Obj* xqPageGetResources(XQPage* page) { return page ? page->resources : nullptr; }

int xqPageExportText(XQPage* page, ichar** out) { return xqPageExportTextRuns(page, out); }

namespace {

// The form group a visual lies in, or null at the top level.
XQVisual* EnclosingForm(const XQVisual* v) {
  for (XQVisual* g = v ? v->group : nullptr; g; g = g->group) {
    if (g->type == XQ_VIS_GROUP && reinterpret_cast<XQGroupVisual*>(g)->kind == kXQGroupForm) return g;
  }
  return nullptr;
}

}  // namespace

XQVisual* xqPageHead(XQPage* page) { return page ? &page->head : nullptr; }
XQVisual* xqPageGetTail(XQPage* page) { return page ? page->tail : nullptr; }
void xqPageSetTail(XQPage* page, XQVisual* v) {
  if (page) page->tail = v ? v : &page->head;
}
yzvChain* xqPageGetObjectChain(XQPage* page) { return page ? page->objects : nullptr; }
bool xqPageIsLoaded(const XQPage* page) { return page && page->loaded; }
void xqPageSetLoaded(XQPage* page, bool loaded, bool editable) {
  if (!page) return;
  page->loaded = loaded ? 1 : 0;
  page->editable = editable ? 1 : 0;
}
bool xqPageIsEditable(const XQPage* page) { return page && page->editable; }

XQVisual* xqPageFirstVisual(XQPage* page) {
  if (!page) return nullptr;
  if (!page->loaded && xqPageLoadContent(page) != 0 && !page->head.next) return nullptr;
  return page->head.next;
}

namespace {

void UnmarkModified(XQPage* page, XQVisual* v) {
  const size_t* slot = page->modified_set.Lookup(v);
  if (!slot) return;
  page->modified[*slot] = nullptr;
  page->modified_set.Erase(v);
  // Swept once half the slots are null: memory stays in step with the marks.
  if (++page->modified_gone * 2 > page->modified.size()) xqPageModified(page);
}

}  // namespace

namespace {

// What leaves the content with v: v itself, or for a group everything it
// holds (a group's own index is its first child's, not an element of its
// own). A form stands for its own Do. A text group deleted itself keeps to
// its first character's element: the galley library drops the boxes of a
// failed conversion this way, and their text must not leave the saved
// content. A galley met inside a deleted group goes with it, all of it.
std::vector<XQVisual*> LeavingWith(XQVisual* v) {
  std::vector<XQVisual*> out;
  if (v->type != XQ_VIS_GROUP) {
    // A single object (a character being deleted, mostly): no walk.
    out.push_back(v);
    return out;
  }
  std::vector<XQVisual*> stack{v};
  while (!stack.empty() && out.size() < 50000000) {
    XQVisual* at = stack.back();
    stack.pop_back();
    const int kind = at->type == XQ_VIS_GROUP ? reinterpret_cast<XQGroupVisual*>(at)->kind : -1;
    const bool group = kind >= 0 && kind != kXQGroupForm && !(kind == kXQGroupText && at == v);
    if (!group) {
      out.push_back(at);
      continue;
    }
    std::vector<XQVisual*> children;
    for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(at)->firstChild; c; c = c->next) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return out;
}

// Room for more, growing as push_back would: deletions one at a time stay
// linear.
template <typename T>
void ReserveMore(std::vector<T>& list, size_t more) {
  const size_t needed = list.size() + more;
  if (needed > list.capacity()) list.reserve(std::max(needed, list.capacity() * 2));
}

}  // namespace

namespace {

// The elements a deleted visual takes from its level (form, or null for
// the page's own): a joined text run all its strings'.
[[gnu::noinline]] void TakeElements(const XQVisual* w, XQVisual* form, std::vector<int32_t>& indices,
                                    std::vector<std::pair<XQVisual*, int32_t>>& in_forms) {
  const auto take = [&](int32_t element) {
    if (form) {
      in_forms.emplace_back(form, element);
    } else {
      indices.push_back(element);
    }
  };
  if (w->type == XQ_VIS_TEXT) {
    xqTextForEachElement(reinterpret_cast<const XQTextVisual*>(w), take);
  } else {
    take(w->contentIndex);
  }
}

}  // namespace

namespace {

// xqPageDeleteObject of a group, or of a run joined from several strings:
// every element its objects were read from.
[[gnu::noinline]] int DeleteWithElements(XQPage* page, XQVisual* v) {
  // The lists are made in full before the page takes them: a failure leaves
  // the page as it was.
  std::vector<XQVisual*> leaving;
  std::vector<XQVisual*> forms_made;
  try {
    leaving = LeavingWith(v);
    std::vector<XQVisual*> visuals;
    std::vector<int32_t> indices;
    std::vector<std::pair<XQVisual*, int32_t>> in_forms;
    for (XQVisual* w : leaving) {
      if (w->contentIndex < 0) continue;
      visuals.push_back(w);
      TakeElements(w, EnclosingForm(w), indices, in_forms);
    }
    forms_made.reserve(in_forms.size());
    for (const auto& [form, index] : in_forms) {
      auto [at, made] = page->form_removed.try_emplace(form);
      if (made) forms_made.push_back(form);
      ReserveMore(at->second, in_forms.size());
    }
    ReserveMore(page->deleted_visuals, visuals.size());
    ReserveMore(page->deleted, indices.size());
    // Nothing below allocates.
    page->deleted_visuals.insert(page->deleted_visuals.end(), visuals.begin(), visuals.end());
    page->deleted.insert(page->deleted.end(), indices.begin(), indices.end());
    for (const auto& [form, index] : in_forms) page->form_removed.find(form)->second.push_back(index);
  } catch (const std::bad_alloc&) {
    for (XQVisual* form : forms_made) page->form_removed.erase(form);
    YZV_REPORT(4, "Out of memory (%s)", "xqPageDeleteObject");
    return 4;
  }
  for (XQVisual* w : leaving) UnmarkModified(page, w);
  xqVisUnlink(page, v);
  xqPageNextSerial(page);
  return 0;
}

}  // namespace

int xqPageDeleteObject(XQPage* page, XQVisual* v) {
  if (!page || !v) return 0;
  xqPageSettle(page);
  if (!page->editable) {
    YZV_REPORT(14, "The page's content could not be read in full");
    return 14;
  }
  // A run joined from several strings takes all their elements with it,
  // as a group's objects go.
  const bool joined = v->type == XQ_VIS_TEXT && reinterpret_cast<const XQTextVisual*>(v)->pieceElements;
  if (v->type != XQ_VIS_GROUP && !joined) {
    // A single object (a character being deleted, mostly): the page takes
    // it without lists of one made and freed for each.
    if (v->contentIndex >= 0) {
      XQVisual* form = EnclosingForm(v);
      bool made = false;
      try {
        std::vector<int32_t>* removed = &page->deleted;
        if (form) {
          auto [at, fresh] = page->form_removed.try_emplace(form);
          made = fresh;
          removed = &at->second;
        }
        ReserveMore(*removed, 1);
        ReserveMore(page->deleted_visuals, 1);
        // Nothing below allocates.
        page->deleted_visuals.push_back(v);
        removed->push_back(v->contentIndex);
      } catch (const std::bad_alloc&) {
        if (made) page->form_removed.erase(form);
        YZV_REPORT(4, "Out of memory (%s)", "xqPageDeleteObject");
        return 4;
      }
    }
    UnmarkModified(page, v);
    xqVisUnlink(page, v);
    xqPageNextSerial(page);
    return 0;
  }
  return DeleteWithElements(page, v);
}

int xqPageUndeleteObject(XQPage* page, XQVisual* v) {
  if (!page || !v) return 0;
  std::vector<XQVisual*> back;
  try {
    back = LeavingWith(v);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", "xqPageUndeleteObject");
    return 4;
  }
  auto& dv = page->deleted_visuals;
  for (XQVisual* w : back) {
    auto at = std::find(dv.begin(), dv.end(), w);
    if (at == dv.end()) continue;
    dv.erase(at);
    // The content index is dropped once: another deletion of the same
    // element (a split part) keeps its own. A joined run's strings all come back.
    auto drop = [&](std::vector<int32_t>& list) {
      bool dropped = false;
      const auto one = [&](int32_t element) {
        auto it = std::find(list.begin(), list.end(), element);
        if (it == list.end()) return;
        list.erase(it);
        dropped = true;
      };
      if (w->type == XQ_VIS_TEXT) {
        xqTextForEachElement(reinterpret_cast<const XQTextVisual*>(w), one);
      } else {
        one(w->contentIndex);
      }
      return dropped;
    };
    if (XQVisual* form = EnclosingForm(w)) {
      auto f = page->form_removed.find(form);
      if (f != page->form_removed.end() && drop(f->second) && f->second.empty()) page->form_removed.erase(f);
    } else {
      drop(page->deleted);
    }
  }
  xqPageNextSerial(page);
  return 0;
}

bool xqPageIsModified(const XQPage* page, const XQVisual* v) {
  return page && v && page->modified_set.Lookup(const_cast<XQVisual*>(v)) != nullptr;
}

int xqPageMarkModified(XQPage* page, XQVisual* v) {
  if (!page || !v) return 0;
  xqPageSettle(page);
  if (!page->editable) {
    YZV_REPORT(14, "The page's content could not be read in full");
    return 14;
  }
  // Most calls mark a visual already marked: look it up before making a node.
  if (page->modified_set.Insert(v, page->modified.size())) page->modified.push_back(v);
  xqPageNextSerial(page);
  return 0;
}

namespace {

[[gnu::noinline]] void MarkCharSearched(XQPage* page, XQTextVisual* c) {
  if (page->modified_set.Insert(&c->header, page->modified.size())) page->modified.push_back(&c->header);
}

}  // namespace

int32_t xqPageMarkCharsAgain(XQPage* page, XQTextVisual* const* chars, int count) {
  if (!page || !chars) return 0;
  int32_t asked = 0;
  // A line moved again mostly holds characters marked already: read at
  // the place they keep, they need no search. A run of characters in one
  // font asks it once whether it is the control font.
  ModifiedSlots::Places places = page->modified_set.CharPlaces();
  const PDF::YzvFont* font = nullptr;
  bool control = false;
  for (int k = 0; k < count; ++k) {
    XQTextVisual* c = chars[k];
    if (!c) [[unlikely]] continue;
    if (c->font != font) [[unlikely]] {
      font = c->font;
      control = font && font->isEditControl;
    }
    if (control) [[unlikely]] continue;
    ++asked;
    if (places.Hold(c->markSlot, &c->header)) [[likely]] continue;
    MarkCharSearched(page, c);
    places = page->modified_set.CharPlaces();  // a new mark may grow the table
  }
  return asked;
}

void xqPageUnmarkModified(XQPage* page, XQVisual* v) {
  if (page) UnmarkModified(page, v);
}

const std::map<XQVisual*, std::vector<int32_t>>& xqPageFormRemovals(const XQPage* page) {
  static const std::map<XQVisual*, std::vector<int32_t>> none;
  return page ? page->form_removed : none;
}

const std::vector<XQVisual*>& xqPageModified(const XQPage* page) {
  static const std::vector<XQVisual*> none;
  if (!page) return none;
  if (page->modified_gone) {
    std::erase(page->modified, nullptr);
    for (size_t i = 0; i < page->modified.size(); ++i) page->modified_set.Set(page->modified[i], i);
    page->modified_gone = 0;
  }
  return page->modified;
}

const std::vector<XQVisual*>& xqPageModifiedWithGaps(const XQPage* page) {
  static const std::vector<XQVisual*> none;
  return page ? page->modified : none;
}

void xqPageSetLastElement(XQPage* page, int32_t index) {
  if (page) page->last_element = index;
}

int32_t xqPageGetLastElement(const XQPage* page) { return page ? page->last_element : -1; }

void xqPageClearDeleted(XQPage* page) {
  if (!page) return;
  if (!page->modified_set.empty()) xqDocSetMarksHint(page->doc, page->modified_set.size());
  page->deleted.clear();
  page->deleted_visuals.clear();
  page->form_removed.clear();
  page->modified.clear();
  page->modified_set.clear();
  page->modified_gone = 0;
}

void xqPageSetGivenBack(XQPage* page) {
  if (page) page->given_back = true;
}

bool xqPageGivenBack(const XQPage* page) { return page && page->given_back; }

bool xqPageUnwritten(const XQPage* page) { return page && (page->changes == 0 || page->given_back); }

XQPageEditMarks xqPageCopyEditMarks(const XQPage* page) {
  XQPageEditMarks marks;
  if (!page) return marks;
  marks.modified = xqPageModified(page);
  marks.deleted = page->deleted;
  marks.deletedVisuals = page->deleted_visuals;
  marks.formRemoved = page->form_removed;
  return marks;
}

uint32_t xqPageContentWrites(const XQPage* page) { return page ? page->content_writes : 0; }

void xqPageCountContentWrite(XQPage* page) {
  if (page) ++page->content_writes;
}

void xqPagePutEditMarks(XQPage* page, const XQPageEditMarks& marks) {
  if (!page) return;
  // Made in full before the page takes them: a failure leaves its own.
  XQPageEditMarks copy = marks;
  // Each visual once, where it was first marked.
  ModifiedSlots set;
  std::vector<XQVisual*> modified;
  modified.reserve(copy.modified.size());
  for (XQVisual* v : copy.modified) {
    if (v && set.Insert(v, modified.size())) modified.push_back(v);
  }
  xqPageClearDeleted(page);
  page->deleted = std::move(copy.deleted);
  page->deleted_visuals = std::move(copy.deletedVisuals);
  page->form_removed = std::move(copy.formRemoved);
  page->modified = std::move(modified);
  page->modified_set = std::move(set);
}

std::vector<std::pair<int32_t, std::string>>* xqPageDecorationElements(XQPage* page) {
  return page ? &page->decoration_elements : nullptr;
}

std::vector<XQInlineImageMark>* xqPageInlineImages(XQPage* page) { return page ? &page->inline_images : nullptr; }

std::vector<XQSoftMaskMark>* xqPageSoftMasks(XQPage* page) { return page ? &page->soft_masks : nullptr; }

std::vector<XQShadingMark>* xqPageShadings(XQPage* page) { return page ? &page->shadings : nullptr; }

const XQSoftMaskMark* xqPageOwnSoftMask(XQPage* page, const XQVisual* v) {
  if (!page || !v || !v->softMasked || page->soft_masks.empty()) return nullptr;
  for (const XQSoftMaskMark& m : page->soft_masks) {
    if (m.visual == v) return m.owned && !m.shared ? &m : nullptr;
  }
  return nullptr;
}

std::vector<XQFormInlineImageMark>* xqPageFormInlineImages(XQPage* page) {
  return page ? &page->form_inline_images : nullptr;
}

std::span<const XQFormInlineImageMark> xqPageFormInlineImagesOf(XQPage* page, const XQVisual* form) {
  if (!page || !form || page->form_inline_images.empty() || form->type != XQ_VIS_GROUP ||
      reinterpret_cast<const XQGroupVisual*>(form)->kind != kXQGroupForm) {
    return {};
  }
  const auto& list = page->form_inline_images;
  const auto [from, to] = std::equal_range(list.begin(), list.end(), XQFormInlineImageMark{form->oid, 0, {}, 0},
                                           [](const auto& a, const auto& b) { return a.form < b.form; });
  return {from, to};
}

XQRect xqFormInlineImageBox(const XQFormInlineImageMark& mark, const XQVisual* form) {
  const float* g = reinterpret_cast<const XQGroupVisual*>(form)->matrix;
  const XQMatrix placed = xqMatrixConcat(xqMatrixFromArray(mark.inForm), xqMatrixFromArray(g));
  XQRect box{};
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    const XQPoint p = xqMatrixApply(placed, corners[i][0], corners[i][1]);
    box = i == 0 ? XQRect{p.y, p.x, p.y, p.x}
                 : XQRect{std::max(box.top, p.y), std::min(box.left, p.x), std::min(box.bottom, p.y),
                          std::max(box.right, p.x)};
  }
  return box;
}

XQParaStyleMarks* xqPageParaStyleMarks(XQPage* page) { return page ? &page->para_style_marks : nullptr; }

bool xqPageHasTextAttribMarks(const XQPage* page) { return page && page->text_attrib_marks; }
void xqPageSetTextAttribMarks(XQPage* page) {
  if (page) page->text_attrib_marks = true;
}

const std::vector<int32_t>& xqPageDeletedElements(const XQPage* page) {
  static const std::vector<int32_t> none;
  return page ? page->deleted : none;
}

void xqPageSetRulePoints(XQPage* page, const float* xy, int count) {
  if (!page) return;
  page->rule_points_read = 1;
  page->rule_points.assign(xy, xy + (xy && count > 0 ? 2 * size_t(count) : 0));
}

const float* xqPageRulePoints(XQPage* page, int* outCount) {
  if (outCount) *outCount = 0;
  if (!page || page->rule_points.empty()) return nullptr;
  if (outCount) *outCount = int(page->rule_points.size() / 2);
  return page->rule_points.data();
}

int xqPageGatherRulePoints(XQPage* page) {
  if (!page) return 0;
  if (page->rule_points_read) return int(page->rule_points.size() / 2);
  page->rule_points_read = 1;
  // Bounded by the visual count of the content already read in, and by a
  // cap on the segments kept: a page of hostile paths gives a long walk,
  // never a list that every later test must go through in full.
  constexpr size_t kMaxSegments = 10000;
  std::vector<float>& xy = page->rule_points;
  for (XQVisual* v = xqPageFirstVisual(page); v && xy.size() < 4 * kMaxSegments; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_PATH || v->hidden) continue;
    // A rule held as its rectangle is still the line it was drawn as.
    if (XQPoint a, b; xqPathRuleLine(v, &a, &b)) {
      xy.insert(xy.end(), {a.x, a.y, b.x, b.y});
      continue;
    }
    if (!xqPathIsStroked(v, 1)) continue;
    const auto* path = reinterpret_cast<const XQPathVisual*>(v);
    if (!path->ops || !path->points) continue;
    // A subpath of one move and one straight line is a drawn line.
    int32_t point = 0, start = -1, lines = 0;
    auto flush = [&]() {
      if (start >= 0 && lines == 1 && xy.size() < 4 * kMaxSegments) {
        const XQPoint& a = path->points[start];
        const XQPoint& b = path->points[start + 1];
        xy.insert(xy.end(), {a.x, a.y, b.x, b.y});
      }
      start = -1;
      lines = 0;
    };
    for (int32_t i = 0; i < path->opCount; ++i) {
      const uint8_t op = path->ops[i];
      if (op == kXQPathMove) {
        if (point >= path->pointCount) break;
        flush();
        start = point++;
      } else if (op == kXQPathLine) {
        if (point >= path->pointCount) break;
        if (start >= 0 && point == start + 1) ++lines;
        else lines = 2;  // a polyline, or a line without its move
        ++point;
      } else if (op == kXQPathCurve) {
        point += 3;
        lines = 2;
        if (point > path->pointCount) break;
      } else if (op == kXQPathClose) {
        ++point;  // the close holds the subpath's start
        flush();
      }
    }
    flush();
  }
  return int(xy.size() / 2);
}

void xqPageCancelRulePoint(XQPage* page, int index) {
  if (!page || index < 0 || size_t(index) >= page->rule_points.size() / 2) return;
  page->rule_points[2 * size_t(index)] = page->rule_points[2 * size_t(index) + 1] = -1000000.0f;
}

const std::vector<XQVisual*>& xqPageDeletedVisuals(const XQPage* page) {
  static const std::vector<XQVisual*> none;
  return page ? page->deleted_visuals : none;
}

int32_t xqPageChangeSerial(const XQPage* page) { return xqPageGetChanges(page); }

namespace {

XQRect ScaledAbout(const XQRect& r, float x0, float y0, float sx, float sy) {
  return XQRect{y0 + (r.top - y0) * sy, x0 + (r.left - x0) * sx, y0 + (r.bottom - y0) * sy,
                x0 + (r.right - x0) * sx};
}

XQRect ScaledAboutCentre(const XQRect& r, float sx, float sy) {
  return ScaledAbout(r, (r.left + r.right) / 2, (r.top + r.bottom) / 2, sx, sy);
}

XQRect ClippedTo(const XQRect& r, const XQRect& outer) {
  XQRect clipped;
  return Intersect(r, outer, clipped) ? clipped : outer;
}

}  // namespace

int xqPageResize(XQPage* page, XQSelect* selection, float sx, float sy, int mode, const XQRect* rect, int flags) {
  if (!page) return 0;
  const bool scales = mode == 0 || mode == 1;
  // A scale that would fold, empty or blow up the page is refused before
  // anything changes.
  if (scales && !(sx > 0.001f && sy > 0.001f && sx < 1000.0f && sy < 1000.0f)) {
    YZV_REPORT(19, "Resize scale out of range");
    return 19;
  }
  if (mode == 2 && !rect) {
    YZV_REPORT(19, "Resize needs a rectangle");
    return 19;
  }
  if (mode < 0 || mode > 2) {
    YZV_REPORT(19, "No such resize mode");
    return 19;
  }
  XQRect media = page->media, crop = page->crop, bleed = page->bleed, trim = page->trim;
  if (mode == 0) {
    const float x0 = media.left, y0 = media.bottom;
    media = ScaledAbout(media, x0, y0, sx, sy);
    crop = ScaledAbout(crop, x0, y0, sx, sy);
    bleed = ScaledAbout(bleed, x0, y0, sx, sy);
    trim = ScaledAbout(trim, x0, y0, sx, sy);
    if (selection) {
      XQMatrix m;
      m.a = sx;
      m.d = sy;
      m.e = x0 * (1 - sx);
      m.f = y0 * (1 - sy);
      if (int status = xqSelectTransform(selection, &m, page, "Resize")) return status;
    }
  } else {
    if (mode == 1) {
      media = ScaledAboutCentre(media, sx, sy);
      crop = ScaledAboutCentre(crop, sx, sy);
    } else {
      media = XQRect{std::max(rect->top, rect->bottom), std::min(rect->left, rect->right),
                     std::min(rect->top, rect->bottom), std::max(rect->left, rect->right)};
      crop = ClippedTo(crop, media);
    }
    bleed = ClippedTo(bleed, crop);
    trim = ClippedTo(trim, crop);
  }
  page->media = media;
  page->display = media;  // a resized page is mapped afresh
  page->display_kept = 0;
  page->crop = crop;
  page->bleed = bleed;
  page->trim = trim;
  xqPageWriteBox(page, "MediaBox", &media);
  xqPageWriteBox(page, "CropBox", &crop);
  xqPageWriteBox(page, "BleedBox", &bleed);
  xqPageWriteBox(page, "TrimBox", &trim);
  SetTransform(page);
  if (flags & 1) xqPageNextSerial(page);
  return 0;
}

namespace {

// What a commit changes of a page whose edits it writes: its dictionary's
// content and resources, its marks and the numbers its records keep of the
// content's elements, with the lines' redraw flags. Taken before a commit
// for a drawing and put back after it.
class WrittenState {
public:
  explicit WrittenState(XQPage* page) : page_(page) {
    p_.dict = page->dict;
    EachField(p_, page, [](auto& kept, auto& live) { kept = live; });
    left_behind_ = xqDocTakeLeftBehind(page->doc);
    xqDocNoteLeftBehind(page->doc, left_behind_);
    std::vector<XQVisual*> stack;
    for (XQVisual* v = page->head.next; v; v = v->next) stack.push_back(v);
    for (XQVisual* v : page->deleted_visuals) stack.push_back(v);
    for (XQVisual* v : page->galleys) stack.push_back(v);
    size_t seen = 0;
    while (!stack.empty() && ++seen < 50000000) {
      XQVisual* v = stack.back();
      stack.pop_back();
      Take(v);
      if (v->type == XQ_VIS_GROUP || v->type == XQ_VIS_TEXT_GALLEY) {
        for (XQVisual* c = reinterpret_cast<XQGroupVisual*>(v)->firstChild; c; c = c->next) stack.push_back(c);
      }
    }
    for (XQVisual* v : page->galleys) {
      XQGalley* g = xqTLGalleyOf(v);
      if (!g) continue;
      // A galley's record says where its frame stands as last written: the
      // commit writes it anew, or makes it for a galley that had none.
      const bool held = g->galleyDict && xqObjIsKind(g->galleyDict, 1);
      galley_dicts_.push_back({g, g->galleyDict, held ? xqDictCloneAnon(page->doc, g->galleyDict) : nullptr});
      int walked = 0;
      for (XQTextLine* l = g->firstLine;
           l && l->galley == &g->group.header && walked < kXQMaxGalleyLines; l = l->next, ++walked) {
        lines_.push_back({l, l->changed, l->moved});
      }
    }
  }
  WrittenState(const WrittenState&) = delete;
  WrittenState& operator=(const WrittenState&) = delete;
  ~WrittenState() {
    XQPage* page = page_;
    page->dict = p_.dict;
    // Numbers the commit left to be read later are not wanted.
    if (XQPageSettleFn fn = page->settle_fn) {
      void* data = page->settle_data;
      page->settle_fn = nullptr;
      page->settle_data = nullptr;
      fn(page, data, false);
    }
    EachField(p_, page, [](auto& kept, auto& live) { live = std::move(kept); });
    for (const Numbers& n : numbers_) {
      n.v->contentIndex = n.index;
      if (n.v->type == XQ_VIS_TEXT) {
        reinterpret_cast<XQTextVisual*>(n.v)->endId = n.end;
        reinterpret_cast<XQTextVisual*>(n.v)->pieceElements = n.pieces;
      }
    }
    for (const Placed& g : groups_) {
      g.group->form = g.form;
      std::copy(g.placed, g.placed + 6, g.group->placed);
    }
    for (const LineFlags& l : lines_) {
      l.line->changed = l.changed;
      l.line->moved = l.moved;
    }
    for (const GalleyDict& d : galley_dicts_) {
      if (d.entries) {
        xqDictClear(d.dict);
        xqDictCopyAll(d.dict, d.entries);
        continue;
      }
      SDF::Obj* made = d.galley->galleyDict;
      if (!made || made == d.dict) continue;
      // Made for the drawing: it leaves the document's galley records.
      if (SDF::Obj* records = xqStyleCategory(page->doc, "Galley")) {
        for (int i = xqArraySize(records); i-- > 0;) {
          if (xqObjDirect(xqArrayGet(records, i)) == xqObjDirect(made)) xqArrayRemoveAt(records, i);
        }
        xqDocForgetGalleyIds(page->doc);
      }
      d.galley->galleyDict = d.dict;
    }
    // What the commit noted for the save goes: the save's own commit notes
    // what still holds then.
    xqDocTakeLeftBehind(page->doc);
    xqDocNoteLeftBehind(page->doc, left_behind_);
  }

private:
  struct Numbers {
    XQVisual* v;
    int32_t index;
    int32_t end;
    const int32_t* pieces;
  };
  struct Placed {
    XQGroupVisual* group;
    SDF::Obj* form;
    float placed[6];
  };
  struct LineFlags {
    XQTextLine* line;
    uint8_t changed, moved;
  };
  struct GalleyDict {
    XQGalley* galley;
    SDF::Obj* dict;     // its record before the commit
    SDF::Obj* entries;  // a copy of that record's entries, when it was one
  };
  void Take(XQVisual* v) {
    const auto* t = v->type == XQ_VIS_TEXT ? reinterpret_cast<XQTextVisual*>(v) : nullptr;
    numbers_.push_back({v, v->contentIndex, t ? t->endId : -1, t ? t->pieceElements : nullptr});
    if (v->type == XQ_VIS_GROUP || v->type == XQ_VIS_TEXT_GALLEY) {
      auto* g = reinterpret_cast<XQGroupVisual*>(v);
      Placed p{g, g->form, {}};
      std::copy(g->placed, g->placed + 6, p.placed);
      groups_.push_back(p);
    }
  }
  // The page's own, as the commit found them.
  struct Fields {
    SDF::Obj* dict = nullptr;
    int32_t changes = 0;
    uint32_t content_writes = 0;
    bool given_back = false;
    int32_t last_element = -1;
    uint8_t loaded = 0;
    uint8_t editable = 1;
    std::vector<int32_t> deleted;
    std::vector<XQVisual*> deleted_visuals;
    std::map<XQVisual*, std::vector<int32_t>> form_removed;
    std::vector<XQVisual*> modified;
    ModifiedSlots modified_set;
    size_t modified_gone = 0;
    std::vector<std::pair<int32_t, std::string>> decoration_elements;
    std::vector<XQInlineImageMark> inline_images;
    std::vector<XQFormInlineImageMark> form_inline_images;
    std::vector<XQSoftMaskMark> soft_masks;
    std::vector<XQShadingMark> shadings;
    XQParaStyleMarks para_style_marks;
    bool text_attrib_marks = false;
    std::shared_ptr<void> content_tape;
    std::shared_ptr<void> content_shape;
  };  // Each of the page's own that a commit changes, beside its kept value;
  // its dictionary apart, which goes back first.
  template <class F>
  static void EachField(Fields& kept, XQPage* page, F&& f) {
    f(kept.changes, page->changes);
    f(kept.content_writes, page->content_writes);
    f(kept.given_back, page->given_back);
    f(kept.last_element, page->last_element);
    f(kept.loaded, page->loaded);
    f(kept.editable, page->editable);
    f(kept.deleted, page->deleted);
    f(kept.deleted_visuals, page->deleted_visuals);
    f(kept.form_removed, page->form_removed);
    f(kept.modified, page->modified);
    f(kept.modified_set, page->modified_set);
    f(kept.modified_gone, page->modified_gone);
    f(kept.decoration_elements, page->decoration_elements);
    f(kept.inline_images, page->inline_images);
    f(kept.form_inline_images, page->form_inline_images);
    f(kept.soft_masks, page->soft_masks);
    f(kept.shadings, page->shadings);
    f(kept.para_style_marks, page->para_style_marks);
    f(kept.text_attrib_marks, page->text_attrib_marks);
    f(kept.content_tape, page->content_tape);
    f(kept.content_shape, page->content_shape);
  }

  XQPage* page_;
  Fields p_;
  std::string left_behind_;
  std::vector<Numbers> numbers_;
  std::vector<Placed> groups_;
  std::vector<LineFlags> lines_;
  std::vector<GalleyDict> galley_dicts_;
};

}  // namespace

int xqPageDrawEdited(XQPage* page, int (*draw)(void* data), void* data, int* drawn) {
  if (drawn) *drawn = 0;
  if (!page || !draw) return 0;
  xqPageSettle(page);
  if (!page->editable) {
    // Never written, as a commit would lose what was not read: the only
    // edits such a page takes are what was hidden or shown on it, which
    // the drawing of its content cannot leave out. Nothing is drawn, so
    // that the caller draws the page as it stands and says what it lacks;
    // the page keeps its marks for the save to name.
    if (!xqPageHidingPending(page)) {
      const int answer = draw(data);
      if (drawn) *drawn = answer;
      return 0;
    }
    YZV_REPORT(14, "The page's content could not be read in full");
    return 14;
  }
  // Drawings over columns of vertical writing go where their glyphs went
  // now, as at the end of a command, and not in the copy's commit: what
  // they did there would be put back with the page's numbers, the drawing
  // moved and its mark gone.
  xqPageFollowColumnMarks(page);
  if (!page->dict) {
    const int answer = draw(data);
    if (drawn) *drawn = answer;
    return 0;
  }
  SDF::Obj* copy = xqDictCloneAnon(page->doc, page->dict);
  if (!copy) {
    // Not written for a drawing: the caller draws the page as it stands.
    YZV_REPORT(4, "Out of memory (%s)", "xqPageDrawEdited");
    return 4;
  }
  // Its resources too, and their paragraph styles, when other objects
  // may share them: the commit names its styles and fonts in them.
  auto own = [&](SDF::Obj* holder, const char* key) {
    SDF::Obj* value = xqDictFind(holder, key);
    if (!value || !xqObjIsIndirect(value) || !xqObjIsKind(value, 1)) return value;
    SDF::Obj* clone = xqDictCloneAnon(page->doc, value);
    if (!clone) return value;
    xqDictPut(holder, key, clone);
    return clone;
  };
  if (!xqDictFind(copy, "Resources")) {
    // Inherited: the copy takes its own, as a commit gives the page.
    SDF::Obj* inherited = xqPageGetAttr(page, "Resources");
    SDF::Obj* mine = inherited && xqObjIsKind(inherited, 1) ? xqDictCloneAnon(page->doc, inherited) : nullptr;
    if (mine) xqDictPut(copy, "Resources", mine);
  }
  if (SDF::Obj* resources = own(copy, "Resources")) own(resources, "Para");
  WrittenState before(page);
  page->dict = copy;
  if (const int status = xqPageCommit(page)) return status;
  const int answer = draw(data);
  if (drawn) *drawn = answer;
  return 0;
}

}  // namespace kyv::Qestra

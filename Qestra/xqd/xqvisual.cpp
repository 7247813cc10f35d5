/*
 * Builds and maintains the tree of visuals on a page: it takes their records from a chain, links
 * them in and out, and gives them the numbers they are looked up by. Siblings are joined through
 * next and prev, group points at the group that holds a visual, and a first child's prev is that
 * group itself; the link routines depend on this shape to tell a sibling from a parent. Link
 * changes also move the page's tail and advance a serial that shows the structure has changed.
 * Lookups by OID number the page first if it was not numbered yet, and the base 62 strings carry a
 * page index and an OID outside the tree.
 */
#include "Qestra/xqd/xqvisual.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Log.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"

namespace kyv::Qestra {
namespace {

bool IsGroup(const XQVisual* v) { return v && v->type == XQ_VIS_GROUP; }

// Null for a null visual and for one that is no group, so walks can ask it of whatever they stand
// on. The cast needs header to stay the first member of XQGroupVisual.
XQVisual* FirstChild(const XQVisual* v) {
  return IsGroup(v) ? reinterpret_cast<const XQGroupVisual*>(v)->firstChild : nullptr;
}

XQVisual* LastOfChain(XQVisual* v) {
  while (v && v->next) v = v->next;
  return v;
}

// Each thread counts its own link changes, so two readings compare only when taken on the same
// thread. The count wraps, so test readings for being different, not for being greater.
thread_local uint32_t g_structure_serial = 0;
void Bump() { ++g_structure_serial; }

bool IsTextGroup(const XQVisual* v) {
  return IsGroup(v) && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupText;
}

// Visuals that keep their OID once given.
bool KeepsOid(const XQVisual* v) {
  return v->type == XQ_VIS_PATH || v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE || IsTextGroup(v);
}

constexpr char kBase62[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Gives 0 to 61 in the order of kBase62, and -1 for other characters, the dash between the two
// halves included. The two must change together.
int Digit62(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return 26 + (c - 'a');
  if (c >= '0' && c <= '9') return 52 + (c - '0');
  return -1;
}

// Writes no terminator and returns the place after the last digit, so that the caller can go on
// from there. The loop runs at least once, so 0 is written as "A".
char* Write62(char* out, uint32_t value) {
  char digits[8];
  int n = 0;
  do {
    // Remainders come lowest digit first, so they are held and then copied out backwards: 125
    // gives 1, then 2, and is written "CB". A 32-bit value needs at most six of the eight places.
    digits[n++] = kBase62[value % 62];
    value /= 62;
  } while (value && n < 8);
  while (n) *out++ = digits[--n];
  return out;
}

// At most six digits, each in the alphabet, fitting in 32 bits.
bool Read62(const char* begin, const char* end, uint64_t limit, uint64_t* out) {
  // Six digits stay below 62 to the sixth power, about 5.7e10, so the 64-bit sum cannot overflow
  // before it is held against the limit.
  if (end - begin > 6) return false;
  uint64_t value = 0;
  for (const char* at = begin; at < end; ++at) {
    const int d = Digit62(*at);
    if (d < 0) return false;
    value = value * 62 + uint64_t(d);
  }
  if (value > limit) return false;
  *out = value;
  return true;
}

}  // namespace

uint32_t xqStructureSerial() { return g_structure_serial; }

// Must list each type that can be created: 0 means no layout is known, and xqVisCreate then
// returns null without touching the pool.
size_t xqVisRecordSize(int requested_type) {
  switch (requested_type) {
    case XQ_VIS_TEXT: return sizeof(XQTextVisual);
    case XQ_VIS_PATH: return sizeof(XQPathVisual);
    case XQ_VIS_IMAGE:
    case XQ_VIS_INLINE_IMAGE: return sizeof(XQImageVisual);
    case XQ_VIS_FORM_START:
    case XQ_VIS_GROUP:
    case XQ_VIS_TEXT_GALLEY:
    case XQ_VIS_INTERACTIVE_FORM: return sizeof(XQGroupVisual);
    case XQ_VIS_FORM_END:
    case XQ_VIS_BDC:
    case XQ_VIS_BMC:
    case XQ_VIS_MP:
    case XQ_VIS_DP:
    case XQ_VIS_EMC:
    case XQ_VIS_GSAVE:
    case XQ_VIS_GRESTORE: return sizeof(XQVisual);
    default: return 0;
  }
}

namespace {

// A piece of the pool on an 8-byte boundary, with room to move up to one.
inline void* AlignedPiece(yzvChain* pool, size_t size, const char* file, int line) {
  // The chain aligns to 4 bytes, so a block is either right or 4 bytes short, and 4 spare bytes
  // are enough. A block ending in 0x14 has misalign 4 and moves up to 0x18. The result may thus
  // differ from the address the chain gave.
  auto* block = static_cast<unsigned char*>(yzvChainAllocInline(pool, size + 4, file, line));
  if (!block) return nullptr;
  const uintptr_t misalign = reinterpret_cast<uintptr_t>(block) & 7u;
  return misalign ? block + (8 - misalign) : block;
}

}  // namespace

void* xqChainAlloc(yzvChain* pool, size_t size, const char* file, int line) {
  return AlignedPiece(pool, size, file, line);
}

void* xqChainCopy(yzvChain* pool, const void* source, size_t size) {
  void* block = xqChainAlloc(pool, size, __FILE__, __LINE__);
  // With size 0 the source is not read, so it may be null.
  if (block && size) std::memcpy(block, source, size);
  return block;
}

XQVisual* xqVisCreate(yzvChain* pool, int requested_type, uint32_t mc_props) {
  const size_t size = xqVisRecordSize(requested_type);
  if (size == 0) return nullptr;
  void* block = AlignedPiece(pool, size, __FILE__, __LINE__);
  if (!block) return nullptr;
  std::memset(block, 0, size);
  auto* v = static_cast<XQVisual*>(block);
  // The record's size comes from the requested type, but the stored type becomes XQ_VIS_GROUP, so
  // that IsGroup holds for these too. The group's kind is left 0 for the caller to set.
  const bool group = requested_type == XQ_VIS_FORM_START || requested_type == XQ_VIS_TEXT_GALLEY ||
                     requested_type == XQ_VIS_INTERACTIVE_FORM;
  v->type = uint8_t(group ? XQ_VIS_GROUP : requested_type);
  // These are the fields for which the zero fill is no neutral start: opacity 0 would be
  // invisible, and 0 could be taken for a real index.
  v->opacity = 1.0f;
  v->extGStateTop = -1;
  v->mcProps = mc_props;
  v->contentIndex = -1;
  v->orderIndex = -1;
  return v;
}

const char* xqVisTypeName(const XQVisual* visual) {
  if (!visual) return "(null)";
  switch (visual->type) {
    case XQ_VIS_TEXT: return "Text";
    case XQ_VIS_PATH: return "Path";
    case XQ_VIS_IMAGE: return "Image";
    case XQ_VIS_INLINE_IMAGE: return "InlineImage";
    case XQ_VIS_FORM_START: return "FormStart";
    case XQ_VIS_FORM_END: return "FormEnd";
    case XQ_VIS_BDC: return "BDC";
    case XQ_VIS_BMC: return "BMC";
    case XQ_VIS_MP: return "MP";
    case XQ_VIS_DP: return "DP";
    case XQ_VIS_EMC: return "EMC";
    case XQ_VIS_GROUP: return "Group";
    case XQ_VIS_TEXT_GALLEY: return "TextGalley";
    case XQ_VIS_INTERACTIVE_FORM: return "Interactive Form";
    case XQ_VIS_GSAVE: return "GSave";
    case XQ_VIS_GRESTORE: return "GRestore";
    default: return "Unknown";
  }
}

// v must already be out of any chain: its links are overwritten here without mending its old
// neighbours. Without an anchor nothing is linked, and only v's prev is cleared.
void xqVisInsertAfter(XQPage* page, XQVisual* anchor, XQVisual* v) {
  if (!page) return;
  if (!anchor) {
    if (v) v->prev = nullptr;
    return;
  }
  // A null v ends the chain at anchor, which at the top level becomes the page's tail.
  if (!v) {
    anchor->next = nullptr;
    if (!anchor->group) xqPageSetTail(page, anchor);
    return;
  }
  XQVisual* old = anchor->next;
  v->prev = anchor;
  // v joins the anchor's own level, so after a group it is linked beside that group and not inside
  // it.
  v->group = anchor->group;
  anchor->next = v;
  v->next = old;
  if (old) old->prev = v;
  Bump();
  if (!anchor->group && xqPageGetTail(page) == anchor) xqPageSetTail(page, v);
}

void xqVisSpliceAfter(XQPage* page, XQVisual* anchor, XQVisual* first, XQVisual* last) {
  if (!page || !anchor || !first) return;
  // Without last only first goes in, and whatever was chained after it is dropped from the run.
  if (!last || first == last) {
    first->next = nullptr;
    xqVisInsertAfter(page, anchor, first);
    return;
  }
  XQVisual* old = anchor->next;
  XQVisual* prev = anchor;
  // Only the run's own members need a new group; their children still point at the same parents.
  // The walk also stops where the chain ends, so prev is the true end of the run even if last is
  // not on it.
  for (XQVisual* v = first;; v = v->next) {
    v->prev = prev;
    v->group = anchor->group;
    prev = v;
    if (v == last || !v->next) break;
  }
  anchor->next = first;
  prev->next = old;
  if (old) old->prev = prev;
  Bump();
  if (!anchor->group && xqPageGetTail(page) == anchor) xqPageSetTail(page, prev);
}

namespace {

// The links about the run first..end, which now stands where v stood.
void TakePlaceOf(XQPage* page, XQVisual* v, XQVisual* first, XQVisual* end) {
  // Both neighbours are read before anything is written, as the links cleared at the end are the
  // only way to them.
  XQVisual* prev = v->prev;
  XQVisual* old = v->next;
  end->next = old;
  if (old) old->prev = end;
  // prev is either the sibling before v or, for a first child, the group that holds it. Only in
  // the second case does the group's firstChild lead to v and need changing instead of a next
  // link.
  if (IsGroup(prev) && FirstChild(prev) == v) {
    auto* group = reinterpret_cast<XQGroupVisual*>(prev);
    group->firstChild = first;
    if (group->kind != kXQGroupForm) {
      // A group stands where its first child was read; a form stands where
      // it is drawn, at its own level.
      prev->contentIndex = first->contentIndex;
      prev->orderIndex = first->orderIndex;
    }
  } else {
    prev->next = first;
  }
  // The tail follows the run at the top level; within a group it steps
  // back to what stood before v, as the unlink left it.
  if (xqPageGetTail(page) == v) xqPageSetTail(page, v->group ? prev : end);
  v->next = v->prev = v->group = nullptr;
  Bump();
}

}  // namespace

void xqVisReplaceByRun(XQPage* page, XQVisual* v, XQVisual* first, XQVisual* last) {
  if (!page || !v || !v->prev || !first) return;
  if (!last) last = first;
  // Starting from v's prev gives first the right back link in either case, sibling or parent,
  // before TakePlaceOf joins the outer ends.
  XQVisual* end = v->prev;
  for (XQVisual* c = first;; c = c->next) {
    c->prev = end;
    c->group = v->group;
    end = c;
    if (c == last || !c->next) break;
  }
  TakePlaceOf(page, v, first, end);
}

void xqVisReplaceByLinkedRun(XQPage* page, XQVisual* v, XQVisual* first, XQVisual* last) {
  if (!page || !v || !v->prev || !first) return;
  TakePlaceOf(page, v, first, last ? last : first);
}

XQVisual* xqVisLastChild(XQGroupVisual* group) {
  if (!group || !group->firstChild) return nullptr;
  // A hint still in the group's chain saves the walk from the first child.
  XQVisual* from = group->lastHint && group->lastHint->group == &group->header ? group->lastHint : group->firstChild;
  // The hint need not be last any more, since siblings may have been linked after it, so the walk
  // goes on from there. Unlinking clears a visual's group, which is how a hint that has left the
  // group is told.
  return LastOfChain(from);
}

void xqVisAppendChild(XQGroupVisual* group, XQVisual* v) {
  if (!group || !v) return;
  XQVisual* last = xqVisLastChild(group);
  group->lastHint = v;
  v->group = &group->header;
  v->next = nullptr;
  if (last) {
    last->next = v;
    v->prev = last;
  } else {
    group->firstChild = v;
    // The first child points back at its group. xqVisUnlink and TakePlaceOf recognise a first
    // child by this, and xqVisUnlink does nothing for a visual with a null prev.
    v->prev = &group->header;
  }
  Bump();
}

void xqVisUnlink(XQPage* page, XQVisual* v) {
  // A visual without a prev is detached or heads its chain, and is left as it is.
  if (!v || !v->prev) return;
  XQVisual* prev = v->prev;
  XQVisual* next = v->next;
  if (IsGroup(prev) && FirstChild(prev) == v) {
    auto* group = reinterpret_cast<XQGroupVisual*>(prev);
    group->firstChild = next;
    if (next && group->kind != kXQGroupForm) {
      // A group stands where its first child was read; a form stands where
      // it is drawn, at its own level.
      prev->contentIndex = next->contentIndex;
      prev->orderIndex = next->orderIndex;
    }
  } else {
    prev->next = next;
  }
  // When v was a first child, prev is the group, so the sibling that moves up gets the back link a
  // first child must have.
  if (next) next->prev = prev;
  if (page && xqPageGetTail(page) == v) xqPageSetTail(page, prev);
  v->next = v->prev = v->group = nullptr;
  Bump();
}

uint32_t xqVisNumberChain(XQPage* page, XQVisual* first, uint32_t count) {
  // Groups nest as deep as the file's q and BDC nesting: an explicit
  // stack keeps the walk off the call stack.
  std::vector<XQVisual*> stack;
  // Taken from the counter a block at a time, without a call for each of
  // a page's thousands of glyphs; what the walk leaves of its last block
  // goes back, so that numbers run on as if taken one by one.
  constexpr uint32_t kBlock = 4096;
  // Being equal, they make the first visual that needs a number fetch a block; a chain that needs
  // none takes none.
  uint32_t next = 0, end = 0;
  bool numbered = true;  // false without a context, which numbers with 0
  XQVisual* v = first;
  while (v || !stack.empty()) {
    if (!v) {
      v = stack.back()->next;
      stack.pop_back();
      continue;
    }
    // A text group that has its number is stepped over whole, so its children keep theirs as well.
    // Visuals skipped here are not counted.
    if (v->type == XQ_VIS_NONE || (KeepsOid(v) && v->oid != 0)) {
      v = v->next;
      continue;
    }
    if (numbered && next == end) {
      // A first number of 0 means there are none to be had; from then on visuals are given 0,
      // which stands for no OID, though they still count.
      next = xqPageTakeObjectIds(page, kBlock);
      end = next + kBlock;
      numbered = next != 0;
    }
    v->oid = numbered ? next++ : 0;
    ++count;
    if (IsGroup(v) && FirstChild(v)) {
      stack.push_back(v);
      v = FirstChild(v);
      continue;
    }
    v = v->next;
  }
  // If the block began at 1 and three visuals were numbered, next is 4 and end is 4097, so 4 to
  // 4096 go back.
  if (numbered) xqPageGiveBackObjectIds(page, next, end);
  return count;
}

uint32_t xqPageNumberVisuals(XQPage* page) {
  if (!page) return 1;
  // The inline images a form's content draws are kept under the form's
  // number: numbered anew, the form takes its images' marks with it, or
  // they were no longer found for it.
  std::vector<std::pair<XQVisual*, uint32_t>> forms;
  std::vector<XQFormInlineImageMark>* marks = xqPageFormInlineImages(page);
  if (marks && !marks->empty()) {
    std::vector<XQVisual*> stack;
    for (XQVisual* v = xqPageFirstVisual(page); v || !stack.empty();) {
      if (!v) {
        v = stack.back()->next;
        stack.pop_back();
        continue;
      }
      // The old numbers must be gathered before xqVisNumberChain runs, as it overwrites them.
      if (IsGroup(v) && reinterpret_cast<XQGroupVisual*>(v)->kind == kXQGroupForm) forms.emplace_back(v, v->oid);
      if (IsGroup(v) && FirstChild(v)) {
        stack.push_back(v);
        v = FirstChild(v);
        continue;
      }
      v = v->next;
    }
  }
  // The count starts at 1, so the result is one more than the visuals numbered, which agrees with
  // the 1 returned for no page.
  const uint32_t count = xqVisNumberChain(page, xqPageFirstVisual(page), 1);
  if (!forms.empty()) {
    std::vector<std::pair<uint32_t, uint32_t>> moved;  // (was, now)
    for (const auto& [v, was] : forms) {
      if (was != 0 && v->oid != was) moved.emplace_back(was, v->oid);
    }
    std::sort(moved.begin(), moved.end());
    for (XQFormInlineImageMark& m : *marks) {
      // The pair with 0 sorts before any pair of the same old number, so the search lands on it:
      // with (7, 12) in moved, a mark for form 7 looks for (7, 0) and becomes 12. Each mark is
      // looked up once, so if 12 has itself become 15, the mark just set to 12 stays there.
      const auto at = std::lower_bound(moved.begin(), moved.end(), std::make_pair(m.form, uint32_t(0)));
      if (at != moved.end() && at->first == m.form) m.form = at->second;
    }
    // The new numbers may have upset the order by form. The stable sort restores it and leaves the
    // marks of one form in the order they had.
    std::stable_sort(marks->begin(), marks->end(), [](const auto& a, const auto& b) { return a.form < b.form; });
  }
  xqPageSetNumbered(page, true);
  return count;
}

uint32_t xqVisGetOID(XQPage* page, XQVisual* v) {
  if (page && !xqPageIsNumbered(page)) xqPageNumberVisuals(page);
  if (!v) return 0;
  // A text visual is not given a number here: it returns what the numbering walk left it, which
  // may be 0.
  if (v->type != XQ_VIS_TEXT && v->oid == 0) {
    v->oid = xqPageNextObjectId(page);
    yzvTrace(__FILE__, __LINE__, __func__, "Giving OID %3d -> %s", int(v->oid), xqVisTypeName(v));
  }
  return v->oid;
}

XQVisual* xqVisFindByOIDInChain(XQPage* page, XQVisual* first, uint32_t oid) {
  if (page && !xqPageIsNumbered(page)) xqPageNumberVisuals(page);
  std::vector<XQVisual*> stack;
  XQVisual* v = first;
  while (v || !stack.empty()) {
    if (!v) {
      v = stack.back()->next;
      stack.pop_back();
      continue;
    }
    // Visuals linked in after the page was numbered still have 0. They get their number as the
    // search passes them, so a search can change the records it visits.
    if (v->type != XQ_VIS_NONE && v->type != XQ_VIS_TEXT && v->oid == 0) v->oid = xqPageNextObjectId(page);
    if (v->oid == oid && v->type != XQ_VIS_NONE) return v;
    // A text group can itself be found, but its children are not searched.
    if (IsGroup(v) && !IsTextGroup(v) && FirstChild(v)) {
      stack.push_back(v);
      v = FirstChild(v);
      continue;
    }
    v = v->next;
  }
  return nullptr;
}

XQVisual* xqPageFindVisualByOID(XQPage* page, uint32_t oid) {
  if (!page) return nullptr;
  XQVisual* first = xqPageFirstVisual(page);
  if (!first) return nullptr;
  return xqVisFindByOIDInChain(page, first, oid);
}

// Six digits, the dash, six digits and the terminator take 14 characters at most. Page index 0
// with OID 125 gives "A-CB".
char* xqVisOIDString(char* buffer, XQPage* page, XQVisual* v) {
  if (!buffer) return nullptr;
  buffer[0] = 0;
  if (!v) return buffer;
  if (v->oid == 0) {
    std::strcpy(buffer, "|");
    return buffer;
  }
  // A negative index is written as page 0, as the digits are made from an unsigned value.
  const int index = std::max(xqPageGetIndex(page), 0);
  char* at = Write62(buffer, uint32_t(index));
  *at++ = '-';
  at = Write62(at, v->oid);
  *at = 0;
  return buffer;
}

int xqVisParseOIDString(const char* text, int* page, uint32_t* oid) {
  if (!text) {
    YZV_REPORT(10, "Missing arguments");
    return 10;
  }
  // Cutting the text at 99 characters cannot turn a bad string into a good one, since a half of
  // more than six digits is still too long after the cut.
  char copy[100];
  std::snprintf(copy, sizeof(copy), "%s", text);
  const char* dash = std::strchr(copy, '-');
  uint64_t page_value = 0, oid_value = 0;
  // The first dash divides the halves; a second one falls into the OID half and fails there as no
  // digit. The page is held to the int range because it is handed back as an int.
  if (!dash || !Read62(copy, dash, uint64_t(INT32_MAX), &page_value) ||
      !Read62(dash + 1, copy + std::strlen(copy), uint64_t(UINT32_MAX), &oid_value)) {
    YZV_REPORT(36, "Encoded OID string (%s)", copy);
    return 36;
  }
  // Both halves have been read by now, so a failure leaves the caller's values untouched. Either
  // pointer may be null. "A-CB" gives page 0 and OID 2 * 62 + 1 = 125.
  if (page) *page = int(page_value);
  if (oid) *oid = uint32_t(oid_value);
  yzvErrorClear();
  return 0;
}

XQVisual* xqVisNext(const XQVisual* v) { return v ? v->next : nullptr; }

// Needs no stack, as the group links lead back up. It does not stop at the visual a walk began
// with: after a group's last child it goes on to what follows the group, so a walk of one subtree
// must check its own end.
XQVisual* xqVisNextInOrder(XQVisual* v) {
  if (!v) return nullptr;
  if (XQVisual* child = FirstChild(v)) return child;
  for (XQVisual* at = v; at; at = at->group) {
    if (at->next) return at->next;
  }
  return nullptr;
}

int xqVisGetType(const XQVisual* v) { return v ? v->type : 0; }
int xqVisKind(const XQVisual* v) { return xqVisGetType(v); }
XQRect xqVisGetBBox(const XQVisual* v) { return v ? v->bbox : XQRect{}; }
XQRect xqVisBox(const XQVisual* v) { return xqVisGetBBox(v); }

int xqTextCount(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_TEXT) return 0;
  const auto* text = reinterpret_cast<const XQTextVisual*>(v);
  return text->string ? text->string->length : 0;
}

XQVisual* xqVisPrevSibling(const XQVisual* v) {
  if (!v) return nullptr;
  XQVisual* at = v->prev;
  // A group before this one (not the group that holds it) ends with its
  // last leaf; depth is bounded by the links themselves.
  if (at && at->type == XQ_VIS_GROUP && v->group != at) {
    // Goes down through last children until one has none of its own. An empty group is returned
    // itself, and a first child gets its holding group, which the test above keeps from being
    // entered.
    while (XQVisual* child = FirstChild(at)) {
      while (child->next) child = child->next;
      at = child;
    }
  }
  return at;
}

SDF::Obj* xqVisGetDict(const XQVisual* v) { return v ? v->dict : nullptr; }

void xqVisGetQuad(const XQVisual* v, XQPoint quad[4]) {
  static constexpr XQPoint kUnit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) quad[i] = v ? v->quad[i] : kUnit[i];
}

int xqVisGetSeq(const XQVisual* v) { return v ? v->seq : 0; }
void xqVisSetSeq(XQVisual* v, int seq) {
  if (v) v->seq = int16_t(seq);
}

int xqPageNumberSeq(XQPage* page) {
  int seq = 1;
  // Groups take a number too, before their children. A page without visuals returns 1.
  for (XQVisual* v = xqPageHead(page); v; v = xqVisNextInOrder(v)) v->seq = int16_t(seq++);
  return seq;
}

void xqPageClearSeq(XQPage* page) {
  for (XQVisual* v = xqPageHead(page); v; v = xqVisNextInOrder(v)) v->seq = -1;
}

}  // namespace kyv::Qestra

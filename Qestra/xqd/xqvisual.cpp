#include "Qestra/xqd/xqvisual.h"

#include <cstdlib>
#include <cstring>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"

namespace kyv::Qestra {
namespace {

bool IsGroup(const XQVisual* v) { return v && v->type == XQ_VIS_GROUP; }

XQVisual* FirstChild(const XQVisual* v) {
  return IsGroup(v) ? reinterpret_cast<const XQGroupVisual*>(v)->firstChild : nullptr;
}

XQVisual* LastOfChain(XQVisual* v) {
  while (v && v->next) v = v->next;
  return v;
}

}  // namespace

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

void* xqChainAlloc(yzvChain* pool, size_t size, const char* file, int line) {
  auto* block = static_cast<unsigned char*>(yzvChainAllocr(pool, size + 4, file, line));
  if (!block) return nullptr;
  const uintptr_t misalign = reinterpret_cast<uintptr_t>(block) & 7u;
  return misalign ? block + (8 - misalign) : block;
}

void* xqChainCopy(yzvChain* pool, const void* source, size_t size) {
  void* block = xqChainAlloc(pool, size, __FILE__, __LINE__);
  if (block && size) std::memcpy(block, source, size);
  return block;
}

XQVisual* xqVisCreate(yzvChain* pool, int requested_type, uint32_t mc_props) {
  const size_t size = xqVisRecordSize(requested_type);
  if (size == 0) return nullptr;
  void* block = xqChainAlloc(pool, size, __FILE__, __LINE__);
  if (!block) return nullptr;
  std::memset(block, 0, size);
  auto* v = static_cast<XQVisual*>(block);
  const bool group = requested_type == XQ_VIS_FORM_START || requested_type == XQ_VIS_TEXT_GALLEY ||
                     requested_type == XQ_VIS_INTERACTIVE_FORM;
  v->type = uint8_t(group ? XQ_VIS_GROUP : requested_type);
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

void xqVisInsertAfter(XQPage* page, XQVisual* anchor, XQVisual* v) {
  if (!page) return;
  if (!anchor) {
    if (v) v->prev = nullptr;
    return;
  }
  if (!v) {
    anchor->next = nullptr;
    if (!anchor->group) xqPageSetTail(page, anchor);
    return;
  }
  XQVisual* old = anchor->next;
  v->prev = anchor;
  v->group = anchor->group;
  anchor->next = v;
  v->next = old;
  if (old) old->prev = v;
  if (!anchor->group && xqPageGetTail(page) == anchor) xqPageSetTail(page, v);
}

void xqVisAppendChild(XQGroupVisual* group, XQVisual* v) {
  if (!group || !v) return;
  XQVisual* last = LastOfChain(group->firstChild);
  v->group = &group->header;
  v->next = nullptr;
  if (last) {
    last->next = v;
    v->prev = last;
  } else {
    group->firstChild = v;
    v->prev = &group->header;
  }
}

void xqVisUnlink(XQPage* page, XQVisual* v) {
  if (!v || !v->prev) return;
  XQVisual* prev = v->prev;
  XQVisual* next = v->next;
  if (IsGroup(prev) && FirstChild(prev) == v) {
    reinterpret_cast<XQGroupVisual*>(prev)->firstChild = next;
  } else {
    prev->next = next;
  }
  if (next) next->prev = prev;
  if (page && xqPageGetTail(page) == v) xqPageSetTail(page, prev);
  v->next = v->prev = nullptr;
}

XQVisual* xqVisNext(const XQVisual* v) { return v ? v->next : nullptr; }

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

}  // namespace kyv::Qestra

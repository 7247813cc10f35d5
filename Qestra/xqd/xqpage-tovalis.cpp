// The page module's bridge to the library: importing a page's content into
// visuals, and writing edits back through the content writer.
#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/Rect.h"
#include "PDF/Element.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementReaderImpl.h"
#include "PDF/ElementWriter.h"
#include "PDF/GState.h"
#include "PDF/Page.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

// Forms nest a few levels in real files; deeper nesting is a loop or an
// attack on the stack.
constexpr int kMaxFormDepth = 32;

struct ImportState {
  XQPage* page;
  yzvChain* pool;
  PDF::ElementReaderImpl reader;
  // Form XObjects being imported, to stop at one that draws itself.
  std::set<const SDF::Obj*> open_forms;
  int32_t top_index = -1;  // index of the current top-level element
};

XQRect ToRect(const PDF::Rect& r) {
  return XQRect{float(std::max(r.y1, r.y2)), float(std::min(r.x1, r.x2)), float(std::min(r.y1, r.y2)),
                float(std::max(r.x1, r.x2))};
}

void SetBox(XQVisual* v, const PDF::Element& element) {
  PDF::Rect box;
  if (!PDF::GetElementBBox(element, box)) return;
  v->bbox = ToRect(box);
  v->quad[0] = {v->bbox.left, v->bbox.bottom};
  v->quad[1] = {v->bbox.left, v->bbox.top};
  v->quad[2] = {v->bbox.right, v->bbox.top};
  v->quad[3] = {v->bbox.right, v->bbox.bottom};
}

// Adds a visual after the page's last one, or as the last child of a group.
void Place(ImportState& st, XQGroupVisual* parent, XQVisual* v) {
  if (parent) {
    xqVisAppendChild(parent, v);
  } else {
    xqVisInsertAfter(st.page, xqPageGetTail(st.page), v);
  }
}

uint8_t PaintKind(const PDF::Element& e) {
  if (e.IsClippingPath()) return e.IsClipWindingFill() ? 19 : 18;
  if (e.IsFilled() && e.IsStroked()) return 1;
  if (e.IsFilled()) return e.IsWindingFill() ? 6 : 5;
  if (e.IsStroked()) return 15;
  return 0;
}

void CorruptPath() {
  KYV_THROW("data_itr + 2 <= data_end", "Corrupted path data.");
}

void AddPath(ImportState& st, XQGroupVisual* parent, const PDF::Element& e) {
  const UInt8* types = e.GetPathTypes();
  const double* data = e.GetPathPoints();
  const Int32 type_count = std::max<Int32>(e.GetPathTypesCount(), 0);
  const Int32 number_count = std::max<Int32>(e.GetPointCount(), 0);
  const double* end = data + number_count;
  const Common::Matrix2D& ctm = e.GetCTM();
  std::basic_string<uint8_t> ops;
  std::vector<XQPoint> points;
  XQPoint start = {0, 0};
  auto point = [&](const double* at) {
    double x = at[0], y = at[1];
    ctm.Mult(x, y);
    return XQPoint{float(x), float(y)};
  };
  const double* at = data;
  for (Int32 i = 0; i < type_count; ++i) {
    switch (types[i]) {
      case PDF::Element::e_moveto:
        if (!at || at + 2 > end) CorruptPath();
        start = point(at);
        ops += kXQPathMove;
        points.push_back(start);
        at += 2;
        break;
      case PDF::Element::e_lineto:
        if (!at || at + 2 > end) CorruptPath();
        ops += kXQPathLine;
        points.push_back(point(at));
        at += 2;
        break;
      case PDF::Element::e_cubicto:
        if (!at || at + 6 > end) CorruptPath();
        ops += kXQPathCurve;
        for (int k = 0; k < 3; ++k) points.push_back(point(at + 2 * k));
        at += 6;
        break;
      case PDF::Element::e_rect: {
        if (!at || at + 4 > end) CorruptPath();
        const double x = at[0], y = at[1], w = at[2], h = at[3];
        const double corners[8] = {x, y, x + w, y, x + w, y + h, x, y + h};
        start = point(corners);
        ops += kXQPathMove;
        points.push_back(start);
        for (int k = 1; k < 4; ++k) {
          ops += kXQPathLine;
          points.push_back(point(corners + 2 * k));
        }
        ops += kXQPathClose;
        points.push_back(start);
        at += 4;
        break;
      }
      case PDF::Element::e_closepath:
        ops += kXQPathClose;
        points.push_back(start);
        break;
      default:
        break;  // unknown operators take no numbers
    }
  }
  auto* v = reinterpret_cast<XQPathVisual*>(xqVisCreate(st.pool, XQ_VIS_PATH, 0));
  if (!v) return;
  v->paint = PaintKind(e);
  v->opCount = int32_t(ops.size());
  v->pointCount = int32_t(points.size());
  v->ops = static_cast<uint8_t*>(yzvChainCopy(st.pool, ops.data(), ops.size()));
  v->points = static_cast<XQPoint*>(yzvChainCopy(st.pool, points.data(), points.size() * sizeof(XQPoint)));
  SetBox(&v->header, e);
  if (v->header.bbox.top == 0 && v->header.bbox.right == 0 && !points.empty()) {
    // A path without extent of its own (a clip, an empty paint): its points.
    XQRect r{points[0].y, points[0].x, points[0].y, points[0].x};
    for (const XQPoint& p : points) {
      r.top = std::max(r.top, p.y);
      r.bottom = std::min(r.bottom, p.y);
      r.left = std::min(r.left, p.x);
      r.right = std::max(r.right, p.x);
    }
    v->header.bbox = r;
  }
  v->header.contentIndex = v->header.orderIndex = st.top_index;
  Place(st, parent, &v->header);
}

void AddText(ImportState& st, XQGroupVisual* parent, const PDF::Element& e) {
  const Int32 count = std::max<Int32>(e.GetCharCount(), 0);
  auto* v = reinterpret_cast<XQTextVisual*>(xqVisCreate(st.pool, XQ_VIS_TEXT, 0));
  if (!v) return;
  v->chars = xqStringCreate(st.pool, count, __FILE__, __LINE__);
  if (!v->chars) return;
  const double* positions = e.GetCharPositions();
  const Int32* lengths = e.GetCharCodeLengths();
  const UInt8* data = e.GetTextData();
  const Int32 data_size = std::max<Int32>(e.GetTextDataSize(), 0);
  Common::Matrix2D text_to_page = e.GetCTM() * e.GetTextMatrix();
  Int32 offset = 0;
  for (Int32 i = 0; i < count; ++i) {
    XQChar& c = v->chars->chars[i];
    uint32_t code = 0;
    const Int32 length = lengths ? lengths[i] : 1;
    for (Int32 k = 0; k < length && offset + k < data_size && data; ++k) code = (code << 8) | data[offset + k];
    offset += length;
    c.ch = c.code = uint16_t(code);
    double x = positions ? positions[2 * i] : 0;
    double y = positions ? positions[2 * i + 1] : 0;
    text_to_page.Mult(x, y);
    c.x0 = c.x1 = float(x);
    c.y0 = c.y1 = float(y);
  }
  const UString text = e.GetTextString();
  const size_t units = size_t(text.GetLength());
  v->unicode = static_cast<ichar*>(yzvChainAllocr(st.pool, (units + 1) * sizeof(ichar), __FILE__, __LINE__));
  if (v->unicode) {
    const Unicode* buffer = text.GetBuffer();
    for (size_t i = 0; i < units; ++i) v->unicode[i] = ichar(buffer[i]);
    v->unicode[units] = 0;
  }
  if (const PDF::GState* gs = e.GetGState()) {
    v->fontDict = gs->GetFontDict();
    v->fontSize = float(gs->GetFontSize());
  }
  SetBox(&v->header, e);
  v->header.contentIndex = v->header.orderIndex = st.top_index;
  Place(st, parent, &v->header);
}

void AddImage(ImportState& st, XQGroupVisual* parent, const PDF::Element& e) {
  auto* v = reinterpret_cast<XQImageVisual*>(xqVisCreate(st.pool, XQ_VIS_IMAGE, 0));
  if (!v) return;
  v->xobject = e.GetXObject();
  const Common::Matrix2D& m = e.GetCTM();
  const double values[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
  for (int i = 0; i < 6; ++i) v->matrix[i] = float(values[i]);
  v->header.oid = xqNextObjectId();
  SetBox(&v->header, e);
  v->header.contentIndex = v->header.orderIndex = st.top_index;
  Place(st, parent, &v->header);
}

void ImportElements(ImportState& st, XQGroupVisual* parent, int depth);

void AddForm(ImportState& st, XQGroupVisual* parent, const PDF::Element& e, int depth) {
  SDF::Obj* form = e.GetXObject();
  const SDF::Obj* identity = form ? form->GetDirect(true) : nullptr;
  if (depth >= kMaxFormDepth || (identity && st.open_forms.count(identity))) {
    // A form that draws itself: its content is left out, the page goes on.
    YZV_REPORT(12, "Syntax error");
    return;
  }
  auto* group = reinterpret_cast<XQGroupVisual*>(xqVisCreate(st.pool, XQ_VIS_FORM_START, 0));
  if (!group) return;
  group->kind = kXQGroupForm;
  group->form = form;
  const Common::Matrix2D& m = e.GetCTM();
  const double values[6] = {m.a, m.b, m.c, m.d, m.h, m.v};
  for (int i = 0; i < 6; ++i) group->matrix[i] = float(values[i]);
  SetBox(&group->header, e);
  group->header.contentIndex = group->header.orderIndex = st.top_index;
  group->header.oid = xqNextObjectId();
  Place(st, parent, &group->header);
  try {
    st.reader.FormBegin();
  } catch (const Common::Exception&) {
    // The reader refuses a form it cannot enter (too deep, or reaching
    // itself): the group stays empty and the page goes on.
    YZV_REPORT(12, "Syntax error");
    return;
  }
  if (identity) st.open_forms.insert(identity);
  ImportElements(st, group, depth + 1);
  st.reader.End();
  if (identity) st.open_forms.erase(identity);
}

void ImportElements(ImportState& st, XQGroupVisual* parent, int depth) {
  while (PDF::Element* e = st.reader.Next()) {
    if (depth == 0) ++st.top_index;
    switch (e->GetType()) {
      case PDF::Element::e_path: AddPath(st, parent, *e); break;
      case PDF::Element::e_text: AddText(st, parent, *e); break;
      case PDF::Element::e_image: AddImage(st, parent, *e); break;
      case PDF::Element::e_form: AddForm(st, parent, *e, depth); break;
      default: break;  // inline images, shadings and markers are passed over
    }
  }
}

}  // namespace

void xqPageAddPath(XQPage* page, const PDF::Element& element) {
  if (!page) return;
  ImportState st;
  st.page = page;
  st.pool = xqPageGetObjectChain(page);
  AddPath(st, nullptr, element);
}

int xqPageLoadContent(XQPage* page) {
  if (!page || xqPageIsLoaded(page)) return 0;
  SDF::Obj* dict = xqPageGetDict(page);
  if (!dict || !xqDocGetKyvDoc(xqPageGetDoc(page))) return 0;
  xqVisInsertAfter(page, xqPageHead(page), nullptr);  // an empty list
  xqPageClearDeleted(page);
  auto st = std::make_unique<ImportState>();
  st->page = page;
  st->pool = xqPageGetObjectChain(page);
  int result = 0;
  try {
    st->reader.Begin(dict);
    ImportElements(*st, nullptr, 0);
    st->reader.End();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const Common::Exception& e) {
    YZV_REPORT(14, "%s", e.GetMessage());
    result = 1;
  } catch (...) {
    YZV_REPORT(14, "Unknown exception");
    result = 1;
  }
  xqPageSetLoaded(page, true, result == 0);
  xqPageClearChanges(page);
  return result;
}

int xqPageCommit(XQPage* page) {
  if (!page) return 0;
  if (!xqPageIsEditable(page)) {
    // Part of the content was never read: rewriting would lose it.
    xqPageClearChanges(page);
    return 0;
  }
  const std::vector<int32_t>& deleted = xqPageDeletedElements(page);
  if (deleted.empty()) {
    xqPageClearChanges(page);
    return 0;
  }
  const std::set<int32_t> drop(deleted.begin(), deleted.end());
  SDF::Obj* dict = xqPageGetDict(page);
  PDF::ElementReaderImpl reader;
  PDF::ElementWriter writer;
  reader.Begin(dict);
  writer.Begin(PDF::Page(dict), PDF::ElementWriterImpl::e_replacement, false);
  int32_t index = -1;
  while (PDF::Element* e = reader.Next()) {
    ++index;
    if (!drop.count(index)) writer.WriteElement(*e);
  }
  writer.End();
  reader.End();
  xqPageClearDeleted(page);
  xqPageClearChanges(page);
  return 0;
}

}  // namespace kyv::Qestra

/*
 * Turns a page's or a selection's objects into XML answers and adds warnings to a command's
 * current result. The dump walks the object tree depth first and hands each shown object to one
 * writer, which adds sibling elements under a single parent. The warning functions compare the
 * page as it stands with what was measured or noted earlier, then record a Detail under a numeric
 * code. They share the server state: its current result, its rotation setting and its list of
 * pushes left behind by a save. An overhang must be measured before an edit so that the same
 * object can be compared after it.
 */
#include "Qestra/pelmorserver/ObjectDump.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqfpath.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselect.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtlbold.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlrunaround.h"
#include "Qestra/xqd/xqtlshadow.h"
#include "Qestra/xqd/xqtlsidebox.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// The offset is added before the scale is applied, so the offset is in unscaled units: x 10 with
// offset 5 and scale 2 gives 30, not 25. Either pointer may be null, which skips that step. The
// trailing space lets the caller append a path operator directly.
void AppendPoint(std::string* out, XQPoint p, const float* offset, const float* scale) {
  double x = p.x, y = p.y;
  if (offset) {
    x += offset[0];
    y += offset[1];
  }
  if (scale) {
    x *= scale[0];
    y *= scale[1];
  }
  char text[100];
  std::snprintf(text, sizeof text, "%g %g ", x, y);
  *out += text;
}

const char* GroupKindName(uint8_t kind) {
  switch (kind) {
    case kXQGroupSelect: return "Select";
    case kXQGroupClip: return "Clip";
    case kXQGroupShade: return "Shade";
    case kXQGroupForm: return "Form";
    case kXQGroupText: return "Text";
    default: return "Unknown";
  }
}

// The turn of a text box's text on the page, in degrees: its first
// printing character's baseline, a mirrored one read with its glyphs'
// up. The galley's own angle is kept only while it is straightened, 0 at
// any other time, so a box of turned text read as unturned.
double TextAngle(const XQGalley* g) {
  const XQTextVisual* found = nullptr;
  int walked = 0;
  // The line list can run on into lines of another galley, so the owner is checked at each step.
  // The count of 10000 bounds the walk should the list be very long or loop.
  for (XQTextLine* l = g->firstLine; l && l->galley == &g->group.header && !found && walked < 10000;
       l = l->next, ++walked) {
    for (int i = 0; i < l->count && !found; ++i) {
      const XQTextVisual* c = l->chars[i];
      if (c && !xqTLIsControlChar(c)) found = c;
    }
  }
  if (!found) return g->angle;
  // A negative determinant means the glyphs are mirrored. The baseline direction is then negated
  // before the angle is taken: {-1, 0, 0, 1} has determinant -1 and reads as 0 degrees, not 180,
  // while the unmirrored {0, 1, -1, 0} reads as 90.
  const float* m = found->matrix;
  const bool mirrored = m[0] * m[3] - m[1] * m[2] < 0;
  // Written as a negated comparison so that a NaN length, like a zero one, falls back to the
  // galley's own angle.
  if (!(std::hypot(m[0], m[1]) > 0)) return g->angle;
  return std::atan2(mirrored ? -m[1] : m[1], mirrored ? -m[0] : m[0]) * 180.0 / 3.14159265358979323846;
}

// A text box is a group of the text kind over its lines.
bool IsTextBox(const XQVisual* v) {
  return v->type == XQ_VIS_TEXT_GALLEY ||
         (v->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(v)->kind == kXQGroupText);
}

// Depth first over what a dump shows: paths, images, text boxes, and
// groups with their members; hidden objects never, loose text runs neither
// (text is reported through its text boxes).
void WalkObject(XQVisual* v, const std::function<void(XQVisual*)>& visit);

void WalkFrom(XQVisual* first, const std::function<void(XQVisual*)>& visit) {
  for (XQVisual* v = first; v; v = xqVisNext(v)) WalkObject(v, visit);
}

// Hiding a group hides its whole subtree, since the test comes before the descent. A group is
// visited ahead of its members, and a type not listed in the switch is dropped without a look
// beneath it.
void WalkObject(XQVisual* v, const std::function<void(XQVisual*)>& visit) {
  if (v->hidden) return;
  switch (v->type) {
    case XQ_VIS_PATH:
    case XQ_VIS_IMAGE:
    case XQ_VIS_INLINE_IMAGE:
    case XQ_VIS_TEXT_GALLEY:
      visit(v);
      return;
    case XQ_VIS_GROUP: {
      visit(v);
      WalkFrom(reinterpret_cast<XQGroupVisual*>(v)->firstChild, visit);
      return;
    }
    default:
      return;
  }
}

}  // namespace

// Works in place: x and y go in as content coordinates and come out as display coordinates.
void rotatePagePoint(XQPage* page, float* x, float* y) {
  // The page as shown, turned clockwise by its rotation, on the engine's
  // own mapping (which a page grown while turned keeps).
  const XQDisplayPoint shown = xqPageToDisplay(page, XQPoint{*x, *y});
  *x = shown.x;
  *y = shown.y;
}

// `shown` says which space r is in, display when true and content when false. The answer is in the
// space the state asks for, display only when its rotation is set; a null state counts as content.
// When the two agree, only the normalising is needed.
XQRect answerRect(const ServerState* state, const XQPage* page, const XQRect& r, bool shown) {
  const XQRect n = xqRectNormalised(r);
  // Display and content space are one on a page not turned.
  if (!page || xqPageGetQuadrant(page) == 0 || shown == (state && state->rotation)) return n;
  if (shown) return xqRectNormalised(xqPageRectFromDisplay(page, XQDisplayRect{n.top, n.left, n.bottom, n.right}));
  const XQDisplayRect d = xqPageRectToDisplay(page, n);
  return xqRectNormalised(XQRect{d.top, d.left, d.bottom, d.right});
}

// Returns 0 or the first failing code. If the rectangle's children fail, the Redraw element
// already added stays in the result.
int32_t xmlAddRedraw(ServerState* state, ezxml_t result, const XQPage* page, const XQRect& r, bool shown) {
  ezxml_t redraw = nullptr;
  if (int32_t rc = xmlAddTextChild(state, result, "Redraw", "", &redraw)) return rc;
  const XQRect a = answerRect(state, page, r, shown);
  return xmlAddRectChildren(YzvRect{a.top, a.left, a.bottom, a.right}, redraw, state);
}

const char* noLinkIdText() { return "{No Link ID}"; }

// Operators draw on one running list of points: a move or line takes one, a curve three. The count
// is checked before any are read, so a path with too few points gives the outline up to that
// operator, still with 0 returned. A null path or one without operators adds nothing.
int writePathOutline(std::string* out, const XQPathVisual* path, const float* offset, const float* scale) {
  if (!path || !path->ops) return 0;
  int point = 0;
  bool drawn = false;
  for (int i = 0; i < path->opCount; ++i) {
    switch (path->ops[i]) {
      case kXQPathMove:
        if (point + 1 > path->pointCount) return 0;
        AppendPoint(out, path->points[point++], offset, scale);
        *out += "m ";
        break;
      case kXQPathLine:
        if (point + 1 > path->pointCount) return 0;
        AppendPoint(out, path->points[point++], offset, scale);
        *out += "l ";
        drawn = true;
        break;
      case kXQPathCurve:
        if (point + 3 > path->pointCount) return 0;
        for (int k = 0; k < 3; ++k) AppendPoint(out, path->points[point++], offset, scale);
        *out += "c ";
        drawn = true;
        break;
      case kXQPathClose:
        // A close is written only when a line or curve has come since the last close, so repeated
        // closes add one "h" and a lone move followed by a close adds none.
        if (drawn) *out += "h\n";
        drawn = false;
        break;
      default:
        break;
    }
  }
  return 0;
}

// Writes the count of set lines and overset lines, for instance "12:3". With only_when_overset, a
// box whose text all fits gets no element.
void xmlAddOverset(XQVisual* v, ezxml_t parent, ServerState* state, bool only_when_overset) {
  XQGalley* g = IsTextBox(v) ? xqTLGalleyOf(v) : nullptr;
  int set = 0, overset = 0;
  if (!g || xqTBLineCounts(g, &set, &overset) != 0) {
    // Having no counts is not a failure of the command. The error record is emptied because
    // dumpPageObjects reads it to tell a failed page from an empty one.
    yzvErrorClear();
    return;
  }
  if (only_when_overset && overset == 0) return;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%d", set, overset);
  xmlAddTextChild(state, parent, "Overset", text);
}

bool serverWarnedOverset(const ServerState* state) {
  if (!state || !state->currentResult) return false;
  // In ezxml, `next` leads to the next sibling of the same name, so the loop meets Detail elements
  // only. The match is on the code alone, whatever the text says.
  for (ezxml_t d = ezxml_child(state->currentResult, "Detail"); d; d = d->next) {
    const char* code = ezxml_attr(d, "Code");
    if (code && std::strcmp(code, "1") == 0) return true;
  }
  return false;
}

namespace {

// The current result must not be null; callers check that first. An empty text matches any Detail
// of the code, otherwise the text must be equal too, which is how the warnings here avoid
// repeating themselves.
bool HasDetail(const ServerState* state, const char* code, const std::string& text) {
  for (ezxml_t d = ezxml_child(state->currentResult, "Detail"); d; d = d->next) {
    const char* c = ezxml_attr(d, "Code");
    if (c && std::strcmp(c, code) == 0 && (text.empty() || (d->txt && text == d->txt))) return true;
  }
  return false;
}

}  // namespace

bool serverWarnRunaround(ServerState* state, XQPage* page, XQGalley* g) {
  YZVPage* edit = state ? state->editGalley : nullptr;
  // The warning comes from the galley page under edit, so it is given only when that page wraps
  // the very engine page passed in.
  if (!state || !state->currentResult || !edit || !page || edit->engine != page) return false;
  const std::string why = yzvPageRunaroundWarning(edit);
  // With no galley given, the page's warning is enough. With one, it must also meet a runaround
  // object, or the warning does not concern it.
  if (why.empty() || (g && !xqGalleyMeetsRunaroundObject(g))) return false;
  const std::string text = "Page " + std::to_string(xqPageGetIndex(page) + 1) + ": " + why;
  if (!HasDetail(state, "15", text)) serverAddWarning(state, 15, text.c_str());
  return true;
}

bool serverWarnedLayout(const ServerState* state) {
  return serverWarnedOverset(state) || (state && state->currentResult && HasDetail(state, "15", ""));
}

// Returns true when the result carries such a warning, whether added now or there before; false
// when nothing is overset or there is no result or galley to work with.
bool serverWarnOverset(ServerState* state, XQPage* page, XQGalley* g) {
  if (!state || !state->currentResult || !g) return false;
  if (serverWarnedOverset(state)) return true;
  char text[320];
  // A box that holds its text at the foot is measured by how far the held text runs over. Other
  // boxes go through xqTBOversetMessage, called first without a buffer as a test, so the object id
  // is worked out only when there is something to say.
  if (g->holdsAtFoot) {
    const float over = xqTLGalleyHeldOverset(g);
    if (!(over > 0)) return false;
    const XQRect& frame = g->group.header.bbox;
    // Named where its text begins, as the replace names a box.
    float left = std::min(frame.left, frame.right), top = std::max(frame.top, frame.bottom);
    if (!xqTLGalleyTextStart(g, &left, &top)) {
      // Both values are set again so the fallback does not depend on what the failed call left in
      // them.
      left = std::min(frame.left, frame.right);
      top = std::max(frame.top, frame.bottom);
    }
    xqTBOversetByMessage(g, over, xqPageGetIndex(page) + 1, left, top, text, sizeof text);
  } else {
    if (!xqTBOversetMessage(g, nullptr, nullptr, 0)) return false;
    const std::string oid = oidText(page, reinterpret_cast<XQVisual*>(g));
    xqTBOversetMessage(g, oid.c_str(), text, sizeof text);
  }
  serverAddWarning(state, 1, text);
  return true;
}

// The two checks are independent and can add a warning each; true means at least one was added.
bool serverWarnCopiesLeft(ServerState* state, XQPage* page) {
  const std::string left = xqPageUntiedCopiesLeft(page);
  if (!left.empty()) serverAddWarning(state, 1, left.c_str());
  // Pictures drawn as renderings of a box's text print it as it stood.
  const std::string shadows = xqPageTextShadowsLeft(page, true);
  if (!shadows.empty()) serverAddWarning(state, 1, shadows.c_str());
  return !left.empty() || !shadows.empty();
}

namespace {

// The box a form group's content is cut to, in page space; false for none.
bool FormBox(const XQGroupVisual* g, XQRect* out) {
  SDF::Obj* bbox = g->form ? xqDictGetArray(g->form, "BBox") : nullptr;
  if (!bbox || xqArraySize(bbox) != 4) return false;
  // The identity stands when the form has no Matrix, or one without six numbers.
  float m[6] = {1, 0, 0, 1, 0, 0};
  if (SDF::Obj* fm = xqDictGetArray(g->form, "Matrix"); fm && xqArraySize(fm) == 6) {
    for (int i = 0; i < 6; ++i) m[i] = xqArrayGetReal(fm, i);
  }
  const float* c = g->matrix;  // form space as the page draws it
  // The form's Matrix applies first, then the group's. With a Matrix moving by 10 in x and a group
  // matrix scaling by 2, t[0] is 2 and t[4] is 20, so x 1 lands at 22.
  const float t[6] = {m[0] * c[0] + m[1] * c[2], m[0] * c[1] + m[1] * c[3], m[2] * c[0] + m[3] * c[2],
                      m[2] * c[1] + m[3] * c[3], m[4] * c[0] + m[5] * c[2] + c[4], m[4] * c[1] + m[5] * c[3] + c[5]};
  const float x0 = xqArrayGetReal(bbox, 0), y0 = xqArrayGetReal(bbox, 1), x1 = xqArrayGetReal(bbox, 2),
              y1 = xqArrayGetReal(bbox, 3);
  // All four corners are mapped and their bounds taken, because under a turned or skewed matrix
  // two opposite corners would not span the box.
  float xs[4], ys[4];
  const float px[4] = {x0, x1, x1, x0}, py[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) {
    xs[i] = t[0] * px[i] + t[2] * py[i] + t[4];
    ys[i] = t[1] * px[i] + t[3] * py[i] + t[5];
  }
  out->left = *std::min_element(xs, xs + 4);
  out->right = *std::max_element(xs, xs + 4);
  out->bottom = *std::min_element(ys, ys + 4);
  out->top = *std::max_element(ys, ys + 4);
  // One NaN or infinite edge makes the sum non-finite, so a single test covers the four. A box
  // without width or height is refused as well; the caller then ignores this form.
  return std::isfinite(out->left + out->right + out->top + out->bottom) && out->right > out->left &&
         out->top > out->bottom;
}

// Whether anything under the group paints that is not the text box `box`
// or of it.
bool PaintsBeside(const XQVisual* group, const XQVisual* box, int depth = 0) {
  constexpr int kMaxDepth = 64;
  if (depth > kMaxDepth) return true;
  int walked = 0;
  for (XQVisual* c = reinterpret_cast<const XQGroupVisual*>(group)->firstChild; c; c = c->next) {
    if (++walked > 100000) return true;
    if (c == box || c->hidden) continue;
    if (c->type == XQ_VIS_PATH) {
      // A path counts only if it leaves a mark: clip paths and paths neither filled nor stroked
      // are passed over.
      if (!xqPathIsClip(c) && (xqPathIsFilled(c) || xqPathIsStroked(c, 1))) return true;
    } else if (c->type == XQ_VIS_IMAGE || c->type == XQ_VIS_INLINE_IMAGE || c->type == XQ_VIS_TEXT ||
               xqTLGalleyOf(c)) {
      return true;
    } else if (c->type == XQ_VIS_GROUP || c->type == XQ_VIS_FORM_START) {
      // A nested form counts as painting without a look at its content; other groups are searched
      // member by member.
      if (reinterpret_cast<const XQGroupVisual*>(c)->kind == kXQGroupForm) return true;
      if (PaintsBeside(c, box, depth + 1)) return true;
    }
  }
  return false;
}

// Whether a part of the text box shown before (`before`) is cut now: the
// part, carried along with the box to where it stands, is not all shown.
bool ShownPartCut(const ShownOverhang& before, const ShownOverhang& now) {
  constexpr float kSlack = 0.5f;
  if (!before.shared_clip || !now.shared_clip) return false;
  const float bw = before.box[2] - before.box[0], bh = before.box[3] - before.box[1];
  if (!(bw > 0) || !(bh > 0) || !(before.shown[2] > before.shown[0]) || !(before.shown[3] > before.shown[1])) {
    return false;
  }
  // The earlier shown part is mapped in proportion to the box, so a moved or resized box is
  // compared fairly. With a box from 0 to 100 shown up to 80, now standing from 50 to 150 and
  // shown up to 120, the part should reach 130; that is beyond 120.5, so it is cut.
  const float sx = (now.box[2] - now.box[0]) / bw, sy = (now.box[3] - now.box[1]) / bh;
  const float l = now.box[0] + (before.shown[0] - before.box[0]) * sx;
  const float r = now.box[0] + (before.shown[2] - before.box[0]) * sx;
  const float b = now.box[1] + (before.shown[1] - before.box[1]) * sy;
  const float t = now.box[1] + (before.shown[3] - before.box[1]) * sy;
  if (!std::isfinite(l + r + b + t)) return false;
  return l < now.shown[0] - kSlack || r > now.shown[2] + kSlack || b < now.shown[1] - kSlack ||
         t > now.shown[3] + kSlack;
}

ShownOverhang PastRect(const XQDisplayRect& area, const XQDisplayRect& box) {
  ShownOverhang out;
  const float top = std::max(area.top, area.bottom), bottom = std::min(area.top, area.bottom);
  const float left = std::min(area.left, area.right), right = std::max(area.left, area.right);
  const float btop = std::max(box.top, box.bottom), bbottom = std::min(box.top, box.bottom);
  const float bleft = std::min(box.left, box.right), bright = std::max(box.left, box.right);
  // Only a box with neither width nor height is skipped; a flat one, such as a horizontal rule, is
  // still measured.
  if (!(bright > bleft) && !(btop > bbottom)) return out;
  // The greatest reach over any side, negative when the box is wholly inside. For an area from 0
  // to 600 across and a box from 580 to 630 well within its height, it is 30; a box whose nearest
  // edge is 10 inside gives -10.
  out.past = std::max({left - bleft, bright - right, btop - top, bottom - bbottom});
  // A box that merely touches the area's edge from without counts as outside.
  out.outside = bleft >= right || bright <= left || bbottom >= top || btop <= bottom;
  return out;
}

}  // namespace

// Measures against the crop box first, then against each form box and clip above the object, and
// keeps the limit that cuts most. `by` names the object that cuts and stays unset while the page
// edge is the worst.
ShownOverhang serverOverhang(XQPage* page, XQVisual* v) {
  ShownOverhang out;
  if (!page || !v) return out;
  // A clip or a guide shows nothing of its own.
  if (v->type == XQ_VIS_PATH && !xqPathIsFilled(v) && !xqPathIsStroked(v, 1)) return out;
  XQDisplayRect box{};
  // A text box is judged by its shown text rather than its frame, so an empty stretch of frame
  // past the edge does not count.
  if (XQGalley* g = xqTLGalleyOf(v)) {
    if (!xqTLGalleyTextShown(g, &box)) return out;
  } else {
    box = xqPageRectToDisplay(page, xqVisBox(v));
  }
  out = PastRect(xqPageRectToDisplay(page, xqPageGetCropBox(page)), box);
  const float whole[4] = {std::min(box.left, box.right), std::min(box.top, box.bottom),
                          std::max(box.left, box.right), std::max(box.top, box.bottom)};
  // Starts as the whole box and shrinks to what every shared clip met on the way up leaves
  // visible. Order is left, top, right, bottom with the smaller number first, the order
  // ShownPartCut reads.
  float shown[4] = {whole[0], whole[1], whole[2], whole[3]};
  bool shared = false;
  int depth = 0;
  for (XQVisual* g = v->group; g && depth < 64; g = g->group, ++depth) {
    const auto* group = reinterpret_cast<const XQGroupVisual*>(g);
    XQRect limit{};
    XQVisual* by = g;
    if (g->type != XQ_VIS_FORM_START && g->type != XQ_VIS_GROUP) continue;
    if (group->kind == kXQGroupForm) {
      if (!FormBox(group, &limit)) continue;
    } else if (group->kind == kXQGroupClip && (!xqTLGalleyOf(v) || PaintsBeside(g, v))) {
      // The clip's own path, where it is now: a clip that went along with
      // the object cuts it as before. Its box stands for its shape. A text
      // box is written back clear of the clips that held its text alone;
      // under one that other objects share, it is written in the clip's
      // save again and cut where it goes.
      XQVisual* clip = group->firstChild;
      // The group's first member is expected to be its clip path; a group that begins otherwise
      // sets no limit.
      if (!clip || clip == v || clip->type != XQ_VIS_PATH || !xqPathIsClip(clip)) continue;
      limit = xqVisBox(clip);
      by = clip;
      if (xqTLGalleyOf(v)) {
        const XQDisplayRect c = xqPageRectToDisplay(page, limit);
        shared = true;
        shown[0] = std::max(shown[0], std::min(c.left, c.right));
        shown[1] = std::max(shown[1], std::min(c.top, c.bottom));
        shown[2] = std::min(shown[2], std::max(c.left, c.right));
        shown[3] = std::min(shown[3], std::max(c.top, c.bottom));
      }
    } else {
      continue;
    }
    ShownOverhang cut = PastRect(xqPageRectToDisplay(page, limit), box);
    if (cut.past > out.past || (cut.outside && !out.outside)) {
      cut.by = by;
      out = cut;
    }
  }
  // Filled in only after the loop, because `out = cut` replaces the whole record and would lose
  // these values.
  if (shared) {
    out.shared_clip = true;
    std::copy(whole, whole + 4, out.box);
    std::copy(shown, shown + 4, out.shown);
  }
  return out;
}

// `before` is the same object's serverOverhang from before the change. An object that was already
// wholly outside gets no warning, as the change hid nothing that was shown.
bool serverWarnOverhang(ServerState* state, XQPage* page, XQVisual* v, const ShownOverhang& before) {
  constexpr float kSlack = 0.5f;
  if (!state || !state->currentResult || !page || !v || before.outside) return false;
  const ShownOverhang now = serverOverhang(page, v);
  // A text box under a shared clip can lose a part that used to show without reaching further past
  // it than before, so that case is tested apart from the growth below.
  const bool recut = now.by && now.by->type == XQ_VIS_PATH && now.past > kSlack && ShownPartCut(before, now);
  // Otherwise the reach must exceed half a point and have grown by more than that, an earlier
  // reach inside the limit counting as 0. From -20 to 3 warns; from 10 to 10.3 does not.
  if (!recut && (!(now.past > kSlack) || !(now.past > std::max(before.past, 0.0f) + kSlack))) return false;
  const std::string oid = oidText(page, v);
  const char* kind = xqTLGalleyOf(v) ? "text box" : xqVisTypeName(v);
  char text[240];
  if (now.by) {
    const std::string by = oidText(page, now.by);
    const std::string what = (now.by->type == XQ_VIS_PATH ? "the clip " : "the box of the form ") + by +
                             (now.by->type == XQ_VIS_PATH ? " it is drawn under" : " that holds it");
    if (now.outside) {
      std::snprintf(text, sizeof text, "Cut away: the %s %s lies outside %s and is not shown", kind, oid.c_str(),
                    what.c_str());
    } else {
      std::snprintf(text, sizeof text, "Cut away: the %s %s reaches %.0f points past %s and is not shown there", kind,
                    oid.c_str(), double(now.past), what.c_str());
    }
  } else if (now.outside) {
    std::snprintf(text, sizeof text, "Off page: the %s %s lies outside page %d and is not shown", kind, oid.c_str(),
                  xqPageGetIndex(page) + 1);
  } else {
    std::snprintf(text, sizeof text,
                  "Off page: the %s %s reaches %.0f points past the edge of page %d and is not shown there", kind,
                  oid.c_str(), double(now.past), xqPageGetIndex(page) + 1);
  }
  serverAddWarning(state, 1, text);
  return true;
}

// Keeps the pushes a save could not carry over, for WarnPushLeft to find when the box is next
// edited. A push without a galley number or places, or of half a point or less, has nothing worth
// telling and is dropped. The page index counts from 0.
void serverNotePushesLeft(ServerState* state, int32_t page_index, std::vector<XQCarriedPush> lost) {
  try {
    for (XQCarriedPush& c : lost) {
      if (!c.galley || c.places.empty() || !(c.down > 0.5f)) continue;
      ServerState::PushLeft left;
      left.page = page_index;
      left.galley = c.galley;
      left.textEnd = c.textEnd;
      left.down = c.down;
      for (const XQDisplayPoint& p : c.places) left.places.emplace_back(p.x, p.y);
      state->pushesLeft.push_back(std::move(left));
    }
    // The latest kept: a box is edited again soon after a save, or not.
    constexpr size_t kMaxPushesLeft = 64;
    if (state->pushesLeft.size() > kMaxPushesLeft) {
      // Entries are appended, so the front holds the oldest: with 70 of them the first 6 go.
      state->pushesLeft.erase(state->pushesLeft.begin(),
                              state->pushesLeft.end() - std::ptrdiff_t(kMaxPushesLeft));
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory costs the notes, not the command: the list is emptied and nothing is
    // thrown on.
    state->pushesLeft.clear();
  }
}

namespace {

// A push a save could not carry, of the box: said once the box's text
// ends higher than where it ended when it pushed, which would have taken
// the push back.
bool WarnPushLeft(ServerState* state, XQPage* page, XQGalley* g, const std::string& oid) {
  const int32_t index = xqPageGetIndex(page);
  const uint32_t own = g->group.header.oid;
  for (size_t k = 0; k < state->pushesLeft.size(); ++k) {
    const ServerState::PushLeft& left = state->pushesLeft[k];
    // The note holds the number the box had when it was recorded. It is traced to its current
    // number and compared with this box's, since a save can renumber objects.
    if (left.page != index || serverOIDLostBySave(state, index, left.galley) ||
        serverCurrentOID(state, index, left.galley) != own) {
      continue;
    }
    float bottom = 0, l = 0, r = 0;
    // Page y runs upwards, so a larger bottom means the text ends higher: noted at 200 and now at
    // 230, it has shrunk by 30. Until then, or while lines are overset, the note stays in the list
    // for a later edit.
    if (xqTLGalleyHasOversetLine(g) || !xqTLGalleyTextExtent(g, &bottom, &l, &r) ||
        !(bottom > left.textEnd + 0.5f)) {
      return false;
    }
    std::string where;
    char place[48];
    // At most three places are spelled out; five would end in "and 2 more".
    const size_t named = std::min<size_t>(left.places.size(), 3);
    for (size_t j = 0; j < named; ++j) {
      std::snprintf(place, sizeof place, "%s%.0f, %.0f", j ? "; " : "", double(left.places[j].first),
                    double(left.places[j].second));
      where += place;
    }
    if (left.places.size() > named) where += " and " + std::to_string(left.places.size() - named) + " more";
    char text[400];
    std::snprintf(text, sizeof text,
                  "Not moved back: the objects at %s on page %d, moved down by %.2f points to make room for the "
                  "text box %s before the last save, stay where they went: the saved page was read again without "
                  "them being found",
                  where.c_str(), int(index) + 1, double(left.down), oid.c_str());
    // `left` refers into this vector, so the note may be erased only once the message is complete.
    // Erasing it is what makes the warning come once.
    state->pushesLeft.erase(state->pushesLeft.begin() + std::ptrdiff_t(k));
    if (!HasDetail(state, "15", text)) serverAddWarning(state, 15, text);
    return true;
  }
  return false;
}

}  // namespace

// Runs through each kind of side effect of a box's growth or shrinking and returns true if any was
// told. The one text buffer serves several messages, so each is added to the result before the
// next is composed.
bool serverWarnPushed(ServerState* state, XQPage* page, XQGalley* g) {
  if (!state || !state->currentResult || !g) return false;
  char text[320];
  const std::string oid = oidText(page, reinterpret_cast<XQVisual*>(g));
  const bool left_told = !state->pushesLeft.empty() && WarnPushLeft(state, page, g, oid);
  // A gap under text that the growth closed, the page short of room to
  // keep it, is said as a replace says it.
  bool gap_told = false;
  if (xqTLGalleyTakeGapClosed(g, oid.c_str(), text, sizeof text)) {
    if (!HasDetail(state, "15", text)) serverAddWarning(state, 15, text);
    gap_told = true;
  }
  // The boxes its lines run around, moved with them or left where they stood.
  for (const std::string& said :
       xqTLTakeSideBoxMoves(g, oid.c_str(), [&](XQVisual* v) { return oidText(page, v); })) {
    if (!HasDetail(state, "15", said)) serverAddWarning(state, 15, said.c_str());
    gap_told = true;
  }
  gap_told = gap_told || left_told;
  // With nothing pushed, the answer rests on the messages already given above.
  if (g->pushedOutOfLine <= 0 && !(g->pushedBelowBy > 0)) return gap_told;
  // Out of their rows says the most; else what moved at all, and how far.
  const bool told = g->pushedOutOfLine > 0 ? xqTLGalleyTakePushedOutOfLine(g, oid.c_str(), text, sizeof text)
                                           : xqTLGalleyTakePushedBelow(g, oid.c_str(), text, sizeof text);
  if (!told) return gap_told;
  if (!HasDetail(state, "15", text)) serverAddWarning(state, 15, text);
  return true;
}

// A filter of 0 lets every object through; otherwise one matching bit is enough. A plain group
// fails a set filter, yet its members still arrive here, as the walk does not depend on the
// filter.
void dumpVisObject(ServerState* state, XQPage* page, XQVisual* v, int filter, ezxml_t parent) {
  const bool is_image = v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE;
  const bool is_text = v->type == XQ_VIS_TEXT || IsTextBox(v);
  if (filter && !((filter & kDumpImages) && is_image) && !((filter & kDumpText) && is_text)) return;
  float quad[8];
  for (int i = 0; i < 4; ++i) {
    quad[i * 2] = v->quad[i].x;
    quad[i * 2 + 1] = v->quad[i].y;
  }
  // An object without corners of its own is reported by its box.
  if (quad[0] == 0 && quad[1] == 0 && quad[4] == 0 && quad[5] == 0) {
    const XQRect b = xqVisGetBBox(v);
    const float q[8] = {b.left, b.bottom, b.left, b.top, b.right, b.top, b.right, b.bottom};
    std::copy(q, q + 8, quad);
  }
  // Turning comes after the fallback above, so box corners and real corners are reported in the
  // same space.
  if (state->rotation && page) {
    for (int i = 0; i < 4; ++i) rotatePagePoint(page, &quad[i * 2], &quad[i * 2 + 1]);
  }
  ezxml_t object = nullptr;
  if (xmlAddTextChild(state, parent, "Object", "", &object)) return;
  xmlSetStringAttr(state, object, "Type", xqVisTypeName(v));
  if (v->type == XQ_VIS_GROUP) {
    xmlSetStringAttr(state, object, "Subtype", GroupKindName(reinterpret_cast<XQGroupVisual*>(v)->kind));
  }
  xmlSetOIDAttr(state, page, v, object);
  xmlAddQuad(quad, object, state);
  // The counts are written even when everything fits, as in "12:0".
  xmlAddOverset(v, object, state, false);
  if (v->locked) xmlSetStringAttr(state, object, "Locked", "True");
  if (IsTextBox(v)) {
    if (XQGalley* g = xqTLGalleyOf(v)) {
      double angle = TextAngle(g);
      if (state->rotation && page) {
        const int rotate = xqPageGetRotate(page);
        // The page turns clockwise while the text angle counts the other way, so the rotation is
        // subtracted, 270 being taken as -90. Unturned text on a page rotated by 90 gives -90,
        // brought to 270 below; text at 90 on that page reads level.
        angle -= rotate == 270 ? -90 : rotate;
      }
      angle = std::fmod(angle, 360.0);
      if (angle < 0) angle += 360;
      // An angle that would print as nought or a full turn is left out, so a missing Angle means
      // level text.
      if (std::fabs(angle) > 0.005 && std::fabs(angle - 360) > 0.005) {
        char text[32];
        std::snprintf(text, sizeof text, "%.02f", angle);
        xmlSetStringAttr(state, object, "Angle", text);
      }
    }
  }
  if (v->type == XQ_VIS_PATH) {
    std::string shape;
    // No offset or scale is passed, so the outline carries the path's points as they stand.
    writePathOutline(&shape, reinterpret_cast<XQPathVisual*>(v), nullptr, nullptr);
    ezxml_t s = nullptr;
    if (xmlAddTextChild(state, object, "Shape", shape, &s) == 0) {
      if (xqPathIsFilled(v)) xmlSetStringAttr(state, s, "Solid", "1");
    }
  }
}

void dumpPageObjects(ServerState* state, XQPage* page, ezxml_t command, ezxml_t parent) {
  XQVisual* first = xqPageFirstVisual(page);
  // No first object can mean an empty page or a failed read; only the error record tells them
  // apart.
  if (!first && yzvErrorGet()) {
    serverReportError(state, false);
    return;
  }
  // Numbering has to come before the walk, since the object ids are written as each object is
  // visited.
  if (xmlGetBoolChild(command, "UpdateOIDs", false)) xqPageNumberVisuals(page);
  int filter = 0;
  // The presence of the child decides, not its value, and ImagesOnly wins when both are given.
  if (ezxml_child(command, "ImagesOnly")) filter = kDumpImages;
  else if (ezxml_child(command, "ImagesAndText")) filter = kDumpImages | kDumpText;
  WalkFrom(first, [&](XQVisual* v) { dumpVisObject(state, page, v, filter, parent); });
}

// Returns the new Page element, or null if it could not be added. Nothing is filtered by kind, and
// a selected group brings its members with it, so a member selected along with its group is
// written twice.
ezxml_t dumpSelection(ServerState* state, ezxml_t parent, XQPage* page, XQSelect* selection) {
  ezxml_t page_element = nullptr;
  if (xmlAddTextChild(state, parent, "Page", "", &page_element)) return nullptr;
  for (XQVisual* v : selection->objects) {
    if (v) WalkObject(v, [&](XQVisual* o) { dumpVisObject(state, page, o, 0, page_element); });
  }
  return page_element;
}

}  // namespace kyv::Qestra

/*
 * Turns colours of many kinds into device components and edits the fill and stroke colours of path
 * and text objects. Resolving and converting walk the alternate chain from a colour to its base,
 * under a step limit so that a chain that loops still ends. The two setters store the colour as
 * given or convert it into the object's present family, adjust the paint operator or text render
 * mode to go with it, and finish in Mark. The two removers take no page, so they change the object
 * without marking the page modified or advancing its serial.
 */
#include "Qestra/xqd/xqcolor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

// The white test allows CMYK components this much around 0. For light components it takes a
// hundredth of it, 0.999 less 0.000005, just enough to absorb float rounding.
constexpr float kTolerance = 0.0005f;
// Base chains are short in real files; a longer one loops.
constexpr int kMaxBaseSteps = 8;

void Black(XQColour* out) {
  xqColourReset(out);
}

// Starts from a blank colour, so nothing of the source, such as its alternate or colorant, clings
// to the result.
XQColour Device(uint8_t kind, uint8_t count, const float* c) {
  XQColour out{};
  out.type = kind;
  out.count = count;
  for (int i = 0; i < count && i < 4; ++i) out.c[i] = c[i];
  return out;
}

void LabToRgb(const XQColour& lab, float rgb[3]) {
  yzvLabToRgb(&rgb[0], &rgb[1], &rgb[2], lab.c[0], lab.c[1], lab.c[2]);
}

bool IsPath(const XQVisual* v) { return v && v->type == XQ_VIS_PATH; }
bool IsText(const XQVisual* v) { return v && v->type == XQ_VIS_TEXT; }

// Codes found here and in PathStrokes (1, 3, 20, 21) paint both ways. 18 and 19 are in neither,
// since they only clip.
bool PathFills(uint16_t op) { return op == 1 || op == 3 || op == 5 || op == 6 || (op >= 20 && op <= 23); }
bool PathStrokes(uint16_t op) { return op == 1 || op == 3 || op == 15 || op == 20 || op == 21; }

int RenderMode(const XQTextVisual* t) { return t->render & 0x07; }
// Replaces the low three bits alone; the upper bits of render belong to something else and must
// survive.
void SetRenderMode(XQTextVisual* t, int mode) { t->render = uint8_t((t->render & ~0x07) | (mode & 0x07)); }
// Modes 4 to 7 paint like 0 to 3 and clip as well, so 3 and 7 neither fill nor stroke.
bool TextFills(const XQTextVisual* t) {
  const int m = RenderMode(t);
  return m == 0 || m == 2 || m == 4 || m == 6;
}
bool TextStrokes(const XQTextVisual* t) {
  const int m = RenderMode(t);
  return m == 1 || m == 2 || m == 5 || m == 6;
}
// A painting change keeps the text's clip (modes 4 to 7): the clip bounds
// what is drawn after the text, which a colour change must not set free.
void SetPaintKeepingClip(XQTextVisual* t, int paint) { SetRenderMode(t, (RenderMode(t) & 4) | (paint & 3)); }

// Text in the control font that no one sees is left alone.
bool IsHiddenControl(const XQTextVisual* t) { return xqFontIsEditControl(t->font); }

// Last step of both setters. The serial moves on whenever there is a page, and the error record is
// cleared, so a setter that gets this far answers 0.
void Mark(XQPage* page, XQVisual* v) {
  if (page && (v->contentIndex >= 0 || v->type == XQ_VIS_PATH || v->type == XQ_VIS_TEXT)) xqPageMarkModified(page, v);
  if (page) xqPageNextSerial(page);
  yzvErrorClear();
}

}  // namespace

// Reads the value as 0xRRGGBB: 0xFF8000 gives 1, about 0.502 and 0. Fields other than kind, count
// and components keep what they held.
void xqColourSetRGB24(XQColour* colour, uint32_t value) {
  if (!colour) return;
  colour->type = kXQColourRGB;
  colour->count = 3;
  colour->c[0] = float((value >> 16) & 255) / 255.0f;
  colour->c[1] = float((value >> 8) & 255) / 255.0f;
  colour->c[2] = float(value & 255) / 255.0f;
  colour->c[3] = 0;
}

// Starts at the alternate, so a colour that is itself RGB but has no alternate gives null. Lab (7)
// is accepted too, which is why an Indexed colour over Lab can be resolved.
const XQColour* xqColourFindDeviceBase(const XQColour* colour) {
  const XQColour* at = colour ? colour->alternate : nullptr;
  for (int step = 0; at && step < kMaxBaseSteps; ++step, at = at->alternate) {
    if (at->type >= 1 && at->type <= 7) return at;
  }
  return nullptr;
}

// Works on a copy that each round replaces with its base, until a kind is met that can be
// answered. As the source is copied first, out may be the same colour.
int xqColourResolve(XQPage* page, XQColour* out, const XQColour* colour, int* visible) {
  if (!out) return 0;
  XQColour current = colour ? *colour : XQColour{};
  bool indexed_done = false;
  for (int step = 0; step <= kMaxBaseSteps; ++step) {
    if (visible) *visible = 1;
    switch (current.type) {
      case 1: case 2: case 3: case 4: case 5: case 6:
        *out = current;
        // The result stands alone: no pointer into the source's chain goes out with it.
        out->alternate = nullptr;
        yzvErrorClear();
        return 0;
      case kXQColourLab: {
        float rgb[3];
        LabToRgb(current, rgb);
        *out = Device(kXQColourRGB, 3, rgb);
        yzvErrorClear();
        return 0;
      }
      case kXQColourICC:
        // An ICC colour's components are already values in its base's space, so they move over
        // while kind and count come from the base. ICC 0.2, 0.4, 0.6 over an RGB alternate becomes
        // RGB 0.2, 0.4, 0.6.
        if (current.alternate) {
          XQColour base = *current.alternate;
          for (int i = 0; i < current.count && i < 4; ++i) base.c[i] = current.c[i];
          base.count = current.alternate->count;
          current = base;
          continue;
        }
        *out = current;
        // With no base to ask, the component count picks the family. Any other count stays ICC, so
        // a caller can still meet that kind in the result.
        out->type = current.count == 1 ? kXQColourGray : current.count == 3 ? kXQColourRGB
                    : current.count == 4 ? kXQColourCMYK : kXQColourICC;
        yzvErrorClear();
        return 0;
      case kXQColourSeparation:
      case kXQColourDeviceN:
        // Only a caller that asks for visibility gets this early exit; for the others the walk
        // goes on to the alternate.
        if (visible && std::strcmp(current.colorant, "None") == 0) {
          *visible = 0;
          yzvErrorClear();
          return 0;
        }
        if (current.alternate) {
          current = *current.alternate;
          continue;
        }
        Black(out);
        yzvErrorClear();
        return 0;
      case kXQColourIndexed: {
        // The table lives with the base; a base is looked up once, so that
        // a table naming itself cannot send the walk round again.
        const XQColour* base = current.alternate;
        // The table comes from the direct base, the family from the first device colour below it.
        // For Indexed over ICC over RGB, the ICC colour holds the table and RGB says that an entry
        // has three bytes.
        const XQColour* target = xqColourFindDeviceBase(&current);
        if (indexed_done || !base || !base->table || !target || base->entries == 0 || target->count == 0) {
          Black(out);
          yzvErrorClear();
          return 0;
        }
        indexed_done = true;
        const uint32_t count = target->count;
        // The product is widened to 64 bits so that a huge entry count cannot wrap round and pass
        // the check.
        if (uint64_t(base->entries) * count > base->tableSize) {
          Black(out);  // the table is shorter than its stated entries
          yzvErrorClear();
          return 0;
        }
        // NaN and infinity become 0 before the clamp, and the fraction is then cut off. With 16
        // entries, 20.7 reads entry 15 and 3.9 reads entry 3.
        float index = std::isfinite(current.c[0]) ? current.c[0] : 0.0f;
        index = std::clamp(index, 0.0f, float(base->entries - 1));
        const uint32_t at = uint32_t(index);
        XQColour resolved = *target;
        // Entries lie one after another: with three components, entry 2 starts at byte 6. A byte
        // of 128 becomes about 0.502.
        for (uint32_t i = 0; i < count && i < 4; ++i) resolved.c[i] = float(base->table[at * count + i]) / 255.0f;
        current = resolved;
        continue;
      }
      case kXQColourPattern:
      case kXQColourPatternUnder:
        Black(out);
        yzvErrorClear();
        return 0;
      default:
        xqColourReset(out);
        yzvErrorClear();
        return 0;
    }
  }
  // Reached only when no round came to an answer, which means that the chain is too long or loops.
  Black(out);
  yzvErrorClear();
  return 0;
}

// Lab and the kinds with a usable base have become device colours by now, so grey and CMYK are the
// only ones that need work. The components are not clamped here.
int xqColourToRGBFloats(XQPage* page, float out[3], const XQColour* colour) {
  XQColour r{};
  const int status = xqColourResolve(page, &r, colour, nullptr);
  switch (r.type) {
    case 1: case 4: out[0] = out[1] = out[2] = r.c[0]; break;
    case 3: case 6: yzvCmykToRgb(out, r.c); break;
    default: for (int i = 0; i < 3; ++i) out[i] = r.c[i]; break;
  }
  return status;
}

int xqColourToRGB24(XQPage* page, uint32_t* out, const XQColour* colour) {
  float rgb[3];
  const int status = xqColourToRGBFloats(page, rgb, colour);
  uint32_t value = 0;
  // Clamping comes before rounding, so a value out of range cannot spill into the neighbouring
  // byte. 1, 0.5, 0 gives 255, 128, 0, packed as 0xFF8000.
  for (float c : rgb) value = (value << 8) | uint32_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
  if (out) *out = value;
  return status;
}

// Kinds with no conversion here, such as Indexed or a pattern, go out unchanged, so a caller that
// needs RGB has to look at out->type. out may be the colour itself, as the result is built aside
// first.
void xqColourToRGB(XQColour* out, const XQColour* colour) {
  if (!out || !colour) return;
  const XQColour* at = colour;
  for (int step = 0; step < kMaxBaseSteps && at->type >= 8 && at->type <= 10 && at->alternate; ++step) at = at->alternate;
  float rgb[3] = {0, 0, 0};
  switch (at->type) {
    case 1: case 4: rgb[0] = rgb[1] = rgb[2] = at->c[0]; break;
    case 2: case 5: *out = *at; return;
    case 3: case 6: yzvCmykToRgb(rgb, at->c); break;
    case 7: LabToRgb(*at, rgb); break;
    default: *out = *at; return;
  }
  *out = Device(kXQColourRGB, 3, rgb);
}

void xqColourToCMYK(XQColour* out, const XQColour* colour) {
  if (!out || !colour) return;
  const XQColour* at = colour;
  for (int step = 0; step < kMaxBaseSteps && at->type >= 8 && at->type <= 10 && at->alternate; ++step) at = at->alternate;
  float cmyk[4] = {0, 0, 0, 0};
  float rgb[3];
  switch (at->type) {
    // Grey becomes black ink alone: 0.3 gives K 0.7 with C, M and Y at 0.
    case 1: case 4: cmyk[3] = 1 - at->c[0]; break;
    case 2: case 5: yzvRgbToCmyk(cmyk, at->c); break;
    case 3: case 6: case 11: *out = *at; return;
    case 7: LabToRgb(*at, rgb); yzvRgbToCmyk(cmyk, rgb); break;
    // A pattern stays a pattern. Its components are converted as RGB and kept multiplied by 255,
    // unlike the 0 to 1 range of the other results.
    case 12: {
      XQColour p = *at;
      yzvRgbToCmyk(cmyk, at->c);
      p.count = 4;
      for (int i = 0; i < 4; ++i) p.c[i] = cmyk[i] * 255;
      *out = p;
      return;
    }
    default: *out = *at; return;
  }
  *out = Device(kXQColourCMYK, 4, cmyk);
}

// The colour is judged as it stands, without following alternates, so a Separation is never near
// black. For Lab the lightness alone decides.
bool xqColourIsNearBlack(const XQColour* colour) {
  if (!colour) return false;
  const float* c = colour->c;
  switch (colour->type) {
    case 1: case 4: case 7: return c[0] < 0.01f;
    case 2: case 5: return c[0] < 0.01f && c[1] < 0.01f && c[2] < 0.01f;
    case 3: case 6: return c[3] >= 0.99f || (c[0] >= 0.99f && c[1] >= 0.99f && c[2] >= 0.99f);
    case 8:
      for (int i = 0; i < colour->count && i < 4; ++i) {
        if (c[i] > 0.01f) return false;
      }
      return true;
    default: return false;
  }
}

bool xqColourIsDefault(XQPage*, const XQColour* colour) {
  const XQColour* at = colour;
  // Lab is passed over as well: it counts as white only through an alternate of kinds 1 to 6. A
  // chain that runs out, or goes past the step limit, is not white.
  for (int step = 0; at && (at->type < 1 || at->type > 6); ++step) {
    if (step >= kMaxBaseSteps) return false;
    at = at->alternate;
  }
  if (!at) return false;
  auto near = [](float v, float want) { return std::fabs(v - want) <= kTolerance; };
  // Light components written with three decimals (0.999) are still white;
  // any ink at all is not.
  auto light = [](float v) { return v >= 0.999f - kTolerance * 0.01f; };
  switch (at->type) {
    case 2: case 5: return light(at->c[0]) && light(at->c[1]) && light(at->c[2]);
    case 3: case 6: return near(at->c[0], 0) && near(at->c[1], 0) && near(at->c[2], 0) && near(at->c[3], 0);
    default: return light(at->c[0]);
  }
}

void xqVisMatchColourSpace(XQPage* page, XQColour* current, const XQColour* new_colour, const XQColour* other) {
  if (!current || !new_colour) return;
  // A colour without a family borrows the other's kind and count and then goes through the
  // conversion below. When neither has one, the new colour is taken whole.
  if (current->type == 0) {
    if (other && other->type != 0) {
      current->type = other->type;
      current->count = other->count;
    } else {
      *current = *new_colour;
      return;
    }
  }
  XQColour converted{};
  switch (current->type) {
    case 2: case 5:
      xqColourToRGB(&converted, new_colour);
      // Only components are written, so a calibrated RGB colour stays calibrated.
      for (int i = 0; i < 3; ++i) current->c[i] = converted.c[i];
      return;
    case 3: case 6:
      xqColourToCMYK(&converted, new_colour);
      for (int i = 0; i < 4; ++i) current->c[i] = converted.c[i];
      return;
    case 1: case 4: {
      float rgb[3];
      xqColourToRGBFloats(page, rgb, new_colour);
      // The weights add up to 1, so white stays 1 and black 0; pure red gives 0.3.
      current->c[0] = 0.3f * rgb[0] + 0.59f * rgb[1] + 0.11f * rgb[2];
      return;
    }
    default:
      // Families the writer cannot keep: the new colour as it is.
      *current = *new_colour;
      current->alternate = nullptr;
      return;
  }
}

void xqVisConvertColour(XQPage*, XQColour* out, const XQColour* new_colour, const XQColour* reference) {
  if (!out || !new_colour) return;
  // The family is read before out is written, which is what lets out and reference be the same
  // colour. A grey reference sets no family: an RGB colour given with one comes out as CMYK.
  const int family = reference ? reference->type : 0;
  XQColour converted{};
  if (family == 2 || family == 5) {
    xqColourToRGB(&converted, new_colour);
  } else if (family == 3 || family == 6) {
    xqColourToCMYK(&converted, new_colour);
  } else if (new_colour->type == 1 || new_colour->type == 3) {
    converted = *new_colour;
  } else {
    xqColourToCMYK(&converted, new_colour);
  }
  out->type = converted.type;
  out->count = converted.count;
  // Slots past the count are zeroed, so nothing of out's former colour remains in them.
  for (int i = 0; i < 4; ++i) out->c[i] = i < converted.count ? converted.c[i] : 0;
}

int xqVisSetFillColour(XQPage* page, XQVisual* v, XQColour* colour, int mode, int keepFamily) {
  if (!v || !colour) return 0;
  if (IsPath(v)) {
    auto* p = reinterpret_cast<XQPathVisual*>(v);
    // The stroke colour goes along to lend its family when the fill has none, as after
    // xqVisRemoveFill.
    if (keepFamily && p->fillColour.type != colour->type) {
      xqVisMatchColourSpace(page, &p->fillColour, colour, &p->strokeColour);
    } else {
      p->fillColour = *colour;
      p->fillColour.alternate = nullptr;
    }
    if (mode == 2 && (p->paintOp == 18 || p->paintOp == 19)) {
      // Filled, the path still clips what follows it.
      p->paintOp = p->paintOp == 18 ? 22 : 23;
    } else if (mode == 2 && p->paintOp >= 20 && p->paintOp <= 23) {
      // Already filled and clipping.
    } else if (mode == 2) {
      // A path that only strokes (15) ends at 3, an unpainted one (10) at 6.
      p->paintOp = PathStrokes(p->paintOp) ? 3 : 6;
    } else if (p->paintOp == 15) {
      // Without mode 2 just the stroke-only operator gains a fill; a path that paints nothing
      // takes the colour but stays unpainted.
      p->paintOp = 3;
    }
    ++p->changeCount;
  } else if (IsText(v)) {
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (IsHiddenControl(t)) return 0;
    // Texts can share one colour entry, so the edit goes to the text's own copy. Writing through
    // the shared one would recolour other texts.
    XQColour* fill = xqTextColourModify(&t->fill, t->colourDoc);
    if (!fill) return yzvErrorGet() ? yzvErrorGet() : 4;
    const XQColour* stroke = xqTextColourGet(&t->stroke);
    if (keepFamily && fill->type != colour->type) {
      xqVisMatchColourSpace(page, fill, colour, stroke);
    } else {
      *fill = *colour;
      fill->alternate = nullptr;
    }
    if (mode == 2) {
      // Mode 5 (stroke and clip) becomes 6, and 7 (clip only) becomes 4.
      SetPaintKeepingClip(t, TextStrokes(t) ? 2 : 0);
    } else if (RenderMode(t) == 1) {
      SetRenderMode(t, 2);
    }
  } else {
    return 0;
  }
  Mark(page, v);
  return 0;
}

int xqVisSetStrokeColour(XQPage* page, XQVisual* v, XQColour* colour, int keepFamily) {
  if (!v || !colour) return 0;
  if (IsPath(v)) {
    auto* p = reinterpret_cast<XQPathVisual*>(v);
    // Each filling code moves to the one that also strokes, and the clipping codes 22 and 23 move
    // to clipping ones. Codes that stroke already fall to the default and stay.
    switch (p->paintOp) {
      case 6: p->paintOp = 3; break;
      case 5: p->paintOp = 1; break;
      case 23: p->paintOp = 21; break;
      case 22: p->paintOp = 20; break;
      case 18:
      case 19: break;  // a clip only: no code strokes and clips, and the clip must stay
      default:
        if (!PathFills(p->paintOp)) p->paintOp = 15;
        break;
    }
    if (keepFamily && p->strokeColour.type != colour->type) {
      xqVisMatchColourSpace(page, &p->strokeColour, colour, &p->fillColour);
    } else {
      p->strokeColour = *colour;
      p->strokeColour.alternate = nullptr;
    }
    ++p->changeCount;
  } else if (IsText(v)) {
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (IsHiddenControl(t)) return 0;
    if (!TextStrokes(t)) {
      // Mode 0 becomes 2, 4 becomes 6, 3 becomes 1 and 7 becomes 5.
      SetPaintKeepingClip(t, TextFills(t) ? 2 : 1);
      // A zero width is raised only when the stroke is being switched on; text that was already
      // stroked keeps its width.
      if (t->lineWidth == 0) t->lineWidth = 1;
    }
    XQColour* stroke = xqTextColourModify(&t->stroke, t->colourDoc);
    if (!stroke) return yzvErrorGet() ? yzvErrorGet() : 4;
    const XQColour* fill = xqTextColourGet(&t->fill);
    if (keepFamily && stroke->type != colour->type) {
      xqVisMatchColourSpace(page, stroke, colour, fill);
    } else {
      *stroke = *colour;
      stroke->alternate = nullptr;
    }
  } else {
    return 0;
  }
  Mark(page, v);
  return 0;
}

void xqVisRemoveFill(XQVisual* v) {
  if (IsPath(v)) {
    auto* p = reinterpret_cast<XQPathVisual*>(v);
    p->paintOp = PathStrokes(p->paintOp) ? 15 : 10;
    // Kind 0 means no colour. A later fill with keepFamily then takes the stroke's family.
    p->fillColour.type = 0;
  } else if (IsText(v)) {
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (IsHiddenControl(t)) return;
    // Mode 6 becomes 5 and mode 4 becomes 7, so the clip outlives the fill.
    SetPaintKeepingClip(t, TextStrokes(t) ? 1 : 3);
    if (XQColour* fill = xqTextColourModify(&t->fill, t->colourDoc)) fill->type = 0;
  }
}

// Changes only how the object is painted: the stroke colour stays stored, whereas removing a fill
// also clears its kind.
void xqVisRemoveStroke(XQVisual* v) {
  if (IsPath(v)) {
    auto* p = reinterpret_cast<XQPathVisual*>(v);
    if (PathStrokes(p->paintOp)) {
      switch (p->paintOp) {
        case 1: p->paintOp = 5; break;  // fill and stroke keeps its fill
        case 15: p->paintOp = 10; break;
        case 3: p->paintOp = 6; break;
        case 20: p->paintOp = 22; break;
        case 21: p->paintOp = 19; break;
        default: break;
      }
    } else if (!PathFills(p->paintOp)) {
      p->paintOp = 10;
    }
  } else if (IsText(v)) {
    auto* t = reinterpret_cast<XQTextVisual*>(v);
    if (IsHiddenControl(t)) return;
    if (TextStrokes(t)) {
      // Filled and stroked text keeps its fill: 2 becomes 0, and 6 becomes 4.
      SetPaintKeepingClip(t, 0);
    } else if (!TextFills(t)) {
      SetPaintKeepingClip(t, 3);
    }
  }
}

// A colour that the operator does not paint with is not looked at, so a path that neither fills
// nor strokes answers true.
bool xqVisHasDefaultColours(XQPage* page, const XQVisual* v) {
  if (!IsPath(v)) return false;
  const auto* p = reinterpret_cast<const XQPathVisual*>(v);
  const bool fill_ok = !PathFills(p->paintOp) || xqColourIsDefault(page, &p->fillColour);
  const bool stroke_ok = !PathStrokes(p->paintOp) || xqColourIsDefault(page, &p->strokeColour);
  return fill_ok && stroke_ok;
}

void xqColourLabToRGB(float* r, float* g, float* b, float l, float a, float bValue) {
  float rgb[3] = {0, 0, 0};
  yzvLabToRgb(&rgb[0], &rgb[1], &rgb[2], l, a, bValue);
  if (r) *r = rgb[0];
  if (g) *g = rgb[1];
  if (b) *b = rgb[2];
}

// The storage belongs to the pool and must not go to xqColourFree, which calls std::free. A copied
// model shares its alternate with the result.
XQColour* xqColourCreate(yzvChain* pool, const XQColour* model) {
  auto* c = static_cast<XQColour*>(xqChainAlloc(pool, sizeof(XQColour), __FILE__, __LINE__));
  if (!c) return nullptr;
  *c = model ? *model : XQColour{};
  return c;
}

}  // namespace kyv::Qestra

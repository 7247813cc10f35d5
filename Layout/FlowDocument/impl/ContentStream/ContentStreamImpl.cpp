// The size rule of recorded elements, their replay onto the three handler
// levels, and the small records that recordings rebuild.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/Matrix2D.h"
#include "FontSupport/FontDescription.h"
#include "Layout/FlowDocument/LayoutException.h"
#include "Layout/FlowDocument/iContentHandler.h"
#include "Layout/FlowDocument/impl/ContentStream/ElementCodec.h"

namespace kyv {
namespace Layout {

namespace {

// Describes how an element's length follows from its header: the fixed units plus a part scaled
// from the header integer. What that integer counts depends on the mode.
struct SizeRule {
  const char* name;
  Int32 fixed;
  Int32 mode;  // 0 fixed, 1 + m_int units, 2 + m_int bytes, 3 + m_int int32 values
};

// Indexed directly by element kind, so the order of rows must match the enumeration. A row too few
// would compile and leave the last kind with a null name and size 0.
constexpr SizeRule kSizeRules[eNumElementTypes] = {
    {"invalid", 0, 0},
    {"move", 2, 0},
    {"line", 2, 0},
    {"cubic", 4, 0},
    {"quadratic", 3, 0},
    {"arc", 4, 0},
    {"close path", 1, 0},
    {"rectangle", 3, 0},
    {"shape property", 2, 0},
    {"gradient fill", 1, 1},
    {"gradient stroke", 1, 1},
    {"dash array", 1, 3},
    {"text style", 0, 1},
    {"font face", 4, 2},
    {"glyph array", 0, 1},
    {"begin page", 2, 0},
    {"end page", 1, 0},
    {"bounding box", 3, 0},
    {"link", 0, 1},
    {"begin doc", 1, 0},
    {"end doc", 1, 0},
    {"comment", 1, 2},
    {"trace", 1, 2},
    {"nesting", 1, 0},
    {"image", 0, 1},
    {"ref position", 3, 0},
    {"obstructing elements", 2, 1},
    {"internal data", 3, 0},
    {"begin region", 1, 2},
    {"end region", 1, 2},
    {"resource", 2, 2},
    {"clipping path", 1, 1},
    {"push clipping path", 2, 1},
    {"pop clipping path", 1, 2},
    {"push transform", 7, 1},
    {"pop transform", 1, 2},
    {"push depth level", 2, 0},
    {"pop depth level", 2, 0},
    {"push reference clipping path", 2, 1},
    {"nested buffer", 1, 0},
    {"footnote reference", 2, 0},
};

[[noreturn]] void ThrowBadPayload() { KYV_LAYOUT_FAIL("element payload fits its size"); }

// Units of the optional parts of a picture up to (not including) the
// copied bytes, tiles and the embedded value: the fixed 4 and crop, rotation,
// geo, opacity, package reference and path.
Int64 ImageUnits(const uStreamContent* el, Int64 size) {
  const UInt32 length = el[2].m_u32[0];
  const UInt32 flags = el[2].m_u32[1];
  Int64 units = 4;
  if (flags & ImageFill::kCrop) units += 2;
  if (flags & ImageFill::kRotation) units += 1;
  if (flags & ImageFill::kGeo) units += 3;
  if (flags & ImageFill::kOpacity) units += 1;
  if (flags & ImageFill::kPackageRef) units += 1;
  if (flags & ImageFill::kPath) {
    // The optional parts before the path may already reach the end of the element, so the position
    // is checked before the path's length is read from it.
    if (units >= size) return -1;
    const Int32 path_len = el[units].m_i32[0];
    if (path_len < 0) return -1;
    // The path has a 4-byte length in front, and 4 + 7 for rounding up gives the 11. A path of 5
    // bytes takes (5 + 11) / 8 = 2 units, enough for its 9 bytes.
    units += (static_cast<Int64>(path_len) + 11) / 8;
  }
  // Copied bytes are rounded up to whole units, so 100 bytes take 13. The 64-bit sum keeps a
  // length near the 32-bit limit from wrapping to a small size.
  if (flags & ImageFill::kDataCopied) units += (static_cast<Int64>(length) + 7) / 8;
  if (flags & ImageFill::kTiles) units += 1;
  if (flags & ImageFill::kEmbeddedRotation) units += 1;
  return units;
}

}  // namespace

// Kinds outside the table get the same name as kind 0, so the function can be used for messages
// about malformed elements.
const char* ElementTypeName(Int32 kind) {
  if (kind <= 0 || kind >= eNumElementTypes) return "invalid";
  return kSizeRules[kind].name;
}

namespace {
// A text of 10 bytes with one fixed unit gives 1 + 17 / 8 = 3 units, and 5 dash values give 1 + 6
// / 2 = 4. Taking n as 64 bits keeps the additions from overflowing for large header integers.
inline Int64 SizeByRule(const SizeRule& rule, Int64 n) {
  switch (rule.mode) {
    case 1: return rule.fixed + n;
    case 2: return rule.fixed + (n + 7) / 8;
    case 3: return rule.fixed + (n + 1) / 2;
    default: return rule.fixed;
  }
}
}  // namespace

// Computes the size from the header alone and returns 0 for an unknown kind. It does not compare
// the size with the array or reject a negative integer, which is the task of CheckedElementSize.
Int64 ElementSize(const uStreamContent* el) {
  const Int32 kind = el->m_op_and_int.m_element_type;
  if (kind <= 0 || kind >= eNumElementTypes) return 0;
  return SizeByRule(kSizeRules[kind], el->m_op_and_int.m_int);
}

// Gate in front of every dispatch: returns the element's size in units, or fails if the kind is
// unknown, the element runs past the remaining units, or a length inside the payload exceeds the
// element. The dispatch cases read their payload without further bounds checks and depend on this
// call coming first.
UInt32 CheckedElementSize(const uStreamContent* el, UInt32 remaining) {
  const Int32 op = el->m_op_and_int.m_element_type;
  if (!(op < eNumElementTypes && op != eInvalidElement && op > 0))
    KYV_LAYOUT_FAIL("op < eNumElementTypes && op != eInvalidElement");
  const SizeRule& rule = kSizeRules[op];
  // Most elements have a fixed size and no payload to check.
  if (rule.mode == 0) {
    // The header integer plays no part in the size here and is not checked, so fixed elements may
    // carry any value in it, including negative ones such as a nesting value.
    if (static_cast<UInt32>(rule.fixed) > remaining) KYV_LAYOUT_FAIL("index == els.size()");
    return static_cast<UInt32>(rule.fixed);
  }
  const Int32 n = el->m_op_and_int.m_int;
  if (n < 0) ThrowBadPayload();
  const Int64 num_els = SizeByRule(rule, n);
  // Kinds with no fixed units take their whole size from the header, so an integer of 0 would give
  // size 0 and the replay loops would never advance.
  KYV_LAYOUT_ASSERT(num_els > 0);
  // The whole element must lie in the array before anything of it is read.
  if (num_els > remaining) KYV_LAYOUT_FAIL("index == els.size()");
  switch (op) {
    case eGradientFill:
    case eGradientStroke: {
      // Each minimum size comes before the read of an inner length, because these kinds have too
      // few fixed units to guarantee that the unit holding that length exists.
      if (num_els < 7) ThrowBadPayload();
      const Int32 inner = el[4].m_i32[1];
      if (inner < 0 || 7 + 2 * static_cast<Int64>(inner) > num_els) ThrowBadPayload();
      break;
    }
    case eTextStyle: {
      if (num_els < 6) ThrowBadPayload();
      const Int32 len = el[5].m_i32[1];
      if (len < 0 || 6 + (static_cast<Int64>(len) + 7) / 8 > num_els) ThrowBadPayload();
      break;
    }
    case eGlyphArray: {
      if (num_els < 3) ThrowBadPayload();
      const Int32 count = el[2].m_i32[0];
      if (count < 0) ThrowBadPayload();
      // Size 3 is the form that stores only a pointer, so its count cannot be compared with the
      // size. Otherwise each glyph takes 3 units behind the first 3: two glyphs need 9.
      if (num_els > 3 && 3 + 3 * static_cast<Int64>(count) > num_els) ThrowBadPayload();
      break;
    }
    case eLink: {
      if (num_els < 3) ThrowBadPayload();
      if (num_els > 3) {
        const Int32 len = el[3].m_i32[0];
        // The text starts after three units and its own 4-byte length, at byte 28. A link of 5
        // units has 40 bytes and so holds at most 12 bytes of text.
        if (len < 0 || 28 + static_cast<Int64>(len) > 8 * num_els) ThrowBadPayload();
      }
      break;
    }
    case eImage: {
      if (num_els < 4) ThrowBadPayload();
      const Int64 units = ImageUnits(el, num_els);
      if (units < 0 || units > num_els) ThrowBadPayload();
      break;
    }
    case eResource: {
      // The two fixed units ensure that this word exists. Each text is rounded up separately,
      // since the second one starts on a unit boundary.
      const Int32 len1 = el[1].m_i32[0];
      const Int32 len2 = el[1].m_i32[1];
      if (len1 < 0 || len2 < 0 ||
          2 + (static_cast<Int64>(len1) + 7) / 8 + (static_cast<Int64>(len2) + 7) / 8 > num_els)
        ThrowBadPayload();
      break;
    }
    case ePushClippingPath: {
      const Int32 name_len = el[1].m_i32[0];
      const Int32 path_units = el[1].m_i32[1];
      // Name and path together must fit the n units behind the fixed part. Replay finds the path
      // by counting back from the end, so without this check it could start inside the name.
      if (name_len < 0 || path_units < 0 ||
          (static_cast<Int64>(name_len) + 7) / 8 + path_units > n)
        ThrowBadPayload();
      break;
    }
    case ePushReferenceClippingPath: {
      const Int32 name_len = el[1].m_i32[0];
      if (name_len < 0 || (static_cast<Int64>(name_len) + 7) / 8 + 2 > n) ThrowBadPayload();
      break;
    }
    default:
      break;
  }
  return static_cast<UInt32>(num_els);
}

// ---- Interface defaults ----

void iPathContentHandler::Rect(Int32 x, Int32 y, Int32 width, Int32 height) {
  // Negation wraps like the pen arithmetic, so that the pen still returns.
  auto neg = [](Int32 v) { return static_cast<Int32>(0u - static_cast<UInt32>(v)); };
  // The default draws the outline from relative moves and ends where it began. For (10, 20, 30,
  // 40) the steps are +10,+20, then +30,0, 0,+40, -30,0 and 0,-40, and finally -10,-20, a sum of
  // zero. Later relative commands depend on that.
  MoveBy(x, y);
  LineBy(width, 0);
  LineBy(0, height);
  LineBy(neg(width), 0);
  LineBy(0, neg(height));
  ClosePath();
  MoveBy(neg(x), neg(y));
}

// Steps from header to header. The checked size is at least 1 and at most the remaining units, so
// the loop ends exactly at count. Should a later element fail, the earlier ones have already been
// delivered.
UInt32 iPathContentHandler::AddPathElements(const uStreamContent* els, UInt32 count) {
  UInt32 index = 0;
  while (index < count) index += DispatchPathElement(els + index, count - index);
  return count;
}

void iBasicContentHandler::AddBasicElements(const uStreamContent* els, UInt32 count) {
  UInt32 index = 0;
  while (index < count) index += DispatchBasicElement(els + index, count - index);
}

// The default takes elements apart and replays each as a handler call. Recorders override it to
// append the units as they are.
UInt32 iContentHandler::AddElements(const uStreamContent* els, UInt32 count) {
  UInt32 index = 0;
  while (index < count) index += DispatchElement(els + index, count - index);
  return count;
}

// ---- Dispatch ----

namespace {

// Returns whether the kind was handled, which lets the next handler level try its own kinds.
// Callers must have passed the element through CheckedElementSize.
bool DispatchPathKind(iPathContentHandler& h, const uStreamContent* el) {
  switch (el->m_op_and_int.m_element_type) {
    case eMoveRelative: h.MoveBy(el[1].m_i32[0], el[1].m_i32[1]); return true;
    case eLineRelative: h.LineBy(el[1].m_i32[0], el[1].m_i32[1]); return true;
    case eCubicRelative: {
      const CubicSegment seg{el[1].m_i32[0], el[1].m_i32[1], el[2].m_i32[0],
                             el[2].m_i32[1], el[3].m_i32[0], el[3].m_i32[1]};
      h.CurveBy(seg);
      return true;
    }
    case eQuadraticRelative: {
      const QuadraticSegment seg{el[1].m_i32[0], el[1].m_i32[1], el[2].m_i32[0], el[2].m_i32[1]};
      h.QuadCurveBy(seg);
      return true;
    }
    case eArcRelative: h.ArcBy(ElementCodec::ReadArc(el)); return true;
    case eClosePath: h.ClosePath(); return true;
    case eRectangle: h.Rect(el[1].m_i32[0], el[1].m_i32[1], el[2].m_i32[0], el[2].m_i32[1]); return true;
    default: return false;
  }
}

// Recorded text has no terminator, so the byte length must come from the element.
StringRef TextAt(const uStreamContent* el, UInt32 bytes) {
  return StringRef(el->m_text, bytes);
}

bool DispatchBasicKind(iBasicContentHandler& h, const uStreamContent* el) {
  if (DispatchPathKind(h, el)) return true;
  const Int32 n = el->m_op_and_int.m_int;
  switch (el->m_op_and_int.m_element_type) {
    case eShapeProperty:
      switch (n) {
        case eStrokeWidth: h.SetLineWidth(el[1].m_i32[0]); break;
        case eStrokeColor: h.SetStrokeColor(el[1].m_u32[0]); break;
        case eFillColor: h.SetFillColor(el[1].m_u32[0]); break;
        case eLineStartCap: h.SetLineCap(el[1].m_i32[0]); break;
        case eLineEndCap: h.SetLineCapAlt(el[1].m_i32[0]); break;
        case eLineJoinStyle: h.SetLineJoin(el[1].m_i32[0]); break;
        case eMiterLimit: h.SetMiterLimit(el[1].m_double); break;
        case eWindingRule: h.SetFillRule(el[1].m_i32[0]); break;
        case eBlendMode: h.SetBlendMode(el[1].m_i32[0]); break;
        default: break;  // dash style travels as a dash array; unknown ones are skipped
      }
      return true;
    case eGradientFill: h.SetFillGradient(ElementCodec::ReadGradient(el)); return true;
    case eGradientStroke: h.SetStrokeGradient(ElementCodec::ReadGradient(el)); return true;
    case eDashArray: {
      // The values sit two to a unit; copy them so that an odd unit
      // alignment never matters to the handler.
      const UInt32 count = static_cast<UInt32>(n);
      std::vector<Int32> values(count);
      if (count != 0) std::memcpy(values.data(), &el[1], count * sizeof(Int32));
      h.SetDashPattern(values.data(), count);
      return true;
    }
    case eTextStyle: h.SetTextStyle(ElementCodec::ReadTextStyle(el)); return true;
    case eFontFace: {
      FontSupport::FontDescription font;
      TextMetrics metrics;
      void* face = nullptr;
      ElementCodec::ReadFontFace(el, font, metrics, face);
      h.SetFont(font, metrics, face);
      return true;
    }
    case eGlyphArray: {
      const UInt32 count = el[2].m_u32[0];
      // The header integer is the total size, and 3 means that the glyphs were left with the
      // caller and only their address was stored. Any larger size has them inline from the fourth
      // unit.
      if (n == 3) {
        h.DrawGlyphs(static_cast<const FT::cGlyphPos*>(el[1].m_ptr), count);
      } else {
        h.DrawGlyphs(reinterpret_cast<const FT::cGlyphPos*>(&el[3]), count);
      }
      return true;
    }
    case eBoundingBox:
      h.OnBoundingBox(el[1].m_i32[0], el[1].m_i32[1], el[2].m_i32[0], el[2].m_i32[1], n);
      return true;
    case eComment: h.OnSignal(TextAt(el + 1, static_cast<UInt32>(n))); return true;
    case eNesting: h.OnValue(n); return true;
    case eImage: h.DrawPicture(ElementCodec::ReadImage(el)); return true;
    case eBeginRegion: h.BeginStructure(TextAt(el + 1, static_cast<UInt32>(n))); return true;
    case eEndRegion: h.EndStructure(TextAt(el + 1, static_cast<UInt32>(n))); return true;
    default: return false;
  }
}

}  // namespace

// A valid element of another kind is skipped: the result of DispatchPathKind is ignored and the
// size is still returned, so mixed recordings can be replayed onto a handler that takes only
// paths.
UInt32 iPathContentHandler::DispatchPathElement(const uStreamContent* el, UInt32 remaining) {
  const Int32 op = el->m_op_and_int.m_element_type;
  KYV_LAYOUT_ASSERT(op != eInvalidElement);
  const UInt32 num_els = CheckedElementSize(el, remaining);
  DispatchPathKind(*this, el);
  return num_els;
}

UInt32 iBasicContentHandler::DispatchBasicElement(const uStreamContent* el, UInt32 remaining) {
  const Int32 op = el->m_op_and_int.m_element_type;
  KYV_LAYOUT_ASSERT(op != eInvalidElement);
  const UInt32 num_els = CheckedElementSize(el, remaining);
  DispatchBasicKind(*this, el);
  return num_els;
}

// Tries the path and basic kinds first and handles the remaining ones here. Pointers passed to the
// handler lead into the recording, so a handler that wants to keep the data has to copy it.
UInt32 iContentHandler::DispatchElement(const uStreamContent* el, UInt32 remaining) {
  const UInt32 num_els = CheckedElementSize(el, remaining);
  if (DispatchBasicKind(*this, el)) return num_els;
  const Int32 n = el->m_op_and_int.m_int;
  switch (el->m_op_and_int.m_element_type) {
    case eBeginPage: BeginPage(el[1].m_i32[0], el[1].m_i32[1]); break;
    case eEndPage: EndPage(); break;
    case eLink: AddLink(LinkDescription(el)); break;
    case eBeginDoc: BeginDocument(); break;
    case eEndDoc: EndDocument(); break;
    case eTrace: OnNamedPosition(TextAt(el + 1, static_cast<UInt32>(n))); break;
    case eRefPosition:
      SetFloatRect(n, RefRect{el[1].m_i32[0], el[1].m_i32[1], el[2].m_i32[0], el[2].m_i32[1]});
      break;
    // The nested elements go to the handler as a block. Nothing inside them has been checked yet,
    // as the gate looked only at the enclosing element.
    case eObstructingElements:
      AddCallbackElements(static_cast<iObstruction*>(const_cast<void*>(el[1].m_ptr)), el + 2,
                          static_cast<UInt32>(n));
      break;
    case eInternalData:
      OnLayoutRecord(MakeInternalData(n, el[1].m_u64, el[2].m_u64));
      break;
    case eResource: {
      const UInt32 len1 = el[1].m_u32[0];
      const UInt32 len2 = el[1].m_u32[1];
      // The second text begins after the padded first one: with len1 = 5 that is one unit on, at
      // el + 3.
      AddNamedElements(TextAt(el + 2, len1), TextAt(el + 2 + TextUnits(len1), len2));
      break;
    }
    case eClippingPath: SetClipPath(el + 1, static_cast<UInt32>(n)); break;
    case ePushClippingPath: {
      const UInt32 name_len = el[1].m_u32[0];
      const UInt32 path_units = el[1].m_u32[1];
      // The path occupies the last units of the payload. With n = 5 and 3 path units it starts at
      // el + 4, behind 2 units of name.
      BeginClipGroup(TextAt(el + 2, name_len), el + 2 + (n - path_units), path_units);
      break;
    }
    case ePopClippingPath: EndClipGroup(TextAt(el + 1, static_cast<UInt32>(n))); break;
    case ePushTransform: {
      const Common::Matrix2D m(el[1].m_double, el[2].m_double, el[3].m_double, el[4].m_double,
                               el[5].m_double, el[6].m_double);
      // Only the number of name units is known, so the padding is trimmed off: a name of 3 bytes
      // arrives as 8 and is cut back to 3. A name that itself ends in zero bytes would lose them.
      UInt32 len = static_cast<UInt32>(n) * 8;
      const char* name = el[7].m_text;
      while (len != 0 && name[len - 1] == '\0') --len;
      BeginTransformGroup(StringRef(name, len), m);
      break;
    }
    case ePopTransform: EndTransformGroup(TextAt(el + 1, static_cast<UInt32>(n))); break;
    case ePushDepthLevel: PushOffset(el[1].m_double, n != 0); break;
    case ePopDepthLevel: PopOffset(el[1].m_double, n != 0); break;
    case ePushReferenceClippingPath: {
      const UInt32 name_len = el[1].m_u32[0];
      const uStreamContent* kinds = el + 2 + TextUnits(name_len);
      PushReferenceClippingPath(TextAt(el + 2, name_len), kinds[0].m_i32[0], kinds[0].m_i32[1],
                                kinds[1].m_i32[0], kinds[1].m_i32[1]);
      break;
    }
    // No handler call corresponds to a nested buffer, as the element refers to a pool that is
    // unknown here. Such references have to be resolved before a recording is replayed.
    case eNestedBuffer:
      KYV_LAYOUT_FAIL("false && \"Nested buffers should never reach this place!\"");
    case eFootnoteReference: AddReference(el[1].m_i32[0], n); break;
    default: break;
  }
  return num_els;
}

// ---- Records ----

Gradient Gradient::CreateGradientFromBox(double angle, Int32 width, Int32 height, Int32 type, UInt32 start_argb,
                                         UInt32 end_argb) {
  KYV_LAYOUT_ASSERT(angle <= 360 && angle >= 0);
  Gradient g;
  g.m_type = type;
  const double w = width, h = height;
  // Clamping comes before the cast because converting a double outside the Int32 range is
  // undefined. In the default rounding mode halves go to the even neighbour, so 2.5 becomes 2.
  auto round = [](double v) {
    return static_cast<Int32>(std::clamp(std::nearbyint(v), -2147483647.0, 2147483647.0));
  };
  if (type == eGradientLinear) {
    // Maps the angle to the half-open range from -180 to 180 degrees, in radians: 90 stays 90,
    // while 270 becomes -90.
    const double theta = (std::fmod(angle / 360 + 0.5, 1.0) - 0.5) * 2 * 3.14159265358979323846;
    const double s = std::sin(theta), c = std::cos(theta);
    // The larger of the two projections is the full extent of the box along the gradient
    // direction, so the ramp reaches the corners. For a box of 200 by 100 it is 200 at angle 0 and
    // 100 at angle 90.
    const double len = std::max(std::fabs(s * h + c * w), std::fabs(c * w - s * h));
    const double dx = c * len, dy = s * len;
    // Centres the ramp in the box and then moves the start to the opposite side on an axis that
    // runs backwards. A 200 by 100 box at 270 degrees has dy = -100, so y goes from 0 to 100 and
    // the stored values are 100, 100, 0, -100.
    double x = (w - std::fabs(dx)) / 2, y = (h - std::fabs(dy)) / 2;
    if (dx < 0) x -= dx;
    if (dy < 0) y -= dy;
    g.m_geom[0] = round(x);
    g.m_geom[1] = round(y);
    g.m_geom[2] = round(dx);
    g.m_geom[3] = round(dy);
  } else {
    // Any other type is centred, with half the diagonal as radius so that the circle reaches the
    // corners: a box of 60 by 80 gives 30, 40, 0, 50.
    g.m_geom[0] = round(w / 2);
    g.m_geom[1] = round(h / 2);
    g.m_geom[2] = 0;
    g.m_geom[3] = round(std::sqrt((w / 2) * (w / 2) + (h / 2) * (h / 2)));
  }
  g.m_stops = {{0.0, start_argb}, {1.0, end_argb}};
  return g;
}

void Gradient::InsertStop(double position, UInt32 argb) {
  KYV_LAYOUT_ASSERT(m_stops.size() >= 2);
  // Expects the stops in ascending order and keeps them so. A stop at an existing position goes
  // behind those already there, so two stops inserted at 0.5 keep their order of insertion.
  auto at = std::upper_bound(m_stops.begin(), m_stops.end(), position,
                             [](double p, const GradientStop& s) { return p < s.position; });
  m_stops.insert(at, GradientStop{position, argb});
}

InternalStreamData MakeInternalData(Int32 data_type, UInt64 first, UInt64 second) {
  // The type arrives in the header integer of a fixed-size element, which the size check does not
  // look at, so its range is verified here.
  KYV_LAYOUT_ASSERT(data_type < InternalStreamData::kNumTypes && data_type >= 0);
  InternalStreamData data;
  data.m_words[0] = first;
  data.m_words[1] = second;
  data.m_data_type = data_type;
  return data;
}

// Reads the inverse of SerializeInto. A size of 3 means there is no text and no length word, so
// the fourth unit may be read only for larger sizes.
LinkDescription::LinkDescription(const uStreamContent* el) {
  KYV_LAYOUT_ASSERT(el->m_op_and_int.m_element_type == eLink);
  KYV_LAYOUT_ASSERT(el->m_op_and_int.m_int >= 3);
  m_values[0] = el[1].m_i32[0];
  m_values[1] = el[1].m_i32[1];
  m_values[2] = el[2].m_i32[0];
  m_values[3] = el[2].m_i32[1];
  if (el->m_op_and_int.m_int > 3) {
    const Int32 len = el[3].m_i32[0];
    if (len > 0) m_text.assign(el[3].m_text + 4, static_cast<size_t>(len));
  }
}

UInt32 LinkDescription::NumStreamElementsRequired() const {
  const UInt32 len = static_cast<UInt32>(m_text.size());
  if (len == 0) return 3;
  if (len <= 4) return 4;
  // The first 4 bytes of text share a unit with the length, and the rest is rounded up to whole
  // units. 12 bytes need 3 + 15 / 8 + 1 = 5 units and 13 bytes need 6.
  return 3 + ((len + 3) >> 3) + 1;
}

void LinkDescription::SerializeInto(uStreamContent* out, UInt32 out_size) const {
  const UInt32 required = NumStreamElementsRequired();
  if (out_size != required) KYV_LAYOUT_FAIL("out_stream.size() == NumStreamElementsRequired()");
  // Clears the padding behind the text. This has to come before the other writes, since the last
  // unit also holds two of the values when the text is empty, and the length when the text is
  // short.
  out[required - 1].m_u64 = 0;
  out[0].m_op_and_int = OpAndInt{eLink, static_cast<Int32>(required)};
  out[1].m_i32[0] = m_values[0];
  out[1].m_i32[1] = m_values[1];
  out[2].m_i32[0] = m_values[2];
  out[2].m_i32[1] = m_values[3];
  if (!m_text.empty()) {
    out[3].m_i32[0] = static_cast<Int32>(m_text.size());
    std::memcpy(out[3].m_text + 4, m_text.data(), m_text.size());
  }
}

}  // namespace Layout
}  // namespace kyv

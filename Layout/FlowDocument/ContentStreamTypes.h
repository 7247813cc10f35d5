#pragma once
// The records that travel through the content-handler chain and the
// recorded form of its calls: a flat array of 8-byte units in which every
// call is one element, headed by its kind and one integer.
#include <string>
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

using Fwips = Int32;  // 1/40 point

// ---- Enumerations carried by the calls (0 is invalid in each) ----
enum ShapePropertyType : Int32 {
  eShapePropertyTypeInvalid = 0,
  eStrokeWidth = 1,
  eStrokeColor = 2,
  eFillColor = 3,
  eLineStartCap = 4,
  eLineEndCap = 5,
  eLineDashStyle = 6,
  eLineJoinStyle = 7,
  eMiterLimit = 8,
  eWindingRule = 9,
  eBlendMode = 10,
};

enum LineJoinType : Int32 { eLineJoinTypeInvalid = 0, eLineJoinRound = 1, eLineJoinMiter = 2, eLineJoinBevel = 3 };
enum LineCapType : Int32 { eLineCapTypeInvalid = 0, eLineCapRound = 1, eLineCapButt = 2, eLineCapSquare = 3 };
enum WindingRule : Int32 { eWindingRuleInvalid = 0, eWindingNonZero = 1, eWindingEvenOdd = 2 };
enum EllipticCurveType : Int32 {
  eEllipticCurveTypeInvalid = 0,
  eCWLarge = 1,
  eCCWLarge = 2,
  eCWSmall = 3,
  eCCWSmall = 4,
};
enum GradientType : Int32 { eGradientTypeInvalid = 0, eGradientLinear = 1, eGradientRadial = 2 };

namespace InternalRefPos {
enum : Int32 { eInternalRefPosInvalid = 0, eBlockExtent = 15, eTableRect = 16, eNumValues = 19 };
}

// ---- Records passed by reference ----
struct CubicSegment {
  Int32 c1x, c1y, c2x, c2y, x, y;  // relative to the pen at the start
};
struct QuadraticSegment {
  Int32 cx, cy, x, y;
};
struct ArcSegment {
  Int32 rx, ry, dx, dy;
  double rotation;  // radians, y downward
  Int32 curve_type;  // EllipticCurveType
};
struct RefRect {
  Int32 x, y, width, height;
};
// The three values that accompany a font face (ascent and descent first).
struct TextMetrics {
  Int32 v[3];
};

struct GradientStop {
  double position;
  UInt32 argb;
};

// A linear (1) or radial (2) gradient with its four geometry words relative
// to the pen and at least two stops sorted by position.
class Gradient {
public:
  Int32 m_type = eGradientLinear;
  Int32 m_geom[4] = {0, 0, 0, 0};
  std::vector<GradientStop> m_stops;

  // Keeps the stops sorted; the gradient must already have its two ends.
  void InsertStop(double position, UInt32 argb);
  // The two-stop gradient that fills a box of `width` x `height` at `angle`
  // degrees (0 to 360; a linear one runs across the box from the edge it
  // starts at, a radial one from the centre to the corners).
  static Gradient CreateGradientFromBox(double angle, Int32 width, Int32 height, Int32 type, UInt32 start_argb,
                                        UInt32 end_argb);
};

// The text style of following glyph runs; words without a stated meaning
// are carried unchanged.
struct TextStyleRecord {
  // flags: the glyphs that follow are a drawn copy (an effect under a run)
  // and stand for no text.
  static constexpr Int32 kNoText = 1;
  // The glyphs are painted with the fill gradient set last (SetFillGradient);
  // `w6` is their colour for outputs that cannot shade.
  static constexpr Int32 kGradientFill = 2;
  Int32 w0 = 0;
  Int32 flags = 0;
  Int32 size = 0;
  Int32 w3 = 0;
  double h_scale = 1.0;
  Int32 w6 = 0, w7 = 0, w8 = 0;
  StringRef face;
};

}  // namespace Layout

namespace FT {
// One positioned glyph of a run.
struct cGlyphPos {
  Int32 x;        // offset from the pen, scaled by the style's horizontal scale
  Int32 y;
  Int32 glyph;
  Int32 advance;
  Int32 code;     // the character the glyph stands for
  Int32 extra;
};
}  // namespace FT

namespace Layout {

// A picture drawn at the pen. Optional parts are present when their flag is
// set; flag 0x80 is reserved for recordings that hold the bytes themselves.
// Mirroring travels in the signs: a negative width or height mirrors the
// picture on that axis (the content transformations negate them), and a
// negative tile count mirrors every other tile on that axis. `rotation` is
// in degrees, clockwise as the page shows it; `crop` the fractions cut
// away on the left, top, right and bottom; `path` the picture's name.
struct ImageFill {
  enum : UInt32 {
    kCrop = 0x1,
    kRotation = 0x2,
    // Mirrored top to bottom, left to right (no payload).
    kFlipVertical = 0x4,
    kFlipHorizontal = 0x8,
    kOpacity = 0x10,
    kPackageRef = 0x20,
    kPath = 0x40,
    kDataCopied = 0x80,
    kGeo = 0x100,
    kTiles = 0x200,
    kEmbeddedRotation = 0x400,
    // The picture is clipped to its box (no payload).
    kClip = 0x1000,
  };
  const UInt8* data = nullptr;
  UInt32 length = 0;
  UInt32 flags = 0;
  Int32 width = 0;
  Int32 height = 0;
  float crop[4] = {0, 0, 0, 0};
  double rotation = 0;
  double opacity = 1.0;
  UInt32 package_ref = 0;
  StringRef path;
  double geo[3] = {0, 0, 0};
  Int32 tiles_x = 1;
  Int32 tiles_y = 1;
  UInt64 embedded_rotation = 0;
};

union uStreamContent;

// Four integers and an optional text.
class LinkDescription {
public:
  Int32 m_values[4] = {0, 0, 0, 0};
  std::string m_text;

  LinkDescription() = default;
  // Reads a link element; the element must be a link of at least 3 units.
  explicit LinkDescription(const uStreamContent* el);
  UInt32 NumStreamElementsRequired() const;
  // Writes the element into exactly NumStreamElementsRequired() units.
  void SerializeInto(uStreamContent* out, UInt32 out_size) const;
};

// Private data of the layout engine carried in content.
struct InternalStreamData {
  static constexpr Int32 kNumTypes = 3;
  UInt64 m_words[2] = {0, 0};
  Int32 m_data_type = 0;
};
InternalStreamData MakeInternalData(Int32 data_type, UInt64 first, UInt64 second);

class iFloatManager;

// The object that stands for floating content that obstructs the flow.
class iObstruction {
public:
  virtual ~iObstruction() = default;
  // Places the obstructing content; true on success.
  virtual bool Run(iFloatManager& manager, const uStreamContent* els, UInt32 count) = 0;
  // -1 when the obstruction has no identifier.
  virtual Int32 GetId() const = 0;
};

// ---- Recorded elements ----
enum StreamElementType : Int32 {
  eInvalidElement = 0,
  eMoveRelative = 1,
  eLineRelative = 2,
  eCubicRelative = 3,
  eQuadraticRelative = 4,
  eArcRelative = 5,
  eClosePath = 6,
  eRectangle = 7,
  eShapeProperty = 8,
  eGradientFill = 9,
  eGradientStroke = 10,
  eDashArray = 11,
  eTextStyle = 12,
  eFontFace = 13,
  eGlyphArray = 14,
  eBeginPage = 15,
  eEndPage = 16,
  eBoundingBox = 17,
  eLink = 18,
  eBeginDoc = 19,
  eEndDoc = 20,
  eComment = 21,
  eTrace = 22,
  eNesting = 23,
  eImage = 24,
  eRefPosition = 25,
  eObstructingElements = 26,
  eInternalData = 27,
  eBeginRegion = 28,
  eEndRegion = 29,
  eResource = 30,
  eClippingPath = 31,
  ePushClippingPath = 32,
  ePopClippingPath = 33,
  ePushTransform = 34,
  ePopTransform = 35,
  ePushDepthLevel = 36,
  ePopDepthLevel = 37,
  ePushReferenceClippingPath = 38,
  eNestedBuffer = 39,
  eFootnoteReference = 40,
  eNumElementTypes = 41,
};

struct OpAndInt {
  Int32 m_element_type;
  Int32 m_int;
};

// One 8-byte unit of a recording.
union uStreamContent {
  OpAndInt m_op_and_int;
  Int32 m_i32[2];
  UInt32 m_u32[2];
  Int64 m_i64;
  UInt64 m_u64;
  double m_double;
  float m_float[2];
  const void* m_ptr;
  char m_text[8];
};
static_assert(sizeof(uStreamContent) == 8, "a unit is 8 bytes");

// The display name of a kind ("move", "line", ...); "invalid" outside 1-40.
const char* ElementTypeName(Int32 kind);

// The units an element occupies by the size rule, computed in 64 bits; 0
// (or a value above any array) for an unusable header.
Int64 ElementSize(const uStreamContent* el);

// The size of the element at `el` when it is usable where `remaining` units
// are left: a kind from 1 to 40, a size of at least 1 that fits, and a
// payload that agrees with the size. Throws LayoutAssertException otherwise
// so that no element is read past its array.
UInt32 CheckedElementSize(const uStreamContent* el, UInt32 remaining);

// Units needed for a text of `bytes` bytes.
inline UInt32 TextUnits(UInt32 bytes) { return (bytes + 7) / 8; }

}  // namespace Layout
}  // namespace kyv

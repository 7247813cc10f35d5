/*
 * Plays the records of an EMF picture into PDF content operators. EnumEMF walks the buffer, checks
 * each record's size and hands it to PlayRecord, which sends it to the handler for its type; the
 * header must come first, since it creates the first device context, the object table, the scales
 * and the starting clip. Handlers turn logical coordinates into output units through the current
 * device context and append text to one string, which reaches the writer once at the end. Device
 * contexts and clip states sit on two stacks that grow and shrink together. Some bitmap handlers
 * look ahead for groups of records that mean one masked picture, draw it as a whole and tell
 * PlayRecord how many records to skip.
 */
#include "EMF2PDF/EMF_ConvertBase.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Common/DIBToBMP.h"
#include "Common/Exception.h"
#include "Common/Matrix2D.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "FontSupport/FontDescription.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font/CMap.h"
#include "PDF/Font.h"
#include "PDF/ColorSpace.h"
#include "PDF/Image/Image.h"
#include "PDF/PDFDoc.h"
#include "PDF/Page.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace EMF {

using Common::Matrix2D;
namespace CL = ClipperLib;

namespace {

// Bitmap and FillRectangle compare whole 32-bit codes. An image with a code they do not single out
// is placed with the Normal blend, while MaskBlt works from the one-byte index inside the code
// instead.
constexpr UInt32 kSRCCOPY = 0x00CC0020u, kSRCAND = 0x008800C6u, kSRCPAINT = 0x00EE0086u,
                 kSRCINVERT = 0x00660046u, kNOP = 0x00AA0029u, kBLACKNESS = 0x00000042u,
                 kWHITENESS = 0x00FF0062u, kPATCOPY = 0x00F00021u, kPATINVERT = 0x005A0049u,
                 kPATAND = 0x00A000C9u, kPSDPxax = 0x00B8074Au;

// A record's bytes; every read is checked against the record's size, so
// that no handler reads outside it.
struct RecordView {
  // The view owns nothing: it points into the buffer given to EnumEMF. NextRecord, FindNextRecord
  // and PlayRange depend on that, because they compute the next record's position from this
  // pointer.
  const UInt8* p = nullptr;
  UInt32 size = 0;
  UInt32 Type() const { return U32(0); }
  // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap round: 0xFFFFFFFF
  // + 4 stays larger than any record size.
  bool Has(UInt64 off, UInt64 n) const { return off + n <= size; }
  // The exception gives up the rest of the record only. The walk catches it and goes on with the
  // next record, except for the header, whose failure reaches the caller. State a handler changed
  // before the throw stays changed.
  void Need(UInt64 off, UInt64 n) const {
    if (!Has(off, n)) KYV_THROW("offset + count <= nSize", "EMF record is shorter than its fields");
  }
  UInt32 U32(UInt32 off) const {
    Need(off, 4);
    UInt32 v;
    std::memcpy(&v, p + off, 4);
    return v;
  }
  Int32 I32(UInt32 off) const { return static_cast<Int32>(U32(off)); }
  Int16 I16(UInt32 off) const {
    Need(off, 2);
    Int16 v;
    std::memcpy(&v, p + off, 2);
    return v;
  }
  // Gives 0 instead of throwing when the field is absent. Callers compare the result with a
  // definite bit count or refuse 0, so an absent field never passes for a usable bitmap.
  UInt16 U16Safe(UInt32 off) const {
    if (!Has(off, 2)) return 0;
    UInt16 v;
    std::memcpy(&v, p + off, 2);
    return v;
  }
  UInt8 U8(UInt32 off) const {
    Need(off, 1);
    return p[off];
  }
  float F32(UInt32 off) const {
    Need(off, 4);
    float v;
    std::memcpy(&v, p + off, 4);
    // A NaN or an infinity in the file would spread through each matrix product made from it, so
    // it is read as 0.
    return std::isfinite(v) ? v : 0.0f;
  }
  // A block given by offset and byte count inside the record, both positive.
  bool Block(UInt32 off, UInt32 count) const { return off > 0 && count > 0 && Has(off, count); }
};

struct Pt {
  double x = 0, y = 0;
};

// A path in output units: 0 move (1 point), 1 line (1), 2 curve (3), 3 close.
struct PathRec {
  // Operators and points are separate lists read in step, and a close takes no point. A rectangle
  // is move, three lines and close: five operators but four points. Code that changes an operator
  // in place must keep its number of points.
  std::vector<UInt8> ops;
  std::vector<Pt> pts;
  bool Empty() const { return ops.empty(); }
  void Clear() {
    ops.clear();
    pts.clear();
  }
  void Move(Pt p) { ops.push_back(0), pts.push_back(p); }
  void Line(Pt p) { ops.push_back(1), pts.push_back(p); }
  void Curve(Pt a, Pt b, Pt c) { ops.push_back(2), pts.push_back(a), pts.push_back(b), pts.push_back(c); }
  void Close() {
    // Nothing is added to an empty path or after another close, so callers may close without
    // checking. As no point is stored, pts.back() is still the last point drawn.
    if (!ops.empty() && ops.back() != 3) ops.push_back(3);
  }
};

struct RGB {
  double r = 0, g = 0, b = 0;
};
RGB FromColorRef(UInt32 c) {
  // Red is in the low byte: 0x00FF8000 gives red 0, green 128 / 255 = 0.502 and blue 1. The top
  // byte is ignored.
  return RGB{(c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0};
}

enum ObjectKind : UInt32 { kSolidBrush = 0, kNullBrush = 1, kPatternBrush = 2, kFont = 4, kPen = 6, kNullPen = 7, kEmpty = 8 };

// One slot of the handle table, used for a pen, a brush or a font alike; m_kind tells which of the
// fields count. Pen widths are already in output units, so a mapping change after the pen's
// creation does not alter them.
struct EMF_Object {
  UInt32 m_kind = kEmpty;
  RGB m_penColor;
  Int32 m_lineCap = 0, m_lineJoin = 0;
  double m_width = 1.0;
  double m_dashPhase = 0;
  std::vector<double> m_dashArray;
  RGB m_brushColor;
  // The pattern belongs to the document, not to this slot; deleting the object drops only the
  // pointer, and content already written can still refer to it.
  SDF::Obj* m_pattern = nullptr;
  bool m_patternColored = false;
  double m_fillOpacity = 1.0;
  // Font part.
  Int32 m_fontIndex = -1;
  double m_fontSize = 0;
  double m_escapement = 0, m_orientation = 0;
  bool m_underline = false, m_strikeOut = false, m_simulateBold = false;
  Int32 m_clipPrecision = 0;
  UInt8 m_charSet = 0;
  // Set for a positive height in the font record, which measures the whole cell from ascent to
  // descent. DrawText then shrinks the size to the em; otherwise the height is the em already.
  bool m_cellHeight = false;
};

// The clip of one saved level, in output units multiplied by m_clipScale. An empty m_region means
// that the level has no clip of its own beyond the meta region. m_openGroup records that a q was
// written for this clip and still waits for its Q.
struct EMF_ClipState {
  Int32 m_mode = 5;
  // 1 for a clip made from a path or a rectangle, 2 for one made from region data. The offset
  // record moves only clips of the second kind.
  Int32 m_source = 1;
  CL::Paths m_region;
  CL::Paths m_metaRegion;
  bool m_openGroup = false;
};

// SaveDC copies this whole structure and PopDC drops the copy, so a field added here is saved and
// restored without further code.
struct EMF_DC {
  bool m_visible = true;
  // Held in output units, not logical ones. A transform that changes between a move and the line
  // after it therefore leaves the start of that line where it was.
  Pt m_currentPosition;
  Pt m_viewportExt{1, 1}, m_viewportOrg, m_windowExt{1, 1}, m_windowOrg;
  Int32 m_pen = 0, m_brush = 0;
  Pt m_brushOrigin;
  // A repacked form of the file's alignment value: 1 left, 2 right, 4 centre, combined with 8 top,
  // 0x10 bottom or 0x20 baseline. The initial 9 is left and top.
  Int32 m_textAlign = 9;
  bool m_updateCurrentPosition = false;
  Int32 m_polyFillMode = 1, m_arcDirection = 1, m_mapMode = 1;
  double m_miterLimit = 10;
  Int32 m_stretchBltMode = 0, m_font = 0;
  RGB m_textColor, m_bkColor{1, 1, 1};
  Int32 m_bkMode = 1;
  // An index into kBlendNames. ApplyRop2 writes it as a side effect, so it has to be read after
  // the pen or brush was applied.
  Int32 m_blendMode = 1;
  Int32 m_penRasterOperator = 13;
  Matrix2D m_worldTransform, m_deviceToOutput, m_logicalToOutput, m_logicalToDevice,
      m_logicalToOutputUnflipped;
  Int32 m_level = -1;
  Int32 m_groupDepth = 0;
};

// Hatch bitmaps, one byte per row, top row first; a 0 bit is the line.
constexpr UInt8 kHatches[6][8] = {
    {0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, {0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7, 0xF7},
    {0x7F, 0xBF, 0xDF, 0xEF, 0xF7, 0xFB, 0xFD, 0xFE}, {0xFE, 0xFD, 0xFB, 0xF7, 0xEF, 0xDF, 0xBF, 0x7F},
    {0xF7, 0xF7, 0xF7, 0x00, 0xF7, 0xF7, 0xF7, 0xF7}, {0x7E, 0xBD, 0xDB, 0xE7, 0xE7, 0xDB, 0xBD, 0x7E}};

// Positions 0 and 1 are both Normal, so that 1 can serve as the default; 2 stands for Multiply, 3
// for Screen and 4 for Difference.
const char* kBlendNames[] = {"Normal", "Normal", "Multiply", "Screen", "Difference", "HardLight"};

void AppendNum(std::string& out, double v) {
  if (!std::isfinite(v)) v = 0;
  // A tiny negative number would print as -0.000000 and be trimmed to -0; it is written as a plain
  // 0 instead.
  if (std::fabs(v) < 5e-7) v = 0;
  // Far past any page: a file's extreme transform would otherwise print
  // more digits than the buffer holds.
  v = std::clamp(v, -1e15, 1e15);
  char buf[40];
  // The fixed format never yields an exponent, which PDF number syntax does not allow. Trailing
  // zeros are trimmed afterwards: 12.500000 becomes 12.5, and 100.000000 stops at the point and
  // becomes 100.
  int n = std::snprintf(buf, sizeof buf, "%.6f", v);
  while (n > 0 && buf[n - 1] == '0') --n;
  if (n > 0 && buf[n - 1] == '.') --n;
  out.append(buf, static_cast<size_t>(n));
}

}  // namespace

struct EMF_ConvertBase::Impl {
  Impl(std::shared_ptr<EMF_FontList> fonts, ElementWriterImpl& writer, SDF::SDFDoc& doc,
       const EMF2PDF_Options& options)
      : m_doc(doc), m_options(options), m_writer(writer), m_fontManager(std::move(fonts)) {
    m_recordCounts = options.m_recordCounts;
    // Statistics index this list by record type minus 1 up to 121, so it gets its full length even
    // when the options bring a shorter one.
    m_recordCounts.resize(122, 0);
  }

  SDF::SDFDoc& m_doc;
  // Only a reference is kept: the options must live at least as long as the player.
  const EMF2PDF_Options& m_options;
  ElementWriterImpl& m_writer;
  std::shared_ptr<EMF_FontList> m_fontManager;
  // Collects the whole picture's content. Nothing reaches the writer before EnumEMF hands the
  // string over at its end, while resources are registered with the writer as soon as they are
  // needed.
  std::string m_out;
  SDF::Obj* m_patternColorSpace = nullptr;
  SDF::Obj* m_flateHints = nullptr;  // [/Flate]: lossless image coding
  // The number of following records that a multi-record idiom has already dealt with. PlayRecord
  // counts it down and ignores one record each time.
  Int32 m_skipRecords = 0;
  Rect m_pictureRect, m_frameRect;
  UInt32 m_nHandles = 0;
  double m_mmX = 0, m_mmY = 0, m_devX = 0, m_devY = 0;
  double m_pictureWidth = 1, m_pictureHeight = 1, m_scaleX = 1, m_scaleY = 1;
  Rect m_targetBox;
  double m_offsetX = 0, m_offsetY = 0;
  std::vector<UInt32> m_palette;
  std::vector<EMF_Object> m_objects;
  bool m_inPath = false;
  PathRec m_path, m_currentPath;
  Int32 m_stockBlackPen = 0, m_stockWhitePen = 0, m_stockBrush[5] = {0, 0, 0, 0, 0},
        m_stockFont = 0;
  const UInt8* m_buf = nullptr;
  size_t m_emfBufSize = 0;
  std::set<std::tuple<Int32, Int32, Int32, Int32>> m_excludedRects;
  std::vector<EMF_DC> m_dcStack;
  std::vector<EMF_ClipState> m_clipList;
  bool m_worldTransformModified = false;
  Int32 m_recordIndex = 0;
  // Starts inside out, so that the first point passed to Grow sets all four sides. If no point was
  // ever mapped, the limits stay in this inverted state.
  double m_bounds[4] = {DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX};
  bool m_trackBounds = true;
  // Counts written q operators plus saved levels, although a saved level writes no q by itself.
  // CloseAll takes the saved levels off again before it writes the remaining Q operators.
  Int32 m_DebugGroupDepth = 0;
  Int32 m_savedBeyondCap = 0;
  std::vector<Int32> m_recordCounts;
  PaletteCache m_paletteCache;
  double m_clipScale = 1024;
  bool m_ended = false;
  size_t m_clipVerticesWritten = 0;
  static constexpr size_t kMaxRegionVertices = 100000;
  static constexpr size_t kMaxClipVerticesWritten = size_t(1) << 21;
  // Maps a combination of blend mode and alphas to its resource name, so that pictures with many
  // shapes share a few graphics state objects.
  std::map<std::string, std::string> m_extGStates;
  std::map<SDF::Obj*, std::string> m_fontNames;
  // What the content has set since the last restore; empty means unknown.
  std::string m_strokeState, m_fillState, m_lineState, m_gsState;

  // Needs at least one device context. The reference dies when the stack grows or shrinks, so
  // fetch it again after SaveDC, PopDC or PlayRange, which can do both.
  EMF_DC& DC() { return m_dcStack.back(); }
  EMF_ClipState& Clip() { return m_clipList.back(); }
  bool HaveDC() const { return !m_dcStack.empty(); }

  // ---------------- output primitives ----------------
  void Num(double v) {
    AppendNum(m_out, v);
    m_out += ' ';
  }
  void Op(const char* op) {
    m_out += op;
    m_out += '\n';
  }
  // A Q brings back colours, line settings and graphics state that the cached strings no longer
  // describe. Empty strings make the next setter write its operator again; without this, a colour
  // set inside a group would be taken for still valid outside it.
  void ForgetState() { m_strokeState.clear(), m_fillState.clear(), m_lineState.clear(), m_gsState.clear(); }
  // The caches stay untouched, because a q keeps all current values in force.
  void WriteGStatePush() {
    Op("q");
    ++m_DebugGroupDepth;
  }
  void WriteGStatePop() {
    // Stops a stray pop from writing a Q that has no matching q, which would make the content
    // invalid.
    if (m_DebugGroupDepth <= 0) return;
    Op("Q");
    --m_DebugGroupDepth;
    ForgetState();
  }
  void SetExtGState(Int32 blend, double fill_alpha, double stroke_alpha) {
    // The alphas enter the key with six decimals, so values that agree that far share one graphics
    // state object.
    std::string key = std::to_string(blend) + "/" + std::to_string(fill_alpha) + "/" +
                      std::to_string(stroke_alpha);
    if (key == m_gsState) return;
    if (m_gsState.empty() && blend == 1 && fill_alpha == 1.0 && stroke_alpha == 1.0) {
      m_gsState = key;
      return;
    }
    auto it = m_extGStates.find(key);
    if (it == m_extGStates.end()) {
      SDF::Obj* gs = m_doc.CreateIndirectDict();
      gs->PutName("Type", "ExtGState");
      gs->PutName("BM", kBlendNames[std::clamp(blend, 0, 5)]);
      gs->PutNumber("ca", fill_alpha);
      gs->PutNumber("CA", stroke_alpha);
      it = m_extGStates.emplace(key, m_writer.AddResource("ExtGState", "GS", gs)).first;
    }
    m_out += '/';
    m_out += it->second;
    m_out += " gs\n";
    m_gsState = key;
  }
  void SetStrokeColor(const RGB& c) {
    std::string s;
    AppendNum(s, c.r), s += ' ', AppendNum(s, c.g), s += ' ', AppendNum(s, c.b), s += " RG\n";
    // The printed operator is its own cache key. Colours that differ by less than the printed
    // precision count as equal, and a run of shapes in one colour writes the operator once.
    if (s == m_strokeState) return;
    m_out += s;
    m_strokeState = s;
  }
  void SetFillColor(const RGB& c) {
    std::string s;
    AppendNum(s, c.r), s += ' ', AppendNum(s, c.g), s += ' ', AppendNum(s, c.b), s += " rg\n";
    if (s == m_fillState) return;
    m_out += s;
    m_fillState = s;
  }
  void SetFillPattern(SDF::Obj* pattern, bool colored, const RGB& c) {
    const std::string name = m_writer.AddResource("Pattern", "P", pattern);
    std::string s;
    if (colored) {
      s = "/Pattern cs /" + name + " scn\n";
    } else {
      // An uncoloured pattern has no colour of its own: its colour space must name the space in
      // which scn gives the components. One such array is made on first use and shared by the
      // whole picture.
      if (!m_patternColorSpace) {
        m_patternColorSpace = m_doc.CreateIndirectArray();
        m_patternColorSpace->PushBackName("Pattern");
        m_patternColorSpace->PushBackName("DeviceRGB");
      }
      const std::string cs = m_writer.AddResource("ColorSpace", "CS", m_patternColorSpace);
      s = "/" + cs + " cs ";
      AppendNum(s, c.r), s += ' ', AppendNum(s, c.g), s += ' ', AppendNum(s, c.b);
      s += " /" + name + " scn\n";
    }
    if (s == m_fillState) return;
    m_out += s;
    m_fillState = s;
  }
  void SetLineState(double width, Int32 cap, Int32 join, double miter, const std::vector<double>& dash,
                    double phase) {
    std::string s;
    AppendNum(s, width), s += " w " + std::to_string(cap) + " J " + std::to_string(join) + " j ";
    // PDF requires a miter limit of at least 1, so a smaller value from the file is raised to 1.
    AppendNum(s, std::max(1.0, miter)), s += " M [";
    for (double d : dash) {
      // Dash entries are multiples of the pen width: the dash {18, 6} with a width of 2 is written
      // as [36 12].
      AppendNum(s, d * std::max(width, 1e-9) );
      s += ' ';
    }
    s += "] ";
    AppendNum(s, phase), s += " d\n";
    if (s == m_lineState) return;
    m_out += s;
    m_lineState = s;
  }
  void WritePath(const PathRec& path) {
    // Only the operators that carry points advance this index, by one for a move or a line and by
    // three for a curve. A wrong step would shift every later point of the path.
    size_t k = 0;
    for (UInt8 op : path.ops) {
      switch (op) {
      case 0:
        Num(path.pts[k].x), Num(path.pts[k].y), Op("m"), ++k;
        break;
      case 1:
        Num(path.pts[k].x), Num(path.pts[k].y), Op("l"), ++k;
        break;
      case 2:
        for (int i = 0; i < 3; ++i) Num(path.pts[k + i].x), Num(path.pts[k + i].y);
        Op("c");
        k += 3;
        break;
      default:
        Op("h");
      }
    }
  }

  // ---------------- coordinates ----------------
  Pt Apply(const Matrix2D& m, double x, double y) const {
    // Columns a and b hold the image of the x axis, c and d that of the y axis, and h and v the
    // translation.
    return Pt{m.a * x + m.c * y + m.h, m.b * x + m.d * y + m.v};
  }
  void Grow(const Pt& p) {
    m_bounds[0] = std::min(m_bounds[0], p.x), m_bounds[1] = std::min(m_bounds[1], p.y);
    m_bounds[2] = std::max(m_bounds[2], p.x), m_bounds[3] = std::max(m_bounds[3], p.y);
  }
  Pt ToOutput(double x, double y) {
    Pt p = Apply(DC().m_logicalToOutput, x, y);
    // Mapping a point also widens the picture's bounds, even when the point serves only a clip or
    // an intermediate result.
    if (m_trackBounds) Grow(p);
    return p;
  }
  // Maps a distance, not a position: the translation is removed and the result is measured along
  // the transformed axes. With a scale of 2 and a quarter turn, the vector (3, 0) lands on (0, 6),
  // and its projection on the turned x axis gives x = 6. Widths therefore survive rotation. An
  // axis that collapses to zero length gives 0 instead of a division by zero.
  Pt ToOutputVector(double vx, double vy, const Matrix2D* m = nullptr) {
    const Matrix2D& t = m ? *m : DC().m_logicalToOutput;
    const Pt o = Apply(t, 0, 0), X = Apply(t, 1, 0), Y = Apply(t, 0, 1), P = Apply(t, vx, vy);
    const double xl = std::hypot(X.x - o.x, X.y - o.y), yl = std::hypot(Y.x - o.x, Y.y - o.y);
    const double dx = P.x - o.x, dy = P.y - o.y;
    return Pt{xl > 0 ? (dx * (X.x - o.x) + dy * (X.y - o.y)) / xl : 0,
              yl > 0 ? (dx * (Y.x - o.x) + dy * (Y.y - o.y)) / yl : 0};
  }
  double PenWidthToOutput(double width) {
    // Widths 0 and 1 both mean the thinnest line, which gets a width from the options rather than
    // from the current mapping.
    if (width == 0 || width == 1) return m_options.m_hairlineWidth * m_scaleX;
    return std::fabs(ToOutputVector(width, 0).x);
  }
  void UpdateTransforms() {
    EMF_DC& dc = DC();
    // A window extent of zero counts as scale 1, so no division by zero enters the matrices.
    const double sx = dc.m_windowExt.x != 0 ? dc.m_viewportExt.x / dc.m_windowExt.x : 1;
    const double sy = dc.m_windowExt.y != 0 ? dc.m_viewportExt.y / dc.m_windowExt.y : 1;
    // The rightmost matrix acts first: world transform, window origin, scale, then viewport origin
    // relative to the picture's corner. With a window origin of 50, extents of 100 to 200 and a
    // viewport origin of 10 in a picture that starts at 0, x = 150 becomes (150 - 50) * 0.5 + 10 =
    // 60.
    dc.m_logicalToDevice = Matrix2D(1, 0, 0, 1, dc.m_viewportOrg.x - m_pictureRect.x1,
                                    dc.m_viewportOrg.y - m_pictureRect.y1) *
                           Matrix2D(sx, 0, 0, sy, 0, 0) *
                           Matrix2D(1, 0, 0, 1, -dc.m_windowOrg.x, -dc.m_windowOrg.y) * dc.m_worldTransform;
    const double ht = m_targetBox.y2 - m_targetBox.y1;
    // Device y grows downward and PDF y upward, so the y scale is negative and the origin moves to
    // the top. With a height of 100, scale 1 and no offset, device y = 30 lands on 70.
    dc.m_deviceToOutput = Matrix2D(1, 0, 0, 1, m_offsetX, ht - m_offsetY) *
                          Matrix2D(m_scaleX, 0, 0, -m_scaleY, 0, 0);
    dc.m_logicalToOutput = dc.m_deviceToOutput * dc.m_logicalToDevice;
    dc.m_logicalToOutputUnflipped = Matrix2D(1, 0, 0, 1, m_offsetX, ht - m_offsetY) *
                                    Matrix2D(m_scaleX, 0, 0, m_scaleX, 0, 0) * dc.m_logicalToDevice;
  }

  // ---------------- clip polygons ----------------
  // Clip coordinates stay well inside the clipping library's 62-bit range
  // whatever the file's numbers.
  static CL::cInt ClipCoord(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<CL::cInt>(std::llround(std::clamp(v, -1e15, 1e15)));
  }
  // Polygons use integers, so output units are multiplied first and divided again in
  // EmitPolygonPath. With a scale of 1024, 1.5 becomes 1536.
  CL::IntPoint ToInt(const Pt& p) const { return CL::IntPoint(ClipCoord(p.x * m_clipScale), ClipCoord(p.y * m_clipScale)); }
  static size_t VertexCount(const CL::Paths& poly) {
    size_t n = 0;
    for (const CL::Path& c : poly) n += c.size();
    return n;
  }
  // The bounding rectangle of a polygon set, for clips past the budget.
  static CL::Paths BoundingBox(const CL::Paths& poly) {
    if (poly.empty()) return poly;
    CL::cInt l = poly[0].empty() ? 0 : poly[0][0].X, r = l, t = poly[0].empty() ? 0 : poly[0][0].Y, btm = t;
    for (const CL::Path& c : poly)
      for (const CL::IntPoint& p : c) l = std::min(l, p.X), r = std::max(r, p.X), t = std::min(t, p.Y), btm = std::max(btm, p.Y);
    return CL::Paths{CL::Path{{l, t}, {r, t}, {r, btm}, {l, btm}}};
  }
  // A combination whose result would pass the vertex cap keeps the first
  // operand: hostile regions cannot grow without bound.
  CL::Paths Combine(const CL::Paths& a, const CL::Paths& b, CL::ClipType type) {
    CL::Clipper c;
    CL::Paths out;
    c.AddPaths(a, CL::ptSubject, true);
    c.AddPaths(b, CL::ptClip, true);
    c.Execute(type, out, CL::pftNonZero, CL::pftNonZero);
    // The cap is checked only after the operation, so one oversized result is computed and then
    // dropped; later combinations start again from operands within their earlier size.
    if (VertexCount(out) > kMaxRegionVertices) return a;
    return out;
  }
  // Contours of a path, flattened, as one polygon set under the fill rule.
  CL::Paths PathToPolygon(const PathRec& path) {
    CL::Paths contours;
    CL::Path cur;
    Pt last, start;
    size_t k = 0;
    auto flush = [&]() {
      // A contour needs three points to enclose an area; shorter ones, such as a lone move, are
      // dropped.
      if (cur.size() >= 3) contours.push_back(cur);
      cur.clear();
    };
    for (UInt8 op : path.ops) {
      if (op == 0) {
        flush();
        start = last = path.pts[k++];
        cur.push_back(ToInt(last));
      } else if (op == 1) {
        last = path.pts[k++];
        cur.push_back(ToInt(last));
      } else if (op == 2) {
        const Pt a = last, b = path.pts[k], c = path.pts[k + 1], d = path.pts[k + 2];
        k += 3;
        // Each curve becomes 16 chords. At i = 8, t is 0.5 and the four control points weigh 1/8,
        // 3/8, 3/8 and 1/8. The starting point is not added, because the operator before has
        // already put it in.
        for (int i = 1; i <= 16; ++i) {
          const double t = i / 16.0, u = 1 - t;
          cur.push_back(ToInt(Pt{u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                                 u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y}));
        }
        last = d;
      } else {
        flush();
        last = start;
      }
    }
    flush();
    CL::Paths out;
    CL::Clipper c;
    c.AddPaths(contours, CL::ptSubject, true);
    // The path's fill rule is settled here. The resulting contours no longer overlap, so Combine
    // can read them with the non-zero rule and the content can use the even-odd clip operator
    // without changing the shape.
    c.Execute(CL::ctUnion, out, DC().m_polyFillMode == 2 ? CL::pftNonZero : CL::pftEvenOdd);
    return out;
  }
  CL::Paths RectsToPolygonSet(const RecordView& r, UInt32 off, UInt32 cb, bool device) {
    // RGNDATA: a 32-byte header (dwSize, iType, nCount, nRgnSize, rcBound)
    // then nCount rectangles, all inside the record's region bytes.
    CL::Paths contours;
    // Region data too short for its header, or reaching past the record, gives an empty set
    // instead of an exception; the painting and framing records then draw nothing.
    if (cb < 32 || !r.Has(off, cb)) return contours;
    const UInt32 count = r.U32(off + 8);
    // Multiplying in 64 bits keeps a huge count from wrapping round to a small number. With 64
    // region bytes, (64 - 32) / 16 allows two rectangles.
    if (UInt64(count) * 16 > cb - 32) KYV_THROW("nCount * 16 <= cbRgnData - 32", "Region holds fewer rectangles than it counts");
    for (UInt32 i = 0; i < count; ++i) {
      const UInt32 o = off + 32 + i * 16;
      const double l = r.I32(o), t = r.I32(o + 4), rr = r.I32(o + 8), b = r.I32(o + 12);
      CL::Path c;
      const Pt pts[4] = {{l, t}, {rr, t}, {rr, b}, {l, b}};
      for (const Pt& p : pts)
        c.push_back(ToInt(device ? Apply(DC().m_deviceToOutput, p.x, p.y) : ToOutput(p.x, p.y)));
      contours.push_back(c);
    }
    CL::Paths out;
    CL::Clipper c;
    c.AddPaths(contours, CL::ptSubject, true);
    // Overlapping rectangles are merged into one outline. Written separately under the even-odd
    // rule, their common area would turn into a hole.
    c.Execute(CL::ctUnion, out, CL::pftNonZero, CL::pftNonZero);
    return out;
  }
  void EmitPolygonPath(const CL::Paths& poly) {
    for (const CL::Path& c : poly) {
      if (c.empty()) continue;
      for (size_t i = 0; i < c.size(); ++i) {
        // Returns from the integer grid to output units; the scale must be the one that ToInt
        // used, which is why it is fixed once in Header.
        Num(double(c[i].X) / m_clipScale), Num(double(c[i].Y) / m_clipScale);
        Op(i == 0 ? "m" : "l");
      }
      Op("h");
    }
  }
  void EmitClipPolygon(const CL::Paths& poly) {
    if (!DC().m_visible || poly.empty()) return;
    // Past the budget of clip vertices written, clips are written as their
    // bounding rectangles so that the content stays proportionate.
    const size_t n = VertexCount(poly);
    if (m_clipVerticesWritten + n > kMaxClipVerticesWritten) {
      m_clipVerticesWritten += 4;
      EmitPolygonPath(BoundingBox(poly));
    } else {
      m_clipVerticesWritten += n;
      EmitPolygonPath(poly);
    }
    // The n ends the path without painting it; the clip takes effect from the next operator on and
    // lasts until the enclosing Q.
    Op("W* n");
  }
  void SetClip(const CL::Paths& poly, Int32 mode, Int32 source) {
    EMF_ClipState& cs = Clip();
    // PDF content can only narrow a clip. To replace it, the previous clip's group is closed
    // first, and the new clip is then written in full inside a fresh group. Closing the group also
    // forgets the cached colours and line settings.
    if (cs.m_openGroup) {
      WriteGStatePop();
      cs.m_openGroup = false;
    }
    WriteGStatePush();
    cs.m_mode = mode, cs.m_source = source, cs.m_openGroup = true;
    if (mode == 5) {
      cs.m_region = poly;
    } else {
      // Without a region of its own, a level combines with the meta region, so that a difference
      // or an intersection has something to start from.
      const CL::Paths& cur = cs.m_region.empty() ? cs.m_metaRegion : cs.m_region;
      switch (mode) {
      case 1: cs.m_region = Combine(cur, poly, CL::ctIntersection); break;
      case 2: cs.m_region = Combine(cur, poly, CL::ctUnion); break;
      case 3: cs.m_region = Combine(cur, poly, CL::ctXor); break;
      case 4: cs.m_region = Combine(cur, poly, CL::ctDifference); break;
      default: break;
      }
    }
    if (cs.m_region.empty()) DC().m_visible = false;
    // Two clip operators in a row intersect, so what shows is the part common to the meta region
    // and the level's own region.
    EmitClipPolygon(cs.m_metaRegion);
    EmitClipPolygon(cs.m_region);
  }

  // ---------------- pens and brushes ----------------
  bool ValidObject(Int32 i) const { return i > 0 && size_t(i) < m_objects.size(); }
  // The ROP2 colour; false when nothing is to be drawn.
  bool ApplyRop2(RGB& c) {
    EMF_DC& dc = DC();
    // PDF has no bitwise drawing modes, so each supported mode becomes a changed colour, a blend
    // mode or both. Mode 3, the inverted pen ANDed with the destination, multiplies by the
    // inverted colour: a white pen turns into black and darkens everything to black, as the
    // bitwise form does.
    switch (dc.m_penRasterOperator) {
    case 1: c = RGB{0, 0, 0}, dc.m_blendMode = 1; break;
    case 3: c = RGB{1 - c.r, 1 - c.g, 1 - c.b}, dc.m_blendMode = 2; break;
    case 4: c = RGB{1 - c.r, 1 - c.g, 1 - c.b}; break;
    case 9: dc.m_blendMode = 2; break;
    case 11: return false;
    case 12: c = RGB{1 - c.r, 1 - c.g, 1 - c.b}, dc.m_blendMode = 3; break;
    case 13: dc.m_blendMode = 1; break;
    case 15: dc.m_blendMode = 3; break;
    case 16: c = RGB{1, 1, 1}, dc.m_blendMode = 1; break;
    default:
      // Numbers outside 1 to 16 go back to the plain copy mode for good, since the device context
      // itself is corrected. Numbers in range without a case keep the colour and the blend mode as
      // they are.
      if (dc.m_penRasterOperator <= 0 || dc.m_penRasterOperator > 16) {
        dc.m_penRasterOperator = 13;
        dc.m_blendMode = 1;
      }
    }
    return true;
  }
  // Sets up stroking; false when the element is not stroked.
  bool ApplyPen(Int32 pen_index) {
    // A null pen has a kind of its own and so fails this test, as do an empty slot and index 0.
    // PaintPath then fills without an outline.
    if (!ValidObject(pen_index) || m_objects[size_t(pen_index)].m_kind != kPen) return false;
    const EMF_Object& pen = m_objects[size_t(pen_index)];
    RGB c = pen.m_penColor;
    if (!ApplyRop2(c)) return false;
    SetStrokeColor(c);
    SetLineState(pen.m_width, pen.m_lineCap, pen.m_lineJoin, DC().m_miterLimit, pen.m_dashArray,
                 pen.m_dashPhase);
    return true;
  }
  bool ApplyBrush(Int32 brush_index, const PathRec* path_for_background, bool winding) {
    if (!ValidObject(brush_index)) return false;
    const EMF_Object& brush = m_objects[size_t(brush_index)];
    if (brush.m_kind != kSolidBrush && brush.m_kind != kPatternBrush) return false;
    RGB c = brush.m_brushColor;
    if (!ApplyRop2(c)) return false;
    // A pattern brush without a pattern object falls back on its plain colour.
    if (brush.m_kind == kSolidBrush || brush.m_pattern == nullptr) {
      SetFillColor(c);
      return true;
    }
    // In opaque mode the gaps of the pattern show the background colour, so the path is filled
    // with that colour first. It must happen before SetFillPattern below, since the pattern has to
    // be the last fill colour set when the caller paints. A caller that passes no path gets no
    // background.
    if (DC().m_bkMode == 2 && path_for_background) {
      RGB bk = DC().m_bkColor;
      if (ApplyRop2(bk)) {
        SetExtGState(DC().m_blendMode, 1.0, 1.0);
        SetFillColor(bk);
        WritePath(*path_for_background);
        Op(winding ? "f" : "f*");
      }
    }
    SetFillPattern(brush.m_pattern, brush.m_patternColored, c);
    return true;
  }
  // Writes a finished path with the selected pen and, for closed shapes, the
  // selected brush.
  void PaintPath(const PathRec& path, bool stroke, bool fill) {
    if (path.Empty()) return;
    const EMF_DC& dc = DC();
    const bool winding = dc.m_polyFillMode == 2;
    double fill_alpha = 1.0;
    bool f = false, s = false;
    // Brush before pen: both may set the blend mode of the device context, and when both apply,
    // the pen's choice is the one left for the operator.
    if (fill) {
      f = ApplyBrush(dc.m_brush, &path, winding);
      if (f && ValidObject(dc.m_brush)) fill_alpha = m_objects[size_t(dc.m_brush)].m_fillOpacity;
    }
    if (stroke) s = ApplyPen(dc.m_pen);
    if (!f && !s) return;
    // Comes after both setters, as they decide the blend mode. The alpha of a dithered brush
    // affects the fill only; strokes stay opaque.
    SetExtGState(DC().m_blendMode, fill_alpha, 1.0);
    WritePath(path);
    // Fill and stroke share one operator so that the path is written once. The starred forms use
    // the even-odd rule, the others the non-zero rule of polygon mode 2.
    Op(f && s ? (winding ? "B" : "B*") : f ? (winding ? "f" : "f*") : "S");
  }

  // ---------------- paths ----------------
  // Starts an implicit path for a shape record; false when a bracket is
  // open (the shape then only adds to it).
  bool BeginImplicit() {
    // Each shape handler calls this first and, only if it returned true, EndImplicit at the end.
    // Inside an open bracket the shape joins the collected path and is not painted by itself.
    if (m_inPath) return false;
    m_path.Clear();
    return true;
  }
  void EndImplicit(bool stroke, bool fill) {
    m_currentPath = m_path;
    PaintPath(m_path, stroke, fill);
    m_path.Clear();
  }
  void AppendArc(double bx, double by, double bw, double bh, double start_deg, double sweep_deg,
                 bool line_to_start) {
    const double rx = bw / 2, ry = bh / 2, cx = bx + rx, cy = by + ry;
    // A sweep that is not finite or is practically zero adds nothing, not even a starting point,
    // so callers that inspect the path afterwards compare its length first.
    if (!std::isfinite(start_deg) || !std::isfinite(sweep_deg) || std::fabs(sweep_deg) < 1e-10) return;
    // More than a full turn draws the full turn.
    sweep_deg = std::clamp(sweep_deg, -360.0, 360.0);
    // One curve covers at most a quarter turn. A sweep of 200 degrees gives ceil(2.22) = 3 curves
    // of 66.7 degrees each; the small deduction keeps a rounded 90 from becoming two curves.
    const int segs = static_cast<int>(std::clamp(std::ceil(std::fabs(sweep_deg) / 90.0 - 1e-9), 1.0, 4.0));
    const double step = sweep_deg / segs * M_PI / 180.0;
    double a = start_deg * M_PI / 180.0;
    const Pt s = ToOutput(cx + rx * std::cos(a), cy + ry * std::sin(a));
    // An empty path always gets a move to the arc's start. Otherwise a line leads there only on
    // request; a caller that passes false must already have brought the path to that point.
    if (line_to_start || m_path.Empty()) {
      if (m_path.Empty()) m_path.Move(s);
      else m_path.Line(s);
    }
    // The usual handle length for an arc drawn as a cubic curve, in units of the radius: about
    // 0.5523 for a quarter turn. It takes the sign of the step, so arcs in both directions work.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < segs; ++i) {
      const double a1 = a + step;
      const double c0 = std::cos(a), s0 = std::sin(a), c1 = std::cos(a1), s1 = std::sin(a1);
      // Control points are computed in logical units and mapped one by one, which keeps ellipses
      // right under rotation and shear.
      m_path.Curve(ToOutput(cx + rx * (c0 - k * s0), cy + ry * (s0 + k * c0)),
                   ToOutput(cx + rx * (c1 + k * s1), cy + ry * (s1 - k * c1)),
                   ToOutput(cx + rx * c1, cy + ry * s1));
      a = a1;
    }
  }

  // ---------------- records ----------------
  Int32 PlayRecord(const RecordView& r);
  Int32 Header(const RecordView& r);
  void Eof();
  void CloseAll();
  void PopDC();
  void SaveDC();
  Int32 Mapping(const RecordView& r, UInt32 type);
  void Poly(const RecordView& r, UInt32 type);
  void Shape(const RecordView& r, UInt32 type);
  void PathRecord(const RecordView& r, UInt32 type);
  void ClipRecord(const RecordView& r, UInt32 type);
  void Region(const RecordView& r, UInt32 type);
  void Objects(const RecordView& r, UInt32 type);
  void CreatePatternBrush(const RecordView& r, bool mono);
  void Font(const RecordView& r);
  void Text(const RecordView& r, UInt32 type);
  void DecodeWmfText(const UInt8* bytes, UInt32 n, const std::vector<double>& byte_dx, std::u16string& text,
                     std::vector<double>& dx);
  void DrawText(Pt ref_logical, const std::u16string& text, const std::vector<double>& dx,
                UInt32 options, const RecordView* r, UInt32 rect_off);
  void Bitmap(const RecordView& r, UInt32 type);
  SDF::Obj* CreateImageFromDIB(const RecordView& r, UInt32 off_bmi, UInt32 cb_bmi, UInt32 off_bits,
                               UInt32 cb_bits, UInt32 usage);
  void PlaceImage(SDF::Obj* image, Pt a, Pt b, Pt c, Int32 blend, double alpha);
  void FillRectangle(double x, double y, double w, double h, UInt32 rop);
  bool MaskImagePair(const RecordView& r);
  bool NextRecord(const RecordView& r, UInt32 type, RecordView& next) const;
  bool MonoPixels(const RecordView& r, Int32& w, Int32& h, std::vector<UInt8>& bits) const;
  static bool SameDestination(const RecordView& a, const RecordView& b, bool with_source);
  bool DrawMaskedImage(const RecordView& image_record, const RecordView& mask_record, UInt8 keep);
  // A 32-bit DIB of premultiplied colours and alpha (an alpha blend's
  // source) as an RGB image with its alpha as soft mask; null for other DIBs.
  SDF::Obj* CreateAlphaImageFromDIB(const RecordView& r, UInt32 off_bmi, UInt32 cb_bmi, UInt32 off_bits,
                                    UInt32 cb_bits);
  bool StencilImage(const RecordView& first);
  bool PatInvertMask(const RecordView& first);

  // Multi-record idioms. While one plays the records inside it, no other
  // idiom is recognised: each owns the records through its last one.
  bool m_inIdiom = false;
  // The first record of `type` after `r`, with the count of records from
  // `r` to it (1 for the next one); none past a viewport change, the end
  // or a record that the walk would refuse.
  bool FindNextRecord(const RecordView& r, UInt32 type, RecordView& found, Int32& count) const;
  const UInt8* After(const RecordView& r) const { return r.p + r.size; }
  // Plays the records from `from` up to, not including, `end`; a failing
  // record is skipped as the walk skips it.
  void PlayRange(const UInt8* from, const UInt8* end);
  // A 1-bit pattern brush record taken as a solid brush whose opacity is
  // the share of its clear bits (dithered transparency).
  bool AlphaBrushFits(const RecordView& brush) const;
  void MakeAlphaBrush(const RecordView& brush);
  bool PatternMaskedImage(const RecordView& r);
  bool VectorMaskedImage(const RecordView& r);
  bool ImageAndVectorMask(const RecordView& r);
  // The 1-bit DIB at the given offsets of `r`, one value per pixel, top row
  // first.
  bool MonoBits(const RecordView& r, UInt32 ob, UInt32 cbb, UInt32 obits, UInt32 cbits, Int32& w, Int32& h,
                std::vector<UInt8>& bits) const;
  // Paints `brush` through a stencil of the pixels whose value is `paint`.
  bool DrawStencil(const std::vector<UInt8>& bits, Int32 w, Int32 h, UInt8 paint, Pt a, Pt b, Pt c,
                   Int32 brush, double alpha);
  void MaskBlt(const RecordView& r);
  void MaskBltPart(const RecordView& r, UInt32 rop_index, const std::vector<UInt8>* mask, Int32 mw, Int32 mh,
                   UInt8 value);
  void TransparentBlt(const RecordView& r);
  void ApplyColorKey(SDF::Obj* image, UInt32 colorref);
  void EmbeddedPdf(const RecordView& r, bool& placed);
};

// ======================= walk and dispatch =======================

Int32 EMF_ConvertBase::Impl::PlayRecord(const RecordView& r) {
  ++m_recordIndex;
  // These records were drawn or replaced by an idiom. They are passed over before their type is
  // looked at, and the index is taken back so that they do not count as played.
  if (m_skipRecords > 0) {
    --m_skipRecords;
    --m_recordIndex;
    return 1;
  }
  const UInt32 type = r.Type();
  // The header is let through before the test for a device context, because it is what creates the
  // first one.
  if (type == 1) return Header(r);
  // Drawing before the header has no device context: refused like an
  // ignored record.
  if (!HaveDC()) return 1;
  switch (type) {
  case 2: case 3: case 4: case 5: case 6: case 7: case 8:
  case 85: case 86: case 87: case 88: case 89: case 90: case 91:
    Poly(r, type);
    return 1;
  case 9: case 10: case 11: case 12: case 17: case 31: case 32: case 35: case 36:
    return Mapping(r, type);
  case 13:
    DC().m_brushOrigin = Pt{double(r.I32(8)), double(r.I32(12))};
    return 1;
  case 14:
    Eof();
    return 1;
  case 18: DC().m_bkMode = r.I32(8); return 1;
  case 19: DC().m_polyFillMode = r.I32(8); return 1;
  case 20:
    DC().m_penRasterOperator = r.I32(8);
    // A new drawing mode starts from Normal; ApplyRop2 sets another blend when a pen or brush is
    // next used.
    DC().m_blendMode = 1;
    return 1;
  case 21: {
    const Int32 m = r.I32(8);
    // A return of 0 ends the walk in EnumEMF. PlayRange ignores return values, so inside an idiom
    // such a record is merely passed over.
    if (m < 1 || m > 4) return 0;
    DC().m_stretchBltMode = m;
    return 1;
  }
  case 22: {
    const UInt32 mode = r.U32(8);
    EMF_DC& dc = DC();
    // The horizontal bits start from the current setting, which an unlisted combination keeps. A
    // file value of 30 has 6 in the horizontal bits (centre, 4) and 0x18 in the vertical ones
    // (baseline, 0x20), which is stored as 36.
    Int32 h = dc.m_textAlign & 7;
    switch (mode & 6) {
    case 0: h = 1; break;
    case 2: h = 2; break;
    case 6: h = 4; break;
    default: break;
    }
    Int32 v = 0;
    switch (mode & 0x18) {
    case 0: v = 8; break;
    case 8: v = 0x10; break;
    case 0x18: v = 0x20; break;
    default: break;
    }
    dc.m_textAlign = h | v;
    dc.m_updateCurrentPosition = (mode & 1) != 0;
    return 1;
  }
  case 24: DC().m_textColor = FromColorRef(r.U32(8)); return 1;
  case 25: DC().m_bkColor = FromColorRef(r.U32(8)); return 1;
  case 57: DC().m_arcDirection = r.I32(8); return 1;
  case 58: DC().m_miterLimit = r.U32(8); return 1;
  case 33:
    SaveDC();
    return 1;
  case 34: {
    const Int32 rel = r.I32(8);
    // Only relative restores are followed: -1 returns to the latest save. Zero and positive values
    // change nothing.
    if (rel >= 0) return 1;
    // Saves beyond the cap were ignored: their restores pop nothing.
    Int64 n = -Int64(rel);
    // With two saves ignored at the cap, a restore of -3 uses up those two first and pops one real
    // level.
    const Int64 absorbed = std::min<Int64>(n, m_savedBeyondCap);
    m_savedBeyondCap -= static_cast<Int32>(absorbed);
    n -= absorbed;
    // The level test ends the loop at the header's own device context, so even an enormous restore
    // count runs only as often as there are saved levels.
    for (Int64 i = 0; i < n && DC().m_level > 1; ++i) PopDC();
    return 1;
  }
  case 37: case 38: case 39: case 40: case 93: case 94: case 95:
    Objects(r, type);
    return 1;
  case 15: case 27: case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 54:
  case 55: case 56: case 92:
    Shape(r, type);
    return 1;
  case 59: case 60: case 61: case 62: case 63: case 64: case 68:
    PathRecord(r, type);
    return 1;
  case 26: case 28: case 29: case 30: case 67: case 75:
    ClipRecord(r, type);
    return 1;
  case 71: case 72: case 74:
    Region(r, type);
    return 1;
  case 82:
    Font(r);
    return 1;
  case 83: case 84: case 108:
    Text(r, type);
    return 1;
  case 76: case 77: case 78: case 79: case 80: case 81: case 114: case 116:
    Bitmap(r, type);
    return 1;
  // Comments and this other type are accepted without effect and left out of the statistics. A
  // comment that holds a PDF page is found by EnumEMF before it gets here.
  case 70: case 106:
    return 1;
  default:
    if (m_options.m_collectStatistics && type >= 1 && type <= 122) ++m_recordCounts[type - 1];
    return 1;
  }
}

Int32 EMF_ConvertBase::Impl::Header(const RecordView& r) {
  if (HaveDC()) return 1;  // a second header changes nothing
  // One check for the whole fixed header; a shorter one throws, and for this record type EnumEMF
  // passes the exception on to its caller.
  r.Need(0, 88);
  m_pictureRect = Rect(r.I32(8), r.I32(12), r.I32(16), r.I32(20));
  m_frameRect = Rect(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
  if (r.U32(40) != 0x464D4520u)
    KYV_THROW("m_signature == 0x464D4520", "EMR_HEADER Signature field is not 0x464D4520 (' FME')");
  if (r.U32(44) != 0x00010000u)
    KYV_THROW("m_version == 0x00010000", "EMR_HEADER Version field is not 0x00010000");
  if (r.I32(52) < 0 || r.I16(56) < 0)
    KYV_THROW("emr->nRecords >= 0 && emr->nHandles >= 0", "Malformed emf header");
  m_nHandles = static_cast<UInt16>(r.I16(56));
  const Int32 nPal = r.I32(68);
  m_devX = r.I32(72), m_devY = r.I32(76), m_mmX = r.I32(80), m_mmY = r.I32(84);
  Rect pic = m_pictureRect;
  if (m_mmX != 0 && m_mmY != 0) {
    // The frame is in hundredths of a millimetre and is turned into device pixels. A frame 10000
    // wide on a device of 320 mm and 1920 pixels gives 10000 / 320 * 1920 = 60000, and the
    // division by 100 below leaves 600 pixels.
    pic = Rect(m_frameRect.x1 / m_mmX * m_devX, m_frameRect.y1 / m_mmY * m_devY,
               m_frameRect.x2 / m_mmX * m_devX, m_frameRect.y2 / m_mmY * m_devY);
    pic = Rect(pic.x1 / 100, pic.y1 / 100, pic.x2 / 100, pic.y2 / 100);
  }
  // A degenerate frame falls back on the bounds; a degenerate picture gets
  // a unit size so that the scales stay finite.
  if (!(std::fabs(pic.x2 - pic.x1) > 1e-9) || !(std::fabs(pic.y2 - pic.y1) > 1e-9))
    pic = m_pictureRect;
  if (!(std::fabs(pic.x2 - pic.x1) > 1e-9)) pic.x2 = pic.x1 + 1;
  if (!(std::fabs(pic.y2 - pic.y1) > 1e-9)) pic.y2 = pic.y1 + 1;
  m_pictureRect = pic;
  m_pictureWidth = pic.x2 - pic.x1;
  m_pictureHeight = pic.y2 - pic.y1;
  const double W = m_pictureWidth, H = m_pictureHeight;
  const double Wt = m_targetBox.x2 - m_targetBox.x1, Ht = m_targetBox.y2 - m_targetBox.y1;
  m_scaleX = 1 / W, m_scaleY = 1 / H;
  // A target box this small is the unit square of a caller that scales the form itself, and
  // resolution and fitting do not apply to it. Larger boxes are measured in points.
  if (m_targetBox.x2 > 1.01 && m_targetBox.y2 > 1.01) {
    if (m_options.m_resolution != 0) {
      m_scaleX = m_scaleY = 72.0 / m_options.m_resolution;
    } else {
      // Takes the smaller of the two scales so that the whole picture fits. For 600 x 300 pixels
      // in a 612 x 792 box, 600 / 612 is larger than 300 / 792, so both scales become 612 / 600 =
      // 1.02.
      m_scaleX = m_scaleY = (W / Wt > H / Ht) ? Wt / W : Ht / H;
    }
    // Without the aspect ratio the box is filled in both directions, which also overrides a scale
    // taken from the resolution.
    if (!m_options.m_keepAspectRatio) m_scaleX = Wt / W, m_scaleY = Ht / H;
  } else if (!m_options.m_keepAspectRatio) {
    m_scaleX = Wt / W, m_scaleY = Ht / H;
  }
  // Centres the picture in the box. In the 612 x 792 example the picture is 306 high, which leaves
  // (792 - 306) / 2 = 243 below and above it.
  m_offsetX = (Wt - W * m_scaleX) / 2;
  m_offsetY = (Ht - H * m_scaleY) / 2;
  // The grid becomes finer for small targets: in the unit square the scale is 1024 * 1024, while a
  // 612 x 792 box gets 1024 * 1024 / 792, about 1324. With 1024 alone, a clip in the unit square
  // would be rounded visibly.
  m_clipScale = 1024.0 * std::max(1.0, 1024.0 / std::max(1e-6, std::max(Wt, Ht)));

  EMF_DC dc;
  dc.m_level = 1;
  m_dcStack.push_back(dc);
  // Handles run from 1 to m_nHandles and index the table directly; slot 0 stays empty. Stock
  // objects are added behind the last handle, and since creation, selection and deletion refuse
  // handles above m_nHandles, a file cannot overwrite them.
  m_objects.assign(size_t(m_nHandles) + 1, EMF_Object());
  auto add = [&](EMF_Object o) {
    m_objects.push_back(std::move(o));
    return static_cast<Int32>(m_objects.size() - 1);
  };
  EMF_Object pen;
  pen.m_kind = kPen, pen.m_width = m_options.m_hairlineWidth, pen.m_lineCap = 1, pen.m_lineJoin = 1;
  m_stockBlackPen = add(pen);
  pen.m_penColor = RGB{1, 1, 1};
  m_stockWhitePen = add(pen);
  const double greys[5] = {1, 0.75, 0.5, 0.25, 0};
  for (int i = 0; i < 5; ++i) {
    EMF_Object b;
    b.m_kind = kSolidBrush, b.m_brushColor = RGB{greys[i], greys[i], greys[i]};
    m_stockBrush[i] = add(b);
  }
  EMF_Object font;
  // No font is loaded yet: the index stays at -1 until DrawText needs this font for the first
  // time.
  font.m_kind = kFont, font.m_fontSize = 14;
  m_stockFont = add(font);

  // The palette the EOF record carries, when it lies inside that record.
  if (nPal > 0) {
    // The palette sits in the last record but bitmaps need it from the start, so the records are
    // walked once in advance. The checks match those of EnumEMF, so both walks stop at the same
    // damaged record.
    size_t off = 0;
    while (off + 8 <= m_emfBufSize) {
      UInt32 t, n;
      std::memcpy(&t, m_buf + off, 4);
      std::memcpy(&n, m_buf + off + 4, 4);
      if (t < 1 || t > 122 || n < 8 || n % 4 != 0 || n > m_emfBufSize - off) break;
      if (t == 14) {
        RecordView eof{m_buf + off, n};
        if (eof.Has(8, 8)) {
          // Takes the smaller of the two counts, the header's and the EOF record's, and uses the
          // entries only if all of them lie inside that record.
          const UInt32 count = std::min<UInt32>(eof.U32(8), static_cast<UInt32>(nPal));
          const UInt32 at = eof.U32(12);
          if (count > 0 && eof.Has(at, UInt64(count) * 4)) {
            for (UInt32 i = 0; i < count; ++i) {
              const UInt8* e = m_buf + off + at + i * 4;
              // Entries are stored red, green, blue and packed with red high and full alpha: the
              // bytes 0x10 0x20 0x30 become 0xFF102030.
              m_palette.push_back(UInt32(e[2]) | UInt32(e[1]) << 8 | UInt32(e[0]) << 16 | 0xFF000000u);
            }
          }
        }
        break;
      }
      off += n;
    }
  }
  // The outermost group of the picture. It is never closed by a clip or a restore, only by
  // CloseAll.
  WriteGStatePush();
  UpdateTransforms();
  EMF_ClipState cs;
  const CL::cInt x0 = ClipCoord(std::trunc(m_offsetX * m_clipScale)),
                 x1 = ClipCoord(std::trunc((Wt + m_offsetX) * m_clipScale)),
                 y0 = ClipCoord(std::trunc(m_offsetY * m_clipScale)),
                 y1 = ClipCoord(std::trunc((Ht + m_offsetY) * m_clipScale));
  // This rectangle is only recorded, not written as a clip. It reaches the content together with
  // the first clip that SetClip writes, and it is what a level without its own region combines
  // with.
  cs.m_metaRegion = {CL::Path{{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}}};
  m_clipList.push_back(cs);
  // The position is kept in output units, so the transforms have to be ready before the logical
  // origin can be mapped.
  DC().m_currentPosition = ToOutput(0, 0);
  return 1;
}

void EMF_ConvertBase::Impl::SaveDC() {
  // A file could otherwise nest saves without limit, each holding copies of its clip polygons. The
  // ignored saves are counted so that their restores do not pop real levels.
  if (static_cast<Int32>(m_dcStack.size()) >= kMaxSavedLevels) {
    ++m_savedBeyondCap;
    return;
  }
  // Copied to a local first, because growing the stack can move the element that DC() refers to.
  EMF_DC copy = DC();
  copy.m_level = DC().m_level + 1;
  ++m_DebugGroupDepth;
  copy.m_groupDepth = m_DebugGroupDepth;
  // The new level inherits the clip but starts without an open group: the clip in force was
  // written by an outer level, which also closes it. Only a clip set at this level will open a
  // group here.
  EMF_ClipState cs;
  cs.m_region = Clip().m_region;
  cs.m_metaRegion = Clip().m_metaRegion;
  cs.m_source = Clip().m_source;
  m_dcStack.push_back(copy);
  m_clipList.push_back(std::move(cs));
}

void EMF_ConvertBase::Impl::PopDC() {
  if (m_dcStack.size() <= 1) return;
  // Closing the group of this level brings back the clip of the level below in the content. A
  // level that never changed its clip writes nothing, and the cached colours stay valid.
  if (m_clipList.back().m_openGroup) WriteGStatePop();
  m_clipList.pop_back();
  m_dcStack.pop_back();
  --m_DebugGroupDepth;
}

// Closes every group still open: the clip groups of every level (saved
// levels write no q of their own) and the picture's group.
void EMF_ConvertBase::Impl::CloseAll() {
  // Both the EOF record and the end of EnumEMF call this. The flag makes the second call do
  // nothing, so the closing operators are written once.
  if (m_ended) return;
  m_ended = true;
  // Innermost level first, in the reverse of the order in which the groups were opened.
  for (size_t i = m_clipList.size(); i-- > 0;) {
    if (m_clipList[i].m_openGroup) {
      m_clipList[i].m_openGroup = false;
      WriteGStatePop();
    }
  }
  // Saved levels counted without writing anything.
  m_DebugGroupDepth -= static_cast<Int32>(m_dcStack.empty() ? 0 : m_dcStack.size() - 1);
  while (m_DebugGroupDepth > 0) WriteGStatePop();
  m_DebugGroupDepth = 0;
}

void EMF_ConvertBase::Impl::Eof() {
  // A bracket that was never ended is treated as finished and only stroked. This has to come
  // before CloseAll, since nothing may be painted once the groups are closed.
  if (m_inPath) {
    m_inPath = false;
    m_currentPath = m_path;
    PaintPath(m_path, true, false);
    m_path.Clear();
  }
  CloseAll();
}

Int32 EMF_ConvertBase::Impl::Mapping(const RecordView& r, UInt32 type) {
  EMF_DC& dc = DC();
  const Int32 mode = dc.m_mapMode;
  bool extent = false;
  switch (type) {
  case 9:
    // Extents count only in the two modes that let the file choose them, 7 and 8; the fixed modes
    // keep the values set with the mode.
    if (mode == 7 || mode == 8) {
      dc.m_windowExt = Pt{double(r.I32(8)), double(r.I32(12))};
      extent = true;
    } else if (mode == 1 && m_options.m_wmfSource) {
      // For a translated WMF the window is fitted to the picture itself: an extent of 2000 over a
      // picture 500 pixels wide gives 4, that is, four logical units per pixel with a viewport
      // extent of 1.
      dc.m_windowExt = Pt{std::abs(double(r.I32(8))) / m_pictureWidth, std::abs(double(r.I32(12))) / m_pictureHeight};
      if (dc.m_windowExt.x == 0) dc.m_windowExt.x = 1;
      if (dc.m_windowExt.y == 0) dc.m_windowExt.y = 1;
    }
    break;
  case 10: dc.m_windowOrg = Pt{double(r.I32(8)), double(r.I32(12))}; break;
  case 11:
    if (mode == 7 || mode == 8) {
      dc.m_viewportExt = Pt{double(r.I32(8)), double(r.I32(12))};
      extent = true;
    }
    break;
  case 12: dc.m_viewportOrg = Pt{double(r.I32(8)), double(r.I32(12))}; break;
  case 31: case 32: {
    const double xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
    // A zero in any of the four factors makes the record void, for otherwise an extent would
    // become zero or be divided by zero.
    if (xn == 0 || xd == 0 || yn == 0 || yd == 0) break;
    if (type == 31 && (mode == 7 || mode == 8 || mode == 1)) {
      dc.m_viewportExt.x = dc.m_viewportExt.x * xn / xd;
      dc.m_viewportExt.y = dc.m_viewportExt.y * yn / yd;
      if (dc.m_viewportExt.x == 0) dc.m_viewportExt.x = 1;
      if (dc.m_viewportExt.y == 0) dc.m_viewportExt.y = 1;
      extent = true;
    } else if (type == 32 && (mode == 7 || mode == 8)) {
      auto scale = [](double e, double n, double d) {
        // Extents stay whole numbers and never reach zero: 100 * 1 / 3 gives 33, while 1 * 1 / 3
        // would give 0 and becomes 1.
        const double v = std::trunc(std::trunc(e) * n / d);
        return v == 0 ? 1.0 : v;
      };
      dc.m_windowExt.x = scale(dc.m_windowExt.x, xn, xd);
      dc.m_windowExt.y = scale(dc.m_windowExt.y, yn, yd);
      extent = true;
    }
    break;
  }
  case 17: {
    const Int32 m = r.I32(8);
    dc.m_mapMode = m;
    switch (m) {
    case 1:
      // Mode 1 maps one unit to one pixel; going back to it also drops the world transform.
      dc.m_windowExt = dc.m_viewportExt = Pt{1, 1};
      dc.m_worldTransform = Matrix2D();
      break;
    case 2: case 7: dc.m_windowExt = Pt{m_mmX * 10, m_mmY * 10}; break;
    case 3: dc.m_windowExt = Pt{m_mmX * 100, m_mmY * 100}; break;
    case 4: case 5: case 6: {
      const Int64 f = m == 4 ? 1000 : m == 5 ? 10000 : 14400;
      // Units per inch fixed by the mode: for a device 254 mm wide, mode 4 gives 254 * 1000 / 254
      // = 1000 units, or 100 for each of its ten inches. The product is formed in 64 bits before
      // the division.
      dc.m_windowExt = Pt{double(Int64(m_mmX) * f / 254), double(Int64(m_mmY) * f / 254)};
      break;
    }
    case 8: break;
    default: return 0;
    }
    // The negative height makes logical y grow upward in these modes, unlike mode 1, where it
    // grows downward.
    if (m >= 2 && m <= 7) dc.m_viewportExt = Pt{m_devX, -m_devY};
    break;
  }
  case 35: case 36: {
    const Matrix2D x(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
    if (type == 35) {
      dc.m_worldTransform = x;
      m_worldTransformModified = true;
      break;
    }
    switch (r.U32(32)) {
    case 1: dc.m_worldTransform = Matrix2D(), m_worldTransformModified = true; break;
    // The rightmost matrix acts first, so mode 2 applies the new matrix before the existing
    // transform and mode 3 after it.
    case 2: dc.m_worldTransform = dc.m_worldTransform * x, m_worldTransformModified = true; break;
    case 3: dc.m_worldTransform = x * dc.m_worldTransform, m_worldTransformModified = true; break;
    case 4: dc.m_worldTransform = x, m_worldTransformModified = false; break;
    default: KYV_THROW("false", "Unknown ModifyWorldTransform enumeration value");
    }
    break;
  }
  default: break;
  }
  // Mode 7 must use equal units on both axes, so the longer axis is shortened. On square pixels, a
  // viewport of 1000 x 1000 over a window of 100 x 200 gives 10 and 5 pixels per unit; the
  // viewport width becomes 1000 * 5 / 10 = 500, and both axes then have 5.
  if (extent && dc.m_mapMode == 7 && m_devX != 0 && m_devY != 0 && dc.m_windowExt.x != 0 &&
      dc.m_windowExt.y != 0) {
    const double kx = std::fabs(dc.m_viewportExt.x * m_mmX / (dc.m_windowExt.x * m_devX));
    const double ky = std::fabs(dc.m_viewportExt.y * m_mmY / (dc.m_windowExt.y * m_devY));
    // Keeps a rounded extent from becoming zero while preserving its sign, which carries the
    // direction of the axis.
    auto fix = [](double nv, double old) { return std::fabs(nv) < 1e-8 ? (old < 0 ? -1.0 : 1.0) : nv; };
    if (kx > ky && kx > 0) dc.m_viewportExt.x = fix(std::floor(dc.m_viewportExt.x * ky / kx + 0.5), dc.m_viewportExt.x);
    else if (ky > 0) dc.m_viewportExt.y = fix(std::floor(dc.m_viewportExt.y * kx / ky + 0.5), dc.m_viewportExt.y);
  }
  // The matrices are derived data: a field that feeds them must be followed by this call, or
  // drawing goes on with the old mapping.
  UpdateTransforms();
  return 1;
}

// ======================= shapes and paths =======================

void EMF_ConvertBase::Impl::Poly(const RecordView& r, UInt32 type) {
  const bool small = type >= 85;
  // The 16-bit variants 85 to 91 repeat the meanings of 2 to 8, so 91 - 83 = 8 is handled like its
  // 32-bit counterpart; only the size of a point differs.
  const UInt32 base = small ? type - 83 : type;  // 2..8
  const UInt32 psize = small ? 4 : 8;
  auto point = [&](UInt32 off) {
    return small ? Pt{double(r.I16(off)), double(r.I16(off + 2))} : Pt{double(r.I32(off)), double(r.I32(off + 4))};
  };
  std::vector<UInt32> counts;
  UInt32 off;
  if (base == 7 || base == 8) {
    const UInt32 n_polys = r.U32(24), total = r.U32(28);
    // Checked in 64 bits before the offset is computed. Once this holds, 32 + n_polys * 4 lies
    // within the record and cannot wrap round.
    r.Need(32, UInt64(n_polys) * 4);
    off = 32 + n_polys * 4;
    r.Need(off, UInt64(total) * psize);
    UInt64 sum = 0;
    for (UInt32 i = 0; i < n_polys; ++i) {
      counts.push_back(r.U32(32 + i * 4));
      sum += counts.back();
    }
    // The counts may add up to less than the total, in which case the extra points are ignored,
    // but never to more, since the loop below reads as many points as the counts say.
    if (sum > total) KYV_THROW("sum <= cptl", "Polygon counts exceed the points");
  } else {
    const UInt32 n = r.U32(24);
    off = 28;
    r.Need(off, UInt64(n) * psize);
    counts.push_back(n);
  }
  const bool implicit = BeginImplicit();
  const bool to = base == 5 || base == 6;
  if (to) {
    // These types continue from the current position. In an open bracket that already has content,
    // the path goes on from its last point and no new figure starts.
    if (m_path.Empty() || implicit) m_path.Move(DC().m_currentPosition);
  }
  for (UInt32 n : counts) {
    if (n == 0) continue;
    UInt32 i = 0;
    if (!to) {
      m_path.Move(ToOutput(point(off).x, point(off).y));
      off += psize;
      i = 1;
    }
    if (base == 2 || base == 5) {
      // Curves need whole groups of three points. Of 8 points the first is the move, the next 6
      // make two curves and the last is ignored.
      for (; i + 3 <= n; i += 3) {
        const Pt a = point(off), b = point(off + psize), c = point(off + 2 * psize);
        m_path.Curve(ToOutput(a.x, a.y), ToOutput(b.x, b.y), ToOutput(c.x, c.y));
        off += 3 * psize;
      }
      // Steps over the leftover points so that the next polygon starts at its own first point.
      off += (n - i) * psize;
    } else {
      for (; i < n; ++i, off += psize) {
        const Pt p = point(off);
        m_path.Line(ToOutput(p.x, p.y));
      }
    }
    if (base == 3 || base == 8) m_path.Close();
  }
  if (to && !m_path.pts.empty()) DC().m_currentPosition = m_path.pts.back();
  if (implicit) EndImplicit(true, base == 3 || base == 8);
}

void EMF_ConvertBase::Impl::Shape(const RecordView& r, UInt32 type) {
  EMF_DC& dc = DC();
  switch (type) {
  case 27: {
    dc.m_currentPosition = ToOutput(r.I32(8), r.I32(12));
    if (m_inPath) m_path.Move(dc.m_currentPosition);
    return;
  }
  case 54: {
    const Pt p = ToOutput(r.I32(8), r.I32(12));
    if (m_inPath) {
      // In a bracket, a line without a move before it starts at the current position.
      if (m_path.Empty()) m_path.Move(dc.m_currentPosition);
      m_path.Line(p);
    } else {
      m_path.Clear();
      m_path.Move(dc.m_currentPosition);
      m_path.Line(p);
      EndImplicit(true, false);
    }
    dc.m_currentPosition = p;
    return;
  }
  case 15: {
    const double x = r.I32(8), y = r.I32(12);
    const RGB c = FromColorRef(r.U32(16));
    PathRec p;
    // A pixel is drawn as a filled square of one logical unit. It is painted at once, even inside
    // a path bracket, with its own colour and without the drawing mode.
    p.Move(ToOutput(x, y)), p.Line(ToOutput(x + 1, y)), p.Line(ToOutput(x + 1, y + 1)), p.Line(ToOutput(x, y + 1));
    p.Close();
    SetExtGState(1, 1.0, 1.0);
    SetFillColor(c);
    WritePath(p);
    Op("f");
    return;
  }
  case 43: {
    const double l = r.I32(8), t = r.I32(12), rr = r.I32(16), b = r.I32(20);
    const bool implicit = BeginImplicit();
    m_path.Move(ToOutput(l, t)), m_path.Line(ToOutput(rr, t)), m_path.Line(ToOutput(rr, b)), m_path.Line(ToOutput(l, b));
    m_path.Close();
    if (implicit) EndImplicit(true, true);
    return;
  }
  case 42: {
    const double l = r.I32(8), t = r.I32(12), rr = r.I32(16), b = r.I32(20);
    const bool implicit = BeginImplicit();
    // Ends the figure that was being drawn in the bracket, so that the ellipse forms a figure of
    // its own.
    if (!implicit && !m_path.Empty()) m_path.Close();
    const size_t before = m_path.ops.size();
    AppendArc(std::min(l, rr), std::min(t, b), std::fabs(rr - l), std::fabs(b - t), 0, 360, !implicit && before > 0);
    // The arc joined its start to the old figure with a line; turning that operator into a move
    // separates the two. Both operators take one point, so the point list still matches.
    if (m_path.ops.size() > before && m_path.ops[before] == 1) m_path.ops[before] = 0;
    m_path.Close();
    if (implicit) EndImplicit(true, true);
    return;
  }
  case 45: case 46: case 47: case 55: {
    const double l = r.I32(8), t = r.I32(12), rr = r.I32(16), b = r.I32(20);
    const double xs = r.I32(24), ys = r.I32(28), xe = r.I32(32), ye = r.I32(36);
    const double cx = (l + rr) / 2, cy = (t + b) / 2, rx = std::fabs(rr - l) / 2, ry = std::fabs(b - t) / 2;
    // The two given points need not lie on the ellipse: only the directions from the centre to
    // them count.
    const double a0 = std::atan2(ys - cy, xs - cx), a1 = std::atan2(ye - cy, xe - cx);
    double sweep = a1 - a0;
    // Logical y grows downward by default, so growing angles run clockwise. From 0 to 90 degrees,
    // direction 2 sweeps +90; any other value takes the long way round, 90 - 360 = -270.
    if (dc.m_arcDirection == 2) {
      if (sweep < 0) sweep += 2 * M_PI;
    } else if (sweep > 0) {
      sweep -= 2 * M_PI;
    }
    const bool implicit = BeginImplicit();
    const Pt S{cx + rx * std::cos(a0), cy + ry * std::sin(a0)};
    const Pt E{cx + rx * std::cos(a1), cy + ry * std::sin(a1)};
    // Type 55 joins the arc to the current position with a line and moves that position to the
    // arc's end; the other three leave it alone. Type 47 starts at the centre to form a pie slice.
    if (type == 55) {
      if (m_path.Empty()) m_path.Move(dc.m_currentPosition);
      m_path.Line(ToOutput(S.x, S.y));
    } else if (type == 47) {
      m_path.Move(ToOutput(cx, cy));
      m_path.Line(ToOutput(S.x, S.y));
    } else {
      m_path.Move(ToOutput(S.x, S.y));
    }
    // The path already stands at the arc's start, so no further line is asked for.
    AppendArc(cx - rx, cy - ry, 2 * rx, 2 * ry, a0 * 180 / M_PI, sweep * 180 / M_PI, false);
    if (type == 47) m_path.Line(ToOutput(cx, cy));
    if (type == 46 || type == 47) m_path.Close();
    if (type == 55) {
      m_path.Line(ToOutput(E.x, E.y));
      dc.m_currentPosition = ToOutput(E.x, E.y);
    }
    if (implicit) EndImplicit(true, type == 46 || type == 47);
    return;
  }
  case 41: {
    const double cx = r.I32(8), cy = r.I32(12), rad = r.U32(16);
    // The file measures angles counterclockwise, while y grows downward here, so the starting
    // angle changes its sign.
    const double t0 = -r.F32(20);
    const double t = dc.m_arcDirection == 2 ? r.F32(24) : -r.F32(24);
    const bool implicit = BeginImplicit();
    if (m_path.Empty()) m_path.Move(dc.m_currentPosition);
    const double a0 = t0 * M_PI / 180, a1 = (t0 + t) * M_PI / 180;
    m_path.Line(ToOutput(cx + rad * std::cos(a0), cy + rad * std::sin(a0)));
    AppendArc(cx - rad, cy - rad, 2 * rad, 2 * rad, t0, t, false);
    dc.m_currentPosition = ToOutput(cx + rad * std::cos(a1), cy + rad * std::sin(a1));
    if (implicit) EndImplicit(true, false);
    return;
  }
  case 44: {
    const double l = r.I32(8), t = r.I32(12), rr = r.I32(16), b = r.I32(20);
    // A corner ellipse cannot exceed the box: a width of 300 in a box 200 wide becomes 200, and
    // the straight part of the top and bottom edges shrinks to nothing.
    const double cw = std::min(std::fabs(double(r.I32(24))), std::fabs(rr - l));
    const double ch = std::min(std::fabs(double(r.I32(28))), std::fabs(b - t));
    const double L = std::min(l, rr), R = std::max(l, rr), T = std::min(t, b), B = std::max(t, b);
    const bool implicit = BeginImplicit();
    if (!implicit && !m_path.Empty()) m_path.Close();
    const size_t before = m_path.ops.size();
    // Clockwise on the page: angles grow with logical y downward.
    AppendArc(L, T, cw, ch, 180, 90, before > 0);
    if (m_path.ops.size() > before && m_path.ops[before] == 1) m_path.ops[before] = 0;
    if (m_path.ops.size() == before) m_path.Move(ToOutput(L, T));
    m_path.Line(ToOutput(R - cw / 2, T));
    AppendArc(R - cw, T, cw, ch, 270, 90, true);
    m_path.Line(ToOutput(R, B - ch / 2));
    AppendArc(R - cw, B - ch, cw, ch, 0, 90, true);
    m_path.Line(ToOutput(L + cw / 2, B));
    AppendArc(L, B - ch, cw, ch, 90, 90, true);
    m_path.Close();
    if (implicit) EndImplicit(true, true);
    return;
  }
  case 56: case 92: {
    const bool small = type == 92;
    const UInt32 n = r.U32(24);
    const UInt32 psize = small ? 4 : 8;
    // The points come first and are followed by one type byte for each, hence psize + 1 bytes per
    // point. The 64-bit product keeps a huge count from passing the check.
    r.Need(28, UInt64(n) * (psize + 1));
    const UInt32 types = 28 + n * psize;
    auto point = [&](UInt32 i) {
      const UInt32 o = 28 + i * psize;
      return small ? ToOutput(r.I16(o), r.I16(o + 2)) : ToOutput(r.I32(o), r.I32(o + 4));
    };
    const bool implicit = BeginImplicit();
    if (m_path.Empty()) m_path.Move(dc.m_currentPosition);
    bool opened_by_move = false, closed = false;
    UInt32 read = 0;
    for (UInt32 i = 0; i < n; ++i) {
      const UInt8 t = r.U8(types + i);
      // The lowest bit asks to close the figure after this point and is masked off to find the
      // kind of step: 3 is a line (2) with the close flag.
      switch (t & ~1u) {
      case 6:
        m_path.Move(point(i)), opened_by_move = true, closed = false, ++read;
        break;
      case 2:
        m_path.Line(point(i)), ++read;
        if (t & 1) m_path.Close(), closed = true;
        break;
      case 4:
        // A curve uses three entries, so two more must follow. The exception gives up the record:
        // a shape outside a bracket is then not painted at all.
        if (i + 2 >= n) KYV_THROW("i + 2 <= count", "Not enough data provided to complete bezier curve");
        m_path.Curve(point(i), point(i + 1), point(i + 2));
        if (r.U8(types + i + 2) & 1) m_path.Close(), closed = true;
        i += 2, read += 3;
        break;
      default:
        break;
      }
    }
    if (opened_by_move && !closed && read > 1) m_path.Close();
    if (!m_path.pts.empty()) dc.m_currentPosition = m_path.pts.back();
    if (implicit) EndImplicit(true, false);
    return;
  }
  default: return;
  }
}

void EMF_ConvertBase::Impl::PathRecord(const RecordView&, UInt32 type) {
  switch (type) {
  case 59:
    // A second begin inside an open bracket keeps the path collected so far. VectorMaskedImage
    // relies on this, since it opens the bracket itself before it plays records that may begin a
    // path.
    if (!m_inPath) {
      m_inPath = true;
      m_path.Clear();
    }
    return;
  case 60:
  case 68:
    if (m_inPath) {
      m_inPath = false;
      // The finished path moves to m_currentPath, where fill, stroke and clip records look for it.
      // An abort clears that one too.
      m_currentPath = m_path;
      m_path.Clear();
    }
    if (type == 68) m_currentPath.Clear();
    return;
  case 61:
    if (m_inPath) m_path.Close();
    return;
  default: {
    if (m_inPath) {
      // A fill or stroke ends an open bracket; it paints only the last
      // path finished before.
      m_inPath = false;
      m_path.Clear();
      if (m_currentPath.Empty()) return;
    }
    if (m_currentPath.Empty()) return;
    // Type 62 fills, 64 strokes and 63 does both, which these two comparisons express. The path is
    // used up afterwards, so a second fill record paints nothing.
    PaintPath(m_currentPath, type != 62, type != 64);
    m_currentPath.Clear();
  }
  }
}

void EMF_ConvertBase::Impl::ClipRecord(const RecordView& r, UInt32 type) {
  EMF_ClipState& cs = Clip();
  switch (type) {
  case 67: {
    const Int32 mode = r.I32(8);
    if (!cs.m_region.empty() || mode != 5) SetClip(PathToPolygon(m_currentPath), mode, 1);
    return;
  }
  case 75: {
    const UInt32 cb = r.U32(8);
    const Int32 mode = r.I32(12);
    if (mode != 5) {
      // These rectangles are in device units and skip the logical mapping, whereas the painting
      // records in Region give theirs in logical units.
      SetClip(RectsToPolygonSet(r, 16, cb, true), mode, 2);
    } else {
      if (cs.m_openGroup) {
        WriteGStatePop();
        cs.m_openGroup = false;
      }
      cs.m_region.clear();
    }
    return;
  }
  case 29: case 30: {
    const Int32 l = r.I32(8), t = r.I32(12), rr = r.I32(16), b = r.I32(20);
    if (type == 29 && !m_excludedRects.insert({l, t, rr, b}).second) return;
    // All four corners are mapped, so that the rectangle becomes a proper parallelogram under a
    // rotated transform. Type 30 intersects with it, type 29 takes it away.
    CL::Path c = {ToInt(ToOutput(l, t)), ToInt(ToOutput(rr, t)), ToInt(ToOutput(rr, b)), ToInt(ToOutput(l, b))};
    SetClip(CL::Paths{c}, type == 30 ? 1 : 4, 1);
    return;
  }
  case 26: {
    if (cs.m_source != 2) return;
    const Pt v = ToOutputVector(r.I32(8), r.I32(12));
    const CL::IntPoint d = ToInt(Pt{v.x, -v.y});
    for (CL::Path& c : cs.m_region)
      for (CL::IntPoint& p : c) p.X += d.X, p.Y += d.Y;
    return;
  }
  case 28: {
    if (cs.m_region.empty()) return;
    // The level's region is merged into the meta region and then emptied. Later clips replace or
    // extend only the region, so the merged part keeps limiting them.
    cs.m_metaRegion = Combine(cs.m_metaRegion, cs.m_region, CL::ctIntersection);
    cs.m_region.clear();
    EmitClipPolygon(cs.m_metaRegion);
    return;
  }
  default: return;
  }
}

void EMF_ConvertBase::Impl::Region(const RecordView& r, UInt32 type) {
  const UInt32 cb = r.U32(24);
  if (type == 74) {
    CL::Paths poly = RectsToPolygonSet(r, 28, cb, false);
    if (poly.empty()) return;
    PathRec p;
    for (const CL::Path& c : poly) {
      for (size_t i = 0; i < c.size(); ++i) {
        // The rectangles were mapped to output units before the union; dividing by the scale gives
        // path points that need no further mapping.
        const Pt q{double(c[i].X) / m_clipScale, double(c[i].Y) / m_clipScale};
        if (i == 0) p.Move(q); else p.Line(q);
      }
      p.Close();
    }
    PaintPath(p, false, true);
    return;
  }
  const UInt32 ih = r.U32(28);
  Int32 brush;
  // The top bit marks a stock object. The numbers 0 to 4 are the greys from white to black that
  // Header made, and 5 is the null brush, stored as index 0, which paints nothing.
  if (ih & 0x80000000u) {
    const UInt32 n = ih & 0x7FFFFFFFu;
    if (n <= 4) brush = m_stockBrush[n];
    else if (n == 5) brush = 0;
    else brush = DC().m_brush;
  } else {
    // An index outside the table fills or frames nothing.
    if (ih == 0 || ih > m_nHandles) return;
    brush = static_cast<Int32>(ih);
  }
  if (type == 71) {
    CL::Paths poly = RectsToPolygonSet(r, 32, cb, false);
    if (poly.empty()) return;
    PathRec p;
    for (const CL::Path& c : poly) {
      for (size_t i = 0; i < c.size(); ++i) {
        const Pt q{double(c[i].X) / m_clipScale, double(c[i].Y) / m_clipScale};
        if (i == 0) p.Move(q); else p.Line(q);
      }
      p.Close();
    }
    const Int32 saved = DC().m_brush;
    // PaintPath reads its brush from the device context, so the record's brush is lent to it for
    // one call. The selected brush must be put back, as this record does not change the selection.
    DC().m_brush = brush;
    PaintPath(p, false, true);
    DC().m_brush = saved;
    return;
  }
  // FRAMERGN: a line of twice the width clipped by the region shows a band
  // of the width inside it.
  const Pt w = ToOutputVector(r.I32(32), r.I32(36));
  CL::Paths poly = RectsToPolygonSet(r, 40, cb, false);
  if (poly.empty() || !ValidObject(brush)) return;
  // The group keeps the region's clip away from everything drawn after the frame.
  WriteGStatePush();
  EmitPolygonPath(poly);
  Op("W* n");
  SetExtGState(DC().m_blendMode, 1.0, 1.0);
  SetStrokeColor(m_objects[size_t(brush)].m_brushColor);
  SetLineState(2 * std::fabs(w.x), 0, 0, DC().m_miterLimit, {}, 0);
  EmitPolygonPath(poly);
  Op("S");
  WriteGStatePop();
}

// ======================= objects =======================

void EMF_ConvertBase::Impl::Objects(const RecordView& r, UInt32 type) {
  EMF_DC& dc = DC();
  const UInt32 ih = r.U32(8);
  if (type == 37) {
    if (ih & 0x80000000u) {
      const UInt32 n = ih & 0x7FFFFFFFu;
      // Stock pens and brushes become table indexes like any others. The null variants are stored
      // as 0, which ValidObject refuses, so no special case is needed when painting.
      if (n <= 4) dc.m_brush = m_stockBrush[n];
      else if (n == 5) dc.m_brush = 0;
      else if (n == 6) dc.m_pen = m_stockWhitePen;
      else if (n == 7) dc.m_pen = m_stockBlackPen;
      else if (n == 8) dc.m_pen = 0;
      else if (n == 10 || n == 11 || n == 12 || n == 13 || n == 14 || n == 16 || n == 17) dc.m_font = m_stockFont;
      return;
    }
    if (ih < 1 || ih > m_nHandles) return;
    // The kind found in the slot decides which selection changes, as the record carries only the
    // handle. An empty slot changes nothing.
    switch (m_objects[ih].m_kind) {
    case kSolidBrush: case kNullBrush: case kPatternBrush: dc.m_brush = static_cast<Int32>(ih); break;
    case kFont: dc.m_font = static_cast<Int32>(ih); break;
    case kPen: case kNullPen: dc.m_pen = static_cast<Int32>(ih); break;
    default: break;
    }
    return;
  }
  if (type == 40) {
    if (ih < 1 || ih > m_nHandles) return;
    EMF_Object& o = m_objects[ih];
    if (o.m_kind > kEmpty) return;
    // A deleted object is deselected as well. Otherwise, a new object created under the same
    // handle would be in use without having been selected.
    if ((o.m_kind == kSolidBrush || o.m_kind == kPatternBrush) && dc.m_brush == Int32(ih)) dc.m_brush = 0;
    if (o.m_kind == kFont && dc.m_font == Int32(ih)) dc.m_font = 0;
    if (o.m_kind == kSolidBrush || o.m_kind == kNullBrush || o.m_kind == kPatternBrush || o.m_kind == kFont ||
        o.m_kind == kNullPen)
      o = EMF_Object();
    return;
  }
  // Creation records with a handle outside the table are ignored.
  if (ih < 1 || ih > m_nHandles) return;
  if (type == 38 || type == 95) {
    EMF_Object pen;
    pen.m_kind = kPen;
    const UInt32 style = type == 38 ? r.U32(12) : r.U32(28);
    const double width = type == 38 ? r.I32(16) : r.U32(32);
    pen.m_penColor = FromColorRef(type == 38 ? r.U32(24) : r.U32(40));
    if ((style & 0xF) == 5) {
      pen.m_kind = kNullPen;
      m_objects[ih] = pen;
      return;
    }
    const UInt32 pen_type = style & 0xF0000;
    // The width is converted with the mapping in force now, at creation, and kept in output units
    // from here on.
    if (pen_type == 0 || pen_type == 0x10000) pen.m_width = PenWidthToOutput(width);
    const bool cosmetic = pen_type == 0;
    // Dash units are pen widths: the writer multiplies by the width.
    switch (style & 0xF) {
    case 1: pen.m_dashArray = {18, 6}; break;
    case 2: pen.m_dashArray = {3, 3}; break;
    case 3: pen.m_dashArray = {9, 6, 3, 6}; break;
    case 4: pen.m_dashArray = {9, 3, 3, 3, 3, 3}; break;
    case 7:
      if (cosmetic && type == 95) {
        // At most 64 entries are taken, and the loop also ends with the record, so a false count
        // only shortens the dash.
        const UInt32 n = std::min<UInt32>(r.U32(48), 64);
        for (UInt32 i = 0; i < n && r.Has(52 + i * 4, 4); ++i) pen.m_dashArray.push_back(r.U32(52 + i * 4));
      }
      break;
    case 8:
      if (cosmetic) pen.m_dashArray = {1, 1};
      break;
    default: break;
    }
    if (type == 38) {
      pen.m_lineCap = 1, pen.m_lineJoin = 1;
    } else {
      // The file's numbering differs from that of PDF: 0 is a round cap, which PDF writes as 1,
      // 0x100 is a square cap (2), and the rest are flat (0). The joins below are translated
      // likewise, with round as 1, bevel as 2 and miter as 0.
      switch (style & 0xF00) {
      case 0: pen.m_lineCap = 1; break;
      case 0x100: pen.m_lineCap = 2; break;
      default: pen.m_lineCap = 0; break;
      }
      switch (style & 0xF000) {
      case 0: pen.m_lineJoin = 1; break;
      case 0x1000: pen.m_lineJoin = 2; break;
      default: pen.m_lineJoin = 0; break;
      }
    }
    // An all-zero dash array would stall a dash pattern: keep the line solid.
    bool any = false;
    for (double d : pen.m_dashArray) any = any || d > 0;
    if (!any) pen.m_dashArray.clear();
    m_objects[ih] = pen;
    return;
  }
  if (type == 39) {
    EMF_Object b;
    b.m_brushColor = FromColorRef(r.U32(16));
    const UInt32 style = r.U32(12);
    b.m_kind = style == 1 ? kNullBrush : kSolidBrush;
    const UInt32 hatch = r.U32(20);
    if (style == 2 && hatch <= 5) {
      // An uncoloured 8 x 8 tiling pattern whose stencil is the hatch.
      const double k = 100 * m_options.m_patternScale * m_scaleX;
      std::string content = "q 8 0 0 8 0 0 cm BI /IM true /W 8 /H 8 /BPC 1 ID ";
      content.append(reinterpret_cast<const char*>(kHatches[hatch]), 8);
      content += " EI Q\n";
      SDF::Obj* pat = m_doc.CreateIndirectStream(content.data(), content.size());
      pat->PutName("Type", "Pattern");
      pat->PutNumber("PatternType", 1);
      // Type 2 patterns carry no colour. The brush colour is supplied each time the pattern is
      // set, so a drawing mode that inverts the colour works for hatches too.
      pat->PutNumber("PaintType", 2);
      pat->PutNumber("TilingType", 1);
      pat->PutRect("BBox", 0, 0, 8, 8);
      pat->PutNumber("XStep", 8);
      pat->PutNumber("YStep", 8);
      pat->PutMatrix("Matrix", Matrix2D(8 * k, 0, 0, -8 * k, 0, 0));
      pat->PutDict("Resources");
      b.m_kind = kPatternBrush;
      b.m_pattern = pat;
      b.m_patternColored = false;
    }
    m_objects[ih] = b;
    return;
  }
  CreatePatternBrush(r, type == 93);
}

void EMF_ConvertBase::Impl::CreatePatternBrush(const RecordView& r, bool mono) {
  const UInt32 ih = r.U32(8), usage = r.U32(12), off_bmi = r.U32(16), cb_bmi = r.U32(20),
               off_bits = r.U32(24), cb_bits = r.U32(28);
  // Throws before the slot is touched, so a damaged record leaves the handle's former object in
  // place.
  if (!r.Block(off_bmi, cb_bmi) || !r.Block(off_bits, cb_bits))
    KYV_THROW("emr->offBmi + emr->cbBmi <= in_EMFR->nSize && emr->offBits + emr->cbBits <= "
              "in_EMFR->nSize && emr->offBits > 0 && emr->offBmi > 0 && emr->cbBits > 0 && emr->cbBmi > 0",
              "EMR_CREATEDIBPATTERNBRUSHPT contains out of bounds bitmap records.");
  EMF_Object b;
  // If neither a stencil nor an image can be made, the brush stays a solid black one rather than
  // leaving the slot empty.
  b.m_kind = kSolidBrush;
  // A monochrome brush paints its clear bits in the text colour and leaves
  // its set bits to the background: an uncoloured pattern of a stencil.
  Int32 mw = 0, mh = 0;
  std::vector<UInt8> mono_bits;
  if (mono && MonoBits(r, off_bmi, cb_bmi, off_bits, cb_bits, mw, mh, mono_bits)) {
    // Rows are packed to whole bytes without the four-byte padding of a DIB: a width of 9 takes (9
    // + 7) / 8 = 2 bytes, and pixel 8 is the top bit of the second byte.
    const size_t stride = (size_t(mw) + 7) / 8;
    std::vector<UInt8> packed(stride * size_t(mh), 0);
    for (Int32 y = 0; y < mh; ++y)
      for (Int32 x = 0; x < mw; ++x)
        if (mono_bits[size_t(y) * size_t(mw) + size_t(x)]) packed[size_t(y) * stride + size_t(x) / 8] |= UInt8(0x80 >> (x % 8));
    PDF::Image stencil = PDF::Image::CreateImageMask(&m_doc, packed.data(), packed.size(), mw, mh);
    if (stencil.GetSDFObj() != nullptr) {
      const double w = mw, h = mh, k = 100 * m_options.m_patternScale * m_scaleX;
      std::string content = "q ";
      AppendNum(content, w), content += " 0 0 ", AppendNum(content, h), content += " 0 0 cm /Im0 Do Q\n";
      SDF::Obj* pat = m_doc.CreateIndirectStream(content.data(), content.size());
      pat->PutName("Type", "Pattern");
      pat->PutNumber("PatternType", 1);
      pat->PutNumber("PaintType", 2);
      pat->PutNumber("TilingType", 1);
      pat->PutRect("BBox", 0, 0, w, h);
      pat->PutNumber("XStep", w);
      pat->PutNumber("YStep", h);
      pat->PutMatrix("Matrix", Matrix2D(w * k, 0, 0, -h * k, 0, 0));
      pat->PutDict("Resources")->PutDict("XObject")->Put("Im0", stencil.GetSDFObj());
      b.m_kind = kPatternBrush;
      b.m_pattern = pat;
      b.m_patternColored = false;
      // The text colour is read at creation; a later change of text colour does not recolour the
      // brush.
      b.m_brushColor = DC().m_textColor;
      m_objects[ih] = b;
      return;
    }
  }
  SDF::Obj* image = CreateImageFromDIB(r, off_bmi, cb_bmi, off_bits, cb_bits, usage);
  if (image != nullptr) {
    const double w = r.I32(off_bmi + 4), h = std::fabs(double(r.I32(off_bmi + 8)));
    const double k = 100 * m_options.m_patternScale * m_scaleX;
    // An image fills the unit square, so the cell content scales it to its pixel size. The pattern
    // matrix then sets the size of a cell in the output, and its negative height turns the cell's
    // y axis round.
    std::string content = "q ";
    AppendNum(content, w), content += " 0 0 ", AppendNum(content, h), content += " 0 0 cm /Im0 Do Q\n";
    SDF::Obj* pat = m_doc.CreateIndirectStream(content.data(), content.size());
    pat->PutName("Type", "Pattern");
    pat->PutNumber("PatternType", 1);
    pat->PutNumber("PaintType", 1);
    pat->PutNumber("TilingType", 1);
    pat->PutRect("BBox", 0, 0, w, h);
    pat->PutNumber("XStep", w);
    pat->PutNumber("YStep", h);
    pat->PutMatrix("Matrix", Matrix2D(w * k, 0, 0, -h * k, 0, 0));
    SDF::Obj* xo = pat->PutDict("Resources")->PutDict("XObject");
    xo->Put("Im0", image);
    b.m_kind = kPatternBrush;
    b.m_pattern = pat;
    b.m_patternColored = true;
  }
  m_objects[ih] = b;
}

// ======================= fonts and text =======================

void EMF_ConvertBase::Impl::Font(const RecordView& r) {
  const UInt32 ih = r.U32(8);
  // Covers bytes 12 to 103, which end with the 32 two-byte units of the face name, so the loop
  // below cannot run past the record.
  r.Need(12, 92);
  if (ih < 1 || ih > m_nHandles) return;
  FontSupport::LogFont lf;
  const Int32 height = r.I32(12);
  lf.weight = r.I32(28);
  // A weight of 0 leaves the choice open and is taken as the regular 400.
  if (lf.weight == 0) lf.weight = 400;
  lf.italic = r.U8(32);
  lf.charset = r.U8(35);
  for (UInt32 i = 0; i < 32; ++i) {
    const UInt16 c = static_cast<UInt16>(r.U8(40 + 2 * i) | r.U8(41 + 2 * i) << 8);
    if (c == 0) break;
    lf.face_name.push_back(static_cast<char16_t>(c));
  }
  if (lf.face_name.empty() && lf.charset != 2) lf.face_name = u"Arial";
  FontSupport::FontDescription desc = FontSupport::FontDescription::FromLogFont(lf);
  desc.AllowFallback();
  PDF::Font font;
  // Creates a font that is addressed by two-byte codes. DrawText writes each UTF-16 unit directly
  // as such a code and asks for widths by the same number.
  PDF::Font::CreateIdentityFont(font, m_doc, desc, StringRef(), 0);
  if (font.GetSDFObj() == nullptr)
    KYV_THROW("loadedFont.IsNotNull()", "Font::CreateCIDTrueTypeFont failed to load the font");
  m_fontManager->push_back(font);
  EMF_Object o;
  o.m_kind = kFont;
  // An index, not a pointer, because the list grows as fonts are loaded and may move its elements.
  // The list is shared between playbacks, so the first font of a picture need not have index 0.
  o.m_fontIndex = static_cast<Int32>(m_fontManager->size() - 1);
  o.m_fontSize = std::fabs(double(height));
  o.m_cellHeight = height > 0;
  // The file gives tenths of a degree: 900 becomes -90 here, and DrawText changes the sign once
  // more to turn the baseline by +90 degrees.
  o.m_escapement = -double(r.I32(20)) / 10.0;
  o.m_orientation = r.I32(24) / 10.0;
  o.m_underline = r.U8(33) == 1;
  o.m_strikeOut = r.U8(34) == 1;
  o.m_clipPrecision = r.U8(37);
  o.m_charSet = r.U8(35);
  m_objects[ih] = o;
}

// The bytes of a text translated from a WMF, in the character set of the
// selected font: the CJK sets through their predefined CMaps (one code of
// one or two bytes to one UTF-16 unit, its byte advances summed), others as
// single bytes.
void EMF_ConvertBase::Impl::DecodeWmfText(const UInt8* bytes, UInt32 n, const std::vector<double>& byte_dx,
                                          std::u16string& text, std::vector<double>& dx) {
  Int32 fi = DC().m_font;
  const UInt8 charset = ValidObject(fi) && m_objects[size_t(fi)].m_kind == kFont ? m_objects[size_t(fi)].m_charSet : 0;
  const char* name = charset == 128 ? "90ms-RKSJ-UCS2"
                     : charset == 129 ? "KSCms-UHC-UCS2"
                     : charset == 134 ? "GBK-EUC-UCS2"
                     : charset == 136 ? "ETen-B5-UCS2"
                                      : nullptr;
  std::shared_ptr<const CMap> cmap;
  if (name != nullptr) {
    // A character map that cannot be loaded is no failure: the pointer stays empty, and the bytes
    // are taken one by one below.
    try {
      cmap = CMap::GetPredefined(name);
    } catch (const Common::Exception&) {
    }
  }
  if (!cmap) {
    for (UInt32 i = 0; i < n; ++i) text.push_back(char16_t(bytes[i]));
    dx = byte_dx;
    return;
  }
  for (UInt32 i = 0; i < n;) {
    UInt32 code = 0;
    // At least one byte is consumed even if the map recognises nothing, so the loop always
    // advances.
    const UInt32 len = std::max<UInt32>(1, cmap->NextCode(bytes + i, n - i, code));
    UInt32 cps[2] = {0, 0};
    UInt32 unit = cmap->MapToUnicode(code, cps, 2) > 0 ? cps[0] : 0;
    // Each code yields exactly one unit, which keeps the text and the advances the same length. An
    // unmapped single byte stands for itself; a longer code becomes the replacement character
    // U+FFFD.
    if (unit == 0 || unit > 0xFFFF) unit = len == 1 ? bytes[i] : 0xFFFD;
    text.push_back(static_cast<char16_t>(unit));
    if (!byte_dx.empty()) {
      double sum = 0;
      // A character of two bytes gets the advances of both: 6 and 6 become 12.
      for (UInt32 k = i; k < i + len && k < byte_dx.size(); ++k) sum += byte_dx[k];
      dx.push_back(sum);
    }
    i += len;
  }
}

void EMF_ConvertBase::Impl::Text(const RecordView& r, UInt32 type) {
  std::u16string text;
  std::vector<double> dx;
  if (type == 108) {
    const Pt ref{double(r.I32(8)), double(r.I32(12))};
    const UInt32 n = r.U32(16), options = r.U32(20);
    UInt32 off = 36;
    // Without the flag 0x100, a 16-byte rectangle stands between the fixed fields and the text, so
    // the text starts at byte 52 instead of 36.
    if (!(options & 0x100)) off += 16;
    const bool small = (options & 0x200) != 0;
    r.Need(off, UInt64(n) * (small ? 1 : 2));
    if (small && m_options.m_wmfSource) {
      DecodeWmfText(r.p + off, n, {}, text, dx);
    } else {
      for (UInt32 i = 0; i < n; ++i)
        text.push_back(small ? char16_t(r.U8(off + i)) : char16_t(static_cast<UInt16>(r.I16(off + 2 * i))));
    }
    DrawText(ref, text, dx, options & ~0x300u, nullptr, 0);
    return;
  }
  const Pt ref{double(r.I32(36)), double(r.I32(40))};
  const UInt32 n = r.U32(44), off_string = r.U32(48), options = r.U32(52), off_dx = r.U32(72);
  // In a picture translated from WMF, a record of type 84 holds bytes of the font's character set
  // rather than UTF-16, and its advances are 16-bit values. Both must be read that way or the text
  // comes out garbled.
  const bool wide = type == 84 && !m_options.m_wmfSource;
  // Offsets and counts must lie inside the record; others skip the record.
  r.Need(off_string, UInt64(n) * (wide ? 2 : 1));
  if (type == 84 && m_options.m_wmfSource) {
    std::vector<double> byte_dx;
    // Here, advances that do not fit in the record are left out and the text uses the font's own
    // widths, whereas the 32-bit form below refuses the record.
    if (off_dx != 0 && r.Has(off_dx, UInt64(n) * 2))
      for (UInt32 i = 0; i < n; ++i) byte_dx.push_back(r.I16(off_dx + 2 * i));
    DecodeWmfText(r.p + off_string, n, byte_dx, text, dx);
  } else {
    for (UInt32 i = 0; i < n; ++i)
      text.push_back(wide ? char16_t(static_cast<UInt16>(r.I16(off_string + 2 * i))) : char16_t(r.U8(off_string + i)));
  }
  if (off_dx != 0 && !(type == 84 && m_options.m_wmfSource)) {
    {
      const UInt64 count = (options & 0x2000) ? UInt64(n) * 2 : n;
      r.Need(off_dx, count * 4);
      for (UInt64 i = 0; i < count; ++i) dx.push_back(r.I32(static_cast<UInt32>(off_dx + 4 * i)));
      if (options & 0x2000) {
        std::vector<double> xs;
        // With flag 0x2000 the advances are pairs of x and y, of which only x is used: {10, 0, 12,
        // 0} becomes {10, 12}.
        for (size_t i = 0; i < dx.size(); i += 2) xs.push_back(dx[i]);
        dx = xs;
      }
    }
  }
  DrawText(ref, text, dx, options, &r, 56);
}

void EMF_ConvertBase::Impl::DrawText(Pt ref, const std::u16string& text, const std::vector<double>& dx,
                                     UInt32 options, const RecordView* r, UInt32 rect_off) {
  EMF_DC& dc = DC();
  Int32 fi = dc.m_font;
  // Text drawn with no font selected, or after the selected one was deleted, uses the stock font.
  if (!ValidObject(fi) || m_objects[size_t(fi)].m_kind != kFont) fi = m_stockFont;
  EMF_Object& fo = m_objects[size_t(fi)];
  // On first use the loaded font is remembered in the slot, so later texts with this object find
  // it there. If loading gives no font object, the text is left out.
  if (fo.m_fontIndex < 0) {
    // The default font is loaded on first use.
    FontSupport::LogFont lf;
    lf.weight = 700;
    lf.face_name = u"Arial";
    FontSupport::FontDescription desc = FontSupport::FontDescription::FromLogFont(lf);
    desc.AllowFallback();
    PDF::Font font;
    PDF::Font::CreateIdentityFont(font, m_doc, desc, StringRef(), 0);
    if (font.GetSDFObj() == nullptr) return;
    m_fontManager->push_back(font);
    fo.m_fontIndex = static_cast<Int32>(m_fontManager->size() - 1);
  }
  if (size_t(fo.m_fontIndex) >= m_fontManager->size()) return;
  const PDF::Font& font = (*m_fontManager)[size_t(fo.m_fontIndex)];
  const double ascent = font.GetAscent(), descent = font.GetDescent();
  double em = fo.m_fontSize;
  // A cell height includes ascent and descent. With an ascent of 900 and a descent of -200, a
  // height of 11 gives an em of 11 * 1000 / 1100 = 10.
  if (fo.m_cellHeight && ascent - descent > 0) em = em * 1000 / (ascent - descent);
  if (em <= 0) em = 12;

  // Optional rectangle: background and clip.
  bool have_rect = false;
  PathRec rect;
  if (r != nullptr && r->Has(rect_off, 16)) {
    const Int32 l = r->I32(rect_off), t = r->I32(rect_off + 4), rr = r->I32(rect_off + 8), b = r->I32(rect_off + 12);
    // Both an all-zero rectangle and the corners 0, 0, -1, -1 mean that there is none. Taken
    // literally, they could clip the text away.
    if (!(l == 0 && t == 0 && rr == -1 && b == -1) && !(l == 0 && t == 0 && rr == 0 && b == 0)) {
      have_rect = true;
      rect.Move(ToOutput(l, t)), rect.Line(ToOutput(rr, t)), rect.Line(ToOutput(rr, b)), rect.Line(ToOutput(l, b));
      rect.Close();
    }
  }
  // The opaque background is drawn before the test for empty text, so a record without characters
  // can still fill its rectangle.
  if (have_rect && (options & 0x2)) {
    SetExtGState(1, 1.0, 1.0);
    SetFillColor(dc.m_bkColor);
    WritePath(rect);
    Op("f");
  }
  if (text.empty()) return;

  // Sizes along the text's own axes in output units.
  const Pt ex = ToOutputVector(em, 0), ey = ToOutputVector(0, em);
  const double sx = std::fabs(ex.x) > 0 ? std::fabs(ex.x) : std::fabs(ey.y), sy = std::fabs(ey.y);
  if (!(sx > 0) || !(sy > 0)) return;
  // Natural advances and the requested ones, in text space (1 = em).
  std::vector<double> natural(text.size()), wanted(text.size());
  double total = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    natural[i] = font.GetWidth(static_cast<UInt32>(text[i])) / 1000.0;
    // Advances are divided by the em size in output units. With an em of 10, an advance of 6 and a
    // scale of 2, this is 12 / 20 = 0.6. Characters beyond the given advances use the font's own
    // width.
    wanted[i] = i < dx.size() ? ToOutputVector(dx[i], 0).x / sx : natural[i];
    total += wanted[i];
  }
  Pt origin = ToOutput(ref.x, ref.y);
  // In this mode the record's reference point is ignored, and text continues where the previous
  // one left off.
  if (dc.m_updateCurrentPosition) origin = dc.m_currentPosition;
  double shift_x = 0, shift_y = 0;
  // The shifts are in text space, where 1 is the em, and enter the matrix below along the turned
  // axes, so alignment also holds for rotated text.
  if (dc.m_textAlign & 4) shift_x = -total / 2;
  else if (dc.m_textAlign & 2) shift_x = -total;
  // TA_TOP puts the ascent below the reference point; TA_BOTTOM puts the
  // descent above it, as the format means (drawing on the baseline there
  // would set bottom-aligned text a descent too low).
  if (dc.m_textAlign & 8) shift_y = -ascent / 1000.0;
  else if (dc.m_textAlign & 0x10) shift_y = -descent / 1000.0;
  // The escapement turns the baseline counterclockwise on the page.
  const double angle = -fo.m_escapement * M_PI / 180.0;
  const double ca = std::cos(angle), sa = std::sin(angle);
  const Matrix2D tm(sx * ca, sx * sa, -sy * sa, sy * ca,
                    origin.x + shift_x * sx * ca - shift_y * sy * sa,
                    origin.y + shift_x * sx * sa + shift_y * sy * ca);
  const bool clipped = have_rect && (options & 0x4);
  if (clipped) {
    WriteGStatePush();
    WritePath(rect);
    Op("W n");
  }
  // Each font is registered as a resource once for the whole picture.
  auto it = m_fontNames.find(font.GetSDFObj());
  if (it == m_fontNames.end()) it = m_fontNames.emplace(font.GetSDFObj(), m_writer.AddResource("Font", "F", font.GetSDFObj())).first;
  SetExtGState(1, 1.0, 1.0);
  SetFillColor(dc.m_textColor);
  // The font size is 1, because the text matrix already holds the full size; the offsets in text
  // space count in ems for the same reason.
  m_out += "BT\n/" + it->second + " 1 Tf\n";
  Num(tm.a), Num(tm.b), Num(tm.c), Num(tm.d), Num(tm.h), Num(tm.v), Op("Tm");
  static const char* kHex = "0123456789ABCDEF";
  m_out += '[';
  for (size_t i = 0; i < text.size(); ++i) {
    const UInt16 u = static_cast<UInt16>(text[i]);
    m_out += '<';
    m_out += kHex[(u >> 12) & 15], m_out += kHex[(u >> 8) & 15], m_out += kHex[(u >> 4) & 15], m_out += kHex[u & 15];
    m_out += '>';
    // Numbers in a TJ array are thousandths of an em and move the next character back. A natural
    // width of 0.6 with 0.5 wanted gives 100, which closes the gap by 0.1. Nothing follows the
    // last character, so it gets no number.
    const double adjust = (natural[i] - wanted[i]) * 1000;
    if (std::fabs(adjust) > 0.01 && i + 1 < text.size()) AppendNum(m_out, adjust);
  }
  m_out += "] TJ\nET\n";
  std::vector<UInt8> codes;
  codes.reserve(text.size() * 2);
  for (char16_t u : text) codes.push_back(static_cast<UInt8>(u >> 8)), codes.push_back(static_cast<UInt8>(u & 0xFF));
  // The text is written as raw content, not through the writer's own elements, so the codes used
  // with the font have to be reported separately, two bytes each.
  m_writer.RecordUsedCodes(font.GetSDFObj(), codes.data(), static_cast<Int32>(codes.size()), 2);
  if (fo.m_underline || fo.m_strikeOut) {
    for (int k = 0; k < 2; ++k) {
      if ((k == 0 && !fo.m_underline) || (k == 1 && !fo.m_strikeOut)) continue;
      const double yy = k == 0 ? -0.1 : 0.3;
      // The lines are placed in text space and mapped by the text matrix, so they follow rotation:
      // underline 0.1 em below the baseline, strikeout 0.3 em above it.
      const Pt a = Apply(tm, 0, yy), b = Apply(tm, total, yy);
      SetStrokeColor(dc.m_textColor);
      SetLineState(0.05 * sy, 0, 0, 10, {}, 0);
      Num(a.x), Num(a.y), Op("m"), Num(b.x), Num(b.y), Op("l"), Op("S");
    }
  }
  if (clipped) WriteGStatePop();
  Grow(Apply(tm, 0, descent / 1000.0));
  Grow(Apply(tm, total, ascent / 1000.0));
  if (dc.m_updateCurrentPosition) dc.m_currentPosition = Apply(tm, total + shift_x, shift_y);
}

// ======================= bitmaps =======================

SDF::Obj* EMF_ConvertBase::Impl::CreateImageFromDIB(const RecordView& r, UInt32 off_bmi, UInt32 cb_bmi,
                                                     UInt32 off_bits, UInt32 cb_bits, UInt32 usage) {
  if (!r.Block(off_bmi, cb_bmi) || cb_bmi < 16) return nullptr;
  if (r.U16Safe(off_bmi + 14) == 0) return nullptr;  // JPEG or PNG payloads draw nothing
  // Pixel data outside the record is treated as absent and never read; BuildBMPFromDIB then gets a
  // null pointer with a count of 0.
  const UInt8* bits = r.Has(off_bits, cb_bits) && off_bits > 0 ? r.p + off_bits : nullptr;
  const UInt32 nbits = bits ? cb_bits : 0;
  AlignedBuffer<16> bmp = BuildBMPFromDIB(r.p + off_bmi, cb_bmi, bits, nbits, m_palette, m_paletteCache,
                                          usage == 1 && m_palette.empty(), 0xFFFFFF, false,
                                          static_cast<Int32>(std::min<UInt64>(nbits, 0x7FFFFFFF)));
  if (bmp.IsEmpty()) return nullptr;
  // The DIB is wrapped as a BMP file in memory and taken through the general image import. The
  // data must be flushed before the filter is switched to reading.
  auto mem = std::make_unique<Filters::MemoryFilter>(bmp.Capacity(), false);
  {
    Filters::FilterWriter w(*mem);
    w.WriteBuffer(bmp.Data(), bmp.Capacity());
    w.Flush();
  }
  mem->SetAsInputFilter();
  try {
    return PDF::Image::CreateFromFile(&m_doc, std::move(mem));
  } catch (const Common::BadAllocException&) {
    throw;
  } catch (const Common::Exception&) {
    return nullptr;
  }
}

SDF::Obj* EMF_ConvertBase::Impl::CreateAlphaImageFromDIB(const RecordView& r, UInt32 off_bmi, UInt32 cb_bmi,
                                                          UInt32 off_bits, UInt32 cb_bits) {
  // Every refusal in this function returns null, after which Bitmap falls back on the ordinary
  // image route without per-pixel alpha.
  if (!r.Block(off_bmi, cb_bmi) || cb_bmi < 40 || off_bits == 0 || !r.Has(off_bits, cb_bits)) return nullptr;
  const Int32 width = r.I32(off_bmi + 4), height = r.I32(off_bmi + 8);
  const UInt32 compression = r.U32(off_bmi + 16);
  if (r.U16Safe(off_bmi + 14) != 32 || (compression != 0 && compression != 3)) return nullptr;
  if (width <= 0 || height == 0 || height == INT32_MIN) return nullptr;
  const UInt64 w = static_cast<UInt64>(width), h = static_cast<UInt64>(height < 0 ? -Int64{height} : height);
  // The pixels must be there: a header cannot make us allocate what the
  // record does not hold.
  if (w * h > (UInt64{1} << 26) || w * h * 4 > cb_bits) return nullptr;
  const UInt8* bits = r.p + off_bits;
  std::vector<UInt8> rgb(static_cast<size_t>(w * h * 3)), alpha(static_cast<size_t>(w * h));
  bool any_alpha = false;
  for (UInt64 y = 0; y < h; ++y) {
    // Rows run bottom up unless the height is negative.
    const UInt8* row = bits + (height > 0 ? h - 1 - y : y) * w * 4;
    for (UInt64 x = 0; x < w; ++x) {
      // Pixels are stored blue, green, red, alpha; the index 2 - c puts red first.
      const UInt8* px = row + x * 4;
      const UInt8 a = px[3];
      any_alpha = any_alpha || a != 0;
      alpha[y * w + x] = a;
      // For a premultiplied 64 with alpha 128, (64 * 255 + 64) / 128 gives 128. A transparent
      // pixel has no colour to recover and becomes black, which also avoids dividing by zero.
      UInt8* out = &rgb[(y * w + x) * 3];
      // Back from premultiplied: c * 255 / a, rounded, at most 255.
      for (int c = 0; c < 3; ++c)
        out[c] = a == 0 ? 0 : static_cast<UInt8>(std::min<UInt32>(255, (UInt32{px[2 - c]} * 255 + a / 2) / a));
    }
  }
  // A source whose alpha is zero throughout was written without one (many
  // writers leave it so): it is drawn opaque, as its colours stand.
  if (!any_alpha) {
    for (UInt64 i = 0; i < w * h; ++i)
      for (int c = 0; c < 3; ++c) {
        const UInt64 y = i / w, x = i % w;
        rgb[i * 3 + c] = (bits + (height > 0 ? h - 1 - y : y) * w * 4 + x * 4)[2 - c];
      }
  }
  // Lossless: a picture's sharp edges and its alpha stay as drawn.
  if (m_flateHints == nullptr) {
    m_flateHints = m_doc.CreateIndirectArray();
    m_flateHints->PushBackName("Flate");
  }
  try {
    PDF::Image image = PDF::Image::Create(&m_doc, rgb.data(), rgb.size(), width, static_cast<Int32>(h), 8,
                                          ColorSpace::CreateDeviceRGB(), m_flateHints);
    if (any_alpha)
      image.SetSoftMask(PDF::Image::CreateSoftMask(&m_doc, alpha.data(), alpha.size(), width,
                                                   static_cast<Int32>(h), 8, m_flateHints));
    return image.GetSDFObj();
  } catch (const Common::BadAllocException&) {
    throw;
  } catch (const Common::Exception&) {
    return nullptr;
  }
}

// The image's unit square onto the parallelogram: a is its lower left, b
// its lower right and c its upper left corner.
void EMF_ConvertBase::Impl::PlaceImage(SDF::Obj* image, Pt a, Pt b, Pt c, Int32 blend, double alpha) {
  if (image == nullptr) return;
  const std::string name = m_writer.AddResource("XObject", "Im", image);
  // The matrix set inside changes all coordinates after it, so the image gets a group of its own.
  WriteGStatePush();
  SetExtGState(blend, alpha, alpha);
  // Sends the corner (0, 0) of the unit square to a, (1, 0) to b and (0, 1) to c. Any
  // parallelogram can be reached, so rotated and mirrored images need no special case.
  Num(b.x - a.x), Num(b.y - a.y), Num(c.x - a.x), Num(c.y - a.y), Num(a.x), Num(a.y), Op("cm");
  m_out += "/" + name + " Do\n";
  WriteGStatePop();
}

void EMF_ConvertBase::Impl::FillRectangle(double x, double y, double w, double h, UInt32 rop) {
  PathRec p;
  p.Move(ToOutput(x, y)), p.Line(ToOutput(x + w, y)), p.Line(ToOutput(x + w, y + h)), p.Line(ToOutput(x, y + h));
  p.Close();
  EMF_DC& dc = DC();
  // PaintPath takes brush, pen and drawing mode from the device context and may change the blend
  // mode. All four are saved, lent out for this one fill and restored, so the record leaves the
  // selections as they were.
  const Int32 brush = dc.m_brush, blend = dc.m_blendMode, pen = dc.m_pen, rop2 = dc.m_penRasterOperator;
  if (rop == kBLACKNESS || rop == kPATINVERT) dc.m_brush = m_stockBrush[4];
  if (rop == kWHITENESS) dc.m_brush = m_stockBrush[0];
  if (rop == kBLACKNESS || rop == kWHITENESS || rop == kPATINVERT) dc.m_penRasterOperator = 13;
  const bool stroke = !(rop == kBLACKNESS || rop == kWHITENESS || rop == kPATCOPY || rop == kPATAND || rop == kPATINVERT);
  if (stroke) dc.m_pen = m_stockBlackPen;
  PaintPath(p, stroke, true);
  dc.m_brush = brush, dc.m_blendMode = blend, dc.m_pen = pen, dc.m_penRasterOperator = rop2;
}

// The record that follows `r` when it is a whole record of type `type`.
bool EMF_ConvertBase::Impl::NextRecord(const RecordView& r, UInt32 type, RecordView& next) const {
  // Only valid for a view into the playback buffer, since the position is found by subtracting
  // pointers. The tests are the ones of the main walk, so an idiom is never built on a record that
  // the walk would refuse.
  const size_t off = static_cast<size_t>(r.p - m_buf) + r.size;
  if (off + 8 > m_emfBufSize) return false;
  UInt32 t, n;
  std::memcpy(&t, m_buf + off, 4);
  std::memcpy(&n, m_buf + off + 4, 4);
  if (t != type || n < 8 || n % 4 != 0 || n > m_emfBufSize - off) return false;
  next = RecordView{m_buf + off, n};
  return true;
}

bool EMF_ConvertBase::Impl::FindNextRecord(const RecordView& r, UInt32 type, RecordView& found,
                                           Int32& count) const {
  size_t off = static_cast<size_t>(r.p - m_buf) + r.size;
  // Counts the records after `r` up to and including the one found: with two others in between the
  // result is 3. It can therefore be used directly as m_skipRecords.
  count = 1;
  while (off + 8 <= m_emfBufSize) {
    UInt32 t, n;
    std::memcpy(&t, m_buf + off, 4);
    std::memcpy(&n, m_buf + off + 4, 4);
    if (t < 1 || t > 122 || n < 8 || n % 4 != 0 || n > m_emfBufSize - off) return false;
    if (t == type) {
      found = RecordView{m_buf + off, n};
      return true;
    }
    // A header, a viewport change or the end closes any idiom.
    if (t == 1 || t == 11 || t == 12 || t == 14) return false;
    off += n;
    ++count;
  }
  return false;
}

void EMF_ConvertBase::Impl::PlayRange(const UInt8* from, const UInt8* end) {
  // The former value is restored on both ways out, also when memory runs out. With the flag set,
  // the records inside cannot start an idiom of their own, which would overwrite m_skipRecords.
  const bool was = m_inIdiom;
  m_inIdiom = true;
  // The range was walked by FindNextRecord: every record in it is whole.
  while (from < end && HaveDC()) {
    UInt32 n;
    std::memcpy(&n, from + 4, 4);
    const RecordView rec{from, n};
    try {
      PlayRecord(rec);
    } catch (const Common::BadAllocException&) {
      m_inIdiom = was;
      throw;
    } catch (const Common::Exception&) {
    }
    from += n;
  }
  m_inIdiom = was;
}

bool EMF_ConvertBase::Impl::AlphaBrushFits(const RecordView& p) const {
  if (p.size < 32) return false;
  const UInt32 off_bmi = p.U32(16), cb_bmi = p.U32(20), off_bits = p.U32(24), cb_bits = p.U32(28);
  if (!p.Block(off_bmi, cb_bmi) || !p.Block(off_bits, cb_bits) || cb_bmi < 16) return false;
  if (p.U16Safe(off_bmi + 14) != 1) return false;
  const Int32 w = p.I32(off_bmi + 4), h0 = p.I32(off_bmi + 8);
  const Int64 h = h0 < 0 ? -Int64(h0) : h0;
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return false;
  // Each row is padded to four bytes: a width of 33 takes (33 + 31) / 32 * 4 = 8 bytes. All rows
  // must lie within the declared bits.
  return ((UInt64(w) + 31) / 32) * 4 * UInt64(h) <= cb_bits;
}

void EMF_ConvertBase::Impl::MakeAlphaBrush(const RecordView& p) {
  // Call this only after AlphaBrushFits has accepted the record: the rows are read below without
  // further checks.
  const UInt32 ih = p.U32(8), off_bmi = p.U32(16), off_bits = p.U32(24);
  const UInt32 w = p.U32(off_bmi + 4);
  const Int32 h0 = p.I32(off_bmi + 8);
  const UInt64 h = UInt64(h0 < 0 ? -Int64(h0) : h0), stride = ((UInt64(w) + 31) / 32) * 4;
  UInt64 set = 0;
  for (UInt64 y = 0; y < h; ++y) {
    const UInt8* row = p.p + off_bits + y * stride;
    // The leftmost pixel is the top bit of its byte, so pixel 10 is bit 5 of byte 1.
    for (UInt32 x = 0; x < w; ++x) set += (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  if (ih < 1 || ih > m_nHandles) return;
  EMF_Object b;
  b.m_kind = kSolidBrush;
  // The colour comes from the brush selected at this moment, as the dither pattern itself has
  // none.
  const Int32 sel = DC().m_brush;
  if (ValidObject(sel) && (m_objects[size_t(sel)].m_kind == kSolidBrush || m_objects[size_t(sel)].m_kind == kPatternBrush))
    b.m_brushColor = m_objects[size_t(sel)].m_brushColor;
  // An 8 x 8 pattern with 16 set bits covers 1 - 16 / 64 = 0.75 of the area and becomes a brush of
  // that opacity.
  b.m_fillOpacity = 1.0 - double(set) / double(UInt64(w) * h);
  m_objects[ih] = b;
}

bool EMF_ConvertBase::Impl::MonoBits(const RecordView& r, UInt32 ob, UInt32 cbb, UInt32 obits, UInt32 cbits,
                                     Int32& w, Int32& h, std::vector<UInt8>& bits) const {
  if (!r.Block(ob, cbb) || cbb < 16 || r.U16Safe(ob + 14) != 1) return false;
  // Width and height are written even if a later check fails; callers may use them only after a
  // return of true.
  w = r.I32(ob + 4);
  const Int32 h0 = r.I32(ob + 8);
  const Int64 hh = h0 < 0 ? -Int64(h0) : h0;
  // With both sides limited to 65535, the size calculations below stay far within 64 bits.
  if (w <= 0 || hh <= 0 || w > 65535 || hh > 65535) return false;
  h = static_cast<Int32>(hh);
  const UInt64 stride = ((UInt64(w) + 31) / 32) * 4;
  if (obits == 0 || !r.Has(obits, stride * UInt64(h)) || cbits < stride * UInt64(h)) return false;
  bits.assign(size_t(w) * size_t(h), 0);
  for (Int64 y = 0; y < h; ++y) {
    // Rows run bottom up unless the height is negative.
    const UInt8* row = r.p + obits + stride * UInt64(h0 < 0 ? y : h - 1 - y);
    for (Int32 x = 0; x < w; ++x) bits[size_t(y) * size_t(w) + size_t(x)] = (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  return true;
}

// The 1-bit DIB of a STRETCHDIBITS record.
bool EMF_ConvertBase::Impl::MonoPixels(const RecordView& r, Int32& w, Int32& h, std::vector<UInt8>& bits) const {
  return MonoBits(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60), w, h, bits);
}

bool EMF_ConvertBase::Impl::SameDestination(const RecordView& a, const RecordView& b, bool with_source) {
  // The offsets are those of a STRETCHDIBITS record: destination corner at 24 and 28, its size at
  // 72 and 76, and the source rectangle from 32 to 44.
  for (UInt32 o : {24u, 28u, 72u, 76u})
    if (a.I32(o) != b.I32(o)) return false;
  if (with_source)
    for (UInt32 o : {32u, 36u, 40u, 44u})
      if (a.I32(o) != b.I32(o)) return false;
  return true;
}

bool EMF_ConvertBase::Impl::DrawStencil(const std::vector<UInt8>& bits, Int32 w, Int32 h, UInt8 paint, Pt a,
                                        Pt b, Pt c, Int32 brush, double alpha) {
  // A stencil paints its 0 samples: packed rows, top first.
  const size_t stride = (size_t(w) + 7) / 8;
  std::vector<UInt8> packed(stride * size_t(h), 0);
  for (Int32 y = 0; y < h; ++y)
    for (Int32 x = 0; x < w; ++x)
      if (bits[size_t(y) * size_t(w) + size_t(x)] != paint) packed[size_t(y) * stride + size_t(x) / 8] |= UInt8(0x80 >> (x % 8));
  PDF::Image stencil = PDF::Image::CreateImageMask(&m_doc, packed.data(), packed.size(), w, h);
  if (stencil.GetSDFObj() == nullptr) return false;
  const std::string name = m_writer.AddResource("XObject", "Im", stencil.GetSDFObj());
  WriteGStatePush();
  // The brush is applied inside the group, so the Q also removes its colour. No path is passed,
  // since a background fill would cover the pixels that the stencil is to leave out.
  if (!ApplyBrush(brush, nullptr, false)) {
    WriteGStatePop();
    return false;
  }
  SetExtGState(1, alpha, 1.0);
  Num(b.x - a.x), Num(b.y - a.y), Num(c.x - a.x), Num(c.y - a.y), Num(a.x), Num(a.y), Op("cm");
  m_out += "/" + name + " Do\n";
  WriteGStatePop();
  return true;
}

// An image drawn through a mask of 1-bit pixels: `keep` is the pixel value
// where the image shows.
bool EMF_ConvertBase::Impl::DrawMaskedImage(const RecordView& image_record, const RecordView& mask_record, UInt8 keep) {
  Int32 w, h;
  std::vector<UInt8> bits;
  if (!MonoPixels(mask_record, w, h, bits)) return false;
  SDF::Obj* image = CreateImageFromDIB(image_record, image_record.U32(48), image_record.U32(52),
                                       image_record.U32(56), image_record.U32(60), image_record.U32(64));
  if (image == nullptr) return false;
  // Turns pixel values into coverage, 255 where the image shows and 0 elsewhere. The mask may have
  // another size than the image, because both are stretched over the same unit square.
  for (UInt8& b : bits) b = b == keep ? 255 : 0;
  PDF::Image smask = PDF::Image::CreateSoftMask(&m_doc, bits.data(), bits.size(), w, h, 8);
  PDF::Image(image).SetSoftMask(smask);
  const double x = mask_record.I32(24), y = mask_record.I32(28), cx = mask_record.I32(72), cy = mask_record.I32(76);
  // The lower left corner is at y + cy, because logical y grows downward from the rectangle's top.
  PlaceImage(image, ToOutput(x, y + cy), ToOutput(x + cx, y + cy), ToOutput(x, y), 1, 1.0);
  return true;
}

// A 1-bit SRCAND mask followed by an SRCPAINT (or SRCAND) image on the same
// rectangle: one image, shown where the AND mask is clear (before an OR-ed
// image) or set (before an AND-ed one).
bool EMF_ConvertBase::Impl::MaskImagePair(const RecordView& mask) {
  RecordView img;
  if (!NextRecord(mask, 81, img) || img.size < 80) return false;
  const UInt32 rop = img.U32(68);
  if ((rop != kSRCPAINT && rop != kSRCAND) || !SameDestination(mask, img, true)) return false;
  // The pixel value that lets the image through depends on the second operation: after an AND
  // mask, an OR-ed image shows where the mask is 0, and an AND-ed one where it is 1.
  if (!DrawMaskedImage(img, mask, rop == kSRCAND ? 1 : 0)) return false;
  m_skipRecords = 1;
  return true;
}

// Image XOR, AND mask, image XOR again: the image where the mask is clear,
// the background elsewhere. The stencil is the AND mask's own bits.
bool EMF_ConvertBase::Impl::StencilImage(const RecordView& first) {
  RecordView mask, again;
  // The three records must follow each other directly. In the file's bits, a destination of 12 and
  // an image of 10 give 6; where the mask is 0 the last XOR yields 0 ^ 10 = 10, the image, and
  // where it is 1 it yields 6 ^ 10 = 12, the old background.
  if (!NextRecord(first, 81, mask) || mask.size < 80 || mask.U32(68) != kSRCAND) return false;
  if (!NextRecord(mask, 81, again) || again.size < 80 || again.U32(68) != kSRCINVERT) return false;
  if (!SameDestination(first, mask, false) || !SameDestination(first, again, true)) return false;
  if (!DrawMaskedImage(first, mask, 0)) return false;
  m_skipRecords = 2;
  return true;
}

// Image XOR, a pattern brush, the pattern ANDed onto the rectangle, image
// XOR again: the image where the pattern is clear, the background where it
// is set; drawn as the image under the pattern's share of clear bits.
bool EMF_ConvertBase::Impl::PatternMaskedImage(const RecordView& r) {
  RecordView n, blt, brush;
  Int32 to_n, to_blt, to_brush;
  if (!FindNextRecord(r, 81, n, to_n) || n.size < 80) return false;
  // The order within the group matters: first the brush is created, then the pattern is ANDed,
  // then the closing XOR follows. The counts from FindNextRecord are compared to make sure of it.
  if (!FindNextRecord(r, 76, blt, to_blt) || to_blt >= to_n || blt.size < 100 || blt.U32(40) != kPATAND) return false;
  // The two record types keep the same values at different offsets: the size is at 32 and 36 in
  // the pattern record but at 72 and 76 in the image record.
  if (blt.I32(24) != r.I32(24) || blt.I32(28) != r.I32(28) || blt.I32(32) != r.I32(72) || blt.I32(36) != r.I32(76) ||
      blt.I32(44) != r.I32(32) || blt.I32(48) != r.I32(36))
    return false;
  if (!FindNextRecord(r, 94, brush, to_brush) || to_brush >= to_blt || !AlphaBrushFits(brush)) return false;
  // The closing XOR must be the same image's: anything else would be lost.
  if (n.U32(68) != kSRCINVERT || !SameDestination(r, n, true)) return false;
  // The image is decoded before any record is played. Once records have been played, the idiom may
  // no longer be refused, for the caller would then draw them a second time.
  SDF::Obj* image = CreateImageFromDIB(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60), r.U32(64));
  if (image == nullptr) return false;
  // Everything between the key records is still played, as it may select objects or change state.
  // Only the brush creation, the AND and the closing XOR are replaced.
  PlayRange(After(r), brush.p);
  MakeAlphaBrush(brush);
  ++m_recordIndex;
  DC().m_penRasterOperator = 13;
  PlayRange(After(brush), blt.p);
  ++m_recordIndex;
  // Read after the range was played, because the new brush is normally selected there.
  const Int32 sel = DC().m_brush;
  const double alpha = ValidObject(sel) ? m_objects[size_t(sel)].m_fillOpacity : 1.0;
  const double x = r.I32(24), y = r.I32(28), cx = r.I32(72), cy = r.I32(76);
  PlaceImage(image, ToOutput(x, y + cy), ToOutput(x + cx, y + cy), ToOutput(x, y), 1, alpha);
  PlayRange(After(blt), n.p);
  m_skipRecords = to_n;
  return true;
}

// Image XOR, shapes filled in black, image XOR again: the image inside the
// shapes, the background elsewhere. The shapes become a clip.
bool EMF_ConvertBase::Impl::VectorMaskedImage(const RecordView& r) {
  RecordView n, fill;
  Int32 to_n, to_fill;
  if (m_inPath || !FindNextRecord(r, 81, n, to_n) || n.size < 80) return false;
  if (n.U32(68) != kSRCINVERT || !SameDestination(r, n, true)) return false;
  // Decoded before the state is touched, so a refusal here leaves nothing to undo.
  SDF::Obj* image = CreateImageFromDIB(r, r.U32(48), r.U32(52), r.U32(56), r.U32(60), r.U32(64));
  if (image == nullptr) return false;
  const size_t depth = m_dcStack.size();
  SaveDC();
  // An unchanged stack means that SaveDC ignored the save and only counted it. The count is taken
  // back, since no restore record belongs to it.
  if (m_dcStack.size() == depth) {
    // At the cap of saved levels the clip could not be undone afterwards.
    --m_savedBeyondCap;
    return false;
  }
  // With the bracket open, the shapes that follow are collected as a path instead of being painted
  // in black.
  m_inPath = true;
  m_path.Clear();
  if (FindNextRecord(r, 62, fill, to_fill) && to_fill < to_n) {
    // The fill itself is what the clip replaces.
    PlayRange(After(r), fill.p);
    ++m_recordIndex;
    PlayRange(After(fill), n.p);
  } else {
    PlayRange(After(r), n.p);
  }
  if (m_inPath) {
    m_inPath = false;
    m_currentPath = m_path;
    m_path.Clear();
  }
  // Without shapes the two XORs cancel: nothing of the image shows.
  if (HaveDC() && !m_currentPath.Empty() && !m_currentPath.pts.empty()) {
    // The collected shapes are intersected with the existing clip on the saved level, so that
    // dropping the level removes the clip again.
    SetClip(PathToPolygon(m_currentPath), 1, 1);
    const double x = r.I32(24), y = r.I32(28), cx = r.I32(72), cy = r.I32(76);
    if (DC().m_visible) PlaceImage(image, ToOutput(x, y + cy), ToOutput(x + cx, y + cy), ToOutput(x, y), 1, 1.0);
  }
  m_currentPath.Clear();
  // Back to the level before the idiom, whatever the records inside did.
  while (m_dcStack.size() > depth) PopDC();
  m_skipRecords = to_n;
  return true;
}

bool EMF_ConvertBase::Impl::ImageAndVectorMask(const RecordView& r) {
  if (m_inIdiom || DC().m_penRasterOperator != 13) return false;
  // The order is from the narrowest pattern to the widest. VectorMaskedImage accepts any records
  // up to the closing XOR and would take a pattern group for itself if it were tried first.
  return PatternMaskedImage(r) || StencilImage(r) || VectorMaskedImage(r);
}

// Pattern XOR, something between, pattern XOR again on the same rectangle.
// With one 1-bit AND mask between: the brush where the mask is clear. With
// a pattern brush between: the records between, that brush taken as a
// dithered transparency. The two XORs themselves cancel.
bool EMF_ConvertBase::Impl::PatInvertMask(const RecordView& first) {
  if (m_inIdiom) return false;
  RecordView q, mid;
  Int32 to_q;
  if (!FindNextRecord(first, 76, q, to_q) || q.size < 100) return false;
  bool via_and = false;
  // When the next pattern fill is an AND, it belongs to the middle of the group, and the closing
  // XOR is the fill after it. Both distances are added to get the number of records to the end.
  if (q.U32(40) == kPATAND) {
    mid = q;
    Int32 more;
    if (!FindNextRecord(mid, 76, q, more) || q.size < 100) return false;
    to_q += more;
    via_and = true;
  }
  // These offsets cover the bounds, the destination, the operation and the start of the source, so
  // the closing record must repeat the first one in all of them.
  for (UInt32 o = 8; o < 52; o += 4)
    if (first.U32(o) != q.U32(o)) return false;
  if (q.U32(96) != 0) return false;
  // Exactly one record in between: it must be a 1-bit AND mask. The selected brush is then painted
  // where the mask is 0, without creating a soft mask.
  if (!via_and && to_q == 2) {
    RecordView mask;
    if (!NextRecord(first, 81, mask) || mask.size < 80 || mask.U32(68) != kSRCAND) return false;
    Int32 w, h;
    std::vector<UInt8> bits;
    if (!MonoPixels(mask, w, h, bits)) return false;
    const double x = mask.I32(24), y = mask.I32(28), cx = mask.I32(72), cy = mask.I32(76);
    if (!DrawStencil(bits, w, h, 0, ToOutput(x, y + cy), ToOutput(x + cx, y + cy), ToOutput(x, y), DC().m_brush, 1.0))
      return false;
    m_skipRecords = 2;
    return true;
  }
  if (to_q <= 2) return false;
  RecordView brush;
  Int32 to_brush;
  // In the AND form the brush has to come before the AND itself, not just before the closing XOR.
  const Int32 limit = via_and ? to_q - 1 : to_q;
  const bool have_brush = FindNextRecord(first, 94, brush, to_brush) && to_brush < limit && AlphaBrushFits(brush);
  if (!via_and && !have_brush) return false;
  if (have_brush) {
    PlayRange(After(first), brush.p);
    MakeAlphaBrush(brush);
    ++m_recordIndex;
    DC().m_penRasterOperator = 13;
    // The AND fill, if there is one, is played in this range and paints with the translucent brush
    // made above.
    PlayRange(After(brush), q.p);
  } else {
    PlayRange(After(first), q.p);
  }
  m_skipRecords = to_q;
  return true;
}

// MASKBLT: the foreground operation (the low word's index) where the mask
// is set, the background one (the high byte) where it is clear; without a
// usable mask the foreground operation alone, over the whole rectangle.
void EMF_ConvertBase::Impl::MaskBlt(const RecordView& r) {
  r.Need(0, 128);
  const UInt32 rop = r.U32(40);
  if (rop == kNOP) return;
  // For 0xAACC0020 the foreground index is 0xCC, the source, and the background index 0xAA, the
  // destination alone: set mask pixels show the image and the others stay unchanged.
  const UInt32 fore = (rop >> 16) & 0xFF, back = rop >> 24;
  Int32 mw = 0, mh = 0;
  std::vector<UInt8> mask;
  if (!MonoBits(r, r.U32(112), r.U32(116), r.U32(120), r.U32(124), mw, mh, mask) || fore == back) {
    MaskBltPart(r, fore, nullptr, 0, 0, 0);
    return;
  }
  MaskBltPart(r, back, &mask, mw, mh, 0);
  MaskBltPart(r, fore, &mask, mw, mh, 1);
}

void EMF_ConvertBase::Impl::MaskBltPart(const RecordView& r, UInt32 index, const std::vector<UInt8>* mask, Int32 mw,
                                        Int32 mh, UInt8 value) {
  const double x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
  // A ternary operation's index reads the source when flipping the source
  // bit changes it, the pattern likewise.
  const bool uses_source = ((index & 0xCC) >> 2) != (index & 0x33);
  const bool uses_pattern = ((index & 0xF0) >> 4) != (index & 0x0F);
  const Pt a = ToOutput(x, y + cy), b = ToOutput(x + cx, y + cy), c = ToOutput(x, y);
  if (uses_source) {
    SDF::Obj* image = CreateImageFromDIB(r, r.U32(84), r.U32(88), r.U32(92), r.U32(96), r.U32(80));
    if (image == nullptr) return;
    if (mask) {
      std::vector<UInt8> alpha(mask->size());
      // The image gets opacity only where the mask has the wanted value, so the foreground and
      // background passes never cover the same pixels.
      for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = (*mask)[i] == value ? 255 : 0;
      PDF::Image(image).SetSoftMask(PDF::Image::CreateSoftMask(&m_doc, alpha.data(), alpha.size(), mw, mh, 8));
    }
    const Int32 blend = index == 0x66 ? 4 : index == 0x88 ? 2 : index == 0xEE ? 3 : 1;
    PlaceImage(image, a, b, c, blend, 1.0);
    return;
  }
  Int32 brush;
  if (index == 0x00 || index == 0x5A) brush = m_stockBrush[4];
  else if (index == 0xFF) brush = m_stockBrush[0];
  else if (uses_pattern) brush = DC().m_brush;
  else return;  // the destination alone: left as it is
  if (mask) {
    DrawStencil(*mask, mw, mh, value, a, b, c, brush, 1.0);
    return;
  }
  const Int32 saved = DC().m_brush;
  // FillRectangle fills with the selected brush for this operation, so the chosen one is put in
  // its place for the call and the old one restored.
  DC().m_brush = brush;
  FillRectangle(x, y, cx, cy, kPATCOPY);
  DC().m_brush = saved;
}

// TRANSPARENTBLT: the bitmap with the pixels of the transparent colour left
// out.
void EMF_ConvertBase::Impl::TransparentBlt(const RecordView& r) {
  const double x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36);
  const UInt32 key = r.U32(40);
  SDF::Obj* image = CreateImageFromDIB(r, r.U32(84), r.U32(88), r.U32(92), r.U32(96), r.U32(80));
  if (image == nullptr) return;
  // The key must be applied before the image is placed, and this function changes the image object
  // itself, which is new for each record.
  ApplyColorKey(image, key);
  PlaceImage(image, ToOutput(x, y + cy), ToOutput(x + cx, y + cy), ToOutput(x, y), 1, 1.0);
}

void EMF_ConvertBase::Impl::ApplyColorKey(SDF::Obj* image_obj, UInt32 colorref) {
  PDF::Image image(image_obj);
  // An existing soft mask already says what shows, and the key is not applied on top of it.
  if (image_obj->FindObj("SMask") != nullptr) return;
  const Int32 w = image.GetImageWidth(), h = image.GetImageHeight(), bpc = image.GetBitsPerComponent();
  if (w <= 0 || h <= 0) return;
  const ColorSpace cs = image.GetImageColorSpace();
  const UInt8 key[3] = {UInt8(colorref & 0xFF), UInt8((colorref >> 8) & 0xFF), UInt8((colorref >> 16) & 0xFF)};
  // The image import gives 8-bit RGB (or grey) samples for every DIB.
  Int32 comps = 0;
  const ColorSpace::Type type = cs.GetType();
  if (type == ColorSpace::kDeviceRGB && bpc == 8) comps = 3;
  else if (type == ColorSpace::kDeviceGray && bpc == 8) comps = 1;
  else return;  // other encodings keep every pixel
  std::vector<UInt8> samples;
  {
    std::unique_ptr<Filters::Filter> data = image.GetImageData();
    Filters::FilterReader reader(data.get());
    reader.ReadAll(samples);
  }
  const size_t row_bytes = size_t(w) * size_t(comps);
  // If the decoded data is shorter than its dimensions claim, the image stays opaque and no sample
  // past the end is read.
  if (samples.size() < row_bytes * size_t(h)) return;
  std::vector<UInt8> alpha(size_t(w) * size_t(h), 255);
  bool any = false;
  for (Int32 yy = 0; yy < h; ++yy) {
    const UInt8* row = samples.data() + size_t(yy) * row_bytes;
    for (Int32 xx = 0; xx < w; ++xx) {
      bool is_key;
      if (comps == 3) {
        const UInt8* p = row + size_t(xx) * 3;
        is_key = p[0] == key[0] && p[1] == key[1] && p[2] == key[2];
      } else {
        // A grey sample can equal the key only if the key is itself a grey, with three equal
        // components.
        is_key = key[0] == key[1] && key[1] == key[2] && row[xx] == key[0];
      }
      if (is_key) alpha[size_t(yy) * size_t(w) + size_t(xx)] = 0, any = true;
    }
  }
  if (any) image.SetSoftMask(PDF::Image::CreateSoftMask(&m_doc, alpha.data(), alpha.size(), w, h, 8));
}

void EMF_ConvertBase::Impl::Bitmap(const RecordView& r, UInt32 type) {
  EMF_DC& dc = DC();
  if (!dc.m_visible) return;
  if (type == 78) {
    MaskBlt(r);
    return;
  }
  if (type == 116) {
    TransparentBlt(r);
    return;
  }
  double x, y, cx, cy;
  UInt32 rop, off_bmi, cb_bmi, off_bits, cb_bits, usage;
  double alpha = 1.0;
  Int32 blend = 1;
  bool per_pixel_alpha = false;
  switch (type) {
  case 76: case 77: case 114:
    x = r.I32(24), y = r.I32(28), cx = r.I32(32), cy = r.I32(36), rop = r.U32(40);
    usage = r.U32(80), off_bmi = r.U32(84), cb_bmi = r.U32(88), off_bits = r.U32(92), cb_bits = r.U32(96);
    if (type == 114) {
      // The blend function: operation, flags, the constant alpha, and the
      // format (1: the source carries its own alpha too, premultiplied).
      const UInt8 constant = static_cast<UInt8>((rop >> 16) & 0xFF), format = static_cast<UInt8>(rop >> 24);
      // A constant of 128 gives 128 / 255 = 0.502 for the whole image. It is applied on top of the
      // alpha of single pixels when the source has one.
      alpha = constant / 255.0;
      per_pixel_alpha = format == 1;
      // In this record type the field held the blend settings. It is replaced by the plain copy so
      // that the tests below do not take those bits for a raster operation.
      rop = kSRCCOPY;
    }
    break;
  case 79: {
    const Pt p0 = ToOutput(r.I32(24), r.I32(28)), p1 = ToOutput(r.I32(32), r.I32(36)), p2 = ToOutput(r.I32(40), r.I32(44));
    // The record names three corners; the fourth follows from them. With upper left (0, 10), upper
    // right (20, 10) and lower left (0, 0), the lower right corner is (20 + 0 - 0, 10 + 0 - 10) =
    // (20, 0).
    SDF::Obj* image = CreateImageFromDIB(r, r.U32(96), r.U32(100), r.U32(104), r.U32(108), r.U32(92));
    // Destination points: upper left, upper right, lower left.
    PlaceImage(image, p2, Pt{p1.x + p2.x - p0.x, p1.y + p2.y - p0.y}, p0, 1, 1.0);
    return;
  }
  case 80:
    // This record has no destination size: the source size at 40 and 44 is used, one logical unit
    // per pixel.
    x = r.I32(24), y = r.I32(28), cx = r.I32(40), cy = r.I32(44), rop = kSRCCOPY;
    off_bmi = r.U32(48), cb_bmi = r.U32(52), off_bits = r.U32(56), cb_bits = r.U32(60), usage = r.U32(64);
    break;
  default:  // 81 STRETCHDIBITS
    x = r.I32(24), y = r.I32(28), cx = r.I32(72), cy = r.I32(76), rop = r.U32(68);
    off_bmi = r.U32(48), cb_bmi = r.U32(52), off_bits = r.U32(56), cb_bits = r.U32(60), usage = r.U32(64);
    break;
  }
  if (rop == kNOP) return;
  // Must come before the bitmap tests, since a pattern fill uses the same record type with empty
  // bitmap fields.
  if (off_bmi == 0 || off_bits == 0 || cb_bits == 0) {
    // No bitmap: a pattern fill of the destination.
    if (type == 76 && rop == kPATINVERT && PatInvertMask(r)) return;
    FillRectangle(x, y, cx, cy, rop);
    return;
  }
  const bool mono = r.Block(off_bmi, cb_bmi) && cb_bmi >= 16 && r.U16Safe(off_bmi + 14) == 1;
  // The idioms are tried before the record is drawn by itself. Once one of them has returned true,
  // the whole group is on the page and this record must not be drawn again.
  if (type == 81 && !m_inIdiom && (rop == kSRCAND || rop == kSRCPAINT) && mono && MaskImagePair(r)) return;
  if (type == 81 && rop == kSRCINVERT && ImageAndVectorMask(r)) return;
  if (rop == kPSDPxax && mono && type != 114) {
    // Source 0 takes the brush, source 1 keeps the destination.
    Int32 w, h;
    std::vector<UInt8> bits;
    if (MonoBits(r, off_bmi, cb_bmi, off_bits, cb_bits, w, h, bits) &&
        DrawStencil(bits, w, h, 0, ToOutput(x, y + cy), ToOutput(x + cx, y + cy), ToOutput(x, y), dc.m_brush, 1.0))
      return;
  }
  // The nearest blend modes stand in for the bitwise operations. For pure black and white they
  // agree: XOR with white inverts the background, and Difference gives 1 - d for a background d.
  if (rop == kSRCINVERT) blend = 4;
  else if (rop == kSRCAND) blend = 2;
  else if (rop == kSRCPAINT) blend = 3;
  if (per_pixel_alpha) {
    // A null result is no error here: the image is drawn by the ordinary route below, still with
    // the constant alpha.
    if (SDF::Obj* blended = CreateAlphaImageFromDIB(r, off_bmi, cb_bmi, off_bits, cb_bits)) {
      PlaceImage(blended, ToOutput(x, y + cy), ToOutput(x + cx, y + cy), ToOutput(x, y), blend, alpha);
      return;
    }
  }
  SDF::Obj* image = CreateImageFromDIB(r, off_bmi, cb_bmi, off_bits, cb_bits, usage);
  if (image == nullptr) return;
  PlaceImage(image, ToOutput(x, y + cy), ToOutput(x + cx, y + cy), ToOutput(x, y), blend, alpha);
}

// ======================= embedded PDF =======================

void EMF_ConvertBase::Impl::EmbeddedPdf(const RecordView& r, bool& placed) {
  placed = false;
  if (!r.Has(8, 4)) return;
  // The declared length is limited to what the record holds behind its 12 fixed bytes. The caller
  // makes sure that the record has at least those 12.
  const UInt32 cb = std::min<UInt32>(r.U32(8), r.size - 12);
  const UInt8* data = r.p + 12;
  // Only the first 60 bytes are searched, so that ordinary comments are sorted out without trying
  // to open them as a document.
  const std::string head(reinterpret_cast<const char*>(data), std::min<UInt32>(cb, 60));
  if (head.find("PDF") == std::string::npos) return;
  try {
    PDFDoc src(data, cb);
    if (src.GetPageCount() != 1) return;
    Page page = src.GetPage(1);
    Rect box = page.GetCropBox();
    box.Normalize();
    // A crop box without area would give an infinite scale, so the media box takes its place.
    if (!(box.Width() > 0) || !(box.y2 - box.y1 > 0)) {
      box = page.GetMediaBox();
      box.Normalize();
    }
    double w = box.Width(), h = box.y2 - box.y1;
    const Int32 rot = page.GetRotation();
    // On a page turned by a quarter, the visible width is the height of the box.
    if (rot == 90 || rot == 270) std::swap(w, h);
    if (!(w > 0) || !(h > 0)) return;
    ElementBuilder builder;
    Element& form = builder.CreateForm(page.GetSDFObj(), &m_doc);
    SDF::Obj* xobject = form.GetXObject();
    if (xobject == nullptr) return;
    const std::string name = m_writer.AddResource("XObject", "Fm", xobject);
    const double Wt = m_targetBox.x2 - m_targetBox.x1, Ht = m_targetBox.y2 - m_targetBox.y1;
    WriteGStatePush();
    SetExtGState(1, m_options.m_opacity, m_options.m_opacity);
    // Fills the target box in both directions, independently of the picture's own scales: a page
    // 306 wide in a box of 612 is scaled by 2.
    Num(Wt / w), Num(0), Num(0), Num(Ht / h), Num(0), Num(0), Op("cm");
    m_out += "/" + name + " Do\n";
    WriteGStatePop();
    // Set only after everything was written, so a failure on the way leaves it false and the
    // records go on being played.
    placed = true;
  } catch (const Common::BadAllocException&) {
    throw;
  } catch (const Common::Exception&) {
    // Not a PDF after all, or a damaged one: the comment is ignored.
  } catch (const std::exception&) {
  }
}

// ======================= the player =======================

EMF_ConvertBase::EMF_ConvertBase(std::shared_ptr<EMF_FontList> fonts, ElementWriterImpl& writer,
                                 SDF::SDFDoc& doc, const EMF2PDF_Options& options)
    : m_impl(std::make_unique<Impl>(std::move(fonts), writer, doc, options)) {
  m_impl->m_targetBox = options.m_targetBox;
  m_impl->m_targetBox.Normalize();
}

EMF_ConvertBase::~EMF_ConvertBase() = default;

Int32 EMF_ConvertBase::EnumEMF(const UInt8* buf, size_t size) {
  Impl& s = *m_impl;
  if (buf == nullptr) KYV_THROW("in_emfBuf", "EMF file is invalid!");
  s.m_buf = buf;
  s.m_emfBufSize = size;
  Int32 result = 1;
  size_t off = 0;
  while (result != 0) {
    // Only a record that lies wholly inside the buffer is played.
    if (off + 8 > size) break;
    UInt32 type, n;
    std::memcpy(&type, buf + off, 4);
    std::memcpy(&n, buf + off + 4, 4);
    // The length is compared with what is left of the buffer rather than added to the offset, so
    // it cannot overflow. A minimum of 8 also guarantees progress. After a record that fails here
    // no further position can be trusted, and playback ends with what was drawn.
    if (type < 1 || type > 122 || n < 8 || n % 4 != 0 || n > size - off) break;
    const RecordView r{buf + off, n};
    try {
      result = s.PlayRecord(r);
    } catch (const Common::BadAllocException&) {
      // Running out of memory is not treated as a damaged record: the groups are closed and the
      // exception goes to the caller, without handing the content to the writer.
      s.CloseAll();
      throw;
    } catch (const Common::Exception&) {
      // Without a header there is nothing to draw on, so its failure ends the conversion. A
      // failing record of another kind is skipped, apart from the EOF record, which ends the
      // playback.
      if (type == 1) throw;
      if (type == 14) break;
    }
    if (type == 14 && s.HaveDC()) break;
    off += n;
    // A COMMENT holding a one-page PDF replaces the rest of the picture.
    if (s.HaveDC() && off + 16 <= size && result != 0) {
      UInt32 nt, nn;
      std::memcpy(&nt, buf + off, 4);
      std::memcpy(&nn, buf + off + 4, 4);
      // The following record is only looked at here. If it places no page, the loop reaches it as
      // usual and PlayRecord ignores it as a comment.
      if (nt == 70 && nn >= 12 && nn % 4 == 0 && nn <= size - off) {
        bool placed = false;
        s.EmbeddedPdf(RecordView{buf + off, nn}, placed);
        if (placed) {
          result = 1;
          break;
        }
      }
    }
  }
  // However playback ended, the content is balanced.
  if (s.HaveDC()) s.CloseAll();
  // The only transfer to the writer: all content arrives in one piece, and the buffer is emptied
  // so that it is not written twice.
  s.m_writer.WriteString(s.m_out);
  s.m_out.clear();
  return result;
}

Int32 EMF_ConvertBase::GetRecordIndex() const { return m_impl->m_recordIndex; }
// In output units. If no point was mapped, the result is the inverted starting value, with the
// lower limits above the upper ones.
Rect EMF_ConvertBase::GetBounds() const {
  return Rect(m_impl->m_bounds[0], m_impl->m_bounds[1], m_impl->m_bounds[2], m_impl->m_bounds[3]);
}
Int32 EMF_ConvertBase::GetGroupDepth() const { return m_impl->m_DebugGroupDepth; }
const std::vector<Int32>& EMF_ConvertBase::GetRecordCounts() const { return m_impl->m_recordCounts; }

}  // namespace EMF
}  // namespace PDF
}  // namespace kyv

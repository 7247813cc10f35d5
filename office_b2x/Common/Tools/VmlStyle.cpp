/*
 * Turns shape positions, picture sizes, drawing properties, gradient colours and parsed paths into
 * the text of VML attributes. The Append functions add name:value; pairs to a builder supplied by
 * the caller, so the order of calls is the order of the entries; the other functions return their
 * text. No state is kept between calls. Out-of-range values and short data lead to fallback names
 * or shorter text, not to an error.
 */
#include "office_b2x/Common/Tools/VmlStyle.h"

#include <algorithm>

#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/TovalisGlue/StringFormatter.h"

namespace kyv {
namespace b2xtranslator {
namespace Tools {

namespace {

// 64 bits wide because the shape address code passes differences of 32-bit corners; 30 twips give
// 1.5 points.
std::string TwipsPt(Int64 twips) { return DoubleToText(static_cast<double>(twips) / 20.0) + "pt"; }
// The unsigned property value is read as signed, and the integer division drops the fraction of a
// point: 120000 / 12700 gives 9.
std::string EmuPt(UInt32 emu) { return DoubleToText(static_cast<double>(static_cast<Int32>(emu) / 12700)) + "pt"; }

const char* TextAnchorName(UInt32 v) {
  static const char* const kNames[] = {"top",          "middle",         "bottom",
                                       "top-center",   "middle-center",  "bottom-center",
                                       "top-baseline", "bottom-baseline", "top-center-baseline",
                                       "bottom-center-baseline"};
  return v <= 9 ? kNames[v] : "top";
}

// The two tables share their index and differ at 1 and 3; the bound of 5 must follow their length.
const char* PositionName(UInt32 v, bool vertical) {
  static const char* const kH[] = {"absolute", "left", "center", "right", "inside", "outside"};
  static const char* const kV[] = {"absolute", "top", "center", "bottom", "inside", "outside"};
  return v <= 5 ? (vertical ? kV : kH)[v] : "absolute";
}

const char* RelativeName(UInt32 v, bool vertical) {
  switch (v) {
    case 1: return "page";
    case 2: return "text";
    case 3: return vertical ? "line" : "char";
    default: return "margin";
  }
}

}  // namespace

void AppendStyleEntry(B2XStringBuilder& builder, const std::string& name, const std::string& value) {
  builder << name << ":" << value << ";";
}

// The goal sizes are twips and mx, my are thousandths: 2880 with mx 500 is 2880 * 0.5 / 20 = 72
// points. Scaling comes before the swap, so under twist the height carries the horizontal factor.
void AppendPictureDimensionStyle(B2XStringBuilder& builder, const PictureScale& p, bool twist) {
  const double w = p.dxaGoal * (p.mx / 1000.0) / 20.0;
  const double h = p.dyaGoal * (p.my / 1000.0) / 20.0;
  AppendStyleEntry(builder, "width", DoubleToText(twist ? h : w) + "pt");
  AppendStyleEntry(builder, "height", DoubleToText(twist ? w : h) + "pt");
}

// Written without a unit, unlike the shape address version; twist swaps the sizes and leaves left
// and top alone.
void AppendAnchorDimensionStyle(B2XStringBuilder& builder, const OfficeDrawing::ChildAnchor& a, bool twist) {
  const auto& r = a.m_rcgBounds;
  AppendStyleEntry(builder, "position", "absolute");
  AppendStyleEntry(builder, "left", std::to_string(r.X));
  AppendStyleEntry(builder, "top", std::to_string(r.Y));
  AppendStyleEntry(builder, "width", std::to_string(twist ? r.Height : r.Width));
  AppendStyleEntry(builder, "height", std::to_string(twist ? r.Width : r.Height));
}

void AppendFspaDimensionStyle(B2XStringBuilder& builder, const ShapeAddress& f, bool twist, bool absoluteAlways) {
  if (absoluteAlways || !(f.bx == 2 && f.by == 2)) AppendStyleEntry(builder, "position", "absolute");
  // 64-bit: the corners of a damaged address must not wrap.
  const Int64 w = static_cast<Int64>(f.xaRight) - f.xaLeft;
  const Int64 h = static_cast<Int64>(f.yaBottom) - f.yaTop;
  AppendStyleEntry(builder, "margin-left", TwipsPt(f.xaLeft));
  AppendStyleEntry(builder, "margin-top", TwipsPt(f.yaTop));
  AppendStyleEntry(builder, "width", TwipsPt(twist ? h : w));
  AppendStyleEntry(builder, "height", TwipsPt(twist ? w : h));
}

void AppendOptionStyle(B2XStringBuilder& builder,
                       const std::vector<OfficeDrawing::ShapeOptions::PropertyEntry>& options, int zIndex) {
  bool zWritten = false;
  for (const auto& e : options) {
    switch (e.pid) {
      // op is a signed 16.16 number: 0x005A0000 gives 90 and 0xFFA60000 gives -90.
      case 0x0004: AppendStyleEntry(builder, "rotation", DoubleToText(FixedPointNumber(e.op).ToDouble())); break;
      case 0x0087: AppendStyleEntry(builder, "v-text-anchor", TextAnchorName(e.op)); break;
      case 0x0384: AppendStyleEntry(builder, "mso-wrap-distance-left", EmuPt(e.op)); break;
      case 0x0385: AppendStyleEntry(builder, "mso-wrap-distance-top", EmuPt(e.op)); break;
      case 0x0386: AppendStyleEntry(builder, "mso-wrap-distance-right", EmuPt(e.op)); break;
      case 0x0387: AppendStyleEntry(builder, "mso-wrap-distance-bottom", EmuPt(e.op)); break;
      case 0x038F: AppendStyleEntry(builder, "mso-position-horizontal", PositionName(e.op, false)); break;
      case 0x0390: AppendStyleEntry(builder, "mso-position-horizontal-relative", RelativeName(e.op, false)); break;
      case 0x0391: AppendStyleEntry(builder, "mso-position-vertical", PositionName(e.op, true)); break;
      case 0x0392: AppendStyleEntry(builder, "mso-position-vertical-relative", RelativeName(e.op, true)); break;
      case 0x03BF:
        // Bit 21 is the companion of bit 5, 16 places up, and says that bit 5 counts: 0x00200020
        // gives -1, while 0x00000020 leaves the caller's zIndex in force.
        if ((e.op & (1u << 21)) && (e.op & (1u << 5))) {
          AppendStyleEntry(builder, "z-index", "-1");
          zWritten = true;
        }
        break;
      default: break;
    }
  }
  if (!zWritten) AppendStyleEntry(builder, "z-index", std::to_string(zIndex));
}

std::string FromCoordinateText(const ShapeAddress* f, const OfficeDrawing::ChildAnchor& a) {
  if (f) return TwipsPt(f->xaLeft) + "," + TwipsPt(f->yaTop);
  return std::to_string(a.m_rcgBounds.X) + "," + std::to_string(a.m_rcgBounds.Y);
}

std::string ToCoordinateText(const ShapeAddress* f, const OfficeDrawing::ChildAnchor& a) {
  if (f) return TwipsPt(f->xaRight) + "," + TwipsPt(f->yaBottom);
  const auto& r = a.m_rcgBounds;
  // Widened before adding, so that a corner near the 32-bit limit does not wrap.
  return std::to_string(static_cast<Int64>(r.X) + r.Width) + "," + std::to_string(static_cast<Int64>(r.Y) + r.Height);
}

// The array holds a 16-bit count at byte 0, the element size at byte 4 and the elements from byte
// 6, with a colour and then a position in 65536ths. With size 8, element 1 starts at 14 and needs
// 22 bytes. Fewer than 6 bytes read as size 0, which gives the empty text.
std::string FillColorsText(const std::vector<UInt8>& b) {
  auto u16 = [&](size_t at) { return at + 2 <= b.size() ? static_cast<UInt32>(b[at] | (b[at + 1] << 8)) : 0u; };
  auto i32 = [&](size_t at) {
    return at + 4 <= b.size()
               ? static_cast<Int32>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (UInt32(b[at + 3]) << 24))
               : 0;
  };
  const UInt32 count = u16(0), size = u16(4);
  std::string out;
  // Elements past the bytes are not read.
  for (UInt32 i = 0; i < count && size >= 8 && 6 + static_cast<size_t>(i) * size + 8 <= b.size(); ++i) {
    const size_t at = 6 + static_cast<size_t>(i) * size;
    const RGBColor colour(static_cast<UInt32>(i32(at)), ByteOrder::RedFirst);
    out += std::to_string(i32(at + 4)) + "f #" + colour.m_sixDigitHexCode + ";";
  }
  return out;
}

// next runs on through the segments, so they use up one common list of points. A move, a line
// segment of count 2 and a close over (0,0), (10,0), (10,10) give m0,0l10,0l10,10xe. A count of 0
// still draws one piece.
std::string PathText(const OfficeDrawing::PathParser& path) {
  std::string out;
  size_t next = 0;
  const auto& pts = path.m_values;
  auto point = [&](size_t i) { return std::to_string(pts[i].x) + "," + std::to_string(pts[i].y); };
  bool ended = false;
  for (const auto& seg : path.m_segments) {
    if (ended) break;
    switch (seg->m_type) {
      case 0:
        for (Int32 k = 0; k < std::max(1, seg->m_count); ++k) {
          if (next >= pts.size()) {
            // The break leaves just the inner loop; the flag stops the segments that follow.
            ended = true;
            break;
          }
          out += 'l';
          out += point(next++);
        }
        break;
      case 1:
        for (Int32 k = 0; k < std::max(1, seg->m_count); ++k) {
          // A curve is written whole or not at all: count 2 with four points left writes one
          // curve.
          if (next + 3 > pts.size()) {
            ended = true;
            break;
          }
          out += 'c';
          out += point(next);
          out += ',';
          out += point(next + 1);
          out += ',';
          out += point(next + 2);
          next += 3;
        }
        break;
      case 2:
        if (next >= pts.size()) {
          ended = true;
          break;
        }
        out += 'm';
        out += point(next++);
        break;
      case 3: out += "x"; break;
      case 4: out += "e"; break;
      default: break;
    }
  }
  // Has to come before back(), which is undefined on an empty string.
  if (out.empty()) return out;
  if (out.back() != 'e') out += "e";
  return out;
}

}  // namespace Tools
}  // namespace b2xtranslator
}  // namespace kyv

/*
 * Turns numbers, glyph outlines and CID sets into the bytes of a compact font program, appending
 * to the caller's buffer. Dictionary and charstring numbers share the short integer forms and part
 * ways for larger and fractional values. An outline is written as relative moves through the
 * charstring number writer, so its accuracy depends on the grid handed down. Nothing is kept
 * between calls.
 */
#include "PDF/Font/CFFEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace kyv {
namespace SDF {
namespace {

bool IsIntegral(double v) { return std::isfinite(v) && v == std::floor(v); }

// The one- and two-byte forms both kinds of number share; false when v
// needs more.
bool WriteShortInteger(std::vector<UInt8>& out, Int64 v) {
  if (v >= -107 && v <= 107) {
    out.push_back(static_cast<UInt8>(v + 139));
  } else if (v >= 108 && v <= 1131) {
    // The constant puts the first byte at 247 and up: 108 gives 63232, bytes F7 00, and 1131 gives
    // 64255, bytes FA FF.
    const UInt32 w = static_cast<UInt32>(v + 63124);
    out.push_back(static_cast<UInt8>(w >> 8));
    out.push_back(static_cast<UInt8>(w));
  } else if (v >= -1131 && v <= -108) {
    // The mirrored negative form starts at 251: -108 gives 64256, bytes FB 00, and -1131 gives
    // 65279, bytes FE FF.
    const UInt32 w = static_cast<UInt32>(64148 - v);
    out.push_back(static_cast<UInt8>(w >> 8));
    out.push_back(static_cast<UInt8>(w));
  } else if (v >= -32768 && v <= 32767) {
    out.push_back(28);
    out.push_back(static_cast<UInt8>((v >> 8) & 0xFF));
    out.push_back(static_cast<UInt8>(v & 0xFF));
  } else {
    return false;
  }
  return true;
}

void Put32(std::vector<UInt8>& out, UInt32 v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<UInt8>(v >> shift));
}

// Values that are no finite number are written as 0: a program must stay
// readable whatever an outline holds.
double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

void CFFWriteDictNumber(std::vector<UInt8>& out, double value) {
  value = Finite(value);
  if (IsIntegral(value) && std::fabs(value) <= 2147483647.0) {
    const Int64 v = static_cast<Int64>(value);
    if (WriteShortInteger(out, v)) return;
    // The five-byte integer, prefix 29, exists in dictionaries only; charstrings have to build
    // such values by arithmetic.
    out.push_back(29);
    Put32(out, static_cast<UInt32>(static_cast<Int32>(v)));
    return;
  }
  char text[64];
  // The text is recoded digit by digit into half bytes: 0.001 becomes 0, A, 0, 0, 1, F and is
  // stored as 1E 0A 00 1F.
  std::snprintf(text, sizeof text, "%g", value);
  std::vector<UInt8> nibbles;
  for (const char* p = text; *p != '\0'; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      nibbles.push_back(static_cast<UInt8>(c - '0'));
    } else if (c == '.') {
      nibbles.push_back(0xA);
    } else if (c == 'e' || c == 'E') {
      if (p[1] == '-') {
        nibbles.push_back(0xC);
        ++p;
      } else {
        nibbles.push_back(0xB);
        if (p[1] == '+') ++p;
      }
    } else if (c == '-') {
      nibbles.push_back(0xE);
    } else {
      nibbles.push_back(0xD);
    }
  }
  nibbles.push_back(0xF);
  // The closing F is doubled when needed, since nibbles are stored in pairs.
  if (nibbles.size() % 2 != 0) nibbles.push_back(0xF);
  out.push_back(30);
  for (size_t i = 0; i < nibbles.size(); i += 2) out.push_back(static_cast<UInt8>((nibbles[i] << 4) | nibbles[i + 1]));
}

void CFFWriteCharstringNumber(std::vector<UInt8>& out, double value, UInt32 grid) {
  value = Finite(value);
  if (IsIntegral(value) && std::fabs(value) <= 2147483647.0) {
    const Int64 v = static_cast<Int64>(value);
    if (WriteShortInteger(out, v)) return;
    // (v >> 10) 1024 mul (v & 1023) add
    CFFWriteCharstringNumber(out, static_cast<double>(v >> 10));
    // For 100000 the parts are 97 and 672, as 97 * 1024 + 672 = 100000. Both parts of a 32-bit
    // value fit the 16-bit forms, so the recursion ends at once.
    CFFWriteCharstringNumber(out, 1024);
    out.push_back(12);
    out.push_back(24);
    CFFWriteCharstringNumber(out, static_cast<double>(v & 1023));
    out.push_back(12);
    out.push_back(10);
    return;
  }
  if (grid != 0) value = std::nearbyint(value * grid) / grid;
  // Rounding to the grid can leave a whole number, which has a shorter form.
  if (IsIntegral(value)) {
    CFFWriteCharstringNumber(out, value);
    return;
  }
  if (value >= -32768.0 && value < 32768.0) {
    // Prefix 255 marks 16.16 fixed point: 1.5 is 98304, bytes 00 01 80 00.
    out.push_back(255);
    Put32(out, static_cast<UInt32>(static_cast<Int32>(std::llround(value * 65536.0))));
    return;
  }
  const double whole = std::floor(value);
  if (std::fabs(whole) > 2147483647.0) {
    // Beyond any outline: clamp rather than recurse without end.
    CFFWriteCharstringNumber(out, whole > 0 ? 2147483647.0 : -2147483647.0);
    return;
  }
  // 40000.5 is written as 40000, then 0.5, then add; the remainder lies in 0 to 1 and fits the
  // fixed form.
  CFFWriteCharstringNumber(out, whole);
  CFFWriteCharstringNumber(out, value - whole, grid);
  out.push_back(12);
  out.push_back(10);
}

void CFFWriteIndexHeader(std::vector<UInt8>& out, UInt16 count, UInt8 offset_size) {
  out.push_back(static_cast<UInt8>(count >> 8));
  out.push_back(static_cast<UInt8>(count));
  // An empty index is its two count bytes alone. Otherwise the first offset takes four bytes,
  // which matches an offset_size of 4.
  if (count == 0) return;
  out.push_back(offset_size);
  Put32(out, 1);
}

void CFFWriteCharstring(std::vector<UInt8>& out, double advance, const std::vector<UInt8>& ops,
                        const std::vector<double>& points, double scale, UInt32 grid, double bbox[4]) {
  CFFWriteCharstringNumber(out, advance, grid);
  double px = 0, py = 0;
  size_t at = 0;  // index into points, two per point
  auto point = [&](double x, double y) {
    // The box is only ever widened, so the caller sets its start values; it stays in outline units
    // while the operands are scaled.
    bbox[0] = std::min(bbox[0], x);
    bbox[1] = std::min(bbox[1], y);
    bbox[2] = std::max(bbox[2], x);
    bbox[3] = std::max(bbox[3], y);
    const double sx = x * scale, sy = y * scale;
    CFFWriteCharstringNumber(out, sx - px, grid);
    CFFWriteCharstringNumber(out, sy - py, grid);
    px = sx;
    py = sy;
  };
  double cx = 0, cy = 0;  // current point in outline units
  for (UInt8 op : ops) {
    const size_t need = op == 1 || op == 2 ? 1 : op == 3 ? 3 : op == 4 ? 2 : 0;
    // An op whose points are missing ends the outline, and endchar is still written.
    if (at + 2 * need > points.size()) break;
    switch (op) {
      case 1:
      case 2:
        cx = points[at];
        cy = points[at + 1];
        point(cx, cy);
        out.push_back(op == 1 ? 21 : 5);
        break;
      case 3:
        for (int k = 0; k < 3; ++k) point(points[at + 2 * k], points[at + 2 * k + 1]);
        cx = points[at + 4];
        cy = points[at + 5];
        out.push_back(8);
        break;
      case 4: {
        // A quadratic segment as the cubic that draws it exactly.
        const double qx = points[at], qy = points[at + 1];
        const double ex = points[at + 2], ey = points[at + 3];
        // From (0,0) with control (3,3) and end (6,0) the cubic controls are (2,2) and (4,2).
        point(cx + 2.0 / 3.0 * (qx - cx), cy + 2.0 / 3.0 * (qy - cy));
        point(ex + 2.0 / 3.0 * (qx - ex), ey + 2.0 / 3.0 * (qy - ey));
        point(ex, ey);
        cx = ex;
        cy = ey;
        out.push_back(8);
        break;
      }
      default:
        break;
    }
    at += 2 * need;
  }
  out.push_back(14);
}

std::vector<UInt8> CFFBuildCIDSet(const std::set<UInt32>& cids) {
  // CIDs of a compact font program are 16-bit; larger ones name no glyph.
  auto end = cids.upper_bound(0xFFFF);
  if (end == cids.begin()) return {};
  // One byte holds CIDs 0 to 7, so a largest CID of 7 needs 15 / 8 = 1 byte and 8 needs 2.
  std::vector<UInt8> bits((static_cast<size_t>(*std::prev(end)) + 8) / 8, 0);
  for (auto it = cids.begin(); it != end; ++it) bits[*it / 8] |= static_cast<UInt8>(0x80 >> (*it % 8));
  return bits;
}

}  // namespace SDF
}  // namespace kyv

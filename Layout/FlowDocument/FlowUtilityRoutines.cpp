#include "Layout/FlowDocument/FlowUtilityRoutines.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Layout/FlowDocument/iContentHandler.h"

namespace kyv {
namespace Layout {

void ResetChartStroke(iContentHandler& h) {
  h.SetStrokeColor(0);
  h.SetLineWidth(0);
  h.SetLineCapAlt(0);
  h.SetLineJoin(1);
  h.SetDashPattern(nullptr, 0);
}

double VectorAngle(double x, double y) {
  const double r = std::sqrt(x * x + y * y);
  // The zero vector (and anything not finite) has no direction: 0.
  if (!(r > 0) || !std::isfinite(r)) return 0;
  const double s = y > 0 ? 1 : -1;
  const double c = std::fmax(-1.0, std::fmin(1.0, x / r));
  const double a = std::fmod(s * std::acos(c) + 2 * M_PI, 2 * M_PI);
  return a >= 2 * M_PI ? 0 : a;
}

void AdjustFrenchOrdinalStem(std::string& word, Int32 n) {
  if (n == 5) {
    word += 'u';
  } else if ((n == 9 || n == 19) && !word.empty()) {
    word.back() = 'v';
  }
}

StringRef NormaliseCSSKeyword(StringRef value, std::string& scratch) {
  const char* p = value.Data();
  size_t a = 0, b = value.Size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (a < b && blank(p[a])) ++a;
  while (b > a && blank(p[b - 1])) --b;
  scratch.assign(p != nullptr ? p + a : "", b - a);
  for (char& c : scratch)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return StringRef(scratch);
}

UInt32 AutoTextColor::Resolve(UInt32 background) const {
  if (!automatic) return color;
  const UInt32 alpha = background >> 24;
  if (alpha == 0) return 0xFF000000;
  // The background laid over white.
  auto over_white = [&](UInt32 c) { return (c * alpha + 255 * (255 - alpha) + 127) / 255; };
  const double r = over_white((background >> 16) & 0xFF), g = over_white((background >> 8) & 0xFF),
               b = over_white(background & 0xFF);
  const double luminance = std::nearbyint(0.299 * r + 0.587 * g + 0.114 * b);
  return luminance < 60 ? 0xFFFFFFFF : 0xFF000000;
}

// ---- Angles, colours and decoration lines ----

Int32 AngleToDirection(double a) {
  if (a < 45 || a >= 315) return 2;
  if (a < 135) return 3;
  if (a < 225) return 0;
  if (a < 315) return 1;
  return 2;
}

double MakeAngle360(double degrees) {
  const double r = std::fmod(degrees, 360.0);
  return r < 0 ? r + 360 : r;
}

namespace {
UInt32 Mix(UInt32 colour, UInt32 with, double t) {
  t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
  UInt32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const double a = (colour >> shift) & 0xFF, b = (with >> shift) & 0xFF;
    out |= static_cast<UInt32>(std::lround(a + (b - a) * t)) << shift;
  }
  return out;
}
}  // namespace

UInt32 HsbToArgb(double h, double s, double b) {
  if (!std::isfinite(h)) h = 0;
  Int64 ch[3];
  const double offsets[3] = {0, 120, 240};
  for (int i = 0; i < 3; ++i) {
    const double x = std::fmod(std::fabs(h - offsets[i]), 360.0);
    const double d = 180 - std::fabs(x - 180);
    const double v = std::clamp(2 * (120 - d), 0.0, 120.0);
    ch[i] = std::max<Int64>(0, std::llround(v * 2.125));
  }
  const Int64 hi = std::max({ch[0], ch[1], ch[2]}), lo = std::min({ch[0], ch[1], ch[2]});
  UInt32 colour = 0xFF000000u;
  if (hi != 0) {
    const Int64 base = hi == lo ? 0 : lo;
    UInt32 rgb[3];
    for (int i = 0; i < 3; ++i) {
      const Int64 c = std::llround(static_cast<double>(ch[i]) * 255 / static_cast<double>(hi - base)) - base;
      rgb[i] = static_cast<UInt32>(std::clamp<Int64>(c, 0, 255));
    }
    colour = 0xFF000000u | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
  }
  colour = Mix(colour, 0xFFFFFFFFu, 1 - s);
  return Mix(colour, 0xFF000000u, 1 - b);
}

DecorationMetrics DecorationLineMetrics(UInt32 code, double w, Int32 kind) {
  DecorationMetrics m;
  m.kind = kind;
  const double scaled = std::isfinite(w) ? std::clamp(w * 40, -2147483647.0, 2147483647.0) : 0;
  const Int32 W = static_cast<Int32>(std::lround(scaled));
  Int32 q = W / 16;
  Int32 g = q != 0 ? 2 * q : 60;
  switch (code) {
    case 0x80: case 0x200: case 0x800: case 0x2000: case 0x8000: case 0x20000: q = W / 10; break;
    default: break;
  }
  if (code == 8 || code == 0x40000) q /= 2;
  if (code == 0x20) q = static_cast<Int32>(3 * static_cast<Int64>(q) / 2);
  switch (code) {
    case 2: case 4: case 32: m.kind = 0; m.patterned = false; break;
    case 8: case 16: m.kind = 1; m.patterned = false; break;
    case 64: case 128: m.kind = 3; break;
    case 256: case 512: m.kind = 4; break;
    case 1024: case 2048: m.kind = 9; break;
    case 0x1000: case 0x2000: g /= 2; m.kind = 6; break;
    case 0x4000: case 0x8000: g /= 3; m.kind = 7; break;
    case 0x10000: m.third_line = true; g /= 4; m.kind = 4; break;
    default: m.patterned = false; break;
  }
  m.width = q;
  m.dash = g;
  return m;
}

Int32 ShrinkBySides(Int32& x, Int32& y, Int32& width, Int32& height, const bool sides[4], Int32 amount) {
  if (!sides[0]) width -= amount, x += amount;
  if (!sides[1]) height -= amount, y += amount;
  if (!sides[2]) width -= amount;
  if (!sides[3]) height -= amount;
  return amount;
}

// ---- Spreadsheets, charts and progress ----

std::string ColumnLetters(UInt32 index) {
  std::string s;
  UInt64 n = static_cast<UInt64>(index) + 1;
  while (n > 0) {
    s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return s;
}

void RunLengthList::Append(Int32 start, Int32 count) {
  if (count <= 0) return;
  if (!m_runs.empty() && static_cast<Int64>(start) == m_last + 1 && m_runs.back().second != 0) {
    m_runs.back().second = static_cast<Int32>(std::max<Int64>(INT32_MIN, Int64(m_runs.back().second) - count));
  } else {
    m_runs.emplace_back(start, -count);
  }
  m_last = static_cast<Int64>(start) + count - 1;
}

UInt32 PremultiplyPixel(UInt32 pixel, UInt32 alpha) {
  alpha = std::min<UInt32>(alpha, 255);
  const auto div255 = [](UInt32 x) { return (x + 128 + ((x + 128) >> 8)) >> 8; };
  const UInt32 a = div255(((pixel >> 24) & 0xFF) * alpha);
  UInt32 out = a << 24;
  for (int shift = 0; shift < 24; shift += 8) out |= div255(((pixel >> shift) & 0xFF) * a) << shift;
  return out;
}

bool SolveLinearSystem(double (*rows)[8], Int32 n) {
  if (rows == nullptr || n <= 0 || n > 7) return false;
  for (Int32 col = 0; col < n; ++col) {
    Int32 pivot = col;
    for (Int32 r = col + 1; r < n; ++r)
      if (std::fabs(rows[r][col]) > std::fabs(rows[pivot][col])) pivot = r;
    if (!(std::fabs(rows[pivot][col]) > 0)) return false;
    if (pivot != col)
      for (Int32 k = 0; k <= n; ++k) std::swap(rows[pivot][k], rows[col][k]);
    for (Int32 r = col + 1; r < n; ++r) {
      const double f = rows[r][col] / rows[col][col];
      for (Int32 k = col; k <= n; ++k) rows[r][k] -= f * rows[col][k];
    }
  }
  for (Int32 r = n - 1; r >= 0; --r) {
    double v = rows[r][n];
    for (Int32 k = r + 1; k < n; ++k) v -= rows[r][k] * rows[k][n];
    rows[r][n] = v / rows[r][r];
  }
  return true;
}

double SumOfMagnitudes(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += std::fabs(v);
  return sum;
}

void ProgressRange::Advance(double fraction) {
  const double span = total - base;
  if (!std::isfinite(fraction) || !std::isfinite(span)) return;
  current = std::clamp(current + fraction * span, std::min(0.0, span), std::max(0.0, span));
}

// ---- Converters, charts and structure output ----

double ParseLengthToPoints(StringRef text, double default_factor) {
  const std::string t = text.ToStdString();
  const char* start = t.c_str();
  char* end = nullptr;
  const double v = std::strtod(start, &end);
  if (end == start || !std::isfinite(v)) return 0;
  std::string unit(end);
  while (!unit.empty() && (unit.front() == ' ' || unit.front() == '\t')) unit.erase(unit.begin());
  while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\t')) unit.pop_back();
  double factor = default_factor;
  if (unit == "mm") factor = 72 / 25.4;
  else if (unit == "cm") factor = 10 * 72 / 25.4;
  else if (unit == "in") factor = 72;
  else if (unit == "pt") factor = 1;
  else if (unit == "pc" || unit == "pi") factor = 12;
  return v * factor;
}

Int32 IsDateFormat(StringRef code, bool reports_date, bool flag) {
  if (reports_date) return 2;
  // A word made only of date and time letters, bounded by non-word
  // characters or the ends.
  const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  const auto date = [](char c) { return std::strchr("YyDdMmHhSs", c) != nullptr && c != '\0'; };
  const UInt32 n = code.Size();
  for (UInt32 i = 0; i < n;) {
    if (!word(code[i])) {
      ++i;
      continue;
    }
    UInt32 j = i;
    bool all = true;
    for (; j < n && word(code[j]); ++j) {
      if (!date(code[j])) all = false;
    }
    if (all) return 2;
    i = j;
  }
  return flag ? 0 : 1;
}

Int32 StyleFlagsToCode(UInt32 flags) {
  if (flags & 0x8000) return 1;
  if (flags & 0x4000) return 3;
  if (flags & 0x10000) return 0;
  return 2;
}

bool IsTableRowTag(StringRef tag) { return tag.Size() == 2 && tag[0] == 'T' && tag[1] == 'R'; }
bool IsTableCellTag(StringRef tag) { return tag.Size() == 2 && tag[0] == 'T' && (tag[1] == 'D' || tag[1] == 'H'); }

StringRef RunTextInRange(StringRef run_text, UInt32 base, UInt32 start, UInt32 end) {
  // 64-bit sums: a base near the top of the range cannot wrap.
  const UInt64 run_end = static_cast<UInt64>(base) + run_text.Size();
  if (run_text.IsEmpty() || base >= end || start >= run_end || start >= end) return StringRef();
  const UInt32 from = std::max(start, base);
  const UInt64 to = std::min<UInt64>(run_end, end);
  return StringRef(run_text.Data() + (from - base), static_cast<UInt32>(to - from));
}

}  // namespace Layout
}  // namespace kyv

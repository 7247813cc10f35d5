/*
 * Turns font metrics and paragraph settings into integer line measures in flow units, 40 to the
 * point. ComputeFontMetrics gives a font's ascent and descent; ApplyLineHeight takes them, applies
 * the paragraph's line-height mode and merges the result through MergeExtent into an ExtentRecord,
 * which can collect several runs. The other functions work on plain numbers: grid snapping,
 * alignment, rotation and paragraph spacing. Nothing here keeps state between calls, and fractions
 * go through RoundEven so that all measures round alike.
 */
#include "Layout/FlowDocument/impl/LineMetrics.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>

#include "Common/Saturate.h"
#include "FontSupport/FreeTypeFace.h"
#include "Layout/FlowDocument/SimpleParagraphStyle.h"

namespace kyv {
namespace Layout {

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr auto Sat64 = Common::ClampToInt32;

}  // namespace

// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. NaN
// has no integer value and becomes 0.
Int32 RoundEven(double v) {
  if (std::isnan(v)) return 0;
  return Common::SaturateToInt32(std::nearbyint(v));
}

Int32 PointsToFlow(double points) { return RoundEven(points * 40.0); }

FontMetrics ComputeFontMetrics(double size, FT::FreeTypeFace* face, Int32 mode, double font_scale,
                               double gap_scale) {
  FontMetrics m;
  // Without a usable sized face the metrics are estimated from the size alone: 10 pt gives ascent
  // 400, descent 100, gap 40 and a line ascent of 440. Mode 3 goes on, since it needs only the em.
  if (face == nullptr || face->GetFTFace() == nullptr || face->GetFTFace()->size == nullptr) {
    m.ascent = RoundEven(40.0 * size);
    m.descent = RoundEven(40.0 * 0.25 * size);
    m.gap = RoundEven(40.0 * 0.1 * size);
    m.line_ascent = std::max(0, m.ascent + m.gap);
    m.line_descent = std::max(0, m.descent);
    if (mode != 3) return m;
  } else {
    m.ascent = RoundEven(face->GetAscender() * font_scale);
    // FreeType's descender is negative below the baseline; the sign is turned so that descent
    // counts downward as a positive length.
    m.descent = RoundEven(-(face->GetDescender() * font_scale));
    m.gap = RoundEven(face->GetLineGap() * gap_scale);
    m.line_ascent = std::max(0, m.ascent + m.gap);
    m.line_descent = std::max(0, m.descent);
  }
  double em = 40.0 * size;
  if (mode != 1 && face != nullptr && face->GetFTFace() != nullptr && face->GetFTFace()->size != nullptr) {
    // The character size is in 1/64 pt, hence the division before scaling to flow units. Mode 1
    // keeps the nominal size.
    em = static_cast<double>(face->GetCharSize().second) / 64.0 * 40.0;
    if (em <= 0) em = 40.0 * size;
  }
  if (mode == 3) {
    const double height = 1.2 * em;
    const Int32 ascent = RoundEven(0.934735 * em);
    m.ascent = ascent;
    // Descent is the rest of the rounded height, so the two always add up to it: an em of 400
    // gives height 480, ascent 374 and descent 106.
    m.descent = RoundEven(height) - ascent;
    m.gap = 0;
    m.line_ascent = std::max(0, m.ascent);
    m.line_descent = std::max(0, m.descent);
    return m;
  }
  if (face == nullptr) return m;
  const TT_OS2* os2 = face->GetOS2Table();
  const UInt16 upem = face->GetUnitsPerEm();
  // The line extents computed above stand when there is no OS/2 table; a zero units-per-em would
  // divide by zero below.
  if (os2 == nullptr || upem == 0) return m;
  const double e = em / upem;
  double a = os2->usWinAscent;
  double d = os2->usWinDescent;
  if (face->GetFontFormatKind() != 7) {
    const bool typo = (os2->fsSelection & 0xFF80) != 0;
    if (typo) {
      // The typographic line gap goes wholly above the baseline, and neither side may turn
      // negative.
      a = std::max(0.0, static_cast<double>(os2->sTypoAscender) + os2->sTypoLineGap);
      d = os2->sTypoDescender < 0 ? -static_cast<double>(os2->sTypoDescender) : 0.0;
    }
    // Bits 17 to 21 stand for the East Asian code pages. Such fonts get 15% of their height added
    // on each side: 880 and 120 become 1030 and 270.
    if ((os2->ulCodePageRange1 & 0x3E0000u) != 0) {
      const double grow = std::nearbyint((a + d) * 0.15);
      a += grow;
      d += grow;
    } else if (!typo) {
      if (const TT_HoriHeader* hhea = face->GetHheaTable()) {
        // The ascent that would make ascent plus descent equal the hhea line height. It can only
        // raise `a`: with a = 900, d = 200 and hhea 950, -250, 50, w is 1050 and the total 1250.
        const double w = static_cast<double>(hhea->Ascender) - hhea->Descender + hhea->Line_Gap - d;
        if (w - a >= 1) a = w;
      }
    }
  }
  const Int32 height = RoundEven((a + d) * e);
  m.line_ascent = std::max(0, RoundEven(a * e));
  // Taken from the rounded total rather than rounded alone, so that ascent and descent do not
  // drift a unit from the height.
  m.line_descent = std::max(0, height - m.line_ascent);
  return m;
}

void MergeExtent(ExtentRecord& rec, Int32 side, Int32 content, Int32 extra) {
  Int32& h = rec.hard[side];
  Int32& g = rec.margin[side];
  const Int64 hg = static_cast<Int64>(h) + g;
  const Int64 ce = static_cast<Int64>(content) + extra;
  // With no negative margin the larger hard extent wins, and the margin fills up to the larger
  // total: 100+20 merged with 110+5 gives 110+10.
  if (g >= 0 && extra >= 0) {
    const Int32 nh = std::max(h, content);
    g = Sat64(std::max(hg, ce) - nh);
    h = nh;
  } else {
    const Int32 ng = std::min(g, extra);
    h = Sat64(std::max(hg, ce));
    g = ng;
  }
}

void ApplyLineHeight(const FontMetrics& metrics, double vertical_adjust, const iParagraphStyle& para, Int32 mode,
                     bool no_below, Int32 sd, ExtentRecord& rec) {
  const Int32 a = metrics.line_ascent;
  const Int32 b = metrics.line_descent;
  const Int32 b2 = no_below ? 0 : b;
  const Int32 v = PointsToFlow(para.GetLineHeight());
  const double m = para.GetLineHeightMultiple();
  const Int32 line_mode = para.GetLineHeightMode();
  Int32 above = a, below = b2, e1 = 0, e2 = 0;
  if (line_mode == kLineHeightAtLeast || line_mode == kLineHeightExact) {
    // At-least compares with the full natural height, including the descent that `no_below` drops
    // elsewhere. The result is split 80 to 20: 20 pt exact gives 640 above and 160 below.
    const Int64 h = line_mode == kLineHeightExact ? v : std::max<Int64>(static_cast<Int64>(a) + b, v);
    above = std::max(0, RoundEven(static_cast<double>(h) * 0.8));
    below = std::max(0, RoundEven(static_cast<double>(h) * 0.2));
  } else if (line_mode != kLineHeightGrid && std::isfinite(m)) {
    if (m < 1) {
      above = RoundEven(a * m);
      below = RoundEven(b2 * m);
    } else if (m > 1) {
      // Mode 3 puts the surplus on both sides, other modes all below. For 400 and 100 at 1.5 that
      // is 200 and 50, or 250 below.
      if (mode == 3) {
        e1 = RoundEven(a * (m - 1));
        e2 = RoundEven(b2 * (m - 1));
      } else {
        e2 = RoundEven((static_cast<double>(a) + b) * (m - 1));
      }
    }
  }
  const Int32 p = PointsToFlow(vertical_adjust);
  // A raised or lowered run moves extent from one side to the other. An exact line height skips
  // this, or the shift would change the fixed height.
  if (line_mode != kLineHeightExact) {
    if (p > 0) {
      below = std::max(0, below - p);
      above = Sat64(static_cast<Int64>(above) + p);
    } else if (p < 0) {
      above = std::max(0, Sat64(static_cast<Int64>(above) + p));
      below = Sat64(static_cast<Int64>(below) - p);
    }
  }
  // Sides are numbered 0 to 3 and opposite sides differ by 2, so `sd` 3 pairs with 1.
  const Int32 up_side = (sd + 2) & 3;
  MergeExtent(rec, up_side, above, e1);
  MergeExtent(rec, sd & 3, below, e2);
}

GridSnap SnapToGrid(Int32 height, Int32 pitch, double multiple) {
  GridSnap out;
  out.height = height;
  if (pitch <= 0) return out;
  // Rounds up to whole pitches: height 499 on pitch 360 takes 2, or 720. The 221 left over splits
  // into 110 above and 111 below, the odd unit going below.
  Int64 n = (static_cast<Int64>(std::max(height, 0)) + pitch - 1) / pitch;
  if (std::isfinite(multiple) && multiple > static_cast<double>(n)) n = static_cast<Int64>(std::ceil(std::min(multiple, 1e6)));
  const Int64 total = n * pitch;
  out.height = Sat64(total);
  const Int64 d = total - height;
  out.add_above = Sat64(d / 2);
  out.add_below = Sat64(d - d / 2);
  return out;
}

UInt8 EffectiveJustification(UInt8 j, bool rtl, Int32 mode, bool align_at_start, bool multi_line) {
  const bool swap = rtl && (mode == 1 || mode == 3);
  if (swap) {
    if (j == kJustifyLeft || j == kJustifyBoth) {
      j = kJustifyRight;
    } else if (j == kJustifyRight) {
      j = kJustifyLeft;
    }
  }
  // Comes after the swap and overrides it, so "start" is the right edge where right-to-left swaps
  // sides and the left edge otherwise.
  if (align_at_start && multi_line) j = swap ? kJustifyRight : kJustifyLeft;
  return j;
}

Int32 AlignShift(UInt8 justification, Int32 room, Int32 placed_count, Int32 text_items) {
  Int32 shift = 0;
  if (justification == kJustifyRight) {
    shift = room;
  } else if (justification == kJustifyCenter) {
    shift = room / 2;
  }
  // An overfull line has negative room and would shift out before its start; a single placed piece
  // without text is held at the start instead.
  if (shift < 0 && placed_count == 1 && text_items == 0) shift = 0;
  return shift;
}

std::string LineNumberText(StringRef tmpl, Int64 number) {
  const std::string text(tmpl.Data() != nullptr ? tmpl.Data() : "", tmpl.Size());
  const std::string n = std::to_string(number);
  const size_t at = text.find("{{#}}");
  // A template without the place for the number keeps all of its text.
  if (at == std::string::npos) return n + text;
  // The placeholder is 5 bytes long and only its first occurrence is replaced: "({{#}})" with 12
  // gives "(12)".
  return text.substr(0, at) + n + text.substr(at + 5);
}

LineAngle ComputeLineAngle(Int32 degrees, Int64 available, Int32 above, Int32 below) {
  LineAngle out;
  if (degrees == 0) return out;
  // Brings the angle into -180 to 180 degrees: 350 becomes -10. fmod keeps the sign of its
  // argument, so a negative result is moved up by one turn.
  const double t = std::fmod(static_cast<double>(degrees) / 360.0 + 0.5, 1.0);
  const double theta = ((t < 0 ? t + 1.0 : t) - 0.5) * 2.0 * kPi;
  // At 90 degrees and beyond the cosine and the tangent below reach 0 or
  // turn negative: such a rotation is left out.
  if (std::fabs(theta) >= kPi / 2 - 1e-12) return out;
  out.valid = true;
  out.theta = theta;
  // The largest Int32 means unlimited length, which has nothing to extend. Otherwise the slanted
  // line gains length: 1000 at 60 degrees gets 1000 extra.
  if (available < 0x7fffffff) {
    const double l = static_cast<double>(available);
    out.extra = RoundEven(l / std::cos(theta) - l);
  }
  const double tan_d = std::tan(kPi / 2 - std::fabs(theta));
  out.record[2] = RoundEven(above / tan_d);
  out.record[3] = RoundEven(below / tan_d);
  if (theta > 0) {
    const Int64 avail = available >= 0x7fffffff ? 0 : available;
    const Int64 new_avail = avail + out.extra - out.record[3] - out.record[2];
    out.record[0] = Sat64(out.record[3] + new_avail + out.record[2]);
    out.record[1] = Sat64(static_cast<Int64>(out.record[0]) - avail);
  }
  return out;
}

// Projects a slanted length back onto the unrotated direction: 2000 at 60 degrees gives 1000.
// Angles of 90 degrees or more give 0, as ComputeLineAngle leaves them out too.
Int32 RotatedLineExtent(double theta, Int64 extent) {
  if (!std::isfinite(theta) || std::fabs(theta) >= kPi / 2) return 0;
  return RoundEven(std::cos(theta) * static_cast<double>(extent));
}

// The result lies between 0 and `limit`; a negative limit counts as 0.
Int32 ClampSpacing(Int64 value, Int64 limit) {
  if (limit < 0) limit = 0;
  if (value < 0) return 0;
  return Sat64(std::min(value, limit));
}

namespace {

// A spacing value in flow units from its rule, computed signed in 64 bits.
Int64 SpacingRule(double points, bool is_auto, Int64 auto_value, UInt32 lines, double percent, double line_size) {
  const Int64 size = RoundEven(line_size * 40.0);
  // The order is the precedence: auto, then lines, then percent, then points. Lines are in
  // hundredths, so 150 at a 12 pt line size gives 720.
  if (is_auto) return auto_value;
  if (lines != 0) return size * static_cast<Int64>(lines) / 100;
  if (percent != 0) return RoundEven(percent * 0.0012 * line_size * 40.0);
  return RoundEven(points * 40.0);
}

}  // namespace

Int32 ComputeSpaceAfter(const iParagraphStyle& style, double line_size, Int64 limit) {
  const Int64 v = SpacingRule(style.GetSpaceAfter(), style.GetSpaceAfterAuto(), RoundEven(line_size * 40.0),
                              style.GetSpaceAfterLines(), style.GetSpaceAfterPercent(), line_size);
  return ClampSpacing(v, limit);
}

// Automatic space before is a fixed 560 units, or 14 pt, whereas automatic space after is one line
// size.
Int32 ComputeSpaceBeforeRule(const iParagraphStyle& style, double line_size, Int64 limit) {
  const Int64 v = SpacingRule(style.GetSpaceBefore(), style.GetSpaceBeforeAuto(), 560, style.GetSpaceBeforeLines(),
                              style.GetSpaceBeforePercent(), line_size);
  return ClampSpacing(v, limit);
}

}  // namespace Layout
}  // namespace kyv

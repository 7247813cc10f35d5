#include "PDF/TextMetrics.h"

#include <algorithm>

#include "PDF/Font.h"
#include "PDF/Font/FontKinds.h"
#include "PDF/GState.h"

namespace kyv {
namespace PDF {

// Widths of a font's codes in thousandths of text space, as its font object
// gives them. Simple fonts keep a table of their 256 codes, so the walk over
// a run is a table look-up per byte; composite fonts keep the font for its
// CMap's code lengths and their CIDs' widths.
struct TextMetrics::FontInfo {
  bool m_composite = false;
  // Vertical writing (a composite font whose CMap writes top to bottom).
  bool m_vertical = false;
  Font m_font;
  std::vector<double> m_widths = std::vector<double>(256, 500.0);
  // A simple font's codes below this have their widths in m_widths: they
  // are asked of the font in code order as runs first need them, so that a
  // page that shows few codes does not ask for all 256.
  UInt32 m_filled = 256;
};

namespace {

// The widths of a simple font's codes up to `code`, in code order, as
// asking for all 256 at once gives them: a code whose width cannot be had
// keeps the default, and so does every code after it.
void FillWidths(TextMetrics::FontInfo& info, UInt32 code) {
  try {
    for (; info.m_filled <= code; ++info.m_filled) info.m_widths[info.m_filled] = info.m_font.GetWidth(info.m_filled);
  } catch (...) {
    info.m_filled = 256;
  }
}

// A composite font's run: the CMap's code-space ranges say how many bytes
// each code takes. Apart from the one-byte walk, which it would crowd.
[[gnu::noinline]] double WalkComposite(const Font& font, const UInt8* data, Int32 size, double effective,
                                       double hscale, double tc, double tw, double rise,
                                       std::vector<double>& positions, std::vector<Int32>& code_lengths, double& x,
                                       double& y, Int32& consumed) {
  double total = 0;
  Int32 i = 0;
  positions.clear();
  positions.reserve(2 * static_cast<size_t>(size));
  while (i < size) {
    // A last code cut short still counts its bytes.
    UInt32 code = 0;
    Int32 n = static_cast<Int32>(font.NextCode(data + i, static_cast<size_t>(size - i), code));
    if (n <= 0) n = 1;
    code_lengths.push_back(n);
    double adv = (font.GetWidth(code) * effective + tc) * hscale;
    // Word spacing applies to the single-byte code 32 in any font.
    if (n == 1 && code == 32) adv += tw * hscale;
    positions.push_back(x);
    positions.push_back(y + rise);
    x += adv;
    total += adv;
    i += n;
  }
  consumed = i;
  return total;
}

}  // namespace

TextMetrics::TextMetrics() = default;
TextMetrics::~TextMetrics() = default;

void TextMetrics::Clear() {
  m_fonts.clear();
  mp_last_font = nullptr;
  mp_last_info = nullptr;
}

const TextMetrics::FontInfo& TextMetrics::GetFontInfo(SDF::Obj* font) { return Info(font); }

TextMetrics::FontInfo& TextMetrics::Info(SDF::Obj* font) {
  if (mp_last_info && font == mp_last_font) return *mp_last_info;
  auto found = m_fonts.find(font);
  if (found != m_fonts.end()) {
    mp_last_font = font;
    mp_last_info = found->second.get();
    return *mp_last_info;
  }
  auto info = std::make_unique<FontInfo>();
  try {
    Font measured(font);
    if (measured.GetType() == Font::e_Type0) {
      info->m_composite = true;
      info->m_vertical = !measured.IsHorizontalMode();
      info->m_font = measured;
    } else {
      info->m_font = measured;
      info->m_filled = 0;
    }
  } catch (...) {
    // A font that cannot be made measures with the defaults: the run still
    // carries its codes.
  }
  mp_last_font = font;
  mp_last_info = info.get();
  m_fonts.emplace(font, std::move(info));
  return *mp_last_info;
}

bool TextMetrics::SimpleWidth(SDF::Obj* font, UInt8 code, double& width) {
  FontInfo& info = mp_last_info && font == mp_last_font ? *mp_last_info : Info(font);
  if (info.m_composite || info.m_vertical) return false;
  if (code >= info.m_filled) FillWidths(info, code);
  width = info.m_widths[code];
  return true;
}

double TextMetrics::Walk(const GState& gs, const UInt8* data, Int32 size, double pos_adjustment,
                         std::vector<double>& positions, std::vector<Int32>& code_lengths,
                         double& x, double& y, Int32& consumed) {
  code_lengths.clear();
  consumed = 0;
  // Runs come in long stretches of one font: the last one is asked first,
  // without a call.
  SDF::Obj* const font = gs.GetFontDict();
  FontInfo& info = mp_last_info && font == mp_last_font ? *mp_last_info : Info(font);
  const double size_pt = gs.GetFontSize();
  const double effective = size_pt * 0.001;
  const double hscale = gs.GetHorizontalScale() / 100.0;
  const double tc = gs.GetCharSpacing();
  const double tw = gs.GetWordSpacing();
  const double rise = gs.GetTextRise();
  Int32 i = 0;
  if (info.m_vertical) {
    positions.clear();
    return WalkVertical(info, gs, data, size, pos_adjustment, positions, code_lengths, x, y, consumed);
  }
  if (pos_adjustment != 0) x -= pos_adjustment * 0.001 * size_pt * hscale;
  if (!info.m_composite) {
    // One byte per code: the common case, written straight into place
    // (every pair is written, so what the last run left is not cleared).
    const double scale = effective * hscale;
    const double tc_h = tc * hscale;
    const double tw_h = tw * hscale;
    const double* widths = info.m_widths.data();
    // The pen in registers: `x` may alias nothing, but the compiler cannot
    // know that.
    double px = x;
    const double py = y + rise;
    const double start = px;
    // Sized once: a vector kept from the last run (a kerned pair after
    // another) changes no entry, and only new ones are zeroed first.
    positions.resize(2 * static_cast<size_t>(std::max<Int32>(size, 0)));
    double* out = positions.data();
    for (; i < size; ++i) {
      const UInt32 code = data[i];
      if (code >= info.m_filled) FillWidths(info, code);
      double adv = widths[code] * scale + tc_h;
      if (code == 32) adv += tw_h;
      out[0] = px;
      out[1] = py;
      out += 2;
      px += adv;
    }
    x = px;
    consumed = i;
    return px - start;
  }
  return WalkComposite(info.m_font, data, size, effective, hscale, tc, tw, rise, positions, code_lengths, x, y,
                       consumed);
}

double TextMetrics::WalkVertical(const FontInfo& info, const GState& gs, const UInt8* data, Int32 size,
                                 double pos_adjustment, std::vector<double>& positions,
                                 std::vector<Int32>& code_lengths, double& x, double& y, Int32& consumed) {
  // The pen moves down the column by each CID's vertical displacement (W2,
  // DW2); spacing and position adjustments act on y, and horizontal scaling
  // does not apply to the advance.
  const double size_pt = gs.GetFontSize();
  const double effective = size_pt * 0.001;
  const double tc = gs.GetCharSpacing();
  const double tw = gs.GetWordSpacing();
  const double rise = gs.GetTextRise();
  auto* type0 = dynamic_cast<Type0Font*>(info.m_font.GetImpl());
  if (pos_adjustment != 0) y -= pos_adjustment * 0.001 * size_pt;
  positions.reserve(2 * static_cast<size_t>(size));
  const double start = y;
  Int32 i = 0;
  while (i < size) {
    UInt32 code = 0;
    Int32 n = static_cast<Int32>(info.m_font.NextCode(data + i, static_cast<size_t>(size - i), code));
    if (n <= 0) n = 1;
    code_lengths.push_back(n);
    double w1y = -1000, vx = 0, vy = 0;
    if (type0) type0->GetVerticalMetrics(code, w1y, vx, vy);
    double adv = w1y * effective - tc;
    if (n == 1 && code == 32) adv -= tw;
    positions.push_back(x);
    positions.push_back(y + rise);
    y += adv;
    i += n;
  }
  consumed = i;
  return start - y;
}

}  // namespace PDF
}  // namespace kyv

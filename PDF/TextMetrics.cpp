#include "PDF/TextMetrics.h"

#include <cstring>
#include <string>

#include "PDF/BuiltinFont.h"
#include "PDF/GState.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

// Widths as the font dictionary gives them. Fonts without widths (the
// standard 14 written without Widths) get a middle width until the font
// subsystem measures their programs.
struct TextMetrics::FontInfo {
  bool m_composite = false;
  // Glyph units to text space: 0.001, or the Type 3 FontMatrix's a.
  double m_scale = 0.001;
  Int32 m_first_char = 0;
  std::vector<double> m_widths;
  double m_missing = 500;
  // Composite fonts: the W array as code ranges.
  std::unordered_map<UInt32, double> m_cid_widths;
  double m_default_width = 1000;

  double Width(UInt32 code) const {
    if (m_composite) {
      auto it = m_cid_widths.find(code);
      return it != m_cid_widths.end() ? it->second : m_default_width;
    }
    const Int64 index = static_cast<Int64>(code) - m_first_char;
    if (index >= 0 && index < static_cast<Int64>(m_widths.size())) return m_widths[index];
    return m_missing;
  }
};

namespace {

double NumberOr(SDF::Obj* obj, double fallback) {
  return SDF::Obj::IsNumber(obj) ? obj->GetNumber() : fallback;
}

// Composite fonts describe at most this many codes through W; a larger range
// is a broken or hostile array.
constexpr UInt32 kMaxCidWidths = 1u << 17;

void ReadCidWidths(SDF::Obj* w, TextMetrics::FontInfo& info) {
  if (!SDF::Obj::IsArray(w)) return;
  const int n = w->Size();
  for (int i = 0; i < n;) {
    SDF::Obj* first = w->GetAt(i);
    if (!SDF::Obj::IsNumber(first) || i + 1 >= n) break;
    const double start = first->GetNumber();
    if (start < 0 || start > 0xFFFFFFFF) break;
    SDF::Obj* second = w->GetAt(i + 1);
    if (SDF::Obj::IsArray(second)) {
      const int count = second->Size();
      for (int k = 0; k < count && info.m_cid_widths.size() < kMaxCidWidths; ++k) {
        info.m_cid_widths[static_cast<UInt32>(start) + k] = NumberOr(second->GetAt(k), 0);
      }
      i += 2;
    } else if (SDF::Obj::IsNumber(second) && i + 2 < n) {
      const double end = second->GetNumber();
      const double width = NumberOr(w->GetAt(i + 2), info.m_default_width);
      for (double c = start; c <= end && info.m_cid_widths.size() < kMaxCidWidths; ++c) {
        info.m_cid_widths[static_cast<UInt32>(c)] = width;
      }
      i += 3;
    } else {
      break;
    }
  }
}

// Glyph names of WinAnsiEncoding's codes 128 to 255 (null where none).
const char* const kWinAnsiUpper[128] = {
    "Euro", nullptr, "quotesinglbase", "florin", "quotedblbase", "ellipsis", "dagger",
    "daggerdbl", "circumflex", "perthousand", "Scaron", "guilsinglleft", "OE", nullptr,
    "Zcaron", nullptr, nullptr, "quoteleft", "quoteright", "quotedblleft", "quotedblright",
    "bullet", "endash", "emdash", "tilde", "trademark", "scaron", "guilsinglright", "oe",
    nullptr, "zcaron", "Ydieresis", "space", "exclamdown", "cent", "sterling", "currency",
    "yen", "brokenbar", "section", "dieresis", "copyright", "ordfeminine", "guillemotleft",
    "logicalnot", "hyphen", "registered", "macron", "degree", "plusminus", "twosuperior",
    "threesuperior", "acute", "mu", "paragraph", "periodcentered", "cedilla", "onesuperior",
    "ordmasculine", "guillemotright", "onequarter", "onehalf", "threequarters", "questiondown",
    "Agrave", "Aacute", "Acircumflex", "Atilde", "Adieresis", "Aring", "AE", "Ccedilla",
    "Egrave", "Eacute", "Ecircumflex", "Edieresis", "Igrave", "Iacute", "Icircumflex",
    "Idieresis", "Eth", "Ntilde", "Ograve", "Oacute", "Ocircumflex", "Otilde", "Odieresis",
    "multiply", "Oslash", "Ugrave", "Uacute", "Ucircumflex", "Udieresis", "Yacute", "Thorn",
    "germandbls", "agrave", "aacute", "acircumflex", "atilde", "adieresis", "aring", "ae",
    "ccedilla", "egrave", "eacute", "ecircumflex", "edieresis", "igrave", "iacute",
    "icircumflex", "idieresis", "eth", "ntilde", "ograve", "oacute", "ocircumflex", "otilde",
    "odieresis", "divide", "oslash", "ugrave", "uacute", "ucircumflex", "udieresis", "yacute",
    "thorn", "ydieresis"};

// The standard font a simple font without widths names: its BaseFont
// without a subset prefix, with the common aliases of the Windows names.
Int32 StandardFontOf(SDF::Obj* font) {
  SDF::Obj* base = font->FindObj("BaseFont");
  if (!SDF::Obj::IsName(base)) return -1;
  std::string name = base->GetName();
  if (name.size() > 7 && name[6] == '+') name.erase(0, 7);
  Int32 index = FindBuiltinFont(name.c_str());
  if (index >= 0) return index;
  static const char* const kAliases[][2] = {
      {"Arial", "Helvetica"},
      {"Arial,Bold", "Helvetica-Bold"},
      {"Arial,Italic", "Helvetica-Oblique"},
      {"Arial,BoldItalic", "Helvetica-BoldOblique"},
      {"ArialMT", "Helvetica"},
      {"Arial-BoldMT", "Helvetica-Bold"},
      {"Arial-ItalicMT", "Helvetica-Oblique"},
      {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
      {"TimesNewRoman", "Times-Roman"},
      {"TimesNewRoman,Bold", "Times-Bold"},
      {"TimesNewRoman,Italic", "Times-Italic"},
      {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
      {"TimesNewRomanPSMT", "Times-Roman"},
      {"TimesNewRomanPS-BoldMT", "Times-Bold"},
      {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
      {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
      {"CourierNew", "Courier"},
      {"CourierNew,Bold", "Courier-Bold"},
      {"CourierNewPSMT", "Courier"},
      {"CourierNewPS-BoldMT", "Courier-Bold"},
  };
  for (const auto& alias : kAliases) {
    if (name == alias[0]) return FindBuiltinFont(alias[1]);
  }
  return -1;
}

// Widths of the 256 codes of a simple font that names a standard font and
// carries no widths: glyph names from the font's Differences over the
// standard font's own encoding, widths from its metrics.
bool ReadStandardWidths(SDF::Obj* font, TextMetrics::FontInfo& info) {
  const Int32 index = StandardFontOf(font);
  if (index < 0) return false;
  const BuiltinFont& standard = gl_builtin_fonts[index];
  if (!standard.widths || !standard.encoding) return false;
  const char* names[256];
  for (int c = 0; c < 256; ++c) names[c] = standard.encoding[c];
  SDF::Obj* encoding = font->FindObj("Encoding");
  SDF::Obj* base = SDF::Obj::IsDict(encoding) ? encoding->FindObj("BaseEncoding") : encoding;
  // The Latin fonts' own encoding is StandardEncoding; WinAnsiEncoding, the
  // common choice, moves two ASCII glyphs and fills the upper half.
  const bool latin =
      std::strcmp(standard.name, "Symbol") != 0 && std::strcmp(standard.name, "ZapfDingbats") != 0;
  if (latin && SDF::Obj::IsName(base) && std::strcmp(base->GetName(), "WinAnsiEncoding") == 0) {
    names[39] = "quotesingle";
    names[96] = "grave";
    for (int c = 128; c < 256; ++c) names[c] = kWinAnsiUpper[c - 128];
  }
  SDF::Obj* diffs = SDF::Obj::IsDict(encoding) ? encoding->FindObj("Differences") : nullptr;
  if (SDF::Obj::IsArray(diffs)) {
    Int64 code = -1;
    for (int i = 0; i < diffs->Size(); ++i) {
      SDF::Obj* item = diffs->GetAt(i);
      if (SDF::Obj::IsNumber(item)) {
        code = static_cast<Int64>(item->GetNumber());
      } else if (SDF::Obj::IsName(item)) {
        if (code >= 0 && code < 256) names[code] = item->GetName();
        ++code;
      }
    }
  }
  info.m_first_char = 0;
  info.m_widths.assign(256, 0.0);
  for (int c = 0; c < 256; ++c) {
    UInt16 width = 0;
    if (names[c] && standard.widths->GetWidth(names[c], width)) info.m_widths[c] = width;
  }
  info.m_missing = 0;
  return true;
}

}  // namespace

TextMetrics::TextMetrics() = default;
TextMetrics::~TextMetrics() = default;

void TextMetrics::Clear() {
  m_fonts.clear();
  mp_last_font = nullptr;
  mp_last_info = nullptr;
}

const TextMetrics::FontInfo& TextMetrics::GetFontInfo(SDF::Obj* font) {
  if (mp_last_info && font == mp_last_font) return *mp_last_info;
  auto found = m_fonts.find(font);
  if (found != m_fonts.end()) {
    mp_last_font = font;
    mp_last_info = found->second.get();
    return *mp_last_info;
  }
  auto info = std::make_unique<FontInfo>();
  try {
    if (SDF::Obj::IsDict(font)) {
      SDF::Obj* subtype = font->FindObj("Subtype");
      const char* kind = SDF::Obj::IsName(subtype) ? subtype->GetName() : "";
      if (std::strcmp(kind, "Type0") == 0) {
        info->m_composite = true;
        SDF::Obj* descendants = font->FindObj("DescendantFonts");
        SDF::Obj* cid_font = SDF::Obj::IsArray(descendants) && descendants->Size() > 0
                                 ? descendants->GetAt(0)
                                 : descendants;
        if (SDF::Obj::IsDict(cid_font)) {
          info->m_default_width = NumberOr(cid_font->FindObj("DW"), 1000);
          ReadCidWidths(cid_font->FindObj("W"), *info);
        }
      } else {
        if (std::strcmp(kind, "Type3") == 0) {
          SDF::Obj* matrix = font->FindObj("FontMatrix");
          info->m_scale = SDF::Obj::IsArray(matrix) && matrix->Size() == 6
                              ? NumberOr(matrix->GetAt(0), 0.001)
                              : 0.001;
          info->m_missing = 0;
        }
        info->m_first_char = static_cast<Int32>(NumberOr(font->FindObj("FirstChar"), 0));
        SDF::Obj* widths = font->FindObj("Widths");
        if (!SDF::Obj::IsArray(widths) && std::strcmp(kind, "Type3") != 0) {
          ReadStandardWidths(font, *info);
        } else if (SDF::Obj::IsArray(widths)) {
          const int n = widths->Size() < 65536 ? widths->Size() : 65536;
          info->m_widths.reserve(n);
          for (int i = 0; i < n; ++i) info->m_widths.push_back(NumberOr(widths->GetAt(i), 0));
          SDF::Obj* descriptor = font->FindObj("FontDescriptor");
          if (SDF::Obj::IsDict(descriptor)) {
            info->m_missing = NumberOr(descriptor->FindObj("MissingWidth"), 0);
          } else {
            info->m_missing = 0;
          }
        }
      }
    }
  } catch (...) {
    // A broken font dictionary measures with the defaults: the run still
    // carries its codes.
  }
  mp_last_font = font;
  mp_last_info = info.get();
  m_fonts.emplace(font, std::move(info));
  return *mp_last_info;
}

double TextMetrics::Walk(const GState& gs, const UInt8* data, Int32 size, double pos_adjustment,
                         std::vector<double>& positions, std::vector<Int32>& code_lengths,
                         double& x, double& y, Int32& consumed) {
  positions.clear();
  code_lengths.clear();
  consumed = 0;
  const FontInfo& info = GetFontInfo(gs.GetFontDict());
  const double size_pt = gs.GetFontSize();
  const double effective = size_pt * info.m_scale;
  const double hscale = gs.GetHorizontalScale() / 100.0;
  const double tc = gs.GetCharSpacing();
  const double tw = gs.GetWordSpacing();
  const double rise = gs.GetTextRise();
  if (pos_adjustment != 0) x -= pos_adjustment * 0.001 * size_pt * hscale;
  double total = 0;
  Int32 i = 0;
  if (!info.m_composite) {
    // One byte per code: the common case, written straight into place.
    positions.resize(2 * static_cast<size_t>(size));
    double* out = positions.data();
    const double scale = effective * hscale;
    const double tc_h = tc * hscale;
    const double tw_h = tw * hscale;
    const double* widths = info.m_widths.data();
    const Int64 first = info.m_first_char;
    const Int64 count = static_cast<Int64>(info.m_widths.size());
    // The pen in registers: `x` may alias nothing, but the compiler cannot
    // know that.
    double px = x;
    const double py = y + rise;
    const double start = px;
    for (; i < size; ++i) {
      const UInt32 code = data[i];
      const Int64 index = static_cast<Int64>(code) - first;
      const double w = index >= 0 && index < count ? widths[index] : info.m_missing;
      double adv = w * scale + tc_h;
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
  positions.reserve(2 * static_cast<size_t>(size));
  while (i < size) {
    // Two-byte codes, the encoding of nearly every composite font; a last
    // odd byte is a cut code.
    const Int32 n = 2;
    UInt32 code = static_cast<UInt32>(data[i]) << 8;
    if (i + 1 < size) code |= data[i + 1];
    code_lengths.push_back(n);
    const double adv = (info.Width(code) * effective + tc) * hscale;
    positions.push_back(x);
    positions.push_back(y + rise);
    x += adv;
    total += adv;
    i += n;
  }
  consumed = i;
  return total;
}

}  // namespace PDF
}  // namespace kyv

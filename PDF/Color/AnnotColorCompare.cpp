/*
 * Decides whether two annotations, or parts of their dictionaries, look alike, and writes a colour
 * as hex text. ColorArraysEqual and FreeTextStyleEqual first compare the objects as they stand and
 * interpret colours or style text only when that finds a difference. DefaultAppearanceFontEqual
 * settles the font name, then passes the size read from the second annotation to
 * DefaultAppearanceEqual, which checks size, name and colours, the colours through SameRGB.
 * Several comparisons treat their two sides differently, so the order of arguments matters. No
 * state is kept between calls.
 */
#include "PDF/Color/AnnotColorCompare.h"

#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "Common/CSSColor.h"
#include "Common/ColorPoint.h"
#include "Common/StyleDeclarations.h"
#include "Common/Exception.h"
#include "PDF/Annot.h"
#include "PDF/Annots/AnnotDA.h"
#include "PDF/ColorSpace.h"
#include "PDF/DAParser.h"
#include "PDF/ElementBuilderImpl.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "SDF/FieldTree.h"
#include "SDF/Name.h"
#include "SDF/SDFDoc.h"
#include "SDF/Obj.h"
#include "SDF/ObjEquality.h"

namespace kyv {
namespace PDF {

namespace {

// Differences are tested as !(difference < tolerance), so a NaN counts as a mismatch. One step of
// 1/255 (about 0.0039) passes both tolerances, two steps (about 0.0078) pass neither.
constexpr double kNumberTolerance = 0.006;
constexpr double kColorTolerance = 0.005;

// Two missing objects are equal and one missing is not, so lookup results can be passed in without
// a check.
bool DeepEqual(SDF::Obj* a, SDF::Obj* b) {
  if (!a || !b) return !a && !b;
  SDF::EqualityOptions options;
  return a->IsEqual(b, true, &options);
}

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The array's colour in RGB; false for a size that names no colour model.
bool ArrayToRGB(SDF::Obj* array, double rgb[3]) {
  // Size 4 has to be tested before the n >= 3 branch, which would otherwise read CMYK as RGB.
  // Sizes 0 and 2 fail, and from 5 up only the first three numbers count.
  const int n = array->Size();
  auto num = [&](int i) {
    SDF::Obj* v = array->GetAt(i);
    // An element that is not a number counts as 0 instead of failing the whole array.
    return SDF::Obj::IsNumber(v) ? v->GetNumber() : 0.0;
  };
  if (n == 1 || n == 4) {
    const ColorSpace cs = n == 1 ? ColorSpace::CreateDeviceGray() : ColorSpace::CreateDeviceCMYK();
    // The conditions keep a one-element gray array from being indexed past its end.
    ColorPoint in(num(0), n == 4 ? num(1) : 0, n == 4 ? num(2) : 0, n == 4 ? num(3) : 0);
    ColorPoint out;
    cs.Convert2RGB(in, out);
    for (int i = 0; i < 3; ++i) rgb[i] = out[i];
    return true;
  }
  if (n >= 3) {
    for (int i = 0; i < 3; ++i) rgb[i] = Clamp01(num(i));
    return true;
  }
  return false;
}

bool TextEntryEqual(SDF::Obj* a, SDF::Obj* b, const char* key) {
  SDF::Obj* x = a->FindObj(key);
  SDF::Obj* y = b->FindObj(key);
  if (!x || !y) return !x && !y;
  // Two strings compare by their text, so the way each is stored does not matter. Any other pair
  // of types goes to the deep comparison.
  if (x->IsString() && y->IsString()) return x->GetAsPDFText() == y->GetAsPDFText();
  return DeepEqual(x, y);
}

// The text of a /DS value: a string's text, or a stream's bytes.
std::string StyleText(SDF::Obj* ds) {
  if (!ds) return std::string();
  if (ds->IsString()) return ds->GetAsPDFText();
  if (ds->IsStream()) {
    std::unique_ptr<Filters::Filter> data = ds->GetDecodedStream();
    if (!data) return std::string();
    Filters::FilterReader reader(*data);
    // Styles are short; a hostile stream is cut at 1 MiB rather than read whole.
    std::string text;
    char chunk[4096];
    // The length is tested before each read, and 1 MiB is exactly 256 chunks of 4096 bytes, so the
    // text never grows past the limit. A short read marks the end of the data.
    while (text.size() < (1u << 20)) {
      const UInt32 got = reader.Read(chunk, sizeof chunk);
      text.append(chunk, got);
      if (got < sizeof chunk) break;
    }
    return text;
  }
  return std::string();
}

// Name and size of a DA text as written: the name after the first "/" up to
// the token before "Tf", and the number before "Tf".
bool ReadDAFont(const std::string& da, std::string& name, double& size) {
  // Each token keeps its offset in `da`, because the name is cut from the original text and may
  // contain spaces.
  std::vector<std::pair<size_t, std::string>> tokens;
  for (size_t i = 0; i < da.size();) {
    while (i < da.size() && std::isspace(static_cast<unsigned char>(da[i]))) ++i;
    const size_t start = i;
    while (i < da.size() && !std::isspace(static_cast<unsigned char>(da[i]))) ++i;
    if (i > start) tokens.emplace_back(start, da.substr(start, i - start));
  }
  // "Tf" needs a name and a size before it, hence the start at 2. The first one found there
  // decides the result, whether it can be read or not.
  for (size_t t = 2; t < tokens.size(); ++t) {
    if (tokens[t].second != "Tf") continue;
    const size_t slash = da.find('/');
    if (slash == std::string::npos || slash >= tokens[t - 1].first) return false;
    // For "/Helv 12 Tf" the slash is at 0 and the size at 6, so five characters, "Helv ", are
    // taken and then trimmed to "Helv".
    name = da.substr(slash + 1, tokens[t - 1].first - slash - 1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    char* end = nullptr;
    size = std::strtod(tokens[t - 1].second.c_str(), &end);
    // The number must use up its whole token: "12" passes, "12pt" does not.
    return end && *end == 0 && std::isfinite(size);
  }
  return false;
}

}  // namespace

// Only `a` may be in another colour model or out of range. [1.2 0 0] as `a` is clamped and matches
// [1 0 0] as `b`, but with the two swapped the difference of 0.2 remains.
bool ColorArraysEqual(SDF::Obj* a, SDF::Obj* b) {
  if (DeepEqual(a, b)) return true;
  if (!SDF::Obj::IsArray(a) || !SDF::Obj::IsArray(b) || b->Size() != 3) return false;
  double rgb[3];
  if (!ArrayToRGB(a, rgb)) return false;
  for (int i = 0; i < 3; ++i) {
    SDF::Obj* v = b->GetAt(i);
    const double t = SDF::Obj::IsNumber(v) ? v->GetNumber() : 0.0;
    if (!(std::fabs(rgb[i] - t) < kColorTolerance)) return false;
  }
  return true;
}

bool SameRGB(const ColorSpace& cs, const ColorPoint& colour, const double target[3]) {
  if (cs.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
  // A space without components has no colour to convert and matches nothing.
  if (cs.GetComponentNum() < 1) return false;
  ColorPoint rgb;
  cs.Convert2RGB(colour, rgb);
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(rgb[i] - target[i]) < kNumberTolerance)) return false;
  }
  return true;
}

// The size found in b's own appearance is not consulted; a's size is held against `size`, which
// the caller supplies.
bool DefaultAppearanceEqual(const Annot& a, const Annot& b, double size) {
  SDF::Obj* bd = b.GetSDFObj();
  if (SDF::Obj::IsDict(bd) && bd->GetDoc()) {
    Annots::ParsedDA pa, pb;
    // An appearance that cannot be parsed makes the pair unequal, even when both fail.
    if (!Annots::ParseAnnotDA(a, pa) || !Annots::ParseAnnotDA(b, pb)) return false;
    if (!(std::fabs(pa.font_size - size) < kNumberTolerance)) return false;
    if (pa.font_name != pb.font_name) return false;
    auto same = [](const GState::ColorSide& x, const GState::ColorSide& y) {
      // Two sides without a colour space match whatever their numbers are. If only the second
      // lacks one, its numbers are taken as RGB directly; if only the first does, the sides
      // differ.
      if (x.m_space.IsNull()) return y.m_space.IsNull();
      ColorPoint c(x.m_color.Get(0), x.m_color.Get(1), x.m_color.Get(2), x.m_color.Get(3));
      // The second side's colour read as RGB components.
      ColorPoint yc(y.m_color.Get(0), y.m_color.Get(1), y.m_color.Get(2), y.m_color.Get(3));
      double target[3];
      if (y.m_space.IsNull()) {
        for (int i = 0; i < 3; ++i) target[i] = yc[i];
      } else {
        ColorPoint rgb;
        y.m_space.Convert2RGB(yc, rgb);
        for (int i = 0; i < 3; ++i) target[i] = rgb[i];
      }
      return SameRGB(x.m_space, c, target);
    };
    return same(pa.stroke, pb.stroke) && same(pa.fill, pb.fill);
  }
  // The fallback does not look at `size`. Two annotations that both lack a DA are equal here.
  SDF::Obj* da = SDF::Obj::IsDict(a.GetSDFObj()) ? a.GetSDFObj()->FindObj("DA") : nullptr;
  SDF::Obj* db = SDF::Obj::IsDict(bd) ? bd->FindObj("DA") : nullptr;
  return DeepEqual(da, db);
}

bool AppearanceCharacteristicsEqual(SDF::Obj* a, SDF::Obj* b) {
  if (!SDF::Obj::IsDict(a) || !SDF::Obj::IsDict(b)) return true;
  for (const char* key : {"BG", "BC"}) {
    SDF::Obj* x = a->FindObj(key);
    SDF::Obj* y = b->FindObj(key);
    if (x && y) {
      if (!ColorArraysEqual(x, y)) return false;
    } else if (x || y) {
      // An entry present on one side only is accepted when it is an empty array, so a missing BG
      // equals an empty one.
      SDF::Obj* only = x ? x : y;
      if (!(only->IsArray() && only->Size() == 0)) return false;
    }
  }
  for (const char* key : {"CA", "RC", "AC"}) {
    if (!TextEntryEqual(a, b, key)) return false;
  }
  return true;
}

bool FreeTextStyleEqual(const Annot& a, const Annot& b) {
  SDF::Obj* ad = a.GetSDFObj();
  SDF::Obj* bd = b.GetSDFObj();
  SDF::Obj* ds_a = SDF::Obj::IsDict(ad) ? ad->FindObj("DS") : nullptr;
  SDF::Obj* ds_b = SDF::Obj::IsDict(bd) ? bd->FindObj("DS") : nullptr;
  if (ds_a && DeepEqual(ds_a, ds_b)) return true;
  const std::string text_a = StyleText(ds_a);
  const std::string text_b = StyleText(ds_b);
  // A missing style and an empty one both give empty text and are therefore equal.
  if (text_a == text_b) return true;
  if (!ds_a || !ds_b || a.GetType() != Annot::e_FreeText) return false;

  Annots::ParsedDA da;
  const bool has_da = Annots::ParseAnnotDA(a, da);
  const Common::StyleDeclarations style_a{StringRef(text_a)};
  const Common::StyleDeclarations style_b{StringRef(text_b)};
  auto x = style_a.Properties().begin();
  auto y = style_b.Properties().begin();
  for (; x != style_a.Properties().end() && y != style_b.Properties().end(); ++x, ++y) {
    // Declarations are paired by position in the order Properties() gives, so a different name at
    // the same position is a difference.
    if (x->first != y->first) return false;
    if (x->second == y->second) continue;
    // Only values that differ need a's default appearance; without it nothing can excuse the
    // difference.
    if (!has_da) return false;
    if (x->first == "font-family") {
      // From here b's value is compared with a's default appearance, not with a's style. If a's
      // style says 10pt, b's says 12pt and a's appearance has size 12, the sizes match.
      if (y->second != da.font_name) return false;
    } else if (x->first == "font-size") {
      const double size = Common::ParsePointSize(StringRef(y->second));
      if (!(std::fabs(da.font_size - size) < kNumberTolerance)) return false;
    } else if (x->first == "color") {
      const Common::ParsedColor parsed = Common::ParseCSSColor(StringRef(y->second));
      if (!parsed.valid) return false;
      // The number of components, not the stored colour space, chooses the model: 1 is gray, 4 is
      // CMYK, and any other count is read as RGB.
      const Int32 n = da.fill.m_color.GetNumComps();
      double rgb[3];
      if (n == 1 || n == 4) {
        const ColorSpace cs = n == 1 ? ColorSpace::CreateDeviceGray() : ColorSpace::CreateDeviceCMYK();
        ColorPoint in(da.fill.m_color.Get(0), da.fill.m_color.Get(1), da.fill.m_color.Get(2), da.fill.m_color.Get(3));
        ColorPoint out;
        cs.Convert2RGB(in, out);
        for (int i = 0; i < 3; ++i) rgb[i] = out[i];
      } else {
        for (int i = 0; i < 3; ++i) rgb[i] = da.fill.m_color.Get(i);
      }
      for (int i = 0; i < 3; ++i) {
        if (!(std::fabs(rgb[i] - parsed.rgb[i]) < kNumberTolerance)) return false;
      }
    } else {
      // A differing value of any other property has no counterpart in the default appearance.
      return false;
    }
  }
  return true;
}

bool DefaultAppearanceFontEqual(const Annot& a, const Annot& b) {
  SDF::Obj* node = a.GetSDFObj();
  SDF::Obj* da_a = SDF::Obj::IsDict(node) ? acroforms::FindInheritableAttribute(node, "DA") : nullptr;
  SDF::Obj* bd = b.GetSDFObj();
  SDF::Obj* da_b = SDF::Obj::IsDict(bd) ? bd->FindObj("DA") : nullptr;
  if (!SDF::Obj::IsString(da_a) || !SDF::Obj::IsString(da_b)) return false;

  // da_a is a string at this point, so a's object is known to be a dictionary and can be used
  // without a check.
  SDF::SDFDoc* doc = a.GetSDFObj()->GetDoc();
  // Stays null when any link from the trailer to the form's resources is missing or is not a
  // dictionary.
  SDF::Obj* dr = nullptr;
  if (doc && doc->GetTrailer()) {
    SDF::Obj* root = doc->GetTrailer()->FindObj("Root");
    SDF::Obj* form = SDF::Obj::IsDict(root) ? root->FindObj("AcroForm") : nullptr;
    dr = SDF::Obj::IsDict(form) ? form->FindObj("DR") : nullptr;
    if (!SDF::Obj::IsDict(dr)) dr = nullptr;
  }
  ElementBuilderImpl builder;
  DAParser parser(doc);
  // a's DA is interpreted into the builder's graphics state, which then holds the font, while b's
  // DA is only read as text further down.
  parser.Parse(builder, nullptr, da_a, dr);
  const Font font = builder.CurrentGState().GetFont();
  std::string name_a = font.GetImpl() ? font.GetName() : std::string();
  // Without a named font in the graphics state, the name recorded by the parser stands in, and
  // "Helvetica" on b's side is then accepted as well.
  const bool from_record = name_a.empty();
  if (from_record) name_a = parser.GetFontName();

  std::string name_b;
  double size_b = 0;
  if (!ReadDAFont(da_b->GetAsPDFText(), name_b, size_b)) return false;
  if (name_a == name_b || (from_record && name_b == "Helvetica")) return DefaultAppearanceEqual(a, b, size_b);
  return false;
}

std::string ColorToHex(const ColorPoint& colour, const ColorSpace& cs) {
  if (cs.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
  ColorPoint rgb;
  cs.Convert2RGB(colour, rgb);
  // Exactly "#RRGGBB" and the terminating zero.
  char text[8];
  // The cast drops the fraction: 0.5 gives 127.5, then 127, written as 7F.
  auto byte = [](double v) { return static_cast<unsigned>(Clamp01(v) * 255); };
  std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
  return text;
}

}  // namespace PDF
}  // namespace kyv

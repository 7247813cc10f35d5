#include "PDF/Color/AnnotColorCompare.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/Annot.h"
#include "PDF/Annots/AnnotDA.h"
#include "PDF/ColorSpace.h"
#include "SDF/Obj.h"
#include "SDF/ObjEquality.h"

namespace kyv {
namespace PDF {

namespace {

constexpr double kNumberTolerance = 0.006;
constexpr double kColorTolerance = 0.005;

bool DeepEqual(SDF::Obj* a, SDF::Obj* b) {
  if (!a || !b) return !a && !b;
  SDF::EqualityOptions options;
  return a->IsEqual(b, true, &options);
}

double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The array's colour in RGB; false for a size that names no colour model.
bool ArrayToRGB(SDF::Obj* array, double rgb[3]) {
  const int n = array->Size();
  auto num = [&](int i) {
    SDF::Obj* v = array->GetAt(i);
    return SDF::Obj::IsNumber(v) ? v->GetNumber() : 0.0;
  };
  if (n == 1 || n == 4) {
    const ColorSpace cs = n == 1 ? ColorSpace::CreateDeviceGray() : ColorSpace::CreateDeviceCMYK();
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
  if (x->IsString() && y->IsString()) return x->GetAsPDFText() == y->GetAsPDFText();
  return DeepEqual(x, y);
}

}  // namespace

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
  if (cs.GetComponentNum() < 1) return false;
  ColorPoint rgb;
  cs.Convert2RGB(colour, rgb);
  for (int i = 0; i < 3; ++i) {
    if (!(std::fabs(rgb[i] - target[i]) < kNumberTolerance)) return false;
  }
  return true;
}

bool DefaultAppearanceEqual(const Annot& a, const Annot& b, double size) {
  SDF::Obj* bd = b.GetSDFObj();
  if (SDF::Obj::IsDict(bd) && bd->GetDoc()) {
    Annots::ParsedDA pa, pb;
    if (!Annots::ParseAnnotDA(a, pa) || !Annots::ParseAnnotDA(b, pb)) return false;
    if (!(std::fabs(pa.font_size - size) < kNumberTolerance)) return false;
    if (pa.font_name != pb.font_name) return false;
    auto same = [](const GState::ColorSide& x, const GState::ColorSide& y) {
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
      SDF::Obj* only = x ? x : y;
      if (!(only->IsArray() && only->Size() == 0)) return false;
    }
  }
  for (const char* key : {"CA", "RC", "AC"}) {
    if (!TextEntryEqual(a, b, key)) return false;
  }
  return true;
}

std::string ColorToHex(const ColorPoint& colour, const ColorSpace& cs) {
  if (cs.IsNull()) KYV_THROW("mp_impl", "NULL ColorSpace");
  ColorPoint rgb;
  cs.Convert2RGB(colour, rgb);
  char text[8];
  auto byte = [](double v) { return static_cast<unsigned>(Clamp01(v) * 255); };
  std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(rgb[0]), byte(rgb[1]), byte(rgb[2]));
  return text;
}

}  // namespace PDF
}  // namespace kyv

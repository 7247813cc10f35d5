// The annotation property setters: each writes its key into the annotation
// dictionary after checking the handle.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/Annot.h"
#include "PDF/Date.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

}  // namespace

void Annot::SetContents(const std::string& utf8) {
  CheckValid("kyv::PDF::Annot::SetContents");
  if (GetType() == e_Popup) {
    SDF::Obj* parent = mp_obj->FindObj("Parent");
    if (Present(parent) && parent->IsDict()) {
      Annot(parent).SetContents(utf8);
      return;
    }
  }
  mp_obj->PutText("Contents", UString(utf8, TextEncoding::kUTF8));
}

void Annot::SetDate(Date& date) {
  CheckValid("kyv::PDF::Annot::SetDate");
  SDF::Obj* old = mp_obj->FindObj("M");
  const bool had = Present(old) && old->IsString();
  const std::string before = had ? old->GetAsPDFText() : std::string();
  SDF::Obj* str = mp_obj->PutString("M", "");
  date.Update(str);
  if (!had) return;
  if (str->GetAsPDFText() == before) {
    SDF::Obj* version = mp_obj->FindObj("__kyvVersion");
    double v = Present(version) && version->IsNumber() ? version->GetNumber() : 0;
    if (!std::isfinite(v) || std::fabs(v) > 1e9) v = 0;
    mp_obj->PutNumber("__kyvVersion", std::trunc(v) + 1);
  } else if (mp_obj->FindObj("__kyvVersion")) {
    mp_obj->Erase("__kyvVersion");
  }
}

void Annot::SetFlag(Int32 flag, bool on) {
  CheckValid("kyv::PDF::Annot::SetFlag");
  if (static_cast<UInt32>(flag) > static_cast<UInt32>(e_locked_contents))
    throw Common::Exception("flag>=e_invisible && flag<=e_locked_contents", __LINE__, __FILE__,
                            "kyv::PDF::Annot::SetFlag", "Enum value out of range", 0);
  SDF::Obj* f = Entry("F");
  double v = f && f->IsNumber() ? f->GetNumber() : 0;
  // Flag words outside 32 bits are no flags a file can mean.
  const UInt32 current = std::isfinite(v) && std::fabs(v) < 4294967296.0
                             ? static_cast<UInt32>(static_cast<Int64>(v))
                             : 0;
  const UInt32 bit = 1u << flag;
  mp_obj->PutNumber("F", static_cast<double>(on ? current | bit : current & ~bit));
}

void Annot::SetColor(const Color& color, Int32 count) {
  CheckValid("kyv::PDF::Annot::SetColor");
  const char* key = GetType() == e_Redact ? "OC" : "C";
  if (count <= 0) {
    mp_obj->Erase(key);
    return;
  }
  count = std::min<Int32>(count, 4);
  SDF::Obj* arr = mp_obj->PutArray(key);
  for (Int32 i = 0; i < count; ++i) arr->PushBackNumber(color.c[i]);
}

void Annot::SetFillOpacity(double value) {
  CheckValid("kyv::PDF::Annot::SetFillOpacity");
  mp_obj->PutNumber("ca", value);
}

void Annot::SetStrokeOpacity(double value) {
  CheckValid("kyv::PDF::Annot::SetStrokeOpacity");
  mp_obj->PutNumber("CA", value);
}

void Annot::SetRotation(double angle) {
  CheckValid("kyv::PDF::Annot::SetRotation");
  const bool zero = std::fabs(angle) < 1e-9;
  const Type t = GetType();
  if (t == e_Widget || t == e_Screen) {
    SDF::Obj* mk = mp_obj->FindObj("MK");
    if (zero) {
      if (Present(mk) && mk->IsDict()) mk->Erase("R");
      return;
    }
    if (!Present(mk) || !mk->IsDict()) mk = mp_obj->PutDict("MK");
    mk->PutNumber("R", angle);
    return;
  }
  if (zero)
    mp_obj->Erase("Rotate");
  else
    mp_obj->PutNumber("Rotate", angle);
}

void Annot::SetBorderStyle(const BorderStyle& style, bool old_style_only) {
  CheckValid("kyv::PDF::Annot::SetBorderStyle");
  SDF::Obj* border = mp_obj->PutArray("Border");
  border->PushBackNumber(style.hr);
  border->PushBackNumber(style.vr);
  border->PushBackNumber(style.width);
  if (!style.dash.empty()) {
    SDF::Obj* dash = border->PushBackArray();
    for (double d : style.dash) dash->PushBackNumber(d);
  }
  if (old_style_only) return;
  static const char* const kLetters[] = {"S", "D", "B", "I", "U"};
  const Int32 code = style.style;
  SDF::Obj* bs = mp_obj->PutDict("BS");
  bs->PutName("Type", "Border");
  bs->PutNumber("W", style.width);
  bs->PutName("S", code >= 0 && code <= 4 ? kLetters[code] : "S");
  if (!style.dash.empty()) {
    SDF::Obj* d = bs->PutArray("D");
    for (double v : style.dash) d->PushBackNumber(v);
  }
}

void Annot::SetContentRect(const Rect& inner) {
  Rect r = GetRect();
  Rect c = inner;
  c.Normalize();
  const bool inside = r.x1 <= c.x1 && c.x1 <= r.x2 && r.y1 <= c.y1 && c.y1 <= r.y2 && r.x1 <= c.x2 &&
                      c.x2 <= r.x2 && r.y1 <= c.y2 && c.y2 <= r.y2;
  if (!inside) {
    r.Union(c);
    SetRect(r);
  }
  mp_obj->PutRect("RD", c.x1 - r.x1, c.y1 - r.y1, r.x2 - c.x2, r.y2 - c.y2);
}

void Annot::IncludePoint(double x, double y) {
  CheckValid("kyv::PDF::Annot::IncludePoint");
  Rect r = GetRect();
  if (!HasValidRect()) r = Rect(x, y, x, y);
  r.IncludePoint(x, y);
  SetRect(r);
}

}  // namespace PDF
}  // namespace kyv

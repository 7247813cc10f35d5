// The annotation property setters: each writes its key into the annotation
// dictionary after checking the handle.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/Annot.h"
#include "PDF/Date.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// A reference to a freed object counts as missing, just like a null pointer, so callers can
// replace the entry instead of reading it.
bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

}  // namespace

void Annot::SetContents(const std::string& utf8) {
  CheckValid("kyv::PDF::Annot::SetContents");
  // The text shown by a popup belongs to its parent annotation, so it is written there. A popup
  // without a usable parent dictionary falls through and stores the text itself.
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
  // The old date text must be read before PutString replaces the entry, since the comparison below
  // needs both.
  SDF::Obj* old = mp_obj->FindObj("M");
  const bool had = Present(old) && old->IsString();
  const std::string before = had ? old->GetAsPDFText() : std::string();
  SDF::Obj* str = mp_obj->PutString("M", "");
  date.Update(str);
  if (!had) return;
  // Two changes can carry the same date text. The counter then tells them apart: a missing counter
  // becomes 1, the next equal stamp makes it 2, and a different stamp removes it again.
  if (str->GetAsPDFText() == before) {
    SDF::Obj* version = mp_obj->FindObj("__kyvVersion");
    double v = Present(version) && version->IsNumber() ? version->GetNumber() : 0;
    // A counter that is not finite or is beyond a thousand million restarts from zero, so adding 1
    // stays exact.
    if (!std::isfinite(v) || std::fabs(v) > 1e9) v = 0;
    mp_obj->PutNumber("__kyvVersion", std::trunc(v) + 1);
  } else if (mp_obj->FindObj("__kyvVersion")) {
    mp_obj->Erase("__kyvVersion");
  }
}

void Annot::SetFlag(Int32 flag, bool on) {
  CheckValid("kyv::PDF::Annot::SetFlag");
  // The unsigned casts let one test reject both ends of the range: -1 turns into 4294967295 and
  // fails the upper bound.
  if (static_cast<UInt32>(flag) > static_cast<UInt32>(e_locked_contents))
    throw Common::Exception("flag>=e_invisible && flag<=e_locked_contents", __LINE__, __FILE__,
                            "kyv::PDF::Annot::SetFlag", "Enum value out of range", 0);
  SDF::Obj* f = Entry("F");
  double v = f && f->IsNumber() ? f->GetNumber() : 0;
  // Flag words outside 32 bits are no flags a file can mean.
  const UInt32 current = std::isfinite(v) && std::fabs(v) < 4294967296.0
                             ? static_cast<UInt32>(static_cast<Int64>(v))
                             : 0;
  // The flag argument is a bit position, not a mask: position 2 gives bit 4, so a word of 1
  // becomes 5 when switched on and returns to 1 when switched off.
  const UInt32 bit = 1u << flag;
  mp_obj->PutNumber("F", static_cast<double>(on ? current | bit : current & ~bit));
}

void Annot::SetColor(const Color& color, Int32 count) {
  CheckValid("kyv::PDF::Annot::SetColor");
  const char* key = GetType() == e_Redact ? "OC" : "C";
  // No components means no colour, and the entry is removed rather than left as an empty array.
  // Counts above four are cut to four.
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

void Annot::SetOpacity(double value) {
  SetStrokeOpacity(value);
  SetFillOpacity(value);
}

Annot Annot::Create(SDF::SDFDoc& doc, Type type, const Rect& rect) {
  const char* name = GetTypeName(type);
  if (!name || type == e_Unknown) KYV_THROW("type>=e_Text && type<e_Unknown", "Bad params");
  SDF::Obj* a = doc.CreateIndirectDict();
  if (!a || (a->IsIndirect() && a->IsFree())) {
    throw Common::Exception("a&&(!a->IsFree())", __LINE__, __FILE__, "kyv::PDF::Annot::Create", "", 0);
  }
  a->PutName("Type", "Annot");
  a->PutName("Subtype", name);
  Annot annot(a);
  Rect r = rect;
  r.Normalize();
  annot.SetRect(r);
  annot.SetFlag(e_print, true);
  Date now;
  // SetDate has to come before the creation date, which is cloned from the M entry it writes.
  annot.SetDate(now);
  // Markup annotations were created at the same instant.
  if (annot.IsMarkup()) a->PutClone("CreationDate", a->FindObj("M"));
  return annot;
}

void Annot::SetRotation(double angle) {
  CheckValid("kyv::PDF::Annot::SetRotation");
  // An angle this close to zero removes the entry, as a missing one already means unrotated. For
  // widgets and screens, whose angle sits in MK, no empty MK is created just to reset it.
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
  // Border has been written by now in either case; BS repeats width, dash and style for readers
  // that prefer it, and is left untouched when the caller wants the old form.
  if (old_style_only) return;
  static const char* const kLetters[] = {"S", "D", "B", "I", "U"};
  const Int32 code = style.style;
  SDF::Obj* bs = mp_obj->PutDict("BS");
  bs->PutName("Type", "Border");
  bs->PutNumber("W", style.width);
  // A style code outside the letter table is stored as S, solid.
  bs->PutName("S", code >= 0 && code <= 4 ? kLetters[code] : "S");
  if (!style.dash.empty()) {
    SDF::Obj* d = bs->PutArray("D");
    for (double v : style.dash) d->PushBackNumber(v);
  }
}

// RD holds the distances from Rect to the inner rectangle: left, bottom, right, top. Rect 0 0 100
// 50 with inner 10 5 90 45 gives 10 5 10 5. An inner rectangle reaching outside first enlarges
// Rect, which keeps the distances from going negative.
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
  // Without a usable rectangle the point itself becomes the start, so that stale corners do not
  // stretch the result.
  if (!HasValidRect()) r = Rect(x, y, x, y);
  r.IncludePoint(x, y);
  SetRect(r);
}

namespace {

// The points of a flat number array, pair by pair.
std::vector<double> NumbersOf(SDF::Obj* arr) {
  std::vector<double> out;
  if (!arr || !arr->IsArray()) return out;
  for (int i = 0; i < arr->Size(); ++i) {
    SDF::Obj* e = arr->GetAt(i);
    // An unusable element becomes 0 instead of being dropped; dropping it would shift each later x
    // into a y place.
    out.push_back(e && e->IsNumber() && std::isfinite(e->GetNumber()) ? e->GetNumber() : 0);
  }
  return out;
}

void PutNumbers(SDF::Obj* dict, const char* key, const std::vector<double>& v) {
  SDF::Obj* arr = dict->PutArray(key);
  for (double x : v) arr->PushBackNumber(x);
}

// Scales and moves a point from one rectangle to the other. From 0 0 10 10 to 20 20 40 30 the
// point 5,5 becomes 30,25. Map divides by the size of the old rectangle, so check ok before
// calling it.
struct RectMap {
  Rect from, to;
  bool ok = false;
  void Map(double& x, double& y) const {
    x = (x - from.x1) * to.Width() / from.Width() + to.x1;
    y = (y - from.y1) * to.Height() / from.Height() + to.y1;
  }
};

RectMap MakeMap(const Rect& from, const Rect& to) {
  RectMap m{from, to, false};
  // An old rectangle without area gives no mapping: the points stay.
  m.ok = from.Width() > 1e-9 && from.Height() > 1e-9 && std::isfinite(from.Width()) &&
         std::isfinite(from.Height()) && std::isfinite(to.Width()) && std::isfinite(to.Height());
  return m;
}

}  // namespace

// Moves an annotation and the geometry that belongs to its subtype along with it. The old
// rectangle and the inner one are read up front because SetRect changes what they are derived
// from.
void Annot::ChangeRect(const Rect& rect) {
  CheckValid("kyv::PDF::Annot::ChangeRect");
  const Type type = GetType();
  Rect old = GetRect();
  Rect n = rect;
  n.Normalize();
  const Rect content = GetInnerRect();

  // Moves both rectangles in by half the border width, so that the path is mapped rather than the
  // outer edge of its stroke: width 2 turns 0 0 12 12 into 1 1 11 11. When the new rectangle is
  // too small for the border, the border width is set to zero in the annotation too.
  auto width_limited = [&](Rect& from, Rect& to) {
    BorderStyle bs = GetBorderStyle();
    double w = std::isfinite(bs.width) ? bs.width : 0;
    if (to.Width() > w && w < to.Height()) {
      to.Inflate(-w / 2);
    } else if (w != 0) {
      bs.width = 0;
      w = 0;
      SetBorderStyle(bs);
    }
    if (from.Width() > w && w < from.Height()) from.Inflate(-w / 2);
  };

  switch (type) {
    case e_Link: {
      SDF::Obj* quads = mp_obj->FindObj("QuadPoints");
      if (quads) {
        Rect from = old, to = n;
        width_limited(from, to);
        const RectMap m = MakeMap(from, to);
        std::vector<double> v = NumbersOf(quads);
        if (m.ok) {
          for (size_t i = 0; i + 1 < v.size(); i += 2) m.Map(v[i], v[i + 1]);
          PutNumbers(mp_obj, "QuadPoints", v);
        }
      }
      SetRect(rect);
      return;
    }
    case e_Polygon:
    case e_Polyline: {
      std::vector<double> v = NumbersOf(mp_obj->FindObj("Vertices"));
      if (v.size() < 2) return;
      SetRect(rect);
      Rect from = old, to = n;
      width_limited(from, to);
      const RectMap m = MakeMap(from, to);
      if (!m.ok) return;
      for (size_t i = 0; i + 1 < v.size(); i += 2) {
        m.Map(v[i], v[i + 1]);
        // SetRect ran first; each mapped vertex can then only widen the new rectangle, never be
        // left outside it.
        IncludePoint(v[i], v[i + 1]);
      }
      PutNumbers(mp_obj, "Vertices", v);
      return;
    }
    case e_Ink: {
      SetRect(rect);
      Rect from = old, to = n;
      width_limited(from, to);
      const RectMap m = MakeMap(from, to);
      SDF::Obj* list = mp_obj->FindObj("InkList");
      if (!m.ok || !list || !list->IsArray()) return;
      for (int i = 0; i < list->Size(); ++i) {
        SDF::Obj* path = list->GetAt(i);
        if (!path || !path->IsArray()) continue;
        std::vector<double> v = NumbersOf(path);
        for (size_t k = 0; k + 1 < v.size(); k += 2) m.Map(v[k], v[k + 1]);
        // The new path goes in front of the old one, which moves to i + 1 and is erased there, so
        // the list keeps its length and order.
        SDF::Obj* fresh = list->InsertArray(i);
        for (double x : v) fresh->PushBackNumber(x);
        list->EraseAt(i + 1);
        for (size_t k = 0; k + 1 < v.size(); k += 2) IncludePoint(v[k], v[k + 1]);
      }
      return;
    }
    case e_Line: {
      SetRect(rect);
      std::vector<double> v = NumbersOf(mp_obj->FindObj("L"));
      const RectMap m = MakeMap(old, n);
      if (v.size() < 4 || !m.ok) return;
      m.Map(v[0], v[1]);
      m.Map(v[2], v[3]);
      PutNumbers(mp_obj, "L", std::vector<double>(v.begin(), v.begin() + 4));
      IncludePoint(v[0], v[1]);
      IncludePoint(v[2], v[3]);
      return;
    }
    case e_Highlight:
    case e_Underline:
    case e_StrikeOut:
    case e_Squiggly: {
      std::vector<double> v = NumbersOf(mp_obj->FindObj("QuadPoints"));
      // Without one full quad the old rectangle serves as the quad, in the order top left, top
      // right, bottom left, bottom right.
      if (v.size() < 8) v = {old.x1, old.y2, old.x2, old.y2, old.x1, old.y1, old.x2, old.y1};
      // Numbers after the last full quad are dropped: 19 become 16.
      v.resize(v.size() / 8 * 8);
      SetRect(rect);
      const RectMap m = MakeMap(old, n);
      if (!m.ok) return;
      for (size_t i = 0; i + 1 < v.size(); i += 2) m.Map(v[i], v[i + 1]);
      PutNumbers(mp_obj, "QuadPoints", v);
      for (size_t i = 0; i + 1 < v.size(); i += 2) IncludePoint(v[i], v[i + 1]);
      return;
    }
    default:
      break;
  }
  SetRect(rect);
  // These subtypes have an inner rectangle that must scale with the outer one. With old 0 0 100
  // 100, inner 10 10 90 90 and new 0 0 200 100 the inner becomes 20 10 180 90 and RD 20 10 20 10.
  // SetRect must already have run, because SetContentRect measures against the current Rect.
  if (type == e_FreeText || type == e_Square || type == e_Circle || type == e_Caret) {
    const RectMap m = MakeMap(old, n);
    if (!m.ok) return;
    double x1 = content.x1, y1 = content.y1, x2 = content.x2, y2 = content.y2;
    m.Map(x1, y1);
    m.Map(x2, y2);
    SetContentRect(Rect(x1, y1, x2, y2));
  }
}

}  // namespace PDF
}  // namespace kyv

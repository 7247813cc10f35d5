/*
 * Reads typed values out of an annotation dictionary afresh on each call, so a change to the
 * dictionary shows in the next answer. A getter first passes CheckValid, directly or through
 * another getter, and then looks keys up with Entry, which uses the object unchecked and so must
 * not run before it. Present hides freed objects, and Num and ReadColor turn missing or malformed
 * values into defaults. GetType steers several getters, because the key for a colour, a rotation
 * or a text depends on the annotation type.
 */
#include "PDF/Annot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "Common/Exception.h"
#include "SDF/CoreTables.h"
#include "SDF/Name.h"
#include "SDF/NameEnumTable.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

// A freed indirect object counts as absent, so a reference to a deleted object reads like a
// missing entry.
bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

double Num(const SDF::Obj* o, double fallback) {
  return Present(o) && o->IsNumber() ? o->GetNumber() : fallback;
}

Annot::Color ReadColor(const SDF::Obj* arr) {
  Annot::Color color;
  if (!Present(arr) || !arr->IsArray()) return color;
  const int n = arr->Size();
  // `count` is the array's length, while at most four components are stored. A component that is
  // not a number becomes 0 and keeps its place.
  color.count = n;
  for (int i = 0; i < n && i < 4; ++i) color.c[i] = Num(arr->GetAt(i), 0);
  return color;
}

}  // namespace

bool Annot::IsValid() const { return Present(mp_obj) && mp_obj->IsDict(); }

// `function` names the public accessor, so the exception reports that and not this helper.
void Annot::CheckValid(const char* function) const {
  if (!IsValid())
    throw Common::Exception("this->IsValid()", __LINE__, __FILE__, function,
                            "Operation on invalid object", 0);
}

SDF::Obj* Annot::Entry(const char* key) const {
  SDF::Obj* o = mp_obj->FindObj(key);
  return Present(o) ? o : nullptr;
}

const char* Annot::GetTypeName(Int32 type) {
  if (type < 0 || type > e_Unknown) return nullptr;
  return SDF::CoreTables::AnnotTypes().GetName(type);
}

Annot::Type Annot::GetType() const {
  CheckValid("kyv::PDF::Annot::GetType");
  SDF::Obj* st = Entry("Subtype");
  if (!st || !st->IsName()) return e_Unknown;
  return static_cast<Type>(SDF::CoreTables::AnnotTypes().GetValue(st->GetName()));
}

bool Annot::IsMarkup() const {
  // Markup is whatever is not listed, so a type added to the enum counts as markup until it gets a
  // case here.
  switch (GetType()) {
    case e_Link:
    case e_Popup:
    case e_Movie:
    case e_Widget:
    case e_Screen:
    case e_Watermark:
    case e_3D:
    case e_RichMedia:
    case e_Unknown:
      return false;
    default:
      return true;
  }
}

bool Annot::HasValidRect() const {
  CheckValid("kyv::PDF::Annot::HasValidRect");
  SDF::Obj* r = Entry("Rect");
  // Looks at the array and its length, not at its elements, so a true answer does not promise four
  // numbers.
  return r && r->IsArray() && r->Size() >= 4;
}

Rect Annot::GetUnnormalizedRect() const {
  CheckValid("kyv::PDF::Annot::GetUnnormalizedRect");
  SDF::Obj* r = Entry("Rect");
  // One bad element rejects the whole rectangle; a partly read one is never returned.
  if (!r || !r->IsArray() || r->Size() != 4) return Rect(-1, -1, -1, -1);
  double v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* e = r->GetAt(i);
    if (!Present(e) || !e->IsNumber()) return Rect(-1, -1, -1, -1);
    v[i] = e->GetNumber();
  }
  return Rect(v[0], v[1], v[2], v[3]);
}

Rect Annot::GetRect() const {
  // The validity check happens inside GetUnnormalizedRect. Its (-1,-1,-1,-1) fallback has equal
  // corners and comes through normalising unchanged.
  Rect r = GetUnnormalizedRect();
  r.Normalize();
  return r;
}

Rect Annot::GetInnerRect() const {
  Rect r = GetRect();
  SDF::Obj* rd = Entry("RD");
  if (rd && rd->IsArray() && rd->Size() == 4) {
    double v[4];
    for (int i = 0; i < 4; ++i) {
      SDF::Obj* e = rd->GetAt(i);
      // A single margin that is not a number drops all four, and the full rectangle is returned.
      if (!Present(e) || !e->IsNumber()) return r;
      v[i] = e->GetNumber();
    }
    // The margins run left, bottom, right, top: a rectangle 0 0 100 50 with RD 5 5 10 10 gives 5 5
    // 90 40. Margins wider than the rectangle would cross its corners, hence the second Normalize.
    r = Rect(r.x1 + v[0], r.y1 + v[1], r.x2 - v[2], r.y2 - v[3]);
    r.Normalize();
  }
  return r;
}

double Annot::GetRotationInternal() const {
  CheckValid("kyv::PDF::Annot::GetRotationInternal");
  const Type t = GetType();
  // Widgets and screens keep their angle in R of the MK dictionary; the other types use Rotate.
  if (t == e_Widget || t == e_Screen) {
    SDF::Obj* mk = Entry("MK");
    if (!mk || !mk->IsDict()) return 0;
    return Num(mk->FindObj("R"), 0);
  }
  return Num(Entry("Rotate"), 0);
}

Int32 Annot::GetRotation() const {
  const double r = std::nearbyint(GetRotationInternal());
  // The bound comes before the cast, since a double that does not fit Int32 must not be converted;
  // the negated form also catches NaN.
  if (!(std::fabs(r) < 1e9)) return 0;
  const Int32 q = static_cast<Int32>(r);
  // Only quarter turns pass: 89.6 rounds to 90 and is kept, 45 gives 0. The value is not reduced
  // to one turn, so -90 and 450 come back as they are.
  return q % 90 == 0 ? q : 0;
}

bool Annot::GetFlag(Int32 flag) const {
  CheckValid("kyv::PDF::Annot::GetFlag");
  if (flag < e_invisible || flag > e_locked_contents)
    throw Common::Exception("flag>=e_invisible && flag<=e_locked_contents", __LINE__, __FILE__,
                            "kyv::PDF::Annot::GetFlag", "Enum value out of range", 0);
  const double f = Num(Entry("F"), 0);
  // Values of 2^32 and beyond, and NaN, read as no flags, which keeps the cast to Int64 defined.
  if (!(std::fabs(f) < 4294967296.0)) return false;
  const Int64 bits = static_cast<Int64>(f);
  // `flag` is a bit position, not a mask: F = 4 has bit 2 set, so e_print is true and e_hidden,
  // bit 1, is false.
  return (bits >> flag) & 1;
}

Annot::Color Annot::GetColor() const {
  CheckValid("kyv::PDF::Annot::GetColor");
  if (GetType() == e_Redact) {
    SDF::Obj* oc = Entry("OC");
    // A Redact annotation whose OC is not an array falls back to C, like the other types.
    if (oc && oc->IsArray()) return ReadColor(oc);
  }
  return ReadColor(Entry("C"));
}

Annot::Color Annot::GetColorAsRGB() const {
  Color in = GetColor();
  Color out;
  if (in.count == 0) return out;
  out.count = 3;
  if (in.count == 1) {
    // One component is a grey level, repeated for red, green and blue.
    out.c[0] = out.c[1] = out.c[2] = in.c[0];
  } else if (in.count == 3) {
    std::copy(in.c, in.c + 3, out.c);
  } else {
    // Each ink is combined with black as (1 - ink) * (1 - black): 0.2 and 0.5 give 0.8 * 0.5 =
    // 0.4. Capping at 1 keeps either factor from going negative.
    for (int i = 0; i < 3; ++i) out.c[i] = (1 - std::min(1.0, in.c[i])) * (1 - std::min(1.0, in.c[3]));
  }
  return out;
}

Annot::Color Annot::GetInteriorColor() const {
  CheckValid("kyv::PDF::Annots::Markup::GetInteriorColor");
  if (GetType() == e_Redact) {
    SDF::Obj* afc = Entry("AFC");
    if (afc && afc->IsArray()) return ReadColor(afc);
  }
  return ReadColor(Entry("IC"));
}

double Annot::GetStrokeOpacity() const {
  CheckValid("kyv::PDF::Annot::GetStrokeOpacity");
  // Missing or non-numeric CA means fully opaque.
  return std::clamp(Num(Entry("CA"), 1), 0.0, 1.0);
}

double Annot::GetFillOpacity() const {
  CheckValid("kyv::PDF::Annot::GetFillOpacity");
  SDF::Obj* ca = Entry("ca");
  if (ca && ca->IsNumber()) return std::clamp(ca->GetNumber(), 0.0, 1.0);
  // Without a numeric ca the fill follows the stroke: CA 0.4 alone gives 0.4 for both.
  return GetStrokeOpacity();
}

Annot::BorderStyle Annot::GetBorderStyle() const {
  CheckValid("kyv::PDF::Annot::GetBorderStyle");
  BorderStyle bs;
  SDF::Obj* border = Entry("Border");
  if (border && !border->IsArray()) border = nullptr;
  if (border) {
    // The corner radii come from Border even when BS supplies the rest, so this runs before BS is
    // looked at.
    if (border->Size() > 0) bs.hr = Num(border->GetAt(0), 0);
    if (border->Size() > 1) bs.vr = Num(border->GetAt(1), 0);
  }
  SDF::Obj* d = Entry("BS");
  if (d && d->IsDict()) {
    bs.kind = 1;
    // With BS present the width and dashes of Border are ignored; a BS without W keeps the default
    // width of 1.
    bs.width = Num(d->FindObj("W"), bs.width);
    SDF::Obj* dash = d->FindObj("D");
    if (Present(dash) && dash->IsArray()) {
      for (int i = 0; i < dash->Size(); ++i) {
        SDF::Obj* e = dash->GetAt(i);
        if (Present(e) && e->IsNumber()) bs.dash.push_back(e->GetNumber());
      }
    }
    SDF::Obj* s = d->FindObj("S");
    if (Present(s) && s->IsName()) {
      const char* n = s->GetName();
      if (!std::strcmp(n, "D")) bs.style = BorderStyle::e_dashed;
      else if (!std::strcmp(n, "B")) bs.style = BorderStyle::e_beveled;
      else if (!std::strcmp(n, "I")) bs.style = BorderStyle::e_inset;
      else if (!std::strcmp(n, "U")) bs.style = BorderStyle::e_underline;
    }
  } else if (border) {
    if (border->Size() > 2) bs.width = Num(border->GetAt(2), bs.width);
    if (border->Size() > 3) {
      SDF::Obj* dash = border->GetAt(3);
      if (Present(dash) && dash->IsArray()) {
        bool positive = false;
        for (int i = 0; i < dash->Size(); ++i) {
          const double v = Num(dash->GetAt(i), 0);
          if (v > 0) {
            // Only positive lengths are kept: a fourth element [3 0] gives the single dash 3.
            bs.dash.push_back(v);
            positive = true;
          }
        }
        // A dash array with elements but no positive one sets the width to 0, while an empty array
        // leaves the width alone and the line undashed.
        if (dash->Size() > 0 && !positive) bs.width = 0;
      } else {
        bs.width = 0;
      }
    }
  }
  // A negative or non-finite width would turn the stroker inside out.
  if (!(bs.width >= 0) || bs.width > 1e6) bs.width = 0;
  return bs;
}

std::string Annot::GetContents() const {
  CheckValid("kyv::PDF::Annot::GetContents");
  if (GetType() == e_Popup) {
    Annot parent(Entry("Parent"));
    // A popup shows its parent's text. The tests stop a popup that names itself or another popup
    // as parent, so the call goes at most one level deep; such a popup uses its own entries.
    if (parent.IsValid() && parent.GetSDFObj() != mp_obj && parent.GetType() != e_Popup)
      return parent.GetContents();
  }
  SDF::Obj* c = Entry("Contents");
  if (c && c->IsString()) return c->GetAsPDFText();
  SDF::Obj* rc = Entry("RC");
  if (rc && rc->IsString()) {
    const std::string rich = rc->GetAsPDFText();
    std::string out;
    size_t start = 0;
    // Strips the tags from rich text by cutting at each '>' and keeping what precedes the first
    // '<' of the piece. "<p>Hi</p>" splits into "<p", "Hi</p" and an empty rest, leaving "Hi".
    // Character entities are not decoded.
    while (start <= rich.size()) {
      size_t gt = rich.find('>', start);
      const std::string piece = rich.substr(start, gt == std::string::npos ? std::string::npos : gt - start);
      out += piece.substr(0, piece.find('<'));
      if (gt == std::string::npos) break;
      start = gt + 1;
    }
    return out;
  }
  return std::string();
}

SDF::Obj* Annot::GetOptionalContent() const {
  CheckValid("kyv::PDF::Annot::GetOptionalContent");
  // Returned whatever its kind, so for Redact this can be the same array that GetColor reads as a
  // colour.
  return Entry("OC");
}

const char* Annot::GetActiveAppearanceState() const {
  CheckValid("kyv::PDF::Annot::GetActiveAppearanceState");
  SDF::Obj* as = Entry("AS");
  return as && as->IsName() ? as->GetName() : nullptr;
}

SDF::Obj* Annot::GetAppearance(AppearanceType type, const char* state) const {
  CheckValid("kyv::PDF::Annot::GetAppearance");
  SDF::Obj* ap = Entry("AP");
  if (!ap || !ap->IsDict()) return nullptr;
  const char* key = type == e_normal ? "N" : type == e_rollover ? "R" : "D";
  SDF::Obj* entry = ap->FindObj(key);
  if (!Present(entry)) return nullptr;
  // Streams are excluded explicitly: here a plain dictionary maps state names to appearances,
  // while a stream is itself the appearance.
  if (entry->IsDict() && !entry->IsStream()) {
    if (state) {
      SDF::Obj* s = entry->FindObj(state);
      // An explicitly requested state that is missing gives null, with no fallback to another
      // state.
      return Present(s) ? s : nullptr;
    }
    const char* shown = GetActiveAppearanceState();
    if (!shown) {
      // The size test must precede the next line, which dereferences the first entry; with no AS
      // name that entry stands in for the active state.
      if (entry->Size() == 0) return nullptr;
      SDF::Obj* first = entry->DictBegin()->second;
      return Present(first) ? first : nullptr;
    }
    SDF::Obj* s = entry->FindObj(shown);
    return Present(s) ? s : nullptr;
  }
  // A lone appearance has no states, so asking for one by name gives null.
  return state ? nullptr : entry;
}

std::vector<std::string> Annot::GetAppearanceStateList(AppearanceType type) const {
  CheckValid("kyv::PDF::Annot::GetAppearanceStateList");
  std::vector<std::string> out;
  SDF::Obj* ap = Entry("AP");
  if (!ap || !ap->IsDict()) return out;
  SDF::Obj* entry = ap->FindObj(type == e_normal ? "N" : type == e_rollover ? "R" : "D");
  if (!Present(entry) || !entry->IsDict() || entry->IsStream()) return out;
  for (auto it = entry->DictBegin(); it != entry->DictEnd(); ++it) {
    const char* name = it->first->GetName();
    if (!name) continue;
    if (Present(it->second) && it->second->IsStream()) out.emplace_back(name);
    else if (!strcasecmp(name, "Off")) out.emplace_back(name);
  }
  return out;
}

}  // namespace PDF
}  // namespace kyv

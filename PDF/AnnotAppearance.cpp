// The appearance side of the annotation handle: the refresh driver, the
// rectangle protocol of scratch targets, storing appearances, their form
// entries and their rotation.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "Common/Exception.h"
#include "Common/JsonReader.h"
#include "Common/JsonSerializer.h"
#include "Common/UString.h"
#include "PDF/Annot.h"
#include "PDF/Annots/AnnotsUtil.h"
#include "SDF/Name.h"
#include "PDF/Annots/FreeText.h"
#include "PDF/Annots/Line.h"
#include "PDF/Annots/Link.h"
#include "PDF/Annots/PolyLine.h"
#include "PDF/Annots/RubberStamp.h"
#include "PDF/Annots/Widget.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

bool ReadRect(SDF::Obj* arr, Rect& out) {
  if (!Present(arr) || !arr->IsArray() || arr->Size() < 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    SDF::Obj* e = arr->GetAt(i);
    if (!Present(e) || !e->IsNumber() || !std::isfinite(e->GetNumber())) return false;
    v[i] = e->GetNumber();
  }
  out = Rect(v[0], v[1], v[2], v[3]);
  return true;
}

Common::Matrix2D ReadMatrix(SDF::Obj* arr) {
  if (!Present(arr) || !arr->IsArray() || arr->Size() < 6) return Common::Matrix2D();
  double v[6];
  for (int i = 0; i < 6; ++i) {
    SDF::Obj* e = arr->GetAt(i);
    if (!Present(e) || !e->IsNumber() || !std::isfinite(e->GetNumber())) return Common::Matrix2D();
    v[i] = e->GetNumber();
  }
  return Common::Matrix2D(v[0], v[1], v[2], v[3], v[4], v[5]);
}

bool IsScratch(const Annot& annot, SDF::Obj* target) {
  return target && target->GetDoc() != annot.GetSDFObj()->GetDoc();
}

Common::Matrix2D Translation(double x, double y) { return Common::Matrix2D(1, 0, 0, 1, x, y); }

}  // namespace

std::unique_ptr<Annot> Annot::CreateTypedAnnot(SDF::Obj* dict) {
  Annot plain(dict);
  if (!plain.IsValid()) return nullptr;
  SDF::Obj* subtype = dict->FindObj("Subtype");
  if (!Present(subtype) || !subtype->IsName()) return nullptr;
  switch (plain.GetType()) {
    case e_Widget:
      return std::make_unique<Annots::Widget>(dict);
    case e_Line:
      return std::make_unique<Annots::Line>(dict);
    case e_Stamp:
      return std::make_unique<Annots::RubberStamp>(dict);
    case e_FreeText:
      return std::make_unique<Annots::FreeText>(dict);
    case e_Polygon:
    case e_Polyline:
      return std::make_unique<Annots::PolyLine>(dict);
    case e_Ink:
      return std::make_unique<Annots::Ink>(dict);
    case e_Link:
      return std::make_unique<Annots::Link>(dict);
    default:
      return std::make_unique<Annot>(dict);
  }
}

SDF::SDFDoc* Annot::GetTargetDoc(SDF::Obj* target) const {
  if (target && target->GetDoc()) return target->GetDoc();
  return mp_obj ? mp_obj->GetDoc() : nullptr;
}

Rect Annot::GetAppearanceRect(SDF::Obj* target) const {
  if (IsScratch(*this, target)) {
    Rect r;
    if (ReadRect(target->FindObj("AnnotBBox"), r)) return r;
  }
  return GetRect();
}

void Annot::SetRect(const Rect& rect) {
  CheckValid("kyv::PDF::Annot::SetRect");
  mp_obj->PutRect("Rect", rect.x1, rect.y1, rect.x2, rect.y2);
}

void Annot::SetAppearanceRect(const Rect& rect, SDF::Obj* target) {
  CheckValid("kyv::PDF::Annot::SetAppearanceRect");
  if (IsScratch(*this, target)) {
    if (!Rect::ApproxEquals(rect, GetRect()))
      target->PutRect("AnnotBBox", rect.x1, rect.y1, rect.x2, rect.y2);
    return;
  }
  SetRect(rect);
}

void Annot::SetAppearance(SDF::Obj* stream, AppearanceType type, const char* state) {
  CheckValid("kyv::PDF::Annot::SetAppearance");
  static const char* const kKeys[] = {"N", "R", "D"};
  const char* key = kKeys[type >= e_normal && type <= e_down ? type : 0];
  SDF::Obj* ap = mp_obj->FindObj("AP");
  if (!Present(ap) || !ap->IsDict()) ap = mp_obj->PutDict("AP");
  if (!state) {
    ap->Put(key, stream);
    return;
  }
  SDF::Obj* states = ap->FindObj(key);
  if (!Present(states)) states = ap->PutDict(key);
  // An entry that is a single stream is replaced, not turned into states.
  if (!states->IsDict() || states->IsStream()) {
    ap->Put(key, stream);
    return;
  }
  states->Put(state, stream);
}

void Annot::AddDefaultApp(SDF::Obj* stream, const Rect& bbox) {
  if (!SDF::Obj::IsStream(stream)) return;
  stream->PutName("Type", "XObject");
  stream->PutNumber("FormType", 1);
  stream->PutName("Subtype", "Form");
  Rect b = bbox;
  b.Normalize();
  stream->PutRect("BBox", b.x1, b.y1, b.x2, b.y2);
}

Rect Annot::GetAppearanceBBox(SDF::Obj* target) const {
  SDF::Obj* ap = GetAppearance(e_normal);
  Rect r;
  if (SDF::Obj::IsStream(ap) && ReadRect(ap->FindObj("BBox"), r)) {
    r.Normalize();
    return r;
  }
  return GetAppearanceRect(target);
}

Common::Matrix2D Annot::GetAppearanceMatrix() const {
  SDF::Obj* ap = GetAppearance(e_normal);
  if (!SDF::Obj::IsStream(ap)) return Common::Matrix2D();
  return ReadMatrix(ap->FindObj("Matrix"));
}

std::string Annot::GetCustomDataMember(const char* key) const {
  CheckValid("kyv::PDF::Annot::GetCustomDataMember");
  SDF::Obj* data = Entry("KyvCustomData");
  if (!data || !data->IsString()) return std::string();
  const std::string text = data->GetAsPDFText();
  JsonReader reader{StringRef(text.data(), static_cast<UInt32>(text.size()))};
  if (reader.HasParseError() || !reader.IsRootObject()) return std::string();
  JsonTypedValue value;
  if (reader.GetMember(StringRef(key), value) != kJsonString) return std::string();
  const StringRef s = value.String();
  return std::string(s.Data(), s.Size());
}

namespace {

void CopyJson(JsonSerializer& out, StringRef key, const JsonTypedValue& v, int depth) {
  switch (v.Type()) {
    case kJsonBool:
      out.Put(key, v.Bool());
      break;
    case kJsonNumber:
      out.Put(key, v.Number());
      break;
    case kJsonString:
      out.Put(key, v.String());
      break;
    case kJsonObject:
    case kJsonArray: {
      // Custom data is flat in practice; deep nesting is cut off.
      if (depth > 64) {
        out.PutNull(key);
        break;
      }
      const bool object = v.Type() == kJsonObject;
      if (object)
        out.StartObject(key);
      else
        out.StartArray(key);
      JsonReader inner(v.Node());
      for (UInt32 i = 0; i < inner.GetRootSize(); ++i) {
        JsonTypedValue element;
        StringRef name;
        if (object)
          inner.GetMemberAt(i, name, element);
        else
          inner.GetAt(i, element);
        CopyJson(out, name, element, depth + 1);
      }
      if (object)
        out.EndObject();
      else
        out.EndArray();
      break;
    }
    default:
      out.PutNull(key);
  }
}

}  // namespace

void Annot::RemoveCustomDataMember(const char* key) {
  CheckValid("kyv::PDF::Annot::RemoveCustomDataMember");
  SDF::Obj* data = Entry("KyvCustomData");
  if (!data || !data->IsString()) return;
  const std::string text = data->GetAsPDFText();
  JsonReader reader{StringRef(text.data(), static_cast<UInt32>(text.size()))};
  if (reader.HasParseError() || !reader.IsRootObject() || !reader.HasMember(StringRef(key))) return;
  JsonSerializer out(false, false, true);
  UInt32 kept = 0;
  for (UInt32 i = 0; i < reader.GetRootSize(); ++i) {
    StringRef name;
    JsonTypedValue value;
    reader.GetMemberAt(i, name, value);
    if (name.Size() == std::strlen(key) && std::memcmp(name.Data(), key, name.Size()) == 0) continue;
    CopyJson(out, name, value, 0);
    ++kept;
  }
  if (kept == 0) {
    mp_obj->Erase("KyvCustomData");
    return;
  }
  const StringRef json = out.Flush();
  mp_obj->PutText("KyvCustomData", UString(json));
}

// ---- The driver ----

void Annot::RefreshAppearance(bool active_only, SDF::Obj* target) {
  RefreshAppearanceOptions options;
  options.SetActiveOnly(active_only);
  RefreshAppearance(&options, target);
}

void Annot::RefreshAppearance(RefreshAppearanceOptions* given, SDF::Obj* target) {
  CheckValid("kyv::PDF::Annot::RefreshAppearance");
  std::optional<RefreshAppearanceOptions> own;
  if (!given) own.emplace();
  RefreshAppearanceOptions& options = given ? *given : *own;

  std::unique_ptr<Annot> typed = CreateTypedAnnot(mp_obj);
  SDF::Obj* normal = GetAppearance(e_normal);
  if (!SDF::Obj::IsStream(normal)) normal = nullptr;
  // Without a target the generators write new streams and enter them under
  // /AP: an appearance stream may be shared by several annotations, and
  // rewriting it in place would change all of them.
  options.SetTargetStream(target);

  const std::optional<bool> existing = options.GetRefreshExisting();
  if (existing && !*existing && normal) return;

  // Rotations other than quarter turns are applied to the appearance after
  // it is drawn on the unrotated rectangle.
  bool rotate_after = false;
  double rotation = 0;
  bool rect_restored = false;
  if (options.GetUseNonStandardRotation()) {
    rotation = GetRotationInternal();
    const double rounded = std::nearbyint(rotation);
    const bool quarter = std::fabs(rounded) < 1e9 && static_cast<Int64>(rounded) % 90 == 0;
    if (!quarter && !(typed && typed->HandlesRotation())) {
      rotate_after = true;
      const std::string unrotated = GetCustomDataMember("kyv-unrotated-rect");
      if (!unrotated.empty()) {
        double v[4] = {0, 0, 0, 0};
        const char* p = unrotated.c_str();
        for (int i = 0; i < 4 && *p; ++i) {
          char* end = nullptr;
          v[i] = std::strtod(p, &end);
          if (end == p) break;
          p = end;
          while (*p == ',' || *p == ' ') ++p;
        }
        SetRect(Rect(v[0], v[1], v[2], v[3]));
        rect_restored = true;
      }
    }
  }
  if (!typed) return;
  if (rect_restored && target) target->Erase("Matrix");
  typed->RefreshAppearanceImpl(options);
  if (rotate_after) RotateAppearance(rotation, target);
}

// The drawing generators of the geometric, markup and icon types, written
// as a form into the target or a new stream.
void Annot::RefreshAppearanceImpl(RefreshAppearanceOptions& options) {
  CheckValid("kyv::PDF::Annot::RefreshAppearanceImpl");
  // The free-text generator draws box, callout and text by paragraph; an
  // appearance the annotation already has may hold more (styled runs, fonts
  // of its own), so it stays.
  if (GetType() == e_FreeText && SDF::Obj::IsStream(GetAppearance(e_normal))) return;
  std::optional<Annots::GeneratedAppearance> gen = Annots::GenerateAppearance(*this);
  if (!gen || gen->content.empty()) return;
  SDF::Obj* target = options.GetTargetStream();
  SDF::SDFDoc* doc = GetTargetDoc(target);
  if (!doc) return;
  ElementWriterImpl writer;
  SDF::Obj* resources = nullptr;
  if (!gen->resources.empty() || !gen->fonts.empty()) {
    resources = Annots::ParseResourceDict(doc, "<< " + gen->resources + " >>");
    if (!resources) KYV_THROW("resources", "The generated appearance has unreadable resources");
  }
  // Fonts made for the content belong to the annotation's document; an
  // appearance written into another document goes without them.
  for (const auto& [key, font] : gen->fonts) {
    // Only a reference can stand in the dictionary: the font has its owner.
    if (font == nullptr || !font->IsIndirect() || font->GetDoc() != doc) continue;
    SDF::Obj* fonts = resources->FindObj("Font");
    if (fonts == nullptr || !fonts->IsDict()) fonts = resources->PutDict("Font");
    fonts->Put(SDF::Name(key.c_str()), font);
  }
  if (target)
    writer.Begin(target, true, nullptr);
  else
    writer.Begin(doc, true);
  writer.WriteString(gen->content);
  for (const auto& [font, codes] : gen->shown) {
    if (font == nullptr || font->GetDoc() != doc || codes.empty()) continue;
    writer.RecordUsedCodes(font->GetDirect(true), reinterpret_cast<const UInt8*>(codes.data()),
                           static_cast<Int32>(codes.size()), 2);
  }
  SDF::Obj* stream = writer.End();
  if (resources) stream->Put("Resources", resources);
  AddDefaultApp(stream, gen->bbox);
  stream->Erase("Matrix");
  SetAppearanceRect(gen->bbox, target);
  if (!target) SetAppearance(stream, e_normal);
}

// ---- Rotation ----

void Annot::RotateAppearance(double angle, SDF::Obj* stream) {
  CheckValid("kyv::PDF::Annot::RotateAppearance");
  SDF::Obj* app = stream;
  if (!app) {
    app = GetAppearance(e_normal);
    if (!SDF::Obj::IsStream(app)) {
      RefreshAppearanceOptions options;
      options.SetActiveOnly(false);
      RefreshAppearance(&options);
      app = GetAppearance(e_normal);
    }
  }
  if (!SDF::Obj::IsStream(app))
    KYV_THROW("dest_app_stm", "No existing appearance, and unable to generate a rotated appearance");

  const Rect r = GetAppearanceRect(app);
  Rect b;
  if (ReadRect(app->FindObj("BBox"), b))
    b.Normalize();
  else
    b = r;
  const Common::Matrix2D mx = ReadMatrix(app->FindObj("Matrix"));
  const Rect t = b.GetTransformedBBox(mx);
  // A box without area cannot be scaled onto the rectangle: the appearance
  // is left as it is.
  if (!(t.Width() > 1e-9) || !(t.Height() > 1e-9) || !std::isfinite(t.Width()) ||
      !std::isfinite(t.Height()))
    KYV_THROW("bbox", "The appearance has an empty bounding box and cannot be rotated");
  const double sx = r.Width() / t.Width(), sy = r.Height() / t.Height();
  const double cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
  const double tx = (t.x1 + t.x2) / 2, ty = (t.y1 + t.y2) / 2;
  const double f = std::fmod(angle / 360 + 0.5, 1.0);
  const Common::Matrix2D rot = Common::Matrix2D::RotationMatrix((f - 0.5) * (-2 * M_PI));
  const Common::Matrix2D k = rot * Translation(-tx, -ty) * mx;
  const Common::Matrix2D s = Translation(cx, cy) * Common::Matrix2D(sx, 0, 0, sy, 0, 0) * k;
  Rect n = b.GetTransformedBBox(s);
  n.Normalize();
  const Common::Matrix2D fm =
      Translation(tx + (n.Width() - t.Width()) / 2, ty + (n.Height() - t.Height()) / 2) * k;
  const double m[6] = {fm.a, fm.b, fm.c, fm.d, fm.h, fm.v};
  for (double v : m)
    if (!std::isfinite(v)) KYV_THROW("matrix", "The rotated appearance has no finite matrix");
  SetAppearanceRect(n, app);
  app->PutMatrix("Matrix", fm);
  app->PutRect("BBox", b.x1, b.y1, b.x2, b.y2);
}

}  // namespace PDF
}  // namespace kyv

#include "PDF/Annots/RubberStamp.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "PDF/Annots/AnnotsUtil.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/FieldRefresh.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

const char* const kIconNames[] = {"Approved",     "Experimental", "NotApproved", "AsIs",
                                  "Expired",      "NotForPublicRelease", "Confidential",
                                  "Final",        "Sold",         "Departmental", "ForComment",
                                  "TopSecret",    "ForPublicRelease",    "Draft", "Unknown"};

// 0 green, 1 blue, 2 red, by icon.
const int kGroup[] = {0, 1, 2, 2, 2, 2, 2, 2, 1, 1, 0, 2, 0, 2, 0};
const double kCaptionColor[3][3] = {{0.15, 0.5, 0}, {0, 0, 1}, {1, 0, 0}};
const double kFillColor[3][3] = {{215 / 255.0, 240 / 255.0, 200 / 255.0},
                                 {179 / 255.0, 217 / 255.0, 1},
                                 {1, 150 / 255.0, 180 / 255.0}};

bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

}  // namespace

std::string RubberStamp::GetIconName() const {
  CheckValid("kyv::PDF::Annots::RubberStamp::GetIconName");
  SDF::Obj* name = GetSDFObj()->FindObj("Name");
  if (!Present(name) || !name->IsName()) return "Draft";
  return name->GetName();
}

RubberStamp::Icon RubberStamp::GetIcon() const {
  CheckValid("kyv::PDF::Annots::RubberStamp::GetIcon");
  const std::string name = GetIconName();
  for (int i = 0; i < e_Unknown; ++i)
    if (name == kIconNames[i]) return static_cast<Icon>(i);
  return e_Unknown;
}

void RubberStamp::SetIcon(Icon icon) {
  CheckValid("kyv::PDF::Annots::RubberStamp::SetIcon");
  const int i = icon >= e_Approved && icon <= e_Unknown ? icon : e_Draft;
  GetSDFObj()->PutName("Name", kIconNames[i]);
}

std::string RubberStamp::CaptionOf(const std::string& name) {
  std::string caption;
  for (char c : name) {
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper && !caption.empty()) caption.push_back(' ');
    caption.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return caption;
}

void RubberStamp::RefreshAppearanceImpl(RefreshAppearanceOptions& options) {
  CheckValid("kyv::PDF::Annots::RubberStamp::RefreshAppearanceImpl");
  SDF::Obj* target = options.GetTargetStream();
  SDF::SDFDoc* doc = GetTargetDoc(target);
  if (!doc) return;
  const double rot = GetRotationInternal();
  Rect c = GetAppearanceBBox(target);
  const Rect r = GetAppearanceRect(target);
  const Icon icon = GetIcon();

  SDF::Obj* own = GetAppearance(e_normal);
  // A stamp that names no icon but has a picture of its own (a signature,
  // an image) is a custom stamp: drawing DRAFT over it would lose it.
  SDF::Obj* name = GetSDFObj()->FindObj("Name");
  const bool custom = icon == e_Unknown || (!Present(name) && SDF::Obj::IsStream(own));
  if (!target && custom && SDF::Obj::IsStream(own)) target = own;
  if (target && custom) {
    // A stamp of its own (an image or a page) is never redrawn: only its
    // turn follows the annotation's rotation.
    const Common::Matrix2D m = GetAppearanceMatrix();
    const double t = std::atan2(m.b, m.a);
    const double angle = (std::fmod(t + M_PI, 2 * M_PI) - M_PI) * 180 / M_PI;
    if (angle != 0) RotateAppearance(-angle, target);
    RotateAppearance(rot, target);
    return;
  }

  const int group = kGroup[icon];
  const std::string caption = CaptionOf(GetIconName());
  const double dx = ((r.x1 + r.x2) - (c.x1 + c.x2)) / 2;
  const double dy = ((r.y1 + r.y2) - (c.y1 + c.y2)) / 2;
  if (c.Height() < 15) c.y2 = c.y1 + 15;
  if (5.0 * caption.size() > c.Width()) c.x2 = c.x1 + 5.0 * caption.size();
  const double radius = c.Height() / 10;

  FieldTextFont font = FieldTextFont::Standard(doc, "Helvetica-BoldOblique");
  const UString text(caption, TextEncoding::kUTF8);
  const double unit = font.Width(text);
  double size = 0.99 * c.Height();
  for (int i = 0; i < 400; ++i) {
    size *= 0.95;
    if (unit * size <= c.Width() && 1.2 * size <= c.Height()) break;
  }
  size *= 0.95;

  ElementWriterImpl writer;
  if (target)
    writer.Begin(target, true, nullptr);
  else
    writer.Begin(doc, true);
  const std::string font_name = writer.AddResource("Font", "F", font.GetDict());
  ContentWriter out;
  // The box is half transparent at most, whatever the annotation asks; the
  // caption takes the annotation's own opacities.
  out.Op("/GS0 gs");
  out.SetLineWidth(1);
  out.Op("0 0 0 RG");
  for (double v : kFillColor[group]) out.Num(v);
  out.Op("rg");
  out.MoveTo(c.x1 + radius, c.y1);
  out.LineTo(c.x2 - radius, c.y1);
  AppendArc(out, c.x2 - radius, c.y1 + radius, radius, radius, 270, 90, true);
  out.LineTo(c.x2, c.y2 - radius);
  AppendArc(out, c.x2 - radius, c.y2 - radius, radius, radius, 0, 90, true);
  out.LineTo(c.x1 + radius, c.y2);
  AppendArc(out, c.x1 + radius, c.y2 - radius, radius, radius, 90, 90, true);
  out.LineTo(c.x1, c.y1 + radius);
  AppendArc(out, c.x1 + radius, c.y1 + radius, radius, radius, 180, 90, true);
  out.Op("b");
  out.Op("/GS1 gs");
  out.Op("BT");
  out.Text() += "/" + font_name + " ";
  out.Num(size);
  out.Op("Tf");
  for (double v : kCaptionColor[group]) out.Num(v);
  out.Op("rg");
  const double zw = unit * size, zh = 1.2 * size;
  const double d = font.Descent();
  out.Text() += "1 0 0 1 ";
  out.Num(c.x1 + c.Width() / 2 - zw / 2);
  out.Num(c.y1 + c.Height() / 2 - (zh / 2 - d * size));
  out.Op("Tm");
  out.Text() += font.Literal(text) + " Tj\n";
  out.Op("ET");
  writer.WriteString(out.Text());
  SDF::Obj* stream = writer.End();
  SDF::Obj* res = stream->FindObj("Resources");
  if (Present(res) && res->IsDict()) {
    SDF::Obj* gs = res->PutDict("ExtGState");
    SDF::Obj* box_gs = gs->PutDict("GS0");
    box_gs->PutNumber("CA", GetStrokeOpacity());
    box_gs->PutNumber("ca", std::min(GetFillOpacity(), 0.5));
    SDF::Obj* text_gs = gs->PutDict("GS1");
    text_gs->PutNumber("CA", GetStrokeOpacity());
    text_gs->PutNumber("ca", GetFillOpacity());
  }
  SetAppearanceRect(Rect(c.x1 + dx, c.y1 + dy, c.x2 + dx, c.y2 + dy), target);
  AddDefaultApp(stream, c);
  stream->PutMatrix("Matrix", Common::Matrix2D());
  if (!target) SetAppearance(stream, e_normal);
  RotateAppearance(rot, target ? target : stream);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv

/*
 * Regenerates the appearance streams of form field widgets. RefreshAppearanceImpl picks the
 * generator by field type: push buttons, check boxes and radio buttons are drawn here, while text
 * and choice fields go to RefreshTextFieldAppearance. The drawing methods gather operators in a
 * ContentWriter, pass the text and its opacity resources to an ElementWriterImpl, and end that to
 * get the stream. The result stays in the target stream if the options name one that applies;
 * otherwise it is stored in the widget's own appearance.
 */
#include "PDF/Annots/Widget.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "PDF/Annots/AnnotsUtil.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/FieldRefresh.h"
#include "PDF/PDFAcroFormsImpl.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "SDF/FieldTree.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

// An indirect object that has been freed counts as missing, so callers need not test for it
// separately.
bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

// The type may stand on a parent field, hence the inheritable lookup instead of a plain FindObj.
// Nothing is drawn for widgets without one.
bool HasFieldType(SDF::Obj* dict) {
  if (!Present(dict) || !dict->IsDict()) return false;
  SDF::Obj* node = dict;
  return acroforms::FindInheritableAttribute(node, "FT") != nullptr;
}

// NaN, infinite and negative widths become 1 and large ones stop at 10000: -3 gives 1, 25000 gives
// 10000, and 0 stays 0.
double SaneWidth(double w) { return std::isfinite(w) && w >= 0 ? std::min(w, 1e4) : 1; }

// The writer on the target, or on a new stream of the widget's document.
void BeginWriter(ElementWriterImpl& writer, SDF::Obj* target, SDF::SDFDoc* doc) {
  if (target)
    writer.Begin(target, true, nullptr);
  else
    writer.Begin(doc, true);
}

// Opacities go into an ExtGState of the stream's resources.
void ApplyResources(ElementWriterImpl& writer, const ContentWriter& w, SDF::SDFDoc* doc) {
  if (w.Resources().empty()) return;
  // A temporary dictionary owned by this function; every return after the parse has to delete it.
  SDF::Obj* res = ParseResourceDict(doc, "<< " + w.Resources() + " >>");
  if (!res) return;
  SDF::Obj* gs = res->FindObj("ExtGState");
  // Just this one entry is carried over, so the name must agree with the one the ContentWriter
  // uses in its operators.
  SDF::Obj* gs0 = Present(gs) && gs->IsDict() ? gs->FindObj("GS0") : nullptr;
  if (!Present(gs0)) {
    delete res;
    return;
  }
  SDF::Obj* own = writer.GetResources();
  SDF::Obj* dict = own->FindObj("ExtGState");
  // An existing dictionary is kept with its other entries; anything else under that key is
  // replaced.
  if (!Present(dict) || !dict->IsDict()) dict = own->PutDict("ExtGState");
  // Cloned because the parsed original is deleted next.
  dict->PutClone("GS0", gs0);
  delete res;
}

}  // namespace

Field Widget::GetField() const {
  if (!IsValid()) KYV_THROW("this->IsValid()", "Operation on invalid object");
  return Field(GetSDFObj());
}

std::string Widget::GetDefaultAppearance() const {
  Field field = GetField();
  SDF::Obj* da = GetFieldDefaultAppearance(field);
  if (Present(da) && da->IsString()) return da->GetAsPDFText();
  // Used when no default appearance string is found, so callers always have operators to write.
  return "/Helv 0 Tf 0 g ";
}

// A missing /MK, a missing /CA and a caption of another type all read as empty text.
UString Widget::GetMKCaption() const {
  SDF::Obj* mk = GetSDFObj()->FindObj("MK");
  if (!Present(mk) || !mk->IsDict()) return UString();
  SDF::Obj* ca = mk->FindObj("CA");
  if (!Present(ca) || !ca->IsString()) return UString();
  UString text;
  ca->GetAsPDFText(text);
  return text;
}

bool Widget::IsButtonWidget() const {
  if (!HasFieldType(GetSDFObj())) return false;
  try {
    const int type = Field(GetSDFObj()).GetType();
    return type == Field::e_check || type == Field::e_radio;
  } catch (const Common::Exception&) {
    // A field whose type cannot be read counts as not being a button, so the query itself does not
    // fail.
    return false;
  }
}

void Widget::RefreshAppearanceImpl(RefreshAppearanceOptions& options) {
  CheckValid("kyv::PDF::Annots::Widget::RefreshAppearanceImpl");
  SDF::Obj* dict = GetSDFObj();
  if (!HasFieldType(dict)) return;
  const int type = GetField().GetType();
  if (type == Field::e_button) GeneratePushButtonAppearance(options);
  if (type == Field::e_check || type == Field::e_radio) RefreshCheckAppearance(options);
  // Form data of another architecture no longer matches regenerated fields.
  SDF::Obj* target = options.GetTargetStream();
  // The form belongs to the document that receives the stream, which need not be the widget's own
  // when a target is given.
  SDF::Obj* form = GetAcroForm(target && target->GetDoc() ? target->GetDoc() : dict->GetDoc());
  if (form && form->FindObj("XFA")) form->Erase("XFA");
  if (type == Field::e_check || type == Field::e_radio) UpdateCheckState(dict, options);
  if (type == Field::e_text || type == Field::e_choice) RefreshTextFieldAppearance(dict, options);
}

void Widget::RefreshCheckAppearance(RefreshAppearanceOptions& options) {
  SDF::Obj* dict = GetSDFObj();
  if (!HasFieldType(dict)) return;
  const bool active_only = options.GetActiveOnly();
  // A target stream can hold one state, so it is used just in active-only mode. Otherwise both
  // states are written to the widget itself.
  SDF::Obj* target = active_only ? options.GetTargetStream() : nullptr;
  SDF::SDFDoc* doc = GetTargetDoc(target);
  if (!doc) return;
  const BorderStyle bs = GetBorderStyle();
  const double bw = SaneWidth(bs.width);
  const Int32 rotation = GetRotation();
  const Rect box = GetAppearanceRect(target);
  Rect r = box;
  r.Normalize();
  // A stroke is centred on its path; moving the path in by half the width keeps the border inside
  // the box. A width of 2 moves each side by 1.
  r.Inflate(-bw / 2);
  if (!std::isfinite(r.Width()) || !std::isfinite(r.Height())) return;

  const std::string caption = GetMKCaption().ConvertToAscii();
  // Radio buttons start as a disc and check boxes as a check mark. A caption with one of the six
  // ZapfDingbats codes below overrides that, and any other caption leaves it.
  int style = Field(dict).GetType() == Field::e_radio ? 1 : 0;
  if (caption == "4") style = 0;
  else if (caption == "l") style = 1;
  else if (caption == "8") style = 2;
  else if (caption == "u") style = 3;
  else if (caption == "n") style = 4;
  else if (caption == "H") style = 5;

  const double w = r.Width(), h = r.Height();
  double sx1 = -w / 2, sy1 = -h / 2, sx2 = w / 2, sy2 = h / 2;
  // Cuts the area to a centred square with the shorter side: 100 x 40 gives -20 to 20 on both axes
  // and s = 40.
  if (w - h < -0.0001) {
    sy1 = -w / 2;
    sy2 = w / 2;
  } else {
    sx1 = -h / 2;
    sx2 = h / 2;
  }
  const double s = std::min(sx2 - sx1, sy2 - sy1);
  const double cx = (r.x1 + r.x2) / 2, cy = (r.y1 + r.y2) / 2;
  // The square is centred on the origin so that it turns about its own centre; the shift to the
  // middle of the box is added after the rotation.
  Common::Matrix2D m = Common::Matrix2D::RotationMatrixDegrees(-rotation);
  m.h += cx;
  m.v += cy;

  // A state given in the options takes precedence over the widget's current one. It decides which
  // stream is drawn in active-only mode.
  std::string state;
  if (std::optional<std::string> given = options.GetStateToRefresh())
    state = *given;
  else if (const char* as = GetActiveAppearanceState())
    state = as;
  const std::string on = acroforms::GetOnState(dict);
  const bool is_on = state == on;
  const Color bc = MKColor(dict, "BC"), bg = MKColor(dict, "BG");

  auto background = [&](ContentWriter& out) {
    if (bc.count == 0 && bg.count == 0) return;
    // Round for the disc style, so that the border follows the mark; the other styles get the box
    // path.
    if (style == 1) {
      AppendArc(out, cx, cy, s / 2, s / 2, 0, 360, false);
      out.Close();
    } else {
      ElementBuilder builder;
      out.AppendPath(MakeBoxPath(r, bs, builder, options));
    }
    if (bc.count > 0) {
      out.SetLineWidth(bw);
      out.SetColor(bc, true);
      if (bs.style == BorderStyle::e_dashed) out.SetDash(bs.dash);
    }
    if (bg.count > 0) out.SetColor(bg, false);
    // Fill and border together, fill alone or border alone, depending on which colours exist. The
    // case of neither has already returned.
    out.Op(bc.count > 0 && bg.count > 0 ? "B" : bg.count > 0 ? "f" : "S");
    // The dash would otherwise carry over to the strokes of a cross drawn next.
    if (bc.count > 0 && bs.style == BorderStyle::e_dashed && !bs.dash.empty()) out.Op("[] 0 d");
  };

  // Maps fractions of the square to the page with the rotation applied: 0.5, 0.5 is the centre of
  // the box whatever the angle.
  auto point = [&](double fx, double fy) {
    double x = sx1 + fx * s, y = sy1 + fy * s;
    m.TransformPoint(x, y);
    return Point(x, y);
  };

  // Draws one complete state stream. The Off state is the background alone, and so is the on state
  // when just the background is asked for.
  auto emit = [&](bool on_state) {
    ElementWriterImpl writer;
    BeginWriter(writer, target, doc);
    ContentWriter out;
    background(out);
    if (on_state && !options.GetBackgroundOnly()) {
      out.SetOpacity(GetStrokeOpacity(), GetFillOpacity());
      out.Op("0 0 0 RG");
      out.Op("0 0 0 rg");
      if (style == 0) {
        FieldTextFont font = FieldTextFont::Standard(doc, "ZapfDingbats");
        const std::string name = writer.AddResource("Font", "F", font.GetDict());
        const double size = 0.87 * s;
        // The glyph starts left of and below the centre so that it looks centred. With s = 20 and
        // no rotation the size is 17.4 and the start lies 7.4 to the left and 6 down.
        Common::Matrix2D t = Common::Matrix2D::RotationMatrixDegrees(-rotation) *
                             Common::Matrix2D(1, 0, 0, 1, -0.37 * s, -0.3 * s);
        t.h += cx;
        t.v += cy;
        out.Op("BT");
        out.Raw("/" + name + " ");
        out.Num(size);
        out.Op("Tf");
        out.Num(t.a);
        out.Num(t.b);
        out.Num(t.c);
        out.Num(t.d);
        out.Num(t.h);
        out.Num(t.v);
        out.Op("Tm");
        // Code 4 is the check mark in ZapfDingbats.
        out.Op("(4) Tj");
        out.Op("ET");
      } else {
        static const double kDiamond[][2] = {{0.5, 0.2}, {0.6, 0.4}, {0.8, 0.5}, {0.6, 0.6},
                                             {0.5, 0.8}, {0.4, 0.6}, {0.2, 0.5}, {0.4, 0.4}};
        static const double kSquare[][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}};
        // The points are joined in this order as five crossing lines. The nonzero rule of f fills
        // the middle as well; an even-odd fill would leave a hole there.
        static const double kStar[][2] = {{0.3, 0.2}, {0.5, 0.8}, {0.7, 0.2}, {0.2, 0.6}, {0.8, 0.6}};
        auto polygon = [&](const double (*pts)[2], int n) {
          for (int i = 0; i < n; ++i) {
            const Point p = point(pts[i][0], pts[i][1]);
            if (i == 0)
              out.MoveTo(p.x, p.y);
            else
              out.LineTo(p.x, p.y);
          }
          out.Close();
        };
        switch (style) {
          case 1:
            out.SetLineWidth(0);
            AppendArc(out, cx, cy, s / 4, s / 4, 0, 360, false);
            out.Close();
            out.Op("f");
            break;
          case 2: {
            out.SetLineWidth(0.125 * s);
            Point a = point(0.25, 0.25), b = point(0.75, 0.75);
            out.MoveTo(a.x, a.y);
            out.LineTo(b.x, b.y);
            a = point(0.25, 0.75);
            b = point(0.75, 0.25);
            out.MoveTo(a.x, a.y);
            out.LineTo(b.x, b.y);
            out.Op("S");
            break;
          }
          case 3:
            out.SetLineWidth(0);
            polygon(kDiamond, 8);
            out.Op("f");
            break;
          case 4:
            out.SetLineWidth(0);
            polygon(kSquare, 4);
            out.Op("f");
            break;
          default:
            out.SetLineWidth(0);
            polygon(kStar, 5);
            out.Op("f");
            break;
        }
      }
    }
    writer.WriteString(out.Text());
    // Must come before End, while the writer still offers its resources.
    ApplyResources(writer, out, doc);
    SDF::Obj* stream = writer.End();
    AddDefaultApp(stream, box);
    // The rotation is already part of the coordinates, so a matrix left on the stream would
    // transform the drawing again.
    stream->Erase("Matrix");
    if (!target) SetAppearance(stream, e_normal, on_state ? on.c_str() : "Off");
  };
  if (!target) {
    // State streams need a state dictionary, whatever stood there before.
    SDF::Obj* ap = dict->FindObj("AP");
    SDF::Obj* n = Present(ap) && ap->IsDict() ? ap->FindObj("N") : nullptr;
    // A plain dictionary of states is kept. A stream is tested for explicitly, since it can hold
    // just one appearance and has no room for named states.
    if (Present(n) && (n->IsStream() || !n->IsDict())) ap->PutDict("N");
  }
  // Normally both states are drawn. In active-only mode exactly one of the two conditions holds:
  // the on stream if the state is on, Off in the other case.
  if (!(active_only && is_on)) emit(false);
  if (!(active_only && !is_on)) emit(true);
}

void Widget::GeneratePushButtonAppearance(RefreshAppearanceOptions& options) {
  SDF::Obj* dict = GetSDFObj();
  if (!HasFieldType(dict)) return;
  const UString caption = GetMKCaption();
  const Color bc = MKColor(dict, "BC"), bg = MKColor(dict, "BG");
  // With no border, fill or caption there is nothing to draw, and the present appearance is left
  // alone.
  if (bc.count == 0 && bg.count == 0 && caption.Empty()) return;
  SDF::Obj* target = options.GetTargetStream();
  SDF::SDFDoc* doc = GetTargetDoc(target);
  if (!doc) return;
  ElementWriterImpl writer;
  BeginWriter(writer, target, doc);
  // Brings negative and large angles into 0 to 359, so -90 is handled as 270 in the comparisons
  // below.
  const Int32 r = ((GetRotation() % 360) + 360) % 360;
  const Rect box = GetAppearanceRect(target);
  Rect rect = box;
  rect.Normalize();
  rect.Inflate(-0.5);
  ContentWriter out;
  if (bc.count > 0 || bg.count > 0) {
    const BorderStyle bs = GetBorderStyle();
    ElementBuilder builder;
    out.AppendPath(MakeBoxPath(rect, bs, builder, options));
    out.SetOpacity(GetStrokeOpacity(), GetFillOpacity());
    if (bc.count > 0) {
      out.SetLineWidth(SaneWidth(bs.width));
      out.SetColor(bc, true);
    }
    if (bg.count > 0) out.SetColor(bg, false);
    out.Op(bc.count > 0 && bg.count > 0 ? "B" : bg.count > 0 ? "f" : "S");
  }
  if (!options.GetBackgroundOnly() && !caption.Empty()) {
    // Text fonts of our own making come with the font issue; the standard
    // bold Helvetica stands for the requested family until then.
    FieldTextFont font = FieldTextFont::Standard(doc, "Helvetica-Bold");
    const std::string name = writer.AddResource("Font", "F", font.GetDict());
    const bool turned = r == 90 || r == 270;
    int lines = 1;
    for (char16_t c : caption.GetRep())
      if (c == '\n') ++lines;
    const double unit_width = font.Width(caption);
    double tw = 0, th = 0;
    const double size =
        PushButtonCaptionSize(rect.Width(), rect.Height(), [&](double sz, double& w, double& h) {
          w = unit_width * sz;
          h = lines * 1.2 * sz;
          if (turned) std::swap(w, h);
          tw = w;
          th = h;
        });
    out.Op("BT");
    out.Raw("/" + name + " ");
    out.Num(size);
    out.Op("Tf");
    std::string da = GetDefaultAppearance();
    // The font operators are removed so that the Tf written above stays in force; the remaining
    // operators, such as the colour, still apply.
    RemoveFontOperators(da);
    out.Raw(da + "\n");
    const double dx = (rect.Width() - tw) / 2, dy = (rect.Height() - th) / 2;
    // The start of the text is a corner of the centred caption area: lower left at 0, lower right
    // at 90, upper right at 180 and upper left at 270 degrees. For a rect from 0.5, 0.5 to 99.5,
    // 29.5 and a 30 x 14.4 caption, dx is 34.5 and dy 7.3, so unturned text starts at 35, 7.8.
    double h = rect.x1 + dx, v = rect.y1 + dy;
    if (r == 90) h = rect.x2 - dx, v = rect.y1 + dy;
    if (r == 180) h = rect.x2 - dx, v = rect.y2 - dy;
    if (r == 270) h = rect.x1 + dx, v = rect.y2 - dy;
    const Common::Matrix2D t = Common::Matrix2D::RotationMatrixDegrees(-r);
    out.Num(t.a);
    out.Num(t.b);
    out.Num(t.c);
    out.Num(t.d);
    out.Num(h);
    out.Num(v);
    out.Op("Tm");
    out.Raw(font.Literal(caption) + " Tj\n");
    out.Op("ET");
  }
  writer.WriteString(out.Text());
  ApplyResources(writer, out, doc);
  SDF::Obj* stream = writer.End();
  AddDefaultApp(stream, box);
  stream->Erase("Matrix");
  // A target stream is filled in place and not attached to the widget.
  if (!target) SetAppearance(stream, e_normal);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv

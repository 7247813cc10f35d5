/*
 * Draws and maintains stamp appearances, either a rounded box with a caption derived from the icon
 * name or a picture the stamp brought along. A refresh redraws the first kind and only turns the
 * second. An opacity change does not redraw: it puts the existing appearance as a form inside a
 * new stream, or rewrites such a wrapper when there is one. The icon name in /Name links the two
 * halves, as it selects the colours and caption and helps decide whether a stamp counts as custom.
 */
#include "PDF/Annots/RubberStamp.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FlateEncode.h"
#include "PDF/Annots/AnnotsUtil.h"
#include "PDF/ColorSpace.h"
#include "PDF/ElementBuilder.h"
#include "PDF/ElementBuilderImpl.h"
#include "PDF/ElementReader.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/Font/XFANotice.h"
#include "PDF/Image/Image.h"
#include "PDF/FieldRefresh.h"
#include "PDF/RefreshAppearanceOptions.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/Str.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Annots {

namespace {

// Indexed by Icon, as kGroup is, so both tables must keep the order of the enum. The last entry
// stands for e_Unknown.
const char* const kIconNames[] = {"Approved",     "Experimental", "NotApproved", "AsIs",
                                  "Expired",      "NotForPublicRelease", "Confidential",
                                  "Final",        "Sold",         "Departmental", "ForComment",
                                  "TopSecret",    "ForPublicRelease",    "Draft", "Unknown"};

// 0 green, 1 blue, 2 red, by icon.
const int kGroup[] = {0, 1, 2, 2, 2, 2, 2, 2, 1, 1, 0, 2, 0, 2, 0};
// Both colour tables are indexed by the group number: strong colours for the caption, pale ones
// for the box.
const double kCaptionColor[3][3] = {{0.15, 0.5, 0}, {0, 0, 1}, {1, 0, 0}};
const double kFillColor[3][3] = {{215 / 255.0, 240 / 255.0, 200 / 255.0},
                                 {179 / 255.0, 217 / 255.0, 1},
                                 {1, 150 / 255.0, 180 / 255.0}};

bool Present(const SDF::Obj* o) { return o && !(o->IsIndirect() && o->IsFree()); }

// Elements looked at while searching an appearance for its picture.
constexpr Int32 kSearchBudget = 100000;
constexpr Int32 kMaxFormDepth = 8;

// The first image drawn by `appearance`, looking into the forms it draws;
// null when there is none.
SDF::Obj* FindAppearanceImage(SDF::Obj* appearance) {
  // Walks the elements in drawing order and steps into forms, with depth counting those still
  // open. Forms nested deeper than the limit are passed over, and the budget ends the search in
  // very long content.
  ElementReader reader(false);
  reader.Begin(appearance, appearance->FindObj("Resources"), nullptr);
  SDF::Obj* found = nullptr;
  Int32 depth = 0;
  for (Int32 budget = 0; budget < kSearchBudget && !found; ++budget) {
    Element* e = reader.Next();
    // Null means the current content has ended: inside a form the walk returns to the content that
    // drew it, at depth 0 it is over.
    if (!e) {
      if (depth == 0) break;
      reader.End();
      --depth;
      continue;
    }
    if (e->GetType() == Element::e_image) {
      found = e->GetXObject();
    } else if (e->GetType() == Element::e_form && depth < kMaxFormDepth) {
      reader.FormBegin();
      ++depth;
    }
  }
  while (depth-- > 0) reader.End();
  // Pairs with Begin; the loop before it closes the forms left open when the search stopped early.
  reader.End();
  return found;
}

// Takes `opacity` back out of an 8-bit soft mask it was multiplied into. A
// mask of opacity 0 or less carries nothing to divide out and is kept.
void UndoMaskOpacity(SDF::Obj* image, double opacity) {
  // Opacity 1 has nothing to undo, and the negated test also turns NaN away.
  if (!(opacity > 0 && opacity < 1)) return;
  SDF::Obj* mask = Image(image).GetSoftMask();
  if (!mask || Image(mask).GetBitsPerComponent() != 8) return;
  // The size is checked before decoding, so that an oversized mask is not read into memory.
  if (Image(mask).GetImageDataSize() > kMaxImageDataBytes) return;
  std::vector<UInt8> bytes;
  {
    std::unique_ptr<Filters::Filter> data = mask->GetDecodedStream();
    Filters::FilterReader reader(data.get());
    reader.ReadAll(bytes);
  }
  // With opacity 0.5 a mask value of 100 becomes 200, while 200 would become 400 and is capped at
  // 255.
  for (UInt8& b : bytes) b = static_cast<UInt8>(std::min(255.0, std::floor(b / opacity)));
  mask->SetStreamData(reinterpret_cast<const char*>(bytes.data()), static_cast<UInt32>(bytes.size()),
                      std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
}

}  // namespace

// Needs a normal appearance that is a stream and otherwise changes nothing, /CA included. The
// result replaces the normal appearance.
void RubberStamp::SetOpacity(double opacity) {
  CheckValid("kyv::PDF::Annots::RubberStamp::SetOpacity");
  SDF::Obj* old = GetAppearance(e_normal);
  if (!SDF::Obj::IsStream(old)) return;
  SDF::Obj* ca = GetSDFObj()->FindObj("CA");
  const bool has_ca = Present(ca) && ca->IsNumber() && std::isfinite(ca->GetNumber());
  const double o = has_ca ? ca->GetNumber() : 1;
  // Without a /CA the appearance is wrapped even for opacity 1; with one, a change below 0.01 is
  // ignored.
  if (has_ca && std::fabs(o - opacity) < 0.01) return;
  SDF::SDFDoc* doc = GetSDFObj()->GetDoc();
  if (!doc) return;
  if (has_ca) {
    // Uses the old opacity, so it has to run before the base writes the new one at the end.
    if (SDF::Obj* image = FindAppearanceImage(old)) UndoMaskOpacity(image, o);
  }

  ElementWriterImpl writer;
  writer.Begin(doc, true);
  bool copied = false;
  if (has_ca) {
    // An appearance that only draws a form at the old opacity (made here
    // before) is copied with the new one, so opacities never pile up.
    ElementReader reader(false);
    reader.Begin(old, old->FindObj("Resources"), nullptr);
    Element* e = reader.Next();
    // A wrapper is recognised by its first element: a form whose fill opacity matches the old /CA
    // to within 0.01.
    if (e && e->GetType() == Element::e_form && e->GetGState() &&
        std::fabs(e->GetGState()->GetFillOpacity() - o) < 0.01) {
      for (; e; e = reader.Next()) {
        GState& gs = static_cast<ElementBuilderImpl*>(e)->CurrentGState();
        gs.SetFillOpacity(opacity);
        gs.SetStrokeOpacity(opacity);
        writer.WriteElement(*e);
      }
      copied = true;
    }
    reader.End();
  }
  if (!copied) {
    // In the other case the whole old appearance becomes one form drawn at the new opacity, its
    // content untouched.
    ElementBuilder builder;
    ElementBuilderImpl& form = builder.GetImpl();
    form.Begin(nullptr);
    form.Do(old);
    form.CurrentGState().SetFillOpacity(opacity);
    form.CurrentGState().SetStrokeOpacity(opacity);
    writer.WriteElement(form);
  }
  SDF::Obj* stream = writer.End();
  SDF::Obj* bbox = old->FindObj("BBox");
  if (!Present(bbox) || !bbox->IsArray()) {
    const Rect b = GetAppearanceBBox(nullptr);
    stream->PutRect("BBox", b.x1, b.y1, b.x2, b.y2);
    bbox = stream->FindObj("BBox");
  }
  // The old appearance's turn stays with the drawing: the new stream shows
  // it through the old one's own matrix.
  FixNewAppstream(stream, bbox);
  // A copied wrapper takes over the old matrix. A fresh one has none, as the form inside applies
  // its own, so its box must be the turned one: 100 by 50 under a quarter turn needs 50 by 100.
  if (SDF::Obj* m = old->FindObj("Matrix"); Present(m) && m->IsArray()) {
    const Common::Matrix2D matrix = GetAppearanceMatrix();
    Rect b = GetAppearanceBBox(nullptr);
    Rect turned = b;
    double xs[4] = {b.x1, b.x2, b.x2, b.x1}, ys[4] = {b.y1, b.y1, b.y2, b.y2};
    for (int k = 0; k < 4; ++k) {
      matrix.Mult(xs[k], ys[k]);
      // The first corner starts the box afresh, so that the unturned rectangle does not stay part
      // of it.
      if (k == 0) {
        turned = Rect(xs[0], ys[0], xs[0], ys[0]);
      } else {
        turned.IncludePoint(xs[k], ys[k]);
      }
    }
    if (copied) {
      stream->PutClone("Matrix", m);
    } else {
      stream->PutRect("BBox", turned.x1, turned.y1, turned.x2, turned.y2);
    }
  }
  SetAppearance(stream, e_normal);
  // Named with its class because a plain call would come back to this method.
  Annot::SetOpacity(opacity);
}

// Gives the stream and the form it draws the keys of a form XObject. The outer stream always gets
// `bbox`; the inner one keeps its own box when it has an array. Throws when the stream's resources
// hold no XObject entry.
void FixNewAppstream(SDF::Obj* stream, SDF::Obj* bbox) {
  auto form_keys = [&](SDF::Obj* s, bool keep_bbox) {
    SDF::Obj* own = s->FindObj("BBox");
    if (!keep_bbox || !Present(own) || !own->IsArray()) s->PutClone("BBox", bbox);
    s->PutNumber("FormType", 1);
    s->PutName("Subtype", "Form");
    s->PutName("Type", "XObject");
  };
  form_keys(stream, false);
  SDF::Obj* res = stream->FindObj("Resources");
  SDF::Obj* xobjects = Present(res) && res->IsDict() ? res->FindObj("XObject") : nullptr;
  if (!Present(xobjects) || !xobjects->IsDict() || xobjects->DictBegin() == xobjects->DictEnd()) {
    KYV_THROW("false", "Why is it not there???");
  }
  SDF::Obj* embedded = nullptr;
  for (auto it = xobjects->DictBegin(); it != xobjects->DictEnd(); ++it) {
    SDF::Obj* v = it->second;
    if (!SDF::Obj::IsStream(v)) continue;
    SDF::Obj* subtype = v->FindObj("Subtype");
    const bool form = SDF::Obj::IsName(subtype) && std::strcmp(subtype->GetName(), "Form") == 0;
    // The first stream is taken provisionally and gives way to the first one marked as a form.
    if (!embedded || form) embedded = v;
    if (form) break;
  }
  if (embedded) form_keys(embedded, true);
}

SDF::Obj* CreateXFANoticeStamp(SDF::SDFDoc& doc, const Rect& rect) {
  Rect box = rect;
  box.Normalize();
  Annot annot = Annot::Create(doc, Annot::e_Stamp, box);
  // Only writes /Name; the notice is then set as the normal appearance.
  RubberStamp(annot.GetSDFObj()).SetIcon(RubberStamp::e_Draft);
  SDF::Obj* appearance = CreateXFANoticeAppearance(doc, box);
  annot.SetAppearance(appearance, Annot::e_normal);
  return annot.GetSDFObj();
}

// A missing or mistyped /Name reads as Draft, so callers that must tell it from a real Draft have
// to look at /Name themselves, as the refresh below does.
std::string RubberStamp::GetIconName() const {
  CheckValid("kyv::PDF::Annots::RubberStamp::GetIconName");
  SDF::Obj* name = GetSDFObj()->FindObj("Name");
  if (!Present(name) || !name->IsName()) return "Draft";
  return name->GetName();
}

RubberStamp::Icon RubberStamp::GetIcon() const {
  CheckValid("kyv::PDF::Annots::RubberStamp::GetIcon");
  const std::string name = GetIconName();
  // Stops before the last table entry; a name that matches none gives e_Unknown.
  for (int i = 0; i < e_Unknown; ++i)
    if (name == kIconNames[i]) return static_cast<Icon>(i);
  return e_Unknown;
}

void RubberStamp::SetIcon(Icon icon) {
  CheckValid("kyv::PDF::Annots::RubberStamp::SetIcon");
  // A value outside the enum's range is written as Draft.
  const int i = icon >= e_Approved && icon <= e_Unknown ? icon : e_Draft;
  GetSDFObj()->PutName("Name", kIconNames[i]);
}

// Puts a space before each capital except at the start and raises the rest: "NotApproved" becomes
// "NOT APPROVED".
std::string RubberStamp::CaptionOf(const std::string& name) {
  std::string caption;
  for (char c : name) {
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper && !caption.empty()) caption.push_back(' ');
    caption.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return caption;
}

// Writes into the options' target stream when there is one, else into a new stream that becomes
// the normal appearance. Returns early for custom stamps and when there is no document.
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
    // The turn already in the matrix is taken out before the annotation's rotation is applied, so
    // repeated refreshes do not add up. A matrix turned by 90 degrees is first rotated by -90.
    const double t = std::atan2(m.b, m.a);
    const double angle = (std::fmod(t + M_PI, 2 * M_PI) - M_PI) * 180 / M_PI;
    if (angle != 0) RotateAppearance(-angle, target);
    RotateAppearance(rot, target);
    return;
  }

  // An unknown icon without a picture also gets here: it uses the last group entry, green, and its
  // own name as the caption.
  const int group = kGroup[icon];
  const std::string caption = CaptionOf(GetIconName());
  // The shift between the centres of box and rectangle, taken before the box grows; adding it
  // later carries the grown box back to the annotation's place.
  const double dx = ((r.x1 + r.x2) - (c.x1 + c.x2)) / 2;
  const double dy = ((r.y1 + r.y2) - (c.y1 + c.y2)) / 2;
  // The box grows up and to the right to at least 15 high and 5 wide per character, so the 12
  // characters of "NOT APPROVED" need 60.
  if (c.Height() < 15) c.y2 = c.y1 + 15;
  if (5.0 * caption.size() > c.Width()) c.x2 = c.x1 + 5.0 * caption.size();
  const double radius = c.Height() / 10;

  FieldTextFont font = FieldTextFont::Standard(doc, "Helvetica-BoldOblique");
  const UString text(caption, TextEncoding::kUTF8);
  const double unit = font.Width(text);
  // Shrinks the size by 5% a step until the caption fits both ways, then once more for a margin.
  // At height 20, with width to spare, 19.8 falls to about 16.13 and ends near 15.32. The step
  // limit guarantees an end.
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
  ElementBuilder builder;
  ElementBuilderImpl& e = builder.GetImpl();
  e.Begin(nullptr);
  GState& gs = e.CurrentGState();
  // The box is half transparent at most, whatever the annotation asks; the
  // caption takes the annotation's own opacities.
  const double black[3] = {0, 0, 0};
  gs.SetLineWidth(1);
  e.SetDeviceColor(true, ColorSpace::kDeviceRGB, black, 3);
  e.SetDeviceColor(false, ColorSpace::kDeviceRGB, kFillColor[group], 3);
  gs.SetStrokeOpacity(GetStrokeOpacity());
  gs.SetFillOpacity(std::min(GetFillOpacity(), 0.5));
  ElementPathSink path(e);
  AppendRoundedRect(path, c, radius, radius);
  e.ClosePath();
  e.PaintPath(true, true, true);
  writer.WriteElement(e);
  // The one builder makes the box, the text start, the caption and the text end in turn; each is
  // written before the builder is cleared for the next.
  e.NullifyCurrentElement();

  gs.SetFillOpacity(GetFillOpacity());
  e.SetDeviceColor(false, ColorSpace::kDeviceRGB, kCaptionColor[group], 3);
  e.BT();
  writer.WriteElement(e);
  e.NullifyCurrentElement();
  e.Tf(font.GetDict(), size);
  const double zw = unit * size, zh = 1.2 * size;
  const double d = font.Descent();
  // Centres a band 1.2 times the size high in the box and sets the baseline d * size above its
  // bottom. With size 10 and d 0.2 the baseline lies 4 below the middle.
  e.Tm(1, 0, 0, 1, c.x1 + c.Width() / 2 - zw / 2, c.y1 + c.Height() / 2 - (zh / 2 - d * size));
  const std::string codes = font.Codes(text);
  e.Tj(new SDF::Str(codes.data(), static_cast<UInt32>(codes.size())));
  writer.WriteElement(e);
  e.NullifyCurrentElement();
  e.ET();
  writer.WriteElement(e);
  e.NullifyCurrentElement();
  SDF::Obj* stream = writer.End();
  SetAppearanceRect(Rect(c.x1 + dx, c.y1 + dy, c.x2 + dx, c.y2 + dy), target);
  AddDefaultApp(stream, c);
  // Reset before the rotation, since a reused target may still carry the turn of an earlier
  // refresh.
  stream->PutMatrix("Matrix", Common::Matrix2D());
  if (!target) SetAppearance(stream, e_normal);
  RotateAppearance(rot, target ? target : stream);
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv

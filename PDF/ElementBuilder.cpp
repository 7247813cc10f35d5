/*
 * Makes page elements by replaying PDF content operators such as q, cm, Do and Tj on one
 * ElementBuilderImpl, which is both the running state and the element handed back. The
 * element-making methods clear the current element, issue their operators and return a reference
 * to that same object, so a result has to be written or read before the next call changes it.
 * Groups, text blocks and marked content come as begin and end calls that the caller must pair.
 * Two larger jobs build on this: CreateLuminosityMask draws a path into a soft mask with a builder
 * of its own, and CreateFormFromPage joins a page's content and annotations into one form XObject.
 */
#include "PDF/ElementBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/FlateEncode.h"
#include "Filters/MemoryFilter.h"
#include "PDF/Annot.h"
#include "PDF/Annots/AnnotsUtil.h"
#include "PDF/ElementBBox.h"
#include "PDF/ElementWriterImpl.h"
#include "PDF/ObjGeometry.h"
#include "PDF/Shading/GradientPattern.h"
#include "PDF/Page.h"
#include "SDF/Indirect.h"
#include "SDF/Obj.h"
#include "SDF/Parser.h"
#include "SDF/SDFDoc.h"
#include "SDF/Str.h"
#include "SDF/Name.h"
#include "Common/UString.h"
#include "PDF/Font.h"

namespace kyv {
namespace PDF {

// `m_own` holds the builder and `mp_builder` points into it; the other methods go through
// `mp_builder` alone, so they work the same on a borrowed one.
ElementBuilder::ElementBuilder() : m_own(std::make_unique<ElementBuilderImpl>()) {
  mp_builder = m_own.get();
  mp_builder->Begin(nullptr);
}

// Borrows the element: `m_own` stays empty, so the destructor does not free it and it must outlive
// this object. Begin is not called, which keeps the state it already has. A null pointer fails the
// cast as well and throws.
ElementBuilder::ElementBuilder(Element* existing)
    : mp_builder(dynamic_cast<ElementBuilderImpl*>(existing)) {
  if (!mp_builder) KYV_THROW("m_builder", "Cannot use existing Element");
}

ElementBuilder::~ElementBuilder() = default;

// Saves the graphics state; CreateGroupEnd restores it, so what is set between the two does not
// reach later elements.
Element& ElementBuilder::CreateGroupBegin() {
  mp_builder->NullifyCurrentElement();
  mp_builder->q();
  return *mp_builder;
}

Element& ElementBuilder::CreateGroupEnd() {
  mp_builder->NullifyCurrentElement();
  mp_builder->Q();
  return *mp_builder;
}

Element& ElementBuilder::CreateImage(SDF::Obj* xobject) {
  mp_builder->NullifyCurrentElement();
  if (!xobject) KYV_THROW("xobject", "No XObject given");
  mp_builder->Do(xobject);
  return *mp_builder;
}

Element& ElementBuilder::CreateImage(SDF::Obj* image, const Common::Matrix2D& matrix) {
  mp_builder->NullifyCurrentElement();
  if (!image) KYV_THROW("image", "No image given");
  // A new element starts its own text run; nothing carries over.
  mp_builder->cm(matrix.a, matrix.b, matrix.c, matrix.d, matrix.h, matrix.v);
  // No q or Q is issued around cm and Do here; a caller that needs the former matrix back puts the
  // call inside a group.
  mp_builder->Do(image);
  return *mp_builder;
}

Element& ElementBuilder::CreateForm(SDF::Obj* form, const Common::Matrix2D& matrix) {
  // Do places images and forms alike, so the image method serves for both. A null form throws
  // there.
  return CreateImage(form, matrix);
}

// Adds an arc of the ellipse inscribed in the box x, y, w, h to the current path. Angles are in
// degrees from the positive x axis towards positive y, and a negative sweep runs the other way.
void ElementBuilder::AddArc(double x, double y, double w, double h, double start, double sweep) {
  constexpr double kPi = 3.14159265358979323846;
  const double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
  double a = start * kPi / 180;
  const double x0 = cx + rx * std::cos(a), y0 = cy + ry * std::sin(a);
  double px = 0, py = 0;
  mp_builder->GetCurrentPoint(px, py);
  // An empty path starts at the arc; any other is joined to it by a line, unless it already ends
  // exactly there.
  if (mp_builder->GetPathTypesCount() == 0) {
    mp_builder->MoveTo(x0, y0);
  } else if (px != x0 || py != y0) {
    mp_builder->LineTo(x0, y0);
  }
  // An infinite or NaN sweep cannot be converted to a count of pieces, so just the start point is
  // left in the path.
  if (!std::isfinite(sweep)) return;
  // Quarter turns at most per cubic keep the error far below a device pixel.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / 90 - 1e-9)));
  const double step = sweep / pieces * kPi / 180;
  // The length of the control arms as a share of the radius, about 0.5523 for a quarter turn. It
  // takes the sign of `step`, so the arms point the right way for negative sweeps too.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < pieces; ++i) {
    const double b = a + step;
    const double c0 = std::cos(a), s0 = std::sin(a), c1 = std::cos(b), s1 = std::sin(b);
    // Each control point lies on the tangent at its end of the piece. From angle 0 the first one
    // is (cx + rx, cy + ry * k), straight above the start for positive k.
    mp_builder->CurveTo(cx + rx * (c0 - k * s0), cy + ry * (s0 + k * c0), cx + rx * (c1 + k * s1),
                        cy + ry * (s1 - k * c1), cx + rx * c1, cy + ry * s1);
    a = b;
  }
}

// Runs from the lower edge towards positive x and around, each corner being a quarter of an
// ellipse 2 * rx by 2 * ry. The radii are used as given: beyond half the width or height the
// straight edges would run backwards.
Element& ElementBuilder::CreateRoundedRect(const Rect& r, double rx, double ry) {
  mp_builder->NullifyCurrentElement();
  mp_builder->MoveTo(r.x1 + rx, r.y1);
  mp_builder->LineTo(r.x2 - rx, r.y1);
  AddArc(r.x2 - 2 * rx, r.y1, 2 * rx, 2 * ry, 270, 90);
  mp_builder->LineTo(r.x2, r.y2 - ry);
  AddArc(r.x2 - 2 * rx, r.y2 - 2 * ry, 2 * rx, 2 * ry, 0, 90);
  mp_builder->LineTo(r.x1 + rx, r.y2);
  AddArc(r.x1, r.y2 - 2 * ry, 2 * rx, 2 * ry, 90, 90);
  mp_builder->LineTo(r.x1, r.y1 + ry);
  AddArc(r.x1, r.y1, 2 * rx, 2 * ry, 180, 90);
  mp_builder->ClosePath();
  // Both stroke and fill are off here, so the path paints nothing until the caller sets one of
  // them.
  mp_builder->PaintPath(false, false, true);
  return *mp_builder;
}

// Writes the rectangle either filled or stroked, not both. The returned box comes from
// GetElementBBox, so a stroked one includes the line's width and the CTM.
Rect ElementBuilder::WriteRectElement(const Rect& r, bool fill, ElementWriterImpl& writer) {
  mp_builder->NullifyCurrentElement();
  mp_builder->Rect(r.x1, r.y1, r.Width(), r.Height());
  mp_builder->ClosePath();
  mp_builder->PaintPath(!fill, fill, true);
  Rect box(0, 0, 0, 0);
  GetElementBBox(*mp_builder, box);
  writer.WriteElement(*mp_builder);
  return box;
}

// Draws the path into a transparency group whose brightness serves as opacity, and returns the
// mask dictionary around it, the kind an ExtGState takes as its SMask. White lets the paint
// through in full. Places the path does not cover show the group's black backdrop, and are masked
// out.
SDF::Obj* ElementBuilder::CreateLuminosityMask(SDF::SDFDoc* doc, const FlowGradient* fill,
                                               const FlowGradient* stroke_gradient, bool stroke,
                                               double line_width, const Element& path,
                                               double origin_x, double origin_y) {
  if (!doc) KYV_THROW("doc", "No document");
  ElementWriterImpl writer;
  writer.Begin(doc, true);
  // A separate builder, so this object's current element and graphics state are left as they are.
  ElementBuilderImpl mask;
  mask.Begin(nullptr);
  mask.NullifyCurrentElement();
  // The path's segments, replayed as they stand.
  const UInt8* ops = path.GetPathTypes();
  const double* pts = path.GetPathPoints();
  const Int32 op_count = path.GetPathTypesCount(), pt_count = path.GetPointCount();
  Int32 at = 0;
  for (Int32 i = 0; ops && i < op_count; ++i) {
    // The count of numbers each operator takes: 6 for a curve, 4 for a rectangle, none for a close
    // and 2 for the rest. `at` moves on by it, so the two must agree with the calls below.
    const Int32 need = ops[i] == Element::e_cubicto ? 6 : ops[i] == Element::e_rect ? 4
                       : ops[i] == Element::e_closepath ? 0 : 2;
    if (at + need > pt_count) break;
    const double* p = pts + at;
    switch (ops[i]) {
      case Element::e_moveto: mask.MoveTo(p[0], p[1]); break;
      case Element::e_lineto: mask.LineTo(p[0], p[1]); break;
      case Element::e_cubicto: mask.CurveTo(p[0], p[1], p[2], p[3], p[4], p[5]); break;
      case Element::e_rect: mask.Rect(p[0], p[1], p[2], p[3]); break;
      case Element::e_closepath: mask.ClosePath(); break;
      // An unknown operator is dropped without moving `at`, so it uses up no numbers.
      default: continue;
    }
    at += need;
  }
  GState& gs = mask.CurrentGState();
  // Sets the paint for the fill or the stroke side: the gradient as a pattern when there is one,
  // else plain white, which leaves that side fully opaque.
  auto paint_side = [&](const FlowGradient* gradient, bool stroke_side) {
    GState::ColorSide side;
    if (gradient) {
      side.m_family = ColorSpace::kPattern;
      // A pattern colour here carries no components of its own, so the ContentColor passed with it
      // is all zero.
      side.m_comps = 0;
      const PatternColor pattern = WriteGradientPattern(doc, origin_x, origin_y, *gradient, true);
      PatternRef ref;
      ref.mp_pattern = pattern.GetSDFObj();
      if (stroke_side) {
        gs.SetStrokeColorSpace(side, false);
        gs.SetStrokeColor(ref, ContentColor(0, 0, 0, 0));
      } else {
        gs.SetFillColorSpace(side, false);
        gs.SetFillColor(ref, ContentColor(0, 0, 0, 0));
      }
      return;
    }
    side.m_space = ColorSpace::CreateDeviceGray();
    ContentColor white(1, 0, 0, 0);
    white.SetNumComps(1);
    if (stroke_side) {
      gs.SetStrokeColorSpace(side, false);
      gs.SetStrokeColor(white);
    } else {
      gs.SetFillColorSpace(side, false);
      gs.SetFillColor(white);
    }
  };
  paint_side(fill, false);
  if (stroke) {
    paint_side(stroke_gradient, true);
    // The width must be set before GetElementBBox and WriteElement run, since the box is widened
    // by it.
    gs.SetLineWidth(line_width);
  }
  // The fill is on in every case; with no fill gradient it is the white set above.
  mask.PaintPath(stroke, true, true);
  // The zero rectangle stands when the path has no points and GetElementBBox returns false.
  Rect box(0, 0, 0, 0);
  GetElementBBox(mask, box);
  writer.WriteElement(mask);
  SDF::Obj* group = writer.End();
  group->PutName("Type", "XObject");
  group->PutName("Subtype", "Form");
  group->PutRect("BBox", box.x1, box.y1, box.x2, box.y2);
  // A luminosity mask needs its form to be a transparency group, and CS names the colour space the
  // group is blended in before its brightness is taken.
  SDF::Obj* transparency = group->PutDict("Group");
  transparency->PutName("S", "Transparency");
  transparency->PutName("CS", "DeviceRGB");
  SDF::Obj* dict = doc->CreateIndirectDict();
  dict->PutName("Type", "Mask");
  dict->PutName("S", "Luminosity");
  dict->Put("G", group);
  return dict;
}

Element& ElementBuilder::CreateRect(double x, double y, double w, double h, bool fill,
                                    bool stroke) {
  mp_builder->NullifyCurrentElement();
  mp_builder->Rect(x, y, w, h);
  if (fill || stroke) {
    mp_builder->PaintPath(stroke, fill, true);
  } else {
    // With neither paint the path still has to be ended, and it then leaves no marks.
    mp_builder->EndPath();
  }
  return *mp_builder;
}

namespace {

// A form starts with the graphics state in force where it is drawn, while page content expects the
// initial one. These operators set black, width 1, miter limit 10 and a solid line outright. The q
// is closed by the Q written after the page's content.
const char kFormPrologue[] = "q 0 G 0 g 1 w 1 i 0 j 0 J 10 M [] 0 d\n";

// A page's content is held in memory whole; a stream that decodes to more
// than this is not a page but a decompression bomb.
constexpr UInt64 kMaxFormContent = UInt64(1) << 30;

void AppendDecoded(SDF::Obj* stream, Filters::FilterWriter& out, UInt64& budget) {
  std::unique_ptr<Filters::Filter> data = stream->GetDecodedStream();
  if (!data) return;
  Filters::FilterReader reader(data.get());
  // Asks for one byte more than is left, so that an overrun shows. With a budget of 10, a stream
  // of exactly 10 bytes passes and leaves 0, while a longer one copies 11 and throws.
  const UInt64 copied = out.WriteFilter(reader, budget + 1);
  if (copied > budget) KYV_THROW("size <= max", "Corrupt page: its content is too large");
  // The budget is shared by the streams of a page, so many small ones cannot add up to more than
  // the limit.
  budget -= copied;
}

// A dictionary written in PDF syntax, made into objects of `doc`.
SDF::Obj* ParseDict(SDF::SDFDoc* doc, const std::string& text) {
  // Derives from the parser to read a single object and take it off the operand stack, without
  // running through a whole file.
  class DictParser : public SDF::Parser {
  public:
    using SDF::Parser::Parser;
    SDF::Obj* Read() {
      if (!GetObj()) return nullptr;
      SDF::Obj* obj = GetOperandStack().PopObj();
      if (!SDF::Obj::IsDict(obj)) {
        // The popped object belongs to this method, so one that is not a dictionary has to be
        // freed here.
        delete obj;
        return nullptr;
      }
      return obj;
    }
  };
  Filters::ExtBufInputFilter input(text.data(), static_cast<UInt32>(text.size()));
  DictParser parser(doc->GetImpl(), &input);
  return parser.Read();
}

// The annotation's normal appearance; one is generated and stored when it
// has none. Null when none can be had.
SDF::Obj* AppearanceOf(SDF::Obj* annot_dict) {
  Annot annot(annot_dict);
  SDF::Obj* ap = annot.GetAppearance();
  if (SDF::Obj::IsStream(ap)) return ap;
  // An annotation whose appearance cannot be made gives null and is left out by the caller; the
  // exception does not stop the rest of the page.
  try {
    std::optional<Annots::GeneratedAppearance> gen = Annots::GenerateAppearance(annot);
    if (!gen || gen->content.empty()) return nullptr;
    SDF::SDFDoc* doc = annot_dict->GetDoc();
    SDF::Obj* stream = doc->CreateIndirectStream(gen->content.data(), gen->content.size());
    stream->PutName("Type", "XObject");
    stream->PutName("Subtype", "Form");
    stream->PutRect("BBox", gen->bbox.x1, gen->bbox.y1, gen->bbox.x2, gen->bbox.y2);
    if (!gen->resources.empty()) {
      // The generated resources are the bare entries, so the brackets are added to make a
      // dictionary of them.
      SDF::Obj* res = ParseDict(doc, "<< " + gen->resources + " >>");
      if (!res) return nullptr;
      stream->Put("Resources", res);
    }
    SDF::Obj* ap_dict = annot_dict->FindObj("AP");
    // An AP dictionary that is already there is kept with its other entries; just N is set. This
    // changes the annotation in the document itself.
    if (!SDF::Obj::IsDict(ap_dict)) ap_dict = annot_dict->PutDict("AP");
    ap_dict->Put("N", stream);
    return stream;
  } catch (const Common::Exception&) {
    return nullptr;
  }
}

// A direct copy of entry `key` of `dict` when it is shared (an indirect
// object), so that changing it changes no one else's.
SDF::Obj* OwnCopy(SDF::Obj* dict, const char* key) {
  SDF::Obj* value = dict->FindObj(key);
  if (!SDF::Obj::IsDict(value)) return nullptr;
  if (value->IsIndirect()) {
    SDF::Obj* copy = value->GetDirect(true)->Clone();
    dict->Put(key, copy);
    // Looked up again so that the caller changes the object `dict` now holds.
    value = dict->FindObj(key);
  }
  return value;
}

}  // namespace

// Stores `object` under a free name in the given resource category and returns that name.
// `counter` goes on from call to call: with prefix Fm, counter 0 and Fm0 taken, the result is Fm1
// and the counter is left at 2.
std::string ElementBuilder::AddFormResource(SDF::Obj* resources, Int32& counter,
                                            const char* category, const char* prefix,
                                            SDF::Obj* object) {
  SDF::Obj* dict = resources->FindObj(category);
  if (!SDF::Obj::IsDict(dict)) {
    dict = resources->GetDoc() ? static_cast<SDF::Obj*>(resources->GetDoc()->CreateIndirectDict())
                               : nullptr;
    if (dict) {
      resources->Put(category, dict);
    } else {
      dict = resources->PutDict(category);
    }
  }
  char name[256];
  do {
    std::snprintf(name, sizeof(name), "%s%d", prefix, counter++);
  } while (dict->FindObj(name) != nullptr);
  dict->PutClone(name, object);
  return name;
}

// Joins the page's content streams and its annotations' appearances into one compressed form
// stream, gives it the page's resources, crop box and rotation, and makes it the current element
// with Do.
Element& ElementBuilder::CreateFormFromPage(SDF::Obj* page, double opacity) {
  if (!SDF::Obj::IsDict(page) || !page->GetDoc()) {
    KYV_THROW("page_dict && page_dict->GetDoc()", "Corrupt page");
  }
  SDF::SDFDoc* doc = page->GetDoc();
  Filters::MemoryFilter buffer(8192, false);
  Filters::FilterWriter out(buffer);
  out.WriteString(kFormPrologue);
  UInt64 budget = kMaxFormContent;
  SDF::Obj* contents = page->FindObj("Contents");
  if (SDF::Obj::IsArray(contents)) {
    for (int i = 0; i < contents->Size(); ++i) {
      SDF::Obj* part = contents->GetAt(i);
      // Entries that are not streams are passed over, as the reader does.
      if (!SDF::Obj::IsStream(part)) continue;
      AppendDecoded(part, out, budget);
      // A separator between streams, since the last token of one and the first of the next would
      // otherwise run together.
      out.WriteUChar(' ');
    }
  } else if (SDF::Obj::IsStream(contents)) {
    // A page without Contents is let through as an empty one; just an entry of the wrong type is
    // an error.
    AppendDecoded(contents, out, budget);
  } else if (contents) {
    KYV_THROW("false", "Corrupt page");
  }
  // Ends the prologue's q before the annotations are drawn, so colours or matrices the page left
  // behind do not affect them. The leading space keeps Q apart from the last token.
  out.WriteString(" Q\n");

  SDF::Obj* found = IMPL_KYV_PageFindInheritedAttribute(page, "Resources");
  // A new dictionary takes the page's entries, so categories missing there are added to the form's
  // resources and not to the page's, which may also be inherited by other pages.
  SDF::Obj* resources = doc->CreateIndirectDict();
  if (SDF::Obj::IsDict(found)) {
    SDF::Obj* direct = found->GetDirect(true);
    for (auto it = direct->DictBegin(); it != direct->DictEnd(); ++it) {
      resources->PutClone(it->first->GetName(), it->second);
    }
  }
  Rect crop = IMPL_KYV_PageGetCropBox(page);
  crop.Normalize();

  SDF::Obj* annots = IMPL_KYV_PageGetAnnots(page);
  if (SDF::Obj::IsArray(annots)) {
    Int32 counter = 0;
    for (int i = 0; i < annots->Size(); ++i) {
      SDF::Obj* annot = annots->GetAt(i);
      if (!annot || annot->IsFree() || !SDF::Obj::IsDict(annot)) continue;
      SDF::Obj* ap = AppearanceOf(annot);
      if (!ap) continue;
      Rect r = Annot(annot).GetRect();
      r.Normalize();
      // An appearance without a usable BBox is taken to fill the annotation's own rectangle.
      Rect b = r;
      SDF::Obj* bbox = ap->FindObj("BBox");
      if (SDF::Obj::IsArray(bbox) && bbox->Size() >= 4) {
        b.Set(bbox->GetAt(0)->GetNumber(), bbox->GetAt(1)->GetNumber(),
              bbox->GetAt(2)->GetNumber(), bbox->GetAt(3)->GetNumber());
        b.Normalize();
      }
      const Rect t = b.GetTransformedBBox(MatrixFromArray(ap->FindObj("Matrix")));
      const double w = t.x2 - t.x1, h = t.y2 - t.y1;
      // An appearance without width or height cannot be scaled to the rectangle; going on would
      // divide by zero.
      if (w == 0 || h == 0) continue;
      const double sx = r.Width() / w, sy = r.Height() / h;
      // Scales the transformed box `t` and moves it onto the annotation's rectangle `r`. For t =
      // 10 0 110 50 and r = 200 300 400 400 both scales are 2 and the shift is 180, 300, so x = 10
      // lands on 200 and x = 110 on 400.
      const Common::Matrix2D place(sx, 0, 0, sy, r.x1 - t.x1 * sx, r.y1 - t.y1 * sy);
      const std::string name = AddFormResource(resources, counter, "XObject", "Fm", ap);
      // Each appearance has its own q and Q, so its placement matrix does not add to the next
      // one's.
      out.WriteString("\nq ");
      const double m[6] = {place.a, place.b, place.c, place.d, place.h, place.v};
      for (int k = 0; k < 6; ++k) {
        if (k) out.WriteUChar(' ');
        out.WriteReal(m[k]);
      }
      out.WriteString(" cm /");
      out.WriteString(name.c_str());
      out.WriteString(" Do Q ");
    }
  }

  // Acts just on the graphics state named GS0, and there just on a `ca` that is already a number.
  // Without them the form is left at its own opacity.
  if (opacity < 1.0) {
    // The clone shares the page's ExtGState objects; the form gets copies
    // before it changes them, so the page keeps its own opacity.
    SDF::Obj* ext =
        resources->FindObjWithPath("ExtGState/GS0") ? OwnCopy(resources, "ExtGState") : nullptr;
    // ExtGState has to be copied before GS0: the copy of GS0 is put into `ext`, which must not be
    // the shared one by then.
    SDF::Obj* gs0 = ext ? OwnCopy(ext, "GS0") : nullptr;
    if (gs0) {
      if (SDF::Obj* ca = gs0->FindObj("ca")) {
        if (ca->IsNumber()) gs0->PutNumber("ca", opacity);
      }
      if (SDF::Obj* ais = gs0->FindObj("AIS")) {
        // With AIS false, `ca` counts as opacity and not as shape.
        if (ais->IsBool()) gs0->PutBool("AIS", false);
      }
    }
  }

  // The writer may still hold bytes back, so it is flushed before the buffer and its size are
  // read.
  out.Flush();
  SDF::Obj* form = doc->CreateIndirectStream(
      reinterpret_cast<const char*>(buffer.GetBuffer()), buffer.GetWrittenSize(),
      std::make_unique<Filters::FlateEncode>(nullptr, -1, 4096, false, false));
  form->PutName("Type", "XObject");
  form->PutName("Subtype", "Form");
  form->PutRect("BBox", crop.x1, crop.y1, crop.x2, crop.y2);
  // A form has no Rotate entry, so the page's rotation goes into its matrix.
  form->PutMatrix("Matrix",
                  PageRotationMatrix(PagePlacementBox(page), IMPL_KYV_PageGetRotation(page)));
  form->Put("Resources", resources);
  mp_builder->NullifyCurrentElement();
  mp_builder->Do(form);
  return *mp_builder;
}

// A null `dest` means the page's own document. An opacity of 1.0 skips the changes to GS0.
Element& ElementBuilder::CreateForm(SDF::Obj* page, SDF::SDFDoc* dest) {
  if (!SDF::Obj::IsDict(page) || !page->GetDoc()) {
    KYV_THROW("page_dict && page_dict->GetDoc()", "Corrupt page");
  }
  if (dest && page->GetDoc() != dest) {
    KYV_THROW("imported_page.size() == 1",
              "Error during page import: pages of another document cannot be imported yet");
  }
  return CreateFormFromPage(page, 1.0);
}

// ---- Text ----

namespace {

// Splits each unit into two bytes, high byte first: 0x0041 becomes 00 41. A null pointer or a
// count of 0 or less gives an empty string.
std::vector<UInt8> TwoByteCodes(const Unicode* units, Int32 count) {
  std::vector<UInt8> bytes(2 * static_cast<size_t>(units != nullptr && count > 0 ? count : 0));
  for (size_t i = 0; i < bytes.size() / 2; ++i) {
    bytes[2 * i] = static_cast<UInt8>(units[i] >> 8);
    bytes[2 * i + 1] = static_cast<UInt8>(units[i] & 0xFF);
  }
  return bytes;
}

}  // namespace

Element& ElementBuilder::CreateTextBegin(const Font& font, double size) {
  mp_builder->NullifyCurrentElement();
  mp_builder->BT();
  mp_builder->Tf(font, size);
  return *mp_builder;
}

// Opens a text block without choosing a font, so runs in it rely on one already set in the state.
Element& ElementBuilder::CreateTextBegin() {
  mp_builder->NullifyCurrentElement();
  mp_builder->BT();
  return *mp_builder;
}

Element& ElementBuilder::CreateTextEnd() {
  mp_builder->NullifyCurrentElement();
  mp_builder->ET();
  return *mp_builder;
}

Element& ElementBuilder::CreateTextRun(const char* text) {
  // The length is found by strlen, so codes that contain a zero byte need the overload that takes
  // a length.
  return CreateTextRun(text, text != nullptr ? static_cast<Int32>(std::strlen(text)) : 0);
}

Element& ElementBuilder::CreateTextRun(const char* bytes, Int32 length) {
  mp_builder->NullifyCurrentElement();
  mp_builder->Tj(new SDF::Str(bytes != nullptr ? bytes : "", static_cast<UInt32>(bytes != nullptr && length > 0 ? length : 0)));
  return *mp_builder;
}

Element& ElementBuilder::CreateTextRun(const char* text, const Font& font, double size) {
  mp_builder->NullifyCurrentElement();
  auto* str = new SDF::Str(text != nullptr ? text : "");
  // The font is set before Tj, which shows the string with the font in force.
  mp_builder->Tf(font, size);
  mp_builder->Tj(str);
  return *mp_builder;
}

// Turns the text into the font's own codes. `font` serves just for the encoding and is not set
// here, so the caller must already have made it current. A negative `count` means the whole text,
// and one that is too large is cut to its length.
Element& ElementBuilder::CreateUnicodeTextRun(const UString& text, const Font& font, Int32 count) {
  const Int32 n = count < 0 ? static_cast<Int32>(text.GetLength()) : std::min<Int32>(count, text.GetLength());
  // Fonts that are not simple get the units as two-byte codes, without a lookup.
  if (!font.IsSimple()) return CreateTwoByteTextRun(text.GetBuffer(), n);
  std::string bytes(static_cast<size_t>(n), '\0');
  const bool dingbats = font.GetStandardType1FontType() == 13;
  for (Int32 i = 0; i < n; ++i) {
    const Unicode unit = text.GetAt(i);
    UInt32 code = 0;
    if (dingbats)
      code = unit & 0xFF;
    else
      font.MapToCharcode(unit, code);
    // A simple font's codes are one byte wide, so anything above the low eight bits is dropped.
    bytes[static_cast<size_t>(i)] = static_cast<char>(code & 0xFF);
  }
  return CreateTextRun(bytes.data(), n);
}

Element& ElementBuilder::CreateTwoByteTextRun(const UString& text, const Font& font, double size) {
  return CreateTwoByteTextRun(text.GetBuffer(), static_cast<Int32>(text.GetLength()), font, size);
}

Element& ElementBuilder::CreateTwoByteTextRun(const Unicode* units, Int32 count, const Font& font, double size) {
  mp_builder->NullifyCurrentElement();
  auto* str = new SDF::Str(TwoByteCodes(units, count));
  mp_builder->Tf(font, size);
  mp_builder->Tj(str);
  return *mp_builder;
}

// Leaves the font as it is; the overload with `font` and `size` sets it first.
Element& ElementBuilder::CreateTwoByteTextRun(const Unicode* units, Int32 count) {
  mp_builder->NullifyCurrentElement();
  mp_builder->Tj(new SDF::Str(TwoByteCodes(units, count)));
  return *mp_builder;
}

// The array is the operand of TJ: strings to show, with numbers between them that shift the
// position.
Element& ElementBuilder::CreatePositionedTextRun(SDF::Obj* array) {
  mp_builder->NullifyCurrentElement();
  if (array == nullptr || !array->IsArray()) KYV_THROW("array", "No array given");
  mp_builder->TJ(array);
  return *mp_builder;
}

// A null tag becomes an empty name. Each call needs its CreateMarkedContentEnd.
Element& ElementBuilder::CreateMarkedContentBegin(const char* tag, SDF::Obj* properties) {
  mp_builder->NullifyCurrentElement();
  mp_builder->BeginMarkedContent(new SDF::Name(tag != nullptr ? tag : ""), properties, nullptr);
  return *mp_builder;
}

Element& ElementBuilder::CreateMarkedContentEnd() {
  mp_builder->NullifyCurrentElement();
  mp_builder->EMC();
  return *mp_builder;
}

Element& ElementBuilder::CreatePath(const double* points, Int32 point_count, const UInt8* ops, Int32 op_count) {
  mp_builder->NullifyCurrentElement();
  // The arrays are passed on as given. Readers such as PathBounds stop at the first operator whose
  // numbers run out.
  mp_builder->SetPathData(points, point_count, ops, op_count);
  return *mp_builder;
}

}  // namespace PDF
}  // namespace kyv

#pragma once
// The builder handed to code that creates content: a handle over an element
// builder, either its own or one the caller already has (a reader's current
// element, for instance). Each Create call finishes the element held before
// and makes the builder the new element, ready for a writer.
#include <memory>
#include <string>

#include "Common/Matrix2D.h"
#include "Common/Rect.h"
#include "PDF/ElementBuilderImpl.h"

namespace kyv {
class UString;
namespace SDF {
class Obj;
class SDFDoc;
}
namespace PDF {

class ElementWriterImpl;
class Font;
struct FlowGradient;

class ElementBuilder {
public:
  // A builder of its own, begun on the default graphics state.
  ElementBuilder();
  // Uses `existing`, which must be an element builder: anything else throws
  // "Cannot use existing Element".
  explicit ElementBuilder(Element* existing);
  ~ElementBuilder();
  ElementBuilder(const ElementBuilder&) = delete;
  ElementBuilder& operator=(const ElementBuilder&) = delete;

  // Starts over on a copy of `state` (the default state when null).
  void Reset(const GState* state = nullptr) { mp_builder->Begin(state); }
  ElementBuilderImpl& GetImpl() noexcept { return *mp_builder; }
  GState& GetGState() noexcept { return mp_builder->CurrentGState(); }

  Element& CreateGroupBegin();
  Element& CreateGroupEnd();
  // The image or form XObject in the current state.
  Element& CreateImage(SDF::Obj* xobject);
  // The image drawn through `matrix` (concatenated to the current state).
  Element& CreateImage(SDF::Obj* image, const Common::Matrix2D& matrix);
  Element& CreateForm(SDF::Obj* form, const Common::Matrix2D& matrix);
  // The whole page as one form XObject (a new stream of the page's
  // document): its content between a state reset and a restore, its
  // annotations' appearances on top, its resources, crop box and a Matrix
  // that undoes its rotation. With `opacity` below 1 the form's own copy of
  // /ExtGState/GS0 gets that fill opacity. Throws "Corrupt page".
  Element& CreateFormFromPage(SDF::Obj* page, double opacity = 1.0);
  // The same for a page of `dest`; a page of another document needs page
  // import, which throws until it exists.
  Element& CreateForm(SDF::Obj* page, SDF::SDFDoc* dest);

  // Puts `object` (its clone; an indirect object is itself) under the first
  // name prefix + counter not taken in the resources' category.
  static std::string AddFormResource(SDF::Obj* resources, Int32& counter, const char* category,
                                     const char* prefix, SDF::Obj* object);

  // Appends an elliptic arc in the box (x, y, w, h) from `start` through
  // `sweep` degrees as cubic segments, with a line to its start when the
  // path does not end there.
  void AddArc(double x, double y, double w, double h, double start, double sweep);
  // A closed rounded rectangle path (painting left to the caller).
  Element& CreateRoundedRect(const Rect& r, double rx, double ry);
  // The rectangle as a closed path, filled or else stroked, written with
  // `writer`; its bounding box (with the stroke's half width) is returned.
  Rect WriteRectElement(const Rect& r, bool fill, ElementWriterImpl& writer);

  // A luminosity soft mask (a new /Mask dictionary of `doc`) whose group
  // paints `path` white, or with the gradients' opacity as grey levels
  // (gradients placed at `origin_x`, `origin_y`); stroked too when
  // `stroke` is set, with `line_width`.
  SDF::Obj* CreateLuminosityMask(SDF::SDFDoc* doc, const FlowGradient* fill,
                                 const FlowGradient* stroke_gradient, bool stroke,
                                 double line_width, const Element& path, double origin_x = 0,
                                 double origin_y = 0);

  // A path of the rectangle, filled and/or stroked (non-zero winding).
  Element& CreateRect(double x, double y, double w, double h, bool fill, bool stroke);

  // ---- Text ----
  // Runs come between a text begin and a text end; a run while no font is
  // selected makes no text element (the returned element is empty).
  // Begins a text object (text and line matrices reset) with the font.
  Element& CreateTextBegin(const Font& font, double size);
  // Begins a text object keeping the selected font.
  Element& CreateTextBegin();
  Element& CreateTextEnd();
  // A run of one-byte or CMap codes as given.
  Element& CreateTextRun(const char* text);
  Element& CreateTextRun(const char* bytes, Int32 length);
  Element& CreateTextRun(const char* text, const Font& font, double size);
  // Text in the font's codes: a simple font's one-byte codes (the low byte
  // of each unit for ZapfDingbats, 0 for a unit the font cannot show), a
  // composite font's UTF-16 units as two-byte codes. The selected font is
  // kept. `count` units, all of them when negative.
  Element& CreateUnicodeTextRun(const UString& text, const Font& font, Int32 count = -1);
  // UTF-16 units as two bytes each, high first (Identity-H fonts whose codes
  // are UTF-16 units), after selecting the font.
  Element& CreateTwoByteTextRun(const UString& text, const Font& font, double size);
  Element& CreateTwoByteTextRun(const Unicode* units, Int32 count, const Font& font, double size);
  // The same with the font already selected.
  Element& CreateTwoByteTextRun(const Unicode* units, Int32 count);
  // A run with positioning, as the TJ operator; the builder takes `array`.
  Element& CreatePositionedTextRun(SDF::Obj* array);

  // ---- Marked content and whole paths ----
  // The builder takes `properties` (may be null).
  Element& CreateMarkedContentBegin(const char* tag, SDF::Obj* properties);
  Element& CreateMarkedContentEnd();
  // A path of copies of the coordinates (two per point) and operators (1
  // move, 2 line, 3 curve, 5 rectangle, 6 close).
  Element& CreatePath(const double* points, Int32 point_count, const UInt8* ops, Int32 op_count);

private:
  std::unique_ptr<ElementBuilderImpl> m_own;
  ElementBuilderImpl* mp_builder = nullptr;
};

}  // namespace PDF
}  // namespace kyv

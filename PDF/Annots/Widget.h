#pragma once
// The handle of a widget annotation: the visible part of a form field, with
// the appearance generators of its field types (push buttons, check boxes
// and radio buttons here; text and choice fields in PDF/FieldRefresh).
#include <string>

#include "PDF/Annot.h"
#include "PDF/Field.h"

namespace kyv {
namespace PDF {

class RefreshAppearanceOptions;

namespace Annots {

class Widget : public Annot {
public:
  Widget() = default;
  explicit Widget(SDF::Obj* dict) : Annot(dict) {}
  explicit Widget(const Annot& annot) : Annot(annot.GetSDFObj()) {}

  // A field handle over the widget's own dictionary. Throws "Operation on
  // invalid object" for an invalid handle.
  Field GetField() const;
  // The field's /DA, else the form's, else "/Helv 0 Tf 0 g ".
  std::string GetDefaultAppearance() const;
  // /MK /CA as text; empty when absent.
  UString GetMKCaption() const;

  void RefreshAppearanceImpl(RefreshAppearanceOptions& options) override;
  // Check boxes and radio buttons: their state streams are never written
  // in place.
  bool IsButtonWidget() const override;

  // The on and off appearances of a check box or radio button.
  void RefreshCheckAppearance(RefreshAppearanceOptions& options);
  void GeneratePushButtonAppearance(RefreshAppearanceOptions& options);
};

// The caption size of a push button whose shrunk rectangle is `width` x
// `height`: sizes from 0.9405 x height down by 5% until `measure` (width
// and height of the caption at a size) fits 90% of the box.
template <typename Measure>
double PushButtonCaptionSize(double width, double height, Measure measure) {
  double size = 0.99 * height;
  for (int i = 0; i < 400; ++i) {
    size *= 0.95;
    double tw = 0, th = 0;
    measure(size, tw, th);
    if (tw <= 0.9 * width && th <= 0.9 * height) break;
  }
  return size;
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv

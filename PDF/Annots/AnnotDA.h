#pragma once
// The default appearance (DA) of an annotation, parsed: font, size and the
// stroke and fill colours it selects.
#include <string>

#include "PDF/GState.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class Annot;

namespace Annots {

struct ParsedDA {
  // "Helv" reads as "Helvetica"; empty when the string has no Tf.
  std::string font_name;
  double font_size = 0;
  // The Font resource the string names, or null.
  SDF::Obj* font = nullptr;
  GState::ColorSide stroke;
  GState::ColorSide fill;
  // Whether the string set the stroke (fill) colour at all.
  bool has_stroke = false;
  bool has_fill = false;
};

// Parses the annotation's /DA (the interactive form's /DA when it has none)
// with the form's /DR as resources. False without a DA string.
bool ParseAnnotDA(const Annot& annot, ParsedDA& out);

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv

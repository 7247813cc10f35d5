/*
 * Finds the default appearance string that applies to an annotation and runs it through a content
 * builder, then reads the font and colours out of the graphics state it leaves behind. The string
 * is looked for on the annotation, then up its field's parents, then on the interactive form,
 * whose /DR supplies the resources.
 */
#include "PDF/Annots/AnnotDA.h"

#include "PDF/Annot.h"
#include "PDF/DAParser.h"
#include "PDF/ElementBuilderImpl.h"
#include "SDF/FieldTree.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {
namespace Annots {

bool ParseAnnotDA(const Annot& annot, ParsedDA& out) {
  SDF::Obj* dict = annot.GetSDFObj();
  if (!SDF::Obj::IsDict(dict)) return false;
  SDF::SDFDoc* doc = dict->GetDoc();
  SDF::Obj* form = nullptr;
  if (doc) {
    SDF::Obj* root = doc->GetTrailer() ? doc->GetTrailer()->FindObj("Root") : nullptr;
    form = SDF::Obj::IsDict(root) ? root->FindObj("AcroForm") : nullptr;
    if (!SDF::Obj::IsDict(form)) form = nullptr;
  }
  SDF::Obj* da = dict->FindObj("DA");
  if (!SDF::Obj::IsString(da) && dict->FindObj("Parent")) {
    // A widget's DA is inheritable from its field.
    SDF::Obj* node = dict;
    da = acroforms::FindInheritableAttribute(node, "DA");
  }
  if (!SDF::Obj::IsString(da) && form) da = form->FindObj("DA");
  if (!SDF::Obj::IsString(da)) return false;
  SDF::Obj* dr = form ? form->FindObj("DR") : nullptr;
  if (!SDF::Obj::IsDict(dr)) dr = nullptr;

  ElementBuilderImpl builder;
  DAParser parser(doc);
  parser.Parse(builder, nullptr, da, dr);
  const GState& gs = builder.CurrentGState();
  out.font_name = parser.GetFontName();
  out.font_size = parser.GetFontSize();
  out.font = gs.GetFontDict();
  out.stroke = gs.GetStroke();
  out.fill = gs.GetFill();
  // Both colours are read from the state whether or not the string set them, so these flags are
  // what tells the two cases apart.
  out.has_stroke = gs.IsChanged(GState::e_stroke_color);
  out.has_fill = gs.IsChanged(GState::e_fill_color);
  return true;
}

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv

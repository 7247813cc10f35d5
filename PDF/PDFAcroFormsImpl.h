#pragma once
// The AcroForm field tree: the form dictionary, finding a field by its
// fully qualified name, creating the nodes of a dotted name, creating or
// reusing a field for a name and a type, splitting a field merged with its
// widget, and the flat document operations that walk the form.
#include "Common/Types.h"
#include "Common/UString.h"
#include "PDF/Field.h"
#include "SDF/FieldTree.h"

namespace kyv {
class KeyValueSerializerBase;
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

// The catalog's /AcroForm when it is a dictionary, else null. Creates nothing.
SDF::Obj* GetAcroForm(SDF::SDFDoc* doc);

// Searches `node` for a field of partial name `name`: unless skip_self, a
// node with /T matches when its text equals the name and otherwise ends the
// search of its branch; a nameless node (or the node itself with skip_self)
// has its dictionary kids searched in order. Null when nothing matches.
SDF::Obj* FindFieldByPartialName(SDF::Obj* node, const UString& name, bool skip_self);

// Turns a dictionary that is field and widget at once into a new field node
// with that dictionary as its only kid; `parent` is the parent field or the
// form's /Fields array. Returns the new field node.
SDF::Obj* SplitWidgetFromField(SDF::Obj* widget, SDF::Obj* parent);

namespace acroforms {

// The deepest node reached along the dotted name; `rest` gets the part not
// matched (empty when the whole name matched). Null when not even the first
// component matched.
SDF::Obj* FindFieldName(SDF::SDFDoc* doc, const UString& name, UString& rest);

// Creates the nodes of the dotted name below `root` (a field node or the
// /Fields array) and returns the new terminal node. Throws "Unknown field
// type" for a type outside 0 to 5.
SDF::Obj* CreateFieldNodes(SDF::Obj* root, const UString& name, int type);

// The field (or a new widget of it) that a caller fills in when it creates a
// field of this name and type; `reused` tells whether an existing field was
// taken over.
Field InteractiveFieldCreate(SDF::SDFDoc* doc, const UString& name, int type, bool& reused);

}  // namespace acroforms

// Writes the form's calculation order as the array "calculationOrder" of
// fully qualified names (UTF-8); the array is written, empty, also without a
// form or /CO.
void WriteCalculationOrder(KeyValueSerializerBase& out, SDF::SDFDoc* doc);

// ---- Flat document interface ----

// Fills `it` with a walk over the document's form, on its first leaf (at the
// end when there is no form).
FieldIterator& IMPL_KYV_PDFDocFieldBegin(FieldIterator& it, SDF::SDFDoc* doc);
// Fills `it` on the first leaf whose fully qualified name is `name`, or at
// the end.
FieldIterator& IMPL_KYV_PDFDocFieldFind(FieldIterator& it, SDF::SDFDoc* doc, const UString& name);
// True when a signature field holds a cryptographic signature.
bool IMPL_KYV_PDFDocHasCryptographicSignatures(SDF::SDFDoc* doc);

}  // namespace PDF
}  // namespace kyv

#pragma once

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {
namespace OCG {

// An optional-content group: a dictionary listed in its document's OCGs
// array.
class Group {
public:
  // True when `group` is not null, not a reference to a free object, is a
  // dictionary and is one of the elements of its document's OCGs array
  // (identity, as stored).
  static bool IsValid(SDF::Obj* group);

  // The OCGs array of the document's OCProperties, or null when the catalog
  // has no OCProperties dictionary or it holds no OCGs array.
  static SDF::Obj* GetDocumentOCGs(SDF::SDFDoc* doc);
};

}  // namespace OCG
}  // namespace PDF
}  // namespace kyv

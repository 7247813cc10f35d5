#pragma once
// The blank page that stands for every broken page-tree entry of a document:
// Type Page, MediaBox [0 0 612 792] and a ProcSet, refusing every change.
// There is one per document, kept by the document itself, made on first use
// and released with it.
namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

// The dummy page of `doc`.
SDF::Obj* GetDocDummyPage(SDF::SDFDoc* doc);

}  // namespace PDF
}  // namespace kyv

#pragma once
// The blank page that stands for every broken page-tree entry of a document:
// Type Page, MediaBox [0 0 612 792] and a ProcSet, refusing every change.
// There is one per document, made on first use and kept while the document
// lives.
namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

// The dummy page of `doc`.
SDF::Obj* GetDocDummyPage(SDF::SDFDoc* doc);

// Drops the dummy page this layer keeps for `doc` while the document itself
// has no place for it; called before the last reference to `doc` goes.
void ForgetDocDummyPage(SDF::SDFDoc* doc);

}  // namespace PDF
}  // namespace kyv

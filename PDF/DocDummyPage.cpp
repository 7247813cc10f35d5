/*
 * Hands the document's own page store the factory that makes its blank page.
 */
#include "PDF/DocDummyPage.h"

#include "PDF/DummyPage.h"
#include "SDF/DocImpl.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

SDF::Obj* GetDocDummyPage(SDF::SDFDoc* doc) { return doc->GetImpl()->GetDummyPage(&SDF::DummyPage::Make); }

}  // namespace PDF
}  // namespace kyv

#include "PDF/DocDummyPage.h"

#include "SDF/DocImpl.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

SDF::Obj* GetDocDummyPage(SDF::SDFDoc* doc) { return doc->GetImpl()->GetDummyPage(); }

}  // namespace PDF
}  // namespace kyv

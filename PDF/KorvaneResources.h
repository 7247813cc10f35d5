#pragma once
#include <memory>

#include "Common/BuiltinResources.h"
#include "Common/RefPtr.h"
#include "Common/Types.h"
#include "PDF/Font.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace Filters {
class Filter;
}
namespace SDF {
class Obj;
}
namespace PDF {

namespace ResImpl {

// The process-wide resources document; null until the first installation and
// after termination. Users test and install it under kyv::GetGlobalRecursiveLock().
extern RefPtr<SDF::SDFDoc> gl_korvane_resources;

// Deletes the installed resources document, if any, then opens a new one on
// `input` (which the document takes over) and installs it. A null input only
// deletes. True when a document is installed afterwards. Errors of opening the
// document propagate, and no document is installed then. Takes no lock.
bool SetResourcesDocument(std::unique_ptr<Filters::Filter> input);

}  // namespace ResImpl

// When no resources document is installed, installs one over the built-in
// resource data. Errors of opening the document propagate.
void InstallBuiltinResources();

namespace Resource {

// The font dictionary of a standard font in the resources document (installed
// first when missing); null for a name that is not one of the 14. Throws
// "Cannot find or load Korvane resources" when no resources document can be
// installed. The dictionary belongs to the resources document.
SDF::Obj* FindBase14FontDict(const char* name);

// The font object of a standard font, shared by the process through the
// resources document. Aliases (Arial, TimesNewRoman,Bold, CourierNewPSMT,
// ...) give their standard font; any other name gives an empty handle.
Font GetBase14Font(const char* name);

}  // namespace Resource
}  // namespace PDF
}  // namespace kyv

#pragma once
#include <memory>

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

// The resource file built into the program at build time: a PDF file (no
// catalog) whose trailer holds the 14 standard fonts under F, the predefined
// CMaps under C, the scripting implementation under JS ("compiled.js") and the
// default CMYK output profile under ICC ("DefaultCMYK"). Both values are fixed
// before main runs; the bytes are never copied or freed.
extern const Byte* const gl_builtin_resource_data;
extern const Int32 gl_builtin_resource_size;

// Where the default CMYK profile (the data of the trailer's ICC DefaultCMYK
// stream, stored unfiltered) lies in the built-in bytes, so that colour
// management can copy it without opening the resources document.
extern const UInt32 gl_builtin_cmyk_profile_offset;
extern const UInt32 gl_builtin_cmyk_profile_size;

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

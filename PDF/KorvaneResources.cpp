#include "PDF/KorvaneResources.h"

#include "Common/Exception.h"
#include "Common/RecursiveLock.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "PDF/BuiltinFont.h"
#include "PDF/Font/FontImpl.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace ResImpl {

RefPtr<SDF::SDFDoc> gl_korvane_resources;

namespace {

// Opens a stored document on an input filter, which the document takes over.
// The resource file has no catalog, so its page tree is not examined.
RefPtr<SDF::SDFDoc> OpenDocumentFromFilter(std::unique_ptr<Filters::Filter> input) {
  return RefPtr<SDF::SDFDoc>(new SDF::SDFDoc(std::move(input), false, 0));
}

}  // namespace

bool SetResourcesDocument(std::unique_ptr<Filters::Filter> input) {
  // The old document goes first, so that two resources documents never exist
  // at once, and a failed opening leaves none installed.
  gl_korvane_resources.Clear();
  if (!input) return false;
  gl_korvane_resources = OpenDocumentFromFilter(std::move(input));
  return gl_korvane_resources.Get() != nullptr;
}

}  // namespace ResImpl

void InstallBuiltinResources() {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  if (ResImpl::gl_korvane_resources.Get() != nullptr) return;
  ResImpl::SetResourcesDocument(std::make_unique<Filters::ExtBufInputFilter>(
      gl_builtin_resource_data, static_cast<UInt32>(gl_builtin_resource_size)));
}

namespace Resource {

SDF::Obj* FindBase14FontDict(const char* name) {
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  InstallBuiltinResources();
  SDF::SDFDoc* doc = ResImpl::gl_korvane_resources.Get();
  if (doc == nullptr)
    throw Common::Exception("ResImpl::gl_korvane_resources.get()", __LINE__, __FILE__,
                            "kyv::PDF::Resource::GetBase14Font",
                            "Cannot find or load Korvane resources");
  SDF::Obj* fonts = doc->GetTrailer()->Get("F")->second;
  return fonts->FindObj(name);
}

Font GetBase14Font(const char* name) {
  Int32 index = Fnt::FindStandardFont(name);
  if (index == kNoStandardFont) return Font();
  Common::RecursiveLockGuard guard(GetGlobalRecursiveLock());
  return Font(FindBase14FontDict(gl_builtin_fonts[index].name));
}

}  // namespace Resource
}  // namespace PDF
}  // namespace kyv

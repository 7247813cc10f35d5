#include "PDF/DocDummyPage.h"

#include <map>
#include <memory>
#include <mutex>

#include "SDF/Dict.h"
#include "SDF/DocImpl.h"
#include "SDF/DummyPage.h"
#include "SDF/SDFDoc.h"

namespace kyv {
namespace PDF {

namespace {

// The value of a dummy page, made free-standing so that building it marks
// nothing changed.
SDF::Obj* MakeDummyPageDict() {
  auto dict = std::make_unique<SDF::Dict>();
  dict->PutName(SDF::NameId::Type, SDF::NameId::Page);
  SDF::Obj* media = dict->PutArray(SDF::NameId::MediaBox);
  for (double v : {0.0, 0.0, 612.0, 792.0}) media->PushBackNumber(v);
  SDF::Obj* procset = dict->PutDict(SDF::NameId::Resources)->PutArray(SDF::NameId::ProcSet);
  for (const char* name : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) {
    procset->PushBackName(name);
  }
  return dict.release();
}

// Dummy pages of documents whose storage does not keep one itself. A page
// must go while its document still lives, since an indirect object reports
// its end to the document.
struct Registry {
  std::mutex lock;
  std::map<SDF::DocImpl*, std::unique_ptr<SDF::DummyPage>> pages;
};

Registry& GetRegistry() {
  static Registry* registry = new Registry();
  return *registry;
}

SDF::Obj* RegistryDummyPage(SDF::DocImpl* impl) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  auto& slot = registry.pages[impl];
  if (!slot) {
    // Numbered one past the table so that it never collides with an entry.
    const UInt32 num = impl->m_xref.Size();
    slot = std::make_unique<SDF::DummyPage>(impl, MakeDummyPageDict(), 0, num, 0,
                                            SDF::Indirect::kEntryInUse, false);
  }
  return slot.get();
}

template <typename Impl>
SDF::Obj* DummyPageOf(Impl* impl) {
  if constexpr (requires { impl->GetDummyPage(); }) {
    return impl->GetDummyPage();
  } else {
    return RegistryDummyPage(impl);
  }
}

}  // namespace

SDF::Obj* GetDocDummyPage(SDF::SDFDoc* doc) { return DummyPageOf(doc->GetImpl()); }

void ForgetDocDummyPage(SDF::SDFDoc* doc) {
  if (!doc) return;
  std::unique_ptr<SDF::DummyPage> page;
  {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    auto it = registry.pages.find(doc->GetImpl());
    if (it == registry.pages.end()) return;
    page = std::move(it->second);
    registry.pages.erase(it);
  }
  // An indirect object leaves its value alone when it goes.
  delete page->GetValue();
}

}  // namespace PDF
}  // namespace kyv

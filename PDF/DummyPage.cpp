#include "PDF/DummyPage.h"

#include "SDF/Dict.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"

namespace kyv {
namespace SDF {

namespace {

// The value of a dummy page, made free-standing so that building it marks
// nothing changed.
Obj* MakeDummyPageDict() {
  auto dict = std::make_unique<Dict>();
  dict->PutName(NameId::Type, NameId::Page);
  Obj* media = dict->PutArray(NameId::MediaBox);
  for (double v : {0.0, 0.0, 612.0, 792.0}) media->PushBackNumber(v);
  Obj* procset = dict->PutDict(NameId::Resources)->PutArray(NameId::ProcSet);
  for (const char* name : {"PDF", "Text", "ImageB", "ImageC", "ImageI"}) {
    procset->PushBackName(name);
  }
  return dict.release();
}

}  // namespace

std::unique_ptr<Indirect> DummyPage::Make(DocImpl& doc, UInt32 number) {
  std::unique_ptr<Obj> value(MakeDummyPageDict());
  auto page = std::make_unique<DummyPage>(&doc, value.get(), 0, number, 0, Indirect::kEntryInUse, false);
  value.release();
  return page;
}

void DummyPage::SetDirty(bool, Obj*) { IllegalFunctionException("SetDirty"); }

}  // namespace SDF
}  // namespace kyv

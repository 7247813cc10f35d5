// Fuzzes signing: a document opened from bytes gets a signature field,
// is saved with a dummy signature reserving room, the reservation is filled
// with a signature made "elsewhere", and the result is opened again. Only
// the library's own exception may come out, and nothing may hang or grow
// without bound.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/Exception.h"
#include "Common/RefPtr.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SignatureHandler.h"
#include "SDF/SignatureManager.h"

using namespace kyv;

namespace {

// The new field's dictionary, or null when the file has no first page.
SDF::Obj* AddSignatureField(SDF::SDFDoc& doc) {
  SDF::Obj* page = nullptr;
  Int32 number = 1;
  if (!doc.GetImpl()->GetPageObj(page, number) || !page || !page->IsDict()) return nullptr;
  SDF::Obj* catalog = doc.GetTrailer() ? doc.GetTrailer()->FindObj("Root") : nullptr;
  if (!catalog || !catalog->IsDict()) return nullptr;
  SDF::Obj* sig = doc.CreateIndirectDict();
  sig->PutName("Type", "Sig");
  sig->PutName("Filter", "Adobe.PPKLite");
  sig->PutName("SubFilter", "adbe.pkcs7.detached");
  SDF::Obj* field = doc.CreateIndirectDict();
  field->PutName("FT", "Sig");
  field->PutString("T", "Fuzz");
  field->Put("V", sig);
  SDF::Obj* form = catalog->FindObj("AcroForm");
  if (!form || !form->IsDict()) {
    form = doc.CreateIndirectDict();
    catalog->Put("AcroForm", form);
  }
  SDF::Obj* fields = form->FindObj("Fields");
  if (!fields || !fields->IsArray()) fields = form->PutArray("Fields");
  fields->PushBack(field);
  return field;
}

void SignAndPatch(const uint8_t* data, size_t size, UInt32 flags) {
  RefPtr<SDF::SDFDoc> doc;
  try {
    doc.Reset(new SDF::SDFDoc(data, static_cast<UInt32>(size), false));
  } catch (const Common::Exception&) {
    return;
  }
  try {
    SDF::Obj* field = AddSignatureField(*doc);
    if (!field) return;
    SDF::SignatureManager& manager = doc->GetImpl()->GetSignatureManager();
    const SDF::SignatureHandlerId id =
        manager.AddSignatureHandler(std::make_unique<SDF::DummySignatureHandler>(64));
    manager.SetPendingSignature(id, field->FindObj("V"), nullptr);
    const char* out = nullptr;
    UInt32 out_size = 0;
    doc->Save(out, out_size, flags, nullptr, "%PDF-1.7");
    const std::vector<UInt8> signature(64, 0xAB);
    doc->GetImpl()->SaveCustomSignatureToBuffer(signature.data(), signature.size(), field, out, out_size);
    RefPtr<SDF::SDFDoc> reread(new SDF::SDFDoc(out, out_size, false));
    if (SDF::Obj* trailer = reread->GetTrailer()) (void)trailer->FindObj("Root");
  } catch (const Common::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  SignAndPatch(data, size, 0);
  SignAndPatch(data, size, SDF::SDFDoc::e_incremental);
  SignAndPatch(data, size, SDF::SDFDoc::e_linearize);
  return 0;
}

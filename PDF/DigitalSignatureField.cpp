/*
 * Manages signature fields: finding them in a form, preparing one for signing, clearing one, and
 * locking other fields as a lock dictionary demands. DigitalSignatureFieldIterator filters a
 * FieldIterator down to signature leaves, and ClearSignature uses it to learn whether signed
 * fields remain. Signing itself does not happen here; SignOnNextSave puts a signature dictionary
 * in place and registers it with the document's SignatureManager.
 */
#include "PDF/DigitalSignatureField.h"

#include <set>

#include "Common/Exception.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"
#include "SDF/SignatureManager.h"

namespace kyv {
namespace PDF {

namespace {

// A leaf counts when it is live, has /FT somewhere on its chain and that
// makes it a signature field.
bool IsSignatureLeaf(SDF::Obj* node) {
  if (!node || (node->IsIndirect() && node->IsFree())) return false;
  SDF::Obj* holder = node;
  // FT may sit on a parent field, so the search follows the inheritance chain instead of reading
  // the node alone.
  if (!acroforms::FindInheritableAttribute(holder, "FT")) return false;
  return Field(node).GetType() == Field::e_signature;
}

SDF::Obj* FormOf(SDF::SDFDoc* doc) {
  SDF::Obj* trailer = doc ? doc->GetTrailer() : nullptr;
  SDF::Obj* root = trailer ? trailer->FindObj("Root") : nullptr;
  SDF::Obj* form = root && root->IsDict() ? root->FindObj("AcroForm") : nullptr;
  return form && form->IsDict() ? form : nullptr;
}

// Every field of the form gets its read-only flag when `pick` says so.
template <typename Pick>
void SetReadOnly(SDF::Obj* acro_form, Pick pick) {
  for (FieldIterator it(acro_form->FindObj("Fields")); !it.AtEnd(); it.Next()) {
    Field field = it.Current();
    if (!field.IsValid() || !pick(field)) continue;
    field.SetFlag(Field::e_read_only, true);
  }
}

// "All" locks the whole form without reading Fields. With Fields [A B], "Include" locks A and B,
// and "Exclude" locks everything but those two. If Fields is no array nothing is locked, even for
// "Exclude", but an empty array makes "Exclude" lock every valid field. Other action names have no
// effect.
void ApplyFieldLockImpl(SDF::DocImpl&, SDF::Obj* acro_form, SDF::Obj* lock) {
  SDF::Obj* action = lock->FindObj("Action");
  const std::string name = action->GetName();
  if (name == "All") {
    SetReadOnly(acro_form, [](const Field&) { return true; });
    return;
  }
  SDF::Obj* fields = lock->FindObj("Fields");
  if (!fields || !fields->IsArray()) return;
  std::set<UString> names;
  for (int i = 0; i < fields->Size(); ++i) {
    SDF::Obj* entry = fields->GetAt(i);
    if (!entry || !entry->IsString()) continue;
    UString text;
    entry->GetAsPDFText(text);
    names.insert(text);
  }
  if (name == "Include") {
    SetReadOnly(acro_form, [&](const Field& f) { return names.count(f.GetName()) != 0; });
  } else if (name == "Exclude") {
    SetReadOnly(acro_form, [&](const Field& f) { return names.count(f.GetName()) == 0; });
  }
}

}  // namespace

// The SDF layer reaches the field-locking code above through this function pointer.
void InstallFieldLockApplier() { SDF::SetFieldLockApplier(&ApplyFieldLockImpl); }

void DigitalSignatureField::ClearSignature(bool remove_appearance) {
  if (!mp_field_dict_obj) KYV_THROW("mp_field_dict_obj", "Digital signature field is invalid");
  if (!HasCryptographicSignature()) return;
  if (remove_appearance) mp_field_dict_obj->Erase("AP");
  // V has to go before the scan below; otherwise this field would still count as signed and
  // SigFlags would never be cleared.
  mp_field_dict_obj->Erase("V");
  SDF::Obj* form = FormOf(mp_field_dict_obj->GetDoc());
  if (!form) return;
  for (DigitalSignatureFieldIterator it{FieldIterator(form->FindObj("Fields"))}; it.HasNext();
       it.Next()) {
    // One remaining signed field is enough to keep the form's flags as they are.
    if (it.Current().HasCryptographicSignature()) return;
  }
  SDF::Obj* flags = form->FindObj("SigFlags");
  if (flags && flags->IsNumber() && flags->GetNumber() != 0) {
    const UInt32 bits = static_cast<UInt32>(SaturatedInt32(flags->GetNumber()));
    // Clears the two lowest bits and keeps the rest: 3 becomes 0 and 7 becomes 4.
    form->PutNumber("SigFlags", static_cast<double>(bits & ~3u));
  }
}

SDF::Obj* DigitalSignatureField::SignOnNextSave(SDF::SignatureHandlerId id, SDF::Obj* lock,
                                                const char* sub_filter) {
  if (!mp_field_dict_obj) KYV_THROW("mp_field_dict_obj", "Digital signature field is invalid");
  SDF::SDFDoc* doc = mp_field_dict_obj->GetDoc();
  if (!doc || !doc->GetImpl()) KYV_THROW("doc", "Digital signature field is invalid");
  SDF::Obj* sig = mp_field_dict_obj->FindObj("V");
  // A dictionary without Contents has not been signed yet and can serve again, so a repeated call
  // does not create a second one; `sub_filter` then has no effect. It must also be an indirect
  // object in its own right: one merely nested inside another fails both comparisons and is
  // replaced.
  const bool reusable = sig && sig->IsDict() && !sig->FindObj("Contents") && sig->GetIndirect() &&
                        (static_cast<SDF::Obj*>(sig->GetIndirect()) == sig ||
                         sig->GetIndirect()->GetValue() == sig);
  if (!reusable) {
    SDF::Indirect* dict = doc->CreateIndirectDict();
    dict->PutName("Type", "Sig");
    dict->PutName("Filter", "Adobe.PPKLite");
    dict->PutName("SubFilter", sub_filter ? sub_filter : "adbe.pkcs7.detached");
    mp_field_dict_obj->Put("V", dict);
    sig = dict;
  }
  doc->GetImpl()->GetSignatureManager().SetPendingSignature(id, sig, lock);
  return sig;
}

DigitalSignatureField::DigitalSignatureField(const Field& in_field) {
  if (!(in_field.IsValid() && in_field.GetType() == Field::e_signature)) {
    KYV_THROW("in_field.IsValid() && in_field.GetType() == Field::e_signature",
              "Field argument to DigitalSignatureField constructor is not valid or not a "
              "Signature field");
  }
  // The dictionary is taken from GetActualField(), not from the field passed in, so it is checked
  // again here.
  mp_field_dict_obj = in_field.GetActualField().GetSDFObj();
  if (!(mp_field_dict_obj && mp_field_dict_obj->IsDict())) {
    KYV_THROW("mp_field_dict_obj && mp_field_dict_obj->IsDict()", "Field dictionary is invalid");
  }
}

bool DigitalSignatureField::HasCryptographicSignature() const {
  return SDF::HoldsCryptographicSignature(mp_field_dict_obj);
}

// From construction on, m_current is either the signature field at the iterator's node or, at the
// end, an empty handle.
DigitalSignatureFieldIterator::DigitalSignatureFieldIterator(const FieldIterator& fields)
    : m_fields(fields) {
  SkipToSignature();
}

// Tests the current node before moving, so a signature field in first place is not missed.
void DigitalSignatureFieldIterator::SkipToSignature() {
  while (SDF::Obj* node = m_fields.GetCurrentNode()) {
    if (IsSignatureLeaf(node)) {
      m_current = DigitalSignatureField(Field(node));
      return;
    }
    m_fields.Next();
  }
  m_current = DigitalSignatureField();
}

void DigitalSignatureFieldIterator::Next() {
  if (!m_fields.GetCurrentNode()) return;
  // Stepping off the current leaf first is essential, since SkipToSignature would otherwise stop
  // at the same field again. At the end the call does nothing.
  m_fields.Next();
  SkipToSignature();
}

}  // namespace PDF
}  // namespace kyv

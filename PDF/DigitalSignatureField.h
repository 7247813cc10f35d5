#pragma once
// A signature field of the form, and the walk over the signature fields.
// A field is prepared for signing on the next save with a handler
// registered with the document's signature manager.
#include "PDF/Field.h"
#include "SDF/FieldTree.h"
#include "SDF/SignatureHandler.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class DigitalSignatureField {
public:
  DigitalSignatureField() = default;
  // Wraps a signature field, keeping the node that carries its name. Throws
  // for a field that is not a valid signature field, and "Field dictionary
  // is invalid" when that node is not a dictionary.
  explicit DigitalSignatureField(const Field& in_field);

  SDF::Obj* GetSDFObj() const noexcept { return mp_field_dict_obj; }
  // True when /V is a dictionary holding /Contents.
  bool HasCryptographicSignature() const;
  // Removes the signature (/V, and /AP with `remove_appearance`); when no
  // signature field of the document is left signed, /SigFlags loses its
  // two lowest bits.
  void ClearSignature(bool remove_appearance);
  // Makes the next save sign this field with handler `id`: /V becomes a new
  // signature dictionary with `sub_filter` unless the field already has an
  // unsigned one. `lock` is a field-lock dictionary or null. Returns the
  // signature dictionary.
  SDF::Obj* SignOnNextSave(SDF::SignatureHandlerId id, SDF::Obj* lock = nullptr,
                           const char* sub_filter = "adbe.pkcs7.detached");

private:
  SDF::Obj* mp_field_dict_obj = nullptr;
};

// Walks the signature fields in the field walk's order.
class DigitalSignatureFieldIterator {
public:
  // Moves to the first signature field at or after the walk's position.
  explicit DigitalSignatureFieldIterator(const FieldIterator& fields);

  bool HasNext() const noexcept { return m_fields.GetCurrentNode() != nullptr; }
  const DigitalSignatureField& Current() const noexcept { return m_current; }
  void Next();

private:
  void SkipToSignature();

  FieldIterator m_fields;
  DigitalSignatureField m_current;
};

// Installs the routine the stored document uses to make the fields a
// field-lock dictionary names read-only (done by the library's start).
void InstallFieldLockApplier();

}  // namespace PDF
}  // namespace kyv

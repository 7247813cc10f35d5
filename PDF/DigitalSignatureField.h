#pragma once
// A signature field of the form, and the walk over the signature fields.
// Only what the form layer needs so far: whether a field holds a
// cryptographic signature.
#include "PDF/Field.h"
#include "SDF/FieldTree.h"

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

}  // namespace PDF
}  // namespace kyv

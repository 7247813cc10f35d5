#include "PDF/DigitalSignatureField.h"

#include "Common/Exception.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

// A leaf counts when it is live, has /FT somewhere on its chain and that
// makes it a signature field.
bool IsSignatureLeaf(SDF::Obj* node) {
  if (!node || (node->IsIndirect() && node->IsFree())) return false;
  SDF::Obj* holder = node;
  if (!acroforms::FindInheritableAttribute(holder, "FT")) return false;
  return Field(node).GetType() == Field::e_signature;
}

}  // namespace

DigitalSignatureField::DigitalSignatureField(const Field& in_field) {
  if (!(in_field.IsValid() && in_field.GetType() == Field::e_signature)) {
    KYV_THROW("in_field.IsValid() && in_field.GetType() == Field::e_signature",
              "Field argument to DigitalSignatureField constructor is not valid or not a "
              "Signature field");
  }
  mp_field_dict_obj = in_field.GetActualField().GetSDFObj();
  if (!(mp_field_dict_obj && mp_field_dict_obj->IsDict())) {
    KYV_THROW("mp_field_dict_obj && mp_field_dict_obj->IsDict()", "Field dictionary is invalid");
  }
}

bool DigitalSignatureField::HasCryptographicSignature() const {
  return SDF::HoldsCryptographicSignature(mp_field_dict_obj);
}

DigitalSignatureFieldIterator::DigitalSignatureFieldIterator(const FieldIterator& fields)
    : m_fields(fields) {
  SkipToSignature();
}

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
  m_fields.Next();
  SkipToSignature();
}

}  // namespace PDF
}  // namespace kyv

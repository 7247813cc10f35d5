// The seam between the document and its readers: reading the
// cross-reference data, rebuilding it, and the first security check of an
// opened document.
#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "SDF/DocImpl.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/DocSecurity.h"
#include "SDF/XRefParser.h"
#include "SDF/XRefRebuilder.h"

namespace kyv {
namespace SDF {

void DocImpl::ReadXRef(Filters::Filter& input) { ReadXRefFrom(input, nullptr); }

void DocImpl::ReadXRefAt(Filters::Filter& input, UInt64 xref_offset) {
  ReadXRefFrom(input, &xref_offset);
}

void DocImpl::ReadXRefFrom(Filters::Filter& input, const UInt64* xref_offset) {
  XRefParser parser(this, &input);
  if (xref_offset) parser.UseXRefOffset(*xref_offset);
  parser.ParseImpl(0, 0);
  const XRefFileInfo& info = parser.GetFileInfo();
  m_header = info.m_header;
  m_first_obj_num = info.m_first_obj_num;
  m_xref.m_header_offset = static_cast<UInt32>(info.m_header_offset);
  m_xref.m_last_startxref = info.m_last_startxref;
  m_xref_streams = info.m_xref_stream;
  if (m_xref.Empty() || !m_xref[0]) KYV_THROW("trailer", "Could not read the trailer.");
}

void DocImpl::RepairXRef(Filters::Filter& input) {
  XRefFileInfo info;
  FixXRef(*this, input, &info);
  m_header = info.m_header;
  m_xref.m_header_offset = static_cast<UInt32>(info.m_header_offset);
  m_xref.m_last_startxref = info.m_last_startxref;
  m_xref_streams = info.m_xref_stream;
}

bool DocImpl::IsEncryptDictionaryObject(UInt32 num) {
  Obj* trailer = GetTrailer();
  if (trailer == nullptr || !trailer->IsDict()) return false;
  // Looked up without loading anything: this runs while objects are read.
  static const Name kEncrypt("Encrypt");
  for (DictIterator it = trailer->DictBegin(); it != trailer->DictEnd(); ++it) {
    if (*it->first == kEncrypt)
      return it->second != nullptr && it->second->IsIndirect() && it->second->GetObjNum() == num;
  }
  return false;
}

bool DocImpl::InitSecurityHandler(void* custom_data, bool standard_only) {
  return DocSecurity::InitSecurityHandler(*this, m_security_initialised, custom_data,
                                          standard_only);
}

bool DocImpl::InitStdSecurityHandler(const UString& password) {
  return DocSecurity::InitStdSecurityHandler(*this, m_security_initialised, password);
}

bool DocImpl::InitStdSecurityHandler(const char* password, Int32 length) {
  return DocSecurity::InitStdSecurityHandler(*this, m_security_initialised, password, length);
}

}  // namespace SDF
}  // namespace kyv

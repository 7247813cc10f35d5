/*
 * Implements chain ownership and the default answers of the filter interface. A filter deletes
 * what is attached to it, so ownership runs from the head of a chain to its source or sink.
 * Optional operations such as Seek and Tell throw here until a derived filter overrides them,
 * while simple queries return a neutral value.
 */
#include "Filters/Filter.h"

#include "Common/UString.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

Filter::Filter(std::unique_ptr<Filter> attached) : m_attached(attached.release()) {}

Filter::~Filter() { delete m_attached; }

void Filter::AttachFilter(Filter* f) {
  // Attaching the same filter again must stop here, or the delete below would destroy the filter
  // just kept.
  if (f == m_attached) return;
  Filter* old = m_attached;
  m_attached = f;
  delete old;
}

std::unique_ptr<Filter> Filter::ReleaseAttachedFilter() {
  Filter* f = m_attached;
  // Cleared so that the destructor does not delete what the caller now owns.
  m_attached = nullptr;
  return std::unique_ptr<Filter>(f);
}

Filter* Filter::GetAttachedFilter() { return m_attached; }

Filter* Filter::GetSourceFilter() {
  Filter* f = this;
  while (Filter* next = f->GetAttachedFilter()) f = next;
  return f;
}

const char* Filter::GetDecodeName() const { return GetName(); }

void Filter::SetStreamLength(UInt64) {}

bool Filter::CanSeek() const { return false; }

void Filter::Seek(Int64, SeekOrigin) {
  KYV_FILTER_THROW("kyv::Filters::Filter::Seek", "false", "Seek is not supported by this filter");
}

Int64 Filter::Tell() {
  KYV_FILTER_THROW("kyv::Filters::Filter::Tell", "false", "Tell is not supported by this filter");
}

std::unique_ptr<Filter> Filter::CreateInputIterator() {
  KYV_FILTER_THROW("kyv::Filters::Filter::CreateInputIterator", "false",
                   "CreateInputIterator() is not supported by this filter (\"%s\")", GetName());
}

const UString& Filter::GetFilePath() const {
  // Static, because the caller gets a reference that must outlive the call.
  static const UString empty;
  return empty;
}

Int64 Filter::Truncate(Int64) {
  KYV_FILTER_THROW("kyv::Filters::Filter::Truncate", "false",
                   "Truncate() is not supported by this filter");
}

UInt64 Filter::StreamSize() {
  // Measures on a separate iterator, so this filter's own position is not moved. A filter without
  // iterator support throws here; an iterator that cannot seek gives 0.
  std::unique_ptr<Filter> it = CreateInputIterator();
  if (!it->CanSeek()) return 0;
  Int64 saved = it->Tell();
  it->Seek(0, e_end);
  Int64 size = it->Tell();
  it->Seek(saved, e_begin);
  return static_cast<UInt64>(size);
}

bool Filter::IsReadWriteMode() const { return false; }

void Filter::SetReadMode(bool) {
  KYV_FILTER_THROW("kyv::Filters::Filter::SetReadMode", "false", "Not supported call");
}

UInt32 Filter::VerifyMemSized(UInt64 num) {
  // 0xFFFFFFFF still passes; 0x100000000 is the first value to throw.
  if (num > 0xFFFFFFFFull)
    KYV_FILTER_THROW("kyv::Filters::Filter::VerifyMemSized", "num <= Size_Max",
                     "stream out of range");
  return static_cast<UInt32>(num);
}

}  // namespace Filters
}  // namespace kyv

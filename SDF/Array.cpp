#include "SDF/Array.h"

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "Common/Exception.h"
#include "Filters/FilterWriter.h"
#include "SDF/Indirect.h"
#include "SDF/Number.h"
#include "SDF/ObjVisitor.h"

namespace kyv {
namespace SDF {

namespace {

constexpr UInt32 kMaxReserve = 1073741823;

}  // namespace

Array::Array(UInt32 capacity) {
  if (capacity > kMaxReserve) throw std::length_error("vector too long");
  m_elements.reserve(capacity);
}

Array::~Array() { ClearElements(); }

void Array::ClearElements() noexcept {
  for (Obj* element : m_elements) ReleaseChild(element);
  m_elements.clear();
}

void Array::Accept(ObjVisitor& visitor) { visitor.VisitArray(*this); }

Obj* Array::Clone() const {
  std::unique_ptr<Array> copy(new Array(static_cast<UInt32>(m_elements.size())));
  for (const Obj* element : m_elements) {
    // Capacity is reserved, so the push cannot fail after the clone exists.
    copy->m_elements.push_back(element->Clone());
  }
  return copy.release();
}

void Array::Write(Filters::FilterWriter& out, const WriteOptions* options) const {
  out.WriteUChar('[');
  const size_t n = m_elements.size();
  for (size_t i = 0; i < n; ++i) {
    m_elements[i]->Write(out, options);
    if (i + 1 == n) break;
    // A line break after the 51st element and every 50 after it keeps long
    // arrays readable.
    out.WriteUChar((i + 1) % 50 == 1 && i + 1 > 1 ? '\n' : ' ');
  }
  out.WriteUChar(']');
}

Obj* Array::GetAt(int index) const {
  if (static_cast<UInt32>(index) >= m_elements.size()) {
    KYV_THROW("index<size()", "Array::GetAt - Index is out of range");
  }
  return m_elements[static_cast<UInt32>(index)];
}

Obj* Array::Insert(int position, Obj* obj) {
  if (!obj) KYV_THROW("obj", "Obj can't be NULL (0)");
  if (obj->IsIndirect()) {
    SDFDoc* this_doc = GetDoc();
    if (this_doc && this_doc != obj->GetDoc()) {
      KYV_THROW("this_doc == obj->GetDoc()", "Objects cannot belong to different documents");
    }
  } else if (Indirect* owner = GetIndirect()) {
    Associate(obj, owner);
  }
  const UInt32 pos = static_cast<UInt32>(position);
  if (pos < m_elements.size()) {
    m_elements.insert(m_elements.begin() + pos, obj);
  } else {
    m_elements.push_back(obj);
  }
  SetDirty(true, nullptr);
  return obj;
}

Obj* Array::PushBack(Obj* obj) { return Insert(-1, obj); }

void Array::PushBackNumbers(const double* values, size_t count) {
  if (count == 0) return;
  if (count > kMaxReserve - std::min<size_t>(m_elements.size(), kMaxReserve)) throw std::length_error("vector too long");
  m_elements.reserve(m_elements.size() + count);
  Indirect* owner = GetIndirect();
  size_t added = 0;
  try {
    for (; added < count; ++added) {
      std::unique_ptr<Number> number(new Number(values[added]));
      if (owner) Associate(number.get(), owner);
      m_elements.push_back(number.release());  // room reserved: no growth, no throw
    }
  } catch (...) {
    if (added > 0) SetDirty(true, nullptr);
    throw;
  }
  SetDirty(true, nullptr);
}

Obj* Array::PushFront(Obj* obj) { return Insert(0, obj); }

void Array::EraseAt(int position) {
  const UInt32 pos = static_cast<UInt32>(position);
  if (pos >= m_elements.size()) return;
  Obj* element = m_elements[pos];
  m_elements.erase(m_elements.begin() + pos);
  ReleaseChild(element);
  SetDirty(true, nullptr);
}

void Array::Replace(int index, Obj* obj) {
  if (!obj) KYV_THROW("obj", "Obj can't be NULL (0)");
  if (obj->IsIndirect()) {
    SDFDoc* this_doc = GetDoc();
    if (this_doc && this_doc != obj->GetDoc()) {
      KYV_THROW("this_doc == obj->GetDoc()", "Objects cannot belong to different documents");
    }
  } else if (Indirect* owner = GetIndirect()) {
    Associate(obj, owner);
  }
  const UInt32 pos = static_cast<UInt32>(index);
  if (pos >= m_elements.size()) {
    KYV_THROW("pos < size()", "Array::Replace: Index is out of range");
  }
  Obj*& slot = m_elements[pos];
  if (slot == obj) return;
  ReleaseChild(slot);
  slot = obj;
  SetDirty(true, nullptr);
}

int Array::GetObjIndex(const Obj* element) const {
  const size_t n = m_elements.size();
  for (size_t i = 0; i < n; ++i) {
    if (m_elements[i] == element) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace SDF
}  // namespace kyv

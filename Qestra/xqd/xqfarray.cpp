#include "Qestra/xqd/xqfarray.h"

#include <cstring>

#include "Qestra/global/Chain.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqdoc.h"

namespace kyv::Qestra {

bool xqValForeignTo(const XQVal* value, const yzvChain* chain) {
  if (!value || !chain) return false;
  if (value->kind != kXQDict && value->kind != kXQString && value->kind != kXQArray) return false;
  return value->p != nullptr && !yzvChainContains(chain, value->p);
}

XQFArray* xqFArrayCreate(XQDoc* doc, int32_t count) {
  yzvChain* chain = xqDocGetChain(doc);
  if (!chain || count < 0) return nullptr;
  auto* array = static_cast<XQFArray*>(xqChainAlloc(chain, sizeof(XQFArray), __FILE__, __LINE__));
  if (!array) return nullptr;
  *array = XQFArray{doc, chain, nullptr, 0, 0, nullptr};
  if (count > 0 && xqFArrayGrow(array, count) != 0) return nullptr;
  array->count = count;
  return array;
}

int xqFArrayGrow(XQFArray* array, int32_t extra) {
  if (!array || extra <= 0) return 0;
  const int64_t capacity = int64_t(array->capacity) + extra;
  if (capacity > (int64_t(1) << 28)) {
    YZV_REPORT(28, "Array too large");
    return 28;
  }
  auto* elements = static_cast<XQVal*>(
      xqChainAlloc(array->chain, size_t(capacity) * sizeof(XQVal), __FILE__, __LINE__));
  if (!elements) return yzvErrorGet() != 0 ? yzvErrorGet() : 4;
  if (array->count > 0) std::memcpy(elements, array->elements, size_t(array->count) * sizeof(XQVal));
  for (int64_t i = array->count; i < capacity; ++i) elements[i] = XQVal{kXQNull, {}};
  array->elements = elements;
  array->capacity = int32_t(capacity);
  return 0;
}

XQVal* xqFArrayGet(XQFArray* array, int32_t index) {
  if (!array) return nullptr;
  if (index < 0 || index >= array->count) {
    YZV_REPORT(19, "Array index '%d'", index);
    return nullptr;
  }
  return &array->elements[index];
}

int xqFArraySet(XQFArray* array, int32_t index, const XQVal* value) {
  if (!array) return 0;
  if (index < 0 || index >= array->capacity) {
    YZV_REPORT(19, "Array index '%d'", index);
    return 19;
  }
  XQVal stored = value ? *value : XQVal{kXQNull, {}};
  if (array->chain == xqDocGetChain(array->doc) && xqValForeignTo(&stored, array->chain)) {
    stored = XQVal{kXQNull, {}};
  }
  array->elements[index] = stored;
  return 0;
}

int xqFArrayAppend(XQFArray* array, const XQVal* value) {
  if (!array) return 0;
  if (array->count == array->capacity) {
    const int status = xqFArrayGrow(array, array->capacity == 0 ? 4 : array->capacity);
    if (status != 0) return status;
  }
  const int status = xqFArraySet(array, array->count, value);
  if (status == 0) ++array->count;
  return status;
}

int32_t xqFArrayCount(const XQFArray* array) { return array ? array->count : 0; }

void xqFArraySetCount(XQFArray* array, int32_t count) {
  if (array && count >= 0 && count <= array->capacity) array->count = count;
}

}  // namespace kyv::Qestra

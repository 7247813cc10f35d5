#include "Qestra/xqd/xqfdict.h"

#include <cstring>
#include <vector>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/Chain.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfarray.h"
#include "Qestra/xqd/xqnametree.h"
#include "Qestra/xqd/xqstring.h"

namespace kyv::Qestra {
namespace {

// Index of the first entry whose key is not below the text.
int32_t LowerBound(const XQFDict* dict, const char* key) {
  int32_t low = 0;
  int32_t high = dict->count;
  while (low < high) {
    const int32_t middle = (low + high) / 2;
    if (std::strcmp(xqNameText(dict->entries[middle].key), key) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

XQFDictEntry* FindText(XQFDict* dict, const char* key) {
  const int32_t at = LowerBound(dict, key);
  if (at < dict->count && std::strcmp(xqNameText(dict->entries[at].key), key) == 0) {
    return &dict->entries[at];
  }
  return nullptr;
}

void RemoveAt(XQFDict* dict, int32_t index) {
  std::memmove(&dict->entries[index], &dict->entries[index + 1],
               size_t(dict->count - index - 1) * sizeof(XQFDictEntry));
  --dict->count;
}

// A changed dictionary that an engine record owns loses its unique
// identifier, unless the identifier is protected.
void DropUid(XQFDict* dict) {
  if (xqGetUidOwner() || !dict->owner) return;
  XQFDictEntry* uid = FindText(dict, "QZUID");
  if (!uid || (uid->value.kind != kXQString && uid->value.kind != kXQInteger)) return;
  XQFDictEntry* protect = FindText(dict, "QZUIDProtect");
  if (protect && protect->value.kind == kXQFunction) return;
  RemoveAt(dict, int32_t(uid - dict->entries));
}

bool KindsMatch(int stored, int wanted) {
  if (stored == wanted) return true;
  const bool stored_number = stored == kXQInteger || stored == kXQReal;
  const bool wanted_number = wanted == kXQInteger || wanted == kXQReal;
  return stored_number && wanted_number;
}

}  // namespace

XQFDict* xqFDictCreate(XQDoc* doc) {
  yzvChain* chain = xqDocGetChain(doc);
  if (!chain) return nullptr;
  auto* dict = static_cast<XQFDict*>(xqChainAlloc(chain, sizeof(XQFDict), __FILE__, __LINE__));
  if (!dict) return nullptr;
  *dict = XQFDict{doc, chain, nullptr, 0, 0, nullptr};
  return dict;
}

int xqFDictPut(XQFDict* dict, const XQName* name, const XQVal* value) {
  if (!dict || !name) return 0;
  XQVal stored = value ? *value : XQVal{kXQNull, {}};
  if (dict->chain == xqDocGetChain(dict->doc) && xqValForeignTo(&stored, dict->chain)) {
    stored = XQVal{kXQNull, {}};
  }
  const char* key = xqNameText(name);
  const int32_t at = LowerBound(dict, key);
  if (at < dict->count && dict->entries[at].key == name) {
    dict->entries[at].value = stored;
  } else {
    if (dict->count == dict->capacity) {
      const int32_t capacity = dict->capacity == 0 ? 8 : dict->capacity * 2;
      auto* entries = static_cast<XQFDictEntry*>(xqChainAlloc(
          dict->chain, size_t(capacity) * sizeof(XQFDictEntry), __FILE__, __LINE__));
      if (!entries) return yzvErrorGet() != 0 ? yzvErrorGet() : 4;
      if (dict->count) std::memcpy(entries, dict->entries, size_t(dict->count) * sizeof(XQFDictEntry));
      dict->entries = entries;
      dict->capacity = capacity;
    }
    std::memmove(&dict->entries[at + 1], &dict->entries[at],
                 size_t(dict->count - at) * sizeof(XQFDictEntry));
    dict->entries[at] = XQFDictEntry{name, stored};
    ++dict->count;
  }
  if (stored.kind != kXQFunction && std::strcmp(key, "QZUID") != 0) DropUid(dict);
  return 0;
}

int xqFDictPutBool(XQFDict* dict, const char* key, int flag) {
  XQVal value;
  return xqFDictPut(dict, xqNameIntern(key), xqValBool(flag, &value));
}

XQFDictEntry* xqFDictFind(XQFDict* dict, const XQName* name) {
  if (!dict || !name) return nullptr;
  return FindText(dict, xqNameText(name));
}

XQVal* xqFDictGet(XQFDict* dict, const char* key, int kind) {
  if (!dict || !key) return nullptr;
  XQFDictEntry* entry = FindText(dict, key);
  if (!entry) {
    YZV_REPORT(34, "/%s Missing from dictionary", key);
    return nullptr;
  }
  if (!KindsMatch(entry->value.kind, kind)) {
    YZV_REPORT(35, "/%s", key);
    return nullptr;
  }
  return &entry->value;
}

int xqFDictEnum(XQFDict* dict, XQFDictEnumProc callback, void* argument) {
  if (!dict || !callback) return 0;
  // A copy, so that a callback may change the dictionary.
  std::vector<XQFDictEntry> entries(dict->entries, dict->entries + dict->count);
  for (XQFDictEntry& entry : entries) {
    const int result = callback(xqNameText(entry.key), &entry.value, argument);
    if (result != 0) return result;
  }
  return 0;
}

XQVal* xqFDictValue(XQFDictEntry* entry) { return entry ? &entry->value : nullptr; }

namespace {

// Containers nest without a bound in engine values built by callers: a
// depth cap keeps a cycle from overflowing the stack.
constexpr int kMaxValueDepth = 256;

SDF::Obj* PutValue(SDF::Obj* dict, const char* key, const XQVal* value, int depth);

SDF::Obj* AppendValue(SDF::Obj* array, const XQVal* value, int depth) {
  if (depth > kMaxValueDepth) {
    YZV_REPORT(12, "Syntax error");
    return nullptr;
  }
  switch (value->kind) {
    case kXQDict: {
      SDF::Obj* made = xqArrayAppendDict(array);
      auto* source = static_cast<XQFDict*>(value->p);
      for (int32_t i = 0; source && i < source->count; ++i) {
        PutValue(made, xqNameText(source->entries[i].key), &source->entries[i].value, depth + 1);
      }
      return made;
    }
    case kXQName:
      return xqArrayAppendName(array, xqNameText(static_cast<const XQName*>(value->p)));
    case kXQString: {
      auto* bytes = static_cast<XQBytes*>(value->p);
      return xqArrayAppendString(array, xqBytesData(bytes), size_t(uint32_t(bytes->length)));
    }
    case kXQBool:
      return xqArrayAppendBool(array, value->i != 0);
    case kXQInteger:
      return xqArrayAppendNumber(array, double(float(value->i)));
    case kXQReal:
      return xqArrayAppendNumber(array, double(value->f));
    case kXQArray: {
      SDF::Obj* made = xqArrayAppendArray(array);
      auto* source = static_cast<XQFArray*>(value->p);
      for (int32_t i = 0; source && i < source->count; ++i) {
        AppendValue(made, &source->elements[i], depth + 1);
      }
      return made;
    }
    default:
      return xqArrayAppendNull(array);
  }
}

SDF::Obj* PutValue(SDF::Obj* dict, const char* key, const XQVal* value, int depth) {
  if (depth > kMaxValueDepth) {
    YZV_REPORT(12, "Syntax error");
    return nullptr;
  }
  switch (value->kind) {
    case kXQDict: {
      SDF::Obj* made = xqDictPutDict(dict, key);
      auto* source = static_cast<XQFDict*>(value->p);
      for (int32_t i = 0; source && i < source->count; ++i) {
        PutValue(made, xqNameText(source->entries[i].key), &source->entries[i].value, depth + 1);
      }
      return made;
    }
    case kXQName:
      return xqDictPutName(dict, key, xqNameText(static_cast<const XQName*>(value->p)));
    case kXQString: {
      auto* bytes = static_cast<XQBytes*>(value->p);
      return xqDictPutString(dict, key, xqBytesData(bytes), size_t(uint32_t(bytes->length)));
    }
    case kXQBool:
      return xqDictPutBool(dict, key, value->i != 0) == 0 ? xqDictFind(dict, key) : nullptr;
    case kXQInteger:
      return xqDictPutNumber(dict, key, double(float(value->i)));
    case kXQReal:
      return xqDictPutNumber(dict, key, double(value->f));
    case kXQArray: {
      SDF::Obj* made = xqDictPutArray(dict, key);
      auto* source = static_cast<XQFArray*>(value->p);
      for (int32_t i = 0; source && i < source->count; ++i) {
        AppendValue(made, &source->elements[i], depth + 1);
      }
      return made;
    }
    case kXQFunction:
      return nullptr;
    default:
      YZV_REPORT(3, "Dont know how to deal with object\n");
      return nullptr;
  }
}

}  // namespace

SDF::Obj* xqValPutIntoDict(SDF::Obj* dict, const char* key, const XQVal* value) {
  if (!dict || !key || !value || !xqObjIsKind(dict, 1)) return nullptr;
  return PutValue(dict, key, value, 0);
}

int xqArrayPutValues(SDF::Obj* array, const XQFArray* values) {
  if (!array || !values || !xqObjIsKind(array, 7)) return 0;
  for (int32_t i = 0; i < values->count; ++i) AppendValue(array, &values->elements[i], 1);
  return 0;
}

SDF::Obj* xqDocPutValue(XQDoc* doc, const char* key, const XQVal* value) {
  return xqValPutIntoDict(xqDocGetScratch(doc), key, value);
}

}  // namespace kyv::Qestra

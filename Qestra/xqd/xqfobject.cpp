/*
 * Builds and reads the engine's small typed values. The constructors write a kind and payload into
 * storage the caller owns and return that same pointer, so calls can be nested. The readers check
 * the kind before they touch the payload, and a mismatch yields zero, false or null, in most of
 * them with a code 35 report.
 */
#include "Qestra/xqd/xqfobject.h"

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqfarray.h"
#include "Qestra/xqd/xqfdict.h"
#include "Qestra/xqd/xqnametree.h"

namespace kyv::Qestra {
namespace {

// Clears all 64 payload bits first, because an integer or float store covers only the low 32 and
// would leave half of an earlier pointer behind. A null result tells the constructor to skip its
// store.
XQVal* Fill(XQVal* out, uint8_t kind) {
  if (!out) return nullptr;
  out->kind = kind;
  out->bits = 0;
  return out;
}

}  // namespace

XQVal* xqValInteger(int32_t value, XQVal* out) {
  if (Fill(out, kXQInteger)) out->i = value;
  return out;
}
XQVal* xqValBool(int flag, XQVal* out) {
  if (Fill(out, kXQBool)) out->i = flag;
  return out;
}
XQVal* xqValReal(float value, XQVal* out) {
  if (Fill(out, kXQReal)) out->f = value;
  return out;
}
XQVal* xqValArray(XQFArray* array, XQVal* out) {
  if (Fill(out, kXQArray)) out->p = array;
  return out;
}
XQVal* xqValDict(XQFDict* dict, XQVal* out) {
  if (Fill(out, kXQDict)) out->p = dict;
  return out;
}
XQVal* xqValReference(void* record, XQVal* out) {
  if (Fill(out, kXQReference)) out->p = record;
  return out;
}

// One instance per thread: every call on a thread returns the same address, so callers here copy
// it instead of keeping the pointer.
XQVal* xqValNull() {
  thread_local XQVal shared;
  shared.kind = kXQNull;  // a caller may have changed it
  shared.bits = 0;
  return &shared;
}

XQVal* xqValName(const char* text, XQVal* out) {
  const XQName* name = xqNameIntern(text);
  if (!name) {
    if (out) *out = *xqValNull();
    return out;
  }
  if (Fill(out, kXQName)) out->p = const_cast<XQName*>(name);
  return out;
}

// A null string becomes a value of kind 0, whereas xqValArray and xqValDict keep their kind around
// a null pointer.
XQVal* xqValString(XQBytes* string, XQVal* out) {
  if (!string) {
    if (out) *out = *xqValNull();
    return out;
  }
  if (Fill(out, kXQString)) out->p = string;
  return out;
}

// A null pointer and a null value both give 0, which is kXQNull.
int xqValKind(const XQVal* value) { return value ? value->kind : 0; }
void* xqValPayload(const XQVal* value) { return value ? value->p : nullptr; }

bool xqValGetBool(const XQVal* value) {
  if (!value) return false;
  if (value->kind == kXQBool || value->kind == kXQInteger) return value->i != 0;
  YZV_REPORT(35, "Not a boolean");
  return false;
}

int32_t xqValGetInt(const XQVal* value) {
  if (!value) return 0;
  switch (value->kind) {
    case kXQBool:
    case kXQInteger:
    case kXQDigitalSigPos:
    case kXQFunction:
      return value->i;
    case kXQReal:
      return int32_t(value->f + 0.5f);  // truncation toward zero after the half
    default:
      YZV_REPORT(35, "Not an integer");
      return 0;
  }
}

float xqValGetReal(const XQVal* value) {
  if (!value) return 0;
  if (value->kind == kXQInteger) return float(value->i);
  if (value->kind == kXQReal) return value->f;
  YZV_REPORT(35, "Not a real");
  return 0;
}

const XQName* xqValGetName(const XQVal* value) {
  if (!value) return nullptr;
  if (value->kind == kXQName) return static_cast<const XQName*>(value->p);
  YZV_REPORT(35, "Not a name object");
  return nullptr;
}

XQFDict* xqValGetDict(const XQVal* value) {
  if (value && value->kind == kXQDict) return static_cast<XQFDict*>(value->p);
  YZV_REPORT(35, "Not a dict object");
  return nullptr;
}

XQFDict* xqValGetDictRef(const XQVal* value) {
  if (value && value->kind == kXQReference) {
    // A reference names an engine record; nothing resolves it to a value.
    YZV_REPORT(35, "Not a dict object");
    return nullptr;
  }
  return xqValGetDict(value);
}

// Unlike xqValGetDict, a mismatch or null input returns null without a report.
XQFArray* xqValGetArray(const XQVal* value) {
  if (value && (value->kind == kXQArray || value->kind == kXQExecArray)) {
    return static_cast<XQFArray*>(value->p);
  }
  return nullptr;
}

// Containers give their owner field, not themselves, while a reference gives its stored record.
// The payload check matters because xqValDict and xqValArray accept null.
void* xqValResolve(const XQVal* value) {
  if (!value) return nullptr;
  switch (value->kind) {
    case kXQDict:
      return value->p ? static_cast<XQFDict*>(value->p)->owner : nullptr;
    case kXQArray:
    case kXQExecArray:
      return value->p ? static_cast<XQFArray*>(value->p)->owner : nullptr;
    case kXQReference:
      return value->p;
    default:
      return nullptr;
  }
}

}  // namespace kyv::Qestra

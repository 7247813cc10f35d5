#pragma once
#include <cstdint>

// Engine values: small typed values that the engine composes before they
// become PDF objects. The kind byte uses the engine kind codes.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQName;
struct XQFDict;
struct XQFArray;
struct XQBytes;
struct XQDoc;

enum XQKind : uint8_t {
  kXQNull = 0,
  kXQDict = 1,
  kXQName = 2,
  kXQString = 3,
  kXQBool = 4,
  kXQInteger = 5,
  kXQReal = 6,
  kXQArray = 7,
  kXQReference = 10,
  kXQArrayMark = 12,
  kXQDictMark = 13,
  kXQMarker = 14,
  kXQDigitalSigPos = 18,
  kXQExecArray = 135,
  kXQStream = 136,
  kXQFunction = 139,
  kXQStop = 143,
  kXQLoop = 145,
};

// Payloads are 64 bits wide, so that a pointer always fits.
struct XQVal {
  uint8_t kind;
  union {
    int32_t i;
    float f;
    void* p;
    uint64_t bits;
  };
};

XQVal* xqValInteger(int32_t value, XQVal* out);
XQVal* xqValBool(int flag, XQVal* out);
XQVal* xqValReal(float value, XQVal* out);
XQVal* xqValArray(XQFArray* array, XQVal* out);
XQVal* xqValDict(XQFDict* dict, XQVal* out);
XQVal* xqValReference(void* record, XQVal* out);
// The interned name's value, or a copy of the shared null when the text
// cannot be interned.
XQVal* xqValName(const char* text, XQVal* out);
XQVal* xqValString(XQBytes* string, XQVal* out);
// The shared null, reset to kind 0 whenever it is handed out.
XQVal* xqValNull();

int xqValKind(const XQVal* value);
void* xqValPayload(const XQVal* value);
bool xqValGetBool(const XQVal* value);
// Reals round half up: 2.5 gives 3, -2.5 gives -2.
int32_t xqValGetInt(const XQVal* value);
float xqValGetReal(const XQVal* value);
const XQName* xqValGetName(const XQVal* value);
XQFDict* xqValGetDict(const XQVal* value);
XQFDict* xqValGetDictRef(const XQVal* value);
XQFArray* xqValGetArray(const XQVal* value);
void* xqValResolve(const XQVal* value);

}  // namespace kyv::Qestra

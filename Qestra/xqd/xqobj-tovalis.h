#pragma once
#include <cstddef>
#include <cstdint>

#include "Qestra/global/WideChar.h"
#include "Qestra/xqd/xqd.h"

// The engine's flat functions over the library's PDF objects: typed reads
// with defaults, typed writes, comparison and short text forms. A null
// object gives the neutral result without a report.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQDoc;

// (object number << 10) | generation for an indirect object, 0 for a direct
// one. 64 bits wide, so that no object number overflows.
using XQObjId = uint64_t;

SDF::Obj* xqObjGetKyvObj(SDF::Obj* obj);
bool xqObjNameIs(SDF::Obj* obj, const char* text);
// The engine kind: a number is an integer (5) within 0.0005 of its
// truncation, else a real (6).
int xqObjGetKind(SDF::Obj* obj);
bool xqObjIsKind(SDF::Obj* obj, int kind);
int xqKindToObjType(int kind);
const char* xqKindName(int kind);
const char* xqObjTypeName(int type);
bool xqObjGetBool(SDF::Obj* obj);
int32_t xqObjGetNumber(SDF::Obj* obj);
float xqObjGetReal(SDF::Obj* obj);
const char* xqObjGetName(SDF::Obj* obj);
// The string's bytes (valid while the object lives) and their count.
const unsigned char* xqObjGetStringBytes(SDF::Obj* obj, size_t* length);
int xqObjToFloat(float* out, SDF::Obj* obj);
XQDoc* xqObjGetDoc(SDF::Obj* obj);
XQObjId xqObjGetId(SDF::Obj* obj);
XQObjId xqObjIdOf(uint32_t number, uint16_t generation);

SDF::Obj* xqDictFind(SDF::Obj* dict, const char* key);
SDF::Obj* xqDictGetKind(SDF::Obj* dict, const char* key, int kind);
SDF::Obj* xqDictGetNumberObj(SDF::Obj* dict, const char* key);
SDF::Obj* xqDictGetArray(SDF::Obj* dict, const char* key);
SDF::Obj* xqDictGetDict(SDF::Obj* dict, const char* key);
bool xqDictGetBool(SDF::Obj* dict, const char* key, bool fallback);
int32_t xqDictGetInt(SDF::Obj* dict, const char* key, int32_t fallback);
ichar* xqDictGetWideString(SDF::Obj* dict, const char* key);
SDF::Obj* xqDictGetNameOr(SDF::Obj* dict, const char* key, const char* fallback);

SDF::Obj* xqDictPutArray(SDF::Obj* dict, const char* key);
SDF::Obj* xqDictPutDict(SDF::Obj* dict, const char* key);
void xqDictPutNull(SDF::Obj* dict, const char* key);
int xqDictPutBool(SDF::Obj* dict, const char* key, bool flag);
SDF::Obj* xqDictPutInt(SDF::Obj* dict, const char* key, int32_t value);
SDF::Obj* xqDictPutReal(SDF::Obj* dict, const char* key, float value);
SDF::Obj* xqDictPutName(SDF::Obj* dict, const char* key, const char* name);
// Puts the name when the entry is missing or not a name; keeps an equal
// name; leaves a different name and answers null.
SDF::Obj* xqDictSetName(SDF::Obj* dict, const char* key, const char* name);
SDF::Obj* xqDictPutString(SDF::Obj* dict, const char* key, const void* bytes, size_t length);
int xqDictPutWideString(SDF::Obj* dict, const char* key, const ichar* text);
int xqDictStampModDate(SDF::Obj* dict);
void xqDictRemove(SDF::Obj* dict, const char* key);
void xqDictCopyEntry(SDF::Obj* source, SDF::Obj* destination, const char* key);
// Every entry but "QZUID", in key order.
void xqDictCopyAll(SDF::Obj* destination, SDF::Obj* source);

// Engine records named from PDF dictionaries. The string written is an
// opaque token of the owning engine document (its instance identifier and a
// counter), resolved through the document's table of live records: an
// address is never written or read back, and a token of another document
// or of an earlier engine document resolves to null.
int xqDictPutPointer(SDF::Obj* dict, const char* key, void* record);
void* xqDictGetPointer(SDF::Obj* dict, const char* key);
void* xqPointerFromString(SDF::Obj* string);

int xqArraySize(SDF::Obj* array);
SDF::Obj* xqArrayGet(SDF::Obj* array, int index);
float xqArrayGetReal(SDF::Obj* array, int index);
SDF::Obj* xqArrayAppendNumber(SDF::Obj* array, double value);
SDF::Obj* xqArrayAppendName(SDF::Obj* array, const char* name);
int xqArrayRemoveAt(SDF::Obj* array, int index);
void xqArrayClear(SDF::Obj* array);
void xqArrayTruncate(SDF::Obj* array, int count);

// [x1 y1 x2 y2] into left, bottom, right, top: 0, 12 for an array that is
// not of four elements, otherwise the or of the element results (3 for a
// missing element, 35 for one that is not a number).
int xqArrayToRect(XQRect* rect, SDF::Obj* array);
int xqArrayToMatrix(float matrix[6], SDF::Obj* array);

bool xqObjEqual(SDF::Obj* a, SDF::Obj* b);
// A short display form; the buffer holds at least 100 bytes.
char* xqObjShortText(SDF::Obj* obj, char* buffer);

}  // namespace kyv::Qestra

#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/global/WideChar.h"
#include "Qestra/xqd/xqd.h"

// The engine's flat functions over the library's PDF objects: typed reads
// with defaults, typed writes, comparison and short text forms. A null
// object gives the neutral result without a report.
namespace kyv {
class UString;
}
namespace kyv::SDF {
class Obj;
class SDFDoc;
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
// The number as stored, 0 for anything else.
double xqObjGetDouble(SDF::Obj* obj);
// A string's value as text, decoded from PDFDocEncoding or from UTF-16 with
// its byte-order mark, in UTF-8; empty for anything else.
std::string xqObjGetText(SDF::Obj* obj);
// The same as UTF-16; `out` is emptied for anything else.
void xqObjGetText(SDF::Obj* obj, UString& out);
// No object, a reference to a free object and a null all read as null.
bool xqObjIsNull(SDF::Obj* obj);
// The object behind a reference (loaded first), any other object itself.
// Two handles name one object when their direct objects are the same.
SDF::Obj* xqObjDirect(SDF::Obj* obj);
// Appends a stream's decoded data to `out`; false when the object is no
// stream, its filters fail, or more than `limit` bytes would be appended.
bool xqStreamReadDecoded(SDF::Obj* stream, std::string* out, size_t limit);
// Lends the first `length` bytes of `bytes`, read with xqStreamReadDecoded,
// to the next reading of the stream's content on this thread (a page's
// import), which then takes them instead of decoding the stream again;
// until xqStreamLoansEnd, which the lender calls once that reading is done.
void xqStreamLendDecoded(SDF::Obj* stream, std::shared_ptr<const std::string> bytes, size_t length);
void xqStreamLoansEnd();
// The library document that owns the object; null for a free-standing one.
SDF::SDFDoc* xqObjGetKyvDoc(SDF::Obj* obj);
bool xqObjIsIndirect(SDF::Obj* obj);
uint32_t xqObjGetObjNum(SDF::Obj* obj);
uint16_t xqObjGetGenNum(SDF::Obj* obj);
// Bytes of a string, entries of a dictionary or stream, elements of an
// array, 1 for any other object; 0 for none.
int xqObjSize(SDF::Obj* obj);
// Sets a number's value; anything else is left alone.
void xqObjSetNumber(SDF::Obj* obj, double value);
// Sets a name's text; anything else is left alone.
void xqObjSetName(SDF::Obj* obj, const char* name);
// A deep copy that belongs to no document; a reference copies as itself.
SDF::Obj* xqObjClone(SDF::Obj* obj);

// Dictionary reads and writes take a stream too: a stream answers for its
// dictionary.

SDF::Obj* xqDictFind(SDF::Obj* dict, const char* key);
SDF::Obj* xqDictGetKind(SDF::Obj* dict, const char* key, int kind);
SDF::Obj* xqDictGetNumberObj(SDF::Obj* dict, const char* key);
SDF::Obj* xqDictGetArray(SDF::Obj* dict, const char* key);
SDF::Obj* xqDictGetDict(SDF::Obj* dict, const char* key);
bool xqDictGetBool(SDF::Obj* dict, const char* key, bool fallback);
int32_t xqDictGetInt(SDF::Obj* dict, const char* key, int32_t fallback);
ichar* xqDictGetWideString(SDF::Obj* dict, const char* key);
SDF::Obj* xqDictGetNameOr(SDF::Obj* dict, const char* key, const char* fallback);

// Stores the object itself under the key: a reference goes in as itself, a
// direct object of no document becomes the dictionary's own.
SDF::Obj* xqDictPut(SDF::Obj* dict, const char* key, SDF::Obj* obj);
SDF::Obj* xqDictPutArray(SDF::Obj* dict, const char* key);
// A new array of `count` numbers under the key, as xqDictPutArray and an
// xqArrayAppendNumber for each value give it.
SDF::Obj* xqDictPutNumbers(SDF::Obj* dict, const char* key, const double* values, int count);
SDF::Obj* xqDictPutDict(SDF::Obj* dict, const char* key);
void xqDictPutNull(SDF::Obj* dict, const char* key);
// The number as given, without a detour through 32 bits.
SDF::Obj* xqDictPutNumber(SDF::Obj* dict, const char* key, double value);
// A text string (PDFDocEncoding when it suffices, else UTF-16 with its mark).
SDF::Obj* xqDictPutText(SDF::Obj* dict, const char* key, const UString& text);
// A new array [x1 y1 x2 y2].
SDF::Obj* xqDictPutRect(SDF::Obj* dict, const char* key, double x1, double y1, double x2, double y2);
// The number of entries; 0 for anything but a dictionary or a stream.
int xqDictSize(SDF::Obj* dict);
// Appends the objects behind the dictionary's values (references followed)
// to `out`; nothing for no dictionary.
void xqDictValuesDirect(SDF::Obj* dict, std::vector<SDF::Obj*>* out);
int xqDictPutBool(SDF::Obj* dict, const char* key, bool flag);
SDF::Obj* xqDictPutInt(SDF::Obj* dict, const char* key, int32_t value);
SDF::Obj* xqDictPutReal(SDF::Obj* dict, const char* key, float value);
SDF::Obj* xqDictPutName(SDF::Obj* dict, const char* key, const char* name);
// Puts the name when the entry is missing or not a name; keeps an equal
// name; leaves a different name and answers null.
SDF::Obj* xqDictSetName(SDF::Obj* dict, const char* key, const char* name);
SDF::Obj* xqDictPutString(SDF::Obj* dict, const char* key, const void* bytes, size_t length);
// The bytes of a NUL-terminated text.
SDF::Obj* xqDictPutString(SDF::Obj* dict, const char* key, const char* text);
int xqDictPutWideString(SDF::Obj* dict, const char* key, const ichar* text);
int xqDictStampModDate(SDF::Obj* dict);
void xqDictRemove(SDF::Obj* dict, const char* key);
void xqDictCopyEntry(SDF::Obj* source, SDF::Obj* destination, const char* key);
// Every entry but "QZUID", in key order.
void xqDictCopyAll(SDF::Obj* destination, SDF::Obj* source);
// The entries in key order, keys whole; the values are the dictionary's own.
std::vector<std::pair<std::string, SDF::Obj*>> xqDictEntries(SDF::Obj* dict);
// Removes every entry.
void xqDictClear(SDF::Obj* dict);
// A dictionary of no document, for keeping entries aside; freed with its
// last holder.
using XQFreeDict = std::shared_ptr<SDF::Obj>;
XQFreeDict xqDictCreateFree();
// Every entry, "QZUID" too, in key order.
void xqDictCopyInto(SDF::Obj* destination, SDF::Obj* source);
// A new empty indirect dictionary of the library document; null without one.
SDF::Obj* xqObjCreateIndirectDict(SDF::SDFDoc* doc);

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

// The object's own identifier from its "QZUID" entry (a string, or an
// integer printed with %d), cut to the capacity; false for a direct object
// or one without that entry.
bool xqObjGetUid(char* out, size_t capacity, SDF::Obj* obj);

// Calls the callback with each key (copied, at most 350 characters), its
// value and the argument, in key order. A non-zero callback result stops
// the walk and the current error code is answered; a full walk gives 0.
using XQDictEnumProc = int (*)(const char* key, SDF::Obj* value, void* argument);
int xqDictEnum(SDF::Obj* dict, XQDictEnumProc callback, void* argument);
// A copy of the object (an indirect object goes in as itself).
SDF::Obj* xqDictPutCopy(SDF::Obj* dict, const char* key, SDF::Obj* obj);

SDF::Obj* xqArrayAppend(SDF::Obj* array, SDF::Obj* obj);
SDF::Obj* xqArrayAppendArray(SDF::Obj* array);
SDF::Obj* xqArrayAppendBool(SDF::Obj* array, bool flag);
SDF::Obj* xqArrayAppendDict(SDF::Obj* array);
SDF::Obj* xqArrayAppendNull(SDF::Obj* array);
SDF::Obj* xqArrayAppendText(SDF::Obj* array, const char* text);
// A string of the bytes as given.
SDF::Obj* xqArrayAppendString(SDF::Obj* array, const void* bytes, size_t length);
// Takes the object in: a reference goes in as itself, a direct object of no
// document becomes the array's own.
SDF::Obj* xqArrayPush(SDF::Obj* array, SDF::Obj* obj);
SDF::Obj* xqArrayInsert(SDF::Obj* array, int index, SDF::Obj* obj);
// Puts the object in place of the element at the index, taking it in as
// xqArrayPush does; nothing past the end.
void xqArrayReplace(SDF::Obj* array, int index, SDF::Obj* obj);
// Inserts before the element at the index (at the end past it).
SDF::Obj* xqArrayInsertNumber(SDF::Obj* array, int index, double value);
// The element at the index is replaced in place; past the end the value is
// appended.
SDF::Obj* xqArraySetName(SDF::Obj* array, int index, const char* name);
SDF::Obj* xqArraySetText(SDF::Obj* array, int index, const char* text);
SDF::Obj* xqArraySetNumber(SDF::Obj* array, int index, double value);

// A deep copy of the object in the engine document's own library document.
SDF::Obj* xqObjImport(XQDoc* doc, SDF::Obj* obj);
// A new indirect object of the library document holding the given object
// of no document.
SDF::Obj* xqObjCreateIndirect(SDF::SDFDoc* library, SDF::Obj* obj);
// Deep comparison: the same kinds, names and strings byte for byte, numbers
// within the library's tolerance, containers entry by entry; two references
// are alike when their object numbers are.
bool xqObjDeepEqual(SDF::Obj* a, SDF::Obj* b);
// The same into the given library document.
SDF::Obj* xqObjImportInto(SDF::SDFDoc* library, SDF::Obj* obj);

// Both absent or null, or of one kind printing alike with the format (the
// first 11 characters of each form).
bool xqObjNumbersMatch(SDF::Obj* a, SDF::Obj* b, const char* format);
// 0 when alike (both null, the same object, or equal entries under every
// key), else 1.
int xqDictCompare(SDF::Obj* a, SDF::Obj* b);

// A copy of the dictionary without "QZUID": a new indirect dictionary when
// the source is indirect, else a new member of the document's anonymous
// dictionaries.
SDF::Obj* xqDictCloneAnon(XQDoc* doc, SDF::Obj* dict);

// Objects the document owns without its content naming them, kept in the
// scratch dictionary until a save drops it. A number answered stays valid
// until the next call for the same pool. Null without a catalog.
SDF::Obj* xqAnonDict(XQDoc* doc);
SDF::Obj* xqAnonString(XQDoc* doc, const char* text);
SDF::Obj* xqAnonName(XQDoc* doc, const char* name);
SDF::Obj* xqAnonInt(XQDoc* doc, int32_t value);
SDF::Obj* xqAnonIntExact(XQDoc* doc, int32_t value);
SDF::Obj* xqAnonFloat(XQDoc* doc, float value);


// A longer display form for traces: the value, a string's text (or its
// first 20 bytes in hexadecimal when not printable) and the container's
// address, entry count and object number. The buffer holds `capacity`
// bytes; the text is cut to fit.
char* xqObjDebugText(SDF::Obj* obj, char* buffer, size_t capacity);
// The same in a buffer of the calling thread, valid until its next call.
const char* xqObjDebugTextStatic(SDF::Obj* obj);
// Writes the object, and its containers down to `depth` levels, one line
// per entry, to the caller's stream; each container is entered once (a
// second meeting, a cycle among them, is marked and not entered again).
// A null object starts from the catalog. 0, or 2 without a stream.
int xqObjDump(XQDoc* doc, SDF::Obj* obj, int depth, std::FILE* out);

}  // namespace kyv::Qestra

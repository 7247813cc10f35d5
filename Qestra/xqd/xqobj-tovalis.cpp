/*
 * Free functions over the library's SDF::Obj that check for null and for the object's type before
 * they read or change it. Kinds are the engine's own numbers, 1 for a dictionary to 7 for an array
 * and 136 for a stream, mapped to and from library types by xqObjGetKind and xqKindToObjType.
 * Dictionary reads go through xqDictFind, which resolves the dictionary once and takes its key
 * names from a cache kept for each thread. Records are stored as token strings that the engine
 * document turns back into pointers. Objects with no other home are made in pools inside the
 * document's scratch dictionary, and the end of the code prints object graphs for debugging.
 */
#include "Qestra/xqd/xqobj-tovalis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Common/UString.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "PDF/LentContent.h"
#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/NumberFormat.h"
#include "Qestra/global/PdfDate.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqstring.h"
#include "SDF/Array.h"
#include "SDF/Dict.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv::Qestra {
namespace {

// Integers are numbers within this of their truncation.
constexpr double kIntegerTolerance = 0.0005;

// A dictionary, or a stream answering for its dictionary.
bool IsDict(SDF::Obj* obj) { return obj && (obj->IsDict() || obj->IsStream()); }
// A dictionary proper: comparison, cloning and identifiers leave streams out.
bool IsPlainDict(SDF::Obj* obj) { return obj && obj->IsDict(); }

// What a reference stands for, as the reference itself answers for it: a
// chain of references followed to its end, one that comes back or runs on
// standing for nothing.
SDF::Obj* ValueOf(SDF::Obj* obj) {
  if (!obj || !obj->IsIndirect()) return obj;
  constexpr int kMostHops = 32;
  SDF::Obj* value = obj->GetDirect(true);
  for (int hops = 0; value != nullptr && value->IsIndirect(); ++hops) {
    // The first test catches a chain that leads back to its start, the hop limit a loop that
    // closes further along without touching the start.
    if (value == obj || hops == kMostHops) return nullptr;
    value = value->GetDirect(true);
  }
  return value;
}

// The key names of recent lookups, kept for the thread: a name not among
// the library's predefined ones is copied each time it is made, and the
// engine asks the same few keys of its dictionaries again and again. A
// slot answers only for the same text at the same address.
struct KeySlot {
  // Null marks an empty slot. When it is set, name holds a value, which KeyName relies on when it
  // dereferences name.
  const char* text = nullptr;
  std::optional<SDF::Name> name;
};

// Two slots for each place, the one used less lately given up first: with
// one, two keys asked in turn (a page's "Parent" and a paragraph's
// "EndIndent") pushed each other out at every lookup.
struct KeySet {
  KeySlot slot[2];
  int next = 0;
};

// Every bit of the address counts: literals packed a few bytes apart all
// went to one place.
size_t SetOf(uintptr_t at) { return size_t((uint64_t(at) * 0x9E3779B97F4A7C15ull) >> 58); }

// The key must not be null, as a null would match an empty slot. The reference returned points
// into the slot, so it holds only until later calls on the thread give that slot to another key;
// use it at once rather than keep it.
const SDF::Name& KeyName(const char* key) {
  // SetOf shifts a 64-bit product right by 58 and so yields 6 bits, 0 to 63. The array size and
  // the shift have to change together.
  thread_local std::array<KeySet, 64> sets;
  KeySet& set = sets[SetOf(reinterpret_cast<uintptr_t>(key))];
  for (int i = 0; i < 2; ++i) {
    KeySlot& slot = set.slot[i];
    // The address alone is not enough: a caller may build different keys in the same buffer, and
    // then the pointer matches while the text does not.
    if (slot.text == key && std::strcmp(slot.name->GetName(), key) == 0) {
      // The other slot becomes the next to be replaced, which keeps the key just used.
      set.next = 1 - i;
      return *slot.name;
    }
  }
  KeySlot& slot = set.slot[set.next];
  set.next = 1 - set.next;
  // Cleared before the name is rebuilt, so that if emplace throws, the slot is left marked empty
  // and not with an address that has no name behind it.
  slot.text = nullptr;
  slot.name.emplace(key);
  slot.text = key;
  return *slot.name;
}

}  // namespace

SDF::Obj* xqObjGetKyvObj(SDF::Obj* obj) { return obj; }

bool xqObjNameIs(SDF::Obj* obj, const char* text) {
  return obj && text && obj->IsName() && std::strcmp(obj->GetName(), text) == 0;
}

// Streams have their own kind, 136, although many dictionary functions here accept them as
// dictionaries. A null pointer and any type not listed give 0.
int xqObjGetKind(SDF::Obj* obj) {
  if (!obj) return 0;
  switch (obj->GetType()) {
    case SDF::kDict: return 1;
    case SDF::kName: return 2;
    case SDF::kString: return 3;
    case SDF::kBool: return 4;
    case SDF::kNumber: {
      const double value = obj->GetNumber();
      // The distance is taken from the truncated value, so the tolerance works on one side only:
      // 3.0004 is 0.0004 above 3 and counts as an integer, while 2.9998 truncates to 2, lies
      // 0.9998 away and counts as a real.
      return std::fabs(value - std::trunc(value)) < kIntegerTolerance ? 5 : 6;
    }
    case SDF::kArray: return 7;
    case SDF::kStream: return 136;
    default: return 0;
  }
}

int xqKindToObjType(int kind) {
  switch (kind) {
    case 1: return SDF::kDict;
    case 2: return SDF::kName;
    case 3: return SDF::kString;
    case 4: return SDF::kBool;
    // The library has one number type, so going from kind to type loses the difference between
    // integer and real. Tests built on this mapping accept 2.5 when asked for kind 5.
    case 5:
    case 6: return SDF::kNumber;
    case 7: return SDF::kArray;
    case 136: return SDF::kStream;
    default: return SDF::kNull;
  }
}

bool xqStreamReadDecoded(SDF::Obj* stream, std::string* out, size_t limit) {
  return PDF::ReadDecodedStream(stream, out, limit);
}

void xqStreamLendDecoded(SDF::Obj* stream, std::shared_ptr<const std::string> bytes, size_t length) {
  PDF::LendDecodedStream(stream, std::move(bytes), length);
}

void xqStreamLoansEnd() { PDF::EndDecodedStreamLoans(); }

// Compares library types, not kinds. A null pointer matches kind 0 alone, while an object of type
// null also matches any kind number that the mapping does not know.
bool xqObjIsKind(SDF::Obj* obj, int kind) {
  if (!obj) return kind == 0;
  return obj->GetType() == xqKindToObjType(kind);
}

// Names more kinds than xqObjGetKind returns, which are 0 to 7 and 136.
const char* xqKindName(int kind) {
  switch (kind) {
    case 0: return "null";
    case 1: return "dictionary";
    case 2: return "name";
    case 3: return "string";
    case 4: return "bool";
    case 5: return "integer";
    case 6: return "real";
    case 7: return "array";
    case 10: return "reference";
    case 12: return "arraymark";
    case 13: return "dictmark";
    case 14: return "marker";
    case 18: return "digitalsigpos";
    case 135: return "execarray";
    case 136: return "stream";
    case 139: return "function";
    case 143: return "stop";
    case 145: return "loop";
    default: return "unknown";
  }
}

const char* xqObjTypeName(int type) {
  switch (type) {
    case SDF::kNull: return "null";
    case SDF::kBool: return "bool";
    case SDF::kNumber: return "number";
    case SDF::kName: return "name";
    case SDF::kString: return "string";
    case SDF::kDict: return "dict";
    case SDF::kArray: return "array";
    case SDF::kStream: return "stream";
    default: return "Unknown";
  }
}

bool xqObjGetBool(SDF::Obj* obj) { return obj && obj->IsBool() && obj->GetBool(); }

int32_t xqObjGetNumber(SDF::Obj* obj) {
  if (!obj || !obj->IsNumber()) return 0;
  const double value = obj->GetNumber();
  // NaN is the one value that differs from itself. It and the out-of-range values must be dealt
  // with before the cast, since converting them to int32_t is undefined. The cast drops the
  // fraction: 2.9 gives 2, -2.9 gives -2, and 3e9 has already been held at 2147483647.
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return int32_t(value);
}

float xqObjGetReal(SDF::Obj* obj) {
  return obj && obj->IsNumber() ? float(obj->GetNumber()) : 0.0f;
}

const char* xqObjGetName(SDF::Obj* obj) { return obj && obj->IsName() ? obj->GetName() : nullptr; }

const unsigned char* xqObjGetStringBytes(SDF::Obj* obj, size_t* length) {
  if (length) *length = 0;
  if (!obj || !obj->IsString()) return nullptr;
  if (length) *length = size_t(obj->Size());
  return obj->GetBuffer();
}

// Unlike xqObjGetReal, this tells failure from a real zero: 3 for no object, 35 for one that is no
// number, with out left untouched in both cases. A null out makes it a plain check.
int xqObjToFloat(float* out, SDF::Obj* obj) {
  if (!obj) {
    YZV_REPORT(3, "Bad real object");
    return 3;
  }
  if (!obj->IsNumber()) {
    YZV_REPORT(35, "Cannot convert to real");
    return 35;
  }
  if (out) *out = float(obj->GetNumber());
  return 0;
}

XQDoc* xqObjGetDoc(SDF::Obj* obj) { return xqdDocFromObj(obj); }

// The generation sits below the object number, which is shifted up by 10 bits: object 5 with
// generation 2 gives 5 * 1024 + 2 = 5122.
XQObjId xqObjIdOf(uint32_t number, uint16_t generation) {
  return (XQObjId(number) << 10) | XQObjId(generation);
}

// A direct object has no number of its own and gives 0, which callers such as xqObjGetUid take as
// "no identifier".
XQObjId xqObjGetId(SDF::Obj* obj) {
  if (!obj || !obj->IsIndirect()) return 0;
  return xqObjIdOf(obj->GetObjNum(), obj->GetGenNum());
}

double xqObjGetDouble(SDF::Obj* obj) { return obj && obj->IsNumber() ? obj->GetNumber() : 0.0; }

std::string xqObjGetText(SDF::Obj* obj) {
  return obj && obj->IsString() ? obj->GetAsPDFText() : std::string();
}

void xqObjGetText(SDF::Obj* obj, UString& out) {
  if (obj && obj->IsString()) {
    obj->GetAsPDFText(out);
  } else {
    // Emptied so that the caller does not go on with text left from an earlier call.
    out = UString();
  }
}

bool xqObjIsNull(SDF::Obj* obj) { return SDF::Obj::IsNull(obj); }

SDF::Obj* xqObjDirect(SDF::Obj* obj) { return obj ? obj->GetDirect(true) : nullptr; }

SDF::SDFDoc* xqObjGetKyvDoc(SDF::Obj* obj) { return obj ? obj->GetDoc() : nullptr; }

bool xqObjIsIndirect(SDF::Obj* obj) { return obj && obj->IsIndirect(); }
uint32_t xqObjGetObjNum(SDF::Obj* obj) { return obj && obj->IsIndirect() ? obj->GetObjNum() : 0; }
uint16_t xqObjGetGenNum(SDF::Obj* obj) { return obj && obj->IsIndirect() ? obj->GetGenNum() : 0; }
int xqObjSize(SDF::Obj* obj) { return obj ? obj->Size() : 0; }
// Changes a number in place. An object of another type is left as it is, not converted, and the
// caller is not told.
void xqObjSetNumber(SDF::Obj* obj, double value) {
  if (obj && obj->IsNumber()) obj->SetNumber(value);
}
void xqObjSetName(SDF::Obj* obj, const char* name) {
  if (obj && name && obj->IsName()) obj->SetName(name);
}
SDF::Obj* xqObjClone(SDF::Obj* obj) { return obj ? obj->Clone() : nullptr; }

SDF::Obj* xqDictFind(SDF::Obj* dict, const char* key) {
  if (!dict || !key) return nullptr;
  // A reference is followed once, where asking it whether it is a
  // dictionary and then for the entry would follow it (under the
  // document's lock) for each.
  SDF::Obj* direct = ValueOf(dict);
  if (!IsDict(direct)) return nullptr;
  return direct->FindObj(KeyName(key));
}

// The kind is checked by library type: kind 5 also finds reals, and kind 1 does not find a stream.
SDF::Obj* xqDictGetKind(SDF::Obj* dict, const char* key, int kind) {
  SDF::Obj* value = xqDictFind(dict, key);
  return value && value->GetType() == xqKindToObjType(kind) ? value : nullptr;
}

SDF::Obj* xqDictGetNumberObj(SDF::Obj* dict, const char* key) { return xqDictGetKind(dict, key, 5); }
SDF::Obj* xqDictGetArray(SDF::Obj* dict, const char* key) { return xqDictGetKind(dict, key, 7); }
// The dictionary searched may be a stream, but the value found must be a dictionary proper; a
// stream value gives null.
SDF::Obj* xqDictGetDict(SDF::Obj* dict, const char* key) {
  SDF::Obj* value = xqDictFind(dict, key);
  return value && value->IsDict() ? value : nullptr;
}

bool xqDictGetBool(SDF::Obj* dict, const char* key, bool fallback) {
  SDF::Obj* value = xqDictFind(dict, key);
  return value && value->IsBool() ? value->GetBool() : fallback;
}

int32_t xqDictGetInt(SDF::Obj* dict, const char* key, int32_t fallback) {
  SDF::Obj* value = xqDictFind(dict, key);
  return value && value->IsNumber() ? xqObjGetNumber(value) : fallback;
}

ichar* xqDictGetWideString(SDF::Obj* dict, const char* key) {
  SDF::Obj* value = xqDictFind(dict, key);
  return value && value->IsString() ? xqString2ichar(value) : nullptr;
}

// A read that can also write: when the entry is missing or holds something other than a name, the
// fallback is stored under the key and the new name returned. Pass a null fallback to leave the
// dictionary unchanged.
SDF::Obj* xqDictGetNameOr(SDF::Obj* dict, const char* key, const char* fallback) {
  SDF::Obj* value = xqDictFind(dict, key);
  if (value && value->IsName()) return value;
  if (!fallback || !IsDict(dict)) return nullptr;
  return dict->PutName(key, fallback);
}

// The object itself goes into the dictionary, where xqDictPutCopy puts in a clone. The result is
// the value as the dictionary now holds it.
SDF::Obj* xqDictPut(SDF::Obj* dict, const char* key, SDF::Obj* obj) {
  if (!IsDict(dict) || !key || !obj) return nullptr;
  return dict->Put(key, obj)->second;
}

SDF::Obj* xqDictPutArray(SDF::Obj* dict, const char* key) {
  return IsDict(dict) && key ? dict->PutArray(key) : nullptr;
}
SDF::Obj* xqDictPutNumbers(SDF::Obj* dict, const char* key, const double* values, int count) {
  // Null values are accepted with a count of 0, which leaves an empty array under the key.
  if (!IsDict(dict) || !key || count < 0 || (count > 0 && !values)) return nullptr;
  // The numbers go in together: the dictionary's object is marked changed
  // once for them, not once a number.
  auto* array = static_cast<SDF::Array*>(dict->PutArray(key));
  array->PushBackNumbers(values, size_t(count));
  return array;
}
SDF::Obj* xqDictPutDict(SDF::Obj* dict, const char* key) {
  return IsDict(dict) && key ? dict->PutDict(key) : nullptr;
}
void xqDictPutNull(SDF::Obj* dict, const char* key) {
  if (IsDict(dict) && key) dict->PutNull(key);
}

// The puts below take their keys from the lookups' names: the same few
// keys are set again and again.
SDF::Obj* xqDictPutNumber(SDF::Obj* dict, const char* key, double value) {
  return IsDict(dict) && key ? dict->PutNumber(KeyName(key), value) : nullptr;
}
SDF::Obj* xqDictPutText(SDF::Obj* dict, const char* key, const UString& text) {
  return IsDict(dict) && key ? dict->PutText(key, text) : nullptr;
}
SDF::Obj* xqDictPutRect(SDF::Obj* dict, const char* key, double x1, double y1, double x2, double y2) {
  return IsDict(dict) && key ? dict->PutRect(key, x1, y1, x2, y2) : nullptr;
}
int xqDictSize(SDF::Obj* dict) { return IsDict(dict) ? dict->Size() : 0; }

// Adds to whatever out already holds, and gives each value with its reference resolved. The
// dictionary is resolved once up front, not at each step of the loop.
void xqDictValuesDirect(SDF::Obj* dict, std::vector<SDF::Obj*>* out) {
  SDF::Obj* direct = ValueOf(dict);
  if (!out || !IsDict(direct)) return;
  for (auto it = direct->DictBegin(); it != direct->DictEnd(); ++it) {
    if (it->second) out->push_back(it->second->GetDirect(true));
  }
}

int xqDictPutBool(SDF::Obj* dict, const char* key, bool flag) {
  if (!IsDict(dict) || !key || !dict->PutBool(key, flag)) {
    YZV_REPORT(2, "Bang");
    return 2;
  }
  return 0;
}

SDF::Obj* xqDictPutInt(SDF::Obj* dict, const char* key, int32_t value) {
  return IsDict(dict) && key ? dict->PutNumber(key, value) : nullptr;
}
SDF::Obj* xqDictPutReal(SDF::Obj* dict, const char* key, float value) {
  return IsDict(dict) && key ? dict->PutNumber(key, double(value)) : nullptr;
}
SDF::Obj* xqDictPutName(SDF::Obj* dict, const char* key, const char* name) {
  return IsDict(dict) && key && name ? dict->PutName(KeyName(key), name) : nullptr;
}

// Sets a name only where none stands yet. If the entry already holds the same name it is returned;
// if it holds a different one, the result is null and the entry stays. An entry of another type is
// replaced. The name must not be null, because strcmp reads it.
SDF::Obj* xqDictSetName(SDF::Obj* dict, const char* key, const char* name) {
  SDF::Obj* value = xqDictFind(dict, key);
  if (value && value->IsName()) return std::strcmp(value->GetName(), name) == 0 ? value : nullptr;
  return xqDictPutName(dict, key, name);
}

// The explicit length lets the string carry zero bytes, which the overload for plain text would
// take as its end.
SDF::Obj* xqDictPutString(SDF::Obj* dict, const char* key, const void* bytes, size_t length) {
  if (!IsDict(dict) || !key) return nullptr;
  return dict->PutString(key, static_cast<const char*>(bytes), UInt32(length));
}

SDF::Obj* xqDictPutString(SDF::Obj* dict, const char* key, const char* text) {
  return IsDict(dict) && key && text ? dict->PutString(key, text) : nullptr;
}

int xqDictPutWideString(SDF::Obj* dict, const char* key, const ichar* text) {
  if (!IsDict(dict) || !key || !text) return 0;
  // Big-endian UTF-16 with its mark, which reads back unchanged.
  std::string bytes = "\xFE\xFF";
  // Each unit goes out high byte first: 'A', 0x0041, becomes the bytes 00 41. The loop runs to the
  // terminating zero, which is not written.
  for (const ichar* c = text; *c; ++c) {
    bytes += char(*c >> 8);
    bytes += char(*c & 0xFF);
  }
  dict->PutString(key, bytes.data(), UInt32(bytes.size()));
  return 0;
}

int xqDictStampModDate(SDF::Obj* dict) {
  if (IsDict(dict)) dict->PutString("ModDate", yzvPdfDateNow());
  return 0;
}

void xqDictRemove(SDF::Obj* dict, const char* key) {
  // An entry whose value reads as null goes too.
  if (IsDict(dict) && key) dict->Erase(key);
}

// A key missing from the source leaves the destination's own entry in place; it is not removed.
void xqDictCopyEntry(SDF::Obj* source, SDF::Obj* destination, const char* key) {
  SDF::Obj* value = xqDictFind(source, key);
  if (value && IsDict(destination)) destination->PutClone(key, value);
}

// Merges clones of the source's entries into the destination: equal keys are overwritten, other
// entries of the destination stay. "QZUID" is skipped because xqObjGetUid reads it as the
// dictionary's identifier, which a copy must not share.
void xqDictCopyAll(SDF::Obj* destination, SDF::Obj* source) {
  if (!IsDict(destination) || !IsDict(source)) return;
  // Collected before the first put, so the source is not being iterated while a dictionary
  // changes. This matters when both arguments are the same dictionary.
  std::vector<std::pair<std::string, SDF::Obj*>> entries;
  for (auto it = source->DictBegin(); it != source->DictEnd(); ++it) {
    entries.emplace_back(it->first->GetName(), it->second);
  }
  for (const auto& [key, value] : entries) {
    if (key != "QZUID") destination->PutClone(key.c_str(), value);
  }
}

std::vector<std::pair<std::string, SDF::Obj*>> xqDictEntries(SDF::Obj* dict) {
  std::vector<std::pair<std::string, SDF::Obj*>> entries;
  if (!IsDict(dict)) return entries;
  for (auto it = dict->DictBegin(); it != dict->DictEnd(); ++it) {
    entries.emplace_back(it->first->GetName(), it->second);
  }
  return entries;
}

void xqDictClear(SDF::Obj* dict) {
  // Works from a list of copied keys, since erasing during iteration would pull the entry from
  // under the iterator. For anything that is no dictionary the list is empty and Erase is not
  // reached.
  for (const auto& entry : xqDictEntries(dict)) dict->Erase(entry.first.c_str());
}

XQFreeDict xqDictCreateFree() { return XQFreeDict(new SDF::Dict()); }

// Like xqDictCopyAll, except that "QZUID" is copied as well, so the destination takes over the
// source's identifier.
void xqDictCopyInto(SDF::Obj* destination, SDF::Obj* source) {
  if (!IsDict(destination) || !IsDict(source)) return;
  std::vector<std::pair<std::string, SDF::Obj*>> entries;
  for (auto it = source->DictBegin(); it != source->DictEnd(); ++it) {
    entries.emplace_back(it->first->GetName(), it->second);
  }
  for (const auto& [key, value] : entries) destination->PutClone(key.c_str(), value);
}

SDF::Obj* xqObjCreateIndirectDict(SDF::SDFDoc* doc) { return doc ? doc->CreateIndirectDict() : nullptr; }

// The record is stored as a string token made by the engine document, and xqDictGetPointer asks
// the document to resolve it again. A null record removes the entry. Without an engine document
// nothing is written and 3 is returned.
int xqDictPutPointer(SDF::Obj* dict, const char* key, void* record) {
  if (!IsDict(dict) || !key) return 0;
  if (!record) {
    xqDictRemove(dict, key);
    return 0;
  }
  XQDoc* doc = xqdDocFromObj(dict);
  if (!doc) {
    YZV_REPORT(3, "No engine document for the pointer");
    return 3;
  }
  const std::string token = xqDocPointerToken(doc, record);
  dict->PutString(key, token.data(), UInt32(token.size()));
  return 0;
}

// Resolves the token through the string's own document, whereas xqDictGetPointer goes by the
// document of the dictionary that holds it.
void* xqPointerFromString(SDF::Obj* string) {
  size_t length = 0;
  const unsigned char* bytes = xqObjGetStringBytes(string, &length);
  if (!bytes) return nullptr;
  return xqDocPointerFromToken(xqdDocFromObj(string), reinterpret_cast<const char*>(bytes), length);
}

void* xqDictGetPointer(SDF::Obj* dict, const char* key) {
  SDF::Obj* value = xqDictFind(dict, key);
  if (!value || !value->IsString()) return nullptr;
  size_t length = 0;
  const unsigned char* bytes = xqObjGetStringBytes(value, &length);
  // The dictionary's document owns the token; a copied string in another
  // document does not resolve there.
  return xqDocPointerFromToken(xqdDocFromObj(dict), reinterpret_cast<const char*>(bytes), length);
}

int xqArraySize(SDF::Obj* array) { return array && array->IsArray() ? array->Size() : 0; }

SDF::Obj* xqArrayGet(SDF::Obj* array, int index) {
  // The size is 0 for null and for anything that is no array, so this one range test covers those
  // cases too.
  if (index < 0 || index >= xqArraySize(array)) return nullptr;
  return array->GetAt(index);
}

float xqArrayGetReal(SDF::Obj* array, int index) { return xqObjGetReal(xqArrayGet(array, index)); }

SDF::Obj* xqArrayAppendNumber(SDF::Obj* array, double value) {
  return array && array->IsArray() ? array->PushBackNumber(value) : nullptr;
}
SDF::Obj* xqArrayAppendName(SDF::Obj* array, const char* name) {
  return array && array->IsArray() && name ? array->PushBackName(StringRef(name)) : nullptr;
}

int xqArrayRemoveAt(SDF::Obj* array, int index) {
  if (index >= 0 && index < xqArraySize(array)) array->EraseAt(index);
  return 0;
}

void xqArrayClear(SDF::Obj* array) {
  // Runs from the end so that the indexes still to be visited do not shift when an element goes.
  for (int i = xqArraySize(array) - 1; i >= 0; --i) array->EraseAt(i);
}

// Keeps the first count elements: with 5 elements and a count of 3, indexes 4 and 3 are erased. A
// count of zero or less empties the array, and one at or above the size changes nothing.
void xqArrayTruncate(SDF::Obj* array, int count) {
  for (int i = xqArraySize(array) - 1; i >= count && i >= 0; --i) array->EraseAt(i);
}

int xqArrayToRect(XQRect* rect, SDF::Obj* array) {
  if (!array || !array->IsArray() || array->Size() != 4) {
    YZV_REPORT(12, "Cannot convert array to rectangle");
    return 12;
  }
  XQRect scratch = {};
  // With a null rect the values land in the scratch, so the call still checks the array.
  XQRect& out = rect ? *rect : scratch;
  float* fields[4] = {&out.left, &out.bottom, &out.right, &out.top};
  int status = 0;
  // The elements are read in the order left, bottom, right, top and are not sorted. The loop goes
  // on after a failure, so the good fields are still filled. The codes are combined by bits: 3 and
  // 35 give 35. Treat the result as zero or non-zero.
  for (int i = 0; i < 4; ++i) status |= xqObjToFloat(fields[i], array->GetAt(i));
  return status;
}

// Needs at least six elements but does not mind more. A missing or non-numeric element leaves its
// matrix entry as the caller set it, so start from a filled matrix if the status may be ignored.
int xqArrayToMatrix(float matrix[6], SDF::Obj* array) {
  int status = 0;
  for (int i = 0; i < 6; ++i) status |= xqObjToFloat(&matrix[i], xqArrayGet(array, i));
  return status;
}

bool xqObjEqual(SDF::Obj* a, SDF::Obj* b) {
  const int kind_a = xqObjGetKind(a);
  const int kind_b = xqObjGetKind(b);
  // A null pointer and a null object count as equal, which is why this comes before the pointer
  // test below.
  if (kind_a == 0 && kind_b == 0) return true;
  if (!a || !b) return false;
  const bool numbers = (kind_a == 5 || kind_a == 6) && (kind_b == 5 || kind_b == 6);
  if (kind_a != kind_b && !numbers) return false;
  if (numbers) {
    if (kind_a == 5 && kind_b == 5) return xqObjGetNumber(a) == xqObjGetNumber(b);
    // Two reals are equal when they lie less than 0.0005 apart in single precision, so very close
    // values are not told apart.
    if (kind_a == 6 && kind_b == 6) return std::fabs(xqObjGetReal(a) - xqObjGetReal(b)) < 0.0005f;
    // An integer against a real: the integer's truncated value.
    const float integer = float(kind_a == 5 ? xqObjGetNumber(a) : xqObjGetNumber(b));
    const float real = kind_a == 6 ? xqObjGetReal(a) : xqObjGetReal(b);
    // Needed because a value just under a whole number has kind real: 2.9998 against the integer 3
    // differs by 0.0002 and is equal, although the kinds differ.
    return std::fabs(real - integer) < 0.0005f;
  }
  switch (kind_a) {
    case 1:
    case 2:
    case 3:
    case 7:
    case 136:
      // Compared by identity once references are resolved, not by content: two separate arrays
      // with the same elements are unequal. xqObjDeepEqual asks the library's IsEqual instead.
      return a->GetDirect(true) == b->GetDirect(true);
    case 4:
      return a->GetBool() == b->GetBool();
    default:
      return false;
  }
}

// The buffer must hold at least 100 bytes, the limit given to snprintf below; no size is passed in
// to check against.
char* xqObjShortText(SDF::Obj* obj, char* buffer) {
  if (!buffer) return nullptr;
  const int kind = xqObjGetKind(obj);
  if (!obj) {
    std::strcpy(buffer, "[NULL]");
  } else if (kind == 2) {
    std::snprintf(buffer, 100, "%s", obj->GetName());
  } else if (kind == 3) {
    size_t length = 0;
    const unsigned char* bytes = xqObjGetStringBytes(obj, &length);
    size_t out = 0;
    // Stopping at 94 leaves room for one more escape: from position 93 four characters reach 97,
    // where the closing zero still fits in 100. A byte outside the printable range is written in
    // octal, so 10 becomes "/012".
    for (size_t i = 0; i < length && out < 94; ++i) {
      const unsigned char c = bytes[i];
      if (c < 32 || c > 126) {
        out += size_t(std::snprintf(buffer + out, 5, "/%03o", unsigned(c)));
      } else {
        buffer[out++] = char(c);
      }
    }
    buffer[out] = 0;
  } else if (kind == 4) {
    std::strcpy(buffer, obj->GetBool() ? "true" : "false");
  } else if (kind == 5) {
    std::snprintf(buffer, 100, "%d", xqObjGetNumber(obj));
  } else if (kind == 6) {
    std::snprintf(buffer, 100, "%.2f", obj->GetNumber());
  } else {
    std::snprintf(buffer, 100, "[%s]", xqKindName(kind));
  }
  return buffer;
}

// Only an indirect dictionary proper can have an identifier here; streams and direct dictionaries
// give false. The identifier may be a string or a number, the number written in decimal. A null
// out asks only whether there is one, and a text too long for the buffer is cut while the result
// stays true.
bool xqObjGetUid(char* out, size_t capacity, SDF::Obj* obj) {
  if (!IsPlainDict(obj) || !obj->IsIndirect() || xqObjGetId(obj) == 0) return false;
  SDF::Obj* uid = xqDictFind(obj, "QZUID");
  if (!uid || !(uid->IsString() || uid->IsNumber())) return false;
  std::string text;
  if (uid->IsString()) {
    size_t length = 0;
    const unsigned char* bytes = xqObjGetStringBytes(uid, &length);
    text.assign(reinterpret_cast<const char*>(bytes), length);
  } else {
    text = std::to_string(xqObjGetNumber(uid));
  }
  if (out && capacity > 0) {
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
  }
  return true;
}

int xqDictEnum(SDF::Obj* dict, XQDictEnumProc callback, void* argument) {
  if (!IsDict(dict) || !callback) return 0;
  // Keys and values first, so that a callback may change the dictionary.
  std::vector<std::pair<std::string, SDF::Obj*>> entries;
  for (auto it = dict->DictBegin(); it != dict->DictEnd(); ++it) {
    // The callback sees at most the first 350 characters of a key, so a longer one cannot be
    // looked up again by the text it was given.
    entries.emplace_back(std::string(it->first->GetName()).substr(0, 350), it->second);
  }
  for (const auto& [key, value] : entries) {
    // A non-zero answer stops the walk, but the caller receives the code from yzvErrorGet, not the
    // callback's own number.
    if (callback(key.c_str(), value, argument) != 0) return yzvErrorGet();
  }
  return 0;
}

SDF::Obj* xqDictPutCopy(SDF::Obj* dict, const char* key, SDF::Obj* obj) {
  if (!IsDict(dict) || !key || !obj) return nullptr;
  return dict->PutClone(key, obj);
}

// Appends a clone and leaves the caller's object alone; xqArrayPush below puts in the object
// itself.
SDF::Obj* xqArrayAppend(SDF::Obj* array, SDF::Obj* obj) {
  if (!array || !array->IsArray() || !obj) return nullptr;
  return array->PushBack(obj->Clone());
}
SDF::Obj* xqArrayAppendArray(SDF::Obj* array) {
  return array && array->IsArray() ? array->PushBackArray() : nullptr;
}
SDF::Obj* xqArrayAppendBool(SDF::Obj* array, bool flag) {
  return array && array->IsArray() ? array->PushBackBool(flag) : nullptr;
}
SDF::Obj* xqArrayAppendDict(SDF::Obj* array) {
  return array && array->IsArray() ? array->PushBackDict() : nullptr;
}
SDF::Obj* xqArrayAppendNull(SDF::Obj* array) {
  return array && array->IsArray() ? array->PushBackNull() : nullptr;
}
SDF::Obj* xqArrayAppendText(SDF::Obj* array, const char* text) {
  return array && array->IsArray() && text ? array->PushBackString(text) : nullptr;
}
SDF::Obj* xqArrayAppendString(SDF::Obj* array, const void* bytes, size_t length) {
  if (!array || !array->IsArray()) return nullptr;
  return array->PushBackString(static_cast<const char*>(bytes), UInt32(length));
}
SDF::Obj* xqArrayPush(SDF::Obj* array, SDF::Obj* obj) {
  return array && array->IsArray() && obj ? array->PushBack(obj) : nullptr;
}
SDF::Obj* xqArrayInsert(SDF::Obj* array, int index, SDF::Obj* obj) {
  if (!array || !array->IsArray() || !obj) return nullptr;
  const int size = xqArraySize(array);
  // A negative index or one past the end appends: with 3 elements, index 7 becomes 3.
  // xqArrayReplace, in contrast, ignores an index outside the array.
  return array->Insert(index < 0 || index > size ? size : index, obj);
}
void xqArrayReplace(SDF::Obj* array, int index, SDF::Obj* obj) {
  if (obj && index >= 0 && index < xqArraySize(array)) array->Replace(index, obj);
}
SDF::Obj* xqArrayInsertNumber(SDF::Obj* array, int index, double value) {
  if (!array || !array->IsArray()) return nullptr;
  const int size = xqArraySize(array);
  return array->InsertNumber(index < 0 || index > size ? size : index, value);
}

namespace {

// Where a set goes: the index itself, or the end when it lies beyond.
int SetPosition(SDF::Obj* array, int index) {
  const int size = xqArraySize(array);
  if (index < 0 || index >= size) return size;
  // The old element is erased here, so the array is one shorter until the caller inserts at the
  // returned index, which it must do straight away. With 3 elements, index 1 is erased and
  // refilled, while index 5 yields 3 and so appends without filling a gap.
  array->EraseAt(index);
  return index;
}

}  // namespace

SDF::Obj* xqArraySetName(SDF::Obj* array, int index, const char* name) {
  // All arguments are checked before SetPosition runs, because it already erases; a null name
  // found later would cost the array an element.
  if (!array || !array->IsArray() || !name) return nullptr;
  return array->InsertName(SetPosition(array, index), name);
}
SDF::Obj* xqArraySetText(SDF::Obj* array, int index, const char* text) {
  if (!array || !array->IsArray() || !text) return nullptr;
  return array->InsertString(SetPosition(array, index), text);
}
SDF::Obj* xqArraySetNumber(SDF::Obj* array, int index, double value) {
  if (!array || !array->IsArray()) return nullptr;
  return array->InsertNumber(SetPosition(array, index), value);
}

SDF::Obj* xqObjImport(XQDoc* doc, SDF::Obj* obj) {
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  if (!library || !obj) return nullptr;
  return library->GetSDFDoc()->ImportObj(obj, true);
}

SDF::Obj* xqObjCreateIndirect(SDF::SDFDoc* library, SDF::Obj* obj) {
  return library && obj ? library->CreateIndirect(obj) : nullptr;
}

bool xqObjDeepEqual(SDF::Obj* a, SDF::Obj* b) {
  if (!a || !b) return !a && !b;
  return a->IsEqual(b, false, nullptr);
}

SDF::Obj* xqObjImportInto(SDF::SDFDoc* library, SDF::Obj* obj) {
  return library && obj ? library->ImportObj(obj, true) : nullptr;
}

// Two numbers match when they print alike, over the first 11 characters. With a format of two
// decimals, 1.001 and 1.004 match. The kinds must agree first, so the integer 1 does not match
// 1.001 although both would print as 1.00.
bool xqObjNumbersMatch(SDF::Obj* a, SDF::Obj* b, const char* format) {
  const int kind_a = xqObjGetKind(a);
  const int kind_b = xqObjGetKind(b);
  if (kind_a == 0 && kind_b == 0) return true;
  if (kind_a != kind_b || !a->IsNumber() || !format) return false;
  const std::string text_a = std::string(yzvFormatFloatWith(a->GetNumber(), format)).substr(0, 11);
  const std::string text_b = std::string(yzvFormatFloatWith(b->GetNumber(), format)).substr(0, 11);
  return text_a == text_b;
}

// Gives 0 for equal and 1 for different, and goes one level deep: values are compared with
// xqObjEqual, so nested containers must be the very same object. Streams count as different from
// everything, themselves included.
int xqDictCompare(SDF::Obj* a, SDF::Obj* b) {
  if (!a && !b) return 0;
  if (!IsPlainDict(a) || !IsPlainDict(b)) return 1;
  if (a->GetDirect(true) == b->GetDirect(true)) return 0;
  if (a->Size() != b->Size()) return 1;
  for (auto it = a->DictBegin(); it != a->DictEnd(); ++it) {
    if (!xqObjEqual(it->second, b->FindObj(it->first->GetName()))) return 1;
  }
  return 0;
}

// The copy is made the way the original is held: a new indirect object for an indirect one, an
// entry of the scratch pool for a direct one. xqDictCopyAll leaves the identifier out, and it
// ignores a null copy, which then comes back as the null result.
SDF::Obj* xqDictCloneAnon(XQDoc* doc, SDF::Obj* dict) {
  PDF::PDFDoc* library = xqDocGetKyvDoc(doc);
  if (!library || !IsPlainDict(dict)) return nullptr;
  SDF::Obj* copy =
      dict->IsIndirect() ? library->GetSDFDoc()->CreateIndirectDict() : xqAnonDict(doc);
  xqDictCopyAll(copy, dict);
  return copy;
}

namespace {

// The scratch entry of the pool, made anew when it is missing or of
// another kind.
SDF::Obj* AnonPool(XQDoc* doc, const char* key, bool dictionary) {
  if (!xqDocGetRoot(doc)) return nullptr;
  SDF::Obj* scratch = xqDocGetScratch(doc);
  if (!scratch) return nullptr;
  SDF::Obj* pool = scratch->FindObj(key);
  if (pool && (dictionary ? pool->IsDict() : pool->IsArray())) return pool;
  return dictionary ? scratch->PutDict(key) : scratch->PutArray(key);
}

// Each key holds a single number, so the next call with that key puts a new one in its place. Read
// the result before asking for another under the same key.
SDF::Obj* AnonNumber(XQDoc* doc, const char* key, double value) {
  if (!xqDocGetRoot(doc)) return nullptr;
  SDF::Obj* scratch = xqDocGetScratch(doc);
  return scratch ? scratch->PutNumber(key, value) : nullptr;
}

}  // namespace

SDF::Obj* xqAnonDict(XQDoc* doc) {
  SDF::Obj* pool = AnonPool(doc, "Anon Dicts", false);
  return pool ? pool->PushBackDict() : nullptr;
}

SDF::Obj* xqAnonString(XQDoc* doc, const char* text) {
  SDF::Obj* pool = AnonPool(doc, "Anon Strings", false);
  return pool && text ? pool->PushBackString(text) : nullptr;
}

// The names are kept as the keys of a dictionary, each with the value true, and the key object
// itself is returned. Asking for the same text again therefore finds the existing entry, and the
// pool does not grow.
SDF::Obj* xqAnonName(XQDoc* doc, const char* name) {
  SDF::Obj* pool = AnonPool(doc, "Annon Names", true);
  if (!pool || !name) return nullptr;
  if (!pool->FindObj(name)) pool->PutBool(name, true);
  auto it = pool->Find(name);
  return it != pool->DictEnd() ? it->first : nullptr;
}

// Single precision holds whole numbers exactly up to 16777216, so 16777217 comes back as 16777216.
// xqAnonIntExact keeps every value, and its separate key means that neither call replaces the
// other's number.
SDF::Obj* xqAnonInt(XQDoc* doc, int32_t value) {
  // Through single precision, as callers that kept floats expect.
  return AnonNumber(doc, "Anon Int", double(float(value)));
}
SDF::Obj* xqAnonIntExact(XQDoc* doc, int32_t value) { return AnonNumber(doc, "Annon Int", value); }
SDF::Obj* xqAnonFloat(XQDoc* doc, float value) { return AnonNumber(doc, "Anon Float", double(value)); }


// ---- Debug text and dumps ----

char* xqObjDebugText(SDF::Obj* obj, char* buffer, size_t capacity) {
  if (!buffer || capacity == 0) return buffer;
  std::string text;
  char part[96];
  const int kind = xqObjGetKind(obj);
  if (!obj || kind == 0) {
    text.append("null");
  } else if (kind == 4) {
    text.append(obj->GetBool() ? "true" : "false");
  } else if (kind == 5 || kind == 6) {
    std::snprintf(part, sizeof part, "%.2f", obj->GetNumber());
    text.append(part);
  } else if (kind == 2) {
    text.append("/").append(obj->GetName());
  } else if (kind == 3) {
    size_t length = 0;
    const unsigned char* bytes = xqObjGetStringBytes(obj, &length);
    const size_t shown = std::min<size_t>(length, 20);
    // Bytes a trace line cannot carry as they stand go out in hexadecimal.
    bool plain = true;
    // One unprintable byte among the first 20 turns the whole shown part to hexadecimal: "A"
    // followed by a line feed prints as (410a).
    for (size_t i = 0; i < shown; ++i) plain = plain && bytes[i] >= 32 && bytes[i] < 127;
    text.append("(");
    for (size_t i = 0; i < shown; ++i) {
      if (plain) {
        text += char(bytes[i]);
      } else {
        std::snprintf(part, sizeof part, "%02x", unsigned(bytes[i]));
        text += part;
      }
    }
    text += length > 20 ? "...)" : ")";
    std::snprintf(part, sizeof part, " %p", static_cast<const void*>(obj));
    text += part;
  } else if (kind == 1) {
    std::snprintf(part, sizeof part, "<< %p >>", static_cast<const void*>(obj->GetDirect(true)));
    text.append(part);
    if (obj->IsIndirect()) {
      std::snprintf(part, sizeof part, " (%u %u obj)", unsigned(obj->GetObjNum()), unsigned(obj->GetGenNum()));
      text += part;
    }
    std::snprintf(part, sizeof part, " %zu pairs", size_t(std::max(obj->Size(), 0)));
    text += part;
    if (!obj->GetDoc()) text += " *** NO DOC! ***";
  } else if (kind == 7) {
    std::snprintf(part, sizeof part, "[ %p ] %zu entries", static_cast<const void*>(obj->GetDirect(true)),
                  size_t(std::max(obj->Size(), 0)));
    text.append(part);
  } else if (kind == 136) {
    text.append("<stream>");
  } else {
    text.append("<Unknown>");
  }
  // The text is cut to the capacity and the closing zero is always written, so with a capacity of
  // 1 the result is an empty string.
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return buffer;
}

const char* xqObjDebugTextStatic(SDF::Obj* obj) {
  // One buffer for each thread, overwritten by the next call: two calls among the arguments of one
  // print would both show the same text.
  thread_local char buffer[256];
  return xqObjDebugText(obj, buffer, sizeof buffer);
}

namespace {

// Deeper than any real object graph; a caller's large depth stops here.
constexpr int kMaxDumpDepth = 256;

// The visited set serves the whole dump, not just the current path, so an object reached by two
// routes has its entries printed once.
struct DumpWalk {
  std::FILE* out;
  std::unordered_set<const SDF::Obj*> visited;
};

bool IsContainer(SDF::Obj* obj) { return obj && (obj->IsDict() || obj->IsArray() || obj->IsStream()); }

void DumpValue(DumpWalk& walk, SDF::Obj* value, int depth, const std::string& indent);

// One container's entries, each line "<indent><index>. " and the key for
// a dictionary, then the value's debug text.
void DumpEntries(DumpWalk& walk, SDF::Obj* obj, int depth, const std::string& indent) {
  if (obj->IsArray()) {
    const int n = obj->Size();
    for (int i = 0; i < n; ++i) {
      SDF::Obj* value = obj->GetAt(i);
      std::fprintf(walk.out, "%s%d. ", indent.c_str(), i);
      DumpValue(walk, value, depth, indent);
    }
    std::fprintf(walk.out, "%s]\n", indent.c_str());
    return;
  }
  int i = 0;
  for (auto it = obj->DictBegin(); it != obj->DictEnd(); ++it, ++i) {
    std::fprintf(walk.out, "%s%d. /%s", indent.c_str(), i, it->first->GetName());
    DumpValue(walk, it->second, depth, indent);
  }
}

void DumpValue(DumpWalk& walk, SDF::Obj* value, int depth, const std::string& indent) {
  char text[256];
  xqObjDebugText(value, text, sizeof text);
  if (!IsContainer(value)) {
    std::fprintf(walk.out, " %s\n", text);
    return;
  }
  // The resolved address is the key, so different references to one object are recognised as the
  // same.
  const SDF::Obj* key = value->GetDirect(true);
  if (walk.visited.count(key)) {
    std::fprintf(walk.out, " <<*** ALREADY VISITED! ***>> - %s\n", text);
    return;
  }
  std::fprintf(walk.out, " %s\n", text);
  // Returning before the object is marked matters: one cut off here by the depth can still be
  // opened if it turns up again at a shallower place.
  if (depth <= 0) return;
  walk.visited.insert(key);
  DumpEntries(walk, value, depth - 1, indent + "  ");
}

}  // namespace

// Without an object the document's root is dumped. A depth of 0 or less prints just the object's
// own line, and 1 adds its entries without opening those that are containers. A null out gives 2.
int xqObjDump(XQDoc* doc, SDF::Obj* obj, int depth, std::FILE* out) {
  if (!out) return 2;
  if (!obj) obj = xqDocGetRoot(doc);
  char text[256];
  if (!obj) {
    std::fprintf(out, "%s\n", xqObjDebugText(nullptr, text, sizeof text));
    return 0;
  }
  if (!IsContainer(obj)) {
    std::fprintf(out, "Object is not a dict or stream but a <%s>\n", xqObjTypeName(obj->GetType()));
    return 0;
  }
  DumpWalk walk{out, {}};
  std::fprintf(out, "%s\n", xqObjDebugText(obj, text, sizeof text));
  depth = std::min(depth, kMaxDumpDepth);
  if (depth <= 0) return 0;
  // The starting object is marked too, so an entry that points back to it is reported as visited
  // and not opened again.
  walk.visited.insert(obj->GetDirect(true));
  DumpEntries(walk, obj, depth - 1, "");
  return 0;
}

}  // namespace kyv::Qestra

#pragma once
#include "Qestra/xqd/xqfobject.h"

// Engine dictionaries: entries ordered by key text, kept in the document's
// chain.
namespace kyv::Qestra {

struct yzvChain;

struct XQFDictEntry {
  const XQName* key;
  XQVal value;
};

struct XQFDict {
  XQDoc* doc;
  yzvChain* chain;
  XQFDictEntry* entries;  // sorted by key text
  int32_t count;
  int32_t capacity;
  void* owner;
};

using XQFDictEnumProc = int (*)(const char* key, XQVal* value, void* argument);

XQFDict* xqFDictCreate(XQDoc* doc);
int xqFDictPut(XQFDict* dict, const XQName* name, const XQVal* value);
int xqFDictPutBool(XQFDict* dict, const char* key, int flag);
XQFDictEntry* xqFDictFind(XQFDict* dict, const XQName* name);
// The value when the entry exists and its kind matches (integer and real
// match each other); null after a code 34 or 35 report otherwise.
XQVal* xqFDictGet(XQFDict* dict, const char* key, int kind);
int xqFDictEnum(XQFDict* dict, XQFDictEnumProc callback, void* argument);
XQVal* xqFDictValue(XQFDictEntry* entry);

// Conversion into library objects: the new object in the dictionary, or null.
SDF::Obj* xqValPutIntoDict(SDF::Obj* dict, const char* key, const XQVal* value);
int xqArrayPutValues(SDF::Obj* array, const XQFArray* values);

// The value put into the document's scratch dictionary under the key.
SDF::Obj* xqDocPutValue(XQDoc* doc, const char* key, const XQVal* value);

}  // namespace kyv::Qestra

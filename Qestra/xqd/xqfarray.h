#pragma once
#include "Qestra/xqd/xqfobject.h"

// Engine arrays, kept in the document's chain.
namespace kyv::Qestra {

struct yzvChain;

struct XQFArray {
  XQDoc* doc;
  yzvChain* chain;
  void* owner;
  int32_t count;
  int32_t capacity;
  XQVal* elements;
};

// An array of count null elements; null for no document.
XQFArray* xqFArrayCreate(XQDoc* doc, int32_t count);
int xqFArrayGrow(XQFArray* array, int32_t extra);
XQVal* xqFArrayGet(XQFArray* array, int32_t index);
int xqFArraySet(XQFArray* array, int32_t index, const XQVal* value);
// Grows by 4 from an empty array, otherwise doubles.
int xqFArrayAppend(XQFArray* array, const XQVal* value);
int32_t xqFArrayCount(const XQFArray* array);
void xqFArraySetCount(XQFArray* array, int32_t count);

// True when a container or string payload of the value lies outside the
// chain: such values are stored as null, so that nothing in a document's
// chain points at memory with a shorter life.
bool xqValForeignTo(const XQVal* value, const yzvChain* chain);

}  // namespace kyv::Qestra

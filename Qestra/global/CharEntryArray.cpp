/*
 * Creates, copies and flattens arrays of character entries, where each array is one block with a
 * header and its entries. Cut takes the block from the given chain, or from malloc when the chain
 * is null, for arrays and for plain text alike. Entries move as raw bytes through
 * yzvIcsCopyEntries, while istrdupcs and icsnippet keep only the characters, as text.
 */
#include "Qestra/global/CharEntryArray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/TextAnalysis.h"

namespace kyv::Qestra {
namespace {

size_t ArrayBytes(int32_t capacity) {
  // The struct already holds one entry, so the size counts from the offset of entries: capacity 5
  // gives that offset plus five entries. Capacity 0 still gets one, so that the block covers a
  // whole icstring.
  const size_t entries = capacity > 1 ? size_t(capacity) : 1;
  return offsetof(icstring, entries) + entries * sizeof(yzvCharEntry);
}

// Chain pieces are 4-byte aligned, which the entries (4-byte members) need.
void* Cut(yzvChain* chain, size_t bytes, const char* tag) {
  return chain ? yzvChainAllocr(chain, bytes, __FILE__, __LINE__) : yzvMalloc(bytes, tag);
}

}  // namespace

icstring* yzvIcsCreate(int32_t capacity, yzvChain* chain) {
  // Accepts up to 16,777,216 entries; a refused size is reported as code 24 before any memory is
  // taken.
  if (capacity < 0 || capacity > 0x1000000) {
    YZV_REPORT(24, "yzvIcsCreate");
    return nullptr;
  }
  icstring* array = static_cast<icstring*>(Cut(chain, ArrayBytes(capacity), "yzvIcsCreate"));
  if (!array) return nullptr;
  array->from_chain = chain ? 1 : 0;
  array->count = 0;
  array->capacity = capacity;
  return array;
}

icstring* yzvIcsDup(const icstring* array, yzvChain* chain) {
  if (!array) return nullptr;
  // Sized for the entries in use, not for the source's capacity, so the copy has no spare room.
  icstring* copy = static_cast<icstring*>(Cut(chain, ArrayBytes(array->count), "yzvIcsDup"));
  if (!copy) return nullptr;
  copy->count = array->count;
  copy->capacity = array->count;
  yzvIcsCopyEntries(copy->entries, array->entries, array->count);
  copy->from_chain = 1;
  return copy;
}

void yzvIcsCopy(icstring* destination, const icstring* source) {
  if (!destination || !source) return;
  const int32_t capacity = destination->capacity;
  destination->from_chain = source->from_chain;
  destination->count = source->count <= capacity ? source->count : capacity;
  yzvIcsCopyEntries(destination->entries, source->entries, destination->count);
}

void yzvIcsCopyEntries(yzvCharEntry* destination, const yzvCharEntry* source, int32_t n) {
  // memmove allows the two ranges to overlap, as when entries shift within one array.
  if (destination && source && n > 0) std::memmove(destination, source, size_t(n) * sizeof(yzvCharEntry));
}

ichar* istrdupcs(const icstring* array, yzvChain* chain, const char* tag) {
  const int32_t count = array ? array->count : 0;
  ichar* text = static_cast<ichar*>(Cut(chain, (size_t(count) + 1) * sizeof(ichar), tag));
  if (!text) {
    YZV_REPORT(4, "istrdupcs");
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    const ichar c = array->entries[i].character;
    // A zero character would end the text early; as a space it keeps text[i] in step with entry i.
    text[i] = c ? c : ichar(' ');
  }
  text[count] = 0;
  return text;
}

const char* icsnippet(const icstring* array) {
  if (!array) return "";
  ichar* text = istrdupcs(array, nullptr, "icsnippet");
  if (!text) return "";
  const char* snippet = yzvSnippetIstr(text);
  std::free(text);
  return snippet;
}

}  // namespace kyv::Qestra

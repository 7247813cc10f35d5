#pragma once
#include <cstdint>

#include "Qestra/global/WideChar.h"

// The editing engine's per-character arrays: a header and entries that each
// start with their character; the rest of an entry is copied unchanged.
namespace kyv::Qestra {

struct yzvChain;

struct yzvCharEntry {
  ichar character;
  uint16_t flags;
  int32_t data[3];
};

struct icstring {
  uint8_t from_chain;  // cut from a chain buffer, not to be freed alone
  int32_t count;
  int32_t capacity;
  yzvCharEntry entries[1];
};

icstring* yzvIcsCreate(int32_t capacity, yzvChain* chain);
icstring* yzvIcsDup(const icstring* array, yzvChain* chain);
// The destination must have room for the source's entries in use.
void yzvIcsCopy(icstring* destination, const icstring* source);
void yzvIcsCopyEntries(yzvCharEntry* destination, const yzvCharEntry* source, int32_t n);
ichar* istrdupcs(const icstring* array, yzvChain* chain, const char* tag);
const char* icsnippet(const icstring* array);

}  // namespace kyv::Qestra

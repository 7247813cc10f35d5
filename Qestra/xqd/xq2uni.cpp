/*
 * Fills, edits and searches a 256-slot table in which a used slot holds a heap copy of a short,
 * zero-terminated run of characters. The functions ending in In work on the table handed to them;
 * the others fetch the context's table through xqGetUnicodeTable and pass it on. Slots must start
 * out null or malloc'd, since setting and clearing both free what is there.
 */
#include "Qestra/xqd/xq2uni.h"

#include <cstdlib>
#include <cstring>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqd.h"

namespace kyv::Qestra {
namespace {

struct Expansion {
  int first;
  const char* hex[16];
};

// PDFDocEncoding's codes that are not Latin-1, with the characters they name.
const Expansion kExpansions[] = {
    {24, {"02D8", "02C7", "02C4", "02D9", "02DD", "02DB", "02DA", "007E"}},
    {128, {"2022", "2020", "2021", "2026", "2014", "2013", "0192", "2044", "2039", "203A", "2212",
           "2030", "201E", "201C", "201D", "2018"}},
    {144, {"2019", "201A", "2122", "FB01", "FB02", "0141", "0152", "0160", "0178", "017D", "0131",
           "0142", "0153", "0161", "017E"}},
    {160, {"20AC"}},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int xqUnicodeTableSetIn(ichar** table, int code, const char* hex) {
  if (!table || !hex || code < 0 || code > 255) return 0;
  const size_t length = std::strlen(hex);
  if (length > 16 || length % 4 != 0) return 0;  // at most four characters
  ichar characters[5] = {};
  for (size_t i = 0; i < length / 4; ++i) {
    int value = 0;
    for (size_t k = 0; k < 4; ++k) {
      const int digit = HexDigit(hex[i * 4 + k]);
      if (digit < 0) return 0;
      // Each digit shifts the value by four bits: "20AC" runs through 2, 32 and 522 to 8364, which
      // is 0x20AC.
      value = value * 16 + digit;
    }
    characters[i] = ichar(value);
  }
  // The old entry is freed only after the text has parsed and the copy exists, so a bad digit or a
  // failed allocation leaves the slot as it was.
  auto* copy = static_cast<ichar*>(yzvMalloc(sizeof(characters), "xqUnicodeTableSet"));
  if (!copy) return yzvErrorGet();
  std::memcpy(copy, characters, sizeof(characters));
  std::free(table[code]);
  table[code] = copy;
  return 0;
}

int xqUnicodeTableInitIn(ichar** table) {
  if (!table) return 0;
  xqUnicodeTableFreeIn(table);
  for (const Expansion& run : kExpansions) {
    // A null hex ends a run shorter than 16: the one from 24 fills codes 24 to 31 and stops at i =
    // 8.
    for (int i = 0; i < 16 && run.hex[i]; ++i) {
      const int status = xqUnicodeTableSetIn(table, run.first + i, run.hex[i]);
      if (status != 0) return status;
    }
  }
  return 0;
}

void xqUnicodeTableFreeIn(ichar** table) {
  if (!table) return;
  for (int i = 0; i < 256; ++i) {
    std::free(table[i]);
    table[i] = nullptr;
  }
}

int xqUnicodeTableInit() { return xqUnicodeTableInitIn(xqGetUnicodeTable()); }
int xqUnicodeTableSet(int code, const char* hex) {
  return xqUnicodeTableSetIn(xqGetUnicodeTable(), code, hex);
}
void xqUnicodeTableFree() { xqUnicodeTableFreeIn(xqGetUnicodeTable()); }

int xqUnicodeTableFind(ichar character) {
  ichar** table = xqGetUnicodeTable();
  if (!table) return -1;
  for (int i = 0; i < 256; ++i) {
    if (table[i] && table[i][0] == character) return i;
  }
  return -1;
}

}  // namespace kyv::Qestra

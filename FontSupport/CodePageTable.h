#pragma once
#include "Common/Types.h"

namespace kyv {
namespace FontSupport {

// One mapping of a built-in single-byte code page. A byte may appear in
// several entries; the first entry for a byte gives its Unicode value.
struct CodePageEntry {
  UInt16 unicode;
  UInt8 byte;
  UInt8 zero;
};

struct CodePageRow {
  const char* name;
  UInt32 count;
  const CodePageEntry* entries;
};

// Row indexes of the built-in table.
enum CodePageIndex : UInt32 {
  kCodePageInvalid = 0,
  kCodePageWingdings3 = 1,
  kCodePageWebdings = 2,
  kCodePageSymbol = 13,
  kCodePageWingdings1 = 14,
  kCodePageWingdings2 = 15,
  kCodePageIBM850 = 16,
  kCodePage874 = 17,
  kCodePage1250 = 18,
  kCodePage1251 = 19,
  kCodePage1252 = 20,
  kCodePage1253 = 21,
  kCodePage1254 = 22,
  kCodePage1255 = 23,
  kCodePage1256 = 24,
  kCodePage1257 = 25,
  kCodePage1258 = 26,
  kCodePageMacintosh = 27,
  kCodePageAdobeStandard = 28,
  kCodePageRowCount = 29,
};

// The built-in rows, 0 to 28.
const CodePageRow& GetCodePageRow(UInt32 index);

}  // namespace FontSupport
}  // namespace kyv

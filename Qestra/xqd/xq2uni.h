#pragma once
#include "Qestra/global/WideChar.h"

// The Unicode expansion table: codes of PDFDocEncoding's special range that
// stand for other characters (ligatures, dashes, quotes).
namespace kyv::Qestra {

// 0 or the code reported: clears the context's table, then fills it.
int xqUnicodeTableInit();
// For codes up to 255: four hexadecimal digits per character, at most four
// characters; longer texts are refused and leave the entry alone. Status.
int xqUnicodeTableSet(int code, const char* hex);
void xqUnicodeTableFree();
// The first code whose entry starts with the character, or -1.
int xqUnicodeTableFind(ichar character);

// The same on a table of the caller's (the context fills its own while it
// is being built).
int xqUnicodeTableInitIn(ichar** table);
int xqUnicodeTableSetIn(ichar** table, int code, const char* hex);
void xqUnicodeTableFreeIn(ichar** table);

}  // namespace kyv::Qestra

#pragma once
#include <cstddef>
#include <cstdint>

// Routines over 8-bit terminated C strings. Case folding takes each byte as
// its Latin-1 code point.
namespace kyv::Qestra {

size_t yzvStrLen(const char* text);
size_t yzvStrCopyCount(char* destination, const char* source);
size_t yzvStrCopyN(char* destination, const char* source, size_t n);
// Pointers into the block, one per terminated string; free() the array only.
char** makeStringArray(char* block, size_t length, int* count);

unsigned char yzvLatin1Lower(unsigned char c);
unsigned char yzvLatin1Upper(unsigned char c);

int yzvStrICmp(const char* a, const char* b);
// Compares at most n bytes and stops at the terminator of either text.
int yzvStrICmpN(const char* a, const char* b, size_t n);
int yzvStrStartsWithI(const char* text, const char* prefix);
const char* yzvStrStrI(const char* text, const char* pattern);
const char* yzvStrFindI(const char* text, const char* pattern);
int yzvStrScan(const char* pattern, const char* text, int start, int exact);
int yzvIsAscii7(const char* text);

void yzvStrToLower(char* text);
void yzvStrCase(char* destination, const char* source, int mode);
char* yzvStrRemoveSpaces(char* text);
char* yzvStrSplitSpaces(char* text);
char* yzvStrFindSpace(char* text);
char* yzvStrReplaceChar(char* text, char from, char to);

void yzvSplitPath(char* directory, char* name, const char* path);
void yzvSplitExtension(char* base, char* extension, const char* name);
void yzvFileTitle(char* destination, const char* path);

int yzvHexValue(int character);
int yzvIsIntegerText(const char* text);
int yzvIsDecimalText(const char* text);
int yzvIsNumberText(const char* text);

struct yzvTableEntry {
  const char* name;
  int32_t value;  // -1 ends a table
};
const char* yzvTableName(int32_t value, const yzvTableEntry* table, int default_index);
int32_t yzvTableValue(const char* name, const yzvTableEntry* table, int32_t default_value);
const char* yzvStripSubsetPrefix(const char* font_name);

}  // namespace kyv::Qestra

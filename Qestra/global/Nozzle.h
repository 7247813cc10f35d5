#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "Qestra/global/WideChar.h"

// Output nozzles: small output streams that the galley library stacks. A
// memory nozzle collects UTF-16 text, a file nozzle writes it to a file (or
// standard output) as UTF-8, a null nozzle discards it.
namespace kyv::Qestra {

struct yzvBuffer;

enum NozzleKind : int32_t { kNozzleFile = 0, kNozzleMemory = 1, kNozzleNull = 2 };

struct Nozzle {
  int32_t kind;
  int32_t user;
  int32_t charCount;
  int32_t textTotal;
  int32_t (*writeText)(Nozzle* nozzle, const ichar* text);
  int32_t (*writeChar)(Nozzle* nozzle, ichar c);
  void (*close)(Nozzle* nozzle);
  // A stopping nozzle keeps text from the nozzles under it on the stack.
  uint8_t stop;
  yzvBuffer* buffer;  // memory nozzles
  std::string path;   // file nozzles; empty for standard output
  std::FILE* file;
};

Nozzle* yzvMemNozzleCreate(int32_t user);
// A new copy of what the memory nozzle collected (free()), terminated, with
// its length in units; null with code 23 for another kind of nozzle.
ichar* yzvMemNozzleGetText(Nozzle* nozzle, int32_t* length);
Nozzle* yzvFileNozzleCreate(const char* path, int append, int32_t user);
Nozzle* yzvNullNozzleCreate(int32_t user);
void nozzleClose(Nozzle* nozzle);

// A sorted list of "key" or "key:value" entries searched for the words of
// a text; case, plurals and singulars are ignored.
struct KeywordMap {
  int32_t count;
  int32_t reserved;
  ichar** entries;
};

using keywordCompare = int (*)(const ichar* text, const ichar* entry, int slash_boundary);
// Builds a map from entries (copied and sorted); null with code 4.
KeywordMap* keywordMapCreate(const ichar* const* entries, int32_t count);
int keywordCompareDefault(const ichar* text, const ichar* entry, int slash_boundary);
const ichar* keywordMapFind(const ichar* text, const KeywordMap* map, int all_words, const ichar** start,
                            const ichar** end, keywordCompare compare);
const ichar* keywordMapFindAny(const ichar* text, const KeywordMap* map);
void keywordMapFree(KeywordMap* map);

}  // namespace kyv::Qestra

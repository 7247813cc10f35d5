#pragma once
#include <cstdint>

#include "Qestra/global/WideChar.h"

namespace kyv::Filters {
class Filter;
}

// Liang's pattern hyphenation over TeX pattern files (the hyph-utf8 form),
// with the British English patterns built in.
namespace kyv::Qestra {

struct yzvChain;

struct yzvHyphenEntry {
  int32_t letter_count;
  ichar* letters;   // letter_count + 1 units, terminated
  int32_t* values;  // values[k] comes before letter k; values[n] after the last
};

struct yzvHyphenDict {
  int32_t pattern_count;
  yzvHyphenEntry* patterns;  // by letter count, then by letters
  // For each letter count d, the first pattern with d letters or -1; -2 after
  // the longest count.
  int32_t length_index[257];
  yzvChain* storage;
  int32_t exception_count;
  yzvHyphenEntry* exceptions;  // by letters; ".word." with 1 after each hyphen
};

// Loads from the stream; without one, from the named file (resource folders,
// then the path); with neither, the built-in patterns. "\input" files are
// looked for beside the named file. Null after a report.
yzvHyphenDict* loadHyphenationDict(const char* name, Filters::Filter* stream);
yzvHyphenDict* yzvHyphenDictLoad(const char* name, Filters::Filter* stream);
void yzvHyphenDictFree(yzvHyphenDict* dictionary);

// One dictionary per name, shared by every thread that holds it; each acquire
// is matched by one release, and the last release frees it.
yzvHyphenDict* yzvHyphenDictAcquire(const char* name, Filters::Filter* stream);
void yzvHyphenDictRelease(yzvHyphenDict* dictionary);
// Frees the shared dictionaries no one holds.
void yzvHyphenDictFreeCached();

// Writes one value per gap between two letters of the word (the word ends at
// a blank, ".", ",", ";", ":" or "-"); an odd value permits a hyphen there.
// `values` holds at least as many entries as the word has units. Returns 1
// when any value is odd.
int yzvHyphenateWord(const yzvHyphenDict* dictionary, const ichar* word, int32_t* values);

}  // namespace kyv::Qestra

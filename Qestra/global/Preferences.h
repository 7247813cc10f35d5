#pragma once
#include <cstddef>
#include <cstdint>

#include "Qestra/global/WideChar.h"

// Preference files: a "QESTRA PREFS" header, "#include" lines and sections
// "[name]" of entries "name=value;" closed by "[-- END --]". Values are
// UTF-8 in the file and wide strings in memory.
namespace kyv::Qestra {

constexpr size_t kYzvPrefsEntryName = 31;    // longer entry names are cut
constexpr size_t kYzvPrefsSectionName = 59;  // longer section headers are ignored
constexpr size_t kYzvPrefsOwner = 49;
// Included files nested deeper than this, or more of them in one load, stop
// the load (a file that includes the next one twice, over and over, would
// otherwise be read an exponential number of times).
constexpr int kYzvPrefsMaxIncludeDepth = 32;
constexpr int kYzvPrefsMaxIncludes = 256;

struct YzvPrefsEntry {
  char name[kYzvPrefsEntryName + 1];  // compared without regard to case
  ichar* value;
  YzvPrefsEntry* next;
};

struct YzvPrefsSection {
  char name[kYzvPrefsSectionName + 1];  // compared exactly
  YzvPrefsEntry* entries;               // in order of insertion
  YzvPrefsSection* next;
};

struct YzvPrefs {
  int32_t version;  // -1 when the header's version is not a number
  char owner[kYzvPrefsOwner + 1];
  char* path;  // the file loaded, or null; includes are looked for beside it
  YzvPrefsSection* sections;  // the newest first
};

// Turns an enciphered text (one that begins with "<:QESTRA ENCRYPTED:>") into
// plain text in place; returns the plain length, or -1. The library holds no
// key of its own: the application installs the step, or such files are refused.
using yzvPrefsDecipher = long (*)(char* text, long length);
void yzvPrefsSetDecipher(yzvPrefsDecipher decipher);

// owner receives at most 255 characters and a terminator.
int yzvPrefsRead(YzvPrefs** prefs, const char* path, char* owner, int32_t* version);
int yzvPrefsReadFile(YzvPrefs** prefs, const char* path, char* owner, int32_t* version);
int yzvPrefsReadText(YzvPrefs** prefs, const char* text, char* owner, int32_t* version, const char* name);
YzvPrefs* yzvPrefsCreate(const char* owner, int32_t version);
void yzvPrefsFree(YzvPrefs* prefs);

// The value passes to the set. A null entry name only ensures the section.
int yzvPrefsAdd(YzvPrefs* prefs, const char* section, const char* name, ichar* value);
int yzvPrefsSetString(YzvPrefs* prefs, const char* section, const char* name, const char* utf8);
int yzvPrefsSetWide(YzvPrefs* prefs, const char* section, const char* name, const ichar* value);
int yzvPrefsSetBool(YzvPrefs* prefs, const char* section, const char* name, int flag);
int yzvPrefsSetInt(YzvPrefs* prefs, const char* section, const char* name, int32_t value);

// New copies (free()), or null when missing.
char* yzvPrefsGetString(const YzvPrefs* prefs, const char* section, const char* name);
ichar* yzvPrefsGetWide(const YzvPrefs* prefs, const char* section, const char* name);
// "%i" notation; 0 when missing or not a number.
int32_t yzvPrefsGetInt(const YzvPrefs* prefs, const char* section, const char* name);
// A leading number gives its value; else 1 for "true" in any case.
int32_t yzvPrefsGetBool(const YzvPrefs* prefs, const char* section, const char* name);

int yzvPrefsEntryCount(const YzvPrefs* prefs, const char* section);
YzvPrefsEntry* yzvPrefsFirstEntry(const YzvPrefs* prefs, const char* section);
// 1 with the current entry's name (32 bytes) and a new copy of its value,
// the iterator moved on; 0 at the end.
int yzvPrefsNextEntry(YzvPrefsEntry** iterator, char* name, ichar** value);
YzvPrefsSection* yzvPrefsFindSection(const YzvPrefs* prefs, const char* section);
YzvPrefsEntry* yzvPrefsFindEntry(const YzvPrefsSection* section, const char* name);

}  // namespace kyv::Qestra

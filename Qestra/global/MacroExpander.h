#pragma once
#include <cstddef>
#include <cstdint>

#include "Qestra/global/WideChar.h"

// Expands macros written in square brackets inside wide texts: "[NAME]" or
// "[NAME arg ...]" is replaced by what the registered target that accepts the
// name writes; "[[" stands for "[". The library registers the date macros
// TODAY, TOMORROW and YESTERDAY (an optional strftime format argument).
namespace kyv::Qestra {

struct YzvOutputMap;

constexpr int kYzvSrepMaxTargets = 149;
constexpr int kYzvSrepMaxArguments = 9;
constexpr size_t kYzvSrepArgumentBuffer = 512;
// Macros inside arguments nested deeper than this stop the expansion.
constexpr int kYzvSrepMaxNesting = 16;
// Recently used macros remembered per context.
constexpr int kYzvSrepMaxRecent = 64;

// Callbacks write at *cursor, move it past what they wrote, never reach
// `end`, and return 0 or the code of an error they reported.
using yzvSrepMatch = int (*)(const ichar* name, void* data);
using yzvSrepExpand = int (*)(ichar** cursor, ichar* end, void* data);
using yzvSrepExpandArgs = int (*)(ichar** cursor, ichar* end, int count, ichar** arguments, void* data);
using yzvSrepRelease = void (*)(void* data);

struct YzvSrepTarget {
  yzvSrepMatch match;
  yzvSrepExpand expand;
  yzvSrepExpandArgs expand_args;
  yzvSrepRelease release;
  void* data;
  uint8_t map_output;  // 1: at top level the expansion goes through the output map
  uint8_t free_data;   // 1: without a release callback, free() the data
  char current_name[100];
};

struct YzvSrepRecent {
  YzvSrepTarget* target;
  ichar name[100];
  YzvSrepRecent* next;
};

struct YzvSrep {
  char open;   // '['
  char close;  // ']'
  YzvSrepTarget* targets[kYzvSrepMaxTargets];
  int32_t target_count;
  int32_t depth;       // 0 at top level, more inside arguments
  int32_t check_only;  // parse and find targets, write nothing
  YzvOutputMap* map;
  YzvSrepRecent* recent;  // most recent first
  uint32_t options;       // the caller's option word, for the macros to read
};

YzvSrep* srepInit();
void srepFree(YzvSrep* context);
YzvSrepTarget* srepCreateTarget(yzvSrepMatch match, yzvSrepExpand expand, yzvSrepExpandArgs expand_args,
                                void* data);
int srepAddTarget(YzvSrep* context, YzvSrepTarget* target);
// 0 with the expansion terminated in `out` and its length in *size; 1 when
// `out` (capacity *size characters) is too small; another code when a macro
// failed.
int srepExpand(YzvSrep* context, ichar* out, size_t* size, const ichar* text, YzvOutputMap* map);

// The named start, end, prefix and suffix texts of the translation export.
struct YzvMarkup {
  const char* name;
  ichar* prefix;
  ichar* start;
  ichar* end;
  ichar* suffix;
  int32_t user1;
  int32_t nesting_level;
  int32_t user2;
};

constexpr int kYzvMarkupCount = 33;

YzvMarkup* yzvMarkupCreate(int count);
void yzvMarkupFree(YzvMarkup* table, int count);
void yzvMarkupClear(YzvMarkup* entry);
int yzvMarkupLoad(YzvMarkup* table, const struct YzvPrefs* prefs);
int yzvMarkupSave(const YzvMarkup* table, struct YzvPrefs* prefs);
int yzvMarkupSet(YzvMarkup* entry, const ichar* start, const ichar* prefix, const ichar* suffix, const ichar* end,
                 int32_t nesting_level);
int yzvMarkupSetC(YzvMarkup* entry, const char* start, const char* end, int32_t nesting_level);

}  // namespace kyv::Qestra

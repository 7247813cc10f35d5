#pragma once
#include <cstddef>
#include <cstdint>

#include "Qestra/global/WideChar.h"

// Output maps turn text into what an output wants: each 16-bit character may
// be replaced by a text (an entity, the letters of a ligature) or removed.
// Input maps are per-font records selected by a font-name pattern. Colour
// helpers convert single colours between RGB, CMYK and Lab.
namespace kyv::Qestra {

struct YzvPrefs;
struct yzvBuffer;
struct icstring;

constexpr size_t kYzvOutputMapCodes = 65536;
constexpr uint8_t kYzvMapDecimalEscapes = 0x08;
constexpr uint8_t kYzvMapUtf8Output = 0x10;

struct YzvOutputMap {
  ichar* replacements[kYzvOutputMapCodes];  // null: the character passes; "": removed
  uint8_t case_mode;   // 0 none, 1 upper, 2 lower, 3 title case
  int32_t case_state;  // carried between runs; 1 at the start of a sentence
  char escape_start[20];
  char escape_end[20];
  uint8_t flags;
  char encoding[103];
};

// Hands mapped text to an output: whole texts to `text`, single characters
// to `character`; either returns non-zero to stop.
struct YzvTextWriter {
  int (*text)(void* data, const ichar* text);
  int (*character)(void* data, ichar c);
  void* data;
};

YzvOutputMap* yzvOutputMapCreate();
YzvOutputMap* yzvOutputMapCreateTypographic();
void yzvOutputMapFree(YzvOutputMap* map);
// Reads the "CHAR MAP" section when it has entries; status (36 for a name
// that does not parse or a code below 255 defined twice).
int yzvOutputMapLoad(YzvOutputMap* map, const YzvPrefs* prefs);
int yzvOutputMapSave(const YzvOutputMap* map, YzvPrefs* prefs);
// Characters written before the terminator, or -1 (code 1) when the output
// has no room for the mapped text and its terminator.
long yzvOutputMapRun(YzvOutputMap* map, ichar* out, ichar* out_end, const ichar* text);
int yzvOutputMapRunToBuffer(YzvOutputMap* map, yzvBuffer* buffer, const ichar* text);
int yzvOutputMapRunToWriter(YzvOutputMap* map, const YzvTextWriter* writer, const ichar* text);
// The text a fallback gives for a character without replacement (free()),
// or null.
using yzvMapFallback = ichar* (*)(ichar c, void* data);
int yzvOutputMapRunEntries(ichar* const* table, icstring* out, const icstring* in, yzvMapFallback fallback,
                           void* data);
long yzvOutputMapLookup(ichar* const* table, ichar c, ichar* buffer, size_t size);
long yzvOutputMapFind(ichar* const* table, const ichar* text);
void yzvOutputMapResetCase(YzvOutputMap* map);

struct YzvInputMap {
  uint8_t flags[8];  // 0 skip the font, 3 fixed pitch, 4 serif, 7 has texts; 1, 2, 5, 6 hints
  ichar* texts[3];   // the third, when set, replaces the first two
  ichar default_char;
  char* pattern;  // font-name pattern with wildcards
  ichar** table;  // replacements, as in an output map, or null
  YzvInputMap* next;
};

struct YzvInputMapList {
  YzvInputMap* first;
  ichar default_texts[2][50];
};

YzvInputMap* yzvInputMapFind(const YzvInputMapList* list, const char* font);
ichar** yzvInputMapTable(const YzvInputMapList* list, const char* font);
long yzvInputMapLookup(const YzvInputMapList* list, const char* font, ichar c, ichar* buffer, size_t size);
void yzvInputMapTexts(const YzvInputMapList* list, const char* font, const ichar** first, const ichar** second,
                      const ichar** third);
ichar yzvInputMapDefaultChar(const YzvInputMapList* list, const char* font);
int yzvInputMapIsSkipped(const YzvInputMapList* list, const char* font);
int yzvInputMapFixedPitch(const YzvInputMapList* list, const char* font);
int yzvInputMapSerif(const YzvInputMapList* list, const char* font);
int yzvInputMapHasTexts(const YzvInputMapList* list, const char* font);
int yzvInputMapFlag1(const YzvInputMapList* list, const char* font);
int yzvInputMapFlag2(const YzvInputMapList* list, const char* font);
int yzvInputMapFlag5(const YzvInputMapList* list, const char* font);
int yzvInputMapFlag6(const YzvInputMapList* list, const char* font);
long yzvInputMapRun(const YzvInputMapList* list, const char* font, ichar* out, ichar* out_end, const ichar* text);

// Colour transforms on 8-bit samples that the engine may install (a colour
// management module); without one the simple formulas below apply.
enum class YzvColourTransformKind { kRgbToCmyk, kRgbToLab, kCmykToRgb, kLabToRgb };
using yzvColourTransform = void (*)(const uint8_t* in, uint8_t* out, size_t pixels);
void yzvSetColourTransform(YzvColourTransformKind kind, yzvColourTransform transform);

// Colours are floats from 0 to 1.
void yzvCmykToRgb(float rgb[3], const float cmyk[4]);
void yzvRgbToCmyk(float cmyk[4], const float rgb[3]);
// a and b are scaled so that 0.5 is neutral.
void yzvLabToRgb(float* r, float* g, float* b, float l, float a, float b_value);
// 8-bit RGB triples to Lab, in place when out equals in; nothing without a transform.
void convertRGBtoLab(uint8_t* out, const uint8_t* in, size_t bytes);
// "rgb(r, g, b)", "black" or up to six hexadecimal digits; 0xRRGGBB.
uint32_t yzvParseCssColour(const char* text);

}  // namespace kyv::Qestra

// fontconfig finds installed fonts for the fonts a document names but does
// not embed, which pages with embedded fonts never ask for, so it is opened
// on first use instead of at every start. The build passes its loader name;
// the header declares what is defined here.
#include "Common/Platform/OnDemandLibrary.h"

#include <fontconfig/fontconfig.h>

#include <cstdarg>

namespace {
// Stands in for a linked fontconfig: the functions the program calls are defined here under the
// names from fontconfig.h and passed on to the library that g_fontconfig opens. All but one are
// plain forwarders made by the macro. FcObjectSetBuild is written by hand because it takes a
// variable argument list, and it reaches the library through the FcObjectSetVaBuild forwarder.
// Patterns, font sets and configurations are created and released inside the library, so their
// pointers pass through unchanged.
constinit kyv::Common::Platform::OnDemandLibrary g_fontconfig(KYV_FONTCONFIG_SONAME, "fontconfig");
}  // namespace

// Functions without parameters are written with (void) as the parameter list and () as the
// arguments. An array parameter such as map is really a pointer, so the library fills the caller's
// own array. That array holds one page of 256 characters as 8 words of 32 bits: U+0041 is 65, so
// it sits in word 2 (65 / 32), bit 1 (65 % 32).
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcChar32, FcCharSetCount, (const FcCharSet* a), (a))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcChar32, FcCharSetFirstPage,
                       (const FcCharSet* a, FcChar32 map[FC_CHARSET_MAP_SIZE], FcChar32* next), (a, map, next))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcBool, FcCharSetHasChar, (const FcCharSet* fcs, FcChar32 ucs4), (fcs, ucs4))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcChar32, FcCharSetNextPage,
                       (const FcCharSet* a, FcChar32 map[FC_CHARSET_MAP_SIZE], FcChar32* next), (a, map, next))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcConfig*, FcConfigGetCurrent, (void), ())
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcBool, FcConfigAppFontAddFile, (FcConfig * config, const FcChar8* file),
                       (config, file))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcStrList*, FcConfigGetFontDirs, (FcConfig * config), (config))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcStrList*, FcConfigGetConfigFiles, (FcConfig * config), (config))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcBool, FcConfigSubstitute, (FcConfig * config, FcPattern* p, FcMatchKind kind),
                       (config, p, kind))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, void, FcDefaultSubstitute, (FcPattern * pattern), (pattern))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcFontSet*, FcFontList, (FcConfig * config, FcPattern* p, FcObjectSet* os),
                       (config, p, os))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcPattern*, FcFontMatch, (FcConfig * config, FcPattern* p, FcResult* result),
                       (config, p, result))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, void, FcFontSetDestroy, (FcFontSet * s), (s))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcFontSet*, FcFontSort,
                       (FcConfig * config, FcPattern* p, FcBool trim, FcCharSet** csp, FcResult* result),
                       (config, p, trim, csp, result))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcBool, FcInit, (void), ())
KYV_ON_DEMAND_FUNCTION(g_fontconfig, void, FcObjectSetDestroy, (FcObjectSet * os), (os))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcBool, FcPatternAddBool, (FcPattern * p, const char* object, FcBool b),
                       (p, object, b))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcBool, FcPatternAddDouble, (FcPattern * p, const char* object, double d),
                       (p, object, d))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcBool, FcPatternAddInteger, (FcPattern * p, const char* object, int i),
                       (p, object, i))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcBool, FcPatternAddString, (FcPattern * p, const char* object, const FcChar8* s),
                       (p, object, s))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcPattern*, FcPatternCreate, (void), ())
KYV_ON_DEMAND_FUNCTION(g_fontconfig, void, FcPatternDestroy, (FcPattern * p), (p))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcResult, FcPatternGetBool,
                       (const FcPattern* p, const char* object, int n, FcBool* b), (p, object, n, b))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcResult, FcPatternGetCharSet,
                       (const FcPattern* p, const char* object, int n, FcCharSet** c), (p, object, n, c))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcResult, FcPatternGetDouble,
                       (const FcPattern* p, const char* object, int n, double* d), (p, object, n, d))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcResult, FcPatternGetInteger,
                       (const FcPattern* p, const char* object, int n, int* i), (p, object, n, i))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcResult, FcPatternGetString,
                       (const FcPattern* p, const char* object, int n, FcChar8** s), (p, object, n, s))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcResult, FcPatternGetWithBinding,
                       (const FcPattern* p, const char* object, int id, FcValue* v, FcValueBinding* b),
                       (p, object, id, v, b))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, void, FcStrListDone, (FcStrList * list), (list))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcChar8*, FcStrListNext, (FcStrList * list), (list))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, double, FcWeightFromOpenTypeDouble, (double ot_weight), (ot_weight))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, double, FcWeightToOpenTypeDouble, (double fc_weight), (fc_weight))
KYV_ON_DEMAND_FUNCTION(g_fontconfig, FcObjectSet*, FcObjectSetVaBuild, (const char* first, va_list va), (first, va))

// A variable argument list cannot be handed on as it stands; the library's
// own list form takes it.
FcObjectSet* FcObjectSetBuild(const char* first, ...) {
  // The names end at a null pointer, which the caller must pass last; without it the library would
  // read past the arguments. With FC_FAMILY, FC_FILE and a null, first is "family" and va yields
  // "file", then the null.
  va_list va;
  // Reading starts after first, which is why first is handed on separately below.
  va_start(va, first);
  FcObjectSet* set = FcObjectSetVaBuild(first, va);
  // The callee has advanced va, so it may not be read again here, only ended, and that has to
  // happen in the function that started it.
  va_end(va);
  // The set belongs to the caller, who releases it with FcObjectSetDestroy.
  return set;
}

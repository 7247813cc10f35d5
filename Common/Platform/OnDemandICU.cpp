// ICU serves the bidirectional reordering and Arabic shaping of text the
// library lays out itself, and the character classes, code pages and
// decompositions of the editing engine (its find matches drawn marks by
// them), which most page renders never use, so it is opened on first use
// instead of at every start. ICU's header renames every
// function with its version (ubidi_open is ubidi_open_72), and the library
// exports only the renamed symbols: the forwarders are defined and looked
// up under those. The build passes its loader name.
#include "Common/Platform/OnDemandLibrary.h"

#include <unicode/uchar.h>
#include <unicode/ubidi.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ushape.h>
#include <unicode/utypes.h>

namespace {
// Forwards the ICU calls for bidirectional text, Arabic shaping, character properties, code page
// conversion and canonical decomposition to one library opened through g_icu. Failures arrive in
// two ways: a library or symbol that cannot be found is thrown as an exception by
// OnDemandLibrary::Function, while ICU reports its own errors through the UErrorCode pointer that
// the caller passes in. A caller therefore has to be ready for both.
constinit kyv::Common::Platform::OnDemandLibrary g_icu(KYV_ICU_SONAME, "ICU");
}  // namespace

// A UErrorCode has to be set to U_ZERO_ERROR before the first call, since ICU functions do nothing
// when it already holds a failure. ubidi_setPara keeps pointing at the caller's text, which must
// outlive the use of the levels and runs. ubidi_reorderVisual maps visual to logical positions:
// levels 0, 1, 1 give 0, 2, 1. Output functions return the full length even if it exceeds the
// capacity. unorm2_getDecomposition returns a negative number for a character without a
// decomposition; U+00E9 gives U+0065 U+0301, length 2. The normalizer from unorm2_getNFDInstance
// is shared and is never closed by callers.
KYV_ON_DEMAND_FUNCTION(g_icu, UBiDi*, ubidi_open, (void), ())
KYV_ON_DEMAND_FUNCTION(g_icu, void, ubidi_close, (UBiDi * bidi), (bidi))
KYV_ON_DEMAND_FUNCTION(g_icu, void, ubidi_setPara,
                       (UBiDi * bidi, const UChar* text, int32_t length, UBiDiLevel level, UBiDiLevel* levels,
                        UErrorCode* error),
                       (bidi, text, length, level, levels, error))
KYV_ON_DEMAND_FUNCTION(g_icu, const UBiDiLevel*, ubidi_getLevels, (UBiDi * bidi, UErrorCode* error), (bidi, error))
KYV_ON_DEMAND_FUNCTION(g_icu, int32_t, ubidi_countRuns, (UBiDi * bidi, UErrorCode* error), (bidi, error))
KYV_ON_DEMAND_FUNCTION(g_icu, UBiDiDirection, ubidi_getVisualRun,
                       (UBiDi * bidi, int32_t run, int32_t* start, int32_t* length), (bidi, run, start, length))
KYV_ON_DEMAND_FUNCTION(g_icu, void, ubidi_setReorderingMode, (UBiDi * bidi, UBiDiReorderingMode mode), (bidi, mode))
KYV_ON_DEMAND_FUNCTION(g_icu, int32_t, ubidi_writeReordered,
                       (UBiDi * bidi, UChar* dest, int32_t size, uint16_t options, UErrorCode* error),
                       (bidi, dest, size, options, error))
KYV_ON_DEMAND_FUNCTION(g_icu, void, ubidi_reorderVisual, (const UBiDiLevel* levels, int32_t length, int32_t* map),
                       (levels, length, map))
KYV_ON_DEMAND_FUNCTION(g_icu, int32_t, u_shapeArabic,
                       (const UChar* source, int32_t length, UChar* dest, int32_t size, uint32_t options,
                        UErrorCode* error),
                       (source, length, dest, size, options, error))
KYV_ON_DEMAND_FUNCTION(g_icu, UCharDirection, u_charDirection, (UChar32 c), (c))
KYV_ON_DEMAND_FUNCTION(g_icu, UScriptCode, uscript_getScript, (UChar32 c, UErrorCode* error), (c, error))
KYV_ON_DEMAND_FUNCTION(g_icu, const char*, u_errorName, (UErrorCode code), (code))
KYV_ON_DEMAND_FUNCTION(g_icu, UBool, u_hasBinaryProperty, (UChar32 c, UProperty which), (c, which))
KYV_ON_DEMAND_FUNCTION(g_icu, int32_t, u_getIntPropertyValue, (UChar32 c, UProperty which), (c, which))
KYV_ON_DEMAND_FUNCTION(g_icu, UBool, u_isalpha, (UChar32 c), (c))
KYV_ON_DEMAND_FUNCTION(g_icu, UBool, u_isdigit, (UChar32 c), (c))
KYV_ON_DEMAND_FUNCTION(g_icu, UBool, u_isspace, (UChar32 c), (c))
KYV_ON_DEMAND_FUNCTION(g_icu, int8_t, u_charType, (UChar32 c), (c))
KYV_ON_DEMAND_FUNCTION(g_icu, UChar32, u_tolower, (UChar32 c), (c))
KYV_ON_DEMAND_FUNCTION(g_icu, UChar32, u_toupper, (UChar32 c), (c))
KYV_ON_DEMAND_FUNCTION(g_icu, UConverter*, ucnv_open, (const char* name, UErrorCode* error), (name, error))
KYV_ON_DEMAND_FUNCTION(g_icu, void, ucnv_close, (UConverter * converter), (converter))
KYV_ON_DEMAND_FUNCTION(g_icu, int32_t, ucnv_fromUChars,
                       (UConverter * converter, char* dest, int32_t capacity, const UChar* source, int32_t length,
                        UErrorCode* error),
                       (converter, dest, capacity, source, length, error))
KYV_ON_DEMAND_FUNCTION(g_icu, int32_t, ucnv_toUChars,
                       (UConverter * converter, UChar* dest, int32_t capacity, const char* source, int32_t length,
                        UErrorCode* error),
                       (converter, dest, capacity, source, length, error))
KYV_ON_DEMAND_FUNCTION(g_icu, void, ucnv_setFromUCallBack,
                       (UConverter * converter, UConverterFromUCallback action, const void* context,
                        UConverterFromUCallback* old_action, const void** old_context, UErrorCode* error),
                       (converter, action, context, old_action, old_context, error))
KYV_ON_DEMAND_FUNCTION(g_icu, void, ucnv_cbFromUWriteBytes,
                       (UConverterFromUnicodeArgs * args, const char* source, int32_t length, int32_t offset,
                        UErrorCode* error),
                       (args, source, length, offset, error))
KYV_ON_DEMAND_FUNCTION(g_icu, uint8_t, u_getCombiningClass, (UChar32 c), (c))
KYV_ON_DEMAND_FUNCTION(g_icu, const UNormalizer2*, unorm2_getNFDInstance, (UErrorCode * error), (error))
KYV_ON_DEMAND_FUNCTION(g_icu, int32_t, unorm2_getDecomposition,
                       (const UNormalizer2* normalizer, UChar32 c, UChar* decomposition, int32_t capacity,
                        UErrorCode* error),
                       (normalizer, c, decomposition, capacity, error))

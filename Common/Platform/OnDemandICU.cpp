// ICU serves the bidirectional reordering and Arabic shaping of text the
// library lays out itself, which most page renders never do, so it is opened
// on first use instead of at every start. ICU's header renames every
// function with its version (ubidi_open is ubidi_open_72), and the library
// exports only the renamed symbols: the forwarders are defined and looked
// up under those. The build passes its loader name.
#include "Common/Platform/OnDemandLibrary.h"

#include <unicode/uchar.h>
#include <unicode/ubidi.h>
#include <unicode/ushape.h>
#include <unicode/utypes.h>

namespace {
constinit kyv::Common::Platform::OnDemandLibrary g_icu(KYV_ICU_SONAME, "ICU");
}  // namespace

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
KYV_ON_DEMAND_FUNCTION(g_icu, const char*, u_errorName, (UErrorCode code), (code))

#pragma once
#include <cstdint>
#include <utility>

#include "Qestra/global/WideChar.h"

// The editing engine's process-wide context: its creation and release, the
// registry of engine documents, the resource search, per-index object
// colours and the engine's settings. The context is made and released on
// one thread; engine documents may run on several threads at once, each
// document on one of them, a thread beside others under XQThreadSettings.
namespace kyv::Filters {
class Filter;
}
namespace kyv::SDF {
class Obj;
class SDFDoc;
}

namespace kyv::Qestra {

struct XQGlobal;
struct XQSettings;
struct XQDoc;
struct XQColour;
struct yzvChain;

// An engine rectangle: y upwards; a PDF array [x1 y1 x2 y2] fills left,
// bottom, right, top.
struct XQRect {
  float top;
  float left;
  float bottom;
  float right;
};

// The rectangle with its top above its bottom and its left before its
// right, as a stored one may have them the other way round.
inline XQRect xqRectNormalised(XQRect r) {
  if (r.top < r.bottom) std::swap(r.top, r.bottom);
  if (r.right < r.left) std::swap(r.left, r.right);
  return r;
}

// ---- Context ----
// 0, or the code just reported. A second call keeps the first context. A
// failure part-way releases what was built, so that a later call tries again.
int xqdInit();
// Releases the context; nothing without one.
void xqdTerm();
bool xqdIsInitialised();

// The settings a thread runs its own documents under, beside other threads:
// a copy of those in force where Current() was asked (a thread waiting for
// its workers), which the thread's own settings calls then read and change.
class XQThreadSettings {
public:
  struct Copy {
    const XQSettings* settings = nullptr;
  };
  // Asked on the thread whose settings are copied, read by each worker
  // while that thread waits.
  static Copy Current();
  explicit XQThreadSettings(const Copy& from);
  XQThreadSettings(const XQThreadSettings&) = delete;
  XQThreadSettings& operator=(const XQThreadSettings&) = delete;
  ~XQThreadSettings();

private:
  XQSettings* m_own;
  XQSettings* m_was;
};
XQGlobal* xqdGetGlobal();
// The context's long-lived small-object chain (64 KiB blocks), or null.
yzvChain* xqdGetChain();

// Test seam: makes the given initialisation step (1-based, 0 for none) fail
// as an allocation failure would.
void xqdSetInitFaultStep(int step);

// ---- Document registry ----
void xqdRegisterDoc(XQDoc* doc, SDF::SDFDoc* library_doc);
void xqdUnregisterDoc(XQDoc* doc);
// The engine document editing the object's library document, or null.
XQDoc* xqdDocFromObj(SDF::Obj* obj);
XQDoc* xqdDocFromLibraryDoc(SDF::SDFDoc* library_doc);

// ---- Resources ----
// The resource search of the utility library: a bare name must lie in one of
// the resource folders. The full path goes to *full_path (free()) when asked.
Filters::Filter* xqdOpenResource(const char* name, char** full_path);

// ---- Colours for object indices ----
// Three components from 0 to 255, red, green, blue: neighbouring indices get
// clearly different colours.
void xqColourForIndex(int index, float components[3]);
void xqSetColourForIndex(XQColour* colour, int index);

// The engine's colour record, copied whole: type (1 grey, 2 RGB, 3 CMYK;
// 4 to 10 further kinds, 9 and 10 with a colorant name; 12 and 13 never
// collected as swatches), component count, components from 0.0 to 1.0, an
// optional nested alternate owned by the record, and a tag word that
// swatch copies do not carry.
struct XQColour {
  uint8_t type;
  uint8_t count;
  float c[4];
  XQColour* alternate;
  uint32_t tag;
  char colorant[32];
  // An Indexed colour's lookup table, held by its base colour: entries
  // times the base's count bytes, each a component times 255. The table's
  // size in bytes, as read, bounds every lookup.
  const uint8_t* table = nullptr;
  uint32_t tableSize = 0;
  uint16_t entries = 0;
  // A Pattern colour's pattern object and its pattern level, where text
  // painted with it was read; null for any other colour.
  SDF::Obj* pattern = nullptr;
  int32_t patternTag = -1;
  // An uncoloured pattern's colour space (the resource's [/Pattern base]
  // array), whose base the components above are given in; null for a
  // coloured pattern and any other colour.
  SDF::Obj* patternSpace = nullptr;
};

// ---- Object identifiers ----
uint32_t xqNextObjectId();
// The first of `count` numbers taken at once, for a walk that numbers many
// objects (0 without a context); those of them a walk did not use go back
// with xqGiveBackObjectIds(first unused, end) while none was taken since.
uint32_t xqTakeObjectIds(uint32_t count);
void xqGiveBackObjectIds(uint32_t from, uint32_t end);
void xqResetObjectIds();
// The number the next object will be given, without giving it.
uint32_t xqPeekObjectId();
void xqReserveObjectId(uint32_t id);

// ---- Shared members ----
ichar** xqGetUnicodeTable();
XQRect* xqGetChangedArea();
const char* xqGetFallbackFontName();
// The folder for temporary files: empty until set, in which case the
// utility library's own folder is used.
const char* xqGetTempFolder();
void xqSetTempFolder(const char* folder);
const char* xqGetWebFontURL();
void xqSetWebFontURL(const char* url);
const XQColour* xqGetInvisibleColour();
const XQColour* xqGetFormFieldColour();
float xqGetFormFieldOpacity();
void xqSetChangeCol(float red, float green, float blue);
const XQColour* xqGetChangeCol();
// The galley library's replacement colours: copies, null until set; a
// null colour clears the setting.
void xqSetReplaceFillColour(const XQColour* colour);
const XQColour* xqGetReplaceFillColour();
void xqSetReplaceStrokeColour(const XQColour* colour);
const XQColour* xqGetReplaceStrokeColour();
// Up to 127 UTF-16 code units; longer texts are cut, null clears it.
void xqSetPassword(const ichar* password);
const ichar* xqGetPassword();
// The progress reporter (a YzvProgress the caller owns) of long engine
// operations, null for none; nothing is set without a context.
void* xqGetProgress();
void xqSetProgress(void* progress);

// ---- Settings ----
// Getters answer the initial value without a context; setters do nothing
// without one.
#define XQ_PLAIN_SETTINGS(X)           \
  X(UpdateModDate, int32_t)            \
  X(GalleyBoundsKeep, uint8_t)         \
  X(GalleyFit, uint8_t)                \
  X(DeleteTextClips, uint8_t)          \
  X(DetectSyntheticBold, uint8_t)      \
  X(GalleyGrowMode, int32_t)           \
  X(GalleyFlaggingOff, intptr_t)       \
  X(IncludeCroppedText, uint8_t)       \
  X(EditCharCount, int32_t)            \
  X(MakeSinglePara, int32_t)           \
  X(MinimiseReflow, uint8_t)           \
  X(IncludeSoftHyphens, uint8_t)       \
  X(SubstituteMissingChars, int32_t)   \
  X(PreviewMode, int32_t)              \
  X(InjectMode, int32_t)               \
  X(NoSingleLineResize, uint8_t)       \
  X(BlackText, int32_t)                \
  X(IgnoreTextClips, uint8_t)          \
  X(DetectTables, uint8_t)             \
  X(NewTextMark, uint8_t)              \
  X(ExportSaving, uint8_t)             \
  X(LayoutLimit, int32_t)              \
  X(HelveticaArial, int32_t)
// Setters that return the previous value.
#define XQ_SWAP_SETTINGS(X) \
  X(ScaleText)              \
  X(DoColumns)              \
  X(AutoReflow)             \
  X(DoRemoveOverprint)      \
  X(DoRunaround)            \
  X(DoTabs)                 \
  X(JustifyOverflow)        \
  X(DoBidi)                 \
  X(ServerSaving)           \
  X(ReplaceFontMissing)
// Getters without setters: the values stay as initialised.
#define XQ_FIXED_SETTINGS(X)         \
  X(MakeTextLines, uint8_t)          \
  X(ClampCoordinates, uint8_t)       \
  X(ComputeDecoration, uint8_t)      \
  X(JustifyAllChars, uint8_t)        \
  X(PlainStrokes, int32_t)           \
  X(NoSwatches, uint8_t)             \
  X(ScaleLineWidths, uint8_t)        \
  X(NoNamedStyles, uint8_t)

#define XQ_DECLARE_PLAIN(name, type) \
  type xqGet##name();                \
  void xqSet##name(type value);
#define XQ_DECLARE_SWAP(name) \
  uint8_t xqGet##name();      \
  uint8_t xqSet##name(uint8_t value);
#define XQ_DECLARE_FIXED(name, type) type xqGet##name();
XQ_PLAIN_SETTINGS(XQ_DECLARE_PLAIN)
XQ_SWAP_SETTINGS(XQ_DECLARE_SWAP)
XQ_FIXED_SETTINGS(XQ_DECLARE_FIXED)
#undef XQ_DECLARE_PLAIN
#undef XQ_DECLARE_SWAP
#undef XQ_DECLARE_FIXED

// Stored as 0 or 1.
uint8_t xqGetLayoutToolkitFlag();
void xqSetLayoutToolkitFlag(uint8_t value);

// List detection is off in this engine: the setter always stores 0.
uint8_t xqGetDoBullets();
void xqSetDoBullets(uint8_t value);
// Store 0 or 1; JustifyLocked returns the previous value.
uint8_t xqGetJustifyLocked();
uint8_t xqSetJustifyLocked(uint8_t value);
// Region selection takes the objects that meet the rectangle (1) or only
// those inside it (0, the default).
uint8_t xqGetSelectByTouching();
void xqSetSelectByTouching(uint8_t value);
// Paths with link flags may be selected by themselves (0: not, the default).
uint8_t xqGetLinkedPathsSelectable();
void xqSetLinkedPathsSelectable(uint8_t value);
// A page analysis may read a page again once it dismissed drawn lines
// that cut short lines (list numbers) from their text (1, the default).
// The setter returns the previous value.
uint8_t xqGetListRescan();
uint8_t xqSetListRescan(uint8_t value);
uint8_t xqGetSwatchCatalogueBusy();
void xqSetSwatchCatalogueBusy(uint8_t value);
// The justification search stops with its best configuration after this
// much of the thread's CPU time without an improvement (10,000 ms), after
// this much in all (30,000 ms), or after trying this many candidate lines
// (200,000); 0 ms means no limit of that kind.
int32_t xqGetJustifyIdleMs();
void xqSetJustifyIdleMs(int32_t ms);
int32_t xqGetJustifyTotalMs();
void xqSetJustifyTotalMs(int32_t ms);
int32_t xqGetJustifyWork();
void xqSetJustifyWork(int32_t lines);
uint8_t xqGetSoftHyphenJustify();
void xqSetSoftHyphenJustify(uint8_t value);
// Non-zero while characters marked "SoftHyphen" stay in a paragraph the
// justifier lays out; otherwise it removes them. The setter returns the
// previous value, for code that switches it on around a look-up.
uint8_t xqKeepSoftHyphens();
uint8_t xqSetKeepSoftHyphens(uint8_t value);
// Return whether the previous value was non-zero.
int32_t xqGetFlagEdits();
bool xqSetFlagEdits(int32_t value);
int32_t xqGetSmartQuotes();
bool xqSetSmartQuotes(int32_t value);
void xqSetGlyphsMissing(int32_t value);
bool xqGetAllGlyphsPresent();
uint16_t xqGetPrecedingChar();
void xqSetPrecedingChar(uint16_t value);
void* xqGetDefaultEditFont();
void xqSetDefaultEditFont(void* font);
void* xqGetInputMap();
void* xqGetUidOwner();
void* xqGetHyphenationDictionary();
// Releases the current dictionary, then loads one from the pattern text or
// the open stream; 0, or the code reported (the dictionary is then null).
int xqLoadHyphenationDictionary(const char* pattern_text, Filters::Filter* file);

}  // namespace kyv::Qestra

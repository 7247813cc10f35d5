/*
 * Creates, publishes and releases the engine's single process-wide context, and answers the calls
 * that read or change what it holds. xqdInit builds the whole context privately and sets
 * gl_context last; xqdTerm clears that pointer before releasing anything. Settings calls first
 * look for the calling thread's own copy, then the context's settings, then a constant set of
 * initial values, so getters work even before xqdInit. The document registry is guarded by a mutex
 * and the object numbers by an atomic counter, while the other shared members have no lock here.
 */
#include "Qestra/xqd/xqd.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "Filters/ExtBufInputFilter.h"
#include "Qestra/global/Allocation.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Hyphenator.h"
#include "Qestra/global/ResourceFile.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xq2uni.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqnametree.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqvisualtransform.h"

namespace kyv::Qestra {

// The defaults written here are not all the values a context starts with: InitialSettings
// overrides some of them. SoftHyphenJustify is 0 here and 1 there, while ListRescan,
// LayoutToolkitFlag and the Justify limits keep the values given here.
struct XQSettings {
#define XQ_MEMBER_PLAIN(name, type) type name = 0;
#define XQ_MEMBER_SWAP(name) uint8_t name = 0;
#define XQ_MEMBER_FIXED(name, type) type name = 0;
  // The same lists in xqd.h declare the accessors, and further down they define them, so a name
  // added to a list gains its member, getter and setter together. Members made here start at 0;
  // one that must start otherwise also needs a line in InitialSettings.
  XQ_PLAIN_SETTINGS(XQ_MEMBER_PLAIN)
  XQ_SWAP_SETTINGS(XQ_MEMBER_SWAP)
  XQ_FIXED_SETTINGS(XQ_MEMBER_FIXED)
#undef XQ_MEMBER_PLAIN
#undef XQ_MEMBER_SWAP
#undef XQ_MEMBER_FIXED
  uint8_t DoBullets = 0;
  uint8_t JustifyLocked = 0;
  uint8_t SwatchCatalogueBusy = 0;
  uint8_t SelectByTouching = 0;
  uint8_t LinkedPathsSelectable = 0;
  uint8_t ListRescan = 1;
  uint8_t SoftHyphenJustify = 0;
  uint8_t KeepSoftHyphens = 0;
  uint8_t LayoutToolkitFlag = 1;
  // The justification search's limits: thread CPU time since the last
  // improvement and in all (milliseconds), and candidate lines tried.
  int32_t JustifyIdleMs = 10000;
  int32_t JustifyTotalMs = 30000;
  int32_t JustifyWork = 200000;
  int32_t FlagEdits = 0;
  int32_t SmartQuotes = 0;
  int32_t GlyphsMissing = 0;
  uint16_t PrecedingChar = 0;
  void* DefaultEditFont = nullptr;
  void* InputMap = nullptr;
  void* UidOwner = nullptr;
  XQTransformHook ImageTransformHook = nullptr;
  XQTransformHook PathTransformHook = nullptr;
};

// The values a context starts with; a getter without a context answers them.
XQSettings InitialSettings() {
  XQSettings s;
  s.GalleyFit = 1;
  s.ScaleText = 1;
  s.DeleteTextClips = 1;
  s.AutoReflow = 1;
  s.IncludeCroppedText = 1;
  s.FlagEdits = 1;
  s.SoftHyphenJustify = 1;
  s.MakeTextLines = 1;
  s.ComputeDecoration = 1;
  s.JustifyAllChars = 1;
  s.ScaleLineWidths = 1;
  s.ServerSaving = 1;
  s.LayoutLimit = 4000000;
  s.HelveticaArial = 1;
  return s;
}

// Lives in a yzvMalloc block with its constructor run in place, so it is destroyed by Release and
// not by delete. The raw pointers have no destructor to free them: an owned one added here must
// also be freed in Release.
struct XQGlobal {
  XQNameTable* names = nullptr;
  uint8_t substitution_enabled = 0;
  char substitution_font[100] = {};
  uint8_t substitution_mode = 0;
  yzvHyphenDict* hyphenation = nullptr;
  XQColour* invisible_colour = nullptr;
  XQColour* form_field_colour = nullptr;
  float form_field_opacity = 0;
  XQColour* change_colour = nullptr;
  XQColour* replace_fill_colour = nullptr;
  XQColour* replace_stroke_colour = nullptr;
  std::u16string password;
  void* progress = nullptr;  // the caller's progress reporter (a YzvProgress), not owned
  yzvChain* chain = nullptr;
  // Taken by the engine documents of every thread.
  std::atomic<uint32_t> next_object_id{1};
  ichar* unicode_table[256] = {};
  XQRect changed_area = {};
  std::string web_font_url;
  std::string temp_folder;
  std::string fallback_font_name;
  std::map<SDF::SDFDoc*, XQDoc*>* registry = nullptr;
  std::mutex registry_lock;  // documents open and close on several threads
  // Read and changed by threads that have no settings of their own; a thread under
  // XQThreadSettings works on its copy and leaves these alone.
  XQSettings settings;
};

namespace {

XQGlobal* gl_context = nullptr;
// Kept outside the context, so it can be set before xqdInit and survives xqdTerm. It stays in
// force until xqdSetInitFaultStep changes it.
int gl_fault_step = 0;
// A thread running documents of its own beside others runs them under its
// own copy of the settings (XQThreadSettings): the swaps around its edits
// and saves change nothing another thread reads.
thread_local XQSettings* t_settings = nullptr;

// Built once on first use and never changed, which lets CurrentSettings hand out a reference to it
// when there is neither a thread copy nor a context.
const XQSettings& Initial() {
  static const XQSettings initial = InitialSettings();
  return initial;
}

// Where setters write. The thread's copy wins over the context; null means there is nowhere to
// store, and setters then do nothing.
XQSettings* OwnSettings() { return t_settings ? t_settings : gl_context ? &gl_context->settings : nullptr; }
const XQSettings& CurrentSettings() {
  if (t_settings) return *t_settings;
  return gl_context ? gl_context->settings : Initial();
}

// Runs one initialisation step's allocation, failing it on request of the
// test seam as the allocator would.
bool StepFails(int step, const char* tag) {
  if (gl_fault_step != step) return false;
  YZV_REPORT(4, "%s", tag);
  return true;
}

// Makes an RGB record (type 2, three components). Members not listed in the initialiser take their
// defaults, such as -1 for patternTag. Null means the step failed, and xqdInit then gives up.
XQColour* NewColour(int step, const char* tag, float r, float g, float b) {
  if (StepFails(step, tag)) return nullptr;
  auto* colour = static_cast<XQColour*>(yzvMalloc(sizeof(XQColour), tag));
  if (!colour) return nullptr;
  *colour = XQColour{2, 3, {r, g, b, 0}, nullptr, 0, {}};
  return colour;
}

// Also called on a partly built context, so a member may still be null; the colours need no test
// because std::free accepts null.
void Release(XQGlobal* g) {
  xqUnicodeTableFreeIn(g->unicode_table);
  if (g->hyphenation) yzvHyphenDictFree(g->hyphenation);
  xqNameTableFree(g->names);
  if (g->chain) yzvChainFreeAll(g->chain, __FILE__, __LINE__);
  std::free(g->invisible_colour);
  std::free(g->form_field_colour);
  std::free(g->change_colour);
  std::free(g->replace_fill_colour);
  std::free(g->replace_stroke_colour);
  delete g->registry;
  // Destroys the strings, the mutex and the other members by hand, because the block came from
  // yzvMalloc. It must come after the raw pointers were read and before the block is freed.
  g->~XQGlobal();
  std::free(g);
}

}  // namespace

int xqdInit() {
  if (gl_context) return 0;  // one context; a second call changes nothing
  void* block = StepFails(1, "xqdInit") ? nullptr : yzvMalloc(sizeof(XQGlobal), "xqdInit");
  if (!block) return yzvErrorGet();
  // Clears the raw block; the in-place construction after it then gives the members their declared
  // defaults, such as 1 for next_object_id, and makes the strings and the mutex usable.
  std::memset(block, 0, sizeof(XQGlobal));
  XQGlobal* g = new (block) XQGlobal;
  // Built privately and published only when complete: a failed step leaves
  // no half-built context for later calls to accept.
  auto fail = [g]() {
    // The code is read before Release runs, so that nothing done while releasing can replace it.
    // When no code was recorded, 4 is returned, so a failure never looks like the 0 of success.
    const int code = yzvErrorGet();
    Release(g);
    return code != 0 ? code : 4;
  };
  g->registry = new (std::nothrow) std::map<SDF::SDFDoc*, XQDoc*>;
  if (!g->registry || StepFails(2, "document registry")) return fail();
  g->chain = StepFails(3, "xqdInit chain") ? nullptr : yzvChainBlockCreate(65536);
  if (!g->chain) return fail();
  if (StepFails(4, "Unicode table") || xqUnicodeTableInitIn(g->unicode_table) != 0) return fail();
  g->invisible_colour = NewColour(5, "invis col init", 1.0f, 0.6392f, 0.8824f);
  if (!g->invisible_colour) return fail();
  g->form_field_colour = NewColour(6, "formfield col init", 0.86666667f, 0.89411765f, 1.0f);
  if (!g->form_field_colour) return fail();
  g->form_field_opacity = 0.75f;
  // Replaces the declared member defaults with the same values that getters answer without a
  // context, so creating the context does not change what they report.
  g->settings = Initial();
  g->names = StepFails(7, "name table") ? nullptr : xqNameTableCreate();
  if (!g->names) return fail();
  g->fallback_font_name = "Arial";
  g->next_object_id = 1;
  gl_context = g;
  return yzvErrorClear();
}

void xqdTerm() {
  if (!gl_context) return;
  XQGlobal* g = gl_context;
  // Cleared first, so code that asks for the context during the rest of the release gets null and
  // not a half-released block.
  gl_context = nullptr;
  // The substitution table and the font providers live as long as the context.
  xqSubstitutionReset();
  xqFontProvidersFree();
  Release(g);
}

bool xqdIsInitialised() { return gl_context != nullptr; }

// The settings are copied, not shared, so later changes on either side do not reach the other. The
// previous thread pointer is kept, which allows nesting. With an empty Copy nothing is installed
// and the thread goes on as before.
XQThreadSettings::XQThreadSettings(const XQThreadSettings::Copy& from)
    : m_own(from.settings ? new XQSettings(*from.settings) : nullptr), m_was(t_settings) {
  if (m_own) t_settings = m_own;
}
// Must run on the thread that constructed the object, and nested objects must end in reverse
// order, since it puts back the pointer found at construction. Changes made to the copy are
// dropped with it.
XQThreadSettings::~XQThreadSettings() {
  if (!m_own) return;
  t_settings = m_was;
  delete m_own;
}
// Gives a pointer to the live settings, not a snapshot: they must stay alive and unchanged until
// each worker's constructor has copied them. It is null when there is neither a context nor a
// thread copy.
XQThreadSettings::Copy XQThreadSettings::Current() {
  Copy copy;
  if (gl_context || t_settings) copy.settings = &CurrentSettings();
  return copy;
}
XQGlobal* xqdGetGlobal() { return gl_context; }
yzvChain* xqdGetChain() { return gl_context ? gl_context->chain : nullptr; }
void xqdSetInitFaultStep(int step) { gl_fault_step = step; }

XQNameTable* xqdGetNameTable() { return gl_context ? gl_context->names : nullptr; }

// Registering a library document again replaces the engine document stored for it. A null library
// document is ignored.
void xqdRegisterDoc(XQDoc* doc, SDF::SDFDoc* library_doc) {
  if (!gl_context || !library_doc) return;
  const std::lock_guard<std::mutex> hold(gl_context->registry_lock);
  (*gl_context->registry)[library_doc] = doc;
}

// The map is keyed by library document, so the engine document is searched for by value, and every
// entry that holds it goes.
void xqdUnregisterDoc(XQDoc* doc) {
  if (!gl_context || !doc) return;
  const std::lock_guard<std::mutex> hold(gl_context->registry_lock);
  auto& registry = *gl_context->registry;
  for (auto it = registry.begin(); it != registry.end();) {
    if (it->second == doc) {
      // erase invalidates the iterator it is given, so the walk continues from the one it returns.
      it = registry.erase(it);
    } else {
      ++it;
    }
  }
}

// The lock covers the look-up only. It does not keep the returned document alive, so the caller
// must make sure that it is not released meanwhile.
XQDoc* xqdDocFromLibraryDoc(SDF::SDFDoc* library_doc) {
  if (!gl_context || !library_doc) return nullptr;
  const std::lock_guard<std::mutex> hold(gl_context->registry_lock);
  auto found = gl_context->registry->find(library_doc);
  return found == gl_context->registry->end() ? nullptr : found->second;
}

XQDoc* xqdDocFromObj(SDF::Obj* obj) {
  if (!obj) return nullptr;
  return xqdDocFromLibraryDoc(xqObjGetKyvDoc(obj));
}

Filters::Filter* xqdOpenResource(const char* name, char** full_path) {
  return xqdOpenResourceFile(name, full_path);
}

// Each pair of indices shares a channel, the channel moves on after every pair, and the brightness
// x drops after every six, so colours repeat after 18. Index 0 gives x = 1.0 and y = 0.8, thus
// about 255, 204, 204; index 1 swaps them to 204, 255, 255; index 6 starts again at red with x of
// about 0.833. The index must be 0 or more for the channel to stay within 0 to 2.
void xqColourForIndex(int index, float components[3]) {
  const int channel = (index / 2) % 3;
  const float x = float(3 - ((index / 6) % 3)) * 0.16666667f + 0.5f;
  const float y = 0.8f * x;
  const bool even = index % 2 == 0;
  components[channel] = (even ? x : y) * 255.0f;
  components[(channel + 1) % 3] = (even ? y : x) * 255.0f;
  components[(channel + 2) % 3] = (even ? y : x) * 255.0f;
}

// Sets the type, the count and the first three components, scaled back to 0.0 to 1.0. The fourth
// component, the alternate and the other members keep what they held, so the record must already
// be initialised.
void xqSetColourForIndex(XQColour* colour, int index) {
  if (!colour) return;
  float rgb[3];
  xqColourForIndex(index, rgb);
  colour->type = 2;
  colour->count = 3;
  for (int i = 0; i < 3; ++i) colour->c[i] = rgb[i] / 255.0f;
}

// Relaxed order is enough because the counter only has to give different numbers to different
// threads; it publishes no other data. Numbering starts at 1, which leaves 0 to mean that there is
// no context.
uint32_t xqNextObjectId() { return gl_context ? gl_context->next_object_id.fetch_add(1, std::memory_order_relaxed) : 0; }
// Moves the counter past the whole block in one step, so no other thread's numbers fall inside it.
// With the counter at 5, taking 10 returns 5 and leaves 15: the caller owns 5 to 14.
uint32_t xqTakeObjectIds(uint32_t count) {
  return gl_context ? gl_context->next_object_id.fetch_add(count, std::memory_order_relaxed) : 0;
}
// If 5 to 14 were taken and 8 is the first unused, the call is (8, 15): the counter returns to 8
// only if it still stands at 15. Otherwise the unused numbers are simply skipped.
void xqGiveBackObjectIds(uint32_t from, uint32_t end) {
  if (!gl_context || from >= end) return;
  // Only while nothing was taken after them: numbers stay unique.
  gl_context->next_object_id.compare_exchange_strong(end, from, std::memory_order_relaxed);
}
uint32_t xqPeekObjectId() { return gl_context ? gl_context->next_object_id.load(std::memory_order_relaxed) : 0; }
// Numbers given out earlier will be given again after this, so objects numbered before and after
// it must not be mixed.
void xqResetObjectIds() {
  if (gl_context) gl_context->next_object_id = 1;
}
// Raises the counter above an identifier already in use and never lowers it: with the counter at
// 15, reserving 20 makes it 21 and reserving 3 changes nothing. When another thread moves the
// counter first, the failed exchange reloads next, and the loop tests again whether raising it is
// still needed.
void xqReserveObjectId(uint32_t id) {
  if (!gl_context) return;
  uint32_t next = gl_context->next_object_id.load(std::memory_order_relaxed);
  while (id >= next && !gl_context->next_object_id.compare_exchange_weak(next, id + 1, std::memory_order_relaxed)) {
  }
}

ichar** xqGetUnicodeTable() { return gl_context ? gl_context->unicode_table : nullptr; }
XQRect* xqGetChangedArea() { return gl_context ? &gl_context->changed_area : nullptr; }
const char* xqGetFallbackFontName() {
  return gl_context ? gl_context->fallback_font_name.c_str() : "Arial";
}
// The pointer refers to the context's own string, so it holds only until the folder is set again
// or the context is released. The same goes for the web font URL and the password.
const char* xqGetTempFolder() { return gl_context ? gl_context->temp_folder.c_str() : ""; }
void xqSetTempFolder(const char* folder) {
  if (gl_context) gl_context->temp_folder = folder ? folder : "";
}
const char* xqGetWebFontURL() { return gl_context ? gl_context->web_font_url.c_str() : ""; }
void xqSetWebFontURL(const char* url) {
  if (gl_context) gl_context->web_font_url = url ? url : "";
}
const XQColour* xqGetInvisibleColour() { return gl_context ? gl_context->invisible_colour : nullptr; }
const XQColour* xqGetFormFieldColour() { return gl_context ? gl_context->form_field_colour : nullptr; }
float xqGetFormFieldOpacity() { return gl_context ? gl_context->form_field_opacity : 0.75f; }

void xqSetChangeCol(float red, float green, float blue) {
  if (!gl_context) return;
  // The record is allocated once and then overwritten, so a pointer from xqGetChangeCol stays
  // valid until xqdTerm and shows the new colour.
  if (!gl_context->change_colour) {
    gl_context->change_colour = static_cast<XQColour*>(yzvMalloc(sizeof(XQColour), "xqSetChangeCol"));
    if (!gl_context->change_colour) return;
  }
  *gl_context->change_colour = XQColour{2, 3, {red, green, blue, 0}, nullptr, 0, {}};
}
const XQColour* xqGetChangeCol() { return gl_context ? gl_context->change_colour : nullptr; }

namespace {

// A colour setting held as the engine's own copy; null clears it.
void SetColourSetting(XQColour*& slot, const XQColour* colour, const char* tag) {
  if (!colour) {
    std::free(slot);
    slot = nullptr;
    return;
  }
  if (!slot) {
    slot = static_cast<XQColour*>(yzvMalloc(sizeof(XQColour), tag));
    if (!slot) return;
  }
  *slot = *colour;
  // The copy keeps its components only: what it points at belongs to a
  // document that may go before the setting does.
  slot->alternate = nullptr;
  slot->table = nullptr;
  slot->tableSize = 0;
  slot->pattern = nullptr;
  slot->patternSpace = nullptr;
}

}  // namespace

void xqSetReplaceFillColour(const XQColour* colour) {
  if (gl_context) SetColourSetting(gl_context->replace_fill_colour, colour, "xqSetReplaceFillColour");
}
const XQColour* xqGetReplaceFillColour() { return gl_context ? gl_context->replace_fill_colour : nullptr; }
void xqSetReplaceStrokeColour(const XQColour* colour) {
  if (gl_context) SetColourSetting(gl_context->replace_stroke_colour, colour, "xqSetReplaceStrokeColour");
}
const XQColour* xqGetReplaceStrokeColour() { return gl_context ? gl_context->replace_stroke_colour : nullptr; }

void xqSetPassword(const ichar* password) {
  if (!gl_context) return;
  gl_context->password.clear();
  // A 200-unit password is stored as its first 127 units. After a null the stored text is empty,
  // so xqGetPassword gives an empty string and returns null only without a context.
  if (password) gl_context->password.assign(password, std::min<size_t>(istrlen(password), 127));
}
const ichar* xqGetPassword() { return gl_context ? gl_context->password.c_str() : nullptr; }
void* xqGetProgress() { return gl_context ? gl_context->progress : nullptr; }
void xqSetProgress(void* progress) {
  if (gl_context) gl_context->progress = progress;
}

// For the list entry GalleyFit this makes xqGetGalleyFit and xqSetGalleyFit. The value is stored
// exactly as given, without a range check.
#define XQ_DEFINE_PLAIN(name, type)                            \
  type xqGet##name() { return CurrentSettings().name; }        \
  void xqSet##name(type value) {                               \
    if (XQSettings* s = OwnSettings()) s->name = value;        \
  }
// Returning the old value lets a caller switch a setting for one operation and then put it back.
// Unlike SwapSwitch, this stores the byte as given and does not reduce it to 0 or 1.
#define XQ_DEFINE_SWAP(name)                                   \
  uint8_t xqGet##name() { return CurrentSettings().name; }     \
  uint8_t xqSet##name(uint8_t value) {                         \
    XQSettings* s = OwnSettings();                             \
    if (!s) return 0;                                          \
    const uint8_t previous = s->name;                          \
    s->name = value;                                           \
    return previous;                                           \
  }
#define XQ_DEFINE_FIXED(name, type) \
  type xqGet##name() { return CurrentSettings().name; }
XQ_PLAIN_SETTINGS(XQ_DEFINE_PLAIN)
XQ_SWAP_SETTINGS(XQ_DEFINE_SWAP)
XQ_FIXED_SETTINGS(XQ_DEFINE_FIXED)
#undef XQ_DEFINE_PLAIN
#undef XQ_DEFINE_SWAP
#undef XQ_DEFINE_FIXED

namespace {
XQSettings* Settings() { return OwnSettings(); }
const XQSettings& Current() { return CurrentSettings(); }
// Sets a switch of the current context to 0 or 1 and gives its old value
// (0 without a context).
uint8_t SwapSwitch(uint8_t XQSettings::*field, uint8_t value) {
  XQSettings* s = Settings();
  if (!s) return 0;
  const uint8_t previous = s->*field;
  s->*field = value ? 1 : 0;
  return previous;
}
}  // namespace

uint8_t xqGetLayoutToolkitFlag() { return Current().LayoutToolkitFlag; }
void xqSetLayoutToolkitFlag(uint8_t value) {
  if (XQSettings* s = Settings()) s->LayoutToolkitFlag = value ? 1 : 0;
}

uint8_t xqGetDoBullets() { return Current().DoBullets; }
void xqSetDoBullets(uint8_t) {
  if (XQSettings* s = Settings()) s->DoBullets = 0;
}
// Unlike xqSetDoBullets, which ignores its argument, this stores the switch as given, reduced to 0
// or 1, and returns the old value for restoring.
uint8_t xqEnableBullets(uint8_t value) { return SwapSwitch(&XQSettings::DoBullets, value); }
uint8_t xqGetJustifyLocked() { return Current().JustifyLocked; }
uint8_t xqSetJustifyLocked(uint8_t value) { return SwapSwitch(&XQSettings::JustifyLocked, value); }
uint8_t xqGetSelectByTouching() { return Current().SelectByTouching; }
void xqSetSelectByTouching(uint8_t value) {
  if (XQSettings* s = Settings()) s->SelectByTouching = value ? 1 : 0;
}
uint8_t xqGetLinkedPathsSelectable() { return Current().LinkedPathsSelectable; }
void xqSetLinkedPathsSelectable(uint8_t value) {
  if (XQSettings* s = Settings()) s->LinkedPathsSelectable = value ? 1 : 0;
}
XQTransformHook xqImageTransformHook() { return Current().ImageTransformHook; }
XQTransformHook xqPathTransformHook() { return Current().PathTransformHook; }
void xqSetImageTransformHook(XQTransformHook hook) {
  if (XQSettings* s = Settings()) s->ImageTransformHook = hook;
}
void xqSetPathTransformHook(XQTransformHook hook) {
  if (XQSettings* s = Settings()) s->PathTransformHook = hook;
}
uint8_t xqGetListRescan() { return Current().ListRescan; }
uint8_t xqSetListRescan(uint8_t value) { return SwapSwitch(&XQSettings::ListRescan, value); }
uint8_t xqGetSwatchCatalogueBusy() { return Current().SwatchCatalogueBusy; }
void xqSetSwatchCatalogueBusy(uint8_t value) {
  if (XQSettings* s = Settings()) s->SwatchCatalogueBusy = value ? 1 : 0;
}
int32_t xqGetJustifyIdleMs() { return Current().JustifyIdleMs; }
// Negative times become 0, which means no limit of this kind; xqSetJustifyTotalMs does the same.
void xqSetJustifyIdleMs(int32_t ms) {
  if (XQSettings* s = Settings()) s->JustifyIdleMs = std::max<int32_t>(ms, 0);
}
int32_t xqGetJustifyTotalMs() { return Current().JustifyTotalMs; }
void xqSetJustifyTotalMs(int32_t ms) {
  if (XQSettings* s = Settings()) s->JustifyTotalMs = std::max<int32_t>(ms, 0);
}
int32_t xqGetJustifyWork() { return Current().JustifyWork; }
// The smallest value is 1, not 0, because this limit has no setting for unlimited work.
void xqSetJustifyWork(int32_t lines) {
  if (XQSettings* s = Settings()) s->JustifyWork = std::max<int32_t>(lines, 1);
}
uint8_t xqGetSoftHyphenJustify() { return Current().SoftHyphenJustify; }
void xqSetSoftHyphenJustify(uint8_t value) {
  if (XQSettings* s = Settings()) s->SoftHyphenJustify = value ? 1 : 0;
}
uint8_t xqKeepSoftHyphens() { return Current().KeepSoftHyphens; }
uint8_t xqSetKeepSoftHyphens(uint8_t value) {
  XQSettings* s = Settings();
  const uint8_t previous = s ? s->KeepSoftHyphens : 0;
  if (s) s->KeepSoftHyphens = value ? 1 : 0;
  return previous;
}
int32_t xqGetFlagEdits() { return Current().FlagEdits; }
// The value is stored whole, but the result only tells whether the old one was non-zero. After a
// stored 2 the result is true, and passing that back would store 1; a caller that needs the exact
// value reads xqGetFlagEdits first. xqSetSmartQuotes works the same way.
bool xqSetFlagEdits(int32_t value) {
  XQSettings* s = Settings();
  if (!s) return false;
  const bool previous = s->FlagEdits != 0;
  s->FlagEdits = value;
  return previous;
}
int32_t xqGetSmartQuotes() { return Current().SmartQuotes; }
bool xqSetSmartQuotes(int32_t value) {
  XQSettings* s = Settings();
  if (!s) return false;
  const bool previous = s->SmartQuotes != 0;
  s->SmartQuotes = value;
  return previous;
}
void xqSetGlyphsMissing(int32_t value) {
  if (XQSettings* s = Settings()) s->GlyphsMissing = value;
}
// The stored setting has the opposite sense: 0 means that no glyph is missing. Without a context
// the answer is therefore true.
bool xqGetAllGlyphsPresent() { return Current().GlyphsMissing == 0; }
uint16_t xqGetPrecedingChar() { return Current().PrecedingChar; }
void xqSetPrecedingChar(uint16_t value) {
  if (XQSettings* s = Settings()) s->PrecedingChar = value;
}
void* xqGetDefaultEditFont() { return Current().DefaultEditFont; }
void xqSetDefaultEditFont(void* font) {
  if (XQSettings* s = Settings()) s->DefaultEditFont = font;
}
void* xqGetInputMap() { return Current().InputMap; }
void* xqGetUidOwner() { return Current().UidOwner; }
void* xqGetHyphenationDictionary() { return gl_context ? gl_context->hyphenation : nullptr; }

// Without a context it returns 0 although nothing is loaded.
int xqLoadHyphenationDictionary(const char* pattern_text, Filters::Filter* file) {
  if (!gl_context) return 0;
  // The old dictionary goes before the new one is read, so a failed load leaves none, and pointers
  // taken earlier from xqGetHyphenationDictionary are no longer valid.
  if (gl_context->hyphenation) {
    yzvHyphenDictFree(gl_context->hyphenation);
    gl_context->hyphenation = nullptr;
  }
  // Declared outside the if so that the filter made from the text lives until loading is finished.
  // An open stream takes precedence over the text and is not released here.
  std::unique_ptr<Filters::Filter> text;
  if (pattern_text && !file) {
    text = std::make_unique<Filters::ExtBufInputFilter>(
        pattern_text, UInt32(std::strlen(pattern_text)));
    file = text.get();
  }
  gl_context->hyphenation = yzvHyphenDictLoad(nullptr, file);
  // A missing dictionary is always reported as non-zero: the recorded code if there is one,
  // otherwise 14.
  if (!gl_context->hyphenation) return yzvErrorGet() != 0 ? yzvErrorGet() : 14;
  return yzvErrorClear();
}

}  // namespace kyv::Qestra

#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Qestra/global/WideChar.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqstring.h"
#include "Qestra/xqd/xqvisual.h"

// Engine text objects: splitting, deleting characters, exploding into
// single characters, reading their text as Unicode, classifying special
// objects and picking paint colours; and the text geometry that places
// every character from the font's widths and the text state.
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQPage;
struct yzvChain;

// A matrix a b c d e f: (x, y) maps to (a x + c y + e, b x + d y + f).
struct XQMatrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
XQMatrix xqMatrixConcat(const XQMatrix& first, const XQMatrix& then);
XQPoint xqMatrixApply(const XQMatrix& m, float x, float y);
XQMatrix xqMatrixFromArray(const float m[6]);
void xqMatrixToArray(const XQMatrix& m, float out[6]);

// The text state of a page being imported.
struct XQTextState {
  float Tc = 0, Tw = 0, Tz = 100, Trise = 0, Tfs = 0;
  float unitSize = 0;
  PDF::YzvFont* font = nullptr;
  int renderMode = 0;
  XQMatrix Tm, Trm, ctm;
  XQPoint currentPoint = {0, 0};
  float lineWidth = 1;
  uint8_t lineCap = 0, lineJoin = 0;
  XQColour fill = {1, 1, {0, 0, 0, 0}, nullptr, 0, {}};
  XQColour stroke = {1, 1, {0, 0, 0, 0}, nullptr, 0, {}};
  // Per-run inputs of the import.
  uint16_t pendingTabWidth = 0;
  uint32_t pendingLineBreaks = 0;
  int32_t pendingFlags = 0;
  SDF::Obj* props = nullptr;
  // The style of the paragraph a pending paragraph end closes.
  SDF::Obj* pendingParaStyle = nullptr;
  int32_t galleyNumber = 0;
  void* galleyRef = nullptr;
  // The text is read under the clip the engine wrote over its galley's
  // held lines: the galley's own, wherever it stands.
  bool underHeldClip = false;
};

// What the text builder works in: the page, its object memory, the text
// state and the object after which new text is linked.
// A colour of the text object before and the document colour it was given:
// runs of one colour come in long stretches.
struct XQTextColourMemo {
  bool valid = false;
  XQDoc* doc = nullptr;
  XQColour colour{};
  XQTextColourRef ref{};
};

struct XQTextContext {
  XQPage* page = nullptr;
  yzvChain* pool = nullptr;
  XQTextState state;
  XQVisual* current = nullptr;
  XQGroupVisual* parent = nullptr;  // the form group being filled, or null
  XQTextColourMemo fillMemo, strokeMemo;
  // Set by the caller when the state's fill and stroke are those of the
  // text object built last.
  bool coloursAsBefore = false;
  // The glyph extent (its low and high y) of this font, which keeps it once
  // it has one: runs come in long stretches of one font.
  PDF::YzvFont* extentFont = nullptr;
  double extentLow = 0, extentHigh = 0;
  // The text matrix's upright (its bits) and its length, kept likewise.
  bool uprightKnown = false;
  float uprightX = 0, uprightY = 0, uprightLength = 0;
};

// ---- Geometry ----
void xqTextStateUpdateMatrix(XQTextState& state);
// Tm = the pen (x, y) in the text matrix's space, then Trm from it. With
// moved_only, the state was last placed by this call with the same text
// matrix, size, scale, rise and ctm: only the pen moved.
void xqTextStatePlacePen(XQTextState& state, float x, float y, const XQMatrix& text_matrix, bool moved_only = false);
float xqFontAdvance(PDF::YzvFont* font, int32_t code, int* flag);
void xqTextPlaceNew(const XQTextState& state, XQPoint quad[4], XQString* string, XQPoint* end, float word_spacing);
// Lays the string out from the context's text state as xqTextBuildObject
// lays out a new run's (its quad into `quad`), and moves the state's
// current point to its end; no object is made.
void xqTextPlaceInContext(XQTextContext& ctx, XQPoint quad[4], XQString* string, float word_spacing);
void xqTextLayout(XQTextVisual* text, XQMatrix& m);
// What laying out a run reads of its font and of its own keys, the same for
// every glyph cut from it: read once to lay out many pieces of one run.
struct XQTextLayoutShared {
  float m0 = 0, d = 0, height = 0;
  bool unicode = false, editControl = false, tabLeader = false;
  bool risen = false;
  // The font's glyphs take boxes of their own (YzvFont::GetGlyphReach).
  bool glyphReaches = false;
  float riseX = 0, riseY = 0;
};
// For a run with a font, laid out on `m`.
XQTextLayoutShared xqTextLayoutShared(const XQTextVisual* text, const XQMatrix& m);
// xqTextLayout with those values read beforehand; the run has a font and a
// string.
void xqTextLayoutWith(XQTextVisual* text, XQMatrix& m, const XQTextLayoutShared& shared);
// The run's glyph box from the baseline to end_x, as high and as deep as
// the font's glyphs reach.
void xqTextQuad(PDF::YzvFont* font, float end_x, XQPoint quad[4], const XQMatrix& m);
// A run just built whose font's glyphs take boxes of their own
// (YzvFont::GetGlyphReach), holding one that reaches other than the font:
// its quad and bounds are taken as deep and as high as its glyphs reach;
// false, the run as it was, for any other.
bool xqTextTakeGlyphReaches(XQTextVisual* text);
// A new string with word-gap characters, or null when none was inserted.
XQString* xqTextInsertGapChars(XQTextContext& context, const XQString* string);
// 0, or the code reported; the object goes to *out when asked.
int xqTextBuildObject(XQTextContext& context, XQString* string, bool gaps, bool multi_byte,
                      XQTextVisual** out = nullptr);
// When the context's current object is text whose string is not in the
// page's object memory, the string is moved there; 0 or the code reported.
int xqTextFinishObject(XQTextContext& context);
void xqObjSetElementId(XQVisual* v, int32_t id);
// Inline: every loop over a line's glyphs asks it of each.
// Ends the elements of a joined run's characters (pieceElements).
constexpr int32_t kXQPiecesEnd = -1;

// The elements a text run was read from, in order, each once: its own and,
// for a run joined from a kerned array's strings, those of the strings
// after it. None for a run the content does not hold.
template <class F>
void xqTextForEachElement(const XQTextVisual* t, F&& each) {
  int32_t last = t->header.contentIndex;
  if (last < 0) return;
  each(last);
  const int32_t* elements = t->pieceElements;
  for (int32_t i = 0; elements && t->string && i < t->string->length && elements[i] != kXQPiecesEnd; ++i) {
    if (elements[i] != last) each(last = elements[i]);
  }
}

// The strings a text run was read from: one, or for a run joined from a
// kerned array's strings as many as it holds.
inline int32_t xqTextStringCount(const XQTextVisual* t) {
  const int32_t* elements = t->pieceElements;
  int32_t strings = 1;
  for (int32_t i = 1; elements && t->string && i < t->string->length && elements[i] != kXQPiecesEnd; ++i) {
    strings += elements[i] != elements[i - 1];
  }
  return strings;
}

// The elements of the characters of t from `index` on (pieceElements moved
// on), or null when t holds one string or its elements end before it.
inline const int32_t* xqTextElementsFrom(const XQTextVisual* t, int32_t index) {
  const int32_t* elements = t->pieceElements;
  for (int32_t i = 0; elements && i <= index; ++i) {
    if (elements[i] == kXQPiecesEnd) return nullptr;
  }
  return elements ? elements + index : nullptr;
}

inline bool xqTextIsGapChar(const XQChar& c) { return c.x0 == 99 && c.y0 == 98 && c.x1 == 97 && c.y1 == 96; }
XQChar xqTextGapChar();

// ---- Splitting and deleting ----
int xqTextSplit(XQPage* page, XQTextVisual* text, int index);
int xqTextSplitAtGaps(XQPage* page);
int xqTextDeleteChar(XQPage* page, XQTextVisual* text, int index, XQTextVisual** current, int* current_index);
// One object per character in the given memory; the array is free()d by
// the caller.
XQTextVisual** xqTextExplode(yzvChain* memory, XQTextVisual* text, int* count);
// As xqTextExplode, into the caller's array of room for every character
// of the text; the number of objects made. With own_bounds each object's
// bounds are its glyph's quad's, not the run's grown by it.
int xqTextExplodeInto(yzvChain* memory, XQTextVisual* text, XQTextVisual** out, bool own_bounds = false);
// While one stands on the calling thread, the runs cut into glyphs lay out
// each kind of glyph once: the layout of a glyph at the origin, for one font,
// matrix and size, is moved to every place the same glyph stands at, and its
// right edge placed by the glyph's own spacing. The layout adds a glyph's
// place last, so what comes out is what laying out each glyph where it
// stands gives, to the bit; and a code's undefined character is looked for
// once per font. The fonts stay as they are while it stands (a page's
// conversion into text lines). An inner one leaves the outer in charge.
class XQGlyphLayoutReuse {
 public:
  // Layouts kept for as long as this one stands.
  XQGlyphLayoutReuse();
  // Layouts kept for the document from one of its pages to the next on this
  // thread (a coded glyph's layout is its font's, and a document's fonts
  // stay with it); those of Unicode runs are made anew for each page. Another
  // document, or a later one at the same address, starts afresh.
  explicit XQGlyphLayoutReuse(const XQDoc* doc);
  ~XQGlyphLayoutReuse();
  XQGlyphLayoutReuse(const XQGlyphLayoutReuse&) = delete;
  XQGlyphLayoutReuse& operator=(const XQGlyphLayoutReuse&) = delete;
  struct Memo;

 private:
  std::unique_ptr<Memo> m_memo;  // this one's own; null for an inner one or a document's
  bool m_in_charge = false;
};
// Range parts: a copy of the part holding the first character whose middle
// lies in the point's rectangle, from that character on; 0 or the code.
int xqTextSplitAtPoint(XQPage* page, XQTextVisual* text, const XQRect& point);
// Range parts for the rectangle's left and right edges; the head keeps its
// whole text.
int xqTextSplitByRect(XQPage* page, XQTextVisual* text, const XQRect& rect);
int xqTextSplitLeadingSpaces(XQPage* page);
int xqTextSplitAtSpaces(XQPage* page, XQTextVisual* text);
int xqTextRangeCount(const XQTextVisual* text);
XQTextVisual* xqTextRangeAt(XQTextVisual* text, int n);
const XQPoint* xqTextRangeQuad(XQTextVisual* text, int n);
// A new heap string (xqStringFree) of the n-th part's characters, or null.
XQString* xqTextRangeString(XQTextVisual* text, int n);
float xqTextGapToNext(const XQTextVisual* text, const XQTextVisual* next);
XQTextVisual* xqTextCopy(XQTextVisual* text, XQPage* page);
XQString* xqTextStringTail(yzvChain* memory, XQString* string, int index);

// ---- Reading ----
// A new heap string (xqStringFree) of the text in Unicode.
XQString* xqTextUnicode(const XQTextVisual* text);
uint32_t xqTextUnicodeAt(const XQTextVisual* text, int index);
uint32_t xqTextCharAt(const XQTextVisual* text, int index);
int xqTextRenderMode(const XQTextVisual* text);
void xqTextSetRenderMode(XQTextVisual* text, int mode);
bool xqTextIsFillMode(const XQTextVisual* text);
bool xqTextIsStrokeMode(const XQTextVisual* text);
float xqTextLineWidth(const XQTextVisual* text);
float xqTextAngle(const XQTextVisual* text);
float xqTextScalePercent(const XQTextVisual* text);
const XQColour* xqTextPaintColour(const XQTextVisual* text);
bool xqTextIsTabLeader(const XQTextVisual* text);
// Whether the run's dictionary marks it a tab leader (its "TabLeader" key).
bool xqTextHasTabLeaderKey(const XQTextVisual* text);
bool xqTextIsTab(const XQTextVisual* text);
bool xqTextIsSoftHyphen(const XQTextVisual* text);
bool xqTextIsLineBreak(const XQTextVisual* text);
bool xqTextIsNewline(const XQTextVisual* text);
bool xqTextIsUndefined(const XQTextVisual* text);
bool xqTextAllMissing(const XQTextVisual* text);
bool xqTextIsUnicode(const XQTextVisual* text);
bool xqTextIsSelected(const XQTextVisual* text);
bool xqTextSetSelected(XQPage* page, XQTextVisual* text, bool on);
float xqTextTypicalGap(XQTextVisual* const* objects, int n);

// ---- Plain accessors (0 or null for no object) ----
PDF::YzvFont* xqTextFont(const XQTextVisual* text);
// The object's matrix; a shared zeroed matrix for no object.
const float* xqTextMatrix(const XQTextVisual* text);
float xqTextSize(const XQTextVisual* text);
float xqTextRise(const XQTextVisual* text);
// A new heap string (xqStringFree) of the characters, or null.
XQString* xqTextStringCopy(const XQTextVisual* text);
// The rangeStart values of up to n parts; the number written.
int xqTextRangeStarts(XQTextVisual* text, uint16_t* starts, int n);
// The quad of the index-th character (word-gap characters not counted),
// placed by exploding the object into a temporary chain; false out of range
// or when memory runs out.
bool xqTextCharQuad(XQTextVisual* text, int index, XQPoint quad[4]);
// Rebuilds the matrix so that its horizontal scale is the percent of its
// vertical scale, and keeps the percent in hScale. False for no object or a
// percent that is not a positive finite number.
bool xqTextSetScalePercent(XQTextVisual* text, float percent);
bool xqTextHasTabWidth(const XQTextVisual* text);
bool xqTextHasFid(const XQTextVisual* text);
// Clears the selection of every selected text object of the page, as
// xqTextSetSelected does; the number changed.
int xqTextClearSelection(XQPage* page);
void xqTextSetLineFlag(XQTextVisual* text, bool on);
// Adds the first character's Unicode value to the font's used characters.
void xqTextNoteFirstChar(XQTextVisual* text);
// The font request for one character of the text (no family name).
PDF::YzvFont* xqFontForCharValue(XQDoc* doc, PDF::YzvFont* font, uint16_t ch);

// ---- Galley accessors ----
uint8_t xqTextAuxA(const XQTextVisual* text);
uint8_t xqTextAuxB(const XQTextVisual* text);
void xqTextSetAuxA(XQTextVisual* text, uint8_t value);
void xqTextSetAuxB(XQTextVisual* text, uint8_t value);
uint8_t xqTextLineBreaks(const XQTextVisual* text);
void xqTextSetLineBreaks(XQTextVisual* text, uint8_t value);
// Only for text objects of a document in galley mode; 0 or null otherwise.
int32_t xqTextGalleyNumber(XQDoc* doc, const XQVisual* v);
void* xqTextGalleyRef(XQDoc* doc, const XQVisual* v);
void xqTextSetGalleyNumber(XQVisual* v, int32_t number);
bool xqTextHasGalleyRef(const XQVisual* v);
bool xqNearlyEqual(float a, float b);
int xqTextLevelDiffers(const XQTextVisual* a, const XQTextVisual* b);

}  // namespace kyv::Qestra

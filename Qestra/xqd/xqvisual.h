#pragma once
#include <cstddef>
#include <cstdint>

#include "Qestra/global/WideChar.h"
#include "Qestra/xqd/xqd.h"

// The visual objects of an engine page: one record per text object, path,
// image and group, linked in page order (a group, then its children, then
// its next sibling). Records live in the page's object chain.
namespace kyv::SDF {
class Obj;
}
namespace kyv::PDF {
class YzvFont;
}

namespace kyv::Qestra {

struct XQPage;
struct XQString;
struct XQDecoration;
struct XQGlyphNode;
struct XQDoc;
struct yzvChain;

enum XQVisType : uint8_t {
  XQ_VIS_NONE = 0,
  XQ_VIS_TEXT = 1,
  XQ_VIS_PATH = 2,
  XQ_VIS_IMAGE = 3,
  XQ_VIS_INLINE_IMAGE = 6,
  XQ_VIS_FORM_START = 7,
  XQ_VIS_FORM_END = 8,
  XQ_VIS_BDC = 9,
  XQ_VIS_BMC = 10,
  XQ_VIS_MP = 11,
  XQ_VIS_DP = 12,
  XQ_VIS_EMC = 13,
  XQ_VIS_GROUP = 14,
  XQ_VIS_TEXT_GALLEY = 15,
  XQ_VIS_INTERACTIVE_FORM = 16,
  XQ_VIS_GSAVE = 17,
  XQ_VIS_GRESTORE = 18,
};

// Group kinds.
enum XQGroupKind : uint8_t {
  kXQGroupSelect = 1,
  kXQGroupClip = 2,
  kXQGroupShade = 3,
  kXQGroupForm = 4,
  kXQGroupText = 5,
  kXQGroupFormControl = 7,  // an interactive form's control
};

struct XQPoint {
  float x;
  float y;
};

// The common header of every visual. Every walk reads the type, the links,
// the content index and the box: they share the record's first 64 bytes,
// and the small fields fill what would be padding.
struct XQVisual {
  uint8_t type;
  uint8_t hidden;
  uint8_t ignored;
  uint8_t locked;
  uint8_t blendMode;
  uint8_t opacitySet;
  int16_t seq;
  int32_t contentIndex;
  int32_t orderIndex;
  XQVisual* next;
  XQVisual* prev;
  XQVisual* group;
  XQRect bbox;
  uint32_t mcProps;
  uint32_t oid;
  SDF::Obj* dict;
  XQPoint quad[4];
  void* extGStates;
  int16_t extGStateTop;
  // 1: painted so that what lies under it shows (an alpha below 0.9, a
  // soft mask, or a blend other than Normal), as the page was read.
  uint8_t seeThrough;
  // 1: read with a soft mask in force. The mask stays where the page set
  // it: an object moved away from it shows only where it still lets it.
  uint8_t softMasked;
  float opacity;
};

struct XQGroupVisual {
  XQVisual header;
  uint8_t kind;
  float matrix[6];
  XQVisual* firstChild;
  SDF::Obj* form;  // the form XObject of a form group
  XQVisual* lastHint;  // the child last appended, where the search for the last child starts
  // A form group's value (xqPageSetFormValue); 1 until one is set.
  uint8_t formValueSet;
  float formValue;
  // Where the page's content draws a form group (its matrix as read or as
  // last written): a matrix moved from it is written with the form. For a
  // clip group, its matrix where the shadings painted in it were last
  // written (xqPageShadings).
  float placed[6];
  // A clip group the engine made for an object moved out from under a clip
  // it shared with objects that stayed (its first child a copy of that
  // clip, the object inside): until the page is next written, where it is
  // written, after the content's element `madeAfter`.
  uint8_t madeOwn;
  int32_t madeAfter;
};

// Path operators: 9 move, 8 line, 4 cubic curve (three points), 7 close.
enum XQPathOp : uint8_t { kXQPathCurve = 4, kXQPathClose = 7, kXQPathLine = 8, kXQPathMove = 9 };

struct XQPathVisual {
  XQVisual header;
  uint16_t paintOp;  // the painting operation the path ended with
  float lineWidth;
  XQColour fillColour;
  XQColour strokeColour;
  uint32_t changeCount;
  int32_t opCount;
  int32_t pointCount;
  uint8_t* ops;
  XQPoint* points;  // page space
  // The link flag byte and its link record: a path that stands for a link
  // (drawn by the engine over linked text); 0 and null for a plain path.
  uint8_t linkFlags;
  void* linkRecord;
  // A stroked rule read in as the rectangle it paints (xqPathStrokeToRect).
  uint8_t ruleConverted;
  // The pattern objects of Pattern colours (fill and stroke) and their
  // pattern levels; null when the colour is no pattern.
  SDF::Obj* fillPattern;
  SDF::Obj* strokePattern;
  int32_t fillPatternTag, strokePatternTag;
  // Where the file painted the path: the matrix then in force (from the
  // user space its width and dashes are measured in, to the page) and the
  // line style set there. A path written again is drawn under that matrix
  // with that style, so that a rule painted at "0.1 0 0 0.1 cm" with "5 w"
  // stays half a point wide and its dashes keep their length. All zero for
  // a path the engine made: its width is the page's.
  float userMatrix[6];
  uint8_t lineStyleKept;  // 1: the style below was read with the path
  uint8_t lineCap, lineJoin;
  float miterLimit;
  float dashPhase;
  int32_t dashCount;
  const double* dashes;  // from the page's pool, never changed in place
};

// A text colour: the document's shared record and a private copy made
// when the object's colour is changed (from the chain of the object's
// colourDoc, which its fill and stroke share).
struct XQTextColourRef {
  XQColour* shared;
  XQColour* own;
};

// Text flags.
enum XQTextFlags : int32_t {
  kXQTextSelected = 0x1,
  kXQTextTabLeader = 0x20,
  kXQTextTab = 0x40,
  kXQTextUnicode = 0x200,
  kXQTextLineHyphen = 0x400,  // a hyphen the justifier added at a line's end
  kXQTextLineFlag = 0x1000,
  // Read under the clip the engine writes over a galley's lines held past
  // its foot: text of that galley, however far past its frame it stands.
  kXQTextHeldByGalley = 0x4000,
  // A line may end after the glyph with no space: a zero-width space was
  // typed after it, which the page does not show.
  kXQTextBreakAfter = 0x100000,
  // A line may end after the glyph with a hyphen: a soft hyphen was typed
  // after it, shown only where a line ends there.
  kXQTextSoftHyphenAfter = 0x200000,
  // A zero-width non-joiner or joiner was typed before the letter (as text
  // reads), which the line does not hold: the letter is not joined to the
  // one read before it, or is joined to it whatever their kinds say.
  kXQTextUnjoinedBefore = 0x400000,
  kXQTextJoinedBefore = 0x800000,
  // A tab set at the next default stop of its line (its paragraph has no
  // stop for it): each reflow sets it so again, where the text before it
  // now ends, instead of holding the room it took. On a space made for a
  // gap, the gap was read as such tabs (xqTLMarkDefaultStopGaps).
  kXQTextDefaultStop = 0x80000,
};
// The top byte of the flags: the variation selector typed after the
// character, which asks for a form of its glyph and which the page does
// not draw (xqTLCharVariation); 0 for none.
constexpr uint32_t kXQTextVariationMask = 0xFF000000u;
constexpr int kXQTextVariationShift = 24;

// What a marked-content span's ActualText says a run of glyphs stands for,
// where it is not their characters one for one (a flag drawn as one glyph,
// a ligature standing for "fi", a word drawn as one picture-like glyph).
// Shared by every glyph of the span; the codes say which glyphs, in order,
// so that a span whose glyphs an edit replaced or split is not written again.
struct XQActualText {
  const char16_t* text;
  int32_t length;
  const uint32_t* codes;
  int32_t glyphs;
};

// The fields are ordered by the walks that read them, as records are not
// aligned to cache lines and a page's records outgrow the cache: the
// commit's facts read the header, the tagged content, decoration and
// ActualText with the string, font, flags and mode, which nearly every
// walk reads; the run writer and the word list read those with the font
// dictionary, size, matrix, colour and spacing that follow. The fields of
// editing, tagging and galleys that few walks read come last. The
// justifier reads the spacing pairs as one word each: they stay side by
// side.
// A glyph's shadow: the same codes drawn in another fill, a little off
// along the baseline and across it (thousandths of the shown size, so
// that it scales with the glyph). From the page's object memory, never
// changed once made.
struct XQTextShadow {
  XQTextColourRef fill;
  float along;
  float across;
};

struct XQTextVisual {
  XQVisual header;
  SDF::Obj* props;  // the property dictionary of the run's tagged content
  XQDecoration* decoration;  // underline and strike-through, or null
  // The ActualText span the glyph was drawn in, or null (see XQActualText).
  const XQActualText* actualText;
  XQString* string;  // codes (or Unicode values with kXQTextUnicode) and positions
  PDF::YzvFont* font;
  int32_t flags;
  int32_t endId;   // the element identifier of the text object's end, -1 until set
  uint8_t render;  // low four bits the mode; bit 3 stroke colour; bit 4 kept
  uint8_t syntheticBold;  // 1: stands for a glyph the file overprinted to look bold
  uint8_t lineBreaks;
  uint8_t spacingHeld;  // see heldCharSpacing
  float rise;
  SDF::Obj* fontDict;  // the library font dictionary the run was shown with
  float size;      // rendered size of one text-space unit
  float hScale;    // horizontal scaling in percent
  float matrix[6];
  XQTextColourRef fill;
  XQTextColourRef stroke;
  float charSpacing;
  float wordSpacing;
  // The object's glyph list (shaped text): an array from the page's pool,
  // never changed in place once set, so that copies and undo records may
  // share it; null for none.
  XQGlyphNode* glyphList;
  float fontSize;
  float lineWidth;
  // Natural spacing the justifier adds on top of the character's own (page
  // units): a fit's trial spacing, put on and taken off around a reflow.
  float savedCharSpacing;
  float savedWordSpacing;
  // The spacing the character's position already holds, once a setter or
  // the reflow has made it differ from charSpacing/wordSpacing (spacingHeld
  // 1); until then the position holds charSpacing and wordSpacing as read.
  float heldCharSpacing;
  float heldWordSpacing;
  int32_t glyphCount;
  // A tab's width in its text space. On a space made for a gap the page set
  // up to default tab stops (kXQTextDefaultStop; no tab, so no width of its
  // own) it counts the stops the gap passes, each a tab (xqTextDefaultStops).
  float tabWidth;
  int32_t galleyNumber;
  uint16_t rangeStart;
  uint8_t auxByteA;
  uint8_t auxByteB;
  void* galleyRef;
  XQTextVisual* nextRange;
  // Tagged content: the MCID of the marked content the text was shown in,
  // plus one (0 for none), and the structure element that owns it.
  SDF::Obj* structItem;
  int32_t markedContent;
  float levelValue;
  // The size before a galley's font adjustment (0: not recorded). A space
  // made for a gap holds the size of the text its gap stands at, once a fit
  // has set the text at another size and moved the gap with it.
  float originalSize;
  // The character that followed this one on its line, with no space glyph
  // between (gapNext), and the gap the page set between the two by
  // position, in spaces of the font before it: when a reflow ends a line
  // between them and they meet on one line again, they keep that gap
  // (null: none seen).
  float gapSpaces;
  XQPoint rangeQuad[4];
  // Where the page's marks hold this character, told by their table as it
  // places it: read first when a moved line marks it again (a guess,
  // checked before it is taken). Beside the fields a move writes.
  size_t markSlot;
  // The document whose chain holds a private colour copy of fill or stroke.
  XQDoc* colourDoc;
  const XQTextVisual* gapNext;
  // The room a justified line's fit put between this character and the
  // next one (spreadNext) past the advance its copy read (page display
  // units), and the distance it placed them apart: that room is the
  // line's, and a later copy reads their advance without it while they
  // stand so. A copy made from the character holds none.
  const XQTextVisual* spreadNext;
  // A run joined from the strings of one kerned array: the element each
  // character was read from, one per character, then kXQPiecesEnd; null for
  // a run of one string. Never changed in place, so copies may share it
  // (a copy given other characters reads no further than the end mark).
  // Read through xqTextForEachElement.
  const int32_t* pieceElements;
  float spreadExtra;
  float spreadPlaced;
  // A shadow the file drew under the glyph just before it (see
  // XQTextShadow), written again under the glyph wherever it goes; null
  // for none. Shared by the characters of the object it was read with.
  const XQTextShadow* shadow;
};

struct XQImageVisual {
  XQVisual header;
  SDF::Obj* xobject;
  float matrix[6];
  SDF::Obj* xobjectDict;
  XQColour fill;
};

// Engine records hold pointers and doubles: their blocks from a chain are
// aligned to 8 bytes (the chain itself keeps 4). Null after the chain has
// reported.
void* xqChainAlloc(yzvChain* pool, size_t size, const char* file, int line);
void* xqChainCopy(yzvChain* pool, const void* source, size_t size);

size_t xqVisRecordSize(int requested_type);
// A zeroed record of the type's layout from the pool, or null (the pool has
// reported). Types 7, 15 and 16 become groups.
XQVisual* xqVisCreate(yzvChain* pool, int requested_type, uint32_t mc_props);
const char* xqVisTypeName(const XQVisual* visual);

// Links v after anchor (see the tree's rules); the page's tail follows.
void xqVisInsertAfter(XQPage* page, XQVisual* anchor, XQVisual* v);
// Appends v as the last child of the group.
void xqVisAppendChild(XQGroupVisual* group, XQVisual* v);
// The group's last child (null for none); cheap while children are appended.
XQVisual* xqVisLastChild(XQGroupVisual* group);
// Takes v (with its children) out of its chain. Its next, prev and group
// links are cleared, so that nothing follows a stale link.
void xqVisUnlink(XQPage* page, XQVisual* v);
// Links the run first..last (already chained, detached) after anchor.
void xqVisSpliceAfter(XQPage* page, XQVisual* anchor, XQVisual* first, XQVisual* last);
// Puts the run first..last (already chained, detached) where v stands and
// takes v out, as xqVisSpliceAfter after v and then xqVisUnlink of v leave
// the tree, in one step; nothing when v is in no chain.
void xqVisReplaceByRun(XQPage* page, XQVisual* v, XQVisual* first, XQVisual* last);
// xqVisReplaceByRun of a run whose every member already holds v's group and
// links to its neighbours (the first's prev v's prev), as the walk would
// have set them: the walk is left out. v stands in a chain (its prev set).
void xqVisReplaceByLinkedRun(XQPage* page, XQVisual* v, XQVisual* first, XQVisual* last);
// Advances on every link change of any visual tree.
uint32_t xqStructureSerial();

// ---- Object identifiers ----
// Numbers the chain from first (entering groups) in the page's numbers:
// paths, images and text groups keep an OID once given, every other visual
// gets a new one. Returns the count after the chain.
uint32_t xqVisNumberChain(XQPage* page, XQVisual* first, uint32_t count);
// Numbers the whole page and marks it numbered; 1 for no page.
uint32_t xqPageNumberVisuals(XQPage* page);
// The visual's OID, numbering the page first when it never was; a path,
// image or group without one is given one. 0 for no visual.
uint32_t xqVisGetOID(XQPage* page, XQVisual* v);
XQVisual* xqVisFindByOIDInChain(XQPage* page, XQVisual* first, uint32_t oid);
XQVisual* xqPageFindVisualByOID(XQPage* page, uint32_t oid);
// "page-oid" in base 62 ("A" is 0, "9" is 61); "|" for OID 0, "" for no
// visual. The buffer holds at least 16 characters.
char* xqVisOIDString(char* buffer, XQPage* page, XQVisual* v);
// 0, or 36 ("Encoded OID string (%s)") for text without a dash, with a
// character outside the alphabet, with more than six digits in a half or
// with a value that does not fit.
int xqVisParseOIDString(const char* text, int* page, uint32_t* oid);
XQVisual* xqVisNext(const XQVisual* v);
// Document order, entering groups.
XQVisual* xqVisNextInOrder(XQVisual* v);
int xqVisGetType(const XQVisual* v);
int xqVisKind(const XQVisual* v);
XQRect xqVisGetBBox(const XQVisual* v);
XQRect xqVisBox(const XQVisual* v);

// Text objects: the number of characters and a new copy of the text
// (released with free()).
int xqTextCount(const XQVisual* v);
ichar* xqTextUnicodeWide(const XQVisual* v);

// The visual drawn just before: `prev`, or the last leaf of a group that
// comes before it.
XQVisual* xqVisPrevSibling(const XQVisual* v);
SDF::Obj* xqVisGetDict(const XQVisual* v);
// The corners; the unit square's for no visual.
void xqVisGetQuad(const XQVisual* v, XQPoint quad[4]);
int xqVisGetSeq(const XQVisual* v);
void xqVisSetSeq(XQVisual* v, int seq);
// Document-order numbers 1, 2, 3 ... from the head: one more than the last
// given. Clearing sets -1 everywhere.
int xqPageNumberSeq(XQPage* page);
void xqPageClearSeq(XQPage* page);

}  // namespace kyv::Qestra

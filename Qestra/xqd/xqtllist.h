#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Qestra/global/WideChar.h"

// List styles and numbering: number templates ("9" a decimal, "i" and "I"
// roman numerals, "a" and "A" letters, anything else itself), the default
// templates and bullets by level, labels parsed and formatted, and item
// counts with their restarts.
namespace kyv::SDF {
class Obj;
}
namespace kyv::Qestra {
struct XQDoc;
struct XQTextLine;
}  // namespace kyv::Qestra

namespace kyv::Qestra {

constexpr int kXQMaxListValues = 10;
constexpr int kXQMaxTemplate = 49;

// By the level's 0-based index: "(i)", "9.", "a.", "i." in turn.
const ichar* xqTLListDefaultTemplate(int levelIndex);
// By the level's 0-based index: U+2022, U+25E6, U+25A0 in turn.
ichar xqTLListDefaultBullet(int levelIndex);
// The parts of a template separated by "." (a trailing part counts).
int xqTLListCountLevels(const ichar* numberTemplate);
// The label for the values (free()); a template element without a value
// left is written as itself.
ichar* xqTLListFormatNumber(const ichar* numberTemplate, const int32_t* values, int count);
// The template (free()) and values of the label that starts the text;
// count is the capacity on entry and the number of values on return. Null
// when the text starts with no label or the template would set two number
// elements side by side.
ichar* xqTLListParseLabelText(const ichar* text, int32_t* values, int* count);

// Item counts of the paragraphs of one numbered list, in order: each
// paragraph's "ItemCount" is its 0-based count, restarted by its
// "ListCountReset", which holds a 0-based count as well.
void xqTLListAssignItemCountsIn(SDF::Obj* const* paras, int n);
// Restarts from the paragraphs' labels: a label that does not follow the
// one before it gives its paragraph "ListCountReset" = its number less the
// list's start value ("NumberOffset", 1 without one), so that counting
// shows the number the label had.
void xqTLListDetectCountResetsIn(SDF::Obj* const* paras, const ichar* const* labels, int n, int32_t offset);

// ---- List styles of a document ----
// The engine's own switch for lists (xqSetDoBullets stores 0 whatever it
// is given), for code that turns them on around its work: stores 1 for
// any non-zero value; the previous value.
uint8_t xqEnableBullets(uint8_t value);
// Styles live in the scratch dictionary's "Styles": "UL" (bulleted) and
// "OL" (numbered) arrays, a style's level its 1-based place (among those
// of one galley when a "GID" is asked for). Everything below answers "no
// list" and does nothing while lists are off (xqGetDoBullets).
//
// Level `level` of the type, made (with the levels before it) when
// missing: a copy of the array's last style indented one step further, or
// a first style (bullets 18, numbers 36 with a right stop at 18); each
// level made takes the bullet or template of the level asked for. Null for
// a level below 1.
SDF::Obj* xqTLListGetLevelStyle(XQDoc* doc, const char* listType, int level, int gid);
// The 1-based level of the style in the array of its "ListType" (among the
// styles of the line's galley when a line is given); 0 when not found, 1
// for no style.
int xqTLListLevelOf(XQDoc* doc, SDF::Obj* style, XQTextLine* line);
// A copy of the style's "NumberFormat" (free(); null without one); values
// gets its "NumberOffset" values (count: capacity in, number out; a single
// number or none gives one value, 1 when missing).
ichar* xqTLListGetNumbering(SDF::Obj* style, int32_t* values, int* count);
// The label at the start of the line's text, as xqTLListParseLabelText.
ichar* xqTLListParseLabel(XQTextLine* line, int32_t* values, int* count);
// The values the item that the line starts shows, outermost level first:
// its "ItemCount" plus its style's start value, then, for a template of
// several levels, those of the enclosing items before it. How many (at
// most kXQMaxListValues).
int xqTLListItemValues(XQTextLine* line, int32_t* values);
// The new style describes the list the existing one does: same galley,
// font and colour, label sizes, places and characters within their
// tolerances. A numbered style that agrees in its label indent only, or in
// its right stop only, is made left- or right-aligned to match.
bool xqTLListStylesMatch(SDF::Obj* existing, SDF::Obj* created);
SDF::Obj* xqTLListFindMatch(XQDoc* doc, const char* listType, SDF::Obj* style);
// Removes each style equal to the one before it; how many went.
int xqTLListDropDuplicates(XQDoc* doc, const char* listType);
// The paragraph takes the style's indents and its list tab stops ("TabPos",
// and "RTabPos" for a right-aligned numbered style). 0 or the code.
int xqTLListApplyIndents(XQTextLine* line, SDF::Obj* style, SDF::Obj* paraDict);
// The paragraph's indents go to its list style. 0 or the code.
int xqTLListTakeIndents(XQTextLine* line);
// A list's right stop, moved, moves the style's "RTabPos".
void xqTLListSyncRTabPos(SDF::Obj* tab);
// Numbers every list of the chain from its first line. 0.
int xqTLListRenumber(XQTextLine* line);
// Numbers the items of the style from the line on, from start; nested lists
// are numbered on their own. The paragraph that ended the list (null at the
// chain's end).
XQTextLine* xqTLListAssignItemCounts(int start, XQTextLine* line, SDF::Obj* style);
// Labels that jump (1., 2., 5.) restart the count of their items over the
// chain: "ListCountReset" holds the 0-based count the item's number shows.
int xqTLListDetectCountResets(XQTextLine* line);
// Sets each list paragraph's "ListStyle" again. 0.
int xqTLListRelinkStyles(XQTextLine* line);
SDF::Obj* xqTLListStyleOf(XQTextLine* line);
// "UL", "OL" or "None".
const char* xqTLListTypeOf(XQTextLine* line);
int xqTLListItemOrdinal(XQTextLine* line);
// The first line of the next paragraph with a list style, or null.
XQTextLine* xqTLListNextListPara(XQTextLine* line);
// Sets or clears the paragraph's list style; right and centred text turns
// left. 0, or 3 without a paragraph dictionary.
int xqStyleSetListStyle(SDF::Obj* paraDict, SDF::Obj* style);

// ---- List items found in text read from a file ----
struct XQTextVisual;
struct XQGalley;
// Character flags: a character of a list label, and the first character
// after one (so that a label whose marks were lost can be marked again).
constexpr int32_t kXQTextListLabel = 0x800;
constexpr int32_t kXQTextLabelEnd = 0x10000;

bool xqTLCharIsListLabel(const XQTextVisual* c);
// The first lines of the box's paragraphs, in order.
std::vector<XQTextLine*> xqTLGalleyParaFirstLines(XQGalley* g);
// The line's text starts with a list label ("1.", "(a)", "iv)").
bool xqTLListLineHasLabel(XQTextLine* line);
// The first line after the nearest earlier line that ends a paragraph.
XQTextLine* xqTLListParaStart(XQTextLine* line);
// The line starts its paragraph, which has no "ForceBullet", with a label.
bool xqTLListIsNumberedStart(XQTextLine* line);
// The paragraph has a tab stop that does not take the text's font id.
bool xqTLListHasOwnTabs(XQTextLine* line);
// The list style of the item the line starts, or null: a bullet U+2022, a
// tab as the second character, a numbered start, or a label drawn in a
// symbol font before text in another font.
SDF::Obj* xqTLListDetectLine(XQTextLine* line);
// The style the line's label (from labelIndex) describes: its type, label
// character or number template, font, colour, sizes, indents and stops. An
// existing style of the list is used when one matches; a new one joins its
// array, both arrays sorted by "StartIndent". Null when the line is no
// item. Ends the line before with a paragraph end when it has none.
SDF::Obj* xqTLListCreateFromLine(int labelIndex, XQTextLine* line);
// Marks the label at the start of the line: up to its first run of blanks
// (its second when the line starts with a tab); the character after it
// gets kXQTextLabelEnd. With a model, label characters take its attributes.
void xqTLListMarkLabel(XQTextLine* line, const XQTextVisual* model);
// Every line of the galley that starts with a label ends the paragraph
// before it. How many paragraphs were ended, or below 0 with the code
// negated.
int xqTLListSplitAtLabels(XQGalley* galley);
// Over the paragraphs from the line's on: items found get their list
// style, indents, stops and marked labels; item counts restart where the
// labels jump. Nothing while lists are off. How many items.
int xqTLDetectLists(XQTextLine* line);

// ---- List labels ----
// Deletes label characters of the line's paragraph: mode 1 also removes
// its "Tabs" and "ListStyle", mode 2 keeps the label at the paragraph's
// start and deletes only label characters behind it, mode 3 deletes them
// all. 0 or the code.
int xqTLListRemoveLabel(XQTextLine* line, SDF::Obj* paraDict, int mode);
// Rebuilds the label of the item the line belongs to from its list style:
// a tab and the bullet, or for numbers (with a right stop, a tab first)
// the formatted number and a tab. A label still held as plain text is
// taken out first. 0 or the insertion's code; the current error with lists
// off or without a list style.
int xqTLListApplyLabel(XQTextLine* line, SDF::Obj* paraDict, const char* listType);
// The label rebuilt for a list paragraph, removed (mode 1) for another.
int xqTLListRefreshPara(XQTextLine* line, SDF::Obj* paraDict);
// Every list paragraph of the chain; nothing when the first paragraph has
// a tab stop of its own.
int xqTLListRefreshChain(XQTextLine* line);
// The editing command: the paragraph's list becomes level `level` of
// listType ("UL", "OL"; -1 the level that fits, 0 none; "None" removes
// it). 1 when done, 0 when nothing changed, or with lists off (26,
// "Enable 'Do Bullets' to use bullets"). One undo step.
int xqTLSetListType(XQTextLine* line, const char* listType, int level);

// ---- Repairs after detection ----
// The distance between the two lines' baselines equals, within 0.5, that
// from the second to its next line (when it goes on in its paragraph), else
// that from the line before the first to the first.
bool xqTLListSpacingMatches(XQTextLine* first, XQTextLine* second);
// A list paragraph that stands alone: back to the nearest paragraph lying
// more than 1.5 further left, and on to the next such, no other item.
bool xqTLListIsLoneItem(XQTextLine* line);
// The item becomes a bulleted one (its label character as the bullet).
int xqTLListReclassifyAsBullets(XQTextLine* line);
// Numbered neighbours whose labels are the same word ("o.", "o.") are
// bullets read as numbers: both become bulleted. How many.
int xqTLListFixMisclassified(XQTextLine* line);
// A plain paragraph between two items, indented as the item before it and
// spaced as its lines, joins that item. How many joined.
int xqTLListMergeParas(XQTextLine* line);

// What the reflow does for lists before it lays out the chain (only with
// lists on): items counted, styles set again, labels rebuilt, and the list
// paragraphs marked to be laid out. 0 or the code.
int xqTLListBeforeReflow(XQTextLine* line);

// ---- Labels drawn apart from their items ----
struct XQVisual;
// A bullet drawn as an object of its own (a path, or the clip group holding
// just it) beside the first line of a box's paragraph, as an edit found it:
// the paragraph's place in its box, from 0, how far the label's foot
// stood above the line's baseline, as shown, and how the item opened.
struct XQDrawnListLabel {
  XQVisual* object = nullptr;
  int para = 0;
  float above = 0;
  std::string opening;
};
struct XQDrawnListLabels {
  std::vector<XQDrawnListLabel> labels;
  int paras = 0;  // the box's paragraphs then
};
// The drawn labels beside the first lines of the box's paragraphs, noted
// before an edit sets the box anew; nothing for a box of one paragraph,
// whose label no reflow moves.
void xqTLListNoteDrawnLabels(XQGalley* g, XQDrawnListLabels* out);
// After the edit: each noted label no longer beside its item's first line
// moves up or down to stand there as it stood. One that cannot (its item
// gone, or the move refused) stays, and is named: "Left behind: the list
// mark of paragraph “…” on page N stays where it was", or empty.
std::string xqTLListKeepDrawnLabels(XQGalley* g, const XQDrawnListLabels& noted);

// ---- Labels set as text apart from their items ----
struct XQPage;
// A list mark the file set as a line of another box (a bullet or number in
// a box of its own, or a paragraph of its own at the foot of the box
// above) on the first line of a paragraph, just before its start, as an
// edit found it: the mark's box and its line there (from 0), the item's
// box, its paragraph there (from 0) and how many the box had, how far the
// mark's baseline stood above the item's, where the mark stood (display
// space) and its box's frame.
struct XQTextListLabel {
  XQVisual* labelBox = nullptr;
  int line = 0;
  // In a box of text, the paragraph the mark starts there and how many the
  // box had (its lines may be set anew); -1 in a box of marks alone.
  int labelPara = -1;
  int labelParas = 0;
  XQGalley* itemBox = nullptr;
  int para = 0;
  int paras = 0;
  float above = 0;
  float baseline = 0;
  float frame[4] = {};  // page space: top, left, bottom, right
  std::string opening;
  // What the mark printed and how many lines its box had: a mark the edit
  // typed anew is its own text, not followed.
  std::u32string printed;
  int boxLines = 0;
};
struct XQTextListLabels {
  XQPage* page = nullptr;
  int32_t pageIndex = -1;
  std::vector<XQTextListLabel> labels;
};
// The page's list marks set as text beside other boxes' items, noted
// before an edit sets its boxes anew (a mark reads as a bullet, a dash or
// a label such as "1.", "a)", "(iv)").
void xqTLListNoteTextLabels(XQPage* page, XQTextListLabels* out);
// After the edit: each noted mark no longer on its item's first line moves
// up or down to stand there as it stood, and a box of marks alone takes
// its frame along with them, so that no mark is held past its foot. One
// that cannot move (its item gone or run into another, or the move would
// take it past another line of its box or out of its frame) stays, and is
// named as xqTLListKeepDrawnLabels names one; empty when none is.
std::string xqTLListKeepTextLabels(const XQTextListLabels& noted);
// The reflow moved a line of another box along with the item it labels
// (on this thread): its box is looked at when it is written.
void xqTLListNoteMarkLineMoved(const XQTextLine* line);
// A box of marks alone that a reflow's move left holding a mark past its
// frame's foot, where it would be held and not drawn, takes its frame down
// to its marks (as it is written). True when the frame moved.
bool xqTLListHoldMovedMarks(XQGalley* g);

}  // namespace kyv::Qestra

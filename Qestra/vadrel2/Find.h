#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Qestra/global/WideChar.h"

// Find over a galley document's text, page by page and paragraph by
// paragraph, through the engine's text boxes (made by Begin Edit on the
// pages whose plain text may hold the pattern). Matches never cross a
// paragraph. Characters that stand for several (ligatures, typographic
// quotes) compare through an expansion table; a match that begins or ends
// inside one records the part outside it, so that a replacement keeps it.
// A letter of the pattern with marks also matches its base letter with the
// marks the page drew over it as glyphs of their own (FindAccents.h).
namespace kyv::Qestra {

struct YZVDoc;
struct YZVPage;
struct XQTextLine;
struct XQTextVisual;
struct XQTextSelection;
struct YzvOutputMap;
struct PageScanCodes;
struct YzvMarkedLetter;
struct XQVisual;

using YzvFindProgress = int (*)(const char* message, int32_t page_number, void* data);

// What the found characters must look like; every option left at its
// default lets any character through.
struct YzvFindFormat {
  std::string fontName;    // the font's name, or a pattern with '*' and '?'; empty: any
  std::string secondName;  // the family name likewise
  int32_t styleCode = -1;  // bit 0 bold, bit 1 italic; -1 any
  float size = 0;          // points, within half a point; 0 any
  bool haveFill = false;   // fill is wanted (within 12 of each of red, green, blue)
  uint32_t fill = 0;       // 0xRRGGBB
  bool noFill = false;     // the text must not be filled
  bool haveStroke = false;
  uint32_t stroke = 0;
  bool noStroke = false;   // the text must not be stroked
  bool Active() const {
    return !fontName.empty() || !secondName.empty() || styleCode >= 0 || size > 0 || haveFill || noFill ||
           haveStroke || noStroke;
  }
};

// The searchable texts of one-glyph characters a find has read, by what
// they are drawn with (a font's number, code, value and flags).
struct YzvGlyphTexts {
  struct GlyphText {
    std::u16string text;
    uint32_t code = 0;  // as xqTLCharCode reads it
    // Whether the glyph stands for several characters (a ligature), as
    // xqJStandsForSeveral tells; -1 until asked.
    mutable int8_t several = -1;
  };
  std::unordered_map<uint64_t, GlyphText> texts;
  // The entries last found, by the key's low bits, ahead of the map.
  struct GlyphSlot {
    uint64_t key = ~uint64_t(0);
    const GlyphText* text = nullptr;
  };
  std::vector<GlyphSlot> slots;
  std::unordered_map<const void*, uint32_t> fonts;  // each font's number in the keys
  // What the texts were read of and through.
  const YZVDoc* doc = nullptr;
  const YzvOutputMap* expansion = nullptr;
  // The engine document's instance: a document opened where a freed one
  // stood has the same address.
  std::string instance;
};

struct YzvFind {
  std::u16string pattern;  // with wildcards on, '+' is stored as "?*"
  // The pattern read through the expansion table as the page's text is
  // (a ligature as its letters, a curly quote as a straight one), which is
  // what is matched; `folded` is it case-folded, for matching without case.
  std::u16string compared;
  std::u16string folded;
  // The pattern holds a letter with marks, which a page may draw as its
  // base letter and marks set over it: `marked` holds, by each unit of
  // `compared`, the letter with marks that begins there.
  int32_t accented = 0;
  std::shared_ptr<const std::vector<YzvMarkedLetter>> marked;
  int32_t matchCase = 0;
  int32_t wholeWords = 0;
  int32_t wildcards = 0;
  int32_t skipSpaces = 0;
  int32_t noPageFilter = 0;
  // Fields mode: a character of a text field (one carrying "FID") starts a
  // match that is the whole field; the field's id and "CalloutName" are
  // kept here for the replace driver.
  int32_t fieldsMode = 0;
  int32_t fieldId = -1;
  std::string calloutName;
  int32_t firstPage = 0, lastPage = -1;
  int32_t currentPage = 0;
  int32_t oddOnly = 0, evenOnly = 0;
  YZVDoc* doc = nullptr;
  YZVPage* page = nullptr;  // the page being searched, held
  std::vector<YZVPage*> held;  // pages prepared for editing, held until freed
  size_t box = 0;                       // text box of the page being searched
  XQTextVisual* resume = nullptr;       // first character not yet searched in the box; null: the box's start
  int32_t boxStarted = 0;
  // The line the last match left `resume` on: where looking for it starts
  // while the box still holds that line.
  XQTextLine* resumeLine = nullptr;
  int32_t resumeIndex = -1;  // where on resumeLine it stood then
  // The first glyph at or after `resume` that is no space, where the search
  // goes on when an edit took `resume` itself away: a space after a match
  // at a line's start goes with the line's start when the match is replaced
  // by nothing, and the spaces after a table row's grown cell give way to
  // a tab.
  XQTextVisual* resumeGlyph = nullptr;
  // Glyphs a replace running this search has typed in: no match takes one,
  // so a replacement holding the pattern (or words a reflow moved before the
  // resume position) is never replaced again. Emptied as the search leaves
  // a page: the glyphs of a page let go are no one's.
  std::unordered_set<const XQTextVisual*>* typedGlyphs = nullptr;
  // The paragraph holding `resume` was read and holds no right-to-left
  // text, so the search goes on in it line by line; a replace that writes
  // such text there clears it.
  int32_t paraAsShown = 0;
  XQTextSelection* result = nullptr;    // the last match
  // The large initial the last match began with, in a box of its own
  // beside the match's paragraph (the match itself starts after it); null.
  XQVisual* dropCap = nullptr;
  std::u16string dropCapText;  // that initial's letters as matched
  // The first character of the box searched when a large initial stands
  // before it: no whole word begins there.
  XQTextVisual* initialAt = nullptr;
  // The boxes of the page searched that may be such initials, found once
  // per page (and again when its boxes change in number).
  const YZVPage* initialsPage = nullptr;
  size_t initialsBoxes = 0;
  std::vector<XQVisual*> initials;
  // The last match reads right to left: its characters stand as shown in
  // the reverse of the order they are read, and a replacement goes in so.
  int32_t rightToLeft = 0;
  // The last match stands on mirrored glyphs, drawn in the reverse of the
  // order they read: a replacement goes in reversed, but where `asDrawn`
  // says the match was read in the order the glyphs were drawn (the word
  // as written): its replacement goes in as written.
  int32_t mirrored = 0;
  int32_t asDrawn = 0;
  int32_t done = 0;
  int32_t cancelled = 0;
  int32_t matchCount = 0;
  int32_t pagesPrepared = 0;
  // Pages, in the order searched, where a pattern with '*' spent its
  // backtracking bound in a paragraph: the rest of that paragraph was not
  // searched, which the caller reports rather than passing over in silence.
  std::vector<int32_t> cutShortPages;
  // The open page's boxes were converted from content that no galley of the
  // engine wrote and recorded: no other page's box links to its boxes, and
  // none of its boxes to another page.
  int32_t pageStandsAlone = 0;
  // Set: a page whose recorded galleys name none before or after them
  // stands alone too.
  int32_t unchainedRecordsStandAlone = 0;
  // A search from a start position: its page (-1 none), the character it
  // began at, and the wrap-around that ends there.
  int32_t startPage = -1;
  XQTextVisual* pendingStart = nullptr;
  XQTextVisual* wrapChar = nullptr;
  int32_t wrapPage = -1;
  int32_t wrapDone = 0;
  int32_t noWrap = 0;  // a search from a start position ends at the range's end
  // Mode 3: the search within a selection (its line and end characters).
  int32_t selectionMode = 0;
  XQTextLine* selLine = nullptr;
  XQTextVisual* selFirst = nullptr;
  XQTextVisual* selLast = nullptr;  // pages the quick test let through to Begin Edit
  YzvOutputMap* expansion = nullptr;
  ichar prefixResidue[10] = {};
  ichar suffixResidue[10] = {};
  YzvFindFormat format;
  YzvFindProgress progress = nullptr;
  void* progressData = nullptr;
  // Called as the search leaves a page it prepared, before it goes on to
  // the next one (a replace driver ends the page's edit there).
  void (*leavePage)(void* data) = nullptr;
  void* leavePageData = nullptr;
  int64_t lastProgress = -1;
  int32_t spinner = 0;
  // The searchable text of a one-glyph character by what it is drawn with
  // (font, code, value, attributes): a paragraph is read again after each
  // match in it, and mapping every glyph anew showed in a replace's cost.
  // Made with the find; finds of one document through one table may share
  // them (yzvFindShareGlyphTexts).
  using GlyphText = YzvGlyphTexts::GlyphText;
  using GlyphSlot = YzvGlyphTexts::GlyphSlot;
  std::shared_ptr<YzvGlyphTexts> glyphs;
  const void* lastGlyphFont = nullptr;  // the font last looked up there, and its number
  uint32_t lastGlyphFontNumber = 0;
  // That font while its characters may be told from the slots alone (no
  // edit control, slots made, room for font numbers left); null otherwise.
  const void* glyphSlotFont = nullptr;
  const GlyphSlot* glyphSlotsAt = nullptr;  // the slots, once made
  // The quick test's codes of the document's fonts, learnt from page to page.
  std::shared_ptr<PageScanCodes> scanCodes;
};

// The warning for a page in `cutShortPages` (page 0-based).
std::string yzvFindCutShortWarning(int32_t page);
// The warning for a searched page whose text was read only up to the page
// complexity limit (page 0-based), as the replace gives it.
std::string yzvFindCappedWarning(int32_t page);
// A line shown on the page but left out of its words (pageLineLeftOff).
std::string yzvFindLeftOffWarning(int32_t page, const std::string& line);

// Null for a null document or after a report (4 "Could not allocate
// memory for Find"). The range is every page.
YzvFind* yzvFindCreate(YZVDoc* doc, const ichar* pattern, int32_t match_case, int32_t whole_words);
void yzvFindFree(YzvFind* find);

// The text box the page sets as a large initial of `body`: one or two
// letters, at least twice the size of body's first line and high enough to
// stand beside two lines of its first paragraph or more, their tops level,
// its right side against the first line's start. Null when none.
XQVisual* yzvDropCapBeside(const YZVPage* page, XQVisual* body);
// The box that stood as `body`'s large initial and has no letters left
// (a cut took them), for a paste to set them in again; null when none.
XQVisual* yzvEmptiedDropCapBeside(const YZVPage* page, XQVisual* body);
// The initial's letters (spaces and marks of its box left out).
std::u16string yzvDropCapText(XQVisual* cap);
// A selection of the initial's letters (free with xqTLSelectFree); null.
XQTextSelection* yzvDropCapSelection(XQVisual* cap);
// Lets a find made afresh read glyphs through `texts`, those of earlier
// finds of its document (a caller searching page by page with a find for
// each keeps them over its pages); texts of another document or table are
// left alone.
void yzvFindShareGlyphTexts(YzvFind* find, const std::shared_ptr<YzvGlyphTexts>& texts);
// The next match, owned by the record (valid until the next call), or null.
XQTextSelection* yzvFindNext(YzvFind* find);
int32_t yzvFindMatchCount(const YzvFind* find);
void yzvFindSetSkipSpaces(YzvFind* find, int32_t on);
void yzvFindSetWildcards(YzvFind* find, int32_t on);
void yzvFindSetProgress(YzvFind* find, YzvFindProgress callback, void* data);
void yzvFindSetRange(YzvFind* find, int32_t first, int32_t last);
// From a start position to the document's end, then from the first page
// back to it: matches beginning at or after the start character on the
// way round end the search. Without a line the start page is searched
// whole.
void yzvFindSetAllPages(YzvFind* find, int32_t page_index, XQTextLine* line, int32_t char_index);
// Searches only the selected characters (mode 3) until yzvFindSetRange.
void yzvFindSetSelection(YzvFind* find, XQTextSelection* selection);
// A new pattern over the range; the wrap-around is forgotten.
void yzvFindRestart(YzvFind* find, const ichar* pattern, int32_t first, int32_t last);
// Fields mode on or off (see YzvFind::fieldsMode).
void yzvFindSetFields(YzvFind* find, int32_t on);
// 'A' every page, 'O' odd page indices only, 'E' even ones.
void yzvFindSetParity(YzvFind* find, char parity);
// Only characters of this look are found; a match holds no other.
void yzvFindSetFormat(YzvFind* find, const YzvFindFormat& format);
// Whether the character passes the record's format test.
bool yzvFindFormatPasses(const YzvFind* find, XQTextVisual* c);

// The next text field after the position (the page index, and a line and
// character index there; without a line the page's start), on through the
// pages up to page_limit (-1: the last), converting pages on the way. A new
// selection (free with xqTLSelectFree) or null; *callout gets the field's
// "CalloutName". A position inside a field starts after that field.
XQTextSelection* yzvFindNextField(YZVDoc* doc, int32_t page_index, XQTextLine* line, int32_t char_index,
                                  int32_t page_limit, std::string* callout = nullptr);
// The first such field whose "CalloutName" is the name, or null.
XQTextSelection* yzvFindFieldByCalloutName(const char* name, YZVDoc* doc, int32_t page_index, XQTextLine* line,
                                           int32_t char_index, int32_t page_limit);

// Called as the search leaves the page (in its leavePage hook): when the
// page stands alone (see YzvFind::pageStandsAlone) and nothing but the search
// and its conversion holds it, the search lets it go with its model, and
// true. The caller has written the page's edits into its content first.
// With unwritten set, the page's engine page goes too with its edits left
// unwritten, when the page alone holds it (nothing will save them).
bool yzvFindDropPage(YzvFind* find, YZVPage* page, bool unwritten = false);
// Whether yzvFindDropPage would let the page go, changing nothing.
bool yzvFindCanDropPage(const YzvFind* find, const YZVPage* page, bool unwritten = false);

// The characters the searches of this thread have read into paragraphs so
// far (a measure of their work).
int64_t yzvFindCharsRead();

// The steps the pattern tests of this thread's searches have taken so far
// (a measure of their work).
int64_t yzvFindMatchSteps();

// The characters the scans of this thread's searches have passed over
// looking for where a match may begin, each scan of a paragraph counted
// (a measure of their work).
int64_t yzvFindCharsScanned();

// The page's text from its word list as the quick page test sees it:
// expanded through the table, spaces and hyphens removed, case-folded.
std::u16string yzvFindQuickText(YzvOutputMap* expansion, const std::u16string& text);

}  // namespace kyv::Qestra

#pragma once
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Qestra/global/WideChar.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtllinesover.h"
#include "Qestra/xqd/xqtllinkwords.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtlmarkpictures.h"
#include "Qestra/xqd/xqtlpushed.h"
#include "Qestra/xqd/xqtlwidgets.h"

// Translation export and import: a document's paragraphs written as XLIFF
// 1.2 units with persistent paragraph ids, and translated units put back
// into the paragraphs that carry those ids.
//
// Every paragraph of an exported page gets an id (its field id, "FID"),
// kept in the page dictionary's "FIDArray" in paragraph order; an id is
// given once and the same paragraph keeps it across exports, saves and
// runs. Units are named "p" + page number (from 1) + "-" + id.
namespace kyv::Qestra {

struct XQDoc;
struct XQPage;
struct XQGalley;
struct XQTextLine;
struct XQTextSelection;
struct XQVisual;
struct xqFitting;
struct xqTransTemplate;

// The host prepares a page for editing (the galley library's Begin Edit)
// and hands back its text boxes in reading order; 0 or the error code.
struct xqPageCallbacks {
  int (*editPage)(void* user, int32_t page, std::vector<XQVisual*>* boxes) = nullptr;
  void* user = nullptr;
  // Whether the host holds the page already; a page the export made the
  // host load is given back through releasePage when it is done.
  int (*pageHeld)(void* user, int32_t page) = nullptr;
  int (*releasePage)(void* user, int32_t page) = nullptr;
  // Writes the pending edits of the host's page into its content, leaving
  // its references alone; not called by translation.
  int (*updatePage)(void* user, int32_t page) = nullptr;
  // Takes a text box the import made on page n into the host's boxes of
  // that page, after those it has; 0 or the error code.
  int (*addBox)(void* user, int32_t page, XQVisual* box) = nullptr;
  // Lets a page the export is done with go with the model its editing
  // made, when nothing else holds it: its edits (all the export's) go into
  // its content first when the document is saved later (write set), else
  // they go with it. 1 when it went, 0 when it stays.
  int (*dropPage)(void* user, int32_t page, bool write) = nullptr;
};

// What an export does with a page it loaded once it is done with it.
enum class xqWrittenPages : uint8_t {
  kKeep,  // it stays with the host, as the host's editing left it
  // Nothing reads the document's pages after the export, nor saves it: the
  // page goes with its model and the export's edits of it.
  kLetGo,
  // Nothing reads the pages before the document is saved: the export's
  // edits of the page go into its content, as the save would write them,
  // and the page goes with its model.
  kWriteAndLetGo,
};

// A font problem of an import: the font, the characters it lacks and the
// paragraph ids affected.
struct xqFontProblem {
  std::string fontName, substitute;
  std::u16string missing;
  std::vector<int32_t> paragraphs;
};
using xqFontProblemReporter = void (*)(void* user, const xqFontProblem& problem);

struct xqTranslateContext {
  XQDoc* doc = nullptr;
  xqPageCallbacks callbacks;
  int32_t firstPage = 0, lastPage = -1;  // -1: the document's last page
  // Import: the page a story's paragraphs are looked for from (0-based; -1:
  // the first page of the range). Export: only the story of this galley
  // when set.
  int32_t page = -1;
  XQGalley* story = nullptr;
  std::string docName;
  std::string sourceLang = "en";
  // The markup template: empty, the built-in one (XLIFF 1.2). Read at the
  // first export and kept for the context's later batches.
  std::string templatePath;
  std::shared_ptr<xqTransTemplate> markup;
  int32_t keepLigatures = 0;
  // New paragraph ids come after this and after every id the document
  // holds; CA_OFFSET writes the colour offset added to the catalogue's size.
  int32_t fieldIdOffset = 0;
  int32_t colourOffset = 0;
  int32_t markedOnly = 0;      // export only galleys marked "MarkForExport"
  int32_t allChars = 0;        // write characters the text model hides too
  uint8_t requireField = 0;    // a paragraph without a translation field is skipped
  std::string outputPath;      // where xqTranslateClose writes the output
  std::string output;  // export: UTF-8, starting with the byte-order mark
  // A caller's stream (borrowed): the output goes there page by page, the
  // mark once when the context is opened, and xqTranslateClose flushes it.
  std::ostream* stream = nullptr;
  uint32_t exportPass = 0;
  int32_t exported = 0;  // paragraphs written by the last export
  int32_t openListLevel = 0;  // lists the export has open
  // Export: with other than kKeep, a page the export loaded goes once it is
  // written (callbacks.dropPage), so that a long document is exported with
  // a few pages' models in memory rather than every page's. Import, never
  // undone: likewise a page it loaded, once its last unit is in and its
  // boxes are held to their room.
  xqWrittenPages writtenPages = xqWrittenPages::kKeep;
  // Told of each page an import lets go, just before it goes, so that the
  // host can keep what it reads of the page's model.
  void (*pageLetGo)(void* user, int32_t page) = nullptr;
  void* pageLetGoUser = nullptr;
  // By page: 1 for a page of which neither the host nor the engine held
  // anything when the export first came to it, over all the context's
  // batches; its edits are the export's own.
  std::vector<uint8_t> loadedByExport;
  // Pages written and loaded by the export that have not gone yet.
  std::vector<int32_t> writtenToDrop;
  // Import.
  // A caller's stream (borrowed) read whole in place of the file.
  std::istream* input = nullptr;
  // The XLIFF read bears no mark of the body rule: an earlier export's,
  // whose style runs are numbered from each paragraph's first style.
  bool stylesFromFirst = false;
  // Paragraphs of a story's text box that the story no longer lists go.
  int32_t autoDelete = 0;
  // A host that never undoes the import (a batch): its edit keeps nothing,
  // so that the boxes it changes are not copied, nor their pages held, for
  // an undo that never comes.
  bool neverUndone = false;
  // The text box made for a first story that names none: its rectangle in
  // page space (top, left, bottom, right), font and size; what it became:
  // its galley id and its paragraphs' new ids (at most 256 kept).
  float newBoxRect[4] = {0, 0, 0, 0};
  std::string newBoxFont;
  // False when the caller named no font and newBoxFont is its default.
  bool newBoxFontNamed = true;
  float newBoxSize = 12;
  int32_t newGalleyId = 0;
  std::vector<int32_t> newParas;
  int32_t resetLetterSpacing = 0, resetHScale = 0, ignoreFontProblems = 0;
  const xqFitting* fitting = nullptr;
  xqFontProblemReporter fontProblem = nullptr;
  void* fontProblemUser = nullptr;
  int32_t imported = 0;  // paragraphs changed by the last import
  // An import that failed: the pages done with before the failure (their
  // boxes held to their room; written into their content and let go when
  // `finishedWritten`), and the pages whose paragraphs went in but whose
  // boxes were not held, in page order each.
  std::vector<int32_t> finishedPages, unfinishedPages;
  bool finishedWritten = false;
  int32_t idsGiven = 0;  // pages without ids were given theirs
  std::vector<std::string> warnings;  // code and text of each warning, "<code> <text>"
  // Hidden text some unit's new text took the place of is drawn again (told
  // alone, or within its box's overset warning).
  bool shownAgain = false;
  // Import: the units whose new text went into invisible text (a scan's
  // text layer), and their pages (from 1, in import order): told once.
  int32_t invisibleUnits = 0;
  std::vector<int32_t> invisiblePages;
  // Import: the letters a paragraph's font lacked that went in another
  // font, by the two fonts' names: the paragraphs (in import order) and
  // each letter once, in the order met.
  struct FellBack {
    std::string face, fallback;
    std::vector<int32_t> paragraphs;
    std::vector<uint32_t> chars;
    std::unordered_set<uint32_t> named;
  };
  std::vector<FellBack> fellBack;
  // Import: the boxes whose text it changed, each with its page and its
  // frame (content space: top, left, bottom, right) before the change.
  // With it, where its text ended before (display space): text that
  // already reached past the frame's foot may reach as far again; and
  // where its shown text reached each way (display space: top, left,
  // bottom, right), so that text that now runs off the page is told from
  // text that already did.
  struct TouchedBox {
    int32_t page = 0;
    XQGalley* galley = nullptr;
    float frame[4] = {};
    // Its lines that ended between two letters of a word too wide for them.
    int wordsBrokenWas = 0;
    bool hadText = false;
    float textBottom = 0;
    float textWas[4] = {};
    // Text that already ran past its page's edge: its words past it then,
    // so that the translation's words it now sets past it are told.
    XQGlyphsOnPage onPageWas{};
    // Its paragraphs and what stood beside its lines before the change.
    XQTextBefore textBefore{};
    // Where its text stood about the middle of its page or column by its
    // place alone (xqTLCentredByPlace): set again, it stands there again.
    bool centred = false;
    float centredMiddle = 0;
    // The links and markup annotations over its words then, which follow
    // the words once the import is done.
    std::vector<XQLinkWords> links{};
    // The characters those links covered then, each with its link, as the
    // styles read a character's link (the export read them so): where the
    // box's lines moved since, over or off the old rectangles, the
    // paragraphs' styles are still numbered as the export numbered them.
    std::vector<std::pair<const XQTextVisual*, SDF::Obj*>> linkedChars{};
    // Of those links, each whose run the import wrote anew from the run
    // the export marked as its: the characters of that run now.
    std::unordered_map<const SDF::Obj*, std::vector<const XQTextVisual*>> linkRunsNow{};
    // The glyphs of other boxes its text was drawn over then (page space):
    // only text it is drawn over anew is reported.
    std::vector<XQRect> drawnOver{};
    // Where its glyphs reached then (page space; all zero for none).
    XQRect inkWas{};
    // Where each of its lines reached then (page space): whole, as the
    // check of another box moved into it reads them, and parted around a
    // glyph far taller than its neighbours, as its own check reads them.
    std::vector<XQRect> inkLinesWas{};
    std::vector<XQRect> inkOwnLinesWas{};
    // How far its own lines printed over each other then: only lines run
    // into each other anew are reported.
    XQLinesOver linesOverWas{};
    // The form field widgets its text printed over then (page space): only
    // a field it prints over anew is reported.
    std::vector<XQRect> widgetsWas{};
    // The pictures and drawn figures its text printed over then: only one
    // it prints over anew is reported.
    std::vector<XQPictureOver> picturesWas{};
    // What the units' new text showed again in place of hidden text of the
    // box: named with the box's overset warning where it has one, so that
    // a unit gets one warning, else alone once the box is checked.
    std::vector<std::string> shownAgain{};
    // The glyphs of its shown lines then: a line the change moved under a
    // fill or picture painted over it (a table's white rule between rows),
    // or across a rule, is told.
    XQInkCover inkCover{};
    // Its place among all the boxes the import noted: the warnings of
    // boxes held page by page keep that order.
    uint64_t noted = 0;
    // Its text's scale then: a fit that sets the text smaller says so.
    double scaleWas = 1;
    // A unit of it was set as running text, or set over its old lines in a
    // scan's text layer: a box of units all set so is not held to its room.
    bool flowed = false;
    bool setInPlace = false;
    // It ends a run-on unit set smaller alike in all its parts down to the
    // least size and still too long: it grows into its room, but is not set
    // smaller again on its own.
    bool keepSize = false;
    // The list marks drawn apart beside its paragraphs' first lines then,
    // which stand at their items' first lines once the box is set.
    XQDrawnListLabels listLabels{};
    XQMarkPictures markPictures{};  // the pictures that mark its paragraphs
    // The clips and backdrops the file drew about runs of one of its lines
    // alone, which go where the import moves the line, and what went.
    XQLineClipsBefore lineClips{};
    XQLineClipsCarried carried{};
  };
  std::vector<TouchedBox> touched;
  // Each touched page's list marks set as text beside other boxes' items,
  // noted before the import first changed the page: they stand at their
  // items' first lines once the page's boxes are set.
  std::vector<XQTextListLabels> textListLabels;
  // The page text no box holds, by page, read when the import first
  // touches the page for the check of boxes drawn over other text (the
  // import never moves it).
  XQLooseTextByPage looseText;
  // The form field widgets shown on each touched page, by page, which a
  // box's text must not newly print over either.
  std::unordered_map<int32_t, std::vector<XQShownWidget>> widgets;
  // The pictures and drawn figures of each touched page, by page, read
  // once: the import never moves them.
  std::unordered_map<int32_t, std::vector<XQDisplayRect>> pictures;
};

// A context over the document: the output collected for output_path (or
// kept for the caller when empty), the markup template at template_path
// (empty: the built-in one), the byte-order mark written at once. Null
// when the template does not read, with the error in the record.
// With a stream, the output goes to the stream instead of the path.
xqTranslateContext* xqTranslateOpen(XQDoc* doc, const std::string& output_path, const std::string& template_path,
                                    bool require_field, std::ostream* stream = nullptr);
xqTranslateContext* xqTranslateBegin(XQDoc* doc, const std::string& output_path, const std::string& template_path,
                                     int ignored, bool require_field, std::ostream* stream = nullptr);
// Writes the output to the context's path (through a temporary file in its
// folder), or the rest of it to its stream, which is flushed and stays the
// caller's, and frees the context; 0 or the error code. Null is ignored.
int xqTranslateClose(xqTranslateContext* context);
void xqTranslateSetPageCallbacks(xqTranslateContext* context, const xqPageCallbacks& callbacks);
void xqTranslateSetKeepLigatures(xqTranslateContext* context, int flag);
void xqTranslateSetMarkedOnly(xqTranslateContext* context, int flag);
void xqTranslateSetAllChars(xqTranslateContext* context, int flag);
void xqTranslateSetPageRange(xqTranslateContext* context, int32_t first, int32_t last);
void xqTranslateSetPage(xqTranslateContext* context, int32_t page);
// Export only the story of the selection's text box (null: every story).
void xqTranslateSetStory(xqTranslateContext* context, const XQTextSelection* selection);
// The stream an import reads instead of its file (borrowed; null: the file).
void xqTranslateSetInput(xqTranslateContext* context, std::istream* input);
// The output collected so far (UTF-8), and emptying it.
const std::string* xqTranslateGetText(const xqTranslateContext* context);
void xqTranslateClearText(xqTranslateContext* context);
// Pages first..last without the document's start and end; 0 or the code.
int xqTranslateExportPages(xqTranslateContext* context, int32_t first, int32_t last);
// The font table of a template that has one ("1FONTS2", then each font's
// index in four hexadecimal digits, its name, "9F" and a blank); 0.
int xqTranslateWriteFontTable(xqTranslateContext* context);
// A markup text of the context's template expanded, as UTF-8; 0 or the code.
int xqTransExpandUTF8(xqTranslateContext* context, const std::u16string& markup, std::string* out);

// Writes the context's page range: the document start unless no_header,
// one unit per paragraph that holds text, the document end with
// write_footer. 0 or the error code.
int xqTranslateExport(xqTranslateContext* context, bool no_header, bool write_footer);

// Reads a translation (XLIFF, the story form or the plain-text form) from
// text and changes exactly the paragraphs whose targets differ from their
// sources. 0 or the error code. A story of the story form names its text
// box by "galley_ids" (a galley id; "h..." names none) or "galley_oids"
// ("page-object"): its paragraphs are looked for from that page on, and
// each paragraph's old links go before its own links come in. A first
// story naming neither becomes a new text box in the context's rectangle
// (10 without one or without a font); a later one fails with 15. With
// auto delete, the paragraphs of a story's box that it does not list as
// "P" go.
int xqTranslateImportRun(xqTranslateContext* context, const std::string& translation, const std::string& path);
// Characters the translation code has read into paragraphs since the
// program began: lets tests bound an import's work by count.
int64_t xqTranslateScannedChars();
// Test only, to reach what a small page cannot; never called by the
// program, and at 0 it changes nothing. The bound on glyph pairs the check
// of a box's lines running into each other compares (0 puts the usual one
// back).
void xqTranslateTestSetLinePairBound(int64_t pairs);
// The same from a file, or from the context's input stream when it has
// one (read from its start); 5 with the path for a file that does not
// open, 11 for a stream that does not read whole.
int xqTranslateImportFile(xqTranslateContext* context, const std::string& path);

// Expands [NAME] macros of a markup text from the values given, growing
// the buffer as needed up to 0x7FFFFF units (beyond: 1 "%d bytes
// required"). 0 or the error code.
int xqTransExpandMacros(const std::u16string& markup, const std::vector<std::pair<std::string, std::u16string>>& values,
                        std::u16string* out, size_t initial_units = 256);

// Lines of right-to-left text (Arabic, Hebrew) hold their characters as
// shown, left to right. The reading order of characters given as shown,
// line after line: order[k] is the index of the k-th character read. A
// line without right-to-left letters keeps its order; one with more of
// them than left-to-right letters reads as a right-to-left paragraph's.
std::vector<size_t> xqReadingOrder(const std::vector<std::pair<XQTextLine*, int>>& shown);
// The same for one line's text given as shown.
// `level` 1 reads it as a right-to-left paragraph's line, 0 as a
// left-to-right one's, -1 by its letters' count.
std::vector<size_t> xqReadingOrderOfUnits(const std::u16string& shown, int level = -1);
std::u16string xqReadingOrderText(const std::u16string& shown, int level = -1);
// Whether the line, holding no right-to-left letter itself, runs on from
// a line of its paragraph that holds some: Latin words that wrapped at a
// Hebrew paragraph's end read in that paragraph's direction.
bool xqTLRunsOnFromRightToLeft(const XQTextLine* line);
// Whether any of the characters is a right-to-left letter.
bool xqHasRightToLeft(const std::vector<std::pair<XQTextLine*, int>>& chars);

// A contents line (a title, a leader of dots, its page number at the end)
// whose title an edit makes longer or shorter keeps its leader and page
// number where they stood: the leader is given as many dots as fit between
// the new title and where the old leader ended, so that the page number
// stays on the line at its column. `chars`: the characters of one line,
// its text from `label` on; `text`: the text they are to read, its leader
// copied from theirs. The new title's width is told from the line's own
// glyphs where it holds the character, else from the font's advance. True,
// with the units of `text` its leader takes (from `leader_at`,
// `leader_units` of them) and the dots to stand there, when their number
// changes; false for a line that is no contents line. With `edit`, the
// text is the line's own but for its characters oldFrom..oldTo (of
// `chars`), which read as its units newFrom..newTo - 1: the new title is
// measured as the line shows the rest of it. With `typed` (the leader
// goes in as new text, as a translation's does), dots the page set apart
// by moves of the pen alone, which the text reads closed up, are given
// set apart by spaces, as many as fit at that pitch: typed closed, they
// were drawn so.
struct XQLeaderEdit {
  size_t oldFrom = 0, oldTo = 0, newFrom = 0, newTo = 0;
};
bool xqFitContentsLeader(const std::vector<std::pair<XQTextLine*, int>>& chars, size_t label, const std::u16string& text,
                         size_t* leader_at, size_t* leader_units, std::u16string* leader,
                         const XQLeaderEdit* edit = nullptr, bool typed = false);

// An XML comment's text with every "--" broken, so that no value ends the
// comment early.
std::string xqTransCommentSafe(const std::string& text);

}  // namespace kyv::Qestra

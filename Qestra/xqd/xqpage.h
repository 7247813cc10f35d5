#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <utility>
#include <unordered_map>
#include <vector>

#include "Qestra/global/WideChar.h"
#include "Qestra/xqd/xqd.h"

// Page contexts: the engine's working copy of one page, shared by its
// holders and owned by its document.
namespace kyv::SDF {
class Obj;
}
namespace kyv::PDF {
class Element;
}

namespace kyv::Qestra {

struct XQDoc;
struct XQPage;

XQPage* xqPageAlloc(XQDoc* doc);
// A context for a page dictionary of the document, boxes loaded; null with
// code 16 for a dictionary of another document.
XQPage* xqPageFromDict(XQDoc* doc, SDF::Obj* page_dict, int index);
// The page's context, held once more (made on first use); null with code 19
// for an index outside the document.
XQPage* xqDocGetPage(XQDoc* doc, int index);
// The page's dictionary as xqDocGetPage finds it, without making a context
// for a page that has none (a live one is settled, as holding it settles
// it); null for an index outside the document or a dictionary that would
// make no context.
SDF::Obj* xqDocGetPageDict(XQDoc* doc, int index);
XQPage* xqDocGetLivePage(XQDoc* doc, int index);
XQPage* xqPageHold(XQPage* page);
// Drops a holder. A page with uncommitted edits stays alive (held once) so
// that its edits last until the next save.
void xqPageRelease(XQPage* page);
// Whether its one holder letting go frees the page: nothing else holds it
// and no edit of it waits for a save.
bool xqPageReleaseFrees(const XQPage* page);
// Frees the context whatever its holders (the document's end).
void xqPageFree(XQPage* page);

XQDoc* xqPageGetDoc(const XQPage* page);
SDF::Obj* xqPageGetDict(const XQPage* page);
int xqPageGetIndex(const XQPage* page);
int xqPageGetUseCount(const XQPage* page);
// Set once the page's visuals have had their first full OID numbering.
bool xqPageIsNumbered(const XQPage* page);
// The distance between the default tab stops of the page's paragraphs
// (those with no stop of their own): the one its text was read set at
// (xqTLMarkDefaultStopGaps), else every half inch.
constexpr float kXQDefaultTabEvery = 36;
float xqPageDefaultTabEvery(const XQPage* page);
// The step the page's text was read set at, or 0 when none was.
float xqPageReadDefaultTabEvery(const XQPage* page);
void xqPageSetDefaultTabEvery(XQPage* page, float every);
void xqPageSetNumbered(XQPage* page, bool on);
// The page's own object numbers: each page of a document numbers its
// objects from 1, on from where its last reading left them, so that what
// an object is called (in warnings too) depends on its document and page
// alone, never on the pages or documents handled before. Without a page,
// the process-wide numbers (xqTakeObjectIds).
uint32_t xqPageNextObjectId(XQPage* page);
uint32_t xqPageTakeObjectIds(XQPage* page, uint32_t count);
// Those of a block taken the walk did not use, while none was taken since.
void xqPageGiveBackObjectIds(XQPage* page, uint32_t from, uint32_t end);

// "MediaBox", "CropBox", "BleedBox" or "TrimBox", inherited where the page
// tree gives it, normalised; 0 or the code reported.
int xqPageGetBox(XQPage* page, const char* name, XQRect* out);
XQRect xqPageGetMediaBox(const XQPage* page);
// The media box a turned page's display mapping hangs on: the media box,
// but the one the page had before it grew at its foot.
XQRect xqPageGetDisplayBox(const XQPage* page);
XQRect xqPageGetCropBox(const XQPage* page);
XQRect xqPageGetBleedBox(const XQPage* page, int* present);
XQRect xqPageGetTrimBox(const XQPage* page, int* present);
void xqPageWriteBox(XQPage* page, const char* name, const XQRect* rect);
int xqPageSetCropBox(XQPage* page, const XQRect* rect);
// Makes the page taller at its foot as shown: each of its boxes grows by
// the amount at its bottom, or on a turned page at the edge that is shown
// at the foot (right for 90, top for 180, left for 270). What stands on the
// page stays where it is, in content and in display space. 0, or 24 for an
// amount that is not finite and positive.
int xqPageExtendDown(XQPage* page, float amount);
// Reads the page's boxes again from its dictionary (after they were put
// back there).
int xqPageReloadBoxes(XQPage* page);

// 0, 90, 180 or 270.
int xqPageGetRotate(XQPage* page);
int xqPageGetQuadrant(const XQPage* page);
// Maps display space for a while as if the page were turned by `quadrant`
// quarters (0 to 3), its dictionary and boxes left as they are: a growth
// measures its push in the frame its text reads in. Gives the quadrant
// the mapping had.
int xqPageShowTurnedFor(XQPage* page, int quadrant);
// Multiples of 90 only (code 19 otherwise); stored from 0 to 359.
int xqPageSetRotate(XQPage* page, int degrees);

// The page's identifier: read from "QZOID", or drawn and stored there.
void xqPageGetOid(XQPage* page, char* buffer, size_t capacity);
int xqPageHasValidStructure(XQPage* page);
void xqPageSetValidStructure(XQPage* page, int flag);

void xqPageNextSerial(XQPage* page);
void xqPageClearChanges(XQPage* page);
int32_t xqPageGetChanges(const XQPage* page);
// The key's value in the page or its nearest ancestor that has it; the walk
// up "Parent" stops with code 12 at a cycle.
SDF::Obj* xqPageGetAttr(XQPage* page, const char* key);
SDF::Obj* xqPageGetResources(XQPage* page);

// A link annotation on the rectangle to the URL ("http://" put in front of
// a text holding neither "://" nor "mailto:"), with a thin black border
// when asked; 0 or the code reported.
int xqPageAddLink(XQPage* page, const XQRect* rect, const char* url, bool border);
std::string xqLinkURL(const char* url);
// Whether a link target taken from outside data (a fielded value, a
// translated file) may become a link annotation: a web or mail address
// only, as other schemes (scripts, local files) act on the reader's machine.
bool xqLinkTargetAllowed(const std::string& target);

// The page's text, its text objects read as combined runs
// (xqPageExportTextRuns).
int xqPageExportText(XQPage* page, ichar** out);

// Writes the page's edits back into its content; 0 or the code reported.
// A page that cannot be edited is never rewritten.
int xqPageCommit(XQPage* page);
// Calls draw(data) with the page showing its edits not yet written, and
// leaves the page as it found it: the edits are written into a copy of its
// dictionary, which is the page's for the call, and its records take back
// their numbers after, so that the edits wait for the save as before (an
// undo back to the page as read still leaves its content as read). *drawn
// is draw's answer. 0, or the commit's code, with nothing drawn. A page
// whose content was not read in full is never written: it is drawn as it
// stands, but one with objects hidden or shown since is not drawn, with
// code 14, as its drawing would show them as the file has them.
int xqPageDrawEdited(XQPage* page, int (*draw)(void* data), void* data, int* drawn);
// Objects the commits of this process read to find where Type 3 fonts
// without resources of their own are shown (a measure of that work).
uint64_t xqPageType3PlaceReads();

// ---- The page's visuals ----
struct XQVisual;
struct XQGroupVisual;
struct XQTextVisual;
struct yzvChain;
// Imports the page's content once: 0, or 1 when it could be read only in
// part (the page then keeps what was read and cannot be edited).
int xqPageLoadContent(XQPage* page);
// Whether the import reads the state of a TJ array's operator once for all
// its strings (the default) or again for each; the two give the same
// visuals, which a check compares. Set for the calling thread.
void xqPageImportSharesShowState(bool on);
// How the import reads the strings of a kerned TJ array: joined into one
// run that keeps each character's element (the default), each into a run
// of its own, or joined and parted again at the page's end as where a
// copy is drawn over them (a check that the parted runs are those read
// apart). Set for the calling thread.
enum class XQKernedJoin { kJoin, kApart, kJoinThenPart };
void xqPageImportJoinsKernedStrings(XQKernedJoin way);
// Whether a commit writes the characters of a galley's line that follow
// the one written before them under its state straight into that text's
// strings (the default), or each through the element writer as an element
// of its own: the two write the same bytes, which a check compares. Set
// for the calling thread; QESTRA_COMMIT_RUNS_AS_ELEMENTS=1 in the
// environment starts every thread with it off.
void xqPageCommitWritesRunsDirect(bool on);
// How many characters the calling thread's commits wrote that way so far.
uint64_t xqPageCommitCharsWrittenDirect();
// Appends a path visual for a path element, in page space; throws the
// common exception "Corrupted path data." when the element's numbers run
// out before its operators.
void xqPageAddPath(XQPage* page, const PDF::Element& element);
// The first top-level visual, importing the content first when needed.
XQVisual* xqPageFirstVisual(XQPage* page);
// Unlinks the visual and remembers the content it came from, so that the
// next commit drops it; code 14 on a page that cannot be edited.
int xqPageDeleteObject(XQPage* page, XQVisual* v);
// Takes back the deletion of a visual linked into the tree again (undo):
// the next commit keeps its content.
int xqPageUndeleteObject(XQPage* page, XQVisual* v);
XQVisual* xqPageHead(XQPage* page);
XQVisual* xqPageGetTail(XQPage* page);
void xqPageSetTail(XQPage* page, XQVisual* v);
yzvChain* xqPageGetObjectChain(XQPage* page);
bool xqPageIsLoaded(const XQPage* page);
void xqPageSetLoaded(XQPage* page, bool loaded, bool editable);
bool xqPageIsEditable(const XQPage* page);
const std::vector<int32_t>& xqPageDeletedElements(const XQPage* page);
// An object is being hidden (xqVisSetHidden says so itself): from then on
// commits look for hidden objects; until then they need not.
void xqVisNoteHidden();
// The content index of an object whose element a commit left out while it
// was hidden: shown again, it has no element, and the next commit writes it.
inline constexpr int32_t kXQLeftOutHidden = -2;
// The content elements of the page's hidden objects, those of the page's
// own content in `top` and those inside a form by form: a hidden object is
// left out of the content written from the page, as it is not drawn. In
// `write_again` the objects of the page's level the commit writes anew:
// those shown again since a commit left them out, and the glyphs sharing
// an element with a hidden glyph. A text box's line with a hidden glyph
// still drawn is marked changed, to be written without it.
void xqPageHiddenElements(XQPage* page, std::vector<int32_t>* top, std::map<XQVisual*, std::vector<int32_t>>* forms,
                          std::vector<XQVisual*>* write_again = nullptr);
// The page's content still draws a hidden object of its own level, or
// lacks one shown again since a commit left it out: a save commits it,
// whatever else changed.
bool xqPageHidingPending(XQPage* page);
// The content elements that draw decoration lines, each with the uid of
// the characters it underlines or strikes through: a galley written again
// replaces them. Null without a page.
std::vector<std::pair<int32_t, std::string>>* xqPageDecorationElements(XQPage* page);
// A copy the page drew over one of its text objects (a glyph drawn twice),
// which the glyph now stands for (xqTLMarkOverprinted): the copy leaves
// the page's objects, and its element goes from the content when the
// glyph's does, the glyph drawing it again wherever it is written. 1 when
// tied, 0 when not (a copy no longer on the page, either not the
// content's).
int xqPageTieOverprint(XQPage* page, const XQTextVisual* glyph, XQTextVisual* copy);
// The inline images (BI ... ID ... EI) of the page's own content, each by
// its element's number, with where it paints (page space, normalised) and
// whether it lets what lies under it show. They are no objects of the
// page, and the content draws them as the file has them: the checks of
// text set under what is painted after it, of the room below a growing
// box, and of what can move down the page to make room, find them here.
// Read with the page, renumbered at each commit; null without a page.
struct XQInlineImageMark {
  int32_t element;
  XQRect box;
  uint8_t seeThrough;
};
std::vector<XQInlineImageMark>* xqPageInlineImages(XQPage* page);
// The inline images of the forms the page's content draws, each by the
// form group it stands in (its visual's oid) and its element's number
// within that form's own content, with its matrix taken off the group's
// (the image's unit square goes to the page through it and then the
// group's matrix as it stands: a form moved takes its pictures along).
// Sorted by form, then element; read with the page, null without a page.
struct XQFormInlineImageMark {
  uint32_t form;
  int32_t element;
  float inForm[6];
  uint8_t seeThrough;
};
std::vector<XQFormInlineImageMark>* xqPageFormInlineImages(XQPage* page);
// Those of one form group, in paint order (empty for any other visual).
std::span<const XQFormInlineImageMark> xqPageFormInlineImagesOf(XQPage* page, const XQVisual* form);
// Where one of them paints now (page space, normalised): through its form
// group's matrix as it stands.
XQRect xqFormInlineImageBox(const XQFormInlineImageMark& mark, const XQVisual* form);
// What the page's own content paints through a soft mask (an ExtGState's
// "SMask"): one entry for each object of the page's level, and for each
// inline image and shading there (no objects: `visual` null). `mask` is
// the mask's dictionary; `at` the matrix in force when it was set (page
// space); `own` that matrix taken into the object's own space (through
// the inverse of an image's or a form's matrix as read: the mask's place
// under the object, which a move carries along). `shared` is set when
// anything else of the page's level paints through the same mask at the
// same place: moving one of them cannot take the mask along for the
// others. Read with the page; null without a page.
struct XQSoftMaskMark {
  const XQVisual* visual;
  SDF::Obj* mask;
  double at[6];
  double own[6];
  bool owned;  // `own` is set (the object's matrix has an inverse)
  bool shared;
};
std::vector<XQSoftMaskMark>* xqPageSoftMasks(XQPage* page);
// The shadings the page's content paints ("sh"), by element, each with
// the clip group innermost where it paints (a clipping path's or clipping
// text's) in its own level, its shading dictionary, and the form group
// whose content paints it (null for the page's own, numbered as the page's
// objects are). The page holds no object for a shading: it goes with that
// group when the group moves (the group's matrix against where its content
// was last written; in a form, against the form's). Read with the page,
// renumbered with its content or its form's copy; null without a page.
struct XQShadingMark {
  int32_t element;
  XQGroupVisual* group;
  SDF::Obj* shading;
  XQGroupVisual* form;
};
std::vector<XQShadingMark>* xqPageShadings(XQPage* page);
// The mark of an image or a form of the page's level painted through a
// mask nothing else uses, whose place under it is known: a move takes
// that mask along. Null otherwise.
const XQSoftMaskMark* xqPageOwnSoftMask(XQPage* page, const XQVisual* v);
// The form a text box's text is written back into when the box is written
// again: the one form whose content holds all of the file's characters of
// it, when it and every form around it can be written again. Null for a
// box of the page's own text, or of text from several levels, which the
// page's content writes.
struct XQGalley;
XQVisual* xqPageGalleyHomeForm(XQGalley* g);
// How the soft masks a text box's text is painted through (those set in
// its own level, which go with it) lie over the box as it stands: none,
// each covering all of its frame (refitted at another size, the box takes
// them along resized as its frame is), or one that covers part of it or
// cannot be read (it keeps its size). Reads the level's content.
enum : int { kXQBoxMaskNone = 0, kXQBoxMaskCovers = 1, kXQBoxMaskPart = 2 };
int xqPageBoxMaskFit(XQPage* page, XQGalley* g);
// The paragraph styles the engine's marks named as the page was read: by
// the character after a paragraph end mark (whose paragraph the style is),
// and by galley number for a galley's last paragraph. Cleared at each read.
struct XQParaStyleMarks {
  std::unordered_map<const XQTextVisual*, SDF::Obj*> byChar;
  std::unordered_map<int32_t, SDF::Obj*> lastByGalley;
};
XQParaStyleMarks* xqPageParaStyleMarks(XQPage* page);
// Whether the page's content holds the engine's text-attribute marks (read
// or written): a galley written again then starts each of its runs by
// ending the attributes a mark left behind at its old place.
bool xqPageHasTextAttribMarks(const XQPage* page);
// Work a commit leaves for the page's next use (run set) or for its end
// (run clear). A page that only its edits kept is used again through
// xqDocGetPage, xqPageHold, undo or a commit, each of which settles first.
using XQPageSettleFn = void (*)(XQPage* page, void* data, bool run);
void xqPageSetPendingSettle(XQPage* page, XQPageSettleFn fn, void* data);
void xqPageSettle(XQPage* page);
// Whether no caller holds the page, only the edits it keeps until saved.
bool xqPageOnlyHeld(const XQPage* page);
// The page's content as its last load parsed it, which the page's commit
// replays instead of parsing the content again (a reader's tape, typed
// where it is made and read); empty when there is none.
std::shared_ptr<void>* xqPageContentTape(XQPage* page);
// What the page's text tells of its words around hyphens, read when a
// reflow or an export first asks (typed in Qestra/xqd/xqhyphenwords);
// empty until then.
std::shared_ptr<void>* xqPageHyphenWords(XQPage* page);
// The kinds of the content's outermost elements and the engine's marks
// among them, as the page's last load or commit read them, from which a
// commit finds the brackets its removals leave empty (typed in
// Qestra/xqd/xqpage-tovalis); empty when there is none.
std::shared_ptr<void>* xqPageContentShape(XQPage* page);
// The save and the restore of the page's content around its outermost
// element `element` (the innermost pair holding it); false where the
// content's shape is not known whole as it now stands, or none holds it.
bool xqPageSaveAround(XQPage* page, int32_t element, int32_t* save, int32_t* restore);
// The drawings the page's content lays over its columns of vertical
// writing, with the glyphs about each, as the page was read for editing
// (typed in Qestra/xqd/xqtldecordetect); empty when there is none.
std::shared_ptr<void>* xqPageColumnMarks(XQPage* page);
// The copies the page draws over its text that no glyph stands for, as
// the page was taken in for editing (typed in Qestra/xqd/xqtlbold); empty
// when there are none.
std::shared_ptr<void>* xqPageUntiedCopies(XQPage* page);
// The pictures the page draws as renderings of its boxes' text (a title's
// shadow), as the page was taken in for editing (typed in
// Qestra/xqd/xqtlshadow); empty when there are none.
std::shared_ptr<void>* xqPageTextShadows(XQPage* page);
// The languages the page's marked content declares for its text, read
// from the content on first use after each load or writing of the page
// (typed in Qestra/xqd/xqpage-tovalis); empty until then.
std::shared_ptr<void>* xqPageMarkedLanguages(XQPage* page);
// The language (a value of xqFontLanguageOfTag) the page's content
// declares for a text object it drew: that of the innermost marked-content
// sequence around it that names a CJK language, by its own /Lang (given
// inline or named in the page's /Properties) or by its structure element's
// or that element's parents'. A form's text takes what stands around the
// form. 0 where none does, and for text the content did not draw.
int32_t xqTextMarkedLanguage(XQPage* page, const XQTextVisual* t);
// The one CJK language the page's marked content declares anywhere, for
// text that declares none; 0 for none, or for more than one.
int32_t xqPageDeclaredLanguage(XQPage* page);
// Whether the page's text shows bopomofo, which is written beside
// Traditional Chinese characters: a hint for Han characters of no declared
// language. Read once for each writing of the page.
bool xqPageShowsBopomofo(XQPage* page);
void xqPageSetTextAttribMarks(XQPage* page);
// The page's rule points, x and y of each, taken in pairs as segments that
// the galley layout reads and cancels: the page model stores them, the
// count is of points. Null (count 0) for no page or no points.
void xqPageSetRulePoints(XQPage* page, const float* xy, int count);
const float* xqPageRulePoints(XQPage* page, int* outCount);
// Fills the rule points, the first time only, with the page's drawn lines:
// every stroked subpath of one move and one straight line (hidden paths
// left out), in page space, at most 10,000 of them. Later calls keep the
// points as they are, cancellations included, as do points given by
// xqPageSetRulePoints. Returns the number of points.
int xqPageGatherRulePoints(XQPage* page);
// Point index becomes (-1,000,000, -1,000,000); an index outside the
// points does nothing.
void xqPageCancelRulePoint(XQPage* page, int index);
// The deleted visuals that stood for an element of the content, until the
// next commit.
const std::vector<XQVisual*>& xqPageDeletedVisuals(const XQPage* page);
// Child indices deleted from form groups, by group.
const std::map<XQVisual*, std::vector<int32_t>>& xqPageFormRemovals(const XQPage* page);
// Records a path, image or text object whose record was changed (or that
// is new): the next commit writes it from the record. Code 14 on a page
// that cannot be edited.
int xqPageMarkModified(XQPage* page, XQVisual* v);
// xqPageMarkModified of each of a moved line's characters but its control
// characters (`count` of them from `chars`, null ones passed over), on a
// page that a mark was just made on (settled, and editable): the page need
// not be asked again for each. The page's change count is the caller's to
// step, once for each character asked after (the number returned), with
// xqPageNextSerials, as xqPageMarkModified would. A character keeps where
// the page's marks hold it, so that one marked already is found without a
// search.
int32_t xqPageMarkCharsAgain(XQPage* page, XQTextVisual* const* chars, int count);
// xqPageNextSerial `steps` times over.
void xqPageNextSerials(XQPage* page, int32_t steps);
const std::vector<XQVisual*>& xqPageModified(const XQPage* page);
// The same as the page holds it: a mark taken back since the last sweep
// leaves a null in its place (xqPageModified sweeps them out first, and
// numbers the rest again). For a reader that passes over the nulls.
const std::vector<XQVisual*>& xqPageModifiedWithGaps(const XQPage* page);
// Forgets a record marked modified (an object an undo takes out again).
void xqPageUnmarkModified(XQPage* page, XQVisual* v);
// Whether the visual is marked modified.
bool xqPageIsModified(const XQPage* page, const XQVisual* v);
void xqPageSetLastElement(XQPage* page, int32_t index);
int32_t xqPageGetLastElement(const XQPage* page);
void xqPageClearDeleted(XQPage* page);
// What a commit would take out of the content and write again: the
// deletions and the records marked modified.
struct XQPageEditMarks {
  std::vector<int32_t> deleted;
  std::vector<XQVisual*> deletedVisuals;
  std::map<XQVisual*, std::vector<int32_t>> formRemoved;
  std::vector<XQVisual*> modified;
};
// A page an undo gave back as its content has it: a commit writes nothing
// for it until the next change.
void xqPageSetGivenBack(XQPage* page);
bool xqPageGivenBack(const XQPage* page);
// Whether a save would leave the page's content as it is, but for what
// was hidden or shown on it.
bool xqPageUnwritten(const XQPage* page);
// How many times the page's content was written again from its records.
uint32_t xqPageContentWrites(const XQPage* page);
void xqPageCountContentWrite(XQPage* page);
// Copies the page's marks, and puts marks in place of its own: an undo
// that gave back the content as the file has it leaves the marks the edit
// found, its redo those the undo found.
XQPageEditMarks xqPageCopyEditMarks(const XQPage* page);
void xqPagePutEditMarks(XQPage* page, const XQPageEditMarks& marks);
struct XQAnnotItem;
// The head of the page's annotation items (Qestra/xqd/xqannot).
XQAnnotItem** xqPageAnnotItemsSlot(XQPage* page);
// The page's galleys (text groups), newest first; null for no page.
std::vector<XQVisual*>* xqPageGalleyList(XQPage* page);

// ---- Whole-page queries (Qestra/xqd/xqpagequery) ----
// Imports the content once: 0, or the import's status.
int xqPageEnsureLoaded(XQPage* page);
// The first top-level visual, importing first; the import's status in
// `status` when given.
XQVisual* xqPageFirstObject(XQPage* page, int* status);
// The top-level visuals that are not hidden, of every kind or of one.
std::vector<XQVisual*> xqPageGetVisObjects(XQPage* page);
std::vector<XQVisual*> xqPageObjectsOfKind(XQPage* page, int kind);
// Whether a text visual draws a character above the space, looking into
// selection, clip and form groups; a text group counts as text.
bool xqPageHasText(XQPage* page);
// Whether the resources hold a "Para" dictionary with entries.
bool xqPageHasParaStyles(XQPage* page);
// The union of the boxes of the visible objects (into clip groups), within
// the crop box; false, and a zero rectangle, when nothing shows.
bool xqPageGetObjectsBounds(XQPage* page, XQRect* out);

// The page's change serial: 0 until an edit advanced it.
int32_t xqPageChangeSerial(const XQPage* page);
// The matrix turning page space about the media box's centre as the page
// is shown (quarter turns clockwise); the identity for an unturned page.
void xqPageGetRotationMatrix(XQPage* page, float matrix[6]);
// The union of the clip paths' boxes within the crop box, and of the
// stroked paths' boxes widened by half their line width; false, and a zero
// rectangle, when there is none.
bool xqPageGetClipBounds(XQPage* page, XQRect* out);
bool xqPageGetStrokeBounds(XQPage* page, XQRect* out);
// The page's galleys less those going on from a galley of another page.
std::vector<XQVisual*> xqPageGetGalleys(XQPage* page);
// The other pages the page's galleys go on into, each once.
std::vector<int> xqPageLinkedPages(XQPage* page);

// The named entry of a resource category ("Font", "XObject", ...) of the
// page's resources, or null.
SDF::Obj* xqPageFindResource(XQPage* page, const char* category, const char* name);

// Resizes the page: mode 0 scales the boxes about the media box's
// lower-left corner, and the selection's objects with them; mode 1 scales
// each box about its own centre; mode 2 makes the media box the rectangle.
// In modes 1 and 2 the bleed and trim boxes are clipped to the crop box.
// Flag 1 counts a change of the page. Code 19 for a scale outside 0.001 to
// 1,000, an unknown mode or mode 2 without a rectangle; nothing changes then.
struct XQSelect;
int xqPageResize(XQPage* page, XQSelect* selection, float sx, float sy, int mode, const XQRect* rect, int flags);

// Processes the page's galleys again, without counting a change: each
// galley's paragraphs (leading, alignment, indents), tabs when they are on,
// lists when they are on, then run-around. 0 or the first code.
int xqPageReflow(XQPage* page);

// Calls fn for every font dictionary of the page's resources (or its
// ancestors'), then of its forms, each once (xqWalkFontResources).
using XQPageFontFn = int (*)(SDF::Obj* font_dict, void* data);
int xqPageWalkResources(XQPage* page, XQPageFontFn fn, void* data);

// Links the object after the page's last top-level object.
void xqPageAppendObject(XQPage* page, XQVisual* v);
// Whether the pointer lies in what the page's object memory handed out.
bool xqPageOwnsPointer(XQPage* page, const void* pointer);

}  // namespace kyv::Qestra


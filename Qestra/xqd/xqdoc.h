#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Qestra/xqd/xqobj-tovalis.h"

// Engine documents: the engine's view of one PDF file, owning the library
// document, the page contexts and the document's small-record chain.
namespace kyv::PDF {
class PDFDoc;
class YzvFont;
}
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQDoc;
struct XQPage;
struct yzvChain;

// Length of the instance identifier, without its terminator.
constexpr int kXQInstanceIdLength = 19;

// A new document without a file, or null; initialises the engine when needed.
XQDoc* xqDocCreate();
// The engine document of the file, or null after a code 5 report.
XQDoc* xqDocOpen(const char* path);
// 1 when the file opens; 0 otherwise, with the error record cleared.
int xqDocCanOpen(const char* path);
void xqDocFree(XQDoc* doc);
// Where the page writer found the file's Type 3 fonts shown, kept for the
// document's life and freed before its library document (the writer knows
// the type; empty until it asks).
std::shared_ptr<void>& xqDocType3Places(XQDoc* doc);
// Commits edited pages and writes the file: 0, or 22 when writing fails
// (the file is then not written).
int xqDocSave(XQDoc* doc, const char* path);
// xqDocSave for a document that closes after it with no page used again
// (a batch run): a page written is read again for its numbers only when
// something takes it up again, even while its converted text boxes still
// hold it.
int xqDocSaveClosing(XQDoc* doc, const char* path);
// True inside xqDocSaveClosing.
bool xqDocSaveIsClosing(const XQDoc* doc);
// The marks the document's last written page held at its write: the room
// a page's table of marks starts with, where pages are edited alike.
size_t xqDocMarksHint(const XQDoc* doc);
void xqDocSetMarksHint(XQDoc* doc, size_t marks);
// For a batch that is done with a page before its closing save: writes the
// page's edits into its content now, as that save would, so that the page's
// model can go at once rather than wait for the save with every other page
// (a long document's models would all stay in memory). The save then writes
// the file with the page as written here. A document that waits on others
// keeps its pages for its save (1, nothing written); else 0 or the code.
// Until the save, the document's pages are neither inserted, removed nor
// moved: their dictionaries are looked up as they stood at the first write.
int xqDocCommitLeftPage(XQDoc* doc, XQPage* page);
// That lookup: the page's dictionary, or null when none is kept.
SDF::Obj* xqDocPinnedPageDict(const XQDoc* doc, int index);
// Every page written by a closing save takes its numbers now: for a
// document kept after all (its successor could not be opened).
void xqDocSettlePages(XQDoc* doc);

// The document's undo stacks (Qestra/xqd/xqselectundo).
struct XQDocUndo;
XQDocUndo*& xqDocUndoSlot(XQDoc* doc);
void xqDocUndoFree(XQDoc* doc);
// Drops the undo steps that hold the page, and the older ones, which can
// no longer be replayed in order without them: for a page whose edits were
// written into its content and which is let go, so that what comes after
// reads it from that content. False, dropping nothing, when an edit under
// way or an open bracket holds it.
bool xqDocUndoForgetPage(XQDoc* doc, const XQPage* page);
// The document's translation identifier and target language (Qestra/xqd/xqtag).
std::string* xqDocUidSlot(XQDoc* doc);
int32_t* xqDocTargetLangSlot(XQDoc* doc);
// The image files placed into the document (Qestra/xqd/xqimageplace).
std::vector<std::string>* xqDocImagePathSlot(XQDoc* doc);

PDF::PDFDoc* xqDocGetKyvDoc(XQDoc* doc);
yzvChain* xqDocGetChain(XQDoc* doc);
const char* xqDocGetInstanceId(const XQDoc* doc);
const char* xqDocGetPath(const XQDoc* doc);
SDF::Obj* xqDocGetRoot(XQDoc* doc);
// The catalog's "Pelmor" dictionary, made when missing.
SDF::Obj* xqDocGetEngineDict(XQDoc* doc);
// The catalog's "__QestraScratch" dictionary, made with "Count" 0 when
// missing; every commit removes it, so it is never saved.
SDF::Obj* xqDocGetScratch(XQDoc* doc);
SDF::Obj* xqDocGetInfo(XQDoc* doc);
bool xqDocIsPageDict(XQDoc* doc, SDF::Obj* dict);
int xqDocGetPageCount(XQDoc* doc);
// True when the file was damaged and the library rebuilt its object table
// on opening.
bool xqDocWasRepaired(XQDoc* doc);
// How many pages a repaired file says it has; -1 when it states no count.
int xqDocStatedPageCount(XQDoc* doc);
// How many of the document's pages were read from the file: those the
// library stands in for (a lost page of a repaired file) are not counted.
int xqDocReadPageCount(XQDoc* doc);
bool xqDocIsTagged(XQDoc* doc);
int xqDocNextStyleId(XQDoc* doc);
// The style identifier counter, and raising it (never lowering).
int xqDocGetStyleCounter(const XQDoc* doc);
void xqDocRaiseStyleCounter(XQDoc* doc, int value);
// Raises the counter to the "ID" of a galley record of the file; a record
// not yet read from the file is read when the counter is next asked for
// (or before a save), not now.
void xqDocRaiseStyleCounterFrom(XQDoc* doc, SDF::Obj* record);
void xqDocAddTempFile(XQDoc* doc, const char* path);
int xqDocLinkDoc(XQDoc* doc, XQDoc* other);
// Whether the galley code owns the text objects' galley fields; false for
// no document.
bool xqGalleyMode(const XQDoc* doc);
void xqSetGalleyMode(XQDoc* doc, bool on);
// The anonymous styles the engine derived: paragraph styles, or the others.
std::vector<SDF::Obj*>* xqDocStyleList(XQDoc* doc, bool paragraph);

// Visit flags of resource walks, keyed by object identifier.
void xqDocSetVisited(XQDoc* doc, XQObjId id, uint8_t flag);
uint8_t xqDocIsVisited(XQDoc* doc, XQObjId id);
void xqDocClearVisits(XQDoc* doc);

// The page-context slots (used by the page module).
XQPage* xqDocPageSlot(XQDoc* doc, int index);
void xqDocSetPageSlot(XQDoc* doc, int index, XQPage* page);

// Pointer tokens: the token text of a live record (made on first use), the
// record of a token text of this document, and forgetting a record that goes.
std::string xqDocPointerToken(XQDoc* doc, void* record);
void* xqDocPointerFromToken(XQDoc* doc, const char* token, size_t length);
void xqDocForgetPointer(XQDoc* doc, void* record);

// The document's own random generator (seeded from the system), for names
// the engine makes up.
uint64_t xqDocRandom(XQDoc* doc);

// Change marking: while suppressed, edits advance no page serial and do
// not mark the document modified. Returns the previous value.
uint8_t xqDocSuppressChanges(XQDoc* doc, uint8_t flag);
bool xqDocChangesSuppressed(const XQDoc* doc);
void xqDocMarkModified(XQDoc* doc);
bool xqDocIsModified(const XQDoc* doc);
// Galley ids: one more than the largest given or stored (the floor); 0
// with error 15 once the highest an id can hold was given.
int32_t xqDocNextGalleyId(XQDoc* doc, int32_t stored_floor);
void xqDocRaiseGalleyId(XQDoc* doc, int32_t id);
// Whether an id read back (from content or a record) raised the counter
// since the open: a run that read none gave each of its new galleys the
// next id after the stored highest, in the order they were made.
bool xqDocTookGalleyId(const XQDoc* doc);
// The last id given or raised to (0 before the first), nothing given.
int32_t xqDocLastGalleyId(const XQDoc* doc);
// The last column mark and "PStyle" number given (0 before the first).
uint32_t xqDocLastColumnMark(const XQDoc* doc);
int32_t xqDocLastParaStyleNumber(const XQDoc* doc);
// Whether xqDocCommitLeftPage wrote a page since the last save; noted for
// a document that takes pages another one wrote (the save then writes the
// engine's records, as for pages of its own).
bool xqDocCommittedEarly(const XQDoc* doc);
void xqDocNoteCommittedEarly(XQDoc* doc);
// What xqDocCommitLeftPage does with the pages a replace leaves, for a run
// over part of the pages whose results join others': as always (kWrite);
// the same, each call noted (kNote); or noted and not written (kHold: the
// page a call would write answers 1, as one that waits for the save, and
// keeps its model for the caller to write, its galleys' ids settled first).
enum class XQLeftPages : uint8_t { kWrite, kNote, kHold };
void xqDocSetLeftPages(XQDoc* doc, XQLeftPages how);
// The calls noted, in order: the page, the size of the document's object
// table before and after the call (the objects its reading and editing
// made stand before, those its writing made between) and the call's answer
// (-1: held).
struct XQLeftPageNote {
  XQPage* page = nullptr;
  uint32_t before = 0;
  uint32_t after = 0;
  int answer = 0;
};
const std::vector<XQLeftPageNote>* xqDocLeftPageNotes(const XQDoc* doc);
// The document-wide notes of xqDocShiftGalleyIds (the counter, kept ids,
// size notes, the category's scans); false when the ids would overflow.
bool xqDocShiftGalleyIdNotes(XQDoc* doc, int32_t above, int32_t shift);
// The galley ids of a page whose model is let go before anything reads it
// again (an export's page): its next conversion gives the galleys it makes
// these ids again, lowest first, so that an id handed out for the page
// still names its galley. Replaces what was kept for the page.
void xqDocKeepGalleyIds(XQDoc* doc, int32_t page, std::vector<int32_t> ids);
// The id of a new galley of the page: the next one kept for it, else a new
// one (xqDocNewGalleyId); 0 with error 15 when none is left.
int32_t xqDocGalleyIdForPage(XQDoc* doc, int32_t page);
// A conversion of the page begins again (rewind: its kept ids are given
// from the first once more) or is over (forget: what is left goes, so that
// a box made later takes an id of its own).
void xqDocRewindKeptGalleyIds(XQDoc* doc, int32_t page);
// A galley of the page read back with its id (the page was written before
// it went): that id is no longer given to another of its galleys.
void xqDocClaimKeptGalleyId(XQDoc* doc, int32_t page, int32_t id);
void xqDocForgetKeptGalleyIds(XQDoc* doc, int32_t page);
// What scans of the "Galley" category found so far: the array, how many of
// its entries were read and the highest id among them, so that a new id
// reads only the entries appended since. Forgotten wherever the category
// is made anew (the scratch dictionary, its styles, a save).
struct XQGalleyIdScan {
  SDF::Obj* array = nullptr;
  int scanned = 0;
  int32_t highest = 0;
};
XQGalleyIdScan* xqDocGalleyIdScan(XQDoc* doc);
// The entries of the "Galley" category by id (the last entry of each, its
// id's sign dropped), read as they are appended, so that a page's load
// looks its galleys up without reading the whole category for each: the
// records of a long document's pages grow with it. Forgotten with the scan;
// `whole` is false once an entry did not read.
struct XQGalleyRecordIndex {
  SDF::Obj* array = nullptr;
  int scanned = 0;
  bool whole = true;
  std::unordered_map<int64_t, int> last;
};
XQGalleyRecordIndex* xqDocGalleyRecordIndex(XQDoc* doc);
// Forgets the galley scan and the style store's content index with it.
void xqDocForgetGalleyIds(XQDoc* doc);
// Boxes whose text a fit set smaller for this session: the box's scale
// before (`from`) and after (`to`) the fit, by the galley's id. Kept in
// memory only: a saved file read again holds its text at the size it was
// saved at, its own. Noting a box already noted at `from` keeps the scale
// it had before the first of the fits.
void xqDocNoteSizeReduced(XQDoc* doc, int32_t galleyId, double from, double to);
// The scale the box had before a fit of this session set its text smaller,
// while it still stands at the scale that fit left (`now`); false, and the
// note forgotten, once anything else set it.
bool xqDocSizeReducedFrom(XQDoc* doc, int32_t galleyId, double now, double* from);
void xqDocForgetSizeReduced(XQDoc* doc, int32_t galleyId);
// Paragraphs as the page broke them when their boxes were made, by the
// number of characters they hold: their text, a digest of all they hold
// and their measure (`full`), the counted characters of each of their
// lines and the lines' lengths (xqtlinputbreaks.h).
struct XQInputBreakNote {
  std::vector<uint32_t> text;
  uint64_t full = 0;
  std::vector<int32_t> counts;
  std::vector<float> lengths;  // of each line, its first glyph to its last printing one's end
};
struct XQInputBreakNotes {
  std::unordered_map<int64_t, std::vector<XQInputBreakNote>> byCount;
  // The numbers of characters of the paragraphs noted at each place (their
  // box's sides and first baseline, as the digest reads them): a paragraph
  // at a place none was noted at is told without reading its characters.
  std::unordered_map<uint64_t, std::vector<int64_t>> countsAt;
};
// Null without a document.
XQInputBreakNotes* xqDocInputBreaks(XQDoc* doc);
// The notes of this session (sizes set smaller by a fit, the page's own
// line breaks) of `from` given to `to`, the same document opened again
// from the file a save of this session wrote (its boxes keep their ids).
void xqDocCarrySessionNotes(const XQDoc* from, XQDoc* to);
// Where each page's object numbers stand (xqPageTakeObjectIds): the next
// number of the page at an index, 1 for a page that numbered none. Carried
// by xqDocCarrySessionNotes, so that numbers given after a save that
// reopens the document are told apart from those given before it.
uint32_t xqDocPageObjectIdFloor(const XQDoc* doc, int32_t index);
void xqDocRaisePageObjectIdFloor(XQDoc* doc, int32_t index, uint32_t next);
void xqDocSetPageObjectIdFloor(XQDoc* doc, int32_t index, uint32_t next);
std::unordered_map<int32_t, uint32_t> xqDocPageObjectIdFloors(const XQDoc* doc);
// The style store's index of contents (xqrespage.h), made on first use;
// null without a document.
struct XQStyleIndex;
XQStyleIndex* xqDocStyleIndex(XQDoc* doc);
// Column marks: a per-document counter that starts above the largest mark
// stored by earlier runs, so that marks never collide.
uint32_t xqDocNextColumnMark(XQDoc* doc, uint32_t stored_floor);
// The paragraph-style counter advanced: the number of the next "PStyle" name.
int32_t xqDocNextParaStyleNumber(XQDoc* doc);

// Gives every page a "QZOID" now, so that ids exist before a save.
void xqDocStampPageIds(XQDoc* doc);
// "folder/stem(autosave).ext" beside the file, or in the private temporary
// folder when the file's folder cannot be written; "" for no path.
std::string xqDocAutosaveName(const char* path);


// ---- Pending documents ----
// Queues another document (once) whose pending work this one finishes
// before it is saved; true. A document freed leaves every queue.
bool xqDocQueueDoc(XQDoc* doc, XQDoc* other);
int xqDocQueueCount(const XQDoc* doc);
// Lets each queued document finish: the annotation references of its live
// pages' galleys are applied; the queue is emptied.
void xqDocProcessQueue(XQDoc* doc);
void xqDocDropFromQueues(XQDoc* doc);
bool xqDocGetPending(const XQDoc* doc);
// Returns the previous value.
bool xqDocSetPending(XQDoc* doc, bool on);

// A font name used now: added once, moved to the newest place when known.
int xqDocAddRecentlyAddedFontName(XQDoc* doc, const ichar* name);
// The names, oldest first.
std::vector<std::u16string> xqDocRecentlyAddedFontNames(const XQDoc* doc);
// Pushes an engine font onto the document's font chain (newest first).
void xqDocAddFont(XQDoc* doc, PDF::YzvFont* font);
// The page range edits are reported for; both negative: the last recorded
// change to the next one.
void xqDocSetEditRange(XQDoc* doc, int first, int last);
void xqDocGetEditRange(const XQDoc* doc, int* first, int* last);
// The visit entry of an object, its place in key order; inserted with flag
// 0 when asked, else -1 for one never visited.
int xqDocFindVisit(XQDoc* doc, uint32_t number, uint16_t generation, bool insert);
// -1: fonts keep no galley lists to search.
int xqDocFontOfGalley(XQDoc* doc, int galley_id);
// The page's place among the document's live pages, or -1.
int xqDocPageIndexOf(const XQDoc* doc, const XQPage* page);
// The index of the page whose dictionary is `dict` (by object number), or -1.
int xqDocPageNumberOfDict(XQDoc* doc, SDF::Obj* dict);
// What an edit left behind that its command must report (annotations that
// could not follow the words a move took away, hiding a commit could not
// write): noted where it happens, taken (and cleared) when the command ends.
void xqDocNoteLeftBehind(XQDoc* doc, const std::string& text);
std::string xqDocTakeLeftBehind(XQDoc* doc);
// After a page's export: tells the callback the page's index, sets each
// galley's "MarkForExport" back to 0 (a change of the page when one was
// set) and removes "TransAPIGalleyCnt". Nothing for a page without galleys.
using XQPageIndexFn = void (*)(int index, void* data);
void xqDocClearExportFlags(XQPage* page, XQPageIndexFn callback, void* data);

// The scratch dictionary's "Styles", made when missing as a copy of the
// model (without its "QZUID") or, without one, as a new dictionary.
SDF::Obj* xqDocGetStyles(XQDoc* doc, SDF::Obj* model);
// Calls the callback with "AnonDict", each anonymous paragraph style from
// the start index (from the first when past the end) and the argument; a
// non-zero answer stops the walk and the current error code is returned.
void xqDocSetAnonDictStart(XQDoc* doc, size_t start);
int xqDocEnumAnonDicts(XQDoc* doc, XQDictEnumProc callback, void* argument);


// What a replace over page ranges, each in a document of its own opened
// from one file, needs of the documents' objects.
// The size of the document's object table: objects numbered below it exist.
uint32_t xqDocObjectCount(XQDoc* doc);
// The object number of the page at `index` (from 0); 0 for a direct one.
uint32_t xqDocPageObjectNumber(XQDoc* doc, int index);
// Whether the file is encrypted, or its catalog holds `key`.
bool xqDocIsEncrypted(XQDoc* doc);
bool xqDocCatalogHas(XQDoc* doc, const char* key);
// Why the changes `doc` made past `pristine` (both opened from one file,
// the first `shared` objects the file's) are not its own pages' alone:
// a shared object other than the catalog and `pages` (sorted) changed, a
// new object of a kind the pages' writing does not make, the catalog
// changed beyond the galley records. Empty when they are the pages' alone.
std::string xqDocRangeChangesRefused(XQDoc* doc, XQDoc* pristine, uint32_t shared,
                                     const std::vector<uint32_t>& pages);
// Carries what `from` changed and made into `into` (both opened from one
// file of `shared` objects), the new objects numbered in `order`, and joins
// `from`'s galley records after `into`'s. Empty on success; otherwise why,
// `into` then no longer to be saved if anything was carried.
std::string xqDocCarryRangeChanges(XQDoc* into, XQDoc* from, uint32_t shared, const std::vector<uint32_t>& order);

}  // namespace kyv::Qestra

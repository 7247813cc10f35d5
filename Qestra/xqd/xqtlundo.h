#pragma once
#include <cstdint>
#include <memory>

#include "Qestra/xqd/xqtlreflow.h"

// Text-line undo records and galley snapshots as the text-line model
// calls them: each keeps the chain's state in the edit under way (see
// xqselectundo). Auto-fit fits the line's galley (xqtlautofit); table
// detection finds no tables yet.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQTextLine;
struct XQVisual;
struct XQPage;
struct XQTextVisual;

int xqTLRecordSnapShot(XQTextLine* line);
int xqTLUndoSaveGalley(XQVisual* galley);
int xqTLUndoSaveLineLink(XQTextLine* a, XQTextLine* b);
int xqTLAutoFit(XQTextLine* line);
// The table columns of the page (xqTLTableColumns): the number of galleys
// marked as column cells; 0 while the table-detection setting is off.
int xqDetectTables(XQPage* page);

// ---- Recorders by kind ----
// Every recorder keeps the state of what it names in the edit under way
// (or in a step of its own when none is), so that an undo puts it back and
// a redo makes the change again: the records of a kind are chain and
// visual captures here, which hold everything a kind's data would.
struct XQDoc;
struct XQTextSelection;

constexpr int kXQUndoKindDictionary = 0x8022;
// The general recorder. The object's visual is kept; kind 0x8022 keeps its
// dictionary entry by entry as well (a paragraph end's settings, which a
// capture of the characters does not hold). Success without a document,
// for a paragraph end or line break of kinds 0x800A and 0x800F, or while
// recording is suspended; 3 ("No Vis object array for xqTLUndoSave")
// without an object; 19 when the page is not alive.
int xqTLUndoSave(XQDoc* undo, XQVisual* object, const void* data, int count, int kind, int pageIndex);
int xqTLUndoSnapshotLine(XQTextLine* line);
int xqTLUndoSnapshotSelection(XQTextSelection* selection);
int xqTLUndoSaveSelection(XQTextSelection* selection);
int xqTLUndoSaveSelectionLine(XQTextSelection* selection);
// The paragraph's list settings with its lines, before its list changes.
int xqTLUndoSaveListType(XQTextLine* line, const char* oldType, int oldOrdinal);
int xqTLUndoSaveCharPos(int kind, XQTextLine* line, int index, XQVisual* object);
int xqTLUndoSaveLinePair(XQTextLine* line, XQTextLine* other);
// The dictionary's entries as they are now, put back by undoing the edit
// that records it (and made again by redoing): for an edit that changes a
// dictionary in place.
struct XQUndoAction;
std::unique_ptr<XQUndoAction> xqUndoDictEntries(SDF::Obj* dict);
// A text group (a galley) with the lines it holds, or any other visual.
int xqTLUndoSaveTextGroup(XQDoc* undo, XQVisual* object);

// A batch list entry: two values of a character before a change and the
// character (spacing: charSpacing and savedCharSpacing; horizontal scale:
// the scale, second value unused).
struct XQUndoTriple {
  int32_t first;
  int32_t second;
  XQTextVisual* c;
};
// The characters the entries name (each once, null ones passed over) kept
// with all their values in the edit under way, or in a step of their own:
// an undo puts back spacing (Triples) and horizontal scale (Triples2) with
// everything else the characters held. 0; 4 when they cannot be kept (no
// character has changed then); 24 for a negative count, entries missing or
// a character on no loaded page.
int xqTLUndoSaveTriples(XQDoc* undo, const XQUndoTriple* entries, int count);
int xqTLUndoSaveTriples2(XQDoc* undo, const XQUndoTriple* entries, int count);
// A character run before its glyphs change: its glyph list and glyph run
// with its font and box. The run is `page`'s when one is given, else it is
// looked for on the loaded pages. 0; 4; 24 when no loaded page holds it.
int xqTLUndoSaveGlyphs(XQDoc* undo, XQTextVisual* run, XQPage* page = nullptr);

}  // namespace kyv::Qestra

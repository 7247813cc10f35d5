#pragma once

// Text-line undo, reflow, auto-fit and table detection as the text-line
// model calls them before the editing layer exists: undo records nothing
// while undo is off, reflow and auto-fit leave the text as it is and
// answer 0, and a page has no tables.
namespace kyv::Qestra {

struct XQTextLine;
struct XQVisual;
struct XQPage;

int xqTLRecordSnapShot(XQTextLine* line);
int xqTLUndoSaveGalley(XQVisual* galley);
int xqTLUndoSaveLineLink(XQTextLine* a, XQTextLine* b);
int xqTLReflow(XQTextLine* line);
int xqTLAutoFit(XQTextLine* line);
// The number of tables found on the page: none yet.
int xqDetectTables(XQPage* page);

}  // namespace kyv::Qestra

#pragma once
#include "Qestra/xqd/xqtlreflow.h"

// Text-line undo records and galley snapshots as the text-line model
// calls them: each keeps the chain's state in the edit under way (see
// xqselectundo). Auto-fit fits the line's galley (xqtlautofit); table
// detection finds no tables yet.
namespace kyv::Qestra {

struct XQTextLine;
struct XQVisual;
struct XQPage;

int xqTLRecordSnapShot(XQTextLine* line);
int xqTLUndoSaveGalley(XQVisual* galley);
int xqTLUndoSaveLineLink(XQTextLine* a, XQTextLine* b);
int xqTLAutoFit(XQTextLine* line);
// The number of tables found on the page: none yet.
int xqDetectTables(XQPage* page);

}  // namespace kyv::Qestra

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
// The table columns of the page (xqTLTableColumns): the number of galleys
// marked as column cells; 0 while the table-detection setting is off.
int xqDetectTables(XQPage* page);

}  // namespace kyv::Qestra

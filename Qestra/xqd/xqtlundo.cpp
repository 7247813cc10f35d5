#include "Qestra/xqd/xqtlundo.h"

#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtltables.h"

namespace kyv::Qestra {

// The chain's state goes into the edit under way (or a bracket's step), so
// that an undo puts its lines and characters back.
int xqTLRecordSnapShot(XQTextLine* line) {
  if (!line) return 0;
  XQUndoEdit edit(xqPageGetDoc(line->page), "snapshot", true);
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  edit.Commit();
  return 0;
}

int xqTLUndoSaveGalley(XQVisual* galley) {
  XQGalley* g = xqTLGalleyOf(galley);
  return g && g->firstLine ? xqTLRecordSnapShot(g->firstLine) : 0;
}

int xqTLUndoSaveLineLink(XQTextLine* a, XQTextLine* b) { return xqTLRecordSnapShot(a ? a : b); }
int xqTLAutoFit(XQTextLine* line) { return xqTLAutoFitGalley(line); }
int xqDetectTables(XQPage* page) { return xqTLTableColumns(page); }

}  // namespace kyv::Qestra

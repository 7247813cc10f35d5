#include "Qestra/xqd/xqtlundo.h"

namespace kyv::Qestra {

int xqTLRecordSnapShot(XQTextLine*) { return 0; }
int xqTLUndoSaveGalley(XQVisual*) { return 0; }
int xqTLUndoSaveLineLink(XQTextLine*, XQTextLine*) { return 0; }
int xqTLAutoFit(XQTextLine*) { return 0; }
int xqDetectTables(XQPage*) { return 0; }

}  // namespace kyv::Qestra

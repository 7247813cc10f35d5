#pragma once
#include <cstdint>

namespace kyv::Qestra {

struct XQDoc;

// A fresh marked-content number for text that leaves its galley: the
// document's galley counter grows by one and its new value is returned. The
// counter first rises above every galley id the document stores, so the
// number is neither one handed out before nor one saved by an earlier run.
// 1 without a document.
int32_t xqDocNewGalleyId(XQDoc* doc);

}  // namespace kyv::Qestra

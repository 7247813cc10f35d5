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
// Category entries this thread's new ids have read (each entry once while
// the category only grows).
int64_t xqGalleyIdEntriesRead();

}  // namespace kyv::Qestra

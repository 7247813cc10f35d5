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
// The highest id the "Galley" category holds, read as xqDocNewGalleyId
// reads it but making nothing: the id before a fresh document's first.
int32_t xqDocStoredGalleyIdFloor(XQDoc* doc);
// Renumbers the galley ids above `above` (and their negatives) by `shift`
// wherever the document holds them: its pages' galleys, their links and
// characters, the pages' id arrays, the "Galley" category's records, the
// counter and the notes kept by id. Pages replaced apart in documents of
// their own take the ids one run over all of them gives: each range counts
// from the stored highest, and moves by what the ranges before it took.
// 0, or 15 (nothing moved) when an id would pass the highest.
int xqDocShiftGalleyIds(XQDoc* doc, int32_t above, int32_t shift);
// Category entries this thread's new ids have read (each entry once while
// the category only grows).
int64_t xqGalleyIdEntriesRead();

}  // namespace kyv::Qestra

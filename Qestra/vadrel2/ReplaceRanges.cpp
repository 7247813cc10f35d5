#include "Qestra/vadrel2/ReplaceRanges.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgalleyid.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqtldecorate.h"

namespace kyv::Qestra {

namespace {

constexpr int kMostThreads = 8;
// Fewer pages than this are not worth the documents a split opens.
constexpr int kLeastPages = 16;
// A range keeps the models of the pages it changed until all ranges are
// done: more pages than this to a range go in one run, a page at a time.
constexpr int kMostPagesToARange = 128;

// One page range replaced in a document of its own, opened from the file.
struct Range {
  int first = 0, last = -1;
  std::unique_ptr<GalleySession> session;
  int status = 0;
  // Why its changes cannot join the others' (empty: they can).
  std::string refused;
  int32_t found = 0, replaced = 0;
  size_t warnings = 0;
  // The galley ids it gave past the stored highest.
  int32_t ids = 0;
  // The objects it made, in the order one run over all pages makes them:
  // a page's reading and editing, then its writing.
  std::vector<uint32_t> order;
  uint32_t shared = 0;
  std::vector<uint32_t> pages;  // its pages' object numbers, sorted
  uint32_t column_mark = 0;
  int32_t para_style = 0;
  int style_counter = 0;
};

XQDoc* Engine(Range& r) { return r.session && r.session->doc ? r.session->doc->engine : nullptr; }
// The range replaced, its pages left unwritten (held) unless it is the
// first: the ids its galleys take depend on the ranges before it.
void Replace(Range& r, const std::string& pdf, const ReplacePair& pair, const ReplaceSettings& settings,
             int32_t stored_ids) {
  r.session = std::make_unique<GalleySession>();
  if ((r.status = r.session->Open(pdf))) return;
  XQDoc* e = Engine(r);
  if (!e || xqDocObjectCount(e) == 0) {
    r.refused = "no document";
    return;
  }
  r.shared = xqDocObjectCount(e);
  r.column_mark = xqDocLastColumnMark(e);
  r.para_style = xqDocLastParaStyleNumber(e);
  r.style_counter = xqDocGetStyleCounter(e);
  for (int i = r.first; i <= r.last; ++i) {
    if (const uint32_t n = xqDocPageObjectNumber(e, i)) r.pages.push_back(n);
  }
  std::sort(r.pages.begin(), r.pages.end());
  xqDocSetLeftPages(e, r.first == 0 ? XQLeftPages::kNote : XQLeftPages::kHold);
  std::unique_ptr<ichar, decltype(&std::free)> from(utf8toistrAlloc(pair.from.c_str()), &std::free);
  std::unique_ptr<ichar, decltype(&std::free)> to(utf8toistrAlloc(pair.to.c_str()), &std::free);
  YzvFind* find = from && to ? yzvFindCreate(r.session->doc, from.get(), pair.match_case, pair.whole_words) : nullptr;
  xqReplaceInfo* info = find ? xqReplaceInfoCreate() : nullptr;
  if (!info) {
    if (find) yzvFindFree(find);
    r.refused = "no search";
    return;
  }
  yzvFindSetWildcards(find, pair.wildcards);
  yzvFindSetRange(find, r.first, r.last);
  xqReplaceInfoSetText(info, to.get());
  info->reflowMode = settings.reflow_mode;
  info->force = settings.force;
  info->neverUndone = true;
  if (settings.fitting) info->fitting = new xqFitting(*settings.fitting);
  r.status = yzvReplaceAllClosing(find, info);
  r.found = yzvFindMatchCount(find);
  r.replaced = xqReplaceInfoChangeCount(info);
  r.warnings = info->warnings.size();
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  xqDocSetLeftPages(e, XQLeftPages::kWrite);
  if (r.status) return;
  if (xqDocTookGalleyId(e)) {
    r.refused = "galley ids read back";
    return;
  }
  const int32_t last_id = xqDocLastGalleyId(e);
  if (last_id != 0 && last_id <= stored_ids) {
    r.refused = "galley ids below the stored highest";
    return;
  }
  r.ids = last_id == 0 ? 0 : last_id - stored_ids;
}

// What the held pages' writing made goes where a single run makes it: after
// each page's reading and editing. Anything else made between or after the
// pages' leaving (a batch's end, a drawing following its columns) would be
// numbered apart from them: such a range refuses.
void Write(Range& r, int32_t stored_ids, int32_t shift) {
  XQDoc* e = Engine(r);
  const std::vector<XQLeftPageNote>* notes = xqDocLeftPageNotes(e);
  if (!e || !notes) {
    r.refused = "no document";
    return;
  }
  if (shift != 0) {
    if ((r.status = xqDocShiftGalleyIds(e, stored_ids, shift))) return;
    // The split-off parts' marks the page's model keeps.
    for (YZVPage* page : r.session->doc->pageMap) {
      if (!page) continue;
      for (auto& g : page->galleyPool) {
        if (g && g->markedContent > stored_ids) g->markedContent += shift;
      }
    }
  }
  std::set<XQPage*> held;
  uint32_t from = r.shared;
  struct Block {
    uint32_t begin, end;
    const XQLeftPageNote* held;
  };
  std::vector<Block> blocks;
  for (const XQLeftPageNote& n : *notes) {
    if (n.answer > 0 || n.before < from || n.after < n.before) {
      r.refused = "a page waits for the save";
      return;
    }
    blocks.push_back({from, n.before, nullptr});
    if (n.answer < 0) {
      if (!held.insert(n.page).second) {
        r.refused = "a page left twice";
        return;
      }
      blocks.push_back({0, 0, &n});
    } else {
      blocks.push_back({n.before, n.after, nullptr});
    }
    from = n.after;
  }
  if (xqDocObjectCount(e) != from) {
    r.refused = "objects made past the pages";
    return;
  }
  // A page edited and neither written nor held would be lost with the
  // range's document.
  for (int i = 0; i < xqDocGetPageCount(e); ++i) {
    XQPage* p = xqDocPageSlot(e, i);
    if (p && !(xqPageUnwritten(p) && !xqPageHidingPending(p)) && !held.count(p)) {
      r.refused = "a page left unwritten";
      return;
    }
  }
  for (Block& b : blocks) {
    if (!b.held) continue;
    b.begin = xqDocObjectCount(e);
    if ((r.status = xqDocCommitLeftPage(e, b.held->page))) {
      if (r.status == 1) {
        r.status = 0;
        r.refused = "a held page waits for the save";
      }
      return;
    }
    b.end = xqDocObjectCount(e);
  }
  const uint32_t before_marks = xqDocObjectCount(e);
  xqDocFollowColumnMarks(e);
  if (xqDocObjectCount(e) != before_marks) {
    r.refused = "drawings over columns made objects";
    return;
  }
  if (!xqDocTakeLeftBehind(e).empty()) {
    r.refused = "objects left behind";
    return;
  }
  for (const Block& b : blocks) {
    for (uint32_t n = b.begin; n < b.end; ++n) r.order.push_back(n);
  }
  xqDocFontsTakeReadMarks(e);
}

// A range that throws refuses: the single run meets the same and answers
// as it always does. Running out of memory is no answer of the file's.
template <typename Step>
void Guarded(Range& r, Step step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    if (r.refused.empty()) r.refused = "a range threw";
  }
}

// Whether the range's changes are its own pages' alone, as a single run
// over all pages would make them: nothing another range's pages read.
std::string Check(Range& r, XQDoc* pristine, bool first) {
  if (!r.refused.empty()) return r.refused;
  XQDoc* e = Engine(r);
  if (r.warnings) return "warnings";
  if (xqDocGetStyleCounter(e) != r.style_counter) return "style counter";
  if (!first && (xqDocLastColumnMark(e) != r.column_mark || xqDocLastParaStyleNumber(e) != r.para_style)) {
    return "column marks or paragraph styles numbered";
  }
  return xqDocRangeChangesRefused(e, pristine, r.shared, r.pages);
}

}  // namespace

int ReplaceTextInPdfRanges(const std::string& pdf, const std::string& out_pdf, const ReplacePair& pair,
                           const ReplaceSettings& settings, ReplaceCounts* counts, std::string* why) {
  auto refuse = [&](std::string text) {
    if (why) *why = std::move(text);
    return -1;
  };
  int threads = settings.threads;
  if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
  threads = std::min(threads, kMostThreads);
  if (threads < 2) return refuse("one thread");
  if (settings.first_page != 0 || settings.last_page != -1) return refuse("a page range");
  GalleySession pristine;
  if (pristine.Open(pdf)) return refuse("the file does not open");
  XQDoc* p = pristine.doc->engine;
  if (xqDocObjectCount(p) == 0) return refuse("no document");
  const int pages = xqDocGetPageCount(p);
  if (pages < kLeastPages) return refuse("few pages");
  if (xqDocIsEncrypted(p)) return refuse("encrypted");
  if (xqDocWasRepaired(p)) return refuse("repaired");
  if (!xqDocGetRoot(p) || xqDocCatalogHas(p, "Pelmor")) return refuse("records of earlier edits");
  const int32_t stored_ids = xqDocStoredGalleyIdFloor(p);
  threads = std::min(threads, pages);
  if (pages > threads * kMostPagesToARange) return refuse("too many pages to a range");
  std::vector<Range> ranges(static_cast<size_t>(threads));
  for (int k = 0; k < threads; ++k) {
    ranges[size_t(k)].first = pages * k / threads;
    ranges[size_t(k)].last = pages * (k + 1) / threads - 1;
  }
  const XQThreadSettings::Copy copy = XQThreadSettings::Current();
  tbb::task_arena arena(threads);
  arena.execute([&] {
    tbb::parallel_for(0, threads, [&](int k) {
      XQThreadSettings own(copy);
      Guarded(ranges[size_t(k)], [&] { Replace(ranges[size_t(k)], pdf, pair, settings, stored_ids); });
    });
  });
  std::vector<int32_t> shifts(size_t(threads), 0);
  for (int k = 0; k < threads; ++k) {
    const Range& r = ranges[size_t(k)];
    if (r.status) return refuse("a range failed");
    if (!r.refused.empty()) return refuse(r.refused);
    // Told before the pages are written, which a refusal makes no use of.
    if (r.warnings) return refuse("warnings");
    if (k + 1 < threads) {
      if (int64_t(shifts[size_t(k)]) + r.ids >= INT32_MAX - int64_t(stored_ids)) return refuse("galley ids overflow");
      shifts[size_t(k) + 1] = shifts[size_t(k)] + r.ids;
    }
  }
  arena.execute([&] {
    tbb::parallel_for(0, threads, [&](int k) {
      XQThreadSettings own(copy);
      Guarded(ranges[size_t(k)], [&] { Write(ranges[size_t(k)], stored_ids, shifts[size_t(k)]); });
    });
  });
  for (int k = 0; k < threads; ++k) {
    Range& r = ranges[size_t(k)];
    if (r.status) return refuse("a range failed");
    const std::string check = Check(r, p, k == 0);
    if (!check.empty()) return refuse(check);
  }
  // The ranges' changes join the first's, numbered in page order.
  Range& head = ranges[0];
  XQDoc* master = Engine(head);
  for (int k = 1; k < threads; ++k) {
    Range& r = ranges[size_t(k)];
    XQDoc* e = Engine(r);
    // Nothing of the first range's document was changed on a refusal; a
    // refusal part way leaves it changed: the single run starts afresh
    // either way.
    const std::string carried = xqDocCarryRangeChanges(master, e, head.shared, r.order);
    if (!carried.empty()) return refuse(carried);
    if (xqDocCommittedEarly(e)) xqDocNoteCommittedEarly(master);
    counts->found += r.found;
    counts->replaced += r.replaced;
  }
  counts->found += head.found;
  counts->replaced += head.replaced;
  int status = yzvSaveDocumentAs(head.session->doc, out_pdf, true);
  if (!status) {
    const std::string left_behind = xqDocTakeLeftBehind(master);
    if (!left_behind.empty()) counts->warnings.push_back(left_behind);
  }
  return status;
}

}  // namespace kyv::Qestra

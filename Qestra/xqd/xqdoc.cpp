/*
 * Keeps the state of one open PDF document: the library document, a slot for each page, the
 * counters that hand out ids, and the notes that galleys, styles and fonts share during a session.
 * Opening unlocks and registers the library document, sizes the page slots and reads the named
 * styles. Edits then draw ids from the counters, and a save finishes queued work, commits changed
 * pages, erases the scratch dictionary and writes the file. The last functions check and carry
 * changes between two copies of one document. Freeing follows a fixed order, because undo steps
 * and pages refer to what is released after them.
 */
#include "Qestra/xqd/xqdoc.h"

#include <sys/random.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "PDF/PDFDoc.h"
#include "Qestra/global/Chain.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/FileAccess.h"
#include "Qestra/global/Log.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgalleyid.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqrespage.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "SDF/CarryChanges.h"
#include "SDF/Indirect.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"
#include "SDF/SDFDoc.h"

namespace kyv::Qestra {

// Library objects reached through SDF::Obj pointers live in the library document, and other XQDoc
// pointers are borrowed: freeing this document does not free them. Once a library document is
// attached, the end goes through xqDocFree, not a plain delete, because several members need their
// own release calls in order.
struct XQDoc {
  std::unique_ptr<PDF::PDFDoc> library;
  uint8_t suppress_changes = 0;
  uint8_t modified = 0;
  int32_t next_galley_id = 0;   // 0 until the stored galley ids were seen
  bool galley_id_taken = false;  // an id read from the file's content raised the counter
  XQLeftPages left_pages = XQLeftPages::kWrite;  // see xqDocSetLeftPages
  std::vector<XQLeftPageNote> left_page_notes;
  uint32_t column_mark = 0;     // the last column mark given
  int32_t para_style_number = 0;  // the last "PStyle" number given
  std::string path;
  // Zero-filled with one byte to spare, so the drawn characters are followed by a terminator and
  // can be used as a C string.
  char instance_id[kXQInstanceIdLength + 1] = {};
  yzvChain* chain = nullptr;
  // xqDocFindVisit answers with a position in this map's key order, so the container has to stay
  // an ordered one.
  std::map<XQObjId, uint8_t> visits;
  // Indexed from 0, null while no page object is held. The library numbers pages from 1, hence the
  // i + 1 in the calls to GetPage.
  std::vector<XQPage*> pages;
  int page_count = 0;
  // The style identifier counter. The galley records of the file that were
  // not in memory at the open raise it when it is first asked for: reading
  // them all costs more than many a session does.
  mutable int style_id = 0;
  // A record is remembered by entry, number and generation together, since an object number can be
  // freed and given to another object before the record is read.
  struct UnreadRecord {
    SDF::Indirect* entry;
    uint32_t number;
    uint16_t generation;
  };
  mutable std::vector<UnreadRecord> unread_style_records;
  // Borrowed documents, one for each path. While this list is not empty, CommitLeftPage writes no
  // page early.
  std::vector<XQDoc*> linked;
  std::vector<std::string> temp_files;
  // Pointer tokens: counter to record and back.
  std::unordered_map<uint64_t, void*> token_records;
  // Mirrors token_records: a pair enters and leaves both maps together, through xqDocPointerToken
  // and xqDocForgetPointer.
  std::unordered_map<void*, uint64_t> record_tokens;
  // Only counts up, so the token of a forgotten record is not given to another one and simply
  // stops resolving.
  uint64_t next_token = 1;
  std::mt19937_64 random;
  std::unordered_map<int32_t, uint32_t> page_object_ids;  // see xqDocPageObjectIdFloor
  std::unique_ptr<XQDocFontState> fonts;
  std::unique_ptr<XQDocColourState> colours;
  std::shared_ptr<void> type3_places;
  // A raw pointer, released by xqDocUndoFree and not by the destructor.
  XQDocUndo* undo = nullptr;  // the undo and redo stacks, made on the first edit
  std::string uid;            // the document's identifier for translation jobs
  int32_t target_lang = 0;    // the language number of the translation target
  std::vector<std::string> image_paths;  // image files placed into the document
  bool galley_mode = false;
  bool closing_save = false;  // inside xqDocSaveClosing
  bool committed_early = false;  // pages written by xqDocCommitLeftPage since the last save
  uint32_t marks_hint = 0;       // see xqDocMarksHint
  // What moves of objects left behind (annotations that could not follow
  // their words), for the command that moved them to report.
  std::string left_behind;
  // The page dictionaries as they stood at the first of those writes, by
  // index: each write changes a page of the tree, after which the library
  // walks the whole tree again to find any page.
  std::vector<SDF::Obj*> pinned_pages;
  std::vector<SDF::Obj*> para_styles;   // anonymous paragraph styles, in derivation order
  std::vector<SDF::Obj*> other_styles;  // the other anonymous styles
  XQGalleyIdScan galley_ids;            // the "Galley" category as last scanned
  // Ids of galleys of pages let go, for the pages' next conversions.
  struct KeptGalleyIds {
    // Sorted and free of duplicates. The field next is the position of the first id not yet handed
    // out, so it equals ids.size() once all are used.
    std::vector<int32_t> ids;
    size_t next = 0;
  };
  std::unordered_map<int32_t, KeptGalleyIds> kept_galley_ids;
  XQGalleyRecordIndex galley_records;   // its entries by id
  std::unique_ptr<XQStyleIndex> style_index;  // the store's entries by content
  // Documents whose pending work this one finishes, and those whose queue
  // holds this one (so that neither outlives the other in a list).
  std::vector<XQDoc*> pending;
  // Kept in step with pending: if B stands in A's pending, A stands in B's queued_in.
  // xqDocDropFromQueues depends on this to find both sides.
  std::vector<XQDoc*> queued_in;
  bool pending_flag = false;
  // Font names added lately, oldest first, with their time of last use.
  std::vector<std::pair<std::u16string, int64_t>> recent_fonts;
  int16_t edit_first = 0, edit_last = 0;
  size_t anon_start = 0;  // where the enumeration of anonymous paragraph styles starts
  // Boxes a fit set smaller this session: their scales before and after,
  // by galley id.
  struct SizeReduced {
    // The scale before the first of a run of reductions; to is the scale after the last of them.
    double from = 1;
    double to = 1;
  };
  std::unordered_map<int32_t, SizeReduced> size_reduced;
  XQInputBreakNotes input_breaks;
};

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Bytes from the system's generator; the clock and an address only when it
// is not available, so that an identifier is still drawn.
void SystemRandom(void* out, size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = getrandom(bytes + done, size - done, 0);
    // getrandom may deliver fewer bytes than asked for, so the loop continues from where it
    // stopped. An error ends it and leaves the remaining bytes to the fallback.
    if (got <= 0) break;
    done += size_t(got);
  }
  if (done < size) {
    // The seed mixes std::random_device with the address of the buffer. Only the bytes still
    // missing are filled: with 3 of 8 delivered, positions 3 to 7 come from here.
    std::seed_seq seed{uint64_t(std::random_device{}()), uint64_t(reinterpret_cast<uintptr_t>(out))};
    std::mt19937_64 fallback(seed);
    for (; done < size; ++done) bytes[done] = static_cast<unsigned char>(fallback());
  }
}

}  // namespace

namespace {

// A record's "ID" raises the counter; a record that does not read counts
// for nothing: the engine drops these records after reading them, and one
// damaged record must not keep the whole document from opening.
void RaiseFromRecord(const XQDoc* doc, SDF::Obj* record) {
  try {
    const int value = xqDictGetInt(record, "ID", 0);
    if (value > doc->style_id) doc->style_id = value;
  } catch (const Common::Exception& e) {
    yzvTrace(__FILE__, __LINE__, __func__, "Unreadable galley record: %s", e.GetMessage());
  }
}

// Settles the records that xqDocRaiseStyleCounterFrom put aside. It works on a const document
// because the list and the counter are mutable; whoever reads or advances the counter calls it
// first.
void ReadUnreadRecords(const XQDoc* doc) {
  if (doc->unread_style_records.empty()) return;
  std::vector<XQDoc::UnreadRecord> records;
  // The list is emptied before any record is read, so each record is tried once, and a call made
  // again meanwhile finds nothing to do.
  records.swap(doc->unread_style_records);
  SDF::SDFDoc* library = doc->library ? doc->library->GetSDFDoc() : nullptr;
  for (const XQDoc::UnreadRecord& r : records) {
    // Only the entry that was in the file's table at the open is read.
    if (!library || library->GetObjOrNull(r.number) != r.entry || r.entry->IsFree() ||
        r.entry->GetGenNum() != r.generation) {
      yzvTrace(__FILE__, __LINE__, __func__, "Galley record %u gone before it was read", unsigned(r.number));
      continue;
    }
    RaiseFromRecord(doc, r.entry);
  }
}

}  // namespace

// Makes a document without a library document behind it; xqDocOpen attaches one. Returns null when
// the engine cannot start or memory runs out.
XQDoc* xqDocCreate() {
  if (xqdInit() != 0) return nullptr;
  auto* doc = new (std::nothrow) XQDoc;
  if (!doc) {
    YZV_REPORT(4, "XQDoc");
    return nullptr;
  }
  unsigned char random[kXQInstanceIdLength];
  SystemRandom(random, sizeof(random));
  for (int i = 0; i < kXQInstanceIdLength; ++i) {
    // The terminator of kAlphabet is left out of the range, which leaves 62 characters. A random
    // byte of 130 gives 130 % 62 = 6, the letter G.
    doc->instance_id[i] = kAlphabet[random[i] % (sizeof(kAlphabet) - 1)];
  }
  uint64_t seed = 0;
  SystemRandom(&seed, sizeof(seed));
  doc->random.seed(seed);
  doc->chain = yzvChainBlockCreate(65536);
  if (!doc->chain) {
    // A plain delete is enough here: nothing is registered yet and no page, font or library
    // document hangs on the object.
    delete doc;
    return nullptr;
  }
  return doc;
}

// Returns a document the caller ends with xqDocFree, or null with error 5 reported. Every failure
// after creation leaves the try block by an exception, so there is a single clean-up path below.
XQDoc* xqDocOpen(const char* path) {
  if (!path) return nullptr;
  XQDoc* doc = xqDocCreate();
  if (!doc) return nullptr;
  std::string message;
  try {
    doc->library = std::make_unique<PDF::PDFDoc>(path);
    // A save without a field changed writes the form's appearances and
    // its NeedAppearances as read; only widgets without any are drawn.
    doc->library->KeepFieldAppearancesAtUnlock();
    // False means the document needs a password. A null or empty engine password is not even
    // tried.
    if (!doc->library->InitSecurityHandler()) {
      // The engine's open password, when one is set; a document that stays
      // locked cannot be read, so it does not open.
      const ichar* password = xqGetPassword();
      const bool unlocked =
          password && *password &&
          doc->library->InitStdSecurityHandler(UString(password));
      // Caught by the handlers of this same function, which turn it into the reported message and
      // free the half-opened document.
      if (!unlocked) KYV_THROW("security handler", "A password is needed to open the document");
    }
    doc->path = path;
    xqdRegisterDoc(doc, doc->library->GetSDFDoc());
    doc->page_count = doc->library->GetPageCount();
    if (doc->page_count < 0) doc->page_count = 0;
    // The slots are sized once the page count is known; xqDocPageSlot and xqDocSetPageSlot check
    // their index against this size.
    doc->pages.assign(size_t(doc->page_count), nullptr);
    xqDocReadNamedStyles(doc);
    xqSetUpdateModDate(1);
    return doc;
  } catch (const Common::Exception& e) {
    message = std::string(e.GetMessage()) + ": " + path;
  } catch (const std::bad_alloc&) {
    message = "Out of memory";
  } catch (...) {
    message = "Unknown exception";
  }
  // The document goes before the report is made, which is why the message was built as a separate
  // string from the path argument.
  xqDocFree(doc);
  YZV_REPORT(5, "%s", message.c_str());
  return nullptr;
}

// Performs a complete open and close, so it costs as much as opening. The error of a failed
// attempt is cleared, since a refusal is an ordinary answer here.
int xqDocCanOpen(const char* path) {
  XQDoc* doc = xqDocOpen(path);
  if (!doc) {
    yzvErrorClear();
    return 0;
  }
  xqDocFree(doc);
  return 1;
}

// Ends the document and what it holds; null is accepted. The queues are left first, so that no
// other document keeps a pointer to this one, and the library document goes last, after the pages,
// fonts and listeners that refer to it.
void xqDocFree(XQDoc* doc) {
  if (!doc) return;
  xqDocDropFromQueues(doc);
  // Undo steps hold pages: they go before the pages do.
  xqDocUndoFree(doc);
  // Pages first, whatever their holders: the document's end ends them.
  for (XQPage*& page : doc->pages) {
    if (page) xqPageFree(page);
    // The slot is emptied at once, so that code running while later pages are freed does not find
    // a page that is gone.
    page = nullptr;
  }
  xqDocColoursFree(doc);
  xqDocFontsFree(doc);
  for (const std::string& file : doc->temp_files) {
    if (yzvFileExists(file.c_str())) std::remove(file.c_str());
  }
  if (doc->chain) yzvChainFreeAll(doc->chain, __FILE__, __LINE__);
  xqdUnregisterDoc(doc);
  // The Type 3 places listen to the library document's changes.
  doc->type3_places.reset();
  doc->library.reset();  // the library document closes last
  delete doc;
}

// Runs an ordinary save with a flag raised that page code can ask for through xqDocSaveIsClosing.
// The status is that of xqDocSave.
int xqDocSaveClosing(XQDoc* doc, const char* path) {
  if (!doc) return 0;
  doc->closing_save = true;
  const int status = xqDocSave(doc, path);
  doc->closing_save = false;
  return status;
}

bool xqDocSaveIsClosing(const XQDoc* doc) { return doc && doc->closing_save; }

size_t xqDocMarksHint(const XQDoc* doc) { return doc ? doc->marks_hint : 0; }

void xqDocSetMarksHint(XQDoc* doc, size_t marks) {
  // The field holds 32 bits, so a larger count is cut to UINT32_MAX and does not wrap round to a
  // small one.
  if (doc) doc->marks_hint = uint32_t(std::min<size_t>(marks, UINT32_MAX));
}

// Gives the dictionary pinned by CommitLeftPage. Null means that nothing is pinned, the index is
// out of range, or the page could not be read when the list was made.
SDF::Obj* xqDocPinnedPageDict(const XQDoc* doc, int index) {
  if (!doc || index < 0 || size_t(index) >= doc->pinned_pages.size()) return nullptr;
  return doc->pinned_pages[size_t(index)];
}

namespace {

uint32_t ObjectCount(XQDoc* doc) {
  SDF::SDFDoc* objects = doc->library ? doc->library->GetSDFDoc() : nullptr;
  return objects ? objects->XRefSize() : 0;
}

// Declared ahead because xqDocCommitLeftPage stands before the definition.
int CommitLeftPage(XQDoc* doc, XQPage* page);

}  // namespace

// Handles a page the session has left, according to left_pages. With kWrite it is committed
// without a note; with kHold a page that could be written is only noted; otherwise it is committed
// and noted with the object counts before and after.
int xqDocCommitLeftPage(XQDoc* doc, XQPage* page) {
  if (!doc || !page || xqPageGetDoc(page) != doc) return 0;
  if (doc->left_pages == XQLeftPages::kWrite) return CommitLeftPage(doc, page);
  XQLeftPageNote note{page, ObjectCount(doc), 0, 0};
  // The same conditions under which CommitLeftPage goes on to commit. The two must be changed
  // together, or pages would be held that would not have been written, or the reverse.
  const bool writes = doc->pending.empty() && doc->queued_in.empty() && doc->linked.empty() &&
                      !(xqPageUnwritten(page) && !xqPageHidingPending(page));
  if (doc->left_pages == XQLeftPages::kHold && writes) {
    // Equal counts say that no objects were added, and the answer -1 marks the page as held back.
    // The caller gets 1, the same value as for a page that cannot be written early.
    note.after = note.before;
    note.answer = -1;
    doc->left_page_notes.push_back(note);
    return 1;
  }
  note.answer = CommitLeftPage(doc, page);
  // Counted again after the commit, so before and after enclose the object numbers it added. With
  // 500 before and 507 after, the new ones are 500 to 506.
  note.after = ObjectCount(doc);
  doc->left_page_notes.push_back(note);
  return note.answer;
}

namespace {

// Commits one page ahead of the save. Returns 1 without touching it while other documents are
// queued or linked, 0 when there is nothing to write, otherwise the status of the commit, with 22
// for an exception.
int CommitLeftPage(XQDoc* doc, XQPage* page) {
  if (!doc->pending.empty() || !doc->queued_in.empty() || !doc->linked.empty()) return 1;
  if (xqPageUnwritten(page) && !xqPageHidingPending(page)) return 0;
  // Pinned once, before the first commit changes the page tree. Later calls find the list filled
  // and leave it alone until xqDocSave clears it.
  if (doc->pinned_pages.empty() && doc->library) {
    std::vector<SDF::Obj*> dicts;
    for (int i = 0; i < doc->page_count; ++i) {
      SDF::Obj* dict = nullptr;
      try {
        dict = doc->library->GetPage(i + 1).GetSDFObj();
      } catch (const std::bad_alloc&) {
        throw;
      } catch (...) {
        dict = nullptr;
      }
      // A page that could not be read still gets its null entry; leaving it out would shift the
      // index of every page behind it.
      dicts.push_back(dict);
    }
    // The list is built aside and moved in whole, so running out of memory halfway leaves
    // pinned_pages empty and the next call starts afresh.
    doc->pinned_pages = std::move(dicts);
  }
  // The settings the save's own commits run under.
  const int32_t mod_date = xqGetUpdateModDate();
  xqSetUpdateModDate(1);
  const int32_t inject_mode = xqGetInjectMode();
  xqSetInjectMode(0);
  const bool flag_edits = xqSetFlagEdits(0);
  // Makes xqDocSaveIsClosing answer true while the page commits. It is cleared on the
  // out-of-memory path as well, or a later ordinary save would be taken for a closing one.
  doc->closing_save = true;
  int status = 0;
  try {
    status = xqPageCommit(page);
  } catch (const std::bad_alloc&) {
    doc->closing_save = false;
    throw;
  } catch (...) {
    status = 22;
  }
  doc->closing_save = false;
  xqSetFlagEdits(flag_edits ? 1 : 0);
  xqSetInjectMode(inject_mode);
  xqSetUpdateModDate(mod_date);
  if (status == 22) YZV_REPORT(22, "%s", "");
  // Tells xqDocSave that the file has changes although the page itself may no longer count as
  // unsaved; without it the named styles and the date would be left out.
  if (status == 0) doc->committed_early = true;
  return status;
}

}  // namespace

void xqDocSettlePages(XQDoc* doc) {
  for (int i = 0; doc && i < xqDocGetPageCount(doc); ++i) xqPageSettle(xqDocPageSlot(doc, i));
}

// Commits the pages, updates the catalog and writes the whole file. Returns 0 on success, 22 when
// it cannot be written, or the status of the first page that failed to commit. Running out of
// memory is passed on as an exception.
int xqDocSave(XQDoc* doc, const char* path) {
  if (!doc || !path) return 0;
  if (!doc->library) {
    YZV_REPORT(22, "No document to save");
    return 22;
  }
  // The save drops what nothing refers to, these records among them: the
  // counter takes their ids while they can still be read.
  ReadUnreadRecords(doc);
  const int32_t mod_date = xqGetUpdateModDate();
  xqSetUpdateModDate(1);
  const int32_t inject_mode = xqGetInjectMode();
  xqSetInjectMode(0);
  int status = 0;
  std::string why;  // of a file that could not be written
  // Documents this one waits on finish their work before it is written.
  xqDocProcessQueue(doc);
  try {
    const bool flag_edits = xqSetFlagEdits(0);
    bool committed = false;
    for (XQPage* page : doc->pages) {
      // Hiding and showing are no edit of the page's own (the flag is the
      // object's): the page is asked whether its content agrees with them.
      if (!page || (xqPageUnwritten(page) && !xqPageHidingPending(page))) continue;
      status = xqPageCommit(page);
      // The first failure ends the loop, and since the write below asks for status 0, no file is
      // written from partly committed pages.
      if (status != 0) break;
      committed = true;
    }
    xqSetFlagEdits(flag_edits ? 1 : 0);
    // The engine's records go into the catalog's "Pelmor" with the edits
    // they belong to; a save without edits leaves the catalog as it was.
    if (status == 0 && (committed || doc->committed_early)) {
      // The catalog records and the date are written under the caller's own setting, which the
      // commits above had overridden; afterwards the save's setting returns until the end.
      xqSetUpdateModDate(mod_date);
      xqDocWriteNamedStyles(doc);
      xqDocUpdateModDate(doc);
      xqSetUpdateModDate(1);
    }
    if (SDF::Obj* root = xqDocGetRoot(doc)) {
      // The scratch dictionary is working data and does not go into the file. What was cached from
      // its entries has to be forgotten with it, since those objects are no longer in the catalog.
      if (root->FindObj("__QestraScratch")) root->Erase("__QestraScratch");
      xqDocForgetGalleyIds(doc);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    status = 22;
  }
  if (status == 0) {
    try {
      // What nothing refers to (deleted or replaced content) stays out of
      // the file, but not out of memory: the engine's records (faces a
      // change left, undo states) still point at such objects, and an undo
      // after the save brings them back.
      // Fonts the engine only read are written as the file had them.
      xqDocFontsTakeReadMarks(doc);
      try {
        doc->library->GetSDFDoc()->Save(
            UString(path), SDF::SDFDoc::e_remove_unreferenced | SDF::SDFDoc::e_keep_unreferenced_in_memory,
            nullptr, "%PDF-1.7");
      } catch (const Common::Exception& e) {
        xqDocFontsPutBackReadMarks(doc);
        // The file and the system's reason, without the library's report
        // of where it gave up.
        const std::string message = e.GetMessage();
        // A message that contains "out.pdf: No space left" for the path "out.pdf" is cut down to
        // "No space left". Without the path in it, the whole message is kept.
        const std::string named = std::string(path) + ": ";
        const size_t at = message.find(named);
        why = at != std::string::npos ? message.substr(at + named.size()) : message;
        throw;
      } catch (...) {
        xqDocFontsPutBackReadMarks(doc);
        throw;
      }
      xqDocFontsPutBackReadMarks(doc);
      // Taken over only after a successful write, so a failed save under another name leaves the
      // document with its former path.
      doc->path = path;
      doc->committed_early = false;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      status = 22;
    }
  }
  if (status == 22) {
    // An error that is already recorded with a text is kept, because it names the cause more
    // closely. The general report is made when the write gave a reason or nothing useful is
    // recorded.
    if (!why.empty() || yzvErrorGet() == 0 || !*yzvErrorMessage())
      YZV_REPORT(22, "Unable to write '%s': %s", path, why.empty() ? "the document could not be written" : why.c_str());
  }
  xqSetInjectMode(inject_mode);
  xqSetUpdateModDate(mod_date);
  doc->visits.clear();
  // Cleared whatever the outcome. CommitLeftPage pins the pages again at the next early write, as
  // they stand then.
  doc->pinned_pages.clear();
  return status;
}

PDF::PDFDoc* xqDocGetKyvDoc(XQDoc* doc) { return doc ? doc->library.get() : nullptr; }
yzvChain* xqDocGetChain(XQDoc* doc) { return doc ? doc->chain : nullptr; }
const char* xqDocGetInstanceId(const XQDoc* doc) { return doc ? doc->instance_id : ""; }
// Points into doc->path, which a successful xqDocSave assigns anew: copy the text if it must
// outlast a save.
const char* xqDocGetPath(const XQDoc* doc) { return doc ? doc->path.c_str() : ""; }

// A root that is not a dictionary is treated as missing, so callers have one null check to make.
SDF::Obj* xqDocGetRoot(XQDoc* doc) {
  if (!doc || !doc->library) return nullptr;
  SDF::Obj* root = doc->library->GetRoot();
  return root && root->IsDict() ? root : nullptr;
}

// Creates "Pelmor" in the catalog when it is absent, or replaces an entry that is no dictionary.
// Code that only wants to look must search the root itself, as xqDocSetEditRange does.
SDF::Obj* xqDocGetEngineDict(XQDoc* doc) {
  SDF::Obj* root = xqDocGetRoot(doc);
  if (!root) return nullptr;
  SDF::Obj* found = root->FindObj("Pelmor");
  if (found && found->IsDict()) return found;
  return root->PutDict("Pelmor");
}

// Gives the catalog's working dictionary and makes it when needed, for instance after a save has
// erased it. Pointers into it therefore do not outlast a save.
SDF::Obj* xqDocGetScratch(XQDoc* doc) {
  SDF::Obj* root = xqDocGetRoot(doc);
  if (!root) return nullptr;
  // Asked for every galley id and style: the key's name is the cached one,
  // not made and freed at each call.
  SDF::Obj* found = xqDictFind(root, "__QestraScratch");
  if (found && found->IsDict()) return found;
  SDF::Obj* scratch = root->PutDict("__QestraScratch");
  scratch->PutNumber("Count", 0);
  // The caches described entries of a dictionary that is no longer the current one.
  xqDocForgetGalleyIds(doc);
  return scratch;
}

XQGalleyIdScan* xqDocGalleyIdScan(XQDoc* doc) { return doc ? &doc->galley_ids : nullptr; }
XQGalleyRecordIndex* xqDocGalleyRecordIndex(XQDoc* doc) { return doc ? &doc->galley_records : nullptr; }
// Made on first use. The pointer holds until xqDocForgetGalleyIds drops the index, so ask again
// after anything that may have done so.
XQStyleIndex* xqDocStyleIndex(XQDoc* doc) {
  if (!doc) return nullptr;
  if (!doc->style_index) doc->style_index = std::make_unique<XQStyleIndex>();
  return doc->style_index.get();
}
// Resets the scan, the record index and the style index together. Needed whenever the scratch
// dictionary or its "Styles" is made, replaced or erased.
void xqDocForgetGalleyIds(XQDoc* doc) {
  if (!doc) return;
  doc->galley_ids = XQGalleyIdScan{};
  doc->galley_records = XQGalleyRecordIndex{};
  doc->style_index.reset();
}

namespace {
// Scales read from a galley's dictionary are rounded as numbers there are.
constexpr double kSameScale = 1e-4;
}  // namespace

// Remembers that a fit made a box smaller. Scales that are not finite, a result of zero or less,
// and a change that does not shrink are ignored.
void xqDocNoteSizeReduced(XQDoc* doc, int32_t galleyId, double from, double to) {
  if (!doc || !std::isfinite(from) || !std::isfinite(to) || !(to > 0) || !(to < from)) return;
  auto at = doc->size_reduced.find(galleyId);
  // A reduction that starts where the last one ended extends it: 1.0 to 0.9 and then 0.9 to 0.8 is
  // kept as 1.0 to 0.8. One that starts elsewhere, say at 0.95, replaces the note.
  if (at != doc->size_reduced.end() && std::fabs(at->second.to - from) < kSameScale) {
    at->second.to = to;
    return;
  }
  doc->size_reduced[galleyId] = XQDoc::SizeReduced{from, to};
}

// Answers with the scale the box had before its reductions, as long as its present scale is still
// the one the fit left. The from argument may be null when only the answer matters.
bool xqDocSizeReducedFrom(XQDoc* doc, int32_t galleyId, double now, double* from) {
  if (!doc) return false;
  auto at = doc->size_reduced.find(galleyId);
  if (at == doc->size_reduced.end()) return false;
  // Something else has set the scale since, so the note is dropped for good; returning to the old
  // scale later does not bring it back.
  if (std::fabs(at->second.to - now) >= kSameScale) {
    doc->size_reduced.erase(at);
    return false;
  }
  if (from) *from = at->second.from;
  return true;
}

void xqDocForgetSizeReduced(XQDoc* doc, int32_t galleyId) {
  if (doc) doc->size_reduced.erase(galleyId);
}

XQInputBreakNotes* xqDocInputBreaks(XQDoc* doc) {
  return doc ? &doc->input_breaks : nullptr;
}

// Hands the session's notes to a document that replaces this one. They are keyed by galley id and
// page index, so they only fit when both documents number these alike. Existing notes in the
// target are overwritten.
void xqDocCarrySessionNotes(const XQDoc* from, XQDoc* to) {
  if (!from || !to || from == to) return;
  to->size_reduced = from->size_reduced;
  // The file read again holds the paragraphs as the edits left them; those
  // set back later find the breaks the page first gave them.
  to->input_breaks = from->input_breaks;
  to->page_object_ids = from->page_object_ids;
}

// The lowest object id still free for a page. It starts at 1 for a page without an entry and for a
// null document.
uint32_t xqDocPageObjectIdFloor(const XQDoc* doc, int32_t index) {
  if (!doc) return 1;
  const auto it = doc->page_object_ids.find(index);
  return it == doc->page_object_ids.end() ? 1 : it->second;
}

// Moves the floor upwards only: with 8 stored, a call with 5 leaves 8 and a call with 12 stores
// 12.
void xqDocRaisePageObjectIdFloor(XQDoc* doc, int32_t index, uint32_t next) {
  if (!doc) return;
  uint32_t& at = doc->page_object_ids.try_emplace(index, 1).first->second;
  at = std::max(at, next);
}

// Unlike the raising call, this one can lower the floor, though not below 1.
void xqDocSetPageObjectIdFloor(XQDoc* doc, int32_t index, uint32_t next) {
  if (doc) doc->page_object_ids[index] = std::max<uint32_t>(1, next);
}

std::unordered_map<int32_t, uint32_t> xqDocPageObjectIdFloors(const XQDoc* doc) {
  return doc ? doc->page_object_ids : std::unordered_map<int32_t, uint32_t>{};
}

SDF::Obj* xqDocGetInfo(XQDoc* doc) {
  if (!doc || !doc->library) return nullptr;
  SDF::Obj* trailer = doc->library->GetTrailer();
  SDF::Obj* info = trailer ? trailer->FindObj("Info") : nullptr;
  return info && info->IsDict() ? info : nullptr;
}

bool xqDocIsPageDict(XQDoc*, SDF::Obj* dict) {
  return dict && dict->IsDict() && xqObjNameIs(dict->FindObj("Type"), "Page");
}

int xqDocGetPageCount(XQDoc* doc) {
  if (!doc || !doc->library) return 0;
  return doc->page_count;
}

bool xqDocWasRepaired(XQDoc* doc) {
  return doc && doc->library && doc->library->GetSDFDoc()->HasRepairedXRef();
}

// The count the file itself states, asked for only when its cross-reference table had to be
// repaired; -1 otherwise. The library is present whenever xqDocWasRepaired answers true.
int xqDocStatedPageCount(XQDoc* doc) {
  return xqDocWasRepaired(doc) ? doc->library->GetSDFDoc()->GetStatedPageCount() : -1;
}

// Counts the pages that can really be found. A dummy page or one whose lookup throws is left out,
// so the result may be lower than xqDocGetPageCount.
int xqDocReadPageCount(XQDoc* doc) {
  if (!doc || !doc->library) return 0;
  int read = 0;
  for (int i = 0; i < doc->page_count; ++i) {
    try {
      SDF::Obj* page = doc->library->GetPage(i + 1).GetSDFObj();
      if (page && page->IsDict() && !page->IsDummyPage()) ++read;
    } catch (const Common::Exception&) {
      // A page that cannot be found was not read.
    }
  }
  return read;
}

// Finds the zero-based index of a page by comparing object ids, which takes a walk over the pages.
// The answer is -1 for a dictionary with id 0, beyond the first 100000 pages, or as soon as a page
// cannot be read.
int xqDocPageNumberOfDict(XQDoc* doc, SDF::Obj* dict) {
  const XQObjId id = xqObjGetId(dict);
  if (!doc || !doc->library || id == 0) return -1;
  for (int i = 0; i < doc->page_count && i < 100000; ++i) {
    try {
      if (xqObjGetId(doc->library->GetPage(i + 1).GetSDFObj()) == id) return i;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (...) {
      return -1;
    }
  }
  return -1;
}

void xqDocNoteLeftBehind(XQDoc* doc, const std::string& text) {
  if (!doc || text.empty()) return;
  // The same annotations named by two moves of one command are named once.
  if (doc->left_behind.find(text) != std::string::npos) return;
  doc->left_behind += (doc->left_behind.empty() ? "" : "; ") + text;
}

// Hands over the text and leaves the note empty, so the same remark is not reported by the next
// command as well.
std::string xqDocTakeLeftBehind(XQDoc* doc) { return doc ? std::exchange(doc->left_behind, std::string()) : std::string(); }

bool xqDocIsTagged(XQDoc* doc) {
  SDF::Obj* mark_info = xqDictGetDict(xqDocGetRoot(doc), "MarkInfo");
  return xqDictGetBool(mark_info, "Marked", false);
}

// Stored records are read first, so that a new id does not repeat one of theirs: with the counter
// at 5 and an unread record holding 12, the answer is 13.
int xqDocNextStyleId(XQDoc* doc) {
  if (!doc) return 0;
  ReadUnreadRecords(doc);
  return ++doc->style_id;
}
int xqDocGetStyleCounter(const XQDoc* doc) {
  if (!doc) return 0;
  ReadUnreadRecords(doc);
  return doc->style_id;
}
void xqDocRaiseStyleCounter(XQDoc* doc, int value) {
  if (doc && value > doc->style_id) doc->style_id = value;
}
// Called with a galley record met in the file. One not yet loaded is only noted by its table
// entry, which does not parse it; one in memory, or a direct object, raises the counter right
// away.
void xqDocRaiseStyleCounterFrom(XQDoc* doc, SDF::Obj* record) {
  if (!doc || !record) return;
  if (record->IsIndirect() && !record->IsLoaded()) {
    auto* entry = static_cast<SDF::Indirect*>(record);
    doc->unread_style_records.push_back({entry, entry->GetObjNum(), entry->GetGenNum()});
    return;
  }
  RaiseFromRecord(doc, record);
}

void xqDocAddTempFile(XQDoc* doc, const char* path) {
  // Added at the front, so xqDocFree removes the newest file first.
  if (doc && path && *path) doc->temp_files.insert(doc->temp_files.begin(), path);
}

// Documents are told apart by path, so a second handle on the same file is not added.
int xqDocLinkDoc(XQDoc* doc, XQDoc* other) {
  if (!doc || !other) return 0;
  for (XQDoc* linked : doc->linked) {
    if (linked->path == other->path) return 0;
  }
  doc->linked.push_back(other);
  return 0;
}

void xqDocSetVisited(XQDoc* doc, XQObjId id, uint8_t flag) {
  if (doc) doc->visits[id] = flag;
}
uint8_t xqDocIsVisited(XQDoc* doc, XQObjId id) {
  if (!doc) return 0;
  auto found = doc->visits.find(id);
  return found == doc->visits.end() ? 0 : found->second;
}
void xqDocClearVisits(XQDoc* doc) {
  if (doc) doc->visits.clear();
}

// Reads the slot without loading anything: null means either an index out of range or a page that
// is not held at present.
XQPage* xqDocPageSlot(XQDoc* doc, int index) {
  if (!doc || index < 0 || size_t(index) >= doc->pages.size()) return nullptr;
  return doc->pages[size_t(index)];
}
void xqDocSetPageSlot(XQDoc* doc, int index, XQPage* page) {
  if (!doc || index < 0 || size_t(index) >= doc->pages.size()) return;
  doc->pages[size_t(index)] = page;
}

// Gives a record a text name that stays the same until xqDocForgetPointer: the document's instance
// id followed by a hexadecimal counter. The address itself is not part of the text.
std::string xqDocPointerToken(XQDoc* doc, void* record) {
  if (!doc || !record) return std::string();
  uint64_t token;
  auto known = doc->record_tokens.find(record);
  if (known != doc->record_tokens.end()) {
    token = known->second;
  } else {
    token = doc->next_token++;
    doc->record_tokens[record] = token;
    doc->token_records[token] = record;
  }
  // Room for the id, the 16 hexadecimal digits a 64-bit counter can need, and the terminator.
  char text[kXQInstanceIdLength + 20];
  std::snprintf(text, sizeof(text), "%s%llx", doc->instance_id, static_cast<unsigned long long>(token));
  return text;
}

// Reverses xqDocPointerToken. The value is only looked up in the map and not used as an address,
// so a token from another document or of a forgotten record gives null. The text needs no
// terminator, as its length is passed.
void* xqDocPointerFromToken(XQDoc* doc, const char* token, size_t length) {
  if (!doc || !token || length <= size_t(kXQInstanceIdLength) || length > size_t(kXQInstanceIdLength) + 16) {
    return nullptr;
  }
  if (std::memcmp(token, doc->instance_id, kXQInstanceIdLength) != 0) return nullptr;
  uint64_t value = 0;
  // Only lower-case digits are accepted, as %llx writes them. "1a" gives 1 * 16 + 10 = 26, and the
  // length check above limits this to 16 digits, which fill 64 bits without overflow.
  for (size_t i = kXQInstanceIdLength; i < length; ++i) {
    const char c = token[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return nullptr;
    }
    value = value * 16 + uint64_t(digit);
  }
  auto found = doc->token_records.find(value);
  return found == doc->token_records.end() ? nullptr : found->second;
}

// To be called before a record is freed. Otherwise a new record at the same address would inherit
// the old token, and the old token would lead to freed memory.
void xqDocForgetPointer(XQDoc* doc, void* record) {
  if (!doc) return;
  auto known = doc->record_tokens.find(record);
  if (known == doc->record_tokens.end()) return;
  doc->token_records.erase(known->second);
  doc->record_tokens.erase(known);
}

uint64_t xqDocRandom(XQDoc* doc) { return doc ? doc->random() : 0; }

}  // namespace kyv::Qestra

namespace kyv::Qestra {

// Returns a reference to the slot itself, so the document must not be null, unlike with the
// pointer-returning slots below.
XQDocUndo*& xqDocUndoSlot(XQDoc* doc) { return doc->undo; }
std::string* xqDocUidSlot(XQDoc* doc) { return doc ? &doc->uid : nullptr; }
int32_t* xqDocTargetLangSlot(XQDoc* doc) { return doc ? &doc->target_lang : nullptr; }
std::vector<std::string>* xqDocImagePathSlot(XQDoc* doc) { return doc ? &doc->image_paths : nullptr; }

// Made on first use, so asking for it changes the document. The pointer stays valid until
// xqDocFontStateRelease, after which the next call starts with an empty state.
XQDocFontState* xqDocFontState(XQDoc* doc) {
  if (!doc) return nullptr;
  if (!doc->fonts) doc->fonts = std::make_unique<XQDocFontState>();
  return doc->fonts.get();
}

void xqDocFontStateRelease(XQDoc* doc) {
  if (doc) doc->fonts.reset();
}

XQDocColourState* xqDocColourState(XQDoc* doc) {
  if (!doc) return nullptr;
  if (!doc->colours) doc->colours = std::make_unique<XQDocColourState>();
  return doc->colours.get();
}

void xqDocColourStateRelease(XQDoc* doc) {
  if (doc) doc->colours.reset();
}

// The holder may set any type here, since a shared_ptr<void> remembers the deleter of what it was
// given. The document must not be null.
std::shared_ptr<void>& xqDocType3Places(XQDoc* doc) { return doc->type3_places; }

// Returns the previous value so that a caller can put it back, which lets nested sections suppress
// changes without ending an outer one.
uint8_t xqDocSuppressChanges(XQDoc* doc, uint8_t flag) {
  if (!doc) return 0;
  const uint8_t old = doc->suppress_changes;
  doc->suppress_changes = flag ? 1 : 0;
  return old;
}
bool xqDocChangesSuppressed(const XQDoc* doc) { return doc && doc->suppress_changes; }
void xqDocMarkModified(XQDoc* doc) {
  // A change made while suppression is on is not made up for later: the flag stays as it was when
  // suppression ends.
  if (doc && !doc->suppress_changes) doc->modified = 1;
}
bool xqDocIsModified(const XQDoc* doc) { return doc && doc->modified; }

// Gives the next id above both the counter and the highest stored one: a counter at 12 with a
// stored floor of 40 gives 41. The answer 0 means that no id is left and must not be used for a
// galley.
int32_t xqDocNextGalleyId(XQDoc* doc, int32_t stored_floor) {
  if (!doc) return 1;
  if (doc->next_galley_id <= stored_floor) doc->next_galley_id = stored_floor;
  // Chains and deletions find a galley by its id: once the highest is
  // given, a new galley fails rather than sharing it (or wrapping round).
  if (doc->next_galley_id == INT32_MAX) {
    YZV_REPORT(15, "No galley ids left: the document already holds the highest");
    return 0;
  }
  return ++doc->next_galley_id;
}
// Takes note of an id found in the file. The flag is set even when the id is not above the
// counter, since it records that file content supplied an id at all. Zero and negative ids are
// ignored.
void xqDocRaiseGalleyId(XQDoc* doc, int32_t id) {
  if (!doc || id <= 0) return;
  doc->galley_id_taken = true;
  if (id > doc->next_galley_id) doc->next_galley_id = id;
}
int32_t xqDocLastGalleyId(const XQDoc* doc) { return doc ? doc->next_galley_id : 0; }
uint32_t xqDocLastColumnMark(const XQDoc* doc) { return doc ? doc->column_mark : 0; }
int32_t xqDocLastParaStyleNumber(const XQDoc* doc) { return doc ? doc->para_style_number : 0; }
bool xqDocCommittedEarly(const XQDoc* doc) { return doc && doc->committed_early; }
void xqDocNoteCommittedEarly(XQDoc* doc) {
  if (doc) doc->committed_early = true;
}
bool xqDocTookGalleyId(const XQDoc* doc) { return doc && doc->galley_id_taken; }

void xqDocSetLeftPages(XQDoc* doc, XQLeftPages how) {
  if (doc) doc->left_pages = how;
}
const std::vector<XQLeftPageNote>* xqDocLeftPageNotes(const XQDoc* doc) {
  return doc ? &doc->left_page_notes : nullptr;
}

// Makes room in the id range: ids beyond the limit in either direction move away from zero by
// shift. With above 100 and shift 50, 120 becomes 170, -120 becomes -170 and 100 stays. False
// means the arguments are negative or the counter would run out, and then nothing has been
// changed.
bool xqDocShiftGalleyIdNotes(XQDoc* doc, int32_t above, int32_t shift) {
  if (!doc || above < 0 || shift < 0) return false;
  if (shift == 0) return true;
  if (doc->next_galley_id > above) {
    // Added in 64 bits because the sum itself could overflow: 2147483600 plus 50 is beyond the
    // limit and is refused. This check comes before any note is altered.
    if (int64_t(doc->next_galley_id) + shift >= INT32_MAX) return false;
    doc->next_galley_id += shift;
  }
  // A number that would pass the highest (a damaged one) links nothing.
  auto moved = [&](int32_t id) {
    // Compared with INT32_MAX - shift so that the test does not overflow either; an id beyond it
    // becomes 0.
    if (id > above) return id <= INT32_MAX - shift ? id + shift : 0;
    if (id < -above) return id >= -INT32_MAX + shift ? id - shift : 0;
    return id;
  };
  for (auto& [page, kept] : doc->kept_galley_ids) {
    for (int32_t& id : kept.ids) id = moved(id);
  }
  // Filled as a new map, because the ids are its keys: moving them in place could overwrite an
  // entry that has not been moved yet.
  std::unordered_map<int32_t, XQDoc::SizeReduced> reduced;
  for (const auto& [id, note] : doc->size_reduced) reduced[moved(id)] = note;
  doc->size_reduced = std::move(reduced);
  // The category's entries change their ids: what was read of them goes.
  doc->galley_ids = XQGalleyIdScan{};
  doc->galley_records = XQGalleyRecordIndex{};
  return true;
}

// Stores the ids a page's galleys had, so that its next conversion gives them out again from the
// lowest up. The ids 9, 4, 9 are kept as 4, 9. An empty list removes what was kept.
void xqDocKeepGalleyIds(XQDoc* doc, int32_t page, std::vector<int32_t> ids) {
  if (!doc) return;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (ids.empty()) {
    doc->kept_galley_ids.erase(page);
    return;
  }
  doc->kept_galley_ids[page] = XQDoc::KeptGalleyIds{std::move(ids), 0};
}

// Uses up the kept ids of the page first and then draws new ones. With 4 and 9 kept, three calls
// give 4, 9 and a fresh id.
int32_t xqDocGalleyIdForPage(XQDoc* doc, int32_t page) {
  if (doc) {
    auto it = doc->kept_galley_ids.find(page);
    if (it != doc->kept_galley_ids.end() && it->second.next < it->second.ids.size()) {
      return it->second.ids[it->second.next++];
    }
  }
  return xqDocNewGalleyId(doc);
}

// Lets a conversion that starts over receive the same ids in the same order. Ids removed by
// xqDocClaimKeptGalleyId stay removed.
void xqDocRewindKeptGalleyIds(XQDoc* doc, int32_t page) {
  if (!doc) return;
  auto it = doc->kept_galley_ids.find(page);
  if (it != doc->kept_galley_ids.end()) it->second.next = 0;
}

// Takes an id out of the kept ones because a galley already uses it; the sign is ignored, so -7
// claims 7. Without this the id could be handed to a second galley.
void xqDocClaimKeptGalleyId(XQDoc* doc, int32_t page, int32_t id) {
  if (!doc) return;
  auto it = doc->kept_galley_ids.find(page);
  if (it == doc->kept_galley_ids.end()) return;
  std::vector<int32_t>& ids = it->second.ids;
  const auto at = std::find(ids.begin(), ids.end(), id < 0 ? -id : id);
  if (at == ids.end()) return;
  // Removing an id in front of the position moves the rest down by one. With 4, 7, 9 and two
  // given, claiming 7 leaves 4, 9 and the position at 1, so 9 comes next and is not skipped.
  if (size_t(at - ids.begin()) < it->second.next) --it->second.next;
  ids.erase(at);
}

void xqDocForgetKeptGalleyIds(XQDoc* doc, int32_t page) {
  if (doc) doc->kept_galley_ids.erase(page);
}

// Raises the counter to the stored floor before counting on, so a mark found in the file is not
// given a second time: 3 with a floor of 10 gives 11.
uint32_t xqDocNextColumnMark(XQDoc* doc, uint32_t stored_floor) {
  if (!doc) return 1;
  if (doc->column_mark < stored_floor) doc->column_mark = stored_floor;
  return ++doc->column_mark;
}

int32_t xqDocNextParaStyleNumber(XQDoc* doc) {
  if (!doc) return 1;
  // The counter stops at INT32_MAX, since going on would overflow a signed number.
  if (doc->para_style_number < INT32_MAX) ++doc->para_style_number;
  return doc->para_style_number;
}

bool xqGalleyMode(const XQDoc* doc) { return doc && doc->galley_mode; }

void xqSetGalleyMode(XQDoc* doc, bool on) {
  if (doc) doc->galley_mode = on;
}

std::vector<SDF::Obj*>* xqDocStyleList(XQDoc* doc, bool paragraph) {
  if (!doc) return nullptr;
  return paragraph ? &doc->para_styles : &doc->other_styles;
}

// Loads each page in turn, asks for its identifier and releases it again. The text is discarded,
// so the call to xqPageGetOid is made for its effect on the page. A page that cannot be loaded is
// passed over.
void xqDocStampPageIds(XQDoc* doc) {
  const int count = xqDocGetPageCount(doc);
  for (int i = 0; i < count; ++i) {
    XQPage* page = xqDocGetPage(doc, i);
    if (!page) continue;
    char oid[20];
    xqPageGetOid(page, oid, sizeof(oid));
    xqPageRelease(page);
  }
}

// Puts "(autosave)" before the extension: "/docs/a.pdf" gives "/docs/a(autosave).pdf". The copy
// goes beside the file when that folder is writable, otherwise into the temporary folder. An empty
// result means there is no path or no temporary folder.
std::string xqDocAutosaveName(const char* path) {
  if (!path || !*path) return "";
  const std::string text = path;
  const size_t slash = text.rfind('/');
  // For a file directly under the root the slash is at 0 and must be kept as the folder. A path
  // without a slash refers to the current folder.
  const std::string folder = slash == std::string::npos ? "." : text.substr(0, slash == 0 ? 1 : slash);
  const std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
  const size_t dot = file.rfind('.');
  // A dot at the start does not begin an extension, so ".notes" becomes ".notes(autosave)".
  const bool has_extension = dot != std::string::npos && dot > 0;
  const std::string name = (has_extension ? file.substr(0, dot) : file) + "(autosave)" +
                           (has_extension ? file.substr(dot) : std::string());
  // The root already ends in a slash, so it is dropped here to avoid writing two.
  if (::access(folder.c_str(), W_OK) == 0) return (folder == "/" ? "" : folder) + "/" + name;
  char temp[4096];
  if (yzvTempDirName(temp, sizeof(temp)) != 0) return "";
  return std::string(temp) + "/" + name;
}


// ---- The pending queue, recent font names, the edit range ----

bool xqDocQueueDoc(XQDoc* doc, XQDoc* other) {
  // A document does not wait on itself, and one already queued is not added twice. Both lists
  // change together, which keeps xqDocDropFromQueues able to find every partner.
  if (!doc || !other || other == doc) return true;
  if (std::find(doc->pending.begin(), doc->pending.end(), other) == doc->pending.end()) {
    doc->pending.push_back(other);
    other->queued_in.push_back(doc);
  }
  return true;
}

int xqDocQueueCount(const XQDoc* doc) { return doc ? int(doc->pending.size()) : 0; }

// Finishes the annotation work in the documents this one waits on, which xqDocSave does before it
// writes. Afterwards no document is pending here.
void xqDocProcessQueue(XQDoc* doc) {
  if (!doc) return;
  std::vector<XQDoc*> pending;
  // Taken out first, so work queued during the loop lands in a fresh list and does not disturb the
  // iteration.
  pending.swap(doc->pending);
  for (XQDoc* other : pending) {
    auto& back = other->queued_in;
    back.erase(std::remove(back.begin(), back.end(), doc), back.end());
    // Only pages alive in the other document have work left: the
    // annotation references their galleys' edits moved.
    for (XQPage* page : other->pages) {
      std::vector<XQVisual*>* galleys = xqPageGalleyList(page);
      if (!galleys) continue;
      // A copy, so that finishing the annotations may change the page's own list without breaking
      // the loop.
      const std::vector<XQVisual*> copy = *galleys;
      for (XQVisual* box : copy) {
        if (XQGalley* g = xqTLGalleyOf(box)) xqGalleyFinishTextAnnots(page, g);
      }
    }
  }
}

// Unties the document in both directions: from those waiting on it and from those it waits on. The
// pending work itself is not carried out.
void xqDocDropFromQueues(XQDoc* doc) {
  if (!doc) return;
  for (XQDoc* owner : doc->queued_in) {
    owner->pending.erase(std::remove(owner->pending.begin(), owner->pending.end(), doc), owner->pending.end());
  }
  doc->queued_in.clear();
  for (XQDoc* other : doc->pending) {
    other->queued_in.erase(std::remove(other->queued_in.begin(), other->queued_in.end(), doc),
                           other->queued_in.end());
  }
  doc->pending.clear();
}

bool xqDocGetPending(const XQDoc* doc) { return doc && doc->pending_flag; }
bool xqDocSetPending(XQDoc* doc, bool on) {
  if (!doc) return false;
  const bool was = doc->pending_flag;
  doc->pending_flag = on;
  return was;
}

int xqDocAddRecentlyAddedFontName(XQDoc* doc, const ichar* name) {
  if (!doc || !name) return 0;
  std::u16string key(name);
  auto& list = doc->recent_fonts;
  auto found = std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.first == key; });
  // An earlier use of the name is taken out so that it appears once, at its newest place.
  if (found != list.end()) list.erase(found);
  // Newest last: a name used again moves behind every other one, also
  // within the same second.
  int64_t now = int64_t(std::time(nullptr));
  // Keeps the times from running backwards along the list when the clock is set back: after an
  // entry at 1000, a clock reading of 990 is stored as 1000.
  if (!list.empty()) now = std::max(now, list.back().second);
  list.emplace_back(std::move(key), now);
  return 0;
}

std::vector<std::u16string> xqDocRecentlyAddedFontNames(const XQDoc* doc) {
  std::vector<std::u16string> out;
  if (doc) {
    for (const auto& entry : doc->recent_fonts) out.push_back(entry.first);
  }
  return out;
}

// Puts the font at the head of the linked list that runs through font->next. Whatever next pointed
// to before is overwritten, so a font must not be in another list.
void xqDocAddFont(XQDoc* doc, PDF::YzvFont* font) {
  if (!doc || !font) return;
  font->next = xqDocFontsHead(doc);
  xqDocSetFontsHead(doc, font);
}

// Sets the range of edits, or derives it from the stored "Changes" when both arguments are
// negative. With three changes the range becomes 3 to 4, and without any it is 0 to 1.
void xqDocSetEditRange(XQDoc* doc, int first, int last) {
  if (!doc) return;
  if (first < 0 && last < 0) {
    // Read without making "Pelmor": asking for a range changes no file.
    SDF::Obj* root = xqDocGetRoot(doc);
    SDF::Obj* engine = root ? root->FindObj("Pelmor") : nullptr;
    SDF::Obj* changes = engine && engine->IsDict() ? engine->FindObj("Changes") : nullptr;
    const int end = changes && changes->IsArray() ? 1 + int(changes->Size()) : 1;
    first = end - 1;
    last = end;
  }
  // The fields are 16 bits wide, so values are held within 0 to 32767 and do not wrap into
  // negative ones.
  doc->edit_first = int16_t(std::clamp(first, 0, 32767));
  doc->edit_last = int16_t(std::clamp(last, 0, 32767));
}

void xqDocGetEditRange(const XQDoc* doc, int* first, int* last) {
  if (first) *first = doc ? doc->edit_first : 0;
  if (last) *last = doc ? doc->edit_last : 0;
}

// Answers with the entry's position in key order, or -1 when it is absent and not to be inserted.
// Inserting a smaller key later moves the positions behind it, so an answer does not hold across
// insertions. Finding the position walks the map.
int xqDocFindVisit(XQDoc* doc, uint32_t number, uint16_t generation, bool insert) {
  if (!doc) return -1;
  const XQObjId key = xqObjIdOf(number, generation);
  auto found = doc->visits.find(key);
  if (found == doc->visits.end()) {
    if (!insert) return -1;
    found = doc->visits.emplace(key, uint8_t(0)).first;
  }
  return int(std::distance(doc->visits.begin(), found));
}

int xqDocFontOfGalley(XQDoc*, int) { return -1; }

// Compares pointers over the slots, so only a page held in a slot of this document has an index
// here; otherwise the answer is -1.
int xqDocPageIndexOf(const XQDoc* doc, const XQPage* page) {
  if (!doc || !page) return -1;
  auto found = std::find(doc->pages.begin(), doc->pages.end(), page);
  return found == doc->pages.end() ? -1 : int(found - doc->pages.begin());
}

// Resets the export marks in the galley dictionaries of one page. The callback hears the page's
// index before the work starts, and only for a page that has galleys in memory.
void xqDocClearExportFlags(XQPage* page, XQPageIndexFn callback, void* data) {
  std::vector<XQVisual*>* galleys = xqPageGalleyList(page);
  if (!galleys || galleys->empty()) return;
  if (callback) callback(xqPageGetIndex(page), data);
  bool changed = false;
  for (XQVisual* box : *galleys) {
    XQGalley* g = xqTLGalleyOf(box);
    SDF::Obj* dict = g ? xqTLGalleyGetDict(g) : nullptr;
    if (!dict) continue;
    SDF::Obj* mark = dict->FindObj("MarkForExport");
    if (mark && mark->IsNumber() && mark->GetNumber() != 0) {
      dict->PutNumber("MarkForExport", 0);
      changed = true;
    }
    if (dict->FindObj("TransAPIGalleyCnt")) dict->Erase("TransAPIGalleyCnt");
  }
  // The serial moves on only when a mark really went from set to 0; removing the count entry alone
  // does not advance it.
  if (changed) xqPageNextSerial(page);
  yzvErrorClear();
}


// Finds "Styles" in the scratch dictionary, or makes it from the model or as an empty dictionary.
// Null means that there is no catalog or the entry could not be made.
SDF::Obj* xqDocGetStyles(XQDoc* doc, SDF::Obj* model) {
  SDF::Obj* scratch = xqDocGetScratch(doc);
  if (!scratch) return nullptr;
  SDF::Obj* styles = scratch->FindObj("Styles");
  if (styles && styles->IsDict()) return styles;
  SDF::Obj* made = model && model->IsDict() ? xqDictCloneAnon(doc, model) : nullptr;
  if (!made) made = static_cast<SDF::Obj*>(doc->library->GetSDFDoc()->CreateIndirectDict());
  if (!made) return nullptr;
  scratch->PutClone("Styles", made);
  xqDocForgetGalleyIds(doc);
  // PutClone stores a copy, so the entry is looked up again: changes to the made object would not
  // reach the stored one.
  SDF::Obj* stored = scratch->FindObj("Styles");
  return stored && stored->IsDict() ? stored : nullptr;
}

void xqDocSetAnonDictStart(XQDoc* doc, size_t start) {
  if (doc) doc->anon_start = start;
}

// Calls back for the anonymous paragraph styles from anon_start onwards. A callback result other
// than 0 ends the walk, and the recorded error is returned.
int xqDocEnumAnonDicts(XQDoc* doc, XQDictEnumProc callback, void* argument) {
  if (!doc || !callback) return 0;
  // A copy: a callback may derive further styles.
  const std::vector<SDF::Obj*> list = doc->para_styles;
  // A start beyond the end falls back to 0, so the whole list is visited.
  size_t from = doc->anon_start < list.size() ? doc->anon_start : 0;
  for (size_t i = from; i < list.size(); ++i) {
    if (callback("AnonDict", list[i], argument) != 0) return yzvErrorGet();
  }
  return 0;
}

namespace {

SDF::SDFDoc* RangeObjects(XQDoc* e) {
  PDF::PDFDoc* pdf = e ? xqDocGetKyvDoc(e) : nullptr;
  return pdf ? pdf->GetSDFDoc() : nullptr;
}

// Whether two values read alike, references naming the same shared entries.
bool SameRangeValue(const SDF::Obj* a, const SDF::Obj* b, uint32_t shared, int depth) {
  // The depth limit ends the recursion on values nested too deeply; they count as different, which
  // leads the caller to refuse them.
  if (!a || !b || depth > 200) return false;
  // References are compared by number and not followed. Numbers from shared upwards belong to
  // objects each copy made for itself, so equal numbers there do not mean equal objects.
  if (a->IsIndirect() || b->IsIndirect()) {
    return a->IsIndirect() && b->IsIndirect() && a->GetObjNum() == b->GetObjNum() && a->GetObjNum() < shared;
  }
  // Streams are not compared by content and count as different.
  if (a->GetType() != b->GetType() || a->IsStream() || b->IsStream()) return false;
  if (a->IsDict()) {
    // With equal sizes, finding each key of a in b with a matching value is enough: b has no room
    // for a key of its own.
    if (a->Size() != b->Size()) return false;
    for (auto it = a->DictBegin(); it != a->DictEnd(); ++it) {
      if (!SameRangeValue(it->second, const_cast<SDF::Obj*>(b)->FindObj(*it->first), shared, depth + 1)) return false;
    }
    return true;
  }
  if (a->IsArray()) {
    if (a->Size() != b->Size()) return false;
    for (int i = 0; i < a->Size(); ++i) {
      if (!SameRangeValue(a->GetAt(i), b->GetAt(i), shared, depth + 1)) return false;
    }
    return true;
  }
  if (a->IsNull()) return true;
  if (a->IsBool()) return a->GetBool() == b->GetBool();
  if (a->IsNumber()) return a->GetNumber() == b->GetNumber();
  if (a->IsName()) return std::string(a->GetName()) == b->GetName();
  if (a->IsString()) return a->GetAsPDFText() == b->GetAsPDFText();
  return false;
}

// Looks the records up step by step without creating anything. xqDocGetStyles would make the
// missing dictionaries and so alter the document being examined.
SDF::Obj* RangeGalleyRecords(XQDoc* e) {
  SDF::Obj* root = e ? xqDocGetRoot(e) : nullptr;
  SDF::Obj* scratch = root ? root->FindObj("__QestraScratch") : nullptr;
  SDF::Obj* styles = scratch && scratch->IsDict() ? scratch->FindObj("Styles") : nullptr;
  SDF::Obj* records = styles && styles->IsDict() ? styles->FindObj("Galley") : nullptr;
  return records && records->IsArray() ? records : nullptr;
}

uint32_t CatalogNumber(XQDoc* e) {
  SDF::Obj* root = e ? xqDocGetRoot(e) : nullptr;
  return root && root->GetIndirect() ? root->GetIndirect()->GetObjNum() : 0;
}

}  // namespace

uint32_t xqDocObjectCount(XQDoc* doc) {
  SDF::SDFDoc* objects = RangeObjects(doc);
  return objects ? objects->XRefSize() : 0;
}

// Takes a zero-based index. The answer 0 stands for a page that is missing or is no indirect
// object; a PDF uses object number 0 for the free list.
uint32_t xqDocPageObjectNumber(XQDoc* doc, int index) {
  PDF::PDFDoc* pdf = doc ? xqDocGetKyvDoc(doc) : nullptr;
  SDF::Obj* page = pdf ? pdf->GetPage(index + 1).GetSDFObj() : nullptr;
  return page && page->IsIndirect() ? page->GetObjNum() : 0;
}

bool xqDocIsEncrypted(XQDoc* doc) {
  SDF::SDFDoc* objects = RangeObjects(doc);
  return objects && objects->GetTrailer() && objects->GetTrailer()->FindObj("Encrypt");
}

bool xqDocCatalogHas(XQDoc* doc, const char* key) {
  SDF::Obj* root = doc ? xqDocGetRoot(doc) : nullptr;
  return root && root->FindObj(key);
}

std::string xqDocRangeChangesRefused(XQDoc* doc, XQDoc* pristine, uint32_t shared,
                                     const std::vector<uint32_t>& pages) {
  // Checks that doc differs from pristine only in ways xqDocCarryRangeChanges handles. An empty
  // text means yes; otherwise it names the first obstacle. Objects below shared exist in both
  // copies, those from shared upwards were added, and pages must be sorted for the binary search.
  SDF::SDFDoc* objects = RangeObjects(doc);
  SDF::SDFDoc* original = RangeObjects(pristine);
  if (!objects || !original) return "no document";
  SDF::Obj* root = xqDocGetRoot(doc);
  SDF::Obj* proot = xqDocGetRoot(pristine);
  const uint32_t catalog = CatalogNumber(doc);
  for (uint32_t n = 1; n < shared; ++n) {
    SDF::Indirect* x = objects->GetObjOrNull(n);
    // Only objects marked as changed are compared. The catalog is left out here because its
    // entries are checked one by one further down.
    if (!x || !(x->IsModified() || x->IsDirty()) || n == catalog) continue;
    if (std::binary_search(pages.begin(), pages.end(), n)) continue;
    SDF::Indirect* y = original->GetObjOrNull(n);
    // A marked object still passes when it reads the same as in the pristine copy, as after a
    // change that was set back. A marked stream does not, since streams count as different.
    if (!y || x->IsFree() || y->IsFree() || !SameRangeValue(x->GetRefObj(), y->GetRefObj(), shared, 0)) {
      return "shared object " + std::to_string(n) + " changed";
    }
  }
  for (uint32_t n = shared; n < objects->XRefSize(); ++n) {
    SDF::Indirect* x = objects->GetObjOrNull(n);
    SDF::Obj* v = x && !x->IsFree() ? x->GetRefObj() : nullptr;
    if (!v) continue;
    // Among the added objects, a stream may not carry a "Type", and anything else must be a
    // dictionary, either untyped or of type "Galley" or "Para".
    if (v->IsStream()) {
      if (v->FindObj("Type")) return "new typed stream";
      continue;
    }
    if (!v->IsDict()) return "new object not a dictionary";
    SDF::Obj* t = v->FindObj("Type");
    if (t && !(t->IsName() && (std::string(t->GetName()) == "Galley" || std::string(t->GetName()) == "Para"))) {
      return "new typed object";
    }
  }
  if (!root || !proot) return "no catalog";
  for (auto it = root->DictBegin(); it != root->DictEnd(); ++it) {
    const std::string key = it->first->GetName();
    if (key == "__QestraScratch") continue;
    if (!SameRangeValue(it->second, proot->FindObj(key.c_str()), shared, 0)) return "catalog changed";
  }
  // The loop above only sees keys that are still there; this one notices entries that were
  // removed.
  for (auto it = proot->DictBegin(); it != proot->DictEnd(); ++it) {
    if (!root->FindObj(*it->first)) return "catalog entry gone";
  }
  if (SDF::Obj* scratch = root->FindObj("__QestraScratch")) {
    if (!scratch->IsDict()) return "scratch";
    for (auto it = scratch->DictBegin(); it != scratch->DictEnd(); ++it) {
      const std::string key = it->first->GetName();
      // Scratch entries other than these would be lost, because carrying joins only the galley
      // records.
      if (key != "Count" && key != "Styles") return "scratch " + key;
    }
    if (SDF::Obj* styles = scratch->FindObj("Styles")) {
      if (!styles->IsDict()) return "styles";
      for (auto it = styles->DictBegin(); it != styles->DictEnd(); ++it) {
        if (std::string(it->first->GetName()) != "Galley") return "styles of another kind";
      }
    }
  }
  if (SDF::Obj* records = RangeGalleyRecords(doc)) {
    for (int i = 0; i < records->Size(); ++i) {
      SDF::Obj* record = records->GetAt(i);
      // Each record must be an added object of its own: the carrying step finds it by its number,
      // which a direct record does not have.
      if (!record || !record->IsIndirect() || record->GetObjNum() < shared) return "galley record";
    }
  }
  return std::string();
}

std::string xqDocCarryRangeChanges(XQDoc* into_doc, XQDoc* from_doc, uint32_t shared,
                                   const std::vector<uint32_t>& order) {
  // Copies the changes of from_doc into into_doc and appends its galley records to those already
  // there. An empty text means success. The documents should have passed xqDocRangeChangesRefused,
  // because the records are taken to be indirect objects.
  SDF::SDFDoc* into = RangeObjects(into_doc);
  SDF::SDFDoc* from = RangeObjects(from_doc);
  if (!into || !from) return "no document";
  const std::set<UInt32> left{CatalogNumber(into_doc)};
  // Read before anything is carried, since the table grows with the added objects and base must be
  // the first new number.
  const UInt32 base = into->XRefSize();
  std::vector<UInt32> place(from->XRefSize(), 0);
  const std::vector<UInt32> made(order.begin(), order.end());
  for (size_t i = 0; i < made.size(); ++i) {
    // Works out where each added object will land, relying on them being appended in the given
    // order. With base 100 and the order 57, 60, object 57 becomes 100 and 60 becomes 101. A 0
    // means the object is not listed.
    if (made[i] < place.size()) place[made[i]] = base + UInt32(i);
  }
  SDF::Obj* records = RangeGalleyRecords(from_doc);
  SDF::Obj* joined = RangeGalleyRecords(into_doc);
  // Tested before the carrying starts, so this refusal leaves the target document as it was.
  if (records && records->Size() > 0 && !joined) return "no galley records to join";
  std::string carried;
  bool ok = false;
  try {
    ok = SDF::CarryChangedObjects(*into, *from, shared, &carried, &left, &made);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    ok = false;
  }
  if (!ok) return "changes could not be carried: " + carried;
  for (int i = 0; records && i < records->Size(); ++i) {
    const UInt32 n = records->GetAt(i)->GetObjNum();
    // A record missing from the order has no new number, so it cannot be joined. The objects have
    // been carried by then, and the target is already changed when this text is returned.
    if (n >= place.size() || place[n] == 0) return "a galley record not carried";
    // The target's object is looked up by its new number, so the array refers to the carried copy
    // and not to an object of the other document.
    joined->PushBack(into->GetObj(place[n]));
  }
  return std::string();
}

}  // namespace kyv::Qestra

/*
 * Turns the text model's requests to record into captures held by an undo edit: a whole line
 * chain, a single visual, or the entries of a dictionary. Recorders given a line, a selection or a
 * galley mostly end in xqTLRecordSnapShot; those given loose characters go through SaveChars,
 * which finds their pages when none is named. A capture holds the state of the moment, so a
 * recorder has to run before the change it covers. Success is 0, and a failed capture returns 4
 * before the edit is committed.
 */
#include "Qestra/xqd/xqtlundo.h"

#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqvisual.h"

#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlstyle.h"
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

// One chain is recorded, that of a; b stands in when a is null.
int xqTLUndoSaveLineLink(XQTextLine* a, XQTextLine* b) { return xqTLRecordSnapShot(a ? a : b); }
int xqTLAutoFit(XQTextLine* line) { return xqTLAutoFitGalley(line); }
int xqDetectTables(XQPage* page) { return xqTLTableColumns(page); }

namespace {

// A dictionary's entries as they were before an edit and as the edit left
// them: undo and redo put them back with the text.
class DictEntriesAction : public XQUndoAction {
public:
  // The entries are copied at construction, so the action must be built before the dictionary
  // changes. The dictionary itself is only pointed to and has to outlive the action.
  explicit DictEntriesAction(SDF::Obj* dict) : m_dict(dict) { Save(m_before); }
  void Undo() override {
    // The edited entries are first copied here, because the change came after construction. Redo
    // depends on this copy and so on an Undo before it.
    Save(m_after);
    Put(m_before);
  }
  void Redo() override { Put(m_after); }

private:
  void Save(const XQFreeDict& out) const {
    Clear(out.get());
    xqDictCopyAll(out.get(), m_dict);
  }
  static void Clear(SDF::Obj* d) { xqDictClear(d); }
  void Put(const XQFreeDict& from) const {
    // The same object is emptied and refilled, not replaced, so pointers to it stay valid and
    // entries that the edit added do not survive the undo.
    Clear(m_dict);
    xqDictCopyAll(m_dict, from.get());
  }
  SDF::Obj* m_dict;
  XQFreeDict m_before = xqDictCreateFree(), m_after = xqDictCreateFree();
};

bool IsParaOrBreak(const XQVisual* v) {
  if (!v || v->type != XQ_VIS_TEXT) return false;
  const auto* t = reinterpret_cast<const XQTextVisual*>(v);
  const uint32_t code = xqTLCharCode(t);
  return xqTLIsControlChar(t) && (code == kXQCharParaEnd || code == kXQCharLineBreak);
}

int SelectionChain(XQTextSelection* selection) {
  return selection && selection->line ? xqTLRecordSnapShot(selection->line) : 0;
}

}  // namespace

std::unique_ptr<XQUndoAction> xqUndoDictEntries(SDF::Obj* dict) {
  // A reference is resolved first, so that the entries copied are those of the dictionary itself.
  // Callers must be ready for null, the answer for anything not of kind 1.
  dict = dict ? xqObjDirect(dict) : nullptr;
  if (!dict || !xqObjIsKind(dict, 1)) return nullptr;
  return std::make_unique<DictEntriesAction>(dict);
}

int xqTLUndoSave(XQDoc* undo, XQVisual* object, const void*, int, int kind, int pageIndex) {
  if (!undo) return 0;
  if (!object) {
    YZV_REPORT(3, "No Vis object array for xqTLUndoSave");
    return 3;
  }
  if ((kind == 0x800A || kind == 0x800F) && IsParaOrBreak(object)) return 0;
  XQPage* page = xqDocGetLivePage(undo, pageIndex);
  // A pending error is passed on as the status; 19 is used when none is pending.
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  XQUndoEdit edit(undo, "text edit");
  edit.MarkTextEdit();
  SDF::Obj* dict = object->dict;
  if (kind == kXQUndoKindDictionary) {
    // The dictionary is the record: the object itself is the caller's to
    // capture with its line.
    if (dict && xqObjIsKind(dict, 1) &&
        !edit.RecordAction(page, std::make_unique<DictEntriesAction>(xqObjDirect(dict)))) {
      return 4;
    }
  } else if (!edit.CaptureVisual(page, object)) {
    return 4;
  }
  edit.Commit();
  return 0;
}

int xqTLUndoSnapshotLine(XQTextLine* line) { return xqTLRecordSnapShot(line); }
int xqTLUndoSnapshotSelection(XQTextSelection* selection) { return SelectionChain(selection); }
int xqTLUndoSaveSelection(XQTextSelection* selection) { return SelectionChain(selection); }
int xqTLUndoSaveSelectionLine(XQTextSelection* selection) { return SelectionChain(selection); }

int xqTLUndoSaveListType(XQTextLine* line, const char*, int) {
  if (!line) return 0;
  XQUndoEdit edit(xqPageGetDoc(line->page), "list type");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  XQTextVisual* holder = nullptr;
  SDF::Obj* para = xqTLParaGetDict(line, &holder);
  // The chain capture does not hold the entries of the paragraph's dictionary. They join the same
  // edit as an action, so one undo restores the lines and the list settings together.
  if (para && xqObjIsKind(para, 1)) {
    if (!edit.RecordAction(line->page, std::make_unique<DictEntriesAction>(xqObjDirect(para)))) return 4;
  }
  edit.Commit();
  return 0;
}

int xqTLUndoSaveCharPos(int, XQTextLine* line, int, XQVisual*) { return xqTLRecordSnapShot(line); }

int xqTLUndoSaveLinePair(XQTextLine* line, XQTextLine* other) {
  if (const int status = xqTLRecordSnapShot(line)) return status;
  // Equal first lines mean one chain, and then the first snapshot already holds the other line.
  return other && xqTLFirstOfChain(other) != xqTLFirstOfChain(line) ? xqTLRecordSnapShot(other) : 0;
}

int xqTLUndoSaveTextGroup(XQDoc* undo, XQVisual* object) {
  if (!undo || !object) return 0;
  if (XQGalley* g = xqTLGalleyOf(object); g && g->firstLine) return xqTLRecordSnapShot(g->firstLine);
  // CaptureVisual needs the object's page, so the pages are searched for the pointer itself. An
  // object found on none of them gives 0 with nothing recorded.
  XQPage* page = nullptr;
  for (int i = 0; i < xqDocGetPageCount(undo) && !page; ++i) {
    XQPage* p = xqDocPageSlot(undo, i);
    for (XQVisual* v = p ? xqPageFirstVisual(p) : nullptr; v && !page; v = xqVisNextInOrder(v)) {
      if (v == object) page = p;
    }
  }
  if (!page) return 0;
  XQUndoEdit edit(undo, "text group", true);
  if (!edit.CaptureVisual(page, object)) return 4;
  edit.Commit();
  return 0;
}

namespace {

// The characters' pages, in one walk of the document's objects.
std::unordered_map<XQTextVisual*, XQPage*> PagesOf(XQDoc* doc, const std::unordered_set<XQTextVisual*>& wanted) {
  std::unordered_map<XQTextVisual*, XQPage*> found;
  // The count is checked between pages, so the search ends with the page that yields the last
  // character wanted.
  for (int i = 0; i < xqDocGetPageCount(doc) && found.size() < wanted.size(); ++i) {
    XQPage* p = xqDocPageSlot(doc, i);
    for (XQVisual* v = p ? xqPageFirstVisual(p) : nullptr; v; v = xqVisNextInOrder(v)) {
      auto* c = reinterpret_cast<XQTextVisual*>(v);
      if (v->type == XQ_VIS_TEXT && wanted.count(c)) found.emplace(c, p);
    }
  }
  return found;
}

// Keeps each character once, in the order met (null ones passed over).
// With `page` given the characters are that page's; otherwise each is
// looked for on the document's loaded pages, and one found on none fails
// the call: an edit kept for undo that undo could not bring back.
int SaveChars(XQDoc* undo, const std::vector<XQTextVisual*>& chars, const char* name, XQPage* page = nullptr) {
  std::vector<XQTextVisual*> order;
  std::unordered_set<XQTextVisual*> wanted;
  try {
    for (XQTextVisual* c : chars) {
      // The insert tells whether the character is new: a, null, b, a becomes a, b.
      if (c && wanted.insert(c).second) order.push_back(c);
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", name);
    return 4;
  }
  if (order.empty()) return 0;
  std::unordered_map<XQTextVisual*, XQPage*> pages;
  if (!page) {
    try {
      pages = PagesOf(undo, wanted);
    } catch (const std::bad_alloc&) {
      YZV_REPORT(4, "Out of memory (%s)", name);
      return 4;
    }
    // All pages are settled before the edit is opened, so one missing character leaves nothing
    // half recorded, and the lookup in the capture loop finds an entry for each character.
    for (XQTextVisual* c : order) {
      if (!pages.count(c)) {
        YZV_REPORT(24, "Character not on a loaded page (%s)", name);
        return 24;
      }
    }
  }
  XQUndoEdit edit(undo, name);
  edit.MarkTextEdit();
  for (XQTextVisual* c : order) {
    if (!edit.CaptureVisual(page ? page : pages[c], &c->header)) return 4;
  }
  edit.Commit();
  return 0;
}

int SaveEntries(XQDoc* undo, const XQUndoTriple* entries, int count, const char* name) {
  // The arguments are judged before the document, so a negative count gives 24 even when undo is
  // null.
  if (count < 0 || (count > 0 && !entries)) {
    YZV_REPORT(24, "Invalid argument");
    return 24;
  }
  if (!undo || count == 0) return 0;
  std::vector<XQTextVisual*> chars;
  try {
    chars.reserve(size_t(count));
    // An entry's two values are not read: the capture takes what the character holds now.
    for (int i = 0; i < count; ++i) chars.push_back(entries[i].c);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory (%s)", name);
    return 4;
  }
  return SaveChars(undo, chars, name);
}

}  // namespace

int xqTLUndoSaveTriples(XQDoc* undo, const XQUndoTriple* entries, int count) {
  return SaveEntries(undo, entries, count, "spacing");
}

int xqTLUndoSaveTriples2(XQDoc* undo, const XQUndoTriple* entries, int count) {
  return SaveEntries(undo, entries, count, "horizontal scale");
}

int xqTLUndoSaveGlyphs(XQDoc* undo, XQTextVisual* run, XQPage* page) {
  if (!undo || !run) return 0;
  // With a page given the search is skipped, and with it the status 24.
  return SaveChars(undo, {run}, "glyphs", page);
}

}  // namespace kyv::Qestra

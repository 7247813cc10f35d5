// Document and page commands: load, edit page, save, page boxes and the
// text test.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/NumberFormat.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/CropMarks.h"
#include "Qestra/pelmorserver/ObjectDump.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/PageLoop.h"
#include "Qestra/pelmorserver/RenderCommand.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerPaths.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlgalleygeometry.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

int32_t MissingFile(const char* command) {
  YZV_REPORT(12, "XML Parse Error: missing <File> for <%s>", command);
  return 12;
}

int32_t CmdLoadPDF(ServerState* state, ezxml_t command, ezxml_t) {
  std::string path;
  if (!getFileParam(state, command, &path)) return MissingFile("LoadPDF");
  // Loading puts the named file in the current one's place, whether or not
  // it opens: a failed load kept the old document, and the edits and saves
  // after it went to the file the caller had put aside, answering OK.
  int32_t rc = resolveServerPath(state, path, PathUse::Read, &path);
  if (rc == 0) rc = loadDocument(state, path);
  if (rc) {
    closeDocument(state);
    return rc;
  }
  state->styleStandIns.clear();
  state->pushesLeft.clear();
  state->linesBeforeSave.clear();
  noteRepairedDocument(state);
  serverSetStatusOK(state);
  return 0;
}

// Removes every "Password" attribute, so that no copy of the command keeps one.
void StripPasswords(ezxml_t e) {
  std::vector<ezxml_t> pending{e};
  while (!pending.empty()) {
    ezxml_t x = pending.back();
    pending.pop_back();
    if (ezxml_attr(x, "Password")) ezxml_set_attr(x, "Password", nullptr);
    for (ezxml_t c = x->child; c; c = c->ordered) pending.push_back(c);
  }
}

int32_t EditStep(ServerState* state, ezxml_t command, ezxml_t result) {
  if (!state->doc) return reportNoDocument();
  if (const char* url = xmlGetChildText(command, "WebFontURL")) xqSetWebFontURL(url);
  if (ezxml_child(command, "ForceReflow")) {
    yzvDocSetFeatures(state->doc, state->doc->features, state->doc->features2 | 0x20);
  }
  const PageRange range = getPageRange(state, command);
  const char* given_output = xmlGetChildText(command, "Output");
  std::string output_path;
  if (given_output && *given_output) {
    if (int32_t rc = resolveServerPath(state, given_output, PathUse::Write, &output_path)) return rc;
  }
  const char* output = given_output && *given_output ? output_path.c_str() : nullptr;
  yzvSetRealFormat("%.3f");
  state->rotation = xmlGetBoolChild(command, "IgnoreRotation", true) ? 0 : 1;
  if (range.first < 0 || range.first >= yzvDocPageCount(state->doc)) {
    // Named as the command file numbers pages, from 1.
    YZV_REPORT(19, "Invalid page number - %d", range.first + 1);
    return 19;
  }
  XQPage* page = serverSetEditPage(state, range.first);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  if (BeginEditFunction begin = beginEditFunction()) {
    int32_t rc = begin(state->editGalley);
    // A page whose analysis lacks confidence is tried once more on a fresh model.
    if (rc == 39) rc = begin(state->editGalley);
    if (rc) return rc;
  }
  ezxml_t page_element = nullptr;
  if (int32_t rc = xmlAddTextChild(state, result, "Page", "", &page_element)) return rc;
  dumpPageObjects(state, page, command, page_element);
  if (output && *output) {
    char* text = ezxml_toxml_formatEx(page_element, "Line");
    if (text) {
      const std::string bytes = text;
      std::free(text);
      if (writeFileReplacing(output, bytes) != 0) {
        YZV_REPORT(22, "%s", output);
        return 22;
      }
      ezxml_free(ezxml_cut(page_element));
    }
  }
  // A page converted without the run-around asked for is no clean success,
  // nor one whose text was cut at its complexity limit: the boxes listed
  // hold none of what the page draws after it.
  const std::string runaround = yzvPageRunaroundWarning(state->editGalley);
  const YZVPage* listed = size_t(range.first) < state->doc->pageMap.size() ? state->doc->pageMap[size_t(range.first)]
                                                                          : nullptr;
  const bool capped = listed && pageTextCapped(listed);
  if (!runaround.empty()) {
    serverAddWarning(state, 15, ("Page " + std::to_string(range.first + 1) + ": " + runaround).c_str());
  }
  if (capped) {
    serverAddWarning(state, 15,
                     ("Page " + std::to_string(range.first + 1) + ": " + kTextCappedWarning +
                      "; the text after it was not listed")
                         .c_str());
  }
  if (runaround.empty() && !capped) serverSetStatusOK(state);
  return 0;
}

int32_t CmdEditPage(ServerState* state, ezxml_t command, ezxml_t result) {
  StripPasswords(command);
  char* text = ezxml_toxml_formatEx(command, nullptr);
  state->savedEditCommand = text ? text : "";
  std::free(text);
  return EditStep(state, command, result);
}

namespace {

// The pushes carried over a save set up again on the page read from the
// file, their objects named by the numbers they had before it; those not
// found again are kept so that the edit that would have taken them back
// says they stay (serverWarnPushed).
void AdoptPushes(ServerState* state, int32_t page_index, const std::vector<XQCarriedPush>& pushes,
                 std::vector<XQCarriedPush> lost) {
  XQPage* page = state->editGalley && state->editPage == page_index ? state->editGalley->engine : nullptr;
  if (page && !pushes.empty()) {
    xqTLAdoptStandingPushes(
        page, pushes,
        [state, page, page_index](uint32_t oid) -> XQVisual* {
          if (!oid || serverOIDLostBySave(state, page_index, oid)) return nullptr;
          return xqPageFindVisualByOID(page, serverCurrentOID(state, page_index, oid));
        },
        &lost);
  } else {
    lost.insert(lost.end(), pushes.begin(), pushes.end());
  }
  serverNotePushesLeft(state, page_index, std::move(lost));
}

// The most states of boxes before typing kept over saves: typing is taken
// out soon after it is typed, not pages later.
constexpr size_t kMaxLinesBeforeSave = 64;

// `changed`: the document saved held edits since it was opened, which
// the states of an earlier save do not know of: those of its page go.
void KeepLinesBefore(ServerState* state, int32_t page_index, std::vector<XQLinesBefore> typed, bool changed) {
  if (changed) {
    auto& kept = state->linesBeforeSave;
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const auto& t) { return t.first == page_index; }),
               kept.end());
  }
  if (typed.empty()) return;
  try {
    // The latest first, as the steps they come from.
    std::vector<std::pair<int32_t, XQLinesBefore>> kept;
    kept.reserve(typed.size() + state->linesBeforeSave.size());
    for (XQLinesBefore& t : typed) kept.emplace_back(page_index, std::move(t));
    for (auto& t : state->linesBeforeSave) {
      if (kept.size() >= kMaxLinesBeforeSave) break;
      kept.push_back(std::move(t));
    }
    if (kept.size() > kMaxLinesBeforeSave) kept.resize(kMaxLinesBeforeSave);
    state->linesBeforeSave = std::move(kept);
  } catch (const std::bad_alloc&) {
    state->linesBeforeSave.clear();
  }
}

}  // namespace

int32_t CmdSavePDF(ServerState* state, ezxml_t command, ezxml_t result) {
  std::string path;
  if (!getFileParam(state, command, &path)) return MissingFile("SavePDF");
  if (!state->doc) return reportNoDocument();
  const std::string given = path;
  if (int32_t rc = resolveServerPath(state, given, PathUse::Write, &path)) return rc;
  // The edits of the page in hand go into its content before the save.
  if (state->editGalley && state->editGalley->engine) xqPageCommit(state->editGalley->engine);
  // The OIDs handed out so far, to find their objects in the reopened file.
  const int32_t marked_page = state->editPage;
  const std::vector<OIDMark> marks = serverMarkOIDs(state);
  const std::unordered_map<int32_t, uint32_t> since = xqDocPageObjectIdFloors(state->doc->engine);
  // What the page's grown boxes pushed down and a later edit that shortens
  // them takes back up: the page read again keeps it, as the same page.
  std::vector<XQCarriedPush> pushes;
  std::vector<XQCarriedPush> pushes_lost;
  // And the lines of boxes typed into, as they stood before the typing.
  std::vector<XQLinesBefore> typed;
  const bool changed = xqDocUndoCount(state->doc->engine) > 0 || xqDocRedoCount(state->doc->engine) > 0;
  if (state->editGalley && state->editGalley->engine) {
    pushes = xqTLCarryStandingPushes(state->editGalley->engine, &pushes_lost);
    typed = xqUndoLinesBeforeTyping(state->doc->engine, state->editGalley->engine);
  }
  // The saved file is opened in the document's place: its pages written
  // need not be read again for their numbers, unless it stays after all.
  XQDoc* saved = state->doc->engine;
  if (int32_t rc = saveDocumentReplacing(saved, path, true)) {
    xqDocSettlePages(saved);
    return rc;
  }
  // What the save could not write (hiding in a form it could not write
  // again) is named by this command, whichever document is in hand after.
  const std::string unsaved = xqDocTakeLeftBehind(saved);
  // Reopened as loading does; a reload that fails keeps the document in hand.
  if (int32_t rc = loadDocument(state, path, true)) {
    xqDocSettlePages(saved);
    xqDocNoteLeftBehind(saved, unsaved);
    return rc;
  }
  xqDocNoteLeftBehind(serverEngineDocument(state), unsaved);
  if (!ezxml_child(command, "NoEdit") && !state->savedEditCommand.empty()) {
    const int32_t rc = repeatLastEdit(state, result);
    serverMapOIDsAfterSave(state, marked_page, marks, since);
    AdoptPushes(state, marked_page, pushes, std::move(pushes_lost));
    KeepLinesBefore(state, marked_page, std::move(typed), changed);
    xmlSetStringAttr(state, result, "File", given);
    if (rc) {
      // The file is written and open in the document's place; only its
      // page for editing could not be made again (the last "Edit Page"
      // asked for a page the file lacks, say). An error would read as a
      // save that failed.
      const std::string why = yzvErrorGet() ? yzvErrorMessage() : "";
      serverDropEditPage(state);
      yzvErrorClear();
      serverAddWarning(state, rc,
                       ("Saved; the last \"Edit Page\" could not be repeated on the saved file" +
                        (why.empty() ? std::string() : ": " + why) + "; repeat it to edit a page again")
                           .c_str());
      return 0;
    }
    // The repeated edit wrote its own OK; one is enough.
    return 0;
  }
  serverMapOIDsAfterSave(state, marked_page, marks, since);
  // No page in hand to set them up on: the page a later "Edit Page" reads
  // names its objects anew, and nothing of them is carried.
  xmlSetStringAttr(state, result, "File", given);
  serverSetStatusOK(state);
  return 0;
}

struct TextTest {
  bool found = false;
};

int32_t PageHasText(ServerState* state, int32_t page, ezxml_t, ezxml_t, void* user) {
  XQPage* p = xqDocGetPage(serverEngineDocument(state), page);
  if (!p) return yzvErrorGet() ? yzvErrorGet() : 19;
  xqPageLoadContent(p);
  bool has = false;
  for (XQVisual* v = xqPageFirstVisual(p); v && !has; v = xqVisNextInOrder(v)) {
    if (v->type == XQ_VIS_TEXT && xqTextCount(v) > 0) has = true;
  }
  xqPageRelease(p);
  if (has) {
    static_cast<TextTest*>(user)->found = true;
    return 31;
  }
  return 0;
}

int32_t CmdDocumentContainsText(ServerState* state, ezxml_t command, ezxml_t result) {
  const PageRange range = getPageRange(state, command);
  if (!state->doc) return reportNoDocument();
  if (int32_t rc = xmlAddIntChild(state, result, "NumPages", yzvDocPageCount(state->doc))) return rc;
  TextTest test;
  const int32_t rc = forEachPage(state, range, false, false, command, result, PageHasText, &test);
  if (rc == 0 || rc == 31) {
    yzvErrorClear();
    serverSetStatusOK(state);
    return xmlAddBoolChild(state, result, "HasText", test.found);
  }
  xmlAddBoolChild(state, result, "HasText", true);
  return rc;
}

XQRect Rotated(XQPage* page, XQRect r) {
  float x1 = r.left, y1 = r.bottom, x2 = r.right, y2 = r.top;
  rotatePagePoint(page, &x1, &y1);
  rotatePagePoint(page, &x2, &y2);
  return {std::max(y1, y2), std::min(x1, x2), std::min(y1, y2), std::max(x1, x2)};
}

struct BoxJob {
  bool ignore_rotation;
};

int32_t PageBoxes(ServerState* state, int32_t index, ezxml_t command, ezxml_t result, void* user) {
  const BoxJob& job = *static_cast<BoxJob*>(user);
  XQPage* page = xqDocGetPage(serverEngineDocument(state), index);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  ezxml_t p = nullptr;
  if (int32_t rc = xmlAddTextChild(state, result, "Page", "", &p)) {
    xqPageRelease(page);
    return rc;
  }
  xmlSetIntAttr(state, p, "PageNum", index + 1);
  xmlSetIntAttr(state, p, "Angle", xqPageGetRotate(page));
  auto one = [&](const char* name) {
    XQRect box{};
    bool exists = true;
    const std::string n = name ? name : "CropBox";
    if (n == "MediaBox") {
      box = xqPageGetMediaBox(page);
    } else if (n == "BleedBox") {
      int present = 0;
      box = xqPageGetBleedBox(page, &present);
      exists = present != 0;
    } else if (n == "TrimBox") {
      int present = 0;
      box = xqPageGetTrimBox(page, &present);
      exists = present != 0;
    } else if (n == "AutoBleedBox") {
      exists = findAutoBleedBox(page, &box) == 0;
    } else if (n == "AutoTrimBox") {
      exists = findAutoTrimBox(page, &box) == 0;
    } else if (n == "LargestBox" || n == "LargestClipBox") {
      box = xqPageGetMediaBox(page);
    } else {
      box = xqPageGetCropBox(page);
    }
    if (exists && !job.ignore_rotation) box = Rotated(page, box);
    ezxml_t b = nullptr;
    if (xmlAddTextChild(state, p, "BBox", "", &b)) return;
    xmlSetStringAttr(state, b, "Name", n);
    if (exists) xmlAddRectChildren(YzvRect{box.top, box.left, box.bottom, box.right}, b, state);
  };
  bool any = false;
  for (ezxml_t b = ezxml_child(command, "BBox"); b; b = b->next) {
    one(ezxml_attr(b, "Name"));
    any = true;
  }
  if (!any) one(nullptr);
  if (!state->noIdentifier) {
    char uid[64] = {};
    xqPageGetOid(page, uid, sizeof uid);
    uid[20] = '\0';
    xmlSetStringAttr(state, p, "UID", uid);
  }
  xqPageRelease(page);
  return 0;
}

int32_t CmdPageBBox(ServerState* state, ezxml_t command, ezxml_t result) {
  if (!state->doc) return reportNoDocument();
  const PageRange range = getPageRange(state, command);
  BoxJob job;
  const char* attr = ezxml_attr(command, "IgnoreRotation");
  job.ignore_rotation = attr ? std::strcmp(attr, "true") == 0 || std::strcmp(attr, "TRUE") == 0 ||
                                   std::strcmp(attr, "True") == 0
                             : !state->rotation;
  const int32_t rc = forEachPage(state, range, false, false, command, result, PageBoxes, &job);
  if (rc == 0) serverSetStatusOK(state);
  return rc;
}

}  // namespace

int32_t repeatLastEdit(ServerState* state, ezxml_t result) {
  if (state->savedEditCommand.empty()) return 0;
  std::string copy = state->savedEditCommand;
  // Freed however the step ends, also by an exception from below.
  std::unique_ptr<ezxml, void (*)(ezxml_t)> edit(ezxml_parse_str(copy.data(), copy.size()), ezxml_free);
  if (!edit || (ezxml_error(edit.get()) && *ezxml_error(edit.get()))) {
    YZV_REPORT(4, "Out of memory reloading Edit Command on Save");
    return 4;
  }
  // The repeat does not write the page dump to its file again.
  if (ezxml_t out = ezxml_child(edit.get(), "Output")) ezxml_free(ezxml_cut(out));
  return EditStep(state, edit.get(), result);
}

// The names of a command's child elements, for a warning: the first 20,
// then how many more; *count how many there are.
static std::string ChildNames(ezxml_t command, int* count) {
  std::string names;
  *count = 0;
  for (ezxml_t c = command ? command->child : nullptr; c; c = c->ordered, ++*count) {
    if (*count < 20) names += (names.empty() ? "" : ", ") + std::string(c->name);
  }
  if (*count > 20) names += " and " + std::to_string(*count - 20) + " more";
  return names;
}

// Document information is not set by this command. Values given to it are
// named in a warning: passed over in silence, they read as set.
int32_t CmdSetAllMeta(ServerState* state, ezxml_t command, ezxml_t) {
  yzvErrorClear();
  int count = 0;
  const std::string names = ChildNames(command, &count);
  if (count) serverAddWarning(state, 26, ("Set All Meta sets no document information; not set: " + names).c_str());
  return 0;
}

// The saved file is not encrypted and gets no permissions from this
// command: a caller who gave passwords must not take the file for
// protected. Only the names of what was given are told, never a value.
int32_t CmdSecurity(ServerState* state, ezxml_t command, ezxml_t) {
  yzvErrorClear();
  int count = 0;
  const std::string names = ChildNames(command, &count);
  // Asked for nothing, it adds nothing, as the other commands that do
  // nothing.
  if (count) {
    serverAddWarning(state, 26,
                     ("Security is not applied: the saved file is not encrypted and its permissions are not set; "
                      "not set: " + names).c_str());
  }
  return 0;
}

void RegisterDocumentCommands(CommandTable& table) {
  table.Bind("Set All Meta", CmdSetAllMeta);
  table.Bind("Security", CmdSecurity);
  table.Bind("LoadPDF", CmdLoadPDF);
  table.Bind("Edit Page", CmdEditPage);
  table.Bind("SavePDF", CmdSavePDF);
  table.Bind("Document Contains Text", CmdDocumentContainsText);
  table.Bind("Page BBox", CmdPageBBox);
  RegisterRenderCommand(table);
}

}  // namespace kyv::Qestra

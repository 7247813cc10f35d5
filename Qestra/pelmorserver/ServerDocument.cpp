#include "Qestra/pelmorserver/ServerDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "Common/Exception.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/ServerPaths.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"

namespace kyv::Qestra {
namespace {

BeginEditFunction g_beginEdit = nullptr;
BeginEditFunction g_defaultBeginEdit = nullptr;

}  // namespace

void setBeginEditFunction(BeginEditFunction function) { g_beginEdit = function; }
void setDefaultBeginEditFunction(BeginEditFunction function) { g_defaultBeginEdit = function; }
BeginEditFunction beginEditFunction() { return g_beginEdit ? g_beginEdit : g_defaultBeginEdit; }

YZVDoc* openServerDocument(ServerState* state, const std::string& path) {
  if (!state->toolkit) {
    YZV_REPORT(27, "Toolkit not ready");
    return nullptr;
  }
  YZVDoc* doc = yzvDocCreate(state->toolkit, path.c_str(), 0);
  if (!doc && yzvErrorGet() == 0) YZV_REPORT(5, "Unable to open '%s'", path.c_str());
  return doc;
}

void adoptDocument(ServerState* state, YZVDoc* doc) {
  doc->zoneAssignment = state->zoneAssignment;
  if (state->markNewDocuments) {
    state->features = doc->features;
    state->features2 = doc->features2;
    yzvDocSetFeatures(doc, state->features, state->features2 | 0x18);
  }
}

int32_t loadDocument(ServerState* state, const std::string& path, bool sameDocument) {
  // Open first: a file that does not open leaves the current document.
  YZVDoc* doc = nullptr;
  try {
    doc = openServerDocument(state, path);
  } catch (const Common::Exception& e) {
    YZV_REPORT(5, "Unable to open '%s': %s", path.c_str(), e.GetMessage());
    return 5;
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory opening '%s'", path.c_str());
    return 4;
  }
  if (!doc) return yzvErrorGet() ? yzvErrorGet() : 5;
  serverDropEditPage(state);
  if (sameDocument && state->doc) xqDocCarrySessionNotes(state->doc->engine, doc->engine);
  if (!sameDocument) {
    // Another document numbers its pages' objects afresh: no number of the
    // last one's saves stands for one of its objects.
    state->oidsAfterSave.clear();
    state->oidsSince.clear();
  }
  if (state->doc) yzvDocFree(state->doc);
  state->doc = doc;
  adoptDocument(state, doc);
  state->documentPath = path;
  state->unsavedEdits = 0;
  return yzvErrorClear();
}

void closeDocument(ServerState* state) {
  serverDropEditPage(state);
  if (state->doc) yzvDocFree(state->doc);
  state->doc = nullptr;
  state->documentPath.clear();
  state->savedEditCommand.clear();
  state->unsavedEdits = 0;
}

void noteRepairedDocument(ServerState* state) {
  XQDoc* engine = serverEngineDocument(state);
  if (!xqDocWasRepaired(engine)) return;
  const int read = xqDocReadPageCount(engine);
  const int stated = xqDocStatedPageCount(engine);
  std::string text = "The file was damaged and has been repaired: " + std::to_string(read) +
                     (read == 1 ? " page" : " pages") + " could be read";
  if (stated >= 0 && stated != read) text += ", of the " + std::to_string(stated) + " it says it has";
  serverAddWarning(state, 42, text.c_str());
}

int32_t reopenDocument(ServerState* state) {
  if (state->documentPath.empty()) return reportNoDocument();
  const std::string path = state->documentPath;
  if (int32_t rc = loadDocument(state, path, true)) return rc;
  ++state->documentGeneration;
  if (state->savedEditCommand.empty()) return 0;
  std::unique_ptr<ezxml, void (*)(ezxml_t)> scratch(ezxml_new("Result"), ezxml_free);
  int32_t rc = 0;
  try {
    rc = repeatLastEdit(state, scratch.get());
  } catch (...) {
    rc = 11;
  }
  if (rc != 0) {
    // The document is back; only its page for editing could not be made.
    serverDropEditPage(state);
    yzvErrorClear();
    serverAddWarning(state, 2, "The last \"Edit Page\" could not be repeated; repeat it to edit the page again");
  }
  return 0;
}

bool getFileParam(ServerState* state, ezxml_t command, std::string* path) {
  ezxml_t file = ezxml_child(command, "File");
  if (!file) return false;
  state->currentPath = file->txt;
  state->fileGiven = 1;
  if (path) *path = file->txt;
  if (const char* password = ezxml_attr(file, "Password")) {
    // Given to the engine only: the password is never logged nor kept.
    const std::u16string wide = utf8ToWide(password);
    xqSetPassword(wide.c_str());
  }
  return true;
}

int32_t reportNoDocument() {
  YZV_REPORT(32, "No current document");
  return 32;
}

XQDoc* serverEngineDocument(ServerState* state) { return state && state->doc ? state->doc->engine : nullptr; }

int32_t saveDocumentReplacing(XQDoc* engine, const std::string& path, bool closing) {
  if (!engine) return reportNoDocument();
  if (int32_t rc = checkWriteTarget(path)) return rc;
  // The document's save writes a file beside the target and renames it over
  // the target: the input may be the target, and a failed save leaves the
  // old file whole. A file of our own around it would make every target an
  // existing file, which that save syncs to the disk before it replaces it.
  // A folder in which no new file can be made is answered as it was when
  // that file was ours.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    YZV_REPORT(5, "unable to create temp file: %s", (folder + "/." + base + ".XXXXXX").c_str());
    return 5;
  }
  if (int rc = closing ? xqDocSaveClosing(engine, path.c_str()) : xqDocSave(engine, path.c_str())) {
    if (yzvErrorGet() == 0) YZV_REPORT(rc, "Unable to save '%s'", path.c_str());
    return yzvErrorGet();
  }
  return yzvErrorClear();
}

}  // namespace kyv::Qestra

#include "Qestra/pelmorserver/PageLoop.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/FileAccess.h"
#include "Qestra/global/Log.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqdoc.h"

namespace kyv::Qestra {
namespace {

int32_t PageCount(ServerState* state) { return state->doc ? yzvDocPageCount(state->doc) : 0; }

void WarnFromError(ServerState* state) {
  std::string text = yzvErrorName(yzvErrorGet());
  text += " - ";
  text += yzvErrorMessage();
  serverAddWarning(state, 8, text.c_str());
}

}  // namespace

bool getPageNumber(ServerState* state, ezxml_t element, const char* name, int32_t* index) {
  ezxml_t child = ezxml_child(element, name);
  if (!child || !child->txt || !*child->txt) return false;
  const char* text = child->txt;
  if (std::strstr(text, "LastPage")) {
    // The offset follows the first eight characters: "LastPage-1".
    const long offset = std::strlen(text) > 8 ? std::strtol(text + 8, nullptr, 10) : 0;
    *index = int32_t(offset) + PageCount(state) - 1;
    return true;
  }
  if (!yzvIsNumberText(text)) {
    YZV_REPORT(24, "'%s' in tag %s\n", text, name);
    WarnFromError(state);
    return false;
  }
  const double value = std::strtod(text, nullptr);
  // Beyond any page count; kept in range so that arithmetic cannot overflow.
  *index = value > 1e9 ? 1000000000 : value < -1e9 ? -1000000000 : int32_t(value) - 1;
  return true;
}

PageRange getPageRange(ServerState* state, ezxml_t element) {
  PageRange range;
  const int32_t count = PageCount(state);
  int32_t index = 0;
  if (getPageNumber(state, element, "StartPage", &index)) {
    if (index < 0) {
      serverAddWarning(state, 8, "StartPage less than 1");
      index = 0;
    }
    range.first = index;
  }
  if (getPageNumber(state, element, "EndPage", &index)) {
    if (index >= count) {
      serverAddWarning(state, 8, "EndPage greater than Nof Pages");
      index = count - 1;
      range.pastEnd = true;
    }
    range.last = index;
  } else {
    range.last = count - 1;
  }
  // A start past the end, or after the end page, is an empty range: the
  // loop never counts on past the last page.
  if (range.first >= count && count > 0) {
    serverAddWarning(state, 8, "StartPage greater than Nof Pages");
    range.last = range.first - 1;
    range.pastEnd = true;
  } else if (range.first > range.last && count > 0) {
    serverAddWarning(state, 8, "StartPage greater than EndPage");
    range.last = range.first - 1;
  }
  const char* restrict_to = ezxml_child(element, "RestrictTo") ? ezxml_child(element, "RestrictTo")->txt : nullptr;
  range.parity = restrict_to && *restrict_to ? restrict_to[0] : 'A';
  return range;
}

int32_t forEachPage(ServerState* state, const PageRange& range, bool reverse, bool save_intermediate,
                    ezxml_t command, ezxml_t result, PageCallback callback, void* user) {
  int32_t first = range.first;
  int32_t last = range.last;
  int32_t step = 1;
  if (range.parity == 'O') {
    step = 2;
    if (first & 1) ++first;
    if (last & 1) --last;
  } else if (range.parity == 'E') {
    step = 2;
    if (!(first & 1)) ++first;
    if (!(last & 1)) --last;
  }
  if (first > last) return yzvErrorClear();
  const int32_t count = PageCount(state);
  int32_t counter = 0;
  bool saved = false;
  for (int32_t page = reverse ? last : first; reverse ? page >= first : page <= last;
       page += reverse ? -step : step) {
    if (page < 0 || page >= count) break;
    if (save_intermediate && state->saveInterval > 0 && counter >= state->saveInterval &&
        xqDocIsModified(serverEngineDocument(state))) {
      if (int32_t rc = saveIntermediate(state, serverEngineDocument(state))) return rc;
      saved = true;
      counter = 0;
    }
    if (callback(state, page, command, result, user) != 0) return yzvErrorGet();
    if (yzvErrorGet() == 34) yzvErrorClear();
    ++counter;
  }
  if (saved) {
    if (int32_t rc = saveIntermediate(state, serverEngineDocument(state))) return rc;
  }
  return yzvErrorClear();
}

int32_t saveIntermediate(ServerState* state, XQDoc* engine) {
  char name[4096];
  if (yzvTempFileName(name, sizeof name) != 0) {
    YZV_REPORT(5, "unable to create temp file: %s", std::strerror(errno));
    return 5;
  }
  if (state->errorLog) yzvLogWrite(state->errorLog, "Saving intermediate file '%s'", name);
  serverLog(state, "Saving intermediate file '%s'", name);
  if (!engine || xqDocSave(engine, name) != 0) {
    if (!engine) YZV_REPORT(32, "No current document");
    if (state->errorLog) {
      yzvLogWrite(state->errorLog, "%s, %s: %s", yzvErrorName(yzvErrorGet()), yzvErrorMessage(), name);
    }
    yzvFileDelete(name);
    return yzvErrorGet() ? yzvErrorGet() : 22;
  }
  // Open the copy before closing the document it came from: a copy that
  // does not open leaves the current document as it was.
  YZVDoc* reopened = openServerDocument(state, name);
  if (!reopened) {
    const int32_t code = yzvErrorGet() ? yzvErrorGet() : 5;
    yzvFileDelete(name);
    return code;
  }
  YZVDoc* previous = state->doc;
  if (previous) xqDocCarrySessionNotes(previous->engine, reopened->engine);
  state->doc = reopened;
  adoptDocument(state, reopened);
  reopened->fileName = state->currentPath;
  if (int32_t rc = loadResourceFile(state)) {
    state->doc = previous;
    yzvDocFree(reopened);
    yzvFileDelete(name);
    return rc;
  }
  ++state->documentGeneration;
  if (previous) {
    if (state->editGalley && state->editGalley->doc == previous) serverDropEditPage(state);
    yzvDocFree(previous);
  }
  if (!state->intermediatePath.empty()) yzvFileDelete(state->intermediatePath.c_str());
  state->intermediatePath = name;
  state->documentPath = name;
  return yzvErrorClear();
}

LaterPageUse laterPageUse(ezxml_t command) {
  for (ezxml_t next = command ? command->ordered : nullptr; next; next = next->ordered) {
    if (std::strcmp(next->name, "Command") != 0) continue;
    const char* name = ezxml_attr(next, "Name");
    if (!name) name = "";
    if (!std::strcmp(name, "Version")) continue;
    if (!std::strcmp(name, "SavePDF")) return LaterPageUse::kSaveNext;
    if (!std::strcmp(name, "Exit")) return LaterPageUse::kNone;
    // Any other may read the pages; "LoadPDF" too, whose file may not
    // open, leaving this document in hand for the commands after it.
    return LaterPageUse::kRead;
  }
  return LaterPageUse::kNone;
}

int32_t loadResourceFile(ServerState* state) {
  if (state->resourceFile.empty()) return 0;
  serverLog(state, "Loading resource file");
  if (!state->doc) return yzvErrorGet();
  if (!yzvFileExists(state->resourceFile.c_str())) {
    YZV_REPORT(5, "Unable to open resource file '%s'", state->resourceFile.c_str());
    return 5;
  }
  return yzvErrorClear();
}

}  // namespace kyv::Qestra

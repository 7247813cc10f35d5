#pragma once
#include <cstdint>

#include "Qestra/global/Ezxml.h"

// Page ranges of commands that work page by page, and the loop that runs
// their per-page work, saving an intermediate copy on long runs.
namespace kyv::Qestra {

struct ServerState;
struct XQDoc;

struct PageRange {
  int32_t first = 0;
  int32_t last = 0;  // inclusive; below first for an empty range
  char parity = 'A';
  // The command asked for pages past the document's last (a start or an
  // end page beyond it): the range holds only those that exist.
  bool pastEnd = false;
};

using PageCallback = int32_t (*)(ServerState* state, int32_t page, ezxml_t command, ezxml_t result,
                                 void* user);

bool getPageNumber(ServerState* state, ezxml_t element, const char* name, int32_t* index);
// Never fails; problems are warnings with code 8.
PageRange getPageRange(ServerState* state, ezxml_t element);
int32_t forEachPage(ServerState* state, const PageRange& range, bool reverse, bool save_intermediate,
                    ezxml_t command, ezxml_t result, PageCallback callback, void* user);
int32_t saveIntermediate(ServerState* state, XQDoc* engine);

// What the commands after this one in the command file do with the pages
// of the document in hand, for a command that may let its pages go as it
// is done with them. "Version" reads nothing and is passed over.
enum class LaterPageUse : uint8_t {
  kNone,      // the run ends, or "Exit" ends it, before anything reads them
  kSaveNext,  // "SavePDF" comes first: the save opens its file in the document's place
  kRead,      // another command comes first, which may read or save them
};
LaterPageUse laterPageUse(ezxml_t command);
int32_t loadResourceFile(ServerState* state);

}  // namespace kyv::Qestra

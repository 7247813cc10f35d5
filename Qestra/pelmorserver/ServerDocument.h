#pragma once
#include <cstdint>
#include <string>

#include "Qestra/global/Ezxml.h"

// The server's current document: opening, swapping and saving it.
namespace kyv::Qestra {

struct ServerState;
struct XQDoc;
struct YZVDoc;
struct YZVPage;

// Opens path as the new current document. The previous one is closed only
// once the new one is open; on failure it stays current. 0 or the code.
// `sameDocument`: the file is the current document as written by this run
// (a save opens what it wrote in its place), which keeps what the session
// knows of its boxes.
int32_t loadDocument(ServerState* state, const std::string& path, bool sameDocument = false);
// Frees the current document, if any: the commands after answer "No
// current document" until one is loaded.
void closeDocument(ServerState* state);
// Adds to the current result the warning that the document in hand was
// damaged and rebuilt on opening: how many pages could be read and, when it
// differs, how many the file says it has. Nothing for an intact file.
void noteRepairedDocument(ServerState* state);
// Opens the current document again from the file it was last opened from
// or written to, and repeats the last "Edit Page" (its report not kept; when
// it fails, a warning says so and no page is in hand). 0 or the code of the
// opening; on failure the document in hand stays.
int32_t reopenDocument(ServerState* state);
// Repeats the last "Edit Page" on the current document, adding its items to
// result. 0 (also when there was none) or the code.
int32_t repeatLastEdit(ServerState* state, ezxml_t result);
// Reads the child "File" into the current path; false when missing. A
// "Password" attribute goes to the engine as the open password.
bool getFileParam(ServerState* state, ezxml_t command, std::string* path);
// Reports that no document is open: 32, the code the commands answer.
int32_t reportNoDocument();
// The engine document of the current galley document, or null.
XQDoc* serverEngineDocument(ServerState* state);
// Saves the engine document to path through a temporary file in the same
// folder renamed into place, so that a file still being read is never
// overwritten. 0 or the code reported. `closing`: the caller opens the
// saved file in its place, so that no page written is used again (a page
// used all the same takes its numbers first).
int32_t saveDocumentReplacing(XQDoc* engine, const std::string& path, bool closing = false);
// Makes a document opened by the server current: zone assignment, feature
// marking, the engine's load notice.
void adoptDocument(ServerState* state, YZVDoc* doc);
// Opens a document through the toolkit with the server's settings; null
// after a report.
YZVDoc* openServerDocument(ServerState* state, const std::string& path);

// The galley library's edit-page entry, which turns a page's galleys into
// engine text boxes. The group that provides it makes it the default (find
// and replace bind theirs in RegisterFindCommands); a caller may set its own
// over it, and null goes back to the default. Without either, "Edit Page"
// reports the page's objects as the page model holds them.
using BeginEditFunction = int32_t (*)(YZVPage* page);
void setBeginEditFunction(BeginEditFunction function);
void setDefaultBeginEditFunction(BeginEditFunction function);
BeginEditFunction beginEditFunction();

}  // namespace kyv::Qestra

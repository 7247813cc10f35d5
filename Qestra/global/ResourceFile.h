#pragma once
#include <string>

namespace kyv::Filters {
class Filter;
}

// The editing engine's resource search: a bare name is looked for in the
// resource folders in order, and only there; a path is opened as given.
namespace kyv::Qestra {

void xqdAddResourceFolder(const std::string& folder);
void xqdClearResourceFolders();
// A read stream (delete it when done), or null after a code 5 report. The
// path opened goes to *found_path (free()) when asked for.
Filters::Filter* xqdOpenResourceFile(const char* name, char** found_path);

}  // namespace kyv::Qestra

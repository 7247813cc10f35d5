#pragma once
#include <string>

namespace kyv::Filters {
class Filter;
}

// The editing engine's resource search: named files are looked for in the
// resource folders in order, then as a path of their own.
namespace kyv::Qestra {

void xqdAddResourceFolder(const std::string& folder);
void xqdClearResourceFolders();
// A read stream (delete it when done), or null after a code 5 report. The
// path opened goes to *found_path (free()) when asked for.
Filters::Filter* xqdOpenResourceFile(const char* name, char** found_path);

}  // namespace kyv::Qestra

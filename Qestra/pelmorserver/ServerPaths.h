#pragma once
#include <cstdint>
#include <string>

// The server's root folder: every path a command file names, for reading
// or writing, resolves against it and must stay inside it.
namespace kyv::Qestra {

struct ServerState;

enum class PathUse { Read, Write };

// Sets the root of the run from folder (empty: the current folder); false
// after a report when it is not a folder.
bool serverSetRoot(ServerState* state, const std::string& folder);
// Resolves given against the root: absolute paths, "..", and symbolic
// links are followed, and the result must lie inside the root. For writing,
// the folder must exist and whatever is at the target must be a regular
// file. 0 with *resolved set, or the code reported (5 for reading, 22 for
// writing) with nothing touched. A file to read that is not a regular one
// (a FIFO, a device, a folder) is refused unopened with `refused_code`.
int32_t resolveServerPath(const ServerState* state, const std::string& given, PathUse use, std::string* resolved,
                          int32_t refused_code = 5);
// Makes the folder (and its parents) when it is missing; the part that
// exists must lie inside the root and the rest may hold no "." or "..".
// 0, or 22 reported.
int32_t makeFoldersInsideRoot(const ServerState* state, const std::string& folder);
// The folder of a command file, to serve as the default root.
std::string folderOf(const std::string& path);
// Refuses a write target that is there but not a regular file (a device, a
// FIFO, a folder, a symbolic link): 0, or 22 reported.
int32_t checkWriteTarget(const std::string& path);

}  // namespace kyv::Qestra

/*
 * Turns the file names given in commands into real paths and refuses those that lead out of the
 * server's root folder. serverSetRoot stores the root with its links resolved, and the other
 * functions compare resolved paths with it, so it has to succeed first: with no root stored, the
 * fallback "." matches no absolute path and every name is refused. For a file in a new folder,
 * makeFoldersInsideRoot goes before resolveServerPath, which wants the folder of a written file to
 * exist. Refusals are reported here and returned as codes, and the resolved path is filled in only
 * on success.
 */
#include "Qestra/pelmorserver/ServerPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/FileAccess.h"
#include "Qestra/pelmorserver/ServerState.h"

namespace kyv::Qestra {
namespace {

// Follows links and "..", and fails when any part of the path is missing. On failure *out is
// untouched and errno still tells why; callers rely on both.
bool RealPath(const std::string& path, std::string* out) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return false;
  *out = real;
  std::free(real);
  return true;
}

// Compares text only, so both paths must already be resolved. The character after the root has to
// be a slash: with root /srv/a, /srv/a/x is inside and /srv/ab is not. Root "/" is handled apart
// because it already ends in that slash.
bool Inside(const std::string& root, const std::string& path) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

int32_t Outside(const std::string& given, const std::string& root, PathUse use) {
  const int32_t code = use == PathUse::Read ? 5 : 22;
  YZV_REPORT(code, "Path '%s' is outside the server's root folder '%s'", given.c_str(), root.c_str());
  return code;
}

}  // namespace

// "out/a.png" gives "out", "a.png" gives "." and "/a.png" gives "/".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool serverSetRoot(ServerState* state, const std::string& folder) {
  const std::string given = folder.empty() ? "." : folder;
  std::string real;
  struct stat st {};
  if (!RealPath(given, &real) || ::stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    YZV_REPORT(5, "Root folder '%s' is not a folder", given.c_str());
    return false;
  }
  // Stored as an absolute path, so a later change of working directory does not move the root. A
  // folder that fails the test leaves the former root in place.
  state->rootFolder = real;
  return true;
}

int32_t checkWriteTarget(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself where stat would follow it and report the file behind it.
  if (::lstat(path.c_str(), &st) != 0) return 0;  // absent: a new file
  if (S_ISREG(st.st_mode)) return 0;
  const char* kind = S_ISLNK(st.st_mode)    ? "a symbolic link"
                     : S_ISDIR(st.st_mode)  ? "a folder"
                     : S_ISFIFO(st.st_mode) ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "a device";
  YZV_REPORT(22, "Refusing to write '%s': it is %s, not a regular file", path.c_str(), kind);
  return 22;
}

// Climbs from the wanted folder to the nearest one that exists, checks that one against the root,
// then makes the rest below it. With root /srv and "a/b" wanted, neither there, it stops at /srv
// with "/a/b" still to make.
int32_t makeFoldersInsideRoot(const ServerState* state, const std::string& folder) {
  const std::string root = state && !state->rootFolder.empty() ? state->rootFolder : ".";
  std::string joined = folder.empty() || folder[0] != '/' ? root + "/" + folder : folder;
  while (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  std::string existing = joined, missing;
  std::string real;
  while (!RealPath(existing, &real)) {
    const size_t slash = existing.rfind('/');
    // Nothing left to climb to: real stays empty, which is refused below.
    if (slash == std::string::npos || slash == 0) break;
    const std::string part = existing.substr(slash + 1);
    // A dot part under a missing folder cannot be resolved and would escape the check:
    // "new/../../x" would pass as lying below the root and then be made outside it.
    if (part == "." || part == "..") {
      YZV_REPORT(22, "Unable to make the folder '%s'", folder.c_str());
      return 22;
    }
    missing = "/" + part + missing;
    existing = existing.substr(0, slash);
  }
  if (real.empty() || !Inside(root, real)) return Outside(folder, root, PathUse::Write);
  if (missing.empty()) return 0;
  // Built on the resolved folder that was checked, not on the path as given.
  const std::string made = real + missing;
  if (int rc = yzvMakeDirs(made.c_str(), 1)) return rc;
  return 0;
}

int32_t resolveServerPath(const ServerState* state, const std::string& given, PathUse use, std::string* resolved,
                          int32_t refused_code) {
  const int32_t code = use == PathUse::Read ? 5 : 22;
  // A NUL inside the name would cut it short at c_str(), so the system calls would see another
  // path than the one given.
  if (given.empty() || given.find('\0') != std::string::npos) {
    YZV_REPORT(code, "Empty file name");
    return code;
  }
  const std::string root = state && !state->rootFolder.empty() ? state->rootFolder : ".";
  const std::string joined = given[0] == '/' ? given : root + "/" + given;
  if (use == PathUse::Read) {
    std::string real;
    if (!RealPath(joined, &real)) {
      YZV_REPORT(5, "Unable to open '%s': %s", given.c_str(), std::strerror(errno));
      return 5;
    }
    // Tested after resolving, so a link or ".." inside the root that leads out of it is caught
    // too.
    if (!Inside(root, real)) return Outside(given, root, use);
    // Only a regular file is read: a FIFO or a device opened for reading
    // waits on a writer or never ends, and the server hung on it.
    struct stat st {};
    if (::stat(real.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      // No case for a link: the path is resolved, so links have been followed already.
      const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                         : S_ISFIFO(st.st_mode) ? "a FIFO"
                         : S_ISSOCK(st.st_mode) ? "a socket"
                                                : "a device";
      YZV_REPORT(refused_code, "Refusing to read '%s': it is %s, not a regular file", given.c_str(), kind);
      return refused_code;
    }
    *resolved = real;
    return 0;
  }
  // Writing: the folder must be there and inside; the name is a plain one.
  const size_t slash = joined.rfind('/');
  // joined always holds a slash, either its own first character or the one put after the root.
  const std::string base = joined.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") {
    YZV_REPORT(22, "'%s' names a folder, not a file", given.c_str());
    return 22;
  }
  std::string folder;
  // Only the folder is resolved, since the file itself may not exist yet.
  if (!RealPath(joined.substr(0, slash == 0 ? 1 : slash), &folder)) {
    YZV_REPORT(22, "Unable to write '%s': its folder does not exist", given.c_str());
    return 22;
  }
  if (!Inside(root, folder)) return Outside(given, root, use);
  const std::string target = folder == "/" ? "/" + base : folder + "/" + base;
  // The last name was not resolved, so a link by that name could still lead out of the root; this
  // check refuses it.
  if (int32_t rc = checkWriteTarget(target)) return rc;
  *resolved = target;
  return 0;
}

}  // namespace kyv::Qestra

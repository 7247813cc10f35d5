#include "PDF/Render/TempOutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Common/Exception.h"
#include "Common/Platform/Platform.h"

namespace kyv {
namespace PDF {

namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Named temporaries for `final_path` left behind by a writer that was killed
// or crashed: their names carry the writer's process id, and one that no
// longer runs will not finish them.
void RemoveStaleTemps(const std::string& final_path) {
  const std::string dir = FolderOf(final_path);
  const size_t slash = final_path.rfind('/');
  const std::string prefix =
      (slash == std::string::npos ? final_path : final_path.substr(slash + 1)) + ".tmp-";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // <name>.tmp-<pid>-XXXXXX
    size_t i = prefix.size();
    UInt64 pid = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid <= 0xFFFFFFFFu)
      pid = pid * 10 + UInt64(name[i++] - '0');
    if (i == prefix.size() || i >= name.size() || name[i] != '-' || name.size() - i != 7) continue;
    if (pid == 0 || pid > 0xFFFFFFFFu || Common::Platform::IsProcessAlive(static_cast<UInt32>(pid)))
      continue;
    unlink((dir + "/" + name).c_str());
  }
  closedir(d);
}

}  // namespace

TempOutputFile::TempOutputFile(const std::string& final_path, Naming naming)
    : m_final_path(final_path) {
  struct stat info;
  if (::stat(final_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    KYV_THROW("!S_ISDIR", "Failed to create the file %s: a folder has that name", final_path.c_str());

  // The file gets the usual permissions of a new file (the umask applies).
  int fd = naming == Naming::kNamed
               ? -1
               : ::open(FolderOf(final_path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  // The file is named later through /proc, which a sandbox may lack.
  if (fd >= 0 && ::access(FdPath(fd).c_str(), F_OK) != 0) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    // The file system cannot hold a file without a name.
    CreateNamed();
  } else {
    m_unnamed_fd = fd;
    // A writer that opens the file by path reaches it through this process's
    // descriptor.
    m_temp_path = FdPath(fd);
    const int stream_fd = ::dup(fd);
    m_file = stream_fd < 0 ? nullptr : fdopen(stream_fd, "w+b");
    if (!m_file) {
      if (stream_fd >= 0) ::close(stream_fd);
      ::close(m_unnamed_fd);
      m_unnamed_fd = -1;
      KYV_THROW("m_file", "Failed to create the file %s", final_path.c_str());
    }
  }
  // Pages are written in large runs; a bigger buffer saves system calls.
  setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
}

void TempOutputFile::CreateNamed() {
  RemoveStaleTemps(m_final_path);
  std::string pattern =
      m_final_path + ".tmp-" + std::to_string(Common::Platform::GetCurrentProcessId()) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0)
    KYV_THROW("fd >= 0", "Failed to create the file %s: %s", m_final_path.c_str(), std::strerror(errno));
  // mkstemp makes the file private; an image gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  m_temp_path.assign(name.data());
  m_file = fdopen(fd, "w+b");
  if (!m_file) {
    ::close(fd);
    unlink(m_temp_path.c_str());
    KYV_THROW("m_file", "Failed to create the file %s", m_final_path.c_str());
  }
}

TempOutputFile::~TempOutputFile() {
  if (m_file) std::fclose(m_file);
  if (m_unnamed_fd >= 0) {
    // Closing the last descriptor of a file without a name removes it.
    ::close(m_unnamed_fd);
  } else if (!m_committed && !m_temp_path.empty()) {
    unlink(m_temp_path.c_str());
  }
}

void TempOutputFile::CloseStream() {
  if (m_file) {
    const int failed = std::fclose(m_file);
    m_file = nullptr;
    if (failed != 0) KYV_THROW("fclose", "Failed to write the file %s", m_final_path.c_str());
  }
}

std::string TempOutputFile::LinkUnnamed() {
  const std::string source = FdPath(m_unnamed_fd);
  // Most often nothing has the final name yet: the file takes it at once.
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, m_final_path.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return std::string();
  if (errno != EEXIST)
    KYV_THROW("linkat", "Failed to create the file %s: %s", m_final_path.c_str(), std::strerror(errno));
  // An older file stays until the new one replaces it in one rename.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = m_final_path + ".tmp-" + std::to_string(::getpid()) + "-" +
                             std::to_string(attempt);
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
      return name;
    if (errno != EEXIST) break;
  }
  KYV_THROW("linkat", "Failed to create the file %s: %s", m_final_path.c_str(), std::strerror(errno));
}

void TempOutputFile::Commit() {
  CloseStream();
  if (m_unnamed_fd >= 0) {
    const std::string named = LinkUnnamed();
    if (!named.empty() && std::rename(named.c_str(), m_final_path.c_str()) != 0) {
      const int error = errno;
      unlink(named.c_str());
      KYV_THROW("rename", "Failed to create the file %s: %s", m_final_path.c_str(), std::strerror(error));
    }
    m_committed = true;
    return;
  }
  if (std::rename(m_temp_path.c_str(), m_final_path.c_str()) != 0)
    KYV_THROW("rename", "Failed to create the file %s: %s", m_final_path.c_str(), std::strerror(errno));
  m_committed = true;
}

}  // namespace PDF
}  // namespace kyv

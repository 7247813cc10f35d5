#include "PDF/Render/TempOutputFile.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/Platform/Platform.h"

namespace kyv {
namespace PDF {

namespace {

// Temporary files for `final_path` left behind by a writer that was killed
// or crashed: their names carry the writer's process id, and one that no
// longer runs will not finish them.
void RemoveStaleTemps(const std::string& final_path) {
  const size_t slash = final_path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : final_path.substr(0, slash));
  const std::string prefix = (slash == std::string::npos ? final_path : final_path.substr(slash + 1)) + ".tmp-";
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // <name>.tmp-<pid>-XXXXXX
    size_t i = prefix.size();
    UInt64 pid = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 0xFFFFFFFFu) pid = pid * 10 + UInt64(name[i++] - '0');
    if (i == prefix.size() || i >= name.size() || name[i] != '-' || name.size() - i != 7) continue;
    if (pid == 0 || pid > 0xFFFFFFFFu || Common::Platform::IsProcessAlive(static_cast<UInt32>(pid))) continue;
    unlink((dir + "/" + name).c_str());
  }
  closedir(d);
}

}  // namespace

TempOutputFile::TempOutputFile(const std::string& final_path) : m_final_path(final_path) {
  RemoveStaleTemps(final_path);
  std::string pattern =
      final_path + ".tmp-" + std::to_string(Common::Platform::GetCurrentProcessId()) + "-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0)
    KYV_THROW("fd >= 0", "Failed to create the file %s: %s", final_path.c_str(), std::strerror(errno));
  // mkstemp makes the file private; an image gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  m_temp_path.assign(name.data());
  m_file = fdopen(fd, "w+b");
  if (!m_file) {
    close(fd);
    unlink(m_temp_path.c_str());
    KYV_THROW("m_file", "Failed to create the file %s", final_path.c_str());
  }
  // Pages are written in large runs; a bigger buffer saves system calls.
  setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
}

TempOutputFile::~TempOutputFile() {
  if (m_file) std::fclose(m_file);
  if (!m_committed) unlink(m_temp_path.c_str());
}

void TempOutputFile::CloseStream() {
  if (m_file) {
    const int failed = std::fclose(m_file);
    m_file = nullptr;
    if (failed != 0) KYV_THROW("fclose", "Failed to write the file %s", m_final_path.c_str());
  }
}

void TempOutputFile::Commit() {
  CloseStream();
  if (std::rename(m_temp_path.c_str(), m_final_path.c_str()) != 0)
    KYV_THROW("rename", "Failed to create the file %s: %s", m_final_path.c_str(), std::strerror(errno));
  m_committed = true;
}

}  // namespace PDF
}  // namespace kyv

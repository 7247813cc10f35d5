#include "PDF/Render/TempOutputFile.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Common/Exception.h"

namespace kyv {
namespace PDF {

TempOutputFile::TempOutputFile(const std::string& final_path) : m_final_path(final_path) {
  std::string pattern = final_path + ".tmp-XXXXXX";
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

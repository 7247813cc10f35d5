#pragma once
// The owner of a file descriptor, which gives it back on every exit path.
#include <unistd.h>

namespace kyv {
namespace Common {

// One file descriptor; -1 means closed. Closing ignores the result, as
// nothing can be done about it on the way out.
class FileHandle {
public:
  explicit FileHandle(int fd = -1) noexcept : m_fd(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }

  int Get() const noexcept { return m_fd; }
  bool IsOpen() const noexcept { return m_fd != -1; }
  void Close() noexcept {
    if (m_fd != -1) ::close(m_fd);
    m_fd = -1;
  }

private:
  int m_fd;
};

}  // namespace Common
}  // namespace kyv

/*
 * Wraps the C library's file calls with the library's error reports and trace: opening, closing,
 * sizing, deleting and copying files, making folder chains and finding temporary names. Failures
 * are mostly reported through YZV_REPORT, and the functions that return a status give back the
 * code they reported. The copy builds on the open and size wrappers here and removes a
 * half-written destination when it fails or is stopped. Both temporary-name functions start from
 * the same private folder, which is prepared again at each call.
 */
#include "Qestra/global/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Log.h"
#include "Qestra/global/Progress.h"
#include "SDF/TempFile.h"

namespace kyv::Qestra {
namespace {

constexpr size_t kCopyBlock = 1048576;

// One flag per thread, so a trace in progress on one thread does not silence another's.
thread_local bool t_tracing_open = false;

// The library's private temporary folder, created 0700 when missing.
std::string PrivateTempFolder() {
  return SDF::TempFile::PrepareSubFolder(SDF::TempFile::SubFolderName());
}

// Shared exit for a copy that fails once the destination exists. Null streams and a null block are
// accepted, so it serves each stage. The caller passes errno as a value because closing and
// unlinking here can change it before the report is made.
int FailCopy(std::FILE* in, std::FILE* out, void* block, const char* destination, int code, const char* what,
             int error) {
  if (in) std::fclose(in);
  if (out) std::fclose(out);
  std::free(block);
  ::unlink(destination);
  YZV_REPORT(code, "%s '%s': %s", what, destination, std::strerror(error));
  return code;
}

}  // namespace

std::FILE* yzvFOpen(const char* path, const char* mode) {
  if (!path || !mode) {
    YZV_REPORT(6, "yzvFOpen");
    return nullptr;
  }
  const char* actual = std::strcmp(mode, "r") == 0 ? "rb" : mode;
  std::FILE* stream = std::fopen(path, actual);
  if (!stream) {
    // Copied at once, since the report and the trace below may change errno.
    const int error = errno;
    YZV_REPORT(5, "%s: %s", std::strerror(error), path);
    yzvTrace(__FILE__, __LINE__, "yzvFOpen", "(\"%s\", \"%s\") = %s", path, actual, std::strerror(error));
  }
  return stream;
}

// Returns the descriptor, or -1 with errno left by open; only a null path is reported here, so
// callers report a failed open themselves. O_CLOEXEC keeps the descriptor out of programs the
// process later executes.
int yzvOpen(const char* path, int flags) {
  if (!path) {
    YZV_REPORT(6, "yzvOpen");
    return -1;
  }
  const bool writing = (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
  if (writing && !t_tracing_open) {
    t_tracing_open = true;  // the trace itself may open its file
    yzvTrace(__FILE__, __LINE__, "yzvOpen", "(\"%s\", %d)", path, flags);
    t_tracing_open = false;
  }
  return ::open(path, flags | O_CLOEXEC, 0666);
}

int yzvFClose(std::FILE* stream) {
  if (!stream) return yzvErrorClear();
  return std::fclose(stream);
}

// Takes over the whole record: the name and the record must come from malloc, and the stream must
// still be open or null. The result of fclose is dropped, so a writer that must know its data
// arrived has to flush first.
void yzvNamedFileFree(yzvNamedFile* record) {
  if (!record) return;
  std::free(record->name);
  if (record->stream) std::fclose(record->stream);
  std::free(record);
}

void yzvNamedFileFree(YzvLog* record) {
  if (!record) return;
  std::free(record->path);
  if (record->stream) std::fclose(record->stream);
  std::free(record);
}

// stat follows symbolic links, so a link with a missing target counts as absent, while a folder
// counts as existing.
int yzvFileExists(const char* path) {
  struct stat info;
  return path && ::stat(path, &info) == 0 ? 1 : 0;
}

// Zero means an empty file as well as a failure, so the value alone does not tell them apart.
uint64_t yzvFileSize(const char* path) {
  std::FILE* stream = path ? std::fopen(path, "rb") : nullptr;
  if (!stream) {
    YZV_REPORT(5, "Open failed on '%s'; reason '%s'", path ? path : "", std::strerror(errno));
    return 0;
  }
  std::fseek(stream, 0, SEEK_END);
  const long size = std::ftell(stream);
  std::fseek(stream, 0, SEEK_SET);
  std::fclose(stream);
  return size < 0 ? 0 : uint64_t(size);
}

void yzvFileDelete(const char* path) {
  if (yzvFileExists(path)) ::unlink(path);
}

int yzvCopyFile(const char* source, const char* destination, YzvProgress* progress) {
  if (!source || !destination) {
    YZV_REPORT(6, "yzvCopyFile");
    return 6;
  }
  // Tried before the destination is opened, because "wb" truncates: an unreadable source must not
  // cost the caller an existing destination.
  const int probe = yzvOpen(source, O_RDONLY);
  if (probe < 0) {
    YZV_REPORT(5, "Open failed on '%s'; reason '%s'", source, std::strerror(errno));
    return 5;
  }
  ::close(probe);
  std::FILE* out = yzvFOpen(destination, "wb");
  if (!out) {
    YZV_REPORT(16, "Cannot create file '%s': %s", destination, std::strerror(errno));
    return 16;
  }
  std::FILE* in = std::fopen(source, "rb");
  if (!in) return FailCopy(nullptr, out, nullptr, destination, 5, "Open failed for copy to", errno);
  const uint64_t total = yzvFileSize(source);
  unsigned char* block = static_cast<unsigned char*>(yzvMalloc(kCopyBlock, "CopyFile"));
  if (!block) {
    std::fclose(in);
    std::fclose(out);
    ::unlink(destination);
    YZV_REPORT(4, "File copy");
    return 4;
  }
  uint64_t copied = 0;
  for (;;) {
    const size_t got = std::fread(block, 1, kCopyBlock, in);
    if (got > 0 && std::fwrite(block, 1, got, out) != got) {
      return FailCopy(in, out, block, destination, 22, "Write failed on", errno);
    }
    copied += got;
    // fread returns less than a full block only at the end or on an error, and ferror tells which.
    // A source of exactly 1048576 bytes takes a second read that gets 0.
    if (got < kCopyBlock) {
      if (std::ferror(in)) return FailCopy(in, out, block, destination, 11, "Read failed for", errno);
      break;
    }
    // A result of 31 stops the copy; the partial destination is removed and 31 is passed on.
    if (yzvProgressPercentMessage(progress, 1, "Copying file...", total, copied) == 31) {
      std::fclose(in);
      std::fclose(out);
      std::free(block);
      ::unlink(destination);
      return 31;
    }
  }
  // The loop reports full blocks only, so a remainder is reported here: 2621440 bytes give reports
  // at 1048576, 2097152 and, from this call, 2621440.
  if (copied > 0 && (copied % kCopyBlock) != 0) {
    yzvProgressPercentMessage(progress, 1, "Copying file...", total, copied);
  }
  std::fclose(in);
  std::free(block);
  // Buffered data reaches the file only here, so a full disk or a size limit shows now.
  const int flushed = std::fflush(out);
  const int flush_error = errno;
  if (flushed != 0) return FailCopy(nullptr, out, nullptr, destination, 22, "Write failed on", flush_error);
  // fclose ends the stream even when it fails, so this path must not go through FailCopy, which
  // would close it again.
  if (std::fclose(out) != 0) {
    const int error = errno;
    ::unlink(destination);
    YZV_REPORT(22, "Write failed on '%s': %s", destination, std::strerror(error));
    return 22;
  }
  return yzvErrorClear();
}

int yzvMakeDirs(const char* path, int create) {
  if (!path || !*path) return 0;
  const size_t length = std::strlen(path);
  if (length >= 512) {
    YZV_REPORT(13, "Directory path too long: '%.100s...'", path);
    return 13;
  }
  char level[512];
  // Each separator, and the end, closes a prefix to check. Starting at 1 passes over a leading
  // slash. "/a//b/" handles "/a", skips "/a/" as a doubled separator, handles "/a//b" and stops at
  // the trailing slash.
  for (size_t i = 1; i <= length; ++i) {
    if (i < length && path[i] != '/') continue;
    if (i == length && path[length - 1] == '/') break;
    std::memcpy(level, path, i);
    level[i] = '\0';
    if (level[i - 1] == '/') continue;  // doubled separators
    struct stat info;
    if (::stat(level, &info) == 0) {
      if (!S_ISDIR(info.st_mode)) {
        YZV_REPORT(16, "'%s' already exists", level);
        return 16;
      }
      continue;
    }
    if (!create) {
      YZV_REPORT(15, "Directory does not exist: '%s'", level);
      return 15;
    }
    // EEXIST is accepted because another process may create the folder between the stat and this
    // call.
    if (::mkdir(level, 0777) != 0 && errno != EEXIST) {
      YZV_REPORT(16, "directory '%s' - %s", level, std::strerror(errno));
      return 16;
    }
  }
  return yzvErrorClear();
}

int yzvTempFileName(char* buffer, size_t size) {
  const std::string folder = PrivateTempFolder();
  if (folder.empty() || !buffer) {
    YZV_REPORT(16, "Temporary file name creation failed");
    return 16;
  }
  std::string name = folder + "/qestra" + std::to_string(::getpid());
  // Trimmed before the X's are added, as mkstemp needs the six of them at the very end.
  if (name.size() > folder.size() + 31) name.resize(folder.size() + 31);
  name += "XXXXXX";
  const int fd = ::mkstemp(name.data());
  // mkstemp has already created the file, so a buffer too small for the name and its null means
  // removing it again. On success the empty file stays, holding the name for the caller.
  if (fd < 0 || name.size() + 1 > size) {
    if (fd >= 0) {
      ::close(fd);
      ::unlink(name.c_str());
    }
    if (size > 0) buffer[0] = '\0';
    YZV_REPORT(16, "Temporary file %s\n", buffer);
    return 16;
  }
  ::close(fd);
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return yzvErrorClear();
}

int yzvTempDirName(char* buffer, size_t size) {
  const std::string folder = PrivateTempFolder();
  if (folder.empty() || !buffer || folder.size() + 1 > size) {
    YZV_REPORT(16, "Temporary file name creation failed");
    return 16;
  }
  std::memcpy(buffer, folder.c_str(), folder.size() + 1);
  return yzvErrorClear();
}

}  // namespace kyv::Qestra

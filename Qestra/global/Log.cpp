/*
 * Appends formatted lines to a size-limited log file and, separately, writes trace lines to a file
 * named at run time. A log write formats into the library's message buffer, trims the file if it
 * has outgrown its limit, then appends and flushes the line. Tracing keeps its path and stream in
 * function-local statics behind one mutex and opens the file at the first trace line.
 */
#include "Qestra/global/Log.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "Qestra/global/Allocation.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/FileAccess.h"

namespace kyv::Qestra {
namespace {

// Cuts the file to the lines that begin within its last (max - margin)
// bytes. The stream is open for appending again afterwards, whatever failed.
void TrimLog(YzvLog* log, uint64_t size) {
  std::fclose(log->stream);
  log->stream = nullptr;
  // With max_size 1000 and margin 200 the last 800 bytes are wanted: a file of 1050 bytes has its
  // start at 250, and the search for a line feed begins at 249. A margin as large as the limit
  // keeps nothing.
  const uint64_t keep = log->max_size > log->margin ? log->max_size - log->margin : 0;
  unsigned char* content = size <= 0x7FFFFFFF ? static_cast<unsigned char*>(yzvMalloc(size_t(size) + 1, "space for truncation store")) : nullptr;
  if (content) {
    std::FILE* in = std::fopen(log->path, "rb");
    const size_t got = in ? std::fread(content, 1, size_t(size), in) : 0;
    if (in) std::fclose(in);
    // Opening for "wb" empties the file, so that happens only once the content has been read in
    // full.
    if (got == size) {
      size_t start = size_t(size - keep);
      // A line that begins exactly where the kept part starts is kept too.
      size_t search = start > 0 ? start - 1 : 0;
      // Stands when no line feed is found; the cut then falls inside a line.
      size_t cut = start;
      for (size_t i = search; i < size; ++i) {
        if (content[i] == '\n') {
          cut = i + 1;
          break;
        }
      }
      std::FILE* out = std::fopen(log->path, "wb");
      if (out) {
        std::fwrite(content + cut, 1, size_t(size) - cut, out);
        std::fclose(out);
      }
    }
    std::free(content);
  }
  log->stream = std::fopen(log->path, "ab");
}

std::mutex& TraceMutex() {
  static std::mutex mutex;
  return mutex;
}
std::string& TracePath() {
  static std::string path;
  return path;
}
std::FILE*& TraceStream() {
  static std::FILE* stream = nullptr;
  return stream;
}

}  // namespace

YzvLog* yzvLogOpen(const char* path, uint32_t max_size, uint32_t margin) {
  if (!path) return nullptr;
  YzvLog* log = static_cast<YzvLog*>(yzvMalloc(sizeof(YzvLog), "yzvLogOpen"));
  if (!log) return nullptr;
  std::memset(log, 0, sizeof(*log));
  log->path = yzvStrdup(path);
  log->max_size = max_size;
  log->margin = margin;
  log->stream = log->path ? yzvFOpen(path, "ab") : nullptr;
  if (!log->stream) {
    std::free(log->path);
    std::free(log);
    return nullptr;
  }
  return log;
}

const char* yzvLogWrite(YzvLog* log, const char* format, ...) {
  char* buffer = yzvGetGlobals()->message_buffer;
  buffer[0] = '\0';
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, 2048, format, args);
    va_end(args);
  }
  if (!log || !log->path) return buffer;
  struct stat info;
  // Checked before the line is added, so the file may exceed the limit until the next write.
  if (log->max_size > 0 && ::stat(log->path, &info) == 0 && uint64_t(info.st_size) > log->max_size) {
    TrimLog(log, uint64_t(info.st_size));
  }
  if (!log->stream) log->stream = std::fopen(log->path, "ab");
  if (!log->stream) return buffer;
  if (log->time_stamp) {
    char stamp[128];
    const std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof(stamp), "%c", &local);
    std::fprintf(log->stream, "%s: ", stamp);
  }
  // Written with fputs because the text is already formatted and may hold percent signs.
  std::fputs(buffer, log->stream);
  std::fputc('\n', log->stream);
  std::fflush(log->stream);
  return buffer;
}

void yzvTraceSetFile(const char* path) {
  std::lock_guard<std::mutex> hold(TraceMutex());
  if (TraceStream()) std::fclose(TraceStream());
  // Cleared so that the next trace line opens the new path, which empties an existing file.
  TraceStream() = nullptr;
  TracePath() = path ? path : "";
}

void yzvTrace(const char* file, int line, const char* function, const char* format, ...) {
  // Held to the end so that trace lines of different threads do not mix.
  std::lock_guard<std::mutex> hold(TraceMutex());
  if (TracePath().empty()) return;
  if (!TraceStream()) TraceStream() = std::fopen(TracePath().c_str(), "w");
  std::FILE* out = TraceStream();
  if (!out) return;
  char stamp[16];
  const std::time_t now = std::time(nullptr);
  std::tm local;
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof(stamp), "%M:%S", &local);
  const char* name = file ? std::strrchr(file, '/') : nullptr;
  name = name ? name + 1 : (file ? file : "");
  std::fprintf(out, "%s [%s:%d:%s] ", stamp, name, line, function ? function : "");
  if (format) {
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
  }
  std::fputc('\n', out);
  std::fflush(out);
}

}  // namespace kyv::Qestra

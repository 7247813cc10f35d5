#pragma once
#include <cstdint>
#include <cstdio>

// A size-limited log file and trace lines.
namespace kyv::Qestra {

struct YzvLog {
  char* path;
  std::FILE* stream;  // open for appending
  uint32_t max_size;  // bytes; a larger file is cut before the next line
  uint32_t margin;    // bytes of room left after a cut
  uint8_t flags;
  uint8_t time_stamp;  // non-zero: lines start with the local date and time
};

// A log record over the path, opened for appending; null after a report.
// Freed with yzvNamedFileFree.
YzvLog* yzvLogOpen(const char* path, uint32_t max_size, uint32_t margin);
// Formats into the library's message buffer, appends the line to the log
// (when one is given) and returns the buffer.
const char* yzvLogWrite(YzvLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Tracing is off until a trace file is named; null switches it off.
void yzvTraceSetFile(const char* path);
void yzvTrace(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace kyv::Qestra

/*
 * Keeps the last reported error of each thread: a code, a formatted message and a time. Every
 * reader and writer goes through CurrentRecord, which prefers a record attached by yzvErrorAttach
 * to the thread's own. A report overwrites the one before it, so a caller reads the details before
 * its next call that may report. The remaining functions look up code names and release what the
 * thread's globals hold.
 */
#include "Qestra/global/ErrorRecord.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace kyv::Qestra {
namespace {

thread_local yzvGlobals t_globals{};
thread_local yzvErrorState t_program_record{};

// An attached record serves only the thread that attached it, because the pointer to it is
// thread-local.
yzvErrorState* CurrentRecord() {
  return t_globals.error ? t_globals.error : &t_program_record;
}

struct CodeName {
  int code;
  const char* name;
};

// The codes have gaps, so the table is searched by code and not indexed.
constexpr CodeName kCodeNames[] = {
    {0, ""},
    {1, "Buffer too small"},
    {2, "Badly formed expression"},
    {3, "No such object"},
    {4, "Out of memory"},
    {5, "Open failed"},
    {6, "Bad filename"},
    {7, "Too many arguments"},
    {8, "Missing quote"},
    {9, "Unknown macro"},
    {10, "Missing arguments"},
    {11, "Read failed"},
    {12, "Syntax error"},
    {13, "File name too long"},
    {14, "Unexpected format"},
    {15, "Does not exist"},
    {16, "Create failed"},
    {17, "Invalid image"},
    {18, "Acrobat internal error"},
    {19, "Out of range"},
    {20, "Stack overflow"},
    {21, "Stack underflow"},
    {22, "Write failed"},
    {23, "Bad nozzle"},
    {24, "Invalid argument"},
    {25, "Not in scope"},
    {26, "Not available"},
    {27, "Toolkit not ready"},
    {28, "Limit check"},
    {29, "Mismatch"},
    {30, "Atomic object"},
    {31, "Cancel"},
    {32, "System error"},
    {33, "Unmatched mark"},
    {34, "Missing key"},
    {35, "Type check"},
    {36, "Parsing error"},
    {39, "Poor accuracy for story construction"},
    {40, "Permission denied"},
    {42, "Invalid data"},
    {45, "Incorrect XML file"},
    {46, "Missing glyphs from fonts"},
    {48, "Unable to process URL request"},
    {49, "Rendering failed"},
    {50, "Characters unavailable in font"},
    {54, "Overset text"},
    {58, "Would Block"},
    {60, "Timeout"},
    {62, "Upload Failed"},
    {63, "Download Failed"},
    {64, "Pelmor Online"},
    {65, "Invalid Uid"},
    {66, "Html Request Failed"},
    {67, "TIFF export Error"},
    {68, "TIFF export Error"},
    {93, "Translation Failed"},
    {96, "Unifont loading error"},
};

}  // namespace

yzvGlobals* yzvGetGlobals() { return &t_globals; }

YzvLog* yzvGetDefaultLog() { return t_globals.default_log; }

void yzvSetDefaultLog(YzvLog* log) { t_globals.default_log = log; }

void yzvReportError(const char* file, int line, int code, const char* format, ...) {
  yzvErrorState* record = CurrentRecord();
  if (!format) {
    record->message[0] = '\0';
  } else {
    va_list args;
    va_start(args, format);
    std::vsnprintf(record->message, sizeof(record->message), format, args);
    va_end(args);
  }
  record->message[1023] = '\0';
  // These codes stand for failed opening, reading, creating and writing, where a relative path
  // means little without the current directory.
  if (code == 5 || code == 11 || code == 16 || code == 22) {
    char cwd[512];
    if (::getcwd(cwd, sizeof(cwd))) {
      const size_t used = std::strlen(record->message);
      const size_t dir = std::strlen(cwd);
      // The directory is added whole or not at all. Its frame and the terminator take 8 bytes,
      // within the 10 reserved: a message of 1,000 characters and a directory of 20 make 1,030,
      // over 1,024, so it is left out.
      if (used + dir + 10 < sizeof(record->message)) {
        std::snprintf(record->message + used, sizeof(record->message) - used, " [CWD:%s]", cwd);
      }
    }
  }
  record->code = code;
  record->time = static_cast<int32_t>(static_cast<int64_t>(std::time(nullptr)) & 0xFFFFFFFF);
}

// Resets only the code; message and time still tell of the last report. The constant result lets a
// function end with return yzvErrorClear().
int yzvErrorClear() {
  CurrentRecord()->code = 0;
  return 0;
}

int yzvErrorGet() { return CurrentRecord()->code; }

const char* yzvErrorMessage() { return CurrentRecord()->message; }

int32_t yzvErrorTime() { return CurrentRecord()->time; }

// Code 0 gives an empty name, and a code in a gap, such as 37, gives "(Unknown)".
const char* yzvErrorName(int code) {
  for (const CodeName& entry : kCodeNames) {
    if (entry.code == code) return entry.name;
  }
  return "(Unknown)";
}

void yzvErrorAttach(yzvErrorState* record) {
  // The record attached before is freed, but not when the same one is attached again. Attaching
  // null returns the thread to its own record.
  if (t_globals.error && t_globals.error != record) std::free(t_globals.error);
  t_globals.error = record;
}

void yzvErrorRelease() {
  std::free(t_globals.error);
  t_globals.error = nullptr;
  t_globals.node_count = 0;
}

void yzvGlobalListFree() {
  yzvGlobalNode* node = t_globals.nodes;
  while (node) {
    // Read before the node is freed, as the link lies inside it. The data pointer of a node is not
    // freed here.
    yzvGlobalNode* next = node->next;
    std::free(node);
    node = next;
  }
  t_globals.nodes = nullptr;
  t_globals.node_count = 0;
}

}  // namespace kyv::Qestra

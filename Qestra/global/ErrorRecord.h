#pragma once
#include <cstdint>

// The C utility library reports a failure once into an error record and
// returns a status: 0 for success, otherwise the code just reported.
namespace kyv::Qestra {

struct YzvLog;

struct yzvErrorState {
  char message[1024];  // at most 1,023 characters, always terminated
  int32_t time;        // low 32 bits of time() at the last report
  int32_t code;        // 0 = no error
};

// A node of the list released at shutdown; the second member links.
struct yzvGlobalNode {
  void* data;
  yzvGlobalNode* next;
};

// The library's state. Each thread has its own, so that the error record a
// caller reads back is the one its own calls filled; shared data (the
// hyphenation dictionaries) lives elsewhere under a lock.
struct yzvGlobals {
  yzvErrorState* error;  // an attached record, or null for the thread's own
  yzvGlobalNode* nodes;
  int32_t node_count;
  YzvLog* default_log;
  int32_t title_word_start;  // output index of the current title-case word
  int32_t last_percent;
  char message_buffer[2048];  // the last text formatted by yzvLogWrite
  char snippet[2000];
};

yzvGlobals* yzvGetGlobals();
YzvLog* yzvGetDefaultLog();
void yzvSetDefaultLog(YzvLog* log);

void yzvReportError(const char* file, int line, int code, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int yzvErrorClear();
int yzvErrorGet();
const char* yzvErrorMessage();
const char* yzvErrorName(int code);
// The time field of the current record.
int32_t yzvErrorTime();
void yzvErrorRelease();
void yzvGlobalListFree();
// Attaches a record of the caller's (allocated with malloc); the library frees it
// on yzvErrorRelease.
void yzvErrorAttach(yzvErrorState* record);

}  // namespace kyv::Qestra

#define YZV_REPORT(code, ...) ::kyv::Qestra::yzvReportError(__FILE__, __LINE__, (code), __VA_ARGS__)

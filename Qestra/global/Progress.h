#pragma once
#include <cstdint>

#include "Qestra/global/WideChar.h"

// Progress and cancellation of long operations. Every kind of report is
// rate-limited to one every 333 ms, so the application's callbacks stay cheap.
namespace kyv::Qestra {

struct YzvProgress {
  float done;
  float last_reported;
  float total;
  int32_t cancelled;
  char last_message[1024];
  int (*cancel_check)(void* user_data);
  int (*percent)(void* user_data, int percentage);
  void (*message)(void* user_data, int level, const char* text);
  void (*wide_message)(void* user_data, int level, const ichar* text);
  void (*release)(void* user_data);
  void* user_data;
};

constexpr int64_t kYzvProgressIntervalMs = 333;

// A clock in milliseconds; null restores the steady clock. Tests drive time with it.
using yzvClockFunction = int64_t (*)();
void yzvProgressSetClock(yzvClockFunction clock);
int64_t yzvProgressNowMs();
// Forgets when each kind of report last went out (this thread).
void yzvProgressResetTimers();

int yzvProgressUpdate(YzvProgress* record);
int yzvProgressCheckpoint(YzvProgress* record, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// 31 after a cancel; else the percent callback's result, or 0.
int yzvProgressPercentMessage(YzvProgress* record, int level, const char* text, uint64_t total, uint64_t done);
int yzvProgressRange(YzvProgress* record, int first, int current, int last);
int yzvProgressStep(YzvProgress* record, float step);
int yzvProgressWideMessage(YzvProgress* record, int level, const ichar* text);
void yzvProgressSetDone(YzvProgress* record, float amount);
float yzvProgressGetDone(const YzvProgress* record);
void yzvProgressReset(YzvProgress* record);
void yzvProgressFree(YzvProgress* record);

}  // namespace kyv::Qestra

#include "Qestra/global/Progress.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Log.h"

namespace kyv::Qestra {
namespace {

enum Operation { kUpdate, kCheckpoint, kPercentMessage, kRange, kStep, kWideMessage, kOperationCount };

std::atomic<yzvClockFunction> g_clock{nullptr};

constexpr int64_t kNever = std::numeric_limits<int64_t>::min();

struct Timers {
  int64_t last[kOperationCount];
  Timers() { Reset(); }
  void Reset() {
    for (int64_t& t : last) t = kNever;
  }
};
thread_local Timers t_timers;

// True when the operation may report now; records the time when it may.
bool Pass(Operation operation) {
  const int64_t now = yzvProgressNowMs();
  int64_t& last = t_timers.last[operation];
  if (last != kNever && now - last < kYzvProgressIntervalMs) return false;
  last = now;
  return true;
}

int Percentage(double total, double done) {
  const double value = 100.0 / total * done;
  if (!(value >= 0)) return 0;
  return value >= 100.0 ? 100 : int(value);
}

void ReportCancel() { YZV_REPORT(31, "User cancelled operation"); }

}  // namespace

void yzvProgressSetClock(yzvClockFunction clock) { g_clock.store(clock); }

int64_t yzvProgressNowMs() {
  if (yzvClockFunction clock = g_clock.load()) return clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void yzvProgressResetTimers() { t_timers.Reset(); }

int yzvProgressUpdate(YzvProgress* record) {
  if (!record) return 0;
  if (record->cancelled) {
    ReportCancel();
    return 1;
  }
  if (!Pass(kUpdate)) return 0;
  if (record->cancel_check && record->cancel_check(record->user_data)) {
    record->cancelled = 1;
    ReportCancel();
    return 1;
  }
  return 0;
}

int yzvProgressCheckpoint(YzvProgress* record, int level, const char* format, ...) {
  if (!format || !Pass(kCheckpoint)) return 0;
  char text[400];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (!record || !record->message) {
    yzvLogWrite(yzvGetDefaultLog(), "%s", text);
    return 0;
  }
  if (std::strcmp(text, record->last_message) == 0) return 0;
  record->message(record->user_data, level, text);
  std::snprintf(record->last_message, sizeof(record->last_message), "%s", text);
  return yzvProgressUpdate(record);
}

int yzvProgressPercentMessage(YzvProgress* record, int level, const char* text, uint64_t total, uint64_t done) {
  if (!record || total == 0) return 0;
  if (yzvProgressUpdate(record)) return 31;
  if (!Pass(kPercentMessage)) return 0;
  const int percentage = Percentage(double(total), double(done));
  char line[sizeof(record->last_message)];
  std::snprintf(line, sizeof(line), "%s%d%%", text ? text : "", percentage);
  yzvGetGlobals()->last_percent = percentage;
  if (record->message) {
    record->message(record->user_data, level, line);
    std::memcpy(record->last_message, line, sizeof(line));
    if (record->percent) return record->percent(record->user_data, percentage);
  }
  return 0;
}

int yzvProgressRange(YzvProgress* record, int first, int current, int last) {
  if (!record || !Pass(kRange)) return 0;
  if (record->percent && record->total > 0 && last != first) {
    return record->percent(record->user_data,
                           Percentage(double(last) - double(first), double(current) - double(first)));
  }
  return 0;
}

int yzvProgressStep(YzvProgress* record, float step) {
  if (yzvProgressUpdate(record)) return 31;
  if (!record) return 0;
  if (record->done < record->total && step > 0) record->done += step;
  if (!Pass(kStep)) return 0;
  if (record->percent && record->total > 0) {
    record->last_reported = record->done;
    return record->percent(record->user_data, Percentage(record->total, record->done));
  }
  return 0;
}

int yzvProgressWideMessage(YzvProgress* record, int level, const ichar* text) {
  if (!record || !record->wide_message || !Pass(kWideMessage)) return 0;
  record->wide_message(record->user_data, level, text);
  return yzvProgressUpdate(record);
}

void yzvProgressSetDone(YzvProgress* record, float amount) {
  if (record) record->done = amount;
}

float yzvProgressGetDone(const YzvProgress* record) { return record ? record->done : 0.0f; }

void yzvProgressReset(YzvProgress* record) {
  if (!record) return;
  record->done = 0;
  record->last_message[0] = '\0';
  record->cancelled = 0;
}

void yzvProgressFree(YzvProgress* record) {
  if (!record) return;
  if (record->release) record->release(record->user_data);
  std::memset(static_cast<void*>(record), 0, sizeof(*record));
  std::free(record);
}

}  // namespace kyv::Qestra

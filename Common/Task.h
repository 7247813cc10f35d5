#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "Common/Types.h"

namespace kyv {

// A unit of background work, run step by step on a thread of its own. The
// starter keeps the task through a shared pointer and talks to it only
// through the task object and Cancel; nothing joins the thread.
class iTask {
public:
  // Bits of the state word.
  static constexpr UInt32 kPending = 0x1;
  static constexpr UInt32 kRunning = 0x2;
  static constexpr UInt32 kStopRequested = 0x4;
  static constexpr UInt32 kFinished = 0x8;

  iTask() = default;
  virtual ~iTask();

  iTask(const iTask&) = delete;
  iTask& operator=(const iTask&) = delete;

  // One step of work; returns true to be called again.
  virtual bool Run() = 0;
  virtual UInt32 GetKind() const { return 0; }
  // Called by Cancel, on the cancelling thread.
  virtual void OnCancel() {}
  // Called on the task's thread once Run has returned false or thrown; not
  // after a stop request.
  virtual void OnFinished() {}

  // Asks the task to stop at its next step boundary; does not wait.
  void Cancel();

  UInt32 GetState() const { return m_state.load(); }
  bool IsCancelled() const { return m_cancelled.load() != 0; }
  bool IsFinished() const { return (GetState() & kFinished) != 0; }

  // The execution loop: runs the steps on the calling thread until the task
  // finishes or a stop is requested. Exceptions from Run end the task quietly.
  void Execute();

private:
  std::atomic<UInt32> m_work{0};
  std::atomic<UInt32> m_state{kPending};
  std::atomic<UInt32> m_cancelled{0};
};

// The function object of a task's thread; it keeps the task alive until the
// loop has returned.
class WrappedTask {
public:
  WrappedTask(std::string name, std::shared_ptr<iTask> task)
      : m_name(std::move(name)), m_task(std::move(task)) {}
  void operator()();

private:
  std::string m_name;
  std::shared_ptr<iTask> m_task;
};

// Starts `task` on a new detached thread named `name` ("Solo iTask" when null
// or empty). Throws the threading library's resource error when no thread can
// be created.
void StartTask(std::shared_ptr<iTask> task, const char* name = nullptr);

// Names the calling thread for debuggers (at most 15 bytes are kept).
void SetThreadName(const char* name);

// Sleeps; 0 or less returns at once.
void SleepMs(Int32 milliseconds);

}  // namespace kyv

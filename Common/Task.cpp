/*
 * Runs a unit of work step by step on a detached thread. StartTask hands the shared pointer to a
 * WrappedTask, whose call operator enters Execute. Cancel, from another thread, sets atomic words;
 * Execute tests the stop bit before each step, so a Run in progress is not interrupted.
 */
#include "Common/Task.h"

#include <boost/thread/thread.hpp>

#include "Common/Platform/Platform.h"

namespace kyv {

iTask::~iTask() = default;

void iTask::Cancel() {
  // The stop bit is set before OnCancel, so a Run that the hook wakes cannot be called again.
  m_state.fetch_or(kStopRequested);
  m_cancelled.store(1);
  OnCancel();
}

void iTask::Execute() {
  for (;;) {
    if (m_state.load() & kStopRequested) {
      m_state.fetch_or(kFinished);
      return;
    }
    m_work.store(0);
    // Separate atomic steps: a stop request arriving meanwhile must survive.
    m_state.fetch_and(~kPending);
    m_state.fetch_or(kRunning);
    bool again = false;
    try {
      again = Run();
    } catch (...) {
      again = false;
    }
    m_state.fetch_and(~kRunning);
    m_work.store(0);
    if (!again) {
      m_state.fetch_or(kFinished);
      try {
        OnFinished();
      } catch (...) {
        // Nothing may leave the task's thread.
      }
      return;
    }
  }
}

void WrappedTask::operator()() {
  SetThreadName(m_name.empty() ? "Solo iTask" : m_name.c_str());
  if (m_task) m_task->Execute();
}

void StartTask(std::shared_ptr<iTask> task, const char* name) {
  boost::thread thread(WrappedTask(name ? name : "", std::move(task)));
  thread.detach();
}

void SetThreadName(const char* name) {
  Common::Platform::SetCurrentThreadName(name);
}

void SleepMs(Int32 milliseconds) {
  if (milliseconds > 0) Common::Platform::SleepMilliseconds(milliseconds);
}

}  // namespace kyv

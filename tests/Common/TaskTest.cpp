/*
 * Checks how a task runs step by step, usually on its own thread, and how it ends: by its last
 * step, by cancelling or by an exception. A recording task counts its steps and callbacks in
 * atomics, and the test thread polls for the end before it checks counts and state flags. Started
 * tasks are held by shared pointers, because the worker and the test both use them.
 */
#include "Common/Task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "Common/Platform/Platform.h"

namespace kyv {
namespace {

// Runs `steps` steps (forever when negative), recording its thread's name.
class RecordingTask : public iTask {
public:
  explicit RecordingTask(int steps, bool throws = false) : m_steps(steps), m_throws(throws) {}

  bool Run() override {
    {
      // The worker writes this string while the test may read it through ThreadName, so both take
      // the lock.
      std::lock_guard<std::mutex> guard(m_mutex);
      m_thread_name = Common::Platform::GetCurrentThreadName();
    }
    ++m_runs;
    // The step is counted before the throw, so a failed first step still shows as one run.
    if (m_throws) throw std::runtime_error("step failed");
    if (m_steps < 0) {
      SleepMs(1);
      return true;
    }
    // With 3 steps this returns true after runs 1 and 2 and false after run 3.
    return m_runs.load() < m_steps;
  }
  void OnCancel() override { ++m_cancels; }
  void OnFinished() override { ++m_finishes; }

  std::string ThreadName() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_thread_name;
  }

  std::atomic<int> m_runs{0};
  std::atomic<int> m_cancels{0};
  std::atomic<int> m_finishes{0};

private:
  int m_steps;
  bool m_throws;
  std::mutex m_mutex;
  std::string m_thread_name;
};

// Polls for `done`, giving up after a fixed number of polls rather than a
// time, so a slow machine only makes the wait longer.
template <typename Pred>
bool WaitFor(Pred done) {
  for (int polls = 0; !done(); ++polls) {
    if (polls == 200000) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(TaskTest, RunsStepsOnANamedThread) {
  auto named = std::make_shared<RecordingTask>(3);
  StartTask(named, "Compressor");
  ASSERT_TRUE(WaitFor([&] { return named->m_finishes.load() == 1; }));
  EXPECT_EQ(named->m_runs.load(), 3);
  EXPECT_EQ(named->ThreadName(), "Compressor");
  // No wait precedes this read, so the flags have to be settled before OnFinished is called.
  UInt32 state = named->GetState();
  EXPECT_TRUE(state & iTask::kFinished);
  EXPECT_FALSE(state & iTask::kRunning);
  EXPECT_FALSE(state & iTask::kPending);

  auto anonymous = std::make_shared<RecordingTask>(1);
  StartTask(anonymous);
  ASSERT_TRUE(WaitFor([&] { return anonymous->m_finishes.load() == 1; }));
  EXPECT_EQ(anonymous->ThreadName(), "Solo iTask");
}

TEST(TaskTest, LongThreadNamesAreCutToFifteenBytes) {
  auto task = std::make_shared<RecordingTask>(1);
  StartTask(task, "AVeryLongThreadNameIndeed");
  ASSERT_TRUE(WaitFor([&] { return task->m_finishes.load() == 1; }));
  // Linux gives a thread name 16 bytes including its terminator, which leaves 15 characters.
  EXPECT_EQ(task->ThreadName(), "AVeryLongThread");
}

TEST(TaskTest, CancelStopsARunningTaskAtAStepBoundary) {
  auto task = std::make_shared<RecordingTask>(-1);
  StartTask(task, "Endless");
  // Waiting for the second step makes sure that Cancel meets a task already running.
  ASSERT_TRUE(WaitFor([&] { return task->m_runs.load() >= 2; }));
  task->Cancel();
  ASSERT_TRUE(WaitFor([&] { return task->IsFinished(); }));
  EXPECT_TRUE(task->IsCancelled());
  EXPECT_TRUE(task->GetState() & iTask::kStopRequested);
  EXPECT_EQ(task->m_cancels.load(), 1);
  EXPECT_EQ(task->m_finishes.load(), 0);
  int runs = task->m_runs.load();
  // The endless task sleeps about a millisecond in each step, so one that went on would normally
  // raise the count within 20 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(task->m_runs.load(), runs);
}

TEST(TaskTest, CancelBeforeTheFirstStepMeansRunIsNeverCalled) {
  RecordingTask task(5);
  task.Cancel();
  // Execute runs on the test's own thread, so the checks need no polling.
  task.Execute();
  EXPECT_EQ(task.m_runs.load(), 0);
  EXPECT_EQ(task.m_cancels.load(), 1);
  EXPECT_EQ(task.m_finishes.load(), 0);
  EXPECT_TRUE(task.IsFinished());
}

TEST(TaskTest, ThrowingStepEndsTheTaskQuietly) {
  auto task = std::make_shared<RecordingTask>(5, true);
  StartTask(task, "Thrower");
  // An exception still leads to OnFinished, and the other four steps are dropped.
  ASSERT_TRUE(WaitFor([&] { return task->m_finishes.load() == 1; }));
  EXPECT_EQ(task->m_runs.load(), 1);
  EXPECT_TRUE(task->IsFinished());
  EXPECT_FALSE(task->GetState() & iTask::kRunning);
}

TEST(TaskTest, SleepMsReturnsAtOnceForZeroAndLess) {
  // Only the lower bound is a behaviour: a zero or negative wait must
  // simply return, and a hang there ends the test run.
  SleepMs(0);
  SleepMs(-5);
  const auto start = std::chrono::steady_clock::now();
  SleepMs(15);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
}

}  // namespace
}  // namespace kyv

/*
 * Runs progress reporting on a clock set by hand, and the log and trace writers on files in a
 * temporary folder. The progress tests share g_now and a record whose callbacks note their calls
 * in Calls, so a test moves time on, makes a call and looks at what came through. The log tests
 * write through the logger and compare the bytes read back from disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/FileAccess.h"
#include "Qestra/global/Log.h"
#include "Qestra/global/Progress.h"

namespace kyv::Qestra {
namespace {

// Milliseconds as the progress code sees them; time stands still until a test adds to it.
int64_t g_now = 0;
int64_t TestClock() { return g_now; }

struct Calls {
  int cancel_checks = 0;
  bool cancel = false;
  std::vector<int> percents;
  std::vector<std::string> messages;
};

// Counts before answering, so a test can tell a real poll from an answer remembered between polls.
int CancelCheck(void* user) {
  Calls* calls = static_cast<Calls*>(user);
  ++calls->cancel_checks;
  return calls->cancel ? 1 : 0;
}
int Percent(void* user, int value) {
  static_cast<Calls*>(user)->percents.push_back(value);
  return 0;
}
void Message(void* user, int, const char* text) { static_cast<Calls*>(user)->messages.push_back(text); }

class ProgressClock : public ::testing::Test {
protected:
  void SetUp() override {
    // The report timers outlive a record. Each test starts at the same time again, so without the
    // reset below, times left by an earlier test could hold back its first report.
    g_now = 1000000;
    yzvProgressSetClock(TestClock);
    yzvProgressResetTimers();
    record.cancel_check = CancelCheck;
    record.percent = Percent;
    record.message = Message;
    record.user_data = &calls;
  }
  void TearDown() override { yzvProgressSetClock(nullptr); }
  YzvProgress record{};
  Calls calls;
};

TEST_F(ProgressClock, PollsAtMostEvery333Milliseconds) {
  EXPECT_EQ(yzvProgressUpdate(&record), 0);
  g_now += 100;
  EXPECT_EQ(yzvProgressUpdate(&record), 0);
  EXPECT_EQ(calls.cancel_checks, 1);
  // 100 + 233 = 333: a poll is due once the interval is exactly full, not only beyond it.
  g_now += 233;
  EXPECT_EQ(yzvProgressUpdate(&record), 0);
  EXPECT_EQ(calls.cancel_checks, 2);
  EXPECT_EQ(yzvProgressUpdate(nullptr), 0);
}

TEST_F(ProgressClock, CancelIsReportedOnEveryPoll) {
  calls.cancel = true;
  yzvErrorClear();
  EXPECT_EQ(yzvProgressUpdate(&record), 1);
  EXPECT_EQ(yzvErrorGet(), 31);
  EXPECT_STREQ(yzvErrorMessage(), "User cancelled operation");
  // Cleared so that the next 31 can only come from the second update, which sets the error again
  // without asking the callback.
  yzvErrorClear();
  EXPECT_EQ(yzvProgressUpdate(&record), 1);  // within 333 ms, still cancelled
  EXPECT_EQ(yzvErrorGet(), 31);
  EXPECT_EQ(calls.cancel_checks, 1);
  yzvProgressReset(&record);
  EXPECT_EQ(record.cancelled, 0);
}

TEST_F(ProgressClock, PercentMessages) {
  // The last two arguments are total and done. A total of 0 sends nothing and does not use up the
  // interval, as the next call reports at the same time.
  EXPECT_EQ(yzvProgressPercentMessage(&record, 1, "Work ", 0, 5), 0);
  EXPECT_TRUE(calls.messages.empty());
  // 25 of 10 would be 250 percent; the value is capped at 100.
  yzvProgressPercentMessage(&record, 1, "Work ", 10, 25);
  ASSERT_EQ(calls.messages.size(), 1u);
  EXPECT_EQ(calls.messages[0], "Work 100%");
  EXPECT_EQ(calls.percents, std::vector<int>{100});
  yzvProgressPercentMessage(&record, 1, "Work ", 10, 5);  // too soon
  EXPECT_EQ(calls.messages.size(), 1u);
  g_now += 400;
  // 1 of 3 is 33.3 percent, cut to 33.
  yzvProgressPercentMessage(&record, 1, "Work ", 3, 1);
  EXPECT_EQ(calls.messages.back(), "Work 33%");
  EXPECT_EQ(yzvGetGlobals()->last_percent, 33);
}

TEST_F(ProgressClock, StepsAddUpAndReportWhenDue) {
  YzvProgress empty{};
  // With a total of 0 the step is not even added to done.
  EXPECT_EQ(yzvProgressStep(&empty, 1), 0);
  EXPECT_EQ(empty.done, 0);
  g_now += 400;  // the limit is per kind of report, not per record
  record.total = 4;
  yzvProgressStep(&record, 1);
  EXPECT_EQ(calls.percents, std::vector<int>{25});
  yzvProgressStep(&record, 1);  // within 333 ms: added, not reported
  EXPECT_EQ(record.done, 2);
  EXPECT_EQ(calls.percents.size(), 1u);
  g_now += 400;
  yzvProgressStep(&record, 2);
  EXPECT_EQ(calls.percents.back(), 100);
  yzvProgressStep(&record, 1);  // done has reached total
  EXPECT_EQ(record.done, 4);
  EXPECT_EQ(yzvProgressGetDone(&record), 4);
}

TEST_F(ProgressClock, CheckpointRepeatsNoText) {
  // The 400 ms between calls rule out the time limit, so the second call is silent only because
  // its text is unchanged.
  yzvProgressCheckpoint(&record, 1, "stage %d", 1);
  g_now += 400;
  yzvProgressCheckpoint(&record, 1, "stage %d", 1);
  g_now += 400;
  yzvProgressCheckpoint(&record, 1, "stage %d", 2);
  EXPECT_EQ(calls.messages, (std::vector<std::string>{"stage 1", "stage 2"}));
}

TEST_F(ProgressClock, RangeReportsThePosition) {
  record.total = 1;
  // (15 - 10) / (20 - 10) gives 50 percent.
  yzvProgressRange(&record, 10, 15, 20);
  EXPECT_EQ(calls.percents, std::vector<int>{50});
}

class LogFile : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // literal.
    char pattern[] = "/tmp/qestra-log-XXXXXX";
    m_folder = ::mkdtemp(pattern);
    m_path = m_folder + "/app.log";
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  std::string Read() const {
    std::ifstream in(m_path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string m_folder, m_path;
};

TEST_F(LogFile, KeepsTheLinesOfItsLastPart) {
  // Twelve lines of ten bytes: 120 bytes, over the maximum of 100.
  std::string text;
  for (int i = 0; i < 12; ++i) text += "line " + std::to_string(10 + i) + "..\n";
  ASSERT_EQ(text.size(), 120u);
  std::ofstream(m_path, std::ios::binary) << text;
  // Once over 100 bytes, the file is cut to its last 100 - 20 = 80 before the new line is added.
  YzvLog* log = yzvLogOpen(m_path.c_str(), 100, 20);
  ASSERT_NE(log, nullptr);
  EXPECT_STREQ(yzvLogWrite(log, "new %d", 1), "new 1");
  // The last 80 bytes hold the lines 14 to 21, which begin there.
  EXPECT_EQ(Read(), text.substr(40) + "new 1\n");
  yzvNamedFileFree(log);
}

TEST_F(LogFile, AKeptPartWithoutLineFeedsStillGetsTheNewLine) {
  // With no line feed there is no line start to cut at, so all 80 bytes stay. The two new lines
  // bring the file to 92, which needs no second cut.
  std::ofstream(m_path, std::ios::binary) << std::string(150, 'x');
  YzvLog* log = yzvLogOpen(m_path.c_str(), 100, 20);
  ASSERT_NE(log, nullptr);
  yzvLogWrite(log, "after");
  EXPECT_EQ(Read(), std::string(80, 'x') + "after\n");
  yzvLogWrite(log, "again");
  EXPECT_EQ(Read(), std::string(80, 'x') + "after\nagain\n");
  yzvNamedFileFree(log);
}

TEST_F(LogFile, StaysUnderItsMaximum) {
  YzvLog* log = yzvLogOpen(m_path.c_str(), 200, 50);
  ASSERT_NE(log, nullptr);
  for (int i = 0; i < 100; ++i) yzvLogWrite(log, "entry number %d", i);
  const std::string text = Read();
  // The margin leaves room for a line that crosses the maximum; the longest here has 16 bytes.
  EXPECT_LE(text.size(), 200u + 20u);
  EXPECT_NE(text.find("entry number 99\n"), std::string::npos);
  EXPECT_EQ(text.find("entry number 0\n"), std::string::npos);
  yzvNamedFileFree(log);
}

TEST_F(LogFile, TimeStampsAndNullLogs) {
  // Without a log the text is still formatted and returned.
  EXPECT_STREQ(yzvLogWrite(nullptr, "only %s", "buffer"), "only buffer");
  YzvLog* log = yzvLogOpen(m_path.c_str(), 0, 0);
  ASSERT_NE(log, nullptr);
  log->time_stamp = 1;
  yzvLogWrite(log, "stamped");
  const std::string text = Read();
  // The stamp changes with the time, so only the text after it and the presence of something
  // before it are checked.
  EXPECT_NE(text.find(": stamped\n"), std::string::npos);
  EXPECT_GT(text.size(), std::strlen(": stamped\n"));
  yzvNamedFileFree(log);
}

TEST_F(LogFile, TraceLinesOnlyWhenSwitchedOn) {
  const std::string trace = m_folder + "/trace.txt";
  // No trace file is set yet. If this call left a line in the file, it would come first and fail
  // the checks below.
  yzvTrace(__FILE__, 1, "Off", "nothing");
  yzvTraceSetFile(trace.c_str());
  // The open fails because the file does not exist; the trace shows the mode as "rb" though "r"
  // was asked for.
  yzvFOpen((m_folder + "/none").c_str(), "r");
  yzvTraceSetFile(nullptr);
  std::ifstream in(trace);
  std::string line;
  std::getline(in, line);
  EXPECT_NE(line.find("[FileAccess.cpp:"), std::string::npos) << line;
  EXPECT_NE(line.find(":yzvFOpen] (\"" + m_folder + "/none\", \"rb\") = No such file or directory"), std::string::npos)
      << line;
}

}  // namespace
}  // namespace kyv::Qestra

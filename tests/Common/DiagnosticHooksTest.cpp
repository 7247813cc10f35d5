#include "Common/DiagnosticHooks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kyv {
namespace Common {
namespace {

class RecordingSink : public iDiagnosticSink {
public:
  const char* GetTypeName() const override { return "RecordingSink"; }
  void Report(Int32 code, const char* message, const char* detail) override {
    if (code < 0) throw std::runtime_error("refused");
    if (code == 99) throw 99;
    reports.push_back(std::to_string(code) + ":" + message + ":" + detail);
  }
  std::vector<std::string> reports;
};

// Removes any installed sink when a test ends.
class DiagnosticHooksTest : public ::testing::Test {
protected:
  void TearDown() override { SetDiagnosticSink(nullptr); }
};

TEST_F(DiagnosticHooksTest, ReportWithoutSinkReturnsAndLeavesTheFlagClear) {
  ReportToSink(4, "XRef reference loop");
  // A second report would spin forever if the flag had stayed set.
  ReportToSink(4, "XRef reference loop", "again");
  OnSoftCheckFailed("false", 1, "file", "function", "message");
}

TEST_F(DiagnosticHooksTest, InstalledSinkReceivesReports) {
  RefPtr<RecordingSink> sink(new RecordingSink);
  EXPECT_EQ(SetDiagnosticSink(sink), nullptr);
  ReportToSink(4, "XRef reference loop");
  ReportToSink(7, "message", "detail");
  EXPECT_EQ(sink->reports, (std::vector<std::string>{"4:XRef reference loop:", "7:message:detail"}));
  EXPECT_EQ(SetDiagnosticSink(nullptr).Get(), sink.Get());
  ReportToSink(5, "dropped");
  EXPECT_EQ(sink->reports.size(), 2u);
}

TEST_F(DiagnosticHooksTest, StandardExceptionsOfTheSinkAreDroppedOthersPropagate) {
  RefPtr<RecordingSink> sink(new RecordingSink);
  SetDiagnosticSink(sink);
  EXPECT_NO_THROW(ReportToSink(-1, "refused"));
  EXPECT_THROW(ReportToSink(99, "odd"), int);
  ReportToSink(1, "after");  // the flag was released by the propagating throw
  EXPECT_EQ(sink->reports, (std::vector<std::string>{"1:after:"}));
}

TEST_F(DiagnosticHooksTest, ReportsFromManyThreadsAreSerialised) {
  RefPtr<RecordingSink> sink(new RecordingSink);
  SetDiagnosticSink(sink);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 1000; ++i) ReportToSink(2, "m");
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(sink->reports.size(), 4000u);
}

}  // namespace
}  // namespace Common
}  // namespace kyv

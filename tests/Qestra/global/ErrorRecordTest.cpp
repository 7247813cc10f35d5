/*
 * Checks how an error report is stored, read, cleared and named. A report replaces the code,
 * message and time that the getters then return, so each test makes its own report before reading.
 * The last two tests cover which record is in use: one per thread, or one attached by the caller
 * until it is released.
 */
#include "Qestra/global/ErrorRecord.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace kyv::Qestra {
namespace {

TEST(ErrorRecord, NamesComeFromTheTable) {
  // Covers gaps inside the table (38, 89) as well as codes past either end (97, -1); 0 means no
  // error and has an empty name.
  struct Case {
    int code;
    const char* name;
  } cases[] = {{0, ""},           {1, "Buffer too small"}, {4, "Out of memory"},   {5, "Open failed"},
               {14, "Unexpected format"}, {22, "Write failed"}, {31, "Cancel"}, {36, "Parsing error"},
               {38, "(Unknown)"}, {67, "TIFF export Error"}, {68, "TIFF export Error"}, {89, "(Unknown)"},
               {50, "Characters unavailable in font"},
               {96, "Unifont loading error"}, {97, "(Unknown)"}, {-1, "(Unknown)"}};
  for (const Case& c : cases) EXPECT_STREQ(yzvErrorName(c.code), c.name) << c.code;
}

TEST(ErrorRecord, ReportFillsCodeMessageAndTime) {
  // Taken before the report, so the stamp cannot be lower; both may fall in the same second.
  const int32_t before = int32_t(std::time(nullptr));
  yzvReportError(__FILE__, __LINE__, 19, "value %d of %s", 7, "x");
  EXPECT_EQ(yzvErrorGet(), 19);
  EXPECT_STREQ(yzvErrorMessage(), "value 7 of x");
  EXPECT_GE(yzvErrorTime(), before);
  // A null format empties the message instead of leaving the previous one.
  yzvReportError(__FILE__, __LINE__, 3, nullptr);
  EXPECT_EQ(yzvErrorGet(), 3);
  EXPECT_STREQ(yzvErrorMessage(), "");
}

TEST(ErrorRecord, ClearKeepsTheText) {
  YZV_REPORT(24, "kept");
  // Only the code is reset, so callers must test the code, not the text, to see whether an error
  // stands.
  EXPECT_EQ(yzvErrorClear(), 0);
  EXPECT_EQ(yzvErrorGet(), 0);
  EXPECT_STREQ(yzvErrorMessage(), "kept");
}

TEST(ErrorRecord, LongMessagesAreCutAt1023) {
  const std::string text(2000, 'm');
  YZV_REPORT(24, "%s", text.c_str());
  EXPECT_EQ(std::strlen(yzvErrorMessage()), 1023u);
  EXPECT_EQ(std::string(yzvErrorMessage()), text.substr(0, 1023));
}

TEST(ErrorRecord, FileCodesNameTheWorkingFolder) {
  char cwd[512];
  ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
  const std::string ending = std::string(" [CWD:") + cwd + "]";
  for (int code : {5, 11, 16, 22}) {
    YZV_REPORT(code, "failed");
    EXPECT_EQ(std::string(yzvErrorMessage()), "failed" + ending) << code;
  }
  YZV_REPORT(4, "failed");
  EXPECT_STREQ(yzvErrorMessage(), "failed");
  // No room for the addition: the message stays as it is.
  const std::string long_text(1024 - ending.size() - 3, 'x');
  // Text and addition would come to 1021 characters, and the addition is already left out.
  YZV_REPORT(16, "%s", long_text.c_str());
  EXPECT_EQ(std::string(yzvErrorMessage()), long_text);
}

TEST(ErrorRecord, EachThreadKeepsItsOwnRecord) {
  YZV_REPORT(12, "main thread");
  std::thread other([] {
    EXPECT_EQ(yzvErrorGet(), 0);
    YZV_REPORT(29, "other thread");
  });
  // Joining first ensures the other thread's report has happened before this thread's record is
  // checked.
  other.join();
  EXPECT_EQ(yzvErrorGet(), 12);
  EXPECT_STREQ(yzvErrorMessage(), "main thread");
}

TEST(ErrorRecord, AttachedRecordIsUsedUntilReleased) {
  yzvErrorState* record = static_cast<yzvErrorState*>(std::calloc(1, sizeof(yzvErrorState)));
  yzvErrorAttach(record);
  YZV_REPORT(26, "attached");
  // Read before yzvErrorRelease; the test neither reads nor frees the record afterwards.
  EXPECT_EQ(record->code, 26);
  EXPECT_EQ(yzvGetGlobals()->error, record);
  yzvErrorRelease();
  EXPECT_EQ(yzvGetGlobals()->error, nullptr);
  YZV_REPORT(27, "program-wide");
  EXPECT_EQ(yzvErrorGet(), 27);
  EXPECT_STREQ(yzvErrorMessage(), "program-wide");
}

}  // namespace
}  // namespace kyv::Qestra

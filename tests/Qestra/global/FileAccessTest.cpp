/*
 * Runs the file helpers against the real file system and compares status codes, error records and
 * the files left behind. Most tests use a fixture that gives them a new directory under /tmp and
 * removes it afterwards, so they share no files. Where an error code is read back, the record is
 * cleared earlier in the test, so the code belongs to the calls made there. The copy tests swap in
 * a fake clock or run in a child process, because the clock and the resource limit would otherwise
 * reach beyond the test.
 */
#include "Qestra/global/FileAccess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Progress.h"

namespace kyv::Qestra {
namespace {

class Folder : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/qestra-files-XXXXXX";
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    m_path = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(m_path); }
  std::string Path(const std::string& name) const { return m_path + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string m_path;
};

bool IsDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

TEST_F(Folder, MakeDirsCreatesEveryLevelOnce) {
  const std::string path = Path("a/b/c");
  EXPECT_EQ(yzvMakeDirs(path.c_str(), 1), 0);
  EXPECT_TRUE(IsDirectory(Path("a/b/c")));
  EXPECT_EQ(yzvMakeDirs(path.c_str(), 1), 0);
  // With 0 as the second argument nothing is created: an existing folder gives 0, even with a
  // trailing slash, and a missing one gives 15 below.
  EXPECT_EQ(yzvMakeDirs((path + "/").c_str(), 0), 0);
  Write("a/file.txt", "x");
  yzvErrorClear();
  // A plain file in the middle of the path cannot become a folder, so creation stops with 16
  // instead of replacing it.
  EXPECT_EQ(yzvMakeDirs(Path("a/file.txt/d").c_str(), 1), 16);
  EXPECT_NE(std::strstr(yzvErrorMessage(), "already exists"), nullptr);
  EXPECT_EQ(yzvMakeDirs(Path("a/missing").c_str(), 0), 15);
  EXPECT_FALSE(IsDirectory(Path("a/missing")));
  EXPECT_EQ(yzvMakeDirs("", 1), 0);
  EXPECT_EQ(yzvMakeDirs(std::string(600, 'x').c_str(), 1), 13);
}

TEST_F(Folder, OpensNonAsciiPathsInBinaryMode) {
  const std::string name = "caf\xC3\xA9-\xE4\xB8\xAD.txt";
  Write(name, "a\r\nb");
  std::FILE* file = yzvFOpen(Path(name).c_str(), "r");
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  // The file holds four bytes, a, CR, LF and b. Any newline translation would change that count,
  // and the zero-filled buffer keeps the text terminated for the string comparison.
  EXPECT_EQ(std::fread(buffer, 1, sizeof(buffer), file), 4u);
  EXPECT_STREQ(buffer, "a\r\nb");
  yzvFClose(file);
  EXPECT_EQ(yzvFileExists(Path(name).c_str()), 1);
  EXPECT_EQ(yzvFileSize(Path(name).c_str()), 4u);
  yzvErrorClear();
  EXPECT_EQ(yzvFOpen(Path("none").c_str(), "r"), nullptr);
  EXPECT_EQ(yzvErrorGet(), 5);
}

TEST_F(Folder, SizesAndDeletes) {
  Write("empty", "");
  EXPECT_EQ(yzvFileSize(Path("empty").c_str()), 0u);
  yzvErrorClear();
  // An empty and a missing file both give size 0; the recorded code 5 is what marks the missing
  // one.
  EXPECT_EQ(yzvFileSize(Path("missing").c_str()), 0u);
  EXPECT_EQ(yzvErrorGet(), 5);
  yzvFileDelete(Path("missing").c_str());
  yzvFileDelete(nullptr);
  yzvFileDelete(Path("empty").c_str());
  EXPECT_EQ(yzvFileExists(Path("empty").c_str()), 0);
}

TEST_F(Folder, OpenCreatesFilesReadableByTheUser) {
  // The mask belongs to the whole process. It is fixed at 022 so that the expected 0644 does not
  // depend on the caller's setting, and put back before the first ASSERT, which could leave the
  // test early.
  const mode_t old_mask = ::umask(022);
  const int fd = yzvOpen(Path("new").c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  ::umask(old_mask);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct stat info;
  ASSERT_EQ(::stat(Path("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

int64_t g_test_clock = 0;
// Time moves on by 400 with each reading, so the number of progress messages follows from how
// often the clock is read and not from the speed of the disk.
int64_t AdvancingClock() { return g_test_clock += 400; }

void CountMessages(void* user, int, const char*) { ++*static_cast<int*>(user); }

TEST_F(Folder, CopiesThreeMegabytesWithProgress) {
  std::string data(3 * 1048576, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 7919) >> 3);
  Write("source", data);
  yzvProgressSetClock(AdvancingClock);
  yzvProgressResetTimers();
  YzvProgress progress{};
  int messages = 0;
  progress.message = CountMessages;
  progress.user_data = &messages;
  EXPECT_EQ(yzvCopyFile(Path("source").c_str(), Path("copy").c_str(), &progress), 0);
  // The fake clock is taken out before the checks, so it does not stay in place for later tests.
  yzvProgressSetClock(nullptr);
  EXPECT_EQ(messages, 3);
  EXPECT_STREQ(progress.last_message, "Copying file...100%");
  std::ifstream in(Path("copy"), std::ios::binary);
  const std::string copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(copied == data);
}

TEST_F(Folder, CopyFailuresReportTheirCodes) {
  yzvErrorClear();
  EXPECT_EQ(yzvCopyFile(Path("missing").c_str(), Path("copy").c_str(), nullptr), 5);
  Write("source", "abc");
  EXPECT_EQ(yzvCopyFile(Path("source").c_str(), Path("no/such/folder/copy").c_str(), nullptr), 16);
  EXPECT_EQ(yzvErrorGet(), 16);
}

TEST_F(Folder, CopyUnderAFileSizeLimitFailsAndLeavesNothing) {
  Write("source", std::string(3 * 1048576, 'q'));
  const std::string source = Path("source");
  const std::string destination = Path("copy");
  // The limit is set in a child because an ordinary process cannot raise its hard limit again.
  // Both paths are built beforehand.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit falls 100 bytes into the second megabyte, so the copy fails after part of the file
    // is written. With SIGXFSZ ignored, the write returns an error instead of killing the child.
    struct rlimit limit = {1048576 + 100, 1048576 + 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const int status = yzvCopyFile(source.c_str(), destination.c_str(), nullptr);
    // A failed EXPECT in the child would not reach the parent, so the checks are folded into the
    // exit code. _exit also skips the fixture's teardown, which would delete the folder the parent
    // still uses.
    const bool text_ok = std::strstr(yzvErrorMessage(), "File too large") != nullptr;
    ::_exit(status == 22 && yzvErrorGet() == 22 && text_ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(yzvFileExists(destination.c_str()), 0);  // the partial copy is gone
}

TEST(TempNames, LiveInThePrivateFolder) {
  char folder[512];
  ASSERT_EQ(yzvTempDirName(folder, sizeof(folder)), 0);
  struct stat info;
  ASSERT_EQ(::stat(folder, &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  char first[512], second[512];
  ASSERT_EQ(yzvTempFileName(first, sizeof(first)), 0);
  ASSERT_EQ(yzvTempFileName(second, sizeof(second)), 0);
  EXPECT_STRNE(first, second);
  EXPECT_EQ(std::strncmp(first, folder, std::strlen(folder)), 0);
  // Temporary names carry the process id, which keeps the names of two running processes apart.
  const std::string prefix = std::string(folder) + "/qestra" + std::to_string(::getpid());
  EXPECT_EQ(std::string(first).compare(0, prefix.size(), prefix), 0);
  // The name is already a file of ours, so no one can slip in between.
  EXPECT_EQ(yzvFileExists(first), 1);
  ASSERT_EQ(yzvTempDirName(folder, sizeof(folder)), 0);
  EXPECT_EQ(yzvFileExists(first), 1);  // asking for the folder deletes nothing
  char small[4];
  // Four bytes cannot hold the name, and the call must report 16 instead of cutting it short.
  EXPECT_EQ(yzvTempFileName(small, sizeof(small)), 16);
  ::unlink(first);
  ::unlink(second);
}

}  // namespace
}  // namespace kyv::Qestra

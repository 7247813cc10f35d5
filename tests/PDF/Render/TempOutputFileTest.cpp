/*
 * Checks that output written through TempOutputFile appears under its final name only after
 * Commit, and that dropping the object without Commit leaves an existing file as it was. The
 * writing tests keep the object in an inner scope and look at the folder after it closes, so
 * whatever the destructor does is part of the result. The fixture gives every test its own new
 * folder, which lets the tests compare the complete set of names and notice a leftover temporary.
 */
#include "PDF/Render/TempOutputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Common/Exception.h"

namespace kyv {
namespace PDF {
namespace {

namespace fs = std::filesystem;

class TempOutputFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp overwrites the X's with the name it picked, so this has to be a writable array and
    // is copied to m_folder only afterwards.
    char pattern[] = "/tmp/kyv_tempout_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
  }
  void TearDown() override { fs::remove_all(m_folder); }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_folder))
      names.insert(entry.path().filename().string());
    return names;
  }
  // A file that can't be opened reads as an empty string, so a test checks Names() as well to tell
  // missing from empty.
  std::string Read(const std::string& name) const {
    std::ifstream in(m_folder + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Whether the folder's file system can hold a file without a name.
  bool UnnamedFilesWork() const {
    const int fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  std::string m_folder;
};

TEST_F(TempOutputFileTest, NothingIsNamedUntilTheFileIsComplete) {
  if (!UnnamedFilesWork()) GTEST_SKIP() << "the file system has no unnamed files";
  {
    TempOutputFile file(m_folder + "/page.png");
    ASSERT_NE(file.Get(), nullptr);
    std::fputs("image", file.Get());
    // Without the flush the bytes could still sit in the stdio buffer, and the check would say
    // nothing about a file that already has content.
    std::fflush(file.Get());
    // A crash or a kill here would leave nothing behind in the folder.
    EXPECT_TRUE(Names().empty());
    file.Commit();
  }
  EXPECT_EQ(Names(), std::set<std::string>{"page.png"});
  EXPECT_EQ(Read("page.png"), "image");
}

TEST_F(TempOutputFileTest, AnOlderFileIsReplacedOnlyByACompleteOne) {
  std::ofstream(m_folder + "/page.png") << "older";
  {
    TempOutputFile abandoned(m_folder + "/page.png");
    // There is no Commit here, so the half-written data is dropped when the scope ends.
    std::fputs("half", abandoned.Get());
  }
  EXPECT_EQ(Names(), std::set<std::string>{"page.png"});
  EXPECT_EQ(Read("page.png"), "older");
  {
    TempOutputFile file(m_folder + "/page.png");
    std::fputs("newer", file.Get());
    file.Commit();
  }
  EXPECT_EQ(Names(), std::set<std::string>{"page.png"});
  EXPECT_EQ(Read("page.png"), "newer");
}

TEST_F(TempOutputFileTest, AWriterCanReopenTheFileByItsPath) {
  {
    TempOutputFile file(m_folder + "/pages.tif");
    // The object's own stream is closed before the path is opened again, and the second stream is
    // closed before Commit so that its buffered bytes are in the file by then.
    file.CloseStream();
    std::FILE* again = std::fopen(file.TempPath().c_str(), "wb");
    ASSERT_NE(again, nullptr);
    std::fputs("pages", again);
    std::fclose(again);
    file.Commit();
  }
  EXPECT_EQ(Names(), std::set<std::string>{"pages.tif"});
  EXPECT_EQ(Read("pages.tif"), "pages");
}

TEST_F(TempOutputFileTest, AFolderAtTheFinalNameIsRefusedAtOnce) {
  fs::create_directory(m_folder + "/page.png");
  // The constructor itself has to throw, and the name check after it shows that no temporary was
  // left beside the folder.
  EXPECT_THROW(TempOutputFile(m_folder + "/page.png"), Common::Exception);
  EXPECT_EQ(Names(), std::set<std::string>{"page.png"});
}

TEST_F(TempOutputFileTest, NamedTemporariesOfDeadWritersAreRemovedOnTheNextWrite) {
  // A process that has ended (and been reaped).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips the exit handlers and stdio flushing the child inherited from the test process.
  if (child == 0) _exit(0);
  int status = 0;
  // Until it is waited for, an ended child keeps its process id and could still pass for a running
  // writer.
  waitpid(child, &status, 0);
  const std::string stale = "page.png.tmp-" + std::to_string(child) + "-Ab3dEf";
  const std::string live = "page.png.tmp-" + std::to_string(getpid()) + "-Zz9yXw";
  const std::string other = "other.png.tmp-" + std::to_string(child) + "-Ab3dEf";
  const std::string unrelated = "page.png.tmp-notes";
  for (const std::string& name : {stale, live, other, unrelated}) std::ofstream(m_folder + "/" + name);
  {
    TempOutputFile out(m_folder + "/page.png", TempOutputFile::Naming::kNamed);
    ASSERT_NE(out.Get(), nullptr);
    EXPECT_NE(out.TempPath().find(".tmp-" + std::to_string(getpid()) + "-"), std::string::npos);
    std::fputs("x", out.Get());
    out.Commit();
  }
  // A running writer's, another file's and a name not of ours stay.
  EXPECT_EQ(Names(), (std::set<std::string>{"page.png", live, other, unrelated}));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

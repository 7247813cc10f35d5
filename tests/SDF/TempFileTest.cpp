/*
 * Checks how temporary files are named, written, copied and deleted, and how leftovers of ended
 * processes are cleared from the shared subfolder. The temp folder and subfolder name are static
 * state of TempFile, so the fixture redirects them to a fresh private folder before a test and
 * puts the name back afterwards. The cleanup tests create the subfolder first, plant files under
 * chosen names, run the removal and then look at what is left on disk. Process numbers in those
 * names decide the outcome, so a real child is forked and reaped to get a dead one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Common/Exception.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "SDF/TempFile.h"

namespace fs = std::filesystem;
using kyv::SDF::TempFile;

namespace {

// Points the library's temporary folder at a private folder for one test.
class TempFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kyv-tempfile-XXXXXX").string();
    // mkdtemp replaces the X characters inside pattern itself, so it needs a writable buffer;
    // m_root keeps its own copy of the result.
    m_root = mkdtemp(pattern.data());
    TempFile::SetTempFolder(m_root);
    m_saved_name = TempFile::SubFolderName();
  }
  void TearDown() override {
    // ProbeTempFolder can change the static name, and without this the next test would start with
    // the changed one.
    TempFile::SubFolderName(m_saved_name.c_str());
    TempFile::SetTempFolder("");
    // The error_code overloads keep a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::permissions(m_root, fs::perms::owner_all, ec);
    fs::remove_all(m_root, ec);
  }
  // Built anew on each call, because the subfolder name can change during a test.
  std::string SubFolder() const { return m_root + "/" + TempFile::SubFolderName(); }

  std::string m_root;
  std::string m_saved_name;
};

}  // namespace

TEST_F(TempFileTest, NamesAreUniquePrivateAndCarryTheProcessTag) {
  TempFile a, b;
  std::string pa = a.GetTempFilePath("tmp").ConvertToUtf8();
  // The dot is optional: "tmp" and ".tmp" both end in the extension ".tmp", not "..tmp".
  std::string pb = b.GetTempFilePath(".tmp").ConvertToUtf8();
  EXPECT_NE(pa, pb);
  EXPECT_EQ(fs::path(pa).parent_path(), fs::path(pb).parent_path());
  EXPECT_EQ(fs::path(pa).extension(), ".tmp");
  EXPECT_EQ(fs::path(pb).extension(), ".tmp");
  // rfind with position 0 tries a match at the start alone, so a result of 0 means the name begins
  // with this tag.
  EXPECT_EQ(fs::path(pa).filename().string().rfind("Kyv-" + TempFile::ProcessTag() + "-", 0), 0u);
  EXPECT_EQ(a.GetTempFilePath("pdf").ConvertToUtf8(), pa);  // fixed after the first call

  TempFile c;
  EXPECT_EQ(fs::path(c.GetTempFilePath("a/b").ConvertToUtf8()).extension(), "");

  struct stat info;
  ASSERT_EQ(stat(SubFolder().c_str(), &info), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: full rights for the
  // owner, none for others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, geteuid());
}

TEST_F(TempFileTest, WritesReadsCopiesAndRemovesItsFile) {
  std::string path, copy = m_root + "/copy.bin";
  {
    TempFile file;
    {
      // The inner scope ends the writer and its filter before the file is opened for reading.
      auto out = file.GetWriteFilter();
      kyv::Filters::FilterWriter writer(*out);
      writer.WriteBuffer("hello temporary world", 21);
      writer.Flush();
    }
    path = file.GetTempFilePath().ConvertToUtf8();
    auto in = file.GetReadFilter();
    kyv::Filters::FilterReader reader(*in);
    // Zero filled, so the 21 bytes read are followed by a terminator and can be compared as a C
    // string.
    char buffer[64] = {};
    EXPECT_EQ(reader.Read(reinterpret_cast<kyv::UChar*>(buffer), sizeof buffer), 21u);
    EXPECT_STREQ(buffer, "hello temporary world");
    EXPECT_TRUE(file.CopyTo(kyv::UString(copy, kyv::TextEncoding::kUTF8)));
    EXPECT_FALSE(file.CopyTo(kyv::UString(m_root + "/no/such/folder/x", kyv::TextEncoding::kUTF8)));
    EXPECT_FALSE(file.GetLastError().Empty());
  }
  // Leaving the scope destroyed the TempFile and its file with it, while the copy stays.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(fs::file_size(copy), 21u);
}

TEST_F(TempFileTest, RefusesAFolderThatIsALinkOrNotOurs) {
  fs::create_directories(m_root + "/elsewhere");
  fs::create_directory_symlink(m_root + "/elsewhere", SubFolder());
  EXPECT_EQ(TempFile::PrepareSubFolder(TempFile::SubFolderName()), "");
  TempFile file;
  EXPECT_THROW(file.OpenTempFile(), kyv::Common::Exception);

  // The probe moves on to the next candidate name.
  const std::string base = TempFile::SubFolderName();
  TempFile::ProbeTempFolder();
  EXPECT_EQ(TempFile::SubFolderName(), base + "2");
}

TEST_F(TempFileTest, RemovesOnlyStaleFilesOfDeadProcesses) {
  ASSERT_FALSE(TempFile::PrepareSubFolder(TempFile::SubFolderName()).empty());
  pid_t child = fork();
  if (child == 0) _exit(0);
  // Reaping matters: until waitpid returns, the ended child still occupies its process number and
  // could pass for a running one.
  waitpid(child, nullptr, 0);
  const std::string dead = SubFolder() + "/Kyv-" + std::to_string(child) + "-1700000000-x";
  const std::string alive = SubFolder() + "/Kyv-" + std::to_string(getpid()) + "-1700000000-y";
  const std::string other = SubFolder() + "/unrelated.txt";
  const std::string folder = SubFolder() + "/Kyv-" + std::to_string(child) + "-1-dir";
  for (const std::string& f : {dead, alive, other}) std::ofstream(f) << "x";
  // A stale folder that itself holds a folder is kept, unlike the cache below, which has just a
  // file and a link.
  fs::create_directories(folder + "/inner");
  // A killed process's cache folder of files goes; a live one's stays whole.
  const std::string cache = SubFolder() + "/Kyv-" + std::to_string(child) + "-1-cache";
  const std::string live_cache = SubFolder() + "/Kyv-" + std::to_string(getpid()) + "-1-cache";
  for (const std::string& f : {cache, live_cache}) {
    fs::create_directories(f);
    std::ofstream(f + "/DispCache-Images#0_0.kyv") << "x";
  }
  fs::create_symlink(other, cache + "/link");
  TempFile::RemoveAllWithPrefix("Kyv");
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(alive));
  EXPECT_TRUE(fs::exists(other));  // a link in a stale folder is removed, not followed
  EXPECT_TRUE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(fs::exists(live_cache + "/DispCache-Images#0_0.kyv"));
  fs::remove_all(live_cache);
}

TEST_F(TempFileTest, StaleNamesAreThePrefixTwoNumbersAndAnyOneLineRest) {
  ASSERT_FALSE(TempFile::PrepareSubFolder(TempFile::SubFolderName()).empty());
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  struct Case {
    std::string name;
    bool removed;
  };
  // A match is case-sensitive and starts at the first character. The rest may be empty, so "-1-"
  // goes, but its dash is required, so "-1" stays.
  const Case cases[] = {
      {"Kyv-" + dead + "-1-x", true},
      {"Kyv-" + dead + "-1-", true},
      {"Kyv-" + dead + "-007-a-b.tmp", true},
      {"Kyv-99999999999999999999-1-x", true},  // no process has that number
      {"Kyv-" + dead + "-x-y", false},
      {"Kyv-" + dead + "-1", false},
      {"Kyv-" + dead + "1x-y", false},
      {"Kyv--1-x", false},
      {"Kyv-" + dead + "--x", false},
      {"Kyvx-" + dead + "-1-x", false},
      {"kyv-" + dead + "-1-x", false},
      {"xKyv-" + dead + "-1-x", false},
      {"Kyv-" + dead + "-1-a\nb", false},
      {"Kyv-" + dead + "-1-a\rb", false},
      {"Kyv", false},
  };
  for (const Case& c : cases) std::ofstream(SubFolder() + "/" + c.name) << "x";
  TempFile::RemoveAllWithPrefix("Kyv");
  for (const Case& c : cases) EXPECT_EQ(fs::exists(SubFolder() + "/" + c.name), !c.removed) << c.name;
}

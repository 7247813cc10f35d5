/*
 * Checks the file helpers on real folders: queries, creation, removal and pattern walks, then the
 * making of keys from paths and the process information. Each test that needs files makes its own
 * TempFolder, which is removed with its contents at the end of the test, so no test sees another's
 * files. List gathers a walk into a set of names relative to the root, which keeps the results
 * independent of the order in which the system returns entries.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Common/DirectoryLister.h"
#include "Common/Exception.h"
#include "Common/PathConversion.h"
#include "Common/PathOps.h"
#include "Common/ProcessInfo.h"
#include "Common/UString.h"

namespace fs = std::filesystem;
using kyv::StringRef;
using kyv::Common::DirectoryLister;
using kyv::Common::PathOps;

namespace {

class TempFolder {
public:
  TempFolder() {
    // mkdtemp overwrites the six X in place with a unique ending, so it needs a writable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "kyv-pathops-XXXXXX").string();
    m_path = mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // With an error code remove_all reports failure without throwing a filesystem error, which
    // would end the program if it left the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  const std::string& Path() const { return m_path; }

private:
  std::string m_path;
};

// The stream is a temporary, so the file is flushed and closed when the statement ends. The parent
// folder must exist already.
void Touch(const std::string& path, const std::string& content = "x") { std::ofstream(path) << content; }

std::set<std::string> List(const std::string& root, const char* pattern, bool recursive, bool dirs) {
  std::set<std::string> found;
  for (DirectoryLister l(StringRef(root), StringRef(pattern), recursive, dirs); !l.AtEnd(); l.Next()) {
    // Cuts the root and one separator, so "sub/c.ttf" remains. The root must be passed without a
    // trailing slash.
    found.insert(l.Current().ToStdString().substr(root.size() + 1));
  }
  return found;
}

}  // namespace

TEST(PathOpsTest, QueriesNeverThrow) {
  TempFolder tmp;
  Touch(tmp / "f.txt", "hello");
  EXPECT_FALSE(PathOps::Exists(StringRef()));
  EXPECT_FALSE(PathOps::IsDirectory(StringRef()));
  EXPECT_TRUE(PathOps::Exists(StringRef(tmp / "f.txt")));
  EXPECT_FALSE(PathOps::IsDirectory(StringRef(tmp / "f.txt")));
  EXPECT_TRUE(PathOps::IsDirectory(kyv::UString(tmp.Path(), kyv::TextEncoding::kUTF8)));
  EXPECT_FALSE(PathOps::Exists(StringRef(tmp / "missing")));
  EXPECT_EQ(PathOps::FileSize(StringRef(tmp / "f.txt")), 5u);
  // Unlike the yes-or-no queries, FileSize throws when the file is missing.
  EXPECT_ANY_THROW(PathOps::FileSize(StringRef(tmp / "missing")));
}

TEST(PathOpsTest, CreatesAndRemovesFolders) {
  TempFolder tmp;
  EXPECT_FALSE(PathOps::CreateDirectories(StringRef()));
  EXPECT_TRUE(PathOps::CreateDirectories(StringRef(tmp / "a/b/c")));
  EXPECT_TRUE(PathOps::CreateDirectories(StringRef(tmp / "a/b/c")));  // already there
  Touch(tmp / "a/b/file");
  // Here "file" is a regular file, so no folder can be made below it.
  EXPECT_FALSE(PathOps::CreateDirectories(StringRef(tmp / "a/b/file/x")));
  // Remove returns false when there is nothing to remove, whereas RemoveContents takes a missing
  // folder as already empty and returns true.
  EXPECT_FALSE(PathOps::Remove(StringRef(tmp / "nothing")));
  EXPECT_TRUE(PathOps::RemoveContents(StringRef(tmp / "nothing")));
  EXPECT_TRUE(PathOps::Remove(StringRef(tmp / "a")));
  EXPECT_FALSE(PathOps::Exists(StringRef(tmp / "a")));
}

TEST(PathOpsTest, RemovingAFolderDoesNotFollowLinksIntoTheirTargets) {
  TempFolder tmp;
  fs::create_directories(tmp / "keep");
  Touch(tmp / "keep/precious");
  fs::create_directories(tmp / "victim");
  // The link must be deleted as an entry of victim. Walking through it would delete the file in
  // keep.
  fs::create_directory_symlink(tmp / "keep", tmp / "victim/link");
  EXPECT_TRUE(PathOps::Remove(StringRef(tmp / "victim")));
  EXPECT_TRUE(fs::exists(tmp / "keep/precious"));
}

TEST(PathOpsTest, RemovesOnlyMatchingEntries) {
  TempFolder tmp;
  Touch(tmp / "kyv-1.tmp");
  Touch(tmp / "other.tmp");
  fs::create_directories(tmp / "kyv-dir/inner");
  // The temporary folder's own name contains "kyv-" too, so a match on the whole path would take
  // other.tmp as well.
  EXPECT_TRUE(PathOps::RemoveContentsMatching(StringRef(tmp.Path()), "kyv-"));
  EXPECT_FALSE(fs::exists(tmp / "kyv-1.tmp"));
  EXPECT_FALSE(fs::exists(tmp / "kyv-dir"));
  EXPECT_TRUE(fs::exists(tmp / "other.tmp"));
}

TEST(DirectoryListerTest, WalksWithPatternDepthAndFolders) {
  TempFolder tmp;
  fs::create_directories(tmp / "sub/deeper");
  fs::create_directories(tmp / "empty");
  Touch(tmp / "a.ttf");
  Touch(tmp / "b.otf");
  Touch(tmp / "sub/c.ttf");
  Touch(tmp / "sub/deeper/d.ttf");

  EXPECT_EQ(List(tmp.Path(), "*", false, false), (std::set<std::string>{"a.ttf", "b.otf"}));
  EXPECT_EQ(List(tmp.Path(), "*", false, true),
            (std::set<std::string>{"a.ttf", "b.otf", "sub", "empty"}));
  EXPECT_EQ(List(tmp.Path(), "*.ttf", true, false),
            (std::set<std::string>{"a.ttf", "sub/c.ttf", "sub/deeper/d.ttf"}));
  EXPECT_EQ(List(tmp.Path(), "*.TTF", true, false), std::set<std::string>{});
  // A backslash in the pattern matches the slash of the path, and a star runs across separators,
  // which is how sub/deeper/d.ttf is found.
  EXPECT_EQ(List(tmp.Path(), "*\\sub\\*.ttf", true, false), (std::set<std::string>{"sub/c.ttf", "sub/deeper/d.ttf"}));
  EXPECT_TRUE(List(tmp / "empty", "*", true, true).empty());
  // A missing root gives a walk that is at its end at once, but a root that is a file throws.
  EXPECT_TRUE(DirectoryLister(StringRef(tmp / "missing"), "*", true, true).AtEnd());
  EXPECT_ANY_THROW(DirectoryLister(StringRef(tmp / "a.ttf"), "*", true, true));
}

TEST(DirectoryListerTest, SurvivesASymbolicLinkCycle) {
  TempFolder tmp;
  fs::create_directories(tmp / "loop/inner");
  Touch(tmp / "loop/inner/f.pdf");
  // The link leads from inner back to loop, so a walk that followed it each time would not end.
  // The file must turn up under its direct path alone.
  fs::create_directory_symlink(tmp / "loop", tmp / "loop/inner/back");
  std::set<std::string> found = List(tmp.Path(), "*.pdf", true, false);
  EXPECT_EQ(found, (std::set<std::string>{"loop/inner/f.pdf"}));
}

TEST(PathConversionTest, KeysAreCaseAndSeparatorFreeAndHashedWhenLong) {
  kyv::UString a("/tmp/Some Dir/Font.TTF", kyv::TextEncoding::kUTF8);
  kyv::UString b("/tmp/some dir/font.ttf", kyv::TextEncoding::kUTF8);
  EXPECT_EQ(kyv::ConvertPathToKey(a).ConvertToUtf8(), "_tmp_some_dir_font_ttf");
  EXPECT_EQ(kyv::ConvertPathToKey(a), kyv::ConvertPathToKey(b));
  // The colon and the backslash next to each other give a single underscore.
  EXPECT_EQ(kyv::ConvertPathToSafeName("/x:\\y").ConvertToUtf8(), "_x_y");

  // "/" plus name: the safe name is "_" plus the name, so 99 letters give 100 units.
  std::string n99(99, 'q');
  EXPECT_EQ(kyv::ConvertPathToKey(kyv::UString("/" + n99, kyv::TextEncoding::kUTF8)).GetLength(), 100u);
  // One letter more makes 101 units, and the key turns into 16 hexadecimal digits.
  std::string key = kyv::ConvertPathToKey(kyv::UString("/" + n99 + "q", kyv::TextEncoding::kUTF8)).ConvertToUtf8();
  ASSERT_EQ(key.size(), 16u);
  EXPECT_EQ(key.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  std::string relative = kyv::ConvertPathToSafeName("no-such-file.pdf").ConvertToUtf8();
  EXPECT_NE(relative.find("no-such-file_pdf"), std::string::npos);
  EXPECT_EQ(relative[0], '_');
}

TEST(ProcessInfoTest, StampAndAliveness) {
  EXPECT_EQ(kyv::ProcessInfo::MakeStamp(1234, 1700000000), "1234-1700000000");
  const kyv::ProcessInfo& info = kyv::ProcessInfo::Get();
  EXPECT_EQ(info.GetProcessId(), static_cast<kyv::UInt32>(getpid()));
  EXPECT_EQ(std::string(info.GetStamp()),
            std::to_string(getpid()) + "-" + std::to_string(info.GetStartTime()));
  EXPECT_TRUE(kyv::ProcessInfo::IsProcessAlive(info.GetProcessId()));
  // This number lies above the highest process id Linux hands out, so no process can have it.
  EXPECT_FALSE(kyv::ProcessInfo::IsProcessAlive(0x7FFFFFF0u));
  pid_t child = fork();
  // _exit skips the exit handlers and output buffers that the child inherited from the test
  // program.
  if (child == 0) _exit(0);
  // An exited child that was not reaped yet is a zombie: not alive.
  for (int i = 0; i < 200 && kyv::ProcessInfo::IsProcessAlive(child); ++i) usleep(5000);
  // The loop waits up to 200 times 5 ms, about a second, for the child to exit.
  EXPECT_FALSE(kyv::ProcessInfo::IsProcessAlive(child));
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(kyv::ProcessInfo::IsProcessAlive(child));
}

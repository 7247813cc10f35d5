/*
 * Exercises a list of search folders with a use count for each entry, and a table of resource
 * files addressed by index. Some tests build their own registry, while the free functions work on
 * one shared by the whole process, so changes made through them outlast a test. Those tests
 * therefore use folder names of their own, compare sizes before and after, or restore what they
 * changed.
 */
#include "Common/ResourceRegistry.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Common/Exception.h"

namespace kyv {
namespace {

UString U(const std::string& utf8) { return UString(StringRef(utf8)); }

// Returns the folders as UTF-8 in registry order, so comparisons also fix the order of insertion.
std::vector<std::string> Folders(const ResourceRegistry& registry) {
  std::vector<std::string> out;
  for (const UString& f : registry.GetSearchFolders()) out.push_back(f.ConvertToUtf8());
  return out;
}

TEST(ResourceRegistryTest, StartsWithTheCurrentFolderOutsidePackageTrees) {
  // The test program lies in no "node_modules" or "site-packages" tree.
  ResourceRegistry registry;
  EXPECT_EQ(Folders(registry), std::vector<std::string>{"./"});
  EXPECT_EQ(registry.GetCount(U("./")), 1u);
}

TEST(ResourceRegistryTest, FormsOfOneFolderShareOneEntryAndCount) {
  ResourceRegistry registry;
  registry.AddResourcePath(U("/opt/kyv/fonts"));
  // Dropping "." and folding "cache/.." leaves /opt/kyv/fonts. The doubled slash in the next call
  // is reduced as well, so three calls raise one count to 3.
  registry.AddResourcePath(U("/opt/kyv/./cache/../fonts"));
  registry.AddResourcePath(U("/opt//kyv/fonts"));
  registry.AddResourcePath(U("/opt/kyv/profiles"));
  EXPECT_EQ(Folders(registry),
            (std::vector<std::string>{"./", "/opt/kyv/fonts", "/opt/kyv/profiles"}));
  EXPECT_EQ(registry.GetCount(U("/opt/kyv/fonts")), 3u);
  EXPECT_EQ(registry.GetCount(U("/opt/kyv/profiles")), 1u);
  // Registering children creates no entry for their parent.
  EXPECT_EQ(registry.GetCount(U("/opt/kyv")), 0u);
}

TEST(ResourceRegistryTest, ModuleRelativePathNeedsTheTag) {
  ResourceRegistry registry;
  // The tag does not occur in the program's path, so nothing is added and only "./" remains.
  registry.AddModuleRelativePath("../data", "no-such-folder-name-in-the-path");
  EXPECT_EQ(Folders(registry).size(), 1u);
  // Every program path contains "/".
  registry.AddModuleRelativePath("../data", "/");
  // Fatal, because the lines below index element 1.
  ASSERT_EQ(Folders(registry).size(), 2u);
  EXPECT_NE(Folders(registry)[1].find("/data"), std::string::npos);
  EXPECT_EQ(Folders(registry)[1].find(".."), std::string::npos);
}

TEST(ResourceRegistryTest, SearchPathOfAFileAddsTheFileAndItsFolder) {
  ResourceRegistry* registry = GetResourceRegistry();
  ASSERT_NE(registry, nullptr);
  AddResourceSearchPath(U("/srv/kyv-test-a/subst/font.otf"));
  // Both the file's full path and its folder become entries.
  EXPECT_EQ(registry->GetCount(U("/srv/kyv-test-a/subst/font.otf")), 1u);
  // The parent path keeps its separator.
  EXPECT_EQ(registry->GetCount(U("/srv/kyv-test-a/subst/")), 1u);

  AddResourceSearchPath(U("/srv/kyv-test-b/fonts"));
  EXPECT_EQ(registry->GetCount(U("/srv/kyv-test-b/fonts")), 1u);
  // Unlike the path ending in font.otf, this one has no extension and its parent gets no entry.
  EXPECT_EQ(registry->GetCount(U("/srv/kyv-test-b")), 0u);

  // The shared registry may already hold entries from other tests, so only the change in size is
  // meaningful.
  const size_t before = registry->GetSearchFolders().size();
  AddResourceSearchPath(UString());
  EXPECT_EQ(registry->GetSearchFolders().size(), before);
}

// Gives each test a temporary folder with one small file in it, and puts the shared resource
// folder setting back afterwards.
class ResourceFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folders.
    m_dir = std::filesystem::temp_directory_path() /
            ("kyv-resource-file-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_dir);
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test opens it.
    std::ofstream(m_dir / "kyv-only-here.otf") << "font";
    GetResourceRegistry()->m_resource_folder.Get(m_saved_folder);
  }
  // Runs after failed assertions too, so the shared setting does not leak into later tests.
  void TearDown() override {
    GetResourceRegistry()->m_resource_folder.Set(m_saved_folder);
    std::filesystem::remove_all(m_dir);
  }

  std::filesystem::path m_dir;
  UString m_saved_folder;
};

TEST_F(ResourceFileTest, KeepsAPathThatOpens) {
  const std::string path = (m_dir / "kyv-only-here.otf").string();
  EXPECT_TRUE(SetResourceFile(kResourceFileJapan1, U(path)));
  EXPECT_EQ(GetResourceFile(kResourceFileJapan1).ConvertToUtf8(), path);
}

TEST_F(ResourceFileTest, FallsBackToTheResourceFolder) {
  GetResourceRegistry()->m_resource_folder.Set(U(m_dir.string()));
  EXPECT_TRUE(SetResourceFile(kResourceFileKorea1, U("kyv-only-here.otf")));
  // What is stored is the joined path that opened, not the bare name passed in.
  EXPECT_EQ(GetResourceFile(kResourceFileKorea1).ConvertToUtf8(),
            (m_dir / "kyv-only-here.otf").string());
}

TEST_F(ResourceFileTest, FailsWhenNeitherFormOpens) {
  GetResourceRegistry()->m_resource_folder.Set(U(m_dir.string()));
  try {
    SetResourceFile(kResourceFileGB1, U("kyv-nowhere.otf"));
    FAIL() << "no exception";
  } catch (const Common::Exception& e) {
    EXPECT_NE(std::string(e.GetMessage()).find("Unable to open the file"), std::string::npos);
  }
  // The file does open, so the index alone causes the failure: kResourceFileCount is one past the
  // last valid index, and -1 lies below the first.
  EXPECT_THROW(SetResourceFile(kResourceFileCount, U((m_dir / "kyv-only-here.otf").string())),
               Common::Exception);
  EXPECT_THROW(SetResourceFile(-1, U((m_dir / "kyv-only-here.otf").string())),
               Common::Exception);
  // Reading with a bad index gives an empty string, whereas setting with one throws.
  EXPECT_TRUE(GetResourceFile(kResourceFileCount).Empty());
}

}  // namespace
}  // namespace kyv

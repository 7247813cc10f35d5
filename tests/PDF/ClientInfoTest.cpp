/*
 * Checks the client record that the whole process shares: the folders it stores, the defaults it
 * fills in and the cache folders set up from it. A test calls ClientInfo::Create first unless it
 * checks the case without a record, where the static getters return empty values. Defaults are
 * filled once per record, either by FillDefaults or by a static getter that needs them. The
 * fixture gives each test a temporary folder of its own and drops the record afterwards.
 */
#include "PDF/ClientInfo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "Common/ResourceRegistry.h"
#include "Common/StringRef.h"
#include "PDF/Korvane.h"
#include "SDF/TempFile.h"

namespace kyv {
namespace PDF {
namespace {

class ClientInfoTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X characters, so this must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/korvane_client_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    Korvane::Terminate(0);
    SDF::TempFile::SetTempFolder(m_folder);
  }
  void TearDown() override {
    Korvane::Terminate(0);
    ClientInfo::Destroy();
    // The setting outlives the test, so it is cleared before the folder it names is deleted.
    SDF::TempFile::SetTempFolder("");
    std::filesystem::remove_all(m_folder);
  }
  std::string m_folder;
};

TEST_F(ClientInfoTest, WithoutARecordEverythingIsEmpty) {
  ASSERT_EQ(ClientInfo::Get(), nullptr);
  EXPECT_FALSE(ClientInfo::FillDefaults());
  EXPECT_TRUE(ClientInfo::GetTempFolder().Empty());
  EXPECT_TRUE(ClientInfo::GetFontFolders().IsEmpty());
}

TEST_F(ClientInfoTest, DefaultsAreFilledOncePerRecordAndKeepSetFolders) {
  ClientInfo* info = ClientInfo::Create();
  info->SetCacheFolderValue(UString(StringRef("/kept/cache")));
  EXPECT_TRUE(ClientInfo::FillDefaults());
  EXPECT_FALSE(ClientInfo::FillDefaults());
  // The default temporary folder ends in a slash. The cache folder set beforehand is kept, and the
  // resources folder has no default.
  EXPECT_EQ(info->GetTempFolderValue().ConvertToUtf8(), m_folder + "/");
  EXPECT_EQ(info->GetCacheFolderValue().ConvertToUtf8(), "/kept/cache");
  EXPECT_TRUE(info->GetResourcesFolderValue().Empty());

  // A new record fills its defaults again.
  ClientInfo::Destroy();
  ClientInfo::Create();
  // The static getter fills the defaults itself, which is why FillDefaults then finds nothing left
  // to do.
  EXPECT_EQ(ClientInfo::GetTempFolder().ConvertToUtf8(), m_folder + "/");
  EXPECT_FALSE(ClientInfo::FillDefaults());
}

TEST_F(ClientInfoTest, FontFoldersAreCopiedInOrder) {
  ClientInfo* info = ClientInfo::Create();
  for (int i = 0; i < 20; ++i) info->AddFontFolder(UString(StringRef("/fonts/" + std::to_string(i))));
  FolderList copy = ClientInfo::GetFontFolders();
  // Stops the test if the list is short, because entries 0 and 19 are read next.
  ASSERT_EQ(copy.Size(), 20u);
  EXPECT_EQ(copy[0].ConvertToUtf8(), "/fonts/0");
  EXPECT_EQ(copy[19].ConvertToUtf8(), "/fonts/19");
}

TEST_F(ClientInfoTest, TheResourcesFolderIsStoredInNormalFormAndSearched) {
  ClientInfo* info = ClientInfo::Create();
  // The path is reduced to its normal form without a trailing slash, although the folder does not
  // exist. The registry must know it under that same form.
  ClientInfo::SetResourcesFolder(UString(StringRef(m_folder + "/res/../res/./")));
  const std::string normal = m_folder + "/res";
  EXPECT_EQ(info->GetResourcesFolderValue().ConvertToUtf8(), normal);
  EXPECT_GT(GetResourceRegistry()->GetCount(UString(StringRef(normal))), 0u);
  ClientInfo::SetResourcesFolder(UString());
  EXPECT_TRUE(info->GetResourcesFolderValue().Empty());
}

TEST_F(ClientInfoTest, TheCacheFolderFallsBackToTheTemporaryFolder) {
  ClientInfo::Create();
  CacheFolderPaths paths = ClientInfo::SetUpCacheFolders(UString(StringRef("recently_used_cache")));
  const std::string folder = m_folder + "/recently_used_cache";
  EXPECT_EQ(paths.folder.ConvertToUtf8(), folder);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(paths.record_file.ConvertToUtf8(), folder + "/record.kyv");
  // The record file lies inside the cache folder, but the lock file lies beside it, with its
  // suffix added to the folder's name.
  EXPECT_EQ(paths.lock_file.ConvertToUtf8(), folder + ".lock.kyv");

  // Once a cache folder is set it replaces the temporary one. Neither "persistent" nor "c" exists
  // yet, so both levels have to be created.
  ClientInfo::Get()->SetCacheFolderValue(UString(StringRef(m_folder + "/persistent")));
  paths = ClientInfo::SetUpCacheFolders(UString(StringRef("c")));
  EXPECT_EQ(paths.folder.ConvertToUtf8(), m_folder + "/persistent/c");
  EXPECT_TRUE(std::filesystem::is_directory(m_folder + "/persistent/c"));
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

#include "PDF/Korvane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Common/Exception.h"
#include "PDF/BuiltinFont.h"
#include "PDF/ClientInfo.h"
#include "CMS/ColorProfileSettings.h"
#include "PDF/DispCache/Disp.h"
#include "PDF/KorvaneResources.h"
#include "SDF/SecurityHandler.h"
#include "SDF/SecurityManager.h"
#include "SDF/TempFile.h"

namespace kyv {
namespace {

// Each test starts and ends with the library terminated.
class KorvaneTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_color_management = Korvane::GetColorManagementMode();
    Korvane::Terminate(0);
  }
  // The mode outlives a termination: later tests in this process must not
  // inherit the one initialisation set.
  void TearDown() override {
    Korvane::Terminate(0);
    Korvane::SetColorManagement(m_color_management);
  }
  Int32 m_color_management = 0;
};

TEST_F(KorvaneTest, TerminateWithoutInitializeChangesNothing) {
  EXPECT_NO_THROW(Korvane::Terminate(0));
  EXPECT_FALSE(Korvane::IsInitialized());
}

TEST_F(KorvaneTest, InitializationIsNotCounted) {
  Korvane::Initialize(nullptr);
  Korvane::Initialize("");
  EXPECT_TRUE(Korvane::IsInitialized());
  Korvane::Terminate(1);
  EXPECT_TRUE(Korvane::IsInitialized());
  Korvane::Terminate(0);
  EXPECT_FALSE(Korvane::IsInitialized());
  Korvane::Initialize("DisableGDI");
  EXPECT_TRUE(Korvane::IsInitialized());
}

TEST_F(KorvaneTest, InitializeSetsTheClassicLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  Korvane::Initialize(nullptr);
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  // Once initialised, a further call leaves the locale alone.
  std::setlocale(LC_ALL, "C.UTF-8");
  Korvane::Initialize(nullptr);
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
  std::setlocale(LC_ALL, "C");
}

TEST_F(KorvaneTest, ALocaleThatIsNotInstalledLeavesTheLibraryInTheCLocale) {
  const char* saved = std::getenv("LC_ALL");
  std::string saved_value = saved ? saved : "";
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  EXPECT_NO_THROW(Korvane::Initialize(nullptr));
  EXPECT_TRUE(Korvane::IsEnvironmentLocaleMissing());
  if (saved) setenv("LC_ALL", saved_value.c_str(), 1);
  else unsetenv("LC_ALL");
  EXPECT_TRUE(Korvane::IsInitialized());
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  Korvane::Terminate(0);
  EXPECT_NO_THROW(Korvane::Initialize(nullptr));
  EXPECT_FALSE(Korvane::IsEnvironmentLocaleMissing());
}

// Which variable names the locale: LC_ALL over a category's own variable
// over LANG, empty values unset; the answer is the environment's at
// Initialize, even when it is first asked for after the environment changed.
TEST_F(KorvaneTest, TheMissingLocaleIsNamedByTheUsualVariables) {
  const char* const kVariables[] = {"LC_ALL", "LC_TIME", "LANG"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(kVariables[i]);
    had[i] = v != nullptr;
    saved[i] = v ? v : "";
  }
  struct Case {
    const char* lc_all;
    const char* lc_time;
    const char* lang;
    bool missing;
  };
  const Case kCases[] = {
      {nullptr, nullptr, "xx_NOWHERE.UTF-8", true},
      {"", nullptr, "xx_NOWHERE.UTF-8", true},
      {nullptr, "xx_NOWHERE.UTF-8", "C.UTF-8", true},
      {"C.UTF-8", "xx_NOWHERE.UTF-8", "xx_NOWHERE.UTF-8", false},
      {"", "", "C.UTF-8", false},
      {nullptr, "POSIX", "C", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " + (c.lc_time ? c.lc_time : "-") + " " +
                 (c.lang ? c.lang : "-"));
    const char* values[3] = {c.lc_all, c.lc_time, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(kVariables[i], values[i], 1);
      else unsetenv(kVariables[i]);
    }
    Korvane::Terminate(0);
    Korvane::Initialize(nullptr);
    // Asked after the environment went back to its own.
    for (int i = 0; i < 3; ++i) {
      if (had[i]) setenv(kVariables[i], saved[i].c_str(), 1);
      else unsetenv(kVariables[i]);
    }
    EXPECT_EQ(Korvane::IsEnvironmentLocaleMissing(), c.missing);
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  }
}

// The id of a process that has ended.
int DeadProcessId() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

bool AllWidthTables(bool present) {
  for (const PDF::BuiltinFont& font : PDF::gl_builtin_fonts) {
    if ((font.widths != nullptr) != present) return false;
  }
  return true;
}

TEST_F(KorvaneTest, EachCycleBuildsTheProcessWideStateAndTerminationRemovesIt) {
  char pattern[] = "/tmp/korvane_cycle_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string temp = pattern;
  SDF::TempFile::SetTempFolder(temp);
  const std::string sub_folder = temp + "/" + SDF::TempFile::SubFolderName();
  std::filesystem::create_directories(sub_folder);
  const std::string stale = sub_folder + "/Kyv-" + std::to_string(DeadProcessId()) + "-1-stale";
  const std::string live = sub_folder + "/Kyv-" + std::to_string(getpid()) + "-1-live";

  for (int cycle = 0; cycle < 3; ++cycle) {
    SCOPED_TRACE(cycle);
    std::ofstream(stale) << "x";
    std::ofstream(live) << "x";
    EXPECT_EQ(PDF::ResImpl::gl_korvane_resources.Get(), nullptr);
    EXPECT_TRUE(AllWidthTables(false));
    EXPECT_EQ(PDF::ClientInfo::Get(), nullptr);
    EXPECT_FALSE(PDF::HasColorManager());

    Korvane::Initialize(nullptr);
    EXPECT_TRUE(Korvane::IsInitialized());
    // The resources document waits for its first reader, and each
    // initialisation after a termination gets a new one.
    EXPECT_EQ(PDF::ResImpl::gl_korvane_resources.Get(), nullptr);
    EXPECT_NE(PDF::Resource::FindBase14FontDict("Helvetica"), nullptr);
    EXPECT_NE(PDF::ResImpl::gl_korvane_resources.Get(), nullptr);
    // So do the width tables, each built for the font that is read.
    EXPECT_TRUE(AllWidthTables(false));
    ASSERT_NE(PDF::BuiltinFontWidths(4), nullptr);
    EXPECT_EQ(PDF::BuiltinFontWidths(4), PDF::gl_builtin_fonts[4].widths);
    EXPECT_EQ(PDF::gl_builtin_fonts[0].widths, nullptr);
    for (Int32 i = 0; i < PDF::kBuiltinFontCount; ++i) EXPECT_NE(PDF::BuiltinFontWidths(i), nullptr);
    EXPECT_TRUE(AllWidthTables(true));
    ASSERT_NE(PDF::ClientInfo::Get(), nullptr);
    EXPECT_EQ(PDF::ClientInfo::Get()->GetTempFolderValue().ConvertToUtf8(), temp + "/");
    EXPECT_EQ(Korvane::GetColorManagementMode(), PDF::kColorManagementLittleCMS);
    EXPECT_TRUE(PDF::HasColorManager());
    // The probe made the private folder usable and left no probe file; the
    // dead process's file is gone, the living one's stays.
    EXPECT_TRUE(std::filesystem::is_directory(sub_folder));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(live));
    for (const auto& entry : std::filesystem::directory_iterator(sub_folder)) {
      EXPECT_EQ(entry.path().filename().string().rfind("probe", 0), std::string::npos);
    }

    Korvane::Terminate(0);
    EXPECT_FALSE(Korvane::IsInitialized());
    EXPECT_EQ(PDF::ResImpl::gl_korvane_resources.Get(), nullptr);
    EXPECT_TRUE(AllWidthTables(false));
    // A terminated library builds no table for a late reader.
    EXPECT_EQ(PDF::BuiltinFontWidths(4), nullptr);
    EXPECT_EQ(PDF::ClientInfo::Get(), nullptr);
    EXPECT_FALSE(PDF::HasColorManager());
    EXPECT_FALSE(PDF::HasInfoFetcher());
    // The mode value itself outlives the termination.
    EXPECT_EQ(Korvane::GetColorManagementMode(), PDF::kColorManagementLittleCMS);
  }
  SDF::TempFile::SetTempFolder("");
  std::filesystem::remove_all(temp);
}

TEST_F(KorvaneTest, AnInitialisationAfterColourManagementWasSwitchedOffTurnsItOnAgain) {
  Korvane::Initialize(nullptr);
  Korvane::SetColorManagement(PDF::kColorManagementOff);
  EXPECT_FALSE(PDF::HasColorManager());
  Korvane::Terminate(0);
  Korvane::Initialize("anything before DisableGDI");
  EXPECT_EQ(Korvane::GetColorManagementMode(), PDF::kColorManagementLittleCMS);
  EXPECT_TRUE(PDF::HasColorManager());
}

TEST_F(KorvaneTest, ResourcesInstalledBeforeInitialisationStillGetASettingsRecord) {
  PDF::InstallBuiltinResources();
  Korvane::Initialize(nullptr);
  EXPECT_NE(PDF::ClientInfo::Get(), nullptr);
  EXPECT_FALSE(PDF::ClientInfo::Get()->GetTempFolderValue().Empty());
}

TEST_F(KorvaneTest, HandlersRegisteredBeforeATerminateDoNotSurviveIt) {
  Korvane::Initialize(nullptr);
  SDF::SecurityManager::Instance().RegisterHandler(
      "Custom", SDF::SecurityHandlerEntry{"custom", &SDF::CreateDefaultSecurityHandler});
  EXPECT_NE(SDF::SecurityManager::Instance().GetSecurityHandler("Custom", {}, nullptr, false),
            nullptr);
  Korvane::Terminate(0);
  Korvane::Initialize(nullptr);
  EXPECT_THROW(SDF::SecurityManager::Instance().GetSecurityHandler("Custom", {}, nullptr, false),
               Common::Exception);
  EXPECT_NE(SDF::SecurityManager::Instance().GetSecurityHandler("Standard", {}, nullptr, false),
            nullptr);
}

TEST_F(KorvaneTest, TeardownWaitsForWhatClosedDocumentsLetGo) {
  // A closed document freed on a recording thread still uses the fonts and
  // the font library the teardown frees.
  Korvane::Initialize(nullptr);
  auto worker = std::make_unique<PDF::DispWorker>();
  auto latch = std::make_shared<std::atomic<bool>>(false);
  auto running = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  ASSERT_TRUE(worker->Post(nullptr, [latch, running, done] {
    *running = true;
    while (!latch->load()) std::this_thread::yield();
    *done = true;
  }));
  for (int i = 0; i < 20000 && !running->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(running->load());
  worker.reset();
  std::atomic<bool> returned{false};
  std::thread terminator([&] {
    Korvane::Terminate(0);
    returned = true;
  });
  // A bounded look: the teardown has had every chance to return.
  for (int i = 0; i < 200 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(returned.load()) << "the teardown went on while the task still ran";
  *latch = true;
  terminator.join();
  EXPECT_TRUE(done->load());
  EXPECT_FALSE(Korvane::IsInitialized());
}

}  // namespace
}  // namespace kyv

// Output files written under a temporary name: what a killed writer left
// behind is removed when the same file is written again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "PDF/Render/TempOutputFile.h"

namespace kyv {
namespace PDF {
namespace {

namespace fs = std::filesystem;

TEST(TempOutputFileTest, TemporariesOfDeadWritersAreRemovedOnTheNextWrite) {
  char tmpl[] = "/tmp/kyv_tmpout_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  // A process that has ended (and been reaped).
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  auto touch = [](const fs::path& p) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  };
  const fs::path stale = dir / ("page.png.tmp-" + std::to_string(child) + "-Ab3dEf");
  const fs::path live = dir / ("page.png.tmp-" + std::to_string(getpid()) + "-Zz9yXw");
  const fs::path other = dir / ("other.png.tmp-" + std::to_string(child) + "-Ab3dEf");
  const fs::path unrelated = dir / "page.png.tmp-notes";
  for (const fs::path& p : {stale, live, other, unrelated}) touch(p);
  {
    TempOutputFile out((dir / "page.png").string());
    ASSERT_NE(out.Get(), nullptr);
    EXPECT_NE(out.TempPath().find(".tmp-" + std::to_string(getpid()) + "-"), std::string::npos);
    std::fputs("x", out.Get());
    out.Commit();
  }
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));       // a running writer's
  EXPECT_TRUE(fs::exists(other));      // another file's
  EXPECT_TRUE(fs::exists(unrelated));  // not one of ours
  EXPECT_TRUE(fs::exists(dir / "page.png"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace PDF
}  // namespace kyv

/*
 * Checks that a file descriptor and an aligned memory block are held and given back properly, and
 * that integer rectangles contain and intersect as expected.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

#include "Common/Platform/AlignedBlock.h"
#include "Common/Platform/FileHandle.h"
#include "Common/SimpleIntRect.h"

namespace kyv {
namespace Common {
namespace {

TEST(ResourceHoldersTest, FileHandleClosesOnceAndOnlyWhenOpen) {
  int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_NE(fd, -1);
  {
    FileHandle handle(fd);
    EXPECT_TRUE(handle.IsOpen());
  }
  // The descriptor was given back.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  FileHandle closed;
  EXPECT_FALSE(closed.IsOpen());
  closed.Close();
  EXPECT_EQ(closed.Get(), -1);
}

TEST(ResourceHoldersTest, AlignedBlockIsAlignedOrNull) {
  AlignedBlock block(64, 256);
  ASSERT_NE(block.Get(), nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Get()) % 64, 0u);
  // Here 100 is no multiple of 64, 48 is no power of two, and 0 is no alignment, so each gives
  // null.
  EXPECT_EQ(AlignedBlock(64, 100).Get(), nullptr);
  EXPECT_EQ(AlignedBlock(48, 96).Get(), nullptr);
  EXPECT_EQ(AlignedBlock(0, 0).Get(), nullptr);
}

TEST(SimpleIntRectTest, ContainsAndIntersect) {
  const SimpleIntRect r{10, 20, 30, 40};
  EXPECT_TRUE(r.Contains(r));
  EXPECT_FALSE(r.Contains({11, 20, 30, 40}));
  // An empty rectangle on the far corner, 10 + 30 and 20 + 40, still counts as contained.
  EXPECT_TRUE(r.Contains({40, 60, 0, 0}));
  EXPECT_FALSE(r.Contains({0, 0, 2147483647, 2147483647}));
  // Common are 10 to 15 across and 20 to 60 down.
  EXPECT_EQ(r.Intersect({0, 0, 15, 100}), (SimpleIntRect{10, 20, 5, 40}));
  EXPECT_EQ(r.Intersect({100, 100, 5, 5}).width, 0);
}

}  // namespace
}  // namespace Common
}  // namespace kyv

// A failed allocation anywhere while a preset is built leaves no record and
// no live allocation behind. The global allocation functions of this test
// binary count live blocks and can be told to fail the n-th request.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "Common/Exception.h"
#include "OOXML/Geometry/PresetGeometryDispatcher.h"

namespace {

std::atomic<long> g_fail_countdown{-1};
std::atomic<long> g_live{0};
std::atomic<bool> g_tracking{false};

void* Allocate(std::size_t size) {
  if (g_tracking.load(std::memory_order_relaxed)) {
    long n = g_fail_countdown.load(std::memory_order_relaxed);
    if (n == 0) {
      g_fail_countdown.store(-1, std::memory_order_relaxed);
      throw std::bad_alloc();
    }
    if (n > 0) g_fail_countdown.store(n - 1, std::memory_order_relaxed);
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (g_tracking.load(std::memory_order_relaxed)) g_live.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  if (g_tracking.load(std::memory_order_relaxed)) g_live.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace kyv {
namespace OOXML {
namespace {

TEST(PresetShapeAllocationTest, FailureMidBuildLeavesNothingBehind) {
  for (const char* name : {"circularArrow", "star5", "flowChartSort", "cloudCallout"}) {
    {
      // Tables built once per program are made before counting starts.
      std::unique_ptr<PresetShapeGeometry> warm;
      CreatePresetGeometry(warm, std::string_view(name));
      CreatePresetGeometry(warm, 331);
    }
    long failures = 0;
    for (long n = 0;; ++n) {
      std::unique_ptr<PresetShapeGeometry> out;
      g_live = 0;
      g_fail_countdown = n;
      g_tracking = true;
      bool failed = false;
      try {
        CreatePresetGeometry(out, std::string_view(name));
      } catch (const std::bad_alloc&) {
        failed = true;
      } catch (const Common::Exception&) {
        failed = true;
      }
      if (failed) {
        g_tracking = false;
        EXPECT_EQ(out, nullptr) << name << " allocation " << n;
        EXPECT_EQ(g_live.load(), 0) << name << " allocation " << n;
        ++failures;
        continue;
      }
      out.reset();
      g_tracking = false;
      g_fail_countdown = -1;
      EXPECT_EQ(g_live.load(), 0) << name;
      break;
    }
    EXPECT_GT(failures, 10) << name;
  }
}

}  // namespace
}  // namespace OOXML
}  // namespace kyv

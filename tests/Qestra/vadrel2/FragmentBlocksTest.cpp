// Fragments carved from shared blocks: each keeps its own place while others
// come and go around it, across blocks and threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Qestra/vadrel2/GalleyModel.h"

namespace kyv::Qestra {
namespace {

std::unique_ptr<TextFragment> MakeFragment(int32_t n) {
  auto f = std::make_unique<TextFragment>();
  f->order = n;
  f->fontSize = float(n) + 0.5f;
  f->fontName = "Face" + std::to_string(n) + std::string(20, 'x');
  f->text = u"fragment text that needs the heap " + std::u16string(size_t(n % 7), u'a');
  for (int32_t i = 0; i < n % 13; ++i) {
    f->glyphLeft.push_back(float(n + i));
    f->glyphRight.push_back(float(n + i) + 1);
  }
  return f;
}

// Whether f holds what MakeFragment(n) put in it.
bool Holds(const TextFragment& f, int32_t n) {
  if (f.order != n || f.fontSize != float(n) + 0.5f) return false;
  if (f.fontName != "Face" + std::to_string(n) + std::string(20, 'x')) return false;
  if (f.text != u"fragment text that needs the heap " + std::u16string(size_t(n % 7), u'a')) return false;
  if (f.glyphLeft.size() != size_t(n % 13) || f.glyphRight.size() != size_t(n % 13)) return false;
  for (int32_t i = 0; i < n % 13; ++i) {
    if (f.glyphLeft[size_t(i)] != float(n + i) || f.glyphRight[size_t(i)] != float(n + i) + 1) return false;
  }
  return true;
}

TEST(FragmentBlocksTest, FragmentsOverManyBlocksKeepTheirValuesWhileOthersGoAndCome) {
  // Enough fragments for dozens of blocks.
  constexpr int32_t kCount = 10000;
  std::vector<std::unique_ptr<TextFragment>> live;
  for (int32_t n = 0; n < kCount; ++n) live.push_back(MakeFragment(n));
  std::set<uintptr_t> places;
  for (const auto& f : live) {
    const auto at = reinterpret_cast<uintptr_t>(f.get());
    EXPECT_EQ(at % alignof(TextFragment), 0u);
    places.insert(at);
  }
  EXPECT_EQ(places.size(), live.size());
  // Every other one goes, then a new generation comes in beside the rest.
  for (size_t i = 0; i < live.size(); i += 2) live[i].reset();
  for (size_t i = 0; i < live.size(); i += 2) live[i] = MakeFragment(int32_t(i) + kCount);
  for (size_t i = 0; i < live.size(); ++i) {
    const int32_t n = i % 2 == 0 ? int32_t(i) + kCount : int32_t(i);
    ASSERT_TRUE(Holds(*live[i], n)) << "fragment " << i;
  }
  // All go, and the blocks given up serve the next lists.
  live.clear();
  for (int32_t round = 0; round < 3; ++round) {
    for (int32_t n = 0; n < 3000; ++n) live.push_back(MakeFragment(n + round));
    for (int32_t n = 0; n < 3000; ++n) ASSERT_TRUE(Holds(*live[size_t(n)], n + round));
    live.clear();
  }
}

TEST(FragmentBlocksTest, AFragmentMayBeFreedOnAnotherThread) {
  std::vector<std::unique_ptr<TextFragment>> made_here;
  for (int32_t n = 0; n < 2000; ++n) made_here.push_back(MakeFragment(n));
  std::vector<std::unique_ptr<TextFragment>> made_there;
  std::thread worker([&] {
    for (int32_t n = 0; n < 2000; ++n) made_there.push_back(MakeFragment(n + 5000));
    // Half of this thread's fragments go here, the other half later on the first thread.
    for (size_t i = 0; i < made_here.size(); i += 2) made_here[i].reset();
    for (size_t i = 0; i < made_there.size(); i += 2) made_there[i].reset();
  });
  worker.join();
  for (size_t i = 1; i < made_here.size(); i += 2) ASSERT_TRUE(Holds(*made_here[i], int32_t(i)));
  for (size_t i = 1; i < made_there.size(); i += 2) ASSERT_TRUE(Holds(*made_there[i], int32_t(i) + 5000));
  // The worker's blocks outlive it while their fragments do.
  std::vector<std::unique_ptr<TextFragment>> after;
  for (int32_t n = 0; n < 2000; ++n) after.push_back(MakeFragment(n + 9000));
  for (size_t i = 1; i < made_there.size(); i += 2) ASSERT_TRUE(Holds(*made_there[i], int32_t(i) + 5000));
  made_here.clear();
  made_there.clear();
  for (int32_t n = 0; n < 2000; ++n) ASSERT_TRUE(Holds(*after[size_t(n)], n + 9000));
}

}  // namespace
}  // namespace kyv::Qestra

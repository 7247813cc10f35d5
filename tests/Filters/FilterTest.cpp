/*
 * Checks what the Filter base class does by itself: owning the attached filter, finding the end of
 * a chain, and answering calls that a derived class leaves alone. Probe filters write their names
 * into a log shared by the test, and the order of destruction is read from it. The log has to be
 * declared before the probes, because their destructors still write to it.
 */
#include "Filters/Filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UString.h"
#include "Filters/BufFilter.h"
#include "Filters/MemoryFilter.h"

namespace kyv::Filters {
namespace {

// A filter that records its destruction and keeps every default of Filter.
class ProbeFilter : public Filter {
public:
  // The log is borrowed and may be null, for tests that don't look at the order; the attached
  // filter is owned by the base class.
  ProbeFilter(std::vector<std::string>* log, std::string name,
              std::unique_ptr<Filter> attached = nullptr)
      : Filter(std::move(attached)), m_log(log), m_name(std::move(name)) {}
  ~ProbeFilter() override {
    if (m_log) m_log->push_back("~" + m_name);
  }
  const char* GetName() const override { return m_name.c_str(); }
  UChar* Begin() override { return nullptr; }
  UInt32 Size() override { return 0; }
  void Consume(UInt64) override {}
  UInt64 Count() const override { return 0; }
  UInt64 SetCount(UInt64) override { return 0; }
  void Flush() override {
    if (m_log) m_log->push_back("flush " + m_name);
  }
  bool IsInputFilter() const override { return true; }
  UInt32 Process() override { return 0; }

private:
  std::vector<std::string>* m_log;
  std::string m_name;
};

// Turns a missing exception into a text that matches no expected message, so the comparison fails
// visibly. Exceptions of other types pass through.
std::string MessageOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const Common::Exception& e) {
    return e.GetMessage();
  }
  return "<no exception>";
}

TEST(FilterTest, DestroyingTheHeadReleasesTheWholeChainHeadFirst) {
  std::vector<std::string> log;
  {
    auto c = std::make_unique<ProbeFilter>(&log, "C");
    auto b = std::make_unique<ProbeFilter>(&log, "B", std::move(c));
    // A owns B and B owns C. A derived destructor's body runs before the base class lets go of the
    // attached filter, which gives the order A, B, C.
    ProbeFilter a(&log, "A", std::move(b));
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~A", "~B", "~C"}));
}

TEST(FilterTest, AttachingTheSameFilterKeepsItAndAnotherReplacesIt) {
  std::vector<std::string> log;
  ProbeFilter a(&log, "A");
  // Created with a plain new because AttachFilter takes over ownership; the test never deletes it.
  auto* b = new ProbeFilter(&log, "B");
  a.AttachFilter(b);
  // Attaching the held pointer again must not delete it first, or the chain would keep a dangling
  // pointer.
  a.AttachFilter(b);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(a.GetAttachedFilter(), b);
  a.AttachFilter(new ProbeFilter(&log, "C"));
  // B is destroyed at the moment of replacement. C is still attached here and goes with A at the
  // end of the test.
  EXPECT_EQ(log, (std::vector<std::string>{"~B"}));
}

TEST(FilterTest, ReleasedFilterOutlivesItsFormerHolder) {
  std::vector<std::string> log;
  // Declared outside the block so that B can live on after A is destroyed.
  std::unique_ptr<Filter> released;
  {
    ProbeFilter a(&log, "A", std::make_unique<ProbeFilter>(&log, "B"));
    released = a.ReleaseAttachedFilter();
    EXPECT_EQ(a.GetAttachedFilter(), nullptr);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~A"}));
  EXPECT_STREQ(released->GetName(), "B");
}

TEST(FilterTest, SourceFilterIsTheEndOfTheChain) {
  auto c = std::make_unique<ProbeFilter>(nullptr, "C");
  // Raw pointers are kept before each move, since the unique_ptr is null afterwards.
  Filter* c_ptr = c.get();
  auto b = std::make_unique<ProbeFilter>(nullptr, "B", std::move(c));
  Filter* b_ptr = b.get();
  ProbeFilter a(nullptr, "A", std::move(b));
  EXPECT_EQ(a.GetSourceFilter(), c_ptr);
  EXPECT_EQ(b_ptr->GetSourceFilter(), c_ptr);
  // A filter with nothing attached is its own source.
  EXPECT_EQ(c_ptr->GetSourceFilter(), c_ptr);
}

TEST(FilterTest, DefaultsThrowTheirMessages) {
  ProbeFilter f(nullptr, "Probe");
  // Without an override the decode name falls back to GetName().
  EXPECT_STREQ(f.GetDecodeName(), "Probe");
  EXPECT_FALSE(f.CanSeek());
  EXPECT_FALSE(f.IsReadWriteMode());
  EXPECT_TRUE(f.GetFilePath().Empty());
  EXPECT_EQ(MessageOf([&] { f.Seek(0, e_begin); }), "Seek is not supported by this filter");
  EXPECT_EQ(MessageOf([&] { f.Tell(); }), "Tell is not supported by this filter");
  EXPECT_EQ(MessageOf([&] { f.Truncate(0); }), "Truncate() is not supported by this filter");
  EXPECT_EQ(MessageOf([&] { f.SetReadMode(true); }), "Not supported call");
  // This message also quotes the filter's name, taken from GetName().
  EXPECT_EQ(MessageOf([&] { f.CreateInputIterator(); }),
            "CreateInputIterator() is not supported by this filter (\"Probe\")");
  // MessageOf keeps just the text, so the exception is caught here to look at its function and
  // condition too.
  try {
    f.Seek(0, e_begin);
  } catch (const Common::Exception& e) {
    EXPECT_STREQ(e.GetFunction(), "kyv::Filters::Filter::Seek");
    EXPECT_STREQ(e.GetCondition(), "false");
  }
}

TEST(FilterTest, StreamSizeOfAnIteratorThatCannotSeekIsZero) {
  // A memory filter's iterator can seek; a probe whose iterator cannot is the other case.
  class NoSeekIterator : public ProbeFilter {
  public:
    NoSeekIterator() : ProbeFilter(nullptr, "NoSeek") {}
    std::unique_ptr<Filter> CreateInputIterator() override {
      // The iterator is a plain probe whose CanSeek() is false, so the size comes out as 0 instead
      // of the exception that Seek or Tell would throw.
      return std::make_unique<ProbeFilter>(nullptr, "It");
    }
  };
  NoSeekIterator f;
  EXPECT_EQ(f.StreamSize(), 0u);
}

TEST(FilterTest, VerifyMemSizedAcceptsExactly32Bits) {
  // 4294967295 is the largest UInt32. One more would wrap to 0 in 32 bits, so it has to throw.
  EXPECT_EQ(Filter::VerifyMemSized(4294967295ull), 4294967295u);
  EXPECT_EQ(MessageOf([] { Filter::VerifyMemSized(4294967296ull); }), "stream out of range");
}

}  // namespace
}  // namespace kyv::Filters

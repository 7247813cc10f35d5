/*
 * Checks the console message callback with the buffers of std::cout and std::cin replaced, so that
 * output collects in a string and prompt answers come from one. Errors and text are printed,
 * written files and unknown types are dropped, and a prompt prints nothing but returns the next
 * word of the input.
 */
#include "Apps/ConsoleCallback.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>

#include "Apps/Options.h"

namespace rastavo {
namespace {

// Sends standard input and output through string streams for one test.
class ConsoleCallbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_saved_out = std::cout.rdbuf(m_out.rdbuf());
    m_saved_in = std::cin.rdbuf(m_in.rdbuf());
  }
  void TearDown() override {
    // The standard streams outlive the fixture, so they must let go of its buffers before m_out
    // and m_in are destroyed.
    std::cout.rdbuf(m_saved_out);
    std::cin.rdbuf(m_saved_in);
    std::cin.clear();
  }

  std::ostringstream m_out;
  std::istringstream m_in;
  std::streambuf* m_saved_out = nullptr;
  std::streambuf* m_saved_in = nullptr;
};

TEST_F(ConsoleCallbackTest, ErrorsGetAPrefixAndOneEndOfLine) {
  EXPECT_EQ(ConsoleCallback(kError, "bad value", nullptr), nullptr);
  EXPECT_EQ(ConsoleCallback(kError, "ends in a line feed\n", nullptr), nullptr);
  EXPECT_EQ(m_out.str(), "Error: bad value\nError: ends in a line feed\n\n");
}

TEST_F(ConsoleCallbackTest, TextIsWrittenUnchangedAndRunsTogether) {
  ConsoleCallback(kText, "one", nullptr);
  ConsoleCallback(kText, "two\n", nullptr);
  ConsoleCallback(kText, "", nullptr);
  EXPECT_EQ(m_out.str(), "onetwo\n");
}

TEST_F(ConsoleCallbackTest, WrittenFilesAndUnknownTypesPrintNothing) {
  EXPECT_EQ(ConsoleCallback(kFileWritten, "/tmp/page1.png", nullptr), nullptr);
  EXPECT_EQ(ConsoleCallback(0, "zero", nullptr), nullptr);
  EXPECT_EQ(ConsoleCallback(99, "many", nullptr), nullptr);
  EXPECT_EQ(m_out.str(), "");
}

TEST_F(ConsoleCallbackTest, PromptReadsOneWordAndKeepsTheLastAtEndOfInput) {
  m_in.str("  secret\n next word");
  EXPECT_STREQ(ConsoleCallback(kPrompt, "ignored", nullptr), "secret");
  EXPECT_STREQ(ConsoleCallback(kPrompt, nullptr, nullptr), "next");
  EXPECT_STREQ(ConsoleCallback(kPrompt, nullptr, nullptr), "word");
  // The input is used up, yet the last word comes back instead of null, so a repeated prompt sees
  // the same answer.
  const char* at_end = ConsoleCallback(kPrompt, nullptr, nullptr);
  ASSERT_NE(at_end, nullptr);
  EXPECT_STREQ(at_end, "word");
  EXPECT_EQ(m_out.str(), "");
}

}  // namespace
}  // namespace rastavo

/*
 * Pins down how a token iterator splits text at a separator, trims each token and treats empty
 * tokens under its flags. The iterator stands on its first token as soon as it is built, so loops
 * test HasToken, read Token, then call Next. Tokens point into the text passed in, so that text
 * must outlive the iterator.
 */
#include "Common/TokenIterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Common/Exception.h"

namespace kyv {
namespace Common {
namespace {

// Takes the iterator by value and copies each token into a std::string, so the result does not
// depend on the viewed text.
std::vector<std::string> Tokens(TokenIterator it) {
  std::vector<std::string> tokens;
  for (; it.HasToken(); it.Next()) tokens.push_back(it.Token().ToStdString());
  return tokens;
}

using List = std::vector<std::string>;

struct Case {
  const char* text;
  const char* separator;
  const char* trim;
  UInt32 flags;
  List expected;
};

TEST(TokenIteratorTest, SplitsByCase) {
  const UInt32 kCollapse = TokenIterator::kCollapseSeparators;
  const UInt32 kSkip = TokenIterator::kSkipLeadingSeparators;
  // kSkip drops a single leading separator: ",,a" still yields an empty token before a, and adding
  // kCollapse removes that one too. A separator that ends the text opens no further token, so
  // "a,b," gives two tokens and "a,b,," gives three, the last one empty.
  const Case cases[] = {
      {"a,b,c", ",", "", 0, {"a", "b", "c"}},
      {"a,,b", ",", "", 0, {"a", "", "b"}},
      {"a,,b", ",", "", kCollapse, {"a", "b"}},
      {",a", ",", "", 0, {"", "a"}},
      {",a", ",", "", kSkip, {"a"}},
      {",,a", ",", "", kSkip, {"", "a"}},
      {",,a", ",", "", kSkip | kCollapse, {"a"}},
      {"a,b,", ",", "", 0, {"a", "b"}},
      {"a,b,,", ",", "", 0, {"a", "b", ""}},
      {"a,b,,", ",", "", kCollapse, {"a", "b"}},
      {"one\r\ntwo\r\n\r\nthree", "\n", "\r", 0, {"one", "two", "", "three"}},
      {" x , y ,z ", ",", " ", 0, {"x", "y", "z"}},
      {"  , x", ",", " ", kSkip, {"x"}},
      {"a::b::::c", "::", "", 0, {"a", "b", "", "c"}},
      {"a::b::::c", "::", "", kCollapse, {"a", "b", "c"}},
      {"a:b", "::", "", 0, {"a:b"}},
      {"word", ",", "", 0, {"word"}},
      {",", ",", "", 0, {""}},
      {",", ",", "", kSkip, {}},
      {"", ",", "", 0, {}},
  };
  for (const Case& c : cases) {
    TokenIterator it(StringRef(c.text), StringRef(c.separator), StringRef(c.trim), c.flags);
    EXPECT_EQ(Tokens(it), c.expected) << '"' << c.text << "\" flags " << c.flags;
  }
}

TEST(TokenIteratorTest, EmptyTextGivesNoToken) {
  for (const char* text : {"", "   "}) {
    TokenIterator it(StringRef(text), StringRef(","), StringRef(" "), 0);
    EXPECT_FALSE(it.HasToken());
    EXPECT_TRUE(it.Token().IsEmpty());
    EXPECT_FALSE(it.Next());
    EXPECT_TRUE(it.Token().IsEmpty());
  }
}

TEST(TokenIteratorTest, NextReturnsFalseAfterTheLastTokenAndStaysThere) {
  TokenIterator it(StringRef("a,b,"), StringRef(","), StringRef(), 0);
  EXPECT_EQ(it.Token(), StringRef("a"));
  EXPECT_TRUE(it.Next());
  EXPECT_EQ(it.Token(), StringRef("b"));
  // Moving past the last token returns false and leaves an empty token, and the closing comma adds
  // no third one.
  EXPECT_FALSE(it.Next());
  EXPECT_TRUE(it.Token().IsEmpty());
  EXPECT_FALSE(it.Next());
}

TEST(TokenIteratorTest, TokensAreViewsIntoTheCallersText) {
  const std::string text = "alpha, beta,gamma";
  const char* begin = text.data();
  const char* end = begin + text.size();
  TokenIterator it(text.data(), static_cast<UInt32>(text.size()), ",", 1, " ", 1, 0);
  int count = 0;
  for (; it.HasToken(); it.Next()) {
    ASSERT_FALSE(it.Token().IsEmpty());
    EXPECT_GE(it.Token().Data(), begin);
    EXPECT_LE(it.Token().End(), end);
    ++count;
  }
  EXPECT_EQ(count, 3);
}

TEST(TokenIteratorTest, EmptySeparatorIsRefused) {
  // The constructor itself throws, before a token is asked for.
  EXPECT_THROW(TokenIterator(StringRef("abc"), StringRef(), StringRef(), 1), Exception);
}

}  // namespace
}  // namespace Common
}  // namespace kyv

#include <gtest/gtest.h>

#include <string>

#include "Common/Base64.h"

namespace {
std::string Encode(const std::string& s) {
  return kyv::Base64Encode(reinterpret_cast<const kyv::UInt8*>(s.data()), static_cast<kyv::UInt32>(s.size()));
}
}  // namespace

TEST(Base64Test, EncodesWithPadding) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.in), c.out) << c.in;
    EXPECT_EQ(kyv::Base64Decode(c.out), c.in) << c.out;
  }
}

TEST(Base64Test, DecodingIsLenient) {
  struct Case { const char* in; std::string out; };
  const Case cases[] = {
      {"Zm8", "fo"},            // padding may be missing
      {"Zm9v Zm9v", "foo"},     // a space ends the data
      {"Zm9vZm", "foof"},       // a dangling pair gives one byte
      {"Zm9vZ", "foo"},         // a single dangling character gives nothing
      {"=Zm9v", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kyv::Base64Decode(c.in), c.out) << c.in;
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(kyv::Base64Decode(Encode(all)), all);
}

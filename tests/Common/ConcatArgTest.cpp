/*
 * Exercises text building with chained + operators, where the operands are gathered first and the
 * text appears once the finished chain is written to a sink or converted to a string. WriteTo adds
 * to what the sink holds, while ToStringRef and ToCString start it over. Format overrides travel
 * in the chain as operands of their own, and the buffer-based formatting routines are checked
 * directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Common/ConcatArg.h"
#include "Common/StringStream.h"

using kyv::ConcatArg;
using kyv::Int32;
using kyv::Int64;
using kyv::UInt32;
using kyv::UInt64;

TEST(ConcatArgTest, WritesTheChainInOnePassAndGivesBackUnusedRoom) {
  kyv::StdStringStream sink;
  EXPECT_EQ((ConcatArg("a") + Int32(5) + "b").WriteTo(sink).ToStdString(), "a5b");
  // The size must match the text written, not the room set aside for the number.
  EXPECT_EQ(sink.GetString().Size(), 3u);
  EXPECT_EQ((ConcatArg("x") + UInt32(7)).WriteTo(sink).ToStdString(), "a5bx7");  // appends
  EXPECT_EQ((ConcatArg("y")).ToStringRef(sink).ToStdString(), "y");             // replaces
  EXPECT_STREQ((ConcatArg("") + "" + "z").ToCString(sink), "z");
}

TEST(ConcatArgTest, EveryKindHasItsText) {
  const kyv::UInt8 bytes[] = {0x00, 0xAB};
  struct Case { std::string got; std::string expected; };
  // Color text starts with the low byte, so 0xFF332211 reads 112233; the opaque alpha is left out,
  // while 0x80 is appended. Hex64 and Hex32 print no leading zeros, but HexBytes keeps two digits
  // for each byte.
  const Case cases[] = {
      {(ConcatArg("") + std::numeric_limits<Int32>::min()).ToStdString(), "-2147483648"},
      {(ConcatArg("") + std::numeric_limits<UInt64>::max()).ToStdString(), "18446744073709551615"},
      {(ConcatArg("") + std::numeric_limits<Int64>::min()).ToStdString(), "-9223372036854775808"},
      {(ConcatArg("") + ConcatArg::Hex64{0}).ToStdString(), "0"},
      {(ConcatArg("") + ConcatArg::Hex32{255}).ToStdString(), "ff"},
      {(ConcatArg("") + ConcatArg::Color{0xFF332211u}).ToStdString(), "112233"},
      {(ConcatArg("") + ConcatArg::Color{0x80332211u}).ToStdString(), "11223380"},
      {(ConcatArg("") + ConcatArg::HexBytes{bytes, 2}).ToStdString(), "00ab"},
      {(ConcatArg("") + 0.5).ToStdString(), "0.5"},
      {(ConcatArg("") + std::string("text")).ToStdString(), "text"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(ConcatArgTest, FormatOverridesApplyFromTheirPlaceOn) {
  // The override affects the second 7 only, because a null format brings back the default before
  // the third.
  const std::string text = (ConcatArg("") + Int32(7) + "-" + ConcatArg::Format{"%03i", ConcatArg::kInt32} +
                            Int32(7) + "-" + ConcatArg::Format{nullptr, ConcatArg::kInt32} + Int32(7))
                               .ToStdString();
  EXPECT_EQ(text, "7-007-7");
}

TEST(ConcatArgTest, AnOverrideWiderThanItsKindDoesNotOverrunTheSink) {
  kyv::FlexStringStream<16> sink;
  const std::string text =
      (ConcatArg("p") + ConcatArg::Format{"%040i", ConcatArg::kInt32} + Int32(12) + "q").ToStdString();
  // The field is 40 wide and 12 fills two places, hence 38 zeros; an Int32 in plain decimal needs
  // at most 11 characters.
  EXPECT_EQ(text, "p" + std::string(38, '0') + "12q");
  // One for p, 30 for the padded field and one for the bar make 32, twice the 16 the sink is
  // declared with.
  EXPECT_EQ((ConcatArg("p") + ConcatArg::Format{"%-30g|", ConcatArg::kDouble} + 1.5).ToStringRef(sink).Size(),
            32u);
}

TEST(ConcatArgTest, ArraysStandInTheChain) {
  const ConcatArg items[] = {ConcatArg("b"), ConcatArg(Int32(2), nullptr), ConcatArg("c")};
  ConcatArg head("a");
  // The second argument is the link that comes before the array, so head's "a" leads the text.
  ConcatArg array(ConcatArg::Array{items, 3}, &head);
  EXPECT_EQ((array + "d").ToStdString(), "ab2cd");
  EXPECT_EQ(std::string((ConcatArg("small ") + Int32(1)).ToSmallString().CStr()), "small 1");
}

TEST(ConcatArgTest, FormattingRoutinesRespectTheirBuffer) {
  char buffer[8];
  EXPECT_EQ(kyv::FormatInteger64(buffer, 8, 'd', -42), 3u);
  EXPECT_STREQ(buffer, "-42");
  // The return value counts the characters written, not those needed: abc is cut to two. The text
  // is compared by length, so nothing here relies on a terminator.
  EXPECT_EQ(kyv::FormatInteger64(buffer, 2, 'x', 0xabc), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  EXPECT_EQ(kyv::FormatInteger64(buffer, 0, 'u', 5), 0u);
  const kyv::UInt8 bytes[] = {0xDE, 0xAD, 0xBE};
  EXPECT_EQ(kyv::HexEncode(bytes, 2, buffer, 8, true).ToStdString(), "DEAD");
}

/*
 * Compares number, name and date helpers with exact texts and probes their buffer edges: what a
 * result needs, and what a shorter buffer returns. Some helpers hand out rotating slots that
 * belong to the calling thread, others fill the caller's buffer and report by status or null. The
 * format for reals is shared by all threads, so the test that changes it sets it back at its end.
 * The date tests bring local times to universal time and feed written dates back into the parser.
 */
#include "Qestra/global/NumberFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "Qestra/global/PdfDate.h"

namespace kyv::Qestra {
namespace {

TEST(FormatFloat, TrimsZerosBehindThePoint) {
  // Zeros are cut only behind a point, so "100.000" becomes "100" and not "1", and "12" without a
  // point stays whole. -0.0001 rounds to "-0.000" and must lose its sign as well. 1e300 would take
  // 301 digits with "%f" and comes back in exponent form.
  const struct {
    double value;
    const char* format;
    const char* expected;
  } cases[] = {
      {2.5, "%.3f", "2.5"},   {3.0, "%.3f", "3"},       {-0.0001, "%.3f", "0"}, {0.25, "%f", "0.25"},
      {-2.0, "%.3f", "-2"},   {100.0, "%.3f", "100"},   {0.0, "%.3f", "0"},     {12.0, "%.0f", "12"},
      {1e300, "%f", "1e+300"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(yzvFormatFloatWith(c.value, c.format), c.expected) << c.value << " " << c.format;
  }
}

TEST(FormatFloat, LibraryFormatFallsBackForSmallValues) {
  yzvSetRealFormat("%.3f");
  EXPECT_STREQ(yzvGetNumberFormat(), "%.3f");
  // With "%.3f" this value would print as zero, so more digits are used; a true zero still gives
  // "0".
  EXPECT_STREQ(yzvRealText(0.00001), "0.00001");
  EXPECT_STREQ(yzvFormatFloat(0.0), "0");
  EXPECT_STREQ(yzvFormatFloat(1.23456), "1.235");
  // Set on one thread, used on another.
  std::thread([] { yzvSetRealFormat("%.1f"); }).join();
  std::string other;
  // The text lies in the slots of the thread that made it, so it is copied into a string before
  // that thread ends.
  std::thread([&] { other = yzvRealText(1.25); }).join();
  // 1.25 and 2.25 are exact in binary, so both are ties and round to the even digit: 1.2 and 2.2.
  EXPECT_EQ(other, "1.2");
  EXPECT_STREQ(yzvRealText(2.25), "2.2");
  // The format outlives the test, so it is put back for whatever runs next in this process.
  yzvSetRealFormat("%.3f");
}

TEST(FormatFloat, SlotsRotateEveryHundredCallsAndPerThread) {
  const char* first = yzvFormatFloatWith(1.5, "%.3f");
  const char* kept = first;
  // These 99 calls take the other slots of a ring of 100, so none may return the first address.
  for (int i = 0; i < 99; ++i) {
    const char* text = yzvFormatFloatWith(i + 7.0, "%.3f");
    EXPECT_NE(text, first);
  }
  EXPECT_STREQ(kept, "1.5");  // still valid after 99 more calls
  EXPECT_EQ(yzvFormatFloatWith(2.5, "%.3f"), first);  // the 101st call reuses it
  const char* other = nullptr;
  // The pointer is later compared as an address and not read, as the thread that owned the slot is
  // gone.
  std::thread([&] { other = yzvFormatFloatWith(9.5, "%.3f"); }).join();
  EXPECT_STREQ(first, "2.5");  // another thread wrote into its own slots
  EXPECT_NE(other, first);
}

TEST(FormatThousands, GroupsOfThree) {
  const struct {
    uint32_t value;
    const char* expected;
  } cases[] = {{1234567, "1,234,567"}, {100, "100"}, {0, "0"}, {1000, "1,000"}, {4294967295u, "4,294,967,295"}};
  for (const auto& c : cases) {
    // The longest text, "4,294,967,295", has 13 characters and fills the 14 bytes with its
    // terminator.
    char buffer[14];
    yzvFormatThousands(buffer, c.value);
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST(Roman, NumeralsRightAlignedAndBounded) {
  char buffer[40];
  // The numeral is built against the end of the buffer, so the text begins at the returned pointer
  // and not at the start of the buffer.
  EXPECT_STREQ(yzvRoman(1994, buffer, sizeof(buffer)), "mcmxciv");
  // Small letters are the plain numerals and capitals stand for a thousand times as much: m before
  // V is 5000 - 1000.
  EXPECT_STREQ(yzvRoman(4000, buffer, sizeof(buffer)), "mV");
  EXPECT_EQ(yzvRoman(4000000, buffer, sizeof(buffer)), nullptr);
  // Zero has no numeral and gives an empty text at the last byte, which a caller can tell from the
  // null of a failure.
  char* empty = yzvRoman(0, buffer, sizeof(buffer));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty, buffer + sizeof(buffer) - 1);
  EXPECT_STREQ(empty, "");
  // The largest value accepted: MMM 3000000, CM 900000, XC 90000, mX 9000, cm 900, xc 90, ix 9.
  EXPECT_STREQ(yzvRoman(3999999, buffer, sizeof(buffer)), "MMMCMXCmXcmxcix");
  // mcmxciv needs 8 bytes with its terminator.
  char small[8];
  EXPECT_STREQ(yzvRoman(1994, small, sizeof(small)), "mcmxciv");
  EXPECT_EQ(yzvRoman(1994, small, 7), nullptr);
}

TEST(Base62, EncodesAndDecodes) {
  char buffer[8];
  EXPECT_EQ(yzvBase62Encode(buffer, 0), 1);
  EXPECT_STREQ(buffer, "A");
  // "A" is digit 0 and "B" is digit 1, so "BA" is 1 * 62 + 0. The result is the number of digits.
  EXPECT_EQ(yzvBase62Encode(buffer, 62), 2);
  EXPECT_STREQ(buffer, "BA");
  uint32_t value = 0;
  EXPECT_EQ(yzvBase62Decode(&value, "BA"), 1);
  EXPECT_EQ(value, 62u);
  // 62 to the fifth power is 916132832, so the largest 32-bit value needs six digits.
  EXPECT_EQ(yzvBase62Encode(buffer, 4294967295u), 6);
  yzvBase62Decode(&value, buffer);
  EXPECT_EQ(value, 4294967295u);
  yzvBase62Decode(&value, "B-");  // a stranger counts as digit 0
  EXPECT_EQ(value, 62u);
}

TEST(PdfName, EscapesDelimitersAndOutsideBytes) {
  char out[64];
  yzvPdfNameEncode("A B", out);
  EXPECT_STREQ(out, "/A#20B");
  // The "#" must be escaped too, since it introduces the escapes themselves. Hex digits come out
  // in lower case.
  yzvPdfNameEncode("a#(b)/\x7f\xe9", out);
  EXPECT_STREQ(out, "/a#23#28b#29#2f#7f#e9");
}

TEST(RandomName, FillsFromTheAlphabetAndVaries) {
  static constexpr char kAlphabet[] = "_abcdefghjijklmnopqrstuvwxyABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    char buffer[9];
    // With no zero byte in the buffer beforehand, a length of 8 proves that the call wrote the
    // terminator itself.
    std::memset(buffer, 'Q', sizeof(buffer));
    yzvRandomId(buffer, sizeof(buffer));
    ASSERT_EQ(std::strlen(buffer), 8u);
    for (char c : std::string(buffer)) EXPECT_NE(std::strchr(kAlphabet, c), nullptr);
    names.insert(buffer);
  }
  // Calls within one clock tick gave the same letters once.
  EXPECT_GT(names.size(), 15u);
  // The size includes the terminator, so a size of 1 leaves room for no letter at all.
  char one[1] = {'x'};
  yzvRandomName(one, 1);
  EXPECT_EQ(one[0], '\0');
}

TEST(Hypot, DoublePrecisionInside) { EXPECT_FLOAT_EQ(yzvHypot(3.0f, 4.0f), 5.0f); }

TEST(PdfDate, ParsesAndNormalisesToUniversalTime) {
  std::tm time{};
  EXPECT_EQ(yzvParsePdfDate(&time, "D:202401020304", nullptr), -1);  // 12 digits
  EXPECT_EQ(yzvParsePdfDate(&time, "", nullptr), -1);
  // The offset says how far local time is ahead, so it is subtracted: 03:04:05 less 01:30 gives
  // 01:34:05. Years count from 1900 and months from 0, as in any std::tm.
  ASSERT_EQ(yzvParsePdfDate(&time, "D:20240102030405+01'30'", nullptr), 0);
  EXPECT_EQ(time.tm_year, 124);
  EXPECT_EQ(time.tm_mon, 0);
  EXPECT_EQ(time.tm_mday, 2);
  EXPECT_EQ(time.tm_hour, 1);
  EXPECT_EQ(time.tm_min, 34);
  EXPECT_EQ(time.tm_sec, 5);
  char text[199];
  EXPECT_EQ(pdDate2Str(text, "%Y-%m-%d %H:%M:%S", "D:20240101003000-02'00'"), 0);
  EXPECT_STREQ(text, "2024-01-01 02:30:00");
  // The "D:" prefix may be left out. Taking off one hour here carries back through day, month and
  // year.
  EXPECT_EQ(pdDate2Str(text, "%Y-%m-%d %H:%M", "20240101003000+01'00'"), 0);
  EXPECT_STREQ(text, "2023-12-31 23:30");
  // "%a" and "%j" print the weekday and the day of the year, so the parser has to fill those
  // fields as well: 31 + 29 + 1 = 61.
  EXPECT_EQ(pdDate2Str(text, "%a %j", "D:20240301000000Z"), 0);
  EXPECT_STREQ(text, "Fri 061");
}

TEST(PdfDate, OutOfRangeFieldsAreRefusedNotWrapped) {
  const char* refused[] = {
      "D:20241301000000",       // month 13
      "D:20240001000000",       // month 0
      "D:20240230000000",       // 30 February
      "D:20230229000000",       // not a leap year
      "D:20240101240000",       // hour 24
      "D:20240101007500",       // minute 75
      "D:20240101000061",       // second 61
      "D:20240101000000+99'00'",  // offset of 99 hours
      "D:20240101000000+01'75'",  // offset minutes 75
      "D:20240101000000+x1'00'",
  };
  for (const char* date : refused) {
    std::tm time{};
    EXPECT_EQ(yzvParsePdfDate(&time, date, nullptr), -1) << date;
    char text[199];
    EXPECT_EQ(pdDate2Str(text, "%Y", date), 89) << date;
  }
  std::tm time{};
  EXPECT_EQ(yzvParsePdfDate(&time, "D:20240229235959", nullptr), 0);
  // A null output is refused with 10 even though the date is valid; a bad date gives 89.
  EXPECT_EQ(pdDate2Str(nullptr, "%Y", "D:20240229235959"), 10);
}

TEST(PdfDate, NowIsAPdfDate) {
  const char* now = yzvPdfDateNow();
  // Two characters of prefix, 14 digits, one sign and the six of 00'00' make 23, which puts the
  // sign at index 16.
  ASSERT_EQ(std::strlen(now), 23u);
  EXPECT_EQ(std::strncmp(now, "D:", 2), 0);
  EXPECT_NE(std::strchr("+-Z", now[16]), nullptr);
  std::tm time{};
  EXPECT_EQ(yzvParsePdfDate(&time, now, nullptr), 0);
}

// A date the engine writes (an annotation's /M, a page's ModDate) carries
// its offset from universal time, so that it reads as the same moment in
// any zone: written bare, 10:30 in Berlin read as 10:30 universal time.
TEST(PdfDate, ADateIsWrittenWithItsOffsetAndReadsBackAsTheSameMoment) {
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;  // March
  local.tm_mday = 1;
  local.tm_hour = 0;
  local.tm_min = 30;
  local.tm_sec = 5;
  const struct {
    // Seconds ahead of universal time. 00:30:05 on 1 March at +3600 is 23:30 on 28 February, and
    // at -34200 it is 10:00 the same day.
    long offset;
    const char* text;
    int utc_day, utc_hour, utc_min;
  } cases[] = {
      {3600, "D:20260301003005+01'00'", 28, 23, 30},    // back into February
      {-(9 * 3600 + 30 * 60), "D:20260301003005-09'30'", 1, 10, 0},
      {0, "D:20260301003005Z00'00'", 1, 0, 30},
      {86400 * 3, "D:20260301003005Z00'00'", 1, 0, 30},  // no zone is days away
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char text[32];
    ASSERT_EQ(yzvPdfDateFormat(text, sizeof text, local, c.offset), 0);
    EXPECT_STREQ(text, c.text);
    std::tm utc{};
    ASSERT_EQ(yzvParsePdfDate(&utc, text, nullptr), 0);
    EXPECT_EQ(utc.tm_mday, c.utc_day);
    EXPECT_EQ(utc.tm_hour, c.utc_hour);
    EXPECT_EQ(utc.tm_min, c.utc_min);
  }
  // The full text has 23 characters and a terminator, so 16 bytes are refused with the same code
  // as a null buffer.
  char small[16];
  EXPECT_EQ(yzvPdfDateFormat(small, sizeof small, local, 0), 10);
  EXPECT_EQ(yzvPdfDateFormat(nullptr, 32, local, 0), 10);
}

}  // namespace
}  // namespace kyv::Qestra

/*
 * Converts text between 16-bit units, UTF-8, Latin-1 and code pages, and checks the string helpers
 * on edge cases such as lone surrogates, cut sequences and full buffers. FromUtf8 and ToUtf8 copy
 * a converted block into a standard string and free it, so the tables can compare values. The code
 * page tests depend on shared state: yzvSetEncoding chooses the page that later calls use, and the
 * settings flags choose what is written to files.
 */
#include "Qestra/global/WideString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Qestra/global/CodePage.h"
#include "Qestra/global/ErrorRecord.h"

namespace kyv::Qestra {
namespace {

std::u16string FromUtf8(const char* text) {
  // Null becomes an empty string, so a failed conversion and empty text look alike to the caller.
  ichar* wide = utf8toistrAlloc(text);
  std::u16string result = wide ? std::u16string(wide) : std::u16string();
  std::free(wide);
  return result;
}

std::string ToUtf8(const std::u16string& text, size_t* block = nullptr) {
  char* utf8 = istrtoUTF8Alloc(text.c_str());
  std::string result = utf8 ? utf8 : "";
  if (block) *block = result.size() + 1;
  std::free(utf8);
  return result;
}

TEST(WideString, Utf8ConvertsBothWays) {
  struct Case {
    const char* utf8;
    std::u16string wide;
  } cases[] = {
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"a\xF4\x8F\xBF\xBFz", u"a\xDBFF\xDFFFz"},
      {"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FromUtf8(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(ToUtf8(c.wide), c.utf8);
    // The length counts 16-bit units and the terminator: the four-byte character is a pair, so it
    // gives 2 + 1 = 3.
    EXPECT_EQ(yzvUtf8Length(c.utf8), c.wide.size() + 1);
  }
  size_t block = 0;
  EXPECT_EQ(ToUtf8(u"\u00E9\u20AC", &block), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(block, 6u);
}

TEST(WideString, LenientDecodingStopsAtTheTerminator) {
  // Lead bytes promising more than the text holds stand for themselves.
  EXPECT_EQ(FromUtf8("a\xE2\x82"), u"a\u00E2\u0082");
  // 0xF0 promises four bytes but two are there, so each becomes a unit of the same value.
  EXPECT_EQ(FromUtf8("\xF0\x9F"), u"\u00F0\u009F");
  EXPECT_EQ(FromUtf8("\xC3"), u"\u00C3");
  EXPECT_EQ(FromUtf8("\x80x"), u"\u0080x");
  // These bytes decode to 0x1FFFFF, above the limit of 0x10FFFF, so the whole sequence gives one
  // replacement character.
  EXPECT_EQ(FromUtf8("\xF7\xBF\xBF\xBF"), u"\uFFFD");
  // An overlong zero does not cut the text short.
  EXPECT_EQ(FromUtf8("a\xC0\x80" "b"), u"a\uFFFDb");
  // a, the replacement, b and the terminator: the count must agree with the decoder, or a block
  // sized by it would not fit.
  EXPECT_EQ(yzvUtf8Length("a\xC0\x80" "b"), 4u);
}

TEST(WideString, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(ToUtf8(u"\xDE00"), "\xEF\xBF\xBD");
  char out[4];
  // The return value leaves out the terminator, which is written too, so three bytes need room for
  // four.
  EXPECT_EQ(yzvUtf8Encode(0xD83D, out), 3);
  EXPECT_STREQ(out, "\xEF\xBF\xBD");
  EXPECT_EQ(yzvUtf8Encode(0x41, out), 1);
  EXPECT_STREQ(out, "A");
}

TEST(WideString, FixedBuffersNeverOverflow) {
  char out[5];
  // Filled with a letter so that a missing terminator would show.
  std::memset(out, 'z', sizeof(out));
  // The pair needs four bytes: 2 + 4 + 1 is over 5, so it is left out whole and not cut in the
  // middle.
  yzvIstrToUtf8(out, sizeof(out), u"ab\xD83D\xDE00");
  EXPECT_STREQ(out, "ab");  // the pair does not fit beside the terminator
  // 4 + 1 fills the buffer exactly.
  yzvIstrToUtf8(out, sizeof(out), u"\xD83D\xDE00");
  EXPECT_STREQ(out, "\xF0\x9F\x98\x80");
}

TEST(WideString, BytesWithAndWithoutByteOrderMarks) {
  ichar out[16];
  const unsigned char big[] = {254, 255, 0, 65, 0, 66};
  // The mark 254, 255 means high byte first, so 0, 65 is A. The mark itself is not counted.
  EXPECT_EQ(yzvStrFromBytes(out, big, sizeof(big)), 2u);
  EXPECT_EQ(std::u16string(out), u"AB");
  const unsigned char little[] = {255, 254, 65, 0};
  EXPECT_EQ(yzvStrFromBytes(out, little, sizeof(little)), 1u);
  EXPECT_EQ(std::u16string(out), u"A");
  // An odd last byte is dropped instead of being paired with whatever follows.
  const unsigned char odd[] = {254, 255, 0, 65, 66, 0xEE};
  // Only five of the six bytes are passed; 0xEE lies beyond the count and would show up if it were
  // paired with 66.
  EXPECT_EQ(yzvStrFromBytes(out, odd, 5), 1u);
  EXPECT_EQ(std::u16string(out), u"A");
  const unsigned char latin1[] = {233};
  // Without a mark each byte is one unit.
  EXPECT_EQ(yzvStrFromBytes(out, latin1, 1), 1u);
  EXPECT_EQ(out[0], 233);
  ichar* wide = istrFromC("\xE9");
  EXPECT_EQ(std::u16string(wide), u"\u00E9");
  std::free(wide);
}

TEST(WideString, NarrowingEscapesWideUnits) {
  char out[10];
  // A unit above 0xFF becomes four hex digits without a prefix, so the result can be longer than
  // the input.
  EXPECT_EQ(istrtoc(out, sizeof(out), u"A\u4E2D"), 0);
  EXPECT_STREQ(out, "A4e2d");
  yzvErrorClear();
  // Four digits and a terminator do not fit in three bytes, which is reported both by the return
  // value and in the error record.
  EXPECT_EQ(istrtoc(out, 3, u"\u4E2D"), 1);
  EXPECT_EQ(yzvErrorGet(), 1);
  char* alloc = istrtocAlloc(u"x\u00FF\u0100");
  // 0xFF still fits in a byte and 0x100 is the first value to be escaped. The literal is split
  // because \xFF would take the following digits as its own.
  EXPECT_STREQ(alloc, "x\xFF" "0100");
  std::free(alloc);
  char latin[16];
  EXPECT_STREQ(yzvLatin1ToUtf8(latin, "caf\xE9"), "caf\xC3\xA9");
  char* utf8 = yzvLatin1ToUtf8Alloc("\xFF");
  EXPECT_STREQ(utf8, "\xC3\xBF");
  std::free(utf8);
}

TEST(WideString, ValidUtf8FollowsTheStandard) {
  // In turn: an overlong zero, a surrogate, a value above 0x10FFFF, a lone continuation byte, a
  // cut sequence and a lead byte that is never valid.
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "\xE2\x82", "\xF5\x80\x80\x80"}) {
    EXPECT_EQ(yzvIsValidUtf8(bad), 0) << bad;
  }
  // The last one is U+FFFF, a noncharacter but still well-formed UTF-8.
  for (const char* good : {"", "plain", "\xF0\x9F\x98\x80", "\xC3\xA9", "\xEF\xBF\xBF"}) {
    EXPECT_EQ(yzvIsValidUtf8(good), 1) << good;
  }
}

TEST(WideString, BasicOperations) {
  ichar buffer[16] = u"abc";
  ichar copy[8];
  for (ichar& c : copy) c = u'#';
  // Returns the position after the last unit copied, so a caller can go on writing there.
  EXPECT_EQ(istrcpyn(copy, buffer, 2), copy + 2);
  EXPECT_EQ(copy[2], u'#');  // no terminator after n units
  // The byte 0xE9 is widened to U+00E9, not read as UTF-8.
  istrcatc(buffer, "d\xE9");
  EXPECT_EQ(std::u16string(buffer), u"abcd\u00E9");
  EXPECT_EQ(istrcmpc(buffer, "abcd\xE9"), 0);
  EXPECT_EQ(istrcmp(nullptr, buffer), 1);
  EXPECT_EQ(istrcmpn(u"abX", u"abY", 2), 0);
  EXPECT_EQ(istrstr(u"hello", u"ll") - static_cast<const ichar*>(u"hello"), 0 + 2);
  const ichar* text = u"Grüße Welt";
  // The match starts after the six units of "Grüße ", and case is ignored.
  EXPECT_EQ(istristr(text, u"WELT"), text + 6);
  EXPECT_EQ(istristr(text, u""), nullptr);
  EXPECT_EQ(istricmpcn(u"HELLO", "help", 3), 0);
  ichar upper[] = u"\u00C9T\u00C9";
  // Lowers accented letters too, in place: 0xC9 becomes 0xE9.
  istrlwr(upper);
  EXPECT_EQ(std::u16string(upper), u"\u00E9t\u00E9");
}

TEST(WideString, Utf8FiltersOnlyShrink) {
  // The filters edit their argument in place, so each needs a writable array.
  char blanks[] = "a b c";
  yzvUtf8RemoveBlanks(blanks);
  EXPECT_STREQ(blanks, "abc");
  char mixed[] = "--\xC3\xA9t\xC3\xA9 2!";
  // Works by character, not by byte: both bytes of each accented letter stay.
  yzvUtf8KeepAlnum(mixed);
  EXPECT_STREQ(mixed, "\xC3\xA9t\xC3\xA9" "2");
  char trim[] = "** x1";
  yzvUtf8TrimToAlnum(trim);
  EXPECT_STREQ(trim, "x1");
}

TEST(CodePage, DecodesAndEncodesThroughIcu) {
  ASSERT_EQ(yzvSetEncoding("windows-1252"), 0);
  const char bytes[] = "\x80 \xE9";
  // Byte 0x80 is the euro sign in this page but U+0080 in Latin-1, so the result shows that the
  // chosen page was used.
  const ichar* decoded = yzvDecodeCodePage(bytes, 3);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(std::u16string(decoded), u"\u20AC \u00E9");
  size_t length = 0;
  char* encoded = yzvEncodeCodePage(u"\u00E9\u4E2D!", &length);
  ASSERT_NE(encoded, nullptr);
  EXPECT_EQ(std::string(encoded, length), "\xE9" "4e2d!");  // what the page lacks is escaped
  // The encoded block belongs to the caller, while the decoded text above is not freed here.
  std::free(encoded);
  yzvCloseEncoding();
}

TEST(CodePage, LongTextIsNotCut) {
  ASSERT_EQ(yzvSetEncoding("ISO-8859-1"), 0);
  const std::string bytes(100000, 'q');
  const ichar* decoded = yzvDecodeCodePage(bytes.data(), bytes.size());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(std::u16string(decoded).size(), bytes.size());
  yzvCloseEncoding();
}

TEST(CodePage, UnknownNamesFail) {
  yzvErrorClear();
  EXPECT_EQ(yzvSetEncoding("no-such-page"), 3);
  EXPECT_EQ(yzvErrorGet(), 3);
  EXPECT_NE(std::strstr(yzvErrorMessage(), "Encoding converter 'no-such-page'"), nullptr);
  EXPECT_EQ(yzvSetEncoding(""), 0);
  EXPECT_EQ(yzvDecodeCodePage("x", 1), nullptr);
}

TEST(CodePage, FilesGetBytesOrUtf8) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* file = open_memstream(&data, &size);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(istrfputs(u"A\u00E9\u4E2D", file), 6);  // A, one byte, four hex digits
  // open_memstream updates data and size only on a flush or close, so neither may be read before
  // this.
  std::fflush(file);
  EXPECT_EQ(std::string(data, size), "A\xE9" "4e2d");
  // The flag turns file output to UTF-8: the pair is now four bytes instead of eight hex digits.
  yzvConvSettings()->flags = kYzvWriteUtf8;
  EXPECT_EQ(istrfputs(u"\xD83D\xDE00", file), 4);
  std::fflush(file);
  EXPECT_EQ(std::string(data + 6, size - 6), "\xF0\x9F\x98\x80");
  // The settings are shared, so the flag must not stay on for other tests.
  yzvConvSettings()->flags = 0;
  EXPECT_EQ(istrfputc(u'z', file), 1);
  std::fclose(file);
  // The memory passes to the caller and may be freed only after the stream is closed.
  std::free(data);
}

}  // namespace
}  // namespace kyv::Qestra

/*
 * Tests decoders, encoders and block converters between UTF-8, UTF-16 and UTF-32, along with case
 * and mirror mappings, charset classification and encoding detection. Most tests walk a table of
 * cases, and those that expect errors go through UnicodeError, which turns an exception into its
 * message so good and bad input can share a table. Swp functions are fed the same data as their
 * Nat twins, byte-swapped by Swapped. Reference texts come from small encoders written here, so
 * the code under test is not checked against itself. A sequence cut off at the end stops the
 * decoders and block converters without error, but makes whole-string conversions throw.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Common/UnicodeUtils.h"

using namespace kyv;
using namespace kyv::Uni;
using kyv::Common::UTFEncodingDetector;

namespace {

// Runs `fn` and returns the message of the UnicodeException it throws (with
// its code, which must be 0), or "" when it throws nothing.
std::string UnicodeError(const std::function<void()>& fn, std::string* function = nullptr,
                         std::string* condition = nullptr) {
  try {
    fn();
  } catch (const UnicodeException& e) {
    EXPECT_EQ(e.GetErrorCode(), 0);
    // The optional outputs are copied while the exception object is alive, and they keep their old
    // content when nothing is thrown.
    if (function) *function = e.GetFunction();
    if (condition) *condition = e.GetCondition();
    return e.GetMessage();
  }
  return "";
}

// The shift is done in int, so bits above 16 appear and the cast drops them: 0x1234 gives
// 0x123412, which is cut to 0x3412.
Unicode Swap(Unicode u) { return static_cast<Unicode>((u >> 8) | (u << 8)); }
// The two overloads let Swapped pick the width from the element type. Plain integer literals need
// a cast, as in Swap(UInt32(0x110000)), to select one.
UInt32 Swap(UInt32 v) { return __builtin_bswap32(v); }

template <typename T>
std::vector<T> Swapped(std::vector<T> v) {
  // Works on the by-value parameter, so the caller's vector stays in its own byte order.
  for (T& x : v) x = Swap(x);
  return v;
}

// An independent UTF-8 encoder for the reference texts.
void AppendUTF8(std::string& out, UInt32 cp) {
  // Traced for 0x20AC: the top four bits give 0xE2, the middle six give 0x82 and the low six give
  // 0xAC. Surrogates and values above 0x10FFFF are not checked, so callers must pass scalar
  // values.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUTF16(std::u16string& out, UInt32 cp) {
  if (cp < 0x10000) {
    out += static_cast<Unicode>(cp);
  } else {
    // For 0x1F600, subtracting 0x10000 leaves 0xF600, whose top ten bits are 0x3D, giving 0xD83D.
    // The low ten bits are 0x200, giving 0xDE00; the subtraction does not touch them, so the next
    // line can do without it.
    out += static_cast<Unicode>(0xD800 + ((cp - 0x10000) >> 10));
    out += static_cast<Unicode>(0xDC00 + (cp & 0x3FF));
  }
}

// Every Unicode scalar value.
std::vector<UInt32> AllScalars() {
  std::vector<UInt32> cps;
  // 0x110000 code points less the 0x800 surrogates leave 1,112,064 values.
  cps.reserve(0x110000 - 0x800);
  for (UInt32 cp = 0; cp <= 0x10FFFF; ++cp)
    if (cp < 0xD800 || cp > 0xDFFF) cps.push_back(cp);
  return cps;
}

}  // namespace

// ---------------------------------------------------------------------------
// UTF-8 decoding

TEST(UnicodeUtilsTest, DecodesOneUTF8Sequence) {
  // A used of 0 with no error means that the input was empty or ended inside a sequence; cp has no
  // meaning then.
  struct Case {
    std::string bytes;
    UInt32 cp;
    UInt32 used;
    const char* error;
  };
  // The error rows sit right at the limits. F4 90 80 80 decodes to 0x110000, one past the last
  // code point, and ED A0 80 decodes to 0xD800, the first surrogate.
  const Case cases[] = {
      {"", 0, 0, ""},
      {"A", 0x41, 1, ""},
      {"\xC3\xA9", 0xE9, 2, ""},
      {"\xDF\xBF", 0x7FF, 2, ""},
      {"\xE0\xA0\x80", 0x800, 3, ""},
      {"\xE2\x82\xAC", 0x20AC, 3, ""},
      {"\xEF\xBF\xBF", 0xFFFF, 3, ""},
      {"\xF0\x90\x80\x80", 0x10000, 4, ""},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, ""},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, ""},
      // Overlong forms are decoded to their value.
      {std::string("\xC0\x80", 2), 0, 2, ""},
      {std::string("\xE0\x80\x80", 3), 0, 3, ""},
      {"\xF0\x80\x81\x81", 0x41, 4, ""},
      // Cut sequences use nothing and are not errors.
      {"\xE2\x82", 0, 0, ""},
      {"\xF0\x9F\x98", 0, 0, ""},
      {"\xC3", 0, 0, ""},
      {"\xF4\x90\x80\x80", 0, 0, "UTF8 codepoint is out of range"},
      {"\xF7\xBF\xBF\xBF", 0, 0, "UTF8 codepoint is out of range"},
      {"\xED\xA0\x80", 0, 0, "Bad UTF8 code point"},
      {"\xED\xBF\xBF", 0, 0, "Bad UTF8 code point"},
      {"\xF8\x80\x80\x80\x80", 0, 0, "Invalid UTF8 sequence length"},
      {"\xFF", 0, 0, "Invalid UTF8 sequence length"},
      {"\x80", 0, 0, "Invalid UTF8 sequence length"},
      {"\xBF\x80", 0, 0, "Invalid UTF8 sequence length"},
      {"\xC3\x41", 0, 0, "Invalid UTF8 data"},
      {"\xE2\x82\xC0", 0, 0, "Invalid UTF8 data"},
      {"\xF0\x9F\x98\x20", 0, 0, "Invalid UTF8 data"},
  };
  for (const Case& c : cases) {
    // The odd starting value 99 proves that used is written even when nothing is decoded. No such
    // demand is made of cp, which is compared only when bytes were used.
    UInt32 cp = 0xDEAD, used = 99;
    std::string fn;
    std::string error = UnicodeError(
        [&] { CodePoint_from_UTF8(c.bytes.data(), UInt32(c.bytes.size()), &cp, &used); }, &fn);
    // The bytes may not be printable, so a failure is reported by table index, taken as the
    // distance of c from the start of the array.
    EXPECT_EQ(error, c.error) << "bytes of case " << &c - cases;
    if (*c.error) {
      // The call goes to CodePoint_from_UTF8, yet errors must name the _Multi function, which does
      // the work for sequences longer than one byte.
      EXPECT_EQ(fn, "kyv::Uni::CodePoint_from_UTF8_Multi");
      continue;
    }
    EXPECT_EQ(used, c.used) << "case " << &c - cases;
    if (c.used) {
      EXPECT_EQ(cp, c.cp) << "case " << &c - cases;
    }
  }
}

TEST(UnicodeUtilsTest, UTF8ErrorsCarryTheirConditions) {
  struct Case {
    std::string bytes;
    const char* condition;
  };
  // The condition strings are matched character for character, so changing the wording of one
  // fails this test even if the same inputs are still refused.
  const Case cases[] = {
      {"\xF8", "!((bytesNeeded < 2) || (bytesNeeded > 4))"},
      {"\xC3\x41", "(utf8In[i] & UINT32_C(0xC0)) == UINT32_C(0x80)"},
      {"\xED\xA0\x80", "!((0xD800 <= inUnit) && (inUnit <= 0xDFFF))"},
      {"\xF4\x90\x80\x80", "inUnit <= 0x10FFFF"},
  };
  for (const Case& c : cases) {
    std::string condition;
    UInt32 cp, used;
    // The returned message is ignored, since the test above covers it; only the condition matters
    // here.
    UnicodeError(
        [&] { CodePoint_from_UTF8_Multi(c.bytes.data(), UInt32(c.bytes.size()), &cp, &used); },
        nullptr, &condition);
    EXPECT_EQ(condition, c.condition);
  }
}

TEST(UnicodeUtilsTest, DecodesTheLastUTF8SequenceBackwards) {
  struct Case {
    std::string bytes;
    UInt32 cp;
    UInt32 used;
    const char* error;
  };
  // Only the final code point is decoded, and used counts its bytes, not the buffer's: for x
  // followed by E2 82 AC it is 3 out of 4. The walk back may pass at most three continuation bytes
  // before it has to meet a lead byte.
  const Case cases[] = {
      {"", 0, 0, ""},
      {"a", 0x61, 1, ""},
      {"\x61\xC3\xA9", 0xE9, 2, ""},
      {"x\xE2\x82\xAC", 0x20AC, 3, ""},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, ""},
      {"\xE2\x82", 0, 0, ""},  // the end is cut: nothing decoded
      {"\x61\x80", 0, 0, "Invalid UTF8 sequence length"},
      {"\x80\x80", 0, 0, "Invalid UTF8 sequence length"},  // runs past the start
      {"\xF0\x80\x80\x80\x80", 0, 0, "Invalid UTF8 sequence length"},  // a fifth byte
      // A stray continuation byte after a complete sequence: the code point
      // before it does not end the buffer.
      {"\xC3\xA9\xA9", 0, 0, "Invalid UTF8 sequence length"},
  };
  for (const Case& c : cases) {
    UInt32 cp = 0, used = 99;
    std::string fn;
    std::string error = UnicodeError(
        [&] { CodePoint_from_UTF8_Back(c.bytes.data(), UInt32(c.bytes.size()), &cp, &used); },
        &fn);
    EXPECT_EQ(error, c.error) << "case " << &c - cases;
    if (*c.error) {
      // Errors carry the name of the backward decoder, even though its message also occurs in the
      // forward one.
      EXPECT_EQ(fn, "kyv::Uni::CodePoint_from_UTF8_Back");
      continue;
    }
    EXPECT_EQ(used, c.used) << "case " << &c - cases;
    if (c.used) {
      EXPECT_EQ(cp, c.cp) << "case " << &c - cases;
    }
  }
}

// ---------------------------------------------------------------------------
// UTF-16 decoding, both byte orders

TEST(UnicodeUtilsTest, DecodesUTF16InBothByteOrders) {
  struct Case {
    std::vector<Unicode> units;  // in native order
    UInt32 cp;
    UInt32 used;
    const char* error;
  };
  // A high surrogate as the last unit could still be completed by more input, so it uses nothing
  // and raises no error. Once a unit that is no low surrogate follows it, the pair can never be
  // completed and the decoder throws. For D83D DE00 the value is 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600.
  const Case cases[] = {
      {{}, 0, 0, ""},
      {{0x0041}, 0x41, 1, ""},
      {{0xD7FF}, 0xD7FF, 1, ""},
      {{0xE000}, 0xE000, 1, ""},
      {{0xFFFF}, 0xFFFF, 1, ""},
      {{0xD800, 0xDC00}, 0x10000, 2, ""},
      {{0xD83D, 0xDE00, 0x41}, 0x1F600, 2, ""},
      {{0xDBFF, 0xDFFF}, 0x10FFFF, 2, ""},
      {{0xD800}, 0, 0, ""},  // high surrogate as the last unit
      {{0xDC00}, 0, 0, "Bad UTF16 - leading low surrogate"},
      {{0xDFFF, 0xDC00}, 0, 0, "Bad UTF16 - leading low surrogate"},
      // A high surrogate must not swallow the unit after it.
      {{0xD800, 0x0041}, 0, 0, "Bad UTF16 - missing low surrogate"},
      {{0xD83D, 0xD83D}, 0, 0, "Bad UTF16 - missing low surrogate"},
      {{0xDBFF, 0xE000}, 0, 0, "Bad UTF16 - missing low surrogate"},
  };
  // One table serves both byte orders: the units are swapped on the way in, and the code point and
  // the count must come out the same.
  for (bool swapped : {false, true}) {
    for (const Case& c : cases) {
      std::vector<Unicode> in = swapped ? Swapped(c.units) : c.units;
      UInt32 cp = 0, used = 99;
      std::string fn;
      std::string error = UnicodeError(
          [&] {
            if (swapped)
              CodePoint_from_UTF16Swp(in.data(), UInt32(in.size()), &cp, &used);
            else
              CodePoint_from_UTF16Nat(in.data(), UInt32(in.size()), &cp, &used);
          },
          &fn);
      EXPECT_EQ(error, c.error) << "case " << &c - cases << " swapped " << swapped;
      if (*c.error) {
        // The name tells which twin ran, so an error raised by the function for the other byte
        // order would be noticed.
        EXPECT_EQ(fn, swapped ? "kyv::Uni::CodePoint_from_UTF16Swp_Surrogate"
                              : "kyv::Uni::CodePoint_from_UTF16Nat_Surrogate");
        continue;
      }
      EXPECT_EQ(used, c.used) << "case " << &c - cases << " swapped " << swapped;
      if (c.used) {
        EXPECT_EQ(cp, c.cp) << "case " << &c - cases;
      }
    }
  }
}

TEST(UnicodeUtilsTest, MissingLowSurrogateFailsEveryNativeConversion) {
  // The broken pair stands between valid units, so the conversions meet it after some good input
  // and must still throw instead of skipping ahead.
  const Unicode units[] = {0x0061, 0xD800, 0x0041, 0x0062};
  std::string out;
  EXPECT_EQ(UnicodeError([&] { FromUTF16Native(units, 4, out); }),
            "Bad UTF16 - missing low surrogate");
  EXPECT_EQ(UnicodeError([&] { CountUTF8BytesFromUTF16Native(units, 4); }),
            "Bad UTF16 - missing low surrogate");
  UInt32 utf32[8], used, written;
  EXPECT_EQ(UnicodeError([&] { ConvertUTF16NatToUTF32Nat(units, 4, utf32, 8, &used, &written); }),
            "Bad UTF16 - missing low surrogate");
  // The last argument of FromUTF16 says that the units are byte-swapped, so the swapped copy must
  // fail just as the native units do.
  std::vector<Unicode> swapped = Swapped(std::vector<Unicode>(units, units + 4));
  EXPECT_EQ(UnicodeError([&] { FromUTF16(swapped.data(), 4, out, true); }),
            "Bad UTF16 - missing low surrogate");
}

// ---------------------------------------------------------------------------
// Encoders

TEST(UnicodeUtilsTest, EncodesCodePointsAsUTF16) {
  struct Case {
    UInt32 cp;
    UInt32 capacity;
    std::vector<Unicode> units;  // native order; empty when nothing is written
    const char* nat_error;
    const char* swp_error;
  };
  // Too little room is not an error: 0x10000 with capacity 1 writes nothing and reports 0, since
  // half a pair is never written. The two byte orders word the range error differently, which is
  // why each row has two messages.
  const Case cases[] = {
      {0x41, 1, {0x0041}, "", ""},
      {0x41, 0, {}, "", ""},
      {0xFFFF, 1, {0xFFFF}, "", ""},
      {0x10000, 2, {0xD800, 0xDC00}, "", ""},
      {0x10000, 1, {}, "", ""},
      {0x1F600, 2, {0xD83D, 0xDE00}, "", ""},
      {0x10FFFF, 4, {0xDBFF, 0xDFFF}, "", ""},
      {0xD800, 1, {}, "Bad UTF32 - surrogate code point", "Bad UTF32 - surrogate code point"},
      {0xDFFF, 1, {}, "Bad UTF32 - surrogate code point", "Bad UTF32 - surrogate code point"},
      {0x110000, 2, {}, "UTF32 codepoint is out of range", "Bad UTF32 - out of range"},
      {0xFFFFFFFF, 2, {}, "UTF32 codepoint is out of range", "Bad UTF32 - out of range"},
  };
  for (bool swapped : {false, true}) {
    for (const Case& c : cases) {
      Unicode out[4] = {0, 0, 0, 0};
      // Starting at 99 shows that the encoder sets the count to 0 itself when the code point does
      // not fit.
      UInt32 written = 99;
      std::string error = UnicodeError([&] {
        if (swapped)
          CodePoint_to_UTF16Swp(c.cp, out, c.capacity, &written);
        else
          CodePoint_to_UTF16Nat(c.cp, out, c.capacity, &written);
      });
      EXPECT_EQ(error, swapped ? c.swp_error : c.nat_error) << std::hex << c.cp;
      if (!error.empty()) continue;
      std::vector<Unicode> expected = swapped ? Swapped(c.units) : c.units;
      // A fatal assertion, because the loop below indexes expected by written and would run past
      // its end if the sizes differed.
      ASSERT_EQ(written, expected.size()) << std::hex << c.cp;
      for (UInt32 i = 0; i < written; ++i) EXPECT_EQ(out[i], expected[i]) << std::hex << c.cp;
    }
  }
}

TEST(UnicodeUtilsTest, EncodesCodePointsAsUTF8AtTheLengthBoundaries) {
  struct Case {
    UInt32 cp;
    std::string bytes;
    const char* error;
  };
  // Neighbouring rows straddle the points where the length changes: 0x7FF takes two bytes and
  // 0x800 three, 0xFFFF three and 0x10000 four. 0xD7FF and 0xE000 enclose the surrogates, which
  // are refused.
  const Case cases[] = {
      {0x80, "\xC2\x80", ""},
      {0x7FF, "\xDF\xBF", ""},
      {0x800, "\xE0\xA0\x80", ""},
      {0xD7FF, "\xED\x9F\xBF", ""},
      {0xE000, "\xEE\x80\x80", ""},
      {0xFFFF, "\xEF\xBF\xBF", ""},
      {0x10000, "\xF0\x90\x80\x80", ""},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", ""},
      {0x110000, "", "UTF32 codepoint is out of range"},
      {0xD800, "", "Bad UTF32 codepoint"},
      {0xDFFF, "", "Bad UTF32 codepoint"},
  };
  for (const Case& c : cases) {
    char out[8];
    UInt32 written = 99;
    std::string fn;
    std::string error = UnicodeError([&] { CodePoint_to_UTF8_Multi(c.cp, out, 8, &written); }, &fn);
    EXPECT_EQ(error, c.error) << std::hex << c.cp;
    if (!error.empty()) {
      EXPECT_EQ(fn, "kyv::Uni::CodePoint_to_UTF8_Multi");
      continue;
    }
    // The encoder's output is taken by its count, as no terminator is expected in out.
    EXPECT_EQ(std::string(out, written), c.bytes) << std::hex << c.cp;
    // One byte short of the length writes nothing.
    CodePoint_to_UTF8_Multi(c.cp, out, UInt32(c.bytes.size() - 1), &written);
    EXPECT_EQ(written, 0u) << std::hex << c.cp;
  }
}

// ---------------------------------------------------------------------------
// Block converters

TEST(UnicodeUtilsTest, EveryBlockConverterRoundTripsAllScalarValues) {
  const std::vector<UInt32> cps = AllScalars();
  std::string utf8;
  std::u16string utf16;
  for (UInt32 cp : cps) {
    AppendUTF8(utf8, cp);
    AppendUTF16(utf16, cp);
  }
  // Copied into vectors because Swapped and the comparisons below work on vectors.
  const std::vector<Unicode> u16(utf16.begin(), utf16.end());
  const std::vector<Unicode> u16s = Swapped(u16);
  const std::vector<UInt32> u32s = Swapped(cps);

  // Each converter runs once over the whole text with room to spare.
  auto run = [](auto convert, const auto& in, auto* out_type, UInt32 capacity) {
    using Out = std::remove_pointer_t<decltype(out_type)>;
    // The out_type argument carries only the element type, and its null value is never read. The
    // buffer starts at full capacity and is cut to written below, so comparing the vectors also
    // checks the reported count.
    std::vector<Out> out(capacity);
    UInt32 used = 0, written = 0;
    convert(in.data(), UInt32(in.size()), out.data(), capacity, &used, &written);
    // Had the converter stopped early for lack of room or at a sequence it took for cut, used
    // would fall short of the input size.
    EXPECT_EQ(used, in.size());
    out.resize(written);
    return out;
  };
  const std::vector<char> u8(utf8.begin(), utf8.end());
  // The UTF-8 length is room enough for the other forms too: a code point of one, two or three
  // bytes takes one unit, and one of four bytes takes at most two.
  const UInt32 room = UInt32(utf8.size());
  // The converters are reached through the shared table, and this test does not call
  // InitConverters, so the entries must be in place already.
  const ConverterTable& t = Converters;

  EXPECT_EQ(run(t.ConvertUTF8ToUTF16Nat, u8, (Unicode*)nullptr, room), u16);
  EXPECT_EQ(run(t.ConvertUTF8ToUTF16Swp, u8, (Unicode*)nullptr, room), u16s);
  EXPECT_EQ(run(t.ConvertUTF8ToUTF32Nat, u8, (UInt32*)nullptr, room), cps);
  EXPECT_EQ(run(t.ConvertUTF8ToUTF32Swp, u8, (UInt32*)nullptr, room), u32s);
  EXPECT_EQ(run(t.ConvertUTF16NatToUTF8, u16, (char*)nullptr, room), u8);
  EXPECT_EQ(run(t.ConvertUTF16SwpToUTF8, u16s, (char*)nullptr, room), u8);
  EXPECT_EQ(run(t.ConvertUTF32NatToUTF8, cps, (char*)nullptr, room), u8);
  EXPECT_EQ(run(t.ConvertUTF32SwpToUTF8, u32s, (char*)nullptr, room), u8);
  EXPECT_EQ(run(t.ConvertUTF16NatToUTF32Nat, u16, (UInt32*)nullptr, room), cps);
  EXPECT_EQ(run(t.ConvertUTF16NatToUTF32Swp, u16, (UInt32*)nullptr, room), u32s);
  EXPECT_EQ(run(t.ConvertUTF16SwpToUTF32Nat, u16s, (UInt32*)nullptr, room), cps);
  EXPECT_EQ(run(t.ConvertUTF16SwpToUTF32Swp, u16s, (UInt32*)nullptr, room), u32s);
  EXPECT_EQ(run(t.ConvertUTF32NatToUTF16Nat, cps, (Unicode*)nullptr, room), u16);
  EXPECT_EQ(run(t.ConvertUTF32NatToUTF16Swp, cps, (Unicode*)nullptr, room), u16s);
  EXPECT_EQ(run(t.ConvertUTF32SwpToUTF16Nat, u32s, (Unicode*)nullptr, room), u16);
  EXPECT_EQ(run(t.ConvertUTF32SwpToUTF16Swp, u32s, (Unicode*)nullptr, room), u16s);
}

TEST(UnicodeUtilsTest, BlockConvertersStopBeforeASequenceThatDoesNotFit) {
  // "a€😀": 1 + 3 + 4 UTF-8 bytes, 1 + 1 + 2 UTF-16 units.
  const char utf8[] = "a\xE2\x82\xAC\xF0\x9F\x98\x80";
  const Unicode utf16[] = {0x61, 0x20AC, 0xD83D, 0xDE00};
  const UInt32 utf32[] = {0x61, 0x20AC, 0x1F600};
  struct Case {
    UInt32 capacity;
    UInt32 used;
    UInt32 written;
  };
  char bytes[16];
  Unicode units[8];
  UInt32 used, written;

  // UTF-16 to UTF-8: the euro sign needs three bytes, the emoji four.
  for (Case c : {Case{1, 1, 1}, Case{3, 1, 1}, Case{4, 2, 4}, Case{7, 2, 4}, Case{8, 4, 8}}) {
    // At capacity 3 two bytes remain after a, too few for the euro sign, so the call stops at one
    // unit and one byte. At 7 three bytes remain after the euro sign, one short of the emoji, and
    // the counts stay at 2 and 4.
    ConvertUTF16NatToUTF8(utf16, 4, bytes, c.capacity, &used, &written);
    EXPECT_EQ(used, c.used) << c.capacity;
    EXPECT_EQ(written, c.written) << c.capacity;
  }
  // UTF-8 to UTF-16: the emoji needs two units.
  for (Case c : {Case{2, 4, 2}, Case{3, 4, 2}, Case{4, 8, 4}}) {
    // Here used counts input bytes, so it jumps from 4 to 8 when the emoji fits, while written
    // goes from 2 to 4 units.
    ConvertUTF8ToUTF16Nat(utf8, 8, units, c.capacity, &used, &written);
    EXPECT_EQ(used, c.used) << c.capacity;
    EXPECT_EQ(written, c.written) << c.capacity;
  }
  // UTF-32 to UTF-16, both output orders.
  for (Case c : {Case{2, 2, 2}, Case{3, 2, 2}, Case{4, 3, 4}}) {
    // With capacity 3 one unit is still free after the first two characters, but a surrogate pair
    // is never split, so that unit stays unused.
    ConvertUTF32NatToUTF16Nat(utf32, 3, units, c.capacity, &used, &written);
    EXPECT_EQ(used, c.used) << c.capacity;
    EXPECT_EQ(written, c.written) << c.capacity;
    ConvertUTF32NatToUTF16Swp(utf32, 3, units, c.capacity, &used, &written);
    EXPECT_EQ(used, c.used) << c.capacity;
  }
  // A cut sequence at the end of the input ends the call without error.
  ConvertUTF8ToUTF32Nat(utf8, 7, reinterpret_cast<UInt32*>(units), 4, &used, &written);
  // Seven of the eight bytes leave the emoji without its last byte. The 1 + 3 bytes before it are
  // used and give two code points; the caller can offer the rest again from there.
  EXPECT_EQ(used, 4u);
  EXPECT_EQ(written, 2u);
  ConvertUTF16NatToUTF8(utf16, 3, bytes, 16, &used, &written);
  // The third unit is a high surrogate with nothing after it, so two units are used, giving 1 + 3
  // bytes.
  EXPECT_EQ(used, 2u);
  EXPECT_EQ(written, 4u);
}

TEST(UnicodeUtilsTest, UTF32ToUTF16PassesSurrogateValuesButRejectsOutOfRange) {
  const UInt32 surrogate[] = {0xD800, 0xDFFF};
  Unicode units[4];
  UInt32 used, written;
  // The block converter copies surrogate values through as single units, whereas
  // CodePoint_to_UTF16Nat throws for the same 0xD800.
  ConvertUTF32NatToUTF16Nat(surrogate, 2, units, 4, &used, &written);
  ASSERT_EQ(written, 2u);
  EXPECT_EQ(units[0], 0xD800);
  EXPECT_EQ(units[1], 0xDFFF);

  struct Case {
    // One signature fits all four converters; swapped_in says whether the input value must be
    // byte-swapped before the call.
    std::function<void(const UInt32*, UInt32, Unicode*, UInt32, UInt32*, UInt32*)> convert;
    bool swapped_in;
    const char* message;
    const char* function;
  };
  const Case cases[] = {
      {ConvertUTF32NatToUTF16Nat, false, "UTF32 codepoint is out of range",
       "kyv::Uni::CodePoint_to_UTF16Nat_Surrogate"},
      {ConvertUTF32NatToUTF16Swp, false, "Bad UTF32 - out of range",
       "kyv::Uni::CodePoint_to_UTF16Swp_Surrogate"},
      {ConvertUTF32SwpToUTF16Nat, true, "UTF32 codepoint is out of range",
       "kyv::Uni::CodePoint_to_UTF16Nat_Surrogate"},
      {ConvertUTF32SwpToUTF16Swp, true, "Bad UTF32 - out of range",
       "kyv::Uni::CodePoint_to_UTF16Swp_Surrogate"},
  };
  for (const Case& c : cases) {
    // Both forms decode to 0x110000, the first value past the range.
    const UInt32 value = c.swapped_in ? Swap(UInt32(0x110000)) : 0x110000;
    std::string fn;
    EXPECT_EQ(UnicodeError([&] { c.convert(&value, 1, units, 4, &used, &written); }, &fn),
              c.message);
    EXPECT_EQ(fn, c.function);
  }

  // UTF-32 to UTF-8 checks both range and surrogates.
  char bytes[8];
  const UInt32 bad[] = {0x110000, 0xDC00};
  EXPECT_EQ(UnicodeError([&] { ConvertUTF32NatToUTF8(bad, 1, bytes, 8, &used, &written); }),
            "UTF32 codepoint is out of range");
  // The second value is passed alone, because the range error of the first would end the call
  // before the surrogate was read.
  EXPECT_EQ(UnicodeError([&] { ConvertUTF32NatToUTF8(bad + 1, 1, bytes, 8, &used, &written); }),
            "Bad UTF32 codepoint");
}

TEST(UnicodeUtilsTest, ConverterTableIsCompleteAndNamesTheSwappedLowHalf) {
  InitConverters();
  const ConverterTable& t = Converters;
  // Cast to void pointers so that entries with different signatures fit into one array for the
  // null check.
  const void* entries[] = {
      (void*)t.ConvertUTF8ToUTF16Nat,     (void*)t.ConvertUTF8ToUTF16Swp,
      (void*)t.ConvertUTF8ToUTF32Nat,     (void*)t.ConvertUTF8ToUTF32Swp,
      (void*)t.ConvertUTF16NatToUTF8,     (void*)t.ConvertUTF16SwpToUTF8,
      (void*)t.ConvertUTF32NatToUTF8,     (void*)t.ConvertUTF32SwpToUTF8,
      (void*)t.ConvertUTF16NatToUTF32Nat, (void*)t.ConvertUTF16NatToUTF32Swp,
      (void*)t.ConvertUTF16SwpToUTF32Nat, (void*)t.ConvertUTF16SwpToUTF32Swp,
      (void*)t.ConvertUTF32NatToUTF16Nat, (void*)t.ConvertUTF32NatToUTF16Swp,
      (void*)t.ConvertUTF32SwpToUTF16Nat, (void*)t.ConvertUTF32SwpToUTF16Swp,
      (void*)t.CodePoint_to_UTF16Nat,     (void*)t.CodePoint_to_UTF16Swp,
      (void*)t.CodePoint_from_UTF16Nat,   (void*)t.CodePoint_from_UTF16Swp,
  };
  for (const void* e : entries) EXPECT_NE(e, nullptr);
  // The half of a swapped 32-bit word that holds its low-order 16 bits.
  const UInt32 word = Swap(UInt32(0x00001234));
  Unicode halves[2];
  // Copying the bytes avoids reading a 32-bit object through a pointer to another type.
  std::memcpy(halves, &word, sizeof word);
  EXPECT_EQ(halves[t.swapped_low_half_index], Swap(Unicode(0x1234)));
}

// ---------------------------------------------------------------------------
// Whole-string and partial conversions

TEST(UnicodeUtilsTest, WholeStringConversionsMatchTheReferenceOverLongTexts) {
  // Long enough for several chunks; the mix puts sequences across chunk ends.
  std::string utf8;
  std::u16string utf16;
  std::vector<UInt32> cps;
  for (UInt32 i = 0; i < 40000; ++i) {
    // One round of seven samples takes 1 + 2 + 3 + 4 + 4 + 1 + 3 = 18 UTF-8 bytes and 9 UTF-16
    // units, so 40000 code points make over 100,000 bytes and the lengths keep shifting against a
    // chunk boundary.
    static const UInt32 kSample[] = {0x41, 0xE9, 0x20AC, 0x1F600, 0x10FFFF, 0x7F, 0x800};
    UInt32 cp = kSample[i % 7];
    cps.push_back(cp);
    AppendUTF8(utf8, cp);
    AppendUTF16(utf16, cp);
  }
  std::string out;
  // The conversions below reuse out without clearing it, so each one must replace the old content;
  // appending would fail the next comparison.
  FromUTF16Native(utf16.data(), UInt32(utf16.size()), out);
  EXPECT_EQ(out, utf8);
  std::vector<Unicode> swapped = Swapped(std::vector<Unicode>(utf16.begin(), utf16.end()));
  FromUTF16(swapped.data(), UInt32(swapped.size()), out, true);
  EXPECT_EQ(out, utf8);
  FromUTF16(utf16.data(), UInt32(utf16.size()), out, false);
  EXPECT_EQ(out, utf8);
  FromUTF32(cps.data(), UInt32(cps.size()), out, false);
  EXPECT_EQ(out, utf8);
  std::vector<UInt32> cps_swapped = Swapped(cps);
  FromUTF32(cps_swapped.data(), UInt32(cps_swapped.size()), out, true);
  EXPECT_EQ(out, utf8);
  // The count must equal the length of the real conversion, so it can be used to size a buffer.
  EXPECT_EQ(CountUTF8BytesFromUTF16Native(utf16.data(), UInt32(utf16.size())), utf8.size());

  std::u16string units;
  ToUTF16Native(utf8.data(), UInt32(utf8.size()), units);
  EXPECT_EQ(units, utf16);
  std::string unit_bytes;
  // The std::string overload stores the raw bytes of the units in memory order, so the result has
  // twice as many bytes as there are units.
  ToUTF16Native(utf8.data(), UInt32(utf8.size()), unit_bytes);
  EXPECT_EQ(unit_bytes, std::string(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2));
}

TEST(UnicodeUtilsTest, WholeStringConversionsOfEdgeInputs) {
  // The old text shows that empty input clears the output instead of leaving it alone. A null
  // pointer is accepted with a count of 0.
  std::string out = "stale";
  FromUTF16Native(nullptr, 0, out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(CountUTF8BytesFromUTF16Native(nullptr, 0), 0u);

  // U+1F600 becomes 3D D8 00 DE in native (little-endian) UTF-16.
  ToUTF16Native("\xF0\x9F\x98\x80", 4, out);
  EXPECT_EQ(out, std::string("\x3D\xD8\x00\xDE", 4));

  struct Case {
    std::function<void()> run;
    const char* function;
  };
  const Unicode cut16[] = {0x0041, 0xD800};
  const Case cases[] = {
      {[&] { FromUTF16Native(cut16, 2, out); }, "kyv::Uni::FromUTF16Native"},
      {[&] { FromUTF16(cut16, 2, out, false); }, "kyv::Uni::FromUTF16"},
      {[&] { CountUTF8BytesFromUTF16Native(cut16, 2); },
       "kyv::Uni::CountUTF8BytesFromUTF16Native"},
      {[&] { ToUTF16Native("a\xE2\x82", 3, out); }, "kyv::Uni::ToUTF16Native"},
  };
  for (const Case& c : cases) {
    std::string fn, condition;
    // A whole-string conversion has no later call that could complete the sequence, so it throws
    // where a block converter would just stop. The message and condition are shared, and the
    // function name tells the callers apart.
    EXPECT_EQ(UnicodeError(c.run, &fn, &condition), "Incomplete Unicode at end of string");
    EXPECT_EQ(fn, c.function);
    EXPECT_EQ(condition, "writeCount>0");
  }
  // A leading low surrogate is an error of its own.
  const Unicode low[] = {0xDC00};
  EXPECT_EQ(UnicodeError([&] { FromUTF16Native(low, 1, out); }),
            "Bad UTF16 - leading low surrogate");
}

TEST(UnicodeUtilsTest, PartialConversionsReportTheRest) {
  const Unicode units[] = {0x61, 0x20AC, 0x62};
  char bytes[4];
  // The letter takes one of the three bytes and the euro sign needs three more, so the call stops
  // there. The rest then starts at the second unit and holds two units.
  auto r = UTF16ToUTF8Partial(units, 3, bytes, 3);
  EXPECT_EQ(r.rest, units + 1);
  EXPECT_EQ(r.rest_count, 2u);
  EXPECT_EQ(r.out, bytes);
  EXPECT_EQ(r.written, 1u);

  auto empty = UTF16ToUTF8Partial(units, 0, bytes, 3);
  // Empty input gives null pointers for both rest and out, though real buffers were passed, so a
  // caller cannot count on out being its own buffer.
  EXPECT_EQ(empty.rest, nullptr);
  EXPECT_EQ(empty.rest_count, 0u);
  EXPECT_EQ(empty.out, nullptr);
  EXPECT_EQ(empty.written, 0u);

  const UInt32 cps[] = {0x1F600, 0x41};
  Unicode out16[2];
  // The emoji fills both units as a pair, which leaves one code point for the next call.
  auto r16 = UTF32ToUTF16Partial(cps, 2, out16, 2);
  EXPECT_EQ(r16.rest_count, 1u);
  EXPECT_EQ(r16.written, 2u);
  // In UTF-8 the same emoji takes all four bytes, with the same rest.
  auto r8 = UTF32ToUTF8Partial(cps, 2, bytes, 4);
  EXPECT_EQ(r8.rest_count, 1u);
  EXPECT_EQ(std::string(bytes, r8.written), "\xF0\x9F\x98\x80");
}

// ---------------------------------------------------------------------------
// Case mapping and mirroring

TEST(UnicodeUtilsTest, SimpleCaseMappings) {
  struct Case {
    UInt32 cp, lower, upper;
  };
  // The mappings are one to one in length but need not be inverses: 0x212A lowers to 0x6B, an
  // ordinary k. 0x01C5 is neither form, so both mappings change it. The rows above 0xFFFF check
  // that the lookup is not limited to 16 bits.
  const Case cases[] = {
      {'A', 'a', 'A'},          {'a', 'a', 'A'},          {'1', '1', '1'},
      {0x00B5, 0x00B5, 0x039C}, {0x00C0, 0x00E0, 0x00C0}, {0x00FF, 0x00FF, 0x0178},
      {0x0100, 0x0101, 0x0100}, {0x0101, 0x0101, 0x0100}, {0x0130, 0x0069, 0x0130},
      {0x0131, 0x0131, 0x0049}, {0x017F, 0x017F, 0x0053}, {0x01C4, 0x01C6, 0x01C4},
      {0x01C5, 0x01C6, 0x01C4}, {0x01C6, 0x01C6, 0x01C4}, {0x0391, 0x03B1, 0x0391},
      {0x03C2, 0x03C2, 0x03A3}, {0x0410, 0x0430, 0x0410}, {0x0450, 0x0450, 0x0400},
      {0x1E9E, 0x00DF, 0x1E9E}, {0x1F80, 0x1F80, 0x1F88}, {0x1F88, 0x1F80, 0x1F88},
      {0x2126, 0x03C9, 0x2126}, {0x212A, 0x006B, 0x212A}, {0x212B, 0x00E5, 0x212B},
      {0xFF21, 0xFF41, 0xFF21}, {0x10400, 0x10428, 0x10400}, {0x1044F, 0x1044F, 0x10427},
      {0x118A0, 0x118C0, 0x118A0}, {0x118DF, 0x118DF, 0x118BF},
      // Mappings that came after Unicode 7.0 are not part of it.
      {0x13A0, 0x13A0, 0x13A0}, {0x10D0, 0x10D0, 0x10D0}, {0x1E900, 0x1E900, 0x1E900},
      {0x10FFFF, 0x10FFFF, 0x10FFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToLower(c.cp), c.lower) << std::hex << c.cp;
    EXPECT_EQ(ToUpper(c.cp), c.upper) << std::hex << c.cp;
  }
}

TEST(UnicodeUtilsTest, MirrorPartnersFormMutualPairs) {
  struct Case {
    UInt32 cp, partner;
  };
  // A result of 0 means that there is no partner. That holds for a letter and also for 0x2211, a
  // symbol with a mirrored shape but no mirrored character.
  const Case cases[] = {{0x28, 0x29},     {0x3C, 0x3E},     {0x5B, 0x5D},     {0x7B, 0x7D},
                        {0xAB, 0xBB},     {0x2039, 0x203A}, {0x2208, 0x220B}, {0xFF5F, 0xFF60},
                        {0xFF62, 0xFF63}, {0x221F, 0x2BFE}, {0x41, 0},        {0x2211, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetMirroredChar(c.cp), c.partner) << std::hex << c.cp;
    if (c.partner) {
      EXPECT_EQ(GetMirroredChar(c.partner), c.cp) << std::hex << c.cp;
    }
  }
  UInt32 count = 0;
  // Sweeps the whole code space, so an entry missing from the table above is still held to the
  // range and to the rule that partners point at each other.
  for (UInt32 cp = 0; cp <= 0x10FFFF; ++cp) {
    UInt32 m = GetMirroredChar(cp);
    if (m == 0) continue;
    ++count;
    EXPECT_GE(cp, 0x28u);
    EXPECT_LE(cp, 0xFF63u);
    EXPECT_EQ(GetMirroredChar(m), cp) << std::hex << cp;
  }
  // Both members of a pair are counted, so adding a pair to the mapping raises this number by two.
  EXPECT_EQ(count, 420u);
}

// ---------------------------------------------------------------------------
// Character-set classification

TEST(UnicodeUtilsTest, ClassifiesTextIntoACharset) {
  struct Case {
    std::u16string text;
    Int32 charset;
  };
  // The mixed rows chain neighbouring rules: Hebrew beats Cyrillic (177), Cyrillic beats Arabic
  // (204), Arabic beats Greek (178) and Greek beats Thai (161). The first letter does not settle
  // it, as a followed by U+0301 gives 163. Reordering the rules would break these rows.
  const Case cases[] = {
      {u"", 0},
      {u"Hello", 1},
      {u"\u00E9t\u00E9", 1},
      {u"\u20AC", 1},
      {u"\uAC00\u0416", 129},         // Hangul wins over Cyrillic
      {u"\u3131", 129},
      {u"\u3105", 136},               // Bopomofo
      {u"\u3042\u05D0", 128},         // kana before Hebrew
      {u"\u4E2D", 128},
      {u"\uFF0C\u3000", 128},         // CJK symbols
      {u"\u05D0\u0416", 177},
      {u"\u0416\u0627", 204},
      {u"\u0627\u03B1", 178},
      {u"\u03B1\u0E01", 161},
      {u"\u0E01a", 222},
      {u"\uE000\uAC00", 0},           // private use first
      {u"\uFFFDa", 0},                // Specials
      {u"Vi\u1EC7t \u01A1", 163},
      {u"a\u0301", 163},
      {u"\u0180", 0},                 // Latin Extended-B alone matches no rule
      {u"\u0158ek", 238},
      {u"\u015E", 238},               // listed as East European before Turkish
      {u"\u011Fa", 162},
      {u"\u0101", 186},
      {u"\u0152", 1},                 // Latin Extended-A without a marker letter
      {u"\u0800", 0},                 // in no block of the table
      {u"\u2190", 0},                 // arrows only
  };
  for (const Case& c : cases) {
    CharsetInfo info = ClassifyCharset(reinterpret_cast<const Unicode*>(c.text.data()),
                                       Int32(c.text.size()));
    EXPECT_EQ(info.charset, c.charset) << "case " << &c - cases;
  }
}

TEST(UnicodeUtilsTest, ClassificationMarksTheBlocksPresent) {
  const Unicode text[] = {0x41, 0x0416, 0xAC00, 0xFFFF, 0x0800};
  CharsetInfo info = ClassifyCharset(text, 5);
  std::vector<int> present;
  for (int i = 0; i < 128; ++i)
    if (info.block_present[i]) present.push_back(i);
  // Five units mark only four blocks, because 0x0800 lies in none. The numbers are indexes into
  // kUnicodeBlocks, so inserting a block shifts those after it.
  EXPECT_EQ(present, (std::vector<int>{0, 8, 90, 104}));

  // With a count of 0 no unit is looked at, so no block is marked and the charset is 0.
  CharsetInfo none = ClassifyCharset(text, 0);
  for (UInt8 b : none.block_present) EXPECT_EQ(b, 0);
  EXPECT_EQ(none.charset, 0);

  // The block table is sorted and without overlaps.
  for (UInt32 i = 1; i < kUnicodeBlockCount; ++i)
    EXPECT_GT(kUnicodeBlocks[i].first, kUnicodeBlocks[i - 1].last) << i;
  // Ties index 104, expected above for the unit 0xFFFF, to the block that ends there.
  EXPECT_EQ(kUnicodeBlocks[104].last, 0xFFFFu);
}

// ---------------------------------------------------------------------------
// Encoding detection

TEST(UnicodeUtilsTest, DetectsByteOrderMarksAndEncodings) {
  struct Case {
    std::string bytes;
    Int32 bom;
    Int32 encoding;
  };
  // An even code up to 8 means that a mark was found, the odd code after it means the same
  // encoding without a mark, and 10 means unknown. FF FE 00 00 also begins with the UTF-16 mark FF
  // FE, so the longer mark must be tried first. Without a mark the zero bytes decide: 00 68 is
  // big-endian and 68 00 little-endian. An odd trailing byte is tolerated for UTF-16, but a
  // partial group rules out UTF-32.
  const Case cases[] = {
      {"", 10, 10},
      {"\xEF\xBB\xBF", 0, 0},
      {"\xEF\xBB\xBF\xFF", 0, 0},
      {"\xEF\xBB", 10, 10},
      {std::string("\xFF\xFE\x00\x00", 4), 6, 6},
      {std::string("\x00\x00\xFE\xFF", 4), 8, 8},
      {"\xFF\xFE", 2, 2},
      {std::string("\xFF\xFE\x41\x00", 4), 2, 2},
      {std::string("\xFF\xFE\x00", 3), 2, 2},  // too short for the UTF-32 mark
      {"\xFE\xFF", 4, 4},
      {"\xFE", 10, 10},
      {"true", 10, 1},
      {"caf\xC3\xA9", 10, 1},
      {std::string("\x68\x00\x69\x00", 4), 10, 3},
      {std::string("\x00\x68\x00\x69", 4), 10, 5},
      {std::string("\x00\x68\x00\x69\x00", 5), 10, 5},
      {std::string("\x00\x00\x00\x41\x00\x00\x00\x42", 8), 10, 9},
      {std::string("\x41\x00\x00\x00\x42\x00\x00\x00", 8), 10, 7},
      {std::string("\x41\x00\x00\x00\x42\x00\x00", 7), 10, 10},  // partial last group
      {std::string("\x00\x00\x00\x41\x00", 5), 10, 10},
      {std::string("\x00\x00", 2), 10, 10},
      {"\x80", 10, 10},
      {"\xC0\xC0", 10, 10},
  };
  for (const Case& c : cases) {
    const UInt8* data = reinterpret_cast<const UInt8*>(c.bytes.data());
    const UInt32 len = UInt32(c.bytes.size());
    EXPECT_EQ(UTFEncodingDetector::DetectBOM(data, len), c.bom) << "case " << &c - cases;
    EXPECT_EQ(UTFEncodingDetector::DetectEncoding(data, len), c.encoding) << "case " << &c - cases;
    // The free functions must give the same codes as the class's static ones.
    EXPECT_EQ(Uni::DetectBOM(data, len), c.bom);
    EXPECT_EQ(Uni::DetectEncoding(data, len), c.encoding);
  }
}

TEST(UnicodeUtilsTest, ValidatesUTF8) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // This check and the decoder draw the line differently. ED A0 80 passes here though
  // CodePoint_from_UTF8 throws for it, and C0 80 fails here though the decoder returns 0. Empty
  // text and text with a NUL byte count as not valid.
  const Case cases[] = {
      {"", false},
      {"abc", true},
      {std::string("a\0b", 3), false},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xC0\x80", false},
      {"\xC1\xBF", false},
      {"\xE2\x82\xAC", true},
      {"\xE0\x80\x80", true},   // overlong three-byte forms are not rejected
      {"\xED\xA0\x80", true},   // nor encoded surrogates
      {"\xF4\x8F\xBF\xBF", true},
      {"\xF5\x80\x80\x80", false},
      {"\xE2\x82", false},
      {"\xE2\x82\x41", false},
      {"\x80", false},
      {"a\xBF", false},
  };
  for (const Case& c : cases) {
    const UInt8* data = reinterpret_cast<const UInt8*>(c.bytes.data());
    EXPECT_EQ(UTFEncodingDetector::ValidateUTF8(data, UInt32(c.bytes.size())),
              c.valid ? UTFEncodingDetector::eUTF8 : UTFEncodingDetector::eUnknown)
        << "case " << &c - cases;
    // The free function returns plain numbers, 1 for valid UTF-8 and 10 for unknown, the codes
    // used in the detection table.
    EXPECT_EQ(Uni::ValidateUTF8(data, UInt32(c.bytes.size())), c.valid ? 1 : 10);
  }
}

TEST(UnicodeUtilsTest, EncodingPredicates) {
  // Covers every code from 0 to 10. Code 10, unknown, must answer false to all four questions, and
  // the two UTF-8 codes are not big-endian.
  for (Int32 code = 0; code <= 10; ++code) {
    EXPECT_EQ(UTFEncodingDetector::IsUTF8Encoding(code), code <= 1) << code;
    EXPECT_EQ(UTFEncodingDetector::IsUTF16Encoding(code), code >= 2 && code <= 5) << code;
    EXPECT_EQ(UTFEncodingDetector::IsUTF32Encoding(code), code >= 6 && code <= 9) << code;
    EXPECT_EQ(UTFEncodingDetector::IsBigEndianEncoding(code),
              code == 4 || code == 5 || code == 8 || code == 9)
        << code;
    EXPECT_EQ(Uni::IsUTF8Encoding(code), UTFEncodingDetector::IsUTF8Encoding(code));
    EXPECT_EQ(Uni::IsUTF16Encoding(code), UTFEncodingDetector::IsUTF16Encoding(code));
    EXPECT_EQ(Uni::IsUTF32Encoding(code), UTFEncodingDetector::IsUTF32Encoding(code));
    EXPECT_EQ(Uni::IsBigEndianEncoding(code), UTFEncodingDetector::IsBigEndianEncoding(code));
  }
}

/*
 * Runs text through output maps, font names through input maps and colours through conversions,
 * and compares the results with known values. Output maps are loaded from preferences text, saved
 * and reloaded, then applied to strings, buffers, character entries and writer callbacks. Small
 * helpers convert between UTF-8 and wide text, so that expected values can be written as bytes.
 * The colour test installs a transform that stays in force until it is cleared, and therefore
 * clears it before it ends.
 */
#include "Qestra/global/OutputMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/global/Buffer.h"
#include "Qestra/global/CharEntryArray.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Preferences.h"
#include "Qestra/global/WideString.h"

namespace kyv::Qestra {
namespace {

// Decodes UTF-8, so one escaped sequence in a test becomes one wide character. The allocated text
// is copied and then freed here.
std::u16string W(const char* utf8) {
  ichar* wide = utf8toistrAlloc(utf8);
  std::u16string out(wide);
  std::free(wide);
  return out;
}

std::string Utf8(const ichar* s) {
  char* text = istrtoUTF8Alloc(s);
  std::string out = text ? text : "";
  std::free(text);
  return out;
}

// The room counts wide characters with the terminator. A negative result becomes "(full)", and
// otherwise the text is read up to its terminator, so a missing one would show.
std::string Mapped(YzvOutputMap* map, const char* text, size_t room = 256) {
  std::vector<ichar> out(room);
  const long n = yzvOutputMapRun(map, out.data(), out.data() + out.size(), W(text).c_str());
  return n < 0 ? "(full)" : Utf8(out.data());
}

YzvPrefs* CharMapPrefs(const std::string& body) {
  const std::string text = "QESTRA PREFS\nOWNER:t\nVERSION:1\n[CHAR MAP]\n" + body + "[-- END --]\n";
  YzvPrefs* prefs = nullptr;
  // Not an ASSERT, because that returns without a value and this function returns a pointer. The
  // caller frees the set.
  EXPECT_EQ(yzvPrefsReadText(&prefs, text.c_str(), nullptr, nullptr, "map"), 0) << yzvErrorMessage();
  return prefs;
}

TEST(OutputMap, LoadsEntriesAndSettings) {
  // A key names a character in decimal after "d", in hex after "x", literally after a quote, or in
  // octal when bare. Octal 23072 is 9786, the same code as hex 263a. The escaped semicolons belong
  // to the values, and the bare one ends each value.
  YzvPrefs* prefs = CharMapPrefs(
      "d38=&amp\\;;\nd09=&#9\\;;\nd20=first;\nd20=second;\nx263a=smile;\n23072=octal;\n'q=Q;\n"
      "d66=;\nDbl Byte Esc Start=&#;\nDbl Byte Format=DEC;\nUTF-8 Output=true;\nEncoding=latin1;\n");
  YzvOutputMap* map = yzvOutputMapCreate();
  ASSERT_EQ(yzvOutputMapLoad(map, prefs), 0) << yzvErrorMessage();
  // The tab is code 9 and \x14 is code 20, whose second definition wins. The B at the end vanishes
  // because its replacement is empty.
  EXPECT_EQ(Mapped(map, "a&b\tc\x14" "q B"), "a&amp;b&#9;csecondQ ");
  EXPECT_EQ(Mapped(map, "\xe2\x98\xba"), "octal");  // x263a and octal 23072 name one code: the later wins
  EXPECT_STREQ(map->escape_start, "&#");
  EXPECT_EQ(map->flags, kYzvMapDecimalEscapes | kYzvMapUtf8Output);
  EXPECT_STREQ(map->encoding, "latin1");
  // The section replaced every default: U+E501 passes now.
  EXPECT_EQ(Mapped(map, "\xee\x94\x81"), "\xee\x94\x81");

  // Saved and loaded again, the map is the same.
  YzvPrefs* saved = yzvPrefsCreate("t", 1);
  ASSERT_EQ(yzvOutputMapSave(map, saved), 0);
  YzvOutputMap* again = yzvOutputMapCreate();
  ASSERT_EQ(yzvOutputMapLoad(again, saved), 0) << yzvErrorMessage();
  for (size_t code = 0; code < kYzvOutputMapCodes; ++code) {
    // An empty replacement deletes the character and a missing one lets it pass, so the two must
    // stay distinct through saving and loading.
    ASSERT_EQ(!map->replacements[code], !again->replacements[code]) << code;
    if (map->replacements[code]) {
      EXPECT_EQ(istrcmp(map->replacements[code], again->replacements[code]), 0);
    }
  }
  EXPECT_EQ(again->flags, map->flags);
  yzvOutputMapFree(again);
  yzvPrefsFree(saved);
  yzvOutputMapFree(map);
  yzvPrefsFree(prefs);
}

TEST(OutputMap, LoadFailures) {
  // 'A names code 65 in another notation, octal 101, and so collides with d65. The other keys do
  // not parse: a stray letter after the digits, 9 as an octal digit, and a value beyond 16 bits.
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {"d65=x;\n'A=y;\n", "Duplicate definition in [CHAR MAP] of char 101 (octal) - \"y\""},
      {"d6x=x;\n", "Could not parse [CHAR MAP] \"d6x\""},
      {"9=x;\n", "Could not parse [CHAR MAP] \"9\""},
      {"x1ffff=x;\n", "Could not parse [CHAR MAP] \"x1ffff\""},
  };
  for (const auto& c : cases) {
    YzvPrefs* prefs = CharMapPrefs(c.body);
    YzvOutputMap* map = yzvOutputMapCreate();
    EXPECT_EQ(yzvOutputMapLoad(map, prefs), 36) << c.body;
    EXPECT_STREQ(yzvErrorMessage(), c.message);
    yzvOutputMapFree(map);
    yzvPrefsFree(prefs);
  }
  // No section: the map stays as it was.
  YzvPrefs* empty = yzvPrefsCreate("t", 1);
  YzvOutputMap* map = yzvOutputMapCreate();
  EXPECT_EQ(yzvOutputMapLoad(map, empty), 0);
  // A new map turns U+E501 into a space, and a load without a section must leave that default in
  // place.
  EXPECT_EQ(Mapped(map, "\xee\x94\x81"), " ");
  yzvOutputMapFree(map);
  yzvPrefsFree(empty);
}

TEST(OutputMap, RunsThroughTheMap) {
  YzvOutputMap* map = yzvOutputMapCreateTypographic();
  EXPECT_EQ(Mapped(map, "\xef\xac\x81nal \xe2\x80\x9cquote\xe2\x80\x9d \xc5\x93uvre"), "final \"quote\" oeuvre");
  // Room for the mapped text but not its terminator.
  EXPECT_EQ(Mapped(map, "\xef\xac\x83", 3), "(full)");
  EXPECT_STREQ(yzvErrorMessage(), "Output mapping ran out of space");
  // The single character U+FB03 becomes "ffi", so the three letters and the terminator need four
  // units.
  EXPECT_EQ(Mapped(map, "\xef\xac\x83", 4), "ffi");
  EXPECT_EQ(Mapped(nullptr, "abc", 4), "abc");
  // U+E502 looks up entry 0 when it has a replacement.
  EXPECT_EQ(Mapped(map, "a\xee\x94\x82"), "a\xee\x94\x82");
  map->replacements[0] = istrFromC("<zero>");
  EXPECT_EQ(Mapped(map, "a\xee\x94\x82"), "a<zero>");
  const std::u16string quote = W("'");
  // Searches the other way, from a replacement text to the code that has it.
  EXPECT_EQ(yzvOutputMapFind(map->replacements, quote.c_str()), 0x02BB);  // the lowest of four codes
  ichar buffer[3];
  // The buffer of three takes "ff" and a terminator; the text is cut and the result is the length
  // that was written.
  EXPECT_EQ(yzvOutputMapLookup(map->replacements, 0xFB03, buffer, 3), 2);
  EXPECT_EQ(Utf8(buffer), "ff");
  EXPECT_EQ(yzvOutputMapLookup(map->replacements, 'a', buffer, 3), -1);

  // In this mode characters without an entry turn to capitals, while replacement text keeps its
  // case: the ligature gives "fi" and x gives "X".
  map->case_mode = 1;
  EXPECT_EQ(Mapped(map, "\xef\xac\x81x"), "fiX");
  yzvBuffer* out = yzvBufferCreate();
  ASSERT_EQ(yzvOutputMapRunToBuffer(map, out, W("a\xef\xac\x82").c_str()), 0);
  // The buffer holds the three characters and no terminator, so the comparison below passes the
  // length.
  ASSERT_EQ(yzvBufferSize(out), 3 * sizeof(ichar));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(yzvBufferData(out)), 3), u"Afl");
  yzvBufferFree(out);
  yzvOutputMapFree(map);
}

TEST(OutputMap, EntriesAndWriters) {
  YzvOutputMap* map = yzvOutputMapCreateTypographic();
  icstring* in = yzvIcsCreate(4, nullptr);
  const ichar text[] = {'a', 0xFB03, 'b'};
  for (int i = 0; i < 3; ++i) {
    // The first data value records the position in the input, so an output entry can be traced to
    // the one it was copied from.
    in->entries[i] = yzvCharEntry{text[i], uint16_t(i), {i, 0, 0}};
  }
  in->count = 3;
  icstring* out = yzvIcsCreate(5, nullptr);
  // "a", the three letters of the ligature and "b" fill the capacity of five exactly.
  ASSERT_EQ(yzvOutputMapRunEntries(map->replacements, out, in, nullptr, nullptr), 0);
  ASSERT_EQ(out->count, 5);
  EXPECT_EQ(out->entries[1].character, 'f');
  EXPECT_EQ(out->entries[3].character, 'i');
  EXPECT_EQ(out->entries[3].data[0], 1);  // a copy of the ligature's entry
  icstring* small = yzvIcsCreate(4, nullptr);
  // On overflow the call returns 1 but keeps the four entries that fitted.
  EXPECT_EQ(yzvOutputMapRunEntries(map->replacements, small, in, nullptr, nullptr), 1);
  EXPECT_EQ(small->count, 4);
  // Returns null for a character that should stay as it is. Without a table only "b" is replaced,
  // so three entries become four.
  auto fallback = [](ichar c, void*) -> ichar* { return c == 'b' ? istrFromC("BB") : nullptr; };
  ASSERT_EQ(yzvOutputMapRunEntries(nullptr, out, in, fallback, nullptr), 0);
  EXPECT_EQ(out->count, 4);
  std::free(in);
  std::free(out);
  std::free(small);

  std::string written;
  // The first callback brackets each text it receives and the second adds single characters bare,
  // so the result shows which one was called.
  YzvTextWriter writer{[](void* data, const ichar* t) {
                         std::string& out = *static_cast<std::string*>(data);
                         out += '[';
                         out += Utf8(t);
                         out += ']';
                         return 0;
                       },
                       [](void* data, ichar c) {
                         static_cast<std::string*>(data)->push_back(char(c));
                         return 0;
                       },
                       &written};
  yzvOutputMapRunToWriter(map, &writer, W("x\xef\xac\x80y").c_str());
  EXPECT_EQ(written, "x[ff]y");
  written.clear();
  // Without a map the whole string goes to the text callback in one piece, and the ligature stays.
  yzvOutputMapRunToWriter(nullptr, &writer, W("x\xef\xac\x80y").c_str());
  EXPECT_EQ(written, "[x\xef\xac\x80y]");
  yzvOutputMapFree(map);
}

TEST(InputMap, LongestPatternWinsAndDefaults) {
  char short_pattern[] = "Times*";
  char long_pattern[] = "Times*Bold*";
  YzvInputMap bold{};
  bold.pattern = long_pattern;
  bold.flags[3] = 1;
  bold.default_char = '*';
  YzvInputMap times{};
  times.pattern = short_pattern;
  times.flags[0] = 1;
  // The shorter pattern comes first in the list. "Times-BoldItalic" matches both, so the length of
  // the pattern must decide and not the order.
  times.next = &bold;
  YzvInputMapList list{};
  list.first = &times;
  EXPECT_EQ(yzvInputMapFind(&list, "Times-BoldItalic"), &bold);
  EXPECT_EQ(yzvInputMapFind(&list, "Times-Roman"), &times);
  EXPECT_EQ(yzvInputMapFind(&list, "Arial"), nullptr);
  EXPECT_EQ(yzvInputMapFixedPitch(&list, "Times-Bold"), 1);
  // -1 means that no map matches, as distinct from a stored flag of 0.
  EXPECT_EQ(yzvInputMapFixedPitch(&list, "Arial"), -1);
  EXPECT_EQ(yzvInputMapDefaultChar(&list, "Times-Bold"), '*');
  EXPECT_EQ(yzvInputMapDefaultChar(&list, "Arial"), '-');
  // This name is skipped although no pattern in the list matches it.
  EXPECT_EQ(yzvInputMapIsSkipped(&list, "EditControl"), 1);
  ichar out[8];
  EXPECT_EQ(yzvInputMapRun(&list, "Times-Roman", out, out + 8, W("abc").c_str()), 0);  // skipped font
  EXPECT_EQ(yzvInputMapRun(&list, "Arial", out, out + 8, W("abc").c_str()), 3);
  // Room for exactly the three characters and a terminator is not enough for this call.
  EXPECT_EQ(yzvInputMapRun(&list, "Arial", out, out + 4, W("abc").c_str()), -1);
  EXPECT_STREQ(yzvErrorMessage(), "yzvInputMapRun");
}

TEST(Colour, ConversionsAndTexts) {
  float rgb[3];
  const float cmyk[4] = {0.2f, 0.5f, 0.0f, 0.1f};
  // Each channel is 1 less its ink less black: 1 - 0.2 - 0.1 = 0.7 for red.
  yzvCmykToRgb(rgb, cmyk);
  EXPECT_FLOAT_EQ(rgb[0], 0.7f);
  EXPECT_FLOAT_EQ(rgb[1], 0.4f);
  EXPECT_FLOAT_EQ(rgb[2], 0.9f);
  float back[4];
  const float colour[3] = {0.25f, 0.5f, 1.0f};
  yzvRgbToCmyk(back, colour);
  EXPECT_FLOAT_EQ(back[0], 0.75f);
  EXPECT_FLOAT_EQ(back[1], 0.5f);
  EXPECT_FLOAT_EQ(back[2], 0.0f);
  EXPECT_FLOAT_EQ(back[3], 0.0f);
  float r, g, b;
  // The components are scaled to the range 0 to 1, and 128/255 is the neutral point of a and b, so
  // lightness alone decides between white and black.
  yzvLabToRgb(&r, &g, &b, 1.0f, 128.0f / 255, 128.0f / 255);  // white
  EXPECT_NEAR(r, 1.0f, 0.01f);
  EXPECT_NEAR(g, 1.0f, 0.01f);
  EXPECT_NEAR(b, 1.0f, 0.01f);
  yzvLabToRgb(&r, &g, &b, 0.0f, 128.0f / 255, 128.0f / 255);
  EXPECT_LT(std::max({r, g, b}), 0.1f);

  EXPECT_EQ(yzvParseCssColour("rgb(255, 128, 0)"), 0xFF8000u);
  EXPECT_EQ(yzvParseCssColour("#ff8000;"), 0xFF8000u);
  EXPECT_EQ(yzvParseCssColour("black"), 0u);
  // An empty text gives 0, the same result as black.
  EXPECT_EQ(yzvParseCssColour(""), 0u);
  EXPECT_EQ(yzvParseCssColour("  0000ff"), 0x0000FFu);

  // An installed transform is used, and black ink skips it.
  yzvSetColourTransform(YzvColourTransformKind::kCmykToRgb, [](const uint8_t*, uint8_t* out, size_t) {
    out[0] = 255;
    out[1] = 0;
    out[2] = 51;
  });
  yzvCmykToRgb(rgb, cmyk);
  // The installed function writes 51, and 51/255 is 0.2, where the plain formula gave 0.9.
  EXPECT_FLOAT_EQ(rgb[2], 0.2f);
  const float black[4] = {0, 0, 0, 1};
  yzvCmykToRgb(rgb, black);
  // The installed function would have made red 1.0, so 0 shows that pure black did not pass
  // through it.
  EXPECT_FLOAT_EQ(rgb[0], 0.0f);
  // Cleared so that later conversions use the plain formula again.
  yzvSetColourTransform(YzvColourTransformKind::kCmykToRgb, nullptr);
  uint8_t pixels[3] = {1, 2, 3};
  convertRGBtoLab(pixels, pixels, 3);  // nothing without a transform
  EXPECT_EQ(pixels[0], 1);
}

}  // namespace
}  // namespace kyv::Qestra

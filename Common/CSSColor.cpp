/*
 * Converts between style-string text and numeric colours, and reads point sizes. ParseCSSColor
 * picks one of two private readers by the start of the text; both fill the same result and report
 * success, from which the valid flag is set. RGBToCSS goes the other way through ChannelByte,
 * while LookupNamedColor stands apart and searches a table built on its first call.
 */
#include "Common/CSSColor.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "Common/NamedColorTable.h"
#include "Common/StackBackedString.h"
#include "Common/TextUtils.h"
#include "Common/TokenIterator.h"

namespace kyv {
namespace Common {

namespace {

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Copies seven bytes without a length test, so the caller must have made one. "# 0FF00" becomes
// "#00FF00" and gives 0xFF00FF00.
bool ParseHexForm(StringRef text, ParsedColor& color) {
  char digits[7];
  std::memcpy(digits, text.Data(), 7);
  // "# 0FF00" and the like: some writers pad with spaces instead of zeros.
  if (digits[1] == ' ') {
    for (char& c : digits) {
      if (c == ' ') c = '0';
    }
  }
  UInt32 bytes[3];
  for (int i = 0; i < 3; ++i) {
    const int high = HexDigit(digits[1 + 2 * i]);
    const int low = HexDigit(digits[2 + 2 * i]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<UInt32>(high * 16 + low);
    color.rgb[i] = bytes[i] / 255.0;
  }
  color.argb = 0xFF000000u | (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
  return true;
}

bool ParseFunctionalForm(StringRef text, ParsedColor& color) {
  const UInt32 open = text.Find('(');
  if (open == StringRef::npos) return false;
  const UInt32 close = text.Find(')', open + 1);
  if (close == StringRef::npos) return false;
  const StringRef inner = text.SubStr(static_cast<Int32>(open + 1), close - open - 1).Trim("\n \t");
  UInt32 bytes[3];
  int count = 0;
  for (TokenIterator it(inner, ",", "\n \t",
                        TokenIterator::kCollapseSeparators | TokenIterator::kSkipLeadingSeparators);
       it.HasToken(); it.Next()) {
    UInt32 value = 0;
    // A fourth token is refused before it can index past the three slots of bytes.
    if (count == 3 || !it.Token().ToUInt32(&value)) return false;
    // No upper limit on the component; the byte keeps the low 8 bits.
    color.rgb[count] = value / 255.0;
    // For 300 the byte is 44, while rgb above keeps 300 / 255.0, about 1.18.
    bytes[count] = value & 0xFFu;
    ++count;
  }
  if (count != 3) return false;
  color.argb = 0xFF000000u | (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
  return true;
}

UInt32 ChannelByte(double channel) noexcept {
  // Out-of-range and NaN channels would make the conversion undefined.
  if (!(channel > 0.0)) return 0;
  if (channel > 1.0) channel = 1.0;
  // Truncates instead of rounding: 0.5 gives 127.
  return static_cast<UInt32>(channel * 255.0);
}

}  // namespace

ParsedColor ParseCSSColor(StringRef text) {
  ParsedColor color;
  bool ok = false;
  if (text.Size() == 7 && text.StartsWith('#')) {
    ok = ParseHexForm(text, color);
  } else if (text.StartsWith("rgb") && !text.StartsWith("rgba")) {
    ok = ParseFunctionalForm(text, color);
  }
  color.valid = ok;
  if (!ok) color.argb = 0;
  return color;
}

double ParsePointSize(StringRef text) {
  if (text.Size() < 2 || !text.EndsWith("pt")) return -1.0;
  StringRef number = text.SubStr(0, text.Size() - 2);
  while (!number.IsEmpty() && (number.Front() == ' ' || number.Front() == '\t')) number.RemovePrefix(1);
  // from_chars does not accept a leading plus sign.
  if (number.StartsWith('+')) number.RemovePrefix(1);
  double value = 0.0;
  // Parsing stops at the first character that cannot belong to the number, so "12 pt" gives 12. An
  // out-of-range number ends up as 0, like an unreadable one.
  const auto result = std::from_chars(number.begin(), number.end(), value);
  return result.ec == std::errc() ? value : 0.0;
}

std::string RGBToCSS(double red, double green, double blue, bool use_names) {
  const UInt32 r = ChannelByte(red);
  const UInt32 g = ChannelByte(green);
  const UInt32 b = ChannelByte(blue);
  // Names are matched on the converted bytes: a red of 0.999 becomes 254 and is written in the rgb
  // form.
  if (use_names) {
    if (r == 255 && g == 0 && b == 0) return "red";
    if (r == 255 && g == 255 && b == 255) return "white";
    if (r == 0 && g == 255 && b == 0) return "green";
    if (r == 0 && g == 0 && b == 255) return "blue";
    if (r == 0 && g == 0 && b == 0) return "black";
  }
  char text[48];
  std::snprintf(text, sizeof(text), "rgb(%u,%u,%u)", r, g, b);
  return text;
}

UInt32 LookupNamedColor(StringRef name) {
  // The transparent comparator std::less<> lets find take a string view without building a
  // std::string.
  static const std::map<std::string, UInt32, std::less<>> table = [] {
    std::map<std::string, UInt32, std::less<>> map;
    // A duplicate name keeps its first row.
    for (const NamedColor& row : kNamedColors) map.emplace(row.name, row.argb);
    return map;
  }();
  constexpr UInt32 kOpaqueBlack = 0xFF000000u;
  if (name.IsEmpty()) return kOpaqueBlack;
  // Lowercases a copy, leaving the caller's text alone; only table names stored in lower case can
  // match.
  StackBackedString<16, char> lower(name);
  AsciiToLower(lower.Data(), lower.Size());
  const auto it = table.find(lower.ToStringRef().ToStringView());
  return it != table.end() ? it->second : kOpaqueBlack;
}

}  // namespace Common
}  // namespace kyv

/*
 * Helpers for reading binary Office data: bit fields, counted strings, text decoding, unit
 * conversion and colours. Strings pass from a length prefix through a decoder chosen by encoding
 * number, and are then cleaned of characters that would upset the XML output. Range checks come
 * before indexing, and unit conversions to EMU saturate instead of overflowing. The functions
 * share no changing state.
 */
#include "office_b2x/Common/Tools/Utils.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "office_b2x/TovalisGlue/StringFormatter.h"

namespace kyv {
namespace b2xtranslator {
namespace Tools {

namespace {

// ICU's converter name for a translator encoding number.
const char* ConverterName(int encoding) {
  // Numbers without a case of their own, 2 among them, use windows-1252. That is the path taken by
  // the one-byte strings of ReadXstz.
  switch (encoding) {
    case 4: return "macintosh";
    case 5: return "windows-932";
    case 6: return "windows-949";
    case 8: return "windows-936";
    case 9: return "windows-950";
    case 10: return "windows-1253";
    case 11: return "windows-1254";
    case 12: return "windows-1258";
    case 13: return "windows-1255";
    case 14: return "windows-1256";
    case 15: return "windows-1257";
    case 16: return "windows-1251";
    case 17: return "windows-874";
    case 18: return "windows-1250";
    case 19: return "ibm-850";
    default: return "windows-1252";
  }
}

// Decodes through an ICU converter opened and closed for the call. If the converter cannot be
// opened, the result is one replacement character per input byte; if the conversion fails, it is
// empty.
std::u16string Convert(const char* name, const UInt8* bytes, size_t count) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open(name, &status);
  if (U_FAILURE(status) || !conv) return std::u16string(count, u'\uFFFD');
  // The extra unit leaves room for the terminator that ICU writes.
  std::u16string out(count + 1, u'\0');
  status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(conv, reinterpret_cast<::UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                  reinterpret_cast<const char*>(bytes), static_cast<int32_t>(count), &status);
  ucnv_close(conv);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return {};
  // ICU's length leaves out the terminator, so this trims the spare unit as well.
  out.resize(static_cast<size_t>(std::max(0, n)));
  return out;
}

}  // namespace

// Extracts a bit field and moves it down to bit 0, with the shift taken from the lowest set bit of
// the mask. Value 0x1234 with mask 0x00F0 gives 3.
int Utils::MaskedValue(int value, int mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (shift < 31 && !((static_cast<unsigned>(mask) >> shift) & 1u)) ++shift;
  return (value & mask) >> shift;
}

unsigned Utils::MaskedUnsignedValue(unsigned value, unsigned mask) {
  if (mask == 0) return 0;
  // The search needs no upper bound, because a mask other than zero has a set bit to stop at.
  unsigned shift = 0;
  while (!((mask >> shift) & 1u)) ++shift;
  return (value & mask) >> shift;
}

int Utils::SumOfBytes(const std::vector<UInt8>& bytes) {
  int sum = 0;
  for (UInt8 b : bytes) sum += b;
  return sum;
}

// Positions outside the source read as false, so the result has the requested length: start 6 and
// count 4 on eight bits give two real bits and two false ones. A negative count gives an empty
// vector.
std::vector<bool> Utils::CopyBits(const std::vector<bool>& source, int start, int count) {
  std::vector<bool> out(static_cast<size_t>(std::max(0, count)), false);
  for (int i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(start) + static_cast<size_t>(i);
    if (start >= 0 && at < source.size()) out[static_cast<size_t>(i)] = source[at];
  }
  return out;
}

// The first element is the lowest bit, so true, false, true gives 5. Elements past the 32nd are
// ignored.
unsigned Utils::BitsToUInt32(const std::vector<bool>& bits) {
  unsigned v = 0;
  for (size_t i = 0; i < bits.size() && i < 32; ++i)
    if (bits[i]) v |= 1u << i;
  return v;
}

// Reads a string with a length prefix: a signed 16-bit count of two-byte characters when wide,
// otherwise one byte. A wide count of 5 reads 10 bytes.
std::u16string Utils::ReadXst(b2x_stream& reader, bool wide) {
  Int32 size;
  if (wide) {
    size = 2 * static_cast<Int32>(reader.ReadInt16());
  } else {
    size = reader.ReadByte();
  }
  B2X_CHECK(size >= 0, "size >= 0", b2x_msg::kNegativeGrow);
  std::vector<UInt8> bytes = reader.ReadBytes(size);
  // If fewer bytes came back than were asked for, zeros fill the rest, and the stripping below
  // ends the text at the first zero character.
  bytes.resize(static_cast<size_t>(size), 0);
  if (size == 0) return {};
  return StripInvalidCharacters(DecodeBytes(bytes, wide ? 0 : 2, true));
}

// Works like ReadXst but on a byte vector at a given position. A string that does not fit returns
// false and leaves out untouched, while a negative length fails the check instead.
bool Utils::ReadXstz(const std::vector<UInt8>& bytes, int position, bool wide, std::u16string& out,
                     UInt16 maxChars) {
  const size_t prefix = wide ? 2 : 1;
  if (position < 0 || static_cast<size_t>(position) + prefix > bytes.size()) return false;
  const size_t at = static_cast<size_t>(position);
  Int32 size = wide ? 2 * static_cast<Int16>(bytes[at] | (bytes[at + 1] << 8)) : bytes[at];
  B2X_CHECK(size >= 0, "size >= 0", b2x_msg::kNegativeGrow);
  // The prefix size equals the size of one character, so it also converts the limit to bytes: 10
  // wide characters allow 20. A limit of 0 means no limit.
  if (maxChars != 0 && static_cast<size_t>(size) > maxChars * prefix) return false;
  if (at + prefix + static_cast<size_t>(size) > bytes.size()) return false;
  out = DecodeBytesRange(bytes, at + prefix, static_cast<size_t>(size), wide ? 0 : 2);
  return true;
}

// Ends the text at the first zero character, keeps complete surrogate pairs, and drops lone
// surrogates and U+FFFF, which XML does not allow.
std::u16string Utils::StripInvalidCharacters(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u == 0) break;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        out += u;
        out += text[++i];
      }
      // A high surrogate without its partner arrives here with nothing added and is dropped.
      continue;
    }
    if ((u >= 0xDC00 && u <= 0xDFFF) || u == 0xFFFF) continue;
    out += u;
  }
  return out;
}

namespace {
bool NeedsEscape(UInt32 c) { return c <= 8 || c == 11 || c == 12 || (c >= 14 && c <= 31); }
}  // namespace

// Reads exactly count characters and spells control characters as text, so a character of value 1
// becomes "_x0001_".
std::u16string Utils::ReadEscapedCharacters(b2x_stream& reader, int count, bool oneBytePerCharacter) {
  std::u16string out;
  // The cap keeps a huge count from reserving memory before anything has been read; the string
  // still grows as needed.
  out.reserve(static_cast<size_t>(std::max(0, std::min(count, 1 << 20))));
  for (int i = 0; i < count; ++i) {
    const UInt32 c = oneBytePerCharacter ? reader.ReadByte() : reader.ReadUInt16();
    if (NeedsEscape(c)) {
      char text[12];
      std::snprintf(text, sizeof text, "_x%04x_", c);
      for (const char* p = text; *p; ++p) out += static_cast<char16_t>(*p);
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

void Utils::EscapeControlCharacters(std::string& text) {
  const auto first = std::find_if(text.begin(), text.end(),
                                  [](char c) { return NeedsEscape(static_cast<UInt8>(c)); });
  // Text with nothing to escape is left as it is, without building a copy.
  if (first == text.end()) return;
  std::string out(text.begin(), first);
  for (auto it = first; it != text.end(); ++it) {
    const auto c = static_cast<UInt8>(*it);
    if (NeedsEscape(c)) {
      char esc[12];
      std::snprintf(esc, sizeof esc, "_x%04x_", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  text = std::move(out);
}

// Encoding 0 is little-endian UTF-16, 1 and 3 widen single bytes, and the rest go through a code
// page. Unless keepAll is set, the result is stripped, which also cuts it at the first zero
// character.
std::u16string Utils::DecodeBytesRange(const std::vector<UInt8>& bytes, size_t offset, size_t count,
                                       int encoding, bool keepAll) {
  // A range beyond the vector is cut to the bytes there are.
  if (offset >= bytes.size()) return {};
  count = std::min(count, bytes.size() - offset);
  if (count == 0) return {};
  const UInt8* p = bytes.data() + offset;
  std::u16string out;
  if (encoding == 0) {
    // An odd last byte is dropped: 5 bytes give 2 characters.
    out.resize(count / 2);
    for (size_t i = 0; i < count / 2; ++i) out[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  } else if (encoding == 1 || encoding == 3) {
    out.assign(count, u'\0');
    // Copying stops at a zero byte, but the string keeps its full length, with zeros after that
    // point.
    for (size_t i = 0; i < count && p[i] != 0; ++i) out[i] = p[i];
  } else if (encoding == 5 || encoding == 6 || encoding == 8 || encoding == 9) {
    out = DecodeDoubleByte(encoding, p, count);
  } else {
    out = Convert(ConverterName(encoding), p, count);
  }
  return keepAll ? out : StripInvalidCharacters(out);
}

std::u16string DecodeDoubleByte(int encoding, const UInt8* bytes, size_t count) {
  if (encoding != 5 && encoding != 6 && encoding != 8 && encoding != 9) return std::u16string(count / 2, u'\0');
  // Stored text is a byte stream: the lead byte comes first and ASCII takes
  // one byte.
  return Convert(ConverterName(encoding), bytes, count);
}

// A point is 12700 EMU, so an eighth is 1587.5. The cast cuts toward zero.
int Utils::EmuToEighthPoints(int emu) { return static_cast<int>(emu / 1587.5); }

std::vector<bool> ToBitArray(const std::vector<UInt8>& bytes, size_t first, size_t end) {
  // An end of 0 stands for the end of the vector.
  if (end == 0) end = bytes.size();
  std::vector<bool> bits(8 * end, false);
  // The lowest bit of a byte comes first, so 0x05 begins true, false, true.
  for (size_t k = 0; first + k < end && first + k < bytes.size(); ++k)
    for (int j = 0; j < 8; ++j) bits[8 * k + j] = (bytes[first + k] >> j) & 1;
  return bits;
}

std::string ToHexDump(const std::vector<UInt8>& bytes) {
  std::string out = StringFormatter::Format("({0:X04}) ", 0);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The first offset is written before the loop, hence the test for i above 0. Empty input still
    // yields that one offset.
    if (i > 0 && i % 16 == 0) {
      out += '\n';
      out += StringFormatter::Format("({0:X04}) ", static_cast<int>(i));
    }
    out += StringFormatter::Format("{0:X02} ", bytes[i]);
  }
  return out;
}

// Gives one piece more than there are separators, keeping empty ones: "a,,b" splits into three,
// and empty text into one empty piece.
std::vector<std::u16string> SplitText(const std::u16string& text, char16_t separator) {
  std::vector<std::u16string> pieces(1);
  for (char16_t c : text) {
    if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

void TranslatePoints(std::vector<Point32>& points, int dx, int dy) {
  for (Point32& p : points) {
    p.x += dx;
    p.y += dy;
  }
}

double FixedPointNumber::ToAngle() const {
  if (m_fractional != 0) return m_fractional - 65536.0;
  if (m_integral != 0) return 65536.0 - m_integral;
  return 0;
}

namespace {
// Casting a double outside the Int32 range is undefined in C++, so such values are clamped first,
// and NaN becomes 0.
Int32 SaturateToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<Int32>(v);
}
}  // namespace

std::string PtValue::ToString() const { return DoubleToText(m_value); }

// An inch is 914400 EMU or 72 points, so 1 point gives 12700.
Int32 PtValue::ToEmu() const { return SaturateToInt32(m_value * 914400.0 / 72.0); }

// There are 576 master units to the inch: 576 gives 914400, and 2000000 would pass the Int32 range
// and is clamped.
Int32 MasterUnitsToEmu(Int32 value) { return SaturateToInt32(value * 1587.5); }

std::string ToEmuString(Int32 value, bool fromMasterUnits) {
  return std::to_string(fromMasterUnits ? MasterUnitsToEmu(value) : value);
}

// Splits a packed colour by byte order, with alpha in the top byte either way. 0x00112233 gives
// "332211" with red first and "112233" with red last. An order other than these two returns before
// a component or hex code is set.
RGBColor::RGBColor(UInt32 value, ByteOrder order) {
  const UInt8 b0 = value & 0xFF, b1 = (value >> 8) & 0xFF, b2 = (value >> 16) & 0xFF, b3 = value >> 24;
  if (order == ByteOrder::RedFirst) {
    m_red = b0, m_green = b1, m_blue = b2;
  } else if (order == ByteOrder::RedLast) {
    m_red = b2, m_green = b1, m_blue = b0;
  } else {
    return;
  }
  m_alpha = b3;
  m_sixDigitHexCode = StringFormatter::Format("{0:x2}", m_red) + StringFormatter::Format("{0:x2}", m_green) +
                      StringFormatter::Format("{0:x2}", m_blue);
  m_eightDigitHexCode = m_sixDigitHexCode + StringFormatter::Format("{0:x2}", m_alpha);
}

namespace {
// The default palette of the binary spreadsheet format, red first.
const char* const kPalette[64] = {
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",
    "000000", "FFFFFF", "FF0000", "00FF00", "0000FF", "FFFF00", "FF00FF", "00FFFF",
    "800000", "008000", "000080", "808000", "800080", "008080", "C0C0C0", "808080",
    "9999FF", "993366", "FFFFCC", "CCFFFF", "660066", "FF8080", "0066CC", "CCCCFF",
    "000080", "FF00FF", "FFFF00", "00FFFF", "800080", "800000", "008080", "0000FF",
    "00CCFF", "CCFFFF", "CCFFCC", "FFFF99", "99CCFF", "FF99CC", "CC99FF", "FFCC99",
    "3366FF", "33CCCC", "99CC00", "FFCC00", "FF9900", "FF6600", "666699", "969696",
    "003366", "339966", "003300", "333300", "993300", "993366", "333399", "333333"};
}  // namespace

const char* PaletteColour(int index) { return index >= 0 && index < 64 ? kPalette[index] : nullptr; }

// Returns the lowest match. Entries 0 to 7 repeat at 8 to 15, so "FF0000" gives 2 and not 10. The
// comparison is exact and the table is in upper case.
int FindPaletteIndex(const std::string& hexCode) {
  for (int i = 0; i < 64; ++i)
    if (hexCode == kPalette[i]) return i;
  return -1;
}

}  // namespace Tools
}  // namespace b2xtranslator
}  // namespace kyv

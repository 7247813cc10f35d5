#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {

class b2x_stream;

namespace b2xtranslator {
namespace Tools {

// Small value helpers of the binary record readers.
class Utils {
public:
  static bool HasAllMaskBits(int value, int mask) { return (value & mask) == mask; }
  static int MaskedValue(int value, int mask);
  static unsigned MaskedUnsignedValue(unsigned value, unsigned mask);
  static int SumOfBytes(const std::vector<UInt8>& bytes);
  static std::vector<bool> CopyBits(const std::vector<bool>& source, int start, int count);
  static unsigned BitsToUInt32(const std::vector<bool>& bits);

  // Word's length-prefixed strings.
  static std::u16string ReadXst(b2x_stream& reader, bool wide);
  static bool ReadXstz(const std::vector<UInt8>& bytes, int position, bool wide, std::u16string& out,
                       UInt16 maxChars);
  // Ends at the first NUL, drops U+FFFF and unpaired surrogates.
  static std::u16string StripInvalidCharacters(const std::u16string& text);
  static std::u16string ReadEscapedCharacters(b2x_stream& reader, int count, bool oneBytePerCharacter);
  static void EscapeControlCharacters(std::string& text);

  // Text stored in the translator's encoding numbers: 0 UTF-16LE, 1 and 3
  // bytes as characters, 5/6/8/9 the East Asian double-byte code pages (lead
  // byte first, ASCII as single bytes), the others single-byte code pages.
  static std::u16string DecodeBytesRange(const std::vector<UInt8>& bytes, size_t offset, size_t count,
                                         int encoding, bool keepAll = false);
  static std::u16string DecodeBytes(const std::vector<UInt8>& bytes, int encoding, bool keepAll = false) {
    return DecodeBytesRange(bytes, 0, bytes.size(), encoding, keepAll);
  }
  static bool IsTwoByteEncoding(int encoding) { return encoding == 0 || (encoding >= 5 && encoding <= 9); }

  static int EmuToEighthPoints(int emu);
};

// The double-byte decoding of encodings 5, 6, 8 and 9; other numbers give
// count / 2 zero characters.
std::u16string DecodeDoubleByte(int encoding, const UInt8* bytes, size_t count);

// 8 x end booleans (end 0: the whole vector), bit j of byte first + k at
// 8k + j; bytes beyond the vector count as zero.
std::vector<bool> ToBitArray(const std::vector<UInt8>& bytes, size_t first, size_t end);
std::string ToHexDump(const std::vector<UInt8>& bytes);

// The pieces between separators; empty pieces stay, and the piece after the
// last separator is always there.
std::vector<std::u16string> SplitText(const std::u16string& text, char16_t separator);

struct Point32 {
  Int32 x = 0;
  Int32 y = 0;
};
void TranslatePoints(std::vector<Point32>& points, int dx, int dy);

// A 16.16 fixed-point value.
class FixedPointNumber {
public:
  FixedPointNumber(Int16 integral, UInt16 fractional) : m_integral(integral), m_fractional(fractional) {}
  explicit FixedPointNumber(UInt32 value)
      : m_integral(static_cast<Int16>(value >> 16)), m_fractional(static_cast<UInt16>(value & 0xFFFF)) {}
  double ToDouble() const { return m_integral + m_fractional / 65536.0; }
  double ToAngle() const;
  double ToFillAngle() const { return ToAngle(); }
  Int16 m_integral;
  UInt16 m_fractional;
};

// Lengths in English Metric Units, points and twips.
class EmuValue {
public:
  explicit EmuValue(Int32 value) : m_value(value) {}
  virtual ~EmuValue() = default;
  virtual std::string ToString() const { return std::to_string(m_value); }
  std::string ToText() const { return ToString(); }
  double ToPoints() const { return static_cast<double>(m_value / 12700); }
  Int32 m_value;
};

class PtValue {
public:
  explicit PtValue(double value) : m_value(value) {}
  virtual ~PtValue() = default;
  virtual std::string ToString() const;
  std::string ToText() const { return ToString(); }
  // Saturated to 32 bits; NaN gives 0.
  Int32 ToEmu() const;
  double m_value;
};

class TwipsValue {
public:
  explicit TwipsValue(double value) : m_value(value) {}
  double ToPoints() const { return m_value / 20; }
  double m_value;
};

// A presentation master-unit length (576 per inch) in EMU, saturated.
Int32 MasterUnitsToEmu(Int32 value);
std::string ToEmuString(Int32 value, bool fromMasterUnits);

enum class ByteOrder { RedFirst = 0, RedLast = 1 };

class RGBColor {
public:
  RGBColor(UInt32 value, ByteOrder order);
  UInt8 m_red = 0, m_green = 0, m_blue = 0, m_alpha = 0;
  std::string m_sixDigitHexCode;
  std::string m_eightDigitHexCode;
};

// The index of a six upper-case hex digit colour in the spreadsheet default
// palette, or -1.
int FindPaletteIndex(const std::string& hexCode);
// Entry 0 to 63 of that palette, or null.
const char* PaletteColour(int index);

}  // namespace Tools
}  // namespace b2xtranslator
}  // namespace kyv

#include "Filters/detail/CCITTFaxCodes.h"

#include <cstring>

namespace kyv {
namespace Filters {
namespace detail {
namespace {

struct CodeText {
  int run;
  const char* bits;
};

const CodeText kWhiteTerminating[64] = {
    {0, "00110101"}, {1, "000111"},   {2, "0111"},     {3, "1000"},     {4, "1011"},
    {5, "1100"},     {6, "1110"},     {7, "1111"},     {8, "10011"},    {9, "10100"},
    {10, "00111"},   {11, "01000"},   {12, "001000"},  {13, "000011"},  {14, "110100"},
    {15, "110101"},  {16, "101010"},  {17, "101011"},  {18, "0100111"}, {19, "0001100"},
    {20, "0001000"}, {21, "0010111"}, {22, "0000011"}, {23, "0000100"}, {24, "0101000"},
    {25, "0101011"}, {26, "0010011"}, {27, "0100100"}, {28, "0011000"}, {29, "00000010"},
    {30, "00000011"}, {31, "00011010"}, {32, "00011011"}, {33, "00010010"}, {34, "00010011"},
    {35, "00010100"}, {36, "00010101"}, {37, "00010110"}, {38, "00010111"}, {39, "00101000"},
    {40, "00101001"}, {41, "00101010"}, {42, "00101011"}, {43, "00101100"}, {44, "00101101"},
    {45, "00000100"}, {46, "00000101"}, {47, "00001010"}, {48, "00001011"}, {49, "01010010"},
    {50, "01010011"}, {51, "01010100"}, {52, "01010101"}, {53, "00100100"}, {54, "00100101"},
    {55, "01011000"}, {56, "01011001"}, {57, "01011010"}, {58, "01011011"}, {59, "01001010"},
    {60, "01001011"}, {61, "00110010"}, {62, "00110011"}, {63, "00110100"},
};

const CodeText kWhiteMakeUp[27] = {
    {64, "11011"},       {128, "10010"},      {192, "010111"},     {256, "0110111"},
    {320, "00110110"},   {384, "00110111"},   {448, "01100100"},   {512, "01100101"},
    {576, "01101000"},   {640, "01100111"},   {704, "011001100"},  {768, "011001101"},
    {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"},
    {1344, "011011010"}, {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"},
    {1600, "010011010"}, {1664, "011000"},    {1728, "010011011"},
};

const CodeText kBlackTerminating[64] = {
    {0, "0000110111"},    {1, "010"},           {2, "11"},            {3, "10"},
    {4, "011"},           {5, "0011"},          {6, "0010"},          {7, "00011"},
    {8, "000101"},        {9, "000100"},        {10, "0000100"},      {11, "0000101"},
    {12, "0000111"},      {13, "00000100"},     {14, "00000111"},     {15, "000011000"},
    {16, "0000010111"},   {17, "0000011000"},   {18, "0000001000"},   {19, "00001100111"},
    {20, "00001101000"},  {21, "00001101100"},  {22, "00000110111"},  {23, "00000101000"},
    {24, "00000010111"},  {25, "00000011000"},  {26, "000011001010"}, {27, "000011001011"},
    {28, "000011001100"}, {29, "000011001101"}, {30, "000001101000"}, {31, "000001101001"},
    {32, "000001101010"}, {33, "000001101011"}, {34, "000011010010"}, {35, "000011010011"},
    {36, "000011010100"}, {37, "000011010101"}, {38, "000011010110"}, {39, "000011010111"},
    {40, "000001101100"}, {41, "000001101101"}, {42, "000011011010"}, {43, "000011011011"},
    {44, "000001010100"}, {45, "000001010101"}, {46, "000001010110"}, {47, "000001010111"},
    {48, "000001100100"}, {49, "000001100101"}, {50, "000001010010"}, {51, "000001010011"},
    {52, "000000100100"}, {53, "000000110111"}, {54, "000000111000"}, {55, "000000100111"},
    {56, "000000101000"}, {57, "000001011000"}, {58, "000001011001"}, {59, "000000101011"},
    {60, "000000101100"}, {61, "000001011010"}, {62, "000001100110"}, {63, "000001100111"},
};

const CodeText kBlackMakeUp[27] = {
    {64, "0000001111"},     {128, "000011001000"},  {192, "000011001001"},
    {256, "000001011011"},  {320, "000000110011"},  {384, "000000110100"},
    {448, "000000110101"},  {512, "0000001101100"}, {576, "0000001101101"},
    {640, "0000001001010"}, {704, "0000001001011"}, {768, "0000001001100"},
    {832, "0000001001101"}, {896, "0000001110010"}, {960, "0000001110011"},
    {1024, "0000001110100"}, {1088, "0000001110101"}, {1152, "0000001110110"},
    {1216, "0000001110111"}, {1280, "0000001010010"}, {1344, "0000001010011"},
    {1408, "0000001010100"}, {1472, "0000001010101"}, {1536, "0000001011010"},
    {1600, "0000001011011"}, {1664, "0000001100100"}, {1728, "0000001100101"},
};

// Extended make-up codes, the same for both colours.
const CodeText kExtendedMakeUp[13] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},
    {1984, "000000010010"}, {2048, "000000010011"}, {2112, "000000010100"},
    {2176, "000000010101"}, {2240, "000000010110"}, {2304, "000000010111"},
    {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

FaxCode ToCode(const char* text) {
  FaxCode code = {0, 0};
  for (const char* p = text; *p; ++p) {
    code.bits = static_cast<UInt16>((code.bits << 1) | (*p == '1' ? 1 : 0));
    ++code.len;
  }
  return code;
}

// Enters a code into a table indexed by `table_bits` coded bits, first bit
// lowest: every index whose low `len` bits are the reversed code matches.
void Enter(FaxEntry* table, int table_bits, FaxCode code, UInt8 kind, int value) {
  UInt32 reversed = 0;
  for (int i = 0; i < code.len; ++i) {
    if (code.bits & (1u << (code.len - 1 - i))) reversed |= 1u << i;
  }
  const UInt32 count = 1u << (table_bits - code.len);
  for (UInt32 high = 0; high < count; ++high) {
    FaxEntry& e = table[(high << code.len) | reversed];
    e.kind = kind;
    e.len = code.len;
    e.value = static_cast<Int16>(value);
  }
}

// Eleven leading zero bits start an end-of-line code (with any fill).
void EnterEndOfLine(FaxEntry* table, int table_bits) {
  const UInt32 count = 1u << (table_bits - 11);
  for (UInt32 high = 0; high < count; ++high) {
    FaxEntry& e = table[high << 11];
    e.kind = kFaxEndOfLine;
    e.len = 0;
    e.value = 0;
  }
}

struct Tables {
  FaxCode term[2][64];
  FaxCode makeup[2][40];
  FaxEntry white[1 << kFaxWhiteBits];
  FaxEntry black[1 << kFaxBlackBits];
  FaxEntry mode[1 << kFaxModeBits];

  Tables() {
    std::memset(white, 0, sizeof(white));
    std::memset(black, 0, sizeof(black));
    std::memset(mode, 0, sizeof(mode));
    for (int colour = 0; colour < 2; ++colour) {
      const CodeText* terms = colour ? kBlackTerminating : kWhiteTerminating;
      const CodeText* makeups = colour ? kBlackMakeUp : kWhiteMakeUp;
      FaxEntry* table = colour ? black : white;
      const int table_bits = colour ? kFaxBlackBits : kFaxWhiteBits;
      for (int i = 0; i < 64; ++i) {
        term[colour][terms[i].run] = ToCode(terms[i].bits);
        Enter(table, table_bits, term[colour][terms[i].run], kFaxTerminating, terms[i].run);
      }
      for (int i = 0; i < 27; ++i) {
        const int index = makeups[i].run / 64 - 1;
        makeup[colour][index] = ToCode(makeups[i].bits);
        Enter(table, table_bits, makeup[colour][index], kFaxMakeUp, makeups[i].run);
      }
      for (int i = 0; i < 13; ++i) {
        const int index = kExtendedMakeUp[i].run / 64 - 1;
        makeup[colour][index] = ToCode(kExtendedMakeUp[i].bits);
        Enter(table, table_bits, makeup[colour][index], kFaxMakeUp, kExtendedMakeUp[i].run);
      }
      EnterEndOfLine(table, table_bits);
    }
    Enter(mode, kFaxModeBits, kFaxPassCode, kFaxPass, 0);
    Enter(mode, kFaxModeBits, kFaxHorizCode, kFaxHorizontal, 0);
    for (int d = -3; d <= 3; ++d) {
      Enter(mode, kFaxModeBits, kFaxVerticalCodes[d + 3], kFaxVertical, d);
    }
    // 0000001 and three more bits: the extension code.
    Enter(mode, kFaxModeBits, FaxCode{0x1, 7}, kFaxExtension, 0);
    // Seven zero bits may start an end-of-line code; the decoder checks the
    // remaining bits itself.
    mode[0].kind = kFaxEndOfLine;
    mode[0].len = 0;
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

struct ReverseTable {
  UChar bytes[256];
  constexpr ReverseTable() : bytes() {
    for (int i = 0; i < 256; ++i) {
      int r = 0;
      for (int b = 0; b < 8; ++b) {
        if (i & (1 << b)) r |= 0x80 >> b;
      }
      bytes[i] = static_cast<UChar>(r);
    }
  }
};

constexpr ReverseTable kReverse;

}  // namespace

const FaxCode kFaxVerticalCodes[7] = {
    {0x02, 7},  // VL3 0000010
    {0x02, 6},  // VL2 000010
    {0x02, 3},  // VL1 010
    {0x01, 1},  // V0  1
    {0x03, 3},  // VR1 011
    {0x03, 6},  // VR2 000011
    {0x03, 7},  // VR3 0000011
};

const UChar kFaxReverseBits[256] = {
#define KYV_REV(i) kReverse.bytes[i]
#define KYV_REV4(i) KYV_REV(i), KYV_REV(i + 1), KYV_REV(i + 2), KYV_REV(i + 3)
#define KYV_REV16(i) KYV_REV4(i), KYV_REV4(i + 4), KYV_REV4(i + 8), KYV_REV4(i + 12)
#define KYV_REV64(i) KYV_REV16(i), KYV_REV16(i + 16), KYV_REV16(i + 32), KYV_REV16(i + 48)
    KYV_REV64(0), KYV_REV64(64), KYV_REV64(128), KYV_REV64(192)
#undef KYV_REV64
#undef KYV_REV16
#undef KYV_REV4
#undef KYV_REV
};

const FaxCode& FaxTerminatingCode(int colour, int run) { return GetTables().term[colour][run]; }

const FaxCode& FaxMakeUpCode(int colour, int run) {
  return GetTables().makeup[colour][run / 64 - 1];
}

const FaxEntry* FaxWhiteTable() { return GetTables().white; }
const FaxEntry* FaxBlackTable() { return GetTables().black; }
const FaxEntry* FaxModeTable() { return GetTables().mode; }

}  // namespace detail
}  // namespace Filters
}  // namespace kyv

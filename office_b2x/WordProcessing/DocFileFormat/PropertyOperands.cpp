/*
 * Unpacks the operands of property modifiers from raw bytes into plain fields. For borders and
 * shading the byte count selects the stored form, and a count that fits none ends in
 * ThrowStructLength, which the other decoders use as well. The table definition decoder builds on
 * the border decoder, making four borders for a cell that has stored data.
 */
#include "office_b2x/WordProcessing/DocFileFormat/PropertyOperands.h"

#include <string>

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

void ThrowStructLength(const char* structName) {
  const std::string message =
      std::string("Cannot parse the struct ") + structName + ", the length of the struct doesn't match";
  B2X_THROW("false", message.c_str());
}

namespace {
// The first byte becomes the highest: 12 34 56 in hex gives 0x123456. The caller must have checked
// that three bytes exist.
Int32 LongColour(const Bytes& b, size_t at) {
  return (static_cast<Int32>(b[at]) << 16) | (static_cast<Int32>(b[at + 1]) << 8) | b[at + 2];
}
}  // namespace

BorderCode::BorderCode(const Bytes& bytes) {
  // Bytes that are all 0xFF mean no border in whichever form. An empty operand also ends up here,
  // as no byte speaks against it, and so does not reach the length error.
  bool allFF = true;
  for (UInt8 v : bytes) allFF = allFF && v == 0xFF;
  if (allFF) {
    fNil = true;
    return;
  }
  if (bytes.size() == 8) {
    cv = LongColour(bytes, 0);
    ico = (cv == 0 && bytes[3] == 0xFF) ? 0 : -1;
    dptLineWidth = bytes[4];
    brcType = bytes[5];
    const Int16 w = ReadS16(bytes, 6);
    dptSpace = w & 0x1F;
    fShadow = w & 0x20;
    fFrame = w & 0x40;
  } else if (bytes.size() == 4) {
    const UInt16 a = ReadU16(bytes, 0);
    const UInt16 b = ReadU16(bytes, 2);
    dptLineWidth = static_cast<UInt8>(a & 0xFF);
    brcType = static_cast<UInt8>(a >> 8);
    ico = b & 0xFF;
    dptSpace = (b >> 8) & 0x1F;
  } else if (bytes.size() == 2) {
    const UInt16 v = ReadU16(bytes, 0);
    // The low three bits are a width up to 5, but a border type at 6 and 7. A 2 gives a line width
    // of 12; a 7 gives brcType 7 with a line width of 6, replacing the type from bits 3 and 4.
    Int32 w = v & 0x7;
    brcType = static_cast<UInt8>((v >> 3) & 0x3);
    fShadow = v & 0x20;
    ico = (v >> 6) & 0x1F;
    if (w > 5) {
      brcType = static_cast<UInt8>(w);
      w = 1;
    }
    dptLineWidth = static_cast<UInt8>(6 * w);
  } else {
    ThrowStructLength("BRC");
  }
}

ShadingDescriptor::ShadingDescriptor(const Bytes& bytes, Int32 offset) {
  auto fromWord = [this](UInt16 v) {
    icoFore = v & 0x1F;
    icoBack = (v & 0x3E0) >> 5;
    ipat = (v & 0xFC00) >> 10;
    // The word 0xFFFF fills the three fields to 31, 31 and 63, which marks shading as absent.
    fNil = icoFore == 31 && icoBack == 31 && ipat == 63;
    fFromArray = true;
  };
  // An offset inside the bytes goes before the length rules, so one entry can be read from a
  // longer array. With -1 or an offset past the end, the length decides.
  if (offset >= 0 && offset < static_cast<Int32>(bytes.size())) {
    fromWord(ReadU16(bytes, offset));
  } else if (bytes.size() == 10) {
    cvFore = LongColour(bytes, 0);
    if (cvFore == 0 && bytes[3] == 0xFF) icoFore = 0;
    cvBack = LongColour(bytes, 4);
    if (cvBack == 0 && bytes[7] == 0xFF) icoBack = 0;
    ipat = ReadU16(bytes, 8);
  } else if (bytes.size() == 2) {
    fromWord(ReadU16(bytes, 0));
  } else {
    ThrowStructLength("SHD");
  }
}

LineSpacingDescriptor::LineSpacingDescriptor(const Bytes& bytes) {
  if (bytes.size() != 4) ThrowStructLength("LSPD");
  dyaLine = ReadS16(bytes, 0);
  fMultLinespace = ReadS16(bytes, 2) == 1;
}

DateAndTime::DateAndTime(const Bytes& bytes) {
  if (bytes.size() != 4) ThrowStructLength("DTTM");
  const UInt32 v = ReadU32(bytes, 0);
  // The fields are packed from the lowest bit up, and a year field of 124 means 2024. Nothing is
  // range checked here, and six bits of minutes can reach 63, hence IsValid.
  mint = static_cast<Int16>(v & 0x3F);
  hr = static_cast<Int16>((v >> 6) & 0x1F);
  dom = static_cast<Int16>((v >> 11) & 0x1F);
  mon = static_cast<Int16>((v >> 16) & 0xF);
  yr = static_cast<Int16>(1900 + ((v >> 20) & 0x1FF));
  wdy = static_cast<Int16>((v >> 29) & 0x7);
}

bool DateAndTime::IsValid() const {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must pass before it indexes kDays. The century rule makes 1900 a common year, so 29
  // February 1900 is rejected.
  if (mon < 1 || mon > 12 || dom < 1 || hr > 23 || mint > 59) return false;
  const bool leap = (yr % 4 == 0 && yr % 100 != 0) || yr % 400 == 0;
  const int days = (mon == 2 && !leap) ? 28 : kDays[mon - 1];
  return dom <= days;
}

SprmTDefTable::SprmTDefTable(const Bytes& bytes, bool isWord97) {
  // An empty operand holds no cell count to read.
  if (bytes.empty()) ThrowStructLength("SprmTDefTable");
  itcMac = bytes[0];
  for (int i = 0; i <= itcMac; ++i) rgdxaCenter.push_back(ReadS16(bytes, 1 + 2 * i));
  // A row of n cells has n + 1 edges of two bytes: with 3 cells they fill bytes 1 to 8 and p
  // starts at 9.
  Int64 p = 1 + 2 * (static_cast<Int64>(itcMac) + 1);
  const Int64 brcSize = isWord97 ? 4 : 2;
  const Int64 n = static_cast<Int64>(bytes.size());
  for (int i = 0; i < itcMac; ++i) {
    TableCellDescriptor tc;
    // Once the bytes run out, the remaining cells keep their defaults, so rgTc80 still gets itcMac
    // entries. A descriptor that has begun must hold all four borders.
    if (p < n) {
      const UInt16 f = ReadU16(bytes, p);
      tc.horzMerge = static_cast<UInt8>(f & 0x3);
      p += 2;
      if (isWord97) {
        tc.textFlow = (f & 0x1C) >> 2;
        tc.vertMerge = (f & 0x60) >> 5;
        tc.vertAlign = (f & 0x180) >> 7;
        tc.ftsWidth = (f & 0xE00) >> 9;
        tc.fFitText = f & 0x1000;
        tc.fNoWrap = f & 0x2000;
        tc.fHideMark = f & 0x4000;
        tc.wWidth = ReadS16(bytes, p);
        p += 2;
      }
      std::shared_ptr<BorderCode>* slots[] = {&tc.brcTop, &tc.brcLeft, &tc.brcBottom, &tc.brcRight};
      for (auto* slot : slots) {
        B2X_CHECK(p < n && p + brcSize <= n, "pointer < bytes.size() && pointer + (int)brcTopBytes.size() <= bytes.size()",
                  kArrayIndexOutOfRange);
        *slot = std::make_shared<BorderCode>(Bytes(bytes.begin() + p, bytes.begin() + p + brcSize));
        p += brcSize;
      }
    }
    rgTc80.push_back(std::move(tc));
  }
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

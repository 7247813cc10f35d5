#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace Filters {

// The header of an Embedded OpenType font, as read; lives only while a font
// is decoded.
struct EOTHeader {
  UInt32 EOTSize = 0;
  UInt32 FontDataSize = 0;
  UInt32 Version = 0;
  UInt32 Flags = 0;
  std::vector<UChar> FamilyName, StyleName, VersionName, FullName, RootString, Signature,
      EUDCFontData;
  UInt32 RootStringCheckSum = 0;
  UInt32 EUDCCodePage = 0;
  UInt32 EUDCFlags = 0;
  std::vector<UChar> FontData;
};

// A read-only view of bytes; a read past the end fails without moving.
struct MTXCursor {
  size_t pos = 0;
  size_t size = 0;
  const UChar* data = nullptr;

  MTXCursor() = default;
  MTXCursor(const UChar* d, size_t n) : size(n), data(d) {}
  bool ReadU8(UInt8& v);
  bool ReadU16(UInt16& v);
  bool ReadU32(UInt32& v);
  bool ReadBytes(size_t n, const UChar*& p);
};

struct OTHDMXDEVICERECORD {
  UInt8 pixelSize = 0;
  UInt8 maxWidth = 0;
  std::vector<UInt8> widths;
};

struct OTVDMXVTABLE {
  UInt16 yPelHeight = 0;
  Int16 yMax = 0;
  Int16 yMin = 0;
};

struct OTVDMXGROUP {
  UInt16 recs = 0;
  UInt8 startsz = 0;
  UInt8 endsz = 0;
  std::vector<OTVDMXVTABLE> entries;
};

// Turns an Embedded OpenType font into the TrueType or OpenType font it
// carries, rebuilding MicroType Express compressed data. One-shot: Process
// decodes the whole EOT and GetDecodedFont hands out the font. The window
// delivers the decoded font too, for callers that read through a
// FilterReader. A damaged font gives no font and no exception.
class EmbeddedOpenTypeDecode : public BufFilter {
public:
  EmbeddedOpenTypeDecode(std::unique_ptr<Filter> source, UInt32 buffer_size);
  ~EmbeddedOpenTypeDecode() override;

  void AttachFilter(Filter* f) override;
  const char* GetName() const override { return "EmbeddedOpenTypeDecode"; }
  UInt32 Size() override;
  UChar* Begin() override;
  void Flush() override;
  // Decodes the whole EOT; returns the bytes read from the source.
  UInt32 Process() override;

  // The font of the last Process, or null when it failed.
  const std::vector<UChar>* GetDecodedFont() const;

  // The rebuilt font is capped: compact tables can ask for far more output
  // than their input (an hdmx of 65,535 records of 65,535 glyphs).
  static constexpr size_t kMaxFontSize = 64u << 20;

  static bool Decompress(std::vector<UChar>& out, const EOTHeader& header);
  static bool DecompressHDMX(std::vector<UChar>& out, MTXCursor hdmx, UInt32 units_per_em,
                             MTXCursor hmtx, UInt32 num_glyphs);
  static bool DecompressVDMX(std::vector<UChar>& out, MTXCursor vdmx);
  static bool DecryptCVT(Int16& value, MTXCursor& cursor);
  static UInt32 CalcTableChecksum(const UChar* data, size_t length);

  static bool Read255UShort(MTXCursor& c, UInt16& v);
  static bool Read255Short(MTXCursor& c, Int16& v);
  static bool DecodeGlyph(std::vector<UChar>& out, MTXCursor& glyphs, MTXCursor& push,
                          MTXCursor& code);
  static bool DecodeHopCodes(std::vector<Int16>& values, MTXCursor& push, UInt32 count);
  static void BuildPushInstructions(std::vector<UChar>& out, const std::vector<Int16>& values);

private:
  bool ReadHeader(EOTHeader& header, UInt32& total);

  FilterReader m_reader;
  bool m_done = false;
  bool m_success = false;
  std::vector<UChar> m_font;
  size_t m_delivered = 0;
};

}  // namespace Filters
}  // namespace kyv

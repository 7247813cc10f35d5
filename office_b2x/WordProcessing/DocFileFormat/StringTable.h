#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

// One entry of the font table (FFN).
class FontFamilyName {
public:
  FontFamilyName(ByteCursor& r, Int32 length, bool isWord97);
  UInt8 prq = 0;
  bool fTrueType = false;
  UInt8 ff = 0;
  Int16 wWeight = 0;
  UInt8 chs = 0;
  std::vector<UInt8> panose;
  UInt32 fsUsb[4] = {0, 0, 0, 0};
  UInt32 fsCsb[2] = {0, 0};
  std::u16string xszFfn;
  std::u16string xszAlt;
};

// A string table (STTB) of strings or of font entries.
class StringTable : public CommonTranslatorLib::IVisitable {
public:
  StringTable() = default;
  StringTable(const Bytes* tableStream, UInt32 fc, UInt32 lcb, bool isStrings, bool isFontTable, bool isWord97,
              bool noExtraPerEntry);

  std::vector<std::u16string> Strings;
  std::vector<std::shared_ptr<FontFamilyName>> Data;
  bool isStrings = false;
  bool isFontTable = false;
};

class FileInformationBlock;

// One embedded TrueType font: its entry in the font table and the decoded
// font program (empty when its Embedded OpenType data did not decode).
class EmbeddedFont : public CommonTranslatorLib::IVisitable {
public:
  UInt32 fcFontData = 0;
  UInt16 ifnt = 0;
  bool fBold = false;
  bool fItalic = false;
  std::vector<UInt8> fontData;
};

class EmbeddedFontTable {
public:
  EmbeddedFontTable(const FileInformationBlock& fib, const Bytes& tableStream, const Bytes& wordStream);
  UInt16 count = 0;
  std::vector<EmbeddedFont> fonts;
};

// One extended string (a count, then the characters) at the cursor.
std::u16string ReadXst(ByteCursor& r, bool isWord97);

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

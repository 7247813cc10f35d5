#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

// One property modifier: a Word 97 opcode (older one-byte numbers are
// converted) and its operand without any length prefix.
class SinglePropertyModifier : public CommonTranslatorLib::IVisitable {
public:
  SinglePropertyModifier() = default;
  // Parses exactly the bytes the grpprl parser cut for one modifier.
  SinglePropertyModifier(const Bytes& bytes, bool isWord97, UInt16 wIdent);

  // 255 for a variable operand.
  static UInt8 GetOperandSize(UInt16 opCode, bool isWord97);
  // The Word 97 opcode of an older modifier number; 0 when there is none.
  static UInt16 ConvertOldSprm(UInt8 sprm, UInt16 wIdent);

  Int32 OpCode = 0;
  bool fSpec = false;
  Int32 sgc = 0;
  Bytes Arguments;
};

// A grpprl split into its modifiers.
class PropertyExceptions : public CommonTranslatorLib::IVisitable {
public:
  PropertyExceptions() = default;
  PropertyExceptions(const Bytes& bytes, bool isWord97, UInt16 wIdent);

  // The first modifier with the opcode, or null.
  const SinglePropertyModifier* Find(Int32 opCode) const;

  std::vector<SinglePropertyModifier> grpprl;
};

class CharacterPropertyExceptions : public PropertyExceptions {
public:
  using PropertyExceptions::PropertyExceptions;
};

class SectionPropertyExceptions : public PropertyExceptions {
public:
  using PropertyExceptions::PropertyExceptions;
};

class ParagraphPropertyExceptions : public PropertyExceptions {
public:
  ParagraphPropertyExceptions() = default;
  // istd, then the grpprl; a huge-paragraph modifier takes its modifiers
  // from the data stream.
  ParagraphPropertyExceptions(const Bytes& bytes, const Bytes* dataStream, bool isWord97, UInt16 wIdent);

  UInt16 istd = 0;
  Int32 numId = 0;
};

class TablePropertyExceptions : public PropertyExceptions {
public:
  TablePropertyExceptions() = default;
  // The table modifiers of a paragraph's properties, with those that
  // sprmPTableProps keeps in the data stream.
  TablePropertyExceptions(const std::optional<ParagraphPropertyExceptions>& papx, const Bytes* dataStream,
                          bool isWord97, UInt16 wIdent);
};

// The table facts of one paragraph.
struct TableInfo {
  explicit TableInfo(const std::optional<ParagraphPropertyExceptions>& papx);
  bool fInTable = false;
  bool fTtp = false;
  bool fInnerTableCell = false;
  bool fInnerTtp = false;
  Int32 iTap = 0;
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

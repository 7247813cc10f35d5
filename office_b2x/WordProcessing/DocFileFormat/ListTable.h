#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyExceptions.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

class FileInformationBlock;

// One level of a list (LVL): the number's format, its text with the level
// placeholders as "%1" to "%9", and its paragraph and character properties.
class ListLevel {
public:
  ListLevel(ByteCursor& r, bool isWord97, UInt16 wIdent);
  UInt32 iStartAt = 0;
  UInt8 nfc = 0;
  UInt8 jc = 0;
  bool fLegal = false, fNoRestart = false, fPrev = false, fPrevSpace = false, fWord6 = false, fTentative = false;
  UInt8 rgbxchNums[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  UInt32 ixchFollow = 0;
  Int32 dxaSpace = 0;
  Int32 dxaIndent = 0;
  UInt8 cbGrpprlChpx = 0;
  UInt8 cbGrpprlPapx = 0;
  UInt8 ilvlRestartLim = 0;
  UInt8 grfhic = 0;
  std::optional<ParagraphPropertyExceptions> grpprlPapx;
  std::optional<CharacterPropertyExceptions> grpprlChpx;
  std::u16string xst;
  bool isValid = true;
  Bytes raw;
};

// One list definition (LSTF) and its levels.
class ListData {
public:
  explicit ListData(ByteCursor& r);
  Int32 lsid = 0;
  Int32 tplc = 0;
  Int16 rgistdPara[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool fSimpleList = false, fRestartHdn = false, fAutoNum = false, fPreRTF = false, fHybrid = false;
  UInt8 grfhic = 0;
  std::vector<std::shared_ptr<ListLevel>> rglvl;
  Bytes raw;
};

class ListTable : public CommonTranslatorLib::IVisitable {
public:
  ListTable(const FileInformationBlock& fib, const Bytes& tableStream);
  std::vector<std::shared_ptr<ListData>> lists;
};

class ListFormatOverrideLevel {
public:
  ListFormatOverrideLevel(ByteCursor& r, bool isWord97);
  Int32 iStartAt = 0;
  UInt8 ilvl = 0;
  bool fStartAt = false;
  bool fFormatting = false;
  std::shared_ptr<ListLevel> lvl;
};

class ListFormatOverride {
public:
  explicit ListFormatOverride(ByteCursor& r);
  Int32 lsid = 0;
  UInt8 clfolvl = 0;
  UInt8 ibstFltAutoNum = 0;
  UInt8 grfhic = 0;
  std::vector<std::shared_ptr<ListFormatOverrideLevel>> rgLfoLvl;
};

class ListFormatOverrideTable : public CommonTranslatorLib::IVisitable {
public:
  ListFormatOverrideTable(const FileInformationBlock& fib, const Bytes& tableStream);
  std::vector<std::shared_ptr<ListFormatOverride>> overrides;
};

// The legacy auto-numbering records of Word 6 and Word 95 paragraphs.
class AutoNumberLevelDescriptor {
public:
  AutoNumberLevelDescriptor() = default;
  explicit AutoNumberLevelDescriptor(const Bytes& bytes);
  UInt8 nfc = 0, cxchTextBefore = 0, cxchTextAfter = 0, jc = 0;
  bool fPrev = false, fHang = false, fSetBold = false, fSetItalic = false, fSetSmallCaps = false, fSetCaps = false;
  bool fSetStrike = false, fSetKul = false, fPrevSpace = false, fBold = false, fItalic = false, fSmallCaps = false,
       fCaps = false, fStrike = false;
  UInt8 kul = 0, ico = 0;
  Int16 ftc = 0;
  UInt16 hps = 0, iStartAt = 0, dxaIndent = 0, dxaSpace = 0;
};

class AutoNumberedListDataDescriptor : public AutoNumberLevelDescriptor {
public:
  AutoNumberedListDataDescriptor() = default;
  explicit AutoNumberedListDataDescriptor(const Bytes& bytes);
  bool fNumber1 = false, fNumberAcross = false, fRestartHdn = false, fSpareX = false;
  UInt8 rgxch[32] = {};
};

class StringTable;

// One macro command (MCD): the keys of its macro name and of its name.
struct MacroData {
  Int16 ibst = 0;
  Int16 ibstName = 0;
};

// One key assignment (KME).
struct KeyMapEntry {
  Int16 kcm1 = 0, kcm2 = 0, kt = 0;
  // The command of a key that runs one (kt 0); ibstMacro names its macro.
  struct CommandIdentifier {
    Int16 ibstMacro = 0;
  };
  std::optional<CommandIdentifier> cid;
  Int32 paramChar = 0;
};

// The command table (Tcg): macro commands, key maps, macro names, the
// command strings and the bytes of the custom toolbars, which are walked only
// to find where they end.
class CommandTable : public CommonTranslatorLib::IVisitable {
public:
  CommandTable() = default;
  CommandTable(const FileInformationBlock& fib, const Bytes& tableStream);
  ~CommandTable() override;

  std::unique_ptr<StringTable> CommandStrings;
  std::vector<std::shared_ptr<MacroData>> MacroCommands;
  std::map<Int16, std::u16string> MacroNames;
  std::vector<std::shared_ptr<KeyMapEntry>> KeyMaps;
  // The custom toolbars (CTBWRAPPER) as stored, from their 0x12 part byte
  // through their last customization; empty without toolbars.
  Bytes Toolbars;

private:
  static void ReadToolbarWrapper(ByteCursor& r, bool isWord97);
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

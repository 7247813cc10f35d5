#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

// The settings of a legacy form field (FFData): a text box, a check box or
// a drop-down list.
class FormFieldData : public CommonTranslatorLib::IVisitable {
public:
  FormFieldData(const Bytes& bytes, bool isWord97);

  UInt32 version = 0;
  UInt32 iType = 0;
  UInt16 iRes = 0;
  bool fOwnHelp = false, fOwnStat = false, fProt = false;
  UInt8 iSize = 0;
  UInt32 iTypeTxt = 0;
  bool fRecalc = false, fHasListBox = false;
  UInt16 cch = 0;
  UInt16 hps = 0;
  std::u16string xstzName, xstzTextDef;
  UInt16 wDef = 0;
  std::u16string xstzTextFormat, xstzHelpText, xstzStatText, xstzEntMcr, xstzExitMcr;
  std::vector<std::u16string> hsttbDropList;
};

// The binary data of a NilPICFAndBinData record at an offset of the data
// stream: what follows its header.
Bytes ReadNilPicfBinData(const Bytes& dataStream, Int32 offset);

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

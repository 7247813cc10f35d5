#pragma once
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

// The style sheet header (STSHI).
class StyleSheetInformation {
public:
  explicit StyleSheetInformation(const Bytes& bytes);
  struct LatentStyleData {
    UInt32 grflsd = 0;
    bool fLocked = false;
  };
  UInt16 cstd = 0;
  UInt16 cbSTDBaseInFile = 0;
  bool fStdStylenamesWritten = false;
  UInt16 stiMaxWhenSaved = 0;
  UInt16 istdMaxFixedWhenSaved = 0;
  UInt16 nVerBuiltInNamesWhenSaved = 0;
  UInt16 rgftcStandardChpStsh[4] = {0, 0, 0, 0};
  UInt16 cbLSD = 0;
  std::vector<std::shared_ptr<LatentStyleData>> mpstilsd;
};

// One style (STD).
class StyleSheetDescription {
public:
  StyleSheetDescription(const Bytes& bytes, Int32 cbStdBase, const Bytes* dataStream, bool isWord97,
                        UInt16 wIdent);
  std::u16string xstzName;
  UInt32 sti = 0;
  bool fScratch = false, fInvalHeight = false, fHasUpe = false, fMassCopy = false;
  UInt32 stk = 0;
  UInt32 istdBase = 0;
  UInt16 cupx = 0;
  UInt32 istdNext = 0;
  UInt16 bchUpe = 0;
  bool fAutoRedef = false, fHidden = false, f97LidsSet = false, fCopyLang = false, fPersonalCompose = false,
       fPersonalReply = false, fPersonal = false, fNoHtmlExport = false, fSemiHidden = false, fLocked = false,
       fInternalUse = false;
  UInt32 istdLink = 0;
  bool fHasOriginalStyle = false;
  UInt32 rsid = 0;
  bool fBiDi = false;
  std::optional<ParagraphPropertyExceptions> papx;
  std::optional<CharacterPropertyExceptions> chpx;
  std::optional<TablePropertyExceptions> tapx;
};

class StyleSheet : public CommonTranslatorLib::IVisitable {
public:
  StyleSheet(const FileInformationBlock& fib, const Bytes& tableStream, const Bytes* dataStream);
  std::unique_ptr<StyleSheetInformation> stshi;
  std::vector<std::shared_ptr<StyleSheetDescription>> Styles;
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

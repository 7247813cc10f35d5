#pragma once
#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

class FileInformationBlock;

// The list definitions. Only their number is read so far: the numbering part
// is written empty until the list levels are converted.
class ListTable : public CommonTranslatorLib::IVisitable {
public:
  ListTable(const FileInformationBlock& fib, const Bytes& tableStream);
  Int32 Count = 0;
};

// The list overrides; as for the lists, only their number.
class ListFormatOverrideTable : public CommonTranslatorLib::IVisitable {
public:
  ListFormatOverrideTable(const FileInformationBlock& fib, const Bytes& tableStream);
  Int32 Count = 0;
};

// Macro names, key maps and toolbar customisations; not read yet, so the
// conversion writes none.
class CommandTable : public CommonTranslatorLib::IVisitable {};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

#include "office_b2x/WordProcessing/DocFileFormat/ListTable.h"

#include "office_b2x/WordProcessing/DocFileFormat/FileInformationBlock.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

ListTable::ListTable(const FileInformationBlock& fib, const Bytes& tableStream) {
  if (fib.lcbPlfLst >= 2 && static_cast<Int64>(fib.fcPlfLst) + 2 <= static_cast<Int64>(tableStream.size()))
    Count = ReadS16(tableStream, fib.fcPlfLst);
}

ListFormatOverrideTable::ListFormatOverrideTable(const FileInformationBlock& fib, const Bytes& tableStream) {
  if (fib.lcbPlfLfo >= 4 && static_cast<Int64>(fib.fcPlfLfo) + 4 <= static_cast<Int64>(tableStream.size()))
    Count = ReadS32(tableStream, fib.fcPlfLfo);
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

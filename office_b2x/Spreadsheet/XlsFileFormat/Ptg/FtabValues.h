#pragma once
#include "Common/Types.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Ptg {

// A built-in function: its name as formulas write it and its argument range.
struct FtabEntry {
  UInt16 iftab;
  const char* name;
  int minArgs;
  int maxArgs;
};

// The entry of a function index, or null for an index without one.
const FtabEntry* FindFtab(UInt16 iftab);

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::Ptg

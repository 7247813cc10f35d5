#pragma once
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataContainer {

// A formatting run: from character ich on, font ifnt.
struct FormatRun {
  UInt32 ich = 0;
  UInt16 ifnt = 0;
};

struct SharedString {
  std::string text;
  std::vector<FormatRun> runs;
  // Character offsets of `text` in UTF-16 units, needed to cut runs; empty
  // when the text is plain ASCII-free of runs.
  UInt32 length = 0;
};

// The shared string table.
struct SSTData {
  UInt32 cstTotal = 0;
  UInt32 cstUnique = 0;
  std::vector<SharedString> strings;
};

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::DataContainer

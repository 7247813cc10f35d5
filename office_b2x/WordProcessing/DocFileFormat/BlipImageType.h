#pragma once
#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace DocFileFormat {

// The image part type (0 BMP, 1 EMF, 4 JPEG, 5 PNG, 6 TIFF, 7 WMF) that
// receives the picture of a blip record of the given record type; PNG for
// every type it does not name.
constexpr Int32 blipImageType(UInt32 recordType) {
  switch (recordType) {
    case 0xF01A: return 1;
    case 0xF01B: return 7;
    case 0xF01D: return 4;
    case 0xF01F: return 0;
    case 0xF020: return 6;
    default: return 5;
  }
}

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

#pragma once
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

// Master units (576 per inch) as EMU: trunc(v x 1587.5), computed in 64 bits
// and held to the 32-bit range that the XML attributes take.
Int32 MasterUnitsToEmu(Int64 masterUnits);

// The "type" of "sldSz" for a binary slide size type; other values fail with
// "Can't convert slide size type {0} to XML value".
std::string SlideSizeTypeName(Int16 slideSizeType);

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

#pragma once
#include <map>
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

// The WordprocessingML names of the enumerated values of binary Word
// records. Each table is filled once and only read afterwards.
using ValueNameTable = std::map<Int32, const char*>;

namespace ValueNames {
const ValueNameTable& WidthTypeNames();
const ValueNameTable& HighlightColorNames();
const ValueNameTable& ColorIndexHexValues();
const ValueNameTable& DashStyleNames();
const ValueNameTable& DocGridTypeNames();
const ValueNameTable& LevelSuffixNames();
const ValueNameTable& FootnoteRestartNames();
const ValueNameTable& HorizontalAnchorNames();
const ValueNameTable& VerticalAnchorNames();
const ValueNameTable& JustificationNames();
const ValueNameTable& LevelJustificationNames();
const ValueNameTable& PageOrientationNames();
const ValueNameTable& SectionBreakNames();
const ValueNameTable& StyleTypeNames();
const ValueNameTable& VerticalPositionNames();
const ValueNameTable& TabLeaderNames();
const ValueNameTable& TextEffectNames();
const ValueNameTable& TextFlowNames();
const ValueNameTable& FrameWrapNames();
const ValueNameTable& TextFormFieldTypeNames();
const ValueNameTable& UnderlineNames();
const ValueNameTable& VerticalAlignNames();
const ValueNameTable& ZoomTypeNames();
const ValueNameTable& NumberFormatNames();
const ValueNameTable& StyleIdentifiers();

// The name of a value, or null when the table has none.
const char* Find(const ValueNameTable& table, Int32 value);
// The name of a value, or the value in decimal.
std::string NameOrNumber(const ValueNameTable& table, Int32 value);
}  // namespace ValueNames

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

/*
 * Turns numeric codes from binary Office drawings into the text names that DrawingML and VML
 * expect. Each function checks its code against the range of a constant table and then indexes it
 * directly, so the position of an entry in a table is its meaning. Inserting or removing an entry
 * shifts the name of every later code. The functions keep no state and return fresh strings.
 */
#include "office_b2x/Common/Tools/PresetNames.h"

#include <iterator>

namespace kyv {
namespace b2xtranslator {
namespace Tools {

namespace {

// DrawingML preset geometry by OfficeArt shape type, codes 0 to 202.
const char* const kPresetGeometry[] = {
    "", "rect", "roundRect", "ellipse", "diamond", "triangle", "rtTriangle", "parallelogram",
    "nonIsoscelesTrapezoid", "hexagon", "octagon", "mathPlus", "star5", "rightArrow", "rightArrow",
    "homePlate", "cube", "wedgeEllipseCallout", "star16", "curvedConnector2", "line", "plaque",
    "can", "donut", "", "", "", "", "", "", "", "", "straightConnector1", "bentConnector2",
    "bentConnector3", "bentConnector4", "bentConnector5", "curvedConnector2", "curvedConnector3",
    "curvedConnector4", "curvedConnector5", "callout1", "callout2", "callout3", "accentCallout1",
    "accentCallout2", "accentCallout3", "borderCallout1", "borderCallout2", "borderCallout3",
    "accentBorderCallout1", "accentBorderCallout2", "accentBorderCallout3", "ribbon", "ribbon2",
    "chevron", "pentagon", "noSmoking", "star8", "star16", "star32", "wedgeRectCallout",
    "wedgeRoundRectCallout", "wedgeEllipseCallout", "wave", "foldedCorner", "leftArrow",
    "downArrow", "upArrow", "leftRightArrow", "upDownArrow", "irregularSeal1", "irregularSeal2",
    "lightningBolt", "heart", "rect", "quadArrow", "leftArrowCallout", "rightArrowCallout",
    "upArrowCallout", "downArrowCallout", "leftRightArrowCallout", "upDownArrowCallout",
    "quadArrowCallout", "bevel", "leftBracket", "rightBracket", "leftBrace", "rightBrace",
    "leftUpArrow", "bentUpArrow", "bentArrow", "star24", "stripedRightArrow", "notchedRightArrow",
    "blockArc", "smileyFace", "verticalScroll", "horizontalScroll", "circularArrow",
    "circularArrow", "uturnArrow", "curvedRightArrow", "curvedLeftArrow", "curvedUpArrow",
    "curvedDownArrow", "cloudCallout", "ellipseRibbon", "ellipseRibbon2", "flowChartProcess",
    "flowChartDecision", "flowChartInputOutput", "flowChartPredefinedProcess",
    "flowChartInternalStorage", "flowChartDocument", "flowChartMultidocument",
    "flowChartTerminator", "flowChartPreparation", "flowChartManualInput",
    "flowChartManualOperation", "flowChartConnector", "flowChartPunchedCard",
    "flowChartPunchedTape", "flowChartSummingJunction", "flowChartOr", "flowChartCollate",
    "flowChartSort", "flowChartExtract", "flowChartMerge", "flowChartOfflineStorage",
    "flowChartOnlineStorage", "flowChartMagneticTape", "flowChartMagneticDisk",
    "flowChartMagneticDrum", "flowChartDisplay", "flowChartDelay", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "flowChartAlternateProcess", "flowChartOffpageConnector",
    "callout1", "accentCallout1", "borderCallout1", "accentBorderCallout1", "leftRightUpArrow",
    "sun", "moon", "bracketPair", "bracePair", "star4", "doubleWave", "actionButtonBlank",
    "actionButtonHome", "actionButtonHelp", "actionButtonInformation", "actionButtonForwardNext",
    "actionButtonBackPrevious", "actionButtonEnd", "actionButtonBeginning", "actionButtonReturn",
    "actionButtonDocument", "actionButtonSound", "actionButtonMovie", "", "rect",
};

// DrawingML preset patterns for pattern codes 196 to 243.
const char* const kPresetPattern[] = {
    "pct5", "pct50", "ltDnDiag", "ltVert", "dashDnDiag", "zigZag", "divot", "smGrid", "pct10",
    "pct60", "ltUpDiag", "ltHorz", "dashUpDiag", "wave", "dotGrid", "lgGrid", "pct20", "pct70",
    "dkDnDiag", "narVert", "dashHorz", "diagBrick", "dotDmnd", "smCheck", "pct25", "pct75",
    "dkUpDiag", "narHorz", "dashVert", "horzBrick", "shingle", "lgCheck", "pct30", "pct80",
    "wdDnDiag", "dkVert", "smConfetti", "weave", "trellis", "openDmnd", "pct40", "pct90",
    "wdUpDiag", "dkHorz", "lgConfetti", "plaid", "sphere", "solidDmnd",
};

}  // namespace

// Looks the type up by position: 2 gives "roundRect" and 32 gives "straightConnector1". Types
// inside the table without a preset, such as 24 to 31, hold an empty entry and so give the same
// result as a type outside it. Several types share one name, for example 13 and 14, which are both
// "rightArrow", so a name cannot be turned back into its type.
std::string ShapeTypeToPresetGeometry(Int32 shapeType) {
  // The size is cast to a signed type to compare like with like, and the negative test has to stay
  // because the value is used as an index.
  if (shapeType < 0 || shapeType >= static_cast<Int32>(std::size(kPresetGeometry))) return {};
  return kPresetGeometry[shapeType];
}

// The table starts at code 196, so 198 reads entry 2 and gives "ltDnDiag", and 243 reads the last
// one, entry 47. The bounds are written as numbers here and not taken from the table, so a change
// in its length needs a change to them too.
std::string PatternCodeToPresetPattern(Int32 code) {
  if (code < 196 || code > 243) return {};
  return kPresetPattern[code - 196];
}

// The four known joins come from the table, so 1 gives "round". An unknown value is not an error:
// 7 gives "7", and the caller cannot tell from the result alone that it was a fallback.
std::string LineJoinText(Int32 value) {
  static const char* const kJoins[] = {"miter", "round", "bevel", "none"};
  if (value >= 0 && value <= 3) return kJoins[value];
  return std::to_string(value);
}

}  // namespace Tools
}  // namespace b2xtranslator
}  // namespace kyv

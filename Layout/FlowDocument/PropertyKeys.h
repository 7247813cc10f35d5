#pragma once
// The one table of property keys through which every settable object of the
// flow engine is read and written, and the conversions of property values
// that the styles and borders share.
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/iSettableProperties.h"

namespace kyv {
namespace Layout {

namespace PropertyKey {
enum : UInt16 {
  kInvalid = 0, kType = 1, kStyle = 3, kText = 4, kChildren = 5, kFlags = 7, kName = 8, kBaseName = 9,
  kBases = 10, kLeft = 11, kUp = 12, kRight = 13, kDown = 14, kDiagonalUp = 15, kDiagonalDown = 16,
  kBackground = 17, kBackgroundGradient = 18, kBackgroundImage = 19, kForeground = 20, kAllCaps = 21,
  kBold = 22, kColor = 23, kContextualAlternatives = 24, kContextualLigatures = 25,
  kDiscretionaryLigatures = 26, kDoubleStrikethrough = 27, kFontFamily = 28, kFlowDirection = 29,
  kHistoricalLigatures = 30, kItalic = 31, kLocale = 32, kRightToLeft = 33, kFontSize = 34, kSize = 35,
  kWidth = 36, kHeight = 37, kInnerPadding = 40, kSmallCaps = 41, kSpacingAdjustment = 42,
  kStandardLigatures = 43, kStrikethrough = 44, kStrokeColor = 45, kStrokeWidth = 46, kSubscript = 47,
  kSuperscript = 48, kTextBackgroundColor = 49, kTextBorder = 50, kTextClass = 51, kUnderlineColor = 52,
  kUnderlineStyle = 53, kUsePreciseAscender = 54, kUsePreciseDescender = 55,
  kVerticalPositionAdjustment = 56, kXScaling = 57, kKerning = 58, kStartIndent = 59, kEndIndent = 60,
  kTextIndent = 61, kTextIndentChar = 62, kSpaceBefore = 63, kSpaceBeforeAuto = 64,
  kSpaceBeforePercent = 65, kSpaceBeforeLines = 66, kSpaceAfter = 67, kSpaceAfterAuto = 68,
  kSpaceAfterPercent = 69, kSpaceAfterLines = 70, kOutlineLevel = 71, kLineBreakingRule = 72,
  kJustification = 73, kBorders = 81, kDefaultTabStop = 85, kSpacesPerTab = 86,
  kLineHeightMultiple = 88, kLineHeightExactly = 89, kLineHeightAtLeast = 90, kLineHeightMode = 91,
  kTabStops = 92, kShouldSkipLineNumbering = 93, kDisplayRtl = 94, kKeepWithNext = 95,
  kKeepLinesTogether = 96, kOrphanLineLimit = 97, kWidowLineLimit = 98, kAdjustRightIndent = 99,
  kPageBreakBefore = 100, kPageBreakType = 101, kThickness = 102, kOffset = 103, kGradientColor = 104,
  kRelativeArcSize = 106, kFillString = 108, kPosition = 109, kAlignment = 110, kIsListIndentTab = 111,
  kLevels = 128, kParagraphStyle = 136, kAdvancedParagraphBreakingEnabled = 164, kGridCharSpace = 193,
  kSuppressAutoHyphens = 194, kPreAndPostSerialized = 199,
};
}  // namespace PropertyKey

// The name of a key: "INVALID" for 0, the empty text for 2, 181 and every key
// above 199.
StringRef GetPropertyName(UInt16 key);

// The key a name stands for, 0 for none: every name of GetPropertyName and
// the few the text style writes under names of its own ("Family",
// "SuperScript" ...). Readers of serialised properties share this one table.
UInt16 GetPropertyKey(StringRef name);

// A number value, as converters set numeric properties.
PropertyValue MakeNumberValue(double number);

// Conversions of a value that readers share. Numbers truncate toward zero
// and saturate at the target's limits; NaN and values of another kind give 0.
Int32 PropertyToInt32(const PropertyValue& value);
UInt32 PropertyToUInt32(const PropertyValue& value);
// A flag: the boolean of a boolean value, false for any other kind.
bool PropertyToBool(const PropertyValue& value);

// Points to 1/40 point: the nearest integer, halves to even, saturated at the
// Int32 limits (NaN gives 0).
Int32 PointsToUnits(double points);
inline double UnitsToPoints(Int32 units) { return units * 0.025; }
// A double rounded to the nearest Int32, halves to even, saturated.
Int32 RoundToInt32(double value);

}  // namespace Layout
}  // namespace kyv

/*
 * Maps property keys to names and back, and converts property values to integers, flags and layout
 * units. The name array is indexed by key, and two tables are built from it on first use: one for
 * key to name, and a sorted one for binary search from name to key, which also holds some
 * alternative spellings. The integer conversions test for NaN and the limits before they cast,
 * because casting a double that does not fit the target type is undefined behaviour.
 */
#include "Layout/FlowDocument/PropertyKeys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace kyv {
namespace Layout {

namespace {

// The position in this array is the key, so it must stay in step with the PropertyKey enum: "Left"
// stands at index 11, the value of kLeft. A name inserted in the middle would shift every later
// one. An empty string marks a key without a name.
const char* const kPropertyNames[200] = {
    "INVALID",
    "Type",
    "",
    "Style",
    "Text",
    "Children",
    "HRef",
    "Flags",
    "Name",
    "BaseName",
    "Bases",
    "Left",
    "Up",
    "Right",
    "Down",
    "DiagonalUp",
    "DiagonalDown",
    "Background",
    "BackgroundGradient",
    "BackgroundImage",
    "Foreground",
    "AllCaps",
    "Bold",
    "Color",
    "ContextualAlternatives",
    "ContextualLigatures",
    "DiscretionaryLigatures",
    "DoubleStrikethrough",
    "FontFamily",
    "FlowDirection",
    "HistoricalLigatures",
    "Italic",
    "Locale",
    "RightToLeft",
    "FontSize",
    "Size",
    "Width",
    "Height",
    "PercentageWidth",
    "Rotation",
    "InnerPadding",
    "SmallCaps",
    "SpacingAdjustment",
    "StandardLigatures",
    "Strikethrough",
    "StrokeColor",
    "StrokeWidth",
    "Subscript",
    "Superscript",
    "TextBackgroundColor",
    "TextBorder",
    "TextClass",
    "UnderlineColor",
    "UnderlineStyle",
    "UsePreciseAscender",
    "UsePreciseDescender",
    "VerticalPositionAdjustment",
    "XScaling",
    "Kerning",
    "StartIndent",
    "EndIndent",
    "TextIndent",
    "TextIndentChar",
    "SpaceBefore",
    "SpaceBeforeAuto",
    "SpaceBeforePercent",
    "SpaceBeforeLines",
    "SpaceAfter",
    "SpaceAfterAuto",
    "SpaceAfterPercent",
    "SpaceAfterLines",
    "OutlineLevel",
    "LineBreakingRule",
    "Justification",
    "HorizontalJustification",
    "VerticalJustification",
    "HorizontalScalability",
    "VerticalScalability",
    "HorizontalGravity",
    "VerticalGravity",
    "Transformation",
    "Borders",
    "InsideHorizontalBorder",
    "InsideVerticalBorder",
    "CellSpacing",
    "DefaultTabStop",
    "SpacesPerTab",
    "StackingDirection",
    "LineHeightMultiple",
    "LineHeightExactly",
    "LineHeightAtLeast",
    "LineHeightMode",
    "TabStops",
    "ShouldSkipLineNumbering",
    "DisplayRtl",
    "KeepWithNext",
    "KeepLinesTogether",
    "OrphanLineLimit",
    "WidowLineLimit",
    "AdjustRightIndent",
    "PageBreakBefore",
    "PageBreakType",
    "Thickness",
    "Offset",
    "GradientColor",
    "IsFloatingObstruction",
    "RelativeArcSize",
    "Clipping",
    "FillString",
    "Position",
    "Alignment",
    "IsListIndentTab",
    "FlipHorizontal",
    "FlipVertical",
    "Crop",
    "SourcePackage",
    "DataPointer",
    "DataSize",
    "QRCodeData",
    "ECCLevel",
    "SignalType",
    "StructProps",
    "Id",
    "Alias",
    "ListInfo",
    "ListId",
    "IndentationLevel",
    "Number",
    "Levels",
    "Ordered",
    "NumberFormat",
    "NumberingStart",
    "RestartLevel",
    "RestartNumberingOverride",
    "Format",
    "Image",
    "ParagraphStyle",
    "LegalNumFormat",
    "Separator",
    "LegacySpacing",
    "Space",
    "Indent",
    "NumRows",
    "NumColumns",
    "PreferredWidth",
    "ColumnWidths",
    "RowHeights",
    "RowFlags",
    "IsSpacer",
    "NoWrap",
    "TextDirection",
    "BorderHidden",
    "BorderArea",
    "BorderRule",
    "HorizontalSpan",
    "VerticalSpan",
    "Row",
    "Column",
    "Columns",
    "HorizontalDirection",
    "VerticalDirection",
    "HorizontalPlacement",
    "VerticalPlacement",
    "ColumnSpacing",
    "AdvancedParagraphBreakingEnabled",
    "TrackedInsertion",
    "TrackedDeletion",
    "TrackedStyleChange",
    "Author",
    "Date",
    "EmbeddedRotation",
    "LineNumbering",
    "LineNumberingMode",
    "FootnoteProperties",
    "EndnoteProperties",
    "HeaderFirstPage",
    "HeaderOddPage",
    "HeaderEvenPage",
    "FooterFirstPage",
    "FooterOddPage",
    "FooterEvenPage",
    "",
    "NotePosition",
    "ExcelLineAngle",
    "Comment",
    "SectionDescription",
    "Margin",
    "HeaderMargin",
    "FooterMargin",
    "PageWidth",
    "PageHeight",
    "FirstPageNumber",
    "ChapterStyle",
    "GridCharSpace",
    "SuppressAutoHyphens",
    "DataRange",
    "DataDomainRange",
    "CategoryRange",
    "NameRange",
    "PreAndPostSerialized",
};

}  // namespace

StringRef GetPropertyName(UInt16 key) {
  // Keys may come from outside the enum; the check keeps them from reading past the table.
  if (key >= 200) return StringRef();
  // Styles are hashed by their properties' names many times a paragraph:
  // the names' lengths are taken once for the process.
  static const StringRef* const kNames = [] {
    // The enclosing static pointer is initialised once, even with several threads calling, so
    // later calls only index the array.
    static StringRef names[200];
    for (UInt16 id = 0; id < 200; ++id) names[id] = StringRef(kPropertyNames[id]);
    return names;
  }();
  return kNames[key];
}

UInt16 GetPropertyKey(StringRef name) {
  using Entry = std::pair<std::string_view, UInt16>;
  static const std::vector<Entry> kKeys = [] {
    std::vector<Entry> keys;
    // Starts at 1, so the text "INVALID" is not found as a name and gives 0 like other unknown
    // text.
    for (UInt16 id = 1; id < 200; ++id) {
      const StringRef n = GetPropertyName(id);
      // Keys without a name are left out, so they cannot be reached by text.
      if (n.Size() != 0) keys.emplace_back(std::string_view(n.Data(), n.Size()), id);
    }
    // These spellings are for reading only: "SuperScript" gives key 48, but GetPropertyName(48)
    // answers "Superscript". The comparison is case-sensitive, so spellings that differ only in
    // case need entries of their own.
    keys.emplace_back("Family", PropertyKey::kFontFamily);
    keys.emplace_back("SuperScript", PropertyKey::kSuperscript);
    keys.emplace_back("SubScript", PropertyKey::kSubscript);
    keys.emplace_back("SpacingAdjust", PropertyKey::kSpacingAdjustment);
    keys.emplace_back("StrikeThrough", PropertyKey::kStrikethrough);
    keys.emplace_back("DoubleStrikeThrough", PropertyKey::kDoubleStrikethrough);
    keys.emplace_back("ContextualAlternates", PropertyKey::kContextualAlternatives);
    // A name given twice keeps its lowest key.
    std::stable_sort(keys.begin(), keys.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    return keys;
  }();
  if (name.Size() == 0 || name.Data() == nullptr) return 0;
  const std::string_view key(name.Data(), name.Size());
  // Finds the first entry not less than the name, which may be a different name, hence the
  // equality test below. Where a name occurs twice, the first entry is the one with the lowest
  // key, thanks to the stable sort.
  const auto it = std::lower_bound(kKeys.begin(), kKeys.end(), key,
                                   [](const Entry& e, std::string_view v) { return e.first < v; });
  return it != kKeys.end() && it->first == key ? it->second : 0;
}

PropertyValue MakeNumberValue(double number) { return PropertyValue::Number(number); }

Int32 PropertyToInt32(const PropertyValue& value) {
  const double v = value.AsNumber();
  // NaN fails both limit comparisons below and would otherwise reach the cast.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<Int32>::max();
  if (v <= -2147483648.0) return std::numeric_limits<Int32>::min();
  // Drops the fraction: 2.9 gives 2 and -2.9 gives -2. RoundToInt32 is the one that rounds.
  return static_cast<Int32>(v);
}

UInt32 PropertyToUInt32(const PropertyValue& value) {
  const double v = value.AsNumber();
  if (std::isnan(v)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  // Negative numbers keep their two's-complement bits (-1 is 0xFFFFFFFF), as
  // colours given as signed words expect.
  if (v < 0) {
    // Stops at the bits of the lowest Int32, so the signed cast below stays in range.
    if (v <= -2147483648.0) return 0x80000000u;
    // The step through Int32 keeps the bits; a cast of -1.0 straight to an unsigned type would be
    // undefined.
    return static_cast<UInt32>(static_cast<Int32>(v));
  }
  return static_cast<UInt32>(v);
}

// The number 1 does not count as true; the value must be of the boolean kind.
bool PropertyToBool(const PropertyValue& value) { return value.kind == PropertyValue::eBool && value.boolean; }

Int32 RoundToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<Int32>::max();
  if (value <= -2147483648.0) return std::numeric_limits<Int32>::min();
  // The floor works for negative values too, because the difference is then still between 0 and 1:
  // -2.7 has floor -3 and difference 0.3, and gives -3.
  const double lower = std::floor(value);
  const double diff = value - lower;
  double r = lower;
  if (diff > 0.5) {
    r = lower + 1;
  } else if (diff == 0.5) {
    // An exact half goes to the even neighbour: 2.5 has the even floor 2 and stays there, 3.5 goes
    // up to 4, and -2.5 with floor -3 goes up to -2.
    r = std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
  }
  return static_cast<Int32>(r);
}

// 1.01 points are 40.4 units and give 40.
Int32 PointsToUnits(double points) { return RoundToInt32(points * 40.0); }

}  // namespace Layout
}  // namespace kyv

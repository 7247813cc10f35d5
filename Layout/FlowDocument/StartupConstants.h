#pragma once
// The flow model's program-wide constants: the full table of element-kind
// masks (each a base's mask with the class's own bits added, so a derived
// kind always includes its bases), the any-of mask of block-level content,
// the single characters the text and Office code compare and insert, the
// argument counts of the template language's functions, and the shared
// default objects.
#include <memory>
#include <string_view>

#include "Common/Types.h"

namespace kyv {
namespace Layout {

class SimpleConditionCallback;

namespace ElementKindMask {
// Bases.
constexpr UInt64 kConstElement = 0x1;
constexpr UInt64 kContentElement = 0x3;
constexpr UInt64 kMutableElement = 0x9;
// Content elements.
constexpr UInt64 kContentNode = kContentElement | 0x4;
constexpr UInt64 kTextStyledElement = kContentElement | 0x20;
constexpr UInt64 kImageBase = kContentElement | 0x40000;
constexpr UInt64 kCommentMarkerBase = kContentElement | 0x4000000000000;
constexpr UInt64 kSimpleCommentNode = kContentElement | 0x40000000000;
constexpr UInt64 kSimpleChart = kContentElement | 0x1000010;
constexpr UInt64 kSimplePositionalTab = kContentElement | 0x40000010;
// Nodes.
constexpr UInt64 kDocumentSection = kContentNode | 0x400010;
constexpr UInt64 kIndirectContentStream = kContentNode | 0x400;
constexpr UInt64 kSimpleBox = kContentNode | 0x810;
constexpr UInt64 kSimpleFixedContentElement = kContentNode | 0x800010;
constexpr UInt64 kSimpleFloatingBox = kContentNode | 0x8000010;
constexpr UInt64 kSimpleGroup = kContentNode | 0x90;
constexpr UInt64 kSimpleParagraph = kContentNode | 0x2010;
constexpr UInt64 kSimpleTable = kContentNode | 0x8010;
constexpr UInt64 kSimpleTableCell = kContentNode | 0x4810;
constexpr UInt64 kSimpleTableRow = kContentNode | 0x10010;
constexpr UInt64 kChartBase = kContentNode | 0x1000000;
constexpr UInt64 kSimpleChartTitle = kContentNode | 0x2000000;
constexpr UInt64 kSimpleChartTrendlineLabel = kContentNode | 0x4000000;
constexpr UInt64 kTemplateNodeBase = kContentNode | 0x100000000;
constexpr UInt64 kTransformAnchorBase = kContentNode | 0x400000000000;
// Texts and images.
constexpr UInt64 kSimpleTextRun = kTextStyledElement | 0x50;
constexpr UInt64 kStreamSimpleText = kSimpleTextRun | 0x200;  // no class reports it
constexpr UInt64 kSimpleImage = kImageBase | 0x10;
constexpr UInt64 kSimpleCommentMarker = kCommentMarkerBase | 0x10;
constexpr UInt64 kSimpleTemplateNode = kTemplateNodeBase | 0x10;
constexpr UInt64 kSimpleTransformAnchor = kTransformAnchorBase | 0x10;
// Layout-time elements.
constexpr UInt64 kMutableTextRun = kMutableElement | 0x100;
constexpr UInt64 kMutableBox = kMutableElement | 0x1000;
constexpr UInt64 kMutableTableRow = kMutableElement | 0x20000;
constexpr UInt64 kMutableSection = kMutableElement | 0x80000;
constexpr UInt64 kMutableParagraph = kMutableElement | 0x100000;
constexpr UInt64 kMutableSignal = kMutableElement | 0x200000;
constexpr UInt64 kMutableFloatingBox = kMutableElement | 0x20000000;
constexpr UInt64 kMutablePositionalTab = kMutableElement | 0x80000000;
constexpr UInt64 kMutableIndirectContentStream = kMutableElement | 0x200000000;
constexpr UInt64 kMutableImage = kMutableElement | 0x400000000;
constexpr UInt64 kMutableTable = kMutableElement | 0x800000000;
constexpr UInt64 kMutableMetaNode = kMutableElement | 0x1000000000;
constexpr UInt64 kFlexibleSpace = kMutableElement | 0x200000000000;
constexpr UInt64 kMutableChart = kMutableElement | 0x800000000000;
constexpr UInt64 kMutableChartLegend = kMutableElement | 0x1000000000000;
constexpr UInt64 kMutableTableCellWithFloats = kMutableElement | 0x2000000000000;
constexpr UInt64 kMutableCommentMarker = kMutableElement | 0x8000000000000;
constexpr UInt64 kMutableDynamicTextRun = kMutableElement | 0x10000000000000;
constexpr UInt64 kMutableReference = kMutableElement | 0x40000000000000;

// Paragraph (bit 13) or table (bit 15): tested with any-of, not IsA.
constexpr UInt64 kBlockLevelAnyOf = 0xA000;
constexpr bool IsBlockLevel(UInt64 kind) { return (kind & kBlockLevelAnyOf) != 0; }
}  // namespace ElementKindMask

// Single characters as UTF-8 views.
inline constexpr std::string_view kDot = "\x2E";
inline constexpr std::string_view kFormFeed = "\x0C";
inline constexpr std::string_view kCarriageReturn = "\x0D";
inline constexpr std::string_view kHairSpace = "\xE2\x80\x8A";
inline constexpr std::string_view kHyphenMinus = "\x2D";
inline constexpr std::string_view kLineFeed = "\x0A";
inline constexpr std::string_view kMiddleDot = "\xC2\xB7";
inline constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
inline constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
inline constexpr std::string_view kSoftHyphen = "\xC2\xAD";
inline constexpr std::string_view kLowLine = "\x5F";
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The template language's functions by argument count, for its type check.
inline constexpr std::string_view kTwoArgumentTemplateFunctions[] = {"equal", "format_date"};
inline constexpr std::string_view kOneArgumentTemplateFunctions[] = {"not", "empty"};

// The condition a condition marker without one of its own takes (false),
// shared for the program's life.
std::shared_ptr<SimpleConditionCallback> DefaultConditionCallback();

}  // namespace Layout
}  // namespace kyv

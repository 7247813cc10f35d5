/*
 * Turns enumeration values and position keywords into numeric codes by looking their text up in
 * constant tables. A public mapping method picks its table, and one that takes a token id first
 * turns the id into its schema text, so tokens and keywords share one lookup. Map and MapStrict
 * both search with Find and differ only in what they do when no row matches. The mappings keep no
 * state between calls. GetTwipsValue stands apart: it uses no table and picks a measure from up to
 * three sources.
 */
#include "OOXML/OOXMLDeterminant.h"

#include <initializer_list>


#include "OOXML/Base/EnumValueTable.h"
#include "OOXML/Base/OOXMLException.h"
#include "OOXML/Base/OfficeMeasures.h"

namespace kyv {
namespace OOXML {

namespace {

constexpr char kSourceFile[] = "OOXML/OOXMLDeterminant";

struct Row {
  const char* text;
  Int32 value;
};

// One mapping: its rows in order (the first match wins), its message and the
// value an unknown input takes.
struct Table {
  // Only MapStrict reads this, to name the mapping in its exception.
  const char* function;
  const char* message;
  // The list does not own its rows: the array behind it lives as long as the Table it initializes.
  // That suits namespace-scope constants, but a Table built inside a function and returned by
  // value would refer to rows that are gone.
  std::initializer_list<Row> rows;
  Int32 fallback;
};

// Returns a pointer into the table's own rows, or null when no row matches. A pointer is used
// because 0 is a valid value ("firstRow" and "rl" map to it), so a plain number could not signal a
// miss.
const Row* Find(const Table& t, StringRef text) {
  for (const Row& r : t.rows) {
    if (text.Equals(StringRef(r.text))) return &r;
  }
  return nullptr;
}

// A text that has a row gives no warning even if its value equals the fallback. With kFrameWrap,
// "around" gives 5 silently, while an unlisted "foo" also gives 5 but adds "What is this wrap
// type!? ('foo'); the default 5 is used." A caller that passes no list cannot tell the two apart.
Int32 Map(const Table& t, StringRef text, OOXMLDeterminant::Warnings* warnings) {
  if (const Row* r = Find(t, text)) return r->value;
  if (warnings) {
    warnings->push_back(std::string(t.message) + " ('" + text.ToStdString() + "'); the default " +
                        std::to_string(t.fallback) + " is used.");
  }
  return t.fallback;
}

// The fallback plays no part here, so a text is accepted only if it has a row of its own. Removing
// a row that merely repeats the fallback would therefore make the strict forms refuse that text.
Int32 MapStrict(const Table& t, StringRef text) {
  if (const Row* r = Find(t, text)) return r->value;
  // The line number is that of this throw for every table; the table's function and message tell
  // the mappings apart.
  throw OOXMLException("(false)", __LINE__, kSourceFile, t.function, t.message, 0);
}

StringRef Token(UInt16 token) { return EnumToToken(token); }

// Holds the words of both axes in one table, so the lookup does not check that a word suits its
// axis: "bottom" gives 3 even when asked for a horizontal position.
const Table kKeywordAlignment = {
    "kyv::OOXML::OOXMLDeterminant::DetermineAlignmentType",
    "Cannot recognized this string",
    {{"left", 1}, {"top", 1}, {"from-top", 1}, {"from-left", 1}, {"center", 2}, {"right", 3}, {"bottom", 3},
     {"from-bottom", 3}, {"from-right", 3}, {"inside", 4}, {"outside", 5}},
    1};
// Anchors have one table per axis, unlike the keywords above: "bottom" is unknown here and gives
// the fallback 1, not 3.
const Table kHorizontalAnchor = {"kyv::OOXML::OOXMLDeterminant::DetermineAlignmentType",
                                 "Cannot recognize this enum type",
                                 {{"left", 1}, {"center", 2}, {"right", 3}, {"inside", 4}, {"outside", 5}},
                                 1};
const Table kVerticalAnchor = {"kyv::OOXML::OOXMLDeterminant::DetermineAlignmentType",
                               "Cannot recognize this enum type",
                               {{"top", 1}, {"center", 2}, {"bottom", 3}, {"inside", 4}, {"outside", 5}},
                               1};
// Values with no counterpart among the codes, such as "fill" or "justify", are listed as 1 so that
// they count as known and raise no warning.
const Table kCellHorizontal = {"kyv::OOXML::OOXMLDeterminant::DetermineAlignmentType",
                               "What!?",
                               {{"left", 1}, {"fill", 1}, {"general", 1}, {"justify", 1}, {"distributed", 1},
                                {"center", 2}, {"centerContinuous", 2}, {"right", 3}},
                               1};
// Cells sit at the bottom unless told otherwise.
const Table kCellVertical = {"kyv::OOXML::OOXMLDeterminant::DetermineAlignmentType",
                             "What!?",
                             {{"top", 1}, {"justify", 1}, {"distributed", 1}, {"center", 2}, {"bottom", 3}},
                             3};
// "text" is 7, the paragraph, in this table and in both frame anchor tables. The keyword tables
// further down differ: there its code depends on the axis.
const Table kTableAnchor = {"kyv::OOXML::OOXMLDeterminant::DeterminePageArea",
                            "Cannot recognize this enum",
                            {{"page", 1}, {"text", 7}, {"margin", 2}},
                            7};
const Table kFrameHorizontalAnchor = {"kyv::OOXML::OOXMLDeterminant::DetermineHorizontalAnchorForFrame",
                                      "What is this anchor type!?",
                                      {{"page", 1}, {"text", 7}, {"margin", 2}},
                                      7};
const Table kFrameVerticalAnchor = {"kyv::OOXML::OOXMLDeterminant::DetermineVerticalAnchorForFrame",
                                    "What is this anchor type!?",
                                    {{"page", 1}, {"text", 7}, {"margin", 2}},
                                    7};
const Table kFrameHorizontal = {"kyv::OOXML::OOXMLDeterminant::DetermineHorizontalAlignmentForFrame",
                                "What is this alignment type!?",
                                {{"left", 1}, {"center", 2}, {"right", 3}, {"inside", 4}, {"outside", 5}},
                                1};
const Table kFrameVertical = {"kyv::OOXML::OOXMLDeterminant::DetermineVerticalAlignmentForFrame",
                              "What is this alignment type!?",
                              {{"top", 1}, {"center", 2}, {"bottom", 3}, {"inside", 4}, {"outside", 5}},
                              1};
// "auto" and "around" share code 5, which is also the fallback, so an unknown wrap behaves as text
// flowing around the frame.
const Table kFrameWrap = {"kyv::OOXML::OOXMLDeterminant::DetermineWrapModeForFrame",
                          "What is this wrap type!?",
                          {{"auto", 5}, {"around", 5}, {"none", 1}, {"tight", 4}, {"through", 2}, {"notBeside", 6}},
                          5};
const Table kTextAnchor = {"kyv::OOXML::OOXMLDeterminant::DetermineTextAnchorAlignmentType",
                           "Unrecognized TextAnchor!",
                           {{"t", 1}, {"ctr", 2}, {"b", 3}, {"just", 1}, {"dist", 1}},
                           1};
// The order differs from the alignment tables above: right is 2 and centre is 3 here, while there
// centre is 2 and right is 3. Codes from the two groups must not be mixed.
const Table kTextAlign = {"kyv::OOXML::OOXMLDeterminant::DetermineTextAlignmentType",
                          "Unrecognized text align enum type",
                          {{"l", 1}, {"r", 2}, {"ctr", 3}, {"just", 4}, {"justLow", 4}, {"dist", 5}, {"thaiDist", 5}},
                          1};
// The fallback equals the code of "wholeTable", so an unknown region counts as the whole table.
// The "wholeTable" row is still needed for the strict form to accept it.
const Table kCnf = {"kyv::OOXML::OOXMLDeterminant::DetermineCNFObjectType",
                    "What else do you have!?",
                    {{"firstRow", 0}, {"lastRow", 1}, {"firstCol", 2}, {"lastCol", 3}, {"band1Vert", 4},
                     {"band2Vert", 5}, {"band1Horz", 6}, {"band2Horz", 7}, {"nwCell", 8}, {"neCell", 9},
                     {"swCell", 10}, {"seCell", 11}, {"wholeTable", 12}},
                    12};
// Function and message stay empty in this table and the two relative-from tables because their
// callers use Map without a warning list, which reads neither. A strict or warning form would need
// both filled in. The fallback 2, horizontal text, has no row of its own.
const Table kTextDirection = {"",
                              "",
                              {{"rl", 0}, {"rlV", 0}, {"btLr", 1}, {"tb", 3}, {"tbV", 3}, {"tbRl", 3}, {"tbLrV", 3},
                               {"tbRlV", 3}},
                              2};
// Codes 8 and 9 are the margins at the start and end of an axis: left and right here, top and
// bottom in the vertical table. A code is thus only meaningful together with its axis.
const Table kHorizontalRelative = {"",
                                   "",
                                   {{"page", 1}, {"margin", 2}, {"column", 4}, {"character", 6}, {"leftMargin", 8},
                                    {"rightMargin", 9}, {"insideMargin", 10}, {"outsideMargin", 11}},
                                   4};
const Table kVerticalRelative = {"",
                                 "",
                                 {{"page", 1}, {"margin", 2}, {"line", 5}, {"paragraph", 7}, {"topMargin", 8},
                                  {"bottomMargin", 9}, {"insideMargin", 10}, {"outsideMargin", 11}},
                                 2};

// Both axes share these rows, so "top-margin-area" is accepted horizontally too and gives 8. Only
// the bare text is replaced by the macro argument; the quoted "text" stays the keyword to match.
#define KYV_PAGE_AREA_ROWS(text)                                                                          \
  {{"left-margin-area", 8}, {"top-margin-area", 8}, {"right-margin-area", 9}, {"bottom-margin-area", 9},     \
   {"page", 1}, {"margin", 2}, {"text", text}, {"paragraph", 7}, {"char", 6}, {"line", 5},                   \
   {"inner-margin-area", 10}, {"outer-margin-area", 11}}
// "text" is the column across and the paragraph down.
const Table kPageAreaHorizontal = {"kyv::OOXML::OOXMLDeterminant::DeterminePageArea",
                                   "Cannot recognize this string!", KYV_PAGE_AREA_ROWS(4), 4};
const Table kPageAreaVertical = {"kyv::OOXML::OOXMLDeterminant::DeterminePageArea",
                                 "Cannot recognize this string!", KYV_PAGE_AREA_ROWS(7), 7};
#undef KYV_PAGE_AREA_ROWS

const Table& PageAreaTable(bool horizontal) { return horizontal ? kPageAreaHorizontal : kPageAreaVertical; }

}  // namespace

// The narrowing in the UInt8 methods loses nothing, since the rows and fallbacks of their tables
// lie between 0 and 5. A new row must stay within 0 to 255.
UInt8 OOXMLDeterminant::DetermineAlignmentType(StringRef keyword, Warnings* warnings) {
  return static_cast<UInt8>(Map(kKeywordAlignment, keyword, warnings));
}
UInt8 OOXMLDeterminant::DetermineAlignmentTypeStrict(StringRef keyword) {
  return static_cast<UInt8>(MapStrict(kKeywordAlignment, keyword));
}
UInt8 OOXMLDeterminant::DetermineHorizontalAnchorAlignment(UInt16 token, Warnings* warnings) {
  return static_cast<UInt8>(Map(kHorizontalAnchor, Token(token), warnings));
}
UInt8 OOXMLDeterminant::DetermineVerticalAnchorAlignment(UInt16 token, Warnings* warnings) {
  return static_cast<UInt8>(Map(kVerticalAnchor, Token(token), warnings));
}
UInt8 OOXMLDeterminant::DetermineCellHorizontalAlignment(UInt16 token, Warnings* warnings) {
  return static_cast<UInt8>(Map(kCellHorizontal, Token(token), warnings));
}
UInt8 OOXMLDeterminant::DetermineCellVerticalAlignment(UInt16 token, Warnings* warnings) {
  return static_cast<UInt8>(Map(kCellVertical, Token(token), warnings));
}
Int32 OOXMLDeterminant::DeterminePageArea(StringRef keyword, bool horizontal, Warnings* warnings) {
  return Map(PageAreaTable(horizontal), keyword, warnings);
}
Int32 OOXMLDeterminant::DeterminePageAreaStrict(StringRef keyword, bool horizontal) {
  return MapStrict(PageAreaTable(horizontal), keyword);
}
Int32 OOXMLDeterminant::DeterminePageArea(UInt16 token, Warnings* warnings) {
  return Map(kTableAnchor, Token(token), warnings);
}
Int32 OOXMLDeterminant::DetermineHorizontalAnchorForFrame(UInt16 token, Warnings* warnings) {
  return Map(kFrameHorizontalAnchor, Token(token), warnings);
}
Int32 OOXMLDeterminant::DetermineVerticalAnchorForFrame(UInt16 token, Warnings* warnings) {
  return Map(kFrameVerticalAnchor, Token(token), warnings);
}
UInt8 OOXMLDeterminant::DetermineHorizontalAlignmentForFrame(UInt16 token, Warnings* warnings) {
  return static_cast<UInt8>(Map(kFrameHorizontal, Token(token), warnings));
}
UInt8 OOXMLDeterminant::DetermineVerticalAlignmentForFrame(UInt16 token, Warnings* warnings) {
  return static_cast<UInt8>(Map(kFrameVertical, Token(token), warnings));
}
Int32 OOXMLDeterminant::DetermineWrapModeForFrame(UInt16 token, Warnings* warnings) {
  return Map(kFrameWrap, Token(token), warnings);
}
UInt8 OOXMLDeterminant::DetermineTextAnchorAlignmentType(UInt16 token, Warnings* warnings) {
  return static_cast<UInt8>(Map(kTextAnchor, Token(token), warnings));
}
UInt8 OOXMLDeterminant::DetermineTextAlignmentType(UInt16 token, Warnings* warnings) {
  return static_cast<UInt8>(Map(kTextAlign, Token(token), warnings));
}
// Passing no warning list makes an unknown direction silently horizontal.
UInt8 OOXMLDeterminant::DetermineTextDirection(UInt16 token) {
  return static_cast<UInt8>(Map(kTextDirection, Token(token), nullptr));
}
Int32 OOXMLDeterminant::DetermineCNFObjectType(UInt16 token, Warnings* warnings) {
  return Map(kCnf, Token(token), warnings);
}
Int32 OOXMLDeterminant::DetermineCNFObjectTypeStrict(UInt16 token) { return MapStrict(kCnf, Token(token)); }
Int32 OOXMLDeterminant::DetermineHorizontalRelativeFrom(UInt16 token) {
  return Map(kHorizontalRelative, Token(token), nullptr);
}
Int32 OOXMLDeterminant::DetermineVerticalRelativeFrom(UInt16 token) {
  return Map(kVerticalRelative, Token(token), nullptr);
}

// The first source present wins, and presence is what counts, not the value: a number of 0 is
// returned even when text and default_value are given. Empty text counts as absent, so the default
// applies then. The number and the default are returned unchanged, hence both must already be in
// twips.
Int32 OOXMLDeterminant::GetTwipsValue(std::optional<Int32> number, StringRef text, std::optional<Int32> default_value) {
  if (number) return *number;
  if (!text.IsEmpty()) return ParseUniversalMeasure(text, false, 0);
  if (default_value) return *default_value;
  throw OOXMLException("(false)", __LINE__, kSourceFile, "kyv::OOXML::OOXMLDeterminant::GetTwipsValue",
                       "Unexpected twips measure type!", 0);
}

}  // namespace OOXML
}  // namespace kyv

/*
 * Lookup tables that turn numeric codes from the binary document into the names used in the XML
 * output, with two lookup functions on top. Each table function builds its table on first use and
 * hands out a reference to that same object afterwards, so callers may keep the reference and must
 * not expect a copy. A caller passes a table and a code to Find, which reports an unknown code as
 * null, or to NameOrNumber, which falls back to the digits. The names end up in the output as they
 * stand, so changing a spelling here changes the generated XML.
 */
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ValueNames.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {
namespace ValueNames {

// Used through widthTypeName for table, cell and spacing widths. The unit decides how the number
// beside it is read: "dxa" is twentieths of a point, "pct" a percentage measure, while "auto"
// leaves the width to the layout.
const ValueNameTable &WidthTypeNames() {
  static const ValueNameTable table = {
      {0, "nil"}, {1, "auto"}, {2, "pct"}, {3, "dxa"}};
  return table;
}

// Shares its index range, 0 to 16, with ColorIndexHexValues. Index 9 is "darkBlue" here and 00008B
// there, so the two tables have to stay in step.
const ValueNameTable &HighlightColorNames() {
  static const ValueNameTable table = {
      {0, "auto"},         {1, "black"},     {2, "blue"},
      {3, "cyan"},         {4, "green"},     {5, "magenta"},
      {6, "red"},          {7, "yellow"},    {8, "white"},
      {9, "darkBlue"},     {10, "darkCyan"}, {11, "darkGreen"},
      {12, "darkMagenta"}, {13, "darkRed"},  {14, "darkYellow"},
      {15, "darkGray"},    {16, "lightGray"}};
  return table;
}

// The values are RRGGBB: index 2 is 0000FF, pure blue, and index 6 is FF0000, pure red. Index 0
// gives the word "auto" and not six digits, so a caller that parses the result as hex must handle
// that entry first.
const ValueNameTable &ColorIndexHexValues() {
  static const ValueNameTable table = {
      {0, "auto"},    {1, "000000"},  {2, "0000FF"},  {3, "00FFFF"},
      {4, "00FF00"},  {5, "FF00FF"},  {6, "FF0000"},  {7, "FFFF00"},
      {8, "FFFFFF"},  {9, "00008B"},  {10, "008B8B"}, {11, "006400"},
      {12, "8B008B"}, {13, "8B0000"}, {14, "8B8B00"}, {15, "A9A9A9"},
      {16, "D3D3D3"}};
  return table;
}

// These are VML dash styles, written in lower case without separators, unlike the camel-case names
// in most of the other tables. The "short" forms come first, so plain "dot" is 5 and not 2.
const ValueNameTable &DashStyleNames() {
  static const ValueNameTable table = {
      {0, "solid"},        {1, "shortdash"},       {2, "shortdot"},
      {3, "shortdashdot"}, {4, "shortdashdotdot"}, {5, "dot"},
      {6, "dash"},         {7, "longdash"},        {8, "dashdot"},
      {9, "longdashdot"},  {10, "longdashdotdot"}};
  return table;
}

// Code 0 is a real entry, "default", so a field left at zero yields a name and not a digit.
const ValueNameTable &DocGridTypeNames() {
  static const ValueNameTable table = {
      {0, "default"}, {1, "lines"}, {2, "linesAndChars"}, {3, "snapToChars"}};
  return table;
}

// Names what follows a list number. Code 2, "nothing", is an explicit value and differs from an
// unknown code, for which Find returns null.
const ValueNameTable &LevelSuffixNames() {
  static const ValueNameTable table = {
      {0, "tab"}, {1, "space"}, {2, "nothing"}};
  return table;
}

// Code 0 means that numbering runs on; 1 and 2 restart it at each section or each page.
const ValueNameTable &FootnoteRestartNames() {
  static const ValueNameTable table = {
      {0, "continuous"}, {1, "eachSect"}, {2, "eachPage"}};
  return table;
}

// Indexed with two bits by the table mapping, so the four entries cover every value it can pass.
// The order differs from the vertical table: 0 is "text" here but "margin" there.
const ValueNameTable &HorizontalAnchorNames() {
  static const ValueNameTable table = {
      {0, "text"}, {1, "margin"}, {2, "page"}, {3, "none"}};
  return table;
}

// Not interchangeable with the horizontal table: code 2 is "text" here and "page" there. All four
// values of the two-bit field have a name.
const ValueNameTable &VerticalAnchorNames() {
  static const ValueNameTable table = {
      {0, "margin"}, {1, "page"}, {2, "text"}, {3, "none"}};
  return table;
}

// The table and row-independent part of this list is its start: TablePropertiesMapping masks its
// code to two bits and so reaches just the entries 0 to 3. The later ones serve callers that pass
// a wider code.
const ValueNameTable &JustificationNames() {
  static const ValueNameTable table = {
      {0, "left"},          {1, "center"},      {2, "right"},
      {3, "both"},          {4, "distribute"},  {5, "mediumKashida"},
      {6, "numTab"},        {7, "highKashida"}, {8, "lowKashida"},
      {9, "thaiDistribute"}};
  return table;
}

// Has the same names for 0 to 3 as JustificationNames and stops there, so code 4 is unknown here
// although it is "distribute" in the longer table.
const ValueNameTable &LevelJustificationNames() {
  static const ValueNameTable table = {
      {0, "left"}, {1, "center"}, {2, "right"}, {3, "both"}};
  return table;
}

// Counting starts at 1. A field left at zero has no entry: Find returns null for it and
// NameOrNumber gives "0", so a caller that wants portrait as the default has to choose it itself.
const ValueNameTable &PageOrientationNames() {
  static const ValueNameTable table = {{1, "portrait"}, {2, "landscape"}};
  return table;
}

// Here 0 is a valid kind, "continuous", so a zeroed field selects a break that does not start a
// new page.
const ValueNameTable &SectionBreakNames() {
  static const ValueNameTable table = {{0, "continuous"},
                                       {1, "nextColumn"},
                                       {2, "nextPage"},
                                       {3, "evenPage"},
                                       {4, "oddPage"}};
  return table;
}

// Starts at 1, like the page orientations; code 0 has no name.
const ValueNameTable &StyleTypeNames() {
  static const ValueNameTable table = {
      {1, "paragraph"}, {2, "character"}, {3, "table"}, {4, "numbering"}};
  return table;
}

// Only 1 and 2 move the text off the line; 0 names the normal position explicitly.
const ValueNameTable &VerticalPositionNames() {
  static const ValueNameTable table = {
      {0, "baseline"}, {1, "superscript"}, {2, "subscript"}};
  return table;
}

// Code 0 produces the explicit name "none", so a tab without a leader can be written in the same
// way as one that has a leader.
const ValueNameTable &TabLeaderNames() {
  static const ValueNameTable table = {{0, "none"},   {1, "dot"},
                                       {2, "hyphen"}, {3, "underscore"},
                                       {4, "heavy"},  {5, "middleDot"}};
  return table;
}

// The codes run without a gap from 0 to 6; 7 would come out of NameOrNumber as the digit.
const ValueNameTable &TextEffectNames() {
  static const ValueNameTable table = {
      {0, "none"},      {1, "lights"},  {2, "blinkBackground"}, {3, "sparkle"},
      {4, "antsBlack"}, {5, "antsRed"}, {6, "shimmer"}};
  return table;
}

// Code 2 has no entry, so the keys step from 1 to 3 and a cell with text flow 2 gets the text "2".
// The letters give the line direction and the block direction: "tbRl" runs top to bottom with
// lines advancing from right to left.
const ValueNameTable &TextFlowNames() {
  static const ValueNameTable table = {
      {0, "lrTb"}, {1, "tbRl"}, {3, "btLr"}, {4, "lrTbV"}, {5, "tbRlV"}};
  return table;
}

// Code 0 is "auto" and code 3 is "none", so a zeroed field does not mean that wrapping is off.
const ValueNameTable &FrameWrapNames() {
  static const ValueNameTable table = {{0, "auto"},   {1, "notBeside"},
                                       {2, "around"}, {3, "none"},
                                       {4, "tight"},  {5, "through"}};
  return table;
}

// Three of the kinds deal with dates and times: 2 takes a date, while 3 and 4 stand for the
// current date and the current time.
const ValueNameTable &TextFormFieldTypeNames() {
  static const ValueNameTable table = {{0, "regular"},     {1, "number"},
                                       {2, "date"},        {3, "currentDate"},
                                       {4, "currentTime"}, {5, "calculated"}};
  return table;
}

// Codes 5 and 8 carry placeholder names, which keep the keys contiguous from 0 to 19. Because they
// are listed, NameOrNumber returns "notUsed1" for 5 and not the digit, and a null test on Find
// does not filter them out.
const ValueNameTable &UnderlineNames() {
  static const ValueNameTable table = {
      {0, "none"},          {1, "single"},
      {2, "words"},         {3, "double"},
      {4, "dotted"},        {5, "notUsed1"},
      {6, "thick"},         {7, "dash"},
      {8, "notUsed2"},      {9, "dotDash"},
      {10, "dotDotDash"},   {11, "wave"},
      {12, "dottedHeavy"},  {13, "dashedHeavy"},
      {14, "dashDotHeavy"}, {15, "dashDotDotHeavy"},
      {16, "wavyHeavy"},    {17, "dashLong"},
      {18, "wavyDouble"},   {19, "dashLongHeavy"}};
  return table;
}

// Used by the cell mapping for the cell definition and for the later 0xD62C modifier, so both
// spell an alignment alike. The middle position is "center", code 1.
const ValueNameTable &VerticalAlignNames() {
  static const ValueNameTable table = {
      {0, "top"}, {1, "center"}, {2, "bottom"}};
  return table;
}

// Code 0, "none", means that no fitting rule applies.
const ValueNameTable &ZoomTypeNames() {
  static const ValueNameTable table = {
      {0, "none"}, {1, "fullPage"}, {2, "bestFit"}};
  return table;
}

// Position matters, as the names are not grouped by script: the plain "decimal" is 0, while
// "decimalZero" is 22 and "bullet" 23. The keys run without a gap from 0 to 41; any higher code is
// unknown to Find.
const ValueNameTable &NumberFormatNames() {
  static const ValueNameTable table = {{0, "decimal"},
                                       {1, "upperRoman"},
                                       {2, "lowerRoman"},
                                       {3, "upperLetter"},
                                       {4, "lowerLetter"},
                                       {5, "ordinal"},
                                       {6, "cardinalText"},
                                       {7, "ordinalText"},
                                       {8, "hex"},
                                       {9, "chicago"},
                                       {10, "ideographDigital"},
                                       {11, "japaneseCounting"},
                                       {12, "aiueo"},
                                       {13, "iroha"},
                                       {14, "decimalFullWidth"},
                                       {15, "decimalHalfWidth"},
                                       {16, "japaneseLegal"},
                                       {17, "japaneseDigitalTenThousand"},
                                       {18, "decimalEnclosedCircle"},
                                       {19, "decimalFullWidth2"},
                                       {20, "aiueoFullWidth"},
                                       {21, "irohaFullWidth"},
                                       {22, "decimalZero"},
                                       {23, "bullet"},
                                       {24, "ganada"},
                                       {25, "chosung"},
                                       {26, "decimalEnclosedFullstop"},
                                       {27, "decimalEnclosedParen"},
                                       {28, "decimalEnclosedCircleChinese"},
                                       {29, "ideographEnclosedCircle"},
                                       {30, "ideographTraditional"},
                                       {31, "ideographZodiac"},
                                       {32, "ideographZodiacTraditional"},
                                       {33, "taiwaneseCounting"},
                                       {34, "ideographLegalTraditional"},
                                       {35, "taiwaneseCountingThousand"},
                                       {36, "taiwaneseDigital"},
                                       {37, "chineseCounting"},
                                       {38, "chineseLegalSimplified"},
                                       {39, "chineseCountingThousand"},
                                       {40, "Decimal2"},
                                       {41, "koreanDigital"}};
  return table;
}

// Built-in style numbers, with several regular runs: Heading n is n, Index n is 9 + n and TOC n is
// 18 + n, so TOC3 is 21. Other families are split up: "List" is 47 but "List2" is 50, and
// "TableGrid" is 154 while TableGrid1 to TableGrid8 are 126 to 133. After 156 the keys jump to
// 4094 and 4095. Entry 105 has the spelling "TableNormal" that the table mapping compares style
// ids with before writing w:tblStyle.
const ValueNameTable &StyleIdentifiers() {
  static const ValueNameTable table = {{0, "Normal"},
                                       {1, "Heading1"},
                                       {2, "Heading2"},
                                       {3, "Heading3"},
                                       {4, "Heading4"},
                                       {5, "Heading5"},
                                       {6, "Heading6"},
                                       {7, "Heading7"},
                                       {8, "Heading8"},
                                       {9, "Heading9"},
                                       {10, "Index1"},
                                       {11, "Index2"},
                                       {12, "Index3"},
                                       {13, "Index4"},
                                       {14, "Index5"},
                                       {15, "Index6"},
                                       {16, "Index7"},
                                       {17, "Index8"},
                                       {18, "Index9"},
                                       {19, "TOC1"},
                                       {20, "TOC2"},
                                       {21, "TOC3"},
                                       {22, "TOC4"},
                                       {23, "TOC5"},
                                       {24, "TOC6"},
                                       {25, "TOC7"},
                                       {26, "TOC8"},
                                       {27, "TOC9"},
                                       {28, "NormalIndent"},
                                       {29, "FootnoteText"},
                                       {30, "AnnotationText"},
                                       {31, "Header"},
                                       {32, "Footer"},
                                       {33, "IndexHeading"},
                                       {34, "Caption"},
                                       {35, "ToCaption"},
                                       {36, "EnvelopeAddress"},
                                       {37, "EnvelopeReturn"},
                                       {38, "FootnoteReference"},
                                       {39, "AnnotationReference"},
                                       {40, "LineNumber"},
                                       {41, "PageNumber"},
                                       {42, "EndnoteReference"},
                                       {43, "EndnoteText"},
                                       {44, "TableOfAuthoring"},
                                       {45, "Macro"},
                                       {46, "TOAHeading"},
                                       {47, "List"},
                                       {48, "ListBullet"},
                                       {49, "ListNumber"},
                                       {50, "List2"},
                                       {51, "List3"},
                                       {52, "List4"},
                                       {53, "List5"},
                                       {54, "ListBullet2"},
                                       {55, "ListBullet3"},
                                       {56, "ListBullet4"},
                                       {57, "ListBullet5"},
                                       {58, "ListNumber2"},
                                       {59, "ListNumber3"},
                                       {60, "ListNumber4"},
                                       {61, "ListNumber5"},
                                       {62, "Title"},
                                       {63, "Closing"},
                                       {64, "Signature"},
                                       {65, "NormalCharacter"},
                                       {66, "BodyText"},
                                       {67, "BodyTextIndent"},
                                       {68, "ListContinue"},
                                       {69, "ListContinue2"},
                                       {70, "ListContinue3"},
                                       {71, "ListContinue4"},
                                       {72, "ListContinue5"},
                                       {73, "MessageHeader"},
                                       {74, "Subtitle"},
                                       {75, "Salutation"},
                                       {76, "Date"},
                                       {77, "BodyText1I"},
                                       {78, "BodyText1I2"},
                                       {79, "NoteHeading"},
                                       {80, "BodyText2"},
                                       {81, "BodyText3"},
                                       {82, "BodyTextIndent2"},
                                       {83, "BodyTextIndent3"},
                                       {84, "BlockQuote"},
                                       {85, "Hyperlink"},
                                       {86, "FollowedHyperlink"},
                                       {87, "Strong"},
                                       {88, "Emphasis"},
                                       {89, "NavPane"},
                                       {90, "PlainText"},
                                       {91, "AutoSignature"},
                                       {92, "FormTop"},
                                       {93, "FormBottom"},
                                       {94, "HtmlNormal"},
                                       {95, "HtmlAcronym"},
                                       {96, "HtmlAddress"},
                                       {97, "HtmlCite"},
                                       {98, "HtmlCode"},
                                       {99, "HtmlDfn"},
                                       {100, "HtmlKbd"},
                                       {101, "HtmlPre"},
                                       {102, "htmlSamp"},
                                       {103, "HtmlTt"},
                                       {104, "HtmlVar"},
                                       {105, "TableNormal"},
                                       {106, "AnnotationSubject"},
                                       {107, "NormalList"},
                                       {108, "OutlineList1"},
                                       {109, "OutlineList2"},
                                       {110, "OutlineList3"},
                                       {111, "TableSimple"},
                                       {112, "TableSimple2"},
                                       {113, "TableSimple3"},
                                       {114, "TableClassic1"},
                                       {115, "TableClassic2"},
                                       {116, "TableClassic3"},
                                       {117, "TableClassic4"},
                                       {118, "TableColorful1"},
                                       {119, "TableColorful2"},
                                       {120, "TableColorful3"},
                                       {121, "TableColumns1"},
                                       {122, "TableColumns2"},
                                       {123, "TableColumns3"},
                                       {124, "TableColumns4"},
                                       {125, "TableColumns5"},
                                       {126, "TableGrid1"},
                                       {127, "TableGrid2"},
                                       {128, "TableGrid3"},
                                       {129, "TableGrid4"},
                                       {130, "TableGrid5"},
                                       {131, "TableGrid6"},
                                       {132, "TableGrid7"},
                                       {133, "TableGrid8"},
                                       {134, "TableList1"},
                                       {135, "TableList2"},
                                       {136, "TableList3"},
                                       {137, "TableList4"},
                                       {138, "TableList5"},
                                       {139, "TableList6"},
                                       {140, "TableList7"},
                                       {141, "TableList8"},
                                       {142, "Table3DFx1"},
                                       {143, "Table3DFx2"},
                                       {144, "Table3DFx3"},
                                       {145, "TableContemporary"},
                                       {146, "TableElegant"},
                                       {147, "TableProfessional"},
                                       {148, "TableSubtle1"},
                                       {149, "tableSubtle2"},
                                       {150, "TableWeb1"},
                                       {151, "TableWeb2"},
                                       {152, "TableWeb3"},
                                       {153, "Acetate"},
                                       {154, "TableGrid"},
                                       {155, "TableTheme"},
                                       {156, "Max"},
                                       {4094, "User"},
                                       {4095, "Null"}};
  return table;
}

// Lets a caller tell an unknown code from a known one, which NameOrNumber hides. The returned
// pointer belongs to the table and must not be freed.
const char *Find(const ValueNameTable &table, Int32 value) {
  const auto it = table.find(value);
  return it == table.end() ? nullptr : it->second;
}

// Falls back to the decimal digits, so the caller gets some text for any code and needs no error
// path: 2 in VerticalAlignNames gives "bottom", 9 gives "9" and -1 gives "-1". That text need not
// be a name the XML schema knows.
std::string NameOrNumber(const ValueNameTable &table, Int32 value) {
  const char *name = Find(table, value);
  // The null test has to come before the conversion, since building a std::string from a null
  // pointer is undefined.
  return name ? std::string(name) : std::to_string(value);
}

} // namespace ValueNames
} // namespace WordprocessingMLMapping
} // namespace b2xtranslator
} // namespace kyv

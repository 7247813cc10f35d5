#pragma once
#include <cstddef>

#include "Common/Types.h"

namespace kyv {
namespace b2xtranslator {
namespace Tools {

// The tables from Word's small integer codes to the token texts of the
// attributes the mappings write, in ascending code order. Page number
// formats serve sections and list levels alike.
enum class TokenMap {
  Justification,
  ColorName,
  ColorHex,
  TextAnimation,
  Underline,
  TabLeader,
  LineDashStyle,
  TextFlow,
  VerticalAlign,
  WidthUnit,
  VerticalAnchor,
  HorizontalAnchor,
  TextWrapping,
  TextFormFieldType,
  LevelFollow,
  StyleType,
  StyleIdentifier,
  VerticalPosition,
  FontFamily,
  LevelJustification,
  DocGridType,
  PageOrientation,
  PageNumberFormat,
  FootnoteRestart,
  SectionStart,
  FootnotePosition,
  ZoomType,
  LineJoin,
};

struct TokenEntry {
  Int32 code;
  const char* token;
};

struct TokenTable {
  const TokenEntry* entries;
  size_t count;
};

const TokenTable& GetTokenTable(TokenMap map);
// The token of a code, or null when the table has none.
const char* LookupToken(TokenMap map, Int32 code);

}  // namespace Tools
}  // namespace b2xtranslator
}  // namespace kyv

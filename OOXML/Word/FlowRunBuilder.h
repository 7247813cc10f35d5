#pragma once
// Word runs: the reader of run properties (w:rPr into FlowRunProperties),
// the choice of the font slot by the class of a run's first character, and
// the application of a run's properties to a flow text style.
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"
#include "OOXML/Word/FlowRunProperties.h"
#include "OOXML/Base/ThemeFonts.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace Layout {
class iTextStyle;
}
namespace OOXML {

// Font slots by character class.
enum WordCharacterClass : Int32 { eClassAscii = 0, eClassHighAnsi = 1, eClassComplex = 2, eClassEastAsian = 3 };

class FlowRunBuilder {
public:
  // Merges a w:rPr into `props`: what it sets replaces what was there.
  // `theme` resolves the theme font attributes (may be null).
  static void ReadRunProperties(const XML::ParserBranchBase* r_pr, FlowRunProperties& props,
                                const ThemeFontTable* theme);
  // The slot a run's text takes: right-to-left and complex-script runs take
  // the complex-script font, else the first character decides.
  static Int32 CharacterClass(const FlowRunProperties& props, StringRef text);
  // The font name of a class; an empty slot falls back to the ASCII font.
  static const std::string& FontForClass(const FlowRunProperties& props, Int32 character_class);
  // The record's set members onto the style, with the font and language of
  // the text's class.
  static void ApplyToStyle(const FlowRunProperties& props, Layout::iTextStyle& style, StringRef text);
  // The same with the class given, as the font splitter chose it.
  static void ApplyToStyleAs(const FlowRunProperties& props, Layout::iTextStyle& style, Int32 character_class);
  // The ARGB colour of a highlight name token; 0 when it names none.
  static UInt32 HighlightColor(UInt16 token);
};

}  // namespace OOXML
}  // namespace kyv

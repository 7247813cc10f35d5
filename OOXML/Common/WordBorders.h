#pragma once
// Readers of Word borders, border sets, margin sets and shading into the
// records of the table and paragraph routines.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Types.h"
#include "OOXML/FlowStructsWord/WordTableRecords.h"

namespace kyv {
namespace XML {
class ParserBranchBase;
}
namespace OOXML {

struct WordConverterState;
using Warnings = std::vector<std::string>;

// The flow border style of a w:val token; an unknown one is single and warns.
UInt32 WordBorderStyle(UInt16 token, Warnings* warnings);
// Whether a w:val token names an art border (a band of pictures, "apples",
// "triangles" ...): every token of the type that is no line style.
bool IsWordArtBorder(UInt16 token);
// The opaque colour of a Word theme colour token ("accent1", "text1" ...)
// through the state's colour map and theme, with w:themeTint and
// w:themeShade (two hex digits each, empty when absent); none for "none"
// or a token that names no theme colour.
std::optional<UInt32> ResolveWordThemeColor(const WordConverterState& state, UInt16 theme_color,
                                            std::string_view tint, std::string_view shade);
// One border element (a w:CT_Border); absent entries for null. With a
// state, a w:themeColor that resolves wins over w:color.
WordBorderEntry ReadWordBorder(const XML::ParserBranchBase* border, Warnings* warnings,
                               const WordConverterState* state = nullptr);
// w:tcBorders or w:tblBorders into left, right, top, bottom, inside H, inside V.
template <size_t N>
void ReadBorderSet(const XML::ParserBranchBase* set, std::array<WordBorderEntry, N>& out, Warnings* warnings,
                   const WordConverterState* state = nullptr);
// w:tcMar or w:tblCellMar into left, right, top, bottom (twips).
void ReadMarginSet(const XML::ParserBranchBase* set, std::array<WordMarginEntry, 4>& out);
// The ARGB colour of a w:shd: the fill when it is given and not "auto", else
// the pattern colour of a solid pattern, else none. With a state, theme
// colours (w:themeColor, w:themeFill) that resolve win.
std::optional<UInt32> ReadShadingColor(const XML::ParserBranchBase* shd, const WordConverterState* state = nullptr);

}  // namespace OOXML
}  // namespace kyv

#pragma once
// The small CSS subset that inline style attributes of template markup carry:
// lengths, colours, and the declarations that change a text style or the
// marker of a list level. Every failure is a TemplateException whose message
// begins "Template error: ".
#include "Common/StringRef.h"
#include "Common/Types.h"
#include "Layout/FlowDocument/SimpleListStyle.h"

namespace kyv {
namespace Layout {

class iTextStyle;

// The largest font size markup may ask for, in points: far above any page,
// and small enough that the line arithmetic in 1/40 pt cannot overflow.
constexpr double kLargestFontSize = 16384.0;
// A font size from outside input within 0 .. kLargestFontSize (NaN gives 0).
double ClampFontSize(double points);

// Space, tab, line feed, carriage return and form feed.
bool IsCSSSpace(char c);

// A length in points. "em" and "rem" are relative to the font size of
// `em_style` and `rem_style` (0 without one); a bare number takes
// `default_unit`.
double ReadCSSLength(StringRef value, const iTextStyle* em_style, const iTextStyle* rem_style,
                     StringRef default_unit);

// "#rgb", "#rrggbb", rgb(r, g, b), rgba(r, g, b, a) and the CSS colour names
// as an ARGB word; other functional forms and unknown names are opaque black.
UInt32 ReadCSSColor(StringRef color);

// "(r, g, b)" with decimal parts; with `rest` the text after the third
// comma is handed back instead of requiring ")" and nothing after it.
bool ReadCSSArgumentList3(StringRef text, UInt32& r, UInt32& g, UInt32& b, StringRef* rest);
// "(r, g, b, a)" with a decimal alpha.
bool ReadCSSArgumentList4(StringRef text, UInt32& r, UInt32& g, UInt32& b, double& a);

// Applies the declarations of a style attribute: font, decoration and colour
// declarations to `text_style`, "list-style" and "list-style-type" to the
// marker of `list_level`. Either may be null; `root_style` serves "rem".
void ApplyCSS(StringRef declarations, iTextStyle* text_style, iListStyle::iLevel* list_level,
              const iTextStyle* root_style);

}  // namespace Layout
}  // namespace kyv

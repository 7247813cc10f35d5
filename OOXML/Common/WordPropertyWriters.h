#pragma once
// Flow paragraph styles and borders back into WordprocessingML: a style's
// paragraph properties relative to a base style, one border element, and
// the borders of a table. Each writer gives the XML text of what it writes;
// lengths become twips, eighths of a point or points as the attribute asks.
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace Layout {
class iParagraphStyle;
class iTextStyle;
class iBorder;
class SimpleTableStyle;
}  // namespace Layout
namespace OOXML {

// The attributes of one border element (" w:val=... w:sz=..."), with or
// without w:space.
std::string WriteBorder(const Layout::iBorder& line, bool with_space);
// A w:shd for a background colour: solid, or nil when transparent.
std::string WriteShading(UInt32 argb);
// The w:tabs of `style`'s tab stops over `base`'s (those `style` lacks are
// cleared); empty when it has no child.
std::string WriteTabStops(const Layout::iParagraphStyle& style, const Layout::iParagraphStyle& base);
// The w:spacing and the w:ind of the properties `style` sets; empty when
// it sets none of them.
std::string WriteSpacing(const Layout::iParagraphStyle& style);
std::string WriteIndentation(const Layout::iParagraphStyle& style);
// The children of a w:pPr for `style` over `base`; empty when none.
std::string WriteParagraphProperties(const Layout::iParagraphStyle& style, const Layout::iParagraphStyle& base);
// The children of a w:tblBorders for the table style's lines.
// The children of a w:rPr for the text properties in which `run` differs
// from `base`, in the schema's order; empty when none. The horizontal
// scale is written whenever it is not 100 %.
std::string WriteRunPropertyDifferences(const Layout::iTextStyle& run, const Layout::iTextStyle& base);
std::string WriteTableBorders(const Layout::SimpleTableStyle& borders);
std::string ToWordJustification(UInt8 alignment);

}  // namespace OOXML
}  // namespace kyv

#pragma once
// The notice drawn on the one page of a document that only wraps an XFA
// form (catalog /NeedsRendering true): a bold heading, a rule and a wrapped
// paragraph in standard fonts, filling the page's visible box.
#include "Common/Rect.h"
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {

class ElementBuilder;
class ElementWriterImpl;
class Font;

// A standard font (its index in the built-in table, as `FindStandardFont`
// gives it) as a new, unembedded font dictionary of `doc`; WinAnsiEncoding
// except for Symbol and ZapfDingbats.
Font CreateStandardFont(SDF::SDFDoc& doc, Int32 standard_font);

// Writes the notice for the box (0, 0, W, H) of `r`'s size into a writer
// that has begun a new content stream of `doc`: "Attention" in 32-point
// Helvetica-Bold with its baseline 100 below the top, a 2-point black rule
// 25 further down from 72 to W - 72, and the message in 16-point Helvetica
// in the box 72 from the sides and bottom and 175 below the top.
void WriteXFANotice(ElementBuilder& builder, ElementWriterImpl& writer, SDF::SDFDoc& doc, const Rect& r);

// A new form stream of `doc` holding the notice for `r`, with /BBox `r`:
// the normal appearance of the notice stamp.
SDF::Obj* CreateXFANoticeAppearance(SDF::SDFDoc& doc, const Rect& r);

}  // namespace PDF
}  // namespace kyv

#pragma once
// Comparing the rich-text values (XHTML bodies) of two annotation versions:
// texts that differ only in their XML wrapping, namespace declarations,
// empty-element spelling or white space are equal.
#include <string>

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

// The start of a rich-text body as this library writes it: XML declaration
// and an open body tag with the XHTML and XFA namespaces.
extern const char kRichTextPrologue[];

// Equal rich texts; values that are not both strings compare as objects
// (numbers within 0.006). Two absent values are equal.
bool RichTextEqual(SDF::Obj* a, SDF::Obj* b);

// Rewrites "<x ...></x>" as "<x .../>" throughout the text.
void CollapseEmptyElements(std::string& text);

}  // namespace PDF
}  // namespace kyv

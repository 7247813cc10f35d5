#pragma once
// The default style of a free-text annotation recovered from the content of
// its appearance: the most used font and size, the text colour and the
// alignment, as a CSS-like style string.
#include <map>
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

class Annot;
class ElementReaderImpl;

namespace Annots {

// What the text and rectangles of an appearance use, with counts.
struct StyleStatistics {
  std::map<SDF::Obj*, Int32> fonts;
  std::map<double, Int32> sizes;
  std::map<std::string, Int32> text_colours;
  std::map<std::string, Int32> rect_stroke_colours;
  std::map<std::string, Int32> rect_fill_colours;
};

// Counts from the reader's elements (forms entered), sizes scaled by
// `scale`.
void CollectStyleStatistics(ElementReaderImpl& reader, StyleStatistics& stats, double scale);

// "font: <name> <size>pt;color: <colour>" with ";text-align:center" or
// ";text-align:right" for Q 1 and 2; `colour` receives the text colour when
// there is one. False for other annotations, or without a usable appearance.
bool StyleFromAppearance(const Annot& annot, std::string& style, std::string& colour,
                         bool unscaled);

}  // namespace Annots
}  // namespace PDF
}  // namespace kyv

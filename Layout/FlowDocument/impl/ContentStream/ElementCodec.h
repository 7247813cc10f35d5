#pragma once
// Reading and writing the elements whose payload is more than a few
// integers: gradients, text styles, font faces, pictures. Readers expect an
// element already checked against its array (CheckedElementSize).
#include "Common/FlexVector.h"
#include "Layout/FlowDocument/ContentStreamTypes.h"

namespace kyv {
namespace FontSupport {
class FontDescription;
}
namespace Layout {

using ElementVector = FlexVector<uStreamContent>;

class ElementCodec {
public:
  static ArcSegment ReadArc(const uStreamContent* el);
  static Gradient ReadGradient(const uStreamContent* el);
  static TextStyleRecord ReadTextStyle(const uStreamContent* el);
  static void ReadFontFace(const uStreamContent* el, FontSupport::FontDescription& font,
                           TextMetrics& metrics, void*& face);
  static ImageFill ReadImage(const uStreamContent* el);

  // Appends `units` zeroed units and returns the first of them.
  static uStreamContent* Append(ElementVector& v, UInt32 units);
  // Appends a text element of kind `kind` (lead, then the bytes).
  static void AppendText(ElementVector& v, Int32 kind, StringRef text);
  static void AppendGradient(ElementVector& v, Int32 kind, const Gradient& g);
  static void AppendTextStyle(ElementVector& v, const TextStyleRecord& style);
  static void AppendFontFace(ElementVector& v, const FontSupport::FontDescription& font,
                             const TextMetrics& metrics, void* face);
  static void AppendGlyphs(ElementVector& v, const FT::cGlyphPos* glyphs, UInt32 count, bool copy);
  static void AppendImage(ElementVector& v, const ImageFill& image, bool copy);
};

}  // namespace Layout
}  // namespace kyv

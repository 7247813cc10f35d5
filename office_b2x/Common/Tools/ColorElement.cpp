/*
 * Writes one DrawingML colour element, nesting its transforms between the start and end calls on
 * the caller's XML writer.
 */
#include "office_b2x/Common/Tools/ColorElement.h"

#include <cmath>

#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace Tools {

namespace {
const char kDrawingMain[] = "http://schemas.openxmlformats.org/drawingml/2006/main";
}

void WriteColorElement(b2x_XmlWriter& writer, const ColorValue& colour, UInt32 alpha, UInt32 flags,
                       const std::optional<std::string>& shade) {
  writer.WriteStartElement("a", colour.scheme ? "schemeClr" : "srgbClr", kDrawingMain);
  writer.WriteAttribute("val", colour.val);
  if (alpha != 0x10000) {
    writer.WriteStartElement("a", "alpha", kDrawingMain);
    // Rescales 16.16 to thousandths of a percent: 0x8000 becomes 50000, which is half opaque.
    const auto value = static_cast<long long>(std::llround(alpha / 65536.0 * 100000.0));
    writer.WriteAttribute("val", std::to_string(value));
    writer.WriteEndElement();
  }
  if (flags & 2u) {
    writer.WriteStartElement("a", "gamma", kDrawingMain);
    writer.WriteEndElement();
  }
  if (flags & 8u) {
    writer.WriteStartElement("a", "shade", kDrawingMain);
    // The fallback text goes out unchanged when the caller gives no shade.
    writer.WriteAttribute("val", shade ? *shade : std::string("90980"));
    writer.WriteEndElement();
  }
  // Transforms apply in document order, so gamma must precede the shade and its inverse must
  // follow. Flags of 10 write all three.
  if (flags & 2u) {
    writer.WriteStartElement("a", "invGamma", kDrawingMain);
    writer.WriteEndElement();
  }
  writer.WriteEndElement();
}

}  // namespace Tools
}  // namespace b2xtranslator
}  // namespace kyv

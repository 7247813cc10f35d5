/*
 * Turns a shape's shadow options into a DrawingML effect list, written straight to the XML writer.
 * The shadow type picks the branch: types 0 and 2 become an outer shadow, 1 and 5 a preset one,
 * and other values write nothing. The branches share helpers for distance, direction and colour.
 * Attributes must go out before the colour, because the colour is a child element and closes the
 * start tag to further attributes.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShadowMapping.h"

#include <cmath>

#include "office_b2x/Common/OfficeDrawing/ColorResolution.h"
#include "office_b2x/Common/Tools/ColorElement.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeGeometryMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

namespace {

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

void Start(b2x_XmlWriter& w, const char* local) { w.WriteStartElement("a", local, kA); }
void End(b2x_XmlWriter& w) { w.WriteEndElement(); }

Int16 Low(UInt32 v) { return static_cast<Int16>(v & 0xFFFF); }
UInt16 High(UInt32 v) { return static_cast<UInt16>(v >> 16); }

// Reads the low half as signed and ignores the high half except as a sign marker, so the result
// runs opposite to the fixed-point value: 0xFFFF8000 (-0.5) gives 32768 and 0x00008000 (0.5) gives
// -32768.
double Origin(UInt32 v) { return High(v) == 0xFFFF ? -Low(v) : Low(v); }

double ScaleXToX(UInt32 v) {
  const double i = High(v) != 0xFFFF ? -Low(v) : Low(v);
  return 1 - (i + High(v) / 65536.0) / 65536.0;
}

// 0x00008000 gives 1 - 0.5 = 0.5, while 0xFFFF8000 gives -0.5, a shadow flipped vertically.
double ScaleYToY(UInt32 v) {
  const double i = High(v) != 0xFFFF ? -Low(v) : Low(v);
  const double value = i / 65536.0;
  return High(v) != 0xFFFF ? 1 - value : value;
}

}  // namespace

void ShadowMapping::Apply(const OfficeDrawing::ShapeOptions& options) {
  const UInt32 type = OptionValue(options, 0x0200).value_or(0);
  const auto offsetX = OptionValue(options, 0x0205);
  // X alone decides here: with X absent or zero, types 1, 2 and 5 get no distance or direction,
  // whatever Y holds.
  const bool offset = offsetX && *offsetX != 0;
  switch (type) {
    case 0: WriteDefaultShadow(options); return;
    case 1:
      Start(m_writer, "effectLst");
      Start(m_writer, "prstShdw");
      m_writer.WriteAttribute("prst", "shdw13");
      if (offset) WriteDistanceAndDirection(options);
      WriteShadowColor(options);
      End(m_writer);
      End(m_writer);
      return;
    case 2: {
      Start(m_writer, "effectLst");
      Start(m_writer, "outerShdw");
      if (offset) WriteDistanceAndDirection(options);
      if (const auto originX = OptionValue(options, 0x0210)) {
        const double x = Origin(*originX);
        const double y = Origin(OptionValue(options, 0x0211).value_or(0));
        if (x > 0) {
          m_writer.WriteAttribute("algn", y > 0 ? "tl" : "b");
        } else if (y <= 0) {
          // The remaining case, x <= 0 with y > 0, writes no alignment at all.
          m_writer.WriteAttribute("algn", "br");
        }
      } else {
        m_writer.WriteAttribute("algn", "b");
      }
      if (const auto sx = OptionValue(options, 0x0209))
        m_writer.WriteAttribute("sx", FormatNumber(std::floor(ScaleXToX(*sx) * 100000)));
      const auto yToX = OptionValue(options, 0x020A);
      // Only the sign of the skew is used; its size is fixed at about 41 degrees, in 60000ths of a
      // degree.
      if (yToX) m_writer.WriteAttribute("kx", static_cast<Int32>(*yToX) < 0 ? "-2453606" : "2453606");
      if (const auto sy = OptionValue(options, 0x020C)) {
        double v = ScaleYToY(*sy);
        // Zero arises only from 0xFFFF0000, whose low half is empty; a scale of 0 would flatten
        // the shadow to nothing.
        if (v == 0) v = yToX ? -0.5 : -1;
        m_writer.WriteAttribute("sy", FormatNumber(std::floor(v * 100000)));
      } else {
        m_writer.WriteAttribute("sy", "50000");
      }
      WriteShadowColor(options);
      End(m_writer);
      End(m_writer);
      return;
    }
    case 5: {
      Start(m_writer, "effectLst");
      Start(m_writer, "prstShdw");
      m_writer.WriteAttribute("prst", offsetX.value_or(0) == 12700 ? "shdw17" : "shdw18");
      if (offset) WriteDistanceAndDirection(options);
      // An absent colour resolves from 0 here, not from the grey that WriteShadowColor falls back
      // to.
      const auto colour =
          OfficeDrawing::ResolveOfficeArtColor(OptionValue(options, 0x0201).value_or(0), m_environment.colorPage,
                                               &options, false);
      Tools::WriteColorElement(m_writer, {colour.value, colour.isSchemeColor},
                               OptionValue(options, 0x0204).value_or(0x10000), 0, std::nullopt);
      End(m_writer);
      End(m_writer);
      return;
    }
    default: return;
  }
}

void ShadowMapping::WriteDefaultShadow(const OfficeDrawing::ShapeOptions& options) {
  Start(m_writer, "effectLst");
  Start(m_writer, "outerShdw");
  WriteDistanceAndDirection(options);
  m_writer.WriteAttribute("algn", "ctr");
  WriteShadowColor(options);
  End(m_writer);
  End(m_writer);
}

void ShadowMapping::WriteDistanceAndDirection(const OfficeDrawing::ShapeOptions& options) {
  Int64 x = 16;
  Int64 y = 16;
  // The cast to signed keeps negative offsets; division then truncates to whole master units.
  if (const auto v = OptionValue(options, 0x0205)) x = static_cast<Int64>(static_cast<Int32>(*v) / 1587.5);
  if (const auto v = OptionValue(options, 0x0206)) y = static_cast<Int64>(static_cast<Int32>(*v) / 1587.5);
  // Direction snaps to one of four diagonals by sign, zero counting as positive: x = -5, y = 3
  // gives 8100000, or 135 degrees.
  const char* direction = x >= 0 ? (y >= 0 ? "2700000" : "18900000") : (y >= 0 ? "8100000" : "13500000");
  // With both offsets absent, sqrt(512) rounds to 23 units, written as 36512.
  const double d = std::round(std::sqrt(static_cast<double>(x * x + y * y)));
  m_writer.WriteAttribute("dist", std::to_string(static_cast<Int64>(d * 1587.5)));
  m_writer.WriteAttribute("dir", direction);
}

void ShadowMapping::WriteShadowColor(const OfficeDrawing::ShapeOptions& options) {
  Tools::ColorValue colour = Tools::ColorValue::Rgb("808080");
  if (const auto v = OptionValue(options, 0x0201)) {
    const auto resolved = OfficeDrawing::ResolveOfficeArtColor(*v, m_environment.colorPage, &options, false);
    colour = {resolved.value, resolved.isSchemeColor};
  }
  // Opacity is 16.16 fixed point, so the default 0x10000 means fully opaque.
  Tools::WriteColorElement(m_writer, colour, OptionValue(options, 0x0204).value_or(0x10000), 0, std::nullopt);
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

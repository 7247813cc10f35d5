/*
 * Writes the "bodyPr" element of a text body from a shape's options. The shape type decides
 * whether the text is warped as WordArt; otherwise the switches choose between workbook rules and
 * the ordinary frame attributes. Warp, automatic fit and the 3-D scene follow as child elements,
 * so each attribute of "bodyPr" has to be written before them. The overload taking a
 * ShapeTreeMapping finds the shape type and the colour page and passes them on to the one that
 * writes.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextBodyProperties.h"

#include <initializer_list>
#include <utility>

#include <cmath>

#include "office_b2x/Common/OfficeDrawing/BooleanProperties.h"
#include "office_b2x/Common/OfficeDrawing/ColorResolution.h"
#include "office_b2x/Common/Tools/ColorElement.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/RecordLookups.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

namespace {

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

// Ties a shape type to a text warp and its guide values. The guides member is just a view of its
// list, so entries have to be initialised in place, as in the table below.
struct Warp {
  Int32 type;
  const char* preset;
  std::initializer_list<std::pair<const char*, const char*>> guides;
};

const Warp kWarps[] = {
    {136, "textPlain", {{"adj", "val 50000"}}},
    {138, "textTriangle", {{"adj", "val 50000"}}},
    {144, "textArchUp", {{"adj", "val 10800000"}}},
    {152, "textCurveUp", {{"adj", "val 40356"}}},
    {154, "textCascadeUp", {{"adj", "val 44444"}}},
    {156, "textWave1", {{"adj1", "val 13005"}, {"adj2", "val 0"}}},
    {158, "textDoubleWave1", {{"adj1", "val 6500"}, {"adj2", "val 0"}}},
    {159, "textWave4", {{"adj1", "val 13005"}, {"adj2", "val 0"}}},
    {161, "textDeflate", {{"adj", "val 26227"}}},
    {163, "textDeflateBottom", {{"adj", "val 76472"}}},
    {170, "textFadeUp", {{"adj", "val 9991"}}},
    {172, "textSlantUp", {{"adj", "val 55556"}}},
    {175, "textCanDown", {{"adj", "val 33333"}}},
};

}  // namespace

// Picks camera, light direction and light rig independently from the raw operands, where -1 also
// stands for one that is not set. With all four at -1 no camera case matches and the default
// stays, kx gives "b", and the rig stays "legacyHarsh3".
Legacy3DScene LegacyScene(Int64 ox, Int64 oy, Int64 kx, Int64 ky) {
  // The thresholds are those of the stored operands, not of their values
  // read as fixed point: read that way 32768 and 50000 could never match.
  const char* camera = "legacyObliqueRight";
  if (ox == -1 && oy == 0) {
    camera = "legacyObliqueRight";
  } else if (ox == 32768 && oy == -1) {
    camera = "legacyPerspectiveTopLeft";
  } else if (ox == 0 && oy == 0) {
    camera = "legacyPerspectiveFront";
  } else if (ox == -1 && oy == 32768) {
    camera = "legacyPerspectiveBottomRight";
  }
  const char* direction = "t";
  // The order decides ties: with kx and ky both 15536 the result is "t".
  if (kx == 15536) {
    direction = "t";
  } else if (ky == 15536) {
    direction = "r";
  } else if (kx == -1) {
    direction = "b";
  } else if (kx == 0 && ky == 50000) {
    direction = "l";
  }
  const char* rig = "legacyHarsh3";
  // This narrower case must come first, because the next one also accepts ox and oy both 0.
  if (ox == 0 && oy == 0 && kx == 15536 && ky == 15536) {
    rig = "legacyNormal2";
  } else if (ox == 32768 || (ox == 0 && oy == 0)) {
    rig = "legacyNormal3";
  }
  return {camera, direction, rig};
}

// Null for a type outside the table: 136 gives "textPlain", 137 gives null.
const char* WordArtPreset(Int32 shapeType) {
  for (const Warp& candidate : kWarps)
    if (candidate.type == shapeType) return candidate.preset;
  return nullptr;
}

void WriteBodyProperties(ShapeTreeMapping& tree, const OfficeDrawing::Record& textRecord,
                         const OfficeDrawing::ShapeOptions& options, bool skipFrame, bool skip3D) {
  // Stays -1 when the record is no shape container or holds no shape; that matches no warp, so
  // plain body properties are written.
  Int32 type = -1;
  if (auto* container = dynamic_cast<const OfficeDrawing::ShapeContainer*>(&textRecord))
    if (auto shape = PptFileFormat::FindChild<OfficeDrawing::Shape>(*container)) type = static_cast<Int32>(shape->m_instance);
  BodyPropertiesSwitches switches;
  switches.skipFrame = skipFrame;
  switches.skip3D = skip3D;
  switches.eastAsianVertical = tree.EastAsianVertical;
  WriteBodyProperties(tree.Writer(), type, options, tree.Page(), switches);
}

// Of the three attribute sets, a warp takes precedence over the workbook rules, and those apply
// even when skipFrame is set. skipFrame holds back just the ordinary frame attributes.
void WriteBodyProperties(b2x_XmlWriter& w, Int32 shapeType, const OfficeDrawing::ShapeOptions& options,
                         const OfficeDrawing::RegularContainer* colorPage, const BodyPropertiesSwitches& switches) {
  w.WriteStartElement("a", "bodyPr", kA);
  const Warp* warp = nullptr;
  for (const Warp& candidate : kWarps)
    if (candidate.type == shapeType) warp = &candidate;
  const bool skipFrame = switches.skipFrame, skip3D = switches.skip3D;
  if (warp) {
    // Only these two warps look at the vertical text flag. A missing property reads as 0, which
    // leaves the flag clear.
    if (warp->type == 136 || warp->type == 159)
      if (OfficeDrawing::GeometryTextBooleanProperties(OptionValue(options, 0x00FF).value_or(0)).gtextFVertical)
        w.WriteAttribute("vert", "wordArtVert");
    w.WriteAttribute("wrap", "none");
    w.WriteAttribute("fromWordArt", "1");
  } else if (switches.workbookVerticalAlignment) {
    if (switches.workbookVertical) w.WriteAttribute("vert", switches.workbookVertical);
    const std::pair<Int32, const char*> insets[] = {{0x0081, "lIns"}, {0x0082, "tIns"}, {0x0083, "rIns"}, {0x0084, "bIns"}};
    for (const auto& [pid, name] : insets) {
      // The four insets are written here even when not set. The defaults are in EMU, 914400 to the
      // inch: 36576 is 0.04 inch for left and right, 27432 is 0.03 inch for top and bottom.
      const Int32 fallback = pid == 0x0081 || pid == 0x0083 ? 36576 : 27432;
      const auto v = OptionValue(options, pid);
      w.WriteAttribute(name, std::to_string(v ? static_cast<Int32>(*v) : fallback));
    }
    if (const auto wrap = OptionValue(options, 0x0085)) {
      // Other wrap values write no attribute.
      if (*wrap == 0) w.WriteAttribute("wrap", "square");
      if (*wrap == 2) w.WriteAttribute("wrap", "none");
    }
    static const char* const kAnchors[] = {nullptr, "t", "ctr", "b", "just", nullptr, nullptr, "dist"};
    const UInt32 v = *switches.workbookVerticalAlignment;
    // Values 0, 5 and 6 have no name in the table and, like those from 8 up, write no anchor; 2
    // gives "ctr" and 7 gives "dist".
    if (v < 8 && kAnchors[v]) w.WriteAttribute("anchor", kAnchors[v]);
    w.WriteAttribute("vertOverflow", "clip");
    w.WriteAttribute("horzOverflow", "clip");
  } else if (!skipFrame) {
    // An option that is not set compares unequal to 1, so no separate test is needed.
    if (OptionValue(options, 0x0088) == 1u) w.WriteAttribute("vert", switches.eastAsianVertical ? "eaVert" : "vert");
    const std::pair<Int32, const char*> insets[] = {{0x0081, "lIns"}, {0x0082, "tIns"}, {0x0083, "rIns"}, {0x0084, "bIns"}};
    // Insets that are not set are left out here, unlike in the workbook case.
    for (const auto& [pid, name] : insets)
      if (const auto v = OptionValue(options, pid)) w.WriteAttribute(name, std::to_string(static_cast<Int32>(*v)));
    if (const auto wrap = OptionValue(options, 0x0085)) {
      if (*wrap == 0) w.WriteAttribute("wrap", "square");
      if (*wrap == 2) w.WriteAttribute("wrap", "none");
    }
    // The remainder picks the vertical place and 3 or more adds horizontal centring: 5 gives "b"
    // with "anchorCtr". Values from 6 up write nothing.
    if (const auto anchor = OptionValue(options, 0x0087); anchor && *anchor < 6) {
      static const char* const kAnchors[] = {"t", "ctr", "b"};
      w.WriteAttribute("anchor", kAnchors[*anchor % 3]);
      if (*anchor >= 3) w.WriteAttribute("anchorCtr", "1");
    }
  }
  if (warp) {
    w.WriteStartElement("a", "prstTxWarp", kA);
    w.WriteAttribute("prst", warp->preset);
    w.WriteStartElement("a", "avLst", kA);
    for (const auto& [name, formula] : warp->guides) {
      w.WriteStartElement("a", "gd", kA);
      w.WriteAttribute("name", name);
      w.WriteAttribute("fmla", formula);
      w.WriteEndElement();
    }
    w.WriteEndElement();
    w.WriteEndElement();
  }
  // Both bits must be set: the fit flag counts only when its use flag says that it was given.
  const OfficeDrawing::TextBooleanProperties text(OptionValue(options, OfficeDrawing::TextBooleanProperties::kPropertyId).value_or(0));
  if (text.fUsefFitShapeToText && text.fFitShapeToText) {
    w.WriteStartElement("a", "spAutoFit", kA);
    w.WriteEndElement();
  }
  const bool threeD = !skip3D && [&] {
    const OfficeDrawing::ThreeDObjectProperties flags(OptionValue(options, 0x02BF).value_or(0));
    return flags.f3D && flags.fUsef3D;
  }();
  if (threeD) {
    // Going through Int32 keeps the sign, so a stored 0xFFFFFFFF gives -1, the same as a missing
    // operand.
    auto operand = [&](Int32 pid) -> Int64 {
      const auto v = OptionValue(options, pid);
      return v ? static_cast<Int64>(static_cast<Int32>(*v)) : -1;
    };
    const Legacy3DScene scene = LegacyScene(operand(0x02CE), operand(0x02CF), operand(0x02D3), operand(0x02D4));
    // Brings a negative angle into the positive turn: a stored 20, negated, is -20 and becomes
    // 340. One turn is added at most.
    auto angle = [&](Int32 pid, bool negate) {
      double a = Tools::FixedPointNumber(OptionValue(options, pid).value_or(0)).ToDouble();
      if (negate) a = -a;
      if (a < 0) a += 360;
      return a;
    };
    const double x = angle(0x02C1, true);
    const double y = angle(0x02C0, false);
    w.WriteStartElement("a", "scene3d", kA);
    w.WriteStartElement("a", "camera", kA);
    w.WriteAttribute("prst", scene.camera);
    const OfficeDrawing::ThreeDStyleProperties style(OptionValue(options, 0x02FF).value_or(0));
    // The rotation is written only when it is marked as constrained and at least one angle differs
    // from 0.
    if (style.fc3DConstrainRotation && style.fUsefc3DConstrainRotation && (x != 0 || y != 0)) {
      w.WriteStartElement("a", "rot", kA);
      // DrawingML counts angles in 60000ths of a degree, so 340 degrees become 20400000.
      w.WriteAttribute("lat", std::to_string(static_cast<Int64>(std::floor(x * 60000))));
      w.WriteAttribute("lon", std::to_string(static_cast<Int64>(std::floor(y * 60000))));
      w.WriteAttribute("rev", "0");
      w.WriteEndElement();
    }
    // Closes the camera, since the light rig is its sibling within the scene.
    w.WriteEndElement();
    w.WriteStartElement("a", "lightRig", kA);
    w.WriteAttribute("rig", scene.rig);
    w.WriteAttribute("dir", scene.direction);
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteStartElement("a", "sp3d", kA);
    // The stored depth is widened before 27000 is taken off, so the subtraction cannot overflow. A
    // stored 484200 gives 457200, the same figure that is written when the property is missing.
    const auto extrude = OptionValue(options, 0x0285);
    w.WriteAttribute("extrusionH", extrude ? std::to_string(static_cast<Int64>(static_cast<Int32>(*extrude)) - 27000)
                                           : std::string("457200"));
    w.WriteAttribute("prstMaterial", "legacyMatte");
    if (const auto colour = OptionValue(options, 0x0287)) {
      // The colour may depend on the page and on the shape's other options, so both go into the
      // lookup. A scheme colour keeps its flag for the colour writer.
      const auto resolved = OfficeDrawing::ResolveOfficeArtColor(*colour, colorPage, &options, false);
      w.WriteStartElement("a", "extrusionClr", kA);
      Tools::WriteColorElement(w, {resolved.value, resolved.isSchemeColor}, 0x10000, 0, std::nullopt);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

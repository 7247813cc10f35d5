#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextBodyProperties.h"

#include <initializer_list>
#include <utility>

#include "office_b2x/Common/OfficeDrawing/BooleanProperties.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/RecordLookups.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

namespace {

const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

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

void WriteBodyProperties(ShapeTreeMapping& tree, const OfficeDrawing::Record& textRecord,
                         const OfficeDrawing::ShapeOptions& options, bool skipFrame) {
  b2x_XmlWriter& w = tree.Writer();
  w.WriteStartElement("a", "bodyPr", kA);
  const Warp* warp = nullptr;
  if (auto* container = dynamic_cast<const OfficeDrawing::ShapeContainer*>(&textRecord))
    if (auto shape = PptFileFormat::FindChild<OfficeDrawing::Shape>(*container))
      for (const Warp& candidate : kWarps)
        if (candidate.type == static_cast<Int32>(shape->m_instance)) warp = &candidate;
  if (warp) {
    if (warp->type == 136 || warp->type == 159)
      if (OfficeDrawing::GeometryTextBooleanProperties(OptionValue(options, 0x00FF).value_or(0)).gtextFVertical)
        w.WriteAttribute("vert", "wordArtVert");
    w.WriteAttribute("wrap", "none");
    w.WriteAttribute("fromWordArt", "1");
  } else if (!skipFrame) {
    if (OptionValue(options, 0x0088) == 1u) w.WriteAttribute("vert", tree.EastAsianVertical ? "eaVert" : "vert");
    const std::pair<Int32, const char*> insets[] = {{0x0081, "lIns"}, {0x0082, "tIns"}, {0x0083, "rIns"}, {0x0084, "bIns"}};
    for (const auto& [pid, name] : insets)
      if (const auto v = OptionValue(options, pid)) w.WriteAttribute(name, std::to_string(static_cast<Int32>(*v)));
    if (const auto wrap = OptionValue(options, 0x0085)) {
      if (*wrap == 0) w.WriteAttribute("wrap", "square");
      if (*wrap == 2) w.WriteAttribute("wrap", "none");
    }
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
  const OfficeDrawing::TextBooleanProperties text(OptionValue(options, OfficeDrawing::TextBooleanProperties::kPropertyId).value_or(0));
  if (text.fUsefFitShapeToText && text.fFitShapeToText) {
    w.WriteStartElement("a", "spAutoFit", kA);
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

/*
 * Writes one picture shape as a p:pic element with its non-visual properties, blip fill and shape
 * properties, in the order the schema asks for. The image is resolved before the first element is
 * started, so a false result leaves the XML untouched. Relationship ids are shared through
 * m_imagesByBlip, so shapes that use the same blip store entry point to one image part.
 * m_currentOptions must hold this shape's options before the call.
 */
#include <cmath>

#include "office_b2x/Common/OfficeDrawing/BooleanProperties.h"
#include "office_b2x/Common/OfficeDrawing/ColorResolution.h"
#include "office_b2x/Common/Tools/ColorElement.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/FillMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/LineMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/MappingXml.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeGeometryMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

using namespace xml;

bool ShapeTreeMapping::WritePicture(const OfficeDrawing::ShapeContainer& container) {
  auto shape = FindChild<OfficeDrawing::Shape>(container);
  const OfficeDrawing::ShapeOptions& opts = *m_currentOptions;
  if (!shape) return false;
  if (const auto flags = OptionValue(opts, 0x03BF)) {
    const OfficeDrawing::GroupShapeBooleanProperties group(*flags);
    // The hidden flag counts only together with its companion fUsefHidden, which says that it was
    // set at all.
    if (group.fUsefHidden && group.fHidden) return false;
  }
  const auto* pib = opts.FindOption(0x0104);
  if (!pib) return false;

  // One image part per blip store entry and page; a blip carried by the
  // property itself gets its own.
  std::string relationship;
  // For a complex property op is the length of the attached data, not a store entry, so looking it
  // up could return another picture's image.
  const auto written = pib->fComplex ? m_imagesByBlip.end() : m_imagesByBlip.find(pib->op);
  if (written != m_imagesByBlip.end()) {
    relationship = written->second;
  } else {
    const auto blip = FillMapping::FindBlip(*pib, m_environment);
    if (!blip) return false;
    Int32 type = 0;
    const auto bytes = FillMapping::BlipBytes(*blip, type);
    if (!bytes.empty()) relationship = m_environment.addImage(bytes, type);
    // An empty id is kept too: later pictures of an entry without bytes find it here and are left
    // out in the same way.
    if (!pib->fComplex) m_imagesByBlip[pib->op] = relationship;
  }
  // A picture without an image of its own shows nothing; it is left out
  // rather than written with a link to no part.
  if (relationship.empty()) return false;

  StartP(m_writer, "pic");
  StartP(m_writer, "nvPicPr");
  WriteNonVisualProperties(shape->m_spid, "");
  StartP(m_writer, "cNvPicPr");
  StartA(m_writer, "picLocks");
  m_writer.WriteAttribute("noChangeAspect", "1");
  m_writer.WriteAttribute("noChangeArrowheads", "1");
  End(m_writer);
  End(m_writer);
  StartP(m_writer, "nvPr");
  std::shared_ptr<OEPlaceHolderAtom> placeholder;
  Int32 externalObject = 0;
  // Must run while nvPr is open, since it writes the p:ph element there. It also queues the
  // shape's animation.
  MapClientData(FindChild<OfficeDrawing::ClientData>(container).get(), container, placeholder, externalObject, false);
  End(m_writer);
  End(m_writer);

  StartP(m_writer, "blipFill");
  StartA(m_writer, "blip");
  m_writer.WriteAttribute("r", "embed", kR, relationship);
  // Both sides get the same colour and differ just in the third argument, 0x10000 against 0; a
  // changed colour has to reach both.
  if (const auto recolour = OptionValue(opts, 0x0107)) {
    const auto colour = OfficeDrawing::ResolveOfficeArtColor(*recolour, m_page, &opts, false);
    const Tools::ColorValue value{colour.value, colour.isSchemeColor};
    StartA(m_writer, "clrChange");
    StartA(m_writer, "clrFrom");
    Tools::WriteColorElement(m_writer, value, 0x10000, 0, std::nullopt);
    End(m_writer);
    StartA(m_writer, "clrTo");
    Tools::WriteColorElement(m_writer, value, 0, 0, std::nullopt);
    End(m_writer);
    End(m_writer);
  }
  const auto brightness = OptionValue(opts, 0x0109);
  if (brightness || HasOption(opts, 0x0108)) {
    StartA(m_writer, "lum");
    if (brightness) {
      // One stored value is taken as zero brightness; others are signed, with 32768 as the full
      // range: 16384 gives 50000, which is 50 percent.
      const Int32 v = *brightness == 0x0FFF8000u ? 0 : static_cast<Int32>(*brightness);
      m_writer.WriteAttribute("bright", FormatNumber(std::floor(v / 32768.0 * 100000)));
    }
    End(m_writer);
  }
  End(m_writer);
  StartA(m_writer, "srcRect");
  // Crops are signed fractions of 65536, written in thousandths of a percent: 16384 gives 25000.
  // The signed cast keeps a negative crop negative.
  for (const auto& [pid, name] : {std::pair<Int32, const char*>{0x0102, "l"}, {0x0100, "t"}, {0x0103, "r"}, {0x0101, "b"}})
    if (const auto crop = OptionValue(opts, pid))
      m_writer.WriteAttribute(name, std::to_string(static_cast<Int64>(std::floor(static_cast<Int32>(*crop) / 65536.0 * 100000))));
  End(m_writer);
  StartA(m_writer, "stretch");
  StartA(m_writer, "fillRect");
  End(m_writer);
  End(m_writer);
  End(m_writer);

  StartP(m_writer, "spPr");
  double rotation = 0;
  if (const auto r = OptionValue(opts, 0x0004)) rotation = Tools::FixedPointNumber(*r).ToDouble();
  auto ca = FindChild<OfficeDrawing::ClientAnchor>(container);
  auto cha = FindChild<OfficeDrawing::ChildAnchor>(container);
  // A client anchor takes precedence; if its edges are reversed no xfrm is written and the child
  // anchor is not tried.
  if (ca) {
    if (ca->Right() >= ca->Left() && ca->Bottom() >= ca->Top()) {
      StartA(m_writer, "xfrm");
      // The schema counts angles in 60000ths of a degree, so 90 becomes 5400000.
      if (rotation != 0) m_writer.WriteAttribute("rot", std::to_string(static_cast<Int64>(rotation * 60000)));
      WriteOffsetAndExtent(ca->Left(), ca->Top(), ca->Right(), ca->Bottom(), 0, false, true);
      End(m_writer);
    }
  } else if (cha && cha->m_right >= cha->m_left && cha->m_bottom > cha->m_top) {
    // A picture in a group turns and flips as the group's shapes do.
    WriteChildTransform(container, shape.get(), *cha, OfficeDrawing::Rect32{});
  }
  StartA(m_writer, "prstGeom");
  m_writer.WriteAttribute("prst", "rect");
  StartA(m_writer, "avLst");
  End(m_writer);
  End(m_writer);
  // Without a page the shape gets no fill, and an outline appears just when the line style
  // booleans are stored.
  if (m_page) {
    WriteShapeProperties(m_writer, m_environment, opts, static_cast<Int32>(shape->m_instance), true);
  } else {
    StartA(m_writer, "noFill");
    End(m_writer);
    if (HasOption(opts, OfficeDrawing::LineStyleBooleans::kPropertyId)) {
      StartA(m_writer, "ln");
      if (const auto width = OptionValue(opts, 0x01CB)) m_writer.WriteAttribute("w", std::to_string(*width));
      WriteLineColor(m_writer, m_environment, opts);
      End(m_writer);
    }
  }
  End(m_writer);
  End(m_writer);
  return true;
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

/*
 * Turns one shape container into a picture, a connector or a plain shape, together with its
 * geometry, formatting and text. ApplyShape collects the container's child records, decides
 * between these forms and writes the elements in nesting order. It then passes the children to
 * ApplyRecord, which handles a text box if there is one; otherwise WriteDefaultTextBody supplies a
 * body, with its text taken from the property table. m_currentOptions carries that table between
 * the steps, so it has to point at the current shape before text is written.
 */
#include <cmath>

#include "StructuredStorage/Common/b2x_exception.h"
#include "office_b2x/Common/OfficeDrawing/BooleanProperties.h"
#include "office_b2x/Common/OfficeDrawing/ColorResolution.h"
#include "office_b2x/Common/Tools/ColorElement.h"
#include "office_b2x/Common/Tools/Utils.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/FillMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/LineMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/MappingXml.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShadowMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeGeometryMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/ShapeTreeMapping.h"
#include "office_b2x/PresentationProcessing/PresentationMLMapping/TextBodyProperties.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

using namespace PptFileFormat;

namespace {

using namespace xml;

std::string Utf16Property(const OfficeDrawing::ShapeOptions::PropertyEntry& entry) {
  return UString(Tools::Utils::DecodeBytes(entry.opComplex, 0)).ConvertToUtf8();
}

// A container is in a nested group when its group lies in another group.
bool InNestedGroup(const Record& record) {
  auto* group = FindAncestor<OfficeDrawing::GroupContainer>(record);
  return group && FindAncestor<OfficeDrawing::GroupContainer>(*group);
}

}  // namespace

void ShapeTreeMapping::ApplyShape(const OfficeDrawing::ShapeContainer& container, const std::u16string& footerText,
                                  const std::u16string& headerText, const std::u16string& dateText) {
  DepthGuard guard(m_depth);
  // ApplyRecord passes empty strings, so a shape reached through the tree walk clears the texts
  // left by an earlier one.
  FooterText = footerText;
  HeaderText = headerText;
  DateText = dateText;
  auto clientData = FindChild<OfficeDrawing::ClientData>(container);
  auto shape = FindChild<OfficeDrawing::Shape>(container);
  // A container without its shape record names no shape to write.
  if (!shape) return;
  auto options = FindChild<OfficeDrawing::ShapeOptions>(container);
  // Not null from here on: a container without a property table uses the empty member table, so
  // the lookups need no check. The raw pointer relies on the container keeping its record alive.
  m_currentOptions = options ? options.get() : &m_emptyOptions;
  const OfficeDrawing::ShapeOptions& opts = *m_currentOptions;

  if (HasOption(opts, 0x0104)) {
    // Pictures, and OLE objects shown by their picture; an embedded chart
    // without one keeps its storage in a frame of its own.
    if (shape->m_fOleShape) {
      std::shared_ptr<OEPlaceHolderAtom> placeholder;
      Int32 objectId = -1;
      MapClientData(clientData.get(), container, placeholder, objectId, true);
      const auto found = m_document.OleObjectsById.find(static_cast<UInt32>(objectId));
      const auto object = found != m_document.OleObjectsById.end() ? found->second : nullptr;
      auto menuName = object ? FindChild<CStringAtom>(*object) : nullptr;
      m_currentOptions = options ? options.get() : &m_emptyOptions;
      if (menuName && menuName->Text == "Chart") {
        // The frame is written only when WritePicture reports failure. Objects with another menu
        // name reach the call below, whose result is not used.
        if (!WritePicture(container)) WriteOleFrame(container, object);
        return;
      }
    }
    WritePicture(container);
    return;
  }

  std::shared_ptr<OfficeDrawing::SolverContainer> solver;
  if (shape->m_fConnector)
    if (auto* drawing = FindAncestor<OfficeDrawing::DrawingContainer>(container))
      solver = FindChild<OfficeDrawing::SolverContainer>(*drawing);
  // The connector flag alone is not enough. Without a solver container in the drawing the shape is
  // written as a plain sp, and WriteDefaultTextBody then gives it no text body.
  const bool connector = solver != nullptr;

  std::shared_ptr<OEPlaceHolderAtom> placeholder;
  Int32 externalObject = 0;
  if (connector) {
    std::string startId, endId, startIndex = "0", endIndex = "0";
    for (const auto& rule : CollectChildren<OfficeDrawing::FConnectorRule>(*solver)) {
      // Rules name their connector in m_spidC. If several match, the last one wins, since each
      // overwrites the strings.
      if (static_cast<Int32>(rule->m_spidC) != shape->m_spid) continue;
      // IdentifierFor hands out a number even when the joined shape has not been written yet; that
      // shape later gets the same number, so the link holds in either order.
      startId = std::to_string(IdentifierFor(static_cast<Int32>(rule->m_spidA)));
      endId = std::to_string(IdentifierFor(static_cast<Int32>(rule->m_spidB)));
      startIndex = std::to_string(rule->m_cptiA);
      endIndex = std::to_string(rule->m_cptiB);
    }
    StartP(m_writer, "cxnSp");
    StartP(m_writer, "nvCxnSpPr");
    WriteNonVisualProperties(shape->m_spid, "");
    StartP(m_writer, "cNvCxnSpPr");
    // A connector end must name a shape; an unconnected end has no element.
    if (!startId.empty()) {
      StartA(m_writer, "stCxn");
      m_writer.WriteAttribute("id", startId);
      m_writer.WriteAttribute("idx", startIndex);
      End(m_writer);
    }
    if (!endId.empty()) {
      StartA(m_writer, "endCxn");
      m_writer.WriteAttribute("id", endId);
      m_writer.WriteAttribute("idx", endIndex);
      End(m_writer);
    }
    End(m_writer);
  } else {
    StartP(m_writer, "sp");
    // Attributes must be written before the first child element opens, hence the test at this
    // point.
    if (OptionValue(opts, 0x0180).value_or(0) == 9) m_writer.WriteAttribute("useBgFill", "1");
    StartP(m_writer, "nvSpPr");
    WriteNonVisualProperties(shape->m_spid, "");
    StartP(m_writer, "cNvSpPr");
    End(m_writer);
  }
  StartP(m_writer, "nvPr");
  MapClientData(clientData.get(), container, placeholder, externalObject, false);
  // Has to follow MapClientData, which supplies the placeholder. The type name stays set while the
  // text is written and is cleared at the end, so it does not carry over to the next shape.
  m_currentPlaceholderType = placeholder ? PlaceholderTypeName(placeholder->placementId) : std::string();
  End(m_writer);
  End(m_writer);

  StartP(m_writer, "spPr");
  auto ca = FindChild<OfficeDrawing::ClientAnchor>(container);
  auto cha = FindChild<OfficeDrawing::ChildAnchor>(container);
  // Equal edges pass, so a flat line keeps its transform; an inverted box is refused. The client
  // anchor is tried first, and with neither anchor usable no xfrm is written.
  if (ca && ca->Right() >= ca->Left() && ca->Bottom() >= ca->Top()) {
    StartA(m_writer, "xfrm");
    bool swap = false;
    Int64 shift = 0;
    // Adds attributes to the open xfrm, so it has to precede the off and ext children; it also
    // sets the swap and shift they need.
    WriteRotationAndFlips(shape.get(), &opts, ca->Left(), ca->Top(), ca->Right(), ca->Bottom(), swap, shift);
    // Outside nested groups the client anchor is converted to EMU; inside one the numbers keep
    // their stored units.
    WriteOffsetAndExtent(ca->Left(), ca->Top(), ca->Right(), ca->Bottom(), shift, swap, !InNestedGroup(container));
    End(m_writer);
  } else if (cha && cha->m_right >= cha->m_left && cha->m_bottom >= cha->m_top) {
    WriteChildTransform(container, shape.get(), *cha, OfficeDrawing::Rect32{});
  }
  const Int32 type = static_cast<Int32>(shape->m_instance);
  // Type 0, or a table with its own path segments, takes the custom route; missing vertices still
  // give a rectangle there.
  if (type != 0 && !HasOption(opts, 0x0146)) {
    WritePresetGeometry(m_writer, type, opts);
  } else {
    WriteCustomGeometry(m_writer, opts);
  }
  if (m_page) WriteShapeProperties(m_writer, m_environment, opts, type, placeholder != nullptr);
  End(m_writer);

  bool hadText = false;
  for (const auto& child : container.m_children) {
    if (dynamic_cast<const OfficeDrawing::ClientTextbox*>(child.get())) {
      // The text is written with this shape's properties current.
      m_currentOptions = options ? options.get() : &m_emptyOptions;
      hadText = true;
    }
    ApplyRecord(*child);
  }
  if (!connector && !hadText) WriteDefaultTextBody(container, shape.get());
  m_currentPlaceholderType.clear();
  End(m_writer);
}

void ShapeTreeMapping::WriteDefaultTextBody(const OfficeDrawing::ShapeContainer& container,
                                            const OfficeDrawing::Shape* shape) {
  // Connectors as plain shapes keep no text body of their own.
  if (shape && shape->m_fConnector) return;
  // Reads the member, not the container, so ApplyShape must have set it for this shape first.
  const OfficeDrawing::ShapeOptions& opts = *m_currentOptions;
  StartP(m_writer, "txBody");
  WriteBodyProperties(*this, container, opts, false, false);
  StartA(m_writer, "lstStyle");
  End(m_writer);
  StartA(m_writer, "p");
  StartA(m_writer, "pPr");
  m_writer.WriteAttribute("algn", "ctr");
  m_writer.WriteAttribute("fontAlgn", "auto");
  End(m_writer);
  if (const auto* text = opts.FindOption(0x00C0)) {
    std::string value = Utf16Property(*text);
    // Byte-wise replacement works on UTF-8, because the bytes of a longer sequence are never below
    // 0x80.
    for (char& c : value)
      if (c == '\v') c = '\r';
    StartA(m_writer, "r");
    // Without a font name the run gets no rPr, and the size, outline, fill and shadow properties
    // are left unread.
    if (const auto* font = opts.FindOption(0x00C5)) {
      StartA(m_writer, "rPr");
      m_writer.WriteAttribute("lang", "en-US");
      const auto size = OptionValue(opts, 0x00C3);
      m_writer.WriteAttribute("sz", size ? std::to_string(static_cast<Int32>(*size) / 256) : "3600");
      if (const auto flags = OptionValue(opts, 0x00FF)) {
        const OfficeDrawing::GeometryTextBooleanProperties g(*flags);
        if (g.fUsegtextFKern && g.gtextFKern) m_writer.WriteAttribute("kern", "10");
        if (g.fUsegtextFItalic && g.gtextFItalic) m_writer.WriteAttribute("i", "1");
      }
      if (const auto lineFlags = OptionValue(opts, OfficeDrawing::LineStyleBooleans::kPropertyId)) {
        const OfficeDrawing::LineStyleBooleans line(*lineFlags);
        if (line.fUsefLine && line.fLine) {
          StartA(m_writer, "ln");
          // Widths are in EMU, 12700 to the point: 0.75 pt by default, 1 pt for bold text, and a
          // stored width overrides both.
          std::string width = "9525";
          if (const auto w = OptionValue(opts, 0x01CB)) {
            width = std::to_string(*w);
          } else if (const auto g = OptionValue(opts, 0x00FF);
                     g && OfficeDrawing::GeometryTextBooleanProperties(*g).gtextFBold) {
            width = "12700";
          }
          m_writer.WriteAttribute("w", width);
          Tools::ColorValue colour = Tools::ColorValue::Rgb("000000");
          if (const auto c = OptionValue(opts, 0x01C0)) {
            const auto r = OfficeDrawing::ResolveOfficeArtColor(*c, m_page, &opts, false);
            colour = {r.value, r.isSchemeColor};
          }
          const auto threeD = OptionValue(opts, OfficeDrawing::ThreeDObjectProperties::kPropertyId);
          const OfficeDrawing::ThreeDObjectProperties solid(threeD.value_or(0));
          if (!(threeD && solid.f3D && solid.fUsef3D)) {
            StartA(m_writer, "solidFill");
            Tools::WriteColorElement(m_writer, colour, OptionValue(opts, 0x01C1).value_or(0x10000), 0, std::nullopt);
            End(m_writer);
          }
          End(m_writer);
        }
      }
      // The schema fixes the order inside rPr: outline, fill, effects, then the font.
      if (const auto fillFlags = OptionValue(opts, OfficeDrawing::FillStyleBooleanProperties::kPropertyId)) {
        const OfficeDrawing::FillStyleBooleanProperties fill(*fillFlags);
        if (fill.fUsefFilled && fill.fFilled) FillMapping(m_writer, m_environment).Apply(opts);
      }
      if (const auto shadowFlags = OptionValue(opts, OfficeDrawing::ShadowStyleBooleanProperties::kPropertyId)) {
        const OfficeDrawing::ShadowStyleBooleanProperties shadow(*shadowFlags);
        if (shadow.fUsefShadow && shadow.fShadow) ShadowMapping(m_writer, m_environment).Apply(opts);
      }
      StartA(m_writer, "latin");
      m_writer.WriteAttribute("typeface", Utf16Property(*font));
      End(m_writer);
      End(m_writer);
    }
    StartA(m_writer, "t");
    m_writer.WriteString(value);
    End(m_writer);
    End(m_writer);
  }
  StartA(m_writer, "endParaRPr");
  End(m_writer);
  End(m_writer);
  End(m_writer);
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

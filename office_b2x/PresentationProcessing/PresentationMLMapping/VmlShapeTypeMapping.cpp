/*
 * Writes one preset shape as a VML shape type element into an open XML writer and builds the id by
 * which shapes refer to it. The writer puts an attribute on the element opened last, so each
 * element's own attributes come before its children and each start is paired with an end. Parts of
 * the preset whose string or list is empty are left out.
 */
#include "office_b2x/PresentationProcessing/PresentationMLMapping/VmlShapeTypeMapping.h"

#include <utility>

#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeType.h"
#include "office_b2x/TovalisGlue/b2x_xml.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

namespace {
const std::string kV = "urn:schemas-microsoft-com:vml";
const std::string kO = "urn:schemas-microsoft-com:office:office";
}  // namespace

// Type code 202 gives "_x0000_t202". The definition's own id attribute is built here too, so a
// reference made with this function matches it.
std::string ShapeTypeIdText(Int32 typeCode) { return "_x0000_t" + std::to_string(typeCode); }
std::string Int32Text(Int32 value) { return std::to_string(value); }
std::string UInt32Text(UInt32 value) { return std::to_string(value); }

void WriteVmlShapeType(b2x_XmlWriter& w, const OfficeDrawing::Shapetypes::ShapeType& type) {
  if (type.GetTypeCode() == 3) return;
  w.WriteStartElement("v", "shapetype", kV);
  w.WriteAttribute("id", ShapeTypeIdText(type.GetTypeCode()));
  w.WriteAttribute("coordsize", "21600,21600");
  w.WriteAttribute("o", "spt", kO, Int32Text(type.GetTypeCode()));
  if (!type.m_adjustment_values.empty()) w.WriteAttribute("adj", type.m_adjustment_values);
  if (!type.m_path.empty()) w.WriteAttribute("path", type.m_path);
  w.WriteAttribute("o", "preferrelative", kO, "t");
  // VML fills and strokes a shape unless told otherwise, so just the negative case is written.
  if (!type.m_filled) w.WriteAttribute("filled", "f");
  if (!type.m_stroked) w.WriteAttribute("stroked", "f");
  w.WriteStartElement("v", "stroke", kV);
  w.WriteAttribute("joinstyle", Int32Text(type.m_join_style));
  w.WriteEndElement();
  if (!type.m_formulas.empty()) {
    w.WriteStartElement("v", "formulas", kV);
    // The list order must be kept: VML formulas refer to the results of others by position, so
    // dropping or moving one would shift the references.
    for (const std::string& f : type.m_formulas) {
      w.WriteStartElement("v", "f", kV);
      w.WriteAttribute("eqn", f);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteStartElement("v", "path", kV);
  if (type.m_concentric_fill) w.WriteAttribute("gradientshapeok", "t");
  if (!type.m_limo.empty()) w.WriteAttribute("limo", type.m_limo);
  // Explicit connection points win over a named connector type; "custom" tells the reader to take
  // them from connectlocs.
  if (!type.m_connector_locations.empty()) {
    w.WriteAttribute("o", "connecttype", kO, "custom");
    w.WriteAttribute("o", "connectlocs", kO, type.m_connector_locations);
  } else if (!type.m_connector_type.empty()) {
    w.WriteAttribute("o", "connecttype", kO, type.m_connector_type);
  }
  if (!type.m_textbox_rectangle.empty()) w.WriteAttribute("textboxrect", type.m_textbox_rectangle);
  if (!type.m_connector_angles.empty()) w.WriteAttribute("o", "connectangles", kO, type.m_connector_angles);
  w.WriteAttribute("o", "extrusionok", kO, "f");
  w.WriteEndElement();
  w.WriteStartElement("o", "lock", kO);
  w.WriteAttribute("v", "ext", kV, "edit");
  w.WriteAttribute("aspectratio", "f");
  w.WriteEndElement();
  if (!type.m_handles.empty()) {
    w.WriteStartElement("v", "handles", kV);
    for (const auto& h : type.m_handles) {
      w.WriteStartElement("v", "h", kV);
      // The first pair spells out its type so that the list's element type can be deduced from it.
      // Pointers avoid copying the handle's strings, and empty ones give no attribute.
      for (const auto& [name, value] : {std::pair<const char*, const std::string*>{"position", &h->m_position},
                                        {"switch", &h->m_switch}, {"xrange", &h->m_xrange}, {"yrange", &h->m_yrange},
                                        {"polar", &h->m_polar}, {"radiusrange", &h->m_radiusrange}})
        if (!value->empty()) w.WriteAttribute(name, *value);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

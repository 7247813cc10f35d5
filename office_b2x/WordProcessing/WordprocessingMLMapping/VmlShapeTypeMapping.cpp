#include "office_b2x/WordProcessing/WordprocessingMLMapping/VmlShapeTypeMapping.h"

#include "office_b2x/Common/OfficeDrawing/Shapetypes/ShapeType.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/ConversionContext.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using OfficeDrawing::Shapetypes::ShapeType;

VMLShapeTypeMapping::VMLShapeTypeMapping(std::shared_ptr<b2x_XmlWriter> writer) : PropertiesMapping(std::move(writer)) {
  lockElement = Factory()->CreateElement("o", "lock", kOfficeNs);
  lockElement->SetAttribute("v:ext", "edit");
}

std::string VMLShapeTypeMapping::makeShapeTypeId(const ShapeType* type) {
  return "_x0000_t" + std::to_string(type ? type->GetTypeCode() : 0);
}

void VMLShapeTypeMapping::Apply(const ShapeType* type) {
  if (!type || type->GetClassName() == "OvalType") return;
  auto& w = *m_writer;
  w.WriteStartElement("v", "shapetype", kVmlNs);
  w.WriteAttribute("xmlns", "v", "", kVmlNs);
  w.WriteAttribute("xmlns", "o", "", kOfficeNs);
  w.WriteAttribute("", "id", "", makeShapeTypeId(type));
  w.WriteAttribute("", "coordsize", "", "21600,21600");
  w.WriteAttribute("o", "spt", kOfficeNs, std::to_string(type->GetTypeCode()));
  if (!type->m_adjustment_values.empty()) w.WriteAttribute("", "adj", "", type->m_adjustment_values);
  if (!type->m_path.empty()) w.WriteAttribute("", "path", "", type->m_path);
  if (type->m_prefer_relative) w.WriteAttribute("o", "preferrelative", kOfficeNs, "t");
  if (!type->m_filled) w.WriteAttribute("", "filled", "", "f");
  if (!type->m_stroked) w.WriteAttribute("", "stroked", "", "f");
  if (type->m_join_style != 3) {
    static const char* const joins[] = {"miter", "round", "bevel"};
    w.WriteStartElement("v", "stroke", kVmlNs);
    w.WriteAttribute("", "joinstyle", "",
                     type->m_join_style >= 0 && type->m_join_style < 3 ? joins[type->m_join_style]
                                                                        : std::to_string(type->m_join_style));
    w.WriteEndElement();
  }
  if (!type->m_formulas.empty()) {
    w.WriteStartElement("v", "formulas", kVmlNs);
    for (const auto& f : type->m_formulas) {
      w.WriteStartElement("v", "f", kVmlNs);
      w.WriteAttribute("", "eqn", "", f);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteStartElement("v", "path", kVmlNs);
  if (type->m_concentric_fill) w.WriteAttribute("", "gradientshapeok", "", "t");
  if (!type->m_limo.empty()) w.WriteAttribute("", "limo", "", type->m_limo);
  if (type->m_text_path) w.WriteAttribute("", "textpathok", "", "t");
  if (!type->m_connector_locations.empty()) {
    w.WriteAttribute("o", "connecttype", kOfficeNs, "custom");
    w.WriteAttribute("o", "connectlocs", kOfficeNs, type->m_connector_locations);
  } else if (!type->m_connector_type.empty()) {
    w.WriteAttribute("o", "connecttype", kOfficeNs, type->m_connector_type);
  }
  if (!type->m_textbox_rectangle.empty()) w.WriteAttribute("", "textboxrect", "", type->m_textbox_rectangle);
  if (!type->m_connector_angles.empty()) w.WriteAttribute("o", "connectangles", kOfficeNs, type->m_connector_angles);
  if (!type->m_extrusion_ok) w.WriteAttribute("o", "extrusionok", kOfficeNs, "f");
  w.WriteEndElement();
  if (type->m_lock) {
    if (type->m_lock->fUsefLockAspectRatio && type->m_lock->fLockAspectRatio) lockElement->SetAttribute("aspectratio", "t");
    if (type->m_lock->fUsefLockText && type->m_lock->fLockText) {
      lockElement->SetAttribute("v:ext", "edit");
      lockElement->SetAttribute("text", "t");
    }
  }
  if (type->m_lock_shape_type) lockElement->SetAttribute("shapetype", "t");
  if (lockElement->HasAttribute("aspectratio") || lockElement->HasAttribute("text") ||
      lockElement->HasAttribute("shapetype"))
    w.WriteToMe(lockElement);
  if (type->m_text_path) {
    w.WriteStartElement("v", "textpath", kVmlNs);
    w.WriteAttribute("", "on", "", "t");
    w.WriteAttribute("", "style", "", type->m_text_kern ? "v-text-kern:t;" : "");
    w.WriteAttribute("", "fitpath", "", "t");
    w.WriteEndElement();
  }
  if (!type->m_handles.empty()) {
    w.WriteStartElement("v", "handles", kVmlNs);
    for (const auto& h : type->m_handles) {
      if (!h) continue;
      w.WriteStartElement("v", "h", kVmlNs);
      const std::pair<const char*, const std::string*> attrs[] = {
          {"position", &h->m_position}, {"switch", &h->m_switch}, {"xrange", &h->m_xrange},
          {"yrange", &h->m_yrange},     {"polar", &h->m_polar},   {"radiusrange", &h->m_radiusrange}};
      for (const auto& [name, value] : attrs)
        if (!value->empty()) w.WriteAttribute("", name, "", *value);
      w.WriteEndElement();
    }
    w.WriteEndElement();
  }
  w.WriteEndElement();
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

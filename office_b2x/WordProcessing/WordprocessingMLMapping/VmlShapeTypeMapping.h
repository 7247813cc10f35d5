#pragma once
#include <memory>
#include <string>

#include "office_b2x/WordProcessing/WordprocessingMLMapping/PropertiesMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing::Shapetypes {
class ShapeType;
}
namespace WordprocessingMLMapping {

// One v:shapetype: the VML geometry of a shape type of the catalogue.
class VMLShapeTypeMapping : public PropertiesMapping {
public:
  explicit VMLShapeTypeMapping(std::shared_ptr<b2x_XmlWriter> writer);
  void Apply(const OfficeDrawing::Shapetypes::ShapeType* type);
  // "_x0000_t" and the type code.
  static std::string makeShapeTypeId(const OfficeDrawing::Shapetypes::ShapeType* type);

private:
  ElementPtr lockElement;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

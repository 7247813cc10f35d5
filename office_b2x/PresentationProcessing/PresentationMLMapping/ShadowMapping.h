#pragma once
#include "office_b2x/PresentationProcessing/PresentationMLMapping/DrawingEnvironment.h"

namespace kyv {
class b2x_XmlWriter;
namespace b2xtranslator {
namespace PresentationMLMapping {

// "effectLst" with the one shadow of an OfficeArt property table; the
// caller has checked that the shadow is on.
class ShadowMapping {
public:
  ShadowMapping(b2x_XmlWriter& writer, const DrawingEnvironment& environment)
      : m_writer(writer), m_environment(environment) {}
  void Apply(const OfficeDrawing::ShapeOptions& options);

private:
  void WriteDistanceAndDirection(const OfficeDrawing::ShapeOptions& options);
  void WriteShadowColor(const OfficeDrawing::ShapeOptions& options);
  void WriteDefaultShadow(const OfficeDrawing::ShapeOptions& options);

  b2x_XmlWriter& m_writer;
  const DrawingEnvironment& m_environment;
};

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

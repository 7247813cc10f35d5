#pragma once
#include <memory>
#include <string>
#include <vector>

#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"
#include "office_b2x/WordProcessing/WordprocessingMLMapping/PropertiesMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
class ImagePart;
}  // namespace OpenXmlLib
namespace DocFileFormat {
struct FileShapeAddress;
class PictureDescriptor;
}  // namespace DocFileFormat
namespace WordprocessingMLMapping {

class ConversionContext;

// One drawn object as VML: a group with its members, or one shape with its
// fill, line, shadow, 3-D, WordArt text and picture.
class VMLShapeMapping : public PropertiesMapping {
public:
  // Groups deeper than this are not followed.
  static constexpr int kMaxGroupDepth = 64;

  VMLShapeMapping(std::shared_ptr<b2x_XmlWriter> writer, OpenXmlLib::OpenXmlPart* targetPart,
                  const DocFileFormat::FileShapeAddress* shapeAddress,
                  const DocFileFormat::PictureDescriptor* pictureDescriptor, ConversionContext* ctx, int depth = 0);
  void Apply(const OfficeDrawing::ShapeContainer& container);

  // The path of a shape's vertices and segments; empty without them.
  static std::string buildPath(const std::vector<OfficeDrawing::ShapeOptions::PropertyEntry>& options);
  // The wrap polygon's coordinates, each followed by a space.
  static std::string makeWrapCoordinates(const OfficeDrawing::ShapeOptions::PropertyEntry& entry);

private:
  void convertGroup(const OfficeDrawing::GroupContainer* container);
  void convertShape(const OfficeDrawing::ShapeContainer& container);
  std::string buildShapeStyle(const OfficeDrawing::Shape& shape, const OfficeDrawing::ChildAnchor* childAnchor,
                              const std::vector<OfficeDrawing::ShapeOptions::PropertyEntry>& options, Int32 zIndex);
  std::shared_ptr<OpenXmlLib::ImagePart> copyPicture(OfficeDrawing::BlipStoreEntry* bse);
  std::shared_ptr<OpenXmlLib::ImagePart> blipPart(const OfficeDrawing::ShapeOptions::PropertyEntry& e, bool tracked);

  OpenXmlLib::OpenXmlPart* targetPart;
  const DocFileFormat::FileShapeAddress* shapeAddress;
  const DocFileFormat::PictureDescriptor* pictureDescriptor;
  ConversionContext* _ctx;
  int _depth;
  const OfficeDrawing::BlipStoreContainer* _blipStore = nullptr;
  ElementPtr fillElement, strokeElement, shadowElement, imageDataElement, extrusionElement, textPathElement;
  std::string textPathStyle;
};

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

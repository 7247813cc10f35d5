#pragma once
#include <memory>

#include "office_b2x/WordProcessing/WordprocessingMLMapping/PropertiesMapping.h"

namespace kyv {
namespace b2xtranslator {
namespace OpenXmlLib {
class OpenXmlPart;
class ImagePart;
}  // namespace OpenXmlLib
namespace DocFileFormat {
class PictureDescriptor;
}
namespace WordprocessingMLMapping {

class ConversionContext;

// One inline picture as VML: the picture frame's shape type, a shape sized
// from the picture header, its image data in an image part and its borders.
class VMLPictureMapping : public PropertiesMapping {
public:
  VMLPictureMapping(std::shared_ptr<b2x_XmlWriter> writer, OpenXmlLib::OpenXmlPart* targetPart, bool isOlePreview,
                    ConversionContext* ctx);
  void Apply(const DocFileFormat::PictureDescriptor& pict);

  // The image part type of a blip type; -1 for a type no part is written for.
  static Int32 imageTypeOfBlip(UInt32 btWin32);
  // A device-independent bitmap as a .bmp file: the file header, then the DIB.
  static std::vector<UInt8> bmpFileOf(const std::vector<UInt8>& dib);
  // An old-style metafile picture as a placeable .wmf file, its frame from
  // the picture's size in twips.
  static std::vector<UInt8> placeableWmfOf(const DocFileFormat::PictureDescriptor& pict);

private:
  std::shared_ptr<OpenXmlLib::ImagePart> copyPicture(const DocFileFormat::PictureDescriptor& pict);

  OpenXmlLib::OpenXmlPart* targetPart;
  bool isOlePreview;
  ConversionContext* _ctx;
  ElementPtr imageDataElement;
};

// A number with 17 significant digits, whatever the locale.
std::string FormatDouble17(double value);

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyExceptions.h"
#include "office_b2x/WordProcessing/DocFileFormat/PropertyOperands.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {
class ShapeContainer;
class BlipStoreEntry;
}  // namespace OfficeDrawing
namespace DocFileFormat {

// One inline picture (PICF) of the data stream: its header, its OfficeArt
// shape and blip, or the bytes of an old-style metafile.
class PictureDescriptor : public CommonTranslatorLib::IVisitable {
public:
  struct MetafilePicture {
    Int16 mm = 0, xExt = 0, yExt = 0, swHMF = 0;
  };

  // Never fails for a damaged picture: it then stays without isValid.
  PictureDescriptor(const std::optional<CharacterPropertyExceptions>& chpx, const Bytes* dataStream, bool isWord97);
  // The data-stream offset of a picture character's picture; -1 for none.
  static Int32 GetFcPic(const std::optional<CharacterPropertyExceptions>& chpx);

  Bytes innerHeader;
  Int16 dxaGoal = 0, dyaGoal = 0;
  UInt16 mx = 0, my = 0;
  MetafilePicture mfpf;
  Int16 dxaCropLeft = 0, dyaCropTop = 0, dxaCropRight = 0, dyaCropBottom = 0;
  std::shared_ptr<BorderCode> brcTop, brcLeft, brcBottom, brcRight;
  Int16 dxaOrigin = 0, dyaOrigin = 0;
  Int16 cProps = 0;
  bool isValid = false;
  std::shared_ptr<OfficeDrawing::ShapeContainer> shapeContainer;
  std::shared_ptr<OfficeDrawing::BlipStoreEntry> blipStoreEntry;
  Bytes metafileData;

private:
  void read(const Bytes& data, Int32 fc, bool isWord97);
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

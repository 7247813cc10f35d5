#pragma once
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/WordProcessing/DocFileFormat/ByteReading.h"

namespace kyv {
namespace b2xtranslator {
namespace OfficeDrawing {
class DrawingGroup;
class DrawingContainer;
class ShapeContainer;
}  // namespace OfficeDrawing
namespace DocFileFormat {

class FileInformationBlock;

// The drawings of the table stream: the drawing group with its blip store,
// and one drawing per story kind (main document, headers).
class OfficeArtContent {
public:
  struct OfficeArtWordDrawing {
    UInt8 dgglbl = 0;
    std::shared_ptr<OfficeDrawing::DrawingContainer> container;
  };

  OfficeArtContent(const FileInformationBlock& fib, const Bytes& tableStream);
  // The shape container of a shape id, or none.
  std::shared_ptr<OfficeDrawing::ShapeContainer> GetShapeContainer(Int32 spid) const;

  std::shared_ptr<OfficeDrawing::DrawingGroup> DrawingGroupData;
  std::vector<OfficeArtWordDrawing> Drawings;
};

}  // namespace DocFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

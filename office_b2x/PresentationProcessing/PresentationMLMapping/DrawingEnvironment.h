#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Types.h"
#include "office_b2x/Common/OfficeDrawing/DrawingRecords.h"

namespace kyv {
namespace b2xtranslator {
namespace PresentationMLMapping {

// What the DrawingML writers need of the document around a property table,
// so that they serve any host (a presentation page, a workbook drawing).
struct DrawingEnvironment {
  // The page whose colour scheme resolves scheme colours; may be null.
  const OfficeDrawing::RegularContainer* colorPage = nullptr;
  // The blip of a 1-based blip store index; null when there is none.
  std::function<std::shared_ptr<OfficeDrawing::Record>(UInt32)> blipByIndex;
  // Adds an image part holding the bytes and gives its relationship id;
  // empty when the host keeps no images.
  std::function<std::string(const std::vector<UInt8>&, Int32 imageType)> addImage;
};

// The operand of a property, or nothing when the table does not hold it.
inline std::optional<UInt32> OptionValue(const OfficeDrawing::ShapeOptions& options, Int32 pid) {
  const auto* entry = options.FindOption(pid);
  if (!entry) return std::nullopt;
  return entry->op;
}

inline bool HasOption(const OfficeDrawing::ShapeOptions& options, Int32 pid) {
  return options.FindOption(pid) != nullptr;
}

}  // namespace PresentationMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

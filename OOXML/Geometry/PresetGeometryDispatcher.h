#pragma once
// The one entry into the preset shapes: a new, filled geometry record for a
// preset's token or name.
#include <memory>
#include <string_view>

#include "OOXML/Geometry/PresetShapeGeometry.h"

namespace kyv {
namespace OOXML {

// Puts a new record of the preset whose DrawingML token is token into out and
// returns out; null for a token that names no preset. A failure while
// building leaves out unchanged.
std::unique_ptr<PresetShapeGeometry>& CreatePresetGeometry(std::unique_ptr<PresetShapeGeometry>& out,
                                                           int token);
// The same by the preset's name.
std::unique_ptr<PresetShapeGeometry>& CreatePresetGeometry(std::unique_ptr<PresetShapeGeometry>& out,
                                                           std::string_view name);

}  // namespace OOXML
}  // namespace kyv

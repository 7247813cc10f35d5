#pragma once
// The preset dash patterns of DrawingML lines, shared by the shape drawer
// and the charts so that both dash a line alike.
#include <string_view>
#include <vector>

namespace kyv {
namespace OOXML {

// Dash and space lengths in line widths; null for "solid" and unknown names.
const std::vector<double>* PresetDash(std::string_view name);

}  // namespace OOXML
}  // namespace kyv

/*
 * Finds a preset dash by name in a fixed table whose entries alternate dash and space lengths.
 */
#include "OOXML/DrawingML/DrawingMLDash.h"

#include <utility>

namespace kyv {
namespace OOXML {

const std::vector<double>* PresetDash(std::string_view name) {
  // Static, so the returned pointer stays valid until the program exits; callers must not delete
  // it.
  static const std::pair<std::string_view, std::vector<double>> kDashes[] = {
      {"dot", {1, 3}},
      {"dash", {4, 3}},
      {"lgDash", {8, 3}},
      {"dashDot", {4, 3, 1, 3}},
      {"lgDashDot", {8, 3, 1, 3}},
      {"lgDashDotDot", {8, 3, 1, 3, 1, 3}},
      {"sysDash", {3, 1}},
      {"sysDot", {1, 1}},
      {"sysDashDot", {3, 1, 1, 1}},
      {"sysDashDotDot", {3, 1, 1, 1, 1, 1}},
  };
  for (const auto& [dash, lengths] : kDashes)
    if (dash == name) return &lengths;
  return nullptr;
}

}  // namespace OOXML
}  // namespace kyv

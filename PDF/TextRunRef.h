#pragma once
#include <string>

namespace kyv {
namespace PDF {

// One string of a TJ array with the adjustment before it.
struct TextRunRef {
  const std::string* codes;
  double adjust;
};

}  // namespace PDF
}  // namespace kyv

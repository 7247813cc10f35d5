#pragma once
// Flow content for callers outside the flow conversion: the largest font
// size of a node's text runs, and a flow document laid out on one page
// into a content stream the caller writes.
#include <optional>

namespace kyv {
namespace Layout {

class iContentNode;

// The largest font size (points) of the styled text runs below `node`,
// nested nodes included; none when no run below it has a style.
std::optional<double> GetMaxRunFontSize(const iContentNode& node);

}  // namespace Layout
}  // namespace kyv

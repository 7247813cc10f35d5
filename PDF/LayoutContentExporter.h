#pragma once
// Hands PDF content to the flow-layout side as vector drawing: path elements
// are replayed, with their colours, as the integer commands of a layout
// content handler. An element that cannot be represented there makes the
// answer false, and the caller falls back to another representation.
#include <vector>

#include "Common/ColorPoint.h"
#include "Common/Matrix2D.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {
class iContentHandler;
}  // namespace Layout
namespace PDF {

class Element;
class GState;

// The caller's mapping of an RGB colour to the one the layout side draws.
class iLayoutColorHook {
public:
  virtual ~iLayoutColorHook() = default;
  virtual ColorPoint Map(const ColorPoint& rgb) = 0;
};

class LayoutContentExporter {
public:
  explicit LayoutContentExporter(Layout::iContentHandler& handler, iLayoutColorHook* hook = nullptr);

  // Replays one path element with its fill and stroke; `t` maps the page
  // space to the handler's integer units. True when the path was replayed or
  // needed nothing; false when it cannot be represented (dashes, a blend mode
  // other than Normal, pattern colours, translucent fill and stroke that
  // overlap, short or unknown path data, values beyond the integer range).
  bool ExportPath(const Element& element, const Common::Matrix2D& t);
  // The hook's colour when there is a hook, else the colour itself.
  ColorPoint MapColor(const ColorPoint& rgb) const;

private:
  // The side's colour as ARGB with `alpha` (0..1); false for a pattern.
  bool SideColor(const GState& state, bool fill, UInt32& argb) const;

  std::vector<double> m_dashes;
  Layout::iContentHandler& m_handler;
  iLayoutColorHook* mp_hook;
  Int32 m_fill_mode = 0;  // last one sent: 0 none yet, 1 non-zero, 2 even-odd
};

}  // namespace PDF
}  // namespace kyv

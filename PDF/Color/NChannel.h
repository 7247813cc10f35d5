#pragma once
// DeviceN colour spaces of subtype NChannel for images with named ink
// channels: a DeviceCMYK alternate through a calculator function that mixes
// the channels, process and spot colorant attributes, and the document's own
// Separation spaces reused for the spots.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PDF/ColorSpace.h"
#include "SDF/ObjVisitor.h"

namespace kyv {
namespace SDF {
class Obj;
class SDFDoc;
}  // namespace SDF
namespace PDF {
namespace Color {

// Keeps, per colorant name, the first [/Separation name alternate tint]
// array it is shown.
class SepCollector : public SDF::ObjVisitor {
public:
  void VisitArray(SDF::Array& array) override;
  // Shows every array of the document (each object once, nesting bounded).
  void Collect(SDF::SDFDoc& doc);
  std::map<std::string, SDF::Obj*>& Found() noexcept { return m_found; }

private:
  void Walk(SDF::Obj* obj, int depth);
  std::map<std::string, SDF::Obj*> m_found;
};

using LabColor = std::array<double, 3>;

// The NChannel space of `names` (an empty name becomes "Color<i>"), written
// into `doc`. Channels with a Lab colour mix through the colour-management
// back end when there is one; channels 0 to 3 without one are cyan,
// magenta, yellow and black; the others add nothing to the alternate.
ColorSpace CreateNChannelColorSpace(SDF::SDFDoc* doc, const std::vector<std::string>& names,
                                    const std::vector<std::optional<LabColor>>* labs);

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

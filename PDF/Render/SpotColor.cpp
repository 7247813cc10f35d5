/*
 * Turns a colour into named inks with tints and passes them to the spot planes, whose answer goes
 * back to the caller. An Indexed colour is first looked up in its table and sent through the same
 * function again in its base space.
 */
#include "PDF/Render/SpotColor.h"

#include <algorithm>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/ColorSpace.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Render {

std::vector<std::string> ColorantNames(const ColorSpace& space) {
  std::vector<std::string> names;
  if (space.IsNull()) return names;
  SDF::Obj* obj = space.GetSDFObj();
  if (!obj || !obj->IsArray() || obj->Size() < 2) return names;
  const ColorSpace::Type type = space.GetType();
  SDF::Obj* second = obj->GetAt(1);
  if (!second) return names;
  if (type == ColorSpace::kSeparation) {
    if (second->IsName()) names.emplace_back(second->GetName());
  } else if (type == ColorSpace::kDeviceN && second->IsArray()) {
    const int n = std::min(second->Size(), 64);
    for (int i = 0; i < n; ++i) {
      SDF::Obj* item = second->GetAt(i);
      // An entry that is not a name still takes a slot, as an empty string, so name i stays paired
      // with component i.
      names.emplace_back(item && item->IsName() ? item->GetName() : "");
    }
  }
  return names;
}

SpotPlanes::PrepareResult PrepareSpotColor(SpotPlanes& spots, const ColorSpace& space, const double* comps,
                                           int count, bool overprint, double cmyk[4]) {
  // Set ahead of the early returns, so the planes get this paint's overprint state even when the
  // result is kNotSpot.
  spots.SetNextPaintOther(overprint);
  if (space.IsNull()) return SpotPlanes::kNotSpot;
  // An Indexed colour over spot inks paints its table entry's inks.
  ColorPoint entry;
  if (space.GetType() == ColorSpace::kIndexed) {
    try {
      const ColorSpace base = space.GetBaseColorSpace();
      if (base.IsNull() || (base.GetType() != ColorSpace::kSeparation && base.GetType() != ColorSpace::kDeviceN))
        return SpotPlanes::kNotSpot;
      // A missing, negative or NaN index reads as entry 0.
      const double v = count > 0 && comps[0] > 0 ? comps[0] : 0;
      // Rounds to the nearest entry after capping: 2.5 gives 3, and 300 gives 255.
      space.GetBaseColor(static_cast<Byte>(static_cast<unsigned>(std::min(v, 255.0) + 0.5) & 255), entry);
      const int n = entry.GetNumComps();
      std::vector<double> base_comps(static_cast<size_t>(std::max(n, 1)), 0.0);
      for (int i = 0; i < n; ++i) base_comps[size_t(i)] = entry.Get(i);
      return PrepareSpotColor(spots, base, base_comps.data(), n, overprint, cmyk);
    } catch (const Common::Exception&) {
      return SpotPlanes::kNotSpot;
    }
  }
  return spots.PrepareColor(ColorantNames(space), comps, count, overprint, cmyk);
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv

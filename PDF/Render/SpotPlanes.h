#pragma once
// Spot-colour planes for separations: one 8-bit ink plane per colorant of
// the page's Separation and DeviceN spaces that is not a process ink, kept
// beside the CMYK page buffer. Only separations output makes them, so the
// ordinary paths never pay for them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace PDF {
namespace Render {
class ClipRegion;
class Surface;
struct ImageDrawRequest;

class SpotPlanes {
public:
  // Caps that keep a hostile page's ink list bounded in memory.
  static constexpr size_t kMaxInks = 32;
  static constexpr UInt64 kMaxBytes = UInt64(1) << 31;

  SpotPlanes(UInt32 width, UInt32 height);

  // The plane of ink `name`, made (no ink anywhere) on first use; -1 when
  // the caps are reached.
  int GetOrAdd(const std::string& name);
  size_t Count() const { return m_names.size(); }
  const std::string& Name(size_t i) const { return m_names[i]; }
  const UChar* Plane(size_t i) const { return m_planes[i].data(); }
  UChar* Plane(size_t i) { return m_planes[i].data(); }
  UInt32 Width() const { return m_width; }
  UInt32 Height() const { return m_height; }
  UChar At(size_t i, UInt32 x, UInt32 y) const { return m_planes[i][size_t(y) * m_width + x]; }

  // The next paint: `tints` per plane (0..255), or -1 for a plane it leaves
  // alone. Without a call the next paint knocks every plane out (clears
  // it), as paints in other colours do; each paint resets to that.
  void SetNextPaint(std::vector<int> tints) {
    m_next = std::move(tints);
    m_leave_all = false;
  }
  void SetPendingTint(int plane, int tint) {
    if (plane >= 0 && size_t(plane) < m_next.size()) m_next[size_t(plane)] = tint;
  }
  // A paint in another colour: knockout, or nothing with overprint.
  void SetNextPaintOther(bool overprint);
  // The next paint overprints: planes it does not name keep their ink.
  bool LeavesOthers() const { return m_leave_all; }
  // Applies the pending paint over `len` pixels of row y from column x with
  // the coverages `covers` (null: one cover for all), times `alpha`.
  // A separable blend mode (numbered as the graphics state's) blends each
  // plane's tint with its backdrop as one more colorant; others paint in
  // Normal.
  void PaintSpan(Int32 x, Int32 y, Int32 len, const UChar* covers, UChar cover = 255, UChar alpha = 255,
                 Int32 blend = 1);
  // Prepares the next paint for a colour of the colorants `names` (a
  // Separation's or DeviceN's) with `count` components `comps` (0..1):
  // kNotSpot for no colorants (the next paint knocks out, or leaves with
  // `overprint`), kSpot when the colour's process part is in `cmyk` and its
  // inks are pending, kNothing for a colour that marks no ink at all (None).
  enum PrepareResult { kNotSpot, kSpot, kNothing };
  PrepareResult PrepareColor(const std::vector<std::string>& names, const double* comps, int count,
                             bool overprint, double cmyk[4]);
  // Forgets the pending paint (after a paint is done).
  void EndPaint() { m_next.clear(); m_leave_all = false; }

  // The planes of a group drawn over the page: the same inks over the box
  // at (x0, y0), `width` by `height` pixels, holding these planes' tints
  // there, so that the group paints its spot inks over them as over the
  // page. Null when the box is empty or too large.
  std::unique_ptr<SpotPlanes> Window(Int64 x0, Int64 y0, UInt32 width, UInt32 height) const;
  // The same inks over `width` by `height` pixels with no ink anywhere (a
  // pattern tile's); null when too large.
  std::unique_ptr<SpotPlanes> Blank(UInt32 width, UInt32 height) const;
  // Inks of `window` (made by Window at x0, y0) that these planes lack are
  // added; the result maps each window plane to one of these, or -1.
  std::vector<int> MapInks(const SpotPlanes& window);
  // Moves pixel (x, y) of each plane towards the window's pixel by `k`
  // (0..255) where the two differ: the group's spot inks composited.
  void BlendFrom(const SpotPlanes& window, const std::vector<int>& map, Int64 x0, Int64 y0, Int64 x, Int64 y,
                 unsigned k);

private:
  UInt32 m_width;
  UInt32 m_height;
  std::vector<std::string> m_names;
  std::vector<std::vector<UChar>> m_planes;
  std::vector<int> m_next;
  bool m_leave_all = false;
};

// True for the names that are no spot ink: the process inks, All and None.
bool IsProcessOrSpecialInk(const std::string& name);

// Draws an image in a Separation or DeviceN space with spot inks: each
// colorant's tints go to its plane or its process plate, and the plates it
// does not name are knocked out beneath unless it overprints. False when it
// is no such image, it is too large to split, or the surface has no spot
// planes (the caller draws it as usual). `clip` is the surface's clip
// region.
bool DrawSpotImage(Surface& surface, std::shared_ptr<const ClipRegion> clip, ImageDrawRequest& request,
                   bool overprint, bool smooth, const std::function<void(const std::string&)>& report);

}  // namespace Render
}  // namespace PDF
}  // namespace kyv

// Images in a one-ink Separation space, drawn for separations: the ink's
// tints go to its plane and the process plates are knocked out beneath.
#include <algorithm>
#include <functional>
#include <memory>

#include "PDF/ColorSpace.h"
#include "PDF/Render/ClipStack.h"
#include "PDF/Render/ImageRenderer.h"
#include "PDF/Render/Rasterizer.h"
#include "PDF/Render/SpotPlanes.h"

namespace kyv {
namespace PDF {
namespace Render {

bool DrawSpotImage(Surface& surface, std::shared_ptr<const ClipRegion> clip, ImageDrawRequest& request,
                   bool overprint, bool smooth, const std::function<void(const std::string&)>& report) {
  SpotPlanes* spots = surface.GetSpotPlanes();
  const ImageRowSetup& setup = request.setup;
  if (!spots || setup.is_mask || setup.comps != 1 || setup.cs.IsNull() ||
      setup.cs.GetType() != ColorSpace::kSeparation || surface.Kind() != SurfaceKind::kCMYK)
    return false;
  const std::vector<std::string> names = ColorantNames(setup.cs);
  if (names.size() != 1 || IsProcessOrSpecialInk(names[0])) return false;
  const UInt32 w = surface.Width(), h = surface.Height();
  // A scratch page of the surface's size; past this the image is drawn
  // through its alternate colour instead.
  const UInt64 bytes = UInt64(w) * h * 4;
  if (bytes == 0 || bytes > (UInt64(1) << 29)) return false;
  const int ink = spots->GetOrAdd(names[0]);
  if (ink < 0) return false;
  // Nothing left pending from the caller, even when the draw throws.
  spots->EndPaint();

  // The tints are drawn as gray onto a scratch page whose cyan byte marks
  // what is still untouched: a pixel reached with coverage a ends with
  // C = 255 - a and K = a - tint × a.
  std::vector<UChar> scratch(static_cast<size_t>(bytes), 0);
  for (size_t i = 0; i < scratch.size(); i += 4) scratch[i] = 255;
  Surface pass(scratch.data(), w, h, Int64(w) * 4, SurfaceKind::kCMYK);
  pass.SetAntiAliasing(surface.GetAntiAliasing());
  pass.SetClip(surface.GetClip());
  pass.SetClipRegion(std::move(clip));
  request.setup.cs = ColorSpace::CreateDeviceGray();
  request.image_stream = nullptr;
  ImageRenderer renderer(pass, report);
  renderer.SetSmoothing(smooth);
  renderer.Draw(request);

  UChar* page = surface.GetBuffer();
  const Int64 stride = surface.GetStride();
  std::vector<int> tints(spots->Count(), overprint ? -1 : 0);
  spots->SetNextPaint(std::move(tints));
  for (UInt32 y = 0; y < h; ++y) {
    const UChar* s = scratch.data() + size_t(y) * w * 4;
    UChar* d = page + Int64(y) * stride;
    for (UInt32 x = 0; x < w; ++x, s += 4, d += 4) {
      const int a = 255 - s[0];
      if (a <= 0) continue;
      const int tint = std::clamp((a - s[3]) * 255 / a, 0, 255);
      if (!overprint)
        for (int k = 0; k < 4; ++k) d[k] = static_cast<UChar>((d[k] * (255 - a) + 127) / 255);
      spots->SetPendingTint(ink, tint);
      spots->PaintSpan(static_cast<Int32>(x), static_cast<Int32>(y), 1, nullptr, static_cast<UChar>(a));
    }
  }
  spots->EndPaint();
  return true;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv

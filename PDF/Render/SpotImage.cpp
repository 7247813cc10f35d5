// Images in Separation and DeviceN spaces with spot inks, drawn for
// separations: each colorant's tints go to its plane or its process plate,
// and the plates the image does not name are knocked out beneath.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "Filters/ExtBufInputFilter.h"
#include "Filters/FilterReader.h"
#include "PDF/ColorSpace.h"
#include "PDF/Render/ClipStack.h"
#include "PDF/Render/ImageRenderer.h"
#include "PDF/Render/Rasterizer.h"
#include "PDF/Render/SpotColor.h"
#include "PDF/Render/SpotPlanes.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Render {

namespace {

// Packed image data past this is drawn through its alternate colour.
constexpr UInt64 kMaxPackedBytes = UInt64(1) << 28;

// The packed samples of `setup`'s rows (short data reads as no ink); false
// when they are too large to hold.
bool ReadPacked(Filters::Filter& source, const ImageRowSetup& setup, std::vector<UChar>& out) {
  const UInt64 row = (UInt64(setup.width) * UInt64(setup.comps) * UInt64(setup.bpc) + 7) / 8;
  const UInt64 total = row * UInt64(setup.height);
  if (row == 0 || total > kMaxPackedBytes || UInt64(setup.width) * UInt64(setup.height) > kMaxPackedBytes)
    return false;
  out.assign(static_cast<size_t>(total), 0);
  Filters::FilterReader reader(source);
  UInt64 done = 0;
  while (done < total) {
    const UInt32 want = static_cast<UInt32>(std::min<UInt64>(total - done, UInt64(1) << 20));
    const UInt32 got = reader.Read(out.data() + done, want);
    if (got == 0) break;
    done += got;
  }
  return true;
}

// Component `comp` of the packed samples as one byte per pixel, the tint
// through the Decode pair (d0, d1).
void ExtractComponent(const std::vector<UChar>& packed, const ImageRowSetup& setup, Int32 comp, double d0,
                      double d1, std::vector<UChar>& out) {
  const UInt64 w = UInt64(setup.width), h = UInt64(setup.height);
  const UInt64 bpc = UInt64(setup.bpc), comps = UInt64(setup.comps);
  const UInt64 row = (w * comps * bpc + 7) / 8;
  const double max = bpc >= 16 ? 65535.0 : double((1u << bpc) - 1);
  out.resize(static_cast<size_t>(w * h));
  for (UInt64 y = 0; y < h; ++y) {
    const UChar* src = packed.data() + y * row;
    for (UInt64 x = 0; x < w; ++x) {
      const UInt64 bit = (x * comps + UInt64(comp)) * bpc;
      unsigned v = 0;
      if (bpc == 8) {
        v = src[bit / 8];
      } else if (bpc == 16) {
        v = (unsigned(src[bit / 8]) << 8) | src[bit / 8 + 1];
      } else {
        v = (src[bit / 8] >> (8 - bpc - bit % 8)) & ((1u << bpc) - 1);
      }
      const double t = d0 + v / max * (d1 - d0);
      out[static_cast<size_t>(y * w + x)] =
          static_cast<UChar>(std::lround(std::clamp(t == t ? t : 0.0, 0.0, 1.0) * 255));
    }
  }
}

// The same for an Indexed image: component `comp` of each sample's table
// entry (`table` holds 256 entries of `comps` tints).
void ExtractIndexed(const std::vector<UChar>& packed, const ImageRowSetup& setup, const std::vector<UChar>& table,
                    size_t comps, size_t comp, std::vector<UChar>& out) {
  const UInt64 w = UInt64(setup.width), h = UInt64(setup.height), bpc = UInt64(setup.bpc);
  const UInt64 row = (w * bpc + 7) / 8;
  out.resize(static_cast<size_t>(w * h));
  for (UInt64 y = 0; y < h; ++y) {
    const UChar* src = packed.data() + y * row;
    for (UInt64 x = 0; x < w; ++x) {
      const UInt64 bit = x * bpc;
      const unsigned v = bpc == 8 ? src[bit / 8] : (src[bit / 8] >> (8 - bpc - bit % 8)) & ((1u << bpc) - 1);
      out[static_cast<size_t>(y * w + x)] = table[v * comps + comp];
    }
  }
}

}  // namespace

bool DrawSpotImage(Surface& surface, std::shared_ptr<const ClipRegion> clip, ImageDrawRequest& request,
                   bool overprint, bool smooth, const std::function<void(const std::string&)>& report) {
  SpotPlanes* spots = surface.GetSpotPlanes();
  const ImageRowSetup& setup = request.setup;
  if (!spots || setup.is_mask || setup.cs.IsNull() || surface.Kind() != SurfaceKind::kCMYK) return false;
  // An Indexed image over spot inks paints its table entries' inks.
  const bool indexed = setup.cs.GetType() == ColorSpace::kIndexed;
  const ColorSpace inks = indexed ? setup.cs.GetBaseColorSpace() : setup.cs;
  if (inks.IsNull()) return false;
  const ColorSpace::Type type = inks.GetType();
  if (type != ColorSpace::kSeparation && type != ColorSpace::kDeviceN) return false;
  const std::vector<std::string> names = ColorantNames(inks);
  if (names.empty() || (!indexed && static_cast<Int32>(names.size()) != setup.comps)) return false;
  if (indexed && (setup.comps != 1 || setup.bpc > 8 || setup.decode || setup.color_key)) return false;
  // Colorants all of process inks convert as any colour; All and colour
  // keys (which compare all components at once) go the same way.
  bool any_spot = false;
  for (const std::string& name : names) {
    if (name == "All") return false;
    if (!IsProcessOrSpecialInk(name)) any_spot = true;
  }
  if (!any_spot || (setup.comps > 1 && setup.color_key)) return false;
  const bool split = setup.comps > 1 || indexed;
  const UInt32 w = surface.Width(), h = surface.Height();
  // A scratch page of the surface's size; past this the image is drawn
  // through its alternate colour instead.
  const UInt64 bytes = UInt64(w) * h * 4;
  if (bytes == 0 || bytes > (UInt64(1) << 29)) return false;
  // Where each colorant goes: a spot plane, a process plate (-2 - channel),
  // or nowhere (None, -1).
  static const char* const kProcess[4] = {"Cyan", "Magenta", "Yellow", "Black"};
  std::vector<int> target(names.size(), -1);
  bool named[4] = {false, false, false, false};
  for (size_t i = 0; i < names.size(); ++i) {
    for (int k = 0; k < 4; ++k)
      if (names[i] == kProcess[k]) {
        target[i] = -2 - k;
        named[k] = true;
      }
    if (!IsProcessOrSpecialInk(names[i])) {
      target[i] = spots->GetOrAdd(names[i]);
      if (target[i] < 0) return false;
    }
  }
  // Several components, or table entries: each component is drawn alone
  // from the samples held here.
  std::vector<UChar> packed, table;
  if (split) {
    if (setup.bpc != 1 && setup.bpc != 2 && setup.bpc != 4 && setup.bpc != 8 && setup.bpc != 16) return false;
    if (!request.source) return false;
    if (indexed) {
      table.assign(256 * names.size(), 0);
      ColorPoint entry;
      try {
        // Samples past the table take its last entry.
        const unsigned last = static_cast<unsigned>(std::clamp(setup.cs.GetHighVal(), 0, 255));
        for (unsigned v = 0; v < 256; ++v) {
          setup.cs.GetBaseColor(static_cast<Byte>(std::min(v, last)), entry);
          for (size_t k = 0; k < names.size() && int(k) < entry.GetNumComps(); ++k) {
            const double t = entry.Get(int(k));
            table[v * names.size() + k] = static_cast<UChar>(std::lround(std::clamp(t == t ? t : 0.0, 0.0, 1.0) * 255));
          }
        }
      } catch (const Common::Exception&) {
        return false;  // a damaged table: drawn through the alternate
      }
    }
    if (!ReadPacked(*request.source, setup, packed)) return false;
  }
  // Nothing left pending from the caller, even when the draw throws.
  spots->EndPaint();

  ImageDrawRequest pass_request;
  pass_request.soft_mask = request.soft_mask;
  pass_request.stencil_mask = request.stencil_mask;
  pass_request.interpolate = request.interpolate;
  pass_request.ctm = request.ctm;
  pass_request.opacity = request.opacity;
  pass_request.setup = setup;
  pass_request.setup.cs = ColorSpace::CreateDeviceGray();

  UChar* page = surface.GetBuffer();
  const Int64 stride = surface.GetStride();
  std::vector<UChar> scratch(static_cast<size_t>(bytes));
  std::vector<UChar> coverage;  // of the first pass; every pass covers alike
  std::vector<UChar> samples;
  SDF::Obj* decode = setup.decode;
  for (size_t comp = 0; comp < names.size(); ++comp) {
    if (target[comp] == -1 && !coverage.empty()) continue;
    // The tints are drawn as gray onto a scratch page whose cyan byte marks
    // what is still untouched: a pixel reached with coverage a ends with
    // C = 255 - a and K = a - tint × a.
    std::fill(scratch.begin(), scratch.end(), UChar(0));
    for (size_t i = 0; i < scratch.size(); i += 4) scratch[i] = 255;
    Surface pass(scratch.data(), w, h, Int64(w) * 4, SurfaceKind::kCMYK);
    pass.SetAntiAliasing(surface.GetAntiAliasing());
    pass.SetClip(surface.GetClip());
    pass.SetClipRegion(clip);
    if (indexed) {
      ExtractIndexed(packed, setup, table, names.size(), comp, samples);
      pass_request.setup.comps = 1;
      pass_request.setup.bpc = 8;
      pass_request.setup.decode = nullptr;
      pass_request.source =
          std::make_unique<Filters::ExtBufInputFilter>(samples.data(), static_cast<UInt32>(samples.size()));
    } else if (setup.comps > 1) {
      double d0 = 0, d1 = 1;
      if (SDF::Obj::IsArray(decode) && decode->Size() >= 2 * Int32(comp) + 2) {
        SDF::Obj* lo = decode->GetAt(2 * Int32(comp));
        SDF::Obj* hi = decode->GetAt(2 * Int32(comp) + 1);
        if (SDF::Obj::IsNumber(lo) && SDF::Obj::IsNumber(hi)) {
          d0 = lo->GetNumber();
          d1 = hi->GetNumber();
        }
      }
      ExtractComponent(packed, setup, static_cast<Int32>(comp), d0, d1, samples);
      pass_request.setup.comps = 1;
      pass_request.setup.bpc = 8;
      pass_request.setup.decode = nullptr;
      pass_request.source =
          std::make_unique<Filters::ExtBufInputFilter>(samples.data(), static_cast<UInt32>(samples.size()));
    } else {
      pass_request.source = std::move(request.source);
    }
    pass_request.image_stream = nullptr;
    ImageRenderer renderer(pass, report);
    renderer.SetSmoothing(smooth);
    renderer.Draw(pass_request);
    if (coverage.empty()) {
      coverage.resize(size_t(w) * h);
      for (size_t i = 0, n = coverage.size(); i < n; ++i) coverage[i] = static_cast<UChar>(255 - scratch[i * 4]);
    }
    const int plane = target[comp];
    if (plane == -1) continue;
    std::vector<int> tints(spots->Count(), -1);
    spots->SetNextPaint(tints);
    for (UInt32 y = 0; y < h; ++y) {
      const UChar* s = scratch.data() + size_t(y) * w * 4;
      UChar* d = page + Int64(y) * stride;
      for (UInt32 x = 0; x < w; ++x, s += 4, d += 4) {
        const int a = coverage[size_t(y) * w + x];
        if (a <= 0) continue;
        const int tint = std::clamp((a - s[3]) * 255 / a, 0, 255);
        if (plane <= -2) {
          UChar& v = d[-2 - plane];
          v = static_cast<UChar>(v + ((tint - v) * a + (tint >= v ? 127 : -127)) / 255);
          continue;
        }
        spots->SetPendingTint(plane, tint);
        spots->PaintSpan(static_cast<Int32>(x), static_cast<Int32>(y), 1, nullptr, static_cast<UChar>(a));
      }
    }
  }
  // The plates the image does not name are knocked out unless it
  // overprints.
  if (!overprint) {
    std::vector<int> tints(spots->Count(), 0);
    for (int plane : target)
      if (plane >= 0) tints[size_t(plane)] = -1;
    spots->SetNextPaint(tints);
    for (UInt32 y = 0; y < h; ++y) {
      UChar* d = page + Int64(y) * stride;
      for (UInt32 x = 0; x < w; ++x, d += 4) {
        const int a = coverage[size_t(y) * w + x];
        if (a <= 0) continue;
        for (int k = 0; k < 4; ++k)
          if (!named[k]) d[k] = static_cast<UChar>((d[k] * (255 - a) + 127) / 255);
        spots->PaintSpan(static_cast<Int32>(x), static_cast<Int32>(y), 1, nullptr, static_cast<UChar>(a));
      }
    }
  }
  spots->EndPaint();
  return true;
}

}  // namespace Render
}  // namespace PDF
}  // namespace kyv

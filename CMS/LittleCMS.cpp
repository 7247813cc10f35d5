#include "CMS/LittleCMS.h"

#include <lcms2.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "CMS/BuiltinSRGB.h"
#include "CMS/GridSampling.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "CMS/ColorProfileSettings.h"

namespace kyv {
namespace CMS {

namespace {

// Profiles larger than this are not read.
constexpr UInt64 kMaxProfileSize = 64ull << 20;

void IgnoreError(cmsContext, cmsUInt32Number, const char*) {}

// Our own Little CMS context, with the grid sampling step and the built-in
// sRGB curves: plug-ins in the global one would reach every other transform
// of the process (a library user's own among them), and registering there
// races with transforms made on other threads. Never freed, since profiles
// and transforms made in it may outlive any colour manager.
cmsContext OurContext() {
  static const cmsContext context = [] {
    cmsContext made = cmsCreateContext(BuiltinSRGBCurvesPlugin(GridSamplingPlugin()), nullptr);
    if (made) cmsSetLogErrorHandlerTHR(made, &IgnoreError);
    return made;
  }();
  return context;
}

class LCMSColorProfile : public ColorProfile, public std::enable_shared_from_this<LCMSColorProfile> {
public:
  // Profiles made from data we ship, whose transforms may take grids made at
  // build time.
  enum Builtin { kNotBuiltin, kBuiltinCMYK, kBuiltinSRGB };

  explicit LCMSColorProfile(cmsHPROFILE handle, Builtin builtin = kNotBuiltin)
      : m_handle(handle), m_builtin(builtin) {}
  ~LCMSColorProfile() override { cmsCloseProfile(m_handle); }

  bool IsValid() const override { return true; }
  int GetNumComps() const override {
    return static_cast<int>(cmsChannelsOf(cmsGetColorSpace(m_handle)));
  }
  void GetVersion(Byte& major, Byte& minor) const override {
    const cmsUInt32Number encoded = cmsGetEncodedICCversion(m_handle);
    major = static_cast<Byte>(encoded >> 24);
    minor = static_cast<Byte>(encoded >> 16);
  }
  int GetDeviceClass() const override {
    switch (cmsGetDeviceClass(m_handle)) {
      case cmsSigInputClass:
        return kInput;
      case cmsSigDisplayClass:
        return kDisplay;
      case cmsSigOutputClass:
        return kOutput;
      case cmsSigColorSpaceClass:
        return kColorSpaceConversion;
      case cmsSigLinkClass:
        return kDeviceLink;
      case cmsSigAbstractClass:
        return kAbstract;
      case cmsSigNamedColorClass:
        return kNamedColor;
      default:
        return kOtherClass;
    }
  }
  int GetColorSpace() const override {
    switch (cmsGetColorSpace(m_handle)) {
      case cmsSigGrayData:
        return kGray;
      case cmsSigRgbData:
        return kRGB;
      case cmsSigCmykData:
        return kCMYK;
      case cmsSigLabData:
        return kLab;
      default:
        return kOtherSpace;
    }
  }

  cmsHPROFILE Handle() const { return m_handle; }
  Builtin BuiltinKind() const { return m_builtin; }

private:
  cmsHPROFILE m_handle;
  Builtin m_builtin;
};

thread_local UInt64 t_pipeline_pixels = 0;
thread_local UInt64 t_optimised_pixels = 0;

UInt32 NextTransformId() {
  static std::atomic<UInt32> next{1};
  UInt32 id = next.fetch_add(1, std::memory_order_relaxed);
  // 0 marks an empty memo entry.
  while (id == 0) id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

// A transform made in two forms on first use. Linking and optimising a
// pipeline (sampling a CMYK profile into a 16-bit grid) costs tens of
// milliseconds, which a page that converts a few fill colours should not pay:
// single colours and short runs go through the pipeline as it stands, and the
// optimised form is made only for runs long enough to repay it.
class LCMSTransform : public ColorTransform {
public:
  LCMSTransform(std::shared_ptr<const LCMSColorProfile> src, std::shared_ptr<const LCMSColorProfile> dst,
                cmsUInt32Number in_format, cmsUInt32Number out_format, int in_comps, int out_comps)
      : m_src(std::move(src)), m_dst(std::move(dst)), m_in_format(in_format), m_out_format(out_format),
        m_in(in_comps), m_out(out_comps) {}
  ~LCMSTransform() override {
    if (m_direct) cmsDeleteTransform(m_direct);
    if (m_optimised) cmsDeleteTransform(m_optimised);
  }

  // False when Little CMS cannot link the two profiles.
  bool Link() const { return Direct() != nullptr; }

  void TransformPoint(const double* in, double* out) const override {
    Byte src[16] = {};
    Byte dst[16] = {};
    for (int i = 0; i < m_in && i < 16; ++i) {
      double v = in[i] * 255.0;
      // Out-of-range components (and NaN, as 0) are held to the byte range
      // before truncation.
      v = v > 0 ? (v < 255 ? v : 255) : 0;
      src[i] = static_cast<Byte>(v);
    }
    if (cmsHTRANSFORM handle = Direct()) {
      if (Memoised())
        DirectPixel(handle, src, dst);
      else
        Evaluate(handle, src, dst, 1);
    }
    for (int i = 0; i < m_out && i < 16; ++i) out[i] = dst[i] / 255.0;
  }

  void TransformBytes(const Byte* src, UInt64 length, Byte* dst) const override {
    UInt64 pixels = m_in > 0 ? length / UInt64(m_in) : 0;
    // A row of a large image counts as the image: the optimised form is
    // chosen by the whole run the caller converts, so that every row of one
    // image goes through the same form whatever the row width.
    const bool optimise = pixels >= kOptimiseAt || BulkRunPixels() >= kOptimiseImageAt;
    cmsHTRANSFORM handle = optimise ? Optimised() : Direct();
    if (!handle) return;
    if (!optimise && Memoised() && handle == m_direct) {
      DirectRun(handle, src, pixels, dst);
      return;
    }
    if (handle != m_direct && Memoised()) {
      OptimisedRuns(handle, src, pixels, dst);
      return;
    }
    // Little CMS counts pixels in 32 bits.
    while (pixels > 0) {
      const cmsUInt32Number chunk = pixels > 0x10000000ull ? 0x10000000u
                                                           : static_cast<cmsUInt32Number>(pixels);
      if (handle == m_direct)
        t_pipeline_pixels += chunk;
      else
        t_optimised_pixels += chunk;
      cmsDoTransform(handle, src, dst, chunk);
      src += UInt64(chunk) * UInt64(m_in);
      dst += UInt64(chunk) * UInt64(m_out);
      pixels -= chunk;
    }
  }

  int GetInputComps() const override { return m_in; }
  int GetOutputComps() const override { return m_out; }

private:
  // Runs of at least this many pixels use the optimised form.
  static constexpr UInt64 kOptimiseAt = kOptimiseRunPixels;
  // Images of at least this many pixels use it too: the transform is made
  // once for the run, so a few images repay it, and the unoptimised pipeline
  // costs several times as much per pixel.
  static constexpr UInt64 kOptimiseImageAt = 1024;

  // The unoptimised pipeline costs several hundred nanoseconds a pixel (the
  // output curves are powers), while pages repeat their colours: flat fills,
  // overprinted pages converted from ink, shadings quantised to bytes. Its
  // results are kept per thread by input pixel, so that each distinct colour
  // goes through the pipeline once; the bytes are those of the pipeline.
  bool Memoised() const { return m_in <= 4 && m_out <= 4; }

  static UInt32 PackPixel(const Byte* p, int n) {
    UInt32 v = 0;
    std::memcpy(&v, p, static_cast<size_t>(n));
    return v;
  }

  void Evaluate(cmsHTRANSFORM handle, const Byte* src, Byte* dst, cmsUInt32Number pixels) const {
    t_pipeline_pixels += pixels;
    cmsDoTransform(handle, src, dst, pixels);
  }

  void DirectPixel(cmsHTRANSFORM handle, const Byte* src, Byte* dst) const {
    const UInt32 key = PackPixel(src, m_in);
    DirectMemo::Entry& entry = DirectMemo::Get().Slot(m_id, key);
    if (entry.id != m_id || entry.key != key) {
      Evaluate(handle, src, dst, 1);
      entry.id = m_id;
      entry.key = key;
      entry.out = PackPixel(dst, m_out);
    } else {
      std::memcpy(dst, &entry.out, static_cast<size_t>(m_out));
    }
  }

  void DirectRun(cmsHTRANSFORM handle, const Byte* src, UInt64 pixels, Byte* dst) const {
    const size_t in = static_cast<size_t>(m_in), out = static_cast<size_t>(m_out);
    // The previous pixel and its result are held here, not read back from
    // the rows: a caller may convert in place, over its own input.
    UInt32 last_in = 0, last_out = 0;
    for (UInt64 i = 0; i < pixels; ++i, src += in, dst += out) {
      const UInt32 key = PackPixel(src, m_in);
      // A pixel like the one before it takes that one's result.
      if (i > 0 && key == last_in) {
        std::memcpy(dst, &last_out, out);
        continue;
      }
      DirectPixel(handle, src, dst);
      last_in = key;
      last_out = PackPixel(dst, m_out);
    }
  }

  // Flat fills and separations come as large images of a few colours in long
  // runs: only the first pixel of each run goes through the optimised form,
  // and its result is copied along the run. The optimised form maps each
  // pixel on its own, so the bytes are those of converting every pixel.
  // Pieces of a run where the runs are too short to repay the copies go
  // through as they stand.
  void OptimisedRuns(cmsHTRANSFORM handle, const Byte* src, UInt64 pixels, Byte* dst) const {
    switch (m_in * 8 + m_out) {
#define KYV_RUNS_CASE(i, o) \
  case i * 8 + o:           \
    return RunsOf<i, o>(handle, src, pixels, dst);
      KYV_RUNS_CASE(1, 1) KYV_RUNS_CASE(1, 3) KYV_RUNS_CASE(1, 4)
      KYV_RUNS_CASE(3, 1) KYV_RUNS_CASE(3, 3) KYV_RUNS_CASE(3, 4)
      KYV_RUNS_CASE(4, 1) KYV_RUNS_CASE(4, 3) KYV_RUNS_CASE(4, 4)
#undef KYV_RUNS_CASE
      default:
        return RunsOf<0, 0>(handle, src, pixels, dst);
    }
  }

  // A thread's buffers for OptimisedRuns: one piece's run heads, lengths and
  // results.
  struct RunScratch {
    static constexpr size_t kPiece = 4096;
    Byte heads[kPiece * 4];
    UInt32 lengths[kPiece];
    Byte results[kPiece * 4];
    static RunScratch& Get() {
      thread_local std::unique_ptr<RunScratch> scratch = std::make_unique<RunScratch>();
      return *scratch;
    }
  };

  // In and Out are the channel counts, 0 where not fixed at compile time.
  template <size_t In, size_t Out>
  void RunsOf(cmsHTRANSFORM handle, const Byte* src, UInt64 pixels, Byte* dst) const {
    const size_t in = In ? In : static_cast<size_t>(m_in), out = Out ? Out : static_cast<size_t>(m_out);
    RunScratch& scratch = RunScratch::Get();
    while (pixels > 0) {
      const size_t piece = pixels < RunScratch::kPiece ? static_cast<size_t>(pixels) : RunScratch::kPiece;
      // The heads and their run lengths are taken before anything of the
      // piece is written: a caller may convert in place.
      size_t heads = 0;
      bool gathered = true;
      for (size_t i = 0; i < piece;) {
        UInt32 key = 0;
        std::memcpy(&key, src + i * in, In ? In : in);
        if ((heads + 1) * 2 > piece) {
          gathered = false;
          break;
        }
        // The run's end, found before its length is written.
        size_t end = i + 1;
        for (; end < piece; ++end) {
          UInt32 next = 0;
          std::memcpy(&next, src + end * in, In ? In : in);
          if (next != key) break;
        }
        std::memcpy(&scratch.heads[heads * in], &key, In ? In : in);
        scratch.lengths[heads++] = UInt32(end - i);
        i = end;
      }
      if (gathered) {
        t_optimised_pixels += heads;
        cmsDoTransform(handle, scratch.heads, scratch.results, static_cast<cmsUInt32Number>(heads));
        Byte* to = dst;
        for (size_t h = 0; h < heads; ++h) {
          const Byte* result = &scratch.results[h * out];
          for (UInt32 n = scratch.lengths[h]; n > 0; --n, to += out) std::memcpy(to, result, Out ? Out : out);
        }
      } else {
        t_optimised_pixels += piece;
        cmsDoTransform(handle, src, dst, static_cast<cmsUInt32Number>(piece));
      }
      src += piece * in;
      dst += piece * out;
      pixels -= piece;
    }
  }

  // A thread's results of unoptimised pipelines, by transform and input
  // pixel, one entry a slot.
  struct DirectMemo {
    struct Entry {
      UInt32 id = 0;
      UInt32 key = 0;
      UInt32 out = 0;
    };
    static constexpr UInt32 kBits = 13;
    Entry entries[1u << kBits];

    Entry& Slot(UInt32 id, UInt32 key) {
      const UInt32 h = (key ^ (id * 0x9E3779B1u)) * 0x85EBCA6Bu;
      return entries[h >> (32 - kBits)];
    }
    static DirectMemo& Get() {
      thread_local std::unique_ptr<DirectMemo> memo = std::make_unique<DirectMemo>();
      return *memo;
    }
  };

  // The one-pixel cache is shared state inside a transform; without it one
  // transform serves every rendering thread at once.
  cmsHTRANSFORM Make(cmsUInt32Number flags) const {
    std::optional<BuiltinCMYKToSRGBScope> builtin;
    if (m_src->BuiltinKind() == LCMSColorProfile::kBuiltinCMYK &&
        m_dst->BuiltinKind() == LCMSColorProfile::kBuiltinSRGB && m_in_format == TYPE_CMYK_8 &&
        m_out_format == TYPE_RGB_8)
      builtin.emplace();
    return cmsCreateTransformTHR(OurContext(), m_src->Handle(), m_in_format, m_dst->Handle(), m_out_format,
                              INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | flags);
  }
  cmsHTRANSFORM Direct() const {
    std::call_once(m_direct_once, [this] { m_direct = Make(cmsFLAGS_NOOPTIMIZE); });
    return m_direct;
  }
  cmsHTRANSFORM Optimised() const {
    std::call_once(m_optimised_once, [this] { m_optimised = Make(0); });
    return m_optimised ? m_optimised : Direct();
  }

  std::shared_ptr<const LCMSColorProfile> m_src;
  std::shared_ptr<const LCMSColorProfile> m_dst;
  cmsUInt32Number m_in_format;
  cmsUInt32Number m_out_format;
  int m_in;
  int m_out;
  // Names the transform in the threads' memos; never 0, never reused.
  const UInt32 m_id = NextTransformId();
  mutable std::once_flag m_direct_once;
  mutable std::once_flag m_optimised_once;
  mutable cmsHTRANSFORM m_direct = nullptr;
  mutable cmsHTRANSFORM m_optimised = nullptr;
};

ProfilePtr Wrap(cmsHPROFILE handle, LCMSColorProfile::Builtin builtin = LCMSColorProfile::kNotBuiltin) {
  if (!handle) return nullptr;
  return std::make_shared<LCMSColorProfile>(handle, builtin);
}

// The profile cache's first comparison, the bytes compared after it. A
// hash of eight bytes a step: documents embed profiles of half a megabyte,
// which a byte-serial hash took most of a millisecond over.
UInt64 HashBytes(const Byte* data, UInt64 size) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size_t(size)));
}

std::once_flag g_handler_once;

}  // namespace

void LogLittleCMSError(cmsContext, cmsUInt32Number, const char*) {}

UInt64 PipelinePixelsForTesting() { return t_pipeline_pixels; }

UInt64 OptimisedPixelsForTesting() { return t_optimised_pixels; }

LittleCMS::LittleCMS() {
  std::call_once(g_handler_once, [] { cmsSetLogErrorHandler(&LogLittleCMSError); });
}

LittleCMS::~LittleCMS() = default;

ProfilePtr LittleCMS::GetGrayProfile() {
  std::lock_guard<std::mutex> hold(m_builtin_mutex);
  if (!m_gray) {
    cmsToneCurve* curve = cmsBuildGamma(OurContext(), 2.2);
    if (curve) {
      m_gray = Wrap(cmsCreateGrayProfileTHR(OurContext(), cmsD50_xyY(), curve));
      cmsFreeToneCurve(curve);
    }
  }
  return m_gray;
}

ProfilePtr LittleCMS::GetXYZProfile() {
  std::lock_guard<std::mutex> hold(m_builtin_mutex);
  if (!m_xyz) m_xyz = Wrap(cmsCreateXYZProfileTHR(OurContext()));
  return m_xyz;
}

ProfilePtr LittleCMS::OpenProfile(Filters::Filter& stream, UInt64 size_hint) {
  std::vector<Byte> data;
  data.reserve(static_cast<size_t>(size_hint < kMaxProfileSize ? size_hint : kMaxProfileSize));
  Filters::FilterReader reader(stream);
  Byte chunk[16384];
  for (;;) {
    const UInt32 got = reader.Read(chunk, sizeof chunk);
    if (got == 0) break;
    data.insert(data.end(), chunk, chunk + got);
    if (data.size() > kMaxProfileSize) return nullptr;
  }
  return OpenProfileFromMemory(data.data(), data.size());
}

ProfilePtr LittleCMS::OpenProfileFromMemory(const Byte* data, UInt64 size) {
  if (!data || size == 0 || size > kMaxProfileSize) return nullptr;
  // Documents embed the same few profiles in every image and page: one
  // profile object per content lets the transforms between them be shared.
  const UInt64 hash = HashBytes(data, size);
  {
    std::lock_guard<std::mutex> hold(m_cache_mutex);
    for (const CachedProfile& entry : m_profiles) {
      if (entry.hash == hash && entry.data.size() == size && std::memcmp(entry.data.data(), data, size) == 0) {
        return entry.profile;
      }
    }
  }
  ProfilePtr profile = Wrap(cmsOpenProfileFromMemTHR(OurContext(), data, static_cast<cmsUInt32Number>(size)));
  if (!profile) return nullptr;
  std::lock_guard<std::mutex> hold(m_cache_mutex);
  for (const CachedProfile& entry : m_profiles) {
    if (entry.hash == hash && entry.data.size() == size && std::memcmp(entry.data.data(), data, size) == 0) {
      return entry.profile;
    }
  }
  if (m_profiles.size() >= kCachedProfiles) m_profiles.erase(m_profiles.begin());
  m_profiles.push_back(CachedProfile{hash, std::vector<Byte>(data, data + size), profile});
  return profile;
}

TransformPtr LittleCMS::CreateTransform(const ColorProfile& src, const ColorProfile& dst) {
  const auto* lsrc = dynamic_cast<const LCMSColorProfile*>(&src);
  const auto* ldst = dynamic_cast<const LCMSColorProfile*>(&dst);
  if (!lsrc || !ldst) return nullptr;
  // Every transform is perceptual between the profiles' own 8-bit formats,
  // so the profile pair names it. The cached transform holds both profiles,
  // so their addresses cannot be reused while it is kept.
  {
    std::lock_guard<std::mutex> hold(m_cache_mutex);
    for (const CachedTransform& entry : m_transforms) {
      if (entry.src == &src && entry.dst == &dst) return entry.transform;
    }
  }
  const cmsUInt32Number in_format = cmsFormatterForColorspaceOfProfile(lsrc->Handle(), 1, FALSE);
  const cmsUInt32Number out_format = cmsFormatterForColorspaceOfProfile(ldst->Handle(), 1, FALSE);
  if (in_format == 0 || out_format == 0) return nullptr;
  const int in_comps = static_cast<int>(T_CHANNELS(in_format));
  const int out_comps = static_cast<int>(T_CHANNELS(out_format));
  if (in_comps < 1 || in_comps > 15 || out_comps < 1 || out_comps > 15) return nullptr;
  // The transform keeps both profiles, for it links them on first use.
  std::shared_ptr<const LCMSColorProfile> src_ref = lsrc->weak_from_this().lock();
  std::shared_ptr<const LCMSColorProfile> dst_ref = ldst->weak_from_this().lock();
  if (!src_ref || !dst_ref) return nullptr;
  auto transform = std::make_shared<LCMSTransform>(std::move(src_ref), std::move(dst_ref), in_format,
                                                   out_format, in_comps, out_comps);
  if (!transform->Link()) return nullptr;
  std::lock_guard<std::mutex> hold(m_cache_mutex);
  for (const CachedTransform& entry : m_transforms) {
    if (entry.src == &src && entry.dst == &dst) return entry.transform;
  }
  if (m_transforms.size() >= kCachedTransforms) m_transforms.erase(m_transforms.begin());
  m_transforms.push_back(CachedTransform{&src, &dst, transform});
  return transform;
}

ProfilePtr LittleCMS::CreateLabProfile(double x, double y, double z) {
  const double sum = x + y + z;
  if (!(sum > 0)) return nullptr;
  cmsCIExyY white;
  white.x = x / sum;
  white.y = y / sum;
  white.Y = y;
  std::lock_guard<std::mutex> hold(m_cache_mutex);
  for (const CachedLab& entry : m_labs) {
    if (entry.x == x && entry.y == y && entry.z == z) return entry.profile;
  }
  ProfilePtr profile = Wrap(cmsCreateLab2ProfileTHR(OurContext(), &white));
  if (!profile) return nullptr;
  if (m_labs.size() >= kCachedProfiles) m_labs.erase(m_labs.begin());
  m_labs.push_back(CachedLab{x, y, z, profile});
  return profile;
}

void LittleCMS::SetDefaultProfileSources(std::shared_ptr<const PDF::IccProfile> rgb,
                                         std::shared_ptr<const PDF::IccProfile> cmyk) {
  std::lock_guard<std::mutex> hold(m_builtin_mutex);
  m_rgb_source = std::move(rgb);
  m_cmyk_source = std::move(cmyk);
}

// The settings are not asked here: this runs under the back end's own locks,
// which must never wait for the global lock.
ProfilePtr LittleCMS::MakeDefaultRGBProfile() {
  std::shared_ptr<const PDF::IccProfile> profile;
  {
    std::lock_guard<std::mutex> hold(m_builtin_mutex);
    profile = m_rgb_source;
  }
  if (!profile || profile->source == PDF::IccProfile::kBuiltinSRGB || profile->data.empty()) {
    return Wrap(static_cast<cmsHPROFILE>(CreateBuiltinSRGBProfile(OurContext())), LCMSColorProfile::kBuiltinSRGB);
  }
  return OpenProfileFromMemory(profile->data.data(), profile->data.size());
}

ProfilePtr LittleCMS::MakeDefaultCMYKProfile() {
  std::shared_ptr<const PDF::IccProfile> profile;
  {
    std::lock_guard<std::mutex> hold(m_builtin_mutex);
    profile = m_cmyk_source;
  }
  try {
    // The built-in profile is read where it lies; Little CMS copies it.
    // It is opened once a process, so it skips the cache of documents'
    // profiles, whose digest and copy of its bytes would cost more than it
    // saves.
    if (profile && profile->source == PDF::IccProfile::kBuiltinCMYK && profile->Size() != 0 &&
        profile->Size() <= kMaxProfileSize)
      return Wrap(cmsOpenProfileFromMemTHR(OurContext(), profile->Bytes(), static_cast<cmsUInt32Number>(profile->Size())),
                  profile->data.empty() ? LCMSColorProfile::kBuiltinCMYK : LCMSColorProfile::kNotBuiltin);
    if (profile && profile->Size() != 0) return OpenProfileFromMemory(profile->Bytes(), profile->Size());
    const std::vector<Byte> data = PDF::GetBuiltinCMYKProfileData();
    if (data.empty() || data.size() > kMaxProfileSize) return nullptr;
    return Wrap(cmsOpenProfileFromMemTHR(OurContext(), data.data(), static_cast<cmsUInt32Number>(data.size())),
                LCMSColorProfile::kBuiltinCMYK);
  } catch (...) {
    // Without the built-in profile, CMYK conversions use their formulas.
    return nullptr;
  }
}

}  // namespace CMS
}  // namespace kyv

/*
 * Builds an ICCBased space from its stream and converts colours through the embedded profile. The
 * constructor settles the component count first, since the alternate space, the ranges and later
 * the profile are checked against it or sized by it. Each conversion asks GetTransform for the
 * transform to its target, which loads the profile when first needed. When that yields null, the
 * alternate space converts instead. The profile and the transforms are lazily filled state behind
 * one mutex.
 */
#include "PDF/Color/ICC.h"

#include <cstring>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/Color/ObjEntries.h"
#include "PDF/Color/RowConversion.h"
#include "SDF/NameId.h"

namespace kyv {
namespace PDF {
namespace Color {

namespace {

constexpr const char* kMalformed = "ICCBased color profile is malformed";
// Profiles larger than this are not read.
constexpr UInt64 kMaxProfileSize = 64ull << 20;

}  // namespace

ICC::ICC(SDF::Obj* cs) : ColorSpaceImpl(cs) {
  // From an array the stream is element 1, and an array without one leaves it null. Anything but
  // an array is taken as the stream itself.
  m_stream = cs && cs->IsArray() ? (cs->Size() > 1 ? Direct(cs->GetAt(1)) : nullptr) : cs;
  SDF::Obj* n = FindEntry(m_stream, SDF::Name("N"));
  // An N entry wins; the profile header is decoded only when there is none. A later mismatch
  // between N and the profile does not change this count.
  m_comp_num = n ? TruncToInt32(n->GetNumber()) : NumCompsFromProfileHeader(m_stream);
  if (m_comp_num < 1 || m_comp_num > 32) {
    KYV_THROW("m_comp_num > 0", "%s", kMalformed);
  }
  SDF::Obj* alternate = FindEntry(m_stream, SDF::Name(SDF::NameId::Alternate));
  if (alternate) {
    m_alternate = ColorSpace(alternate);
    // An alternate of another component count would read past the colours
    // it is given.
    if (m_alternate.GetComponentNum() != m_comp_num) m_alternate = ColorSpace();
  }
  // Only 1, 3 and 4 components have a device space to fall back on. A stream with N of 2 is
  // therefore accepted only with an alternate of two components; without it the constructor
  // throws.
  if (!m_alternate.GetImpl()) SetAltCSFromCompNum();
  if (SDF::Obj* range = FindEntry(m_stream, SDF::Name(SDF::NameId::Range))) {
    if (range->IsArray()) {
      // Range holds low and high pairs: component 1 takes elements 2 and 3. A short array leaves
      // the remaining components at 0 to 1, and components after the fourth have no stored range.
      for (int i = 0; i < m_comp_num && i < 4 && 2 * i + 1 < range->Size(); ++i) {
        m_min[i] = NumberAt(range, 2 * i);
        m_max[i] = NumberAt(range, 2 * i + 1);
      }
    }
  }
  // A document checked for conformance has its profiles checked as it is
  // read.
  if (ConformanceLevelOf(m_doc)) GetProfile();
}

ICC::~ICC() = default;

int ICC::GetType() const { return ColorSpace::kICCBased; }

int ICC::NumCompsFromProfileHeader(SDF::Obj* stream) {
  if (!stream || !stream->IsStream()) KYV_THROW("dict->IsStream()", "%s", kMalformed);
  // Forty bytes reach just past the two fields needed: the colour space signature at offset 16 and
  // the file signature at offset 36.
  const std::vector<Byte> header = ReadDecoded(stream, 40);
  if (header.size() < 40 || std::memcmp(header.data() + 36, "acsp", 4) != 0) {
    KYV_THROW(
        "file_signature[0] == 0x61 && file_signature[1] == 0x63 && file_signature[2] == 0x73 && "
        "file_signature[3] == 0x70",
        "%s", kMalformed);
  }
  const char* space = reinterpret_cast<const char*>(header.data() + 16);
  // Signatures are four characters padded with spaces, so the trailing spaces count in the
  // comparison.
  static const char* const kThree[] = {"RGB ", "XYZ ", "Lab ", "Luv ", "YCbr", "Yxy ", "HSV ", "HLS ", "CMY ", "3CLR"};
  int n = 0;
  if (!std::memcmp(space, "GRAY", 4)) n = 1;
  for (const char* three : kThree) {
    if (!std::memcmp(space, three, 4)) n = 3;
  }
  if (!std::memcmp(space, "CMYK", 4) || !std::memcmp(space, "4CLR", 4)) n = 4;
  if (n < 1) KYV_THROW("m_comp_num > 0", "%s", kMalformed);
  return n;
}

void ICC::SetAltCSFromCompNum() {
  switch (m_comp_num) {
    case 1:
      m_alternate = ColorSpace::CreateDeviceGray();
      break;
    case 3:
      m_alternate = ColorSpace::CreateDeviceRGB();
      break;
    case 4:
      m_alternate = ColorSpace::CreateDeviceCMYK();
      break;
    default:
      KYV_THROW("false", "N in ICC must be 1, 3, or 4");
  }
}

void ICC::InitColor(ColorPoint& out) const {
  // For other component counts the colour is left as the caller passed it.
  if (m_comp_num != 1 && m_comp_num != 3 && m_comp_num != 4) return;
  out.SetNumComps(m_comp_num);
  for (int i = 0; i < m_comp_num; ++i) out.Set(i, 0);
}

void ICC::InitComponentRanges(std::vector<double>& low, std::vector<double>& range) const {
  low.assign(size_t(m_comp_num), 0.0);
  range.assign(size_t(m_comp_num), 1.0);
  for (int i = 0; i < m_comp_num && i < 4; ++i) {
    low[size_t(i)] = m_min[i];
    // The second vector holds widths, not upper bounds: a Range of -128 to 127 gives low -128 and
    // width 255.
    range[size_t(i)] = m_max[i] - m_min[i];
  }
}

ColorSpace ICC::GetAlternateColorSpace() const { return m_alternate; }

void ICC::SetAlternateColorSpace(const ColorSpace& cs) {
  // A space that is null or has another component count is ignored without an error, because the
  // fallback conversions hand it colours of exactly m_comp_num components.
  if (cs.GetImpl() && cs.GetComponentNum() == m_comp_num) m_alternate = cs;
}

// The caller must hold m_mutex, as this writes m_profile and m_lab_input. Only success is kept:
// after a failure the next call decodes the stream again, and it is GetTransform's m_tried flags
// that keep conversions from repeating that.
CMS::ProfilePtr ICC::LoadProfile(CMS::CMSBase* cms) const {
  if (m_profile) return m_profile;
  if (!cms || !m_stream || !m_stream->IsStream()) return nullptr;
  std::vector<Byte> data;
  try {
    // Asking for one byte more than the limit tells a profile of exactly the limit, which is
    // accepted, from a longer one.
    data = ReadDecoded(m_stream, kMaxProfileSize + 1);
  } catch (const Common::Exception&) {
    // A profile that cannot be decoded is one we cannot use.
    RecordConformance(m_doc, 232, m_obj);
    return nullptr;
  }
  if (data.size() > kMaxProfileSize) {
    RecordConformance(m_doc, 232, m_obj);
    return nullptr;
  }
  CMS::ProfilePtr profile = cms->OpenProfileFromMemory(data.data(), data.size());
  if (!profile || !profile->IsValid() || profile->GetColorSpace() > CMS::ColorProfile::kLab ||
      profile->GetDeviceClass() > CMS::ColorProfile::kColorSpaceConversion) {
    RecordConformance(m_doc, 232, m_obj);
    return nullptr;
  }
  // A component count that differs from N is recorded but the profile is still returned.
  // GetTransform then makes no transform from it, so colours go through the alternate space.
  if (profile->GetNumComps() != m_comp_num) RecordConformance(m_doc, 233, m_obj);
  const Int32 level = ConformanceLevelOf(m_doc);
  if (level == 1 || level == 2) {
    Byte major = 0;
    Byte minor = 0;
    profile->GetVersion(major, minor);
    if (major > 2) RecordConformance(m_doc, 232, m_obj);
  }
  // Set before any transform can be made from the profile, so TransformPoint may read it without
  // the lock once it has a transform.
  m_lab_input = profile->GetColorSpace() == CMS::ColorProfile::kLab;
  m_profile = profile;
  return m_profile;
}

CMS::ProfilePtr ICC::GetProfile() const {
  CMS::CMSPtr cms = CMS::GetCMS();
  std::lock_guard<std::mutex> hold(m_mutex);
  return LoadProfile(cms.get());
}

CMS::TransformPtr ICC::GetTransform(int target) const {
  // The back end is fetched before the space's lock is taken: fetching it
  // takes the global lock, which a thread holding it may hold while it
  // converts through this space.
  const UInt64 epoch = CMS::GetCMSEpoch();
  // The epoch is read before the back end. If the state changes in between, the new transforms are
  // stored under the old epoch and the next call makes them again; the other order could keep
  // outdated ones.
  CMS::CMSPtr cms = CMS::GetCMS();
  std::lock_guard<std::mutex> hold(m_mutex);
  // Transforms follow the colour-management state: a mode change or new
  // default profiles make them again.
  if (epoch != m_epoch) {
    m_epoch = epoch;
    for (int i = 0; i < 3; ++i) {
      m_transforms[i].reset();
      m_tried[i] = false;
    }
  }
  if (m_tried[target]) return m_transforms[target];
  // Marked before the attempt, so a failure is remembered as a null transform and not retried for
  // each colour until the epoch changes.
  m_tried[target] = true;
  if (!cms) return nullptr;
  CMS::ProfilePtr src = LoadProfile(cms.get());
  CMS::ProfilePtr dst = target == kToGray ? cms->GetGrayProfile()
                        : target == kToRGB ? cms->GetRGBProfile()
                                           : cms->GetCMYKProfile();
  if (src && dst && src->GetNumComps() == m_comp_num) {
    m_transforms[target] = cms->CreateTransform(*src, *dst);
  }
  return m_transforms[target];
}

// Returns false with `out` untouched when there is no transform, which is the callers' cue to use
// the alternate space.
bool ICC::TransformPoint(int target, const ColorPoint& in, ColorPoint& out) const {
  CMS::TransformPtr transform = GetTransform(target);
  if (!transform) return false;
  double src[16] = {};
  // The buffers hold 16 components; those of a larger space after the sixteenth are not passed on.
  const int n = m_comp_num < 16 ? m_comp_num : 16;
  if (m_lab_input && n >= 3) {
    // Lab values are brought to the 0 to 1 scale: L from 0 to 100, a and b from -128 to 127. L 50
    // with a 0 becomes 0.5 and 128 / 255, about 0.502.
    src[0] = in.Get(0) / 100;
    src[1] = (in.Get(1) + 128) / 255;
    src[2] = (in.Get(2) + 128) / 255;
  } else {
    for (int i = 0; i < n; ++i) src[i] = in.Get(i);
  }
  double dst[16] = {};
  transform->TransformPoint(src, dst);
  for (int i = 0; i < TargetComps(target); ++i) out.Set(i, dst[i]);
  return true;
}

void ICC::Convert2Gray(const ColorPoint& in, ColorPoint& out) const {
  if (!TransformPoint(kToGray, in, out)) m_alternate.Convert2Gray(in, out);
}

void ICC::Convert2RGB(const ColorPoint& in, ColorPoint& out) const {
  if (!TransformPoint(kToRGB, in, out)) m_alternate.Convert2RGB(in, out);
}

void ICC::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const {
  if (!TransformPoint(kToCMYK, in, out)) m_alternate.Convert2CMYK(in, out);
}

void ICC::Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const {
  if (CMS::TransformPtr transform = GetTransform(kToGray)) {
    transform->TransformBytes(in, in_count, out);
    return;
  }
  m_alternate.Convert2Gray(in, in_count, out);
}

void ICC::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const {
  if (CMS::TransformPtr transform = GetTransform(kToRGB)) {
    transform->TransformBytes(in, in_count, out);
    return;
  }
  m_alternate.Convert2RGB(in, in_count, out);
}

void ICC::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  if (CMS::TransformPtr transform = GetTransform(kToCMYK)) {
    transform->TransformBytes(in, in_count, out);
    return;
  }
  m_alternate.Convert2CMYK(in, in_count, out);
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

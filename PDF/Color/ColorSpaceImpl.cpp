/*
 * Builds the colour space object that fits a PDF object and supplies the behaviour families share
 * or leave out. Create asks ClassifyColorSpace for the family and constructs its class, while a
 * counter per thread limits how deeply such calls nest. Operations a family does not override
 * either throw, or answer with a null space, a null pointer or no action. The gray conversion of
 * byte rows is generic and relies on the family's own point conversion.
 */
#include "PDF/Color/ColorSpaceImpl.h"

#include <cstring>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/Color/CalGray.h"
#include "PDF/Color/CalRGB.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/Color/DeviceCMYK.h"
#include "PDF/Color/DeviceGray.h"
#include "PDF/Color/DeviceN.h"
#include "PDF/Color/DeviceRGB.h"
#include "PDF/Color/ICC.h"
#include "PDF/Color/Indexed.h"
#include "PDF/Color/Lab.h"
#include "PDF/Color/ObjEntries.h"
#include "PDF/Color/Pattern.h"
#include "PDF/Color/Separation.h"
#include "SDF/Name.h"
#include "SDF/NameId.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Color {


namespace {

constexpr const char* kFile = "PDF/Color/ColorSpaceImpl";

// `operation` fills the message and `function` is the name reported as the place of the error.
// Being noreturn, it lets defaults with a result type, such as GetHighVal, end without a return
// statement.
[[noreturn]] void NotApplicable(const char* operation, const char* function) {
  throw Common::Exception("false", __LINE__, kFile, function, "%s() can't be applied to this type of color space.",
                          operation);
}

// Colour spaces nest through bases, alternates, colorant spaces and tint
// transforms; a file may make them refer to themselves.
constexpr int kMaxNesting = 16;
// One counter per thread, so threads creating colour spaces at the same time need no lock and do
// not use up each other's depth.
thread_local int tl_nesting = 0;

class NestingGuard {
public:
  NestingGuard() {
    // The test precedes the increment: when a constructor throws, its destructor does not run, so
    // the count must still be untouched. Sixteen levels are allowed and the seventeenth throws.
    if (tl_nesting >= kMaxNesting) {
      KYV_THROW("tl_nesting < kMaxNesting", "Color spaces are nested too deeply.");
    }
    ++tl_nesting;
  }
  // A copy would lower the counter a second time when destroyed.
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  ~NestingGuard() { --tl_nesting; }
};

// Accepts the full family names and the short forms in the table. The match is exact and
// case-sensitive, and a null or unlisted name gives kUnknownSpace.
ColorSpace::Type ClassifyName(const char* name) {
  struct Entry {
    const char* name;
    ColorSpace::Type type;
  };
  static const Entry kNames[] = {
      {"DeviceRGB", ColorSpace::kDeviceRGB},   {"RGB", ColorSpace::kDeviceRGB},
      {"DeviceGray", ColorSpace::kDeviceGray}, {"G", ColorSpace::kDeviceGray},
      {"DeviceCMYK", ColorSpace::kDeviceCMYK}, {"CMYK", ColorSpace::kDeviceCMYK},
      {"ICCBased", ColorSpace::kICCBased},     {"Indexed", ColorSpace::kIndexed},
      {"I", ColorSpace::kIndexed},             {"CalGray", ColorSpace::kCalGray},
      {"CalRGB", ColorSpace::kCalRGB},         {"Lab", ColorSpace::kLab},
      {"Separation", ColorSpace::kSeparation}, {"DeviceN", ColorSpace::kDeviceN},
      {"Pattern", ColorSpace::kPattern},
  };
  if (!name) return ColorSpace::kUnknownSpace;
  for (const Entry& entry : kNames) {
    if (std::strcmp(name, entry.name) == 0) return entry.type;
  }
  return ColorSpace::kUnknownSpace;
}

}  // namespace

// Only looks at the object and constructs nothing, so a known type does not mean that the
// parameters are valid.
ColorSpace::Type ClassifyColorSpace(SDF::Obj* cs) {
  cs = Direct(cs);
  if (!cs) return ColorSpace::kUnknownSpace;
  // An array is classified by its first element alone: one starting with /Indexed is kIndexed
  // whatever follows.
  if (cs->IsArray()) {
    if (cs->Size() < 1) return ColorSpace::kUnknownSpace;
    cs = Direct(cs->GetAt(0));
    if (!cs) return ColorSpace::kUnknownSpace;
  }
  // Has to come before the next branch, which also accepts streams and would judge this one by its
  // name entries.
  if (cs->IsStream() && FindEntry(cs, SDF::Name("N"))) return ColorSpace::kICCBased;
  if (cs->IsDict() || cs->IsStream()) {
    for (auto it = cs->DictBegin(); it != cs->DictEnd(); ++it) {
      SDF::Obj* value = Direct(it->second);
      // The first entry whose value is a name decides, even if that name is unknown; later entries
      // are not examined.
      if (value && value->IsName()) return ClassifyName(value->GetName());
    }
    return ClassifyName(cs->GetName());
  }
  if (!cs->IsName()) return ColorSpace::kUnknownSpace;
  return ClassifyName(cs->GetName());
}

// A null object is allowed and leaves the document null too.
ColorSpaceImpl::ColorSpaceImpl(SDF::Obj* obj) : m_obj(obj), m_doc(obj ? obj->GetDoc() : nullptr) {}

ColorSpaceImpl::~ColorSpaceImpl() = default;

ColorSpaceImpl* ColorSpaceImpl::Create(SDF::Obj* cs) {
  // Lives until the function returns, so any Create call made while a constructor or Init runs
  // counts as one level deeper.
  NestingGuard guard;
  SDF::Obj* direct = Direct(cs);
  switch (ClassifyColorSpace(direct)) {
    case ColorSpace::kDeviceGray:
      return new DeviceGray(direct);
    case ColorSpace::kDeviceRGB:
      return new DeviceRGB(direct);
    case ColorSpace::kDeviceCMYK:
      return new DeviceCMYK(direct);
    case ColorSpace::kCalGray:
      return new CalGray(direct);
    case ColorSpace::kCalRGB:
      return new CalRGB(direct);
    case ColorSpace::kLab:
      return new Lab(direct);
    case ColorSpace::kICCBased:
      return new ICC(direct);
    // Indexed is set up in two steps. If Init throws, the object is already complete and has to be
    // deleted here; when a constructor throws, as in the other cases, the language frees the
    // memory itself.
    case ColorSpace::kIndexed: {
      auto* indexed = new Indexed(direct);
      try {
        indexed->Init(direct);
      } catch (...) {
        delete indexed;
        throw;
      }
      return indexed;
    }
    case ColorSpace::kPattern:
      return Pattern::FromObject(direct);
    case ColorSpace::kSeparation:
      return new Separation(direct);
    case ColorSpace::kDeviceN:
      return new DeviceN(direct);
    default:
      throw Common::Exception("false", __LINE__, kFile, "kyv::PDF::Color::ColorSpaceImpl::Create",
                              "Unknown color space.", 0);
  }
}

void ColorSpaceImpl::InitColor(ColorPoint& out) const {
  const int n = GetComponentNum();
  // The component count is set before the values are written.
  out.SetNumComps(n);
  for (int i = 0; i < n; ++i) out.Set(i, 0);
}

void ColorSpaceImpl::InitComponentRanges(std::vector<double>& low, std::vector<double>& range) const {
  const int n = GetComponentNum();
  // Every component runs from 0 with an extent of 1. A negative count is taken as 0, since cast to
  // size_t it would ask for an enormous vector.
  low.assign(size_t(n > 0 ? n : 0), 0.0);
  range.assign(size_t(n > 0 ? n : 0), 1.0);
}

void ColorSpaceImpl::GenericBytesToGray(const Byte* in, UInt64 in_count, Byte* out, double scale) const {
  const int n = GetComponentNum();
  // Also keeps the division below from dividing by zero.
  if (n <= 0) return;
  ColorPoint scratch;
  scratch.SetNumComps(n);
  // Bytes that do not fill a whole pixel are dropped: 10 bytes with 3 components make 3 pixels.
  // One byte is written for each pixel.
  const UInt64 pixels = in_count / UInt64(n);
  for (UInt64 p = 0; p < pixels; ++p) {
    for (int i = 0; i < n; ++i) scratch.Set(i, in[i] * scale);
    in += n;
    // Input and output are the same object, so an override must read the components it needs
    // before it writes its result.
    Convert2Gray(scratch, scratch);
    *out++ = ToByte(scratch.Get(0));
  }
}

// Most families give bytes of 0..255 standing for 0..1; Indexed overrides
// this to take them as indexes.
void ColorSpaceImpl::Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const {
  // Maps 255 to 1 and, for example, 51 to 0.2.
  GenericBytesToGray(in, in_count, out, 1.0 / 255.0);
}

// This and the conversions after it throw for a family that has no version of its own.
void ColorSpaceImpl::Convert2Gray(const ColorPoint&, ColorPoint&) const {
  NotApplicable("Convert2Gray", "kyv::PDF::Color::ColorSpaceImpl::Convert2Gray");
}
void ColorSpaceImpl::Convert2RGB(const Byte*, UInt64, Byte*) const {
  NotApplicable("Convert2RGB", "kyv::PDF::Color::ColorSpaceImpl::Convert2RGB");
}
void ColorSpaceImpl::Convert2RGB(const ColorPoint&, ColorPoint&) const {
  NotApplicable("Convert2RGB", "kyv::PDF::Color::ColorSpaceImpl::Convert2RGB");
}
void ColorSpaceImpl::Convert2CMYK(const Byte*, UInt64, Byte*) const {
  NotApplicable("Convert2CMYK", "kyv::PDF::Color::ColorSpaceImpl::Convert2CMYK");
}
void ColorSpaceImpl::Convert2CMYK(const ColorPoint&, ColorPoint&) const {
  NotApplicable("Convert2CMYK", "kyv::PDF::Color::ColorSpaceImpl::Convert2CMYK");
}

// Asking for an alternate or base space is allowed on any family: the answer is a null space,
// which the caller has to test for, and the setters do nothing.
ColorSpace ColorSpaceImpl::GetAlternateColorSpace() const { return ColorSpace(); }
void ColorSpaceImpl::SetAlternateColorSpace(const ColorSpace&) {}
ColorSpace ColorSpaceImpl::GetBaseColorSpace() const { return ColorSpace(); }
void ColorSpaceImpl::SetBaseColorSpace(const ColorSpace&) {}

// From here to IsNone the queries throw unless the family overrides them, so callers need to know
// the type first.
int ColorSpaceImpl::GetHighVal() const {
  NotApplicable("GetHighVal", "kyv::PDF::Color::ColorSpaceImpl::GetHighVal");
}
const Byte* ColorSpaceImpl::GetLookupTable() const {
  NotApplicable("GetLookupTable", "kyv::PDF::Color::ColorSpaceImpl::GetLookupTable");
}
void ColorSpaceImpl::GetBaseColor(Byte, ColorPoint&) const {
  NotApplicable("GetBaseColor", "kyv::PDF::Color::ColorSpaceImpl::GetBaseColor");
}
int ColorSpaceImpl::GetBaseCompNum() const {
  NotApplicable("GetBaseCompNum", "kyv::PDF::Color::ColorSpaceImpl::GetBaseCompNum");
}
Function ColorSpaceImpl::GetTintFunction() const {
  NotApplicable("GetTintFunction", "kyv::PDF::Color::ColorSpaceImpl::GetTintFunction");
}
bool ColorSpaceImpl::IsAll() const { NotApplicable("IsAll", "kyv::PDF::Color::ColorSpaceImpl::IsAll"); }
bool ColorSpaceImpl::IsNone() const { NotApplicable("IsNone", "kyv::PDF::Color::ColorSpaceImpl::IsNone"); }
// The channel maps answer null instead of throwing, so the pointer must be tested before use.
const int* ColorSpaceImpl::GetCmykChannelMap() const { return nullptr; }
const int* ColorSpaceImpl::GetChannelCmykMap() const { return nullptr; }

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

/*
 * Converts colours made of up to `kMaxComponents` named colorants. The constructor reads names,
 * alternate space, tint transform and optional attributes, and decides the route: if every
 * colorant that counts can be resolved on its own, `m_colorants` is filled and colours are mixed
 * colorant by colorant; if it is empty, the tint transform leads to the alternate space. Point and
 * row conversions all end in Convert, with rows adding a memo of pixels already seen.
 */
#include "PDF/Color/DeviceN.h"

#include <cstring>

#include "Common/Exception.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/Color/ObjEntries.h"
#include "PDF/Color/RowConversion.h"
#include "PDF/Color/Separation.h"
#include "SDF/NameId.h"

namespace kyv {
namespace PDF {
namespace Color {

namespace {

const char* const kProcessNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};

// Matches the exact, case-sensitive name and returns its position in CMYK order, or -1 for a
// colorant that is not a process colour.
int ProcessIndex(const std::string& name) {
  for (int i = 0; i < 4; ++i) {
    if (name == kProcessNames[i]) return i;
  }
  return -1;
}

}  // namespace

DeviceN::DeviceN(SDF::Obj* cs) : ColorSpaceImpl(cs) {
  // Element 1 holds the names, 2 the alternate space, 3 the tint transform, and the optional
  // element 4 the attributes.
  if (!cs->IsArray() || cs->Size() < 4) KYV_THROW("cs->Size() >= 4", "Array::GetAt - Index is out of range");
  SDF::Obj* names = Direct(cs->GetAt(1));
  if (!names || !names->IsArray()) KYV_THROW("names->IsArray()", "Corrupt DeviceN ColorSpace - too many channels");
  m_component_num = names->Size();
  // ConvertRow copies each pixel into a fixed array of `kMaxComponents` bytes and divides by the
  // component count, so both limits must hold from here on.
  if (m_component_num > kMaxComponents) {
    KYV_THROW("m_component_num <= 32", "Corrupt DeviceN ColorSpace - too many channels");
  }
  if (m_component_num < 1) KYV_THROW("m_component_num >= 1", "Corrupt DeviceN ColorSpace - too many channels");
  m_tint = Function(cs->GetAt(3));
  m_alternate = ColorSpace(cs->GetAt(2));
  CheckTintTransform(m_tint, m_component_num, m_alternate);
  bool all_none = true;
  for (int i = 0; i < m_component_num; ++i) {
    SDF::Obj* name = Direct(names->GetAt(i));
    // An entry that is not a name is kept as empty text, so that `m_names` still has one element
    // per channel. ReadAttributes gives up on such a channel.
    std::string text = name && name->IsName() && name->GetName() ? name->GetName() : "";
    if (name && name->IsName() && text != "None") all_none = false;
    m_names.push_back(std::move(text));
  }
  m_is_none = all_none;
  // Process maps are made here, once, so that rendering threads only read.
  m_channel_map.assign(size_t(m_component_num), -1);
  // The two maps count differently: `m_process` stores channel + 1, while `m_channel_map` stores
  // the CMYK index from 0, with -1 for other colorants. Names Black, Spot, Cyan give
  // `m_process[3]` = 1, `m_process[0]` = 3 and a channel map of 3, -1, 0. If a name occurs twice,
  // only its first channel is mapped.
  for (int p = 0; p < 4; ++p) {
    for (int i = 0; i < m_component_num; ++i) {
      if (m_names[size_t(i)] == kProcessNames[p]) {
        m_process[p] = i + 1;
        m_channel_map[size_t(i)] = p;
        ++m_process_count;
        break;
      }
    }
  }
  SDF::Obj* attributes = cs->Size() > 4 ? Direct(cs->GetAt(4)) : nullptr;
  try {
    ReadAttributes(attributes);
  } catch (const Common::Exception&) {
    // Unusable attributes leave the tint transform to do the conversion.
    m_colorants.clear();
  }
  const Int32 level = ConformanceLevelOf(m_doc);
  // Must follow ReadAttributes: the count is of resolved colorants, which leaves out None channels
  // and is zero when the tint transform is used.
  if ((level == 1 || level == 2) && m_colorants.size() >= 9) RecordConformance(m_doc, 11213, nullptr);
  if (level >= 3 && level <= 8 && m_colorants.size() >= 33) RecordConformance(m_doc, 11214, nullptr);
}

DeviceN::~DeviceN() = default;

int DeviceN::GetType() const { return ColorSpace::kDeviceN; }

// All or nothing: on return `m_colorants` either has an entry for each channel not named None, in
// channel order, or is empty. A partial list would make Convert silently drop the ink of the
// channels left out.
void DeviceN::ReadAttributes(SDF::Obj* attributes) {
  m_colorants.clear();
  if (!attributes || !attributes->IsDict()) return;
  bool nchannel_process = false;
  SDF::Obj* subtype = FindEntry(attributes, SDF::Name(SDF::NameId::Subtype));
  // Four channels that are all process colours over a CMYK alternate can be mixed without a
  // Colorants dictionary, provided the subtype is NChannel.
  if (m_alternate.GetType() == ColorSpace::kDeviceCMYK && subtype && subtype->IsName() &&
      std::strcmp(subtype->GetName(), "NChannel") == 0 && m_component_num == 4) {
    nchannel_process = true;
    for (const std::string& name : m_names) {
      if (ProcessIndex(name) < 0) nchannel_process = false;
    }
  }
  SDF::Obj* colorants = FindEntry(attributes, SDF::Name(SDF::NameId::Colorants));
  if (colorants && !colorants->IsDict()) colorants = nullptr;
  if (!colorants && !nchannel_process) return;
  SDF::Obj* solidities = nullptr;
  if (SDF::Obj* hints = FindEntry(attributes, SDF::Name("MixingHints"))) {
    solidities = FindEntry(hints, SDF::Name("Solidities"));
    if (solidities && !solidities->IsDict()) solidities = nullptr;
  }
  for (int i = 0; i < m_component_num; ++i) {
    const std::string& name = m_names[size_t(i)];
    // A None channel leaves no mark, so it gets no entry and does not spoil the list.
    if (name == "None") continue;
    SDF::Obj* entry = colorants && !name.empty() ? FindEntry(colorants, SDF::Name(name.c_str())) : nullptr;
    const int process = ProcessIndex(name);
    // A process colour can do without an entry of its own, but a spot colorant cannot. With Cyan
    // and Spot and no entry for Spot, the whole list is dropped and the tint transform takes over.
    if (name.empty() || (!entry && process < 0)) {
      m_colorants.clear();
      return;
    }
    ColorantInfo info;
    info.channel = i;
    if (entry) {
      info.separation = ColorSpace(entry);
      // The entry is later fed a single tint, so only a one-component space will do.
      if (info.separation.GetComponentNum() != 1) {
        m_colorants.clear();
        return;
      }
    }
    if (solidities) {
      if (SDF::Obj* solidity = FindEntry(solidities, SDF::Name(name.c_str()))) {
        if (solidity->IsNumber()) info.solidity = solidity->GetNumber();
      }
    }
    if (entry) {
      // Records the colorant's CMYK at full tint. For a process colour this is 1 in its own
      // channel: Magenta is 0, 1, 0, 0, and Convert scales it by the tint, so 0.4 gives 0, 0.4, 0,
      // 0.
      ColorPoint full(1.0);
      info.separation.Convert2CMYK(full, info.cmyk);
    } else {
      info.cmyk.Set(0, 0, 0, 0);
      info.cmyk.Set(process, 1);
    }
    m_colorants.push_back(info);
  }
}

void DeviceN::InitColor(ColorPoint& out) const {
  // The component count is set before the values; each colorant starts at full tint.
  out.SetNumComps(m_component_num);
  for (int i = 0; i < m_component_num; ++i) out.Set(i, 1.0);
}

void DeviceN::SetAlternateColorSpace(const ColorSpace& cs) {
  // A null handle is ignored, so the space keeps the alternate it has.
  if (cs.GetImpl()) m_alternate = cs;
}

// Without resolved colorants, the tint transform gives a colour in the alternate space, which then
// converts it to the target. Otherwise each colorant is converted separately, through its own
// space or as plain process ink, and the results are combined.
void DeviceN::Convert(int target, const ColorPoint& in, ColorPoint& out) const {
  if (m_colorants.empty()) {
    ColorPoint tinted;
    EvalTint(m_tint, m_alternate, in.Data(), m_component_num, tinted);
    if (target == kToGray) {
      m_alternate.Convert2Gray(tinted, out);
    } else if (target == kToRGB) {
      m_alternate.Convert2RGB(tinted, out);
    } else {
      m_alternate.Convert2CMYK(tinted, out);
    }
    return;
  }
  const int n = TargetComps(target);
  // Collected here and copied to `out` at the end, because `in` is read again for every colorant
  // and may be the same point as `out`.
  double result[4];
  if (target == kToCMYK) {
    // Colorants add their CMYK, each weighted by 1 - solidity.
    for (int c = 0; c < 4; ++c) result[c] = 0;
    for (const ColorantInfo& info : m_colorants) {
      const double t = in.Get(info.channel);
      ColorPoint cmyk;
      if (info.separation.GetImpl()) {
        ColorPoint tint(t);
        info.separation.Convert2CMYK(tint, cmyk);
      } else {
        for (int c = 0; c < 4; ++c) cmyk.Set(c, info.cmyk.Get(c) * t);
      }
      for (int c = 0; c < 4; ++c) {
        result[c] += (1 - info.solidity) * cmyk.Get(c);
        // Ink adds up but cannot exceed full coverage: with solidity 0, contributions of 0.7 and
        // 0.6 to one channel give 1, not 1.3.
        if (result[c] > 1) result[c] = 1;
      }
    }
  } else {
    // Colorants multiply their gray or RGB, each by 1 - solidity.
    const ColorSpace device_cmyk = ColorSpace::CreateDeviceCMYK();
    // A product has to start from 1, which is white in gray and RGB; each colorant then darkens
    // it.
    for (int c = 0; c < n; ++c) result[c] = 1;
    for (const ColorantInfo& info : m_colorants) {
      const double t = in.Get(info.channel);
      ColorPoint converted;
      if (info.separation.GetImpl()) {
        ColorPoint tint(t);
        if (target == kToGray) {
          info.separation.Convert2Gray(tint, converted);
        } else {
          info.separation.Convert2RGB(tint, converted);
        }
      } else {
        // A process colorant has no space of its own, so its scaled ink is converted as a device
        // CMYK colour.
        ColorPoint cmyk(info.cmyk.Get(0) * t, info.cmyk.Get(1) * t, info.cmyk.Get(2) * t, info.cmyk.Get(3) * t);
        if (target == kToGray) {
          device_cmyk.Convert2Gray(cmyk, converted);
        } else {
          device_cmyk.Convert2RGB(cmyk, converted);
        }
      }
      for (int c = 0; c < n; ++c) {
        result[c] *= converted.Get(c) * (1 - info.solidity);
        if (result[c] > 1) result[c] = 1;
      }
    }
  }
  for (int c = 0; c < n; ++c) out.Set(c, result[c]);
}

void DeviceN::Convert2Gray(const ColorPoint& in, ColorPoint& out) const { Convert(kToGray, in, out); }
void DeviceN::Convert2RGB(const ColorPoint& in, ColorPoint& out) const { Convert(kToRGB, in, out); }
void DeviceN::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const { Convert(kToCMYK, in, out); }

namespace {

// A direct-mapped memo of pixel colours for one row call: DeviceN images
// repeat colours, and each conversion evaluates the tint transform.
class PixelMemo {
public:
  // Has to stay a power of two, because Slot masks the hash with kSlots - 1.
  static constexpr size_t kSlots = 1024;
  explicit PixelMemo(int n) : m_n(size_t(n)), m_keys(kSlots * size_t(n)), m_values(kSlots * 4), m_used(kSlots, 0) {}

  size_t Slot(const Byte* pixel) const {
    UInt32 h = 2166136261u;
    for (size_t i = 0; i < m_n; ++i) h = (h ^ pixel[i]) * 16777619u;
    // Folds the upper bits into the lower ones, which are all that the mask keeps.
    return (h ^ (h >> 15)) & (kSlots - 1);
  }
  const Byte* Find(size_t slot, const Byte* pixel) const {
    // The full pixel is compared, so two colours that share a slot cost a new conversion but never
    // return the wrong colour. `m_used` is needed because a fresh slot's zero-filled bytes would
    // otherwise match a pixel of zeros.
    if (!m_used[slot] || std::memcmp(&m_keys[slot * m_n], pixel, m_n) != 0) return nullptr;
    return &m_values[slot * 4];
  }
  void Store(size_t slot, const Byte* pixel, const Byte* value) {
    // Overwrites whatever the slot held; there is no probing for another place.
    m_used[slot] = 1;
    std::memcpy(&m_keys[slot * m_n], pixel, m_n);
    std::memcpy(&m_values[slot * 4], value, 4);
  }

private:
  size_t m_n;
  std::vector<Byte> m_keys;
  std::vector<Byte> m_values;
  std::vector<Byte> m_used;
};

}  // namespace

void DeviceN::ConvertRow(const Byte* in, UInt64 in_count, Byte* out, int target) const {
  const int n = m_component_num;
  const int out_n = TargetComps(target);
  // The division drops a trailing partial pixel: with 5 components, 12 bytes make 2 pixels.
  const UInt64 pixels = in_count / UInt64(n);
  // The memo belongs to this call and serves one target, so threads converting rows share nothing,
  // and a later change of the alternate space cannot leave stale colours behind.
  PixelMemo memo(n);
  ColorPoint src;
  src.SetNumComps(n);
  ColorPoint dst;
  Byte pixel[kMaxComponents];
  for (UInt64 p = 0; p < pixels; ++p, in += n, out += out_n) {
    // A copy: a row converted in place overwrites the input behind us.
    std::memcpy(pixel, in, size_t(n));
    const size_t slot = memo.Slot(pixel);
    if (const Byte* known = memo.Find(slot, pixel)) {
      std::memcpy(out, known, size_t(out_n));
      continue;
    }
    for (int i = 0; i < n; ++i) src.Set(i, pixel[i] * (1.0 / 255.0));
    Convert(target, src, dst);
    // Store copies four bytes whatever the target, so the ones not written for gray or RGB are
    // given a defined value.
    Byte value[4] = {0, 0, 0, 0};
    for (int i = 0; i < out_n; ++i) value[i] = ToByte(dst.Get(i));
    memo.Store(slot, pixel, value);
    std::memcpy(out, value, size_t(out_n));
  }
}

void DeviceN::Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertRow(in, in_count, out, kToGray);
}

void DeviceN::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertRow(in, in_count, out, kToRGB);
}

void DeviceN::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertRow(in, in_count, out, kToCMYK);
}

// Null if no channel is a process colour. Otherwise it points to the object's own array in CMYK
// order, holding channel + 1 and valid as long as the object.
const int* DeviceN::GetCmykChannelMap() const { return m_process_count ? m_process : nullptr; }

// The reverse map has one element per channel: the CMYK index, or -1.
const int* DeviceN::GetChannelCmykMap() const { return m_process_count ? m_channel_map.data() : nullptr; }

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

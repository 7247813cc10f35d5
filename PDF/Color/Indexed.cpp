/*
 * Turns palette indexes into colours of a base space and lets that base convert them. Init reads
 * the base, the highest index and the lookup table, in that order, because the first two give the
 * table its size. Single colours look up their entry and convert it on each call, while byte rows
 * use a palette converted beforehand and kept per target in m_tables. Replacing the base renews
 * the cached ranges and drops those palettes.
 */
#include "PDF/Color/Indexed.h"

#include <cstring>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/Color/ObjEntries.h"

namespace kyv {
namespace PDF {
namespace Color {

void Indexed::Init(SDF::Obj* cs) {
  if (!cs->IsArray() || cs->Size() < 4) {
    KYV_THROW("cs->Size() >= 4", "Array::GetAt - Index is out of range");
  }
  m_base = ColorSpace(cs->GetAt(1));
  if (!m_base.GetImpl()) KYV_THROW("m_base", "NULL ColorSpace");
  const int base_type = m_base.GetType();
  if (base_type == ColorSpace::kIndexed || base_type == ColorSpace::kPattern) {
    KYV_THROW("base is not Indexed or Pattern", "Unknown color space.");
  }
  m_highval = TruncToInt32(NumberAt(cs, 2));
  if (m_highval > 255) {
    KYV_THROW("m_highval<256", "Indexed hival can be no greater than 255");
  }
  // A negative high value leaves no entry to index.
  if (m_highval < 0) {
    KYV_THROW("m_highval>=0", "Indexed hival can be no greater than 255");
  }
  m_base_comps = m_base.GetComponentNum();
  // The high value is itself an index, hence the one added: a high value of 3 over a
  // three-component base needs 4 * 3 = 12 bytes.
  const size_t size = size_t(m_highval + 1) * size_t(m_base_comps > 0 ? m_base_comps : 0);
  m_lookup.assign(size, 0);
  SDF::Obj* lookup = Direct(cs->GetAt(3));
  if (lookup && lookup->IsStream()) {
    // The table size is passed as the read limit, and the copy below relies on getting no more
    // than that. Fewer bytes leave the zeros from the assign in place.
    const std::vector<Byte> data = ReadDecoded(lookup, size);
    if (!data.empty()) std::memcpy(m_lookup.data(), data.data(), data.size());
  } else if (lookup && lookup->IsString()) {
    std::vector<UInt8> bytes;
    try {
      bytes = lookup->GetRawBuffer();
    } catch (const Common::Exception&) {
      // A string made in memory (not read from the file) has no stored
      // bytes: its own bytes are the table.
      const UChar* own = lookup->GetBuffer();
      if (own && lookup->Size() > 0) bytes.assign(own, own + lookup->Size());
    }
    // A short table keeps zeros for the entries it lacks, as a short stream
    // does: real files carry such strings.
    if (!bytes.empty()) {
      std::memcpy(m_lookup.data(), bytes.data(), bytes.size() < size ? bytes.size() : size);
    }
  } else {
    KYV_THROW("lookup->IsString() || lookup->IsStream()", "Lookup table string too short for Indexed ColorSpace");
  }
  // GetBaseColor reads these vectors for each component, so they have to be refreshed whenever
  // m_base changes.
  m_base.InitComponentRanges(m_base_low, m_base_range);
}

int Indexed::GetType() const { return ColorSpace::kIndexed; }

void Indexed::InitColor(ColorPoint& out) const { out.Set(0, 0); }

void Indexed::InitComponentRanges(std::vector<double>& low, std::vector<double>& range) const {
  low.assign(1, 0.0);
  // The range is the high value and not 1, so a full-scale sample maps to the last index.
  range.assign(1, double(m_highval));
}

void Indexed::SetBaseColorSpace(const ColorSpace& cs) {
  // The table holds colours of the base's component count.
  if (!cs.GetImpl() || cs.GetComponentNum() != m_base_comps) return;
  m_base = cs;
  m_base.InitComponentRanges(m_base_low, m_base_range);
  // The cached palettes were converted through the old base and would keep giving its colours.
  m_tables.Clear();
}

void Indexed::GetBaseColor(Byte index, ColorPoint& out) const {
  // An index above the high value has no entry. `out` then keeps what the caller put there, which
  // is why callers set it to zeros first.
  if (int(index) > m_highval) return;
  out.SetNumComps(m_base_comps);
  const Byte* entry = m_lookup.data() + size_t(index) * size_t(m_base_comps);
  for (int i = 0; i < m_base_comps; ++i) {
    // The byte is spread over the component's range: with low -128 and width 255, byte 128 gives
    // 0.
    out.Set(i, entry[i] / 255.0 * m_base_range[size_t(i)] + m_base_low[size_t(i)]);
  }
}

void Indexed::BaseColorOf(double index, ColorPoint& out) const {
  // Adding a half before truncating rounds to the nearest index: 2.6 becomes 3.1 and then 3. Only
  // the low eight bits are kept below, so 256 wraps to entry 0.
  const double shifted = index + 0.5;
  const Int32 whole = TruncToInt32(shifted);
  out.Set(0, 0, 0, 0);
  GetBaseColor(Byte(UInt32(whole) & 0xFF), out);
}

void Indexed::Convert2Gray(const ColorPoint& in, ColorPoint& out) const {
  ColorPoint base;
  BaseColorOf(in.Get(0), base);
  m_base.Convert2Gray(base, out);
}

void Indexed::Convert2RGB(const ColorPoint& in, ColorPoint& out) const {
  ColorPoint base;
  BaseColorOf(in.Get(0), base);
  m_base.Convert2RGB(base, out);
}

void Indexed::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const {
  ColorPoint base;
  BaseColorOf(in.Get(0), base);
  m_base.Convert2CMYK(base, out);
}

// Indexes above the high value repeat the pixel before (zeros at the start);
// the palette is converted once per colour-management state.
void Indexed::ConvertRow(const Byte* in, UInt64 in_count, Byte* out, int target) const {
  // Palette values above the high value are converted from a zero base colour, but the loop below
  // does not read them.
  auto table = m_tables.Get(target, [this, target](int v, ColorPoint& point) {
    ColorPoint base;
    base.Set(0, 0, 0, 0);
    GetBaseColor(Byte(v), base);
    if (target == kToGray) {
      m_base.Convert2Gray(base, point);
    } else if (target == kToRGB) {
      m_base.Convert2RGB(base, point);
    } else {
      m_base.Convert2CMYK(base, point);
    }
  });
  const int n = TargetComps(target);
  const Byte* bytes = table->bytes.data();
  Byte previous[4] = {0, 0, 0, 0};
  for (UInt64 p = 0; p < in_count; ++p) {
    const Byte index = in[p];
    // With a high value of 3, the row 2, 7, 1 gives the colours of 2, 2 and 1. This differs from
    // the single-colour form, where index 7 converts a base colour of zeros.
    if (int(index) <= m_highval) std::memcpy(previous, bytes + size_t(index) * size_t(n), size_t(n));
    // Each index byte grows to n output bytes going forward, so for RGB and CMYK `out` must not
    // overlap `in`: the first pixel would overwrite indexes not yet read.
    std::memcpy(out + p * UInt64(n), previous, size_t(n));
  }
}

void Indexed::Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertRow(in, in_count, out, kToGray);
}

void Indexed::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertRow(in, in_count, out, kToRGB);
}

void Indexed::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertRow(in, in_count, out, kToCMYK);
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

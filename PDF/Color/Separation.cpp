/*
 * Converts tints of a single colorant to gray, RGB or CMYK. The constructor reads the name, the
 * alternate space and the tint function from the array. Single colours then go through Convert,
 * which evaluates the function with EvalTint and hands the result to the alternate space, except
 * for All, which needs neither. Byte rows take the same path once per possible byte value, and
 * ConvertRow then looks the pixels up in that table.
 */
#include "PDF/Color/Separation.h"

#include <cstring>

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/Color/ObjEntries.h"
#include "PDF/Function/FunctionImpl.h"

namespace kyv {
namespace PDF {
namespace Color {

void CheckTintTransform(const Function& tint, int inputs, const ColorSpace& alternate) {
  // EvalTint uses the function's implementation without testing it, so a null function has to be
  // refused here, while the space is being built.
  if (tint.IsNull()) KYV_THROW("!m_tint.IsNull()", "NULL Function");
  if (!alternate.GetImpl()) KYV_THROW("m_alternate", "NULL ColorSpace");
}

void EvalTint(const Function& tint, const ColorSpace& alternate, const double* tints, int count,
              ColorPoint& result) {
  FunctionImpl* impl = tint.GetImpl();
  const int inputs = impl->GetInputCardinality();
  const int outputs = impl->GetOutputCardinality();
  const int alt = alternate.GetComponentNum();
  // Functions that take more values than the space has, or give fewer than
  // the alternate takes, read and leave zeros instead of running past.
  result.SetNumComps(outputs > alt ? outputs : alt);
  // An inline point has its four slots cleared whatever its component count. With 3 outputs and a
  // 4-component alternate the point gets 4 components; the function writes three and the fourth
  // stays 0.
  const int width = result.IsInline() ? 4 : result.GetNumComps();
  for (int i = 0; i < width; ++i) result.Set(i, 0);
  if (inputs <= count) {
    impl->Eval(tints, result.Data());
    return;
  }
  // A function of 3 inputs given the single tint t reads t, 0, 0 from this copy, where the
  // caller's array would end after t.
  ColorPoint padded;
  padded.SetNumComps(inputs);
  const int padded_width = padded.IsInline() ? 4 : padded.GetNumComps();
  for (int i = 0; i < padded_width; ++i) padded.Set(i, i < count ? tints[i] : 0);
  impl->Eval(padded.Data(), result.Data());
}

Separation::Separation(SDF::Obj* cs) : ColorSpaceImpl(cs) {
  if (!cs->IsArray() || cs->Size() < 4) KYV_THROW("cs->Size() >= 4", "Array::GetAt - Index is out of range");
  m_tint = Function(cs->GetAt(3));
  m_alternate = ColorSpace(cs->GetAt(2));
  CheckTintTransform(m_tint, 1, m_alternate);
  SDF::Obj* name = Direct(cs->GetAt(1));
  // An entry that is not a name leaves the colorant name empty, and the space then behaves as an
  // ordinary colorant.
  if (name && name->IsName() && name->GetName()) m_name = name->GetName();
  m_is_all = m_name == "All";
  m_is_none = m_name == "None";
}

Separation::~Separation() = default;

int Separation::GetType() const { return ColorSpace::kSeparation; }

void Separation::InitColor(ColorPoint& out) const { out.Set(0, 1.0); }

void Separation::SetAlternateColorSpace(const ColorSpace& cs) {
  if (!cs.GetImpl()) return;
  m_alternate = cs;
  // The tables hold colours made through the previous alternate; kept, they would go on giving
  // rows the old colours.
  m_tables.Clear();
}

void Separation::Convert(int target, const ColorPoint& in, ColorPoint& out) const {
  const double t = in.Get(0);
  // A tint of 0.25 gives 0.25 in all four CMYK components but 0.75 in gray or RGB, which measure
  // light instead of ink.
  if (m_is_all) {
    if (target == kToCMYK) {
      out.Set(t, t, t, t);
    } else {
      for (int i = 0; i < TargetComps(target); ++i) out.Set(i, 1 - t);
    }
    return;
  }
  ColorPoint tinted;
  const double tint = t;
  EvalTint(m_tint, m_alternate, &tint, 1, tinted);
  if (target == kToGray) {
    m_alternate.Convert2Gray(tinted, out);
  } else if (target == kToRGB) {
    m_alternate.Convert2RGB(tinted, out);
  } else {
    m_alternate.Convert2CMYK(tinted, out);
  }
}

void Separation::Convert2Gray(const ColorPoint& in, ColorPoint& out) const { Convert(kToGray, in, out); }
void Separation::Convert2RGB(const ColorPoint& in, ColorPoint& out) const { Convert(kToRGB, in, out); }
void Separation::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const { Convert(kToCMYK, in, out); }

// Each byte b is the tint b / 255; the 256 tints are converted once per
// colour-management state.
void Separation::ConvertRow(const Byte* in, UInt64 in_count, Byte* out, int target) const {
  // The table is filled through Convert, so rows follow the same rules as single colours, All
  // included. Byte 51 is tint 0.2.
  auto table = m_tables.Get(target, [this, target](int v, ColorPoint& point) {
    ColorPoint tint;
    tint.Set(0, v / 255.0);
    Convert(target, tint, point);
  });
  ConvertThroughTable(*table, target, in, in_count, out);
}

void Separation::Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertRow(in, in_count, out, kToGray);
}
void Separation::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertRow(in, in_count, out, kToRGB);
}
void Separation::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  ConvertRow(in, in_count, out, kToCMYK);
}

void Separation::ComputeProcessMaps() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  // 255 marks maps that are not computed yet. Afterwards the count is 0 or 1 and nothing changes
  // again, so the getters can read the maps after the lock is released and return pointers into
  // this object. Magenta gives the map 0, 1, 0, 0 and index 1.
  if (m_process_count != 255) return;
  static const char* const kProcess[] = {"Cyan", "Magenta", "Yellow", "Black"};
  m_process_count = 0;
  for (int i = 0; i < 4; ++i) {
    if (m_name == kProcess[i]) {
      m_process[i] = 1;
      m_process_count = 1;
      m_process_index = i;
      break;
    }
  }
}

const int* Separation::GetCmykChannelMap() const {
  ComputeProcessMaps();
  return m_process_count == 1 ? m_process : nullptr;
}

const int* Separation::GetChannelCmykMap() const {
  ComputeProcessMaps();
  return m_process_count == 1 ? &m_process_index : nullptr;
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

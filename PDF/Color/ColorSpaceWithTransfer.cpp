/*
 * Runs each colour conversion of a wrapped space and then adjusts the result channel by channel.
 * The constructor evaluates the transfer functions once into 256-entry byte tables, and the
 * conversions afterwards only look values up in them. Row conversions let the wrapped space fill
 * the output buffer and rewrite that buffer in place. Point conversions take a detour through
 * bytes so that they use the same tables.
 */
#include "PDF/Color/ColorSpaceWithTransfer.h"

#include "Common/ColorPoint.h"
#include "Common/Exception.h"
#include "PDF/Color/ColorFormulas.h"
#include "PDF/Color/ObjEntries.h"

namespace kyv {
namespace PDF {
namespace Color {

// The transfer object is either one function or an array of one or four. `m_wrapped` is already
// built when the body starts, so a throw below destroys the wrapped space along with it.
ColorSpaceWithTransfer::ColorSpaceWithTransfer(SDF::Obj* key, ColorSpaceImpl* wrapped, SDF::Obj* transfer)
    : ColorSpaceImpl(key), m_wrapped(wrapped) {
  SDF::Obj* direct = Direct(transfer);
  if (!direct) KYV_THROW("transfer_func != 0", "Invalid transfer function object");
  if (direct->IsArray()) {
    const int size = direct->Size();
    if (size != 1 && size != 4) {
      KYV_THROW("array_size == 1 || array_size == 4", "Transfer function array must have 4 members");
    }
    for (int i = 0; i < size; ++i) {
      m_transfer_funcs.emplace_back(direct->GetAt(i));
      const Function& added = m_transfer_funcs.back();
      // Array members must map exactly one input to one output, which is stricter than the rule
      // for a lone function below.
      if (added.IsNull() || added.GetInputCardinality() != 1 || added.GetOutputCardinality() != 1) {
        KYV_THROW(
            "m_transfer_funcs.back().GetInputCardinality() == 1 && "
            "m_transfer_funcs.back().GetOutputCardinality() == 1",
            "Transfer function must have cardinality of 1");
      }
    }
  } else {
    m_transfer_funcs.emplace_back(direct);
    // A single function is read at one input; one that wants more, or gives
    // nothing, cannot be evaluated safely.
    const Function& added = m_transfer_funcs.back();
    if (added.IsNull() || added.GetInputCardinality() > 1 || added.GetOutputCardinality() < 1) {
      KYV_THROW("m_transfer_funcs.back().GetInputCardinality() == 1", "Transfer function must have cardinality of 1");
    }
  }
  // Only as many tables are filled as there are functions. With a single function, tables 1 to 3
  // stay uninitialised, so the Apply methods must read table 0 for every channel.
  for (size_t k = 0; k < m_transfer_funcs.size(); ++k) {
    const Function& f = m_transfer_funcs[k];
    double out[1];
    std::vector<double> wide;
    double* result = out;
    // Eval writes all outputs of the function, so the buffer has to be that wide even though only
    // the first output is kept.
    if (f.GetOutputCardinality() > 1) {
      wide.resize(size_t(f.GetOutputCardinality()));
      result = wide.data();
    }
    for (int i = 0; i < 256; ++i) {
      // Byte i stands for i/255. For a function 1 - x, entry 51 is read at 0.2 and gives 0.8,
      // stored as 204.
      double x[1] = {i / 255.0};
      f.Eval(x, result);
      m_tables[k][i] = ToByteRounded(result[0]);
    }
  }
}

ColorSpaceWithTransfer::~ColorSpaceWithTransfer() = default;

void ColorSpaceWithTransfer::ApplyGray(Byte* bytes, UInt64 pixels) const {
  // Of four functions the last one belongs to gray; the first three serve red, green and blue.
  const Byte* t = m_tables[m_transfer_funcs.size() == 4 ? 3 : 0];
  for (UInt64 p = 0; p < pixels; ++p) bytes[p] = t[bytes[p]];
}

void ColorSpaceWithTransfer::ApplyRGB(Byte* bytes, UInt64 pixels) const {
  const bool four = m_transfer_funcs.size() == 4;
  const Byte* r = m_tables[0];
  const Byte* g = m_tables[four ? 1 : 0];
  const Byte* b = m_tables[four ? 2 : 0];
  for (UInt64 p = 0; p < pixels; ++p, bytes += 3) {
    bytes[0] = r[bytes[0]];
    bytes[1] = g[bytes[1]];
    bytes[2] = b[bytes[2]];
  }
}

void ColorSpaceWithTransfer::ApplyCMYK(Byte* bytes, UInt64 pixels) const {
  const bool four = m_transfer_funcs.size() == 4;
  for (UInt64 p = 0; p < pixels; ++p, bytes += 4) {
    for (int c = 0; c < 4; ++c) {
      const Byte* t = m_tables[four ? c : 0];
      // The tables work on additive values, so an ink byte is complemented before and after the
      // lookup. Ink 55 reads entry 200; if that holds 180, the new ink is 255 - 180 = 75.
      bytes[c] = Byte(255 - t[255 - bytes[c]]);
    }
  }
}

namespace {

void ToBytes(const ColorPoint& point, int n, Byte* bytes) {
  for (int i = 0; i < n; ++i) bytes[i] = ToByteRounded(point.Get(i));
}

void FromBytes(const Byte* bytes, int n, ColorPoint& point) {
  for (int i = 0; i < n; ++i) point.Set(i, bytes[i] / 255.0);
}

}  // namespace

// `in` is not read again after the wrapped conversion, so it may be the same point as `out`. The
// result passes through bytes and is therefore always one of 256 levels.
void ColorSpaceWithTransfer::Convert2Gray(const ColorPoint& in, ColorPoint& out) const {
  m_wrapped->Convert2Gray(in, out);
  Byte bytes[1];
  ToBytes(out, 1, bytes);
  ApplyGray(bytes, 1);
  FromBytes(bytes, 1, out);
}

void ColorSpaceWithTransfer::Convert2RGB(const ColorPoint& in, ColorPoint& out) const {
  m_wrapped->Convert2RGB(in, out);
  Byte bytes[3];
  ToBytes(out, 3, bytes);
  ApplyRGB(bytes, 1);
  FromBytes(bytes, 3, out);
}

void ColorSpaceWithTransfer::Convert2CMYK(const ColorPoint& in, ColorPoint& out) const {
  m_wrapped->Convert2CMYK(in, out);
  Byte bytes[4];
  ToBytes(out, 4, bytes);
  ApplyCMYK(bytes, 1);
  FromBytes(bytes, 4, out);
}

void ColorSpaceWithTransfer::Convert2Gray(const Byte* in, UInt64 in_count, Byte* out) const {
  m_wrapped->Convert2Gray(in, in_count, out);
  const int n = m_wrapped->GetComponentNum();
  // `in_count` counts input bytes, so dividing by the wrapped space's component count gives the
  // pixels just written. The test keeps a count of zero out of the division.
  if (n > 0) ApplyGray(out, in_count / UInt64(n));
}

void ColorSpaceWithTransfer::Convert2RGB(const Byte* in, UInt64 in_count, Byte* out) const {
  m_wrapped->Convert2RGB(in, in_count, out);
  const int n = m_wrapped->GetComponentNum();
  if (n > 0) ApplyRGB(out, in_count / UInt64(n));
}

void ColorSpaceWithTransfer::Convert2CMYK(const Byte* in, UInt64 in_count, Byte* out) const {
  m_wrapped->Convert2CMYK(in, in_count, out);
  const int n = m_wrapped->GetComponentNum();
  if (n > 0) ApplyCMYK(out, in_count / UInt64(n));
}

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

/*
 * Loads a table of samples on a grid of up to kMaxInputs dimensions and evaluates between grid
 * points by multilinear interpolation. The constructor checks the sizes before it reserves or
 * reads anything large, then stores the samples scaled to 0 to 1, with the slopes and strides that
 * evaluation needs. Eval goes to Interpolate directly, or through a result cache when there are
 * many inputs, and Interpolate hands one or two inputs to InterpolateFew. Both paths locate the
 * grid cell, blend its corners, apply Decode and clip to Range.
 */
#include "PDF/Function/Sampled.h"

#include <atomic>
#include <cmath>

#include "Common/Exception.h"
#include "PDF/Color/ObjEntries.h"
#include "SDF/NameId.h"

namespace kyv {
namespace PDF {
namespace Funct {

namespace {

// None is wider than 32 bits, which BitReader::Get relies on for its 32-bit result.
bool ValidBitsPerSample(Int32 b) {
  switch (b) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 12:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

// Reads samples of b bits, most significant bit first, with no padding.
class BitReader {
public:
  // Keeps a reference, so the bytes must outlive the reader.
  BitReader(const std::vector<Byte>& data) : m_data(data) {}

  // False when the data end first.
  bool Get(Int32 bits, UInt32& value) {
    UInt64 v = 0;
    Int32 want = bits;
    while (want > 0) {
      if (m_unread == 0) {
        if (m_pos >= m_data.size()) return false;
        m_byte = m_data[m_pos++];
        m_unread = 8;
      }
      const Int32 take = want < m_unread ? want : m_unread;
      // Takes the highest unread bits of the current byte. Reading 12 bits from AB CD EF gives
      // ABC, with four bits of CD left for the next sample, DEF.
      const UInt32 part = (UInt32(m_byte) >> (m_unread - take)) & ((1u << take) - 1);
      v = (v << take) | part;
      m_unread -= take;
      want -= take;
    }
    value = static_cast<UInt32>(v);
    return true;
  }

private:
  const std::vector<Byte>& m_data;
  size_t m_pos = 0;
  Byte m_byte = 0;
  Int32 m_unread = 0;
};

// The sample bytes of the tables alive, and the most since reset, for tests.
std::atomic<size_t> g_live_sample_bytes{0}, g_peak_sample_bytes{0};

}  // namespace

size_t Sampled::PeakSampleBytesForTesting() { return g_peak_sample_bytes.load(); }

// The peak restarts from the tables still alive and not from zero, as they remain part of any
// later total.
void Sampled::ResetPeakSampleBytesForTesting() { g_peak_sample_bytes.store(g_live_sample_bytes.load()); }

Sampled::Sampled(SDF::Obj* obj) : FunctionImpl(obj, obj) {
  if (!m_clip_to_range) KYV_THROW("m_clip_to_range", "Sampled function is missing the range");
  if (m_input_sz > kMaxInputs) {
    KYV_THROW("m_input_sz <= kMaxInputs", "The function has invalid sample size.");
  }
  const size_t m = size_t(m_input_sz);
  const size_t n = size_t(m_output_sz);
  SDF::Obj* size = Color::GetEntry(obj, SDF::Name("Size"));
  if (!size->IsArray() || size->Size() != m_input_sz) {
    KYV_THROW("size->Size() == m_input_sz", "The function has invalid sample size.");
  }
  // The table's size in 64 bits, capped: sizes come from the file.
  UInt64 count = n;
  m_size.resize(m);
  for (size_t i = 0; i < m; ++i) {
    const Int32 s = Color::TruncToInt32(Color::NumberAt(size, int(i)));
    if (s < 1) KYV_THROW("m_size[i] >= 1", "The function has invalid sample size.");
    m_size[i] = s;
    count *= UInt64(s);
    // Checked after each factor and not once at the end, so that huge sizes cannot wrap the
    // product back under the cap.
    if (count > kMaxSamples) KYV_THROW("count <= kMaxSamples", "The function has invalid sample size.");
  }
  // Each evaluation reads 2^k corners per output, k the inputs with more
  // than one grid point; beyond a million the file asks for a hang.
  size_t spread = 0;
  for (size_t i = 0; i < m; ++i) spread += m_size[i] > 1 ? 1 : 0;
  // With three outputs, 18 such inputs need 786432 reads and pass; 19 need 1572864 and are
  // refused.
  if ((UInt64(1) << spread) * UInt64(n) > (UInt64(1) << 20)) {
    KYV_THROW("corners * outputs <= 2^20", "The function has invalid sample size.");
  }
  if (SDF::Obj* encode = Color::FindEntry(obj, SDF::Name(SDF::NameId::Encode))) {
    if (!encode->IsArray() || size_t(encode->Size()) != 2 * m) {
      KYV_THROW("encode->Size() == 2 * m_input_sz", "The function has invalid Encode array.");
    }
    ReadNumbers(encode, m_encode);
  } else {
    // Without Encode, the domain spans the whole grid, from the first point to the last.
    m_encode.resize(2 * m);
    for (size_t i = 0; i < m; ++i) {
      m_encode[2 * i] = 0;
      m_encode[2 * i + 1] = m_size[i] - 1;
    }
  }
  m_scale.resize(m);
  for (size_t i = 0; i < m; ++i) {
    // Grid steps per unit of input. A domain of 0 to 1 on 256 points gives 255, so an input of 0.5
    // lands at 127.5. A descending Encode pair makes the slope negative and reads the table
    // backwards.
    m_scale[i] = (m_encode[2 * i + 1] - m_encode[2 * i]) * (1.0 / (m_domain[2 * i + 1] - m_domain[2 * i]));
  }
  if (SDF::Obj* decode = Color::FindEntry(obj, SDF::Name(SDF::NameId::Decode))) {
    if (!decode->IsArray() || size_t(decode->Size()) != 2 * n) {
      KYV_THROW("decode->Size() == 2 * m_output_sz", "The function has invalid Decode array.");
    }
    ReadNumbers(decode, m_decode);
  } else {
    // Without Decode, the samples span the Range itself.
    m_decode.assign(m_range.begin(), m_range.begin() + std::ptrdiff_t(2 * n));
  }
  const double bits_value = Color::GetEntry(obj, SDF::Name(SDF::NameId::BitsPerSample))->GetNumber();
  const Int32 bits = Color::TruncToInt32(bits_value);
  if (!ValidBitsPerSample(bits)) {
    KYV_THROW("BitsPerSample in {1, 2, 4, 8, 12, 16, 24, 32}", "BitsPerSample per sample is not valid.");
  }
  // Rounds up to whole bytes: five samples of 12 bits are 60 bits and need 8 bytes.
  const UInt64 bytes_needed = (count * UInt64(bits) + 7) / 8;
  const std::vector<Byte> data = Color::ReadDecoded(obj, bytes_needed);
  BitReader reader(data);
  // Maps the largest sample to 1, so 255 becomes 1.0 at 8 bits. Computing the power as a double
  // also covers 32 bits, where a 32-bit shift would not.
  const double scale = 1.0 / (std::ldexp(1.0, bits) - 1.0);
  m_samples.resize(size_t(count));
  for (UInt64 s = 0; s < count; ++s) {
    UInt32 v = 0;
    if (!reader.Get(bits, v)) {
      throw Common::Exception("m_bits_left >= bits", __LINE__, "Filters/BitStreamReader",
                              "kyv::Filters::BitStreamReader::GetSample",
                              "BitsPerSample per sample is not valid.", 0);
    }
    m_samples[size_t(s)] = v * scale;
  }
  m_strides.resize(m);
  // The outputs of one grid point lie side by side and the first input varies fastest. With three
  // outputs and sizes 4 and 5 the strides are 3 and 12, so grid point (2, 1) starts at sample 18.
  Int64 stride = Int64(n);
  for (size_t i = 0; i < m; ++i) {
    m_strides[i] = stride;
    stride *= m_size[i];
  }
  if (m_input_sz > 5) m_cache = std::make_unique<EvalCache>(m_input_sz, m_output_sz, m_domain);
  // Counting comes last because the destructor does not run for a constructor that throws; bytes
  // added earlier would then never be subtracted.
  m_counted = m_samples.size() * sizeof(double);
  const size_t live = g_live_sample_bytes.fetch_add(m_counted) + m_counted;
  size_t peak = g_peak_sample_bytes.load();
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one at least as high.
  while (live > peak && !g_peak_sample_bytes.compare_exchange_weak(peak, live)) {
  }
}

Sampled::~Sampled() { g_live_sample_bytes.fetch_sub(m_counted); }

void Sampled::Eval(const double* in, double* out) const {
  if (m_cache) {
    m_cache->Eval(in, out, [this](const double* i, double* o) { Interpolate(i, o); });
    return;
  }
  Interpolate(in, out);
}

void Sampled::Interpolate(const double* in, double* out) const {
  const Int32 m = m_input_sz;
  Int64 lo[kMaxInputs];
  Int64 hi[kMaxInputs];
  double f[kMaxInputs];
  for (Int32 i = 0; i < m; ++i) {
    double e = (in[i] - m_domain[2 * size_t(i)]) * m_scale[size_t(i)] + m_encode[2 * size_t(i)];
    const double top = m_size[size_t(i)] - 1;
    // A NaN input (or a zero-width Domain) lands on the first grid point.
    if (!(e == e)) e = 0;
    if (0 > e) {
      e = 0;
    } else if (e > top) {
      e = top;
    }
    lo[i] = static_cast<Int64>(e);
    // At the last grid point there is no upper neighbour, so both ends are the same. Since e is
    // not negative, the conversion above rounds down and f is the fraction within the cell.
    hi[i] = lo[i] + 1 >= m_size[size_t(i)] ? lo[i] : lo[i] + 1;
    f[i] = e - double(lo[i]);
  }
  if (m <= 2) {
    InterpolateFew(lo, hi, f, out);
    return;
  }
  // Inputs on a single grid point (or at the last one) have one corner:
  // only the others double the corners read.
  Int32 active[kMaxInputs];
  Int32 k = 0;
  Int64 base_index = 0;
  for (Int32 i = 0; i < m; ++i) {
    // A fraction of zero gives the upper neighbour no weight, so the input is left out and the
    // number of corners halves.
    if (hi[i] != lo[i] && f[i] != 0) {
      active[k++] = i;
    }
    base_index += lo[i] * m_strides[size_t(i)];
  }
  const size_t corners = size_t(1) << k;
  double inline_values[256];
  Int64 inline_offsets[256];
  std::vector<double> heap_values;
  std::vector<Int64> heap_offsets;
  double* values = inline_values;
  Int64* offsets = inline_offsets;
  // Up to eight active inputs fit the inline arrays; more of them need the heap.
  if (corners > 256) {
    heap_values.resize(corners);
    heap_offsets.resize(corners);
    values = heap_values.data();
    offsets = heap_offsets.data();
  }
  // Each corner's distance from the base sample, the same for every output:
  // the strides of the inputs whose bit the corner sets.
  offsets[0] = 0;
  for (Int32 a = 0; a < k; ++a) {
    const size_t half = size_t(1) << a;
    const Int64 stride = m_strides[size_t(active[a])];
    // Each pass doubles the list by adding one stride to what is there: strides 3 and 12 give 0,
    // 3, then 0, 3, 12, 15.
    for (size_t c = 0; c < half; ++c) offsets[c + half] = offsets[c] + stride;
  }
  const Int64 total = Int64(m_samples.size());
  const double outside = total > 0 ? m_samples[0] : 0.0;
  for (Int32 j = 0; j < m_output_sz; ++j) {
    const Int64 at = base_index + j;
    for (size_t c = 0; c < corners; ++c) {
      const Int64 index = at + offsets[c];
      values[c] = index >= 0 && index < total ? m_samples[size_t(index)] : outside;
    }
    size_t count = corners;
    for (Int32 a = 0; a < k; ++a) {
      const double w = f[active[a]];
      // Neighbouring values differ in the first input not yet blended, so each pass removes one
      // input and halves the list. Writing in place works because c / 2 never passes the pair
      // being read. Corners 0, 1, 0.5, 1 with weights 0.5 and 0.25 become 0.5, 0.75 and then
      // 0.5625.
      for (size_t c = 0; c + 1 < count; c += 2) values[c / 2] = values[c + 1] * w + values[c] * (1 - w);
      count /= 2;
    }
    const double r = values[0];
    // Stretches 0 to 1 over the Decode pair: 0.75 with -1 to 1 gives 0.5. Decode may reach beyond
    // Range, hence the clipping at the end.
    out[j] = m_decode[2 * size_t(j)] + r * (m_decode[2 * size_t(j) + 1] - m_decode[2 * size_t(j)]);
  }
  ClipOutputs(out);
}

// One or two inputs (shadings' functions, tint transforms): the corners
// read and blended without the general tables, in the general order (the
// first active input's pairs first), so that the values are the same.
void Sampled::InterpolateFew(const Int64* lo, const Int64* hi, const double* f, double* out) const {
  const Int32 m = m_input_sz;
  Int64 offset[2] = {0, 0};
  double weight[2] = {0, 0};
  Int32 k = 0;
  Int64 base_index = 0;
  for (Int32 i = 0; i < m; ++i) {
    if (hi[i] != lo[i] && f[i] != 0) {
      // Active inputs are packed to the front, so if just the second input lies between grid
      // points, its stride and weight are in slot 0.
      offset[k] = m_strides[size_t(i)];
      weight[k++] = f[i];
    }
    base_index += lo[i] * m_strides[size_t(i)];
  }
  const Int64 total = Int64(m_samples.size());
  const double* samples = m_samples.data();
  const double outside = total > 0 ? samples[0] : 0.0;
  auto at = [&](Int64 index) { return index >= 0 && index < total ? samples[size_t(index)] : outside; };
  for (Int32 j = 0; j < m_output_sz; ++j) {
    const Int64 b = base_index + j;
    double r;
    if (k == 0) {
      r = at(b);
    } else if (k == 1) {
      const double w = weight[0];
      r = at(b + offset[0]) * w + at(b) * (1 - w);
    } else {
      const double w0 = weight[0];
      // v0 and v1 blend along the first input at the lower and upper grid point of the second; the
      // last step blends the two along the second.
      const double v0 = at(b + offset[0]) * w0 + at(b) * (1 - w0);
      const double v1 = at(b + offset[1] + offset[0]) * w0 + at(b + offset[1]) * (1 - w0);
      const double w1 = weight[1];
      r = v1 * w1 + v0 * (1 - w1);
    }
    out[j] = m_decode[2 * size_t(j)] + r * (m_decode[2 * size_t(j) + 1] - m_decode[2 * size_t(j)]);
  }
  ClipOutputs(out);
}

}  // namespace Funct
}  // namespace PDF
}  // namespace kyv

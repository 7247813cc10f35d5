/*
 * Reads the entries of a PDF shading dictionary, chooses the class for its ShadingType, and
 * computes colours for the function-based, axial and radial kinds. Create makes the object; the
 * function kinds load and check their functions in the constructor, and their GetColor calls all
 * end in EvalFunctions. SetUpMeshColors and MeshBitReader supply the colour setup and the packed
 * samples for mesh data. Queries a kind doesn't override throw. Two caches are shared between
 * threads, each under its own mutex: the base colour space and one kept raster, whose bytes also
 * count against a total over all shadings.
 */
#include "PDF/Shading/ShadingImpl.h"

#include <atomic>
#include <cmath>

#include "Common/Exception.h"
#include "PDF/Function/FunctionImpl.h"
#include "PDF/Color/ObjEntries.h"
#include "PDF/Shading/GouraudShading.h"
#include "PDF/Shading/PatchShading.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {
namespace Shd {

using Color::FindEntry;
using Color::GetEntry;
using Color::NumberAt;

namespace {

// Being noreturn lets the value-returning defaults further down consist of this call alone,
// without a dummy return.
[[noreturn]] void NotForThisKind(const char* op) {
  KYV_THROW("false", "%s() can't be applied to this shading type", op);
}

// Functions with more inputs than this are refused: evaluation reads a fixed
// input array.
constexpr int kMaxFunctionInputs = 16;
// Also the size of the fixed result buffer in EvalFunctions, so raising or bypassing the checks
// against it must keep the two in step.
constexpr int kMaxShadingComps = 32;

// The fallback stands in for a missing entry as a whole; an array that is present but too short
// still goes to NumberAt.
double NumberOr(SDF::Obj* dict, const char* key, int i, double fallback) {
  SDF::Obj* array = FindEntry(dict, SDF::Name(key));
  if (!array) return fallback;
  return NumberAt(array, i);
}

// A missing entry reads as false, while an array that is present but too short throws.
bool BoolOr(SDF::Obj* dict, const char* key, int i) {
  SDF::Obj* array = FindEntry(dict, SDF::Name(key));
  if (!array) return false;
  SDF::Obj* e = Color::ArrayAt(array, i);
  if (!e) KYV_THROW("element", "Array::GetAt - Index is out of range");
  return e->GetBool();
}

}  // namespace

// Takes up to 32 bits, most significant first, and leaves the position just after them. With bytes
// AB CD (hex), Get(4) gives A; Get(8) then takes B from the rest of the first byte and C from the
// top of the second, giving BC, and leaves m_bit at 4.
UInt32 MeshBitReader::Get(Int32 bits) {
  // Whole bytes on a byte boundary, the common layout: read as they stand.
  if (m_bit == 0 && (bits == 8 || bits == 16 || bits == 24 || bits == 32) && m_size - m_pos >= size_t(bits / 8) &&
      m_pos < m_size) {
    UInt32 value = 0;
    for (Int32 k = 0; k < bits / 8; ++k) value = (value << 8) | m_data[m_pos + size_t(k)];
    m_pos += size_t(bits / 8);
    return value;
  }
  UInt64 value = 0;
  for (Int32 left = bits; left > 0;) {
    // Tested for each byte, so a sample cut short by the end of the data throws after the bytes
    // before it were consumed. A whole-byte read that doesn't fit ends up here too.
    if (m_pos >= m_size) {
      throw Common::Exception("m_bits_left >= bits", __LINE__, "Filters/BitStreamReader",
                              "kyv::Filters::BitStreamReader::GetSample",
                              "BitsPerSample per sample is not valid.", 0);
    }
    const Int32 avail = 8 - m_bit;
    const Int32 take = left < avail ? left : avail;
    const UInt32 byte = m_data[m_pos];
    // Drops the bits below the wanted ones, then masks off those already read. With m_bit 4 and
    // take 2, avail is 4, so the byte moves right by 2 and the low two bits stay.
    const UInt32 piece = (byte >> (avail - take)) & ((1u << take) - 1u);
    value = (value << take) | piece;
    left -= take;
    m_bit += take;
    if (m_bit == 8) {
      m_bit = 0;
      ++m_pos;
    }
  }
  return static_cast<UInt32>(value);
}

ShadingImpl::ShadingImpl(SDF::Obj* obj) : m_obj(obj), m_doc(obj ? obj->GetDoc() : nullptr) {}

namespace {
// Bytes of kept rasters over all shadings.
std::atomic<size_t> g_kept_raster_bytes{0};
}  // namespace

// Returns this shading's bytes to the shared total; otherwise they would use up the budget for the
// rest of the process.
ShadingImpl::~ShadingImpl() { DropRaster(); }

// Callers hold m_raster_mutex, except the destructor. Pixels already handed out by KeptRaster live
// on through their shared pointer, though they are no longer counted.
void ShadingImpl::DropRaster() {
  if (m_raster_bytes) g_kept_raster_bytes.fetch_sub(m_raster_bytes);
  m_raster_bytes = 0;
  m_raster.reset();
  m_raster_key.clear();
}

// The old raster goes first, so its bytes are free for the new one; it is lost even when the new
// one is then refused. Passing null pixels therefore just empties the slot.
bool ShadingImpl::KeepRaster(std::vector<Byte> key, std::shared_ptr<const std::vector<UChar>> pixels) {
  std::lock_guard<std::mutex> lock(m_raster_mutex);
  DropRaster();
  const size_t bytes = pixels ? pixels->size() + key.size() : 0;
  if (!pixels || bytes > kMaxKeptRasterBytes) return false;
  size_t total = g_kept_raster_bytes.load();
  // A failed exchange reloads total, so the limit is tested again against the current value. With
  // 15 MiB held and two threads each adding 0.75 MiB, one brings it to 15.75 and the other then
  // sees 16.5 and is refused; a separate test and add could let both in.
  do {
    if (total + bytes > kMaxKeptRasterTotal) return false;
  } while (!g_kept_raster_bytes.compare_exchange_weak(total, total + bytes));
  m_raster_bytes = bytes;
  m_raster_key = std::move(key);
  m_raster = std::move(pixels);
  return true;
}

// Compares the whole key, not a hash, so a match means equal bytes. The returned pointer keeps the
// pixels alive if another thread replaces the raster meanwhile.
std::shared_ptr<const std::vector<UChar>> ShadingImpl::KeptRaster(const std::vector<Byte>& key) const {
  std::lock_guard<std::mutex> lock(m_raster_mutex);
  if (!m_raster || key != m_raster_key) return nullptr;
  return m_raster;
}

size_t ShadingImpl::KeptRasterBytesForTesting() { return g_kept_raster_bytes.load(); }

namespace {
thread_local UInt64 t_shadings_made = 0;
}  // namespace

UInt64 ShadingImpl::MadeForTesting() { return t_shadings_made; }

ShadingImpl* ShadingImpl::Create(SDF::Obj* obj) {
  // Counted before the checks, so a call that throws counts as well.
  ++t_shadings_made;
  if (!obj || !(obj->IsDict() || obj->IsStream())) {
    KYV_THROW("obj->IsDict()", "Unknown shading type.");
  }
  const Int32 type = Color::TruncToInt32(GetEntry(obj, SDF::Name("ShadingType"))->GetNumber());
  // ShadingType is one above the Kind value that GetType reports: type 6 makes a CoonsShading,
  // whose GetType is kCoonsPatch, 5.
  switch (type) {
    case 1: return new FunctionShading(obj);
    case 2: return new AxialShading(obj);
    case 3: return new RadialShading(obj);
    case 4: return new GouraudShading(obj, false);
    case 5: return new GouraudShading(obj, true);
    case 6: return new CoonsShading(obj);
    case 7: return new TensorShading(obj);
    default: KYV_THROW("type >= 1 && type <= 7", "Unknown shading type.");
  }
}

bool ShadingImpl::HasBBox() const { return FindEntry(m_obj, SDF::Name("BBox")) != nullptr; }

// An entry that isn't an array of at least four elements gives the same default rectangle as no
// entry, so HasBBox can be true without a usable box.
PDF::Rect ShadingImpl::GetBBox() const {
  SDF::Obj* box = FindEntry(m_obj, SDF::Name("BBox"));
  if (!box || !box->IsArray() || box->Size() < 4) return PDF::Rect();
  PDF::Rect r(NumberAt(box, 0), NumberAt(box, 1), NumberAt(box, 2), NumberAt(box, 3));
  r.Normalize();
  return r;
}

bool ShadingImpl::HasBackground() const { return FindEntry(m_obj, SDF::Name("Background")) != nullptr; }

int ShadingImpl::GetBackgroundSize() const {
  return HasBackground() ? GetBaseColorSpace().GetComponentNum() : 4;
}

ColorPoint ShadingImpl::GetBackground() const {
  ColorPoint out;
  SDF::Obj* bg = FindEntry(m_obj, SDF::Name("Background"));
  if (!bg) return out;
  // The -1 for a non-array can't equal a component count, so that case takes the same throw as a
  // wrong length.
  const int n = bg->IsArray() ? bg->Size() : -1;
  if (n != GetBaseColorSpace().GetComponentNum()) {
    KYV_THROW("n == cs.GetComponentNum()", "Invalid background color in shading dictionary");
  }
  out.SetNumComps(n);
  for (int i = 0; i < n; ++i) out[i] = NumberAt(bg, i);
  return out;
}

bool ShadingImpl::GetAntialias() const {
  SDF::Obj* aa = FindEntry(m_obj, SDF::Name("AntiAlias"));
  return aa && aa->IsBool() && aa->GetBool();
}

// The space is built outside the lock, so two threads may both build one; the second null test
// keeps the first stored and gives both callers that one. A failure leaves the cache empty, and
// the next call tries again.
ColorSpace ShadingImpl::GetBaseColorSpace() const {
  {
    std::lock_guard<std::mutex> lock(m_cs_mutex);
    if (!m_cs.IsNull()) return m_cs;
  }
  ColorSpace cs(GetEntry(m_obj, SDF::Name("ColorSpace")));
  if (cs.IsNull()) KYV_THROW("cs", "NULL ColorSpace");
  std::lock_guard<std::mutex> lock(m_cs_mutex);
  if (m_cs.IsNull()) m_cs = cs;
  return m_cs;
}

// Callers should pick their queries by GetType, since a query the kind doesn't answer ends in an
// exception rather than a neutral value.
double ShadingImpl::GetParamStart() const { NotForThisKind("GetParamStart"); }
double ShadingImpl::GetParamEnd() const { NotForThisKind("GetParamEnd"); }
bool ShadingImpl::IsExtendStart() const { NotForThisKind("IsExtendStart"); }
bool ShadingImpl::IsExtendEnd() const { NotForThisKind("IsExtendEnd"); }
int ShadingImpl::GetColor(double, ColorPoint&) const { NotForThisKind("GetColor"); }
int ShadingImpl::GetColor(double, double, ColorPoint&) const { NotForThisKind("GetColor"); }
void ShadingImpl::GetCoords(double&, double&, double&, double&, double&, double&) const {
  NotForThisKind("GetCoords");
}
void ShadingImpl::GetCoords(double&, double&, double&, double&) const { NotForThisKind("GetCoords"); }
void ShadingImpl::GetDomain(double&, double&, double&, double&) const { NotForThisKind("GetDomain"); }
Common::Matrix2D ShadingImpl::GetMatrix() const { NotForThisKind("GetMatrix"); }
GouraudMesh ShadingImpl::GetGouraudMesh() { NotForThisKind("GetGouraudMesh"); }
void ShadingImpl::GetGouraudMeshes(std::vector<GouraudMesh>&, const Common::Matrix2D&, const PDF::Rect&,
                                   double, bool) {
  NotForThisKind("GetGouraudMeshes");
}

Int32 ShadingImpl::AxialSteps(double device_length) {
  if (!(device_length < 1e6)) return device_length == device_length ? 1000000 : 50;
  const double n = std::ceil(device_length);
  return n < 50 ? 50 : static_cast<Int32>(n);
}

// Adds the change in radius, scaled to device units, to the centre distance: distance 30, radii 10
// and 60 and scale 2 give 30 + 50 * 2 = 130 steps.
Int32 ShadingImpl::RadialSteps(double centre_distance, double r0, double r1, double radius_scale) {
  return AxialSteps(centre_distance + std::fabs(r1 - r0) * radius_scale);
}

// `function` must not be null. An empty array is refused, so on return the list holds at least one
// function.
void ShadingImpl::ReadFunctions(SDF::Obj* function, std::vector<Function>& functions) const {
  functions.clear();
  if (function->IsArray()) {
    const int n = function->Size();
    if (n < 1 || n > kMaxShadingComps) KYV_THROW("n <= 32", "Bad Function entry in shading");
    functions.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
      Function f(function->GetAt(i));
      if (f.IsNull()) KYV_THROW("f", "NULL Function");
      functions.push_back(f);
    }
  } else {
    Function f(function);
    if (f.IsNull()) KYV_THROW("f", "NULL Function");
    functions.push_back(f);
  }
}

// For an RGB space the functions must be either one with three outputs or an array of three with
// one output each, all taking a single input. Indexed spaces count the components of their base
// space and can't be combined with functions.
ShadingImpl::MeshColorSetup ShadingImpl::SetUpMeshColors(const char* type_number) const {
  MeshColorSetup s;
  s.cs = GetBaseColorSpace();
  s.indexed = s.cs.GetType() == ColorSpace::kIndexed;
  s.comps = s.indexed ? s.cs.GetBaseCompNum() : s.cs.GetComponentNum();
  if (s.comps < 1 || s.comps > kMaxShadingComps) KYV_THROW("comps", "Bad ColorSpace in shading");
  if (SDF::Obj* function = FindEntry(m_obj, SDF::Name("Function"))) {
    if (s.indexed) {
      KYV_THROW("!indexed", "Indexed color space is not allowed if evaluation function is present");
    }
    ReadFunctions(function, s.functions);
    // An array of one still follows the array rule: its function must have one output, which fits
    // a one-component space alone.
    const bool array = s.functions.size() > 1 || function->IsArray();
    for (const Function& f : s.functions) {
      const int want_out = array ? 1 : s.comps;
      if (f.GetInputCardinality() != 1 || f.GetOutputCardinality() != want_out) {
        KYV_THROW("cardinality", "Bad Function entry in Type %s shading", type_number);
      }
    }
    if (array && int(s.functions.size()) != s.comps) {
      KYV_THROW("cardinality", "Bad Function entry in Type %s shading", type_number);
    }
  }
  return s;
}

size_t FunctionKindShading::HeldBytes() const {
  size_t bytes = sizeof(*this);
  for (const Function& f : m_functions)
    if (const FunctionImpl* impl = f.GetImpl()) bytes += impl->HeldBytes();
  return bytes;
}

FunctionKindShading::FunctionKindShading(SDF::Obj* obj, int inputs) : ShadingImpl(obj), m_inputs(inputs) {
  ReadFunctions(GetEntry(obj, SDF::Name("Function")), m_functions);
  for (const Function& f : m_functions) {
    const int out = f.GetOutputCardinality();
    // The input limit keeps Eval within the args array of EvalFunctions, and out >= 1 makes
    // result[0] valid there. The output limit concerns a lone function, which writes into a fixed
    // buffer; several functions use a vector sized for each.
    if (f.GetInputCardinality() > kMaxFunctionInputs || out < 1 ||
        (m_functions.size() == 1 && out > kMaxShadingComps)) {
      KYV_THROW("cardinality", "Bad Function entry in shading");
    }
  }
}

int FunctionKindShading::EvalFunctions(const double* in, ColorPoint& out) const {
  // Zero-filled because a function may declare more inputs than m_inputs: a two-input function in
  // an axial shading is evaluated at (t, 0).
  double args[kMaxFunctionInputs] = {};
  for (int i = 0; i < m_inputs; ++i) args[i] = in[i];
  if (m_functions.size() == 1) {
    const Function& f = m_functions[0];
    const int n = f.GetOutputCardinality();
    double result[kMaxShadingComps];
    f.Eval(args, result);
    out.SetNumComps(n);
    for (int i = 0; i < n; ++i) out[i] = result[i];
    return n;
  }
  const int n = static_cast<int>(m_functions.size());
  out.SetNumComps(n);
  std::vector<double> result;
  for (int i = 0; i < n; ++i) {
    const Function& f = m_functions[size_t(i)];
    // Each function fills one component; extra outputs are dropped rather
    // than written over the next component.
    result.resize(size_t(f.GetOutputCardinality()));
    f.Eval(args, result.data());
    out[i] = result[0];
  }
  return n;
}

int FunctionShading::GetColor(double t1, double t2, ColorPoint& out) const {
  const double in[2] = {t1, t2};
  return EvalFunctions(in, out);
}

// The array holds both x limits before the y limits, so [0 2 0 3] spans 2 by 3. Without it the
// domain is the unit square.
void FunctionShading::GetDomain(double& xmin, double& xmax, double& ymin, double& ymax) const {
  xmin = NumberOr(m_obj, "Domain", 0, 0);
  xmax = NumberOr(m_obj, "Domain", 1, 1);
  ymin = NumberOr(m_obj, "Domain", 2, 0);
  ymax = NumberOr(m_obj, "Domain", 3, 1);
}

Common::Matrix2D FunctionShading::GetMatrix() const {
  SDF::Obj* m = FindEntry(m_obj, SDF::Name("Matrix"));
  if (!m) return Common::Matrix2D();
  return Common::Matrix2D(NumberAt(m, 0), NumberAt(m, 1), NumberAt(m, 2), NumberAt(m, 3), NumberAt(m, 4),
                          NumberAt(m, 5));
}

double AxialShading::GetParamStart() const { return NumberOr(m_obj, "Domain", 0, 0); }
double AxialShading::GetParamEnd() const { return NumberOr(m_obj, "Domain", 1, 1); }
bool AxialShading::IsExtendStart() const { return BoolOr(m_obj, "Extend", 0); }
bool AxialShading::IsExtendEnd() const { return BoolOr(m_obj, "Extend", 1); }

// Passes t as a one-element input, matching the 1 given to the base constructor, and doesn't clamp
// it to the parameter range. Radial shadings inherit this.
int AxialShading::GetColor(double t, ColorPoint& out) const { return EvalFunctions(&t, out); }

void AxialShading::GetCoords(double& x0, double& y0, double& x1, double& y1) const {
  SDF::Obj* c = GetEntry(m_obj, SDF::Name("Coords"));
  x0 = NumberAt(c, 0);
  y0 = NumberAt(c, 1);
  x1 = NumberAt(c, 2);
  y1 = NumberAt(c, 3);
}

void RadialShading::GetCoords(double& x0, double& y0, double& r0, double& x1, double& y1, double& r1) const {
  SDF::Obj* c = GetEntry(m_obj, SDF::Name("Coords"));
  x0 = NumberAt(c, 0);
  y0 = NumberAt(c, 1);
  r0 = NumberAt(c, 2);
  x1 = NumberAt(c, 3);
  y1 = NumberAt(c, 4);
  r1 = NumberAt(c, 5);
}

// Blocks the four-number form inherited from AxialShading, which would misread radial Coords: from
// [0 0 5 10 0 20] it would return the radius 5 as x1 and 10 as y1.
void RadialShading::GetCoords(double&, double&, double&, double&) const { NotForThisKind("GetCoords"); }

}  // namespace Shd
}  // namespace PDF
}  // namespace kyv

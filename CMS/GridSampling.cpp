#include "CMS/GridSampling.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "CMS/PrecomputedGrid.h"
#include "PDF/Image/SliceError.h"

namespace kyv {
namespace CMS {

namespace {

std::atomic<UInt64> g_nodes{0};
std::atomic<UInt64> g_precomputed{0};
std::atomic<UInt64> g_rejected{0};
// Set while the calling thread makes the built-in CMYK to sRGB transform.
thread_local bool t_builtin_cmyk_srgb = false;
std::atomic<const PrecomputedGrid*> g_builtin_grid{&gl_builtin_cmyk_srgb_grid};
// Per thread: the sampled stage is evaluated once a pixel when the stock
// resampling does not follow, and a shared counter there would be a cache
// line every rendering thread fights over.
thread_local UInt64 t_hits = 0;
thread_local UInt64 t_misses = 0;

// A private stage type: no stock optimisation recognises it, so none but
// resampling applies to the pipeline that holds it.
constexpr cmsStageSignature kSampledStage = static_cast<cmsStageSignature>(0x6B797647);  // 'kyvG'

// Grids smaller than this are sampled as they were, on the calling thread.
constexpr size_t kParallelNodes = 4096;
// Nodes a thread is given at least, and the most threads: a 17^4 grid takes
// four, each about ten milliseconds of evaluation.
constexpr size_t kNodesPerThread = 16384;
constexpr size_t kMaxThreads = 4;

// The threads to sample `nodes` on, the calling one included; never more
// than the process's thread limit allows.
size_t SamplingThreads(size_t nodes) {
  const size_t limit = size_t(PDF::SliceThreadLimit());
  return std::max<size_t>(1, std::min({kMaxThreads, limit, nodes / kNodesPerThread}));
}

// The pipeline and its outputs at every node of the grid, first input
// varying slowest (the order of Little CMS's grids).
struct SampledPipeline {
  cmsPipeline* pipeline = nullptr;
  UInt32 inputs = 0;
  UInt32 outputs = 0;
  UInt32 points = 0;
  // The input value of each node along one axis, as the resampler passes it.
  std::vector<cmsFloat32Number> axis;
  std::vector<cmsFloat32Number> values;

  ~SampledPipeline() {
    if (pipeline) cmsPipelineFree(pipeline);
  }
};

// The value the resampler feeds for node `c` of `points`: the node's 16-bit
// code over 65535. Should this differ from the resampler's own rounding, a
// node is merely missed and evaluated through the pipeline.
cmsFloat32Number AxisValue(UInt32 c, UInt32 points) {
  const double code = std::floor(double(c) * 65535.0 / double(points - 1) + 0.5);
  return static_cast<cmsFloat32Number>(std::min(code, 65535.0) / 65535.0);
}

void EvalSampled(const cmsFloat32Number in[], cmsFloat32Number out[], const cmsStage* stage) {
  const auto* s = static_cast<const SampledPipeline*>(cmsStageData(stage));
  size_t index = 0;
  bool node = true;
  for (UInt32 t = 0; t < s->inputs && node; ++t) {
    const double scaled = double(in[t]) * double(s->points - 1);
    if (!(scaled >= 0 && scaled <= double(s->points - 1))) {
      node = false;
      break;
    }
    const UInt32 c = static_cast<UInt32>(std::lround(scaled));
    node = s->axis[c] == in[t];
    index = index * s->points + c;
  }
  if (node) {
    ++t_hits;
    std::memcpy(out, &s->values[index * s->outputs], s->outputs * sizeof(cmsFloat32Number));
    return;
  }
  ++t_misses;
  cmsPipelineEvalFloat(in, out, s->pipeline);
}

void* DupSampled(cmsStage* stage) {
  const auto* s = static_cast<const SampledPipeline*>(cmsStageData(stage));
  auto* copy = new SampledPipeline;
  copy->pipeline = cmsPipelineDup(s->pipeline);
  if (!copy->pipeline) {
    delete copy;
    return nullptr;
  }
  copy->inputs = s->inputs;
  copy->outputs = s->outputs;
  copy->points = s->points;
  copy->axis = s->axis;
  copy->values = s->values;
  return copy;
}

void FreeSampled(cmsStage* stage) { delete static_cast<SampledPipeline*>(cmsStageData(stage)); }

// The grid the stock resampling makes for four inputs.
UInt32 GridPoints(cmsUInt32Number flags) {
  if (const UInt32 asked = (flags >> 16) & 0xFF) return asked;
  if (flags & cmsFLAGS_HIGHRESPRECALC) return 23;
  return 17;
}

// A pipeline that opens with curves on its four inputs sees, at the grid's
// nodes, only the axis values there: the curves are evaluated once for each
// of them, and each node goes through the rest of the pipeline from the
// curves' results. Stages are evaluated one after another on floats, so the
// values are those of the whole pipeline. Neither is made (`rest` null) for
// any other pipeline.
struct HeadCurves {
  cmsPipeline* rest = nullptr;
  // The curves' output for each axis value, four channels a node.
  std::vector<cmsFloat32Number> values;

  HeadCurves(const cmsPipeline* src, const std::vector<cmsFloat32Number>& axis) {
    const cmsStage* first = cmsPipelineGetPtrToFirstStage(src);
    if (!first || cmsStageType(first) != cmsSigCurveSetElemType || cmsStageInputChannels(first) != 4 ||
        cmsStageOutputChannels(first) != 4 || cmsPipelineStageCount(src) < 2)
      return;
    cmsContext ctx = cmsGetPipelineContextID(src);
    cmsPipeline* curves = cmsPipelineAlloc(ctx, 4, 4);
    cmsStage* copy = cmsStageDup(const_cast<cmsStage*>(first));
    if (!curves || !copy || !cmsPipelineInsertStage(curves, cmsAT_END, copy)) {
      if (curves) cmsPipelineFree(curves);
      else if (copy) cmsStageFree(copy);
      return;
    }
    values.resize(axis.size() * 4);
    for (size_t c = 0; c < axis.size(); ++c) {
      const cmsFloat32Number in[4] = {axis[c], axis[c], axis[c], axis[c]};
      cmsPipelineEvalFloat(in, &values[c * 4], curves);
    }
    cmsPipelineFree(curves);
    rest = cmsPipelineDup(src);
    cmsStage* unlinked = nullptr;
    if (rest) cmsPipelineUnlinkStage(rest, cmsAT_BEGIN, &unlinked);
    if (unlinked) cmsStageFree(unlinked);
    if (rest && (!unlinked || cmsPipelineInputChannels(rest) != 4)) {
      cmsPipelineFree(rest);
      rest = nullptr;
    }
  }
  ~HeadCurves() {
    if (rest) cmsPipelineFree(rest);
  }
  HeadCurves(const HeadCurves&) = delete;
  HeadCurves& operator=(const HeadCurves&) = delete;
};

// Nodes of a built grid re-evaluated through the pipeline before it is
// taken, spread over the whole grid: about 0.5 microseconds each, against
// tens of milliseconds to sample them all.
constexpr UInt32 kCheckedNodes = 64;

// The 16-bit input code of node `c` of `points`, as the stock resampling
// passes it.
cmsUInt16Number NodeCode(UInt32 c, UInt32 points) {
  return cmsUInt16Number(std::floor(double(c) * 65535.0 / double(points - 1) + 0.5));
}

bool NodeMatches(cmsPipeline* lut, const PrecomputedGrid& grid, size_t index) {
  cmsUInt16Number in[4];
  size_t rest = index;
  for (int t = 3; t >= 0; --t) {
    in[t] = NodeCode(UInt32(rest % grid.points), grid.points);
    rest /= grid.points;
  }
  cmsUInt16Number out[cmsMAXCHANNELS] = {};
  cmsPipelineEval16(in, out, lut);
  const UInt16* want = grid.words + index * grid.outputs;
  // The stock optimisation sets the white node to white unless the
  // pipeline's own white is far from it.
  bool white = index == 0;
  for (UInt32 o = 0; o < grid.outputs; ++o) {
    if (want[o] != 0xFFFF || std::abs(int(out[o]) - 0xFFFF) > 0xF000) white = false;
  }
  if (white) return true;
  return std::memcmp(out, want, grid.outputs * sizeof(UInt16)) == 0;
}

// Replaces the pipeline with the grid made at build time, as the stock
// resampling would make it, when the grid's Little CMS is this one and a
// sample of its nodes matches this pipeline.
bool TakeBuiltGrid(cmsPipeline** lut, cmsUInt32Number intent, cmsUInt32Number in_format,
                   cmsUInt32Number out_format, cmsUInt32Number flags) {
  const PrecomputedGrid* grid = g_builtin_grid.load(std::memory_order_acquire);
  if (!grid || !grid->words) return false;
  if (intent != INTENT_PERCEPTUAL || flags != cmsFLAGS_NOCACHE) return false;
  if (T_COLORSPACE(in_format) != PT_CMYK || T_COLORSPACE(out_format) != PT_RGB) return false;
  cmsPipeline* src = *lut;
  if (cmsPipelineInputChannels(src) != grid->inputs || cmsPipelineOutputChannels(src) != grid->outputs ||
      grid->inputs != 4 || grid->outputs != 3 || grid->points != GridPoints(flags))
    return false;
  size_t nodes = 1;
  for (UInt32 t = 0; t < grid->inputs; ++t) nodes *= grid->points;
  if (grid->size != nodes * grid->outputs) return false;
  bool matches = grid->lcms_version == UInt32(cmsGetEncodedCMMversion()) && NodeMatches(src, *grid, 0) &&
                 NodeMatches(src, *grid, nodes - 1);
  for (UInt32 k = 1; k < kCheckedNodes && matches; ++k) {
    // A stride prime to the grid's size, so that the sample crosses every
    // axis at many places.
    matches = NodeMatches(src, *grid, (size_t(k) * 30011u) % nodes);
  }
  if (!matches) {
    g_rejected.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  cmsContext ctx = cmsGetPipelineContextID(src);
  cmsPipeline* made = cmsPipelineAlloc(ctx, grid->inputs, grid->outputs);
  if (!made) return false;
  cmsStage* clut = cmsStageAllocCLut16bit(ctx, grid->points, grid->inputs, grid->outputs, grid->words);
  if (!clut || !cmsPipelineInsertStage(made, cmsAT_END, clut)) {
    if (clut) cmsStageFree(clut);
    cmsPipelineFree(made);
    return false;
  }
  // Evaluated as the stock resampling leaves a grid without curves: by the
  // grid's own interpolation.
  const auto* data = static_cast<const _cmsStageCLutData*>(cmsStageData(clut));
  _cmsPipelineSetOptimizationParameters(
      made, reinterpret_cast<_cmsPipelineEval16Fn>(reinterpret_cast<void (*)()>(data->Params->Interpolation.Lerp16)),
      data->Params, nullptr, nullptr);
  cmsPipelineFree(src);
  *lut = made;
  g_precomputed.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Evaluates the pipeline at every grid node on the workers and hands the
// stock steps a pipeline that reads those results back. False then: the
// pipeline is not optimised here, only made cheap to sample. True only when
// the grid made at build time is taken.
cmsBool SampleAheadOrThrow(cmsPipeline** lut, cmsUInt32Number intent, cmsUInt32Number* in_format,
                           cmsUInt32Number* out_format, cmsUInt32Number* flags) {
  if (!lut || !*lut) return FALSE;
  cmsPipeline* src = *lut;
  if (T_FLOAT(*in_format) || T_FLOAT(*out_format)) return FALSE;
  // Without a colour space on both sides the stock resampling declines,
  // and the sampled stage would stay in the transform for every pixel.
  if (_cmsICCcolorSpace(int(T_COLORSPACE(*in_format))) == 0 ||
      _cmsICCcolorSpace(int(T_COLORSPACE(*out_format))) == 0)
    return FALSE;
  // Pre- and post-linearisation split the pipeline before sampling.
  if (*flags & (cmsFLAGS_CLUT_PRE_LINEARIZATION | cmsFLAGS_CLUT_POST_LINEARIZATION)) return FALSE;
  // Three inputs may take the matrix-shaper or linearisation paths, which
  // sample elsewhere than the grid.
  if (T_CHANNELS(*in_format) != 4 || cmsPipelineInputChannels(src) != 4) return FALSE;
  const UInt32 outputs = cmsPipelineOutputChannels(src);
  if (outputs == 0 || outputs >= cmsMAXCHANNELS) return FALSE;
  if (cmsPipelineStageCount(src) == 0) return FALSE;
  bool all_curves = true;
  for (cmsStage* mpe = cmsPipelineGetPtrToFirstStage(src); mpe; mpe = cmsStageNext(mpe)) {
    if (cmsStageType(mpe) == cmsSigNamedColorElemType) return FALSE;
    if (cmsStageType(mpe) == kSampledStage) return FALSE;
    if (cmsStageType(mpe) != cmsSigCurveSetElemType) all_curves = false;
  }
  // Curves alone are joined, not resampled.
  if (all_curves) return FALSE;

  const UInt32 points = GridPoints(*flags);
  if (points < 2 || points > 255) return FALSE;
  size_t nodes = 1;
  for (int t = 0; t < 4; ++t) nodes *= points;
  if (nodes < kParallelNodes) return FALSE;
  if (t_builtin_cmyk_srgb && TakeBuiltGrid(lut, intent, *in_format, *out_format, *flags)) return TRUE;

  auto sampled = std::make_unique<SampledPipeline>();
  sampled->inputs = 4;
  sampled->outputs = outputs;
  sampled->points = points;
  sampled->axis.resize(points);
  for (UInt32 c = 0; c < points; ++c) sampled->axis[c] = AxisValue(c, points);
  sampled->values.resize(nodes * outputs);
  const cmsFloat32Number* axis = sampled->axis.data();
  cmsFloat32Number* values = sampled->values.data();
  // On the threads kept for slice runs, which sleep once their shares are
  // done: the task pool's workers would spin after the burst (the sampling
  // is tens of milliseconds, then nothing for them to do).
  const HeadCurves head(src, sampled->axis);
  const cmsPipeline* eval = head.rest ? head.rest : src;
  const cmsFloat32Number* inputs = head.rest ? head.values.data() : nullptr;
  auto sample = [&](size_t begin, size_t end) {
    cmsFloat32Number in[4];
    for (size_t i = begin; i < end; ++i) {
      size_t rest = i;
      for (int t = 3; t >= 0; --t) {
        const size_t c = rest % points;
        in[t] = inputs ? inputs[c * 4 + size_t(t)] : axis[c];
        rest /= points;
      }
      cmsPipelineEvalFloat(in, values + i * outputs, eval);
    }
  };
  const size_t threads = SamplingThreads(nodes);
  constexpr long long kShares = 16;
  PDF::RunParts(int(threads), kShares, [&](long long k) {
    sample(nodes * size_t(k) / kShares, nodes * size_t(k + 1) / kShares);
  });
  g_nodes.fetch_add(nodes, std::memory_order_relaxed);

  cmsContext ctx = cmsGetPipelineContextID(src);
  cmsPipeline* replaced = cmsPipelineAlloc(ctx, 4, outputs);
  if (!replaced) return FALSE;
  cmsStage* stage =
      _cmsStageAllocPlaceholder(ctx, kSampledStage, 4, outputs, EvalSampled, DupSampled, FreeSampled, sampled.get());
  if (!stage) {
    cmsPipelineFree(replaced);
    return FALSE;
  }
  // The stage owns the sampled values from here.
  SampledPipeline* owned = sampled.release();
  if (!cmsPipelineInsertStage(replaced, cmsAT_END, stage)) {
    cmsStageFree(stage);
    cmsPipelineFree(replaced);
    return FALSE;
  }
  // The stage owns the original pipeline from here.
  owned->pipeline = src;
  *lut = replaced;
  return FALSE;
}

cmsBool SampleAhead(cmsPipeline** lut, cmsUInt32Number intent, cmsUInt32Number* in_format, cmsUInt32Number* out_format,
                    cmsUInt32Number* flags) {
  // Nothing may unwind through Little CMS's C frames: on any failure the
  // stock steps go on as if this one had not run.
  try {
    return SampleAheadOrThrow(lut, intent, in_format, out_format, flags);
  } catch (...) {
    return FALSE;
  }
}

cmsPluginOptimization g_plugin = {
    {cmsPluginMagicNumber, 2000, cmsPluginOptimizationSig, nullptr},
    SampleAhead,
};

}  // namespace

void* GridSamplingPlugin() { return &g_plugin; }

BuiltinCMYKToSRGBScope::BuiltinCMYKToSRGBScope() : m_outer(!t_builtin_cmyk_srgb) { t_builtin_cmyk_srgb = true; }

BuiltinCMYKToSRGBScope::~BuiltinCMYKToSRGBScope() {
  if (m_outer) t_builtin_cmyk_srgb = false;
}

void SetBuiltinGridForTesting(const PrecomputedGrid* grid) {
  g_builtin_grid.store(grid ? grid : &gl_builtin_cmyk_srgb_grid, std::memory_order_release);
}

GridSamplingCounts GridSamplingCountsForTesting() {
  return GridSamplingCounts{g_nodes.load(), t_hits, t_misses, g_precomputed.load(), g_rejected.load()};
}

}  // namespace CMS
}  // namespace kyv

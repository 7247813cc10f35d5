#include "CMS/GridSampling.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "CMS/GridNode.h"
#include "CMS/PrecomputedGrid.h"
#include "Common/SliceError.h"

namespace kyv {
namespace CMS {

namespace {

std::atomic<UInt64> g_nodes{0};
std::atomic<UInt64> g_head_nodes{0};
std::atomic<UInt64> g_precomputed{0};
std::atomic<UInt64> g_rejected{0};
std::atomic<UInt64> g_lazy{0};
std::atomic<UInt64> g_lazy_nodes{0};
std::atomic<UInt64> g_lazy_pipelines{0};
std::atomic<void (*)()> g_rest_fill_hook{nullptr};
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
// code over 65535, divided in single precision as Little CMS divides it.
// Should this differ from the resampler's own, a node is merely missed and
// evaluated through the pipeline.
cmsFloat32Number AxisValue(UInt32 c, UInt32 points) { return cmsFloat32Number(GridNodeCode(c, points)) / 65535.0F; }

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

// Nodes of a grid re-evaluated through the pipeline, the way the stock
// resampling evaluates them, before the grid is taken: spread over the whole
// grid, about half a microsecond each against tens of milliseconds to
// sample them all.
constexpr UInt32 kCheckedNodes = 64;

// A 16-bit value from a float one, as Little CMS makes it when it evaluates
// a pipeline in 16 bits: rounded to the nearest 1/65536 by the sum with
// 1.5 * 2^36, then truncated. The grids made with it are checked against
// Little CMS's own evaluation before use.
UInt16 SaturatedWord(cmsFloat32Number v) {
  double d = double(v) * 65535.0 + 0.5;
  if (d <= 0) return 0;
  if (d >= 65535.0) return 0xFFFF;
  d -= 32767.0;
  const double magic = 68719476736.0 * 1.5;
  const double sum = d + magic;
  UInt64 bits = 0;
  std::memcpy(&bits, &sum, sizeof bits);
  const Int32 low = static_cast<Int32>(static_cast<UInt32>(bits));
  return static_cast<UInt16>((low >> 16) + 32767);
}

// A private stage that outputs the float it is pointed at, for the probe
// below.
constexpr cmsStageSignature kProbeStage = static_cast<cmsStageSignature>(0x6B797652);  // 'kyvR'

void EmitProbed(const cmsFloat32Number[], cmsFloat32Number out[], const cmsStage* stage) {
  out[0] = *static_cast<const cmsFloat32Number*>(cmsStageData(stage));
}

// Whether `words` makes of floats the 16-bit values the Little CMS linked in
// makes when it evaluates a pipeline in 16 bits. Its rounding is a choice of
// its build (a fast floor or the C library's), so it is asked through a
// pipeline that outputs each probed float: a few ulps either side of codes
// and of halfway points, where the two roundings part (small values above
// all), and values out of range.
bool RoundsAsLittleCMS(cmsContext ctx, UInt16 (*words)(cmsFloat32Number)) {
  cmsFloat32Number value = 0;
  cmsPipeline* lut = cmsPipelineAlloc(ctx, 1, 1);
  if (!lut) return false;
  cmsStage* stage = _cmsStageAllocPlaceholder(ctx, kProbeStage, 1, 1, EmitProbed, nullptr, nullptr, &value);
  if (!stage || !cmsPipelineInsertStage(lut, cmsAT_END, stage)) {
    if (stage) cmsStageFree(stage);
    cmsPipelineFree(lut);
    return false;
  }
  bool same = true;
  auto probe = [&](cmsFloat32Number v) {
    value = v;
    const cmsUInt16Number in[1] = {0};
    cmsUInt16Number out[1] = {0};
    cmsPipelineEval16(in, out, lut);
    same = same && out[0] == words(v);
  };
  for (cmsFloat32Number v : {-1e30F, -1.0F, -0.5F / 65535.0F, -0.0F, 0.0F, 1.0F, 1.0F + 1e-7F, 2.0F, 1e30F}) probe(v);
  // Every code up to 1024, where a float's ulps are finer than the fast
  // floor's 1/65536, then every 251st: some eighteen thousand evaluations,
  // once a process.
  for (int code = 0; code <= 65535 && same; code += code < 1024 ? 1 : 251) {
    for (double at : {double(code), code + 0.5}) {
      cmsFloat32Number v = cmsFloat32Number(at / 65535.0);
      for (int ulp = 0; ulp < 3; ++ulp) v = std::nextafter(v, -1.0F);
      for (int ulp = 0; ulp < 7; ++ulp, v = std::nextafter(v, 2.0F)) probe(v);
    }
  }
  cmsPipelineFree(lut);
  return same;
}

std::atomic<bool> g_rounding_differs_for_testing{false};

// Whether grids may be made here from sampled floats: once a process, the
// rounding of `SaturatedWord` is checked against Little CMS's own.
bool MakesWordsAsLittleCMS(cmsContext ctx) {
#ifdef CMS_DONT_USE_FAST_FLOOR
  (void)ctx;
  return false;
#else
  static const bool same = RoundsAsLittleCMS(ctx, SaturatedWord);
  return same && !g_rounding_differs_for_testing.load(std::memory_order_relaxed);
#endif
}

// The white of the stock white fix-up in `space` (a format's colour space),
// or null where this step leaves the fix-up to Little CMS.
const UInt16* ExitWhite(UInt32 space, UInt32 outputs) {
  static const UInt16 rgb[3] = {0xFFFF, 0xFFFF, 0xFFFF};
  static const UInt16 cmyk[4] = {0, 0, 0, 0};
  if (space == PT_RGB && outputs == 3) return rgb;
  if (space == PT_CMYK && outputs == 4) return cmyk;
  return nullptr;
}

// Whether the grid `words` (first input varying slowest) holds what the
// stock resampling of the four-input pipeline `lut` would: node 0 (CMYK
// white) must already be the output white when the white fix-up applies,
// for the fix-up would then leave it alone, and a sample of nodes must come
// out of Little CMS's own evaluation bit for bit.
template <class Node>
bool GridMatchesAt(const cmsPipeline* lut, Node node, UInt32 points, UInt32 outputs, const UInt16* white) {
  if (white && std::memcmp(node(0), white, outputs * sizeof(UInt16)) != 0) return false;
  size_t nodes = 1;
  for (int t = 0; t < 4; ++t) nodes *= points;
  for (UInt32 k = 0; k <= kCheckedNodes; ++k) {
    // Node 0, the last node, and a stride prime to the grid's size, so that
    // the sample crosses every axis at many places.
    const size_t index = k == 0 ? 0 : k == kCheckedNodes ? nodes - 1 : (size_t(k) * 30011u) % nodes;
    cmsUInt16Number in[4];
    size_t rest = index;
    for (int t = 3; t >= 0; --t) {
      in[t] = GridNodeCode(UInt32(rest % points), points);
      rest /= points;
    }
    cmsUInt16Number out[cmsMAXCHANNELS] = {};
    cmsPipelineEval16(in, out, lut);
    if (std::memcmp(out, node(index), outputs * sizeof(UInt16)) != 0) return false;
  }
  return true;
}

bool GridMatches(const cmsPipeline* lut, const UInt16* words, UInt32 points, UInt32 outputs, const UInt16* white) {
  return GridMatchesAt(
      lut, [&](size_t index) { return words + index * outputs; }, points, outputs, white);
}

// Replaces the pipeline with the grid `words`, evaluated as the stock
// resampling leaves a grid without curves: by the grid's own 16-bit
// interpolation. False, with the pipeline as it was, if memory runs out.
bool ReplaceWithGrid(cmsPipeline** lut, const UInt16* words, UInt32 points, UInt32 outputs) {
  cmsPipeline* src = *lut;
  cmsContext ctx = cmsGetPipelineContextID(src);
  cmsPipeline* made = cmsPipelineAlloc(ctx, 4, outputs);
  if (!made) return false;
  cmsStage* clut = cmsStageAllocCLut16bit(ctx, points, 4, outputs, words);
  if (!clut || !cmsPipelineInsertStage(made, cmsAT_END, clut)) {
    if (clut) cmsStageFree(clut);
    cmsPipelineFree(made);
    return false;
  }
  const auto* data = static_cast<const _cmsStageCLutData*>(cmsStageData(clut));
  _cmsPipelineSetOptimizationParameters(
      made, reinterpret_cast<_cmsPipelineEval16Fn>(reinterpret_cast<void (*)()>(data->Params->Interpolation.Lerp16)),
      data->Params, nullptr, nullptr);
  cmsPipelineFree(src);
  *lut = made;
  return true;
}

// The grids made here whole, made instead a cell at a time as pixels reach
// it: a page of a few images touches a small part of the 17^4 nodes, whose
// sampling costs tens of milliseconds of processor time. Each node is
// evaluated as the whole sampling evaluates it, and the 16-bit interpolation
// is Little CMS's own over the same table, so the output is that of the
// whole grid; only the nodes a pixel's interpolation reads are made before
// it is interpolated, until so many are made that the rest is made at once.
class LazyGrid {
public:
  // Takes `eval` (the pipeline the nodes are evaluated through).
  LazyGrid(cmsPipeline* eval, std::vector<cmsFloat32Number> inputs, UInt32 points, UInt32 outputs)
      : m_eval(eval), m_inputs(std::move(inputs)), m_points(points), m_outputs(outputs) {
    if (m_eval) g_lazy_pipelines.fetch_add(1, std::memory_order_relaxed);
  }
  ~LazyGrid() {
    if (m_clut) cmsStageFree(m_clut);
    if (m_eval) cmsPipelineFree(ReleaseEval());
  }
  LazyGrid(const LazyGrid&) = delete;
  LazyGrid& operator=(const LazyGrid&) = delete;

  // Gives `eval` back, for a grid refused before use.
  cmsPipeline* ReleaseEval() {
    if (m_eval) g_lazy_pipelines.fetch_sub(1, std::memory_order_relaxed);
    return std::exchange(m_eval, nullptr);
  }

  // False if memory runs out.
  bool Init() {
    if (!m_eval) return false;
    m_nodes = 1;
    for (int t = 0; t < 4; ++t) m_nodes *= m_points;
    m_clut = cmsStageAllocCLut16bit(cmsGetPipelineContextID(m_eval), m_points, 4, m_outputs, nullptr);
    if (!m_clut) return false;
    auto* data = static_cast<_cmsStageCLutData*>(cmsStageData(m_clut));
    if (!data || !data->Params || !data->Params->Interpolation.Lerp16 || !data->Tab.T) return false;
    m_params = data->Params;
    m_table = data->Tab.T;
    m_made.assign(m_nodes, 0);
    m_cells = std::make_unique<std::atomic<Byte>[]>(m_nodes);
    for (size_t i = 0; i < m_nodes; ++i) m_cells[i].store(0, std::memory_order_relaxed);
    return true;
  }

  // The node's words, made first if need be. Only before the grid is in use
  // (on the thread making the transform) or under the lock.
  const UInt16* Node(size_t index) {
    if (!m_made[index]) {
      Make(index);
      ++m_made_count;
      g_lazy_nodes.fetch_add(1, std::memory_order_relaxed);
    }
    return m_table + index * m_outputs;
  }

  void Eval16(const cmsUInt16Number in[], cmsUInt16Number out[]) {
    // The cell Little CMS's four-input interpolation reads: on each axis
    // the node at or below the input in its fixed-point domain, and the one
    // above unless the input is the axis's end.
    UInt32 low[4];
    size_t cell = 0;
    for (int t = 0; t < 4; ++t) {
      const int a = int(in[t]) * int(m_points - 1);
      low[t] = UInt32((a + (a + 0x7FFF) / 0xFFFF) >> 16);
      if (low[t] >= m_points) low[t] = m_points - 1;
      cell = cell * m_points + low[t];
    }
    if (!m_cells[cell].load(std::memory_order_acquire)) Fill(cell, low);
    m_params->Interpolation.Lerp16(in, out, m_params);
  }

private:
  // Past this many nodes, pixels reach much of the grid (a photograph in
  // many colours, noise): the rest is made at once on the threads, as the
  // whole grid is sampled, rather than a cell at a time on one.
  static constexpr size_t kRestAt = 2048;

  void Make(size_t index) {
    size_t rest = index;
    cmsFloat32Number in[4];
    for (int t = 3; t >= 0; --t) {
      in[t] = m_inputs[(rest % m_points) * 4 + size_t(t)];
      rest /= m_points;
    }
    cmsFloat32Number out[cmsMAXCHANNELS];
    cmsPipelineEvalFloat(in, out, m_eval);
    UInt16* word = m_table + index * m_outputs;
    for (UInt32 o = 0; o < m_outputs; ++o) word[o] = SaturatedWord(out[o]);
    m_made[index] = 1;
  }

  // Under the lock: every node not yet made, on the threads, then every
  // cell marked. Should that fail, cells go on being made one at a time.
  void MakeRest() {
    m_rest_tried = true;
    try {
      constexpr long long kShares = 16;
      PDF::RunParts(int(SamplingThreads(m_nodes)), kShares, [&](long long k) {
        const size_t end = m_nodes * size_t(k + 1) / kShares;
        UInt64 made = 0;
        for (size_t i = m_nodes * size_t(k) / kShares; i < end; ++i) {
          if (m_made[i]) continue;
          Make(i);
          ++made;
        }
        // Once a share: a counter shared at every node is a cache line the
        // threads would fight over.
        g_lazy_nodes.fetch_add(made, std::memory_order_relaxed);
      });
    } catch (...) {
      return;
    }
    for (size_t i = 0; i < m_nodes; ++i) m_cells[i].store(1, std::memory_order_release);
    // Every node is made: the pipeline they were evaluated through (with
    // its own tables) and the per-node marks are not needed again. The cell
    // marks stay, for threads may be reading them without the lock.
    cmsPipelineFree(ReleaseEval());
    std::vector<Byte>().swap(m_made);
    std::vector<cmsFloat32Number>().swap(m_inputs);
  }

  // Makes the cell's corners, once; the cell is marked made after its
  // nodes, so a thread that finds the mark reads finished nodes. A thread
  // that finds another filling blocks on the lock rather than spinning: the
  // rest of the grid may take hundreds of milliseconds to make.
  void Fill(size_t cell, const UInt32 low[4]) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_cells[cell].load(std::memory_order_relaxed)) return;
    for (UInt32 corner = 0; corner < 16; ++corner) {
      size_t index = 0;
      for (int t = 0; t < 4; ++t) {
        UInt32 c = low[t] + ((corner >> (3 - t)) & 1u);
        if (c >= m_points) c = m_points - 1;
        index = index * m_points + c;
      }
      Node(index);
    }
    m_cells[cell].store(1, std::memory_order_release);
    if (m_made_count >= kRestAt && !m_rest_tried) {
      if (auto hook = g_rest_fill_hook.load(std::memory_order_acquire)) hook();
      MakeRest();
    }
  }

  cmsPipeline* m_eval;
  // Each axis value's input to `m_eval`, four channels a node.
  std::vector<cmsFloat32Number> m_inputs;
  UInt32 m_points;
  UInt32 m_outputs;
  size_t m_nodes = 0;
  cmsStage* m_clut = nullptr;
  const cmsInterpParams* m_params = nullptr;
  UInt16* m_table = nullptr;
  // Per node, under the lock: whether its words are made.
  std::vector<Byte> m_made;
  size_t m_made_count = 0;
  bool m_rest_tried = false;
  // Per cell, by its lowest node: whether all its corners are made.
  std::unique_ptr<std::atomic<Byte>[]> m_cells;
  std::mutex m_lock;
};

using LazyGridRef = std::shared_ptr<LazyGrid>;

void LazyEval16(const cmsUInt16Number in[], cmsUInt16Number out[], const void* data) {
  (*static_cast<const LazyGridRef*>(data))->Eval16(in, out);
}

void FreeLazyRef(cmsContext, void* data) { delete static_cast<LazyGridRef*>(data); }

void* DupLazyRef(cmsContext, const void* data) {
  try {
    return new LazyGridRef(*static_cast<const LazyGridRef*>(data));
  } catch (...) {
    return nullptr;
  }
}

// The pipeline's stage, for evaluation in floats, as a 16-bit grid stage
// evaluates floats.
void EvalLazyStage(const cmsFloat32Number in[], cmsFloat32Number out[], const cmsStage* stage) {
  cmsUInt16Number in16[4];
  cmsUInt16Number out16[cmsMAXCHANNELS] = {};
  for (int t = 0; t < 4; ++t) in16[t] = SaturatedWord(in[t]);
  LazyEval16(in16, out16, cmsStageData(stage));
  for (UInt32 o = 0; o < cmsStageOutputChannels(stage); ++o) out[o] = cmsFloat32Number(out16[o] / 65535.0F);
}

void* DupLazyStage(cmsStage* stage) { return DupLazyRef(nullptr, cmsStageData(stage)); }

void FreeLazyStage(cmsStage* stage) { delete static_cast<LazyGridRef*>(cmsStageData(stage)); }

constexpr cmsStageSignature kLazyStage = static_cast<cmsStageSignature>(0x6B76794C);  // 'kvyL'

// Grids of more points than this are sampled whole.
constexpr UInt32 kLazyMaxPoints = 33;

// Replaces the pipeline with a grid made as pixels reach its cells, once
// the nodes checked against Little CMS's own evaluation match. False, with
// the pipeline as it was, and `head` whole for the sampling that follows,
// otherwise. Takes `head.rest` once the grid is taken.
bool ReplaceWithLazyGrid(cmsPipeline** lut, HeadCurves& head, const std::vector<cmsFloat32Number>& axis,
                         UInt32 points, UInt32 outputs, const UInt16* white) {
  cmsPipeline* src = *lut;
  cmsContext ctx = cmsGetPipelineContextID(src);
  std::vector<cmsFloat32Number> inputs;
  if (head.rest) {
    inputs = head.values;
  } else {
    inputs.resize(axis.size() * 4);
    for (size_t c = 0; c < axis.size(); ++c)
      for (size_t t = 0; t < 4; ++t) inputs[c * 4 + t] = axis[c];
  }
  const bool from_head = head.rest != nullptr;
  auto grid = std::make_shared<LazyGrid>(from_head ? head.rest : cmsPipelineDup(src), std::move(inputs), points,
                                         outputs);
  auto refuse = [&] {
    if (from_head) grid->ReleaseEval();
    return false;
  };
  if (!grid->Init()) return refuse();
  if (!GridMatchesAt(
          src, [&](size_t index) { return grid->Node(index); }, points, outputs, white))
    return refuse();
  cmsPipeline* made = cmsPipelineAlloc(ctx, 4, outputs);
  if (!made) return refuse();
  auto stage_ref = std::make_unique<LazyGridRef>(grid);
  cmsStage* stage = _cmsStageAllocPlaceholder(ctx, kLazyStage, 4, outputs, EvalLazyStage, DupLazyStage,
                                              FreeLazyStage, stage_ref.get());
  if (!stage) {
    cmsPipelineFree(made);
    return refuse();
  }
  stage_ref.release();
  if (!cmsPipelineInsertStage(made, cmsAT_END, stage)) {
    cmsStageFree(stage);
    cmsPipelineFree(made);
    return refuse();
  }
  auto eval_ref = std::make_unique<LazyGridRef>(grid);
  _cmsPipelineSetOptimizationParameters(made, LazyEval16, eval_ref.release(), FreeLazyRef, DupLazyRef);
  head.rest = nullptr;
  cmsPipelineFree(src);
  *lut = made;
  return true;
}

// The white fix-up the stock resampling applies, or null where it applies
// none.
const UInt16* FixedWhite(cmsUInt32Number intent, cmsUInt32Number out_format, cmsUInt32Number flags,
                         UInt32 outputs, bool* handled) {
  *handled = true;
  if (intent == INTENT_ABSOLUTE_COLORIMETRIC || (flags & cmsFLAGS_NOWHITEONWHITEFIXUP)) return nullptr;
  const UInt16* white = ExitWhite(T_COLORSPACE(out_format), outputs);
  if (!white) *handled = false;
  return white;
}

// Replaces the pipeline with the grid made at build time when the grid's
// Little CMS is this one and the grid matches this pipeline.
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
  bool handled = false;
  const UInt16* white = FixedWhite(intent, out_format, flags, grid->outputs, &handled);
  if (!handled || grid->lcms_version != UInt32(cmsGetEncodedCMMversion()) ||
      !GridMatches(src, grid->words, grid->points, grid->outputs, white)) {
    g_rejected.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  if (!ReplaceWithGrid(lut, grid->words, grid->points, grid->outputs)) return false;
  g_precomputed.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Evaluates the pipeline at every grid node on the workers. True when the
// grid is made here as pixels reach it (or taken from the build); otherwise hands the
// stock steps a pipeline that reads the results back, and false: the
// pipeline is not optimised here then, only made cheap to sample.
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
  HeadCurves head(src, sampled->axis);
  // From CMYK, where the grid's first node is the input white, the grid is
  // made here, in 16 bits as the stock resampling makes it, unless the
  // white fix-up might change it.
  bool white_handled = false;
  const UInt16* white = FixedWhite(intent, *out_format, *flags, outputs, &white_handled);
  if (white_handled && T_COLORSPACE(*in_format) == PT_CMYK && points <= kLazyMaxPoints &&
      MakesWordsAsLittleCMS(cmsGetPipelineContextID(src))) {
    // Should the lazy grid fail its check, the whole one would fail it too:
    // the stock resampling follows.
    if (ReplaceWithLazyGrid(lut, head, sampled->axis, points, outputs, white)) {
      g_lazy.fetch_add(1, std::memory_order_relaxed);
      return TRUE;
    }
  }
  sampled->values.resize(nodes * outputs);
  const cmsFloat32Number* axis = sampled->axis.data();
  cmsFloat32Number* values = sampled->values.data();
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
  // On the threads kept for slice runs, which sleep once their shares are
  // done: the task pool's workers would spin after the burst (the sampling
  // is tens of milliseconds, then nothing for them to do).
  const size_t threads = SamplingThreads(nodes);
  constexpr long long kShares = 16;
  PDF::RunParts(int(threads), kShares, [&](long long k) {
    sample(nodes * size_t(k) / kShares, nodes * size_t(k + 1) / kShares);
  });
  g_nodes.fetch_add(nodes, std::memory_order_relaxed);
  if (inputs) g_head_nodes.fetch_add(nodes, std::memory_order_relaxed);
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

UInt16 SaturatedWordForTesting(float value) { return SaturatedWord(value); }

bool RoundsAsLittleCMSForTesting(UInt16 (*words)(float)) {
  cmsContext ctx = cmsCreateContext(nullptr, nullptr);
  if (!ctx) return false;
  const bool same = RoundsAsLittleCMS(ctx, words);
  cmsDeleteContext(ctx);
  return same;
}

void SetRestFillHookForTesting(void (*hook)()) { g_rest_fill_hook.store(hook, std::memory_order_release); }

void SetRoundingDiffersForTesting(bool differs) {
  g_rounding_differs_for_testing.store(differs, std::memory_order_relaxed);
}

GridSamplingCounts GridSamplingCountsForTesting() {
  return GridSamplingCounts{g_nodes.load(),       g_head_nodes.load(), t_hits,
                            t_misses,              g_precomputed.load(), g_rejected.load(),
                            g_lazy.load(),         g_lazy_nodes.load(), g_lazy_pipelines.load()};
}

}  // namespace CMS
}  // namespace kyv

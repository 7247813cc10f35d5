#pragma once
#include "Common/Types.h"

namespace kyv {
namespace CMS {

// Optimising a Little CMS transform from four inputs (CMYK) samples the
// whole pipeline at every node of a 17^4 grid, tens of milliseconds on one
// thread. This optimisation step runs first and evaluates the pipeline at
// those nodes on a few threads (the kept slice threads, see
// `PDF::RunParts`). From CMYK to RGB or CMYK the step instead makes the
// 16-bit grid itself, as Little CMS would, a cell at a time as pixels reach
// it, once a sample of nodes evaluated by Little CMS matches it bit for bit
// and its white needs no fix-up (and once a process, when its rounding of
// floats to 16 bits is found to be that of the Little CMS linked in).
// Otherwise
// Little CMS's own resampling reads the results back node by node, so the
// grid it builds holds the very values its own sampling would have; any
// other input it asks (white fix-up, a grid of another size) is evaluated
// through the pipeline as before. Pipelines the stock steps would not
// resample are left alone.

// The optimisation plug-in, for `cmsCreateContext` (our colour manager's
// own context; never the global one).
void* GridSamplingPlugin();

struct PrecomputedGrid;

// The transform from the built-in CMYK profile to Little CMS's sRGB depends
// on nothing but what we ship and the Little CMS installed, so its grid is
// made at build time. While one of these lives, a CMYK to RGB transform the
// calling thread makes (perceptual, no flags but the cache off) takes that
// grid in place of sampling, once its Little CMS version and a sample of
// nodes re-evaluated through the pipeline match it bit for bit; otherwise it
// is sampled as any other. The caller vouches that both profiles are the
// built-in ones.
class BuiltinCMYKToSRGBScope {
public:
  BuiltinCMYKToSRGBScope();
  ~BuiltinCMYKToSRGBScope();
  BuiltinCMYKToSRGBScope(const BuiltinCMYKToSRGBScope&) = delete;
  BuiltinCMYKToSRGBScope& operator=(const BuiltinCMYKToSRGBScope&) = delete;

private:
  bool m_outer;
};

// For tests: the grid taken in place of the built one (null restores it).
void SetBuiltinGridForTesting(const PrecomputedGrid* grid);
// For tests: the 16-bit value the step makes of a sampled float one.
UInt16 SaturatedWordForTesting(float value);
// For tests: whether `words` rounds floats as the Little CMS linked in, by
// the probe that decides, once a process, whether grids are made here.
bool RoundsAsLittleCMSForTesting(UInt16 (*words)(float));
// For tests: takes the rounding for another than Little CMS's (false
// restores it), so that no grid is made here from sampled floats.
void SetRoundingDiffersForTesting(bool differs);
// For tests: called on the thread that makes the rest of a lazy grid at
// once, under the grid's lock, just before it does (null for none).
void SetRestFillHookForTesting(void (*hook)());

// Counts, for tests: nodes evaluated ahead on the workers (the process's),
// those of them evaluated past head curves made once an axis value
// (`head_nodes`), and evaluations asked of the sampled stage on the calling thread that
// found (`hits`) or missed a node.
// Also the grids taken from the build (`precomputed`), those refused on
// their check (`rejected`); the grids made a cell at a time as pixels reach
// them (`lazy`), their nodes evaluated so far (`lazy_nodes`), and the
// pipelines the lazy grids alive now still hold to evaluate nodes through
// (`lazy_pipelines`; none once a grid is whole).
struct GridSamplingCounts {
  UInt64 nodes = 0;
  UInt64 head_nodes = 0;
  UInt64 hits = 0;
  UInt64 misses = 0;
  UInt64 precomputed = 0;
  UInt64 rejected = 0;
  UInt64 lazy = 0;
  UInt64 lazy_nodes = 0;
  UInt64 lazy_pipelines = 0;
};
GridSamplingCounts GridSamplingCountsForTesting();

}  // namespace CMS
}  // namespace kyv

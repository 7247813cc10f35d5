#pragma once
#include "Common/Types.h"

namespace kyv {
namespace CMS {

// Optimising a Little CMS transform from four inputs (CMYK) samples the
// whole pipeline at every node of a 17^4 grid, tens of milliseconds on one
// thread. This optimisation step runs first and evaluates the pipeline at
// those nodes on a few threads (the kept slice threads, see
// `PDF::RunParts`); Little CMS's own resampling then reads the
// results back node by node, so the grid it builds holds the very values its
// own sampling would have. Any other input (white fix-up, a grid of another
// size) is evaluated through the pipeline as before. Pipelines the stock
// steps would not resample are left alone.

// The optimisation plug-in, for `cmsCreateContext` (our colour manager's
// own context; never the global one).
void* GridSamplingPlugin();

// Counts, for tests: nodes evaluated ahead on the workers (the process's),
// and evaluations asked of the sampled stage on the calling thread that
// found (`hits`) or missed a node.
struct GridSamplingCounts {
  UInt64 nodes = 0;
  UInt64 hits = 0;
  UInt64 misses = 0;
};
GridSamplingCounts GridSamplingCountsForTesting();

}  // namespace CMS
}  // namespace kyv

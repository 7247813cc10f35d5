#pragma once
#include <cstdint>

#include "Qestra/xqd/xqd.h"

// Path measurements and image decode arrays for the galley library's
// picture and rule analysis.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQPathVisual;

struct XQPathStats {
  // The outline's box, of what the path draws: the points of its drawing
  // operators, a move's point once something is drawn from it (a move
  // another move follows starts nothing), a circle by its centre and
  // radius. No stroke's width.
  XQRect box{};
  bool drawn = false;  // some operator drew: `box` holds it
  bool whole = false;  // every operator had its points: the path was read whole
  int32_t curves = 0;
  int32_t lines = 0;
  int32_t operations = 0;
  // A curve, or a slanted line in a path of more than one operation.
  bool complex = false;
};

// Walks the path's operators; a null path gives empty statistics.
void pathStatistics(const XQPathVisual* path, XQPathStats* out);

// A picture's decode values, read once from its image dictionary.
struct XQDecodeCache {
  bool filled = false;
  int32_t count = 0;
  float values[30] = {};
};
void readDecodeArray(XQDecodeCache* cache, SDF::Obj* image_dict);

}  // namespace kyv::Qestra

#pragma once
#include "Common/Types.h"

namespace kyv {
namespace CMS {

// A grid Little CMS makes when it optimises one transform between profiles we
// ship, computed at build time (tools/cmsgrid): the 16-bit node values,
// first input varying slowest, with the encoded Little CMS version that made
// them.
struct PrecomputedGrid {
  const UInt16* words;
  UInt32 size;  // in words
  UInt32 points;
  UInt32 inputs;
  UInt32 outputs;
  UInt32 lcms_version;
};

// The built-in CMYK profile to Little CMS's sRGB, perceptual, the transform
// cache off.
extern const PrecomputedGrid gl_builtin_cmyk_srgb_grid;

}  // namespace CMS
}  // namespace kyv

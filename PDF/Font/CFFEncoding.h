#pragma once
// Encoders of the CID-keyed compact font programs the library generates:
// DICT and Type 2 charstring numbers, index headers, glyph outlines as
// charstrings and the CIDSet bit string.
#include <set>
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

// A top-dictionary operand: integers in the shortest form, any other value
// as a real of six significant digits in nibbles.
void CFFWriteDictNumber(std::vector<UInt8>& out, double value);

// A charstring operand. Integers outside 16 bits become a multiply-add
// sequence; other values are 16.16 fixed (rounded to multiples of 1/grid
// first when grid is not 0), or floor plus remainder when out of range.
void CFFWriteCharstringNumber(std::vector<UInt8>& out, double value, UInt32 grid = 0);

// An index header: the count, then (when not 0) the offset size and the
// first offset, 1, in four bytes.
void CFFWriteIndexHeader(std::vector<UInt8>& out, UInt16 count, UInt8 offset_size);

// A glyph as a charstring: the advance, then rmoveto, rlineto and rrcurveto
// with relative operands of the outline scaled by `scale`, then endchar.
// Outline ops: 1 move (1 point), 2 line (1), 3 cubic (3), 4 quadratic (2:
// raised to a cubic, so TrueType outlines keep every segment), 6 close
// (nothing written). Points are x, y pairs, y up. `bbox` (x1, y1, x2, y2 in
// outline units) is widened by every point.
void CFFWriteCharstring(std::vector<UInt8>& out, double advance, const std::vector<UInt8>& ops,
                        const std::vector<double>& points, double scale, UInt32 grid, double bbox[4]);

// The CIDSet of a set of CIDs: (largest + 8) / 8 bytes, bit 0x80 >> (c % 8)
// of byte c / 8 set for each CID c up to 65535; empty for none.
std::vector<UInt8> CFFBuildCIDSet(const std::set<UInt32>& cids);

}  // namespace SDF
}  // namespace kyv

#pragma once
// The pieces of a content stream's text array ("[(a) -120 <0041>]") as the
// parser reads it without making an object per piece: numbers, and strings
// as ranges of one byte buffer. A reader keeps one per nesting level and
// fills it again at each array.
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

struct TextPieces {
  struct Piece {
    double number = 0;
    UInt32 offset = 0;  // a string's bytes in `bytes`
    UInt32 size = 0;
    bool is_string = false;
  };
  std::vector<Piece> pieces;
  // The strings' bytes are its first `used`; it keeps its size from one
  // array to the next, so that it is not cleared and grown every time.
  std::vector<UInt8> bytes;
  size_t used = 0;

  void Clear() noexcept {
    pieces.clear();
    used = 0;
  }
};

}  // namespace SDF
}  // namespace kyv

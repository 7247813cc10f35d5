#pragma once
#include "Common/Types.h"

namespace kyv {
namespace SDF {

// Encoded stream data that another owner holds and leaves unchanged for as
// long as a stream refers to it: a stream can take such bytes (a font
// program the process already has in memory) without a copy of its own.
class iStreamBytes {
public:
  virtual ~iStreamBytes() = default;
  virtual const UInt8* Data() const noexcept = 0;
  virtual UInt32 Size() const noexcept = 0;
};

}  // namespace SDF
}  // namespace kyv

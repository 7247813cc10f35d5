#pragma once
// A shared range of bytes of a file, such as the parts of a signed file that
// a signature covers.
#include "Common/RefCountedObject.h"
#include "Common/Types.h"

namespace kyv {

class iByteRange : public RefCountedObject {
public:
  // Offset of the first byte.
  virtual UInt64 GetStart() const = 0;
  // Offset one past the last byte.
  virtual UInt64 GetEnd() const = 0;
  virtual UInt64 GetSize() const = 0;
};

}  // namespace kyv

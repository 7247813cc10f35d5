#pragma once
#include "Common/Types.h"
#include "Filters/BitStreamWriterBase.h"

namespace kyv {
namespace Filters {

// Packs samples into caller memory, which must have room for them.
class BitStreamBufWriter : public BitStreamWriterBase {
public:
  BitStreamBufWriter(UChar* out, Int32 bits) : BitStreamWriterBase(bits), mp_out(out) {}

  void PutByte(UChar byte) override { *mp_out++ = byte; }
  // The next byte to be written.
  UChar* GetOutput() const { return mp_out; }

private:
  UChar* mp_out;
};

}  // namespace Filters
}  // namespace kyv

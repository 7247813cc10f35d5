#pragma once
#include "Common/FlexVector.h"
#include "Common/KeyDeduplicator.h"
#include "Common/Types.h"

namespace kyv {

// Byte-string keys: candidates are the wanted bytes, the byte '_' and the
// ASCII decimal digits of 1, 2, 3, ...
class SimpleByteStrDeduplicator : public KeyDeduplicator<FlexVector<UInt8, 0>> {
public:
  using KeyDeduplicator::KeyDeduplicator;
  Renamer MakeRenamer(const FlexVector<UInt8, 0>& wanted) override;
};

}  // namespace kyv

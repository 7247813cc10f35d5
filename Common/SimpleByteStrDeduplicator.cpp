/*
 * Builds numbered candidate keys by appending a counter suffix to the wanted bytes.
 */
#include "Common/SimpleByteStrDeduplicator.h"

#include <string>

namespace kyv {

SimpleByteStrDeduplicator::Renamer SimpleByteStrDeduplicator::MakeRenamer(
    const FlexVector<UInt8, 0>& wanted) {
  return [wanted, counter = UInt32{0}](FlexVector<UInt8, 0>& candidate) mutable {
    ++counter;
    std::string suffix(1, '_');
    suffix += std::to_string(counter);
    const UInt8* digits = reinterpret_cast<const UInt8*>(suffix.data());
    // Starting again from wanted keeps suffixes from piling up: ab_1 is followed by ab_2, not
    // ab_1_2.
    candidate = wanted;
    candidate.Append(digits, digits + suffix.size());
    return true;
  };
}

}  // namespace kyv

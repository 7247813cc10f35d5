/*
 * Makes numbered text keys from a captured copy of the wanted text, so x_1 is followed by x_2, not
 * x_1_2.
 */
#include "Common/SimpleStringDeduplicator.h"

namespace kyv {

SimpleStringDeduplicator::Renamer SimpleStringDeduplicator::MakeRenamer(const std::string& wanted) {
  return [wanted, counter = UInt32{0}](std::string& candidate) mutable {
    ++counter;
    candidate = wanted + "_" + std::to_string(counter);
    return true;
  };
}

}  // namespace kyv

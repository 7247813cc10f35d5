#include "Common/StrMapKeyDeduplicator.h"

#include "Common/Types.h"

namespace kyv {

StrMapKeyDeduplicator::Renamer StrMapKeyDeduplicator::MakeRenamer(
    const std::pair<std::string, std::string>& wanted) {
  return [wanted, counter = UInt32{0}](std::pair<std::string, std::string>& candidate) mutable {
    ++counter;
    candidate.first = wanted.first + "_" + std::to_string(counter);
    candidate.second = wanted.second;
    return true;
  };
}

}  // namespace kyv

#pragma once
#include <string>
#include <utility>

#include "Common/KeyDeduplicator.h"

namespace kyv {

// Key pairs: only the first text is renamed (the wanted first text, "_" and
// 1, 2, 3, ... in decimal); the second stays as wanted.
class StrMapKeyDeduplicator : public KeyDeduplicator<std::pair<std::string, std::string>> {
public:
  using KeyDeduplicator::KeyDeduplicator;
  Renamer MakeRenamer(const std::pair<std::string, std::string>& wanted) override;
};

}  // namespace kyv

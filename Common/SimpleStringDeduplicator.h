#pragma once
#include <string>

#include "Common/KeyDeduplicator.h"
#include "Common/Types.h"

namespace kyv {

// Text keys: candidates are the wanted text, "_" and 1, 2, 3, ... in decimal.
class SimpleStringDeduplicator : public KeyDeduplicator<std::string> {
public:
  using KeyDeduplicator::KeyDeduplicator;
  Renamer MakeRenamer(const std::string& wanted) override;
};

}  // namespace kyv

#pragma once

namespace kyv {

class OptionsBase;

// Anything that can hand out an option set; an option set provides itself.
class OptionsProvider {
public:
  virtual OptionsBase& GetOptionsBase() = 0;

protected:
  ~OptionsProvider() = default;
};

}  // namespace kyv

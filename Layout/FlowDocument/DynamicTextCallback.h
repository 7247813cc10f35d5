#pragma once
// Text that only a laid-out page can give: a dynamic run of kind Callback
// asks its callback once per layout of the run (on every page a header
// repeats it), with the page it lands on.
#include <string>

namespace kyv {
namespace Layout {

struct ConditionPage;

class iDynamicTextCallback {
public:
  virtual ~iDynamicTextCallback() = default;
  // The run's text on `page`; false leaves `text` alone, and the run shows
  // its own text (the result the document stored).
  virtual bool GetText(const ConditionPage& page, std::string& text) const = 0;
};

}  // namespace Layout
}  // namespace kyv

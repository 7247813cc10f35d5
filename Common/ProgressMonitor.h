#pragma once

namespace kyv {

// Told about the progress of long operations such as saves: the range once,
// then one step at a time. Every operation does nothing unless overridden.
class ProgressMonitor {
public:
  virtual ~ProgressMonitor() = default;
  virtual void SetRange(int minimum, int maximum) {
    (void)minimum;
    (void)maximum;
  }
  virtual void SetStep(int step) { (void)step; }
  virtual void StepIt() {}
};

}  // namespace kyv

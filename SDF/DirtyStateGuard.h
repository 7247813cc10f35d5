#pragma once

namespace kyv {
namespace SDF {

class Obj;

// Undoes the dirty marks of temporary changes: on destruction the object is
// made clean again when it was clean before, and its modified bit cleared
// when it was clear before.
class DirtyStateGuard {
public:
  explicit DirtyStateGuard(Obj* obj);
  DirtyStateGuard(const DirtyStateGuard&) = delete;
  DirtyStateGuard& operator=(const DirtyStateGuard&) = delete;
  ~DirtyStateGuard();

private:
  Obj* m_obj;
  bool m_was_dirty;
  bool m_was_modified;
};

}  // namespace SDF
}  // namespace kyv

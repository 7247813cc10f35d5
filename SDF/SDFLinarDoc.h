#pragma once
#include "SDF/SDFDoc.h"

namespace kyv {
namespace SDF {

class LinearizationInfo;

// The handle the document layer creates for every document: an SDFDoc that
// can also be saved linearised. Its linearisation plan exists only while a
// linearised save runs.
class SDFLinarDoc : public SDFDoc {
public:
  using SDFDoc::SDFDoc;
  ~SDFLinarDoc() override;

  // The plan of the running linearised save; null otherwise.
  LinearizationInfo* GetLinearizationInfo() const noexcept { return mp_linfo; }

private:
  LinearizationInfo* mp_linfo = nullptr;
};

}  // namespace SDF
}  // namespace kyv

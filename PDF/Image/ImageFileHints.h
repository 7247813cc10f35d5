#pragma once
// The entries of an image-creation hint dictionary that choose the page of a
// multi-page image file and XPS-conformant handling.
#include "Common/Types.h"

namespace kyv {
namespace SDF {
class Obj;
}
namespace PDF {

struct ImageFileHints {
  bool xps_spec = false;
  // -1: no page given.
  Int32 page_number = -1;
};

// XPS_SPEC (a boolean) and PageNumber (a number, truncated and kept in the
// 32-bit range); anything else leaves the defaults.
ImageFileHints ReadImageFileHints(SDF::Obj* hints);

}  // namespace PDF
}  // namespace kyv

#include "PDF/Color/DeviceCMYK.h"

#include "PDF/ColorSpace.h"

namespace kyv {
namespace PDF {
namespace Color {

int DeviceCMYK::GetType() const { return ColorSpace::kDeviceCMYK; }

}  // namespace Color
}  // namespace PDF
}  // namespace kyv

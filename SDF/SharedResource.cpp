#include "SDF/SharedResource.h"

namespace kyv {
namespace SDF {

SharedResource::~SharedResource() = default;

}  // namespace SDF
}  // namespace kyv

#include "SDF/SecurityHandler.h"

namespace kyv {
namespace SDF {

SecurityHandler::~SecurityHandler() = default;

}  // namespace SDF
}  // namespace kyv

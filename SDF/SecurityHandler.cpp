/*
 * Gives the neutral defaults of a handler and the one piece of shared logic, the permission
 * question. That question alternates between the virtual Authorize and ObtainAuthorizationData, so
 * a derived handler can change its outcome by overriding those two.
 */
#include "SDF/SecurityHandler.h"

#include "Filters/Filter.h"

namespace kyv {
namespace SDF {

namespace {
// Authorization data is obtained again at most this many times.
constexpr int kMaxRetries = 3;
}  // namespace

SecurityHandler::~SecurityHandler() = default;

bool SecurityHandler::Authorize(int) { return false; }
bool SecurityHandler::ObtainAuthorizationData(int) { return false; }
bool SecurityHandler::QueryHook(int) { return false; }
Obj* SecurityHandler::WriteEncryptDict(SDFDoc*) { return nullptr; }
void SecurityHandler::Initialize(SDFDoc*, Obj*, void*) {}

bool SecurityHandler::GetPermission(int permission) {
  if (Authorize(permission)) return true;
  // With wrong data each time, Authorize runs four times: once up front and once per retry. The
  // loop ends early when no more data can be obtained.
  for (int attempt = 0; attempt < kMaxRetries && ObtainAuthorizationData(permission); ++attempt) {
    if (Authorize(permission)) return true;
    NotifyAuthorizationFailed();
  }
  return false;
}

std::unique_ptr<SecurityHandler> SecurityHandler::Clone() const { return nullptr; }

std::unique_ptr<Filters::Filter> SecurityHandler::CreateNamedDecryptFilter(
    const char*, std::unique_ptr<Filters::Filter> input, Int32 obj_num, UInt16 gen_num) {
  return CreateDecryptFilter(std::move(input), obj_num, gen_num);
}

}  // namespace SDF
}  // namespace kyv

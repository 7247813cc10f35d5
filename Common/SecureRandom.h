#pragma once
#include <cstddef>

namespace kyv {
namespace Common {

// Fills out with n bytes from the kernel's cryptographically strong source.
// This is the one source of key material (keys, IVs, salts, seeds of
// security handlers). Throws Common::Exception when the kernel source fails;
// it never falls back to a weaker generator.
void SecureRandomBytes(void* out, size_t n);

}  // namespace Common
}  // namespace kyv

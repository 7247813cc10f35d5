/*
 * Loops over the kernel's getrandom until the whole request is filled, moving the pointer and the
 * remaining count together.
 */
#include "Common/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "Common/Exception.h"
#include "Common/Types.h"

namespace kyv {
namespace Common {

void SecureRandomBytes(void* out, size_t n) {
  UInt8* p = static_cast<UInt8*>(out);
  // getrandom may return fewer bytes than asked (large requests, signals).
  while (n > 0) {
    const ssize_t got = ::getrandom(p, n, 0);
    if (got < 0) {
      // A signal that arrives before any byte was delivered is no failure; the same request is
      // repeated.
      if (errno == EINTR) continue;
      // Saved at once, since later calls may change errno.
      const int error = errno;
      char text[128];
      const char* reason = ::strerror_r(error, text, sizeof text);
      KYV_THROW("getrandom(p, n, 0) >= 0", "The system random source failed: %s (%d)", reason,
                error);
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
}

}  // namespace Common
}  // namespace kyv

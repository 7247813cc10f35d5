// The helper program that decodes HD Photo files for the library. jxrlib is
// not safe on damaged data (it can crash inside its entropy decoder), so it
// runs here, in a process of its own started with posix_spawn: the file
// comes on standard input, the decoded frame leaves on standard output, and
// a crash, a runaway or a failure is only a failed decode to the library.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "Image/HDPhotoFrame.h"
#include "Image/Image.h"

#if defined(__SANITIZE_ADDRESS__)
#define KYV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KYV_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int main() {
  using namespace kyv::Img;
  // Bounded in memory and work whatever the file claims: the largest frame
  // the library accepts, its file and the codec's own tables; a minute of
  // processor time.
#if !defined(KYV_ADDRESS_SANITIZER)
  // (An address sanitizer reserves far more address space than this.)
  const rlim_t memory = static_cast<rlim_t>(kyv::Img::kMaxDecodedBytes) * 3;
  const rlimit as{memory, memory};
  ::setrlimit(RLIMIT_AS, &as);
#endif
  const rlimit cpu{60, 60};
  ::setrlimit(RLIMIT_CPU, &cpu);

  // The results go out on a copy of standard output: jxrlib prints what it
  // cannot parse, and that goes nowhere.
  const int out = ::dup(1);
  if (out < 0) return 1;
  std::FILE* null = std::fopen("/dev/null", "w");
  if (null) {
    ::dup2(::fileno(null), 1);
    ::dup2(::fileno(null), 2);
  }

  std::vector<kyv::UChar> file;
  std::vector<kyv::UChar> chunk(65536);
  for (;;) {
    const ssize_t n = ::read(0, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return 1;
    if (n == 0) break;
    if (file.size() + static_cast<size_t>(n) > kyv::Img::kMaxDecodedBytes) return 1;
    file.insert(file.end(), chunk.begin(), chunk.begin() + n);
  }
  HDPhotoFrame frame;
  try {
    DecodeHDPhotoFrame(file, frame);
  } catch (...) {
    frame = HDPhotoFrame();
  }
  bool ok = WriteAll(out, &frame.header, sizeof frame.header);
  if (ok && !frame.raw.empty()) ok = WriteAll(out, frame.raw.data(), frame.raw.size());
  if (ok && !frame.icc.empty()) ok = WriteAll(out, frame.icc.data(), frame.icc.size());
  ::close(out);
  return ok ? 0 : 1;
}

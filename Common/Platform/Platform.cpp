#include "Common/Platform/Platform.h"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kyv {
namespace Common {
namespace Platform {

namespace {

constexpr size_t kMaxThreadNameBytes = 15;

// The id is asked for on every recursive lock, so each thread keeps its own
// after the first system call. A forked child's thread has a new id: the fork
// handler clears the copy it inherited.
thread_local UInt32 t_thread_id = 0;

void ForgetThreadIdAfterFork() {
  t_thread_id = 0;
}

[[maybe_unused]] const bool kForkHandlerInstalled = ::pthread_atfork(nullptr, nullptr, &ForgetThreadIdAfterFork) == 0;

}  // namespace

UInt32 GetCurrentThreadId() {
  if (t_thread_id == 0) t_thread_id = static_cast<UInt32>(::syscall(SYS_gettid));
  return t_thread_id;
}

UInt32 GetCurrentProcessId() {
  return static_cast<UInt32>(::getpid());
}

bool IsProcessAlive(UInt32 pid) {
  if (pid == 0 || pid > 0x7FFFFFFF) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie has ended: its state letter in /proc/<pid>/stat follows the
  // command name's closing parenthesis.
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  if (std::FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[512];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    if (const char* close = std::strrchr(buf, ')'); close && close[1] == ' ' && close[2] == 'Z') return false;
  }
  return true;
}

UInt32 GetPageSize() {
  static const UInt32 page_size = [] {
    long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<UInt32>(size) : 4096u;
  }();
  return page_size;
}

void ReleasePages(void* start, size_t length) {
  const UInt64 page = GetPageSize();
  const UInt64 begin = (reinterpret_cast<UInt64>(start) + page - 1) / page * page;
  const UInt64 end = (reinterpret_cast<UInt64>(start) + length) / page * page;
  if (!start || end <= begin) return;
  // Advice only: a failure leaves the pages as they were.
  ::madvise(reinterpret_cast<void*>(begin), static_cast<size_t>(end - begin), MADV_DONTNEED);
}

void AdviseLargePages(void* start, size_t length) {
#if defined(MADV_HUGEPAGE)
  // Advice only: a system without large pages leaves the block as it was.
  if (start && length > 0) ::madvise(start, length, MADV_HUGEPAGE);
#else
  (void)start;
  (void)length;
#endif
}

void MapLargeBlocksApart(size_t bytes) {
#if defined(__GLIBC__)
  // Advice only: a refusal leaves the allocator as it was.
  if (bytes > 0 && bytes <= size_t(INT32_MAX)) ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
  (void)bytes;
#endif
}

UInt64 GetMonotonicCounter() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<UInt64>(now.tv_sec) * 1000000000ull + static_cast<UInt64>(now.tv_nsec);
}

double GetMonotonicSecondsPerCount() {
  return 1e-9;
}

void SleepMilliseconds(Int32 milliseconds) {
  if (milliseconds <= 0) return;
  timespec request;
  request.tv_sec = milliseconds / 1000;
  request.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A signal cuts the sleep short; go on sleeping for what remains.
  while (::nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

void SetCurrentThreadName(const char* name) {
  if (!name) name = "";
  size_t length = std::strlen(name);
  if (length > kMaxThreadNameBytes) {
    length = kMaxThreadNameBytes;
    // Do not leave half of a multi-byte character at the end.
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  char buffer[kMaxThreadNameBytes + 1];
  std::memcpy(buffer, name, length);
  buffer[length] = '\0';
  ::pthread_setname_np(::pthread_self(), buffer);
}

std::string GetCurrentThreadName() {
  char buffer[64] = {};
  if (::pthread_getname_np(::pthread_self(), buffer, sizeof(buffer)) != 0) return std::string();
  return std::string(buffer);
}

}  // namespace Platform
}  // namespace Common
}  // namespace kyv

#include "Common/Platform/Platform.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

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

void KeepFreedHeapTop(size_t bytes) {
#if defined(__GLIBC__)
  // Advice only, as above.
  if (bytes > 0 && bytes <= size_t(INT32_MAX)) ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(bytes));
#else
  (void)bytes;
#endif
}

void ShareAllocatorHeaps(int arenas) {
#if defined(__GLIBC__)
  // Advice only, as above.
  if (arenas > 0) ::mallopt(M_ARENA_MAX, arenas);
#else
  (void)arenas;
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

UInt32 CpusOfQuota(std::string_view cpu_max) {
  std::istringstream in{std::string(cpu_max)};
  std::string quota_text;
  UInt64 period = 0;
  if (!(in >> quota_text >> period) || quota_text == "max" || period == 0) return 0;
  if (quota_text.size() > 18 || quota_text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const UInt64 quota = std::stoull(quota_text);
  if (quota == 0 || period > (UInt64(1) << 62)) return 0;
  const UInt64 cpus = quota / period + (quota % period != 0);
  return cpus > 0xFFFF ? 0xFFFF : static_cast<UInt32>(cpus);
}

namespace {

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::string();
  std::string text;
  std::getline(in, text);
  return text;
}

// The tightest quota of the process's control group and the groups above
// it (the unified hierarchy), or of the legacy cpu controller's group as
// the process sees it; 0 without one.
UInt32 CpusOfControlGroup() {
  UInt32 tightest = 0;
  const auto take = [&tightest](UInt32 cpus) {
    if (cpus != 0 && (tightest == 0 || cpus < tightest)) tightest = cpus;
  };
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    if (line.rfind("0::", 0) != 0) continue;
    std::string path = line.substr(3);
    // A few levels at most: each is one small read.
    for (int level = 0; level < 16; ++level) {
      take(CpusOfQuota(ReadSmallFile("/sys/fs/cgroup" + path + "/cpu.max")));
      if (path.empty() || path == "/") break;
      const size_t slash = path.rfind('/');
      path.resize(slash == std::string::npos ? 0 : slash);
    }
  }
  const std::string quota = ReadSmallFile("/sys/fs/cgroup/cpu/cpu.cfs_quota_us");
  const std::string period = ReadSmallFile("/sys/fs/cgroup/cpu/cpu.cfs_period_us");
  if (!quota.empty() && quota[0] != '-' && !period.empty()) take(CpusOfQuota(quota + " " + period));
  return tightest;
}

}  // namespace

UInt32 GetUsableCpuCount() {
  UInt32 cpus = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof(set), &set) == 0) cpus = static_cast<UInt32>(CPU_COUNT(&set));
  if (cpus == 0) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    cpus = online > 0 ? static_cast<UInt32>(online) : 1;
  }
  const UInt32 quota = CpusOfControlGroup();
  if (quota != 0 && quota < cpus) cpus = quota;
  return cpus;
}

void GiveModeOfTarget(int fd, const std::string& target) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    (void)::fchmod(fd, existing.st_mode & 07777);
    return;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, 0666 & ~mask);
}

}  // namespace Platform
}  // namespace Common
}  // namespace kyv

#pragma once
// The operating-system services the library needs, behind one small interface
// so that nothing else calls the system directly.
#include <cstddef>
#include <string>
#include <string_view>

#include "Common/Types.h"

namespace kyv {
namespace Common {
namespace Platform {

// The kernel's id of the calling thread; never 0, so 0 can mean "no owner".
UInt32 GetCurrentThreadId();

UInt32 GetCurrentProcessId();

// Whether process `pid` is running (one that has ended but not been reaped
// counts as ended); false for 0.
bool IsProcessAlive(UInt32 pid);

// The size of a virtual-memory page in bytes.
UInt32 GetPageSize();

// Gives the whole pages inside [start, start + length) of a block the
// process still owns back to the system: they stay mapped and read as
// zeros (or, on systems that cannot release them, keep their bytes) until
// written again. For the unused tail of a large buffer.
void ReleasePages(void* start, size_t length);

// Alignment that lets a large block be mapped in the system's large pages.
constexpr size_t kLargePageBytes = size_t(2) << 20;

// Asks that [start, start + length), aligned to kLargePageBytes, be mapped
// in large pages where the system has them (advice only). A page buffer of
// several MiB then needs a handful of address translations instead of
// thousands, which text drawing, hopping from row to row, feels.
void AdviseLargePages(void* start, size_t length);

// Blocks of `bytes` and more get address space of their own, returned to the
// system when they are freed, for the rest of the process. Without a fixed
// size the C library raises it to the size of any such block freed (up to
// 32 MiB), after which freed images and buffers of several MiB stay with the
// heap of the thread that freed them. For programs, at start-up.
void MapLargeBlocksApart(size_t bytes);

// The heap keeps up to `bytes` freed at its top instead of giving them back
// to the system at once: a page's objects freed and made again would
// otherwise shrink and regrow it many times, each time touching fresh pages
// and, with threads running, flushing the unmapped range on every core they
// ran on. For programs, at start-up.
void KeepFreedHeapTop(size_t bytes);

// Threads share at most `arenas` heaps of the C library for the rest of the
// process, in place of one heap per thread that allocates at once (up to
// eight per core): the memory each heap keeps after its blocks are freed
// then counts a few times, not once per thread that ever ran. For programs,
// at start-up, before their threads start.
void ShareAllocatorHeaps(int arenas);

// A monotonic counter unaffected by changes of the wall clock, and the length
// of one of its ticks in seconds.
UInt64 GetMonotonicCounter();
double GetMonotonicSecondsPerCount();

// Sleeps the calling thread; 0 or less returns at once.
void SleepMilliseconds(Int32 milliseconds);

// Names the calling thread for debuggers and process listings. The kernel keeps
// at most 15 bytes; a longer name is cut on a UTF-8 character boundary.
void SetCurrentThreadName(const char* name);

// The calling thread's name as the kernel reports it (empty when unavailable).
std::string GetCurrentThreadName();

// The CPUs the process can keep busy at once: those it may run on (its
// affinity), fewer when its control group's CPU quota allows less time
// (rounded up to whole CPUs). At least 1.
UInt32 GetUsableCpuCount();

// The whole CPUs a control group's quota allows, from a "cpu.max" line
// ("<quota> <period>", or "max ..." for none); 0 when it sets no limit or
// cannot be read.
UInt32 CpusOfQuota(std::string_view cpu_max);

// Gives the private temporary file `fd`, written to be renamed over `target`,
// the mode of the file it replaces, or the one a new file would get under the
// process's umask.
void GiveModeOfTarget(int fd, const std::string& target);

}  // namespace Platform
}  // namespace Common
}  // namespace kyv

#pragma once
// Blocks of the small objects that content makes by the hundred thousand
// (the numbers and strings of text arrays), kept per thread when freed for
// the next ones. A page's content makes one per operand and its recording
// frees them all at once; the C heap is slow at both for so many small
// blocks. Each thread keeps a bounded number of blocks of each size, so the
// memory held stays small; a block may be freed on any thread.
#include <cstddef>
#include <new>

namespace kyv {
namespace SDF {

class ObjBlockCache {
public:
  // A block of `size` bytes: a kept one when the thread has one of its
  // size, else from operator new (which throws std::bad_alloc).
  static void* Take(std::size_t size);
  // Take, or null when no memory is left.
  static void* TakeNoThrow(std::size_t size) noexcept;
  // Gives back a block Take returned for the same size.
  static void Give(void* block, std::size_t size) noexcept;
  // The blocks of `size`'s step the calling thread keeps now.
  static std::size_t KeptOnThisThread(std::size_t size) noexcept;
  // At most this many bytes of each step are kept per thread.
  static constexpr std::size_t kMaxKeptBytes = 256 * 1024;
};

// Class-level allocation through the cache, for the classes of SDF objects
// that content makes the most of. Derived classes get it too; the size
// given to delete is the object's own through the virtual destructor.
#define KYV_SDF_CACHED_BLOCKS                                                                       \
  static void* operator new(std::size_t size) { return ::kyv::SDF::ObjBlockCache::Take(size); }   \
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {                   \
    return ::kyv::SDF::ObjBlockCache::TakeNoThrow(size);                                          \
  }                                                                                               \
  static void* operator new(std::size_t, void* where) noexcept { return where; }                  \
  static void operator delete(void* block, std::size_t size) noexcept {                           \
    ::kyv::SDF::ObjBlockCache::Give(block, size);                                                 \
  }                                                                                               \
  /* When a constructor throws after a nothrow new: every block is the heap's. */                 \
  static void operator delete(void* block, const std::nothrow_t&) noexcept { ::operator delete(block); } \
  static void operator delete(void*, void*) noexcept {}

}  // namespace SDF
}  // namespace kyv

#pragma once
#include <memory>

#include "Common/Types.h"

namespace kyv {
namespace Common {

// A reader/writer lock that a thread may take again while it holds it, in
// either mode. Each thread keeps its own hold counts for the lock; only its
// first hold and its last release touch the underlying lock. A shared hold is
// never upgraded to an exclusive one (two readers upgrading would deadlock),
// but an exclusive holder may take shared holds, and when its last exclusive
// hold goes while shared ones remain it keeps a shared hold.
class RecursiveSharedMutex {
public:
  // One thread's holds on one lock.
  struct LockCount {
    Int32 m_read_count = 0;
    Int32 m_write_count = 0;
  };

  RecursiveSharedMutex();
  ~RecursiveSharedMutex();
  RecursiveSharedMutex(const RecursiveSharedMutex&) = delete;
  RecursiveSharedMutex& operator=(const RecursiveSharedMutex&) = delete;

  // Exclusive holds. Throws when the thread holds only shared holds.
  void lock();
  // Waits at most `milliseconds`; false, with nothing changed, on time-out.
  bool timed_lock(Int32 milliseconds);
  bool try_lock() { return timed_lock(0); }
  // Throws unless the thread holds the lock exclusively.
  void unlock();

  // Shared holds.
  void lock_shared();
  bool timed_lock_shared(Int32 milliseconds);
  bool try_lock_shared() { return timed_lock_shared(0); }
  // Throws unless the thread holds a shared hold.
  void unlock_shared();

  // The calling thread's counts ({0, 0} when it never used the lock).
  LockCount GetThreadLockCount() const;

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace Common
}  // namespace kyv

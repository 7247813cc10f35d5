#pragma once
#include <atomic>
#include <mutex>

#include "Common/Types.h"

namespace kyv {
namespace Common {

// A lock the owning thread may take again: it re-enters by counting, and only
// its first Lock and last Unlock touch the mutex.
class RecursiveLock {
public:
  RecursiveLock() = default;
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  void Lock();
  // Must be called by the owning thread, once for every Lock.
  void Unlock();

  // Whether the calling thread holds the lock.
  bool IsHeldByCurrentThread() const;
  Int32 GetCount() const { return m_count; }

private:
  // Only the owner writes its own id here, and it clears it before it unlocks
  // the mutex, so no thread can see its own id while another holds the lock.
  Int32 m_count = 0;
  std::atomic<UInt32> m_owner{0};
  std::mutex m_mutex;
};

// Holds one level of a recursive lock while `owns` is set.
class RecursiveLockGuard {
public:
  explicit RecursiveLockGuard(RecursiveLock& lock) : m_lock(&lock), m_owns(true) { lock.Lock(); }
  RecursiveLockGuard(const RecursiveLockGuard&) = delete;
  RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;
  ~RecursiveLockGuard() {
    if (m_owns) m_lock->Unlock();
  }

  // Gives up the level early; the destructor then does nothing.
  void Unlock() {
    if (m_owns) {
      m_owns = false;
      m_lock->Unlock();
    }
  }

private:
  RecursiveLock* m_lock;
  bool m_owns;
};

}  // namespace Common

// Around library-wide state: loading built-in resources, the scripting
// context, the client information.
Common::RecursiveLock& GetGlobalRecursiveLock();
// Around library initialisation and termination.
Common::RecursiveLock& GetInitRecursiveLock();

}  // namespace kyv

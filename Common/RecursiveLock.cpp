/*
 * Builds a re-entrant lock from a plain mutex, an owner id and a count: a thread that finds its
 * own id as owner only counts up, and others wait on the mutex. The two library-wide locks are
 * created on first use.
 */
#include "Common/RecursiveLock.h"

#include "Common/Platform/Platform.h"

namespace kyv {
namespace Common {

void RecursiveLock::Lock() {
  UInt32 self = Platform::GetCurrentThreadId();
  if (m_owner.load(std::memory_order_relaxed) == self) {
    ++m_count;
    return;
  }
  m_mutex.lock();
  m_owner.exchange(self);
  m_count = 1;
}

void RecursiveLock::Unlock() {
  if (--m_count == 0) {
    // Clearing after the unlock could erase the id of the next owner.
    m_owner.exchange(0);
    m_mutex.unlock();
  }
}

bool RecursiveLock::IsHeldByCurrentThread() const {
  return m_owner.load(std::memory_order_relaxed) == Platform::GetCurrentThreadId();
}

}  // namespace Common

// Never destroyed: destructors of other statics may still take them at exit.
Common::RecursiveLock& GetGlobalRecursiveLock() {
  static Common::RecursiveLock* lock = new Common::RecursiveLock();
  return *lock;
}

Common::RecursiveLock& GetInitRecursiveLock() {
  static Common::RecursiveLock* lock = new Common::RecursiveLock();
  return *lock;
}

}  // namespace kyv

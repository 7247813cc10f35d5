/*
 * Adds per-thread hold counts to a boost shared mutex, so that nested holds do not acquire it
 * again and block the thread on itself. The locking calls look up the caller's counts, touch the
 * mutex only when no hold covers the request, and count up once it is theirs. The unlocking calls
 * count down and, at zero, release or downgrade. The counts are seen by their own thread only and
 * need no locking, but a hold must be released by the thread that took it.
 */
#include "Common/RecursiveSharedMutex.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/thread/tss.hpp>

#include "Common/Exception.h"

namespace kyv {
namespace Common {

namespace {

const char kUpgradeMessage[] =
    "Calling PDFDoc.Lock() is not allowed when owning a read lock obtained by calling "
    "PDFDoc.LockRead(). Possible workarounds are to unlock the read lock before calling this "
    "function using PDFDoc.UnlockRead() or obtain a write lock originally using PDFDoc.Lock().";

[[noreturn]] void Fail(const char* condition, Int32 line, const char* function,
                       const char* message) {
  throw Exception(condition, line, __FILE__, function, message, 0);
}

// A relative wait: the threading library measures it on its monotonic clock,
// so a change of the wall clock can neither stretch nor cut it.
boost::posix_time::milliseconds WaitTime(Int32 milliseconds) {
  return boost::posix_time::milliseconds(milliseconds);
}

}  // namespace

struct RecursiveSharedMutex::Impl {
  boost::shared_mutex mutex;
  // Deletes a thread's counts when that thread ends.
  boost::thread_specific_ptr<LockCount> lock_count;

  LockCount& Counts() {
    // Null on the thread's first use. Only the locking calls come through here; the others read
    // the pointer directly and so allocate nothing.
    LockCount* counts = lock_count.get();
    if (!counts) {
      counts = new LockCount();
      lock_count.reset(counts);
    }
    return *counts;
  }
};

RecursiveSharedMutex::RecursiveSharedMutex() : m_impl(new Impl()) {}

RecursiveSharedMutex::~RecursiveSharedMutex() = default;

void RecursiveSharedMutex::lock() {
  LockCount& counts = m_impl->Counts();
  if (counts.m_write_count == 0) {
    // Waiting for exclusive access would also mean waiting for this thread's own shared hold,
    // which it could not release meanwhile. Shared holds taken under an exclusive one never reach
    // this test.
    if (counts.m_read_count != 0)
      Fail("m_lock_count->m_read_count==0", __LINE__, "kyv::Common::RecursiveSharedMutex::lock",
           kUpgradeMessage);
    m_impl->mutex.lock();
  }
  // Counted only after the mutex is held, so an exception above leaves the counts as they were.
  ++counts.m_write_count;
}

bool RecursiveSharedMutex::timed_lock(Int32 milliseconds) {
  LockCount& counts = m_impl->Counts();
  if (counts.m_write_count == 0) {
    if (counts.m_read_count != 0)
      Fail("m_lock_count->m_read_count==0", __LINE__,
           "kyv::Common::RecursiveSharedMutex::timed_lock", kUpgradeMessage);
    // Zero or less makes a single attempt without waiting, which try_lock relies on.
    bool locked = milliseconds <= 0 ? m_impl->mutex.try_lock()
                                    : m_impl->mutex.timed_lock(WaitTime(milliseconds));
    if (!locked) return false;
  }
  ++counts.m_write_count;
  return true;
}

void RecursiveSharedMutex::unlock() {
  LockCount* counts = m_impl->lock_count.get();
  // A thread that never locked has no counts at all, hence the null test.
  if (!(counts && counts->m_write_count))
    Fail("m_lock_count.get() && m_lock_count->m_write_count", __LINE__,
         "kyv::Common::RecursiveSharedMutex::unlock", "This thread does not have an exclusive lock.");
  if (--counts->m_write_count == 0) {
    // Shared holds taken under the exclusive one were only counted, so the mutex knows nothing of
    // them. Downgrading in one step lets no other writer in between and gives the later
    // unlock_shared a real shared hold to release.
    if (counts->m_read_count > 0)
      m_impl->mutex.unlock_and_lock_shared();
    else
      m_impl->mutex.unlock();
  }
}

void RecursiveSharedMutex::lock_shared() {
  LockCount& counts = m_impl->Counts();
  // Under an exclusive hold the mutex is left alone: lock followed by lock_shared gives one read
  // and one write, with the mutex still exclusive.
  if (counts.m_read_count == 0 && counts.m_write_count == 0) m_impl->mutex.lock_shared();
  ++counts.m_read_count;
}

bool RecursiveSharedMutex::timed_lock_shared(Int32 milliseconds) {
  LockCount& counts = m_impl->Counts();
  if (counts.m_read_count == 0 && counts.m_write_count == 0) {
    bool locked = milliseconds <= 0 ? m_impl->mutex.try_lock_shared()
                                    : m_impl->mutex.timed_lock_shared(WaitTime(milliseconds));
    if (!locked) return false;
  }
  ++counts.m_read_count;
  return true;
}

void RecursiveSharedMutex::unlock_shared() {
  LockCount* counts = m_impl->lock_count.get();
  if (!(counts && counts->m_read_count))
    Fail("m_lock_count.get() && m_lock_count->m_read_count", __LINE__,
         "kyv::Common::RecursiveSharedMutex::unlock_shared", "This thread does not have a read lock.");
  // While an exclusive hold remains, the mutex has no shared hold to release; the last unlock then
  // frees it.
  if (--counts->m_read_count == 0 && counts->m_write_count == 0) m_impl->mutex.unlock_shared();
}

RecursiveSharedMutex::LockCount RecursiveSharedMutex::GetThreadLockCount() const {
  LockCount* counts = m_impl->lock_count.get();
  return counts ? *counts : LockCount();
}

}  // namespace Common
}  // namespace kyv

#pragma once
#include <memory>
#include <string>

#include "Common/RefPtr.h"
#include "Filters/BufFilter.h"
#include "Filters/FilterPool.h"

namespace boost {
class mutex;
}

namespace kyv {
namespace Filters {

// Lets several threads read one seekable input filter that is not itself safe
// for sharing. Every reader made with CreateInputIterator is a sibling with its
// own position and buffer; the siblings share a pool of underlying iterators
// and one mutex, held for every access to the pool or an underlying filter.
// Window operations touch only the sibling's own fields and take no lock.
class ThreadSafeFilter : public BufFilter {
public:
  static constexpr UInt32 kBufferSize = 4096;

  // The pool takes `base`; base must be a seekable input filter.
  ThreadSafeFilter(std::unique_ptr<Filter> base, RefPtr<FilterPool> pool);
  ~ThreadSafeFilter() override;

  const char* GetName() const override { return m_name.c_str(); }
  UChar* Begin() override;
  UInt32 Size() override;
  void Consume(UInt64 num_bytes) override;
  void SetStreamLength(UInt64 len) override;
  void Flush() override {}
  bool IsInputFilter() const override { return true; }
  bool CanSeek() const override { return true; }
  void Seek(Int64 offset, SeekOrigin origin) override;
  Int64 Tell() override { return m_pos; }
  std::unique_ptr<Filter> CreateInputIterator() override;
  const UString& GetFilePath() const override;
  Int64 Truncate(Int64 new_size) override;
  bool IsReadWriteMode() const override { return false; }
  UInt32 Process() override;

  // The size of the underlying stream.
  virtual Int64 FileSize();

  FilterPool& GetPool() const { return *m_pool; }

private:
  // A sibling; the caller holds the mutex.
  explicit ThreadSafeFilter(const ThreadSafeFilter& sibling);

  Filter* m_base_filter = nullptr;  // borrowed from the pool
  RefPtr<FilterPool> m_pool;
  std::shared_ptr<boost::mutex> m_mutex;
  Int64 m_pos = 0;
  Int64 m_base_size = 0;
  // Bytes not yet placed in a window that may still be read, once a stream
  // length is set; without one there is no limit.
  bool m_has_limit = false;
  UInt64 m_remaining = 0;
  std::string m_name;
  UInt32 m_buffered = 0;   // valid bytes in the buffer
  UInt32 m_delivered = 0;  // first buffered byte no window has shown yet
};

}  // namespace Filters
}  // namespace kyv

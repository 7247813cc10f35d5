#pragma once
#include <memory>

#include "Common/Types.h"

namespace kyv {
class UString;

namespace Filters {

enum SeekOrigin { e_begin = 0, e_cur = 1, e_end = 2 };

// The byte-stream interface of the library. A filter hands out its data (input)
// or takes data (output) through a window of bytes in memory it controls; the
// caller reads or fills the window in place and commits what it used with
// Consume. Filters form chains: each owns at most one attached filter, its
// source when reading and its sink when writing. Destroying the head of a
// chain destroys the whole chain.
//
// Window protocol:
//  - Size() and Begin() refill (through Process) only when the window is empty;
//    a window that still holds bytes is returned unchanged.
//  - Consume never refills.
//  - For an input filter Size() == 0 means the data is exhausted.
//  - A writer calls Flush before it takes Count as a final size, before it
//    seeks and before it destroys a chain whose bytes must reach the sink.
//
// The order of the virtual operations is part of the interface.
class Filter {
public:
  explicit Filter(std::unique_ptr<Filter> attached = nullptr);
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;
  virtual ~Filter();

  // Makes f (ownership passes) the attached filter; the one attached before is
  // destroyed unless it is f itself.
  virtual void AttachFilter(Filter* f);
  virtual std::unique_ptr<Filter> ReleaseAttachedFilter();
  virtual Filter* GetAttachedFilter();
  // The last filter of the chain; this filter when nothing is attached.
  virtual Filter* GetSourceFilter();

  virtual const char* GetName() const = 0;
  // The name of the filter that decodes what this one produces.
  virtual const char* GetDecodeName() const;

  virtual UChar* Begin() = 0;
  virtual UInt32 Size() = 0;
  virtual void Consume(UInt64 num_bytes) = 0;
  virtual UInt64 Count() const = 0;
  virtual UInt64 SetCount(UInt64 new_count) = 0;
  // From the current position on at most `len` more bytes may be read.
  virtual void SetStreamLength(UInt64 len);
  virtual void Flush() = 0;
  virtual bool IsInputFilter() const = 0;
  virtual bool CanSeek() const;
  virtual void Seek(Int64 offset, SeekOrigin origin);
  virtual Int64 Tell();
  // A new, independent input filter over the same data.
  virtual std::unique_ptr<Filter> CreateInputIterator();
  virtual const UString& GetFilePath() const;
  virtual Int64 Truncate(Int64 new_size);
  virtual UInt64 StreamSize();
  virtual bool IsReadWriteMode() const;
  virtual void SetReadMode(bool reading);
  // The refill step behind Begin and Size, run only when the window is empty.
  // Input: produces the next bytes and returns how many are in the window (0 at
  // the end). Output: passes the buffered bytes on and returns the new room.
  virtual UInt32 Process() = 0;

  // Convenience over AttachFilter(Filter*).
  void AttachFilter(std::unique_ptr<Filter> f) { AttachFilter(f.release()); }

  // `num` when it fits 32 bits; throws "stream out of range" otherwise.
  static UInt32 VerifyMemSized(UInt64 num);

protected:
  Filter* m_attached = nullptr;
};

}  // namespace Filters
}  // namespace kyv

#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Filters {

class Filter;

// Common part of the cursors FilterReader and FilterWriter. A cursor borrows
// its filter's window, works inside it and commits what it used with Consume.
// It never owns the filter. Two cursors must not hold windows on the same
// filter at once.
class FilterRWBase {
public:
  FilterRWBase() = default;
  explicit FilterRWBase(Filter* filter) : m_filter(filter) {}
  FilterRWBase(Filter& filter) : m_filter(&filter) {}
  FilterRWBase(const FilterRWBase&) = delete;
  FilterRWBase& operator=(const FilterRWBase&) = delete;
  // Commits the used part of the window; does not flush.
  ~FilterRWBase();

  // Points the cursor at `filter`; the held window is dropped uncommitted.
  void AttachFilter(Filter* filter);
  Filter* GetFilter() const { return m_filter; }

  // Commits the bytes used in the current window and takes the next one.
  // Returns its length: 0 when the filter has no more bytes (input) or no room
  // (output).
  UInt32 NextWindow();

  // Commits the bytes used so far and drops the window; the next operation
  // takes a fresh one.
  void Commit();

protected:
  Filter* m_filter = nullptr;
  UChar* mp_cur = nullptr;
  UChar* mp_start = nullptr;
  UChar* mp_end = nullptr;
};

}  // namespace Filters
}  // namespace kyv

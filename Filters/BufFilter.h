#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/Filter.h"

namespace kyv {
namespace Filters {

// The buffered base of nearly every filter: a buffer (owned or not) and a
// window [mp_window, mp_window + m_window_len) inside it, refilled through
// Process when it runs empty.
//
// Subclasses supply GetName, Flush and Process (most input filters give Flush
// an empty body). A subclass that manages its own memory (mapped chunks,
// external or reference-counted buffers) may point the buffer fields at it.
class BufFilter : public Filter {
public:
  // No buffer at all; for filters that set the buffer fields themselves.
  explicit BufFilter(bool is_input);
  // Takes ownership of `attached`; uses `buffer` when given (not owned), else
  // allocates `buffer_size` bytes. An input filter starts with the empty window
  // at the buffer's end, an output filter with the whole buffer as its window.
  BufFilter(std::unique_ptr<Filter> attached, UInt32 buffer_size, bool is_input,
            UChar* buffer = nullptr);
  ~BufFilter() override;

  UChar* Begin() override;
  UInt32 Size() override;
  // Moves the window and the count; no check against the window length.
  void Consume(UInt64 num_bytes) override;
  UInt64 Count() const override;
  UInt64 SetCount(UInt64 new_count) override;
  bool IsInputFilter() const override;

  // Count 0; an input filter gets the empty window at the buffer's end (the
  // next Begin/Size refills), an output filter the whole buffer.
  virtual void ResetWindow();

protected:
  // Frees the buffer when owned and clears the buffer fields.
  void FreeBuffer();
  // Allocates an owned buffer of `size` bytes (freeing the old one if owned);
  // the window becomes empty (input) or the whole buffer (output).
  void AllocateBuffer(UInt32 size);

  bool m_is_input;
  bool m_owns_buffer = false;
  UChar* mp_buf_begin = nullptr;
  UChar* mp_buf_end = nullptr;
  UInt32 m_buf_size = 0;
  UChar* mp_window = nullptr;
  UInt32 m_window_len = 0;
  UInt64 m_count = 0;
};

}  // namespace Filters
}  // namespace kyv

#pragma once
#include <memory>

#include "Common/Types.h"
#include "Filters/CursorDecodeFilter.h"

namespace kyv {
namespace Filters {

// Decodes ASCII base-85 data ("ASCII85Decode", "A85"). Never throws on bad
// data: a missing "~>" or a damaged group ends the data after the bytes
// decoded so far.
class ASCII85Decode : public CursorDecodeFilter {
public:
  ASCII85Decode(std::unique_ptr<Filter> source, UInt32 buffer_size);

  const char* GetName() const override;
  // A fresh decoder over a new iterator of the source, positioned where the
  // source stands now.
  std::unique_ptr<Filter> CreateInputIterator() override;
  UInt32 Process() override;

private:
  // Decodes the next group; false when the data ended instead.
  bool DecodeGroup();
  // The next character that is not white space; -1 at the end of the source.
  Int32 NextChar();
  // After "~" or the end of the source: consumes the ">" that should follow.
  void EndOfData();

  Int32 m_pos = 0;        // next byte of the group to deliver
  Int32 m_group_len = 0;  // bytes the group yields
  Int32 m_chars[5] = {};
  Int32 m_bytes[4] = {};
};

}  // namespace Filters
}  // namespace kyv

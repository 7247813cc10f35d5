#pragma once
#include "Common/Types.h"

namespace kyv {
namespace Filters {
class FilterReader;
namespace zip {

// The end of central directory record, searched from the end of the file.
struct EndOfCentralDirectory {
  // Finds and reads the record; throws when the file has none.
  void read(FilterReader& reader, UInt64 file_size);

  UInt64 m_position = 0;
  UInt16 m_number_of_this_disk = 0;
  UInt16 m_number_of_the_disks = 0;
  UInt16 m_entries_on_this_disk = 0;
  UInt16 m_total_entries = 0;
  UInt32 m_central_directory_size = 0;
  UInt32 m_central_directory_offset = 0;
  UInt16 m_comment_length = 0;
};

struct Zip64EndOfCentralDirectoryLocator {
  // Reads the locator that directly precedes the end record when there is one
  // there, else searches backwards from the end of the file.
  void read(FilterReader& reader, UInt64 file_size, UInt64 end_record_pos);

  UInt32 m_number_of_the_disk = 0;
  UInt64 m_record_offset = 0;
  UInt32 m_total_number_disks = 0;
};

struct Zip64EndOfCentralDirectoryRecord {
  void read(FilterReader& reader, UInt64 offset);

  UInt16 m_version_needed_to_extract = 0;
  UInt32 m_number_of_this_disk = 0;
  UInt64 m_entries_on_this_disk = 0;
  UInt64 m_total_entries = 0;
  UInt64 m_central_directory_size = 0;
  UInt64 m_central_directory_offset = 0;
};

namespace zip_impl {
// Position of the last occurrence of `pattern` before `end`, searched in
// chunks going backwards; -1 when there is none.
Int64 RFindInFilter(FilterReader& reader, Int64 end, const UChar* pattern, UInt32 len);
// Little-endian reads; false when the data ended first.
bool ReadLE(FilterReader& reader, UInt16& v);
bool ReadLE(FilterReader& reader, UInt32& v);
bool ReadLE(FilterReader& reader, UInt64& v);
// Moves the reader's filter to `pos` (the held window is committed).
void SeekReader(FilterReader& reader, UInt64 pos);
}  // namespace zip_impl

}  // namespace zip
}  // namespace Filters
}  // namespace kyv

/*
 * Locates and decodes the records at the tail of a ZIP archive that lead to its central directory.
 * Each read method seeks to a signature, steps over its four bytes and pulls little-endian fields
 * in file order, then rejects archives split over several disks. The end record comes first, since
 * its position tells the locator where to look, and the locator holds the offset of the Zip64
 * record. All of them move the one reader they are given, so its position afterwards is wherever
 * the last read ended.
 */
#include "ZIP/ZipRecords.h"

#include <cstring>
#include <vector>

#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {
namespace zip {

namespace zip_impl {

// Bytes are assembled by hand, so the result doesn't depend on the host's byte order; on a short
// read `v` keeps its old value.
bool ReadLE(FilterReader& reader, UInt16& v) {
  UChar b[2];
  if (reader.Read(b, 2) != 2) return false;
  v = static_cast<UInt16>(b[0] | (b[1] << 8));
  return true;
}

bool ReadLE(FilterReader& reader, UInt32& v) {
  UChar b[4];
  if (reader.Read(b, 4) != 4) return false;
  // Each byte is widened first: shifting a promoted byte of 0x80 or more left by 24 would overflow
  // signed int.
  v = static_cast<UInt32>(b[0]) | (static_cast<UInt32>(b[1]) << 8) |
      (static_cast<UInt32>(b[2]) << 16) | (static_cast<UInt32>(b[3]) << 24);
  return true;
}

bool ReadLE(FilterReader& reader, UInt64& v) {
  // The low half is stored first; both go to locals so that a failure in the second leaves `v`
  // untouched.
  UInt32 lo, hi;
  if (!ReadLE(reader, lo) || !ReadLE(reader, hi)) return false;
  v = (static_cast<UInt64>(hi) << 32) | lo;
  return true;
}

void SeekReader(FilterReader& reader, UInt64 pos) {
  reader.Commit();
  reader.GetFilter()->Seek(static_cast<Int64>(pos), e_begin);
}

// Needs `len` readable bytes from `end` onwards, because a short read fails the assertion below.
// With end 2500 and len 4 the chunks read are 1476 to 2504, 452 to 1480 and 0 to 456.
Int64 RFindInFilter(FilterReader& reader, Int64 end, const UChar* pattern, UInt32 len) {
  constexpr Int64 kChunk = 1024;
  std::vector<UChar> temp;
  while (end > 0) {
    Int64 start = end > kChunk ? end - kChunk : 0;
    // The chunk reaches `len` bytes past its end so a pattern across the
    // border is seen; the caller's end bounds where a match may start.
    Int64 stop = end + len;
    SeekReader(reader, static_cast<UInt64>(start));
    temp.resize(static_cast<size_t>(stop - start));
    UInt32 actually_read = reader.Read(temp.data(), static_cast<UInt32>(temp.size()));
    KYV_FILTER_ASSERT(actually_read == temp.size(), "kyv::Filters::zip::zip_impl::RFindInFilter",
                      "Error reading Package file");
    for (Int64 i = static_cast<Int64>(temp.size()) - len; i >= 0; --i) {
      // The first candidate is `end` itself, which lies outside the range or was already tested
      // with the previous chunk.
      if (start + i >= end) continue;
      if (std::memcmp(temp.data() + i, pattern, len) == 0) return start + i;
    }
    end = start;
  }
  return -1;
}

}  // namespace zip_impl

using namespace zip_impl;

namespace {
constexpr const char* kEocdRead = "kyv::Filters::zip::EndOfCentralDirectory::read";
constexpr const char* kLocRead = "kyv::Filters::zip::Zip64EndOfCentralDirectoryLocator::read";
constexpr const char* kRecRead = "kyv::Filters::zip::Zip64EndOfCentralDirectoryRecord::read";
constexpr UChar kEocdSig[4] = {0x50, 0x4B, 0x05, 0x06};
constexpr UChar kLocSig[4] = {0x50, 0x4B, 0x06, 0x07};

bool SignatureAt(FilterReader& reader, UInt64 pos, const UChar* sig) {
  SeekReader(reader, pos);
  UChar b[4];
  return reader.Read(b, 4) == 4 && std::memcmp(b, sig, 4) == 0;
}
}  // namespace

void EndOfCentralDirectory::read(FilterReader& reader, UInt64 file_size) {
  Int64 fileSize = static_cast<Int64>(file_size);
  KYV_FILTER_ASSERT(fileSize > 0, kEocdRead, "File is not valid Package file");
  Int64 found = -1;
  // Tries each offset from the last four bytes back to 1024 before the end, nearest the end first,
  // so the last signature wins. Small files stop at offset 0.
  for (Int64 back = 4; back <= 1024 && fileSize - back >= 0; ++back) {
    if (SignatureAt(reader, static_cast<UInt64>(fileSize - back), kEocdSig)) {
      found = fileSize - back;
      break;
    }
  }
  // Takes over exactly where the loop stopped, with matches starting below fileSize - 1024, so the
  // 1024 bytes after that bound cover the search's overlap.
  if (found < 0 && fileSize > 1024) {
    found = RFindInFilter(reader, fileSize - 1024, kEocdSig, 4);
  }
  // A record at the very start counts as none: an archive has at least one
  // entry before it.
  Int64 pos = found <= 0 ? -fileSize : found;
  // Not found is encoded as -fileSize, which makes this sum zero.
  KYV_FILTER_ASSERT((pos + fileSize) != 0, kEocdRead, "File is not valid Package file");
  SeekReader(reader, static_cast<UInt64>(pos) + 4);
  bool ok = ReadLE(reader, m_number_of_this_disk) && ReadLE(reader, m_number_of_the_disks) &&
            ReadLE(reader, m_entries_on_this_disk) && ReadLE(reader, m_total_entries) &&
            ReadLE(reader, m_central_directory_size) &&
            ReadLE(reader, m_central_directory_offset) && ReadLE(reader, m_comment_length);
  KYV_FILTER_ASSERT(ok, kEocdRead, "File is not valid Package file");
  // This is the offset of the signature, the same form the locator's read takes as end_record_pos.
  m_position = static_cast<UInt64>(pos);
  // 0xFFFF marks a value moved to the Zip64 records, so it can't be judged here; those records
  // check their own disk numbers.
  if (m_number_of_this_disk != 0xFFFF && m_number_of_the_disks != 0xFFFF) {
    KYV_FILTER_ASSERT(m_number_of_this_disk == 0, kEocdRead,
                      "File is not valid: ZIP cannot be split into disks");
    KYV_FILTER_ASSERT(m_number_of_the_disks == 1 || m_number_of_the_disks == 0, kEocdRead,
                      "File is not valid: ZIP cannot be split into disks");
  }
}

void Zip64EndOfCentralDirectoryLocator::read(FilterReader& reader, UInt64 file_size,
                                             UInt64 end_record_pos) {
  Int64 fileSize = static_cast<Int64>(file_size);
  Int64 pos = -fileSize;
  // The locator is 20 bytes long: signature 4, disk 4, offset 8, disk count 4. The size test also
  // keeps the unsigned subtraction from wrapping.
  if (end_record_pos >= 20 && SignatureAt(reader, end_record_pos - 20, kLocSig)) {
    pos = static_cast<Int64>(end_record_pos - 20);
  } else {
    // Steps back one byte at a time, possibly through the whole file; unlike the end record, a
    // match at offset 0 is accepted.
    for (Int64 p = fileSize - 4; p >= 0; --p) {
      if (SignatureAt(reader, static_cast<UInt64>(p), kLocSig)) {
        pos = p;
        break;
      }
    }
  }
  KYV_FILTER_ASSERT((pos + fileSize) != 0, kLocRead, "File is not valid Package file");
  SeekReader(reader, static_cast<UInt64>(pos) + 4);
  bool ok = ReadLE(reader, m_number_of_the_disk) && ReadLE(reader, m_record_offset) &&
            ReadLE(reader, m_total_number_disks);
  KYV_FILTER_ASSERT(ok, kLocRead, "File is not valid Package file");
  KYV_FILTER_ASSERT(m_number_of_the_disk == 0, kLocRead,
                    "File is not valid: ZIP file cannot be split into disks");
  KYV_FILTER_ASSERT(m_total_number_disks == 0 || m_total_number_disks == 1, kLocRead,
                    "File is not valid: ZIP cannot be splited into disks");
}

void Zip64EndOfCentralDirectoryRecord::read(FilterReader& reader, UInt64 offset) {
  // The record's size, maker version and directory disk go to locals only to advance the reader;
  // dropping one would shift every later field.
  SeekReader(reader, offset + 4);
  UInt64 record_size;
  UInt16 made_by;
  UInt32 cd_disk;
  bool ok = ReadLE(reader, record_size) && ReadLE(reader, made_by) &&
            ReadLE(reader, m_version_needed_to_extract) && ReadLE(reader, m_number_of_this_disk) &&
            ReadLE(reader, cd_disk) && ReadLE(reader, m_entries_on_this_disk) &&
            ReadLE(reader, m_total_entries) && ReadLE(reader, m_central_directory_size) &&
            ReadLE(reader, m_central_directory_offset);
  KYV_FILTER_ASSERT(ok, kRecRead, "File is not valid Package file");
  // The match is exact, so a higher version is refused just as a lower one is.
  KYV_FILTER_ASSERT(m_version_needed_to_extract == 45, kRecRead,
                    "File is not valid: ZIP version is incorrect");
  KYV_FILTER_ASSERT(m_number_of_this_disk == 0, kRecRead,
                    "File is not valid: ZIP cannot be splited into disks");
}

}  // namespace zip
}  // namespace Filters
}  // namespace kyv

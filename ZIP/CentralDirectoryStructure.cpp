/*
 * Reads one central directory entry of a zip package from a reader: the fixed fields, then the
 * file name, extra field and comment whose lengths those fields give. The constructor leaves the
 * reader just behind the entry and throws if the data ends early.
 */
#include "ZIP/CentralDirectoryStructure.h"

#include <algorithm>

#include "Filters/FilterReader.h"
#include "Filters/detail/Throw.h"
#include "ZIP/ZipRecords.h"

namespace kyv {
namespace Filters {
namespace zip {

using zip_impl::ReadLE;

namespace {
constexpr const char* kCtor =
    "kyv::Filters::zip::CentralDirectoryStructure::CentralDirectoryStructure";
constexpr UInt32 kAllOnes = 0xFFFFFFFFu;
}  // namespace

CentralDirectoryStructure::CentralDirectoryStructure(FilterReader& reader) {
  UInt32 signature, date_time, crc, csize, usize, external, offset;
  // The reads follow the order of the record, and the first failure ends the chain.
  bool ok = ReadLE(reader, signature) && ReadLE(reader, m_version_made_by) &&
            ReadLE(reader, m_version_needed) && ReadLE(reader, m_flags) &&
            ReadLE(reader, m_compression_method) && ReadLE(reader, date_time) &&
            ReadLE(reader, crc) && ReadLE(reader, csize) && ReadLE(reader, usize) &&
            ReadLE(reader, m_file_name_length) && ReadLE(reader, m_extra_field_length) &&
            ReadLE(reader, m_file_comment_length) && ReadLE(reader, m_disk_number_start) &&
            ReadLE(reader, m_internal_attributes) && ReadLE(reader, external) &&
            ReadLE(reader, offset);
  KYV_FILTER_ASSERT(ok, kCtor, "Unable to process the zip package.");
  m_crc32 = crc;
  // The 32-bit originals stay in their locals, since the extra field is interpreted by them after
  // the members may have changed.
  m_compressed_size = csize;
  m_uncompressed_size = usize;
  m_local_header_offset = offset;

  m_file_name.resize(m_file_name_length);
  UInt32 count = reader.Read(m_file_name.data(), m_file_name_length);
  KYV_FILTER_ASSERT(m_file_name_length == count, kCtor, "Unable to process the zip package.");

  UInt32 extra_left = m_extra_field_length;
  if (extra_left >= 5) {
    UInt16 id, block_size;
    ok = ReadLE(reader, id) && ReadLE(reader, block_size);
    KYV_FILTER_ASSERT(ok, kCtor, "Unable to process the zip package.");
    extra_left -= 4;
    if (id == 1) {
      // Only the fields whose 32-bit value is all ones are present, in this order.
      UInt64* targets[3] = {usize == kAllOnes ? &m_uncompressed_size : nullptr,
                            csize == kAllOnes ? &m_compressed_size : nullptr,
                            offset == kAllOnes ? &m_local_header_offset : nullptr};
      // If the uncompressed size and the offset are all ones but the compressed size is not, the
      // first 8 bytes go to the size and the next 8 to the offset.
      for (UInt64* target : targets) {
        if (!target || extra_left < 8) continue;
        KYV_FILTER_ASSERT(ReadLE(reader, *target), kCtor, "Unable to process the zip package.");
        extra_left -= 8;
      }
    }
  }
  UChar skip[1024];
  // The rest must be consumed for the comment to be read from its right place: 2500 bytes go as
  // 1024, 1024 and 452. A read of 0 throws, as the loop would otherwise never end.
  while (extra_left > 0) {
    UInt32 read = reader.Read(skip, std::min<UInt32>(extra_left, sizeof(skip)));
    KYV_FILTER_ASSERT(read > 0, kCtor, "Unable to read zip file");
    extra_left -= read;
  }

  m_file_comment.resize(m_file_comment_length);
  count = reader.Read(m_file_comment.data(), m_file_comment_length);
  KYV_FILTER_ASSERT(m_file_comment_length == count, kCtor, "Unable to process the zip package.");
}

void CentralDirectoryStructure::setComment(const std::string& comment) {
  m_file_comment = comment;
  m_file_comment_length = static_cast<UInt16>(comment.size());
}

}  // namespace zip
}  // namespace Filters
}  // namespace kyv

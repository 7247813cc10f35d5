#include "ZIP/LocalFileHeader.h"

#include "Filters/FilterReader.h"
#include "Filters/detail/Throw.h"
#include "ZIP/ZipRecords.h"

namespace kyv {
namespace Filters {
namespace zip {

using zip_impl::ReadLE;

namespace {
constexpr const char* kCtor = "kyv::Filters::zip::LocalFileHeader::LocalFileHeader";
}

LocalFileHeader::LocalFileHeader(FilterReader& reader) {
  UInt32 signature, crc, csize, usize;
  bool ok = ReadLE(reader, signature) && ReadLE(reader, m_version_needed) &&
            ReadLE(reader, m_flags) && ReadLE(reader, m_compression_method) &&
            ReadLE(reader, m_last_mod_time) && ReadLE(reader, m_last_mod_date) &&
            ReadLE(reader, crc) && ReadLE(reader, csize) && ReadLE(reader, usize) &&
            ReadLE(reader, m_file_name_length) && ReadLE(reader, m_extra_field_length);
  KYV_FILTER_ASSERT(ok, kCtor, "Unable to process the zip package.");
  m_crc32 = crc;
  m_compressed_size = csize;
  m_uncompressed_size = usize;
  m_file_name.resize(m_file_name_length);
  UInt32 count = reader.Read(m_file_name.data(), m_file_name_length);
  KYV_FILTER_ASSERT(m_file_name_length == count, kCtor, "Unable to process the zip package.");
  m_extra_field.resize(m_extra_field_length);
  count = reader.Read(m_extra_field.data(), m_extra_field_length);
  KYV_FILTER_ASSERT(m_extra_field_length == count, kCtor, "Unable to process the zip package.");
  // The version needed is not checked: some Unix tools write the version made
  // by there (788 is Unix, 2.0), and every office program reads such entries.
  // Whether an entry can be read is decided by its method and flags.
}

void LocalFileHeader::setExtraField(const std::vector<UInt8>& extra) {
  m_extra_field = extra;
  m_extra_field_length = static_cast<UInt16>(extra.size());
}

UInt64 LocalFileHeader::getLocalHeaderOffset() const {
  KYV_FILTER_THROW("kyv::Filters::zip::LocalFileHeader::getLocalHeaderOffset", "false",
                   "No Local Header Offset");
}

bool LocalFileHeader::IsDirectory() const {
  KYV_FILTER_ASSERT(m_file_name.size() != 0, "kyv::Filters::zip::LocalFileHeader::IsDirectory",
                    "PackagePart name is empty");
  return m_file_name.back() == '/';
}

void LocalFileHeader::setFileName(const std::string& name) {
  m_file_name = name;
  m_file_name_length = static_cast<UInt16>(name.size());
}

}  // namespace zip
}  // namespace Filters
}  // namespace kyv

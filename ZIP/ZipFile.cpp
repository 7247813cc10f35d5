#include "ZIP/ZipFile.h"

#include <libdeflate.h>

#include <algorithm>
#include <memory>

#include "Filters/FlateDecode.h"
#include "Filters/detail/Throw.h"
#include "ZIP/CentralDirectoryStructure.h"
#include "ZIP/LocalFileHeader.h"

namespace kyv {
namespace Filters {
namespace zip {

namespace {
constexpr UInt32 kCentralRecordSize = 46;
constexpr UInt32 kLocalHeaderSize = 30;
constexpr UInt16 kFlagEncrypted = 0x0001;
}  // namespace

ZipFile::ZipFile(std::unique_ptr<Filter> source) : m_source(std::move(source)) {
  m_reader.AttachFilter(m_source.get());
  ReadCentralDirectory();
}

ZipFile::~ZipFile() { m_reader.AttachFilter(nullptr); }

std::string ZipFile::NormaliseName(const char* name, bool lookup) {
  return NormaliseName(std::string(name), lookup);
}

std::string ZipFile::NormaliseName(std::string out, bool lookup) {
  if (lookup && !out.empty() && out[0] == '/') out.erase(0, 1);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string ZipFile::FoldName(std::string name, bool lookup) {
  std::string out = NormaliseName(std::move(name), lookup);
  // ASCII only: the C library's tolower would fold bytes of UTF-8 sequences
  // in some locales.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void ZipFile::ReadCentralDirectory() {
  UInt64 file_size = m_reader.TotalFilterSize();
  m_end.read(m_reader, file_size);

  UInt64 entry_count = m_end.m_total_entries;
  UInt64 directory_offset = m_end.m_central_directory_offset;
  // Writers put all ones in whichever field overflowed (python leaves a real
  // offset beside 0xFFFF entries), so any such field sends us to the Zip64
  // record when its locator is there.
  bool at_max = m_end.m_total_entries == 0xFFFF || m_end.m_entries_on_this_disk == 0xFFFF ||
                m_end.m_central_directory_size == 0xFFFFFFFFu ||
                m_end.m_central_directory_offset == 0xFFFFFFFFu;
  bool locator_precedes = false;
  if (at_max && m_end.m_position >= 20) {
    zip_impl::SeekReader(m_reader, m_end.m_position - 20);
    UInt32 sig = 0;
    locator_precedes = zip_impl::ReadLE(m_reader, sig) && sig == 0x07064B50u;
  }
  if (m_end.m_central_directory_offset == 0xFFFFFFFFu || locator_precedes) {
    m_locator.read(m_reader, file_size, m_end.m_position);
    m_end64.read(m_reader, m_locator.m_record_offset);
    entry_count = m_end64.m_entries_on_this_disk;
    directory_offset = m_end64.m_central_directory_offset;
    m_is_zip64 = true;
  }

  KYV_ASSERT(directory_offset <= file_size, "File is not valid Package file");
  // The count comes from the file: reserve no more than the directory's
  // bytes can hold.
  UInt64 room = (file_size - directory_offset) / kCentralRecordSize;
  m_entries.reserve(static_cast<size_t>(std::min(entry_count, room)));

  zip_impl::SeekReader(m_reader, directory_offset);
  for (UInt64 i = 0; i < entry_count; ++i) {
    auto record = std::make_unique<CentralDirectoryStructure>(m_reader);
    std::string name = record->getFileName();
    if (!name.empty() && name.back() == '/') continue;
    FileEntry* entry = record.get();
    m_entries.push_back(std::move(record));
    m_entry_list.push_back(entry);
    // The whole name, zero bytes included: cut at a zero it would answer
    // look-ups meant for other names.
    m_index.emplace(NormaliseName(name, false), entry);
    // In directory order, so the first entry of a folded name answers.
    m_folded_index.emplace(FoldName(name, false), entry);
  }
}

FileEntry* ZipFile::FindEntry(const char* name) {
  if (!name) return nullptr;
  auto it = m_index.find(NormaliseName(name, true));
  return it == m_index.end() ? nullptr : it->second;
}

FileEntry* ZipFile::FindEntryIgnoringCase(const char* name) {
  if (!name) return nullptr;
  auto it = m_folded_index.find(FoldName(name, true));
  return it == m_folded_index.end() ? nullptr : it->second;
}

std::unique_ptr<Filter> ZipFile::OpenEntry(const char* name) {
  FileEntry* entry = FindEntry(name);
  return entry ? GetEntryStream(*entry) : nullptr;
}

std::unique_ptr<Filter> ZipFile::GetEntryStream(const FileEntry& entry) {
  UInt64 header_offset = entry.getLocalHeaderOffset();
  zip_impl::SeekReader(m_reader, header_offset);
  LocalFileHeader local(m_reader);
  m_reader.Commit();
  // Handing out ciphertext as if it were the entry would be silent corruption.
  KYV_FILTER_ASSERT((local.getFlags() & kFlagEncrypted) == 0,
                    "kyv::Filters::zip::ZipFile::GetEntryStream",
                    "Encrypted entries are not supported");
  UInt64 data_offset = header_offset + kLocalHeaderSize + local.getFileNameLength() +
                       local.getExtraFieldLength();
  std::unique_ptr<Filter> it = m_source->CreateInputIterator();
  it->Seek(static_cast<Int64>(data_offset), e_begin);
  it->SetStreamLength(entry.getCompressedSize());
  switch (local.getCompressionMethod()) {
    case 0:
      return it;
    case 8:
      return std::make_unique<FlateDecode>(std::move(it), 4096, true);
    default:
      KYV_FILTER_THROW("kyv::Filters::zip::ZipFile::GetEntryStream", "false",
                       "Unsupported compression format");
  }
}

bool ZipFile::ReadWholeEntry(const FileEntry& entry, UInt8* out, UInt64 size) {
  const UInt64 stored = entry.getCompressedSize();
  const UInt64 header_offset = entry.getLocalHeaderOffset();
  const UInt64 file_size = m_reader.TotalFilterSize();
  if (size == 0 || size > 0xFFFFFFF0u || header_offset >= file_size || stored > file_size || stored > 0xFFFFFFF0u) {
    return false;
  }
  zip_impl::SeekReader(m_reader, header_offset);
  LocalFileHeader local(m_reader);
  m_reader.Commit();
  const UInt16 method = local.getCompressionMethod();
  if ((local.getFlags() & kFlagEncrypted) != 0 || (method != 0 && method != 8)) return false;
  if (method == 0 && stored != size) return false;
  const UInt64 data_offset = header_offset + kLocalHeaderSize + local.getFileNameLength() +
                             local.getExtraFieldLength();
  if (data_offset > file_size || stored > file_size - data_offset) return false;
  std::unique_ptr<Filter> it = m_source->CreateInputIterator();
  it->Seek(static_cast<Int64>(data_offset), e_begin);
  FilterReader reader(it.get());
  if (method == 0) {
    if (reader.Read(out, static_cast<UInt32>(size)) != size) return false;
  } else {
    std::unique_ptr<UInt8[]> packed(new UInt8[stored ? stored : 1]);
    if (reader.Read(packed.get(), static_cast<UInt32>(stored)) != stored) return false;
    struct Release {
      void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
    };
    // One per thread: making one costs more than inflating a small part.
    thread_local std::unique_ptr<libdeflate_decompressor, Release> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor) return false;
    size_t written = 0;
    if (libdeflate_deflate_decompress(decompressor.get(), packed.get(), static_cast<size_t>(stored), out,
                                      static_cast<size_t>(size), &written) != LIBDEFLATE_SUCCESS ||
        written != size) {
      return false;
    }
  }
  // Data that decodes but does not match its checksum is left to the
  // stream, which gives what it always gave.
  return libdeflate_crc32(0, out, static_cast<size_t>(size)) == entry.getCrc32();
}

}  // namespace zip
}  // namespace Filters
}  // namespace kyv

/*
 * Streams entries into a seekable sink as a ZIP archive, with zlib doing the compression and the
 * CRC-32. Bytes written into the filter gather in a window, which Process stores or deflates into
 * the sink. AddEntry closes the previous entry and writes a provisional local header; FinishEntry
 * drains deflate and goes back to fill in checksum and sizes. Finish turns the collected records
 * into the central directory. The writer and deflate share one sink, so the writer is committed or
 * flushed before deflate takes over or the position is read.
 */
#include "ZIP/ZIPEncode.h"

#include <zlib.h>

#include <cstring>

#include "Filters/FlateEncode.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {
namespace zipencode {

namespace {
constexpr const char* kProcessName = "kyv::Filters::zipencode::ZIPEncode::Process";
constexpr const char* kFlateFinishName = "kyv::Filters::zipencode::ZIPEncode::FlateFinish";
constexpr UInt32 kBufferSize = 1024;
// Values equal to this are refused as well, hence the >= tests: all ones in a 32-bit ZIP field
// means that the real value is in a Zip64 record.
constexpr UInt64 kMax32 = 0xFFFFFFFFu;
}  // namespace

// The live flag is true from a successful deflateInit2 until deflateEnd, so the destructor can
// free the zlib state of an entry left open without ending it twice.
struct ZIPEncode::ZState {
  z_stream strm;
  bool live = false;
};

ZIPEncode::ZIPEncode(std::unique_ptr<Filter> sink)
    : BufFilter(std::move(sink), kBufferSize, false),
      m_level(GetDefaultCompression()),
      m_z(std::make_unique<ZState>()) {
  m_writer.AttachFilter(m_attached);
}

// The writer lets go of the sink before the sink can be destroyed, and a borrowed sink is released
// so that the base class does not delete it. No directory is written here; that takes a call to
// Finish.
ZIPEncode::~ZIPEncode() {
  m_writer.AttachFilter(nullptr);
  if (m_z->live) deflateEnd(&m_z->strm);
  if (!m_owns_sink) ReleaseAttachedFilter().release();
}

void ZIPEncode::AttachFilter(Filter* f) {
  m_writer.AttachFilter(nullptr);
  if (!m_owns_sink) ReleaseAttachedFilter().release();
  BufFilter::AttachFilter(f);
  m_owns_sink = true;
  m_writer.AttachFilter(m_attached);
}

void ZIPEncode::AttachNonOwnedFilter(Filter* f) {
  AttachFilter(f);
  // Must follow AttachFilter, which reads the flag to treat the old sink correctly and then sets
  // it to true.
  m_owns_sink = false;
}

void ZIPEncode::SetMethod(int method) {
  if (method != 0 && method != 8)
    KYV_FILTER_THROW("kyv::Filters::zipencode::ZIPEncode::SetMethod", "false",
                     "The compression method is not supported");
  // AddEntry copies this into m_entry_method, so a change made while an entry is open does not
  // switch its encoding halfway.
  m_method = method;
}

// The run of fields from "version needed" to "extra field length" that the
// local header and the central directory record share.
void ZIPEncode::WriteSharedFields(const CentralDirEntry& e) {
  // These fields take 26 bytes. The signature brings a local header to 30, and the 20 other bytes
  // written in Finish bring a directory record to 46; the size sums in FinishEntry and Finish
  // depend on both.
  m_writer.WriteUInt16LE(e.getVersionNeeded());
  m_writer.WriteUInt16LE(e.getFlags());
  m_writer.WriteUInt16LE(e.getCompressionMethod());
  m_writer.WriteUInt16LE(e.getLastModTime());
  m_writer.WriteUInt16LE(e.getLastModDate());
  m_writer.WriteUInt32LE(e.getCrc32());
  m_writer.WriteUInt32LE(e.getCompressedSize());
  m_writer.WriteUInt32LE(e.getUncompressedSize());
  m_writer.WriteUInt16LE(e.getFileNameLength());
  m_writer.WriteUInt16LE(e.getExtraFieldLength());
}

void ZIPEncode::WriteNameAndExtra(const CentralDirEntry& e) {
  std::string name = e.getFileName();
  m_writer.WriteBuffer(name.data(), static_cast<UInt32>(name.size()));
  std::vector<UInt8> extra = e.getExtraField();
  m_writer.WriteBuffer(extra.data(), static_cast<UInt32>(extra.size()));
}

void ZIPEncode::WriteLocalHeader(const CentralDirEntry& e) {
  m_writer.WriteUInt32LE(0x04034B50u);
  WriteSharedFields(e);
  WriteNameAndExtra(e);
}

void ZIPEncode::AddEntry(const ZipLocalEntry& entry) {
  FinishEntry();
  m_entries.emplace_back(entry);
  CentralDirEntry& record = m_entries.back();
  // Tell must count what the writer has already produced, or the offset would not be that of this
  // entry's signature.
  m_writer.Commit();
  Int64 offset = m_attached->Tell();
  // Offsets are 32-bit in the records; past them the archive would point
  // at the wrong bytes.
  if (static_cast<UInt64>(offset) >= kMax32) {
    // Without this, a later Finish would list an entry whose header was never written.
    m_entries.pop_back();
    KYV_FILTER_THROW("kyv::Filters::zipencode::ZIPEncode::AddEntry", "offset < 0xFFFFFFFF",
                     "The archive is too large for ZIP without Zip64 entries");
  }
  record.setLocalHeaderOffset(static_cast<UInt32>(offset));
  record.setCompressionMethod(static_cast<UInt16>(m_method));
  // CRC and sizes are provisional, but the header's length is final: FinishEntry overwrites it in
  // place, with the data right behind it.
  WriteLocalHeader(record);
  m_writer.Flush();

  ResetWindow();
  m_entry_method = m_method;
  if (m_entry_method == 8) {
    std::memset(&m_z->strm, 0, sizeof(m_z->strm));
    // A negative level selects zlib's default and one above 9 is lowered, so 12 becomes 9.
    int level = m_level < 0 ? Z_DEFAULT_COMPRESSION : (m_level > 9 ? 9 : m_level);
    // Negative window bits make zlib emit raw deflate data without its own header and trailer,
    // which is the form ZIP entries hold.
    if (deflateInit2(&m_z->strm, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      KYV_FILTER_THROW("kyv::Filters::zipencode::ZIPEncode::AddEntry", "result == Z_OK",
                       "Bad Allocation");
    m_z->live = true;
  }
  m_crc = static_cast<UInt32>(crc32(0L, Z_NULL, 0));
  // Set last, so that after a throw above Process and FinishEntry do not see an open entry.
  m_entry_open = true;
}

UInt32 ZIPEncode::SinkRoom(const char* function) {
  KYV_FILTER_ASSERT(!m_attached->IsInputFilter(), function,
                    "The attached filter is not an output filter");
  UInt32 avail_out = m_attached->Size();
  KYV_FILTER_ASSERT(avail_out != 0, function, "The attached stream is corrupt");
  return avail_out;
}

UInt32 ZIPEncode::Process() {
  if (!m_entry_open) return 0;
  UInt32 pending = static_cast<UInt32>(mp_window - mp_buf_begin);
  if (pending != 0) {
    if (m_entry_method == 8) {
      m_writer.Commit();
      z_stream& z = m_z->strm;
      z.next_in = mp_buf_begin;
      z.avail_in = pending;
      // Ends when the input is used up, not when all output is out: zlib may hold compressed bytes
      // back until FlateFinish.
      while (z.avail_in != 0) {
        UInt32 room = SinkRoom(kProcessName);
        z.next_out = m_attached->Begin();
        z.avail_out = room;
        if (deflate(&z, Z_NO_FLUSH) != Z_OK)
          KYV_FILTER_THROW(kProcessName, "false", "Error encoding a Flate stream");
        // Only the part deflate filled is consumed: with room for 4096 bytes and 4000 left over,
        // that is 96.
        m_attached->Consume(room - z.avail_out);
      }
    } else {
      m_writer.WriteBuffer(mp_buf_begin, pending);
    }
    // The checksum covers the uncompressed bytes for both methods, so it is taken before the
    // window is reused.
    m_crc = static_cast<UInt32>(crc32(m_crc, mp_buf_begin, pending));
  }
  mp_window = mp_buf_begin;
  return m_buf_size;
}

void ZIPEncode::Flush() {
  if (!m_entry_open) return;
  m_window_len = Process();
}

void ZIPEncode::FlateFinish() {
  m_window_len = Process();
  if (m_entry_method == 8) {
    m_writer.Commit();
    z_stream& z = m_z->strm;
    z.next_in = nullptr;
    z.avail_in = 0;
    int result;
    // Z_OK means the output window filled up before the stream ended, so the loop asks for
    // another. An entry without data passes here too, as even an empty deflate stream has an end
    // marker.
    do {
      UInt32 room = SinkRoom(kFlateFinishName);
      z.next_out = m_attached->Begin();
      z.avail_out = room;
      result = deflate(&z, Z_FINISH);
      if (result != Z_OK && result != Z_STREAM_END)
        KYV_FILTER_THROW(kFlateFinishName, "result == Z_STREAM_END",
                         "Error encoding a Flate stream");
      m_attached->Consume(room - z.avail_out);
    } while (result != Z_STREAM_END);
    deflateEnd(&z);
    m_z->live = false;
    m_attached->Flush();
  } else {
    m_writer.Flush();
  }
}

void ZIPEncode::FinishEntry() {
  if (!m_entry_open) return;
  FlateFinish();
  // Cleared before the size check, so a throw there does not make a later call finish the same
  // entry again.
  m_entry_open = false;
  Int64 end = m_attached->Tell();
  CentralDirEntry& record = m_entries.back();
  // For a header at 100 with an 8-byte name and no extra field, data starts at 138; if the sink
  // then stands at 500, the compressed size is 362.
  UInt64 data_start = static_cast<UInt64>(record.getLocalHeaderOffset()) + 30 +
                      record.getFileNameLength() + record.getExtraFieldLength();
  UInt64 compressed = static_cast<UInt64>(end) - data_start;
  // Sizes are 32-bit in the records: a larger entry would be read back cut.
  if (Count() >= kMax32 || compressed >= kMax32)
    KYV_FILTER_THROW("kyv::Filters::zipencode::ZIPEncode::FinishEntry", "size < 0xFFFFFFFF",
                     "The entry is too large for ZIP without Zip64 entries");
  record.setCrc32(m_crc);
  record.setUncompressedSize(static_cast<UInt32>(Count()));
  record.setCompressedSize(static_cast<UInt32>(compressed));
  m_attached->Seek(record.getLocalHeaderOffset(), e_begin);
  WriteLocalHeader(record);
  m_writer.Flush();
  // Back to the end of the data, where the next header or the directory has to start.
  m_attached->Seek(end, e_begin);
  ResetWindow();
}

Int64 ZIPEncode::Finish() {
  if (!m_attached) return 0;
  FinishEntry();
  m_writer.Commit();
  UInt64 directory_offset = static_cast<UInt64>(m_attached->Tell());
  UInt64 directory_size = 0;
  for (const CentralDirEntry& e : m_entries) {
    m_writer.WriteUInt32LE(0x02014B50u);
    m_writer.WriteUInt16LE(e.getVersionMadeBy());
    WriteSharedFields(e);
    m_writer.WriteUInt16LE(e.getFileCommentLength());
    m_writer.WriteUInt16LE(e.getDiskNumberStart());
    m_writer.WriteUInt16LE(e.getInternalAttributes());
    m_writer.WriteUInt32LE(e.getExternalAttributes());
    m_writer.WriteUInt32LE(e.getLocalHeaderOffset());
    WriteNameAndExtra(e);
    std::string comment = e.getComment();
    m_writer.WriteBuffer(comment.data(), static_cast<UInt32>(comment.size()));
    directory_size += 46u + e.getFileNameLength() + e.getExtraFieldLength() +
                      e.getFileCommentLength();
  }
  UInt64 count = m_entries.size();
  // The comment stops at its first zero byte; without one, find returns npos and substr keeps the
  // whole text.
  std::string comment = m_comment.substr(0, m_comment.find('\0'));
  if (comment.size() > 0xFFFF) comment.resize(0xFFFF);
  // The directory itself may end past 4 GiB although every entry fits.
  bool zip64 = count > 0xFFFF || directory_offset >= kMax32 || directory_size >= kMax32;
  // 65535 entries still fit the 16-bit count; 65536 are the first to need the Zip64 records.
  if (zip64) {
    m_writer.Commit();
    UInt64 record_offset = static_cast<UInt64>(m_attached->Tell());
    m_writer.WriteUInt32LE(0x06064B50u);
    // Counts the bytes after this field: 2 + 2 + 4 + 4 and four 8-byte values make 44.
    m_writer.WriteUInt64LE(44);
    m_writer.WriteUInt16LE(45);
    m_writer.WriteUInt16LE(45);
    m_writer.WriteUInt32LE(0);
    m_writer.WriteUInt32LE(0);
    m_writer.WriteUInt64LE(count);
    m_writer.WriteUInt64LE(count);
    m_writer.WriteUInt64LE(directory_size);
    m_writer.WriteUInt64LE(directory_offset);
    // This locator takes 4 + 4 + 8 + 4 = 20 bytes and must touch the end record, since ZipFile
    // looks for it exactly 20 bytes before that.
    m_writer.WriteUInt32LE(0x07064B50u);
    m_writer.WriteUInt32LE(0);
    m_writer.WriteUInt64LE(record_offset);
    m_writer.WriteUInt32LE(1);
    m_writer.WriteUInt32LE(0x06054B50u);
    // All ones in these fields send a reader to the Zip64 record for the real values.
    m_writer.WriteUInt16LE(0xFFFF);
    m_writer.WriteUInt16LE(0xFFFF);
    m_writer.WriteUInt16LE(0xFFFF);
    m_writer.WriteUInt16LE(0xFFFF);
    m_writer.WriteUInt32LE(0xFFFFFFFFu);
    m_writer.WriteUInt32LE(0xFFFFFFFFu);
  } else {
    m_writer.WriteUInt32LE(0x06054B50u);
    m_writer.WriteUInt16LE(0);
    m_writer.WriteUInt16LE(0);
    m_writer.WriteUInt16LE(static_cast<UInt16>(count));
    m_writer.WriteUInt16LE(static_cast<UInt16>(count));
    m_writer.WriteUInt32LE(static_cast<UInt32>(directory_size));
    m_writer.WriteUInt32LE(static_cast<UInt32>(directory_offset));
  }
  m_writer.WriteUInt16LE(static_cast<UInt16>(comment.size()));
  m_writer.WriteBuffer(comment.data(), static_cast<UInt32>(comment.size()));
  m_writer.Flush();
  m_entries.clear();
  m_comment.clear();

  // A sink that held a longer file before keeps its old tail; tell the
  // caller where the archive ends so it can cut it.
  Int64 end = m_attached->Tell();
  m_attached->Seek(0, e_end);
  Int64 total = m_attached->Tell();
  m_attached->Seek(end, e_begin);
  // If the archive ends at 5000 in a sink of 8000 bytes, this returns 5000; if nothing lies beyond
  // the end, it returns 0.
  return total > end ? end : 0;
}

}  // namespace zipencode
}  // namespace Filters
}  // namespace kyv

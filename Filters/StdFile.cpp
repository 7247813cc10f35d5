/*
 * Runs a buffered filter over a C stream that input iterators of the same open file can share.
 * Process refills or drains the buffer; m_pos is the file offset of the window pointer, and
 * m_write_pos is where the next buffered bytes go. Another filter may have moved the stream, so
 * each transfer first puts it where this filter needs it. Errors are thrown from the members,
 * while the free functions at the end turn library exceptions into false.
 */
#include "Filters/StdFile.h"

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>

#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/detail/FileSystemOps.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

// Values other than the three writing modes open read-only. "r+b" needs an existing file and keeps
// its content, while "w+b" empties it.
const char* ModeString(UInt32 mode) {
  switch (mode) {
    case StdFile::e_write_mode: return "w+b";
    case StdFile::e_append_mode: return "a+b";
    case StdFile::e_rw_mode: return "r+b";
    default: return "rb";
  }
}

int ToWhence(SeekOrigin origin) {
  return origin == e_end ? SEEK_END : origin == e_cur ? SEEK_CUR : SEEK_SET;
}

}  // namespace

OwnedFileStream::~OwnedFileStream() {
  if (m_stream) std::fclose(m_stream);
}

// Only e_read_mode makes an input filter, so append and read-write files start out as writers.
// InitW relies on m_open_mode being set already.
StdFile::StdFile(const UString& path, UInt32 mode, UInt32 buffer_size)
    : BufFilter(nullptr, buffer_size, mode == e_read_mode),
      m_open_mode(mode),
      m_original_stream_open_mode(mode) {
  InitW(path);
}

StdFile::StdFile(const char* utf8_path, UInt32 mode, UInt32 buffer_size)
    : BufFilter(nullptr, buffer_size, mode == e_read_mode),
      m_open_mode(mode),
      m_original_stream_open_mode(mode) {
  InitW(UString(StringRef(utf8_path)));
}

// m_owner stays empty, so no StdFile closes this stream. Both offsets start at 0 wherever the
// stream stands: if the caller left it at 100, the first read goes back to 0.
StdFile::StdFile(std::FILE* stream, const UString& path, UInt32 mode, UInt32 buffer_size)
    : BufFilter(nullptr, buffer_size, mode == e_read_mode),
      m_stream(stream),
      m_open_mode(mode),
      m_original_stream_open_mode(mode),
      m_fname(path) {}

// Shares the stream and its owner but not the buffer or the position. m_pos starts at 0, so
// CreateInputIterator seeks the copy afterwards. A stream length in force carries over.
StdFile::StdFile(const StdFile& source)
    : BufFilter(nullptr, source.m_buf_size, source.m_is_input),
      m_stream(source.m_stream),
      m_owner(source.m_owner),
      m_has_limit(source.m_has_limit),
      m_remaining(source.m_remaining),
      m_open_mode(source.m_open_mode),
      m_original_stream_open_mode(source.m_original_stream_open_mode),
      m_fname(source.m_fname) {}

StdFile::~StdFile() = default;

void StdFile::InitW(const UString& path) {
  std::string full;
  if (!PathOps::FullPath(path.ConvertToUtf8(), full))
    KYV_FILTER_THROW("kyv::Filters::StdFile::InitW", "false", "Invalid filename");
  // The resolved path is kept because CreateInputIterator of a writer opens the file again by this
  // name.
  m_fname = UString(StringRef(full));
  m_stream = std::fopen(full.c_str(), ModeString(m_open_mode));
  if (m_stream == nullptr)
    KYV_FILTER_THROW("kyv::Filters::StdFile::InitW", "m_stream != NULL",
                     "Unable to open the file: %s", full.c_str());
  // From here the stream has an owner, so a throw from the append seek below still closes it when
  // the members are destroyed.
  m_owner = std::make_shared<OwnedFileStream>(m_stream);
  // C leaves the initial position of an "a+b" stream to the implementation, so the end is sought
  // explicitly before the offsets are taken from it.
  if (m_open_mode == e_append_mode) {
    if (fseeko(m_stream, 0, SEEK_END) != 0)
      KYV_FILTER_THROW("kyv::Filters::StdFile::InitW", "KYV_SEEK(m_stream, 0, SEEK_END) == 0",
                       "Seek operation failed in append mode");
    m_pos = m_write_pos = ftello(m_stream);
    // An appending file counts from its old size.
    SetCount(static_cast<UInt64>(m_pos));
  }
}

// The offset and the limit move together with the window pointer. The limit stops at zero instead
// of wrapping: with 10 bytes remaining, consuming 12 leaves 0.
void StdFile::Consume(UInt64 num_bytes) {
  m_pos += static_cast<Int64>(num_bytes);
  if (m_has_limit) m_remaining -= std::min(m_remaining, num_bytes);
  BufFilter::Consume(num_bytes);
}

// The length counts from the window pointer, so bytes already in the window are part of it. With
// 4096 bytes in the window and len 5000, the window stays whole; once it is consumed, 904 remain
// and DataRead asks for no more than that.
void StdFile::SetStreamLength(UInt64 len) {
  m_has_limit = true;
  m_remaining = len;
  if (m_window_len > len) m_window_len = static_cast<UInt32>(len);
}

UInt32 StdFile::Process() { return m_is_input ? DataRead() : DataWrite(); }

// Fills the buffer from its start with the bytes at m_pos, which is right only when the old window
// has been consumed in full. A result of 0 means no more data.
UInt32 StdFile::DataRead() {
  if (m_has_limit && m_remaining == 0) return 0;
  // Iterators share the stream: another reader may have moved it.
  if (ftello(m_stream) != m_pos) {
    // Seeking only when the offset differs spares a lone sequential reader a seek at each refill.
    if (fseeko(m_stream, m_pos, SEEK_SET) != 0)
      KYV_FILTER_THROW("kyv::Filters::StdFile::DataRead",
                       "KYV_SEEK(m_stream, m_pos, e_begin) == 0", "Oparation file seek failed");
  }
  UInt64 want = m_buf_size;
  if (m_has_limit) want = std::min(want, m_remaining);
  // The end-of-file flag is sticky: a file that grew since is read on.
  std::clearerr(m_stream);
  return static_cast<UInt32>(std::fread(mp_buf_begin, 1, static_cast<size_t>(want), m_stream));
}

// Writes the bytes from the buffer's start up to the window pointer. On success the pointer is
// left where it is, so Flush has to move it back itself, or the same bytes would be written again.
UInt32 StdFile::DataWrite() {
  UInt32 bytes_to_write = static_cast<UInt32>(mp_window - mp_buf_begin);
  if (m_open_mode == e_append_mode) {
    // Append streams put each write at the current end of the file, so m_write_pos does not choose
    // the place here.
    fseeko(m_stream, 0, SEEK_END);
  } else if (ftello(m_stream) != m_write_pos) {
    if (fseeko(m_stream, m_write_pos, SEEK_SET) != 0)
      KYV_FILTER_THROW("kyv::Filters::StdFile::DataWrite",
                       "KYV_SEEK(m_stream, m_write_pos, e_begin) == 0",
                       "Operation file seek failed");
  }
  size_t count_bytes =
      bytes_to_write ? std::fwrite(mp_buf_begin, 1, bytes_to_write, m_stream) : 0;
  // A short write still advances the offset by what was written: 300 of 1000 bytes move it by 300.
  m_write_pos += static_cast<Int64>(count_bytes);
  if (count_bytes != bytes_to_write) {
    // The bytes that did reach the file leave the buffer; a retry after a Seek
    // starts from a clean window.
    mp_window = mp_buf_begin;
    m_window_len = m_buf_size;
    KYV_FILTER_THROW("kyv::Filters::StdFile::DataWrite", "count_bytes == bytes_to_write",
                     "Error writing to the file");
  }
  // The whole buffer is the next window.
  return m_buf_size;
}

void StdFile::Flush() {
  if (m_is_input) return;
  DataWrite();
  // The window is emptied before fflush, so if that fails, the bytes already handed to the stream
  // are not handed over twice.
  mp_window = mp_buf_begin;
  m_window_len = m_buf_size;
  // The C stream's own buffer can still fail to reach the disk (a full disk).
  if (std::fflush(m_stream) != 0)
    KYV_FILTER_THROW("kyv::Filters::StdFile::Flush", "fflush(m_stream) == 0",
                     "Error writing to the file");
}

// Moves within the window when it can, otherwise moves the stream and starts with a new window.
// Buffered output is not written here, which is why Truncate calls Flush first.
void StdFile::Seek(Int64 offset, SeekOrigin origin) {
  // With m_pos 1000 and 500 bytes in the window, offsets 1000 to 1499 are served here; 999 and
  // 1500 go to the file.
  if (m_is_input && origin == e_begin && offset >= m_pos &&
      offset < m_pos + static_cast<Int64>(m_window_len)) {
    // Inside the current window: nothing touches the file, and what is skipped
    // does not count against a stream length.
    UInt64 skip = static_cast<UInt64>(offset - m_pos);
    Consume(skip);
    // SetStreamLength and DataRead keep the window within m_remaining, so Consume took off exactly
    // skip and this restores it.
    if (m_has_limit) m_remaining += skip;
    m_count = 0;
    m_write_pos = m_pos;
    return;
  }
  int result;
  // The stream stands past the window, so SEEK_CUR would start from the wrong place. After reading
  // 65536 bytes and consuming 100, moving by 10 must reach 110, not 65546.
  if (origin == e_cur)
    result = fseeko(m_stream, Tell() + offset, SEEK_SET);
  else
    result = fseeko(m_stream, offset, ToWhence(origin));
  if (result != 0) {
    // m_pos is still unchanged at this point, so a later read returns to the old offset.
    std::clearerr(m_stream);
    KYV_FILTER_THROW("kyv::Filters::StdFile::Seek", "false",
                     "File seek failed. %s, size=%lld, origin=%lld, offset=%lld",
                     m_fname.ConvertToUtf8().c_str(), static_cast<long long>(m_window_len),
                     static_cast<long long>(origin), static_cast<long long>(offset));
  }
  // The offset is read back from the stream because for e_end the result depends on the file's
  // size.
  m_pos = ftello(m_stream);
  ResetWindow();
  m_write_pos = m_pos;
}

std::unique_ptr<Filter> StdFile::CreateInputIterator() {
  std::unique_ptr<StdFile> it;
  if (m_is_input) {
    // A plain new is needed: the sharing constructor is private, so std::make_unique cannot call
    // it.
    it.reset(new StdFile(*this));
  } else {
    KYV_FILTER_ASSERT(!m_fname.Empty(), "kyv::Filters::StdFile::CreateInputIterator",
                      "CreateInputIterator is not supported by this filter");
    // A writer's iterator opens the file anew with its own stream, so it sees only bytes that have
    // reached the file.
    it = std::make_unique<StdFile>(m_fname, e_read_mode, m_buf_size);
  }
  // On a shared stream this may move it under the current filter, whose next DataRead notices the
  // different offset and seeks back.
  it->Seek(Tell(), e_begin);
  return it;
}

// Flushes first, so no buffered bytes land in the file after the cut. A negative size changes
// nothing and only reports the length. The position is kept unless it now lies past the end:
// cutting to 300 moves position 500 to 300 but leaves 100 alone.
Int64 StdFile::Truncate(Int64 new_size) {
  KYV_FILTER_ASSERT(!m_is_input, "kyv::Filters::StdFile::Truncate",
                    "Cannot truncate a read-only filter");
  Flush();
  if (new_size >= 0) {
    // The result below reports the size the file really has.
    [[maybe_unused]] int rc = ftruncate(fileno(m_stream), static_cast<off_t>(new_size));
  }
  Int64 t = Tell();
  Seek(0, e_end);
  Int64 s = Tell();
  Seek(std::min(t, s), e_begin);
  return s;
}

bool StdFile::IsReadWriteMode() const {
  return m_original_stream_open_mode == e_rw_mode ||
         m_original_stream_open_mode == e_append_mode;
}

// Only m_open_mode follows the direction; the original mode is kept, so an appending file switched
// to reading returns to appending later. Calling it with the current direction still resets the
// window.
void StdFile::SetReadMode(bool reading) {
  if (reading != m_is_input) {
    if (!IsReadWriteMode())
      KYV_FILTER_THROW("kyv::Filters::StdFile::SetReadMode",
                       "m_original_stream_open_mode == e_rw_mode || "
                       "m_original_stream_open_mode == e_append_mode",
                       "This file stream cannot switch read/write modes");
    m_is_input = reading;
    m_open_mode = reading ? e_read_mode : m_original_stream_open_mode;
  }
  ResetWindow();
  std::clearerr(m_stream);
  // C requires a flush or a seek before a stream turns from writing to reading.
  std::fflush(m_stream);
}

Int64 StdFile::FileSize() {
  Int64 saved = Tell();
  Seek(0, e_end);
  Int64 size = Tell();
  Seek(saved, e_begin);
  return size;
}

void StdFile::FileIntoBufferChecked(const UString& path, AlignedBuffer<16>& out) {
  if (!PathOps::Exists(path.ConvertToUtf8()))
    KYV_FILTER_THROW("kyv::Filters::StdFile::FileIntoBufferChecked",
                     "boost::filesystem::exists(ConvertUStringToPath(filename))",
                     "file does not exist");
  StdFile file(path, e_read_mode, 16384);
  Int64 file_size = file.FileSize();
  UInt32 size = VerifyMemSized(static_cast<UInt64>(file_size));
  // The buffer is a plain record: it is freed here on every failure.
  AlignedBuffer<16> buffer(size);
  try {
    FilterReader reader(file);
    // An empty file skips the read and passes the length check with 0 bytes.
    UInt32 read = size ? reader.Read(buffer.Data(), size) : 0;
    if (read != size)
      KYV_FILTER_THROW("kyv::Filters::StdFile::FileIntoBufferChecked", "read == file_size",
                       "read in an unexpected number of bytes");
  } catch (...) {
    buffer.Free();
    throw;
  }
  // The caller's buffer is touched only after a full read, so on failure it keeps its old content.
  out.TakeFrom(buffer);
}

// Exceptions not derived from Common::Exception still reach the caller.
bool FileIntoBuffer(const UString& path, AlignedBuffer<16>& out) {
  try {
    StdFile::FileIntoBufferChecked(path, out);
    return true;
  } catch (const Common::Exception&) {
    return false;
  }
}

bool FileIntoBuffer(const char* utf8_path, AlignedBuffer<16>& out) {
  return FileIntoBuffer(UString(StringRef(utf8_path)), out);
}

bool WriteBufferToFile(const UString& path, const UChar* data, UInt32 len) {
  try {
    // Opening already empties the file, so a false result can leave it empty or partly written.
    StdFile file(path, StdFile::e_write_mode, 65536);
    FilterWriter writer(file);
    writer.WriteBuffer(data, len);
    // Must come before the file is destroyed, since the destructor writes nothing; a failure here
    // also becomes false.
    writer.FlushAll();
    return true;
  } catch (const Common::Exception&) {
    return false;
  }
}

bool IsSameFile(const UString& a, const UString& b) {
  // An empty path is settled without asking the file system.
  if (a.Empty() || b.Empty()) return a.Empty() && b.Empty();
  std::string b8 = b.ConvertToUtf8();
  return PathOps::Exists(b8) && PathOps::Equivalent(a.ConvertToUtf8(), b8);
}

}  // namespace Filters
}  // namespace kyv

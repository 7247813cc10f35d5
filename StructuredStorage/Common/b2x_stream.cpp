/*
 * Reads and writes little-endian data through cursors laid over filters. The base class does the
 * transfers with m_read_cursor and m_write_cursor, which the derived classes create: without a
 * read cursor its reads return zero or nothing, without a write cursor its writes throw. The
 * reader sits on a filter or on bytes of its own. The writer collects into memory and must pass
 * through SwitchToReading before its length and position can be asked for. Cursors are committed
 * before the filter under them is moved or asked for its place.
 */
#include "StructuredStorage/Common/b2x_stream.h"

#include <algorithm>
#include <cstring>

#include "Filters/ExtBufInputFilter.h"
#include "Filters/Filter.h"
#include "Filters/FilterReader.h"
#include "Filters/FilterWriter.h"
#include "Filters/MemoryFilter.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_messages.h"

namespace kyv {

using namespace b2x_msg;

namespace {

// Counts from file values are only trusted up to what has really been read:
// a large request grows the result in steps of this many bytes.
constexpr Int32 kReadStep = 1 << 16;

// Missing high bytes count as zero, so the two bytes 34 12 read as an Int32 give 0x1234. T must be
// 2, 4 or 8 bytes wide, because any other size would end in the 2-byte branch.
template <typename T>
T FromLittleEndian(const std::vector<UInt8>& bytes) {
  UInt64 v = 0;
  const size_t n = std::min(bytes.size(), sizeof(T));
  for (size_t i = 0; i < n; ++i) v |= static_cast<UInt64>(bytes[i]) << (8 * i);
  T out;
  // The value is first narrowed to T's width and then copied bit for bit, which serves integers
  // and floating-point types alike.
  if constexpr (sizeof(T) == 8) {
    std::memcpy(&out, &v, 8);
  } else if constexpr (sizeof(T) == 4) {
    UInt32 w = static_cast<UInt32>(v);
    std::memcpy(&out, &w, 4);
  } else {
    UInt16 w = static_cast<UInt16>(v);
    std::memcpy(&out, &w, 2);
  }
  return out;
}

}  // namespace

b2x_stream::b2x_stream() = default;

b2x_stream::~b2x_stream() {
  m_write_cursor.reset();
  m_read_cursor.reset();
}

// Takes 0 for the beginning, 1 for the current place and 2 for the end; any other origin throws
// with an empty message.
Int32 b2x_stream::SeekOriginToReferencePos(Int32 origin) {
  switch (origin) {
    case 0:
      return Filters::e_begin;
    case 1:
      return Filters::e_cur;
    case 2:
      return Filters::e_end;
    default:
      B2X_THROW("false", "");
  }
}

void b2x_stream::CommitCursors() {
  if (m_read_cursor) m_read_cursor->Commit();
  if (m_write_cursor) m_write_cursor->Commit();
}

Int64 b2x_stream::Seek(Int64 offset, Int32 origin) {
  if (!m_read_cursor) return 0;
  // The origin is translated before anything is committed or moved, so a bad one throws with the
  // position unchanged.
  const auto ref = static_cast<Filters::SeekOrigin>(SeekOriginToReferencePos(origin));
  Filters::Filter* f = m_read_cursor->GetFilter();
  m_read_cursor->Commit();
  f->Seek(offset, ref);
  m_read_cursor->Commit();
  return f->Tell();
}

// Throws if the byte cannot be read, so 0 means either a zero byte or a stream without a read
// cursor.
Int32 b2x_stream::Read() {
  if (!m_read_cursor) return 0;
  UChar b = 0;
  const UInt32 read = m_read_cursor->Read(&b, 1);
  B2X_CHECK(read == 1, "read == 1", kMismatchRead);
  return b;
}

Int32 b2x_stream::Read(std::vector<UInt8>& buffer, Int32 offset, Int32 count) {
  if (!m_read_cursor) return 0;
  if (count == 0) return 0;
  const Int64 size = static_cast<Int64>(buffer.size());
  // The sum is formed in 64 bits, so a large offset and count cannot overflow past the check. In a
  // 10-byte buffer at offset 4, a count of 6 passes and 7 throws. The result may still be less
  // than count when the input runs short.
  B2X_CHECK(offset >= 0 && offset < size && count > 0 && offset + static_cast<Int64>(count) <= size,
            "offset < (int)buffer.size()", kIndexOutOfBounds);
  return static_cast<Int32>(m_read_cursor->Read(buffer.data() + offset, static_cast<UInt32>(count)));
}

bool b2x_stream::ReadBoolean() { return ReadByte() != 0; }

UInt8 b2x_stream::ReadByte() {
  if (!m_read_cursor) return 0;
  return static_cast<UInt8>(m_read_cursor->Get());
}

char b2x_stream::ReadChar() {
  if (!m_read_cursor) return 0;
  return static_cast<char>(m_read_cursor->Get());
}

Int32 b2x_stream::PeekChar() {
  if (!m_read_cursor) return 0;
  return m_read_cursor->Peek();
}

std::vector<UInt8> b2x_stream::ReadBytesThroughCursor(Int32 count) {
  std::vector<UInt8> out;
  if (!m_read_cursor || count == 0) return out;
  B2X_CHECK(count >= 0, "count >= 0", kNegativeGrow);
  size_t have = 0;
  // Asking for 200000 bytes takes three steps of 65536 and one of 3392. A short step ends the
  // loop, so a huge count on a small input costs at most one step of extra memory beyond the data
  // read.
  while (have < static_cast<size_t>(count)) {
    const size_t want = std::min<size_t>(static_cast<size_t>(count) - have, kReadStep);
    out.resize(have + want);
    const UInt32 got = m_read_cursor->Read(out.data() + have, static_cast<UInt32>(want));
    have += got;
    if (got < want) break;
  }
  // Cuts off the part of the last step that was not filled; callers must look at the size, since a
  // short read does not throw here.
  out.resize(have);
  return out;
}

std::vector<UInt8> b2x_stream::ReadBytes(Int32 count) { return ReadBytesThroughCursor(count); }

// The position is ignored: reading goes on from the cursor's current place, so seek first if
// another place is meant.
std::vector<UInt8> b2x_stream::ReadBytes(Int64 /*position*/, Int32 count) {
  return ReadBytesThroughCursor(count);
}

std::vector<char> b2x_stream::ReadChars(Int32 count) {
  std::vector<UInt8> bytes = ReadBytes(count);
  return std::vector<char>(bytes.begin(), bytes.end());
}

// Defines reads that throw only when nothing at all was read. A value cut off by the end of input
// is completed with zero high bytes by FromLittleEndian.
#define KYV_B2X_TYPED_READ(Type, Name, Width)                          \
  Type b2x_stream::Name() {                                            \
    std::vector<UInt8> ret = ReadBytes(static_cast<Int32>(Width));     \
    B2X_CHECK(!ret.empty(), "!ret.empty()", kEndOfStream);             \
    return FromLittleEndian<Type>(ret);                                \
  }
KYV_B2X_TYPED_READ(Int16, ReadInt16, 2)
KYV_B2X_TYPED_READ(Int32, ReadInt32, 4)
KYV_B2X_TYPED_READ(Int64, ReadInt64, 8)
KYV_B2X_TYPED_READ(float, ReadSingle, 4)
KYV_B2X_TYPED_READ(double, ReadDouble, 8)
#undef KYV_B2X_TYPED_READ

UInt16 b2x_stream::ReadUInt16() { return static_cast<UInt16>(ReadInt16()); }
// Going through the signed read loses nothing: FF FF FF FF is read as -1 and converts back to
// 4294967295.
UInt32 b2x_stream::ReadUInt32() { return static_cast<UInt32>(ReadInt32()); }
UInt64 b2x_stream::ReadUInt64() { return static_cast<UInt64>(ReadInt64()); }

Int32 b2x_stream::WriteRaw(const UInt8* data, Int32 count) {
  // A stream without a write cursor (a reader) cannot take bytes.
  B2X_CHECK(m_write_cursor, "m_write_cursor", kNotImplemented);
  // Comes after the cursor check, so even an empty write throws on a stream that cannot write,
  // whereas Write with a count of 0 returns quietly.
  if (count <= 0) return 0;
  m_write_cursor->WriteBuffer(data, static_cast<UInt32>(count));
  return count;
}

void b2x_stream::Write(const std::vector<UInt8>& buffer, Int32 offset, Int32 count) {
  if (count == 0) return;
  const Int64 size = static_cast<Int64>(buffer.size());
  B2X_CHECK(offset >= 0 && offset < size && count > 0 && offset + static_cast<Int64>(count) <= size,
            "offset < (int)buffer.size()", kIndexOutOfRange);
  B2X_CHECK(m_write_cursor, "m_write_cursor", kNotImplemented);
  m_write_cursor->WriteBuffer(buffer.data() + offset, static_cast<UInt32>(count));
}

void b2x_stream::WriteByte(UInt8 value) {
  B2X_CHECK(m_write_cursor, "m_write_cursor", kNotImplemented);
  m_write_cursor->WriteUChar(value);
}

void b2x_stream::Flush() {
  B2X_CHECK(m_write_cursor, "m_write_cursor", kNotImplemented);
  m_write_cursor->Flush();
}

// ---------------------------------------------------------------- reader

b2x_streamreader::b2x_streamreader(std::unique_ptr<Filters::Filter> filter)
    : m_source(std::move(filter)) {
  // The cursor gets a bare pointer, so m_source must stay in place for as long as the cursor
  // exists.
  m_read_cursor = std::make_shared<Filters::FilterReader>(m_source.get());
}

b2x_streamreader::b2x_streamreader(std::vector<UInt8> bytes) : m_bytes(std::move(bytes)) {
  // The filter is given the vector's own storage, so m_bytes must not be resized or replaced while
  // the stream is in use.
  m_standalone_reader = std::make_shared<Filters::ExtBufInputFilter>(
      m_bytes.data(), static_cast<UInt32>(m_bytes.size()));
  m_read_cursor = std::make_shared<Filters::FilterReader>(m_standalone_reader.get());
}

// The cursor goes before the filters it points to. Leaving this to the base destructor would be
// too late, as that runs after this class's members are gone.
b2x_streamreader::~b2x_streamreader() {
  m_read_cursor.reset();
  m_source.reset();
  m_standalone_reader.reset();
}

// The constructors set one of the two sources, and the calls for length and position use whichever
// it is.
Filters::Filter* b2x_streamreader::SourceFilter() const {
  if (m_source) return m_source.get();
  return m_standalone_reader.get();
}

Int64 b2x_streamreader::getLength64() {
  Filters::Filter* f = SourceFilter();
  B2X_CHECK(f, "m_standalone_reader.get()", kWrong);
  // A fresh iterator leaves this stream's cursor and position untouched.
  std::unique_ptr<Filters::Filter> it = f->CreateInputIterator();
  // Declared after the iterator, so it is destroyed before the filter it points to.
  Filters::FilterReader reader(it.get());
  return static_cast<Int64>(reader.TotalFilterSize());
}

Int64 b2x_streamreader::getPosition64() {
  m_read_cursor->Commit();
  Filters::Filter* f = SourceFilter();
  // A seek restarts an input filter's count, so a seekable one reports its place.
  if (f->CanSeek()) return f->Tell();
  // A source that cannot seek has only its running count to report.
  return static_cast<Int64>(f->Count());
}

void b2x_streamreader::setPosition(Int32 position) {
  m_read_cursor->Commit();
  SourceFilter()->Seek(position, Filters::e_begin);
}

// Refuses even a count of 0, which the base version would accept.
void b2x_streamreader::Write(const std::vector<UInt8>&, Int32, Int32) {
  B2X_THROW("false", kNotImplemented);
}

void b2x_streamreader::WriteByte(UInt8) { B2X_THROW("false", kNotImplemented); }

Filters::Filter* b2x_streamreader::GetFilterImpl() { B2X_THROW("false", kWrongUsage); }

// Works only for a stream built from bytes; one built on a filter throws. The stream keeps
// ownership of the result.
Filters::ExtBufInputFilter* b2x_streamreader::GetStandAloneBuFilter() {
  B2X_CHECK(m_standalone_reader, "m_standalone_reader", kNotExpected);
  return m_standalone_reader.get();
}

// ---------------------------------------------------------------- writer

b2x_streamwriter::b2x_streamwriter() {
  m_memory = std::make_shared<Filters::MemoryFilter>(0, false);
  // No read cursor is made yet, so getLength, getPosition and setPosition throw at this stage.
  m_write_cursor = std::make_shared<Filters::FilterWriter>(m_memory.get());
}

b2x_streamwriter::~b2x_streamwriter() {
  m_write_cursor.reset();
  m_read_cursor.reset();
  m_memory.reset();
}

// Ends the writing phase on first use: pending bytes are flushed before the memory turns into an
// input. It makes no read cursor, and the returned filter still belongs to this stream.
Filters::Filter* b2x_streamwriter::GetFilterImpl() {
  if (!m_memory->IsInputFilter()) {
    m_write_cursor->Flush();
    m_memory->SetAsInputFilter();
  }
  return m_memory.get();
}

// Does nothing on a second call. The flush must come before the turn so that the reader sees all
// that was written.
void b2x_streamwriter::SwitchToReading() {
  if (m_memory->IsInputFilter() || m_read_cursor) return;
  m_write_cursor->Flush();
  m_memory->SetAsInputFilter();
  m_read_cursor = std::make_shared<Filters::FilterReader>(m_memory.get());
}

void b2x_streamwriter::RequireReadCursor() {
  B2X_CHECK(m_read_cursor, "m_read_cursor", kNotExpected);
}

Int32 b2x_streamwriter::getLength() {
  RequireReadCursor();
  m_read_cursor->Commit();
  return static_cast<Int32>(m_read_cursor->TotalFilterSize());
}

Int32 b2x_streamwriter::getPosition() {
  RequireReadCursor();
  m_read_cursor->Commit();
  return static_cast<Int32>(m_memory->Tell());
}

void b2x_streamwriter::setPosition(Int32 position) {
  RequireReadCursor();
  m_read_cursor->Commit();
  m_memory->Seek(position, Filters::e_begin);
}

// Needs no read cursor, unlike setPosition: CommitCursors handles whichever cursors exist, so this
// also works while writing.
Int64 b2x_streamwriter::Seek(Int64 offset, Int32 origin) {
  const auto ref = static_cast<Filters::SeekOrigin>(SeekOriginToReferencePos(origin));
  CommitCursors();
  m_memory->Seek(offset, ref);
  CommitCursors();
  return m_memory->Tell();
}

}  // namespace kyv

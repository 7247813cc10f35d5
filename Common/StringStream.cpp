#include "Common/StringStream.h"

#include <cstring>
#include <stdexcept>

#include "Common/StbSprintf.h"

namespace kyv {

void iStringStream::Write(StringRef text) {
  if (text.IsEmpty()) return;
  MutableChars out = GetWriteChars(text.Size());
  std::memcpy(out.Data(), text.Data(), text.Size());
}

namespace {

// The content length must fit the 32-bit views the sink hands out.
size_t GrownLength(const std::string& s, UInt32 n) {
  const UInt64 wanted = static_cast<UInt64>(s.size()) + n;
  if (wanted > 0xFFFFFFFFu) throw std::length_error("StdStringStream: content exceeds 4 GiB");
  return static_cast<size_t>(wanted);
}

}  // namespace

MutableBytes StdStringStream::GetWriteBuffer(UInt32 n) {
  MutableChars area = GetWriteChars(n);
  return MutableBytes(reinterpret_cast<UInt8*>(area.Data()), area.Size());
}

MutableChars StdStringStream::GetWriteChars(UInt32 n) {
  const size_t old_size = m_string.size();
  m_string.resize(GrownLength(m_string, n), '\0');
  return MutableChars(m_string.data() + old_size, n);
}

void StdStringStream::Unwrite(UInt32 n) {
  const size_t size = m_string.size();
  m_string.resize(size - (n < size ? n : size));
}

StringRef StdStringStream::GetString() { return StringRef(m_string); }

void StdStringStream::Clear() { m_string.clear(); }

namespace {

template <typename Target>
struct ChunkSink {
  Target* target;
  char buffer[STB_SPRINTF_MIN];
};

char* AppendToStdString(const char* chunk, void* user, int len) {
  auto* sink = static_cast<ChunkSink<std::string>*>(user);
  sink->target->append(chunk, static_cast<size_t>(len));
  return sink->buffer;
}

char* AppendToStackString(const char* chunk, void* user, int len) {
  auto* sink = static_cast<ChunkSink<StackBackedString<128, char>>*>(user);
  sink->target->Append(StringRef(chunk, static_cast<UInt32>(len)));
  return sink->buffer;
}

}  // namespace

std::string VFormatString(const char* format, va_list args) {
  std::string result;
  ChunkSink<std::string> sink{&result, {}};
  stbsp_vsprintfcb(AppendToStdString, &sink, sink.buffer, format ? format : "", args);
  return result;
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = VFormatString(format, args);
  va_end(args);
  return result;
}

StackBackedString<128, char> VFormatStackString(const char* format, va_list args) {
  StackBackedString<128, char> result;
  ChunkSink<StackBackedString<128, char>> sink{&result, {}};
  stbsp_vsprintfcb(AppendToStackString, &sink, sink.buffer, format ? format : "", args);
  return result;
}

StackBackedString<128, char> FormatStackString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  StackBackedString<128, char> result = VFormatStackString(format, args);
  va_end(args);
  return result;
}

template class FlexStringStream<0>;
template class FlexStringStream<16>;
template class FlexStringStream<128>;
template class FlexStringStream<256>;

}  // namespace kyv

/*
 * Writes a WorkerVar tree as JSON text without recursion. ToJSON clears the sink and runs a
 * Walker, which keeps a stack of open containers and sends tokens to an Output. Output gathers
 * them in a fixed buffer and passes it to the sink whenever the next token would not fit. The last
 * bytes reach the sink only through the final Flush, which must come before the sink's string is
 * read.
 */
#include "Common/WorkerVarJsonWriter.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Common/StbSprintf.h"
#include "Common/WorkerVar.h"

namespace kyv {

namespace {

constexpr UInt32 kBufferBytes = 4096;
// Room every token other than a string run needs.
constexpr UInt32 kTokenRoom = 64;

// Bytes that a string escapes (or drops).
bool NeedsEscape(UInt8 c) noexcept { return c < 0x20 || c == '"' || c == '\\'; }

// Buffers text in front of the sink. Nothing is flushed on destruction, so the owner has to call
// Flush at the end.
class Output {
public:
  explicit Output(iStringStream& sink) : m_sink(sink) {}

  void Flush() {
    if (m_used != 0) m_sink.Write(StringRef(m_buffer, m_used));
    m_used = 0;
  }
  // Makes n bytes free, for n up to the buffer size. With 4090 bytes used, Room(8) flushes because
  // only 6 are left.
  void Room(UInt32 n) {
    if (kBufferBytes - m_used < n) Flush();
  }
  void Char(char c) {
    Room(1);
    m_buffer[m_used++] = c;
  }
  void Text(const char* text, UInt32 n) {
    if (n > kBufferBytes) {
      // Earlier bytes must go out first, or the oversized text would overtake them.
      Flush();
      m_sink.Write(StringRef(text, n));
      return;
    }
    Room(n);
    std::memcpy(m_buffer + m_used, text, n);
    m_used += n;
  }
  void Text(const char* text) { Text(text, static_cast<UInt32>(std::strlen(text))); }
  // printf-style into the buffer; the formats used here stay within kTokenRoom.
  template <typename... Args>
  void Format(const char* format, Args... args) {
    Room(kTokenRoom);
    const int n = stbsp_snprintf(m_buffer + m_used, static_cast<int>(kBufferBytes - m_used), format, args...);
    // Counts at most the free space less one, as the terminating NUL takes a byte; the next token
    // overwrites that NUL.
    if (n > 0) m_used += static_cast<UInt32>(n) < kBufferBytes - m_used ? static_cast<UInt32>(n) : kBufferBytes - m_used - 1;
  }

  // The escaped bytes, without the quotes.
  void Escaped(StringRef text) {
    // Unsigned bytes matter here: as signed chars, UTF-8 bytes from 0x80 up would be negative and
    // be taken for control characters.
    const UInt8* p = reinterpret_cast<const UInt8*>(text.Data());
    const UInt8* end = p + text.Size();
    while (p < end) {
      const UInt8* run = p;
      while (p < end && !NeedsEscape(*p)) ++p;
      if (p > run) {
        const UInt32 n = static_cast<UInt32>(p - run);
        if (n > kBufferBytes) {
          Flush();
          m_sink.Write(StringRef(reinterpret_cast<const char*>(run), n));
        } else {
          // Above 4064 bytes the request exceeds the buffer and forces a flush, which leaves 4096
          // free bytes, enough for any run that gets here.
          Room(n + 32);
          std::memcpy(m_buffer + m_used, run, n);
          m_used += n;
        }
      }
      if (p == end) break;
      const UInt8 c = *p++;
      // The longest escape takes six bytes.
      Room(8);
      switch (c) {
        case 0x00: break;  // dropped
        case 0x08: Text("\\b", 2); break;
        case 0x09: Text("\\t", 2); break;
        case 0x0A: Text("\\n", 2); break;
        case 0x0C: Text("\\f", 2); break;
        case 0x0D: Text("\\r", 2); break;
        case '"': Text("\\\"", 2); break;
        case '\\': Text("\\\\", 2); break;
        default: {
          static const char kHex[] = "0123456789abcdef";
          const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
          Text(escape, 6);
          break;
        }
      }
    }
  }

private:
  iStringStream& m_sink;
  char m_buffer[kBufferBytes];
  UInt32 m_used = 0;
};

// A double: integral values as integers, others (NaN and infinities too)
// with six significant digits.
void WriteDouble(Output& out, double v) {
  const double fraction = v - std::floor(v);
  // Infinity minus infinity is NaN, so infinities and NaN take this branch through the second
  // test.
  if (fraction != 0 || fraction != fraction) {
    out.Format("%g", v);
    return;
  }
  const double half_up = v + 0.5;
  if (!(half_up > -9223372036854775808.0 && half_up < 9223372036854775808.0)) {
    out.Format("%g", v);  // no 64-bit integer holds it
    return;
  }
  long long n = static_cast<long long>(half_up);
  // The cast cuts towards zero, so negatives need a step down: -3 gives -2.5, then -2, which is
  // above -2.5 and becomes -3.
  if (static_cast<double>(n) > half_up) --n;
  out.Format("%lld", n);
}

// JSON names must be strings, so numeric keys are quoted too; keys of other kinds are written as
// an empty name.
void WriteKey(Output& out, const WorkerVar& key) {
  out.Char('"');
  switch (key.GetType()) {
    case WorkerVar::kString: out.Escaped(key.AsStringRef()); break;
    case WorkerVar::kInt: out.Format("%d", key.AsInt()); break;
    case WorkerVar::kDouble: out.Format("%g", key.AsDouble()); break;
    default: break;
  }
  out.Char('"');
}

// One open container: a dictionary's entry iterator, or an array's next
// element and how many are left.
struct Frame {
  // Null for an array frame; Run tells the two kinds apart by it.
  const WorkerVarDict* dict;
  WorkerVarDict::const_iterator next_entry;
  const WorkerVarArray* array;
  UInt32 next_index;
  UInt32 left;
  bool first;
};

// Holds pointers and iterators into the value being written, so that value must not change during
// Run.
class Walker {
public:
  Walker(Output& out, bool pretty) : m_out(out), m_pretty(pretty) {}

  void Run(const WorkerVar& root) {
    // A scalar root is finished here and leaves the stack empty; a container only gets its opening
    // bracket and a frame.
    Value(root);
    while (!m_stack.empty()) {
      Frame& frame = m_stack.back();
      if (frame.dict != nullptr) {
        if (frame.next_entry == frame.dict->end()) {
          // Close pops the frame, so `frame` must not be touched afterwards.
          Close('}');
          continue;
        }
        const auto& entry = *frame.next_entry++;
        Separator(frame);
        WriteKey(m_out, entry.first);
        m_out.Char(':');
        if (m_pretty) m_out.Char(' ');
        Value(entry.second);  // may grow the stack: `frame` is not used after this
      } else {
        if (frame.left == 0) {
          Close(']');
          continue;
        }
        // The position moves on before Value, which may push a frame and invalidate `frame`.
        const WorkerVar& item = frame.array->Data()[frame.next_index++];
        --frame.left;
        Separator(frame);
        Value(item);
      }
    }
  }

private:
  void NewLine() {
    m_out.Char('\n');
    for (UInt32 i = 0; i < m_level; ++i) m_out.Char('\t');
  }

  void Separator(Frame& frame) {
    if (!frame.first) {
      m_out.Char(',');
      if (m_pretty) NewLine();
    }
    frame.first = false;
  }

  void Open(char bracket, Frame frame) {
    m_out.Char(bracket);
    // Raised before the line break so that the first entry is indented. An empty pretty dictionary
    // thus has a line with one tab between its brackets.
    ++m_level;
    if (m_pretty) NewLine();
    m_stack.push_back(frame);
  }

  void Close(char bracket) {
    m_stack.pop_back();
    // Lowered first, so the closing bracket is indented like the line that opened it.
    --m_level;
    if (m_pretty) NewLine();
    m_out.Char(bracket);
  }

  void Value(const WorkerVar& v) {
    switch (v.GetType()) {
      case WorkerVar::kBool: m_out.Text(v.AsBool() ? "true" : "false"); break;
      case WorkerVar::kInt: m_out.Format("%d", v.AsInt()); break;
      case WorkerVar::kDouble: WriteDouble(m_out, v.AsDouble()); break;
      case WorkerVar::kString:
        m_out.Char('"');
        m_out.Escaped(v.AsStringRef());
        m_out.Char('"');
        break;
      case WorkerVar::kDictionary: {
        const WorkerVarDict* dict = v.GetDictionary();
        if (dict == nullptr) {
          m_out.Text("null");
          break;
        }
        Open('{', Frame{dict, dict->begin(), nullptr, 0, 0, true});
        break;
      }
      case WorkerVar::kArray: {
        const WorkerVarArray* array = v.GetArray();
        if (array == nullptr) {
          m_out.Text("null");
          break;
        }
        Open('[', Frame{nullptr, {}, array, 0, array->Size(), true});
        break;
      }
      // Only this fixed marker is written, not the bytes themselves.
      case WorkerVar::kByteArray: m_out.Text("{\"type\":\"arraybuf\"}"); break;
      default: m_out.Text("null"); break;
    }
  }

  Output& m_out;
  bool m_pretty;
  UInt32 m_level = 0;
  std::vector<Frame> m_stack;
};

}  // namespace

StringRef ToJSON(const WorkerVar& value, iStringStream& sink, bool pretty) {
  sink.Clear();
  Output out(sink);
  Walker(out, pretty).Run(value);
  out.Flush();
  return sink.GetString();
}

}  // namespace kyv

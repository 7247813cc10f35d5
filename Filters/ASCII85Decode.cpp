/*
 * Turns base-85 text back into bytes, group by group. Process copies bytes out of the current
 * group and, when that is used up, calls DecodeGroup, which draws its characters through NextChar.
 * m_pos and m_group_len keep the place within a group, so one group can span two Process calls.
 */
#include "Filters/ASCII85Decode.h"

#include "Filters/detail/CodecWarning.h"

namespace kyv {
namespace Filters {

namespace {

constexpr const char* kProcessName = "kyv::Filters::ASCII85Decode::Process";

inline bool IsA85Space(Int32 c) {
  return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}

}  // namespace

ASCII85Decode::ASCII85Decode(std::unique_ptr<Filter> source, UInt32 buffer_size)
    : CursorDecodeFilter(std::move(source), buffer_size) {}

const char* ASCII85Decode::GetName() const { return "ASCII85Decode"; }

std::unique_ptr<Filter> ASCII85Decode::CreateInputIterator() {
  if (!m_attached) return Filter::CreateInputIterator();
  // The source's position must include what our cursor took so far.
  m_reader.Commit();
  std::unique_ptr<Filter> it = m_attached->CreateInputIterator();
  if (it->CanSeek()) it->Seek(m_attached->Tell(), e_begin);
  return std::make_unique<ASCII85Decode>(std::move(it), m_buf_size);
}

Int32 ASCII85Decode::NextChar() {
  Int32 c;
  do {
    c = m_reader.Get();
  } while (c != -1 && IsA85Space(c));
  return c;
}

void ASCII85Decode::EndOfData() {
  m_eod = true;
  // Only looks at the next byte, so one that is not '>' stays unread.
  if (m_reader.Peek() == '>')
    m_reader.Get();
  else
    KYV_CODEC_WARNING(kProcessName, "false", "a85 bad EOD");
}

bool ASCII85Decode::DecodeGroup() {
  m_pos = 0;
  m_group_len = 0;
  if (m_eod) return false;
  Int32 c = NextChar();
  // Shorthand for four zero bytes, recognised only as the first character of a group.
  if (c == 'z') {
    m_bytes[0] = m_bytes[1] = m_bytes[2] = m_bytes[3] = 0;
    m_group_len = 4;
    return true;
  }
  if (c == '~' || c == -1) {
    EndOfData();
    return false;
  }
  m_chars[0] = c;
  Int32 n = 1;
  while (n < 5) {
    c = NextChar();
    if (c == '~' || c == -1) break;
    m_chars[n++] = c;
  }
  if (n < 5) {
    // A short final group is padded with the highest digit, as the format says.
    for (Int32 i = n; i < 5; ++i) m_chars[i] = 'u';
    EndOfData();
  }
  // No range check: every byte counts as (byte - 33), and the value wraps at 2^32.
  UInt32 value = 0;
  for (Int32 i = 0; i < 5; ++i) value = value * 85u + static_cast<UInt32>(m_chars[i] - 33);
  m_bytes[0] = static_cast<Int32>((value >> 24) & 0xFF);
  m_bytes[1] = static_cast<Int32>((value >> 16) & 0xFF);
  m_bytes[2] = static_cast<Int32>((value >> 8) & 0xFF);
  m_bytes[3] = static_cast<Int32>(value & 0xFF);
  // n characters yield n - 1 bytes: two with the digits 24 and 63, padded with 84s, give
  // 1292118999, whose top byte, 77, is the only one kept. A lone character yields nothing.
  m_group_len = n - 1;
  return m_group_len > 0;
}

UInt32 ASCII85Decode::Process() {
  // A short last group sets m_eod before its bytes are delivered, so the flag alone does not mean
  // that the output is done.
  if (m_eod && m_pos >= m_group_len) return 0;
  UChar* out = mp_buf_begin;
  UInt32 n = 0;
  while (n < m_buf_size) {
    if (m_pos >= m_group_len && !DecodeGroup()) break;
    out[n++] = static_cast<UChar>(m_bytes[m_pos++]);
  }
  return n;
}

}  // namespace Filters
}  // namespace kyv

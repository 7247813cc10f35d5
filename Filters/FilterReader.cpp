/*
 * Reads through a filter's window in place and hides window borders from the callers of Read,
 * SkipWhile and ReadAll. When the held window is used up, NextWindow commits it and fetches
 * another; a length of 0 means the end of the data. TryPeekBytes and TryRead instead work within a
 * single window and fail when it is too short.
 */
#include "Filters/FilterReader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Common/FlexVector.h"
#include "Filters/Filter.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

UInt32 FilterReader::Read(UChar* buf, UInt32 len) {
  UInt32 copied = 0;
  while (copied < len) {
    // Refills only once the window is used up. For len 10 and windows of 4 and 8 bytes, it copies
    // 4, then 6, and leaves 2 for the next call.
    if (mp_cur == mp_end && NextWindow() == 0) return copied;
    UInt32 n = std::min<UInt32>(len - copied, static_cast<UInt32>(mp_end - mp_cur));
    std::memcpy(buf + copied, mp_cur, n);
    mp_cur += n;
    copied += n;
  }
  return len;
}

Int32 FilterReader::SkipWhile(const UChar table[256]) {
  while (mp_cur != mp_end) {
    if (!table[*mp_cur]) return *mp_cur;
    ++mp_cur;
  }
  for (;;) {
    if (NextWindow() == 0) return -1;
    // The word steps are valid only when the table skips zero bytes.
    if (table[0]) {
      // Runs of zero bytes are skipped a word at a time.
      while (mp_cur != mp_end && (reinterpret_cast<std::uintptr_t>(mp_cur) & 3) != 0) {
        if (!table[*mp_cur]) return *mp_cur;
        ++mp_cur;
      }
      while (mp_end - mp_cur >= 4) {
        UInt32 word;
        std::memcpy(&word, mp_cur, 4);
        // Some byte here is not zero, so the byte loop below checks the rest of the window.
        if (word != 0) break;
        mp_cur += 4;
      }
    }
    while (mp_cur != mp_end) {
      if (!table[*mp_cur]) return *mp_cur;
      ++mp_cur;
    }
  }
}

const UChar* FilterReader::TryPeekBytes(Int32 n) {
  if (mp_cur == mp_end && NextWindow() == 0) return nullptr;
  // With 3 bytes left in the window, a request for 4 gives null even if more data follows.
  if (n > 0 && mp_end - mp_cur >= n) return mp_cur;
  return nullptr;
}

bool FilterReader::TryRead(UChar* buf, UInt32 n) {
  if (mp_cur == mp_end && NextWindow() == 0) return n == 0;
  if (static_cast<UInt64>(mp_end - mp_cur) < n) return false;
  std::memcpy(buf, mp_cur, n);
  mp_cur += n;
  return true;
}

UInt64 FilterReader::TotalFilterSize() {
  // Works on the filter directly and leaves the cursor's held window as it is, hence the rule to
  // call it before reading.
  Filter* filt = m_filter;
  KYV_FILTER_ASSERT(filt->CanSeek(), "kyv::Filters::FilterReader::TotalFilterSize",
                    "Need a seekable filter");
  Int64 t = filt->Tell();
  filt->Seek(0, e_begin);
  Int64 b = filt->Tell();
  filt->Seek(0, e_end);
  Int64 e = filt->Tell();
  filt->Seek(t, e_begin);
  return static_cast<UInt64>(e - b);
}

namespace {

// Reads the rest of the data into `out`, growing it by whole steps.
template <typename Vector, typename ResizeFn>
UInt32 ReadAllInto(FilterReader& reader, Vector& out, UInt32 chunk, ResizeFn resize) {
  const UInt32 step = std::max<UInt32>(chunk, 128);
  UInt64 total = 0;
  for (;;) {
    // The result is a 32-bit count: data beyond that is not taken.
    UInt64 want = std::min<UInt64>(step, 0xFFFFFFFFull - total);
    if (want == 0) break;
    // Growing may move the storage, so the pointer is fetched anew at each step.
    UInt8* data = resize(out, total + want);
    UInt32 got = reader.Read(data + total, static_cast<UInt32>(want));
    total += got;
    if (got < want) break;
    // After a full step this detects the end without growing the output again: 4,096 bytes in
    // steps of 2,048 need two resizes, then the final trim.
    if (reader.NextWindow() == 0) break;
  }
  // Cuts the unused part of the last step: 300 bytes in steps of 128 grow to 384, then shrink to
  // 300.
  resize(out, total);
  return static_cast<UInt32>(total);
}

}  // namespace

UInt32 FilterReader::ReadAll(std::vector<UInt8>& out, UInt32 chunk) {
  out.clear();
  return ReadAllInto(*this, out, chunk,
                     [](std::vector<UInt8>& v, UInt64 n) {
                       v.resize(static_cast<size_t>(n));
                       return v.data();
                     });
}

UInt32 FilterReader::ReadAll(FlexVector<UInt8, 0>& out, UInt32 chunk) {
  out.Resize(0);
  return ReadAllInto(*this, out, chunk,
                     [](FlexVector<UInt8, 0>& v, UInt64 n) {
                       v.Resize(static_cast<UInt32>(n));
                       return v.Data();
                     });
}

}  // namespace Filters
}  // namespace kyv

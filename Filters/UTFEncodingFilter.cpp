#include "Filters/UTFEncodingFilter.h"

#include <algorithm>
#include <cstring>

#include "Common/UnicodeUtils.h"
#include "Filters/Filter.h"
#include "Filters/detail/Throw.h"

namespace kyv {
namespace Filters {

namespace {

// The length of the UTF-8 sequence a lead byte starts (0 for a byte that
// cannot start one).
UInt32 SequenceLength(UChar lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

UInt16 UnitAt(const UChar* p, bool big_endian) {
  return big_endian ? static_cast<UInt16>((p[0] << 8) | p[1])
                    : static_cast<UInt16>((p[1] << 8) | p[0]);
}

bool IsHighSurrogate(UInt16 u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

UTFEncodingFilter::UTFEncodingFilter(Filter* file) : FilterReader(file) {}

void UTFEncodingFilter::CorrectBufferUTF8(std::vector<UChar>& piece, UInt32 index) {
  const UInt32 bytes_per_bite = static_cast<UInt32>(piece.size());
  KYV_FILTER_ASSERT(index < bytes_per_bite, "kyv::Filters::UTFEncodingFilter::CorrectBufferUTF8",
                    "Wrong usage!");
  std::vector<UChar> character(piece.begin() + index, piece.end());
  UInt32 extra_bytes_needed = 0;
  // A character is at most four bytes: the loop ends for any input.
  for (;;) {
    UInt32 cp = 0, consumed = 0;
    Uni::CodePoint_from_UTF8(reinterpret_cast<const char*>(character.data()),
                             static_cast<UInt32>(character.size()), &cp, &consumed);
    if (consumed != 0) break;
    if (character.size() >= 4)
      KYV_THROW_EX(Uni::UnicodeException, "consumed != 0", "Invalid UTF8 data");
    Int32 next = Get();
    if (next == -1)
      KYV_FILTER_THROW("kyv::Filters::UTFEncodingFilter::CorrectBufferUTF8", "next != -1",
                       "I don't think it is possible");
    character.push_back(static_cast<UChar>(next));
    ++extra_bytes_needed;
  }
  const UInt32 size = static_cast<UInt32>(character.size());
  if (size + index != bytes_per_bite + extra_bytes_needed)
    KYV_FILTER_THROW("kyv::Filters::UTFEncodingFilter::CorrectBufferUTF8",
                     "size + index == bytes_per_bite + extra_bytes_needed",
                     "Something wrong here");
  piece.resize(index);
  piece.insert(piece.end(), character.begin(), character.end());
}

void UTFEncodingFilter::CorrectBufferUTF16(std::vector<UChar>& piece, UInt32 index) {
  const UInt32 bytes_per_bite = static_cast<UInt32>(piece.size());
  KYV_FILTER_ASSERT(index < bytes_per_bite,
                    "kyv::Filters::UTFEncodingFilter::CorrectBufferUTF16", "Wrong usage!");
  std::vector<UChar> character(piece.begin() + index, piece.end());
  UInt32 extra_bytes_needed = 0;
  // A surrogate pair is four bytes: the loop ends for any input.
  while (character.size() < 4) {
    Int32 next = Get();
    if (next == -1)
      KYV_FILTER_THROW("kyv::Filters::UTFEncodingFilter::CorrectBufferUTF16", "next != -1",
                       "I don't think it is possible");
    character.push_back(static_cast<UChar>(next));
    ++extra_bytes_needed;
  }
  const UInt32 size = static_cast<UInt32>(character.size());
  if (size + index != bytes_per_bite + extra_bytes_needed)
    KYV_FILTER_THROW("kyv::Filters::UTFEncodingFilter::CorrectBufferUTF16",
                     "size + index == bytes_per_bite + extra_bytes_needed",
                     "Something wrong here");
  piece.resize(index);
  piece.insert(piece.end(), character.begin(), character.end());
}

UInt32 UTFEncodingFilter::Scan(UInt32 step) {
  UInt64 size = step < 1024 ? 1024 : step;
  if (size & 1) ++size;
  const UInt32 buf_sz = static_cast<UInt32>(std::min<UInt64>(size, 0xFFFFFFFEull));
  KYV_FILTER_ASSERT(buf_sz > 0, "kyv::Filters::UTFEncodingFilter::Scan",
                    "Step size should be at least 1 byte");
  if (m_done) return 0;

  if (!m_bom_examined) {
    m_bom_examined = true;
    UChar head[4];
    UInt32 n = Read(head, 4);
    Int32 bom = Uni::DetectBOM(head, n);
    if (bom != kUnknown) {
      m_encoding = bom;
      m_done = true;
      return 0;
    }
    Commit();
    m_filter->Seek(0, e_begin);
  }

  std::vector<UChar> piece(buf_sz);
  UInt32 n = Read(piece.data(), buf_sz);
  if (n == 0) return 0;
  piece.resize(n);

  const bool has_zero_byte = std::memchr(piece.data(), 0, n) != nullptr;
  if (!has_zero_byte) {
    // Find where the last character starts; an incomplete one is completed.
    UInt32 i = 0;
    while (i < n) {
      UInt32 cp = 0, consumed = 0;
      Uni::CodePoint_from_UTF8(reinterpret_cast<const char*>(piece.data() + i), n - i, &cp,
                               &consumed);
      if (consumed == 0) {
        if (SequenceLength(piece[i]) == 0)
          KYV_THROW_EX(Uni::UnicodeException, "consumed != 0", "Invalid UTF8 data");
        CorrectBufferUTF8(piece, i);
        break;
      }
      i += consumed;
    }
  } else if (n % 2 == 0) {
    bool zero_unit = false;
    for (UInt32 i = 0; i < n && !zero_unit; i += 2) zero_unit = piece[i] == 0 && piece[i + 1] == 0;
    if (!zero_unit) {
      // The byte order follows from where the zero bytes lie.
      const Int32 guess = Uni::DetectEncoding(piece.data(), n);
      const bool big_endian = guess == 5;
      if (n >= 2 && IsHighSurrogate(UnitAt(&piece[n - 2], big_endian)))
        CorrectBufferUTF16(piece, n - 2);
    }
  }

  const UInt32 piece_size = static_cast<UInt32>(piece.size());
  const Int32 detected = Uni::DetectEncoding(piece.data(), piece_size);
  const bool family_differs =
      m_encoding != kUnknown &&
      !((Uni::IsUTF8Encoding(m_encoding) && Uni::IsUTF8Encoding(detected)) ||
        (Uni::IsUTF16Encoding(m_encoding) && Uni::IsUTF16Encoding(detected)) ||
        (Uni::IsUTF32Encoding(m_encoding) && Uni::IsUTF32Encoding(detected)));
  if (detected == kUnknown || family_differs) {
    m_encoding = kUnknown;
    Commit();
    m_filter->Seek(0, e_end);
  } else {
    m_encoding = detected;
  }
  return piece_size;
}

}  // namespace Filters
}  // namespace kyv

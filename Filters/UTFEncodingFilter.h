#pragma once
#include <vector>

#include "Common/Types.h"
#include "Filters/FilterReader.h"

namespace kyv {
namespace Filters {

// Finds out in which Unicode encoding a text file is written: UTF-8, UTF-16 or
// UTF-32 of either byte order, with or without a byte-order mark. The caller
// calls Scan until it returns 0, seeks the file back to its start and reads
// GetEncoding() (a UTFEncodingDetector code; 10 when unknown).
class UTFEncodingFilter : public FilterReader {
public:
  static constexpr Int32 kUnknown = 10;

  explicit UTFEncodingFilter(Filter* file);

  // Examines the next piece of at least 1,024 bytes and returns its size; 0
  // when nothing is left to examine. Malformed UTF-8 in a piece without zero
  // bytes throws the Unicode exception.
  UInt32 Scan(UInt32 step);

  Int32 GetEncoding() const { return m_encoding; }

  // Complete a piece that ends inside a character, whose incomplete last
  // character starts at byte `index`, with bytes read from the file.
  void CorrectBufferUTF8(std::vector<UChar>& piece, UInt32 index);
  void CorrectBufferUTF16(std::vector<UChar>& piece, UInt32 index);

private:
  Int32 m_encoding = kUnknown;
  bool m_bom_examined = false;
  bool m_done = false;
};

}  // namespace Filters
}  // namespace kyv

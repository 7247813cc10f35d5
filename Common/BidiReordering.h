#pragma once
#include <memory>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Common/Types.h"
#include "Common/UString.h"

namespace kyv {
namespace ICU {

// Failures reported by ICU's bidirectional algorithm.
class ICUException : public Common::Exception {
public:
  ICUException(const char* condition, Int32 line, const char* file, const char* function,
               const char* message, Int32 code)
      : Exception(condition, line, file, function, message, code) {}
  explicit ICUException(const Common::Exception& e) : Exception(e) {}
  ICUException(const ICUException&) = default;
  const char* GetTypeName() const override { return "ICUException"; }
};

struct VisualRun {
  Int32 offset = 0;   // first UTF-16 unit in the caller's text
  Int32 length = 0;   // UTF-16 units
  bool rightToLeft = false;
};

// A paragraph split into direction segments: (non-zero for right-to-left,
// offset of the segment's start), in logical order.
using DirectionSegments = std::vector<std::pair<Int32, Int32>>;

// Computes the visual runs of a paragraph for line layout. Runs of spaces
// reach ICU as one space (and are restored in the offsets); explicit
// embeddings (LRE, RLE, LRO, RLO) left open stay open for the next call.
// One thread at a time.
class BidiConverter {
public:
  BidiConverter();
  ~BidiConverter();
  BidiConverter(const BidiConverter&) = delete;
  BidiConverter& operator=(const BidiConverter&) = delete;

  void CalculateVisualRuns(const UString& text, const DirectionSegments& segments, bool reverse);
  UInt32 GetRunCount() const;
  VisualRun GetRun(UInt32 index) const;
  // The open-embedding stack; a null pointer when it is empty.
  std::pair<const UInt16*, UInt32> GetEmbeddingState() const;
  void SetEmbeddingState(const UInt16* units, UInt32 count);

  class BidiConverterImpl;

private:
  std::unique_ptr<BidiConverterImpl> m_impl;
};

// The text in visual order, line by line (lines end at LF, FF, CR), mirrored,
// without explicit directional controls, with Arabic letters shaped.
// paragraphLevel: 0 left-to-right, 1 right-to-left, or ICU's default levels.
UString LogicalToVisual(const UString& text, UInt8 paragraphLevel, bool reverse);

// The visual order of a line's runs from their embedding levels (ICU's
// reordering): entry i is the logical index of the run shown i-th from the
// left. Levels above 125 count as 125.
std::vector<Int32> VisualOrder(const std::vector<UInt8>& levels);

// The embedding level of every UTF-16 unit of one line of text, resolved by
// the Unicode bidirectional algorithm over a paragraph of the given level
// (0 left-to-right, 1 right-to-left); trailing white space takes the
// paragraph's level.
std::vector<UInt8> ResolveLevels(const char16_t* units, UInt32 count, UInt8 paragraphLevel);

// 0 left-to-right (L, EN, LRE, LRO, LRI), 1 right-to-left (R, AL, RLE, RLO,
// RLI), 2 anything else.
Int32 GetStrongDirection(UInt32 codePoint);

}  // namespace ICU
}  // namespace kyv

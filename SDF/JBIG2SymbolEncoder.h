#pragma once
#include <vector>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

// A JBIG2 encoder that codes a batch of 1-bit pages against one shared
// symbol dictionary. The save drives one context per batch.
class JBIG2SymbolEncoder {
public:
  virtual ~JBIG2SymbolEncoder() = default;
  // Starts a batch with the classification threshold and weight.
  virtual void CreateContext(float threshold, float weight) = 0;
  // Adds a page: `words_per_row` 32-bit words per row, most significant bit
  // first within each word, 1 for black.
  virtual void AddPage(const std::vector<UInt32>& bits, UInt32 width, UInt32 height,
                       UInt32 words_per_row) = 0;
  // Ends the pages; the shared symbol dictionary.
  virtual std::vector<UInt8> CompletePages() = 0;
  // The data of page `index` of the batch.
  virtual std::vector<UInt8> ProducePage(UInt32 index) = 0;
  virtual void DestroyContext() = 0;
};

}  // namespace SDF
}  // namespace kyv

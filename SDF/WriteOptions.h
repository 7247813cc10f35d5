#pragma once
#include "Common/Types.h"
#include "SDF/OriginalNumberStringManager.h"

namespace kyv {
namespace SDF {

// Passed unchanged to every nested Write; a null pointer means a plain write.
struct WriteOptions {
  // Non-zero asks for the source text of numbers as parsed, where it is kept.
  UInt32 m_keep_number_text = 0;
  // Finds that text; it caches the last object it parsed again, which
  // writing does not count as a change of the options.
  mutable OriginalNumberStringManager m_number_strings;
};

}  // namespace SDF
}  // namespace kyv

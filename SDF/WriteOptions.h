#pragma once
#include "Common/Types.h"

namespace kyv {
namespace SDF {

// Passed unchanged to every nested Write; a null pointer means a plain write.
struct WriteOptions {
  // Non-zero asks for the source text of numbers as parsed, where it is kept.
  UInt32 m_keep_number_text = 0;
};

}  // namespace SDF
}  // namespace kyv

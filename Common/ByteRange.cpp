#include "Common/ByteRange.h"

namespace kyv {

ByteRange::~ByteRange() = default;

}  // namespace kyv

#pragma once
// Font files made known to this process only.
#include "Common/StringRef.h"

namespace kyv {
namespace FontSupport {

// Registers each path of a '*'-separated list with fontconfig for this
// process; true when at least one file was taken.
bool RegisterFontFiles(StringRef paths);

}  // namespace FontSupport
}  // namespace kyv

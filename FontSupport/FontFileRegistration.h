#pragma once
// Font files made known to this process only.
#include "Common/StringRef.h"

namespace kyv {
namespace FontSupport {

// Registers each path of a '*'-separated list with fontconfig for this
// process; true when at least one file was taken.
bool RegisterFontFiles(StringRef paths);

// True once a font file was registered in this process: fontconfig's answers
// then differ from those of the installed fonts alone.
bool AnyFontFilesRegistered();

}  // namespace FontSupport
}  // namespace kyv

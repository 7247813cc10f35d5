#pragma once

namespace kyv {

// "major.minor.patch-revision", the text the exception report prints.
const char* GetVersionText();
// "major.minor.patch", the number the program's banner prints.
const char* GetVersionNumber();

}  // namespace kyv

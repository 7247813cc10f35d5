#pragma once
#include <string>

namespace rastavo {

// Fills `folder` with the folder that holds the program's own executable
// (UTF-8, no trailing separator). Returns 0, or -1 when the executable's path
// cannot be read; `folder` is then left unchanged.
int GetProgramFolder(std::string& folder);

}  // namespace rastavo

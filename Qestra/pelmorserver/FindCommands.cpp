#include "Qestra/pelmorserver/CommandTable.h"

namespace kyv::Qestra {

// Find and replace bind their commands here ("Replace Text"); until they do,
// the server answers those names as not available.
void RegisterFindCommands(CommandTable&) {}

}  // namespace kyv::Qestra

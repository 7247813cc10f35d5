#include "Qestra/pelmorserver/CommandTable.h"

namespace kyv::Qestra {

void RegisterEditCommands(CommandTable&) {}

}  // namespace kyv::Qestra

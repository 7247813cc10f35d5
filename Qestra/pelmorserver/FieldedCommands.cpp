#include "Qestra/pelmorserver/CommandTable.h"

namespace kyv::Qestra {

void RegisterFieldedCommands(CommandTable&) {}

}  // namespace kyv::Qestra

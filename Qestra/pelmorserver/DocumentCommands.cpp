#include "Qestra/pelmorserver/CommandTable.h"

namespace kyv::Qestra {

void RegisterDocumentCommands(CommandTable&) {}

}  // namespace kyv::Qestra

#include "Qestra/pelmorserver/CommandTable.h"

namespace kyv::Qestra {

// Translation binds its commands here ("Translate Import", "Translate
// Export", "Insert Text Box", "Get Doc Fonts", "DumpObjectBBox"); until it
// does, the server answers those names as not available.
void RegisterTranslateCommands(CommandTable&) {}

}  // namespace kyv::Qestra

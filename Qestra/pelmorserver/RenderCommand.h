#pragma once

namespace kyv::Qestra {

class CommandTable;

// "Render", bound with the document commands.
void RegisterRenderCommand(CommandTable& table);

}  // namespace kyv::Qestra

#pragma once
#include <cstddef>
#include <string_view>

#include "Qestra/pelmorserver/ServerState.h"

// The command table: every command name in its fixed order, each bound to
// its handler by the group of commands it belongs to.
namespace kyv::Qestra {

struct CommandEntry {
  const char* name;
  CommandHandler handler;
};

class CommandTable {
public:
  CommandTable();
  // Binds every entry of that name (a name may stand twice); false when the
  // name is not one of the table's.
  bool Bind(std::string_view name, CommandHandler handler);
  // The first entry of that exact name, or null.
  const CommandEntry* Find(std::string_view name) const;
  static constexpr size_t kSize = 85;
  size_t Size() const { return kSize; }
  const CommandEntry& At(size_t index) const { return m_entries[index]; }

private:
  // Ended by an entry whose name and handler are both null.
  CommandEntry m_entries[kSize + 1];
};

// The table with every group bound; built once.
const CommandTable& commandTable();

// One registration per group of commands. Each lives beside its handlers.
void RegisterServerCommands(CommandTable& table);     // state, version, exit, no-ops
void RegisterDocumentCommands(CommandTable& table);   // load, save, edit page, page commands
void RegisterEditCommands(CommandTable& table);       // text, attributes, objects, links, colours, fonts
void RegisterFieldedCommands(CommandTable& table);    // fielded text and named images
void RegisterFindCommands(CommandTable& table);       // find and replace
void RegisterTranslateCommands(CommandTable& table);  // translation export and import
void RegisterImageCommands(CommandTable& table);      // image files, stacking order

}  // namespace kyv::Qestra

#pragma once
#include "StructuredStorage/Common/AbstractDirectoryEntry.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

class Header;
class InputHandler;

// A directory entry read from the compound file.
class DirectoryEntry : public Common::AbstractDirectoryEntry {
public:
  DirectoryEntry(Header* header, InputHandler* handler, UInt32 sid);
  // Fills the fields from the handler's current position.
  void ReadFromFile();

private:
  Header* m_header;
  InputHandler* m_fileHandler;
};

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

#pragma once
#include <memory>

#include "Common/Types.h"
#include "StructuredStorage/Common/BitConverter.h"

namespace kyv {
class b2x_stream;

namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

class Header;
class Fat;
class MiniFat;
class OutputHandler;
class RootDirectoryEntry;

// Writes a version 3 compound file (512-byte sectors, 64-byte mini sectors,
// mini-stream cutoff 4,096) from a tree of storages and streams. Fill the tree
// through getRootDirectoryEntry, then call write once.
class StructuredStorageWriter {
public:
  StructuredStorageWriter();
  ~StructuredStorageWriter();
  StructuredStorageWriter(const StructuredStorageWriter&) = delete;
  StructuredStorageWriter& operator=(const StructuredStorageWriter&) = delete;

  RootDirectoryEntry* getRootDirectoryEntry() { return m_root.get(); }
  // Writes the whole file into target and flushes it. Target receives bytes
  // only once everything has been laid out.
  void write(b2x_stream& target);

  // The shared context of the tables and entries.
  UInt32 newSid() { return ++m_sidCounter; }
  Header& getHeader() { return *m_header; }
  Fat& getFat() { return *m_fat; }
  MiniFat& getMiniFat() { return *m_miniFat; }
  OutputHandler& getTempOutputStream() { return *m_tmpStream; }
  OutputHandler* getDirectoryStream() { return m_directoryStream.get(); }
  const BitConverter& getInternalBitConverter() const { return m_bitConverter; }

private:
  UInt32 m_sidCounter = 0;
  std::unique_ptr<Header> m_header;
  std::unique_ptr<Fat> m_fat;
  std::unique_ptr<MiniFat> m_miniFat;
  std::unique_ptr<OutputHandler> m_tmpStream;
  std::unique_ptr<OutputHandler> m_directoryStream;
  BitConverter m_bitConverter{true};
  std::shared_ptr<RootDirectoryEntry> m_root;
};

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

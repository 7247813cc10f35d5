/*
 * Lays out a compound file in a temporary stream, then copies the header and that body to the
 * target. The steps of write depend on one another: the tree is linked and numbered, stream data
 * is stored so that entries know their start sectors, and then come the directory, the mini FAT
 * and the FAT. The header is filled in last because it records where those tables went.
 */
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

#include <algorithm>
#include <vector>

#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/Fat.h"
#include "StructuredStorage/Writer/Header.h"
#include "StructuredStorage/Writer/OutputHandler.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Writer {

namespace {
constexpr UInt32 kDirectoryEntrySize = 128;
}

StructuredStorageWriter::StructuredStorageWriter() {
  m_tmpStream = std::make_unique<OutputHandler>(std::make_shared<b2x_streamwriter>());
  m_directoryStream = std::make_unique<OutputHandler>(std::make_shared<b2x_streamwriter>());
  m_header = std::make_unique<Header>(this);
  m_fat = std::make_unique<Fat>(this);
  m_miniFat = std::make_unique<MiniFat>(this);
  m_root = std::make_shared<RootDirectoryEntry>(this);
}

// Defined here because the header only forward-declares the member types, and unique_ptr needs
// them complete to delete them.
StructuredStorageWriter::~StructuredStorageWriter() {
  m_root.reset();
  m_directoryStream.reset();
  m_tmpStream.reset();
  m_miniFat.reset();
  m_fat.reset();
  m_header.reset();
}

void StructuredStorageWriter::write(b2x_stream& target) {
  m_root->CreateRedBlackTree();
  std::vector<std::shared_ptr<BaseDirectoryEntry>> entries;
  m_root->GetAllDirectoryEntriesRecursive(entries);
  std::sort(entries.begin(), entries.end(), Compare);

  // The root waits until the other entries are done, because short streams are still being
  // appended to its mini stream.
  for (const auto& e : entries)
    if (e->getSid() != 0) e->writeReferencedStream();
  m_root->writeReferencedStream();

  for (const auto& e : entries) e->write();
  const UInt32 per_sector = m_header->getSectorSize() / kDirectoryEntrySize;
  // Pads the directory to whole sectors. With 4 entries per sector, 5 entries get 3 empties, and 8
  // entries get 4.
  const UInt32 empties = per_sector - static_cast<UInt32>(entries.size() % per_sector);
  for (UInt32 i = 0; i < empties; ++i) EmptyDirectoryEntry(this).write();

  StreamSectorWriter dir(m_directoryStream->BaseStream(), *m_fat, m_header->getSectorSize(),
                         *m_tmpStream);
  m_header->setDirectoryStartSector(dir.write());

  m_miniFat->write();
  m_header->setMiniFatStartSector(m_miniFat->getMiniFatStart());
  m_header->setNoSectorsInMiniFatChain(m_miniFat->getNumMiniFatSectors());

  m_fat->write();
  m_header->setNoSectorsInDiFatChain(m_fat->getNumDiFatSectors());
  m_header->setNoSectorsInFatChain(m_fat->getNumFatSectors());
  m_header->setDiFatStartSector(m_fat->getDiFatStartSector());

  m_header->write();
  m_header->GetOutputHandler().copyToStream(target);
  m_tmpStream->copyToStream(target);
}

}  // namespace Writer
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

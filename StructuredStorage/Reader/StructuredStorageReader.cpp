/*
 * Builds the object graph that reads a compound file and looks up its directory entries and
 * streams. The constructor goes from the file handler through header, FAT and directory to the
 * mini FAT, each step using the ones before it. GetStream then finds an entry and wraps its sector
 * chain in a VirtualStream. Those streams hold plain pointers to the FAT objects owned here.
 */
#include "StructuredStorage/Reader/StructuredStorageReader.h"

#include <string>

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/DirectoryTree.h"
#include "StructuredStorage/Reader/Fat.h"
#include "StructuredStorage/Reader/Header.h"
#include "StructuredStorage/Reader/InputHandler.h"
#include "StructuredStorage/Reader/VirtualStream.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

namespace {

constexpr UInt8 kStreamType = 2;

// Text for exception messages. A name that cannot become UTF-8 falls back to ASCII, so the
// conversion error does not replace the one being reported.
std::string NameText(const UString& name) {
  try {
    return name.ConvertToUtf8();
  } catch (const Uni::UnicodeException&) {
    return name.ConvertToAscii();
  }
}

}  // namespace

// The order is fixed. The handler needs the header before it can seek to sectors, and the mini FAT
// needs the mini stream's start and size, which come from the directory. If a step throws, the
// destructor does not run, so this class leaves the source unclosed.
StructuredStorageReader::StructuredStorageReader(b2x_stream& source) : m_source(source) {
  m_fileHandler = std::make_unique<InputHandler>(source);
  m_header = std::make_unique<Header>(m_fileHandler.get());
  m_fileHandler->SetHeader(m_header.get());
  m_fat = std::make_unique<Fat>(m_header.get(), m_fileHandler.get());
  m_directory = std::make_unique<DirectoryTree>(m_fat.get(), m_header.get(), m_fileHandler.get());
  const UInt64 mini_size = m_directory->GetSizeOfMiniStream();
  const UInt32 mini_start = m_directory->GetMiniStreamStart();
  m_miniFat = std::make_unique<MiniFat>(m_fat.get(), m_header.get(), m_fileHandler.get(),
                                        mini_start, mini_size);
  m_miniFat->CheckConsistency();
}

// The source is closed here even after an earlier Close(), so it must accept a second call. The
// parts go in reverse order of building, users before the objects they point to.
StructuredStorageReader::~StructuredStorageReader() {
  m_source.Close();
  m_directory.reset();
  m_miniFat.reset();
  m_fat.reset();
  m_header.reset();
  m_fileHandler.reset();
}

const std::vector<std::shared_ptr<DirectoryEntry>>& StructuredStorageReader::GetAllEntries() {
  return m_directory->GetAllEntries();
}

std::vector<std::shared_ptr<DirectoryEntry>> StructuredStorageReader::GetAllStreamEntries() {
  std::vector<std::shared_ptr<DirectoryEntry>> out;
  for (const auto& e : m_directory->GetAllEntries())
    if (e->getType() == kStreamType) out.push_back(e);
  return out;
}

std::vector<UString> StructuredStorageReader::GetAllEntryNames() {
  std::vector<UString> out;
  for (const auto& e : m_directory->GetAllEntries()) out.push_back(e->GetFullName());
  return out;
}

std::vector<UString> StructuredStorageReader::GetAllStreamEntryNames() {
  std::vector<UString> out;
  for (const auto& e : m_directory->GetAllEntries())
    if (e->getType() == kStreamType) out.push_back(e->GetFullName());
  return out;
}

// The root is the entry with sid 0; the result is null if the directory has none.
std::shared_ptr<DirectoryEntry> StructuredStorageReader::GetRootDirectoryEntry() {
  for (const auto& e : m_directory->GetAllEntries())
    if (e->getSid() == 0) return e;
  return nullptr;
}

void StructuredStorageReader::Close() { m_source.Close(); }

std::shared_ptr<VirtualStream> StructuredStorageReader::GetStream(const UString& name) {
  std::shared_ptr<DirectoryEntry> entry = m_directory->GetDirectoryEntry(name);
  if (!entry) B2X_THROW_CLASS(StreamNotFoundException, NameText(name));
  if (entry->getType() != kStreamType) B2X_THROW_CLASS(WrongDirectoryEntryTypeException);
  const UInt64 size = entry->getSizeOfStream();
  // VirtualStream keeps positions and lengths as signed 64-bit values, so a size above that range
  // is refused here.
  if (size > 0x7FFFFFFFFFFFFFFFull) B2X_THROW_CLASS(UnsupportedSizeException, std::to_string(size));
  // The size alone picks the table. With a cutoff of 4096, a stream of 4096 bytes is read through
  // the FAT and one of 4095 through the mini FAT.
  if (size >= m_header->getMiniSectorCutoff())
    return std::make_shared<VirtualStream>(m_fat.get(), entry->getStartSector(), size, name);
  return std::make_shared<VirtualStream>(m_miniFat.get(), entry->getStartSector(), size, name);
}

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

/*
 * Loads the directory of a compound file into a flat list during construction and then answers
 * lookups from memory. The constructor fetches the directory's sector chain from the FAT, walks
 * the entries from sid 0, and last derives the lower-case name lists, which need the finished
 * entry list. Each entry is located by its sid through the sector chain and read with the shared
 * input handler, whose position moves as a result.
 */
#include "StructuredStorage/Reader/DirectoryTree.h"

#include <string>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Common/SectorId.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_messages.h"
#include "StructuredStorage/Reader/Fat.h"
#include "StructuredStorage/Reader/Header.h"
#include "StructuredStorage/Reader/InputHandler.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

using Common::NOSTREAM;

namespace {
constexpr Int32 kDirectoryEntrySize = 128;
// Diagnostic code of a directory entry left out because it could not be read.
constexpr Int32 kSkippedEntryCode = 2;
}  // namespace

DirectoryTree::DirectoryTree(Fat* fat, Header* header, InputHandler* handler)
    : m_fat(fat), m_header(header), m_fileHandler(handler) {
  const bool check_cycles = header->getNoSectorsInDirectoryChain4KB() == 0;
  m_sectorsUsedByDirectory =
      fat->GetSectorChain(header->getDirectoryStartSector(), "Directory", check_cycles);
  GetAllDirectoryEntries();
  m_lowerFullNames.reserve(m_directoryEntries.size());
  m_lowerEscapedNames.reserve(m_directoryEntries.size());
  for (const auto& e : m_directoryEntries) {
    m_lowerFullNames.push_back(e->GetFullName().ToLower());
    m_lowerEscapedNames.push_back(e->GetEscapedName().ToLower());
  }
}

std::shared_ptr<DirectoryEntry> DirectoryTree::SeekToDirectoryEntry(UInt32 sid,
                                                                    const UString& path) {
  const UInt16 sector_size = m_header->getSectorSize();
  // With 512-byte sectors, sid 5 gives offset 640, which is index 1 in the chain and byte 128 of
  // that sector. The product is taken in 64 bits because a large sid times 128 does not fit in 32.
  const UInt64 offset = static_cast<UInt64>(sid) * kDirectoryEntrySize;
  const UInt64 index = offset / sector_size;
  if (index >= m_sectorsUsedByDirectory.size())
    B2X_THROW("false", b2x_exception(b2x_msg::kArgumentOutOfRange).GetMessage());
  m_fileHandler->SeekToPositionInSector(m_sectorsUsedByDirectory[index], offset % sector_size);
  auto entry = std::make_shared<DirectoryEntry>(m_header, m_fileHandler, sid);
  entry->ReadFromFile();
  entry->setPath(path);
  return entry;
}

void DirectoryTree::GetAllDirectoryEntries() {
  // An explicit stack keeps a long sibling chain off the call stack; a bit per
  // slot of the directory makes the repeat test constant-time and bounds the
  // walk by the directory's size.
  const UInt64 slots = static_cast<UInt64>(m_sectorsUsedByDirectory.size()) *
                       (m_header->getSectorSize() / kDirectoryEntrySize);
  std::vector<bool> listed(slots);
  struct Pending {
    UInt32 sid;
    UString path;
  };
  std::vector<Pending> stack;
  stack.push_back({0, UString()});
  const UString separator(u"\\");
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    std::shared_ptr<DirectoryEntry> entry;
    try {
      entry = SeekToDirectoryEntry(p.sid, p.path);
    } catch (const ::kyv::Common::Exception& e) {
      // A damaged entry costs only itself and what hangs below it.
      const std::string detail = "entry " + std::to_string(p.sid) + ": " + e.GetMessage();
      ::kyv::Common::ReportToSink(kSkippedEntryCode, "Compound-file directory entry skipped",
                                  detail.c_str());
      // The sid stays unmarked, so a second link to it is tried again instead of counting as a
      // cycle.
      continue;
    }
    // SeekToDirectoryEntry has already refused any sid outside the directory's sectors, so this
    // index is below the slot count. The test stands outside the try block, so a repeated entry
    // ends the whole load instead of being skipped.
    if (listed[p.sid]) B2X_THROW_CLASS(ChainCycleDetectedException, "DirectoryEntries");
    listed[p.sid] = true;
    m_directoryEntries.push_back(entry);
    // Pushed in reverse so that the left subtree comes out first, then the
    // right one, then the children.
    if (entry->getChildSibling() != NOSTREAM) {
      // The root adds no name of its own: its children get the path "\", and the children of a
      // storage A below it get "\A\". Siblings belong to the same storage and keep the path
      // unchanged.
      UString child_path = p.path;
      if (p.sid != 0) child_path += entry->GetEscapedName();
      child_path += separator;
      stack.push_back({entry->getChildSibling(), std::move(child_path)});
    }
    if (entry->getRightSibling() != NOSTREAM) stack.push_back({entry->getRightSibling(), p.path});
    if (entry->getLeftSibling() != NOSTREAM) stack.push_back({entry->getLeftSibling(), p.path});
  }
}

std::shared_ptr<DirectoryEntry> DirectoryTree::GetDirectoryEntry(const UString& name) const {
  if (name.Empty()) return nullptr;
  const UString lower = name.ToLower();
  const bool full = name.GetBuffer()[0] == u'\\';
  const std::vector<UString>& names = full ? m_lowerFullNames : m_lowerEscapedNames;
  // A bare name may occur in several storages; the first one in walk order wins.
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == lower) return m_directoryEntries[i];
  return nullptr;
}

// The walk starts at sid 0, so the root is the first list element. If it could not be read,
// nothing else was reached, the list is empty and this throws.
std::shared_ptr<DirectoryEntry> DirectoryTree::RootEntry() const {
  for (const auto& e : m_directoryEntries)
    if (e->getSid() == 0) return e;
  B2X_THROW_CLASS(StreamNotFoundException, "Root Entry");
}

// The root entry's start sector and size describe the mini stream, not a stream of the root
// itself.
UInt32 DirectoryTree::GetMiniStreamStart() const { return RootEntry()->getStartSector(); }

UInt64 DirectoryTree::GetSizeOfMiniStream() const { return RootEntry()->getSizeOfStream(); }

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

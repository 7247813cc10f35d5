#pragma once
#include <memory>
#include <vector>

#include "Common/UString.h"
#include "StructuredStorage/Reader/DirectoryEntry.h"

namespace kyv {
class b2x_stream;

namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {

class InputHandler;
class Header;
class Fat;
class MiniFat;
class DirectoryTree;
class VirtualStream;

class IStructuredStorageReader {
public:
  virtual ~IStructuredStorageReader() = default;
  virtual const std::vector<std::shared_ptr<DirectoryEntry>>& GetAllEntries() = 0;
  virtual std::vector<std::shared_ptr<DirectoryEntry>> GetAllStreamEntries() = 0;
  virtual std::vector<UString> GetAllEntryNames() = 0;
  virtual std::vector<UString> GetAllStreamEntryNames() = 0;
  virtual std::shared_ptr<DirectoryEntry> GetRootDirectoryEntry() = 0;
  virtual void Close() = 0;
  virtual std::shared_ptr<VirtualStream> GetStream(const UString& name) = 0;
};

// Opens a compound file (512- or 4,096-byte sectors) and hands out its
// streams by full path ("\Macros\VBA\dir") or bare name, case ignored. Every
// failure is a b2x_exception. The source must outlive the reader, and the
// streams handed out must not outlive it.
class StructuredStorageReader : public IStructuredStorageReader {
public:
  explicit StructuredStorageReader(b2x_stream& source);
  ~StructuredStorageReader() override;

  const std::vector<std::shared_ptr<DirectoryEntry>>& GetAllEntries() override;
  std::vector<std::shared_ptr<DirectoryEntry>> GetAllStreamEntries() override;
  std::vector<UString> GetAllEntryNames() override;
  std::vector<UString> GetAllStreamEntryNames() override;
  std::shared_ptr<DirectoryEntry> GetRootDirectoryEntry() override;
  void Close() override;
  std::shared_ptr<VirtualStream> GetStream(const UString& name) override;

  Header& GetHeader() { return *m_header; }
  Fat& GetFat() { return *m_fat; }
  MiniFat& GetMiniFat() { return *m_miniFat; }

private:
  b2x_stream& m_source;
  std::unique_ptr<InputHandler> m_fileHandler;
  std::unique_ptr<Header> m_header;
  std::unique_ptr<Fat> m_fat;
  std::unique_ptr<MiniFat> m_miniFat;
  std::unique_ptr<DirectoryTree> m_directory;
};

}  // namespace Reader
}  // namespace StructuredStorage
}  // namespace b2xtranslator
}  // namespace kyv

#pragma once
#include <map>
#include <set>
#include <memory>
#include <vector>

#include "Common/Types.h"
#include "Common/UString.h"
#include "office_b2x/Common/CommonTranslatorLib/IVisitable.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PptRecords.h"

namespace kyv {
namespace b2xtranslator {
namespace StructuredStorage {
namespace Reader {
class IStructuredStorageReader;
class VirtualStream;
}  // namespace Reader
}  // namespace StructuredStorage

namespace PptFileFormat {

// User-edit chains longer than this come only from damaged or hostile files.
inline constexpr size_t kMaxUserEdits = 4096;

// The parsed presentation: read whole by the constructor, read-only after.
class PowerpointDocument : public CommonTranslatorLib::IVisitable {
public:
  PowerpointDocument(StructuredStorage::Reader::IStructuredStorageReader* reader,
                     const UString& password);
  ~PowerpointDocument() override;
  PowerpointDocument(const PowerpointDocument&) = delete;
  PowerpointDocument& operator=(const PowerpointDocument&) = delete;

  // The record stored under a persist id, or nothing when the directory has no such id.
  std::shared_ptr<Record> LoadPersistObject(UInt32 persistId);
  // The persist directories of the user-edit chain, oldest first; an empty
  // entry where an edit's directory offset holds another record.
  std::vector<std::shared_ptr<PersistDirectoryAtom>> CollectPersistDirectories();
  void ConstructPersistObjectDirectory();

  std::shared_ptr<b2x_stream> DocumentStream;
  std::shared_ptr<b2x_stream> UserStream;
  std::shared_ptr<CurrentUserAtom> CurrentUser;
  std::shared_ptr<b2x_stream> PicturesStream;
  std::shared_ptr<Pictures> PicturesRecord;
  std::shared_ptr<UserEditAtom> NewestUserEdit;
  std::map<UInt32, UInt32> PersistOffsets;
  std::shared_ptr<DocumentContainer> DocumentRecord;
  std::vector<std::shared_ptr<Slide>> MainMasters;
  std::vector<std::shared_ptr<Note>> NotesMasters;
  std::vector<std::shared_ptr<Handout>> HandoutMasters;
  std::vector<std::shared_ptr<Slide>> TitleMasters;
  std::map<UInt32, std::shared_ptr<Slide>> MastersById;
  std::map<UInt32, UInt32> MasterIdRemap;
  std::map<UInt32, std::shared_ptr<Slide>> CompositeMastersById;
  std::vector<std::shared_ptr<Slide>> Slides;
  std::vector<std::shared_ptr<Note>> Notes;
  std::map<UInt32, std::shared_ptr<ExOleEmbedContainer>> OleObjectsById;
  std::map<UInt32, std::shared_ptr<ExHyperlinkContainer>> HyperlinksById;
  std::shared_ptr<Crypto::BinaryOfficeFileDecryptor> Decryptor;
  UString Password;

private:
  std::shared_ptr<Record> ReadRecordAt(UInt32 offset);
  // Counts the bytes a record at the stream's position will copy; throws
  // once records overlap far beyond what a real file repeats.
  void ChargeRecordAt(Int64 offset);
  Int64 m_bytesRead = 0;
  void FindNewestUserEdit();
  // The nearest user edit that starts before an offset and was not visited.
  std::shared_ptr<UserEditAtom> FindEarlierUserEdit(UInt32 before, const std::set<UInt32>& visited,
                                                    UInt32& at);
  void CheckEncryption();
  void LoadDocumentRecord();
  void IdentifyMasterPersistObjects();
  void IdentifySlidePersistObjects();
  void IdentifyOlePersistObjects();
  void IdentifyHyperlinkObjects();
};

}  // namespace PptFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

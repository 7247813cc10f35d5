/*
 * Opens a binary PowerPoint presentation in a fixed order: the current user record leads to the
 * newest user edit, the chain of edits leads to the persist directories, and these map persist ids
 * to offsets in the document stream. From then on objects are loaded by id through
 * LoadPersistObject, which starts to decrypt once CheckEncryption has set Decryptor. The
 * constructor runs the steps, and each relies on members filled by earlier ones. Reads by offset
 * are charged to a shared byte budget. The lists of the document container finally fill the tables
 * of masters, slides, notes, OLE objects and hyperlinks.
 */
#include "office_b2x/PresentationProcessing/PptFileFormat/PowerpointDocument.h"

#include <algorithm>
#include <set>
#include <string>

#include "Common/DiagnosticHooks.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "office_b2x/Common/Crypto/BinaryOfficeFileDecryptor.h"
#include "office_b2x/Common/Crypto/DecryptingVirtualStream.h"
#include "office_b2x/PresentationProcessing/PptFileFormat/PPTRecordReader.h"

namespace kyv {
namespace b2xtranslator {
namespace PptFileFormat {

namespace {

constexpr Int32 kDroppedRecordReport = 2;
// Broken links of the user-edit chain that are repaired by a search.
constexpr int kMaxChainRepairs = 16;

constexpr char kEncryptedMessage[] =
    "The document is encrypted. The correct password has to be provided to open the document.";

// An unreadable session record, an empty password and a wrong password all end here, so a caller
// gets the same exception for each.
[[noreturn]] void ThrowEncrypted() {
  throw b2x_exception("", 0, "", "Encrypted Document", kEncryptedMessage, 2);
}

#define KYV_PPT_NULL(ptr, text) B2X_CHECK_NOT_NULL(ptr, text)

}  // namespace

PowerpointDocument::PowerpointDocument(StructuredStorage::Reader::IStructuredStorageReader* reader,
                                       const UString& password)
    : Password(password) {
  KYV_PPT_NULL(reader, "reader");
  // The readers that turn type codes into record classes have to be registered before the first
  // ReadRecord below.
  RegisterPptRecordReaders();

  UserStream = reader->GetStream(UString(u"Current User"));
  try {
    auto record = Record::ReadRecord(*UserStream);
    CurrentUser = RecordCast<CurrentUserAtom>(record);
    if (!CurrentUser) B2X_THROW("false", "Invalid CurrentUserAtom, cannot open this file!");
  } catch (const b2x_exception& e) {
    // A cut "Current User" (as a PowerPoint 95 file has) is no current user.
    if (!CurrentUser) B2X_THROW("false", "Invalid CurrentUserAtom, cannot open this file!");
    throw;
  }
  // Either of two tokens is accepted; the message shows a rejected one in decimal.
  if (CurrentUser->headerToken != 0xE391C05Fu && CurrentUser->headerToken != 0xF3D1C4DFu) {
    const std::string message = "File doesn't seem to be a PPT file. Magic Bytes = " +
                                std::to_string(CurrentUser->headerToken);
    B2X_THROW("false", message.c_str());
  }

  DocumentStream = reader->GetStream(UString(u"PowerPoint Document"));
  FindNewestUserEdit();
  ConstructPersistObjectDirectory();
  // Must follow the directory, as the session record is found by persist id, and precede the
  // pictures and the document, whose keys come from Decryptor.
  CheckEncryption();

  // The stream is optional, so the entry list is searched first. The listed name has a leading
  // backslash, while GetStream takes the name without it.
  for (const UString& name : reader->GetAllStreamEntryNames()) {
    if (name.GetRep() != u"\\Pictures") continue;
    PicturesStream = reader->GetStream(UString(u"Pictures"));
    KYV_PPT_NULL(PicturesStream, "PicturesStream");
    try {
      // Capped at 2147483647 because Pictures also uses its length as a signed 32-bit stream
      // position.
      const Int64 length = std::min<Int64>(PicturesStream->getLength64(), INT32_MAX);
      PicturesRecord = std::make_shared<Pictures>(
          *PicturesStream, static_cast<UInt32>(length),
          Decryptor ? Decryptor->ComputeBlockKey(Password, 0) : std::vector<UInt8>());
    } catch (const Common::Exception& e) {
      // Slides without their pictures are better than no slides.
      Common::ReportToSink(kDroppedRecordReport, "The Pictures stream cannot be read", e.what());
    }
    break;
  }

  LoadDocumentRecord();
  IdentifyMasterPersistObjects();
  IdentifySlidePersistObjects();
  IdentifyOlePersistObjects();
  IdentifyHyperlinkObjects();
}

PowerpointDocument::~PowerpointDocument() = default;

void PowerpointDocument::ChargeRecordAt(Int64 offset) {
  // A real file reads each byte of its stream about once: edits,
  // directories and persist objects do not overlap. Hostile offsets that
  // all lead into one large record would copy it again and again.
  const Int64 length = DocumentStream->getLength64();
  // Too few bytes for a record header: nothing is charged and the stream position stays as it was.
  if (length - offset < 8) return;
  // The body size fills the last four bytes of the 8-byte header.
  DocumentStream->Seek(offset + 4, 0);
  const Int64 claimed = DocumentStream->ReadUInt32();
  // The claim counts only as far as the stream can serve it: at offset 100 of a 1000-byte stream,
  // a claim of 5000 costs 8 + 892 = 900.
  m_bytesRead += 8 + std::min(claimed, length - offset - 8);
  // The budget is four times the stream plus 4 MiB, so a 1 MiB stream allows 8 MiB of records over
  // the life of the object. The fixed part leaves room for small files.
  if (m_bytesRead > 4 * length + (Int64(4) << 20))
    B2X_THROW("m_bytesRead <= 4 * length", "The records of the document overlap too often to be read");
  DocumentStream->Seek(offset, 0);
}

std::shared_ptr<Record> PowerpointDocument::ReadRecordAt(UInt32 offset) {
  // An offset past the stream names nothing.
  if (static_cast<Int64>(offset) >= DocumentStream->getLength64()) return nullptr;
  ChargeRecordAt(offset);
  // Still needed after the charge, which returns without seeking when fewer than 8 bytes remain.
  DocumentStream->Seek(offset, 0);
  return Record::ReadRecord(*DocumentStream);
}

void PowerpointDocument::FindNewestUserEdit() {
  // Stays null if the offset is past the stream or holds another record. The chain is then empty,
  // no document record is loaded, and opening stops at the null check in
  // IdentifyMasterPersistObjects.
  NewestUserEdit = RecordCast<UserEditAtom>(ReadRecordAt(CurrentUser->offsetToCurrentEdit));
}

// Walks from the newest edit to the oldest and returns the reverse. An edit at 9000 whose
// offsetLastEdit is 4000, where the chain ends with 0, gives the directory of 4000 first and that
// of 9000 second.
std::vector<std::shared_ptr<PersistDirectoryAtom>> PowerpointDocument::CollectPersistDirectories() {
  std::vector<std::shared_ptr<PersistDirectoryAtom>> newestFirst;
  std::set<UInt32> visited{CurrentUser ? CurrentUser->offsetToCurrentEdit : 0u};
  std::shared_ptr<UserEditAtom> edit = NewestUserEdit;
  // An offsetLastEdit that points back into the chain ends the walk, as
  // does a chain longer than any real file holds.
  UInt32 current = CurrentUser ? CurrentUser->offsetToCurrentEdit : 0;
  int recoveries = 0;
  while (edit && newestFirst.size() < kMaxUserEdits) {
    newestFirst.push_back(RecordCast<PersistDirectoryAtom>(ReadRecordAt(edit->offsetPersistDirectory)));
    const UInt32 previous = edit->offsetLastEdit;
    if (previous == 0) break;
    // The insert fails for an offset already walked, which sends a looping chain to the repair
    // below instead of following it again.
    if (visited.insert(previous).second) {
      edit = RecordCast<UserEditAtom>(ReadRecordAt(previous));
      // Moves even when no edit was found at previous, so the repair then searches backwards from
      // that offset.
      current = previous;
      if (edit) continue;
    }
    // An edit that names itself, a later edit or no edit broke the chain
    // when it was saved: the edit stored just before it continues it.
    if (++recoveries > kMaxChainRepairs) break;
    UInt32 at = 0;
    // A null result ends the loop; the directories gathered so far are still returned.
    edit = FindEarlierUserEdit(current, visited, at);
    if (edit) {
      visited.insert(at);
      current = at;
    }
  }
  return std::vector<std::shared_ptr<PersistDirectoryAtom>>(newestFirst.rbegin(), newestFirst.rend());
}

std::shared_ptr<UserEditAtom> PowerpointDocument::FindEarlierUserEdit(UInt32 before,
                                                                     const std::set<UInt32>& visited,
                                                                     UInt32& at) {
  // Scanned backwards in windows; a window overlaps the next by a header.
  constexpr Int64 kWindow = 1 << 16;
  // An offset beyond the stream starts the search at the stream's end.
  Int64 end = std::min<Int64>(before, DocumentStream->getLength64());
  while (end >= 8) {
    const Int64 start = std::max<Int64>(0, end - kWindow);
    DocumentStream->Seek(start, 0);
    // Eight bytes past the window are read as well, so that a header starting inside it and
    // running over its end is seen whole.
    const std::vector<UInt8> bytes = DocumentStream->ReadBytes(static_cast<Int32>(std::min<Int64>(end + 8, DocumentStream->getLength64()) - start));
    // Runs from the last place where a full header fits down to 0, so the first match is the
    // nearest one before the limit.
    for (Int64 i = std::min<Int64>(end - start, static_cast<Int64>(bytes.size()) - 8); i >= 0; --i) {
      const UInt8* h = bytes.data() + i;
      const UInt32 size = h[4] | (h[5] << 8) | (h[6] << 16) | (UInt32(h[7]) << 24);
      // A test on raw bytes that spares parsing at every offset: type code 0x0FF5 in little-endian
      // order, and a body of 28 bytes, or 32 with the optional session reference that UserEditAtom
      // reads.
      if (h[0] != 0 || h[1] != 0 || h[2] != 0xF5 || h[3] != 0x0F || (size != 28 && size != 32)) continue;
      const UInt32 offset = static_cast<UInt32>(start + i);
      // The extra eight bytes can show a header at or after the limit, which is not an earlier
      // edit.
      if (offset >= before || visited.count(offset)) continue;
      if (auto edit = RecordCast<UserEditAtom>(ReadRecordAt(offset))) {
        at = offset;
        return edit;
      }
    }
    if (start == 0) break;
    end = start;
  }
  return nullptr;
}

void PowerpointDocument::ConstructPersistObjectDirectory() {
  // Directories come oldest first and plain assignment overwrites, so the newest offset of an id
  // wins. An entry with persistId 5 and offsets 100 and 300 sets 5 to 100 and 6 to 300; a later
  // edit that saves object 6 again replaces only the 300.
  for (const auto& pdAtom : CollectPersistDirectories()) {
    KYV_PPT_NULL(pdAtom, "*pdAtom");
    for (const auto& entry : pdAtom->PersistDirEntries) {
      UInt32 id = entry.persistId;
      for (UInt32 offset : entry.rgPersistOffset) PersistOffsets[id++] = offset;
    }
  }
}

void PowerpointDocument::CheckEncryption() {
  // An edit without a session reference belongs to a file that is not encrypted, and Decryptor
  // stays null.
  if (!NewestUserEdit || !NewestUserEdit->encryptSessionPersistIdRef) return;
  // The session is read before any decryption starts; one naming nothing, or
  // not the session record, cannot open the file either.
  std::shared_ptr<CryptSession10Container> session;
  try {
    session = RecordCast<CryptSession10Container>(
        LoadPersistObject(*NewestUserEdit->encryptSessionPersistIdRef));
  } catch (const b2x_exception&) {
    ThrowEncrypted();
  }
  if (!session || !session->Decryptor || Password.GetLength() == 0 ||
      !session->Decryptor->VerifyPassword(Password))
    ThrowEncrypted();
  // From here on LoadPersistObject decrypts what it reads, so this is set only after the password
  // has been verified.
  Decryptor = session->Decryptor;
}

std::shared_ptr<Record> PowerpointDocument::LoadPersistObject(UInt32 persistId) {
  const auto found = PersistOffsets.find(persistId);
  if (found == PersistOffsets.end()) return nullptr;
  if (!Decryptor) return ReadRecordAt(found->second);
  if (static_cast<Int64>(found->second) >= DocumentStream->getLength64()) return nullptr;
  ChargeRecordAt(found->second);
  DocumentStream->Seek(found->second, 0);
  // The key is derived from the persist id, so each object has to be read with the id it is stored
  // under.
  Crypto::DecryptingVirtualStream decrypted(*DocumentStream, Decryptor->ComputeBlockKey(Password, persistId),
                                            -1, false);
  return Record::ReadRecord(decrypted);
}

void PowerpointDocument::LoadDocumentRecord() {
  // Failures here are only reported. They leave DocumentRecord null, and the next step refuses to
  // go on without it.
  if (!NewestUserEdit) return;
  try {
    auto record = LoadPersistObject(NewestUserEdit->docPersistIdRef);
    DocumentRecord = RecordCast<DocumentContainer>(record);
    if (record && !DocumentRecord)
      Common::ReportToSink(kDroppedRecordReport, "The document persist object is not a document container");
  } catch (const b2x_exception& e) {
    Common::ReportToSink(kDroppedRecordReport, "The document container cannot be read", e.what());
  }
}

void PowerpointDocument::IdentifyMasterPersistObjects() {
  KYV_PPT_NULL(DocumentRecord, "DocumentRecord");
  for (const auto& atom : DocumentRecord->MasterEntries) {
    KYV_PPT_NULL(atom, "*masterPersistAtom");
    auto record = LoadPersistObject(atom->persistIdRef);
    // A master entry that leads nowhere, or to another class of record, is
    // left out: its slides are reported when they are converted.
    auto master = RecordCast<Slide>(record);
    if (!master) {
      Common::ReportToSink(kDroppedRecordReport, record ? "A master entry names no master"
                                                        : "A master entry names no persist object");
      continue;
    }
    // Ties the record to its list entry, which holds the slideId used as key below.
    master->SlidePersist = atom;
    if (auto main = RecordCast<MainMaster>(record)) {
      // Maps the id a master had originally to the id it has in this file.
      if (auto original = FindChild<OriginalMainMasterId>(*main))
        MasterIdRemap[original->mainMasterId] = atom->slideId;
      // Composite masters are kept in their own map; the continue keeps them out of MainMasters
      // and MastersById.
      if (FindChild<RoundTripCompositeMasterId12Atom>(*main)) {
        CompositeMastersById.emplace(atom->slideId, master);
        continue;
      }
      MainMasters.push_back(master);
    } else {
      TitleMasters.push_back(master);
    }
    // emplace keeps the first master when two entries share a slideId.
    MastersById.emplace(atom->slideId, master);
  }
  auto datom = FindChild<DocumentAtom>(*DocumentRecord);
  KYV_PPT_NULL(datom, "datom");
  // A reference that the directory does not know loads as null, so a presentation without a notes
  // or handout master simply adds none.
  if (auto notes = RecordCast<Note>(LoadPersistObject(datom->notesMasterPersistIdRef))) {
    NotesMasters.push_back(notes);
  }
  if (auto handout = RecordCast<Handout>(LoadPersistObject(datom->handoutMasterPersistIdRef))) {
    HandoutMasters.push_back(handout);
  }
}

void PowerpointDocument::IdentifySlidePersistObjects() {
  KYV_PPT_NULL(DocumentRecord, "DocumentRecord");
  for (const auto& atom : DocumentRecord->SlideEntries) {
    // An entry that leads to no slide is passed over, so Slides can be shorter than SlideEntries
    // and positions in the two need not match.
    if (auto slide = RecordCast<Slide>(LoadPersistObject(atom->persistIdRef))) {
      slide->SlidePersist = atom;
      Slides.push_back(slide);
    }
  }
  for (const auto& atom : DocumentRecord->NotesEntries) {
    if (auto note = RecordCast<Note>(LoadPersistObject(atom->persistIdRef))) {
      note->SlidePersist = atom;
      Notes.push_back(note);
    }
  }
}

void PowerpointDocument::IdentifyOlePersistObjects() {
  KYV_PPT_NULL(DocumentRecord, "DocumentRecord");
  for (const auto& list : CollectChildren<ExObjListContainer>(*DocumentRecord)) {
    for (const auto& embed : CollectChildren<ExOleEmbedContainer>(*list)) {
      auto atom = FindChild<ExOleObjAtom>(*embed);
      if (!atom) continue;
      // OleStorage may be null when the storage cannot be found; the object is indexed all the
      // same, so users of the map have to test it.
      embed->OleStorage = RecordCast<ExOleObjStgAtom>(LoadPersistObject(atom->persistIdRef));
      OleObjectsById.emplace(static_cast<UInt32>(atom->exObjId), embed);
    }
  }
}

void PowerpointDocument::IdentifyHyperlinkObjects() {
  KYV_PPT_NULL(DocumentRecord, "DocumentRecord");
  for (const auto& list : CollectChildren<ExObjListContainer>(*DocumentRecord)) {
    for (const auto& child : list->m_children) {
      auto link = RecordCast<ExHyperlinkContainer>(child);
      if (!link) continue;
      // ExHyperlinkContainer stores its first child here whatever its class, so the cast decides
      // whether the link has an id to be indexed by.
      auto atom = RecordCast<ExHyperlinkAtom>(link->HyperlinkAtom);
      if (!atom) continue;
      HyperlinksById.emplace(atom->exHyperlinkId, link);
    }
  }
}

}  // namespace PptFileFormat
}  // namespace b2xtranslator
}  // namespace kyv

#include "office_b2x/WordProcessing/WordprocessingMLMapping/MacroBinaryMapping.h"

#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StorageDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/WordProcessing/DocFileFormat/WordDocument.h"

namespace kyv {
namespace b2xtranslator {
namespace WordprocessingMLMapping {

using StructuredStorage::Reader::StructuredStorageReader;

namespace {

constexpr UInt8 kStorageType = 1;

std::u16string Full(const StructuredStorage::Common::AbstractDirectoryEntry& e) {
  return e.GetFullName().GetRep();
}

std::vector<UInt8> StreamBytes(StructuredStorageReader& storage, const UString& name) {
  auto stream = storage.GetStream(name);
  stream->Seek(0, 0);
  return stream->ReadBytes(static_cast<Int32>(stream->getLength64()));
}

}  // namespace

bool HasMacroStorage(StructuredStorageReader& storage) {
  for (const auto& e : storage.GetAllEntries())
    if (e && e->getType() == kStorageType && Full(*e) == u"\\Macros") return true;
  return false;
}

void MacroBinaryMapping::Apply(const DocFileFormat::WordDocument& doc) {
  B2X_CHECK_NOT_NULL(doc.Storage, "doc.Storage");
  StructuredStorageReader& storage = *doc.Storage;
  b2x_uuid rootClsid{}, vbaClsid{};
  for (const auto& e : storage.GetAllEntries()) {
    if (!e) continue;
    const std::u16string name = Full(*e);
    if (name == u"\\Macros") rootClsid = e->getClsid();
    if (name == u"\\Macros\\VBA") vbaClsid = e->getClsid();
  }
  StructuredStorage::Writer::StructuredStorageWriter writer;
  auto* root = writer.getRootDirectoryEntry();
  root->setClsid(rootClsid);
  auto vba = root->AddStorageDirectoryEntry("VBA");
  vba->setClsid(vbaClsid);
  const std::u16string prefix = u"\\Macros\\VBA\\";
  for (const auto& e : storage.GetAllStreamEntries()) {
    if (!e) continue;
    const std::u16string name = Full(*e);
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    vba->AddStreamDirectoryEntry(e->getName(),
                                 std::make_shared<b2x_streamreader>(StreamBytes(storage, e->GetFullName())));
  }
  for (const char16_t* name : {u"PROJECT", u"PROJECTwm"}) {
    const UString full(std::u16string(u"\\Macros\\") + name);
    root->AddStreamDirectoryEntry(UString(std::u16string(name)),
                                  std::make_shared<b2x_streamreader>(StreamBytes(storage, full)));
  }
  writer.write(*_part->GetStream());
}

}  // namespace WordprocessingMLMapping
}  // namespace b2xtranslator
}  // namespace kyv

#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/MacroBinaryMapping.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Common/Warn.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StorageDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"
#include "office_b2x/Common/OpenXmlLib/OpenXmlPackage.h"
#include "office_b2x/Spreadsheet/SpreadsheetMLMapping/ExcelContext.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsDocument.h"
#include "office_b2x/Spreadsheet/XlsFileFormat/XlsMessages.h"

namespace kyv::b2xtranslator::SpreadsheetMLMapping {

using StructuredStorage::Reader::StructuredStorageReader;

namespace {

constexpr UInt8 kStorageType = 1;
constexpr UInt8 kStreamType = 2;
constexpr char16_t kProjectPath[] = u"\\_VBA_PROJECT_CUR";
constexpr char16_t kProjectPrefix[] = u"\\_VBA_PROJECT_CUR\\";
constexpr char16_t kVbaPath[] = u"\\_VBA_PROJECT_CUR\\VBA";
// With the separator, so that a sibling storage such as "VBA2" keeps its own
// place instead of being poured into "VBA".
constexpr char16_t kVbaPrefix[] = u"\\_VBA_PROJECT_CUR\\VBA\\";
constexpr char16_t kProjectStream[] = u"\\_VBA_PROJECT_CUR\\PROJECT";
constexpr char16_t kProjectWmStream[] = u"\\_VBA_PROJECT_CUR\\PROJECTwm";

std::u16string Full(const StructuredStorage::Common::AbstractDirectoryEntry& e) { return e.GetFullName().GetRep(); }

std::vector<UInt8> StreamBytes(StructuredStorageReader& storage, const UString& fullName) {
  auto stream = storage.GetStream(fullName);
  const UInt64 length = stream->getLength64();
  // The reader has checked the length against the sector chain, so it is
  // bounded by the file; only the width of the read is left to check.
  B2X_CHECK(length <= static_cast<UInt64>(INT32_MAX), "length <= INT32_MAX", b2x_msg::kIndexOutOfRange);
  stream->Seek(0, 0);
  std::vector<UInt8> bytes = stream->ReadBytes(static_cast<Int32>(length));
  B2X_CHECK(bytes.size() == length, "bytes.size() == length", b2x_msg::kReadBytesMismatches);
  return bytes;
}

}  // namespace

bool HasVbaProjectStorage(StructuredStorageReader& storage) {
  for (const auto& e : storage.GetAllEntries())
    if (e && e->getType() == kStorageType && Full(*e) == kProjectPath) return true;
  return false;
}

void MacroBinaryMapping::Apply(Spreadsheet::XlsFileFormat::XlsDocument* xls) {
  B2X_CHECK_NOT_NULL(xls, "xls");
  B2X_CHECK_NOT_NULL(xls->storageReader(), "xls->storageReader()");
  B2X_CHECK_NOT_NULL(m_context, "m_context");
  B2X_CHECK_NOT_NULL(m_context->m_document, "m_context->m_document");
  StructuredStorageReader& storage = *xls->storageReader();

  StructuredStorage::Writer::StructuredStorageWriter writer;
  try {
    b2x_uuid rootClsid{}, vbaClsid{};
    std::shared_ptr<StructuredStorage::Common::AbstractDirectoryEntry> project, projectWm;
    for (const auto& e : storage.GetAllEntries()) {
      if (!e) continue;
      const std::u16string name = Full(*e);
      if (e->getType() == kStorageType && name == kProjectPath) rootClsid = e->getClsid();
      if (e->getType() == kStorageType && name == kVbaPath) vbaClsid = e->getClsid();
      if (e->getType() == kStreamType && name == kProjectStream) project = e;
      if (e->getType() == kStreamType && name == kProjectWmStream) projectWm = e;
    }
    // A project without its PROJECT or PROJECTwm stream cannot be opened by
    // an editor; the workbook itself is whole without it.
    if (!project || !projectWm) {
      KYV_WARN("project && projectWm", Spreadsheet::XlsFileFormat::msg::kVbaProjectIncomplete);
      return;
    }
    auto* root = writer.getRootDirectoryEntry();
    root->setClsid(rootClsid);
    auto vba = root->AddStorageDirectoryEntry("VBA");
    vba->setClsid(vbaClsid);
    const std::u16string projectPrefix = kProjectPrefix;
    const std::u16string vbaPrefix = kVbaPrefix;
    const auto inProject = [&](const std::u16string& name) {
      return name.compare(0, projectPrefix.size(), projectPrefix) == 0;
    };
    const auto inVba = [&](const std::u16string& name) {
      return name == kVbaPath || name.compare(0, vbaPrefix.size(), vbaPrefix) == 0;
    };
    // The project's other storages (a form's designer data, for one) keep
    // their place below the root, parents before children.
    std::map<std::u16string, StructuredStorage::Writer::StorageDirectoryEntry*> storages{{kProjectPath, root}};
    std::vector<std::shared_ptr<StructuredStorage::Common::AbstractDirectoryEntry>> others;
    for (const auto& e : storage.GetAllEntries())
      if (e && e->getType() == kStorageType && inProject(Full(*e)) && !inVba(Full(*e))) others.push_back(e);
    std::stable_sort(others.begin(), others.end(),
                     [](const auto& a, const auto& b) { return Full(*a).size() < Full(*b).size(); });
    for (const auto& e : others) {
      const std::u16string name = Full(*e);
      const auto parent = storages.find(name.substr(0, name.rfind(u'\\')));
      if (parent == storages.end()) continue;
      auto child = parent->second->AddStorageDirectoryEntry(e->getName().ConvertToUtf8());
      child->setClsid(e->getClsid());
      storages[name] = child.get();
    }
    for (const auto& e : storage.GetAllStreamEntries()) {
      if (!e) continue;
      const std::u16string name = Full(*e);
      if (!inProject(name) || e == project || e == projectWm) continue;
      StructuredStorage::Writer::StorageDirectoryEntry* target = nullptr;
      if (inVba(name)) {
        // Streams of storages below "VBA" land flat in it; a repeated name
        // keeps the first.
        target = vba.get();
      } else {
        const auto parent = storages.find(name.substr(0, name.rfind(u'\\')));
        if (parent == storages.end()) continue;
        target = parent->second;
      }
      target->AddStreamDirectoryEntry(e->getName(),
                                      std::make_shared<b2x_streamreader>(StreamBytes(storage, e->GetFullName())));
    }
    for (const auto& [entry, name] : {std::pair{project, u"PROJECT"}, std::pair{projectWm, u"PROJECTwm"}}) {
      root->AddStreamDirectoryEntry(UString(std::u16string(name)),
                                    std::make_shared<b2x_streamreader>(StreamBytes(storage, entry->GetFullName())));
    }
  } catch (const Common::Exception&) {
    // A damaged chain or entry inside the project drops the project only.
    KYV_WARN("project streams readable", Spreadsheet::XlsFileFormat::msg::kVbaProjectIncomplete);
    return;
  }
  auto part = m_context->m_document->GetWorkbookPart()->GetVbaProjectPart();
  writer.write(*part->GetStream());
}

}  // namespace kyv::b2xtranslator::SpreadsheetMLMapping

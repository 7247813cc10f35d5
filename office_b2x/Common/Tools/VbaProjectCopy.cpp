#include "office_b2x/Common/Tools/VbaProjectCopy.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "StructuredStorage/Common/b2x_exception.h"
#include "StructuredStorage/Common/b2x_stream.h"
#include "StructuredStorage/Reader/StructuredStorageReader.h"
#include "StructuredStorage/Reader/VirtualStream.h"
#include "StructuredStorage/Writer/RootDirectoryEntry.h"
#include "StructuredStorage/Writer/StorageDirectoryEntry.h"
#include "StructuredStorage/Writer/StructuredStorageWriter.h"

namespace kyv::b2xtranslator {

using StructuredStorage::Reader::StructuredStorageReader;

namespace {

constexpr UInt8 kStorageType = 1;
constexpr UInt8 kStreamType = 2;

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

bool HasVbaProjectAt(StructuredStorageReader& storage, const std::u16string& project_path) {
  for (const auto& e : storage.GetAllEntries())
    if (e && e->getType() == kStorageType && Full(*e) == project_path) return true;
  return false;
}

bool CopyVbaProject(StructuredStorageReader& storage, const std::u16string& project_path,
                    StructuredStorage::Writer::StructuredStorageWriter& out) {
  const std::u16string project_prefix = project_path + u"\\";
  const std::u16string vba_path = project_path + u"\\VBA";
  // With the separator, so that a sibling storage such as "VBA2" keeps its
  // own place instead of being poured into "VBA".
  const std::u16string vba_prefix = vba_path + u"\\";
  const std::u16string project_stream = project_path + u"\\PROJECT";
  const std::u16string project_wm_stream = project_path + u"\\PROJECTwm";
  try {
    b2x_uuid rootClsid{}, vbaClsid{};
    std::shared_ptr<StructuredStorage::Common::AbstractDirectoryEntry> project, projectWm;
    for (const auto& e : storage.GetAllEntries()) {
      if (!e) continue;
      const std::u16string name = Full(*e);
      if (e->getType() == kStorageType && name == project_path) rootClsid = e->getClsid();
      if (e->getType() == kStorageType && name == vba_path) vbaClsid = e->getClsid();
      if (e->getType() == kStreamType && name == project_stream) project = e;
      if (e->getType() == kStreamType && name == project_wm_stream) projectWm = e;
    }
    // A project without its PROJECT or PROJECTwm stream cannot be opened by
    // an editor.
    if (!project || !projectWm) return false;
    auto* root = out.getRootDirectoryEntry();
    root->setClsid(rootClsid);
    auto vba = root->AddStorageDirectoryEntry("VBA");
    vba->setClsid(vbaClsid);
    const auto inProject = [&](const std::u16string& name) {
      return name.compare(0, project_prefix.size(), project_prefix) == 0;
    };
    const auto inVba = [&](const std::u16string& name) {
      return name == vba_path || name.compare(0, vba_prefix.size(), vba_prefix) == 0;
    };
    // The project's other storages (a form's designer data, for one) keep
    // their place below the root, parents before children.
    std::map<std::u16string, StructuredStorage::Writer::StorageDirectoryEntry*> storages{{project_path, root}};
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
    return false;
  }
  return true;
}

}  // namespace kyv::b2xtranslator

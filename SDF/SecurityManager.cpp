/*
 * Maps filter names to creator functions and makes handlers from them. The registry comes into
 * being at the first Instance call, already holding the standard entry, and lasts until Destroy. A
 * lookup passes the key length, version and custom data on to the creator.
 */
#include "SDF/SecurityManager.h"

#include "Common/Exception.h"
#include "SDF/DefaultSecurityHandler.h"

namespace kyv {
namespace SDF {

SecurityHandler* CreateDefaultSecurityHandler(const char* filter_name, Int32 key_length_bits,
                                              Int32 version, void*) {
  // A provisional revision; the file's R replaces it in Initialize.
  SecurityHandlerInfo info;
  info.version = version;
  info.key_length_bits = key_length_bits;
  // Version 1 gives revision 2, versions 2 and 3 give 3, version 4 gives 4, and version 5 gives 6.
  info.revision = version == 1 ? 2 : version <= 3 ? 3 : version == 4 ? 4 : 6;
  return new DefaultSecurityHandler(info, filter_name);
}

SecurityManager::SecurityManager() {
  m_entries["Standard"] = SecurityHandlerEntry{"Standard Security", &CreateDefaultSecurityHandler};
}

namespace {
// Created on first use; the library's termination deletes it, so that
// handlers registered before a termination do not outlive it.
SecurityManager* gl_security_manager = nullptr;
}  // namespace

SecurityManager& SecurityManager::Instance() {
  if (!gl_security_manager) gl_security_manager = new SecurityManager();
  return *gl_security_manager;
}

void SecurityManager::Destroy() {
  delete gl_security_manager;
  // Without the reset, the next Instance would return the deleted registry instead of making a new
  // one.
  gl_security_manager = nullptr;
}

void SecurityManager::RegisterHandler(const std::string& filter_name,
                                      const SecurityHandlerEntry& entry) {
  // A map's emplace keeps an entry that already exists, so the old one has to go first.
  m_entries.erase(filter_name);
  m_entries.emplace(filter_name, entry);
}

std::unique_ptr<SecurityHandler> SecurityManager::GetSecurityHandler(
    const std::string& filter_name, const SecurityHandlerInfo& info, void* custom_data,
    bool standard_only) {
  auto found = m_entries.find(filter_name);
  if (found == m_entries.end()) KYV_THROW("false", "Requested security handler was not found.");
  // The test is on the creator, not the name, so another creator registered as "Standard" is
  // turned down too.
  if (standard_only && found->second.creator != &CreateDefaultSecurityHandler) return nullptr;
  if (!found->second.creator) return nullptr;
  return std::unique_ptr<SecurityHandler>(found->second.creator(
      filter_name.c_str(), info.key_length_bits, info.version, custom_data));
}

}  // namespace SDF
}  // namespace kyv

#pragma once
#include <map>
#include <memory>
#include <string>

#include "Common/Types.h"

namespace kyv {
namespace SDF {

class SecurityHandler;

// What the Encrypt dictionary says of its handler before one is made.
struct SecurityHandlerInfo {
  Int32 revision = 3;          // R
  Int32 version = 2;           // V
  Int32 key_length_bits = 128;  // Length
};

// Makes a new handler for (filter name, key length in bits, V, custom data);
// the caller owns the result, which may be null.
using SecurityHandlerCreator = SecurityHandler* (*)(const char* filter_name, Int32 key_length_bits,
                                                    Int32 version, void* custom_data);

struct SecurityHandlerEntry {
  std::string description;
  SecurityHandlerCreator creator = nullptr;
};

// The creator registered under "Standard": a DefaultSecurityHandler.
SecurityHandler* CreateDefaultSecurityHandler(const char* filter_name, Int32 key_length_bits,
                                              Int32 version, void* custom_data);

// The process-wide registry of security handlers by filter name. It starts
// with "Standard" alone. Registration takes no lock: register before opening
// documents.
class SecurityManager {
public:
  static SecurityManager& Instance();
  // Deletes the registry; the next Instance starts again with "Standard"
  // alone. Only while no document is being opened.
  static void Destroy();

  // Replaces an entry of the same name.
  void RegisterHandler(const std::string& filter_name, const SecurityHandlerEntry& entry);
  // A new handler for the filter; null in standard-only mode for a creator
  // other than the standard one. Throws when the name is not registered.
  std::unique_ptr<SecurityHandler> GetSecurityHandler(const std::string& filter_name,
                                                      const SecurityHandlerInfo& info,
                                                      void* custom_data, bool standard_only);

private:
  SecurityManager();

  std::map<std::string, SecurityHandlerEntry> m_entries;
};

}  // namespace SDF
}  // namespace kyv

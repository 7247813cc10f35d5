// Feeds arbitrary text to the preference reader, with and without the
// header, and reads every entry back. Includes name files that do not exist
// here, so a load stops at the first one with an error; nothing may read
// past the text or loop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Qestra/global/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kyv::Qestra;
  if (size > 65536) return 0;
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::string texts[] = {body, "QESTRA PREFS\nOWNER:f\nVERSION:1\n" + body};
  for (const std::string& text : texts) {
    YzvPrefs* prefs = nullptr;
    char owner[256];
    int32_t version = 0;
    if (yzvPrefsReadText(&prefs, text.c_str(), owner, &version, "fuzz") == 0 && prefs) {
      for (YzvPrefsSection* section = prefs->sections; section; section = section->next) {
        YzvPrefsEntry* iterator = yzvPrefsFirstEntry(prefs, section->name);
        char name[32];
        ichar* value = nullptr;
        while (yzvPrefsNextEntry(&iterator, name, &value)) {
          std::free(value);
          yzvPrefsGetInt(prefs, section->name, name);
          yzvPrefsGetBool(prefs, section->name, name);
          std::free(yzvPrefsGetString(prefs, section->name, name));
        }
      }
    }
    yzvPrefsFree(prefs);
  }
  return 0;
}

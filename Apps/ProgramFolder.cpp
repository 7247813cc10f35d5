#include "Apps/ProgramFolder.h"

#include <unistd.h>

#include <vector>

namespace rastavo {

int GetProgramFolder(std::string& folder) {
  // readlink neither terminates nor tells the full length of a cut result, so
  // grow the buffer until the path fits with room to spare.
  std::vector<char> buffer(256);
  for (;;) {
    ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return -1;
    if (static_cast<size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<size_t>(length));
      size_t slash = path.rfind('/');
      if (slash == std::string::npos) return -1;
      folder = slash == 0 ? std::string("/") : path.substr(0, slash);
      return 0;
    }
    if (buffer.size() >= 65536) return -1;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace rastavo

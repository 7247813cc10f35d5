#pragma once
// External programs the tests compare against (the poppler tools,
// LibreOffice): whether one is installed, and its output.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kyv {
namespace testing {

inline bool HasTool(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of `command` run by the shell; empty when it cannot
// start.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace testing
}  // namespace kyv

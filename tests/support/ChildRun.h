#pragma once
// Saves tested as another user would run them: in a child process (whose
// rights a test may drop), the answer read back through a pipe, and the
// folder read afterwards for what a save left behind.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kyv {
namespace testing {

// The names in a folder, sorted: a save leaves none of its own there.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// `run` in a child process: the code and message it answers, or -1 and
// what went wrong when the child could not be made or did not answer.
inline std::pair<int, std::string> AnswerInChild(const std::function<std::pair<int, std::string>()>& run) {
  int ends[2];
  if (::pipe(ends) != 0) return {-1, "pipe"};
  const pid_t child = ::fork();
  if (child < 0) return {-1, "fork"};
  if (child == 0) {
    ::close(ends[0]);
    const auto [code, message] = run();
    const std::string said = std::to_string(code) + " " + message;
    (void)!::write(ends[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string said;
  char buffer[512];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof(buffer))) > 0;) said.append(buffer, size_t(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const size_t space = said.find(' ');
  if (!WIFEXITED(status) || space == std::string::npos) return {-1, "child: " + said};
  return {std::atoi(said.c_str()), said.substr(space + 1)};
}

}  // namespace testing
}  // namespace kyv

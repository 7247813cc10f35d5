#pragma once
// Runs the built rastavo as a child process and collects what it printed.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace cli {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}

// A temporary folder that is removed with everything in it.
class TempFolder {
public:
  TempFolder() {
    char pattern[] = "/tmp/rastavo_cli_XXXXXX";
    if (mkdtemp(pattern)) m_path = pattern;
  }
  ~TempFolder() {
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

  // Writes a file, creating its folders.
  void Write(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(*this / relative).parent_path());
    std::ofstream(*this / relative, std::ios::binary) << content;
  }

private:
  std::string m_path;
};

// Runs the program with `args` in `folder`, standard input read from
// `input`. The locale variables of the environment are replaced by `locale`
// so that the outcome does not depend on the machine's settings.
inline Result RunRastavoIn(const std::string& folder, const std::vector<std::string>& args,
                           const std::string& input = "", const std::string& locale = "C") {
  std::vector<std::string> env_texts;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0)
      env_texts.push_back(*e);
  env_texts.push_back("LC_ALL=" + locale);
  std::vector<char*> envp;
  for (std::string& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::vector<std::string> arg_texts{KYV_RASTAVO_BIN};
  arg_texts.insert(arg_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : arg_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  Result result;
  // Standard input comes from a file, so that no pipe can fill up.
  TempFolder input_folder;
  const std::string input_path = input_folder / "stdin";
  std::ofstream(input_path, std::ios::binary) << input;

  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]), close(out[1]), close(err[0]), close(err[1]);
    int in = open(input_path.c_str(), O_RDONLY);
    dup2(in, 0);
    if (chdir(folder.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // Standard error stays empty, so reading one pipe after the other cannot
  // block the child.
  result.out = ReadAll(out[0]);
  result.err = ReadAll(err[0]);
  close(out[0]);
  close(err[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return result;
}

// Runs the program in a fresh temporary folder.
inline Result RunRastavo(const std::vector<std::string>& args, const std::string& locale = "C") {
  TempFolder folder;
  return RunRastavoIn(folder.Path(), args, "", locale);
}

// The printed lines, with the detail lines of exception reports (those that
// begin with a tab, and the empty line that closes a report) left out: they
// name build versions and source lines.
inline std::vector<std::string> MessageLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream stream(out);
  std::string line;
  bool in_report = false;
  while (std::getline(stream, line)) {
    if (!line.empty() && line[0] == '\t') {
      in_report = true;
      continue;
    }
    if (in_report && line.empty()) {
      in_report = false;
      continue;
    }
    in_report = false;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace cli

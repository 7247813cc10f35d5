#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Common/Platform/Platform.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Log.h"
#include "Qestra/pelmorserver/ServerPaths.h"
#include "Qestra/pelmorserver/ServerState.h"

namespace kyv::Qestra {
namespace {

ServerState* g_state = nullptr;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

void AddChild(ServerState* state, ezxml_t parent, const char* name, const std::string& text) {
  ezxml_t e = ezxml_add_child(parent, name, std::strlen(parent->txt));
  if (e) ezxml_set_txt(e, serverPoolString(state, text));
}

void AddDetail(ServerState* state, ezxml_t parent, int32_t code, const std::string& text) {
  ezxml_t e = ezxml_add_child(parent, "Detail", std::strlen(parent->txt));
  if (!e) return;
  ezxml_set_attr(e, "Code", serverPoolString(state, std::to_string(code)));
  ezxml_set_txt(e, serverPoolString(state, text));
}

}  // namespace

ServerState* getServerState() { return g_state; }

void setServerState(ServerState* state) {
  g_state = state;
}

const char* serverPoolString(ServerState* state, const std::string& text) {
  state->pool.push_back(text);
  state->poolBytes += text.size();
  return state->pool.back().c_str();
}

void serverSetStatusOK(ServerState* state) {
  if (!state || !state->currentResult) return;
  AddChild(state, state->currentResult, "Status", "OK");
}

void serverAddWarning(ServerState* state, int32_t code, const char* text) {
  if (!state || !state->currentResult) return;
  AddChild(state, state->currentResult, "Status", "Warning");
  AddDetail(state, state->currentResult, code, text ? text : "");
}

namespace {

// The root's tags as the formatted tree has them: children one level in.
std::string OpenTag(ezxml_t root) { return std::string("\t<") + root->name + ">"; }
std::string CloseTag(ezxml_t root) { return std::string("\t</") + root->name + ">\n"; }

void AppendChildren(std::string& out, ezxml_t root) {
  for (ezxml_t c = root->child; c; c = c->ordered) ezxml_append_formatted(out, c, "Line", 1);
}

// Writes all of `bytes` at `at`, or where the descriptor stands when `at`
// is negative (a pipe or a terminal).
bool WriteAll(int fd, const std::string& bytes, int64_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = at >= 0 ? ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(at) + off_t(done))
                              : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    done += size_t(n);
  }
  return true;
}

bool WriteAllAt(int fd, const std::string& bytes, uint64_t at) { return WriteAll(fd, bytes, int64_t(at)); }

bool WriteAllOn(int fd, const std::string& bytes) { return WriteAll(fd, bytes, -1); }

// The file can take no more: the results it holds come back into the kept
// text, ahead of what is still to be written, and the file is left whole
// with them as far as it goes. The end of the run writes the whole text
// again, or gives it to the caller.
void TakeBackFromFile(ServerState* state) {
  const int fd = state->resultsFd;
  state->resultsFd = -1;
  const uint64_t from = std::strlen(kDeclaration) + OpenTag(state->resultsRoot).size() + (state->resultsStarted ? 1 : 0);
  std::string written;
  if (state->resultsEnd > from) {
    try {
      written.resize(size_t(state->resultsEnd - from));
      size_t done = 0;
      while (done < written.size()) {
        const ssize_t n = ::pread(fd, written.data() + done, written.size() - done, off_t(from + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
      }
      written.resize(done);
    } catch (const std::bad_alloc&) {
      written.clear();
    }
  }
  if (::ftruncate(fd, off_t(state->resultsEnd)) == 0) {
    WriteAllAt(fd, state->resultsStarted ? CloseTag(state->resultsRoot)
                                         : std::string("</") + state->resultsRoot->name + ">\n",
               state->resultsEnd);
  }
  ::close(fd);
  state->resultsBody.insert(0, written);
}

}  // namespace

std::string serverResultsText(const ServerState* state) {
  std::string out = kDeclaration;
  if (!state->resultsRoot) return out;
  std::string body = state->resultsBody;
  AppendChildren(body, state->resultsRoot);
  out += OpenTag(state->resultsRoot);
  if (body.empty()) {
    out += std::string("</") + state->resultsRoot->name + ">\n";
  } else {
    out += "\n";
    out += body;
    out += CloseTag(state->resultsRoot);
  }
  return out;
}

bool serverOpenResults(ServerState* state, int fd) {
  if (!state->resultsRoot || state->resultsFd >= 0) return false;
  if (state->resultsPath.empty()) {
    if (fd < 0) return false;
    std::string head = state->declaration ? kDeclaration : "";
    head += OpenTag(state->resultsRoot);
    if (!WriteAllOn(fd, head)) return false;
    state->resultsFd = fd;
    state->resultsSequential = true;
    state->resultsStarted = false;
    return true;
  }
  const std::string& path = state->resultsPath;
  if (checkWriteTarget(path) != 0) {
    // Refused again, and reported, when the results are written at the end.
    yzvErrorClear();
    return false;
  }
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "/." + base + ".XXXXXX";
  fd = mkstemp(temp.data());
  if (fd < 0) return false;
  Common::Platform::GiveModeOfTarget(fd, path);
  const std::string head = kDeclaration + OpenTag(state->resultsRoot);
  const std::string shell = head + "</" + state->resultsRoot->name + ">\n";
  if (!WriteAllAt(fd, shell, 0) || checkWriteTarget(path) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::close(fd);
    ::unlink(temp.c_str());
    yzvErrorClear();
    return false;
  }
  state->resultsFd = fd;
  state->resultsEnd = head.size();
  state->resultsStarted = false;
  return true;
}

int32_t serverFlushResults(ServerState* state) {
  ezxml_t root = state->resultsRoot;
  if (!root || !root->child) return 0;
  int32_t rc = 0;
  std::string chunk;
  AppendChildren(chunk, root);
  if (state->resultsSequential) {
    const bool lead_ok = state->resultsStarted || WriteAllOn(state->resultsFd, std::string(1, '\n'));
    if (lead_ok && WriteAllOn(state->resultsFd, chunk)) {
      state->resultsStarted = true;
    } else {
      // The reader went away: what it did not take is lost to it.
      state->resultsFd = -1;
      state->resultsSequential = false;
      rc = 5;
    }
  } else if (state->resultsFd >= 0) {
    const std::string tail = CloseTag(root);
    std::string out = state->resultsStarted ? std::string() : std::string("\n");
    const size_t lead = out.size();
    out += chunk;
    out += tail;
    if (WriteAllAt(state->resultsFd, out, state->resultsEnd)) {
      state->resultsEnd += lead + chunk.size();
      state->resultsStarted = true;
    } else {
      TakeBackFromFile(state);
      state->resultsBody += chunk;
      rc = 5;
    }
  } else {
    state->resultsBody += chunk;
  }
  while (ezxml_t c = root->child) ezxml_free(ezxml_cut(c));
  // Nothing outside the results just freed holds the pool's strings
  // between commands.
  state->pool.clear();
  state->pool.shrink_to_fit();
  state->poolBytes = 0;
  return rc;
}

int32_t writeFileReplacing(const std::string& path, const std::string& bytes) {
  if (checkWriteTarget(path) != 0) return 22;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = folder + "/." + base + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return 5;
  Common::Platform::GiveModeOfTarget(fd, path);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += size_t(n);
  }
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  // Looked at again just before the rename: only a regular file is replaced.
  if (::close(fd) != 0 || !ok || checkWriteTarget(path) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return 22;
  }
  return 0;
}

int32_t serverWriteResults(ServerState* state) {
  serverFlushResults(state);
  if (state->resultsSequential) {
    const int fd = state->resultsFd;
    state->resultsFd = -1;
    state->resultsSequential = false;
    state->resultsText.clear();
    WriteAllOn(fd, state->resultsStarted ? CloseTag(state->resultsRoot)
                                         : std::string("</") + state->resultsRoot->name + ">\n");
    return 0;
  }
  if (state->resultsFd >= 0) {
    if (::fsync(state->resultsFd) == 0) {
      ::close(state->resultsFd);
      state->resultsFd = -1;
      state->resultsText.clear();
      return 0;
    }
    TakeBackFromFile(state);
  }
  state->resultsText = serverResultsText(state);
  if (state->resultsPath.empty()) return 0;
  if (writeFileReplacing(state->resultsPath, state->resultsText) != 0) {
    YZV_REPORT(5, "Could not open xml results file %s", state->resultsPath.c_str());
    return 5;
  }
  // Written whole: the caller need not have it again.
  state->resultsText.clear();
  return 0;
}

int32_t serverReportError(ServerState* state, bool fatal) {
  const int32_t code = yzvErrorGet();
  std::string line = yzvErrorName(code);
  line += ": ";
  line += yzvErrorMessage();
  if (state && state->errorLog) yzvLogWrite(state->errorLog, "%s", line.c_str());
  std::fprintf(stderr, "%s\n", line.c_str());
  if (state && state->currentResult) {
    AddChild(state, state->currentResult, "Status", "Error");
    AddDetail(state, state->currentResult, code, line);
    // The results file takes each result when its command is over, so it
    // shows the results up to the failure without being written anew.
  }
  if (!fatal) {
    if (state) state->errorSeen = 1;
    return 0;
  }
  if (state && state->fatalCode == 0) state->fatalCode = code ? code : 1;
  return state ? state->fatalCode : code;
}

void serverLog(ServerState* state, const char* format, ...) {
  if (!state || !state->progressLog) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  yzvLogWrite(state->progressLog, "%s", line);
}

}  // namespace kyv::Qestra

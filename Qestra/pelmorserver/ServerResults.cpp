#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

std::string serverResultsText(const ServerState* state) {
  std::string out = kDeclaration;
  if (state->resultsRoot) {
    char* text = ezxml_toxml_formatEx(state->resultsRoot, "Line");
    if (text) {
      out += text;
      std::free(text);
    }
  }
  return out;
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
  state->resultsText = serverResultsText(state);
  state->poolBytesWritten = state->poolBytes;
  if (state->resultsPath.empty()) return 0;
  if (writeFileReplacing(state->resultsPath, state->resultsText) != 0) {
    YZV_REPORT(5, "Could not open xml results file %s", state->resultsPath.c_str());
    return 5;
  }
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
    if (state->resultsRoot && !state->resultsPath.empty()) {
      // An error rewrites the file so that it shows the results up to the
      // failure, but only once the results have doubled since the last
      // rewrite: many failing commands then write a bounded multiple of the
      // final size.
      if (fatal || state->poolBytes >= 2 * state->poolBytesWritten + 4096) {
        if (serverWriteResults(state) != 0) {
          // The results stay with the caller, who prints them.
          state->resultsPath.clear();
          state->fatalCode = 5;
          return 5;
        }
      }
    }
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

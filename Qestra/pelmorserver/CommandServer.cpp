#include "Qestra/pelmorserver/CommandServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Common/Exception.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/FileAccess.h"
#include "Qestra/global/Log.h"
#include "Qestra/global/Preferences.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerPaths.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/pelmorserver/TextCommands.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtlsidebox.h"

namespace kyv::Qestra {
namespace {

constexpr int kMaxCommandDepth = 256;
constexpr uint32_t kLogSize = 16u << 20;

// The test seams': the command that fails as when memory runs out (0:
// none), and what is told of each command before it runs.
int g_fail_allocation_in = 0;
std::function<void(int)>& Observer() {
  static std::function<void(int)> observer;
  return observer;
}

// Deepest element level of the tree, counted without recursion.
int TreeDepth(ezxml_t root) {
  int deepest = 0;
  std::vector<std::pair<ezxml_t, int>> pending{{root, 1}};
  while (!pending.empty()) {
    auto [e, depth] = pending.back();
    pending.pop_back();
    if (depth > deepest) deepest = depth;
    if (depth > kMaxCommandDepth) break;
    for (ezxml_t c = e->child; c; c = c->ordered) pending.push_back({c, depth + 1});
  }
  return deepest;
}

// The results as the caller takes them: without the declaration line when
// the switch is off (the file always has it).
std::string ResultsForCaller(const ServerState& state) {
  if (state.declaration) return state.resultsText;
  const size_t eol = state.resultsText.find('\n');
  return eol == std::string::npos ? state.resultsText : state.resultsText.substr(eol + 1);
}

// The whole command file refused: the root alone with the error.
ServerRun Refuse(ServerState& state, int32_t code) {
  state.currentResult = state.resultsRoot;
  serverReportError(&state, false);
  state.currentResult = nullptr;
  serverWriteResults(&state);
  return {code, ResultsForCaller(state)};
}

ezxml_t NewResult(ServerState& state, ezxml_t* last, const char* name, int index) {
  ezxml_t result = ezxml_add_child_after(state.resultsRoot, *last, "Result");
  *last = result;
  if (!result) return nullptr;
  xmlSetStringAttr(&state, result, "Name", name);
  if (index > 0) xmlSetIntAttr(&state, result, "Index", index);
  return result;
}

// Commands that only read the document: an exception in one leaves the
// document as it was, so unsaved edits need not be given up for it.
bool ReadsOnly(const char* name) {
  static constexpr const char* kReaders[] = {
      "Version", "Set State", "Exit", "Page BBox", "Document Contains Text", "Render", "Translate Export",
      "Dump Core Fonts", "Dump Text Box", "Get Text Attributes", "Get Text Attribs", "Get Para Attribs",
      "Get Text Spacing", "Get Text Align", "Get Disc Fonts", "Get Doc Fonts", "Get Profile",
      "Get Swatch Colour", "Get Selected", "Get Swatches", "Get Stroke Widths", "DumpObjectBBox",
      "Generate Fielded XML", "Get Hyperlink URL", "Dump Security", "Dump Annots", "Dump Widgets",
      "Get Problems", "Has Problems", "Set All Meta", "Security"};
  for (const char* reader : kReaders) {
    if (std::strcmp(reader, name) == 0) return true;
  }
  return false;
}

// Puts the document back after a command that threw: the file it was last
// loaded from or saved to is opened again and the last "Edit Page" repeated.
// Edits made since that file was written cannot be brought back; the
// result says so.
void RestoreDocument(ServerState& state, bool reads_only) {
  const bool had_edits = state.unsavedEdits != 0;
  if (reads_only && had_edits) {
    // The document is unchanged; only the page in hand may be half built.
    if (state.editGalley) {
      serverDropEditPage(&state);
      serverAddWarning(&state, 2, "The page being edited was dropped; repeat \"Edit Page\" to edit it again");
    }
    return;
  }
  serverDropEditPage(&state);
  if (!state.doc || state.documentPath.empty()) return;
  if (reopenDocument(&state) != 0) {
    // No document is safer than one that may be half changed.
    if (state.doc) yzvDocFree(state.doc);
    state.doc = nullptr;
    serverAddWarning(&state, 2, "The document could not be opened again and was closed");
    yzvErrorClear();
    return;
  }
  if (had_edits) {
    serverAddWarning(&state, 2,
                     ("The document was opened again from '" + state.documentPath +
                      "'; changes made since it was written were lost")
                         .c_str());
  }
}

// Runs a handler so that no exception from the library below leaves the
// command: it becomes the command's error, and the document is put back.
int32_t RunGuarded(ServerState& state, const CommandEntry& entry, ezxml_t command, ezxml_t result, int index) {
  int32_t rc = 0;
  bool thrown = false;
  try {
    if (index == g_fail_allocation_in) throw std::bad_alloc();
    rc = entry.handler(&state, command, result);
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Out of memory in command %d '%s'", index, entry.name);
    thrown = true;
  } catch (const Common::Exception& e) {
    YZV_REPORT(11, "'%s' stopped on a damaged or unreadable document: %s", entry.name, e.GetMessage());
    thrown = true;
  } catch (const std::exception& e) {
    YZV_REPORT(11, "'%s' stopped: %s", entry.name, e.what());
    thrown = true;
  } catch (...) {
    YZV_REPORT(11, "'%s' stopped on an unexpected failure", entry.name);
    thrown = true;
  }
  // Drawings over columns follow the glyphs the command moved. Annotations
  // a move of the command's left behind its words, and drawings its text
  // left, are named in its result; a command that failed took its moves
  // back.
  if (!thrown && rc == 0 && state.doc) xqDocFollowColumnMarks(serverEngineDocument(&state));
  const std::string left_behind = state.doc ? xqDocTakeLeftBehind(serverEngineDocument(&state)) : std::string();
  if (!thrown) {
    if (rc == 0 && !left_behind.empty()) {
      // The warning takes the place of an OK the command gave: a result
      // says one or the other.
      for (ezxml_t s = ezxml_child(result, "Status"); s;) {
        ezxml_t next = s->next;
        if (s->txt && std::strcmp(s->txt, "OK") == 0) ezxml_free(ezxml_cut(s));
        s = next;
      }
      serverAddWarning(&state, 50, left_behind.c_str());
    }
    if (rc == 0 && !ReadsOnly(entry.name)) state.unsavedEdits = 1;
    if (rc == 4 && std::strncmp(yzvErrorMessage(), "Out of memory", 13) == 0) {
      // Which command ran out is the caller's first question.
      const std::string was = yzvErrorMessage();
      YZV_REPORT(4, "Out of memory in command %d '%s': %s", index, entry.name, was.c_str());
    }
    return rc;
  }
  rc = yzvErrorGet();
  serverReportError(&state, false);
  ezxml_t before_restore = nullptr;
  for (ezxml_t c = result ? result->child : nullptr; c; c = c->ordered) before_restore = c;
  try {
    RestoreDocument(state, ReadsOnly(entry.name));
    // The "Edit Page" repeated on the reopened document says OK into the
    // result in hand: beside the command's error it would read as its
    // success.
    for (ezxml_t c = before_restore ? before_restore->ordered : nullptr; c;) {
      ezxml_t next = c->ordered;
      if (std::strcmp(c->name, "Status") == 0 && c->txt && std::strcmp(c->txt, "OK") == 0) ezxml_free(ezxml_cut(c));
      c = next;
    }
  } catch (...) {
    // Closed rather than left half changed.
    try {
      serverDropEditPage(&state);
      if (state.doc) yzvDocFree(state.doc);
    } catch (...) {
    }
    state.editGalley = nullptr;
    state.doc = nullptr;
    yzvErrorClear();
    serverAddWarning(&state, 2, "The document could not be put back and was closed");
  }
  yzvErrorClear();
  return 0;  // already recorded
}

void OutOfMemoryStop(ServerState& state, int index, const char* name) {
  try {
    serverDropEditPage(&state);
  } catch (...) {
    state.editGalley = nullptr;
  }
  try {
    if (state.doc) yzvDocFree(state.doc);
  } catch (...) {
  }
  state.doc = nullptr;
  state.pool.shrink_to_fit();
  try {
    YZV_REPORT(4, "Out of memory in command %d '%s'", index, name);
    if (!state.currentResult) {
      ezxml_t last = nullptr;
      state.currentResult = NewResult(state, &last, name, index);
    }
    serverReportError(&state, false);
    serverAddWarning(&state, 2, "The run stopped here and the document was closed; later commands were not run");
  } catch (...) {
  }
  state.currentResult = nullptr;
  if (state.fatalCode == 0) state.fatalCode = 4;
  try {
    serverFlushResults(&state);
  } catch (...) {
  }
}

void RunCommands(ServerState& state, ezxml_t root) {
  ezxml_t last = nullptr;
  if (ezxml_t input = ezxml_child(root, "Input")) {
    state.ForgetLinesBefore();
    state.currentResult = NewResult(state, &last, "Input", 0);
    std::string path;
    if (!getFileParam(&state, input, &path)) {
      YZV_REPORT(11, "Unable to read xml file, <%s> tag missing for <%s>", "File", "Input");
      serverReportError(&state, false);
    } else if (resolveServerPath(&state, path, PathUse::Read, &path) != 0 || loadDocument(&state, path) != 0) {
      serverReportError(&state, false);
    } else {
      noteRepairedDocument(&state);
      serverSetStatusOK(&state);
    }
    state.currentResult = nullptr;
    serverFlushResults(&state);
    last = nullptr;
  }
  const CommandTable& table = commandTable();
  int index = 0;
  ezxml_t commands = ezxml_child(root, "Commands");
  for (ezxml_t command = commands ? commands->child : nullptr; command; command = command->ordered) {
    if (std::strcmp(command->name, "Command") != 0) continue;
    const char* name = ezxml_attr(command, "Name");
    if (!name) name = "";
    ++index;
    try {
      if (Observer()) Observer()(index);
      state.ForgetLinesBefore();
      // Each command tells the side boxes its own edits moved.
      xqTLForgetSideBoxMoves();
      ezxml_t result = NewResult(state, &last, name, index);
      state.currentResult = result;
      yzvErrorClear();
      const CommandEntry* entry = table.Find(name);
      int32_t rc = 0;
      if (!entry) {
        YZV_REPORT(26, "Unknown command '%s'", name);
        rc = 26;
      } else if (!entry->handler) {
        YZV_REPORT(26, "Command '%s' is not available", name);
        rc = 26;
      } else {
        rc = RunGuarded(state, *entry, command, result, index);
      }
      if (rc != 0) {
        if (yzvErrorGet() == 0) YZV_REPORT(rc, "Command '%s' failed", name);
        serverReportError(&state, false);
      }
    } catch (const std::bad_alloc&) {
      // Memory ran out around the command rather than in it: the run
      // stops, with the document dropped to make room for the error and
      // the results so far.
      OutOfMemoryStop(state, index, name);
      break;
    }
    state.currentResult = nullptr;
    // Written out now, and freed: what the run keeps does not grow with
    // the number of its commands.
    serverFlushResults(&state);
    last = nullptr;
    if (state.fatalCode != 0 || state.exitFlag) break;
  }
}

void FreeRun(ServerState& state) {
  serverFreeClippings(&state);
  serverDropEditPage(&state);
  if (state.doc) yzvDocFree(state.doc);
  state.doc = nullptr;
  if (state.toolkit) toolkitFree(state.toolkit);
  state.toolkit = nullptr;
  if (!state.intermediatePath.empty()) yzvFileDelete(state.intermediatePath.c_str());
  if (!state.secondTempPath.empty()) yzvFileDelete(state.secondTempPath.c_str());
  if (state.resultsFd >= 0 && !state.resultsSequential) ::close(state.resultsFd);
  state.resultsFd = -1;
  ezxml_free(state.commandTree);
  ezxml_free(state.resultsRoot);
  ezxml_free(state.fieldedResultsRoot);
  state.commandTree = state.resultsRoot = state.fieldedResultsRoot = nullptr;
  if (state.errorLog) yzvNamedFileFree(state.errorLog);
  if (state.progressLog) yzvNamedFileFree(state.progressLog);
  state.errorLog = state.progressLog = nullptr;
  xqSetPassword(nullptr);
  setServerState(nullptr);
}

// The "SERVER" section of the configuration: defaults for what the
// settings leave empty. Its paths are opened later by the commands that
// use them, each with its own checks.
void ServerDefaults(ServerState& state, const ServerSettings& settings) {
  YzvPrefs* prefs = nullptr;
  char owner[256] = {};
  int32_t version = 0;
  if (yzvPrefsRead(&prefs, settings.configuration.c_str(), owner, &version) != 0) {
    yzvPrefsFree(prefs);
    return;
  }
  auto text = [&](const char* name) {
    char* v = yzvPrefsGetString(prefs, "SERVER", name);
    std::string out = v ? v : "";
    std::free(v);
    return out;
  };
  if (settings.translation_template.empty()) state.translationTemplate = text("TranslationTemplate");
  if (settings.resource_file.empty()) state.resourceFile = text("ResourceFile");
  if (settings.save_interval == 0) state.saveInterval = std::max(0, yzvPrefsGetInt(prefs, "SERVER", "SaveInterval"));
  yzvPrefsFree(prefs);
  yzvErrorClear();
}

// The run of a command file's text, which it owns: the parsed tree has
// its own copy, and the text goes before the commands run. `given` is the
// size of the text as given: past the bound, the run refuses it unread.
ServerRun RunOwnedText(std::string text, const ServerSettings& settings, size_t given) {
  ServerState state;
  setServerState(&state);
  state.resultsPath = settings.results_path;
  state.declaration = settings.declaration ? 1 : 0;
  state.saveInterval = settings.save_interval;
  state.resourceFile = settings.resource_file;
  state.translationTemplate = settings.translation_template;
  state.translationStream = settings.translation_stream;
  yzvErrorClear();
  state.resultsRoot = ezxml_new("PelmorResults");
  ServerRun run{0, {}};
  if (!state.resultsRoot) {
    FreeRun(state);
    return {4, {}};
  }
  // The logs are written where the commands' files are: inside the root.
  std::string error_log, progress_log;
  if (!serverSetRoot(&state, settings.root) ||
      (!settings.error_log.empty() &&
       resolveServerPath(&state, settings.error_log, PathUse::Write, &error_log) != 0) ||
      (!settings.progress_log.empty() &&
       resolveServerPath(&state, settings.progress_log, PathUse::Write, &progress_log) != 0)) {
    run = Refuse(state, yzvErrorGet());
    FreeRun(state);
    return run;
  }
  if (!error_log.empty()) state.errorLog = yzvLogOpen(error_log.c_str(), kLogSize, 4096);
  if (!progress_log.empty()) state.progressLog = yzvLogOpen(progress_log.c_str(), kLogSize, 4096);
  yzvErrorClear();
  if (given > settings.max_command_bytes) {
    YZV_REPORT(4, "Command file of %zu bytes is larger than %zu bytes", given, settings.max_command_bytes);
    run = Refuse(state, 4);
    FreeRun(state);
    return run;
  }
  state.commandTree = ezxml_parse_str(text.data(), text.size());
  std::string().swap(text);
  const char* parse_error = state.commandTree ? ezxml_error(state.commandTree) : "out of memory";
  if (parse_error && *parse_error) {
    YZV_REPORT(12, "XML Parse Error: %s", parse_error);
  } else if (TreeDepth(state.commandTree) > kMaxCommandDepth) {
    YZV_REPORT(12, "XML Parse Error: %s", "elements nested deeper than 256 levels");
  } else if (std::strcmp(state.commandTree->name, "PelmorServer") != 0) {
    YZV_REPORT(12, "XML Parse Error: %s", "the root element is not <PelmorServer>");
  }
  if (yzvErrorGet() != 0) {
    run = Refuse(state, yzvErrorGet());
    FreeRun(state);
    return run;
  }
  // From here on each result goes into the file as its command ends.
  serverOpenResults(&state, settings.results_stream);
  if (!xqdIsInitialised() && xqdInit() != 0) {
    // A failure before any command is the root's, like a refused file.
    state.currentResult = state.resultsRoot;
    serverReportError(&state, true);
  } else {
    // Object numbers start afresh with each run, so that a command file
    // names the same objects whenever it runs.
    xqResetObjectIds();
    // The configuration is the caller's, read once for the toolkit and
    // once for the server's defaults; a file that does not read stops the
    // run with its code.
    const char* config = settings.configuration.empty() ? nullptr : settings.configuration.c_str();
    state.toolkit = toolkitCreate(config);
    if (state.toolkit && config) ServerDefaults(state, settings);
    if (!state.toolkit) {
      state.currentResult = state.resultsRoot;
      serverReportError(&state, true);
    } else {
      RunCommands(state, state.commandTree);
    }
  }
  int32_t status = state.fatalCode;
  if (serverWriteResults(&state) != 0 && status == 0) status = 5;
  run = {status, ResultsForCaller(state)};
  FreeRun(state);
  return run;
}

}  // namespace

ServerRun RunCommandText(std::string_view command_xml, const ServerSettings& settings) {
  // A text past the bound is refused by its size; no copy of it is made.
  if (command_xml.size() > settings.max_command_bytes) return RunOwnedText({}, settings, command_xml.size());
  return RunOwnedText(std::string(command_xml), settings, command_xml.size());
}

void serverFailAllocationInCommand(int index) { g_fail_allocation_in = index; }

void serverObserveCommands(std::function<void(int)> observer) { Observer() = std::move(observer); }

// A run that refuses its command file before reading it.
static ServerRun RefuseBeforeReading(const ServerSettings& settings, int32_t code) {
  ServerState state;
  setServerState(&state);
  state.resultsPath = settings.results_path;
  state.declaration = settings.declaration ? 1 : 0;
  state.resultsRoot = ezxml_new("PelmorResults");
  ServerRun run = Refuse(state, code);
  FreeRun(state);
  return run;
}

ServerRun RunCommandFile(const std::string& path, const ServerSettings& given_settings) {
  ServerSettings settings = given_settings;
  if (settings.root.empty()) settings.root = folderOf(path);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    YZV_REPORT(5, "Command file '%s' is a folder", path.c_str());
    return RefuseBeforeReading(settings, 5);
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    YZV_REPORT(5, "Unable to open command file '%s': %s", path.c_str(), std::strerror(errno));
    return RefuseBeforeReading(settings, 5);
  }
  const uint64_t size = yzvFileSize(path.c_str());
  if (size > settings.max_command_bytes) {
    YZV_REPORT(4, "Command file of %llu bytes is larger than %zu bytes", static_cast<unsigned long long>(size),
               settings.max_command_bytes);
    return RefuseBeforeReading(settings, 4);
  }
  // Read with a bound too: the file may grow, or be a pipe of no size.
  std::string text;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, size_t(in.gcount()));
    if (text.size() > settings.max_command_bytes) break;
  }
  const size_t given = text.size();
  return RunOwnedText(std::move(text), settings, given);
}

}  // namespace kyv::Qestra

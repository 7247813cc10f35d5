#pragma once
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Qestra/global/Ezxml.h"
#include "Qestra/xqd/xqselectundo.h"

// The one record that the command server's handlers share, the calling
// convention of handlers and the common result items.
namespace kyv::Qestra {

struct YzvLog;
struct Toolkit;
struct YZVDoc;
struct YZVPage;
struct ServerState;

// Returns 0, or the code of the error just reported to the error record.
using CommandHandler = int32_t (*)(ServerState* state, ezxml_t command, ezxml_t result);

struct ServerState {
  // The canonical root folder that command-file paths resolve against.
  std::string rootFolder;
  // Path of the current document from the last "File" parameter.
  std::string currentPath;
  uint8_t declaration = 1;
  std::string resourceFile;
  uint8_t errorSeen = 0;
  uint8_t fileGiven = 0;
  float defaultRenderScale = 1.0f;
  std::string engineTextSetting;
  int32_t saveInterval = 0;

  ezxml_t commandTree = nullptr;
  ezxml_t resultsRoot = nullptr;
  ezxml_t fieldedResultsRoot = nullptr;
  ezxml_t currentResult = nullptr;
  ezxml_t replaceResult = nullptr;
  std::string resultsPath;  // empty: the caller takes the text
  std::string translationTemplate;
  std::iostream* translationStream = nullptr;  // the host's, borrowed

  // The last "Edit Page" command as it was given, without its password.
  std::string savedEditCommand;
  int32_t editPage = -1;  // the page that the last "Edit Page" analysed
  YZVPage* editGalley = nullptr;  // held while it is the edit page

  YzvLog* errorLog = nullptr;
  YzvLog* progressLog = nullptr;
  YZVDoc* doc = nullptr;
  Toolkit* toolkit = nullptr;

  uint8_t exitFlag = 0;
  uint8_t renderInvisibles = 0;
  // Result strings live until the results that use them are written out
  // (serverFlushResults); a deque keeps their addresses.
  std::deque<std::string> pool;
  size_t poolBytes = 0;

  // The results file while the run writes into it, each command's result
  // as it is finished: -1 when there is none or it failed.
  int resultsFd = -1;
  uint64_t resultsEnd = 0;  // where the next result goes, before the closing tag
  bool resultsStarted = false;  // a result has been written out
  // Written in order to a stream of the caller's (standard output) that is
  // neither closed nor written back into: without a results path.
  bool resultsSequential = false;
  // The results written out of the tree and not (or no longer) into the
  // file: the caller's, or the file's once more at the end.
  std::string resultsBody;

  uint32_t features = 0;
  uint32_t features2 = 0;
  uint8_t engineSwitch0 = 0;
  uint8_t doTabs = 0;
  uint8_t ignoreTextClips = 0;
  // On, as in the engine: a "Set State" that does not name it keeps replaced
  // text free of the clips around its old lines.
  uint8_t deleteTextClips = 1;
  uint8_t includeCroppedText = 0;
  uint8_t doBullets = 0;
  uint8_t doRunaround = 0;
  uint8_t doColumns = 0;
  uint8_t minimiseReflow = 0;
  uint8_t bidi = 0;
  uint8_t doRemoveOverprint = 0;
  uint8_t zoneAssignment = 1;
  std::string intermediatePath;
  std::string secondTempPath;
  uint8_t noIdentifier = 0;
  std::vector<void*> namedObjects;
  // Text boxes to fit after a replacement.
  std::vector<void*> fitList;
  // The lines of the text box a command looked up, each with its box
  // (top, left, bottom, right) as it stood then: the answer's redraw area
  // takes in where moved and removed lines stood as well as where lines
  // stand now. Only read for the result it was taken for.
  struct LineBox {
    const void* line;
    float top, left, bottom, right;
  };
  const void* linesBeforeBox = nullptr;
  const void* linesBeforeFor = nullptr;
  std::vector<LineBox> linesBefore;
  // Dropped as each command starts: results are freed as they are written,
  // so a later command's result may sit at the address the note was
  // taken for, and would read another command's lines as its own.
  void ForgetLinesBefore() {
    linesBeforeBox = nullptr;
    linesBeforeFor = nullptr;
    linesBefore.clear();
  }
  uint8_t rotation = 1;
  uint8_t markNewDocuments = 0;

  // Advances whenever an intermediate save reopens the document, so that
  // records of the old one are known stale (its address may be reused).
  uint32_t documentGeneration = 0;

  // OIDs handed out before a save, by page and number, to the number the
  // same object has in the document the save reopened: a command file
  // lists once and goes on editing after saving. Every number given since
  // the last save is at least its page's number in oidsSince (each page
  // numbers its objects on its own), so that an OID that lost its object
  // is told apart from one that never named any.
  std::map<uint64_t, uint32_t> oidsAfterSave;
  std::unordered_map<int32_t, uint32_t> oidsSince;

  // What boxes grown before a save pushed down the page and the save could
  // not carry to the page read again (an object it moved not found there):
  // the grown box by its number before the save, where its text ended
  // when it pushed (display space), how far, and where what it moved
  // stands (left, top). The edit that then leaves the box needing less
  // room says they stay moved. Cleared by LoadPDF.
  struct PushLeft {
    int32_t page = -1;
    uint32_t galley = 0;
    float textEnd = 0;
    float down = 0;
    std::vector<std::pair<float, float>> places;
  };
  std::vector<PushLeft> pushesLeft;

  // Boxes typed into before a save, each as its lines stood before the
  // typing (by page, the box by its number before the save), so that an
  // edit of the page read again that takes the typing out sets the lines
  // back, or says they stand otherwise. Cleared by LoadPDF.
  std::vector<std::pair<int32_t, XQLinesBefore>> linesBeforeSave;

  // The faces Set Bold and Set Italic took for characters the text's own
  // face could not show, by name, each with the name of the face those
  // characters had before: a later change of their style asks the text's
  // own family again, where the stand-in's family gave a face of its own.
  // By name, as a save reopens the document; cleared by LoadPDF.
  std::vector<std::pair<std::string, std::string>> styleStandIns;

  // The file the current document was last opened from or written to, to
  // open again when a command fails half way; set when a command that may
  // change the document succeeded since.
  std::string documentPath;
  uint8_t unsavedEdits = 0;

  // Set when a fatal error ends the run; the driver returns it.
  int32_t fatalCode = 0;
  // The text of the results document for the caller: empty when it went
  // whole into the results file.
  std::string resultsText;
};

// The state of the run in progress, or null between runs.
ServerState* getServerState();
void setServerState(ServerState* state);

// A copy of the text that lives as long as the run.
const char* serverPoolString(ServerState* state, const std::string& text);

void serverSetStatusOK(ServerState* state);
void serverAddWarning(ServerState* state, int32_t code, const char* text);
// Records the error the error record holds. Returns 0 when not fatal; when
// fatal, records the code in the state for the driver and returns it.
int32_t serverReportError(ServerState* state, bool fatal);
void serverLog(ServerState* state, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Starts the results file of a run: a results document without results
// is written to a temporary file renamed into place, and each result
// written out later goes into it before the closing tag, which follows
// it again. The file is thus a whole document after every command, and a
// run that stops half way leaves the results so far. False when the file
// cannot be made: the results are then kept and written at the end.
// Without a results path, a stream descriptor of the caller's (`fd`, not
// negative) takes the results in order as they come, ending with the
// closing tag when the run ends.
bool serverOpenResults(ServerState* state, int fd = -1);
// Writes out the results the root holds, into the results file or the
// kept text, and frees them with the strings of the run's pool: called
// between commands, when no result is being built. 0, or 5 when the file
// could not take them (reported; they are kept for the caller instead).
int32_t serverFlushResults(ServerState* state);
// Ends the results: writes out what is left and closes the file; without
// a file open, writes the whole text to the results path through a
// temporary file renamed into place. The state's text holds the results
// for the caller unless they all went into the file. 0, or 5 reported
// when the file cannot be written.
int32_t serverWriteResults(ServerState* state);
// The declaration line and the results document: those written out of
// the tree into the kept text, then those the root still holds.
std::string serverResultsText(const ServerState* state);

// Writes bytes to path through a temporary file in the same folder, so that
// a reader never sees a half-written file. 0, or the code reported.
int32_t writeFileReplacing(const std::string& path, const std::string& bytes);

}  // namespace kyv::Qestra

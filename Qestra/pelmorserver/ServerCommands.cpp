// The commands that only set or report the server's state.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/DocFeatures.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqd.h"

namespace kyv::Qestra {
namespace {

// Printed with "%.2f", so two decimals is all that reaches the answer: a value such as 4.015 would
// be rounded there.
constexpr double kVersionNumber = 4.01;

// Row order matters, as each row works on the word left by the rows above it. "Ignore Text" shares
// its two bits with "Render Text" (0x100) and "Remove Rendered Text" (0x80000000) and comes after
// both: asked for on a word of 0 it gives 0x80000100, and turned off it clears both bits. The row
// with a null label ends the table; without it applyFeatureTable would run past the end.
const FeatureEntry kDocFeatureTable[] = {
    {"De-hyphenation", 0x1},
    {"Para Gaps", 0x4},
    {"Captions", 0x10},
    {"Article Sorting", 0x20},
    {"XY Sorting", 0x40},
    {"Column Sorting", 0x10000000},
    {"No Sorting", 0x20000000},
    {"Illustrations", 0x80},
    {"Render Text", 0x100},
    {"Remove Rendered Text", 0x80000000},
    {"SpanGalleys", 0x800},
    {"Galley Gaps", 0x1000},
    {"Layout", 0x2000},
    {"ClassMarkup", 0x4000},
    {"Line Breaks", 0x8000},
    {"Drop Caps", 0x40000},
    {"Tab Table", 0x80000},
    {"Speechmark Recognition", 0x100000},
    {"Crop white", 0x200000},
    {"Collapse Spaces", 0x400000},
    {"Split Words", 0x1000000},
    {"Shatter ZWKDocument", 0x2000000},
    {"Split Lines", 0x200},
    {"Full ZWKPage Render Zone", 0x4000000},
    {"Remove Overprint", 0x400},
    {"Hebrew", 0x8000000},
    {"Auto Crop Render", 0x40000000},
    {"Raw Map Words", 0x10000},
    {"Ignore Text", 0x80000100},
    {nullptr, 0},
};

// "Ignore Clips" has no bit: it is accepted and changes nothing.
const FeatureEntry kDocFeatureTable2[] = {
    {"List Breaks", 0x1},
    {"Italic Skew", 0x2},
    {"Ignore Clips", 0x0},
    {"Auto Size Text Boxes", 0x8},
    {"Ignore Invisible Text Boxes", 0x10},
    {nullptr, 0},
};

// Updates the switches named in the command and hands the results to the engine. A new switch
// needs a row in the table and, when the engine must know of it, a setter call below.
int32_t CmdSetState(ServerState* state, ezxml_t command, ezxml_t) {
  struct Switch {
    const char* name;
    uint8_t* value;
  };
  // The rows point into the state itself, so the loop reads and writes the server's own bytes.
  const Switch switches[] = {
      {"DeleteTextClips", &state->deleteTextClips}, {"IncludeCroppedText", &state->includeCroppedText},
      {"IgnoreTextClips", &state->ignoreTextClips}, {"DoBullets", &state->doBullets},
      {"DoRunaround", &state->doRunaround},         {"DoTabs", &state->doTabs},
      {"DoColumns", &state->doColumns},             {"MinimiseReflow", &state->minimiseReflow},
      {"DoRemoveOverprint", &state->doRemoveOverprint},
  };
  // The present value is passed as the fallback, so a switch the command leaves out keeps its
  // setting.
  for (const Switch& s : switches) *s.value = xmlGetBoolChild(command, s.name, *s.value != 0) ? 1 : 0;
  // Bullet detection is off in the engine: asking for it gets a warning
  // rather than a silent no.
  if (state->doBullets) serverAddWarning(state, 26, "DoBullets is not supported; bullets stay off");
  // The setters take no document: these settings are handed over even when none is open. DoColumns
  // has no call here and is held in the state alone.
  xqSetDoTabs(state->doTabs);
  xqSetIgnoreTextClips(state->ignoreTextClips);
  xqSetDeleteTextClips(state->deleteTextClips);
  xqSetIncludeCroppedText(state->includeCroppedText);
  xqSetDoBullets(state->doBullets);
  xqSetDoRunaround(state->doRunaround);
  xqSetMinimiseReflow(state->minimiseReflow);
  xqSetDoRemoveOverprint(state->doRemoveOverprint);
  return 0;
}

// Starts from the open document's feature words, or from the defaults when there is none, and
// changes the bits the command names. The result is kept in the state either way and goes to a
// document only if one is open. Without a document, ListBreaks set to false turns the second word
// from 0x3 into 0x2.
int32_t CmdSetDocFeatures(ServerState* state, ezxml_t command, ezxml_t) {
  uint32_t word1 = state->doc ? state->doc->features : yzvDocDefaultFeatures();
  uint32_t word2 = state->doc ? state->doc->features2 : 0x3;
  word1 = applyFeatureTable(word1, kDocFeatureTable, command);
  word2 = applyFeatureTable(word2, kDocFeatureTable2, command);
  state->features = word1;
  state->features2 = word2;
  if (state->doc) yzvDocSetFeatures(state->doc, word1, word2);
  return 0;
}

// The build time and date, or those of SOURCE_DATE_EPOCH for a
// reproducible answer.
std::string BuildDate() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    const long long seconds = std::strtoll(epoch, &end, 10);
    // The whole value has to be a number: an empty one, or one like "12x", falls through to the
    // compile time.
    if (end != epoch && *end == '\0') {
      const std::time_t t = std::time_t(seconds);
      std::tm tm{};
      // Taken as UTC, so the answer does not depend on the machine's time zone: 0 gives "00:00:00
      // Jan 01 1970".
      gmtime_r(&t, &tm);
      char buf[64];
      std::strftime(buf, sizeof buf, "%H:%M:%S %b %d %Y", &tm);
      return buf;
    }
  }
  // Same order as above, time before date, but __DATE__ pads a one-digit day with a space where %d
  // writes a zero.
  return std::string(__TIME__) + " " + __DATE__;
}

int32_t CmdVersion(ServerState* state, ezxml_t, ezxml_t result) {
  // Cleared first so that the code returned at the end can come only from building this answer,
  // not from an earlier command.
  yzvErrorClear();
  char version[32];
  std::snprintf(version, sizeof version, "%.2f %s", kVersionNumber, "Release");
  xmlAddStringChild(state, result, "Version", version);
  xmlAddStringChild(state, result, "BuildDate", BuildDate());
  xmlAddStringChild(state, result, "Author", "rastavo");
  xmlAddStringChild(state, result, "Website", "https://example.org/rastavo");
  return yzvErrorGet();
}

// Stops nothing itself: the flag is left for the code that runs the commands to act on.
int32_t CmdExit(ServerState* state, ezxml_t, ezxml_t) {
  state->exitFlag = 1;
  return 0;
}

// "Dump Security", "Dump Annots" and the others that do nothing: not even
// a status.
int32_t CmdNothing(ServerState*, ezxml_t, ezxml_t) { return yzvErrorClear(); }

}  // namespace

// Returns word with the bits of the named features set or cleared. The child looked for is the
// label without its spaces, so "Para Gaps" is read from ParaGaps, while "De-hyphenation" keeps its
// hyphen.
uint32_t applyFeatureTable(uint32_t word, const FeatureEntry* table, ezxml_t command) {
  for (const FeatureEntry* e = table; e->label; ++e) {
    std::string key;
    for (const char* p = e->label; *p; ++p) {
      if (*p != ' ') key += *p;
    }
    const bool current = (word & e->mask) != 0;
    const bool value = xmlGetBoolChild(command, key.c_str(), current);
    // Written only on a change, so features the command does not mention keep their bits. A mask
    // of 0 always reads as off, and setting it alters nothing.
    if (value != current) word = value ? (word | e->mask) : (word & ~e->mask);
  }
  return word;
}

const FeatureEntry* docFeatureTable() { return kDocFeatureTable; }
const FeatureEntry* docFeatureTable2() { return kDocFeatureTable2; }

void RegisterServerCommands(CommandTable& table) {
  table.Bind("Set State", CmdSetState);
  table.Bind("Set Doc Features", CmdSetDocFeatures);
  table.Bind("Version", CmdVersion);
  table.Bind("Exit", CmdExit);
  // These names are bound so that they are known commands, though they all share the one handler
  // that only clears the error.
  for (const char* name :
       {"Dump Security", "Dump Annots", "Dump Widgets", "Get Problems", "Has Problems"}) {
    table.Bind(name, CmdNothing);
  }
}

}  // namespace kyv::Qestra

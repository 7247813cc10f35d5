// Translation commands: "Translate Export" writes the current document's
// paragraphs as XLIFF, "Translate Import" puts translated units back.
#include <algorithm>
#include <cctype>
#include <string>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/DictXml.h"
#include "Qestra/pelmorserver/PageLoop.h"
#include "Qestra/pelmorserver/ReplaceOptions.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqtranslate.h"

namespace kyv::Qestra {
namespace {

constexpr int32_t kBatchPages = 200;

const char* FileOf(ezxml_t command, const char* name, const char* for_command) {
  const char* file = xmlGetChildText(command, name);
  if (!file || !*file) {
    YZV_REPORT(11, "Unable to read xml, <%s> tag missing for <%s>", "File", for_command);
    return nullptr;
  }
  return file;
}

int32_t CmdTranslateExport(ServerState* state, ezxml_t command, ezxml_t) {
  const char* file = FileOf(command, "File", "Translate Export");
  if (!file) return 11;
  if (!state->doc) {
    YZV_REPORT(32, "No current document");
    return 32;
  }
  const PageRange range = getPageRange(state, command);
  char header = 'B';
  if (const char* hf = xmlGetChildText(command, "HeaderFooter"); hf && *hf) {
    header = char(std::toupper(static_cast<unsigned char>(hf[0])));
    if (header != 'B' && header != 'N' && header != 'S' && header != 'E') header = 'B';
  }
  // The pages in ascending order with their parity, in batches of runs of
  // consecutive pages.
  std::vector<int32_t> pages;
  for (int32_t p = range.first; p <= range.last && p < yzvDocPageCount(state->doc); ++p) {
    if (p < 0) continue;
    if (range.parity == 'O' && (p & 1)) continue;
    if (range.parity == 'E' && !(p & 1)) continue;
    pages.push_back(p);
  }
  xqTranslateContext ctx;
  yzvTranslateContextInit(state->doc, &ctx);
  ctx.keepLigatures = xmlGetBoolChild(command, "Ligatures", false) ? 1 : 0;
  const bool start = header == 'B' || header == 'S';
  const bool end = header == 'B' || header == 'E';
  if (pages.empty()) {
    // Nothing to export: the document's frame alone.
    ctx.callbacks.editPage = nullptr;
    ctx.firstPage = ctx.lastPage = yzvDocPageCount(state->doc);
    if (int32_t rc = xqTranslateExport(&ctx, !start, end)) return rc;
  }
  for (size_t i = 0; i < pages.size();) {
    size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1 && int32_t(j + 1 - i) < kBatchPages) ++j;
    ctx.firstPage = pages[i];
    ctx.lastPage = pages[j];
    if (int32_t rc = xqTranslateExport(&ctx, !(i == 0 && start), j + 1 >= pages.size() && end)) return rc;
    i = j + 1;
  }
  if (int32_t rc = writeFileReplacing(file, ctx.output)) return rc;
  serverSetStatusOK(state);
  return 0;
}

struct ImportReport {
  ServerState* state;
  ezxml_t result;
};

// The font problems of an import, one "Font" item each.
void ReportFontProblem(void* user, const xqFontProblem& problem) {
  auto* r = static_cast<ImportReport*>(user);
  ezxml_t font = nullptr;
  if (xmlAddTextChild(r->state, r->result, "Font", "", &font) != 0 || !font) return;
  xmlSetStringAttr(r->state, font, "Name", problem.fontName);
  if (!problem.substitute.empty()) xmlSetStringAttr(r->state, font, "Substitute", problem.substitute);
  if (!problem.missing.empty()) xmlAddWideChild(r->state, font, "MissingChars", problem.missing);
  for (int32_t id : problem.paragraphs) xmlAddIntChild(r->state, font, "ParaID", id);
}

int32_t CmdTranslateImport(ServerState* state, ezxml_t command, ezxml_t result) {
  const char* file = FileOf(command, "File", "Translate Import");
  if (!file) return 11;
  if (!state->doc) {
    YZV_REPORT(32, "No current document");
    return 32;
  }
  xqTranslateContext ctx;
  yzvTranslateContextInit(state->doc, &ctx);
  ctx.resetLetterSpacing = ezxml_child(command, "ResetLetterSpacing") ? 1 : 0;
  ctx.resetHScale = ezxml_child(command, "ResetHozScale") ? 1 : 0;
  ctx.ignoreFontProblems = ezxml_child(command, "IgnoreFontProblems") ? 1 : 0;
  xqFitting fitting;
  yzvErrorClear();
  if (xqServerReadFitting(command, &fitting) || ezxml_child(command, "AutoFit")) ctx.fitting = &fitting;
  if (yzvErrorGet()) return yzvErrorGet();
  const PageRange range = getPageRange(state, command);
  ctx.firstPage = std::max(range.first, 0);
  ctx.lastPage = range.last;
  ImportReport report{state, result};
  ctx.fontProblem = ReportFontProblem;
  ctx.fontProblemUser = &report;
  if (int32_t rc = xqTranslateImportFile(&ctx, file)) return rc;
  for (const std::string& w : ctx.warnings) {
    const size_t space = w.find(' ');
    serverAddWarning(state, std::atoi(w.c_str()), space == std::string::npos ? "" : w.c_str() + space + 1);
  }
  xmlAddIntChild(state, result, "Imported", ctx.imported);
  if (int32_t rc = writeSubstitutes(state, result)) return rc;
  serverSetStatusOK(state);
  return 0;
}

}  // namespace

void RegisterTranslateCommands(CommandTable& table) {
  table.Bind("Translate Export", CmdTranslateExport);
  table.Bind("Translate Import", CmdTranslateImport);
}

}  // namespace kyv::Qestra

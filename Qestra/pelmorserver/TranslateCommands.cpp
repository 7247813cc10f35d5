// Translation commands: "Translate Export" writes the current document's
// paragraphs as XLIFF, "Translate Import" puts translated units back.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/DictXml.h"
#include "Qestra/pelmorserver/FontList.h"
#include "Qestra/pelmorserver/PageLoop.h"
#include "Qestra/pelmorserver/ReplaceOptions.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerPaths.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/pelmorserver/ObjectDump.h"
#include "Qestra/pelmorserver/TextCommands.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PlaceText.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/global/Geometry.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqreplacedict.h"
#include "Qestra/xqd/xqtag.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlshape.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqtranslate.h"

namespace kyv::Qestra {
namespace {

constexpr int32_t kBatchPages = 200;

const char* FileOf(ezxml_t command, const char* name, const char* for_command) {
  const char* file = xmlGetChildText(command, name);
  if (!file || !*file) {
    YZV_REPORT(11, "Unable to read xml, <%s> tag missing for <%s>", name, for_command);
    return nullptr;
  }
  return file;
}

// What the export does with the pages it loads, by what the commands after
// this one do with the document. With nothing after that reads them, a
// page goes with its model once written. Otherwise its edits go into its
// content as the save would write them and its model goes, so that a long
// document's models are not all held at once: a save next writes the page
// as written here, and any other command reads it again from what was
// written, as after a save and a reload.
xqWrittenPages PagesAfterExport(ezxml_t command) {
  return laterPageUse(command) == LaterPageUse::kNone ? xqWrittenPages::kLetGo : xqWrittenPages::kWriteAndLetGo;
}

// The pages an export reads whose text the page analysis stopped at its
// complexity limit: what the page draws after that is in no unit, and the
// command says so. Every call goes on to the document's own callbacks.
struct CappedPageWatch {
  const YZVDoc* doc = nullptr;
  xqPageCallbacks inner;
  std::vector<int32_t> capped;
  std::map<int32_t, std::string> leftOff;  // a line shown but left out, by page

  void Install(xqPageCallbacks* callbacks) {
    inner = *callbacks;
    callbacks->user = this;
    if (inner.editPage) callbacks->editPage = EditPage;
    if (inner.pageHeld) {
      callbacks->pageHeld = [](void* u, int32_t n) { return Of(u)->inner.pageHeld(Of(u)->inner.user, n); };
    }
    if (inner.releasePage) {
      callbacks->releasePage = [](void* u, int32_t n) { return Of(u)->inner.releasePage(Of(u)->inner.user, n); };
    }
    if (inner.updatePage) {
      callbacks->updatePage = [](void* u, int32_t n) { return Of(u)->inner.updatePage(Of(u)->inner.user, n); };
    }
    if (inner.addBox) {
      callbacks->addBox = [](void* u, int32_t n, XQVisual* box) {
        return Of(u)->inner.addBox(Of(u)->inner.user, n, box);
      };
    }
    if (inner.dropPage) {
      callbacks->dropPage = [](void* u, int32_t n, bool write) {
        return Of(u)->inner.dropPage(Of(u)->inner.user, n, write);
      };
    }
  }
  static CappedPageWatch* Of(void* user) { return static_cast<CappedPageWatch*>(user); }
  static int EditPage(void* user, int32_t n, std::vector<XQVisual*>* boxes) {
    CappedPageWatch* w = Of(user);
    const int status = w->inner.editPage(w->inner.user, n, boxes);
    const YZVPage* page = n >= 0 && size_t(n) < w->doc->pageMap.size() ? w->doc->pageMap[size_t(n)] : nullptr;
    if (page && pageTextCapped(page) && std::find(w->capped.begin(), w->capped.end(), n) == w->capped.end()) {
      w->capped.push_back(n);
    }
    if (page && !w->leftOff.count(n)) {
      if (std::string line = pageLineLeftOff(page); !line.empty()) w->leftOff.emplace(n, std::move(line));
    }
    return status;
  }
};

// The export of "Translate Export", or of an import's new text box alone
// (story set) to the path its command names under file_tag, or to the
// host's translation stream when there is one. *left_out: a page written
// holds text past its complexity limit, which no unit holds (warned).
int32_t RunTranslateExport(ServerState* state, ezxml_t command, const char* file_tag, XQGalley* story,
                           bool* left_out = nullptr) {
  std::iostream* stream = state->translationStream;
  const char* file = stream ? nullptr : FileOf(command, file_tag, "Translate Export");
  if (!stream && !file) return 11;
  // Refused before any work: the export's target must be one the server may write.
  std::string target;
  if (!stream) {
    if (int32_t rc = resolveServerPath(state, file, PathUse::Write, &target)) return rc;
  }
  if (!state->doc) return reportNoDocument();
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
  CappedPageWatch watch;
  watch.doc = state->doc;
  watch.Install(&ctx.callbacks);
  ctx.keepLigatures = xmlGetBoolChild(command, "Ligatures", false) ? 1 : 0;
  ctx.markedOnly = ezxml_child(command, "MarkedContent") ? 1 : 0;
  // Offsets for the ids and colour numbers of a client that merges
  // documents; "MaxGID" raises the galley ids given after it, never
  // lowers them (ids in use would be given again).
  auto number = [&](const char* name) {
    const char* text = xmlGetChildText(command, name);
    const long v = text ? std::strtol(text, nullptr, 10) : 0;
    return int32_t(std::clamp<long>(v, 0, INT32_MAX));
  };
  ctx.fieldIdOffset = number("FIDOffset");
  ctx.colourOffset = number("CAOffset");
  if (const char* text = xmlGetChildText(command, "MaxGID")) {
    // Raised to the highest id a galley can hold, every new box would
    // fail: such a value (or one past it) is refused, the ids stay.
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE || v >= INT32_MAX) {
      serverAddWarning(state, 15, "MaxGID leaves no galley ids: ignored");
    } else if (v > 0) {
      xqDocRaiseGalleyId(state->doc->engine, int32_t(v));
    }
  }
  // The markup template: the command's, else the server's setting, else
  // the built-in XLIFF one. A file that does not read fails the command.
  const char* markup = xmlGetChildText(command, "TransXML");
  if (markup && *markup) {
    std::string markup_path;
    if (int32_t rc = resolveServerPath(state, markup, PathUse::Read, &markup_path, 11)) return rc;
    ctx.templatePath = markup_path;
  } else {
    ctx.templatePath = state->translationTemplate;
  }
  ctx.story = story;
  ctx.writtenPages = story ? xqWrittenPages::kKeep : PagesAfterExport(command);
  if (stream) {
    // After what the stream holds: an import's new box follows the
    // translation it came from rather than overwriting it.
    stream->clear();
    stream->seekp(0, std::ios::end);
    if (!*stream) {
      YZV_REPORT(22, "Write failed: %s", "translation stream");
      return 22;
    }
    ctx.stream = stream;
    // The mark begins the stream, not each export written to it.
    if (stream->tellp() <= 0) ctx.output = "\xEF\xBB\xBF";
  }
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
  // Of the pages written; a page read only for its ids is not, nor the
  // page of an import's new box, whose own text is all written.
  std::sort(watch.capped.begin(), watch.capped.end());
  for (const int32_t p : watch.capped) {
    if (story || !std::binary_search(pages.begin(), pages.end(), p)) continue;
    const std::string text =
        "Page " + std::to_string(p + 1) + ": " + kTextCappedWarning + "; the text after it was not exported";
    serverAddWarning(state, 15, text.c_str());
    if (left_out) *left_out = true;
  }
  for (const auto& [p, line] : watch.leftOff) {
    if (story || !std::binary_search(pages.begin(), pages.end(), p)) continue;
    const std::string text = "Page " + std::to_string(p + 1) + ": " + kLineLeftOffWarning + line +
                             " runs far past the page edge; its words were not exported";
    serverAddWarning(state, 15, text.c_str());
    if (left_out) *left_out = true;
  }
  if (stream) return 0;
  if (int32_t rc = writeFileReplacing(target, ctx.output)) {
    YZV_REPORT(rc, "Unable to write '%s': %s", file, std::strerror(errno));
    return rc;
  }
  return 0;
}

int32_t CmdTranslateExport(ServerState* state, ezxml_t command, ezxml_t) {
  bool left_out = false;
  if (int32_t rc = RunTranslateExport(state, command, "File", nullptr, &left_out)) return rc;
  if (!left_out) serverSetStatusOK(state);
  return 0;
}

struct ImportReport {
  ServerState* state;
  ezxml_t result;
  // Why pages the import let go were converted without the run-around
  // asked for, read before each went.
  std::map<int32_t, std::string> runaround;
};

void NoteRunaroundOfPageLetGo(void* user, int32_t page) {
  auto* r = static_cast<ImportReport*>(user);
  const YZVDoc* doc = r->state->doc;
  const YZVPage* p = doc && page >= 0 && size_t(page) < doc->pageMap.size() ? doc->pageMap[size_t(page)] : nullptr;
  std::string why = p && p->edited ? yzvPageRunaroundWarning(p) : std::string();
  if (!why.empty()) r->runaround[page] = std::move(why);
}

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

// Letters a paragraph's font lacked went in another font: said once a
// pair of fonts, with the paragraphs that took it. Font problems the
// command is told to ignore only keep a refused paragraph from failing
// the import; a letter that changed its font is still said.
void ReportFellBack(ServerState* state, const xqTranslateContext& ctx) {
  for (const xqTranslateContext::FellBack& f : ctx.fellBack) {
    constexpr size_t kNamed = 8;
    std::string which = f.paragraphs.size() == 1 ? "Paragraph" : "Paragraphs";
    for (size_t k = 0; k < f.paragraphs.size() && k < kNamed; ++k) {
      which += (k ? ", " : " ") + std::to_string(f.paragraphs[k]);
    }
    if (f.paragraphs.size() > kNamed) which += " and " + std::to_string(f.paragraphs.size() - kNamed) + " more";
    serverAddWarning(state, 50, (which + ": " + fallbackFontWarning(f.chars, f.face, f.fallback)).c_str());
  }
}

// Pages from 1, runs of three or more as a range: "1-9, 12".
// An import that failed part-way leaves in what went in before the
// failure: the result says what that was (the warnings met so far, the
// paragraphs imported, the pages done with and those whose boxes were
// not held to their room) before the failure itself.
int32_t ReportFailedImport(ServerState* state, ezxml_t result, const xqTranslateContext& ctx, int32_t rc) {
  const int32_t code = yzvErrorGet() ? yzvErrorGet() : rc;
  const std::string message = yzvErrorMessage() ? yzvErrorMessage() : "";
  if (ctx.imported > 0 || !ctx.finishedPages.empty()) {
    for (const std::string& w : ctx.warnings) {
      const size_t space = w.find(' ');
      serverAddWarning(state, std::atoi(w.c_str()), space == std::string::npos ? "" : w.c_str() + space + 1);
    }
    ReportFellBack(state, ctx);
    serverAddWarning(state, code, yzvImportFailureSummary(ctx).c_str());
    xmlAddIntChild(state, result, "Imported", ctx.imported);
  }
  YZV_REPORT(code, "%s", message.c_str());
  return code;
}

int32_t CmdTranslateImport(ServerState* state, ezxml_t command, ezxml_t result) {
  std::iostream* stream = state->translationStream;
  const char* file = stream ? "translation stream" : FileOf(command, "File", "Translate Import");
  if (!file) return 11;
  std::string source;
  if (!stream) {
    // A translation that is no regular file is a read that failed (11).
    if (int32_t rc = resolveServerPath(state, file, PathUse::Read, &source, 11)) return rc;
    file = source.c_str();
  }
  // A new box's story goes out to "ExportFile" (or the stream): without it
  // the command fails before the import, so that no box is left behind by
  // a failure.
  if (!stream && ezxml_child(command, "Rect") && !FileOf(command, "ExportFile", "Translate Export")) return 11;
  if (!state->doc) return reportNoDocument();
  XQDoc* engine = serverEngineDocument(state);
  // The translation job's strings, kept in the document's private
  // dictionary. A name the engine keeps something else under is refused.
  if (const char* uid = xmlGetChildText(command, "DocUid")) xqDocSetUid(engine, uid);
  for (ezxml_t str = ezxml_child(command, "PelmorStr"); str; str = str->next) {
    const char* name = ezxml_attr(str, "name");
    if (!name || !*name) continue;
    SDF::Obj* dict = xqDocGetEngineDict(engine);
    SDF::Obj* held = dict ? xqDictFind(dict, name) : nullptr;
    if (held && !xqObjIsKind(held, 3)) {
      serverAddWarning(state, 24,
                       (std::string("Private string ") + name + " left: the document keeps other data there").c_str());
      continue;
    }
    if (int rc = xqDocSetPrivateString(engine, name, str->txt ? str->txt : "")) return rc;
  }
  if (const char* lang = xmlGetChildText(command, "TargetLang")) {
    xqDocSetTargetLang(engine, lang);
  }
  if (ezxml_child(command, "AutoTrans")) xqDocSetPrivateString(engine, "AutoTrans", "true");
  yzvErrorClear();
  xqTranslateContext ctx;
  yzvTranslateContextInit(state->doc, &ctx);
  ctx.resetLetterSpacing = ezxml_child(command, "ResetLetterSpacing") ? 1 : 0;
  ctx.resetHScale = ezxml_child(command, "ResetHozScale") ? 1 : 0;
  ctx.ignoreFontProblems = ezxml_child(command, "IgnoreFontProblems") ? 1 : 0;
  ctx.autoDelete = ezxml_child(command, "AutoDeleteParas") ? 1 : 0;
  // No server command undoes an edit: held for undo, every changed box's
  // text was copied and its page kept to the end of the session.
  ctx.neverUndone = true;
  // Before a save, or with nothing after it, each page goes once its
  // units are in, its edits written into its content as the save writes
  // them, so that a long document's models are not all held at once;
  // written even with nothing after it, as a host that runs commands one
  // by one may still save. A command that reads the pages after the
  // import finds the boxes the import left: read again from what was
  // written, a page's analysis made other boxes of the new text.
  if (laterPageUse(command) != LaterPageUse::kRead) ctx.writtenPages = xqWrittenPages::kWriteAndLetGo;
  // A new text box for a first story naming none: "Rect", "FontName", "Size".
  if (ezxml_t rect = ezxml_child(command, "Rect")) {
    YzvRect r{};
    if (int32_t rc = xmlGetRect(state, rect, &r, "Rect", false)) return rc;
    ctx.newBoxRect[0] = r.top;
    ctx.newBoxRect[1] = r.left;
    ctx.newBoxRect[2] = r.bottom;
    ctx.newBoxRect[3] = r.right;
  }
  const char* font_name = xmlGetChildText(command, "FontName");
  ctx.newBoxFont = font_name && *font_name ? std::string(font_name).substr(0, 127) : std::string("Roboto");
  ctx.newBoxFontNamed = font_name && *font_name;
  // The whole text is the size, as Place Text reads its size.
  double new_box_size = ctx.newBoxSize;
  if (int32_t rc = xmlReadRealChild(command, "Size", 0.5, 1000, ctx.newBoxSize, &new_box_size)) return rc;
  ctx.newBoxSize = float(new_box_size);
  xqFitting fitting;
  yzvErrorClear();
  if (xqServerReadFitting(command, &fitting) || ezxml_child(command, "AutoFit")) ctx.fitting = &fitting;
  if (yzvErrorGet()) return yzvErrorGet();
  const PageRange range = getPageRange(state, command);
  ctx.firstPage = std::max(range.first, 0);
  ctx.lastPage = range.last;
  // Font substitutions for the translated text: a file of them, else the
  // command's own; the result lists them all.
  if (const char* dict = xmlGetChildText(command, "ReplaceDict"); dict && *dict) {
    std::string dict_path;
    if (int32_t rc = resolveServerPath(state, dict, PathUse::Read, &dict_path)) return rc;
    if (int rc = xqReplaceDictLoadFile(engine, dict_path.c_str())) return yzvErrorGet() ? yzvErrorGet() : rc;
  } else {
    for (ezxml_t s = ezxml_child(command, "Substitute"); s; s = s->next) {
      const char* font = ezxml_attr(s, "font");
      if (!font || !*font || !s->txt || !*s->txt) continue;
      if (int rc = xqReplaceDictAdd(engine, font, s->txt, ezxml_attr(s, "uid"))) {
        return yzvErrorGet() ? yzvErrorGet() : rc;
      }
    }
  }
  if (ezxml_child(command, "SubstituteAllChars")) xqReplaceDictSetSubstituteAll(engine);
  // The markup the translation was written in: the command's template,
  // else the server's setting (empty: the built-in one). One that does not
  // read fails the import before any text changes.
  if (const char* markup = xmlGetChildText(command, "TransXML"); markup && *markup) {
    std::string markup_path;
    if (int32_t rc = resolveServerPath(state, markup, PathUse::Read, &markup_path, 11)) return rc;
    ctx.templatePath = markup_path;
  } else {
    ctx.templatePath = state->translationTemplate;
  }
  if (const char* url = xmlGetChildText(command, "WebFontURL")) xqSetWebFontURL(url);
  yzvErrorClear();
  ImportReport report{state, result, {}};
  ctx.fontProblem = ReportFontProblem;
  ctx.fontProblemUser = &report;
  ctx.pageLetGo = NoteRunaroundOfPageLetGo;
  ctx.pageLetGoUser = &report;
  if (stream) xqTranslateSetInput(&ctx, stream);
  xqTLTakeUnjoinedFonts();
  if (int32_t rc = xqTranslateImportFile(&ctx, file)) return ReportFailedImport(state, result, ctx, rc);
  for (const std::string& font : xqTLTakeUnjoinedFonts()) serverAddWarning(state, 50, xqTLUnjoinedWarning(font).c_str());
  // Hidden text a unit's new text took the place of is drawn again: that
  // warning (alone, or within its box's overset warning) stands in place
  // of "OK".
  const bool shown_again = ctx.shownAgain;
  for (const std::string& w : ctx.warnings) {
    const size_t space = w.find(' ');
    serverAddWarning(state, std::atoi(w.c_str()), space == std::string::npos ? "" : w.c_str() + space + 1);
  }
  ReportFellBack(state, ctx);
  // A scan's text layer translated is searched anew, and shows nothing new.
  if (ctx.invisibleUnits > 0) {
    std::vector<int32_t> pages = ctx.invisiblePages;
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    serverAddWarning(state, 15, xqTLInvisibleEditsMessage(ctx.invisibleUnits, "translated unit", pages).c_str());
  }
  // The pages the import converted without the run-around asked for: their
  // translated text does not run around what it meets, as Replace says.
  if (ctx.imported > 0) {
    const int32_t last = ctx.lastPage < 0 ? state->doc->pageCount - 1 : std::min(ctx.lastPage, state->doc->pageCount - 1);
    for (int32_t n = ctx.firstPage; n <= last && size_t(n) < state->doc->pageMap.size(); ++n) {
      const YZVPage* p = state->doc->pageMap[size_t(n)];
      const auto went = report.runaround.find(n);
      const std::string why = p && p->edited ? yzvPageRunaroundWarning(p)
                              : went != report.runaround.end() ? went->second
                                                               : std::string();
      if (!why.empty()) serverAddWarning(state, 15, ("Page " + std::to_string(n + 1) + ": " + why).c_str());
    }
  }
  xmlAddIntChild(state, result, "Imported", ctx.imported);
  if (int32_t rc = writeSubstitutes(state, result)) return rc;
  if (!ctx.newParas.empty()) {
    ezxml_t list = nullptr;
    if (xmlAddTextChild(state, result, "NewParas", "", &list) != 0 || !list) {
      YZV_REPORT(22, "Unable to write xml file, error writing <%s> tag", "NewParas");
    } else {
      xmlSetIntAttr(state, list, "id", ctx.newGalleyId);
      for (int32_t id : ctx.newParas) xmlAddIntChild(state, list, "NewPara", id);
    }
  }
  bool new_box_warned = false;
  if (ctx.newGalleyId != 0) {
    // The new text box's story goes out to "ExportFile" at once.
    XQPage* page = xqDocGetPage(state->doc->engine, std::max(range.first, 0));
    XQGalley* g = page ? xqTLGalleyFindById(page, ctx.newGalleyId) : nullptr;
    // What of the story the box cannot show, or shows over the page's
    // other text, is said as a box placed by Place Text says it.
    if (g) {
      new_box_warned = serverWarnOverset(state, page, g);
      new_box_warned = serverWarnNewBoxPrintsOver(state, page, g) || new_box_warned;
    }
    const int32_t rc = g ? RunTranslateExport(state, command, "ExportFile", g) : 0;
    if (page) xqPageRelease(page);
    if (rc) return rc;
  }
  if (!shown_again && ctx.invisibleUnits == 0 && !new_box_warned) serverSetStatusOK(state);
  return 0;
}

int32_t CmdGetDocFonts(ServerState* state, ezxml_t command, ezxml_t result) {
  XQDoc* doc = serverEngineDocument(state);
  if (!doc) return reportNoDocument();
  return writeDocFontList(state, result, doc, ezxml_child(command, "SimpleAscii") != nullptr);
}

// The box of an object (cut to its clip) or of a galley, for a client that
// places translated text.
int32_t CmdDumpObjectBBox(ServerState* state, ezxml_t command, ezxml_t result) {
  const char* name = "DumpObjectBBox";
  int32_t page_index = 0;
  if (const char* n = xmlGetChildText(command, "PageNum")) page_index = std::max(0, std::atoi(n) - 1);
  const char* oid = xmlGetChildText(command, "TOID");
  if (!oid) oid = xmlGetChildText(command, "OID");
  const char* gid = xmlGetChildText(command, "GID");
  uint32_t number = 0;
  if (oid) {
    int page = 0;
    if (xqVisParseOIDString(oid, &page, &number) != 0) {
      YZV_REPORT(11, "Unable to read xml file, invalid value for \"%s>\" in <%s>", "OID", name);
      return 11;
    }
    page_index = page;
  } else if (!gid) {
    YZV_REPORT(11, "Unable to read xml file, <%s> or <%s> missing for <%s>", "OID", "GID", name);
    return 11;
  }
  if (!state->doc) return reportNoDocument();
  // The page's galleys and text boxes are made first, as "Edit Page" makes
  // them: a page converted before (and let go since) has them again, with
  // the ids they were given.
  if (page_index < yzvDocPageCount(state->doc)) {
    if (YZVPage* galleys = yzvDocGetPage(state->doc, page_index)) {
      int32_t rc = 0;
      if (BeginEditFunction begin = beginEditFunction(); begin && !galleys->edited) rc = begin(galleys);
      yzvPageRelease(galleys);
      if (rc) return rc;
    }
  }
  XQPage* page = page_index < yzvDocPageCount(state->doc) ? xqDocGetPage(state->doc->engine, page_index) : nullptr;
  if (!page || xqPageLoadContent(page) != 0) {
    if (page) xqPageRelease(page);
    YZV_REPORT(11, "Unable to get page %d for <%s>", page_index + 1, name);
    return 11;
  }
  int32_t rc = 0;
  if (oid) {
    XQVisual* v = xqPageFindVisualByOID(page, number);
    if (!v) {
      YZV_REPORT(11, "Unable to get object (OID = %s) for <%s>", oid, name);
      rc = 11;
    } else {
      XQRect box = xqVisBox(v);
      // The visible part of a clipped object.
      for (const XQVisual* g = v->group; g; g = g->group) {
        if (g->type != XQ_VIS_GROUP || reinterpret_cast<const XQGroupVisual*>(g)->kind != kXQGroupClip) continue;
        const XQRect& c = g->bbox;
        const XQRect cut{std::min(box.top, c.top), std::max(box.left, c.left), std::max(box.bottom, c.bottom),
                         std::min(box.right, c.right)};
        if (cut.top > cut.bottom && cut.right > cut.left) box = cut;
        break;
      }
      ezxml_t e = nullptr;
      rc = xmlAddTextChild(state, result, "Object", "", &e);
      if (!rc) {
        xmlSetStringAttr(state, e, "OID", oid);
        rc = xmlAddBBox(state, e, YzvRect{box.top, box.left, box.bottom, box.right});
      }
    }
  } else {
    const int id = std::atoi(gid);
    XQGalley* g = xqTLGalleyFindById(page, id);
    if (!g) {
      YZV_REPORT(11, "Unable to get galley (GID = %d) for <%s>", id, name);
      rc = 11;
    } else {
      const XQRect box = g->group.header.bbox;
      ezxml_t e = nullptr;
      rc = xmlAddTextChild(state, result, "Galley", "", &e);
      if (!rc) {
        xmlSetIntAttr(state, e, "id", id);
        rc = xmlAddBBox(state, e, YzvRect{box.top, box.left, box.bottom, box.right});
      }
    }
  }
  xqPageRelease(page);
  return rc;
}

}  // namespace

void RegisterTranslateCommands(CommandTable& table) {
  table.Bind("DumpObjectBBox", CmdDumpObjectBBox);
  table.Bind("Get Doc Fonts", CmdGetDocFonts);
  // The same handler: a translation put back into the document.
  table.Bind("Insert Text Box", CmdTranslateImport);
  table.Bind("Translate Export", CmdTranslateExport);
  table.Bind("Translate Import", CmdTranslateImport);
}

}  // namespace kyv::Qestra

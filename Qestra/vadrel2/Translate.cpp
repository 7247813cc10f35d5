#include "Qestra/vadrel2/Translate.h"

#include <cstdio>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleySession.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtranslate.h"

namespace kyv::Qestra {

int yzvEditPageCallback(void* user, int32_t n, std::vector<XQVisual*>* boxes) {
  auto* doc = static_cast<YZVDoc*>(user);
  YZVPage* page = yzvDocGetPage(doc, n);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  int32_t count = 0;
  const int status = yzvBeginEdit(page, &count);
  if (boxes) *boxes = yzvPageTextBoxes(page);
  // A converted page stays with the document.
  yzvPageRelease(page);
  return status;
}

int yzvPageHeldCallback(void* user, int32_t n) {
  auto* doc = static_cast<YZVDoc*>(user);
  return doc && n >= 0 && n < doc->pageCount && doc->pageMap[size_t(n)] ? 1 : 0;
}

int yzvReleasePageCallback(void* user, int32_t n) {
  auto* doc = static_cast<YZVDoc*>(user);
  if (!doc || n < 0 || n >= doc->pageCount) return 0;
  if (YZVPage* held = doc->pageMap[size_t(n)]) {
    // One reference of the caller given back: fetched once more, the extra
    // one dropped while more than one is held, then released. A converted
    // page keeps the hold its conversion took: its text boxes live on in
    // the engine page, and converting it again would leave its old text
    // beside the boxes.
    YZVPage* page = yzvDocGetPage(doc, n);
    if (page && page->refs > 1) --page->refs;
    if (!(held->edited && held->refs <= 1)) yzvPageRelease(held);
    return yzvErrorClear();
  }
  if (XQPage* page = xqDocGetPage(doc->engine, n)) xqPageRelease(page);
  return yzvErrorClear();
}

int yzvDropPageCallback(void* user, int32_t n, bool write) {
  auto* doc = static_cast<YZVDoc*>(user);
  if (!doc || n < 0 || n >= doc->pageCount) return 0;
  YZVPage* page = doc->pageMap[size_t(n)];
  // Held by its conversion alone, and its engine page by it alone: the
  // engine page goes with it, and with it the boxes the conversion put
  // there, so that a later conversion starts from the content again. Any
  // other page stays as it is.
  if (!page || !page->edited || page->refs != 1 || !page->engine || xqPageGetUseCount(page->engine) != 1) return 0;
  XQPage* engine = page->engine;
  // The ids the conversion gave stay the galleys' when the page is
  // converted again: the export has handed them out. A box recorded by an
  // earlier session that goes on from or to another page keeps the page:
  // the other page's boxes are linked to it.
  std::vector<int32_t> ids;
  if (const std::vector<XQVisual*>* galleys = xqPageGalleyList(engine)) {
    for (XQVisual* v : *galleys) {
      const XQGalley* g = xqTLGalleyOf(v);
      if (!g || g->removed) continue;
      if (g->fromDict && (g->nextId != 0 || g->prevId != 0)) return 0;
      if (!g->fromDict && g->id > 0) ids.push_back(g->id);
    }
  }
  if (write) {
    // As the save would write it; a document that waits on others keeps
    // its pages for its save.
    if (xqDocCommitLeftPage(xqPageGetDoc(engine), engine) != 0) return 0;
    if (!xqPageReleaseFrees(engine)) return 0;
  }
  // The edits left are the export's own, which nothing saves.
  xqPageHold(engine);
  page->edited = 0;
  page->textBoxes.clear();
  yzvPageRelease(page);
  xqPageFree(engine);
  xqDocKeepGalleyIds(doc->engine, n, std::move(ids));
  return 1;
}

int yzvFlushPageCallback(void* user, int32_t n) {
  auto* doc = static_cast<YZVDoc*>(user);
  if (!doc || n < 0 || n >= doc->pageCount) return 0;
  // Only the page's edits go into its content: its references belong to
  // their holders (an edit in progress keeps pointing at the page).
  YZVPage* page = doc->pageMap[size_t(n)];
  return page && page->engine ? xqPageCommit(page->engine) : 0;
}

int yzvAddBoxCallback(void* user, int32_t n, XQVisual* box) {
  auto* doc = static_cast<YZVDoc*>(user);
  if (!box) return 0;
  YZVPage* page = yzvDocGetPage(doc, n);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  // The page is converted first, so that the box joins its boxes and is
  // not taken for text a later conversion would make anew.
  int32_t count = 0;
  const int status = yzvBeginEdit(page, &count);
  if (!status) page->textBoxes.push_back(box);
  yzvPageRelease(page);
  return status;
}

void yzvDocGetPageCallbacks(YZVDoc* doc, xqPageCallbacks* callbacks) {
  if (!callbacks) return;
  *callbacks = xqPageCallbacks{};
  if (!doc) return;
  callbacks->editPage = yzvEditPageCallback;
  callbacks->user = doc;
  callbacks->pageHeld = yzvPageHeldCallback;
  callbacks->releasePage = yzvReleasePageCallback;
  callbacks->updatePage = yzvFlushPageCallback;
  callbacks->addBox = yzvAddBoxCallback;
  callbacks->dropPage = yzvDropPageCallback;
}

void yzvTranslateContextInit(YZVDoc* doc, xqTranslateContext* ctx) {
  ctx->doc = doc->engine;
  yzvDocGetPageCallbacks(doc, &ctx->callbacks);
  const size_t slash = doc->fileName.rfind('/');
  ctx->docName = slash == std::string::npos ? doc->fileName : doc->fileName.substr(slash + 1);
}

namespace {

// Pages from 1, runs of three or more as "4-9".
std::string PageList(const std::vector<int32_t>& pages) {
  std::string out;
  for (size_t i = 0; i < pages.size();) {
    size_t j = i;
    while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1) ++j;
    char piece[48];
    if (j >= i + 2) {
      std::snprintf(piece, sizeof piece, "%s%d-%d", out.empty() ? "" : ", ", pages[i] + 1, pages[j] + 1);
    } else if (j == i + 1) {
      std::snprintf(piece, sizeof piece, "%s%d, %d", out.empty() ? "" : ", ", pages[i] + 1, pages[j] + 1);
    } else {
      std::snprintf(piece, sizeof piece, "%s%d", out.empty() ? "" : ", ", pages[i] + 1);
    }
    out += piece;
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string yzvImportFailureSummary(const xqTranslateContext& ctx) {
  std::string said = std::to_string(ctx.imported) + (ctx.imported == 1 ? " paragraph" : " paragraphs") +
                     " imported before the failure, which stay";
  if (!ctx.finishedPages.empty()) {
    said += std::string("; done with, their boxes held to their room") + (ctx.finishedWritten ? " and written" : "") +
            ": page" + (ctx.finishedPages.size() > 1 ? "s " : " ") + PageList(ctx.finishedPages);
  }
  if (!ctx.unfinishedPages.empty()) {
    said += std::string("; imported into but their boxes not held to their room: page") +
            (ctx.unfinishedPages.size() > 1 ? "s " : " ") + PageList(ctx.unfinishedPages);
  }
  return said + "; the rest of the file was not imported";
}

namespace {

int exportFrom(GalleySession& s, int32_t first, int32_t last, bool save, std::string* xliff) {
  xqTranslateContext ctx;
  yzvTranslateContextInit(s.doc, &ctx);
  ctx.firstPage = first;
  ctx.lastPage = last;
  // The session is let go after the export, or saved and let go: no page
  // model of it is wanted again.
  ctx.writtenPages = save ? xqWrittenPages::kWriteAndLetGo : xqWrittenPages::kLetGo;
  const int status = xqTranslateExport(&ctx, false, true);
  if (status) return status;
  *xliff = std::move(ctx.output);
  return 0;
}

}  // namespace

int TranslateExportPdf(const std::string& pdf, int32_t first, int32_t last, std::string* xliff) {
  GalleySession s;
  const int status = s.Open(pdf);
  return status ? status : exportFrom(s, first, last, false, xliff);
}

int TranslateExportAndSave(const std::string& pdf, const std::string& out_pdf, std::string* xliff) {
  GalleySession s;
  int status = s.Open(pdf);
  if (!status) status = exportFrom(s, 0, -1, true, xliff);
  return status ? status : yzvSaveDocumentAs(s.doc, out_pdf);
}

int TranslateImportPdf(const std::string& pdf, const std::string& translation, const std::string& out_pdf,
                       int32_t* changed) {
  GalleySession s;
  int status = s.Open(pdf);
  if (status) return status;
  xqTranslateContext ctx;
  yzvTranslateContextInit(s.doc, &ctx);
  // Saved and let go: nothing undoes the import, and each page goes once
  // its units are in, written as the save writes it.
  ctx.neverUndone = true;
  ctx.writtenPages = xqWrittenPages::kWriteAndLetGo;
  status = xqTranslateImportRun(&ctx, translation, pdf);
  if (changed) *changed = ctx.imported;
  if (!status) return yzvSaveDocumentAs(s.doc, out_pdf);
  // The paragraphs imported before a failure stay: they are saved, and the
  // failure is still the answer, saying what went in and what did not.
  const int code = yzvErrorGet() ? yzvErrorGet() : status;
  const std::string why = yzvErrorMessage() ? yzvErrorMessage() : "";
  if (ctx.imported <= 0 && ctx.finishedPages.empty()) return code;
  if (yzvSaveDocumentAs(s.doc, out_pdf) != 0) {
    const std::string unsaved = yzvErrorMessage() ? yzvErrorMessage() : "";
    YZV_REPORT(code, "%s; what went in before it was not saved either: %s", why.c_str(), unsaved.c_str());
    return code;
  }
  YZV_REPORT(code, "%s; %s; what went in is saved in %s", why.c_str(), yzvImportFailureSummary(ctx).c_str(),
             out_pdf.c_str());
  return code;
}

}  // namespace kyv::Qestra

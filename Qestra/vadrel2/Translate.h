#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Translation over a galley document: the engine's export and import given
// the galley library's pages (each prepared by Begin Edit on demand).
namespace kyv::Qestra {

struct YZVDoc;
struct XQVisual;
struct xqTranslateContext;
struct xqPageCallbacks;

// The page callback of the engine's translation: Begin Edit on page n of
// the galley document `user`, its text boxes in reading order.
int yzvEditPageCallback(void* user, int32_t page, std::vector<XQVisual*>* boxes);
// 1 when the galley document holds page n in its page map.
int yzvPageHeldCallback(void* user, int32_t page);
// Gives back one reference of the caller's to page n (an engine page the
// document does not hold is fetched and released); 0.
int yzvReleasePageCallback(void* user, int32_t page);
// Writes the pending edits of page n into its content; its references stay
// with their holders. 0 or the commit's code.
int yzvFlushPageCallback(void* user, int32_t page);
// Lets page n go with its model when only its conversion holds it (a page
// converted by a pass over the document and read no further): with write,
// its edits go into its content first, as the save would write them, and
// the commands after read it again from there; its galleys keep their ids
// for its next conversion. 1 when it went, 0 when it stays.
int yzvDropPageCallback(void* user, int32_t page, bool write);
// Takes a text box made on page n into the page's text boxes, after those
// it has (the page is converted first). 0 or the conversion's code.
int yzvAddBoxCallback(void* user, int32_t page, XQVisual* box);
// The page callbacks of the galley document: edit, held, release, flush,
// add box.
void yzvDocGetPageCallbacks(YZVDoc* doc, xqPageCallbacks* callbacks);
// A context over the document with the callbacks and its name.
void yzvTranslateContextInit(YZVDoc* doc, xqTranslateContext* context);

// What an import that failed part-way left in: the paragraphs imported,
// which stay, the pages done with and those imported into but not held to
// their room, and that the rest of the file was not imported.
std::string yzvImportFailureSummary(const xqTranslateContext& context);

// Whole-file forms. Export: the XLIFF of pages first..last (last -1: the
// end). Import: the translation applied and the file saved to out_pdf
// (through a temporary file in its folder). 0 or the error code. An import
// failing part-way saves what went in before the failure all the same and
// returns the failure's code, its message naming what was not imported;
// with nothing imported, out_pdf is not written.
int TranslateExportPdf(const std::string& pdf, int32_t first, int32_t last, std::string* xliff);
int TranslateImportPdf(const std::string& pdf, const std::string& translation, const std::string& out_pdf,
                       int32_t* changed);
// Export from a file, writing the ids into the copy saved at out_pdf, so
// that a later import into that copy finds them.
int TranslateExportAndSave(const std::string& pdf, const std::string& out_pdf, std::string* xliff);

}  // namespace kyv::Qestra

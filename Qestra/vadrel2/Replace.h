#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The replace driver: every remaining match of a find is altered through
// the engine's range alteration under a replace information record, with
// case adaptation, the text of a ligature kept around a match inside it,
// and fitting of the changed text boxes.
namespace kyv::Qestra {

struct YzvFind;
struct xqReplaceInfo;
struct XQTextSelection;
struct xqFitting;

// 0, 31 (the search was cancelled) or the error code. Null find or info: 0.
int yzvReplaceAlterText(YzvFind* find, xqReplaceInfo* info);

// The driver as a whole-document replace: marks the record as driven.
int yzvReplaceAll(YzvFind* find, xqReplaceInfo* info);
// The driver for a batch that saves and drops the document when it is done
// (with `info->neverUndone`): each page the search leaves is finished, its
// edits written into its content and its model let go, so that the batch
// holds one page's model at a time and the save only writes the file. A
// page the search cannot let go (its boxes a galley recorded by an earlier
// session, which may go on to other pages) waits for the save.
int yzvReplaceAllClosing(YzvFind* find, xqReplaceInfo* info);

// What a batch with `info->neverUndone` does with a page once its search
// leaves it, by what comes after the batch.
enum class YzvLeftPages : uint8_t {
  kKeep,  // it stays with its model (a later search of the batch reads it)
  // A save comes next: the page is written into its content and let go;
  // one that cannot go is written all the same and waits for the save.
  kWriteForSave,
  // Something later reads or saves the pages: a page that can go is
  // written into its content and let go, and is read again from that
  // content, as after a save and a reload; one that cannot go stays as
  // the edits left it.
  kWrite,
  // Nothing later reads the pages nor saves them: a page that can go goes
  // with its model and its edits unwritten.
  kLetGo,
};
// The driver of yzvReplaceAll, leaving the pages its search leaves as
// `left_pages` says (yzvReplaceAllClosing: kWriteForSave).
int yzvReplaceAllLeaving(YzvFind* find, xqReplaceInfo* info, YzvLeftPages left_pages);

// Replaces the find's pattern in the text strings of the document
// information dictionary; each changed key is logged. 0 or the code.
int yzvReplaceInMetadata(YzvFind* find, xqReplaceInfo* info);

// The replacement for one match when the case is to be adapted. One with
// a capital letter of its own is kept as typed; one all in small letters
// takes the match's case: all capitals over a match in capitals, a capital
// on every word over a match in title case, on the first word over a match
// that only starts with one; over a match in small letters it is unchanged.
std::u16string yzvReplaceAdaptCase(const std::u16string& matched, const std::u16string& replacement);

// Replace in a PDF file: each pair's From text by its To text over a page
// range, then the file saved (through a temporary file in the target's
// folder, renamed into place).
struct ReplacePair {
  std::string from, to;  // UTF-8
  bool match_case = false, whole_words = false, wildcards = false;
};
struct ReplaceSettings {
  int32_t first_page = 0, last_page = -1;
  int32_t reflow_mode = 2;
  bool force = false;
  const xqFitting* fitting = nullptr;
  // Worker threads over page ranges (0: as many as the machine has, at
  // most 8; 1, the default: one run over all pages). A file whose ranges
  // are seen to come out otherwise than one run would is replaced in one
  // run; what a page's reading leaves for later pages in memory (paragraph
  // styles found again, fonts and other caches) is not seen yet, so such a
  // file can still be saved otherwise (its text alike, its objects not).
  int32_t threads = 1;
};
struct ReplaceCounts {
  int32_t found = 0, replaced = 0;
  std::vector<std::string> warnings;  // boxes left overset, pages not searched whole
};
// 0 or the error code with the message in yzvErrorMessage().
int ReplaceTextInPdf(const std::string& pdf, const std::string& out_pdf, const std::vector<ReplacePair>& pairs,
                     const ReplaceSettings& settings, ReplaceCounts* counts);

}  // namespace kyv::Qestra

namespace kyv::Qestra {
struct YZVDoc;
// Saves the document's engine document to the path through a temporary
// file in its folder; 0 or the error code. `closing`: the document goes
// after the save, no page of it used again (see xqDocSaveClosing).
int yzvSaveDocumentAs(YZVDoc* doc, const std::string& out_pdf, bool closing = false);
}  // namespace kyv::Qestra

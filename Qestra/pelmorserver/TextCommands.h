#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "Qestra/global/Ezxml.h"

// Text ranges of text boxes and the text-box report that text edits answer with.
namespace kyv::Qestra {

class CommandTable;
struct ServerState;
struct XQGalley;
struct XQPage;
struct XQTextSelection;
struct XQTextVisual;

// The text box named by the element's "OID", or null after a report.
XQGalley* findGalleyByOID(ServerState* state, ezxml_t element, XQPage** page);
// Of a range whose ends fall inside glyphs that stand for several
// characters (a ligature): how many of the first glyph's characters come
// before the range, and how many of the last glyph's after it.
struct XQRangeCut {
  int head = 0;
  int tail = 0;
  // The glyphs cut (null where the range ends at a glyph's edge), and the
  // range as the command gave it.
  const XQTextVisual* headGlyph = nullptr;
  const XQTextVisual* tailGlyph = nullptr;
  int32_t pos = 0;
  int32_t count = 0;
};
// The range of "OID", "Pos" and "GlyphCount" (absent Pos: the whole text);
// the attributes are copied onto result. The caller frees the selection.
// Positions and counts are of characters as the text reads, a ligature's
// letters counted each; the selection takes whole glyphs, and `cut` (when
// given) says what it took past the range.
int32_t getTextRangeByOID(ServerState* state, ezxml_t command, ezxml_t result, XQTextSelection** out,
                          XQGalley** galley, XQPage** page, XQRangeCut* cut = nullptr);
// The region to redraw and every character of the changed lines; with
// warn, the overset warning when the box is left with text it cannot show.
int32_t textBoxReport(ServerState* state, ezxml_t result, XQPage* page, XQGalley* galley, bool force_quad,
                      bool warn = true);
// Appends "TextSelection" with the selection's text box, start and count,
// and with with_text its text ("String", or "Char" for one character).
int32_t xmlAddTextSelection(ServerState* state, ezxml_t parent, XQTextSelection* selection, bool with_text);
// A text box that fits its text ('F') is set to top alignment for the
// replacement and queued, to be fitted once replacing is done.
void queuePostReplaceFit(ServerState* state, XQTextSelection* selection);
// Frees the clippings "Copy Text" handed out during the run.
void serverFreeClippings(ServerState* state);
void RegisterTextCommands(CommandTable& table);
// Warning 1 "Printed over" on the current result for a text box just made
// whose shown text meets other text of its page, naming what it prints
// over (or that a bound stopped the check). True when it warned.
bool serverWarnNewBoxPrintsOver(ServerState* state, XQPage* page, XQGalley* g);
// The rules of the page that `lines` of the text box meet, read before a
// table row's growth pushes them down within the box; once they stand,
// Warn names each line newly set across a rule (through any part of its
// glyphs) with "Printed over". True when it warned.
class RowRulesWatch {
 public:
  RowRulesWatch(XQPage* page, XQGalley* g, std::vector<const void*> lines);
  ~RowRulesWatch();
  RowRulesWatch(const RowRulesWatch&) = delete;
  RowRulesWatch& operator=(const RowRulesWatch&) = delete;
  bool Warn(ServerState* state);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
// "Insert Hyperlink" on a page that takes refuseAfter of its link pieces
// and refuses the next, as a page that cannot take a link would (the
// command's failure path); -1 takes them all, as the command does.
int32_t insertHyperlinkWithRefusal(ServerState* state, ezxml_t command, ezxml_t result, int refuseAfter);

}  // namespace kyv::Qestra

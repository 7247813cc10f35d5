#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Qestra/global/Ezxml.h"
#include "Qestra/xqd/xqtlformatted.h"

// Pasting HTML: the fragment is flattened into text and run formats, each
// run's characters become formatted character records, and those go in at
// a position of a line.
namespace kyv::Qestra {

struct XQDoc;
struct XQTextLine;

// The records of the parsed HTML under root, one per character of each
// run (the root's own text has no run and gives none), a paragraph break
// between runs of different paragraphs; no end record. documentFontsOnly:
// a run's family is taken only from the document's own fonts, else a font
// of the family is made when the document lacks one. A family of the
// document's own fonts is its face that shows the run, composite fonts
// too. families (may be null): each family asked for and the font of
// another family its run took instead. notes (may be null): each value
// the text could not take as given, once, with what it took instead (a
// size past the largest a text can have sets the largest, one it cannot
// have at all the size the run would have without it). 0, 12 ("Parsing
// clipboard html failed") or 4 ("Parsing clipboard html failed - out of
// memory").
int xqClipboardHtmlToChars(XQDoc* doc, ezxml_t root, std::vector<xqFormattedChar>* chars,
                           bool documentFontsOnly = false,
                           std::vector<std::pair<std::string, std::string>>* families = nullptr,
                           std::vector<std::string>* notes = nullptr);

// Inserts the HTML at the position of the line: "<BR/>" and "<TAB/>" (in
// either case) are a line break and a tab; letters the line's font lacks
// take a face of its family that has them, else a font that shows them
// (result's standIns).
// Sizes are those the text is shown at. The number of characters
// inserted, or -1 (a position of -1, HTML that does not parse, nothing to
// insert).
int xqPasteHtml(XQTextLine* line, int position, const std::u16string& html, int mode, xqPasteResult* result,
                bool documentFontsOnly = false);

// As xqPasteHtml, from HTML already parsed (the root's own text pastes
// too unless the root is "Text"); break and tab tags are not read here.
int xqPasteHtmlTree(XQTextLine* line, int position, ezxml_t root, int mode, xqPasteResult* result,
                    bool documentFontsOnly = false);

}  // namespace kyv::Qestra

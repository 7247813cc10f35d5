#pragma once
// A paragraph's content as lines are built from it: the model's runs,
// signals, dynamic texts and list label read once into inline items, with
// text cut into segments and control characters cut out of runs as
// signals.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/impl/RunBuilder.h"
#include "Layout/FlowDocument/impl/TextSegments.h"

namespace kyv {
namespace Layout {

class PaginationCtx;
struct LineCursor;
class PaginationContextCore;
class SimpleParagraph;
class SimpleReference;
class iContentElement;

struct InlineItem {
  enum Kind : UInt8 {
    kText,
    kTab,
    kNewLine,
    kCarriageReturn,
    kPageBreak,
    kColumnBreak,
    kZeroWidth,
    kPositionalTab,
    // A floating box anchored here: it takes no room in the line.
    kFloat,
    // A picture, anchor or fixed content in the line: `object`, drawn in a
    // box of `object_size` standing on the baseline.
    kObject,
    // A new line that clears floats (`clear`: 3 all, 1 left, 2 right).
    kClearLine,
    // The text goes on in the next free interval of the line.
    kNextRange,
    // A note separator line: at most 144 pt, or the whole line.
    kSeparator,
    kContinuationSeparator,
  };
  Kind kind = kText;
  const iTextStyle* style = nullptr;
  std::string text;
  // The segments of `text`, cut once when the text is set and read through
  // a run builder (the text itself stays here).
  SharedRunText run;
  // List labels are never broken and carry the element flag 0x8.
  bool label = false;
  // The target of a hyperlink run.
  std::string link;
  // A number to be fitted into the line's room (the model's decimal text);
  // its shown text is chosen at placement.
  bool fitted_number = false;
  // A positional tab's alignment: 1 start, 2 centre, 3 end of the line;
  // its leader is the item's text.
  Int32 alignment = 0;
  // A centre positional tab stands in the middle of the line itself rather
  // than between the paragraph's edge and the line's end.
  bool relative_to_margin = false;
  // The reference mark of a footnote: the line that shows it carries the
  // note's body to the foot of its page.
  const SimpleReference* note = nullptr;
  Int32 note_number = 0;
  // A footnote numbered anew on each page: its mark is set again for the
  // page the line lands on, in the section's format from its start value.
  bool note_per_page = false;
  UInt8 note_format = 1;
  Int32 note_start = 1;
  // Small capitals drawn smaller keep the line height of this style.
  const iTextStyle* metrics_style = nullptr;
  const iContentElement* object = nullptr;
  Int32 object_size[2] = {0, 0};
  Int32 object_depth = 0;  // of the object's height, what hangs below the baseline
  Int32 clear = 0;
};

// A paragraph's content as the line builder reads it.
struct ParagraphContent {
  const iParagraphStyle* para = nullptr;
  std::vector<InlineItem> items;
  // The content was empty: one placeholder line in the paragraph's font.
  bool empty = false;
  // An owned copy of styles made for the content (right-to-left variants).
  std::vector<std::shared_ptr<SimpleTextStyle>> owned_styles;
  bool has_fitted_numbers = false;
  bool has_notes = false;
  bool has_page_notes = false;
  bool has_floats = false;
  // Targets inside the paragraph: the item each stands before, and its id.
  std::vector<std::pair<UInt32, Int32>> targets;
  // How the list label aligns to the first line's start: 1 it begins
  // there, 2 it ends there, 3 it is centred on it.
  Int32 label_alignment = 1;
};

// The content with its fitted numbers set to the texts that fit `room`
// (the same content when it has none).
std::shared_ptr<const ParagraphContent> FitNumbers(PaginationCtx& ctx, std::shared_ptr<const ParagraphContent> content,
                                                   Int32 room);

// The content with the marks of footnotes numbered per page, from the item
// at `from` on, set for the page being placed (the same content when
// nothing changes).
std::shared_ptr<const ParagraphContent> RenumberPageNotes(PaginationCtx& ctx,
                                                          std::shared_ptr<const ParagraphContent> content,
                                                          const LineCursor& from);

// Cuts a run's text at control characters (tab, line feed, carriage return,
// form feed, byte-order mark) into text items and signal items appended to
// `out`. `right_aligned` adds the trailing space of right-aligned lines.
void SplitTextIntoItems(StringRef text, const iTextStyle* style, bool right_aligned, bool cjk_justify,
                        bool no_hyphen_breaks, bool label, std::vector<InlineItem>& out);
// Text in capitals for a style with `AllCaps` (in layout mode 1 with the
// locale fr-FR, accented vowels lose their grave, acute and circumflex).
std::string ApplyCapitals(StringRef text, const iTextStyle& style, Int32 mode);

// A run in small capitals: the text in capitals, the letters that were
// lower case (and spaces) in a style 0.8 times the size (to the nearest half
// point) that keeps the line height of `style`, the others in `style`.
void SplitSmallCapitals(StringRef text, const iTextStyle* style, bool right_aligned, bool cjk_justify,
                        ParagraphContent& content);

// Reads a model paragraph: its runs, signals, dynamic texts (page numbers
// and counts from `core` when given) and list label.
std::shared_ptr<ParagraphContent> BuildParagraphContent(SimpleParagraph& paragraph, Int32 mode,
                                                        PaginationContextCore* core = nullptr);
// A content of one text in one style (measuring, tests).
std::shared_ptr<ParagraphContent> BuildTextContent(StringRef text, const iTextStyle* style,
                                                   const iParagraphStyle* para);

}  // namespace Layout
}  // namespace kyv

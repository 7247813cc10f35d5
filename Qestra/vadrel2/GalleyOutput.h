#pragma once
#include <vector>

#include "Qestra/vadrel2/GalleyModel.h"

// The page's display list: galley chain heads, pictures and tables, sorted
// into reading order.
namespace kyv::Qestra {

std::vector<DItem*> buildDisplayList(YZVPage* page);
void sortDisplayList(YZVPage* page, std::vector<DItem*>* items);
// Galleys in reading order: the display list, each chain in its order,
// table cells with their table, then whatever the list left out.
std::vector<Galley*> galleysInReadingOrder(YZVPage* page);

// Cursor bits besides the run's own flags, which the cursor ORs in: they
// keep clear of every run flag.
enum : uint32_t {
  kCursorRunStart = 0x2000,
  kCursorNextGalley = 0x800000,
  kCursorOtherPage = 0x400000,
  kCursorHyphenJoined = 0x8000000,   // this fragment ends in a joined word
  kCursorAfterJoined = 0x10000000,   // the one before it did
};
constexpr uint32_t kCursorBits =
    kCursorRunStart | kCursorNextGalley | kCursorOtherPage | kCursorHyphenJoined | kCursorAfterJoined;
static_assert((kCursorBits & (kRunJoined | kRunDropCap | kRunVerticalA | kRunVerticalB | kRunIndent | kRunLineBreak |
                              kRunParaStart | kRunLeader | kRunSpacing | kRunListItem | kRunZoneChange |
                              kRunMarkedContent | kRunRemoved | kRunHeading | kRunByline | kRunHeadline |
                              kRunCaption | kRunSplitOff | kRunNumberedList | kRunNoLineEnd | kRunProtectedStart |
                              kRunStructure | kRunFootnote)) == 0,
              "cursor bits overlap run flags");

// A walk over a galley's chain, run by run and fragment by fragment, in
// the order text output writes them.
struct OutputCursor {
  uint32_t flags = 0;
  uint8_t kind = 0;  // the current fragment's kind byte
  int32_t end = 0;   // 1 once the chain is used up
  Galley* galley = nullptr;  // null: only the run chain started with cursorStartRun
  int32_t paraIndex = 0;     // the next paragraph slot of the galley
  WordRun* run = nullptr;
  TextFragment* fragment = nullptr;
  std::u16string text;        // the current fragment's text
  int32_t fragmentIndex = 0;  // the next fragment of the run
  size_t position = 0;        // in the run's text
  bool fresh = false;         // started on a run whose fragment 0 comes next
  int32_t paraOpen = 0;       // a line of the paragraph has been written
  // Writer state across fragments: the link whose markup is open, its end
  // text, and the style of the fragment written before.
  const LinkSource* openLink = nullptr;
  std::u16string openLinkEnd;
  uint32_t lastBits = 0;
  int32_t lastFont = -2;
};

// Starts the cursor on a galley (slot 0 next) or on one run chain.
void cursorStartGalley(OutputCursor* cursor, Galley* galley);
void cursorStartRun(OutputCursor* cursor, WordRun* run);
// Moves to the next run: along the run chain, then the galley's next
// paragraph slot, then its chain successor not yet written (which is then
// marked written). Removed runs are passed over. 1 while there is a run.
int cursorNextRun(OutputCursor* cursor);
// Moves to the next fragment and copies its text (up to the next fragment
// separator); 1 while there is one.
int cursorNext(OutputCursor* cursor);
// Writes the cursor's run as the next line of the open paragraph (the
// first line when none is open): the line end before it, a new paragraph
// when the run starts one, the hyphen joined with the next line's word
// under "De-hyphenation". 0 or the code reported.
int outputStep(OutputCursor* cursor, YZVStyle* style);
// The galley that holds the run, or null.
Galley* galleyOfRun(const WordRun* run);

}  // namespace kyv::Qestra

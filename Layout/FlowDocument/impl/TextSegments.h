#pragma once
// Where a line may break inside text: a run's text cut into segments (a
// word with its one following space, a run of spaces, a hyphen, East Asian
// punctuation) with a break class each, and the East Asian rules for breaks
// between two characters.
#include <vector>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

enum BreakClassValue : Int32 {
  kBreakSpace = 0,       // spaces
  kBreakWordSpace = 1,   // a word followed by one space
  kBreakWord = 2,        // a word
  kBreakHyphen = 4,      // a hyphen
  kBreakCjkOpen = 5,     // an opening East Asian bracket
  kBreakCjkMiddle = 6,   // an East Asian middle dot, colon or semicolon
  kBreakCjkClose = 7,    // a word ending with closing East Asian punctuation
};

// Bidirectional classes as the segmentation uses them.
enum BidiClassValue : Int32 { kBidiLtr = 0, kBidiRtl = 1, kBidiNeutral = 2 };

Int32 BreakClass(UInt32 cp, bool no_hyphen_breaks, bool cjk);
Int32 BidiClassOf(UInt32 cp);
bool IsEastAsian(UInt32 cp);
bool MayBeginLine(UInt32 cp);
bool MayEndLine(UInt32 cp);
// A break between c1 and c2 by the East Asian rules.
bool BreakAllowed(UInt32 c1, UInt32 c2);

struct TextSegment {
  UInt32 start = 0;
  UInt32 length = 0;
  Int32 break_class = kBreakWord;
  Int32 bidi = kBidiNeutral;
};

// The segment that starts at `pos`.
TextSegment NextSegment(StringRef text, UInt32 pos, bool no_hyphen_breaks, bool cjk);
// The whole text in segments.
std::vector<TextSegment> SplitIntoSegments(StringRef text, bool no_hyphen_breaks, bool cjk);

// Whether a line may break where one run's text ends (`tail`, from the
// start of its last segment) and the next run's text (`head`) begins,
// judged as if the two were one text: the runs of a paragraph are one
// text to line breaking, so a word split over runs stays whole.
bool BreakAtJoin(StringRef tail, StringRef head, bool cjk);

}  // namespace Layout
}  // namespace kyv

#pragma once
// Small routines of the flow engine that its neighbours call: chart value
// ranges and stroke reset, the direction angle of a vector, the French
// ordinal stem, CSS keyword normalisation and the automatic text colour.
#include <limits>
#include <string>

#include "Common/StringRef.h"
#include "Common/Types.h"

namespace kyv {
namespace Layout {

class iContentHandler;

// The largest value of an ordered map of doubles; 0 when it is empty.
template <class Map>
double MaxSeriesValue(const Map& values) {
  bool any = false;
  double best = 0;
  for (const auto& entry : values) {
    if (!any || entry.second > best) best = entry.second;
    any = true;
  }
  return best;
}

// The smallest value; with `positive_only`, entries at the start that are
// not above 0 are skipped. The largest finite double when nothing is left.
template <class Map>
double MinSeriesValue(const Map& values, bool positive_only) {
  double best = std::numeric_limits<double>::max();
  bool skipping = positive_only;
  for (const auto& entry : values) {
    if (skipping && !(entry.second > 0)) continue;
    skipping = false;
    if (entry.second < best) best = entry.second;
  }
  return best;
}

// The stroke state back to its start before a chart part is drawn.
void ResetChartStroke(iContentHandler& handler);

// The direction of (x, y) in radians, 0 ≤ angle < 2π, from the x axis
// towards positive y; 0 for the zero vector.
double VectorAngle(double x, double y);

// The French cardinal word of n made ready for the ordinal ending: "cinq"
// becomes "cinqu", "neuf" (9, 19) "neuv".
void AdjustFrenchOrdinalStem(std::string& word, Int32 n);

// The keyword without surrounding white space, in lower case (ASCII), in
// `scratch`.
StringRef NormaliseCSSKeyword(StringRef value, std::string& scratch);

// A text colour, or the automatic one: black or white, whichever reads on
// the background.
struct AutoTextColor {
  UInt32 color = 0xFF000000;
  bool automatic = false;
  UInt32 Resolve(UInt32 background_argb) const;
};

}  // namespace Layout
}  // namespace kyv

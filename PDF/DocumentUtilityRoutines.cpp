/*
 * Stateless helpers that turn loosely formed input into checked values. The destination routines
 * form a chain: the fit name becomes a type number, the number selects the parameter names and
 * their order, and the collected values are written out as an array. The remaining routines clamp
 * a quality hint, search for a file signature, cut an image into tiles and split a name.
 */
#include "PDF/DocumentUtilityRoutines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Common/UString.h"
#include "SDF/Name.h"
#include "SDF/Obj.h"

namespace kyv {
namespace PDF {

namespace {

// Indexed by the type number, so the order must match what DestinationFitType returns for 0 to 7.
const char* const kFitNames[] = {"XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};

// Each list gives the order of the values in the destination array; the page must stay first,
// since the caller reads it from index 0.
std::vector<const char*> ParameterNames(Int32 type) {
  switch (type) {
    case 0: return {"Page", "Left", "Top", "Zoom"};
    case 2:
    case 6: return {"Page", "Top"};
    case 3:
    case 7: return {"Page", "Left"};
    case 4: return {"Page", "Left", "Bottom", "Right", "Top"};
    default: return {"Page"};
  }
}

}  // namespace

Int32 DestinationFitType(StringRef name) {
  const std::string n = name.ToStdString();
  if (n == "Named") return 8;
  if (n == "XYZ") return 0;
  // A name shorter than three letters compares unequal here, so the substr below stays in range.
  if (n.compare(0, 3, "Fit") != 0) return 9;
  const std::string rest = n.substr(3);
  if (rest.empty()) return 1;
  if (rest == "H") return 2;
  if (rest == "V") return 3;
  if (rest == "R") return 4;
  if (rest == "B") return 5;
  if (rest == "BH") return 6;
  if (rest == "BV") return 7;
  return 9;
}

bool PutDestinationFromDescription(SDF::Obj* target, StringRef fit,
                                   const std::vector<std::pair<std::string, std::string>>& params, Int32 page_count) {
  if (target == nullptr || !target->IsDict()) return false;
  const Int32 type = DestinationFitType(fit);
  if (type == 9) return false;
  if (type == 8) {
    for (const auto& [key, value] : params) {
      if (key == "Name") {
        target->PutText("D", UString(value, TextEncoding::kUTF8));
        return true;
      }
    }
    return false;
  }
  const std::vector<const char*> names = ParameterNames(type);
  // Parameters not given stay 0, unknown names are ignored, and the last of a repeated name wins.
  std::vector<double> values(names.size(), 0);
  for (const auto& [key, value] : params)
    for (size_t i = 0; i < names.size(); ++i)
      if (key == names[i]) values[i] = std::strtod(value.c_str(), nullptr);
  const double page = values[0];
  if (page == 0) return false;
  // The range test comes first so that the cast sees only a value that fits; in its negated form
  // it also refuses NaN. Page 2.5 fails the second test.
  if (!(page >= 1 && page <= page_count) || page != static_cast<double>(static_cast<Int64>(page))) return false;
  // Nothing is written before this point, so a refused description leaves the target unchanged.
  SDF::Obj* d = target->PutArray("D");
  d->PushBackNumber(page - 1);
  d->PushBackName(kFitNames[type]);
  for (size_t i = 1; i < values.size(); ++i) d->PushBackNumber(values[i]);
  return true;
}

Int32 EncoderQuality(SDF::Obj* hints, Int32 fallback) {
  SDF::Obj* q = hints != nullptr && hints->IsDict() ? hints->FindObj("Quality") : nullptr;
  if (q == nullptr || !q->IsNumber()) return fallback;
  const double v = q->GetNumber();
  // NaN becomes 0 and so ends as 10. Clamping before the cast keeps huge numbers from overflowing
  // it; 87.9 gives 87.
  return static_cast<Int32>(std::clamp(v == v ? v : 0.0, 10.0, 100.0));
}

bool LooksLikePdf(const UInt8* data, size_t size) {
  if (data == nullptr || size < 4) return false;
  // The whole signature must lie within the window, so the last start tried is 1020.
  const size_t n = std::min<size_t>(size, 1024);
  for (size_t i = 0; i + 4 <= n; ++i)
    if (std::memcmp(data + i, "%PDF", 4) == 0) return true;
  return false;
}

bool SelectExportTile(Int32 image_w, Int32 image_h, Int32 tile_w, Int32 tile_h, Int32 column, Int32 row, Int32& x,
                      Int32& y, Int32& w, Int32& h) {
  if (image_w <= 0 || image_h <= 0 || tile_w < 0 || tile_h < 0 || column < 0 || row < 0) return false;
  // The 64-bit sides keep the sums and products below from overflowing. An image 1000 wide with
  // tiles of 300 has 4 columns; column 3 starts at 900 and is 100 wide.
  const Int64 tw = tile_w == 0 ? image_w : tile_w, th = tile_h == 0 ? image_h : tile_h;
  if (column >= (image_w + tw - 1) / tw || row >= (image_h + th - 1) / th) return false;
  x = static_cast<Int32>(column * tw);
  y = static_cast<Int32>(row * th);
  w = static_cast<Int32>(std::min<Int64>(tw, image_w - x));
  h = static_cast<Int32>(std::min<Int64>(th, image_h - y));
  return true;
}

std::vector<std::string> SplitDottedName(StringRef name) {
  std::vector<std::string> parts;
  const std::string s = name.ToStdString();
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find('.', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace PDF
}  // namespace kyv

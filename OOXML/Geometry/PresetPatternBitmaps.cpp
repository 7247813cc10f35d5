// The preset fill-pattern bitmaps: "*" a foreground cell, " " a background one.
#include "OOXML/Geometry/PresetPatternBitmaps.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Filters/ImageWriters.h"

namespace kyv {
namespace OOXML {
namespace {

const std::vector<PatternBitmap>& Bitmaps() {
  static const std::vector<PatternBitmap> table = {
      {8, 8, {"        ", "        ", "*       ", "        ", "        ", "        ", "    *   ", "        "}},
      {6, 4, {" *    ", "      ", "    * ", "      "}},
      {4, 4, {"*   ", "    ", "  * ", "    "}},
      {4, 2, {"*   ", "  * "}},
      {4, 4, {"  * ", " * *", "*   ", " * *"}},
      {8, 8, {" * * * *", "* * * * ", "   * * *", "* * * * ", " * * * *", "* * * * ", " * *   *", "* * * * "}},
      {2, 2, {" *", "* "}},
      {4, 4, {" * *", "* **", " * *", "*** "}},
      {4, 2, {" ***", "** *"}},
      {4, 4, {" ***", "****", "** *", "****"}},
      {6, 4, {"* ****", "******", "**** *", "******"}},
      {8, 8, {"********", "********", " *******", "********", "********", "********", "**** ***", "********"}},
      {4, 4, {"  * ", "   *", "*   ", " *  "}},
      {4, 4, {"  * ", " *  ", "*   ", "   *"}},
      {4, 4, {"  **", "*  *", "**  ", " ** "}},
      {4, 4, {"**  ", "*  *", "  **", " ** "}},
      {8, 8, {"**     *", "***     ", " ***    ", "  ***   ", "   ***  ", "    *** ", "     ***", "*     **"}},
      {8, 8, {"*     **", "     ***", "    *** ", "   ***  ", "  ***   ", " ***    ", "***     ", "**     *"}},
      {5, 1, {"    *"}},
      {1, 5, {" ", " ", " ", " ", "*"}},
      {2, 2, {" *", " *"}},
      {2, 2, {"**", "  "}},
      {6, 1, {" ***  "}},
      {1, 6, {" ", " ", " ", "*", "*", "*"}},
      {4, 8, {"   *", "    ", "    ", "    ", "    ", "*   ", " *  ", "  * "}},
      {4, 8, {"    ", " *  ", "*   ", "   *", "  * ", "    ", "    ", "    "}},
      {8, 8, {"**    **", "        ", "        ", "        ", "  ****  ", "        ", "        ", "        "}},
      {8, 8, {"    *   ", "*       ", "*       ", "*       ", "*       ", "    *   ", "    *   ", "    *   "}},
      {8, 8, {" *      ", "    *   ", "       *", "  *     ", "      * ", "   *    ", "*       ", "     *  "}},
      {8, 8, {"   **   ", "*      *", "*   ** *", " ** **  ", " **     ", "     ** ", "**   ** ", "** **   "}},
      {8, 4, {"**      ", "  *    *", "   *  * ", "    **  "}},
      {8, 4, {"     ** ", "        ", "**      ", "  * *  *"}},
      {8, 8, {" *  *   ", "*    *  ", "      **", "      * ", "     *  ", "    *   ", "   *    ", "  **    "}},
      {8, 8, {"       *", "       *", "       *", "********", "   *    ", "   *    ", "   *    ", "********"}},
      {8, 8, {"   *   *", "  * *   ", " *   *  ", "* *   * ", "   *   *", "* * *   ", " *   *  ", "*   * * "}},
      {8, 8, {" * * * *", "  ****  ", "  ****  ", "  ****  ", "  ****  ", "* * * * ", " * * * *", "* * * * "}},
      {8, 8, {"       *", "      * ", "       *", "        ", "  *     ", "   *    ", "  *     ", "        "}},
      {8, 8, {"        ", "      * ", "        ", "      * ", "        ", "      * ", "        ", "* * * * "}},
      {8, 8, {"  *     ", "        ", "*   *   ", "        ", "      * ", "        ", "*   *   ", "        "}},
      {8, 8, {"   **   ", "     ** ", "       *", "*       ", "*       ", "*      *", " *    * ", "  *  *  "}},
      {4, 4, {" ** ", "****", "*  *", "****"}},
      {8, 8, {"  **   *", "****   *", "****   *", "*** *** ", "   *  **", "   *****", "   *****", "*** *** "}},
      {4, 4, {"   *", "   *", "   *", "****"}},
      {8, 8, {"     *  ", "     *  ", "     *  ", "     *  ", "     *  ", "********", "     *  ", "     *  "}},
      {4, 4, {"  **", "  **", "**  ", "**  "}},
      {8, 8, {"    ****", "    ****", "    ****", "    ****", "****    ", "****    ", "****    ", "****    "}},
      {8, 8, {"     * *", "*   *   ", " * *    ", "  *     ", " * *    ", "*   *   ", "     * *", "      * "}},
      {8, 8, {" *******", "  ***** ", "   ***  ", "    *   ", "        ", "    *   ", "   ***  ", "  ***** "}},
      {8, 8, {"***    *", "****    ", " ****   ", "  ****  ", "   **** ", "    ****", "*    ***", "**    **"}},
      {8, 8, {"     ** ", "      **", "*      *", "**      ", " **     ", "  **    ", "   **   ", "    **  "}},
      {8, 8, {"  ****  ", " ****   ", "****    ", "***    *", "**    **", "*    ***", "    ****", "   **** "}},
      {8, 8, {"     ** ", "    **  ", "   **   ", "  **    ", " **     ", "**      ", "*      *", "      **"}},
      {8, 8, {"**     *", " **   **", "  ** ** ", "   ***  ", "   ***  ", "  ** ** ", " **   **", "**     *"}},
      {8, 8, {"********", "*****  *", "****    ", "*****  *", "********", "*  *****", "    ****", "*  *****"}},
      {8, 1, {"       *"}},
      {1, 8, {" ", " ", " ", " ", " ", " ", " ", "*"}},
      {8, 8, {"   *    ", "   *    ", "   *    ", "********", "   *    ", "   *    ", "   *    ", "   *    "}},
      {8, 8, {"*       ", " *      ", "  *     ", "   *    ", "    *   ", "     *  ", "      * ", "       *"}},
      {8, 8, {"       *", "      * ", "     *  ", "    *   ", "   *    ", "  *     ", " *      ", "*       "}},
      {8, 8, {"*      *", " *    * ", "  *  *  ", "   **   ", "   **   ", "  *  *  ", " *    * ", "*      *"}},
  };
  return table;
}

struct PatternName {
  std::string_view name;
  UInt32 entry;
  double scale;
};

// Sorted by name.
constexpr PatternName kNames[] = {
    {"cross", 56, 1.05},
    {"darkDown", 48, 0.15},
    {"darkGray", 6, 0.15},
    {"darkGrid", 44, 0.3},
    {"darkHorizontal", 23, 0.22},
    {"darkTrellis", 53, 0.15},
    {"darkUp", 50, 0.15},
    {"darkVertical", 22, 0.22},
    {"dashDnDiag", 24, 1.05},
    {"dashHorz", 26, 1.05},
    {"dashUpDiag", 25, 1.05},
    {"dashVert", 27, 1.05},
    {"diagBrick", 32, 1.05},
    {"diagCross", 59, 1.05},
    {"divot", 36, 1.05},
    {"dkDnDiag", 14, 1.05},
    {"dkHorz", 23, 1.05},
    {"dkUpDiag", 15, 1.05},
    {"dkVert", 22, 1.05},
    {"dnDiag", 57, 1.05},
    {"dotDmnd", 38, 1.05},
    {"dotGrid", 37, 1.05},
    {"gray0625", 0, 0.15},
    {"gray125", 1, 0.15},
    {"horz", 55, 1.05},
    {"horzBrick", 33, 1.05},
    {"lgCheck", 45, 1.05},
    {"lgConfetti", 29, 1.05},
    {"lgGrid", 43, 1.05},
    {"lightDown", 49, 0.15},
    {"lightGray", 2, 0.15},
    {"lightGrid", 42, 0.3},
    {"lightHorizontal", 19, 0.25},
    {"lightTrellis", 52, 0.15},
    {"lightUp", 51, 0.15},
    {"lightVertical", 18, 0.25},
    {"ltDnDiag", 12, 1.05},
    {"ltHorz", 19, 1.05},
    {"ltUpDiag", 13, 1.05},
    {"ltVert", 18, 1.05},
    {"mediumGray", 3, 0.15},
    {"narHorz", 21, 1.05},
    {"narVert", 20, 1.05},
    {"openDmnd", 46, 1.05},
    {"pct10", 1, 1.05},
    {"pct20", 2, 1.05},
    {"pct25", 3, 1.05},
    {"pct30", 4, 1.05},
    {"pct40", 5, 1.05},
    {"pct5", 0, 1.05},
    {"pct50", 6, 1.05},
    {"pct60", 7, 1.05},
    {"pct70", 8, 1.05},
    {"pct75", 9, 1.05},
    {"pct80", 10, 1.05},
    {"pct90", 11, 1.05},
    {"plaid", 35, 1.05},
    {"shingle", 39, 1.05},
    {"smCheck", 44, 1.05},
    {"smConfetti", 28, 1.05},
    {"smGrid", 42, 1.05},
    {"solidDmnd", 47, 1.05},
    {"sphere", 41, 1.05},
    {"trellis", 40, 1.05},
    {"upDiag", 58, 1.05},
    {"vert", 54, 1.05},
    {"wave", 31, 1.05},
    {"wdDnDiag", 16, 1.05},
    {"wdUpDiag", 17, 1.05},
    {"weave", 34, 1.05},
    {"zigZag", 30, 1.05},
};

}  // namespace

const PatternBitmap& GetPresetPatternBitmap(std::string_view value, double& scale) {
  static const PatternBitmap kEmpty;
  const auto it = std::lower_bound(std::begin(kNames), std::end(kNames), value,
                                   [](const PatternName& n, std::string_view v) { return n.name < v; });
  if (it == std::end(kNames) || it->name != value) return kEmpty;
  if (it->scale != 1.05) scale = it->scale;
  return Bitmaps()[it->entry];
}

std::string PatternTilePng(const PatternBitmap& bitmap, UInt32 fg, UInt32 bg) {
  if (bitmap.rows.empty() || bitmap.width == 0) return {};
  const UInt32 w = bitmap.width, h = static_cast<UInt32>(bitmap.rows.size());
  std::vector<UChar> pixels(static_cast<size_t>(w) * h * 4);
  for (UInt32 r = 0; r < h; ++r) {
    for (UInt32 c = 0; c < w; ++c) {
      const bool on = c < bitmap.rows[r].size() && bitmap.rows[r][c] == '*';
      const UInt32 color = on ? fg : bg;
      UChar* p = &pixels[(static_cast<size_t>(r) * w + c) * 4];
      p[0] = static_cast<UChar>(color >> 16), p[1] = static_cast<UChar>(color >> 8), p[2] = static_cast<UChar>(color);
      p[3] = 255;
    }
  }
  std::vector<UChar> png;
  Filters::PNG::PNGCompress(png, pixels.data(), h, w, w * 4, 3, 8, nullptr, 300, nullptr, 0, -1);
  return std::string(png.begin(), png.end());
}

std::string PatternResourceName(UInt32 value_token, UInt32 fg, UInt32 bg) {
  return "/__pattern/" + std::to_string(value_token) + "/foreground_color/" + std::to_string(fg) +
         "/background_color/" + std::to_string(bg);
}

Int32 PatternTileCount(Int64 length, UInt32 cells) {
  if (cells == 0 || length <= 0) return 2;
  length = std::min<Int64>(length, Int64{1} << 40);
  // Cells are drawn at about one pixel of 96 dpi each: 2880 units an inch.
  const Int64 tiles = (length * 96 + static_cast<Int64>(2880) * cells - 1) / (static_cast<Int64>(2880) * cells);
  return static_cast<Int32>(std::clamp<Int64>(tiles, 2, kMaxPatternTiles));
}

}  // namespace OOXML
}  // namespace kyv

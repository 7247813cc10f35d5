/*
 * Resolves a colour index to a 0xRRGGBB value, taking the workbook's own palette first and a fixed
 * table for whatever that palette lacks.
 */
#include "office_b2x/Spreadsheet/XlsFileFormat/DataContainer/StyleData.h"

namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::StyleData {

namespace {
// The colours of indexes 8..63 in a workbook without a Palette record.
constexpr UInt32 kDefaultPalette[56] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};
}  // namespace

Int32 StyleData::ColorRgb(UInt16 icv) const {
  // Indexes 0..7 bypass the workbook's palette: 2 is 0xFF0000 even when palette[2] differs.
  if (icv < 8) return static_cast<Int32>(kDefaultPalette[icv]);
  if (icv < 64) {
    const size_t i = icv - 8;
    // The fallback works per entry: with a 10-entry palette, index 20 gives i = 12 and so
    // 0x800080.
    return static_cast<Int32>(i < palette.size() ? palette[i] : kDefaultPalette[i]);
  }
  return -1;
}

}  // namespace kyv::b2xtranslator::Spreadsheet::XlsFileFormat::StyleData

#pragma once
#include "Common/Types.h"
#include "PDF/BuiltinFontWidthTable.h"

namespace kyv {
namespace PDF {

// The built-in metrics of one of the 14 standard fonts, for simple fonts that
// name a standard font and carry no widths of their own.
struct BuiltinFont {
  const char* name;
  // 256 glyph names by code, null where a code has none: StandardEncoding for
  // the Latin fonts, the fonts' own encodings for Symbol and ZapfDingbats.
  const char* const* encoding;
  Int16 ascent;   // 1/1000 em
  Int16 descent;  // 1/1000 em
  Int16 bbox[4];  // left, bottom, right, top
  // Owned; built by its first reader between library initialisation and
  // termination (BuiltinFontWidths), null before. Read it through
  // BuiltinFontWidths.
  BuiltinFontWidthTable* widths;
};

constexpr Int32 kBuiltinFontCount = 14;

// In the order Courier, Courier-Bold, Courier-BoldOblique, Courier-Oblique,
// Helvetica, Helvetica-Bold, Helvetica-BoldOblique, Helvetica-Oblique, Symbol,
// Times-Bold, Times-BoldItalic, Times-Italic, Times-Roman, ZapfDingbats.
extern BuiltinFont gl_builtin_fonts[kBuiltinFontCount];

// Each font's static width entries, in the order of gl_builtin_fonts.
struct BuiltinFontWidthArray {
  BuiltinFontWidth* entries;
  Int32 count;
};
extern const BuiltinFontWidthArray gl_builtin_font_width_arrays[kBuiltinFontCount];

// The index of a standard font name in gl_builtin_fonts; -1 for any other name.
Int32 FindBuiltinFont(const char* name);

// Builds the 14 width tables at once; tables that exist already are kept,
// since readers use them without a lock.
void InitBuiltinFontTables();
// Lets each width table be built by its first reader: library initialisation
// calls it, since hashing the 14 fonts' 4000 glyph names costs more than most
// one-page runs spend on their fonts.
void AllowBuiltinFontTables();
// The width table of standard font `index` (0 to 13), built on first use once
// tables are allowed; null for any other index, and before tables are allowed
// unless InitBuiltinFontTables built them. Safe on any thread.
const BuiltinFontWidthTable* BuiltinFontWidths(Int32 index);
// Frees the 14 width tables, in array order, clears the pointers and takes
// back the permission to build them (library termination).
void FreeBuiltinFontTables();

}  // namespace PDF
}  // namespace kyv

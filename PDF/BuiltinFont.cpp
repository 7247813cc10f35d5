#include "PDF/BuiltinFont.h"

#include <cstring>

namespace kyv {
namespace PDF {

Int32 FindBuiltinFont(const char* name) {
  if (name == nullptr) return -1;
  for (Int32 i = 0; i < kBuiltinFontCount; ++i)
    if (std::strcmp(gl_builtin_fonts[i].name, name) == 0) return i;
  return -1;
}

void InitBuiltinFontTables() {
  for (Int32 i = 0; i < kBuiltinFontCount; ++i) {
    BuiltinFont& font = gl_builtin_fonts[i];
    // Rebuilding would rewrite the chains under lock-free readers and lose the
    // old table.
    if (font.widths != nullptr) continue;
    const BuiltinFontWidthArray& array = gl_builtin_font_width_arrays[i];
    font.widths = new BuiltinFontWidthTable(array.entries, array.count);
  }
}

void FreeBuiltinFontTables() {
  for (Int32 i = 0; i < kBuiltinFontCount; ++i) {
    delete gl_builtin_fonts[i].widths;
    gl_builtin_fonts[i].widths = nullptr;
  }
}

}  // namespace PDF
}  // namespace kyv

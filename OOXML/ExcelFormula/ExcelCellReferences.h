#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "OOXML/ExcelFormula/CellValueContainer.h"

namespace kyv {
namespace OOXML {
namespace Excel {

class FlowCellValuesProvider;

// Column letters to a number (A 1, AA 27, XFD 16384); 0 for none.
UInt32 AlphabetsToInteger(std::string_view letters);
// A number to column letters.
std::string IntegerToAlphabets(Int32 column);

// One reference without its sheet, as formulas write it: a cell, cell:cell,
// col:col or row:row filling all of `text` ($ marks allowed). Adds it to
// ref's cells or areas and gives true; anything else adds nothing.
bool ReadReferencePart(std::string_view text, RangeReference& ref);

// Resolves a structured table reference (Table1[Col], Table1[[#Headers],[A]:[B]],
// [@Col]) against the tables of provider. calling_cell gives the row of "@".
bool SolveStructuredReference(RangeReference& ref, FlowCellValuesProvider* provider,
                              const std::optional<SingleReference>& calling_cell);

}  // namespace Excel
}  // namespace OOXML
}  // namespace kyv

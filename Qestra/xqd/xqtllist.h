#pragma once
#include <cstdint>

#include "Qestra/global/WideChar.h"

// List styles and numbering: number templates ("9" a decimal, "i" and "I"
// roman numerals, "a" and "A" letters, anything else itself), the default
// templates and bullets by level, labels parsed and formatted, and item
// counts with their restarts.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

constexpr int kXQMaxListValues = 10;
constexpr int kXQMaxTemplate = 49;

// By the level's 0-based index: "(i)", "9.", "a.", "i." in turn.
const ichar* xqTLListDefaultTemplate(int levelIndex);
// By the level's 0-based index: U+2022, U+25E6, U+25A0 in turn.
ichar xqTLListDefaultBullet(int levelIndex);
// The parts of a template separated by "." (a trailing part counts).
int xqTLListCountLevels(const ichar* numberTemplate);
// The label for the values (free()); a template element without a value
// left is written as itself.
ichar* xqTLListFormatNumber(const ichar* numberTemplate, const int32_t* values, int count);
// The template (free()) and values of the label that starts the text;
// count is the capacity on entry and the number of values on return. Null
// when the text starts with no label or the template would set two number
// elements side by side.
ichar* xqTLListParseLabelText(const ichar* text, int32_t* values, int* count);

// Item counts of the paragraphs of one numbered list, in order: each
// paragraph's "ItemCount" is its 0-based count, restarted by its
// "ListCountReset", which holds a 0-based count as well.
void xqTLListAssignItemCountsIn(SDF::Obj* const* paras, int n);
// Restarts from the paragraphs' labels: a label that does not follow the
// one before it gives its paragraph "ListCountReset" = its number less the
// list's start value ("NumberOffset", 1 without one), so that counting
// shows the number the label had.
void xqTLListDetectCountResetsIn(SDF::Obj* const* paras, const ichar* const* labels, int n, int32_t offset);

}  // namespace kyv::Qestra

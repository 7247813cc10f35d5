#pragma once
// The kinds of markup a fill value can carry.
#include "Common/Types.h"

namespace kyv {
namespace Layout {
namespace Template {

enum MarkupKind : Int32 { eNoMarkup = 0, eHTMLMarkup = 1, eMarkdownMarkup = 2 };

}  // namespace Template
}  // namespace Layout
}  // namespace kyv

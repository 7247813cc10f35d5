#pragma once
// Splits a dotted name ("form1[0].page[0].name[0]") into its pieces: leading
// dots are skipped, a run of dots counts as one separator and no empty piece
// is produced at the end, so that no piece is empty. Nothing is trimmed.
#include <vector>

#include "Common/UString.h"

namespace kyv {

std::vector<UString> SplitDottedName(const UString& text);

}  // namespace kyv

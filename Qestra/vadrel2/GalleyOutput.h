#pragma once
#include <vector>

#include "Qestra/vadrel2/GalleyModel.h"

// The page's display list: galley chain heads, pictures and tables, sorted
// into reading order.
namespace kyv::Qestra {

std::vector<DItem*> buildDisplayList(YZVPage* page);
void sortDisplayList(YZVPage* page, std::vector<DItem*>* items);
// Galleys in reading order: the display list, each chain in its order,
// table cells with their table, then whatever the list left out.
std::vector<Galley*> galleysInReadingOrder(YZVPage* page);

}  // namespace kyv::Qestra

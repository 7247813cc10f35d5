#pragma once

// Line counts of a text box: how many of its lines that carry text stand
// inside its frame, and how many run past its foot (overset).
namespace kyv::Qestra {

struct XQGalley;

// 0, or 19 for no galley (both counts 0).
int xqTBLineCounts(XQGalley* galley, int* set, int* overset);

}  // namespace kyv::Qestra

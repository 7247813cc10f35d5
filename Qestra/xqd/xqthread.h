#pragma once

// Article threads of an engine document: the catalog's "Threads", each a
// circle of beads with their pages and rectangles.
namespace kyv::SDF {
class Obj;
}

namespace kyv::Qestra {

struct XQDoc;
struct XQPage;

int threadCount(XQDoc* doc);
// Null with code 19 for an index outside the array.
SDF::Obj* threadGet(XQDoc* doc, int index);
SDF::Obj* threadFirstBead(SDF::Obj* thread);
SDF::Obj* beadNext(SDF::Obj* bead);
// The 0-based index of the page the bead (or the next bead that has one)
// lies on; -1 after a report (34 no page in the thread, 26 a page that is
// not in the document).
int beadPageIndex(XQDoc* doc, SDF::Obj* bead);
// The engine page of the bead, held once more (xqPageRelease), or null.
XQPage* beadPage(XQDoc* doc, SDF::Obj* bead);
// The bead's place in its thread (0 for the first), or -1.
int beadIndex(SDF::Obj* bead);

}  // namespace kyv::Qestra

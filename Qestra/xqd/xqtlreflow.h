#pragma once

// Reflow: the paragraphs of a chain that an edit changed are broken into
// lines again within their measure, justified, centred or set right as
// their alignment asks, and the lines after them in the galley move by the
// height the paragraph gained or lost.
namespace kyv::Qestra {

struct XQTextLine;

// Reflows the line's paragraph and every paragraph of its chain that waits
// for a reflow. A reflow that follows a text edit joins that edit's undo
// step. 0 or the code reported; a paragraph that cannot be broken keeps
// its text as it was.
int xqTLReflow(XQTextLine* line);
// Marks the line's paragraph as waiting for the reflow.
void xqTLMarkForReflow(XQTextLine* line);

}  // namespace kyv::Qestra

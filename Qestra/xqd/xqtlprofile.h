#pragma once
// Runaround profiles of text boxes: the outline a box's text keeps clear
// of, made of its frame and the frames of the page's pictures and paths
// that overlap it, each widened by a gap.
#include <cstdint>

namespace kyv::Qestra {

struct XQGalley;
struct XQPoint;

// Builds (or builds again) the galley's profile: the frame's four corners,
// then four corners per overlapping image or filled/stroked path, grown by
// gap on every side. 0 or the error code (24 for a gap that is not a
// small finite number).
int xqTLGalleyBuildProfile(XQGalley* galley, double gap);
// Drops the galley's profile.
void xqTLGalleyFreeProfile(XQGalley* galley);
// The profile's points and their number; null and 0 without one.
const XQPoint* xqTLGalleyProfilePoints(const XQGalley* galley, int32_t* count);
// Frees every profile built so far (the end of a session).
void xqTLProfilesClear();

}  // namespace kyv::Qestra

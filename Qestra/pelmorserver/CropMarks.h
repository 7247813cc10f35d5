#pragma once

// Bleed and trim boxes found from printer's crop marks among a page's paths.
namespace kyv::Qestra {

struct XQPage;
struct XQRect;

// 0 with the box when marks are found; otherwise 15 and an all-zero box.
int findAutoBleedBox(XQPage* page, XQRect* box);
int findAutoTrimBox(XQPage* page, XQRect* box);
int findCropMarkBox(XQPage* page, XQRect* box, int mode);

}  // namespace kyv::Qestra

#pragma once
#include <cstdint>
#include <string>

#include "Qestra/vadrel2/GalleyModel.h"

// Page areas rendered to image files through the render bridge, with the
// page's text hidden while it renders, and the font-family comparison.
namespace kyv::Qestra {

struct YzvProgress;

struct YZVPicStyle {
  uint32_t format = 0x10;  // PNG
  int32_t depth = 4;       // RGB
  int32_t alpha = 0;
  float dpi = 0;
};

// Hides (1) or shows (0) the page's text for rendering; showing puts back
// what was hidden before.
void pageMarkTextForRender(YZVPage* page, int hidden);
// Renders `clip` (page space; null for the page box) into `path`; 0 or the
// code reported. The text is shown again on every path.
int pageRenderArea(YZVPage* page, const YzvRect* clip, float width, float height, float dpi,
                   const YZVPicStyle& style, const std::string& path, YzvProgress* progress);

// A render area for the rectangle cut to the page; nothing (0) for one
// wholly off the page. With "Remove Rendered Text" its rectangle becomes a
// dead zone whose text is not collected.
int pageAddRenderArea(YZVPage* page, const YzvRect& rect, int flag, int32_t value);
bool pageInDeadZone(const YZVPage* page, const YzvRect& rect);

int compareFontNamesLoose(const char* a, const char* b);
int sameFontFamily(const char* a, const char* b);

}  // namespace kyv::Qestra

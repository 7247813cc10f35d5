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
  int32_t depth = 4;       // colour format: 1 Bitmap, 2 Dithered, 3 Grey, 4 RGB, 5 CMYK, 6 RGBA
  int32_t alpha = 0;
  float dpi = 0;           // nonzero: the resolution of rendered images, whatever the size rule gives
  int32_t quality = 85;
  // The size rule and its two values: 0 natural, 1 absolute pixels, 2 fit
  // within, 3 percentage, 4 resolution.
  float sizeX = 0, sizeY = 0;
  uint8_t sizeRule = 0;
  // Pictures smaller than this (pixels) are not listed.
  int32_t minWidth = 2, minHeight = 2;
};

// The colour format of a name ("Bitmap", "Dithered" or "Dither", "Grey" or
// "Gray", "RGB", "RGBA", "CMYK", letter case aside); -1 after code 14 for
// any other.
int32_t yzvPicStyleFindColourFormat(const char* name);
// 0, or the code reported; a null style or name changes nothing.
int yzvPicStyleSetColourFormat(YZVPicStyle* style, const char* name);
void yzvPicStyleSetSize(YZVPicStyle* style, float x, float y, int rule);
void yzvPicStyleSetDpi(YZVPicStyle* style, float dpi);
// The output pixel size and resolution of a picture under the style's size
// rule; nothing is written for a picture without a display size or a
// resolution.
void picStyleImageSize(const YZVPicStyle* style, const PictureInfo* picture, int32_t* width, int32_t* height,
                       int32_t* resolution);

// A page-area render: the area (page space, null for the page box), the
// style whose picture style sizes the image, the path, and the output
// rectangle written back (pixels).
struct PageRenderJob {
  YZVPage* page = nullptr;
  const YzvRect* area = nullptr;
  const YZVPicStyle* picStyle = nullptr;  // null: the defaults
  std::string path;
  YzvProgress* progress = nullptr;
  double smoothing = 0;  // 0 or less means 200
  bool leaveOutAnnotations = false;
  YzvRect output{};  // out
};
// Renders the job's area into its path with the document's "Illustrations"
// feature on for the render; 0 or the code reported.
int yzvPageRenderArea(PageRenderJob* job);

// Hides (1) or shows (0) the page's text for rendering; showing puts back
// what was hidden before.
void pageMarkTextForRender(YZVPage* page, int hidden);
// Renders `clip` (page space; null for the page box) into `path`; 0 or the
// code reported. The text is shown again on every path.
// A JPEG export is written at quality 80 whatever the style's quality;
// annotations are drawn unless left out.
int pageRenderArea(YZVPage* page, const YzvRect* clip, float width, float height, float dpi,
                   const YZVPicStyle& style, const std::string& path, YzvProgress* progress,
                   bool leave_out_annotations = false);

// A render area for the rectangle cut to the page; nothing (0) for one
// wholly off the page. With "Remove Rendered Text" its rectangle becomes a
// dead zone whose text is not collected.
int pageAddRenderArea(YZVPage* page, const YzvRect& rect, int flag, int32_t value);
// Turns the picture into a render area of the rectangle: no element, area
// kind 2, its pixel and display sizes the rectangle's (rounded), every
// rectangle of it the given one.
void pictureSetRenderArea(PictureInfo* picture, const YzvRect& rect);
bool pageInDeadZone(const YZVPage* page, const YzvRect& rect);

int compareFontNamesLoose(const char* a, const char* b);
int sameFontFamily(const char* a, const char* b);

}  // namespace kyv::Qestra

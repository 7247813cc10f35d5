#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqvisual.h"

// The render bridge: a picture style's format and colour depth checked and
// turned into output codes, and an engine page drawn by the page rasteriser
// and written as an image file.
namespace kyv::Qestra {

struct XQDoc;
struct XQPage;
struct YzvProgress;

// Format flags of a picture style.
enum : uint32_t {
  kImageJPEG = 0x1,
  kImageTIFF = 0x4,
  kImagePNG = 0x10,
  kImageBMP = 0x20,
  kImageTIFFAlt = 0x400000,
};

struct RenderJob {
  XQDoc* doc = nullptr;
  XQPage* page = nullptr;
  std::string path;
  int32_t device = 0;  // colour device code
  int32_t format = 0;  // output format code
  bool hasClip = false;
  XQRect clip{};       // page space
  float width = 0, height = 0;  // pixels; 0 from the resolution
  float dpi = 0;       // 0 means 72
  bool smoothing = true;
  bool leaveOutAnnotations = false;
  YzvProgress* progress = nullptr;
  // When set, the image goes to this stream and `path` is not used.
  std::FILE* out = nullptr;
  int32_t quality = 0;  // JPEG quality; 0 means 80
  // Shapes painted over the page, its annotations too, in one colour
  // (red, green, blue, 0 to 1): marks of the render's own that no content
  // holds. Closed outlines in page space, filled together non-zero.
  std::vector<std::vector<XQPoint>> overlay;
  float overlayColour[3] = {0, 0, 0};
};

// 0, or 14 / 24 with the message reported; the output format code goes
// into the job and the device code to *device.
int checkImageOutput(int depth, uint32_t format_flags, int alpha, int32_t* device, RenderJob* job);
// 0, or the code reported; nothing is drawn for a device code outside the
// known list. The page is drawn from its content as it stands: edits the
// engine holds and has not written into it are the caller's to commit.
int renderPageToFile(RenderJob* job);
// The export name of an output format code: "PNG", "BMP", "TIF", "RAW" or
// "JPEG".
const char* renderFormatName(int32_t format);

}  // namespace kyv::Qestra

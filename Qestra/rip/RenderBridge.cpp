/*
 * Turns a requested picture format and colour depth into numeric codes, then draws one page with
 * those codes and writes it to a file or stream. checkImageOutput stores the codes in the
 * RenderJob, and renderPageToFile reads them back from the same job, so the check comes first
 * unless the caller fills in the codes itself. renderFormatName links the two by turning the
 * format code into the exporter's name. Failures are reported to the error record and returned as
 * nonzero codes.
 */
#include "Qestra/rip/RenderBridge.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Common/Exception.h"
#include "Common/Rect.h"
#include "PDF/Page.h"
#include "PDF/Render/PDFDraw.h"
#include "PDF/Render/Rasterizer.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Progress.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqpage.h"

namespace kyv::Qestra {

int checkImageOutput(int depth, uint32_t flags, int alpha, int32_t* device, RenderJob* job) {
  int32_t format = 0;
  // The first matching flag wins, so JPEG and PNG set together give 102. kImageTIFFAlt counts only
  // beside kImageTIFF: alone it matches nothing and is refused with 14.
  if (flags & kImageJPEG) format = 102;
  else if (flags & kImagePNG) format = 32;
  else if (flags & kImageTIFF) format = (flags & kImageTIFFAlt) ? 77 : 69;
  else if (flags & kImageBMP) format = 47;
  else {
    YZV_REPORT(14, "Unknown image output format specified");
    return 14;
  }
  // Stored before the depth is checked: after a refused depth the job holds the new format but its
  // device code is unchanged.
  if (job) job->format = format;
  int32_t code = 0;
  switch (depth) {
    case 1:
      if (format == 102) {
        YZV_REPORT(24, "Bitmap output not available for JPEG");
        return 24;
      }
      code = 99;
      break;
    case 2:
      if (format == 102) {
        YZV_REPORT(24, "Dithered output not available for JPEG");
        return 24;
      }
      code = 101;
      break;
    case 3: code = 100; break;
    // Only this depth looks at alpha; 39 is the code that later makes the page transparent.
    case 4: code = alpha ? 39 : 5; break;
    case 5:
      if (format != 69 && format != 77) {
        YZV_REPORT(24, "CMYK images supported for Tiff output only");
        return 24;
      }
      code = 211;
      break;
    case 6: code = 15; break;
    default:
      YZV_REPORT(14, "Output format does not support colour depth requested");
      return 14;
  }
  if (device) *device = code;
  if (job) job->device = code;
  return yzvErrorClear();
}

// Both TIFF codes share one name, and any code not listed, such as the 0 of a fresh job, comes out
// as "JPEG".
const char* renderFormatName(int32_t format) {
  switch (format) {
    case 32: return "PNG";
    case 47: return "BMP";
    case 69:
    case 77: return "TIF";
    case 99: return "RAW";
    default: return "JPEG";
  }
}

// Returns 24 for an incomplete job, 19 for a bad device code or a page without a dictionary, and
// 22 when drawing or writing fails.
int renderPageToFile(RenderJob* job) {
  if (!job || !job->doc || !job->page) {
    YZV_REPORT(24, "renderPageToFile");
    return 24;
  }
  static const int32_t kDevices[] = {5, 15, 39, 99, 100, 101, 211};
  if (std::find(std::begin(kDevices), std::end(kDevices), job->device) == std::end(kDevices)) {
    // Refused before anything is drawn: a bad device never yields a file.
    YZV_REPORT(19, "Bad colour device %d", job->device);
    return 19;
  }
  // The engine counts pages from 0, messages from 1.
  const int page_number = xqPageGetIndex(job->page) + 1;
  if (job->progress) {
    const char* file = xqDocGetPath(job->doc);
    // The precision caps the path at 480 bytes, so a very long one cannot crowd out the page
    // number.
    yzvProgressCheckpoint(job->progress, 1, "Processing %.480s page %d...", file ? file : "", page_number);
  }
  SDF::Obj* dict = xqPageGetDict(job->page);
  if (!dict) {
    YZV_REPORT(19, "renderPageToFile: no page");
    return 19;
  }
  try {
    PDF::PDFDraw draw(92);
    if (job->hasClip) {
      const XQRect& c = job->clip;
      draw.SetRegion(PDF::Rect(c.left, c.bottom, c.right, c.top));
    }
    draw.SetDPI(job->dpi > 0 ? job->dpi : 72);
    if (job->width > 0 || job->height > 0) {
      draw.SetImageSize(int32_t(std::lround(job->width)), int32_t(std::lround(job->height)), true);
    }
    draw.SetImageSmoothing(job->smoothing);
    draw.SetDrawAnnotations(!job->leaveOutAnnotations);
    draw.SetPageTransparent(job->device == 39);
    if (!job->overlay.empty()) {
      // The callback holds the bare job pointer, which stays valid because draw is destroyed
      // before this function returns.
      draw.SetOverlay([job](PDF::Render::Surface& surface, const Common::Matrix2D& device) {
        PDF::Render::PathData path;
        for (const std::vector<XQPoint>& outline : job->overlay) {
          // Fewer than three points enclose no area.
          if (outline.size() < 3) continue;
          path.MoveTo(outline[0].x, outline[0].y);
          for (size_t k = 1; k < outline.size(); ++k) path.LineTo(outline[k].x, outline[k].y);
          path.Close();
        }
        const float* c = job->overlayColour;
        // One fill for all outlines: where two overlap, the same winding merges them, while
        // opposite windings can cancel to a hole.
        surface.FillPath(path, device, PDF::Render::FillRule::kNonZero, PDF::Render::DeviceColor::RGB(c[0], c[1], c[2]));
      });
    }
    PDF::ExportHints hints;
    if (job->format == 102) hints.quality = job->quality > 0 ? job->quality : 80;
    const char* name = renderFormatName(job->format);
    // A copy, since the palette case below may replace the name.
    std::string format = name;
    // Codes 5 and 39 take the default branch and export with unchanged colour hints.
    switch (job->device) {
      case 99: hints.mono = true; break;
      case 101:
        hints.mono = true;
        hints.dither = true;
        break;
      case 100: hints.color_space = PDF::ExportHints::kGray; break;
      case 211: hints.color_space = PDF::ExportHints::kCMYK; break;
      case 15:
        // Eight-bit palettes where the format has them.
        if (job->format == 32) format = "PNG8";
        else if (job->format == 69 || job->format == 77) format = "TIFF8";
        break;
      default: break;
    }
    PDF::Page page(dict);
    const bool written =
        job->out ? draw.Export(page, job->out, format.c_str(), hints) : draw.Export(page, job->path, format.c_str(), hints);
    if (!written) {
      YZV_REPORT(22, "Failed to write image '%s'", job->out ? "(stream)" : job->path.c_str());
      return 22;
    }
  } catch (const Common::Exception& e) {
    // The library's message, not its report of where it was thrown; a
    // file that could not be made is named with the system's reason.
    const std::string message = e.GetMessage();
    const std::string& path = job->path;
    // With path "a.png" and a message ending "a.png: disk full", the report keeps only "disk
    // full"; the 2 skips the colon and space.
    const size_t at = path.empty() ? std::string::npos : message.find(path + ": ");
    const bool file = message.rfind("Failed to create the file", 0) == 0 || message.rfind("Failed to write the file", 0) == 0;
    if (!job->out && at != std::string::npos) {
      YZV_REPORT(22, "Unable to write '%s': %s", path.c_str(), message.substr(at + path.size() + 2).c_str());
    } else if (!job->out && file) {
      YZV_REPORT(22, "Unable to write '%s': %s", path.c_str(), message.c_str());
    } else {
      YZV_REPORT(22, "Rendering page %d failed: %s", page_number, message.c_str());
    }
    return 22;
  } catch (const std::exception& e) {
    YZV_REPORT(22, "Rendering page %d failed: %s", page_number, e.what());
    return 22;
  }
  return yzvErrorClear();
}

}  // namespace kyv::Qestra

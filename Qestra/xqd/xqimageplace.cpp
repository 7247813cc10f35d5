#include "Qestra/xqd/xqimageplace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Common/Exception.h"
#include "Image/Image.h"
#include "PDF/Image/Image.h"
#include "PDF/PDFDoc.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqimage.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtext.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

XQImageVisual* AsImage(XQVisual* v) {
  return v && (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) ? reinterpret_cast<XQImageVisual*>(v)
                                                                            : nullptr;
}

float Width(const XQRect& r) { return r.right - r.left; }
float Height(const XQRect& r) { return r.top - r.bottom; }

XQRect Union(const XQRect& a, const XQRect& b) {
  return XQRect{std::max(a.top, b.top), std::min(a.left, b.left), std::min(a.bottom, b.bottom),
                std::max(a.right, b.right)};
}

bool Overlap(const XQRect& a, const XQRect& b, XQRect* out) {
  XQRect r{std::min(a.top, b.top), std::max(a.left, b.left), std::max(a.bottom, b.bottom),
           std::min(a.right, b.right)};
  if (r.top <= r.bottom || r.right <= r.left) return false;
  if (out) *out = r;
  return true;
}

// The matrix followed by a scale and then an offset.
void ScaleAndMove(XQImageVisual* image, float sx, float sy, float x, float y) {
  XQMatrix then;
  then.a = sx;
  then.d = sy;
  then.e = x;
  then.f = y;
  xqMatrixToArray(xqMatrixConcat(xqMatrixFromArray(image->matrix), then), image->matrix);
  xqImageComputeBounds(&image->header);
}

// A placement that would draw nothing, or write numbers no reader takes.
bool PlacementUsable(const XQImageVisual* image) {
  for (float v : image->matrix) {
    if (!std::isfinite(v) || std::fabs(v) > 1e7f) return false;
  }
  return std::fabs(double(image->matrix[0]) * image->matrix[3] - double(image->matrix[1]) * image->matrix[2]) > 1e-12;
}

// The image's own box moved so that it starts at the origin.
void MoveToOrigin(XQImageVisual* image) {
  xqImageComputeBounds(&image->header);
  const XQRect box = image->header.bbox;
  ScaleAndMove(image, 1, 1, -box.left, -box.bottom);
}

// Page rotation about the image's centre, so that the image stands upright
// on the page as it is shown.
void TurnForPage(XQImageVisual* image, int degrees) {
  if (degrees % 360 == 0) return;
  const double angle = degrees * M_PI / 180.0;
  const float c = float(std::round(std::cos(angle))), s = float(std::round(std::sin(angle)));
  XQMatrix turn;
  turn.a = c;
  turn.b = s;
  turn.c = -s;
  turn.d = c;
  xqMatrixToArray(xqMatrixConcat(xqMatrixFromArray(image->matrix), turn), image->matrix);
  MoveToOrigin(image);
}

// The matrix that shows the stored pixels as an Exif orientation (2 to 8)
// says they are seen, turned or mirrored, on the box 0..W x 0..H of the
// picture as seen: placed unturned, a photo taken on its side stood on its
// side.
void ShowAsOriented(XQImageVisual* image, int orientation) {
  const float w = image->matrix[0], h = image->matrix[3];
  float m[6] = {w, 0, 0, h, 0, 0};
  switch (orientation) {
    case 2: m[0] = -w; m[4] = w; break;                              // mirrored left to right
    case 3: m[0] = -w; m[3] = -h; m[4] = w; m[5] = h; break;         // upside down
    case 4: m[3] = -h; m[5] = h; break;                              // mirrored top to bottom
    case 5: m[0] = 0; m[1] = -w; m[2] = -h; m[3] = 0; m[4] = h; m[5] = w; break;  // transposed
    case 6: m[0] = 0; m[1] = -w; m[2] = h; m[3] = 0; m[5] = w; break;  // seen turned a quarter clockwise
    case 7: m[0] = 0; m[1] = w; m[2] = h; m[3] = 0; break;            // transversed
    case 8: m[0] = 0; m[1] = w; m[2] = -h; m[3] = 0; m[4] = h; break;  // seen turned a quarter anticlockwise
    default: return;
  }
  std::copy(m, m + 6, image->matrix);
  xqImageComputeBounds(&image->header);
}

// The form group the visual is drawn in, if any: its content is written
// from its own stream, where a new image has no place.
bool InsideForm(const XQVisual* v) {
  for (const XQVisual* g = v ? v->group : nullptr; g; g = g->group) {
    if (g->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(g)->kind == kXQGroupForm) return true;
  }
  return false;
}

// The clip group around the visual, or null.
const XQVisual* ClipOf(const XQVisual* v) {
  for (const XQVisual* g = v ? v->group : nullptr; g; g = g->group) {
    if (g->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(g)->kind == kXQGroupClip) return g;
  }
  return nullptr;
}

// Reads the file's bytes after checking that it is a regular file of a
// size we read; false after a code 5 report.
bool ReadImageFile(const std::string& path, std::vector<UChar>* bytes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    YZV_REPORT(5, "Unable to open image file %s", path.c_str());
    return false;
  }
  if (uint64_t(st.st_size) > kXQMaxImageFileBytes) {
    YZV_REPORT(5, "Image file %s is larger than %llu bytes", path.c_str(),
               static_cast<unsigned long long>(kXQMaxImageFileBytes));
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    YZV_REPORT(5, "Unable to open image file %s", path.c_str());
    return false;
  }
  bytes->resize(size_t(st.st_size));
  const size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), f);
  std::fclose(f);
  if (got != bytes->size() || bytes->empty()) {
    YZV_REPORT(5, "Unable to read image file %s", path.c_str());
    return false;
  }
  return true;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char* here = ::getcwd(nullptr, 0);
  if (!here) return path;
  std::string out = std::string(here) + "/" + path;
  std::free(here);
  return out;
}

}  // namespace

void xqDocAddImagePath(XQDoc* doc, const char* path) {
  std::vector<std::string>* list = xqDocImagePathSlot(doc);
  if (!list || !path) return;
  if (std::find(list->begin(), list->end(), path) == list->end()) list->push_back(path);
}

int xqDocOpensAsDocument(const char* path) {
  // Only a file that starts like a PDF is opened as one: the parser's
  // repair would otherwise read every image file in full.
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return 0;
  char head[1024] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (std::string_view(head, n).find("%PDF-") == std::string_view::npos) return 0;
  return xqDocCanOpen(path);
}

int xqDocPlaceDocument(XQImagePlacement*) { return 0; }

int xqDocPlaceRasterImage(XQImagePlacement* job) {
  PDF::PDFDoc* library = job ? xqDocGetKyvDoc(job->doc) : nullptr;
  XQPage* page = library ? xqDocGetPage(job->doc, job->page) : nullptr;
  if (!page) {
    if (!yzvErrorGet()) YZV_REPORT(19, "invalid page %d", job ? job->page + 1 : 0);
    return yzvErrorGet();
  }
  std::vector<UChar> bytes;
  if (!ReadImageFile(job->file, &bytes)) {
    xqPageRelease(page);
    return 5;
  }
  SDF::Obj* stream = nullptr;
  int orientation = 1;
  try {
    auto raster = Img::Image::Create(bytes.data(), bytes.size());
    if (!raster || !raster->IsValid()) {
      YZV_REPORT(24, "Unsupported image file %s", job->file.c_str());
      xqPageRelease(page);
      return 24;
    }
    stream = PDF::Image::CreateFromImg(library->GetSDFDoc(), *raster);
    job->cutShort = raster->IsCutShort() ? 1 : 0;
    // A JPEG's samples are kept as stored; its Exif orientation says how
    // they are shown.
    if (raster->GetType() == Img::kJPEG) orientation = raster->GetOrientation();
  } catch (const Common::Exception& e) {
    YZV_REPORT(24, "Unable to read image file %s: %s", job->file.c_str(), e.GetMessage());
    xqPageRelease(page);
    return 24;
  } catch (const std::bad_alloc&) {
    YZV_REPORT(24, "Image file %s is too large", job->file.c_str());
    xqPageRelease(page);
    return 24;
  }
  const PDF::Image image(stream);
  const int32_t w = stream ? image.GetImageWidth() : 0, h = stream ? image.GetImageHeight() : 0;
  if (w <= 0 || h <= 0) {
    YZV_REPORT(24, "Unsupported image file %s", job->file.c_str());
    xqPageRelease(page);
    return 24;
  }
  auto* v = reinterpret_cast<XQImageVisual*>(xqVisCreate(xqPageGetObjectChain(page), XQ_VIS_IMAGE, 0));
  if (!v) {
    xqPageRelease(page);
    return yzvErrorGet() ? yzvErrorGet() : 1;
  }
  v->xobject = v->xobjectDict = stream;
  xqColourReset(&v->fill);
  const float natural[6] = {float(w), 0, 0, float(h), 0, 0};
  std::copy(natural, natural + 6, v->matrix);
  ShowAsOriented(v, orientation);
  v->header.contentIndex = v->header.orderIndex = -1;
  xqImageComputeBounds(&v->header);
  const int rc = xqComputeImagePlacement(job, &v->header);
  xqPageRelease(page);
  return rc;
}

int xqComputeImagePlacement(XQImagePlacement* job, XQVisual* v) {
  XQImageVisual* image = AsImage(v);
  XQPage* page = image && job ? xqDocGetPage(job->doc, job->page) : nullptr;
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  int rc = 0;
  if (job->target) {
    if (job->useNaturalSize) {
      // One point a pixel, its corner on the old frame's corner.
      xqImageComputeBounds(v);
      const XQRect frame = xqRectNormalised(job->target->bbox);
      ScaleAndMove(image, 1, 1, frame.left, frame.bottom);
      const uint8_t mode = job->fitMode;
      job->fitMode = kXQFitNone;
      const uint8_t own = uint8_t(job->useOwnBox);
      job->useOwnBox = 1;
      rc = xqReplaceImageObject(page, job->target, v, job->redrawOut, job);
      job->fitMode = mode;
      job->useOwnBox = own;
    } else {
      TurnForPage(image, xqPageGetRotate(page));
      xqImageComputeBounds(v);
      rc = xqReplaceImageObject(page, job->target, v, job->redrawOut, job);
    }
  } else {
    // Upright as the page is shown: unturned, it showed sideways or upside
    // down on a turned page.
    TurnForPage(image, xqPageGetRotate(page));
    xqImageComputeBounds(v);
    const XQRect box = v->bbox;
    const float W = Width(box), H = Height(box);
    if (job->rectGiven) {
      const XQRect t = xqRectNormalised(job->rect);
      const float fx = W > 0 ? Width(t) / W : 1, fy = H > 0 ? Height(t) / H : 1;
      float sx = 1, sy = 1, x = t.left, y = t.bottom;
      switch (job->fitMode) {
        case kXQFitFill:
          sx = sy = std::max(fx, fy);
          x = t.left + (Width(t) - W * sx) / 2;
          y = t.bottom + (Height(t) - H * sy) / 2;
          break;
        case kXQFitInside:
          sx = sy = std::min(fx, fy);
          x = job->alignH == 'L' ? t.left : job->alignH == 'R' ? t.right - W * sx : t.left + (Width(t) - W * sx) / 2;
          y = job->alignV == 'B' ? t.bottom
              : job->alignV == 'T' ? t.top - H * sy
                                   : t.bottom + (Height(t) - H * sy) / 2;
          break;
        case kXQFitStretch:
          sx = fx;
          sy = fy;
          break;
        default: break;
      }
      ScaleAndMove(image, sx, sy, x - box.left * sx, y - box.bottom * sy);
    } else {
      XQRect frame = xqRectNormalised(xqPageGetCropBox(page));
      if (job->area) Overlap(frame, xqRectNormalised(*job->area), &frame);
      float s = 1;
      if (W > Width(frame) || H > Height(frame)) {
        s = std::min(W > 0 ? Width(frame) / W : 1, H > 0 ? Height(frame) / H : 1);
      }
      const float x = frame.left + (Width(frame) - W * s) / 2, y = frame.bottom + (Height(frame) - H * s) / 2;
      ScaleAndMove(image, s, s, x - box.left * s, y - box.bottom * s);
    }
    if (!PlacementUsable(image)) {
      YZV_REPORT(24, "The image cannot be placed in that rectangle");
      xqPageRelease(page);
      return 24;
    }
    if (job->redrawOut) *job->redrawOut = v->bbox;
    if (!job->noInsert) {
      XQVisual* tail = xqPageGetTail(page);
      xqVisInsertAfter(page, tail ? tail : xqPageHead(page), v);
      rc = xqPageMarkModified(page, v);
      if (rc != 0) xqVisUnlink(page, v);
    }
  }
  if (rc == 0) {
    job->placed = v;
    xqPageNextSerial(page);
  }
  xqPageRelease(page);
  return rc;
}

int xqReplaceImageObject(XQPage* page, XQVisual* old, XQVisual* fresh, XQRect* redraw, XQImagePlacement* job) {
  XQImageVisual* image = AsImage(fresh);
  if (!page || !old || !image) {
    YZV_REPORT(3, "No image to replace");
    return 3;
  }
  if (!xqPageIsEditable(page)) {
    YZV_REPORT(14, "The page's content could not be read in full");
    return 14;
  }
  if (InsideForm(old)) {
    YZV_REPORT(26, "Images drawn inside a form cannot be replaced");
    return 26;
  }
  const uint8_t mode = job ? job->fitMode : 0;
  const XQRect old_box = xqRectNormalised(old->bbox);
  XQRect frame = old_box;
  if (!(job && job->useOwnBox)) {
    // The visible part of a clipped image is its frame.
    if (const XQVisual* clip = ClipOf(old)) Overlap(old_box, xqRectNormalised(clip->bbox), &frame);
  }
  xqImageComputeBounds(fresh);
  const XQRect box = xqRectNormalised(fresh->bbox);
  const float fx = Width(box) > 0 ? Width(frame) / Width(box) : 1;
  const float fy = Height(box) > 0 ? Height(frame) / Height(box) : 1;
  float sx = 1, sy = 1;
  switch (mode) {
    case kXQFitInside: sx = sy = std::min(fx, fy); break;
    case kXQFitFill: sx = sy = std::max(fx, fy); break;
    case kXQFitStretch: sx = fx; sy = fy; break;
    default: break;
  }
  const float w = Width(box) * sx, h = Height(box) * sy;
  const uint8_t ah = job ? job->alignH : 0, av = job ? job->alignV : 0;
  float x = frame.left, y = frame.bottom;
  if (std::lround(h) == std::lround(Height(frame))) {
    x = ah == 'L' ? frame.left : ah == 'R' ? frame.right - w : frame.left + (Width(frame) - w) / 2;
  } else {
    y = av == 'B' ? frame.bottom : av == 'T' ? frame.top - h : frame.bottom + (Height(frame) - h) / 2;
  }
  ScaleAndMove(image, sx, sy, x - box.left * sx, y - box.bottom * sy);
  if (!PlacementUsable(image)) {
    YZV_REPORT(24, "The image cannot be placed in that frame");
    return 24;
  }
  if (!(job && job->keepNewAttributes)) {
    fresh->hidden = old->hidden;
    fresh->ignored = old->ignored;
  }
  // A named image keeps its name, so that the same command fills it again.
  SDF::Obj* old_dict = xqImageGetDict(old);
  SDF::Obj* new_dict = xqImageGetDict(fresh);
  for (const char* key : {"QestraName", "QestraAlignH", "QestraAlignV", "QestraScale"}) {
    SDF::Obj* value = old_dict && new_dict && old_dict != new_dict ? xqDictFind(old_dict, key) : nullptr;
    if (value && !xqDictFind(new_dict, key)) xqDictPutCopy(new_dict, key, value);
  }
  // The new image is linked before the old one goes, so that a failure
  // leaves the page with the old image.
  xqVisInsertAfter(page, old, fresh);
  // Written where the old image was drawn, inside the same clip.
  fresh->contentIndex = old->contentIndex;
  fresh->orderIndex = old->orderIndex;
  int rc = 0;
  if (job && job->keepOld && old->contentIndex >= 0) rc = xqPageMarkModified(page, old);
  if (rc == 0) rc = xqPageMarkModified(page, fresh);
  if (rc == 0 && !(job && job->keepOld)) rc = xqPageDeleteObject(page, old);
  if (rc != 0) {
    xqPageUnmarkModified(page, fresh);
    xqVisUnlink(page, fresh);
    return rc;
  }
  if (redraw) {
    XQRect r = Union(xqRectNormalised(fresh->bbox), old_box);
    r.top += 4;
    r.right += 4;
    r.left -= 4;
    r.bottom -= 4;
    *redraw = r;
  }
  return 0;
}

int xqPlaceImageFile(XQImagePlacement* job) {
  if (!job || !job->doc) {
    YZV_REPORT(32, "No current document");
    return 32;
  }
  XQPage* page = xqDocGetPage(job->doc, job->page);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  job->file = AbsolutePath(job->file);
  job->placed = nullptr;
  job->cutShort = 0;
  int rc = 0;
  if (job->file.empty()) {
    YZV_REPORT(5, "Unable to open image file %s", "");
    rc = 5;
  } else {
    xqDocAddImagePath(job->doc, job->file.c_str());
    if (!xqPageIsLoaded(page)) xqPageLoadContent(page);
    if (!xqPageIsEditable(page)) {
      YZV_REPORT(14, "The page's content could not be read in full");
      rc = 14;
    } else if (xqDocOpensAsDocument(job->file.c_str())) {
      if (job->progress && job->progress(job->progressArg) != 0) {
        rc = yzvErrorGet() ? yzvErrorGet() : 31;
      } else {
        rc = xqDocPlaceDocument(job);
      }
    } else {
      rc = xqDocPlaceRasterImage(job);
    }
  }
  if (rc == 0) xqPageNextSerial(page);
  xqPageRelease(page);
  return rc;
}

}  // namespace kyv::Qestra

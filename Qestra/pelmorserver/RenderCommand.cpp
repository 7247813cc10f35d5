// "Render": pages of the current document to image files through the
// render bridge, one file per page, reporting each page's render rectangle.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/FileAccess.h"
#include "Qestra/global/Log.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/ObjectDump.h"
#include "Qestra/pelmorserver/PageLoop.h"
#include "Qestra/pelmorserver/RenderCommand.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerPaths.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/rip/RenderBridge.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtlinvisibles.h"

namespace kyv::Qestra {
namespace {

struct RenderSettings {
  uint32_t format_flags = kImageJPEG;
  bool transparent = false;
  bool ignore_rotation = true;
  bool several_pages = false;
  bool invisibles = false;
  // What a page was drawn without, each its own warning.
  std::vector<std::pair<int32_t, std::string>> warnings;
};

// The marks' colour: a clear blue, drawn over the page and never into it.
constexpr float kInvisiblesColour[3] = {0.0f, 0.45f, 1.0f};

std::pair<int32_t, std::string> PageWhy(int32_t index, const char* what, int32_t rc) {
  const char* why = yzvErrorGet() ? yzvErrorMessage() : "";
  return {rc, "Page " + std::to_string(index + 1) + ": " + what + ": " + (*why ? why : yzvErrorName(rc))};
}

// The page's file: "%d" in the pattern stands for the page number (replaced
// as text, never used as a format); without it, a range of several pages
// numbers its files before the extension.
std::string PagePath(const std::string& pattern, int32_t page, bool several) {
  const std::string number = std::to_string(page + 1);
  const size_t at = pattern.find("%d");
  if (at != std::string::npos) return pattern.substr(0, at) + number + pattern.substr(at + 2);
  if (!several) return pattern;
  const size_t slash = pattern.rfind('/');
  const size_t dot = pattern.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return pattern + "-" + number;
  return pattern.substr(0, dot) + "-" + number + pattern.substr(dot);
}

bool TextIs(const char* text, const char* value) { return text && yzvStrICmp(text, value) == 0; }

int32_t RenderPage(ServerState* state, int32_t index, ezxml_t command, ezxml_t result, void* user) {
  RenderSettings& settings = *static_cast<RenderSettings*>(user);
  const char* pattern = xmlGetChildText(command, "File");
  if (!pattern || !*pattern) {
    YZV_REPORT(11, "Unable to read xml file, <%s> tag missing for <%s>", "File", "Render");
    return 11;
  }
  const std::string given = PagePath(pattern, index, settings.several_pages);
  // Folders are made only below the root: "..", absolute paths and links
  // out of it are refused before anything is made.
  if (int32_t rc = makeFoldersInsideRoot(state, folderOf(given))) return rc;
  std::string path;
  if (int32_t rc = resolveServerPath(state, given, PathUse::Write, &path)) return rc;
  XQPage* page = xqDocGetPage(serverEngineDocument(state), index);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  // The area: crop box unless a box name, a rectangle or a patch is given.
  XQRect area = xqPageGetCropBox(page);
  bool set_by_command = false;
  if (ezxml_t bbox = ezxml_child(command, "BBox")) {
    int present = 1;
    if (!std::strcmp(bbox->txt, "BleedBox")) {
      area = xqPageGetBleedBox(page, &present);
      if (!present) area = xqPageGetMediaBox(page);
    } else if (!std::strcmp(bbox->txt, "TrimBox")) {
      area = xqPageGetTrimBox(page, &present);
      if (!present) area = xqPageGetMediaBox(page);
    } else if (!std::strcmp(bbox->txt, "MediaBox")) {
      area = xqPageGetMediaBox(page);
    } else {
      YzvRect r{};
      if (int32_t rc = xmlGetRect(state, bbox, &r, "BBox", false)) {
        xqPageRelease(page);
        return rc;
      }
      area = {r.top, r.left, r.bottom, r.right};
      set_by_command = true;
    }
  } else if (ezxml_t patch = ezxml_child(command, "Patch")) {
    YzvRect r{};
    if (int32_t rc = xmlGetRect(state, patch, &r, "Patch", true)) {
      xqPageRelease(page);
      return rc;
    }
    if (r.top == r.bottom && r.left == r.right) {
      xqPageRelease(page);
      YZV_REPORT(12, "Empty render rect");
      return 12;
    }
    area = {r.top, r.left, r.bottom, r.right};
  }
  if (area.top < area.bottom) std::swap(area.top, area.bottom);
  if (area.right < area.left) std::swap(area.right, area.left);
  const float w = area.right - area.left, h = area.top - area.bottom;
  if (!(w > 0) || !(h > 0)) {
    xqPageRelease(page);
    YZV_REPORT(12, "Empty render rect");
    return 12;
  }
  // A rectangle past any page is not empty: said for what it is.
  if (!(w <= 1e6f) || !(h <= 1e6f)) {
    xqPageRelease(page);
    YZV_REPORT(12, "Render rect %g by %g is too large (at most 1000000 a side)", double(w), double(h));
    return 12;
  }
  RenderJob job;
  job.doc = serverEngineDocument(state);
  job.page = page;
  job.path = path;
  job.hasClip = true;
  job.clip = area;
  job.leaveOutAnnotations = !ezxml_child(command, "RenderAnnots");
  job.smoothing = true;
  // Size: pixels, a DPI or a scale of the page's points.
  // Each a number greater than 0: a negative, zero or unreadable one was
  // taken for none, the page rendered at the default size under OK. The
  // largest are left to the bound on pixels below.
  double scale = state->defaultRenderScale, dpi = 0, width = 0, height = 0;
  const auto positive = [&](const char* name, double* out) -> int32_t {
    const char* text = xmlGetChildText(command, name);
    if (!text) return 0;
    if (!xmlParseReal(text, out) || !(*out > 0)) {
      YZV_REPORT(24, "%s '%s' is not a number greater than 0", name, text);
      return 24;
    }
    return 0;
  };
  int32_t bad = positive("Scale", &scale);
  if (!bad) bad = positive("DPI", &dpi);
  if (!bad) bad = positive("Width", &width);
  if (!bad) bad = positive("Height", &height);
  // The smoothing resolution sets nothing here (the page is smoothed at its
  // own size), but a value that is no number is refused as the others are.
  double smoothing = 0;
  if (!bad) bad = positive("SmoothRez", &smoothing);
  if (bad) {
    xqPageRelease(page);
    return bad;
  }
  if (width > 0 || height > 0) {
    const bool stretch = ezxml_child(command, "Stretch") != nullptr;
    job.width = float(width > 0 ? width : std::lround(height * w / h));
    job.height = float(height > 0 && (stretch || width <= 0) ? height : std::lround(job.width * h / w));
  } else {
    job.dpi = float(dpi > 0 ? dpi : 72.0 * (scale > 0 ? scale : 1.0));
  }
  // Bounded so that a hostile scale cannot ask for an unbounded image.
  const double pixels = job.width > 0 ? double(job.width) * job.height
                                      : (w * job.dpi / 72.0) * (h * job.dpi / 72.0);
  if (!(pixels <= 100e6)) {
    xqPageRelease(page);
    YZV_REPORT(24, "Render size too large");
    return 24;
  }
  // Invisible characters are marked on all the page's text boxes, the
  // page analysed for editing first when it was not; without the switch,
  // on the boxes "ShowInvisibles" shows the marks of.
  bool every_box = settings.invisibles;
  if (every_box) {
    YZVPage* galleys = yzvDocGetPage(state->doc, index);
    int32_t boxes = 0;
    const int32_t rc = galleys ? yzvBeginEdit(galleys, &boxes) : (yzvErrorGet() ? yzvErrorGet() : 19);
    if (galleys) yzvPageRelease(galleys);
    if (rc) {
      settings.warnings.push_back(PageWhy(index, "its invisible characters are not marked", rc));
      yzvErrorClear();
      every_box = false;
    }
  }
  {
    std::vector<XQInvisibleMark> found;
    xqTLPageInvisibleMarks(page, every_box, &found);
    for (XQInvisibleMark& m : found) {
      for (std::vector<XQPoint>& outline : m.outlines) job.overlay.push_back(std::move(outline));
    }
    std::copy(std::begin(kInvisiblesColour), std::end(kInvisiblesColour), job.overlayColour);
  }
  int32_t device = 0;
  int rc = checkImageOutput(4, settings.format_flags, settings.transparent ? 1 : 0, &device, &job);
  if (rc == 0) {
    job.device = device;
    struct Drawing {
      RenderJob* job;
      bool ignore_rotation;
    } drawing{&job, settings.ignore_rotation};
    auto draw = [](void* data) -> int {
      const Drawing& d = *static_cast<Drawing*>(data);
      XQPage* p = d.job->page;
      const int rotate = xqPageGetRotate(p);
      if (d.ignore_rotation && rotate) xqPageSetRotate(p, 0);
      const int status = renderPageToFile(d.job);
      if (d.ignore_rotation && rotate) xqPageSetRotate(p, rotate);
      return status;
    };
    // The page as the engine holds it, with the edits not yet saved, for
    // the rasteriser draws content: they are written for the drawing alone
    // and wait for the save as before, so that an undo back to the page as
    // read leaves its content as read.
    if (!xqPageUnwritten(page) || xqPageHidingPending(page)) {
      int drawn = 0;
      if (const int32_t status = xqPageDrawEdited(page, draw, &drawing, &drawn)) {
        settings.warnings.push_back(PageWhy(index, "drawn without its edits, which could not be written", status));
        yzvErrorClear();
        rc = draw(&drawing);
      } else {
        rc = drawn;
      }
    } else {
      rc = draw(&drawing);
    }
  }
  if (rc && state->errorLog) {
    yzvLogWrite(state->errorLog, "%s, %s: %s", yzvErrorName(yzvErrorGet()), yzvErrorMessage(), path.c_str());
  }
  XQRect reported = area;
  if (!settings.ignore_rotation && !set_by_command) {
    rotatePagePoint(page, &reported.left, &reported.bottom);
    rotatePagePoint(page, &reported.right, &reported.top);
    if (reported.top < reported.bottom) std::swap(reported.top, reported.bottom);
    if (reported.right < reported.left) std::swap(reported.right, reported.left);
  }
  xqPageRelease(page);
  ezxml_t box = nullptr;
  if (xmlAddTextChild(state, result, "BBox", "", &box) == 0) {
    xmlSetIntAttr(state, box, "PageNum", index + 1);
    xmlAddRectChildren(YzvRect{reported.top, reported.left, reported.bottom, reported.right}, box, state);
  }
  return rc ? (yzvErrorGet() ? yzvErrorGet() : rc) : 0;
}

int32_t CmdRender(ServerState* state, ezxml_t command, ezxml_t result) {
  if (!state->doc) {
    YZV_REPORT(15, "No doc for renderDocumentPagesLoadInfoFromXML");
    return 15;
  }
  RenderSettings settings;
  const char* format = ezxml_attr(command, "FileFormat");
  const char* file = xmlGetChildText(command, "File");
  if (format) {
    if (TextIs(format, "png")) settings.format_flags = kImagePNG;
    else if (TextIs(format, "tif") || TextIs(format, "tiff")) settings.format_flags = kImageTIFF;
    else if (TextIs(format, "bitmap") || TextIs(format, "bmp")) settings.format_flags = kImageBMP;
  } else if (file && yzvStrStrI(file, ".png")) {
    settings.format_flags = kImagePNG;
  }
  if (settings.format_flags & (kImagePNG | kImageTIFF)) {
    settings.transparent = TextIs(xmlGetChildText(command, "Transparent"), "true");
  }
  state->renderInvisibles = ezxml_child(command, "ShowInvisibles") ? 1 : 0;
  settings.invisibles = state->renderInvisibles != 0;
  const PageRange range = getPageRange(state, command);
  // A start past the last page names no page to draw: refused as the page
  // commands refuse a page that does not exist.
  if (range.pastEnd && range.first >= yzvDocPageCount(state->doc)) {
    YZV_REPORT(19, "Invalid page number - %d", range.first + 1);
    return 19;
  }
  settings.several_pages = range.last > range.first;
  settings.ignore_rotation = xmlGetBoolChild(command, "IgnoreRotation", !state->rotation);
  const int32_t rc = forEachPage(state, range, false, false, command, result, RenderPage, &settings);
  if (rc) return rc;
  // A page drawn without what was asked for is no clean success.
  // So is a range that ran past the last page: the pages past it were
  // asked for and not drawn (the range's warning says so).
  for (const auto& [code, text] : settings.warnings) serverAddWarning(state, code, text.c_str());
  if (settings.warnings.empty() && !range.pastEnd) serverSetStatusOK(state);
  return 0;
}

}  // namespace

void RegisterRenderCommand(CommandTable& table) { table.Bind("Render", CmdRender); }

}  // namespace kyv::Qestra

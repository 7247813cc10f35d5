// Named images and the fielded command file. Fields in text are found and
// replaced through find and replace; the image side needs only the pages.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/ImageCommands.h"
#include "Qestra/pelmorserver/PageLoop.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqimage.h"
#include "Qestra/xqd/xqimageplace.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"
#include "SDF/Obj.h"

namespace kyv::Qestra {
namespace {

struct NamedImage {
  XQVisual* image;
  std::string name;
};

// The page's images by name: "QestraName" when the image has one, else
// "image<page>-<n>" with the image's running number on the page.
std::vector<NamedImage> PageImages(XQPage* page, int32_t index) {
  std::vector<NamedImage> out;
  xqPageLoadContent(page);
  int n = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v; v = xqVisNextInOrder(v)) {
    if (v->type != XQ_VIS_IMAGE && v->type != XQ_VIS_INLINE_IMAGE) continue;
    std::string name = xqImageGetName(page, v, false);
    if (name.empty()) name = "image" + std::to_string(index) + "-" + std::to_string(n);
    ++n;
    out.push_back({v, name});
  }
  return out;
}

// The file given for the image: an "Image" child with that "Name" (case
// ignored), else a child named after the image. Null when none.
const char* FindImageEntry(ezxml_t command, const std::string& name) {
  ezxml_t holder = ezxml_child(command, "ImageReplace") ? ezxml_child(command, "ImageReplace") : command;
  for (ezxml_t e = ezxml_child(holder, "Image"); e; e = e->next) {
    const char* n = ezxml_attr(e, "Name");
    if (n && yzvStrICmp(n, name.c_str()) == 0) return e->txt;
  }
  if (ezxml_t e = ezxml_child(holder, name.c_str())) {
    if (!ezxml_attr(e, "Name")) return e->txt;
  }
  return nullptr;
}

struct ImageJob {
  ezxml_t listing = nullptr;  // generating: the "ImageReplace" being filled
  int inserted = 0;           // images placed so far, for the log
};

int32_t ReplaceImagesOnPage(ServerState* state, int32_t index, ezxml_t command, ezxml_t result, void* user) {
  ImageJob& job = *static_cast<ImageJob*>(user);
  serverLog(state, "Replacing images on page %d", index + 1);
  XQPage* page = xqDocGetPage(serverEngineDocument(state), index);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  int32_t rc = 0;
  for (const NamedImage& image : PageImages(page, index)) {
    if (job.listing) {
      ezxml_t e = nullptr;
      xmlAddTextChild(state, job.listing, "Image", "", &e);
      xmlSetStringAttr(state, e, "Name", image.name);
      continue;
    }
    const char* path = FindImageEntry(command, image.name);
    if (!path) continue;
    ezxml_t entry = nullptr;
    xmlAddTextChild(state, result, "Image", "", &entry);
    xmlSetStringAttr(state, entry, "Name", image.name);
    ezxml_t saved = state->currentResult;
    state->currentResult = entry;
    if (!*path) {
      // An empty file name deletes the image.
      if (xqPageDeleteObject(page, image.image) != 0) {
        rc = yzvErrorGet() ? yzvErrorGet() : 14;
        state->currentResult = saved;
        break;
      }
      serverSetStatusOK(state);
    } else {
      XQImagePlacement placement;
      placement.doc = serverEngineDocument(state);
      placement.page = index;
      placement.target = image.image;
      placement.file = path;
      // The image's own fit mode; one it does not give (or an unknown
      // one) fits the new image inside the old frame.
      const int scale = xqImageGetScale(image.image);
      placement.fitMode = uint8_t(scale >= 0 && scale <= 3 ? scale : kXQFitInside);
      placement.alignV = uint8_t(xqImageGetAlignV(image.image));
      placement.alignH = uint8_t(xqImageGetAlignH(image.image));
      serverLog(state, "Insert image %d on page %d", ++job.inserted, index + 1);
      if (serverPlaceImageFile(state, &placement) == 0) {
        serverSetStatusOK(state);
      } else {
        serverReportError(state, false);
      }
    }
    state->currentResult = saved;
  }
  xqPageNextSerial(page);
  xqPageRelease(page);
  return rc;
}

int32_t CmdReplaceNamedImages(ServerState* state, ezxml_t command, ezxml_t result) {
  if (!state->doc) return reportNoDocument();
  if (ezxml_t tmpl = ezxml_child(command, "Template")) {
    if (!*tmpl->txt) {
      YZV_REPORT(12, "Template not supplied for Replace Named Images");
      return 12;
    }
    YZVDoc* template_doc = openServerDocument(state, tmpl->txt);
    if (!template_doc) return yzvErrorGet() ? yzvErrorGet() : 5;
    int found = 0;
    for (int32_t i = 0; i < yzvDocPageCount(template_doc); ++i) {
      XQPage* page = xqDocGetPage(template_doc->engine, i);
      if (!page) continue;
      for (const NamedImage& image : PageImages(page, i)) {
        if (FindImageEntry(command, image.name)) ++found;
      }
      xqPageRelease(page);
    }
    yzvDocFree(template_doc);
    if (!found) {
      YZV_REPORT(3, "No tagged images in the template PDF");
      return 3;
    }
    serverSetStatusOK(state);
    return 0;
  }
  ImageJob job;
  const int32_t rc = forEachPage(state, getPageRange(state, command), false, true, command, result,
                                 ReplaceImagesOnPage, &job);
  if (rc) return rc;
  serverSetStatusOK(state);
  return 0;
}

int32_t CmdGenerateFieldedXML(ServerState* state, ezxml_t command, ezxml_t) {
  const char* file = xmlGetChildText(command, "File");
  if (!file || !*file) {
    YZV_REPORT(12, "File not supplied as part of \"Generate Fielded XML\" Command");
    return 12;
  }
  if (!state->doc) return reportNoDocument();
  // The generated tree takes its strings from the run's pool, which lives
  // until the file is written.
  ezxml_t root = ezxml_new("PelmorServer");
  ezxml_t input = ezxml_add_child(root, "Input", 0);
  ezxml_t input_file = ezxml_add_child(input, "File", 0);
  ezxml_set_txt(input_file, serverPoolString(state, state->currentPath));
  ezxml_t commands = ezxml_add_child(root, "Commands", 0);
  ezxml_t fielded = ezxml_add_child(commands, "Command", 0);
  ezxml_set_attr(fielded, "Name", "Replace Fielded Text");
  ezxml_t token = ezxml_add_child(fielded, "Token", 0);
  ezxml_t given = ezxml_child(command, "Token");
  ezxml_set_attr(token, "Start", serverPoolString(state, given && ezxml_attr(given, "Start") ? ezxml_attr(given, "Start") : "[@$&%"));
  ezxml_set_attr(token, "End", serverPoolString(state, given && ezxml_attr(given, "End") ? ezxml_attr(given, "End") : "@$&%]"));
  ezxml_t images = ezxml_add_child(commands, "Command", 0);
  ezxml_set_attr(images, "Name", "Replace Named Images");
  ImageJob job;
  job.listing = ezxml_add_child(images, "ImageReplace", 0);
  PageRange all;
  all.last = yzvDocPageCount(state->doc) - 1;
  int32_t rc = forEachPage(state, all, false, false, images, images, ReplaceImagesOnPage, &job);
  if (rc == 0) {
    char* text = ezxml_toxml_formatEx(root, "Text");
    if (!text || writeFileReplacing(file, text) != 0) {
      YZV_REPORT(5, "Could not open fielded xml file %s", file);
      rc = 5;
    }
    std::free(text);
  }
  ezxml_free(root);
  if (rc) return rc;
  serverSetStatusOK(state);
  return 0;
}

}  // namespace

void RegisterFieldedCommands(CommandTable& table) {
  table.Bind("Replace Named Images", CmdReplaceNamedImages);
  table.Bind("Generate Fielded XML", CmdGenerateFieldedXML);
}

}  // namespace kyv::Qestra

// Image files placed onto pages ("Place Image"), an object replaced by an
// image file ("Replace Image OID"), and the stacking-order moves.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/Geometry.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/ImageCommands.h"
#include "Qestra/pelmorserver/ObjectDump.h"
#include "Qestra/pelmorserver/ObjectLookup.h"
#include "Qestra/pelmorserver/PageLoop.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerPaths.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/xqd/xqimageplace.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtldrawnover.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqvisual.h"
#include "Qestra/xqd/xqvisorder.h"

namespace kyv::Qestra {
namespace {

struct Placed {
  uint32_t generation;  // an intermediate save reopens the document: older entries are stale
  int32_t page;
  XQVisual* object;
};

struct PlaceImageJob {
  XQImagePlacement placement;
  std::vector<Placed> placed;  // per page
  // How far the replaced image reached past what shows it; a placed image
  // reaching further past the page is warned of, in place of "OK".
  ShownOverhang before;
  bool warned = false;
};

bool IsImageOrGroup(const XQVisual* v) {
  return v && (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE || v->type == XQ_VIS_GROUP);
}

// The text boxes about where a picture is to be placed, and the marks
// their lines met before it: once placed, lines it now lies over (painted
// after them) are named as a moved picture names those it covers, where
// the answer said OK over text no longer shown.
class PlacedOverText {
 public:
  PlacedOverText(XQPage* page, const XQRect& area, bool whole_page) : m_page(page) {
    auto* list = page ? xqPageGalleyList(page) : nullptr;
    if (!list) return;
    for (XQVisual* v : *list) {
      XQGalley* g = xqTLGalleyOf(v);
      if (!g || g->removed || v->hidden) continue;
      if (!whole_page && !Meets(xqRectNormalised(v->bbox), area)) continue;
      if (m_boxes.size() >= kMaxBoxes) {
        m_unchecked = true;
        break;
      }
      Box box{g, {}};
      xqTLReadGalleyInk(g, &m_ink);
      xqTLNoteMarksKept(g, m_ink, &m_index, &box.before);
      m_boxes.push_back(std::move(box));
    }
  }

  // Once `placed` stands: true when it warned.
  bool Warn(ServerState* state, XQVisual* placed) {
    if (!placed || (m_boxes.empty() && !m_unchecked)) return false;
    m_index.Moved();
    const XQRect over = xqRectNormalised(placed->bbox);
    const std::string page_number = std::to_string(xqPageGetIndex(m_page) + 1);
    const std::string named = std::string("the ") + xqVisTypeName(placed) + " " + oidText(m_page, placed);
    bool warned = false;
    for (Box& box : m_boxes) {
      XQGalley* g = box.g;
      if (g->removed || g->group.header.hidden) continue;
      xqTLReadGalleyInk(g, &m_ink);
      if (!Meets(m_ink.all, over)) continue;
      const XQMarksMet met = xqTLGalleyNewlyMeetsMarksKept(g, m_ink, box.before, &m_index);
      // A line a clip cuts, or one set on a fill of its own colour, is not
      // the picture's doing.
      const int under = met.hiddenLines - std::clamp(met.clippedLines, 0, std::max(met.hiddenLines, 0));
      const int covered = under - std::clamp(met.ownColourLines, 0, std::max(under, 0));
      if (covered <= 0) continue;
      const bool one = covered == 1;
      serverAddWarning(state, 15,
                       ("Hidden: " + std::to_string(covered) + (one ? " line" : " lines") + " of the text box " +
                        oidText(m_page, &g->group.header) + " on page " + page_number + (one ? " is" : " are") +
                        " now under " + named + ", placed over " + (one ? "it" : "them"))
                           .c_str());
      warned = true;
    }
    if (m_unchecked) {
      serverAddWarning(state, 1,
                       ("Not checked: " + named + " placed on page " + page_number +
                        " lies about too many text boxes to tell whether it covers their text")
                           .c_str());
      warned = true;
    }
    return warned;
  }

 private:
  static constexpr size_t kMaxBoxes = 256;
  static bool Meets(const XQRect& a, const XQRect& b) {
    return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
  }
  struct Box {
    XQGalley* g;
    XQMarksBefore before;
  };
  XQPage* m_page;
  XQLineIndex m_index;
  XQGalleyInk m_ink;
  std::vector<Box> m_boxes;
  bool m_unchecked = false;
};

// The page's last image in drawing order (an image read back from the
// file stands inside its "q" group), else its last group, else its last
// object.
XQVisual* LastObject(XQPage* page) {
  XQVisual* image = nullptr;
  XQVisual* group = nullptr;
  int walked = 0;
  for (XQVisual* v = xqPageFirstVisual(page); v && walked < 10000000; v = xqVisNextInOrder(v), ++walked) {
    if (v->type == XQ_VIS_IMAGE || v->type == XQ_VIS_INLINE_IMAGE) image = v;
    else if (v->type == XQ_VIS_GROUP) group = v;
  }
  if (image || group) return image ? image : group;
  XQVisual* tail = xqPageGetTail(page);
  return tail && tail != xqPageHead(page) ? tail : nullptr;
}

// Whether v is or holds text: an image put in its stead would take the
// text away with it.
bool HoldsText(XQVisual* v) {
  auto text = [](const XQVisual* x) {
    return x->type == XQ_VIS_TEXT || x->type == XQ_VIS_TEXT_GALLEY ||
           (x->type == XQ_VIS_GROUP && reinterpret_cast<const XQGroupVisual*>(x)->kind == kXQGroupText);
  };
  if (text(v)) return true;
  if (v->type != XQ_VIS_GROUP) return false;
  for (XQVisual* c = xqVisNextInOrder(v); c; c = xqVisNextInOrder(c)) {
    const XQVisual* up = c->group;
    while (up && up != v) up = up->group;
    if (!up) break;  // past the group's last member
    if (text(c)) return true;
  }
  return false;
}

// The parameters "Place Image" and "Replace Image OID" share. 0 or the code.
int32_t ReadPlacement(ServerState* state, ezxml_t command, XQImagePlacement* job) {
  *job = XQImagePlacement{};
  const char* file = xmlGetChildText(command, "File");
  if (!file) {
    YZV_REPORT(11, "Unable to read xml file, <%s> tag missing for <%s>", "File", "PDFPlace");
    return 11;
  }
  if (const char* oid = ezxml_attr(command, "OID")) {
    int page = 0;
    uint32_t number = 0;
    if (xqVisParseOIDString(oid, &page, &number) == 0) {
      job->oid = number;
    } else {
      yzvErrorClear();
      job->oid = uint32_t(std::strtoul(oid, nullptr, 10));
    }
  }
  if (ezxml_t rect = ezxml_child(command, "Rect")) {
    YzvRect r{};
    if (xmlGetRect(state, rect, &r, "PDFPlace", false) != 0) {
      r = YzvRect{};
      yzvErrorClear();
    }
    job->rect = XQRect{r.top, r.left, r.bottom, r.right};
  }
  const char* scale = xmlGetChildText(command, "Scale");
  if (scale && !yzvStrICmp(scale, "Fit")) {
    job->fitMode = kXQFitInside;
  } else if (scale && !yzvStrICmp(scale, "Crop")) {
    job->fitMode = kXQFitFill;
  } else if (scale && !yzvStrICmp(scale, "Stretch")) {
    job->fitMode = kXQFitStretch;
  }
  job->noInsert = xmlGetBoolChild(command, "Signature", false) ? 1 : 0;
  if (int32_t rc = resolveServerPath(state, file, PathUse::Read, &job->file)) return rc;
  job->doc = serverEngineDocument(state);
  if (!job->doc) return reportNoDocument();
  job->rectGiven = !(job->rect.top == job->rect.bottom && job->rect.left == job->rect.right);
  return 0;
}

// Gives the placed object its number: the replaced image's, the one the
// command named, or a new one of the page.
void NumberPlaced(XQPage* page, XQVisual* placed, uint32_t target_oid, uint32_t wanted) {
  if (!placed) return;
  if (target_oid) {
    placed->oid = target_oid;
  } else if (wanted) {
    placed->oid = wanted;
  } else {
    placed->oid = 0;
    xqVisGetOID(page, placed);
  }
}

int32_t PlaceImageOnPage(ServerState* state, int32_t index, ezxml_t, ezxml_t, void* user) {
  PlaceImageJob& job = *static_cast<PlaceImageJob*>(user);
  XQImagePlacement& p = job.placement;
  p.page = index;
  // The page loop may have saved and reopened the document.
  if (!p.target) p.doc = serverEngineDocument(state);
  const XQRect kept = p.rect;
  serverLog(state, "Placing '%s' page %d on page %d", p.file.c_str(), index + 1, index);
  XQPage* page = xqDocGetPage(p.doc, index);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  // The rectangle is read as the server reports the page's objects: as
  // the page is shown, turned by its rotation, while the rotation switch
  // is on. Read unturned, it put the image elsewhere on a turned page, its
  // sides swapped, and the box the answer gave was not the one asked for.
  if (p.rectGiven && !p.target && state->rotation && xqPageGetRotate(page) % 360 != 0) {
    p.rect = xqRectNormalised(xqPageRectFromDisplay(page, XQDisplayRect{kept.top, kept.left, kept.bottom, kept.right}));
  }
  const uint32_t target_oid = p.target ? p.target->oid : 0;
  // A new picture is painted over what the page drew before it; one put in
  // another's place stands where that one stood.
  std::optional<PlacedOverText> over_text;
  if (!p.target) over_text.emplace(page, xqRectNormalised(p.rect), !p.rectGiven);
  int32_t rc = xqPlaceImageFile(&p);
  if (rc == 0 && !p.placed && xqDocOpensAsDocument(p.file.c_str())) {
    // The engine places nothing for a document's page; reporting some other
    // object of the page as placed would claim what did not happen.
    YZV_REPORT(26, "Placing a page of a PDF file is not available: %s", p.file.c_str());
    rc = 26;
  }
  if (rc == 0) {
    XQVisual* placed = p.placed ? p.placed : LastObject(page);
    if (!IsImageOrGroup(placed)) {
      YZV_REPORT(35, "No object inserted for placeImage");
      rc = 35;
    } else {
      NumberPlaced(page, placed, target_oid, p.oid);
      job.placed.push_back({state->documentGeneration, index, placed});
      if (p.cutShort) {
        // What the file held is placed; the rows it lost are not there.
        serverAddWarning(state, 5,
                         ("Damaged image file: " + p.file + " ends before its last rows; the " +
                          xqVisTypeName(placed) + " " + oidText(page, placed) + " shows them blank or garbled")
                             .c_str());
        job.warned = true;
      }
      job.warned = serverWarnOverhang(state, page, placed, job.before) || job.warned;
      if (over_text) job.warned = over_text->Warn(state, placed) || job.warned;
    }
  }
  p.rect = kept;
  xqPageRelease(page);
  return rc;
}

// "Count", "Start", "End" and the dump of the placed object.
void ReportPlaced(ServerState* state, XQPage* page, XQVisual* placed, ezxml_t result) {
  xmlSetIntAttr(state, result, "Count", 1);
  const std::string oid = oidText(page, placed);
  xmlSetStringAttr(state, result, "Start", oid);
  xmlSetStringAttr(state, result, "End", oid);
  dumpVisObject(state, page, placed, 0, result);
}

int32_t CmdPlaceImage(ServerState* state, ezxml_t command, ezxml_t result) {
  PlaceImageJob job;
  if (int32_t rc = ReadPlacement(state, command, &job.placement)) return rc;
  PageRange range;
  int32_t one = 0;
  if (ezxml_child(command, "PageNum")) {
    if (!getPageNumber(state, command, "PageNum", &one)) return yzvErrorGet() ? yzvErrorGet() : 24;
    // The one page named must exist: the loop would pass it over and the
    // answer say OK for an image placed nowhere.
    if (one < 0 || !state->doc || one >= yzvDocPageCount(state->doc)) {
      YZV_REPORT(19, "Invalid page number - %d", one + 1);
      return 19;
    }
    range.first = range.last = one;
  } else {
    range = getPageRange(state, command);
  }
  if (int32_t rc = forEachPage(state, range, false, true, command, result, PlaceImageOnPage, &job)) return rc;
  // The document may have been reopened by an intermediate save.
  XQDoc* doc = serverEngineDocument(state);
  int32_t shown = range.first;
  if (ezxml_child(command, "CurrentPage") && !getPageNumber(state, command, "CurrentPage", &shown)) {
    yzvErrorClear();
    shown = range.first;
  }
  XQPage* page = doc ? xqDocGetPage(doc, shown) : nullptr;
  if (!page) {
    yzvErrorClear();
    if (!job.warned) serverSetStatusOK(state);
    return 0;
  }
  XQVisual* placed = nullptr;
  for (const Placed& entry : job.placed) {
    if (entry.generation == state->documentGeneration && entry.page == shown) placed = entry.object;
  }
  if (!placed) placed = LastObject(page);
  if (IsImageOrGroup(placed)) ReportPlaced(state, page, placed, result);
  if (!job.warned) serverSetStatusOK(state);
  xqPageRelease(page);
  return 0;
}

int32_t CmdReplaceImageOID(ServerState* state, ezxml_t command, ezxml_t result) {
  PlaceImageJob job;
  if (int32_t rc = ReadPlacement(state, command, &job.placement)) return rc;
  XQPage* page = nullptr;
  uint32_t oid = 0;
  XQVisual* target = findVisByOID(state, command, &oid, &page);
  if (!target) {
    if (yzvErrorGet()) return yzvErrorGet();
    YZV_REPORT(3, "Object %u not found for <%s>", oid, "Replace Image OID");
    return 3;
  }
  if (HoldsText(target)) {
    // Put in a text box's place, the image took the box's text away, and
    // the answer said OK.
    YZV_REPORT(24, "Object %s is %s, not an image: nothing is replaced", oidText(page, target).c_str(),
               target->type == XQ_VIS_GROUP ? "a group holding text" : xqVisTypeName(target));
    return 24;
  }
  job.placement.target = target;
  job.placement.doc = xqPageGetDoc(page);
  // Without a "Scale" the new image fills the old one's rectangle as far as
  // its aspect allows: unscaled, it would keep its pixel size (or, drawn
  // through a unit matrix, shrink to a point) wherever the old one stood.
  if (!ezxml_child(command, "Scale")) job.placement.fitMode = kXQFitInside;
  job.before = serverOverhang(page, target);
  if (int32_t rc = PlaceImageOnPage(state, xqPageGetIndex(page), command, result, &job)) return rc;
  if (!job.warned) serverSetStatusOK(state);
  return 0;
}

int32_t MoveInStack(ServerState* state, ezxml_t command, ezxml_t result, int (*move)(XQPage*, XQVisual*)) {
  XQPage* page = nullptr;
  XQVisual* v = findVisByOID(state, command, nullptr, &page);
  if (!v) {
    if (yzvErrorGet()) return yzvErrorGet();
    YZV_REPORT(15, "Unable to load vis from OID");
    return 15;
  }
  // The walks to the back and to the front keep the steps they made when
  // an object stops them: the page changed, so that is a warning, not an
  // error that says nothing moved.
  const int32_t order = v->orderIndex;
  if (int rc = move(page, v)) {
    if (v->orderIndex == order) return rc;
    const std::string why = yzvErrorMessage() ? yzvErrorMessage() : "";
    yzvErrorClear();
    serverAddWarning(state, rc, ("Moved only part of the way: " + why).c_str());
  }
  xqPageNextSerial(page);
  const XQRect box = xqVisBox(v);
  xmlAddBBox(state, result, YzvRect{box.top, box.left, box.bottom, box.right});
  if (!ezxml_child(result, "Status")) serverSetStatusOK(state);
  return 0;
}

int32_t CmdSendBackward(ServerState* s, ezxml_t c, ezxml_t r) { return MoveInStack(s, c, r, xqObjSendBackward); }
int32_t CmdBringForward(ServerState* s, ezxml_t c, ezxml_t r) { return MoveInStack(s, c, r, xqObjBringForward); }
int32_t CmdSendToBack(ServerState* s, ezxml_t c, ezxml_t r) { return MoveInStack(s, c, r, xqObjSendToBack); }
int32_t CmdSendToFront(ServerState* s, ezxml_t c, ezxml_t r) { return MoveInStack(s, c, r, xqObjSendToFront); }

}  // namespace

int32_t serverPlaceImageFile(ServerState* state, XQImagePlacement* job, bool* warned) {
  if (warned) *warned = false;
  std::string file;
  if (int32_t rc = resolveServerPath(state, job->file, PathUse::Read, &file)) return rc;
  job->file = file;
  PlaceImageJob holder;
  holder.placement = *job;
  // A replaced image that already reached past the page as far is no news.
  if (job->target) {
    if (XQPage* page = xqDocGetPage(job->doc ? job->doc : serverEngineDocument(state), job->page)) {
      holder.before = serverOverhang(page, job->target);
      xqPageRelease(page);
    } else {
      yzvErrorClear();
    }
  }
  const int32_t rc = PlaceImageOnPage(state, job->page, nullptr, nullptr, &holder);
  job->placed = holder.placement.placed;
  job->cutShort = holder.placement.cutShort;
  if (warned) *warned = holder.warned;
  return rc;
}

void RegisterImageCommands(CommandTable& table) {
  table.Bind("Place Image", CmdPlaceImage);
  table.Bind("Replace Image OID", CmdReplaceImageOID);
  table.Bind("SendBackward", CmdSendBackward);
  table.Bind("BringForward", CmdBringForward);
  table.Bind("SendForward", CmdBringForward);
  table.Bind("SendToBack", CmdSendToBack);
  table.Bind("SendToFront", CmdSendToFront);
}

}  // namespace kyv::Qestra

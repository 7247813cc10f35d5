// Named images and the fielded command file. Fields in text are found and
// replaced through find and replace; the image side needs only the pages.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Common/Exception.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/NumberFormat.h"
#include "Qestra/global/SurrogatePair.h"
#include "Qestra/global/WideString.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/ImageCommands.h"
#include "Qestra/pelmorserver/PageLoop.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerPaths.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/PlaceText.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/vadrel2/Translate.h"
#include "Qestra/xqd/xqcolourarray.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqfragment.h"
#include "Qestra/xqd/xqobj-tovalis.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqreplacedict.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtbcounts.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtldecorate.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlfield.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtlinsertchars.h"
#include "Qestra/xqd/xqtlannotref.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtllinkwords.h"
#include "Qestra/xqd/xqtllist.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlselect.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqimage.h"
#include "Qestra/xqd/xqimageplace.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqvisual.h"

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
  std::string imagePath;      // generating: the folder the images are taken from
  std::vector<std::string> failed;  // images left as they were, each with why
  std::unordered_set<std::string> matched;  // the names that found an image, lower case
};

std::string LowerName(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Values whose name no image of the pages bears: their files were placed
// nowhere, which an OK would hide. (An image to delete that is not there
// loses nothing.)
void NoteUnmatchedImages(ezxml_t command, ImageJob* job) {
  ezxml_t holder = ezxml_child(command, "ImageReplace") ? ezxml_child(command, "ImageReplace") : command;
  for (ezxml_t e = ezxml_child(holder, "Image"); e; e = e->next) {
    const char* name = ezxml_attr(e, "Name");
    if (!name || !e->txt || !*e->txt) continue;
    const std::string lower = LowerName(name);
    if (!job->matched.insert(lower).second) continue;  // found, or said already
    job->failed.push_back(std::string(name) + " (no image of that name on the pages)");
  }
}

// The command's own status: images that failed are named in a warning,
// not passed over with an OK.
void ImagesStatus(ServerState* state, const ImageJob& job) {
  if (job.failed.empty()) {
    serverSetStatusOK(state);
    return;
  }
  std::string text = job.failed.size() == 1 ? "Image not replaced: " : "Images not replaced: ";
  for (size_t k = 0; k < job.failed.size(); ++k) text += (k ? "; " : "") + job.failed[k];
  serverAddWarning(state, 5, text.c_str());
}

// The file for a named image under "ImagePath": the name with its own
// image extension, else with ".jpg". A name is document text, so one that
// would leave the folder is refused with a warning (empty answer).
std::string ImagePathFile(ServerState* state, const std::string& folder, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
    serverAddWarning(state, 24, "Image name is not a file name");
    return {};
  }
  std::string file = folder;
  if (!file.empty() && file.back() != '/') file += '/';
  file += name;
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (ext != ".jpg" && ext != ".png" && ext != ".tif" && ext != ".bmp") file += ".jpg";
  return file;
}

int32_t ReplaceImagesOnPage(ServerState* state, int32_t index, ezxml_t command, ezxml_t result, void* user) {
  ImageJob& job = *static_cast<ImageJob*>(user);
  serverLog(state, "Replacing images on page %d", index + 1);
  XQPage* page = xqDocGetPage(serverEngineDocument(state), index);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  int32_t rc = 0;
  for (const NamedImage& image : PageImages(page, index)) {
    std::string from_folder;
    if (job.listing) {
      ezxml_t e = nullptr;
      xmlAddTextChild(state, job.listing, "Image", "", &e);
      xmlSetStringAttr(state, e, "Name", image.name);
      if (job.imagePath.empty()) continue;
      from_folder = ImagePathFile(state, job.imagePath, image.name);
      if (from_folder.empty()) continue;
    }
    const char* path = job.listing ? from_folder.c_str() : FindImageEntry(command, image.name);
    if (!path) continue;
    if (!job.listing) job.matched.insert(LowerName(image.name));
    ezxml_t entry = nullptr;
    xmlAddTextChild(state, result, "Image", "", &entry);
    xmlSetStringAttr(state, entry, "Name", image.name);
    ezxml_t saved = state->currentResult;
    state->currentResult = entry;
    if (!*path) {
      // An empty file name deletes the image.
      const XQRect box = image.image->bbox;
      if (xqPageDeleteObject(page, image.image) != 0) {
        rc = yzvErrorGet() ? yzvErrorGet() : 14;
        state->currentResult = saved;
        break;
      }
      // A link or shape over the picture alone goes with it; any other
      // annotation over it stays. Both are named.
      std::string marks;
      xqTLMarksOverDeleted(page, {{box, "a picture"}}, false, &marks);
      if (marks.empty()) {
        serverSetStatusOK(state);
      } else {
        serverAddWarning(state, 50, marks.c_str());
      }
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
      bool warned = false;
      if (serverPlaceImageFile(state, &placement, &warned) == 0) {
        if (!warned) serverSetStatusOK(state);
      } else {
        const char* why = yzvErrorMessage();
        job.failed.push_back(image.name + " on page " + std::to_string(index + 1) + " (" + (why ? why : "failed") + ")");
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
    std::string template_path;
    if (int32_t rc = resolveServerPath(state, tmpl->txt, PathUse::Read, &template_path)) return rc;
    YZVDoc* template_doc = openServerDocument(state, template_path);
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
  NoteUnmatchedImages(command, &job);
  ImagesStatus(state, job);
  return 0;
}

// ---- Fielded text ----

struct FieldJob {
  ServerState* state = nullptr;
  ezxml_t command = nullptr;  // the "Text" children giving the values
  ezxml_t listing = nullptr;  // generating: the generated command being filled
  ezxml_t result = nullptr;   // the command's result element
  std::string start = "[@$&%", end = "@$&%]";
  bool matchCase = true, wholeWord = false;
  int32_t reflow = 2, align = 0;
  std::string missingCharFormat;
  int32_t page = 0;
  xqReplaceInfo* info = nullptr;
  std::vector<ezxml_t> used;  // repeated values already taken
  std::unordered_map<std::string, size_t> turns;  // fields of each key filled so far
  XQGalley* galley = nullptr;  // the text box of the field being filled
  ezxml_t fieldResult = nullptr;
  std::vector<std::pair<XQGalley*, int>> deletions;  // paragraphs emptied by ".d" fields
  int32_t replacements = 0;
  int32_t repeats = 0;  // paragraphs copied by "Repeat"
  // Boxes that fit their text, held unfitted while their fields change and
  // fitted once the page is done; the result of the box's latest field
  // takes the report.
  struct Fit {
    XQGalley* galley;
    ezxml_t result;
  };
  std::vector<Fit> fits;
  // Boxes of the page whose overset a field's result already says: the
  // driver's own overset of the same box is not said again.
  std::vector<const XQGalley*> oversetSaid;
  // Fields whose box ran past its foot as they went in, told once the page
  // is done and only while it still does: the driver grows a box into the
  // room below it after the page's last match.
  std::vector<Fit> oversetThen;
  std::vector<xqRunFormat> runs;  // the looks of the current value's pieces
  // Letters of the values set in a fallback font, over all the command's
  // pages: each pair of fonts is said once, naming all its letters, not
  // once a page.
  std::vector<xqReplaceFellBack> fellBack;
  // The field being filled: its font, and the driver's fallback notes
  // before its match, which a rich value's faces set right.
  PDF::YzvFont* fieldFont = nullptr;
  std::vector<xqReplaceFellBack> fellBackBefore;
  Fit* FitOf(XQGalley* g) {
    for (Fit& f : fits) {
      if (f.galley == g) return &f;
    }
    return nullptr;
  }
};

// Each copy grows the text box, and every inserted character records the
// box for undo: a command may copy this many paragraphs (more would cost
// time and memory that grow with the square of the copies).
constexpr int32_t kMaxRepeats = 50;

std::string SelectionUtf8(XQTextSelection* range) {
  ichar* text = xqTLSelectGetText(range);
  char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
  std::string out = utf8 ? utf8 : "";
  std::free(text);
  std::free(utf8);
  return out;
}

std::u16string Wide(const std::string& utf8) {
  ichar* w = utf8toistrAlloc(utf8.c_str());
  std::u16string out = w ? std::u16string(w) : std::u16string();
  std::free(w);
  return out;
}

std::string Utf8(const std::u16string& wide) {
  char* utf8 = istrtoUTF8Alloc(wide.c_str());
  std::string out = utf8 ? utf8 : "";
  std::free(utf8);
  return out;
}

// The elements of the fielded command that are not values.
bool IsCommandElement(const std::string& name) {
  for (const char* own : {"Text", "Token", "Control", "MissingCharFormat", "MakeSinglePara", "StartPage", "EndPage",
                          "RestrictTo"}) {
    if (name == own) return true;
  }
  return false;
}

// What may follow a key's dot: nothing, "s", a letter, or "s" and a letter.
bool IsKeySuffix(const std::string& suffix) {
  size_t k = 0;
  if (k < suffix.size() && (suffix[k] == 's' || suffix[k] == 'S')) ++k;
  if (k < suffix.size() && std::isalpha(static_cast<unsigned char>(suffix[k]))) ++k;
  return k == suffix.size();
}

int ParagraphIndex(XQGalley* g, XQTextLine* line) {
  if (!g) return -1;
  XQTextLine* target = xqTLParaFirstLine(line);
  int n = 0;
  size_t guard = 0;
  for (XQTextLine* l = g->firstLine; l && guard++ < size_t(kXQMaxGalleyLines); ++n) {
    if (l == target) return n;
    XQTextLine* last = xqTLParaLastLine(l);
    XQTextLine* next = last ? last->next : nullptr;
    l = next && xqTLGalleyHasLine(g, next) ? next : nullptr;
  }
  return -1;
}

void DeleteParagraph(XQGalley* g, int index) {
  XQTextLine* l = g ? g->firstLine : nullptr;
  for (int n = 0; l && n < index; ++n) {
    XQTextLine* last = xqTLParaLastLine(l);
    XQTextLine* next = last ? last->next : nullptr;
    l = next && xqTLGalleyHasLine(g, next) ? next : nullptr;
  }
  XQTextLine* last = l ? xqTLParaLastLine(l) : nullptr;
  if (!l || !last || last->count <= 0) return;
  XQTextSelection* s = xqTLSelectionFromPositions(l, 0, last, last->count - 1);
  if (s && xqTLSelectDelete(s) == 0 && g->firstLine) xqTLReflow(g->firstLine);
  xqTLSelectFree(s);
  yzvErrorClear();
}

int32_t ReflowFromName(const char* name, int32_t fallback) {
  if (!name) return fallback;
  if (!yzvStrICmp(name, "Text")) return 0;
  if (!yzvStrICmp(name, "Line")) return 1;
  if (!yzvStrICmp(name, "Para")) return 2;
  return fallback;
}

// The value element of a key: a "Text" child with that "Token" (case
// ignored), else a child named after the key; one that repeats is taken
// once. Several plain values of one key go to its fields in turn, as the
// generated list gives each field of the key its own; the last one fills
// any fields past them.
ezxml_t FindValue(FieldJob& job, const std::string& key) {
  auto taken = [&](ezxml_t e) { return std::find(job.used.begin(), job.used.end(), e) != job.used.end(); };
  std::vector<ezxml_t> plain;
  for (ezxml_t e = ezxml_child(job.command, "Text"); e; e = e->next) {
    const char* token = ezxml_attr(e, "Token");
    if (!token || yzvStrICmp(token, key.c_str()) || taken(e)) continue;
    if (ezxml_attr(e, "Repeat") || ezxml_attr(e, "Repeatable")) {
      if (plain.empty()) return e;
      continue;
    }
    plain.push_back(e);
  }
  if (!plain.empty()) {
    std::u16string folded = Wide(key);
    for (ichar& c : folded) c = yzvToLower(c);
    const size_t turn = job.turns[Utf8(folded)]++;
    return plain[std::min(turn, plain.size() - 1)];
  }
  // The command's own elements are no values named after a key: a field
  // named "Text" took another field's value, one named "Token" the tokens'.
  if (key.empty() || IsCommandElement(key)) return nullptr;
  for (ezxml_t e = ezxml_child(job.command, key.c_str()); e; e = e->next) {
    if (!taken(e)) return e;
  }
  return nullptr;
}

// A name or text entry of the field; empty when absent.
std::string FieldText(SDF::Obj* field, const char* key) {
  SDF::Obj* v = field && xqObjIsKind(field, 1) ? xqDictFind(field, key) : nullptr;
  if (!v) return {};
  if (xqObjIsKind(v, 2)) return xqObjGetName(v);
  if (xqObjIsKind(v, 3)) return xqObjGetText(v);
  return {};
}

// The paragraph holding the line whole, its end included; null when empty.
XQTextCopy* CopyParagraphOf(XQTextLine* line) {
  XQTextLine* first = line ? xqTLParaFirstLine(line) : nullptr;
  XQTextLine* last = line ? xqTLParaLastLine(line) : nullptr;
  if (!first || !last || last->count <= 0) return nullptr;
  XQTextSelection* para = xqTLSelectionFromPositions(first, 0, last, last->count - 1);
  XQTextCopy* copy = para ? xqTLCopy(para) : nullptr;
  xqTLSelectFree(para);
  return copy;
}

// "Repeat": the field's paragraph copied, with its fields, right after the
// paragraph ("Next") or at the end of the text box ("End"), so that the
// copy's fields take the following values of the same keys.
void RepeatParagraph(XQTextSelection* range, XQGalley* g, bool at_end) {
  XQTextLine* last = xqTLParaLastLine(range->line);
  XQTextCopy* copy = CopyParagraphOf(range->line);
  XQTextLine* target = at_end && g ? xqTLGalleyLastLine(g) : last;
  if (copy && target) xqTLInsertChars(target, target->count, copy);
  std::free(copy);
  yzvErrorClear();
}

// ---- Repeatable groups ----

bool FieldRepeatable(SDF::Obj* field) {
  SDF::Obj* r = field && xqObjIsKind(field, 1) ? xqDictFind(field, "Repeatable") : nullptr;
  return r && xqObjIsKind(r, 4) && xqObjGetBool(r);
}

// A paragraph of a text box holding repeatable fields, with their names
// in text order.
struct RepeatPara {
  int index = 0;
  std::vector<std::string> names;
};

std::vector<RepeatPara> RepeatableParagraphs(XQGalley* g) {
  std::vector<RepeatPara> out;
  XQTextLine* l = g ? g->firstLine : nullptr;
  size_t guard = 0;
  for (int n = 0; l && guard < size_t(kXQMaxGalleyLines); ++n) {
    XQTextLine* last = xqTLParaLastLine(l);
    RepeatPara para;
    para.index = n;
    int32_t previous = -1;
    for (XQTextLine* p = l; p && guard++ < size_t(kXQMaxGalleyLines); p = p->next) {
      for (int i = 0; i < p->count; ++i) {
        const int32_t fid = xqTLCharFieldId(p->chars[i]);
        if (fid >= 0 && fid != previous) {
          SDF::Obj* field = xqTLFieldOfChar(p->page, p->chars[i]);
          if (FieldRepeatable(field)) para.names.push_back(FieldText(field, "CalloutName"));
        }
        previous = fid;
      }
      if (p == last) break;
    }
    if (!para.names.empty()) out.push_back(std::move(para));
    XQTextLine* next = last ? last->next : nullptr;
    l = next && xqTLGalleyHasLine(g, next) ? next : nullptr;
  }
  return out;
}

XQTextLine* ParagraphStart(XQGalley* g, int index) {
  XQTextLine* l = g ? g->firstLine : nullptr;
  for (int n = 0; l && n < index; ++n) {
    XQTextLine* last = xqTLParaLastLine(l);
    XQTextLine* next = last ? last->next : nullptr;
    l = next && xqTLGalleyHasLine(g, next) ? next : nullptr;
  }
  return l;
}

XQTextCopy* CopyParagraph(XQGalley* g, int index) { return CopyParagraphOf(ParagraphStart(g, index)); }

// The box's characters in text order, counted over its lines: positions
// that hold across an insertion, which may spread over several lines.
int32_t GalleyCharCount(XQGalley* g) {
  int32_t n = 0;
  XQTextLine* l = g ? g->firstLine : nullptr;
  for (int k = 0, lines = g ? xqTLGalleyLineCount(g) : 0; l && k < lines; ++k, l = l->next) n += l->count;
  return n;
}

int32_t CharOffset(XQGalley* g, XQTextLine* line, int index) {
  int32_t n = 0;
  XQTextLine* l = g->firstLine;
  for (int k = 0, lines = xqTLGalleyLineCount(g); l && k < lines && l != line; ++k, l = l->next) n += l->count;
  return n + index;
}

XQTextLine* LineAtOffset(XQGalley* g, int32_t offset, int* index) {
  XQTextLine* l = g->firstLine;
  for (int k = 0, lines = xqTLGalleyLineCount(g); l && k < lines; ++k, l = l->next) {
    if (offset < l->count) {
      *index = offset;
      return l;
    }
    offset -= l->count;
  }
  return nullptr;
}

// The `count` characters from `offset` on taken out of the box.
void DeleteChars(XQGalley* g, int32_t offset, int32_t count) {
  if (count <= 0) return;
  int i0 = 0, i1 = 0;
  XQTextLine* l0 = LineAtOffset(g, offset, &i0);
  XQTextLine* l1 = LineAtOffset(g, offset + count - 1, &i1);
  XQTextSelection* s = l0 && l1 ? xqTLSelectionFromPositions(l0, i0, l1, i1) : nullptr;
  if (s) xqTLSelectDelete(s);
  xqTLSelectFree(s);
  yzvErrorClear();
}

// The first field named `key` on the pages of the range, with its page
// held (the caller releases it); null when none has that name.
XQTextSelection* FindNamedField(ServerState* state, const char* key, const PageRange& range, YZVPage** held) {
  const int32_t last = std::min(range.last, yzvDocPageCount(state->doc) - 1);
  for (int32_t p = std::max(range.first, 0); p <= last; ++p) {
    YZVPage* page = yzvDocGetPage(state->doc, p);
    if (!page) continue;
    if (XQTextSelection* s = yzvFindFieldByCalloutName(key, state->doc, p, nullptr, 0, p)) {
      *held = page;
      return s;
    }
    yzvPageRelease(page);
  }
  yzvErrorClear();
  return nullptr;
}

// One group of repeatable values, from kids[k] on: the paragraphs of the
// first field's text box that hold repeatable fields are copied once per
// set of values, in the values' order, and the copies take the place of
// the paragraphs. Answers the first value past the group.
size_t RepeatGroup(FieldJob& job, const std::vector<ezxml_t>& kids, size_t k, const PageRange& range,
                   const std::vector<std::string>& names) {
  // Only a value naming a repeatable field starts a group, and each group
  // copies at least once: past the cap no further group can copy.
  if (job.repeats > kMaxRepeats) return kids.size();
  const char* token = ezxml_attr(kids[k], "Token");
  if (std::find(names.begin(), names.end(), token) == names.end()) return k + 1;
  YZVPage* held = nullptr;
  XQTextSelection* found = FindNamedField(job.state, ezxml_attr(kids[k], "Token"), range, &held);
  if (!found) return k + 1;
  XQGalley* g = xqTLGalleyOfLine(found->line);
  xqTLSelectFree(found);
  const std::vector<RepeatPara> paras = RepeatableParagraphs(g);
  // Each value fills a field of the latest copy not yet filled; one whose
  // field is filled already starts a copy of the first paragraph holding
  // it; one no paragraph holds ends the group.
  std::vector<size_t> schedule;
  std::vector<std::string> unfilled;
  size_t j = k;
  for (; j < kids.size(); ++j) {
    const std::string key = ezxml_attr(kids[j], "Token");
    auto same = [&](const std::string& n) { return !yzvStrICmp(n.c_str(), key.c_str()); };
    if (auto it = std::find_if(unfilled.begin(), unfilled.end(), same); it != unfilled.end()) {
      unfilled.erase(it);
      continue;
    }
    size_t p = 0;
    while (p < paras.size() && std::none_of(paras[p].names.begin(), paras[p].names.end(), same)) ++p;
    if (p == paras.size()) break;
    if (++job.repeats > kMaxRepeats) {
      if (job.repeats == kMaxRepeats + 1) serverAddWarning(job.state, 19, "Too many repeated paragraphs");
      continue;
    }
    schedule.push_back(p);
    unfilled = paras[p].names;
    unfilled.erase(std::find_if(unfilled.begin(), unfilled.end(), same));
  }
  if (j == k) j = k + 1;
  if (!schedule.empty()) {
    std::vector<XQTextCopy*> copies;
    for (const RepeatPara& para : paras) copies.push_back(CopyParagraph(g, para.index));
    XQTextLine* first = ParagraphStart(g, paras.back().index);
    XQTextLine* last = first ? xqTLParaLastLine(first) : nullptr;
    // Where the insertion starts and the box's length before it, so that a
    // failed one can be taken back whole.
    const int32_t length = GalleyCharCount(g);
    const int32_t from = last ? CharOffset(g, last, last->count) : 0;
    if (last && !xqTLEndsPara(last)) {
      // The box's last paragraph: its copies need an end of their own.
      xqTLInsertChar(last, last->count, kXQCharParaEnd, nullptr, 0, nullptr, nullptr);
      for (size_t c = 0; c < copies.size(); ++c) {
        std::free(copies[c]);
        copies[c] = CopyParagraph(g, paras[c].index);
      }
    }
    // Inserted last to first at one place, the copies stand in order.
    const int at = last ? last->count : 0;
    bool pasted = last != nullptr;
    for (auto it = schedule.rbegin(); pasted && it != schedule.rend(); ++it) {
      pasted = copies[*it] && xqTLInsertChars(last, at, copies[*it]) == 0;
    }
    for (XQTextCopy* c : copies) std::free(c);
    // A copy that failed part way leaves the box as it began: the copies
    // made so far go again, and the originals stay for their values.
    if (!pasted) DeleteChars(g, from, GalleyCharCount(g) - length);
    if (g->firstLine) xqTLReflow(g->firstLine);
    // The originals go only once every copy stands.
    if (pasted) {
      for (auto it = paras.rbegin(); it != paras.rend(); ++it) DeleteParagraph(g, it->index);
    } else {
      serverAddWarning(job.state, 15, "Repeated paragraphs could not be inserted");
    }
  }
  yzvPageRelease(held);
  yzvErrorClear();
  return j;
}

// The paragraph's "RParaID", made and stored on first use; empty for a
// paragraph without a dictionary.
std::string ParagraphId(XQTextLine* line) {
  SDF::Obj* para = line ? xqTLParaDict(line) : nullptr;
  if (!para || !xqObjIsKind(para, 1)) return {};
  SDF::Obj* id = xqDictFind(para, "RParaID");
  if (id && xqObjIsKind(id, 3)) return xqObjGetText(id);
  char made[21] = {};
  yzvRandomId(made, sizeof made);
  xqDictPutString(para, "RParaID", made);
  return made;
}

int32_t RepeatFields(FieldJob& job, const PageRange& range) {
  std::vector<ezxml_t> kids;
  for (ezxml_t e = ezxml_child(job.command, "Text"); e; e = e->next) {
    const char* repeatable = ezxml_attr(e, "Repeatable");
    if (!repeatable || yzvStrICmp(repeatable, "true")) continue;
    const char* token = ezxml_attr(e, "Token");
    if (!token || !*token) {
      YZV_REPORT(12, "Repeatable field missing Token");
      return 12;
    }
    kids.push_back(e);
  }
  if (kids.empty()) return 0;
  // The names of the repeatable fields of the range, found once.
  std::vector<std::string> names;
  const int32_t last = std::min(range.last, yzvDocPageCount(job.state->doc) - 1);
  for (int32_t p = std::max(range.first, 0); p <= last; ++p) {
    YZVPage* page = yzvDocGetPage(job.state->doc, p);
    if (!page) continue;
    XQTextLine* line = nullptr;
    int index = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      std::string callout;
      XQTextSelection* f = yzvFindNextField(job.state->doc, p, line, index, p, &callout);
      if (!f) break;
      if (FieldRepeatable(xqTLFieldOfSelection(f)) &&
          std::find(names.begin(), names.end(), callout) == names.end()) {
        names.push_back(callout);
      }
      XQTextLine* l0 = nullptr;
      int i0 = 0;
      const bool ends = xqTLFindObject(f->line, f->first, &l0, &i0) && xqTLFindObject(l0, f->last, &line, &index);
      xqTLSelectFree(f);
      if (!ends) break;
    }
    yzvPageRelease(page);
  }
  yzvErrorClear();
  if (names.empty()) return 0;
  for (size_t k = 0; k < kids.size();) k = RepeatGroup(job, kids, k, range, names);
  return 0;
}

// The replacement of one found field: the key from the field's
// "CalloutName" or from the text between the tokens, its value from the
// command. In generating mode the field is listed and left as it stands.
int FieldValue(XQTextSelection* range, const char* callout, void* user, int*) {
  FieldJob& job = *static_cast<FieldJob*>(user);
  ServerState* state = job.state;
  xqReplaceInfo* info = job.info;
  const std::string found = SelectionUtf8(range);
  const bool tagged = callout != nullptr;
  std::string key;
  if (tagged) {
    key = callout;
  } else {
    // Spaces go by character: the bytes of a letter written in UTF-8
    // (the "fi" ligature, "\u00df", Cyrillic) include values that count as
    // spaces on their own, and dropping them broke the key.
    std::u16string bare;
    for (char16_t c : Wide(found)) {
      if (!yzvIsSpaceChar(c)) bare += c;
    }
    key = Utf8(bare);
    if (key.size() < job.start.size() + job.end.size()) return 31;
    key = key.substr(job.start.size(), key.size() - job.start.size() - job.end.size());
  }
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  const bool ends = xqSelectionCharEnds(range, &l0, &i0, &l1, &i1);
  bool single = ends && l0 == l1;
  bool delete_empty = false;
  int32_t suffix_align = 0;
  // A suffix is at most "s" and one letter: a key such as "e.g. ..." or
  // "18.7 percent" holds a dot of its own, and cut there, unlike fields
  // shared one key and all took the first one's value.
  if (const size_t dot = key.find('.'); dot != std::string::npos && IsKeySuffix(key.substr(dot + 1))) {
    const std::string suffix = key.substr(dot + 1);
    key.resize(dot);
    size_t k = 0;
    if (k < suffix.size() && (suffix[k] == 's' || suffix[k] == 'S')) {
      single = true;
      ++k;
    }
    if (k < suffix.size()) {
      if (suffix[k] == 'd' || suffix[k] == 'D') {
        delete_empty = true;
      } else {
        suffix_align = std::toupper(static_cast<unsigned char>(suffix[k]));
      }
    }
  }
  SDF::Obj* field = tagged && range->line ? xqTLFieldOfChar(range->line->page, range->first) : nullptr;
  int32_t reflow = -1;
  int32_t case_map = 0;
  if (field) {
    if (const std::string mode = FieldText(field, "ReflowMode"); !mode.empty()) reflow = ReflowFromName(mode.c_str(), 2);
    if (const std::string a = FieldText(field, "Align"); !a.empty()) suffix_align = alignFromName(a.c_str(), 'L');
    if (SDF::Obj* c = xqDictFind(field, "Control"); c && xqObjIsKind(c, 4)) delete_empty = xqObjGetBool(c);
    if (const std::string e = FieldText(field, "EditType"); !e.empty()) single = !yzvStrICmp(e.c_str(), "Single");
    if (const std::string c = FieldText(field, "Case"); !c.empty()) {
      case_map = !yzvStrICmp(c.c_str(), "Upper") ? 1 : !yzvStrICmp(c.c_str(), "Lower") ? 2 : 0;
    }
  }
  job.galley = xqTLGalleyOfLine(range->line);
  // The font the driver sets the new text in when it shows it: the one at
  // the match's end.
  job.fieldFont = ends && l1->chars[i1] ? l1->chars[i1]->font : nullptr;
  job.fellBackBefore = info->fellBack;
  info->hasReplacement = false;
  info->replacement.clear();
  info->align = 0;
  if (job.listing) {
    ezxml_t e = nullptr;
    // The listing's own elements are no values named after a key: fields
    // named "Text" or "Token" were left out of it, and the list fed back
    // emptied them.
    if (IsCommandElement(key) || !ezxml_child(job.listing, key.c_str())) {
      // A token field is one line when its suffix says so or its box holds
      // one line; a tagged field as its edit type (or its extent) says.
      bool one_line = single;
      if (!tagged) one_line = single || suffix_align || !job.galley || xqTLGalleyLineCount(job.galley) <= 1;
      xmlAddTextChild(state, job.listing, "Text", found, &e);
      xmlSetStringAttr(state, e, "Token", key);
      if (job.galley) xmlSetIntAttr(state, e, "galleyId", job.galley->id);
      if (FieldRepeatable(field)) {
        xmlSetStringAttr(state, e, "Repeatable", "true");
        xmlSetStringAttr(state, e, "ParaId", ParagraphId(range->line));
      }
      xmlSetStringAttr(state, e, "type", one_line ? "single" : "multi");
    }
    return 0;
  }
  ezxml_t value = FindValue(job, key);
  job.runs.clear();
  if (reflow < 0) {
    if (suffix_align) {
      reflow = 0;
    } else {
      reflow = ReflowFromName(value ? ezxml_attr(value, "Reflow") : nullptr, job.reflow);
    }
  }
  int32_t align = suffix_align ? suffix_align : job.align;
  if (value && ezxml_attr(value, "Align")) align = alignFromName(ezxml_attr(value, "Align"), char(align ? align : 'L'));
  info->reflowMode = reflow;
  info->align = align;
  ezxml_t entry = nullptr;
  xmlAddTextChild(state, job.result, "Text", "", &entry);
  xmlSetStringAttr(state, entry, "Token", key);
  job.fieldResult = entry;
  state->currentResult = entry;
  if (!job.FitOf(job.galley) && xqAutoFitHold(job.galley)) job.fits.push_back({job.galley, entry});
  std::u16string text;
  if (value) {
    std::vector<std::string> warnings;
    job.runs.clear();
    text = Wide(xqFragmentToText(value, &job.runs, &warnings));
    // The engine's characters are UTF-16 units: a piece after a character
    // outside the basic plane starts one unit later than its count.
    xqFragmentRunsToUnits(text, &job.runs);
    for (const std::string& w : warnings) serverAddWarning(state, 20, w.c_str());
    if (const char* repeat = ezxml_attr(value, "Repeat")) {
      if (!yzvStrICmp(repeat, "Next") || !yzvStrICmp(repeat, "End")) {
        if (++job.repeats <= kMaxRepeats) {
          RepeatParagraph(range, job.galley, !yzvStrICmp(repeat, "End"));
        } else if (job.repeats == kMaxRepeats + 1) {
          serverAddWarning(state, 19, "Too many repeated paragraphs");
        }
      }
    }
    if (ezxml_attr(value, "Repeat") || ezxml_attr(value, "Repeatable")) job.used.push_back(value);
  } else {
    const std::string shown = key.substr(0, 64);
    char message[160];
    std::snprintf(message, sizeof message, "Key %s on page %d not defined in xml", shown.c_str(), job.page + 1);
    for (char* p = message; *p; ++p) {
      if (*p == '%') *p = '@';
    }
    serverLog(state, "%s", message);
    serverAddWarning(state, 3, message);
    if (tagged) return 0;
  }
  if (case_map == 1) {
    for (ichar& c : text) c = yzvToUpper(c);
  } else if (case_map == 2) {
    for (ichar& c : text) c = yzvToLower(c);
  }
  if (text.empty() && delete_empty) {
    const int n = ParagraphIndex(job.galley, range->line);
    if (n >= 0) job.deletions.emplace_back(job.galley, n);
  }
  info->replacement = text;
  info->hasReplacement = true;
  return 0;
}

// The faces and rises a rich value's pieces want of their characters,
// gathered over all the pieces and set in one step each: a step per piece
// laid out or boxed the whole line again, the square of a long value.
struct CharWants {
  struct Want {
    PDF::YzvFont* font = nullptr;
    bool raise = false;
    float rise = 0;
    bool family = false;  // the font is of a family the value named
  };
  std::unordered_map<const XQTextVisual*, Want> wants;
  bool anyFace = false;
  bool anyRise = false;
};

// Spaces and control characters keep their font and rise, as the
// selection's attribute changes leave them.
bool TakesAttributes(const XQTextVisual* c) { return xqTLIsPrintingChar(c); }

bool ValidRun(const xqRunFormat& run, size_t count) {
  return run.start >= 0 && run.end >= run.start && size_t(run.end) < count;
}

// The selection over a piece's characters of the new text; null, with 32
// reported, when it cannot be made.
XQTextSelection* PieceSelection(XQGalley* g, const std::vector<XQTextVisual*>& chars, const xqRunFormat& run) {
  XQTextSelection* s = xqTLCreateSelection(g->firstLine, &chars[size_t(run.start)]->header, &chars[size_t(run.end)]->header);
  if (!s) YZV_REPORT(32, "Applying format to tokenised replace failed");
  return s;
}

// One piece's family, weight and rise over its characters of the new text,
// into wants, after those of the pieces before it. 0 or the error code.
int CollectFaceAndRise(FieldJob& job, XQGalley* g, const std::vector<XQTextVisual*>& chars, const xqRunFormat& run,
                       CharWants* wants) {
  if (!ValidRun(run, chars.size()) || !g || !g->firstLine) return 0;
  XQTextSelection* s = PieceSelection(g, chars, run);
  if (!s) return 32;
  XQDoc* doc = serverEngineDocument(job.state);
  int rc = 0;
  // The document's substitutions come first: "(ignore)" keeps the family
  // and takes only a font the document has; another name replaces it, and
  // the substitute's face stands as it is (no weight switch).
  std::string family = run.family;
  bool keep_fonts = false;
  bool substituted = false;
  if (!family.empty()) {
    const std::string mapped = xqReplaceDictLookup(doc, family.c_str(), nullptr);
    if (mapped == "(ignore)") {
      keep_fonts = true;
    } else if (!mapped.empty()) {
      family = mapped;
    }
    substituted = !mapped.empty();
  }
  auto font_of = [&](const XQTextVisual* c) {
    auto it = wants->wants.find(c);
    return it != wants->wants.end() && it->second.font ? it->second.font : c->font;
  };
  if (!family.empty()) {
    PDF::YzvFont* font = xqFontListFindFont(doc, family.c_str());
    if (!font && !keep_fonts) font = xqFontLoad(doc, family.c_str(), 0);
    if (font && !xqFontIsEditControl(font)) {
      if (!xqTLSelectFontShowsAll(s, font)) {
        YZV_REPORT(19, "Char not available in font");
        rc = 19;
      } else {
        for (int k = run.start; k <= run.end; ++k) {
          if (!TakesAttributes(chars[size_t(k)])) continue;
          CharWants::Want& w = wants->wants[chars[size_t(k)]];
          w.font = font;
          w.family = true;
        }
        wants->anyFace = true;
      }
    }
  }
  const int style = substituted ? 0 : (run.bold ? 1 : 0) | (run.italic ? 2 : 0);
  ichar* piece_text = !rc && style ? xqTLSelectGetText(s) : nullptr;
  const std::u16string piece = piece_text ? std::u16string(piece_text) : std::u16string();
  std::free(piece_text);
  // A run holds few fonts: each is looked up once, not once per character.
  std::vector<std::pair<PDF::YzvFont*, PDF::YzvFont*>> faces;
  for (int k = run.start; !rc && style && k <= run.end; ++k) {
    XQTextVisual* c = chars[size_t(k)];
    PDF::YzvFont* font = xqTLIsControlChar(c) ? nullptr : font_of(c);
    if (!font) continue;
    auto known = std::find_if(faces.begin(), faces.end(), [&](const auto& f) { return f.first == font; });
    if (known == faces.end()) known = faces.insert(faces.end(), {font, xqFontStyledFace(doc, font, style, piece)});
    if (!known->second) {
      YZV_REPORT(15, "Font weight: %s for '%s'", style == 3 ? "Bold Italic" : style == 1 ? "Bold" : "Italic",
                 SelectionUtf8(s).c_str());
      rc = 15;
      break;
    }
    if (TakesAttributes(c)) {
      wants->wants[c].font = known->second;
      wants->anyFace = true;
    }
  }
  if (!rc && !(run.pending & kRunRise)) {
    if (!std::isfinite(run.rise) || std::fabs(run.rise) > 1000) {
      YZV_REPORT(24, "The rise of a formatted run is not a number between -1000 and 1000");
      rc = 24;
    } else {
      for (int k = run.start; k <= run.end; ++k) {
        if (!TakesAttributes(chars[size_t(k)])) continue;
        CharWants::Want& w = wants->wants[chars[size_t(k)]];
        w.raise = true;
        w.rise = run.rise;
      }
      wants->anyRise = true;
    }
  }
  xqTLSelectFree(s);
  return rc;
}

// The gathered faces, then the rises, over the whole new text.
int ApplyFacesAndRises(XQGalley* g, const std::vector<XQTextVisual*>& chars, CharWants* wants) {
  if ((!wants->anyFace && !wants->anyRise) || chars.empty() || !g || !g->firstLine) return 0;
  XQTextSelection* s = xqTLCreateSelection(g->firstLine, &chars.front()->header, &chars.back()->header);
  if (!s) {
    YZV_REPORT(32, "Applying format to tokenised replace failed");
    return 32;
  }
  int rc = 0;
  if (wants->anyFace) {
    // Each font a piece names is set anew even on characters already in
    // it, as a piece's own font change encoded them.
    rc = xqTLSelectSetFontEach(
        s,
        [](const XQTextVisual* c, void* p) -> PDF::YzvFont* {
          const auto& m = static_cast<CharWants*>(p)->wants;
          auto it = m.find(c);
          return it == m.end() ? nullptr : it->second.font;
        },
        wants, true);
  }
  if (!rc && wants->anyRise) {
    rc = xqTLSelectSetRiseEach(
        s,
        [](const XQTextVisual* c, void* p, float* rise) {
          const auto& m = static_cast<CharWants*>(p)->wants;
          auto it = m.find(c);
          if (it == m.end() || !it->second.raise) return false;
          *rise = it->second.rise;
          return true;
        },
        wants);
  }
  xqTLSelectFree(s);
  return rc;
}

// One piece of a rich value over its characters of the new text: colour,
// scale, underline, size and alignment (its family, weight and rise are
// gathered for all pieces). 0 or the error code.
int FormatRun(FieldJob& job, XQGalley* g, const std::vector<XQTextVisual*>& chars, const xqRunFormat& run,
              float base) {
  if (!ValidRun(run, chars.size()) || !g || !g->firstLine) return 0;
  XQTextSelection* s = PieceSelection(g, chars, run);
  if (!s) return 32;
  XQDoc* doc = serverEngineDocument(job.state);
  int rc = 0;
  if (!rc && run.colourGiven && run.colourIndex >= 0) {
    // An index names a colour of the document's colour table.
    XQColour colour{};
    if (xqSwatchGet(&colour, doc, run.colourIndex)) {
      rc = xqTLSelectSetColour(s, &colour, 0);
    } else {
      serverAddWarning(job.state, 20, ("No colour " + std::to_string(run.colourIndex) + " in the document").c_str());
    }
  } else if (!rc && run.colourGiven) {
    XQColour colour{};
    colour.type = 2;
    colour.count = 3;
    colour.c[0] = float((run.colour >> 16) & 0xFF) / 255.0f;
    colour.c[1] = float((run.colour >> 8) & 0xFF) / 255.0f;
    colour.c[2] = float(run.colour & 0xFF) / 255.0f;
    rc = xqTLSelectSetColour(s, &colour, 0);
  }
  if (!rc && run.scale > 0) rc = xqTLSelectSetHScale(s, run.scale);
  if (!rc && run.underline) rc = xqTLSelectSetDecoration(s, 0, 1);
  if (!rc && run.relativeSize > 0 && base > 0) {
    rc = setSelectionFontSize(s, float(int(run.relativeSize * base + 0.5f)), job.state->doc);
  }
  if (!rc && run.size > 0) rc = setSelectionFontSize(s, run.size, job.state->doc);
  if (!rc && run.align) {
    // The alignment is the paragraphs': each the run touches takes it and
    // is laid out again.
    XQTextLine *l = nullptr, *end = nullptr;
    int i = 0, j = 0;
    if (xqTLFindObject(g->firstLine, chars[size_t(run.start)], &l, &i) &&
        xqTLFindObject(l, chars[size_t(run.end)], &end, &j)) {
      for (size_t guard = 0; l && guard < size_t(kXQMaxGalleyLines); l = l->next, ++guard) {
        if (xqTLSetTextAlign(l, char(run.align)) == 0) {
          // Laid out anew even with its characters unchanged.
          xqTLMarkForReflow(l);
          l->edited = 1;
        }
        if (l == end) break;
      }
    }
  }
  xqTLSelectFree(s);
  return rc;
}

// The "p" or "li" element a piece stands in, or null: a piece inside a
// "span" of a paragraph belongs to that paragraph too.
ezxml_t ParagraphOf(const xqRunFormat& run) {
  int depth = 0;
  for (ezxml_t e = run.element; e && e->name && depth < 256; e = e->parent, ++depth) {
    if (!yzvStrICmp(e->name, "Text")) break;  // the value itself
    if (!yzvStrICmp(e->name, "p") || !yzvStrICmp(e->name, "li")) return e;
  }
  return nullptr;
}

// A new paragraph of a rich value starts at its first character: a
// paragraph break goes in before it, or the line break before a list item
// becomes one. Nothing when a paragraph already starts there.
int BreakBefore(XQGalley* g, XQTextVisual* first, bool item) {
  XQTextLine* l = nullptr;
  int i = 0;
  if (!xqTLFindObject(g->firstLine, first, &l, &i)) return 0;
  XQTextLine* pl = l;
  int pi = i;
  if (!xqTLPrevPos(&pl, &pi)) return 0;  // the box's first character
  const uint32_t before = xqTLCharCode(pl->chars[pi]);
  if (before == kXQCharParaEnd) return 0;
  if (item && before == kXQCharLineBreak && xqTLIsControlChar(pl->chars[pi])) {
    if (int rc = xqTLInsertChar(pl, pi, kXQCharParaEnd, nullptr, 0, nullptr, nullptr)) return rc;
    if (int rc = xqTLDeleteChar(pl, pi + 1)) return rc;
  } else if (int rc = xqTLInsertChar(l, i, kXQCharParaEnd, nullptr, 0, nullptr, nullptr)) {
    return rc;
  }
  return xqTLReflow(g->firstLine);
}

// The indent of a list level's label from the box's left edge, and the
// deepest level given one of its own.
constexpr float kListIndent = 18.0f;
constexpr int kMaxListIndentLevel = 9;

// The label of a list item at the level (1 the outermost): a bullet of the
// level, or for a numbered list the item's number in the level's template.
std::u16string ListLabel(bool numbered, int level, int32_t number) {
  if (!numbered) return std::u16string(1, char16_t(xqTLListDefaultBullet(level - 1)));
  const ichar* form = xqTLListDefaultTemplate(level);
  // A letter template takes the letter's own code, counting from "a".
  for (const ichar* at = form; at && *at; ++at) {
    if (*at == u'a' || *at == u'A') number = u'a' + (number - 1) % 26;
  }
  ichar* text = xqTLListFormatNumber(form, &number, 1);
  std::u16string label = text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : std::u16string();
  std::free(text);
  return label;
}

// A face of the font's family that shows the label: the font itself, else
// one made for the label's characters; null when none does.
PDF::YzvFont* LabelFont(XQDoc* doc, PDF::YzvFont* font, const std::u16string& label) {
  if (!font || xqFontShowsText(font, label)) return font;
  char name[100] = {};
  xqFontGetName(font, name, 99);
  const std::string family = yzvStripSubsetPrefix(name);
  PDF::YzvFont* face = xqFontForCharacters(doc, family.c_str(), reinterpret_cast<const ichar*>(label.c_str()), nullptr, -1);
  return face && xqFontShowsText(face, label) ? face : nullptr;
}

// A rich value's list items. The engine keeps no list paragraphs, so an
// item (a "li" in a list, or a "p" with a list level, deeper than the
// fragment's level 1) that begins a paragraph takes its label as text, the
// label in the paragraph's own look followed by a space, and the
// paragraph's lines stand at the level's indent. Numbers count the items
// of one list at one level, and a shallower item starts the deeper counts
// again. 0 or the error code.
int LabelListItems(FieldJob& job, XQGalley* g, const std::vector<XQTextVisual*>& chars,
                   const std::vector<xqRunFormat>& runs) {
  if (!g || !g->firstLine) return 0;
  XQDoc* doc = serverEngineDocument(job.state);
  // Each item once, at its first piece, with the level any piece gives.
  struct Item {
    ezxml_t element;
    int32_t start;
    int32_t level;  // the fragment's: 2 for an item of an outermost list
    bool numbered;
  };
  std::vector<Item> items;
  for (const xqRunFormat& run : runs) {
    if (!ValidRun(run, chars.size())) continue;
    ezxml_t own = ParagraphOf(run);
    if (!own) continue;
    Item* item = items.empty() || items.back().element != own ? nullptr : &items.back();
    if (!item) {
      items.push_back({own, run.start, 0, false});
      item = &items.back();
    }
    if (run.listLevel > 1 && item->level == 0) {
      item->level = run.listLevel;
      item->numbered = !run.listType.empty() && (run.listType[0] == 'O' || run.listType[0] == 'o');
    }
  }
  std::vector<int32_t> counts;         // by level, of the list in progress there
  std::vector<ezxml_t> lists;          // the list element each count belongs to
  for (const Item& item : items) {
    if (item.level <= 1) continue;
    const int level = item.level - 1;  // 1 for the outermost list
    XQTextLine* l = nullptr;
    int i = 0;
    if (!xqTLFindObject(g->firstLine, chars[size_t(item.start)], &l, &i)) continue;
    XQTextLine* pl = l;
    int pi = i;
    // Only an item that begins a paragraph: one inside the field's running
    // text would show its label mid-line.
    if (xqTLPrevPos(&pl, &pi) && xqTLCharCode(pl->chars[pi]) != kXQCharParaEnd) continue;
    const size_t depth = size_t(std::min(level, 64));
    if (counts.size() < depth) {
      counts.resize(depth, 0);
      lists.resize(depth, nullptr);
    }
    ezxml_t list = yzvStrICmp(item.element->name, "li") ? nullptr : item.element->parent;
    if (lists[depth - 1] != list) counts[depth - 1] = 0;
    lists[depth - 1] = list;
    const int32_t number = ++counts[depth - 1];
    counts.resize(depth);
    lists.resize(depth);
    XQTextVisual* model = chars[size_t(item.start)];
    std::u16string label = ListLabel(item.numbered, level, number);
    PDF::YzvFont* font = LabelFont(doc, model->font, label);
    if (!font && !item.numbered) {
      // A face with no bullet at all still shows a dash.
      label.assign(1, u'-');
      font = LabelFont(doc, model->font, label);
    }
    if (!font || label.empty()) {
      serverAddWarning(job.state, 20, "No font shows the list label");
      continue;
    }
    label += u' ';
    int inserted = 0;
    if (int rc = xqTLInsertString(l, i, reinterpret_cast<const ichar*>(label.c_str()), int(label.size()), font, 0, nullptr,
                                  nullptr, &inserted)) {
      return rc;
    }
    // The item's lines, from the one its label begins, at the level's
    // indent from the box's left edge.
    XQTextLine* start = l;
    const float left = xqPageRectToDisplay(start->page, g->group.header.bbox).left +
                       kListIndent * float(std::min(level, kMaxListIndentLevel));
    XQTextLine* end = xqTLParaLastLine(start);
    // The paragraph keeps its level, for the export's list markup.
    xqTLParaSetNumber(start, "ListLevel", float(level));
    yzvErrorClear();
    for (size_t guard = 0; start && guard < size_t(kXQMaxGalleyLines); start = start->next, ++guard) {
      start->startX = left;
      start->edited = 1;
      xqTLMarkForReflow(start);
      if (start == end) break;
    }
  }
  return 0;
}

// A link annotation a rich value put on a page: undoing the edit takes it
// off the page's annotations, redoing puts it back where it was.
class AddedLink : public XQUndoAction {
public:
  AddedLink(XQPage* page, SDF::Obj* annot) : m_page(page), m_annot(annot) {}
  void Undo() override {
    try {
      Take();
    } catch (const Common::Exception&) {
      // A damaged annotation array: the link stays, the text goes back.
    }
  }
  void Redo() override {
    try {
      Put();
    } catch (const Common::Exception&) {
    }
  }

private:
  void Take() {
    SDF::Obj* annots = Annots();
    if (!annots) return;
    for (int i = xqObjSize(annots) - 1; i >= 0; --i) {
      if (xqArrayGet(annots, i) == m_annot) {
        xqArrayRemoveAt(annots, i);
        m_index = i;
        xqPageNextSerial(m_page);
        return;
      }
    }
  }
  void Put() {
    SDF::Obj* dict = xqPageGetDict(m_page);
    if (!dict) return;
    SDF::Obj* annots = Annots();
    if (!annots) annots = xqDictPutArray(dict, "Annots");
    for (int i = 0; i < xqObjSize(annots); ++i) {
      if (xqArrayGet(annots, i) == m_annot) return;
    }
    if (m_index >= 0 && m_index <= xqObjSize(annots)) {
      xqArrayInsert(annots, m_index, m_annot);
    } else {
      xqArrayPush(annots, m_annot);
    }
    xqPageNextSerial(m_page);
  }
  SDF::Obj* Annots() const {
    SDF::Obj* dict = xqPageGetDict(m_page);
    SDF::Obj* annots = dict ? xqDictFind(dict, "Annots") : nullptr;
    return annots && xqObjIsKind(annots, 7) ? annots : nullptr;
  }
  XQPage* m_page;
  SDF::Obj* m_annot;
  int m_index = -1;
};

// A link over the characters from first to last: one link annotation for
// each line they stand on, over their own extent of that line, each kept
// by the edit for its undo.
int LinkChars(XQUndoEdit& edit, XQGalley* g, XQTextVisual* first, XQTextVisual* last, const std::string& url) {
  XQTextLine *l = nullptr, *end = nullptr;
  int i = 0, j = 0;
  if (!xqTLFindObject(g->firstLine, first, &l, &i) || !xqTLFindObject(l, last, &end, &j)) return 0;
  for (size_t guard = 0; l && guard < size_t(kXQMaxGalleyLines); l = l->next, i = 0, ++guard) {
    // A chain runs on over linked boxes on other pages.
    XQPage* page = l->page;
    const int to = l == end ? j : l->count - 1;
    float left = 0, right = 0;
    bool any = false;
    for (int k = i; k <= to && k < l->count; ++k) {
      XQTextVisual* c = l->chars[k];
      if (xqTLIsControlChar(c)) continue;
      const float a = xqPageToDisplay(page, xqTLCharStart(c)).x;
      const float b = xqPageToDisplay(page, xqTLCharEnd(c)).x;
      left = any ? std::min({left, a, b}) : std::min(a, b);
      right = any ? std::max({right, a, b}) : std::max(a, b);
      any = true;
    }
    if (any && right > left) {
      const XQRect rect = xqPageRectFromDisplay(page, XQDisplayRect{l->bbox.top, left, l->bbox.bottom, right});
      XQRect r = rect;
      if (r.top < r.bottom) std::swap(r.top, r.bottom);
      if (r.right < r.left) std::swap(r.right, r.left);
      // Covered as the line runs: the quadrilateral readers hit the link
      // over, the rectangle bounding it.
      float quad[8];
      const bool quadded = xqTLLineRunQuad(l, i, to, quad);
      if (quadded) r = xqQuadBounds(quad);
      if (int rc = xqPageAddLink(page, &r, url.c_str(), false)) return rc;
      SDF::Obj* dict = xqPageGetDict(page);
      SDF::Obj* annots = dict ? xqDictFind(dict, "Annots") : nullptr;
      if (annots && xqObjIsKind(annots, 7) && xqObjSize(annots) > 0) {
        SDF::Obj* annot = xqArrayGet(annots, xqObjSize(annots) - 1);
        if (quadded) xqLinkPutQuad(annot, quad);
        if (!edit.RecordAction(page, std::make_unique<AddedLink>(page, annot))) {
          // Not kept for undo (the record is gone with it): the link must
          // not outlast the edit.
          AddedLink(page, annot).Undo();
          return 4;
        }
      }
    }
    if (l == end) break;
  }
  return 0;
}

// The driver noted the letters the field's font lacks as set in the
// fallback it took for them; a rich value's pieces may then set them in
// another face (the fallback's bold) or in a family the value names. The
// notes of this match are made again from where its letters now stand:
// each the field's font lacks, in the face it is set in, unless that face
// is of a family the value asked for.
void NoteFellBackAsSet(FieldJob& job, const std::vector<XQTextVisual*>& chars, const CharWants& wants) {
  if (!job.info || !job.fieldFont) return;
  job.info->fellBack = job.fellBackBefore;
  for (const XQTextVisual* c : chars) {
    if (!c || !TakesAttributes(c) || !c->font || c->font == job.fieldFont) continue;
    if (auto it = wants.wants.find(c); it != wants.wants.end() && it->second.family) continue;
    const uint32_t code = xqTLCharCode(c);
    std::u16string text;
    yzvAppendCodePoint(text, code);
    if (xqFontShowsText(job.fieldFont, text)) continue;
    const auto names = xqFontPairNames(job.fieldFont, c->font);
    xqReplaceNoteFellBack(&job.info->fellBack, names.first, names.second, {code});
  }
}

// The post-replacement pass: a rich value's pieces take their looks over
// the new text, which keeps the field's look elsewhere.
int FieldFormat(XQTextSelection* range, void* user) {
  FieldJob& job = *static_cast<FieldJob*>(user);
  std::vector<xqRunFormat> runs;
  runs.swap(job.runs);
  if (runs.empty() || !range || !range->first) return 0;
  XQTextLine *l0 = nullptr, *l1 = nullptr;
  int i0 = 0, i1 = 0;
  if (!xqSelectionCharEnds(range, &l0, &i0, &l1, &i1)) return 0;
  XQGalley* g = xqTLGalleyOfLine(l0);
  // The characters themselves: formatting may move them between lines.
  std::vector<XQTextVisual*> chars;
  for (size_t guard = 0; guard < size_t(kXQMaxGalleyLines) * 64; ++guard) {
    chars.push_back(l0->chars[i0]);
    if (l0 == l1 && i0 == i1) break;
    if (!xqTLNextPos(&l0, &i0)) break;
  }
  // A relative size is of the size the field's text is shown at (its font
  // size alone is 1 for text written with "1 Tf" and a scaled matrix).
  float base = 0;
  for (XQTextVisual* c : chars) {
    if (!xqTLIsControlChar(c) && c->font) {
      base = xqTLCharShownSize(c);
      break;
    }
  }
  // The pieces are one edit: the box is captured for undo once, not once
  // for each piece, and a piece that fails takes the others back with it.
  XQUndoEdit edit(serverEngineDocument(job.state), "Format");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(l0)) return 4;
  // The paragraphs first, so that each one's own settings (an alignment)
  // stay its own rather than pass to the paragraph split from it.
  ezxml_t paragraph = nullptr;  // the element of the last paragraph run
  for (const xqRunFormat& run : runs) {
    const bool valid = run.start >= 0 && run.end >= run.start && size_t(run.end) < chars.size();
    ezxml_t own = valid && g ? ParagraphOf(run) : nullptr;
    if (!own) continue;
    if (paragraph && own != paragraph) {
      if (int rc = BreakBefore(g, chars[size_t(run.start)], !yzvStrICmp(own->name, "li"))) return rc;
    }
    paragraph = own;
  }
  if (int rc = LabelListItems(job, g, chars, runs)) return rc;
  CharWants wants;
  for (const xqRunFormat& run : runs) {
    if (int rc = CollectFaceAndRise(job, g, chars, run, &wants)) return rc;
  }
  if (int rc = ApplyFacesAndRises(g, chars, &wants)) return rc;
  for (const xqRunFormat& run : runs) {
    if (int rc = FormatRun(job, g, chars, run, base)) return rc;
  }
  if (g && g->firstLine) xqTLReflow(g->firstLine);
  NoteFellBackAsSet(job, chars, wants);
  // Links last, over the characters where the layout leaves them; the
  // edit keeps them, so a failing piece or an undo takes them back with
  // the text.
  for (const xqRunFormat& run : runs) {
    if (run.link.empty() || !g || run.start < 0 || run.end < run.start || size_t(run.end) >= chars.size()) continue;
    const std::string target = xqLinkURL(run.link.c_str());
    if (!xqLinkTargetAllowed(target)) {
      serverAddWarning(job.state, 20, ("Ignored link " + run.link.substr(0, 64) + ": not a web or mail address").c_str());
      continue;
    }
    if (int rc = LinkChars(edit, g, chars[size_t(run.start)], chars[size_t(run.end)], target)) return rc;
  }
  edit.Commit();
  return yzvErrorClear();
}

int FieldDone(void* user) {
  FieldJob& job = *static_cast<FieldJob*>(user);
  ++job.replacements;
  serverLog(job.state, "Made %d text replacements", job.replacements);
  int set = 0, overset = 0;
  if (FieldJob::Fit* fit = job.FitOf(job.galley)) {
    fit->result = job.fieldResult;
  } else if (job.galley && job.fieldResult && xqTBLineCounts(job.galley, &set, &overset) == 0 && overset > 0) {
    job.oversetThen.push_back({job.galley, job.fieldResult});
  }
  yzvErrorClear();
  // A warning given for the field stands in place of "OK".
  if (!job.fieldResult || !ezxml_child(job.fieldResult, "Status")) serverSetStatusOK(job.state);
  return 0;
}

int FieldFailed(int kind, XQTextSelection* range, PDF::YzvFont*, void* user) {
  FieldJob& job = *static_cast<FieldJob*>(user);
  const std::string text = SelectionUtf8(range);
  if (kind == 1) {
    // A character outside the basic plane is named whole, not by its
    // first unit.
    const std::u16string& value = job.info->replacement;
    const ichar unit = job.info->missingChar;
    const size_t at = value.find(unit);
    int32_t missing = unit;
    std::u16string whole(1, unit);
    if (unit >= 0xD800 && unit < 0xDC00 && at != std::u16string::npos && at + 1 < value.size() &&
        value[at + 1] >= 0xDC00 && value[at + 1] < 0xE000) {
      missing = 0x10000 + ((int32_t(unit) - 0xD800) << 10) + (int32_t(value[at + 1]) - 0xDC00);
      whole += value[at + 1];
    }
    const std::string ch = yzvUtf16ToUtf8(whole.data(), whole.size());
    char message[300];
    std::snprintf(message, sizeof message,
                  "Character '%s' with code %d required to replace %s '%s' with '%s' is not available in font '%s'",
                  ch.c_str(), int(missing), "field", text.c_str(), yzvUtf16ToUtf8(job.info->replacement.data(), job.info->replacement.size()).c_str(),
                  "<No Font Specified>");
    serverLog(job.state, "%s", message);
    YZV_REPORT(15, "%s", message);
    return 15;
  }
  serverLog(job.state, "Failed to replace %s '%s' on page %d of %s", "field", text.c_str(), job.page + 1,
            job.state->currentPath.c_str());
  return 31;
}

// A field's status, given once its box is set: any it was given before goes.
void ReplaceStatus(ServerState* state, ezxml_t result, int32_t code, const char* text) {
  for (const char* name : {"Status", "Detail"}) {
    while (ezxml_t old = ezxml_child(result, name)) ezxml_free(ezxml_cut(old));
  }
  ezxml_t saved = state->currentResult;
  state->currentResult = result;
  serverAddWarning(state, code, text);
  state->currentResult = saved;
}

// A box held for fitting fits its text again; its report, overset or
// (unless it fits only overset text) underset, takes the place of its
// latest field's status. An exact fit reports nothing. The report names
// the page and the box by its frame's top left corner, as Replace Text's
// does, so that a page of many fitted boxes says which one is off. True
// when it says the box overset.
bool PostFit(ServerState* state, int32_t page, const FieldJob::Fit& fit) {
  XQGalley* g = fit.galley;
  g->vAlign = 'F';
  if (!g->firstLine) return false;
  xqTLReflow(g->firstLine);
  XQAutoFitSettings settings;
  xqAutoFitLoad(&settings, g);
  xqTLGalleySetNumber(g, "postreplacefit", 0);
  xqTLAutoFitGalley(g->firstLine);
  const float amount = xqTLAutoFitOverset(g);
  yzvErrorClear();
  const bool over = amount > 0.01f, under = amount < -0.01f;
  if (!fit.result || !(over || (under && !settings.onlyFitIfOverSet))) return false;
  const XQRect& frame = g->group.header.bbox;
  const float left = std::min(frame.left, frame.right), top = std::max(frame.top, frame.bottom);
  char text[320];
  if (over) {
    xqTBOversetByMessage(g, amount, int(page + 1), left, top, text, sizeof text);
  } else {
    std::snprintf(text, sizeof text, "Underset by %.2f points on page %d in the text box at %.0f, %.0f",
                  double(-amount), int(page + 1), double(left), double(top));
  }
  ReplaceStatus(state, fit.result, over ? 1 : 6, text);
  return over;
}

int32_t FieldedPage(ServerState* state, int32_t page, ezxml_t, ezxml_t, void* user) {
  FieldJob& job = *static_cast<FieldJob*>(user);
  job.page = page;
  const std::u16string pattern = Wide(job.start + "*" + job.end);
  YzvFind* find = yzvFindCreate(state->doc, pattern.c_str(), job.matchCase, job.wholeWord);
  if (!find) return yzvErrorGet() ? yzvErrorGet() : 4;
  yzvFindSetWildcards(find, 1);
  yzvFindSetFields(find, 1);
  yzvFindSetRange(find, page, page);
  xqReplaceInfo* info = xqReplaceInfoCreate();
  if (!info) {
    yzvFindFree(find);
    return yzvErrorGet();
  }
  info->compute = FieldValue;
  info->after = FieldDone;
  info->post = FieldFormat;
  info->failure = FieldFailed;
  info->user = &job;
  info->reflowMode = job.reflow;
  info->align = job.align;
  info->missingCharFormat = job.missingCharFormat;
  job.info = info;
  job.deletions.clear();
  job.oversetSaid.clear();
  const int32_t rc = yzvReplaceAlterText(find, info);
  // The failure's message outlives the cleanup below.
  const std::string failure = rc ? yzvErrorMessage() : std::string();
  const int32_t found = yzvFindMatchCount(find);
  const int32_t replaced = xqReplaceInfoChangeCount(info);
  // Emptied paragraphs go last to first, so that the indices still hold.
  for (auto it = job.deletions.rbegin(); it != job.deletions.rend(); ++it) DeleteParagraph(it->first, it->second);
  job.deletions.clear();
  for (const FieldJob::Fit& fit : job.fits) {
    if (PostFit(state, page, fit)) job.oversetSaid.push_back(fit.galley);
  }
  job.fits.clear();
  for (const FieldJob::Fit& then : job.oversetThen) {
    // The driver's words for the box, when it says the box is still past
    // its room, name the amount and the place.
    const std::string* said = nullptr;
    for (const auto& [box, text] : info->boxWarnings) {
      if (box == then.galley && text.rfind("Overset by ", 0) == 0) said = &text;
    }
    int set = 0, overset = 0;
    if (said || (xqTBLineCounts(then.galley, &set, &overset) == 0 && overset > 0)) {
      ReplaceStatus(state, then.result, 1, said ? said->c_str() : "Overset");
      job.oversetSaid.push_back(then.galley);
    }
    yzvErrorClear();
  }
  job.oversetThen.clear();
  job.info = nullptr;
  // What the search left unsearched is told; a box's fit is told above.
  std::vector<std::string> unsearched;
  for (const auto& [code, text] : info->warnings) {
    if (code == 15) unsearched.push_back(text);
  }
  // A box that fits its room but now prints over text beside it, over a
  // field, or its own lines over each other is told in the driver's words,
  // once; its overset is not told twice where a field's result says it.
  std::vector<std::string> overText;
  std::vector<std::pair<const XQGalley*, std::string>> told;
  for (const auto& [box, text] : info->boxWarnings) {
    const bool oversetWords = text.rfind("Overset by ", 0) == 0;
    if (oversetWords && std::find(job.oversetSaid.begin(), job.oversetSaid.end(), box) != job.oversetSaid.end()) continue;
    if (std::find(told.begin(), told.end(), std::make_pair(box, text)) != told.end()) continue;
    told.emplace_back(box, text);
    overText.push_back(text);
  }
  job.oversetSaid.clear();
  for (const xqReplaceFellBack& f : info->fellBack) xqReplaceNoteFellBack(&job.fellBack, f.face, f.fallback, f.chars);
  xqReplaceInfoFree(info);
  yzvFindFree(find);
  state->currentResult = job.result;
  for (const std::string& w : unsearched) serverAddWarning(state, 15, w.c_str());
  for (const std::string& w : overText) serverAddWarning(state, 1, w.c_str());
  if (rc) {
    serverLog(state, "Error during search & replace, template: %s - %s", state->currentPath.c_str(), failure.c_str());
    yzvReportError(__FILE__, __LINE__, rc, "%s", failure.c_str());
    return rc;
  }
  if (!job.listing) serverLog(state, "Replaced %d occurences, skipped %d", replaced, found - replaced);
  return 0;
}

// A pass of the fielded commands over the document's pages lets each page
// it converted go once done with it, when nothing else holds it, so that a
// long document's models are not all held to the end of the run: written
// first (`write`) when a later command reads or saves the pages, and with
// `unchangedOnly` only a page the pass did not change (one it changed stays
// for the save and the undo).
struct FieldedPass {
  FieldJob* fields;
  bool write;
  bool unchangedOnly;
};

int32_t FieldedPageLettingGo(ServerState* state, int32_t page, ezxml_t command, ezxml_t result, void* user) {
  const FieldedPass& pass = *static_cast<FieldedPass*>(user);
  const bool held = yzvPageHeldCallback(state->doc, page) != 0;
  const int32_t rc = FieldedPage(state, page, command, result, pass.fields);
  if (rc || held || page < 0 || page >= state->doc->pageCount) return rc;
  const YZVPage* converted = state->doc->pageMap[size_t(page)];
  if (!converted || (pass.unchangedOnly && !(converted->engine && xqPageUnwritten(converted->engine)))) return rc;
  // A page that cannot go stays as it is; nothing of that is the command's.
  const int32_t before = yzvErrorGet();
  yzvDropPageCallback(state->doc, page, pass.write);
  if (!before) yzvErrorClear();
  return rc;
}

void ReadFieldOptions(ezxml_t command, FieldJob* job) {
  if (ezxml_t control = ezxml_child(command, "Control")) {
    job->reflow = ReflowFromName(ezxml_attr(control, "Reflow"), job->reflow);
    if (const char* a = ezxml_attr(control, "Align")) job->align = alignFromName(a, 'L');
  }
  if (const char* v = ezxml_attr(command, "MatchCase")) job->matchCase = !yzvStrICmp(v, "true");
  if (const char* v = ezxml_attr(command, "WholeWord")) job->wholeWord = !yzvStrICmp(v, "true");
  if (ezxml_t token = ezxml_child(command, "Token")) {
    if (const char* v = ezxml_attr(token, "Start"); v && *v) job->start = v;
    if (const char* v = ezxml_attr(token, "End"); v && *v) job->end = v;
  }
  if (const char* v = xmlGetChildText(command, "MissingCharFormat")) job->missingCharFormat = v;
}

int32_t CmdReplaceFieldedText(ServerState* state, ezxml_t command, ezxml_t result) {
  if (!state->doc) return reportNoDocument();
  FieldJob job;
  job.state = state;
  job.command = command;
  job.result = result;
  ReadFieldOptions(command, &job);
  const PageRange range = getPageRange(state, command);
  ezxml_t saved = state->currentResult;
  // Pages analysed for this command read each galley as one paragraph
  // when asked; the setting is the command's own.
  const int32_t single_before = xqGetMakeSinglePara();
  xqSetMakeSinglePara(xmlGetBoolChild(command, "MakeSinglePara", false) ? 1 : 0);
  int32_t rc = RepeatFields(job, range);
  // A page with no field to fill goes once searched; the pages filled stay
  // for the save (and an undo).
  FieldedPass pass{&job, false, true};
  if (!rc) rc = forEachPage(state, range, false, true, command, result, FieldedPageLettingGo, &pass);
  xqSetMakeSinglePara(single_before);
  state->currentResult = saved;
  if (rc) return rc;
  // The letters the values' fonts lacked, with the font that took them, in
  // the words Replace Text uses.
  for (const xqReplaceFellBack& f : job.fellBack) {
    serverAddWarning(state, 50, fallbackFontWarning(f.chars, f.face, f.fallback).c_str());
  }
  // A warning given to the command (a page not searched whole, a box over
  // the text beside it, letters in a fallback font) stands in place of "OK".
  if (!state->currentResult || !ezxml_child(state->currentResult, "Status")) serverSetStatusOK(state);
  return 0;
}

int32_t CmdGenerateFieldedXML(ServerState* state, ezxml_t command, ezxml_t) {
  const char* file = xmlGetChildText(command, "File");
  if (!file || !*file) {
    YZV_REPORT(12, "File not supplied as part of \"Generate Fielded XML\" Command");
    return 12;
  }
  if (!state->doc) return reportNoDocument();
  std::string target;
  if (int32_t rc = resolveServerPath(state, file, PathUse::Write, &target)) return rc;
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
  PageRange all;
  all.last = yzvDocPageCount(state->doc) - 1;
  // Every field listed with its current text; nothing is changed.
  FieldJob fields;
  fields.state = state;
  fields.command = command;
  fields.listing = fielded;
  fields.result = state->currentResult;
  ReadFieldOptions(command, &fields);
  ezxml_t saved = state->currentResult;
  // Each page the listing converted goes once listed: before a later
  // command that reads or saves the pages it is written as the save would
  // write it.
  FieldedPass pass{&fields, laterPageUse(command) != LaterPageUse::kNone, false};
  int32_t rc = forEachPage(state, all, false, false, command, state->currentResult, FieldedPageLettingGo, &pass);
  state->currentResult = saved;
  ezxml_t images = ezxml_add_child(commands, "Command", 0);
  ezxml_set_attr(images, "Name", "Replace Named Images");
  ImageJob job;
  job.listing = ezxml_add_child(images, "ImageReplace", 0);
  if (const char* folder = xmlGetChildText(command, "ImagePath")) job.imagePath = folder;
  if (!rc) rc = forEachPage(state, all, false, false, images, images, ReplaceImagesOnPage, &job);
  if (rc == 0) {
    char* text = ezxml_toxml_formatEx(root, "Text");
    if (!text || writeFileReplacing(target, text) != 0) {
      YZV_REPORT(5, "Could not open fielded xml file %s", file);
      rc = 5;
    }
    std::free(text);
  }
  ezxml_free(root);
  if (rc) return rc;
  ImagesStatus(state, job);
  return 0;
}

}  // namespace

void RegisterFieldedCommands(CommandTable& table) {
  table.Bind("Replace Named Images", CmdReplaceNamedImages);
  table.Bind("Generate Fielded XML", CmdGenerateFieldedXML);
  table.Bind("Replace Fielded Text", CmdReplaceFieldedText);
}

}  // namespace kyv::Qestra

#include "Qestra/vadrel2/PlaceText.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_set>

#include <unistd.h>

#include "Common/BidiReordering.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/SurrogatePair.h"
#include "Qestra/rip/RenderBridge.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/xqd/xqdoc.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqgroup.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlbidi.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlgalley.h"
#include "Qestra/xqd/xqtline.h"
#include "Qestra/xqd/xqtlreflow.h"
#include "Qestra/xqd/xqtlstyle.h"
#include "Qestra/xqd/xqvisual.h"

namespace kyv::Qestra {
namespace {

constexpr char16_t kPangram[] =
    u"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG the quick brown fox jumps over the lazy dog 123 456 7890";

// A paragraph runs right to left when more of its letters do than run left
// to right, as the reflow that breaks it reads it.
bool RunsRightToLeft(const std::u16string& para) {
  int rtl = 0, ltr = 0;
  for (char16_t u : para) {
    if (u <= 32 || u == kXQCharSyntheticSpace) continue;
    if (xqIsRightToLeftCode(u)) {
      ++rtl;
    } else if (u < 0xD800 && ICU::GetStrongDirection(u) == 0) {
      ++ltr;
    }
  }
  return rtl > ltr;
}

bool IsEditControl(uint32_t ch) {
  return ch == kXQCharPlaceholder || ch == kXQCharTab || ch == kXQCharParaEnd || ch == kXQCharLineBreak ||
         ch == kXQCharSyntheticSpace || ch == u' ';
}

}  // namespace

int placeTextInsert(XQTextLine* line, const std::u16string& text, PDF::YzvFont* font, float size, XQColour* fill,
                    XQColour* stroke, bool* missing, std::vector<uint32_t>* missing_chars) {
  std::unordered_set<uint32_t> named_missing;  // each named once, in a set: a text may hold many
  if (!line || text.empty()) return 0;
  XQUndoEdit edit(xqPageGetDoc(line->page), "insert");
  edit.MarkTextEdit();
  if (!edit.CaptureChain(line)) return 4;
  // The insertion point: the box's last paragraph, before its end.
  XQTextLine* para = line;
  XQTextLine* at_line = line;
  int at = 0;
  std::u16string run;
  PDF::YzvFont* run_font = font;
  PlaceTextFallback fallback(xqPageGetDoc(line->page), font);
  auto flush = [&]() -> int {
    if (run.empty()) return 0;
    int inserted = 0, units = 0;
    const int rc = xqTLInsertString(at_line, at, reinterpret_cast<const ichar*>(run.data()), int(run.size()), run_font,
                                    size, fill, stroke, &inserted, &units);
    if (rc) return yzvErrorGet() ? yzvErrorGet() : rc;
    at += inserted;
    run.clear();
    return 0;
  };
  // The font `ch` is set in: the font, or a fallback that has it; null
  // for a character no font has, which is left out and named.
  auto font_for = [&](uint32_t ch, bool name) -> PDF::YzvFont* {
    if (IsEditControl(ch) || !font || (!xqFontIsEditControl(font) && xqFontCodeForUnicode(font, ch) >= 0)) return font;
    PDF::YzvFont* want = xqFontIsEditControl(font) ? nullptr : fallback.FontFor(ch);
    if (!want && name) {
      if (missing) *missing = true;
      if (missing_chars && named_missing.insert(ch).second) missing_chars->push_back(ch);
    }
    return want;
  };
  auto code_at = [](const std::u16string& s, size_t u, size_t* width) {
    uint32_t ch = s[u];
    *width = 1;
    if (ch >= 0xD800 && ch <= 0xDBFF && u + 1 < s.size() && s[u + 1] >= 0xDC00 && s[u + 1] <= 0xDFFF) {
      ch = 0x10000 + ((ch - 0xD800) << 10) + (uint32_t(s[u + 1]) - 0xDC00);
      *width = 2;
    }
    return ch;
  };
  for (size_t from = 0; from < text.size();) {
    size_t to = text.find(char16_t(kXQCharParaEnd), from);
    to = to == std::u16string::npos ? text.size() : to + 1;
    std::u16string piece = text.substr(from, to - from);
    from = to;
    // A line holds its characters as shown, and the reflow breaks a
    // paragraph of right-to-left text from that order: the paragraph goes
    // in as it is shown, its lost characters named in reading order.
    const bool reordered = xqTextHasStrongRightToLeft(piece);
    if (reordered) {
      for (size_t u = 0, width = 1; u < piece.size(); u += width) font_for(code_at(piece, u, &width), true);
      piece = xqTextAsShown(piece, RunsRightToLeft(piece));
    }
    // Spaces and controls take the font asked for, as the text around
    // them does; only between two characters of one fallback do they stay
    // in it. `kept_to`: where the controls kept in the fallback end.
    size_t kept_to = 0;
    for (size_t u = 0, width = 1; u < piece.size(); u += width) {
      const uint32_t ch = code_at(piece, u, &width);
      PDF::YzvFont* want = font_for(ch, !reordered);
      if (!want) continue;
      if (IsEditControl(ch) && run_font != font && u >= kept_to) {
        size_t next = u, w = 1;
        while (next < piece.size() && IsEditControl(code_at(piece, next, &w))) next += w;
        const bool inside = next < piece.size() && font_for(code_at(piece, next, &w), false) == run_font;
        kept_to = inside ? next : u;
      }
      if (IsEditControl(ch) && u < kept_to) want = run_font;
      if (want != run_font) {
        if (const int rc = flush()) return rc;
        run_font = want;
      }
      run.append(piece, u, width);
    }
    if (piece.empty() || piece.back() != kXQCharParaEnd) continue;
    if (const int rc = flush()) return rc;
    // The paragraph is complete: it is set into lines, and the next one
    // begins on the line that holds the box's own end.
    XQTextLine* last = xqTLReflowPara(para);
    if (!last) return yzvErrorGet() ? yzvErrorGet() : 4;
    para = at_line = last;
    at = std::max(0, last->count - 1);
  }
  if (const int rc = flush()) return rc;
  if (!xqTLReflowPara(para)) return yzvErrorGet() ? yzvErrorGet() : 4;
  edit.Commit();
  yzvErrorClear();
  return 0;
}

namespace {

bool Colour(const XQColour& c) { return c.type != 0; }

// The box placed text made. Its text is taken out before it by the chain
// the edit holds, and put back after it. The box is known once made: the
// record is kept before, where the edit first finds the page.
class PlacedBox : public XQUndoAction {
 public:
  PlacedBox(XQPage* page, std::shared_ptr<XQVisual*> box) : page_(page), box_(std::move(box)) {}
  void Undo() override {
    XQVisual* box = *box_;
    if (!box || !box->prev) return;
    XQVisual* prev = box->prev;
    XQVisual* group = box->group;
    if (xqPageDeleteObject(page_, box)) return;  // the box stays, as it is
    prev_ = prev;
    group_ = group;
    if (XQGalley* g = xqTLGalleyOf(box)) g->removed = 1;
  }
  void Redo() override {
    XQVisual* box = *box_;
    if (!box || box->prev || !prev_) return;
    if (group_ && prev_ == group_ && group_->type == XQ_VIS_GROUP) {
      xqGroupInsertFirstChild(reinterpret_cast<XQGroupVisual*>(group_), box);
    } else {
      xqVisInsertAfter(page_, prev_, box);
    }
    xqPageUndeleteObject(page_, box);
    if (XQGalley* g = xqTLGalleyOf(box)) g->removed = 0;
  }

 private:
  XQPage* page_;
  std::shared_ptr<XQVisual*> box_;
  XQVisual* prev_ = nullptr;  // where the box stood before the undo
  XQVisual* group_ = nullptr;
};

}  // namespace

XQTextLine* placeTextBox(XQUndoEdit& edit, XQPage* page, const XQDisplayRect& rect, PDF::YzvFont* font, float size) {
  if (!page) return nullptr;
  auto box = std::make_shared<XQVisual*>(nullptr);
  if (!edit.RecordAction(page, std::make_unique<PlacedBox>(page, box))) return nullptr;
  XQTextLine* line = xqTLGalleyCreateInRect(page, rect, font, size, nullptr);
  if (line) *box = line->galley;
  return line;
}

PDF::YzvFont* PlaceTextFallback::FontFor(uint32_t ch) {
  if (auto it = known_.find(ch); it != known_.end()) return it->second;
  // Past the answers kept, only the fallbacks already taken are asked: a
  // text of endless new characters never searches the fonts again.
  const bool searching = known_.size() < kKnown;
  std::u16string text;
  yzvAppendCodePoint(text, ch);
  PDF::YzvFont* found = nullptr;
  for (PDF::YzvFont* f : found_) {
    if (xqFontShowsText(f, text)) {
      found = f;
      break;
    }
  }
  if (!found && searching && font_ && !xqFontIsEditControl(font_)) {
    // A new box stands in no marked content: the document's language picks
    // the forms of Han letters.
    if (language_ < 0) language_ = xqDocFontLanguage(doc_);
    found = fontOfNameShowingText(doc_, font_, text, language_);
  }
  if (found && xqFontIsEditControl(found)) found = nullptr;
  yzvErrorClear();
  if (found && std::find(found_.begin(), found_.end(), found) == found_.end()) found_.push_back(found);
  // A text of many characters asks for few fonts: the answers are kept.
  if (searching) known_.emplace(ch, found);
  return found;
}

std::string placeTextCodeList(const std::vector<uint32_t>& codes) {
  std::string text;
  constexpr size_t kNamed = 16;
  for (size_t k = 0; k < codes.size() && k < kNamed; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, " U+%04X", unsigned(codes[k]));
    text += name;
  }
  if (codes.size() > kNamed) text += " and " + std::to_string(codes.size() - kNamed) + " more";
  return text;
}

std::string fallbackFontWarning(const std::vector<uint32_t>& chars, PDF::YzvFont* face, PDF::YzvFont* fallback) {
  const auto names = xqFontPairNames(face, fallback);
  return fallbackFontWarning(chars, names.first, names.second);
}

std::string fallbackFontWarning(const std::vector<uint32_t>& chars, const std::string& face, const std::string& fallback) {
  std::string text = chars.size() == 1 ? "Character" : "Characters";
  text += placeTextCodeList(chars);
  text += std::string(chars.size() == 1 ? " is" : " are") + " not available in font " + face + ": set with font " +
          fallback;
  return text;
}

std::string placeTextMissingWarning(const std::string& fontName, const std::vector<uint32_t>& missing) {
  std::string text = "Some characters not available in the font " + fontName;
  if (missing.empty()) return text;
  return text + ":" + placeTextCodeList(missing);
}

std::u16string fontSampleFrom(const std::vector<uint16_t>& mappable, const std::function<bool(uint16_t)>& shows) {
  const size_t half = mappable.size() / 2;
  size_t start = 0;
  for (size_t n = 64; n >= 1; n /= 2) {
    if (n <= half) {
      start = n;
      break;
    }
  }
  std::u16string out;
  auto take = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && out.size() < 6; ++i) {
      const uint16_t c = mappable[i];
      if (c <= 32 || (c >= 0x2000 && c <= 0x2010) || !shows(c)) continue;
      out.push_back(char16_t(c));
    }
  };
  take(start, mappable.size());
  take(0, start);
  while (!out.empty() && out.size() < 6) out.push_back(out.front());
  return out;
}

int placeFontSample(XQTextLine* line, PDF::YzvFont* font, float size, XQColour* fill, XQColour* stroke) {
  if (!line || !font) return 0;
  const std::u16string sample =
      fontSampleFrom(xqFontMappableChars(font), [font](uint16_t c) { return xqFontShowsText(font, std::u16string(1, char16_t(c))); });
  if (sample.empty()) return 0;
  // The box's text gives way to the sample.
  for (XQTextLine* l = line; l && xqTLGalleyHasLine(xqTLGalleyOf(line->galley), l); l = l->next) {
    // The paragraph ends stay.
    for (int i = l->count - 1; i >= 0; --i) {
      if (!xqTLIsControlChar(l->chars[i])) xqTLDeleteChar(l, i);
    }
  }
  yzvErrorClear();
  if (placeTextInsert(line, sample, font, size, fill, stroke, nullptr)) return 0;
  xqTLReflow(line);
  return 1;
}

int yzvPagePlaceText(XQDoc* doc, PlaceTextRequest* req) {
  if (!doc || !req) {
    // Nothing done is not a success the caller may count on.
    YZV_REPORT(24, "Invalid argument: %s", "yzvPagePlaceText");
    return 24;
  }
  XQPage* page = xqDocGetPage(doc, req->page);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  struct Held {
    XQPage* page;
    ~Held() { xqPageRelease(page); }
  } held{page};
  PDF::YzvFont* font = req->fontName.empty() ? nullptr : xqFontListFindFont(doc, req->fontName.c_str());
  if (!font && !req->fontName.empty()) font = xqFontLoad(doc, req->fontName.c_str(), -1);
  if (!font) {
    YZV_REPORT(26, "Font %s not available", req->fontName.c_str());
    return 26;
  }
  yzvErrorClear();
  const float size = req->fontSize > 0 ? req->fontSize : 12;
  // A point anchor: the text runs from it across the page.
  YzvRect r = req->anchor;
  if (r.bottom == 0 && r.right == 0) {
    const XQRect media = xqPageGetMediaBox(page);
    r.bottom = r.top - 200;
    r.right = r.left + 4 * (media.right - media.left);
  }
  const XQDisplayRect display = xqPageRectToDisplay(page, XQRect{r.top, r.left, r.bottom, r.right});
  // Text set as it comes, neither sampled nor fitted: the box, the
  // insertion and the reflow after it are one step holding the box as it
  // was before the text, not the whole placed text held again by the
  // reflow's own edit. Sampled or fitted, the edits stay their own (a fit
  // tries and puts back) in one bracket with the box's.
  const bool plain = !req->fontSample && !(req->fitBox && !req->noFitting);
  struct Bracket {
    XQDoc* doc = nullptr;
    ~Bracket() {
      if (doc) xqTLUndoClose(doc);
    }
  } bracket;
  if (!plain) {
    if (const int rc = xqUndoGroupBegin(doc, "insert")) return rc;
    bracket.doc = doc;
  }
  std::optional<XQUndoEdit> placing;
  placing.emplace(doc, "insert");
  placing->MarkTextEdit();
  XQTextLine* line = placeTextBox(*placing, page, display, font, size);
  if (!line) return yzvErrorGet() ? yzvErrorGet() : 19;
  if (!plain) {
    placing->Commit();
    placing.reset();
  }
  if (req->align && req->align != 'L') xqTLSetTextAlign(line, req->align);
  XQColour* fill = Colour(req->fill) ? &req->fill : nullptr;
  XQColour* stroke = Colour(req->stroke) ? &req->stroke : nullptr;
  if (const int rc = placeTextInsert(line, req->text, font, size, fill, stroke, &req->missing, &req->missingChars)) {
    return rc;
  }
  if (req->fontSample) placeFontSample(line, font, size, fill, stroke);
  if (req->fitBox && !req->noFitting) {
    // The text shrinks into the box when it overflows and grows to fill it
    // when it falls short.
    XQAutoFitSettings fit;
    xqAutoFitInit(&fit);
    fit.doShrink = fit.doStretch = fit.fitting = 1;
    if (xqAutoFitStore(&fit, line) == 0) {
      xqTLReflow(line);
      if (const int rc = xqTLAutoFitGalley(line)) return rc;
    }
    yzvErrorClear();
  }
  if (placing) {
    // A reflow that fails leaves the box as it was before the text.
    if (const int rc = xqTLReflow(line)) return yzvErrorGet() ? yzvErrorGet() : rc;
    placing->Commit();
  } else {
    xqTLReflow(line);
  }
  // The first baseline where the anchor's top was asked for; a fitted box,
  // or one kept as set, stays where its rectangle puts it.
  if (req->moveToBaseline && !req->fitBox && !req->noFitting && line->count > 0) {
    const float dy = display.top - line->baseline;
    for (XQTextLine* l = line; l && xqTLGalleyHasLine(xqTLGalleyOf(line->galley), l); l = l->next) {
      xqTLShiftLine(l, 0, dy);
    }
  }
  xqPageNextSerial(page);
  req->line = line;
  req->font = font;
  return yzvErrorClear();
}

int walkTextObjects(XQDoc* doc, XQVisual* first, const std::function<int(XQDoc*, XQVisual*)>& step) {
  if (!step) return 0;
  // Where to go on once a group's members are done.
  std::vector<XQVisual*> resume;
  for (XQVisual* v = first; v || !resume.empty();) {
    if (!v) {
      v = resume.back();
      resume.pop_back();
      continue;
    }
    if (v->type == XQ_VIS_TEXT || v->type == XQ_VIS_TEXT_GALLEY) {
      if (const int rc = step(doc, v)) return rc;
    }
    if (XQVisual* child = xqGroupIsGroup(v) ? xqGroupFirstChild(v) : nullptr) {
      resume.push_back(v->next);
      v = child;
    } else {
      v = v->next;
    }
  }
  return 0;
}

std::string addSuffixToImageName(const std::string& name, const std::string& suffix) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  if (name.size() >= suffix.size() &&
      std::equal(suffix.begin(), suffix.end(), name.end() - std::ptrdiff_t(suffix.size()),
                 [&](char a, char b) { return lower(a) == lower(b); })) {
    return name;
  }
  return name + suffix;
}

namespace {

// A blank one-page document of the preview's size, from a private
// temporary file removed again when the preview ends.
struct ScratchDoc {
  XQDoc* doc = nullptr;
  std::string path;
  ScratchDoc(float width, float height) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/galley_preview_XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
      YZV_REPORT(22, "Cannot make the preview page");
      return;
    }
    path = pattern;
    char box[96];
    std::snprintf(box, sizeof box, "[0 0 %.2f %.2f]", double(width), double(height));
    const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + box +
                                       " /Contents 4 0 R /Resources << >> >>",
                                   "<< /Length 0 >>\nstream\n\nendstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < 4; ++i) {
      offsets.push_back(pdf.size());
      pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t o : offsets) {
      char line[24];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
      pdf += line;
    }
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const bool written = write(fd, pdf.data(), pdf.size()) == ssize_t(pdf.size());
    close(fd);
    if (written) doc = xqDocOpen(path.c_str());
    if (!doc) YZV_REPORT(22, "Cannot make the preview page");
  }
  ~ScratchDoc() {
    if (doc) xqDocFree(doc);
    if (!path.empty()) unlink(path.c_str());
  }
};

}  // namespace

int yzvFontPreview(FontPreviewJob* job, std::FILE* out) {
  if (!job || !out) {
    // Nothing done is not a success the caller may count on.
    YZV_REPORT(24, "Invalid argument: %s", "yzvFontPreview");
    return 24;
  }
  if (!(job->width > 0 && job->height > 0 && job->width <= 14400 && job->height <= 14400)) {
    YZV_REPORT(19, "Bad preview size %g x %g", double(job->width), double(job->height));
    return 19;
  }
  // The preview is drawn on a page of its own: no document of the
  // caller's is changed by it.
  ScratchDoc scratch(job->width, job->height);
  if (!scratch.doc) return yzvErrorGet() ? yzvErrorGet() : 22;
  XQPage* page = xqDocGetPage(scratch.doc, 0);
  if (!page) return yzvErrorGet() ? yzvErrorGet() : 19;
  struct Held {
    XQPage* page;
    ~Held() { xqPageRelease(page); }
  } held{page};
  if (const int rc = xqPageLoadContent(page)) return rc;
  PlaceTextRequest req;
  req.fontName = job->fontName;
  req.fontSize = job->fontSize > 0 ? job->fontSize : 20;
  req.text = job->sample.empty() ? std::u16string(kPangram) : job->sample;
  const float top = job->height;
  if (job->multiLine) {
    req.align = job->align ? job->align : 'C';
    const float indent = req.align == 'L' ? 10 : 0;
    req.anchor = YzvRect{top, indent, 0, job->width};
  } else {
    req.anchor = YzvRect{top - 25, 10, 0, 4 * job->width};
  }
  if (const int rc = yzvPagePlaceText(scratch.doc, &req)) return rc;
  if (job->collectMissing) {
    job->missing.clear();
    for (char16_t c : req.text) {
      if (c > 32 && req.font && !xqFontShowsText(req.font, std::u16string(1, c)) &&
          job->missing.find(c) == std::u16string::npos) {
        job->missing.push_back(c);
      }
    }
  }
  // The rasteriser draws the page's content: the placed text is written
  // there first.
  if (const int rc = xqPageCommit(page)) return rc;
  RenderJob render;
  render.doc = scratch.doc;
  render.page = page;
  render.out = out;
  render.hasClip = true;
  render.clip = XQRect{top, 0, 0, job->width};
  if (const int rc = checkImageOutput(4, kImagePNG, 0, nullptr, &render)) return rc;
  return renderPageToFile(&render);
}

int yzvImageExtract(YZVPage* page, XQVisual* element, int kind, std::FILE* out) {
  if (!page || !element || !out || !page->engine) {
    // Nothing done is not a success the caller may count on.
    YZV_REPORT(24, "Invalid argument: %s", "yzvImageExtract");
    return 24;
  }
  std::unique_ptr<PictureInfo> picture = pictureFromImageElement(page, element, false);
  if (!picture) return yzvErrorGet() ? yzvErrorGet() : 19;
  const uint32_t format = kind == 0 ? kImageJPEG : kind == 1 ? kImageTIFF : kind == 3 ? kImageBMP : kImagePNG;
  RenderJob job;
  job.doc = page->doc->engine;
  job.page = page->engine;
  job.out = out;
  job.quality = 85;
  const YzvRect& r = picture->item.rect;
  job.hasClip = true;
  job.clip = XQRect{r.top, r.left, r.bottom, r.right};
  // The image's own pixels, at least 2 by 2; its displayed size when it
  // does not say.
  const int32_t w = picture->pixelWidth > 0 ? picture->pixelWidth : picture->displayWidth;
  const int32_t h = picture->pixelHeight > 0 ? picture->pixelHeight : picture->displayHeight;
  job.width = float(std::clamp(w, 2, 20000));
  job.height = float(std::clamp(h, 2, 20000));
  if (const int status = checkImageOutput(4, format, 0, nullptr, &job)) return status;
  return renderPageToFile(&job);
}

}  // namespace kyv::Qestra

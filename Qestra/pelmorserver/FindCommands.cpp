// Find and replace: "Replace Text" over a page range, and the galley
// library's Begin Edit behind "Edit Page".
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/CommandTable.h"
#include "Qestra/pelmorserver/PageLoop.h"
#include "Qestra/pelmorserver/ReplaceOptions.h"
#include "Qestra/pelmorserver/ServerDocument.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/vadrel2/BeginEdit.h"
#include "Qestra/vadrel2/Find.h"
#include "Qestra/vadrel2/GalleyModel.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/PageTextScan.h"
#include "Qestra/vadrel2/PlaceText.h"
#include "Qestra/vadrel2/Replace.h"
#include "Qestra/xqd/xqcolor.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqreplace.h"
#include "Qestra/xqd/xqselectundo.h"
#include "Qestra/xqd/xqtlautofit.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtlwidgets.h"

namespace kyv::Qestra {

void xqServerReadReplaceOptions(ezxml_t element, ReplaceOptions* o) {
  if (!element) return;
  o->matchCase = xmlGetBoolChild(element, "MatchCase", o->matchCase);
  o->wholeWords = xmlGetBoolChild(element, "WholeWords", o->wholeWords);
  o->wildcards = xmlGetBoolChild(element, "UseWildcards", o->wildcards);
  o->regExp = xmlGetBoolChild(element, "UseRegExp", o->regExp);
  o->force = xmlGetBoolChild(element, "Force", o->force);
  if (const char* align = xmlGetChildText(element, "Alignment")) o->align = alignFromName(align, o->align);
  if (const char* reflow = xmlGetChildText(element, "Reflow")) {
    if (yzvStrICmp(reflow, "Text") == 0) o->reflowMode = 0;
    if (yzvStrICmp(reflow, "Line") == 0) o->reflowMode = 1;
    if (yzvStrICmp(reflow, "Para") == 0) o->reflowMode = 2;
  }
  if (ezxml_child(element, "ReplaceProperties")) o->properties = true;
}

namespace {

void ReadRange(ezxml_t e, const char* name, int32_t* on, float* min, float* max, bool floor_min) {
  ezxml_t c = ezxml_child(e, name);
  if (!c) return;
  *on = c->txt && (c->txt[0] == '1' || c->txt[0] == 'T' || c->txt[0] == 't') ? 1 : 0;
  if (const char* v = ezxml_attr(c, "Min")) {
    const float f = float(std::atof(v));
    if (!floor_min || f > 0) *min = f;
  }
  if (const char* v = ezxml_attr(c, "Max")) *max = float(std::atof(v));
}

void ReadIntRange(ezxml_t e, const char* name, int32_t* on, int32_t* min, int32_t* max) {
  ezxml_t c = ezxml_child(e, name);
  if (!c) return;
  *on = c->txt && (c->txt[0] == '1' || c->txt[0] == 'T' || c->txt[0] == 't') ? 1 : 0;
  if (const char* v = ezxml_attr(c, "Min")) *min = std::atoi(v);
  if (const char* v = ezxml_attr(c, "Max")) *max = std::atoi(v);
}

}  // namespace

int xqServerReadFitting(ezxml_t element, xqFitting* f) {
  ezxml_t fit = element ? ezxml_child(element, "Fitting") : nullptr;
  if (!fit) return 0;
  f->onlyFitIfOverset = xmlGetBoolChild(fit, "OnlyFitIfOverSet", false) ? 1 : 0;
  if (ezxml_t shrink = ezxml_child(fit, "Shrink")) {
    ReadRange(shrink, "FontSize", &f->shrinkFontSize, &f->fontSizeMin, &f->fontSizeMax, true);
    ReadRange(shrink, "Leading", &f->shrinkLeading, &f->leadingMin, &f->leadingMax, true);
    f->shrink = f->shrinkFontSize || f->shrinkLeading;
  }
  if (ezxml_t stretch = ezxml_child(fit, "Stretch")) {
    ReadRange(stretch, "FontSize", &f->stretchFontSize, &f->fontSizeMin, &f->fontSizeMax, true);
    ReadRange(stretch, "Leading", &f->stretchLeading, &f->leadingMin, &f->leadingMax, true);
    f->stretch = f->stretchFontSize || f->stretchLeading;
  }
  ReadRange(fit, "FontSize", &f->fitFontSize, &f->fontSizeMin, &f->fontSizeMax, true);
  ReadRange(fit, "Leading", &f->fitLeading, &f->leadingMin, &f->leadingMax, true);
  ReadRange(fit, "ParaSpace", &f->fitParaSpace, &f->paraSpaceMin, &f->paraSpaceMax, true);
  ReadIntRange(fit, "CharSpace", &f->fitCharSpace, &f->charSpaceMin, &f->charSpaceMax);
  ReadIntRange(fit, "WordSpace", &f->fitWordSpace, &f->wordSpaceMin, &f->wordSpaceMax);
  if (const char* v = xmlGetChildText(fit, "VAlignment")) {
    if (!std::strcmp(v, "Center") || !std::strcmp(v, "Centre") || !std::strcmp(v, "m") || !std::strcmp(v, "c")) {
      f->vAlign = 'M';
    } else if (!std::strcmp(v, "Top") || !std::strcmp(v, "t")) {
      f->vAlign = 'T';
    } else if (!std::strcmp(v, "Bottom") || !std::strcmp(v, "b")) {
      f->vAlign = 'B';
    } else if (!std::strcmp(v, "Full")) {
      f->vAlign = 'F';
    } else if (!std::strcmp(v, "None")) {
      f->vAlign = 0;
    }
  }
  if (const char* mode = xmlGetChildText(fit, "Mode")) {
    if (!std::strcmp(mode, "Old")) {
      f->mode = 1;
    } else if (!std::strcmp(mode, "Gentle")) {
      f->mode = 2;
    } else if (!std::strcmp(mode, "Strong")) {
      f->mode = 3;
    } else {
      // The settings are still taken, with the mode as it was.
      YZV_REPORT(12, "Fitting mode - expected Old/Gentle/Strong - not '%s'", mode);
    }
  }
  return 1;
}

namespace {

uint32_t Rgb(const XmlColour& c) {
  XQColour colour{};
  colour.type = uint8_t(c.kind & 0xFF);
  colour.count = uint8_t(c.kind >> 8);
  std::copy(c.c, c.c + 4, colour.c);
  uint32_t rgb = 0;
  xqColourToRGB24(nullptr, &rgb, &colour);
  return rgb;
}

// The format filter of "From": font, family, weight, size and colours.
int32_t ReadFindFormat(ServerState* state, ezxml_t from, YzvFindFormat* out) {
  TextStyleParams style;
  if (int32_t rc = readTextStyleParams(state, from, &style)) return rc;
  *out = YzvFindFormat{};
  if (style.fontName) out->fontName = style.fontName;
  if (style.family) out->secondName = style.family;
  out->styleCode = style.weight;
  out->size = style.size;
  out->haveFill = style.haveFill && !style.noFill;
  out->noFill = style.noFill;
  if (out->haveFill) out->fill = Rgb(style.fill);
  out->haveStroke = style.haveStroke && !style.noStroke;
  out->noStroke = style.noStroke;
  if (out->haveStroke) out->stroke = Rgb(style.stroke);
  return 0;
}

struct ReplaceJob {
  ReplaceOptions command;  // the command's own options
  bool haveFitting = false;
  xqFitting fitting;
  int32_t found = 0, replaced = 0;
  std::vector<std::pair<int32_t, std::string>> warnings;  // in page order
  // Replacements that went into invisible text, and their pages (from 1):
  // told in one line, not once a word.
  int32_t invisible = 0;
  std::vector<int32_t> invisiblePages;
  // Letters set in a fallback font, over all the command's pages: each
  // pair of fonts is said once, not once a page.
  std::vector<xqReplaceFellBack> fellBack;
  // What becomes of a page the last pair's search leaves, so that a long
  // document's models are not all held to the end of the run. Before a
  // save (which opens the file it writes in the document's place) it is
  // written into its content and its model let go; before another command
  // it is let go once written, when nothing else holds it, and read again
  // from its content by the commands after, as after a save and a reload;
  // with nothing after that reads the pages it goes unwritten.
  YzvLeftPages leftPages = YzvLeftPages::kLetGo;
  // Each page is searched by a find of its own: the codes the pages' quick
  // tests learn of the document's fonts, and the glyphs' searchable texts,
  // are kept over the command's pages as one find keeps them over its own.
  std::shared_ptr<PageScanCodes> scanCodes = yzvPageScanCodesCreate();
  std::shared_ptr<YzvGlyphTexts> glyphTexts = std::make_shared<YzvGlyphTexts>();
  // The pages finished, for the note of text grown into the bottom margin:
  // each page is replaced on its own, and where a page's text area ends is
  // told by the command's other pages.
  XQMarginPages margins;
};

// A form field whose value holds the text shows it in its appearance, which
// is no page text: the find passes it over, and the page would read as
// replaced throughout. The fields are named, left as they are: setting a
// field's value is an edit of the form's data, not of the page's text.
// A find restricted to a look, or by a pattern, is not matched to values.
void NoteFieldsLeft(ServerState* state, int32_t page, const std::u16string& from, const ReplaceOptions& o,
                    const YzvFindFormat& format, ReplaceJob* job) {
  if (o.wildcards || format.Active()) return;
  XQDoc* engine = serverEngineDocument(state);
  if (!engine) return;
  std::vector<std::string> offering;
  const std::vector<std::string> names =
      xqPageFieldsHoldingText(xqDocGetPageDict(engine, page), from, o.matchCase, o.wholeWords, &offering);
  yzvErrorClear();
  const auto listed = [](const std::vector<std::string>& fields) {
    constexpr size_t kNamed = 4;
    std::string list;
    for (size_t k = 0; k < fields.size() && k < kNamed; ++k) {
      if (k) list += k + 1 == std::min(fields.size(), kNamed) && fields.size() <= kNamed ? " and " : ", ";
      list += fields[k].empty() ? std::string("without a name") : "\u201C" + fields[k] + "\u201D";
    }
    if (fields.size() > kNamed) list += " and " + std::to_string(fields.size() - kNamed) + " more";
    return list;
  };
  if (!names.empty()) {
    const bool one = names.size() == 1;
    std::string text = "Page " + std::to_string(page + 1) + ": " + xqReplaceQuoted(from) +
                       " also stands in the value of " + (one ? "the form field " : "the form fields ") +
                       listed(names) + ", which Replace Text leaves as " + (one ? "it is" : "they are") + " (" +
                       (one ? "its appearance still shows" : "their appearances still show") + " it)";
    job->warnings.emplace_back(50, std::move(text));
  }
  // A choice's options are the form's data too; a list box shows them.
  if (!offering.empty()) {
    const bool one = offering.size() == 1;
    std::string text = "Page " + std::to_string(page + 1) + ": " + xqReplaceQuoted(from) +
                       " also stands among the options of " + (one ? "the form field " : "the form fields ") +
                       listed(offering) + ", which Replace Text leaves as " + (one ? "it is" : "they are");
    job->warnings.emplace_back(50, std::move(text));
  }
  // A free-text annotation draws its own text over the page: a comment,
  // not the page's words.
  const std::vector<XQRect> notes =
      xqPageFreeTextHoldingText(xqDocGetPageDict(engine, page), from, o.matchCase, o.wholeWords);
  if (!notes.empty()) {
    constexpr size_t kNamed = 4;
    std::string places;
    for (size_t k = 0; k < notes.size() && k < kNamed; ++k) {
      if (k) places += k + 1 == std::min(notes.size(), kNamed) && notes.size() <= kNamed ? " and " : ", ";
      places += std::to_string(int(std::lround(notes[k].left))) + ", " + std::to_string(int(std::lround(notes[k].top)));
    }
    if (notes.size() > kNamed) places += " and " + std::to_string(notes.size() - kNamed) + " more";
    const bool one = notes.size() == 1;
    job->warnings.emplace_back(50, "Page " + std::to_string(page + 1) + ": " + xqReplaceQuoted(from) +
                                       " also stands in the text of " +
                                       (one ? "the annotation at " : "the annotations at ") + places +
                                       ", which Replace Text leaves as " + (one ? "it is" : "they are") + " (" +
                                       (one ? "its appearance still shows" : "their appearances still show") + " it)");
  }
}

int32_t ReplaceOne(ServerState* state, int32_t page, ezxml_t replace, ReplaceJob* job) {
  ReplaceOptions o = job->command;
  xqServerReadReplaceOptions(replace, &o);
  ezxml_t from = ezxml_child(replace, "From");
  ezxml_t to = ezxml_child(replace, "To");
  if (!from) {
    YZV_REPORT(12, "\"From\" missing from Replace Text Command");
    return 12;
  }
  if (!to) {
    YZV_REPORT(12, "\"To\" missing from Replace Text Command");
    return 12;
  }
  // Regular expressions are not searched: a pattern taken literally would
  // replace the wrong text and report success.
  if (o.regExp) {
    YZV_REPORT(26, "Pelmor Core build does not support regular expressions!");
    return 26;
  }
  bool have_from = false;
  const std::u16string from_text = xmlGetChildTextW(from, "Text", &have_from);
  const std::u16string to_text = xmlGetChildTextW(to, "Text");
  if (!have_from || from_text.empty()) return 0;
  YzvFind* find = yzvFindCreate(state->doc, from_text.c_str(), o.matchCase, o.wholeWords);
  if (!find) return yzvErrorGet() ? yzvErrorGet() : 4;
  find->scanCodes = job->scanCodes;
  yzvFindShareGlyphTexts(find, job->glyphTexts);
  yzvFindSetWildcards(find, o.wildcards);
  yzvFindSetRange(find, page, page);
  // Only text of the look "From" gives is replaced.
  YzvFindFormat format;
  if (int32_t rc = ReadFindFormat(state, from, &format)) {
    yzvFindFree(find);
    return rc;
  }
  yzvFindSetFormat(find, format);
  std::unique_ptr<xqReplaceInfo, decltype(&xqReplaceInfoFree)> info(xqReplaceInfoCreate(), &xqReplaceInfoFree);
  if (!info) {
    yzvFindFree(find);
    return yzvErrorGet();
  }
  xqReplaceInfoSetText(info.get(), to_text.c_str());
  info->reflowMode = o.reflowMode;
  info->align = o.align;
  info->force = o.force ? 1 : 0;
  // No server command undoes an edit: a match keeps nothing for undo (each
  // one captured its whole box again, a third of a long replace's time),
  // and a match whose new text the font cannot show still keeps its old
  // text whole.
  info->neverUndone = true;
  if (job->haveFitting) info->fitting = new xqFitting(job->fitting);
  info->margins = &job->margins;
  // Only the last pair's search is the command's last look at the page.
  const int32_t rc = replace->next ? yzvReplaceAlterText(find, info.get())
                                   : yzvReplaceAllLeaving(find, info.get(), job->leftPages);
  const int32_t found = yzvFindMatchCount(find);
  const int32_t replaced = xqReplaceInfoChangeCount(info.get());
  for (const xqReplaceFellBack& f : info->fellBack) {
    const std::string said = fallbackFontWarning(f.chars, f.face, f.fallback);
    std::erase_if(info->warnings, [&](const auto& w) { return w.first == 50 && w.second == said; });
    xqReplaceNoteFellBack(&job->fellBack, f.face, f.fallback, f.chars);
  }
  job->warnings.insert(job->warnings.end(), info->warnings.begin(), info->warnings.end());
  if (info->invisible > 0) {
    job->invisible += info->invisible;
    if (job->invisiblePages.empty() || job->invisiblePages.back() != page + 1) job->invisiblePages.push_back(page + 1);
  }
  if (!rc) NoteFieldsLeft(state, page, from_text, o, format, job);
  yzvFindFree(find);
  job->found += found;
  job->replaced += replaced;
  if (rc) {
    serverLog(state, "Error during search & replace page %d in %s - %s", page + 1, state->currentPath.c_str(),
              yzvErrorMessage());
    return rc;
  }
  serverLog(state, "Replaced %d occurences, skipped %d", replaced, found - replaced);
  return 0;
}

// The pair over the document's metadata strings.
int32_t ReplaceProperties(ServerState* state, ezxml_t replace, ReplaceJob* job) {
  ReplaceOptions o = job->command;
  xqServerReadReplaceOptions(replace, &o);
  ezxml_t from = ezxml_child(replace, "From");
  ezxml_t to = ezxml_child(replace, "To");
  if (!from || !to) return 0;  // reported by the page pass already
  bool have_from = false;
  const std::u16string from_text = xmlGetChildTextW(from, "Text", &have_from);
  const std::u16string to_text = xmlGetChildTextW(to, "Text");
  if (!have_from || from_text.empty()) return 0;
  YzvFind* find = yzvFindCreate(state->doc, from_text.c_str(), o.matchCase, o.wholeWords);
  if (!find) return yzvErrorGet() ? yzvErrorGet() : 4;
  std::unique_ptr<xqReplaceInfo, decltype(&xqReplaceInfoFree)> info(xqReplaceInfoCreate(), &xqReplaceInfoFree);
  int32_t rc = info ? 0 : yzvErrorGet();
  if (info) {
    xqReplaceInfoSetText(info.get(), to_text.c_str());
    rc = yzvReplaceInMetadata(find, info.get());
    job->replaced += info->count;
  }
  yzvFindFree(find);
  return rc;
}

int32_t ReplacePage(ServerState* state, int32_t page, ezxml_t command, ezxml_t, void* user) {
  auto* job = static_cast<ReplaceJob*>(user);
  for (ezxml_t r = ezxml_child(command, "Replace"); r; r = r->next) {
    if (int32_t rc = ReplaceOne(state, page, r, job)) return rc;
  }
  return 0;
}

int32_t CmdReplaceText(ServerState* state, ezxml_t command, ezxml_t result) {
  if (!state->doc) return reportNoDocument();
  ReplaceJob job;
  xqServerReadReplaceOptions(command, &job.command);
  yzvErrorClear();
  job.haveFitting = xqServerReadFitting(command, &job.fitting) != 0;
  switch (laterPageUse(command)) {
    case LaterPageUse::kSaveNext: job.leftPages = YzvLeftPages::kWriteForSave; break;
    case LaterPageUse::kRead: job.leftPages = YzvLeftPages::kWrite; break;
    case LaterPageUse::kNone: job.leftPages = YzvLeftPages::kLetGo; break;
  }
  if (yzvErrorGet()) {
    serverAddWarning(state, yzvErrorGet(), yzvErrorMessage());
    yzvErrorClear();
  }
  const PageRange range = getPageRange(state, command);
  // The command is one step: the fits and links that follow a replace
  // are undone with it, and its answer says the replaced text stays.
  XQDoc* engine = serverEngineDocument(state);
  const uint64_t mark = xqDocUndoMark(engine);
  const int32_t replaced = forEachPage(state, range, false, true, command, result, ReplacePage, &job);
  xqDocUndoJoinSince(serverEngineDocument(state) == engine ? engine : nullptr, mark, "Replace");
  if (replaced) return replaced;
  job.margins.Say(yzvDocPageCount(state->doc), &job.warnings, state->doc ? state->doc->engine : nullptr);
  // The font and spacing tables the pages' analyses learnt read the text
  // as it was: the commands after learn them again from the pages as they
  // now read, as after a save and a reload (which start without them).
  if (job.leftPages == YzvLeftPages::kWrite && job.replaced > 0) fontStatsReset(state->doc);
  if (job.command.properties) {
    for (ezxml_t r = ezxml_child(command, "Replace"); r; r = r->next) {
      if (int32_t rc = ReplaceProperties(state, r, &job)) return rc;
    }
  }
  xmlAddIntChild(state, result, "Found", job.found);
  xmlAddIntChild(state, result, "Replaced", job.replaced);
  // Text that no longer fits its box is never reported as a clean success.
  for (const auto& w : job.warnings) serverAddWarning(state, w.first, w.second.c_str());
  for (const xqReplaceFellBack& f : job.fellBack) {
    serverAddWarning(state, 50, fallbackFontWarning(f.chars, f.face, f.fallback).c_str());
  }
  // A scan's text layer changed is searched anew, and shows nothing new.
  if (job.invisible > 0) {
    serverAddWarning(state, 15, xqTLInvisibleEditsMessage(job.invisible, "replacement", job.invisiblePages).c_str());
  }
  if (job.warnings.empty() && job.fellBack.empty() && job.invisible == 0) serverSetStatusOK(state);
  return 0;
}

int32_t BeginEditPage(YZVPage* page) {
  int32_t boxes = 0;
  return yzvBeginEdit(page, &boxes);
}

}  // namespace

void RegisterFindCommands(CommandTable& table) {
  table.Bind("Replace Text", CmdReplaceText);
  // A default only: a caller's own entry set before the table is built
  // stays in force.
  setDefaultBeginEditFunction(BeginEditPage);
}

}  // namespace kyv::Qestra

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "Qestra/global/CharClass.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/MacroExpander.h"
#include "Qestra/global/Nozzle.h"
#include "Qestra/global/OutputMap.h"
#include "Qestra/global/WideString.h"
#include "Qestra/vadrel2/ElementQueries.h"
#include "Qestra/vadrel2/GalleyOutput.h"
#include "Qestra/vadrel2/GalleyPage.h"
#include "Qestra/vadrel2/TextFrame.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqstem.h"

namespace kyv::Qestra {
namespace {

constexpr int32_t kMaxExpansion = 0x7FFFFF;

int WriteRaw(Toolkit* tk, const ichar* text) {
  for (int32_t i = tk->nozzleTop; i >= 0; --i) {
    Nozzle* n = tk->nozzles[size_t(i)];
    if (!n) continue;
    if (n->writeText(n, text) < 0) return yzvErrorGet() ? yzvErrorGet() : 22;
    if (n->stop) break;
  }
  return 0;
}

}  // namespace

int outputToNozzles(Toolkit* tk, YzvOutputMap* map, const ichar* text) {
  if (!tk || !text || !*text) return 0;
  if (tk->nozzleTop < 0) {
    Nozzle* file = yzvFileNozzleCreate("output.txt", 0, 0);
    if (!file) return yzvErrorGet();
    const int pushed = toolkitPushNozzle(tk, file);
    if (pushed) {
      nozzleClose(file);
      return pushed;
    }
  }
  if (!map) return WriteRaw(tk, text);
  // The map may lengthen the text (entities): room grows until it fits.
  size_t room = std::u16string_view(text).size() * 2 + 16;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::u16string out(room, u'\0');
    const long n = yzvOutputMapRun(map, out.data(), out.data() + out.size(), text);
    if (n >= 0) {
      out.resize(size_t(n));
      yzvErrorClear();
      return WriteRaw(tk, out.c_str());
    }
    room *= 4;
  }
  YZV_REPORT(1, "outputToNozzles");
  return 1;
}

int expandMacros(Toolkit* tk, YzvOutputMap* map, const std::u16string& text, std::u16string* out) {
  out->clear();
  if (!tk) {
    YZV_REPORT(27, "Toolkit not ready");
    return 27;
  }
  int32_t size = std::max<int32_t>(toolkitGetParam(tk, kMinBuffSize), 16);
  for (;;) {
    std::u16string buffer(size_t(size), u'\0');
    size_t length = size_t(size);
    const int result = srepExpand(tk->macros, buffer.data(), &length, text.c_str(), map);
    if (result == 0) {
      buffer.resize(std::min(length, buffer.size()));
      *out = std::move(buffer);
      return yzvErrorClear();
    }
    if (result != 1) {
      const std::string macro = yzvUtf16ToUtf8(text.data(), text.size());
      YZV_REPORT(yzvErrorGet() ? yzvErrorGet() : result, "Macro %s in %s", yzvErrorMessage(), macro.c_str());
      return yzvErrorGet();
    }
    // Too small: twice the room, up to the limit.
    if (size > kMaxExpansion / 2) {
      YZV_REPORT(1, "%d bytes required", size * 2);
      return 1;
    }
    size *= 2;
  }
}

int outputMacroText(Toolkit* tk, YZVStyle* style, const std::u16string& text) {
  if (!style || !style->map) {
    YZV_REPORT(12, "No output map set in style");
    return 12;
  }
  if (text.empty()) return 0;
  toolkitSetCurrentStyle(tk, style);
  toolkitSetMacroFlags(tk, 0);
  std::u16string expanded;
  const int status = expandMacros(tk, style->map, text, &expanded);
  if (status) return status;
  return outputToNozzles(tk, nullptr, expanded.c_str());
}

int outputText(Toolkit* tk, YzvOutputMap* map, const std::u16string& text) {
  return outputToNozzles(tk, map, text.c_str());
}

uint32_t outputEventBit(int event) {
  static const uint32_t kBits[23] = {0,       0x4,     0x2,     0x8,     0x10,    0x20,    0x1,     0x40,
                                     0x80,    0x100,   0x200,   0x800,   0,       0x2000,  0x4000,  0x8000,
                                     0x10000, 0x20000, 0x40000, 0x80000, 0,       0,       0x1};
  return event >= 0 && event < 23 ? kBits[event] : 0;
}

int outputResetState(Toolkit* tk, YZVStyle* style) {
  int status = 0;
  if (style->resetMode == 1 && style->writeMarkup) status = markupClose(tk, style, 0, -1, 0);
  style->openBits = 0;
  style->openBand = 0;
  style->openFont = -1;
  if (style->map) yzvOutputMapResetCase(style->map);
  return status;
}

int outputMacro(Toolkit* tk, YZVStyle* style, const std::u16string& text, bool has_item, uint32_t bit) {
  if (!style) return 0;
  if (style->sectionOutput || has_item) return outputMacroText(tk, style, text);
  if (text.empty()) return 0;
  Nozzle* capture = yzvMemNozzleCreate(0);
  if (!capture || toolkitPushNozzle(tk, capture) != 0) {
    if (capture) nozzleClose(capture);
    YZV_REPORT(4, "Cannot disable section output due to lack of memory");
    return 4;
  }
  // The capture stops the text going on down the stack.
  capture->stop = 1;
  int status = outputMacroText(tk, style, text);
  std::u16string captured;
  if (!status && style->sectionOutput) {
    int32_t length = 0;
    ichar* got = yzvMemNozzleGetText(capture, &length);
    if (got) captured.assign(got, size_t(length));
    std::free(got);
  }
  toolkitPopNozzle(tk);
  if (status || captured.empty()) return status;
  if (bit & style->resetMask) status = outputResetState(tk, style);
  return status ? status : outputToNozzles(tk, nullptr, captured.c_str());
}

int outputEntityText(Toolkit* tk, YZVStyle* style, int32_t entity, int begin) {
  if (entity == kNoEntity) return 0;
  const std::u16string* start = nullptr;
  const std::u16string* end = nullptr;
  const int status = entityTexts(tk, entity, &start, &end);
  if (status) return status;
  return outputMacroText(tk, style, begin ? *start : *end);
}

int outputEvent(Toolkit* tk, YZVStyle* style, int event, int begin) {
  if (!style || event < 0 || event >= int(style->events.size())) return 0;
  const EventPair& pair = style->events[size_t(event)];
  const uint32_t bit = outputEventBit(event);
  if (!begin && (style->sectionOutput || pair.hasItem) && (bit & style->resetMask)) {
    const int status = outputResetState(tk, style);
    if (status) return status;
  }
  return outputMacro(tk, style, begin ? pair.begin : pair.end, pair.hasItem != 0, bit);
}

// ---- Hyphen joining ----

namespace {

const char* const kEndings[] = {
    "able", "al", "alism", "alize", "ance", "ant", "ate", "ation", "ational", "ative", "ator", "ators",
    "ble", "ed", "eds", "eed", "ement", "ements", "ence", "ent", "er", "fic", "ful", "fulness", "fully",
    "ible", "ic", "ical", "icate", "icates", "ies", "ing", "ings", "ion", "ions", "ism", "ive", "ised",
    "ity", "ities", "eration", "erations", "est", "ives", "ivity", "ivities", "iveness", "ization",
    "izations", "ize", "izer", "lence", "lences", "less", "log", "logs", "ment", "ments", "ness", "ous",
    "ousness", "sses", "ter", "ters", "tion", "tions", "tional", "tionals"};

bool IsHyphenChar(char16_t c) { return c == '-' || c == 0xAD; }
bool IsBlankChar(char16_t c) { return c == ' ' || c == kInferredSpace || c == kFragmentSeparator || c == 0xA0; }

std::string LowerAscii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    const char16_t l = yzvToLower(c);
    out += l < 0x80 ? char(l) : '?';
  }
  // Cut after the last letter.
  size_t end = out.size();
  while (end > 0 && !std::isalpha(static_cast<unsigned char>(out[end - 1]))) --end;
  out.resize(end);
  return out;
}

bool ListHas(const Toolkit* tk, const std::string& word) {
  return std::binary_search(tk->wordList.begin(), tk->wordList.end(), word);
}

}  // namespace

int hyphenJoin(const Toolkit* tk, const std::u16string& before, const std::u16string& after_in) {
  std::u16string after = after_in;
  if (!after.empty() && IsHyphenChar(after[0])) after.erase(0, 1);
  const char16_t n = after.empty() ? 0 : after[0];
  if (before.size() == 1 && IsHyphenChar(before[0])) return 0;
  size_t end = before.size();
  while (end > 0 && IsBlankChar(before[end - 1])) --end;
  if (end == 0) return 0;
  size_t last = end;  // one past the last character of the word part
  while (last > 0 && IsHyphenChar(before[last - 1])) --last;
  if (last == 0) return 0;
  size_t start = last;
  bool hyphen_met = false;
  while (start > 0) {
    const char16_t c = before[start - 1];
    if (yzvIsAlpha(c) || yzvIsDigit(c)) {
      --start;
    } else if (IsHyphenChar(c) && !hyphen_met) {
      hyphen_met = true;
      --start;
    } else {
      break;
    }
  }
  while (start < last && IsHyphenChar(before[start])) ++start;
  if (start >= last) return 0;
  const std::u16string word = before.substr(start, last - start);
  if (yzvIsDigit(word.front()) || yzvIsDigit(word.back()) || yzvIsDigit(n)) return 0;
  const char16_t tail = word.back();
  if (yzvIsLowerLetter(tail) && !yzvIsLowerLetter(n)) return 0;
  if (yzvIsUpperLetter(tail) && !yzvIsUpperLetter(n)) return 0;
  size_t k = 0;
  while (k < after.size() && !IsBlankChar(after[k]) && !IsHyphenChar(after[k])) ++k;
  if (k > 1023 || word.size() > 1023) return 0;
  const std::string second = LowerAscii(after.substr(0, k));
  const std::string first = LowerAscii(word);
  for (const char* e : kEndings) {
    if (second == e) return 1;
  }
  const std::string joined = first + second;
  if (joined.size() >= 1024) return 0;
  if (tk && tk->wordCheck) {
    std::u16string wide(joined.begin(), joined.end());
    if (tk->wordCheck(wide.c_str(), tk->wordCheckData)) return 1;
    std::u16string wf(first.begin(), first.end()), ws(second.begin(), second.end());
    if (first.size() < 3 || !tk->wordCheck(wf.c_str(), tk->wordCheckData)) return 1;
    return tk->wordCheck(ws.c_str(), tk->wordCheckData) ? 0 : 1;
  }
  if (!tk) return 1;
  if (ListHas(tk, joined)) return 1;
  if (!joined.empty() && joined[0] >= 'a') {
    std::string stem = joined.substr(0, 199);
    stemWord(stem.data());
    stem.resize(std::strlen(stem.c_str()));
    for (const std::string& w : tk->wordList) {
      std::string ws = w.substr(0, 199);
      stemWord(ws.data());
      ws.resize(std::strlen(ws.c_str()));
      if (ws == stem || w == stem) return 1;
    }
  }
  if (ListHas(tk, first)) return 0;
  if (tk->wordList.empty()) return 1;
  return ListHas(tk, second) ? 0 : 1;
}

// ---- Input maps ----

long glyphsToText(Toolkit* tk, const YzvInputMapList* maps, const char* font, const std::vector<GlyphCode>& glyphs,
                  bool glyph_keyed, std::u16string* out, size_t room) {
  out->clear();
  const ichar* prefix = nullptr;
  const ichar* suffix = nullptr;
  const ichar* macro = nullptr;
  yzvInputMapTexts(maps, font, &prefix, &suffix, &macro);
  const bool has_macro = macro && *macro;
  auto put = [&](const std::u16string& text) {
    if (out->size() + text.size() > room) return false;
    *out += text;
    return true;
  };
  auto unit = [](uint32_t c) {
    std::u16string t;
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      t += char16_t(0xD800 + (c >> 10));
      t += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      t += char16_t(c);
    }
    return t;
  };
  const KeywordMap* words = toolkitFindMap(tk, "WordMap");
  for (const GlyphCode& g : glyphs) {
    bool fits = true;
    if ((g.code > 255 && !has_macro) || (!glyph_keyed && !g.name.empty() && xqGlyphNameKnown(g.name.c_str()))) {
      ichar mapped[64];
      const long n = g.unicode <= 0xFFFF ? yzvInputMapLookup(maps, font, ichar(g.unicode), mapped, 64) : -1;
      // A glyph without a character (Unicode 0) writes nothing: a NUL in
      // the text would cut it short for C-string readers.
      if (n >= 0) fits = put(std::u16string(mapped, size_t(n)));
      else if (g.unicode != 0) fits = put(unit(g.unicode));
    } else if (has_macro) {
      std::u16string expanded;
      if (expandMacros(tk, nullptr, macro, &expanded) != 0) return -2;
      fits = put(expanded);
    } else if (g.name.find("space") != std::string::npos) {
      fits = put(unit(g.code));
    } else {
      std::u16string text = prefix ? std::u16string(prefix) : std::u16string();
      text.append(g.name.begin(), g.name.end());
      if (suffix) text += suffix;
      const ichar* start = nullptr;
      const ichar* end = nullptr;
      const ichar* value = words && words->count > 0 ? keywordMapFind(text.c_str(), words, 0, &start, &end, nullptr) : nullptr;
      // Only an entry for the whole name replaces it.
      if (value && start == text.c_str() && size_t(end - start) == text.size()) text = value;
      fits = put(text);
    }
    if (!fits) return -1;
  }
  return long(out->size());
}

// ---- Word maps ----

int outputViaWordMap(Toolkit* tk, YZVStyle* style, const std::u16string& text, bool via_macros) {
  const KeywordMap* map = toolkitFindMap(tk, "WordMap");
  if (!map) return outputToNozzles(tk, style->map, text.c_str());
  std::u16string rest = text;
  // Each pass writes the text before a match and its replacement.
  for (int guard = 0; !rest.empty() && guard < 100000; ++guard) {
    const ichar* start = nullptr;
    const ichar* end = nullptr;
    const ichar* value = keywordMapFind(rest.c_str(), map, 0, &start, &end, nullptr);
    if (!value) break;
    const size_t at = size_t(start - rest.c_str()), stop = size_t(end - rest.c_str());
    int status = outputToNozzles(tk, style->map, rest.substr(0, at).c_str());
    if (status) return status;
    std::u16string replacement(value);
    // "Colour" becomes "Color": an upper-case start carries over.
    if (!replacement.empty() && yzvIsUpperLetter(rest[at]) && yzvIsLowerLetter(replacement[0])) {
      replacement[0] = yzvToUpper(replacement[0]);
    }
    size_t after = stop;
    // The key matched a plural: the plural ending stays.
    if (after < rest.size() && (rest[after] == 's' || rest[after] == 'S') &&
        (after + 1 >= rest.size() || !yzvIsAlnum(rest[after + 1]))) {
      replacement += rest[after];
      ++after;
    }
    status = via_macros ? outputMacroText(tk, style, replacement)
                        : outputToNozzles(tk, style->map, replacement.c_str());
    if (status) return status;
    rest = rest.substr(after);
  }
  return outputToNozzles(tk, style->map, rest.c_str());
}

// ---- Galleys ----

namespace {

int32_t FontIndex(const YZVDoc* doc, const TextFragment* f) {
  for (size_t i = 0; i < doc->fontStats.size(); ++i) {
    if (doc->fontStats[i].name == f->fontName && std::fabs(doc->fontStats[i].size - f->fontSize) <= 0.2f) return int32_t(i);
  }
  return -1;
}

}  // namespace

// A page's text through the "WordMap" when it has words, else straight
// out; whether mapped words expand macros is the page's document's choice.
int outputPageWords(Toolkit* tk, YZVStyle* style, const YZVDoc* doc, const std::u16string& text) {
  if (text.empty()) return 0;
  const KeywordMap* words = toolkitFindMap(tk, "WordMap");
  if (words && words->count > 0) {
    return outputViaWordMap(tk, style, text, doc && (doc->features & kFeatRawMapWords) != 0);
  }
  return outputText(tk, style->map, text);
}

namespace {

}  // namespace

int outputFragment(OutputCursor* c, YZVPage* page, YZVStyle* style, const TextFragment* f, const std::u16string& text) {
  if (!c || !page || !style || !f) return 0;
  Toolkit* tk = page->doc->toolkit;
  YZVDoc* doc = page->doc;
  int status = 0;
  const bool links = doc->linkSwitch != -1 && pageLinkCount(page) > 0;
  const LinkSource* link = links ? linkCoveringRect(page, f->rect) : nullptr;
  auto close_link = [&] {
    if (c->openLink && !status) status = outputMacroText(tk, style, c->openLinkEnd);
    c->openLink = nullptr;
  };
  if (style->writeMarkup) {
    const uint32_t bits = fontStyleBits(tk, f) | (f->kind & 0x60);
    const int32_t font = FontIndex(doc, f);
    // A link stays open over fragments of one style; markup changing
    // inside it would cross its end.
    if (c->openLink && (link != c->openLink || bits != c->lastBits || font != c->lastFont)) close_link();
    if (!status) status = markupClose(tk, style, bits, font, f->fontSize);
    if (!status) status = markupOpen(tk, style, bits, font, f->fontSize);
    c->lastBits = bits;
    c->lastFont = font;
  } else if (c->openLink && link != c->openLink) {
    close_link();
  }
  std::u16string piece = text;
  if (link && link != c->openLink && !status) {
    // The blank before the first linked word stays outside the link.
    size_t lead = 0;
    while (lead < piece.size() && piece[lead] == u' ') ++lead;
    status = outputPageWords(tk, style, doc, piece.substr(0, lead));
    piece.erase(0, lead);
    const std::u16string* end_text = status ? nullptr : writeLinkStart(page, style, f->rect, &status);
    if (end_text) {
      c->openLink = link;
      c->openLinkEnd = *end_text;
    }
  }
  if (!status) status = outputPageWords(tk, style, doc, piece);
  if (tk->highlightCount > 0 && std::any_of(text.begin(), text.end(), [](char16_t ch) { return ch > 0x20; })) {
    --tk->highlightCount;
  }
  return status;
}

// ---- The output cursor ----

void cursorStartGalley(OutputCursor* c, Galley* g) {
  *c = OutputCursor();
  c->galley = g;
}

void cursorStartRun(OutputCursor* c, WordRun* r) {
  *c = OutputCursor();
  // Taken as found by cursorNextRun: fragment 0 of this run comes next.
  while (r && (r->flags & kRunRemoved)) r = r->next;
  if (!r) {
    c->end = 1;
    return;
  }
  c->run = r;
  c->fresh = true;
}

int cursorNextRun(OutputCursor* c) {
  if (!c || c->end) return 0;
  WordRun* r = c->run ? c->run->next : nullptr;
  // Bounded by the page's runs: a damaged chain cannot loop the walk.
  for (size_t guard = 0; guard < 10000000; ++guard) {
    if (!r) {
      Galley* g = c->galley;
      if (g && c->paraIndex < g->paraCount && c->paraIndex < kGalleySlots) {
        r = g->paras[size_t(c->paraIndex++)];
        c->flags &= ~kCursorAfterJoined;
        if (!r) continue;
      } else if (g && g->chainNext && !g->chainNext->item.written) {
        Galley* next = g->chainNext;
        c->flags |= kCursorNextGalley;
        if (next->item.page != g->item.page) {
          c->flags |= kCursorOtherPage;
          if (next->item.page) next->item.page->doc->currentPage = next->item.page->number;
        }
        next->item.written = 1;
        c->galley = next;
        c->paraIndex = 0;
        continue;
      } else {
        c->end = 1;
        c->run = nullptr;
        return 0;
      }
    }
    if (r->flags & kRunRemoved) {
      r = r->next;
      continue;
    }
    c->run = r;
    c->fragmentIndex = 0;
    c->position = 0;
    c->flags |= r->flags | kCursorRunStart;
    return 1;
  }
  c->end = 1;
  return 0;
}

int cursorNext(OutputCursor* c) {
  if (!c) return 0;
  c->flags = (c->flags & kCursorHyphenJoined) ? uint32_t(kCursorAfterJoined) : 0u;
  if (c->fresh && c->run) c->flags |= c->run->flags | kCursorRunStart;
  c->fresh = false;
  while (!c->run || c->fragmentIndex >= c->run->FragmentCount()) {
    if (!cursorNextRun(c)) return 0;
  }
  const std::u16string& t = c->run->text;
  // The separator after the fragment before: piece i is fragment i's text.
  if (c->fragmentIndex > 0 && c->position < t.size() && t[c->position] == kFragmentSeparator) ++c->position;
  c->fragment = c->run->fragments[size_t(c->fragmentIndex)];
  c->kind = c->run->kinds.size() > size_t(c->fragmentIndex) ? c->run->kinds[size_t(c->fragmentIndex)] : c->fragment->kind;
  const size_t stop = std::min(t.find(kFragmentSeparator, c->position), t.size());
  c->text = t.substr(c->position, stop - c->position);
  c->position = stop;
  ++c->fragmentIndex;
  // After a joined hyphen the line goes straight on.
  if (c->flags & kCursorAfterJoined) c->flags &= ~uint32_t(kRunLineBreak | kRunParaStart);
  return 1;
}

Galley* galleyOfRun(const WordRun* run) {
  if (!run || !run->page) return nullptr;
  for (Galley* g : run->page->info.galleys) {
    for (int i = 0; i < g->paraCount && i < kGalleySlots; ++i) {
      size_t guard = 0;
      for (const WordRun* r = g->paras[size_t(i)]; r && guard < 10000000; r = r->next, ++guard) {
        if (r == run) return g;
      }
    }
  }
  return nullptr;
}

namespace {

struct Writer {
  Toolkit* tk;
  YZVStyle* style;
  YZVDoc* doc;
  bool joinedHyphen = false;  // the previous line ended in a joined hyphen
  int status = 0;

  void Macro(const std::u16string& text) {
    if (!status) status = outputMacroText(tk, style, text);
  }
  void Text(const std::u16string& text) {
    if (!status) status = outputPageWords(tk, style, doc, text);
  }
  void Event(int event, int begin) {
    if (!status) status = outputEvent(tk, style, event, begin);
  }
  // An entity marked plain writes no texts around its galleys.
  void Entity(int32_t entity, int begin) {
    if (!status && !entityPlain(tk, entity)) status = outputEntityText(tk, style, entity, begin);
  }
};

// The visible text of a run: separators dropped, inferred spaces as blanks.
std::u16string RunText(const WordRun* r) {
  std::u16string out;
  for (char16_t c : r->text) {
    if (c == kFragmentSeparator) continue;
    out += c == kInferredSpace ? u' ' : c;
  }
  return out;
}

std::u16string FirstWord(const WordRun* r) {
  const std::u16string t = RunText(r);
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  size_t j = i;
  while (j < t.size() && t[j] != ' ') ++j;
  return t.substr(i, j - i);
}

// A run written fragment by fragment, with the character markup of each
// and the link markup around text under a link; `text` is the run's
// visible text as the line end leaves it.
void WriteMarkedRun(Writer& w, WordRun* r, const std::u16string& text) {
  const size_t pieces = size_t(std::count(r->text.begin(), r->text.end(), kFragmentSeparator)) + 1;
  if (pieces != r->fragments.size() || !r->page) {
    w.Text(text);
    return;
  }
  OutputCursor cursor;
  cursorStartRun(&cursor, r);
  size_t budget = text.size();
  while (!w.status && cursorNext(&cursor) && cursor.run == r) {
    std::u16string piece = cursor.text.substr(0, budget);
    for (char16_t& c : piece) {
      if (c == kInferredSpace) c = u' ';
    }
    budget -= piece.size();
    w.status = outputFragment(&cursor, r->page, w.style, cursor.fragment, piece);
  }
  // A link left open ends with the run.
  if (cursor.openLink && !w.status) w.status = outputMacroText(w.tk, w.style, cursor.openLinkEnd);
}

const WordRun* LastLiveRun(const WordRun* first) {
  const WordRun* last = nullptr;
  for (const WordRun* r = first; r; r = r->next) {
    if (!(r->flags & kRunRemoved)) last = r;
  }
  return last;
}

// The paragraph's average line spacing (bottom to bottom); the height of
// its line when it has one.
float ParagraphSpacing(const WordRun* first) {
  const float spacing = paraLineSpacing(first);
  if (spacing > 0 || !first || first->next) return spacing;
  return rectHeight(wordRunRect(first));
}

// Empty lines for the space between two paragraphs of one galley: one for
// a gap of more than a line in the same font, else the lines the gap would
// hold (at most 3); one more when the style asks for extra gap lines.
int ParagraphGapLines(const Writer& w, const WordRun* previous, const WordRun* next) {
  if (!(w.doc->features & kFeatParaGaps) || !(w.style->sectionOutput || w.style->events[6].hasItem)) return 0;
  const WordRun* L = LastLiveRun(previous);
  const float s = ParagraphSpacing(previous);
  if (!L || !next || !(s > 0)) return 0;
  const YzvRect a = wordRunRect(L), b = wordRunRect(next);
  int n = 0;
  if (std::fabs(L->runFontSize - next->runFontSize) < 0.0005f && L->runFontName == next->runFontName) {
    n = (a.bottom - b.top) / s > 0.86f ? 1 : 0;
  } else {
    n = std::min(3, lineAdvanceCount(w.style, next->flags, a, b, s));
  }
  if (n <= 0) return 0;
  return w.style->extraGapLines > 1 ? n + 1 : n;
}

// Empty lines before a galley that starts a paragraph, after the galley
// written before it.
int GalleyGapLines(const Writer& w, const Galley* previous, const Galley* g) {
  const uint32_t both = kFeatGalleyGaps | kFeatParaGaps;
  if (!previous || previous == g || (w.doc->features & both) != both) return 0;
  if (!(w.style->sectionOutput || w.style->events[5].hasItem)) return 0;
  if (g->cell || g->paraCount == 0 || !(g->paras[0]->flags & kRunParaStart) || previous->paraCount == 0) return 0;
  const int relation = galleyVerticalRelation(previous, g);
  if (relation == 2 || relation == 3) {
    const WordRun* last_para = previous->paras[size_t(previous->paraCount - 1)];
    const WordRun* L = LastLiveRun(last_para);
    const float s = ParagraphSpacing(last_para);
    if (!L || !(s > 0)) return 0;
    int n = std::min(3, lineAdvanceCount(w.style, g->paras[0]->flags, wordRunRect(L), wordRunRect(g->paras[0]), s));
    if (n <= 0) return 0;
    return w.style->extraGapLines >= 2 ? n + 1 : n;
  }
  return previous->chainNext == g ? 0 : 1;
}

void WriteGapLines(Writer& w, int n) {
  // A style that joins lines with a blank still breaks the line for a gap.
  const std::u16string& end = w.style->lineEnd.find(u'\n') != std::u16string::npos ? w.style->lineEnd : u"\n";
  for (int i = 0; i < n && !w.status; ++i) w.Macro(end);
}

// One run of a paragraph: a paragraph started inside the chain closes the
// one before, a line end goes before every line but the first (none after
// a joined hyphen), and the run's text is written with its trailing blank
// or joined hyphen taken off.
void StepRun(Writer& w, OutputCursor* c) {
  WordRun* r = c->run;
  w.joinedHyphen = (c->flags & kCursorHyphenJoined) != 0;
  std::u16string text = RunText(r);
  if (c->paraOpen && (r->flags & (kRunParaStart | kRunListItem))) {
    // A run that starts a paragraph inside a chain closes the one before.
    if (w.style->writeMarkup && !w.status) w.status = markupClose(w.tk, w.style, 0, -1, 0);
    w.Event(6, 0);
    w.Event(6, 1);
    c->paraOpen = 0;
    w.joinedHyphen = false;
  }
  if (c->paraOpen && !w.joinedHyphen) {
    if ((r->flags & kRunLineBreak) || (w.doc->features & kFeatLineBreaks)) w.Macro(u"\n");
    else w.Macro(w.style->lineEnd);
  }
  c->paraOpen = 1;
  w.joinedHyphen = false;
  WordRun* next = r->next;
  while (next && (next->flags & kRunRemoved)) next = next->next;
  if ((w.doc->features & kFeatDehyphenate) && next && textEndsWithHyphen(r->text) &&
      hyphenJoin(w.tk, text, FirstWord(next))) {
    while (!text.empty() && (text.back() == ' ' || IsHyphenChar(text.back()))) text.pop_back();
    w.joinedHyphen = true;
  }
  // A line's own trailing blank would double the line-end text.
  if (next && !w.joinedHyphen) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  if (w.style->writeMarkup || (r->page && pageLinkCount(r->page) > 0 && w.doc->linkSwitch != -1)) {
    WriteMarkedRun(w, r, text);
  } else {
    w.Text(text);
  }
  c->flags = w.joinedHyphen ? (c->flags | kCursorHyphenJoined) : (c->flags & ~uint32_t(kCursorHyphenJoined));
}

void WriteParagraph(Writer& w, WordRun* first, int gap_lines = 0) {
  w.Event(6, 1);
  OutputCursor step;
  for (WordRun* r = first; r && !w.status; r = r->next) {
    if (r->flags & kRunRemoved) continue;
    step.run = r;
    StepRun(w, &step);
  }
  w.joinedHyphen = false;
  if (w.style->writeMarkup && !w.status) {
    w.status = markupClose(w.tk, w.style, 0, -1, 0);
  }
  // The gap before the next paragraph goes inside this one's end.
  WriteGapLines(w, gap_lines);
  w.Event(6, 0);
}

}  // namespace

int outputStep(OutputCursor* c, YZVStyle* style) {
  if (!c || !c->run || !c->run->page || !style || (c->run->flags & kRunRemoved)) return 0;
  YZVDoc* doc = c->run->page->doc;
  Writer w{doc->toolkit, style, doc};
  StepRun(w, c);
  return w.status;
}

int outputGalley(Toolkit* tk, YZVStyle* style, Galley* galley) {
  if (!galley || galley->item.written) return 0;
  Writer w{tk, style, galley->item.page->doc};
  tk->currentDoc = w.doc;
  size_t guard = 0;
  YZVPage* page = galley->item.page;
  for (Galley* g = galley; g && !g->item.written && !w.status && guard < 100000; g = g->chainNext, ++guard) {
    g->item.written = 1;
    w.Event(5, 1);
    w.Entity(g->item.entity, 1);
    WriteGapLines(w, GalleyGapLines(w, page->outputGalley, g));
    std::vector<WordRun*> paras;
    for (int i = 0; i < g->paraCount; ++i) {
      if (!(g->paras[size_t(i)]->flags & kRunRemoved)) paras.push_back(g->paras[size_t(i)]);
    }
    for (size_t i = 0; i < paras.size() && !w.status; ++i) {
      const int gap = i + 1 < paras.size() ? ParagraphGapLines(w, paras[i], paras[i + 1]) : 0;
      WriteParagraph(w, paras[i], gap);
    }
    if (!paras.empty()) page->outputGalley = g;
    w.Entity(g->item.entity, 0);
    w.Event(5, 0);
  }
  return w.status;
}

int lineAdvanceCount(const YZVStyle* style, uint32_t flags, const YzvRect& a, const YzvRect& b, float line_height) {
  if (!(line_height > 0)) return 0;
  if (flags & (kRunVerticalA | kRunVerticalB)) {
    const YzvRect& x = (flags & kRunVerticalA) ? b : a;
    const YzvRect& y = (flags & kRunVerticalA) ? a : b;
    const float d = x.left - y.right;
    if (d > 0.2f * line_height) return int(std::min(d / line_height, 1e6f));
    return y.left > x.right ? 1 : 0;
  }
  float r = (a.bottom - b.top) / (1.2f * line_height);
  if (r > 0.65f && r < 1) r = 1.1f;
  if (!std::isfinite(r)) return 0;
  r = std::clamp(r, -1e6f, 1e6f);
  return style && style->lineSnap ? int(r + 0.5f) : int(r);
}

std::vector<DItem*> buildDisplayList(YZVPage* page) {
  std::vector<DItem*> items;
  for (Galley* g : page->info.galleys) {
    if (g->chainPrev || (g->item.flags & 0x100000)) continue;
    items.push_back(&g->item);
  }
  for (auto& p : page->pictures) items.push_back(&p->item);
  for (auto& t : page->tables) items.push_back(&t->item);
  return items;
}

namespace {

// The frame a galley is read in, taken from its first line. Lines set in a
// vertical writing mode keep the page's frame: their columns run down it.
LineFrame galleyFrame(const YZVPage* page, const DItem* d) {
  if (d->kind != kItemGalley) return LineFrame{};
  const auto* g = reinterpret_cast<const Galley*>(d);
  const WordRun* r = g->paraCount > 0 ? g->paras[0] : nullptr;
  if (!r || r->fragments.empty() || (r->flags & (kRunVerticalA | kRunVerticalB))) return LineFrame{};
  const LineFrame f = lineFrameOf(page, r);
  if (f.Turned() && wordRunWritingMode(r) != 0) return LineFrame{};
  return f;
}

}  // namespace

void sortDisplayList(YZVPage* page, std::vector<DItem*>* items) {
  auto& v = *items;
  // Text turned on the page (upside down, a quarter or mirrored, as on a
  // page turned by /Rotate whose content is turned back) is read in its own
  // frame: there the galley that comes first lies above, as on the upright
  // twin of the page. That holds for the frame of every galley of the page,
  // and on a turned page for the frame it shows upright; other turned text
  // (an axis label set sideways on an upright page) and items of two frames
  // are placed on the page. Pictures and tables take the frame with it.
  std::vector<LineFrame> frames(v.size());
  bool any_turned = false, one_frame = true, have_shared = false;
  LineFrame shared;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i]->kind != kItemGalley) continue;
    frames[i] = galleyFrame(page, v[i]);
    any_turned = any_turned || frames[i].Turned();
    if (!have_shared) {
      shared = frames[i];
      have_shared = true;
    } else if (!(frames[i] == shared)) {
      one_frame = false;
    }
  }
  if (any_turned) {
    const LineFrame kept = one_frame ? shared : frameShownUpright(page->rotate);
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i]->kind != kItemGalley) frames[i] = kept;
      else if (!(frames[i] == kept)) frames[i] = LineFrame{};
    }
  }
  auto first_run_height = [](const DItem* d, const LineFrame& f) {
    const auto* g = reinterpret_cast<const Galley*>(d);
    return rectHeight(f(wordRunRect(g->paras[0])));
  };
  auto first_run_left = [](const DItem* d, const LineFrame& f) {
    const auto* g = reinterpret_cast<const Galley*>(d);
    return g->paraCount > 0 && g->paras[0] ? f(wordRunRect(g->paras[0])).left : f(d->rect).left;
  };
  auto turned_clockwise = [](const DItem* d) {
    if (d->kind != kItemGalley) return false;
    const auto* g = reinterpret_cast<const Galley*>(d);
    return g->paraCount > 0 && g->paras[0] && std::fabs(quadAngle(g->paras[0]->quad) + 90) < 1;
  };
  auto compare = [&](const DItem* a, const LineFrame& fa, const DItem* b, const LineFrame& fb) -> int {
    const LineFrame f = fa == fb ? fa : LineFrame{};
    const YzvRect x = f(a->rect), y = f(b->rect);
    const float mx = (x.top + x.bottom) / 2, my = (y.top + y.bottom) / 2;
    if (a->kind == b->kind && mx < y.top && mx > y.bottom && my < x.top && my > x.bottom) {
      // Text turned a quarter clockwise (vertical writing, or lines set
      // downwards) has its next line on the left: side by side, such
      // galleys read from the right.
      if (!f.Turned() && turned_clockwise(a) && turned_clockwise(b)) {
        if (x.right == y.right) return 0;
        return x.right > y.right ? -1 : 1;
      }
      // Two that start at one left, side by side: the one whose first line
      // starts there is read first (a large initial in the margin of the
      // paragraph it opens, whose first lines start beside it), else they
      // keep their order.
      if (x.left == y.left) {
        if (a->kind != kItemGalley || b->kind != kItemGalley) return 0;
        const float ax = first_run_left(a, f), bx = first_run_left(b, f);
        return std::fabs(ax - bx) <= 1 ? 0 : (ax < bx ? -1 : 1);
      }
      return x.left < y.left ? -1 : 1;
    }
    float tolerance = 10;
    if (a->kind == kItemGalley && b->kind == kItemGalley) {
      tolerance = std::min(first_run_height(a, f), first_run_height(b, f)) / 2.5f;
    }
    if (std::fabs(x.top - y.top) > tolerance) return x.top > y.top ? -1 : 1;
    if (x.left == y.left) return 0;
    return x.left < y.left ? -1 : 1;
  };
  // A stable insertion sort: the comparison is not a strict weak order.
  for (size_t i = 1; i < v.size(); ++i) {
    DItem* x = v[i];
    const LineFrame fx = frames[i];
    size_t j = i;
    while (j > 0 && compare(x, fx, v[j - 1], frames[j - 1]) < 0) {
      v[j] = v[j - 1];
      frames[j] = frames[j - 1];
      --j;
    }
    v[j] = x;
    frames[j] = fx;
  }
}

// Galleys in reading order: the display list, each chain in its order,
// table cells with their table, then whatever the list left out.
std::vector<Galley*> galleysInReadingOrder(YZVPage* page) {
  std::vector<DItem*> items = buildDisplayList(page);
  sortDisplayList(page, &items);
  std::vector<Galley*> order;
  std::unordered_set<const Galley*> seen;
  auto add = [&](Galley* g) {
    if (g && seen.insert(g).second) order.push_back(g);
  };
  for (DItem* d : items) {
    if (d->kind == kItemGalley) {
      size_t guard = 0;
      for (Galley* g = reinterpret_cast<Galley*>(d); g && guard < 100000; g = g->chainNext, ++guard) add(g);
    } else if (d->kind == kItemTable) {
      for (TableCell& c : reinterpret_cast<Table*>(d)->cells) {
        for (Galley* g : c.items) add(g);
      }
    }
  }
  for (Galley* g : page->info.galleys) add(g);
  return order;
}

int pageWriteText(YZVPage* page, YZVStyle* style) {
  Toolkit* tk = page->doc->toolkit;
  page->outputGalley = nullptr;
  std::vector<DItem*> items = buildDisplayList(page);
  sortDisplayList(page, &items);
  for (Galley* g : page->info.galleys) g->item.written = 0;
  tk->currentDoc = page->doc;
  int status = docLoadLinks(page->doc);
  for (DItem* d : items) {
    if (status) break;
    // An anchor goes before the item a target points at.
    if (const MarkupPair* anchor = takeTargetForOutput(page, style, d->rect)) {
      Writer w{tk, style, page->doc};
      w.Macro(anchor->begin);
      w.Macro(anchor->end);
      if ((status = w.status)) break;
    }
    if (d->kind == kItemGalley) {
      status = outputGalley(tk, style, reinterpret_cast<Galley*>(d));
    } else if (d->kind == kItemTable) {
      auto* t = reinterpret_cast<Table*>(d);
      Writer w{tk, style, page->doc};
      w.Event(7, 1);
      int row = -1;
      for (TableCell& c : t->cells) {
        if (c.row != row) {
          if (row >= 0) w.Event(8, 0);
          row = c.row;
          w.Event(8, 1);
        }
        w.Event(9, 1);
        for (Galley* g : c.items) status = status ? status : outputGalley(tk, style, g);
        w.Event(9, 0);
      }
      if (row >= 0) w.Event(8, 0);
      w.Event(7, 0);
      status = status ? status : w.status;
    } else if (d->kind == kItemPicture) {
      Writer w{tk, style, page->doc};
      w.Event(10, 1);
      w.Event(10, 0);
      status = w.status;
    }
  }
  return status;
}

void toolkitResetOutputGalleys(Toolkit* tk) {
  if (!tk) return;
  for (Galley* g : tk->outputGalleys) {
    if (g->item.page) g->item.page->outputGalley = nullptr;
    size_t guard = 0;
    for (Galley* x = g; x && guard < 100000; x = x->chainNext, ++guard) {
      x->item.written = 0;
      if (x->chainNext == g) break;
    }
  }
  if (tk->currentProforma >= 0) proformaClearActive(proformaItems(tk, tk->currentProforma));
}

int toolkitOutputGalleys(Toolkit* tk, YZVStyle* style) {
  if (!tk || tk->outputGalleys.empty()) return 0;
  toolkitResetOutputGalleys(tk);
  for (Galley* g : tk->outputGalleys) {
    // The analysis leaves the links unread: they are loaded before the
    // first galley that may hold one is written.
    if (g->item.page && g->item.page->doc) {
      if (const int status = docLoadLinks(g->item.page->doc)) return status;
    }
    const int status = outputGalley(tk, style, g);
    if (status) return status;
  }
  return 0;
}

}  // namespace kyv::Qestra

#include "Qestra/xqd/xqpastehtml.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "FontSupport/SystemFontProvider.h"
#include "Qestra/global/CString.h"
#include "Qestra/global/ErrorRecord.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/xqfont.h"
#include "Qestra/xqd/xqfragment.h"
#include "Qestra/xqd/xqpage.h"
#include "Qestra/xqd/xqtledit.h"
#include "Qestra/xqd/xqtline.h"

namespace kyv::Qestra {
namespace {

// The sizes a text can have.
constexpr float kSmallestSize = 0.5f;
constexpr float kLargestSize = 4000.0f;

bool Named(ezxml_t e, const char* name) { return e && e->name && !yzvStrICmp(e->name, name); }

// Headings scale the size and are bold.
float HeadingScale(ezxml_t e) {
  static const float kScales[] = {2.0f, 1.5f, 1.17f, 1.0f, 0.83f, 0.67f};
  if (!e || !e->name || (e->name[0] != 'h' && e->name[0] != 'H') || e->name[1] < '1' || e->name[1] > '6' || e->name[2]) {
    return 0;
  }
  return kScales[e->name[1] - '1'];
}

// The paragraph a run stands in: its nearest "p", "li", "div" or heading.
ezxml_t ParagraphOf(ezxml_t e) {
  for (int depth = 0; e && e->name && depth < 256; e = e->parent, ++depth) {
    if (Named(e, "p") || Named(e, "li") || Named(e, "div") || HeadingScale(e) > 0) return e;
  }
  return nullptr;
}

// A family name as names of it are compared: lower case, without blanks
// or dashes ("Times New Roman" and "TimesNewRoman").
std::string FamilyKey(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c != ' ' && c != '-') out += char(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string FamilyOf(PDF::YzvFont* font) {
  char name[256] = {};
  if (font) xqFontGetName(font, name, sizeof name - 1);
  return xqFontFamilyName(font, name);
}

// The document's own face of the family in the style (0 regular, 1 bold,
// 2 italic, 3 both) that shows the text's letters (blanks are the line's),
// composite fonts too: text copied from the document goes back in the
// font it was copied from, as the copy named it. Null when there is none.
PDF::YzvFont* DocumentFace(XQDoc* doc, const std::string& family, int style, const std::u16string& text) {
  std::u16string letters;
  for (char16_t c : text) {
    if (c > 32) letters += c;
  }
  const std::string wanted = FamilyKey(family);
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  for (int i = 0; list && i < count; ++i) {
    XQFontListEntry& e = list[i];
    if (!e.font || xqFontIsEditControl(e.font)) continue;
    if (FamilyKey(xqFontFamilyName(e.font, e.name)) != wanted || xqFontStyleOf(e.name, e.font) != style) continue;
    if (letters.empty() || xqFontShowsText(e.font, letters)) return e.font;
  }
  return nullptr;
}

PDF::YzvFont* RunFont(XQDoc* doc, const xqRunFormat& run, const std::u16string& text, bool documentFontsOnly) {
  if (run.family.empty() || !doc) return nullptr;
  const int style = run.bold && run.italic ? 3 : run.bold ? 1 : run.italic ? 2 : 0;
  PDF::YzvFont* own = DocumentFace(doc, run.family, style, text);
  yzvErrorClear();
  if (documentFontsOnly) return own ? own : xqFontListFindFont(doc, run.family.c_str());
  if (own) return own;
  PDF::YzvFont* font = xqFontForCharacters(doc, run.family.c_str(), text.c_str(), nullptr, style);
  yzvErrorClear();
  return font;
}

// Whether the font is of the family, or the family is one the installed
// fonts hold.
bool OfFamily(PDF::YzvFont* font, const std::string& family) {
  const std::string have = FamilyKey(FamilyOf(font));
  if (have == FamilyKey(family)) return true;
  // The installed fonts' own answer for a family they hold is theirs to
  // give (a face of the same metrics under another name).
  return FontSupport::SystemFontProvider::HasFamily(family) ||
         FontSupport::SystemFontProvider::HasFamily(FontSupport::SubstitutionFamily(family));
}

int StyleOf(const xqFormattedChar& c) {
  return (c.flags & kXQFmtBold ? 1 : 0) | (c.flags & kXQFmtItalic ? 2 : 0);
}

// The clipboard's break and tab tags as the characters they stand for, in
// one pass: a replacement in place per tag moved the rest of the text each
// time.
std::string BreaksAndTabs(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t at = 0; at < s.size();) {
    const size_t tag = s.find('<', at);
    if (tag == std::string::npos) {
      out.append(s, at, std::string::npos);
      break;
    }
    out.append(s, at, tag - at);
    // In either case: the HTML a copy gives writes its line breaks "<br/>".
    auto is = [&](const char* name) {
      const size_t n = std::strlen(name);
      if (s.size() - tag < n) return false;
      for (size_t k = 0; k < n; ++k) {
        if (std::tolower(static_cast<unsigned char>(s[tag + k])) != name[k]) return false;
      }
      return true;
    };
    if (is("<br/>")) {
      // As a reference: the parser reads a line end as written as "\n",
      // which is a paragraph's end.
      out += "&#13;";
      at = tag + 5;
    } else if (is("<tab/>")) {
      out += '\t';
      at = tag + 6;
    } else {
      out += '<';
      at = tag + 1;
    }
  }
  return out;
}

}  // namespace

int xqClipboardHtmlToChars(XQDoc* doc, ezxml_t root, std::vector<xqFormattedChar>* chars, bool documentFontsOnly,
                           std::vector<std::pair<std::string, std::string>>* families,
                           std::vector<std::string>* notes) {
  if (!root || !chars) {
    YZV_REPORT(12, "Parsing clipboard html failed");
    return 12;
  }
  try {
    std::vector<xqRunFormat> runs;
    std::vector<std::string> warnings;
    const std::string flat = xqFragmentToText(root, &runs, &warnings);
    auto note = [&](const std::string& text) {
      if (notes && std::find(notes->begin(), notes->end(), text) == notes->end()) notes->push_back(text);
    };
    for (const std::string& w : warnings) note(w);
    ichar* wide = utf8toistrAlloc(flat.c_str());
    if (!wide) {
      YZV_REPORT(4, "Parsing clipboard html failed - out of memory");
      return 4;
    }
    const std::u16string text(wide);
    std::free(wide);
    // The runs count characters, the text UTF-16 units, two for a
    // character outside the basic plane: the first unit of each character,
    // then the end.
    std::vector<size_t> unit_of;
    unit_of.reserve(text.size() + 1);
    for (size_t u = 0; u < text.size(); ++u) {
      unit_of.push_back(u);
      if (text[u] >= 0xD800 && text[u] < 0xDC00 && u + 1 < text.size() && text[u + 1] >= 0xDC00 &&
          text[u + 1] < 0xE000) {
        ++u;
      }
    }
    const size_t characters = unit_of.size();
    unit_of.push_back(text.size());
    // One record, built run by run: a run without an alignment or a
    // leading mode keeps the one before it.
    xqFormattedChar record;
    ezxml_t paragraph = nullptr;
    bool any = false;
    bool at_break = false;  // the last record is a paragraph break
    auto paragraph_break = [&]() {
      xqFormattedChar br = record;
      br.code = 10;
      br.flags = 0;
      chars->push_back(br);
      at_break = true;
    };
    for (const xqRunFormat& run : runs) {
      if (run.start < 0 || run.end < run.start || size_t(run.start) >= characters) continue;
      const size_t from = unit_of[size_t(run.start)];
      const size_t to = unit_of[std::min(size_t(run.end), characters - 1) + 1];
      const std::u16string piece = text.substr(from, to - from);
      ezxml_t own = ParagraphOf(run.element);
      // A line end (with blanks) between paragraphs, as the copy's HTML
      // writes one after each, ends the paragraph before it once: each was
      // a paragraph of its own besides, an empty one.
      if (!own && piece.find(u'\n') != std::u16string::npos &&
          piece.find_first_not_of(u" \n") == std::u16string::npos) {
        if (any && paragraph && !at_break) paragraph_break();
        paragraph = nullptr;
        continue;
      }
      // A new paragraph of the HTML is a paragraph of the text.
      if (any && own != paragraph && !at_break) paragraph_break();
      paragraph = own;
      any = true;
      at_break = false;
      record.flags = 0;
      if (run.bold || Named(run.element, "b")) record.flags |= kXQFmtBold;
      if (run.italic || Named(run.element, "i")) record.flags |= kXQFmtItalic;
      if (run.underline) record.flags |= kXQFmtUnderline;
      record.font = RunFont(doc, run, piece, documentFontsOnly);
      if (families && !run.family.empty() && record.font && !OfFamily(record.font, run.family)) {
        const std::string used = xqFontShownName(record.font, doc);
        const std::pair<std::string, std::string> note{run.family, xqFontSkipSubsetTag(used.c_str())};
        if (std::find(families->begin(), families->end(), note) == families->end()) families->push_back(note);
      }
      record.fill = XQColour{};
      if (run.colourGiven && run.colourIndex < 0) {
        record.fill.type = 2;
        record.fill.count = 3;
        record.fill.c[0] = float((run.colour >> 16) & 0xFF) / 255.0f;
        record.fill.c[1] = float((run.colour >> 8) & 0xFF) / 255.0f;
        record.fill.c[2] = float(run.colour & 0xFF) / 255.0f;
      }
      float size = run.size > 0 ? run.size : run.relativeSize > 0 ? 12.0f * run.relativeSize : 12.0f;
      // A size below the smallest a text can have sets the smallest; one
      // past the largest (1e9px) or none a text can have (not above 0) is
      // not used: the largest would have held the whole box past its foot.
      // Each is said.
      bool refused = !run.sizeRefused.empty();
      if (refused) {
        // A relative size is the size it makes of the run's own.
        const double given =
            run.relativeSize > 0 ? 12.0 * run.relativeSize : std::strtod(run.sizeRefused.c_str(), nullptr);
        if (std::isfinite(given) && given >= kSmallestSize && given <= kLargestSize) {
          size = float(given);
          refused = false;
        } else if (!(given > 0) || given > kLargestSize) {
          size = 12.0f;
        }
      }
      for (ezxml_t e = run.element; e && e->name; e = e->parent) {
        if (const float scale = HeadingScale(e); scale > 0) {
          size *= scale;
          record.flags |= kXQFmtBold;
          break;
        }
        if (Named(e, "Text")) break;
      }
      // A heading's scale may take a size past the largest too.
      if (!(size >= kSmallestSize && size <= kLargestSize)) {
        size = std::isfinite(size) && size > kLargestSize ? kLargestSize : kSmallestSize;
        refused = true;
      }
      if (refused) {
        std::string given = run.sizeRefused;
        if (given.empty()) {
          char buf[32];
          std::snprintf(buf, sizeof buf, "%gpx", double(run.size));
          given = buf;
        }
        char used[32];
        std::snprintf(used, sizeof used, "%g", double(size));
        note("Font size " + given + " is not a number from 0.5 to 4000: the text went in at " + used + " pt");
      }
      record.size = size;
      record.rise = run.rise;
      // Raised and lowered text, as a copy writes it: the run set off its
      // line (by the raise its span gives, else a share of its size).
      for (ezxml_t e = run.element; e && e->name && !Named(e, "p") && !Named(e, "Text"); e = e->parent) {
        if (Named(e, "sup") || Named(e, "sub")) {
          record.flags |= Named(e, "sup") ? kXQFmtSuperscript : kXQFmtSubscript;
          break;
        }
      }
      if (run.align) record.paraAlign = run.align;
      if (!run.leadingMode.empty()) {
        std::snprintf(record.leadingMode, sizeof record.leadingMode, "%s", run.leadingMode.c_str());
      }
      record.leading = run.leading;
      record.textIndent = run.textIndent;
      record.startIndent = run.startIndent;
      record.endIndent = run.endIndent;
      for (char16_t c : piece) {
        record.code = uint16_t(c);
        chars->push_back(record);
      }
    }
  } catch (const std::bad_alloc&) {
    YZV_REPORT(4, "Parsing clipboard html failed - out of memory");
    return 4;
  }
  return 0;
}

int xqPasteHtml(XQTextLine* line, int position, const std::u16string& html, int mode, xqPasteResult* result,
                bool documentFontsOnly) {
  if (position == -1 || !line || !line->page) return -1;
  std::string utf8 = BreaksAndTabs(yzvUtf16ToUtf8(html.c_str(), html.size()));
  ezxml_t root = ezxml_parse_str(utf8.data(), utf8.size());
  if (!root) return -1;
  if (ezxml_error(root) && *ezxml_error(root)) {
    YZV_REPORT(12, "Parsing clipboard html failed");
    ezxml_free(root);
    return -1;
  }
  const int count = xqPasteHtmlTree(line, position, root, mode, result, documentFontsOnly);
  ezxml_free(root);
  return count;
}

int xqPasteHtmlTree(XQTextLine* line, int position, ezxml_t root, int mode, xqPasteResult* result,
                    bool documentFontsOnly) {
  if (position == -1 || !line || !line->page || !root) return -1;
  XQDoc* doc = xqPageGetDoc(line->page);
  std::vector<xqFormattedChar> chars;
  std::vector<std::pair<std::string, std::string>> families;
  std::vector<std::string> notes;
  const int rc = xqClipboardHtmlToChars(doc, root, &chars, documentFontsOnly, &families, &notes);
  if (rc || chars.empty()) return -1;
  // The faces the records want of the font at the position, each found
  // once: its family's styled face for bold and italic pieces, and for
  // letters a face lacks, one of the family that has them.
  XQTextVisual* model = xqTLStyleCharAt(line, std::min(std::max(position, 0), line->count), nullptr);
  PDF::YzvFont* current = model ? model->font : nullptr;
  for (int style = 0; current && style < 4; ++style) {
    std::u16string text;
    for (const xqFormattedChar& c : chars) {
      if (!c.font && c.code > 32 && StyleOf(c) == style) text += char16_t(c.code);
    }
    if (text.empty()) continue;
    PDF::YzvFont* face = xqFontStyledFace(doc, current, style, text);
    if (!face || face == current) continue;
    // Plain letters go in the line's own font where it shows them: a face
    // of another family takes only those it lacks, each said, as the
    // insertion sets them (it took them all, unsaid).
    if (style == 0 && FamilyKey(FamilyOf(face)) != FamilyKey(FamilyOf(current))) continue;
    for (xqFormattedChar& c : chars) {
      if (!c.font && c.code != 10 && c.code != 13 && StyleOf(c) == style) c.font = face;
    }
  }
  chars.push_back(xqFormattedChar{});  // the end
  const int count = xqTLInsertFormatted(line, position, chars.data(), mode, result);
  if (result) {
    result->families = std::move(families);
    result->notes = std::move(notes);
  }
  return count;
}

}  // namespace kyv::Qestra

/*
 * Flattens a markup element tree into UTF-8 text and a list of formatted runs. walk cuts each
 * element's text at the offsets of its children and hands the pieces to append, which extends the
 * shared Walk state and, for most pieces, makes a run. formatsFrom fills that run by climbing from
 * the innermost element towards the root, with the run's pending bits letting the nearest setting
 * win. Run positions count characters, so xqFragmentRunsToUnits must be applied once, with the
 * UTF-16 form of the same text, before they can index UTF-16 units.
 */
#include "Qestra/xqd/xqfragment.h"

#include <cmath>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Qestra/global/CString.h"

namespace kyv::Qestra {
namespace {

// Limits both the recursion in walk and the climb through parents in formatsFrom. Elements nested
// deeper add no text.
constexpr int kMaxDepth = 256;

bool nameIs(ezxml_t e, const char* name) { return e && e->name && yzvStrICmp(e->name, name) == 0; }

// The value after `key` up to ";" (or the end), or null when the key is
// absent. *terminated says whether a ";" closed it.
const char* valueOf(const char* style, const char* key, std::string* out, bool* terminated = nullptr) {
  const char* at = std::strstr(style, key);
  if (!at) return nullptr;
  at += std::strlen(key);
  while (*at == ' ') ++at;
  const char* end = std::strchr(at, ';');
  if (terminated) *terminated = end != nullptr;
  *out = end ? std::string(at, end) : std::string(at);
  while (!out->empty() && out->back() == ' ') out->pop_back();
  // Non-null means only that the key is there; *out may still be empty.
  return at;
}

// Copies a value into a field of `limit` bytes; a longer one is ignored.
bool bounded(const std::string& value, size_t limit, const char* what, std::string* field,
             std::vector<std::string>* warnings) {
  // A refused value leaves the field as it was. Callers that use pending bits take the bit only
  // after success, so an outer element can still supply the value.
  if (value.size() > limit) {
    if (warnings) warnings->push_back(std::string("Ignored ") + what + " longer than " + std::to_string(limit) + " bytes");
    return false;
  }
  *field = value;
  return true;
}

// Claims a property for this run and succeeds once per bit. As the climb goes from inner to outer
// elements, the first claim is the innermost one. Conditions elsewhere put the search before take,
// because calling it uses up the bit.
bool take(xqRunFormat* r, uint32_t bit) {
  if (!(r->pending & bit)) return false;
  r->pending &= ~bit;
  return true;
}

uint32_t parseColour(const std::string& v, bool* ok) {
  *ok = true;
  int rr = 0, gg = 0, bb = 0;
  if (std::sscanf(v.c_str(), "rgb(%d, %d, %d)", &rr, &gg, &bb) == 3 || std::sscanf(v.c_str(), "rgb(%d,%d,%d)", &rr, &gg, &bb) == 3) {
    // "rgb(255, 128, 0)" becomes 0xFF8000. Components are masked, not clamped, so 256 turns into
    // 0.
    return uint32_t((rr & 255) << 16 | (gg & 255) << 8 | (bb & 255));
  }
  if (v.rfind("black", 0) == 0) return 0;
  size_t i = 0;
  // Passes over one leading mark such as "#", so "#1A2B3C" reads as 0x1A2B3C. With no hex digit
  // after it, *ok becomes false and the caller leaves the colour pending.
  if (i < v.size() && !std::isalnum(static_cast<unsigned char>(v[i]))) ++i;
  uint32_t value = 0;
  size_t digits = 0;
  for (; i < v.size() && digits < 6 && std::isxdigit(static_cast<unsigned char>(v[i])); ++i, ++digits) {
    value = value * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(v[i])) ? v[i] - '0' : (std::tolower(v[i]) - 'a' + 10));
  }
  *ok = digits > 0;
  return value;
}

char alignCode(const std::string& v) {
  struct Name {
    const char* name;
    char code;
  } names[] = {{"justifyRight", 'f'}, {"justifyAll", 'A'}, {"justify", 'F'}, {"center", 'C'}, {"right", 'R'}, {"left", 'L'}};
  // The longest name the value begins with wins; the table lists them so.
  for (const Name& n : names) {
    if (yzvStrICmpN(v.c_str(), n.name, std::strlen(n.name)) == 0) {
      // The name must end where the letters end. "justifyLeft" begins with "justify", but the "L"
      // after it rejects the match, and the value falls through to 'L'.
      const char next = v.size() > std::strlen(n.name) ? v[std::strlen(n.name)] : 0;
      if (!std::isalpha(static_cast<unsigned char>(next))) return n.code;
    }
  }
  return 'L';
}

void parseSize(xqRunFormat* r, const std::string& v) {
  static const struct {
    const char* name;
    float factor;
  } kNamed[] = {{"xx-small", 0.57f}, {"x-small", 0.71f}, {"small", 0.86f}, {"medium", 1.0f},
                {"xx-large", 2.57f}, {"x-large", 1.71f}, {"large", 1.29f}};
  for (const auto& n : kNamed) {
    if (v.rfind(n.name, 0) == 0) {
      r->relativeSize = n.factor;
      return;
    }
  }
  // A share of the text around ("150%") or ems of it ("2em", "1.5rem")
  // sizes as the named sizes do: read as points, 150% went in at 150 pt.
  char* end = nullptr;
  const double value = std::strtod(v.c_str(), &end);
  const char* unit = end;
  while (unit && *unit == ' ') ++unit;
  const bool read = end && end != v.c_str();
  const bool percent = read && *unit == '%';
  const bool ems = read && (std::strncmp(unit, "em", 2) == 0 || std::strncmp(unit, "rem", 3) == 0);
  if (percent || ems) {
    // "150%" gives 1.5 and "2em" gives 2.
    const double factor = percent ? value / 100 : value;
    // The cap is applied before narrowing to float. A zero, negative or non-finite factor leaves
    // relativeSize alone.
    if (std::isfinite(factor) && factor > 0) r->relativeSize = float(std::min(factor, 1e6));
    // Times 12, the factor is held to the same range of 0.5 up to 4000 as a point size. "3%" gives
    // 0.36, so its text is also kept in sizeRefused.
    if (!(std::isfinite(factor) && factor * 12 >= 0.5 && factor * 12 < 4000)) r->sizeRefused = v.substr(0, kValueBytes);
    return;
  }
  const float pt = float(std::atof(v.c_str()));
  if (pt > 0 && pt < 4000) r->size = pt;
  // Text that is no number reads as 0: the size stays as it was and the text, cut to kValueBytes,
  // is recorded.
  if (!(pt >= 0.5f && pt < 4000)) r->sizeRefused = v.substr(0, kValueBytes);
}

struct Walk {
  std::string text;
  int32_t chars = 0;
  std::vector<xqRunFormat>* runs;
  std::vector<std::string>* warnings;
  ezxml_t root;
};

// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx. A two-byte
// letter therefore counts once.
int32_t countChars(const std::string& s) {
  int32_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

void formatsFrom(Walk& w, ezxml_t innermost, xqRunFormat* r) {
  // The run keeps a pointer into the tree, so the tree must outlive any use of it.
  r->element = innermost;
  r->elementName = innermost->name ? std::string(innermost->name).substr(0, 29) : std::string();
  int depth = 0;
  for (ezxml_t e = innermost; e && depth < kMaxDepth; e = e->parent, ++depth) {
    if (nameIs(e, "Text") && e == w.root) break;
    if (nameIs(e, "b") || nameIs(e, "strong")) {
      if (take(r, kRunBold)) r->bold = 1;
    } else if (nameIs(e, "i") || nameIs(e, "em")) {
      if (take(r, kRunItalic)) r->italic = 1;
    } else if (nameIs(e, "u")) {
      if (take(r, kRunUnderline)) r->underline = 1;
    } else if (nameIs(e, "ul") || nameIs(e, "ol")) {
      // Counts lists only once a level has been set further in. For text directly in an li inside
      // a ul inside an ol, the li sets 1, the ul raises it to 2 and names the type "UL", and the
      // ol raises it to 3 without changing the type.
      if (r->listLevel > 0) {
        if (r->listLevel == 1) r->listType = (e->name[0] == 'o' || e->name[0] == 'O') ? "OL" : "UL";
        ++r->listLevel;
      }
    } else if (nameIs(e, "li") && e == innermost) {
      if (const char* id = ezxml_attr(e, "id")) r->paragraphId = std::atoi(id);
      r->listLevel = 1;
      r->listType = "UL";
    } else if (nameIs(e, "g")) {
      int a = 0, b = 0;
      const char* id = ezxml_attr(e, "id");
      // An id of "12-3" means paragraph 12, style 3. Each is filled only while unset, so the
      // nearest element that gives one wins.
      if (id && std::sscanf(id, "%d-%d", &a, &b) == 2) {
        if (!r->paragraphId) r->paragraphId = a;
        if (r->styleIndex < 0) r->styleIndex = b;
      }
    } else if (nameIs(e, "p") && r->align == 0) {
      if (const char* id = ezxml_attr(e, "id"); id && !r->paragraphId) {
        r->paragraphId = std::atoi(id);
        r->styleIndex = 0;
      }
      if (const char* level = ezxml_attr_nocase(e, "listlevel")) {
        const int n = std::atoi(level);
        r->listLevel = n + 1;
        // A listlevel of -1 gives level 0, meaning no list, so the list type is not read.
        if (n != -1) {
          if (const char* type = ezxml_attr_nocase(e, "listtype")) r->listType = std::string(type).substr(0, 31);
        }
      }
    }
    if (nameIs(e, "span")) {
      if (const char* cls = ezxml_attr(e, "class")) {
        if (const char* colid = std::strstr(cls, "colid:")) {
          if (take(r, kRunColour)) {
            r->colourIndex = std::atoi(colid + 6);
            r->colourGiven = 1;
          }
        }
      }
    }
    // An element's style comes after its tag and class, so for a property given twice on one
    // element, the tag or class wins.
    if (nameIs(e, "span") || nameIs(e, "li") || nameIs(e, "p") || nameIs(e, "a")) {
      if (const char* style = ezxml_attr(e, "style")) xqFragmentParseStyle(r, style, w.warnings);
    }
    // The fragment ends at its own root, whatever holds it.
    if (e == w.root) break;
  }
}

void append(Walk& w, ezxml_t owner, const std::string& piece) {
  if (piece.empty()) return;
  // Text directly inside these stands between their items and is no text.
  if (owner->name && (!std::strcmp(owner->name, "P") || !std::strcmp(owner->name, "UL") ||
                      !std::strcmp(owner->name, "OL") || !std::strcmp(owner->name, "LI"))) {
    return;
  }
  const int32_t start = w.chars;
  w.text += piece;
  w.chars += countChars(piece);
  // Text directly under a Text root joins the output but gets no run, so runs need not cover the
  // whole text.
  if (owner == w.root && nameIs(owner, "Text")) return;
  if (!w.runs) return;
  xqRunFormat r;
  r.start = start;
  // The end is inclusive: three characters starting at 5 make a run from 5 to 7.
  r.end = w.chars - 1;
  formatsFrom(w, owner, &r);
  w.runs->push_back(std::move(r));
}

// An element's txt holds its own text without that of its children, and each child's off says
// where in it the child stood. For "ab<b>c</b>d" the outer txt is "abd" and the child's off is 2,
// so the pieces come out as "ab", "c", "d".
void walk(Walk& w, ezxml_t e, int depth) {
  if (!e || depth > kMaxDepth) return;
  const std::string txt = e->txt ? e->txt : "";
  size_t pos = 0;
  for (ezxml_t c = e->child; c; c = c->ordered) {
    // Clamping keeps substr within the text, and the max below keeps pos from moving back, so no
    // text is added twice if offsets are out of order.
    const size_t off = std::min(c->off, txt.size());
    if (off > pos) append(w, e, txt.substr(pos, off - pos));
    pos = std::max(pos, off);
    walk(w, c, depth + 1);
  }
  if (pos < txt.size()) append(w, e, txt.substr(pos));
}

}  // namespace

void xqFragmentParseStyle(xqRunFormat* r, const char* style, std::vector<std::string>* warnings) {
  if (!r || !style) return;
  std::string v;
  if (std::strstr(style, "text-decoration: underline") && take(r, kRunUnderline)) r->underline = 1;
  if (valueOf(style, "underline:", &v) && take(r, kRunUnderline)) r->underline = std::atof(v.c_str()) != 0;
  if (valueOf(style, "text-rise:", &v) && take(r, kRunRise)) r->rise = float(std::atof(v.c_str()));
  // A colour index found first wins over a colour value.
  const char* colid = std::strstr(style, "colid:");
  const char* color = std::strstr(style, "color:");
  // Whichever of the two keys stands first decides. With "colid:4;color:#FF0000" the index 4 takes
  // the bit and the colour value is not read.
  if (colid && (!color || colid < color) && take(r, kRunColour)) {
    r->colourIndex = std::atoi(colid + 6);
    r->colourGiven = 1;
  } else if (valueOf(style, "color:", &v) && (r->pending & kRunColour)) {
    bool ok = false;
    const uint32_t c = parseColour(v, &ok);
    // The bit is taken only for a colour that could be read; otherwise an outer element may still
    // give one.
    if (ok && take(r, kRunColour)) {
      r->colour = c;
      r->colourGiven = 1;
    }
  }
  if (valueOf(style, "font-family:", &v) && (r->pending & kRunFamily)) {
    if (bounded(v, kFamilyBytes, "font-family", &r->family, warnings)) take(r, kRunFamily);
  }
  if (valueOf(style, "font-weight:", &v) && v.find("bold") != std::string::npos && take(r, kRunBold)) r->bold = 1;
  if (valueOf(style, "font-style:", &v) && v.find("italic") != std::string::npos && take(r, kRunItalic)) r->italic = 1;
  if (valueOf(style, "text-scale:", &v) && take(r, kRunScale)) r->scale = float(std::atof(v.c_str()));
  // Read before the "font:" shorthand, so an explicit size wins over the shorthand's size wherever
  // the two stand in the string.
  if (valueOf(style, "font-size:", &v) && take(r, kRunSize)) parseSize(r, v);
  // The shorthand is read left to right: "italic bold 12pt Arial, Helvetica" gives italic, bold,
  // size 12 and the family "Arial".
  if (valueOf(style, "font:", &v)) {
    size_t at = 0;
    auto word = [&](const char* w) {
      if (v.compare(at, std::strlen(w), w) == 0) {
        at += std::strlen(w);
        while (at < v.size() && v[at] == ' ') ++at;
        return true;
      }
      return false;
    };
    bool styled = false;
    // word runs before take, so the style word is stepped over even when an inner element has
    // already settled italics. Otherwise it would end up in the family name.
    if ((word("italic") || word("oblique")) && take(r, kRunItalic)) {
      r->italic = 1;
      styled = true;
    }
    if (word("bold") && take(r, kRunBold)) {
      r->bold = 1;
      styled = true;
    }
    size_t size_end = at;
    while (size_end < v.size() && v[size_end] != ' ') ++size_end;
    if (size_end > at && std::isdigit(static_cast<unsigned char>(v[at])) && take(r, kRunSize)) {
      parseSize(r, v.substr(at, size_end - at));
      at = size_end;
      while (at < v.size() && v[at] == ' ') ++at;
    }
    std::string family = v.substr(at);
    if (const size_t comma = family.find(','); comma != std::string::npos) family.resize(comma);
    if (!family.empty() && (r->pending & kRunFamily) &&
        bounded(family, kFamilyBytes, "font family", &r->family, warnings)) {
      take(r, kRunFamily);
      // Set to 0 when this shorthand itself supplied italic or bold, and to 1 when the family came
      // without them.
      r->familyResolved = styled ? 0 : 1;
    }
  }
  if (valueOf(style, "link:", &v) && (r->pending & kRunLink)) {
    if (bounded(v, kLinkBytes, "link", &r->link, warnings)) take(r, kRunLink);
  }
  if (std::strstr(style, "israwchars:1")) r->rawChars = 1;
  // This key has to be tried first, because "align:" is also found inside "text-align:".
  if (valueOf(style, "text-align:", &v)) {
    if (take(r, kRunAlign)) r->align = alignCode(v);
  } else if (valueOf(style, "align:", &v) && (r->pending & kRunAlign)) {
    std::string name;
    if (bounded(v, kValueBytes, "align", &name, warnings)) {
      take(r, kRunAlign);
      r->align = alignCode(name);
    }
  }
  // The paragraph values are read again at every level; the outermost wins.
  bool closed = false;
  // Unlike the values above, this one and the lengths below count only when a ";" closes them.
  if (valueOf(style, "leading-mode:", &v, &closed) && closed) bounded(v, kValueBytes, "leading-mode", &r->leadingMode, warnings);
  struct Length {
    const char* key;
    float* field;
  } lengths[] = {{"leading:", &r->leading}, {"text-indent:", &r->textIndent}, {"start-indent:", &r->startIndent},
                 {"end-indent:", &r->endIndent}};
  for (const Length& l : lengths) {
    // "leading:" must not be read out of "leading-mode:".
    const char* at = style;
    const char* found = nullptr;
    while ((at = std::strstr(at, l.key))) {
      // A key counts only at the start of the string or after a space, ";" or quote, so the tail
      // of a longer key is passed over.
      if (at == style || at[-1] == ' ' || at[-1] == ';' || at[-1] == '"') {
        found = at;
        break;
      }
      ++at;
    }
    if (!found) continue;
    // Searching from `found` makes valueOf read this very occurrence and not an earlier one that
    // was passed over.
    if (valueOf(found, l.key, &v, &closed) && closed) {
      std::string number;
      if (bounded(v, kValueBytes, l.key, &number, warnings)) *l.field = float(std::atof(number.c_str()));
    }
  }
}

void xqFragmentRunsToUnits(const std::u16string& text, std::vector<xqRunFormat>* runs) {
  if (!runs) return;
  // The first unit of each character, then the end.
  std::vector<int32_t> unit_of;
  unit_of.reserve(text.size() + 1);
  // A surrogate pair is one character of two units; a lone surrogate counts as a character by
  // itself. For "a", a pair and "b", unit_of becomes 0, 1, 3 and then 4 for the end.
  for (size_t u = 0; u < text.size(); ++u) {
    unit_of.push_back(int32_t(u));
    if (text[u] >= 0xD800 && text[u] < 0xDC00 && u + 1 < text.size() && text[u + 1] >= 0xDC00 && text[u + 1] < 0xE000) {
      ++u;
    }
  }
  const size_t characters = unit_of.size();
  unit_of.push_back(int32_t(text.size()));
  std::vector<xqRunFormat> kept;
  kept.reserve(runs->size());
  for (xqRunFormat& r : *runs) {
    // Drops runs that are reversed or start past the text. With empty text this drops every run,
    // so `characters - 1` below cannot wrap around.
    if (r.start < 0 || r.end < r.start || size_t(r.start) >= characters) continue;
    const size_t last = std::min(size_t(r.end), characters - 1);
    r.start = unit_of[size_t(r.start)];
    // The end is the unit before the next character starts, so a run over the pair alone, 1 to 1,
    // becomes 1 to 2 and covers both halves.
    r.end = unit_of[last + 1] - 1;
    kept.push_back(std::move(r));
  }
  runs->swap(kept);
}

// Runs are appended to whatever the vector already holds, with positions counted from the start of
// the returned text. A null `runs` gives the text alone, and a null or nameless element gives an
// empty string.
std::string xqFragmentToText(ezxml_t element, std::vector<xqRunFormat>* runs, std::vector<std::string>* warnings) {
  if (!element || !element->name) return {};
  Walk w{{}, 0, runs, warnings, element};
  walk(w, element, 0);
  return w.text;
}

}  // namespace kyv::Qestra

// The substitution table: family pairs, and one global substitute family,
// that edited text is given in place of a font the document cannot use.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Qestra/global/TextAnalysis.h"
#include "Qestra/global/WideString.h"
#include "Qestra/xqd/YzvFont.h"
#include "Qestra/xqd/xqd.h"
#include "Qestra/xqd/xqfont.h"

namespace kyv::Qestra {
namespace {

struct Substitution {
  std::string from;
  std::string to;
};

struct SubstitutionState {
  uint8_t enabled = 0;
  std::string global;
  bool has_table = false;
  std::vector<Substitution> table;
};

// One state serves the whole process, built on first use, so a setting applies to every document.
SubstitutionState& State() {
  static SubstitutionState state;
  return state;
}

// Family names are kept to 99 characters.
std::string Cut99(const char* text) { return std::string(text ? text : "").substr(0, 99); }

// Exact, case-sensitive match, the first entry winning. The pointer leads into the table and is
// good only until the next add or reset.
const Substitution* Find(const std::string& family) {
  for (const Substitution& s : State().table) {
    if (s.from == family) return &s;
  }
  return nullptr;
}

}  // namespace

// The lookups below do not test this flag; a caller that wants it honoured asks
// xqSubstitutionEnabled first.
void xqSubstitutionSetEnabled(uint8_t flag) { State().enabled = flag; }
uint8_t xqSubstitutionEnabled() { return State().enabled; }
void xqSubstitutionSetGlobal(const char* family) { State().global = Cut99(family); }

void xqSubstitutionReset() { State() = SubstitutionState(); }

int xqSubstitutionAdd(const char* from, const char* to) {
  const std::string f = Cut99(from), t = Cut99(to);
  // Only an identical pair is skipped. A second target for the same family is stored and listed in
  // the report, but Find keeps answering the earlier one.
  for (const Substitution& s : State().table) {
    if (s.from == f && s.to == t) return 0;
  }
  State().has_table = true;
  State().table.push_back({f, t});
  return 0;
}

std::string xqSubstitutedName(const char* name) {
  std::string family;
  // The table is searched by family, not by full name. A specific pair beats the global family,
  // and with neither the name comes back as given, style part included.
  xqFontSplitName(nullptr, nullptr, name ? name : "", &family, false, nullptr);
  if (const Substitution* s = Find(family)) return s->to;
  if (!State().global.empty()) return State().global;
  return name ? name : "";
}

bool xqSubstituteRequest(PDF::YzvFont* font, XQFontRequest* request) {
  if (!font || !request) return false;
  char name[128] = {};
  xqFontGetName(font, name, 127);
  std::string full, family;
  xqFontSplitName(font, &full, name, &family, true, nullptr);
  std::string reduced;
  // The family is split once more without the font, giving the same kind of key that
  // xqSubstitutedName looks up.
  xqFontSplitName(nullptr, nullptr, family.c_str(), &reduced, false, nullptr);
  const Substitution* s = Find(reduced);
  const std::string replacement = s ? s->to : State().global;
  // The replacement is only tested for existence here: the request carries the font's own family.
  if (replacement.empty()) return false;
  // Style from the full name alone: the font's own verdicts are not asked.
  const uint32_t flags = xqFontNameFlags(full.c_str());
  const bool bold_test = xqFontIsBold(nullptr, nullptr, full.c_str());
  const bool italic_test = xqFontIsItalic(nullptr, nullptr, full.c_str());
  request->family = family;
  // When both tests say yes they cancel out, and the name flags, or "talic" in the name, decide.
  // Flags of 0x40 with both tests true give italic without bold.
  request->bold = (flags & 0x200) || (bold_test && !italic_test);
  request->italic = (flags & 0x40) || full.find("talic") != std::string::npos || (italic_test && !bold_test);
  request->start = nullptr;
  return true;
}

PDF::YzvFont* xqSubstituteFont(XQDoc* doc, PDF::YzvFont* font, const ichar* text) {
  if (!doc || !text) return nullptr;
  if (!font) return nullptr;
  XQFontRequest request;
  // With no substitute set, the caller gets its own font back; null is answered only for a missing
  // document, font or text.
  if (!xqSubstituteRequest(font, &request)) return font;
  char* utf8 = istrtoUTF8Alloc(text);
  // The request substitutes the family itself and keeps italic only for
  // text of a simple script.
  PDF::YzvFont* replaced = xqFontRequestFind(doc, request.family.c_str(), request.bold,
                                             request.italic && yzvIsWesternText(utf8 ? utf8 : "") != 0,
                                             utf8 ? utf8 : "", nullptr);
  std::free(utf8);
  // A request that finds nothing falls back to the original font, so the text still has one.
  return replaced ? replaced : font;
}

std::string xqSubstitutionReport() {
  std::string out = "\nFont Substitutions\n------------------\n";
  if (!State().global.empty()) {
    out += "Global Substitute Font: " + State().global + "\n";
  } else {
    out += "No Global Substitute Font\n";
  }
  // Tells whether a pair was added since the last reset; the pairs are listed in the order they
  // were added, which is also the order Find tries them.
  if (!State().has_table) {
    out += "No Specific Font Substitutions\n";
  } else {
    for (const Substitution& s : State().table) out += "Font Substitution: " + s.from + " -> " + s.to + "\n";
    out += "------------------\n";
  }
  return out;
}

}  // namespace kyv::Qestra

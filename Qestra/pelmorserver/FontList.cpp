#include "Qestra/pelmorserver/FontList.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Qestra/global/ErrorRecord.h"
#include "Qestra/pelmorserver/CommandParams.h"
#include "Qestra/pelmorserver/ServerState.h"
#include "Qestra/xqd/xqfont.h"

namespace kyv::Qestra {

// Whether every code from low to high is in the sorted, repeat-free list
// from position at; the position after the codes examined.
const uint16_t* xqCodeRangeComplete(const uint16_t* at, const uint16_t* end, bool* complete, uint16_t low,
                                    uint16_t high) {
  *complete = false;
  while (at < end && *at < low) ++at;
  uint32_t want = low;
  while (at < end && *at == want) {
    ++at;
    if (want == high) {
      *complete = true;
      return at;
    }
    ++want;
  }
  return at;
}

namespace {

struct DocFontEntry {
  std::string name, clean, family;
  int index;
};

}  // namespace

// "Font" elements, one per family, each with one "Variation" per name,
// "Embedded" and "AsciiCharacterSet" (the printable ASCII, or with the
// wide set also the Latin-1 letters and signs, all mapped).
int32_t writeDocFontList(ServerState* state, ezxml_t parent, XQDoc* doc, bool simple_ascii) {
  int count = 0;
  XQFontListEntry* list = xqFontListGet(doc, &count);
  if (!list || count <= 0) {
    yzvErrorClear();
    return 0;
  }
  std::vector<DocFontEntry> entries;
  for (int i = 0; i < count; ++i) {
    const char* bare = xqFontSkipSubsetTag(list[i].name);
    DocFontEntry e{bare ? bare : list[i].name, "", "", i};
    std::string full, unused;
    if (list[i].font) xqFontSplitOwnName(list[i].font, &full, &unused, true);
    e.clean = full.empty() ? e.name : full;
    // A PostScript name holds its family before the style: "Carlito-Bold".
    const size_t dash = e.name.find_first_of("-,");
    const std::string family = dash != std::string::npos && dash > 0 ? e.name.substr(0, dash)
                               : list[i].font ? xqFontFamilyName(list[i].font, e.name.c_str())
                                              : std::string();
    e.family = list[i].familyOverride && *list[i].familyOverride ? list[i].familyOverride
               : !family.empty()                                 ? family
                                                                 : e.clean;
    entries.push_back(e);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const DocFontEntry& a, const DocFontEntry& b) {
    return a.clean != b.clean ? a.clean < b.clean : a.family < b.family;
  });
  // Subsets of one font are one name.
  std::vector<DocFontEntry> kept;
  for (const DocFontEntry& e : entries) {
    if (kept.empty() || kept.back().name != e.name) kept.push_back(e);
  }
  std::string family;
  ezxml_t font = nullptr;
  for (size_t k = 0; k < kept.size(); ++k) {
    const DocFontEntry& e = kept[k];
    XQFontListEntry& f = list[e.index];
    if (!font || e.family != family) {
      if (int32_t rc = xmlAddTextChild(state, parent, "Font", "", &font)) return rc;
      xmlAddTextChild(state, font, "Family", e.family);
      family = e.family;
    }
    ezxml_t variation = nullptr;
    if (int32_t rc = xmlAddTextChild(state, font, "Variation", "", &variation)) return rc;
    xmlAddTextChild(state, variation, "Type", xqFontListTypeName(list, count, e.index));
    xmlAddTextChild(state, variation, "Name", e.name);
    xmlAddTextChild(state, variation, "CleanName", e.clean);
    // A stored empty sub-family stays empty; otherwise the font's style.
    const char* sub = f.subFamily ? f.subFamily : xqStyleName(xqFontStyleOfFont(e.name.c_str(), f.font));
    xmlAddTextChild(state, variation, "SubFamily", sub ? sub : "");
    const bool embedded = f.programObj != nullptr || (f.fontDict && xqFontDictHasProgram(f.fontDict));
    xmlAddTextChild(state, font, "Embedded", embedded ? "True" : "False");
    // The codes of every subset of the name together.
    std::vector<uint16_t> codes;
    for (const DocFontEntry& other : entries) {
      if (other.name != e.name) continue;
      int n = 0;
      uint16_t* mapped = xqFontListGetMappedCharArray(nullptr, list, other.index, &n);
      if (mapped) codes.insert(codes.end(), mapped, mapped + n);
      std::free(mapped);
      yzvErrorClear();
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    const uint16_t* at = codes.data();
    const uint16_t* end = codes.data() + codes.size();
    bool complete = false;
    if (simple_ascii) {
      xqCodeRangeComplete(at, end, &complete, 33, 126);
    } else {
      const uint16_t ranges[][2] = {{33, 177}, {180, 180}, {182, 184}, {186, 255}};
      for (const auto& r : ranges) {
        at = xqCodeRangeComplete(at, end, &complete, r[0], r[1]);
        if (!complete) break;
      }
    }
    xmlAddTextChild(state, font, "AsciiCharacterSet", complete ? "True" : "False");
  }
  return 0;
}


}  // namespace kyv::Qestra

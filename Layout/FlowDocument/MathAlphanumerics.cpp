/*
 * Maps text to Unicode's mathematical letters and digits, and collects the characters a document
 * needs under a key for each use of a font. ToMathAlphanumerics decodes UTF-8, lets
 * MathCharacterKind sort each code point and MapMathCharacter replace it according to the style's
 * text class, bold and italic. TextStyleCharCollector::AddText sends math text through that
 * mapping first and splits other text by what the font already covers; both paths end in Register,
 * which adds to the sets in m_records.
 */
#include "Layout/FlowDocument/MathAlphanumerics.h"

#include "Layout/FlowDocument/SimpleParagraphStyle.h"
#include "Layout/FlowDocument/SimpleTextStyle.h"
#include "Layout/FlowDocument/TextUtf8.h"

namespace kyv {
namespace Layout {

namespace {

// Must agree with the cases in MapMathLetter: classes 3 to 8 are the ones that have a mapping
// there.
bool IsMathClass(Int32 c) { return c >= 3 && c <= 8; }

// Index of a Greek character in the standard's sequence, or -1.
Int32 GreekIndex(UInt32 cp) {
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return static_cast<Int32>(cp - 0x391 - (cp > 0x3A2 ? 1 : 0));
  // Small letters follow the 26 slots of the capitals and nabla, so alpha has index 26 and its
  // bold form is 0x1D6A8 + 26 = 0x1D6C2.
  if (cp >= 0x3B1 && cp <= 0x3C9) return static_cast<Int32>(cp - 0x3B1) + 26;
  switch (cp) {
    case 0x3F4: return 17;
    case 0x2207: return 25;
    case 0x2202: return 51;
    case 0x3F5: return 52;
    case 0x3D1: return 53;
    case 0x3F0: return 54;
    case 0x3D5: return 55;
    case 0x3F1: return 56;
    case 0x3D6: return 57;
    default: return -1;
  }
}

// `letters` and `targets` run in parallel, so an entry added to one needs its partner at the same
// place in the other. Zero means no exception, which works because no target is zero.
UInt32 Exception(UInt32 cp, const char* letters, const UInt32* targets) {
  for (UInt32 i = 0; letters[i] != 0; ++i) {
    if (cp == static_cast<UInt32>(letters[i])) return targets[i];
  }
  return 0;
}

// Takes ASCII letters only. The blocks hold 26 capitals and then 26 small letters: 'b' on base
// 0x1D400 gives 0x1D400 + 27 = 0x1D41B.
UInt32 Offset(UInt32 cp, UInt32 base) {
  return base + (cp >= 'a' ? 26 + (cp - 'a') : cp - 'A');
}

}  // namespace

Int32 MathCharacterKind(UInt32 cp) {
  if (cp <= 0xFF) {
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) return 0;
    if (cp >= '0' && cp <= '9') return 1;
    return 3;
  }
  // These two have no place in GreekIndex's sequence and would otherwise come out as kind 3.
  if (cp == 0x3DC || cp == 0x3DD) return 2;
  return GreekIndex(cp) >= 0 ? 2 : 3;
}

UInt32 MapMathLetter(UInt32 cp, const iTextStyle& style) {
  const UInt32 f = (style.GetBold() ? 1u : 0u) | (style.GetItalic() ? 2u : 0u);
  const bool bold = style.GetBold();
  switch (style.GetTextClass()) {
    case 3: {
      if (f == 0) return cp;
      // Unicode leaves the italic slot for h, 0x1D455, unassigned, since the Planck constant sign
      // already existed at 0x210E.
      if (f == 2 && cp == 'h') return 0x210E;
      static const UInt32 kBase[4] = {0, 0x1D400, 0x1D434, 0x1D468};
      return Offset(cp, kBase[f]);
    }
    case 4: {
      static const UInt32 kBase[4] = {0x1D5A0, 0x1D5D4, 0x1D608, 0x1D63C};
      return Offset(cp, kBase[f]);
    }
    case 5:
      return Offset(cp, 0x1D670);
    case 6: {
      static const UInt32 kT[] = {0x2102, 0x210D, 0x2115, 0x2119, 0x211A, 0x211D, 0x2124};
      // The exceptions come first because these letters were encoded earlier in another block, and
      // their slots in the run are unassigned.
      if (UInt32 e = Exception(cp, "CHNPQRZ", kT)) return e;
      return Offset(cp, 0x1D538);
    }
    case 7: {
      // The bold run has no such holes, so it returns before the exceptions are looked up; class 8
      // does the same.
      if (bold) return Offset(cp, 0x1D56C);
      static const UInt32 kT[] = {0x212D, 0x210C, 0x2111, 0x211C, 0x2128};
      if (UInt32 e = Exception(cp, "CHIRZ", kT)) return e;
      return Offset(cp, 0x1D504);
    }
    case 8: {
      if (bold) return Offset(cp, 0x1D4D0);
      static const UInt32 kT[] = {0x212C, 0x2130, 0x2131, 0x210B, 0x2110, 0x2112,
                                  0x2133, 0x211B, 0x212F, 0x210A, 0x2134};
      if (UInt32 e = Exception(cp, "BEFHILMRego", kT)) return e;
      return Offset(cp, 0x1D49C);
    }
    default:
      return cp;
  }
}

// `kind` must come from MathCharacterKind for the same character: kind 0 relies on an ASCII letter
// and kind 1 on a digit for cp - '0'. In class 6 the digit 7 gives 0x1D7D8 + 7 = 0x1D7DF.
UInt32 MapMathCharacter(UInt32 cp, Int32 kind, const iTextStyle& style) {
  const Int32 cls = style.GetTextClass();
  const UInt32 f = (style.GetBold() ? 1u : 0u) | (style.GetItalic() ? 2u : 0u);
  switch (kind) {
    case 0:
      return MapMathLetter(cp, style);
    case 1: {
      const UInt32 d = cp - '0';
      if (cls == 3 && style.GetBold()) return 0x1D7CE + d;
      if (cls == 4) return 0x1D7E2 + d;
      if (cls == 5) return 0x1D7F6 + d;
      if (cls == 6) return 0x1D7D8 + d;
      return cp;
    }
    case 2: {
      if (cp == 0x3DC || cp == 0x3DD) return style.GetBold() ? cp - 0x3DC + 0x1D7CA : cp;
      const Int32 index = GreekIndex(cp);
      if (index < 0) return cp;
      switch (f) {
        case 1: return (cls == 4 ? 0x1D756 : 0x1D6A8) + static_cast<UInt32>(index);
        case 2: return 0x1D6E2 + static_cast<UInt32>(index);
        case 3: return (cls == 4 ? 0x1D790 : 0x1D71C) + static_cast<UInt32>(index);
        default: return cp;
      }
    }
    default:
      // An ASCII hyphen in math text becomes the real minus sign.
      return cp == 0x2D ? 0x2212 : cp;
  }
}

std::string ToMathAlphanumerics(StringRef text, const iTextStyle& style) {
  std::string out;
  out.reserve(text.Size() * 2);
  UInt32 pos = 0;
  while (pos < text.Size()) {
    const UInt32 cp = Utf8Next(text, pos);
    Utf8Append(out, MapMathCharacter(cp, MathCharacterKind(cp), style));
  }
  return out;
}

bool IsSymbolOrPictograph(UInt32 cp) {
  return (cp >= 0x2190 && cp <= 0x21FF) ||   // arrows
         (cp >= 0x2200 && cp <= 0x22FF) ||   // mathematical operators
         (cp >= 0x2300 && cp <= 0x23FF) ||   // technical
         (cp >= 0x2460 && cp <= 0x27BF) ||   // enclosed, boxes, shapes, dingbats
         (cp >= 0x2900 && cp <= 0x2BFF) ||   // arrows and symbols
         (cp >= 0xE000 && cp <= 0xF8FF) ||   // private use (symbol fonts)
         (cp >= 0x1F000 && cp <= 0x1FAFF);   // pictographs and emoji
}

// The kinds here are those of AddText, not of MathCharacterKind: 0 is plain text and 2 is symbols.
std::string TextStyleCharCollector::MakeFontUseKey(const iTextStyle& style, Int32 kind) {
  std::string key = style.GetFontFace().ToStdString();
  if (style.GetBold()) key += "_B";
  if (style.GetItalic()) key += "_I";
  if (IsMathClass(style.GetTextClass()) && kind == 0) key += "_MATH";
  if (kind == 2) key += "_SYM";
  return key;
}

void TextStyleCharCollector::Register(const std::string& key, StringRef text) {
  CharacterSet& set = m_records[key];
  // Skips the decoding when nothing new would be added. An empty set does not count as covering
  // the text.
  if (set.CoversText(text) && !set.IsEmpty()) return;
  std::vector<UInt32> cps;
  UInt32 pos = 0;
  while (pos < text.Size()) {
    const UInt32 cp = Utf8Next(text, pos);
    if (!CharacterSet::IsIgnorable(cp)) cps.push_back(cp);
  }
  if (!cps.empty()) set.AddCodePoints(cps.data(), static_cast<UInt32>(cps.size()));
}

void TextStyleCharCollector::AddText(StringRef text, const iTextStyle& style, const iParagraphStyle* paragraph) {
  // Math text is recorded in its mapped form, as those are the characters to be drawn, and returns
  // before the coverage lookup and the tab handling.
  if (IsMathClass(style.GetTextClass())) {
    Register(MakeFontUseKey(style, 0), StringRef(ToMathAlphanumerics(text, style)));
    return;
  }
  const CharacterSet* coverage = m_lookup ? m_lookup(style) : nullptr;
  std::string runs[3];
  bool tab = false;
  UInt32 pos = 0;
  while (pos < text.Size()) {
    const UInt32 start = pos;
    const UInt32 cp = Utf8Next(text, pos);
    // Noted before the skip below, so a tab counts even if it is ignorable.
    if (cp == '\t') tab = true;
    if (cp == ' ' || CharacterSet::IsIgnorable(cp)) continue;
    Int32 kind = 0;
    // Coverage is tested before the symbol ranges, so a symbol the face has does not go to the
    // "_SYM" key. Covered characters land in runs[1], which is not registered.
    if (coverage != nullptr && coverage->Contains(cp)) {
      kind = 1;
    } else if (IsSymbolOrPictograph(cp)) {
      kind = 2;
    }
    runs[kind].append(text.Data() + start, pos - start);
  }
  // A tab can draw the fill string of a tab stop, characters that do not occur in the text itself.
  // The fills of all the paragraph's stops are taken, whichever one the tab reaches.
  if (tab && paragraph != nullptr) {
    std::string fills;
    for (const Tab& t : paragraph->GetTabStops()) fills += t.GetFillString().ToStdString();
    if (!fills.empty()) {
      // Fill characters the face lacks go under the plain key.
      UInt32 p = 0;
      while (p < fills.size()) {
        const UInt32 start = p;
        const UInt32 cp = Utf8Next(StringRef(fills), p);
        if (coverage == nullptr || !coverage->Contains(cp)) runs[0].append(fills, start, p - start);
      }
    }
  }
  if (!runs[0].empty()) Register(MakeFontUseKey(style, 0), StringRef(runs[0]));
  if (!runs[2].empty()) Register(MakeFontUseKey(style, 2), StringRef(runs[2]));
}

}  // namespace Layout
}  // namespace kyv

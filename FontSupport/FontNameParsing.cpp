// Font-name parsing of FontDescription: subset prefixes, PostScript and
// spaced forms, vendor suffixes, CamelCase words and style words.
#include <cstring>
#include <string>

#include "FontSupport/FontDescription.h"

namespace kyv {
namespace FontSupport {

namespace {

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Splits at runs of `sep`; leading and trailing separators give no words.
std::vector<StringRef> Words(StringRef text, char sep) {
  std::vector<StringRef> out;
  UInt32 i = 0;
  while (i < text.Size()) {
    while (i < text.Size() && text[i] == sep) ++i;
    const UInt32 start = i;
    while (i < text.Size() && text[i] != sep) ++i;
    if (i > start) out.push_back(text.SubStr(static_cast<Int32>(start), i - start));
  }
  return out;
}

// The first CamelCase boundary; the text's size when there is none.
UInt32 CamelBoundary(StringRef t) {
  // Two rules find a boundary: lower to upper case, and a capital that starts a lower-case word.
  // "MSGothic" splits at 2 into "MS" and "Gothic". The result is above zero for nonempty text, so
  // CamelPieces always advances.
  if (t.Size() < 2) return t.Size();
  for (UInt32 i = 1; i < t.Size(); ++i) {
    if (IsLower(t[i - 1]) && IsUpper(t[i])) return i;
    if (IsUpper(t[i]) && i + 1 < t.Size() && IsLower(t[i + 1])) return i;
  }
  return t.Size();
}

std::vector<StringRef> CamelPieces(StringRef t) {
  std::vector<StringRef> out;
  while (!t.IsEmpty()) {
    const UInt32 b = CamelBoundary(t);
    StringRef piece = t.SubStr(0, b).Trim(" ");
    if (!piece.IsEmpty()) out.push_back(piece);
    t = t.SubStr(static_cast<Int32>(b));
  }
  return out;
}

bool Is(StringRef piece, const char* word) { return piece.EqualsNoCase(StringRef(word)); }

}  // namespace

StringRef FontDescription::ResetForName(StringRef name) {
  // The tag and the family are cleared here; weight and slant set by earlier calls stay.
  std::memset(m_vendor_tag, 0, 4);
  m_family = "";
  // "ABCDEF+Arial" becomes "Arial". Just the plus at index 6 is tested, and the size test leaves
  // at least one character.
  if (name.Size() > 7 && name[6] == '+') name = name.SubStr(7);
  if (name.StartsWith(StringRef("MS-"))) {
    m_vendor_tag[0] = 'M';
    m_vendor_tag[1] = 'S';
    m_vendor_tag[2] = 0;
  }
  return name;
}

StringRef FontDescription::ApplyVendorSuffix(StringRef text) {
  // A tag already set, by "MS-" or an earlier suffix, is kept and the text stays whole.
  if (text.Size() <= 2 || m_vendor_tag[0] != 0) return text;
  UInt32 count = 0;
  for (UInt32 i = text.Size(); i > 0; --i) {
    const char c = text[i - 1];
    if (IsUpper(c)) {
      ++count;
    } else if (IsLower(c) || c == ' ') {
      break;
    } else {
      return text;
    }
  }
  if (count == 0 || count == text.Size()) return text;
  const StringRef suffix = text.SubStr(static_cast<Int32>(text.Size() - count));
  // "UI" belongs to the family name and is not a vendor.
  if (suffix == StringRef("UI")) return text;
  // The tag holds three letters and a terminator, but the entire run is dropped:
  // "TimesNewRomanPSMT" stores "PSM" and returns "TimesNewRoman".
  const UInt32 n = count < 3 ? count : 3;
  std::memcpy(m_vendor_tag, suffix.Data(), n);
  m_vendor_tag[n] = 0;
  return text.SubStr(0, text.Size() - count);
}

void FontDescription::Respace() {
  std::string spaced;
  const std::string family = m_family.ToStdString();
  for (StringRef piece : CamelPieces(StringRef(family))) {
    for (StringRef word : Words(piece, ' ')) {
      if (!spaced.empty()) spaced.push_back(' ');
      spaced.append(word.Data(), word.Size());
    }
  }
  m_family = StringRef(spaced);
}

void FontDescription::ParseStyleWords(const std::vector<StringRef>& words) {
  // Stays set across words: after a style word, unknown words are dropped rather than added to the
  // family, so "Foo Bold Bar" gives "Foo".
  bool matched = false;
  for (size_t w = 0; w < words.size(); ++w) {
    // Both flags hold for one word and affect its later pieces: "SemiBold" splits into "Semi",
    // which sets the flag, and "Bold", which reads it.
    bool semi = false;
    bool extra = false;
    int counter = 0;
    StringRef view = words[w];
    // A vendor suffix is looked for on the last word alone, so a final "BoldMT" is reduced to
    // "Bold".
    if (w + 1 == words.size()) view = ApplyVendorSuffix(view);
    for (StringRef piece : CamelPieces(view)) {
      const int remembered = counter++;
      bool recognised = true;
      bool cleared = false;  // the row set matched to false
      if (Is(piece, "Semi") || Is(piece, "Demi")) {
        semi = true;
        recognised = false;
      } else if (Is(piece, "Extra") || Is(piece, "Ultra") || piece == StringRef("Ult")) {
        extra = true;
        recognised = false;
      } else if (Is(piece, "Extrabold") || Is(piece, "Heavy")) {
        SetWeightCode(kWeightExtraBold);
        matched = true;
      } else if (Is(piece, "Medium")) {
        SetWeightCode(kWeightMedium);
        matched = true;
      } else if (Is(piece, "Roman")) {
        // With "Times New" as the family so far, "Roman" completes it instead of naming a style.
        if (GetName() == StringRef("Times New")) {
          recognised = false;
        } else {
          matched = true;
        }
      } else if (Is(piece, "Regular") || Is(piece, "Reg")) {
        matched = true;
      } else if (Is(piece, "Bold")) {
        matched = true;
        if (semi) {
          SetWeightCode(kWeightSemiBold);
        } else if (extra) {
          SetWeightCode(kWeightExtraBold);
          if (GetName() == StringRef("Rockwell")) matched = false, cleared = true;
        } else {
          SetWeightCode(kWeightBold);
        }
      } else if (Is(piece, "Black")) {
        SetWeightCode(kWeightBlack);
        // For these families the word sets the weight and still stays in the name: "Arial Black"
        // keeps its full family at black weight.
        matched = !(GetName() == StringRef("Arial") || GetName() == StringRef("Cooper"));
        cleared = !matched;
      } else if (Is(piece, "Extralight")) {
        SetWeightCode(kWeightExtraLight);
        matched = true;
      } else if (Is(piece, "Light") || piece == StringRef("Lt")) {
        SetWeightCode(extra ? kWeightExtraLight : kWeightLight);
        matched = true;
      } else if (Is(piece, "Thin")) {
        SetWeightCode(kWeightThin);
        matched = true;
      } else if (Is(piece, "Italic")) {
        m_style |= kStyleItalic;
        matched = true;
      } else if (Is(piece, "Oblique")) {
        m_style |= kStyleItalic;
        m_slant_flags |= 1;
        matched = true;
      } else if (Is(piece, "BoldItalic")) {
        // A mixed-case "BoldItalic" is split before it gets here; this row takes unsplit spellings
        // such as "BOLDITALIC".
        SetWeightCode(kWeightBold);
        m_style |= kStyleItalic;
        matched = true;
      } else if (Is(piece, "BoldOblique")) {
        SetWeightCode(kWeightBold);
        m_style |= kStyleItalic;
        m_slant_flags |= 1;
        matched = true;
      } else if (Is(piece, "Semibold") || Is(piece, "Demibold")) {
        SetWeightCode(kWeightSemiBold);
        matched = true;
      } else {
        recognised = false;
      }
      // Takes back the count of a piece that is no style while none has matched. A word whose
      // count ends at 0 goes to the family as written.
      if ((!recognised || cleared) && !matched) counter = remembered;
    }
    if (counter == 0) {
      m_family.Append(" ");
      m_family.Append(words[w]);
    }
  }
}

void FontDescription::ParseSpacedForm(StringRef name) {
  const std::vector<StringRef> words = Words(name, ' ');
  if (words.empty()) return;
  // The first word is taken as the family even if it is a style word.
  m_family = words[0];
  ParseStyleWords(std::vector<StringRef>(words.begin() + 1, words.end()));
  Respace();
}

void FontDescription::ParsePostScriptForm(StringRef name) {
  std::string copy = name.ToStdString();
  for (char& c : copy) {
    if (c == ',') c = '-';
  }
  const std::vector<StringRef> parts = Words(StringRef(copy), '-');
  if (parts.empty()) return;
  m_family = ApplyVendorSuffix(parts[0]);
  // Respacing must precede the style words, whose tests compare against spaced names such as
  // "Times New".
  Respace();
  ParseStyleWords(std::vector<StringRef>(parts.begin() + 1, parts.end()));
}

void FontDescription::ClassifySerif() {
  const StringRef f = GetName();
  // Sans-serif words are tested first, so a name with "Sans Serif" loses the serif bit. With no
  // word found the bit stays as it was.
  if (f.Contains(StringRef("Gothic")) || f.Contains(StringRef("Grotesk")) ||
      f.Contains(StringRef("sans")) || f.Contains(StringRef("Sans"))) {
    m_style = static_cast<UInt16>(m_style & ~kStyleSerif);
  } else if (f.Contains(StringRef("Serif")) || f.Contains(StringRef("Times")) ||
             f.Contains(StringRef("Garamond")) || f.Contains(StringRef("Caslon"))) {
    m_style |= kStyleSerif;
  }
}

void FontDescription::ParseName(StringRef name) {
  // The name may point into this description's own family.
  const std::string copy = name.ToStdString();
  StringRef rest = ResetForName(StringRef(copy));
  if (rest.Contains('-') || rest.Contains(',')) {
    ParsePostScriptForm(rest);
  } else {
    ParseSpacedForm(rest);
  }
  ClassifySerif();
}

void FontDescription::ParsePostScriptName(StringRef name) {
  const std::string copy = name.ToStdString();
  // Takes the hyphen form whatever the name looks like, so "Arial Bold" stays entirely in the
  // family.
  ParsePostScriptForm(ResetForName(StringRef(copy)));
  ClassifySerif();
}

void FontDescription::ApplyStyleText(const char* text, int len) {
  if (text == nullptr || len <= 0) return;
  const std::string copy(text, static_cast<size_t>(len));
  // Works on the current state without a reset: styles are added to the description, and unknown
  // words before a style word extend the family.
  ParseStyleWords(Words(StringRef(copy), ' '));
}

}  // namespace FontSupport
}  // namespace kyv
